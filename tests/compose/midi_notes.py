#!/usr/bin/env python3
"""Reads a standard MIDI file with mido, a MIDI library of its own, and prints what it holds,
for the MIDI export's test to compare with the tracer:

  header TYPE TRACKS TICKS_PER_QUARTER
  tempo MICROSECONDS_PER_QUARTER
  meter NUMERATOR DENOMINATOR
  marker TICK TEXT / text TICK TEXT / track N NAME / instrument TRACK TICK NAME / program TRACK CHANNEL PROGRAM
  note TRACK CHANNEL KEY ON_TICK OFF_TICK ON_SECONDS OFF_SECONDS
"""
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)
    print("header", midi.type, len(midi.tracks), midi.ticks_per_beat)
    tempo = 500000
    for message in midi.tracks[0]:
        if message.type == "set_tempo":
            tempo = message.tempo
    print("tempo", tempo)

    def seconds(tick):
        return mido.tick2second(tick, midi.ticks_per_beat, tempo)

    for number, track in enumerate(midi.tracks):
        now = 0
        sounding = {}
        for message in track:
            now += message.time
            if message.type == "track_name":
                print("track", number, message.name)
            elif message.type == "time_signature":
                print("meter", message.numerator, message.denominator)
            elif message.type == "marker":
                print("marker", now, message.text)
            elif message.type == "text":
                print("text", now, message.text)
            elif message.type == "instrument_name":
                print("instrument", number, now, message.name)
            elif message.type == "program_change":
                print("program", number, message.channel, message.program)
            elif message.type == "note_on" and message.velocity > 0:
                if (message.channel, message.note) in sounding:
                    sys.exit("note %d on channel %d starts again before it ends" % (message.note, message.channel))
                sounding[(message.channel, message.note)] = now
            elif message.type == "note_off" or (message.type == "note_on" and message.velocity == 0):
                on = sounding.pop((message.channel, message.note), None)
                if on is None:
                    sys.exit("note %d on channel %d ends without starting" % (message.note, message.channel))
                print("note", number, message.channel, message.note, on, now, "%.6f" % seconds(on), "%.6f" % seconds(now))
        if sounding:
            sys.exit("notes still sounding at the end of track %d" % number)


if __name__ == "__main__":
    main(sys.argv[1])

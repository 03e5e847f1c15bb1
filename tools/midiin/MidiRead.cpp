/*
 * Parses the bytes of a MIDI file into a MidiFileData: ReadMidiFile checks the header, walks the
 * chunks and gives each track chunk its own TrackReader. The readers append to the same
 * MidiFileData one after another, so notes and programs stand track by track, while tempos and
 * signatures are sorted by time once all tracks are read. A malformed file ends the whole read
 * from any depth by throwing a Refusal, which ReadMidiFile turns into its problem text and a false
 * result.
 */
#include "tools/midiin/MidiRead.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <utility>

namespace midiin {

namespace {

// Times past this many ticks (over a year at any usual resolution and tempo) are refused, so
// that no sum of delta times can overflow.
constexpr std::int64_t MaxTick = std::int64_t{1} << 40;
// Far more notes than a song image holds (two bytes a note): a file of more is no sketch.
constexpr std::size_t MaxMidiNotes = std::size_t{1} << 20;

// Thrown by Refuse and caught in ReadMidiFile, so it does not leave this reader.
struct Refusal {
  std::string Message;
};

[[noreturn]] void Refuse(const std::string& message) { throw Refusal{message}; }

// Builds the number from single bytes, highest first, so neither the machine's byte order nor the
// alignment of p matters.
std::uint32_t Big32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
int Big16(const std::uint8_t* p) { return p[0] << 8 | p[1]; }

// One track chunk's events, read within [start, end).
class TrackReader {
 public:
  TrackReader(const std::uint8_t* bytes, std::size_t start, std::size_t end, int track, MidiFileData& file)
      : bytes_(bytes), pos_(start), end_(end), track_(track), file_(file) {}

  void Read() {
    // 0 means that no status is in force, which works because a real status byte has its top bit
    // set.
    std::uint8_t running = 0;
    while (pos_ < end_) {
      tick_ += VarLength("a delta time");
      // Checked after every delta. One delta is below 2^28, so the sum stays far inside 64 bits
      // before it is refused.
      if (tick_ > MaxTick) Fail("the time runs past 2^40 ticks");
      const std::size_t at = pos_;
      std::uint8_t status = Byte("an event");
      if (status < 0x80) {
        if (running == 0) Fail(at, "a data byte with no status before it");
        status = running;
        // Example: after 90 3C 40, a delta and then 3E 40 is another note on; 3E was taken as the
        // status, so it is given back for DataByte to read.
        --pos_;  // the byte is the event's first data byte
      }
      if (status < 0xF0) {
        running = status;
        ChannelEvent(status);
      } else if (status == 0xFF) {
        // Meta and system-exclusive events cancel running status, so the next channel event must
        // carry its own status byte.
        running = 0;
        if (!MetaEvent()) break;  // the end of the track
      } else if (status == 0xF0 || status == 0xF7) {
        running = 0;
        const std::int64_t length = VarLength("a system-exclusive length");
        Skip(length, "a system-exclusive message");
      } else {
        char text[64];
        std::snprintf(text, sizeof text, "the status byte 0x%02X, which a MIDI file does not hold", status);
        Fail(at, text);
      }
    }
    // Notes still on at the end of the track end there.
    for (auto& [key, open] : open_) {
      for (std::size_t n : open) {
        file_.Notes[n].Off = tick_;
        ++file_.UnendedNotes;
      }
    }
    // The file ends with its longest track, so each track can only push this later.
    file_.EndTick = std::max(file_.EndTick, tick_);
  }

 private:
  [[noreturn]] void Fail(std::size_t at, const std::string& what) {
    Refuse("track " + std::to_string(track_) + ", byte " + std::to_string(at) + " of the file: " + what);
  }
  [[noreturn]] void Fail(const std::string& what) { Fail(pos_, what); }

  std::uint8_t Byte(const char* what) {
    if (pos_ >= end_) Fail(std::string("the track ends inside ") + what);
    return bytes_[pos_++];
  }

  // A variable-length quantity: at most four bytes of seven bits.
  std::int64_t VarLength(const char* what) {
    // Seven bits a byte, highest first, the top bit marking that more follow: 81 48 gives 1 * 128
    // + 72 = 200. Four bytes reach at most 2^28 - 1.
    std::int64_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = Byte(what);
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) return value;
    }
    Fail(std::string(what) + " runs over four bytes");
  }

  void Skip(std::int64_t length, const char* what) {
    // Compares with what is left rather than adding to pos_ first, so pos_ never passes end_.
    if (length > static_cast<std::int64_t>(end_ - pos_)) Fail(std::string("the track ends inside ") + what);
    pos_ += static_cast<std::size_t>(length);
  }

  std::uint8_t DataByte() {
    const std::size_t at = pos_;
    const std::uint8_t b = Byte("an event's data");
    if (b >= 0x80) Fail(at, "an event's data byte is above 127");
    return b;
  }

  void ChannelEvent(std::uint8_t status) {
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    const std::uint8_t a = DataByte();
    // Program change (C0) and channel pressure (D0) carry one data byte, the other kinds two. Both
    // are consumed even for events that are then ignored, or the next delta time would be read
    // from the wrong place.
    const std::uint8_t b = kind == 0xC0 || kind == 0xD0 ? 0 : DataByte();
    // A note on with velocity 0 counts as a note off and falls to the next branch.
    if (kind == 0x90 && b > 0) {
      // A note on a key that is already on: the earlier one is ended first by the next note off.
      if (file_.Notes.size() >= MaxMidiNotes) Fail("more than " + std::to_string(MaxMidiNotes) + " notes, far more than a song holds");
      MidiFileNote note;
      note.Track = track_;
      note.Channel = channel;
      note.Key = a;
      note.Velocity = b;
      // Off is provisional until a note off, or the end of the track, sets it.
      note.On = note.Off = tick_;
      open_[{channel, a}].push_back(file_.Notes.size());
      file_.Notes.push_back(note);
    } else if (kind == 0x80 || kind == 0x90) {
      auto it = open_.find({channel, a});
      // A note off with no open note is ignored.
      if (it != open_.end() && !it->second.empty()) {
        file_.Notes[it->second.front()].Off = tick_;
        it->second.pop_front();
      }
    } else if (kind == 0xC0) {
      file_.Programs.push_back({tick_, track_, channel, a});
    }
  }

  // False at the end of the track.
  bool MetaEvent() {
    const std::uint8_t type = Byte("a meta event");
    const std::int64_t length = VarLength("a meta event's length");
    const std::size_t at = pos_;
    Skip(length, "a meta event");
    // Skip has already proved that length bytes lie inside the track, but each case must check
    // that length covers the bytes it reads.
    const std::uint8_t* data = bytes_ + at;
    switch (type) {
      case 0x2F: return false;
      case 0x51: {
        if (length != 3) Fail(at, "a tempo event holds " + std::to_string(length) + " bytes, not 3");
        // Microseconds a quarter note, highest byte first: 07 A1 20 is 500000, or 120 quarter
        // notes a minute.
        const int tempo = data[0] << 16 | data[1] << 8 | data[2];
        if (tempo == 0) Fail(at, "a tempo of 0 microseconds a quarter note");
        file_.Tempos.push_back({tick_, tempo});
        break;
      }
      case 0x58: {
        if (length < 2) Fail(at, "a time signature holds " + std::to_string(length) + " bytes, not 4");
        if (data[0] == 0 || data[1] > 6) Fail(at, "a time signature of " + std::to_string(data[0]) + " over 2^" + std::to_string(data[1]));
        // The second byte is a power of two: 6 and 3 mean 6/8.
        file_.Signatures.push_back({tick_, data[0], data[1]});
        break;
      }
      case 0x59:
        // The byte is signed, flats being negative: FD is -3. The first key that is not 0 is kept,
        // across all tracks.
        if (length >= 1 && file_.KeySharps == 0) file_.KeySharps = static_cast<std::int8_t>(data[0]);
        break;
      case 0x03:
        if (file_.TrackNames[static_cast<std::size_t>(track_)].empty()) {
          file_.TrackNames[static_cast<std::size_t>(track_)].assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        }
        break;
      default: break;
    }
    return true;
  }

  const std::uint8_t* bytes_;
  // Offsets from the start of the file, not of the chunk, so that Fail can name the byte in the
  // file.
  std::size_t pos_, end_;
  int track_;
  MidiFileData& file_;
  std::int64_t tick_ = 0;
  // Holds indices into file_.Notes, not pointers, because that vector moves its notes as it grows.
  std::map<std::pair<int, int>, std::deque<std::size_t>> open_;  // by channel and key: notes on, oldest first
};

}  // namespace

bool ReadMidiFile(const std::uint8_t* bytes, std::size_t size, MidiFileData& file, std::string& problem) {
  // Clears what an earlier read left. After a refusal, file may hold the part read so far.
  file = MidiFileData{};
  try {
    if (size > MaxMidiFileSize) Refuse("over 16 MiB, far larger than any MIDI sketch");
    // The size test comes first: it keeps this comparison and the fixed header reads up to byte 13
    // within the file.
    if (size < 14 || !std::equal(bytes, bytes + 4, "MThd")) Refuse("not a standard MIDI file: it does not begin with a MThd header chunk");
    const std::uint32_t headerLength = Big32(bytes + 4);
    if (headerLength < 6) Refuse("the header chunk holds " + std::to_string(headerLength) + " bytes, not 6");
    if (headerLength > size - 8) Refuse("the header chunk says " + std::to_string(headerLength) + " bytes, past the file's end");
    file.Format = Big16(bytes + 8);
    const int declared = Big16(bytes + 10);
    const int division = Big16(bytes + 12);
    if (file.Format == 2) Refuse("a type 2 file (independent songs, one a track); only types 0 and 1 become a song");
    if (file.Format > 2) Refuse("a MIDI file of type " + std::to_string(file.Format) + ", not 0 or 1");
    if (division & 0x8000) Refuse("its times count SMPTE frames; only files that count ticks a quarter note are read");
    if (division == 0) Refuse("its resolution is 0 ticks a quarter note");
    file.TicksPerQuarter = division;
    // From here pos never exceeds size, as the header length and each chunk length are checked
    // before pos moves, so the unsigned size - pos cannot wrap. A header longer than 6 bytes is
    // stepped over whole.
    std::size_t pos = 8 + static_cast<std::size_t>(headerLength);
    // Chunks other than tracks are passed over; a few stray bytes after the last are too.
    while (size - pos >= 8) {
      const std::uint32_t length = Big32(bytes + pos + 4);
      const bool track = std::equal(bytes + pos, bytes + pos + 4, "MTrk");
      if (length > size - pos - 8) {
        Refuse(std::string(track ? "track " + std::to_string(file.Tracks) : "a chunk") + " at byte " + std::to_string(pos) +
               " says " + std::to_string(length) + " bytes, but the file ends " + std::to_string(size - pos - 8) + " bytes after its head");
      }
      if (track) {
        // The name's slot must exist before Read, which indexes it by track number. Tracks is
        // raised only afterwards, so the first track is 0.
        file.TrackNames.emplace_back();
        TrackReader(bytes, pos + 8, pos + 8 + length, file.Tracks, file).Read();
        ++file.Tracks;
      }
      // Moves by the declared length, so bytes after a track's end event are passed over.
      pos += 8 + static_cast<std::size_t>(length);
    }
    if (file.Tracks == 0) Refuse("the file holds no track (its header names " + std::to_string(declared) + ")");
  } catch (const Refusal& r) {
    problem = r.Message;
    return false;
  }
  auto byTick = [](const auto& a, const auto& b) { return a.Tick < b.Tick; };
  // Stable, so that events at the same tick keep their file order.
  std::stable_sort(file.Tempos.begin(), file.Tempos.end(), byTick);
  std::stable_sort(file.Signatures.begin(), file.Signatures.end(), byTick);
  return true;
}

}  // namespace midiin

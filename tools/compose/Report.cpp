/*
 * Turns one playing of the song at 48000 Hz into text. ReportRows runs TraceSong with a LevelMeter
 * as its sink, so row times and loudness come from the same samples and share one index, the
 * position in the playing; the 44100 Hz starts are worked out apart, for the same number of rows.
 * From these it writes four blocks in order: rows, levels, quiet stretches and loop point. The
 * helpers format cells and give silence, whose decibel value is not finite, a text of its own.
 */
#include "tools/compose/Report.h"
#include "tools/songlib/SongReport.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "song/SongImage.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Trace.h"
#include "tools/songlib/SongTiming.h"

namespace compose {

using songlib::BarChords;
using songlib::ChordLine;
using songlib::ChordsOfRow;
using songlib::MinutesSecondsMillis;
using songlib::RowChangeSamples;
using songlib::SectionOf;
using songlib::SongAnnotations;

namespace {

// "-17.9", or "-inf" for silence.
std::string Db(double value) {
  if (!std::isfinite(value)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Cell(const std::string& text, int width) {
  // The size test comes first because width - text.size() is unsigned and would wrap for a longer
  // text; such a text is returned whole and pushes its line wider.
  return text.size() >= static_cast<std::size_t>(width) ? text : std::string(width - text.size(), ' ') + text;
}

std::string LevelCells(const SignalLevels& s) {
  return Cell(Db(s.Lufs), 7) + Cell(Db(s.PeakDbfs()), 7) + Cell(Db(s.RmsDbfs()), 7);
}

std::string RowName(int row) { return "row " + std::to_string(row); }

// "rows 3 to 5", "row 31".
std::string RowsOf(const Trace& trace, std::int64_t start, std::int64_t end) {
  int first = -1, last = -1;
  for (const TracedRow& r : trace.Rows) {
    // Both ranges leave out their end, so a stretch that stops exactly where a row starts does not
    // name that row.
    if (r.End > start && r.Start < end) {
      if (first < 0) first = r.Row;
      last = r.Row;
    }
  }
  if (first < 0) return "";
  return first == last ? RowName(first) : "rows " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

bool ReportRows(const std::uint8_t* image, std::size_t size, const SongAnnotations& notes, std::string& text,
                std::string& problem) {
  text.clear();
  // At 48000 Hz: times and levels.
  const std::uint8_t speed = image[11];
  // A speed of 0 counts as 1, so that the bar does not come out empty. With 16 units to a bar and
  // speed 6 this gives 16 * 6 * 600 = 57600 samples, 1.2 seconds.
  const std::int64_t barSamples =
      static_cast<std::int64_t>(notes.BarUnits) * (speed == 0 ? 1 : speed) * (LoudnessRate / 80);
  LevelMeter meter(LoudnessRate, barSamples);
  Trace at48000;
  TraceOptions measured;
  measured.Rate = LoudnessRate;
  // Without notes the tracer skips the note list and the tick grid; the rows' starts and ends and
  // the samples sent to the meter do not depend on them.
  measured.Notes = false;
  measured.Sink = &meter;
  if (!TraceSong(image, size, measured, at48000, problem)) return false;
  const LoopLevels levels = meter.Finish();

  // At 44100 Hz the times alone, from the pattern bytes: the first sample of each row playing.
  std::vector<std::int64_t> starts44100 = {0};
  // The vector already holds 0, the first row's start, so that entry p is the start of the same
  // playing as at48000.Rows[p].
  RowChangeSamples(image, size, ReportRates[0], static_cast<std::int64_t>(at48000.Rows.size()),
                   measured.MaxSeconds * ReportRates[0], &starts44100);

  std::ostringstream out;
  out << "Rows as played (start times at 44100 and 48000 Hz):\n"
      << "  row  start 44100  start 48000  section           chords\n";
  for (std::size_t p = 0; p < at48000.Rows.size(); ++p) {
    const int row = at48000.Rows[p].Row;
    const int patterns[3] = {image[OrderListOffset + 3 * row], image[OrderListOffset + 3 * row + 1],
                             image[OrderListOffset + 3 * row + 2]};
    const std::vector<BarChords>* chords = ChordsOfRow(notes, row, patterns);
    const bool begins = static_cast<std::size_t>(row) < notes.SectionBegins.size() && notes.SectionBegins[row];
    std::string section = begins ? SectionOf(notes, row) : "";
    if (section.size() < 16) section += std::string(16 - section.size(), ' ');
    char line[96];
    std::snprintf(line, sizeof line, "  %3d  %11s  %11s  ", row,
                  MinutesSecondsMillis(starts44100[p], ReportRates[0]).c_str(),
                  MinutesSecondsMillis(at48000.Rows[p].Start, ReportRates[1]).c_str());
    // This text is the line alone and hides the output parameter until the end of the loop body.
    // Trailing blanks, such as the padding of a row without section or chords, are cut off below.
    std::string text = std::string(line) + section + "  " + (chords ? ChordLine(*chords) : "");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  }

  out << "Loudness at 48000 Hz, each voice alone as it sounds in the mix\n"
      << "(integrated loudness in LUFS, peak and RMS in dBFS):\n"
      << "  row   mix:   LUFS   peak    RMS  voice 0:  LUFS   peak    RMS  voice 1:  LUFS   peak    RMS  voice 2:  LUFS   peak    RMS\n";
  auto levelLine = [&](const std::string& name, const StretchLevels& s) {
    out << Cell(name, 5) << "     " << LevelCells(s.Mix);
    for (int v = 0; v < VoiceCount; ++v) out << "          " << LevelCells(s.Voice[v]);
    out << '\n';
  };
  // The row number is taken from the trace, as the same order row can play more than once and the
  // index only counts playings.
  for (std::size_t p = 0; p < levels.Rows.size(); ++p) levelLine(std::to_string(at48000.Rows[p].Row), levels.Rows[p]);
  levelLine("loop", levels.Loop);

  out << "Quiet stretches (the mix's RMS in 50 ms windows below " << Db(QuietDbfs) << " dBFS for over a second):\n";
  const std::vector<QuietStretch> quiet = QuietStretches(levels, QuietDbfs, LoudnessRate, at48000.Samples);
  if (quiet.empty()) out << "  none\n";
  for (const QuietStretch& q : quiet) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(q.End - q.Start) / LoudnessRate);
    out << "  " << MinutesSecondsMillis(q.Start, LoudnessRate) << " to " << MinutesSecondsMillis(q.End, LoudnessRate)
        << " (" << seconds << " s), " << RowsOf(at48000, q.Start, q.End) << '\n';
  }

  const SignalLevels& last = levels.LastBar.Mix;
  const SignalLevels& first = levels.FirstBar.Mix;
  out << "Loop point: the last bar " << Db(last.RmsDbfs()) << " dBFS RMS (" << Db(last.Lufs) << " LUFS), the first bar "
      << Db(first.RmsDbfs()) << " dBFS RMS (" << Db(first.Lufs) << " LUFS): ";
  // With silence on either side this is infinite or not a number, so the branches below rule
  // silence out before step is printed.
  const double step = first.RmsDbfs() - last.RmsDbfs();
  if (!std::isfinite(last.RmsDbfs()) && !std::isfinite(first.RmsDbfs())) {
    out << "silence on both sides\n";
  } else if (!std::isfinite(last.RmsDbfs())) {
    out << "the tune starts again out of silence\n";
  } else if (!std::isfinite(first.RmsDbfs())) {
    out << "the loop falls into silence\n";
  } else {
    // Db writes the minus sign itself, so only the plus is added: from -20.0 to -17.5 dBFS reads
    // "+2.5".
    out << "a step of " << (step >= 0 ? "+" : "") << Db(step) << " dB";
    if (last.RmsDbfs() < QuietDbfs) out << ", the tune starting again out of a quiet bar";
    if (first.RmsDbfs() < QuietDbfs) out << ", the tune beginning with a quiet bar";
    out << '\n';
  }
  text = out.str();
  return true;
}

}  // namespace compose

/*
 * Lays a traced loop out on a grid of units and paints it with cairo, strip by strip. The Roll
 * constructor fixes the geometry from the trace: each row's start in units, the strip length, the
 * pitch range and the heights. Draw then measures the texts, settles the image's width and paints
 * every strip through one cairo context, whose colour, line width and dash pattern carry over from
 * one drawing method to the next. The drawing methods find their places through the same few
 * position functions that Layout reads, so picture and layout agree once Draw has run.
 */
#include "tools/compose/Roll.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "song/SongImage.h"
#include "tools/compose/Midi.h"
#include "tools/compose/Report.h"
#include "tools/songlib/SongFormat.h"

namespace compose {

using songlib::BarChords;
using songlib::ChordsOfRow;
using songlib::SectionOf;
using songlib::SongAnnotations;
using songlib::SpelledNoteName;

namespace {

// Red, green and blue from 0 to 1, as cairo takes them.
struct Colour {
  double R, G, B;
};
constexpr Colour VoiceColours[VoiceCount] = {{0.16, 0.42, 0.85}, {0.90, 0.33, 0.10}, {0.10, 0.62, 0.30}};
constexpr Colour Ink = {0.15, 0.15, 0.18};
constexpr Colour Faint = {0.80, 0.80, 0.84};
constexpr Colour Paper = {1.0, 1.0, 1.0};

// The layout, in pixels.
constexpr double UnitWidth = 6.0;
constexpr double SemitoneHeight = 3.0;
constexpr double Left = 64, Right = 16;
constexpr double TitleHeight = 70;
// The lanes of a strip from top to bottom; StripGap is the space between a strip's foot and the
// next strip's top.
constexpr double LabelHeight = 16, ChordHeight = 16, DrumLaneHeight = 12, WidthHeight = 30, LevelHeight = 44, StripGap = 22;
constexpr double LaneGap = 6;
constexpr int DrumLanes = 4;  // bass drum, snare, hat, toms
constexpr const char* DrumLaneNames[DrumLanes] = {"kick", "snare", "hat", "toms"};
constexpr double LowestDb = -60;
constexpr int SweepReach = 12;  // a strike or sweep widens the pitch range by up to an octave
constexpr const char* Legend[] = {
    "the pitches that sound, brighter as they are louder (a program's strike and sweeps lighter, joined by a line);",
    "drum hits by kind; each voice's pulse width (0 to 4095, 2048 a square wave); the mix's level (RMS, dBFS)"};

// The keys are General MIDI drum keys: 36 bass drum, 38 snare, 42 closed hat. Any other key lands
// in the last lane, so the result is always a valid index into DrumLaneNames.
int DrumLane(int key) {
  if (key == 36) return 0;
  if (key == 38) return 1;
  if (key == 42) return 2;
  return 3;
}

void SetColour(cairo_t* cr, const Colour& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.R, c.G, c.B, alpha); }

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, const Colour& c, bool bold = false) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  SetColour(cr, c);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// Measures in the normal weight only; a bold text comes out wider than this says.
double TextWidth(cairo_t* cr, const std::string& text, double size) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// Cairo hands over the PNG piece by piece, so each call appends; closure is the string that Draw
// passes to the writer.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

class Roll {
 public:
  // Keeps references to its arguments, which must outlive the object. The steps build on each
  // other: row starts, then strips, then the pitch range, then the heights that depend on it.
  Roll(const Trace& trace, const LoopLevels& levels, const std::uint8_t* image, const SongAnnotations& notes)
      : t_(trace), levels_(levels), image_(image), notes_(notes) {
    double unit = 0;
    for (const TracedRow& row : trace.Rows) {
      // Rows are placed by the units they really played, so a row cut short takes less room and
      // the next one follows at once.
      rowUnit_.push_back(unit);
      unit += trace.UnitsPerRow(row);
    }
    totalUnits_ = unit;
    // Strips of sixteen bars; a shorter loop is one strip as long as its bars.
    const double bars = std::max(1.0, std::ceil(totalUnits_ / notes.BarUnits));
    // With 16 units to a bar, a loop of 40 bars is 640 units: strips of 256 units, three of them,
    // the last half full. A loop of 5 bars gets one strip of 80 units.
    stripUnits_ = std::min(16.0, bars) * notes.BarUnits;
    strips_ = std::max(1, static_cast<int>(std::ceil(totalUnits_ / stripUnits_)));
    // The pitch range: the settled pitches that are heard, with a margin.
    lowest_ = 97;
    // The range starts inside out, lowest 97 and highest 1, so that the first pitch found sets
    // both ends and a range still inside out afterwards means that none was found.
    highest_ = 1;
    for (int v = 0; v < VoiceCount; ++v) {
      for (const VoiceTick& tick : trace.Ticks[v]) {
        if (!tick.Heard() || !tick.Settled || Drum(tick)) continue;
        lowest_ = std::min<int>(lowest_, tick.PlayNote);
        highest_ = std::max<int>(highest_, tick.PlayNote);
      }
    }
    // With no settled pitch to go by, the range starts from one note in the middle, which sweeps
    // and the margin can still widen.
    if (lowest_ > highest_) lowest_ = highest_ = 48;
    // The sweeps of pitched notes (an octave or less from the note) widen it, so that they show.
    for (int v = 0; v < VoiceCount; ++v) {
      for (const VoiceTick& tick : trace.Ticks[v]) {
        if (!tick.Heard() || tick.Settled || Drum(tick) || !Sweep(tick)) continue;
        lowest_ = std::min<int>(lowest_, tick.PlayNote);
        highest_ = std::max<int>(highest_, tick.PlayNote);
      }
    }
    // Two semitones of margin, kept within notes 1 to 97. Pitches 30 to 60 become 28 to 62, which
    // is 35 lines of 3 pixels, 105 in all, as both ends count.
    lowest_ = std::max(1, lowest_ - 2);
    highest_ = std::min(97, highest_ + 2);
    pitchHeight_ = (highest_ - lowest_ + 1) * SemitoneHeight;
    // This sum must match the offsets that PitchY, DrumY, WidthTop and LevelTop add up, or a strip
    // would run into the next. With 105 pixels of pitches it is 277.
    stripHeight_ = LabelHeight + ChordHeight + pitchHeight_ + LaneGap + DrumLanes * DrumLaneHeight + LaneGap + WidthHeight +
                   LaneGap + LevelHeight;
    width_ = static_cast<int>(Left + stripUnits_ * UnitWidth + Right);
    height_ = static_cast<int>(TitleHeight + strips_ * (stripHeight_ + StripGap));
  }

  // The tops are those of strip 0; a reader finds strip s by adding s times the strip's height and
  // gap. Width is final only after Draw, which may widen the image.
  RollLayout Layout() const {
    RollLayout l;
    l.Width = width_;
    l.Height = height_;
    l.Left = Left;
    l.UnitWidth = UnitWidth;
    l.StripUnits = stripUnits_;
    for (int lane = 0; lane < DrumLanes; ++lane) l.DrumTop[lane] = DrumY(0, lane);
    l.DrumHeight = DrumLaneHeight;
    l.WidthTop = WidthTop(0);
    l.WidthHeight = WidthHeight;
    l.LevelTop = LevelTop(0);
    l.LevelHeight = LevelHeight;
    return l;
  }

  bool Draw(const std::string& title, std::string& png, std::string& problem) {
    // The image is as wide as the strips, or as the title and legend where a short loop is narrower.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // Text can be measured only through a context, and the real surface needs its width first, so
    // a surface of one pixel serves for measuring.
    cairo_t* measure = cairo_create(scratch);
    // The title is measured in normal weight but drawn bold; the extra tenth makes room for that.
    double text = TextWidth(measure, title, 14) * 1.1;
    for (const char* line : Legend) text = std::max(text, TextWidth(measure, line, 10));
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    width_ = std::max(width_, static_cast<int>(std::ceil(Left + text + Right)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(surface);
    SetColour(cr, Paper);
    cairo_paint(cr);
    DrawTitle(cr, title);
    for (int s = 0; s < strips_; ++s) DrawStrip(cr, s);
    // A cairo context keeps its first error and ignores later drawing, so one check after all
    // strips covers every call before it.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      problem = std::string("the piano roll could not be drawn: ") + cairo_status_to_string(status);
      return false;
    }
    return true;
  }

 private:
  // tick.Note is used as an index, and the tracer sets it to -1 while a voice has had no note; the
  // callers ask Heard() before they come here.
  bool Drum(const VoiceTick& tick) const {
    const TracedNote& note = t_.Notes[tick.Note];
    return t_.Instruments[note.Instrument].Drum();
  }
  // A pitch of a sweep: an octave or less from its note (a blip further off is a strike alone).
  bool Sweep(const VoiceTick& tick) const { return std::abs(tick.PlayNote - t_.Notes[tick.Note].BaseNote()) <= SweepReach; }

  // The position of a grid tick, or of a sample, in units from the loop's start.
  double UnitOfTick(std::size_t playing, int tick) const {
    // Ticks are numbered through the whole loop, so the row's first tick is taken off. With 6
    // ticks to a unit, tick 99 of a row that begins at tick 96 lies half a unit into it.
    return rowUnit_[playing] + static_cast<double>(tick - t_.Rows[playing].FirstTick) / t_.TicksPerUnit();
  }
  double UnitOfSample(std::int64_t sample) const {
    for (std::size_t p = 0; p < t_.Rows.size(); ++p) {
      const TracedRow& row = t_.Rows[p];
      // The first row that ends after the sample holds it, and the last row takes whatever lies
      // beyond. The limit below keeps a position from running past its row's own units into the
      // next row.
      if (sample < row.End || p + 1 == t_.Rows.size()) {
        const double unitSamples = static_cast<double>(t_.TickLength) * t_.TicksPerUnit();
        return rowUnit_[p] + std::min(static_cast<double>(sample - row.Start) / unitSamples,
                                      static_cast<double>(t_.UnitsPerRow(row)));
      }
    }
    return 0;
  }

  double StripTop(int s) const { return TitleHeight + s * (stripHeight_ + StripGap); }
  // Units count from the loop's start, so the strip's first unit is taken off: in strips of 256
  // units, unit 260 in strip 1 is at 64 + 4 * 6 = 88.
  double X(int s, double unit) const { return Left + (unit - s * stripUnits_) * UnitWidth; }
  // The top edge of a note's line. Y grows downwards, so the highest note is at the top and each
  // semitone below it adds 3 pixels.
  double PitchY(int s, int note) const {
    return StripTop(s) + LabelHeight + ChordHeight + (highest_ - note) * SemitoneHeight;
  }
  double DrumY(int s, int lane) const {
    return StripTop(s) + LabelHeight + ChordHeight + pitchHeight_ + LaneGap + lane * DrumLaneHeight;
  }
  // DrumLanes is one past the last lane, which makes this DrumY the foot of the drum lanes.
  double WidthTop(int s) const { return DrumY(s, DrumLanes) + LaneGap; }
  double LevelTop(int s) const { return WidthTop(s) + WidthHeight + LaneGap; }
  // The end is left out, so a mark exactly on a border belongs to the later strip alone and is not
  // drawn twice.
  bool InStrip(int s, double unit) const { return unit >= s * stripUnits_ && unit < (s + 1) * stripUnits_; }

  void DrawTitle(cairo_t* cr, const std::string& title) {
    Text(cr, Left, 18, title, 14, Ink, true);
    const char* const names[VoiceCount] = {"voice 0 (bass)", "voice 1 (lead)", "voice 2"};
    double x = Left;
    for (int v = 0; v < VoiceCount; ++v) {
      SetColour(cr, VoiceColours[v]);
      cairo_rectangle(cr, x, 26, 14, 6);
      cairo_fill(cr);
      Text(cr, x + 18, 33, names[v], 10, Ink);
      x += 28 + TextWidth(cr, names[v], 10);
    }
    for (std::size_t i = 0; i < std::size(Legend); ++i) Text(cr, Left, 48 + 13 * static_cast<double>(i), Legend[i], 10, Ink);
  }

  void DrawStrip(cairo_t* cr, int s) {
    const double top = StripTop(s);
    const double pitchTop = PitchY(s, highest_);
    // The last strip may be only partly filled; its lanes and lines stop where the loop ends.
    const double stripEnd = std::min(totalUnits_, (s + 1.0) * stripUnits_);
    const double right = X(s, stripEnd);
    cairo_set_line_width(cr, 1);
    // The pitch grid: a line at every C, labelled at the left.
    for (int note = lowest_; note <= highest_; ++note) {
      const std::string name = SpelledNoteName(notes_, note);  // as the source spells it
      if (name[0] != 'C' || name[1] == '#') continue;
      const double y = PitchY(s, note) + SemitoneHeight / 2;
      SetColour(cr, Faint, 0.6);
      cairo_move_to(cr, Left, y);
      cairo_line_to(cr, right, y);
      cairo_stroke(cr);
      Text(cr, 8, y + 3, name, 9, Ink);
    }
    for (int lane = 0; lane < DrumLanes; ++lane) {
      Text(cr, 8, DrumY(s, lane) + 9, DrumLaneNames[lane], 8, Ink);
      SetColour(cr, Faint, lane % 2 ? 0.15 : 0.3);
      cairo_rectangle(cr, Left, DrumY(s, lane), right - Left, DrumLaneHeight);
      cairo_fill(cr);
    }
    Text(cr, 8, WidthTop(s) + 9, "width", 8, Ink);
    Text(cr, 8, WidthTop(s) + WidthHeight / 2 + 3, "50%", 8, Ink);
    Text(cr, 8, LevelTop(s) + 9, "0 dB", 8, Ink);
    Text(cr, 8, LevelTop(s) + LevelHeight / 2 + 3, "-30", 8, Ink);
    Text(cr, 8, LevelTop(s) + LevelHeight, "-60", 8, Ink);

    // Bars and rows.
    for (std::size_t p = 0; p < t_.Rows.size(); ++p) {
      const int units = t_.UnitsPerRow(t_.Rows[p]);
      // BarUnits must be above zero, as it is the stride here. A row of 64 units with bars of 16
      // gets lines at 0, 16, 32 and 48; the one at 0 is the row's own, darker and reaching up
      // through the labels.
      for (int u = 0; u < units; u += notes_.BarUnits) {
        const double at = rowUnit_[p] + u;
        if (!InStrip(s, at)) continue;
        SetColour(cr, u == 0 ? Ink : Faint, u == 0 ? 0.7 : 0.8);
        // The half pixel centres a line of width 1 on a pixel column, which keeps it sharp.
        cairo_move_to(cr, X(s, at) + 0.5, top + (u == 0 ? 0 : LabelHeight));
        cairo_line_to(cr, X(s, at) + 0.5, LevelTop(s) + LevelHeight);
        cairo_stroke(cr);
      }
      const double at = rowUnit_[p];
      if (InStrip(s, at)) {
        const int row = t_.Rows[p].Row;
        const bool begins = static_cast<std::size_t>(row) < notes_.SectionBegins.size() && notes_.SectionBegins[row];
        const std::string label = std::to_string(row) + (begins ? " " + SectionOf(notes_, row) : "");
        Text(cr, X(s, at) + 3, top + 11, label, 10, Ink, begins);
      }
    }
    // The chord symbols where they begin.
    for (std::size_t p = 0; p < t_.Rows.size(); ++p) {
      const int row = t_.Rows[p].Row;
      // The order list holds three bytes for each row, one pattern for each voice; ChordsOfRow
      // takes them with the row to find its chords.
      const int patterns[3] = {image_[OrderListOffset + 3 * row], image_[OrderListOffset + 3 * row + 1],
                               image_[OrderListOffset + 3 * row + 2]};
      const std::vector<BarChords>* chords = ChordsOfRow(notes_, row, patterns);
      if (!chords) continue;
      for (std::size_t b = 0; b < chords->size(); ++b) {
        for (std::size_t c = 0; c < (*chords)[b].size(); ++c) {
          // The chords of a bar share it evenly: in bars of 16 units, the second of two chords in
          // bar 1 is at 16 + 8 = 24 units into the row.
          const double at = rowUnit_[p] + static_cast<double>(b) * notes_.BarUnits +
                            static_cast<double>(c) * notes_.BarUnits / static_cast<double>((*chords)[b].size());
          // A row can play for fewer units than its chords cover; those past its end are dropped,
          // as they would land on the next row.
          if (InStrip(s, at) && at < rowUnit_[p] + t_.UnitsPerRow(t_.Rows[p])) {
            Text(cr, X(s, at) + 3, top + LabelHeight + 12, (*chords)[b][c].Text, 10, Ink, true);
          }
        }
      }
    }
    DrawPitches(cr, s);
    DrawDrums(cr, s);
    DrawWidths(cr, s, right);
    DrawLevel(cr, s, right);
    // The frame comes after the pitches so that their bars do not cover it.
    SetColour(cr, Ink, 0.5);
    cairo_rectangle(cr, Left + 0.5, pitchTop + 0.5, right - Left, pitchHeight_);
    cairo_stroke(cr);
  }

  // Each voice's heard ticks, run by run of one pitch, as bars brighter as the level is higher;
  // a darker stroke where a note begins.
  // Calls draw(tick, k, first tick of its row, unit) for each grid tick k of voice v in strip s
  // at which a pitched note is heard.
  template <class Draw>
  void ForHeardTicks(int s, int v, Draw draw) const {
    for (std::size_t p = 0; p < t_.Rows.size(); ++p) {
      const TracedRow& row = t_.Rows[p];
      // Passes over rows wholly outside the strip. A row can lie across two strips, so each tick
      // is tested again below.
      if (rowUnit_[p] >= (s + 1) * stripUnits_ || rowUnit_[p] + t_.UnitsPerRow(row) <= s * stripUnits_) continue;
      for (int k = row.FirstTick; k < row.FirstTick + row.Ticks; ++k) {
        const VoiceTick& tick = t_.Ticks[v][k];
        const double at = UnitOfTick(p, k);
        if (tick.Heard() && !Drum(tick) && InStrip(s, at)) draw(tick, k, row.FirstTick, at);
      }
    }
  }

  void DrawPitches(cairo_t* cr, int s) {
    // The bars are drawn 0.2 pixels wider than this, so that neighbouring ticks join without a
    // seam.
    const double tickWidth = UnitWidth / t_.TicksPerUnit();
    for (int v = 0; v < VoiceCount; ++v) {
      ForHeardTicks(s, v, [&](const VoiceTick& tick, int k, int firstTick, double at) {
        // The range takes in settled pitches and sweeps within an octave, so a strike further off
        // can fall outside it and would be painted over other lanes.
        if (tick.PlayNote < lowest_ || tick.PlayNote > highest_) return;
        // The strike of a program (the steps before it settles) is drawn faint.
        const double loud = std::min(1.0, static_cast<double>(tick.Level) / (FullLevel * 2 / 3));
        // Two thirds of the full level already counts as loudest. At about one third loud is 0.5,
        // giving 0.625 for a settled tick and 0.375 for one that is not.
        const double alpha = tick.Settled ? 0.25 + 0.75 * loud : 0.15 + 0.45 * loud;
        SetColour(cr, VoiceColours[v], alpha);
        cairo_rectangle(cr, X(s, at), PitchY(s, tick.PlayNote), tickWidth + 0.2, SemitoneHeight);
        cairo_fill(cr);
        // A strike or sweep moves the pitch from tick to tick: a line joins its steps.
        const VoiceTick* before = k > firstTick ? &t_.Ticks[v][k - 1] : nullptr;
        // The line needs two neighbouring ticks of one row and one note, both heard, at different
        // pitches and within an octave of the note. At least one must be unsettled; a looping
        // program counts as settled throughout, so its arpeggio steps stay unjoined.
        if (before && before->Note == tick.Note && before->Heard() && before->PlayNote != tick.PlayNote &&
            !(before->Settled && tick.Settled) && Sweep(*before) && Sweep(tick) && before->PlayNote >= lowest_ &&
            before->PlayNote <= highest_) {
          SetColour(cr, VoiceColours[v], 0.75);
          cairo_set_line_width(cr, 1.2);
          // X(s, at) is the border between the two ticks, so the line runs from the middle of the
          // earlier one to the middle of this one.
          cairo_move_to(cr, X(s, at) - tickWidth / 2, PitchY(s, before->PlayNote) + SemitoneHeight / 2);
          cairo_line_to(cr, X(s, at) + tickWidth / 2, PitchY(s, tick.PlayNote) + SemitoneHeight / 2);
          cairo_stroke(cr);
          // The line width belongs to the shared context; later strokes rely on finding it at 1.
          cairo_set_line_width(cr, 1);
        }
      });
      // Onset marks are painted after the voice's ticks, to lie on top of them. They sit at the
      // written note, not at the pitch of the first step, so a strike does not move them.
      for (const TracedNote& note : t_.Notes) {
        if (note.Voice != v || t_.Instruments[note.Instrument].Drum()) continue;
        const double at = UnitOfTick(static_cast<std::size_t>(note.Playing), note.Tick);
        if (!InStrip(s, at)) continue;
        const int pitch = note.BaseNote();
        if (pitch < lowest_ || pitch > highest_) continue;
        SetColour(cr, VoiceColours[v]);
        cairo_rectangle(cr, X(s, at), PitchY(s, pitch) - 1, 1.2, SemitoneHeight + 2);
        cairo_fill(cr);
      }
    }
  }

  // Works from the note list rather than the ticks, so each hit gets one mark at its start,
  // however long it sounds.
  void DrawDrums(cairo_t* cr, int s) {
    for (const TracedNote& note : t_.Notes) {
      const TracedInstrument& instrument = t_.Instruments[note.Instrument];
      if (!instrument.Drum()) continue;
      const double at = UnitOfTick(static_cast<std::size_t>(note.Playing), note.Tick);
      if (!InStrip(s, at)) continue;
      // The key depends on the instrument and the note together, so one instrument can reach
      // different lanes.
      const int lane = DrumLane(DrumKey(instrument, note.BaseNote()));
      const double x = X(s, at) + 3, y = DrumY(s, lane) + DrumLaneHeight / 2;
      SetColour(cr, VoiceColours[note.Voice]);
      // Each kind its own mark: a kick round, a snare square, a hat a cross, a tom a triangle.
      switch (lane) {
        case 0: cairo_arc(cr, x, y, 4.2, 0, 2 * M_PI); cairo_fill(cr); break;
        case 1: cairo_rectangle(cr, x - 3.5, y - 3.5, 7, 7); cairo_fill(cr); break;
        case 2:
          cairo_set_line_width(cr, 1.6);
          cairo_move_to(cr, x - 3.5, y - 3.5);
          cairo_line_to(cr, x + 3.5, y + 3.5);
          cairo_move_to(cr, x + 3.5, y - 3.5);
          cairo_line_to(cr, x - 3.5, y + 3.5);
          cairo_stroke(cr);
          cairo_set_line_width(cr, 1);
          break;
        default:
          cairo_move_to(cr, x, y - 4);
          cairo_line_to(cr, x + 4, y + 3.5);
          cairo_line_to(cr, x - 4, y + 3.5);
          cairo_close_path(cr);
          cairo_fill(cr);
          break;
      }
    }
  }

  // Each voice's pulse width while a pitched note is heard, 0 at the foot of the lane and 4095
  // at its top: a sweep of the width shows as a slope, a square wave (2048) on the middle line.
  void DrawWidths(cairo_t* cr, int s, double right) {
    const double top = WidthTop(s);
    SetColour(cr, Faint, 0.25);
    cairo_rectangle(cr, Left, top, right - Left, WidthHeight);
    cairo_fill(cr);
    SetColour(cr, Faint, 0.9);
    cairo_move_to(cr, Left, top + WidthHeight / 2);
    cairo_line_to(cr, right, top + WidthHeight / 2);
    cairo_stroke(cr);
    const double tickWidth = UnitWidth / t_.TicksPerUnit();
    for (int v = 0; v < VoiceCount; ++v) {
      SetColour(cr, VoiceColours[v], 0.85);
      ForHeardTicks(s, v, [&](const VoiceTick& tick, int, int, double at) {
        // The lane keeps a pixel free at top and foot for the bar's thickness: 4095 is at top + 1,
        // 0 at top + 29 and 2048 at about top + 15, the middle line.
        const double y = top + (1.0 - tick.PulseWidth / 4095.0) * (WidthHeight - 2) + 1;
        cairo_rectangle(cr, X(s, at), y - 0.8, tickWidth + 0.2, 1.6);
      });
      // All of a voice's bars are filled as one path. Filled one by one, their small overlaps
      // would be painted twice and show darker, as the colour is not opaque.
      cairo_fill(cr);
    }
  }

  // The mix's RMS, window by window, as a filled curve over -60 to 0 dBFS, with a line at the
  // quiet level.
  void DrawLevel(cairo_t* cr, int s, double right) {
    const double top = LevelTop(s), bottom = top + LevelHeight;
    SetColour(cr, Faint, 0.35);
    cairo_rectangle(cr, Left, top, right - Left, LevelHeight);
    cairo_fill(cr);
    // Levels are first held to -60 to 0 dB, so the curve cannot leave its lane. -60 is the foot, 0
    // the top, and -30 lies 22 of the 44 pixels up.
    auto y = [&](double db) { return bottom - (std::clamp(db, LowestDb, 0.0) - LowestDb) / -LowestDb * LevelHeight; };
    bool open = false;
    double lastX = Left;
    for (std::size_t w = 0; w < levels_.Windows.size(); ++w) {
      const std::int64_t sample = static_cast<std::int64_t>(w) * levels_.WindowSamples + levels_.WindowSamples / 2;
      // A window is placed by its middle sample. The last window may reach beyond the loop, so its
      // middle is held to the loop's last sample.
      const double at = UnitOfSample(std::min(sample, t_.Samples - 1));
      if (!InStrip(s, at)) continue;
      const double x = X(s, at);
      // The outline starts at the foot under the strip's first window and returns to the foot
      // under its last, which makes it a closed area; a strip without windows draws none.
      if (!open) {
        cairo_move_to(cr, x, bottom);
        open = true;
      }
      // A silent window has no finite level and is drawn at the foot.
      cairo_line_to(cr, x, y(std::isfinite(levels_.Windows[w]) ? levels_.Windows[w] : LowestDb));
      lastX = x;
    }
    if (open) {
      cairo_line_to(cr, lastX, bottom);
      cairo_close_path(cr);
      SetColour(cr, Ink, 0.55);
      cairo_fill(cr);
    }
    SetColour(cr, VoiceColours[1], 0.8);
    const double dashes[] = {4, 3};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_move_to(cr, Left, y(QuietDbfs));
    cairo_line_to(cr, right, y(QuietDbfs));
    cairo_stroke(cr);
    // Turns the dashes off again; otherwise the frame that DrawStrip strokes next would be dashed
    // too.
    cairo_set_dash(cr, nullptr, 0, 0);
  }

  const Trace& t_;
  const LoopLevels& levels_;
  const std::uint8_t* image_;
  const SongAnnotations& notes_;
  // Start of each row playing in units from the loop's start, indexed like the trace's rows.
  std::vector<double> rowUnit_;
  double totalUnits_ = 0;
  double stripUnits_ = 256;
  int strips_ = 1;
  // Both ends are notes that get a line of their own.
  int lowest_ = 1, highest_ = 97;
  double pitchHeight_ = 0, stripHeight_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace

bool DrawRoll(const Trace& trace, const LoopLevels& levels, const std::uint8_t* image, const SongAnnotations& notes,
              const std::string& title, std::string& png, std::string& problem, RollLayout* layout) {
  png.clear();
  // Returns before a Roll is built, so layout is left untouched in this case.
  if (trace.Rows.empty()) {
    problem = "the piano roll has nothing to draw";
    return false;
  }
  Roll roll(trace, levels, image, notes);
  const bool drawn = roll.Draw(title, png, problem);
  // Read only after Draw, which may have widened the image. It is filled in even when the drawing
  // failed, so the return value alone tells whether png can be used.
  if (layout) *layout = roll.Layout();
  return drawn;
}

}  // namespace compose

/*
 * Turns keys, finished readings of saves and frame requests into calls on the playing engine and
 * the sound output, and builds the screen's model from what is heard. A save goes from Saved to
 * the loader's own thread, comes back through Update to Take, and reaches the engine in
 * PlayVersion. The engine is made in Update once the output has a rate and a ring and there is a
 * song, so the code before that point works without one. What is heard lags behind what was asked
 * for, so rows and names are looked up by the version heard, not simply the newest.
 */
#include "tools/studio/Studio.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "synth/FloatingPoint.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongLayout.h"
#include "tools/studio/Audition.h"
#include "tools/songlib/SongWalk.h"
#include "tools/studio/SongFile.h"

namespace studio {

using songlib::FindSongLayout;
using songlib::InstrumentName;
using songlib::PatternName;
using songlib::ProgramName;
using songlib::ReadSongHeader;
using songlib::SongHeader;
using songlib::SongLayout;
using songlib::SongWarning;

// The song is copied because its Version is set here and the caller's is const. Numbering starts
// at 1, which leaves 0 free in playOnVersion_ to mean that no version is awaited. With a null song
// both song_ and kept_ stay empty until Take gets a good reading.
Studio::Studio(const StudioOptions& options, std::shared_ptr<const StudioSong> song, const std::string& problem,
               StudioSound& sound, KeyCodes codes, std::function<std::int64_t()> milliseconds, bool engineThread)
    : options_(options), sound_(sound), keys_(codes), now_(std::move(milliseconds)), engineThread_(engineThread),
      loader_(options.Song) {
  sound_.SetHeard(options.Heard);
  if (song) {
    auto first = std::make_shared<StudioSong>(*song);
    first->Version = ++lastVersion_;
    song_ = first;
    kept_.push_back(song_);
  } else {
    Say(problem + " (nothing plays until a save assembles)", true);
  }
}

// The flag is set before the wake, so a thread woken from WaitForWork sees it and leaves its loop.
// The join must come before the members go: the thread uses engine_ and sound_, and destroying a
// joinable std::thread ends the process.
Studio::~Studio() {
  stopEngine_.store(true);
  if (engine_) engine_->Wake();
  if (engineRunner_.joinable()) engineRunner_.join();
}

void Studio::Say(const std::string& text, bool problem) {
  message_ = text;
  messageIsProblem_ = problem;
}

// The row from the ring, or the starting row while there is no ring or nothing from it has been
// heard yet.
int Studio::HeardRow() const {
  if (SoundRing* ring = sound_.Ring(); ring && ring->Heard().Known) return ring->Heard().Info.Row;
  return options_.FromRow;
}

// Row keys can come faster than the sound follows them. GoTo tells rowKeys_ which row was asked
// for and when, and Model tells it which row is heard, so a second press can count from the row
// asked for.
int Studio::RowToMoveFrom() const { return rowKeys_.From(HeardRow(), now_()); }

// 0 without a song, which the row keys test before they move.
int Studio::Rows() const { return song_ ? PlayedRows(ReadSongHeader(song_->Image.data()).OrderLength) : 0; }

void Studio::Key(int key) {
  const KeyAction action = keys_.Read(key);
  if (help_) {
    // Any key leaves the help; Ctrl+C and q still quit.
    help_ = false;
    if (action.What == Action::Quit) quit_ = true;
    return;
  }
  Act(action);
}

// Without an engine the request is dropped and not noted, so later moves do not count from a row
// that was never asked for.
void Studio::GoTo(int row) {
  if (!engine_) return;
  engine_->GoToRow(row);
  rowKeys_.Asked(row, now_());
}

void Studio::Act(const KeyAction& action) {
  switch (action.What) {
    case Action::None: break;
    case Action::Quit: quit_ = true; break;
    case Action::Help: help_ = true; break;
    case Action::PauseResume:
      sound_.SetPaused(!sound_.Paused());
      if (engine_) engine_->Wake();  // the ring is taken from again
      break;
    case Action::Mute: sound_.SetHeard(AfterMute(sound_.Heard(), action.Voice)); break;
    case Action::Solo: sound_.SetHeard(AfterSolo(sound_.Heard(), action.Voice)); break;
    case Action::Grid: grid_[action.Voice] = !grid_[action.Voice]; break;
    case Action::PreviousRow:
      if (Rows() > 0) GoTo(PreviousRow(RowToMoveFrom(), Rows()));
      break;
    case Action::NextRow:
      if (Rows() > 0) GoTo(NextRow(RowToMoveFrom(), Rows()));
      break;
    case Action::FirstRow: GoTo(0); break;
    // A toggle: a looped row of 0 or more is released with -1, otherwise the current row is
    // looped.
    case Action::LoopRow:
      // The row the keys before have gone to, though it may not be heard yet.
      if (engine_) engine_->LoopRow(engine_->LoopedRow() >= 0 ? -1 : RowToMoveFrom());
      break;
    case Action::Audition:
      // keys_.Read has already taken this key, so Keyboard() tells the state after it: -1 takes
      // the lane off every voice when the keyboard closes.
      sound_.SetLaneVoice(keys_.Keyboard() ? auditionVoice_ : -1);
      if (engine_) engine_->Wake();
      break;
    case Action::Note: PlayNote(action.Note); break;
    case Action::OctaveDown:
    case Action::OctaveUp: {
      // Only to an octave whose C and the two octaves above it are notes.
      const int was = octave_;
      octave_ += action.What == Action::OctaveUp ? 1 : -1;
      const auto c = songfmt::ParseNoteName("C" + std::to_string(octave_));
      // C plus 23 semitones is the B that ends the second octave. The step is tried first and
      // undone if the name does not parse or that B lies above LastNote.
      if (octave_ < 0 || !c || *c + 23 > LastNote) octave_ = was;
      break;
    }
    case Action::PreviousInstrument:
    case Action::NextInstrument:
      if (const int count = song_ ? InstrumentCount(song_->Image) : 0; count > 0) {
        // Adding count - 1 steps back without going negative: with 5 instruments, previous from 0
        // gives (0 + 4) % 5 = 4.
        instrument_ = (instrument_ + (action.What == Action::NextInstrument ? 1 : count - 1)) % count;
      }
      break;
    case Action::NextVoice:
      auditionVoice_ = (auditionVoice_ + 1) % VoiceCount;
      sound_.SetLaneVoice(auditionVoice_);
      break;
    case Action::PreviousVersion: {
      if (kept_.size() < 2) {
        Say("no earlier version to go back to");
        break;
      }
      // Two versions leave kept_: the one playing, then the one gone back to, whose copy
      // PlayVersion puts in again under a new number. With 1, 2 and 3 kept, going back drops 3 and
      // plays 2's music as version 4, leaving 1 and 4, so the next step back reaches 1.
      kept_.pop_back();
      const std::uint32_t was = kept_.back()->Version;
      // A copy, since PlayVersion writes the Version and the engine may still hold the kept object
      // under its old number.
      auto back = std::make_shared<StudioSong>(*kept_.back());
      kept_.pop_back();
      PlayVersion(back, "back to version " + std::to_string(was) + "'s music (the file is as it was: a save plays it)");
      break;
    }
  }
}

int Studio::LowestKey() const {
  // The C of the keyboard's octave, as the song spells notes.
  return songfmt::ParseNoteName("C" + std::to_string(octave_)).value_or(FirstNote);
}

// Semitones count from the keyboard's lowest C. The note is built as a small image of its own and
// handed to the engine, so the song's image is left as it is.
void Studio::PlayNote(int semitones) {
  if (!song_ || !engine_) return;
  const int note = LowestKey() + semitones;
  const int count = InstrumentCount(song_->Image);
  // A save may have removed instruments since this one was chosen: with 3 left, a choice of 5
  // becomes 2.
  if (count > 0) instrument_ = std::min(instrument_, count - 1);
  // The newest good version's instrument and program: a save that changes them is heard here.
  auto image = std::make_shared<std::vector<std::uint8_t>>();
  if (!AuditionImage(song_->Image, instrument_, note, AuditionUnits, *image)) {
    Say("no note " + std::to_string(note) + " with instrument " + std::to_string(instrument_) + " to play", true);
    return;
  }
  lastNote_ = note;
  sound_.SetLaneVoice(auditionVoice_);
  engine_->Audition(std::move(image), auditionVoice_);
}

// The line grows as far as the facts allow: it ends early without a song, when the layout cannot
// be found or when the instrument is not in it, and the step sounding is added only with an
// engine.
std::string Studio::AuditionLine() const {
  std::string line = "audition on voice " + std::to_string(auditionVoice_) + ": " +
                     (song_ ? InstrumentName(song_->Annotations, instrument_) : std::string("-")) + " (instrument " +
                     std::to_string(instrument_) + ")  keys from " + songfmt::NoteName(LowestKey());
  if (lastNote_ > 0) line += "  played " + songfmt::NoteName(lastNote_);
  if (!song_) return line;
  // The instrument's envelope and program as the image holds them, and the step sounding.
  SongLayout layout;
  std::string why;
  const std::vector<std::uint8_t>& image = song_->Image;
  if (!FindSongLayout(image.data(), image.size(), layout, why) || instrument_ >= layout.InstrumentCount) return line;
  const std::size_t at = layout.Header.InstrumentTableOffset + songfmt::InstrumentSize * static_cast<std::size_t>(instrument_);
  // The first three bytes of an instrument are its program, then attack and decay, then sustain
  // and release, a nibble each: an ad of 0x29 shows as A2 D9.
  const int program = image[at], ad = image[at + 1], sr = image[at + 2];
  line += "  envelope A" + std::to_string(ad >> 4) + " D" + std::to_string(ad & 15) + " S" + std::to_string(sr >> 4) +
          " R" + std::to_string(sr & 15) + "  program " + ProgramName(song_->Annotations, program);
  // The program number is a byte from the image and may exceed the programs found, so it is
  // checked before it indexes the layout.
  if (program < static_cast<int>(layout.ProgramStarts.size())) {
    const int steps = layout.ProgramSteps[static_cast<std::size_t>(program)];
    line += " (" + std::to_string(steps) + " steps)";
    if (engine_) {
      const StudioEngine::AuditionState state = engine_->Auditioning();
      const int start = layout.ProgramStarts[static_cast<std::size_t>(program)];
      // ProgramPos is the next step to decode: the one sounding is the step before it.
      if (state.Sounding && state.ProgramPos > start) {
        const char* const phases[] = {"attack", "decay", "sustain", "release", "", "idle"};
        line += "  sounding: step " + std::to_string((state.ProgramPos - start) / songfmt::StepSize) + ", " +
                (state.Envelope < 6 ? phases[state.Envelope] : "");
      }
    }
  }
  return line;
}

// Only asks for the reading; Update collects the result on a later call.
void Studio::Saved() { loader_.Load(); }

void Studio::FolderLost(const std::string& folder) {
  Say("the folder " + songfmt::Visible(folder) + " is gone: waiting for it to come back (the last good version plays on)",
      true);
}

// A failed reading changes nothing but the message, so song_ and kept_ still hold the last good
// version.
void Studio::Take(const SongLoader::Reading& reading) {
  if (!reading.Song) {
    Say(reading.Problem + (song_ ? " (the last good version plays on)" : " (nothing plays until a save assembles)"), true);
    return;
  }
  std::shared_ptr<StudioSong> next = reading.Song;
  if (song_ && next->Image == song_->Image) {
    // Nothing that plays has changed: it plays on, with the names and sections as they are now.
    next->Version = song_->Version;
    song_ = next;
    kept_.back() = song_;
    Say("saved: nothing that plays has changed");
    return;
  }
  PlayVersion(next, "saved");
}

// Takes a song that nobody else holds yet, since its Version is written here. Numbers only rise,
// also when going back, so one number never stands for two images.
void Studio::PlayVersion(std::shared_ptr<StudioSong> next, const std::string& how) {
  next->Version = ++lastVersion_;
  // Held before song_ is replaced: PlanCarry compares the two, and the old one may be trimmed from
  // kept_ below.
  const std::shared_ptr<const StudioSong> last = song_;
  song_ = next;
  kept_.push_back(song_);
  while (static_cast<int>(kept_.size()) > KeptVersions) kept_.pop_front();
  const std::string version = how + ": version " + std::to_string(song_->Version);
  // Nothing is lost here: Update starts the engine with whatever song_ is by then.
  if (!engine_) {
    Say(version);
    return;
  }
  // The first good song after a failed start has nothing to carry over and no row playing, so it
  // begins where the options say.
  if (!last) {
    engine_->Play(song_, options_.FromRow);
    Say(version);
    return;
  }
  const SongCarry carry = PlanCarry(*last, *song_);
  const int row = RowToMoveFrom();
  engine_->Play(song_, row, carry);
  const std::string unchanged = carry.UpToRow >= 1 ? " (rows 0-" + std::to_string(carry.UpToRow) + " unchanged)" : "";
  // If rows 0 to 6 are unchanged and row 4 is playing, the music plays on; at row 7 it starts
  // again from that row's beginning.
  if (carry.UpToRow >= row) {
    // The message is a forecast until the engine takes the version up; Update checks it then and
    // corrects it if needed.
    playOnVersion_ = song_->Version;
    Say(version + " plays on" + unchanged);
  } else {
    playOnVersion_ = 0;
    Say(version + " from row " + std::to_string(row) + unchanged);
  }
}

// Readings are taken first, so an engine made in this call starts with the newest song. It is made
// once and rate_ is fixed with it.
void Studio::Update() {
  while (std::optional<SongLoader::Reading> reading = loader_.Take()) Take(*reading);
  if (!engine_ && sound_.Rate() != 0 && sound_.Ring() != nullptr && song_) {
    rate_ = sound_.Rate();
    engine_ = std::make_unique<StudioEngine>(rate_, *sound_.Ring(), sound_.AheadBlocks(), sound_.Lane());
    engine_->Play(song_, options_.FromRow);
    if (engineThread_) {
      // Started only after engine_ is set and has its song, since the loop uses the pointer
      // without checking it.
      engineRunner_ = std::thread([this] {
        SetExtendedPrecision();  // the floating-point mode is the thread's own
        while (!stopEngine_.load()) {
          // While paused nothing is taken from the ring: the engine waits until woken.
          if (!engine_->Pump()) engine_->WaitForWork(sound_.Paused() ? 1000 : 5);
        }
      });
    }
  }
  if (!engine_) return;
  for (const std::string& note : engine_->TakeNotes()) Say(note);
  // PlayedOn is asked only once the engine has reached the awaited version; before that the answer
  // would concern an earlier one.
  if (playOnVersion_ != 0 && engine_->PlayingVersion() == playOnVersion_) {
    // The engine could not go on where it was (it had already played into the changed row).
    if (!engine_->PlayedOn()) Say("saved: version " + std::to_string(playOnVersion_) + " from row " + std::to_string(HeardRow()));
    playOnVersion_ = 0;
  }
}

std::vector<ScreenLine> Studio::Screen(int cols, int rows) { return LayOutScreen(Model(), cols, rows); }

// Not a plain read: it takes the ring's peaks, lowers the meters and tells rowKeys_ the row heard,
// so calling it more often than frames are drawn makes the meters fall faster.
ScreenModel Studio::Model() {
  ScreenModel model;
  model.Help = help_;
  model.Title = SongTitle(options_.Song);
  model.File = options_.Song;
  model.Rate = rate_;
  model.Message = message_;
  model.MessageIsProblem = messageIsProblem_;
  model.Heard = sound_.Heard();
  switch (keys_.Waiting()) {
    case KeyReader::Prefix::Solo: model.Waiting = "solo: voice 0, 1 or 2?"; break;
    case KeyReader::Prefix::Grid: model.Waiting = "grid: voice 0, 1 or 2?"; break;
    case KeyReader::Prefix::None: break;
  }
  if (keys_.Keyboard()) model.Audition = AuditionLine();
  if (sound_.Playing()) {
    model.Sound = sound_.Paused() ? "paused" : "playing";
  } else {
    model.Sound = sound_.State();
    // Opening is a normal passing state; whatever else the output reports while not playing is
    // shown as a problem.
    if (model.Sound != "opening the sound output") {
      model.SoundProblem = model.Sound;
      model.Sound = "no sound";
    }
  }
  if (!song_) {
    model.Sound = "waiting for a save that assembles";
    model.Time = "0:00";
    return model;
  }
  SoundRing* ring = sound_.Ring();
  // Read once, so that row, sample and pattern positions in this frame all come from the same
  // moment.
  const HeardPlace heard = ring ? ring->Heard() : HeardPlace{};
  std::optional<SongTimes> times;
  // Just after a save the ring may still sound the old version, so its times come first, then the
  // newest version's. With neither, the song is laid out without times.
  if (engine_) times = engine_->TimesOf(heard.Known ? heard.Info.Version : song_->Version);
  if (!times && engine_) times = engine_->TimesOf(song_->Version);
  const std::shared_ptr<const StudioSong> song = times ? times->Song : song_;
  // The names of the version heard, or the newest for the same image.
  const StudioSong& named = song->Version == song_->Version ? *song_ : *song;
  const std::vector<std::uint8_t>& image = song->Image;
  const SongHeader header = ReadSongHeader(image.data());
  const int rows = PlayedRows(header.OrderLength);

  model.Version = song->Version;
  model.Rows = rows;
  model.BarUnits = named.Annotations.BarUnits;
  model.BeatUnits = named.Annotations.BeatUnits;
  // If the times fell back to another version, the place heard does not fit this image, and its
  // row and offsets are not used.
  const bool known = heard.Known && (!times || heard.Info.Version == song->Version);
  // The starting row may lie beyond a song that a save has shortened, so it is held to the last
  // row.
  model.Row = std::min(known ? heard.Info.Row : options_.FromRow, rows - 1);
  if (known) rowKeys_.Heard(model.Row);
  const bool rowTimed = times && model.Row < static_cast<int>(times->Start.size());
  const std::int64_t rowStart = rowTimed ? times->Start[static_cast<std::size_t>(model.Row)] : 0;
  const std::int64_t sample = known ? heard.Info.Sample : rowStart;
  const std::int64_t loop = times ? times->LoopLength : -1;
  const SongPosition position = PositionOf(model.Row, sample, rate_, header.Speed, loop);
  model.Bar = position.Bar;
  model.Beat = position.Beat;
  model.Time = MinutesSeconds(position.SampleInLoop, rate_);
  model.Length = loop > 0 ? MinutesSeconds(loop, rate_) : "";
  for (int r = 0; r < rows; ++r) {
    OrderLine line;
    line.Row = r;
    line.Section = SectionName(named, r);
    if (times && r < static_cast<int>(times->Start.size())) {
      line.Start = MinutesSeconds(times->Start[static_cast<std::size_t>(r)], rate_);
    }
    // Each order row holds three bytes, one per voice: row 2, voice 1 is at offset 3 * 2 + 1 = 7
    // in the list.
    for (int v = 0; v < VoiceCount; ++v) line.Patterns[v] = image[OrderListOffset + 3 * r + v];
    model.Order.push_back(line);
  }
  for (const SongWarning& warning : named.Annotations.Warnings) {
    if (warning.Row >= 0 && warning.Row < rows) model.Order[static_cast<std::size_t>(warning.Row)].Warned = true;
    // A warning with a negative row belongs to no single row and is shown throughout; the others
    // appear only while their row plays.
    if (warning.Row < 0 || warning.Row == model.Row) model.Warnings.push_back(songfmt::Visible(warning.Text));
  }
  const std::int64_t unit = rate_ > 0 ? UnitSamples(rate_, header.Speed) : 0;
  // Samples count on through the repeats, row starts do not: with a loop of 1000 samples, sample
  // 2300 is 300 into it.
  const std::int64_t inLoop = loop > 0 ? sample % loop : sample;
  const PeakLevels peaks = ring ? ring->TakePeaks() : PeakLevels{};
  for (int v = 0; v < VoiceCount; ++v) {
    VoiceView& voice = model.Voices[v];
    const std::uint16_t orderPos =
        known ? heard.Info.OrderPos[v] : static_cast<std::uint16_t>(OrderListOffset + 3 * model.Row + v);
    voice.Pattern = image[orderPos];
    voice.Name = PatternName(named.Annotations, voice.Pattern);
    // The pattern table holds two-byte addresses in the player's memory; taking SongBase off gives
    // the offset in the image.
    const auto start = static_cast<std::uint16_t>(
        songfmt::Word(image.data(), static_cast<std::uint16_t>(header.PatternTableOffset + 2 * voice.Pattern)) -
        header.SongBase);
    const std::uint8_t startNote =
        times && model.Row < static_cast<int>(times->StartNote.size()) ? times->StartNote[model.Row][v] : 0;
    voice.Lines = PatternLines(image, start, startNote, &named.Annotations);
    voice.Current = known ? CurrentLine(voice.Lines, heard.Info.PatternPos[v]) : -1;
    voice.Grid = grid_[v];
    if (unit > 0) {
      voice.FirstUnit = rowStart / unit;
      // With a unit of 960 samples and a row starting at 9600, the first unit is 10, and sample
      // 11000 is in unit (11000 - 9600) / 960 = 1 of the row. Before the row's start there is no
      // current unit, hence -1.
      voice.CurrentUnit = known && rowTimed && inLoop >= rowStart ? static_cast<int>((inLoop - rowStart) / unit) : -1;
    }
    // A louder peak shows at once, while silence takes a fifth off each frame: 100, 80, 64.
    levels_[v] = std::max(peaks.Voice[v], levels_[v] * 4 / 5);  // a meter falls back gently
    voice.Level = levels_[v];
  }
  // The mix uses the slot after the voices.
  levels_[VoiceCount] = std::max(peaks.Mix, levels_[VoiceCount] * 4 / 5);
  model.MixLevel = levels_[VoiceCount];
  model.LoopRow = engine_ ? engine_->LoopedRow() : -1;
  return model;
}

}  // namespace studio

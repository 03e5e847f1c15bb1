// The sound servers that users have, started by the tests on private runtime folders: PulseAudio
// as Debian configures it, and PipeWire with its PulseAudio service and WirePlumber. What is
// heard is recorded from a sink's monitor, and the reference is the offline render played
// through the same server: a server that resamples the player's 200000 Hz stream to its sink
// resamples the render the very same way.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/Processes.h"

// A sink's sample format as the server reports it: "s16le" or "float32le", channels, rate.
struct SinkFormat {
  std::string Format;
  int Channels = 0;
  std::uint32_t Rate = 0;
};

// A running sound server of the test's own, reached through its PulseAudio protocol.
class DesktopServer {
 public:
  virtual ~DesktopServer();
  DesktopServer(const DesktopServer&) = delete;
  DesktopServer& operator=(const DesktopServer&) = delete;

  bool Ready() const { return ready_; }
  std::string Log() const;  // what the server's processes wrote
  std::vector<std::string> ClientEnvironment() const;
  const std::string& DefaultSink() const { return sink_; }

  // pactl with the given arguments; its output, or nothing on failure.
  std::optional<std::string> Pactl(const std::vector<std::string>& args) const;
  std::optional<SinkFormat> FormatOf(const std::string& sink) const;
  std::string State(const std::string& sink) const;  // "SUSPENDED", "RUNNING", "IDLE" or ""
  bool HasStreamOn(const std::string& sink) const;  // some client plays to it
  // Waits until the sink has been suspended for at least `suspended`.
  bool WaitUntilSuspended(const std::string& sink, Milliseconds suspended, Milliseconds timeout) const;
  // A null sink of the same kind as the default one.
  bool AddSink(const std::string& name) const;
  // The sink that the reference is played to: one like the default sink, or the default sink
  // itself where the server allows no second one beside it; "" when there is none.
  std::string ReferenceSink() const;

  pid_t ServerPid() const { return server_; }  // the process that mixes and plays
  void Stop() const;      // SIGSTOP: the server hangs
  void Continue() const;  // SIGCONT
  void Kill();            // SIGKILL, as a crash would, and the rest of it ended

 protected:
  DesktopServer() = default;
  pid_t Launch(const std::vector<std::string>& argv, const std::string& log);
  bool WaitForServer(Milliseconds timeout);

  TempDir dir_;
  std::map<std::string, std::string> env_;  // what a client needs to reach the server
  std::vector<pid_t> pids_;                 // every process started, in order
  pid_t server_ = -1;
  std::string sink_;
  std::string nullSinkArguments_;  // the arguments of a sink like the default one
  bool referenceOnDefault_ = false;
  bool ready_ = false;
};

// PulseAudio with Debian's default configuration (/etc/pulse/default.pa: the sink restore and
// role modules, module-suspend-on-idle and the rest) and one null sink "out" at rate Hz.
class PulseAudioServer final : public DesktopServer {
 public:
  explicit PulseAudioServer(std::uint32_t rate);
  // The sink suspended after `seconds` idle instead of Debian's five (module-suspend-on-idle
  // loaded anew with that timeout), for a case that waits for a suspended sink again and again.
  bool SuspendWhenIdleFor(int seconds) const;
};

// PipeWire, WirePlumber and pipewire-pulse as Debian ships them, on a private session D-Bus
// (there is no systemd to start them); the output is WirePlumber's null sink "auto_null".
class PipeWireServer final : public DesktopServer {
 public:
  PipeWireServer();
};

// What a monitor gave: the first channel's samples as integers (16-bit values, or the bits of
// 32-bit floats with negative zero taken as zero), which compare exactly.
struct Recorded {
  bool Float = false;
  std::vector<std::int32_t> Words;
  double Level(std::size_t i) const;  // the sample in -1 .. 1
};

// A recording of a sink's monitor in the sink's own format, so that the recorder resamples
// nothing.
class MonitorRecording {
 public:
  MonitorRecording(const DesktopServer& server, const std::string& sink, const SinkFormat& sinkFormat);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;
  Recorded Finish();

 private:
  TempDir dir_;
  SinkFormat format_;
  pid_t pid_ = -1;
};

// The offline render at rate Hz, after one lap (a second) of silence as the player's buffer
// plays it, for `seconds` seconds, played by pacat through the server to its reference sink,
// and recorded from its monitor.
Recorded RecordReference(const DesktopServer& server, std::uint32_t rate, int seconds);

// How a recording agrees with the reference from the first sound of each on.
struct Agreement {
  std::size_t Compared = 0;        // samples of the recording that were compared
  std::size_t Same = 0;            // of them, equal to the reference in turn
  std::size_t Gaps = 0;            // stretches of silence the recording has in addition
  std::size_t GapSamples = 0;
  std::size_t Skipped = 0;         // samples of the reference not heard after them
  // Where the recording parted from the reference, when it did: the sample heard and the
  // reference's sample there, and where in the reference the sound heard next is found (its
  // distance from that sample; none when it is found nowhere), for the failure message.
  std::size_t PartedAt = 0;
  std::size_t PartedFrom = 0;
  std::optional<std::ptrdiff_t> GoesOnAt;
  std::size_t RepeatedLaps = 0;    // the buffer's previous lap heard again, as a late refill gives
  std::size_t Seams = 0;           // samples over the joins of those laps, not the same
  bool Whole() const { return Compared > 0 && Same + Seams == Compared; }
  std::string Describe(std::uint32_t rate) const;
};

// Sample for sample. With allowGaps, silence that the recording has in addition (the server
// played nothing while it or the player was stopped) is passed over, and so are up to maxSkip
// samples of the reference after it (what the server had queued when the stream ran dry, and
// dropped when it started again); any other difference ends the agreement.
// With lap (the samples of one lap of the player's buffer at the sink's rate), the recording
// may also go back by exactly one lap, after a join of a few samples: the buffer's previous lap,
// heard again when the stream reads past the last refill, as the player's rules give.
Agreement CompareWithReference(const Recorded& heard, const Recorded& reference, bool allowGaps,
                               std::size_t maxSkip = 0, std::size_t lap = 0);

// For a server whose resampler starts at a phase of its own on every stream (PipeWire): the
// recording, aligned to the reference at the best whole sample from the first sound of each on,
// is compared in windows of 10 ms: the energy of the difference relative to the reference's.
// Gives the worst window's, and how many samples were compared.
struct Likeness {
  double WorstError = 1;
  std::size_t Compared = 0;
};
Likeness CompareLevels(const Recorded& heard, const Recorded& reference, std::uint32_t rate);

/*
 * Starts real sound servers in private folders, records what a sink plays through its monitor, and
 * compares that with a reference sent through the same server. Each server constructor fills in
 * the environment and sink name, launches its processes and then polls pactl until the sink is
 * listed, so those fields must be set before the first launch. RecordReference renders a tune,
 * plays it with pacat behind a second of silence and captures it with a MonitorRecording. The
 * recorded words then go to CompareWithReference, which wants equal samples, or to CompareLevels,
 * which measures the error in short windows.
 */
#include "tests/e2e/SoundSetups.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

const std::string Renderer = VELLOMAR_BUILD_DIR "/vellomar-render";

// An empty field between two tabs is kept, so later fields keep their index: "a\t\tb" gives "a",
// "" and "b".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "s16le 2ch 48000Hz"
std::optional<SinkFormat> ParseSpec(const std::string& text) {
  SinkFormat sinkFormat;
  char format[32] = {};
  unsigned rate = 0;
  // The result counts conversions, so anything but 3 means a part was missing. The width 31 leaves
  // room for the terminating null in the 32-byte array.
  if (std::sscanf(text.c_str(), "%31s %dch %uHz", format, &sinkFormat.Channels, &rate) != 3) return std::nullopt;
  sinkFormat.Format = format;
  sinkFormat.Rate = rate;
  return sinkFormat;
}

}  // namespace

// The body runs before the members are destroyed, so the processes are ended while dir_ still
// exists.
DesktopServer::~DesktopServer() { Kill(); }

std::string DesktopServer::Log() const {
  std::string log;
  // These are the log names of both kinds of server together; a log with no text gets no heading.
  for (const char* name : {"server.log", "session.log", "wireplumber.log", "pulse.log"}) {
    const std::string text = ReadFile(dir_ / name);
    if (!text.empty()) log += std::string("--- ") + name + "\n" + text;
  }
  return log;
}

std::vector<std::string> DesktopServer::ClientEnvironment() const { return Environment(env_); }

pid_t DesktopServer::Launch(const std::vector<std::string>& argv, const std::string& log) {
  const int fd = open((dir_ / log).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // One descriptor serves two streams, so the process's messages land in a single log in the order
  // written.
  const pid_t pid = Start(argv, ClientEnvironment(), Streams{-1, fd, fd});
  close(fd);
  // The order of starting matters: Kill() goes through this list backwards.
  pids_.push_back(pid);
  return pid;
}

// Success with no output still gives a value, an empty string, so callers that only need to know
// whether a command worked can test the optional itself.
std::optional<std::string> DesktopServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Finished done = Run(argv, ClientEnvironment(), Milliseconds(5000));
  if (done.ExitCode != 0) return std::nullopt;
  return done.Out;
}

bool DesktopServer::WaitForServer(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // A state for the sink shows that the server answers clients and that its output exists, which
    // a socket file alone would not.
    if (!State(sink_).empty()) return true;
    for (pid_t pid : pids_) {
      if (WaitFor(pid, Milliseconds(0))) return false;  // one of them has ended
    }
    std::this_thread::sleep_for(Milliseconds(50));
  }
  return false;
}

std::optional<SinkFormat> DesktopServer::FormatOf(const std::string& sink) const {
  const std::optional<std::string> sinks = Pactl({"list", "short", "sinks"});
  if (!sinks) return std::nullopt;
  for (const std::string& line : Lines(*sinks)) {
    // The tab-separated columns of the short sink list are index, name, driver, sample format and
    // state.
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 4 && f[1] == sink) return ParseSpec(f[3]);
  }
  return std::nullopt;
}

// A failed pactl and an unknown sink both give "", which the waiting loops take as "not there
// yet".
std::string DesktopServer::State(const std::string& sink) const {
  const std::optional<std::string> sinks = Pactl({"list", "short", "sinks"});
  if (!sinks) return "";
  for (const std::string& line : Lines(*sinks)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 5 && f[1] == sink) return f[4];
  }
  return "";
}

bool DesktopServer::HasStreamOn(const std::string& sink) const {
  const std::optional<std::string> sinks = Pactl({"list", "short", "sinks"});
  const std::optional<std::string> inputs = Pactl({"list", "short", "sink-inputs"});
  if (!sinks || !inputs) return false;
  // A sink input names its sink by index, not by name, so the name is first turned into an index.
  // With the sink line "3\tout" and the input line "7\t3", index becomes "3" and the input
  // matches.
  std::string index;
  for (const std::string& line : Lines(*sinks)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 2 && f[1] == sink) index = f[0];
  }
  for (const std::string& line : Lines(*inputs)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 2 && f[1] == index) return true;
  }
  return false;
}

// The state is read twice, `suspended` apart. The deadline is checked only at the top of the loop,
// so a call can outlast the timeout: with 3000 ms suspended and a timeout of 10000 ms, it may
// return after about 13000 ms.
bool DesktopServer::WaitUntilSuspended(const std::string& sink, Milliseconds suspended, Milliseconds timeout) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (State(sink) == "SUSPENDED") {
      std::this_thread::sleep_for(suspended);
      if (State(sink) == "SUSPENDED") return true;
    }
    std::this_thread::sleep_for(Milliseconds(200));
  }
  return false;
}

// Although const, each call loads another module into the running server.
bool DesktopServer::AddSink(const std::string& name) const {
  std::vector<std::string> args = {"load-module", "module-null-sink", "sink_name=" + name};
  // PipeWireServer leaves these arguments empty, and an empty string would still reach pactl as an
  // argument.
  if (!nullSinkArguments_.empty()) args.push_back(nullSinkArguments_);
  if (!Pactl(args)) return false;
  // A new sink may become the default one; the player's stays what it was.
  Pactl({"set-default-sink", sink_});
  // Waiting until the sink is listed lets the caller use its name as soon as this returns.
  const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
  while (State(name).empty()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(Milliseconds(50));
  }
  return true;
}

std::string DesktopServer::ReferenceSink() const {
  if (referenceOnDefault_) return sink_;
  return AddSink("reference") ? "reference" : "";
}

// Only server_ is signalled; other processes in pids_, such as the session bus, run on.
void DesktopServer::Stop() const { kill(server_, SIGSTOP); }

void DesktopServer::Continue() const { kill(server_, SIGCONT); }

void DesktopServer::Kill() {
  // Newest first, so that clients end before what they are connected to: pipewire-pulse and
  // wireplumber before pipewire, and the bus last.
  for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
    // A process halted by the member Stop() acts on a catchable signal only once it is continued.
    kill(*pid, SIGCONT);
    ::Stop(*pid);
  }
  // With the list empty, the destructor finds nothing left to end after an explicit Kill().
  pids_.clear();
  server_ = -1;
}

PulseAudioServer::PulseAudioServer(std::uint32_t rate) {
  mkdir((dir_ / "home").c_str(), 0700);
  // The runtime folder and home both lie in dir_, which keeps the server's sockets and per-user
  // files apart from the session running the tests. Launch reads env_, so it is filled first.
  env_ = {{"XDG_RUNTIME_DIR", dir_.Path()}, {"HOME", dir_ / "home"}, {"PULSE_SERVER", ""},
          {"PULSE_SINK", ""}, {"TMUX", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}, {"DISPLAY", ""}};
  sink_ = "out";
  // Kept for AddSink too, so that a sink added later runs at the same rate as "out".
  nullSinkArguments_ = "rate=" + std::to_string(rate);
  // Shared memory off: otherwise the server logs memfd errors and may abort. It stays up while
  // no client is there.
  server_ = Launch({"pulseaudio", "--daemonize=no", "-n", "--file=/etc/pulse/default.pa", "--exit-idle-time=-1",
                    "--disable-shm=yes", "--log-target=stderr", "--load=module-null-sink sink_name=out " + nullSinkArguments_},
                   "server.log");
  ready_ = WaitForServer(Milliseconds(10000));
}

bool PulseAudioServer::SuspendWhenIdleFor(int seconds) const {
  // The loaded module must go before the new one comes; if unloading fails, nothing is loaded and
  // the result is false.
  return Pactl({"unload-module", "module-suspend-on-idle"}) &&
         Pactl({"load-module", "module-suspend-on-idle", "timeout=" + std::to_string(seconds)});
}

PipeWireServer::PipeWireServer() {
  mkdir((dir_ / "home").c_str(), 0700);
  const std::string bus = "unix:path=" + (dir_ / "bus");
  env_ = {{"XDG_RUNTIME_DIR", dir_.Path()}, {"HOME", dir_ / "home"}, {"PULSE_SERVER", ""},
          {"PULSE_SINK", ""}, {"TMUX", ""}, {"DBUS_SESSION_BUS_ADDRESS", bus}, {"DISPLAY", ""},
          {"PIPEWIRE_RUNTIME_DIR", ""}, {"PIPEWIRE_REMOTE", ""}};
  sink_ = "auto_null";
  referenceOnDefault_ = true;  // WirePlumber drops auto_null as soon as another sink is there
  // The start order follows the connections: the bus first, then pipewire, then the two that
  // connect to pipewire. Each wait looks for the socket file that the next step needs.
  Launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, "session.log");
  // Both socket waits share this one deadline. When it passes, the start goes on regardless, and
  // WaitForServer decides whether the server is ready.
  const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
  struct stat info {};
  while (stat((dir_ / "bus").c_str(), &info) != 0 && Clock::now() < deadline) std::this_thread::sleep_for(Milliseconds(10));
  server_ = Launch({"pipewire"}, "server.log");
  while (stat((dir_ / "pipewire-0").c_str(), &info) != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(Milliseconds(10));
  }
  Launch({"wireplumber"}, "wireplumber.log");
  Launch({"pipewire-pulse"}, "pulse.log");
  ready_ = WaitForServer(Milliseconds(15000));
}

double Recorded::Level(std::size_t i) const {
  // 16-bit words are scaled by 32768, so -32768 gives -1 and 16384 gives 0.5. For floats the word
  // holds the bit pattern, which has to be copied back, not converted as a number. The index is
  // not checked.
  if (!Float) return Words[i] / 32768.0;
  float value = 0;
  std::memcpy(&value, &Words[i], sizeof value);
  return value;
}

MonitorRecording::MonitorRecording(const DesktopServer& server, const std::string& sink, const SinkFormat& sinkFormat)
    : format_(sinkFormat) {
  const int out = open((dir_ / "recording.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // parec writes raw samples to its standard output, here the file. The short latency keeps small
  // what is still on its way when the recording ends.
  pid_ = Start({"parec", "--latency-msec=10", "--format=" + sinkFormat.Format, "--rate=" + std::to_string(sinkFormat.Rate),
                "--channels=" + std::to_string(sinkFormat.Channels), "-d", sink + ".monitor"},
               server.ClientEnvironment(), Streams{-1, out, -1});
  close(out);
}

MonitorRecording::~MonitorRecording() { Stop(pid_); }

Recorded MonitorRecording::Finish() {
  if (pid_ > 0) {
    // SIGINT lets parec finish by itself; it is stopped by force only if it has not ended within
    // three seconds.
    kill(pid_, SIGINT);
    if (!WaitFor(pid_, Milliseconds(3000))) Stop(pid_);
    pid_ = -1;
  }
  const std::string bytes = ReadFile(dir_ / "recording.raw");
  Recorded recorded;
  recorded.Float = format_.Format == "float32le";
  const std::size_t width = recorded.Float ? 4 : 2;
  // At least one channel is assumed, since a frame of 0 bytes would keep the loop below from
  // advancing.
  const std::size_t frame = width * static_cast<std::size_t>(std::max(format_.Channels, 1));
  // Only the first channel of each whole frame is taken. In stereo s16le a frame is 4 bytes, so 10
  // bytes give the samples at 0 and 4, and the last 2 bytes are left out.
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    if (recorded.Float) {
      std::int32_t word = 0;
      std::memcpy(&word, bytes.data() + at, 4);
      recorded.Words.push_back(word == INT32_MIN ? 0 : word);  // -0.0 is silence too
    } else {
      std::int16_t sample = 0;
      std::memcpy(&sample, bytes.data() + at, 2);
      recorded.Words.push_back(sample);
    }
  }
  return recorded;
}

Recorded RecordReference(const DesktopServer& server, std::uint32_t rate, int seconds) {
  TempDir dir;
  const std::string tune = dir / "tune.raw";
  const Finished rendered = Run({Renderer, "--rate", std::to_string(rate), "--seconds", std::to_string(seconds), "-o",
                                 tune},
                                Environment({}), Milliseconds(60000));
  // Every failure here returns an empty recording, with which both comparisons report 0 samples
  // compared.
  if (rendered.ExitCode != 0) return {};
  // Two bytes a sample make this one second of 16-bit mono: at 8000 Hz, 16000 zero bytes.
  WriteFile(dir / "reference.raw", std::string(2 * static_cast<std::size_t>(rate), '\0') + ReadFile(tune));
  const std::string sink = server.ReferenceSink();
  if (sink.empty()) return {};
  // A latency like the player's: with pacat's own of two seconds the sink would render the
  // first two seconds at once, before the recorder is there.
  const pid_t player = Start({"pacat", "--latency-msec=100", "--rate=" + std::to_string(rate), "--channels=1",
                              "--format=s16le", "-d", sink, dir / "reference.raw"},
                             server.ClientEnvironment());
  // The sink takes its rate for the stream when the stream comes; the recorder then asks for
  // the same, and the silence in front gives it the time to begin.
  const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
  while (!server.HasStreamOn(sink) && Clock::now() < deadline) std::this_thread::sleep_for(Milliseconds(20));
  const std::optional<SinkFormat> sinkFormat = server.FormatOf(sink);
  if (!sinkFormat) {
    // No recording object exists yet, and the player would otherwise play on after the return.
    Stop(player);
    return {};
  }
  MonitorRecording recording(server, sink, *sinkFormat);
  // The playing time is the tune plus one second of silence; the rest of the ten seconds is slack.
  if (!WaitFor(player, Milliseconds(1000) * (seconds + 10))) Stop(player);
  // The monitor runs behind the player, so the last samples need a moment to reach the recorder.
  std::this_thread::sleep_for(Milliseconds(300));
  return recording.Finish();
}

std::string Agreement::Describe(std::uint32_t rate) const {
  std::ostringstream text;
  text << Same << " of " << Compared << " samples (" << static_cast<double>(Compared) / rate
       << " s) agree with the reference";
  if (Gaps > 0) {
    text << ", with " << Gaps << " gaps of silence (" << static_cast<double>(GapSamples) / rate << " s) after which "
         << Skipped << " samples (" << static_cast<double>(Skipped) / rate << " s) of the reference were not heard";
  }
  if (RepeatedLaps > 0) {
    text << ", with " << RepeatedLaps << " laps of the buffer heard again (" << Seams << " samples over the joins)";
  }
  // Samples over the joins count as agreeing, as in Whole(): 900 the same and 10 over joins, of
  // 910 compared, is no parting.
  if (Same + Seams != Compared && Compared > 0) {
    text << "; parted from it at sample " << PartedAt << " heard (" << PartedFrom << " of the reference), "
         << "after which the sound heard ";
    if (GoesOnAt) {
      text << "is the reference's " << *GoesOnAt << " samples (" << static_cast<double>(*GoesOnAt) / rate
           << " s) further on";
    } else {
      text << "is nowhere in the reference";
    }
  }
  return text.str();
}

namespace {

// Gives the size of the vector when only silence is left.
std::size_t FirstSound(const std::vector<std::int32_t>& words, std::size_t from = 0) {
  while (from < words.size() && words[from] == 0) ++from;
  return from;
}

// Where the window of the recording at `at` is found in the reference, as a distance from
// `near`: the nearest place; none when it is found nowhere.
std::optional<std::ptrdiff_t> WhereInReference(const std::vector<std::int32_t>& h, const std::vector<std::int32_t>& r,
                                               std::size_t at, std::size_t window, std::size_t near) {
  // With less than a window left there is nothing to search for, and `to` would lie past the end.
  if (at + window > h.size()) return std::nullopt;
  std::optional<std::ptrdiff_t> nearest;
  auto found = r.begin();
  const auto from = h.begin() + static_cast<std::ptrdiff_t>(at);
  const auto to = from + static_cast<std::ptrdiff_t>(window);
  while ((found = std::search(found, r.end(), from, to)) != r.end()) {
    const std::ptrdiff_t distance = (found - r.begin()) - static_cast<std::ptrdiff_t>(near);
    // On a tie the earlier place stays. With near at 1000, finds at 900 and 1050 give -100 and
    // then 50, so 50 is the result.
    if (!nearest || std::abs(distance) < std::abs(*nearest)) nearest = distance;
    // One sample on, not a whole window, so that overlapping finds are seen too.
    ++found;
  }
  return nearest;
}

}  // namespace

Agreement CompareWithReference(const Recorded& heard, const Recorded& reference, bool allowGaps, std::size_t maxSkip,
                               std::size_t lap) {
  Agreement agreement;
  const std::vector<std::int32_t>& h = heard.Words;
  const std::vector<std::int32_t>& r = reference.Words;
  constexpr std::size_t Window = 64;  // samples that must agree for the recording to go on there
  // The silence in front depends on when each recorder began, so both sides start at their first
  // sound.
  std::size_t i = FirstSound(h);
  std::size_t j = FirstSound(r);
  // The loop also ends when either side runs out, so a short recording can agree as a whole; its
  // length shows only in Compared.
  while (i < h.size() && j < r.size()) {
    if (h[i] == r[j]) {
      ++agreement.Same;
      ++agreement.Compared;
      ++i;
      ++j;
      continue;
    }
    // A gap: silence in the recording, after which it goes on with the reference, at most
    // maxSkip samples further on.
    if (allowGaps) {
      const std::size_t hEnd = FirstSound(h, i);
      bool found = false;
      // The smallest skip that fits wins. With i at 1000, silence up to 1480, j at 990 and a fit
      // at skip 20, the gap is 480 samples, i becomes 1480 and j becomes 1010. The silence is not
      // added to Compared.
      for (std::size_t skip = 0; !found && skip <= maxSkip && hEnd + Window <= h.size() && j + skip + Window <= r.size();
           ++skip) {
        found = std::equal(h.begin() + static_cast<std::ptrdiff_t>(hEnd),
                           h.begin() + static_cast<std::ptrdiff_t>(hEnd + Window),
                           r.begin() + static_cast<std::ptrdiff_t>(j + skip));
        if (found) {
          ++agreement.Gaps;
          agreement.GapSamples += hEnd - i;
          agreement.Skipped += skip;
          i = hEnd;
          j += skip;
        }
      }
      // A whole window has just matched at the new positions, so the next turns are sure to
      // advance.
      if (found) continue;
    }
    // The buffer's previous lap heard again: the recording goes on with the reference exactly
    // one lap back (after a few samples of the server's resampler joining the two), where the
    // stream read past the last refill.
    if (lap > 0 && j >= lap) {
      constexpr std::size_t Seam = 32;  // samples of the resampler's filter over the join
      bool found = false;
      for (std::size_t seam = 0; !found && seam <= Seam && i + seam + Window <= h.size(); ++seam) {
        found = std::equal(h.begin() + static_cast<std::ptrdiff_t>(i + seam),
                           h.begin() + static_cast<std::ptrdiff_t>(i + seam + Window),
                           r.begin() + static_cast<std::ptrdiff_t>(j + seam - lap));
        if (found) {
          ++agreement.RepeatedLaps;
          agreement.Compared += seam;  // the join is compared, and not the same
          agreement.Seams += seam;
          i += seam;
          // The subtraction wraps in unsigned arithmetic, but the sum comes out right because j is
          // at least lap: 50000 + 5 - 48000 gives 2005.
          j += seam - lap;
        }
      }
      if (found) continue;
    }
    agreement.Compared += h.size() - i;  // the rest counts as compared, and not the same
    agreement.PartedAt = i;
    agreement.PartedFrom = j;
    // Silence is passed over first, since a window of zeros would match any silent stretch of the
    // reference.
    agreement.GoesOnAt = WhereInReference(h, r, FirstSound(h, i), Window, j);
    break;
  }
  return agreement;
}

Likeness CompareLevels(const Recorded& heard, const Recorded& reference, std::uint32_t rate) {
  Likeness likeness;
  // The first sample at 1% of full scale or more; in 16-bit values that is 328 or beyond.
  auto onset = [](const Recorded& x) {
    std::size_t i = 0;
    while (i < x.Words.size() && std::fabs(x.Level(i)) < 0.01) ++i;
    return i;
  };
  // Ten milliseconds, 480 samples at 48000 Hz. The rate must be at least 100, or the window holds
  // no samples.
  const std::size_t window = rate / 100;
  const std::size_t h0 = onset(heard);
  const std::size_t r0 = onset(reference);
  // Too little sound on either side returns the defaults, an error of 1 with nothing compared, so
  // an empty recording does not pass for a good one.
  if (h0 + 4 * window >= heard.Words.size() || r0 + 4 * window >= reference.Words.size()) return likeness;
  auto error = [&](std::size_t h, std::size_t r, std::size_t n) {
    double difference = 0;
    double energy = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double a = heard.Level(h + k);
      const double b = reference.Level(r + k);
      difference += (a - b) * (a - b);
      energy += b * b;
    }
    // Equal stretches give 0, and silence heard where the reference has sound gives 1. The floor
    // avoids a division by zero where the reference is silent.
    return difference / std::max(energy, 1e-9 * static_cast<double>(n));
  };
  // The onsets are found at a level, so the alignment is searched around them.
  std::size_t best = r0;
  double bestError = 1e300;
  // The heard side stays fixed while the reference slides up to 20 samples either way. Both
  // stretches start 20 samples before their onset where there is room, so the quiet attack counts
  // in the alignment.
  for (std::size_t r = r0 > 20 ? r0 - 20 : 0; r <= r0 + 20; ++r) {
    const double e = error(h0 > 20 ? h0 - 20 : 0, r > 20 ? r - 20 : 0, 4 * window);
    if (e < bestError) {
      bestError = e;
      best = r;
    }
  }
  // The default of 1 stands for "not compared"; the maximum has to start from 0.
  likeness.WorstError = 0;
  std::size_t h = h0;
  std::size_t r = best;
  // Only whole windows count: with 1000 samples left and a window of 480, 960 are compared and 40
  // are not.
  while (h + window <= heard.Words.size() && r + window <= reference.Words.size()) {
    likeness.WorstError = std::max(likeness.WorstError, error(h, r, window));
    likeness.Compared += window;
    h += window;
    r += window;
  }
  return likeness;
}

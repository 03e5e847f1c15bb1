#include "tools/render/Render.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "song/SongImage.h"
#include "synth/FloatingPoint.h"
#include "synth/Render.h"
#include "tools/cli/Files.h"
#include "tools/cli/Progress.h"
#include "tools/cli/SongInput.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongFormat.h"

namespace render {

using playback::FindRenderSpan;
using playback::RenderRequest;
using playback::RenderSpan;
using playback::RenderVoices;
using playback::StartAtSample;
using playback::StemPath;

using cli::Fail;

// Song and SongSize make the same test, so the pointer and the size describe the same bytes. For a
// --song image the pointer leads into this plan's own vector, so the plan must outlive the
// playing.
const std::uint8_t* RenderPlan::Song() const { return Image.empty() ? SongImage : Image.data(); }
std::size_t RenderPlan::SongSize() const { return Image.empty() ? SongImageSize : Image.size(); }

namespace {

const OutputType& TypeOf(const RenderOptions& o) {
  if (o.Format) {
    const OutputType* type = OutputTypeNamed(*o.Format);
    if (!type) Fail("--format takes one of " + OutputTypeNames() + ", not '" + *o.Format + "'");
    return *type;
  }
  // Tested before the extension, since "-" has none and would be refused below. The result is
  // dereferenced unchecked, so the table must keep its "raw" row.
  if (cli::IsStandardStream(o.Output)) return *OutputTypeNamed("raw");
  const OutputType* type = OutputTypeOfPath(o.Output);
  if (!type) {
    Fail(o.Output + ": unknown output type: name it .wav, .flac, .ogg, .opus, .aiff, .au, .w64, .rf64, .raw or .s16, "
                    "or give --format TYPE");
  }
  return *type;
}

Encoding EncodingOf(const RenderOptions& o, const OutputType& type) {
  // Each non-empty encoding list in the table has S16, so the default needs no check. A lossy type
  // gets S16 too, but CheckSize makes no use of it there.
  if (!o.SampleEncoding) return Encoding::S16;
  if (type.Encodings.empty()) Fail(o.Output + ": " + type.Title + " is lossy and has no sample encoding to choose (--encoding)");
  if (std::find(type.Encodings.begin(), type.Encodings.end(), *o.SampleEncoding) == type.Encodings.end()) {
    std::string takes;
    for (Encoding e : type.Encodings) takes += (takes.empty() ? "" : ", ") + std::string(EncodingName(e));
    Fail(o.Output + ": " + type.Title + " cannot hold " + EncodingName(*o.SampleEncoding) + " samples (it takes " + takes + ")");
  }
  return *o.SampleEncoding;
}

// The span that the options name, from the pattern bytes alone.
RenderSpan SpanOf(const RenderOptions& o, const RenderPlan& plan) {
  RenderRequest request;
  request.FromRow = o.FromRow;
  // -1 stands for an option that was not given, because 0 is a valid row and a valid sample count.
  request.ToRow = o.ToRow.value_or(-1);
  request.Samples = o.Samples.value_or(-1);
  request.Loops = o.Loops.value_or(-1);
  RenderSpan span;
  std::string problem;
  if (!FindRenderSpan(plan.Song(), plan.SongSize(), o.Rate, request, MaxSamples, span, problem)) Fail(problem);
  return span;
}

// What the output type's header can give a size for: a WAV past its 4 GiB becomes RF64, the
// 64-bit WAV that reads back everywhere WAV does; other types refuse.
void CheckSize(const RenderOptions& o, OutputLayout& layout) {
  const OutputType& type = *layout.Type;
  if (type.MaxFrames && layout.Samples > type.MaxFrames) {
    Fail(o.Output + ": " + type.Title + " counts at most " + std::to_string(type.MaxFrames) + " samples, and this render has " +
         std::to_string(layout.Samples));
  }
  // A lossy type has no fixed number of bytes per sample, so its size cannot be worked out ahead.
  if (!type.MaxDataBytes || type.Encodings.empty()) return;
  // Stereo f32 at 48000 Hz takes 2 * 4 * 48000 = 384000 bytes a second, so a WAV passes its limit
  // after about 11184 seconds.
  const auto bytes = static_cast<std::uint64_t>(layout.Samples) * static_cast<std::uint64_t>(layout.Channels) *
                     static_cast<std::uint64_t>(BytesPerSample(layout.SampleEncoding));
  if (bytes <= type.MaxDataBytes) return;
  if (type.Kind == Container::Wav) {
    layout.Type = OutputTypeNamed("rf64");
    return;
  }
  Fail(o.Output + ": " + type.Title + " holds at most 4 GiB of samples, and this render is " + std::to_string(bytes) +
       " bytes: write .wav (RF64 past 4 GiB), .w64, .flac or raw samples instead");
}

// The least that an output of the layout takes: its samples, for the types that store them as
// they are; 0 (not known) for the ones that compress them.
std::uint64_t KnownBytes(const OutputLayout& layout) {
  const OutputType& type = *layout.Type;
  if (type.Encodings.empty() || type.Kind == Container::Flac) return 0;
  return static_cast<std::uint64_t>(layout.Samples) * static_cast<std::uint64_t>(layout.Channels) *
         static_cast<std::uint64_t>(BytesPerSample(layout.SampleEncoding));
}

}  // namespace

RenderPlan PlanRender(const RenderOptions& o) {
  RenderPlan plan;
  plan.Options = o;
  OutputLayout& layout = plan.Layout;
  std::vector<std::string> outputs = {o.Output};
  // A device or a pipe has no name beside it for the stems.
  if (o.Stems && cli::IsDeviceOrPipe(o.Output)) {
    Fail(o.Output + ": is not a regular file (a device, a pipe or a socket): --stems needs a file's name to name the stems by");
  }
  for (int v = 0; o.Stems && v < VoiceCount; ++v) plan.Stems.push_back(StemPath(o.Output, v));
  outputs.insert(outputs.end(), plan.Stems.begin(), plan.Stems.end());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!o.Song.empty() && (cli::SameFile(o.Song, outputs[i]) || (cli::IsStandardStream(o.Song) && cli::NamesDescriptor(outputs[i], 0)))) {
      Fail(outputs[i] + ": is the song it plays; give another output");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (cli::SameFile(outputs[i], outputs[j])) Fail(outputs[i] + ": is both the mix and a stem; give -o another name");
    }
    cli::OutputFile(outputs[i]).Check();
  }
  layout.Type = &TypeOf(o);
  layout.SampleEncoding = EncodingOf(o, *layout.Type);
  layout.Channels = o.Channels;
  layout.Rate = o.Rate;
  if (layout.Type->Kind != Container::Raw) CheckSoundFile(layout, cli::OutputName(o.Output));
  if (!o.Song.empty()) plan.Image = cli::ReadSong(o.Song).Image;
  const RenderSpan span = SpanOf(o, plan);
  plan.Start = span.Start;
  layout.Samples = span.End - span.Start;
  CheckSize(o, layout);
  if (layout.Type->Kind == Container::Rf64) CheckSoundFile(layout, cli::OutputName(o.Output));
  std::vector<std::pair<std::string, std::uint64_t>> sizes;
  for (const std::string& output : outputs) sizes.emplace_back(output, KnownBytes(layout));
  cli::CheckRoom(sizes);
  return plan;
}

namespace {

// The mix and the stems, each through a writer of the planned type into an output of its own.
struct Outputs {
  // Declared before Writers so that it is destroyed after them: a writer may hold a reference to
  // its file, as RawWriter does. The unique_ptr keeps each file at its address when the vector
  // grows.
  std::vector<std::unique_ptr<cli::OutputFile>> Files;
  std::vector<std::unique_ptr<SampleWriter>> Writers;

  void Open(const std::string& path, const OutputLayout& layout) {
    Files.push_back(std::make_unique<cli::OutputFile>(path));
    cli::OutputFile& file = *Files.back();
    Writers.push_back(layout.Type->Kind == Container::Raw ? OpenRawWriter(file, layout) : OpenSoundFileWriter(file, layout));
  }
};

// A writer on a thread of its own, fed copies of the rendered blocks in order, so that the
// outputs' encoders (Vorbis, Opus, FLAC) work side by side while the player renders on. The
// writer gets exactly the calls it would get on the render's thread, so the files are the same
// to the byte.
class WriterThread {
 public:
  explicit WriterThread(SampleWriter& writer) : writer_(writer), thread_([this] { Run(); }) {}
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;
  // A failure elsewhere: the thread ends without completing the output.
  ~WriterThread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  // Hands on count samples; false once the writer has failed (Finish then tells why).
  bool Write(const std::int16_t* samples, std::int32_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < MaxQueued || failed_; });
    if (failed_) return false;
    queue_.emplace_back(samples, samples + count);
    lock.unlock();
    ready_.notify_one();
    return true;
  }

  // Completes the output once every block is written; rethrows the writer's failure.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back();  // no samples: the end
    }
    ready_.notify_one();
    thread_.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  static constexpr std::size_t MaxQueued = 32;  // blocks waiting, at most

  void Run() {
    while (true) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !queue_.empty() || abandoned_; });
      if (abandoned_) return;
      const std::vector<std::int16_t> block = std::move(queue_.front());
      queue_.pop_front();
      const bool failed = failed_;
      lock.unlock();
      room_.notify_one();
      if (failed) {
        if (block.empty()) return;
        continue;
      }
      try {
        if (block.empty()) {
          writer_.Finish();
          return;
        }
        writer_.Write(block.data(), static_cast<std::int32_t>(block.size()));
      } catch (...) {
        error_ = std::current_exception();
        std::lock_guard<std::mutex> failing(mutex_);
        failed_ = true;
        room_.notify_one();
        if (block.empty()) return;
      }
    }
  }

  SampleWriter& writer_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<std::int16_t>> queue_;
  bool failed_ = false, abandoned_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once everything above is in place
};

void Render(const RenderPlan& plan, cli::Streams& io) {
  const RenderOptions& o = plan.Options;
  Outputs out;
  out.Open(o.Output, plan.Layout);
  for (const std::string& stem : plan.Stems) out.Open(stem, plan.Layout);
  std::vector<std::unique_ptr<WriterThread>> writers;
  for (const auto& writer : out.Writers) writers.push_back(std::make_unique<WriterThread>(*writer));
  const auto blockSize = static_cast<std::size_t>(std::min<std::int64_t>(o.Chunk, std::max<std::int64_t>(plan.Layout.Samples, 1)));
  std::vector<std::int16_t> block(blockSize);
  std::vector<std::int16_t> stemBlocks[VoiceCount];
  std::int16_t* stems[VoiceCount] = {nullptr, nullptr, nullptr};
  for (int v = 0; !plan.Stems.empty() && v < VoiceCount; ++v) {
    stemBlocks[v].resize(blockSize);
    stems[v] = stemBlocks[v].data();
  }
  // The plain render loop unless voices are told apart: the same samples either way.
  const bool voiceByVoice = o.Heard != AllVoices || !plan.Stems.empty();
  cli::Progress progress(io, !o.Quiet, "vellomar-render: " + out.Files.front()->Name());
  StartAtSample(plan.Song(), o.Rate, plan.Start);
  const std::int64_t total = plan.Layout.Samples;
  for (std::int64_t done = 0; done < total;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(o.Chunk, total - done));
    if (voiceByVoice) {
      RenderVoices(block.data(), o.Heard, stems, count);
    } else {
      RenderSamples(block.data(), count);
    }
    bool writing = writers[0]->Write(block.data(), count);
    for (int v = 0; !plan.Stems.empty() && v < VoiceCount; ++v) writing = writers[1 + static_cast<std::size_t>(v)]->Write(stems[v], count) && writing;
    if (!writing) break;  // a writer failed: Finish below says why
    done += count;
    progress.Update(done, total);
  }
  // The first failure in the order of the outputs is the one told.
  std::exception_ptr failure;
  for (const auto& writer : writers) {
    try {
      writer->Finish();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  progress.Done();
  std::vector<cli::OutputFile*> files;
  for (const auto& file : out.Files) files.push_back(file.get());
  cli::CommitAll(files);
}

void Print(cli::Streams& io, const std::string& text) {
  io.Out << text;
  // Flushing here brings a failed write to light while it can still change the exit code.
  io.Out.flush();
  if (!io.Out) Fail("standard output: cannot be written");
}

}  // namespace

int RunRender(const std::vector<std::string>& args, cli::Streams& io) {
  SetExtendedPrecision();  // the sound depends bit for bit on the floating-point unit's mode
  try {
    const RenderOptions o = ParseRenderArgs(args);
    if (o.Help) {
      Print(io, RenderUsage());
    } else if (o.Version) {
      Print(io, std::string("vellomar-render ") + cli::Version() + "\n");
    } else {
      // The temporary plan lives until Render returns, which keeps the image behind Song() valid
      // throughout.
      Render(PlanRender(o), io);
    }
    return 0;
  } catch (const cli::Failure& f) {
    io.Err << "vellomar-render: " << songfmt::Visible(f.Message) << "\n";  // a name may hold control characters
  } catch (const std::exception& e) {
    io.Err << "vellomar-render: " << e.what() << "\n";
  }
  return cli::ExitFailure;
}

}  // namespace render

#include "tools/render/Render.h"

#include <algorithm>
#include <memory>

#include "song/SongImage.h"
#include "synth/FloatingPoint.h"
#include "synth/Render.h"
#include "tools/cli/Files.h"
#include "tools/cli/Progress.h"
#include "tools/cli/SongInput.h"
#include "tools/offline/OfflinePlayer.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongTiming.h"

using cli::Fail;

const std::uint8_t* RenderPlan::Song() const { return Image.empty() ? SongImage : Image.data(); }
std::size_t RenderPlan::SongSize() const { return Image.empty() ? SongImageSize : Image.size(); }

namespace {

const OutputType& TypeOf(const RenderOptions& o) {
  if (o.Format) {
    const OutputType* type = OutputTypeNamed(*o.Format);
    if (!type) Fail("--format takes one of " + OutputTypeNames() + ", not '" + *o.Format + "'");
    return *type;
  }
  if (cli::IsStandardStream(o.Output)) return *OutputTypeNamed("raw");
  const OutputType* type = OutputTypeOfPath(o.Output);
  if (!type) {
    Fail(o.Output + ": unknown output type: name it .wav, .flac, .ogg, .opus, .aiff, .au, .w64, .rf64, .raw or .s16, "
                    "or give --format TYPE");
  }
  return *type;
}

Encoding EncodingOf(const RenderOptions& o, const OutputType& type) {
  if (!o.SampleEncoding) return Encoding::S16;
  if (type.Encodings.empty()) Fail(o.Output + ": " + type.Title + " is lossy and has no sample encoding to choose (--encoding)");
  if (std::find(type.Encodings.begin(), type.Encodings.end(), *o.SampleEncoding) == type.Encodings.end()) {
    std::string takes;
    for (Encoding e : type.Encodings) takes += (takes.empty() ? "" : ", ") + std::string(EncodingName(e));
    Fail(o.Output + ": " + type.Title + " cannot hold " + EncodingName(*o.SampleEncoding) + " samples (it takes " + takes + ")");
  }
  return *o.SampleEncoding;
}

std::int64_t LengthOf(const RenderOptions& o, const RenderPlan& plan) {
  if (o.Samples) return *o.Samples;
  const int loops = o.Loops.value_or(1);
  const LoopLength length = LoopSamples(plan.Song(), plan.SongSize(), o.Rate, loops, MaxSamples);
  const std::string which = loops == 1 ? "the loop of this song" : "the first " + std::to_string(loops) + " loops of this song";
  if (length.End == LoopEnd::OverLimit) {
    Fail(which + " at " + std::to_string(o.Rate) + " Hz last" + (loops == 1 ? "s" : "") + " longer than the renderer's limit of " +
         std::to_string(MaxSamples) + " samples (2^36, about four days at 200000 Hz): give --seconds or --samples to "
         "render a part");
  }
  if (length.End == LoopEnd::Never) {
    Fail("the order list of this song never returns to row 0: give --seconds or --samples to render a part");
  }
  return length.Samples;
}

// What the output type's header can give a size for: a WAV past its 4 GiB becomes RF64, the
// 64-bit WAV that reads back everywhere WAV does; other types refuse.
void CheckSize(const RenderOptions& o, OutputSpec& spec) {
  const OutputType& type = *spec.Type;
  if (type.MaxFrames && spec.Samples > type.MaxFrames) {
    Fail(o.Output + ": " + type.Title + " counts at most " + std::to_string(type.MaxFrames) + " samples, and this render has " +
         std::to_string(spec.Samples));
  }
  if (!type.MaxDataBytes || type.Encodings.empty()) return;
  const auto bytes = static_cast<std::uint64_t>(spec.Samples) * static_cast<std::uint64_t>(spec.Channels) *
                     static_cast<std::uint64_t>(BytesPerSample(spec.SampleEncoding));
  if (bytes <= type.MaxDataBytes) return;
  if (type.Kind == Container::Wav) {
    spec.Type = OutputTypeNamed("rf64");
    return;
  }
  Fail(o.Output + ": " + type.Title + " holds at most 4 GiB of samples, and this render is " + std::to_string(bytes) +
       " bytes: write .wav (RF64 past 4 GiB), .w64, .flac or raw samples instead");
}

}  // namespace

RenderPlan PlanRender(const RenderOptions& o) {
  RenderPlan plan;
  plan.Options = o;
  OutputSpec& spec = plan.Spec;
  if (!o.Song.empty() && cli::SameFile(o.Song, o.Output)) Fail(o.Output + ": is the song image it plays; give another output");
  cli::OutputFile(o.Output).Check();
  spec.Type = &TypeOf(o);
  spec.SampleEncoding = EncodingOf(o, *spec.Type);
  spec.Channels = o.Channels;
  spec.Rate = o.Rate;
  if (spec.Type->Kind != Container::Raw) CheckSoundFile(spec, cli::OutputName(o.Output));
  if (!o.Song.empty()) plan.Image = cli::ReadSongImage(o.Song);
  spec.Samples = LengthOf(o, plan);
  CheckSize(o, spec);
  if (spec.Type->Kind == Container::Rf64) CheckSoundFile(spec, cli::OutputName(o.Output));
  return plan;
}

namespace {

void Render(const RenderPlan& plan, cli::Streams& io) {
  const RenderOptions& o = plan.Options;
  cli::OutputFile file(o.Output);
  const std::unique_ptr<SampleWriter> writer =
      plan.Spec.Type->Kind == Container::Raw ? OpenRawWriter(file, plan.Spec) : OpenSoundFileWriter(file, plan.Spec);
  std::vector<std::int16_t> block(static_cast<std::size_t>(std::min<std::int64_t>(o.Chunk, std::max<std::int64_t>(plan.Spec.Samples, 1))));
  cli::Progress progress(io, !o.Quiet, "vellomar-render: " + file.Name());
  StartOfflinePlayer(plan.Song(), o.Rate);
  const std::int64_t total = plan.Spec.Samples;
  for (std::int64_t done = 0; done < total;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(o.Chunk, total - done));
    RenderSamples(block.data(), count);
    writer->Write(block.data(), count);
    done += count;
    progress.Update(done, total);
  }
  writer->Finish();
  progress.Done();
  cli::CommitAll({&file});
}

void Print(cli::Streams& io, const std::string& text) {
  io.Out << text;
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

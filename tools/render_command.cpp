#include "tools/render_command.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "engine/bokeh_kernel.h"
#include "engine/gpu_backend.h"
#include "engine/render_bokeh.h"
#include "tools/cli_errors.h"
#include "tools/frame_pipeline.h"
#include "tools/frame_sequence.h"
#include "tools/gpu_choice.h"
#include "tools/image_io.h"
#include "tools/interrupt.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/render_memory.h"

namespace morix {
namespace {

FramePlan PlanFrames(const RenderOptions& options) {
  FramePlan plan;
  plan.input = options.input;
  plan.output = options.output;
  if (!options.frames) return plan;
  plan.inputPattern = FindFramePattern(options.input);
  plan.outputPattern = FindFramePattern(options.output);
  if (!plan.inputPattern || !plan.outputPattern) {
    const bool inFound = plan.inputPattern.has_value();
    throw UsageError(std::string("--frames needs a frame pattern (#### or %04d) in ") +
                     (inFound ? "OUT" : "IN") + ", got '" + (inFound ? options.output : options.input) + "'");
  }
  const std::optional<FrameRange> range = ParseFrameRange(*options.frames);
  if (!range) throw UsageError("--frames: " + CheckFrameRange(*options.frames));
  plan.range = *range;
  return plan;
}

std::optional<PixelDepth> DepthOverride(const std::optional<std::string>& depth) {
  if (!depth) return std::nullopt;
  if (*depth == "8") return PixelDepth::Bits8;
  if (*depth == "16") return PixelDepth::Bits16;
  if (*depth == "float") return PixelDepth::Float32;
  throw UsageError("--depth: expects one of 8, 16, float, got '" + *depth + "'");
}

std::string DirectoryOf(const std::string& prefix) {
  const size_t slash = prefix.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : prefix.substr(0, slash);
}

FramePattern WithoutDirectory(FramePattern pattern) {
  const size_t slash = pattern.prefix.find_last_of('/');
  if (slash != std::string::npos) pattern.prefix.erase(0, slash + 1);
  return pattern;
}

// A sequence must not write a name that it reads: an earlier frame would replace a later frame's input
// before it is read, or a later one an input the user still has. The frame number is only ever in the file
// name, so the names can meet only when both patterns lie in one directory, however it is spelt.
void CheckNamesApart(const FramePlan& plan) {
  const FramePattern& in = *plan.inputPattern;
  const FramePattern& out = *plan.outputPattern;
  if (!SameFile(DirectoryOf(in.prefix), DirectoryOf(out.prefix))) return;
  const std::optional<NameMeeting> meeting =
      FindNameMeeting(WithoutDirectory(out), WithoutDirectory(in), plan.range);
  if (!meeting) return;
  const std::string name = FramePath(out, meeting->outputFrame);
  throw FileError(name, meeting->outputFrame == meeting->inputFrame
                            ? "is the input file; refusing to overwrite it"
                            : "the output of frame " + std::to_string(meeting->outputFrame) +
                                  " is the input of frame " + std::to_string(meeting->inputFrame) +
                                  "; refusing a sequence whose output names meet its input names");
}

// A frame whose output is its own input through a link, or a target that cannot be replaced (see
// CheckOutputTarget). The names themselves are checked whole by CheckNamesApart; the file system is asked
// about every frame of a sequence of ordinary length, and about the first and last of a longer one, whose
// frames cannot all be looked up in advance (the frame loop checks each target again before its render).
void CheckFrameOutputs(const FramePlan& plan, bool force) {
  constexpr size_t kLookedUpWhole = 10000;
  const auto check = [&plan, force](size_t index) {
    const FrameJob job = plan.At(index);
    if (job.output == job.input || SameFile(job.input, job.output)) {
      throw FileError(job.output, "is the input file; refusing to overwrite it");
    }
    CheckOutputTarget(job.output, force);
  };
  const size_t count = plan.Count();
  if (count <= kLookedUpWhole) {
    for (size_t i = 0; i < count; ++i) check(i);
  } else {
    check(0);
    check(count - 1);
  }
}

// Everything that can be known about the outputs before the first file is read. Every frame's output lies
// in one directory (the pattern is only in the file name), so the first and last stand for all.
OutputFormat CheckOutputs(const FramePlan& plan, bool force) {
  const OutputFormat format = ProbeOutputFormat(plan.At(0).output);
  if (plan.inputPattern) CheckNamesApart(plan);
  CheckFrameOutputs(plan, force);
  return format;
}

// The first and last inputs exist before anything is rendered, so a range that runs past the files on
// disk fails at once rather than after rendering the ones that exist.
void CheckInputs(const FramePlan& plan) {
  const size_t count = plan.Count();
  for (size_t i : {size_t{0}, count - 1}) {
    try {
      CheckInputFile(plan.At(i).input);
    } catch (const CliError& e) {
      if (!plan.inputPattern) throw;
      throw CliError(e.ExitCode(), std::string(e.what()) + " (the " + (i == 0 ? "first" : "last") +
                                       " frame of --frames " + std::to_string(plan.range.first) + "-" +
                                       std::to_string(plan.range.last) + ")");
    }
  }
}

// Only the first subimage is rendered; said once, before any progress line, about the first input.
void WarnAboutSubimages(const std::string& path, const SourceImage& source) {
  if (source.subimages <= 1) return;
  std::fprintf(stderr, "morix: warning: %s holds %d subimages (parts or pages); only the first is rendered\n",
               path.c_str(), source.subimages);
}

// The output covers the input, grown by the kernel's reach when the light spills past the edges and the
// picture can keep it: as a data window, or as a larger image when asked to.
IntRect OutputRect(const IntRect& inputRect, const IntRect& grown, const OutputFormat& format,
                   bool keepSpill) {
  return format.dataWindow || keepSpill ? grown : inputRect;
}

// Renders `source` into `destination`, which is sized here and, being wholly written by the render, never
// cleared. Returns the backend that rendered.
std::string RenderFrame(const FrameJob& job, SourceImage& source, HostImage& destination,
                        const RenderOptions& options, const BokehSettings& settings,
                        const OutputFormat& format, ProgressDisplay& progress, int32_t frameIndex,
                        const std::string& gpuName) {
  SourceFrame frame = FrameFromOptions(options.effect, source.pixels.Width(), source.pixels.Height());
  frame.abortCheck = RenderAbortCheck;
  frame.abortData = &progress;
  const IntRect grown = ExpandForKernel(frame.sourceRect, settings, frame);
  ReshapeHostImage(destination, OutputRect(frame.sourceRect, grown, format, options.keepSpill),
                   source.pixels.depth);

  progress.BeginFrame(frameIndex, job.output, ExpectedAbortChecks(settings, frame));
  if (!RenderBokeh(ViewOf(source.pixels), ViewOf(destination), settings, frame) || InterruptRequested()) {
    throw InterruptedError(job.output);
  }
  if (options.verbose) {
    std::fprintf(stderr, "morix: %s rendered on the %s\n", job.output.c_str(),
                 RenderedOn(gpuName, options.effect.cpu).c_str());
  }
  // The write goes on behind the next frame's render; the line reaches 100 % when the render is done.
  progress.EndFrame();
  const GpuBackend* gpu = InstalledGpuBackend();
  const bool onGpu = !options.effect.cpu && !gpuName.empty() && gpu != nullptr && !gpu->Failed();
  return onGpu ? gpuName : std::string("cpu");
}

}  // namespace

int RunRender(const RenderOptions& options) {
  const BokehSettings settings = SettingsFromOptions(options.effect);
  const std::optional<PixelDepth> depth = DepthOverride(options.depth);
  const FramePlan jobs = PlanFrames(options);
  const OutputFormat format = CheckOutputs(jobs, options.force);
  CheckInputs(jobs);
  const std::string gpuName = InstallCliGpuBackend(options);
  // The GPU context goes before the program ends, on every way out, so the driver's objects are freed.
  struct ReleaseGpu {
    ~ReleaseGpu() { releaseGpuContext(); }
  } releaseGpu;
  if (options.verbose) {
    std::fprintf(stderr, "morix: GPU device: %s\n", gpuName.empty() ? "none" : gpuName.c_str());
  }

  InterruptHandler interruptHandler;
  ProgressDisplay progress(stderr, !options.quiet && ::isatty(STDERR_FILENO) != 0,
                           static_cast<int32_t>(jobs.Count()));
  // A header that asks for more memory than the machine has is refused before any of it is taken.
  const std::optional<uint64_t> memory = UsableMemoryBytes();
  const HeaderCheck fits = [&options, &settings, depth, memory](const std::string& path,
                                                                const OIIO::ImageSpec& spec) {
    if (memory) CheckFrameFits(path, spec, depth, settings, options.effect, *memory);
  };

  FrameStages stages;
  stages.describe = [&jobs](size_t index) {
    const FrameJob job = jobs.At(index);
    FrameOutcome outcome;
    outcome.frame = jobs.FrameNumber(index);
    outcome.input = job.input;
    outcome.output = job.output;
    return outcome;
  };
  stages.read = [&jobs, depth, &fits](size_t index, SourceImage& source) {
    ReadImage(jobs.At(index).input, depth, fits, source);
  };
  stages.render = [&](size_t index, SourceImage& source, HostImage& destination) {
    const FrameJob job = jobs.At(index);
    if (index == 0) WarnAboutSubimages(job.input, source);
    CheckOutputTarget(job.output, options.force);
    return RenderFrame(job, source, destination, options, settings, format, progress,
                       static_cast<int32_t>(index), gpuName);
  };
  // The writer thread's own: the pixels on their way to the encoder, in one buffer for the whole sequence.
  std::vector<float> rgba;
  stages.write = [&jobs, &rgba](size_t index, const HostImage& destination, const SourceImage& header) {
    WriteImage(jobs.At(index).output, destination, header, &rgba);
  };
  RunFramePipeline(jobs.Count(), stages);
  return kExitOk;
}

}  // namespace morix

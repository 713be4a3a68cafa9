#include "tools/render_command.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <optional>

#include "engine/bokeh_kernel.h"
#include "engine/gpu_backend.h"
#include "engine/render_bokeh.h"
#include "tools/cli_errors.h"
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
  ParsedFrames parsed = ParseFrameList(*options.frames);
  if (!parsed.list) throw UsageError("--frames: " + parsed.error);
  plan.frames = std::move(*parsed.list);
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
      FindNameMeeting(WithoutDirectory(out), WithoutDirectory(in), plan.frames);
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
void CheckInputs(const FramePlan& plan, const std::optional<std::string>& frames) {
  const size_t count = plan.Count();
  for (size_t i : {size_t{0}, count - 1}) {
    try {
      CheckInputFile(plan.At(i).input);
    } catch (const CliError& e) {
      if (!plan.inputPattern) throw;
      throw CliError(e.ExitCode(), std::string(e.what()) + " (the " + (i == 0 ? "first" : "last") +
                                       " frame of --frames " + frames.value_or("") + ")");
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

void RenderFrame(const FrameJob& job, SourceImage& source, const RenderOptions& options,
                 const BokehSettings& settings, const OutputFormat& format, ProgressDisplay& progress,
                 int32_t frameIndex, const std::string& gpuName) {
  SourceFrame frame = FrameFromOptions(options.effect, source.pixels.Width(), source.pixels.Height());
  frame.abortCheck = RenderAbortCheck;
  frame.abortData = &progress;
  const IntRect grown = ExpandForKernel(frame.sourceRect, settings, frame);
  HostImage destination =
      MakeHostImage(OutputRect(frame.sourceRect, grown, format, options.keepSpill), source.pixels.depth);

  progress.BeginFrame(frameIndex, job.output, ExpectedAbortChecks(settings, frame));
  if (!RenderBokeh(ViewOf(source.pixels), ViewOf(destination), settings, frame) || InterruptRequested()) {
    throw InterruptedError(job.output);
  }
  if (options.verbose) {
    std::fprintf(stderr, "morix: %s rendered on the %s\n", job.output.c_str(),
                 RenderedOn(gpuName, options.effect.cpu).c_str());
  }
  WriteImage(job.output, destination, source);
  SetOutputInProgress(nullptr);  // written: a stop from here on must not say otherwise
  progress.EndFrame();
}

}  // namespace

int RunRender(const RenderOptions& options) {
  const BokehSettings settings = SettingsFromOptions(options.effect);
  const std::optional<PixelDepth> depth = DepthOverride(options.depth);
  const FramePlan jobs = PlanFrames(options);
  const OutputFormat format = CheckOutputs(jobs, options.force);
  CheckInputs(jobs, options.frames);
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
  auto read = [&jobs, depth, &fits](size_t index) { return ReadImage(jobs.At(index).input, depth, fits); };

  SetOutputInProgress(jobs.At(0).output.c_str());
  SourceImage current = read(0);
  WarnAboutSubimages(jobs.At(0).input, current);
  for (size_t i = 0; i < jobs.Count(); ++i) {
    const FrameJob job = jobs.At(i);
    // Reading the next frame overlaps this frame's render, so a sequence does not wait on file I/O.
    std::future<SourceImage> next;
    if (i + 1 < jobs.Count()) next = std::async(std::launch::async, read, i + 1);
    SetOutputInProgress(job.output.c_str());
    if (InterruptRequested()) throw InterruptedError(job.output);
    CheckOutputTarget(job.output, options.force);
    RenderFrame(job, current, options, settings, format, progress, static_cast<int32_t>(i), gpuName);
    if (!next.valid()) continue;
    // A read cannot be cancelled, and the future's destructor waits for it too: a stop from here on is
    // ended by the grace timer (interrupt.h), whose message names the next output.
    const std::string following = jobs.At(i + 1).output;
    SetOutputInProgress(following.c_str());
    if (InterruptRequested()) throw InterruptedError(following);
    current = next.get();
  }
  return kExitOk;
}

}  // namespace morix

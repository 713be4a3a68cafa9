#include "render_command.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <vector>

#include "bokeh_kernel.h"
#include "cli_errors.h"
#include "frame_sequence.h"
#include "gpu_backend.h"
#include "gpu_choice.h"
#include "image_io.h"
#include "output_file.h"
#include "progress.h"
#include "render_bokeh.h"

namespace morix {
namespace {

struct FrameJob {
  std::string input;
  std::string output;
};

std::vector<FrameJob> PlanFrames(const RenderOptions& options) {
  if (!options.frames) return {{options.input, options.output}};
  const std::optional<FramePattern> in = FindFramePattern(options.input);
  const std::optional<FramePattern> out = FindFramePattern(options.output);
  if (!in || !out) {
    throw UsageError(std::string("--frames needs a frame pattern (#### or %04d) in ") + (in ? "OUT" : "IN") +
                     ", got '" + (in ? options.output : options.input) + "'");
  }
  const std::optional<FrameRange> range = ParseFrameRange(*options.frames);
  if (!range) throw UsageError("--frames: " + CheckFrameRange(*options.frames));
  std::vector<FrameJob> jobs;
  for (int32_t frame = range->first; frame <= range->last; ++frame) {
    jobs.push_back({FramePath(*in, frame), FramePath(*out, frame)});
  }
  return jobs;
}

std::optional<PixelDepth> DepthOverride(const std::optional<std::string>& depth) {
  if (!depth) return std::nullopt;
  if (*depth == "8") return PixelDepth::Bits8;
  if (*depth == "16") return PixelDepth::Bits16;
  if (*depth == "float") return PixelDepth::Float32;
  throw UsageError("--depth: expects one of 8, 16, float, got '" + *depth + "'");
}

// Everything that can be known about the outputs before the first file is read.
OutputFormat CheckOutputs(const std::vector<FrameJob>& jobs) {
  const OutputFormat format = ProbeOutputFormat(jobs.front().output);
  for (const FrameJob& job : jobs) {
    if (job.output == job.input || SameFile(job.input, job.output)) {
      throw FileError(job.output, "is the input file; refusing to overwrite it");
    }
    CheckOutputDirectory(job.output);
  }
  return format;
}

// Only the first subimage is rendered; said once, before any progress line, about the first input.
void WarnAboutSubimages(const std::string& path, const SourceImage& source) {
  if (source.subimages <= 1) return;
  std::fprintf(stderr, "morix: warning: %s holds %d subimages (parts or pages); only the first is rendered\n",
               path.c_str(), source.subimages);
}

CliError Interrupted(const std::string& output) {
  return CliError(kExitInterrupted, "interrupted; " + output + " was not written");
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
    throw Interrupted(job.output);
  }
  if (options.verbose) {
    std::fprintf(stderr, "morix: %s rendered on the %s\n", job.output.c_str(),
                 RenderedOn(gpuName, options.effect.cpu).c_str());
  }
  WriteImage(job.output, destination, source);
  progress.EndFrame();
}

}  // namespace

int RunRender(const RenderOptions& options) {
  const BokehSettings settings = SettingsFromOptions(options.effect);
  const std::optional<PixelDepth> depth = DepthOverride(options.depth);
  const std::vector<FrameJob> jobs = PlanFrames(options);
  const OutputFormat format = CheckOutputs(jobs);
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
                           static_cast<int32_t>(jobs.size()));
  auto read = [&jobs, depth](size_t index) { return ReadImage(jobs[index].input, depth); };

  SourceImage current = read(0);
  WarnAboutSubimages(jobs.front().input, current);
  for (size_t i = 0; i < jobs.size(); ++i) {
    // Reading the next frame overlaps this frame's render, so a sequence does not wait on file I/O.
    std::future<SourceImage> next;
    if (i + 1 < jobs.size()) next = std::async(std::launch::async, read, i + 1);
    if (InterruptRequested()) throw Interrupted(jobs[i].output);
    RenderFrame(jobs[i], current, options, settings, format, progress, static_cast<int32_t>(i), gpuName);
    if (next.valid()) current = next.get();
  }
  return kExitOk;
}

}  // namespace morix

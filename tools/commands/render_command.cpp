#include "tools/commands/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "tools/cli_errors.h"
#include "tools/commands/gpu_choice.h"
#include "tools/image_files/colour_space.h"
#include "tools/image_files/image_io.h"
#include "tools/image_files/interrupt.h"
#include "tools/image_files/map_file.h"
#include "tools/image_files/output_file.h"
#include "tools/image_files/output_settings.h"
#include "tools/options/defocus_plan.h"
#include "tools/options/keyed_options.h"
#include "tools/reports/frame_outcome.h"
#include "tools/reports/frame_report.h"
#include "tools/reports/progress.h"
#include "tools/sequence/frame_decision.h"
#include "tools/sequence/frame_pipeline.h"
#include "tools/sequence/frame_sequence.h"
#include "tools/sequence/frames_on_disk.h"
#include "tools/sequence/render_memory.h"
#include "tools/sequence/run_files.h"

namespace morix {
namespace {

FramePlan PlanFrames(const RenderOptions& options) {
  FramePlan plan;
  plan.input = options.input;
  plan.output = options.output;
  if (!options.frames) {
    if (const std::string keyed = FirstKeyedFlag(options.effect); !keyed.empty()) {
      throw UsageError(keyed + ": keys FRAME:VALUE need a sequence (--frames); a still takes one value");
    }
    return plan;
  }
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

// A frame whose files meet through a link (CheckFilesApart), or a file it writes (OUT, --radius-out) that
// cannot be replaced (see CheckOutputTarget). The names themselves are checked whole by CheckNamesApart;
// the file system is asked about every frame of a sequence of ordinary length, and about the first and
// last of a longer one, whose frames cannot all be looked up in advance (the frame loop checks each frame
// again just before its files are opened, and its targets before they are written).
void CheckFrameOutputs(const FramePlan& plan, const std::vector<RunFile>& files, bool force) {
  constexpr size_t kLookedUpWhole = 10000;
  const auto check = [&plan, &files, force](size_t index) {
    const int32_t frame = plan.FrameNumber(index);
    CheckFilesApart(files, frame);
    for (const RunFile& file : files) {
      if (file.written) CheckOutputTarget(file.PathOf(frame), force);
    }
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
OutputFormat CheckOutputs(const FramePlan& plan, const std::vector<RunFile>& files, bool force) {
  const OutputFormat format = ProbeOutputFormat(plan.At(0).output);
  for (const RunFile& file : files) {
    if (file.written) ProbeOutputFormat(file.PathOf(plan.FrameNumber(0)));
  }
  CheckFrameOutputs(plan, files, force);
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
      if (!plan.inputPattern) {
        // A still named with a frame pattern, and no such file: a sequence without its --frames.
        std::error_code error;
        const std::optional<FramePattern> pattern = FindFramePattern(plan.input);
        if (pattern && !std::filesystem::exists(std::filesystem::symlink_status(plan.input, error))) {
          throw CliError(e.ExitCode(), std::string(e.what()) + "; " + FramesHint(*pattern));
        }
        throw;
      }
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

// The run's --linear-light and --colorspace, checked against each other, --depth and the colour
// configuration.
struct RunColour {
  LinearLight mode = LinearLight::Off;
  std::string named;
};
RunColour CheckColour(const RenderOptions& options) {
  RunColour colour;
  colour.mode = static_cast<LinearLight>(ClampedChoice(options.effect.values, Param::LinearLight));
  colour.named = options.effect.values.Text(Param::ColourSpace);
  if (colour.mode == LinearLight::Off) {
    if (!colour.named.empty()) {
      throw UsageError(
          "--colorspace names the input's encoding for --linear-light on or auto; with "
          "--linear-light off the stored values are blurred as they are");
    }
    return colour;
  }
  if (options.depth) {
    throw UsageError(
        "--depth: with --linear-light " +
        std::string(ChoiceAt(RowOf(Param::LinearLight).choiceNames, static_cast<int32_t>(colour.mode))) +
        " the render goes through float, so that the conversions add no banding; drop --depth");
  }
  if (!colour.named.empty()) {
    if (const std::string problem = ColourSpaceProblem(colour.named); !problem.empty()) {
      throw UsageError("--colorspace: " + problem);
    }
  }
  return colour;
}

// The output covers the input, grown by the kernel's reach when the light spills past the edges and the
// picture can keep it: as a data window, or as a larger image when asked to.
IntRect OutputRect(const IntRect& inputRect, const IntRect& grown, const OutputFormat& format,
                   bool keepSpill) {
  return format.dataWindow || keepSpill ? grown : inputRect;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The map of a render with depth of field, and the planes of the last frame: a still map serves every frame
// of one data window, read once.
struct FrameMap {
  std::optional<DefocusPlan> plan;  // the frame's own; unset: the uniform render
  std::string path;                 // the file the planes came from
  OIIO::ROI window;                 // the input's data window they cover
  // What else the planes were made with: a keyed focus or radius makes a frame's planes its own.
  float radius = 0.0f;
  std::optional<float> focus;
  std::optional<PixelPoint> focusAt;
  std::optional<ThinLens> lens;
  double imageWidth = 0.0;
  std::optional<DefocusPlanes> planes;
};

// The map planes of the frame numbered `frameNumber`, whose input is `source`.
// `imageWidth`: the full-resolution width, which a lens's blur is measured in.
const DefocusPlanes& MapPlanesOf(FrameMap& map, const SourceImage& source, int32_t frameNumber, float radius,
                                 double imageWidth) {
  const std::string path = map.plan->PathOf(frameNumber);
  const OIIO::ROI window = source.spec.roi();
  if (!map.planes || path != map.path || !(window == map.window) || radius != map.radius ||
      map.plan->focus != map.focus || map.plan->focusAt != map.focusAt || map.plan->lens != map.lens ||
      imageWidth != map.imageWidth) {
    map.planes.reset();
    const MapValues values = ReadMapValues(path, *map.plan, source.spec);
    map.planes = MakeDefocusPlanes(values, *map.plan, radius, path, imageWidth);
    map.lens = map.plan->lens;
    map.imageWidth = imageWidth;
    map.path = path;
    map.window = window;
    map.radius = radius;
    map.focus = map.plan->focus;
    map.focusAt = map.plan->focusAt;
  }
  return *map.planes;
}

// Renders `source` into `destination`, which is sized here and, being wholly written by the render, never
// cleared. Returns the backend that rendered.
std::string RenderFrame(const FrameJob& job, SourceImage& source, HostImage& destination,
                        const RenderOptions& options, BokehSettings settings, const OutputFormat& format,
                        ProgressDisplay& progress, int32_t frameIndex, const std::string& gpuName,
                        FrameMap& map, int32_t frameNumber) {
  SourceFrame frame = FrameFromOptions(options.effect, source.pixels.Width(), source.pixels.Height());
  if (map.plan) {
    const DefocusPlanes& planes = MapPlanesOf(map, source, frameNumber, settings.radius, frame.frameWidth);
    if (map.plan->lens) {
      // The engine takes every radius up to the settings' whole: the lens's nearest may pass its far one.
      const float largest = planes.map.Largest();
      settings.radius = std::min(kLensRadiusLimit, largest);
      // The near limit's product lands within a rounding of the limit, on either side.
      if (largest >= kLensRadiusLimit * (1.0f - 1e-6f)) {
        std::fprintf(stderr,
                     "morix: warning: %s (frame %d): the lens's blur reaches the limit of %g px; where it "
                     "would be larger it is %g px\n",
                     job.output.c_str(), frameNumber, double(kLensRadiusLimit), double(kLensRadiusLimit));
      }
      if (options.verbose) {
        std::fprintf(stderr, "morix: %s: the lens focused at %.9g blurs the far distance by %.9g px\n",
                     job.output.c_str(), planes.focus, planes.farRadius);
      }
    }
    if (options.radiusOut) {
      const std::string target =
          options.frames ? FramePath(*FindFramePattern(*options.radiusOut), frameNumber) : *options.radiusOut;
      CheckOutputTarget(target, options.force);
      WriteRadiusImage(target, planes, planes.farRadius, source.spec);
    }
    if (options.verbose && map.plan->focusAt) {
      std::fprintf(stderr, "morix: %s focuses at %.9g, the map's value at --focus-at %d,%d\n",
                   job.output.c_str(), planes.focus, map.plan->focusAt->x, map.plan->focusAt->y);
    }
  }
  frame.abortCheck = RenderAbortCheck;
  frame.abortData = &progress;
  frame.maxThreads = options.threads.value_or(0);
  const IntRect grown = ExpandForKernel(frame.sourceRect, settings, frame);
  ReshapeHostImage(destination, OutputRect(frame.sourceRect, grown, format, options.keepSpill),
                   source.pixels.depth);

  const DefocusMap view = map.plan ? map.planes->map.View() : DefocusMap{};
  progress.BeginFrame(frameIndex, job.output,
                      ExpectedAbortChecks(settings, frame, map.plan ? &view : nullptr));
  const RenderResult rendered =
      RenderBokeh(ViewOf(source.pixels), ViewOf(destination), settings, frame, view);
  if (!rendered.complete || InterruptRequested()) throw InterruptedError(job.output);
  // The write goes on behind the next frame's render; the line reaches 100 % when the render is done.
  progress.EndFrame();
  if (options.verbose) {
    std::fprintf(stderr, "morix: %s rendered on the %s\n", job.output.c_str(),
                 RenderedOn(rendered.backend, gpuName).c_str());
  }
  return rendered.backend == RenderBackend::Gpu ? gpuName : std::string("cpu");
}

// The image library decodes and encodes on threads of its own; a node's share of the machine caps those too.
void CapLibraryThreads(const std::optional<int32_t>& threads) {
  if (!threads) return;
  OIIO::attribute("threads", *threads);
  OIIO::attribute("exr_threads", *threads);
}

// The frame's record before anything of it is done.
FrameOutcome OutcomeOf(const FramePlan& plan, size_t index, const FrameJob& job) {
  FrameOutcome outcome;
  outcome.index = index;
  outcome.frame = plan.FrameNumber(index);
  outcome.input = job.input;
  outcome.output = job.output;
  return outcome;
}

// Where the outcomes of a run go: the JSON report and its totals. The progress display and the lines about
// skipped frames are fed by the frame loop itself. A stop that the signal path ends writes the summary line
// from the totals handed to it after each frame line.
class OutcomeSink {
 public:
  explicit OutcomeSink(const RenderOptions& options)
      : json_(options.reportJson), start_(std::chrono::steady_clock::now()) {
    RenewStopReport();
  }
  ~OutcomeSink() {
    if (json_) SetStopReport(nullptr, start_);
  }
  OutcomeSink(const OutcomeSink&) = delete;
  OutcomeSink& operator=(const OutcomeSink&) = delete;
  void Plan(size_t frames) {
    summary_.frames = frames;
    RenewStopReport();
  }
  void Add(const FrameOutcome& outcome) {
    CountOutcome(summary_, outcome);
    if (!json_) return;
    std::fprintf(stdout, "%s\n", FrameReportLine(outcome).c_str());
    std::fflush(stdout);  // a farm manager follows the lines as they come
    RenewStopReport();
  }
  void Finish(int exitCode, const std::string& error) {
    if (!json_) return;
    SetStopReport(nullptr, start_);
    summary_.milliseconds = MillisecondsSince(start_);
    summary_.exitCode = exitCode;
    summary_.error = error;
    std::fprintf(stdout, "%s\n", SummaryReportLine(summary_).c_str());
    std::fflush(stdout);
  }
  const ReportSummary& Summary() const { return summary_; }

 private:
  void RenewStopReport() {
    if (json_) SetStopReport(SummaryReportHead(summary_).c_str(), start_);
  }

  bool json_;
  std::chrono::steady_clock::time_point start_;
  ReportSummary summary_;
};

// The line on standard error about a skipped frame, or empty: a gap in a sequence under --missing skip is
// always told (unless --quiet), since a farm's log may be all that is read; a complete output left alone,
// or one replaced (with the reason), only under --verbose. A still without its input fails with the reason
// instead.
std::string SkipLine(const FrameOutcome& outcome, const RenderOptions& options) {
  if (outcome.status == FrameOutcome::Status::SkippedMissing) {
    if (options.quiet || !options.frames) return {};
    return "morix: " + outcome.input + ": does not exist; frame " + std::to_string(outcome.frame) +
           " skipped (--missing skip)";
  }
  if (outcome.status == FrameOutcome::Status::SkippedExisting && options.verbose) {
    return "morix: " + outcome.output + " skipped: the output is complete";
  }
  if (!outcome.reason.empty() && options.verbose) {
    return "morix: " + outcome.output + " rendered again: " + outcome.reason;
  }
  return {};
}

// A missing map or channel fails before anything renders: a still map, or the first and last of a sequence's.
void CheckMapFiles(const DefocusPlan& plan, const FramePlan& jobs) {
  CheckMapFile(plan.PathOf(jobs.FrameNumber(0)), plan);
  if (plan.pattern) CheckMapFile(plan.PathOf(jobs.FrameNumber(jobs.Count() - 1)), plan);
}

// The options of frame `frame`: its own values where options are keyed.
RenderOptions FrameOptions(const RenderOptions& options, int32_t frame) {
  RenderOptions at = options;
  at.effect = OptionsAtFrame(options.effect, frame);
  return at;
}

// A keyed value out of its option's range, or a combination that one frame's values make impossible, fails
// before anything renders.
void CheckKeyedFrames(const RenderOptions& options, const FramePlan& jobs) {
  if (!HasKeys(options.effect)) return;
  for (const int32_t frame : FramesToCheck(options.effect, jobs.frames)) {
    const RenderOptions at = FrameOptions(options, frame);
    CheckKeyedValues(options.effect, at.effect, frame);
    ResolvedValues(at.effect);
    PlanDefocus(at);
  }
}

void RenderFrames(const RenderOptions& options, const FramePlan& jobs, OutcomeSink& sink) {
  CheckKeyedFrames(options, jobs);
  const std::optional<DefocusPlan> defocus = PlanDefocus(options);
  const RunColour colour = CheckColour(options);
  // Linear light goes through float pixels, so that no conversion quantises.
  const std::optional<PixelDepth> depth =
      colour.mode == LinearLight::Off ? DepthOverride(options.depth) : std::optional(PixelDepth::Float32);
  const std::vector<RunFile> files = FilesOfRun(options, jobs, defocus ? &*defocus : nullptr);
  CheckNamesApart(files, jobs.frames);
  // A complete output that is read-only is left alone under --skip-existing, not refused; whether a frame
  // is complete is known only when its turn comes, where the loop checks its target again.
  const OutputFormat format = CheckOutputs(jobs, files, options.force || options.skipExisting);
  const OutputChoices outputChoices{options.depth, options.dataType, options.compression, options.keepSpill};
  const OutputSettings output = MakeOutputSettings(format.name, outputChoices, options.effect, MORIX_VERSION);
  const FrameChoices choices{options.skipExisting, options.skipMissing, outputChoices};
  // Under --missing skip a gap is expected anywhere, the ends included.
  if (!options.skipMissing) CheckInputs(jobs, options.frames);
  if (defocus) CheckMapFiles(*defocus, jobs);
  CapLibraryThreads(options.threads);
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
  const auto fitsFrame = [&options, depth, memory](int32_t frame) -> HeaderCheck {
    return [&options, depth, memory, frame](const std::string& path, const OIIO::ImageSpec& spec) {
      if (!memory) return;
      const EffectOptions effect = OptionsAtFrame(options.effect, frame);
      CheckFrameFits(path, spec, depth, SettingsFromOptions(effect), effect, *memory);
    };
  };

  FrameStages stages;
  stages.describe = [&jobs, &options, &outputChoices](size_t index) {
    FrameOutcome outcome = OutcomeOf(jobs, index, jobs.At(index));
    outcome.settings = RecordedText(OptionsAtFrame(options.effect, outcome.frame), outputChoices);
    return outcome;
  };
  // A complete output is left only when it records the values that this run renders its frame with.
  stages.decide = [&jobs, choices, &options](size_t index) {
    const int32_t frame = jobs.FrameNumber(index);
    FrameVerdict verdict =
        DecideFrame(jobs.At(index), choices, ResolvedValues(OptionsAtFrame(options.effect, frame)),
                    options.frames ? std::optional<int32_t>(frame) : std::nullopt);
    return verdict.skip ? FrameDecision::Skip(*verdict.skip)
                        : FrameDecision::Render(std::move(verdict.reason));
  };
  // A link made since the checks above is caught just before the frame's files are opened.
  stages.read = [&jobs, &files, depth, &fitsFrame, &colour](size_t index, SourceImage& source) {
    CheckFilesApart(files, jobs.FrameNumber(index));
    const std::string& input = jobs.At(index).input;
    ReadImage(input, depth, fitsFrame(jobs.FrameNumber(index)), source);
    const ColourPlan plan = PlanColour(colour.mode, colour.named, source.spec);
    if (plan.encoded.empty()) return;
    try {
      ConvertColour(source.pixels, plan.encoded, LinearSpaceName());
    } catch (const std::runtime_error& e) {
      throw FileError(input, e.what());
    }
  };
  bool firstRender = true;
  FrameMap map;
  stages.render = [&](size_t index, SourceImage& source, HostImage& destination) {
    const FrameJob job = jobs.At(index);
    // Said once, about the first input rendered.
    if (firstRender) WarnAboutSubimages(job.input, source);
    firstRender = false;
    CheckOutputTarget(job.output, options.force);
    const int32_t frame = jobs.FrameNumber(index);
    const RenderOptions at = FrameOptions(options, frame);
    map.plan = PlanDefocus(at);
    return RenderFrame(job, source, destination, at, SettingsFromOptions(at.effect), format, progress,
                       static_cast<int32_t>(index), gpuName, map, frame);
  };
  // The writer thread's own: the pixels on their way to the encoder, in one buffer for the whole sequence.
  std::vector<float> rgba;
  stages.write = [&jobs, &output, &rgba, &options, &colour, &format, &outputChoices](
                     size_t index, const HostImage& destination, const SourceImage& header) {
    OutputSettings frameOutput =
        WithSettingsOf(output, OptionsAtFrame(options.effect, jobs.FrameNumber(index)), outputChoices);
    const ColourPlan plan = PlanColour(colour.mode, colour.named, header.spec);
    const OutputColour written =
        OutputColourOf(plan, format.name, frameOutput.dataType.value_or(header.spec.format));
    frameOutput.colourSpace = written.space;
    frameOutput.encodeTo = written.encodeTo;
    WriteImage(jobs.At(index).output, destination, header, frameOutput, &rgba);
  };
  stages.report = [&sink, &progress, &options](const FrameOutcome& outcome) {
    if (const std::string line = SkipLine(outcome, options); !line.empty()) progress.Note(line);
    sink.Add(outcome);
  };
  RunFramePipeline(jobs.Count(), stages);
}

}  // namespace

int RunRender(const RenderOptions& options) {
  // Every way out ends the report with its summary line, a usage error included.
  OutcomeSink sink(options);
  try {
    const FramePlan jobs = PlanFrames(options);
    sink.Plan(jobs.Count());
    RenderFrames(options, jobs, sink);
    const ReportSummary& done = sink.Summary();
    if (done.skippedMissing == done.frames) {
      if (!options.frames) throw FileError(jobs.input, "cannot read: No such file or directory");
      throw FileError(jobs.At(0).input,
                      "cannot read: no input of --frames " + *options.frames +
                          " exists (under --missing skip, a sequence missing whole is taken "
                          "for a wrong pattern or folder)");
    }
  } catch (const CliError& e) {
    sink.Finish(e.ExitCode(), e.what());
    throw;
  } catch (const std::bad_alloc&) {
    sink.Finish(kExitFileError, "out of memory");
    throw;
  } catch (const std::exception& e) {
    sink.Finish(kExitFileError, e.what());
    throw;
  }
  sink.Finish(kExitOk, {});
  return kExitOk;
}

}  // namespace morix

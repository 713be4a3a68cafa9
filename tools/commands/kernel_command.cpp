/*
 * Builds the blur kernel from the effect options and prints it as a readable report or as JSON,
 * with an optional SVG drawing of its taps. RunKernel turns the options into settings, a frame and
 * the kernel's constants, and hands these to KernelReport or KernelJson, which only build text.
 * The drawing is made from the same constants, so it shows the kernel that was printed.
 */
#include "tools/commands/kernel_command.h"

#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/bokeh_kernel.h"
#include "tools/cli_errors.h"
#include "tools/image_files/output_file.h"
#include "tools/kernel_drawing/kernel_svg.h"

namespace morix {
namespace {

// Cuts the result at 511 characters, so it suits single lines; longer text is put together by
// appending. The arguments must match the format's types, since the template passes them on
// unchecked.
template <class... Args>
std::string Format(const char* format, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Expands a one-pixel rectangle and sees whether it changed. The margins alone do not tell, as
// they are printed even when the output keeps its size.
bool OutputGrows(const BokehSettings& settings, const SourceFrame& frame) {
  const IntRect unit{0, 0, 1, 1};
  return !(ExpandForKernel(unit, settings, frame) == unit);
}

// A quality outside the table's choices has no name there and is shown as "custom", which also
// keeps ChoiceAt within its list.
std::string QualityName(const BokehSettings& settings) {
  const std::string_view names = RowOf(Param::Quality).choiceNames;
  return settings.quality >= 0 && settings.quality < ChoiceCount(names)
             ? std::string(ChoiceAt(names, settings.quality))
             : "custom";
}

// Commit comes after a complete Write; if Write throws, it is not reached.
void WriteSvg(const std::string& path, const std::string& svg) {
  PendingOutput pending(path);
  pending.Write(svg);
  pending.Commit();
}

}  // namespace

std::string KernelReport(const MorixConstants& k, const BokehSettings& settings, const SourceFrame& frame) {
  const KernelMargins margins = KernelMargin(k);
  std::string report;
  report +=
      Format("quality     %s, %u taps on %d rings\n", QualityName(settings).c_str(), k.count, kRingCount);
  report += Format("radius      %g x %g px\n", k.radiusX, k.radiusY);
  report += Format("spread      %g (red samples reach %g of the radius, blue %g)\n", k.spread,
                   formulas::RedTapScale(k.spread), formulas::BlueTapScale(k.spread));
  report += Format("pre-blur    sigma %g x %g, half-width %u x %u\n", k.sigmaPreX, k.sigmaPreY, k.tapsPreX,
                   k.tapsPreY);
  report += Format("final blur  sigma %g x %g, half-width %u x %u\n", k.sigmaX, k.sigmaY, k.tapsX, k.tapsY);
  report += Format("highlights  gain %g, threshold %g, softness %g\n", k.gain, k.threshold, k.softness);
  report +=
      Format("margins     %d x %d px (%s)\n", margins.x, margins.y,
             OutputGrows(settings, frame) ? "the output grows by them" : "the output keeps the input's size");
  report += settings.disc == DiscProfile::Even
                ? "disc        even: every part of the disc gets the same light\n"
                : "disc        rim: the rings brighten with the square of their radius toward the edge\n";
  if (settings.blades == 0) {
    report += "iris        the round disc\n";
  } else {
    report +=
        Format("iris        %d blades, curvature %g, rotation %g deg\n", settings.blades,
               static_cast<double>(settings.bladeCurvature), static_cast<double>(settings.irisRotation));
  }
  return report;
}

// Nine significant digits are enough to read a 32-bit float back exactly, where the %g of
// KernelReport keeps six.
std::string KernelJson(const MorixConstants& k, const BokehSettings& settings, const SourceFrame& frame) {
  const KernelMargins margins = KernelMargin(k);
  std::string json = "{\n";
  json += Format("  \"count\": %u,\n", k.count);
  json += Format("  \"radiusX\": %.9g,\n  \"radiusY\": %.9g,\n", k.radiusX, k.radiusY);
  json += Format("  \"sigmaX\": %.9g,\n  \"sigmaY\": %.9g,\n", k.sigmaX, k.sigmaY);
  json += Format("  \"tapsX\": %u,\n  \"tapsY\": %u,\n", k.tapsX, k.tapsY);
  json += Format("  \"sigmaPreX\": %.9g,\n  \"sigmaPreY\": %.9g,\n", k.sigmaPreX, k.sigmaPreY);
  json += Format("  \"tapsPreX\": %u,\n  \"tapsPreY\": %u,\n", k.tapsPreX, k.tapsPreY);
  json += Format("  \"spread\": %.9g,\n  \"gain\": %.9g,\n", k.spread, k.gain);
  json += Format("  \"threshold\": %.9g,\n  \"softness\": %.9g,\n", k.threshold, k.softness);
  json += Format("  \"margins\": {\"x\": %d, \"y\": %d},\n", margins.x, margins.y);
  json += Format("  \"spill\": %s,\n", OutputGrows(settings, frame) ? "true" : "false");
  json += Format("  \"iris\": {\"blades\": %d, \"curvature\": %.9g, \"rotation\": %.9g},\n", settings.blades,
                 static_cast<double>(settings.bladeCurvature), static_cast<double>(settings.irisRotation));
  json += Format("  \"disc\": \"%s\",\n", settings.disc == DiscProfile::Even ? "even" : "rim");
  json += "  \"taps\": [\n";
  for (uint32_t i = 0; i < k.count; ++i) {
    // JSON allows no comma after the last element: with three taps, i = 0 and 1 get one and i = 2
    // does not.
    json += Format("    {\"x\": %.9g, \"y\": %.9g, \"weight\": %.9g}%s\n", k.taps[i].x, k.taps[i].y,
                   k.taps[i].weight, i + 1 < k.count ? "," : "");
  }
  json += "  ]\n}\n";
  return json;
}

int RunKernel(const KernelOptions& options, std::FILE* out) {
  const BokehSettings settings = SettingsFromOptions(options.effect);
  // Comes before the kernel is built or printed, so a refused SVG path leaves nothing on `out`.
  if (options.svgPath) CheckOutputTarget(*options.svgPath, options.force);
  const SourceFrame frame = FrameFromOptions(options.effect, 1, 1);
  const MorixConstants k = BuildMorixConstants(1, 1, settings, frame);

  const std::string text = options.json ? KernelJson(k, settings, frame) : KernelReport(k, settings, frame);
  // The record is printed before the SVG is written, so a failure while writing the drawing leaves
  // the record already on `out`.
  std::fputs(text.c_str(), out);
  if (options.svgPath) {
    const IrisShape iris = IrisOf(settings);
    std::string caption = Format(
        "%s, %s disc: %u taps, radius %g x %g px, rotation %g deg, jitter %g%%, spread %.3f",
        QualityName(settings).c_str(), settings.disc == DiscProfile::Even ? "even" : "rim", k.count,
        k.radiusX, k.radiusY, settings.rotation, options.effect.values[Param::SamplingJitter], k.spread);
    // Goes by the iris that is drawn, so the caption's second line appears only when that shape
    // has at least kMinBlades blades.
    if (iris.blades >= kMinBlades) {
      caption += Format("\n%d blades, curvature %g, iris rotation %g deg", iris.blades, iris.curvature,
                        static_cast<double>(settings.irisRotation));
    }
    WriteSvg(*options.svgPath, KernelSvg(k, iris, caption));
  }
  return kExitOk;
}

}  // namespace morix

/*
 * Converts the effect options as typed into what the engine takes: its settings and the
 * description of the input frame. SettingsFromOptions first lets ResolvedValues apply the
 * consequences of typed options to a copy, so the caller's options stay unchanged.
 * FrameFromOptions reads the unresolved values directly.
 */
#include "tools/options/effect_options.h"

#include <cmath>
#include <string>

#include "tools/cli_errors.h"

namespace morix {

std::vector<const ParamRow*> CliRows(bool defocus) {
  std::vector<const ParamRow*> rows;
  // The nested passes group the rows while keeping table order inside each group: ordinary values,
  // ordinary toggles, then depth-of-field values and toggles.
  for (const bool defocusRows : {false, true}) {
    if (defocusRows && !defocus) break;
    for (const bool toggles : {false, true}) {
      for (const ParamRow& row : kParamRows) {
        if (Shows(row, kShownByCli) && row.defocus == defocusRows &&
            (row.kind == ParamKind::Toggle) == toggles)
          rows.push_back(&row);
      }
    }
  }
  return rows;
}

bool HasDefocusMap(const ParamValues& values) {
  return !values.Text(Param::BlurMap).empty() || !values.Text(Param::DepthMap).empty();
}

ParamValues ResolvedValues(const EffectOptions& options) {
  ParamValues values = options.values;
  for (const ParamRow& row : kParamRows) {
    // A negative onlyWithChoice marks a row that depends on no other option's choice.
    if (row.onlyWithChoice < 0 || !options.typed.test(static_cast<size_t>(row.param))) continue;
    const ParamRow& other = RowOf(row.onlyWith);
    // Only a typed choice can clash; one left at its default is simply overwritten below.
    if (options.typed.test(static_cast<size_t>(row.onlyWith)) &&
        ClampedChoice(values, row.onlyWith) != row.onlyWithChoice) {
      throw UsageError("--" + std::string(row.cli.option) + " selects the " +
                       std::string(ChoiceAt(other.choiceNames, row.onlyWithChoice)) + " " + other.cli.option +
                       "; it cannot be combined with --" + other.cli.option + " " +
                       std::string(ChoiceAt(other.choiceNames, ClampedChoice(values, row.onlyWith))));
    }
    values[row.onlyWith] = row.onlyWithChoice;
  }
  return values;
}

BokehSettings SettingsFromOptions(const EffectOptions& options) {
  ParamValues values = ResolvedValues(options);
  values[Param::Processing] = options.cpu ? kProcessingCpuIndex : 0;
  return SettingsFromValues(values);
}

SourceFrame FrameFromOptions(const EffectOptions& options, int32_t width, int32_t height) {
  const double proxyScale = options.values[Param::ProxyScale];
  SourceFrame frame;
  frame.scaleX = proxyScale;
  frame.scaleY = proxyScale;
  frame.pixelAspect = options.values[Param::PixelAspect];
  // The proxy scale is a divisor here and must not be 0: an input 960 pixels wide at scale 0.5
  // stands for a frame of 1920. The source rectangle stays in input pixels.
  frame.frameWidth = static_cast<int32_t>(std::lround(width / proxyScale));
  frame.frameHeight = static_cast<int32_t>(std::lround(height / proxyScale));
  frame.sourceRect = {0, 0, width, height};
  return frame;
}

}  // namespace morix

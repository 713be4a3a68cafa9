/*
 * Turns the parsed render options into one checked plan for the depth-of-field map, or into
 * nullopt when neither map is given. PlanDefocus settles the kind of map first, because the rules
 * for the focus and the lens depend on it, then fills the plan and leaves the lens to PlanLens.
 * Clashes between table options are judged by whether they were typed, so a value left at its
 * default does not count as a conflict. The first broken rule throws a UsageError, and no partial
 * plan is returned.
 */
#include "tools/options/defocus_plan.h"

#include <cmath>
#include <cstdio>

#include "tools/cli_errors.h"
#include "tools/options/render_options.h"

namespace morix {
namespace {

bool Typed(const RenderOptions& options, Param p) {
  return options.effect.typed.test(static_cast<size_t>(p));
}

std::string Flag(Param p) {
  return std::string("--") + RowOf(p).cli.option;
}

// The first depth-of-field option typed besides the maps themselves, or empty.
std::string FirstMapOption(const RenderOptions& options) {
  // Table order decides which option is named when several were typed; --radius-out is not found
  // through the table, so it is looked at last.
  for (const ParamRow& row : kParamRows) {
    if (row.defocus && Typed(options, row.param)) return Flag(row.param);
  }
  return options.radiusOut ? std::string("--radius-out") : std::string();
}

void Refuse(const RenderOptions& options, Param p, const std::string& why) {
  if (Typed(options, p)) throw UsageError(Flag(p) + " " + why);
}

// Nine significant digits without trailing zeros, so 0.050 reads 0.05 in a message; 32 bytes hold
// the longest text this format gives for a finite double.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The lens of --focal-length and --f-stop, checked against the map and the other options; nullopt without.
std::optional<ThinLens> PlanLens(const RenderOptions& options, MapKind kind) {
  const ParamValues& values = options.effect.values;
  const bool focal = Typed(options, Param::FocalLength);
  const bool stop = Typed(options, Param::FStop);
  if (!focal && !stop) {
    // These two only feed the lens, so without one they are refused rather than silently ignored.
    for (const Param p : {Param::SensorWidth, Param::DepthUnit}) {
      Refuse(options, p, "belongs to the lens: give --focal-length and --f-stop");
    }
    return std::nullopt;
  }
  // When just one of the pair was typed, this is that one and the message asks for the other; when
  // both were, it is the focal length, which the blur map message then names.
  const Param given = focal ? Param::FocalLength : Param::FStop;
  if (!focal || !stop) {
    throw UsageError(Flag(given) + " needs " + (focal ? "--f-stop" : "--focal-length") +
                     ": a lens takes both");
  }
  if (kind == MapKind::Blur) {
    throw UsageError(Flag(given) + " blurs by distance: the lens takes --depth-map, not --blur-map");
  }
  Refuse(options, Param::Radius,
         "and the lens exclude each other: with --focal-length and --f-stop the blur follows from the lens");
  ThinLens lens;
  lens.focalLength = values[Param::FocalLength];
  lens.fStop = values[Param::FStop];
  lens.sensorWidth = values[Param::SensorWidth];
  lens.depthUnit = values[Param::DepthUnit];
  // A NaN radius is the sign that the lens cannot focus at this distance. With a focal length of
  // 50 mm and a depth unit of 1, a focus distance of 0.04 means 0.04 m, or 40 mm, and is refused.
  // With --focus-at there is no typed distance to test here.
  if (Typed(options, Param::FocusDistance) &&
      std::isnan(LensFarRadius(lens, values[Param::FocusDistance], 1.0))) {
    throw UsageError("--focus-distance " + Number(values[Param::FocusDistance]) + " (" +
                     Number(values[Param::FocusDistance] * lens.depthUnit) +
                     " m) is not beyond the focal length of " + Number(lens.focalLength) +
                     " mm: a lens focuses only farther than its focal length");
  }
  return lens;
}

}  // namespace

std::string DefocusPlan::PathOf(int32_t frame) const {
  return pattern ? FramePath(*pattern, frame) : path;
}

std::optional<DefocusPlan> PlanDefocus(const RenderOptions& options) {
  const ParamValues& values = options.effect.values;
  const std::string& blur = values.Text(Param::BlurMap);
  const std::string& depth = values.Text(Param::DepthMap);
  if (blur.empty() && depth.empty()) {
    const std::string first = FirstMapOption(options);
    if (!first.empty()) throw UsageError(first + " needs a map: --blur-map FILE or --depth-map FILE");
    return std::nullopt;
  }
  if (!blur.empty() && !depth.empty()) {
    throw UsageError("--blur-map and --depth-map exclude each other: a render takes one map");
  }
  DefocusPlan plan;
  // Exactly one of the two paths is non-empty from here on, so an empty blur path means a depth
  // map.
  plan.kind = blur.empty() ? MapKind::Depth : MapKind::Blur;
  plan.option = blur.empty() ? "--depth-map" : "--blur-map";
  plan.path = blur.empty() ? depth : blur;
  // Without --frames the pattern stays unset and PathOf returns the path as typed, even if it
  // looks like a pattern.
  if (options.frames) plan.pattern = FindFramePattern(plan.path);
  plan.channel = values.Text(Param::MapChannel);
  plan.invert = values[Param::InvertMap] != 0.0;
  plan.focusAt = values.Point(Param::FocusAt);

  const Param focus = plan.kind == MapKind::Blur ? Param::FocusValue : Param::FocusDistance;
  if (plan.kind == MapKind::Depth) {
    Refuse(options, Param::FocusValue, "is a blur map's focus; a depth map takes --focus-distance");
    Refuse(options, Param::InvertMap, "reads a blur map backwards; a depth map's distances have one order");
  } else {
    Refuse(options, Param::FocusDistance, "is a depth map's focus; a blur map takes --focus-value");
  }
  // A blur map may fall back on the default of --focus-value, but a depth map has no such
  // fallback: its distance must be typed or picked by --focus-at. In the --focus-at case `focus`
  // stays empty.
  if (plan.focusAt) {
    Refuse(options, focus, "and --focus-at both set the focus; give one");
  } else if (plan.kind == MapKind::Blur || Typed(options, focus)) {
    plan.focus = static_cast<float>(values[focus]);
  } else {
    throw UsageError("--depth-map needs the distance in focus: --focus-distance D or --focus-at X,Y");
  }
  plan.lens = PlanLens(options, plan.kind);
  if (options.frames && options.radiusOut && !FindFramePattern(*options.radiusOut)) {
    throw UsageError("--radius-out needs a frame pattern (#### or %04d) with --frames, got '" +
                     *options.radiusOut + "'");
  }
  return plan;
}

}  // namespace morix

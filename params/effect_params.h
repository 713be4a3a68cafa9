#pragma once

// The effect's parameters, once for every front end: the host's panel, the command line and the GEGL
// operation all derive their controls from this table, and a set of values in its units becomes engine
// settings in one place (param_values.h). Nothing here knows a front end's API; what only one front end
// needs (the host's flags and control sizes, GEGL's unit keys) stays with it, keyed by the row.
//
// Rows are in the host's order of declaration: the rows the host shows are its parameters 1, 2, 3, ... in
// this order, so their order never changes; new host rows only follow the last one. Rows that only other
// front ends show stand among them where those front ends list them (the host skips them).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/api/render_settings.h"
#include "engine/kernel/iris.h"

namespace morix {

// One row of the table; the value is the row's position.
enum class Param : uint8_t {
  About,
  Quality,
  CustomSamples,
  Processing,
  RepeatEdgePixels,
  Radius,
  Aspect,
  ChromaOffset,
  HighlightGain,
  LumaThreshold,
  LumaSoftness,
  SamplingJitter,
  SamplingRotation,
  EffectMix,
  IrisGroup,
  IrisBlades,
  BladeCurvature,
  IrisRotation,
  Disc,
  IrisGroupEnd,
  LinearLight,
  ColourSpace,
  PixelAspect,
  ProxyScale,
  DepthGroup,
  MapLayer,
  BlurMap,
  DepthMap,
  MapChannel,
  MapLayerChannel,
  MapIs,
  FocusValue,
  FocusDistance,
  InvertMap,
  FocusAtOn,
  FocusAt,
  DepthGroupEnd,
  FocalLength,
  FStop,
  SensorWidth,
  DepthUnit,
};
inline constexpr size_t kParamRowCount = 41;

// What a parameter holds, and so which control each front end gives it. The number kinds hold one number
// (a choice holds its index, a toggle 0 or 1); a file or a channel name holds a text and a point a pair,
// each in its own member of ParamValues. An integer with gaps (0, or 3 to 16) is an Integer whose `valid`
// set has a second range. A point that can be off counts only with a Toggle row (`onlyWith`) on.
enum class ParamKind : uint8_t {
  Control,  // no value: a panel area of the host (the banner)
  Choice,   // one of `choices`, by index
  Integer,  // a whole number within `valid`
  Number,   // a real number within `valid`
  Angle,    // a real number of degrees within `valid`
  Toggle,   // on (1) or off (0)
  File,     // a file name; empty: none
  Channel,  // a name the file's reader knows, a channel's or a colour space's; empty: the file's own choice
  Point,    // a pixel "X,Y" in the input's pixel coordinates; unset: none
  Layer,    // another layer of the host's composition, by the host's choice; none by default
  GroupStart,  // no value: the host's panel gathers the rows up to the group's end under the row's name
  GroupEnd,
};

// How the user's unit becomes the engine's; also what the front ends print after a value.
enum class ParamUnit : uint8_t {
  None,
  Pixels,   // full-resolution pixels
  Percent,  // the user types percent, the engine takes a fraction (times the float 0.01)
  Degrees,
};

// Which front ends show a row.
enum ShownBy : uint8_t {
  kShownByHost = 1,
  kShownByCli = 2,
  kShownByGegl = 4,
};

struct ParamRange {
  double lo = 0.0;
  double hi = 0.0;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The values a number may take: up to two closed ranges, the second one empty (lo > hi) unless the number
// has a gap.
struct ValidSet {
  ParamRange first{};
  ParamRange second{1.0, 0.0};
};

// The one range that holds the whole set, gap included: what a front end without gaps (GEGL) offers.
constexpr ParamRange SpanOf(const ValidSet& valid) {
  if (valid.second.lo > valid.second.hi) return valid.first;
  return {valid.first.lo < valid.second.lo ? valid.first.lo : valid.second.lo,
          valid.first.hi > valid.second.hi ? valid.first.hi : valid.second.hi};
}

struct CliForm {
  const char* option = nullptr;     // without the dashes: "radius"; a toggle also has "no-" before it
  const char* valueName = nullptr;  // what the help calls the value: "PX"
  // What the option does. A number's help is followed by its range (", from 0 to 500"); an integer's help
  // holds "{range}" where the range goes.
  const char* help = nullptr;
  const char* offHelp = nullptr;  // a toggle's "no-" option
};

struct GeglForm {
  const char* property = nullptr;     // "radius"
  const char* description = nullptr;  // null: the command line's help, a number's without its range
};

struct ParamRow {
  Param param{};
  int32_t hostId = 0;  // what saved projects know the parameter by; never changes. 0: not a host parameter
  const char* name = nullptr;  // the host's parameter name, also the GEGL label; null for a frame property
  ParamKind kind{};
  uint8_t shownBy = 0;
  ValidSet valid{};       // what a user may type
  ParamRange slider{};    // what a slider or dial covers
  double dephault = 0.0;  // in the user's unit; a choice's index
  int16_t precision = 0;  // decimals shown
  ParamUnit unit = ParamUnit::None;
  // Choices, separated by '|': the names typed on the command line and given to GEGL, and the labels the
  // host's popup and GIMP show, in the same order.
  const char* choiceNames = nullptr;
  const char* choiceLabels = nullptr;
  // The row counts only while another row holds a given choice (the custom count under the custom quality,
  // a focus point under its toggle on): the host does not read it otherwise, and hides or disables it.
  Param onlyWith = Param::About;
  int32_t onlyWithChoice = -1;  // -1: the row always counts
  // Where a Number or Angle lands in the engine settings, converted by its unit; other kinds are converted
  // by name in SettingsFromValues. Null: a frame property, not an engine setting.
  float BokehSettings::*setting = nullptr;
  // A depth-of-field row: it counts only when a map is given, and only `morix render` shows it on the command
  // line (the map travels beside the settings, engine/api/defocus_map.h).
  bool defocus = false;
  // A row about the files rather than the effect: only `morix render` shows it, always.
  bool renderOnly = false;
  CliForm cli{};
  GeglForm gegl{};
};

inline constexpr uint8_t kShownEverywhere = kShownByHost | kShownByCli | kShownByGegl;

// The choices that other rows and the host refer to (checked against the names below).
inline constexpr int32_t kQualityCustomIndex = 4;
inline constexpr int32_t kProcessingCpuIndex = 1;
inline constexpr int32_t kMapIsBlurIndex = 0;
inline constexpr int32_t kMapIsDistanceIndex = 1;

// clang-format off
inline constexpr std::array<ParamRow, kParamRowCount> kParamRows = {{
  {.param = Param::About, .hostId = 1, .name = "About", .kind = ParamKind::Control, .shownBy = kShownByHost},
  {.param = Param::Quality, .hostId = 2, .name = "Quality", .kind = ParamKind::Choice, .shownBy = kShownEverywhere,
   .dephault = 1, .choiceNames = "draft|balanced|high|ultra|custom",
   .choiceLabels = "Draft (108)|Balanced (180)|High (360)|Ultra (720)|Custom",
   .cli = {"quality", "NAME", "sample preset: draft (108 taps), balanced (180), high (360), ultra (720) or custom"},
   .gegl = {"quality"}},
  {.param = Param::CustomSamples, .hostId = 3, .name = "Custom Samples", .kind = ParamKind::Integer,
   .shownBy = kShownEverywhere, .valid = {{9, 1000}}, .slider = {9, 300}, .dephault = 300,
   .onlyWith = Param::Quality, .onlyWithChoice = kQualityCustomIndex,
   .cli = {"samples", "N", "custom sample count, {range}; selects the custom quality"},
   .gegl = {"samples", "custom sample count, {range}; counts with the custom quality"}},
  {.param = Param::Processing, .hostId = 4, .name = "Processing", .kind = ParamKind::Choice, .shownBy = kShownByHost,
   .dephault = 0, .choiceNames = "auto|cpu", .choiceLabels = "Auto|CPU"},
  {.param = Param::RepeatEdgePixels, .hostId = 14, .name = "Repeat Edge Pixels", .kind = ParamKind::Toggle,
   .shownBy = kShownEverywhere, .dephault = 1,
   .cli = {"repeat-edges", nullptr,
           "samples past the edges repeat the edge pixels; the output keeps the input's size (the default)",
           "the light spills past the edges into a margin around the input"},
   .gegl = {"repeat-edges", "samples past the edges repeat the edge pixels and the output keeps the input's "
                            "extent; off, the light spills past the edges into a margin around it"}},
  {.param = Param::Radius, .hostId = 5, .name = "Radius", .kind = ParamKind::Number, .shownBy = kShownEverywhere,
   .valid = {{0, 500}}, .slider = {0, 100}, .dephault = 15, .precision = 1, .unit = ParamUnit::Pixels,
   .setting = &BokehSettings::radius,
   .cli = {"radius", "PX", "bokeh radius in full-resolution pixels"}, .gegl = {"radius"}},
  {.param = Param::Aspect, .hostId = 6, .name = "Aspect", .kind = ParamKind::Number, .shownBy = kShownEverywhere,
   .valid = {{0.01, 2}}, .slider = {0.1, 2}, .dephault = 1, .precision = 2, .setting = &BokehSettings::aspect,
   .cli = {"aspect", "A", "kernel aspect: width divided by it, height multiplied by it"}, .gegl = {"aspect"}},
  {.param = Param::ChromaOffset, .hostId = 7, .name = "Chroma Offset", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 100}}, .slider = {0, 10}, .dephault = 1, .precision = 2,
   .setting = &BokehSettings::chromaOffset,
   .cli = {"chroma-offset", "F", "red/blue fringe strength"}, .gegl = {"chroma-offset"}},
  {.param = Param::HighlightGain, .hostId = 8, .name = "Highlight Gain", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 10000}}, .slider = {0, 100}, .dephault = 0, .precision = 2,
   .setting = &BokehSettings::highlightGain,
   .cli = {"highlight-gain", "G", "boost of bright pixels"}, .gegl = {"highlight-gain"}},
  {.param = Param::LumaThreshold, .hostId = 9, .name = "Luma Threshold", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 1000}}, .slider = {0, 100}, .dephault = 0, .precision = 1,
   .unit = ParamUnit::Percent, .setting = &BokehSettings::lumaThreshold,
   .cli = {"threshold", "PCT", "luma threshold in percent; 0 keeps all light"}, .gegl = {"threshold"}},
  {.param = Param::LumaSoftness, .hostId = 10, .name = "Luma Softness", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 100}}, .slider = {0, 100}, .dephault = 10, .precision = 1,
   .unit = ParamUnit::Percent, .setting = &BokehSettings::lumaSoftness,
   .cli = {"softness", "PCT", "luma softness in percent"}, .gegl = {"softness"}},
  {.param = Param::SamplingJitter, .hostId = 11, .name = "Sampling Jitter", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 100}}, .slider = {0, 100}, .dephault = 0, .precision = 1,
   .unit = ParamUnit::Percent, .setting = &BokehSettings::jitter,
   .cli = {"jitter", "PCT", "sampling jitter in percent"}, .gegl = {"jitter"}},
  // The host's angle has no limits and no slider; half a turn either way is what a dial shows.
  {.param = Param::SamplingRotation, .hostId = 12, .name = "Sampling Rotation", .kind = ParamKind::Angle,
   .shownBy = kShownEverywhere, .valid = {{-kUnbounded, kUnbounded}}, .slider = {-180, 180}, .dephault = 0,
   .precision = 1, .unit = ParamUnit::Degrees, .setting = &BokehSettings::rotation,
   .cli = {"rotation", "DEG", "sampling rotation in degrees"}, .gegl = {"rotation"}},
  {.param = Param::EffectMix, .hostId = 13, .name = "Effect Mix", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 100}}, .slider = {0, 100}, .dephault = 100, .precision = 1,
   .unit = ParamUnit::Percent, .setting = &BokehSettings::mix,
   .cli = {"mix", "PCT", "effect mix in percent; 0 gives the input back"}, .gegl = {"mix"}},
  // The iris. GEGL's ranges have no gaps, nor have the host's sliders: there 1 and 2 blades mean the disc.
  {.param = Param::IrisGroup, .hostId = 15, .name = "Iris", .kind = ParamKind::GroupStart,
   .shownBy = kShownByHost},
  {.param = Param::IrisBlades, .hostId = 16, .name = "Iris Blades", .kind = ParamKind::Integer,
   .shownBy = kShownEverywhere, .valid = {{0, 0}, {kMinBlades, kMaxBlades}},
   .slider = {0, kMaxBlades}, .dephault = 0,
   .cli = {"blades", "N", "iris blades, {range}; 0 is the round disc"},
   .gegl = {"blades", "iris blades, from 0 to 16; 0, 1 and 2 give the round disc"}},
  {.param = Param::BladeCurvature, .hostId = 17, .name = "Blade Curvature", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{0, 1}}, .slider = {0, 1}, .dephault = 0, .precision = 2,
   .setting = &BokehSettings::bladeCurvature,
   .cli = {"blade-curvature", "C", "roundness of the iris blades: 0 straight sides, 1 the round disc"},
   .gegl = {"blade-curvature"}},
  {.param = Param::IrisRotation, .hostId = 18, .name = "Iris Rotation", .kind = ParamKind::Angle,
   .shownBy = kShownEverywhere, .valid = {{-kUnbounded, kUnbounded}}, .slider = {-180, 180},
   .dephault = 0, .precision = 1, .unit = ParamUnit::Degrees, .setting = &BokehSettings::irisRotation,
   .cli = {"iris-rotation", "DEG", "iris rotation in degrees, counter-clockwise; at 0 a corner points right"},
   .gegl = {"iris-rotation"}},
  // The disc's light: the host keeps the rim disc, the effect's own look.
  {.param = Param::Disc, .name = "Disc", .kind = ParamKind::Choice, .shownBy = kShownByCli | kShownByGegl,
   .dephault = 0, .choiceNames = "rim|even", .choiceLabels = "Rim (brightening outward)|Even (a lens's)",
   .cli = {"disc", "NAME", "the disc's light: rim (the default) brightens toward its edge, even lights it "
                           "evenly as most lenses do"},
   .gegl = {"disc"}},
  {.param = Param::IrisGroupEnd, .hostId = 19, .name = "", .kind = ParamKind::GroupEnd, .shownBy = kShownByHost},
  // How the command line's files meet the effect's light: the host and GEGL hand the effect their own values.
  {.param = Param::LinearLight, .kind = ParamKind::Choice, .shownBy = kShownByCli, .dephault = 0,
   .choiceNames = "off|on|auto", .choiceLabels = "Off|On|Auto", .renderOnly = true,
   .cli = {"linear-light", "MODE", "off (the default) blurs the stored values, as the host does; on converts the "
                                   "input to linear light for the effect and back for the output; auto does so for "
                                   "inputs that say they are sRGB-encoded"}},
  {.param = Param::ColourSpace, .kind = ParamKind::Channel, .shownBy = kShownByCli, .renderOnly = true,
   .cli = {"colorspace", "NAME", "the input's colour encoding for --linear-light (default: what the file says, "
                                 "sRGB where it says nothing)"}},
  // The host supplies these two with the frame; the command line asks for them. A GEGL buffer is always
  // full resolution with square pixels.
  {.param = Param::PixelAspect, .kind = ParamKind::Number, .shownBy = kShownByCli, .valid = {{0.01, 100}},
   .dephault = 1,
   .cli = {"pixel-aspect", "P", "pixel aspect ratio of the footage"}},
  {.param = Param::ProxyScale, .kind = ParamKind::Number, .shownBy = kShownByCli, .valid = {{0.01, 1}},
   .dephault = 1,
   .cli = {"proxy-scale", "S", "the input is a proxy at S of full resolution"}},
  // Depth of field: a per-pixel blur from a map (GEGL's comes on its aux pad, the host's is a layer; its
  // rule is params/map_radius.h).
  {.param = Param::DepthGroup, .hostId = 20, .name = "Depth of Field", .kind = ParamKind::GroupStart,
   .shownBy = kShownByHost},
  {.param = Param::MapLayer, .hostId = 21, .name = "Depth Map", .kind = ParamKind::Layer, .shownBy = kShownByHost,
   .defocus = true},
  {.param = Param::BlurMap, .kind = ParamKind::File, .shownBy = kShownByCli, .defocus = true,
   .cli = {"blur-map", "FILE", "defocus by a blur map m per pixel: radius = --radius x min(1, |m - "
                               "--focus-value|); larger m lies farther"}},
  {.param = Param::DepthMap, .kind = ParamKind::File, .shownBy = kShownByCli, .defocus = true,
   .cli = {"depth-map", "FILE", "defocus by a distance z per pixel (may be IN with --map-channel Z): radius = "
                                "--radius x min(1, |1 - --focus-distance / z|)"}},
  {.param = Param::MapChannel, .kind = ParamKind::Channel, .shownBy = kShownByCli, .defocus = true,
   .cli = {"map-channel", "NAME", "the map's channel (default: a one-channel map's, a colour map's luminance)"}},
  // The host's layers have four channels; the names are the command line's for them (luminance: none).
  {.param = Param::MapLayerChannel, .hostId = 22, .name = "Map Channel", .kind = ParamKind::Choice,
   .shownBy = kShownByHost, .dephault = 0, .choiceNames = "luminance|R|G|B|A",
   .choiceLabels = "Luminance|Red|Green|Blue|Alpha", .defocus = true},
  // The command line tells the kinds apart by their options, --blur-map and --depth-map.
  {.param = Param::MapIs, .hostId = 23, .name = "Map Is", .kind = ParamKind::Choice, .shownBy = kShownByHost,
   .dephault = kMapIsBlurIndex, .choiceNames = "blur|distance", .choiceLabels = "Blur Map|Distance",
   .defocus = true},
  {.param = Param::FocusValue, .hostId = 24, .name = "Focus Value", .kind = ParamKind::Number,
   .shownBy = kShownEverywhere, .valid = {{-kUnbounded, kUnbounded}}, .slider = {0, 1}, .precision = 3,
   .onlyWith = Param::MapIs, .onlyWithChoice = kMapIsBlurIndex, .defocus = true,
   .cli = {"focus-value", "F", "the blur map's value in focus (default 0), after --invert-map"},
   .gegl = {"focus-value", "the aux blur map's value in focus, after invert-map: radius = radius x "
                           "min(1, |map - focus-value|)"}},
  // A distance is above 0, and a shorter one than 1e-6 means nothing. The command line has no default (the
  // option is required); the host's is the map's unit.
  {.param = Param::FocusDistance, .hostId = 25, .name = "Focus Distance", .kind = ParamKind::Number,
   .shownBy = kShownByHost | kShownByCli, .valid = {{1e-6, kUnbounded}}, .slider = {0.01, 100}, .dephault = 1,
   .precision = 3, .onlyWith = Param::MapIs, .onlyWithChoice = kMapIsDistanceIndex, .defocus = true,
   .cli = {"focus-distance", "D", "the depth map's distance in focus, in its unit; needed unless --focus-at"}},
  {.param = Param::InvertMap, .hostId = 26, .name = "Invert Map", .kind = ParamKind::Toggle,
   .shownBy = kShownEverywhere, .dephault = 0, .onlyWith = Param::MapIs, .onlyWithChoice = kMapIsBlurIndex,
   .defocus = true,
   .cli = {"invert-map", nullptr, "the blur map's white is near: it reads 1 - m", "the blur map as it is (the "
           "default)"},
   .gegl = {"invert-map", "the aux blur map's white is near: it reads 1 - map"}},
  // The command line's point is on when given; the host's point has a toggle of its own.
  {.param = Param::FocusAtOn, .hostId = 27, .name = "Focus At", .kind = ParamKind::Toggle,
   .shownBy = kShownByHost, .dephault = 0, .defocus = true},
  {.param = Param::FocusAt, .hostId = 28, .name = "Focus Point", .kind = ParamKind::Point,
   .shownBy = kShownByHost | kShownByCli, .onlyWith = Param::FocusAtOn, .onlyWithChoice = 1, .defocus = true,
   .cli = {"focus-at", "X,Y", "focus on the map's value at this input pixel, in each frame's own map"}},
  {.param = Param::DepthGroupEnd, .hostId = 29, .name = "", .kind = ParamKind::GroupEnd,
   .shownBy = kShownByHost},
  // A thin lens, with a depth map: the blur follows from the camera instead of --radius (params/map_radius.h).
  {.param = Param::FocalLength, .kind = ParamKind::Number, .shownBy = kShownByCli, .valid = {{0.1, 100000}},
   .dephault = 50, .defocus = true,
   .cli = {"focal-length", "MM", "with --f-stop and a depth map, blur as a thin lens of this focal length in "
                                 "millimetres does, in place of --radius"}},
  {.param = Param::FStop, .kind = ParamKind::Number, .shownBy = kShownByCli, .valid = {{0.1, 10000}},
   .dephault = 2.8, .defocus = true, .cli = {"f-stop", "N", "the lens's f-number, with --focal-length"}},
  {.param = Param::SensorWidth, .kind = ParamKind::Number, .shownBy = kShownByCli, .valid = {{0.01, 10000}},
   .dephault = 36, .defocus = true,
   .cli = {"sensor-width", "MM", "the lens's sensor width in millimetres, which the image's width spans "
                                 "(default 36)"}},
  {.param = Param::DepthUnit, .kind = ParamKind::Number, .shownBy = kShownByCli, .valid = {{1e-9, 1e9}},
   .dephault = 1, .defocus = true,
   .cli = {"depth-unit", "M", "for the lens, one unit of the depth map and of --focus-distance in metres "
                              "(default 1)"}},
}};
// clang-format on

constexpr const ParamRow& RowOf(Param p) {
  return kParamRows[static_cast<size_t>(p)];
}

constexpr bool Shows(const ParamRow& row, ShownBy frontEnd) {
  return (row.shownBy & frontEnd) != 0;
}

// The rows stand at their own positions.
constexpr bool RowsInOrder() {
  for (size_t i = 0; i < kParamRows.size(); ++i) {
    if (static_cast<size_t>(kParamRows[i].param) != i) return false;
  }
  return true;
}
static_assert(RowsInOrder());

// A host parameter's index: 1 for the first host row, counting only host rows (index 0 is the host's input
// layer); 0 for a row the host does not show.
constexpr int32_t HostIndexOf(Param p) {
  if (!Shows(RowOf(p), kShownByHost)) return 0;
  int32_t index = 1;
  for (size_t i = 0; i < static_cast<size_t>(p); ++i) index += Shows(kParamRows[i], kShownByHost) ? 1 : 0;
  return index;
}

// The number of '|'-separated items in `list`, and item `i` of it (empty past the end).
constexpr int32_t ChoiceCount(std::string_view list) {
  int32_t count = 1;
  for (char c : list) count += c == '|' ? 1 : 0;
  return count;
}
constexpr std::string_view ChoiceAt(std::string_view list, int32_t i) {
  size_t start = 0;
  for (; i > 0; --i) {
    const size_t bar = list.find('|', start);
    if (bar == std::string_view::npos) return {};
    start = bar + 1;
  }
  return list.substr(start, list.find('|', start) - start);
}
// The index of the choice named `name` in row `p`, or -1.
constexpr int32_t ChoiceIndex(Param p, std::string_view name) {
  const std::string_view names = RowOf(p).choiceNames;
  for (int32_t i = 0; i < ChoiceCount(names); ++i) {
    if (ChoiceAt(names, i) == name) return i;
  }
  return -1;
}

static_assert(ChoiceIndex(Param::Quality, "custom") == kQualityCustomIndex);
static_assert(ChoiceIndex(Param::Processing, "cpu") == kProcessingCpuIndex);
static_assert(ChoiceIndex(Param::Disc, "rim") == static_cast<int32_t>(DiscProfile::Rim));
static_assert(ChoiceIndex(Param::Disc, "even") == static_cast<int32_t>(DiscProfile::Even));

}  // namespace morix

#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "engine/kernel/morix_constants.h"
#include "tools/options/effect_options.h"

namespace morix {

// The arguments of `morix kernel`.
struct KernelOptions {
  EffectOptions effect;
  bool json = false;
  std::optional<std::string> svgPath;
  bool force = false;  // replace a read-only SVG file
};

// The kernel record of the settings as readable lines: taps, radii, blur widths and half-widths, spread,
// highlight values and margins, whether the output grows by the margins, the disc's light (rim or even),
// and the iris (the settings' blades, curvature and iris rotation in degrees, or the round disc). Pure.
std::string KernelReport(const MorixConstants& k, const BokehSettings& settings, const SourceFrame& frame);

// The same record as one JSON object, with the field names of the kernel record, "margins" {x, y},
// "spill" (whether the output grows), "disc" ("rim" or "even"), "iris" {blades, curvature, rotation}
// (degrees, as the settings hold them) and every tap as {x, y, weight}. Floats carry nine significant digits,
// enough to give back the exact float. Pure.
std::string KernelJson(const MorixConstants& k, const BokehSettings& settings, const SourceFrame& frame);

// Runs `morix kernel`: prints the report or the JSON to `out` and, with an SVG path, draws the tap pattern
// into that file through a temporary file. Returns 0; throws CliError (usage errors before anything is
// printed, file errors with exit code 1, the SVG's target checked as CheckOutputTarget does before
// anything is printed).
int RunKernel(const KernelOptions& options, std::FILE* out);

}  // namespace morix

// The command line the depth-of-field bound programs share: which frames, at which gains.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/quality/dof_cases.h"

namespace morix::quality {

struct BoundsOptions {
  DofCasesOptions cases;
  std::vector<float> gains{0.0f};
  int frames = 48;     // the focus pull's
  bool ideal = false;  // the focus pull through the ideal too
  std::string keep;    // a folder for the renders, or empty
};

// Parses `--street PATH` (default `defaultStreet`), `--no-street`, `--radii 20,60` (the street's ramps),
// `--truth FOLDER`, `--scenes a,b`, `--gains 0,20`, `--frames N`, `--ideal`, `--keep DIR`. nullopt for an
// unknown option or a bad value.
std::optional<BoundsOptions> ParseBoundsOptions(int argc, char** argv, const std::string& defaultStreet,
                                                std::vector<float> defaultGains);

// The usage line of the options above, after the program's name.
inline constexpr const char* kBoundsUsage =
    "[--street PATH | --no-street] [--radii 20,60] [--truth FOLDER] [--scenes a,b] [--gains 0,20] [--keep "
    "DIR]";

}  // namespace morix::quality

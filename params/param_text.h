#pragma once

// The words the front ends show for a parameter: its range and its help, built from the table so that
// the command line's help and GEGL's descriptions say the same thing.

#include <string>

#include "params/effect_params.h"

namespace morix {

// A range as the help and the messages show it: "from 0 to 500", "at least 1", "any finite number".
std::string DescribeRange(double lo, double hi);

// The values of `valid`: its first range, or both joined by "or".
std::string DescribeValid(const ValidSet& valid);

// The command line's help of `row`: a number's help followed by ", " and its range, an integer's with its
// range in place of "{range}", anything else's as written.
std::string CliHelp(const ParamRow& row);

// GEGL's description of `row`: its own, with the range in place of "{range}", or else the command line's
// help without a number's range.
std::string GeglDescription(const ParamRow& row);

}  // namespace morix

/*
 * Builds the range and help texts of a parameter from its table row. CliHelp and GeglDescription
 * choose the wording, and both reach DescribeValid for the range, either appended or put in place
 * of a marker.
 */
#include "params/param_text.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace morix {
namespace {

std::string FormatBound(double v) {
  char buffer[32];
  // Six significant digits without trailing zeros: 500 prints as 500, 0.5 as 0.5.
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string WithRange(std::string_view text, const ParamRow& row) {
  constexpr std::string_view kRange = "{range}";
  std::string out(text);
  // Only the first marker is replaced; a text without one comes back unchanged.
  if (const size_t at = out.find(kRange); at != std::string::npos) {
    out.replace(at, kRange.size(), DescribeValid(row.valid));
  }
  return out;
}

bool IsReal(const ParamRow& row) {
  return row.kind == ParamKind::Number || row.kind == ParamKind::Angle;
}

}  // namespace

std::string DescribeRange(double lo, double hi) {
  if (std::isinf(lo) && std::isinf(hi)) return "any finite number";
  if (std::isinf(hi)) return "at least " + FormatBound(lo);
  if (std::isinf(lo)) return "at most " + FormatBound(hi);
  return "from " + FormatBound(lo) + " to " + FormatBound(hi);
}

std::string DescribeValid(const ValidSet& valid) {
  const auto one = [](const ParamRange& r) {
    return r.lo == r.hi ? FormatBound(r.lo) : DescribeRange(r.lo, r.hi);
  };
  // A second range with its bounds crossed means there is none. Otherwise 0 to 0 and 3 to 16 read
  // "0 or from 3 to 16".
  if (valid.second.lo > valid.second.hi) return one(valid.first);
  return one(valid.first) + " or " + one(valid.second);
}

std::string CliHelp(const ParamRow& row) {
  if (IsReal(row)) return std::string(row.cli.help) + ", " + DescribeValid(row.valid);
  return WithRange(row.cli.help, row);
}

std::string GeglDescription(const ParamRow& row) {
  if (row.gegl.description != nullptr) return WithRange(row.gegl.description, row);
  return IsReal(row) ? std::string(row.cli.help) : WithRange(row.cli.help, row);
}

}  // namespace morix

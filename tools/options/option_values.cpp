/*
 * Turns the text typed for an option into either a parsed value or a reason for refusing it, where
 * an empty reason means accepted. Numbers go through std::from_chars, which ignores the locale,
 * and count only if the parse consumed the whole text. The number checks get their range wording
 * from DescribeRange and DescribeValid, and the refusals that cite the text end with it quoted. No
 * state is kept between calls.
 */
#include "tools/options/option_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "params/param_text.h"

namespace morix {
namespace {

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Six significant digits are enough for a message: the largest float reads 3.40282e+38.
std::string FormatBound(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

}  // namespace

std::string Quoted(std::string_view text) {
  // Appended in order: a literal put in front of a temporary string is an insertion that moves it.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

std::optional<double> ParseFiniteNumber(std::string_view text) {
  // from_chars rejects a leading '+', which users type for rotations and offsets.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // With the '+' gone, "+-5" would otherwise parse as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses "5px" and "0x10", whose parse stops at the 'x' after reading 0.
  // from_chars also accepts "inf" and "nan", so isfinite has to turn those away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string CheckNumberIn(std::string_view text, double lo, double hi) {
  const std::optional<double> value = ParseFiniteNumber(text);
  // The engine takes every setting as a float; a double beyond its range would arrive as infinity.
  const bool fitsFloat = value && std::isfinite(static_cast<float>(*value));
  if (value && fitsFloat && *value >= lo && *value <= hi) return {};
  const std::string range = DescribeRange(lo, hi);
  // The open range is recognised by its exact wording, so a change of that phrase in DescribeRange
  // must be made here too, or the message would read "a number any finite number".
  std::string reason =
      "expects " + (range == "any finite number" ? range : "a number " + range) + ", got " + Quoted(text);
  // Added only for text that did parse: "1e39" is a finite double but too large for a float, and
  // an open range alone would not explain the refusal.
  if (value && !fitsFloat) {
    reason += ", beyond the single-precision range of " + FormatBound(std::numeric_limits<float>::max());
  }
  return reason;
}

std::string CheckWholeNumberIn(std::string_view text, long long lo, long long hi) {
  return CheckWholeNumberIn(text, ValidSet{{static_cast<double>(lo), static_cast<double>(hi)}});
}

std::string CheckWholeNumberIn(std::string_view text, const ValidSet& valid) {
  std::string_view digits = text;
  // from_chars takes '-' but not '+', so one '+' is dropped. In "+-5" and a lone "+" it stays, and
  // the parse then fails on it.
  if (!digits.empty() && digits.front() == '+' && digits.size() > 1 && digits[1] != '-')
    digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  const auto within = [value](const ParamRange& r) { return value >= r.lo && value <= r.hi; };
  if (whole && (within(valid.first) || within(valid.second))) return {};
  // A second range whose lo is above its hi is empty: no value falls within it, and the message
  // then describes a single range.
  const bool gap = valid.second.lo <= valid.second.hi;
  return "expects a whole number" + std::string(gap ? ", " : " ") + DescribeValid(valid) + ", got " +
         Quoted(text);
}

std::string CheckChoice(std::string_view text, std::span<const std::string_view> choices) {
  std::string list;
  // The list grows during the search and is complete only when nothing matched, which is the one
  // case that uses it.
  for (std::string_view choice : choices) {
    if (choice == text) return {};
    list += (list.empty() ? "" : ", ") + std::string(choice);
  }
  return "expects one of " + list + ", got " + Quoted(text);
}

std::string CheckFileName(std::string_view text) {
  return text.empty() ? "expects a file name, got an empty one" : std::string();
}

std::optional<std::pair<int32_t, int32_t>> ParsePixel(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto whole = [](std::string_view digits) -> std::optional<int32_t> {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Testing the first character for a digit refuses "-1" and "-0", which from_chars would take.
    // "1,2,3" fails as well, because the second part is "2,3" and its parse stops at the comma.
    if (digits.empty() || !IsDecimalDigit(digits.front()) || error != std::errc() ||
        end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return value;
  };
  const std::optional<int32_t> x = whole(text.substr(0, comma));
  const std::optional<int32_t> y = whole(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::string CheckPixel(std::string_view text) {
  if (ParsePixel(text)) return {};
  return "expects a pixel X,Y of two whole numbers from 0, got " + Quoted(text);
}

std::string CheckChannelName(std::string_view text) {
  return text.empty() ? "expects a channel name, got an empty one" : std::string();
}

std::string CheckColourSpaceName(std::string_view text) {
  return text.empty() ? "expects a colour space's name, got an empty one" : std::string();
}

}  // namespace morix

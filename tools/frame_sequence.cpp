#include "frame_sequence.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace morix {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<int32_t> ParseFrameNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::optional<FramePattern> FindFramePattern(std::string_view path) {
  // Only the file name holds the frame number; a '#' or '%' in a directory name is part of that name.
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  for (size_t end = path.size(); end > nameStart; --end) {
    const size_t i = end - 1;
    if (path[i] == '#') {
      size_t start = i;
      while (start > nameStart && path[start - 1] == '#') --start;
      return FramePattern{std::string(path.substr(0, start)), std::string(path.substr(i + 1)),
                          static_cast<int32_t>(i + 1 - start)};
    }
    if (path[i] == 'd') {
      size_t start = i;
      while (start > nameStart && IsDigit(path[start - 1])) --start;
      if (start == nameStart || path[start - 1] != '%') continue;
      const std::string_view width = path.substr(start, i - start);
      // "%4d" pads with spaces, which no frame numbering uses; only "%d" and "%0Nd" are patterns.
      if (!width.empty() && (width.front() != '0' || width.size() > 2)) continue;
      int32_t padding = 0;
      if (!width.empty()) std::from_chars(width.data(), width.data() + width.size(), padding);
      return FramePattern{std::string(path.substr(0, start - 1)), std::string(path.substr(i + 1)), padding};
    }
  }
  return std::nullopt;
}

std::string FramePath(const FramePattern& pattern, int32_t frame) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", pattern.padding > 0 ? pattern.padding : 1, frame);
  return pattern.prefix + digits + pattern.suffix;
}

std::optional<FrameRange> ParseFrameRange(std::string_view text) {
  const size_t dash = text.find('-');
  const std::optional<int32_t> first = ParseFrameNumber(text.substr(0, dash));
  const std::optional<int32_t> last =
      dash == std::string_view::npos ? first : ParseFrameNumber(text.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return FrameRange{*first, *last};
}

std::string CheckFrameRange(std::string_view text) {
  if (ParseFrameRange(text)) return {};
  return "expects FIRST-LAST, whole numbers from 0 to " + std::to_string(kMaxFrameNumber) +
         " with FIRST not above LAST, got '" + std::string(text) + "'";
}

}  // namespace morix

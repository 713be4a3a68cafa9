/*
 * Turns the text of a frame list and of file name patterns into concrete frame numbers and paths.
 * ParseFrameList splits the text at commas, has each item parsed into a range and checks it
 * against the earlier ones before a FrameList is built. FrameList keeps running totals, so an
 * index is mapped to its frame by a binary search. FramePlan puts the two together: it takes the
 * frame at an index and writes it through the input and output patterns.
 */
#include "tools/sequence/frame_sequence.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "tools/sequence/residue_classes.h"

namespace morix {
namespace {

std::optional<int32_t> ParseFrameNumber(std::string_view text) {
  // Nine digits at most keeps the value within kMaxFrameNumber and int32_t, so from_chars below
  // cannot overflow and its result needs no check.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

size_t MinWidth(const FramePattern& pattern) {
  return static_cast<size_t>(std::max<int32_t>(pattern.padding, 1));
}

std::string Digits(int64_t value, size_t width) {
  std::string digits = std::to_string(value);
  // The comparison also guards the subtraction, which is unsigned and would wrap for a value
  // longer than `width`.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::optional<FramePattern> FindFramePattern(std::string_view path) {
  // Only the file name holds the frame number; a '#' or '%' in a directory name is part of that name.
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // Scanning from the end makes the last pattern win. `end` stays one past the character looked
  // at, so the unsigned index never drops below zero.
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
      // A 'd' with no '%' before its digits is ordinary text, so the scan goes on to its left: in
      // "shot.%04d.dpx" the 'd' of "dpx" is passed over first.
      if (start == nameStart || path[start - 1] != '%') continue;
      const std::string_view width = path.substr(start, i - start);
      // "%4d" pads with spaces, which no frame numbering uses; only "%d" and "%0Nd" are patterns.
      if (!width.empty() && (width.front() != '0' || width.size() > 2)) continue;
      int32_t padding = 0;
      // "04" gives 4; a bare "%d" leaves 0, which MinWidth raises to one digit.
      if (!width.empty()) std::from_chars(width.data(), width.data() + width.size(), padding);
      return FramePattern{std::string(path.substr(0, start - 1)), std::string(path.substr(i + 1)), padding};
    }
  }
  return std::nullopt;
}

std::string FramePath(const FramePattern& pattern, int32_t frame) {
  return pattern.prefix + Digits(frame, MinWidth(pattern)) + pattern.suffix;
}

FrameList::FrameList(std::vector<FrameRange> ranges) : ranges_(std::move(ranges)) {
  size_t total = 0;
  // Running totals: "1-3,10" gives {3, 4}.
  for (const FrameRange& range : ranges_) starts_.push_back(total += range.Count());
}

int32_t FrameList::At(size_t index) const {
  // The first total above `index` marks its range. With {3, 4}, index 3 skips range 0, whose
  // indices end at 2, and lands on the first frame of range 1.
  const size_t r =
      static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin());
  const size_t within = index - (r == 0 ? 0 : starts_[r - 1]);
  return ranges_[r].first + static_cast<int32_t>(within) * ranges_[r].step;
}

std::optional<int32_t> FindSharedFrame(const FrameRange& a, const FrameRange& b) {
  // A range is the numbers that leave the same remainder as `first` modulo `step`, cut to its
  // bounds. For 1-10x3 and 2-10x2 the search runs from 2 to 10 and the smallest shared frame is 4.
  const std::optional<Residue> both = Combine({a.first, a.step}, {b.first, b.step});
  if (!both) return std::nullopt;
  const std::optional<int64_t> frame =
      LeastAtLeast(*both, std::max(a.first, b.first), std::min(a.last, b.last));
  if (!frame) return std::nullopt;
  return static_cast<int32_t>(*frame);
}

namespace {

std::string DescribeItem(std::string_view item) {
  std::string quoted;
  quoted.reserve(item.size() + 2);
  quoted += '\'';
  quoted += item;
  quoted += '\'';
  return quoted;
}

// One item of the list, or the reason it is not one.
std::optional<FrameRange> ParseItem(std::string_view item, std::string& error) {
  const size_t x = item.find('x');
  const size_t dash = item.find('-');
  std::optional<int32_t> step = 1;
  if (x != std::string_view::npos) {
    // Refuses both "5x2" and "5x2-9": the 'x' must come after the dash.
    if (dash == std::string_view::npos || x < dash) {
      error = "a step needs a range (FIRST-LASTxSTEP), got " + DescribeItem(item);
      return std::nullopt;
    }
    step = ParseFrameNumber(item.substr(x + 1));
    if (!step || *step < 1) {
      error = "expects a whole step of at least 1 after 'x', got " + DescribeItem(item);
      return std::nullopt;
    }
  }
  const std::string_view bounds = item.substr(0, x);
  // Without a dash, `bounds` is taken whole and serves as both ends. An item such as "-5" leaves
  // the first number empty and is refused below.
  const std::optional<int32_t> first = ParseFrameNumber(bounds.substr(0, dash));
  const std::optional<int32_t> last =
      dash == std::string_view::npos ? first : ParseFrameNumber(bounds.substr(dash + 1));
  if (!first || !last) {
    error = "expects N, FIRST-LAST or FIRST-LASTxSTEP with whole frame numbers from 0 to " +
            std::to_string(kMaxFrameNumber) + ", got " + DescribeItem(item);
    return std::nullopt;
  }
  if (*first > *last) {
    error = "the range " + DescribeItem(item) + " runs backwards; FIRST must not be above LAST";
    return std::nullopt;
  }
  return FrameRange{*first, *last, *step};
}

}  // namespace

ParsedFrames ParseFrameList(std::string_view text) {
  ParsedFrames parsed;
  std::vector<FrameRange> ranges;
  std::vector<std::string_view> items;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // Catches empty text, a doubled comma and a trailing one, after which `start` equals the
    // text's size and substr yields an empty view.
    if (item.empty()) {
      parsed.error = "expects frames separated by single commas, got '" + std::string(text) + "'";
      return parsed;
    }
    const std::optional<FrameRange> range = ParseItem(item, parsed.error);
    if (!range) return parsed;
    // A frame listed twice would be rendered twice into one file: a typing slip, refused rather than
    // guessed at. Each pair of items is compared once, from their bounds and steps.
    for (size_t i = 0; i < ranges.size(); ++i) {
      // "1-10,5" stops here with frame 5, naming both items.
      if (const std::optional<int32_t> frame = FindSharedFrame(ranges[i], *range)) {
        parsed.error = "frame " + std::to_string(*frame) + " is listed twice (in " + DescribeItem(items[i]) +
                       " and " + DescribeItem(item) + ")";
        return parsed;
      }
    }
    ranges.push_back(*range);
    // Kept in step with `ranges`, so index i names the same item in both; the views point into
    // `text`.
    items.push_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Set only once every item has passed, so a list and an error are never both present, and
  // FrameList gets the disjoint ranges it requires.
  parsed.list = FrameList(std::move(ranges));
  return parsed;
}

std::string CheckFrameList(std::string_view text) {
  return ParseFrameList(text).error;
}

size_t FramePlan::Count() const {
  // A still counts as one frame, whatever `frames` holds.
  return inputPattern ? frames.Count() : 1;
}

int32_t FramePlan::FrameNumber(size_t index) const {
  return inputPattern ? frames.At(index) : 0;
}

FrameJob FramePlan::At(size_t index) const {
  if (!inputPattern || !outputPattern) return {input, output};
  const int32_t frame = FrameNumber(index);
  return {FramePath(*inputPattern, frame), FramePath(*outputPattern, frame)};
}

}  // namespace morix

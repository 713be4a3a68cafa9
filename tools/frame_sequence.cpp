#include "tools/frame_sequence.h"

#include <algorithm>
#include <charconv>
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

size_t MinWidth(const FramePattern& pattern) {
  return static_cast<size_t>(std::max<int32_t>(pattern.padding, 1));
}

// `value` in decimal, zero-padded to `width`; longer when it needs more digits. A run of '#' may ask for
// more padding than any fixed buffer would hold.
std::string Digits(int64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

size_t DigitCount(int32_t value) {
  return std::to_string(value).size();
}

// A closed interval of digit strings of one width. At one width the order of strings is the order of the
// numbers they write, which lets the meeting of two patterns be worked out on strings of any length.
struct DigitInterval {
  std::string lo;
  std::string hi;
};

// The digit strings of `width` characters that `pattern` writes for the frames of `range`.
std::optional<DigitInterval> WrittenAtWidth(const FramePattern& pattern, size_t width, FrameRange range) {
  const size_t minWidth = MinWidth(pattern);
  if (width < minWidth) return std::nullopt;
  std::string lo = Digits(range.first, width);
  std::string hi = Digits(range.last, width);
  if (lo.size() > width) return std::nullopt;
  if (hi.size() > width) hi.assign(width, '9');
  // Wider than its padding, a number has no leading zero.
  if (width > minWidth) {
    const std::string least = "1" + std::string(width - 1, '0');
    if (lo < least) lo = least;
  }
  if (lo > hi) return std::nullopt;
  return DigitInterval{lo, hi};
}

// Adds or subtracts one to a digit string of fixed width; false when it would leave the width.
bool Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  return false;
}

bool Decrement(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '0') {
      --digits[i];
      return true;
    }
    digits[i] = '9';
  }
  return false;
}

// The strings Z of `length` digits for which `head` + Z + `tail` lies in `bounds` (same width).
std::optional<DigitInterval> WindowWithin(const std::string& head, size_t length, const std::string& tail,
                                          const DigitInterval& bounds) {
  const auto lowest = [&]() -> std::optional<std::string> {
    const std::string boundHead = bounds.lo.substr(0, head.size());
    if (head > boundHead) return std::string(length, '0');
    if (head < boundHead) return std::nullopt;
    std::string z = bounds.lo.substr(head.size(), length);
    if (tail >= bounds.lo.substr(head.size() + length)) return z;
    return Increment(z) ? std::optional<std::string>(z) : std::nullopt;
  }();
  const auto highest = [&]() -> std::optional<std::string> {
    const std::string boundHead = bounds.hi.substr(0, head.size());
    if (head < boundHead) return std::string(length, '9');
    if (head > boundHead) return std::nullopt;
    std::string z = bounds.hi.substr(head.size(), length);
    if (tail <= bounds.hi.substr(head.size() + length)) return z;
    return Decrement(z) ? std::optional<std::string>(z) : std::nullopt;
  }();
  if (!lowest || !highest || *lowest > *highest) return std::nullopt;
  return DigitInterval{*lowest, *highest};
}

int32_t FrameOf(const std::string& digits) {
  // The interval checks kept the value within the range, whatever the padding in front of it.
  int32_t value = 0;
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  std::from_chars(digits.data() + first, digits.data() + digits.size(), value);
  return value;
}

// One side of a name laid over the other: the character at `at` is fixed text, or digit `at - start` of
// the frame number when it falls in [start, start + width).
struct NameLayout {
  const FramePattern& pattern;
  size_t width;
  size_t start() const { return pattern.prefix.size(); }
  size_t size() const { return pattern.prefix.size() + width + pattern.suffix.size(); }
  bool IsDigit(size_t at) const { return at >= start() && at < start() + width; }
  char Text(size_t at) const {
    return at < start() ? pattern.prefix[at] : pattern.suffix[at - start() - width];
  }
};

// The meeting of the two patterns when the output writes `outWidth` digits and the input `inWidth`. Laid
// over each other, the two names fix each other's digits outside the stretch where both have digits; in
// that stretch, a shared run Z, both numbers must agree. Each number's bounds then bound Z.
std::optional<NameMeeting> MeetingAtWidths(const FramePattern& output, size_t outWidth,
                                           const FramePattern& input, size_t inWidth, FrameRange range) {
  const NameLayout out{output, outWidth};
  const NameLayout in{input, inWidth};
  if (out.size() != in.size()) return std::nullopt;
  const std::optional<DigitInterval> outBounds = WrittenAtWidth(output, outWidth, range);
  const std::optional<DigitInterval> inBounds = WrittenAtWidth(input, inWidth, range);
  if (!outBounds || !inBounds) return std::nullopt;

  std::string outDigits(outWidth, '?');
  std::string inDigits(inWidth, '?');
  for (size_t at = 0; at < out.size(); ++at) {
    const bool outDigit = out.IsDigit(at);
    const bool inDigit = in.IsDigit(at);
    if (!outDigit && !inDigit) {
      if (out.Text(at) != in.Text(at)) return std::nullopt;
    } else if (outDigit != inDigit) {
      const char text = outDigit ? in.Text(at) : out.Text(at);
      if (!IsDigit(text)) return std::nullopt;
      (outDigit ? outDigits[at - out.start()] : inDigits[at - in.start()]) = text;
    }
  }
  const size_t shareStart = std::max(out.start(), in.start());
  const size_t shareEnd = std::min(out.start() + outWidth, in.start() + inWidth);
  const size_t shared = shareEnd > shareStart ? shareEnd - shareStart : 0;
  // Without a shared run, Z is empty and sits at the end of both numbers.
  const size_t outAt = shared > 0 ? shareStart - out.start() : outWidth;
  const size_t inAt = shared > 0 ? shareStart - in.start() : inWidth;
  const std::optional<DigitInterval> outZ =
      WindowWithin(outDigits.substr(0, outAt), shared, outDigits.substr(outAt + shared), *outBounds);
  const std::optional<DigitInterval> inZ =
      WindowWithin(inDigits.substr(0, inAt), shared, inDigits.substr(inAt + shared), *inBounds);
  if (!outZ || !inZ) return std::nullopt;
  const std::string z = std::max(outZ->lo, inZ->lo);
  if (z > std::min(outZ->hi, inZ->hi)) return std::nullopt;
  return NameMeeting{FrameOf(outDigits.replace(outAt, shared, z)),
                     FrameOf(inDigits.replace(inAt, shared, z))};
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
  return pattern.prefix + Digits(frame, MinWidth(pattern)) + pattern.suffix;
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

size_t FramePlan::Count() const {
  return inputPattern ? static_cast<size_t>(range.last - range.first) + 1 : 1;
}

int32_t FramePlan::FrameNumber(size_t index) const {
  return inputPattern ? range.first + static_cast<int32_t>(index) : 0;
}

FrameJob FramePlan::At(size_t index) const {
  if (!inputPattern || !outputPattern) return {input, output};
  const int32_t frame = FrameNumber(index);
  return {FramePath(*inputPattern, frame), FramePath(*outputPattern, frame)};
}

std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, const FramePattern& input,
                                           FrameRange range) {
  // A frame number is written with at least its padding and at most the digits of the last frame; a
  // handful of widths per side, each pair settled by MeetingAtWidths.
  const auto widths = [&range](const FramePattern& p) {
    return std::pair{std::max(MinWidth(p), DigitCount(range.first)),
                     std::max(MinWidth(p), DigitCount(range.last))};
  };
  const auto [outLo, outHi] = widths(output);
  const auto [inLo, inHi] = widths(input);
  for (size_t outWidth = outLo; outWidth <= outHi; ++outWidth) {
    for (size_t inWidth = inLo; inWidth <= inHi; ++inWidth) {
      if (auto meeting = MeetingAtWidths(output, outWidth, input, inWidth, range)) return meeting;
    }
  }
  return std::nullopt;
}

}  // namespace morix

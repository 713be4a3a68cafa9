#include "tools/frame_sequence.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <system_error>
#include <utility>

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

int64_t Mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// The inverse of `a` modulo `m` (a and m coprime, m >= 1), by the extended Euclidean algorithm.
int64_t Inverse(int64_t a, int64_t m) {
  int64_t r0 = Mod(a, m), r1 = m, s0 = 1, s1 = 0;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    r0 = std::exchange(r1, r0 - q * r1);
    s0 = std::exchange(s1, s0 - q * s1);
  }
  return Mod(s0, m);
}

// The integers x with x = residue (mod modulus); every integer when modulus is 1.
struct Residue {
  int64_t residue = 0;
  int64_t modulus = 1;
};

// The x with factor * x = target (mod m), m <= kMaxFrameNumber + 1; nullopt when there is none.
std::optional<Residue> SolveLinear(int64_t factor, int64_t target, int64_t m) {
  factor = Mod(factor, m);
  target = Mod(target, m);
  const int64_t g = std::gcd(factor, m);
  if (target % g != 0) return std::nullopt;
  const int64_t n = m / g;
  return Residue{Mod((target / g) % n * Inverse(factor / g, n), n), n};
}

// Both conditions at once (the Chinese remainder theorem for moduli that need not be coprime). The moduli
// here are steps of at most a billion, so their least common multiple fits in 64 bits.
std::optional<Residue> Combine(Residue a, Residue b) {
  const int64_t g = std::gcd(a.modulus, b.modulus);
  const int64_t difference = b.residue - a.residue;
  if (difference % g != 0) return std::nullopt;
  const int64_t n = b.modulus / g;
  const int64_t t = Mod(Mod(difference / g, n) * Inverse(a.modulus / g, n), n);
  const int64_t lcm = a.modulus * n;
  return Residue{Mod(a.residue + a.modulus * t, lcm), lcm};
}

// The least x >= lo of `r`; nullopt when it is above hi.
std::optional<int64_t> LeastAtLeast(const Residue& r, int64_t lo, int64_t hi) {
  const int64_t x = lo + Mod(r.residue - lo, r.modulus);
  if (x > hi) return std::nullopt;
  return x;
}

// A run of at most a billion's digits (leading zeros allowed) as a number.
int64_t NumberOf(const std::string& digits) {
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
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
std::optional<NameMeeting> MeetingAtWidths(const FramePattern& output, size_t outWidth, FrameRange outRange,
                                           const FramePattern& input, size_t inWidth, FrameRange inRange) {
  const NameLayout out{output, outWidth};
  const NameLayout in{input, inWidth};
  if (out.size() != in.size()) return std::nullopt;
  const std::optional<DigitInterval> outBounds = WrittenAtWidth(output, outWidth, outRange);
  const std::optional<DigitInterval> inBounds = WrittenAtWidth(input, inWidth, inRange);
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
  const std::string zLo = std::max(outZ->lo, inZ->lo);
  const std::string zHi = std::min(outZ->hi, inZ->hi);
  if (zLo > zHi) return std::nullopt;
  // Every Z of [zLo, zHi] writes a frame within both ranges' bounds; with steps, only some of them write
  // frames that the ranges hold. Each frame is an affine function of Z, so the Z that land on both steps
  // form one residue class, whose least member at or above zLo is the answer. The bounds keep each frame
  // below a billion, so a Z above zero stands in front of at most nine digits.
  const auto affine = [&](std::string digits, size_t at, const FrameRange& range) -> std::optional<Residue> {
    const size_t tail = digits.size() - at - shared;
    int64_t scale = 1;
    for (size_t i = 0; i < tail && scale <= kMaxFrameNumber; ++i) scale *= 10;
    const int64_t base = NumberOf(digits.replace(at, shared, std::string(shared, '0')));
    return SolveLinear(scale, range.first - base, range.step);
  };
  const std::optional<Residue> outClass = affine(outDigits, outAt, outRange);
  const std::optional<Residue> inClass = affine(inDigits, inAt, inRange);
  if (!outClass || !inClass) return std::nullopt;
  const std::optional<Residue> both = Combine(*outClass, *inClass);
  if (!both) return std::nullopt;
  const std::optional<int64_t> z = LeastAtLeast(*both, NumberOf(zLo), NumberOf(zHi));
  if (!z) return std::nullopt;
  // Without a shared run Z is empty and its only value is zero.
  std::string zText = shared > 0 ? std::to_string(*z) : std::string();
  zText.insert(0, shared - zText.size(), '0');
  return NameMeeting{FrameOf(outDigits.replace(outAt, shared, zText)),
                     FrameOf(inDigits.replace(inAt, shared, zText))};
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

FrameList::FrameList(std::vector<FrameRange> ranges) : ranges_(std::move(ranges)) {
  size_t total = 0;
  for (const FrameRange& range : ranges_) starts_.push_back(total += range.Count());
}

int32_t FrameList::At(size_t index) const {
  const size_t r =
      static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin());
  const size_t within = index - (r == 0 ? 0 : starts_[r - 1]);
  return ranges_[r].first + static_cast<int32_t>(within) * ranges_[r].step;
}

std::optional<int32_t> FindSharedFrame(const FrameRange& a, const FrameRange& b) {
  const std::optional<Residue> both = Combine({a.first, a.step}, {b.first, b.step});
  if (!both) return std::nullopt;
  const std::optional<int64_t> frame =
      LeastAtLeast(*both, std::max(a.first, b.first), std::min(a.last, b.last));
  if (!frame) return std::nullopt;
  return static_cast<int32_t>(*frame);
}

namespace {

std::string DescribeItem(std::string_view item) {
  return "'" + std::string(item) + "'";
}

// One item of the list, or the reason it is not one.
std::optional<FrameRange> ParseItem(std::string_view item, std::string& error) {
  const size_t x = item.find('x');
  const size_t dash = item.find('-');
  std::optional<int32_t> step = 1;
  if (x != std::string_view::npos) {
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
    if (item.empty()) {
      parsed.error = "expects frames separated by single commas, got '" + std::string(text) + "'";
      return parsed;
    }
    const std::optional<FrameRange> range = ParseItem(item, parsed.error);
    if (!range) return parsed;
    // A frame listed twice would be rendered twice into one file: a typing slip, refused rather than
    // guessed at. Each pair of items is compared once, from their bounds and steps.
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (const std::optional<int32_t> frame = FindSharedFrame(ranges[i], *range)) {
        parsed.error = "frame " + std::to_string(*frame) + " is listed twice (in " + DescribeItem(items[i]) +
                       " and " + DescribeItem(item) + ")";
        return parsed;
      }
    }
    ranges.push_back(*range);
    items.push_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  parsed.list = FrameList(std::move(ranges));
  return parsed;
}

std::string CheckFrameList(std::string_view text) {
  return ParseFrameList(text).error;
}

size_t FramePlan::Count() const {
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

std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, FrameRange outputFrames,
                                           const FramePattern& input, FrameRange inputFrames) {
  // A frame number is written with at least its padding and at most the digits of the last frame; a
  // handful of widths per side, each pair settled by MeetingAtWidths.
  const auto widths = [](const FramePattern& p, const FrameRange& range) {
    return std::pair{std::max(MinWidth(p), DigitCount(range.first)),
                     std::max(MinWidth(p), DigitCount(range.last))};
  };
  const auto [outLo, outHi] = widths(output, outputFrames);
  const auto [inLo, inHi] = widths(input, inputFrames);
  for (size_t outWidth = outLo; outWidth <= outHi; ++outWidth) {
    for (size_t inWidth = inLo; inWidth <= inHi; ++inWidth) {
      if (auto meeting = MeetingAtWidths(output, outWidth, outputFrames, input, inWidth, inputFrames)) {
        return meeting;
      }
    }
  }
  return std::nullopt;
}

std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, const FramePattern& input,
                                           const FrameList& frames) {
  for (const FrameRange& outputFrames : frames.Ranges()) {
    for (const FrameRange& inputFrames : frames.Ranges()) {
      if (auto meeting = FindNameMeeting(output, outputFrames, input, inputFrames)) return meeting;
    }
  }
  return std::nullopt;
}

}  // namespace morix

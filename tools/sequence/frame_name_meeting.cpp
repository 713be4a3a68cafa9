#include "tools/sequence/frame_name_meeting.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "tools/sequence/residue_classes.h"

namespace morix {
namespace {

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
    std::string least(width, '0');
    least.front() = '1';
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

std::optional<int32_t> FindFrameNamed(const FramePattern& pattern, const FrameList& frames,
                                      std::string_view name) {
  const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
  if (name.size() <= fixed || !name.starts_with(pattern.prefix) || !name.ends_with(pattern.suffix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(pattern.prefix.size(), name.size() - fixed);
  if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  const size_t significant = digits.size() - std::min(digits.find_first_not_of('0'), digits.size() - 1);
  if (significant > DigitCount(kMaxFrameNumber)) return std::nullopt;
  const int32_t frame = FrameOf(std::string(digits));
  // Only one spelling of a number is written: its padding, and no leading zero beyond it.
  if (Digits(frame, MinWidth(pattern)) != digits) return std::nullopt;
  for (const FrameRange& range : frames.Ranges()) {
    if (frame >= range.first && frame <= range.last && (frame - range.first) % range.step == 0) return frame;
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

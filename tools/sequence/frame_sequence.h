#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morix {

// Where a file name holds its frame number: a run of '#' ("shot.####.exr", zero-padded to the run's
// length) or a printf-style "%d" / "%0Nd" ("shot.%04d.exr").
struct FramePattern {
  std::string prefix;   // the text before the pattern
  std::string suffix;   // the text after it
  int32_t padding = 0;  // minimum number of digits; 0 or 1 means none
};

// The frame pattern in the file name of `path` (directories are not searched), the last one when there are
// several; nullopt when there is none. Pure.
std::optional<FramePattern> FindFramePattern(std::string_view path);

// Whether `c` is a decimal digit, '0' to '9', whatever the locale. Pure.
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The least number of digits `pattern` writes a frame number with: its padding, at least 1. Pure.
size_t MinWidth(const FramePattern& pattern);

// `value` (not negative) in decimal, zero-padded to `width`; longer when it needs more digits. A run of '#'
// may ask for more padding than any fixed buffer would hold. Pure.
std::string Digits(int64_t value, size_t width);

// The file name of `frame` (not negative). Pure.
std::string FramePath(const FramePattern& pattern, int32_t frame);

// The frames FIRST, FIRST + STEP, ... up to LAST (LAST itself only when the step lands on it); FIRST <= LAST,
// both in [0, kMaxFrameNumber], STEP >= 1.
struct FrameRange {
  int32_t first = 0;
  int32_t last = 0;
  int32_t step = 1;
  size_t Count() const { return static_cast<size_t>((last - first) / step) + 1; }
  friend bool operator==(const FrameRange&, const FrameRange&) = default;
};
inline constexpr int32_t kMaxFrameNumber = 999999999;

// The frames of --frames: its ranges in the order they were written, no frame in two of them, so a list
// is rendered as typed and every output is written once. Frames are worked out only when asked for.
class FrameList {
 public:
  FrameList() = default;
  // `ranges` must not share a frame (FindSharedFrame).
  explicit FrameList(std::vector<FrameRange> ranges);

  const std::vector<FrameRange>& Ranges() const { return ranges_; }
  size_t Count() const { return starts_.empty() ? 0 : starts_.back(); }
  int32_t At(size_t index) const;  // index < Count(); O(log of the number of ranges)

 private:
  std::vector<FrameRange> ranges_;
  std::vector<size_t> starts_;  // starts_[i]: the list index just past range i
};

// The grammar of --frames: comma-separated items, each a frame "N", a range "FIRST-LAST" or a stepped range
// "FIRST-LASTxSTEP"; no spaces. Either a list or the reason the text is not one, naming the item at fault.
struct ParsedFrames {
  std::optional<FrameList> list;
  std::string error;
};
ParsedFrames ParseFrameList(std::string_view text);

// The option check of --frames: empty when `text` is a valid list, else the reason. Pure.
std::string CheckFrameList(std::string_view text);

// The smallest frame that both ranges hold; nullopt when they share none. Cost independent of their length.
// Pure.
std::optional<int32_t> FindSharedFrame(const FrameRange& a, const FrameRange& b);

// The input and output names of one frame.
struct FrameJob {
  std::string input;
  std::string output;
};

// The frames of one render: a still, or a sequence whose names are made only when asked for, so that a
// range of any length costs nothing until its frames are rendered.
struct FramePlan {
  std::string input;  // a still's names; ignored for a sequence
  std::string output;
  std::optional<FramePattern> inputPattern;  // both set for a sequence, both unset for a still
  std::optional<FramePattern> outputPattern;
  FrameList frames;

  size_t Count() const;
  int32_t FrameNumber(size_t index) const;  // index < Count(); 0 for a still
  FrameJob At(size_t index) const;          // index < Count()
};

}  // namespace morix

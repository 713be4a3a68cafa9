#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The file name of `frame` (not negative). Pure.
std::string FramePath(const FramePattern& pattern, int32_t frame);

// An inclusive range of frame numbers, FIRST <= LAST, both in [0, kMaxFrameNumber].
struct FrameRange {
  int32_t first = 0;
  int32_t last = 0;
  friend bool operator==(const FrameRange&, const FrameRange&) = default;
};
inline constexpr int32_t kMaxFrameNumber = 999999999;

// "FIRST-LAST" or a single "N"; nullopt for anything else, a reversed range included. Pure.
std::optional<FrameRange> ParseFrameRange(std::string_view text);

// The option check of --frames: empty when `text` is a valid range, else the reason. Pure.
std::string CheckFrameRange(std::string_view text);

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
  FrameRange range;

  size_t Count() const;
  int32_t FrameNumber(size_t index) const;  // index < Count(); 0 for a still
  FrameJob At(size_t index) const;          // index < Count()
};

// Two frames of a sequence that share a name: the output of `outputFrame` is the input of `inputFrame`.
struct NameMeeting {
  int32_t outputFrame = 0;
  int32_t inputFrame = 0;
  friend bool operator==(const NameMeeting&, const NameMeeting&) = default;
};

// A frame of `range` whose name under `output` is the name of a frame of `range` under `input`, the two
// frames equal or not; nullopt when no name is shared. Names are compared as strings, as they are written.
// The answer comes from the patterns alone, so its cost does not grow with the range. Pure.
std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, const FramePattern& input,
                                           FrameRange range);

}  // namespace morix

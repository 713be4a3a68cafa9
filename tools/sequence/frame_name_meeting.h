#pragma once

// Whether a sequence's outputs would overwrite its own inputs: the frame whose output name is another
// frame's input name, worked out from the two name patterns and the frame ranges rather than by listing
// names, so that a range of any length costs the same.

#include <cstdint>
#include <optional>
#include <string_view>

#include "tools/sequence/frame_sequence.h"

namespace morix {

// Two frames of a sequence that share a name: the output of `outputFrame` is the input of `inputFrame`.
struct NameMeeting {
  int32_t outputFrame = 0;
  int32_t inputFrame = 0;
  friend bool operator==(const NameMeeting&, const NameMeeting&) = default;
};

// A frame of `outputFrames` whose name under `output` is the name of a frame of `inputFrames` under `input`,
// the two frames equal or not; nullopt when no name is shared. Names are compared as strings, as they are
// written. The answer comes from the patterns and the ranges' bounds and steps alone, so its cost does not
// grow with the ranges' length. Pure.
std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, FrameRange outputFrames,
                                           const FramePattern& input, FrameRange inputFrames);
inline std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, const FramePattern& input,
                                                  FrameRange range) {
  return FindNameMeeting(output, range, input, range);
}

// The same over every pair of ranges of `frames`: an output of any frame of the list that is the input of
// any frame of the list. Its cost grows with the number of ranges written, never with their length.
std::optional<NameMeeting> FindNameMeeting(const FramePattern& output, const FramePattern& input,
                                           const FrameList& frames);

// The frame of `frames` whose name under `pattern` is `name` (a name spells one number, so there is at most
// one); nullopt when `pattern` writes `name` for none of them. Names are compared as strings, as they are
// written; the cost grows with the number of ranges written, never with their length. Pure.
std::optional<int32_t> FindFrameNamed(const FramePattern& pattern, const FrameList& frames,
                                      std::string_view name);

}  // namespace morix

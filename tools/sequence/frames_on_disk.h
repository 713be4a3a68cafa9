#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/sequence/frame_sequence.h"

namespace morix {

// The frames of `pattern` whose files are in its folder, ascending: the names that FramePath writes (so
// "shot.01.exr" is no frame of "shot.####.exr"), regular files or links to them. Empty when the folder
// cannot be read.
std::vector<int32_t> FramesOnDisk(const FramePattern& pattern);

// Ascending frames as a --frames list: one range where they are evenly spaced ("1001-1100", "1001-1097x4"),
// else their runs ("1,5,9-12"); with more runs than a list is worth typing, the range from the first to the
// last, `gaps` set. Pure.
struct FramesText {
  std::string list;
  bool gaps = false;
};
FramesText DescribeFrames(std::span<const int32_t> frames);

// What to add to a still render whose IN holds a frame pattern: "IN holds a frame pattern: add --frames
// 1001-1100 (the frames on disk)"; with gaps, "... --missing skip"; with none, that no file of it is there.
std::string FramesHint(const FramePattern& pattern);

}  // namespace morix

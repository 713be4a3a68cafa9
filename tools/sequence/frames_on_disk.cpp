/*
 * Scans a pattern's folder for its frames and words them as a --frames suggestion. FramesHint
 * takes the sorted numbers from FramesOnDisk, has DescribeFrames shorten them, and wraps the list
 * in a message. DescribeFrames needs that ascending order without duplicates, since it looks at
 * neighbours only.
 */
#include "tools/sequence/frames_on_disk.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace morix {
namespace {

constexpr size_t kMostRunsListed = 4;

std::string RangeText(int32_t first, int32_t last, int32_t step) {
  std::string text = std::to_string(first);
  if (last == first) return text;
  text += '-';
  text += std::to_string(last);
  if (step > 1) {
    text += 'x';
    text += std::to_string(step);
  }
  return text;
}

}  // namespace

std::vector<int32_t> FramesOnDisk(const FramePattern& pattern) {
  const size_t slash = pattern.prefix.rfind('/');
  // The slash stays on, so a prefix of "/shot." gives the folder "/" and not an empty name.
  const std::string folder = slash == std::string::npos ? "." : pattern.prefix.substr(0, slash + 1);
  const std::string_view lead = slash == std::string::npos
                                    ? std::string_view(pattern.prefix)
                                    : std::string_view(pattern.prefix).substr(slash + 1);
  const size_t width = MinWidth(pattern);
  std::vector<int32_t> frames;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The length test leaves at least one character for the number and keeps lead and suffix from
    // overlapping: "a.exr" starts with "a." and ends with ".exr", yet 5 - 2 - 4 would wrap around
    // below.
    if (name.size() <= lead.size() + pattern.suffix.size() || !name.starts_with(lead) ||
        !name.ends_with(pattern.suffix)) {
      continue;
    }
    const std::string_view digits =
        std::string_view(name).substr(lead.size(), name.size() - lead.size() - pattern.suffix.size());
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
    int32_t frame = 0;
    const auto [at, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), frame);
    if (fault != std::errc() || at != digits.data() + digits.size() || frame > kMaxFrameNumber) continue;
    // Writing the number back must give the same digits, which rejects other paddings and lets
    // each frame in at most once.
    if (Digits(frame, width) != digits) continue;
    // Kept apart from `error`, which ends the loop: a broken link skips just its own entry.
    std::error_code kind;
    if (!std::filesystem::is_regular_file(entry->path(), kind)) continue;
    frames.push_back(frame);
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

FramesText DescribeFrames(std::span<const int32_t> frames) {
  if (frames.empty()) return {};
  // Two frames are always evenly spaced, so they go to the runs instead: 1 and 5 become "1,5", not
  // "1-5x4".
  if (frames.size() > 2) {
    const int32_t step = frames[1] - frames[0];
    bool even = true;
    for (size_t i = 2; i < frames.size() && even; ++i) even = frames[i] - frames[i - 1] == step;
    if (even) return {RangeText(frames.front(), frames.back(), step), false};
  }
  std::vector<std::string> runs;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    runs.push_back(RangeText(frames[i], frames[j], 1));
    i = j + 1;
  }
  // Frames 1, 3, 4, 6, 8, 10 make five runs, so the text is "1-10" with gaps set.
  if (runs.size() > kMostRunsListed) return {RangeText(frames.front(), frames.back(), 1), true};
  std::string list;
  for (const std::string& run : runs) {
    if (!list.empty()) list += ',';
    list += run;
  }
  return {list, false};
}

std::string FramesHint(const FramePattern& pattern) {
  const std::vector<int32_t> frames = FramesOnDisk(pattern);
  if (frames.empty()) return "IN holds a frame pattern: add --frames LIST (no file of it is on disk)";
  const FramesText text = DescribeFrames(frames);
  if (text.gaps) {
    return "IN holds a frame pattern: add --frames " + text.list +
           " --missing skip (the frames on disk, with gaps)";
  }
  return "IN holds a frame pattern: add --frames " + text.list + " (the frames on disk)";
}

}  // namespace morix

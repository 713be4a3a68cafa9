#pragma once

// The files that one run of `morix render` reads (IN, a map) and writes (OUT, --radius-out), and the rule
// that holds them apart: no file that the run writes is a file that it reads or another file that it
// writes. Otherwise an earlier frame would replace a later frame's input or map before it is read, or the
// user's input or map would be lost, or one written image would be lost under the other. (The temporary
// files of an output are created exclusively under fresh names, so they can never be any of these.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sequence/frame_sequence.h"

namespace morix {

struct DefocusPlan;
struct RenderOptions;

// One file option of a run: a still name, or a frame pattern that follows the frames of a sequence.
struct RunFile {
  std::string option;  // as messages name it: "IN", "OUT", "--blur-map", "--depth-map" or "--radius-out"
  std::string noun;    // what the file is to the run: "input", "output", "map" or "radius image"
  bool written = false;
  std::string path;                     // as typed
  std::optional<FramePattern> pattern;  // set when the name follows the frames

  // The name of frame `frame` (any frame for a still name).
  std::string PathOf(int32_t frame) const;
};

// The files of the run that `options` describe, whose frames are `plan`'s and whose map (when any) is
// `map`: the files read first (IN, the map), then the files written (OUT, --radius-out). Pure.
std::vector<RunFile> FilesOfRun(const RenderOptions& options, const FramePlan& plan, const DefocusPlan* map);

// Throws a usage error (exit code 2) naming both options when a file of `files` that is written has the
// name of a file that is read, or of another that is written, on any frame of `frames` (ignored when no
// name follows the frames): equal names, equal patterns, patterns that meet on some frame of the list, a
// still name that a pattern writes for one of its frames. Names are compared as written, file name against
// file name, in one folder however its path is spelt (the folders are looked up; nothing else is). The cost
// grows with the number of ranges in `frames`, never with their length.
void CheckNamesApart(const std::vector<RunFile>& files, const FrameList& frames);

// Throws CliError (exit code 1) naming the written file when, on frame `frame`, a file of `files` that is
// written is through a link (symbolic or hard: the same device and inode) a file that is read, or the file
// another one writes (an output that is a link writes the file it names). Asks the file system about
// this frame's names only; a file that does not exist yet clashes only with a write to the same new file.
void CheckFilesApart(const std::vector<RunFile>& files, int32_t frame);

}  // namespace morix

#include "tools/sequence/run_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tools/cli_errors.h"
#include "tools/image_files/output_file.h"
#include "tools/options/defocus_plan.h"
#include "tools/options/render_options.h"
#include "tools/sequence/frame_name_meeting.h"

namespace morix {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of a name: a still's path, or a pattern's prefix (the frame number is only ever in the
// file name).
std::string FolderOf(const RunFile& file) {
  return DirectoryOf(file.pattern ? file.pattern->prefix : file.path);
}

FramePattern WithoutDirectory(FramePattern pattern) {
  const size_t slash = pattern.prefix.find_last_of('/');
  if (slash != std::string::npos) pattern.prefix.erase(0, slash + 1);
  return pattern;
}

// Two folders are one when they exist as one, however spelt; a folder that does not exist yet (a write
// that will fail on it) is compared by its path.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// Where two names of a run meet: the name, and the frame of each side (unset for a still name).
struct Meeting {
  std::string path;  // as the written side spells it
  std::optional<int32_t> writtenFrame;
  std::optional<int32_t> otherFrame;
};

std::optional<Meeting> MeetingOf(const RunFile& written, const RunFile& other, const FrameList& frames) {
  if (!SameFolder(FolderOf(written), FolderOf(other))) return std::nullopt;
  if (written.pattern && other.pattern) {
    const std::optional<NameMeeting> met =
        FindNameMeeting(WithoutDirectory(*written.pattern), WithoutDirectory(*other.pattern), frames);
    if (!met) return std::nullopt;
    return Meeting{written.PathOf(met->outputFrame), met->outputFrame, met->inputFrame};
  }
  if (written.pattern) {
    const std::optional<int32_t> frame =
        FindFrameNamed(WithoutDirectory(*written.pattern), frames, NameOf(other.path));
    if (!frame) return std::nullopt;
    return Meeting{written.PathOf(*frame), frame, std::nullopt};
  }
  if (other.pattern) {
    const std::optional<int32_t> frame =
        FindFrameNamed(WithoutDirectory(*other.pattern), frames, NameOf(written.path));
    if (!frame) return std::nullopt;
    return Meeting{written.path, std::nullopt, frame};
  }
  if (NameOf(written.path) != NameOf(other.path)) return std::nullopt;
  return Meeting{written.path, std::nullopt, std::nullopt};
}

std::string OfFrame(const std::optional<int32_t>& frame) {
  return frame ? " of frame " + std::to_string(*frame) : std::string(" of every frame");
}

// "OUT and --blur-map name one file, o.0001.exr: the output and the map of frame 1; a run never writes a
// file that it reads".
std::string ClashMessage(const RunFile& written, const RunFile& other, const Meeting& meeting) {
  std::string message = written.option + " and " + other.option + " name one file, " + meeting.path;
  if (written.pattern || other.pattern) {
    message += ": the " + written.noun;
    if (meeting.writtenFrame && meeting.writtenFrame == meeting.otherFrame) {
      message += " and the " + other.noun + OfFrame(meeting.writtenFrame);
    } else {
      message += OfFrame(meeting.writtenFrame) + " and the " + other.noun + OfFrame(meeting.otherFrame);
    }
  }
  return message +
         (other.written ? "; a run writes each file once" : "; a run never writes a file that it reads");
}

// Calls `visit` for each pair of a written file and another file of the run, each pair of written files
// once; stops at the first call that returns true.
void ForEachPair(const std::vector<RunFile>& files,
                 const std::function<bool(const RunFile& written, const RunFile& other)>& visit) {
  for (size_t w = 0; w < files.size(); ++w) {
    if (!files[w].written) continue;
    for (size_t o = 0; o < files.size(); ++o) {
      if (o == w || (files[o].written && o < w)) continue;
      if (visit(files[w], files[o])) return;
    }
  }
}

// A file as the file system knows it: an existing file's device and inode, or for a file not yet written
// its folder's and its name.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file
  bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileKey{st.st_dev, st.st_ino, {}};
}

// A read is of the file its name leads to; a write replaces the file its links lead to (PendingOutput),
// which may be a new file.
std::optional<FileKey> KeyOf(const RunFile& file, int32_t frame) {
  if (!file.written) return KeyOf(file.PathOf(frame));
  const std::string target = ResolveOutputPath(file.PathOf(frame));
  if (std::optional<FileKey> existing = KeyOf(target)) return existing;
  std::optional<FileKey> folder = KeyOf(DirectoryOf(target));
  if (folder) folder->name = NameOf(target);
  return folder;
}

}  // namespace

std::string RunFile::PathOf(int32_t frame) const {
  return pattern ? FramePath(*pattern, frame) : path;
}

std::vector<RunFile> FilesOfRun(const RenderOptions& options, const FramePlan& plan, const DefocusPlan* map) {
  std::vector<RunFile> files;
  files.push_back({"IN", "input", false, options.input, plan.inputPattern});
  if (map != nullptr) files.push_back({map->option, "map", false, map->path, map->pattern});
  files.push_back({"OUT", "output", true, options.output, plan.outputPattern});
  if (options.radiusOut) {
    std::optional<FramePattern> pattern;
    if (plan.outputPattern) pattern = FindFramePattern(*options.radiusOut);
    files.push_back({"--radius-out", "radius image", true, *options.radiusOut, pattern});
  }
  return files;
}

void CheckNamesApart(const std::vector<RunFile>& files, const FrameList& frames) {
  ForEachPair(files, [&frames](const RunFile& written, const RunFile& other) {
    if (const std::optional<Meeting> meeting = MeetingOf(written, other, frames)) {
      throw UsageError(ClashMessage(written, other, *meeting));
    }
    return false;
  });
}

void CheckFilesApart(const std::vector<RunFile>& files, int32_t frame) {
  std::vector<std::optional<FileKey>> keys;
  for (const RunFile& file : files) keys.push_back(KeyOf(file, frame));
  ForEachPair(files, [&](const RunFile& written, const RunFile& other) {
    const std::optional<FileKey>& a = keys[size_t(&written - files.data())];
    const std::optional<FileKey>& b = keys[size_t(&other - files.data())];
    if (a && b && *a == *b) {
      throw FileError(written.PathOf(frame), "is the " + other.noun + " " + other.PathOf(frame) + " (" +
                                                 other.option +
                                                 ") under another name; refusing to overwrite "
                                                 "it with " +
                                                 written.option);
    }
    return false;
  });
}

}  // namespace morix

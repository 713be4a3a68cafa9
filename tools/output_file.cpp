/*
 * Writes an output through a temporary file beside its target, so that the target changes only by
 * a rename. The constructor creates the file, the caller fills it through TempPath(), and Commit()
 * moves it into place; without a successful Commit() the destructor deletes it. The free functions
 * look at paths beforehand, and failures here are thrown as a CliError that names the target, not
 * the temporary file.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli_errors.h"

namespace morix {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // A slash at the front is the root itself: "/a.exr" gives "/", where substr would give an empty
  // string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension, so ".exr" has none, while "shot.0001.exr"
  // gives ".exr".
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

CliError CannotWrite(const std::string& target, int error) {
  return FileError(target, std::string("cannot write: ") + std::strerror(error));
}

// mkstemps creates files readable by the owner only; an output should get what any new file gets.
mode_t NewFileMode() {
  // umask can be read only by setting it, so the old mask is put back at once. A mask of 022 gives
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PendingOutput::PendingOutput(std::string target) : target_(std::move(target)) {
  const std::string name = NameOf(target_);
  const std::string extension = ExtensionOf(name);
  // For "out/a.exr" this is "out/.a.exr.XXXXXX.exr". mkstemps replaces the six X's in place, so it
  // needs a writable, null-terminated buffer and the length of the suffix after them, here 4.
  std::string pattern = DirectoryOf(target_) + "/." + name + ".XXXXXX" + extension;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (fd < 0) throw CannotWrite(target_, errno);
  tempPath_ = buffer.data();
  ::fchmod(fd, NewFileMode());
  ::close(fd);
}

PendingOutput::~PendingOutput() {
  if (!committed_) std::remove(tempPath_.c_str());
}

void PendingOutput::Commit() {
  // Both names lie in one directory, which lets rename replace the target in a single step. The
  // flag is set only after success, so a failed rename leaves the file to the destructor.
  if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) throw CannotWrite(target_, errno);
  committed_ = true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  // stat follows symbolic links, so a link and the file it points to count as the same.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void CheckOutputDirectory(const std::string& target) {
  struct stat st {};
  // A target that does not exist yet is no error here; only an existing directory is refused.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw CannotWrite(target, EISDIR);
  const std::string directory = DirectoryOf(target);
  if (::stat(directory.c_str(), &st) != 0) throw CannotWrite(target, errno);
  if (!S_ISDIR(st.st_mode)) throw CannotWrite(target, ENOTDIR);
  // Adding or renaming an entry takes both write and search permission on the directory.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) throw CannotWrite(target, errno);
}

}  // namespace morix

#include "tools/image_files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "tools/cli_errors.h"
#include "tools/image_files/interrupt.h"

namespace morix {
namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one path
constexpr int kNameAttempts = 100;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

CliError CannotWrite(const std::string& target, int error) {
  return FileError(target, std::string("cannot write: ") + std::strerror(error));
}

size_t NameMaxOf(const std::string& directory) {
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

std::string UniquePart() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread: the output and the radius image are named on different threads.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string unique(6, 'x');
  for (char& c : unique) c = kLetters[pick(random)];
  return unique;
}

// The file's mode and owner are what the user set on the output; a replacement keeps them. Changing the
// owner is allowed only to the superuser (the group to its members), so a refusal there is not a failure;
// the owner goes first because changing it clears set-user-ID bits that the mode then restores.
void KeepAttributes(int fd, const std::string& existing, const std::string& target) {
  struct stat st {};
  if (::stat(existing.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), st.st_gid);
  if (::fchmod(fd, st.st_mode & 07777) != 0) throw CannotWrite(target, errno);
}

// Without this the rename itself may not survive a power cut, though the file's contents would.
void SyncDirectory(const std::string& directory, const std::string& target) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw CannotWrite(target, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot flush a folder and say so; there is nothing more to do there.
  if (result != 0 && error != EINVAL && error != EROFS) throw CannotWrite(target, error);
}

}  // namespace

std::string TemporaryName(std::string_view name, std::string_view unique, size_t nameMax) {
  const std::string_view extension = ExtensionOf(name);
  const size_t fixed = 2 + unique.size() + extension.size();  // the leading dot and the one before `unique`
  size_t keep = name.size();
  if (fixed + keep > nameMax) {
    keep = nameMax > fixed ? nameMax - fixed : 0;
    // A cut inside a multi-byte UTF-8 character would leave an invalid name on screen.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string result = ".";
  result.append(name.substr(0, keep));
  result += '.';
  result.append(unique);
  result.append(extension);
  return result;
}

std::string ResolveOutputPath(const std::string& target) {
  std::string path = target;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) throw CannotWrite(target, errno);
    if (size_t(length) >= link.size()) throw CannotWrite(target, ENAMETOOLONG);
    const std::string next(link.data(), size_t(length));
    path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  throw CannotWrite(target, ELOOP);
}

PendingOutput::PendingOutput(std::string target, TempFileSlot slot)
    : target_(std::move(target)), finalPath_(ResolveOutputPath(target_)), slot_(slot) {
  const std::string directory = DirectoryOf(finalPath_);
  const size_t nameMax = NameMaxOf(directory);
  for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
    const std::string candidate = directory + "/" + TemporaryName(NameOf(finalPath_), UniquePart(), nameMax);
    // Registered before it exists: a stop between creating and registering would leave the file behind.
    SetPendingTempFile(slot_, candidate.c_str());
    fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempPath_ = candidate;
      break;
    }
    const int error = errno;
    SetPendingTempFile(slot_, nullptr);
    if (error != EEXIST) throw CannotWrite(target_, error);
  }
  if (fd_ < 0) throw CannotWrite(target_, EEXIST);
}

PendingOutput::~PendingOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(tempPath_.c_str());
  SetPendingTempFile(slot_, nullptr);
}

void PendingOutput::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CannotWrite(target_, errno);
    if (n == 0) throw CannotWrite(target_, ENOSPC);
    bytes.remove_prefix(size_t(n));
  }
}

bool PendingOutput::HasHole() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  // A file system that cannot tell holes answers with the end of the file.
  const off_t hole = ::lseek(fd_, 0, SEEK_HOLE);
  return hole >= 0 && hole < st.st_size;
}

void PendingOutput::Commit() {
  if (::fsync(fd_) != 0) throw CannotWrite(target_, errno);
  KeepAttributes(fd_, finalPath_, target_);
  const int fd = fd_;
  fd_ = -1;
  // A failed close can be the first report of a failed write (on network file systems).
  if (::close(fd) != 0) throw CannotWrite(target_, errno);
  if (InterruptRequested()) throw InterruptedError(target_);
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) throw CannotWrite(target_, errno);
  committed_ = true;
  SetPendingTempFile(slot_, nullptr);
  SyncDirectory(DirectoryOf(finalPath_), target_);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void CheckOutputTarget(const std::string& target, bool replaceReadOnly) {
  const std::string path = ResolveOutputPath(target);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw CannotWrite(target, EISDIR);
    // Renaming onto a device or a FIFO would replace the node itself (as root, /dev/null).
    if (!S_ISREG(st.st_mode)) throw FileError(target, "cannot write: not a regular file");
    const bool readOnly = (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
    if (readOnly && !replaceReadOnly) throw FileError(target, "is read-only; --force replaces it");
  }
  const std::string directory = DirectoryOf(path);
  if (::stat(directory.c_str(), &st) != 0) throw CannotWrite(target, errno);
  if (!S_ISDIR(st.st_mode)) throw CannotWrite(target, ENOTDIR);
  if (::access(directory.c_str(), W_OK | X_OK) != 0) throw CannotWrite(target, errno);
}

}  // namespace morix

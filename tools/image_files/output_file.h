#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/image_files/interrupt.h"

namespace morix {

// A temporary file beside the file that `target` names, which Commit() renames onto it in one step; until
// then that file is untouched, and the destructor removes the temporary file, so a failure or an
// interrupt never leaves a half-written output behind. When `target` is a symbolic link the output goes
// to the file the link names and the link stays. The temporary file is registered with the signal path
// (interrupt.h) in `slot` for its whole life, so only one per slot may exist at a time; objects of
// different slots may live on different threads at once. Not thread-safe; one owner.
class PendingOutput {
 public:
  // Creates the temporary file (empty, open for writing). Throws CliError (exit code 1) "<target>: cannot
  // write: <reason>" when the folder cannot take it.
  explicit PendingOutput(std::string target, TempFileSlot slot = TempFileSlot::Output);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& TempPath() const { return tempPath_; }
  // The temporary file, open for reading and writing; it stays owned by this object.
  int Descriptor() const { return fd_; }

  // Appends `bytes` to the temporary file. Throws CliError (exit code 1) naming the reason (a full disk, a
  // quota) unless every byte was written.
  void Write(std::string_view bytes);

  // True when some range before the end of the temporary file was never written (a hole). A writer that
  // seeks past a write that failed for want of space leaves one, and the file then has its full size.
  bool HasHole() const;

  // Flushes the temporary file to the disk, gives it the mode (and, where permitted, the owner) of the file
  // it replaces, renames it onto that file and flushes the folder, so that the output is complete on the
  // disk once this returns. Throws CliError (exit code 1) when any step fails, or with the interrupt's exit
  // code when a stop has been asked for; the temporary file is then still removed by the destructor and
  // the file it would have replaced is left as it was.
  void Commit();

 private:
  std::string target_;     // as the user named it, for messages
  std::string finalPath_;  // the file that is replaced: `target_` with its links followed
  std::string tempPath_;
  TempFileSlot slot_;
  int fd_ = -1;
  bool committed_ = false;
};

// The file that an output named `target` replaces: `target` itself, or when it is a symbolic link the file
// the link names, followed through chains of links (a relative link from its own folder). The result may
// not exist yet (a link to a new file). Throws CliError (exit code 1) for a loop of links.
std::string ResolveOutputPath(const std::string& target);

// The name of a temporary file for the file named `name`: "." + name + "." + `unique` + the name's
// extension, which picks the writer for some formats. When that would be longer than `nameMax` bytes, the
// part of `name` before its extension is shortened (never inside a UTF-8 character) to fit. Pure.
std::string TemporaryName(std::string_view name, std::string_view unique, size_t nameMax);

// True when both paths name one existing file (same device and inode), however they are spelt; false when
// either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// Checks that an output named `target` can be written, creating nothing. Throws CliError (exit code 1)
// "<target>: cannot write: <reason>" when the folder of the file it replaces (ResolveOutputPath) does not
// exist, is not a folder or is not writable, or when that file is a folder or another kind of non-regular
// file (a device, a FIFO); and "<target>: is read-only; --force replaces it" when that file exists without
// write permission (for this user, or for anyone) and `replaceReadOnly` is false.
void CheckOutputTarget(const std::string& target, bool replaceReadOnly);

}  // namespace morix

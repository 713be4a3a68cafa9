#pragma once

#include <string>

namespace morix {

// A temporary file in the directory of `target`, named after it (hidden, same extension, so that writers
// that choose the format by extension still see the target's). Commit() renames it onto `target` in one
// step; until then `target` is untouched, and the destructor removes the temporary file, so a failure or an
// interrupt never leaves a half-written output behind. Not thread-safe; one owner.
class PendingOutput {
 public:
  // Creates the temporary file (empty, with the permissions a new file would get). Throws CliError (exit
  // code 1) "<target>: cannot write: <reason>" when the directory cannot take it.
  explicit PendingOutput(std::string target);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& TempPath() const { return tempPath_; }

  // Renames the temporary file onto the target. Throws CliError (exit code 1) when the rename fails; the
  // temporary file is then still removed by the destructor.
  void Commit();

 private:
  std::string target_;
  std::string tempPath_;
  bool committed_ = false;
};

// True when both paths name one existing file (same device and inode), however they are spelt; false when
// either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// Throws CliError (exit code 1) "<target>: cannot write: <reason>" when the directory of `target` does not
// exist, is not a directory or is not writable, or when `target` itself is a directory. Checks only; creates
// nothing.
void CheckOutputDirectory(const std::string& target);

}  // namespace morix

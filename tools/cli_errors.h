#pragma once

#include <stdexcept>
#include <string>

namespace morix {

// Exit codes of the `morix` program. A stop ends with the shell's convention, 128 + the signal: 130 after
// Ctrl-C (SIGINT), 143 after SIGTERM, so that a script can tell a user's Ctrl-C from a job manager's
// termination; nothing partial is left either way.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;      // unreadable input, unknown format, unwritable output
inline constexpr int kExitUsageError = 2;     // a bad option value or combination; nothing was touched
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT
inline constexpr int kExitTerminated = 143;   // 128 + SIGTERM

// A failure that ends the program with `exitCode`; `what()` is the one line shown after "morix: ".
class CliError : public std::runtime_error {
 public:
  CliError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// A problem with a file: the message is "<path>: <reason>", the exit code 1.
inline CliError FileError(const std::string& path, const std::string& reason) {
  return CliError(kExitFileError, path + ": " + reason);
}

// A bad option value or combination, found before any file is touched; exit code 2.
inline CliError UsageError(const std::string& message) {
  return CliError(kExitUsageError, message);
}

}  // namespace morix

#pragma once

namespace morix {

// The `morix` program: parses the command line (subcommands `render` and `kernel`, --help, --version) and
// runs the subcommand. Returns the exit code: 0 on success, 1 for a file problem, 2 for a bad option value
// or combination (reported before any file is touched), 130 after Ctrl-C. Every failure is one line on
// standard error, starting "morix: ". Call once per process (it installs signal handlers while rendering).
int RunMorix(int argc, char** argv);

}  // namespace morix

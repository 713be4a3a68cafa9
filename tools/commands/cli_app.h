#pragma once

#include <optional>

#include "tools/commands/kernel_command.h"
#include "tools/options/render_options.h"

namespace morix {

// A command line that names a command to run, with that command's options as parsed.
struct CommandLine {
  enum class Command { Render, Kernel };
  Command command = Command::Render;
  RenderOptions render;
  KernelOptions kernel;
};

// Parses the command line (subcommands `render` and `kernel`, --help, --version) without running anything.
// Returns the exit code when parsing ends the program: 0 after --help or --version (printed on standard
// output), 2 after a bad option value or combination (one line on standard error, starting "morix: ", and
// for a render that asks for --report json the report's summary line on standard output);
// nullopt when `out` holds a command to run.
std::optional<int> ParseMorix(int argc, char** argv, CommandLine& out);

// The `morix` program: parses the command line and runs the subcommand. Returns the exit code: 0 on success,
// 1 for a file problem, 2 for a bad option value or combination (reported before any file is touched), 130
// after Ctrl-C. Every failure is one line on standard error, starting "morix: ". Call once per process (it
// installs signal handlers while rendering).
int RunMorix(int argc, char** argv);

}  // namespace morix

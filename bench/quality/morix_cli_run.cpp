/*
 * Builds one argument list, spawns the program with this process's environment and blocks until it
 * ends, turning each kind of failure into an exception.
 */
#include "bench/quality/morix_cli_run.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace morix::quality {

void RunMorixRender(const std::string& morix, const std::string& input, const std::string& output,
                    const std::vector<std::string>& options) {
  std::vector<std::string> words{morix, "render", input, output};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back("--quiet");
  std::string line;
  std::vector<char*> argv;
  // argv points into the strings of `words`, so `words` must not change from here until the spawn.
  for (std::string& word : words) {
    line += (line.empty() ? "" : " ") + word;
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn takes the path as given, without searching PATH, and returns its error number
  // instead of setting errno.
  const int started = posix_spawn(&child, morix.c_str(), nullptr, nullptr, argv.data(), environ);
  if (started != 0) throw std::runtime_error("cannot start " + line + ": " + std::strerror(started));
  int status = 0;
  if (waitpid(child, &status, 0) != child) throw std::runtime_error("lost the child of " + line);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(line + " failed (status " + std::to_string(status) + ")");
  }
}

}  // namespace morix::quality

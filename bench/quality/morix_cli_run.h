// Our render as a user gets it: `morix render` run as a child process.
#pragma once

#include <string>
#include <vector>

namespace morix::quality {

// Runs `morix render INPUT OUTPUT OPTIONS... --quiet` with the program `morix` and waits for it. Throws
// std::runtime_error with the command line when it cannot start or exits with anything but 0.
void RunMorixRender(const std::string& morix, const std::string& input, const std::string& output,
                    const std::vector<std::string>& options);

}  // namespace morix::quality

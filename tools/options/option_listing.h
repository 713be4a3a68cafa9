#pragma once

#include <set>
#include <string>

namespace CLI {
class App;
}

namespace morix {

// `morix render --list-options json`: the command's arguments and options as one JSON object, for scripts
// that pass options through to it (tools/slurm-render makes the files they name absolute):
//   {"command":"render",
//    "arguments":[{"name":"IN","file":true},...],
//    "options":[{"names":["-q","--quiet"],"value":null,"file":false},
//               {"names":["--blur-map"],"value":"FILE","file":true},...]}
// "value" is what the help calls the option's value, null for an option that takes none; "file" says that
// the value (or the argument) names a file, a frame pattern under --frames. `files` holds the names
// ("IN", "--blur-map") of those that do.
std::string OptionListingJson(const CLI::App& command, const std::set<std::string>& files);

}  // namespace morix

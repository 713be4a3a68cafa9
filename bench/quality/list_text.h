// Comma-separated lists on the quality programs' command lines.
#pragma once

#include <string>
#include <vector>

namespace morix::quality {

// The items of `text` between commas, empty ones left out.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace morix::quality

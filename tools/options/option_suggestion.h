#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morix {

// The valid names nearest to a misspelt `word`, for "did you mean ...?": those within a few edits of it
// (insertions, deletions, substitutions and swaps of two neighbours; more for longer words), the nearest
// only, or else the names that it begins, when there are few. Leading dashes are compared apart: "-radius"
// and "radius" find "--radius". At most three, in the order of `names`; none when the word is near nothing.
// Pure.
std::vector<std::string> NearestNames(std::string_view word, std::span<const std::string> names);

// "did you mean A?", "did you mean A or B?", "did you mean A, B or C?"; empty for no names. Pure.
std::string DidYouMean(std::span<const std::string> names);

}  // namespace morix

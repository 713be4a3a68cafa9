#include "tools/options/option_suggestion.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace morix {
namespace {

constexpr size_t kMostSuggested = 3;

std::string_view WithoutDashes(std::string_view text) {
  while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return text;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edits from a to b, a swap of two neighbours counting as one (the commonest slip of the fingers).
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = Lower(a[i - 1]) == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + substitution});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == b[j - 2] && Lower(a[i - 2]) == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// How many edits still make a slip rather than another word: none in a letter or two ("-x" is no slip of
// "-q"; "-Q" is), one in a short word, up to three in a long one.
size_t EditsAllowed(size_t length) {
  if (length <= 2) return 0;
  if (length <= 4) return 1;
  if (length <= 8) return 2;
  return 3;
}

bool BeginsWith(std::string_view name, std::string_view word) {
  if (word.size() >= name.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(word[i]) != name[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> NearestNames(std::string_view word, std::span<const std::string> names) {
  const std::string_view bare = WithoutDashes(word);
  std::vector<std::string> found;
  if (bare.empty()) return found;
  size_t best = std::numeric_limits<size_t>::max();
  for (const std::string& name : names) {
    const size_t distance = EditDistance(bare, WithoutDashes(name));
    if (word == name) continue;  // not misspelt
    if (distance > EditsAllowed(bare.size()) || distance > best) continue;
    if (distance < best) found.clear();
    best = distance;
    found.push_back(name);
  }
  if (!found.empty()) {
    if (found.size() > kMostSuggested) found.resize(kMostSuggested);
    return found;
  }
  // A word cut short ("--focus") names the options it begins, when they are few enough to be a suggestion.
  if (bare.size() >= 3) {
    for (const std::string& name : names) {
      if (BeginsWith(WithoutDashes(name), bare)) found.push_back(name);
    }
    if (found.size() > kMostSuggested) found.clear();
  }
  return found;
}

std::string DidYouMean(std::span<const std::string> names) {
  if (names.empty()) return {};
  std::string text = "did you mean ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  text += '?';
  return text;
}

}  // namespace morix

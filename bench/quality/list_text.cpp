/*
 * Splits text at commas; "a,,b," gives a and b, and empty text gives no items.
 */
#include "bench/quality/list_text.h"

#include <algorithm>

namespace morix::quality {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further comma, find returns npos, which min turns into the text's end.
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

}  // namespace morix::quality

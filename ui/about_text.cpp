/*
 * Builds the About text, its lines separated by carriage returns, and copies it into a caller's
 * fixed-size buffer.
 */
#include "ui/about_text.h"

#include <cstring>

#include "maker_site.h"

namespace morix {

std::string AboutText() {
  std::string text = "tsrn_Bokeh_Morix\rMade by Tessaron\r";
  text += kMakerSiteHost;
  text += "\rVersion 1.0.0";
  return text;
}

void WriteAboutText(char* field, std::size_t capacity) {
  if (field == nullptr || capacity == 0) return;
  const std::string text = AboutText();
  // Reserves one byte for the terminator: a capacity of 10 copies at most 9 characters.
  const std::size_t length = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace morix

#pragma once

#include <cstddef>
#include <string>

namespace morix {

// The About facts as one text for hosts where no dialog can be shown: the effect's name, the maker, the
// maker's web site as a bare host name and the version, joined by a single carriage return (no line feed).
// Pure; safe to call from any thread.
std::string AboutText();

// Writes AboutText() into a host message field of `capacity` bytes, cut to fit and always NUL-terminated.
// Does nothing when `field` is null or `capacity` is 0. Thread-safe for distinct fields.
void WriteAboutText(char* field, std::size_t capacity);

}  // namespace morix

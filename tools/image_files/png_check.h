#pragma once

#include <string>

namespace morix {

// Whether the file at `path` begins with the signature of a PNG file (whatever its name). False when it
// cannot be read.
bool HasPngSignature(const std::string& path);

// Decodes the PNG file at `path` to its end without keeping a pixel: empty when every chunk and row reads
// whole, else the PNG library's reason, in one line. The library's own error printer never runs, so a
// damaged file costs no line on standard error. Thread-safe; allocates at most a row.
std::string PngDamage(const std::string& path);

}  // namespace morix

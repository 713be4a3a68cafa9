#pragma once

#include <cstdint>
#include <vector>

namespace morix {

// The PiPL resource that tells the host about the effect before it is loaded (Windows resource "PiPL"
// 16000): the registration identity and global flags as 13 properties, little-endian. Header: version 1
// (16-bit), a reserved 32-bit 0, the property count (32-bit). Each property: vendor '8BIM', its key, id 0,
// the length of its data padded to a multiple of 4 (all 32-bit), then the data with zero padding; only
// `eINF` counts its 16-bit value alone (length 2), its two bytes of padding following all the same.
// Four-character codes are stored byte-reversed (as little-endian 32-bit values); names are a length byte
// and the characters, the entry point a NUL-terminated string.
std::vector<uint8_t> BuildPipl();

}  // namespace morix

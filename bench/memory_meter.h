#pragma once

// The benchmark's own count of the heap: every allocation of the process goes through the replaced global
// operator new, so a case can report the most memory a render held at once. Only where the C library tells
// a block's size back (glibc); elsewhere the meter reads 0.

#include <cstddef>

namespace morix::bench {

// Bytes held now, and the most held since the last ResetPeak (which sets it to what is held now).
size_t HeldBytes();
size_t PeakBytes();
void ResetPeak();

}  // namespace morix::bench

#pragma once

// Asks the operating system to back a large, freshly allocated block with huge pages. A frame's working
// planes are tens of megabytes touched once each; with small pages the kernel takes one fault per 4 KiB,
// which costs more than the passes that fill them.

#include <cstddef>

namespace morix::platform {

// The alignment and size granule that lets every part of a block use huge pages.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// A hint only: where the system has no such advice, or refuses it, nothing happens. `block` must be aligned
// to kHugePageBytes. Thread-safe.
void AdviseHugePages(void* block, size_t bytes) noexcept;

}  // namespace morix::platform

#include "platform/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morix::platform {

void AdviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Failure (a kernel without transparent huge pages) leaves ordinary pages, which work the same.
  (void)madvise(block, bytes, MADV_HUGEPAGE);
#endif
}

}  // namespace morix::platform

/*
 * Both variants return at once when the flag is already complete, and otherwise let one caller at
 * a time run the initialiser, marking the flag complete only after it has returned normally.
 */
#include "host/run_once.h"

#include <system_error>

namespace morix {

#if defined(_WIN32)

void RunOnceWithRetry(RetryingOnce& flag, const std::function<void()>& init) {
  BOOL pending = FALSE;
  if (!InitOnceBeginInitialize(&flag.once, 0, &pending, nullptr)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "InitOnceBeginInitialize");
  }
  if (!pending) return;
  try {
    init();
  } catch (...) {
    // A failed completion lets the next caller begin the initialisation again.
    InitOnceComplete(&flag.once, INIT_ONCE_INIT_FAILED, nullptr);
    throw;
  }
  InitOnceComplete(&flag.once, 0, nullptr);
}

#else

void RunOnceWithRetry(RetryingOnce& flag, const std::function<void()>& init) {
  if (flag.done.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(flag.mutex);
  // Another caller may have finished while this one waited; the mutex already orders this read, so
  // relaxed is enough.
  if (flag.done.load(std::memory_order_relaxed)) return;
  init();
  flag.done.store(true, std::memory_order_release);
}

#endif

}  // namespace morix

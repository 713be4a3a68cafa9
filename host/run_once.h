#pragma once

#include <functional>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <atomic>
#include <mutex>
#endif

namespace morix {

// A once-per-process initialisation that is tried again after a failure: the Windows one-time
// initialisation where Windows is the platform, a mutex and a flag elsewhere, with the same behaviour.
struct RetryingOnce {
#if defined(_WIN32)
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
#else
  std::mutex mutex;
  std::atomic<bool> done{false};
#endif
};

// Runs `init` unless an earlier call on `flag` completed it. When `init` raises, the flag stays
// uncompleted, the exception goes on to the caller, and the next call runs `init` again.
// Thread-safe: concurrent callers wait for the one running `init` and then see its outcome.
void RunOnceWithRetry(RetryingOnce& flag, const std::function<void()>& init);

}  // namespace morix

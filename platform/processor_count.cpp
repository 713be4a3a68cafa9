#include "platform/processor_count.h"

#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <bit>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace morix::platform {

unsigned ProcessorsOfProcess() noexcept {
#if defined(_WIN32)
  // One processor group's mask: a process runs in one group unless it asks for more.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
#elif defined(__linux__)
  // The standard library counts the machine's online processors, whatever the affinity.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace morix::platform

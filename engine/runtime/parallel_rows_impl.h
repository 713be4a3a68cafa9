#pragma once

// The row runner's algorithm, generic over where threads come from so that tests can pin the hardware
// thread count and refuse thread starts. Production code calls ParallelRows, which instantiates this once
// with the system's threads; nothing here is virtual.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/runtime/parallel_rows.h"

namespace morix::detail {

inline constexpr int32_t kSerialRowLimit = 128;
inline constexpr int32_t kRowChunk = 8;
inline constexpr int32_t kMaxRowWorkers = 6;  // counting the calling thread

// How the items of a call are shared: fewer than `serialLimit` run on the calling thread, the others are
// claimed `chunk` at a time. Rows are cheap items; bands of many rows (ParallelBands) are not.
struct ItemGrain {
  int32_t serialLimit = kSerialRowLimit;
  int32_t chunk = kRowChunk;
};
inline constexpr ItemGrain kBandGrain{2, 1};

// Keeps the first exception thrown by any worker.
class FirstError {
 public:
  void Record(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  void RethrowIfAny() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
};

// `Threads` provides `unsigned HardwareThreads()`, `std::thread Start(F& workerLoop)` and
// `void WillUse(int32_t workers)`, told the worker count before any start. `maxWorkers`, when
// above 0, lowers the worker count further (RowThreadLimit); so does the number of chunks.
template <class Threads>
void RunParallelRows(int32_t rowCount, RowFunction body, Threads& threads, int32_t maxWorkers = 0,
                     ItemGrain grain = {}) {
  if (rowCount <= 0) return;
  if (rowCount < grain.serialLimit) {
    for (int32_t row = 0; row < rowCount; ++row) body(row);
    return;
  }

  const unsigned hardware = threads.HardwareThreads();
  int32_t workers = static_cast<int32_t>(std::min<unsigned>(std::max(hardware, 1u), kMaxRowWorkers));
  if (maxWorkers > 0) workers = std::min(workers, maxWorkers);
  workers =
      static_cast<int32_t>(std::min<int64_t>(workers, (int64_t{rowCount} + grain.chunk - 1) / grain.chunk));
  threads.WillUse(workers);

  std::atomic<int32_t> nextRow{0};
  FirstError bodyError;
  auto workerLoop = [&]() noexcept {
    try {
      for (;;) {
        const int32_t first = nextRow.fetch_add(grain.chunk);
        // A negative value means the counter wrapped past the largest row count: every row is claimed.
        if (first >= rowCount || first < 0) break;
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + grain.chunk, rowCount));
        for (int32_t row = first; row < end; ++row) body(row);
      }
    } catch (...) {
      bodyError.Record(std::current_exception());
    }
  };

  std::vector<std::thread> started;
  started.reserve(static_cast<size_t>(workers - 1));
  std::exception_ptr startError;
  for (int32_t i = 1; i < workers; ++i) {
    try {
      started.push_back(threads.Start(workerLoop));
    } catch (...) {
      startError = std::current_exception();
      break;
    }
  }
  // After a refused start the caller does not work: the threads already running claim every row anyway.
  if (!startError) workerLoop();

  std::exception_ptr joinError;
  for (std::thread& thread : started) {
    try {
      thread.join();
    } catch (...) {
      if (!joinError) joinError = std::current_exception();
    }
  }
  if (startError) std::rethrow_exception(startError);
  if (joinError) std::rethrow_exception(joinError);
  bodyError.RethrowIfAny();
}

}  // namespace morix::detail

#pragma once

// The row crew's algorithm (RowCrew in parallel_rows.h), generic over where threads come from as
// RunParallelRows is, so that tests can pin the hardware thread count and refuse thread starts. A render of
// many small passes (depth of field renders each level in a dozen of them) would otherwise start and join
// five threads per pass: about a thousand starts a frame, each pass ending in a join of threads that then
// exit. The crew starts its threads once, at the first call that needs them, and hands each call's rows to
// them; the rows are claimed in the same chunks through one counter, so every row's output is the same.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/runtime/parallel_rows.h"
#include "engine/runtime/parallel_rows_impl.h"

namespace morix::detail {

// One call's rows, shared by the caller and the crew's threads that take a seat in it.
struct CrewJob {
  int32_t rowCount = 0;
  int32_t chunk = kRowChunk;
  RowFunction* body = nullptr;
  std::atomic<int32_t> nextRow{0};
  FirstError error;

  // Claims chunks until every row is claimed; a body's error stops this thread only, as in the runner.
  void Work() noexcept {
    try {
      for (;;) {
        const int32_t first = nextRow.fetch_add(chunk);
        if (first >= rowCount || first < 0) break;
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + chunk, rowCount));
        for (int32_t row = first; row < end; ++row) (*body)(row);
      }
    } catch (...) {
      error.Record(std::current_exception());
    }
  }
};

// `Threads` as for RunParallelRows. The crew's size (the caller counted) is fixed when it is made: the
// hardware threads, at most kMaxRowWorkers, and `maxWorkers` when above 0. Not thread-safe: one thread (the
// one that made it) calls Run, one call at a time.
template <class Threads>
class Crew {
 public:
  Crew(Threads& threads, int32_t maxWorkers) : threads_(threads) {
    const unsigned hardware = threads_.HardwareThreads();
    size_ = static_cast<int32_t>(std::min<unsigned>(std::max(hardware, 1u), kMaxRowWorkers));
    if (maxWorkers > 0) size_ = std::min(size_, maxWorkers);
    // Never grown afterwards: a started thread is never held by a std::thread that a failed growth drops.
    started_.reserve(static_cast<size_t>(size_ - 1));
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : started_) {
      try {
        thread.join();
      } catch (...) {  // a thread that cannot be joined is left to the system; nothing else can be done here
      }
    }
  }

  // Whether a call is under way: a body on the calling thread that calls the runner again goes its own way.
  bool Busy() const { return busy_; }

  // RunParallelRows's contract, on the crew's threads: the same serial limit, chunks and worker count (the
  // crew's size lowered by `maxWorkers` and by the number of chunks); threads the crew lacks are started
  // first, and a refused start is raised as the runner raises it (no row processed when no thread runs,
  // otherwise after the threads that run have processed every row).
  void Run(int32_t rowCount, RowFunction body, int32_t maxWorkers, ItemGrain grain) {
    if (rowCount <= 0) return;
    if (rowCount < grain.serialLimit) {
      for (int32_t row = 0; row < rowCount; ++row) body(row);
      return;
    }
    int32_t workers = size_;
    if (maxWorkers > 0) workers = std::min(workers, maxWorkers);
    workers =
        static_cast<int32_t>(std::min<int64_t>(workers, (int64_t{rowCount} + grain.chunk - 1) / grain.chunk));
    threads_.WillUse(workers);

    std::exception_ptr startError;
    while (static_cast<int32_t>(started_.size()) < workers - 1) {
      try {
        started_.push_back(threads_.Start(helperLoop_));
      } catch (...) {
        startError = std::current_exception();
        break;
      }
    }
    const int32_t helpers = std::min(workers - 1, static_cast<int32_t>(started_.size()));
    if (startError && helpers == 0) std::rethrow_exception(startError);

    CrewJob job;
    job.rowCount = rowCount;
    job.chunk = grain.chunk;
    job.body = &body;
    busy_ = true;
    {
      const std::lock_guard lock(mutex_);
      job_ = &job;
      seats_ = helpers;
      ++generation_;
    }
    if (helpers > 0) wake_.notify_all();
    // After a refused start the caller does not work, as in the runner: the helpers claim every row.
    if (!startError) job.Work();
    {
      std::unique_lock lock(mutex_);
      // Seats no helper took yet are withdrawn once the caller has claimed the last chunk: the rows are all
      // claimed, and a helper waking late must not find a job that is gone.
      if (!startError) seats_ = 0;
      done_.wait(lock, [&] { return seats_ == 0 && active_ == 0; });
      job_ = nullptr;
    }
    busy_ = false;
    if (startError) std::rethrow_exception(startError);
    job.error.RethrowIfAny();
  }

 private:
  void HelperLoop() noexcept {
    uint64_t served = 0;  // the last call this thread took a seat in: one seat a call
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (seats_ > 0 && generation_ != served); });
      if (stop_) return;
      served = generation_;
      --seats_;
      ++active_;
      CrewJob* job = job_;
      lock.unlock();
      job->Work();
      lock.lock();
      --active_;
      if (active_ == 0 && seats_ == 0) done_.notify_one();
    }
  }

  Threads& threads_;
  int32_t size_ = 1;
  bool busy_ = false;
  std::vector<std::thread> started_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  CrewJob* job_ = nullptr;   // the call under way, while seats_ or active_ is above 0
  int32_t seats_ = 0;        // helpers the call still takes
  int32_t active_ = 0;       // helpers working on it
  uint64_t generation_ = 0;  // counts the calls
  bool stop_ = false;
  struct HelperEntry {
    Crew* crew;
    void operator()() const noexcept { crew->HelperLoop(); }
  } helperLoop_{this};
};

}  // namespace morix::detail

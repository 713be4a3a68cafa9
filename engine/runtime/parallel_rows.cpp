#include "engine/runtime/parallel_rows.h"

#include <atomic>

#include "engine/runtime/parallel_rows_impl.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "engine/runtime/row_crew_impl.h"
#include "platform/processor_count.h"

namespace morix {
namespace {

// Set only by tests (PinHardwareThreads); 0 in production, where it costs one relaxed load per call.
std::atomic<uint32_t> pinnedHardwareThreads{0};

std::atomic<detail::WorkerCountObserver> workerCountObserver{nullptr};

// The cap of the RowThreadLimit alive on this thread; 0 without one.
thread_local int32_t rowThreadLimit = 0;

struct SystemThreads {
  // Asked at every call: the host may change the process's affinity between renders.
  unsigned HardwareThreads() const {
    const uint32_t pinned = pinnedHardwareThreads.load(std::memory_order_relaxed);
    return pinned != 0 ? pinned : platform::ProcessorsOfProcess();
  }
  template <class F>
  std::thread Start(F& workerLoop) const {
    return std::thread(workerLoop);
  }
  void WillUse(int32_t workers) const {
    if (const detail::WorkerCountObserver observer = workerCountObserver.load(std::memory_order_relaxed)) {
      observer(workers);
    }
  }
};

}  // namespace

struct RowCrew::Threads {
  SystemThreads system;
  detail::Crew<SystemThreads> crew{system, rowThreadLimit};
};

namespace {

// The innermost RowCrew alive on this thread; null without one.
thread_local RowCrew::Threads* rowCrew = nullptr;

void RunRows(int32_t count, RowFunction body, detail::ItemGrain grain) {
  if (rowCrew != nullptr && !rowCrew->crew.Busy()) {
    rowCrew->crew.Run(count, body, rowThreadLimit, grain);
    return;
  }
  SystemThreads threads;
  detail::RunParallelRows(count, body, threads, rowThreadLimit, grain);
}

}  // namespace

void ParallelRows(int32_t rowCount, RowFunction body) {
  RunRows(rowCount, body, {});
}

void ParallelBands(int32_t bandCount, RowFunction body) {
  RunRows(bandCount, body, detail::kBandGrain);
}

RowCrew::RowCrew() : threads_(std::make_unique<Threads>()), previous_(rowCrew) {
  rowCrew = threads_.get();
}

RowCrew::~RowCrew() {
  rowCrew = previous_;
}

RowThreadLimit::RowThreadLimit(int32_t maxThreads) : previous_(rowThreadLimit) {
  rowThreadLimit = maxThreads > 0 ? maxThreads : 0;
}

RowThreadLimit::~RowThreadLimit() {
  rowThreadLimit = previous_;
}

}  // namespace morix

namespace morix::detail {

void PinHardwareThreads(uint32_t hardwareThreads) {
  pinnedHardwareThreads.store(hardwareThreads, std::memory_order_relaxed);
}

void ObserveWorkerCounts(WorkerCountObserver observer) {
  workerCountObserver.store(observer, std::memory_order_relaxed);
}

}  // namespace morix::detail

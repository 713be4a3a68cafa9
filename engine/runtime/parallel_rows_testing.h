#pragma once

// Test-only control of the row runner. Not part of the engine's API: production code never calls it.

#include <cstdint>

namespace morix::detail {

// Makes every later ParallelRows call act as if the system reported `hardwareThreads` hardware threads
// (so 1 pins the work to the calling thread and 6 or more gives six workers, whatever the machine has);
// 0 restores the system's answer. Read once per ParallelRows call. Thread-safe, but meant to be set
// between renders, not during one.
void PinHardwareThreads(uint32_t hardwareThreads);

// Calls `observer(workers)` at every later ParallelRows call that spreads its rows, with the number of
// threads it will use (the caller counted), on the calling thread; nullptr stops it. Set between renders.
using WorkerCountObserver = void (*)(int32_t workers);
void ObserveWorkerCounts(WorkerCountObserver observer);

}  // namespace morix::detail

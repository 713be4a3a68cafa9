#include "parallel_rows.h"

#include "parallel_rows_impl.h"

namespace morix {
namespace {

struct SystemThreads {
  // Asked at every call: the host may change the process's affinity between renders.
  unsigned HardwareThreads() const { return std::thread::hardware_concurrency(); }
  template <class F>
  std::thread Start(F& workerLoop) const {
    return std::thread(workerLoop);
  }
};

}  // namespace

void ParallelRows(int32_t rowCount, RowFunction body) {
  SystemThreads threads;
  detail::RunParallelRows(rowCount, body, threads);
}

}  // namespace morix

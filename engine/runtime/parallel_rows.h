#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace morix {

// A non-owning reference to a callable `void(int32_t row)`. It never copies the callable, so the callable
// must outlive the call that receives the reference (a lambda written in the argument list does).
class RowFunction {
 public:
  // Implicit on purpose: callers pass a lambda straight into a RowFunction parameter.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, RowFunction> &&
                                              std::is_invocable_v<F&, int32_t>>>
  RowFunction(F&& f) noexcept  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, int32_t row) { (*static_cast<std::remove_reference_t<F>*>(object))(row); }) {}

  void operator()(int32_t row) const { call_(object_, row); }

 private:
  void* object_;
  void (*call_)(void*, int32_t);
};

// Calls `body(row)` exactly once for every row in [0, rowCount), spread over the calling thread and up to
// five threads of its own, all joined before returning. Below 128 rows everything runs on the calling
// thread in increasing order; otherwise rows are claimed in chunks of 8 through one atomic counter.
//
// `body` may run concurrently for different rows: it must write only its own row's output. It should not
// throw; if it does, every worker still finishes or stops, all are joined, and the first error is raised.
// A thread that cannot be started raises std::system_error (resource_unavailable_try_again) or
// std::bad_alloc after the threads already started have processed every row and been joined; when the first
// start fails, no row has been processed.
// Thread-safe: concurrent calls share nothing.
// While a RowThreadLimit lives on the calling thread, at most its number of threads work, the caller counted.
void ParallelRows(int32_t rowCount, RowFunction body);

// ParallelRows for items that each do a band of many rows: bands are claimed one at a time, on as many
// threads as there are bands (within the same limits) from two bands on.
void ParallelBands(int32_t bandCount, RowFunction body);

// Caps the ParallelRows and ParallelBands calls made on the thread that creates it, until it is destroyed;
// the previous cap is then restored. 0 means no cap. A render's passes all call the runner from the rendering
// thread, so a cap set where the render starts reaches every pass without each one carrying it, and renders
// on other threads are not affected.
class RowThreadLimit {
 public:
  explicit RowThreadLimit(int32_t maxThreads);
  ~RowThreadLimit();
  RowThreadLimit(const RowThreadLimit&) = delete;
  RowThreadLimit& operator=(const RowThreadLimit&) = delete;

 private:
  int32_t previous_;
};

// Lends the ParallelRows and ParallelBands calls made on the thread that creates it one crew of threads,
// started by the first call that spreads its rows and joined when the crew is destroyed, instead of each call
// starting and joining its own: for a render of many small passes. Each call keeps the contract above (the
// same chunks, at most six threads counting the caller, a RowThreadLimit alive at the call still lowers its
// workers, the same errors: a start the crew cannot make is raised by the call that needed it, with no row
// processed when the crew has no thread yet), the crew's size being what a call made where the crew is made
// would use. Calls made from inside a call's rows, on any thread, go as they would without a crew. Crews
// nest: the innermost one serves. Throws std::bad_alloc.
class RowCrew {
 public:
  RowCrew();
  ~RowCrew();
  RowCrew(const RowCrew&) = delete;
  RowCrew& operator=(const RowCrew&) = delete;

  struct Threads;  // the crew itself, private to the runner

 private:
  std::unique_ptr<Threads> threads_;
  Threads* previous_;
};

}  // namespace morix

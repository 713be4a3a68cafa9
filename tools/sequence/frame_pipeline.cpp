#include "tools/sequence/frame_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "tools/image_files/interrupt.h"

namespace morix {
namespace {

constexpr int kSlots = 2;  // inputs and outputs held at a time: one in the render, one read or written

// What a stage's call came to: how long it took, and what it threw, if anything.
struct StageCall {
  std::exception_ptr error;
  double ms = 0.0;
};

template <class Work>
StageCall TimedCall(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  StageCall call;
  try {
    work();
  } catch (...) {
    call.error = std::current_exception();
  }
  call.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return call;
}

// One frame from its decision to its report.
struct Entry {
  FrameOutcome outcome;
  bool render = true;
  int sourceSlot = -1;
  int destinationSlot = -1;
  bool read = false;
  bool rendered = false;
  bool writePosted = false;
  bool written = false;
  std::exception_ptr error;

  bool Done() const { return !render || written; }
};

// A thread that runs one job at a time. A job works without the pipeline's mutex and returns what publishes
// its result, which runs under the mutex together with the worker becoming idle: whoever sees the result also
// sees the worker free for the next job.
class Worker {
 public:
  // `finished` counts the jobs done, under the mutex.
  Worker(std::mutex& mutex, std::condition_variable& changed, uint64_t& finished)
      : mutex_(mutex), changed_(changed), finished_(finished), thread_([this] { Loop(); }) {}
  // Waits for the job in hand: a read or a write cannot be cancelled, and their memory lives in the pipeline.
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool Idle() const { return !busy_; }  // under the lock
  using Job = std::function<std::function<void()>()>;
  void Post(Job job) {  // under the lock, when Idle()
    job_ = std::move(job);
    busy_ = true;
    changed_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ || quit_; });
      if (!job_) return;
      Job job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      const std::function<void()> publish = job();
      lock.lock();
      publish();
      busy_ = false;
      ++finished_;
      changed_.notify_all();
    }
  }

  std::mutex& mutex_;
  std::condition_variable& changed_;
  uint64_t& finished_;
  Job job_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once everything it reads exists
};

// The input's description without its pixels, which stay with the reader's slot.
void CopyHeader(const SourceImage& from, SourceImage& to) {
  to.spec = from.spec;
  to.formatName = from.formatName;
  to.hasAlpha = from.hasAlpha;
  to.subimages = from.subimages;
}

class Pipeline {
 public:
  Pipeline(size_t count, const FrameStages& stages) : count_(count), stages_(stages) {}

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const uint64_t seen = finished_;
      PostWrite();
      PostRead(lock);
      if (ReportFront(lock)) return;
      // A job that finished while the lock was out (a decision, a report) may have freed the reader or the
      // writer, and its wake-up found nobody waiting: everything is looked at again before a render or a
      // wait, so that neither worker idles through a render.
      if (finished_ != seen) continue;
      if (Entry* next = ReadyToRender()) {
        RenderFrame(*next, lock);
        continue;
      }
      changed_.wait(lock);
    }
  }

 private:
  bool Stopped(const Entry& entry) const { return stopAt_ && entry.outcome.index >= *stopAt_; }

  // Under the lock. The first failure in frame order wins; frames after it are left alone.
  void Fail(Entry& entry, std::exception_ptr error) {
    entry.error = std::move(error);
    if (!stopAt_ || entry.outcome.index < *stopAt_) stopAt_ = entry.outcome.index;
  }

  int FreeSlot(int Entry::*slot) const {
    for (int s = 0; s < kSlots; ++s) {
      bool used = false;
      for (const Entry& e : entries_) used = used || e.*slot == s;
      if (!used) return s;
    }
    return -1;
  }

  // Decides frames in order until one is to be rendered, and hands its read to the reader while an input
  // slot is free: the next input is read while the current one renders.
  void PostRead(std::unique_lock<std::mutex>& lock) {
    if (!reader_.Idle()) return;
    while (decided_ < count_ && !stopAt_ && FreeSlot(&Entry::sourceSlot) >= 0) {
      const size_t index = decided_;
      FrameOutcome outcome;
      FrameDecision decision;
      std::exception_ptr error;
      if (InterruptRequested()) {
        // The frame is named so that the stop says which output was not written.
        outcome.output = stages_.describe(index).output;
        error = std::make_exception_ptr(InterruptedError(outcome.output));
      } else {
        // Only this thread decides; the decision (which may look at files) does not hold up the workers.
        lock.unlock();
        try {
          outcome = stages_.describe(index);
          decision = stages_.decide ? stages_.decide(index) : FrameDecision();
        } catch (...) {
          error = std::current_exception();
        }
        lock.lock();
      }
      ++decided_;
      Entry& entry = entries_.emplace_back();
      entry.outcome = std::move(outcome);
      entry.outcome.index = index;
      entry.render = decision.render;
      entry.outcome.status = decision.render ? FrameOutcome::Status::Rendered : decision.skipStatus;
      entry.outcome.reason = std::move(decision.reason);
      if (error) {
        Fail(entry, error);
        return;
      }
      if (!entry.render) continue;
      entry.sourceSlot = FreeSlot(&Entry::sourceSlot);
      NameOutputInProgress();
      reader_.Post([this, &entry] {
        const StageCall call =
            TimedCall([&] { stages_.read(entry.outcome.index, sources_[entry.sourceSlot]); });
        return [this, &entry, call] {
          entry.outcome.readMs = call.ms;
          if (call.error) {
            Fail(entry, call.error);
          } else {
            entry.read = true;
          }
        };
      });
      return;
    }
  }

  // The earliest rendered frame whose write has not begun goes to the writer once it is free.
  void PostWrite() {
    if (!writer_.Idle()) return;
    for (Entry& entry : entries_) {
      if (!entry.render || entry.writePosted) continue;
      if (!entry.rendered || Stopped(entry)) return;
      if (InterruptRequested()) {
        Fail(entry, std::make_exception_ptr(InterruptedError(entry.outcome.output)));
        return;
      }
      entry.writePosted = true;
      writer_.Post([this, &entry] {
        const StageCall call = TimedCall([&] {
          stages_.write(entry.outcome.index, destinations_[entry.destinationSlot],
                        headers_[entry.destinationSlot]);
        });
        return [this, &entry, call] {
          entry.outcome.writeMs = call.ms;
          if (call.error) {
            Fail(entry, call.error);
          } else {
            entry.written = true;
            entry.destinationSlot = -1;
            NameOutputInProgress();
          }
        };
      });
      return;
    }
  }

  // The next frame to render, once its input is read and an output slot is free.
  Entry* ReadyToRender() {
    for (Entry& entry : entries_) {
      if (!entry.render || entry.rendered) continue;
      if (!entry.read || Stopped(entry) || FreeSlot(&Entry::destinationSlot) < 0) return nullptr;
      return &entry;
    }
    return nullptr;
  }

  void RenderFrame(Entry& entry, std::unique_lock<std::mutex>& lock) {
    const int slot = FreeSlot(&Entry::destinationSlot);
    entry.destinationSlot = slot;
    if (InterruptRequested()) {
      Fail(entry, std::make_exception_ptr(InterruptedError(entry.outcome.output)));
      return;
    }
    // Only this thread touches the frame's input slot and the free output slot until the render is done.
    lock.unlock();
    std::string backend;
    const StageCall call = TimedCall([&] {
      backend = stages_.render(entry.outcome.index, sources_[entry.sourceSlot], destinations_[slot]);
      CopyHeader(sources_[entry.sourceSlot], headers_[slot]);
    });
    lock.lock();
    entry.outcome.renderMs = call.ms;
    entry.outcome.backend = std::move(backend);
    if (call.error) {
      Fail(entry, call.error);
      return;
    }
    entry.rendered = true;
    entry.sourceSlot = -1;
  }

  // Reports the finished frames at the front, in order. Rethrows the front's failure; true when every frame
  // is reported.
  bool ReportFront(std::unique_lock<std::mutex>& lock) {
    while (!entries_.empty()) {
      Entry& front = entries_.front();
      if (front.error) {
        // Nothing earlier is left to finish; a read still in progress is waited for by the reader's
        // destructor.
        std::rethrow_exception(front.error);
      }
      if (!front.Done()) return false;
      const FrameOutcome outcome = std::move(front.outcome);
      entries_.pop_front();
      if (stages_.report) {
        lock.unlock();
        stages_.report(outcome);
        lock.lock();
      }
    }
    if (decided_ < count_) return false;
    SetOutputInProgress(nullptr);
    return true;
  }

  // Under the lock, which keeps the writer and this thread from renaming at once.
  void NameOutputInProgress() {
    for (const Entry& entry : entries_) {
      if (entry.render && !entry.written) {
        SetOutputInProgress(entry.outcome.output.c_str());
        return;
      }
    }
    SetOutputInProgress(nullptr);
  }

  const size_t count_;
  const FrameStages& stages_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;  // decided and not yet reported, in frame order
  size_t decided_ = 0;
  std::optional<size_t> stopAt_;  // the earliest failed frame
  SourceImage sources_[kSlots];
  HostImage destinations_[kSlots];
  SourceImage headers_[kSlots];  // the description of the input of the frame in each output slot
  uint64_t finished_ = 0;        // jobs the workers have finished
  // Last, so that they are joined before anything their jobs touch goes away.
  Worker reader_{mutex_, changed_, finished_};
  Worker writer_{mutex_, changed_, finished_};
};

}  // namespace

void RunFramePipeline(size_t count, const FrameStages& stages) {
  Pipeline(count, stages).Run();
}

}  // namespace morix

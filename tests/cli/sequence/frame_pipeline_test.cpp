// The frame pipeline on stand-in stages (no files): what it overlaps and what it holds back, the order of
// writes and reports, skipped frames, and the first failure in frame order ending the run.
#include "tools/sequence/frame_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace morix {
namespace {

using Status = FrameOutcome::Status;

// None matches no stage, since no stage passes it to Fail; a FakeFrames left at its defaults
// therefore never throws.
enum class Stage { None, Decide, Read, Render, Write };

// Stand-in stages whose frames differ in size (so buffers are reshaped between frames) and whose pixels all
// hold a value of their frame. Every stage records what it saw; `failStage` throws at frame `failAt`.
class FakeFrames {
 public:
  // `count` must equal the frame count given to RunFramePipeline: the render stage uses it to know
  // that the last frame has no next read to wait for.
  explicit FakeFrames(size_t count) : count_(count) {}

  // Set these three fields before the run starts. The stages read them without taking the mutex.
  Stage failStage = Stage::None;
  size_t failAt = 0;
  std::set<size_t> skipped;  // frames the decision skips

  // Widths run 3, 7, 3, 3, 7, 3 and so on. The period of three against two buffers means that a
  // buffer used for every other frame is both grown and shrunk.
  static int32_t WidthOf(size_t index) { return index % 3 == 1 ? 7 : 3; }
  // The quarter keeps frame 0 away from zero, so an unfilled buffer cannot pass for it. These
  // small values and their doubles are exact in float, which allows comparison by equality.
  static float ValueOf(size_t index) { return float(index) + 0.25f; }

  // The returned stages capture `this`, so the object must outlive the pipeline run. What the
  // overlapping stages share is changed under mutex_, and changed_ wakes a render that waits for a
  // neighbour to begin.
  FrameStages Stages() {
    FrameStages stages;
    // Frame numbers start at 100, so a report that mixes up index and frame number shows: index 3
    // is frame 103.
    stages.describe = [](size_t index) {
      FrameOutcome outcome;
      outcome.frame = int32_t(100 + index);
      outcome.input = "in." + std::to_string(index);
      outcome.output = "out." + std::to_string(index);
      return outcome;
    };
    // The failure is tried before the skip, so a frame both skipped and set to fail here would
    // throw.
    stages.decide = [this](size_t index) {
      Fail(Stage::Decide, index);
      return skipped.count(index) ? FrameDecision::Skip(Status::SkippedMissing) : FrameDecision::Render();
    };
    stages.read = [this](size_t index, SourceImage& source) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Memory stays at two inputs: frame n+2 is not read before frame n is rendered.
        if (readStarted_.size() >= rendered_ + 2)
          badOrder_.push_back("read " + std::to_string(index) + " too early");
        // Recorded after the check above, which therefore counts only earlier reads: with nothing
        // rendered, reads 0 and 1 pass and a third is reported. Skipped frames are not read and do
        // not count.
        readStarted_.insert(index);
        sourceBuffers_.insert(&source);
      }
      // Notified before Fail may throw, so that a render waiting for this read to begin is
      // released even when the read fails.
      changed_.notify_all();
      Fail(Stage::Read, index);
      ReshapeHostImage(source.pixels, {0, 0, WidthOf(index), 2}, PixelDepth::Float32);
      Fill(source.pixels, ValueOf(index));
      // The frame's index travels in the spec, and the write stage checks it there to prove that
      // pixels and header belong to the same frame.
      source.spec.attribute("frame", int(index));
    };
    stages.render = [this](size_t index, SourceImage& source, HostImage& destination) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Reading frame n+1 and writing frame n-1 overlap the render of frame n: each has begun before this
        // render ends. Waited for with a generous bound; a pipeline that runs them in turn never gets here.
        const bool overlapped = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
          // Nothing is awaited when the next frame is past the end, skipped, or fails in its
          // decision, because its read would never begin. A failing read needs no case of its own:
          // it is recorded as started before it throws.
          const bool nextRead = index + 1 >= count_ || readStarted_.count(index + 1) ||
                                skipped.count(index + 1) ||
                                (failStage == Stage::Decide && failAt == index + 1);
          const bool previousWrite = index == 0 || writeStarted_.count(index - 1) || skipped.count(index - 1);
          return nextRead && previousWrite;
        });
        // A timeout is recorded and the render goes on, so a pipeline without overlap ends in a
        // failed expectation and not in a hang.
        if (!overlapped) badOrder_.push_back("render " + std::to_string(index) + " ran alone");
        // ... and at two outputs: frame n+2 is not rendered before frame n is written.
        if (rendersStarted_++ >= written_.size() + 2) {
          badOrder_.push_back("render " + std::to_string(index) + " too early");
        }
        destinationBuffers_.insert(&destination);
      }
      // Thrown after the wait and outside the lock, so a failing render is still checked for
      // overlap and does not block the other stages.
      Fail(Stage::Render, index);
      ReshapeHostImage(destination, source.pixels.rect, PixelDepth::Float32);
      std::vector<float> values(destination.bytes.size() / sizeof(float));
      // The copy needs both images to have the same byte size, which holds because the destination
      // was just given the source's rect and the same Float32 depth.
      std::memcpy(values.data(), source.pixels.bytes.data(), source.pixels.bytes.size());
      // Doubling tells a rendered frame from a source passed through: frame 1 is read as 1.25 and
      // must be written as 2.5.
      for (float& v : values) v *= 2.0f;
      std::memcpy(destination.bytes.data(), values.data(), destination.bytes.size());
      {
        // Counted when the render is finished, not when it starts, because the read check allows
        // two inputs beyond the finished renders. Nobody waits for this count, so no notification
        // is needed.
        std::lock_guard<std::mutex> lock(mutex_);
        ++rendered_;
      }
      return std::string("cpu");
    };
    stages.write = [this](size_t index, const HostImage& destination, const SourceImage& header) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        writeStarted_.insert(index);
      }
      // As in the read stage, the start is announced before a possible failure; the next frame's
      // render may be waiting for it.
      changed_.notify_all();
      Fail(Stage::Write, index);
      std::lock_guard<std::mutex> lock(mutex_);
      if (header.spec.get_int_attribute("frame", -1) != int(index)) badOrder_.push_back("wrong header");
      // Reached only by a write that did not fail, so the size of written_ is the number of
      // finished writes that the render check relies on. The values are copied because the
      // pipeline reuses the buffer.
      written_.push_back({index, destination.Width(), Values(destination)});
    };
    stages.report = [this](const FrameOutcome& outcome) { reports_.push_back(outcome); };
    return stages;
  }

  struct Written {
    size_t index;
    int32_t width;
    std::vector<float> values;
  };
  // The accessors return the records without locking and are meant for use after RunFramePipeline
  // has returned.
  const std::vector<Written>& WrittenFrames() const { return written_; }
  const std::vector<FrameOutcome>& Reports() const { return reports_; }
  const std::vector<std::string>& BadOrder() const { return badOrder_; }
  size_t SourceBuffers() const { return sourceBuffers_.size(); }
  size_t DestinationBuffers() const { return destinationBuffers_.size(); }

 private:
  void Fail(Stage stage, size_t index) const {
    if (stage == failStage && index == failAt)
      throw std::runtime_error("failed at frame " + std::to_string(index));
  }
  static void Fill(HostImage& image, float value) {
    std::vector<float> values(image.bytes.size() / sizeof(float), value);
    std::memcpy(image.bytes.data(), values.data(), image.bytes.size());
  }
  static std::vector<float> Values(const HostImage& image) {
    std::vector<float> values(image.bytes.size() / sizeof(float));
    std::memcpy(values.data(), image.bytes.data(), image.bytes.size());
    return values;
  }

  const size_t count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<size_t> readStarted_;
  std::set<size_t> writeStarted_;
  size_t rendered_ = 0;
  // Counts renders begun, the current one included once its check is done. With nothing written,
  // the first two compare 0 and 1 with 2 and pass; the third compares 2 with 2 and is reported.
  size_t rendersStarted_ = 0;
  // Only the addresses are kept, to count distinct buffers; they are never dereferenced.
  std::set<const void*> sourceBuffers_;
  std::set<const void*> destinationBuffers_;
  std::vector<Written> written_;
  std::vector<FrameOutcome> reports_;
  std::vector<std::string> badOrder_;
};

void ExpectWrittenWhole(const FakeFrames& frames, const std::vector<size_t>& expected) {
  std::vector<size_t> order;
  for (const FakeFrames::Written& w : frames.WrittenFrames()) {
    order.push_back(w.index);
    SCOPED_TRACE("frame " + std::to_string(w.index));
    // Every pixel is this frame's, whatever the buffer held before at another size.
    EXPECT_EQ(w.width, FakeFrames::WidthOf(w.index));
    // Width times 2 rows times 4 values a pixel: frame 1 is 7 wide and must hold 56 values of 2.5.
    // A size left over from another frame fails here as surely as a wrong value.
    EXPECT_EQ(w.values, std::vector<float>(size_t(w.width) * 2 * 4, 2.0f * FakeFrames::ValueOf(w.index)));
  }
  EXPECT_EQ(order, expected);
}

TEST(FramePipeline, OverlapsTheStagesAndWritesEveryFrameInOrder) {
  FakeFrames frames(9);
  RunFramePipeline(9, frames.Stages());

  EXPECT_EQ(frames.BadOrder(), std::vector<std::string>{});
  ExpectWrittenWhole(frames, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(frames.Reports().size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    const FrameOutcome& r = frames.Reports()[i];
    EXPECT_EQ(r.index, i);
    EXPECT_EQ(r.frame, int32_t(100 + i));
    EXPECT_EQ(r.output, "out." + std::to_string(i));
    EXPECT_EQ(r.status, Status::Rendered);
    EXPECT_EQ(r.backend, "cpu");
  }
  EXPECT_EQ(frames.SourceBuffers(), 2u) << "two inputs, reused frame after frame";
  EXPECT_EQ(frames.DestinationBuffers(), 2u) << "two outputs, reused frame after frame";
}

// The skips cover the first frame, two in a row and the last one. Frame 1 stands between skipped
// frames and waits for no neighbour, while 4 and 5 are adjacent and must still overlap.
TEST(FramePipeline, SkippedFramesAreReportedInOrderAndNeitherReadNorWritten) {
  FakeFrames frames(7);
  frames.skipped = {0, 2, 3, 6};
  RunFramePipeline(7, frames.Stages());

  EXPECT_EQ(frames.BadOrder(), std::vector<std::string>{});
  ExpectWrittenWhole(frames, {1, 4, 5});
  std::vector<std::pair<size_t, Status>> reported;
  for (const FrameOutcome& r : frames.Reports()) reported.emplace_back(r.index, r.status);
  EXPECT_EQ(reported, (std::vector<std::pair<size_t, Status>>{{0, Status::SkippedMissing},
                                                              {1, Status::Rendered},
                                                              {2, Status::SkippedMissing},
                                                              {3, Status::SkippedMissing},
                                                              {4, Status::Rendered},
                                                              {5, Status::Rendered},
                                                              {6, Status::SkippedMissing}}));
  EXPECT_EQ(frames.Reports()[0].backend, "") << "nothing rendered a skipped frame";
}

// Failures are placed at the first, a middle and the last of six frames. Frames before the failing
// one may still be under way when it throws, and they must be written and reported before the
// exception reaches the caller.
TEST(FramePipeline, TheFirstFailureEndsTheRunAfterEveryEarlierFrame) {
  const struct {
    const char* name;
    Stage stage;
    size_t at;
  } cases[] = {
      {"decide_first", Stage::Decide, 0}, {"decide", Stage::Decide, 4},  {"read_first", Stage::Read, 0},
      {"read", Stage::Read, 3},           {"read_last", Stage::Read, 5}, {"render", Stage::Render, 2},
      {"write_first", Stage::Write, 0},   {"write", Stage::Write, 4},    {"write_last", Stage::Write, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFrames frames(6);
    frames.failStage = c.stage;
    frames.failAt = c.at;
    try {
      RunFramePipeline(6, frames.Stages());
      // This records the failure without leaving the loop, so the checks on written and reported
      // frames below still run.
      ADD_FAILURE() << "the failure was not rethrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "failed at frame " + std::to_string(c.at));
    }
    std::vector<size_t> before;
    for (size_t i = 0; i < c.at; ++i) before.push_back(i);
    ExpectWrittenWhole(frames, before);
    EXPECT_EQ(frames.Reports().size(), c.at) << "every earlier frame reported, nothing after";
  }
}

}  // namespace
}  // namespace morix

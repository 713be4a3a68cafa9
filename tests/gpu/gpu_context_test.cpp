/*
 * Drives GpuContext::render against a recording device and checks the log of device calls, the
 * returned flag and the output pixels. A test builds the context through the fixture, with a
 * script that can pad readback rows, delay the copy, fail a named call or block inside one, and
 * then renders. The fixture shares the log with the device, so it outlives each context and has to
 * be cleared before a count covers one render only. Stop queries count their own calls, which pins
 * the exact point where a render gives up.
 */
#include "gpu/gpu_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/gpu/recording_device.h"

namespace morix {
namespace {

using testing::BeforeEachCall;
using testing::CallLog;
using testing::FailAt;
using testing::PaddedRows;
using testing::RecordingDevice;
using testing::RecordingScript;
using testing::StillDrawing;
using Lines = std::vector<std::string>;

// A kernel record with distinct, recognisable blur widths; 0 switches a blur direction off.
struct Blurs {
  // Above zero the pre-blur also covers slot 3; at zero it ends after slots 1 and 2.
  float threshold = 0.0f;
  uint32_t tapsPreX = 1;
  uint32_t tapsPreY = 2;
  uint32_t tapsX = 3;
  uint32_t tapsY = 4;
};

// The sigmas are fixed and print as short exact decimals, so a log line shows which blur it
// belongs to: 0.25 and 0.5 for the pre-blur, 1.5 and 2.5 for the final one. Size and stage are
// left for the render to fill in.
MorixConstants Constants(const Blurs& b) {
  MorixConstants k;
  k.count = 9;
  k.threshold = b.threshold;
  k.tapsPreX = b.tapsPreX;
  k.sigmaPreX = 0.25f;
  k.tapsPreY = b.tapsPreY;
  k.sigmaPreY = 0.5f;
  k.tapsX = b.tapsX;
  k.sigmaX = 1.5f;
  k.tapsY = b.tapsY;
  k.sigmaY = 2.5f;
  return k;
}

// A small image whose every channel differs, so a misplaced row or pixel shows.
WorkImage Pattern(int32_t width, int32_t height) {
  WorkImage image(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Pixels keep distinct values while the width stays below 100, since x * 10 then never
      // reaches the next row's 1000. Pixel (2, 1) has base 1020 and holds 1021, 1022 and 1023.
      const auto base = static_cast<float>(y * 1000 + x * 10);
      image.At(x, y) = {base + 1, base + 2, base + 3, 0.5f};
    }
  }
  return image;
}

// A stop query that answers "stop" from its `stopAt`-th call on (1-based); 0 never stops.
struct StopQuery {
  int stopAt = 0;
  // Atomic because a render on another thread may raise it while the test thread reads it.
  std::atomic<int> calls{0};

  // Static, so its address can serve as a callback without an object; self is the pointer that
  // Frame put in abortData.
  static bool Ask(void* self) {
    auto* query = static_cast<StopQuery*>(self);
    const int call = ++query->calls;
    // Once the limit is reached, later calls answer "stop" as well, so one more query cannot take
    // the answer back.
    return query->stopAt > 0 && call >= query->stopAt;
  }
  // The frame points at this query, which must therefore outlive the render that uses it.
  SourceFrame Frame() {
    SourceFrame frame;
    frame.abortCheck = &StopQuery::Ask;
    frame.abortData = this;
    return frame;
  }
};

// The lines from the first constant upload up to the readback: the passes proper.
Lines Passes(const Lines& all) {
  Lines passes;
  bool inside = false;
  for (const std::string& line : all) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (line.rfind("start readback", 0) == 0) {
      break;
    }
    // Stays true after the first constants line, so the dispatches and copies that follow are kept
    // too, while texture creation and the image upload before it are dropped.
    inside = inside || line.rfind("constants", 0) == 0;
    if (inside) {
      passes.push_back(line);
    }
  }
  return passes;
}

class GpuContextTest : public ::testing::Test {
 protected:
  // Replaces any earlier context, so the next render has no textures to reuse. Must be called
  // before Render, which dereferences context_.
  GpuContext& Context(RecordingScript script = {}) {
    context_ = std::make_unique<GpuContext>(std::make_unique<RecordingDevice>(log_, std::move(script)));
    return *context_;
  }
  // Passes a local copy of the constants, so a test that checks what render writes into the record
  // has to call context_->render itself.
  bool Render(const WorkImage& input, WorkImage& output, const Blurs& blurs = {}, SourceFrame frame = {}) {
    MorixConstants k = Constants(blurs);
    return context_->render(input, output, k, frame);
  }

  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::unique_ptr<GpuContext> context_;
};

// In the expected lines slot 0 is the image, 1 to 3 are the prefiltered planes and 4 is scratch. A
// blur runs X into slot 4 and Y back; with just one direction on, a copy takes the place of the
// other half, so the result ends in the slot it came from. The stage 3 line repeats the sigma and
// taps of the last blur before it, or 0 when there was none.
struct PassCase {
  const char* name;
  Blurs blurs;
  Lines passes;
};

// A 20 x 10 image: ceil(20 / 16) x ceil(10 / 8) = 2 x 2 groups per dispatch.
const PassCase kPassCases[] = {
    {"threshold_blurs_all_three_planes",
     {0.5f, 1, 2, 3, 4},
     {"constants stage 0 sigma 0 taps 0 size 20x10",    "dispatch [0] -> [1 2 3] groups 2x2",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [1] -> [4] groups 2x2",
      "constants stage 2 sigma 0.5 taps 2 size 20x10",  "dispatch [4] -> [1] groups 2x2",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [2] -> [4] groups 2x2",
      "constants stage 2 sigma 0.5 taps 2 size 20x10",  "dispatch [4] -> [2] groups 2x2",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [3] -> [4] groups 2x2",
      "constants stage 2 sigma 0.5 taps 2 size 20x10",  "dispatch [4] -> [3] groups 2x2",
      "constants stage 3 sigma 0.5 taps 2 size 20x10",  "dispatch [1 2 3] -> [0] groups 2x2",
      "constants stage 1 sigma 1.5 taps 3 size 20x10",  "dispatch [0] -> [4] groups 2x2",
      "constants stage 2 sigma 2.5 taps 4 size 20x10",  "dispatch [4] -> [0] groups 2x2"}},
    {"no_threshold_leaves_plane_c_alone",
     {0.0f, 1, 2, 3, 4},
     {"constants stage 0 sigma 0 taps 0 size 20x10", "dispatch [0] -> [1 2 3] groups 2x2",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [1] -> [4] groups 2x2",
      "constants stage 2 sigma 0.5 taps 2 size 20x10", "dispatch [4] -> [1] groups 2x2",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [2] -> [4] groups 2x2",
      "constants stage 2 sigma 0.5 taps 2 size 20x10", "dispatch [4] -> [2] groups 2x2",
      "constants stage 3 sigma 0.5 taps 2 size 20x10", "dispatch [1 2 3] -> [0] groups 2x2",
      "constants stage 1 sigma 1.5 taps 3 size 20x10", "dispatch [0] -> [4] groups 2x2",
      "constants stage 2 sigma 2.5 taps 4 size 20x10", "dispatch [4] -> [0] groups 2x2"}},
    {"no_pre_blur_goes_straight_to_the_gather",
     {0.5f, 0, 0, 3, 4},
     {"constants stage 0 sigma 0 taps 0 size 20x10", "dispatch [0] -> [1 2 3] groups 2x2",
      "constants stage 3 sigma 0 taps 0 size 20x10", "dispatch [1 2 3] -> [0] groups 2x2",
      "constants stage 1 sigma 1.5 taps 3 size 20x10", "dispatch [0] -> [4] groups 2x2",
      "constants stage 2 sigma 2.5 taps 4 size 20x10", "dispatch [4] -> [0] groups 2x2"}},
    {"vertical_only_blurs_copy_into_scratch_first",
     {0.0f, 0, 2, 0, 4},
     {"constants stage 0 sigma 0 taps 0 size 20x10", "dispatch [0] -> [1 2 3] groups 2x2", "copy 1 -> 4",
      "constants stage 2 sigma 0.5 taps 2 size 20x10", "dispatch [4] -> [1] groups 2x2", "copy 2 -> 4",
      "constants stage 2 sigma 0.5 taps 2 size 20x10", "dispatch [4] -> [2] groups 2x2",
      "constants stage 3 sigma 0.5 taps 2 size 20x10", "dispatch [1 2 3] -> [0] groups 2x2", "copy 0 -> 4",
      "constants stage 2 sigma 2.5 taps 4 size 20x10", "dispatch [4] -> [0] groups 2x2"}},
    {"horizontal_only_blurs_copy_back_from_scratch",
     {0.0f, 1, 0, 3, 0},
     {"constants stage 0 sigma 0 taps 0 size 20x10", "dispatch [0] -> [1 2 3] groups 2x2",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [1] -> [4] groups 2x2", "copy 4 -> 1",
      "constants stage 1 sigma 0.25 taps 1 size 20x10", "dispatch [2] -> [4] groups 2x2", "copy 4 -> 2",
      "constants stage 3 sigma 0.25 taps 1 size 20x10", "dispatch [1 2 3] -> [0] groups 2x2",
      "constants stage 1 sigma 1.5 taps 3 size 20x10", "dispatch [0] -> [4] groups 2x2", "copy 4 -> 0"}},
    {"no_blur_at_all_is_two_dispatches",
     {0.5f, 0, 0, 0, 0},
     {"constants stage 0 sigma 0 taps 0 size 20x10", "dispatch [0] -> [1 2 3] groups 2x2",
      "constants stage 3 sigma 0 taps 0 size 20x10", "dispatch [1 2 3] -> [0] groups 2x2"}},
};

// Compares the full ordered list, so an extra, missing or swapped pass fails, which output pixels
// could not show on a device that does not compute.
TEST_F(GpuContextTest, PassSequenceFollowsTheKernelRecord) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    Context();
    WorkImage output;
    ASSERT_TRUE(Render(Pattern(20, 10), output, c.blurs));
    EXPECT_EQ(Passes(log_->Lines()), c.passes);
  }
}

// Every combination of threshold and blur widths: never more than ten dispatches, each right after a full
// constant upload, and the program bound once before the first.
TEST_F(GpuContextTest, EveryDispatchFollowsAConstantUploadAndThereAreAtMostTen) {
  // Bit 0 sets the threshold, bits 1 and 2 the pre-blur widths, bits 3 and 4 the final ones.
  // Combination 31 has everything on and reaches the limit: 1 prefilter, 3 planes times 2
  // directions, 1 gather and 2 final blurs make 10.
  for (int bits = 0; bits < 32; ++bits) {
    const Blurs blurs{(bits & 1) ? 0.5f : 0.0f, (bits & 2) ? 1u : 0u, (bits & 4) ? 2u : 0u,
                      (bits & 8) ? 3u : 0u, (bits & 16) ? 4u : 0u};
    SCOPED_TRACE("combination " + std::to_string(bits));
    log_->Clear();
    Context();
    WorkImage output;
    ASSERT_TRUE(Render(Pattern(3, 2), output, blurs));
    const Lines lines = log_->Lines();
    int dispatches = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("dispatch", 0) == 0) {
        ++dispatches;
        // Stops the test here, because i - 1 would wrap around for a dispatch on the first line.
        ASSERT_GT(i, 0u);
        // Holds for blurs that need a copy too, since the copy into scratch comes before the
        // constant upload.
        EXPECT_EQ(lines[i - 1].rfind("constants", 0), 0u) << lines[i];
      }
    }
    EXPECT_LE(dispatches, 10);
    EXPECT_EQ(log_->Matching("bind program").size(), 1u);
  }
}

TEST_F(GpuContextTest, DispatchCoversImagesThatAreNotWholeGroups) {
  struct SizeCase {
    int32_t width, height;
    const char* groups;
  };
  // An exact fit of 16 x 8 must not gain a group, while one pixel more each way needs 2 x 2. For
  // 33 x 7 it is ceil(33 / 16) = 3 by 1.
  for (const SizeCase c : {SizeCase{16, 8, "groups 1x1"}, SizeCase{17, 9, "groups 2x2"},
                           SizeCase{1, 1, "groups 1x1"}, SizeCase{33, 7, "groups 3x1"}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    log_->Clear();
    Context();
    WorkImage output;
    ASSERT_TRUE(Render(Pattern(c.width, c.height), output));
    for (const std::string& line : log_->Matching("dispatch")) {
      EXPECT_NE(line.find(c.groups), std::string::npos) << line;
    }
  }
}

TEST_F(GpuContextTest, TexturesAreMadeOncePerSizeAndRemadeWholeForANewSize) {
  Context();
  WorkImage output;
  ASSERT_TRUE(Render(Pattern(4, 3), output));
  ASSERT_TRUE(Render(Pattern(4, 3), output));
  // One texture per slot for both renders together. The separate "readback texture" line is not
  // among the five, as Matching looks at the start of a line.
  EXPECT_EQ(log_->Matching("texture").size(), 5u);
  EXPECT_EQ(log_->Matching("readback texture").size(), 1u);
  EXPECT_EQ(log_->Matching("upload image").size(), 2u);

  log_->Clear();
  ASSERT_TRUE(Render(Pattern(6, 5), output));
  const Lines lines = log_->Lines();
  // The old set is released before anything new is made, and the upload waits until every slot has
  // its texture and both views. Pitch 96 is 6 pixels of four 4-byte floats.
  const Lines expectedStart = {
      "release frame resources", "texture 0 6x5", "source view 0",           "output view 0",
      "texture 1 6x5",           "source view 1", "output view 1",           "texture 2 6x5",
      "source view 2",           "output view 2", "texture 3 6x5",           "source view 3",
      "output view 3",           "texture 4 6x5", "source view 4",           "output view 4",
      "readback texture 6x5",    "begin frame",   "upload image 0 pitch 96", "bind program"};
  // Keeps the iterator range below inside the list.
  ASSERT_GE(lines.size(), expectedStart.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(expectedStart.size())),
            expectedStart);
}

TEST_F(GpuContextTest, ReadbackHonoursAPaddedRowPitch) {
  // A copy that ignored the padding would shift each row after the first, and Pattern's values
  // would show it. Zero covers tightly packed rows.
  for (int padding : {0, 16, 48, 240}) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    Context(PaddedRows(padding));
    const WorkImage input = Pattern(5, 130);  // enough rows for the row copy to use several threads
    WorkImage output;
    // With all blurs off no copy touches slot 0; a horizontal-only final blur would copy the
    // uncomputed scratch slot over the upload.
    ASSERT_TRUE(Render(input, output, Blurs{0.0f, 0, 0, 0, 0}));
    ASSERT_EQ(output.width, 5);
    ASSERT_EQ(output.height, 130);
    // The recording device does not compute, so the image slot still holds the upload.
    EXPECT_EQ(output.pixels, input.pixels);
  }
}

TEST_F(GpuContextTest, ReadbackNarrowerThanARowIsAFailureNotAnOverread) {
  // Negative padding makes the reported row shorter than the image needs.
  Context(PaddedRows(-16));
  WorkImage output;
  try {
    Render(Pattern(4, 3), output);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GPU readback failed");
  }
  // The pitch is known only once the copy is mapped, so the error path has to unmap it, exactly
  // once.
  EXPECT_EQ(log_->Matching("unmap"), Lines{"unmap"});
}

TEST_F(GpuContextTest, ReadbackPollsWithPausesUntilTheCopyIsDone) {
  // Three unfinished polls and a finished one give four map lines with three waits between them.
  Context(StillDrawing(3));
  StopQuery never;
  WorkImage output;
  ASSERT_TRUE(Render(Pattern(4, 3), output, {}, never.Frame()));
  const Lines lines = log_->Lines();
  const auto start = std::find(lines.begin(), lines.end(), "start readback 0");
  ASSERT_NE(start, lines.end());
  // The parentheses around the second list keep its commas from splitting the macro's arguments.
  EXPECT_EQ(Lines(start, lines.end()), (Lines{"start readback 0", "submit frame", "map", "wait", "map",
                                              "wait", "map", "wait", "map", "unmap"}));
  // Asked once after taking the lock, once after the pre-blur, once per unfinished poll and once at the end.
  EXPECT_EQ(never.calls.load(), 6);
}

struct FailureCase {
  // The device call to fail, spelled as in the log.
  const char* failAt;
  const char* message;
  // True when the failure leaves an incomplete texture set that the next render must rebuild;
  // false for a failed map, after which the new set is still usable.
  bool whileMakingTextures;
};

const FailureCase kFailures[] = {
    {"texture 0", "GPU texture allocation failed", true},
    {"texture 3", "GPU texture allocation failed", true},
    {"source view 2", "GPU source view failed", true},
    {"output view 4", "GPU output view failed", true},
    {"readback texture", "GPU readback allocation failed", true},
    {"map", "GPU readback failed", false},
};

// A 4 x 3 frame renders; a 6 x 5 frame then fails at one step with that step's message, leaving nothing
// mapped. The render lock is free again (a render that may have been waiting for it runs to the end) and,
// after a failure while making textures, that render makes all of them again, even for the old size.
TEST_F(GpuContextTest, EachFailureHasItsMessageAndReleasesTheLock) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.failAt);
    // Each of these calls happens once in the first frame, so failing the second occurrence lets
    // that frame through and hits the 6 x 5 one.
    Context(FailAt(c.failAt, 2));
    WorkImage output;
    ASSERT_TRUE(Render(Pattern(4, 3), output));
    log_->Clear();
    try {
      Render(Pattern(6, 5), output);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    if (c.whileMakingTextures) {
      EXPECT_TRUE(log_->Matching("upload image").empty());
    }
    // A map that failed must not be paired with an unmap.
    EXPECT_TRUE(log_->Matching("unmap").empty());

    log_->Clear();
    // After a texture failure the old size proves that the context no longer believes it has 4 x 3
    // textures. After a failed map the same 6 x 5 size shows that the finished set is reused, with
    // no texture lines at all.
    const WorkImage next = c.whileMakingTextures ? Pattern(4, 3) : Pattern(6, 5);
    StopQuery never;
    // Taking the lock from a second thread keeps the check independent of what the failing thread
    // might still own. The lambda uses next, output and never by reference; the future is declared
    // after them, so its destructor waits for the task before they go away.
    std::future<bool> waiting = std::async(std::launch::async, [&] {
      MorixConstants k = Constants({});
      return context_->render(next, output, k, never.Frame());
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "render lock still held";
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(log_->Matching("texture").size(), c.whileMakingTextures ? 5u : 0u);
    EXPECT_EQ(output.pixels, next.pixels);
  }
}

TEST_F(GpuContextTest, StopRightAfterTakingTheLockTouchesNothing) {
  Context();
  // The first query comes once the lock is held but before any device call, hence the empty log
  // below.
  StopQuery stop{1};
  // Given known pixels beforehand, so that a write by the stopped render would show.
  WorkImage output = Pattern(1, 1);
  log_->Clear();
  EXPECT_FALSE(Render(Pattern(4, 3), output, {}, stop.Frame()));
  EXPECT_TRUE(log_->Lines().empty());
  EXPECT_EQ(output.pixels, Pattern(1, 1).pixels);
}

TEST_F(GpuContextTest, StopAfterThePreBlurSkipsGatherAndReadbackAndFreesTheLock) {
  Context();
  StopQuery stop{2};
  WorkImage output;
  // Setting just the threshold keeps the default widths, so all three planes are blurred in both
  // directions before the second query.
  EXPECT_FALSE(Render(Pattern(4, 3), output, Blurs{0.5f}, stop.Frame()));
  EXPECT_EQ(stop.calls.load(), 2);
  EXPECT_EQ(log_->Matching("dispatch").size(), 7u);  // prefilter and three planes blurred both ways
  EXPECT_TRUE(log_->Matching("constants stage 3").empty());
  EXPECT_TRUE(log_->Matching("start readback").empty());

  StopQuery never;
  // Can return true only if the stopped render gave up the lock.
  EXPECT_TRUE(Render(Pattern(4, 3), output, {}, never.Frame()));
}

TEST_F(GpuContextTest, StopDuringTheReadbackWaitLeavesNothingMapped) {
  Context(StillDrawing(5));
  StopQuery stop{4};  // after the lock, after the pre-blur, first unfinished poll, second unfinished poll
  WorkImage output = Pattern(1, 1);
  EXPECT_FALSE(Render(Pattern(4, 3), output, {}, stop.Frame()));
  // The stop is seen after the second map and before its pause, which gives two maps but one wait.
  // Neither map succeeded, so there is nothing to unmap.
  EXPECT_EQ(log_->Matching("map"), (Lines{"map", "map"}));
  EXPECT_EQ(log_->Matching("wait").size(), 1u);
  EXPECT_TRUE(log_->Matching("unmap").empty());
  EXPECT_EQ(output.pixels, Pattern(1, 1).pixels);
}

TEST_F(GpuContextTest, StopNoticedAtTheEndStillFillsTheOutput) {
  Context();
  // With no unfinished poll, the third query is the one after the pixels are copied out. A false
  // result therefore does not mean that the output is untouched.
  StopQuery stop{3};
  const WorkImage input = Pattern(4, 3);
  WorkImage output;
  EXPECT_FALSE(Render(input, output, {}, stop.Frame()));
  EXPECT_EQ(output.pixels, input.pixels);
  EXPECT_EQ(log_->Matching("unmap"), Lines{"unmap"});
}

// A render that finds the lock held polls it, asking its own stop query meanwhile; when told to stop it
// returns false without having touched the device. Another that is not told to stop runs once the lock is
// free.
TEST_F(GpuContextTest, WaitingRenderKeepsAskingItsStopQueryAndNeverTouchesTheDevice) {
  std::promise<void> holderInside;
  std::promise<void> letHolderGo;
  std::shared_future<void> go = letHolderGo.get_future().share();
  std::atomic<bool> first{true};
  Context(BeforeEachCall([&](const std::string& line) {
    // Holds the first render inside its upload, where it owns the render lock. The exchange lets a
    // single upload take this branch: a second set_value would throw, and the later render must
    // pass without blocking.
    if (line.rfind("upload image", 0) == 0 && first.exchange(false)) {
      holderInside.set_value();
      go.wait();
    }
  }));

  std::future<bool> holder = std::async(std::launch::async, [&] {
    WorkImage output;
    MorixConstants k = Constants({});
    return context_->render(Pattern(4, 3), output, k, SourceFrame{});
  });
  // Once the holder is known to be blocked, the log stands still and the line count taken next is
  // a fair baseline.
  holderInside.get_future().wait();
  const size_t linesBefore = log_->Lines().size();

  // Here all three queries are asked while polling for the lock, not at the later points they mark
  // in the tests above.
  StopQuery stop{3};
  WorkImage stoppedOutput;
  EXPECT_FALSE(Render(Pattern(4, 3), stoppedOutput, {}, stop.Frame()));
  EXPECT_EQ(stop.calls.load(), 3);
  EXPECT_EQ(log_->Lines().size(), linesBefore);

  StopQuery never;
  std::future<bool> waiter = std::async(std::launch::async, [&] {
    WorkImage output;
    MorixConstants k = Constants({});
    return context_->render(Pattern(4, 3), output, k, never.Frame());
  });
  // A second query shows that the waiter goes on polling; one alone would not.
  while (never.calls.load() < 2) {
    std::this_thread::yield();
  }
  EXPECT_EQ(log_->Lines().size(), linesBefore);  // still waiting for the lock
  letHolderGo.set_value();
  EXPECT_TRUE(holder.get());
  EXPECT_TRUE(waiter.get());
  // The holder and the waiter each reached the readback, the stopped render did not.
  EXPECT_EQ(log_->Matching("start readback").size(), 2u);
}

TEST_F(GpuContextTest, SetsTheRecordSizeAndRejectsImagesOutsideTheTextureLimits) {
  Context();
  WorkImage output;
  MorixConstants k = Constants({});
  // Wrong on purpose: render takes the size from the image and writes it back into the caller's
  // record.
  k.width = 999;
  k.height = 1;
  ASSERT_TRUE(context_->render(Pattern(7, 2), output, k, SourceFrame{}));
  EXPECT_EQ(k.width, 7u);
  EXPECT_EQ(k.height, 2u);

  log_->Clear();
  // An empty image and one a single pixel beyond the limit are both refused before any device
  // call, so the log stays empty.
  EXPECT_THROW(context_->render(WorkImage(0, 0), output, k, SourceFrame{}), std::invalid_argument);
  EXPECT_THROW(context_->render(WorkImage(kMaxGpuSide + 1, 1), output, k, SourceFrame{}),
               std::invalid_argument);
  EXPECT_TRUE(log_->Lines().empty());
}

}  // namespace
}  // namespace morix

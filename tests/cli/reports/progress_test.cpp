/*
 * Compares the estimated number of abort queries with the number the engine makes, then checks the
 * text that ProgressDisplay prints. The first test renders small frames on the CPU with a counting
 * callback. The display tests write to a memory stream through BeginFrame, Step and EndFrame, and
 * read the buffer back.
 */
#include "tools/reports/progress.h"

#include <gtest/gtest.h>

#include "engine/api/render_bokeh.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

// Returning false lets the render run to its end, so the count covers the whole frame. The pointer
// must be to an int32_t, as `calls` is below.
bool CountCall(void* count) {
  ++*static_cast<int32_t*>(count);
  return false;
}

struct ChecksCase {
  const char* name;
  float radius;
  float mix;
  float threshold;
  bool repeatEdges;
  int32_t height;
};

// Progress within a frame counts abort queries; the estimate must match what the engine really asks.
const ChecksCase kChecks[] = {
    {"copy_at_mix_0", 5, 0, 0, true, 40},
    {"highlight_only_at_radius_0", 0, 1, 0.5f, true, 40},
    {"full_effect_one_block", 3, 1, 0, true, 100},
    {"full_effect_three_blocks", 3, 1, 0, true, 300},
    {"threshold_blurs_a_third_plane", 3, 1, 0.5f, true, 300},
    {"spill_grows_the_working_height", 20, 1, 0, false, 250},
};

TEST(Progress, ExpectedAbortChecksMatchTheEngine) {
  for (const ChecksCase& c : kChecks) {
    SCOPED_TRACE(c.name);
    BokehSettings settings;
    settings.radius = c.radius;
    settings.mix = c.mix;
    settings.lumaThreshold = c.threshold;
    settings.repeatEdgePixels = c.repeatEdges;
    settings.processing = ProcessingMode::Cpu;
    SourceFrame frame;
    frame.frameWidth = 6;
    frame.frameHeight = c.height;
    frame.sourceRect = {0, 0, 6, c.height};
    int32_t calls = 0;
    frame.abortCheck = CountCall;
    frame.abortData = &calls;
    test::HostImage source(6, c.height, PixelDepth::Float32);
    source.FillFloats(0.5f);
    test::HostImage destination(6, c.height, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, settings, frame).complete);
    EXPECT_EQ(ExpectedAbortChecks(settings, frame), calls);
  }
}

TEST(Progress, DisabledDisplayPrintsNothing) {
  char buffer[256] = {};
  std::FILE* stream = fmemopen(buffer, sizeof buffer, "w");
  {
    // The inner block destroys the display before fclose, so anything its destructor prints still
    // has an open stream.
    ProgressDisplay display(stream, false, 3);
    display.BeginFrame(0, "out.exr", 4);
    display.Step();
    display.EndFrame();
  }
  std::fclose(stream);
  EXPECT_STREQ(buffer, "");
}

TEST(Progress, NeverShowsCompleteBeforeTheFrameIsWritten) {
  char buffer[1024] = {};
  std::FILE* stream = fmemopen(buffer, sizeof buffer, "w");
  {
    ProgressDisplay display(stream, true, 1);
    display.BeginFrame(0, "out.exr", 2);
    // With an estimate of 2, the first step shows 50%. The second would reach 100% and is held at
    // 99%, as are the three after it.
    for (int i = 0; i < 5; ++i) display.Step();  // more queries than estimated
    // The stream is buffered, so without the flush the search could pass on a buffer that the text
    // has not reached yet.
    std::fflush(stream);
    EXPECT_EQ(std::string(buffer).find("100%"), std::string::npos) << buffer;
    display.EndFrame();
  }
  std::fclose(stream);
  const std::string shown = buffer;
  EXPECT_NE(shown.find("out.exr   0%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("out.exr  50%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("out.exr  99%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("out.exr 100%"), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), '\n') << "the line is ended when the display goes";
}

}  // namespace
}  // namespace morix

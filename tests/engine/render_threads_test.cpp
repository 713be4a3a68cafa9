// Rendering is deterministic whatever the threads: the row runner's worker count and concurrent renders of
// the host change no byte of a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

struct Job {
  const char* name;
  PixelDepth depth;
  float radius, threshold, gain, mix;
  bool repeat;
};

// At least 128 rows in the destination and the working image, so every pass runs on several workers.
constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 150;

const Job kJobs[] = {
    {"float_full", PixelDepth::Float32, 6.0f, 0.0f, 2.0f, 1.0f, false},
    {"float_threshold_mix", PixelDepth::Float32, 4.0f, 0.4f, 1.0f, 0.6f, true},
    {"bits8_spill", PixelDepth::Bits8, 8.0f, 0.3f, 0.0f, 1.0f, false},
    {"bits16_highlight_only", PixelDepth::Bits16, 0.0f, 0.5f, 0.0f, 0.8f, true},
};

HostImage SourceFor(const Job& job) {
  HostImage source(kWidth, kHeight, job.depth);
  const WorkImage noise = test::MakeNoise(kWidth, kHeight, 1234, 1.5f);
  for (int32_t j = 0; j < kHeight; ++j)
    for (int32_t i = 0; i < kWidth; ++i) source.Set(i, j, noise.At(i, j));
  return source;
}

std::vector<std::byte> RenderJob(const Job& job, const HostImage& source, int32_t maxThreads = 0) {
  BokehSettings s;
  s.radius = job.radius;
  s.lumaThreshold = job.threshold;
  s.highlightGain = job.gain;
  s.mix = job.mix;
  s.repeatEdgePixels = job.repeat;
  s.chromaOffset = 15.0f;
  s.quality = 0;
  s.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = kWidth;
  frame.frameHeight = kHeight;
  frame.maxThreads = maxThreads;
  // The destination covers the grown extent too, so the spill into the margin is compared as well.
  HostImage destination(kWidth + 24, kHeight + 24, job.depth, -12, -12);
  EXPECT_TRUE(RenderBokeh(source.view, destination.view, s, frame).complete);
  return destination.bytes;
}

class PinnedThreads : public testing::Test {
 protected:
  void TearDown() override { detail::PinHardwareThreads(0); }
};

TEST_F(PinnedThreads, OneAndSixThreadsGiveIdenticalBytes) {
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.name);
    const HostImage source = SourceFor(job);
    detail::PinHardwareThreads(1);
    const std::vector<std::byte> single = RenderJob(job, source);
    detail::PinHardwareThreads(6);
    const std::vector<std::byte> six = RenderJob(job, source);
    EXPECT_EQ(single, six);
    bool anyLight = false;
    for (std::byte b : single) anyLight = anyLight || b != std::byte{0};
    EXPECT_TRUE(anyLight);
  }
}

std::atomic<int32_t> mostWorkers{0};

void RecordWorkers(int32_t workers) {
  int32_t most = mostWorkers.load();
  while (workers > most && !mostWorkers.compare_exchange_weak(most, workers)) {
  }
}

// A render's own thread cap reaches every row pass, and changes no byte.
TEST_F(PinnedThreads, ARendersThreadCapReachesEveryPass) {
  detail::PinHardwareThreads(6);
  detail::ObserveWorkerCounts(RecordWorkers);
  for (const Job& job : kJobs) {
    SCOPED_TRACE(job.name);
    const HostImage source = SourceFor(job);
    mostWorkers = 0;
    const std::vector<std::byte> uncapped = RenderJob(job, source);
    EXPECT_EQ(mostWorkers.load(), 6);
    for (int32_t cap : {1, 2}) {
      SCOPED_TRACE(cap);
      mostWorkers = 0;
      EXPECT_EQ(RenderJob(job, source, cap), uncapped);
      EXPECT_EQ(mostWorkers.load(), cap);
    }
  }
  detail::ObserveWorkerCounts(nullptr);
}

TEST_F(PinnedThreads, ConcurrentRendersEachMatchTheirSingleThreadedRender) {
  std::vector<HostImage> sources;
  std::vector<std::vector<std::byte>> expected;
  detail::PinHardwareThreads(1);
  for (const Job& job : kJobs) {
    sources.push_back(SourceFor(job));
    expected.push_back(RenderJob(job, sources.back()));
  }
  detail::PinHardwareThreads(6);
  // Two rounds of every job at once: eight host threads, each render with its own six workers.
  constexpr int kRounds = 2;
  std::vector<std::vector<std::byte>> got(std::size(kJobs) * kRounds);
  std::vector<std::thread> hosts;
  for (size_t n = 0; n < got.size(); ++n) {
    hosts.emplace_back([&, n] {
      const size_t jobIndex = n % std::size(kJobs);
      got[n] = RenderJob(kJobs[jobIndex], sources[jobIndex]);
    });
  }
  for (std::thread& t : hosts) t.join();
  for (size_t n = 0; n < got.size(); ++n) {
    SCOPED_TRACE(kJobs[n % std::size(kJobs)].name);
    EXPECT_EQ(got[n], expected[n % std::size(kJobs)]);
  }
}

}  // namespace
}  // namespace morix

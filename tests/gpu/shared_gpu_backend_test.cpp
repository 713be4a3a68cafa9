#include "gpu/shared_gpu_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/gpu/recording_device.h"

namespace morix {
namespace {

using testing::BeforeEachCall;
using testing::CallLog;
using testing::FailAt;
using testing::RecordingFactory;
using testing::RecordingScript;

WorkImage Flat(int32_t width, int32_t height) {
  WorkImage image(width, height);
  for (RgbaF& p : image.pixels) {
    p = {0.25f, 0.5f, 0.75f, 1.0f};
  }
  return image;
}

bool RenderOnce(SharedGpuBackend& backend, int32_t width = 4, int32_t height = 3) {
  const WorkImage work = Flat(width, height);
  WorkImage result;
  MorixConstants k;
  k.count = 9;
  k.tapsPreX = 1;
  k.sigmaPreX = 0.5f;
  return backend.Render(work, result, k, SourceFrame{});
}

TEST(SharedGpuBackend, CreatesTheContextOnceAndReleaseDestroysIt) {
  auto log = std::make_shared<CallLog>();
  SharedGpuBackend backend(RecordingFactory(log));
  EXPECT_FALSE(backend.HasContext());
  EXPECT_TRUE(RenderOnce(backend));
  EXPECT_TRUE(RenderOnce(backend));
  EXPECT_TRUE(backend.HasContext());
  EXPECT_EQ(log->Matching("create device").size(), 1u);

  backend.ReleaseContext();
  EXPECT_FALSE(backend.HasContext());
  EXPECT_EQ(log->Matching("destroy device").size(), 1u);

  backend.ReleaseContext();  // nothing left to release
  EXPECT_TRUE(RenderOnce(backend));
  EXPECT_EQ(log->Matching("create device").size(), 2u);
}

TEST(SharedGpuBackend, FailedCreationLeavesNoContextAndIsTriedAgainNextTime) {
  std::atomic<int> attempts{0};
  auto log = std::make_shared<CallLog>();
  SharedGpuBackend backend([&]() -> std::unique_ptr<GpuDevice> {
    if (++attempts == 1) {
      throw std::runtime_error("GPU shader initialization failed");
    }
    return RecordingFactory(log)();
  });
  try {
    RenderOnce(backend);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GPU shader initialization failed");
  }
  EXPECT_FALSE(backend.HasContext());  // would deadlock here if the failure had kept the mutex
  EXPECT_TRUE(RenderOnce(backend));
  EXPECT_EQ(attempts.load(), 2);
}

TEST(SharedGpuBackend, RenderFailureKeepsTheContext) {
  auto log = std::make_shared<CallLog>();
  SharedGpuBackend backend(RecordingFactory(log, FailAt("map")));
  EXPECT_THROW(RenderOnce(backend), std::runtime_error);
  EXPECT_TRUE(backend.HasContext());
  EXPECT_TRUE(log->Matching("destroy device").empty());
}

// The global set-down arrives while a render is inside the device: the release returns at once without
// freeing the context, the render finishes on it, and the context goes when that render lets go of it.
TEST(SharedGpuBackend, ReleaseDuringARenderNeitherFreesUnderItNorWaitsForIt) {
  std::promise<void> renderInside;
  std::promise<void> letRenderGo;
  std::shared_future<void> go = letRenderGo.get_future().share();
  std::atomic<bool> first{true};
  auto log = std::make_shared<CallLog>();
  SharedGpuBackend backend(RecordingFactory(log, BeforeEachCall([&](const std::string& line) {
                                              if (line == "bind program" && first.exchange(false)) {
                                                renderInside.set_value();
                                                go.wait();
                                              }
                                            })));

  std::future<bool> render = std::async(std::launch::async, [&] { return RenderOnce(backend); });
  renderInside.get_future().wait();

  std::future<void> release = std::async(std::launch::async, [&] { backend.ReleaseContext(); });
  ASSERT_EQ(release.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "release waited";
  EXPECT_FALSE(backend.HasContext());
  EXPECT_TRUE(log->Matching("destroy device").empty()) << "freed under a running render";

  letRenderGo.set_value();
  EXPECT_TRUE(render.get());
  EXPECT_EQ(log->Matching("destroy device").size(), 1u);
  const std::vector<std::string> lines = log->Lines();
  EXPECT_EQ(lines.back(), "destroy device");  // only after the render's last device call

  EXPECT_TRUE(RenderOnce(backend));  // a new context for the next render
  EXPECT_EQ(log->Matching("create device").size(), 2u);
}

// Renders on several threads while another thread keeps releasing: every render either completes on a
// context it holds, or none is freed under it. The thread sanitizer checks the rest.
TEST(SharedGpuBackend, ConcurrentRendersAndReleasesStaySound) {
  auto log = std::make_shared<CallLog>();
  SharedGpuBackend backend(RecordingFactory(log));
  std::atomic<bool> rendering{true};
  std::atomic<int> completed{0};
  std::vector<std::thread> renderers;
  for (int t = 0; t < 3; ++t) {
    renderers.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        // Two sizes, so that renders also remake textures.
        if (RenderOnce(backend, 3 + (i + t) % 2, 2)) {
          ++completed;
        }
      }
    });
  }
  std::thread releaser([&] {
    while (rendering.load()) {
      backend.ReleaseContext();
      std::this_thread::yield();
    }
  });
  for (std::thread& t : renderers) {
    t.join();
  }
  rendering = false;
  releaser.join();
  backend.ReleaseContext();

  EXPECT_EQ(completed.load(), 90);
  // Every device made was destroyed exactly once, and none is left.
  EXPECT_EQ(log->Matching("create device").size(), log->Matching("destroy device").size());
  EXPECT_TRUE(log->Matching("unmap without a mapping").empty());
}

}  // namespace
}  // namespace morix

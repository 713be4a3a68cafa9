// Against a path tracer's depth of field (the lights scene of the shared truth folder, which CI keeps beside
// the clone): the even disc at Ultra without chroma or gain scores above gegl:lens-blur, run with the blur
// map on its aux pad as the quality tables run it, and keeps our lower halo around sharp edges.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/quality/depth_band.h"
#include "bench/quality/image_error.h"
#include "bench/quality/peer_lens_blur.h"
#include "bench/quality/truth_scene.h"
#include "tests/cli/cli_test_support.h"

namespace morix::quality {
namespace {

struct Figures {
  double whole = 0.0;  // tone-mapped PSNR, dB
  double band = 0.0;   // the same around depth edges
  double halo = 0.0;   // mean absolute error of the in-focus pixels in the band, linear
};

Figures Measure(const RgbImage& image, const TruthScene& scene, const PixelMask& band,
                const PixelMask& halo) {
  return {Psnr(image, scene.truth, Tone::Mapped), Psnr(image, scene.truth, Tone::Mapped, band),
          MeanAbsoluteError(image, scene.truth, Tone::Linear, halo)};
}

TEST(TruthScene, TheEvenDiscAtUltraScoresAboveThePeerOnTheLights) {
  // The folder beside the clone, or the one MORIX_TRUTH_DIR names (a worktree elsewhere).
  const char* named = std::getenv("MORIX_TRUTH_DIR");
  const std::string folder = named != nullptr ? named : MORIX_TRUTH_DIR;
  if (!std::filesystem::exists(folder + "/lights.json")) GTEST_SKIP() << "no truth scenes in " << folder;
  // The scene is decoded on this thread: the image libraries' own decoding threads are not built with the
  // thread sanitizer, which then cannot see them hand the pixels over.
  OIIO::attribute("threads", 1);
  OIIO::attribute("exr_threads", 1);
  const TruthScene scene = ReadTruthScene(folder, "lights");
  const Plane radius = BlurRadius(scene.depth, scene.focusDistance, scene.radius);
  const PixelMask band = EdgeBand(radius, scene.radius);
  const PixelMask halo = Both(band, InFocus(radius));

  test::TempDir dir;
  std::vector<std::string> args = {"render", scene.PinholePath(), dir / "even.exr"};
  for (const std::string& a : ResolveSceneFiles(scene.morixArgs, folder)) args.push_back(a);
  for (const char* a : {"--quality", "ultra", "--chroma-offset", "0", "--highlight-gain", "0", "--disc",
                        "even", "--cpu", "--quiet"}) {
    args.push_back(a);
  }
  const test::RunResult run = test::RunMorix(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Figures ours = Measure(ReadRgb(dir / "even.exr"), scene, band, halo);

  Plane share = radius;
  for (float& s : share.values) s /= scene.radius;
  Figures peer;
  {
    GeglSession session(4);
    peer = Measure(RenderPeerLensBlur(scene.pinhole, share, scene.radius), scene, band, halo);
  }
  std::printf("lights: even disc whole %.2f dB, band %.2f dB, halo %.4f; gegl:lens-blur %.2f, %.2f, %.4f\n",
              ours.whole, ours.band, ours.halo, peer.whole, peer.band, peer.halo);
  EXPECT_GT(ours.whole, peer.whole);
  EXPECT_GT(ours.band, peer.band);
  EXPECT_LT(ours.halo, peer.halo);
}

}  // namespace
}  // namespace morix::quality

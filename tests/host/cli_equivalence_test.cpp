// A frame rendered through the test host equals the same frame rendered by the command-line renderer
// (`morix render`) from the same pixels with the same settings.

#include <OpenImageIO/imageio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 16;

// Premultiplied RGBA floats in [0, 1], with a few bright highlights for the bokeh to spread.
std::vector<float> MakeRgba(uint32_t seed) {
  // The standard fixes the generator's sequence for a seed but not how the distribution maps it,
  // so pixels may differ between standard libraries. The comparison still holds, because both
  // renders start from this one vector.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> rgba;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // About three pixels in ten are opaque; the others draw their alpha a second time.
    const float a = unit(random) < 0.3f ? 1.0f : unit(random);
    const float boost = unit(random) < 0.05f ? 1.0f : 0.6f;
    for (int c = 0; c < 3; ++c) rgba.push_back(unit(random) * a * boost);
    rgba.push_back(a);
  }
  return rgba;
}

// A failed ASSERT returns from this helper only, so the calling test carries on to its own checks.
void WriteExr(const std::string& path, const std::vector<float>& rgba) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << OIIO::geterror();
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgba.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

struct ExrImage {
  int x = 0, y = 0, width = 0, height = 0;  // the data window, in layer coordinates
  std::vector<float> rgba;
};

ExrImage ReadExr(const std::string& path) {
  ExrImage image;
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    // ASSERT macros need a function returning void, so a file that does not open is recorded here
    // and an empty image is returned.
    ADD_FAILURE() << OIIO::geterror();
    return image;
  }
  const OIIO::ImageSpec& spec = in->spec();
  EXPECT_EQ(spec.nchannels, 4);
  EXPECT_EQ(spec.format, OIIO::TypeDesc::FLOAT) << "the output keeps the input's channel type";
  // The window's origin is kept because it goes negative when the blur spills past the layer's
  // left or top edge.
  image = {spec.x, spec.y, spec.width, spec.height, {}};
  image.rgba.resize(static_cast<size_t>(spec.width) * spec.height * 4);
  EXPECT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, image.rgba.data())) << in->geterror();
  in->close();
  return image;
}

class CliEquivalence : public HostTest {
 protected:
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, and removing a folder that was never created is
    // not an error.
    std::filesystem::remove_all(folder_);
    HostTest::TearDown();
  }

  // The random suffix keeps test processes that run at the same time out of each other's files.
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("morix_cli_equivalence_" + std::to_string(std::random_device{}()));
};

TEST_F(CliEquivalence, AFrameThroughTheHostEqualsTheCommandLineRender) {
  const struct {
    const char* name;
    bool spill;
  } cases[] = {{"edges_repeated", false}, {"spilling", true}};
  std::filesystem::create_directories(folder_);
  const std::vector<float> rgba = MakeRgba(21);
  const std::string in = (folder_ / "in.exr").string();
  WriteExr(in, rgba);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (folder_ / (std::string(c.name) + ".exr")).string();
    // These options and the parameter calls below describe the same settings twice, so a value
    // changed in one place must change in the other. The paths are quoted to let them contain
    // spaces.
    const std::string command =
        std::string("\"") + MORIX_CLI_PATH + "\" render \"" + in + "\" \"" + out +
        "\" -q --cpu --radius 5 --aspect 1.25 --chroma-offset 4 --highlight-gain 3 "
        "--threshold 20 --softness 30 --jitter 40 --rotation 15 --mix 80 --quality high" +
        (c.spill ? " --no-repeat-edges" : "");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const ExrImage cli = ReadExr(out);

    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
    host.frame.width = kWidth;
    host.frame.height = kHeight;
    host.SetPopup(2, 3);  // "High (360)"
    host.SetPopup(4, 2);  // "CPU"
    // The checkbox means repeated edges, the opposite of spill.
    host.SetCheckbox(5, c.spill ? 0 : 1);
    host.SetFloat(6, 5);
    host.SetFloat(7, 1.25);
    host.SetFloat(8, 4);
    host.SetFloat(9, 3);
    host.SetFloat(10, 20);
    host.SetFloat(11, 30);
    host.SetFloat(12, 40);
    // Angles are 16.16 fixed point, so 15 degrees is passed as 983040.
    host.SetAngle(13, 15 * 65536);
    host.SetFloat(14, 80);
    // The request reaches far beyond the 24x16 layer on each side, so it does not trim the extent
    // that is compared below.
    const PreRenderResult pre = host.SmartPreRender({-1000, -1000, 1000, 1000}, Depth::Float32);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    const PF_LRect& e = pre.output.result_rect;
    ASSERT_EQ(Edges(e), (std::array<A_long, 4>{cli.x, cli.y, cli.x + cli.width, cli.y + cli.height}))
        << "the host's output extent is the command line's data window";
    // Confirms that the two cases really differ: only the spilling one may start left of the
    // layer.
    EXPECT_EQ(e.left < 0, c.spill);

    PixelBuffer input(kWidth, kHeight, Depth::Float32, 0, 0, 8);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<float*>(input.Row(y));
      for (int x = 0; x < kWidth; ++x) {
        const float* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        // The file holds red, green, blue, alpha, while the host's pixels put alpha first.
        const float argb[4] = {p[3], p[0], p[1], p[2]};
        std::memcpy(row + x * 4, argb, sizeof argb);
      }
    }
    // The buffer takes the size and position of the pre-render result, so its first pixel is the
    // first pixel of the file's data window.
    PixelBuffer output(e.right - e.left, e.bottom - e.top, Depth::Float32, e.left, e.top);
    ASSERT_EQ(host.SmartRender(pre, &input, &output, Depth::Float32).err, PF_Err_NONE);

    // The same engine code on the same CPU path: equal to the bit.
    int differing = 0;
    for (int y = 0; y < output.Height(); ++y) {
      const auto* row = reinterpret_cast<const float*>(output.Row(y));
      for (int x = 0; x < output.Width(); ++x) {
        // The rows are indexed by the file's own width; the extent check above has already stopped
        // the test if the two sizes differ.
        const float* want = &cli.rgba[(static_cast<size_t>(y) * cli.width + x) * 4];
        const float* got = row + x * 4;
        // The channels are compared in swapped order and without tolerance. A NaN counts as a
        // difference even when both sides hold one.
        if (got[0] != want[3] || got[1] != want[0] || got[2] != want[1] || got[3] != want[2]) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "pixels that differ from the command line's";
  }
}

}  // namespace
}  // namespace morix::testhost

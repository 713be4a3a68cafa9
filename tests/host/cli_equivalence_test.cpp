// A frame rendered through the test host equals the same frame rendered by the command-line renderer
// (`morix render`) from the same pixels with the same settings: the uniform blur, the iris, and depth of
// field from a map layer against the same map as a file.

#include <OpenImageIO/imageio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "params/map_resample.h"
#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

// Both sides are even, so the half-resolution case gets an exact 12 x 8 frame.
constexpr int kWidth = 24;
constexpr int kHeight = 16;

// Premultiplied RGBA floats in [0, 1], with a few bright highlights for the bokeh to spread.
std::vector<float> MakeRgba(uint32_t seed) {
  // The seed fixes the sequence, and each test hands the one resulting vector to both renderers,
  // so their inputs cannot drift apart.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> rgba;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // About three pixels in ten are opaque; the others draw a second number for their alpha.
    const float a = unit(random) < 0.3f ? 1.0f : unit(random);
    const float boost = unit(random) < 0.05f ? 1.0f : 0.6f;
    // Colour is scaled by alpha and by at most 1, so no channel exceeds its alpha. About one pixel
    // in twenty uses the full range; the others stop at 0.6 of their alpha.
    for (int c = 0; c < 3; ++c) rgba.push_back(unit(random) * a * boost);
    rgba.push_back(a);
  }
  return rgba;
}

// Writes tightly packed float rows, so rgba must hold width * height * channels values. A failed
// ASSERT leaves only this function: the test is marked as failed, but the caller carries on with
// its next statement.
void WriteExr(const std::string& path, const std::vector<float>& rgba, int width = kWidth,
              int height = kHeight, int channels = 4) {
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << OIIO::geterror();
  const OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::FLOAT);
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgba.data())) << out->geterror();
  // Closing is checked as well, because an error in finishing the file may show up only here.
  ASSERT_TRUE(out->close());
}

// A decoded render: rgba is packed row by row, four floats to a pixel, and its first pixel lies at
// (x, y). That origin is negative when the blur spills past the left or top edge.
struct ExrImage {
  int x = 0, y = 0, width = 0, height = 0;  // the data window, in layer coordinates
  std::vector<float> rgba;
};

// Returns a value, so it cannot use the ASSERT macros, which need a void function. A file that
// does not open is recorded as a failure and gives an empty image of size 0 x 0.
ExrImage ReadExr(const std::string& path) {
  ExrImage image;
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    ADD_FAILURE() << OIIO::geterror();
    return image;
  }
  const OIIO::ImageSpec& spec = in->spec();
  EXPECT_EQ(spec.nchannels, 4);
  EXPECT_EQ(spec.format, OIIO::TypeDesc::FLOAT) << "the output keeps the input's channel type";
  image = {spec.x, spec.y, spec.width, spec.height, {}};
  image.rgba.resize(static_cast<size_t>(spec.width) * spec.height * 4);
  // Reads channels 0 up to but not including 4, converted to float, into the buffer sized just
  // above.
  EXPECT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, image.rgba.data())) << in->geterror();
  in->close();
  return image;
}

// A float layer of the test host holding `rgba` (RGBA order, straight as stored) as its ARGB pixels.
void FillLayer(PixelBuffer& layer, const std::vector<float>& rgba) {
  // The source is indexed as packed rows of the layer's own width, while the destination goes
  // through Row(y), so the layer's rows need not be contiguous. rgba must hold four floats for
  // each layer pixel.
  for (int y = 0; y < layer.Height(); ++y) {
    auto* row = reinterpret_cast<float*>(layer.Row(y));
    for (int x = 0; x < layer.Width(); ++x) {
      const float* p = &rgba[(static_cast<size_t>(y) * layer.Width() + x) * 4];
      // Alpha moves from last to first: the files hold RGBA, the host's pixels ARGB.
      const float argb[4] = {p[3], p[0], p[1], p[2]};
      std::memcpy(row + x * 4, argb, sizeof argb);
    }
  }
}

// A map's RGBA values: blur values in [0, 1], every seventh pixel with alpha 0 (which keeps its colour as
// stored), or distances from 0.5 to 8 with one pixel at infinity (the sky, which stays far).
std::vector<float> MakeMap(uint32_t seed, int width, int height, bool distances) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> rgba;
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 3; ++c) rgba.push_back(distances ? 0.5f + 7.5f * unit(random) : unit(random));
    // The zero alphas fall on pixels 3, 10, 17 and so on. Colour is drawn independently of alpha,
    // so a map, unlike MakeRgba's pixels, is not premultiplied.
    rgba.push_back(distances ? 0.5f + 7.5f * unit(random) : i % 7 == 3 ? 0.0f : unit(random));
  }
  if (distances) {
    // The infinite pixel is the third of the second row (index 26 in a map 24 wide). All four
    // channels are set, so the case meets it whichever channel it reads. The map must be at least
    // 3 wide and 2 high.
    for (int c = 0; c < 4; ++c)
      rgba[static_cast<size_t>(width + 2) * 4 + c] = std::numeric_limits<float>::infinity();
  }
  return rgba;
}

// The pixels of `output` against the command line's, within 1e-5 relative (1e-6 absolute near 0); the
// count of those that differ.
int Differing(const PixelBuffer& output, const ExrImage& cli) {
  // Both images must cover the same extent, since the loop runs over output and indexes cli with
  // the same x and y. The tests assert equal edges before they call this.
  int differing = 0;
  for (int y = 0; y < output.Height(); ++y) {
    const auto* row = reinterpret_cast<const float*>(output.Row(y));
    for (int x = 0; x < output.Width(); ++x) {
      const float* want = &cli.rgba[(static_cast<size_t>(y) * cli.width + x) * 4];
      const float* got = row + x * 4;
      const float argb[4] = {want[3], want[0], want[1], want[2]};
      for (int c = 0; c < 4; ++c) {
        // An expected 0.5 allows a difference of 6e-6, an expected 0 allows 1e-6. The break counts
        // a pixel once, however many of its channels are off.
        if (std::fabs(got[c] - argb[c]) > 1e-6f + 1e-5f * std::fabs(argb[c])) {
          ++differing;
          break;
        }
      }
    }
  }
  return differing;
}

// Gives each test a scratch folder for the files exchanged with the command line. The tests create
// it themselves; the teardown removes it, also after a fatal assertion, and removing a folder that
// was never made is no error.
class CliEquivalence : public HostTest {
 protected:
  void TearDown() override {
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

  // The command line renders first, because its data window is the extent the host's result is
  // then held to. The same settings are afterwards entered row by row in the host.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (folder_ / (std::string(c.name) + ".exr")).string();
    // Paths are quoted so that spaces in them survive the shell.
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
    // The checkbox means repeated edges, the opposite sense of spill, and so goes to 0 exactly
    // when --no-repeat-edges is passed.
    host.SetCheckbox(5, c.spill ? 0 : 1);
    host.SetFloat(6, 5);
    host.SetFloat(7, 1.25);
    host.SetFloat(8, 4);
    host.SetFloat(9, 3);
    host.SetFloat(10, 20);
    host.SetFloat(11, 30);
    host.SetFloat(12, 40);
    // Angles are 16.16 fixed point in degrees, so 15 becomes 983040.
    host.SetAngle(13, 15 * 65536);
    host.SetFloat(14, 80);
    // The request reaches far beyond the 24 x 16 frame on every side, so it does not crop the
    // output, even when the blur spills.
    const PreRenderResult pre = host.SmartPreRender({-1000, -1000, 1000, 1000}, Depth::Float32);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    const PF_LRect& e = pre.output.result_rect;
    ASSERT_EQ(Edges(e), (std::array<A_long, 4>{cli.x, cli.y, cli.x + cli.width, cli.y + cli.height}))
        << "the host's output extent is the command line's data window";
    // Makes sure that the two cases really differ: only the spilling one may start left of the
    // frame.
    EXPECT_EQ(e.left < 0, c.spill);

    PixelBuffer input(kWidth, kHeight, Depth::Float32, 0, 0, 8);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<float*>(input.Row(y));
      for (int x = 0; x < kWidth; ++x) {
        const float* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        const float argb[4] = {p[3], p[0], p[1], p[2]};
        std::memcpy(row + x * 4, argb, sizeof argb);
      }
    }
    // The buffer takes its size and its origin from the pre-render's result, which may begin at
    // negative coordinates.
    PixelBuffer output(e.right - e.left, e.bottom - e.top, Depth::Float32, e.left, e.top);
    ASSERT_EQ(host.SmartRender(pre, &input, &output, Depth::Float32).err, PF_Err_NONE);

    // The same engine code on the same CPU path: equal to the bit.
    int differing = 0;
    for (int y = 0; y < output.Height(); ++y) {
      const auto* row = reinterpret_cast<const float*>(output.Row(y));
      for (int x = 0; x < output.Width(); ++x) {
        const float* want = &cli.rgba[(static_cast<size_t>(y) * cli.width + x) * 4];
        const float* got = row + x * 4;
        // Compared without a tolerance, with the host's ARGB matched to the file's RGBA: got[0] is
        // alpha and belongs to want[3].
        if (got[0] != want[3] || got[1] != want[0] || got[2] != want[1] || got[3] != want[2]) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "pixels that differ from the command line's";
  }
}

}  // namespace
}  // namespace morix::testhost

namespace morix::testhost {
namespace {

// The depth group's values through the host and the same map and values on the command line. Indices: 21
// the map layer, 22 its channel (1 luminance .. 5 alpha), 23 the kind (1 blur map, 2 distance), 24 the focus
// value, 25 the focus distance, 26 the inversion, 27 the focus point's toggle, 28 the point.
TEST_F(CliEquivalence, AMapLayerRendersAsTheCommandLinesMapFile) {
  // Turns the focus point on and places it in full-resolution coordinates as 16.16 fixed point:
  // pixel 7 gives 7 * 65536 + 32768 = 491520, that is 7.5.
  const auto point = [](TestHost& h, int x, int y) {
    h.SetCheckbox(27, 1);
    h.SetPoint(28, x * 65536 + 32768, y * 65536 + 32768);  // the pixel's middle, full resolution
  };
  // Each case states one setup twice: as command-line options, whose @ words are replaced by file
  // paths below, and as a function that sets the matching host rows. A row that a case leaves
  // alone relies on the host's default agreeing with the command line's, as luminance does in the
  // first case. The trailing members are positional, so setting spill means spelling out those
  // before it.
  const struct {
    const char* name;
    bool distances;
    const char* cli;  // the map's options
    std::function<void(TestHost&)> set;
    int mapWidth = kWidth;  // the map layer's size, full resolution
    int mapHeight = kHeight;
    bool ownInput = false;        // the map layer is the effect's input
    bool halfResolution = false;  // a preview at half resolution
    bool spill = false;
  } cases[] = {
      {"blur_luminance", false, "--blur-map @map --focus-value 0.4",
       [](TestHost& h) { h.SetFloat(24, 0.4); }},
      {"blur_red_inverted", false, "--blur-map @map --map-channel R --invert-map --focus-value 0.2",
       [](TestHost& h) {
         h.SetPopup(22, 2);
         h.SetCheckbox(26, 1);
         h.SetFloat(24, 0.2);
       }},
      {"blur_green_spilling", false, "--blur-map @map --map-channel G --focus-value 0.6",
       [](TestHost& h) {
         h.SetPopup(22, 3);
         h.SetFloat(24, 0.6);
       },
       kWidth, kHeight, false, false, true},
      {"blur_blue_focus_point", false, "--blur-map @map --map-channel B --focus-at 7,5",
       [point](TestHost& h) {
         h.SetPopup(22, 4);
         point(h, 7, 5);
       }},
      {"blur_alpha", false, "--blur-map @map --map-channel A --focus-value 0.5",
       [](TestHost& h) {
         h.SetPopup(22, 5);
         h.SetFloat(24, 0.5);
       }},
      {"distance_luminance", true, "--depth-map @map --focus-distance 2.5",
       [](TestHost& h) {
         h.SetPopup(23, 2);
         h.SetFloat(25, 2.5);
       }},
      {"distance_red_focus_point", true, "--depth-map @map --map-channel R --focus-at 15,9",
       [point](TestHost& h) {
         h.SetPopup(22, 2);
         h.SetPopup(23, 2);
         point(h, 15, 9);
       }},
      {"distance_alpha", true, "--depth-map @map --map-channel A --focus-distance 4",
       [](TestHost& h) {
         h.SetPopup(22, 5);
         h.SetPopup(23, 2);
         h.SetFloat(25, 4);
       }},
      // The command line's counterpart is the map resampled by the same filter to the input's size.
      {"smaller_map_resampled", false, "--blur-map @resampled --focus-value 0.3",
       [](TestHost& h) {
         // The host picks red here although the options name no channel: resampled.exr holds only
         // the map's red values, already stretched to the input's size.
         h.SetPopup(22, 2);
         h.SetFloat(24, 0.3);
       },
       9, 7},
      {"larger_map_resampled", true, "--depth-map @resampled --focus-distance 3",
       [](TestHost& h) {
         h.SetPopup(22, 2);
         h.SetPopup(23, 2);
         h.SetFloat(25, 3);
       },
       37, 29},
      {"own_input_alpha", false, "--blur-map @in --map-channel A --focus-value 1",
       [](TestHost& h) {
         h.SetPopup(22, 5);
         h.SetFloat(24, 1);
       },
       kWidth, kHeight, true},
      // At half resolution the input, the map and the point come at half size; the radius stays in
      // full-resolution pixels, as --proxy-scale has it.
      {"half_resolution_focus_point", false,
       "--blur-map @map --map-channel R --focus-at 3,2 --proxy-scale 0.5",
       [point](TestHost& h) {
         h.SetPopup(22, 2);
         // The point is given at full resolution: 6.5 and 4.5 halve to 3.25 and 2.25, which lie in
         // pixel 3,2 of the small frame, the one --focus-at names.
         point(h, 6, 4);
       },
       kWidth, kHeight, false, true},
  };
  std::filesystem::create_directories(folder_);
  const std::vector<float> rgba = MakeRgba(33);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int scale = c.halfResolution ? 2 : 1;
    const int inWidth = kWidth / scale;
    const int inHeight = kHeight / scale;
    const int mapWidth = c.mapWidth / scale;
    const int mapHeight = c.mapHeight / scale;
    // The input at this resolution (every other pixel at half).
    std::vector<float> input;
    for (int y = 0; y < inHeight; ++y) {
      for (int x = 0; x < inWidth; ++x) {
        // At half resolution, pixel (3, 2) is taken from (6, 4) of the full frame, at float index
        // (4 * 24 + 6) * 4 = 408.
        const float* p = &rgba[(static_cast<size_t>(y * scale) * kWidth + x * scale) * 4];
        input.insert(input.end(), p, p + 4);
      }
    }
    // With ownInput the map is the input itself, so the file behind @in and the layer given to the
    // host hold the same pixels.
    const std::vector<float> map = c.ownInput ? input : MakeMap(7, mapWidth, mapHeight, c.distances);
    const std::string in = (folder_ / "in.exr").string();
    const std::string mapFile = (folder_ / "map.exr").string();
    const std::string resampledFile = (folder_ / "resampled.exr").string();
    WriteExr(in, input, inWidth, inHeight);
    WriteExr(mapFile, map, mapWidth, mapHeight);
    // The red channel stretched over the input's frame.
    std::vector<float> red;
    for (size_t i = 0; i < map.size(); i += 4) red.push_back(map[i]);
    // Written for every case, though only the options with @resampled read it. The single channel
    // leaves the command line no choice of channel to make.
    WriteExr(resampledFile, ResampleBilinear(red, mapWidth, mapHeight, inWidth, inHeight), inWidth, inHeight,
             1);

    std::string options = c.cli;
    for (const auto& [word, path] :
         {std::pair<std::string, std::string>{"@map", mapFile}, {"@resampled", resampledFile}, {"@in", in}}) {
      // A word that the options do not contain is skipped, so one loop serves the cases with a
      // map, a resampled map or the input as map.
      if (const size_t at = options.find(word); at != std::string::npos)
        options.replace(at, word.size(), "\"" + path + "\"");
    }
    const std::string out = (folder_ / (std::string(c.name) + ".exr")).string();
    const std::string command = std::string("\"") + MORIX_CLI_PATH + "\" render \"" + in + "\" \"" + out +
                                "\" -q --cpu --radius 6 --highlight-gain 2 --chroma-offset 2 " + options +
                                (c.spill ? " --no-repeat-edges" : "");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const ExrImage cli = ReadExr(out);

    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
    host.frame.width = kWidth;
    host.frame.height = kHeight;
    // The frame size above stays at full resolution; the factor 1/scale tells the host that the
    // layers come smaller, here 12 x 8 at half.
    host.frame.downsampleX = {1, static_cast<A_u_long>(scale)};
    host.frame.downsampleY = {1, static_cast<A_u_long>(scale)};
    host.SetPopup(4, 2);  // "CPU"
    host.SetCheckbox(5, c.spill ? 0 : 1);
    host.SetFloat(6, 6);
    host.SetFloat(8, 2);
    host.SetFloat(9, 2);
    // Runs after the shared settings and sets only the depth group's rows for this case.
    c.set(host);
    PixelBuffer inputLayer(inWidth, inHeight, Depth::Float32, 0, 0, 8);
    FillLayer(inputLayer, input);
    PixelBuffer mapLayer(mapWidth, mapHeight, Depth::Float32, 0, 0, 4);
    FillLayer(mapLayer, map);
    // The pixels are at the preview's resolution, but the size passed with them is the
    // full-resolution one, so the two differ in the half-resolution case.
    host.SetLayer(21, c.ownInput ? &inputLayer : &mapLayer, c.mapWidth, c.mapHeight);

    const PreRenderResult pre = host.SmartPreRender({-1000, -1000, 1000, 1000}, Depth::Float32);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    ASSERT_TRUE(FrozenData(pre).mapLayer);
    // The map's request is the last one made. It must span the map's own size, 9 x 7 for the
    // smaller map, and not the input's.
    EXPECT_EQ(Edges(pre.requests.back().rect), (std::array<A_long, 4>{0, 0, mapWidth, mapHeight}))
        << "the map layer is checked out over its whole frame";
    const PF_LRect& e = pre.output.result_rect;
    ASSERT_EQ(Edges(e), (std::array<A_long, 4>{cli.x, cli.y, cli.x + cli.width, cli.y + cli.height}));
    PixelBuffer output(e.right - e.left, e.bottom - e.top, Depth::Float32, e.left, e.top);
    const CommandResult r = host.SmartRender(pre, &inputLayer, &output, Depth::Float32);
    ASSERT_EQ(r.err, PF_Err_NONE);
    // The order is part of the contract: the input (0) and the map (3) are checked out before the
    // output, and both are checked in again in reverse.
    EXPECT_THAT(r.calls, ::testing::ElementsAre("checkout_layer_pixels(0)", "checkout_layer_pixels(3)",
                                                "checkout_output", "checkin_layer_pixels(3)",
                                                "checkin_layer_pixels(0)"));
    EXPECT_EQ(Differing(output, cli), 0) << "pixels that differ from the command line's";
    // The layer buffers are locals of this iteration, so the host must let go of its pointer
    // before they are destroyed.
    host.SetLayer(21, nullptr);
  }
}

// The iris rows render as --blades, --blade-curvature and --iris-rotation; 1 and 2 blades, which the slider
// offers, give the round disc.
TEST_F(CliEquivalence, TheIrisRowsRenderAsTheCommandLinesIris) {
  // The options leave out values that match the command line's defaults, such as the triangle's
  // curvature of 0. The last case sets curvature and rotation in the host but compares with
  // --blades 0, so neither may have an effect on a disc.
  const struct {
    const char* name;
    double blades;
    double curvature;
    double rotation;
    const char* cli;
  } cases[] = {
      {"hexagon", 6, 0.25, 20, "--blades 6 --blade-curvature 0.25 --iris-rotation 20"},
      {"triangle_turned_back", 3, 0, -75, "--blades 3 --iris-rotation -75"},
      {"sixteen_nearly_round", 16, 0.9, 0, "--blades 16 --blade-curvature 0.9"},
      {"two_blades_are_the_disc", 2, 0.5, 30, "--blades 0"},
  };
  std::filesystem::create_directories(folder_);
  const std::vector<float> rgba = MakeRgba(5);
  const std::string in = (folder_ / "in.exr").string();
  WriteExr(in, rgba);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (folder_ / (std::string(c.name) + ".exr")).string();
    const std::string command = std::string("\"") + MORIX_CLI_PATH + "\" render \"" + in + "\" \"" + out +
                                "\" -q --cpu --radius 7 --highlight-gain 5 --no-repeat-edges " + c.cli;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const ExrImage cli = ReadExr(out);

    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
    host.frame.width = kWidth;
    host.frame.height = kHeight;
    host.SetPopup(4, 2);
    // Edges are not repeated in any iris case, so the shape's spill beyond the frame is compared
    // too.
    host.SetCheckbox(5, 0);
    host.SetFloat(6, 7);
    host.SetFloat(9, 5);
    host.SetFloat(16, c.blades);
    host.SetFloat(17, c.curvature);
    // The cast follows the multiplication, so a fraction of a degree would be kept; -75 becomes
    // -4915200.
    host.SetAngle(18, static_cast<PF_Fixed>(c.rotation * 65536));
    const PreRenderResult pre = host.SmartPreRender({-1000, -1000, 1000, 1000}, Depth::Float32);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    const PF_LRect& e = pre.output.result_rect;
    // Checked before the pixels, since Differing relies on both images having the same extent.
    ASSERT_EQ(Edges(e), (std::array<A_long, 4>{cli.x, cli.y, cli.x + cli.width, cli.y + cli.height}));
    PixelBuffer input(kWidth, kHeight, Depth::Float32);
    FillLayer(input, rgba);
    PixelBuffer output(e.right - e.left, e.bottom - e.top, Depth::Float32, e.left, e.top);
    ASSERT_EQ(host.SmartRender(pre, &input, &output, Depth::Float32).err, PF_Err_NONE);
    EXPECT_EQ(Differing(output, cli), 0) << "pixels that differ from the command line's";
  }
}

}  // namespace
}  // namespace morix::testhost

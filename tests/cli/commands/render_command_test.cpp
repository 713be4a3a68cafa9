// `morix render` end to end on tiny images: depth and format round trips, the spill past the edges, and
// sequences.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/kernel/bokeh_kernel.h"
#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

// How the render at mix 0 (a copy) must change a value: not at all, quantised by a forced engine depth, or
// as any lossy writer re-encodes it (compared with the file's own re-encoding of the decoded input).
enum class Expect { Same, Quantised8, Quantised16, Reencoded };

float Expected(float v, Expect expect) {
  switch (expect) {
    case Expect::Quantised8:
      return std::floor(v * 255.0f + 0.5f) / 255.0f;
    case Expect::Quantised16:
      return std::floor(v * 32768.0f + 0.5f) / 32768.0f;
    default:
      return v;
  }
}

struct RoundTripCase {
  const char* name;
  const char* file;
  OIIO::TypeDesc::BASETYPE type;
  int channels;
  std::vector<std::string> extraArgs;
  Expect expect;
  // Tolerances, each with its reason: 0 where every step is exact; 16-bit files go through the engine's
  // 15-bit scale (full scale 32768), which moves a 16-bit code by at most one (1.01 codes: the float
  // difference of two decoded values rounds too); straight-alpha files are
  // premultiplied on reading and divided again on writing, which magnifies the quantisation of the
  // premultiplied colour by up to 1 / alpha (alpha is at least 0.5 here).
  float tolerance;
};

const RoundTripCase kRoundTrips[] = {
    {"exr_half_rgba", "in.exr", OIIO::TypeDesc::HALF, 4, {}, Expect::Same, 0.0f},
    {"exr_float_rgb", "in.exr", OIIO::TypeDesc::FLOAT, 3, {}, Expect::Same, 0.0f},
    {"tiff_8bit_rgb", "in.tif", OIIO::TypeDesc::UINT8, 3, {}, Expect::Same, 0.0f},
    {"tiff_16bit_rgba", "in.tif", OIIO::TypeDesc::UINT16, 4, {}, Expect::Same, 1.01f / 65535.0f},
    {"tiff_float_rgba", "in.tif", OIIO::TypeDesc::FLOAT, 4, {}, Expect::Same, 0.0f},
    {"png_8bit_rgb", "in.png", OIIO::TypeDesc::UINT8, 3, {}, Expect::Same, 0.0f},
    {"png_8bit_straight_alpha", "in.png", OIIO::TypeDesc::UINT8, 4, {}, Expect::Same, 2.5f / 255.0f},
    {"png_16bit_rgb", "in.png", OIIO::TypeDesc::UINT16, 3, {}, Expect::Same, 1.01f / 65535.0f},
    {"png_grey", "in.png", OIIO::TypeDesc::UINT8, 1, {}, Expect::Same, 0.0f},
    {"jpeg_rgb", "in.jpg", OIIO::TypeDesc::UINT8, 3, {}, Expect::Reencoded, 0.0f},
    {"tiff_16bit_forced_float_is_exact",
     "in.tif",
     OIIO::TypeDesc::UINT16,
     3,
     {"--depth", "float"},
     Expect::Same,
     0.0f},
    {"exr_float_forced_8bit",
     "in.exr",
     OIIO::TypeDesc::FLOAT,
     4,
     {"--depth", "8"},
     Expect::Quantised8,
     1e-6f},
    {"exr_float_forced_16bit",
     "in.exr",
     OIIO::TypeDesc::FLOAT,
     3,
     {"--depth", "16"},
     Expect::Quantised16,
     1e-6f},
};

void Describe(OIIO::ImageSpec& spec) {
  spec.attribute("ImageDescription", "morix round trip");
}

TEST(RenderCommand, MixZeroGivesTheInputBackInEveryFormatAndDepth) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir / c.file;
    const std::string out = dir / (std::string("out") + std::string(c.file).substr(2));
    WritePicture(in, 9, 7, c.channels, c.type, Pattern(9, 7, c.channels), Describe);
    Picture original = ReadPicture(in);
    if (c.expect == Expect::Reencoded) {
      WritePicture(dir / "reference.jpg", 9, 7, c.channels, c.type, original.pixels);
      original = ReadPicture(dir / "reference.jpg");
    }

    std::vector<std::string> args = {"render", in, out, "--mix", "0", "--radius", "5"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const RunResult run = RunMorix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "quiet when standard error is not a terminal";

    const Picture result = ReadPicture(out);
    ASSERT_EQ(result.spec.width, 9);
    ASSERT_EQ(result.spec.height, 7);
    EXPECT_EQ(result.spec.format, original.spec.format) << "the channel type follows the input";
    EXPECT_EQ(result.spec.alpha_channel >= 0, c.channels == 4) << "alpha only where the input had it";
    EXPECT_EQ(result.spec.get_string_attribute("ImageDescription"), "morix round trip") << "metadata kept";
    float worst = 0.0f;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        for (int ch = 0; ch < std::min(result.spec.nchannels, 4); ++ch) {
          // A grey input comes back as red, green and blue, each equal to the grey.
          const float want = Expected(original.At(x, y, std::min(ch, original.spec.nchannels - 1)), c.expect);
          worst = std::max(worst, std::fabs(result.At(x, y, ch) - want));
        }
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// A uniform picture stays uniform under the bokeh at any radius: every sample sees the same value.
TEST(RenderCommand, FullEffectKeepsAUniformPicture) {
  TempDir dir;
  WritePicture(dir / "in.exr", 40, 30, 4, OIIO::TypeDesc::FLOAT, Flat(40, 30, {0.3f, 0.5f, 0.7f, 1.0f}));
  const RunResult run = RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "12", "--cpu"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture result = ReadPicture(dir / "out.exr");
  ASSERT_EQ(result.pixels.size(), size_t(40 * 30 * 4));
  for (int y = 0; y < 30; y += 7) {
    for (int x = 0; x < 40; x += 5) {
      EXPECT_NEAR(result.At(x, y, 0), 0.3f, 1e-5f);  // float sums over hundreds of taps
      EXPECT_NEAR(result.At(x, y, 2), 0.7f, 1e-5f);
      EXPECT_NEAR(result.At(x, y, 3), 1.0f, 1e-5f);
    }
  }
}

// The iris options reach the render: a point of light spreads to another shape under six blades, to the
// disc's again when the blades are fully rounded, and to a turned one under the iris rotation; the output
// records each option so that the frame can be rendered again.
TEST(RenderCommand, TheIrisShapesTheRenderAndIsRecorded) {
  TempDir dir;
  std::vector<float> point = Flat(41, 41, {0.0f, 0.0f, 0.0f});
  for (int c = 0; c < 3; ++c) point[(20 * 41 + 20) * 3 + c] = 50.0f;
  WritePicture(dir / "in.exr", 41, 41, 3, OIIO::TypeDesc::FLOAT, point);
  const auto render = [&dir](const std::string& name, std::vector<std::string> iris) {
    std::vector<std::string> args = {"render",   dir / "in.exr", dir / name,        "--cpu", "--quiet",
                                     "--radius", "12",           "--chroma-offset", "0"};
    args.insert(args.end(), iris.begin(), iris.end());
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadPicture(dir / name);
  };
  const Picture disc = render("disc.exr", {});
  const Picture six = render("six.exr", {"--blades", "6"});
  const Picture round = render("round.exr", {"--blades", "6", "--blade-curvature", "1"});
  const Picture turned =
      render("turned.exr", {"--blades", "6", "--blade-curvature", "0.25", "--iris-rotation", "30"});
  EXPECT_NE(six.pixels, disc.pixels);
  EXPECT_EQ(round.pixels, disc.pixels) << "fully rounded blades are the disc";
  EXPECT_NE(turned.pixels, six.pixels);

  EXPECT_NE(disc.spec.get_string_attribute("morix:settings")
                .find(" --blades 0 --blade-curvature 0 --iris-rotation 0 "),
            std::string::npos)
      << disc.spec.get_string_attribute("morix:settings");
  EXPECT_NE(turned.spec.get_string_attribute("morix:settings")
                .find(" --blades 6 --blade-curvature 0.25 --iris-rotation 30 "),
            std::string::npos)
      << turned.spec.get_string_attribute("morix:settings");
}

KernelMargins MarginsFor(float radius) {
  BokehSettings settings;
  settings.radius = radius;
  return KernelMargin(BuildMorixConstants(1, 1, settings, SourceFrame{}));
}

void OffsetDataWindow(OIIO::ImageSpec& spec) {
  spec.x = 5;
  spec.y = 3;
  spec.full_x = 0;
  spec.full_y = 0;
  spec.full_width = 30;
  spec.full_height = 20;
}

TEST(RenderCommand, ExrKeepsTheSpillAsADataWindowAroundTheDisplayWindow) {
  TempDir dir;
  WritePicture(dir / "in.exr", 16, 12, 3, OIIO::TypeDesc::HALF, Flat(16, 12, {0.8f, 0.6f, 0.4f}));
  const KernelMargins m = MarginsFor(4.0f);
  const RunResult run =
      RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "4", "--no-repeat-edges"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture out = ReadPicture(dir / "out.exr");
  EXPECT_EQ(out.spec.x, -m.x);
  EXPECT_EQ(out.spec.y, -m.y);
  EXPECT_EQ(out.spec.width, 16 + 2 * m.x);
  EXPECT_EQ(out.spec.height, 12 + 2 * m.y);
  EXPECT_EQ(out.spec.full_x, 0);
  EXPECT_EQ(out.spec.full_width, 16) << "the display window is the input's";
  EXPECT_EQ(out.spec.full_height, 12);
  ASSERT_EQ(out.spec.alpha_channel, 3) << "a grown picture needs alpha even from an RGB input";
  // Just outside the left edge some light has spilled; in the middle the picture is whole.
  const float spill = out.At(m.x - 1, m.y + 6, 3);
  EXPECT_GT(spill, 0.05f);
  EXPECT_LT(spill, 0.95f);
  EXPECT_NEAR(out.At(m.x + 8, m.y + 6, 3), 1.0f, 1e-3f);
  EXPECT_EQ(out.At(0, 0, 3), 0.0f) << "the margin's far corner is beyond the kernel's reach";
}

TEST(RenderCommand, ExrDataWindowFollowsAnOffsetInput) {
  TempDir dir;
  WritePicture(dir / "in.exr", 16, 12, 4, OIIO::TypeDesc::HALF, Flat(16, 12, {0.5f, 0.5f, 0.5f, 1.0f}),
               OffsetDataWindow);
  const KernelMargins m = MarginsFor(4.0f);
  const RunResult run =
      RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "4", "--no-repeat-edges"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture out = ReadPicture(dir / "out.exr");
  EXPECT_EQ(out.spec.x, 5 - m.x);
  EXPECT_EQ(out.spec.y, 3 - m.y);
  EXPECT_EQ(out.spec.full_width, 30);
  EXPECT_EQ(out.spec.full_height, 20);
}

TEST(RenderCommand, RepeatedEdgesKeepTheInputSize) {
  TempDir dir;
  WritePicture(dir / "in.exr", 16, 12, 4, OIIO::TypeDesc::HALF, Pattern(16, 12, 4));
  const RunResult run = RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture out = ReadPicture(dir / "out.exr");
  EXPECT_EQ(out.spec.x, 0);
  EXPECT_EQ(out.spec.width, 16);
  EXPECT_EQ(out.spec.height, 12);
}

TEST(RenderCommand, FormatsWithoutDataWindowAreCroppedUnlessAskedToKeepTheSpill) {
  TempDir dir;
  WritePicture(dir / "in.png", 16, 12, 3, OIIO::TypeDesc::UINT8, Flat(16, 12, {0.8f, 0.6f, 0.4f}));
  const KernelMargins m = MarginsFor(4.0f);

  const RunResult cropped =
      RunMorix({"render", dir / "in.png", dir / "cropped.png", "--radius", "4", "--no-repeat-edges"});
  ASSERT_EQ(cropped.exitCode, 0) << cropped.err;
  const Picture small = ReadPicture(dir / "cropped.png");
  EXPECT_EQ(small.spec.width, 16);
  EXPECT_EQ(small.spec.height, 12);
  EXPECT_EQ(small.spec.nchannels, 3);

  const RunResult kept = RunMorix(
      {"render", dir / "in.png", dir / "grown.png", "--radius", "4", "--no-repeat-edges", "--keep-spill"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  const Picture grown = ReadPicture(dir / "grown.png");
  EXPECT_EQ(grown.spec.width, 16 + 2 * m.x);
  EXPECT_EQ(grown.spec.height, 12 + 2 * m.y);
  EXPECT_EQ(grown.spec.nchannels, 4);
  // The cropped picture is the middle of the grown one.
  EXPECT_NEAR(small.At(0, 6, 0), grown.At(m.x, m.y + 6, 0), 1.5f / 255.0f);
}

TEST(RenderCommand, RendersAThreeFrameSequence) {
  TempDir dir;
  const float values[] = {0.2f, 0.4f, 0.6f};
  for (int f = 0; f < 3; ++f) {
    const std::string name = dir / ("in." + std::string("000") + std::to_string(f + 1) + ".exr");
    WritePicture(name, 20, 10, 3, OIIO::TypeDesc::FLOAT, Flat(20, 10, {values[f], values[f], values[f]}));
  }
  const RunResult run =
      RunMorix({"render", dir / "in.####.exr", dir / "out_%03d.tif", "--frames", "1-3", "--radius", "6"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.0001.exr", "in.0002.exr", "in.0003.exr", "out_001.tif",
                                                  "out_002.tif", "out_003.tif"}));
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f + 1);
    const Picture out = ReadPicture(dir / ("out_00" + std::to_string(f + 1) + ".tif"));
    EXPECT_NEAR(out.At(10, 5, 1), values[f], 1e-5f) << "each output comes from its own frame";
  }
}

TEST(RenderCommand, ASequenceGivesEachFrameWhatItsOwnRenderGives) {
  // The frames change size, channel count and type from one to the next, so the buffers that the sequence
  // hands from frame to frame are reshaped both ways; any pixel left over from another frame, or taken from
  // a frame's neighbour, shows against the frame rendered alone.
  const struct {
    int width;
    int height;
    int channels;
    OIIO::TypeDesc::BASETYPE type;
  } frames[] = {
      {40, 30, 4, OIIO::TypeDesc::FLOAT}, {24, 50, 3, OIIO::TypeDesc::HALF},
      {40, 30, 4, OIIO::TypeDesc::FLOAT}, {40, 30, 4, OIIO::TypeDesc::FLOAT},
      {12, 9, 1, OIIO::TypeDesc::UINT8},  {40, 30, 4, OIIO::TypeDesc::HALF},
  };
  TempDir dir;
  for (int f = 0; f < 6; ++f) {
    std::vector<float> pixels = Pattern(frames[f].width, frames[f].height, frames[f].channels);
    for (float& v : pixels) v = v * (0.5f + 0.1f * float(f));  // no two frames alike
    WritePicture(dir / ("in." + std::to_string(f + 1) + ".exr"), frames[f].width, frames[f].height,
                 frames[f].channels, frames[f].type, pixels);
  }
  const RunResult run = RunMorix({"render", dir / "in.#.exr", dir / "seq.#.exr", "--frames", "1-6",
                                  "--radius", "5", "--no-repeat-edges", "--cpu"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int f = 1; f <= 6; ++f) {
    SCOPED_TRACE(f);
    const std::string n = std::to_string(f);
    const RunResult alone = RunMorix({"render", dir / ("in." + n + ".exr"), dir / ("alone." + n + ".exr"),
                                      "--radius", "5", "--no-repeat-edges", "--cpu"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const Picture sequence = ReadPicture(dir / ("seq." + n + ".exr"));
    const Picture single = ReadPicture(dir / ("alone." + n + ".exr"));
    EXPECT_EQ(sequence.spec.x, single.spec.x);
    EXPECT_EQ(sequence.spec.width, single.spec.width);
    EXPECT_EQ(sequence.spec.height, single.spec.height);
    EXPECT_EQ(sequence.spec.format, single.spec.format);
    EXPECT_TRUE(sequence.pixels == single.pixels) << "the sequence's frame differs from the frame alone";
  }
}

TEST(RenderCommand, SequenceStopsAtAMissingFrameKeepingTheFramesBefore) {
  // The first and last frames are checked before any is rendered; a hole between them is found on the way.
  TempDir dir;
  for (int f : {1, 2, 4}) {
    WritePicture(dir / ("in.000" + std::to_string(f) + ".exr"), 8, 8, 3, OIIO::TypeDesc::HALF,
                 Pattern(8, 8, 3));
  }
  const RunResult run =
      RunMorix({"render", dir / "in.####.exr", dir / "out.####.exr", "--frames", "1-4", "--radius", "2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("in.0003.exr: cannot read"), std::string::npos) << run.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.0001.exr", "in.0002.exr", "in.0004.exr", "out.0001.exr",
                                                  "out.0002.exr"}));
}

}  // namespace
}  // namespace morix::test

#include "engine/fast/fast_gather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/fast/fast_prefilter.h"
#include "engine/fast/flat_area_summary.h"
#include "engine/fast/gather_kernels.h"
#include "engine/fast/instruction_set.h"
#include "engine/fast/simd/gather_sweep.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/highlight.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/reference/blur_pass.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "tests/engine/each_instruction_set.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/engine/test_images.h"
#include "tests/engine/test_kernels.h"

namespace morix {
namespace {

using test::ExpectNearImages;
using test::FastTolerance;
using test::ForEachInstructionSet;
using test::LargestUnpremultiplied;

// Restores the automatic choice of instruction set and the fast path however a test ends.
struct PathGuard {
  ~PathGuard() {
    ResetInstructionSet();
    ForceReferencePasses(false);
    detail::PinHardwareThreads(0);
  }
};

struct GatherCase {
  const char* name;
  int32_t width, height;
  BokehSettings settings;
};

// Sizes below, at and past the tile width and the vector widths (1, 7, 17, 130 columns; one row; one column;
// rows enough for the pre-blur to take them in blocks), radii that reach past every edge (up to far beyond
// the image, where the taps' offsets are clamped), chroma spread on and off, and a highlight mask on and off.
const GatherCase kGatherCases[] = {
    {"one_pixel", 1, 1, {.radius = 6.0f, .chromaOffset = 0.0f, .quality = 0}},
    {"one_row",
     37,
     1,
     {.radius = 5.0f,
      .chromaOffset = 20.0f,
      .highlightGain = 0.5f,
      .quality = 0,
      .rotation = 10.0f,
      .jitter = 0.3f}},
    {"one_column",
     1,
     29,
     {.radius = 5.0f,
      .aspect = 0.7f,
      .chromaOffset = 20.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.4f,
      .quality = 0}},
    {"odd_width_spread",
     17,
     9,
     {.radius = 4.0f,
      .chromaOffset = 30.0f,
      .highlightGain = 1.0f,
      .quality = 1,
      .rotation = 33.0f,
      .jitter = 0.5f}},
    {"past_every_edge",
     7,
     5,
     {.radius = 9.0f,
      .aspect = 1.3f,
      .chromaOffset = 10.0f,
      .highlightGain = 0.25f,
      .lumaThreshold = 0.3f,
      .quality = 0}},
    {"wider_than_a_tile",
     130,
     6,
     {.radius = 3.0f,
      .chromaOffset = 15.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.5f,
      .quality = 1,
      .rotation = 75.0f,
      .jitter = 1.0f}},
    {"two_tiles_and_a_bit", 261, 4, {.radius = 2.0f, .chromaOffset = 0.0f, .quality = 0}},
    // Ten bands of the prefilter, so that each of its three parts holds several.
    {"many_bands",
     40,
     150,
     {.radius = 4.0f, .chromaOffset = 10.0f, .highlightGain = 2.0f, .lumaThreshold = 0.3f, .quality = 0}},
    {"radius_far_beyond",
     9,
     6,
     {.radius = 5000.0f,
      .chromaOffset = 50.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.2f,
      .quality = 0,
      .rotation = 5.0f}},
    {"ultra_taps",
     40,
     12,
     {.radius = 8.0f,
      .chromaOffset = 5.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.6f,
      .quality = 3,
      .jitter = 0.2f}},
    {"tall",
     3,
     520,
     {.radius = 2.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .lumaThreshold = 0.4f, .quality = 0}},
    // Strips of columns and bands of rows of the prefilter, the middle ones clear of every edge.
    {"wide_and_banded",
     400,
     37,
     {.radius = 4.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .lumaThreshold = 0.2f, .quality = 0}},
    // Taps drawn in to a hexagon, which crowds those near its sides onto fewer pixels.
    {"bladed_iris",
     31,
     23,
     {.radius = 7.0f,
      .chromaOffset = 20.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.3f,
      .quality = 2,
      .jitter = 0.5f,
      .blades = 6,
      .irisRotation = 15.0f}},
};

MorixConstants KernelOf(const GatherCase& c) {
  return test::KernelFor(c.settings, c.width, c.height);
}

// Noise with unpremultiplied values up to 4 (so boosts reach 4^9 x gain), a transparent band, and a few HDR
// pixels of 1e4: the contrasts a bokeh frame has, with every channel different so a swapped plane shows.
WorkImage MakeFixture(int32_t width, int32_t height, uint32_t seed) {
  WorkImage image = test::MakeNoise(width, height, seed, 4.0f);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (x % 5 == 3) image.At(x, y) = RgbaF{};
      if ((x * 7 + y * 3) % 23 == 0) image.At(x, y) = RgbaF{1e4f, 2e3f, 5e3f, 1.0f};
    }
  }
  return image;
}

// The scalar gather alone of `input`: its planes from the reference prefilter, not pre-blurred.
WorkImage ReferenceGather(const WorkImage& input, const MorixConstants& k) {
  const PlaneSet planes = Prefilter(input, k);
  WorkImage out(input.width, input.height);
  for (int32_t y = 0; y < input.height; ++y) GatherRow(planes, k, out, y);
  return out;
}

TEST(FastGather, MatchesTheScalarGatherOnEveryPathAndBorder) {
  const PathGuard guard;
  for (const GatherCase& c : kGatherCases) {
    SCOPED_TRACE(c.name);
    const MorixConstants k = KernelOf(c);
    const WorkImage input = MakeFixture(c.width, c.height, 77u + static_cast<uint32_t>(c.width));
    const double scale = LargestUnpremultiplied(input.pixels);
    const bool masked = k.threshold > 0.0f;

    const WorkImage want = ReferenceGather(input, k);

    ForEachInstructionSet([&](InstructionSet set) {
      const FastTaps taps = PrepareFastTaps(k, c.width, c.height);
      const FastPlanes fast = MakeFastPlanes(input, k, taps);
      // Offsets beyond the image are clamped, so even a radius of thousands pads by about one image width.
      EXPECT_LE(fast.pad, c.width + 2);
      WorkImage got(c.width, c.height);
      FastGatherBlock(fast, taps, masked, SweepFor(set), got, 0, c.height);
      double worst = 0.0;
      ExpectNearImages(got.pixels, want.pixels, want.width, scale, c.name, &worst);
      std::printf("%s %s: worst deviation %.3g of the scale\n", c.name, InstructionSetName(set), worst);
    });
  }
}

TEST(FastGather, OnlyTheRequestedRowsAreWritten) {
  const GatherCase c{
      "rows", 19, 300, {.radius = 6.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .quality = 0}};
  const MorixConstants k = KernelOf(c);
  const WorkImage input = MakeFixture(c.width, c.height, 5u);
  const double scale = LargestUnpremultiplied(input.pixels);
  PlaneSet reference = Prefilter(input, k);
  const FastTaps taps = PrepareFastTaps(k, c.width, c.height);
  const FastPlanes fast = MakeFastPlanes(input, k, taps);
  const RgbaF sentinel{-1.0f, -2.0f, -3.0f, -4.0f};
  WorkImage got = test::MakeFlat(c.width, c.height, sentinel);
  // A block of 128 rows and more goes to the row runner in tiles; one below it stays on the calling thread.
  for (int32_t rows : {150, 40}) {
    SCOPED_TRACE(rows);
    const int32_t first = 100;
    FastGatherBlock(fast, taps, false, SweepFor(ActiveInstructionSet()), got, first, rows);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        if (y >= first && y < first + rows) {
          const RgbaF want = Gather(reference, x, y, k);
          EXPECT_NEAR(got.At(x, y).g, want.g, FastTolerance(want.g, scale));
        } else if (rows == 150) {
          // The first block: nothing outside it has been written yet.
          EXPECT_EQ(got.At(x, y), sentinel) << x << "," << y;
        }
      }
    }
  }
}

// The fast path makes its planes without the RGBA planes; they must come out as the RGBA passes would make
// them, bit for bit, padding included: same operations on the same values in the same order.
// The fast layout filled from RGBA images made by the reference passes: planeA's four channels, the three
// colour channels of `excess`, and planeC's when `masked`, each row's padding repeating its edge pixel.
FastPlanes ReferenceLayout(const PlaneSet& rgba, const WorkImage& excess, const FastTaps& taps, bool masked) {
  FastPlanes fast = AllocateFastPlanes(excess.width, excess.height, taps, masked);
  const float RgbaF::*members[4] = {&RgbaF::r, &RgbaF::g, &RgbaF::b, &RgbaF::a};
  const auto copy = [&](const WorkImage& image, int firstChannel, int channels) {
    for (int i = 0; i < channels; ++i) {
      for (int32_t y = 0; y < image.height; ++y) {
        float* out = fast.Channel(firstChannel + i) + y * fast.stride;
        for (int32_t x = 0; x < image.width; ++x) out[x] = image.At(x, y).*members[i];
        FillPadding(fast, firstChannel + i, y);
      }
    }
  };
  copy(rgba.planeA, 0, 4);
  copy(excess, 4, 3);
  if (masked) copy(rgba.planeC, 7, 3);
  return fast;
}

TEST(FastPrefilter, PlanesEqualThoseOfTheRgbaPassesBitForBit) {
  for (const GatherCase& c : kGatherCases) {
    SCOPED_TRACE(c.name);
    MorixConstants k = KernelOf(c);
    const bool masked = k.threshold > 0.0f;
    const WorkImage input = MakeFixture(c.width, c.height, 21u);
    // Pre-blur half-widths the kernel gives at these radii are small; the cases also need none, x only and
    // y only, wider than the image.
    const uint32_t halfWidths[][2] = {{k.tapsPreX, k.tapsPreY}, {0, 0}, {3, 0}, {0, 2}, {40, 40}};
    for (const auto& hw : halfWidths) {
      SCOPED_TRACE(testing::Message() << "pre-blur " << hw[0] << "," << hw[1]);
      k.tapsPreX = hw[0];
      k.tapsPreY = hw[1];
      k.sigmaPreX = hw[0] > 3 ? 20.0f : 0.8f;
      k.sigmaPreY = hw[1] > 3 ? 20.0f : 0.6f;
      const FastTaps taps = PrepareFastTaps(k, c.width, c.height);

      PlaneSet rgba = Prefilter(input, k);
      PixelVector rgbaScratch;
      for (WorkImage* plane : {&rgba.planeA, &rgba.planeB, &rgba.planeC}) {
        BlurAxis(*plane, k.tapsPreX, k.sigmaPreX, Axis::X, rgbaScratch);
        BlurAxis(*plane, k.tapsPreY, k.sigmaPreY, Axis::Y, rgbaScratch);
      }
      // The excess weight a * (k - 5) by the reference passes, in the colour channels of an RGBA image.
      WorkImage excess(c.width, c.height);
      for (size_t i = 0; i < input.pixels.size(); ++i) {
        const RgbaF& p = input.pixels[i];
        const auto boost = [&](float channel) {
          return k.gain > 0.0f ? HighlightBoost(channel, p.a, k.gain) : 5.0f;
        };
        excess.pixels[i] = {p.a * (boost(p.r) - 5.0f), p.a * (boost(p.g) - 5.0f), p.a * (boost(p.b) - 5.0f),
                            0.0f};
      }
      BlurAxis(excess, k.tapsPreX, k.sigmaPreX, Axis::X, rgbaScratch);
      BlurAxis(excess, k.tapsPreY, k.sigmaPreY, Axis::Y, rgbaScratch);
      const FastPlanes want = ReferenceLayout(rgba, excess, taps, masked);

      // In bands, where the half-widths allow it, and pass by pass.
      for (const bool inBands : {true, false}) {
        if (inBands && !PrefilterBlursInBands(k)) continue;
        SCOPED_TRACE(inBands ? "in bands" : "pass by pass");
        FastPlanes got = AllocateFastPlanes(c.width, c.height, taps, masked);
        if (inBands) {
          // In parts, the last first: no part may lean on another having been made.
          PrepareFlatAreaSummary(got);
          for (int part = 2; part >= 0; --part) FastPrefilterAndPreBlur(input, k, got, part, 3);
          FinishFlatAreaSummary(got);
        } else {
          FastPrefilter(input, k, got);
          const LargeFloats scratch = AllocateLargeFloats(PreBlurScratchFloats(got));
          FastPreBlur(got, 0, 4, k, scratch.get());
          FastPreBlur(got, 4, 3, k, scratch.get());
          if (masked) FastPreBlur(got, 7, 3, k, scratch.get());
        }

        if (inBands) {
          // The ranges the bands summarised as they went: those of the finished planes.
          FastPlanes summary = AllocateFastPlanes(c.width, c.height, taps, masked);
          for (int ch = 0; ch < got.channels; ++ch) {
            std::memcpy(summary.Channel(ch) - summary.pad, got.Channel(ch) - got.pad,
                        sizeof(float) * static_cast<size_t>(c.height * got.stride));
          }
          SummariseFlatAreas(summary);
          for (int ch = 0; ch < got.channels; ++ch) {
            EXPECT_EQ(got.blockMin[ch], summary.blockMin[ch]) << "channel " << ch;
            EXPECT_EQ(got.blockMax[ch], summary.blockMax[ch]) << "channel " << ch;
            EXPECT_EQ(got.nonZeroBlocks[ch], summary.nonZeroBlocks[ch]) << "channel " << ch;
          }
        }
        ASSERT_EQ(got.channels, want.channels);
        ASSERT_EQ(got.stride, want.stride);
        ASSERT_EQ(got.pad, want.pad);
        for (int ch = 0; ch < got.channels; ++ch) {
          for (int32_t y = 0; y < c.height; ++y) {
            const float* g = got.Channel(ch) + y * got.stride - got.pad;
            const float* w = want.Channel(ch) + y * want.stride - want.pad;
            ASSERT_EQ(std::memcmp(g, w, sizeof(float) * static_cast<size_t>(got.stride)), 0)
                << "channel " << ch << " row " << y;
          }
        }
      }
    }
  }
}

// Taps of a small kernel crowd onto few pixels: each pixel's taps are folded into one that carries all their
// weight, and only those are listed. The sums themselves are checked against the reference above (the
// ultra_taps and radius_far_beyond cases fold most of their taps).
TEST(FastTaps, TapsReadingTheSamePixelsAreFoldedIntoOne) {
  struct Case {
    float radius;
    int quality;
    float chroma;
    uint32_t mostListed;  // per colour
  };
  // Bounds well above the listed counts of today's kernels (90, 226 for red, 330, 24), far below the taps.
  for (const Case& c : {Case{5.0f, 3, 0.0f, 120}, Case{5.0f, 3, 30.0f, 240}, Case{10.0f, 3, 0.0f, 360},
                        Case{2000.0f, 1, 0.0f, 36}}) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " quality " << c.quality << " chroma "
                                    << c.chroma);
    MorixConstants k =
        test::KernelFor({.radius = c.radius, .chromaOffset = c.chroma, .quality = c.quality}, 64, 48);
    const FastTaps taps = PrepareFastTaps(k, 64, 48);
    for (int colour = 0; colour < 3; ++colour) {
      SCOPED_TRACE(colour);
      const size_t base = static_cast<size_t>(colour) * taps.count;
      ASSERT_LE(taps.listed[colour], c.mostListed);
      std::vector<uint8_t> isListed(taps.count, 0);
      std::vector<std::pair<int32_t, int32_t>> origins;
      double listedWeight = 0.0;
      for (uint32_t i = 0; i < taps.listed[colour]; ++i) {
        const uint16_t t = taps.inOrder[base + i];
        if (i > 0) {
          EXPECT_LT(taps.inOrder[base + i - 1], t) << "listed out of tap order";
        }
        isListed[t] = 1;
        origins.emplace_back(taps.offsetX[base + t], taps.offsetY[base + t]);
        for (int corner = 0; corner < 4; ++corner) listedWeight += taps.bilinear[(base + t) * 4 + corner];
      }
      std::sort(origins.begin(), origins.end());
      EXPECT_EQ(std::adjacent_find(origins.begin(), origins.end()), origins.end())
          << "two listed taps read alike";
      // A folded tap's weight lives on in the tap it was folded into; its own is 0.
      for (uint32_t t = 0; t < taps.count; ++t) {
        if (isListed[t]) continue;
        for (int corner = 0; corner < 4; ++corner) EXPECT_EQ(taps.bilinear[(base + t) * 4 + corner], 0.0f);
      }
      EXPECT_NEAR(listedWeight, taps.total, 1e-5 * taps.total);
      // The taps by line position are the listed ones again.
      EXPECT_EQ(taps.positionStart[colour][simd::kLinePositions], taps.listed[colour]);
      for (uint32_t i = 0; i < taps.listed[colour]; ++i) EXPECT_TRUE(isListed[taps.tapsByPosition[base + i]]);
    }
  }
}

// The bands of the prefilter on the row runner (enough of them for it to share them out): the same bytes on
// one thread and on six, and under the thread sanitizer no two bands writing the same floats.
TEST(FastPrefilter, BandsGiveTheSameBytesOnOneAndSixThreads) {
  const PathGuard guard;
  const GatherCase c{
      "bands",
      129,
      1030,
      {.radius = 6.0f, .chromaOffset = 0.0f, .highlightGain = 2.0f, .lumaThreshold = 0.4f, .quality = 0}};
  const MorixConstants k = KernelOf(c);
  ASSERT_TRUE(PrefilterBlursInBands(k));
  const WorkImage input = MakeFixture(c.width, c.height, 8u);
  const FastTaps taps = PrepareFastTaps(k, c.width, c.height);
  FastPlanes planes[2];
  for (int i = 0; i < 2; ++i) {
    detail::PinHardwareThreads(i == 0 ? 1 : 6);
    planes[i] = AllocateFastPlanes(c.width, c.height, taps, true);
    PrepareFlatAreaSummary(planes[i]);
    FastPrefilterAndPreBlur(input, k, planes[i], 0, 1);
  }
  for (int ch = 0; ch < planes[0].channels; ++ch) {
    const size_t floats = static_cast<size_t>(c.height * planes[0].stride);
    ASSERT_EQ(std::memcmp(planes[0].Channel(ch) - planes[0].pad, planes[1].Channel(ch) - planes[1].pad,
                          sizeof(float) * floats),
              0)
        << "channel " << ch;
  }
}

TEST(FastGather, ImagesWithoutPixelsGatherNothing) {
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    MorixConstants k = test::KernelFor({.radius = 3.0f, .chromaOffset = 0.0f, .quality = 0}, w, h);
    const FastTaps taps = PrepareFastTaps(k, w, h);
    const FastPlanes fast = MakeFastPlanes(WorkImage(w, h), k, taps);
    EXPECT_FALSE(fast.data);
    WorkImage result(w, h);
    FastGatherBlock(fast, taps, false, SweepFor(InstructionSet::Baseline), result, 0, h);
    EXPECT_TRUE(result.pixels.empty());
  }
}

// The fast gather alone of `input` on `set`: its planes made without the pre-blur, every row in one block.
WorkImage GatherOnSet(const WorkImage& input, const MorixConstants& k, InstructionSet set) {
  const FastTaps taps = PrepareFastTaps(k, input.width, input.height);
  const FastPlanes fast = MakeFastPlanes(input, k, taps);
  WorkImage got(input.width, input.height);
  FastGatherBlock(fast, taps, k.threshold > 0.0f, SweepFor(set), got, 0, input.height);
  return got;
}

// The whole CPU render of a copy of `input`: on the fast path with the instruction set in force, or on the
// scalar reference passes.
WorkImage RenderCopy(const WorkImage& input, const MorixConstants& k) {
  WorkImage copy(input.width, input.height);
  copy.pixels = input.pixels;
  WorkImage out;
  EXPECT_TRUE(RunCpuBokeh(std::move(copy), out, k, SourceFrame{}));
  return out;
}

WorkImage RenderFast(const WorkImage& input, const MorixConstants& k) {
  ForceReferencePasses(false);
  return RenderCopy(input, k);
}

WorkImage RenderOnReference(const WorkImage& input, const MorixConstants& k) {
  ForceReferencePasses(true);
  WorkImage out = RenderCopy(input, k);
  ForceReferencePasses(false);
  return out;
}

// The whole CPU render on each fast path against the one on the scalar reference: a frame of several gather
// blocks and tile columns, with pre- and post-blur, threshold off and on.
TEST(FastGather, WholeRenderMatchesTheReferenceRenderOnEveryPath) {
  const PathGuard guard;
  for (float threshold : {0.0f, 0.4f}) {
    SCOPED_TRACE(threshold);
    const GatherCase c{"frame",
                       150,
                       140,
                       {.radius = 8.0f,
                        .aspect = 1.2f,
                        .chromaOffset = 20.0f,
                        .highlightGain = 0.5f,
                        .lumaThreshold = threshold,
                        .quality = 0,
                        .rotation = 20.0f,
                        .jitter = 0.4f}};
    const MorixConstants k = KernelOf(c);
    const WorkImage input = MakeFixture(c.width, c.height, 11u);
    const double scale = LargestUnpremultiplied(input.pixels);
    const WorkImage want = RenderOnReference(input, k);
    ForEachInstructionSet([&](InstructionSet) {
      ExpectNearImages(RenderFast(input, k).pixels, want.pixels, want.width, scale, "render");
    });
  }
}

// Areas of one value, where a tile's colour, alpha or excess-weight sums come from the value instead of the
// plane: a transparent third, an opaque third (noisy colour, HDR spots) and a third at alpha 0.5 whose
// colour is flat too past its first columns, with a patch of noisy alpha inside the opaque one. Tiles lie
// wholly inside each area, across their borders and at the image's edges; the gather alone and the whole
// render (whose pre-blur changes the opaque value) must both still match the scalar reference.
TEST(FastGather, FlatAreasMatchTheReference) {
  const PathGuard guard;
  constexpr int32_t kWidth = 400;
  constexpr int32_t kHeight = 70;
  // With HDR spots, and without them: the tolerance scales with the brightest value, so only the dim image
  // shows a small error in the areas' shortcuts.
  for (const bool hdr : {true, false}) {
    SCOPED_TRACE(hdr ? "hdr" : "dim");
    WorkImage input = test::MakeNoise(kWidth, kHeight, 5u, 3.0f);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        RgbaF& p = input.At(x, y);
        const bool patch = x >= 200 && x < 230 && y >= 20 && y < 40;
        if (x < 128) {
          p = RgbaF{};
        } else if (x < 272) {
          if (!patch)
            p = {p.r / std::max(p.a, 1e-3f), p.g / std::max(p.a, 1e-3f), p.b / std::max(p.a, 1e-3f), 1.0f};
          if (hdr && (x * 5 + y * 3) % 41 == 0) p = {2e3f, 500.0f, 900.0f, 1.0f};
        } else if (x < 310) {
          p = {0.25f + 0.001f * static_cast<float>(x % 7), 0.1f, 0.3f, 0.5f};
        } else {
          p = {0.6f, 0.4f, 0.3f, 0.5f};  // flat too: red boosted by a gain, bright enough for the mask
        }
      }
    }
    const double scale = LargestUnpremultiplied(input.pixels);
    for (auto [threshold, gain] : {std::pair{0.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, 0.0f}, {0.5f, 0.0f}}) {
      SCOPED_TRACE(testing::Message() << "threshold " << threshold << " gain " << gain);
      const GatherCase c{"areas",
                         kWidth,
                         kHeight,
                         {.radius = 4.0f,
                          .chromaOffset = 20.0f,
                          .highlightGain = gain,
                          .lumaThreshold = threshold,
                          .quality = 0,
                          .rotation = 10.0f,
                          .jitter = 0.3f}};
      const MorixConstants k = KernelOf(c);
      const WorkImage wantGather = ReferenceGather(input, k);
      const WorkImage wantRender = RenderOnReference(input, k);
      ForEachInstructionSet([&](InstructionSet set) {
        ExpectNearImages(GatherOnSet(input, k, set).pixels, wantGather.pixels, kWidth, scale, "gather");
        ExpectNearImages(RenderFast(input, k).pixels, wantRender.pixels, kWidth, scale, "render");
      });
    }
  }
}

// Small patches of light on a transparent image, and on a dim opaque one: the gather leaves out the taps
// whose reads of a plane all fall in blocks of zeros. Patches start and end on the summary's block edges,
// one pixel either side of them and at the image's edges, so a tap left out by one column or row too many,
// or a wrong count of blocks with values, moves the alpha (and, since the patches' colours vary, the
// colour) of pixels near a patch. Some patches are black (values in alpha only) and one is bright enough to
// be boosted (values in the excess weight), so the planes' zeros differ and a tap that reads values from
// only one of them must still count; on the opaque image only the excess weight has zeros, and the colour
// and alpha planes need every tap.
TEST(FastGather, TapsReadingOnlyZerosAreLeftOut) {
  const PathGuard guard;
  constexpr int32_t kWidth = 170;
  constexpr int32_t kHeight = 100;
  const WorkImage noise = test::MakeNoise(kWidth, kHeight, 11u, 1.0f);
  for (const bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "opaque" : "transparent");
    WorkImage input(kWidth, kHeight);
    if (opaque) {
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          const float level = 0.2f + 0.1f * noise.At(kWidth - 1 - x, y).g;
          input.At(x, y) = {level, level * 0.9f, level * 1.1f, 1.0f};
        }
      }
    }
    struct Patch {
      int32_t x, y, width, height;
      float level;  // times the noise's colour: 0 black, above 1 boosted
    };
    const Patch patches[] = {{16, 16, 3, 3, 1.0f},   {47, 31, 3, 3, 0.0f},  {64, 63, 1, 1, 1.0f},
                             {79, 47, 2, 2, 0.0f},   {96, 80, 16, 4, 1.3f}, {127, 0, 1, 2, 1.0f},
                             {150, 97, 20, 3, 0.0f}, {0, 60, 2, 1, 1.0f}};
    for (const Patch& patch : patches) {
      for (int32_t y = patch.y; y < patch.y + patch.height; ++y) {
        for (int32_t x = patch.x; x < patch.x + patch.width; ++x) {
          const RgbaF& n = noise.At(x, y);
          const float scale = patch.level / std::max(n.a, 1e-3f);
          input.At(x, y) = {n.r * scale, n.g * scale, n.b * scale, 1.0f};
        }
      }
    }
    const double scale = LargestUnpremultiplied(input.pixels);
    for (auto [threshold, gain] : {std::pair{0.0f, 1.0f}, {0.3f, 2.0f}}) {
      SCOPED_TRACE(testing::Message() << "threshold " << threshold << " gain " << gain);
      const GatherCase c{"patches",
                         kWidth,
                         kHeight,
                         {.radius = 12.0f,
                          .chromaOffset = 20.0f,
                          .highlightGain = gain,
                          .lumaThreshold = threshold,
                          .quality = 0,
                          .rotation = 10.0f,
                          .jitter = 0.3f}};
      const MorixConstants k = KernelOf(c);
      const WorkImage want = ReferenceGather(input, k);
      ForEachInstructionSet([&](InstructionSet set) {
        ExpectNearImages(GatherOnSet(input, k, set).pixels, want.pixels, kWidth, scale, "gather");
      });
    }
  }
}

// The summary holds each block's smallest and largest colour, alpha and excess weight, the last blocks of a
// row and column cut short by the image's edges.
TEST(FastGather, FlatAreaSummaryHoldsEachBlocksRange) {
  // Blocks of 16 columns up to a last one of 3, across the 256-column stretches the summary works in;
  // blocks of 16 and 2 rows.
  constexpr int32_t kWidth = 275;
  constexpr int32_t kHeight = 18;
  constexpr int32_t kBlocksX = 18;
  WorkImage input(kWidth, kHeight);
  for (RgbaF& p : input.pixels) p = {0.5f, 0.5f, 0.5f, 1.0f};
  struct Mark {
    int32_t x, y;
    float alpha;
  };
  const Mark marks[] = {{20, 3, 0.25f}, {255, 15, 0.5f}, {256, 0, 0.625f}, {274, 17, 0.75f}};
  std::vector<float> wantMin(2 * kBlocksX, 1.0f);
  for (const Mark& m : marks) {
    input.At(m.x, m.y).a = m.alpha;
    wantMin[static_cast<size_t>((m.y / 16) * kBlocksX + m.x / 16)] = m.alpha;
  }
  const GatherCase c{"summary", kWidth, kHeight, {.radius = 3.0f, .chromaOffset = 0.0f, .quality = 0}};
  const MorixConstants k = KernelOf(c);
  const FastPlanes fast = MakeFastPlanes(input, k, PrepareFastTaps(k, kWidth, kHeight));
  ASSERT_EQ(fast.blocksX, kBlocksX);
  // No highlight channels without a threshold, so no summary of them.
  for (int channel = 7; channel < 10; ++channel) EXPECT_TRUE(fast.blockMin[channel].empty()) << channel;
  for (int channel = 0; channel < 7; ++channel) {
    SCOPED_TRACE(channel);
    ASSERT_EQ(fast.blockMin[channel].size(), wantMin.size());
    for (size_t i = 0; i < wantMin.size(); ++i) {
      if (channel == 3) {
        EXPECT_EQ(fast.blockMin[channel][i], wantMin[i]) << i;
        EXPECT_EQ(fast.blockMax[channel][i], 1.0f) << i;
      } else {
        // Colour is 0.5 times the base factor 5 everywhere; without a boost no weight exceeds five times
        // the alpha, so the excess-weight channels are zero.
        const float value = channel < 3 ? 2.5f : 0.0f;
        EXPECT_EQ(fast.blockMin[channel][i], value) << i;
        EXPECT_EQ(fast.blockMax[channel][i], value) << i;
      }
    }
  }
}

// What the plug-in promises: the same bytes whether one thread renders or six, on every path.
TEST(FastGather, OneAndSixThreadsGiveIdenticalBytes) {
  const PathGuard guard;
  const GatherCase c{"threads",
                     150,
                     140,
                     {.radius = 9.0f,
                      .chromaOffset = 20.0f,
                      .highlightGain = 0.5f,
                      .lumaThreshold = 0.3f,
                      .quality = 0,
                      .jitter = 0.5f}};
  const MorixConstants k = KernelOf(c);
  const WorkImage input = MakeFixture(c.width, c.height, 3u);
  ForEachInstructionSet([&](InstructionSet) {
    WorkImage outputs[2];
    const uint32_t threads[2] = {1, 6};
    for (int i = 0; i < 2; ++i) {
      detail::PinHardwareThreads(threads[i]);
      WorkImage copy(c.width, c.height);
      copy.pixels = input.pixels;
      ASSERT_TRUE(RunCpuBokeh(std::move(copy), outputs[i], k, SourceFrame{}));
    }
    ASSERT_EQ(outputs[0].pixels.size(), outputs[1].pixels.size());
    EXPECT_EQ(std::memcmp(outputs[0].pixels.data(), outputs[1].pixels.data(),
                          outputs[0].pixels.size() * sizeof(RgbaF)),
              0);
  });
}

// A sweep whose rows are evenly spaced may be handed the row stride instead of walking the offset table; each
// kernel must then give the table's sums bit for bit. Two planes of noise, taps at every line position and
// both corners, a sweep of the most rows at once, the plane's first pixel off its line.
TEST(GatherSweep, RowStrideGivesTheTablesSumsBitForBit) {
  constexpr int64_t kStride = 256;
  constexpr int32_t kPlaneRows = 40;
  constexpr uint32_t kTaps = 37;
  constexpr int kRows = simd::kMaxSweepRows;
  std::vector<float> storage(static_cast<size_t>(2 * kStride * kPlaneRows + 64));
  uint32_t state = 7u;
  for (float& v : storage) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / 16777216.0f;
  }
  // Aligned like a plane row, then moved three floats on: the kernels find each read's line position.
  float* aligned =
      storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) / sizeof(float) % 16) % 16;
  const float* planes[2] = {aligned + 3, aligned + 3 + kStride * kPlaneRows};

  std::vector<int32_t> ox(kTaps), oy(kTaps);
  std::vector<float> bilinear(4 * kTaps);
  for (uint32_t t = 0; t < kTaps; ++t) {
    ox[t] = static_cast<int32_t>(t * 5 % 41);  // every position within a line
    oy[t] = static_cast<int32_t>(t * 7 % 23);
    for (int corner = 0; corner < 4; ++corner)
      bilinear[4 * t + corner] = 0.01f * static_cast<float>(t + corner + 1);
  }
  std::vector<uint16_t> byPosition;
  uint32_t start[simd::kLinePositions + 1] = {};
  for (int g = 0; g < simd::kLinePositions; ++g) {
    start[g] = static_cast<uint32_t>(byPosition.size());
    for (uint32_t t = 0; t < kTaps; ++t) {
      if (ox[t] % simd::kLinePositions == g) byPosition.push_back(static_cast<uint16_t>(t));
    }
  }
  start[simd::kLinePositions] = kTaps;
  std::vector<uint16_t> inOrder(kTaps);
  for (uint32_t t = 0; t < kTaps; ++t) inOrder[t] = static_cast<uint16_t>(t);
  std::vector<std::vector<int64_t>> offsets(kRows + 1, std::vector<int64_t>(kTaps));
  for (int r = 0; r <= kRows; ++r) {
    for (uint32_t t = 0; t < kTaps; ++t) offsets[r][t] = (oy[t] + r) * kStride + ox[t];
  }

  ForEachInstructionSet([&](InstructionSet set) {
    std::vector<float> sums[2];
    for (int64_t rowStride : {int64_t{0}, kStride}) {
      simd::ColourSweep sweep;
      sweep.planes = 2;
      for (int k = 0; k < 2; ++k) {
        sweep.plane[k] = planes[k];
        sweep.tapsByPosition[k] = byPosition.data();
        sweep.positionStart[k] = start;
      }
      for (int r = 0; r <= kRows; ++r) sweep.offset[r] = offsets[r].data();
      sweep.rowStride = rowStride;
      sweep.bilinear = bilinear.data();
      sweep.tapsInOrder = inOrder.data();
      sweep.tapsInOrderCount = kTaps;
      sweep.count = simd::kTileWidth;
      sweep.rows = kRows;
      std::vector<float> out(static_cast<size_t>(kRows * 2 * simd::kTileWidth) + 16);
      float* first = out.data() + (16 - reinterpret_cast<uintptr_t>(out.data()) / sizeof(float) % 16) % 16;
      for (int r = 0; r < kRows; ++r) {
        for (int k = 0; k < 2; ++k) sweep.out[r][k] = first + (r * 2 + k) * simd::kTileWidth;
      }
      SweepFor(set)(sweep);
      sums[rowStride == 0 ? 0 : 1].assign(first, first + kRows * 2 * simd::kTileWidth);
    }
    EXPECT_EQ(std::memcmp(sums[0].data(), sums[1].data(), sums[0].size() * sizeof(float)), 0);
    EXPECT_NE(sums[0][0], 0.0f);
  });
}

}  // namespace
}  // namespace morix

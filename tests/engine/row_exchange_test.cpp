// RenderBokehRows against RenderBokeh: a host that exchanges working rows gets, pixel for pixel and bit for
// bit, what a float destination gets from a float source holding the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

// A layer's raw float values, in the working order, with the values a host may hold that the engine must
// tame: NaN, infinities, colour beyond the float limit or negative, alpha past 1 or below 0, colour where
// alpha is 0.
struct Layer {
  IntRect rect;
  std::vector<RgbaF> pixels;

  Layer(const IntRect& r, uint32_t seed) : rect(r) {
    const int32_t width = r.right - r.left;
    const int32_t height = r.bottom - r.top;
    uint32_t state = seed;
    const auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (RgbaF& p : pixels) {
      p.a = 0.3f + 0.7f * next();
      // Bright pixels now and then, so the highlight boost and the threshold have work.
      const float scale = next() < 0.1f ? 6.0f : 1.0f;
      p = {next() * p.a * scale, next() * p.a * scale, next() * p.a * scale, p.a};
    }
    const float inf = std::numeric_limits<float>::infinity();
    const RgbaF odd[] = {{std::nanf(""), 0.5f, 0.2f, 1.0f}, {inf, -inf, 0.1f, 0.9f},
                         {3e7f, -0.4f, 0.3f, 1.5f},         {0.6f, 0.6f, 0.6f, 0.0f},
                         {0.2f, 0.3f, 0.4f, -0.25f},        {0.1f, 0.1f, 0.1f, std::nanf("")},
                         {1e6f, 1e6f, 1e6f, 0.3f},          {-1e6f, 1e6f, -1e6f, 0.3f}};
    for (size_t i = 0; i < std::size(odd); ++i) pixels[(i * 97 + 13) % pixels.size()] = odd[i];
  }

  int32_t Width() const { return rect.right - rect.left; }
  const RgbaF* At(int64_t x, int64_t y) const {
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) return nullptr;
    return &pixels[static_cast<size_t>((y - rect.top) * Width() + (x - rect.left))];
  }

  // The same values in a float host buffer (alpha first), written raw: WritePixel would clamp them.
  HostImage AsHostBuffer() const {
    HostImage image(Width(), rect.bottom - rect.top, PixelDepth::Float32, rect.left, rect.top);
    for (int32_t j = 0; j < rect.bottom - rect.top; ++j) {
      for (int32_t i = 0; i < Width(); ++i) {
        const RgbaF& p = pixels[static_cast<size_t>(j * Width() + i)];
        const float argb[4] = {p.a, p.r, p.g, p.b};
        std::memcpy(image.view.data + j * image.view.rowBytes + i * 16, argb, sizeof argb);
      }
    }
    return image;
  }
};

// The host side of the exchange: reads from the layer, transparent black outside it, and keeps what is
// handed over, counting the hand-overs of each destination pixel.
struct ExchangeHost {
  const Layer& layer;
  IntRect destination;
  std::vector<RgbaF> written;
  std::vector<int> handovers;
  std::mutex mutex;

  // The host's own bands, or none (0).
  int32_t bandRows = 0;
  int32_t bandOrigin = 0;
  int callsAcrossBands = 0;

  ExchangeHost(const Layer& l, const IntRect& d, int32_t rows, int32_t origin)
      : layer(l),
        destination(d),
        written(static_cast<size_t>(d.right - d.left) * static_cast<size_t>(d.bottom - d.top)),
        handovers(written.size(), 0),
        bandRows(rows),
        bandOrigin(origin) {}

  WorkingRowExchange Rows() { return {this, Read, Write, bandRows, bandOrigin}; }

  // Whether rows [y, y + rows) lie in one of the host's bands.
  bool WithinOneBand(int64_t y, int32_t rows) const {
    if (bandRows == 0) return true;
    const auto bandOf = [&](int64_t row) {
      const int64_t offset = row - bandOrigin;
      return offset >= 0 ? offset / bandRows : -((-offset + bandRows - 1) / bandRows);
    };
    return bandOf(y) == bandOf(y + rows - 1);
  }

  static void Read(void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
                   int64_t stride) {
    auto& host = *static_cast<ExchangeHost*>(context);
    if (!host.WithinOneBand(y, rows)) {
      const std::lock_guard lock(host.mutex);
      ++host.callsAcrossBands;
    }
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t i = 0; i < width; ++i) {
        const RgbaF* p = host.layer.At(x + i, y + r);
        pixels[r * stride + i] = p != nullptr ? *p : RgbaF{};
      }
    }
  }

  static void Write(void* context, int32_t x, int32_t y, int32_t width, int32_t rows, const RgbaF* pixels,
                    int64_t stride) {
    auto& host = *static_cast<ExchangeHost*>(context);
    const int32_t destinationWidth = host.destination.right - host.destination.left;
    const std::lock_guard lock(host.mutex);
    if (!host.WithinOneBand(y, rows)) ++host.callsAcrossBands;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t i = 0; i < width; ++i) {
        const int64_t di = x + i - host.destination.left;
        const int64_t dj = y + r - host.destination.top;
        // Outside the destination: counted where it cannot be missed.
        if (di < 0 || dj < 0 || di >= destinationWidth ||
            dj >= host.destination.bottom - host.destination.top) {
          host.handovers[0] += 1000;
          continue;
        }
        const auto index = static_cast<size_t>(dj * destinationWidth + di);
        host.written[index] = pixels[r * stride + i];
        ++host.handovers[index];
      }
    }
  }
};

struct Case {
  const char* name;
  float radius;
  float mix;
  float threshold;
  bool repeatEdges;
  int32_t grow;  // the destination: the output extent grown by this many pixels on every side (may be < 0)
};

constexpr Case kCases[] = {
    {"spill_past_the_edges", 6.0f, 1.0f, 0.0f, false, 0},
    {"edges_repeated", 6.0f, 1.0f, 0.0f, true, 0},
    {"masked_highlights", 5.0f, 1.0f, 0.3f, false, 0},
    {"mixed_over_the_layer", 6.0f, 0.4f, 0.0f, false, 0},
    {"destination_past_the_result", 4.0f, 1.0f, 0.0f, true, 5},
    {"mixed_destination_past_the_result", 4.0f, 0.5f, 0.0f, true, 5},
    {"destination_inside_the_result", 6.0f, 1.0f, 0.0f, false, -7},
    {"copy_without_the_effect", 6.0f, 0.0f, 0.0f, true, 2},
    {"highlight_only", 0.0f, 0.7f, 0.3f, true, 2},
};

TEST(RenderBokehRows, GivesTheFloatBufferRendersBitsOnEveryPath) {
  // Taller than a few exchanged bands and not a whole number of them, at an origin off zero.
  const Layer layer({3, -2, 3 + 45, -2 + 53}, 7u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BokehSettings settings;
    settings.radius = c.radius;
    settings.quality = 0;
    settings.mix = c.mix;
    settings.lumaThreshold = c.threshold;
    settings.highlightGain = 2.0f;
    settings.repeatEdgePixels = c.repeatEdges;
    settings.processing = ProcessingMode::Cpu;
    SourceFrame frame;
    frame.frameWidth = layer.Width();
    frame.frameHeight = layer.rect.bottom - layer.rect.top;
    frame.sourceRect = layer.rect;
    const IntRect extent = ExpandForKernel(layer.rect, settings, frame);
    const IntRect destination{extent.left - c.grow, extent.top - c.grow, extent.right + c.grow,
                              extent.bottom + c.grow};
    const int32_t width = destination.right - destination.left;
    const int32_t height = destination.bottom - destination.top;

    const HostImage source = layer.AsHostBuffer();
    HostImage expected(width, height, PixelDepth::Float32, destination.left, destination.top);
    ASSERT_TRUE(RenderBokeh(source.view, expected.view, settings, frame).complete);

    // The engine's own bands, and a host's tile rows of 7 cut at layer row 3 (and so at -4, -11, ...).
    for (const int32_t bandRows : {0, 7}) {
      SCOPED_TRACE(bandRows);
      ExchangeHost host(layer, destination, bandRows, 3);
      ASSERT_TRUE(RenderBokehRows(host.Rows(), destination, settings, frame).complete);
      EXPECT_EQ(host.callsAcrossBands, 0);

      int mismatches = 0;
      for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < width; ++i) {
          const size_t index = static_cast<size_t>(j * width + i);
          ASSERT_EQ(host.handovers[index], 1) << "pixel " << i << ", " << j;
          const RgbaF& got = host.written[index];
          float want[4];  // alpha, red, green, blue
          std::memcpy(want, expected.view.data + j * expected.view.rowBytes + i * 16, sizeof want);
          const float gotArgb[4] = {got.a, got.r, got.g, got.b};
          if (std::memcmp(gotArgb, want, sizeof want) != 0 && ++mismatches <= 3) {
            ADD_FAILURE() << "pixel " << i << ", " << j << ": " << testing::PrintToString(got) << " against ("
                          << want[1] << ", " << want[2] << ", " << want[3] << ", " << want[0] << ")";
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(RenderBokehRows, MissingFunctionsAreAnError) {
  BokehSettings settings;
  settings.radius = 4.0f;
  SourceFrame frame;
  frame.frameWidth = 8;
  frame.frameHeight = 8;
  const auto readRows = [](void*, int64_t, int64_t, int32_t, int32_t, RgbaF*, int64_t) {};
  const auto writeRows = [](void*, int32_t, int32_t, int32_t, int32_t, const RgbaF*, int64_t) {};
  const WorkingRowExchange withoutRead{nullptr, nullptr, writeRows};
  const WorkingRowExchange withoutWrite{nullptr, readRows, nullptr};
  EXPECT_THROW((void)RenderBokehRows(withoutRead, {0, 0, 8, 8}, settings, frame), std::invalid_argument);
  EXPECT_THROW((void)RenderBokehRows(withoutWrite, {0, 0, 8, 8}, settings, frame), std::invalid_argument);
}

}  // namespace
}  // namespace morix

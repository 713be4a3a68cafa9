#include "engine/fast/fast_prefilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/fast/fast_blur.h"
#include "engine/fast/flat_area_summary.h"
#include "engine/fast/per_set.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/highlight.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

// Pixels of one stretch of a row: the stretch's values live in small local arrays, which no output pointer
// can alias, so each loop below vectorises on its own.
constexpr int32_t kStretch = 256;

struct Stretch {
  float r[kStretch], g[kStretch], b[kStretch], a[kStretch];
  float kR[kStretch], kG[kStretch], kB[kStretch], h[kStretch];
};

MORIX_VECTOR_FUNCTION(void, PrefilterStretch,
                      (const RgbaF* in, int32_t count, const MorixConstants& k, bool masked, Stretch& s,
                       float* const* out),
                      (in, count, k, masked, s, out)) {
  for (int32_t i = 0; i < count; ++i) {
    s.r[i] = in[i].r;
    s.g[i] = in[i].g;
    s.b[i] = in[i].b;
    s.a[i] = in[i].a;
  }
  if (k.gain > 0.0f) {
    const float gain = k.gain;
    for (int32_t i = 0; i < count; ++i) s.kR[i] = HighlightBoost(s.r[i], s.a[i], gain);
    for (int32_t i = 0; i < count; ++i) s.kG[i] = HighlightBoost(s.g[i], s.a[i], gain);
    for (int32_t i = 0; i < count; ++i) s.kB[i] = HighlightBoost(s.b[i], s.a[i], gain);
  } else {
    std::fill_n(s.kR, count, formulas::kBaseBoost);
    std::fill_n(s.kG, count, formulas::kBaseBoost);
    std::fill_n(s.kB, count, formulas::kBaseBoost);
  }
  for (int32_t i = 0; i < count; ++i) out[0][i] = s.r[i] * s.kR[i];
  for (int32_t i = 0; i < count; ++i) out[1][i] = s.g[i] * s.kG[i];
  for (int32_t i = 0; i < count; ++i) out[2][i] = s.b[i] * s.kB[i];
  std::copy_n(s.a, count, out[3]);
  for (int32_t i = 0; i < count; ++i) out[4][i] = s.a[i] * (s.kR[i] - formulas::kBaseBoost);
  for (int32_t i = 0; i < count; ++i) out[5][i] = s.a[i] * (s.kG[i] - formulas::kBaseBoost);
  for (int32_t i = 0; i < count; ++i) out[6][i] = s.a[i] * (s.kB[i] - formulas::kBaseBoost);
  if (masked) {
    for (int32_t i = 0; i < count; ++i) s.h[i] = HighlightWeight(in[i], k);
    for (int32_t i = 0; i < count; ++i) out[7][i] = s.a[i] * s.kR[i] * s.h[i];
    for (int32_t i = 0; i < count; ++i) out[8][i] = s.a[i] * s.kG[i] * s.h[i];
    for (int32_t i = 0; i < count; ++i) out[9][i] = s.a[i] * s.kB[i] * s.h[i];
  }
}

void PrefilterRowFast(const WorkImage& input, const MorixConstants& k, FastPlanes& planes, int32_t y) {
  const RgbaF* in = input.Row(y);
  const int64_t row = y * planes.stride;
  const bool masked = planes.channels == FastPlanes::kMaskedChannels;
  Stretch stretch;
  for (int32_t x = 0; x < input.width; x += kStretch) {
    float* out[FastPlanes::kMaskedChannels] = {};
    for (int ch = 0; ch < planes.channels; ++ch) out[ch] = planes.Channel(ch) + row + x;
    PrefilterStretch(in + x, std::min(kStretch, input.width - x), k, masked, stretch, out);
  }
  for (int ch = 0; ch < planes.channels; ++ch) FillPadding(planes, ch, y);
}

// Row y of one channel along x, from `src` to `dst` (both address pixel (0, 0) of a plane of the layout).
// Each output adds its taps from j = -n up, as BlurRow does. Columns whose taps all lie inside the row run as
// one stretch; the few at either end read the clamped edge one by one.
void BlurPlaneRowX(const float* src, float* dst, const BlurWeights& b, int32_t width, int64_t stride,
                   int32_t y) {
  const float* in = src + y * stride;
  float* out = dst + y * stride;
  const int32_t n = b.HalfWidth();
  const int32_t lo = std::min(n, width);
  const int32_t hi = std::max(width - n, lo);
  const auto edge = [&](int32_t x) { out[x] = BlurClampedAt(in, width, 1, x, b); };
  for (int32_t x = 0; x < lo; ++x) edge(x);
  if (hi > lo)
    BlurStretch(
        b, [&](int32_t j) { return in + lo + j; }, hi - lo, out + lo);
  for (int32_t x = hi; x < width; ++x) edge(x);
}

// The prefilter and both passes of the pre-blur in one, a band of kBandRows rows by a strip of kStripColumns
// columns at a time: the band's rows and kMaxBandReach more above and below are prefiltered and blurred along
// x into a small local block, from which the band's rows are blurred along y straight into the planes. The
// rows beyond the band are made again by the bands next to it, but every plane is written once and never
// read back, and no pass is left for the pre-blur.
constexpr int32_t kBandRows = 16;
constexpr int32_t kStripColumns = 128;
constexpr int32_t kMaxBandReach = 3;  // the kernel's pre-blur half-widths never exceed it
// Floats per channel in a band's local rows: a strip and its reach on both sides, rounded up to whole lines.
constexpr int32_t kBandChannelFloats = (kStripColumns + 2 * kMaxBandReach + 15) / 16 * 16;
constexpr int32_t kBandRowFloats = FastPlanes::kMaskedChannels * kBandChannelFloats;
static_assert(kStripColumns + 2 * kMaxBandReach <= kStretch);
static_assert(kBandRows % kBlurBlockRows == 0);
static_assert(kBandRows == FastPlanes::kBlock && kStripColumns % FastPlanes::kBlock == 0);

struct BandJob {
  const WorkImage& input;
  const MorixConstants& k;
  const BlurWeights& alongX;
  const BlurWeights& alongY;
  const float* tapsY;  // alongY's weights for taps -n to n, as BlurRowBlock takes them
  FastPlanes& planes;
};

// Rows [y0, y0 + kBandRows) by columns [x0, x0 + kStripColumns), clipped to the image, of every channel,
// their padding included where the strip holds a row's first or last pixel. Each pixel's arithmetic is that
// of PrefilterRowFast, then BlurPlaneRowX, then BlurAcrossRows: rows and columns past the edges read the
// edge's, and each output adds its taps from j = -n up.
void PrefilterAndBlurBand(const BandJob& job, int32_t y0, int32_t x0) {
  FastPlanes& planes = job.planes;
  const int32_t width = planes.width;
  const int32_t height = planes.height;
  const int channels = planes.channels;
  const bool masked = channels == FastPlanes::kMaskedChannels;
  const int32_t nx = job.alongX.HalfWidth();
  const int32_t ny = job.alongY.HalfWidth();
  const int32_t columns = std::min(kStripColumns, width - x0);
  const int32_t rows = std::min(kBandRows, height - y0);
  const int32_t first = x0 - nx;
  const int32_t reads = columns + 2 * nx;
  Stretch stretch;
  RgbaF edged[kStretch];
  // One row's channels side by side, kBandChannelFloats apart, so that a single stretch blurs them all along
  // x: an output whose taps run into the next channel is past the strip and never read. The floats past
  // each channel's reads are zeros, so those outputs are harmless numbers.
  alignas(64) float prefiltered[kBandRowFloats] = {};
  // The band's rows and ny more above and below, blurred along x, in the same layout.
  alignas(64) float blurredX[kBandRows + 2 * kMaxBandReach][kBandRowFloats];
  float* out[FastPlanes::kMaskedChannels] = {};
  for (int ch = 0; ch < channels; ++ch) out[ch] = prefiltered + ch * kBandChannelFloats;
  const int64_t span = int64_t{channels - 1} * kBandChannelFloats + columns;
  for (int32_t r = 0; r < rows + 2 * ny; ++r) {
    const RgbaF* in = job.input.Row(std::clamp(y0 - ny + r, 0, height - 1));
    const RgbaF* reach = in + first;
    if (first < 0 || first + reads > width) {
      for (int32_t i = 0; i < reads; ++i) edged[i] = in[std::clamp(first + i, 0, width - 1)];
      reach = edged;
    }
    PrefilterStretch(reach, reads, job.k, masked, stretch, out);
    if (nx > 0) {
      BlurStretch(
          job.alongX, [&](int32_t j) { return prefiltered + nx + j; }, span, blurredX[r]);
    } else {
      std::copy_n(prefiltered, span, blurredX[r]);
    }
  }
  for (int ch = 0; ch < channels; ++ch) {
    float* plane = planes.Channel(ch) + y0 * planes.stride;
    const float* channel = blurredX[0] + ch * kBandChannelFloats;
    for (int32_t r = 0; r < rows; r += kBlurBlockRows) {
      const int block = std::min(kBlurBlockRows, rows - r);
      if (ny > 0) {
        BlurRowBlock(channel + r * kBandRowFloats, kBandRowFloats, job.tapsY, 2 * ny + 1, block,
                     job.alongY.inverseTotal, columns, plane + r * planes.stride + x0, planes.stride);
      } else {
        for (int q = 0; q < block; ++q) {
          std::copy_n(channel + (r + q) * kBandRowFloats, columns, plane + (r + q) * planes.stride + x0);
        }
      }
    }
    // Each end's padding by the strip that holds the end, which alone writes that pixel.
    for (int32_t r = 0; r < rows; ++r) {
      float* row = plane + r * planes.stride;
      if (x0 == 0) std::fill(row - planes.pad, row, row[0]);
      if (x0 + columns == width) std::fill(row + width, row + (planes.stride - planes.pad), row[width - 1]);
    }
    // A band is one row of blocks and a strip a whole number of them: its blocks' ranges, while the values
    // are still in the cache.
    SummariseBlocks(planes, ch, y0, y0 + rows, x0, columns);
  }
}

}  // namespace

void FastPrefilter(const WorkImage& input, const MorixConstants& k, FastPlanes& planes) {
  if (!planes.data) return;
  ParallelRows(planes.height, [&](int32_t y) { PrefilterRowFast(input, k, planes, y); });
}

size_t PreBlurScratchFloats(const FastPlanes& planes) {
  return planes.data ? static_cast<size_t>(planes.height * planes.stride) : 0;
}

void FastPreBlur(FastPlanes& planes, int firstChannel, int channels, const MorixConstants& k,
                 float* scratch) {
  if (!planes.data || (k.tapsPreX == 0 && k.tapsPreY == 0)) return;
  const int32_t width = planes.width;
  const int32_t height = planes.height;
  const int64_t stride = planes.stride;
  // The scratch plane shares the layout, so one offset addresses pixel (0, 0) in both.
  float* temp = scratch + planes.pad;
  const BlurWeights bx = WeightsFor(k.tapsPreX, k.sigmaPreX);
  const BlurWeights by = WeightsFor(k.tapsPreY, k.sigmaPreY);
  for (int ch = firstChannel; ch < firstChannel + channels; ++ch) {
    float* plane = planes.Channel(ch);
    // Along x into the scratch plane (or a copy when x is not blurred), then along y back into the channel
    // (or a copy back), so the channel ends up blurred along both axes in place.
    ParallelRows(height, [&](int32_t y) {
      if (k.tapsPreX > 0) {
        BlurPlaneRowX(plane, temp, bx, width, stride, y);
      } else {
        std::memcpy(temp + y * stride, plane + y * stride, sizeof(float) * static_cast<size_t>(width));
      }
    });
    const auto pad = [&](int32_t y) { FillPadding(planes, ch, y); };
    if (k.tapsPreY > 0) {
      BlurAcrossRows(temp, stride, plane, stride, height, width, by, pad);
    } else {
      ParallelRows(height, [&](int32_t y) {
        std::memcpy(plane + y * stride, temp + y * stride, sizeof(float) * static_cast<size_t>(width));
        pad(y);
      });
    }
  }
}

bool PrefilterBlursInBands(const MorixConstants& k) {
  return k.tapsPreX <= kMaxBandReach && k.tapsPreY <= kMaxBandReach;
}

void FastPrefilterAndPreBlur(const WorkImage& input, const MorixConstants& k, FastPlanes& planes, int part,
                             int parts) {
  if (!planes.data) return;
  const BlurWeights alongX = WeightsFor(k.tapsPreX, k.sigmaPreX);
  const BlurWeights alongY = WeightsFor(k.tapsPreY, k.sigmaPreY);
  const std::vector<float> tapsY = alongY.Taps();
  const BandJob job{input, k, alongX, alongY, tapsY.data(), planes};
  const int32_t strips = (planes.width + kStripColumns - 1) / kStripColumns;
  const int64_t bands = (planes.height + kBandRows - 1) / kBandRows;
  const auto firstBand = static_cast<int32_t>(bands * part / parts);
  const auto endBand = static_cast<int32_t>(bands * (part + 1) / parts);
  // A band's strips in a row: the eight items a worker claims at once read neighbouring stretches of the
  // same input rows.
  ParallelRows((endBand - firstBand) * strips, [&](int32_t item) {
    PrefilterAndBlurBand(job, (firstBand + item / strips) * kBandRows, item % strips * kStripColumns);
  });
}

FastPlanes MakeFastPlanes(const WorkImage& input, const MorixConstants& k, const FastTaps& taps) {
  FastPlanes planes = AllocateFastPlanes(input.width, input.height, taps, k.threshold > 0.0f);
  FastPrefilter(input, k, planes);
  SummariseFlatAreas(planes);
  return planes;
}

}  // namespace morix

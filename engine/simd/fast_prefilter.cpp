#include "simd/fast_prefilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "highlight.h"
#include "parallel_rows.h"
#include "simd/fast_blur.h"
#include "simd/vector_clones.h"

namespace morix {
namespace {

// Pixels of one stretch of a row: the stretch's values live in small local arrays, which no output pointer
// can alias, so each loop below vectorises on its own.
constexpr int32_t kStretch = 256;

struct Stretch {
  float r[kStretch], g[kStretch], b[kStretch], a[kStretch];
  float kR[kStretch], kG[kStretch], kB[kStretch], h[kStretch];
};

MORIX_VECTOR_CLONES void PrefilterStretch(const RgbaF* in, int32_t count, const MorixConstants& k,
                                          bool masked, Stretch& s, float* const* out) {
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
    std::fill_n(s.kR, count, 5.0f);
    std::fill_n(s.kG, count, 5.0f);
    std::fill_n(s.kB, count, 5.0f);
  }
  for (int32_t i = 0; i < count; ++i) out[0][i] = s.r[i] * s.kR[i];
  for (int32_t i = 0; i < count; ++i) out[1][i] = s.g[i] * s.kG[i];
  for (int32_t i = 0; i < count; ++i) out[2][i] = s.b[i] * s.kB[i];
  std::copy_n(s.a, count, out[3]);
  for (int32_t i = 0; i < count; ++i) out[4][i] = s.a[i] * (s.kR[i] - 5.0f);
  for (int32_t i = 0; i < count; ++i) out[5][i] = s.a[i] * (s.kG[i] - 5.0f);
  for (int32_t i = 0; i < count; ++i) out[6][i] = s.a[i] * (s.kB[i] - 5.0f);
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
void BlurRowX(const float* src, float* dst, const BlurWeights& b, int32_t width, int64_t stride, int32_t y) {
  const float* in = src + y * stride;
  float* out = dst + y * stride;
  const int32_t n = static_cast<int32_t>(b.w.size()) - 1;
  const int32_t lo = std::min(n, width);
  const int32_t hi = std::max(width - n, lo);
  const auto edge = [&](int32_t x) {
    float s = 0.0f;
    for (int32_t j = -n; j <= n; ++j)
      s = s + b.w[static_cast<size_t>(j < 0 ? -j : j)] * in[std::clamp(x + j, 0, width - 1)];
    out[x] = s * b.inverseTotal;
  };
  for (int32_t x = 0; x < lo; ++x) edge(x);
  if (hi > lo)
    BlurStretch(
        b, [&](int32_t j) { return in + lo + j; }, hi - lo, out + lo);
  for (int32_t x = hi; x < width; ++x) edge(x);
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
        BlurRowX(plane, temp, bx, width, stride, y);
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

FastPlanes MakeFastPlanes(const WorkImage& input, const MorixConstants& k, const FastTaps& taps) {
  FastPlanes planes = AllocateFastPlanes(input.width, input.height, taps, k.threshold > 0.0f);
  FastPrefilter(input, k, planes);
  SummariseFlatAreas(planes);
  return planes;
}

}  // namespace morix

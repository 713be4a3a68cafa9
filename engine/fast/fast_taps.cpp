#include "engine/fast/fast_taps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/kernel/bokeh_formulas.h"

namespace morix {
namespace {

// Each tap's whole-pixel offsets and bilinear weights per colour, the taps' total weight and the column
// reach. An offset of a whole image or more puts every read of the tap on the edge pixel (or past it, where
// the padding repeats it), so larger offsets change nothing and are clamped to keep the padding small.
void PlaceTaps(FastTaps& taps, const MorixConstants& k, int32_t width, int32_t height) {
  const uint32_t n = taps.count;
  taps.offsetX.resize(size_t{FastTaps::kColours} * n);
  taps.offsetY.resize(size_t{FastTaps::kColours} * n);
  taps.bilinear.resize(size_t{4} * FastTaps::kColours * n);
  const float scales[FastTaps::kColours] = {formulas::RedTapScale(k.spread), 1.0f,
                                            formulas::BlueTapScale(k.spread)};
  const float limitX = static_cast<float>(width);
  const float limitY = static_cast<float>(height);
  int32_t reach = 0;
  for (uint32_t t = 0; t < n; ++t) {
    const Tap& tap = k.taps[t];
    taps.total = taps.total + tap.weight;
    const float dx = k.radiusX * tap.x;
    const float dy = k.radiusY * tap.y;
    for (int c = 0; c < FastTaps::kColours; ++c) {
      const float ox = std::clamp(c == 1 ? dx : dx * scales[c], -limitX, limitX);
      const float oy = std::clamp(c == 1 ? dy : dy * scales[c], -limitY, limitY);
      const float fx = std::floor(ox);
      const float fy = std::floor(oy);
      const float tx = ox - fx;
      const float ty = oy - fy;
      const size_t i = static_cast<size_t>(c) * n + t;
      taps.offsetX[i] = static_cast<int32_t>(fx);
      taps.offsetY[i] = static_cast<int32_t>(fy);
      const float w = tap.weight;
      taps.bilinear[4 * i + 0] = w * ((1.0f - tx) * (1.0f - ty));
      taps.bilinear[4 * i + 1] = w * (tx * (1.0f - ty));
      taps.bilinear[4 * i + 2] = w * ((1.0f - tx) * ty);
      taps.bilinear[4 * i + 3] = w * (tx * ty);
      reach = std::max({reach, std::abs(taps.offsetX[i]), std::abs(taps.offsetX[i] + 1)});
    }
  }
  taps.reachX = reach;
}

// Folds each tap of colour `c` whose upper-left read is that of an earlier tap into the earliest one, and
// lists the taps that remain in tap order (inOrder, listed).
void FoldRepeatedReads(FastTaps& taps, int c) {
  const uint32_t n = taps.count;
  const int32_t* ox = taps.offsetX.data() + c * n;
  const int32_t* oy = taps.offsetY.data() + c * n;
  float* bilinear = taps.bilinear.data() + size_t{4} * static_cast<size_t>(c) * n;
  std::vector<std::pair<uint64_t, uint32_t>> origins(n);  // (upper-left read, tap), sorted to find repeats
  for (uint32_t t = 0; t < n; ++t) {
    origins[t] = {uint64_t{static_cast<uint32_t>(ox[t])} << 32 | static_cast<uint32_t>(oy[t]), t};
  }
  std::sort(origins.begin(), origins.end());
  std::vector<uint8_t> folded(n);
  // Equal origins sort by tap: the first of a run is its earliest tap, and the others add in tap order.
  uint32_t into = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i == 0 || origins[i].first != origins[i - 1].first) {
      into = origins[i].second;
      continue;
    }
    const uint32_t t = origins[i].second;
    for (int corner = 0; corner < 4; ++corner) {
      bilinear[4 * into + corner] = bilinear[4 * into + corner] + bilinear[4 * t + corner];
      bilinear[4 * t + corner] = 0.0f;
    }
    folded[t] = 1;
  }
  uint32_t listed = 0;
  for (uint32_t t = 0; t < n; ++t) {
    if (!folded[t]) taps.inOrder[c * n + listed++] = static_cast<uint16_t>(t);
  }
  taps.listed[c] = listed;
}

// Groups the listed taps of colour `c` by column offset modulo simd::kLinePositions, in tap order within a
// group (tapsByPosition, positionStart): a counting sort.
void GroupByLinePosition(FastTaps& taps, int c) {
  const uint32_t n = taps.count;
  const int32_t* ox = taps.offsetX.data() + c * n;
  const uint32_t listed = taps.listed[c];
  uint32_t* start = taps.positionStart[c];
  const auto positionOf = [&](uint32_t t) {
    return static_cast<uint32_t>(((ox[t] % simd::kLinePositions) + simd::kLinePositions) %
                                 simd::kLinePositions);
  };
  const uint16_t* inOrder = taps.inOrder.data() + c * n;
  for (uint32_t i = 0; i < listed; ++i) ++start[positionOf(inOrder[i]) + 1];
  for (int g = 0; g < simd::kLinePositions; ++g) start[g + 1] += start[g];
  uint32_t next[simd::kLinePositions];
  std::copy_n(start, simd::kLinePositions, next);
  for (uint32_t i = 0; i < listed; ++i)
    taps.tapsByPosition[c * n + next[positionOf(inOrder[i])]++] = inOrder[i];
}

// The smallest and largest upper-left offsets of colour `c`.
void MeasureBounds(FastTaps& taps, int c) {
  const uint32_t n = taps.count;
  if (n == 0) return;
  const auto xs = std::minmax_element(taps.offsetX.begin() + c * n, taps.offsetX.begin() + (c + 1) * n);
  const auto ys = std::minmax_element(taps.offsetY.begin() + c * n, taps.offsetY.begin() + (c + 1) * n);
  taps.minX[c] = *xs.first;
  taps.maxX[c] = *xs.second;
  taps.minY[c] = *ys.first;
  taps.maxY[c] = *ys.second;
}

}  // namespace

FastTaps PrepareFastTaps(const MorixConstants& k, int32_t width, int32_t height) {
  FastTaps taps;
  taps.count = std::min<uint32_t>(k.count, kMaxTaps);
  PlaceTaps(taps, k, width, height);
  taps.tapsByPosition.resize(size_t{FastTaps::kColours} * taps.count);
  taps.inOrder.resize(size_t{FastTaps::kColours} * taps.count);
  for (int c = 0; c < FastTaps::kColours; ++c) {
    FoldRepeatedReads(taps, c);
    GroupByLinePosition(taps, c);
    MeasureBounds(taps, c);
  }
  return taps;
}

}  // namespace morix

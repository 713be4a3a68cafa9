#include "engine/kernel/bokeh_kernel.h"

#include <algorithm>
#include <cmath>

#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/float_bits.h"

namespace morix {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// The sigma factor is a float constant widened to double (0.052000001072883606), as the record expects.
constexpr double kSigmaPerRadius = static_cast<double>(0.052f);

template <class T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Thomas Wang's 32-bit integer hash with `seed` in place of its first constant; the top 24 bits.
uint32_t TapHash(uint32_t key, uint32_t seed) {
  uint32_t k = key ^ (key >> 16) ^ seed;
  k = k * 9u;
  k = k ^ (k >> 4);
  k = k * 0x27d4eb2du;
  k = k ^ (k >> 15);
  return k >> 8;
}

uint32_t HalfWidth(float sigma, float minimum) {
  return sigma < minimum ? 0u : static_cast<uint32_t>(std::ceil(3.0f * sigma));
}

// Weights that follow each tap's share of the iris's area, `area` holding IrisReach squared per tap: the
// ring weights times their tap's share, all scaled by one factor so that their sum stays the disc's, as
// the gather's floor on the weight sums expects.
void ShapeWeights(std::vector<Tap>& taps, const std::vector<double>& area) {
  double disc = 0.0;
  double shaped = 0.0;
  for (size_t t = 0; t < taps.size(); ++t) {
    disc += taps[t].weight;
    shaped += taps[t].weight * area[t];
  }
  const double factor = disc / shaped;
  for (size_t t = 0; t < taps.size(); ++t) {
    taps[t].weight = static_cast<float>(taps[t].weight * area[t] * factor);
  }
}

// The rim disc's ring weights i^2 summed over the nine rings: together a ring's taps weigh i^2 times q, so
// all of them 285 q, and the even disc keeps that total, as the gather's floor on the weight sums expects.
constexpr double kRimTotal = 285.0;
// The even disc's taps fill the disc out to this fraction of the radius: the blurs after the gather carry
// the edge's foot outward, and against a path tracer's discs (the lights scene) the edge sits best there.
constexpr double kEvenReach = 0.98;
// The even disc's smoothing: the final blur makes the blurs that every tap's light passes through (the
// pre-blur, the bilinear footprint, whose variance is a sixth of a pixel squared, and the final blur) as wide
// together as this fraction of the radius, which closes the gaps between rings (a ninth of the radius) to
// within 2 %, and no wider, so that the edge stays as sharp as the rings allow.
constexpr double kEvenSmoothingPerRadius = 0.055;
constexpr double kBilinearVariance = 1.0 / 6.0;
// Ring 1 stands for the disc within a ninth of the radius, which has no tap at its centre. From the middle
// of its annulus the smoothing would heap its light on the centre; 1.25 smoothing widths out it gives the
// centre the disc's own light.
constexpr double kEvenFirstRing = 1.25 * kEvenSmoothingPerRadius;

// Where tap j of ring i stands on the even disc, before the reach, and what it weighs: ring i stands for
// the annulus from (i - 1) / 9 to i / 9, on its middle (ring 1 at kEvenFirstRing), and its m taps share the
// annulus's part of the disc's area. `lo` and `hi` bound the jittered radius to the annulus.
struct EvenPlace {
  double radius, lo, hi, weight;
};
EvenPlace EvenTap(int32_t i, int32_t m, int32_t q) {
  // In units of the squared radius in ninths, the annulus's area is i^2 - (i - 1)^2 = 2 i - 1 of 81.
  const double weight = (2 * i - 1) * kRimTotal * q / (81.0 * m);
  return {i == 1 ? kEvenFirstRing : (i - 0.5) / 9.0, (i - 1) / 9.0, i / 9.0, weight};
}

// The final blur's sigma that makes the even disc's blurs `total` wide together (0 where the others already
// are).
float EvenSmoothing(double total, float sigmaPre) {
  const double rest = total * total - static_cast<double>(sigmaPre) * sigmaPre - kBilinearVariance;
  return rest > 0.0 ? static_cast<float>(std::sqrt(rest)) : 0.0f;
}

}  // namespace

std::vector<Tap> GenerateTaps(int32_t sampleCount, float rotationDegrees, float jitter) {
  return GenerateTaps(sampleCount, rotationDegrees, jitter, IrisShape{});
}

std::vector<Tap> GenerateTaps(int32_t sampleCount, float rotationDegrees, float jitter, const IrisShape& iris,
                              DiscProfile disc) {
  const int32_t n = Clamp(sampleCount, kMinTaps, kMaxTaps);
  const int32_t q = n / kRingCount;
  const int32_t r = n % kRingCount;
  const double theta0 = (std::remainder(static_cast<double>(rotationDegrees), 360.0) * kTwoPi) / 360.0;
  const double g = Clamp(static_cast<double>(jitter), 0.0, 1.0);
  constexpr double kUnit24 = 1.0 / 16777216.0;
  // The iris applies to each tap where it finally lies in the unit disc, after the sampling rotation and the
  // jitter: the outline stays where the iris rotation puts it whatever the pattern does, and no jittered
  // tap leaves it. The gather's radii then stretch outline and taps alike, so the aspect widens the iris
  // as it widens the disc, and the pixel aspect ratio keeps it true on screen.
  const bool shaped = iris.blades >= kMinBlades;
  std::vector<double> area;

  std::vector<Tap> taps;
  taps.reserve(static_cast<size_t>(n));
  if (shaped) area.reserve(static_cast<size_t>(n));
  const bool even = disc == DiscProfile::Even;
  for (int32_t i = 1; i <= kRingCount; ++i) {
    const int32_t m = i <= r ? q + 1 : q;
    const double step = kTwoPi / m;
    // The ring's taps weigh i^2 * q together, whatever their number.
    const float w = static_cast<float>(static_cast<double>(i * i * q) / m);
    for (int32_t j = 0; j < m; ++j) {
      const uint32_t key = static_cast<uint32_t>(j) * 104729u + static_cast<uint32_t>(i) * 7919u + 3u;
      const double u1 = TapHash(key, 61u) * kUnit24;
      const double u2 = TapHash(key, 0x5bd1b279u) * kUnit24;
      const double theta = (u1 - 0.5) * g * step * 0.9 + (j * step + theta0);
      double rho = Clamp((u2 - 0.5) * g * 0.45 / 9.0 + i / 9.0, 1.0 / 18.0, 1.0);
      float tw = w;
      if (even) {
        const EvenPlace place = EvenTap(i, m, q);
        rho = kEvenReach * Clamp((u2 - 0.5) * g * 0.45 / 9.0 + place.radius, place.lo, place.hi);
        tw = static_cast<float>(place.weight);
      }
      if (shaped) {
        const double reach = IrisReach(iris, theta);
        rho *= reach;
        area.push_back(reach * reach);
      }
      taps.push_back(Tap{static_cast<float>(std::cos(theta) * rho),
                         static_cast<float>(-std::sin(theta) * rho), tw, 0.0f});
    }
  }
  if (shaped) ShapeWeights(taps, area);
  return taps;
}

HighlightLimits ClampedHighlight(const BokehSettings& settings) {
  return {Clamp(settings.highlightGain, 0.0f, 10000.0f), Clamp(settings.lumaThreshold, 0.0f, 10.0f),
          Clamp(settings.lumaSoftness, 0.0f, 1.0f)};
}

int32_t SampleCountFor(int32_t quality, int32_t customSamples) {
  switch (quality) {
    case 0:
      return 108;
    case 1:
      return 180;
    case 2:
      return 360;
    case 3:
      return 720;
    default:
      return Clamp(customSamples, kMinTaps, kMaxTaps);
  }
}

MorixConstants BuildMorixConstants(int32_t width, int32_t height, const BokehSettings& settings,
                                   const SourceFrame& frame) {
  MorixConstants k{};
  k.width = static_cast<uint32_t>(width);
  k.height = static_cast<uint32_t>(height);

  const double radius = Clamp(static_cast<double>(settings.radius), 0.0, 900.0);
  const double aspect = Clamp(static_cast<double>(settings.aspect), 0.01, 2.0);
  const double pixelAspect = std::max(frame.pixelAspect, 0.01);

  k.radiusX = static_cast<float>(frame.scaleX * radius / (pixelAspect * aspect));
  k.radiusY = static_cast<float>(frame.scaleY * radius * aspect);
  k.sigmaPreX = std::min(0.1f * k.radiusX, 0.8f);
  k.sigmaPreY = std::min(0.1f * k.radiusY, 0.8f);
  if (settings.disc == DiscProfile::Even) {
    k.sigmaX = EvenSmoothing(frame.scaleX * (radius * kEvenSmoothingPerRadius) / pixelAspect, k.sigmaPreX);
    k.sigmaY = EvenSmoothing(frame.scaleY * (radius * kEvenSmoothingPerRadius), k.sigmaPreY);
  } else {
    k.sigmaX = static_cast<float>(frame.scaleX * (radius * kSigmaPerRadius) / pixelAspect);
    k.sigmaY = static_cast<float>(frame.scaleY * (radius * kSigmaPerRadius));
  }
  k.tapsX = HalfWidth(k.sigmaX, 0.4f);
  k.tapsY = HalfWidth(k.sigmaY, 0.4f);
  k.tapsPreX = HalfWidth(k.sigmaPreX, 0.05f);
  k.tapsPreY = HalfWidth(k.sigmaPreY, 0.05f);

  const HighlightLimits highlight = ClampedHighlight(settings);
  k.gain = highlight.gain;
  k.threshold = highlight.threshold;
  k.softness = highlight.softness;
  const float chroma = Clamp(settings.chromaOffset, 0.0f, 100.0f);
  k.spread = chroma / (chroma + 20.0f);

  const std::vector<Tap> taps =
      GenerateTaps(SampleCountFor(settings.quality, settings.customSamples), settings.rotation,
                   settings.jitter, IrisOf(settings), settings.disc);
  std::copy(taps.begin(), taps.end(), k.taps);
  k.count = static_cast<uint32_t>(taps.size());
  return k;
}

KernelMargins KernelMargin(const MorixConstants& k) {
  const float reach = formulas::RedTapScale(k.spread);
  return {static_cast<int32_t>(std::ceil(reach * k.radiusX)) + 2 + static_cast<int32_t>(k.tapsPreX) +
              static_cast<int32_t>(k.tapsX),
          static_cast<int32_t>(std::ceil(reach * k.radiusY)) + 2 + static_cast<int32_t>(k.tapsPreY) +
              static_cast<int32_t>(k.tapsY)};
}

IntRect ExpandForKernel(const IntRect& rect, const BokehSettings& settings, const SourceFrame& frame) {
  if (settings.repeatEdgePixels || !(settings.mix > 0.0f) || !(settings.radius > 0.0f) ||
      IsNonFinite(settings.radius) || IsNonFinite(settings.aspect) || IsNonFinite(settings.chromaOffset)) {
    return rect;
  }
  const KernelMargins margin = KernelMargin(BuildMorixConstants(1, 1, settings, frame));
  return {rect.left - margin.x, rect.top - margin.y, rect.right + margin.x, rect.bottom + margin.y};
}

}  // namespace morix

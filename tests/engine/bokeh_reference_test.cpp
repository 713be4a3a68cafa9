// The CPU bokeh against an independent, slow evaluation of the same formulas in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/kernel/bokeh_kernel.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/engine/test_images.h"
#include "tests/engine/test_kernels.h"

namespace morix {
namespace {

using Pixel = std::array<double, 4>;  // r, g, b, a

struct Plane {
  int w = 0;
  int h = 0;
  std::vector<Pixel> p;
  Pixel& at(int x, int y) { return p[static_cast<size_t>(y * w + x)]; }
  const Pixel& at(int x, int y) const { return p[static_cast<size_t>(y * w + x)]; }
};

// How far x = v^9 * gain + 5 lies from a step of its floor that rounding could cross. Below 6 only the step
// at 6 counts: x never falls below 5, so values just above 5 are safe.
double FloorDistance(double x) {
  if (x < 6.0) return 6.0 - x;
  return std::min(x - std::floor(x), std::ceil(x) - x);
}

double Boost(double c, double a, double gain, double& closestStep) {
  double v = a > 1e-6 ? c / a : 0.0;
  v = std::clamp(v, 0.0, 16.0);
  const double x = std::pow(v, 9.0) * gain + 5.0;
  closestStep = std::min(closestStep, FloorDistance(x));
  return std::floor(x);
}

double Mask(const Pixel& p, double threshold, double softness) {
  if (threshold <= 0.0) return 1.0;
  const double luma = p[3] > 1e-6 ? (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / p[3] : 0.0;
  const double d = std::min(softness, std::min(threshold, std::max(1.0 - threshold, 0.0)));
  if (d < 1e-6) return luma >= threshold ? 1.0 : 0.0;
  const double x = std::clamp((luma - threshold) / d, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

// Normalised Gaussian along one axis, edge pixels repeated.
Plane Blur(const Plane& in, int n, double sigma, bool alongX) {
  if (n == 0) return in;
  Plane out = in;
  double total = 0.0;
  for (int j = -n; j <= n; ++j) total += std::exp(-(j * j) / (2.0 * sigma * sigma));
  for (int y = 0; y < in.h; ++y) {
    for (int x = 0; x < in.w; ++x) {
      Pixel sum{};
      for (int j = -n; j <= n; ++j) {
        const double w = std::exp(-(j * j) / (2.0 * sigma * sigma)) / total;
        const Pixel& q =
            alongX ? in.at(std::clamp(x + j, 0, in.w - 1), y) : in.at(x, std::clamp(y + j, 0, in.h - 1));
        for (int c = 0; c < 4; ++c) sum[c] += w * q[c];
      }
      out.at(x, y) = sum;
    }
  }
  return out;
}

double Sample(const Plane& plane, double fx, double fy, int channel) {
  fx = std::clamp(fx, 0.0, plane.w - 1.0);
  fy = std::clamp(fy, 0.0, plane.h - 1.0);
  const int x0 = static_cast<int>(fx);
  const int y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, plane.w - 1);
  const int y1 = std::min(y0 + 1, plane.h - 1);
  const double tx = fx - x0;
  const double ty = fy - y0;
  return (1 - tx) * (1 - ty) * plane.at(x0, y0)[channel] + tx * (1 - ty) * plane.at(x1, y0)[channel] +
         (1 - tx) * ty * plane.at(x0, y1)[channel] + tx * ty * plane.at(x1, y1)[channel];
}

// The whole CPU bokeh in double precision. `closestStep` receives how near any boost came to a step of
// its floor, where float and double may rightly disagree by a whole step.
Plane ReferenceBokeh(const WorkImage& input, const MorixConstants& k, double& closestStep) {
  const int w = input.width;
  const int h = input.height;
  Plane a{w, h, std::vector<Pixel>(static_cast<size_t>(w * h))};
  Plane b = a;
  Plane c = a;
  closestStep = 1.0;
  const double threshold = k.threshold;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const RgbaF& q = input.At(x, y);
      const Pixel p{q.r, q.g, q.b, q.a};
      Pixel boost{5.0, 5.0, 5.0, 0.0};
      if (k.gain > 0.0f) {
        for (int ch = 0; ch < 3; ++ch) boost[ch] = Boost(p[ch], p[3], k.gain, closestStep);
      }
      const double m = Mask(p, threshold, k.softness);
      a.at(x, y) = {p[0] * boost[0], p[1] * boost[1], p[2] * boost[2], p[3]};
      b.at(x, y) = {p[3] * boost[0], p[3] * boost[1], p[3] * boost[2], 0.0};
      c.at(x, y) = {p[3] * boost[0] * m, p[3] * boost[1] * m, p[3] * boost[2] * m, 0.0};
    }
  }
  for (Plane* plane : {&a, &b, &c}) {
    if (plane == &c && threshold <= 0.0) break;
    *plane = Blur(Blur(*plane, static_cast<int>(k.tapsPreX), k.sigmaPreX, true), static_cast<int>(k.tapsPreY),
                  k.sigmaPreY, false);
  }
  Plane out{w, h, std::vector<Pixel>(static_cast<size_t>(w * h))};
  const double spread = k.spread;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::array<double, 3> colour{}, weight{}, alpha{}, highlight{};
      double total = 0.0;
      for (uint32_t t = 0; t < k.count; ++t) {
        const double dx = static_cast<double>(k.radiusX) * k.taps[t].x;
        const double dy = static_cast<double>(k.radiusY) * k.taps[t].y;
        const double scale[3] = {1.0 + spread, 1.0, 1.0 - spread};
        const double tw = k.taps[t].weight;
        for (int ch = 0; ch < 3; ++ch) {
          const double fx = x + dx * scale[ch];
          const double fy = y + dy * scale[ch];
          colour[ch] += tw * Sample(a, fx, fy, ch);
          weight[ch] += tw * Sample(b, fx, fy, ch);
          alpha[ch] += tw * Sample(a, fx, fy, 3);
          if (threshold > 0.0) highlight[ch] += tw * Sample(c, fx, fy, ch);
        }
        total += tw;
      }
      Pixel o{};
      double mask = 0.0;
      for (int ch = 0; ch < 3; ++ch) {
        const double coverage = alpha[ch] / total;
        const double wt = std::max(weight[ch], 1e-12);
        o[ch] = colour[ch] / wt * coverage;
        o[3] = std::max(o[3], coverage);
        mask = std::max(mask, highlight[ch] / wt);
      }
      if (threshold > 0.0) {
        mask = std::clamp(mask, 0.0, 1.0);
        for (double& v : o) v *= mask;
      }
      out.at(x, y) = o;
    }
  }
  return Blur(Blur(out, static_cast<int>(k.tapsX), k.sigmaX, true), static_cast<int>(k.tapsY), k.sigmaY,
              false);
}

struct ReferenceCase {
  const char* name;
  BokehSettings settings;
};

// Small frames with bright pixels (unpremultiplied up to 1.5, so boosts up to 5 + 38 * gain), chroma spread,
// jitter, an aspect and, in some rows, a soft highlight mask; the radius reaches past the frame's edges.
const ReferenceCase kReferenceCases[] = {
    {"plain", {.radius = 3.0f, .chromaOffset = 0.0f, .quality = 0}},
    {"boost_spread_jitter",
     {.radius = 4.0f,
      .chromaOffset = 10.0f,
      .highlightGain = 0.5f,
      .quality = 0,
      .rotation = 17.0f,
      .jitter = 0.6f}},
    {"threshold_aspect",
     {.radius = 5.0f,
      .aspect = 1.6f,
      .chromaOffset = 25.0f,
      .highlightGain = 0.25f,
      .lumaThreshold = 0.3f,
      .quality = 1,
      .rotation = -40.0f,
      .jitter = 0.3f,
      .lumaSoftness = 0.2f}},
    {"large_radius_post_blur",
     {.radius = 12.0f,
      .aspect = 0.8f,
      .chromaOffset = 5.0f,
      .highlightGain = 0.1f,
      .lumaThreshold = 0.6f,
      .quality = 0,
      .rotation = 90.0f,
      .jitter = 1.0f,
      .lumaSoftness = 0.3f}},
    // Taps drawn in to a pentagon, their weights unequal within each ring.
    {"bladed_iris",
     {.radius = 6.0f,
      .chromaOffset = 10.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.3f,
      .quality = 1,
      .rotation = 8.0f,
      .jitter = 0.4f,
      .blades = 5,
      .bladeCurvature = 0.3f,
      .irisRotation = 12.0f}},
};

TEST(BokehReference, CpuPassesMatchADoublePrecisionEvaluation) {
  for (const ReferenceCase& c : kReferenceCases) {
    SCOPED_TRACE(c.name);
    const MorixConstants k = test::KernelFor(c.settings);
    const uint32_t seed = 20240611u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    WorkImage input = test::MakeNoise(13, 11, seed, 1.5f);

    double closestStep = 1.0;
    const Plane want = ReferenceBokeh(input, k, closestStep);
    // The fixture must keep every boost well away from a step of its floor, or float rounding may rightly
    // land on the other side.
    ASSERT_GT(closestStep, 1e-4);

    WorkImage got;
    ASSERT_TRUE(RunCpuBokeh(std::move(input), got, k, SourceFrame{}));
    // Tolerance: the float path sums up to 180 taps of positive terms (relative error below 180 * 2^-24,
    // about 1e-5 at worst, far less in practice), interpolates at float positions (about 1e-6 pixel off) and
    // blurs with unnormalised float weights. Outputs are at most about 1.5, so 1e-5 absolute plus 1e-5
    // relative covers the rounding while an error in any formula (a swapped channel, a wrong weight, a
    // missing clamp) moves outputs by 1e-3 or more.
    double worst = 0.0;
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 13; ++x) {
        const RgbaF& p = got.At(x, y);
        const float gotChannels[4] = {p.r, p.g, p.b, p.a};
        for (int ch = 0; ch < 4; ++ch) {
          const double ref = want.at(x, y)[ch];
          const double err = std::abs(gotChannels[ch] - ref);
          worst = std::max(worst, err);
          ASSERT_LE(err, test::FastTolerance(ref, 1.0))
              << x << "," << y << " channel " << ch << " ref " << ref;
        }
      }
    }
    RecordProperty(c.name, testing::PrintToString(worst));
    std::printf("%s: worst deviation %.3g\n", c.name, worst);
  }
}

}  // namespace
}  // namespace morix

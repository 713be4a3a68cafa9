// Can the gather's sums be computed by FFT convolution instead of tap by tap, faster and as accurately?
//
//   morix_fft_study speed     the direct fast gather against FFT sums in float and double, per radius and
//                             tap count, on a 1920 x 1080 layer grown by the kernel's margin
//   morix_fft_study accuracy  final pixels from FFT sums against the direct gather's, on stress images,
//                             and the error bound checked against what is measured
//   morix_fft_study check     a short self-check of the FFT sums against sums computed directly in double
//                             (exit status 1 on failure)
//
// Options: --radii=20,60 --taps=180,720 --estimate (plan without measuring) --workers=2 (two planes at once,
// one thread per transform, instead of two threads inside each transform) --one-thread (one thread per
// transform, one plane at a time) --threshold (twelve sums).
//
// Tables are printed as Markdown. Times are wall clock, the best of a few rounds in which the routes take
// turns.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bokeh_kernel.h"
#include "fft_sums.h"
#include "highlight.h"
#include "parallel_rows.h"
#include "reference/prefilter_pass.h"
#include "fast/fast_gather.h"
#include "fast/fast_prefilter.h"
#include "fast/gather_path.h"

namespace morix::study {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
  std::vector<int> radii = {20, 60, 150, 500, 900};
  std::vector<int> taps = {180, 720};
  FftOptions fft;
  bool threshold = false;
};

// A comma-separated list of positive integers; empty when any item is not one.
std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  const char* p = text;
  while (*p != '\0') {
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p || value <= 0 || value > 100000 || (*end != ',' && *end != '\0')) return {};
    values.push_back(static_cast<int>(value));
    p = *end == ',' ? end + 1 : end;
  }
  return values;
}

// A working image: the layer in the middle, transparent margins of `marginX` and `marginY` around it, as the
// pipeline makes when light spills past the layer. `paint` gives the layer's premultiplied pixels.
WorkImage MakeWorking(int32_t layerWidth, int32_t layerHeight, int32_t marginX, int32_t marginY,
                      const std::function<RgbaF(int32_t, int32_t)>& paint) {
  WorkImage image(layerWidth + 2 * marginX, layerHeight + 2 * marginY);
  for (int32_t y = 0; y < layerHeight; ++y) {
    for (int32_t x = 0; x < layerWidth; ++x) image.At(x + marginX, y + marginY) = paint(x, y);
  }
  return image;
}

// The benchmark's kind of layer: soft gradients with a sprinkling of small bright spots.
RgbaF BenchLayer(int32_t x, int32_t y, int32_t width, int32_t height) {
  const float u = static_cast<float>(x) / static_cast<float>(width);
  const float v = static_cast<float>(y) / static_cast<float>(height);
  const bool spot = (x % 97 < 3) && (y % 89 < 3);
  const float level = spot ? 1.0f : 0.15f + 0.5f * u * v;
  return {level, 0.3f + 0.4f * v, spot ? 0.9f : 0.2f + 0.3f * u, 1.0f};
}

BokehSettings SettingsFor(float radius, int taps, float gain, float threshold) {
  BokehSettings s;
  s.radius = radius;
  s.quality = taps == 720 ? 3 : 1;
  s.highlightGain = gain;
  s.lumaThreshold = threshold;
  s.repeatEdgePixels = false;
  s.processing = ProcessingMode::Cpu;
  return s;
}

double Mb(double bytes) {
  return bytes / (1024.0 * 1024.0);
}

// ---------------------------------------------------------------------------------------------- speed

void DirectGather(const FastPlanes& fast, const FastTaps& taps, bool masked, WorkImage& result) {
  const SweepFunction sweep = SweepFor(ActiveGatherPath());
  for (int32_t block = 0; block < fast.height; block += 128) {
    FastGatherBlock(fast, taps, masked, sweep, result, block, std::min(128, fast.height - block));
  }
}

struct FftSpeed {
  double plan = 0, kernels = 0, sums = std::numeric_limits<double>::max(),
         finish = std::numeric_limits<double>::max();
  int32_t nx = 0, ny = 0;
  size_t scratch = 0;
  double Total() const { return kernels + sums + finish; }
};

// One run of the FFT route: the sums, then the finish; keeps the best times.
template <class Real>
void RunFft(FftSums<Real>& fft, const FastPlanes& fast, const FastTaps& taps, bool masked, SumPlanes& sums,
            WorkImage& result, FftSpeed& speed) {
  fft.Run(fast, sums);
  speed.sums = std::min(speed.sums, fft.Times().sums);
  const auto start = Clock::now();
  FinishSums(sums, taps.total, masked, result);
  speed.finish = std::min(speed.finish, SecondsSince(start));
}

template <class Real>
void Describe(const FftSums<Real>& fft, FftSpeed& speed) {
  speed.plan = fft.Times().plan;
  speed.kernels = fft.Times().kernels;
  speed.nx = fft.FrameWidth();
  speed.ny = fft.FrameHeight();
  speed.scratch = fft.ScratchBytes();
}

void RunSpeed(const Options& options) {
  constexpr int32_t kLayerWidth = 1920;
  constexpr int32_t kLayerHeight = 1080;
  const char* path = ActiveGatherPath() == GatherPath::Avx512 ? "avx512"
                     : ActiveGatherPath() == GatherPath::Avx2 ? "avx2"
                                                              : "portable";
  std::printf("## Speed: %d x %d layer grown by the kernel's margin, gain 2, %s, direct path %s\n\n",
              kLayerWidth, kLayerHeight,
              options.threshold ? "threshold 0.6 (12 sums)" : "no threshold (9 sums)", path);
  std::printf(
      "FFT planning: %s; %s.\n\n",
      options.fft.effort == PlanEffort::Measure ? "measured (FFTW_MEASURE)" : "estimated (FFTW_ESTIMATE)",
      options.fft.workers > 1             ? "two planes at once, one thread per transform"
      : options.fft.transformThreads == 1 ? "one thread per transform, one plane at a time"
                                          : "two threads inside each transform");
  std::printf(
      "| R | taps | working | FFT frame | direct ms | direct ns/px-tap "
      "| float plan ms | float kernels ms | float sums ms | float finish ms | float total ms "
      "| double plan ms | double total ms | direct / float | direct / double "
      "| float scratch MB | double scratch MB | sums MB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int taps : options.taps) {
    for (int radius : options.radii) {
      const BokehSettings settings =
          SettingsFor(static_cast<float>(radius), taps, 2.0f, options.threshold ? 0.6f : 0.0f);
      SourceFrame frame;
      frame.frameWidth = kLayerWidth;
      frame.frameHeight = kLayerHeight;
      const IntRect extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, settings, frame);
      const int32_t width = extent.right - extent.left;
      const int32_t height = extent.bottom - extent.top;
      const MorixConstants k = BuildMorixConstants(width, height, settings, frame);
      const bool masked = k.threshold > 0.0f;
      const FastTaps fastTaps = PrepareFastTaps(k, width, height);
      const FastPlanes fast = MakeFastPlanes(
          MakeWorking(kLayerWidth, kLayerHeight, -extent.left, -extent.top,
                      [](int32_t x, int32_t y) { return BenchLayer(x, y, kLayerWidth, kLayerHeight); }),
          k, fastTaps);
      WorkImage result(width, height);

      FftSums<float> single(width, height, fastTaps, masked, options.fft);
      FftSums<double> twice(width, height, fastTaps, masked, options.fft);
      FftSpeed f, d;
      Describe(single, f);
      Describe(twice, d);
      SumPlanes sums;
      // The three routes take turns, round after round, so that the other work on the machine weighs on
      // them alike; each keeps its best round. At least two rounds, and no new one after four seconds.
      double direct = std::numeric_limits<double>::max();
      const auto begin = Clock::now();
      for (int round = 0; round < 4 && (round < 2 || SecondsSince(begin) < 4.0); ++round) {
        const auto start = Clock::now();
        DirectGather(fast, fastTaps, masked, result);
        direct = std::min(direct, SecondsSince(start));
        RunFft(single, fast, fastTaps, masked, sums, result, f);
        RunFft(twice, fast, fastTaps, masked, sums, result, d);
      }
      const double pixels = static_cast<double>(width) * height;
      const double sumBytes = pixels * (masked ? SumPlanes::kMasked : SumPlanes::kPlain) * sizeof(float);
      std::printf(
          "| %d | %u | %dx%d | %dx%d | %.0f | %.3f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.2f | "
          "%.2f | "
          "%.0f | %.0f | %.0f |\n",
          radius, k.count, width, height, f.nx, f.ny, direct * 1e3, direct * 1e9 / (pixels * k.count),
          f.plan * 1e3, f.kernels * 1e3, f.sums * 1e3, f.finish * 1e3, f.Total() * 1e3, d.plan * 1e3,
          d.Total() * 1e3, direct / f.Total(), direct / d.Total(), Mb(static_cast<double>(f.scratch)),
          Mb(static_cast<double>(d.scratch)), Mb(sumBytes));
      std::fflush(stdout);
    }
  }
  std::printf(
      "\ntotal = kernels + sums + finish (planning is once per frame size and reported apart; kernels "
      "include "
      "the first touch of the spectra's fresh pages). direct = the fast gather over the whole frame in "
      "blocks "
      "of 128 rows, finish included. Scratch = kernel spectra + transform buffers; sums = the sum planes the "
      "finish reads.\n\n");
}

// ---------------------------------------------------------------------------------------------- accuracy

constexpr double kFloatEps = 5.9604644775390625e-08;   // 2^-24
constexpr double kDoubleEps = 1.1102230246251565e-16;  // 2^-53
// The fast gather's tolerance against the scalar gather in the engine's tests: 1e-5 of the image's largest
// unpremultiplied value plus 1e-5 of the value itself.
constexpr double kTolerance = 1e-5;

double Tolerance(double reference, double scale) {
  return kTolerance * scale + kTolerance * std::abs(reference);
}

// The largest unpremultiplied value of the image, at least 1, as the engine's fast-gather tests compute it.
double LargestUnpremultiplied(const WorkImage& image) {
  double largest = 1.0;
  for (const RgbaF& p : image.pixels) {
    if (p.a > 1e-6f) largest = std::max({largest, double{p.r / p.a}, double{p.g / p.a}, double{p.b / p.a}});
  }
  return largest;
}

// The spread of the boost factors over the pixels that carry weight: k_max / k_min.
double BoostRatio(const WorkImage& image, float gain) {
  double largest = 5.0;
  double smallest = std::numeric_limits<double>::max();
  for (const RgbaF& p : image.pixels) {
    if (!(p.a > 0.0f)) continue;
    for (float c : {p.r, p.g, p.b}) {
      const double k = gain > 0.0f ? HighlightBoost(c, p.a, gain) : 5.0;
      largest = std::max(largest, k);
      smallest = std::min(smallest, k);
    }
  }
  return smallest == std::numeric_limits<double>::max() ? 1.0 : largest / smallest;
}

struct Bounds {
  std::vector<double> perSum;  // eps * log2(N) * sum|w| * max|plane|, per sum
};

// The FFT's error bound for each sum: eps * log2(points) * (the kernel's absolute sum) * (the largest
// absolute value of the channel it reads).
Bounds SumBounds(const FastPlanes& fast, const FastTaps& taps, int sums, double eps, double points) {
  Bounds b;
  double kernelAbs[3] = {};
  for (int c = 0; c < 3; ++c) {
    for (uint32_t t = 0; t < taps.count; ++t) {
      for (int corner = 0; corner < 4; ++corner)
        kernelAbs[c] +=
            std::abs(double{taps.bilinear[(static_cast<size_t>(c) * taps.count + t) * 4 + corner]});
    }
  }
  for (int s = 0; s < sums; ++s) {
    const float* ch = fast.Channel(ChannelOfSum(s));
    double largest = 0.0;
    for (int32_t y = 0; y < fast.height; ++y) {
      for (int32_t x = 0; x < fast.width; ++x)
        largest = std::max(largest, double{std::abs(ch[y * fast.stride + x])});
    }
    b.perSum.push_back(eps * std::log2(points) * kernelAbs[s % 3] * largest);
  }
  return b;
}

// What the FFT's sums need before the finish, from what is known of the exact sums: an alpha sum within its
// error bound of 0 is 0 (where nothing reaches, the direct sums are exactly 0, and the transform's noise
// there must not become a colour), and a weight sum is never below 5 times its alpha sum (every boost factor
// is at least 5), so noise cannot make a covered pixel's weight vanish or turn negative. A highlight sum
// within its bound of 0 is 0 too: away from highlights the exact sum is 0, and noise divided by a dark
// pixel's small weight would let light through the mask.
void Guard(SumPlanes& sums, const Bounds& bounds) {
  const int64_t pixels = int64_t{sums.width} * sums.height;
  for (int c = 0; c < 3; ++c) {
    float* alpha = sums.Sum(6 + c);
    float* weight = sums.Sum(3 + c);
    float* highlight = sums.count > 9 ? sums.Sum(9 + c) : nullptr;
    const double alphaBound = bounds.perSum[static_cast<size_t>(6 + c)];
    const double highlightBound = highlight != nullptr ? bounds.perSum[static_cast<size_t>(9 + c)] : 0.0;
    for (int64_t i = 0; i < pixels; ++i) {
      if (std::abs(double{alpha[i]}) <= alphaBound) alpha[i] = 0.0f;
      weight[i] = std::max(weight[i], 5.0f * alpha[i]);
      if (highlight != nullptr && std::abs(double{highlight[i]}) <= highlightBound) highlight[i] = 0.0f;
    }
  }
}

struct PixelErrors {
  double maxAbs = 0, darkAbs = 0, transparentAbs = 0, maxRel = 0, tolRatio = 0;
  int64_t overTolerance = 0;
};

// `got` against `want`, with the pixel classes taken from `exact`: dark where its colour is at most 0.05 in
// every channel with alpha at least 0.001, transparent where its alpha is 0.
PixelErrors Compare(const WorkImage& got, const WorkImage& want, const WorkImage& exact, double scale) {
  PixelErrors e;
  for (size_t i = 0; i < want.pixels.size(); ++i) {
    const RgbaF& g = got.pixels[i];
    const RgbaF& w = want.pixels[i];
    const RgbaF& x = exact.pixels[i];
    const bool dark = x.a >= 1e-3f && std::max({x.r, x.g, x.b}) <= 0.05f;
    const bool transparent = x.a == 0.0f;
    const float gs[4] = {g.r, g.g, g.b, g.a};
    const float ws[4] = {w.r, w.g, w.b, w.a};
    bool over = false;
    for (int c = 0; c < 4; ++c) {
      const double err =
          std::isfinite(gs[c]) ? std::abs(double{gs[c]} - ws[c]) : std::numeric_limits<double>::infinity();
      e.maxAbs = std::max(e.maxAbs, err);
      if (dark) e.darkAbs = std::max(e.darkAbs, err);
      if (transparent) e.transparentAbs = std::max(e.transparentAbs, err);
      if (std::abs(ws[c]) >= 1e-3f) e.maxRel = std::max(e.maxRel, err / std::abs(ws[c]));
      const double ratio = err / Tolerance(ws[c], scale);
      e.tolRatio = std::max(e.tolRatio, ratio);
      over = over || ratio > 1.0;
    }
    e.overTolerance += over ? 1 : 0;
  }
  return e;
}

// Largest |fft - exact| / bound over every sum and pixel.
double SumBoundRatio(const SumPlanes& sums, const std::vector<double>& exact, const Bounds& bounds) {
  const int64_t pixels = int64_t{sums.width} * sums.height;
  double worst = 0.0;
  for (int s = 0; s < sums.count; ++s) {
    const float* p = sums.Sum(s);
    const double* x = exact.data() + s * pixels;
    const double bound = bounds.perSum[static_cast<size_t>(s)];
    for (int64_t i = 0; i < pixels; ++i) {
      // The float sums are rounded to float at the end; that rounding is the finish's, not the transform's.
      const double err = std::max(0.0, std::abs(double{p[i]} - x[i]) - kFloatEps * std::abs(x[i]));
      worst = std::max(
          worst, bound > 0.0 ? err / bound : (err > 0.0 ? std::numeric_limits<double>::infinity() : 0.0));
    }
  }
  return worst;
}

struct StressCase {
  const char* name;
  float gain;
  float threshold;
  float radius;
  int taps;
  std::function<RgbaF(int32_t, int32_t)> paint;
};

constexpr int32_t kStressWidth = 320;
constexpr int32_t kStressHeight = 200;

// A dark background (0.02) with small bright spots of unpremultiplied value `peak` on a 64-pixel grid.
RgbaF DarkWithSpots(int32_t x, int32_t y, float peak) {
  const bool spot = (x % 64 >= 30 && x % 64 < 33) && (y % 64 >= 30 && y % 64 < 33);
  if (spot) return {peak, peak * 0.8f, peak * 0.6f, 1.0f};
  return {0.02f, 0.015f, 0.01f, 1.0f};
}

std::vector<StressCase> StressCases() {
  auto gradient = [](int32_t x, int32_t y) { return BenchLayer(x, y, kStressWidth, kStressHeight); };
  auto spots16 = [](int32_t x, int32_t y) { return DarkWithSpots(x, y, 20.0f); };
  auto spots2 = [](int32_t x, int32_t y) { return DarkWithSpots(x, y, 2.0f); };
  // Near the edge of what the bound allows: kappa 2.4 (float's limit is about 3) and 1e9 (double's, 2e9).
  auto spotsFloatEdge = [](int32_t x, int32_t y) { return DarkWithSpots(x, y, 1.25f); };
  auto spotsDoubleEdge = [](int32_t x, int32_t y) { return DarkWithSpots(x, y, 12.0f); };
  auto hdr = [](int32_t x, int32_t y) { return DarkWithSpots(x, y, 1e6f); };
  // The left half fully transparent, bright spots along the edge of the opaque half.
  auto transparent = [](int32_t x, int32_t y) {
    if (x < kStressWidth / 2) return RgbaF{};
    if (x < kStressWidth / 2 + 3 && y % 40 < 3) return RgbaF{20.0f, 16.0f, 12.0f, 1.0f};
    return RgbaF{0.02f, 0.015f, 0.01f, 1.0f};
  };
  return {
      {"gradient, gain 0", 0.0f, 0.0f, 30.0f, 180, gradient},
      {"gradient, gain 1", 1.0f, 0.0f, 30.0f, 180, gradient},
      {"spots of 1.25, gain 1", 1.0f, 0.0f, 30.0f, 180, spotsFloatEdge},
      {"spots of 2, gain 1", 1.0f, 0.0f, 30.0f, 180, spots2},
      {"spots of 12, gain 1", 1.0f, 0.0f, 30.0f, 180, spotsDoubleEdge},
      {"spots of 20, gain 1", 1.0f, 0.0f, 30.0f, 180, spots16},
      {"spots of 20, gain 100", 100.0f, 0.0f, 30.0f, 180, spots16},
      {"spots of 20, gain 10000", 10000.0f, 0.0f, 30.0f, 180, spots16},
      {"HDR spots of 1e6, gain 0", 0.0f, 0.0f, 30.0f, 180, hdr},
      {"HDR spots of 1e6, gain 1", 1.0f, 0.0f, 30.0f, 180, hdr},
      {"transparent half, spots of 20, gain 100", 100.0f, 0.0f, 30.0f, 180, transparent},
      {"spots of 20, gain 100, threshold 0.6", 100.0f, 0.6f, 30.0f, 180, spots16},
      {"gradient, gain 0, 720 taps, R 60", 0.0f, 0.0f, 60.0f, 720, gradient},
      {"spots of 20, gain 100, 720 taps, R 60", 100.0f, 0.0f, 60.0f, 720, spots16},
  };
}

template <class Real>
void FftFinal(const FastPlanes& fast, const FastTaps& taps, bool masked, const Bounds& bounds, bool guard,
              WorkImage& result, SumPlanes& sums, double& points) {
  FftOptions options;
  options.effort = PlanEffort::Estimate;
  FftSums<Real> fft(fast.width, fast.height, taps, masked, options);
  fft.Run(fast, sums);
  points = static_cast<double>(fft.FrameWidth()) * fft.FrameHeight();
  if (guard) Guard(sums, bounds);
  FinishSums(sums, taps.total, masked, result);
}

void PrintErrorRow(const char* image, const char* route, const PixelErrors& e) {
  std::printf("| %s | %s | %.3g | %.3g | %.3g | %.3g | %.3g | %lld |\n", image, route, e.maxAbs, e.darkAbs,
              e.transparentAbs, e.maxRel, e.tolRatio, static_cast<long long>(e.overTolerance));
}

void RunAccuracy() {
  std::printf(
      "## Accuracy: %d x %d layers grown by the kernel's margin; final pixels against the direct fast "
      "gather\n\n",
      kStressWidth, kStressHeight);
  std::printf(
      "dark: exact colour <= 0.05 in every channel, alpha >= 0.001; transparent: exact alpha 0; rel: over "
      "values >= 1e-3; tol: error / (1e-5 x largest unpremultiplied value + 1e-5 x |value|), over 1 fails; "
      "over: pixels failing it. 'guarded': alpha and highlight sums within their error bound of 0 set to 0, "
      "weight sums "
      "kept at or above 5 x alpha.\n\n");
  std::printf("| image | route | max abs | dark abs | transparent abs | max rel | tol | over |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");

  struct BoundRow {
    std::string name;
    double kappa, logPoints, floatSum, doubleSum, floatPredicted, doublePredicted, floatTol, doubleTol;
  };
  std::vector<BoundRow> boundRows;

  for (const StressCase& c : StressCases()) {
    const BokehSettings settings = SettingsFor(c.radius, c.taps, c.gain, c.threshold);
    SourceFrame frame;
    frame.frameWidth = kStressWidth;
    frame.frameHeight = kStressHeight;
    const IntRect extent = ExpandForKernel({0, 0, kStressWidth, kStressHeight}, settings, frame);
    const int32_t width = extent.right - extent.left;
    const int32_t height = extent.bottom - extent.top;
    const MorixConstants k = BuildMorixConstants(width, height, settings, frame);
    const bool masked = k.threshold > 0.0f;
    const int sumCount = masked ? SumPlanes::kMasked : SumPlanes::kPlain;
    const WorkImage input = MakeWorking(kStressWidth, kStressHeight, -extent.left, -extent.top, c.paint);
    const double scale = LargestUnpremultiplied(input);
    const double kappa = BoostRatio(input, k.gain);
    const FastTaps taps = PrepareFastTaps(k, width, height);
    const FastPlanes fast = MakeFastPlanes(input, k, taps);

    std::vector<double> exactSums;
    DirectSumsDouble(fast, taps, masked, exactSums);
    SumPlanes rounded(width, height, sumCount);
    std::transform(exactSums.begin(), exactSums.end(), rounded.data.begin(),
                   [](double v) { return static_cast<float>(v); });
    WorkImage exact(width, height);
    FinishSums(rounded, taps.total, masked, exact);
    WorkImage direct(width, height);
    DirectGather(fast, taps, masked, direct);
    PrintErrorRow(c.name, "direct vs exact", Compare(direct, exact, exact, scale));

    // The frame size is the same for both precisions; the bounds need it before the guard.
    double points = 0.0;
    WorkImage result(width, height);
    SumPlanes sums;
    const Bounds noBounds{std::vector<double>(static_cast<size_t>(sumCount), 0.0)};
    FftFinal<float>(fast, taps, masked, noBounds, false, result, sums, points);
    const Bounds floatBounds = SumBounds(fast, taps, sumCount, kFloatEps, points);
    const Bounds doubleBounds = SumBounds(fast, taps, sumCount, kDoubleEps, points);
    const double floatSumRatio = SumBoundRatio(sums, exactSums, floatBounds);
    const PixelErrors floatRaw = Compare(result, direct, exact, scale);
    PrintErrorRow(c.name, "FFT float", floatRaw);
    FftFinal<float>(fast, taps, masked, floatBounds, true, result, sums, points);
    PrintErrorRow(c.name, "FFT float, guarded", Compare(result, direct, exact, scale));
    // The bound is on the transform's error, so it is checked against the exact sums' pixels.
    const PixelErrors floatGuarded = Compare(result, exact, exact, scale);
    FftFinal<double>(fast, taps, masked, doubleBounds, false, result, sums, points);
    const double doubleSumRatio = SumBoundRatio(sums, exactSums, doubleBounds);
    PrintErrorRow(c.name, "FFT double", Compare(result, direct, exact, scale));
    FftFinal<double>(fast, taps, masked, doubleBounds, true, result, sums, points);
    PrintErrorRow(c.name, "FFT double, guarded", Compare(result, direct, exact, scale));
    const PixelErrors doubleGuarded = Compare(result, exact, exact, scale);
    std::fflush(stdout);

    // The predicted worst error of a final pixel, in units of the tolerance's absolute part (1e-5 x scale):
    // eps log2(N) (2 kappa + 1), plus 2 kappa more for the highlight mask.
    const double factor = 2.0 * kappa + 1.0 + (masked ? 2.0 * kappa : 0.0);
    const double logPoints = std::log2(points);
    boundRows.push_back(
        {c.name, kappa, logPoints, floatSumRatio, doubleSumRatio, kFloatEps * logPoints * factor / kTolerance,
         kDoubleEps * logPoints * factor / kTolerance, floatGuarded.tolRatio, doubleGuarded.tolRatio});
  }

  std::printf("\n## The bound\n\n");
  std::printf(
      "sum: largest |FFT sum - exact sum| / (eps log2 N sum|w| max|plane|), must stay <= 1. predicted: eps "
      "log2 N (2 kappa + 1 [+ 2 kappa masked]) / 1e-5, the bound on a final pixel's error in units of the "
      "tolerance; <= 1 means the FFT route is safe for that image. measured: the guarded route's largest "
      "error in the same units against the pixels of the exact sums (rounded to float, as every route's sums "
      "are).\n\n");
  std::printf(
      "| image | kappa = k_max / k_min | log2 N | float sum | double sum | float predicted | float "
      "measured | double predicted | double measured |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const BoundRow& r : boundRows) {
    std::printf("| %s | %.3g | %.1f | %.3g | %.3g | %.3g | %.3g | %.3g | %.3g |\n", r.name.c_str(), r.kappa,
                r.logPoints, r.floatSum, r.doubleSum, r.floatPredicted, r.floatTol, r.doublePredicted,
                r.doubleTol);
  }
  std::printf("\n");
}

// ---------------------------------------------------------------------------------------------- self-check

struct CheckCase {
  const char* name;
  int32_t width, height;
  float radius, chroma, gain, threshold, rotation, jitter;
  int32_t quality;
};

// Small images whose taps reach past every edge, with chroma spread, an asymmetric kernel (rotation and
// jitter: a kernel that is not mirrored, or a wrong corner, changes the sums) and the highlight mask.
int RunCheck() {
  const CheckCase cases[] = {
      {"odd size, spread, mask", 37, 23, 9.0f, 20.0f, 1.0f, 0.4f, 10.0f, 0.5f, 1},
      {"one column", 1, 29, 5.0f, 20.0f, 1.0f, 0.0f, 33.0f, 0.3f, 0},
      {"one row", 64, 1, 5.0f, 20.0f, 0.5f, 0.3f, 0.0f, 0.2f, 0},
      {"radius far beyond", 9, 6, 5000.0f, 50.0f, 0.5f, 0.2f, 5.0f, 0.0f, 0},
      {"ultra taps", 40, 12, 8.0f, 5.0f, 1.0f, 0.0f, 17.0f, 0.7f, 3},
  };
  int failures = 0;
  for (const CheckCase& c : cases) {
    BokehSettings s;
    s.radius = c.radius;
    s.chromaOffset = c.chroma;
    s.highlightGain = c.gain;
    s.lumaThreshold = c.threshold;
    s.rotation = c.rotation;
    s.jitter = c.jitter;
    s.quality = c.quality;
    const MorixConstants k = BuildMorixConstants(c.width, c.height, s, SourceFrame{});
    const bool masked = k.threshold > 0.0f;
    const int sumCount = masked ? SumPlanes::kMasked : SumPlanes::kPlain;
    // Noise with unpremultiplied values up to 3 and a transparent column every fifth: every channel differs,
    // so a sum that reads the wrong channel shows.
    uint32_t state = 12345u + static_cast<uint32_t>(c.width * 31 + c.height);
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    WorkImage input(c.width, c.height);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        RgbaF& p = input.At(x, y);
        if (x % 5 == 3) continue;
        p.a = 0.2f + 0.8f * next();
        p.r = 3.0f * next() * p.a;
        p.g = 3.0f * next() * p.a;
        p.b = 3.0f * next() * p.a;
      }
    }
    const FastTaps taps = PrepareFastTaps(k, c.width, c.height);
    const FastPlanes fast = MakeFastPlanes(input, k, taps);
    std::vector<double> exact;
    DirectSumsDouble(fast, taps, masked, exact);
    FftOptions options;
    options.effort = PlanEffort::Estimate;

    FftSums<float> single(c.width, c.height, taps, masked, options);
    FftSums<double> twice(c.width, c.height, taps, masked, options);
    const double points = static_cast<double>(single.FrameWidth()) * single.FrameHeight();
    SumPlanes sums;
    single.Run(fast, sums);
    const double floatRatio = SumBoundRatio(sums, exact, SumBounds(fast, taps, sumCount, kFloatEps, points));
    twice.Run(fast, sums);
    const double doubleRatio =
        SumBoundRatio(sums, exact, SumBounds(fast, taps, sumCount, kDoubleEps, points));
    // Two workers must give the same sums as one.
    options.workers = 2;
    FftSums<double> pair(c.width, c.height, taps, masked, options);
    SumPlanes pairSums;
    pair.Run(fast, pairSums);
    const bool samePair = pairSums.data == sums.data;
    const bool ok = floatRatio <= 1.0 && doubleRatio <= 1.0 && samePair;
    std::printf("%s: %s (float %.3g, double %.3g of the bound%s)\n", c.name, ok ? "ok" : "FAILED", floatRatio,
                doubleRatio, samePair ? "" : "; two workers differ from one");
    failures += ok ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace morix::study

int main(int argc, char** argv) {
  using namespace morix::study;
  Options options;
  std::string mode = "all";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--radii=", 0) == 0) {
      options.radii = ParseList(arg.c_str() + 8);
    } else if (arg.rfind("--taps=", 0) == 0) {
      options.taps = ParseList(arg.c_str() + 7);
    } else if (arg == "--estimate") {
      options.fft.effort = PlanEffort::Estimate;
    } else if (arg == "--workers=2") {
      options.fft.workers = 2;
      options.fft.transformThreads = 1;
    } else if (arg == "--one-thread") {
      options.fft.transformThreads = 1;
    } else if (arg == "--threshold") {
      options.threshold = true;
    } else if (arg == "speed" || arg == "accuracy" || arg == "check" || arg == "all") {
      mode = arg;
    } else {
      std::fprintf(stderr,
                   "usage: %s [speed|accuracy|check|all] [--radii=a,b] [--taps=a,b] [--estimate] "
                   "[--workers=2] [--one-thread] [--threshold]\n",
                   argv[0]);
      return 2;
    }
  }
  const bool knownTaps =
      std::all_of(options.taps.begin(), options.taps.end(), [](int t) { return t == 180 || t == 720; });
  if (options.radii.empty() || options.taps.empty() || !knownTaps) {
    std::fprintf(stderr, "--radii takes comma-separated positive integers, --taps 180 and/or 720\n");
    return 2;
  }
  if (mode == "check") return RunCheck();
  if (mode == "all" || mode == "speed") RunSpeed(options);
  if (mode == "all" || mode == "accuracy") RunAccuracy();
  return 0;
}

#pragma once

// The gather's tap sums computed by FFT convolution instead of tap by tap: a study tool for the benchmarks,
// not part of the engine.
//
// Every tap reads the same offset from every pixel, so each of the gather's sums is the correlation of one
// plane channel with a fixed kernel: the taps' weights splatted with their four bilinear weights onto the
// integer grid at the offsets the fast layout uses. Each plane is padded with copies of its edge pixels by
// the kernel's reach (what clamping a read does) and by whatever more makes a size the transform handles
// well, so the transform's circular wrap never brings one side's pixels into the other side's sums.
//
// Transforms per frame: one forward transform per plane channel (7, or 10 with the highlight mask), one per
// colour for the kernel (3: the chroma spread gives each colour its own kernel), one product and one inverse
// per sum (9, or 12).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gather_finish.h"
#include "fast/fast_gather.h"
#include "work_image.h"

namespace morix::study {

// The gather's sums of a whole image, one float plane per sum, without padding. Sum index: kind * 3 +
// colour, with kinds colour (0), weight (1), alpha (2) and highlight (3), the order of GatherSums.
struct SumPlanes {
  static constexpr int kPlain = 9;
  static constexpr int kMasked = 12;

  int32_t width = 0;
  int32_t height = 0;
  int count = 0;
  std::vector<float> data;

  SumPlanes() = default;
  SumPlanes(int32_t w, int32_t h, int sums)
      : width(w), height(h), count(sums), data(static_cast<size_t>(int64_t{w} * h * sums)) {}
  float* Sum(int s) { return data.data() + int64_t{s} * width * height; }
  const float* Sum(int s) const { return data.data() + int64_t{s} * width * height; }
};

// The fast-layout channel that sum `s` reads: colour sums read planeA's colour, weight sums the excess-weight
// channels (SumsAt adds five times the alpha sums to them), alpha sums planeA's alpha (shared by all three
// colours), highlight sums planeC's.
int ChannelOfSum(int s);

// The sums of one pixel, ready for FinishGather.
GatherSums SumsAt(const SumPlanes& sums, int64_t index);

// Finishes every pixel of `sums` into `result` (same size) with FinishGather. Rows on ParallelRows.
void FinishSums(const SumPlanes& sums, float total, bool masked, WorkImage& result);

// The gather's sums computed directly in double precision, taps in order, from the same fast layout and
// taps: the reference the other forms are measured against. `exact` is resized to hold every sum, indexed as
// SumPlanes. Rows on ParallelRows.
void DirectSumsDouble(const FastPlanes& planes, const FastTaps& taps, bool masked,
                      std::vector<double>& exact);

enum class PlanEffort { Estimate, Measure };

struct FftOptions {
  PlanEffort effort = PlanEffort::Measure;
  double planSecondsLimit = 2.0;  // the planner's own time limit per plan, when measuring
  int transformThreads = 2;       // threads inside each transform
  int workers = 1;                // planes transformed side by side, each worker with its own buffers
};

struct FftTimes {
  double plan = 0.0;     // making the plans (once per image size)
  double kernels = 0.0;  // splatting and transforming the three kernels (once per kernel and size)
  double sums = 0.0;     // padding, forward transforms, products, inverse transforms, unpadding
};

// The FFT convolver for one image size and tap set, in float or double. Owns its plans and transform
// buffers. Construction plans the transforms and transforms the kernels. Not thread-safe; one instance per
// thread. Throws std::bad_alloc when the buffers cannot be had, std::runtime_error when planning fails.
template <class Real>
class FftSums {
 public:
  FftSums(int32_t width, int32_t height, const FastTaps& taps, bool masked, const FftOptions& options);
  ~FftSums();
  FftSums(const FftSums&) = delete;
  FftSums& operator=(const FftSums&) = delete;

  // Computes every sum of `planes` (this size, masked as constructed) into `out` (resized to fit).
  void Run(const FastPlanes& planes, SumPlanes& out);

  const FftTimes& Times() const { return times_; }
  int32_t FrameWidth() const { return nx_; }
  int32_t FrameHeight() const { return ny_; }
  int32_t PadLeft() const { return padLeft_; }
  int32_t PadTop() const { return padTop_; }
  // The bytes of the transform buffers and kernel spectra this object holds.
  size_t ScratchBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FftTimes times_;
  int32_t nx_ = 0, ny_ = 0, padLeft_ = 0, padTop_ = 0;
};

extern template class FftSums<float>;
extern template class FftSums<double>;

// The smallest size at least `n` whose only prime factors are 2, 3, 5 and 7: sizes the transform handles
// at full speed.
int32_t GoodTransformSize(int32_t n);

}  // namespace morix::study

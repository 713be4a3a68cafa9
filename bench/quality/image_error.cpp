/*
 * Measures how far two pictures differ, over the whole frame or the pixels a mask selects. Psnr
 * and MeanAbsoluteError share SumErrors, which checks sizes, applies the tone and gathers both
 * sums in one pass; each then divides the sum it needs. An empty mask means every pixel there,
 * while a mask of zeros selects none and gives NaN.
 */
#include "bench/quality/image_error.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace morix::quality {
namespace {

// Buffer lengths are checked besides width and height, because SumErrors indexes rgb by pixel
// count and would run past a short buffer.
void CheckSizes(const RgbImage& a, const RgbImage& b, const PixelMask& mask) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != a.Pixels() * 3 ||
      b.rgb.size() != b.Pixels() * 3) {
    throw std::invalid_argument("the images differ in size");
  }
  if (!mask.empty() && mask.size() != a.Pixels()) throw std::invalid_argument("the mask differs in size");
}

// Sums of |d| and d^2 over the selected pixels' channels, in double so that a frame's worth of small errors
// keeps its digits.
struct ErrorSums {
  double absolute = 0.0;
  double squared = 0.0;
  // Counts channels, not pixels: three for each selected pixel.
  int64_t values = 0;
};

ErrorSums SumErrors(const RgbImage& test, const RgbImage& reference, Tone tone, const PixelMask& mask) {
  CheckSizes(test, reference, mask);
  ErrorSums sums;
  for (size_t i = 0; i < test.Pixels(); ++i) {
    if (!mask.empty() && mask[i] == 0) continue;
    for (size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(ToneOf(test.rgb[i * 3 + c], tone)) -
                       static_cast<double>(ToneOf(reference.rgb[i * 3 + c], tone));
      sums.absolute += std::fabs(d);
      sums.squared += d * d;
      ++sums.values;
    }
  }
  return sums;
}

}  // namespace

float ToneOf(float value, Tone tone) {
  if (tone == Tone::Linear) return value;
  // Clamping keeps the divisor at 1 or more, where -1 would otherwise divide by zero; NaN fails
  // the test and becomes 0 too. A value of 3 maps to 0.75.
  const float x = value > 0.0f ? value : 0.0f;
  return x / (1.0f + x);
}

double Psnr(const RgbImage& test, const RgbImage& reference, Tone tone, const PixelMask& mask) {
  const ErrorSums sums = SumErrors(test, reference, tone, mask);
  if (sums.values == 0) return std::numeric_limits<double>::quiet_NaN();
  const double mse = sums.squared / static_cast<double>(sums.values);
  if (mse == 0.0) return std::numeric_limits<double>::infinity();
  // A mean squared error of 0.01 gives -10 * -2 = 20 dB.
  return -10.0 * std::log10(mse);
}

double MeanAbsoluteError(const RgbImage& test, const RgbImage& reference, Tone tone, const PixelMask& mask) {
  const ErrorSums sums = SumErrors(test, reference, tone, mask);
  if (sums.values == 0) return std::numeric_limits<double>::quiet_NaN();
  return sums.absolute / static_cast<double>(sums.values);
}

double ChannelMean(const RgbImage& image, int channel, const PixelMask& mask) {
  double sum = 0.0;
  int64_t count = 0;
  for (size_t i = 0; i < image.Pixels(); ++i) {
    if (!mask.empty() && mask[i] == 0) continue;
    sum += image.rgb[i * 3 + static_cast<size_t>(channel)];
    ++count;
  }
  return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(count);
}

// An empty mask counts 0 here, although the error figures take it as every pixel.
int64_t Count(const PixelMask& mask) {
  int64_t n = 0;
  for (const uint8_t m : mask) n += m != 0 ? 1 : 0;
  return n;
}

PixelMask Without(const PixelMask& a, const PixelMask& b) {
  // An empty a gives an empty result, so "everything but b" needs a mask of ones as a.
  PixelMask out = a;
  if (b.empty()) return out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = (a[i] != 0 && b[i] == 0) ? 1 : 0;
  return out;
}

}  // namespace morix::quality

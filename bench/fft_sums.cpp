/*
 * Computes the gather's nine or twelve sums per pixel by FFT convolution, and also tap by tap in
 * double as a reference to measure against. Construction picks a padded frame, plans the
 * transforms and then stores one kernel spectrum per colour, an order that matters because
 * planning may overwrite buffers. Each run transforms a channel once and reuses its spectrum for
 * every sum that reads it, writing into planes that `FinishSums` turns into pixels. The numbering
 * in `ChannelOfSum` ties both routes together: a sum's remainder by three picks the kernel, its
 * quotient the kind of channel.
 */
#include "fft_sums.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "parallel_rows.h"

namespace morix::study {
namespace {

constexpr int kColours = 3;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two precisions of the transform library behind one set of names.
template <class Real>
struct Fftw;

template <>
struct Fftw<float> {
  using Complex = fftwf_complex;
  using Plan = fftwf_plan;
  static void* Malloc(size_t bytes) { return fftwf_malloc(bytes); }
  static void Free(void* p) { fftwf_free(p); }
  // FFTW takes the slowest-varying dimension first, hence `ny` before `nx`. The real transform
  // halves the last dimension, so a spectrum row holds nx / 2 + 1 values.
  static Plan Forward(int ny, int nx, float* in, Complex* out, unsigned flags) {
    return fftwf_plan_dft_r2c_2d(ny, nx, in, out, flags);
  }
  static Plan Inverse(int ny, int nx, Complex* in, float* out, unsigned flags) {
    return fftwf_plan_dft_c2r_2d(ny, nx, in, out, flags);
  }
  // Running a plan on other arrays than it was made with requires the same alignment and the same
  // out-of-place layout. Taking every buffer from `Malloc` provides the alignment.
  static void Forward(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
  // A two-dimensional complex-to-real transform destroys its input, so pass only a spectrum that
  // is no longer needed.
  static void Inverse(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
  static void Destroy(Plan p) { fftwf_destroy_plan(p); }
  // Thread count and time limit are global planner settings that apply to plans made afterwards,
  // so call this before `Forward` and `Inverse` create any. Thread support starts once per
  // process; a failure stays in `ready`, and later calls throw too.
  static void Setup(int threads, double limit) {
    static const int ready = fftwf_init_threads();
    if (ready == 0) throw std::runtime_error("the float transforms' threads did not start");
    fftwf_plan_with_nthreads(threads);
    fftwf_set_timelimit(limit);
  }
};

template <>
struct Fftw<double> {
  using Complex = fftw_complex;
  using Plan = fftw_plan;
  static void* Malloc(size_t bytes) { return fftw_malloc(bytes); }
  static void Free(void* p) { fftw_free(p); }
  static Plan Forward(int ny, int nx, double* in, Complex* out, unsigned flags) {
    return fftw_plan_dft_r2c_2d(ny, nx, in, out, flags);
  }
  static Plan Inverse(int ny, int nx, Complex* in, double* out, unsigned flags) {
    return fftw_plan_dft_c2r_2d(ny, nx, in, out, flags);
  }
  static void Forward(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
  static void Inverse(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
  static void Destroy(Plan p) { fftw_destroy_plan(p); }
  static void Setup(int threads, double limit) {
    static const int ready = fftw_init_threads();
    if (ready == 0) throw std::runtime_error("the double transforms' threads did not start");
    fftw_plan_with_nthreads(threads);
    fftw_set_timelimit(limit);
  }
};

// A buffer from the transform library's allocator, which aligns it for the library's vector code.
template <class T, class Real>
struct AlignedBuffer {
  T* data = nullptr;
  size_t count = 0;

  // The memory is uninitialised, so it must be written before it is read. `Real` selects the
  // allocator, which has to be the one that `Free` releases to.
  explicit AlignedBuffer(size_t n) : data(static_cast<T*>(Fftw<Real>::Malloc(n * sizeof(T)))), count(n) {
    if (data == nullptr) throw std::bad_alloc();
  }
  ~AlignedBuffer() { Fftw<Real>::Free(data); }
  // Copying would free the same memory twice. With no move either, the vectors below hold these
  // buffers through pointers.
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  size_t Bytes() const { return count * sizeof(T); }
};

// Runs body(row) for rows [0, rows): on the row runner when `parallel`, on this thread otherwise (a worker
// that already shares the cores with another does its own rows).
template <class F>
void ForRows(int32_t rows, bool parallel, F&& body) {
  if (parallel) {
    ParallelRows(rows, body);
  } else {
    for (int32_t r = 0; r < rows; ++r) body(r);
  }
}

}  // namespace

// Sums come in groups of three, one per colour. Sum 4 is kind 1, colour 1, and reads channel 5;
// sums 6, 7 and 8 all read channel 3, each with its own colour's kernel; sum 10 reads channel 8.
int ChannelOfSum(int s) {
  const int kind = s / kColours;
  const int colour = s % kColours;
  switch (kind) {
    case 0:
      return colour;
    case 1:
      return 4 + colour;
    case 2:
      return 3;
    default:
      return 7 + colour;
  }
}

GatherSums SumsAt(const SumPlanes& sums, int64_t index) {
  // Zeroed at the masked size, so that without a mask entries 9 to 11 are 0 rather than undefined.
  float v[SumPlanes::kMasked] = {};
  for (int s = 0; s < sums.count; ++s) v[s] = sums.Sum(s)[index];
  // The weight sums are five times the alpha sums plus those of the excess-weight channels, as the gather
  // finishes them.
  return {v[0], v[1],  v[2], 5.0f * v[6] + v[3], 5.0f * v[7] + v[4], 5.0f * v[8] + v[5], v[6], v[7], v[8],
          v[9], v[10], v[11]};
}

// `result` needs at least the sums' width and height. The sum planes are packed, so pixel (x, y)
// is at y * width + x in each of them.
void FinishSums(const SumPlanes& sums, float total, bool masked, WorkImage& result) {
  ParallelRows(sums.height, [&](int32_t y) {
    RgbaF* row = result.Row(y);
    const int64_t first = int64_t{y} * sums.width;
    for (int32_t x = 0; x < sums.width; ++x) row[x] = FinishGather(SumsAt(sums, first + x), total, masked);
  });
}

// Fills `exact` with one packed width x height plane per sum, in the same order as `SumPlanes`.
// Each row task writes only its own row of every plane, so the tasks share no output.
void DirectSumsDouble(const FastPlanes& planes, const FastTaps& taps, bool masked,
                      std::vector<double>& exact) {
  const int count = masked ? SumPlanes::kMasked : SumPlanes::kPlain;
  const int32_t width = planes.width;
  const int32_t height = planes.height;
  const int64_t pixels = int64_t{width} * height;
  exact.assign(static_cast<size_t>(pixels * count), 0.0);
  const uint32_t n = taps.count;
  ParallelRows(height, [&](int32_t y) {
    for (int s = 0; s < count; ++s) {
      const int colour = s % kColours;
      const float* channel = planes.Channel(ChannelOfSum(s));
      double* out = exact.data() + s * pixels + int64_t{y} * width;
      for (uint32_t t = 0; t < n; ++t) {
        const size_t i = static_cast<size_t>(colour) * n + t;
        const int32_t ox = taps.offsetX[i];
        const int32_t oy = taps.offsetY[i];
        // Rows are clamped to the image: with height 23, y = 20 and oy = 5, both reads use row 22.
        // Columns are not clamped, so the plane's side margins must cover reads from x + ox to x +
        // ox + 1.
        const float* upper = channel + std::clamp(y + oy, 0, height - 1) * planes.stride + ox;
        const float* lower = channel + std::clamp(y + oy + 1, 0, height - 1) * planes.stride + ox;
        const double w00 = taps.bilinear[4 * i + 0];
        const double w10 = taps.bilinear[4 * i + 1];
        const double w01 = taps.bilinear[4 * i + 2];
        const double w11 = taps.bilinear[4 * i + 3];
        for (int32_t x = 0; x < width; ++x) {
          out[x] += w00 * upper[x] + w10 * upper[x + 1] + w01 * lower[x] + w11 * lower[x + 1];
        }
      }
    }
  });
}

// Returns the smallest size at or above `n` with no prime factor but 2, 3, 5 and 7, which FFTW
// transforms quickly. For 121 it passes 121, 122, 123 and 124 and returns 125; anything below 1
// gives 1.
int32_t GoodTransformSize(int32_t n) {
  for (int32_t m = std::max(n, 1);; ++m) {
    int32_t r = m;
    for (int32_t p : {2, 3, 5, 7}) {
      while (r % p == 0) r /= p;
    }
    if (r == 1) return m;
  }
}

template <class Real>
struct FftSums<Real>::Impl {
  using Lib = Fftw<Real>;
  using Complex = typename Lib::Complex;

  // One worker's transform buffers: the padded plane (and the inverse's output), the plane's spectrum, and
  // the product of that spectrum with a kernel's.
  struct Scratch {
    AlignedBuffer<Real, Real> real;
    AlignedBuffer<Complex, Real> spectrum;
    AlignedBuffer<Complex, Real> product;
    Scratch(size_t realCount, size_t complexCount)
        : real(realCount), spectrum(complexCount), product(complexCount) {}
  };

  // `nx` by `ny` is the padded frame and `nxc` the width of its half spectrum. Image pixel (0, 0)
  // sits at (`padLeft`, `padTop`) in the frame.
  int32_t width = 0, height = 0, nx = 0, ny = 0, nxc = 0, padLeft = 0, padTop = 0;
  int sums = 0;
  int channels = 0;
  FftOptions options;
  std::vector<std::unique_ptr<Scratch>> scratch;
  std::vector<std::unique_ptr<AlignedBuffer<Complex, Real>>> kernels;  // per colour, scaled by 1 / (nx ny)
  typename Lib::Plan forward = nullptr;
  typename Lib::Plan inverse = nullptr;

  size_t RealCount() const { return static_cast<size_t>(int64_t{nx} * ny); }
  size_t ComplexCount() const { return static_cast<size_t>(int64_t{nxc} * ny); }

  ~Impl() {
    if (forward != nullptr) Lib::Destroy(forward);
    if (inverse != nullptr) Lib::Destroy(inverse);
  }

  // The kernel of `colour`, mirrored so that convolving with it correlates with the taps, with each weight
  // added where the tap's four bilinear reads land (summed in double where taps share a grid point).
  void SplatKernel(const FastTaps& taps, int colour, Real* out) const {
    std::vector<std::pair<int64_t, double>> points;
    points.reserve(size_t{4} * taps.count);
    for (uint32_t t = 0; t < taps.count; ++t) {
      const size_t i = static_cast<size_t>(colour) * taps.count + t;
      for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of `corner` steps right and bit 1 steps down, matching the weight order 00, 10,
        // 01, 11 that `DirectSumsDouble` reads.
        const int64_t dx = int64_t{taps.offsetX[i]} + (corner & 1);
        const int64_t dy = int64_t{taps.offsetY[i]} + (corner >> 1);
        // The offset is negated and wrapped into the frame; the second remainder is needed because
        // C++ keeps the sign of a negative operand. With nx = 12 and dx = 3, -3 becomes 9, and a
        // weight at column 9 brings input column 3 to output column 12, which wraps to 0.
        const int64_t u = ((-dx) % nx + nx) % nx;
        const int64_t v = ((-dy) % ny + ny) % ny;
        points.emplace_back(v * nx + u, double{taps.bilinear[4 * i + corner]});
      }
    }
    // Sorting brings equal grid indices together, so the loop below can add each run of them and
    // write the point once.
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::fill_n(out, RealCount(), Real{0});
    // The inverse transform leaves every value multiplied by the point count; the kernel takes that back.
    const double scale = 1.0 / (static_cast<double>(nx) * static_cast<double>(ny));
    for (size_t p = 0; p < points.size();) {
      double sum = 0.0;
      size_t q = p;
      for (; q < points.size() && points[q].first == points[p].first; ++q) sum += points[q].second;
      out[points[p].first] = static_cast<Real>(sum * scale);
      p = q;
    }
  }

  // Repeats the edge pixels through the whole margin, including the extra rows and columns from
  // rounding the frame size up. Frame row j takes source row j - padTop, clamped, as the direct
  // sums clamp their rows.
  void FillPadded(const FastPlanes& planes, int channel, Real* real, bool parallel) const {
    const float* source = planes.Channel(channel);
    ForRows(ny, parallel, [&](int32_t j) {
      const float* in = source + std::clamp(j - padTop, 0, height - 1) * planes.stride;
      Real* out = real + int64_t{j} * nx;
      std::fill_n(out, padLeft, static_cast<Real>(in[0]));
      for (int32_t x = 0; x < width; ++x) out[padLeft + x] = static_cast<Real>(in[x]);
      std::fill(out + padLeft + width, out + nx, static_cast<Real>(in[width - 1]));
    });
  }

  // A plain complex product with no conjugate, since the kernel was already mirrored. Half the
  // columns are enough because the spectrum of real data is symmetric.
  void Multiply(const Complex* a, const Complex* b, Complex* out, bool parallel) const {
    ForRows(ny, parallel, [&](int32_t j) {
      const int64_t first = int64_t{j} * nxc;
      for (int64_t i = first; i < first + nxc; ++i) {
        const Real re = a[i][0] * b[i][0] - a[i][1] * b[i][1];
        const Real im = a[i][0] * b[i][1] + a[i][1] * b[i][0];
        out[i][0] = re;
        out[i][1] = im;
      }
    });
  }

  void Unpad(const Real* real, float* out, bool parallel) const {
    ForRows(height, parallel, [&](int32_t y) {
      const Real* in = real + int64_t{y + padTop} * nx + padLeft;
      float* row = out + int64_t{y} * width;
      for (int32_t x = 0; x < width; ++x) row[x] = static_cast<float>(in[x]);
    });
  }

  // Forward transform of each channel in `channelList`, then, for every sum that reads it, the product with
  // its colour's kernel and the inverse transform.
  void RunChannels(const FastPlanes& planes, const std::vector<int>& channelList, Scratch& s, SumPlanes& out,
                   bool parallel) const {
    // The spectrum has to outlive all the sums that read this channel, so each product goes to its
    // own buffer. The inverse may overwrite the padded plane, which is no longer needed after the
    // forward transform.
    for (int channel : channelList) {
      FillPadded(planes, channel, s.real.data, parallel);
      Lib::Forward(forward, s.real.data, s.spectrum.data);
      for (int sum = 0; sum < sums; ++sum) {
        if (ChannelOfSum(sum) != channel) continue;
        Multiply(s.spectrum.data, kernels[static_cast<size_t>(sum % kColours)]->data, s.product.data,
                 parallel);
        Lib::Inverse(inverse, s.product.data, s.real.data);
        Unpad(s.real.data, out.Sum(sum), parallel);
      }
    }
  }
};

template <class Real>
FftSums<Real>::FftSums(int32_t width, int32_t height, const FastTaps& taps, bool masked,
                       const FftOptions& options)
    : impl_(std::make_unique<Impl>()) {
  // FFTW allows plans to be executed from several threads, but not created or destroyed
  // concurrently by default, so objects of this class should be constructed and destroyed one at a
  // time.
  Impl& m = *impl_;
  m.width = width;
  m.height = height;
  m.sums = masked ? SumPlanes::kMasked : SumPlanes::kPlain;
  m.channels = masked ? FastPlanes::kMaskedChannels : FastPlanes::kPlainChannels;
  m.options = options;
  m.options.workers = std::clamp(options.workers, 1, 2);

  // Reach of the reads on each side; padding by it keeps the circular wrap out of every real pixel's sum.
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (size_t i = 0; i < taps.offsetX.size(); ++i) {
    minX = std::min<int64_t>(minX, taps.offsetX[i]);
    maxX = std::max<int64_t>(maxX, int64_t{taps.offsetX[i]} + 1);
    minY = std::min<int64_t>(minY, taps.offsetY[i]);
    maxY = std::max<int64_t>(maxY, int64_t{taps.offsetY[i]} + 1);
  }
  m.padLeft = static_cast<int32_t>(-minX);
  m.padTop = static_cast<int32_t>(-minY);
  m.nx = GoodTransformSize(static_cast<int32_t>(width - minX + maxX));
  m.ny = GoodTransformSize(static_cast<int32_t>(height - minY + maxY));
  m.nxc = m.nx / 2 + 1;
  nx_ = m.nx;
  ny_ = m.ny;
  padLeft_ = m.padLeft;
  padTop_ = m.padTop;

  for (int w = 0; w < m.options.workers; ++w)
    m.scratch.push_back(std::make_unique<typename Impl::Scratch>(m.RealCount(), m.ComplexCount()));
  for (int c = 0; c < kColours; ++c)
    m.kernels.push_back(std::make_unique<AlignedBuffer<typename Impl::Complex, Real>>(m.ComplexCount()));

  // Planning by measurement overwrites the buffers, so it comes before anything is put in them.
  auto start = Clock::now();
  // With two workers each transform gets one thread, since the workers themselves already run side
  // by side.
  Impl::Lib::Setup(m.options.workers > 1 ? 1 : std::max(1, options.transformThreads),
                   options.planSecondsLimit);
  const unsigned flags = options.effort == PlanEffort::Measure ? FFTW_MEASURE : FFTW_ESTIMATE;
  // Both plans are made on the first worker's buffers and later run on the second worker's and on
  // the kernel spectra as well.
  typename Impl::Scratch& first = *m.scratch.front();
  m.forward = Impl::Lib::Forward(m.ny, m.nx, first.real.data, first.spectrum.data, flags);
  m.inverse = Impl::Lib::Inverse(m.ny, m.nx, first.product.data, first.real.data, flags);
  // Throwing here leaks nothing: `impl_` is already built, and its destructor destroys whichever
  // plan exists.
  if (m.forward == nullptr || m.inverse == nullptr)
    throw std::runtime_error("no plan for the transform size");
  times_.plan = SecondsSince(start);

  start = Clock::now();
  for (int c = 0; c < kColours; ++c) {
    // The first worker's real buffer is borrowed for the splatted kernel; only the spectrum is
    // kept, for the object's lifetime.
    m.SplatKernel(taps, c, first.real.data);
    Impl::Lib::Forward(m.forward, first.real.data, m.kernels[static_cast<size_t>(c)]->data);
  }
  times_.kernels = SecondsSince(start);
}

template <class Real>
FftSums<Real>::~FftSums() = default;

template <class Real>
void FftSums<Real>::Run(const FastPlanes& planes, SumPlanes& out) {
  Impl& m = *impl_;
  // Planes of the right shape are reused without clearing, as each sum overwrites its whole plane.
  if (out.width != m.width || out.height != m.height || out.count != m.sums)
    out = SumPlanes(m.width, m.height, m.sums);
  const auto start = Clock::now();
  if (m.options.workers == 1) {
    std::vector<int> all(static_cast<size_t>(m.channels));
    for (int c = 0; c < m.channels; ++c) all[static_cast<size_t>(c)] = c;
    m.RunChannels(planes, all, *m.scratch.front(), out, true);
  } else {
    // Two workers share the channels so that each does about as many transforms: a channel costs one
    // forward transform plus one inverse per sum that reads it (three for alpha).
    std::vector<int> lists[2];
    int load[2] = {0, 0};
    for (int c = 0; c < m.channels; ++c) {
      int cost = 1;
      for (int s = 0; s < m.sums; ++s) cost += ChannelOfSum(s) == c ? 1 : 0;
      // Each channel goes to the less loaded worker, ties to worker 0. For nine sums reading
      // channels 0 to 6 the costs are 2, 2, 2, 4, 2, 2, 2: worker 0 gets channels 0, 2, 4 and 5,
      // worker 1 gets 1, 3 and 6, and both carry 8.
      const int w = load[0] <= load[1] ? 0 : 1;
      lists[w].push_back(c);
      load[w] += cost;
    }
    // An exception leaving a thread's function, or leaving this scope before the join, would end
    // the program. Both workers therefore catch, the first error is kept, and it is rethrown after
    // the join.
    std::exception_ptr error;
    std::mutex errorMutex;
    auto work = [&](int w) {
      try {
        // The workers write to `out` without a lock: a sum reads exactly one channel, and a
        // channel is in only one list, so no plane has two writers.
        m.RunChannels(planes, lists[w], *m.scratch[static_cast<size_t>(w)], out, false);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
      }
    };
    std::thread second(work, 1);
    work(0);
    second.join();
    if (error) std::rethrow_exception(error);
  }
  times_.sums = SecondsSince(start);
}

template <class Real>
size_t FftSums<Real>::ScratchBytes() const {
  size_t bytes = 0;
  for (const auto& s : impl_->scratch) bytes += s->real.Bytes() + s->spectrum.Bytes() + s->product.Bytes();
  for (const auto& k : impl_->kernels) bytes += k->Bytes();
  return bytes;
}

// The member templates are defined in this source file, so other sources can link only against the
// precisions instantiated here. Another one would also need its own `Fftw` specialisation.
template class FftSums<float>;
template class FftSums<double>;

}  // namespace morix::study

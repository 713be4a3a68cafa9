// One engine render from fuzzer bytes: settings (finite and not), a frame with its scale and source
// rectangle, source and destination buffers of any depth, placement and row order (null ones included), and
// a stop request after some number of queries. Every outcome the engine documents is accepted; anything
// else (a memory error, undefined behaviour, an undocumented exception) ends the run.

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_input.h"

namespace morix::fuzz {
namespace {

struct Buffer {
  std::vector<std::byte> bytes;
  ImageView view;
};

// A host buffer of at most 48 x 48 pixels, rows padded or bottom-up as the input says, filled with its bytes
// (so 8- and 16-bit channels and float bits of every kind appear), or absent.
Buffer MakeBuffer(FuzzInput& in) {
  Buffer b;
  const auto flags = in.Take<uint8_t>();
  b.view.depth = static_cast<PixelDepth>(in.Range(0, 2));
  b.view.width = in.Range(0, 48);
  b.view.height = in.Range(0, 48);
  b.view.originX = in.Range(-40, 40);
  b.view.originY = in.Range(-40, 40);
  const int64_t pixelBytes = BytesPerPixel(b.view.depth);
  const int64_t rowBytes = b.view.width * pixelBytes + pixelBytes * (flags & 3);
  const size_t size = static_cast<size_t>(rowBytes * b.view.height);
  b.bytes.resize(size);
  for (size_t i = 0; i < size && in.Left() > 0; ++i) b.bytes[i] = in.Take<std::byte>();
  if ((flags & 4) != 0 || size == 0) {
    b.view.data = size == 0 ? nullptr : b.bytes.data();
    b.view.rowBytes = rowBytes;
  } else {
    b.view.data = b.bytes.data() + (b.view.height - 1) * rowBytes;  // bottom-up
    b.view.rowBytes = -rowBytes;
  }
  if ((flags & 8) != 0) b.view.data = nullptr;
  return b;
}

struct StopAfter {
  int polls;
};

// The working image of a render covers the destination grown by the kernel's reach on every side. A radius
// stretched by a small aspect reaches thousands of pixels, a render that is legitimate but takes minutes
// under the fuzzer's instrumentation: such inputs are passed over, so a run's time goes to many renders.
constexpr int64_t kMostWorkingPixels = int64_t{1} << 16;

bool CheapEnough(const BokehSettings& s, const SourceFrame& frame, const ImageView& destination) {
  for (const float v : {s.radius, s.aspect, s.chromaOffset, s.highlightGain, s.lumaThreshold, s.rotation,
                        s.jitter, s.lumaSoftness, s.mix}) {
    if (!std::isfinite(v)) return true;  // refused before any pass runs
  }
  const KernelMargins m = KernelMargin(BuildMorixConstants(destination.width, destination.height, s, frame));
  const int64_t w = int64_t{destination.width} + 2 * int64_t{m.x};
  const int64_t h = int64_t{destination.height} + 2 * int64_t{m.y};
  return w * h <= kMostWorkingPixels;
}

bool Stop(void* data) {
  auto* s = static_cast<StopAfter*>(data);
  return s->polls-- == 0;
}

}  // namespace

void RenderCase(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  BokehSettings s;
  // Radii stay small enough for a fast run; the raw door of Float still brings the extremes.
  s.radius = in.Float(0.0f, 40.0f);
  s.aspect = in.Float(0.0f, 3.0f);
  s.chromaOffset = in.Float(-2.0f, 12.0f);
  s.highlightGain = in.Float(-1.0f, 100.0f);
  s.lumaThreshold = in.Float(-0.5f, 1.5f);
  s.quality = in.Range(-2, 6);
  s.customSamples = in.Range(-10, 1100);
  s.rotation = in.Float(-720.0f, 720.0f);
  s.jitter = in.Float(-0.5f, 1.5f);
  s.lumaSoftness = in.Float(-0.5f, 1.5f);
  s.mix = in.Float(-0.5f, 1.5f);
  s.processing = in.Take<uint8_t>() % 2 == 0 ? ProcessingMode::Auto : ProcessingMode::Cpu;
  s.repeatEdgePixels = in.Take<uint8_t>() % 2 == 0;

  SourceFrame frame;
  frame.frameWidth = in.Range(-4, 64);
  frame.frameHeight = in.Range(-4, 64);
  frame.scaleX = in.Range(1, 8) / 8.0;
  frame.scaleY = in.Range(1, 8) / 8.0;
  frame.pixelAspect = in.Range(1, 16) / 8.0;
  frame.sourceRect = {in.Range(-40, 40), in.Range(-40, 40), in.Range(-40, 80), in.Range(-40, 80)};
  StopAfter stop{in.Range(-1, 40)};
  if (stop.polls >= 0) {
    frame.abortCheck = Stop;
    frame.abortData = &stop;
  }

  Buffer source = MakeBuffer(in);
  Buffer destination = MakeBuffer(in);
  if (!CheapEnough(s, frame, destination.view)) return;
  try {
    (void)RenderBokeh(source.view, destination.view, s, frame);
  } catch (const std::runtime_error& e) {
    // The documented refusals: non-finite settings and an empty source frame.
    const std::string what = e.what();
    if (what != "Non-finite effect parameter" && what != "Empty source frame") std::abort();
  }
}

}  // namespace morix::fuzz

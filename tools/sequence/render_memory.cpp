#include "tools/sequence/render_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/kernel/bokeh_kernel.h"
#include "tools/cli_errors.h"
#include "tools/image_files/image_io.h"

namespace morix {
namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t Times(uint64_t a, uint64_t b) {
  return a != 0 && b > kSaturated / a ? kSaturated : a * b;
}

uint64_t Plus(uint64_t a, uint64_t b) {
  return b > kSaturated - a ? kSaturated : a + b;
}

// The engine's least footprint per working pixel, on either path: the float working image (16 bytes)
// beside the GPU's result (16 more), or beside the CPU gather's planes (28 more).
constexpr uint64_t kEngineBytesPerPixel = 16 + 16;

std::string Size(uint64_t bytes) {
  char text[32];
  if (bytes >= (uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / double(uint64_t{1} << 30));
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / double(uint64_t{1} << 20));
  }
  return text;
}

}  // namespace

uint64_t FramePeakBytes(int64_t width, int64_t height, int32_t channels, PixelDepth depth,
                        const BokehSettings& settings, const EffectOptions& options) {
  const uint64_t pixels =
      Times(uint64_t(std::max<int64_t>(width, 0)), uint64_t(std::max<int64_t>(height, 0)));
  const uint64_t read = Times(pixels, Plus(Times(4, uint64_t(std::max(channels, 1))), 16));

  // The margin on each side, from the same growth the render applies; measured on a one-pixel rectangle
  // so that no side of a huge header can overflow the rectangle's 32-bit corners.
  const IntRect unit{0, 0, 1, 1};
  const IntRect grown = ExpandForKernel(unit, settings, FrameFromOptions(options, 1, 1));
  const uint64_t workWidth =
      Plus(uint64_t(std::max<int64_t>(width, 0)), uint64_t(int64_t{grown.right} - grown.left - 1));
  const uint64_t workHeight =
      Plus(uint64_t(std::max<int64_t>(height, 0)), uint64_t(int64_t{grown.bottom} - grown.top - 1));
  const uint64_t workPixels = Times(workWidth, workHeight);
  const uint64_t bytesPerPixel = uint64_t(BytesPerPixel(depth));
  // A copy (mix 0) or a highlight pass (radius 0) goes straight from buffer to buffer, as in RenderBokeh.
  const bool fullEffect = settings.mix > 0.0f && settings.radius > 0.0f;
  uint64_t render = Plus(Times(pixels, bytesPerPixel), Times(pixels, bytesPerPixel));
  if (fullEffect) render = Plus(render, Times(workPixels, kEngineBytesPerPixel));
  return std::max(read, render);
}

std::optional<uint64_t> UsableMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  uint64_t bytes = Times(uint64_t(pages), uint64_t(pageSize));
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<uint64_t>(bytes, limit.rlim_cur);
  }
  return bytes;
}

void CheckFrameFits(const std::string& path, const OIIO::ImageSpec& spec, std::optional<PixelDepth> depth,
                    const BokehSettings& settings, const EffectOptions& options, uint64_t memoryBytes) {
  const uint64_t need = FramePeakBytes(spec.width, spec.height, spec.nchannels,
                                       depth.value_or(DepthForFormat(spec.format)), settings, options);
  if (need <= memoryBytes) return;
  throw FileError(path, "too large to render: " + std::to_string(spec.width) + " x " +
                            std::to_string(spec.height) + " pixels need at least " + Size(need) +
                            " of memory to render; this machine has " + Size(memoryBytes));
}

}  // namespace morix

#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "tools/options/effect_options.h"

namespace morix {

// What one frame needs at the least, in bytes, when a `width` x `height` file of `channels` channels is
// read and rendered at `depth` with `settings` (converted from `options`, which supply the frame's scale):
// the larger of the read (the file's channels and their RGBA copy, as floats) and the render (the input
// and output buffers, and the engine's working image and planes over the input grown by the kernel's
// margin). Counts only buffers that are certain to exist, so a frame that exceeds a machine's memory can
// never be rendered on it. Pure; saturates instead of overflowing.
uint64_t FramePeakBytes(int64_t width, int64_t height, int32_t channels, PixelDepth depth,
                        const BokehSettings& settings, const EffectOptions& options);

// The memory this process can hope to use: the machine's physical memory, lowered to the address-space
// limit when one is set. nullopt when the system does not say. Thread-safe.
std::optional<uint64_t> UsableMemoryBytes();

// Throws CliError (exit code 1) "<path>: too large to render: <W> x <H> pixels need at least <N> of memory to
// render; this machine has <M>" when FramePeakBytes of the header `spec` exceeds `memoryBytes`. `depth`
// overrides the file's own as in ReadImage. Pure.
void CheckFrameFits(const std::string& path, const OIIO::ImageSpec& spec, std::optional<PixelDepth> depth,
                    const BokehSettings& settings, const EffectOptions& options, uint64_t memoryBytes);

}  // namespace morix

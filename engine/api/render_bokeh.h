#pragma once

// The engine's entry point. Its body, in render_pipeline.cpp, is the render pipeline: conversion to the
// working image, the GPU backend or the CPU pass sequence (cpu_pass_sequence.h), and the output pass.

#include <cstdint>

#include "engine/api/defocus_map.h"
#include "engine/api/image_types.h"
#include "engine/api/layer_rect.h"
#include "engine/api/render_settings.h"

namespace morix {

// Which backend rendered a frame.
enum class RenderBackend : int32_t {
  None = 0,  // none: a destination without pixels, or a stop noticed before the first pass
  Cpu = 1,   // the CPU passes, including a copy or a highlight-only frame and every GPU fallback
  Gpu = 2,   // the installed GPU backend (gpu_backend.h)
};

// What a render did: whether the frame is complete, and which backend rendered it.
struct RenderResult {
  bool complete = true;  // false when `frame.abortCheck` asked to stop
  RenderBackend backend = RenderBackend::None;
};

// Renders one frame of the effect from `source` into every pixel of `destination`, with the per-pixel blur
// of `map` when it has a radius plane (defocus_map.h): the frame in layers by signed radius, each the uniform
// effect at its level's radius, composited nearest first (the model: engine/depth_of_field/model.h). Layer
// points outside the map take the nearest map pixel's values; a map whose radii are all 0 leaves the frame as
// a radius of 0 does. Without a radius plane (the default) the render is the uniform one.
//
// The result says whether the frame is complete (or there was nothing to do: a destination without pixels)
// and which backend rendered it; after a stop noticed before the output pass the destination is untouched.
// A full-effect frame takes the installed GPU backend when its mode is automatic, its working image is at
// most kMaxGpuSide pixels each way and the backend has not failed (with a map, when the backend also renders
// depth of field); every other frame renders on the CPU. GPU failures never escape: they set the
// process-wide GPU failure flag and the frame renders on the CPU, which the result then names.
//
// Raises std::runtime_error("Empty source frame") when the source rectangle is empty after the whole-frame
// fallback, std::runtime_error("Non-finite effect parameter") for a NaN or infinite float setting,
// std::runtime_error("Iris blade count out of range") for a blade count other than 0 or 3..16,
// std::runtime_error("Iris curvature out of range") for a curvature outside [0, 1], std::invalid_argument for
// a map with a radius plane but a side below 1 or a stride below its width, std::bad_alloc when memory runs
// out and std::system_error when no thread can be started.
//
// Thread-safe: the host renders several frames at once; calls share only the GPU backend's state.
[[nodiscard]] RenderResult RenderBokeh(const ImageView& source, const ImageView& destination,
                                       const BokehSettings& settings, const SourceFrame& frame,
                                       const DefocusMap& map = {});

// A layer that its host holds in the working layout (float red, green, blue and alpha, colour premultiplied),
// exchanged row by row: the engine reads the rows straight into its working image and hands its finished
// rows over from its own, so a host whose pixels come that way pays no pass over a host buffer either way.
// Both functions are called from the engine's threads, concurrently for different rows; they must not
// throw.
struct WorkingRowExchange {
  void* context = nullptr;
  // Writes `rows` rows of `width` pixels from layer point (x, y) on into `pixels`, row r at
  // pixels + r * stride: the host's pixels as it holds them, transparent black outside its layer. The
  // engine makes them working pixels as ReadPixel reads float ones. With mix below 1 a row may be read
  // twice: for the render, and to mix the result over.
  void (*read)(void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
               int64_t stride) = nullptr;
  // Takes `rows` finished rows of `width` pixels for layer point (x, y) on, row r at pixels + r * stride,
  // clamped as WritePixel stores float pixels. Each destination pixel is handed over once, in the render's
  // last pass.
  void (*write)(void* context, int32_t x, int32_t y, int32_t width, int32_t rows, const RgbaF* pixels,
                int64_t stride) = nullptr;
  // Bands of `bandRows` rows, cut at the layer rows bandOrigin + n * bandRows: no call reads or writes rows
  // of two bands, and each band is written by one thread. A host whose storage comes in tiles of rows gives
  // their height and grid, so that no two of the engine's threads ever write into one tile. 0 leaves the
  // bands to the engine.
  int32_t bandRows = 0;
  int32_t bandOrigin = 0;
};

// RenderBokeh for a host that exchanges working rows: renders the effect from the layer of `rows` into
// every pixel of `destination` (in layer coordinates), with `map` as RenderBokeh takes it, giving each pixel
// what RenderBokeh gives a float destination from a float source that holds the same pixels. Returns and
// raises as RenderBokeh does, and std::invalid_argument when a function of `rows` is missing; what raises
// before the last pass has handed over nothing.
[[nodiscard]] RenderResult RenderBokehRows(const WorkingRowExchange& rows, const IntRect& destination,
                                           const BokehSettings& settings, const SourceFrame& frame,
                                           const DefocusMap& map = {});

// The frame's whole rectangle at the render's scale, from (0, 0) to frameWidth x scaleX and frameHeight x
// scaleY rounded up (a part of a pixel above 1e-9 counts as a pixel), each truncated toward zero with
// saturation (NaN gives 0). What a render takes as its source when the frame's source rectangle is empty.
// Pure, thread-safe.
LayerRect ScaledFrameRect(int32_t frameWidth, int32_t frameHeight, double scaleX, double scaleY);

// How many times a render of `settings`, `frame` and `map` on the CPU asks `frame.abortCheck` when no stop is
// asked: 2 for a copy or a highlight-only frame (a map without any blur, or without a radius plane, renders
// as the uniform frame does). For the uniform effect one at the start, then the CPU pass sequence's (one
// before the prefilter, one per pre-blurred plane, one per block of 128 gather rows, one per post-blur axis
// and one at its end) and one after the output pass; with depth of field one at the start, then the
// depth-of-field passes' (one at their start, one before each level of the frame's ladder, one before the
// finish and one at their end) and one after the output pass. A render on a GPU backend asks another number
// of times. For progress displays; 0 when the render would raise "Empty source frame", the uniform count for
// a map RenderBokeh would refuse. Pure, thread-safe.
int32_t AbortQueriesOfRender(const BokehSettings& settings, const SourceFrame& frame,
                             const DefocusMap& map = {});

}  // namespace morix

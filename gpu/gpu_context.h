#pragma once

// The GPU form of the bokeh passes over one device: prefilter, pre-blur of the planes, gather, post-blur, and
// the readback into a WorkImage. The sequence is written once here and knows no graphics API; the device
// (gpu_device.h) carries out the single steps.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "engine/api/image_types.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"
#include "gpu/gpu_device.h"
#include "gpu/layer_plan.h"

namespace morix {

class GpuContext {
 public:
  // Takes ownership of a fully constructed device (not null). No texture exists until the first render.
  explicit GpuContext(std::unique_ptr<GpuDevice> device);
  ~GpuContext();

  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // Runs the bokeh passes on `input` (1..16384 pixels each way) and replaces `output` with the result.
  // `constants` is the caller's copy of the frame's record: its width and height are set to the input's and
  // its stage and blur fields change as the passes run. Asks `frame`'s abort query while waiting for the
  // render lock, once the lock is held, after the pre-blur, while waiting for the readback and at the end.
  // Returns true when the result was read back and no stop was asked; false when stopped (then `output` is
  // not to be used; it is filled only when the stop came at the very end).
  // Throws std::runtime_error with the failing step's message ("GPU texture allocation failed", "GPU source
  // view failed", "GPU output view failed", "GPU readback allocation failed", "GPU readback failed"),
  // std::invalid_argument for an input outside the sizes above, and passes on std::bad_alloc and the row
  // runner's errors. The render lock is released and the readback unmapped on every exit; after a failure
  // while making textures the next render makes them all again.
  // Thread-safe: renders are serialised by the render lock, taken by polling every 3 ms so that a waiting
  // render keeps honouring its own stop request.
  bool render(const WorkImage& input, WorkImage& output, MorixConstants& constants, const SourceFrame& frame);

  // Depth of field on `input` by `plan` (PlanLayers for a field of the input's size): the prefilter, then
  // for each level with sources its split, pre-blur, gather, smoothing blur and composite over its own
  // tiles (the plan's tile list, uploaded once), then the fill and the readback. `constants` is the full
  // radius's record (the prefilter's and the fill's), the caller's copy as for `render`. Asks the abort query
  // as `render` does, and before each level. Returns and throws as `render`, "GPU constant buffer allocation
  // failed" when the second constant buffer cannot be made and "GPU tile buffer allocation failed" when the
  // tile buffer cannot. The textures of depth of field are made on the first such render at a size, and go
  // with the others.
  bool renderLayers(const WorkImage& input, const LayerPlan& plan, MorixConstants& constants,
                    WorkImage& output, const SourceFrame& frame);

 private:
  // Makes the five textures, their views and the readback texture for a new frame size.
  void PrepareTextures(uint32_t width, uint32_t height);
  // One dispatch of the program: `stage` into the record, the record into the constant buffer, then the
  // dispatch over the whole image with the given slots bound.
  void RunStage(MorixConstants& constants, uint32_t stage, std::span<const int> sourceSlots,
                std::span<const int> outputSlots);
  // Separable Gaussian blur of `slot` in place through the scratch slot; a direction with no taps costs no
  // dispatch (a copy stands in where the other direction still needs the scratch slot).
  void BlurTexture(MorixConstants& constants, int slot, uint32_t tapsH, float sigmaH, uint32_t tapsV,
                   float sigmaV);
  // Makes the eight textures of depth of field and their views at the current size, unless made.
  void PrepareLayerTextures(uint32_t width, uint32_t height);
  // One dispatch of a depth-of-field stage over `rect`, or over the pixels of `tiles` (the plan's tile list)
  // inside it: the kernel record with `stage`, the level record with the rectangle and the tiles, then the
  // dispatch of a group per tile, or without tiles over the rectangle's groups.
  void RunStageOver(MorixConstants& kernel, LevelConstants level, uint32_t stage, const PixelRect& rect,
                    const TileRange& tiles, std::span<const int> sourceSlots,
                    std::span<const int> outputSlots);
  // Where a level's separable blur runs: its vertical pass over the rectangle's pixels of its tiles, its
  // horizontal pass over the rectangle grown by the vertical taps and its own tiles, so that the vertical
  // pass reads only what it wrote.
  struct BlurTiles {
    PixelRect rect;
    TileRange horizontal;
    TileRange vertical;
  };
  // BlurTexture over `over` with the level's stages.
  void BlurTextureOver(MorixConstants& kernel, const LevelConstants& level, int slot, const BlurTiles& over,
                       uint32_t tapsH, float sigmaH, uint32_t tapsV, float sigmaV);
  // Waits for the readback and copies it into `output`; false when stopped while waiting.
  bool ReadBack(uint32_t width, uint32_t height, WorkImage& output, const SourceFrame& frame);

  std::mutex renderMutex;
  std::unique_ptr<GpuDevice> device;
  uint32_t textureWidth = 0;  // the size the textures were made for; 0 x 0 while none exist
  uint32_t textureHeight = 0;
  bool layerTextures = false;  // the textures of depth of field exist at textureWidth x textureHeight
};

}  // namespace morix

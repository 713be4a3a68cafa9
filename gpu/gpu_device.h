#pragma once

// The seam between the GPU form of the bokeh passes and one graphics API. The pass sequence (GpuContext)
// decides what runs and in which order; a device only carries out single steps on its own objects. One
// implementation per API: Direct3D 11 on Windows (gpu/d3d11), Vulkan for the command line (gpu/vulkan), and
// a recording device in the tests (tests/gpu). Every method is pure, so a new backend cannot quietly skip
// one.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/api/gpu_backend.h"
#include "engine/api/image_types.h"
#include "engine/kernel/morix_constants.h"
#include "gpu/level_constants.h"
#include "gpu/tile_list.h"

namespace morix {

// The five frame-size textures. The image slot receives the upload, later the gather's result, which is
// blurred in place and read back; the scratch slot holds the horizontal half of a separable blur.
inline constexpr int kImageSlot = 0;
inline constexpr int kPlaneASlot = 1;  // boosted premultiplied colour and alpha
inline constexpr int kPlaneBSlot = 2;  // boost weight times alpha
inline constexpr int kPlaneCSlot = 3;  // the same limited to highlights; used only with a threshold
inline constexpr int kScratchSlot = 4;
inline constexpr int kTextureSlotCount = 5;

// A render with depth of field adds eight slots, made on its first render at a size. The image slot then
// receives the image, later each level's gather and at the end the finished pixels, which are read back
// from it; the scratch slot first the signed radius and share of the full radius per pixel (red, green),
// later the blurs' halves. Planes A, B and C hold the prefiltered planes with the radius in B's alpha and
// the share in C's. Two sets of three slots take turns: one holds the layer sums of the levels composited
// so far while the other takes a level's planes (its shares in plane B's alpha), and the composite writes
// the new sums over those planes once the gather has read them. The coverage and bare slots hold a level's
// coverages and bare coverages.
inline constexpr int kTurnASlot = 5;  // the first set: a level's planes A, B, C, or the layer sums
inline constexpr int kLevelCoverageSlot = 8;
inline constexpr int kLevelBareSlot = 9;
inline constexpr int kTurnBSlot = 10;  // the second set, 10 to 12
inline constexpr int kLayeredSlotCount = 13;

// A dispatch writes at most three textures and reads at most three, but for depth of field's composite and
// fill, which read six (t3 to t5: the layer sums). A dispatch of three or fewer binds three.
inline constexpr size_t kMaxBoundSlots = 3;
inline constexpr size_t kMaxSourceSlots = 6;

// The compute program's stages, numbered as the shader numbers them.
inline constexpr uint32_t kStagePrefilter = 0;
inline constexpr uint32_t kStageBlurHorizontal = 1;
inline constexpr uint32_t kStageBlurVertical = 2;
inline constexpr uint32_t kStageGather = 3;
// Depth of field's stages, each over the rectangle of its LevelConstants, or the pixels of its tiles inside
// it.
inline constexpr uint32_t kStageClearLayers = 4;
inline constexpr uint32_t kStageSplit = 5;
inline constexpr uint32_t kStageLevelBlurHorizontal = 6;
inline constexpr uint32_t kStageLevelBlurVertical = 7;
inline constexpr uint32_t kStageLevelGather = 8;
inline constexpr uint32_t kStageComposite = 9;
inline constexpr uint32_t kStageFillAndFinish = 10;
inline constexpr uint32_t kStagePrefilterWithRadius = 11;

// The shader's thread group is 16 x 8 threads, one per pixel.
inline constexpr uint32_t kGroupWidth = 16;
inline constexpr uint32_t kGroupHeight = 8;

enum class ReadbackState {
  Ready,         // mapped: `ReadbackRows` points at the pixels until UnmapReadback
  StillDrawing,  // the copy has not finished; poll again
  Failed,        // anything else, such as a lost device
};

// The mapped readback texture: row r starts at data + r * rowPitch, and rowPitch may exceed width * 16.
struct ReadbackRows {
  const std::byte* data = nullptr;
  size_t rowPitch = 0;
};

// Every method runs on the thread that holds the context's render lock, so a device needs no locking of its
// own. Methods that return bool report whether the API accepted the step; the caller names the failure.
// No method throws except on exhausted memory.
class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  // Releases every frame-size object: for each slot from 0 up (to 12 where a render with depth of field
  // made them) its source view, its output view and its texture, then the readback texture. Harmless when
  // none exist.
  virtual void ReleaseFrameResources() = 0;
  // A width x height texture of four floats per pixel, readable and writable by the program.
  virtual bool CreateTexture(int slot, uint32_t width, uint32_t height) = 0;
  // The view through which a dispatch reads `slot` (whole texture, own format).
  virtual bool CreateSourceView(int slot) = 0;
  // The view through which a dispatch writes `slot`.
  virtual bool CreateOutputView(int slot) = 0;
  // The CPU-readable texture that readbacks copy into.
  virtual bool CreateReadbackTexture(uint32_t width, uint32_t height) = 0;

  // Starts a frame's work: every step from here to SubmitFrame belongs to it. Whatever an abandoned frame
  // left recorded and unsubmitted is dropped; one still running finishes first.
  virtual void BeginFrame() = 0;
  // Writes the slot's whole texture from tightly packed rows of `rowPitch` bytes.
  virtual void UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) = 0;
  // Binds the program, its sampler and its constant buffer for the rest of the render.
  virtual void BindProgram() = 0;
  // Writes the whole 16080-byte record into the constant buffer.
  virtual void UploadConstants(const MorixConstants& constants) = 0;
  // Makes the second constant buffer (sizeof(LevelConstants), register b1) unless it exists. Only a render
  // with depth of field needs it, and calls this before its frame begins.
  virtual bool CreateLevelConstantBuffer() = 0;
  // Writes the whole record into the second constant buffer and binds it for the rest of the render. Only a
  // render with depth of field calls it, before each of its dispatches.
  virtual void UploadLevelConstants(const LevelConstants& constants) = 0;
  // Writes the frame's tile list (gpu/tile_list.h; not empty) into the tile buffer (register t6), made anew
  // when the one it has is smaller, and binds it for the rest of the render. Only a render with depth of
  // field calls it, once a frame, after BeginFrame and before its first dispatch. False when the buffer
  // could not be made.
  virtual bool UploadTiles(std::span<const TileRecord> tiles) = 0;
  // Binds the source views of `sourceSlots` and the output views of `outputSlots` (the rest unbound), runs
  // groupsX x groupsY x 1 thread groups, and unbinds all views again so that the next dispatch may bind any
  // texture the other way.
  virtual void Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots, uint32_t groupsX,
                        uint32_t groupsY) = 0;
  // Copies one slot's whole texture into another's.
  virtual void CopyTexture(int fromSlot, int toSlot) = 0;
  // Queues the copy of `slot` into the readback texture.
  virtual void StartReadback(int slot) = 0;
  // Ends the frame and hands its work to the GPU; MapReadback then polls for it.
  virtual void SubmitFrame() = 0;
  // Tries to map the readback texture without waiting.
  virtual ReadbackState MapReadback(ReadbackRows& rows) = 0;
  // A short pause between two polls (about 250 microseconds where the system has a fine timer, else 1 ms).
  virtual void WaitBeforeNextPoll() = 0;
  // Ends the mapping made by a MapReadback that returned Ready.
  virtual void UnmapReadback() = 0;
};

}  // namespace morix

/*
 * Blurs an image on a GpuDevice by a chain of compute stages, either with one kernel for the whole
 * frame or level by level from a plan, and copies the result back into main memory. Both entry
 * points take the same path: check the sizes, take the render mutex, make textures if the size
 * changed, upload, dispatch the stages, then poll for the readback. Stages hand data on through
 * numbered texture slots that are reused within a frame, so their order matters. A stop request
 * yields false, while a failure throws.
 */
#include "gpu/gpu_context.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

// Bounds how often a waiting render asks its stop query; a longer interval would delay cancelling
// by as much.
constexpr auto kLockPollInterval = std::chrono::milliseconds(3);
constexpr uint32_t kBytesPerPixel = sizeof(RgbaF);
// A dispatch over tiles is counted in thread groups and carries no pixel size, so the two must
// agree.
static_assert(kTileWidth == kGroupWidth && kTileHeight == kGroupHeight, "a tile is one thread group");

// Unmaps the readback texture on every way out of the row copy, errors included.
class MappedReadback {
 public:
  // Construct it only after MapReadback has returned Ready, because the destructor unmaps
  // unconditionally.
  explicit MappedReadback(GpuDevice& device) : device_(device) {}
  ~MappedReadback() { device_.UnmapReadback(); }
  MappedReadback(const MappedReadback&) = delete;
  MappedReadback& operator=(const MappedReadback&) = delete;

 private:
  GpuDevice& device_;
};

// Takes the render lock by polling so that a render waiting behind another keeps asking its own stop query.
// Returns an unlocked lock when the query asked to stop.
std::unique_lock<std::mutex> LockUnlessStopped(std::mutex& mutex, const SourceFrame& frame) {
  // An uncontended mutex is taken here without a sleep, and then the stop query is not asked at
  // all; callers ask it themselves afterwards.
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  while (!lock.owns_lock()) {
    if (AbortRequested(frame)) {
      return lock;
    }
    std::this_thread::sleep_for(kLockPollInterval);
    lock.try_lock();
  }
  return lock;
}

}  // namespace

GpuContext::GpuContext(std::unique_ptr<GpuDevice> gpuDevice) : device(std::move(gpuDevice)) {
  // Tests the member, as the parameter is already empty after the move. The other methods use the
  // device without checking it.
  if (!device) {
    throw std::invalid_argument("GPU context needs a device");
  }
}

GpuContext::~GpuContext() = default;

// Returns true when `output` holds the result and no stop was requested. `constants` is also
// working storage: the size, stage and blur fields are overwritten along the way, so the caller's
// values for them are lost.
bool GpuContext::render(const WorkImage& input, WorkImage& output, MorixConstants& constants,
                        const SourceFrame& frame) {
  // The pipeline never sends other sizes; the check keeps the upload from reading past the pixels if it did.
  if (input.width < 1 || input.height < 1 || input.width > kMaxGpuSide || input.height > kMaxGpuSide ||
      input.pixels.size() != static_cast<size_t>(input.width) * static_cast<size_t>(input.height)) {
    throw std::invalid_argument("GPU render needs an image of 1 to 16384 pixels each way");
  }

  std::unique_lock<std::mutex> lock = LockUnlessStopped(renderMutex, frame);
  if (!lock.owns_lock() || AbortRequested(frame)) {
    return false;
  }

  const auto width = static_cast<uint32_t>(input.width);
  const auto height = static_cast<uint32_t>(input.height);
  constants.width = width;
  constants.height = height;

  // Textures are kept from render to render and made anew when either side differs.
  if (width != textureWidth || height != textureHeight) {
    PrepareTextures(width, height);
  }

  device->BeginFrame();
  device->UploadImage(kImageSlot, input.pixels, width * kBytesPerPixel);
  device->BindProgram();

  constexpr std::array<int, 1> kImage = {kImageSlot};
  constexpr std::array<int, 3> kPlanes = {kPlaneASlot, kPlaneBSlot, kPlaneCSlot};
  // From here on the image lives in the three planes, which frees the image slot for the gather's
  // result.
  RunStage(constants, kStagePrefilter, kImage, kPlanes);

  // Plane C matters only with a highlight threshold; without one the gather never reads it.
  const int blurredPlanes = constants.threshold > 0.0f ? 3 : 2;
  for (int i = 0; i < blurredPlanes; ++i) {
    BlurTexture(constants, kPlanes[static_cast<size_t>(i)], constants.tapsPreX, constants.sigmaPreX,
                constants.tapsPreY, constants.sigmaPreY);
  }

  // The last chance to stop before the gather is recorded; the next render uploads its own image,
  // so nothing has to be undone.
  if (AbortRequested(frame)) {
    return false;
  }

  // Overwrites the uploaded image, which no later stage needs. The blur after it works on that
  // slot in place.
  RunStage(constants, kStageGather, kPlanes, kImage);
  BlurTexture(constants, kImageSlot, constants.tapsX, constants.sigmaX, constants.tapsY, constants.sigmaY);

  device->StartReadback(kImageSlot);
  // The commands must be on their way before ReadBack starts polling, since a poll asks about the
  // copy without waiting for it.
  device->SubmitFrame();
  if (!ReadBack(width, height, output, frame)) {
    return false;
  }
  // A stop that arrives during the row copy still gives false, although `output` has been replaced
  // by then.
  return !AbortRequested(frame);
}

void GpuContext::PrepareTextures(uint32_t width, uint32_t height) {
  // Zero first: if a creation below fails, the next render on this context makes everything again.
  textureWidth = 0;
  textureHeight = 0;
  // ReleaseFrameResources drops the layer slots too, so the next renderLayers has to make them
  // again.
  layerTextures = false;
  // Released before anything new is made, so that the old and new sets need not fit in GPU memory
  // together.
  device->ReleaseFrameResources();
  for (int slot = 0; slot < kTextureSlotCount; ++slot) {
    if (!device->CreateTexture(slot, width, height)) {
      throw std::runtime_error("GPU texture allocation failed");
    }
    if (!device->CreateSourceView(slot)) {
      throw std::runtime_error("GPU source view failed");
    }
    if (!device->CreateOutputView(slot)) {
      throw std::runtime_error("GPU output view failed");
    }
  }
  if (!device->CreateReadbackTexture(width, height)) {
    throw std::runtime_error("GPU readback allocation failed");
  }
  // Recorded only after the last creation succeeded: a matching size is what lets later renders
  // skip this method.
  textureWidth = width;
  textureHeight = height;
}

// Splits the prefiltered image into levels, blurs each one and composites it onto running layer
// sums, then fills and finishes from those sums. `plan` stays untouched, as each pass works on
// copies of its kernel and level.
bool GpuContext::renderLayers(const WorkImage& input, const LayerPlan& plan, MorixConstants& constants,
                              WorkImage& output, const SourceFrame& frame) {
  // The field is uploaded with the image's row pitch into a texture of the same size, so it must
  // match the image exactly.
  if (input.width < 1 || input.height < 1 || input.width > kMaxGpuSide || input.height > kMaxGpuSide ||
      input.pixels.size() != static_cast<size_t>(input.width) * static_cast<size_t>(input.height) ||
      plan.field.width != input.width || plan.field.height != input.height ||
      plan.field.pixels.size() != input.pixels.size()) {
    throw std::invalid_argument(
        "GPU depth of field needs an image of 1 to 16384 pixels each way and its field");
  }

  std::unique_lock<std::mutex> lock = LockUnlessStopped(renderMutex, frame);
  if (!lock.owns_lock() || AbortRequested(frame)) {
    return false;
  }

  const auto width = static_cast<uint32_t>(input.width);
  const auto height = static_cast<uint32_t>(input.height);
  constants.width = width;
  constants.height = height;

  if (width != textureWidth || height != textureHeight) {
    PrepareTextures(width, height);
  }
  // The flag is false after a size change. A uniform render of the same size leaves it set, so
  // alternating between the two kinds allocates nothing.
  if (!layerTextures) {
    PrepareLayerTextures(width, height);
  }
  if (!device->CreateLevelConstantBuffer()) {
    throw std::runtime_error("GPU constant buffer allocation failed");
  }

  device->BeginFrame();
  device->UploadImage(kImageSlot, input.pixels, width * kBytesPerPixel);
  // The field borrows the scratch slot, so the radius prefilter must read it before the first blur
  // overwrites it.
  device->UploadImage(kScratchSlot, plan.field.pixels, width * kBytesPerPixel);
  // An empty list is not uploaded, as there would be no records to size a buffer by.
  if (!plan.tiles.empty() && !device->UploadTiles(plan.tiles)) {
    throw std::runtime_error("GPU tile buffer allocation failed");
  }
  device->BindProgram();

  const PixelRect whole{0, 0, input.width, input.height};
  const LevelConstants noLevel{};
  constexpr std::array<int, 1> kImage = {kImageSlot};
  constexpr std::array<int, 2> kImageAndField = {kImageSlot, kScratchSlot};
  constexpr std::array<int, 3> kPlanes = {kPlaneASlot, kPlaneBSlot, kPlaneCSlot};
  constexpr std::array<int, 3> kLevelResult = {kImageSlot, kLevelCoverageSlot, kLevelBareSlot};
  constexpr std::array<int, 3> kTurnA = {kTurnASlot, kTurnASlot + 1, kTurnASlot + 2};
  constexpr std::array<int, 3> kTurnB = {kTurnBSlot, kTurnBSlot + 1, kTurnBSlot + 2};
  constexpr TileRange kWhole{};  // no tiles: the dispatch covers its rectangle
  RunStageOver(constants, noLevel, kStagePrefilterWithRadius, whole, kWhole, kImageAndField, kPlanes);
  // Both sets start as the empty sums, so that a composite needs to cover only the tiles where the set it
  // writes may differ from the sums (LevelTiles::composite).
  RunStageOver(constants, noLevel, kStageClearLayers, whole, kWhole, kImage, kTurnB);
  RunStageOver(constants, noLevel, kStageClearLayers, whole, kWhole, kImage, kTurnA);

  // The set that holds the layer sums, and the one free for a level's planes.
  const std::array<int, 3>* sums = &kTurnB;
  // The sets trade places after each pass, because one texture cannot be source and output of the
  // same dispatch. Pass 1 reads the sums in B and writes the new ones to A, pass 2 reads A and
  // writes B. The final sums are thus in A after an odd number of passes, and in B after an even
  // number or none.
  const std::array<int, 3>* free = &kTurnA;
  const bool masked = constants.threshold > 0.0f;
  for (const LevelPass& pass : plan.passes) {
    if (AbortRequested(frame)) {
      return false;
    }
    // A copy, because the stages write the stage number and blur settings into it.
    MorixConstants kernel = pass.kernel;
    kernel.width = width;
    kernel.height = height;
    const LevelRects& rects = pass.rects;
    const LevelTiles& tiles = pass.tiles;
    const std::array<int, 3>& levelPlanes = *free;
    // Reads the prefiltered planes, which no pass writes, so each level is split from the same
    // data and the final fill can still use them.
    RunStageOver(kernel, pass.level, kStageSplit, rects.split, tiles.split, kPlanes, levelPlanes);
    const BlurTiles preBlur{rects.preBlur, tiles.preBlurHorizontal, tiles.preBlur};
    for (int i = 0; i < (masked ? 3 : 2); ++i) {
      BlurTextureOver(kernel, pass.level, levelPlanes[static_cast<size_t>(i)], preBlur, kernel.tapsPreX,
                      kernel.sigmaPreX, kernel.tapsPreY, kernel.sigmaPreY);
    }
    // Once this is done the level's planes are used up, and the composite may write the new sums
    // over them.
    RunStageOver(kernel, pass.level, kStageLevelGather, rects.gather, tiles.gather, levelPlanes,
                 kLevelResult);
    const BlurTiles smooth{rects.smooth, tiles.smoothHorizontal, tiles.smooth};
    // All three results are smoothed, with or without a highlight threshold, unlike the pre-blur
    // above.
    for (const int slot : kLevelResult) {
      BlurTextureOver(kernel, pass.level, slot, smooth, kernel.tapsX, kernel.sigmaX, kernel.tapsY,
                      kernel.sigmaY);
    }
    // RunStageOver fills the origin and end fields from the rectangle it is given, here the whole
    // frame, so the composite's own rectangle travels in separate fields.
    LevelConstants composite = pass.level;
    composite.levelLeft = static_cast<uint32_t>(rects.composite.left);
    composite.levelTop = static_cast<uint32_t>(rects.composite.top);
    composite.levelRight = static_cast<uint32_t>(rects.composite.right);
    composite.levelBottom = static_cast<uint32_t>(rects.composite.bottom);
    composite.addingTiles = tiles.adding;
    const std::array<int, 6> compositeSources = {kImageSlot, kLevelCoverageSlot, kLevelBareSlot,
                                                 (*sums)[0], (*sums)[1],         (*sums)[2]};
    RunStageOver(kernel, composite, kStageComposite, whole, tiles.composite, compositeSources, levelPlanes);
    // The set just written now holds the sums, and the old sums become the next level's planes.
    std::swap(sums, free);
  }
  if (AbortRequested(frame)) {
    return false;
  }
  const std::array<int, 6> fillSources = {kPlaneASlot, kPlaneBSlot, kPlaneCSlot,
                                          (*sums)[0],  (*sums)[1],  (*sums)[2]};
  RunStageOver(constants, noLevel, kStageFillAndFinish, whole, kWhole, fillSources, kImage);

  device->StartReadback(kImageSlot);
  device->SubmitFrame();
  if (!ReadBack(width, height, output, frame)) {
    return false;
  }
  return !AbortRequested(frame);
}

// Adds the slots beyond those that PrepareTextures makes, at the same size, so it has to run after
// it.
void GpuContext::PrepareLayerTextures(uint32_t width, uint32_t height) {
  for (int slot = kTextureSlotCount; slot < kLayeredSlotCount; ++slot) {
    if (!device->CreateTexture(slot, width, height)) {
      throw std::runtime_error("GPU texture allocation failed");
    }
    if (!device->CreateSourceView(slot)) {
      throw std::runtime_error("GPU source view failed");
    }
    if (!device->CreateOutputView(slot)) {
      throw std::runtime_error("GPU output view failed");
    }
  }
  // Set last, so that a creation that throws above leaves the flag false and the next layered
  // render tries again.
  layerTextures = true;
}

// Runs one stage over a tile range, or over the rectangle when the range is empty. `level` is a
// copy, so the caller's stays as it was, while `kernel` keeps the new stage number.
void GpuContext::RunStageOver(MorixConstants& kernel, LevelConstants level, uint32_t stage,
                              const PixelRect& rect, const TileRange& tiles, std::span<const int> sourceSlots,
                              std::span<const int> outputSlots) {
  level.originX = static_cast<uint32_t>(rect.left);
  level.originY = static_cast<uint32_t>(rect.top);
  level.endX = static_cast<uint32_t>(rect.right);
  level.endY = static_cast<uint32_t>(rect.bottom);
  const TileGroups groups = GroupsForTiles(tiles.count);
  level.firstTile = tiles.first;
  level.tileCount = tiles.count;
  level.tileGroupsX = groups.across;
  kernel.stage = stage;
  // Both uploads must precede the dispatch, which reads the constants as they stand when it is
  // recorded.
  device->UploadConstants(kernel);
  device->UploadLevelConstants(level);
  if (tiles.count > 0) {
    device->Dispatch(sourceSlots, outputSlots, groups.across, groups.rows);
    return;
  }
  // Needs right >= left and bottom >= top, since a negative difference would wrap to a huge count.
  // The division rounds up to cover a partial group: were a group 8 wide, 17 columns would give
  // (17 + 7) / 8 = 3 groups. An empty rectangle gives 0 groups, which dispatches nothing.
  const auto columns = static_cast<uint32_t>(rect.right - rect.left);
  const auto rows = static_cast<uint32_t>(rect.bottom - rect.top);
  device->Dispatch(sourceSlots, outputSlots, (columns + kGroupWidth - 1) / kGroupWidth,
                   (rows + kGroupHeight - 1) / kGroupHeight);
}

void GpuContext::BlurTextureOver(MorixConstants& kernel, const LevelConstants& level, int slot,
                                 const BlurTiles& over, uint32_t tapsH, float sigmaH, uint32_t tapsV,
                                 float sigmaV) {
  const std::array<int, 1> target = {slot};
  constexpr std::array<int, 1> kScratch = {kScratchSlot};
  if (tapsH > 0) {
    kernel.blurSigma = sigmaH;
    kernel.blurTaps = tapsH;
    // The vertical pass also reads rows above and below its rectangle, so the horizontal pass has
    // to fill these too. With tapsV 12, rows 100 to 200 grow to 88 to 212, cut off at the frame's
    // edge.
    const PixelRect horizontal =
        GrownWithin(over.rect, 0, static_cast<int32_t>(tapsV), static_cast<int32_t>(kernel.width),
                    static_cast<int32_t>(kernel.height));
    RunStageOver(kernel, level, kStageLevelBlurHorizontal, horizontal, over.horizontal, target, kScratch);
  } else if (tapsV > 0) {
    device->CopyTexture(slot, kScratchSlot);
  } else {
    return;
  }
  if (tapsV > 0) {
    kernel.blurSigma = sigmaV;
    kernel.blurTaps = tapsV;
    RunStageOver(kernel, level, kStageLevelBlurVertical, over.rect, over.vertical, kScratch, target);
  } else {
    device->CopyTexture(kScratchSlot, slot);
  }
}

// Covers the full frame, taking the size from `constants`, which must be set before the first
// call.
void GpuContext::RunStage(MorixConstants& constants, uint32_t stage, std::span<const int> sourceSlots,
                          std::span<const int> outputSlots) {
  constants.stage = stage;
  device->UploadConstants(constants);
  device->Dispatch(sourceSlots, outputSlots, (constants.width + kGroupWidth - 1) / kGroupWidth,
                   (constants.height + kGroupHeight - 1) / kGroupHeight);
}

// Blurs a slot in place by way of the scratch slot, whose previous content is lost unless both tap
// counts are 0. Horizontal goes from slot to scratch and vertical from scratch to slot; a
// direction with 0 taps is replaced by a plain copy.
void GpuContext::BlurTexture(MorixConstants& constants, int slot, uint32_t tapsH, float sigmaH,
                             uint32_t tapsV, float sigmaV) {
  const std::array<int, 1> target = {slot};
  constexpr std::array<int, 1> kScratch = {kScratchSlot};
  if (tapsH > 0) {
    // Both directions share these two fields. That works because RunStage uploads them before the
    // vertical settings replace them.
    constants.blurSigma = sigmaH;
    constants.blurTaps = tapsH;
    RunStage(constants, kStageBlurHorizontal, target, kScratch);
  } else if (tapsV > 0) {
    // The vertical stage reads from scratch, so the unblurred pixels have to be put there first.
    device->CopyTexture(slot, kScratchSlot);
  } else {
    return;
  }
  if (tapsV > 0) {
    constants.blurSigma = sigmaV;
    constants.blurTaps = tapsV;
    RunStage(constants, kStageBlurVertical, kScratch, target);
  } else {
    device->CopyTexture(kScratchSlot, slot);
  }
}

bool GpuContext::ReadBack(uint32_t width, uint32_t height, WorkImage& output, const SourceFrame& frame) {
  ReadbackRows rows;
  for (;;) {
    const ReadbackState state = device->MapReadback(rows);
    if (state == ReadbackState::Ready) {
      break;
    }
    if (state == ReadbackState::Failed) {
      throw std::runtime_error("GPU readback failed");
    }
    // Nothing is mapped at this point, so leaving needs no unmap.
    if (AbortRequested(frame)) {
      return false;
    }
    device->WaitBeforeNextPoll();
  }
  // Placed after the loop, because only a Ready poll leaves a mapping, and before the check below,
  // so that its throw unmaps too.
  MappedReadback mapped(*device);

  const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
  // A mapping narrower than a row would make the copy read past it; count it as a failed readback.
  if (rows.data == nullptr || rows.rowPitch < rowBytes) {
    throw std::runtime_error("GPU readback failed");
  }
  // Replaced only once the mapping has proved usable; a stop or failure before this leaves the
  // caller's image alone.
  output = WorkImage(static_cast<int32_t>(width), static_cast<int32_t>(height));
  const std::byte* source = rows.data;
  const size_t pitch = rows.rowPitch;
  // Rows write to separate destinations and can therefore run in parallel, but all must be
  // finished before `mapped` goes out of scope. The source steps by the pitch, which may include
  // padding: 100 pixels of 16 bytes make 1600 bytes, yet with a pitch of 1792 row 2 starts at byte
  // 3584.
  ParallelRows(static_cast<int32_t>(height), [&](int32_t row) {
    std::memcpy(output.Row(row), source + static_cast<size_t>(row) * pitch, rowBytes);
  });
  return true;
}

}  // namespace morix

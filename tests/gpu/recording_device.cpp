/*
 * Stands in for a GPU device in tests: calls on it become lines of text in a shared log, and its
 * textures are plain vectors in memory. A script can make a chosen call fail, run a hook at each
 * recorded call, hold back the readback for some polls and run a function in place of the shader.
 * Data goes from UploadImage into a texture slot, through Dispatch and CopyTexture between slots,
 * and by StartReadback into a padded buffer that MapReadback hands out. Textures must be created
 * before they are uploaded to, copied or read back, since slots are looked up with a bounds check
 * that throws.
 */
#include "tests/gpu/recording_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace morix::testing {
namespace {

// Slots 1, 2 and 3 give "[1 2 3]", the form that log prefixes in the tests have to match.
std::string SlotList(std::span<const int> slots) {
  std::string text = "[";
  for (size_t i = 0; i < slots.size(); ++i) {
    text += (i == 0 ? "" : " ") + std::to_string(slots[i]);
  }
  return text + "]";
}

// The format must hold exactly one conversion for a double; text beyond 63 characters is cut off.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

void CallLog::Add(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> CallLog::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

// Searches a copy taken by Lines(), so it must not hold the mutex itself: Lines() locks it, and a
// std::mutex cannot be locked twice by one thread.
std::vector<std::string> CallLog::Matching(const std::string& prefix) {
  std::vector<std::string> matching;
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) {
      matching.push_back(line);
    }
  }
  return matching;
}

// The poll count is read from script_, not from the parameter, which has been moved from by then;
// script_ therefore has to be declared before pollsLeft_.
RecordingDevice::RecordingDevice(std::shared_ptr<CallLog> log, RecordingScript script)
    : log_(std::move(log)), script_(std::move(script)), pollsLeft_(script_.stillDrawingPolls) {
  log_->Add("create device");
}

RecordingDevice::~RecordingDevice() {
  log_->Add("destroy device");
}

// Logs first, so a call that fails or whose hook throws still leaves its line. The result matters
// only to callers that can report failure; the others drop it.
bool RecordingDevice::Record(const std::string& line) {
  log_->Add(line);
  if (script_.beforeCall) {
    script_.beforeCall(line);
  }
  // A prefix match, so "texture 1" also matches "texture 10 ...". Only the match numbered
  // failOccurrence fails: with 2, the first passes, the second fails and later ones pass again.
  if (!script_.failAt.empty() && line.rfind(script_.failAt, 0) == 0) {
    return ++matches_ != script_.failOccurrence;
  }
  return true;
}

void RecordingDevice::ReleaseFrameResources() {
  Record("release frame resources");
  textures_.clear();
  readback_.clear();
  width_ = height_ = 0;
}

bool RecordingDevice::CreateTexture(int slot, uint32_t width, uint32_t height) {
  if (!Record("texture " + std::to_string(slot) + " " + std::to_string(width) + "x" +
              std::to_string(height))) {
    return false;
  }
  textures_.resize(std::max<size_t>(textures_.size(), static_cast<size_t>(slot) + 1));
  textures_[static_cast<size_t>(slot)].assign(static_cast<size_t>(width) * height, RgbaF{});
  // One size serves all slots, so readback and the scripted program rely on the textures of a
  // frame being equally large.
  width_ = width;
  height_ = height;
  return true;
}

bool RecordingDevice::CreateSourceView(int slot) {
  return Record("source view " + std::to_string(slot));
}

bool RecordingDevice::CreateOutputView(int slot) {
  return Record("output view " + std::to_string(slot));
}

bool RecordingDevice::CreateReadbackTexture(uint32_t width, uint32_t height) {
  return Record("readback texture " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingDevice::BeginFrame() {
  Record("begin frame");
  // Keeps a dispatch made before this frame's first level constants from naming the previous
  // frame's tiles.
  levelConstants_ = {};
}

void RecordingDevice::UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) {
  Record("upload image " + std::to_string(slot) + " pitch " + std::to_string(rowPitch));
  std::vector<RgbaF>& texture = textures_.at(static_cast<size_t>(slot));
  // Pixels are taken as tightly packed; the row pitch is only logged.
  std::copy_n(pixels.begin(), std::min(pixels.size(), texture.size()), texture.begin());
}

void RecordingDevice::BindProgram() {
  Record("bind program");
}

void RecordingDevice::UploadConstants(const MorixConstants& constants) {
  Record("constants stage " + std::to_string(constants.stage) + Format(" sigma %g", constants.blurSigma) +
         " taps " + std::to_string(constants.blurTaps) + " size " + std::to_string(constants.width) + "x" +
         std::to_string(constants.height));
  constants_ = constants;
}

bool RecordingDevice::CreateLevelConstantBuffer() {
  return Record("level constant buffer");
}

// The adding rectangle and the adding tile count appear in the line only when they are above zero,
// so expected lines must leave them out otherwise.
void RecordingDevice::UploadLevelConstants(const LevelConstants& constants) {
  Record("level constants " + std::to_string(constants.originX) + "," + std::to_string(constants.originY) +
         " to " + std::to_string(constants.endX) + "," + std::to_string(constants.endY) + " level " +
         std::to_string(constants.levelIndex) + " of " + std::to_string(constants.levelCount) +
         Format(" at %g", constants.levelRadius) +
         (constants.levelRight > 0
              ? " adding " + std::to_string(constants.levelLeft) + "," + std::to_string(constants.levelTop) +
                    " to " + std::to_string(constants.levelRight) + "," +
                    std::to_string(constants.levelBottom)
              : std::string()) +
         (constants.addingTiles > 0 ? " on its first " + std::to_string(constants.addingTiles) + " tiles"
                                    : std::string()));
  levelConstants_ = constants;
}

bool RecordingDevice::UploadTiles(std::span<const TileRecord> tiles) {
  // The list is replaced even when the recorded call then reports failure.
  tiles_.assign(tiles.begin(), tiles.end());
  return Record("upload tiles " + std::to_string(tiles.size()));
}

void RecordingDevice::Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots,
                               uint32_t groupsX, uint32_t groupsY) {
  // A dispatch over tiles names them (column,row in tiles), read from the uploaded list as the program reads
  // them.
  std::string over;
  // With four tiles uploaded, firstTile 3 and tileCount 2, this names the last tile and then
  // writes "missing" instead of reading past the list.
  for (uint32_t i = 0; i < levelConstants_.tileCount; ++i) {
    const size_t at = static_cast<size_t>(levelConstants_.firstTile) + i;
    over += at < tiles_.size()
                ? " " + std::to_string(TileColumn(tiles_[at])) + "," + std::to_string(TileRow(tiles_[at]))
                : std::string(" missing");
  }
  Record("dispatch " + SlotList(sourceSlots) + " -> " + SlotList(outputSlots) + " groups " +
         std::to_string(groupsX) + "x" + std::to_string(groupsY) + (over.empty() ? "" : " over" + over));
  // Runs after the line is logged and works directly on textures_, with the constants uploaded
  // last.
  if (script_.program) {
    script_.program(constants_, sourceSlots, outputSlots, textures_, width_, height_);
  }
}

void RecordingDevice::CopyTexture(int fromSlot, int toSlot) {
  Record("copy " + std::to_string(fromSlot) + " -> " + std::to_string(toSlot));
  textures_.at(static_cast<size_t>(toSlot)) = textures_.at(static_cast<size_t>(fromSlot));
}

void RecordingDevice::SubmitFrame() {
  Record("submit frame");
}

// Takes a snapshot, so later dispatches do not change what is mapped. With rows of 384 bytes, 16
// rows and a rowPadding of 16, the pitch is 400 and the buffer holds 6400 + 384 bytes, or 1696
// floats; the gaps between rows keep the padding marker.
void RecordingDevice::StartReadback(int slot) {
  Record("start readback " + std::to_string(slot));
  const size_t rowBytes = static_cast<size_t>(width_) * sizeof(RgbaF);
  const size_t pitch = Pitch();
  // Room for every row at the pitch plus one whole row, so that even a too narrow pitch stays inside.
  readback_.assign((pitch * height_ + rowBytes) / sizeof(float), kPaddingMarker);
  const std::vector<RgbaF>& texture = textures_.at(static_cast<size_t>(slot));
  for (uint32_t y = 0; y < height_; ++y) {
    std::memcpy(reinterpret_cast<std::byte*>(readback_.data()) + y * pitch,
                texture.data() + static_cast<size_t>(y) * width_, rowBytes);
  }
}

// With stillDrawingPolls at 2, two calls return StillDrawing and the third Ready, leaving three
// "map" lines. The count then starts over for the next readback. A scripted failure comes before
// the count and uses up no poll. The rows point into readback_, so they hold only until it is
// refilled or cleared.
ReadbackState RecordingDevice::MapReadback(ReadbackRows& rows) {
  if (!Record("map")) {
    return ReadbackState::Failed;
  }
  if (pollsLeft_ > 0) {
    --pollsLeft_;
    return ReadbackState::StillDrawing;
  }
  pollsLeft_ = script_.stillDrawingPolls;
  mapped_ = true;
  rows.data = reinterpret_cast<const std::byte*>(readback_.data());
  rows.rowPitch = Pitch();
  return ReadbackState::Ready;
}

// Computed in signed 64 bits so that a negative rowPadding gives a pitch narrower than a row.
size_t RecordingDevice::Pitch() const {
  return static_cast<size_t>(static_cast<int64_t>(width_) * static_cast<int64_t>(sizeof(RgbaF)) +
                             script_.rowPadding);
}

void RecordingDevice::WaitBeforeNextPoll() {
  Record("wait");
}

void RecordingDevice::UnmapReadback() {
  // An unmap without a successful map before it gets its own wording, so a test can spot the
  // unpaired call in the log.
  Record(mapped_ ? "unmap" : "unmap without a mapping");
  mapped_ = false;
}

// Devices made by one factory share the log, but each gets its own copy of the script and its own
// poll count.
std::function<std::unique_ptr<GpuDevice>()> RecordingFactory(std::shared_ptr<CallLog> log,
                                                             RecordingScript script) {
  return [log = std::move(log), script = std::move(script)]() -> std::unique_ptr<GpuDevice> {
    return std::make_unique<RecordingDevice>(log, script);
  };
}

}  // namespace morix::testing

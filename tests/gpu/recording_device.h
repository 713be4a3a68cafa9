#pragma once

// A GpuDevice that records every call as a line of text and imitates the GPU's memory well enough to test the
// pass sequence: uploads land in the slot's texture, copies copy, the readback returns the image slot with a
// chosen row padding. Dispatches compute nothing unless a test gives them a body.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gpu_device.h"

namespace morix::testing {

struct RecordingScript {
  // The `failOccurrence`-th call whose line starts with this text fails (creation steps return false; "map"
  // returns Failed); later ones succeed again. Empty: nothing fails.
  std::string failAt;
  int failOccurrence = 1;
  // How many polls answer StillDrawing before the map succeeds.
  int stillDrawingPolls = 0;
  // Bytes added to each row pitch of the mapped readback (filled with a marker value); negative makes the
  // pitch narrower than a row, as a faulty driver might.
  int rowPadding = 0;
  // Runs before each call is carried out, with the call's line; may block or throw.
  std::function<void(const std::string&)> beforeCall;
  // Stands in for the program: called for every dispatch with the current record and all slot textures.
  std::function<void(const MorixConstants&, std::span<const int>, std::span<const int>,
                     std::vector<std::vector<RgbaF>>&, uint32_t width, uint32_t height)>
      program;
};

// Scripts that change one thing each.
inline RecordingScript FailAt(std::string callPrefix, int occurrence = 1) {
  RecordingScript script;
  script.failAt = std::move(callPrefix);
  script.failOccurrence = occurrence;
  return script;
}
inline RecordingScript StillDrawing(int polls) {
  RecordingScript script;
  script.stillDrawingPolls = polls;
  return script;
}
inline RecordingScript PaddedRows(int bytes) {
  RecordingScript script;
  script.rowPadding = bytes;
  return script;
}
inline RecordingScript BeforeEachCall(std::function<void(const std::string&)> hook) {
  RecordingScript script;
  script.beforeCall = std::move(hook);
  return script;
}

// The lines recorded by a device; shared so that a test can read them after the context took the device.
// Access is locked because a test may look while another thread renders.
class CallLog {
 public:
  void Add(std::string line);
  std::vector<std::string> Lines();
  void Clear();
  // The lines that start with `prefix`, in order.
  std::vector<std::string> Matching(const std::string& prefix);

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingDevice final : public GpuDevice {
 public:
  RecordingDevice(std::shared_ptr<CallLog> log, RecordingScript script);
  ~RecordingDevice() override;

  void ReleaseFrameResources() override;
  bool CreateTexture(int slot, uint32_t width, uint32_t height) override;
  bool CreateSourceView(int slot) override;
  bool CreateOutputView(int slot) override;
  bool CreateReadbackTexture(uint32_t width, uint32_t height) override;
  void BeginFrame() override;
  void UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) override;
  void BindProgram() override;
  void UploadConstants(const MorixConstants& constants) override;
  bool CreateLevelConstantBuffer() override;
  void UploadLevelConstants(const LevelConstants& constants) override;
  bool UploadTiles(std::span<const TileRecord> tiles) override;
  void Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots, uint32_t groupsX,
                uint32_t groupsY) override;
  void CopyTexture(int fromSlot, int toSlot) override;
  void StartReadback(int slot) override;
  void SubmitFrame() override;
  ReadbackState MapReadback(ReadbackRows& rows) override;
  void WaitBeforeNextPoll() override;
  void UnmapReadback() override;

  // The value written into row padding, so a test can tell padding from pixels.
  static constexpr float kPaddingMarker = -12345.0f;

 private:
  // Records `line`, runs the script's hook, and tells whether this call is the one scripted to fail.
  bool Record(const std::string& line);
  // The readback's row pitch in bytes (a multiple of 4 in every test).
  size_t Pitch() const;

  std::shared_ptr<CallLog> log_;
  RecordingScript script_;
  int matches_ = 0;
  int pollsLeft_;
  bool mapped_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  MorixConstants constants_{};
  LevelConstants levelConstants_{};  // the frame's last, or none
  std::vector<TileRecord> tiles_;
  std::vector<std::vector<RgbaF>> textures_;
  std::vector<float> readback_;  // rows of width * 4 floats plus the padding
};

// A factory for SharedGpuBackend that makes recording devices writing to `log`.
std::function<std::unique_ptr<GpuDevice>()> RecordingFactory(std::shared_ptr<CallLog> log,
                                                             RecordingScript script = {});

}  // namespace morix::testing

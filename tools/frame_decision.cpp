/*
 * Decides from the files on disk whether a frame is rendered or skipped. A missing input is looked
 * for first; then an existing output is decoded in full and its recorded settings are compared
 * with the frame's values. A verdict without a skip status means render, with a reason only when
 * an existing output is to be replaced.
 */
#include "tools/frame_decision.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "tools/recorded_settings.h"

namespace morix {

ExistingOutput ExamineOutput(const std::string& path) {
  ExistingOutput found;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
  found.exists = true;
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  if (!in) {
    OIIO::geterror();  // the failure is the answer; leave no message for the next call on this thread
    return found;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.deep || spec.width < 1 || spec.height < 1 || spec.nchannels < 1) return found;
  if (const OIIO::ParamValue* recorded = spec.find_attribute("morix:settings", OIIO::TypeDesc::STRING)) {
    found.settings = recorded->get_string();
  }
  // Each factor is widened before multiplying: 30000 x 20000 x 1 x 4 is 2,400,000,000, past a
  // 32-bit int.
  std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(spec.depth) *
                            size_t(spec.nchannels));
  // Some readers fill a damaged strip with black and still answer true; a recorded error counts all the same.
  const bool read = in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
  // Both error states are queried before the geterror calls below clear them.
  found.complete = read && !in->has_error() && !OIIO::has_error();
  in->geterror();
  OIIO::geterror();
  return found;
}

bool IsCompleteImage(const std::string& path) {
  return ExamineOutput(path).complete;
}

FrameVerdict DecideFrame(const FrameJob& job, const FrameChoices& choices, const ParamValues& frameValues,
                         std::optional<int32_t> frame) {
  if (choices.skipMissing) {
    struct stat st {};
    // Only ENOENT counts as a gap; after another failure, such as EACCES, the frame goes on to the
    // checks below.
    if (::stat(job.input.c_str(), &st) != 0 && errno == ENOENT)
      return {FrameOutcome::Status::SkippedMissing, {}};
  }
  if (!choices.skipExisting) return {};
  const ExistingOutput existing = ExamineOutput(job.output);
  if (!existing.exists) return {};
  if (!existing.complete) return {std::nullopt, "the output is not a complete image"};
  // Without recorded settings there is nothing to compare, so completeness alone keeps the output.
  if (!existing.settings) return {FrameOutcome::Status::SkippedExisting, {}};
  std::optional<std::string> differ = RecordedSettingsDiffer(*existing.settings, frameValues, frame);
  if (!differ) return {FrameOutcome::Status::SkippedExisting, {}};
  return {std::nullopt, std::move(*differ)};
}

}  // namespace morix

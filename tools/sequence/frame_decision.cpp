#include "tools/sequence/frame_decision.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "tools/cli_errors.h"
#include "tools/image_files/image_decode.h"
#include "tools/sequence/recorded_settings.h"
#include "tools/sequence/render_memory.h"

namespace morix {

ExistingOutput ExamineOutput(const std::string& path) {
  ExistingOutput found;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
  found.exists = true;
  // A damaged output is one to render again: its decode goes the way an input's does, so it cannot crash
  // the run or print a format library's line, and a header claiming more than the machine holds is no
  // reason to run out of memory.
  const std::optional<uint64_t> memory = UsableMemoryBytes();
  const HeaderCheck fits = [&memory](const std::string& file, const OIIO::ImageSpec& spec) {
    const double bytes = double(spec.width) * double(spec.height) * double(spec.depth) *
                         double(spec.nchannels) * sizeof(float);
    if (memory && bytes > double(*memory)) throw FileError(file, "too large to read");
  };
  std::unique_ptr<OIIO::ImageInput> in;
  try {
    in = OpenImageFile(path, nullptr, fits);
    fits(path, in->spec());
  } catch (const CliError&) {
    OIIO::geterror();  // the failure is the answer; leave no message for the next call on this thread
    return found;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.deep || spec.width < 1 || spec.height < 1 || spec.nchannels < 1 || spec.depth > 1) return found;
  if (const OIIO::ParamValue* recorded = spec.find_attribute("morix:settings", OIIO::TypeDesc::STRING)) {
    found.settings = recorded->get_string();
  }
  std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels));
  // Some readers fill a damaged strip with black and still answer true; a recorded error counts all the same.
  found.complete = DecodePixels(*in, pixels.data()).empty();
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
    if (::stat(job.input.c_str(), &st) != 0 && errno == ENOENT)
      return {FrameOutcome::Status::SkippedMissing, {}};
  }
  if (!choices.skipExisting) return {};
  const ExistingOutput existing = ExamineOutput(job.output);
  if (!existing.exists) return {};
  if (!existing.complete) return {std::nullopt, "the output is not a complete image"};
  if (!existing.settings) return {FrameOutcome::Status::SkippedExisting, {}};
  std::optional<std::string> differ =
      RecordedSettingsDiffer(*existing.settings, frameValues, choices.output, frame);
  if (!differ) return {FrameOutcome::Status::SkippedExisting, {}};
  return {std::nullopt, std::move(*differ)};
}

}  // namespace morix

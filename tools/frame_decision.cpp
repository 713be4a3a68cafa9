#include "tools/frame_decision.h"

#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace morix {

bool IsCompleteImage(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  if (!in) {
    OIIO::geterror();  // the failure is the answer; leave no message for the next call on this thread
    return false;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.deep || spec.width < 1 || spec.height < 1 || spec.nchannels < 1) return false;
  std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(spec.depth) *
                            size_t(spec.nchannels));
  // Some readers fill a damaged strip with black and still answer true; a recorded error counts all the same.
  const bool read = in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
  const bool whole = read && !in->has_error() && !OIIO::has_error();
  in->geterror();
  OIIO::geterror();
  return whole;
}

std::optional<FrameOutcome::Status> DecideFrame(const FrameJob& job, const FrameChoices& choices) {
  if (choices.skipMissing) {
    struct stat st {};
    if (::stat(job.input.c_str(), &st) != 0 && errno == ENOENT) return FrameOutcome::Status::SkippedMissing;
  }
  if (choices.skipExisting && IsCompleteImage(job.output)) return FrameOutcome::Status::SkippedExisting;
  return std::nullopt;
}

}  // namespace morix

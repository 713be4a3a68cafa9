#include "tools/image_files/image_encode.h"

#include <cstring>
#include <optional>
#include <vector>

#include "tools/cli_errors.h"
#include "tools/image_files/colour_space.h"
#include "tools/image_files/descriptor_proxy.h"
#include "tools/image_files/image_decode.h"
#include "tools/image_files/output_file.h"

namespace morix {
namespace {

// Empty when `path` reads back as a whole image of the size and channel count of `spec`; else the reason.
std::string ReadBackProblem(const std::string& path, const OIIO::ImageSpec& spec) {
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  if (!in) return OneLine(OIIO::geterror());
  const OIIO::ImageSpec& got = in->spec();
  if (got.width != spec.width || got.height != spec.height || got.nchannels != spec.nchannels) {
    return "it reads back with another size";
  }
  std::vector<float> pixels(size_t(got.width) * size_t(got.height) * size_t(got.nchannels));
  // Decoded as an input is: a file written short must not crash the library's parallel inflation.
  return DecodePixels(*in, pixels.data());
}

// The TIFF writer of this image library loses the image's directory when it writes an sRGB picture's EXIF
// directory through a proxy, and still reports success: such a file is written by name and read back.
bool ExifBreaksTheProxy(const std::string& formatName, const OIIO::ImageSpec& spec) {
  return formatName == "tiff" && (IsSrgbSpace(std::string(spec.get_string_attribute("oiio:ColorSpace"))) ||
                                  spec.find_attribute("Exif:ColorSpace") != nullptr);
}

// Writes the pixels into the temporary file of `pending` with `writer` and closes it. Empty when the file
// is whole, else the reason.
std::string Encode(std::unique_ptr<OIIO::ImageOutput> writer, const PendingOutput& pending,
                   const OIIO::ImageSpec& spec, const float* pixels, OIIO::stride_t pixelStride) {
  // The proxy outlives the writer, whose destructor still flushes into it after a failure.
  std::optional<DescriptorProxy> file;
  if (writer->supports("ioproxy") != 0 && !ExifBreaksTheProxy(writer->format_name(), spec)) {
    file.emplace(pending.TempPath(), pending.Descriptor());
    writer->set_ioproxy(&*file);
  }
  const std::unique_ptr<OIIO::ImageOutput> out = std::move(writer);
  const bool written = out->open(pending.TempPath(), spec) &&
                       out->write_image(OIIO::TypeDesc::FLOAT, pixels, pixelStride) && out->close();
  if (file && file->WriteError() != 0) return std::strerror(file->WriteError());
  if (!written) return OneLine(out->geterror());
  if (file) return {};
  // The other writers open the file by name, out of reach of the proxy's checks, and some of them do not
  // report a short write: SGI's seeks past the writes that failed and leaves a file of full size with
  // holes, which read back as black. A hole is taken as a lost write (a file system that stores runs of
  // zeros as holes would make such an output fail safely); a file that does not read back whole is too.
  if (pending.HasHole()) return "the written file is incomplete (part of it was never written)";
  const std::string problem = ReadBackProblem(pending.TempPath(), spec);
  return problem.empty() ? problem : "the written file is incomplete (" + problem + ")";
}

}  // namespace

void WriteCheckedImage(const std::string& target, std::unique_ptr<OIIO::ImageOutput> writer,
                       const OIIO::ImageSpec& spec, const float* pixels, OIIO::stride_t pixelStride,
                       TempFileSlot slot) {
  PendingOutput pending(target, slot);
  const std::string problem = Encode(std::move(writer), pending, spec, pixels, pixelStride);
  if (!problem.empty()) throw FileError(target, "cannot write: " + problem);
  pending.Commit();
}

}  // namespace morix

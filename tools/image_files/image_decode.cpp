#include "tools/image_files/image_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>

#include "tools/cli_errors.h"
#include "tools/image_files/header_claim.h"
#include "tools/image_files/image_io.h"
#include "tools/image_files/png_check.h"

namespace morix {
namespace {

// TIFF's deflate compression, whose strips the image library inflates itself, on its thread pool.
constexpr int kTiffDeflate = 8;

bool IsTiffDeflateStrips(const OIIO::ImageInput& in) {
  const OIIO::ImageSpec& spec = in.spec();
  return std::string(in.format_name()) == "tiff" && spec.tile_width == 0 &&
         spec.get_int_attribute("tiff:Compression", 0) == kTiffDeflate;
}

// Any exception of the image library's own but running out of memory, as a reason.
template <class Call>
std::string ReasonOfThrow(Call&& call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return OneLine(std::string("the image library failed: ") + e.what());
  }
  return {};
}

}  // namespace

std::string OneLine(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message.empty() ? "unknown error" : message;
}

std::unique_ptr<OIIO::ImageInput> OpenImageFile(const std::string& path, const OIIO::ImageSpec* config,
                                                const HeaderCheck& beforeDecode) {
  CheckInputFile(path);
  OIIO::geterror();  // a message left on this thread by an earlier call is not this file's
  // The PNG library prints the reason of every failure itself before the image library sees it; a file
  // that the check decodes whole never fails so.
  if (HasPngSignature(path)) {
    const std::string damage = PngDamage(path);
    if (!damage.empty()) throw FileError(path, "cannot read: " + OneLine(damage));
  }
  if (beforeDecode) {
    if (const std::optional<OIIO::ImageSpec> claim = ClaimedPicture(path)) beforeDecode(path, *claim);
  }
  std::unique_ptr<OIIO::ImageInput> in;
  const std::string thrown = ReasonOfThrow([&] { in = OIIO::ImageInput::open(path, config); });
  if (!thrown.empty()) throw FileError(path, "cannot read: " + thrown);
  if (!in) throw FileError(path, "cannot read: " + OneLine(OIIO::geterror()));
  return in;
}

std::string DecodePixels(OIIO::ImageInput& in, float* data) {
  const OIIO::ImageSpec& spec = in.spec();
  const int channels = spec.nchannels;
  bool read = true;
  const std::string thrown = ReasonOfThrow([&] {
    if (IsTiffDeflateStrips(in)) {
      // One row at a time takes the library's serial path: libtiff inflates and checks each strip. A range
      // of whole strips would go to the parallel inflation, whose failures are not all reported and which,
      // when a row after the whole strips fails, frees its buffers under the threads still inflating.
      const size_t rowFloats = size_t(spec.width) * size_t(channels);
      for (int y = 0; y < spec.height && read; ++y) {
        read = in.read_scanlines(0, 0, spec.y + y, spec.y + y + 1, 0, 0, channels, OIIO::TypeDesc::FLOAT,
                                 data + size_t(y) * rowFloats);
      }
    } else {
      // A tiled TIFF's deflate tiles go to the same pool, and a read ends before their inflation has
      // reported; an input asked to use one thread reads its tiles one by one. Other formats ignore it.
      if (std::string(in.format_name()) == "tiff") in.threads(1);
      read = in.read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, data);
    }
  });
  if (!thrown.empty()) return thrown;
  // Some readers log a damaged strip or row, fill it with black and still answer true; a recorded error
  // fails the read all the same.
  if (read && !in.has_error() && !OIIO::has_error()) return {};
  std::string reason = in.geterror();
  const std::string global = OIIO::geterror();
  if (reason.empty()) reason = global;
  return OneLine(reason);
}

}  // namespace morix

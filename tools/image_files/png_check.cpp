#include "tools/image_files/png_check.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace morix {
namespace {

// What a decode needs across the library's jump back on an error. Lives outside the frame that calls
// setjmp, so the jump skips no destructor.
struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_byte> row;
  char reason[200] = {};
};

// Records the first reason and jumps back: an error function that returns would let the library print the
// reason itself ("libpng error: ...") before jumping.
[[noreturn]] void RecordError(png_structp png, png_const_charp message) {
  auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
  if (decode->reason[0] == '\0') {
    std::snprintf(decode->reason, sizeof decode->reason, "%s", message != nullptr ? message : "PNG error");
  }
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Every row of every pass, then the chunks after the pixels, as a full read goes. Holds no object with a
// destructor: the library's longjmp lands in it.
bool DecodeRows(PngDecode& decode, std::FILE* file) {
  if (setjmp(png_jmpbuf(decode.png))) return false;
  png_init_io(decode.png, file);
  png_read_info(decode.png, decode.info);
  const int passes = png_set_interlace_handling(decode.png);
  png_read_update_info(decode.png, decode.info);
  const png_uint_32 height = png_get_image_height(decode.png, decode.info);
  decode.row.resize(png_get_rowbytes(decode.png, decode.info));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(decode.png, decode.row.data(), nullptr);
  }
  png_read_end(decode.png, nullptr);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool HasPngSignature(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  png_byte head[8];
  return std::fread(head, 1, sizeof head, file.get()) == sizeof head &&
         png_sig_cmp(head, 0, sizeof head) == 0;
}

std::string PngDamage(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::strerror(errno);
  PngDecode decode;
  decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, RecordError, IgnoreWarning);
  if (decode.png == nullptr) return "out of memory";
  decode.info = png_create_info_struct(decode.png);
  const bool whole = decode.info != nullptr && DecodeRows(decode, file.get());
  png_destroy_read_struct(&decode.png, &decode.info, nullptr);
  if (whole) return {};
  return decode.reason[0] != '\0' ? decode.reason : "damaged PNG data";
}

}  // namespace morix

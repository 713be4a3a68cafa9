// The renderer's image loading on fuzzer bytes written to a file: any input is read or refused with the
// renderer's file error, never a crash, a hang or an allocation the file cannot justify.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "tools/cli_errors.h"
#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/image_io.h"
#include "tools/render_memory.h"

namespace morix::fuzz {
namespace {

// The extensions of the readers a render farm meets, so each reader's parser sees the bytes first.
constexpr const char* kExtensions[] = {"exr", "tif", "png", "jpg", "bmp", "tga", "sgi", "hdr",
                                       "ppm", "dpx", "cin", "psd", "ico", "iff", "rla", "pic"};

// One scratch folder per process, removed at exit (each case removes its file).
char scratch[] = "/tmp/morix-fuzz-XXXXXX";

const char* ScratchFolder() {
  static const bool made = [] {
    if (::mkdtemp(scratch) == nullptr) std::abort();
    std::atexit([] { ::rmdir(scratch); });
    return true;
  }();
  (void)made;
  return scratch;
}

// The memory a fuzzed header may claim, as if the machine had this much: a run explores parsers, not
// legitimately huge pictures, and must stay inside the fuzzer's memory limit. The renderer's own check
// refuses larger headers before any pixel memory is taken.
constexpr uint64_t kFuzzMemoryBytes = uint64_t{256} << 20;

}  // namespace

void ImageCase(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const auto choice = in.Take<uint8_t>();
  const char* extension = kExtensions[choice % std::size(kExtensions)];
  std::optional<PixelDepth> depth;
  if ((choice & 0x30) != 0) depth = static_cast<PixelDepth>(((choice >> 4) & 3) - 1);
  const std::string path = std::string(ScratchFolder()) + "/in." + extension;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (in.Left() > 0 && std::fwrite(in.Rest(), 1, in.Left(), f) != in.Left()) std::abort();
  if (std::fclose(f) != 0) std::abort();
  try {
    const HeaderCheck fits = [depth](const std::string& file, const OIIO::ImageSpec& spec) {
      CheckFrameFits(file, spec, depth, BokehSettings{}, EffectOptions{}, kFuzzMemoryBytes);
    };
    ReadImage(path, depth, fits);
  } catch (const CliError& e) {
    if (e.ExitCode() != kExitFileError) std::abort();
  }
  ::unlink(path.c_str());
}

}  // namespace morix::fuzz

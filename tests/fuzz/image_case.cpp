// The renderer's image loading on fuzzer bytes written to a file: any input is read or refused with the
// renderer's file error, never a crash, a hang or an allocation the file cannot justify.

#include <unistd.h>

#include <optional>
#include <string>

#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/cli_errors.h"
#include "tools/image_files/image_io.h"
#include "tools/sequence/render_memory.h"

namespace morix::fuzz {

void ImageCase(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const auto choice = in.Take<uint8_t>();
  const char* extension = kExtensions[choice % kExtensionCount];
  std::optional<PixelDepth> depth;
  if ((choice & 0x30) != 0) depth = static_cast<PixelDepth>(((choice >> 4) & 3) - 1);
  const std::string path = WriteScratchFile("in", extension, in.Rest(), in.Left());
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

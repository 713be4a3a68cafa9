// The renderer's map loading on fuzzer bytes written to a file: any map is read or refused with the
// renderer's file error, never a crash, a hang or an allocation the file cannot justify.

#include <unistd.h>

#include <memory>
#include <string>

#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_file.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/cli_errors.h"
#include "tools/image_files/image_decode.h"
#include "tools/image_files/map_file.h"
#include "tools/options/defocus_plan.h"

namespace morix::fuzz {

void MapCase(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const auto choice = in.Take<uint8_t>();
  const char* extension = kExtensions[choice % kExtensionCount];
  DefocusPlan plan;
  plan.kind = (choice & 0x40) != 0 ? MapKind::Depth : MapKind::Blur;
  plan.option = plan.kind == MapKind::Depth ? "--depth-map" : "--blur-map";
  if ((choice & 0x80) != 0) plan.channel = "A";
  const std::string path = WriteScratchFile("map", extension, in.Rest(), in.Left());
  try {
    CheckMapFile(path, plan, kFuzzMemoryBytes);
    // The map's own window stands for the input's, so that every map that opens is decoded; CheckMapFile
    // has refused the headers that claim more than the memory a fuzzed file may.
    const OIIO::ImageSpec input = OpenImageFile(path)->spec();
    const MapValues map = ReadMapValues(path, plan, input, kFuzzMemoryBytes);
    if (map.values.size() != size_t(input.width) * size_t(input.height)) std::abort();
  } catch (const CliError& e) {
    if (e.ExitCode() != kExitFileError) std::abort();
  }
  ::unlink(path.c_str());
}

}  // namespace morix::fuzz

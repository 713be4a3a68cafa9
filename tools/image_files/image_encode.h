#pragma once

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>

#include "tools/image_files/interrupt.h"

namespace morix {

// Writes the image that `spec` describes to `target` with `writer` (made for `target`'s name), from the
// float pixels at `pixels`, `pixelStride` bytes apart (rows packed; a stride wider than the image spec's
// channels leaves the rest of each pixel out), through a temporary file beside `target` that the signal path
// knows in `slot` (PendingOutput). The target is replaced only by a file that was written whole (every write
// checked, or where the writer opens the file by name, no hole and a whole read-back) and flushed to the
// disk. Throws CliError (exit code 1) "<target>: cannot write: <reason>" on any failure, or with the
// interrupt's exit code after a stop, leaving `target` as it was and no temporary file.
void WriteCheckedImage(const std::string& target, std::unique_ptr<OIIO::ImageOutput> writer,
                       const OIIO::ImageSpec& spec, const float* pixels, OIIO::stride_t pixelStride,
                       TempFileSlot slot);

}  // namespace morix

#pragma once

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>

#include "tools/image_files/image_io.h"

namespace morix {

// Opens `path` for reading with OpenImageIO (`config`, when given, as the reader's hints), after
// CheckInputFile. A PNG file (found by its signature, whatever its name) is decoded to its end first, so
// that a damaged one is refused here with the PNG library's reason instead of its own line on standard
// error. A file whose reader takes memory by its header's claim as it opens it (see ClaimedPicture) is
// shown to `beforeDecode` first as the picture it claims, so that a header claiming more than the machine
// can hold is refused before that memory is taken. Throws CliError (exit code 1) "<path>:
// cannot read: <reason>", the image library's own exceptions included; whatever `beforeDecode` throws.
std::unique_ptr<OIIO::ImageInput> OpenImageFile(const std::string& path,
                                                const OIIO::ImageSpec* config = nullptr,
                                                const HeaderCheck& beforeDecode = {});

// Decodes every channel of the first subimage of `in` as floats into `data` (width x height x channels,
// interleaved), by a path that a damaged file cannot crash: the image library decodes the deflate strips
// and tiles of a TIFF on its own threads, and on a damaged file it may let those threads run on after the
// read has ended and its buffers are freed, or take a strip that failed to inflate as read. Such files are
// decoded on the calling thread, row by row or tile by tile, where each failure is recorded. Empty on
// success, else the reason in one line; a read that the reader logged as damaged fails too, and so does one
// that the image library ended with an exception of its own (std::bad_alloc excepted, which is rethrown).
std::string DecodePixels(OIIO::ImageInput& in, float* data);

// OpenImageIO's messages may span lines and repeat the file name; the CLI reports one line per failure.
std::string OneLine(std::string message);

}  // namespace morix

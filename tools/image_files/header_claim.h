#pragma once

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>

namespace morix {

// The picture that the header of the file at `path` claims, read without the image library, for the
// formats whose readers take memory by that claim as they open a file, before any check of ours could
// see it: a run-length coded BMP (decoded whole as it opens; 8-bit RGB) and an EXR file (a line buffer per
// decoding thread; the first part's data window, its channel count, as half floats). nullopt for any other
// file, or a header too damaged to say. Reads at most the first 64 KiB.
std::optional<OIIO::ImageSpec> ClaimedPicture(const std::string& path);

}  // namespace morix

#pragma once

#include <OpenImageIO/imageio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/image_files/host_image.h"
#include "tools/image_files/output_settings.h"

namespace morix {

// Which channels of a file carry red, green, blue and alpha. A grey image names its one colour channel three
// times; `alpha` is -1 when the file has none.
struct ChannelMap {
  int r = 0;
  int g = 0;
  int b = 0;
  int alpha = -1;
  friend bool operator==(const ChannelMap&, const ChannelMap&) = default;
};

// The channel map of `spec`: the channels named R, G and B when all three exist, otherwise the first three
// channels that are neither alpha nor depth, otherwise the first such channel as grey. Pure.
ChannelMap MapChannels(const OIIO::ImageSpec& spec);

// The engine depth of a file whose channels are of `format`: 8-bit types go through the engine as Bits8,
// 16-bit integers as Bits16, everything else (half, float, 32-bit integers) as Float32. Pure.
PixelDepth DepthForFormat(OIIO::TypeDesc format);

// An input picture: its pixels in the host's layout with colour premultiplied by alpha (alpha 1 where the
// file has none), placed at (0, 0), and the file's description (data and display windows, channel type,
// metadata) for the writer.
struct SourceImage {
  HostImage pixels;
  OIIO::ImageSpec spec;
  std::string formatName;  // the reader's format name, such as "openexr" or "png"
  bool hasAlpha = false;
  int subimages = 1;  // parts or pages in the file, counted up to 64; only the first is read
};

// Throws CliError (exit code 1) "<path>: cannot read: <reason>" unless `path` names an existing regular
// file (symbolic links followed): devices, pipes and directories are refused before any reader sees them.
void CheckInputFile(const std::string& path);

// Looks at a file's header before its pixels are read; throws to refuse the file.
using HeaderCheck = std::function<void(const std::string& path, const OIIO::ImageSpec& spec)>;

// Reads the first subimage of `path` at `depth`, or at DepthForFormat of the file when `depth` is unset.
// `checkHeader`, when set, sees the header before any pixel memory is taken. Throws CliError (exit code 1)
// "<path>: cannot read: <reason>" when the file is missing, not a regular file, not an image OpenImageIO
// knows, deep, or unreadable, a read that the reader itself recorded as damaged included;
// std::bad_alloc when memory runs out; whatever `checkHeader` throws. Safe to call on another thread than
// the one that renders.
SourceImage ReadImage(const std::string& path, std::optional<PixelDepth> depth,
                      const HeaderCheck& checkHeader = {});

// ReadImage into `source`, which may hold an earlier picture: its pixel memory is reused (see
// ReshapeHostImage), so a sequence of frames of one size and depth is read without fresh memory. Float
// pictures of up to four channels are decoded straight into that memory. On failure `source` holds no
// picture worth using (its description may be the new file's, its pixels anything).
void ReadImage(const std::string& path, std::optional<PixelDepth> depth, const HeaderCheck& checkHeader,
               SourceImage& source);

// What the writer chosen by the name of `target` can store. Throws CliError (exit code 1) "<target>: unknown
// image format" when no writer handles its extension.
struct OutputFormat {
  std::string name;         // the writer's format name, such as "openexr" or "png"
  bool dataWindow = false;  // stores a data window apart from the display window
  bool alpha = false;
};
OutputFormat ProbeOutputFormat(const std::string& target);

// Writes `pixels` to `target` in the format its name selects, through a temporary file renamed into place.
// `pixels.rect` is in the layer coordinates of `source`. Formats with a data window get `pixels.rect` as a
// data window inside the input's display window; others get the pixels as a plain image. The channel type
// and metadata follow `source` where the format allows; alpha is written when the input had it or the
// picture grew past the input (and the format stores it). Colour goes to the writer premultiplied, which
// turns it back into the format's own convention. The target is replaced only by a file that was written
// whole (every write checked, or the file read back where the writer opens it by name) and flushed to the
// disk; see PendingOutput for links, mode and owner. Throws CliError (exit code 1) on any failure, or with
// the interrupt's exit code after a stop, leaving `target` as it was and no temporary file. `settings`
// overrides the compression and the channel type, adds its attributes, tags the colour space and encodes
// linear values back as it says; the input's creation time is never carried over
// (IsCreationTimeAttribute). `rgbaScratch`, when given, holds the pixels on their way to the writer and keeps
// its memory for the next call.
void WriteImage(const std::string& target, const HostImage& pixels, const SourceImage& source,
                const OutputSettings& settings = {}, std::vector<float>* rgbaScratch = nullptr);

}  // namespace morix

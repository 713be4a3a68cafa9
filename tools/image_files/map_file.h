#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "params/map_radius.h"
#include "tools/options/defocus_plan.h"
#include "tools/sequence/render_memory.h"

namespace morix {

// One channel of a map file over the input's data window, as stored (no colour conversion: an 8-bit map's
// 255 is 1.0, and straight alpha is not multiplied in): the channel `plan.channel` names, else a
// one-channel map's channel, else the luminance (0.2126 R + 0.7152 G + 0.0722 B) of its colour channels.
struct MapValues {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> values;  // row-major, width x height
};

// Throws CliError (exit code 1) unless `path` is a map file that `plan` can read: "<path>: cannot read:
// ..." for a missing or unreadable file, "<path>: has no channel 'NAME' (its channels: R, G, B)" for a
// channel it lacks, "<path>: too large to read: ..." for a map whose decoded channels would take more than
// `memoryBytes` (nullopt: no limit). Reads the header only (a run-length coded BMP is decoded whole as
// the image library opens it).
void CheckMapFile(const std::string& path, const DefocusPlan& plan,
                  std::optional<uint64_t> memoryBytes = UsableMemoryBytes());

// The values of the map `path` over the data window of the input whose header is `input`. Throws CliError
// (exit code 1) for what CheckMapFile refuses, for a map whose data window does not cover the input's
// ("<path>: the map (100 x 80 pixels at 0,0) does not cover the input's data window (320 x 200 pixels at
// 0,0)"), for a map whose decoded channels would take more than `memoryBytes` ("<path>: too large to read:
// ..."; nullopt: no limit), and for a depth map holding NaN, zero or negative distances (naming the first
// such pixel, in input pixel coordinates, and their count).
MapValues ReadMapValues(const std::string& path, const DefocusPlan& plan, const OIIO::ImageSpec& input,
                        std::optional<uint64_t> memoryBytes = UsableMemoryBytes());

// The engine's view of one frame's map (at layer point (0, 0), where the command line places the input),
// and the focus it was made with.
struct DefocusPlanes {
  MapPlanes map;
  float focus = 0.0f;      // the value or distance in focus: the plan's, or the map's at --focus-at
  float farRadius = 0.0f;  // the radius of the farthest blur: the render's full radius, or the lens's
};

// The planes of `map` for a render of full radius `radius`. The focus is the plan's, or under --focus-at
// the map's value at that pixel; throws CliError (exit code 1) naming `path` when that pixel lies outside
// the map, or holds NaN (a blur map) or an infinite distance (a depth map), which focus on nothing.
// Under a lens, the radius follows from the lens (LensRule) on an image `imageWidth` full-resolution pixels
// wide, and `radius` is not used; a focus taken at --focus-at that the lens cannot focus on (not beyond its
// focal length) is refused in the same way.
DefocusPlanes MakeDefocusPlanes(const MapValues& map, const DefocusPlan& plan, float radius,
                                const std::string& path, double imageWidth = 0.0);

// Writes the share of the full radius per pixel (|radius| / `radius`: 0 in focus, 1 the full blur) of
// `planes`, which cover the data window of the input whose header is `input`, to `target` as a one-channel
// image of the format its name selects (float where the format stores it). A format with a data window
// gets the input's data window and display window, so that the image overlays the render; others get the
// pixels as a plain image. Written as the main output is (WriteCheckedImage): `target` is replaced only by a
// whole, flushed file. Throws CliError (exit code 1) when it cannot, or with the interrupt's exit code
// after a stop, leaving `target` as it was and no temporary file.
void WriteRadiusImage(const std::string& target, const DefocusPlanes& planes, float radius,
                      const OIIO::ImageSpec& input);

}  // namespace morix

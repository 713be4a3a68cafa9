/*
 * Turns one channel, or the luminance, of a map image into one float per input pixel, and from
 * those builds the engine's blur planes. Both the header-only check and the full read open the
 * file through the same helper and choose channels by the same rule, so a map lacking the wanted
 * channel is refused the same way in either. The full read then crops the map to the input's data
 * window, and the planes are made from that cropped copy. The resulting radii can also be written
 * out as a one-channel picture. Failures found here are thrown as errors that name the file.
 */
#include "tools/image_files/map_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/cli_errors.h"
#include "tools/image_files/image_decode.h"
#include "tools/image_files/image_encode.h"
#include "tools/image_files/image_io.h"

namespace morix {
namespace {

std::string Number(double v) {
  // %g keeps six significant digits, so even a value such as -1.23457e-308 fits the buffer; NaN
  // and infinity come out as words.
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Window(const OIIO::ImageSpec& spec) {
  return std::to_string(spec.width) + " x " + std::to_string(spec.height) + " pixels at " +
         std::to_string(spec.x) + "," + std::to_string(spec.y);
}

// A damaged header may claim any size; the whole map is decoded as floats, so it must fit.
void CheckMapFits(const std::string& path, const OIIO::ImageSpec& spec, std::optional<uint64_t> memoryBytes) {
  // The product is formed in double because sizes claimed by a header could overflow an integer
  // and wrap to a small number. A 1000 x 500 map of 4 channels needs 8000000 bytes, shown as
  // 7.62939 MiB.
  const double need = double(spec.width) * double(spec.height) * double(spec.nchannels) * sizeof(float);
  // A map that needs exactly the limit still passes.
  if (!memoryBytes || need <= double(*memoryBytes)) return;
  throw FileError(path, "too large to read: the map's " + Window(spec) + " of " +
                            std::to_string(spec.nchannels) + " channels need " +
                            Number(need / double(1 << 20)) + " MiB of memory; this machine has " +
                            Number(double(*memoryBytes) / double(1 << 20)) + " MiB");
}

// A map is read as stored: straight alpha stays as it is instead of being multiplied into the colour.
std::unique_ptr<OIIO::ImageInput> OpenMap(const std::string& path, std::optional<uint64_t> memoryBytes) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  const HeaderCheck fits = [memoryBytes](const std::string& file, const OIIO::ImageSpec& claim) {
    CheckMapFits(file, claim, memoryBytes);
  };
  std::unique_ptr<OIIO::ImageInput> in = OpenImageFile(path, &config, fits);
  const OIIO::ImageSpec& spec = in->spec();
  // Callers rely on sizes of at least 1: they cast them to size_t, where a negative one would
  // become huge.
  if (spec.deep || spec.nchannels < 1 || spec.width < 1 || spec.height < 1 || spec.depth > 1) {
    throw FileError(path, "cannot read: not a flat two-dimensional image");
  }
  return in;
}

std::string ChannelList(const OIIO::ImageSpec& spec) {
  std::string list;
  for (int c = 0; c < spec.nchannels; ++c) list += (c == 0 ? "" : ", ") + std::string(spec.channel_name(c));
  return list;
}

// The channels whose values make the map: one, or three to weigh into a luminance.
struct MapSource {
  // Read only when `count` is 1; `r`, `g` and `b` are read only when it is 3.
  int first = 0;
  int count = 1;  // 1 or 3
  int r = 0, g = 0, b = 0;
};

MapSource SourceOf(const std::string& path, const OIIO::ImageSpec& spec, const DefocusPlan& plan) {
  MapSource source;
  if (!plan.channel.empty()) {
    for (int c = 0; c < spec.nchannels; ++c) {
      // The name must match exactly, case included, and the first match wins. `count` stays 1, so
      // the channel is taken unweighted even from a colour file.
      if (spec.channel_name(c) == plan.channel) {
        source.first = c;
        return source;
      }
    }
    throw FileError(path, "has no channel '" + plan.channel +
                              "' for --map-channel (its channels: " + ChannelList(spec) + ")");
  }
  if (spec.nchannels == 1) return source;
  const ChannelMap colour = MapChannels(spec);
  // MapChannels names a lone grey channel three times, so equal indices mean there is nothing to
  // weigh.
  if (colour.r == colour.g && colour.g == colour.b) {
    source.first = colour.r;
    return source;
  }
  source.count = 3;
  source.r = colour.r;
  source.g = colour.g;
  source.b = colour.b;
  return source;
}

// Distances are above 0: a renderer writes +inf or a huge value for the sky, and NaN, zero or a negative
// distance is a broken file, not a far pixel.
void CheckDistances(const std::string& path, const MapValues& map) {
  size_t bad = 0;
  size_t first = 0;
  for (size_t i = 0; i < map.values.size(); ++i) {
    if (map.values[i] > 0.0f) continue;  // NaN fails this too
    // Counts every bad value but keeps the index of the first only.
    if (bad++ == 0) first = i;
  }
  if (bad == 0) return;
  // Row-major index back to a pixel: at width 320, index 645 is pixel 5,2 (645 % 320 and 645 /
  // 320).
  const size_t w = static_cast<size_t>(map.width);
  throw FileError(path, std::to_string(bad) + " distance" + (bad == 1 ? " is" : "s are") +
                            " NaN, zero or negative (the first at pixel " + std::to_string(first % w) + "," +
                            std::to_string(first / w) + ": " + Number(map.values[first]) +
                            "); a depth map holds distances above 0");
}

}  // namespace

void CheckMapFile(const std::string& path, const DefocusPlan& plan, std::optional<uint64_t> memoryBytes) {
  const std::unique_ptr<OIIO::ImageInput> in = OpenMap(path, memoryBytes);
  CheckMapFits(path, in->spec(), memoryBytes);
  // The result is dropped; the call is made for its throw when the named channel does not exist.
  SourceOf(path, in->spec(), plan);
}

MapValues ReadMapValues(const std::string& path, const DefocusPlan& plan, const OIIO::ImageSpec& input,
                        std::optional<uint64_t> memoryBytes) {
  const std::unique_ptr<OIIO::ImageInput> in = OpenMap(path, memoryBytes);
  const OIIO::ImageSpec spec = in->spec();
  const MapSource source = SourceOf(path, spec, plan);
  // The right and bottom edges are summed in 64 bits, since an offset plus a width near the int
  // limit would overflow. The crop below needs this check: it keeps each index inside the decoded
  // map.
  if (spec.x > input.x || spec.y > input.y || int64_t{spec.x} + spec.width < int64_t{input.x} + input.width ||
      int64_t{spec.y} + spec.height < int64_t{input.y} + input.height) {
    throw FileError(path, "the map (" + Window(spec) + ") does not cover the input's data window (" +
                              Window(input) + ")");
  }
  const size_t channels = static_cast<size_t>(spec.nchannels);
  // Judges the opened reader's own spec, from which the buffer below is sized.
  CheckMapFits(path, spec, memoryBytes);
  std::vector<float> all(size_t(spec.width) * size_t(spec.height) * channels);
  const std::string damage = DecodePixels(*in, all.data());
  if (!damage.empty()) throw FileError(path, "cannot read: " + damage);
  MapValues map;
  map.width = input.width;
  map.height = input.height;
  map.values.resize(size_t(map.width) * size_t(map.height));
  for (int32_t y = 0; y < map.height; ++y) {
    // Both windows share one coordinate system, so the difference of their origins is the shift:
    // with the input at x 10 and the map at x -5, input column 0 reads map column 15.
    const size_t row = size_t(y + input.y - spec.y) * size_t(spec.width);
    for (int32_t x = 0; x < map.width; ++x) {
      const float* p = all.data() + (row + size_t(x + input.x - spec.x)) * channels;
      // The weights add up to 1, so a pixel with equal red, green and blue keeps its value.
      map.values[size_t(y) * size_t(map.width) + size_t(x)] =
          source.count == 1 ? p[source.first]
                            : 0.2126f * p[source.r] + 0.7152f * p[source.g] + 0.0722f * p[source.b];
    }
  }
  // Runs on the cropped values, so a bad distance outside the input's window does not refuse the
  // map.
  if (plan.kind == MapKind::Depth) CheckDistances(path, map);
  return map;
}

DefocusPlanes MakeDefocusPlanes(const MapValues& map, const DefocusPlan& plan, float radius,
                                const std::string& path, double imageWidth) {
  MapRule rule;
  rule.kind = plan.kind;
  rule.radius = radius;
  rule.invert = plan.invert;
  if (plan.focusAt) {
    const PixelPoint at = *plan.focusAt;
    const std::string where = "--focus-at " + std::to_string(at.x) + "," + std::to_string(at.y);
    if (at.x >= map.width || at.y >= map.height) {
      throw FileError(path, where + " lies outside the map's " + std::to_string(map.width) + " x " +
                                std::to_string(map.height) + " pixels");
    }
    // MapValue is given the rule, so its kind and inversion must be set before this call; the
    // focus is not known yet.
    const float value = MapValue(map.values[size_t(at.y) * size_t(map.width) + size_t(at.x)], rule);
    // An infinite distance passes CheckDistances, being above 0, and is stopped here if picked as
    // the focus.
    if (!std::isfinite(value)) {
      throw FileError(path,
                      where + " holds " + Number(value) + ", which focuses on nothing; pick another pixel");
    }
    rule.focus = value;
  } else {
    rule.focus = plan.focus.value_or(0.0f);
  }
  if (plan.lens) {
    // Replaces the whole rule, so the focus must be settled first; the caller's radius is not
    // passed on. A NaN radius is the sign that the lens cannot focus there.
    rule = LensRule(*plan.lens, rule.focus, imageWidth);
    if (std::isnan(rule.radius)) {
      const PixelPoint at = plan.focusAt.value_or(PixelPoint{});
      throw FileError(path, "--focus-at " + std::to_string(at.x) + "," + std::to_string(at.y) + " holds " +
                                Number(rule.focus) + ", not beyond the focal length of " +
                                Number(plan.lens->focalLength) + " mm: a lens cannot focus there");
    }
  }
  DefocusPlanes planes;
  planes.focus = rule.focus;
  planes.farRadius = rule.radius;
  planes.map = MakeMapPlanes(map.values, map.width, map.height, rule);
  return planes;
}

void WriteRadiusImage(const std::string& target, const DefocusPlanes& planes, float radius,
                      const OIIO::ImageSpec& input) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
  if (!out) {
    // Fetching the library's pending error clears it; the message thrown below takes its place.
    OIIO::geterror();
    throw FileError(target, "unknown image format");
  }
  const std::vector<float>& signedRadius = planes.map.radius;
  std::vector<float> share(signedRadius.size());
  // The sign is dropped: a radius of -12 out of 48 gives 0.25. A full radius of 0 gives 0
  // everywhere instead of dividing by zero.
  for (size_t i = 0; i < share.size(); ++i)
    share[i] = radius > 0.0f ? std::fabs(signedRadius[i]) / radius : 0.0f;
  const std::string format = out->format_name();
  const bool floats = format == "openexr" || format == "tiff";
  OIIO::ImageSpec spec(planes.map.width, planes.map.height, 1,
                       floats ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
  spec.channelnames = {"Y"};
  // Without this support the spec keeps its origin at 0,0 and a display window equal to the
  // picture.
  if (out->supports("displaywindow") != 0) {
    spec.x = input.x;
    spec.y = input.y;
    spec.full_x = input.full_x;
    spec.full_y = input.full_y;
    spec.full_width = input.full_width;
    spec.full_height = input.full_height;
  }
  spec.attribute("ImageDescription",
                 "morix: the share of --radius (or of a lens's far blur) per pixel (0 in focus, 1 the full "
                 "blur)");
  // Its own slot: the previous frame's output may be being written at the same time.
  WriteCheckedImage(target, std::move(out), spec, share.data(), sizeof(float), TempFileSlot::RadiusImage);
}

}  // namespace morix

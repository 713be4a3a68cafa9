#include "tools/image_files/image_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tools/cli_errors.h"
#include "tools/image_files/colour_space.h"
#include "tools/image_files/image_decode.h"
#include "tools/image_files/image_encode.h"

namespace morix {
namespace {

int FindChannel(const OIIO::ImageSpec& spec, const char* name) {
  for (int c = 0; c < spec.nchannels; ++c) {
    if (spec.channel_name(c) == name) return c;
  }
  return -1;
}

// Attributes that describe the input file's encoding rather than its picture; the writer sets its own.
bool IsEncodingAttribute(const std::string& name, bool sameFormat) {
  static const char* const kAlways[] = {"oiio:UnassociatedAlpha", "oiio:BitsPerSample", "oiio:subimages",
                                        "oiio:Movie", "oiio:ColorSpace:Unassociated"};
  for (const char* n : kAlways) {
    if (name == n) return true;
  }
  if (sameFormat) return false;
  // Compression names and format-specific settings mean nothing, or something else, to another writer.
  static const char* const kFormatPrefixes[] = {
      "openexr:", "tiff:", "png:", "jpeg:", "bmp:", "targa:", "dpx:"};
  for (const char* prefix : kFormatPrefixes) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return name == "compression" || name == "CompressionQuality";
}

// How many subimages (EXR parts, TIFF pages) the open file holds; the reader stays on the first.
int CountSubimages(OIIO::ImageInput& in) {
  const int declared = in.spec().get_int_attribute("oiio:subimages", 0);
  if (declared > 0) return declared;
  int count = 1;
  // Readers that do not declare the count are asked; a long stack of pages is left unexplored past a
  // few, since only "more than one" matters to the caller.
  while (count < 64 && in.seek_subimage(count, 0)) ++count;
  in.seek_subimage(0, 0);
  // Seeking past the last subimage is how the end is found, not a fault of the file.
  in.geterror();
  OIIO::geterror();
  return count;
}

// Rearranges `pixelCount` pixels of `channels` floats each, stored at `data`, into four floats a pixel taken
// from the channels `order` names (-1: an opaque 1). `data` holds max(channels, 4) floats a pixel. A pixel
// never lands on a pixel not yet read: from the front when pixels shrink or keep their size, from the back
// when they grow.
void RegroupChannels(float* data, size_t pixelCount, size_t channels, const std::array<int, 4>& order) {
  const auto move = [&](size_t p) {
    const float* in = data + p * channels;
    float pixel[4];
    for (int c = 0; c < 4; ++c) pixel[c] = order[c] >= 0 ? in[order[c]] : 1.0f;
    std::memcpy(data + p * 4, pixel, sizeof pixel);
  };
  if (channels >= 4) {
    for (size_t p = 0; p < pixelCount; ++p) move(p);
  } else {
    for (size_t p = pixelCount; p-- > 0;) move(p);
  }
}

}  // namespace

ChannelMap MapChannels(const OIIO::ImageSpec& spec) {
  ChannelMap map;
  map.alpha = spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels ? spec.alpha_channel : -1;
  const int r = FindChannel(spec, "R");
  const int g = FindChannel(spec, "G");
  const int b = FindChannel(spec, "B");
  if (r >= 0 && g >= 0 && b >= 0) {
    map.r = r;
    map.g = g;
    map.b = b;
    return map;
  }
  std::vector<int> colour;
  for (int c = 0; c < spec.nchannels; ++c) {
    if (c != map.alpha && c != spec.z_channel) colour.push_back(c);
  }
  if (colour.empty()) colour.push_back(0);  // a lone alpha or depth channel is shown as grey
  if (colour.size() < 3) colour.assign(3, colour.front());
  map.r = colour[0];
  map.g = colour[1];
  map.b = colour[2];
  return map;
}

PixelDepth DepthForFormat(OIIO::TypeDesc format) {
  switch (format.basetype) {
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8:
      return PixelDepth::Bits8;
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16:
      return PixelDepth::Bits16;
    default:
      return PixelDepth::Float32;
  }
}

void CheckInputFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw FileError(path, std::string("cannot read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw FileError(path, "cannot read: is a directory");
  // The format probe reads until it recognises something: a device or a pipe never gives it an end.
  if (!S_ISREG(st.st_mode)) throw FileError(path, "cannot read: not a regular file");
}

SourceImage ReadImage(const std::string& path, std::optional<PixelDepth> depth,
                      const HeaderCheck& checkHeader) {
  SourceImage source;
  ReadImage(path, depth, checkHeader, source);
  return source;
}

void ReadImage(const std::string& path, std::optional<PixelDepth> depth, const HeaderCheck& checkHeader,
               SourceImage& source) {
  const std::unique_ptr<OIIO::ImageInput> in = OpenImageFile(path, nullptr, checkHeader);
  source.spec = in->spec();
  source.formatName = in->format_name();
  const OIIO::ImageSpec& spec = source.spec;
  if (spec.deep) throw FileError(path, "cannot read: deep images are not supported");
  if (spec.nchannels < 1 || spec.width < 1 || spec.height < 1 || spec.depth > 1) {
    throw FileError(path, "cannot read: not a flat two-dimensional image");
  }
  source.subimages = CountSubimages(*in);
  if (checkHeader) checkHeader(path, spec);

  const size_t pixelCount = size_t(spec.width) * size_t(spec.height);
  const size_t channels = size_t(spec.nchannels);
  const ChannelMap map = MapChannels(spec);
  source.hasAlpha = map.alpha >= 0;
  const PixelDepth engineDepth = depth.value_or(DepthForFormat(spec.format));
  ReshapeHostImage(source.pixels, {0, 0, spec.width, spec.height}, engineDepth);
  // A float picture of up to four channels fits in its own pixel memory as the file's channels and is
  // regrouped there; anything else goes through a buffer of its own and is quantised into the pixels.
  const bool inPlace = engineDepth == PixelDepth::Float32 && channels <= 4;
  std::vector<float> decoded;
  if (!inPlace) decoded.resize(pixelCount * std::max<size_t>(channels, 4));
  float* const data = inPlace ? reinterpret_cast<float*>(source.pixels.bytes.data()) : decoded.data();

  // Reading as float converts every channel type at full precision and, for formats that store straight
  // alpha, premultiplies colour: the convention the engine expects.
  const std::string damage = DecodePixels(*in, data);
  if (!damage.empty()) throw FileError(path, "cannot read: " + damage);
  in->close();

  if (inPlace) {
    RegroupChannels(data, pixelCount, channels, {map.alpha, map.r, map.g, map.b});
  } else {
    RegroupChannels(data, pixelCount, channels, {map.r, map.g, map.b, map.alpha});
    StoreRgba(source.pixels, std::span<const float>(data, pixelCount * 4));
  }
}

OutputFormat ProbeOutputFormat(const std::string& target) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
  if (!out) {
    OIIO::geterror();  // clear the pending message of this thread
    throw FileError(target, "unknown image format");
  }
  return {out->format_name(), out->supports("displaywindow") != 0, out->supports("alpha") != 0};
}

void WriteImage(const std::string& target, const HostImage& pixels, const SourceImage& source,
                const OutputSettings& settings, std::vector<float>* rgbaScratch) {
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(target);
  if (!out) {
    OIIO::geterror();
    throw FileError(target, "unknown image format");
  }
  const OIIO::ImageSpec& in = source.spec;
  const bool dataWindow = out->supports("displaywindow") != 0;
  const IntRect inputRect{0, 0, in.width, in.height};
  const bool alpha = out->supports("alpha") != 0 && (source.hasAlpha || !(pixels.rect == inputRect));

  OIIO::ImageSpec spec(pixels.Width(), pixels.Height(), alpha ? 4 : 3, settings.dataType.value_or(in.format));
  spec.channelnames = {"R", "G", "B"};
  if (alpha) spec.channelnames.push_back("A");
  spec.alpha_channel = alpha ? 3 : -1;
  if (dataWindow) {
    spec.x = in.x + pixels.rect.left;
    spec.y = in.y + pixels.rect.top;
    spec.full_x = in.full_x;
    spec.full_y = in.full_y;
    spec.full_width = in.full_width;
    spec.full_height = in.full_height;
  }
  const bool sameFormat = source.formatName == out->format_name();
  for (const OIIO::ParamValue& attribute : in.extra_attribs) {
    const std::string& name = attribute.name().string();
    if (!IsEncodingAttribute(name, sameFormat) && !IsCreationTimeAttribute(name)) {
      spec.extra_attribs.push_back(attribute);
    }
  }
  if (!settings.compression.empty()) spec.attribute("compression", settings.compression);
  for (const auto& [name, value] : settings.attributes) spec.attribute(name, value);
  if (!settings.colourSpace.empty()) {
    spec.attribute("oiio:ColorSpace", settings.colourSpace);
    // The EXIF tag says sRGB or nothing; a TIFF reader believes it over the colour space.
    if (!IsSrgbSpace(settings.colourSpace)) spec.erase_attribute("Exif:ColorSpace");
  }

  std::vector<float> ownRgba;
  std::vector<float>& rgba = rgbaScratch != nullptr ? *rgbaScratch : ownRgba;
  LoadRgba(pixels, rgba);
  if (!settings.encodeTo.empty()) {
    try {
      ConvertColour(rgba, pixels.Width(), pixels.Height(), LinearSpaceName(), settings.encodeTo);
    } catch (const std::runtime_error& e) {
      throw FileError(target, std::string("cannot write: ") + e.what());
    }
  }
  // The writer reads three of every four floats when alpha is left out.
  WriteCheckedImage(target, std::move(out), spec, rgba.data(), 4 * sizeof(float), TempFileSlot::Output);
}

}  // namespace morix

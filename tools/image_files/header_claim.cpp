#include "tools/image_files/header_claim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace morix {
namespace {

int64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return int64_t(v);
}

int Side(int64_t v) {
  if (v < 0) v = -v;
  return int(std::min<int64_t>(v, std::numeric_limits<int>::max()));
}

// The BMP's claim when it is run-length coded (its height's sign says only the row order).
std::optional<OIIO::ImageSpec> BmpClaim(const std::vector<unsigned char>& head) {
  // The 40-byte and later info headers carry a compression; the 12-byte core header has none.
  if (head.size() < 34 || LittleEndian(head.data() + 14, 4) < 40) return std::nullopt;
  const int64_t compression = LittleEndian(head.data() + 30, 4);
  if (compression != 1 && compression != 2) return std::nullopt;  // RLE8, RLE4
  const auto side = [&](size_t at) { return Side(int32_t(uint32_t(LittleEndian(head.data() + at, 4)))); };
  return OIIO::ImageSpec(side(18), side(22), 3, OIIO::TypeDesc::UINT8);
}

// The bytes that the EXR library reads for a value of a type of fixed size, whatever size the attribute
// declares; 0 for the types it reads by their declared size (text, lists, types it does not know).
size_t FixedSize(const std::string& type) {
  static const struct {
    const char* type;
    size_t bytes;
  } kSizes[] = {{"box2i", 16},
                {"box2f", 16},
                {"compression", 1},
                {"lineOrder", 1},
                {"envmap", 1},
                {"int", 4},
                {"float", 4},
                {"double", 8},
                {"rational", 8},
                {"timecode", 8},
                {"v2i", 8},
                {"v2f", 8},
                {"v2d", 16},
                {"v3i", 12},
                {"v3f", 12},
                {"v3d", 24},
                {"m33f", 36},
                {"m33d", 72},
                {"m44f", 64},
                {"m44d", 128},
                {"keycode", 28},
                {"tiledesc", 9},
                {"chromaticities", 32},
                {"deepImageState", 1}};
  for (const auto& entry : kSizes) {
    if (type == entry.type) return entry.bytes;
  }
  return 0;
}

// The first header of an EXR file: attributes of a name, a type name, a size and a value, up to an empty
// name. Values are read as the EXR library reads them: a type of fixed size by that size, a channel list
// up to its empty name, anything else by its declared size.
std::optional<OIIO::ImageSpec> ExrClaim(const std::vector<unsigned char>& head) {
  size_t at = 8;  // the magic number and the version
  const auto text = [&](std::string& out) {
    const auto end = std::find(head.begin() + std::ptrdiff_t(std::min(at, head.size())), head.end(), '\0');
    if (end == head.end()) return false;
    out.assign(head.begin() + std::ptrdiff_t(at), end);
    at = size_t(end - head.begin()) + 1;
    return true;
  };
  std::optional<OIIO::ImageSpec> claim;
  int channels = 0;
  for (;;) {
    std::string name, type;
    if (!text(name)) return std::nullopt;
    if (name.empty()) break;
    if (!text(type) || at + 4 > head.size()) return std::nullopt;
    int64_t size = int32_t(uint32_t(LittleEndian(head.data() + at, 4)));
    at += 4;
    if (FixedSize(type) > 0) size = int64_t(FixedSize(type));
    if (size < 0) return std::nullopt;
    const unsigned char* value = head.data() + at;
    if (type == "chlist") {
      // Each channel: its name, then 16 bytes of type, linearity and sampling; an empty name ends the list.
      size_t c = 0;
      for (;; ++channels) {
        if (at + c >= head.size()) return std::nullopt;
        if (value[c] == '\0') break;
        const void* end = std::memchr(value + c, '\0', head.size() - at - c);
        if (end == nullptr) return std::nullopt;
        c = size_t(static_cast<const unsigned char*>(end) - value) + 1 + 16;
      }
      size = int64_t(c + 1);
    }
    if (at + size_t(size) > head.size()) return std::nullopt;
    if (name == "dataWindow" && type == "box2i") {
      const auto corner = [&](int i) { return int64_t(int32_t(uint32_t(LittleEndian(value + 4 * i, 4)))); };
      claim.emplace(Side(corner(2) - corner(0) + 1), Side(corner(3) - corner(1) + 1), 1,
                    OIIO::TypeDesc::HALF);
    }
    at += size_t(size);
  }
  if (claim) claim->nchannels = std::max(channels, 1);
  return claim;
}

}  // namespace

std::optional<OIIO::ImageSpec> ClaimedPicture(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<unsigned char> head(64 << 10);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return BmpClaim(head);
  if (head.size() >= 8 && LittleEndian(head.data(), 4) == 20000630) return ExrClaim(head);
  return std::nullopt;
}

}  // namespace morix

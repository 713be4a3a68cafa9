#include "host/pipl.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "host/plugin_identity.h"

namespace morix {
namespace {

class PiplWriter {
 public:
  void U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
  }

  // What a property's length field counts: the data padded to a multiple of 4 (most properties), or only
  // the data itself, the padding following all the same (the 16-bit info flags, as the host's own PiPL
  // compiler writes them).
  enum class Length { Padded, Unpadded };

  // One property: its data comes from `data`, which appends the unpadded bytes to a scratch writer.
  template <typename Fill>
  void Property(const char (&key)[5], Fill data) {
    Property(key, Length::Padded, data);
  }
  template <typename Fill>
  void Property(const char (&key)[5], Length length, Fill data) {
    PiplWriter body;
    data(body);
    const size_t unpadded = body.bytes_.size();
    while (body.bytes_.size() % 4 != 0) body.bytes_.push_back(0);
    U32(FourCc("8BIM"));
    U32(FourCc(key));
    U32(0);
    U32(static_cast<uint32_t>(length == Length::Padded ? body.bytes_.size() : unpadded));
    bytes_.insert(bytes_.end(), body.bytes_.begin(), body.bytes_.end());
  }

  // A length byte followed by the characters.
  void PascalString(std::string_view s) {
    if (s.size() > 255) throw std::length_error("PiPL string longer than 255 characters");
    bytes_.push_back(static_cast<uint8_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  void CString(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
  }

  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> BuildPipl() {
  PiplWriter w;
  w.U16(1);
  w.U32(0);
  w.U32(13);
  w.Property("kind", [](PiplWriter& p) { p.U32(kEffectKind); });
  w.Property("name", [](PiplWriter& p) { p.PascalString(kEffectName); });
  w.Property("catg", [](PiplWriter& p) { p.PascalString(kCategory); });
  w.Property("8664", [](PiplWriter& p) { p.CString(kEntryPointName); });
  w.Property("ePVR", [](PiplWriter& p) {
    p.U16(2);
    p.U16(0);
  });
  w.Property("eSVR", [](PiplWriter& p) {
    p.U16(static_cast<uint16_t>(kApiVersionMajor));
    p.U16(static_cast<uint16_t>(kApiVersionMinor));
  });
  w.Property("eVER", [](PiplWriter& p) { p.U32(kPluginVersion); });
  w.Property("eINF", PiplWriter::Length::Unpadded, [](PiplWriter& p) { p.U16(0); });
  w.Property("eGLO", [](PiplWriter& p) { p.U32(static_cast<uint32_t>(kOutFlags)); });
  w.Property("eGL2", [](PiplWriter& p) { p.U32(static_cast<uint32_t>(kOutFlags2)); });
  w.Property("eMNA", [](PiplWriter& p) { p.PascalString(kMatchName); });
  w.Property("aeFL", [](PiplWriter& p) { p.U32(0); });
  w.Property("eURL", [](PiplWriter& p) { p.PascalString(kMakerSiteUrl); });
  return w.Take();
}

}  // namespace morix

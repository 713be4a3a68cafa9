// The resources inside the built plug-in: the PiPL, the banner PNG and the About dialog template, read
// back from the DLL the way the host and the system read them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "maker_site.h"
#include "host/pipl.h"
#include "tests/ui/plugin/plugin_paths.h"

namespace morix {
namespace {

// The plug-in loaded for its resources only, as the host reads the PiPL before loading the code.
class ResourceView {
 public:
  // Mapped as data, the DLL runs no code and needs none of its imports. Such a handle serves
  // resource lookups only, which is why the export test loads the plug-in normally.
  explicit ResourceView(const char* path)
      : module_(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceView() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Check this before calling Bytes(): FindResourceW takes a null module to mean the running
  // program, so a failed load would search the test's own resources.
  bool Loaded() const { return module_ != nullptr; }

  // The bytes of a resource, empty when it is missing.
  std::vector<uint8_t> Bytes(int id, const wchar_t* type) const {
    const HRSRC resource = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (resource == nullptr) return {};
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, resource)));
    // Copied, because the locked pointer leads into the mapped file and ends with FreeLibrary.
    return std::vector<uint8_t>(data, data + SizeofResource(module_, resource));
  }

 private:
  HMODULE module_;
};

// PNG stores its numbers with the high byte first: 00 00 03 C0 is 3 * 256 + 192 = 960.
uint32_t BigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Reads a dialog template (DLGTEMPLATEEX with its DLGITEMTEMPLATEEX items) from resource bytes.
class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint16_t Word() {
    uint16_t value = 0;
    // Copying avoids an unaligned read, since a field may start at any offset within the vector's
    // bytes.
    std::memcpy(&value, Take(2), 2);
    return value;
  }
  uint32_t Dword() {
    uint32_t value = 0;
    std::memcpy(&value, Take(4), 4);
    return value;
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }
  uint8_t Byte() { return *Take(1); }
  std::wstring String() {
    std::wstring text;
    // Ends on truncated data as well, because Take() then supplies zeros, which read as the
    // terminator.
    for (uint16_t c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // A name or an ordinal: the ordinal is given as "#n".
  std::wstring NameOrOrdinal() {
    // The first word decides: 0xFFFF announces an ordinal in the next word, so FFFF 0082 becomes
    // "#130"; zero is an empty name; anything else is already the first character.
    const uint16_t first = Word();
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    std::wstring text;
    for (uint16_t c = first; c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // Rounds up to a multiple of four counted from the start of the template: 70 becomes 72, and 72
  // stays.
  void AlignToDword() { offset_ = (offset_ + 3) & ~size_t{3}; }
  bool Failed() const { return failed_; }

 private:
  // Past the end it hands out zeros and leaves the offset alone, so callers need no checks of
  // their own. The zero block limits a request to four bytes. The failure flag is never reset.
  const uint8_t* Take(size_t count) {
    static const uint8_t zeros[4] = {};
    if (offset_ + count > bytes_.size()) {
      failed_ = true;
      return zeros;
    }
    const uint8_t* at = bytes_.data() + offset_;
    offset_ += count;
    return at;
  }

  // Only a reference, so the bytes must outlive the reader.
  const std::vector<uint8_t>& bytes_;
  size_t offset_ = 0;
  bool failed_ = false;
};

// Widens byte by byte, which is right for plain ASCII only.
std::wstring Widen(const char* text) {
  return std::wstring(text, text + std::strlen(text));
}

TEST(PluginResources, ThePiplIsTheRegistrationsBytes) {
  const ResourceView plugin(testui::PluginPath());
  ASSERT_TRUE(plugin.Loaded());
  // The resource compiler stores the type as "PIPL"; lookups by "PiPL" find it all the same.
  EXPECT_EQ(plugin.Bytes(16000, L"PiPL"), BuildPipl());
}

TEST(PluginResources, TheBannerIsA960x240RgbPngWithoutInterlace) {
  const ResourceView plugin(testui::PluginPath());
  ASSERT_TRUE(plugin.Loaded());
  const std::vector<uint8_t> png = plugin.Bytes(2001, MAKEINTRESOURCEW(10));  // RT_RCDATA
  // 33 bytes are the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
  // checksum), so every index used below is in range.
  ASSERT_GT(png.size(), 33u);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
  // The chunk type follows the signature and the 4-byte length; the chunk's data starts at 16 with
  // the width.
  EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
  EXPECT_EQ(BigEndian32(png.data() + 16), 960u);
  EXPECT_EQ(BigEndian32(png.data() + 20), 240u);
  EXPECT_EQ(png[24], 8) << "bits per channel";
  EXPECT_EQ(png[25], 2) << "colour type: RGB without alpha";
  EXPECT_EQ(png[28], 0) << "not interlaced";
}

struct ItemExpectation {
  uint32_t id;
  const wchar_t* windowClass;  // ordinal 0x80 is a button, 0x82 a static
  std::wstring text;
  int16_t x, y, cx, cy;
  uint32_t style;
};

TEST(PluginResources, TheAboutDialogTemplateHoldsItsSizeFontAndSixItemsInDialogUnits) {
  const ResourceView plugin(testui::PluginPath());
  ASSERT_TRUE(plugin.Loaded());
  const std::vector<uint8_t> bytes = plugin.Bytes(16001, MAKEINTRESOURCEW(5));  // RT_DIALOG
  ASSERT_FALSE(bytes.empty());
  // The reader has no notion of fields, only of a position. Each value must be read in template
  // order, even those not checked, or everything after it shifts.
  TemplateReader read(bytes);
  EXPECT_EQ(read.Word(), 1) << "DIALOGEX version";
  EXPECT_EQ(read.Word(), 0xFFFF);
  read.Dword();  // help id
  EXPECT_EQ(read.Dword(), static_cast<uint32_t>(WS_EX_CONTROLPARENT));
  EXPECT_EQ(read.Dword(),
            static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
  const uint16_t items = read.Word();
  EXPECT_EQ(read.Short(), 0);
  EXPECT_EQ(read.Short(), 0);
  EXPECT_EQ(read.Short(), 310);
  EXPECT_EQ(read.Short(), 102);
  EXPECT_EQ(read.NameOrOrdinal(), L"") << "menu";
  EXPECT_EQ(read.NameOrOrdinal(), L"") << "class";
  EXPECT_EQ(read.String(), L"About");
  // The font fields from here to the face name exist only because the style contains DS_SETFONT.
  EXPECT_EQ(read.Word(), 8) << "point size";
  EXPECT_EQ(read.Word(), 400) << "weight";
  EXPECT_EQ(read.Byte(), 0) << "italic";
  EXPECT_EQ(read.Byte(), 1) << "DEFAULT_CHARSET";
  EXPECT_EQ(read.String(), L"Segoe UI");

  const uint32_t text = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
  const uint32_t button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
  // 0xFFFFFFFF is the id -1 of static texts that no code addresses. The right edges line up: 222 +
  // 76 and 12 + 286 are both 298.
  const ItemExpectation expected[] = {
      {1002, L"#130", L"tsrn_Bokeh_Morix", 12, 9, 286, 14, text},
      {0xFFFFFFFF, L"#130", L"Made by Tessaron", 12, 29, 286, 10, text},
      {0xFFFFFFFF, L"#130", Widen(kMakerSiteHost), 12, 42, 286, 10, text},
      {0xFFFFFFFF, L"#130", L"Version 1.0.0", 12, 64, 286, 10, text},
      {1001, L"#128", L"More", 140, 82, 76, 12, button},
      {IDCANCEL, L"#128", L"Close", 222, 82, 76, 12, button},
  };
  // Stops the test on a mismatch, because the loop reads as many items as the table has, not as
  // many as the template holds.
  ASSERT_EQ(items, std::size(expected));
  for (const ItemExpectation& item : expected) {
    SCOPED_TRACE(std::string(item.text.begin(), item.text.end()));
    // Items start on a four-byte boundary, while the strings before them end on any two-byte one.
    read.AlignToDword();
    read.Dword();  // help id
    EXPECT_EQ(read.Dword(), 0u) << "extended style";
    EXPECT_EQ(read.Dword(), item.style);
    EXPECT_EQ(read.Short(), item.x);
    EXPECT_EQ(read.Short(), item.y);
    EXPECT_EQ(read.Short(), item.cx);
    EXPECT_EQ(read.Short(), item.cy);
    EXPECT_EQ(read.Dword(), item.id);
    std::wstring windowClass = read.NameOrOrdinal();
    // A class may be stored by name instead of its ordinal.
    if (_wcsicmp(windowClass.c_str(), L"Button") == 0) windowClass = L"#128";
    if (_wcsicmp(windowClass.c_str(), L"Static") == 0) windowClass = L"#130";
    EXPECT_EQ(windowClass, item.windowClass);
    EXPECT_EQ(read.NameOrOrdinal(), item.text);
    const uint16_t extra = read.Word();
    // Skips the item's creation data, whose length is given in bytes; otherwise the next item
    // would be read from the wrong place.
    for (uint16_t i = 0; i < extra; ++i) read.Byte();
  }
  // Needed as well as the comparisons, since zeros supplied past the end could match fields
  // expected to be 0.
  EXPECT_FALSE(read.Failed()) << "the template ended early";
}

TEST(PluginResources, TheTestBuildWithoutBannerLacksOnlyTheBanner) {
  const ResourceView plugin(testui::PluginWithoutBannerPath());
  ASSERT_TRUE(plugin.Loaded());
  EXPECT_TRUE(plugin.Bytes(2001, MAKEINTRESOURCEW(10)).empty());
  // The other two resources must still be there, so a failure with this build can be put down to
  // the banner alone.
  EXPECT_EQ(plugin.Bytes(16000, L"PiPL"), BuildPipl());
  EXPECT_FALSE(plugin.Bytes(16001, MAKEINTRESOURCEW(5)).empty());
}

TEST(PluginResources, ExportsTheTwoEntryPoints) {
  // A normal load also proves that the plug-in's imports resolve; neither entry point is called.
  const HMODULE plugin = LoadLibraryA(testui::PluginPath());
  ASSERT_NE(plugin, nullptr) << "error " << GetLastError();
  EXPECT_NE(GetProcAddress(plugin, "EffectMain"), nullptr);
  EXPECT_NE(GetProcAddress(plugin, "PluginDataEntryFunction2"), nullptr);
  FreeLibrary(plugin);
}

}  // namespace
}  // namespace morix

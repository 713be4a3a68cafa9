// The banner decoded through COM and WIC from real resources: this program's own (the plug-in's banner),
// and resource-only modules that lack it or carry a wrong one.
#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/banner_image.h"
#include "ui/banner_image_testing.h"

namespace morix {
namespace {

std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

// A resource-only module next to this program, loaded for its resources alone.
class ResourceModule {
 public:
  explicit ResourceModule(const wchar_t* name)
      : module_(LoadLibraryExW((ProgramFolder() / name).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

// Runs `body` on a thread of its own, whose COM state the test controls.
template <class Body>
void OnFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

std::string DecodeError(HMODULE module, std::vector<uint8_t>& pixels) {
  try {
    DecodeBannerFromModule(module, pixels);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

TEST(BannerImage, DecodesTo960x240OpaqueBgra) {
  const std::vector<uint8_t>& pixels = GetBannerPixels();
  ASSERT_EQ(pixels.size(), 960u * 240u * 4u);
  // The top-left pixel is the banner's plain background, RGB(18, 18, 20), stored blue first.
  EXPECT_EQ(pixels[0], 20);
  EXPECT_EQ(pixels[1], 18);
  EXPECT_EQ(pixels[2], 18);
  EXPECT_EQ(pixels[3], 255);
  size_t opaque = 0;
  for (size_t i = 3; i < pixels.size(); i += 4) opaque += pixels[i] == 255 ? 1 : 0;
  EXPECT_EQ(opaque, 960u * 240u);
  // The logo text is light on the dark ground: a picture, not a flat fill.
  EXPECT_GT(*std::max_element(pixels.begin(), pixels.end() - 1), 200);
}

TEST(BannerImage, RowsRunTopToBottomWithoutGaps) {
  const std::vector<uint8_t>& pixels = GetBannerPixels();
  // The bottom-right pixel is background too (no disc reaches the corner); a bottom-up or padded copy
  // would put other bytes there.
  const size_t last = pixels.size() - 4;
  EXPECT_LT(pixels[last], 40);
  EXPECT_LT(pixels[last + 1], 40);
  EXPECT_LT(pixels[last + 2], 40);
  EXPECT_EQ(pixels[last + 3], 255);
}

TEST(BannerImage, DecodesOncePerProcessEvenWhenAskedConcurrently) {
  std::vector<const std::vector<uint8_t>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &GetBannerPixels(); });
  for (std::thread& thread : threads) thread.join();
  for (const auto* pixels : seen) EXPECT_EQ(pixels, &GetBannerPixels());
  EXPECT_EQ(BannerDecodeAttempts(), 1);
}

TEST(BannerImage, ReportsEachFailureAndLeavesTheArrayAsItWas) {
  const ResourceModule withoutBanner(L"banner_none.dll");
  const ResourceModule smallBanner(L"banner_480x120.dll");
  const ResourceModule brokenBanner(L"banner_broken.dll");
  ASSERT_NE(withoutBanner.Get(), nullptr);
  ASSERT_NE(smallBanner.Get(), nullptr);
  ASSERT_NE(brokenBanner.Get(), nullptr);
  struct Case {
    const char* name;
    HMODULE module;
    const char* message;
  };
  const Case cases[] = {
      {"no_module", nullptr, "Banner PNG resource is missing"},
      {"no_resource_2001", withoutBanner.Get(), "Banner PNG resource is missing"},
      {"png_of_480x120", smallBanner.Get(), "Unexpected banner dimensions"},
      {"bytes_that_are_no_png", brokenBanner.Get(), "Banner PNG could not be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels = {1, 2, 3};
    EXPECT_EQ(DecodeError(c.module, pixels), c.message);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3}));
    // Nothing is remembered: the same failure again.
    EXPECT_EQ(DecodeError(c.module, pixels), c.message);
  }
}

TEST(BannerImage, LeavesTheThreadsComStateAsItWas) {
  OnFreshThread([] {
    std::vector<uint8_t> pixels;
    DecodeBannerPng(pixels);
    EXPECT_EQ(pixels.size(), 960u * 240u * 4u);
    // Uninitialised again: a first initialisation succeeds with S_OK, not S_FALSE.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(again, S_OK);
    if (SUCCEEDED(again)) CoUninitialize();
  });
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::vector<uint8_t> pixels;
    DecodeBannerPng(pixels);  // the apartment mismatch is accepted
    EXPECT_EQ(pixels.size(), 960u * 240u * 4u);
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
    CoUninitialize();
  });
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    std::vector<uint8_t> pixels;
    DecodeBannerPng(pixels);
    // Still initialised once: another initialisation only counts up.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

}  // namespace
}  // namespace morix

// PF_Cmd_EVENT through the test host: the banner drawn at the top of the Effect Controls panel through the
// host's DRAWBOT suites, clicks that open the About dialog, and the events the header leaves alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/banner_image.h"
#include "tests/ui/windows/dialog_driver.h"
#include "tests/ui/plugin/plugin_paths.h"
#include "tests/host/test_host/test_host.h"

namespace morix {
namespace {

using testhost::CommandResult;
using testhost::TestHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testui::DialogDriver;
using testui::FindThreadDialog;
using testui::PostKey;

PF_EventExtra Event(PF_EventType type, const PF_UnionableRect& area, PF_ParamIndex index = 1,
                    PF_EffectArea where = PF_EA_CONTROL) {
  PF_EventExtra extra{};
  extra.contextH = reinterpret_cast<PF_ContextH>(0x5A5A);
  extra.e_type = type;
  extra.effect_win.index = index;
  extra.effect_win.area = where;
  extra.effect_win.current_frame = area;
  return extra;
}

// The numbers inside a recorded call such as "Transform(0.25,0,0;0,0.25,0;0,0,1)" or
// "DrawImage(0,5,alpha=1)", in order.
std::vector<float> NumbersOf(const std::string& call) {
  std::vector<float> numbers;
  const size_t open = call.find('(');
  if (open == std::string::npos) return numbers;
  std::string field;
  for (size_t i = open + 1; i < call.size(); ++i) {
    const char c = call[i];
    if (c != ',' && c != ';' && c != ')') {
      field.push_back(c);
      continue;
    }
    const size_t equals = field.find('=');
    const std::string value = equals == std::string::npos ? field : field.substr(equals + 1);
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    if (!value.empty() && *end == '\0') numbers.push_back(number);
    field.clear();
  }
  return numbers;
}

// What the plug-in still holds after an event. The drawing reference is the host's for the length of the
// event and has no release call, so the test host's count of it is left out.
std::vector<std::string> HeldAfterEvents(const TestHost& host) {
  std::vector<std::string> held = host.Outstanding();
  held.erase(std::remove(held.begin(), held.end(), "drawing handle"), held.end());
  return held;
}

class HeaderEvent : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_THAT(host.Violations(), IsEmpty());
    EXPECT_THAT(HeldAfterEvents(host), IsEmpty());
  }
  TestHost host{testui::PluginPath()};
};

struct DrawCase {
  const char* name;
  PF_UnionableRect area;
  float scale;
  // Where the banner's top-left corner lands in panel coordinates: the origin times the scale.
  float panelX;
  float panelY;
};

// The whole conversation of one drawn banner; the transform and the origin are checked by value.
const std::vector<::testing::Matcher<std::string>> kDrawCalls = {
    "AcquireSuite(PF Effect Custom UI Suite,2)",
    "PF_GetDrawingReference",
    "AcquireSuite(DRAWBOT Draw Suite,1)",
    "AcquireSuite(DRAWBOT Supplier Suite,1)",
    "AcquireSuite(DRAWBOT Surface Suite,2)",
    "GetSupplier",
    "GetSurface",
    "NewImageFromBuffer(960x240,rowbytes=3840,layout=6)",
    "PushStateStack",
    ::testing::StartsWith("Transform("),
    ::testing::StartsWith("DrawImage("),
    "PopStateStack",
    "ReleaseObject",
    "ReleaseSuite(DRAWBOT Surface Suite,2)",
    "ReleaseSuite(DRAWBOT Supplier Suite,1)",
    "ReleaseSuite(DRAWBOT Draw Suite,1)",
    "ReleaseSuite(PF Effect Custom UI Suite,2)",
};

TEST_F(HeaderEvent, DrawsTheBannerScaledIntoTheControlArea) {
  const DrawCase cases[] = {
      {"control_area_240x60", {0, 0, 240, 60}, 0.25f, 0, 0},
      {"area_300x80_capped_at_top_left", {16, 100, 316, 180}, 0.25f, 16, 100},
      {"area_200x60_centred_vertically", {8, 40, 208, 100}, 200.0f / 960.0f, 8, 45},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    PF_EventExtra extra = Event(PF_Event_DRAW, c.area);
    const CommandResult r = host.Send(PF_Cmd_EVENT, nullptr, &extra);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(extra.evt_out_flags, PF_EO_HANDLED_EVENT | PF_EO_NEVER_UPDATE);
    ASSERT_THAT(r.calls, ::testing::ElementsAreArray(kDrawCalls));

    const std::vector<float> matrix = NumbersOf(r.calls[9]);
    ASSERT_EQ(matrix.size(), 9u) << r.calls[9];
    const float expected[9] = {c.scale, 0, 0, 0, c.scale, 0, 0, 0, 1};
    // The host records six significant digits.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(matrix[i], expected[i], 1e-5f) << "matrix element " << i;
    const std::vector<float> origin = NumbersOf(r.calls[10]);
    ASSERT_EQ(origin.size(), 3u) << r.calls[10];
    // The origin is in scaled units: times the scale it is the panel position (six digits recorded).
    EXPECT_NEAR(origin[0] * c.scale, c.panelX, 1e-3f);
    EXPECT_NEAR(origin[1] * c.scale, c.panelY, 1e-3f);
    EXPECT_EQ(origin[2], 1.0f) << "opacity";
  }
}

TEST_F(HeaderEvent, HandsTheHostTheDecodedBannerOnceForEveryDraw) {
  PF_EventExtra first = Event(PF_Event_DRAW, {0, 0, 240, 60});
  ASSERT_EQ(host.Send(PF_Cmd_EVENT, nullptr, &first).err, PF_Err_NONE);
  const auto* pixels = static_cast<const uint8_t*>(host.lastImagePixels.load());
  ASSERT_NE(pixels, nullptr);
  // The same picture as this program decodes from its own copy of the banner resource.
  const std::vector<uint8_t>& reference = GetBannerPixels();
  ASSERT_EQ(reference.size(), 960u * 240u * 4u);
  EXPECT_EQ(std::memcmp(pixels, reference.data(), reference.size()), 0);
  EXPECT_EQ(pixels[0], 20);  // blue, green, red, alpha of the top-left background pixel
  EXPECT_EQ(pixels[1], 18);
  EXPECT_EQ(pixels[2], 18);
  EXPECT_EQ(pixels[3], 255);

  // Later draws reuse the cached pixels: decoded once per process.
  for (int i = 0; i < 3; ++i) {
    PF_EventExtra again = Event(PF_Event_DRAW, {0, 0, 240, 60});
    ASSERT_EQ(host.Send(PF_Cmd_EVENT, nullptr, &again).err, PF_Err_NONE);
    EXPECT_EQ(host.lastImagePixels.load(), pixels);
  }
}

TEST_F(HeaderEvent, LeavesEmptyAreasOtherPartsAndOtherEventsAlone) {
  struct Case {
    const char* name;
    PF_EventExtra extra;
  };
  const Case cases[] = {
      {"zero_width", Event(PF_Event_DRAW, {0, 0, 0, 60})},
      {"zero_height", Event(PF_Event_DRAW, {0, 0, 240, 0})},
      {"title_of_about", Event(PF_Event_DRAW, {0, 0, 240, 60}, 1, 1)},
      {"other_parameter", Event(PF_Event_DRAW, {0, 0, 240, 60}, 2)},
      {"click_on_other_parameter", Event(PF_Event_DO_CLICK, {0, 0, 240, 60}, 6)},
      {"click_on_title", Event(PF_Event_DO_CLICK, {0, 0, 240, 60}, 1, 1)},
      {"other_event_type", Event(7, {0, 0, 240, 60})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PF_EventExtra extra = c.extra;
    extra.evt_out_flags = 0x40;  // whatever the host had there stays
    const CommandResult r = host.Send(PF_Cmd_EVENT, nullptr, &extra);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(extra.evt_out_flags, 0x40);
    EXPECT_THAT(r.calls, IsEmpty());
  }
  const CommandResult missing = host.Send(PF_Cmd_EVENT, nullptr, nullptr);
  EXPECT_EQ(missing.err, PF_Err_NONE);
  EXPECT_THAT(missing.calls, IsEmpty());
}

TEST_F(HeaderEvent, HostFailuresBecomeErrorsAndEverythingIsGivenBack) {
  struct Case {
    const char* call;
    PF_Err hostError;
    PF_Err expected;
    const char* lastCall;  // the clean-up still runs to the end
  };
  const Case cases[] = {
      {"PF_GetDrawingReference", 9, PF_Err_INTERNAL_STRUCT_DAMAGED,
       "ReleaseSuite(PF Effect Custom UI Suite,2)"},
      {"AcquireSuite(DRAWBOT Surface Suite,2)", 9, PF_Err_INVALID_CALLBACK,
       "ReleaseSuite(PF Effect Custom UI Suite,2)"},
      {"GetSurface", 9, PF_Err_INTERNAL_STRUCT_DAMAGED, "ReleaseSuite(PF Effect Custom UI Suite,2)"},
      {"NewImageFromBuffer", 9, PF_Err_INTERNAL_STRUCT_DAMAGED, "ReleaseSuite(PF Effect Custom UI Suite,2)"},
      {"PushStateStack", 9, PF_Err_INTERNAL_STRUCT_DAMAGED, "ReleaseSuite(PF Effect Custom UI Suite,2)"},
      {"DrawImage", 9, PF_Err_INTERNAL_STRUCT_DAMAGED, "ReleaseSuite(PF Effect Custom UI Suite,2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    host.ClearFaults();
    host.FailCall(c.call, c.hostError);
    PF_EventExtra extra = Event(PF_Event_DRAW, {0, 0, 240, 60});
    const CommandResult r = host.Send(PF_Cmd_EVENT, nullptr, &extra);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(extra.evt_out_flags, 0);
    ASSERT_FALSE(r.calls.empty());
    EXPECT_EQ(r.calls.back(), c.lastCall);
    const bool pushed = std::find(r.calls.begin(), r.calls.end(), "PushStateStack") != r.calls.end();
    const bool popped = std::find(r.calls.begin(), r.calls.end(), "PopStateStack") != r.calls.end();
    EXPECT_EQ(popped, pushed && std::string(c.call) != "PushStateStack");
  }
  host.ClearFaults();
}

TEST_F(HeaderEvent, AClickOpensTheAboutDialogAndIsHandledWhenItCloses) {
  const HWND mainWindow = CreateWindowExW(0, L"Static", L"Host", WS_POPUP | WS_VISIBLE, 100, 100, 900, 600,
                                          nullptr, nullptr, nullptr, nullptr);
  host.mainWindow = mainWindow;
  HWND dialog = nullptr;
  HWND owner = nullptr;
  const DialogDriver driver({[&] {
                               dialog = FindThreadDialog(L"About");
                               return dialog != nullptr && GetFocus() != nullptr;
                             },
                             [&] {
                               owner = GetWindow(dialog, GW_OWNER);
                               PostKey(GetFocus(), VK_ESCAPE);
                               return true;
                             }});
  PF_EventExtra extra = Event(PF_Event_DO_CLICK, {0, 0, 240, 60});
  const CommandResult r = host.Send(PF_Cmd_EVENT, nullptr, &extra);
  DestroyWindow(mainWindow);
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(owner, mainWindow);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(extra.evt_out_flags, PF_EO_HANDLED_EVENT);
  EXPECT_STREQ(r.out.return_msg, "");
}

TEST_F(HeaderEvent, AClickWithoutAWindowIsHandledAndWritesNothingToTheHost) {
  // The About text of the fallback goes to a scratch record, not to the host's.
  PF_EventExtra extra = Event(PF_Event_DO_CLICK, {0, 0, 240, 60});
  const CommandResult r = host.Send(PF_Cmd_EVENT, nullptr, &extra);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(extra.evt_out_flags, PF_EO_HANDLED_EVENT);
  EXPECT_STREQ(r.out.return_msg, "");
}

TEST(HeaderEventWithoutBanner, ReportsTheMissingBannerEveryTimeAndReleasesAll) {
  TestHost host(testui::PluginWithoutBannerPath());
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    PF_EventExtra extra = Event(PF_Event_DRAW, {0, 0, 240, 60});
    const CommandResult r = host.Send(PF_Cmd_EVENT, nullptr, &extra);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_STREQ(r.out.return_msg, "tsrn_Bokeh_Morix: Banner PNG resource is missing");
    EXPECT_NE(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
    EXPECT_EQ(extra.evt_out_flags, 0);
    EXPECT_EQ(std::find(r.calls.begin(), r.calls.end(), "NewImageFromBuffer(960x240,rowbytes=3840,layout=6)"),
              r.calls.end());
  }
  EXPECT_THAT(host.Violations(), IsEmpty());
}

}  // namespace
}  // namespace morix

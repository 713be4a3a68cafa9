// PF_Cmd_ABOUT and PF_Cmd_DO_DIALOG through the test host: the About dialog modal to the host's main
// window in the host's colours, and the About text wherever no dialog can be shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/windows/dialog_driver.h"
#include "maker_site.h"
#include "tests/ui/plugin/plugin_paths.h"
#include "tests/host/test_host/test_host.h"

namespace morix {
namespace {

using testhost::CommandResult;
using testhost::TestHost;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testui::DialogDriver;
using testui::FindThreadDialog;
using testui::PostKey;

// Spelled out here instead of taken from AboutText(), so a change of the wording in the plug-in
// shows up as a failure.
const std::string kAboutText =
    std::string("tsrn_Bokeh_Morix\rMade by Tessaron\r") + kMakerSiteHost + "\rVersion 1.0.0";

// A visible top-level window standing in for the host's main window.
class MainWindow {
 public:
  // The system's Static class needs no registration, and a bare popup has no frame, so the
  // window's edges are exactly 120, 90, 1120 and 790, which the centring check relies on.
  MainWindow()
      : window_(CreateWindowExW(0, L"Static", L"Host", WS_POPUP | WS_VISIBLE, 120, 90, 1000, 700, nullptr,
                                nullptr, nullptr, nullptr)) {}
  ~MainWindow() { DestroyWindow(window_); }
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

// What the open dialog showed, read from inside its modal loop before it is closed with Enter.
struct SeenDialog {
  HWND owner = nullptr;
  // CLR_INVALID matches no RGB() value, so a colour that was never read fails the comparison.
  COLORREF background = CLR_INVALID;
  COLORREF text = CLR_INVALID;
  RECT rect{};
};

// The steps run later, inside the modal loop that Send() blocks in, so they share the dialog
// handle through a shared_ptr that outlives this function. The caller's record is held by
// reference and has to be declared before the driver.
std::vector<testui::DriverStep> ReadAndClose(SeenDialog& seen) {
  auto dialog = std::make_shared<HWND>(nullptr);
  return {[dialog] {
            *dialog = FindThreadDialog(L"About");
            // Focus is awaited too, because the next step posts its key to the focused window;
            // until then the step returns false and is tried again.
            return *dialog != nullptr && GetFocus() != nullptr;
          },
          [dialog, &seen] {
            seen.owner = GetWindow(*dialog, GW_OWNER);
            GetWindowRect(*dialog, &seen.rect);
            // A scratch DC stands in for the control's own: the dialog answers the colour message
            // as it would for painting, by setting the text colour on the DC and returning the
            // background brush. The text colour has to be read before the DC is deleted.
            const HDC dc = CreateCompatibleDC(nullptr);
            const auto brush = reinterpret_cast<HBRUSH>(
                SendMessageW(*dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(GetDlgItem(*dialog, 1002))));
            seen.text = GetTextColor(dc);
            DeleteDC(dc);
            LOGBRUSH logBrush{};
            // If the brush can't be described, the background stays CLR_INVALID and the test
            // fails.
            if (GetObjectW(brush, sizeof(logBrush), &logBrush) == sizeof(logBrush))
              seen.background = logBrush.lbColor;
            PostKey(GetFocus(), VK_RETURN);
            return true;
          }};
}

class AboutCommand : public ::testing::Test {
 protected:
  // Runs after each test, so a broken host rule or something not given back fails the test even
  // when its own checks passed.
  void TearDown() override {
    EXPECT_THAT(host.Violations(), IsEmpty());
    EXPECT_THAT(host.Outstanding(), IsEmpty());
  }
  TestHost host{testui::PluginPath()};
};

TEST_F(AboutCommand, AboutAndOptionsOpenTheDialogOverTheHostWindow) {
  const MainWindow main;
  host.mainWindow = main.Get();
  // Both commands must behave alike, down to the list of host calls.
  for (const PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG}) {
    SCOPED_TRACE(cmd);
    SeenDialog seen;
    const DialogDriver driver(ReadAndClose(seen));
    const CommandResult r = host.Send(cmd);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_STREQ(r.out.return_msg, "");
    EXPECT_EQ(seen.owner, main.Get());
    EXPECT_EQ(seen.background, RGB(32, 32, 32));  // the host's panel colour 0x2020 per channel
    EXPECT_EQ(seen.text, RGB(195, 195, 195));
    // Centred on the host's window.
    EXPECT_NEAR(seen.rect.left + seen.rect.right, 120 + 1120, 1);
    // The sum of two opposite edges is twice the centre, here 90 + 790 = 880. An odd dialog height
    // makes the halved position truncate and the sum come out one lower, hence the tolerance of 1.
    EXPECT_NEAR(seen.rect.top + seen.rect.bottom, 90 + 790, 1);
    // The list is exact and ordered: the suite is acquired once, the colours are asked for while
    // it is held, and its release comes last.
    EXPECT_THAT(r.calls,
                ElementsAre("AcquireSuite(PF AE App Suite,1)", "PF_IsRenderEngine", "get_platform_data(0)",
                            "PF_AppGetColor(1000)", "PF_AppGetColor(2)", "ReleaseSuite(PF AE App Suite,1)"));
  }
}

TEST_F(AboutCommand, UsesTheHostsColoursOrTheFallbacks) {
  const MainWindow main;
  host.mainWindow = main.Get();
  struct Case {
    const char* name;
    const char* failing;  // a host call that fails, or null
    PF_App_Color panel;
    PF_App_Color text;
    COLORREF expectedBackground;
    COLORREF expectedText;
  };
  // The first case needs rounding in most channels, such as 0x1000 / 257 = 15.94, which gives 16.
  // The failing cases set a white panel and black text, so that colours taken from the host in
  // spite of the fault can't pass for the fallbacks.
  const Case cases[] = {
      {"host_colours_rounded",
       nullptr,
       {0xFFFF, 0x0081, 0x0080},
       {0x1000, 0x2000, 0x3000},
       RGB(255, 1, 0),
       RGB(16, 32, 48)},
      {"colour_query_fails",
       "PF_AppGetColor",
       {0xFFFF, 0xFFFF, 0xFFFF},
       {0, 0, 0},
       RGB(32, 32, 32),
       RGB(195, 195, 195)},
      {"no_app_suite",
       "AcquireSuite(PF AE App Suite,1)",
       {0xFFFF, 0xFFFF, 0xFFFF},
       {0, 0, 0},
       RGB(32, 32, 32),
       RGB(195, 195, 195)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the fault of the previous case, so that each one runs with its own alone.
    host.ClearFaults();
    if (c.failing != nullptr) host.FailCall(c.failing, 3);
    host.panelBackground = c.panel;
    host.textColor = c.text;
    SeenDialog seen;
    const DialogDriver driver(ReadAndClose(seen));
    const CommandResult r = host.Send(PF_Cmd_ABOUT);
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(seen.background, c.expectedBackground);
    EXPECT_EQ(seen.text, c.expectedText);
  }
  host.ClearFaults();
}

TEST_F(AboutCommand, WritesTheAboutTextWhereNoDialogCanBeShown) {
  const MainWindow main;
  struct Case {
    const char* name;
    bool renderEngine;
    HWND window;
    const char* failing;
  };
  // Each case has a single obstacle: the render engine and the refused platform data come with a
  // valid window, and 0x5150 is not null, so a mere null test would not catch it.
  const Case cases[] = {
      {"render_engine", true, main.Get(), nullptr},
      {"no_main_window", false, nullptr, nullptr},
      {"handle_that_is_no_window", false, reinterpret_cast<HWND>(0x5150), nullptr},
      {"platform_data_refused", false, main.Get(), "get_platform_data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearFaults();
    if (c.failing != nullptr) host.FailCall(c.failing, 3);
    host.renderEngine = c.renderEngine;
    host.mainWindow = c.window;
    // Nothing may open; a dialog that does is noted and closed so that the test fails instead of hanging.
    bool opened = false;
    // The step captures the flag by reference, so the flag is declared first and outlives the
    // guard. It never reports success and so keeps watching through both commands.
    const DialogDriver guard({[&opened] {
      if (const HWND dialog = FindThreadDialog(L"About"); dialog != nullptr) {
        opened = true;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      }
      return false;
    }});
    for (const PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG}) {
      const CommandResult r = host.Send(cmd);
      EXPECT_EQ(r.err, PF_Err_NONE);
      EXPECT_EQ(std::string(r.out.return_msg), kAboutText);
      // The text is delivered without the flag that marks it as an error message.
      EXPECT_EQ(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
      if (c.renderEngine) {
        // A render engine has to be recognised before the main window is even asked for.
        EXPECT_THAT(r.calls, Not(Contains("get_platform_data(0)")));
      }
    }
    EXPECT_FALSE(opened);
  }
  host.ClearFaults();
  host.renderEngine = false;
}

}  // namespace
}  // namespace morix

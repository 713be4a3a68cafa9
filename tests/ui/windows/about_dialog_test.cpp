// The About dialog from this program's copy of the plug-in's template, driven from inside its modal loop:
// layout, fonts, colours, centring, focus cues, the ways it closes and the "More" button.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/about_dialog.h"
#include "tests/ui/windows/dialog_driver.h"
#include "maker_site.h"
#include "ui/win_handles.h"

namespace morix {
namespace {

using testui::DialogDriver;
using testui::FindThreadDialog;
using testui::kDriverTimedOut;
using testui::PostKey;
using testui::StaticTexts;
using testui::WindowText;

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the name is
// enough and the function is not called. GetModuleHandleW takes no reference, so there is nothing
// to free.
bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Copies each char into one wchar_t without decoding, which is right for ASCII text alone. UTF-8
// with multi-byte characters would come out as several wrong ones.
std::wstring Widen(const char* text) {
  return std::wstring(text, text + strlen(text));
}

// A visible top-level window standing in for the host's main window.
class OwnerWindow {
 public:
  // The RECT holds edges while CreateWindowExW wants a size, hence the subtractions: {200, 150,
  // 1000, 650} becomes an 800 by 500 window at (200, 150).
  explicit OwnerWindow(const RECT& at)
      : window_(CreateWindowExW(0, L"Static", L"Host", WS_POPUP | WS_VISIBLE, at.left, at.top,
                                at.right - at.left, at.bottom - at.top, nullptr, nullptr, nullptr, nullptr)) {
  }
  ~OwnerWindow() { DestroyWindow(window_); }
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

// What the opener of the dialog owns, as ShowAbout owns it.
struct OpenedState {
  // The state borrows the brush as a raw handle, so this object has to outlive the dialog run that
  // uses it.
  explicit OpenedState(COLORREF background = RGB(32, 32, 32), COLORREF text = RGB(195, 195, 195))
      : brush(CreateSolidBrush(background)) {
    state.background = background;
    state.text = text;
    state.backgroundBrush = static_cast<HBRUSH>(brush.Get());
  }
  // The title font is absent until a dialog run puts one into the state. It is deleted here, after
  // the modal call has returned and no control uses it any more.
  ~OpenedState() {
    if (state.titleFont != nullptr) DeleteObject(state.titleFont);
  }
  GdiObject brush;
  AboutDialogState state;
};

// Blocks until the dialog ends, so whatever is to act on the dialog must be set up before this
// call. The result is the value the dialog was ended with. DialogBoxParamW also returns 0 for an
// invalid owner, which is why a result of 0 alone does not prove that the dialog ran.
INT_PTR RunDialog(HWND owner, OpenedState& opened) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAboutDialogId), owner, AboutDialogProc,
                         reinterpret_cast<LPARAM>(&opened.state));
}

// A step that waits for the About dialog to be shown and active, and remembers it.
testui::DriverStep AwaitDialog(HWND& dialog) {
  // Returning false means "not yet", and the step is tried again. The focus is awaited as well
  // because later steps post keys to GetFocus(). The lambda writes through a reference, so the
  // caller's variable must outlive the driver.
  return [&dialog] {
    dialog = FindThreadDialog(L"About");
    return dialog != nullptr && GetActiveWindow() == dialog && GetFocus() != nullptr;
  };
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

RECT WorkAreaNear(HWND window) {
  // GetMonitorInfoW fails unless cbSize is filled in first. The work area leaves out the taskbar,
  // unlike the full monitor rectangle.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

// The colour of a window's pixel as painted on screen.
COLORREF ScreenPixel(HWND window, int x, int y) {
  // The coordinates are relative to the client area. GetPixel gives CLR_INVALID for a point
  // outside the clipping region, so a pixel that is covered or off the screen does not pass for a
  // painted colour.
  const HDC dc = GetDC(window);
  const COLORREF color = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return color;
}

// The colour of the top border line of an owner-drawn button, in the middle of its width.
COLORREF ButtonBorder(HWND button) {
  // A client rectangle starts at (0, 0), so client.right is the width and half of it is the middle
  // column. Row 0 is the border line itself.
  RECT client{};
  GetClientRect(button, &client);
  return ScreenPixel(button, client.right / 2, 0);
}

class AboutDialog : public ::testing::Test {
 protected:
  const RECT kOwnerPlace{200, 150, 1000, 650};
};

TEST_F(AboutDialog, ClosesOnEnterEscapeCloseAndTheCloseBox) {
  struct Case {
    const char* name;
    void (*close)(HWND dialog);
  };
  // The messages are posted, not sent, so a step returns before the dialog handles them. Enter and
  // Escape go to the focused control, as real keystrokes would, and so pass through the dialog's
  // keyboard handling.
  const Case cases[] = {
      {"enter", [](HWND) { PostKey(GetFocus(), VK_RETURN); }},
      {"escape", [](HWND) { PostKey(GetFocus(), VK_ESCAPE); }},
      {"close_button", [](HWND dialog) { PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }},
      {"close_box", [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnerWindow owner(kOwnerPlace);
    OpenedState opened;
    HWND dialog = nullptr;
    // The driver has to exist before RunDialog, which does not return until a step has closed the
    // dialog. Its lambdas hold references to the locals declared above it.
    const DialogDriver driver({AwaitDialog(dialog), [&] {
                                 c.close(dialog);
                                 return true;
                               }});
    EXPECT_EQ(RunDialog(owner.Get(), opened), 0);
    EXPECT_TRUE(driver.Finished());
    // The remembered handle must be dead by now: the dialog was destroyed, not just hidden.
    EXPECT_FALSE(IsWindow(dialog));
  }
}

TEST_F(AboutDialog, ShowsTheTemplateWithItsFontsAndFocus) {
  const OwnerWindow owner(kOwnerPlace);
  OpenedState opened;
  HWND dialog = nullptr;
  // These locals carry what the step reads out of the modal loop. The windows and the dialog's own
  // font are gone once RunDialog returns, so the checks below work on copies.
  LOGFONTW dialogFont{}, titleFont{};
  std::wstring texts[5];
  LONG_PTR moreStyle = 0, closeStyle = 0;
  HFONT madeByFont = nullptr, dialogFontHandle = nullptr;
  int focusId = 0;
  const DialogDriver driver({AwaitDialog(dialog), [&] {
                               const int ids[] = {kAboutTitleId, kAboutMoreId, IDCANCEL};
                               texts[0] = WindowText(dialog);
                               // Fills texts[1] to texts[3] with the title, "More" and "Close".
                               // Index 0 is the caption and index 4 the text of the static
                               // controls together.
                               for (int i = 0; i < 3; ++i)
                                 texts[i + 1] = WindowText(GetDlgItem(dialog, ids[i]));
                               texts[4] = StaticTexts(dialog);
                               moreStyle = GetWindowLongPtrW(GetDlgItem(dialog, kAboutMoreId), GWL_STYLE);
                               closeStyle = GetWindowLongPtrW(GetDlgItem(dialog, IDCANCEL), GWL_STYLE);
                               dialogFontHandle =
                                   reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
                               GetObjectW(dialogFontHandle, sizeof(dialogFont), &dialogFont);
                               const auto title = reinterpret_cast<HFONT>(
                                   SendDlgItemMessageW(dialog, kAboutTitleId, WM_GETFONT, 0, 0));
                               GetObjectW(title, sizeof(titleFont), &titleFont);
                               // The second static, "Made by Tessaron", follows the title in z-order.
                               const HWND madeBy = GetWindow(GetDlgItem(dialog, kAboutTitleId), GW_HWNDNEXT);
                               madeByFont = reinterpret_cast<HFONT>(SendMessageW(madeBy, WM_GETFONT, 0, 0));
                               focusId = GetDlgCtrlID(GetFocus());
                               PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                               return true;
                             }});
  ASSERT_EQ(RunDialog(owner.Get(), opened), 0);
  ASSERT_TRUE(driver.Finished());

  EXPECT_EQ(texts[0], L"About");
  EXPECT_EQ(texts[1], L"tsrn_Bokeh_Morix");
  EXPECT_EQ(texts[2], L"More");
  EXPECT_EQ(texts[3], L"Close");
  EXPECT_EQ(texts[4], L"tsrn_Bokeh_Morix\nMade by Tessaron\n" + Widen(kMakerSiteHost) + L"\nVersion 1.0.0");
  // Button types are numbers in the low bits, not separate flags, so the style is masked and
  // compared whole. Testing the bits of BS_OWNERDRAW alone would also accept other types that
  // share some of them.
  EXPECT_EQ(moreStyle & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(closeStyle & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_NE(closeStyle & WS_TABSTOP, 0);

  EXPECT_STREQ(dialogFont.lfFaceName, L"Segoe UI");
  EXPECT_EQ(madeByFont, dialogFontHandle);
  EXPECT_EQ(titleFont.lfWeight, FW_SEMIBOLD);
  // The title is 10/8 of the dialog font's height, with MulDiv rounding to nearest. A dialog
  // height of -11 gives -110 / 8 = -13.75, so -14. Negative heights measure the characters without
  // internal leading.
  EXPECT_EQ(titleFont.lfHeight, MulDiv(dialogFont.lfHeight, 10, 8));
  EXPECT_STREQ(titleFont.lfFaceName, L"Segoe UI");
  EXPECT_NE(opened.state.titleFont, nullptr);

  EXPECT_EQ(focusId, IDCANCEL);
}

TEST_F(AboutDialog, IsCentredOnItsOwnerWithinTheWorkArea) {
  const RECT work = WorkAreaNear(GetDesktopWindow());
  struct Case {
    const char* name;
    RECT owner;
  };
  // With a work area from (0, 0) to (1920, 1040), the second owner spans -700 to 100 across and
  // -500 to 100 down, so its centre is (-300, -200). The third has its centre at (2220, 1240). A
  // dialog centred on either would leave the work area and must be pushed back to the nearest
  // corner.
  const Case cases[] = {
      {"owner_on_screen", {work.left + 100, work.top + 80, work.left + 900, work.top + 580}},
      {"owner_off_left_and_top", {work.left - 700, work.top - 500, work.left + 100, work.top + 100}},
      {"owner_off_right_and_bottom",
       {work.right - 100, work.bottom - 100, work.right + 700, work.bottom + 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnerWindow owner(c.owner);
    OpenedState opened;
    HWND dialog = nullptr;
    RECT placed{};
    RECT ownerRect{};
    const DialogDriver driver({AwaitDialog(dialog), [&] {
                                 placed = WindowRect(dialog);
                                 ownerRect = WindowRect(owner.Get());
                                 PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                                 return true;
                               }});
    ASSERT_EQ(RunDialog(owner.Get(), opened), 0);
    ASSERT_TRUE(driver.Finished());
    EXPECT_GE(placed.left, work.left);
    EXPECT_GE(placed.top, work.top);
    EXPECT_LE(placed.right, work.right);
    EXPECT_LE(placed.bottom, work.bottom);
    // Looking at the horizontal edges is enough to tell the cases apart, since both off-screen
    // owners are off vertically as well.
    if (c.owner.left >= work.left && c.owner.right <= work.right) {
      // Left plus right is twice the centre, which avoids halving. The tolerance of 1 allows for
      // odd sizes: on an owner from 100 to 900 the sum is 1000, and a dialog 401 wide can at best
      // reach 999 (299 to 700) or 1001.
      EXPECT_NEAR(placed.left + placed.right, ownerRect.left + ownerRect.right, 1);
      EXPECT_NEAR(placed.top + placed.bottom, ownerRect.top + ownerRect.bottom, 1);
    } else if (c.owner.left < work.left) {
      EXPECT_EQ(placed.left, work.left);
      EXPECT_EQ(placed.top, work.top);
    } else {
      EXPECT_EQ(placed.right, work.right);
      EXPECT_EQ(placed.bottom, work.bottom);
    }
  }
}

TEST_F(AboutDialog, PaintsInTheOpenersColours) {
  // Both colours differ from the defaults of OpenedState, and their red, green and blue parts
  // differ from each other, so a fixed colour or swapped channels would show.
  const COLORREF background = RGB(40, 60, 80);
  const COLORREF text = RGB(200, 190, 180);
  const OwnerWindow owner(kOwnerPlace);
  OpenedState opened(background, text);
  HWND dialog = nullptr;
  LRESULT dialogBrush = 0, staticBrush = 0;
  COLORREF staticText = 0, staticBack = 0, painted = 0;
  const DialogDriver driver({AwaitDialog(dialog), [&] {
                               // The messages are sent by hand with a scratch DC. The handler
                               // returns its brush and leaves the text and background colours in
                               // the DC, so they must be read before DeleteDC.
                               const HDC dc = CreateCompatibleDC(nullptr);
                               dialogBrush =
                                   SendMessageW(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                reinterpret_cast<LPARAM>(dialog));
                               staticBrush =
                                   SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                reinterpret_cast<LPARAM>(GetDlgItem(dialog, kAboutTitleId)));
                               staticText = GetTextColor(dc);
                               staticBack = GetBkColor(dc);
                               DeleteDC(dc);
                               // Carries out a pending paint at once; otherwise the pixel could be
                               // read before the background is drawn.
                               UpdateWindow(dialog);
                               painted = ScreenPixel(dialog, 2, 2);
                               PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                               return true;
                             }});
  ASSERT_EQ(RunDialog(owner.Get(), opened), 0);
  EXPECT_EQ(dialogBrush, reinterpret_cast<LRESULT>(opened.state.backgroundBrush));
  EXPECT_EQ(staticBrush, reinterpret_cast<LRESULT>(opened.state.backgroundBrush));
  EXPECT_EQ(staticText, text);
  EXPECT_EQ(staticBack, background);
  EXPECT_EQ(painted, background);
}

// Records the UI-state changes asked of windows of this thread.
class UiStateRequests {
 public:
  // A WH_CALLWNDPROC hook sees messages that are sent, before the window procedure gets them.
  // Limited to the current thread, it needs no module handle. The list is cleared because it is
  // static and would keep entries from an earlier recorder.
  UiStateRequests() : hook_(SetWindowsHookExW(WH_CALLWNDPROC, &Record, nullptr, GetCurrentThreadId())) {
    requests_.clear();
  }
  ~UiStateRequests() { UnhookWindowsHookEx(hook_); }
  static const std::vector<WPARAM>& Seen() { return requests_; }

 private:
  static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The code is tested first, since lParam is to be read as a message just for HC_ACTION.
    // Whatever the code, the call is passed on to the next hook.
    if (code == HC_ACTION && message->message == WM_CHANGEUISTATE) requests_.push_back(message->wParam);
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  // Static because the hook procedure is a plain callback with no object to reach. Two recorders
  // alive at once would share this list.
  static inline std::vector<WPARAM> requests_;
  HHOOK hook_;
};

TEST_F(AboutDialog, HidesFocusCuesUntilTheKeyboardIsUsed) {
  const OwnerWindow owner(kOwnerPlace);
  OpenedState opened;
  // Installed before RunDialog, so that requests sent while the dialog is being created are
  // recorded too.
  const UiStateRequests requests;
  HWND dialog = nullptr;
  LRESULT uiState = 0;
  COLORREF closeBefore = 0, moreAfter = 0, closeAfter = 0;
  const DialogDriver driver({AwaitDialog(dialog),
                             [&] {
                               // The state and the border are read before Tab is posted, because
                               // keyboard use is what makes the cues appear.
                               uiState = SendMessageW(dialog, WM_QUERYUISTATE, 0, 0);
                               closeBefore = ButtonBorder(GetDlgItem(dialog, IDCANCEL));
                               PostKey(GetFocus(), VK_TAB);
                               return true;
                             },
                             [&] {
                               // Tab moves the focus on to "More", which repaints with the light border.
                               moreAfter = ButtonBorder(GetDlgItem(dialog, kAboutMoreId));
                               closeAfter = ButtonBorder(GetDlgItem(dialog, IDCANCEL));
                               // The focus moves before the button is repainted, so the step
                               // repeats until both have happened. Each try reads both borders
                               // again, and the values checked afterwards come from the last one.
                               if (GetDlgCtrlID(GetFocus()) != kAboutMoreId ||
                                   moreAfter != RGB(105, 105, 105)) {
                                 return false;
                               }
                               PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                               return true;
                             }});
  EXPECT_EQ(RunDialog(owner.Get(), opened), 0);
  ASSERT_TRUE(driver.Finished()) << "steps done: " << driver.StepsDone() << ", more border after Tab 0x"
                                 << std::hex << moreAfter;
  EXPECT_EQ(closeAfter, RGB(54, 54, 54));
  // The low word is the action and the high word the flags. The search wants exactly this pair, so
  // a request that also hid the accelerator underlines would not match.
  const WPARAM hide = MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS);
  EXPECT_NE(std::find(UiStateRequests::Seen().begin(), UiStateRequests::Seen().end(), hide),
            UiStateRequests::Seen().end());
  // Where the system keeps the requested state (Windows does, Wine does not), the focused "Close" button
  // first shows no focus cue: the dark border.
  if ((uiState & UISF_HIDEFOCUS) != 0) {
    EXPECT_EQ(closeBefore, RGB(54, 54, 54));
  }
}

// Points the machine's https handler at a program that does not exist, for the length of a test, so that
// no browser can start. Only under Wine, in the test run's own prefix: on a real Windows machine this would
// touch the machine's setup.
class NoBrowser {
 public:
  NoBrowser() {
    // On failure changed_ stays false, so Active() tells the test that the handler was not
    // replaced.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != 0) return;
    wchar_t saved[512] = L"";
    // One wchar_t is held back from the size. As the buffer starts zeroed, the text ends in a zero
    // even if the stored value has no terminator.
    DWORD size = sizeof(saved) - sizeof(wchar_t);
    if (RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(saved), &size) == 0) {
      saved_ = saved;
    }
    const wchar_t command[] = L"\"C:\\morix-no-browser\\none.exe\" \"%1\"";
    // The length of a REG_SZ value is in bytes and includes the terminator, which sizeof of the
    // array covers. The null name selects the key's default value, where the shell looks for the
    // command.
    changed_ = RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                              sizeof(command)) == 0;
  }
  ~NoBrowser() {
    if (changed_) {
      // The old command goes back before the key is closed. The + 1 counts the terminator, and the
      // product turns characters into bytes.
      RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_.c_str()),
                     static_cast<DWORD>((saved_.size() + 1) * sizeof(wchar_t)));
    }
    if (key_ != nullptr) RegCloseKey(key_);
  }
  bool Active() const { return changed_; }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Classes\\https\\shell\\open\\command";
  HKEY key_ = nullptr;
  std::wstring saved_;
  bool changed_ = false;
};

TEST_F(AboutDialog, MoreWithoutABrowserExplainsWhereToGoAndStaysOpen) {
  // The skip must come before NoBrowser is built, since its constructor already writes to the
  // registry.
  if (!RunningUnderWine()) GTEST_SKIP() << "needs a machine whose browser association may be broken";
  const NoBrowser noBrowser;
  ASSERT_TRUE(noBrowser.Active());
  const OwnerWindow owner(kOwnerPlace);
  OpenedState opened;
  HWND dialog = nullptr;
  HWND box = nullptr;
  std::wstring boxText;
  bool stillOpen = false;
  const DialogDriver driver({AwaitDialog(dialog),
                             [&] {
                               // The click opens a message box with a modal loop of its own.
                               // Sending it would hold this step until the box closed, and the
                               // next step, which closes the box, could not run.
                               PostMessageW(GetDlgItem(dialog, kAboutMoreId), BM_CLICK, 0, 0);
                               return true;
                             },
                             [&] {
                               box = FindThreadDialog(L"tsrn_Bokeh_Morix");
                               if (box == nullptr) return false;
                               boxText = StaticTexts(box);
                               PostMessageW(box, WM_COMMAND, IDOK, 0);
                               return true;
                             },
                             [&] {
                               // Waits until the box is really gone, so that the visibility check
                               // shows the dialog outlasting the box and the close request reaches
                               // a dialog that is enabled again.
                               if (IsWindow(box)) return false;
                               stillOpen = IsWindowVisible(dialog) != FALSE;
                               PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                               return true;
                             }});
  EXPECT_EQ(RunDialog(owner.Get(), opened), 0);
  ASSERT_TRUE(driver.Finished()) << "steps done: " << driver.StepsDone();
  EXPECT_EQ(boxText, L"Please open " + Widen(kMakerSiteUrl) + L" in your browser.");
  EXPECT_TRUE(stillOpen);
}

TEST_F(AboutDialog, DriverUnblocksADialogThatNeverCloses) {
  // Guards the tests above: a dialog nobody closes ends through the driver's timeout, not a hang.
  const OwnerWindow owner(kOwnerPlace);
  OpenedState opened;
  HWND dialog = nullptr;
  // The second step never reports success, so the limit of 500 given here ends the dialog.
  // RunDialog then returns kDriverTimedOut instead of the 0 of a normal close.
  const DialogDriver driver({AwaitDialog(dialog), [] { return false; }}, 500);
  EXPECT_EQ(RunDialog(owner.Get(), opened), kDriverTimedOut);
  EXPECT_TRUE(driver.TimedOut());
}

}  // namespace
}  // namespace morix

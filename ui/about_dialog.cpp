/*
 * Runs the About box as a Win32 dialog procedure whose state lives in the AboutDialogState passed
 * at creation. WM_INITDIALOG stores that pointer in the DWLP_USER slot, and later messages fetch
 * it back for the colours, the brush and the button painting. The brush and the title font are not
 * freed here, so both must stay valid until the dialog has ended.
 */
#include "ui/about_dialog.h"

#include <shellapi.h>

#include <string>

#include "ui/dialog_button.h"
#include "ui/dialog_placement.h"
#include "maker_site.h"

namespace morix {

namespace {

AboutDialogState* StateOf(HWND dialog) {
  return reinterpret_cast<AboutDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Derives the title font from the dialog's own, so face and scaling carry over. The 10/8 ratio
// keeps the sign of the height: -12 becomes -15. If a step fails, the title keeps the dialog font.
void MakeTitleFont(HWND dialog, AboutDialogState& state) {
  const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  if (dialogFont != nullptr && GetObjectW(dialogFont, sizeof(logFont), &logFont) == sizeof(logFont)) {
    logFont.lfWeight = FW_SEMIBOLD;
    logFont.lfHeight = MulDiv(logFont.lfHeight, 10, 8);
    state.titleFont = CreateFontIndirectW(&logFont);
  }
  if (state.titleFont != nullptr) {
    SendDlgItemMessageW(dialog, kAboutTitleId, WM_SETFONT, reinterpret_cast<WPARAM>(state.titleFont), TRUE);
  }
}

ScreenRect ToScreenRect(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// Without an owner or monitor information the dialog stays where the system placed it.
void CentreOnOwnerWindow(HWND dialog) {
  RECT own{};
  GetWindowRect(dialog, &own);
  const HWND owner = GetWindow(dialog, GW_OWNER);
  RECT ownerRect{};
  if (owner == nullptr || !GetWindowRect(owner, &ownerRect)) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const ScreenPoint at = CentreOnOwner(ToScreenRect(ownerRect), own.right - own.left, own.bottom - own.top,
                                       ToScreenRect(monitor.rcWork));
  SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The site's address is plain ASCII, so widening each character is exact.
std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
  return wide;
}

void OpenMakerSite(HWND dialog) {
  const std::wstring url = Widen(kMakerSiteUrl);
  const auto started =
      reinterpret_cast<INT_PTR>(ShellExecuteW(dialog, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals success with a value above 32; the result is not a real handle.
  if (started > 32) return;
  const std::wstring note = L"Please open " + url + L" in your browser.";
  MessageBoxW(dialog, note.c_str(), L"tsrn_Bokeh_Morix", MB_ICONINFORMATION);
}

INT_PTR DrawButton(const DRAWITEMSTRUCT& item, const AboutDialogState& state) {
  if (item.CtlID != static_cast<UINT>(kAboutMoreId) && item.CtlID != static_cast<UINT>(IDCANCEL))
    return FALSE;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
  // Captions longer than 63 characters are cut to leave room for the terminator.
  wchar_t text[64] = L"";
  GetWindowTextW(item.hwndItem, text, 64);
  DrawDialogButton(item.hDC, item.rcItem, text, font, item.itemState, GetDpiForWindow(item.hwndItem),
                   state.background);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (auto* state = reinterpret_cast<AboutDialogState*>(lParam); state != nullptr)
      MakeTitleFont(dialog, *state);
    CentreOnOwnerWindow(dialog);
    SetFocus(GetDlgItem(dialog, IDCANCEL));
    // Focus cues stay hidden until the keyboard is used.
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control
    // itself.
    return FALSE;
  }

  AboutDialogState* state = StateOf(dialog);
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still zero, and get
  // default handling.
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_CTLCOLORDLG:
      // For the WM_CTLCOLOR messages a dialog procedure returns the brush directly, not through
      // DWLP_MSGRESULT.
      return reinterpret_cast<INT_PTR>(state->backgroundBrush);
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, state->text);
      // Text cells are filled with this colour, so it must match the brush or the text shows as
      // blocks.
      SetBkColor(dc, state->background);
      return reinterpret_cast<INT_PTR>(state->backgroundBrush);
    }
    case WM_DRAWITEM:
      return DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), *state);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Escape arrives as IDCANCEL, and Enter as IDOK when there is no default button, so no key
      // handling is needed.
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (id == kAboutMoreId && HIWORD(wParam) == BN_CLICKED) {
        OpenMakerSite(dialog);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace morix

#pragma once

// The About dialog's window procedure and the record it shares with the code that opens it.

#include <windows.h>

namespace morix {

inline constexpr int kAboutDialogId = 16001;
inline constexpr int kAboutTitleId = 1002;
inline constexpr int kAboutMoreId = 1001;

// Handed to the dialog as its creation parameter and kept in its DWLP_USER slot. The opener owns the
// record, the colours and the brush; the dialog creates `titleFont` at WM_INITDIALOG and the opener deletes
// it after the dialog has ended.
struct AboutDialogState {
  COLORREF background = 0;   // dialog and static-text background
  COLORREF text = 0;         // static-text colour
  HBRUSH backgroundBrush{};  // solid brush of `background`
  HFONT titleFont{};         // semibold title font, null until the dialog makes one
};

// Dialog procedure of resource 16001 (DialogBoxParamW with the address of an AboutDialogState as the
// parameter): title font, centring on the owner within its monitor's work area, host colours, owner-drawn
// buttons, "More" opening the maker's web site (an information box when no browser starts), and closing on
// Enter, Escape, "Close" and the close box, always with 0. Runs on the dialog's thread only.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace morix

#include "ui/dialog_button.h"

#include "ui/about_colors.h"
#include "ui/win_handles.h"

namespace morix {

void DrawDialogButton(HDC dc, const RECT& item, const wchar_t* text, HFONT font, UINT state, UINT dpi,
                      COLORREF background) {
  const SavedDc saved(dc);

  // The corners outside the rounded shape must match the dialog behind the button.
  {
    const GdiObject surround(CreateSolidBrush(background));
    FillRect(dc, &item, static_cast<HBRUSH>(surround.Get()));
  }

  const int pen = MulDiv(1, static_cast<int>(dpi), 96);
  const int corner = MulDiv(8, static_cast<int>(dpi), 96);
  const bool pressed = (state & ODS_SELECTED) != 0;
  const bool focusShown = (state & ODS_FOCUS) != 0 && (state & ODS_NOFOCUSRECT) == 0;
  {
    const GdiObject face(CreateSolidBrush(pressed ? kButtonFacePressed : kButtonFace));
    const GdiObject border(CreatePen(PS_SOLID, pen, focusShown ? kButtonBorderFocused : kButtonBorder));
    // The selections end before the objects they select are deleted.
    const SelectedObject faceSelected(dc, face.Get());
    const SelectedObject borderSelected(dc, border.Get());
    const int inset = pen / 2;
    RoundRect(dc, item.left + inset, item.top + inset, item.right - inset, item.bottom - inset, corner,
              corner);
  }

  if (font != nullptr) SelectObject(dc, font);  // the saved state puts the previous font back
  SetTextCharacterExtra(dc, 0);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, (state & ODS_DISABLED) != 0 ? kButtonTextDisabled : kButtonText);
  RECT textRect = item;
  DrawTextW(dc, text, -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace morix

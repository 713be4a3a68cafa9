#pragma once

#include <windows.h>

namespace morix {

// Paints one owner-drawn About dialog button into `dc`: `item` filled with `background`, a flat rounded
// rectangle (face and border colours from the owner-draw `state`: ODS_SELECTED, ODS_FOCUS, ODS_NOFOCUSRECT,
// ODS_DISABLED) with a border 1 pixel and corners 8 pixels wide at 96 DPI, scaled to `dpi`, and `text`
// centred on one line in `font` (the device context's font when null). The device context is left as it
// was found. Safe for concurrent calls on different device contexts.
void DrawDialogButton(HDC dc, const RECT& item, const wchar_t* text, HFONT font, UINT state, UINT dpi,
                      COLORREF background);

}  // namespace morix

// The owner-drawn About buttons, painted into a memory bitmap and read back pixel by pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include "ui/about_colors.h"
#include "ui/dialog_button.h"
#include "tests/ui/windows/memory_canvas.h"

namespace morix {
namespace {

using testui::MemoryCanvas;

constexpr COLORREF kBackground = RGB(32, 32, 32);
constexpr COLORREF kUnpainted = RGB(255, 0, 255);
constexpr int kWidth = 160;
constexpr int kHeight = 48;

struct Painted {
  explicit Painted(UINT state, UINT dpi = 96, HFONT font = nullptr, const wchar_t* text = L"Close")
      : canvas(kWidth, kHeight, kUnpainted) {
    const RECT item{0, 0, kWidth, kHeight};
    DrawDialogButton(canvas.Dc(), item, text, font, state, dpi, kBackground);
  }
  MemoryCanvas canvas;
};

// Consecutive pixels of `color` going down the middle column from the first one that is not background.
int BorderRunDown(const MemoryCanvas& canvas, COLORREF color) {
  int y = 0;
  while (y < canvas.Height() && canvas.At(canvas.Width() / 2, y) == kBackground) ++y;
  int run = 0;
  while (y + run < canvas.Height() && canvas.At(canvas.Width() / 2, y + run) == color) ++run;
  return run;
}

// Background pixels at the start of the top row: the rounded corner's reach along the edge.
int CornerRun(const MemoryCanvas& canvas) {
  int x = 0;
  while (x < canvas.Width() && canvas.At(x, 0) == kBackground) ++x;
  return x;
}

// A font without anti-aliasing, so that glyph pixels carry exactly the text colour.
class CrispFont {
 public:
  CrispFont()
      : font_(CreateFontW(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma")) {}
  ~CrispFont() { DeleteObject(font_); }
  HFONT Get() const { return font_; }

 private:
  HFONT font_;
};

int CountColor(const MemoryCanvas& canvas, COLORREF color) {
  int count = 0;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) count += canvas.At(x, y) == color ? 1 : 0;
  }
  return count;
}

TEST(DialogButton, FillsTheWholeItemAndKeepsTheCornersInTheDialogColour) {
  const Painted button(0);
  ASSERT_TRUE(button.canvas.Valid());
  EXPECT_EQ(CountColor(button.canvas, kUnpainted), 0);
  EXPECT_EQ(button.canvas.At(0, 0), kBackground);
  EXPECT_EQ(button.canvas.At(kWidth - 1, 0), kBackground);
  EXPECT_EQ(button.canvas.At(0, kHeight - 1), kBackground);
  EXPECT_EQ(button.canvas.At(kWidth - 1, kHeight - 1), kBackground);
}

TEST(DialogButton, FaceAndBorderColoursFollowTheItemState) {
  struct Case {
    const char* name;
    UINT state;
    COLORREF face;
    COLORREF border;
  };
  const Case cases[] = {
      {"idle", 0, kButtonFace, kButtonBorder},
      {"pressed", ODS_SELECTED, kButtonFacePressed, kButtonBorder},
      {"focused_with_cues", ODS_FOCUS, kButtonFace, kButtonBorderFocused},
      {"focused_cues_hidden", ODS_FOCUS | ODS_NOFOCUSRECT, kButtonFace, kButtonBorder},
      {"pressed_and_focused", ODS_SELECTED | ODS_FOCUS, kButtonFacePressed, kButtonBorderFocused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Painted button(c.state);
    // Left of the centred text, well inside the rounded shape.
    EXPECT_EQ(button.canvas.At(12, kHeight / 2), c.face);
    EXPECT_EQ(BorderRunDown(button.canvas, c.border), 1);
    EXPECT_EQ(button.canvas.At(0, kHeight / 2), c.border);
  }
}

TEST(DialogButton, BorderAndCornersScaleWithDpi) {
  struct Case {
    UINT dpi;
    int pen;
    int cornerMin;  // background pixels before the top border starts, from the corner size
    int cornerMax;
  };
  // Corner ellipses of 8, 10, 12 and 16 pixels. Where the rounded outline meets the top row depends on
  // the rasteriser and on the half of a wide pen that lies outside the shrunk rectangle, so each size
  // gets a range; the reach must still grow with the DPI.
  const Case cases[] = {{96, 1, 1, 3}, {120, 1, 2, 4}, {144, 2, 3, 5}, {192, 2, 4, 7}};
  int previous = 0;
  int first = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const Painted button(0, c.dpi);
    EXPECT_EQ(BorderRunDown(button.canvas, kButtonBorder), c.pen);
    const int corner = CornerRun(button.canvas);
    EXPECT_GE(corner, c.cornerMin);
    EXPECT_LE(corner, c.cornerMax);
    EXPECT_GE(corner, previous);
    if (first == 0) first = corner;
    previous = corner;
    EXPECT_EQ(button.canvas.At(c.pen + 8, kHeight / 2), kButtonFace);
  }
  EXPECT_GE(previous - first, 2) << "corners at 192 DPI must be clearly rounder than at 96";
}

TEST(DialogButton, TextIsCentredInTheEnabledOrDisabledColour) {
  const CrispFont font;
  struct Case {
    const char* name;
    UINT state;
    COLORREF text;
    COLORREF other;
  };
  const Case cases[] = {{"enabled", 0, kButtonText, kButtonTextDisabled},
                        {"disabled", ODS_DISABLED, kButtonTextDisabled, kButtonText}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Painted button(c.state, 96, font.Get(), L"More");
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (button.canvas.At(x, y) != c.text) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    ASSERT_GE(right, 0) << "no text pixels";
    EXPECT_EQ(CountColor(button.canvas, c.other), 0);
    // Centred: the glyphs' box sits in the middle within a couple of pixels (glyph side bearings).
    EXPECT_NEAR((left + right) / 2.0, (kWidth - 1) / 2.0, 3.0);
    EXPECT_NEAR((top + bottom) / 2.0, (kHeight - 1) / 2.0, 4.0);
  }
}

TEST(DialogButton, LeavesTheDeviceContextAsItFoundIt) {
  MemoryCanvas canvas(kWidth, kHeight, kUnpainted);
  const HDC dc = canvas.Dc();
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, OPAQUE);
  SetTextCharacterExtra(dc, 2);
  const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  const HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
  const HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
  const CrispFont buttonFont;
  const RECT item{0, 0, kWidth, kHeight};
  DrawDialogButton(dc, item, L"Close", buttonFont.Get(), ODS_FOCUS, 144, kBackground);
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetTextCharacterExtra(dc), 2);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
}

}  // namespace
}  // namespace morix

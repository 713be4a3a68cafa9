// Centring the About dialog on the host's window, kept inside the monitor's work area.
#include <gtest/gtest.h>

#include "ui/dialog_placement.h"

namespace morix {
namespace {

constexpr ScreenRect kWork{0, 0, 1920, 1040};  // a 1920 x 1080 monitor less its task bar

struct PlacementCase {
  const char* name;
  ScreenRect owner;
  int32_t width;
  int32_t height;
  ScreenRect workArea;
  ScreenPoint expected;
};

const PlacementCase kPlacements[] = {
    {"centred_on_owner", {100, 100, 1100, 900}, 400, 200, kWork, {400, 400}},
    {"odd_sum_truncates", {0, 0, 1001, 801}, 400, 200, kWork, {300, 300}},
    {"owner_off_left_and_top", {-900, -700, 100, 100}, 400, 200, kWork, {0, 0}},
    {"owner_off_right_and_bottom", {1700, 900, 2700, 1500}, 400, 200, kWork, {1520, 840}},
    {"larger_than_work_area_keeps_left_top", {0, 0, 1920, 1040}, 2000, 1100, kWork, {0, 0}},
    {"work_area_with_offset", {2000, 50, 2400, 250}, 400, 200, {1920, 40, 3840, 1080}, {2000, 50}},
    // A monitor left of the primary one: negative sums truncate toward zero, (-1701 - 400) / 2 = -1050.
    {"negative_coordinates_truncate_toward_zero",
     {-1701, 0, 0, 800},
     400,
     200,
     {-1920, 0, 0, 1040},
     {-1050, 300}},
    {"larger_than_offset_work_area", {1900, 0, 2100, 300}, 2000, 1100, {1920, 40, 3840, 1080}, {1920, 40}},
};

TEST(CentreOnOwner, MatchesTable) {
  for (const PlacementCase& c : kPlacements) {
    SCOPED_TRACE(c.name);
    const ScreenPoint at = CentreOnOwner(c.owner, c.width, c.height, c.workArea);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
}

TEST(CentreOnOwner, StaysInsideTheWorkAreaWheneverItFits) {
  // Owners swept across and beyond the work area, including far off-screen.
  for (int32_t left = -3000; left <= 3000; left += 250) {
    for (int32_t top = -2000; top <= 2000; top += 250) {
      const ScreenRect owner{left, top, left + 800, top + 600};
      const ScreenPoint at = CentreOnOwner(owner, 465, 190, kWork);
      ASSERT_GE(at.x, kWork.left) << left << "," << top;
      ASSERT_GE(at.y, kWork.top) << left << "," << top;
      ASSERT_LE(at.x + 465, kWork.right) << left << "," << top;
      ASSERT_LE(at.y + 190, kWork.bottom) << left << "," << top;
    }
  }
}

}  // namespace
}  // namespace morix

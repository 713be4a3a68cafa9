// The kernel's SVG picture with an iris: its outline under the taps, in the taps' own proportions.
#include "tools/kernel_drawing/kernel_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/kernel/bokeh_kernel.h"
#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

using Point = std::pair<double, double>;

// The points of the iris's path ("M x y L x y ... Z").
std::vector<Point> OutlineOf(const std::string& svg) {
  const size_t at = svg.find("class=\"iris\" d=\"");
  if (at == std::string::npos) return {};
  std::vector<Point> points;
  const char* p = svg.c_str() + at + 16;
  double x = 0, y = 0;
  int used = 0;
  while ((*p == 'M' || *p == ' ') && std::sscanf(p, " %*[ML]%lf %lf%n", &x, &y, &used) == 2) {
    points.emplace_back(x, y);
    p += used;
  }
  return points;
}

std::vector<Point> TapsOf(const std::string& svg) {
  std::vector<Point> taps;
  for (size_t at = svg.find("class=\"tap\""); at != std::string::npos;
       at = svg.find("class=\"tap\"", at + 1)) {
    double x = 0, y = 0;
    if (std::sscanf(svg.c_str() + at, "class=\"tap\" cx=\"%lf\" cy=\"%lf\"", &x, &y) == 2)
      taps.emplace_back(x, y);
  }
  return taps;
}

std::string SvgOf(const BokehSettings& s) {
  return KernelSvg(BuildMorixConstants(1, 1, s, SourceFrame{}), IrisOf(s), "iris");
}

// A pentagon turned by 40 degrees, under an aspect that stretches it as it stretches the taps: every tap lies
// inside the drawn outline, the outer ring touches it, and the outline lies under the taps.
TEST(KernelSvg, TheIrisOutlineHoldsItsTaps) {
  BokehSettings s;
  s.radius = 20;
  s.aspect = 1.5f;
  s.chromaOffset = 0;
  s.quality = 2;
  s.jitter = 0.3f;
  s.blades = 5;
  s.irisRotation = 40;
  const std::string svg = SvgOf(s);
  const std::vector<Point> outline = OutlineOf(svg);
  const std::vector<Point> taps = TapsOf(svg);
  ASSERT_EQ(outline.size(), 5u);
  ASSERT_EQ(taps.size(), 360u);
  EXPECT_LT(svg.find("class=\"iris\""), svg.find("class=\"tap\""));

  double closest = 1e9;
  for (const Point& t : taps) {
    for (size_t i = 0; i < outline.size(); ++i) {
      const Point& a = outline[i];
      const Point& b = outline[(i + 1) % outline.size()];
      // On screen the corners run counter-clockwise, so with y down every inside point is to the edge's
      // right: the cross product of edge and point is negative. Its size over the edge's length is the
      // distance; the picture keeps two decimals.
      const double cross =
          (b.first - a.first) * (t.second - a.second) - (b.second - a.second) * (t.first - a.first);
      const double distance = -cross / std::hypot(b.first - a.first, b.second - a.second);
      ASSERT_GE(distance, -0.02) << "tap at " << t.first << ", " << t.second << " outside edge " << i;
      closest = std::min(closest, distance);
    }
  }
  EXPECT_LT(closest, 1.0) << "the outer ring reaches the outline";
}

TEST(KernelSvg, RoundedSidesAreTracedAndTheDiscHasNoOutline) {
  BokehSettings s;
  s.radius = 10;
  s.blades = 7;
  s.bladeCurvature = 0.4f;
  EXPECT_EQ(OutlineOf(SvgOf(s)).size(), 7u * 24u);
  s.blades = 0;
  const std::string disc = SvgOf(s);
  EXPECT_EQ(CountOf(disc, "class=\"iris\""), 0);
  EXPECT_EQ(CountOf(disc, "class=\"ring\""), 9);
}

// The iris's line of the caption goes below the kernel's, and the picture grows to hold it.
TEST(KernelSvg, EachCaptionLineIsATextOfItsOwn) {
  const MorixConstants k = BuildMorixConstants(1, 1, BokehSettings{}, SourceFrame{});
  const std::string one = KernelSvg(k, IrisShape{}, "balanced");
  const std::string two = KernelSvg(k, IrisShape{}, "balanced\n6 blades & more");
  EXPECT_EQ(CountOf(one, "<text "), 1);
  EXPECT_NE(one.find("height=\"680\""), std::string::npos);
  EXPECT_EQ(CountOf(two, "<text "), 2);
  EXPECT_NE(two.find("height=\"700\""), std::string::npos);
  EXPECT_NE(two.find("y=\"686\" fill=\"#d0d0d8\" font-family=\"sans-serif\" font-size=\"15\">6 blades &amp; "
                     "more</text>"),
            std::string::npos);
}

}  // namespace
}  // namespace morix::test

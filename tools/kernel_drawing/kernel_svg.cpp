#include "tools/kernel_drawing/kernel_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace morix {
namespace {

constexpr double kCanvas = 640.0;
constexpr double kCaption = 40.0;      // room below the pattern for the caption's first line
constexpr double kCaptionLine = 20.0;  // and for each further line
constexpr double kCentre = kCanvas / 2.0;
constexpr double kReach = 280.0;  // picture pixels from the centre to the farthest (red) sample
constexpr double kMaxDot = 7.0;   // radius of the heaviest tap's dot
constexpr double kChromaDot = 1.5;
constexpr int kPointsPerSide = 24;  // enough for a bowed side to look smooth at this size

template <class... Args>
std::string Format(const char* format, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The iris's outline as a closed path, at the picture's scales: the corners alone for straight sides, a run
// of points along each side for bowed ones.
std::string IrisPath(const IrisShape& iris, double sx, double sy) {
  const int perSide = iris.curvature > 0.0 ? kPointsPerSide : 1;
  const int points = iris.blades * perSide;
  std::string d;
  for (int p = 0; p < points; ++p) {
    const double theta = iris.rotation + 6.283185307179586 * p / points;
    const double reach = IrisReach(iris, theta);
    d += Format("%s%.2f %.2f", p == 0 ? "M" : " L", kCentre + std::cos(theta) * reach * sx,
                kCentre - std::sin(theta) * reach * sy);
  }
  return d + " Z";
}

}  // namespace

std::string KernelSvg(const MorixConstants& k, const IrisShape& iris, const std::string& caption) {
  // The longer radius fills the picture, so the aspect and the pixel aspect show as an ellipse.
  const double longest = std::max(k.radiusX, k.radiusY);
  const double scale = kReach / (1.0 + k.spread);
  const double sx = (longest > 0.0 ? k.radiusX / longest : 1.0) * scale;
  const double sy = (longest > 0.0 ? k.radiusY / longest : 1.0) * scale;
  float heaviest = 0.0f;
  for (uint32_t i = 0; i < k.count; ++i) heaviest = std::max(heaviest, k.taps[i].weight);

  std::vector<std::string> lines(1);
  for (char c : caption) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  const double height = kCanvas + kCaption + kCaptionLine * static_cast<double>(lines.size() - 1);

  std::string svg = Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"#101014\"/>\n",
      kCanvas, height, kCanvas, height);
  for (int ring = 1; ring <= kRingCount; ++ring) {
    // The outermost ring is the disc's rim, drawn solid; the inner rings are dashed guides.
    svg += Format(
        "<ellipse class=\"ring\" cx=\"%g\" cy=\"%g\" rx=\"%.2f\" ry=\"%.2f\" fill=\"none\" "
        "stroke=\"#3a3a44\"%s/>\n",
        kCentre, kCentre, sx * ring / kRingCount, sy * ring / kRingCount,
        ring == kRingCount ? "" : " stroke-dasharray=\"2 4\"");
  }
  if (iris.blades >= kMinBlades) {
    svg += "<path class=\"iris\" d=\"" + IrisPath(iris, sx, sy) +
           "\" fill=\"#4aff7d\" fill-opacity=\"0.08\" stroke=\"#b0b0bc\" stroke-width=\"1.5\"/>\n";
  }
  // Red and blue go first, so that the tap's own (green) dot stays on top.
  if (k.spread > 0.0f) {
    const struct {
      const char* name;
      const char* colour;
      double reach;
    } kChroma[] = {{"red", "#ff4a4a", 1.0 + k.spread}, {"blue", "#4a7dff", 1.0 - k.spread}};
    for (const auto& chroma : kChroma) {
      for (uint32_t i = 0; i < k.count; ++i) {
        svg += Format(
            "<circle class=\"%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"%s\" fill-opacity=\"0.7\"/>\n",
            chroma.name, kCentre + k.taps[i].x * chroma.reach * sx, kCentre + k.taps[i].y * chroma.reach * sy,
            kChromaDot, chroma.colour);
      }
    }
  }
  for (uint32_t i = 0; i < k.count; ++i) {
    const Tap& t = k.taps[i];
    // Dot area proportional to weight: the eye compares areas.
    const double dot = heaviest > 0.0f ? kMaxDot * std::sqrt(t.weight / heaviest) : kMaxDot;
    svg += Format(
        "<circle class=\"tap\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"#4aff7d\" fill-opacity=\"0.85\"/>\n",
        kCentre + t.x * sx, kCentre + t.y * sy, std::max(dot, 0.75));
  }
  for (size_t line = 0; line < lines.size(); ++line) {
    svg += Format("<text x=\"16\" y=\"%g\" fill=\"#d0d0d8\" font-family=\"sans-serif\" font-size=\"15\">",
                  kCanvas + 26 + kCaptionLine * static_cast<double>(line)) +
           Escaped(lines[line]) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace morix

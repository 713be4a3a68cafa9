// Draws the bundled sample: a night street under a city skyline, with many small coloured lights (windows,
// street lamps, car lights, a string of festoon bulbs, stars) and a few hard edges (roofs, poles, the moon's
// rim). The lights are far brighter than 1.0, as in a real exposure, so that the bokeh blooms them into
// discs. With a second file it also writes the scene's distances in metres, one channel Z, for depth of
// field: the sky at infinity, the skyline some hundreds of metres off, the street receding from 13 m to
// 200 m, the lamps and cars along it, the festoon of bulbs near the camera at 6 m and the traffic light, the
// subject, at 12 m.
//
//   morix_make_sample OUT.exr [DEPTH.exr]
//
// The picture is the same on every run: its randomness comes from a fixed-seed generator of our own.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kHorizon = 430;  // top of the street

struct Rgb {
  float r, g, b;
};

Rgb operator*(Rgb c, float k) {
  return {c.r * k, c.g * k, c.b * k};
}

// xorshift32: fixed output on every platform, unlike the standard distributions.
class Random {
 public:
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }
  float In(float lo, float hi) { return lo + (hi - lo) * Next(); }

 private:
  uint32_t state_ = 0x9e3779b9u;
};

class Canvas {
 public:
  Canvas() : pixels_(size_t(kWidth) * kHeight), depth_(pixels_.size(), kFar) {}

  static constexpr float kFar = std::numeric_limits<float>::infinity();

  // The distance what is drawn next lies at; a pixel takes the distance of what covers it most.
  void At(float metres) { distance_ = metres; }

  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    pixels_[size_t(y) * kWidth + x] = c;
    depth_[size_t(y) * kWidth + x] = distance_;
  }
  void Blend(int x, int y, Rgb c, float coverage) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    Rgb& p = pixels_[size_t(y) * kWidth + x];
    p = {p.r + (c.r - p.r) * coverage, p.g + (c.g - p.g) * coverage, p.b + (c.b - p.b) * coverage};
    if (coverage >= 0.5f) depth_[size_t(y) * kWidth + x] = distance_;
  }
  // The street's distance recedes towards the horizon, row by row, over what is drawn of it so far.
  void Ground(int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < kWidth; ++x) depth_[size_t(y) * kWidth + x] = GroundDistance(float(y));
    }
  }
  static float GroundDistance(float y) { return 1600.0f / (y - float(kHorizon) + 8.0f); }
  void FillRect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) Set(x, y, c);
    }
  }
  // A disc with an antialiased rim, from 4 x 4 samples per pixel.
  void Disc(float cx, float cy, float radius, Rgb c) {
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
      for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
        int inside = 0;
        for (int s = 0; s < 16; ++s) {
          const float dx = x + (s % 4 + 0.5f) / 4.0f - cx;
          const float dy = y + (s / 4 + 0.5f) / 4.0f - cy;
          inside += dx * dx + dy * dy <= radius * radius;
        }
        if (inside > 0) Blend(x, y, c, inside / 16.0f);
      }
    }
  }
  const std::vector<Rgb>& Pixels() const { return pixels_; }
  const std::vector<float>& Depth() const { return depth_; }

 private:
  std::vector<Rgb> pixels_;
  std::vector<float> depth_;
  float distance_ = kFar;
};

void DrawSky(Canvas& canvas, Random& random) {
  canvas.At(Canvas::kFar);
  for (int y = 0; y < kHorizon; ++y) {
    const float t = float(y) / kHorizon;  // 0 at the top, 1 at the horizon
    const Rgb sky{0.004f + 0.030f * t * t, 0.006f + 0.022f * t * t, 0.020f + 0.035f * t};
    for (int x = 0; x < kWidth; ++x) canvas.Set(x, y, sky);
  }
  for (int i = 0; i < 90; ++i) {
    const float brightness = random.In(0.3f, 2.5f);
    canvas.Disc(random.In(0, kWidth), random.In(0, 260), 0.6f, Rgb{0.9f, 0.92f, 1.0f} * brightness);
  }
  canvas.Disc(800.0f, 90.0f, 26.0f, {3.2f, 3.1f, 2.7f});  // the moon, with a hard rim
}

void DrawSkyline(Canvas& canvas, Random& random) {
  int x = -10;
  while (x < kWidth) {
    const int width = int(random.In(45, 110));
    const int top = int(random.In(170, 360));
    const float shade = random.In(0.006f, 0.016f);
    canvas.At(350.0f + float((x + 10) * 37 % 600));  // from the position alone: the random stream stays
    canvas.FillRect(x, top, x + width, kHorizon, {shade, shade, shade * 1.3f});
    // Windows: a grid of small panes, about a third of them lit in warm or cool tones.
    for (int wy = top + 8; wy + 6 < kHorizon - 6; wy += 11) {
      for (int wx = x + 6; wx + 4 < x + width - 4; wx += 9) {
        if (random.Next() > 0.34f) continue;
        const float warm = random.Next();
        const Rgb tone = warm > 0.25f ? Rgb{1.0f, 0.62f, 0.25f} : Rgb{0.55f, 0.75f, 1.0f};
        canvas.FillRect(wx, wy, wx + 4, wy + 5, tone * random.In(0.8f, 4.0f));
      }
    }
    if (random.Next() < 0.4f) canvas.Disc(x + width * 0.5f, top - 3.0f, 1.4f, {6.0f, 0.3f, 0.2f});  // beacon
    x += width + int(random.In(-8, 14));
  }
}

void DrawStreet(Canvas& canvas, Random& random) {
  canvas.FillRect(0, kHorizon, kWidth, kHeight, {0.012f, 0.011f, 0.010f});
  canvas.FillRect(0, kHorizon + 2, kWidth, kHorizon + 4, {0.05f, 0.045f, 0.04f});  // kerb edge
  canvas.Ground(kHorizon, kHeight);
  // Street lamps: thin dark poles with sodium-orange heads.
  for (int i = 0; i < 6; ++i) {
    const int px = 70 + i * 165;
    canvas.At(18.0f + 14.0f * float((i * 4) % 6));  // along both sides of the street, near and far
    canvas.FillRect(px, 300, px + 3, kHeight - 40, {0.003f, 0.003f, 0.003f});
    canvas.FillRect(px, 300, px + 22, 303, {0.003f, 0.003f, 0.003f});
    canvas.Disc(px + 20.0f, 306.0f, 3.0f, {40.0f, 18.0f, 4.0f});
  }
  // Cars: white headlights coming, red tail lights going.
  for (int i = 0; i < 7; ++i) {
    const float cx = random.In(30, kWidth - 30);
    const bool coming = i % 2 == 0;
    const float cy = coming ? random.In(470, 500) : random.In(445, 465);
    const Rgb light = coming ? Rgb{30.0f, 28.0f, 22.0f} : Rgb{18.0f, 0.8f, 0.5f};
    canvas.At(Canvas::GroundDistance(cy + 6.0f));  // where the car stands on the street
    const float spacing = coming ? 22.0f : 16.0f;
    canvas.Disc(cx, cy, coming ? 2.2f : 1.6f, light);
    canvas.Disc(cx + spacing, cy, coming ? 2.2f : 1.6f, light);
  }
  // A traffic light on its own post: the subject in focus.
  canvas.At(12.0f);
  canvas.FillRect(600, 360, 603, kHeight - 30, {0.003f, 0.003f, 0.003f});
  canvas.FillRect(594, 340, 609, 380, {0.006f, 0.006f, 0.006f});
  canvas.Disc(601.5f, 348.0f, 3.2f, {0.3f, 0.05f, 0.02f});
  canvas.Disc(601.5f, 371.0f, 3.2f, {0.4f, 12.0f, 5.0f});
}

// A string of festoon bulbs sagging between two posts, in repeating colours.
void DrawFestoon(Canvas& canvas) {
  canvas.At(6.0f);
  const Rgb colours[] = {{14.0f, 1.0f, 0.8f},  {1.0f, 12.0f, 2.0f},  {1.2f, 2.5f, 16.0f},
                         {14.0f, 10.0f, 1.0f}, {10.0f, 1.0f, 12.0f}, {1.0f, 9.0f, 11.0f}};
  for (int i = 0; i <= 60; ++i) {
    const float t = i / 60.0f;
    const float x = 40.0f + t * 880.0f;
    const float y = 200.0f + 90.0f * (1.0f - (2.0f * t - 1.0f) * (2.0f * t - 1.0f));
    canvas.Disc(x, y, 1.8f, colours[i % 6]);
  }
}

// Writes `channels` float channels a pixel to `path`, stored as half with zip compression.
bool Write(const char* path, const float* pixels, int channels, const char* description) {
  OIIO::ImageSpec spec(kWidth, kHeight, channels, OIIO::TypeDesc::HALF);
  if (channels == 1) spec.channelnames = {"Z"};
  spec.attribute("compression", "zip");
  if (channels == 3) spec.attribute("oiio:ColorSpace", "Linear");
  spec.attribute("ImageDescription", description);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels) || !out->close()) {
    std::fprintf(stderr, "morix_make_sample: %s: %s\n", path,
                 out ? out->geterror().c_str() : "unknown format");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: morix_make_sample OUT.exr [DEPTH.exr]\n");
    return 2;
  }
  Canvas canvas;
  Random random;
  DrawSky(canvas, random);
  DrawSkyline(canvas, random);
  DrawFestoon(canvas);
  DrawStreet(canvas, random);

  if (!Write(argv[1], &canvas.Pixels()[0].r, 3, "Morix sample: a night street with small coloured lights"))
    return 1;
  if (argc == 3 &&
      !Write(argv[2], canvas.Depth().data(), 1,
             "Morix sample: the night street's distances in metres, the traffic light at 12 m")) {
    return 1;
  }
  return 0;
}

// Frames rendered through the plug-in by the test host, compared with reference pixels that the Linux
// build of the plug-in rendered (data/render_reference.txt). Run under Windows, this shows that the
// cross-built DLL renders what the Linux build renders.
//
// `render_parity_tests --write-reference FILE` writes the reference instead of testing against it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/test_host/test_host.h"

namespace morix {
namespace {

using testhost::Depth;
using testhost::PixelBuffer;
using testhost::TestHost;

constexpr int32_t kWidth = 12;
constexpr int32_t kHeight = 9;

// A frame of premultiplied pixels from a fixed integer sequence, the same on every platform, with a few
// full-alpha bright pixels for the highlights.
void FillFrame(PixelBuffer& buffer) {
  uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int32_t y = 0; y < buffer.Height(); ++y) {
    for (int32_t x = 0; x < buffer.Width(); ++x) {
      const bool bright = (x * 7 + y * 3) % 11 == 0;
      const float a = bright ? 1.0f : 0.25f + 0.75f * next();
      const float argb[4] = {a, (bright ? 1.0f : next()) * a, next() * a, next() * a};
      uint8_t* pixel = buffer.Row(y) + static_cast<size_t>(x) * buffer.BytesPerPixel();
      for (int c = 0; c < 4; ++c) {
        if (buffer.PixelDepth() == Depth::Float32) {
          std::memcpy(pixel + 4 * c, &argb[c], 4);
        } else {
          const auto v = static_cast<uint16_t>(argb[c] * 32768.0f + 0.5f);
          std::memcpy(pixel + 2 * c, &v, 2);
        }
      }
    }
  }
}

std::vector<double> Values(const PixelBuffer& buffer) {
  std::vector<double> values;
  for (int32_t y = 0; y < buffer.Height(); ++y) {
    const uint8_t* row = buffer.Row(y);
    for (int32_t x = 0; x < buffer.Width() * 4; ++x) {
      if (buffer.PixelDepth() == Depth::Float32) {
        float v = 0;
        std::memcpy(&v, row + 4 * x, 4);
        values.push_back(v);
      } else {
        uint16_t v = 0;
        std::memcpy(&v, row + 2 * x, 2);
        values.push_back(v);
      }
    }
  }
  return values;
}

void Highlights(TestHost& host) {
  host.SetCheckbox(5, 0);  // no repeated edges: the output grows by the kernel's reach
  host.SetFloat(6, 4);     // radius
  host.SetFloat(8, 3);     // chroma offset
  host.SetFloat(9, 40);    // highlight gain
  host.SetFloat(10, 30);   // luma threshold
  host.SetFloat(14, 80);   // effect mix
}

std::vector<double> SmartFrame(TestHost& host, Depth depth) {
  const auto pre = host.SmartPreRender({-100, -100, 100, 100}, depth);
  if (pre.err != PF_Err_NONE) return {};
  const PF_LRect& in = pre.requests.at(1).rect;
  const PF_LRect& out = pre.output.result_rect;
  PixelBuffer input(in.right - in.left, in.bottom - in.top, depth, in.left, in.top);
  FillFrame(input);
  PixelBuffer output(out.right - out.left, out.bottom - out.top, depth, out.left, out.top);
  if (host.SmartRender(pre, &input, &output, depth).err != PF_Err_NONE) return {};
  return Values(output);
}

std::vector<double> LegacyFrame(TestHost& host) {
  PixelBuffer input(kWidth, kHeight, Depth::Bits16);
  FillFrame(input);
  const auto setup = host.FrameSetup(input);
  if (setup.err != PF_Err_NONE) return {};
  host.frame.outputOriginX = setup.out.origin.h;
  host.frame.outputOriginY = setup.out.origin.v;
  PixelBuffer output(setup.out.width, setup.out.height, Depth::Bits16);
  if (host.Render(input, &output).err != PF_Err_NONE) return {};
  return Values(output);
}

// A map layer of the frame's size whose red and green channels hold blur values and blue distances, every
// pixel from the same integer sequence on every platform.
void FillMap(PixelBuffer& buffer) {
  uint32_t state = 777;
  for (int32_t y = 0; y < buffer.Height(); ++y) {
    for (int32_t x = 0; x < buffer.Width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const float blur = static_cast<float>(state >> 8) / 16777216.0f;
      const float argb[4] = {1.0f, blur, static_cast<float>(x) / 12.0f, 1.0f + static_cast<float>(y)};
      uint8_t* pixel = buffer.Row(y) + static_cast<size_t>(x) * buffer.BytesPerPixel();
      for (int c = 0; c < 4; ++c) {
        if (buffer.PixelDepth() == Depth::Float32) {
          std::memcpy(pixel + 4 * c, &argb[c], 4);
        } else {
          const auto v = static_cast<uint16_t>(std::min(argb[c], 1.0f) * 32768.0f + 0.5f);
          std::memcpy(pixel + 2 * c, &v, 2);
        }
      }
    }
  }
}

// Renders with a map layer of `depth` set up by `set` (the group's values).
template <typename Frame>
std::vector<double> WithMap(TestHost& host, Depth depth, const std::function<void(TestHost&)>& set,
                            Frame frame) {
  PixelBuffer map(kWidth, kHeight, depth);
  FillMap(map);
  host.SetLayer(21, &map);
  set(host);
  std::vector<double> values = frame(host);
  host.SetLayer(21, nullptr);
  return values;
}

struct ParityCase {
  const char* name;
  std::function<std::vector<double>(TestHost&)> render;
};

const ParityCase kCases[] = {
    {"smart_float_defaults", [](TestHost& h) { return SmartFrame(h, Depth::Float32); }},
    {"smart_float_highlights_spill",
     [](TestHost& h) {
       Highlights(h);
       return SmartFrame(h, Depth::Float32);
     }},
    {"smart_16bit_highlights_spill",
     [](TestHost& h) {
       Highlights(h);
       return SmartFrame(h, Depth::Bits16);
     }},
    {"legacy_16bit_highlights_spill",
     [](TestHost& h) {
       Highlights(h);
       return LegacyFrame(h);
     }},
    {"smart_float_blur_map_red",
     [](TestHost& h) {
       Highlights(h);
       return WithMap(
           h, Depth::Float32,
           [](TestHost& t) {
             t.SetPopup(22, 2);  // red
             t.SetFloat(24, 0.3);
           },
           [](TestHost& t) { return SmartFrame(t, Depth::Float32); });
     }},
    {"smart_16bit_distance_map_focus_point",
     [](TestHost& h) {
       Highlights(h);
       return WithMap(
           h, Depth::Bits16,
           [](TestHost& t) {
             t.SetPopup(22, 4);  // blue
             t.SetPopup(23, 2);  // distance
             t.SetCheckbox(27, 1);
             t.SetPoint(28, 6 * 65536, 4 * 65536);
           },
           [](TestHost& t) { return SmartFrame(t, Depth::Bits16); });
     }},
    {"legacy_16bit_blur_map_green_inverted",
     [](TestHost& h) {
       Highlights(h);
       return WithMap(
           h, Depth::Bits16,
           [](TestHost& t) {
             t.SetPopup(22, 3);  // green
             t.SetCheckbox(26, 1);
             t.SetFloat(24, 0.5);
           },
           [](TestHost& t) { return LegacyFrame(t); });
     }},
    {"smart_float_iris",
     [](TestHost& h) {
       Highlights(h);
       h.SetFloat(16, 5);
       h.SetFloat(17, 0.2);
       h.SetAngle(18, 25 * 65536);
       return SmartFrame(h, Depth::Float32);
     }},
};

std::vector<double> Render(const ParityCase& c) {
  TestHost host(MORIX_PLUGIN_PATH);
  host.frame.width = kWidth;
  host.frame.height = kHeight;
  if (host.GlobalSetup().err != PF_Err_NONE || host.ParamsSetup().err != PF_Err_NONE) return {};
  return c.render(host);
}

std::map<std::string, std::vector<double>> ReadReference() {
  std::map<std::string, std::vector<double>> reference;
  std::ifstream file(MORIX_RENDER_REFERENCE);
  std::string word;
  std::string name;
  while (file >> word) {
    if (word == "case") {
      file >> name;
      reference[name];
    } else {
      reference[name].push_back(std::strtod(word.c_str(), nullptr));
    }
  }
  return reference;
}

TEST(RenderParity, FramesMatchTheLinuxBuildsReference) {
  const auto reference = ReadReference();
  ASSERT_EQ(reference.size(), std::size(kCases)) << "reading " << MORIX_RENDER_REFERENCE;
  for (const ParityCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> frame = Render(c);
    const std::vector<double>& expected = reference.at(c.name);
    ASSERT_EQ(frame.size(), expected.size());
    // The kernel's cosines, sines and exponentials come from each platform's maths library, whose last
    // bits may differ; the float pipeline carries that to a few ulps of the output (1e-5 relative). 16-bit
    // output rounds to the nearest step, which such a difference can tip by one.
    const bool isFloat = std::strstr(c.name, "float") != nullptr;
    size_t worst = 0;
    double worstDiff = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
      const double diff = std::fabs(frame[i] - expected[i]);
      const double allowed = isFloat ? 1e-5 + 1e-5 * std::fabs(expected[i]) : 1.0;
      if (diff > allowed && diff > worstDiff) {
        worst = i;
        worstDiff = diff;
      }
    }
    EXPECT_EQ(worstDiff, 0.0) << "value " << worst << ": " << frame[worst] << " against " << expected[worst];
    double sum = 0;
    for (const double v : frame) sum += v;
    EXPECT_GT(sum, 0.0) << "nothing rendered";
  }
}

}  // namespace
}  // namespace morix

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-reference") == 0) {
    std::ofstream file(argv[2]);
    for (const morix::ParityCase& c : morix::kCases) {
      const std::vector<double> frame = morix::Render(c);
      if (frame.empty()) {
        std::fprintf(stderr, "render_parity_tests: %s did not render\n", c.name);
        return 1;
      }
      file << "case " << c.name << "\n";
      for (size_t i = 0; i < frame.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", frame[i]);
        file << text << ((i % 12 == 11 || i + 1 == frame.size()) ? "\n" : " ");
      }
    }
    return file ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

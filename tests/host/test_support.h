#pragma once

// Shared pieces of the host tests: the plug-in under test, a host that has set the effect up, and views
// of the test host's buffers for rendering the same frames directly through the engine.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "host/smart_render.h"  // the layout of the plug-in's pre-render data, to read what it froze
#include "tests/host/test_host/test_host.h"

namespace morix::testhost {

inline const char* PluginPath() {
  return MORIX_PLUGIN_PATH;
}

// A host with a freshly loaded plug-in after GLOBAL_SETUP and PARAMS_SETUP, on a 16 x 12 layer.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.GlobalSetup().err, PF_Err_NONE);
    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
  }
  void TearDown() override { EXPECT_TRUE(host.Violations().empty()) << Joined(host.Violations()); }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  TestHost host{PluginPath()};
};

inline PixelDepth EngineDepth(Depth depth) {
  return depth == Depth::Bits8    ? PixelDepth::Bits8
         : depth == Depth::Bits16 ? PixelDepth::Bits16
                                  : PixelDepth::Float32;
}

// The engine's view of a test host buffer, at the buffer's own origin.
inline ImageView ViewOf(PixelBuffer& buffer) {
  ImageView view;
  view.data = reinterpret_cast<std::byte*>(buffer.World()->data);
  view.width = buffer.Width();
  view.height = buffer.Height();
  view.rowBytes = buffer.RowBytes();
  view.originX = buffer.World()->origin_x;
  view.originY = buffer.World()->origin_y;
  view.depth = EngineDepth(buffer.PixelDepth());
  return view;
}

// A rectangle as four numbers, for comparisons that print well.
inline std::array<A_long, 4> Edges(const PF_LRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// The output record of a command that did nothing to it.
inline bool Untouched(const PF_OutData& out) {
  PF_OutData zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&zero, &out, sizeof out) == 0;
}

// The settings the plug-in froze into its pre-render data.
inline const PreRenderData& FrozenData(const PreRenderResult& pre) {
  return *static_cast<const PreRenderData*>(pre.data.get());
}

}  // namespace morix::testhost

// Parameter values becoming render settings, read by checkout at SMART_PRE_RENDER and frozen into the
// pre-render data, where the host (and so this test) can see them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks how parameter values held by a test host turn into the BokehSettings that pre-render
// leaves in its data. A test sets values by parameter index, then calls Frozen, which runs one
// pre-render, keeps the whole result in pre_ and returns the settings found there. ParamCalls
// filters the call log of that same result, so it is useful only after Frozen. The tests cover
// defaults, unit conversion, the order of checkouts and check-ins, and a checkout that fails
// partway.
class ReadSettings : public HostTest {
 protected:
  // The settings SMART_PRE_RENDER froze, or a failure.
  BokehSettings Frozen() {
    // Kept in the member, not a local, so that ParamCalls can inspect the same run; a second call
    // replaces it.
    pre_ = host.SmartPreRender({0, 0, 16, 12}, Depth::Bits8);
    EXPECT_EQ(pre_.err, PF_Err_NONE);
    if (pre_.data == nullptr) {
      ADD_FAILURE() << "no pre-render data";
      return {};
    }
    return FrozenData(pre_).settings;
  }

  std::vector<std::string> ParamCalls() const {
    std::vector<std::string> calls;
    for (const std::string& c : pre_.calls) {
      // Matches checkout_param( and checkin_param( alike, and drops the layer checkouts logged in
      // the same run.
      if (c.find("_param(") != std::string::npos) calls.push_back(c);
    }
    return calls;
  }

  PreRenderResult pre_;
};

TEST_F(ReadSettings, DefaultsConvertToEngineUnits) {
  const BokehSettings s = Frozen();
  EXPECT_EQ(s.radius, 15.0f);
  EXPECT_EQ(s.aspect, 1.0f);
  EXPECT_EQ(s.chromaOffset, 1.0f);
  EXPECT_EQ(s.highlightGain, 0.0f);
  EXPECT_EQ(s.lumaThreshold, 0.0f);
  // 10 % in float32 arithmetic is 0.099999994, not the nearest float to 0.1.
  EXPECT_EQ(s.lumaSoftness, 0.099999994f);
  // Shows that the two literals are different floats, so the exact comparison above really tells
  // them apart.
  EXPECT_NE(s.lumaSoftness, 0.1f);
  EXPECT_EQ(s.rotation, 0.0f);
  EXPECT_EQ(s.jitter, 0.0f);
  EXPECT_EQ(s.mix, 1.0f);
  EXPECT_EQ(s.quality, 1);
  EXPECT_EQ(s.customSamples, 300);
  EXPECT_EQ(s.processing, ProcessingMode::Auto);
  EXPECT_TRUE(s.repeatEdgePixels);
}

struct ConversionCase {
  const char* name;
  std::function<void(TestHost&)> set;
  std::function<void(const BokehSettings&)> check;
};

TEST_F(ReadSettings, ConvertsEachKindOfValue) {
  // Popup values count from 1 and quality from 0, held to 0..4: popup 3 gives 2, popup 6 gives 4.
  // The smallest A_long catches a conversion that subtracts 1 before clamping, which would
  // overflow.
  const auto quality = [](A_long popup, int32_t expected) {
    return ConversionCase{
        "quality", [popup](TestHost& h) { h.SetPopup(2, popup); },
        [popup, expected](const BokehSettings& s) { EXPECT_EQ(s.quality, expected) << popup; }};
  };
  // Popup 5 selects quality 4, under which parameter 3 is read. The sample count loses its
  // fraction and stays within 9..1000: 300.5 gives 300, 8.9 gives 9, 1e30 gives 1000, and NaN
  // falls to the lower bound.
  const auto custom = [](double samples, int32_t expected) {
    return ConversionCase{"custom_samples",
                          [samples](TestHost& h) {
                            h.SetPopup(2, 5);
                            h.SetFloat(3, samples);
                          },
                          [samples, expected](const BokehSettings& s) {
                            EXPECT_EQ(s.quality, 4);
                            EXPECT_EQ(s.customSamples, expected) << samples;
                          }};
  };
  // Popup 2 alone selects Cpu; 0, 1 and 3 all give Auto.
  const auto processing = [](A_long popup, ProcessingMode expected) {
    return ConversionCase{
        "processing", [popup](TestHost& h) { h.SetPopup(4, popup); },
        [popup, expected](const BokehSettings& s) { EXPECT_EQ(s.processing, expected) << popup; }};
  };
  // A nonzero value counts as checked, including 7 and -1.
  const auto checkbox = [](A_long value, bool expected) {
    return ConversionCase{
        "repeat_edge_pixels", [value](TestHost& h) { h.SetCheckbox(5, value); },
        [value, expected](const BokehSettings& s) { EXPECT_EQ(s.repeatEdgePixels, expected) << value; }};
  };
  // Angles are 16.16 fixed point and are not wrapped: 540 * 65536 gives 540 degrees, and -(90 *
  // 65536 + 32768) gives -90.5. Percent sliders are scaled by a hundredth without a clamp, so 150
  // gives a mix of 1.5 and 400 a threshold of 4.
  const ConversionCase cases[] = {
      quality(0, 0),
      quality(1, 0),
      quality(2, 1),
      quality(3, 2),
      quality(4, 3),
      quality(5, 4),
      quality(6, 4),
      quality(std::numeric_limits<A_long>::min(), 0),
      quality(std::numeric_limits<A_long>::max(), 4),
      custom(8.9, 9),
      custom(1000.7, 1000),
      custom(9.99, 9),
      custom(300.5, 300),
      custom(-40, 9),
      custom(1e30, 1000),
      custom(std::nan(""), 9),
      processing(0, ProcessingMode::Auto),
      processing(1, ProcessingMode::Auto),
      processing(2, ProcessingMode::Cpu),
      processing(3, ProcessingMode::Auto),
      checkbox(0, false),
      checkbox(1, true),
      checkbox(7, true),
      checkbox(-1, true),
      {"rotation_540", [](TestHost& h) { h.SetAngle(13, 540 * 65536); },
       [](const BokehSettings& s) { EXPECT_EQ(s.rotation, 540.0f); }},
      {"rotation_negative_fraction", [](TestHost& h) { h.SetAngle(13, -(90 * 65536 + 32768)); },
       [](const BokehSettings& s) { EXPECT_EQ(s.rotation, -90.5f); }},
      {"mix_100_is_exactly_1", [](TestHost& h) { h.SetFloat(14, 100); },
       [](const BokehSettings& s) { EXPECT_EQ(s.mix, 1.0f); }},
      {"mix_150_passes_unclamped", [](TestHost& h) { h.SetFloat(14, 150); },
       [](const BokehSettings& s) { EXPECT_EQ(s.mix, 1.5f); }},
      {"threshold_beyond_slider", [](TestHost& h) { h.SetFloat(10, 400); },
       [](const BokehSettings& s) { EXPECT_EQ(s.lumaThreshold, 4.0f); }},
      {"jitter_percent", [](TestHost& h) { h.SetFloat(12, 50); },
       [](const BokehSettings& s) { EXPECT_EQ(s.jitter, 0.5f); }},
      {"radius_beyond_slider", [](TestHost& h) { h.SetFloat(6, 250); },
       [](const BokehSettings& s) { EXPECT_EQ(s.radius, 250.0f); }},
      {"float_sliders_narrowed_to_float",
       [](TestHost& h) {
         h.SetFloat(7, 0.3);
         // Larger than a float can hold, so narrowing turns it into infinity.
         h.SetFloat(8, 1e300);
         h.SetFloat(9, std::nan(""));
       },
       [](const BokehSettings& s) {
         EXPECT_EQ(s.aspect, 0.3f);
         EXPECT_TRUE(std::isinf(s.chromaOffset))
             << "non-finite values pass to the engine, which rejects them";
         EXPECT_TRUE(std::isnan(s.highlightGain));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);  // back to the defaults
    c.set(host);
    c.check(Frozen());
  }
}

TEST_F(ReadSettings, ChecksOutFifteenParametersAtTheCurrentTimeAndChecksEachIn) {
  host.SetFloat(3, 8.9);  // not read: the preset is not Custom
  const BokehSettings s = Frozen();
  // Still the default; had parameter 3 been read, 8.9 would have given 9.
  EXPECT_EQ(s.customSamples, 300);
  std::vector<std::string> expected;
  // The reading order, in which 13 comes before 12 and 3 is absent. Each check-in directly follows
  // its checkout, so one parameter at most is held at a time.
  for (int index : {6, 7, 8, 9, 10, 11, 13, 12, 14, 2, 4, 5, 16, 17, 18}) {
    expected.push_back("checkout_param(" + std::to_string(index) + ")");
    expected.push_back("checkin_param(" + std::to_string(index) + ")");
  }
  EXPECT_THAT(ParamCalls(), ElementsAreArray(expected));
  // The same time triple for each checkout, so no parameter is sampled at another moment than the
  // rest.
  for (const auto& times : host.CheckoutTimes()) EXPECT_THAT(times, ElementsAre(48, 2, 24));
}

TEST_F(ReadSettings, TheCustomPresetReadsSixteen) {
  // Quality 4 brings parameter 3 into the sequence, between 2 and 4.
  host.SetPopup(2, 5);
  Frozen();
  std::vector<std::string> expected;
  for (int index : {6, 7, 8, 9, 10, 11, 13, 12, 14, 2, 3, 4, 5, 16, 17, 18}) {
    expected.push_back("checkout_param(" + std::to_string(index) + ")");
    expected.push_back("checkin_param(" + std::to_string(index) + ")");
  }
  EXPECT_THAT(ParamCalls(), ElementsAreArray(expected));
}

TEST_F(ReadSettings, AFailedCheckoutStopsTheReadingAndReturnsItsCode) {
  // Parameter 10 is fifth in the reading order, so four complete pairs precede the failure. The
  // refused checkout gets no check-in, and nothing after it is read. Frozen is not used here
  // because it expects success.
  host.FailCall("checkout_param(10)", 99);
  const PreRenderResult r = host.SmartPreRender({0, 0, 16, 12}, Depth::Bits8);
  EXPECT_EQ(r.err, 99);
  EXPECT_TRUE(Untouched(r.out));
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.output.pre_render_data, nullptr);
  EXPECT_THAT(r.calls, ElementsAre("checkout_param(6)", "checkin_param(6)", "checkout_param(7)",
                                   "checkin_param(7)", "checkout_param(8)", "checkin_param(8)",
                                   "checkout_param(9)", "checkin_param(9)", "checkout_param(10)"));
}

}  // namespace
}  // namespace morix::testhost

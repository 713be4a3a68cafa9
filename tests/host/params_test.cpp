// PARAMS_SETUP: the 29 declared parameters (the first 14, then the "Iris" and "Depth of Field" groups) with
// their ids, kinds, flags, ranges and defaults, the options button and the custom UI registration, and what
// happens when the host refuses any of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/api/param_name.h"
#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests run PARAMS_SETUP on a test host and compare the definitions it received, and the log
// of calls, with one hand-written table. Row order matters: row 0 describes parameter index 1, and
// AddParamCalls turns the same rows into the expected start of the log. The setup declares the
// parameters first, then names the options button and registers for events, so the failure tests
// can tell from the log and from num_params how far it got.
struct SliderValues {
  float validMin, validMax, sliderMin, sliderMax, dephault;
  A_short precision;
  bool percent;
};

// The parameter table as the host must see it. Flags are spelled with their bit values where the table
// gives them, so a wrong constant in our declarations shows here too.
struct ExpectedParam {
  // The identity that saved projects know, independent of position: Repeat Edge Pixels has id 14
  // but stands at index 5.
  A_long id;
  const char* name;
  PF_ParamType type;
  PF_ParamFlags flags;
  // Compared for float sliders only; the other rows leave it empty.
  SliderValues slider;
};

constexpr PF_ParamFlags kCannotTimeVary = PF_ParamFlag_CANNOT_TIME_VARY;
// Carried by Quality, Depth Map, Map Is and Focus At, the parameters whose values decide which
// other controls are hidden or disabled. The flag makes the host send USER_CHANGED_PARAM when one
// of them is edited.
constexpr PF_ParamFlags kSupervise = PF_ParamFlag_SUPERVISE;

// A group is a row of type 13, its members and a closing row of type 14 with an empty name, so
// moving a row across one of these changes its group. Moving any row also shifts the indices that
// the tests use to set parameters.
const ExpectedParam kExpected[] = {
    {1, "About", 9, 0, {}},
    {2, "Quality", 7, kSupervise, {}},
    {3, "Custom Samples", 10, 0x220, {9, 1000, 9, 300, 300, 0, false}},
    {4, "Processing", 7, kCannotTimeVary, {}},
    {14, "Repeat Edge Pixels", 4, kCannotTimeVary, {}},
    {5, "Radius", 10, 0, {0, 500, 0, 100, 15, 1, false}},
    {6, "Aspect", 10, 0, {0.01f, 2, 0.1f, 2, 1, 2, false}},
    {7, "Chroma Offset", 10, 0, {0, 100, 0, 10, 1, 2, false}},
    {8, "Highlight Gain", 10, 0, {0, 10000, 0, 100, 0, 2, false}},
    {9, "Luma Threshold", 10, 0, {0, 1000, 0, 100, 0, 1, true}},
    {10, "Luma Softness", 10, 0, {0, 100, 0, 100, 10, 1, true}},
    {11, "Sampling Jitter", 10, 0, {0, 100, 0, 100, 0, 1, true}},
    {12, "Sampling Rotation", 3, 0, {}},
    {13, "Effect Mix", 10, 0, {0, 100, 0, 100, 100, 1, true}},
    {15, "Iris", 13, 0, {}},
    {16, "Iris Blades", 10, 0, {0, 16, 0, 16, 0, 0, false}},
    {17, "Blade Curvature", 10, 0, {0, 1, 0, 1, 0, 2, false}},
    {18, "Iris Rotation", 3, 0, {}},
    {19, "", 14, 0, {}},
    {20, "Depth of Field", 13, 0, {}},
    {21, "Depth Map", 0, kSupervise, {}},
    {22, "Map Channel", 7, 0, {}},
    {23, "Map Is", 7, kSupervise, {}},
    {24, "Focus Value", 10, 0, {-1e6f, 1e6f, 0, 1, 0, 3, false}},
    {25, "Focus Distance", 10, 0, {1e-6f, 1e6f, 0.01f, 100, 1, 3, false}},
    {26, "Invert Map", 4, 0, {}},
    {27, "Focus At", 4, kSupervise, {}},
    {28, "Focus Point", 6, 0, {}},
    {29, "", 14, 0, {}},
};
// Must equal the number of rows above: a larger value would read past the table, a smaller one
// would leave the last rows unchecked.
constexpr PF_ParamIndex kDeclared = 29;

std::vector<std::string> AddParamCalls() {
  std::vector<std::string> calls;
  // The -1 is the index passed to add_param, which appends at the end. A closing group row has no
  // name and gives "add_param(-1,)".
  for (const auto& p : kExpected) calls.push_back(std::string("add_param(-1,") + p.name + ")");
  return calls;
}

TEST(ParamsSetup, DeclaresTheParameterTable) {
  TestHost host(PluginPath());
  const CommandResult r = host.ParamsSetup();
  ASSERT_EQ(r.err, PF_Err_NONE);
  // One more than declared, because num_params also counts the input layer at index 0: 29 + 1 =
  // 30.
  EXPECT_EQ(r.out.num_params, kDeclared + 1);
  // The loop below reads every index up to kDeclared, so a wrong count stops the test here.
  ASSERT_EQ(host.DeclaredCount(), kDeclared);
  for (PF_ParamIndex index = 1; index <= kDeclared; ++index) {
    const ExpectedParam& want = kExpected[index - 1];
    const PF_ParamDef def = host.Param(index);
    SCOPED_TRACE(want.name);
    EXPECT_EQ(def.uu.id, want.id);
    EXPECT_STREQ(ParamName(def), want.name);
    EXPECT_EQ(def.param_type, want.type);
    EXPECT_EQ(def.flags, want.flags);
    // Only About, at index 1, has a control of its own, 240 by 60; the others must leave these
    // fields at zero.
    EXPECT_EQ(def.ui_flags, index == 1 ? PF_PUI_CONTROL : 0);
    EXPECT_EQ(def.ui_width, index == 1 ? 240 : 0);
    EXPECT_EQ(def.ui_height, index == 1 ? 60 : 0);
    if (want.type == PF_Param_FLOAT_SLIDER) {
      const PF_FloatSliderDef& s = def.u.fs_d;
      // The starting value is stored apart from the default and as a double, so both are checked.
      EXPECT_EQ(s.value, static_cast<double>(want.slider.dephault));
      EXPECT_EQ(s.dephault, want.slider.dephault);
      EXPECT_EQ(s.valid_min, want.slider.validMin);
      EXPECT_EQ(s.valid_max, want.slider.validMax);
      EXPECT_EQ(s.slider_min, want.slider.sliderMin);
      EXPECT_EQ(s.slider_max, want.slider.sliderMax);
      EXPECT_EQ(s.precision, want.slider.precision);
      // Percent affects the display only. The value stays on the 0 to 100 scale, and Effect Mix at
      // 75 reaches the engine as 0.75.
      EXPECT_EQ(s.display_flags, want.slider.percent ? PF_ValueDisplayFlag_PERCENT : 0);
      EXPECT_EQ(s.curve_tolerance, 0.05f);
      EXPECT_EQ(s.fs_flags, 0u);
    }
  }
  EXPECT_EQ(host.PopupItems(2), "Draft (108)|Balanced (180)|High (360)|Ultra (720)|Custom");
  EXPECT_EQ(host.Param(2).u.pd.num_choices, 5);
  // Popup values count from 1, so 2 is "Balanced (180)" and Custom is 5. Reordering the items
  // would change what a saved value means.
  EXPECT_EQ(host.Param(2).u.pd.value, 2);
  EXPECT_EQ(host.Param(2).u.pd.dephault, 2);
  EXPECT_EQ(host.PopupItems(4), "Auto|CPU");
  EXPECT_EQ(host.Param(4).u.pd.num_choices, 2);
  EXPECT_EQ(host.Param(4).u.pd.value, 1);
  EXPECT_EQ(host.Param(4).u.pd.dephault, 1);
  EXPECT_EQ(host.Param(5).u.bd.value, 1);
  EXPECT_EQ(host.Param(5).u.bd.dephault, 1);
  EXPECT_EQ(host.CheckboxLabel(5), "");
  const PF_AngleDef angle = host.Param(13).u.ad;
  EXPECT_EQ(angle.value, 0);
  EXPECT_EQ(angle.dephault, 0);
  EXPECT_EQ(angle.valid_min, 0);
  EXPECT_EQ(angle.valid_max, 0);
  const PF_AngleDef irisAngle = host.Param(18).u.ad;
  EXPECT_EQ(irisAngle.dephault, 0);
  EXPECT_EQ(irisAngle.valid_min, 0);
  EXPECT_EQ(irisAngle.valid_max, 0);
  // The map layer is "None" by default, its channel the luminance, the map a blur map, the inversion and the
  // focus point off, the point in the layer's middle (percent of its size).
  EXPECT_EQ(host.Param(21).u.ld.dephault, PF_LayerDefault_NONE);
  EXPECT_EQ(host.PopupItems(22), "Luminance|Red|Green|Blue|Alpha");
  EXPECT_EQ(host.Param(22).u.pd.num_choices, 5);
  EXPECT_EQ(host.Param(22).u.pd.dephault, 1);
  EXPECT_EQ(host.PopupItems(23), "Blur Map|Distance");
  EXPECT_EQ(host.Param(23).u.pd.num_choices, 2);
  EXPECT_EQ(host.Param(23).u.pd.dephault, 1);
  for (const PF_ParamIndex index : {26, 27}) {
    EXPECT_EQ(host.Param(index).u.bd.dephault, 0);
    EXPECT_EQ(host.CheckboxLabel(index), "");
  }
  // Fixed point with 16 fraction bits: 50 percent is 50 * 65536 = 3276800.
  EXPECT_EQ(host.Param(28).u.td.x_dephault, 50 * 65536);
  EXPECT_EQ(host.Param(28).u.td.y_dephault, 50 * 65536);
  // Zero lets the point lie outside the layer.
  EXPECT_EQ(host.Param(28).u.td.restrict_bounds, 0);
}

TEST(ParamsSetup, LabelsTheOptionsButtonAndRegistersForPanelEvents) {
  TestHost host(PluginPath());
  const CommandResult r = host.ParamsSetup();
  ASSERT_EQ(r.err, PF_Err_NONE);
  std::vector<std::string> expected = AddParamCalls();
  expected.insert(expected.end(), {"AcquireSuite(PF Effect UI Suite,1)", "PF_SetOptionsButtonName(About...)",
                                   "register_ui(events=4)", "ReleaseSuite(PF Effect UI Suite,1)"});
  // The whole log is compared, so an additional call, a changed order or a suite left unreleased
  // fails here.
  EXPECT_EQ(r.calls, expected);
  EXPECT_EQ(host.OptionsButtonName(), "About...");
  ASSERT_EQ(host.RegisteredUi().size(), 1u);
  // The value that the log above prints as events=4.
  EXPECT_EQ(host.RegisteredUi()[0].events, PF_CustomEFlag_EFFECT);
  EXPECT_THAT(host.Violations(), IsEmpty());
}

TEST(ParamsSetup, TheTableIsTheSameEveryTime) {
  TestHost host(PluginPath());
  ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
  // Holds copies, because the same host runs the setup a second time before the comparison.
  std::vector<PF_ParamDef> first;
  for (PF_ParamIndex i = 1; i <= kDeclared; ++i) first.push_back(host.Param(i));
  ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
  for (PF_ParamIndex i = 1; i <= kDeclared; ++i) {
    SCOPED_TRACE(i);
    const PF_ParamDef again = host.Param(i);
    EXPECT_EQ(again.uu.id, first[i - 1].uu.id);
    EXPECT_STREQ(ParamName(again), ParamName(first[i - 1]));
    EXPECT_EQ(again.flags, first[i - 1].flags);
  }
}

TEST(ParamsSetup, ARefusedAddParamEndsTheSetup) {
  TestHost host(PluginPath());
  // Lets two add_param calls succeed and refuses the third with 33: three calls are logged but
  // only two parameters are declared.
  host.FailCall("add_param", 33, 2);
  const CommandResult r = host.ParamsSetup();
  EXPECT_EQ(r.err, 33);
  EXPECT_EQ(host.DeclaredCount(), 2);
  EXPECT_EQ(host.Param(2).uu.id, 2);
  EXPECT_EQ(r.out.num_params, 0) << "num_params set although the setup stopped";
  EXPECT_THAT(r.calls,
              ElementsAre("add_param(-1,About)", "add_param(-1,Quality)", "add_param(-1,Custom Samples)"));
  // The button and the event registration come after the declarations, so neither is reached.
  EXPECT_EQ(host.OptionsButtonName(), "");
  EXPECT_THAT(host.RegisteredUi(), IsEmpty());
}

TEST(ParamsSetup, UiRegistrationFailures) {
  // The host's own codes 42 and 43 come back unchanged, while a suite that cannot be acquired
  // answers PF_Err_INVALID_CALLBACK whatever the host said, here 5. Once acquired, the suite is
  // released on each failing path; where the acquisition itself fails there is nothing to release.
  const struct {
    const char* name;
    std::function<void(TestHost&)> breakHost;
    PF_Err expected;
    std::vector<std::string> tail;  // the calls after the add_param calls
  } cases[] = {
      {"no_register_ui",
       [](TestHost& h) { h.shape.registerUi = false; },
       PF_Err_INVALID_CALLBACK,
       {"AcquireSuite(PF Effect UI Suite,1)", "PF_SetOptionsButtonName(About...)",
        "ReleaseSuite(PF Effect UI Suite,1)"}},
      {"register_ui_fails",
       [](TestHost& h) { h.FailCall("register_ui", 43); },
       43,
       {"AcquireSuite(PF Effect UI Suite,1)", "PF_SetOptionsButtonName(About...)", "register_ui(events=4)",
        "ReleaseSuite(PF Effect UI Suite,1)"}},
      {"relabelling_fails",
       [](TestHost& h) { h.FailCall("PF_SetOptionsButtonName", 42); },
       42,
       {"AcquireSuite(PF Effect UI Suite,1)", "PF_SetOptionsButtonName(About...)",
        "ReleaseSuite(PF Effect UI Suite,1)"}},
      {"no_ui_suite",
       [](TestHost& h) { h.FailCall("AcquireSuite(PF Effect UI Suite,1)", 5); },
       PF_Err_INVALID_CALLBACK,
       {"AcquireSuite(PF Effect UI Suite,1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, since a fault or a removed callback would otherwise carry over to
    // the next.
    TestHost host(PluginPath());
    c.breakHost(host);
    const CommandResult r = host.ParamsSetup();
    EXPECT_EQ(r.err, c.expected);
    // The parameters are declared by then.
    EXPECT_EQ(r.out.num_params, kDeclared + 1);
    EXPECT_EQ(host.DeclaredCount(), kDeclared);
    std::vector<std::string> expected = AddParamCalls();
    // The tail shows where the setup stopped: after a failed relabelling, for example, register_ui
    // is not called.
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(r.calls, expected);
    EXPECT_THAT(host.Violations(), IsEmpty());
  }
}

}  // namespace
}  // namespace morix::testhost

// "Custom Samples" shown only under the Custom quality preset, through the hidden flag of its stream, with
// every suite released and every handle disposed of on each path; the "Depth of Field" group's controls
// disabled while they do not count.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<std::string> kAcquired = {
    "AcquireSuite(AEGP PF Interface Suite,1)", "AcquireSuite(AEGP Stream Suite,11)",
    "AcquireSuite(AEGP Dynamic Stream Suite,5)", "AcquireSuite(AEGP Effect Suite,4)"};
// The exact reverse of the acquiring order, so the suite acquired last is released first.
const std::vector<std::string> kReleased = {
    "ReleaseSuite(AEGP Effect Suite,4)", "ReleaseSuite(AEGP Dynamic Stream Suite,5)",
    "ReleaseSuite(AEGP Stream Suite,11)", "ReleaseSuite(AEGP PF Interface Suite,1)"};

// The depth group's controls (indices 22 to 28) after the "Custom Samples" routine, each disabled ('1') or
// enabled ('0') as `disabled` says; without a map layer all are disabled.
std::vector<std::string> DepthGroupUi(const std::string& disabled = "1111111") {
  std::vector<std::string> calls = {"checkout_param(21)", "checkin_param(21)",
                                    "AcquireSuite(PF Param Utils Suite,3)"};
  for (size_t i = 0; i < disabled.size(); ++i) {
    calls.push_back("PF_UpdateParamUI(" + std::to_string(22 + i) + ",disabled=" + disabled[i] + ")");
  }
  calls.push_back("ReleaseSuite(PF Param Utils Suite,3)");
  return calls;
}

// The calls of one command: the suites around `middle`, then (with an array that reaches the depth group)
// the group's controls without a map layer.
std::vector<std::string> Around(std::vector<std::string> middle, bool depthGroup = true) {
  std::vector<std::string> calls = kAcquired;
  calls.insert(calls.end(), middle.begin(), middle.end());
  calls.insert(calls.end(), kReleased.begin(), kReleased.end());
  const std::vector<std::string> depth = depthGroup ? DepthGroupUi() : std::vector<std::string>{};
  calls.insert(calls.end(), depth.begin(), depth.end());
  return calls;
}

class ParamVisibility : public HostTest {
 protected:
  // Runs after each test of the fixture, so the failure paths too are held to leaving no suite or
  // handle behind. The check comes before the base class takes the host down.
  void TearDown() override {
    EXPECT_THAT(host.Outstanding(), IsEmpty());
    HostTest::TearDown();
  }
};

TEST_F(ParamVisibility, CustomSamplesShowsOnlyUnderTheCustomPreset) {
  // Popup values count from 1, and 5 is the Custom preset, the one value under which the stream
  // must be shown.
  for (A_long quality = 1; quality <= 5; ++quality) {
    for (const bool userChange : {true, false}) {
      SCOPED_TRACE(quality);
      SCOPED_TRACE(userChange);
      host.SetPopup(2, quality);
      // The index runs from 2 to 6 as quality goes from 1 to 5, so the changed parameter is
      // Quality itself only once. The calls must be the same whichever parameter the host reports.
      const CommandResult r = userChange ? host.UserChangedParam(quality % 14 + 1) : host.UpdateParamsUi();
      EXPECT_EQ(r.err, PF_Err_NONE);
      // The flag means hidden, so showing the stream clears it with 0.
      const std::string set = quality == 5 ? "0" : "1";
      // The flag is set on each command, even when the stream is already in the wanted state. The
      // stream is disposed of before the effect it came from.
      EXPECT_EQ(r.calls, Around({"AEGP_GetNewEffectForEffect(plugin=77)",
                                 "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
                                 "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=" + set + ")",
                                 "AEGP_DisposeStream(3)", "AEGP_DisposeEffect"}));
      EXPECT_EQ(host.HiddenStreams().at(3), quality != 5);
    }
  }
  EXPECT_EQ(host.Param(3).u.fs_d.value, 300.0) << "hiding changes no value";
}

TEST(ParamVisibilityRegistration, UsesThePluginIdTheHostAssigned) {
  TestHost host(PluginPath());
  // The id has to be chosen before GLOBAL_SETUP, where the plug-in receives it, so this test
  // builds its own host. A value other than the usual 77 shows that the id is passed on and not
  // fixed in the plug-in.
  host.pluginIdToAssign = 4321;
  ASSERT_EQ(host.GlobalSetup().err, PF_Err_NONE);
  ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
  const CommandResult r = host.UpdateParamsUi();
  EXPECT_THAT(r.calls, ::testing::Contains("AEGP_GetNewEffectForEffect(plugin=4321)"));
  EXPECT_THAT(r.calls, ::testing::Contains("AEGP_GetNewEffectStreamByIndex(plugin=4321,3)"));
}

// The first failure is the answer: the host's out-of-memory code as it is, any other as 515.
TEST_F(ParamVisibility, FailuresAnswerAnErrorAndStillDisposeOfEverything) {
  // The call lists show how far each path gets. Without an effect there is nothing to dispose of,
  // without a stream only the effect is, and after a refused flag both are. A disposal that fails
  // must not keep the remaining disposals and releases from running. Cases that give no code use 8
  // and expect 515.
  const struct {
    const char* name;
    const char* failing;
    std::vector<std::string> calls;
    PF_Err code = 8;
    PF_Err err = PF_Err_INVALID_CALLBACK;
  } cases[] = {
      {"flag_refused", "AEGP_SetDynamicStreamFlag",
       Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
               "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=1)", "AEGP_DisposeStream(3)",
               "AEGP_DisposeEffect"})},
      {"no_stream", "AEGP_GetNewEffectStreamByIndex",
       Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
               "AEGP_DisposeEffect"})},
      {"no_effect", "AEGP_GetNewEffectForEffect", Around({"AEGP_GetNewEffectForEffect(plugin=77)"})},
      {"stream_disposal_fails", "AEGP_DisposeStream",
       Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
               "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=1)", "AEGP_DisposeStream(3)",
               "AEGP_DisposeEffect"})},
      {"effect_disposal_fails", "AEGP_DisposeEffect",
       Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
               "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=1)", "AEGP_DisposeStream(3)",
               "AEGP_DisposeEffect"})},
      {"stream_out_of_memory", "AEGP_GetNewEffectStreamByIndex",
       Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
               "AEGP_DisposeEffect"}),
       PF_Err_OUT_OF_MEMORY, PF_Err_OUT_OF_MEMORY},
      {"flag_out_of_memory", "AEGP_SetDynamicStreamFlag",
       Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
               "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=1)", "AEGP_DisposeStream(3)",
               "AEGP_DisposeEffect"}),
       PF_Err_OUT_OF_MEMORY, PF_Err_OUT_OF_MEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the faults are reset between cases. Quality is never touched here, so each list that
    // reaches the flag expects the stream to be hidden, with set=1.
    host.ClearFaults();
    host.FailCall(c.failing, c.code);
    const CommandResult r = host.UpdateParamsUi();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.calls, c.calls);
    // The error code is the whole answer: no message or flag may accompany it.
    EXPECT_TRUE(Untouched(r.out));
  }
}

// "Map Channel", "Map Is", "Focus Value", "Focus Distance", "Invert Map", "Focus At" and "Focus Point" are
// enabled only with a map layer, the focus value and the inversion for a blur map, the distance for a
// distance map, the point with its toggle on. The flags are set through PF_UpdateParamUI and stay set in
// the host; the values are left alone.
TEST_F(ParamVisibility, TheDepthGroupsControlsAreDisabledWhileTheyDoNotCount) {
  PixelBuffer map(16, 12, Depth::Bits8);
  const struct {
    const char* name;
    bool layer;
    A_long mapIs;  // 1 blur map, 2 distance
    A_long focusAt;
    const char* disabled;  // indices 22 to 28
  } cases[] = {
      {"no_layer", false, 1, 1, "1111111"},
      {"blur_map", true, 1, 0, "0001001"},
      {"distance_map", true, 2, 0, "0010101"},
      {"blur_map_focus_point", true, 1, 1, "0001000"},
      {"distance_map_focus_point", true, 2, 1, "0010100"},
      {"back_to_no_layer", false, 2, 1, "1111111"},
  };
  for (const auto& c : cases) {
    for (const bool userChange : {true, false}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(userChange);
      host.SetLayer(21, c.layer ? &map : nullptr);
      host.SetPopup(23, c.mapIs);
      host.SetCheckbox(27, c.focusAt);
      const CommandResult r = userChange ? host.UserChangedParam(21) : host.UpdateParamsUi();
      EXPECT_EQ(r.err, PF_Err_NONE);
      const std::vector<std::string> depth = DepthGroupUi(c.disabled);
      EXPECT_EQ(
          std::vector<std::string>(r.calls.end() - static_cast<std::ptrdiff_t>(depth.size()), r.calls.end()),
          depth);
      for (PF_ParamIndex index = 22; index <= 28; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ((host.Param(index).ui_flags & PF_PUI_DISABLED) != 0, c.disabled[index - 22] == '1');
      }
      EXPECT_EQ(host.Param(21).ui_flags & PF_PUI_DISABLED, 0) << "the map layer itself stays enabled";
    }
  }
  EXPECT_EQ(host.Param(24).u.fs_d.value, 0.0) << "disabling changes no value";
  EXPECT_EQ(host.Param(25).u.fs_d.value, 1.0);
}

// A refused PF_UpdateParamUI or map checkout answers as the AEGP calls do, with the suite released.
TEST_F(ParamVisibility, ADepthGroupFailureAnswersAnError) {
  const struct {
    const char* name;
    const char* failing;
    PF_Err code;
    PF_Err err;
    std::vector<std::string> tail;
  } cases[] = {
      {"update_refused",
       "PF_UpdateParamUI",
       8,
       PF_Err_INVALID_CALLBACK,
       {"checkout_param(21)", "checkin_param(21)", "AcquireSuite(PF Param Utils Suite,3)",
        "PF_UpdateParamUI(22,disabled=1)", "ReleaseSuite(PF Param Utils Suite,3)"}},
      {"update_out_of_memory",
       "PF_UpdateParamUI",
       PF_Err_OUT_OF_MEMORY,
       PF_Err_OUT_OF_MEMORY,
       {"checkout_param(21)", "checkin_param(21)", "AcquireSuite(PF Param Utils Suite,3)",
        "PF_UpdateParamUI(22,disabled=1)", "ReleaseSuite(PF Param Utils Suite,3)"}},
      {"map_checkout_refused", "checkout_param(21)", 8, PF_Err_INVALID_CALLBACK, {"checkout_param(21)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearFaults();
    host.FailCall(c.failing, c.code);
    const CommandResult r = host.UpdateParamsUi();
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> expected = kAcquired;
    expected.insert(
        expected.end(),
        {"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
         "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=1)", "AEGP_DisposeStream(3)", "AEGP_DisposeEffect"});
    expected.insert(expected.end(), kReleased.begin(), kReleased.end());
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(r.calls, expected);
  }
}

TEST_F(ParamVisibility, AMissingSuiteAnswers515AndReleasesTheOthersInReverse) {
  // The third of the four suites fails, so the fourth must not be asked for, and only the two
  // already held are released, the later one first.
  host.FailCall("AcquireSuite(AEGP Dynamic Stream Suite,5)", 9);
  const CommandResult r = host.UserChangedParam(2);
  EXPECT_EQ(r.err, PF_Err_INVALID_CALLBACK);
  EXPECT_THAT(r.calls,
              ElementsAre("AcquireSuite(AEGP PF Interface Suite,1)", "AcquireSuite(AEGP Stream Suite,11)",
                          "AcquireSuite(AEGP Dynamic Stream Suite,5)", "ReleaseSuite(AEGP Stream Suite,11)",
                          "ReleaseSuite(AEGP PF Interface Suite,1)"));
}

// Without "Quality" in the array there is nothing to decide: no suite is acquired and nothing is read past
// the array's end (the sanitizer builds catch such a read).
TEST_F(ParamVisibility, WithoutQualityInTheArrayNothingHappens) {
  for (const PF_Cmd cmd : {PF_Cmd_USER_CHANGED_PARAM, PF_Cmd_UPDATE_PARAMS_UI}) {
    SCOPED_TRACE(cmd);
    const CommandResult none = host.Send(cmd, nullptr, nullptr, /*withParams=*/false);
    EXPECT_EQ(none.err, PF_Err_NONE);
    EXPECT_THAT(none.calls, IsEmpty());
    for (const int length : {0, 1, 2}) {
      SCOPED_TRACE(length);
      host.shape.paramArrayLength = length;
      const CommandResult r = host.Send(cmd);
      EXPECT_EQ(r.err, PF_Err_NONE);
      EXPECT_THAT(r.calls, IsEmpty());
    }
    host.shape.paramArrayLength = 3;
    EXPECT_EQ(host.Send(cmd).calls,
              Around({"AEGP_GetNewEffectForEffect(plugin=77)", "AEGP_GetNewEffectStreamByIndex(plugin=77,3)",
                      "AEGP_SetDynamicStreamFlag(3,flag=2,undo=0,set=1)", "AEGP_DisposeStream(3)",
                      "AEGP_DisposeEffect"},
                     /*depthGroup=*/false))
        << "an array that reaches Quality is read";
    host.shape.paramArrayLength = -1;
  }
}

}  // namespace
}  // namespace morix::testhost

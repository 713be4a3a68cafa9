// The plug-in's entry: registration, command dispatch, GLOBAL_SETUP's one-time registration and flags, and
// the mapping of failures to host error codes and messages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr A_u_long kVersion = 525825;
// Both flag words are compared whole, so an extra flag fails the tests just as a lost one does.
constexpr PF_OutFlags kOutFlags = 0x06008220;
constexpr PF_OutFlags2 kOutFlags2 = 0x08001400;

TEST(Registration, ReportsTheEffectsIdentity) {
  TestHost host(PluginPath());
  const Registration r = host.Register();
  EXPECT_EQ(r.result, PF_Err_NONE);
  EXPECT_EQ(r.callbacks, 1);
  EXPECT_EQ(r.name, "tsrn_Bokeh_Morix");
  EXPECT_EQ(r.matchName, "tsrn Bokeh Morix");
  EXPECT_EQ(r.category, "Tessaron");
  EXPECT_EQ(r.entryPoint, "EffectMain");
  EXPECT_EQ(static_cast<uint32_t>(r.kind), 0x6546'4B54u);  // 'eFKT'
  EXPECT_EQ(r.apiMajor, 13);
  EXPECT_EQ(r.apiMinor, 28);
  EXPECT_EQ(r.reservedInfo, 8);
  // A search with rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(r.supportUrl.rfind("https://", 0), 0u) << r.supportUrl;
}

// Both set-ups run first, so the commands reach a plug-in that is ready to work and still has to
// ignore them. The list includes 1000 and -1 to cover values far outside the run of ordinary
// commands.
TEST(Dispatch, UnlistedCommandsAnswerZeroAndTouchNothing) {
  TestHost host(PluginPath());
  ASSERT_EQ(host.GlobalSetup().err, PF_Err_NONE);
  ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
  for (const PF_Cmd cmd : {2, 5, 6, 7, 8, 12, 16, 17, 18, 19, 20, 21, 22, 25, 26, 1000, -1}) {
    SCOPED_TRACE(cmd);
    const CommandResult r = host.Send(cmd);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_THAT(r.calls, IsEmpty());
    EXPECT_TRUE(Untouched(r.out));
  }
  EXPECT_THAT(host.Violations(), IsEmpty());
}

#if !defined(_WIN32)
TEST(Dispatch, UserInterfaceCommandsAnswerZeroWithoutAUserInterface) {
  TestHost host(PluginPath());
  for (const PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG, PF_Cmd_EVENT}) {
    SCOPED_TRACE(cmd);
    const CommandResult r = host.Send(cmd);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_THAT(r.calls, IsEmpty());
  }
}
#endif

TEST(GlobalSetup, RegistersWithAegpAndAnnouncesVersionAndFlags) {
  TestHost host(PluginPath());
  const CommandResult r = host.GlobalSetup();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.out.my_version, kVersion);
  EXPECT_EQ(r.out.out_flags, kOutFlags);
  EXPECT_EQ(r.out.out_flags2, kOutFlags2);
  // The order is part of the check: the suite is acquired, used once and released before the
  // command returns.
  EXPECT_THAT(r.calls,
              ElementsAre("AcquireSuite(AEGP Utility Suite,13)", "AEGP_RegisterWithAEGP(tsrn_Bokeh_Morix)",
                          "ReleaseSuite(AEGP Utility Suite,13)"));
  EXPECT_EQ(host.Registrations(), 1);
  EXPECT_THAT(host.Violations(), IsEmpty());
}

// The second set-up must not call the host at all, yet it has to fill in the version and flags
// again, because each command gets its own output record.
TEST(GlobalSetup, RegistersOncePerProcessAndSetsTheFlagsEveryTime) {
  TestHost host(PluginPath());
  ASSERT_EQ(host.GlobalSetup().err, PF_Err_NONE);
  const CommandResult again = host.GlobalSetup();
  EXPECT_EQ(again.err, PF_Err_NONE);
  EXPECT_THAT(again.calls, IsEmpty());
  EXPECT_EQ(again.out.my_version, kVersion);
  EXPECT_EQ(again.out.out_flags, kOutFlags);
  EXPECT_EQ(again.out.out_flags2, kOutFlags2);
  EXPECT_EQ(host.Registrations(), 1);
  // Set-down leaves the registration in place.
  EXPECT_EQ(host.GlobalSetdown().err, PF_Err_NONE);
  // An empty call list after set-down shows that the plug-in still counts itself as registered.
  EXPECT_THAT(host.GlobalSetup().calls, IsEmpty());
}

// Holds one way to break the host, the exact host calls expected before the plug-in gives up, and
// the error it answers, which is 515 unless a case says otherwise.
struct FailedRegistrationCase {
  const char* name;
  std::function<void(TestHost&)> breakHost;
  std::vector<std::string> calls;
  PF_Err err = PF_Err_INVALID_CALLBACK;
};

// The host's out-of-memory answer reaches the host as it is; every other failure answers 515.
TEST(GlobalSetup, FailedRegistrationAnswersAnErrorAndIsTriedAgain) {
  const std::vector<std::string> registration = {"AcquireSuite(AEGP Utility Suite,13)",
                                                 "AEGP_RegisterWithAEGP(tsrn_Bokeh_Morix)",
                                                 "ReleaseSuite(AEGP Utility Suite,13)"};
  // A refused registration still releases the suite it acquired. If acquiring fails there is
  // nothing to release, and without the basic suite no call can be made, so that list is empty.
  const FailedRegistrationCase cases[] = {
      {"refused", [](TestHost& h) { h.FailCall("AEGP_RegisterWithAEGP", 12); }, registration},
      {"out_of_memory", [](TestHost& h) { h.FailCall("AEGP_RegisterWithAEGP", PF_Err_OUT_OF_MEMORY); },
       registration, PF_Err_OUT_OF_MEMORY},
      {"no_utility_suite",
       [](TestHost& h) { h.FailCall("AcquireSuite(AEGP Utility Suite,13)", 6); },
       {"AcquireSuite(AEGP Utility Suite,13)"}},
      {"no_basic_suite", [](TestHost& h) { h.shape.basicSuite = false; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a host of its own: the retry at the end registers successfully, and a
    // further set-up on the same host would make no calls for the next fault to hit.
    TestHost host(PluginPath());
    c.breakHost(host);
    const CommandResult failed = host.GlobalSetup();
    EXPECT_EQ(failed.err, c.err);
    EXPECT_EQ(failed.calls, c.calls);
    EXPECT_TRUE(Untouched(failed.out)) << "flags set although the registration failed";
    EXPECT_EQ(host.Registrations(), 0);

    // Two steps undo the faults, because the last case changes the host's shape instead of making
    // a call fail.
    host.ClearFaults();
    host.shape.basicSuite = true;
    // A failure must not be remembered as a finished registration, so the second attempt has to
    // register and set the flags.
    const CommandResult retried = host.GlobalSetup();
    EXPECT_EQ(retried.err, PF_Err_NONE);
    EXPECT_EQ(retried.out.out_flags, kOutFlags);
    EXPECT_EQ(host.Registrations(), 1);
    EXPECT_THAT(host.Violations(), IsEmpty());
  }
}

TEST(GlobalSetup, ConcurrentSetupsRegisterOnce) {
  TestHost host(PluginPath());
  // The vector gets its full size before the threads start, so the references they hold stay valid
  // and each thread writes only its own element.
  std::vector<CommandResult> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&host, &r] { r = host.GlobalSetup(); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.out_flags, kOutFlags);
  }
  // Whichever thread registers, the others must still answer success with the flags set, and the
  // host must see a single registration.
  EXPECT_EQ(host.Registrations(), 1);
  EXPECT_THAT(host.Violations(), IsEmpty());
}

TEST(GlobalSetdown, AnswersZeroWithoutCallingTheHost) {
  TestHost host(PluginPath());
  ASSERT_EQ(host.GlobalSetup().err, PF_Err_NONE);
  const CommandResult r = host.GlobalSetdown();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_THAT(r.calls, IsEmpty());
}

// ---- error mapping -----------------------------------------------------------------------------------

class ErrorMapping : public HostTest {};

TEST_F(ErrorMapping, EngineErrorBecomes512WithThePrefixedMessage) {
  // A layer without pixels: the render has no source frame.
  host.frame.width = 0;
  host.frame.height = 0;
  PixelBuffer input(0, 0, Depth::Bits8);
  // The output has pixels, so the empty source is the only thing wrong with this render.
  PixelBuffer output(4, 4, Depth::Bits8);
  const CommandResult r = host.Render(input, &output);
  EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_STREQ(r.out.return_msg, "tsrn_Bokeh_Morix: Empty source frame");
  EXPECT_EQ(r.out.out_flags, PF_OutFlag_DISPLAY_ERROR_MESSAGE);
}

TEST_F(ErrorMapping, LongMessagesAreCutTo255CharactersAndANul) {
  const struct {
    size_t length;
    // The prefix takes 18 characters, which leaves 237 of the 255 for the message: 237 fits whole,
    // 238 loses its last character, and an empty message leaves the prefix alone.
    size_t shown;
  } cases[] = {{237, 237}, {238, 237}, {1000, 237}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string message(c.length, 'm');
    // The exception starts inside a host call made during pre-render, so it has to be caught in
    // the plug-in and turned into an error code.
    host.RaiseFromCall("checkout_param(6)", TestHost::Raise::RuntimeError, message);
    const PreRenderResult r = host.SmartPreRender({0, 0, 16, 12}, Depth::Bits8);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(std::string(r.out.return_msg), "tsrn_Bokeh_Morix: " + message.substr(0, c.shown));
    // Only this bit is tested, so the check does not depend on other flags in the word.
    EXPECT_EQ(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    // A failed pre-render must hand over no data, since there is no render to follow that would
    // use it.
    EXPECT_EQ(r.data, nullptr);
  }
}

// A code returned by the host passes through unchanged, here 1234, and exhausted memory gets its
// own code. Neither may set a message or a flag, which is what the untouched output record shows.
TEST_F(ErrorMapping, HostCodesAndExhaustedMemoryCarryNoMessage) {
  const struct {
    const char* name;
    std::function<void(TestHost&)> breakHost;
    PF_Err expected;
  } cases[] = {
      {"host_code", [](TestHost& h) { h.FailCall("checkout_param(9)", 1234); }, 1234},
      {"out_of_memory",
       [](TestHost& h) { h.RaiseFromCall("checkout_param(7)", TestHost::Raise::OutOfMemory); },
       PF_Err_OUT_OF_MEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's host, so the previous case's fault has to go before the next
    // one is set.
    host.ClearFaults();
    c.breakHost(host);
    const PreRenderResult r = host.SmartPreRender({0, 0, 16, 12}, Depth::Bits8);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_TRUE(Untouched(r.out));
    EXPECT_EQ(r.data, nullptr);
  }
}

}  // namespace
}  // namespace morix::testhost

// The help of `morix render` and `morix kernel` as checked-in text: the effect's options come from the
// parameter table, so a wrong default, range or name in the table shows here as a changed line.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

TEST(Help, EachCommandsHelpIsTheGoldenText) {
  for (const char* command : {"render", "kernel"}) {
    SCOPED_TRACE(command);
    const RunResult help = RunMorix({command, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(MatchesGolden(help.out,
                              std::string(MORIX_SOURCE_DIR) + "/tests/cli/golden/" + command + "_help.txt"));
  }
}

}  // namespace
}  // namespace morix::test

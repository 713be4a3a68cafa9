// Ctrl-C during a render and the progress display on a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_test_support.h"

namespace morix::test {
namespace {

// True once process `pid` catches SIGINT: bit 2 of SigCgt in its status (SIGINT is signal 2).
bool CatchesInterrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & 0x2) != 0;
  }
  return false;
}

TEST(Interrupt, CtrlCStopsTheRenderAndLeavesNoOutput) {
  TempDir dir;
  // Tall and narrow at the ultra preset: many short gather blocks, so the render runs for seconds even in
  // an optimised build but answers the interrupt within one block.
  WritePicture(dir / "in.exr", 128, 8000, 3, OIIO::TypeDesc::HALF, Pattern(128, 8000, 3));
  TempDir streams;
  const pid_t pid =
      StartMorix({"render", dir / "in.exr", dir / "out.exr", "--quality", "ultra", "--radius", "200"},
                 streams / "out", streams / "err");
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!CatchesInterrupt(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past reading: the render itself is running
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const RunResult run = WaitMorix(pid, streams / "out", streams / "err");

  EXPECT_EQ(run.exitCode, 130);
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.exr"}) << "no output and no temporary file";
}

std::string RunOnTerminal(const std::vector<std::string>& args) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  TempDir streams;
  const pid_t pid = StartMorix(args, streams / "out", streams / "err", terminal);
  ::close(terminal);
  const RunResult run = WaitMorix(pid, streams / "out", streams / "err");
  EXPECT_EQ(run.exitCode, 0);
  // The child has exited, so everything it wrote is waiting in the terminal's buffer.
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  ::close(master);
  return shown;
}

TEST(Progress, ShownOnATerminalPerFrameUnlessQuiet) {
  TempDir dir;
  for (int f = 1; f <= 2; ++f) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), 30, 300, 3, OIIO::TypeDesc::HALF,
                 Pattern(30, 300, 3));
  }
  const std::vector<std::string> args = {"render", dir / "in.%d.exr", dir / "out.%d.exr", "--frames", "1-2"};
  const std::string shown = RunOnTerminal(args);
  EXPECT_NE(shown.find("[1/2]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[2/2]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("out.2.exr 100%"), std::string::npos) << shown;
  EXPECT_GT(CountOf(shown, "%"), 4) << "progress within a frame, not only at its end: " << shown;

  std::vector<std::string> quiet = args;
  quiet.push_back("--quiet");
  EXPECT_EQ(RunOnTerminal(quiet), "");
}

}  // namespace
}  // namespace morix::test

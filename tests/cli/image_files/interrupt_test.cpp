// Ctrl-C and SIGTERM at every stage of a render (rendering, writing the output or the radius image, a read
// that blocks), and the progress display on a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/cli/cli_test_support.h"
#include "tools/image_files/interrupt.h"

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

// Waits for `pid` to end, at most `limit` after the stop was sent; a process still running then is killed
// and the test fails. The bound is generous: a stop is meant to take about half a second.
RunResult WaitWithin(pid_t pid, std::chrono::seconds limit, const std::string& outPath,
                     const std::string& errPath) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "still running " << limit.count() << " s after the stop";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RunResult run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

struct StopSignal {
  const char* name;
  int signal;
  int exitCode;  // 128 + the signal
};
constexpr StopSignal kStops[] = {{"ctrl_c", SIGINT, 130}, {"sigterm", SIGTERM, 143}};

bool HasTemporaryFile(const TempDir& dir) {
  for (const std::string& name : dir.List()) {
    if (name.front() == '.') return true;
  }
  return false;
}

TEST(Interrupt, AStopWhileTheOutputIsWrittenLeavesNoFile) {
  TempDir dir;
  // Large enough that encoding the PNG takes far longer than noticing its temporary file.
  WritePicture(dir / "in.exr", 1200, 1200, 4, OIIO::TypeDesc::HALF, Pattern(1200, 1200, 4));
  for (const StopSignal& stop : kStops) {
    SCOPED_TRACE(stop.name);
    TempDir streams;
    const pid_t pid = StartMorix({"render", dir / "in.exr", dir / "out.png", "--mix", "0"}, streams / "out",
                                 streams / "err");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasTemporaryFile(dir) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(HasTemporaryFile(dir)) << "the output was never begun";
    ASSERT_EQ(::kill(pid, stop.signal), 0);
    const RunResult run = WaitWithin(pid, std::chrono::seconds(5), streams / "out", streams / "err");

    EXPECT_EQ(run.exitCode, stop.exitCode) << run.err;
    EXPECT_NE(run.err.find("interrupted; " + (dir / "out.png") + " was not written"), std::string::npos)
        << run.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.exr"}) << "no output and no temporary file";
  }
}

// False once process `pid` has ended (a zombie waiting to be reaped counts as ended).
bool StillRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool HasTemporaryFileIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().front() == '.') return true;
  }
  return false;
}

// The radius image of frame 2 is written while frame 1's output may still be: a stop then, on the normal
// way out or at once from the signal path, leaves neither temporary file, and every image it leaves is whole.
TEST(Interrupt, AStopWhileARadiusImageIsWrittenLeavesNoFile) {
  constexpr int kSize = 800;
  TempDir dir;
  // A map of noise, so that encoding its radius image as PNG takes far longer than noticing the temporary.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> noise(size_t(kSize) * kSize);
  for (float& v : noise) v = value(random);
  WritePicture(dir / "map.exr", kSize, kSize, 1, OIIO::TypeDesc::HALF, noise);
  for (const char* frame : {"in.1.exr", "in.2.exr"}) {
    WritePicture(dir / frame, kSize, kSize, 3, OIIO::TypeDesc::HALF, Pattern(kSize, kSize, 3));
  }
  const std::string radiusFolder = dir / "radius";
  // Once: the writers are left to finish and see the stop; twice: the signal path ends the process at once.
  const struct {
    const char* name;
    int count;
  } cases[] = {{"sigterm", 1}, {"sigterm_twice", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(radiusFolder);
    std::filesystem::create_directory(radiusFolder);
    for (const char* out : {"out.1.png", "out.2.png"}) std::filesystem::remove(dir / out);
    TempDir streams;
    const pid_t pid = StartMorix({"render", dir / "in.%d.exr", dir / "out.%d.png", "--frames", "1-2",
                                  "--radius", "1", "--samples", "9", "--blur-map", dir / "map.exr",
                                  "--focus-value", "0", "--radius-out", radiusFolder + "/r.%d.png"},
                                 streams / "out", streams / "err");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto secondBegun = [&] {
      return std::filesystem::exists(radiusFolder + "/r.1.png") && HasTemporaryFileIn(radiusFolder);
    };
    while (!secondBegun() && StillRunning(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool begun = secondBegun();
    for (int i = 0; i < c.count; ++i) ::kill(pid, SIGTERM);
    const RunResult run = WaitWithin(pid, std::chrono::seconds(5), streams / "out", streams / "err");
    ASSERT_TRUE(begun) << "the second radius image was never begun beside its target: " << run.err;

    EXPECT_EQ(run.exitCode, 143) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    EXPECT_FALSE(HasTemporaryFileIn(radiusFolder)) << "no temporary radius image";
    EXPECT_FALSE(HasTemporaryFile(dir)) << "no temporary output";
    for (const std::string& left :
         {radiusFolder + "/r.1.png", radiusFolder + "/r.2.png", dir / "out.1.png"}) {
      if (std::filesystem::exists(left)) {
        EXPECT_EQ(ReadPicture(left).spec.width, kSize) << left << " is whole";
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.2.png"));
  }
}

// A write lease on `path`: another process that opens the file then blocks until the lease is given up
// (or the system's lease-break time, 45 s by default, runs out), which makes a read that blocks on a
// regular file. The holder is told by SIGIO, ignored here.
class BlockingLease {
 public:
  explicit BlockingLease(const std::string& path) : previous_(::signal(SIGIO, SIG_IGN)) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    error_ = held_ ? 0 : errno;
  }
  ~BlockingLease() {
    if (fd_ >= 0) ::close(fd_);
    ::signal(SIGIO, previous_);
  }
  BlockingLease(const BlockingLease&) = delete;
  BlockingLease& operator=(const BlockingLease&) = delete;
  bool Held() const { return held_; }
  int Error() const { return error_; }
  // True while another process waits to open the file: the kernel then reports the lease it is breaking
  // to, no longer the write lease.
  bool Waited() const { return ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }

 private:
  void (*previous_)(int);
  int fd_ = -1;
  bool held_ = false;
  int error_ = 0;
};

// The thread sanitizer holds a signal back until the thread it interrupts leaves the intercepted call it is
// in, so under it a read that blocks the main thread holds the stop back too; there only the case whose
// blocked read is on another thread can show the program's own handling. A child forked there without exec
// was seen never to answer its signals at all.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizedThreads = true;
#else
constexpr bool kSanitizedThreads = false;
#endif
#else
constexpr bool kSanitizedThreads = false;
#endif
constexpr bool kSignalsWaitForBlockedCalls = kSanitizedThreads;

// The last line of `report` (--report json) after a stop that left `output` unwritten: the summary, which
// counts the frame lines before it as rendered of `frames`, with the stop's exit code and error.
void ExpectStopSummary(const std::string& report, int frames, int exitCode, const std::string& output) {
  ASSERT_FALSE(report.empty()) << "the report ends with its summary line";
  ASSERT_EQ(report.back(), '\n') << report;
  const size_t end = report.size() > 1 ? report.rfind('\n', report.size() - 2) : std::string::npos;
  const size_t begin = end == std::string::npos ? 0 : end + 1;
  const std::string summary = report.substr(begin);
  const int frameLines = CountOf(report.substr(0, begin), "{\"type\":\"frame\",");
  EXPECT_EQ(CountOf(report.substr(0, begin), "\n"), frameLines) << report;
  const std::string head = "{\"type\":\"summary\",\"frames\":" + std::to_string(frames) +
                           ",\"rendered\":" + std::to_string(frameLines) +
                           ",\"skipped_existing\":0,\"skipped_missing\":0,\"milliseconds\":";
  const std::string tail = ",\"exit_code\":" + std::to_string(exitCode) + ",\"error\":\"interrupted; " +
                           output + " was not written\"}\n";
  ASSERT_EQ(summary.rfind(head, 0), 0u) << summary;
  ASSERT_GT(summary.size(), head.size() + tail.size()) << summary;
  EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail) << summary;
  const std::string milliseconds = summary.substr(head.size(), summary.size() - head.size() - tail.size());
  EXPECT_TRUE(std::regex_match(milliseconds, std::regex(R"([0-9]+\.[0-9]{3})"))) << summary;
}

// A stop while a read blocks is ended from the signal path (by the grace period, or at once by a second
// Ctrl-C), which still ends the JSON report with its summary line.
TEST(Interrupt, AStopWhileAReadBlocksEndsTheRenderPromptly) {
  const struct {
    const char* name;
    bool sequence;  // the blocked read is the prefetch of the second frame
    int signal;
    int count;
    int exitCode;
  } cases[] = {
      {"still_ctrl_c", false, SIGINT, 1, 130},
      {"still_ctrl_c_twice", false, SIGINT, 2, 130},
      {"sequence_sigterm", true, SIGTERM, 1, 143},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (kSignalsWaitForBlockedCalls && !c.sequence) {
      std::cout << "[ note     ] " << c.name << " left out: the thread sanitizer delays its signal\n";
      continue;
    }
    TempDir dir;
    WritePicture(dir / "in.1.exr", 9, 7, 3, OIIO::TypeDesc::HALF, Pattern(9, 7, 3));
    WritePicture(dir / "in.2.exr", 9, 7, 3, OIIO::TypeDesc::HALF, Pattern(9, 7, 3));
    const std::string blocked = c.sequence ? "in.2.exr" : "in.1.exr";
    BlockingLease lease(dir / blocked);
    if (!lease.Held()) {
      GTEST_SKIP() << "needs a file lease to make a read block; this file system refused one ("
                   << std::strerror(lease.Error()) << ")";
    }
    std::vector<std::string> args = {
        "render", dir / "in.%d.exr", dir / "out.%d.exr", "--frames", "1-2", "--report", "json"};
    if (!c.sequence) args = {"render", dir / "in.1.exr", dir / "out.1.exr", "--report", "json"};
    TempDir streams;
    const pid_t pid = StartMorix(args, streams / "out", streams / "err");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!lease.Waited() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(lease.Waited()) << "morix never opened " << blocked;
    // In a sequence the stop is meant to find the first frame written and the program waiting for the
    // second frame's read; a stop during the first frame must end as promptly, so this only waits a while.
    const auto firstWritten = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (c.sequence && !std::filesystem::exists(dir / "out.1.exr") &&
           std::chrono::steady_clock::now() < firstWritten) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(::kill(pid, c.signal), 0);
    const RunResult run = WaitWithin(pid, std::chrono::seconds(5), streams / "out", streams / "err");

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string notWritten = c.sequence ? "out.2.exr" : "out.1.exr";
    if (std::filesystem::exists(dir / "out.1.exr")) {
      EXPECT_EQ(ReadPicture(dir / "out.1.exr").spec.width, 9) << "an earlier frame is whole";
    }
    EXPECT_NE(run.err.find("interrupted; " + (dir / notWritten) + " was not written"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / notWritten));
    EXPECT_FALSE(HasTemporaryFile(dir));
    ExpectStopSummary(run.out, c.sequence ? 2 : 1, c.exitCode, dir / notWritten);
  }
}

// The signal path removes the temporary files of both writers, which may be registered at once.
TEST(Interrupt, TheSignalPathRemovesEveryRegisteredTemporaryFile) {
  if (kSanitizedThreads) {
    GTEST_SKIP() << "under the thread sanitizer a child forked without exec never answers its signals";
  }
  TempDir dir;
  const std::string output = dir / ".out.png.AbC123.png";
  const std::string radius = dir / ".r.png.AbC123.png";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    InterruptHandler handler;
    for (const auto& [slot, path] :
         {std::pair{TempFileSlot::Output, output}, {TempFileSlot::RadiusImage, radius}}) {
      SetPendingTempFile(slot, path.c_str());
      std::ofstream(path) << "half";
    }
    (void)!::write(ready[1], "r", 1);
    // Busy as a writer would be; short sleeps, so that a sanitizer that holds signals back until a call
    // returns still lets them in.
    for (int i = 0; i < 10000; ++i) ::usleep(1000);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never registered its files";
  ::close(ready[0]);
  ASSERT_EQ(dir.List().size(), 2u);
  // The first asks for the normal way out, which never comes; the second (or the grace period) ends the
  // process from the signal path.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGTERM);
  const RunResult run = WaitWithin(pid, std::chrono::seconds(5), "/dev/null", "/dev/null");
  EXPECT_EQ(run.exitCode, 143);
  EXPECT_EQ(dir.List(), std::vector<std::string>{}) << "both temporary files are removed";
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

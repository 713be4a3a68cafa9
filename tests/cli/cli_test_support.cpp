/*
 * Runs the `morix` program as a child process for the command-line tests, and makes and reads the
 * pictures and files they compare. StartMorix spawns the child with its streams sent to files;
 * WaitMorix collects it, reads those files back and deletes them. RunMorix and RunMorixWithin
 * chain the two around a TempDir that has to outlive the child. Pixels pass between the picture
 * helpers as interleaved floats, so a Pattern can go straight into WritePicture and be compared
 * with what ReadPicture returns.
 */
#include "tests/cli/cli_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

// POSIX leaves this declaration to the program. StartMorix hands it on, so the child inherits the
// tests' environment.
extern char** environ;

namespace morix::test {

pid_t StartMorix(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                 int stderrFd) {
  // The argument list is complete before any pointer into it is taken: growing it afterwards could
  // move the strings and leave `pointers` dangling.
  std::vector<std::string> argv = {MORIX_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads standard input gets end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // With a descriptor given, `errPath` is not opened here, and RunResult::err is empty unless
  // something else writes that file.
  if (stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, and takes argv[0] as a path
  // without searching PATH.
  const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "cannot start " << argv[0];
  return error == 0 ? pid : -1;
}

RunResult WaitMorix(pid_t pid, const std::string& outPath, const std::string& errPath) {
  RunResult result;
  int status = 0;
  // The check on `pid` matters: waitpid(-1) would collect any child of the test program. The exit
  // code keeps its -1 after a failed start or a death by signal, such as RunMorixWithin's SIGKILL.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

RunResult RunMorix(const std::vector<std::string>& args) {
  // The captured streams live outside the test's directories, so listings of those show only images.
  TempDir streams;
  const std::string out = streams / "stdout";
  const std::string err = streams / "stderr";
  return WaitMorix(StartMorix(args, out, err), out, err);
}

RunResult RunMorixWithin(const std::vector<std::string>& args, int seconds) {
  TempDir streams;
  const pid_t pid = StartMorix(args, streams / "out", streams / "err");
  // Looks every 10 ms, so 5 seconds allow up to 500 looks. `info` is zeroed each time because a
  // child that still runs leaves si_pid at 0.
  for (int hundredths = 0; pid > 0 && hundredths < seconds * 100; ++hundredths) {
    siginfo_t info{};
    // WNOWAIT leaves the ended process for WaitMorix to collect.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      break;
    ::usleep(10000);
  }
  if (pid > 0) {
    // A last look tells a hung child from one that ended during the final sleep, which keeps its
    // real exit code. An ended child that is not yet collected still holds its process id, so the
    // signal cannot reach an unrelated process.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid)
      ::kill(pid, SIGKILL);
  }
  return WaitMorix(pid, streams / "out", streams / "err");
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in the string's own buffer, so `pattern` then holds the new
  // directory's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "morix_cli_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored; an exception leaving a destructor would end
  // the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorted, two listings can be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

void WritePicture(const std::string& path, int width, int height, int channels, OIIO::TypeDesc type,
                  const std::vector<float>& pixels, void (*extra)(OIIO::ImageSpec&)) {
  OIIO::ImageSpec spec(width, height, channels, type);
  // `extra` may set tiles or windows, so it runs before the file is opened, and the code below
  // reads the sizes from `spec`.
  if (extra != nullptr) extra(spec);
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << path;
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  if (spec.tile_width > 0 && spec.tile_height > 0) {
    // Tile by tile from a zeroed tile: a whole picture's write leaves the part of an edge tile beyond the
    // picture as whatever memory held, so the file's bytes, and where a damage at fixed offsets lands,
    // would change from run to run.
    const size_t tileFloats = size_t(spec.tile_width) * size_t(spec.tile_height) * size_t(channels);
    std::vector<float> tile(tileFloats);
    for (int ty = 0; ty < spec.height; ty += spec.tile_height) {
      for (int tx = 0; tx < spec.width; tx += spec.tile_width) {
        std::fill(tile.begin(), tile.end(), 0.0f);
        for (int y = ty; y < std::min(ty + spec.tile_height, spec.height); ++y) {
          // The last column of tiles may be cut: 70 pixels in tiles of 64 give 6 per row in the
          // second tile, and the other 58 stay zero.
          const int rowPixels = std::min(spec.tile_width, spec.width - tx);
          const float* from =
              pixels.data() + (size_t(y) * size_t(spec.width) + size_t(tx)) * size_t(channels);
          std::copy(from, from + size_t(rowPixels) * size_t(channels),
                    tile.begin() + ptrdiff_t(size_t(y - ty) * size_t(spec.tile_width) * size_t(channels)));
        }
        // `tx` and `ty` count from the first pixel, while write_tile expects image coordinates,
        // hence the data window's corner is added.
        ASSERT_TRUE(out->write_tile(spec.x + tx, spec.y + ty, spec.z, OIIO::TypeDesc::FLOAT, tile.data()))
            << out->geterror();
      }
    }
  } else {
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
  }
  // Closing can still write data, so its result is checked here rather than lost in the
  // destructor.
  ASSERT_TRUE(out->close()) << out->geterror();
}

Picture ReadPicture(const std::string& path) {
  Picture picture;
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path);
  if (!in) {
    ADD_FAILURE() << path << ": " << OIIO::geterror();
    return picture;
  }
  picture.spec = in->spec();
  picture.pixels.resize(size_t(picture.spec.width) * picture.spec.height * picture.spec.nchannels);
  // Reads the first subimage at full resolution, converted to float whatever type the file stores.
  EXPECT_TRUE(in->read_image(0, 0, 0, picture.spec.nchannels, OIIO::TypeDesc::FLOAT, picture.pixels.data()));
  return picture;
}

std::vector<float> HighlightScene(int width, int height) {
  std::vector<float> pixels = Pattern(width, height, 4);
  // Each index is y * width + x: at width 24, 3 * 24 + 4 = 76 is pixel (4, 3). Only colour is
  // raised; alpha keeps the pattern's value.
  for (const int at : {3 * width + 4, 9 * width + 17, 12 * width + 8}) {
    for (int c = 0; c < 3; ++c) pixels[size_t(at) * 4 + c] = 6.0f;
  }
  return pixels;
}

std::vector<float> Pattern(int width, int height, int channels) {
  std::vector<float> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The remainder runs from 0 to 10, so alpha runs from 0.5 to 1: pixel (1, 0) gives 7, hence
      // 0.85. Without exactly four channels alpha is 1 and leaves the colour unscaled.
      const float alpha = channels == 4 ? 0.5f + 0.5f * float((x * 7 + y * 3) % 11) / 10.0f : 1.0f;
      for (int c = 0; c < channels; ++c) {
        if (c == 3) {
          pixels.push_back(alpha);
        } else {
          // Premultiplied colour never exceeds alpha, so straight-alpha formats can hold it.
          const float v = 0.5f + 0.5f * std::sin(0.37f * float(x) + 0.23f * float(y) + 1.9f * float(c));
          pixels.push_back(v * alpha);
        }
      }
    }
  }
  return pixels;
}

std::vector<float> Flat(int width, int height, const std::vector<float>& pixel) {
  std::vector<float> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  return pixels;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search resumes behind each match, so "aa" counts once in "aaa". `needle` must not be
  // empty, or the search would never advance.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

::testing::AssertionResult MatchesGolden(const std::string& text, const std::string& path) {
  // Only the exact value "1" rewrites the file. The temporary stream closes at the end of its
  // statement, so the read below sees the whole new text.
  const char* update = std::getenv("MORIX_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no golden file " << path;
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (golden == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " differs (MORIX_UPDATE_GOLDEN=1 rewrites it)\n--- golden\n"
                                       << golden << "--- now\n"
                                       << text;
}

}  // namespace morix::test

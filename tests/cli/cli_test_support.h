#pragma once

#include <OpenImageIO/imageio.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morix::test {

// What one run of the `morix` program did.
struct RunResult {
  int exitCode = -1;  // -1 when it ended by a signal
  std::string out;
  std::string err;
};

// Runs the `morix` program built next to the tests with `args`, standard output and error captured.
RunResult RunMorix(const std::vector<std::string>& args);

// Starts `morix` with `args` without waiting; its output goes to the two files. Finish with WaitMorix.
pid_t StartMorix(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                 int stderrFd = -1);
RunResult WaitMorix(pid_t pid, const std::string& outPath, const std::string& errPath);

// RunMorix, killing the program when it has not ended after `seconds`: a hang then fails the test (exit code
// -1) instead of stalling the suite.
RunResult RunMorixWithin(const std::vector<std::string>& args, int seconds);

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> List() const;  // file names, sorted

 private:
  std::string path_;
};

// An image as the tests compare it: float channels, interleaved.
struct Picture {
  OIIO::ImageSpec spec;
  std::vector<float> pixels;
  float At(int x, int y, int channel) const {  // x, y relative to the data window's corner
    return pixels[(size_t(y) * spec.width + x) * spec.nchannels + channel];
  }
};

// Writes `pixels` (width x height x channels floats) to `path` stored as `type`, with `extra` applied to the
// spec before writing (attributes, windows). Fails the test on error.
void WritePicture(const std::string& path, int width, int height, int channels, OIIO::TypeDesc type,
                  const std::vector<float>& pixels, void (*extra)(OIIO::ImageSpec&) = nullptr);
Picture ReadPicture(const std::string& path);

// A smooth pattern in [0, 1] with every channel different, alpha (channel 3) kept in [0.5, 1].
std::vector<float> Pattern(int width, int height, int channels);
// Pattern's four channels with three pixels of 6.0 (at 4,3, 17,9 and 8,12), so that a blur shows: the small
// scene of the depth-of-field, keyed and lens tests. At least 18 x 13.
std::vector<float> HighlightScene(int width, int height);

// A picture of one colour.
std::vector<float> Flat(int width, int height, const std::vector<float>& pixel);

std::string ReadFile(const std::string& path);

// Whether `text` equals the golden file at `path`; with MORIX_UPDATE_GOLDEN=1 in the environment the file is
// written from `text` first. The failure shows both.
::testing::AssertionResult MatchesGolden(const std::string& text, const std::string& path);
int CountOf(const std::string& text, const std::string& needle);

}  // namespace morix::test

// The command line's GPU options on this machine's Vulkan device (software allowed only when asked):
// --verbose names the backend of each frame, --gpu refuses to run without a usable device, and the GPU frame
// matches the CPU frame.

#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/gpu_vulkan/vulkan_test_support.h"

namespace morix {
namespace {

// An exitCode of -1 means there is no exit status to report: the pipe could not be opened, or the
// program ended by a signal. A crash therefore never passes for one of the exit codes expected
// below.
struct ProgramRun {
  int exitCode;
  std::string err;
};

// Runs the built `morix` with standard error captured (standard output discarded, or captured after it when
// `withOutput`).
ProgramRun RunProgram(const std::string& args, bool withOutput = false) {
  const std::string command =
      std::string(MORIX_PROGRAM) + " " + args + (withOutput ? " 2>&1" : " 2>&1 >/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string err;
  std::array<char, 256> chunk;
  while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) err += chunk.data();
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

class CliGpuOptions : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "OpenImageIO's own thread pool races inside libOpenImageIO_Util under ThreadSanitizer";
#endif
    if (testing::TestDeviceName().empty()) GTEST_SKIP() << "no Vulkan device";
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("morix_vk_cli_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    input = (dir / "in.exr").string();
    OIIO::ImageBuf image(OIIO::ImageSpec(41, 29, 4, OIIO::TypeDesc::FLOAT));
    const float top[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float bottom[4] = {2.0f, 1.5f, 0.5f, 1.0f};
    // A vertical ramp from top to bottom; the last rows exceed 1.0, so the comparison also covers
    // values a float file keeps unclamped.
    OIIO::ImageBufAlgo::fill(image, top, bottom);
    ASSERT_TRUE(image.write(input));
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::string input;
};

TEST_F(CliGpuOptions, VerboseNamesTheBackendAndTheGpuFrameMatchesTheCpuFrame) {
  const std::string gpuOut = (dir / "gpu.exr").string();
  const std::string cpuOut = (dir / "cpu.exr").string();
  // The test device may be a software one, which --gpu alone would refuse.
  const ProgramRun gpu =
      RunProgram("render " + input + " " + gpuOut + " -q -v --gpu --allow-software-gpu --radius 4");
  ASSERT_EQ(gpu.exitCode, 0) << gpu.err;
  EXPECT_NE(gpu.err.find("rendered on the GPU (" + testing::TestDeviceName() + ")"), std::string::npos)
      << gpu.err;
  const ProgramRun cpu = RunProgram("render " + input + " " + cpuOut + " -q -v --cpu --radius 4");
  ASSERT_EQ(cpu.exitCode, 0) << cpu.err;
  EXPECT_NE(cpu.err.find("rendered on the CPU"), std::string::npos) << cpu.err;

  // Within the bilinear fraction's bound of the parity tests (2^-6 of a unit step).
  const OIIO::ImageBufAlgo::CompareResults diff = OIIO::ImageBufAlgo::compare(
      OIIO::ImageBuf(gpuOut), OIIO::ImageBuf(cpuOut), 4.0f / 256.0f, 4.0f / 256.0f);
  // A channel fails when it differs by more than 4/256 = 0.015625, so one such pixel is enough to
  // fail the test.
  EXPECT_EQ(diff.nfail, 0u) << "largest difference " << diff.maxerror;
}

// A depth-of-field map takes the GPU as a uniform frame does, and says so; the frame matches the CPU's.
TEST_F(CliGpuOptions, MapRendersOnTheGpuAndSaysSo) {
  const std::string map = (dir / "map.exr").string();
  OIIO::ImageBuf ramp(OIIO::ImageSpec(41, 29, 1, OIIO::TypeDesc::FLOAT));
  const float near[1] = {0.0f};
  const float far[1] = {1.0f};
  OIIO::ImageBufAlgo::fill(ramp, near, far, near, far);
  ASSERT_TRUE(ramp.write(map));
  const std::string options = " -q -v --radius 4 --blur-map " + map + " --focus-value 0.5";
  const std::string gpuOut = (dir / "gpu_map.exr").string();
  const std::string cpuOut = (dir / "cpu_map.exr").string();
  const ProgramRun gpu =
      RunProgram("render " + input + " " + gpuOut + options + " --gpu --allow-software-gpu");
  ASSERT_EQ(gpu.exitCode, 0) << gpu.err;
  EXPECT_NE(gpu.err.find("gpu_map.exr rendered on the GPU (" + testing::TestDeviceName() + ")"),
            std::string::npos)
      << gpu.err;
  const ProgramRun cpu = RunProgram("render " + input + " " + cpuOut + options + " --cpu");
  ASSERT_EQ(cpu.exitCode, 0) << cpu.err;
  EXPECT_NE(cpu.err.find("cpu_map.exr rendered on the CPU"), std::string::npos) << cpu.err;
  const OIIO::ImageBufAlgo::CompareResults diff =
      OIIO::ImageBufAlgo::compare(OIIO::ImageBuf(gpuOut), OIIO::ImageBuf(cpuOut), 1e-4f, 1e-4f);
  EXPECT_EQ(diff.nfail, 0u) << "largest difference " << diff.maxerror;
}

// A frame wider than the GPU takes renders on the CPU though the GPU works, and the verbose line and the
// report name the CPU, not the device.
TEST_F(CliGpuOptions, AFrameTooLargeForTheGpuSaysItRenderedOnTheCpu) {
  const std::string wide = (dir / "wide.exr").string();
  OIIO::ImageBuf image(OIIO::ImageSpec(16400, 2, 4, OIIO::TypeDesc::FLOAT));
  const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  OIIO::ImageBufAlgo::fill(image, grey);
  ASSERT_TRUE(image.write(wide));
  const ProgramRun run = RunProgram("render " + wide + " " + (dir / "wide_out.exr").string() +
                                        " -q -v --report json --gpu --allow-software-gpu --radius 2",
                                    true);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("wide_out.exr rendered on the CPU\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"backend\":\"cpu\""), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("rendered on the GPU"), std::string::npos) << run.err;
}

// Exit code 2 marks contradictory options, 1 a device that could not be had. The second half needs
// a machine without a hardware device, so it is skipped elsewhere, after the first half has run.
TEST_F(CliGpuOptions, GpuWithoutAUsableDeviceOrWithCpuFailsClearly) {
  const ProgramRun both = RunProgram("render " + input + " " + (dir / "x.exr").string() + " -q --gpu --cpu");
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.err.find("--gpu and --cpu exclude each other"), std::string::npos) << both.err;
  if (!DescribeVulkanDevice(false).empty()) {
    GTEST_SKIP() << "a hardware device exists, so --gpu alone succeeds here";
  }
  const ProgramRun hardware = RunProgram("render " + input + " " + (dir / "y.exr").string() + " -q --gpu");
  EXPECT_EQ(hardware.exitCode, 1);
  EXPECT_NE(hardware.err.find("morix: --gpu: no usable GPU"), std::string::npos) << hardware.err;
  // The refusal must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "y.exr"));
}

}  // namespace
}  // namespace morix

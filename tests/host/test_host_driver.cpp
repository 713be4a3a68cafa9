// Runs the full life of an effect through the test host and prints every call the plug-in makes:
// registration, GLOBAL_SETUP, PARAMS_SETUP, USER_CHANGED_PARAM, SMART_PRE_RENDER with SMART_RENDER (on
// several threads at once), FRAME_SETUP with RENDER, GLOBAL_SETDOWN. Exits non-zero when a command fails,
// the host noticed a misuse, or something is left held at the end.
//
// Usage: morix_test_host PLUGIN [--threads N] [--size WIDTHxHEIGHT]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/test_host/test_host.h"

namespace {

using morix::testhost::CommandResult;
using morix::testhost::Depth;
using morix::testhost::PixelBuffer;
using morix::testhost::TestHost;

// Counts failed commands and violations. It is a plain int because only the main thread touches
// it: the render workers store their results, and Report runs on them after the join.
int failures = 0;

// Prints the command's result and its recorded calls. An error is counted rather than thrown, so
// the commands after it still run.
void Report(const char* command, const CommandResult& result) {
  std::printf("%s -> %d\n", command, static_cast<int>(result.err));
  for (const std::string& call : result.calls) std::printf("    %s\n", call.c_str());
  if (result.err != PF_Err_NONE) ++failures;
}

int Run(const char* plugin, int threads, int width, int height) {
  TestHost host(plugin);
  host.frame.width = width;
  host.frame.height = height;

  const morix::testhost::Registration registration = host.Register();
  std::printf("registration -> %d: \"%s\" (%s) in \"%s\", entry %s, API %d.%d\n",
              static_cast<int>(registration.result), registration.name.c_str(),
              registration.matchName.c_str(), registration.category.c_str(), registration.entryPoint.c_str(),
              static_cast<int>(registration.apiMajor), static_cast<int>(registration.apiMinor));
  if (registration.result != PF_Err_NONE) ++failures;

  Report("GLOBAL_SETUP", host.GlobalSetup());
  Report("PARAMS_SETUP", host.ParamsSetup());
  host.SetPopup(2, 5);  // "Quality": Custom
  Report("USER_CHANGED_PARAM", host.UserChangedParam(2));

  const auto pre = host.SmartPreRender({0, 0, width, height}, Depth::Float32);
  Report("SMART_PRE_RENDER", pre);
  const PF_LRect& out = pre.output.result_rect;
  std::vector<PixelBuffer> inputs, outputs;
  for (int i = 0; i < threads; ++i) {
    // The second checkout is the input's, the one the render reads.
    const PF_LRect& in = pre.requests.size() < 2 ? out : pre.requests[1].rect;
    inputs.emplace_back(in.right - in.left, in.bottom - in.top, Depth::Float32, in.left, in.top);
    inputs.back().FillPattern(static_cast<uint32_t>(i + 1));
    outputs.emplace_back(out.right - out.left, out.bottom - out.top, Depth::Float32, out.left, out.top, 16);
  }
  std::vector<CommandResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      results[static_cast<size_t>(i)] = host.SmartRender(pre, &inputs[static_cast<size_t>(i)],
                                                         &outputs[static_cast<size_t>(i)], Depth::Float32);
    });
  }
  for (std::thread& t : workers) t.join();
  for (const CommandResult& r : results) Report("SMART_RENDER", r);

  // Depth of field from a map layer of half the frame's size, a distance map focused on its middle.
  PixelBuffer map((width + 1) / 2, (height + 1) / 2, Depth::Float32);
  map.FillPattern(99);
  host.SetLayer(21, &map);
  host.SetPopup(23, 2);     // "Map Is": Distance
  host.SetCheckbox(27, 1);  // "Focus At" the point's default, the layer's middle
  Report("UPDATE_PARAMS_UI", host.UpdateParamsUi());
  const auto mapPre = host.SmartPreRender({0, 0, width, height}, Depth::Float32);
  Report("SMART_PRE_RENDER", mapPre);
  const PF_LRect& mapOut = mapPre.output.result_rect;
  PixelBuffer mapOutput(mapOut.right - mapOut.left, mapOut.bottom - mapOut.top, Depth::Float32, mapOut.left,
                        mapOut.top);
  Report("SMART_RENDER", host.SmartRender(mapPre, &inputs.front(), &mapOutput, Depth::Float32));
  host.SetLayer(21, nullptr);

  PixelBuffer legacyInput(width, height, Depth::Bits16);
  legacyInput.FillPattern(7);
  const CommandResult setup = host.FrameSetup(legacyInput);
  Report("FRAME_SETUP", setup);
  PixelBuffer legacyOutput(setup.out.width, setup.out.height, Depth::Bits16);
  host.frame.outputOriginX = setup.out.origin.h;
  host.frame.outputOriginY = setup.out.origin.v;
  Report("RENDER", host.Render(legacyInput, &legacyOutput));
  Report("GLOBAL_SETDOWN", host.GlobalSetdown());

  for (const std::string& v : host.Violations()) {
    std::printf("violation: %s\n", v.c_str());
    ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PLUGIN [--threads N] [--size WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  int threads = 2, width = 64, height = 48;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--threads") == 0) {
      // Text without a leading number becomes 0, which the range check below rejects.
      threads = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--size") == 0 &&
               std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
    } else {
      // Also reached by a --size value that does not yield two numbers: "64" converts only one, so
      // the program exits with 2.
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (threads < 1 || width < 1 || height < 1) {
    std::fprintf(stderr, "threads and size must be positive\n");
    return 2;
  }
  try {
    const int failed = Run(argv[1], threads, width, height);
    std::printf(failed == 0 ? "all commands succeeded\n" : "%d failures\n", failed);
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_test_host: %s\n", e.what());
    return 1;
  }
}

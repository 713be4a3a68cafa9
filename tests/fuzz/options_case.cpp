// The renderer's command line from fuzzer bytes: words split at zero bytes, parsed as the program parses its
// own, nothing run. A command line the parser accepts must give the engine finite settings and a kernel
// record whose JSON holds only numbers; anything else is refused with exit code 2 (or 0 for help).

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/iris.h"
#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/commands/cli_app.h"

namespace morix::fuzz {
namespace {

void RequireFinite(const BokehSettings& s) {
  for (const float v : {s.radius, s.aspect, s.chromaOffset, s.highlightGain, s.lumaThreshold, s.rotation,
                        s.jitter, s.lumaSoftness, s.mix, s.bladeCurvature, s.irisRotation}) {
    if (!std::isfinite(v)) std::abort();
  }
}

// The iris values that the engine refuses never get past the parser.
void RequireIrisTheEngineTakes(const BokehSettings& s) {
  if (s.blades != 0 && (s.blades < kMinBlades || s.blades > kMaxBlades)) std::abort();
  if (!(s.bladeCurvature >= 0.0f && s.bladeCurvature <= 1.0f)) std::abort();
}

}  // namespace

void OptionsCase(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  std::vector<std::string> words = {"morix"};
  // The first byte may supply the command, so the fuzzer need not find its name first.
  const auto command = in.Take<uint8_t>() % 3;
  if (command == 1) words.push_back("render");
  if (command == 2) words.push_back("kernel");
  while (in.Left() > 0 && words.size() < 24) words.push_back(in.Text(80));
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  CommandLine line;
  const std::optional<int> exitCode = ParseMorix(static_cast<int>(words.size()), argv.data(), line);
  if (exitCode) {
    if (*exitCode != 0 && *exitCode != 2) std::abort();
    return;
  }
  const EffectOptions& effect =
      line.command == CommandLine::Command::Render ? line.render.effect : line.kernel.effect;
  const BokehSettings settings = SettingsFromOptions(effect);
  RequireFinite(settings);
  RequireIrisTheEngineTakes(settings);
  const SourceFrame frame = FrameFromOptions(effect, 1, 1);
  const std::string json = KernelJson(BuildMorixConstants(1, 1, settings, frame), settings, frame);
  if (json.find("nan") != std::string::npos || json.find("inf") != std::string::npos) std::abort();
}

}  // namespace morix::fuzz

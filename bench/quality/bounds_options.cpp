/*
 * Turns a command line into one options value in a single left-to-right scan. Defaults go in first
 * and each option overwrites its own field, so the last of several repeats wins. The first bad
 * argument ends the scan with nullopt.
 */
#include "bench/quality/bounds_options.h"

#include <cstdlib>

namespace morix::quality {

std::optional<BoundsOptions> ParseBoundsOptions(int argc, char** argv, const std::string& defaultStreet,
                                                std::vector<float> defaultGains) {
  BoundsOptions options;
  options.cases.street = defaultStreet;
  options.cases.streetRadii = {20.0f, 60.0f};
  options.gains = std::move(defaultGains);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--no-street") {
      options.cases.street.clear();
    } else if (arg == "--ideal") {
      options.ideal = true;
    } else if (!hasValue) {
      // The flags that stand alone are matched above, so past this test a value follows and
      // argv[++i] stays in range.
      return std::nullopt;
    } else if (arg == "--street") {
      options.cases.street = argv[++i];
    } else if (arg == "--radii") {
      if (!ParseRadii(argv[++i], options.cases.streetRadii)) return std::nullopt;
    } else if (arg == "--truth") {
      options.cases.truthFolder = argv[++i];
    } else if (arg == "--scenes") {
      options.cases.scenes = SplitList(argv[++i]);
    } else if (arg == "--gains") {
      options.gains.clear();
      for (const std::string& item : SplitList(argv[++i])) {
        char* end = nullptr;
        const float g = std::strtof(item.c_str(), &end);
        // The negated test refuses NaN along with negatives, since NaN fails every comparison.
        if (end == item.c_str() || *end != '\0' || !(g >= 0.0f) || g > 10000.0f) return std::nullopt;
        options.gains.push_back(g);
      }
      if (options.gains.empty()) return std::nullopt;
    } else if (arg == "--frames") {
      options.frames = std::atoi(argv[++i]);
      // Four frames give three changes, the fewest in which one has a neighbour on both sides.
      if (options.frames < 4 || options.frames > 1000) return std::nullopt;
    } else if (arg == "--keep") {
      options.keep = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace morix::quality

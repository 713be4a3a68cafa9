/*
 * Checks the choice among Vulkan devices as a pure function over made-up descriptions, so no
 * driver or device is needed. Each table row gives a device list, whether software is allowed and
 * the expected index, and one loop runs them all.
 */
#include "gpu/vulkan/vulkan_device_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace morix {
namespace {

using Kind = VulkanDeviceKind;
// 64-bit, since sizes such as 8 * kGiB overflow 32 bits.
constexpr uint64_t kGiB = uint64_t{1} << 30;

struct ChoiceCase {
  const char* name;
  std::vector<VulkanDeviceDesc> devices;
  bool allowSoftware;
  // Index into devices, or nullopt when none may be chosen. With discrete devices of 4, 8 and 6
  // GiB it is 1.
  std::optional<size_t> expected;
};

TEST(VulkanDeviceChoice, PrefersDiscreteThenMemoryAndSkipsSoftwareUnlessAllowed) {
  const ChoiceCase cases[] = {
      {"none", {}, true, std::nullopt},
      {"software_only_refused", {{Kind::Cpu, 8 * kGiB, true}}, false, std::nullopt},
      {"software_only_allowed", {{Kind::Cpu, 8 * kGiB, true}}, true, 0},
      {"hardware_beats_allowed_software",
       {{Kind::Cpu, 64 * kGiB, true}, {Kind::Integrated, kGiB, true}},
       true,
       1},
      {"discrete_beats_larger_integrated",
       {{Kind::Integrated, 16 * kGiB, true}, {Kind::Discrete, 4 * kGiB, true}},
       false,
       1},
      {"most_memory_among_discrete",
       {{Kind::Discrete, 4 * kGiB, true}, {Kind::Discrete, 8 * kGiB, true}, {Kind::Discrete, 6 * kGiB, true}},
       false,
       1},
      {"tie_keeps_the_first", {{Kind::Discrete, 8 * kGiB, true}, {Kind::Discrete, 8 * kGiB, true}}, false, 0},
      {"unusable_never", {{Kind::Discrete, 8 * kGiB, false}, {Kind::Integrated, kGiB, true}}, false, 1},
      {"hardware_without_memory_still_wins", {{Kind::Other, 0, true}}, false, 0},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseVulkanDevice(c.devices, c.allowSoftware), c.expected);
  }
}

}  // namespace
}  // namespace morix

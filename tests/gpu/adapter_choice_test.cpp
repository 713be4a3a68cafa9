/*
 * Checks the rule that picks a graphics adapter, using made-up descriptions so that no GPU is
 * needed. The first test runs whole lists through ChooseAdapter and compares the index it returns,
 * or the lack of one. The second asks PrefersAdapter about one candidate against the best so far,
 * where null means nothing is picked yet. Both must follow the same order: hardware only, then
 * more memory.
 */
#include "gpu/adapter_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace morix {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

struct AdapterCase {
  const char* name;
  std::vector<AdapterDesc> adapters;
  // Index into adapters, or nullopt when no entry is hardware.
  std::optional<size_t> chosen;
};

TEST(ChooseAdapter, PicksTheHardwareAdapterWithTheMostDedicatedMemory) {
  const AdapterDesc software{true, 0};
  const AdapterDesc softwareWithMemory{true, 64 * kGiB};
  const AdapterDesc integrated{false, 128u << 20};
  const AdapterDesc discrete{false, 8 * kGiB};
  const AdapterCase cases[] = {
      {"no_adapters", {}, std::nullopt},
      {"only_the_software_renderer", {software}, std::nullopt},
      {"software_never_wins_even_with_more_memory", {softwareWithMemory, integrated}, 1},
      {"discrete_after_integrated_wins", {integrated, discrete}, 1},
      {"integrated_after_discrete_loses", {discrete, integrated}, 0},
      {"tie_keeps_the_first", {discrete, discrete}, 0},
      {"zero_memory_first_hardware_adapter_is_chosen", {software, AdapterDesc{false, 0}}, 1},
      {"zero_memory_adapter_loses_to_any_memory", {AdapterDesc{false, 0}, AdapterDesc{false, 1}}, 1},
      {"sizes_above_4_GiB_compare_unsigned",
       {AdapterDesc{false, 5 * kGiB}, AdapterDesc{false, 4 * kGiB + 1}},
       0},
      {"largest_of_several_wins",
       {integrated, discrete, software, AdapterDesc{false, 12 * kGiB}, discrete},
       3},
  };
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseAdapter(c.adapters), c.chosen);
  }
}

TEST(PrefersAdapter, IsTheRunningFormOfTheChoice) {
  const AdapterDesc hardware{false, 0};
  const AdapterDesc more{false, 1};
  EXPECT_TRUE(PrefersAdapter(hardware, nullptr));
  EXPECT_FALSE(PrefersAdapter(AdapterDesc{true, 99}, nullptr));
  EXPECT_TRUE(PrefersAdapter(more, &hardware));
  EXPECT_FALSE(PrefersAdapter(hardware, &more));
  // Equal memory is not preferred, which matches keeping the first of a tie.
  EXPECT_FALSE(PrefersAdapter(more, &more));
}

}  // namespace
}  // namespace morix

#pragma once

// Which graphics adapter the GPU context runs on, as a rule over plain adapter descriptions so that it can be
// tested without the adapters themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace morix {

struct AdapterDesc {
  bool software = false;              // the system's software renderer
  uint64_t dedicatedVideoMemory = 0;  // bytes; 0 when the adapter has none or could not describe itself
};

// True when `candidate` should replace `chosen` (null: nothing chosen yet) while adapters are enumerated in
// order: software adapters never win; the first hardware adapter wins even with no dedicated memory; a later
// one wins only with strictly more dedicated memory, so ties keep the first. Pure.
bool PrefersAdapter(const AdapterDesc& candidate, const AdapterDesc* chosen);

// The index of the adapter that PrefersAdapter picks over the whole list, or nothing when every adapter is a
// software one (or there are none). Pure.
std::optional<size_t> ChooseAdapter(std::span<const AdapterDesc> adapters);

}  // namespace morix

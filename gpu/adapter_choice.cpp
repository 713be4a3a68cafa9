/*
 * Chooses in one forward pass, keeping the index of the best adapter so far.
 */
#include "gpu/adapter_choice.h"

namespace morix {

bool PrefersAdapter(const AdapterDesc& candidate, const AdapterDesc* chosen) {
  if (candidate.software) {
    return false;
  }
  return chosen == nullptr || candidate.dedicatedVideoMemory > chosen->dedicatedVideoMemory;
}

std::optional<size_t> ChooseAdapter(std::span<const AdapterDesc> adapters) {
  std::optional<size_t> chosen;
  for (size_t i = 0; i < adapters.size(); ++i) {
    // Hardware adapters with 0, 4 and 4 GB give index 1: 4 beats 0, then ties.
    if (PrefersAdapter(adapters[i], chosen ? &adapters[*chosen] : nullptr)) {
      chosen = i;
    }
  }
  return chosen;
}

}  // namespace morix

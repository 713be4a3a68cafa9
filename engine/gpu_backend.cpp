#include "gpu_backend.h"

namespace morix {
namespace {

// Atomic so that a render reading the slot never races a late installation in tests; one load per render.
std::atomic<GpuBackend*> installedBackend{nullptr};

}  // namespace

std::atomic<bool> gpuFailed{false};

void InstallGpuBackend(GpuBackend* backend) {
  installedBackend.store(backend);
}

GpuBackend* InstalledGpuBackend() {
  return installedBackend.load();
}

void releaseGpuContext() {
  GpuBackend* backend = installedBackend.load();
  if (backend != nullptr) {
    try {
      backend->ReleaseContext();
    } catch (...) {
      // The GPU may be tried again after set-down whatever became of the old context.
      gpuFailed.store(false);
      throw;
    }
  }
  gpuFailed.store(false);
}

}  // namespace morix

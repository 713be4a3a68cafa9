#include "engine/gpu_backend.h"

namespace morix {
namespace {

// Atomic so that a render reading the slot never races a late installation in tests; one load per render.
std::atomic<GpuBackend*> installedBackend{nullptr};

}  // namespace

void InstallGpuBackend(GpuBackend* backend) {
  installedBackend.store(backend);
}

GpuBackend* InstalledGpuBackend() {
  return installedBackend.load();
}

void releaseGpuContext() {
  GpuBackend* backend = installedBackend.load();
  if (backend == nullptr) return;
  try {
    backend->ReleaseContext();
  } catch (...) {
    // The GPU may be tried again after set-down whatever became of the old context.
    backend->ClearFailed();
    throw;
  }
  backend->ClearFailed();
}

}  // namespace morix

#include "engine/api/gpu_backend.h"

#include <stdexcept>

namespace morix {
namespace {

// Atomic so that a render reading the slot never races a late installation in tests; one load per render.
std::atomic<GpuBackend*> installedBackend{nullptr};

}  // namespace

bool GpuBackend::RenderLayers(const WorkImage&, const DefocusField&, const BokehSettings&, const SourceFrame&,
                              const MorixConstants&, WorkImage&) {
  throw std::logic_error("This GPU backend renders no depth of field");
}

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

/*
 * Renders frames on one lazily made context that all callers share. Both render calls get it from
 * AcquireContext, which holds the mutex while it reads or fills the slot, then draw through a
 * local reference, so ReleaseContext can empty the slot meanwhile.
 */
#include "gpu/shared_gpu_backend.h"

#include <stdexcept>
#include <utility>

namespace morix {

SharedGpuBackend::SharedGpuBackend(GpuDeviceFactory deviceFactory) : makeDevice(std::move(deviceFactory)) {
  // An empty std::function would otherwise throw only when the first render calls it.
  if (!makeDevice) {
    throw std::invalid_argument("GPU backend needs a device factory");
  }
}

bool SharedGpuBackend::Render(const WorkImage& work, WorkImage& result, MorixConstants& k,
                              const SourceFrame& frame) {
  const std::shared_ptr<GpuContext> context = AcquireContext();
  return context->render(work, result, k, frame);
}

bool SharedGpuBackend::RenderLayers(const WorkImage& work, const DefocusField& field,
                                    const BokehSettings& settings, const SourceFrame& frame,
                                    const MorixConstants& k, WorkImage& result) {
  // Checked before planning and before AcquireContext, so a mismatch throws without creating a
  // device.
  if (field.width != work.width || field.height != work.height) {
    throw std::invalid_argument("GPU depth of field needs a field of the image's size");
  }
  const LayerPlan plan = PlanLayers(field, settings, frame);
  const std::shared_ptr<GpuContext> context = AcquireContext();
  // A copy, because k is const here; Render passes the caller's own record on instead.
  MorixConstants constants = k;
  return context->renderLayers(work, plan, constants, result, frame);
}

void SharedGpuBackend::ReleaseContext() {
  std::shared_ptr<GpuContext> released;
  {
    std::lock_guard<std::mutex> lock(gpuContextMutex);
    released = std::move(sharedGpuContext);
    sharedGpuContext = nullptr;
  }
  // `released` goes out of scope here, outside the mutex: destroying a device can take a while, and a render
  // that still holds the context keeps it alive until it returns.
}

bool SharedGpuBackend::HasContext() {
  std::lock_guard<std::mutex> lock(gpuContextMutex);
  return sharedGpuContext != nullptr;
}

std::shared_ptr<GpuContext> SharedGpuBackend::AcquireContext() {
  std::lock_guard<std::mutex> lock(gpuContextMutex);
  if (!sharedGpuContext) {
    // Made under the mutex, so two first renders cannot create two devices: the second waits and
    // shares. If makeDevice throws, the next call tries again.
    sharedGpuContext = std::make_shared<GpuContext>(makeDevice());
  }
  return sharedGpuContext;
}

}  // namespace morix

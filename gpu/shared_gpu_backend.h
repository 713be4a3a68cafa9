#pragma once

// The GPU backend of the render pipeline over one process-wide GpuContext, created on first use from a
// device factory (the Direct3D 11 device on Windows; a test device in the tests).
//
// Release while rendering: the slot `sharedGpuContext` holds a shared reference to the context, and every
// render takes its own reference under `gpuContextMutex` before it lets go of the mutex and renders. A
// release (the host's global set-down) only empties the slot. A render already under way keeps its
// context alive and finishes on it, or fails over to the CPU like any GPU failure; the context is destroyed
// by whichever of the release and the last such render lets go of it last. So a release never frees a context
// under a render and never waits for one (no deadlock: the mutex is never held while rendering, and a render
// never waits for it while holding the render lock). The next render after a release creates a new context.

#include <functional>
#include <memory>
#include <mutex>

#include "engine/api/gpu_backend.h"
#include "gpu/gpu_context.h"
#include "gpu/gpu_device.h"

namespace morix {

// Makes a fully constructed device, or throws std::runtime_error with the failing step's message.
using GpuDeviceFactory = std::function<std::unique_ptr<GpuDevice>()>;

class SharedGpuBackend final : public GpuBackend {
 public:
  explicit SharedGpuBackend(GpuDeviceFactory makeDevice);

  // Takes a reference to the shared context, creating it under the mutex if there is none (a creation
  // failure leaves the slot empty and passes the exception on), then renders on it without the mutex.
  // Errors as GpuContext::Render. Thread-safe.
  bool Render(const WorkImage& work, WorkImage& result, MorixConstants& k, const SourceFrame& frame) override;

  // Depth of field on the shared context (GpuContext::renderLayers), its plan made first without any lock.
  bool RendersDepthOfField() const override { return true; }
  bool RenderLayers(const WorkImage& work, const DefocusField& field, const BokehSettings& settings,
                    const SourceFrame& frame, const MorixConstants& k, WorkImage& result) override;

  // Empties the slot. The context goes now, or when the last render still using it returns. Thread-safe.
  void ReleaseContext() override;

  // Whether the slot holds a context. Thread-safe; for tests and diagnostics.
  bool HasContext();

 private:
  std::shared_ptr<GpuContext> AcquireContext();

  GpuDeviceFactory makeDevice;
  std::mutex gpuContextMutex;  // guards the slot, never its use
  std::shared_ptr<GpuContext> sharedGpuContext;
};

}  // namespace morix

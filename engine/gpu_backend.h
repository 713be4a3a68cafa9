#pragma once

// The seam between the render pipeline and a GPU implementation of the bokeh passes. The engine knows no GPU
// API: a program that has one (Direct3D 11 in the plug-in on Windows, Vulkan elsewhere) installs it here once
// at start-up. Without one, every frame renders on the CPU.

#include <atomic>

#include "image_types.h"
#include "morix_constants.h"
#include "work_image.h"

namespace morix {

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;

  // Runs the bokeh passes for `work` on the process's shared GPU context, creating the context on first
  // use. Fills `result` with work.width x work.height pixels and returns true, or returns false when
  // `frame`'s abort query asked to stop (then `result` is untouched). `k` is the caller's copy, which the
  // backend may change. Throws a std::exception on any GPU failure, including a failed context creation.
  // Thread-safe: renders on the shared context are serialised inside.
  virtual bool Render(const WorkImage& work, WorkImage& result, MorixConstants& k, const SourceFrame& frame) = 0;

  // Destroys the shared context, if any. Must not free a context under a render that is still using it.
  virtual void ReleaseContext() = 0;
};

// Set by a render whose GPU attempt failed; while set, every render goes to the CPU. Cleared only by
// releaseGpuContext.
extern std::atomic<bool> gpuFailed;

// Installs the program's GPU backend (or none, with null). Call before the first render; not thread-safe
// against running renders. The backend must outlive every later render.
void InstallGpuBackend(GpuBackend* backend);

// The installed backend, or null when this program has none.
GpuBackend* InstalledGpuBackend();

// The host's global set-down: releases the shared GPU context (when a backend is installed) and clears
// gpuFailed, so the GPU is tried again afterwards.
void releaseGpuContext();

}  // namespace morix

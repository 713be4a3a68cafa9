#pragma once

// The seam between the render pipeline and a GPU implementation of the bokeh passes. The engine knows no GPU
// API: a program that has one (Direct3D 11 in the plug-in on Windows, Vulkan elsewhere) installs it here once
// at start-up. Without one, every frame renders on the CPU.
//
// How RenderBokeh uses it: for a full-effect frame whose mode is automatic, whose working image is at most
// kMaxGpuSide pixels each way and while the backend has not Failed, it calls Render once with the converted
// working image; for a frame with depth of field it calls RenderLayers instead, when the backend
// RendersDepthOfField. Any std::exception out of Render (context creation included) marks the backend failed
// and the frame renders on the CPU; so does a result of the wrong size. Other exception types pass through to
// the caller.
//
// What a backend must guarantee about releasing (the pipeline cannot: it never sees the context):
// ReleaseContext runs at the host's global set-down and may overlap a Render still running on another thread.
// It must not destroy a context under that render. Either keep the context alive for the render's duration
// (the slot holds a shared owner that Render copies under the context-creation lock, so a release only drops
// the slot's reference and the last render out destroys the context), or have ReleaseContext take the
// context's render lock before destroying it. Either way the creation lock is held only while the slot is
// read, filled or emptied, never during a render, and never together with the render lock.

#include <atomic>
#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "engine/depth_of_field/field.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// The largest working image side that the pipeline sends to a GPU backend (the largest texture side the GPU
// passes use); larger frames render on the CPU.
inline constexpr int32_t kMaxGpuSide = 16384;

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;

  // Runs the bokeh passes for `work` on the process's shared GPU context, creating the context on first
  // use. Fills `result` with work.width x work.height pixels and returns true, or returns false when
  // `frame`'s abort query asked to stop (then `result` is not to be used). `k` is the caller's copy, which
  // the backend may change. Throws a std::exception on any GPU failure, including a failed context creation.
  // Thread-safe: renders on the shared context are serialised inside.
  virtual bool Render(const WorkImage& work, WorkImage& result, MorixConstants& k,
                      const SourceFrame& frame) = 0;

  // Whether RenderLayers is implemented; a backend without it leaves every render with depth of field to the
  // CPU, and is not marked failed for it.
  virtual bool RendersDepthOfField() const { return false; }

  // Depth of field (engine/depth_of_field/model.h) for `work` and its `field` (of one size) on the shared
  // context: the levels of the field's ladder, each the uniform effect at its radius under `settings` and
  // `frame`, composited and filled, with `k` the full radius's record. Returns and throws as Render. This
  // default throws std::logic_error: call it only where RendersDepthOfField.
  virtual bool RenderLayers(const WorkImage& work, const DefocusField& field, const BokehSettings& settings,
                            const SourceFrame& frame, const MorixConstants& k, WorkImage& result);

  // Destroys the shared context, if any (see above: never under a render that is still using it). A later
  // Render creates a new one. Should not throw; if it does, releaseGpuContext still clears the failure.
  virtual void ReleaseContext() = 0;

  // Whether a render's attempt on this backend failed since the last releaseGpuContext; while it has, every
  // render goes to the CPU. The pipeline marks it (MarkFailed); releaseGpuContext clears it (ClearFailed).
  // Thread-safe.
  bool Failed() const { return failed_.load(); }
  void MarkFailed() { failed_.store(true); }
  void ClearFailed() { failed_.store(false); }

 private:
  std::atomic<bool> failed_{false};
};

// Installs the program's GPU backend (or none, with null). Call before the first render; not thread-safe
// against running renders. The backend must outlive every later render.
void InstallGpuBackend(GpuBackend* backend);

// The installed backend, or null when this program has none.
GpuBackend* InstalledGpuBackend();

// The host's global set-down: releases the installed backend's shared context and clears its failure, so the
// GPU is tried again afterwards. Nothing without a backend.
void releaseGpuContext();

}  // namespace morix

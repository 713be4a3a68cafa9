#pragma once

#include <string>

#include "engine/api/render_bokeh.h"

namespace morix {

struct RenderOptions;

// Installs the command line's GPU backend unless `options` ask for the CPU: Vulkan where the build has it,
// software devices only with --allow-software-gpu. Returns the name of the device frames will try, or empty
// when there is none (frames then render on the CPU). Throws a usage error for --gpu with --cpu, and
// CliError (exit code 1, "--gpu: no usable GPU ...") for --gpu without a usable device. Call once, before the
// first render.
std::string InstallCliGpuBackend(const RenderOptions& options);

// "GPU (name)" when `backend` (what the frame's RenderBokeh reported) is the GPU, else "CPU", with the
// reason when the GPU has failed. Call right after the frame's RenderBokeh.
std::string RenderedOn(RenderBackend backend, const std::string& deviceName);

}  // namespace morix

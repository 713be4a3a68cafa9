#pragma once

// The engine's entry point. Its body, in render_pipeline.cpp, is the render pipeline: conversion to the
// working image, the GPU backend or the CPU pass sequence (cpu_pass_sequence.h), and the output pass.

#include "image_types.h"
#include "render_settings.h"

namespace morix {

// Renders one frame of the effect from `source` into every pixel of `destination`.
//
// Returns true when the frame is complete (or there was nothing to do: a destination without pixels), false
// when `frame.abortCheck` asked to stop; after a stop noticed before the output pass the destination is
// untouched. Raises std::runtime_error("Empty source frame") when the source rectangle is empty after the
// whole-frame fallback, std::runtime_error("Non-finite effect parameter") for a NaN or infinite float
// setting, std::bad_alloc when memory runs out and std::system_error when no thread can be started. GPU
// failures never escape: they set the process-wide GPU failure flag and the frame renders on the CPU.
//
// Thread-safe: the host renders several frames at once; calls share only the GPU backend's state.
bool RenderBokeh(const ImageView& source, const ImageView& destination, const BokehSettings& settings,
                 const SourceFrame& frame);

}  // namespace morix

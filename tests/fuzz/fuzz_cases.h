#pragma once

#include <cstddef>
#include <cstdint>

namespace morix::fuzz {

// The memory a fuzzed header may claim, as if the machine had this much: a run explores parsers, not
// legitimately huge pictures, and must stay inside the fuzzer's memory limit. The renderer's own checks
// refuse larger headers before any pixel memory is taken.
inline constexpr uint64_t kFuzzMemoryBytes = uint64_t{256} << 20;

// Each case takes any bytes and either returns or ends the process on a fault; the fuzzers call them with
// generated inputs, and the replay test with every input kept under corpus/<case>/.

// One engine render (settings, frame, buffers, stop requests) decoded from the bytes.
void RenderCase(const uint8_t* data, size_t size);

// The bytes as an image file (the first byte picks its extension), read as the renderer reads an input.
void ImageCase(const uint8_t* data, size_t size);

// The bytes as a map file (the first byte picks its extension and the kind of map), read as the renderer
// reads a blur or depth map.
void MapCase(const uint8_t* data, size_t size);

// The bytes as the words of a command line, parsed as the program parses its own (nothing runs).
void OptionsCase(const uint8_t* data, size_t size);

}  // namespace morix::fuzz

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morix::fuzz {

// The extensions of the readers a render farm meets, so each reader's parser sees the bytes first. A case's
// first byte picks one (modulo their count); the seeds name theirs by ExtensionIndex.
inline constexpr const char* kExtensions[] = {"exr", "tif", "png", "jpg", "bmp", "tga", "sgi", "hdr",
                                              "ppm", "dpx", "cin", "psd", "ico", "iff", "rla", "pic"};
inline constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// The position of `extension` in kExtensions; kExtensionCount when it is not there.
size_t ExtensionIndex(const std::string& extension);

// The bytes written to a fresh file named "<name>.<extension>" in a scratch folder of this process (removed
// at exit); the caller removes the file. Aborts when it cannot be written.
std::string WriteScratchFile(const std::string& name, const char* extension, const uint8_t* data,
                             size_t size);

// The image library's decoding threads for every case of this process: `threads` from the environment
// variable MORIX_FUZZ_THREADS when it is set (scripts/fuzz runs the image cases at several counts), else
// the library's default, the machine's.
void UseDecodeThreadsFromEnvironment();
void UseDecodeThreads(int threads);

}  // namespace morix::fuzz

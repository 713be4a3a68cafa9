/*
 * Puts a fuzz input on disk as a file and sets the image library's thread counts. The first write
 * makes the scratch folder and later ones share it, so a repeated name and extension overwrites
 * the earlier file.
 */
#include "tests/fuzz/fuzz_file.h"

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace morix::fuzz {
namespace {

// One scratch folder per process, removed at exit (each case removes its file).
char scratch[] = "/tmp/morix-fuzz-XXXXXX";

const char* ScratchFolder() {
  static const bool made = [] {
    // mkdtemp fills in the X's in the array itself, so it must be writable and this must run once.
    if (::mkdtemp(scratch) == nullptr) std::abort();
    std::atexit([] { ::rmdir(scratch); });
    return true;
  }();
  (void)made;
  return scratch;
}

}  // namespace

size_t ExtensionIndex(const std::string& extension) {
  for (size_t i = 0; i < kExtensionCount; ++i) {
    if (extension == kExtensions[i]) return i;
  }
  return kExtensionCount;
}

std::string WriteScratchFile(const std::string& name, const char* extension, const uint8_t* data,
                             size_t size) {
  const std::string path = std::string(ScratchFolder()) + "/" + name + "." + extension;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  // Buffered bytes may reach the disk only here, so a full disk can first show as a failed close.
  if (std::fclose(f) != 0) std::abort();
  return path;
}

void UseDecodeThreads(int threads) {
  OIIO::attribute("threads", threads);
  OIIO::attribute("exr_threads", threads);
}

void UseDecodeThreadsFromEnvironment() {
  const char* text = std::getenv("MORIX_FUZZ_THREADS");
  if (text == nullptr || *text == '\0') return;
  const int threads = std::atoi(text);
  // atoi gives 0 for text with no leading number, so "abc" aborts like "0", while "4x" counts as
  // 4.
  if (threads < 1) std::abort();
  UseDecodeThreads(threads);
}

}  // namespace morix::fuzz

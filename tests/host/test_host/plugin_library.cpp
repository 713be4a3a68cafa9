/*
 * Copies a plug-in file into a new temporary folder, loads the copy and looks up its exports.
 * Load, Unload, Find and LastLoadError hide the difference between the Windows and the dlfcn
 * calls, so PluginLibrary itself has no platform code.
 */
#include "tests/host/test_host/plugin_library.h"

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace morix::testhost {
namespace {

// create_directory answers false when the folder already exists, and the loop then tries another
// name. The counter keeps names apart within the process.
std::filesystem::path FreshFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("morix_test_host_" + std::to_string(random()) + "_" +
                                          std::to_string(now) + "_" + std::to_string(counter.fetch_add(1)));
    if (std::filesystem::create_directory(folder)) return folder;
  }
  throw std::runtime_error("cannot create a folder for the plug-in copy");
}

#if defined(_WIN32)
void* Load(const std::filesystem::path& file) {
  return static_cast<void*>(LoadLibraryW(file.c_str()));
}
void Unload(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}
void* Find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
std::string LastLoadError() {
  return "error " + std::to_string(GetLastError());
}
#else
void* Load(const std::filesystem::path& file) {
  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a test; RTLD_LOCAL keeps the
  // symbols of one copy from serving another.
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void Unload(void* handle) {
  dlclose(handle);
}
void* Find(void* handle, const char* name) {
  return dlsym(handle, name);
}
std::string LastLoadError() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown error";
}
#endif

}  // namespace

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : folder_(FreshFolder()) {
  const std::filesystem::path copy = folder_ / path.filename();
  try {
    std::filesystem::copy_file(path, copy);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folder is removed here.
    std::filesystem::remove_all(folder_);
    throw;
  }
  handle_ = Load(copy);
  if (handle_ == nullptr) {
    // Read before the clean-up, whose own system calls could replace the error.
    const std::string why = LastLoadError();
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("cannot load " + path.string() + ": " + why);
  }
}

PluginLibrary::~PluginLibrary() {
  // Unloading comes first because Windows does not delete a library file that is in use.
  Unload(handle_);
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ignored);
}

void* PluginLibrary::Symbol(const char* name) const {
  void* address = Find(handle_, name);
  if (address == nullptr) throw std::runtime_error(std::string("the plug-in does not export ") + name);
  return address;
}

}  // namespace morix::testhost

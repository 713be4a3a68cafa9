#pragma once

#include <filesystem>
#include <string>

namespace morix::testhost {

// A plug-in library loaded the way the host loads it: by file, with its functions found by their exported
// names. Each instance loads a private copy of the file, so every instance starts with fresh process-wide
// plug-in state (its one-time registration, its GPU flag), as in a new host process.
// This is the one place that knows how the platform loads libraries.
class PluginLibrary {
 public:
  // Copies `path` into a fresh temporary folder and loads the copy; throws std::runtime_error on failure.
  explicit PluginLibrary(const std::filesystem::path& path);
  // Unloads the library and removes the copy.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The address of an exported function; throws std::runtime_error when it is not exported.
  void* Symbol(const char* name) const;

 private:
  std::filesystem::path folder_;
  void* handle_ = nullptr;
};

}  // namespace morix::testhost

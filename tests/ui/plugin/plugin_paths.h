#pragma once

// The plug-in builds under test, located by the build (see CMakeLists.txt).

namespace morix::testui {

// The plug-in as it ships.
inline const char* PluginPath() {
  return MORIX_PLUGIN_PATH;
}
// The same plug-in built without the banner resource.
inline const char* PluginWithoutBannerPath() {
  return MORIX_PLUGIN_WITHOUT_BANNER_PATH;
}

}  // namespace morix::testui

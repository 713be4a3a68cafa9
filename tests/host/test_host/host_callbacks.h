#pragma once

#include "tests/host/test_host/test_host.h"

namespace morix::testhost {

// The host's side of every function pointer the plug-in receives: interact and utility callbacks, the
// basic suite and the suites behind it, the pre-render and smart render callbacks, and the registration
// callback. Each records the call with the host and answers any fault set up for it.
struct TestHost::Callbacks {
  static PF_InteractCallbacks Interact(const HostShape& shape);
  static PF_UtilCallbacks* Utils();
  static SPBasicSuite* BasicSuite();
  static PF_PreRenderCallbacks* PreRender();
  static PF_SmartRenderCallbacks* SmartRender();
  static PF_PluginDataCB2 Registration();
};

}  // namespace morix::testhost

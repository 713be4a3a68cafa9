#pragma once

#include <windows.h>

namespace morix {

// The module (DLL or program) that this code is linked into, found from the address of one of its own
// functions, not the host's executable, and without taking a reference. Null when the system cannot tell.
// Thread-safe.
HMODULE OwnModule();

}  // namespace morix

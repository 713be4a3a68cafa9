/*
 * Asks Windows which loaded module contains this code.
 */
#include "ui/own_module.h"

namespace morix {

HMODULE OwnModule() {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  // With the from-address flag the name parameter carries an address, hence the cast.
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&OwnModule), &module)) return nullptr;
  return module;
}

}  // namespace morix

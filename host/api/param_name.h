#pragma once

// The display name of a parameter definition, whichever declarations the build uses. Newer SDKs hide the
// member behind the macro PF_DEF_NAME (so that its real name can change); older SDKs and our own
// declarations call it `name`. Everything that reads or writes the name goes through here.

#include "host/api/host_api.h"

namespace morix {

#if defined(PF_DEF_NAME)
inline auto& ParamName(PF_ParamDef& def) {
  return def.PF_DEF_NAME;
}
inline const auto& ParamName(const PF_ParamDef& def) {
  return def.PF_DEF_NAME;
}
#else
inline auto& ParamName(PF_ParamDef& def) {
  return def.name;
}
inline const auto& ParamName(const PF_ParamDef& def) {
  return def.name;
}
#endif

}  // namespace morix

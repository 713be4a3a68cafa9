#pragma once

#include "api/host_api.h"

namespace morix {

// Raises a host error code. It travels as a plain PF_Err and the entry point hands it to the host
// unchanged, without a message.
[[noreturn]] inline void RaiseHostError(PF_Err code) {
  throw code;
}

// The host's record of this call, or 515 (PF_Err_INVALID_CALLBACK) when the host passed none.
inline const PF_InData& RequireInData(const PF_InData* in_data) {
  if (in_data == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  return *in_data;
}

}  // namespace morix

#pragma once

#include "host/api/host_api.h"

namespace morix {

// A failure whose answer to the host is already known: `code` reaches the host unchanged, without a
// message. A type of its own, so that no other integer thrown by mistake is taken for a host code, and not
// a std::exception, so that no handler for those reports it as a fault of the plug-in.
struct HostError {
  PF_Err code;
};

// Raises HostError{code}; the entry point catches it and returns `code`.
[[noreturn]] inline void RaiseHostError(PF_Err code) {
  throw HostError{code};
}

// What the host hears when one of its own calls failed with `err` (0: none): its out-of-memory answer as it
// is, so that the host reports exhausted memory rather than a broken plug-in, any other code as 515
// (PF_Err_INVALID_CALLBACK).
inline PF_Err HostCallError(A_Err err) {
  if (err == 0) return PF_Err_NONE;
  return err == PF_Err_OUT_OF_MEMORY ? PF_Err_OUT_OF_MEMORY : PF_Err_INVALID_CALLBACK;
}

// The host's record of this call, or 515 (PF_Err_INVALID_CALLBACK) when the host passed none.
inline const PF_InData& RequireInData(const PF_InData* in_data) {
  if (in_data == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  return *in_data;
}

}  // namespace morix

#pragma once

#include "host/api/suite_ids.h"
#include "host/host_error.h"

namespace morix {

// Holds one host suite, acquired from the basic suite under SuiteId's name and version and released under
// the same name and version when the holder goes out of scope (an error from the release is ignored).
//
// Acquisition fails when the basic suite is null, when its AcquireSuite or ReleaseSuite entry is null,
// when AcquireSuite returns non-zero, or when it yields a null suite; a host that answers success with a
// null suite gets the suite released again at once, so its acquisitions stay balanced.
// Not copyable; use on one thread, within one host call.
template <typename SuiteId>
class ScopedSuite {
 public:
  using Record = typename SuiteId::Record;

  // Acquires the suite; raises 515 (PF_Err_INVALID_CALLBACK) when it cannot.
  explicit ScopedSuite(const SPBasicSuite* basic) : ScopedSuite(basic, Quiet{}) {
    if (suite_ == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  }

  // Acquires the suite where its absence is no error: test with the bool conversion.
  static ScopedSuite TryAcquire(const SPBasicSuite* basic) { return ScopedSuite(basic, Quiet{}); }

  ~ScopedSuite() {
    if (suite_ != nullptr) basic_->ReleaseSuite(SuiteId::kName, SuiteId::kVersion);
  }

  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  explicit operator bool() const { return suite_ != nullptr; }
  const Record* operator->() const { return suite_; }
  const Record* get() const { return suite_; }

 private:
  struct Quiet {};

  ScopedSuite(const SPBasicSuite* basic, Quiet) : basic_(basic) {
    if (basic == nullptr || basic->AcquireSuite == nullptr || basic->ReleaseSuite == nullptr) return;
    const void* suite = nullptr;
    if (basic->AcquireSuite(SuiteId::kName, SuiteId::kVersion, &suite) != 0) return;
    if (suite == nullptr) {
      basic->ReleaseSuite(SuiteId::kName, SuiteId::kVersion);
      return;
    }
    suite_ = static_cast<const Record*>(suite);
  }

  const SPBasicSuite* basic_;
  const Record* suite_ = nullptr;
};

}  // namespace morix

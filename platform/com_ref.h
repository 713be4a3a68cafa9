#pragma once

// An owned COM interface reference: released when the holder goes or is given another, so that every
// Direct3D, DXGI and imaging object is let go on error paths too. One template for the whole plug-in: the
// GPU backend and the user interface link into one DLL, and two class templates of one name there would
// break the one-definition rule. It lives here, below both, because it needs no system header (it only
// calls the interface's own Release). Not thread-safe; each holder lives in the function that uses it.

#include <utility>

namespace morix {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the API's out-parameters: releases the current reference first.
  T** Put() {
    Reset();
    return &p_;
  }
  // For out-parameters typed void** (creation by interface id); releases the current reference first.
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset() {
    if (p_ != nullptr) {
      std::exchange(p_, nullptr)->Release();
    }
  }

 private:
  T* p_ = nullptr;
};

}  // namespace morix

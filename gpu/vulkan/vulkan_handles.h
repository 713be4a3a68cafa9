#pragma once

// Scoped holders of Vulkan handles: the objects a device makes, the device itself and the instance, each
// destroyed with its own function when its holder goes or is replaced.

#include <vulkan/vulkan.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace morix {

// A handle of the device's own, destroyed with `Destroy` (vkDestroy... or vkFreeMemory) when its owner goes
// or when it is replaced. Members of these, declared in the order they are made, go in the reverse order.
template <class Handle, auto Destroy>
class Owned {
 public:
  Owned() = default;
  ~Owned() { Reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : device_(other.device_), handle_(other.Release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      Reset();
      device_ = other.device_;
      handle_ = other.Release();
    }
    return *this;
  }

  Handle Get() const { return handle_; }
  // Where a create function writes the new handle for `device`; whatever was held goes first.
  Handle* Receive(VkDevice device) {
    Reset();
    device_ = device;
    return &handle_;
  }
  void Reset() {
    if (handle_ != VK_NULL_HANDLE) Destroy(device_, handle_, nullptr);
    handle_ = VK_NULL_HANDLE;
  }

 private:
  Handle Release() {
    const Handle h = handle_;
    handle_ = VK_NULL_HANDLE;
    return h;
  }

  VkDevice device_ = VK_NULL_HANDLE;
  Handle handle_ = VK_NULL_HANDLE;
};

// Destroys what `owner` holds as its destructor would (its members in reverse order: a view before its image,
// a buffer before its memory) and leaves it empty.
template <class T>
void Clear(T& owner) {
  T gone = std::exchange(owner, T{});
}

// The instance and the logical device own everything else, so they are destroyed with their own signatures.
struct InstanceDeleter {
  void operator()(VkInstance instance) const { vkDestroyInstance(instance, nullptr); }
};
using OwnedInstance = std::unique_ptr<std::remove_pointer_t<VkInstance>, InstanceDeleter>;
struct DeviceDeleter {
  void operator()(VkDevice device) const {
    // Nothing may still run on it when it goes, nor when the objects it made go just before.
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
  }
};
using OwnedDevice = std::unique_ptr<std::remove_pointer_t<VkDevice>, DeviceDeleter>;

}  // namespace morix

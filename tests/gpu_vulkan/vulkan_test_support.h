#pragma once

// Shared pieces of the Vulkan tests: whether a device exists (software ones allowed), the backend over it,
// and host images of the three pixel depths.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/image_types.h"
#include "gpu/shared_gpu_backend.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_device_testing.h"
#include "tests/engine/test_images.h"

namespace morix::testing {

// The name of the Vulkan device the tests run on (software allowed), or empty when there is none.
const std::string& TestDeviceName();

// A backend over a fresh Vulkan device with software devices allowed and `failAt` injected.
std::unique_ptr<SharedGpuBackend> MakeTestBackend(VulkanStep failAt = VulkanStep::None);

// The suites' host images: the engine tests' (straight colour through SetStraight, channels through Channel).
using HostImage = test::HostImage;

// Soft gradients with bright and partly transparent highlights (above 1 only where the depth holds it).
HostImage Scene(int32_t width, int32_t height, PixelDepth depth);

// A float frame as linear HDR plates have it: flat areas (a dark one, a mid grey, a partly transparent
// warm one) with spots of 1 to 300 strewn over them, single pixels and 2 x 2 blocks.
HostImage HdrSpots(int32_t width, int32_t height);

// A float frame with premultiplied values near the float limit (about 1e33, which the gather's boost and
// sums of up to 1000 taps keep below it) over alpha of 1e-4, beside an opaque area of ordinary colours.
HostImage HugeOverThinAlpha(int32_t width, int32_t height);

}  // namespace morix::testing

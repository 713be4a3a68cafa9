#pragma once

// For tests only: what the banner's cache has done. Production code never calls it.

namespace morix {

// How many times GetBannerPixels has started a decoding in this process.
int BannerDecodeAttempts();

}  // namespace morix

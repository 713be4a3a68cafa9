#pragma once

#include <cstdint>

namespace morix {

// Colours of the About dialog, packed as the Win32 COLORREF packs them (0x00BBGGRR), so that this header
// stays free of operating-system includes. The grey ones have equal red, green and blue.
inline constexpr uint32_t kFallbackBackground = 0x202020;  // used when the host has no panel colour
inline constexpr uint32_t kFallbackText = 0xC3C3C3;        // used when the host has no text colour
inline constexpr uint32_t kButtonFace = 0x0E0E0E;
inline constexpr uint32_t kButtonFacePressed = 0x1A1A1A;
inline constexpr uint32_t kButtonBorder = 0x363636;
inline constexpr uint32_t kButtonBorderFocused = 0x696969;  // focused with focus cues shown
inline constexpr uint32_t kButtonText = 0xC3C3C3;
inline constexpr uint32_t kButtonTextDisabled = 0x737373;

// One 16-bit host colour channel as an 8-bit channel, rounded to nearest: (c + 128) / 257.
constexpr uint8_t HostChannelTo8Bit(uint16_t channel) {
  return static_cast<uint8_t>((static_cast<uint32_t>(channel) + 128u) / 257u);
}

// A host colour of three 16-bit channels as a COLORREF-packed value.
constexpr uint32_t ColorRefFromHost(uint16_t red, uint16_t green, uint16_t blue) {
  return static_cast<uint32_t>(HostChannelTo8Bit(red)) |
         (static_cast<uint32_t>(HostChannelTo8Bit(green)) << 8) |
         (static_cast<uint32_t>(HostChannelTo8Bit(blue)) << 16);
}

}  // namespace morix

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "params/effect_params.h"

namespace morix {

// The checks behind every option value of `morix`. Each returns the empty string when `text` is acceptable
// and otherwise the reason, worded to follow the option's name ("expects a number from 0 to 500, got
// 'abc'"). Pure functions; thread-safe.

// `text` between single quotes, as the messages cite what the user typed.
std::string Quoted(std::string_view text);

// The whole of `text` as a finite decimal number (an optional leading '+', no spaces, no hex); nullopt for
// anything else, NaN, infinities and values beyond the double range included.
std::optional<double> ParseFiniteNumber(std::string_view text);

// A finite number in [lo, hi] that stays finite as a float (the engine's type for every setting); an
// infinite bound leaves that side open.
std::string CheckNumberIn(std::string_view text, double lo, double hi);

// A whole number (digits only, optional sign) in [lo, hi].
std::string CheckWholeNumberIn(std::string_view text, long long lo, long long hi);

// A whole number in one of the ranges of `valid` (0, or 3 to 16).
std::string CheckWholeNumberIn(std::string_view text, const ValidSet& valid);

// One of `choices`, compared exactly.
std::string CheckChoice(std::string_view text, std::span<const std::string_view> choices);

// A file name: anything but the empty string, which names no file.
std::string CheckFileName(std::string_view text);

// A pixel "X,Y": two whole numbers from 0 to 2^31 - 1, no spaces. nullopt for anything else.
std::optional<std::pair<int32_t, int32_t>> ParsePixel(std::string_view text);
std::string CheckPixel(std::string_view text);

// A channel's name: anything but the empty string.
std::string CheckChannelName(std::string_view text);
// A colour space's name: any text but the empty one (which colour spaces exist is the library's to say).
std::string CheckColourSpaceName(std::string_view text);

}  // namespace morix

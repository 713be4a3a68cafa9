#pragma once

// Stepped frame ranges as residue classes: the frames first, first + step, ... are the x with
// x = first (mod step). Two ranges share frames, and two name patterns meet, where their classes meet; the
// answers come from the bounds and steps alone, whatever the ranges' length. Pure functions.

#include <cstdint>
#include <optional>

namespace morix {

// The integers x with x = residue (mod modulus); every integer when modulus is 1.
struct Residue {
  int64_t residue = 0;
  int64_t modulus = 1;
};

// The x with factor * x = target (mod m), 1 <= m <= a billion and one; nullopt when there is none.
std::optional<Residue> SolveLinear(int64_t factor, int64_t target, int64_t m);

// Both conditions at once (the Chinese remainder theorem for moduli that need not be coprime); nullopt when
// no integer meets both. The moduli are steps of at most a billion, so their least common multiple fits in
// 64 bits.
std::optional<Residue> Combine(Residue a, Residue b);

// The least x >= lo of `r`; nullopt when it is above hi.
std::optional<int64_t> LeastAtLeast(const Residue& r, int64_t lo, int64_t hi);

}  // namespace morix

/*
 * Solves congruences by arithmetic, without walking a range. SolveLinear and Combine divide out a
 * gcd, then multiply by an Inverse; LeastAtLeast picks a class's first member within bounds.
 */
#include "tools/sequence/residue_classes.h"

#include <numeric>
#include <utility>

namespace morix {
namespace {

// The % operator keeps the dividend's sign: -1 % 5 is -1, which becomes 4.
int64_t Mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// The inverse of `a` modulo `m` (a and m coprime, m >= 1), by the extended Euclidean algorithm.
int64_t Inverse(int64_t a, int64_t m) {
  int64_t r0 = Mod(a, m), r1 = m, s0 = 1, s1 = 0;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    r0 = std::exchange(r1, r0 - q * r1);
    s0 = std::exchange(s1, s0 - q * s1);
  }
  return Mod(s0, m);
}

}  // namespace

std::optional<Residue> SolveLinear(int64_t factor, int64_t target, int64_t m) {
  factor = Mod(factor, m);
  target = Mod(target, m);
  const int64_t g = std::gcd(factor, m);
  if (target % g != 0) return std::nullopt;
  const int64_t n = m / g;
  // For 4x = 2 (mod 6), g is 2 and n is 3, giving 1 * 2 = 2 (mod 3). Both factors stay below n, so
  // the product fits.
  return Residue{Mod((target / g) % n * Inverse(factor / g, n), n), n};
}

std::optional<Residue> Combine(Residue a, Residue b) {
  const int64_t g = std::gcd(a.modulus, b.modulus);
  const int64_t difference = b.residue - a.residue;
  if (difference % g != 0) return std::nullopt;
  const int64_t n = b.modulus / g;
  // For 1 (mod 4) and 3 (mod 6), t is 2 and the result 9 (mod 12).
  const int64_t t = Mod(Mod(difference / g, n) * Inverse(a.modulus / g, n), n);
  const int64_t lcm = a.modulus * n;
  return Residue{Mod(a.residue + a.modulus * t, lcm), lcm};
}

std::optional<int64_t> LeastAtLeast(const Residue& r, int64_t lo, int64_t hi) {
  const int64_t x = lo + Mod(r.residue - lo, r.modulus);
  if (x > hi) return std::nullopt;
  return x;
}

}  // namespace morix

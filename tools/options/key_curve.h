#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morix {

// A value that changes over a sequence: keys FRAME:VALUE, strictly ascending by frame, at least one. The
// first key's value holds before it and the last key's after it; between two keys the curve is linear or
// smooth.
struct Key {
  int32_t frame = 0;
  double value = 0.0;
  friend bool operator==(const Key&, const Key&) = default;
};
using KeyList = std::vector<Key>;

enum class Interpolation {
  Linear,
  // A monotone cubic: flat at the first and last key, and between two keys it never leaves their range, so
  // a focus distance moving towards a target never swings past it.
  Smooth,
};

// The keys of `text`, or the reason it is not keys, naming the item at fault. Not keys when `text` has no
// ':' (a plain number is the option's own matter).
struct ParsedKeys {
  KeyList keys;
  std::string error;  // empty: `keys` holds at least one key
};

// Whether `text` is written as keys rather than one value: it holds a ':'. Pure.
bool LooksKeyed(std::string_view text);

// FRAME:VALUE[,FRAME:VALUE...]: whole frame numbers from 0 to 999999999, strictly ascending, each value a
// finite number that stays finite as a float, no spaces. Pure.
ParsedKeys ParseKeys(std::string_view text);

// FRAME:X,Y[,FRAME:X,Y...]: a pixel per key, two whole numbers from 0 like the still form X,Y; the keys of X
// and of Y (same frames). Pure.
struct ParsedPointKeys {
  KeyList x;
  KeyList y;
  std::string error;
};
ParsedPointKeys ParsePointKeys(std::string_view text);

// The curve of `keys` (not empty) at `frame`. Exact at the keys; between two keys within their range,
// whatever the rounding. Pure.
double ValueAt(const KeyList& keys, Interpolation interpolation, double frame);

// "linear" or "smooth"; nullopt for anything else. Pure.
std::optional<Interpolation> InterpolationNamed(std::string_view name);

}  // namespace morix

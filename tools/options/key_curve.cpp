/*
 * Reads keys from option text into lists and evaluates the curve through them. ParseKeys and
 * ParsePointKeys split the text at its commas and stop at the first fault, returning a message and
 * no keys. ParseFrame compares each frame with the keys accepted so far, so the lists come out
 * strictly ascending. ValueAt depends on that order for its binary search and for dividing by the
 * length of a segment.
 */
#include "tools/options/key_curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "tools/options/option_values.h"
#include "tools/sequence/frame_sequence.h"

namespace morix {
namespace {

// Empty items are kept so that the callers can report them: "1:2,,3:4" gives three items, and a
// trailing comma gives an empty last one. Empty text gives one empty item, not an empty list.
std::vector<std::string_view> Items(std::string_view text) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    items.push_back(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

std::optional<int64_t> WholeNumber(std::string_view digits) {
  // The digit test comes first because from_chars would accept a minus sign. A number too long for
  // 64 bits makes from_chars report an error and also ends as nullopt.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The frame of key `item` before its ':', or the reason it is none.
std::string ParseFrame(std::string_view item, std::string_view frameText, const KeyList& earlier,
                       int32_t& frame) {
  const std::optional<int64_t> number = WholeNumber(frameText);
  // The limit is tested on the 64-bit number, before it is narrowed to int32_t below.
  if (!number || *number > kMaxFrameNumber) {
    return "key " + Quoted(item) + ": the frame " + Quoted(frameText) + " is not a whole number from 0 to " +
           std::to_string(kMaxFrameNumber);
  }
  frame = static_cast<int32_t>(*number);
  // An equal frame is refused too, since two keys on one frame would make a segment of length 0.
  if (!earlier.empty() && frame <= earlier.back().frame) {
    return "key " + Quoted(item) + " comes after frame " + std::to_string(earlier.back().frame) +
           ": keys go in strictly ascending frame order";
  }
  return {};
}

std::string EmptyKey(size_t index, std::string_view text) {
  return "key " + std::to_string(index + 1) + " of " + Quoted(text) + " is empty";
}

// The cubic's slope at an inner key from the slopes of the two segments beside it: none where the curve
// turns or rests, else a weighted harmonic mean, which keeps the curve monotone on both segments.
double InnerSlope(double h0, double d0, double h1, double d1) {
  // Testing for 0 first also protects the divisions by d0 and d1. With both segments 1 frame long
  // and slopes 1 and 3, the result is 6 / (3 + 1) = 1.5, closer to the gentler slope than the
  // plain mean of 2.
  if (d0 == 0.0 || d1 == 0.0 || (d0 > 0.0) != (d1 > 0.0)) return 0.0;
  return 3.0 * (h0 + h1) / ((2.0 * h1 + h0) / d0 + (h1 + 2.0 * h0) / d1);
}

}  // namespace

bool LooksKeyed(std::string_view text) {
  return text.find(':') != std::string_view::npos;
}

ParsedKeys ParseKeys(std::string_view text) {
  ParsedKeys parsed;
  const std::vector<std::string_view> items = Items(text);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string_view item = items[i];
    if (item.empty()) return {{}, EmptyKey(i, text)};
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) {
      return {{},
              "expects keys FRAME:VALUE[,FRAME:VALUE...], got key " + Quoted(item) + " in " + Quoted(text)};
    }
    Key key;
    if (std::string e = ParseFrame(item, item.substr(0, colon), parsed.keys, key.frame); !e.empty()) {
      return {{}, e};
    }
    const std::string_view valueText = item.substr(colon + 1);
    const std::optional<double> value = ParseFiniteNumber(valueText);
    // A value such as 1e39 is a finite double but too large for a float, so both forms are tested.
    if (!value || !std::isfinite(static_cast<float>(*value))) {
      return {{}, "key " + Quoted(item) + ": the value " + Quoted(valueText) + " is not a finite number"};
    }
    key.value = *value;
    parsed.keys.push_back(key);
  }
  return parsed;
}

ParsedPointKeys ParsePointKeys(std::string_view text) {
  ParsedPointKeys parsed;
  const std::vector<std::string_view> items = Items(text);
  // A key is FRAME:X followed by Y: two items.
  for (size_t i = 0; i < items.size(); i += 2) {
    const std::string_view head = items[i];
    // Two items make one key, so i / 2 is the key's index: an empty item at i = 4 is reported as
    // key 3.
    if (head.empty()) return {{}, {}, EmptyKey(i / 2, text)};
    const size_t colon = head.find(':');
    const bool hasY = i + 1 < items.size();
    // The head is a view into `text`, so the difference of the pointers is where the key starts,
    // and the added 1 is the comma. For "10:5,7" the length is 4 + 1 + 1 = 6, the whole key.
    const std::string_view item = hasY ? text.substr(static_cast<size_t>(head.data() - text.data()),
                                                     head.size() + 1 + items[i + 1].size())
                                       : head;
    // A ':' in the second item means that Y was left out and the next key has begun, as in
    // "1:5,9:6,7".
    if (colon == std::string_view::npos || !hasY || items[i + 1].find(':') != std::string_view::npos) {
      return {
          {}, {}, "expects keys FRAME:X,Y[,FRAME:X,Y...], got key " + Quoted(item) + " in " + Quoted(text)};
    }
    int32_t frame = 0;
    if (std::string e = ParseFrame(item, head.substr(0, colon), parsed.x, frame); !e.empty())
      return {{}, {}, e};
    // The colon was found in `head`, but the offset also holds in `item`, which starts with the
    // same characters.
    const std::string_view pixelText = item.substr(colon + 1);
    const auto pixel = ParsePixel(pixelText);
    if (!pixel) {
      return {
          {},
          {},
          "key " + Quoted(item) + ": the pixel " + Quoted(pixelText) + " is not two whole numbers from 0"};
    }
    // X and Y get the same frame together, which is why checking the order against parsed.x is
    // enough for both lists.
    parsed.x.push_back({frame, double(pixel->first)});
    parsed.y.push_back({frame, double(pixel->second)});
  }
  return parsed;
}

double ValueAt(const KeyList& keys, Interpolation interpolation, double frame) {
  // Precondition: `keys` is not empty. These two tests also settle a list with a single key, and
  // they leave the search below only frames strictly between the first and the last key, so k + 1
  // is a valid index.
  if (frame <= keys.front().frame) return keys.front().value;
  if (frame >= keys.back().frame) return keys.back().value;
  // The segment [k, k + 1] that holds the frame.
  const size_t k =
      static_cast<size_t>(std::upper_bound(keys.begin(), keys.end(), frame,
                                           [](double f, const Key& key) { return f < key.frame; }) -
                          keys.begin() - 1);
  const Key& a = keys[k];
  const Key& b = keys[k + 1];
  const double h = double(b.frame) - a.frame;
  const double t = (frame - a.frame) / h;
  double value = 0.0;
  if (interpolation == Interpolation::Linear) {
    value = a.value + (b.value - a.value) * t;
  } else {
    const auto slopeAt = [&keys](size_t i) {
      if (i == 0 || i + 1 == keys.size()) return 0.0;
      const double h0 = double(keys[i].frame) - keys[i - 1].frame;
      const double h1 = double(keys[i + 1].frame) - keys[i].frame;
      return InnerSlope(h0, (keys[i].value - keys[i - 1].value) / h0, h1,
                        (keys[i + 1].value - keys[i].value) / h1);
    };
    const double ma = slopeAt(k);
    const double mb = slopeAt(k + 1);
    // A cubic Hermite sum over t from 0 to 1; the slopes are per frame, hence the factor h. With
    // only two keys, of values 0 and 100, both slopes are 0, and t = 0.25 gives 15.625 where the
    // linear curve gives 25.
    const double t2 = t * t;
    const double t3 = t2 * t;
    value = (2 * t3 - 3 * t2 + 1) * a.value + (t3 - 2 * t2 + t) * h * ma + (-2 * t3 + 3 * t2) * b.value +
            (t3 - t2) * h * mb;
  }
  // Takes off whatever rounding adds beyond the two keys. The bounds need min and max because the
  // curve may fall from a to b.
  return std::clamp(value, std::min(a.value, b.value), std::max(a.value, b.value));
}

std::optional<Interpolation> InterpolationNamed(std::string_view name) {
  if (name == "linear") return Interpolation::Linear;
  if (name == "smooth") return Interpolation::Smooth;
  return std::nullopt;
}

}  // namespace morix

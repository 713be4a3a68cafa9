// The curves of keyed options: the key grammar, linear and smooth interpolation, and the frames at which a
// long sequence's keyed values are checked.
#include "tools/options/key_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tools/cli_errors.h"
#include "tools/options/keyed_options.h"

namespace morix {
namespace {

TEST(KeyCurve, KeysParseAsWritten) {
  const ParsedKeys parsed = ParseKeys("1001:4,1012:+2.5,1024:-1e-3");
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.keys, (KeyList{{1001, 4.0}, {1012, 2.5}, {1024, -0.001}}));
  const ParsedPointKeys points = ParsePointKeys("1:20,3,24:0,17");
  ASSERT_EQ(points.error, "");
  EXPECT_EQ(points.x, (KeyList{{1, 20}, {24, 0}}));
  EXPECT_EQ(points.y, (KeyList{{1, 3}, {24, 17}}));
}

struct BadKeys {
  const char* text;
  bool point;
  const char* named;  // what the reason must quote
};

const BadKeys kBadKeys[] = {
    {"1:5,", false, "key 2 of '1:5,' is empty"},
    {",1:5", false, "key 1 of ',1:5' is empty"},
    {"1:5,,3:2", false, "key 2 of"},
    {"1:5,7", false, "got key '7'"},
    {"1.5:3", false, "key '1.5:3': the frame '1.5'"},
    {"-1:3", false, "the frame '-1'"},
    {"1000000000:3", false, "the frame '1000000000'"},
    {"1:5,1:6", false, "key '1:6' comes after frame 1"},
    {"4:5,2:6", false, "key '2:6' comes after frame 4"},
    {"1:abc", false, "key '1:abc': the value 'abc'"},
    {"1:", false, "the value ''"},
    {"1:inf", false, "the value 'inf'"},
    {"1:1e39", false, "the value '1e39'"},
    {"1: 5", false, "the value ' 5'"},
    {":5", false, "the frame ''"},
    {"1:3", true, "got key '1:3'"},
    {"1:3,4,5", true, "got key '5'"},
    {"1:3,4:5", true, "got key '1:3,4:5'"},
    {"1:3;4", true, "got key '1:3;4'"},
    {"1:3,-4", true, "the pixel '3,-4'"},
    {"1:-3,4", true, "the pixel '-3,4'"},
    {"2:1,1,1:2,2", true, "key '1:2,2' comes after frame 2"},
};

TEST(KeyCurve, BadKeysAreRefusedNamingTheItem) {
  for (const BadKeys& c : kBadKeys) {
    SCOPED_TRACE(c.text);
    const std::string error = c.point ? ParsePointKeys(c.text).error : ParseKeys(c.text).error;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

TEST(KeyCurve, LinearIsExactAtTheKeysAndHoldsBeyondThem) {
  const KeyList keys = {{10, 2.0}, {14, 10.0}, {20, 4.0}};
  const struct {
    double frame, value;
  } cases[] = {{0, 2}, {10, 2}, {11, 4}, {12, 6}, {14, 10}, {17, 7}, {20, 4}, {500, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(ValueAt(keys, Interpolation::Linear, c.frame), c.value);
  }
  EXPECT_EQ(ValueAt({{5, 3.0}}, Interpolation::Smooth, 1), 3.0) << "one key holds everywhere";
  EXPECT_EQ(ValueAt({{5, 3.0}}, Interpolation::Smooth, 9), 3.0);
}

// Between two keys alone the smooth curve is the smoothstep 3t^2 - 2t^3 between their values: it starts and
// ends flat.
TEST(KeyCurve, SmoothBetweenTwoKeysEasesInAndOut) {
  const KeyList keys = {{0, 2.0}, {8, 10.0}};
  for (int f = 0; f <= 8; ++f) {
    const double t = f / 8.0;
    EXPECT_NEAR(ValueAt(keys, Interpolation::Smooth, f), 2.0 + 8.0 * (3 * t * t - 2 * t * t * t), 1e-12) << f;
  }
  EXPECT_EQ(ValueAt(keys, Interpolation::Smooth, 2), 3.25);
  EXPECT_EQ(ValueAt(keys, Interpolation::Smooth, 4), 6.0);
}

// Whatever the keys, the smooth curve stays within each pair of neighbouring keys, moves one way between
// them (monotone), meets each key and has no jump there; where the keys run one way it runs that way too.
TEST(KeyCurve, SmoothNeverLeavesItsNeighboursRange) {
  const KeyList cases[] = {
      {{0, 0}, {1, 10}, {2, 10.5}, {10, 11}},  // a steep step into a slow drift: the classic overshoot
      {{0, 5}, {3, 1}, {4, 9}, {12, 0}, {13, 0}, {20, 7}},
      {{1001, 2.5}, {1002, 2.5}, {1010, 40}, {1011, 39.9}},
      {{0, -1e6}, {100, 1e6}, {101, -1e6}},
      {{0, 1}, {2, 2}, {4, 4}, {6, 8}, {8, 16}},  // rising throughout
  };
  for (const KeyList& keys : cases) {
    for (size_t k = 0; k + 1 < keys.size(); ++k) {
      const Key& a = keys[k];
      const Key& b = keys[k + 1];
      SCOPED_TRACE(testing::Message() << "between frames " << a.frame << " and " << b.frame);
      const double lo = std::min(a.value, b.value);
      const double hi = std::max(a.value, b.value);
      double previous = a.value;
      for (int i = 0; i <= 400; ++i) {
        const double frame = a.frame + (b.frame - a.frame) * i / 400.0;
        const double v = ValueAt(keys, Interpolation::Smooth, frame);
        EXPECT_GE(v, lo) << frame;
        EXPECT_LE(v, hi) << frame;
        EXPECT_TRUE(b.value >= a.value ? v >= previous : v <= previous) << frame << " turns back";
        previous = v;
      }
      EXPECT_EQ(ValueAt(keys, Interpolation::Smooth, a.frame), a.value);
      EXPECT_NEAR(ValueAt(keys, Interpolation::Smooth, b.frame - 1e-9), b.value,
                  1e-6 * (1 + std::fabs(b.value)));
    }
  }
  // Not linear: a rising run of keys keeps its slope through an inner key instead of stopping there.
  const KeyList rising = cases[4];
  EXPECT_GT(ValueAt(rising, Interpolation::Smooth, 4.5) - ValueAt(rising, Interpolation::Smooth, 3.5), 0.5);
}

// A long list is checked at the frames where the curves reach their extremes; a stepped list may step over
// a key, and then it is the frames beside it that count.
TEST(KeyedOptions, ALongListIsCheckedBesideEveryKey) {
  const auto check = [](const std::string& keys, const std::string& frames) -> std::string {
    EffectOptions options;
    options.keys[static_cast<size_t>(Param::Radius)] = ParseKeys(keys).keys;
    const FrameList list = *ParseFrameList(frames).list;
    try {
      for (const int32_t frame : FramesToCheck(options, list)) {
        CheckKeyedValues(options, OptionsAtFrame(options, frame), frame);
      }
    } catch (const CliError& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(
      check("5:100,6:600,7:100", "0-999999"),
      "--radius: its keys give frame 6 the value 600, out of range: --radius expects a number from 0 to 500");
  // Frame 3 is not rendered; its neighbours 2 and 4 take 400 and 0.
  EXPECT_EQ(check("0:0,3:600,4:0", "0-999999x2"), "accepted");
  EXPECT_NE(check("0:0,3:900,4:0", "0-999999x2").find("frame 2 the value 600"), std::string::npos);
  // Past the last frame of the list, a key's value never renders.
  EXPECT_EQ(check("0:0,2000000:1000", "0-999999"), "accepted");
  EXPECT_NE(check("999999:0,1000000:600", "0-999999,1000000").find("frame 1000000 the value 600"),
            std::string::npos);
  EXPECT_NE(check("0:0,10:1000", "1-6").find("frame 6 the value 600"), std::string::npos) << "a short list";
  EXPECT_EQ(check("0:0,10:1000", "1-5"), "accepted");
}

}  // namespace
}  // namespace morix

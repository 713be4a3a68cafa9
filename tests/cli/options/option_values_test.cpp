/*
 * Table-driven checks of the validators for numbers, whole numbers and choices. A validator
 * returns its complaint as text, and empty text means the value is accepted, so the tables compare
 * empty() with an expected flag while a separate test pins the exact wording. The traces put the
 * text of a failing row into the output.
 */
#include "tools/options/option_values.h"

#include <gtest/gtest.h>

namespace morix {
namespace {

// With infinite bounds no finite value is out of range, so these rows test the syntax and the
// float limit alone: "3.4e38" passes, while "-3.5e38" is a finite double but beyond the largest
// float, about 3.4028e38.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
  const char* text;
  // Both ends belong to the range: "0" and "500" pass for 0 to 500.
  double lo, hi;
  bool accepted;
};

// The last rows probe the float range: the engine would receive a double beyond it as infinity.
const NumberCase kNumbers[] = {
    {"15", 0, 500, true},          {"0", 0, 500, true},
    {"500", 0, 500, true},         {"1e2", 0, 500, true},
    {"+2.5", 0, 500, true},        {".5", 0, 500, true},
    {"500.0001", 0, 500, false},   {"-0.001", 0, 500, false},
    {"abc", 0, 500, false},        {"", 0, 500, false},
    {"12px", 0, 500, false},       {" 12", 0, 500, false},
    {"nan", 0, 500, false},        {"NaN", 0, 500, false},
    {"inf", 0, 500, false},        {"-infinity", -kInf, kInf, false},
    {"1e999", -kInf, kInf, false}, {"0x10", 0, 500, false},
    {"+-3", -kInf, kInf, false},   {"-1e6", -kInf, kInf, true},
    {"0.01", 0.01, 2, true},       {"0.0099", 0.01, 2, false},
    {"1e308", -kInf, kInf, false}, {"-3.5e38", -kInf, kInf, false},
    {"3.4e38", -kInf, kInf, true}, {"1e-50", 0, 500, true},
};

TEST(OptionValues, NumbersAreFiniteAndInRange) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckNumberIn(c.text, c.lo, c.hi).empty(), c.accepted) << CheckNumberIn(c.text, c.lo, c.hi);
  }
}

TEST(OptionValues, MessagesNameTheRangeAndTheValue) {
  EXPECT_EQ(CheckNumberIn("600", 0, 500), "expects a number from 0 to 500, got '600'");
  EXPECT_EQ(CheckNumberIn("nan", -kInf, kInf), "expects any finite number, got 'nan'");
  EXPECT_EQ(CheckNumberIn("0", 0.01, 2), "expects a number from 0.01 to 2, got '0'");
  EXPECT_EQ(CheckWholeNumberIn("8", 9, 1000), "expects a whole number from 9 to 1000, got '8'");
  // The pair {0, 0} holds a single value and is worded as "0", not as "from 0 to 0".
  EXPECT_EQ(CheckWholeNumberIn("2", ValidSet{{0, 0}, {3, 16}}),
            "expects a whole number, 0 or from 3 to 16, got '2'");
  const std::string_view choices[] = {"a", "b"};
  EXPECT_EQ(CheckChoice("c", choices), "expects one of a, b, got 'c'");
}

TEST(OptionValues, WholeNumbers) {
  // "1e2" would be 100 and in range, but exponents and decimal points are refused here. The twenty
  // nines exceed 64 bits and must be refused, not wrapped into the range.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"9", true},    {"1000", true}, {"+300", true}, {"8", false},   {"1001", false},
      {"9.0", false}, {"1e2", false}, {"", false},    {"+-9", false}, {"99999999999999999999", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckWholeNumberIn(c.text, 9, 1000).empty(), c.accepted);
  }
}

// A set with a gap takes either range and nothing between or beyond them.
TEST(OptionValues, WholeNumbersWithAGap) {
  const ValidSet blades{{0, 0}, {3, 16}};
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"0", true},  {"+0", true},  {"3", true},   {"16", true}, {"1", false},
               {"2", false}, {"17", false}, {"-1", false}, {"-0", true}, {"0.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckWholeNumberIn(c.text, blades).empty(), c.accepted);
  }
}

}  // namespace
}  // namespace morix

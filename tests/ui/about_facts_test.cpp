// The About text and the host colour conversion: what the dialog and its text fallback show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/about_colors.h"
#include "ui/about_text.h"
#include "maker_site.h"

namespace morix {
namespace {

// Comparing the whole string pins the order of the lines, the site and the version, and leaves no
// room for a trailing separator.
TEST(AboutText, IsFourLinesJoinedByCarriageReturns) {
  const std::string expected =
      std::string("tsrn_Bokeh_Morix\rMade by Tessaron\r") + kMakerSiteHost + "\rVersion 1.0.0";
  EXPECT_EQ(AboutText(), expected);
  EXPECT_EQ(AboutText().find('\n'), std::string::npos);
}

TEST(AboutText, ShowsTheSiteAsBareHostName) {
  const std::string host = kMakerSiteHost;
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host.find("://"), std::string::npos);
  EXPECT_EQ(host.find('/'), std::string::npos);
  // The address that "More" opens is the same site with its scheme.
  EXPECT_NE(std::string(kMakerSiteUrl).find("://" + host), std::string::npos);
}

TEST(AboutText, IsCutToTheFieldAndAlwaysTerminated) {
  const std::string full = AboutText();
  struct Case {
    const char* name;
    size_t capacity;
    size_t expectedLength;
  };
  // The capacity counts the terminator: full.size() + 1 holds the whole text, full.size() already
  // costs the last character, and 1 leaves an empty string.
  const Case cases[] = {
      {"host_message_field", 256, full.size()},
      {"exactly_fits", full.size() + 1, full.size()},
      {"one_byte_short", full.size(), full.size() - 1},
      {"tiny", 5, 4},
      {"only_the_terminator", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char field[300];
    // The filler makes the byte just past the capacity a witness: it must still be 'x' after the
    // call. The array is larger than the largest capacity, 256, so that byte exists in every case.
    std::memset(field, 'x', sizeof(field));
    WriteAboutText(field, c.capacity);
    EXPECT_EQ(std::strlen(field), c.expectedLength);
    EXPECT_EQ(std::string(field), full.substr(0, c.expectedLength));
    EXPECT_EQ(field[c.capacity], 'x') << "wrote past the field";
  }
}

TEST(AboutText, IgnoresAMissingField) {
  WriteAboutText(nullptr, 256);
  char field[4] = {'a', 'b', 'c', 'd'};
  // With capacity 0 there is no room even for a terminator, so the first byte must survive.
  WriteAboutText(field, 0);
  EXPECT_EQ(field[0], 'a');
}

TEST(HostColor, SixteenBitChannelsRoundToEightBits) {
  struct Case {
    uint16_t channel;
    uint8_t expected;
  };
  // The result is the channel divided by 257, to the nearest: 0x0080 is 128 / 257 = 0.498 and
  // gives 0, 0x0081 is 0.502 and gives 1. Merely dropping the low byte would fail at 0x0081 and at
  // 0xFF7E.
  const Case cases[] = {{0x0000, 0},   {0x0080, 0},   {0x0081, 1},   {0x2020, 32},
                        {0xC3C3, 195}, {0xFF7E, 254}, {0xFF7F, 255}, {0xFFFF, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(HostChannelTo8Bit(c.channel), c.expected) << "channel 0x" << std::hex << c.channel;
  }
}

TEST(HostColor, PacksRedGreenBlueAsColorRef) {
  EXPECT_EQ(ColorRefFromHost(0x2020, 0x2020, 0x2020), 0x202020u);
  EXPECT_EQ(ColorRefFromHost(0xFFFF, 0x0081, 0x0000), 0x0001FFu);  // red in the low byte
  EXPECT_EQ(ColorRefFromHost(0x0000, 0x0000, 0xFFFF), 0xFF0000u);
}

}  // namespace
}  // namespace morix

/*
 * Checks the conversions between Windows-1252 bytes and UTF-8 against each other and against fixed
 * pairs, then checks that a question mark replaces what cannot be converted.
 */
#include "platform/text1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Text1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The counter is an int so that it can pass 255 and end the loop; byte 0 is in the string too.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(plat::Utf8To1252(plat::Utf8From1252(all)), all);
}

TEST(Text1252, ConvertsSpanishTextAndTheEuroSign) {
  struct Case { std::string cp1252, utf8; };
  const Case cases[] = {
      {"Selecci\xF3n", "Selección"},
      {"\xBF" "Desea?", "¿Desea?"},
      {"\x80 10", "€ 10"},
      {"\x81", "\xC2\x81"},  // undefined byte keeps its own code point
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::Utf8From1252(c.cp1252), c.utf8);
    EXPECT_EQ(plat::Utf8To1252(c.utf8), c.cp1252);
  }
}

TEST(Text1252, UnmappableAndMalformedInputBecomesQuestionMarks) {
  EXPECT_EQ(plat::Utf8To1252("\xE4\xB8\xAD"), "?");  // outside Windows-1252
  EXPECT_EQ(plat::Utf8To1252("a\xC3"), "a?");         // truncated sequence
  EXPECT_EQ(plat::Utf8To1252("\xFF" "b"), "?b");      // invalid lead byte
}

}  // namespace

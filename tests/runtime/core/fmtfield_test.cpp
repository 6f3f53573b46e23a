// Field values and edit masks: every type letter in its stored, display and input forms with
// the Spanish and the default formats, the number mask fill (grouping, rounding, giving up
// decimals, signs), the ",." mask rewriting, text masks, and numbers that do not fit a field.
#include "runtime/core/fmtfield.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "support/rttest.h"

namespace {

using rt::StrPair;

using vntest::P;
using vntest::S;

const std::string kSpanishLocale = std::string(",.'0123456789,-D',' NS','  ,NO,SI'") + '\0' +
                                   "'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,"
                                   "Noviembre,Diciembre','[D] de [M] de [Y]'" + '\0' + " ";

class FmtFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::FmtLocaleUseDefault();
  }
  void TearDown() override { rt::VarStoreFree(); }
  static void Spanish() {
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLocale, P(kSpanishLocale)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES")), rt::kStatusOk);
    rt::FmtLocaleSet();
  }
  static void English() {
    rt::FmtLocaleUseDefault();
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("EN")), rt::kStatusOk);
  }
  static std::string Today(uint16_t form) { return S(rt::FmtDate(rt::kStrEmpty, form)); }
};

constexpr rt::Status kOutBound = rt::kStatusDataOutBound;

// The three forms of every type letter ---------------------------------------------------

struct FormsCase {
  char type;
  uint16_t width;
  const char* stored;   // FmtFieldStore of `value`
  const char* value;
  const char* display;  // FmtFieldText of `stored`
  const char* input;    // typed by the user
  const char* parsed;   // FmtParseField of `input`
};

void CheckForms(const FormsCase& c, const char* language) {
  EXPECT_EQ(S(rt::FmtFieldStore(c.type, P(c.value), c.width)), c.stored) << language << " store " << c.type << c.width;
  EXPECT_EQ(S(rt::FmtFieldText(c.type, P(c.stored), c.width)), c.display) << language << " text " << c.type << c.width;
  EXPECT_EQ(S(rt::FmtParseField(c.type, P(c.input), c.width)), c.parsed) << language << " parse " << c.type << c.width
                                                                          << " '" << c.input << "'";
}

TEST_F(FmtFieldTest, TypeLettersWithSpanishFormats) {
  Spanish();
  const FormsCase cases[] = {
      {'A', 5, "ab   ", "ab", "ab   ", "ab", "ab   "},
      {'A', 3, "abc", "abcdef", "abc", "abcdef", "abc"},
      {'P', 6, "clave ", "clave", "clave ", "clave", "clave "},
      {'B', 5, "12   ", "12", "12   ", "1a2 b", "12   "},
      {'C', 5, "12   ", "12", "12   ", "12", "12000"},
      {'C', 5, "     ", "", "     ", "", "     "},
      {'C', 5, "     ", "", "     ", "x y", "     "},  // no digit: blanks stay
      {'D', 8, "20240305", "20240305", "05-03-24", "5/3/24", "20240305"},
      {'D', 10, "20240305  ", "20240305", "05-03-2024", "05.03.2024", "20240305  "},
      {'D', 6, "240305", "20240305", "      ", "050324", "240305"},
      {'D', 8, "20240229", "20240229", "29-02-24", "29-2-24", "20240229"},
      {'F', 8, "        ", "", "        ", "29-02-2024", "20240229"},
      {'L', 2, " 1", "1", "SI", "si", " 1"},
      {'L', 2, " 0", "0", "NO", "No", " 0"},
      {'L', 2, "  ", "", "  ", "y", "  "},
      {'L', 1, "1", "1", "S", "S", "1"},
      {'N', 6, "  1234", "1234", "  1234", "1234", "  1234"},
      {'N', 6, "    13", "12.7", "    13", "12,7", "    13"},
      {'N', 6, "   -12", "-12", "   -12", "-12", "   -12"},
      {'N', 6, "      ", "", "      ", "0", "      "},
      {'2', 10, "   1234.50", "1234.5", "  1.234,50", "1234,5", "   1234.50"},
      {'2', 10, "      0.25", ".25", "      0,25", "0,25", "      0.25"},
      {'2', 10, "     -0.05", "-.05", "     -0,05", "-0,05", "     -0.05"},
      {'2', 10, "   1234.57", "1234.567", "  1.234,57", "1.234,567", "   1234.57"},
      {'3', 8, "   1.000", "1", "   1,000", "1", "   1.000"},
      {'V', 4, "    ", "x", "    ", "x", "    "},
      {'T', 2, "  ", "x", "  ", "x", "  "},
  };
  for (const auto& c : cases) CheckForms(c, "ES");
}

TEST_F(FmtFieldTest, TypeLettersWithDefaultFormats) {
  English();
  const FormsCase cases[] = {
      {'D', 8, "20240305", "20240305", "03-05-24", "3/5/24", "20240305"},
      {'D', 8, "20240102", "20240102", "01-02-24", "1/2/24", "20240102"},
      {'L', 3, "  1", "1", "YES", "yes", "  1"},
      {'L', 3, "   ", "", "   ", "si", "   "},  // 'S' is no letter of these formats
      {'2', 10, "   1234.50", "1234.5", "  1,234.50", "1234.5", "   1234.50"},
      {'2', 10, "      1.00", "1", "      1.00", "1,234.5", "   1234.50"},  // ',' groups thousands here
  };
  for (const auto& c : cases) CheckForms(c, "EN");
}

TEST_F(FmtFieldTest, EmptyDateShowsTodayOrBlanks) {
  Spanish();
  EXPECT_EQ(S(rt::FmtFieldText('D', P(""), 10)), Today(rt::kFmtDateFull));
  EXPECT_EQ(S(rt::FmtFieldText('D', P("        "), 8)), Today(rt::kFmtDateShort));
  EXPECT_EQ(S(rt::FmtFieldText('F', P(""), 10)), "          ");
  EXPECT_EQ(S(rt::FmtFieldText('F', P("20241399"), 10)), "          ");
  EXPECT_EQ(S(rt::FmtFieldText('D', P("20240305"), 6)), "      ");  // other widths: blanks
  EXPECT_EQ(S(rt::FmtFieldText('D', P("240305"), 8)), "05-03-24");  // YYMMDD of a short field
  EXPECT_EQ(S(rt::FmtParseField('F', P(""), 8)), S(rt::DateText(rt::DateToday())));
}

// Amounts on screen ----------------------------------------------------------------------

// An amount is shown with its thousands grouped, the way the reports' masks print it, in the
// width of its field; what is shown reads back as the very value stored, so a field that shows
// an amount and is left as it was stores nothing else.
TEST_F(FmtFieldTest, AmountsShowTheirThousandsGroupedAndReadBackExactly) {
  struct Case {
    char type;
    uint16_t width;
    const char* stored;
    const char* display;  // Spanish formats
  };
  const Case cases[] = {
      {'2', 14, "    1234567.89", "  1.234.567,89"},
      {'2', 14, "       -1234.5", "     -1.234,50"},
      {'2', 14, "           999", "        999,00"},
      {'2', 14, "          1000", "      1.000,00"},
      {'2', 10, "    123456", "123.456,00"},
      {'2', 10, "   1234567", "1234567,00"},  // more digits than the grouped places: no grouping
      {'2', 10, "  -1234567", "-1234567,0"},  // and then a decimal gives way, as in a report
      {'1', 8, "  1234.5", " 1.234,5"},
      {'3', 12, "   12345.678", "  12.345,678"},
      {'N', 10, "   1234567", "   1234567"},  // integers are shown as they are
  };
  Spanish();
  for (const auto& c : cases) {
    EXPECT_EQ(S(rt::FmtFieldText(c.type, P(c.stored), c.width)), c.display) << c.stored;
    const std::string back = S(rt::FmtParseField(c.type, P(c.display), c.width));
    EXPECT_EQ(rt::NumFromText(P(back)), rt::NumFromText(P(c.stored))) << c.display << " read back as " << back;
  }
}

// Numbers that do not fit ----------------------------------------------------------------

TEST_F(FmtFieldTest, NumbersThatDoNotFitAreRefusedNotCut) {
  Spanish();
  // Typed input keeps its most significant digits or is refused: never "345" for 12345.
  EXPECT_EQ(rt::StrStatus(rt::FmtParseField('N', P("12345"), 3)), kOutBound);
  EXPECT_EQ(rt::StrStatus(rt::FmtParseField('2', P("1234567,8"), 6)), kOutBound);
  EXPECT_EQ(rt::StrStatus(rt::FmtParseField('N', P("-123"), 3)), kOutBound);  // the sign needs room
  // A number that fits once its decimals are given up is rounded instead.
  EXPECT_EQ(S(rt::FmtParseField('2', P("12345,6"), 6)), " 12346");
  EXPECT_EQ(S(rt::FmtParseField('2', P("123,456"), 6)), "123.46");
  // The same for values stored by the program.
  EXPECT_EQ(rt::StrStatus(rt::FmtFieldStore('N', P("12345"), 3)), kOutBound);
  EXPECT_EQ(S(rt::FmtFieldStore('2', P("-1234.5"), 7)), "-1234.5");
  EXPECT_EQ(rt::StrStatus(rt::FmtFieldStore('2', P("-12345.5"), 5)), kOutBound);
  // A negative amount below 1 fits where its sign does, without the zero before the point.
  EXPECT_EQ(S(rt::FmtFieldStore('2', P("-.5"), 4)), "-.50");
  EXPECT_EQ(S(rt::FmtParseField('2', P("-0,5"), 4)), "-.50");
  EXPECT_EQ(S(rt::FmtFieldText('2', P("-.5"), 4)), "-,50");
  // Without a width the stored form is not padded and holds every digit.
  EXPECT_EQ(S(rt::FmtParseField('2', P("123456789012,5"), rt::kFmtUnpadded)), "123456789012.50");
  EXPECT_EQ(S(rt::FmtParseField('A', P(" ab "), rt::kFmtUnpadded)), " ab ");
}

// Values as rows of the server bring them, stored into numeric fields: the plain ones are laid
// into the mask directly, the rest (rounding, blanks inside, a bare point, a value too wide for
// its decimals) through the mask rules; both give the same bytes.
TEST_F(FmtFieldTest, StoredNumbersFromRowsTakeTheirMasksPositions) {
  struct Case {
    char type;
    uint16_t width;
    const char* value;
    const char* stored;  // nullptr: refused with 168
  } cases[] = {
      {'N', 6, "42", "    42"},
      {'N', 6, "-42", "   -42"},
      {'N', 4, "007", "   7"},
      {'N', 4, "0", "   0"},
      {'N', 4, "-0", "  -0"},
      {'N', 3, "123", "123"},
      {'N', 3, "-12", "-12"},
      {'N', 3, "-123", nullptr},
      {'N', 3, "1234", nullptr},
      {'N', 4, "  12  ", "  12"},
      {'N', 4, "", "    "},
      {'2', 7, "1234.5", "1234.50"},
      {'2', 7, "-123.45", "-123.45"},
      {'2', 7, "0.5", "   0.50"},
      {'2', 7, "-0.5", "  -0.50"},
      {'2', 7, "0000.05", "   0.05"},
      {'2', 7, "12", "  12.00"},
      {'2', 7, "12.", "  12.00"},
      {'2', 7, ".5", "   0.50"},
      {'2', 7, "12.345", "  12.35"},
      {'2', 7, "-12.345", " -12.35"},
      {'2', 7, "12345.6", "12345.6"},
      {'2', 7, "", "       "},
      {'2', 4, "-0.5", "-.50"},
      {'2', 4, "9.99", "9.99"},
      {'2', 4, "9.999", "10.0"},
      {'2', 4, "-9.5", "-9.5"},
      {'3', 4, "0.5", ".500"},
      {'3', 4, "1.5", "1.50"},
  };
  for (const Case& c : cases) {
    StrPair r = rt::FmtFieldStore(c.type, P(c.value), c.width);
    if (c.stored == nullptr) {
      EXPECT_EQ(rt::StrStatus(r), kOutBound) << c.type << c.width << " '" << c.value << "' gave '" << S(r) << "'";
    } else {
      EXPECT_EQ(S(r), c.stored) << c.type << c.width << " '" << c.value << "'";
    }
  }
}

// The stores a loaded row makes in place give the stored form's bytes, cut to the room the
// record leaves the field; what they cannot lay down directly (rounding, a value too wide, no
// number, logical and unknown types, a width beyond the direct masks) they leave to the stored
// form, and a value the stored form refuses is never written in place.
TEST_F(FmtFieldTest, StoresInPlaceGiveTheStoredFormsBytes) {
  struct Case {
    char type;
    uint16_t width;
    uint16_t room;
    std::string value;
    bool direct;
  } cases[] = {
      {'A', 5, 5, "abc", true},
      {'A', 3, 3, "abcdef", true},
      {'a', 4, 4, "xy", true},
      {'P', 4, 2, "secret", true},
      {'A', 6, 6, "", true},
      {'A', 4, 4, std::string("a\0b", 3), true},
      {'B', 5, 5, "123", true},
      {'C', 4, 4, "ES", true},
      {'D', 8, 8, "20261218", true},
      {'D', 6, 6, "20261218", true},
      {'F', 6, 6, "20261218", true},
      {'F', 6, 6, "261218", true},
      {'F', 8, 8, "", true},
      {'D', 8, 5, "20261218", true},
      {'N', 6, 6, "42", true},
      {'N', 6, 6, "-42", true},
      {'N', 6, 3, "123456", true},
      {'N', 4, 4, "007", true},
      {'N', 3, 3, "-0", true},
      {'2', 7, 7, "1234.5", true},
      {'2', 7, 7, "-0.5", true},
      {'2', 7, 7, "12.", false},
      {'2', 4, 4, "-.5", false},
      {'2', 7, 7, "12.345", false},
      {'2', 4, 4, "9.999", false},
      {'2', 7, 7, "", false},
      {'2', 7, 7, " 1 2", false},
      {'N', 3, 3, "1234", false},
      {'N', 3, 3, "-123", false},
      {'N', 4, 4, "abc", false},
      {'3', 4, 4, "0.5", false},
      {'3', 5, 5, "1.5", true},
      {'9', 4, 4, "7", true},
      {'N', 70, 70, "5", false},
      {'L', 1, 1, "S", false},
      {'Z', 3, 3, "abc", false},
      {'N', 6, 7, "42", false},
  };
  for (const Case& c : cases) {
    rt::TmpScope m;
    const StrPair stored = rt::FmtFieldStore(c.type, P(c.value), c.width);
    std::string out(c.room + 2u, '*');
    const bool direct = rt::FmtFieldStoreInto(c.type, c.value, c.width, out.data() + 1, c.room);
    EXPECT_EQ(direct, c.direct) << c.type << c.width << " '" << c.value << "'";
    if (!direct) {
      continue;
    }
    ASSERT_FALSE(rt::StrIsStatus(stored)) << c.type << c.width << " '" << c.value << "'";
    EXPECT_EQ(out.substr(1, c.room), S(stored).substr(0, c.room)) << c.type << c.width << " '" << c.value << "'";
    EXPECT_EQ(out.front(), '*');
    EXPECT_EQ(out.back(), '*') << "written beyond the room: " << c.type << c.width << " '" << c.value << "'";
  }
}

// What a user types ------------------------------------------------------------------------

// A typed value's outcome: its stored form, or the status that refuses it.
struct TypedCase {
  const char* typed;
  const char* stored;  // nullptr: refused with `status`
  rt::Status status;
};

void CheckTyped(char type, uint16_t width, const TypedCase& c, const char* language) {
  StrPair r = rt::FmtParseField(type, P(c.typed), width);
  if (c.stored == nullptr) {
    EXPECT_TRUE(rt::StrIsStatus(r)) << language << " " << type << width << " '" << c.typed << "' gave '" << S(r) << "'";
    EXPECT_EQ(rt::StrStatus(r), c.status) << language << " " << type << width << " '" << c.typed << "'";
  } else {
    EXPECT_FALSE(rt::StrIsStatus(r)) << language << " " << type << width << " '" << c.typed << "' status " << rt::StrStatus(r);
    EXPECT_EQ(S(r), c.stored) << language << " " << type << width << " '" << c.typed << "'";
  }
}

constexpr rt::Status kBad = rt::kStatusBadData;

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A date is taken as typed: a four-digit year as it is, two digits through the century window,
// digits alone as DDMMYY, DDMMYYYY or the stored YYYYMMDD. A text that makes no date is
// refused; it never becomes another date (and the empty one, today, is only for nothing typed).
TEST_F(FmtFieldTest, TypedDatesAreStoredAsTypedOrRefused) {
  Spanish();
  const TypedCase cases[] = {
      {"18/12/2026", "20261218", 0}, {"18/12/26", "20261218", 0},   {"18-12-2026", "20261218", 0},
      {"18.12.26", "20261218", 0},   {" 1/2/26 ", "20260201", 0},   {"01/01/1975", "19750101", 0},
      {"01/01/75", "20750101", 0},   {"01/01/80", "19800101", 0},   {"29/02/2024", "20240229", 0},
      {"1/1/5", "20050101", 0},      {"181226", "20261218", 0},     {"18122026", "20261218", 0},
      {"20261218", "20261218", 0},   {"01022026", "20260201", 0},   {"31/12/9999", "99991231", 0},
      {"31/02/26", nullptr, kBad},   {"00/00/00", nullptr, kBad},   {"29/02/2023", nullptr, kBad},
      {"32/01/26", nullptr, kBad},   {"18/13/26", nullptr, kBad},   {"18/12/202", nullptr, kBad},
      {"18/12/20266", nullptr, kBad}, {"18/12", nullptr, kBad},     {"18/12/26/1", nullptr, kBad},
      {"18", nullptr, kBad},         {"1812", nullptr, kBad},       {"18122", nullptr, kBad},
      {"31022026", nullptr, kBad},   {"18/12/26x", nullptr, kBad},  {"18/1a/26", nullptr, kBad},
      {"hoy", nullptr, kBad},        {"18/12/0000", nullptr, kBad}, {"-18/12/26", nullptr, kBad},
      {"18-12/26", nullptr, kBad},   {"181226 1", nullptr, kBad},
  };
  for (const auto& c : cases) {
    CheckTyped('D', 8, c, "ES");
    CheckTyped('F', 8, c, "ES");
  }
  // A date field of 10 keeps the same stored form, padded.
  CheckTyped('D', 10, {"18/12/2026", "20261218  ", 0}, "ES");
  CheckTyped('D', 10, {"31/02/2026", nullptr, kBad}, "ES");
  // Nothing typed is today, unless _AUXSTAT asks for the empty date.
  CheckTyped('D', 8, {"  ", S(rt::DateText(rt::DateToday())).c_str(), 0}, "ES");
  rt::VarSysSetBits(rt::kSysAuxStat, rt::kAuxStatNoToday, true);
  CheckTyped('D', 8, {"  ", "        ", 0}, "ES");
  rt::VarSysSetBits(rt::kSysAuxStat, rt::kAuxStatNoToday, false);
  // Month first in English; the digits alone are still day first.
  English();
  CheckTyped('D', 8, {"12/18/2026", "20261218", 0}, "EN");
  CheckTyped('D', 8, {"18/12/2026", nullptr, kBad}, "EN");
  CheckTyped('D', 8, {"18122026", "20261218", 0}, "EN");
}

// An amount is read in the language's form, the display form's thousands separators included;
// a point alone is also a decimal point (the stored form's) unless it groups thousands. More
// decimals than the field holds are rounded, halves away from zero. Anything else is refused
// (126), and integer digits that do not fit the width are refused (168), never cut.
TEST_F(FmtFieldTest, TypedAmountsAreStoredOrRefused) {
  Spanish();
  const TypedCase amounts[] = {
      {"1.234,56", "1234.56", 0},        {"1234,56", "1234.56", 0},        {"1234.56", "1234.56", 0},
      {"1.234", "1234.00", 0},           {"12.5", "12.50", 0},             {"0.500", "0.50", 0},
      {"1.234.567,8", "1234567.80", 0},  {"-1.234,5", "-1234.50", 0},      {",5", "0.50", 0},
      {"0,00", "0.00", 0},               {"1,239", "1.24", 0},             {"-1,235", "-1.24", 0},
      {"12D2", "1200.00", 0},            {"1,5D1", "15.00", 0},            {" 7 ", "7.00", 0},
      {"", "", 0},                       {"0", "", 0},                     {"-0", "", 0},
      {"99999999999", "99999999999.00", 0},
      {"1e5", nullptr, kBad},            {"0x10", nullptr, kBad},          {"12,34,5", nullptr, kBad},
      {"1.23,4", nullptr, kBad},         {"1.2345,6", nullptr, kBad},      {"12 345", nullptr, kBad},
      {"--5", nullptr, kBad},            {"5-", nullptr, kBad},            {"+5", nullptr, kBad},
      {"abc", nullptr, kBad},            {"-", nullptr, kBad},             {",", nullptr, kBad},
      {"1.2.3", nullptr, kBad},          {"12D", nullptr, kBad},           {"12D123", nullptr, kBad},
      {"1,5,", nullptr, kBad},           {"12a34", nullptr, kBad},
      {"123456789012345", nullptr, kOutBound},  {"1.234.567.890.123.456", nullptr, kOutBound},
  };
  for (const auto& c : amounts) {
    // The stored form of an amount of 14, trimmed for the table.
    StrPair r = rt::FmtParseField('2', P(c.typed), 14);
    if (c.stored == nullptr) {
      EXPECT_EQ(rt::StrStatus(r), c.status) << "'" << c.typed << "' gave '" << S(r) << "'";
    } else {
      EXPECT_FALSE(rt::StrIsStatus(r)) << "'" << c.typed << "' status " << rt::StrStatus(r);
      EXPECT_EQ(Trimmed(S(r)), c.stored) << "'" << c.typed << "'";
      EXPECT_EQ(S(r).size(), 14u) << "'" << c.typed << "'";
    }
  }
  // A whole number field: decimals rounded away, the width counted with the sign.
  const TypedCase whole[] = {
      {"99999", "99999", 0},  {"1.000", " 1000", 0},  {"12,5", "   13", 0},  {"-9999", "-9999", 0},
      {"100000", nullptr, kOutBound}, {"-10000", nullptr, kOutBound}, {"1.000.000", nullptr, kOutBound},
      {"1e3", nullptr, kBad},
  };
  for (const auto& c : whole) CheckTyped('N', 5, c, "ES");
  // The default formats: ',' groups thousands, '.' is the decimal point.
  English();
  const TypedCase english[] = {
      {"1,234.56", "   1234.56", 0}, {"1234.5", "   1234.50", 0}, {"1,234", "   1234.00", 0},
      {"1.234,56", nullptr, kBad},   {"1,23", nullptr, kBad},       {"1,5", nullptr, kBad},
  };
  for (const auto& c : english) CheckTyped('2', 10, c, "EN");
}

TEST_F(FmtFieldTest, PadField) {
  struct Case {
    char type;
    const char* value;
    uint16_t width;
    const char* result;  // nullptr: 168
  } const cases[] = {
      {'A', "ab", 4, "ab  "},       {'C', "abcdef", 3, "abc"},      {'D', "20240305", 6, "240305"},
      {'F', "20240305", 8, "20240305"}, {'D', "240305", 8, "240305  "},
      {'N', "12", 5, "   12"},      {'N', " 12 ", 5, "   12"},     {'N', "12345", 3, nullptr},
      {'2', "12.345", 5, "12.35"},  {'2', "-12.345", 5, "-12.3"},  {'2', "12.345", 3, " 12"},
      {'2', "999.7", 3, nullptr},   {'2', "99.96", 4, " 100"},    {'2', "99.96", 5, "99.96"},
      {'L', "1", 3, "  1"},         {'V', "xyz", 2, "  "},         {'?', "xyz", 2, nullptr},
  };
  for (const auto& c : cases) {
    StrPair r = rt::FmtPadField(c.type, P(c.value), c.width);
    if (c.result == nullptr) {
      EXPECT_EQ(rt::StrStatus(r), kOutBound) << c.type << " '" << c.value << "' " << c.width;
    } else {
      EXPECT_EQ(S(r), c.result) << c.type << " '" << c.value << "' " << c.width;
    }
  }
}

// Masks ---------------------------------------------------------------------------------

TEST_F(FmtFieldTest, TypeMasksAndMaskOf) {
  Spanish();
  EXPECT_EQ(S(rt::FmtTypeMask('N', 5, 1)), "#####");
  EXPECT_EQ(S(rt::FmtTypeMask('2', 5, 1)), "##.##");
  EXPECT_EQ(S(rt::FmtTypeMask('2', 5, 0)), "##,##");  // the language's separator
  EXPECT_EQ(S(rt::FmtTypeMask('2', 3, 1)), ".##");
  EXPECT_EQ(S(rt::FmtTypeMask('3', 2, 1)), "##");
  EXPECT_EQ(S(rt::FmtTypeMask('A', 3, 1)), "\\\\\\");
  EXPECT_EQ(S(rt::FmtTypeMask('D', 2, 1)), "\\\\");
  EXPECT_EQ(S(rt::FmtTypeMask('L', 1, 1)), "\\");
  EXPECT_EQ(S(rt::FmtTypeMask('$', 3, 1)), "###");  // below 'A': an integer
  for (char t : {'C', 'F', 'P', 'V', 'T'}) EXPECT_EQ(S(rt::FmtTypeMask(t, 4, 1)), "") << t;

  EXPECT_EQ(S(rt::FmtMaskOf(P("N10"))), "##########");
  EXPECT_EQ(S(rt::FmtMaskOf(P("25"))), "##.##");
  EXPECT_EQ(S(rt::FmtMaskOf(P("B3"))), "\\\\\\");
  EXPECT_EQ(S(rt::FmtMaskOf(P("#,###,.2"))), "#,###.##");
  EXPECT_EQ(S(rt::FmtMaskOf(P("\\\\-\\\\"))), "\\\\-\\\\");
  EXPECT_EQ(S(rt::FmtMaskOf(P("N0"))), "");
}

TEST_F(FmtFieldTest, MaskLocalise) {
  struct Case {
    const char* mask;
    const char* result;
  } const cases[] = {
      {"#,###,.2", "#,###.##"},     {"######,.3", "#,###.###"},  {"####,.0", "###,###"},
      {",.2###", ",.2###"},         {"####", "####"},            {"EUR ##0,.2 x", "EUR ##0.00 x"},
      {"##########,.2", "##,###,###.##"}, {"'a,.'#,.1", "'a,.'##.#"}, {"ab,.2", "ab,.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtMaskLocalise(P(c.mask))), c.result) << c.mask;
  // A list of decimal counts set by the application replaces the written count n by item n + 1.
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentMaskDecimals, P("0,3,1")), rt::kStatusOk);
  EXPECT_EQ(S(rt::FmtMaskLocalise(P("######,.1"))), "#,###.###");
  EXPECT_EQ(S(rt::FmtMaskLocalise(P("#####,.2"))), "##,###.#");
}

struct MaskCase {
  const char* mask;
  const char* value;
  const char* result;
};

TEST_F(FmtFieldTest, MaskNumberWithDefaultSeparators) {
  const MaskCase cases[] = {
      {"#######.##", "1234.5", "   1234.50"},
      {"#,###,###.##", "1234567.891", "1,234,567.89"},
      {"#,###,###.##", "1234.5", "    1,234.50"},
      {"#,###,###.##", "-1234.5", "   -1,234.50"},
      {"#,###,###.##", "5", "        5.00"},
      {"#,###,###.##", "", "            "},
      {"#,##0.00", "", "    0.00"},
      {"#,##0.00", ".5", "    0.50"},
      {"#,##0.00", "-.5", "   -0.50"},
      {"##.##", ".25", " 0.25"},
      {"##.##", "0", " 0.00"},
      {"##.##", "1.005", " 1.01"},       // half away from zero
      {"##.##", "-1.005", "-1.01"},
      {"##.##", "9.999", "10.00"},      // the carry still fits
      {"##.##", "99.999", "100.0"},     // the carry needs a decimal given up
      {"##.##", "123", "123.0"},        // decimals given up to fit
      {"##.##", "12345", "12345"},
      {"##.##", "-12.5", "-12.5"},      // the sign counts: a decimal goes, not the sign
      {"#,###", "12345", "12345"},      // the commas become digits first
      {"#,###", "-123", " -123"},
      {"#,###", "1234", "1,234"},
      {"##.##", "123456", "23456"},     // nothing left to give up: cut (display only)
      {"#.##", "-0.5", "-.50"},         // the sign outranks the zero before the point
      {"#.##", "-.25", "-.25"},
      {".##", "-.05", "-.1"},           // a decimal goes for the sign, the zero has no room
      {"000", "7", "007"},
      {"Total: ###.## EUR", "3.5", "Total:   3.50 EUR"},
      {"###", " 12 ", " 12"},
      {"###", "12abc", " 12"},          // trailing non-digits dropped
      {".##", ".25", ".25"},
      {"###", "007", "  7"},
      {"abc", "12", "abc"},             // no digit positions
  };
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtMaskNumber(P(c.mask), P(c.value), true)), c.result) << c.mask << " " << c.value;
}

TEST_F(FmtFieldTest, MaskNumberWithTheLanguagesSeparators) {
  Spanish();
  EXPECT_EQ(S(rt::FmtMaskNumber(P("##,###,###.##"), P("-1234567.891"), false)), "-1.234.567,89");
  EXPECT_EQ(S(rt::FmtMaskNumber(P("##,###,###.##"), P("-1234567.891"), true)), "-1,234,567.89");
  // No room for the sign beside the groups: the groups give way, never the sign.
  EXPECT_EQ(S(rt::FmtMaskNumber(P("#,###,###.##"), P("-1234567.891"), false)), " -1234567,89");
  EXPECT_EQ(S(rt::FmtMaskNumber(P("#######.##"), P("1234.5"), false)), "   1234,50");
  EXPECT_EQ(S(rt::FmtMaskNumber(P("#,##0.00"), P(""), false)), "    0,00");
}

TEST_F(FmtFieldTest, ApplyMask) {
  const MaskCase cases[] = {
      {"\\\\MENU", "COX", "COMENU"},
      {"\\\\-\\\\\\", "ab", "ab-   "},          // a value that runs out leaves blanks
      {"(\\\\\\) \\\\\\-\\\\\\\\", "9115551234", "(911) 555-1234"},
      {"\\   \\X", "abcdef", "abcdeX"},        // blanks between '\' become placeholders
      {"\\  X", "abc", "a  X"},                 // no closing '\': the blanks stay
      {"?" "?-?" "?", "abcde", "ab-de"},           // '?' first: the character at the same position
      {"\\?-?", "abcd", "ab-c"},               // '\' first: '?' takes the next in order
      {"###.##", "12.5", " 12.50"},
      {"###.##", "abc", "###.##"},             // a number mask on text: unchanged
      {"###\\", "abc", "###a"},                // ... unless it also has text placeholders
      {"no placeholders", "x", "no placeholders"},
      {"#,###", "1234", "1,234"},
      {"#,###", "1 234", "1 234"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtApplyMask(P(c.mask), P(c.value))), c.result) << c.mask << " " << c.value;
  Spanish();
  EXPECT_EQ(S(rt::FmtApplyMask(P("#,###.##"), P("1234.5"))), "1.234,50");
}

// Masks of '#', ',' and '.' and masks of '\' alone have a direct fill; a literal before the mask
// sends the same number part through the general fill, which must give the same bytes for every
// value: signs, zero, more decimals than the mask (rounding), too wide (groups and decimals
// given up, cut), blanks, leading zeros and text, with both separators.
TEST_F(FmtFieldTest, DirectFillsGiveTheGeneralFillsBytes) {
  const char* const masks[] = {"##,###,###.##", "#######", "#,###", "###.##", "#.##", "#", "##", "####.####",
                               "#,##", "#,,##", "##,###.#", "#.#.#", "##,#.##", "#,###,###", "\\\\\\\\\\",
                               "\\", "\\\\\\ \\"};
  const char* const values[] = {"0",      "-0",       "5",         "-5",          "0.5",          "-0.5",
                                ".5",     "-.5",      "0.00",      "-0.01",       "12.345",       "-12.345",
                                "9.999",  "100",      "999",       "-999",        "1000",         "-1000",
                                "007",    " 42 ",     "1.",        "-",           "",             "1 234",
                                "12abc",  "1234567.89", "-1234567.89", "99999999.99", "-99999999.99", "123456789012",
                                "-123456789012.5", "abcdefghijklmnop", "ab", "+5", "5-", "--5"};
  const auto general = [](StrPair (*fill)(StrPair, StrPair), const std::string& mask, const char* value) {
    const std::string out = S(fill(P("X" + mask), P(value)));
    return out.empty() ? out : out.substr(1);
  };
  const auto applied = [](StrPair mask, StrPair value) { return rt::FmtApplyMask(mask, value); };
  const auto masked = [](StrPair mask, StrPair value) { return rt::FmtMaskNumber(mask, value, false); };
  const auto stored = [](StrPair mask, StrPair value) { return rt::FmtMaskNumber(mask, value, true); };
  for (int language = 0; language < 2; ++language) {
    if (language == 1) Spanish();
    for (const char* mask : masks) {
      for (const char* value : values) {
        SCOPED_TRACE(std::string(mask) + " '" + value + "' " + (language == 1 ? "ES" : "EN"));
        for (StrPair (*fill)(StrPair, StrPair) : {+applied, +masked, +stored}) {
          rt::TmpScope scope;
          const StrPair direct = fill(P(mask), P(value));
          ASSERT_FALSE(rt::StrIsStatus(direct));
          EXPECT_EQ(S(direct), general(fill, mask, value));
        }
      }
    }
  }
  // What the direct fills give, as the reports print it.
  EXPECT_EQ(S(rt::FmtApplyMask(P("##,###,###.##"), P("-1234567.5"))), "-1.234.567,50");
  EXPECT_EQ(S(rt::FmtApplyMask(P("##,###,###.##"), P("0.5"))), "         0,50");
  EXPECT_EQ(S(rt::FmtApplyMask(P("#######"), P("-42"))), "    -42");
  EXPECT_EQ(S(rt::FmtApplyMask(P(std::string(6, '\\')), P("Venta 12"))), "Venta ");
  EXPECT_EQ(S(rt::FmtApplyMask(P(std::string(6, '\\')), P("ab"))), "ab    ");
}

TEST_F(FmtFieldTest, NumberInput) {
  Spanish();
  struct Case {
    const char* text;
    const char* result;
  } const cases[] = {
      {"  007,50 ", "7.50"},  {"0,5", "0.5"},   {"000,5", "0.5"},    {"-12-3", "-12"},
      {"12a34", "12"},        {"-007", "-7"},   {"0", ""},           {"12.5", "12.5"},
      {"1.234,5", "1.234.5"}, {"12D2", "12D2"}, {"123456789012345678901234", "12345678901234567890"},
      // Signs, zeros and decimal points at the edges.
      {"-", "-"},             {"--5", "-"},     {"-0,5", "-0.5"},    {"-000", "-"},
      {"00", ""},             {"", ""},         {"5-", "5"},         {"0,0", "0.0"},
      {"-00,25", "-0.25"},    {",5", ".5"},     {"-,5", "-.5"},      {"1 000", "1"},
      {"000000000000000000000007", ""},         {"-00000000000000000000012", "-"},
      {"  -0012,50", "-12.50"}, {"0,", "0."},   {"100", "100"},      {"-100,00", "-100.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtNumberInput(P(c.text))), c.result) << c.text;
  English();
  EXPECT_EQ(S(rt::FmtNumberInput(P("0.5"))), "0.5");
  EXPECT_EQ(S(rt::FmtNumberInput(P("1,5"))), "1");
}

}  // namespace

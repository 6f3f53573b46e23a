// Iban$ and Mod: the control digits of Spanish accounts and the IBAN check digits for known
// accounts, given control digits and IBAN heads checked, malformed parts answered "" (bank and
// branch noted as an incident), and remainders of digit-and-letter texts.
#include <gtest/gtest.h>

#include <string>

#include "mgtest.h"
#include "runtime/core/dynstr.h"

namespace mgtest {
namespace {

using MgIban = MgTest;

struct AccountCase {
  const char* bank;
  const char* branch;
  const char* account;
  const char* answer;  // of Iban$('ES';bank;branch;'';account)
};

TEST_F(MgIban, KnownAccounts) {
  const AccountCase cases[] = {
      {"2100", "0418", "0200051332", "ES91,2100,0418,45,0200051332"},
      {"2085", "2066", "0300006411", "ES09,2085,2066,62,0300006411"},
      {"0049", "1500", "2710000000", "ES72,0049,1500,02,2710000000"},
      {"0182", "0600", "0011615011", "ES55,0182,0600,04,0011615011"},
      {"0000", "0000", "0000000000", "ES82,0000,0000,00,0000000000"},
      // Remainders 0 and 1 are the digits themselves (0001/0002: r = 0; 0001/0004: r = 1).
      {"0001", "0002", "0000000000", "ES73,0001,0002,00,0000000000"},
      {"0001", "0004", "0000000000", "ES51,0001,0004,10,0000000000"},
      // Short numbers are padded on the left with zeros.
      {"49", "1500", "2710000000", "ES72,0049,1500,02,2710000000"},
  };
  for (const AccountCase& c : cases) {
    std::string call = std::string("Iban$('ES';'") + c.bank + "';'" + c.branch + "';'';'" + c.account + "')";
    EXPECT_EQ(Str(call), c.answer) << call;
  }
}

TEST_F(MgIban, TheCccWeights) {
  EXPECT_EQ(mg::MgCccDigit(P("0021000418")), 4);
  EXPECT_EQ(mg::MgCccDigit(P("0200051332")), 5);
  EXPECT_EQ(mg::MgCccDigit(P("1000000000")), 1);  // weight 1: r = 1 is the digit itself
  EXPECT_EQ(mg::MgCccDigit(P("0000000001")), 5);  // weight 6: 11 - 6
  EXPECT_EQ(mg::MgCccDigit(P("020005133")), -1);
  EXPECT_EQ(mg::MgCccDigit(P("02000513x2")), -1);
}

TEST_F(MgIban, GivenDigitsAndHeadsAreChecked) {
  EXPECT_EQ(Str("Iban$('ES';'2100';'0418';'45';'0200051332')"), "ES91,2100,0418,45,0200051332");
  EXPECT_EQ(Str("Iban$('ES';'2100';'0418';'44';'0200051332')"), "");
  EXPECT_EQ(Str("Iban$('ES91';'2100';'0418';'';'0200051332')"), "ES91,2100,0418,45,0200051332");
  EXPECT_EQ(Str("Iban$('es91';'2100';'0418';'';'0200051332')"), "ES91,2100,0418,45,0200051332");
  EXPECT_EQ(Str("Iban$('ES00';'2100';'0418';'';'0200051332')"), "");
  // The country of another IBAN changes its check digits.
  EXPECT_EQ(Str("Iban$('FR';'2100';'0418';'';'0200051332')"), "FR85,2100,0418,45,0200051332");
}

TEST_F(MgIban, AnEmptyCountryIsTheLanguageCode) {
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES")), rt::kStatusOk);
  EXPECT_EQ(Str("Iban$('';'2100';'0418';'';'0200051332')"), "ES91,2100,0418,45,0200051332");
}

TEST_F(MgIban, MalformedPartsAnswerEmpty) {
  EXPECT_EQ(Str("Iban$('ES';'12A4';'0418';'';'0200051332')"), "");
  EXPECT_NE(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).find("12A4"), std::string::npos);
  EXPECT_EQ(Str("Iban$('ES';'21000';'0418';'';'0200051332')"), "");
  EXPECT_EQ(Str("Iban$('ES';'2100';'04 8';'';'0200051332')"), "");
  EXPECT_EQ(Str("Iban$('ES';'2100';'0418';'';'02000513321')"), "");
  EXPECT_EQ(Str("Iban$('ES';'2100';'0418';'';'020005133X')"), "");
  EXPECT_EQ(Str("Iban$('ES';'2100';'0418';'4';'0200051332')"), "");
  EXPECT_EQ(Str("Iban$('E';'2100';'0418';'';'0200051332')"), "");
  EXPECT_EQ(Str("Iban$('E1';'2100';'0418';'';'0200051332')"), "");
  EXPECT_EQ(Fails("Iban$('ES';'2100';'0418';'';2)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("Iban$('ES';'2100';'0418';'')"), rt::kStatusSyntaxError);
}

TEST_F(MgIban, Remainders) {
  EXPECT_EQ(Num("Mod('21000418450200051332ES91')"), "1");  // a valid IBAN, rearranged
  EXPECT_EQ(Num("Mod('21000418450200051332ES00')"), "7");
  EXPECT_EQ(Num("Mod('21000418450200051332es91')"), "1");
  EXPECT_EQ(Num("Mod('AB')"), "41");
  EXPECT_EQ(Num("Mod('123';7)"), "4");
  EXPECT_EQ(Num("Mod('')"), "0");
  // More digits than any number holds: eight at a time.
  EXPECT_EQ(Num("Mod('123456789012345678901234567890';97)"), "52");
  EXPECT_EQ(Fails("Mod('12 34')"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("Mod('12';0)"), rt::kStatusExpCalcError);
  EXPECT_EQ(Fails("Mod(12)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("Mod('12';'7')"), rt::kStatusSyntaxError);
}

}  // namespace
}  // namespace mgtest

// Format strings: the locale formats, [..] group expansion (with a stand-in for the expression
// evaluator), date texts and parsing in day-first and month-first languages, and condition
// texts whose values cannot change the condition.
#include "runtime/core/fmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/cmdline.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "support/rttest.h"

namespace {

using rt::Status;
using rt::StrPair;

using vntest::P;
using vntest::S;

const std::string kSpanishLocale = std::string(",.'0123456789,-D',' NS','  ,NO,SI'") + '\0' +
                                   "'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,"
                                   "Noviembre,Diciembre','[D] de [M] de [Y]'" + '\0' + " ";

// Stands in for the expression evaluator: "S:text" is the string text, "FAIL" a syntax error,
// "a+b", "a-b", "a*b", "a/b" scaled arithmetic, anything else a number text. Every text it is
// asked to evaluate is kept, so tests can see what was (and was not) taken for an expression.
std::vector<std::string> gEvaluated;

Status StubEvaluate(StrPair expression) {
  std::string e(rt::StrView(expression));
  gEvaluated.push_back(e);
  if (e == "FAIL") return rt::kStatusSyntaxError;
  if (e.rfind("S:", 0) == 0) {
    rt::TmpPush(P(e.substr(2)));
    return 1;
  }
  const int64_t scale = rt::VarPrecisScale();
  size_t op = e.find_first_of("+-*/", 1);
  if (op == std::string::npos) {
    rt::NumToBin(rt::NumFromText(P(e)));
    return 0;
  }
  int64_t a = rt::NumFromText(P(e.substr(0, op)));
  int64_t b = rt::NumFromText(P(e.substr(op + 1)));
  int64_t r = 0;
  switch (e[op]) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = rt::NumMulDiv(a, b, scale); break;
    default: r = rt::NumMulDiv(a, scale, b); break;
  }
  rt::NumToBin(r);
  return 0;
}

class FmtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    gEvaluated.clear();
    rt::FmtSetEvaluator(StubEvaluate);
    rt::FmtLocaleUseDefault();
  }
  void TearDown() override {
    rt::FmtSetEvaluator(nullptr);
    rt::VarStoreFree();
  }
  static void Spanish() {
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLocale, P(kSpanishLocale)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES")), rt::kStatusOk);
    rt::FmtLocaleSet();
  }
  static void English() {
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("EN")), rt::kStatusOk);
  }
  static std::string Expand(const std::string& text, uint16_t flags, const std::string& context = "") {
    return S(rt::FmtExpand(P(text), flags, P(context)));
  }
  static std::string Today() { return S(rt::DateText(rt::DateToday())); }
};

// Locale formats ---------------------------------------------------------------------

TEST_F(FmtTest, LocaleIsTheDefaultUntilSetFromTheIdentity) {
  rt::FmtLocale locale = rt::FmtLocaleGet();
  EXPECT_EQ(locale.decimal, '.');
  EXPECT_EQ(locale.thousands, ',');
  EXPECT_EQ(S(rt::FmtLocaleItem(locale, rt::kLocaleLogicalLetters)), " NY");
  Spanish();
  locale = rt::FmtLocaleGet();
  EXPECT_EQ(locale.decimal, ',');
  EXPECT_EQ(locale.thousands, '.');
  EXPECT_TRUE(locale.dayFirst);
  EXPECT_EQ(S(rt::FmtLocaleItem(locale, rt::kLocaleNumericChars)), "0123456789,-D");
  EXPECT_EQ(S(rt::FmtLocaleItem(locale, rt::kLocaleLogicalWords)), "  ,NO,SI");
  // An identity without formats (a message file that lacks them) keeps the default formats.
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLocale, P("")), rt::kStatusOk);
  EXPECT_EQ(rt::FmtLocaleGet().decimal, '.');
  English();
  EXPECT_FALSE(rt::FmtLocaleGet().dayFirst);
}

// The locale follows every change of what it is read from, however often it is asked for in
// between: each step changes something, then the locale is read twice.
TEST_F(FmtTest, LocaleFollowsEachChangeOfTheIdentity) {
  const struct {
    const char* what;
    std::function<void()> change;
    char decimal;
    bool dayFirst;
  } steps[] = {
      {"default", [] {}, '.', false},
      {"Spanish", [] { Spanish(); }, ',', true},
      {"English words", [] { English(); }, ',', false},
      {"Italian words", [] { ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("it")), rt::kStatusOk); },
       ',', true},
      {"back to the default", [] { rt::FmtLocaleUseDefault(); }, '.', true},
      {"from the identity again", [] { rt::FmtLocaleSet(); }, ',', true},
      {"formats of another text",
       [] { ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLocale, P(".,x")), rt::kStatusOk); }, '.', true},
      {"the same text set again",
       [] { ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLocale, P(".,x")), rt::kStatusOk); }, '.', true},
      {"store made anew",
       [] {
         rt::VarStoreFree();
         ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
       },
       '.', false},
      {"Spanish in the new store", [] { Spanish(); }, ',', true},
  };
  for (const auto& step : steps) {
    step.change();
    for (int i = 0; i < 2; ++i) {
      const rt::FmtLocale locale = rt::FmtLocaleGet();
      EXPECT_EQ(locale.decimal, step.decimal) << step.what;
      EXPECT_EQ(locale.dayFirst, step.dayFirst) << step.what;
    }
  }
}

// Bracket expansion ------------------------------------------------------------------

TEST_F(FmtTest, ExpandEvaluatesGroups) {
  EXPECT_EQ(Expand("Total [2+3]", 0), "Total 5");
  EXPECT_EQ(Expand("[1/4]", 0), ".25");
  rt::VarSysSet(rt::kSysPrecis, 4);
  EXPECT_EQ(Expand("[1/8]", 0), ".125");
  rt::VarSysSet(rt::kSysPrecis, 2);
  EXPECT_EQ(Expand("[S:ab] and [S:cd]", 0), "ab and cd");
  EXPECT_EQ(Expand("no groups", 0), "no groups");
  EXPECT_EQ(Expand("", 0), "");
  // An empty number is written "0" unless flag 0x10 keeps it empty.
  EXPECT_EQ(Expand("<[0]>", 0), "<0>");
  EXPECT_EQ(Expand("<[0]>", rt::kFmtExpandEmptyNumber), "<>");
}

TEST_F(FmtTest, ExpandNeverShowsThePasswordKeptForTheLogin) {
  ASSERT_EQ(rt::CmdLineStore(P("prog /USER=pepe /PASSW='Secret'")), rt::kStatusOk);
  for (const char* group : {"[PASSW]", "[passw]", "[Passw]"}) {
    const std::string text = S(rt::FmtExpandWith(P(group), P("")));
    EXPECT_EQ(text.find("Secret"), std::string::npos) << group << " gave " << text;
  }
  EXPECT_EQ(S(rt::FmtExpandWith(P("[USER]"), P(""))), "PEPE");  // other options still expand
}

TEST_F(FmtTest, ExpandLooksUpNamesOnlyWithFlag4) {
  EXPECT_EQ(S(rt::FmtExpandWith(P("[NAME]"), P("NAME=ana"))), "ANA");  // normalised
  EXPECT_EQ(S(rt::FmtExpandWith(P("[NAME]"), P("NAME='Ana Mar'"))), "Ana Mar");
  ASSERT_EQ(rt::CmdLineStore(P("prog /USER=pepe")), rt::kStatusOk);
  EXPECT_EQ(S(rt::FmtExpandWith(P("[USER]"), P(""))), "PEPE");
  ASSERT_EQ(setenv("VNFMT_TEST_VAR", "from env", 1), 0);
  EXPECT_EQ(S(rt::FmtExpandWith(P("[VNFMT_TEST_VAR]"), P(""))), "from env");
  EXPECT_TRUE(gEvaluated.empty());
  // Without flag 4 the same group is an expression.
  EXPECT_EQ(Expand("[VNFMT_TEST_VAR]", 0), "0");
  EXPECT_EQ(gEvaluated, std::vector<std::string>{"VNFMT_TEST_VAR"});
}

TEST_F(FmtTest, GroupEndingInPercentKeepsItsText) {
  EXPECT_EQ(Expand("x[a%]", 0), "xa%");
  EXPECT_EQ(S(rt::FmtExpandWith(P("[%APPPATH%]"), P(""))), "%APPPATH%");
  EXPECT_TRUE(gEvaluated.empty());
}

TEST_F(FmtTest, ExpandTrimsAndQuotesValues) {
  EXPECT_EQ(Expand("<[S: a ]>", 0), "<a>");
  EXPECT_EQ(Expand("<[S: a ]>", rt::kFmtExpandNoTrim), "< a >");
  EXPECT_EQ(Expand("[S:ab]", rt::kFmtExpandQuote), "'ab'");
  EXPECT_EQ(Expand("[S:ab]", rt::kFmtExpandQuote | rt::kFmtExpandDoubleQuote), "\"ab\"");
  // (A lone apostrophe in the text hides what follows unless the search is plain.)
  EXPECT_EQ(Expand("[S:O'Brien]", rt::kFmtExpandQuote), "[S:O'Brien]");
  EXPECT_EQ(Expand("[S:O'Brien]", rt::kFmtExpandQuote | rt::kFmtExpandPlain), "\"O'Brien\"");
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("[S:a'b\"c]"), rt::kFmtExpandQuote | rt::kFmtExpandPlain)),
            rt::kStatusDataError);
}

// Text that is run after the expansion gets every value as a literal of the language.
TEST_F(FmtTest, ExpandInsertsLiteralsForTextThatIsRun) {
  struct Case {
    const char* text;
    const char* expanded;  // null: refused with 163
  };
  const Case cases[] = {
      {"X$=[S:VEN]", "X$='VEN'"},
      {"X$=[S:O'B]", "X$=\"O'B\""},             // one kind of quote: the other one around it
      {"X$=[S:a\"b]", "X$='a\"b'"},
      {"X$=[S: a+B$ ]", "X$='a+B$'"},            // an operator in the value stays text
      {"X#=Y#-[2-7]", "X#=Y#-(-5)"},             // a negative number cannot join the minus
      {"X#=[2+3]*2", "X#=5*2"},                  // a number stands bare
      {"X#=[0]", "X#=0"},
      {"X$=[S:'\"]", nullptr},                  // both kinds: no literal holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    StrPair out = rt::FmtExpand(P(c.text), rt::kFmtExpandLiteral | rt::kFmtExpandPlain);
    if (c.expanded != nullptr) {
      EXPECT_EQ(S(out), c.expanded);
      continue;
    }
    ASSERT_TRUE(rt::StrIsStatus(out));
    EXPECT_EQ(rt::StrStatus(out), rt::kStatusDataError);
    // The incidents name the group, never the value.
    EXPECT_EQ(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)), std::string(rt::kFmtLiteralRefused) + "S:'\"]");
  }
}

TEST_F(FmtTest, ExpandSkipsQuotedGroupsUnlessPlain) {
  EXPECT_EQ(Expand("'[2+3]' [2+3]", 0), "'[2+3]' 5");
  EXPECT_EQ(Expand("'[2+3]' [2+3]", rt::kFmtExpandPlain), "'5' 5");
}

TEST_F(FmtTest, ExpandEndsWithTheEvaluatorsError) {
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("a [FAIL] b [2+3]"), 0)), rt::kStatusSyntaxError);
  EXPECT_EQ(gEvaluated, std::vector<std::string>{"FAIL"});
  rt::FmtSetEvaluator(nullptr);
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("[2+3]"), 0)), rt::kStatusInternal);
  EXPECT_EQ(S(rt::FmtExpand(P("plain text"), 0)), "plain text");
}

TEST_F(FmtTest, InsertedValuesAreNotExpandedAgainWithoutFlag0x80) {
  const uint16_t flags = rt::kFmtExpandWithFlags;
  // A value holding its own group is inserted as it is, and the run ends.
  EXPECT_EQ(Expand("<[X]>", flags, "X='[X]'"), "<[X]>");
  // Data holding brackets does not become an expression.
  EXPECT_EQ(Expand("Hola [NAME]!", flags, "NAME='[FAIL]'"), "Hola [FAIL]!");
  EXPECT_EQ(Expand("[S:[2+3]]", flags & ~rt::kFmtExpandNames), "[S:5]");
  EXPECT_EQ(gEvaluated, (std::vector<std::string>{"2+3"}));
}

TEST_F(FmtTest, Flag0x80ExpandsInsertedValuesAgainWithinItsBounds) {
  const uint16_t flags = rt::kFmtExpandWithFlags | rt::kFmtExpandRestart;
  EXPECT_EQ(Expand("[S:[2+3]]", rt::kFmtExpandRestart), "5");
  EXPECT_EQ(Expand("Hola [NAME]!", flags, "NAME='[S:mundo]'"), "Hola mundo!");
  EXPECT_EQ(Expand("<[A]|[B]>", flags, "A='[B]'&B='[C]'&C=fin"), "<FIN|FIN>");
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("Hola [NAME]!"), flags, P("NAME='[FAIL]'"))), rt::kStatusSyntaxError);
  // Escapes are written as brackets once, after the last pass: they never become a group.
  EXPECT_EQ(Expand("\\{[N]\\}", flags | rt::kFmtExpandEscapes, "N='[M]'&M=x"), "[X]");
  // Sixteen passes at most: a chain that needs them all ends; a value holding itself, or one
  // that grows past a text's 65535 bytes, gives 146.
  std::string chain;
  for (int n = 1; n <= 15; ++n) chain += "V" + std::to_string(n) + "='[V" + std::to_string(n + 1) + "]'&";
  chain += "V16=ultimo";
  EXPECT_EQ(Expand("[V1]", flags, chain), "ULTIMO");
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("[V0]"), flags, P("V0='[V1]'&" + chain))), rt::kStatusStringTooLong);
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("<[X]>"), flags, P("X='[X]'"))), rt::kStatusStringTooLong);
  EXPECT_EQ(rt::StrStatus(rt::FmtExpand(P("[X]"), flags, P("X='[X][X]'"))), rt::kStatusStringTooLong);
}

TEST_F(FmtTest, EscapedBracesBecomeBracketsInTheTextOnly) {
  EXPECT_EQ(Expand("a\\{b\\} \\{{c \\}}", rt::kFmtExpandEscapes), "a[b] \\{c \\}");
  EXPECT_EQ(Expand("a\\{b\\}", 0), "a\\{b\\}");
  // An inserted value keeps its escapes.
  EXPECT_EQ(Expand("\\{[N]\\}", rt::kFmtExpandEscapes | rt::kFmtExpandWithFlags, "N='\\{x\\}'"), "[\\{x\\}]");
}

TEST_F(FmtTest, FillMark) {
  EXPECT_EQ(S(rt::FmtFillMark(P("Total: [$] EUR"), P("12"))), "Total: 12 EUR");
  EXPECT_EQ(S(rt::FmtFillMark(P("no mark"), P("12"))), "no mark");
  EXPECT_EQ(S(rt::FmtFillMark(P("[$]-[$]"), P("[$]"))), "[$]-[$]");
}

// Dates -------------------------------------------------------------------------------

TEST_F(FmtTest, DateFormsInBothOrders) {
  Spanish();
  struct Case {
    const char* date;
    uint16_t form;
    const char* es;
    const char* en;
  } const cases[] = {
      {"20240305", rt::kFmtDateStored, "20240305", "20240305"},
      {"20240305", rt::kFmtDateShort, "05-03-24", "03-05-24"},
      {"20240305", rt::kFmtDateFull, "05-03-2024", "03-05-2024"},
      {"20240305", rt::kFmtDateMonthYear, "Mar 2024", "Mar 2024"},
      {"20240305", rt::kFmtDateWords, "5 de Marzo de 2024", "5 de Marzo de 2024"},
      {"20240930", rt::kFmtDateMonthYear, "Sep 2024", "Sep 2024"},
      {"00010101", rt::kFmtDateFull, "01-01-0001", "01-01-0001"},
      {"20230229", rt::kFmtDateShort, "        ", "        "},
      {"20230229", rt::kFmtDateFull, "          ", "          "},
      {"20230229", rt::kFmtDateWords, "", ""},
      {"240305", rt::kFmtDateShort, "        ", "        "},
      {"2024-03-05", rt::kFmtDateFull, "          ", "          "},
  };
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtDate(P(c.date), c.form)), c.es) << c.date << " " << c.form;
  English();
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtDate(P(c.date), c.form)), c.en) << c.date << " " << c.form;
}

TEST_F(FmtTest, MonthNamesFallBackToTheBuiltInTexts) {
  EXPECT_EQ(S(rt::FmtDate(P("20241201"), rt::kFmtDateWords)), "1 de Diciembre de 2024");
}

TEST_F(FmtTest, EmptyDateIsTodayUnlessAuxstatBit64) {
  EXPECT_EQ(S(rt::FmtDateOrToday(P("  "))), Today());
  EXPECT_EQ(S(rt::FmtDate(P(""), rt::kFmtDateStored)), Today());
  rt::VarSysSetBits(rt::kSysAuxStat, rt::kAuxStatNoToday, true);
  EXPECT_EQ(S(rt::FmtDateOrToday(P(""))), "");
  EXPECT_EQ(S(rt::FmtDate(P(""), rt::kFmtDateShort)), "        ");
  EXPECT_EQ(S(rt::FmtDateParse(P(""))), "");
}

TEST_F(FmtTest, DateParse) {
  Spanish();
  struct Case {
    const char* input;
    const char* es;
    const char* en;
  } const cases[] = {
      {"1/2/24", "20240201", "20240102"},       {"01-02-2024", "20240201", "20240102"},
      {"1.2.79", "20790201", "20790102"},       {"1.2.80", "19800201", "19800102"},
      {" 31/12/1999 ", "19991231", ""},         {"29/2/23", "", ""},
      {"2/29/24", "", "20240229"},              {"0/2/24", "", ""},
      {"1/2", "", ""},                          {"1//24", "", ""},
      {"050324", "20240305", "20240305"},       {"310224", "", ""},  // six digits: always day first
      {"20240305", "20240305", "20240305"},     {"20241399", "", ""},  // stored form, checked
      {"2024", "", ""},                         {"abc", "", ""},
      {"20230229", "", ""},
      // A four-digit year as typed; digits alone that are no stored date are DDMMYYYY; a year
      // of three digits, or an item with anything but digits, makes no date.
      {"18/12/2026", "20261218", ""},           {"01-01-1975", "19750101", "19750101"},
      {"18122026", "20261218", "20261218"},     {"18/12/202", "", ""},
      {"18/12/26x", "", ""},                    {"1/2/24/5", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtDateParse(P(c.input))), c.es) << "ES " << c.input;
  English();
  for (const auto& c : cases) EXPECT_EQ(S(rt::FmtDateParse(P(c.input))), c.en) << "EN " << c.input;
  EXPECT_EQ(S(rt::FmtDateParse(P(""))), Today());
}

TEST_F(FmtTest, TwoDigitYears) {
  EXPECT_EQ(rt::FmtYear2to4(79), 2079);
  EXPECT_EQ(rt::FmtYear2to4(80), 1980);
  EXPECT_EQ(rt::FmtYear2to4(0), 2000);
  rt::VarSysSet(rt::kSysBYear, 1900);
  rt::VarSysSet(rt::kSysBKYear, 50);
  EXPECT_EQ(rt::FmtYear2to4(49), 1949);
  EXPECT_EQ(rt::FmtYear2to4(50), 1850);
}

TEST_F(FmtTest, DateOrder) {
  Spanish();
  EXPECT_EQ(S(rt::FmtDateOrder(P("24"), P("03"), P("05"))), "05-03-24");
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("it")), rt::kStatusOk);
  EXPECT_EQ(S(rt::FmtDateOrder(P("24"), P("03"), P("05"))), "05-03-24");
  English();
  EXPECT_EQ(S(rt::FmtDateOrder(P("24"), P("03"), P("05"))), "03-05-24");
}

// Condition texts ---------------------------------------------------------------------

TEST_F(FmtTest, CondTermQuotesTheValueAsOneLiteral) {
  struct Case {
    const char* value;
    uint16_t op;
    const char* format;
    const char* result;
  } const cases[] = {
      {"ana", 1, "", "NAME=='ana'"},
      {"ana", 6, "", "NAME<>'ana'"},
      {"ana", 9, "", "NAME<>'ana'"},   // beyond the count: the last operator
      {"ana", 0, "", "NAME=='ana'"},
      {"O'Brien", 1, "", "NAME==\"O'Brien\""},
      {"x'||1==1||'", 1, "", "NAME==\"x'||1==1||'\""},  // cannot close the literal
      {"", 1, "", ""},
      {"12.5", 3, "%s%s%s", "NAME>=12.5"},            // a bare number
      {"1||1", 3, "%s%s%s", "NAME>='1||1'"},          // a bare place takes no expression
      {"ana", 1, "(%s%s\"%s\")", "(NAME==\"ana\")"},
      {"say \"hi\"", 1, "(%s%s\"%s\")", "(NAME=='say \"hi\"')"},
      {"ana", 2, "%s %s '%s' 100%%", "NAME > 'ana' 100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(rt::FmtCondTerm(P("NAME"), c.op, P(c.value), P(c.format), P(""))), c.result) << c.value;
  }
  EXPECT_EQ(rt::StrStatus(rt::FmtCondTerm(P("NAME"), 1, P("a'b\"c"), P(""), P(""))), rt::kStatusDataError);
  EXPECT_EQ(S(rt::FmtCondTerm(P("N"), 2, P("v"), P(""), P("=,~"))), "N~'v'");
}

TEST_F(FmtTest, CondAppendAndJoin) {
  EXPECT_EQ(S(rt::FmtCondAppend(P("A"), 1, P("x"), P(""), P(""), P(""))), "A=='x'");
  EXPECT_EQ(S(rt::FmtCondAppend(P("B"), 2, P("y"), P("A=='x'"), P(""), P(""))), "A=='x'&&B>'y'");
  EXPECT_EQ(S(rt::FmtCondAppend(P("B"), 2, P("y"), P("A=='x'"), P("||"), P(""))), "A=='x'||B>'y'");
  EXPECT_EQ(S(rt::FmtCondAppend(P("B"), 2, P(""), P("A=='x'"), P(""), P(""))), "A=='x'");
  EXPECT_EQ(rt::StrStatus(rt::FmtCondAppend(P("B"), 2, P("'\""), P("A"), P(""), P(""))), rt::kStatusDataError);

  EXPECT_EQ(S(rt::FmtCondJoin(P("A>1"), P("B<2"), P(""))), "(A>1)&&(B<2)");
  EXPECT_EQ(S(rt::FmtCondJoin(P("1&&A>1"), P("1&&B<2"), P("||"))), "(A>1)||(B<2)");
  EXPECT_EQ(S(rt::FmtCondJoin(P("1&&"), P("B<2"), P(""))), "B<2");
  EXPECT_EQ(S(rt::FmtCondJoin(P("A>1"), P(""), P(""))), "A>1");
  EXPECT_EQ(S(rt::FmtCondJoin(P(""), P(""), P(""))), "");
}

}  // namespace

// Texts the SQL layer makes without a server: literals, identifiers, the plain-number test,
// readable server messages and masked secrets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/sql.h"

namespace rt {
namespace {

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

class SqlTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MemCreated()) {
      ASSERT_EQ(VarStoreInit(), kStatusOk);
    }
    mark_ = TmpMark(kTmpCurrent);
  }
  void TearDown() override { TmpMark(mark_); }
  uint16_t mark_ = 0;
};

struct TextCase {
  std::string in;
  std::string out;
};

TEST_F(SqlTextTest, LiteralsArePlainWithoutQuotesAndEscapedWithThem) {
  const TextCase cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"a\\b", "'a\\b'"},        // no quote character: unchanged (standard strings are on)
      {"end\\", "'end\\'"},
      {"Selecci\xF3n", "'Selecci\xF3n'"},
      {"O'Brien", "E'O\\x27Brien'"},
      {"say \"hi\"", "E'say \\x22hi\\x22'"},
      {"'\"\\", "E'\\x27\\x22\\\\'"},
      {"x'\\", "E'x\\x27\\\\'"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(StrView(sqlQuoteLiteral(P(c.in))), c.out) << c.in;
  }
}

TEST_F(SqlTextTest, IdentifiersDoubleTheirQuotes) {
  const TextCase cases[] = {
      {"clientes", "\"clientes\""},
      {"Mixed Case", "\"Mixed Case\""},
      {"a\"b", "\"a\"\"b\""},
      {"\"", "\"\"\"\""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(StrView(sqlQuoteIdent(P(c.in))), c.out) << c.in;
}

TEST_F(SqlTextTest, APlainNumberNeedsADigit) {
  const struct {
    const char* text;
    bool plain;
  } cases[] = {
      {"0", true},   {"-12", true}, {"+3.5", true}, {".5", true},  {"7.", true},
      {"", false},   {"-", false},  {"+", false},   {".", false},  {"-.", false},
      {"1.2.3", false}, {"1e5", false}, {" 1", false}, {"1;DROP", false}, {"0x10", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sqlIsPlainNumber(P(c.text)), c.plain) << c.text;
}

// Application SQL (a condition, a set list) may use quotes and parentheses, but nothing that
// ends the statement, comments out its rest or hides a quote.
TEST_F(SqlTextTest, ApplicationSqlMustBeOneClause) {
  const struct {
    const char* text;
    bool one;
  } cases[] = {
      {"\"A\" = 'x;y'", true},          {"(a = 1 OR b = 2) AND c <> '--'", true},
      {"name$ = 'a/*b'", true},          {"\"CODE$\" = 1", true},
      {"a = 1; DROP TABLE t", false},    {"a = 1 -- rest", false},
      {"a = 1 /* rest */", false},       {"a = $$x$$", false},
      {"a = $q$x$q$", false},            {"a = 'open", false},
      {"a = 'x\\'", false},             {"(a = 1", false},
      {"a = 1) OR (1 = 1", false},       {"x = f(1, (2))", true},
  };
  for (const auto& c : cases) EXPECT_EQ(sqlIsOneClause(c.text), c.one) << c.text;
  EXPECT_FALSE(sqlIsOneClause(std::string_view("a = 1\0; x", 10)));  // a NUL never passes
  EXPECT_FALSE(sqlIsOneClause(std::string_view("'a\0'", 4)));
}

TEST_F(SqlTextTest, ServerMessagesLoseOnlyTheirLineEndsAndBlanksAndUtf8Marks) {
  // What ends the message itself (a number, a name with digits, a closing quote or an accented
  // letter) stays; only the line ends and blanks the server adds go.
  const TextCase cases[] = {
      {"ERROR:  syntax error at or near \"x\" at character 15\n",
       "ERROR:  syntax error at or near \"x\" at character 15"},
      {"no existe la relaci\xC3\xB3n \xC2\xAB" "tabla\xC2\xBB\n", "no existe la relaci\xF3n \"tabla\""},
      {"permission denied to grant role clerk2\r\n", "permission denied to grant role clerk2"},
      {"ERROR:  permission denied for table t2\nDETAIL:  Key (k)=(42).\n",
       "ERROR:  permission denied for table t2\nDETAIL:  Key (k)=(42)."},
      {"a\xC3\xB1o", "a\xF1o"},
      {"fin\xC3\xB3", "fin\xF3"},
      {"value 12 \t \r\n", "value 12"},
      {"\n", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(StrView(sqlErrorText(P(c.in))), c.out) << c.in;
}

TEST_F(SqlTextTest, SecretsAreMaskedWherever) {
  EXPECT_EQ(StrView(sqlMaskSecret(P("ALTER ROLE \"u\" PASSWORD 's3cr3t';"), P("s3cr3t"))),
            "ALTER ROLE \"u\" PASSWORD '*****';");
  EXPECT_EQ(StrView(sqlMaskSecret(P("x s3cr3t y s3cr3t"), P("s3cr3t"))), "x ***** y *****");
  EXPECT_EQ(StrView(sqlMaskSecret(P("nothing here"), P("s3cr3t"))), "nothing here");
  EXPECT_EQ(StrView(sqlMaskSecret(P("empty secret"), P(""))), "empty secret");
}

TEST_F(SqlTextTest, StatusPairsPassThrough) {
  StrPair failed = StrMake(nullptr, kStatusOutOfMemory);
  EXPECT_EQ(StrStatus(sqlQuoteLiteral(failed)), kStatusOutOfMemory);
  EXPECT_EQ(StrStatus(sqlQuoteIdent(failed)), kStatusOutOfMemory);
}

}  // namespace
}  // namespace rt

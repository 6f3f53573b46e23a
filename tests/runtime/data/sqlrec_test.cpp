// SQL texts of record statements, without a server: literals of every kind of field text, key
// terms with their NULL handling, key chains over several fields, ranges with a common prefix
// and an open bound, orders, combined conditions, set and values lists, counts and reads.
#include "runtime/data/sqlrec.h"

#include <gtest/gtest.h>

#include <string>

#include "datafile_fixture.h"

namespace rt {
namespace {

using dftest::kDups;
using dftest::kItems;
using dftest::kLines;
using dftest::Set;
using vntest::P;
using vntest::S;

class SqlRecTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    DataFileDoorsInstall();
    dftest::DefineDictionary();
  }
  void TearDown() override {
    VarSysSet(kSysSysCompat, 0);
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  template <typename Fn>
  std::string T(Fn fn) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(fn());
    TmpMark(m);
    return v;
  }
};

TEST_F(SqlRecTest, FieldLiteralsQuoteEverythingButPlainNumbers) {
  struct Case {
    std::string text;
    char type;
    const char* sql;
  } cases[] = {
      {"", 'A', "NULL"},
      {"    ", 'A', "NULL"},
      {"ab  ", 'A', "'ab'"},
      {"  ab", 'A', "'  ab'"},
      {"O'Br\"x\\", 'A', "E'O\\x27Br\\x22x\\\\'"},
      {std::string("ab\0cd", 5), 'A', "'ab'"},
      {"12", 'N', "12"},
      {" -1.5 ", '2', "-1.5"},
      {"+5", 'N', "+5"},
      {"   ", 'N', "NULL"},
      {"-", 'N', "'-'"},
      {".", '3', "'.'"},
      {"1,5", 'N', "'1,5'"},
      {"12a", 'N', "'12a'"},
      {"1 OR 1=1", 'N', "'1 OR 1=1'"},
      {"0); DROP TABLE x; --", 'L', "'0); DROP TABLE x; --'"},
      {"20240131", 'D', "'20240131'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T([&] { return sqlFieldLiteral(P(c.text), c.type); }), c.sql) << c.text;
  }
}

TEST_F(SqlRecTest, KeyTermsPlaceNullBeforeEveryValue) {
  struct Case {
    uint16_t op;
    const char* literal;
    char type;
    const char* sql;
  } cases[] = {
      {1, "'x'", 'A', "\"C\" = 'x'"},
      {1, "NULL", 'A', "(\"C\" = '' OR \"C\" IS NULL)"},
      {2, "NULL", 'A', "\"C\" > ''"},
      {2, "'x'", 'A', "\"C\" > 'x'"},
      {3, "NULL", 'A', "(\"C\" >= '' OR \"C\" IS NULL)"},
      {3, "'x'", 'A', "\"C\" >= 'x'"},
      {4, "'x'", 'A', "(\"C\" < 'x' OR \"C\" IS NULL)"},
      {4, "NULL", 'A', "\"C\" < ''"},
      {5, "'x'", 'A', "(\"C\" <= 'x' OR \"C\" IS NULL)"},
      {6, "'x'", 'A', "(\"C\" <> 'x' OR \"C\" IS NULL)"},
      {7, "NULL", 'A', "(\"C\" = '' OR \"C\" IS NULL)"},
      {8, "'x'", 'A', "(\"C\" <> 'x' OR \"C\" IS NULL)"},
      // A numeric NULL lies below the negative numbers too: it never stands for 0.
      {1, "NULL", 'N', "\"C\" IS NULL"},
      {2, "NULL", 'N', "\"C\" IS NOT NULL"},
      {3, "NULL", 'N', "TRUE"},
      {4, "NULL", 'N', "FALSE"},
      {5, "NULL", 'N', "\"C\" IS NULL"},
      {2, "-5", 'N', "\"C\" > -5"},
      {4, "5", '2', "(\"C\" < 5 OR \"C\" IS NULL)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T([&] { return sqlKeyTerm(P("C"), c.op, P(c.literal), c.type); }), c.sql) << c.op << " " << c.literal;
  }
  EXPECT_EQ(T([&] { return sqlKeyTerm(P("a\"b"), 1, P("1"), 'N'); }), "\"a\"\"b\" = 1");
}

TEST_F(SqlRecTest, KeyWhereChainsTheFieldsItReaches) {
  ASSERT_EQ(Set(kLines, "SER", "A"), kStatusOk);
  ASSERT_EQ(Set(kLines, "NUM", "7"), kStatusOk);
  ASSERT_EQ(Set(kLines, "LIN", "2"), kStatusOk);
  const std::string key = dftest::KeyOf(kLines, 1);
  ASSERT_EQ(key.size(), 11u);
  EXPECT_EQ(T([&] { return sqlKeyWhere(P(key), kLines, 1, kSqlOpEq); }),
            "\"SER\" = 'A' AND \"NUM\" = 7 AND \"LIN\" = 2");
  EXPECT_EQ(T([&] { return sqlKeyWhere(P(key), kLines, 1, kSqlOpGe); }),
            "\"SER\" > 'A' OR (\"SER\" = 'A' AND \"NUM\" > 7) OR (\"SER\" = 'A' AND \"NUM\" = 7 AND \"LIN\" >= 2)");
  EXPECT_EQ(T([&] { return sqlKeyWhere(P(key), kLines, 1, kSqlOpLt); }),
            "(\"SER\" < 'A' OR \"SER\" IS NULL) OR (\"SER\" = 'A' AND (\"NUM\" < 7 OR \"NUM\" IS NULL)) OR "
            "(\"SER\" = 'A' AND \"NUM\" = 7 AND (\"LIN\" < 2 OR \"LIN\" IS NULL))");
  // A value shorter than the key covers the fields it reaches; an empty first field is '' or NULL.
  EXPECT_EQ(T([&] { return sqlKeyWhere(P(key.substr(0, 2)), kLines, 1, kSqlOpEq); }), "\"SER\" = 'A'");
  EXPECT_EQ(T([&] { return sqlKeyWhere(P(std::string("  ") + key.substr(2, 6)), kLines, 1, kSqlOpEq); }),
            "(\"SER\" = '' OR \"SER\" IS NULL) AND \"NUM\" = 7");
  EXPECT_EQ(T([&] { return sqlKeyWhere(kStrEmpty, kLines, 1, kSqlOpEq); }), "");
}

TEST_F(SqlRecTest, RangeWhereKeepsTheCommonPrefixAndAnOpenBound) {
  ASSERT_EQ(Set(kLines, "SER", "A"), kStatusOk);
  ASSERT_EQ(Set(kLines, "NUM", "7"), kStatusOk);
  ASSERT_EQ(Set(kLines, "LIN", "1"), kStatusOk);
  const std::string from = dftest::KeyOf(kLines, 1);
  ASSERT_EQ(Set(kLines, "LIN", "9"), kStatusOk);
  const std::string to = dftest::KeyOf(kLines, 1);
  EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P(from), P(to), kStrEmpty, kSqlOpGt); }),
            "\"SER\" = 'A' AND \"NUM\" = 7 AND ROW(\"SER\",\"NUM\",\"LIN\") > ROW('A',7,1) AND \"LIN\" <= 9 AND "
            "(\"LIN\" <= 9 OR \"LIN\" IS NULL)");
  // Descending towards the bound the limit looks the other way.
  EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P(to), P(from), kStrEmpty, kSqlOpLt); }),
            "\"SER\" = 'A' AND \"NUM\" = 7 AND \"LIN\" <= 9 AND (\"LIN\" < 9 OR \"LIN\" IS NULL) AND \"LIN\" >= 1");
  const std::string open = from.substr(0, 2) + "\xFF";
  EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P(from), P(open), P("\"ITEM\" = 'x' OR \"ITEM\" = 'y'"),
                                         kSqlOpGt); }),
            "\"SER\" = 'A' AND ROW(\"SER\",\"NUM\",\"LIN\") > ROW('A',7,1) AND (\"ITEM\" = 'x' OR \"ITEM\" = 'y')");
  // Value and bound equal: ">" keeps the last field out of the prefix, ">=" takes them all.
  EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P(from), P(from), kStrEmpty, kSqlOpGt); }),
            "\"SER\" = 'A' AND \"NUM\" = 7 AND ROW(\"SER\",\"NUM\",\"LIN\") > ROW('A',7,1) AND \"LIN\" <= 1 AND "
            "(\"LIN\" <= 1 OR \"LIN\" IS NULL)");
  EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P(from), P(from), kStrEmpty, kSqlOpGe); }),
            "\"SER\" = 'A' AND \"NUM\" = 7 AND \"LIN\" = 1");
  // Texts that agree only on part of a field share no prefix: the longer one's rest still
  // belongs to that field (codes from "43" to "4399"), not to the next one.
  EXPECT_EQ(T([&] { return sqlCountQuery(kItems, 1, P("43"), P("4399"), kStrEmpty); }),
            "SELECT COUNT (*) FROM \"items\" WHERE \"CODE\" >= '43' AND \"CODE\" <= '4399' AND "
            "(\"CODE\" <= '4399' OR \"CODE\" IS NULL);");
  EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P("A"), P("A      7"), kStrEmpty, kSqlOpGe); }),
            "\"SER\" >= 'A' AND \"SER\" <= 'A' AND ((\"SER\" < 'A' OR \"SER\" IS NULL) OR (\"SER\" = 'A' AND "
            "(\"NUM\" <= 7 OR \"NUM\" IS NULL)))");
}

TEST_F(SqlRecTest, ChainsLookingUpAreSaidByTheRowOfTheKeysColumns) {
  // With no blank field in the value, the row comparison says what the chain says, in a form
  // that an index in key order enters at the value itself instead of reading from the first
  // row (or from the first row of the first field's value). A blank field below the first
  // stops the row there, the chain going on as a filter; a NULL (empty) first value has rows
  // below it that only NULL reaches, so it gets no lead.
  ASSERT_EQ(Set(kLines, "SER", "A"), kStatusOk);
  ASSERT_EQ(Set(kLines, "NUM", "7"), kStatusOk);
  ASSERT_EQ(Set(kLines, "LIN", "1"), kStatusOk);
  const std::string key = dftest::KeyOf(kLines, 1);
  ASSERT_EQ(Set(kLines, "LIN", ""), kStatusOk);
  const std::string midBlank = dftest::KeyOf(kLines, 1);
  ASSERT_EQ(Set(kLines, "LIN", "1"), kStatusOk);
  ASSERT_EQ(Set(kLines, "NUM", ""), kStatusOk);
  const std::string firstOnly = dftest::KeyOf(kLines, 1);
  ASSERT_EQ(Set(kLines, "NUM", "7"), kStatusOk);
  ASSERT_EQ(Set(kLines, "SER", ""), kStatusOk);
  const std::string blank = dftest::KeyOf(kLines, 1);
  struct Case {
    std::string value;
    uint16_t op;
    const char* sql;
  } cases[] = {
      {key, kSqlOpGt, "ROW(\"SER\",\"NUM\",\"LIN\") > ROW('A',7,1)"},
      {key, kSqlOpGe, "ROW(\"SER\",\"NUM\",\"LIN\") >= ROW('A',7,1)"},
      {midBlank, kSqlOpGe,
       "ROW(\"SER\",\"NUM\") >= ROW('A',7) AND (\"SER\" > 'A' OR (\"SER\" = 'A' AND \"NUM\" > 7) OR "
       "(\"SER\" = 'A' AND \"NUM\" = 7 AND TRUE))"},
      {firstOnly, kSqlOpGt,
       "\"SER\" >= 'A' AND (\"SER\" > 'A' OR (\"SER\" = 'A' AND \"NUM\" IS NOT NULL) OR "
       "(\"SER\" = 'A' AND \"NUM\" IS NULL AND \"LIN\" > 1))"},
      {blank, kSqlOpGt,
       "\"SER\" > '' OR ((\"SER\" = '' OR \"SER\" IS NULL) AND \"NUM\" > 7) OR "
       "((\"SER\" = '' OR \"SER\" IS NULL) AND \"NUM\" = 7 AND \"LIN\" > 1)"},
      // Looking down, NULL rows lie below every value: no single lead.
      {key, kSqlOpLt,
       "(\"SER\" < 'A' OR \"SER\" IS NULL) OR (\"SER\" = 'A' AND (\"NUM\" < 7 OR \"NUM\" IS NULL)) OR "
       "(\"SER\" = 'A' AND \"NUM\" = 7 AND (\"LIN\" < 1 OR \"LIN\" IS NULL))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T([&] { return sqlRangeWhere(kLines, 1, P(c.value), kStrEmpty, kStrEmpty, c.op); }), c.sql)
        << c.op << " [" << c.value << "]";
  }
  // A move back from a value asks the values below it first, each part one range of the index.
  const std::string desc = "\"SER\" DESC NULLS LAST,\"NUM\" DESC NULLS LAST,\"LIN\" DESC NULLS LAST";
  EXPECT_EQ(T([&] { return sqlReadOneText(kLines, 1, P(key), kMovePrevious, kStrEmpty, kStrEmpty, 1); }),
            "SELECT * FROM \"lines\" WHERE \"SER\" <= 'A' AND ((\"SER\" < 'A' OR \"SER\" IS NULL) OR "
            "(\"SER\" = 'A' AND (\"NUM\" < 7 OR \"NUM\" IS NULL)) OR "
            "(\"SER\" = 'A' AND \"NUM\" = 7 AND (\"LIN\" < 1 OR \"LIN\" IS NULL))) ORDER BY " +
                desc + " LIMIT 1;");
  EXPECT_EQ(T([&] { return sqlReadOneText(kLines, 1, P(blank), kMovePrevious, kStrEmpty, kStrEmpty, 1); }),
            "SELECT * FROM \"lines\" WHERE \"SER\" <= '' AND (\"SER\" < '' OR "
            "((\"SER\" = '' OR \"SER\" IS NULL) AND (\"NUM\" < 7 OR \"NUM\" IS NULL)) OR "
            "((\"SER\" = '' OR \"SER\" IS NULL) AND \"NUM\" = 7 AND (\"LIN\" < 1 OR \"LIN\" IS NULL))) ORDER BY " +
                desc + " LIMIT 1;");
}

TEST_F(SqlRecTest, OrdersFollowTheKeyOrTheFirstThreeFields) {
  EXPECT_EQ(T([&] { return sqlOrderBy(kItems, 1, false); }),
            "\"CODE\" NULLS FIRST,\"QTY\" NULLS FIRST,\"TEXT\" NULLS FIRST");
  EXPECT_EQ(T([&] { return sqlOrderBy(kLines, 1, true); }),
            "\"SER\" DESC NULLS LAST,\"NUM\" DESC NULLS LAST,\"LIN\" DESC NULLS LAST");
  EXPECT_EQ(T([&] { return sqlOrderBy(kLines, 2, false); }), "\"ITEM\" NULLS FIRST");
  VarSysSetBits(kSysSysCompat, kSysCompatNoNullsOrder, true);
  EXPECT_EQ(T([&] { return sqlOrderBy(kItems, 1, false); }), "\"CODE\",\"QTY\",\"TEXT\"");
  EXPECT_EQ(T([&] { return sqlOrderBy(kLines, 2, true); }), "\"ITEM\" DESC");
}

TEST_F(SqlRecTest, CombinedConditionsKeepTheirMeaning) {
  struct Case {
    const char* a;
    uint16_t mode;
    const char* b;
    const char* sql;
  } cases[] = {
      {"a OR b", 1, "c", "(a OR b) AND c"},
      {"(a OR b)", 1, "c", "(a OR b) AND c"},
      {"x = 'p OR q'", 1, "c", "x = 'p OR q' AND c"},
      {"x = E'\\x27) OR (1'", 1, "c", "x = E'\\x27) OR (1' AND c"},
      {"a AND b", 2, "c or d", "(a AND b) OR c or d"},
      {"", 1, "c", "c"},
      {"a", 1, "", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T([&] { return sqlCombineWhere(P(c.a), c.mode, P(c.b)); }), c.sql) << c.a;
  }
}

TEST_F(SqlRecTest, SetAndValuesListsCarryTheRecord) {
  ASSERT_EQ(Set(kItems, "CODE", "C1"), kStatusOk);
  ASSERT_EQ(Set(kItems, "QTY", "5"), kStatusOk);
  ASSERT_EQ(BufCopy(kItems, kBufCopyToOld), kStatusOk);
  EXPECT_EQ(T([&] { return sqlSetList(kItems); }), "");
  EXPECT_EQ(T([&] { return sqlValuesList(kItems); }), "'C1',5,NULL");
  ASSERT_EQ(Set(kItems, "TEXT", "it's"), kStatusOk);
  ASSERT_EQ(Set(kItems, "QTY", "-12"), kStatusOk);
  EXPECT_EQ(T([&] { return sqlSetList(kItems); }), "\"QTY\" = -12,\"TEXT\" = E'it\\x27s'");
}

TEST_F(SqlRecTest, CountAndReadStatements) {
  EXPECT_EQ(T([&] { return sqlCountQuery(kItems, 0, kStrEmpty, kStrEmpty, kStrEmpty); }),
            "SELECT COUNT (*) FROM \"items\";");
  EXPECT_EQ(T([&] { return sqlCountQuery(kItems, 1, P("C1"), P("C1"), kStrEmpty); }),
            "SELECT COUNT (*) FROM \"items\" WHERE \"CODE\" = 'C1';");
  const std::string order = "\"GRP\" NULLS FIRST,\"NOTE\" NULLS FIRST,\"AMT\" NULLS FIRST";
  const std::string desc = "\"GRP\" DESC NULLS LAST,\"NOTE\" DESC NULLS LAST,\"AMT\" DESC NULLS LAST";
  struct Case {
    uint16_t flags;
    std::string sql;
  } cases[] = {
      {0, "SELECT * FROM \"dups\" WHERE \"GRP\" = 'G1' ORDER BY " + order + " LIMIT 1;"},
      {2, "SELECT * FROM \"dups\" WHERE \"GRP\" >= 'G1' ORDER BY " + order + " LIMIT 1;"},
      {16, "SELECT * FROM \"dups\" WHERE \"GRP\" > 'G1' ORDER BY " + order + " LIMIT 1;"},
      {20, "SELECT * FROM \"dups\" WHERE \"GRP\" <= 'G1' AND (\"GRP\" < 'G1' OR \"GRP\" IS NULL) ORDER BY " + desc +
               " LIMIT 1;"},
      {32, "SELECT * FROM \"dups\" ORDER BY " + desc + " LIMIT 1;"},
      {36, "SELECT * FROM \"dups\" ORDER BY " + order + " LIMIT 1;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(T([&] { return sqlReadOneText(kDups, 1, P("G1"), c.flags, kStrEmpty, kStrEmpty, 1); }), c.sql)
        << c.flags;
  }
  EXPECT_EQ(T([&] { return sqlReadOneText(kDups, 1, P("G1"), 16, kStrEmpty, kStrEmpty, kSqlPageRows); }),
            "SELECT * FROM \"dups\" WHERE \"GRP\" > 'G1' ORDER BY " + order + " LIMIT 512;");
}

}  // namespace
}  // namespace rt

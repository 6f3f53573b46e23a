// Conditions as SQL texts, without a server: every comparison operator on numeric and text
// fields with the rows a NULL column belongs to, patterns, grouping of && and || as the 4GL
// groups them, terms that cannot be written (left out only where that keeps every row the
// condition accepts), hostile values, errors, the already-SQL mode and assignment lists.
#include "runtime/core/coreinstall.h"
#include "runtime/data/cond.h"

#include <gtest/gtest.h>

#include <string>

#include "datafile_fixture.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/sql.h"

namespace rt {
namespace {

using dftest::kItems;
using dftest::kNums;
using dftest::Set;
using vntest::P;
using vntest::S;

class CondTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    dftest::DefineDictionary();
  }
  void TearDown() override {
    VarSysSet(kSysAuxStat, 0);
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  // The SQL text (or "#status") and whether it is exact.
  std::string Sql(const std::string& cond, uint16_t mode = kCondForScan, bool* exact = nullptr,
                  uint16_t file = kItems) {
    bool e = false;
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair p = DataFileCondTranslate(file, P(cond), mode, &e);
    std::string out = StrIsStatus(p) ? "#" + std::to_string(StrStatus(p)) : S(p);
    TmpMark(m);
    if (exact != nullptr) *exact = e;
    return out;
  }
  std::string List(const std::string& list, uint16_t file = kItems) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair p = DataFileCondListToSql(file, P(list));
    std::string out = StrIsStatus(p) ? "#" + std::to_string(StrStatus(p)) : S(p);
    TmpMark(m);
    return out;
  }
  static std::string Quote(const std::string& text) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string out = S(sqlQuoteLiteral(P(text)));
    TmpMark(m);
    return out;
  }
};

// File 1: CODE A6, QTY N8, TEXT A30. File 4: VAL N6, NAME A10.
TEST_F(CondTest, ComparisonsOfNumericFieldsAdmitNullWhereZeroBelongs) {
  struct Case {
    const char* cond;
    const char* sql;
  } cases[] = {
      {"QTY{1}==0", "(\"QTY\" IS NULL OR \"QTY\" = 0)"},
      {"QTY{1}==7", "\"QTY\" = 7"},
      {"QTY{1}<100", "(\"QTY\" IS NULL OR \"QTY\" < 100)"},
      {"QTY{1}<-5", "\"QTY\" < -5"},
      {"QTY{1}<=0", "(\"QTY\" IS NULL OR \"QTY\" <= 0)"},
      {"QTY{1}>-5", "(\"QTY\" IS NULL OR \"QTY\" > -5)"},
      {"QTY{1}>0", "\"QTY\" > 0"},
      {"QTY{1}>=1.5", "\"QTY\" >= 1.5"},
      {"QTY{1}>=0", "(\"QTY\" IS NULL OR \"QTY\" >= 0)"},
      {"QTY{1}<>3", "(\"QTY\" IS NULL OR \"QTY\" <> 3)"},
      {"QTY{1}<>0", "\"QTY\" <> 0"},
      {"QTY{1}==2*3+1", "\"QTY\" = 7"},        // the value is the whole operand
      {"QTY{1}=='12'", "\"QTY\" = 12"},        // a text read as a number, as the 4GL does
      {"QTY{1} == 4", "\"QTY\" = 4"},          // blanks next to operators
  };
  for (const Case& c : cases) {
    bool exact = false;
    EXPECT_EQ(Sql(c.cond, kCondForScan, &exact), c.sql) << c.cond;
    EXPECT_TRUE(exact) << c.cond;
    EXPECT_EQ(Sql(c.cond, kCondForSet), c.sql) << c.cond;
  }
}

// The selection's form of a text field: the column padded to the field's length, as the record
// holds it and the 4GL compares it.
std::string Padded(const char* column, int length) {
  return std::string("rpad(coalesce(\"") + column + "\"::text, ''), " + std::to_string(length) + ") COLLATE \"C\"";
}

TEST_F(CondTest, ComparisonsOfTextFieldsCompareThePaddedFieldForScansAndSelectionsAlike) {
  // The column padded to the field's length, as the record holds it and the 4GL compares it,
  // against the value as written: a scan's filter and a selection (count, delete, update) take
  // the same rows, exactly the ones the records' own evaluation accepts.
  const std::string code = Padded("CODE", 6);
  struct Case {
    const char* cond;
    std::string sql;
  } cases[] = {
      {"CODE{1}=='X'", code + " = 'X'"},
      {"CODE{1}=='X  '", code + " = 'X  '"},
      {"CODE{1}==''", code + " = ''"},
      {"CODE{1}>'B'", code + " > 'B'"},
      {"CODE{1}>'B     '", code + " > 'B     '"},
      {"CODE{1}>=''", code + " >= ''"},
      {"CODE{1}>''", code + " > ''"},
      {"CODE{1}<'B'", code + " < 'B'"},
      {"CODE{1}<='B'", code + " <= 'B'"},
      {"CODE{1}<>'B'", code + " <> 'B'"},
      {"CODE{1}<>'B     '", code + " <> 'B     '"},
      {"CODE{1}<'GA*'", code + " < 'GA*'"},  // a "*" is a pattern only after "=="
  };
  for (const Case& c : cases) {
    for (uint16_t mode : {kCondForScan, kCondForSet}) {
      bool exact = false;
      EXPECT_EQ(Sql(c.cond, mode, &exact), c.sql) << c.cond << " mode " << mode;
      EXPECT_TRUE(exact) << c.cond << " mode " << mode;
    }
  }
}

TEST_F(CondTest, PatternsBecomeIlikeWithTheirSpecialCharactersEscaped) {
  bool exact = false;
  EXPECT_EQ(Sql("CODE{1}=='GAR*'", kCondForScan, &exact), "\"CODE\" ILIKE 'GAR%'");
  EXPECT_TRUE(exact);
  // The 4GL ignores what follows the first "*": so does the SQL.
  EXPECT_EQ(Sql("CODE{1}=='GA*R'"), "\"CODE\" ILIKE 'GA%'");
  EXPECT_EQ(Sql("TEXT{1}=='*ABC*'"), "\"TEXT\" ILIKE '%ABC%'");
  EXPECT_EQ(Sql("TEXT{1}=='*ABC'"), "\"TEXT\" ILIKE '%ABC%'");
  EXPECT_EQ(Sql("CODE{1}=='GA *'", kCondForScan, &exact), "\"CODE\" ILIKE 'GA%'");
  EXPECT_FALSE(exact);
  // LIKE's own characters in the value match themselves only.
  EXPECT_EQ(Sql("TEXT{1}=='5%_\\*'"), "\"TEXT\" ILIKE " + Quote("5\\%\\_\\\\%"));
  // A pattern of blanks alone says nothing the server could use.
  EXPECT_EQ(Sql("CODE{1}=='  *'"), "");
  // After another operator a "*" is a character of the value.
  EXPECT_EQ(Sql("CODE{1}<>'GA*'"), Padded("CODE", 6) + " <> 'GA*'");
  VarSysSetBits(kSysAuxStat, kAuxStatNoStarPatterns, true);
  EXPECT_EQ(Sql("CODE{1}=='GA*'"), Padded("CODE", 6) + " = 'GA*'");
}

TEST_F(CondTest, TermsJoinAsThe4glGroupsThem) {
  const std::string code = Padded("CODE", 6);
  struct Case {
    const char* cond;
    std::string sql;
    bool exact;
  } cases[] = {
      {"QTY{1}<100&&CODE{1}=='X'", "(\"QTY\" IS NULL OR \"QTY\" < 100) AND " + code + " = 'X'", true},
      {"CODE{1}=='A'||CODE{1}=='B'", code + " = 'A'" + " OR " + code + " = 'B'", true},
      // Equal precedence, left to right: (A || B) && C.
      {"CODE{1}=='A'||CODE{1}=='B'&&QTY{1}>2", "(" + code + " = 'A'" + " OR " + code + " = 'B'" + ") AND \"QTY\" > 2", true},
      {"QTY{1}>2&&CODE{1}=='A'||CODE{1}=='B'", "(\"QTY\" > 2 AND " + code + " = 'A'" + ") OR " + code + " = 'B'", true},
      {"QTY{1}>2&&(CODE{1}=='A'||CODE{1}=='B')", "\"QTY\" > 2 AND (" + code + " = 'A'" + " OR " + code + " = 'B'" + ")", true},
      {"(QTY{1}>2&&(CODE{1}=='A'||CODE{1}=='B'))", "(\"QTY\" > 2 AND (" + code + " = 'A'" + " OR " + code + " = 'B'" + "))", true},
      {"QTY{1}>2&CODE{1}=='A'", "\"QTY\" > 2 AND " + code + " = 'A'", true},
      // "@" and "@@" take one side or the other, not both: OR holds them all, not exactly.
      {"QTY{1}==1@@QTY{1}==2", "\"QTY\" = 1 OR \"QTY\" = 2", false},
      {"QTY{1}==1@QTY{1}==2", "\"QTY\" = 1 OR \"QTY\" = 2", false},
      // Terms without a field of the file are left out of a conjunction...
      {"LIMIT#>0&&CODE{1}=='X'", code + " = 'X'", false},
      {"CODE{1}=='X'&&NAME{4}=='Y'", code + " = 'X'", false},
      // ...arithmetic on the field and other fields of the row too, with nothing left dangling...
      {"QTY{1}+5>10&&CODE{1}=='X'", code + " = 'X'", false},
      {"QTY{1}>QTY{1}&&CODE{1}=='X'", code + " = 'X'", false},
      {"QTY{1}>FN#ABS(QTY{})&&CODE{1}=='X'", code + " = 'X'", false},
      {"QTY{1}>1>0&&CODE{1}=='X'", code + " = 'X'", false},
      {"'X'==CODE{1}&&QTY{1}>1", "\"QTY\" > 1", false},
      // ...but a disjunction with such a term could accept any row: no filter at all.
      {"CODE{1}=='X'||ALL#==1", "", false},
      // A side that lets more rows through keeps the disjunction a superset.
      {"CODE{1}=='A'&&LIMIT#>0||CODE{1}=='B'", code + " = 'A'" + " OR " + code + " = 'B'", false},
      {"(CODE{1}=='A'||ALL#==1)&&QTY{1}>1", "\"QTY\" > 1", false},
      {"LIMIT#>0", "", false},
      {"", "", true},
      {"X#=1;CODE{1}=='A'", "", false},  // the value of a text is its last expression
      {"CODE{1}='A'", "", false},        // an assignment, not a comparison
      {"TEXT{1}", "", false},
  };
  for (const Case& c : cases) {
    bool exact = !c.exact;
    EXPECT_EQ(Sql(c.cond, kCondForSet, &exact), c.sql) << c.cond;
    EXPECT_EQ(exact, c.exact) << c.cond;
  }
}

TEST_F(CondTest, ValuesAreEvaluatedOnceAndOtherFilesGiveTheirCurrentValues) {
  ASSERT_EQ(Set(kNums, "NAME", "ZZ"), kStatusOk);
  EXPECT_EQ(Sql("CODE{1}==NAME{4}"), Padded("CODE", 6) + " = 'ZZ        '");
  EXPECT_EQ(Sql("CODE{1}==FN$TRIM(NAME{4})+'9'"), Padded("CODE", 6) + " = 'ZZ9'");
  ASSERT_EQ(ExpExecStmt(P("LIM#=40")), kStatusOk);
  EXPECT_EQ(Sql("QTY{1}>LIM#/2"), "\"QTY\" > 20");
  // Translating file 4, its own fields become its columns.
  EXPECT_EQ(Sql("VAL{4}>=1&&NAME{4}=='A'", kCondForSet, nullptr, kNums), "\"VAL\" >= 1 AND " + Padded("NAME", 10) + " = 'A'");
}

TEST_F(CondTest, HostileValuesStayLiterals) {
  const char* values[] = {"x' OR '1'='1", "a\"b", "x'); DROP TABLE items; --", "back\\slash'", "%_"};
  for (const char* v : values) {
    // The value reaches the condition through a variable, as typed by a user.
    ASSERT_EQ(VarAssign(P("V$"), P(v)), kStatusOk) << v;
    EXPECT_EQ(Sql("TEXT{1}==V$"), Padded("TEXT", 30) + " = " + Quote(v)) << v;
  }
  EXPECT_EQ(Sql("TEXT{1}=='it\"s'"), Padded("TEXT", 30) + " = " + Quote("it\"s"));
  EXPECT_EQ(Quote("x' OR '1'='1").find("' OR '"), std::string::npos);
}

TEST_F(CondTest, ErrorsComeBackAsStatuses) {
  EXPECT_EQ(Sql("CODE{1}=='A'+5"), "#147");
  EXPECT_NE(dftest::Incidents().find("CODE{1}=='A'+5"), std::string::npos) << dftest::Incidents();
  EXPECT_EQ(Sql("(CODE{1}=='A'"), "#129");
  EXPECT_EQ(Sql("CODE{1}=='A' 'B'"), "#147");
}

TEST_F(CondTest, AlreadySqlConditionsPassOnlyAsOneSearchCondition) {
  VarSysSetBits(kSysAuxStat, kAuxStatNoSqlConditions, true);
  bool exact = false;
  EXPECT_EQ(Sql("\"CODE\" = 'A;B' AND \"QTY\" > 1", kCondForScan, &exact), "\"CODE\" = 'A;B' AND \"QTY\" > 1");
  EXPECT_TRUE(exact);
  EXPECT_EQ(Sql("\"CODE\" = 'A'; DELETE FROM items"), "#147");
  EXPECT_EQ(Sql("\"CODE\" = 'A' -- rest"), "#147");
  EXPECT_EQ(Sql("\"CODE\" = 'A' /* x */"), "#147");
  EXPECT_EQ(Sql("\"CODE\" = 'A"), "#147");
  EXPECT_EQ(Sql("\"CODE\" = E'\\''"), "#147");
  EXPECT_EQ(Sql("(\"CODE\" = 'A'))"), "#147");
  // Dollar-quoted texts hide quotes, ";" and comments from the check.
  EXPECT_EQ(Sql("\"CODE\" = $$'$$; DELETE FROM items; SELECT '"), "#147");
  EXPECT_EQ(Sql("\"CODE\" = $t$'$t$ OR 1=1 --'"), "#147");
  EXPECT_EQ(Sql("\"CODE\" = ''||$$'$$ OR 1=1 /*'"), "#147");
  // A "$" inside an unquoted name is part of the name.
  EXPECT_EQ(Sql("price$eur > 1 AND x$ = 'a$$'"), "price$eur > 1 AND x$ = 'a$$'");
}

TEST_F(CondTest, AssignmentListsBecomeSetLists) {
  EXPECT_EQ(List("QTY{1}=5;TEXT{1}=''"), "\"QTY\" = 5,\"TEXT\" = NULL");
  EXPECT_EQ(List("TEXT{1}='x'' OR 1=1 --';CODE{1}=3*2"), "\"TEXT\" = " + Quote("x'' OR 1=1 --") + ",\"CODE\" = '6'");
  EXPECT_EQ(List("QTY{1}='';QTY{1}=-2.5"), "\"QTY\" = NULL,\"QTY\" = -2.5");
  EXPECT_EQ(List(""), "");
  const char* refused[] = {
      "QTY{1}=QTY{1}+1",   // a value of the row
      "QTY{1}==5",         // a comparison
      "NAME{4}='A'",       // a field of another file
      "QTY{1}='abc'",      // no number for a numeric column
      "X#=5",              // no field
      "QTY{1}=A#=5",       // a second assignment
      "QTY{1}=",           // no value
      "TEXT{1}='a",        // an open quote
  };
  for (const char* r : refused) EXPECT_EQ(List(r), "#147") << r;
}

}  // namespace
}  // namespace rt

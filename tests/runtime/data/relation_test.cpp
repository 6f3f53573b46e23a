// Relation-update lines without a database: loading them by file and number into slot 7, the
// lists of numbers an option selects, unloading to a level, the default option, and the SQL
// expansion of [..] groups that turns 4GL values into SQL literals.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/relation.h"

#include <gtest/gtest.h>

#include <string>

#include "datafile_fixture.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"

namespace rt {
namespace {

using dftest::kItems;
using dftest::kLines;
using vntest::P;
using vntest::S;

class RelationTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    dftest::DefineDictionary();
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("LD:test")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(VN_FIXTURES_DIR "/relation")), kStatusOk);
  }
  void TearDown() override {
    DynStrPopTo(kSlotRelUpdate, 0);
    VarSysSet(kSysSgn, 0);
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  static std::string Entry(uint16_t i) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(DynStrGet(kSlotRelUpdate, i));
    TmpMark(m);
    return v;
  }
  static std::string List(uint16_t file, const char* option) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair list = RelUpdateExprList(file, P(option));
    std::string v = StrIsStatus(list) ? "<status " + std::to_string(StrStatus(list)) + ">" : S(list);
    TmpMark(m);
    return v;
  }
  // The evaluator's own status for a text that does not evaluate.
  static Status Evaluated(const char* text) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status st = ExpEvaluate(P(text));
    TmpMark(m);
    EXPECT_GE(st, kStatusFatal);
    return st;
  }
  static std::string Expand(const std::string& text) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair out = RelSqlExpand(P(text));
    std::string v = StrIsStatus(out) ? "<status " + std::to_string(StrStatus(out)) + ">" : S(out);
    TmpMark(m);
    return v;
  }
};

TEST_F(RelationTest, LoadStoresEachFilesLinesByNumberFromItsStart) {
  // Two entries left by an earlier load: this file's lines start after them.
  ASSERT_EQ(DynStrPush(kSlotRelUpdate, P("other")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotRelUpdate, P("other")), kStatusOk);
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kLines)->relUpdateStart, 2);
  EXPECT_EQ(Entry(2), "third");                  // leading blanks removed
  EXPECT_EQ(Entry(3), "one");
  EXPECT_EQ(Entry(4), "");
  EXPECT_EQ(Entry(5), "three-a;three-b");        // one number, one entry, in file order
  EXPECT_EQ(Entry(0), "other");
  EXPECT_EQ(DynStrCount(kSlotRelUpdate), 6);
  // Loaded lines are not loaded twice.
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotRelUpdate), 6);

  ASSERT_EQ(RelUpdateLoad(kItems, kStrEmpty), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->relUpdateStart, 6);
  EXPECT_EQ(Entry(6), "first;second");
}

TEST_F(RelationTest, ExprListJoinsNumberZeroAndTheChosenNumbersOfItsOwnFile) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  ASSERT_EQ(RelUpdateLoad(kItems, kStrEmpty), kStatusOk);
  struct Case {
    const char* option;
    const char* lines;
  } cases[] = {
      {"", "third"},
      {"3", "third;three-a;three-b"},
      {"'1,3'", "third;one;three-a;three-b"},
      {"2", "third"},          // an empty number adds nothing
      {"4", "third"},          // past this file's lines: never the next file's number 0
      {"NONE", ""},
      {"1+2", "third;three-a;three-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(List(kLines, c.option), c.lines) << c.option;
  EXPECT_EQ(List(kItems, ""), "first;second");
  // A file whose lines are not loaded has none.
  EXPECT_EQ(List(dftest::kDups, "1"), "");
  // An option that does not evaluate is its status.
  EXPECT_EQ(List(kLines, "(1"), "<status " + std::to_string(Evaluated("(1")) + ">");
}

TEST_F(RelationTest, NoneLoadsNothingAndUnloadForgetsEveryFileAboveTheLevel) {
  ASSERT_EQ(RelUpdateLoad(kLines, P(kRelOptionNone)), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kLines)->relUpdateStart, -1);
  EXPECT_EQ(DynStrCount(kSlotRelUpdate), 0);

  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  ASSERT_EQ(RelUpdateLoad(kItems, kStrEmpty), kStatusOk);
  ASSERT_EQ(RelUpdateUnload(kItems, 4), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotRelUpdate), 4);
  EXPECT_EQ(DataFileCtrl(kItems)->relUpdateStart, -1);
  EXPECT_EQ(DataFileCtrl(kLines)->relUpdateStart, 0);
  // Unloading below both, named by either file, forgets both.
  ASSERT_EQ(RelUpdateUnload(kItems, 0), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kLines)->relUpdateStart, -1);
  EXPECT_EQ(List(kLines, "1"), "");
  // A missing file loads no line and still counts as loaded.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("ZZ:none")), kStatusOk);
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kLines)->relUpdateStart, 0);
  EXPECT_EQ(List(kLines, "1"), "");
}

TEST_F(RelationTest, ExprGivesTheDefaultOptionFromTheEntriesAdded) {
  auto expr = [](const char* option, uint16_t level) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(RelUpdateExpr(P(option), level));
    TmpMark(m);
    return v;
  };
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);  // four entries
  EXPECT_EQ(expr("NONE", 0), "");
  EXPECT_EQ(expr("3,4", 0), "3,4");
  EXPECT_EQ(expr("", 2), "1");
  EXPECT_EQ(expr("", 3), "1");
  EXPECT_EQ(expr("", 4), "");
  VarSysSet(kSysCurFil, kLines);
  EXPECT_EQ(expr("", 0), "");  // more than two, and the file has no N_LINE
  ASSERT_EQ(DictAddFile(0, P("docs"), kStrEmpty), kStatusOk);
  char t[] = "NN";
  ASSERT_EQ(DictAddField(P("DOC"), 4, t[0]), kStatusOk);
  ASSERT_EQ(DictAddField(P("N_LINE"), 3, t[1]), kStatusOk);
  VarSysSet(kSysCurFil, 5);
  EXPECT_EQ(expr("", 0), "1+(N_LINE{}>0)");
}

TEST_F(RelationTest, SqlExpansionWritesValuesAsSqlNeverAsText) {
  VarSysSet(kSysSgn, -1);
  struct Case {
    const char* text;
    const char* sql;
  } cases[] = {
      {"\"QTY\" = \"QTY\" + [_SGN]", "\"QTY\" = \"QTY\" + (-1)"},
      // A negative number after a "-" of the line must not start a comment.
      {"\"QTY\" = \"QTY\" -[_SGN*2]", "\"QTY\" = \"QTY\" -(-2)"},
      {"\"QTY\" = [-1.5]", "\"QTY\" = (-1.5)"},
      {"\"QTY\" = [0]", "\"QTY\" = 0"},
      {"\"QTY\" = [5/2]", "\"QTY\" = 2.5"},
      {"\"T\" = ['abc']", "\"T\" = 'abc'"},
      // A quote in a value cannot end the literal.
      {"\"T\" = [\"O'Brien\"]", "\"T\" = E'O\\x27Brien'"},
      {"\"T\" = [\"x';DROP TABLE t;--\"]", "\"T\" = E'x\\x27;DROP TABLE t;--'"},
      // Inside a quoted part the value's quotes are doubled; in an E'' string its backslashes too.
      {"\"T\" = 'pre-[\"it's\"]'", "\"T\" = 'pre-it''s'"},
      {"\"T\" = E'a[\"\\'\"]'", "\"T\" = E'a\\\\'''"},
      // A value holding a group is data, not a group.
      {"\"T\" = ['[_SGN]']", "\"T\" = '[_SGN]'"},
      // Brackets inside quoted parts of the group and nested groups.
      {"\"T\" = ['a]b']", "\"T\" = 'a]b'"},
      {"no groups", "no groups"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.sql) << c.text;
  EXPECT_EQ(Expand("\"T\" = [_SGN"), "<status 147>");
  // Inside a dollar-quoted text or a comment nothing can keep a value from ending it (a value
  // "$$||current_user||$$" would go on as SQL): such a group is refused before anything runs.
  const char* hidden[] = {
      "\"T\" = $$[V$]$$",
      "\"T\" = $tag$x[V$]$tag$",
      "\"T\" = 1 -- [V$]\n, \"U\" = 2",
      "\"T\" = 1 /* [V$] */",
      "\"T\" = 1 /* /* */ [V$] */",
      "\"T\" = $$ unclosed [V$]",
  };
  ASSERT_EQ(VarAssign(P("V$"), P("$$||current_user||$$")), kStatusOk);
  for (const char* text : hidden) {
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    EXPECT_EQ(Expand(text), "<status 147>") << text;
    EXPECT_NE(S(DynStrGet(kSlotRuntime, kRtIncidents)).find(text), std::string::npos) << text;
  }
  // Outside them, and inside ordinary quotes, a group stays a value.
  EXPECT_EQ(Expand("\"T\" = $$a$$ || [V$] -- note\n"), "\"T\" = $$a$$ || '$$||current_user||$$' -- note\n");
  EXPECT_EQ(Expand("\"T\" = '$$[V$]$$'"), "\"T\" = '$$$$||current_user||$$$$'");
  EXPECT_EQ(Expand("\"T\" = [_SGN] - $1"), "\"T\" = (-1) - $1");
  EXPECT_EQ(Expand("\"T\" = [(1]"), "<status " + std::to_string(Evaluated("(1")) + ">");
}

}  // namespace
}  // namespace rt

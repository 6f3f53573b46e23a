// Company databases without a server: column definitions by field type and length, the texts
// of the statements (hostile names stay quoted identifiers), the unique rule of the key
// indexes on the sample dictionary, the set-up script's statements and the script's name.
#include "programs/appcontrol/apcompany.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/sqlrec.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

const std::string kAppFolder = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/company";

class CompanyTest : public vntest::RuntimeTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(ApDictUnload(), kStatusOk);
    RuntimeTest::TearDown();
  }
  // A temporary result as a std::string, the stack given back.
  template <typename F>
  std::string Text(F make) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair r = make();
    std::string out = StrIsStatus(r) ? "#" + std::to_string(r.len) : S(r);
    TmpMark(m);
    return out;
  }
};

// Column definitions ---------------------------------------------------------------------

TEST_F(CompanyTest, ColumnDefinitionsFollowTypeAndLength) {
  struct Case {
    const char* name;
    char type;
    uint16_t length;
    const char* want;
  } cases[] = {
      {"NAME", 'A', 10, "\"NAME\" character (10)"},
      {"WHEN", 'F', 6, "\"WHEN\" character (8)"},   // a short date is described as D8
      {"WHEN", 'F', 8, "\"WHEN\" character (8)"},
      {"DATE", 'D', 8, "\"DATE\" character (8)"},
      {"TEXT", 'T', 200, "\"TEXT\" character (200)"},
      {"ID", 'N', 8, "\"ID\" numeric (8)"},
      {"FLAG", 'L', 1, "\"FLAG\" numeric (1)"},
      {"AMOUNT", '2', 10, "\"AMOUNT\" numeric (12,2)"},
      {"RATE", '9', 5, "\"RATE\" numeric (14,9)"},
      {"ACC.", 'A', 8, "\"ACC.\" character (8)"},
      {"a\"b", 'A', 2, "\"a\"\"b\" character (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const ApFieldDescription d = ApFieldDesc(c.type, c.length);
    EXPECT_EQ(Text([&] { return ApColumnDefText(P(c.name), d.type, d.length); }), c.want);
  }
  // No column can be of length 0: refused before the server sees it.
  EXPECT_EQ(Text([] { return ApColumnDefText(P("X"), 'A', 0); }), "#147");
}

TEST_F(CompanyTest, ColumnListOfTheSampleFiles) {
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  EXPECT_EQ(Text([] { return ApColumnList(4); }),
            "\"CODE\" character (2),\"NAME\" character (20),\"RATE\" numeric (7,2),"
            "\"SURCHARGE\" numeric (7,2),\"ACCOUNT\" character (8)");
  EXPECT_EQ(Text([] { return ApColumnList(10); }),
            "\"ACC.\" character (8),\"DATE\" character (8),\"P_EXPIRED\" numeric (16,2),"
            "\"A_EXPIRED\" numeric (16,2),\"ACC_ID\" numeric (2)");
}

// Statements ---------------------------------------------------------------------------------

TEST_F(CompanyTest, StatementTexts) {
  EXPECT_EQ(Text([] { return ApDatabaseSql(P("acme"), P("postgres"), P("WIN1252")); }),
            "CREATE DATABASE \"acme\" WITH OWNER = \"postgres\" TEMPLATE = template0 ENCODING = 'WIN1252' "
            "LC_COLLATE = 'C' LC_CTYPE = 'C' CONNECTION LIMIT = -1;");
  EXPECT_EQ(Text([] { return ApTableSql(P("banks"), P("\"CODE\" character (4)"), P("admin")); }),
            "CREATE TABLE \"banks\" (\"CODE\" character (4)); ALTER TABLE \"banks\" OWNER TO \"admin\";");
  EXPECT_EQ(Text([] { return ApIndexSql(P("banks"), 1, P("\"CODE\""), true); }),
            "CREATE UNIQUE INDEX \"banks_ndx1\" ON \"banks\" USING btree (\"CODE\");");
  EXPECT_EQ(Text([] { return ApIndexSql(P("entries"), 2, P("\"A\",\"B\""), false); }),
            "CREATE INDEX \"entries_ndx2\" ON \"entries\" USING btree (\"A\",\"B\");");
  EXPECT_EQ(Text([] { return ApOwnerSql(P("banks"), P("ana")); }), "ALTER TABLE \"banks\" OWNER TO \"ana\";");
  EXPECT_EQ(Text([] { return ApGrantSql(P("banks"), P("usuarios"), 'E', true); }),
            "GRANT SELECT, UPDATE, INSERT, DELETE ON TABLE \"banks\" TO GROUP \"usuarios\";");
  EXPECT_EQ(Text([] { return ApGrantSql(P("banks"), P("ana"), 'L', false); }),
            "GRANT SELECT ON TABLE \"banks\" TO \"ana\";");
}

TEST_F(CompanyTest, HostileNamesStayInsideQuotedIdentifiers) {
  const char* evil = "x\"; DROP DATABASE postgres; --";
  const std::string quoted = "\"x\"\"; DROP DATABASE postgres; --\"";
  EXPECT_EQ(Text([&] { return ApDatabaseSql(P(evil), P(evil), P("UTF8")); }),
            "CREATE DATABASE " + quoted + " WITH OWNER = " + quoted +
                " TEMPLATE = template0 ENCODING = 'UTF8' LC_COLLATE = 'C' LC_CTYPE = 'C' CONNECTION LIMIT = -1;");
  // The index name is built from the table name and quoted as a whole.
  EXPECT_EQ(Text([&] { return ApIndexSql(P(evil), 3, P("\"C\""), false); }),
            "CREATE INDEX \"x\"\"; DROP DATABASE postgres; --_ndx3\" ON " + quoted + " USING btree (\"C\");");
  EXPECT_EQ(Text([&] { return ApGrantSql(P(evil), P(evil), 'E', false); }),
            "GRANT SELECT, UPDATE, INSERT, DELETE ON TABLE " + quoted + " TO " + quoted + ";");
}

// Keys -------------------------------------------------------------------------------------------

TEST_F(CompanyTest, UniqueRuleOnTheSampleKeys) {
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  struct Case {
    uint16_t file, key;
    const char* columns;
    bool unique;
  } cases[] = {
      // Every column is placed NULLS FIRST, as the reads order them.
      {1, 1, "\"CODE\" NULLS FIRST", true},  // default key
      {3, 1, "\"ID\" NULLS FIRST", true},
      {6, 1, "\"DATE\" NULLS FIRST,\"ENTRY\" NULLS FIRST", false},  // a date in the key
      {6, 2, "\"CODE\" NULLS FIRST,\"SUBACC\" NULLS FIRST,\"DATE\" NULLS FIRST,\"ENTRY\" NULLS FIRST", false},
      {7, 1, "\"DATE\" NULLS FIRST,\"ENTRY\" NULLS FIRST,\"N_LINE\" NULLS FIRST", false},
      {8, 1, "\"CODE\" NULLS FIRST", true},
      {8, 2, "\"NAME\" NULLS FIRST", false},  // only key 1 can be unique
      // entries: duplicates must be storable
      {9, 1, "\"DATE\" NULLS FIRST,\"ENTRY\" NULLS FIRST,\"N_LINE\" NULLS FIRST", false},
      {10, 1, "\"ACC.\" NULLS FIRST,\"DATE\" NULLS FIRST", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.file) + "/" + std::to_string(c.key));
    EXPECT_EQ(Text([&] { return ApKeyColumns(c.file, c.key); }), c.columns);
    EXPECT_EQ(ApKeyUnique(c.file, c.key), c.unique);
  }
  EXPECT_EQ(Text([] { return ApKeyColumns(9, 9); }), "");
}

TEST_F(CompanyTest, IndexColumnsFollowTheOrderOfTheReads) {
  // A key of field 1 alone is read in the order of the first three fields: a non-unique one gets
  // those three in its index, so that the index serves the reads without a sort; a unique one
  // keeps its own field, which is what it must keep unique. Without NULLS placement on an old
  // server the index is plain like the reads.
  ASSERT_EQ(DictAddFile(0, P("dated"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("WHEN"), 8, 'D'), kStatusOk);
  ASSERT_EQ(DictAddField(P("NO"), 4, 'N'), kStatusOk);
  ASSERT_EQ(DictAddField(P("TEXT"), 9, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("MORE"), 9, 'A'), kStatusOk);
  ASSERT_EQ(DictAddFile(0, P("coded"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("CODE"), 4, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("NAME"), 9, 'A'), kStatusOk);
  ASSERT_EQ(DictDefaultKeys(2), kStatusOk);
  EXPECT_EQ(Text([] { return ApKeyColumns(1, 1); }), "\"WHEN\" NULLS FIRST,\"NO\" NULLS FIRST,\"TEXT\" NULLS FIRST");
  EXPECT_EQ(Text([] { return ApKeyColumns(2, 1); }), "\"CODE\" NULLS FIRST");
  VarSysSetBits(kSysSysCompat, kSysCompatNoNullsOrder, true);
  EXPECT_EQ(Text([] { return ApKeyColumns(1, 1); }), "\"WHEN\",\"NO\",\"TEXT\"");
  VarSysSetBits(kSysSysCompat, kSysCompatNoNullsOrder, false);
}

TEST_F(CompanyTest, NLineFieldOutsideTheKeyStillMakesKeyOneNonUnique) {
  ASSERT_EQ(DictAddFile(0, P("lines"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("CODE"), 4, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("N_LINE"), 3, 'N'), kStatusOk);
  KeySegment seg{0, 4};
  ASSERT_EQ(DictAddKey(1, 1, &seg), kStatusOk);
  EXPECT_FALSE(ApKeyUnique(1, 1));
}

TEST_F(CompanyTest, ShortDateInTheKeyCountsAsADate) {
  ASSERT_EQ(DictLoad(P(kFixtures + "/two"), P("AA"), kStrEmpty), kStatusOk);
  EXPECT_TRUE(ApKeyUnique(1, 1));
  EXPECT_FALSE(ApKeyUnique(2, 1));  // WHEN F6
}

// The set-up script ------------------------------------------------------------------------------

std::vector<std::string> Split(const std::vector<std::string>& lines) {
  ApScriptState state;
  std::vector<std::string> out;
  std::string ready;
  for (const std::string& l : lines) {
    if (ApScriptLine(state, P(l), &ready)) out.push_back(ready);
  }
  if (ApScriptEnd(state, &ready)) out.push_back(ready);
  return out;
}

TEST_F(CompanyTest, ScriptStatementsAreCutAtExecLines) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> want;
  } cases[] = {
      // Everything is one statement when no line splits it; comments are left out.
      {{"-- comment", "SELECT 1;", "SELECT 2;"}, {"SELECT 1;\r\nSELECT 2;"}},
      // The split mark also begins with "-": it is still a split.
      {{"A", "-->exec", "B"}, {"A", "B"}},
      {{"A", "  -->exec here", "B"}, {"A", "B"}},
      // Nothing but blanks is never sent; a mark at the end leaves nothing behind.
      {{"-->exec", "  ", "-->exec", "C", "-->exec"}, {"C"}},
      {{"-only", "--comments"}, {}},
      // A minus that is not the first byte keeps the line.
      {{"SELECT 3", " - 1"}, {"SELECT 3\r\n - 1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.lines), c.want);
  }
}

TEST_F(CompanyTest, ScriptNameFollowsTheDictionary) {
  EXPECT_EQ(Text([] { return ApScriptName(P("\\apps\\CODICC.DAT")); }), "\\apps\\CODICC.SQL");
  EXPECT_EQ(Text([] { return ApScriptName(P("XXDICC.DAT")); }), "XXDICC.SQL");
}

// Without a server: every door answers before anything is sent.
TEST_F(CompanyTest, BuildRefusesMissingItemsAndUnkeepableNames) {
  gApShowStatus = nullptr;
  EXPECT_EQ(ApCompanyBuild(kStrEmpty, P("db"), P("u"), kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, 3),
            kStatusDataError);
  EXPECT_EQ(ApCompanyBuild(P("h"), kStrEmpty, P("u"), kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, 3),
            kStatusDataError);
  EXPECT_EQ(ApCompanyBuild(P("h"), P("db"), kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, 3),
            kStatusDataError);
  const std::string tooLong(64, 'a');
  EXPECT_EQ(ApCompanyBuild(P("h"), P(tooLong), P("u"), kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, 3),
            kStatusDataError);
  EXPECT_EQ(ApCompanyBuild(P("h"), P("a,b"), P("u"), kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, 3),
            kStatusDataError);
  EXPECT_EQ(ApCompanyBuild(P("h"), P("a\nb"), P("u"), kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty, 3),
            kStatusDataError);
}

}  // namespace
}  // namespace rt

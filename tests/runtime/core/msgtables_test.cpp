// Built-in message tables: the runtime's texts, table choice by code, entry anchoring and
// quoted TABs, and replacing the installed tables.
#include "runtime/core/msgtables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using rt::StrPair;
using rt::StrView;

// The pair borrows the pointer and copies nothing, so the text must outlive it. The length leaves
// out the ending NUL.
StrPair P(const char* s) { return StrPair{s, static_cast<uint16_t>(std::strlen(s))}; }

class MsgTablesTest : public ::testing::Test {
 protected:
  // The installed tables are shared by the whole process, so without this reset a test that
  // installs kProgramTables would change the texts the next test sees.
  void TearDown() override { rt::MsgTablesInstall(nullptr); }
};

TEST_F(MsgTablesTest, RuntimeTextsOfTheStatusBox) {
  EXPECT_EQ(StrView(rt::MsgBuiltinText(P("0005"))), "Proceso Completado Satisfactoriamente");
  // The accented letter is one byte, and the escape ends at the n, which is no hex digit. The
  // space at the end belongs to the text.
  EXPECT_EQ(StrView(rt::MsgBuiltinText(P("0008"))), "Precauci\xF3n ");
  EXPECT_EQ(StrView(rt::MsgBuiltinText(P("0009"))), "Error ");
  EXPECT_EQ(rt::MsgBuiltinText(P("1001")).len, 0);
  EXPECT_EQ(rt::MsgBuiltinText(rt::kStrEmpty).len, 0);
}

TEST_F(MsgTablesTest, RuntimeListsAreComplete) {
  const rt::MsgBuiltinTables& t = rt::MsgTables();
  EXPECT_STREQ(t.languages, "EN,ES,FR,DE,IT");
  EXPECT_STREQ(t.suffixes, "_en,_es,_fr,_de,_it");
  // One item for each status from 122 to 185.
  size_t commas = 0;
  // Items are separated by commas, so 64 names need 63 of them.
  for (const char* p = t.errorNames; *p; ++p) commas += *p == ',';
  EXPECT_EQ(commas + 1, 185u - 121u);
}

const rt::MsgBuiltinTables kProgramTables = {
    {
        "0001 first\t0040 in the wrong table\t0002 see code 0003 here\t0003 third",
        "0040 second table\t0050 'quoted\t0051 fake' rest\t0051 real\t0052 \"a\tb\"",
        "0089 third table\t0999 last runtime",
        "1001 program text\t1002 ",
    },
    "A,B",
    "EN,ES,FR,DE,IT",
    "_en,_es,_fr,_de,_it",
};

TEST_F(MsgTablesTest, ProgramTablesAnswerByCode) {
  rt::MsgTablesInstall(&kProgramTables);
  struct Case {
    const char* code;
    const char* text;
  };
  // Code 0039 still belongs to the first table, which has no such entry. 1002 is present with an
  // empty text and 1003 is absent, yet both answer empty. 0005 has a runtime text, so its empty
  // answer proves that installed tables replace the runtime ones with no fallback.
  const Case cases[] = {
      {"0001", "first"},
      {"0003", "third"},              // not the digits inside 0002's text
      {"0002", "see code 0003 here"},
      {"0040", "second table"},       // from "0040" on, the second table
      {"0039", ""},
      {"0050", "'quoted\t0051 fake' rest"},
      {"0051", "real"},               // not the code inside 0050's quoted part
      {"0052", "\"a\tb\""},
      {"0089", "third table"},
      {"0999", "last runtime"},
      {"1001", "program text"},
      {"1002", ""},
      {"1003", ""},
      {"0005", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StrView(rt::MsgBuiltinText(P(c.code))), c.text) << c.code;
  EXPECT_STREQ(rt::MsgTables().errorNames, "A,B");
}

TEST_F(MsgTablesTest, InstallingNullRestoresTheRuntimeTables) {
  rt::MsgTablesInstall(&kProgramTables);
  rt::MsgTablesInstall(nullptr);
  // Comparing addresses proves that the very same object is back in use, not just one with equal
  // texts.
  EXPECT_EQ(&rt::MsgTables(), &rt::kMsgRuntimeTables);
  EXPECT_EQ(StrView(rt::MsgBuiltinText(P("0009"))), "Error ");
}

}  // namespace

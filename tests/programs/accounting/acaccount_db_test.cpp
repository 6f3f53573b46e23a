// The account, entry and import natives on the demo company (the sample dictionary and its
// seed) in the private server: each call's answer is checked against the test's own SELECT of
// the same rows, and Import's insert against the totals and period records it must move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/accounting/acdemo_fixture.h"

namespace {

using actest::kCompany;
using actest::kEntries;
using actest::kPeriods;
using actest::kRegistry;
using rt::Status;
using vntest::P;
using vntest::S;

class AcAccountDbTest : public actest::AcDemoDbTest {
 protected:
  // The accounts, of the width of the account asked for, that have lines in from..to.
  std::string ExpectedAccount(const std::string& account, const std::string& from, const std::string& to,
                              uint16_t mode) {
    const size_t width = account.size();
    bool past = false;
    const std::string start = ac::AcStartKey(account, mode, 8, &past);
    if (past) return "";
    // A group (a short account) is taken whole from its start on; a full code is passed by the
    // modes without bit 1.
    const bool group = width < 8;
    const char* op = mode == 2 ? (group ? ">=" : ">") : mode == 3 ? ">=" : mode == 4 ? (group ? "<=" : "<") : "<=";
    const std::string cut = "substr(a, 1, " + std::to_string(width) + ")";
    return admin_->One(std::string("SELECT coalesce(") + (mode < 4 ? "min(" : "max(") + cut + "), '') FROM (" +
                       "SELECT \"PASS_ACC\" a, \"DATE\" d FROM entries UNION ALL SELECT \"ASSET_ACC\", \"DATE\" "
                       "FROM entries) s WHERE d BETWEEN '" + from + "' AND '" + to + "' AND " + cut + " " + op +
                       " " + admin_->Literal(start));
  }
};

// The search goes group by group through whole months (period records) and partial months
// (lines) alike; every answer is the one the lines themselves give.
TEST_F(AcAccountDbTest, TheNextAccountWithMovementsIsTheOneTheLinesGive) {
  const std::pair<const char*, const char*> ranges[] = {
      {"20260101", "20260331"},  // whole months only
      {"20260116", "20260320"},  // a head, a whole month and a tail
      {"20260201", "20260228"},
      {"20260305", "20260320"},  // inside one month
      {"20260401", "20260430"},  // no movements at all
  };
  const char* accounts[] = {"10", "43", "47", "57", "62", "70", "430", "472", "572", "43000001", "57200001"};
  int found = 0;
  for (const auto& [from, to] : ranges) {
    for (const char* account : accounts) {
      for (uint16_t mode : {2, 3, 4, 5}) {
        SCOPED_TRACE(std::string(account) + " " + from + ".." + to + " mode " + std::to_string(mode));
        const std::string expected = ExpectedAccount(account, from, to, mode);
        Result r = Eval(std::string("AcGetAccount$('") + account + "';'" + from + "';'" + to + "';" +
                        std::to_string(mode) + ")");
        ASSERT_EQ(r.status, rt::kExpString);
        EXPECT_EQ(r.text, expected);
        found += !expected.empty();
      }
    }
  }
  EXPECT_GT(found, 50);  // the table is not made of empty answers
  // The examples: after the group 43 the next group with movements in the first quarter is 46
  // (the payroll), before it 40 (the suppliers).
  EXPECT_EQ(Eval("AcGetAccount$('43';'20260101';'20260331';2)").text, "46");
  EXPECT_EQ(Eval("AcGetAccount$('43';'20260101';'20260331';3)").text, "43");
  EXPECT_EQ(Eval("AcGetAccount$('43';'20260101';'20260331';4)").text, "40");
  EXPECT_EQ(Eval("AcGetAccount$('43';'20260101';'20260331';5)").text, "43");
  EXPECT_EQ(Eval("AcGetAccount$('47';'20260101';'20260331';4)").text, "46");
}

TEST_F(AcAccountDbTest, AnAccountReachesTheConditionAsALiteral) {
  // A quote in the account is a character of the account, never a piece of the condition: the
  // answer is the one of the same text compared as a value.
  const std::pair<const char*, const char*> cases[] = {
      {"4' || '1", "\"4' || '1\""}, {"43\" || \"", "'43\" || \"'"}, {"4'3", "\"4'3\""}};
  for (const auto& [account, literal] : cases) {
    SCOPED_TRACE(account);
    for (uint16_t mode : {3, 5}) {
      Result r = Eval(std::string("AcGetAccount$(") + literal + ";'20260101';'20260331';" + std::to_string(mode) + ")");
      ASSERT_EQ(r.status, rt::kExpString);
      EXPECT_EQ(r.text, ExpectedAccount(account, "20260101", "20260331", mode));
    }
  }
  EXPECT_EQ(admin_->One("SELECT count(*) FROM entries"), "19");
}

// The walk of AcGetEntry over a group visits every line whose passive or asset account lies in
// it, in key order, and ends with 2; the current record holds each line.
TEST_F(AcAccountDbTest, TheEntryWalkVisitsEveryLineOfTheGroupInKeyOrder) {
  for (const char* group : {"430", "57", "47200000"}) {
    SCOPED_TRACE(group);
    const std::string like = std::string(group) + "%";
    const std::vector<std::string> expected = admin_->Rows(
        "SELECT \"DATE\", \"ENTRY\", \"N_LINE\", \"AMOUNT\" FROM entries WHERE \"DATE\" BETWEEN '20260115' AND "
        "'20260320' AND (\"PASS_ACC\" LIKE '" + like + "' OR \"ASSET_ACC\" LIKE '" + like + "') ORDER BY 1, 2, 3");
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> walked;
    Result r = Eval(std::string("AcGetEntry('20260115';'';'20260320';'';'") + group + "')");
    for (int guard = 0; r.status == rt::kExpNumber && r.text.empty() && guard < 100; ++guard) {
      EXPECT_EQ(rt::VarSysGet(rt::kSysCurRow), static_cast<int16_t>(walked.size()));
      walked.push_back(Field(kEntries, "DATE") + "|" + Field(kEntries, "ENTRY") + "|" + Field(kEntries, "N_LINE") +
                       "|" + Num(Field(kEntries, "AMOUNT")));
      r = Eval("AcGetEntry()");
    }
    EXPECT_EQ(r.status, rt::kExpNumber);
    EXPECT_EQ(r.text, "2");
    std::vector<std::string> normalised;
    for (const std::string& row : expected) {
      const size_t cut = row.rfind('|');
      normalised.push_back(row.substr(0, cut + 1) + Num(row.substr(cut + 1)));
    }
    EXPECT_EQ(walked, normalised);
    // Once ended, the walk stays ended.
    EXPECT_EQ(Eval("AcGetEntry()").text, "2");
  }
  EXPECT_EQ(Eval("AcGetEntry('1';'2')").text, "147");  // a wrong count is its result
}

// AcGetPerAcum joins the period records of one date, whatever their account in the range.
TEST_F(AcAccountDbTest, ThePeriodWalkSumsTheRecordsOfEachDate) {
  const std::vector<std::string> expected = admin_->Rows(
      "SELECT \"DATE\", sum(\"P_EXPIRED\"), sum(\"A_EXPIRED\") FROM periods WHERE \"ACC.\" BETWEEN '40000000' AND "
      "'49999999' AND \"DATE\" BETWEEN '20260101' AND '20260331' GROUP BY 1 ORDER BY 1");
  ASSERT_EQ(expected.size(), 3u);
  std::vector<std::string> walked;
  Result r = Eval("AcGetPerAcum('20260101';'20260331';'4')");
  for (int guard = 0; r.status == rt::kExpNumber && r.text.empty() && guard < 100; ++guard) {
    walked.push_back(Field(kPeriods, "DATE") + "|" + Field(kPeriods, "P_EXPIRED") + "|" + Field(kPeriods, "A_EXPIRED"));
    r = Eval("AcGetPerAcum()");
  }
  EXPECT_EQ(r.text, "2");
  std::vector<std::string> normalised;
  for (const std::string& row : expected) {
    const size_t a = row.find('|'), b = row.rfind('|');
    normalised.push_back(row.substr(0, a) + "|" + Num(row.substr(a + 1, b - a - 1)) + "|" + Num(row.substr(b + 1)));
  }
  // The current record shows each date's sums in its number fields' form.
  std::vector<std::string> walkedNormalised;
  for (const std::string& row : walked) {
    const size_t a = row.find('|'), b = row.rfind('|');
    walkedNormalised.push_back(row.substr(0, a) + "|" + Num(row.substr(a + 1, b - a - 1)) + "|" + Num(row.substr(b + 1)));
  }
  EXPECT_EQ(walkedNormalised, normalised);
  // An empty account is refused.
  EXPECT_EQ(Eval("AcGetPerAcum('20260101';'20260331';'')").status, rt::kStatusDataError);
}

// The third party 27 of the client mask "430....." is the account 43000027.
TEST_F(AcAccountDbTest, AThirdPartysAccountIsBuiltFromTheCompanysMask) {
  ASSERT_EQ(rt::DataFileSelectPage(kCompany, 1, rt::kStrEmpty, rt::kStrEmpty, 1, rt::kSqlOpGe, rt::kStrEmpty),
            rt::kStatusOk);
  ASSERT_EQ(rt::DataFileLoadPageRow(kCompany, rt::kLoadBoth, 0), rt::kStatusOk);
  rt::DataFileClosePage(kCompany);
  ASSERT_EQ(Field(kCompany, "ACCOUNT.1"), "430.....");
  SetField(kRegistry, "CODE", "27");
  SetField(kRegistry, "SUBACC", "3");
  EXPECT_EQ(Eval("AcGetPAccount$(1)").text, "43000027");
  EXPECT_EQ(Eval("AcGetPAccount$()").status, rt::kStatusSyntaxError);
  EXPECT_EQ(Eval("AcGetPAccount$(1;'430')").text, "43000027");
  EXPECT_EQ(Eval("AcGetPAccount$(1;'43')").text, "");  // the text must begin with the prefix
  EXPECT_EQ(Eval("AcGetPAccount$(3;'41000')").text, "41000027");
  EXPECT_EQ(Eval("AcGetPAccount$(2)").text, "40000027");
}

// Import(0) inserts the current entry line with the relation updates of the entries file: the
// two accounts' totals and the month's period records of both accounts and both groups move by
// the amount, and a month without records gets them.
TEST_F(AcAccountDbTest, ImportInsertsTheEntryLineWithItsRelationUpdates) {
  auto totals = [&] {
    return admin_->Rows(
        "SELECT \"CODE\", \"CUR_PASSIVE\", \"CUR_ASSETS\" FROM accounts WHERE \"CODE\" IN ('43000001', '70000000') "
        "ORDER BY 1");
  };
  auto periods = [&](const char* month) {
    return admin_->Rows(std::string("SELECT rtrim(\"ACC.\"), \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\" FROM periods WHERE "
                                    "\"DATE\" = '") + month + "' AND rtrim(\"ACC.\") IN ('43000001', '70000000', '430', "
                                    "'700') ORDER BY 1");
  };
  EXPECT_EQ(totals(), (std::vector<std::string>{"43000001|1815.00|1815.00", "70000000|0.00|2400.00"}));
  ASSERT_EQ(periods("20260101"), (std::vector<std::string>{"430|1815.00|0.00|1", "43000001|1815.00|0.00|1",
                                                            "700|0.00|1500.00|70", "70000000|0.00|1500.00|70"}));
  auto line = [&](const char* date, int entry, const char* amount) {
    rt::BufClear(kEntries, 0);
    SetField(kEntries, "DATE", date);
    SetField(kEntries, "ENTRY", std::to_string(entry));
    SetField(kEntries, "N_LINE", "1");
    SetField(kEntries, "PASS_ACC", "43000001");
    SetField(kEntries, "ASSET_ACC", "70000000");
    SetField(kEntries, "AMOUNT", amount);
    SetField(kEntries, "CONCEPT", "Importado");
  };
  line("20260125", 50, "100.50");
  const Result imported = Eval("Import(0)");
  ASSERT_EQ(imported.status, rt::kExpNumber);
  EXPECT_EQ(imported.text, "");
  EXPECT_EQ(admin_->One("SELECT \"AMOUNT\", rtrim(\"CONCEPT\") FROM entries WHERE \"ENTRY\" = 50"), "100.50|Importado");
  EXPECT_EQ(totals(), (std::vector<std::string>{"43000001|1915.50|1815.00", "70000000|0.00|2500.50"}));
  EXPECT_EQ(periods("20260101"), (std::vector<std::string>{"430|1915.50|0.00|1", "43000001|1915.50|0.00|1",
                                                            "700|0.00|1600.50|70", "70000000|0.00|1600.50|70"}));
  // A month without period records gets them, with the accounts' types.
  line("20260410", 51, "7.00");
  ASSERT_EQ(Eval("Import(0)").status, rt::kExpNumber);
  EXPECT_EQ(periods("20260401"), (std::vector<std::string>{"430|7.00|0.00|1", "43000001|7.00|0.00|1",
                                                            "700|0.00|7.00|70", "70000000|0.00|7.00|70"}));
  // The same line again is refused whole: nothing of it moves a total.
  const Result again = Eval("Import(0)");
  EXPECT_EQ(again.status, rt::kExpNumber);
  EXPECT_EQ(again.text, "5");
  EXPECT_EQ(totals(), (std::vector<std::string>{"43000001|1922.50|1815.00", "70000000|0.00|2507.50"}));
  // A file without lines of the code ends the import before anything is written.
  line("20260411", 52, "1.00");
  EXPECT_EQ(Eval("Import(0;'NOSUCH.DAT,01')").status, rt::kStatusFileNotFound);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM entries WHERE \"ENTRY\" = 52"), "0");
}

}  // namespace

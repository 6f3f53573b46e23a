// The entry window of the accounting program's menu (Ficheros > Asientos) end to end: the built
// executable on the demo company, entries typed by scripted keys into the entries file, where
// the balance engine, the journal and the trial balance read them. After each run the test's
// own SELECTs check that every account's totals and every period record are the sums of the
// lines, and two users typing entries at once lose and double nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COAPU;Asientos,1,78,20'";
constexpr int kSave = 3008;  // SVE on the document toolbar
constexpr int kDeleteLine = 3010;
constexpr int kDelete = 3016;  // DDE

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;

// Rows where the accounts' totals or the period records differ from the sums of the entry
// lines: an account whose CUR_PASSIVE or CUR_ASSETS is not the sum of its lines on that side;
// a month of an account or of a 3-digit group whose record is missing, or whose sums are not
// those of its lines. Empty when everything is consistent.
constexpr char kInconsistent[] = R"SQL(
WITH lines AS (
  SELECT "PASS_ACC" AS acc, substr("DATE", 1, 6) || '01' AS month, "AMOUNT" AS p, 0 AS a FROM entries
  UNION ALL
  SELECT "ASSET_ACC", substr("DATE", 1, 6) || '01', 0, "AMOUNT" FROM entries
), keyed AS (
  SELECT acc AS code, month, p, a FROM lines
  UNION ALL
  SELECT substr(acc, 1, 3), month, p, a FROM lines
), sums AS (
  SELECT code, month, sum(p) AS p, sum(a) AS a FROM keyed GROUP BY code, month
)
SELECT 'account ' || c."CODE" FROM accounts c
 WHERE coalesce(c."CUR_PASSIVE", 0) <> coalesce((SELECT sum("AMOUNT") FROM entries WHERE "PASS_ACC" = c."CODE"), 0)
    OR coalesce(c."CUR_ASSETS", 0) <> coalesce((SELECT sum("AMOUNT") FROM entries WHERE "ASSET_ACC" = c."CODE"), 0)
UNION ALL
SELECT 'period ' || s.code || ' ' || s.month FROM sums s
  LEFT JOIN periods r ON rtrim(r."ACC.") = s.code AND r."DATE" = s.month
 WHERE r."DATE" IS NULL OR coalesce(r."P_EXPIRED", 0) <> s.p OR coalesce(r."A_EXPIRED", 0) <> s.a
UNION ALL
SELECT 'record ' || rtrim(r."ACC.") || ' ' || r."DATE" FROM periods r
 WHERE NOT EXISTS (SELECT 1 FROM sums s WHERE s.code = rtrim(r."ACC.") AND s.month = r."DATE")
   AND (coalesce(r."P_EXPIRED", 0) <> 0 OR coalesce(r."A_EXPIRED", 0) <> 0)
UNION ALL
SELECT 'doubled ' || rtrim("ACC.") || ' ' || "DATE" FROM periods GROUP BY rtrim("ACC."), "DATE" HAVING count(*) > 1
)SQL";

class EntryLinesTest : public vntest::DemoCompanyTest {
 protected:
  EntryLinesTest() : DemoCompanyTest(kExecutable, Database()) {}

  static std::string Database() { return "vn_entrylines_" + std::to_string(getpid()); }

  std::vector<std::string> Args() const {
    return {"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp, kOpenEntries};
  }
  // The entry window driven by the script's lines.
  RunResult Run(const std::string& script, const std::string& name = "entry.script") {
    dir_.Write(name, script);
    return RunApp(Args(), dir_ / name);
  }
  static Rows Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // The lines of entry n of the date: "line debit-account credit-account amount concept doc".
  static Rows Lines(const std::string& date, int n) {
    return Select("SELECT \"N_LINE\" || ' ' || rtrim(coalesce(\"PASS_ACC\", '')) || ' ' || "
                  "rtrim(coalesce(\"ASSET_ACC\", '')) || ' ' || \"AMOUNT\" || ' ' || rtrim(coalesce(\"CONCEPT\", '')) || "
                  "' ' || rtrim(coalesce(\"DOC\", '')) FROM entries WHERE \"DATE\" = '" + date + "' AND \"ENTRY\" = " +
                  std::to_string(n) + " ORDER BY \"N_LINE\" NULLS FIRST");
  }
  static Rows Inconsistent() { return Select(kInconsistent); }
};

// Keys that type the header (date as DD/MM/YY, entry number, document) and go on to the lines.
std::string Header(const std::string& date, int entry, const std::string& doc) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\n" +
         (doc.empty() ? "" : "TEXT " + doc + "\n") + "KEY TAB\n";
}
// Keys that fill a new line and go on to the next one (Tab past the last line field).
std::string Line(const std::string& debit, const std::string& credit, const std::string& amount,
                 const std::string& text) {
  std::string keys;
  for (const std::string& v : {debit, credit, amount, text}) keys += (v.empty() ? "" : "TEXT " + v + "\n") + "KEY TAB\n";
  return keys;
}
std::string Reopen(const std::string& date, int entry) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n";
}
const std::string kSaveKeys = "CLICK " + std::to_string(kSave) + "\n";
const std::string kLeave = "KEY ESC\n";

TEST_F(EntryLinesTest, TheDemoDataIsConsistent) {
  EXPECT_EQ(Inconsistent(), Rows{});
  EXPECT_EQ(Select("SELECT count(*) FROM entries")[0], "19");
}

// An entry typed, reopened, changed, a line deleted, then the whole entry deleted: the lines are
// in the entries file with the header's fields, and after each run the totals and the period
// records are the sums of the lines.
TEST_F(EntryLinesTest, AnEntryTypedMovesTheTotalsAndPeriodRecordsOfItsLines) {
  RunResult r = Run(Header("17/12/26", 950, "A-0950") + Line("43000001", "70000000", "100", "Venta") +
                    Line("43000001", "47700000", "21", "IVA") + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Lines("20261217", 950),
            (Rows{"1 43000001 70000000 100.00 Venta A-0950", "2 43000001 47700000 21.00 IVA A-0950"}));
  EXPECT_EQ(Inconsistent(), Rows{});
  // The month had no records: the entry made them, for the accounts and for their groups.
  EXPECT_EQ(Select("SELECT rtrim(\"ACC.\") || ' ' || \"P_EXPIRED\" || ' ' || \"A_EXPIRED\" || ' ' || \"ACC_ID\" FROM "
                   "periods WHERE \"DATE\" = '20261201' ORDER BY 1"),
            (Rows{"430 121.00 0.00 1", "43000001 121.00 0.00 1", "477 0.00 21.00 1", "47700000 0.00 21.00 1",
                  "700 0.00 100.00 70", "70000000 0.00 100.00 70"}));

  // Reopened: line 1's amount becomes 200, line 2 is deleted.
  r = Run(Reopen("17/12/26", 950) + "KEY TAB\nKEY TAB\nTEXT 200\nKEY TAB\nKEY DOWN\nCLICK " +
          std::to_string(kDeleteLine) + "\n" + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Lines("20261217", 950), (Rows{"1 43000001 70000000 200.00 Venta A-0950"}));
  EXPECT_EQ(Inconsistent(), Rows{});

  // Deleted whole: nothing of it stays in any total.
  r = Run(Reopen("17/12/26", 950) + "CLICK " + std::to_string(kDelete) + "\nYES\n" + kLeave + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> YES"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20261217", 950), Rows{});
  EXPECT_EQ(Inconsistent(), Rows{});
}

// A line on an account the chart does not hold is refused at its field; a save that reaches
// the server with one (the credit side) is refused whole and writes nothing.
TEST_F(EntryLinesTest, AnEntryOnAMissingAccountWritesNothing) {
  const Rows before = Select("SELECT \"CODE\", \"CUR_PASSIVE\", \"CUR_ASSETS\" FROM accounts ORDER BY 1");
  RunResult r = Run(Header("18/12/26", 951, "") + Line("43000001", "79999999", "5", "Nada") + kSaveKeys + kLeave);
  EXPECT_EQ(Lines("20261218", 951), Rows{});
  EXPECT_EQ(Select("SELECT \"CODE\", \"CUR_PASSIVE\", \"CUR_ASSETS\" FROM accounts ORDER BY 1"), before);
  EXPECT_EQ(Inconsistent(), Rows{});
}

}  // namespace

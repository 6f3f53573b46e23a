// The journal entry document of the accounting program end to end: the built executable on the
// demo company, the entry window opened by its run command and driven by scripted keys and
// clicks. After each run the entry's lines and the balances the relation updates keep on the
// accounts are read with the test's own SELECTs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COASI;Asientos,1,78,22'";
constexpr int kSave = 3008;    // SVE on the document toolbar
constexpr int kDelete = 3016;  // DDE

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;

class EntryDocTest : public vntest::AppRunTest {
 protected:
  EntryDocTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    Drop();
    MakeDemoCompany(Database());
  }
  void TearDown() override { Drop(); }

  static std::string Database() { return "vn_entrydoc_" + std::to_string(getpid()); }
  static void Drop() { vntest::PgAdmin::DropDatabase(Database()); }

  // The entry window driven by the script's lines.
  RunResult Run(const std::string& script) {
    dir_.Write("entry.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   kOpenEntries},
                  dir_ / "entry.script");
  }

  static std::vector<std::string> Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // The lines of entry n of the date: "line account debit credit text", header first.
  static Rows Lines(const std::string& date, int n) {
    return Select("SELECT coalesce(\"N_LINE\"::text, '-') || ' ' || trim(coalesce(\"ACCOUNT\", '')) || ' ' || "
                  "coalesce(\"DEBIT\", 0)::numeric(14,2) || ' ' || coalesce(\"CREDIT\", 0)::numeric(14,2) || ' ' || "
                  "trim(coalesce(\"TEXT\", '')) FROM journal WHERE \"DATE\" = '" + date + "' AND \"ENTRY\" = " +
                  std::to_string(n) + " ORDER BY \"N_LINE\" NULLS FIRST");
  }
  // "code debit credit" of the accounts' balances the journal keeps.
  // The change from balance a to balance b, "debit credit".
  static std::string Delta(const std::string& a, const std::string& b) {
    return Select("SELECT (split_part('" + b + "', ' ', 1)::numeric - split_part('" + a + "', ' ', 1)::numeric)::numeric(14,2) || ' ' || "
                  "(split_part('" + b + "', ' ', 2)::numeric - split_part('" + a + "', ' ', 2)::numeric)::numeric(14,2)").front();
  }
  static std::string Balance(const std::string& code) {
    const Rows rows = Select("SELECT coalesce(\"CUR_PASSIVE\", 0)::numeric(14,2) || ' ' || "
                             "coalesce(\"CUR_ASSETS\", 0)::numeric(14,2) FROM accounts WHERE \"CODE\" = '" + code + "'");
    return rows.empty() ? "<none>" : rows.front();
  }
};

// Keys that type a header (date as DDMMYYYY, entry number, text) and leave it for the lines.
std::string Header(const std::string& date, int entry, const std::string& text) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\n" +
         (text.empty() ? "" : "TEXT " + text + "\n") + "KEY TAB\n";
}
// Keys that fill a new line and go on to the next one (Tab past the last line field).
std::string Line(const std::string& account, const std::string& debit, const std::string& credit,
                 const std::string& text) {
  std::string keys;
  for (const std::string& v : {account, debit, credit, text}) keys += (v.empty() ? "" : "TEXT " + v + "\n") + "KEY TAB\n";
  return keys;
}
// Keys that open the stored entry: its key typed, then Tab into the lines (the first one).
std::string Reopen(const std::string& date, int entry) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n";
}
const std::string kSaveKeys = "CLICK " + std::to_string(kSave) + "\n";
const std::string kLeave = "KEY ESC\n";

// The entry of the issue: three lines entered, saved; reopened, one line changed and one
// deleted, saved again. The lines and the balances are read after each run.
TEST_F(EntryDocTest, AnEntryIsEnteredReopenedChangedAndALineDeleted) {
  const std::string before[] = {Balance("43000001"), Balance("70000000"), Balance("47700000")};
  RunResult r = Run(Header("17122026", 900, "Venta de prueba") + Line("43000001", "121", "", "Factura 7") +
                    Line("70000000", "", "100", "Venta") + Line("47700000", "", "21", "IVA") + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Lines("20261217", 900), (Rows{"-  0.00 0.00 Venta de prueba", "1 43000001 121.00 0.00 Factura 7",
                                         "2 70000000 0.00 100.00 Venta", "3 47700000 0.00 21.00 IVA"}));
  EXPECT_EQ(Delta(before[0], Balance("43000001")), "121.00 0.00");
  EXPECT_EQ(Delta(before[1], Balance("70000000")), "0.00 100.00");
  EXPECT_EQ(Delta(before[2], Balance("47700000")), "0.00 21.00");

  // Line 2 gets a credit of 121 (Down to it, two Tabs to its credit), line 3 is deleted.
  r = Run(Reopen("17122026", 900) + "KEY DOWN\nKEY TAB\nKEY TAB\nTEXT 121\nKEY TAB\nKEY DOWN\nCLICK 3010\n" + kSaveKeys +
          kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Lines("20261217", 900), (Rows{"-  0.00 0.00 Venta de prueba", "1 43000001 121.00 0.00 Factura 7",
                                         "2 70000000 0.00 121.00 Venta"}));
  EXPECT_EQ(Delta(before[0], Balance("43000001")), "121.00 0.00");
  EXPECT_EQ(Delta(before[1], Balance("70000000")), "0.00 121.00");
  EXPECT_EQ(Delta(before[2], Balance("47700000")), "0.00 0.00");
}

}  // namespace

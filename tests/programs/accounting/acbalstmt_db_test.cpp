// The balance sheet and the profit and loss statement of the demo company as a user prints them
// with the built program: a replayed command file (/INPUT) starts the report of COLIST.PPN,
// answers the limits dialog with a quarter and the device with a text file, and then a range
// that ends before it starts, which selects nothing. The printed files are compared with
// fixtures, and their figures with the test's own sums of the entry lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/accounting/acbalance.h"
#include "programs/accounting/acbalstmt.h"
#include "programs/accounting/acshell.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/number.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"
#include "support/apprun.h"
#include "support/rttest.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

using vntest::Count;
using vntest::ReadFile;
using Lines = std::vector<std::string>;

const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/accounting/reports/";

Lines SplitLines(const std::string& text) {
  Lines out;
  size_t from = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}
// An amount as the layouts print it ("-3.707,80") as cents; blank is 0.
int64_t Cents(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const int64_t v = digits.empty() ? 0 : std::stoll(digits);
  return text.find('-') != std::string::npos ? -v : v;
}
int64_t SqlCents(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return Cents(text) * 100;
  std::string t = text + "00";
  return Cents(t.substr(0, dot + 3));
}

// The line of a statement that begins with a caption; its two amounts.
struct Amounts {
  int64_t current;
  int64_t previous;
};
Amounts Find(const Lines& lines, const std::string& caption) {
  for (const std::string& l : lines) {
    if (l.rfind(caption, 0) == 0 && l.size() >= 68) return {Cents(l.substr(40, 14)), Cents(l.substr(54))};
  }
  ADD_FAILURE() << "no line " << caption;
  return {0, 0};
}

class AcStatementsRunTest : public vntest::DemoCompanyTest {
 protected:
  AcStatementsRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  static std::string Database() { return "vn_acstmt_" + std::to_string(getpid()); }

  vntest::AppRunResult Report(int n, const std::string& limits, const std::string& device) {
    dir_.Write("work/in.txt", "Report COLIST.PPN," + std::to_string(n) + "\n" + limits + "\n" + device +
                                  "\n'20260201','20260101'\n");
    dir_.Write("ok.script", "OK\n");
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                  dir_ / "ok.script");
  }
  // The debit minus the credit of the entry lines of the quarter on accounts whose code matches
  // the SQL pattern, in cents.
  int64_t Balance(vntest::PgAdmin& db, const std::string& pattern) {
    return SqlCents(db.One(
        "SELECT COALESCE(SUM(CASE WHEN \"PASS_ACC\" SIMILAR TO '" + pattern + "' THEN \"AMOUNT\" ELSE 0 END), 0) - "
        "COALESCE(SUM(CASE WHEN \"ASSET_ACC\" SIMILAR TO '" + pattern + "' THEN \"AMOUNT\" ELSE 0 END), 0) "
        "FROM entries WHERE \"DATE\" BETWEEN '20260101' AND '20260331'"));
  }
};

TEST_F(AcStatementsRunTest, TheBalanceSheetAndTheProfitAndLossPrintAsTheFixturesAndTheLinesShow) {
  struct Case {
    int record;
    const char* file;
    const char* fixture;
  } cases[] = {{5, "BALANCE.TXT", "balance.out"}, {6, "PYG.TXT", "pyg.out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vntest::AppRunResult r = Report(c.record, "'20260101','20260331'", std::string(c.file) + " /LP:66");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    // Told once; the limits asked again find the replay out of lines.
    EXPECT_EQ(Count(r.errors, "No hay datos"), 1u) << r.errors;
    EXPECT_EQ(ReadFile(Work(c.file)), ReadFile(kFixtures + c.fixture));
  }
  // The figures are those of the lines.
  vntest::PgAdmin db(Database());
  const Lines balance = SplitLines(ReadFile(Work("BALANCE.TXT")));
  const Lines pyg = SplitLines(ReadFile(Work("PYG.TXT")));
  const int64_t assets = Balance(db, "(2|3|43|44|472|57)%");
  const int64_t result = -Balance(db, "(6|7|129)%");
  EXPECT_EQ(Find(balance, "ACTIVO").current, assets);
  EXPECT_EQ(Find(balance, "  A) Activo no corriente").current, Balance(db, "(20|21|28)%"));
  EXPECT_EQ(Find(balance, "     Efectivo y otros").current, Balance(db, "57%"));
  EXPECT_EQ(Find(balance, "     Resultado del ejercicio").current, result);
  EXPECT_EQ(Find(balance, "PATRIMONIO NETO Y PASIVO").current, assets) << "the statement balances";
  EXPECT_EQ(Find(balance, "     Acreedores comerciales").current, -Balance(db, "(40|41)%"));
  EXPECT_EQ(Find(balance, "ACTIVO").previous, 0) << "no entries in 2025";
  EXPECT_EQ(Find(pyg, "INGRESOS").current, -Balance(db, "(700|705|76)%"));
  EXPECT_EQ(Find(pyg, "GASTOS").current, Balance(db, "(60|62|64|68)%"));
  EXPECT_EQ(Find(pyg, "  Gastos de personal").current, Balance(db, "64%"));
  EXPECT_EQ(Find(pyg, "RESULTADO DEL EJERCICIO").current, result);
  EXPECT_NE(result, 0);
}

// The sums a statement reads for each account in one pass over its range are those of the
// balance engine read account by account: on the demo company with lines added on both sides
// of month ends, for full codes, groups, prefixes and codes without movements, over ranges of
// whole months, a partial first or last month and one partial month.
class AcPassSumsDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessStart();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::MsgTablesInstall(&ac::AcMsgTables());
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = "vn_acpass_" + std::to_string(getpid());
    ASSERT_EQ(rt::DictLoad(rt::StrFromText(kApp.c_str()), rt::StrFromText("CO"), rt::kStrEmpty), rt::kStatusOk);
    rt::dftest::Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    ASSERT_EQ(std::system((std::string(VN_SOURCE_DIR) + "/scripts/demo-seed " + host_ + " " + db_).c_str()), 0);
    rt::dftest::Admin db(db_);
    db.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\") "
           "SELECT to_char(date '2026-01-20' + i * 3, 'YYYYMMDD'), 100 + i, 1, "
           "(ARRAY['43000001','57200001','62100000','43000002'])[1 + i % 4], "
           "(ARRAY['70000000','43000001','57000001','47700000'])[1 + i % 3], 10 + i * 1.25 FROM generate_series(0, 40) i");
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::sqlDisconnectAll();
    rt::dftest::Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    rt::MsgTablesInstall(nullptr);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }
  static rt::StrPair P(const std::string& s) { return vntest::P(s); }
  std::string host_, db_;
  uint16_t mark_ = 0;
};

TEST_F(AcPassSumsDbTest, OnePassReadsWhatTheEngineReadsAccountByAccount) {
  const char* accounts[] = {"43000001", "43000002", "57200001", "70000000", "430", "43", "4", "6", "7", "57",
                            "4300", "62100000", "99999999", "", "477", "1"};
  struct Range {
    const char *from, *to;
  } ranges[] = {{"20260101", "20260331"}, {"20260115", "20260331"}, {"20260101", "20260310"},
                {"20260205", "20260220"}, {"20260110", "20260425"}, {"", "20260228"}};
  for (const Range& r : ranges) {
    for (uint16_t filter : {uint16_t{0}, uint16_t{1}, uint16_t{60}, ac::kAcNoTypeFilter}) {
      ac::AcPassSums pass;
      ASSERT_EQ(pass.Load(P(r.from), P(r.to), filter), rt::kStatusOk);
      for (const char* account : accounts) {
        const ac::AcBalance one = ac::AcBalanceSum(P(account), P(r.from), P(r.to), rt::kStrEmpty, filter);
        const ac::AcBalance all = pass.Sum(P(account));
        EXPECT_EQ(all.status, one.status);
        EXPECT_EQ(all.first, one.first) << account << " " << r.from << "-" << r.to << " filter " << filter;
        EXPECT_EQ(all.second, one.second) << account << " " << r.from << "-" << r.to << " filter " << filter;
      }
    }
  }
}

// In the terminal: the accountant opens the balance sheet from Listados, keeps the year the
// limits dialog offers and takes the screen in the device selection window; the statement shows
// in the report window, and Esc takes the user back to the dialog and then to the menu.
class AcStatementsTerminalTest : public vntest::ProgramTerminalTest<AcStatementsRunTest> {
 protected:
  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("accounting/statements", name); }
};

TEST_F(AcStatementsTerminalTest, TheBalanceSheetFromTheMenuShowsOnTheScreen) {
  StartProgram(kAccounting, kApp);
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Renumerar asientos")) << Pane();
  ExpectPane("menu");
  Keys({"b"});
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  ExpectPane("limits");
  // The year's dates in the form the entry window shows them, never as kept (20260101), each
  // field drawn over its whole width: the first with the focus and its date selected for typing
  // over, the second in a field's colours without it.
  int row = 0;
  int column = 0;
  ASSERT_TRUE(term_->Locate("Desde fecha:01-01-26", &row, &column)) << Pane();
  EXPECT_EQ(term_->BackgroundRun(row, column + 12, "44"), 8) << Pane();
  ASSERT_TRUE(term_->Locate("Hasta fecha:31-12-26", &row, &column)) << Pane();
  EXPECT_EQ(term_->BackgroundRun(row, column + 12, "46"), 8) << Pane();
  // The same dates typed as a user writes them: the statement is that of the year.
  Type("1/1/2026");
  Keys({"Tab"});
  Type("31.12.26");
  ASSERT_TRUE(WaitFor("Hasta fecha:31.12.26")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Mostrar")) << Pane();
  Keys({"Enter", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(WaitFor("BALANCE DE SITUACI")) << Pane();
  ASSERT_TRUE(WaitFor("[ Cancelar")) << Pane();
  ExpectPane("balance");
  EXPECT_NE(Pane().find("ACTIVO                                       28.998,20"), std::string::npos) << Pane();
  // The rest of the statement a page down: the year's loss among the equity.
  Keys({"NPage"});
  ASSERT_TRUE(WaitFor("-3.707,80")) << Pane();
  EXPECT_NE(Pane().find("Resultado del ejercicio                 -3.707,80"), std::string::npos) << Pane();
  ExpectPane("balance-end");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("[ Cancelar")) << Pane();
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta fecha")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace

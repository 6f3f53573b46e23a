// The closing of a fiscal year and its undo on the demo company, run inside the test with the
// parameters of the sample's closing and reopening screens (read from COPRO.PPN): what the
// closing writes, checked with the test's own SELECTs; a second closing, a cancel and a write
// the server refuses, each leaving the company as it was (whole tables compared); the log of
// the steps for combinations of gates; and the reopening, which gives back every row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/accounting/acbalance.h"
#include "programs/accounting/acshell.h"
#include "programs/accounting/acyearclose.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/transfer.h"
#include "runtime/screens/progress.h"
#include "support/pgtest.h"

namespace {

using rt::Status;
using rt::dftest::Admin;
using vntest::P;
using vntest::S;
using Rows = std::vector<std::string>;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kSeed = std::string(VN_SOURCE_DIR) + "/scripts/demo-seed";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parameters of code `code` of the sample's COPRO.PPN, by their full names, unquoted.
std::map<std::string, std::string> ScreenParams(const std::string& code) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadFile(kApp + "/COPRO.PPN"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, code.size() + 1, code + " ") != 0) continue;
    const size_t eq = line.find('=');
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out[line.substr(code.size() + 1, eq - code.size() - 1)] = value;
  }
  return out;
}

// Whole tables, row by row, as the server prints them.
constexpr char kEntries[] = "SELECT t::text FROM entries t ORDER BY 1";
constexpr char kPeriods[] = "SELECT t::text FROM periods t ORDER BY 1";
constexpr char kAccounts[] = "SELECT t::text FROM accounts t ORDER BY 1";

// The balance (debit minus credit) of each account over a range of dates, from the lines.
std::string BalancesOf(const std::string& from, const std::string& to, const std::string& accountFilter) {
  return "SELECT a.\"CODE\", COALESCE((SELECT SUM(CASE WHEN e.\"PASS_ACC\" = a.\"CODE\" THEN e.\"AMOUNT\" ELSE 0 END) - "
         "SUM(CASE WHEN e.\"ASSET_ACC\" = a.\"CODE\" THEN e.\"AMOUNT\" ELSE 0 END) FROM entries e WHERE e.\"DATE\" "
         "BETWEEN '" + from + "' AND '" + to + "' AND (e.\"PASS_ACC\" = a.\"CODE\" OR e.\"ASSET_ACC\" = a.\"CODE\")), "
         "0)::numeric(14,2) FROM accounts a WHERE " + accountFilter + " ORDER BY 1";
}

// The period records that the relation updates make from the lines of a range: per month the
// sums of each account and of each 3-digit group, the group's type the highest of its accounts.
std::string PeriodsFromLines(const std::string& from) {
  return "WITH sides AS (SELECT \"PASS_ACC\" AS acc, SUBSTR(\"DATE\", 1, 6) || '01' AS month, \"AMOUNT\" AS debit, "
         "0 AS credit FROM entries WHERE \"DATE\" >= '" + from + "' UNION ALL SELECT \"ASSET_ACC\", "
         "SUBSTR(\"DATE\", 1, 6) || '01', 0, \"AMOUNT\" FROM entries WHERE \"DATE\" >= '" + from + "'), "
         "keyed AS (SELECT acc AS code, month, debit, credit FROM sides UNION ALL "
         "SELECT SUBSTR(acc, 1, 3), month, debit, credit FROM sides) "
         "SELECT rpad(k.code, 8), k.month, SUM(k.debit)::numeric(14,2), SUM(k.credit)::numeric(14,2), "
         "(SELECT MAX(a.\"ACC_ID\") FROM accounts a WHERE a.\"CODE\" = k.code OR (length(k.code) = 3 AND "
         "SUBSTR(a.\"CODE\", 1, 3) = k.code)) FROM keyed k GROUP BY k.code, k.month ORDER BY 1, 2";
}
std::string PeriodsStored(const std::string& from) {
  return "SELECT rpad(\"ACC.\", 8), \"DATE\", \"P_EXPIRED\"::numeric(14,2), \"A_EXPIRED\"::numeric(14,2), \"ACC_ID\" "
         "FROM periods WHERE \"DATE\" >= '" + from + "' ORDER BY 1, 2";
}

// Lines of a log without the written records: the step lines only.
Rows StepLines(const std::string& log) {
  Rows out;
  size_t at = 0;
  while ((at = log.find("Step#", at)) != std::string::npos) {
    const size_t end = log.find("\r\n", at);
    out.push_back(log.substr(at, end - at));
    at = end;
  }
  return out;
}

class AcYearCloseDbTest : public vntest::RuntimeTest {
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
    char folder[] = "/tmp/acyearcloseXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    std::filesystem::create_directories(folder_ + "/work");
    std::filesystem::create_directories(folder_ + "/data");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir((folder_ + "/work").c_str()), 0);
    const char* temp = std::getenv("TEMP");
    oldTemp_ = temp != nullptr ? temp : "";
    setenv("TEMP", folder_.c_str(), 1);
    db_ = "vn_acyearclose_" + std::to_string(getpid());
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(ac::kAcAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kApp)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDocsFolder, P(folder_ + "/work")), rt::kStatusOk);
    ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), rt::kStatusOk);
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    ASSERT_EQ(std::system((kSeed + " " + host_ + " " + db_).c_str()), 0);
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    rt::VarSysSetBits(rt::kSysAuxStat, rt::kAuxStatDbOpen, true);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_TRUE(rt::VarAccumEnsure(P("_#(")));
    ASSERT_EQ(ac::AcStatMoveRegister(), rt::kStatusOk);
    ac::AcNativesRegister();
    admin_ = std::make_unique<Admin>(db_);
    close_ = ScreenParams("03");
    reopen_ = ScreenParams("04");
    // The year of the demo and the sample's defaults (COCLCFIX.DAT), every gate of 4 to 8 on.
    ASSERT_EQ(rt::ExpRunFile(P(kApp + "/COCLCFIX.DAT"), rt::kExpRunMustExist), rt::kStatusOk);
    Exec("FAPE$='20260101';_FINI$='20261231';_FFIN$='20270101'");
    rt::VarSysSet(rt::kSysTrace, 1);
    std::ofstream(folder_ + "/data/COPARINI.DAT", std::ios::binary) << "FAPE$='20260101'\r\n";
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::HookRegister<rt::kHookVarAccess>(nullptr);
    rt::TmpMark(mark_);
    rt::DynStrPopTo(rt::kSlotRelUpdate, 0);
    while (rt::DynStrCount(rt::kSlotModuleParms) > 0) rt::ParmUnload();
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) rt::DataFileCtrlReset(n);
    rt::TransReset();
    rt::sqlDisconnectAll();
    admin_.reset();
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    std::system(("rm -rf " + folder_).c_str());
    if (oldTemp_.empty()) {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", oldTemp_.c_str(), 1);
    }
    rt::MsgProgressClose();
    rt::MsgProgressReset();
    rt::MsgTablesInstall(nullptr);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }

  static void Exec(const std::string& statement) {
    rt::TmpScope scope;
    ASSERT_EQ(rt::ExpExecStmt(P(statement)), rt::kStatusOk) << statement;
  }
  static std::string Var(const std::string& name) {
    rt::TmpScope scope;
    return S(rt::ExpEvalStr(P(name)));
  }
  static std::string Incidents() { return S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)); }

  // A screen parameter of the running module, by its full name only.
  static ac::AcParamFn Params(const std::map<std::string, std::string>& params) {
    return [&params](uint16_t n) -> std::string {
      if (rt::VarSysGet(rt::kSysAux) == 0) return std::string();
      rt::TmpScope scope;
      const std::string name = S(rt::ParmVarName(n));
      auto it = params.find(name);
      if (it == params.end()) return std::string();
      return S(rt::FmtExpand(P(it->second), rt::kFmtExpandPlain | rt::kFmtExpandLiteral));
    };
  }
  Status Close(const ac::AcCloseProgressFn& progress = nullptr, ac::AcCloseReport* report = nullptr) {
    return ac::AcYearClose(ac::AcCloseDoors{Params(close_), progress}, report);
  }
  Status Reopen(const std::string& date) {
    return ac::AcYearReopen(P(date), ac::AcCloseDoors{Params(reopen_), nullptr});
  }
  // Everything a closing may change: the three tables and the initial-parameter file.
  Rows Company() {
    Rows all = admin_->Rows(kEntries);
    for (const char* table : {kPeriods, kAccounts}) {
      Rows rows = admin_->Rows(table);
      all.insert(all.end(), rows.begin(), rows.end());
    }
    all.push_back(ReadFile(folder_ + "/data/COPARINI.DAT"));
    return all;
  }
  std::string Log() const { return ReadFile(folder_ + "/work/" + ac::kAcCloseLog); }

  // Closes the year with every gate of the closing proper on and checks by SELECT: the result
  // accounts are zero at year end and their total is in the result account, every account is
  // zero at year end, the balance accounts open the new year with their balances, the new
  // year's period records and current balances are those of its lines, FAPE$ moved in memory
  // and on disk.
  void ClosesTheYear() {
    const Rows before =
        admin_->Rows(BalancesOf("20260101", "20261231", "\"ACC_ID\" < 60 AND \"CODE\" <> '12900000'"));
    const std::string profitAndLoss = admin_->One(
        "SELECT SUM(CASE WHEN a.\"CODE\" = e.\"PASS_ACC\" THEN e.\"AMOUNT\" ELSE -e.\"AMOUNT\" END)::numeric(14,2) "
        "FROM entries e JOIN accounts a ON a.\"CODE\" IN (e.\"PASS_ACC\", e.\"ASSET_ACC\") WHERE a.\"ACC_ID\" >= 60");
    const std::string result = admin_->One(
        "SELECT (" + profitAndLoss + " + (SELECT COALESCE(SUM(CASE WHEN \"PASS_ACC\" = '12900000' THEN \"AMOUNT\" "
        "ELSE -\"AMOUNT\" END), 0) FROM entries WHERE '12900000' IN (\"PASS_ACC\", \"ASSET_ACC\")))::numeric(14,2)");
    ASSERT_NE(profitAndLoss, "0.00");

    ASSERT_EQ(Close(), rt::kStatusOk) << Incidents() << Log();

    for (const std::string& row : admin_->Rows(BalancesOf("20260101", "20261231", "true"))) {
      EXPECT_EQ(row.substr(row.find('|')), "|0.00") << row << " is not closed";
    }
    EXPECT_EQ(admin_->One("SELECT SUM(\"AMOUNT\")::numeric(14,2) FROM entries WHERE \"TYPE\" = 'REG' AND "
                          "\"PASS_ACC\" = '12900000'"),
              profitAndLoss)
        << "the regularisation moves every result account into 12900000";
    EXPECT_EQ(admin_->Rows(BalancesOf("20270101", "20271231", "\"ACC_ID\" < 60 AND \"CODE\" <> '12900000'")), before);
    EXPECT_EQ(admin_->One(BalancesOf("20270101", "20271231", "\"CODE\" = '12900000'")), "12900000|" + result);
    EXPECT_EQ(admin_->One("SELECT count(*) FROM entries WHERE \"DATE\" = '20270101' AND \"TYPE\" = 'APE' AND "
                          "\"PASS_ACC\" IN (SELECT \"CODE\" FROM accounts WHERE \"ACC_ID\" >= 60)"),
              "0")
        << "result accounts are not opened";
    EXPECT_EQ(admin_->Rows(PeriodsStored("20270101")), admin_->Rows(PeriodsFromLines("20270101")));
    EXPECT_EQ(admin_->Rows("SELECT \"CODE\", (\"CUR_PASSIVE\" - \"CUR_ASSETS\")::numeric(14,2) FROM accounts WHERE "
                           "\"CUR_PASSIVE\" <> 0 OR \"CUR_ASSETS\" <> 0 ORDER BY 1"),
              admin_->Rows(BalancesOf("20270101", "20271231",
                                      "\"CODE\" IN (SELECT \"PASS_ACC\" FROM entries WHERE \"DATE\" >= '20270101' "
                                      "UNION SELECT \"ASSET_ACC\" FROM entries WHERE \"DATE\" >= '20270101')")));
    EXPECT_EQ(Var("FAPE$"), "20270101");
    EXPECT_NE(ReadFile(folder_ + "/data/COPARINI.DAT").find("FAPE$='20270101'"), std::string::npos);
    EXPECT_EQ(rt::VarSysGet(rt::kSysAux), 0) << "the module context is put back";
  }

  std::string host_, db_, folder_, oldTemp_, oldCwd_;
  std::unique_ptr<Admin> admin_;
  std::map<std::string, std::string> close_, reopen_;
  uint16_t mark_ = 0;
};

// The demo's year closed with every gate of the closing proper on (see ClosesTheYear).
TEST_F(AcYearCloseDbTest, TheClosingCarriesTheBalancesIntoTheNewYear) { ClosesTheYear(); }

// The account reaches the template through a variable: a code holding a quote is written as
// it is and runs nothing.
TEST_F(AcYearCloseDbTest, TheAccountReachesTheTemplateAsAVariable) {
  rt::VarSysSet(rt::kSysAux, ac::kAcStepClose);
  rt::ParmModuleSet(ac::kAcStepClose, P(ac::kAcCloseModules));
  std::map<std::string, std::string> params{
      {"CLOSE.WR_EXP$", "DATE{9}=_FINI$;ENTRY{9}=777;PASS_ACC{9}=%ACCT%;ASSET_ACC{9}=%ACCT%;AMOUNT{9}=%AMNT%;"
                        "CONCEPT{9}=%DESC%;1"}};
  admin_->Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\") VALUES ('1''+X#=9', 'q', 1)");
  Exec("X#=0");
  ASSERT_EQ(ac::AcClosePost("1'+X#=9", "_FINI$", "_CPTC$", 1234, "", Params(params)), rt::kStatusOk) << Incidents();
  EXPECT_EQ(admin_->One("SELECT \"PASS_ACC\" || '|' || \"AMOUNT\" || '|' || \"CONCEPT\" FROM entries WHERE \"ENTRY\" = 777"),
            "1'+X#=9|12.34|Asiento de cierre");
  EXPECT_EQ(Var("X#"), "") << "nothing of the code ran";
  rt::ParmModuleSet(0, P(ac::kAcCloseModules));
}

// A template that is empty, or one whose statement declines the line: the first is named in
// the incidents under its module, the second writes nothing and answers 127.
TEST_F(AcYearCloseDbTest, AnEmptyOrDecliningTemplateWritesNothing) {
  const Rows entries = admin_->Rows(kEntries);
  struct Case {
    const char* name;
    const char* value;
    Status status;
    const char* incident;
  };
  const Case cases[] = {
      {"LOWI.WR_EXP$", "", rt::kStatusDataError, "LOWI.WR_EXP$ No definido"},
      {"WR_EXP$", "DATE{9}=_FINI$;1", rt::kStatusDataError, "LOWI.WR_EXP$ No definido"},  // no plain name
      {"LOWI.WR_EXP$", "DATE{9}=_FINI$;AMOUNT{9}=%AMNT%;%AMNT%<>0", rt::kStatusNoData, ""},
  };
  rt::ParmModuleSet(ac::kAcStepLossProfit, P(ac::kAcCloseModules));
  for (const Case& c : cases) {
    rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
    std::map<std::string, std::string> params{{c.name, c.value}};
    EXPECT_EQ(ac::AcClosePost("57200001", "_FINI$", "_CPTG$", 0, "", Params(params)), c.status) << c.name;
    if (*c.incident != 0) {
      EXPECT_NE(Incidents().find(c.incident), std::string::npos) << Incidents();
    } else {
      EXPECT_EQ(Incidents(), "") << c.name;
    }
  }
  rt::ParmModuleSet(0, P(ac::kAcCloseModules));
  EXPECT_EQ(admin_->Rows(kEntries), entries);
}

// A second closing of the year is refused whole: with FAPE$ back at the year's start it names
// the closing lines found; with FAPE$ already moved the dates do not make a year.
TEST_F(AcYearCloseDbTest, ASecondClosingIsRefusedAndWritesNothing) {
  ASSERT_EQ(Close(), rt::kStatusOk) << Incidents();
  const Rows closed = Company();
  rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
  EXPECT_EQ(Close(), rt::kStatusDataError) << "FAPE$ is the new year's start";
  EXPECT_EQ(Company(), closed);
  Exec("FAPE$='20260101'");
  rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
  EXPECT_EQ(Close(), rt::kStatusDataExists);
  EXPECT_NE(Incidents().find("20261231 99999/1"), std::string::npos) << Incidents();
  EXPECT_EQ(Company(), closed);
  EXPECT_EQ(Var("FAPE$"), "20260101") << "a refused closing moves nothing";
  EXPECT_EQ(admin_->One("SELECT count(*) FROM entries WHERE \"TYPE\" IN ('CIE', 'APE', 'REG')"),
            admin_->One("SELECT count(*) FROM entries WHERE \"TYPE\" IN ('CIE', 'APE', 'REG') AND \"DATE\" IN "
                        "('20261231', '20270101')"));
}

// A cancel in the popup while the closing entries are written, a write of the opening the server
// refuses (a rule the test adds), a new fiscal start that cannot be written and a statement file
// that is missing: each leaves the company as it was, FAPE$ included, and the log says where it
// stopped.
TEST_F(AcYearCloseDbTest, ACancelOrAFailureLeavesTheCompanyAsItWas) {
  const Rows company = Company();
  int calls = 0;
  const ac::AcCloseProgressFn cancelInClose = [&calls](uint64_t units, const std::string&) -> Status {
    if (rt::VarSysGet(rt::kSysAux) == ac::kAcStepClose && units > 0 && ++calls == 2) return rt::kStatusCancelled;
    return rt::kStatusOk;
  };
  EXPECT_EQ(Close(cancelInClose), rt::kStatusCancelled);
  EXPECT_GE(calls, 2);
  EXPECT_EQ(Company(), company);
  EXPECT_EQ(Var("FAPE$"), "20260101");
  Rows steps = StepLines(Log());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "Step#6. Close Year (" + S(rt::ErrShortText(rt::kStatusCancelled)) + ")");

  admin_->Run("ALTER TABLE entries ADD CONSTRAINT no_opening CHECK (\"TYPE\" <> 'APE') NOT VALID");
  const Status refused = Close();
  EXPECT_GE(refused, rt::kStatusFatal);
  EXPECT_EQ(Company(), company);
  EXPECT_EQ(Var("FAPE$"), "20260101");
  steps = StepLines(Log());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "Step#7. Open Year (" + S(rt::ErrShortText(refused)) + ")");
  admin_->Run("ALTER TABLE entries DROP CONSTRAINT no_opening");

  // The new fiscal start cannot be written beside the initial-parameter file (a folder holds
  // the name it is written under): the closing's records go back with it.
  std::filesystem::create_directory(folder_ + "/data/COPARINI.DAT.new");
  EXPECT_GE(Close(), rt::kStatusFatal);
  EXPECT_EQ(Company(), company);
  EXPECT_EQ(Var("FAPE$"), "20260101");
  std::filesystem::remove(folder_ + "/data/COPARINI.DAT.new");

  // Taxes asked for, their statement file nowhere: step 3 fails and nothing after it runs.
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(folder_ + "/data")), rt::kStatusOk);
  Exec("_TASA=1");
  EXPECT_EQ(Close(), rt::kStatusFileNotFound);
  EXPECT_EQ(Company(), company);
  EXPECT_EQ(StepLines(Log()).back(), "Step#3. Taxes (" + S(rt::ErrShortText(rt::kStatusFileNotFound)) + ")");
}

// The log of the steps for combinations of gates (each closing rolled back afterwards by a
// transaction of the test around it), with _TRACE bit 1; with _TRACE 0 the log is empty.
TEST_F(AcYearCloseDbTest, TheLogShowsEachStepAsItsGateDecides) {
  const std::string run = "(Proceso en progreso.....)", done = "(Proceso Completado Satisfactoriamente)",
                    skipped = "(Cancelado por el Usuario)";
  auto lines = [&](const std::vector<std::pair<int, std::string>>& steps) {
    const char* names[] = {"Amortization", "Stocks", "Taxes", "Loss & Profits", "Reset Accounts", "Close Year",
                           "Open Year", "Set account balances"};
    Rows out;
    for (const auto& [n, text] : steps) {
      out.push_back("Step#" + std::to_string(n) + ". " + names[n - 1] + " " + text);
    }
    return out;
  };
  struct Case {
    const char* gates;
    Rows expected;
  };
  const Case cases[] = {
      {"_AMOR=0;_EXIS=0;_TASA=0;_PEGA=1;_CIER=1;_APER=1",
       lines({{1, skipped}, {2, skipped}, {3, skipped}, {4, run}, {4, done}, {5, run}, {5, done}, {6, run}, {6, done},
              {7, run}, {7, done}, {8, run}, {8, done}})},
      {"_AMOR=1;_EXIS=1;_TASA=1;_PEGA=1;_CIER=1;_APER=1",
       lines({{1, run}, {1, done}, {2, run}, {2, done}, {3, run}, {3, done}, {4, run}, {4, done}, {5, run}, {5, done},
              {6, run}, {6, done}, {7, run}, {7, done}, {8, run}, {8, done}})},
      {"_AMOR=0;_EXIS=1;_TASA=0;_PEGA=0;_CIER=1;_APER=0",
       lines({{1, skipped}, {2, run}, {2, done}, {3, skipped}, {4, skipped}, {5, run}, {5, done}, {6, run}, {6, done},
              {7, skipped}, {8, run}, {8, done}})},
      {"_AMOR=0;_EXIS=0;_TASA=0;_PEGA=0;_CIER=0;_APER=0",
       lines({{1, skipped}, {2, skipped}, {3, skipped}, {4, skipped}, {5, skipped}, {6, skipped}, {7, skipped},
              {8, run}, {8, done}})},
  };
  const Rows company = Company();
  for (const Case& c : cases) {
    Exec(c.gates);
    {
      rt::SqlTransaction outer;
      ASSERT_EQ(Close(), rt::kStatusOk) << c.gates << Incidents() << Log();
    }
    EXPECT_EQ(StepLines(Log()), c.expected) << c.gates;
    EXPECT_EQ(Var("COAMORT#"), std::string(c.gates).find("_AMOR=1") != std::string::npos ? "1" : "") << c.gates;
    Exec("COAMORT#=0;FAPE$='20260101'");
    std::ofstream(folder_ + "/data/COPARINI.DAT", std::ios::binary) << "FAPE$='20260101'\r\n";
    EXPECT_EQ(Company(), company) << c.gates;
  }
  // The written lines follow their step's line, as the entries file holds them.
  Exec("_AMOR=0;_EXIS=0;_TASA=0;_PEGA=1;_CIER=1;_APER=1");
  {
    rt::SqlTransaction outer;
    ASSERT_EQ(Close(), rt::kStatusOk);
  }
  const std::string log = Log();
  const size_t close = log.find("Step#6. Close Year " + run), open = log.find("Step#7. Open Year " + run);
  ASSERT_NE(close, std::string::npos);
  EXPECT_NE(log.find("2026123199999", close), std::string::npos) << log;
  EXPECT_LT(log.find("2026123199999", close), open);

  rt::VarSysSet(rt::kSysTrace, 0);
  Exec("FAPE$='20260101'");
  {
    rt::SqlTransaction outer;
    ASSERT_EQ(Close(), rt::kStatusOk);
  }
  EXPECT_EQ(Log(), "");
}

// The gate variable that the screen-field accessor of the test cannot read (none: every gate
// reads as its variable).
std::string gBrokenGate;
rt::StrPair BrokenGateAccess(rt::StrPair name, uint16_t mode) {
  if (mode == rt::kHookVarRead && !gBrokenGate.empty() && S(name) == gBrokenGate) {
    return rt::_statusPair(rt::kStatusSyntaxError);
  }
  return rt::_statusPair(rt::kStatusDataError);  // not the accessor's: the variable itself
}

// A gate that cannot be evaluated skips its step (both steps of the shared gate _CIER) and says
// so in the log and in the report; later steps still go by their own gates, and the closing
// ends as done.
TEST_F(AcYearCloseDbTest, AGateThatCannotBeEvaluatedSkipsItsStepAndSaysSo) {
  const std::string run = "(Proceso en progreso.....)", done = "(Proceso Completado Satisfactoriamente)",
                    error = "(" + S(rt::ErrShortText(rt::kStatusSyntaxError)) + ")", skipped = "(Cancelado por el Usuario)";
  struct Case {
    const char* gate;
    const char* gates;
    Rows expected;
    const char* reported;
  };
  const Case cases[] = {
      {"_PEGA", "_PEGA=1;_CIER=1;_APER=1",
       {"Step#1. Amortization " + skipped, "Step#2. Stocks " + skipped, "Step#3. Taxes " + skipped,
        "Step#4. Loss & Profits " + error, "Step#5. Reset Accounts " + run, "Step#5. Reset Accounts " + done,
        "Step#6. Close Year " + run, "Step#6. Close Year " + done, "Step#7. Open Year " + run,
        "Step#7. Open Year " + done, "Step#8. Set account balances " + run, "Step#8. Set account balances " + done},
       "Step#4. Loss & Profits (_PEGA: "},
      {"_CIER", "_PEGA=1;_CIER=1;_APER=0",
       {"Step#1. Amortization " + skipped, "Step#2. Stocks " + skipped, "Step#3. Taxes " + skipped,
        "Step#4. Loss & Profits " + run, "Step#4. Loss & Profits " + done, "Step#5. Reset Accounts " + error,
        "Step#6. Close Year " + error, "Step#7. Open Year " + skipped, "Step#8. Set account balances " + run,
        "Step#8. Set account balances " + done},
       "Step#6. Close Year (_CIER: "},
  };
  const Rows company = Company();
  rt::HookRegister<rt::kHookVarAccess>(&BrokenGateAccess);
  for (const Case& c : cases) {
    gBrokenGate = c.gate;
    Exec(c.gates);
    ac::AcCloseReport report;
    {
      rt::SqlTransaction outer;
      EXPECT_EQ(Close(nullptr, &report), rt::kStatusOk) << c.gate << Incidents();
    }
    EXPECT_EQ(StepLines(Log()), c.expected) << c.gate;
    EXPECT_NE(report.gateErrors.find(c.reported), std::string::npos) << report.gateErrors;
    Exec("FAPE$='20260101'");
    std::ofstream(folder_ + "/data/COPARINI.DAT", std::ios::binary) << "FAPE$='20260101'\r\n";
  }
  gBrokenGate.clear();
  rt::HookRegister<rt::kHookVarAccess>(nullptr);
  EXPECT_EQ(Company(), company);
}

// The undo of the demo's closing gives back every row of the three tables and FAPE$ exactly;
// a second undo finds nothing to undo and changes nothing.
TEST_F(AcYearCloseDbTest, TheReopeningGivesBackEveryRow) {
  const Rows company = Company();
  ASSERT_EQ(Close(), rt::kStatusOk) << Incidents();
  const Rows closed = Company();
  ASSERT_NE(closed, company);
  ASSERT_EQ(Reopen("20261231"), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Company(), company);
  EXPECT_EQ(Var("FAPE$"), "20260101");
  EXPECT_EQ(rt::VarSysGet(rt::kSysAux), 0);
  rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
  EXPECT_EQ(Reopen("20261231"), rt::kStatusNoData);
  EXPECT_EQ(Company(), company);
  // And the year closes again exactly as it did the first time.
  ASSERT_EQ(Close(), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Company(), closed);
}

// A reopening that the server refuses half-way (a rule on the period records the rebuild
// writes) leaves the closed company and FAPE$ as they were.
TEST_F(AcYearCloseDbTest, AReopeningTheServerRefusesLeavesTheClosingInPlace) {
  ASSERT_EQ(Close(), rt::kStatusOk) << Incidents();
  const Rows closed = Company();
  admin_->Run("ALTER TABLE periods ADD CONSTRAINT no_cash CHECK (\"ACC.\" <> '57200001' OR \"DATE\" <> '20260301') "
              "NOT VALID");
  EXPECT_GE(Reopen("20261231"), rt::kStatusFatal);
  EXPECT_EQ(Company(), closed);
  EXPECT_EQ(Var("FAPE$"), "20270101");
}

// A full year: 2,400 lines over twelve months between 45 accounts (the demo's and ten more),
// their period records and totals as the relation updates write them. The closing with every
// gate of the closing proper on, then the reopening, which gives back every row.
class AcYearCloseFullYearLongTest : public AcYearCloseDbTest {
 protected:
  void SetUp() override {
    AcYearCloseDbTest::SetUp();
    if (HasFatalFailure()) return;
    admin_->Run(
        "INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\", \"CUR_PASSIVE\", \"CUR_ASSETS\") VALUES "
        "('43000011', 'Cliente 11', 1, 0, 0), ('43000012', 'Cliente 12', 1, 0, 0), ('43000013', 'Cliente 13', 1, 0, 0), "
        "('43000014', 'Cliente 14', 1, 0, 0), ('40000011', 'Proveedor 11', 1, 0, 0), "
        "('40000012', 'Proveedor 12', 1, 0, 0), ('57200002', 'Banco 2', 1, 0, 0), "
        "('62200000', 'Reparaciones', 60, 0, 0), ('62300000', 'Servicios profesionales', 60, 0, 0), "
        "('70000011', 'Ventas 11', 70, 0, 0)");
    const Rows codes = admin_->Rows("SELECT \"CODE\" FROM accounts ORDER BY 1");
    ASSERT_GE(codes.size(), 40u);
    uint64_t seed = 12345;
    auto next = [&seed](uint64_t n) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return (seed >> 33) % n;
    };
    std::string values;
    for (int month = 1; month <= 12; ++month) {
      for (int n = 0; n < 200; ++n) {
        const size_t a = next(codes.size());
        size_t b = next(codes.size() - 1);
        if (b >= a) ++b;
        char date[16];
        std::snprintf(date, sizeof date, "2026%02d%02d", month, static_cast<int>(1 + next(28)));
        const uint64_t cents = 100 + next(500000);
        values += std::string(values.empty() ? "" : ",") + "('" + date + "', " + std::to_string(1000 + n) + ", 1, '" +
                  codes[a] + "', '" + codes[b] + "', " + std::to_string(cents / 100) + "." +
                  std::to_string(cents % 100 / 10) + std::to_string(cents % 10) + ", 'Generado')";
      }
    }
    admin_->Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
                "\"CONCEPT\") VALUES " + values);
    // The totals as the relation updates keep them.
    admin_->Run("DELETE FROM periods");
    admin_->Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") SELECT rtrim(c), "
                "d, p, a, t FROM (" + PeriodsFromLines("20260101") + ") s(c, d, p, a, t)");
    admin_->Run("UPDATE accounts a SET \"CUR_PASSIVE\" = COALESCE((SELECT SUM(\"AMOUNT\") FROM entries e WHERE "
                "e.\"PASS_ACC\" = a.\"CODE\"), 0), \"CUR_ASSETS\" = COALESCE((SELECT SUM(\"AMOUNT\") FROM entries e "
                "WHERE e.\"ASSET_ACC\" = a.\"CODE\"), 0)");
    ASSERT_GE(std::stoi(admin_->One("SELECT count(*) FROM entries")), 2000);
  }
};

TEST_F(AcYearCloseFullYearLongTest, AFullYearClosesAndReopensExactly) {
  const Rows company = Company();
  ClosesTheYear();
  EXPECT_EQ(admin_->One("SELECT count(*) FROM periods WHERE \"DATE\" = '20270101' AND length(\"ACC.\") = 8"),
            admin_->One("SELECT count(*) FROM (SELECT \"PASS_ACC\" FROM entries WHERE \"TYPE\" = 'APE' UNION "
                        "SELECT \"ASSET_ACC\" FROM entries WHERE \"TYPE\" = 'APE') s"))
      << "the new year's period records hold the opened accounts and the result account";
  ASSERT_EQ(Reopen("20261231"), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Company(), company);
  EXPECT_EQ(Var("FAPE$"), "20260101");
}

}  // namespace

// Makes a company database from the accounting dictionary (as company creation makes it) with a
// chart of accounts (balance accounts of groups 1 to 5, expenses of group 6, income of group
// 7, the result account 12900000), a year of entry lines between them, their monthly period
// records and the accounts' totals, then closes the year with the sample's closing screen
// parameters (COPRO.PPN code 03), every step of the closing proper on. Prints the accounts, the
// lines, the closing's wall and CPU milliseconds, each step's milliseconds, and what the
// closing wrote. Built and run by bench/yearclose/run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/accounting/acshell.h"
#include "programs/accounting/acyearclose.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets up the runtime without a screen, builds and fills a company database, then times one year
// closing over it. The order in main is fixed: doors and identity strings, dictionary, company,
// connection, buffers, test data, closing parameters, closing. The closing calls back into Param
// for its parameters and into a progress function for its steps, and these two work on gParams and
// gSteps. Strings cross to the runtime as views into their std::string, which must outlive the
// call and stay below 65536 bytes. A failed stage ends the run with exit code 1.
rt::StrPair P(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
// Copies the text, so the result stays usable after the temporary store is released; an empty pair
// or one that carries a status gives an empty string.
std::string S(rt::StrPair p) { return p.len == 0 || rt::StrIsStatus(p) ? std::string() : std::string(rt::StrView(p)); }

bool Run(const std::string& sql) {
  if (rt::sqlExecText(P(sql)) == rt::kStatusOk) return true;
  std::fprintf(stderr, "failed: %s\n", sql.c_str());
  return false;
}

double CpuMs() {
  // Adds user and system time of all threads of this process, so work done in the database
  // server's own process is not counted. 1 s and 250000 us give 1250 ms.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The parameters of code 03 of the sample's COPRO.PPN by their full names, unquoted.
std::map<std::string, std::string> CloseParams(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::ifstream in(folder + "/COPRO.PPN", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The code is matched with its trailing space, so the name starts at offset 3. The first '='
    // ends the name and later ones stay in the value; a name that occurs twice keeps its last
    // value.
    if (line.compare(0, 3, "03 ") != 0) continue;
    const size_t eq = line.find('=');
    std::string value = line.substr(eq + 1);
    // Quotes come off only as a pair; the size test keeps a value of one lone quote from counting
    // as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out[line.substr(3, eq - 3)] = value;
  }
  return out;
}

// Kept at namespace level because Param is handed over as a plain function and the progress lambda
// captures nothing.
std::map<std::string, std::string> gParams;
std::vector<std::pair<std::string, Clock::time_point>> gSteps;

std::string Param(uint16_t n) {
  if (rt::VarSysGet(rt::kSysAux) == 0) return std::string();
  // Reads the current mark of the temporary store and sets it back after the name is copied, so
  // repeated calls don't pile up temporaries.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const std::string name = S(rt::ParmVarName(n));
  rt::TmpMark(m);
  auto it = gParams.find(name);
  // A parameter that the file doesn't give is answered with empty text, not with an error.
  if (it == gParams.end()) return std::string();
  m = rt::TmpMark(rt::kTmpCurrent);
  // Expansion happens at each request, not when the file is read, so it sees the runtime's state
  // at that moment.
  const std::string value = S(rt::FmtExpand(P(it->second), rt::kFmtExpandPlain | rt::kFmtExpandLiteral));
  rt::TmpMark(m);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: yearclose <server> <database> <dictionary folder> <data folder> <lines> <accounts>\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], folder = argv[3], data = argv[4];
  // Text that is not a number becomes 0. The account count is the divisor in the generated SQL, so
  // it must be above 0 when lines are wanted.
  const long lines = std::atol(argv[5]), accounts = std::atol(argv[6]);
  plat::HeadlessStart();
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 1;
  rt::ExpInit();
  rt::FnBuiltinsInstall();
  rt::BufExpDoorsInstall();
  rt::DictDoorsInstall();
  rt::DataFileDoorsInstall();
  rt::DataFileScanDoorsInstall();
  rt::MsgTablesInstall(&ac::AcMsgTables());
  rt::gApShowStatus = nullptr;
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(ac::kAcAppId));
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(folder));
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDocsFolder, P(data + "/work"));
  if (rt::Status st = rt::DictLoad(P(folder), P("CO"), rt::kStrEmpty); st != rt::kStatusOk) {
    std::fprintf(stderr, "dictionary: status %u\n", st);
    return 1;
  }
  if (rt::Status st = rt::ApCompanyBuild(P(host), P(db), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                         rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet);
      st != rt::kStatusOk) {
    std::fprintf(stderr, "company: status %u\n", st);
    return 1;
  }
  if (rt::Status st = rt::sqlConnect(P(host), P(db), P("postgres"), rt::kStrEmpty, 0); st != rt::kStatusOk) {
    std::fprintf(stderr, "connect: status %u\n", st);
    return 1;
  }
  // Set only once the connection has succeeded.
  rt::VarSysSetBits(rt::kSysAuxStat, rt::kAuxStatDbOpen, true);
  // File numbers start at 1, and their count is known only after the dictionary is loaded.
  for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) rt::BufAlloc(n);
  rt::VarAccumEnsure(P("_#("));
  ac::AcStatMoveRegister();
  ac::AcNativesRegister();
  rt::VarSysSet(rt::kSysTrace, 0);  // the log of every line written is not what is measured
  // Account k: (1 + k % 7) * 10000000 + k, so that groups 1 to 5 are balance accounts, 6 expenses
  // and 7 income; each line moves an amount between two of them on a day of 2026.
  const std::string n = std::to_string(accounts), l = std::to_string(lines);
  // Both %1 marks take the same index expression. With 1000 accounts, index 12 has remainder 5 and
  // gives 60000012, an expense account.
  const std::string code = "((1 + (%1 % " + n + ") % 7) * 10000000 + (%1 % " + n + "))::text";
  auto codeOf = [&code](const std::string& k) {
    std::string c = code;
    // The search restarts at the beginning after each replacement, so k must not contain %1
    // itself, or the loop would not end.
    for (size_t at = c.find("%1"); at != std::string::npos; at = c.find("%1")) c.replace(at, 2, k);
    return c;
  };
  if (!Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\", \"CUR_PASSIVE\", \"CUR_ASSETS\") SELECT " +
           codeOf("i") + ", 'Cuenta ' || i, CASE (i % 7) WHEN 5 THEN 60 WHEN 6 THEN 70 ELSE 1 END, 0, 0 "
           "FROM generate_series(0, " + n + " - 1) i;") ||
      !Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\", \"CUR_PASSIVE\", \"CUR_ASSETS\") VALUES "
           "('12900000', 'Resultado del ejercicio', 1, 0, 0);") ||
      !Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\") "
           "SELECT to_char(date '2026-01-01' + (i % 365), 'YYYYMMDD'), i / 365, 1, 'ASI', " + codeOf("i") + ", " +
           codeOf("(i * 7 + 3)") + ", (i % 10000) / 100.0 + 0.01 FROM generate_series(0, " + l + " - 1) i;") ||
      !Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") "
           "WITH sides AS (SELECT \"PASS_ACC\" AS acc, SUBSTR(\"DATE\", 1, 6) || '01' AS month, \"AMOUNT\" AS debit, "
           "0 AS credit FROM entries UNION ALL SELECT \"ASSET_ACC\", SUBSTR(\"DATE\", 1, 6) || '01', 0, \"AMOUNT\" "
           "FROM entries), keyed AS (SELECT acc AS code, month, debit, credit FROM sides UNION ALL "
           "SELECT SUBSTR(acc, 1, 3), month, debit, credit FROM sides), ids AS (SELECT \"CODE\" AS code, "
           "\"ACC_ID\" AS t FROM accounts UNION ALL SELECT SUBSTR(\"CODE\", 1, 3), MAX(\"ACC_ID\") FROM accounts "
           "GROUP BY 1) SELECT k.code, k.month, SUM(k.debit), SUM(k.credit), MAX(ids.t) FROM keyed k LEFT JOIN ids "
           "ON ids.code = k.code GROUP BY k.code, k.month;") ||
      !Run("UPDATE accounts a SET \"CUR_PASSIVE\" = s.d, \"CUR_ASSETS\" = s.c FROM (SELECT acc, SUM(d) d, SUM(c) c "
           "FROM (SELECT \"PASS_ACC\" acc, \"AMOUNT\" d, 0 c FROM entries UNION ALL SELECT \"ASSET_ACC\", 0, "
           "\"AMOUNT\" FROM entries) x GROUP BY acc) s WHERE s.acc = a.\"CODE\";") ||
      !Run("ANALYZE;")) {
    return 1;
  }
  // Must be filled before the closing starts, since Param answers from it.
  gParams = CloseParams(folder);
  {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    // These values have to agree with the generated data: the entries all lie in 2026, and
    // 12900000 is the account inserted separately above.
    rt::Status st = rt::ExpExecStmt(
        P("FAPE$='20260101';_FINI$='20261231';_FFIN$='20270101';_CTAP$='12900000';_CPTG$='Regularizacion';"
          "_CPTC$='Cierre';_CPT1$='Apertura';_AMOR=0;_EXIS=0;_TASA=0;_PEGA=1;_CIER=1;_APER=1;_EABR=0"));
    rt::TmpMark(m);
    if (st != rt::kStatusOk) return 1;
  }
  const ac::AcCloseProgressFn progress = [](uint64_t units, const std::string& text) -> rt::Status {
    // Only a call with zero units and a text is taken as the start of a step; other calls are
    // ignored. The time is stored here and turned into durations after the closing.
    if (units == 0 && !text.empty()) gSteps.emplace_back(text, Clock::now());
    return rt::kStatusOk;
  };
  // CPU time is read outside the two wall clock readings, so getrusage adds nothing to the wall
  // time.
  const double cpu0 = CpuMs();
  const auto start = Clock::now();
  ac::AcCloseReport report;
  const rt::Status st = ac::AcYearClose(ac::AcCloseDoors{&Param, progress}, &report);
  const auto end = Clock::now();
  const double cpu = CpuMs() - cpu0;
  const double wall = std::chrono::duration<double, std::milli>(end - start).count();
  if (st != rt::kStatusOk) {
    std::fprintf(stderr, "closing: status %u %s\n", st, S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).c_str());
    return 1;
  }
  // The extra one is the result account, which is not part of the requested number.
  std::printf("accounts %ld, lines %ld: closing %.0f ms wall, %.0f ms CPU of this process\n", accounts + 1, lines, wall,
              cpu);
  for (size_t i = 0; i < gSteps.size(); ++i) {
    // A step lasts until the next one starts, and the last until the closing returns. Starts at 0,
    // 40 and 100 with the end at 130 give 40, 60 and 30 ms. Time before the first step shows in no
    // row.
    const auto to = i + 1 < gSteps.size() ? gSteps[i + 1].second : end;
    std::printf("  %-32s %8.0f ms\n", gSteps[i].first.c_str(),
                std::chrono::duration<double, std::milli>(to - gSteps[i].second).count());
  }
  rt::sqlDisconnectAll();
  return 0;
}

// Makes a company database from the accounting dictionary (as company creation makes it) with a
// chart of accounts, entry lines between them and their monthly period records, then computes a
// balance statement whose labels list every account with AcFullBalance, as a procedure calls it,
// over a year of whole months and over a range that cuts its first and last month. Prints the
// accounts, the lines, both times in milliseconds and the sum of the labels' values in
// hundredths, so that the caller can set them against the server's own GROUP BY of the lines.
// Built and run by bench/balance/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless.h"
#include "programs/accounting/acbalance.h"
#include "programs/accounting/acbalstmt.h"
#include "programs/accounting/acshell.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"

namespace {

rt::StrPair P(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

bool Run(const std::string& sql) {
  if (rt::sqlExecText(P(sql)) == rt::kStatusOk) return true;
  std::fprintf(stderr, "failed: %s\n", sql.c_str());
  return false;
}

// AcFullBalance over from..to: milliseconds, and the sum of this year's label values.
bool Balance(const std::string& from, const std::string& to, long labels, double* ms, long long* total) {
  const std::string call = "AcFullBalance('" + from + "';'" + to + "';65535)";
  const auto start = std::chrono::steady_clock::now();
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::Status st = rt::ExpEvaluate(P(call));
  rt::TmpMark(m);
  const auto end = std::chrono::steady_clock::now();
  if (st != rt::kExpNumber) {
    std::fprintf(stderr, "AcFullBalance ended with status %u\n", st);
    return false;
  }
  *ms = std::chrono::duration<double, std::milli>(end - start).count();
  *total = 0;
  for (long n = 1; n <= labels; ++n) *total += ac::AcLabelValue(P("L" + std::to_string(n)), 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: balance <server> <database> <dictionary folder> <lines> <accounts>\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], folder = argv[3];
  const long lines = std::atol(argv[4]), accounts = std::atol(argv[5]);
  plat::HeadlessStart();
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 1;
  rt::ExpInit();
  rt::FnBuiltinsInstall();
  rt::BufExpDoorsInstall();
  rt::DataFileDoorsInstall();
  rt::MsgTablesInstall(&ac::AcMsgTables());
  rt::gApShowStatus = nullptr;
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
  rt::VarAccumEnsure(P("_#("));
  ac::AcStatMoveRegister();
  ac::AcNativesRegister();
  rt::VarSysSet(rt::kSysTrace, 0);  // the log of every account is not what is measured
  // Accounts 10000000 + n; each line moves an amount from one account to another, on a day of
  // 2025; the period records are the monthly sums of each account and of each 3-digit group.
  const std::string n = std::to_string(accounts), l = std::to_string(lines);
  if (!Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\") SELECT (10000000 + i)::text, 'Cuenta ' || i, 1 "
           "FROM generate_series(0, " + n + " - 1) i;") ||
      !Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\") "
           "SELECT to_char(date '2025-01-01' + (i % 365), 'YYYYMMDD'), i / 365, 1, 'ASI', "
           "(10000000 + i % " + n + ")::text, (10000000 + (i * 7 + 3) % " + n + ")::text, (i % 10000) / 100.0 "
           "FROM generate_series(0, " + l + " - 1) i;") ||
      !Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") "
           "WITH sides AS (SELECT \"PASS_ACC\" AS acc, SUBSTR(\"DATE\", 1, 6) || '01' AS month, \"AMOUNT\" AS debit, "
           "0 AS credit FROM entries UNION ALL SELECT \"ASSET_ACC\", SUBSTR(\"DATE\", 1, 6) || '01', 0, \"AMOUNT\" "
           "FROM entries), keyed AS (SELECT acc AS code, month, debit, credit FROM sides UNION ALL "
           "SELECT SUBSTR(acc, 1, 3), month, debit, credit FROM sides) "
           "SELECT code, month, SUM(debit), SUM(credit), 1 FROM keyed GROUP BY code, month;") ||
      !Run("ANALYZE;")) {
    return 1;
  }
  // Two statements. By groups: 100 labels, each the 6-digit prefix of 100 accounts counted by
  // its debit (kind 5), so that every account of the company is read. By accounts: 50 labels of
  // 100 full codes each, by kind 1 (as many codes as one definition text holds).
  auto define = [](bool groups, long count) {
    std::string definition;
    for (long label = 0; label < count; ++label) {
      std::string list;
      if (groups) {
        list = std::to_string(100000 + label) + ";5";
      } else {
        for (long a = label * 100; a < (label + 1) * 100; ++a) list += (list.empty() ? "" : ",") + std::to_string(10000000 + a) + ";1";
      }
      definition += (definition.empty() ? "" : ":") + ("L" + std::to_string(label + 1)) + "=x,'" + list + "'";
    }
    rt::DynStrPopTo(rt::kSlotModuleParms, 0);
    return rt::DynStrPush(rt::kSlotModuleParms, P(definition)) == rt::kStatusOk;
  };
  const long groupLabels = (accounts + 99) / 100, accountLabels = groupLabels / 2;
  double groupsMs = 0, wholeMs = 0, cutMs = 0;
  long long groupsTotal = 0, wholeTotal = 0, cutTotal = 0;
  if (!define(true, groupLabels) || !Balance("20250101", "20251231", groupLabels, &groupsMs, &groupsTotal) ||
      !define(false, accountLabels) || !Balance("20250101", "20251231", accountLabels, &wholeMs, &wholeTotal) ||
      !Balance("20250115", "20251215", accountLabels, &cutMs, &cutTotal)) {
    return 1;
  }
  // The same year with the engine's own reads, three per account and pass, for comparison.
  const ac::AcSumFn each = [](rt::StrPair account, rt::StrPair f, rt::StrPair t, uint16_t filter) {
    return ac::AcBalanceSum(account, f, t, rt::kStrEmpty, filter);
  };
  const auto start = std::chrono::steady_clock::now();
  rt::Status st = ac::AcBalancePass(P("20250101"), P("20251231"), ac::kAcNoTypeFilter, 0, each);
  if (st == rt::kStatusOk) st = ac::AcBalancePass(P("20240101"), P("20241231"), ac::kAcNoTypeFilter, 128, each);
  const double eachMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  long long eachTotal = 0;
  for (long label = 1; label <= accountLabels; ++label) eachTotal += ac::AcLabelValue(P("L" + std::to_string(label)), 0);
  if (st != rt::kStatusOk) {
    std::fprintf(stderr, "account by account: status %u\n", st);
    return 1;
  }
  std::printf("%ld %ld %.0f %lld %ld %.0f %lld %.0f %lld %.0f %lld\n", accounts, lines, groupsMs, groupsTotal,
              accountLabels * 100, wholeMs, wholeTotal, cutMs, cutTotal, eachMs, eachTotal);
  rt::sqlDisconnectAll();
  return 0;
}

// Makes a company database from the accounting dictionary (as company creation makes it), fills
// its entries file with a number of lines over 200 accounts, then builds the per-account sums of
// the amounts with the ACUM run of the relational update engine into a work file. Prints the
// lines, the work records built, the ACUM milliseconds and the sum of all sums (filling not
// counted), so that the caller can set them against the server's own GROUP BY.
// Built and run by bench/acum/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/appcontrol/apcompany.h"
#include "runtime/app/statengine.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/workfile.h"

namespace {

constexpr uint16_t kEntries = 9;  // the entries file of the accounting dictionary

rt::StrPair P(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: acum <server> <database> <dictionary folder> <lines>\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], folder = argv[3];
  const long lines = std::atol(argv[4]);
  if (rt::VarStoreInit() != rt::kStatusOk) return 1;
  rt::ExpInit();
  rt::FnBuiltinsInstall();
  rt::BufExpDoorsInstall();
  rt::DataFileDoorsInstall();
  rt::DataFileScanDoorsInstall();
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
  const std::string fill =
      "INSERT INTO entries SELECT to_char(date '2000-01-01' + i / 500, 'YYYYMMDD'), i % 500 / 5, 'ASI', "
      "'4300' || lpad((i % 200)::text, 4, '0'), '57000001', i % 100000 / 100.0, 'Concepto ' || i, 'D' || i, i % 5 "
      "FROM generate_series(0, " + std::to_string(lines - 1) + ") i;";
  if (rt::sqlExecText(P(fill)) != rt::kStatusOk || rt::sqlExecText(P("ANALYZE entries;")) != rt::kStatusOk) {
    std::fprintf(stderr, "filling failed\n");
    return 1;
  }
  // The work file: one record per account, its total.
  if (rt::DictAddFile(0, P("sums"), rt::kStrEmpty) != rt::kStatusOk || rt::DictAddField(P("ACC"), 8, 'A') ||
      rt::DictAddField(P("TOT"), 16, '2')) {
    std::fprintf(stderr, "work file definition failed\n");
    return 1;
  }
  const uint16_t sums = rt::DictFileCount();
  rt::KeySegment key[] = {{0, 8}};
  if (rt::DictAddKey(sums, 1, key) != rt::kStatusOk || rt::BufAlloc(sums) != rt::kStatusOk) return 1;
  if (rt::WorkFileTemp(sums, rt::kWorkFileMode) != rt::kStatusEndOfFile) {
    std::fprintf(stderr, "work file open failed\n");
    return 1;
  }
  rt::VarSysSetBits(rt::kSysUpStat, rt::kUpStatStepsRunning, true);
  const std::string expression =
      "ACC{" + std::to_string(sums) + "}=PASS_ACC{9};TOT{" + std::to_string(sums) + "}=TOT{" + std::to_string(sums) +
      "}+AMOUNT{9};1";
  const auto start = std::chrono::steady_clock::now();
  rt::Status st = rt::StatAccumulate(kEntries, sums, 1, rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                     P(expression), rt::kStrEmpty, 0);
  const auto end = std::chrono::steady_clock::now();
  if (st != rt::kStatusOk) {
    std::fprintf(stderr, "ACUM ended with status %u\n", st);
    return 1;
  }
  // The sum of every total, as a check against the server's figure.
  int64_t total = 0;
  for (rt::Status m = rt::WorkFileMove(sums, rt::kWorkFileFirst); m == rt::kStatusOk;
       m = rt::WorkFileMove(sums, rt::kWorkFileNext)) {
    total += rt::ExpEvalNum(P("TOT{" + std::to_string(sums) + "}"));
  }
  const double ms = std::chrono::duration<double, std::milli>(end - start).count();
  std::printf("%ld %d %.0f %lld\n", lines, rt::WorkFileRecords(sums), ms, static_cast<long long>(total));
  rt::WorkFileTemp(sums, 0);
  rt::sqlDisconnectAll();
  return 0;
}

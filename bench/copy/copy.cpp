// Makes a company database from the accounting dictionary (as company creation makes it), fills
// its entries table with a number of lines, backs the table up to a file through the Copy
// program's table backup and restores it from that file. Prints the lines, the backup's
// milliseconds and the restore's milliseconds (filling not counted). Built and run by
// bench/copy/run, which times pg_dump and psql's \copy of the same table beside it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/appcontrol/apcompany.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/screens/copyprog.h"

namespace {

rt::StrPair P(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: copy <server> <database> <dictionary folder> <lines> <folder>\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], dict = argv[3], folder = argv[5];
  const long lines = std::atol(argv[4]);
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 1;
  rt::ExpInit();
  rt::FnBuiltinsInstall();
  rt::BufExpDoorsInstall();
  rt::DataFileDoorsInstall();
  rt::DataFileScanDoorsInstall();
  rt::gApShowStatus = nullptr;
  if (rt::Status st = rt::DictLoad(P(dict), P("CO"), rt::kStrEmpty); st != rt::kStatusOk) {
    std::fprintf(stderr, "dictionary: status %u\n", st);
    return 1;
  }
  for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) rt::BufAlloc(n);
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
      "INSERT INTO entries SELECT to_char(date '2000-01-01' + i / 500, 'YYYYMMDD'), i % 500 / 5, 'ASI', '43000001', "
      "'57000001', i % 100000 / 100.0, 'Concepto ' || i, 'D' || i, i % 5 FROM generate_series(0, " +
      std::to_string(lines - 1) + ") i;";
  if (rt::sqlExecText(P(fill)) != rt::kStatusOk || rt::sqlExecText(P("ANALYZE entries;")) != rt::kStatusOk) {
    std::fprintf(stderr, "filling failed\n");
    return 1;
  }
  int64_t saved = 0, restored = 0;
  auto t0 = std::chrono::steady_clock::now();
  if (rt::Status st = rt::CopyTableBackup("entries", folder, nullptr, &saved); st != rt::kStatusOk) {
    std::fprintf(stderr, "backup: status %u\n", st);
    return 1;
  }
  auto t1 = std::chrono::steady_clock::now();
  if (rt::Status st = rt::CopyTableRestore("entries", folder + "/entries", nullptr, &restored); st != rt::kStatusOk) {
    std::fprintf(stderr, "restore: status %u\n", st);
    return 1;
  }
  auto t2 = std::chrono::steady_clock::now();
  if (saved != lines || restored != lines) {
    std::fprintf(stderr, "lines: %ld asked, %lld saved, %lld restored\n", lines, static_cast<long long>(saved),
                 static_cast<long long>(restored));
    return 1;
  }
  std::printf("%ld %.0f %.0f\n", lines, Ms(t1 - t0), Ms(t2 - t1));
  rt::sqlDisconnectAll();
  return 0;
}

// Makes a company database from the accounting dictionary (as company creation makes it), fills
// its entries file with a number of lines, exports them all to a delimited file through the
// transfer engine, empties the table and imports the file back. Prints the lines exported, the
// export's milliseconds, the lines imported and the import's milliseconds (filling not counted).
// Built and run by bench/transfer/run, which times psql's COPY of the same file beside it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/appcontrol/apcompany.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/transfer.h"

namespace {

constexpr uint16_t kEntries = 9;  // the entries file of the accounting dictionary

rt::StrPair P(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The definition of one run: the entries file, the file's folder, by key 1 (no date order).
void Define(const std::string& folder) {
  for (uint16_t n = rt::kTransParamCount; n >= 1; --n) rt::DynStrSet(rt::kSlotTransfer, n, rt::kStrEmpty);
  rt::DynStrSet(rt::kSlotTransfer, rt::kTransFile, P(std::to_string(kEntries)));
  rt::DynStrSet(rt::kSlotTransfer, rt::kTransTarPath, P(folder));
  rt::DynStrSet(rt::kSlotTransfer, rt::kTransIndex, P("1"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: transfer <server> <database> <dictionary folder> <lines> <folder>\n");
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
  rt::DictSetCurrentFile(kEntries);
  Define(folder);
  auto start = std::chrono::steady_clock::now();
  rt::Status st = rt::TransRun(P("entries.csv"), 0xFFFF, 52 | rt::kTransBatchMode, nullptr, nullptr);
  const double exportMs = Ms(std::chrono::steady_clock::now() - start);
  const long exported = static_cast<long>(rt::TransLastCounts().accepted);
  if (st != rt::kStatusOk) {
    const std::string incidents(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)));
    std::fprintf(stderr, "export: status %u\n%s\n", st, incidents.c_str());
    return 1;
  }
  if (rt::sqlExecText(P("DELETE FROM entries;")) != rt::kStatusOk) return 1;
  Define(folder);
  start = std::chrono::steady_clock::now();
  st = rt::TransRun(P("entries.csv"), 0xFFFF, 53 | rt::kTransBatchMode, nullptr, nullptr);
  const double importMs = Ms(std::chrono::steady_clock::now() - start);
  if (st != rt::kStatusOk) {
    const std::string incidents(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)));
    std::fprintf(stderr, "import: status %u\n%s\n", st, incidents.c_str());
    return 1;
  }
  std::printf("%ld %.0f %ld %.0f\n", exported, exportMs, static_cast<long>(rt::TransLastCounts().accepted), importMs);
  rt::sqlDisconnectAll();
  return 0;
}

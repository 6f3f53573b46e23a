// Makes a company database from the accounting dictionary (as company creation makes it), fills
// its entries file with a number of lines, then walks them all forward through the DataFile
// layer's range scan. Prints the lines met, the walk's milliseconds and the milliseconds per page
// of 512 lines at the start and at the end of the file (filling not counted), then the first
// 20,000 lines walked one move at a time: the moves and their milliseconds.
// With "day" as a fifth argument every line has one date, and the start and the end are the
// first and the last tenth of the pages: the pages late inside one value of the key's first
// field must cost what the early ones cost.
// Built and run by bench/datawalk/run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "programs/appcontrol/apcompany.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace {

constexpr uint16_t kEntries = 9;  // the entries file of the accounting dictionary
constexpr uint32_t kEdgePages = 100;
constexpr long kMoves = 20000;  // records of the walk by moves

rt::StrPair P(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "day") == 0)) {
    std::fprintf(stderr, "usage: datawalk <server> <database> <dictionary folder> <lines> [day]\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], folder = argv[3];
  const long lines = std::atol(argv[4]);
  const bool oneDay = argc == 6;
  if (rt::VarStoreInit() != rt::kStatusOk) return 1;
  rt::ExpInit();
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
  // A hundred entries of five lines a day, or every entry on one day.
  const std::string date = oneDay ? "date '2000-01-01'" : "date '2000-01-01' + i / 500";
  const std::string entry = oneDay ? "i / 5" : "i % 500 / 5";
  const std::string fill = "INSERT INTO entries SELECT to_char(" + date + ", 'YYYYMMDD'), " + entry +
                           ", 'ASI', '43000001', '57000001', i % 100000 / 100.0, 'Concepto ' || i, 'D' || i, i % 5 "
                           "FROM generate_series(0, " + std::to_string(lines - 1) + ") i;";
  if (rt::sqlExecText(P(fill)) != rt::kStatusOk || rt::sqlExecText(P("ANALYZE entries;")) != rt::kStatusOk) {
    std::fprintf(stderr, "filling failed\n");
    return 1;
  }

  if (rt::Status st = rt::DataFileOpen(kEntries, 1); st != rt::kStatusOk) return st;
  const auto start = std::chrono::steady_clock::now();
  rt::Status st = rt::DataFileMove(kEntries, rt::kMoveFirst);
  long met = 0;
  std::vector<std::chrono::steady_clock::time_point> pages{start};
  uint16_t flags = 0;
  while (st == rt::kStatusOk) {
    st = rt::DataFileScanNext(kEntries, flags, rt::kStrEmpty, rt::kStrEmpty, nullptr);
    if (st != rt::kStatusOk) break;
    flags = rt::kScanAdvance;
    if (++met % rt::kScanPageRows == 0) pages.push_back(std::chrono::steady_clock::now());
  }
  const auto end = std::chrono::steady_clock::now();
  if (st != rt::kStatusEndOfFile) {
    std::fprintf(stderr, "walk ended with status %u after %ld lines\n", st, met);
    return 1;
  }
  const size_t n = pages.size() - 1;
  const size_t edge = oneDay ? n / 10 : (n < 2 * kEdgePages ? n / 2 : kEdgePages);
  const double first = edge == 0 ? 0 : Ms(pages[edge] - pages[0]) / static_cast<double>(edge);
  const double last = edge == 0 ? 0 : Ms(pages[n] - pages[n - edge]) / static_cast<double>(edge);
  // Then a walk by moves, one record a step as a user or a procedure steps through a file.
  const long moves = lines < kMoves ? lines : kMoves;
  const auto movesStart = std::chrono::steady_clock::now();
  st = rt::DataFileMove(kEntries, rt::kMoveFirst);
  long moved = st == rt::kStatusOk ? 1 : 0;
  while (st == rt::kStatusOk && moved < moves) {
    st = rt::DataFileMove(kEntries, rt::kMoveNext);
    if (st == rt::kStatusOk) ++moved;
  }
  const auto movesEnd = std::chrono::steady_clock::now();
  if (moved != moves) {
    std::fprintf(stderr, "moves ended with status %u after %ld records\n", st, moved);
    return 1;
  }
  std::printf("%ld %.0f %.3f %.3f %ld %.0f\n", met, Ms(end - start), first, last, moved, Ms(movesEnd - movesStart));
  rt::DataFileClose(kEntries);
  rt::sqlDisconnectAll();
  return 0;
}

// The invoicing run over many delivery notes of many customers, on the invoicing suites' small
// dictionary (tests/fixtures/mginvoice) in a fresh company database: the notes are made by the
// server, then one run invoices them all, every note accepted. Prints the run's wall time and
// the program's own CPU time (the rest is the server's and the socket's), and what the run wrote.
// Usage: invoicing <socket folder> <database> <application folder> <notes> <customers>
#include <libpq-fe.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless.h"
#include "programs/appcontrol/apcompany.h"
#include "programs/management/mginvoice.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/var.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"

namespace {

// The pair only points into the string's own memory, so the string must outlive its use: a
// temporary lasts to the end of the full statement that makes it. The length is 16 bits wide,
// which limits the text to 65,535 bytes.
rt::StrPair _pair(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

// Adds the user and system time of this process with all its threads. The database server is
// another process, so its work isn't in the figure. The microseconds are scaled to seconds: 1 s
// and 250,000 us give 1.25.
double _cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Gives the first column of the first row as text, or an empty string when the statement returns
// no rows, as the INSERT and ANALYZE below do. A failed statement ends the whole program with exit
// code 1, so callers need no check.
std::string _one(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), PQresultErrorMessage(r));
    std::exit(1);
  }
  // The value points into the result until it is copied to the string above, so the result can be
  // freed only now.
  PQclear(r);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: invoicing host database appfolder notes customers\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], app = argv[3];
  const long notes = std::atol(argv[4]), customers = std::atol(argv[5]);
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 3;
  plat::HeadlessOptions options;
  options.echoToStderr = true;
  plat::HeadlessStart(options);
  rt::ExpInit();
  rt::CoreInstall();
  rt::DataInstall();
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, rt::_lit("GAMLKP42D:Pilvaron"));
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, _pair(app));
  rt::Status st = rt::DictLoad(_pair(app), rt::_lit("GA"), rt::kStrEmpty);
  if (st == rt::kStatusOk) {
    st = rt::ApCompanyBuild(_pair(host), _pair(db), rt::_lit("postgres"), rt::kStrEmpty, rt::kStrEmpty,
                            rt::kStrEmpty, rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet);
  }
  if (st != rt::kStatusOk) {
    std::fprintf(stderr, "company: %u\n", static_cast<unsigned>(st));
    return 1;
  }
  // A second connection, apart from the runtime's own: it makes the notes and later counts what
  // the run wrote, both outside the timed part.
  const std::string conninfo = "host=" + host + " dbname=" + db + " user=postgres";
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) return 1;
  // Notes of one line each over the 30 days of November, the customers taking turns.
  _one(c, "INSERT INTO delnotes (\"NOTE\", \"N_LINE\", \"DATE\", \"CUSTOMER\", \"SERIES\", \"ITEM\", \"AMOUNT\", "
          "\"RATE\") SELECT n, 1, to_char(DATE '2026-11-01' + (n % 30), 'YYYYMMDD'), 'K' || lpad((n % " +
              std::to_string(customers) + ")::text, 5, '0'), 'A', 'P1', 1 + n % 100, 21 FROM generate_series(1, " +
              std::to_string(notes) + ") n");
  // With 7 customers, note 31 is dated 2 November, belongs to K00003 and has an amount of 32.
  // ANALYZE gives the server's planner statistics on these new rows before the run queries them.
  _one(c, "ANALYZE");
  st = rt::sqlConnect(_pair(host), _pair(db), rt::_lit("postgres"), rt::kStrEmpty, 0);
  // From here a failed step leaves its status in st and the later ones are skipped, down to the
  // run itself.
  for (uint16_t n = 1; st == rt::kStatusOk && n <= rt::DictFileCount(); ++n) st = rt::BufAlloc(n);
  if (st == rt::kStatusOk) st = rt::ParmLoad(_pair(app + "/GAFAC.PPN"), 1, 1);
  if (st == rt::kStatusOk) {
    // The two dates span the same 30 days over which the notes were spread.
    st = rt::ExpExecStmt(rt::_lit("VLOW$='20261101';VHIGH$='20261130';VFIRST=1;VASK=0;VSKIPC$=''"));
  }
  // Both clocks start after the set-up, so loading, company creation and filling stay out of the
  // figures.
  const double cpu0 = _cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (st == rt::kStatusOk) st = mg::MgInvoiceRun();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = _cpuSeconds() - cpu0;
  rt::sqlDisconnectAll();
  // Printed after a failure too, with the status that stopped it. A wall time of 10 s with 4 s of
  // CPU shows 60% for server and socket.
  std::printf("notes %ld, customers %ld: status %u, %.2f s, program CPU %.2f s, server and socket %.0f%%, "
              "%.3f ms a note\n",
              notes, customers, static_cast<unsigned>(st), wall, cpu, wall > 0 ? 100.0 * (wall - cpu) / wall : 0.0,
              1000.0 * wall / static_cast<double>(notes));
  // Each note was made with one line, so a note found more than once among the invoice lines was
  // invoiced twice.
  std::printf("written: %s invoices, %s notes left, %s notes in two invoices\n",
              _one(c, "SELECT count(*) FROM invoices").c_str(),
              _one(c, "SELECT count(*) FROM delnotes WHERE COALESCE(\"INVOICE\", 0) = 0").c_str(),
              _one(c, "SELECT count(*) FROM (SELECT \"NOTE\" FROM invlines WHERE \"N_LINE\" > 0 GROUP BY 1 "
                      "HAVING count(*) > 1) t").c_str());
  PQfinish(c);
  // The exit code follows the status alone; the counts above don't change it.
  return st == rt::kStatusOk ? 0 : 1;
}

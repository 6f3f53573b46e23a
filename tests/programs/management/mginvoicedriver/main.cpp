// A small program that runs the invoicing once over a company of the invoicing suites' fixture,
// headless, so that tests can start several at once: mginvoicedriver <socket folder> <database>
// <application folder> [statement]. The statement (4GL) runs first (the range, the first
// number). Exits with the run's status.
#include <cstdio>
#include <string>

#include "platform/headless.h"
#include "programs/management/mginvoice.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"

namespace {

rt::StrPair _pair(const std::string& s) { return rt::StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mginvoicedriver host database appfolder [statement]\n");
    return 2;
  }
  const std::string host = argv[1], db = argv[2], app = argv[3];
  const std::string statement = argc > 4 ? argv[4] : "";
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
  if (st == rt::kStatusOk) st = rt::sqlConnect(_pair(host), _pair(db), rt::_lit("postgres"), rt::kStrEmpty, 0);
  for (uint16_t n = 1; st == rt::kStatusOk && n <= rt::DictFileCount(); ++n) st = rt::BufAlloc(n);
  if (st == rt::kStatusOk) st = rt::ParmLoad(_pair(app + "/GAFAC.PPN"), 1, 1);
  if (st == rt::kStatusOk && !statement.empty()) st = rt::ExpExecStmt(_pair(statement));
  if (st == rt::kStatusOk) st = mg::MgInvoiceRun();
  rt::sqlDisconnectAll();
  return st > 255 ? 255 : st;
}

// The small company of the invoicing suites (tests/fixtures/mginvoice: customers, delivery-note
// lines, invoices, invoice lines, instalments, registry, invoice registry) in the private server,
// with the invoicing screen's parameters (GAFAC code 01) on the parameter stack.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "programs/appcontrol/apcompany.h"
#include "programs/management/mginvoice.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/output/device.h"
#include "runtime/output/screendev.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "support/rttest.h"
#include "support/screentest.h"

namespace mgtest {


using rt::Status;
using vntest::P;
using vntest::S;
using Rows = std::vector<std::string>;

// One folder serves three uses in SetUp: the default folder of the identity, the place of the GA
// dictionary, and the place of GAFAC.PPN.
inline const std::string kApp = std::string(VN_FIXTURES_DIR) + "/mginvoice";

// Customers C1 and C2, "Q" and "Q'1" (a quote inside a code), and a note without a customer;
// a December note outside the range. Invoices 1 and 2 of series A exist.
constexpr char kSeed[] = R"(
INSERT INTO customers ("CODE", "NAME") VALUES ('C1', 'Uno'), ('C2', 'Dos'), ('Q', 'Cu'), ('Q''1', 'Cu comilla');
INSERT INTO delnotes ("NOTE", "N_LINE", "DATE", "CUSTOMER", "SERIES", "ITEM", "AMOUNT", "RATE") VALUES
  (1, 1, '20261102', 'C1', 'A', 'P1', 100.00, 21),
  (1, 2, '20261102', 'C1', 'A', 'P2', 50.00, 10),
  (2, 1, '20261103', 'C1', 'A', 'P1', 20.00, 21),
  (3, 1, '20261104', 'C1', 'B', 'P3', 40.00, 10),
  (4, 1, '20261105', 'C2', 'A', 'P1', 10.00, 21),
  (4, 2, '20261105', 'C2', 'A', 'P2', 30.00, 10),
  (5, 1, '20261106', 'C2', 'A', 'P4', 5.00, 21),
  (6, 1, '20261107', NULL, 'A', 'P1', 70.00, 21),
  (8, 1, '20261108', 'Q''1', 'A', 'P1', 11.00, 10),
  (9, 1, '20261109', 'Q', 'A', 'P1', 12.00, 10),
  (10, 1, '20261201', 'C2', 'A', 'P1', 99.00, 21);
INSERT INTO invlines ("NUMBER", "SERIES", "N_LINE", "NOTE", "CUSTOMER", "BASE", "VAT") VALUES
  (1, 'A', 1, 90, 'C9', 10, 1), (2, 'A', 1, 91, 'C9', 10, 1);
INSERT INTO invoices ("NUMBER", "SERIES", "CUSTOMER", "BASE", "VAT", "TOTAL") VALUES
  (1, 'A', 'C9', 10, 1, 11), (2, 'A', 'C9', 10, 1, 11);
)";

// Each note with the invoice it went into (0 none).
constexpr char kNotes[] =
    "SELECT DISTINCT \"NOTE\", COALESCE(\"INVOICE\", 0) FROM delnotes ORDER BY 1";
// Each invoice written by the run: number, series, customer, base, VAT, total.
constexpr char kInvoices[] =
    "SELECT \"NUMBER\", \"SERIES\", rtrim(\"CUSTOMER\"), \"BASE\"::numeric(14,2), \"VAT\"::numeric(14,2), "
    "\"TOTAL\"::numeric(14,2) FROM invoices WHERE \"CUSTOMER\" <> 'C9' ORDER BY 2, 1";
// The same figures summed from the notes' lines that carry each invoice's number and series.
constexpr char kInvoicesFromNotes[] =
    "SELECT d.\"INVOICE\", d.\"SERIES\", rtrim(min(d.\"CUSTOMER\")), sum(d.\"AMOUNT\")::numeric(14,2), "
    "sum(d.\"AMOUNT\" * d.\"RATE\" / 100)::numeric(14,2), sum(d.\"AMOUNT\" * (1 + d.\"RATE\" / 100))::numeric(14,2) "
    "FROM delnotes d WHERE d.\"INVOICE\" IS NOT NULL AND d.\"INVOICE\" <> 0 GROUP BY 1, 2 ORDER BY 2, 1";
// Invoice lines of the run (the foot is line 0).
constexpr char kLines[] =
    "SELECT \"NUMBER\", \"SERIES\", \"N_LINE\", \"NOTE\" FROM invlines WHERE \"CUSTOMER\" <> 'C9' ORDER BY 2, 1, 3";

// Gives each test a database of its own, built from the fixture's dictionary, filled with kSeed
// and ready for MgInvoiceRun. A test changes parameters through Run, starts the invoicing over the
// runtime's connection and checks the tables through pg_. That second session sees only what the
// run has committed, so rows of an unfinished invoice cannot satisfy a check.
class MgInvoiceDbTest : public vntest::RuntimeTest {
 protected:
  // The order matters: the dictionary gives the file count for the buffers, and the company must
  // be built before pg_ can seed it. A failed ASSERT leaves SetUp at once, yet TearDown still
  // runs, so it has to cope with a half-made fixture.
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::WinStackReset();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::DevSinksReset();
    rt::ScreenDevInstall();
    // A writable array, because mkdtemp replaces the six X's in place with the name it made.
    char folder[] = "/tmp/mginvXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    plat::EnvSet("TEMP", folder_);
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    // The process id keeps test programs running at the same time apart. Tests of one process
    // share the name, so each must drop its database before the next builds it.
    db_ = "vn_mginv_" + std::to_string(getpid());
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P("GAMLKP42D:Pilvaron")), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kApp)), rt::kStatusOk);
    ASSERT_EQ(rt::DictLoad(P(kApp), P("GA"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    pg_ = std::make_unique<vntest::PgAdmin>(db_);
    pg_->Run(kSeed);
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    // File numbers start at 1, and each file gets its record buffer here; the numbering test, for
    // one, writes into file 4's fields directly.
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_EQ(rt::ParmLoad(P(kApp + "/GAFAC.PPN"), 1, 1), rt::kStatusOk);
    // Set only once ParmLoad has succeeded, so that TearDown never unloads parameters that were
    // not loaded.
    loaded_ = true;
    // The November range leaves out note 10, dated 20261201. With VFIRST=1 and invoices 1 and 2 of
    // series A taken, that series' first new invoice is 3, while VASK=0 accepts notes without
    // asking.
    for (const char* s : {"VLOW$='20261101'", "VHIGH$='20261130'", "VFIRST=1", "VASK=0", "VSKIPC$=''"}) Run(s);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    if (loaded_) rt::ParmUnload();
    rt::ParmModuleSet(0, rt::kStrEmpty);
    rt::MsgProgressClose();
    // Both slots are emptied to depth 0, whatever a test that stopped early left pushed.
    rt::DynStrPopTo(rt::kSlotRelUpdate, 0);
    rt::DynStrPopTo(mg::kMgFieldListSlot, 0);
    // Both sessions, the runtime's and pg_, end before the drop, as PostgreSQL refuses an unforced
    // drop of a database in use.
    rt::sqlDisconnectAll();
    pg_.reset();
    vntest::PgAdmin::DropDatabase(db_);
    rt::ScreenDevReset();
    rt::DevSinksReset();
    // EXPECT and not ASSERT: a failure here must not skip the cleanup below.
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    plat::EnvUnset("TEMP");
    std::filesystem::remove_all(folder_);
    plat::WinSystemReset();
    rt::WinStackReset();
    RuntimeTest::TearDown();
  }

  // A status below kStatusCancelled passes, not just kStatusOk. The ASSERT returns from Run alone,
  // so the calling test goes on after a failure.
  static void Run(const std::string& statement) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    const Status st = rt::ExpExecStmt(P(statement));
    // Restored before the check, so a refused statement gives back its temporary stack too.
    rt::TmpMark(m);
    ASSERT_LT(st, rt::kStatusCancelled) << statement;
  }
  static std::string Incidents() { return S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)); }

  std::unique_ptr<vntest::PgAdmin> pg_;
  std::string host_, db_, folder_;
  bool loaded_ = false;
  uint16_t mark_ = 0;
};

}  // namespace mgtest

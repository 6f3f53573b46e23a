// Two users invoicing the same month at once: two real processes run the invoicing over the
// invoicing suites' company, twenty rounds, each round from the same notes. No invoice number is
// given to two invoices, no note goes into two invoices, no note of the month is left out, and
// neither run is refused. Counted with the test's own SELECTs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "programs/appcontrol/apcompany.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/rttest.h"

namespace {

using vntest::P;

const std::string kApp = std::string(VN_FIXTURES_DIR) + "/mginvoice";
constexpr int kRounds = 20;

// 30 customers with 4 notes of 2 lines each in November (series A, every fourth note B), the
// invoices 1 and 2 of series A taken.
constexpr char kSeed[] = R"(
INSERT INTO delnotes ("NOTE", "N_LINE", "DATE", "CUSTOMER", "SERIES", "ITEM", "AMOUNT", "RATE")
  SELECT n, l, to_char(DATE '2026-11-01' + (n % 28), 'YYYYMMDD'), 'K' || lpad((n % 30)::text, 3, '0'),
         CASE WHEN n % 4 = 0 THEN 'B' ELSE 'A' END, 'P1', 10 * l + n, 10
  FROM generate_series(1, 120) n, generate_series(1, 2) l;
INSERT INTO invlines ("NUMBER", "SERIES", "N_LINE", "NOTE", "CUSTOMER", "BASE", "VAT") VALUES
  (1, 'A', 1, 0, 'C9', 10, 1), (2, 'A', 1, 0, 'C9', 10, 1);
)";
constexpr char kReset[] = R"(
DELETE FROM invlines WHERE "CUSTOMER" <> 'C9'; DELETE FROM invoices; DELETE FROM registry;
DELETE FROM instalments; UPDATE delnotes SET "INVOICE" = NULL;
)";
// Invoice numbers whose lines belong to more than one run's invoice: lines of two customers,
// or a header whose total is not its lines' sum.
constexpr char kNumbersTwice[] = R"(
SELECT count(*) FROM (SELECT "NUMBER", "SERIES" FROM invlines WHERE "CUSTOMER" <> 'C9'
  GROUP BY 1, 2 HAVING count(DISTINCT "CUSTOMER") > 1) t)";
constexpr char kTotalsWrong[] = R"(
SELECT count(*) FROM invoices i WHERE i."BASE" <> (SELECT sum(l."BASE") FROM invlines l
  WHERE l."NUMBER" = i."NUMBER" AND l."SERIES" = i."SERIES"))";
constexpr char kNotesTwice[] = R"(
SELECT count(*) FROM (SELECT "NOTE" FROM invlines WHERE "N_LINE" > 0 AND "CUSTOMER" <> 'C9'
  GROUP BY 1 HAVING count(*) > 1) t)";
constexpr char kNotesLeft[] = R"(
SELECT count(DISTINCT "NOTE") FROM delnotes WHERE COALESCE("INVOICE", 0) = 0)";
constexpr char kNotesMarkedWrong[] = R"(
SELECT count(*) FROM delnotes d WHERE NOT EXISTS (SELECT 1 FROM invlines l WHERE l."NOTE" = d."NOTE"
  AND l."NUMBER" = d."INVOICE" AND l."SERIES" = d."SERIES" AND l."N_LINE" > 0))";

class MgInvoiceRunLongTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = "vn_mginvrun_" + std::to_string(getpid());
    ASSERT_EQ(rt::DictLoad(P(kApp), P("GA"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    pg_ = std::make_unique<vntest::PgAdmin>(db_);
    pg_->Run(kSeed);
    dir_.MakeDir("a/work");
    dir_.MakeDir("b/work");
  }
  void TearDown() override {
    pg_.reset();
    vntest::PgAdmin::DropDatabase(db_);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }
  int Count(const char* sql) { return std::stoi(pg_->One(sql)); }

  std::unique_ptr<vntest::PgAdmin> pg_;
  std::string host_, db_;
  vntest::TestDir dir_;
};

TEST_F(MgInvoiceRunLongTest, TwoUsersInvoicingTheSameMonthNeverShareANumberOrANote) {
  const std::string statement = "VLOW$='20261101';VHIGH$='20261130';VFIRST=1;VASK=0;VSKIPC$=''";
  int numbersTwice = 0, totalsWrong = 0, notesTwice = 0, notesLeft = 0, markedWrong = 0, refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pg_->Run(kReset);
    std::vector<vntest::StartedApp> runs;
    for (const char* home : {"a", "b"}) {
      runs.push_back(vntest::StartHeadless({VN_MGINVOICEDRIVER, host_, db_, kApp, statement}, dir_ / home));
    }
    for (vntest::StartedApp& run : runs) {
      const vntest::AppRunResult r = vntest::FinishHeadless(run, 120000);
      if (r.exitCode != 0) {
        ++refused;
        ADD_FAILURE() << "exit " << r.exitCode << ": " << r.errors;
      }
    }
    numbersTwice += Count(kNumbersTwice);
    totalsWrong += Count(kTotalsWrong);
    notesTwice += Count(kNotesTwice);
    notesLeft += Count(kNotesLeft);
    markedWrong += Count(kNotesMarkedWrong);
  }
  std::printf("rounds %d: numbers twice %d, totals wrong %d, notes twice %d, notes left %d, marks wrong %d, "
              "runs refused %d\n",
              kRounds, numbersTwice, totalsWrong, notesTwice, notesLeft, markedWrong, refused);
  EXPECT_EQ(numbersTwice, 0);
  EXPECT_EQ(totalsWrong, 0);
  EXPECT_EQ(notesTwice, 0);
  EXPECT_EQ(notesLeft, 0);
  EXPECT_EQ(markedWrong, 0);
  EXPECT_EQ(refused, 0);
}

// Forced: another session holds note 5's rows (invoicing them by hand) while the run reaches them;
// the run waits, and once that session has marked the note and committed, the run leaves the
// note to it: every other note is invoiced, note 5 only by the other session.
TEST_F(MgInvoiceRunLongTest, ANoteInvoicedByAnotherSessionMeanwhileIsLeftToIt) {
  vntest::PgAdmin lock(db_);
  lock.Run("BEGIN");
  lock.Run("SELECT * FROM delnotes WHERE \"NOTE\" = 5 FOR UPDATE");
  vntest::StartedApp run = vntest::StartHeadless(
      {VN_MGINVOICEDRIVER, host_, db_, kApp, "VLOW$='20261101';VHIGH$='20261130';VFIRST=1;VASK=0;VSKIPC$=''"},
      dir_ / "a");
  ASSERT_TRUE(vntest::WaitSessionsBlocked(db_, 1));
  lock.Run("UPDATE delnotes SET \"INVOICE\" = 999 WHERE \"NOTE\" = 5");
  lock.Run("COMMIT");
  const vntest::AppRunResult r = vntest::FinishHeadless(run, 120000);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(pg_->One("SELECT count(*) FROM invlines WHERE \"NOTE\" = 5"), "0");
  EXPECT_EQ(pg_->One("SELECT DISTINCT \"INVOICE\" FROM delnotes WHERE \"NOTE\" = 5"), "999");
  EXPECT_EQ(Count(kNotesLeft), 0);
  EXPECT_EQ(Count(kNotesTwice), 0);
  EXPECT_EQ(Count(kTotalsWrong), 0);
}

}  // namespace

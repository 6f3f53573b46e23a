// The invoicing run over a small company (tests/fixtures/mginvoice), with the invoicing
// screen's parameters of the fixture on the parameter stack: every note accepted, the notes
// asked one by one with the buttons clicked, a foot the server refuses half-way, codes holding a
// quote and blank codes. Every figure is checked with the test's own SELECTs.
#include "programs/management/mginvoice_fixture.h"

namespace {

using namespace mgtest;
using rt::Status;
using vntest::P;
using vntest::S;

TEST_F(MgInvoiceDbTest, AcceptingEveryNoteGivesOneInvoicePerCustomerAndSeriesWithTheNotesTotals) {
  const uint16_t depth = rt::TmpMark(rt::kTmpCurrent);
  ASSERT_EQ(mg::MgInvoiceRun(), rt::kStatusOk) << Incidents();
  // Nothing of the run stays on the temporary stack: a run of a thousand invoices must not fill it.
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), depth);
  // Numbers go on from the value left in the number field, passing every number whose key
  // exists: series A has 1 and 2 already; series B starts where A left the field.
  EXPECT_EQ(pg_->Rows(kNotes), Rows({"1|3", "2|3", "3|3", "4|4", "5|4", "6|0", "8|6", "9|5", "10|0"}));
  EXPECT_EQ(pg_->Rows(kInvoices), Rows({"3|A|C1|170.00|30.20|200.20", "4|A|C2|45.00|6.15|51.15",
                                        "5|A|Q|12.00|1.20|13.20", "6|A|Q'1|11.00|1.10|12.10",
                                        "3|B|C1|40.00|4.00|44.00"}));
  EXPECT_EQ(pg_->Rows(kInvoices), pg_->Rows(kInvoicesFromNotes));
  EXPECT_EQ(pg_->Rows(kLines), Rows({"3|A|0|2", "3|A|1|1", "3|A|2|2", "4|A|0|5", "4|A|1|4", "4|A|2|5", "5|A|0|9",
                                     "5|A|1|9", "6|A|0|8", "6|A|1|8", "3|B|0|3", "3|B|1|3"}));
  // The registry has the foot's row of each invoice, the instalments one per invoice for its total.
  EXPECT_EQ(pg_->Rows("SELECT \"NUMBER\", \"SERIES\", \"N_LINE\", rtrim(\"CUSTOMER\"), \"AMOUNT\"::numeric(14,2) FROM registry "
                      "ORDER BY 2, 1"),
            Rows({"3|A|0|C1|200.20", "4|A|0|C2|51.15", "5|A|0|Q|13.20", "6|A|0|Q'1|12.10", "3|B|0|C1|44.00"}));
  EXPECT_EQ(pg_->Rows("SELECT \"NUMBER\", \"SERIES\", \"AMOUNT\"::numeric(14,2) FROM instalments ORDER BY 2, 1"),
            Rows({"3|A|200.20", "4|A|51.15", "5|A|13.20", "6|A|12.10", "3|B|44.00"}));
  EXPECT_EQ(rt::VarSysGet(rt::kSysAux), 0);
  EXPECT_EQ(rt::DynStrCount(mg::kMgFieldListSlot), 0);
}

}  // namespace

// Asked note by note: Skip, Confirm, Skip, Confirm, Confirm, then Cancel at the next note. The
// invoices finished before the cancel stay; the one being made leaves nothing, and a customer
// whose notes were all skipped gets no invoice and consumes no number.
TEST_F(MgInvoiceDbTest, AskedNotesAreSkippedConfirmedOrTheRunCancelled) {
  Run("VASK=1");
  // Order of the questions: C1 series A (notes 1, 2), C1 series B (3), C2 (4, 5), Q (9).
  ASSERT_TRUE(plat::HeadlessScript(
      "WAIT\nCLICK 3001\nWAIT\nCLICK 3002\nWAIT\nCLICK 3001\nWAIT\nCLICK 3002\nWAIT\nCLICK 3002\nWAIT\nCLICK 3000"));
  EXPECT_EQ(mg::MgInvoiceRun(), rt::kStatusCancelled);
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  EXPECT_EQ(pg_->Rows(kNotes), Rows({"1|0", "2|3", "3|0", "4|4", "5|4", "6|0", "8|0", "9|0", "10|0"}));
  EXPECT_EQ(pg_->Rows(kInvoices), Rows({"3|A|C1|20.00|4.20|24.20", "4|A|C2|45.00|6.15|51.15"}));
  EXPECT_EQ(pg_->Rows(kInvoices), pg_->Rows(kInvoicesFromNotes));
  EXPECT_EQ(pg_->Rows(kLines), Rows({"3|A|0|2", "3|A|1|2", "4|A|0|5", "4|A|1|4", "4|A|2|5"}));
  EXPECT_EQ(pg_->One("SELECT count(*) FROM instalments"), "2");
  EXPECT_EQ(pg_->One("SELECT count(*) FROM registry"), "2");
  EXPECT_EQ(rt::VarSysGet(rt::kSysAux), 0);
}

// The server refuses the foot of C2's invoice: C1's invoices stay, nothing of C2's invoice is
// left (no line, no header, no registry row, no instalment) and its notes are not marked.
TEST_F(MgInvoiceDbTest, AFootRefusedHalfWayLeavesNothingOfItsInvoice) {
  pg_->Run("ALTER TABLE invlines ADD CONSTRAINT no_foot_c2 CHECK (\"N_LINE\" <> 0 OR \"CUSTOMER\" <> 'C2')");
  const Status st = mg::MgInvoiceRun();
  EXPECT_GE(st, rt::kStatusFatal);
  EXPECT_EQ(pg_->Rows(kNotes), Rows({"1|3", "2|3", "3|3", "4|0", "5|0", "6|0", "8|0", "9|0", "10|0"}));
  EXPECT_EQ(pg_->Rows(kInvoices), Rows({"3|A|C1|170.00|30.20|200.20", "3|B|C1|40.00|4.00|44.00"}));
  EXPECT_EQ(pg_->One("SELECT count(*) FROM invlines WHERE \"CUSTOMER\" = 'C2'"), "0");
  EXPECT_EQ(pg_->One("SELECT count(*) FROM registry WHERE \"CUSTOMER\" = 'C2'"), "0");
  EXPECT_EQ(pg_->One("SELECT count(*) FROM instalments WHERE \"NUMBER\" = 4"), "0");
  EXPECT_EQ(rt::VarSysGet(rt::kSysAux), 0);
}

// Numbering from the value in the number field: every number whose key exists is passed, the
// series counts as part of the key, and a field full of nines has no next number.
TEST_F(MgInvoiceDbTest, NumbersPassEveryKeyTakenAndStopAtAFieldFullOfNines) {
  pg_->Run("INSERT INTO invlines (\"NUMBER\", \"SERIES\", \"N_LINE\") VALUES (3, 'A', 1), (5, 'A', 0), "
           "(999999, 'B', 1)");
  struct Case {
    const char* start;
    const char* series;
    Status status;
    const char* number;
  };
  const Case cases[] = {
      {"1", "A", rt::kStatusOk, "4"},  {"4", "A", rt::kStatusOk, "4"},
      {"5", "A", rt::kStatusOk, "6"},  {"1", "B", rt::kStatusOk, "1"},
      {"999998", "B", rt::kStatusOk, "999998"}, {"999999", "B", rt::kStatusDataError, "999999"},
  };
  ASSERT_EQ(rt::DynStrPush(mg::kMgFieldListSlot, P(",,,,,,,NUMBER,SERIES,CUSTOMER")), rt::kStatusOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + c.series);
    Run(std::string("NUMBER{4}=") + c.start + ";SERIES{4}='" + c.series + "'");
    rt::SqlTransaction tx;
    EXPECT_EQ(mg::MgInvoiceNumber(4), c.status);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_EQ(vntest::Trim(S(rt::BufFieldText(4, rt::DictFieldByName(4, P("NUMBER"))))), c.number);
    rt::TmpMark(m);
  }
  rt::DynStrPop(mg::kMgFieldListSlot);
}

// A customer whose notes fill more than a page of rows: every note goes into an invoice whole
// (a note is never cut between two pages), none twice, and the invoices' totals are their notes'.
TEST_F(MgInvoiceDbTest, ACustomerWithMoreRowsThanAPageHasEveryNoteInvoicedWhole) {
  pg_->Run("INSERT INTO delnotes (\"NOTE\", \"N_LINE\", \"DATE\", \"CUSTOMER\", \"SERIES\", \"ITEM\", \"AMOUNT\", "
           "\"RATE\") SELECT 100 + n, l, '20261110', 'C7', 'A', 'P1', l, 10 FROM generate_series(1, 200) n, "
           "generate_series(1, 3) l");
  ASSERT_EQ(mg::MgInvoiceRun(), rt::kStatusOk) << Incidents();
  EXPECT_EQ(pg_->One("SELECT count(DISTINCT \"NOTE\") FROM delnotes WHERE \"CUSTOMER\" = 'C7' AND "
                     "COALESCE(\"INVOICE\", 0) = 0"),
            "0");
  // Each note's three rows carry one invoice number.
  EXPECT_EQ(pg_->One("SELECT count(*) FROM (SELECT \"NOTE\" FROM delnotes WHERE \"CUSTOMER\" = 'C7' GROUP BY 1 "
                     "HAVING count(DISTINCT \"INVOICE\") > 1) t"),
            "0");
  EXPECT_EQ(pg_->One("SELECT count(*) FROM (SELECT \"NOTE\" FROM invlines WHERE \"N_LINE\" > 0 GROUP BY 1 "
                     "HAVING count(*) > 1) t"),
            "0");
  EXPECT_EQ(pg_->Rows(kInvoices), pg_->Rows(kInvoicesFromNotes));
}

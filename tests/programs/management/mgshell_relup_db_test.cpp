// The management application's invoice totals in process, on a demo company made from its
// dictionary: a line of an invoice written with the relation-update lines a document screen
// selects adds its base, VAT and total to its invoice's header and a line deleted takes them
// back; a line whose header is not there is refused whole; a write that selects no line moves no
// total (what a run writing the lines before their header does).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/appcontrol/apcompany.h"
#include "programs/management/mgshell.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "support/apprun.h"
#include "support/rttest.h"

namespace {

using rt::Status;
using rt::dftest::Admin;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/management";
constexpr uint16_t kInvoices = 10;
// The option a document screen of a file with N_LINE takes by default: 01 on a header, 02 on a line.
constexpr char kDocumentOption[] = "1+(N_LINE{}>0)";

class MgInvoiceTotalsDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessStart();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::MsgTablesInstall(&mg::MgMsgTables());
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = "vn_mgrelup_" + std::to_string(getpid());
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(mg::kMgAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kApp)), rt::kStatusOk);
    ASSERT_EQ(rt::DictLoad(P(kApp), P("GA"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    admin_ = std::make_unique<Admin>(db_);
    admin_->Run(vntest::ReadFile(kApp + "/GASEED.SQL"));
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_EQ(rt::RelUpdateLoad(kInvoices, rt::kStrEmpty), rt::kStatusOk);
    rt::DictSetCurrentFile(kInvoices);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::DynStrPopTo(rt::kSlotRelUpdate, 0);
    rt::sqlDisconnectAll();
    admin_.reset();
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    rt::MsgTablesInstall(nullptr);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }
  static void Set(const char* name, const std::string& value) {
    ASSERT_EQ(rt::BufFieldSet(kInvoices, rt::DictFieldByName(kInvoices, P(name)), P(value)), rt::kStatusOk) << name;
  }
  // A record of invoice number/A26 in the buffer: its header (line 0) or line n with its amounts.
  static void Record(int number, int line, const char* base, const char* vat, const char* total) {
    rt::BufClear(kInvoices, rt::kBufBoth);
    Set("NUMBER", std::to_string(number));
    Set("SERIES", "A26");
    if (line > 0) Set("N_LINE", std::to_string(line));
    Set("DATE", "20260131");
    Set("CUSTOMER", "000005");
    Set("BASE", base);
    Set("VAT", vat);
    Set("TOTAL", total);
  }
  static Status Insert(const char* option) {
    return rt::DataFileWrite(rt::kWriteInsert, kInvoices, P(option), rt::kStrEmpty);
  }
  // "base vat total" of the header of invoice number/A26, "<none>" without one.
  std::string Header(int number) {
    const std::vector<std::string> rows = admin_->Rows(
        "SELECT coalesce(\"BASE\", 0) || ' ' || coalesce(\"VAT\", 0) || ' ' || coalesce(\"TOTAL\", 0) FROM facturas "
        "WHERE \"NUMBER\" = " + std::to_string(number) + " AND \"N_LINE\" IS NULL");
    return rows.empty() ? "<none>" : rows.front();
  }
  std::string Rows(int number) {
    return admin_->One("SELECT count(*) FROM facturas WHERE \"NUMBER\" = " + std::to_string(number));
  }

  std::string host_, db_;
  std::unique_ptr<Admin> admin_;
  uint16_t mark_ = 0;
};

TEST_F(MgInvoiceTotalsDbTest, ALinesAmountsReachItsHeaderAndGoBackWhenItIsDeleted) {
  Record(1, 0, "0", "0", "0");
  ASSERT_EQ(Insert(kDocumentOption), rt::kStatusOk) << vntest::S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  Record(1, 1, "100", "21", "121");
  ASSERT_EQ(Insert(kDocumentOption), rt::kStatusOk);
  Record(1, 2, "10.50", "1.05", "11.55");
  ASSERT_EQ(Insert(kDocumentOption), rt::kStatusOk);
  EXPECT_EQ(Header(1), "110.50 22.05 132.55");

  // Line 2 read and deleted: its amounts leave the header.
  Record(1, 2, "0", "0", "0");
  const std::string key = rt::dftest::KeyOf(kInvoices, 1);
  ASSERT_EQ(rt::DataFileReadKey(kInvoices, 1, P(key), 0), rt::kStatusOk);
  ASSERT_EQ(rt::DataFileWrite(rt::kWriteDelete, kInvoices, P(kDocumentOption), rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(Header(1), "100.00 21.00 121.00");
  EXPECT_EQ(Rows(1), "2");
}

TEST_F(MgInvoiceTotalsDbTest, ALineWithoutItsHeaderIsRefusedUnlessNoLineIsSelected) {
  Record(2, 1, "50", "10.50", "60.50");
  EXPECT_NE(Insert(kDocumentOption), rt::kStatusOk);
  EXPECT_EQ(Rows(2), "0");  // nothing of it stays
  // A run that writes its lines first selects no relation-update line: the line is stored and no
  // header is made or moved; the header written after it carries the totals it was given.
  ASSERT_EQ(Insert("0"), rt::kStatusOk);
  EXPECT_EQ(Header(2), "<none>");
  Record(2, 0, "50", "10.50", "60.50");
  ASSERT_EQ(Insert("0"), rt::kStatusOk);
  EXPECT_EQ(Header(2), "50.00 10.50 60.50");
  EXPECT_EQ(Rows(2), "2");
}

}  // namespace

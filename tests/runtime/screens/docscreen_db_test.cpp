// Document records on the journal of the sample application (header and numbered lines of one
// file, each line moving its account's debit and credit sums through the relation-update
// lines of the application): the key texts of a document, a save that replaces the stored
// lines as one transaction, reading it back, a failure half-way (on the server and in the
// application's own statement) that leaves everything as it was, a document with more lines
// than the screen holds, another user's change between the read and the save, and the delete.
// Every write is checked with the test's own SELECT.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/docscreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "support/pgtest.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;
using Rows = std::vector<std::string>;
using Cells = std::vector<std::vector<std::string>>;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr uint16_t kAccounts = 8;
constexpr uint16_t kJournal = 11;

class DocScreenDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk);
    for (uint16_t n = 1; n <= DictFileCount(); ++n) ASSERT_EQ(BufAlloc(n), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:Contabilidad")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(kApp)), kStatusOk);
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = "vn_docscreen_" + std::to_string(getpid());
    vntest::PgAdmin::CreateWin1252Database(db_);
    admin_ = std::make_unique<vntest::PgAdmin>(db_, "WIN1252");
    admin_->Run(
        "CREATE TABLE accounts (\"CODE\" varchar(8) PRIMARY KEY, \"NAME\" varchar(40), \"ACC_ID\" numeric(2), "
        "\"CUR_PASSIVE\" numeric(14,2), \"CUR_ASSETS\" numeric(14,2))");
    admin_->Run(
        "INSERT INTO accounts VALUES ('43000001', 'Cliente uno', 1, 0, 0), ('57200001', 'Banco', 1, 0, 0), "
        "('70000000', 'Ventas', 70, 0, 0), ('47700000', 'IVA repercutido', 1, 0, 0)");
    admin_->Run(
        "CREATE TABLE journal (\"DATE\" character(8), \"ENTRY\" numeric(5), \"N_LINE\" numeric(3), "
        "\"ACCOUNT\" varchar(8), \"DEBIT\" numeric(14,2), \"CREDIT\" numeric(14,2), \"TEXT\" varchar(40))");
    admin_->Run("CREATE UNIQUE INDEX journal_k1 ON journal (\"DATE\", \"ENTRY\", \"N_LINE\")");
    ASSERT_EQ(sqlConnect(P(host_), P(db_), P("postgres"), kStrEmpty, 0), kStatusOk);
    ASSERT_TRUE(VarSysTest(kSysUpStat, kUpStatRelUpdates));
    ASSERT_EQ(RelUpdateLoad(kJournal, kStrEmpty), kStatusOk);
    doc_.file = kJournal;
    doc_.key = 1;
    doc_.columns = {Field("ACCOUNT"), Field("DEBIT"), Field("CREDIT"), Field("TEXT")};
  }
  void TearDown() override {
    for (uint16_t f = 1; f <= DictFileCount(); ++f) DataFileClose(f);
    DynStrPopTo(kSlotRelUpdate, 0);
    sqlDisconnectAll();
    admin_.reset();
    vntest::PgAdmin::DropDatabase(db_);
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }

  static uint16_t Field(const char* name) { return DictFieldByName(kJournal, P(name)); }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
  // The header of an entry in the current record, as the header fields of the screen leave it.
  static void Header(const char* date, int entry, const char* text) {
    BufClear(kJournal, 0);
    ASSERT_EQ(BufFieldSet(kJournal, Field("DATE"), P(date)), kStatusOk);
    ASSERT_EQ(BufFieldSet(kJournal, Field("ENTRY"), P(std::to_string(entry))), kStatusOk);
    ASSERT_EQ(BufFieldSet(kJournal, Field("TEXT"), P(text)), kStatusOk);
  }
  static std::string Key() {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string key = S(BufKeyValue(kJournal, 1));
    TmpMark(m);
    return key;
  }
  Status Save(const Cells& rows, bool existing) {
    lines_.rows = rows;
    const std::string key = Key();
    return MovsDocWrite(doc_, P(key), &lines_, existing);
  }
  Status Read(const char* date, int entry) {
    Header(date, entry, "");
    const std::string key = Key();
    return MovsDocRead(doc_, P(key), &lines_);
  }
  // The stored entry: "line account debit credit text", the header's line shown as "-", an
  // empty value (stored as NULL) as nothing.
  Rows Journal() {
    return admin_->Rows(
        "SELECT coalesce(\"N_LINE\"::text, '-') || ' ' || coalesce(\"ACCOUNT\", '') || ' ' || "
        "coalesce(\"DEBIT\"::text, '') || ' ' || coalesce(\"CREDIT\"::text, '') || ' ' || coalesce(\"TEXT\", '') "
        "FROM journal ORDER BY \"DATE\", \"ENTRY\", \"N_LINE\" NULLS FIRST");
  }
  // Each account's debit and credit sums: "code debit credit".
  Rows Balances() {
    return admin_->Rows(
        "SELECT \"CODE\" || ' ' || \"CUR_PASSIVE\" || ' ' || \"CUR_ASSETS\" FROM accounts ORDER BY 1");
  }

  std::string host_, db_;
  std::unique_ptr<vntest::PgAdmin> admin_;
  MovsDoc doc_;
  MovsLines lines_;
};

const Cells kSale = {{"43000001", "121", "", "Factura 7"},
                     {"70000000", "", "100", "Venta"},
                     {"47700000", "", "21", "IVA"}};

TEST_F(DocScreenDbTest, KeyTextsOfADocumentCutTheLineNumber) {
  struct Case {
    uint16_t file, key;
    const char* text;
    int16_t n;
    const char* expected;
  } cases[] = {
      // The journal's key: DATE (8), ENTRY (5), N_LINE (3).
      {kJournal, 1, "20260105    7  2", -1, "20260105    7"},
      {kJournal, 1, "20260105    7  2", 0, "20260105    7   "},
      {kJournal, 1, "20260105    7", 3, "20260105    7  3"},
      {kJournal, 1, "20260105    7", 12, "20260105    7 12"},
      // Key 2 ends with N_LINE too: the account, date and entry are the header part.
      {kJournal, 2, "570000012026010500012  1", -1, "570000012026010500012"},
      // A file without N_LINE: the key text without its trailing blanks.
      {kAccounts, 1, "43000001   ", 5, "43000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(MovsLinsKeyOf(c.file, c.key, P(c.text), c.n)), c.expected);
    TmpMark(m);
  }
}

TEST_F(DocScreenDbTest, SaveReopenChangeAndDeleteALineMoveTheBalances) {
  Header("20260105", 7, "Venta al cliente uno");
  ASSERT_EQ(Save(kSale, false), kStatusOk) << Incidents();
  EXPECT_EQ(Journal(), (Rows{"-    Venta al cliente uno", "1 43000001 121.00  Factura 7",
                             "2 70000000  100.00 Venta", "3 47700000  21.00 IVA"}));
  EXPECT_EQ(Balances(), (Rows{"43000001 121.00 0.00", "47700000 0.00 21.00", "57200001 0.00 0.00",
                              "70000000 0.00 100.00"}));
  EXPECT_EQ(sqlTransDepth(), 0);

  // Reopened: the header in the record, the lines in the rows, as they were typed.
  ASSERT_EQ(Read("20260105", 7), kStatusOk) << Incidents();
  ASSERT_TRUE(lines_.complete);
  ASSERT_EQ(lines_.rows.size(), 3u);
  EXPECT_EQ(lines_.rows[1][0], "70000000");
  EXPECT_EQ(lines_.rows[1][3], "Venta");
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(BufFieldText(kJournal, Field("TEXT"))).substr(0, 20), "Venta al cliente uno");
  TmpMark(m);

  // The client paid through the bank instead: line 1 changes account, the VAT line goes and
  // the sale takes the whole amount.
  Cells changed = lines_.rows;
  changed[0][0] = "57200001";
  changed[1][2] = "121";
  changed.pop_back();
  ASSERT_EQ(Save(changed, true), kStatusOk) << Incidents();
  EXPECT_EQ(Journal(), (Rows{"-    Venta al cliente uno", "1 57200001 121.00  Factura 7",
                             "2 70000000  121.00 Venta"}));
  EXPECT_EQ(Balances(), (Rows{"43000001 0.00 0.00", "47700000 0.00 0.00", "57200001 121.00 0.00",
                              "70000000 0.00 121.00"}));

  // Deleted: every line taken back.
  ASSERT_EQ(Read("20260105", 7), kStatusOk);
  ASSERT_EQ(MovsDocErase(doc_, P(Key()), lines_), kStatusOk) << Incidents();
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(Balances(), (Rows{"43000001 0.00 0.00", "47700000 0.00 0.00", "57200001 0.00 0.00",
                              "70000000 0.00 0.00"}));
  EXPECT_EQ(sqlTransDepth(), 0);
}

TEST_F(DocScreenDbTest, ANewDocumentOnAStoredKeyIsRefusedAndWritesNothing) {
  Header("20260105", 7, "Primero");
  ASSERT_EQ(Save(kSale, false), kStatusOk) << Incidents();
  const Rows journal = Journal(), balances = Balances();
  Header("20260105", 7, "Otro");
  EXPECT_EQ(Save({{"57200001", "5", "", ""}}, false), kDocOutcomeChanged);
  EXPECT_EQ(Journal(), journal);
  EXPECT_EQ(Balances(), balances);
  EXPECT_EQ(sqlTransDepth(), 0);
}

// A save that fails half-way, on the server or in the application's own statement, leaves the
// stored document exactly as before: its old lines and every balance.
TEST_F(DocScreenDbTest, ASaveThatFailsHalfWayLeavesTheDocumentAsItWas) {
  Header("20260105", 7, "Venta");
  ASSERT_EQ(Save(kSale, false), kStatusOk) << Incidents();
  const Rows journal = Journal(), balances = Balances();
  const Cells kNew = {{"57200001", "600", "", ""}, {"70000000", "", "100", ""}, {"43000001", "", "500", ""}};
  Cells tooWide = kNew;
  tooWide[2][2] = "123456789012345678";
  struct Case {
    const char* what;
    const char* constraint;  // added on the server for this case
    const char* writeLins;
    Cells rows;
  } cases[] = {
      // The third new line's credit breaks the server's rule after the old lines are gone and
      // two new ones are in.
      {"server", "ALTER TABLE accounts ADD CONSTRAINT small CHECK (\"CUR_ASSETS\" < 500)", "", kNew},
      // The application's statement run before each line fails, after the old lines are gone
      // and the header is in.
      {"statement", nullptr, "TEXT{11}-1", kNew},
      // The third line's credit does not fit its field.
      {"value", nullptr, "", tooWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.constraint != nullptr) admin_->Run(c.constraint);
    doc_.writeLins = c.writeLins;
    ASSERT_EQ(Read("20260105", 7), kStatusOk);
    const Status st = Save(c.rows, true);
    EXPECT_NE(st, kStatusOk) << Incidents();
    if (c.constraint != nullptr) {
      EXPECT_EQ(st, kStatusSqlError) << Incidents();
    }
    EXPECT_EQ(Journal(), journal);
    EXPECT_EQ(Balances(), balances);
    EXPECT_EQ(sqlTransDepth(), 0);
    if (c.constraint != nullptr) admin_->Run("ALTER TABLE accounts DROP CONSTRAINT small");
    doc_.writeLins.clear();
  }
  // And the document still saves once nothing stands in the way.
  ASSERT_EQ(Read("20260105", 7), kStatusOk);
  ASSERT_EQ(Save({{"57200001", "600", "", ""}, {"70000000", "", "600", ""}}, true), kStatusOk) << Incidents();
  EXPECT_EQ(Balances(), (Rows{"43000001 0.00 0.00", "47700000 0.00 0.00", "57200001 600.00 0.00",
                              "70000000 0.00 600.00"}));
}

TEST_F(DocScreenDbTest, ADocumentWithMoreLinesThanTheScreenHoldsLosesNone) {
  Header("20260301", 1, "Largo");
  Cells five;
  for (int i = 1; i <= 5; ++i) five.push_back({"57200001", std::to_string(i), "", "L" + std::to_string(i)});
  ASSERT_EQ(Save(five, false), kStatusOk) << Incidents();
  const Rows journal = Journal(), balances = Balances();
  ASSERT_EQ(journal.size(), 6u);

  doc_.maxLines = 3;
  ASSERT_EQ(Read("20260301", 1), kStatusOk);
  EXPECT_EQ(lines_.rows.size(), 3u);
  EXPECT_FALSE(lines_.complete);
  // Saving the three rows in hand would drop lines 4 and 5: refused, nothing written.
  lines_.rows[0][1] = "9";
  const std::string key = Key();
  EXPECT_EQ(MovsDocWrite(doc_, P(key), &lines_, true), kStatusNoData);
  EXPECT_EQ(Journal(), journal);
  EXPECT_EQ(Balances(), balances);
  EXPECT_EQ(sqlTransDepth(), 0);
  // Exactly as many lines as the screen holds is a whole document.
  doc_.maxLines = 5;
  ASSERT_EQ(Read("20260301", 1), kStatusOk);
  EXPECT_TRUE(lines_.complete);
}

TEST_F(DocScreenDbTest, AnotherUsersChangeBetweenReadAndSaveIsKept) {
  Header("20260105", 7, "Venta");
  ASSERT_EQ(Save(kSale, false), kStatusOk) << Incidents();
  ASSERT_EQ(Read("20260105", 7), kStatusOk);
  // Another user adds a line (with its share of the balance) after this one read the entry.
  admin_->Run("INSERT INTO journal VALUES ('20260105', 7, 4, '57200001', 5, 0, 'otro')");
  admin_->Run("UPDATE accounts SET \"CUR_PASSIVE\" = \"CUR_PASSIVE\" + 5 WHERE \"CODE\" = '57200001'");
  const Rows journal = Journal(), balances = Balances();
  Cells rows = lines_.rows;
  rows.pop_back();
  EXPECT_EQ(Save(rows, true), kDocOutcomeChanged);
  EXPECT_EQ(Journal(), journal);
  EXPECT_EQ(Balances(), balances);
  // Deleting what was read is refused likewise.
  EXPECT_EQ(MovsDocErase(doc_, P(Key()), lines_), kDocOutcomeChanged);
  EXPECT_EQ(Journal(), journal);
}

// A row of blanks names nothing: it is never stored, at the end or between two lines, whose
// numbers then follow each other; a document of only such rows writes nothing at all.
TEST_F(DocScreenDbTest, BlankRowsAreNeverStored) {
  struct Case {
    int entry;
    Cells rows;
    Status status;
    Rows stored;  // the entry's records, header first
  } cases[] = {
      {1, {{"57200001", "5", "", "a"}, {"", "", "", ""}, {"  ", "", "", " "}}, kStatusOk, {"- x", "1 57200001 5.00 a"}},
      {2, {{"57200001", "5", "", "a"}, {"", "", "", ""}, {"70000000", "", "5", ""}}, kStatusOk,
       {"- x", "1 57200001 5.00 a", "2 70000000 5.00"}},
      {3, {{"", "", "", ""}, {"", "", "", ""}}, kStatusNoData, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Header("20260110", c.entry, "x");
    EXPECT_EQ(Save(c.rows, false), c.status) << Incidents();
    EXPECT_EQ(admin_->Rows("SELECT concat_ws(' ', coalesce(\"N_LINE\"::text, '-'), \"ACCOUNT\", \"DEBIT\", \"CREDIT\", "
                           "\"TEXT\") FROM journal WHERE \"ENTRY\" = " + std::to_string(c.entry) +
                           " ORDER BY \"N_LINE\" NULLS FIRST"),
              c.stored);
  }
}

TEST_F(DocScreenDbTest, DataFileCommitNeverCommitsAfterAFailingStatus) {
  struct Case {
    Status status;
    const char* rows;
  } cases[] = {{kStatusOk, "1"}, {kStatusDataError, "0"}, {kStatusEndOfFile, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    admin_->Run("DELETE FROM journal");
    ASSERT_EQ(DataFileTransaction(true), kStatusOk);
    Header("20260110", 1, "x");
    ASSERT_EQ(DataFileInsert(kJournal), kStatusOk) << Incidents();
    EXPECT_EQ(DataFileCommit(c.status), c.status);
    EXPECT_EQ(sqlTransDepth(), 0);
    EXPECT_EQ(admin_->One("SELECT count(*) FROM journal"), c.rows);
  }
}

}  // namespace
}  // namespace rt

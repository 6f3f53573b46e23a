// Importing lines into a document window, driven headless over a journal of the private server:
// the record loop's rows land in the grid from the row given, a line already there is pushed
// down and never overwritten, the read condition leaves records out, a full grid stops the import
// keeping the rows filled, and the document's record buffers are put back; the automatic import
// of a new document is bounded by the targets whose screen fields hold something, and runs once.
// A line field that another one refreshes follows it as the user types, into the row.
#include "runtime/screens/docscreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/recloop.h"
#include "runtime/data/sql.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "runtime/screens/docjournal_fixture.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;
using vntest::Trim;
using Rows = std::vector<std::string>;

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/docimport";
constexpr uint16_t kJournal = vntest::kDocJournal;

class DocWinDbTest : public vntest::DocJournalTest {
 protected:
  DocWinDbTest() : DocJournalTest(kFixtures, "vn_docwin_") {}

  // The window opened and a new document's key typed, the cursor then in its first line.
  void Open(const char* command, bool lines = true) {
    ASSERT_EQ(MovsWindowShow(P(command), &window_), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    plat::DrivePump();
    if (!lines) return;
    for (const char* typed : {"20261201", "50", ""}) {
      ASSERT_TRUE(plat::DriveType(typed));
      ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
      plat::DrivePump();
    }
    ASSERT_EQ(WinCurrent().recordState & 7, kMantLines);
  }
  static int16_t Grid() { return static_cast<int16_t>(WinCurrent().gridSlot); }
  // The grid's rows as "account text".
  static Rows GridRows() {
    Rows rows;
    const GridRecord* g = GridSlotGet(Grid());
    if (g == nullptr) return rows;
    for (uint16_t r = 1; r <= g->rowCount; ++r) {
      uint16_t m = TmpMark(kTmpCurrent);
      rows.push_back(Trim(S(GridCellGet(Grid(), static_cast<int16_t>(r), 1))) + " " +
                     Trim(S(GridCellGet(Grid(), static_cast<int16_t>(r), 4))));
      TmpMark(m);
    }
    return rows;
  }
  static void RowSet(uint16_t row, const std::string& account, const std::string& text) {
    ASSERT_EQ(GridCellSet(Grid(), static_cast<int16_t>(row), 1, P(account)), kStatusOk);
    ASSERT_EQ(GridCellSet(Grid(), static_cast<int16_t>(row), 4, P(text)), kStatusOk);
  }
  static std::string Record(uint16_t part) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(BufGet(kJournal, part));
    TmpMark(m);
    return v;
  }
  // The import of screen 01 (entry 2's lines, the header left out by the read condition).
  static Status Import(uint16_t row, uint16_t* added) {
    return MovsImportRun(P("FILELOCATE('TOP';11)==0"), P("ENTRY{11}==2"), P("FILELOCATE('NXT';11)<>0"),
                         P("N_LINE{11}>0"), row, added);
  }

};

TEST_F(DocWinDbTest, ImportedRowsLandFromTheRowGivenAndPushTheLinesThereDown) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // rows already in the grid
    uint16_t row;
    Rows after;
  };
  const Case cases[] = {
      {"an empty grid", {}, 1, {"43000001 b", "57200001 c", "57200001 d"}},
      {"after the rows there", {{"43000001", "uno"}, {"57200001", "dos"}}, 3,
       {"43000001 uno", "57200001 dos", "43000001 b", "57200001 c", "57200001 d"}},
      {"over a line that holds something", {{"43000001", "uno"}, {"57200001", "dos"}}, 2,
       {"43000001 uno", "43000001 b", "57200001 c", "57200001 d", "57200001 dos"}},
  };
  Open("DIMP;Asientos,1,78,20");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(GridEmpty(Grid()), kStatusOk);
    for (size_t i = 0; i < c.before.size(); ++i) RowSet(static_cast<uint16_t>(i + 1), c.before[i].first, c.before[i].second);
    // The document's own record, which the records read pass through.
    ASSERT_EQ(BufFieldSet(kJournal, DictFieldByName(kJournal, P("TEXT")), P("propio")), kStatusOk);
    const std::string current = Record(kBufCurrent), old = Record(kBufOld);
    uint16_t added = 0;
    EXPECT_EQ(Import(c.row, &added), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    EXPECT_EQ(added, 3);
    EXPECT_EQ(GridRows(), c.after);
    EXPECT_NE(GridSlotGet(Grid())->flags & kGridChanged, 0);
    EXPECT_EQ(Record(kBufCurrent), current);
    EXPECT_EQ(Record(kBufOld), old);
  }
  // Nothing of it was written.
  EXPECT_EQ(admin_->Rows("SELECT count(*) FROM journal"), Rows{"10"});
}

TEST_F(DocWinDbTest, AFullGridStopsTheImportAndKeepsTheRowsFilled) {
  Open("DIMP;Asientos,1,78,20");
  ASSERT_EQ(GridEmpty(Grid()), kStatusOk);
  const uint16_t max = GridSlotGet(Grid())->maxRows;
  RowSet(static_cast<uint16_t>(max - 1), "43000001", "casi");
  uint16_t added = 0;
  EXPECT_EQ(Import(max, &added), kStatusDataOutBound);
  EXPECT_EQ(added, 1);
  const Rows rows = GridRows();
  ASSERT_EQ(rows.size(), max);
  EXPECT_EQ(rows[max - 2], "43000001 casi");
  EXPECT_EQ(rows[max - 1], "43000001 b");
}

TEST_F(DocWinDbTest, TheAutomaticImportIsBoundByTheFieldsThatHoldSomethingAndRunsOnce) {
  struct Case {
    const char* what;
    const char* entry;    // screen field 2, bound of TARGET$ item 2
    const char* other;  // screen field 3, bound of item 3
    Rows rows;
  };
  const Case cases[] = {
      {"no field", "", "", {"43000001 a", "43000001 b", "57200001 c", "57200001 d", "57200001 e", "43000001 f"}},
      {"the entry", "2", "", {"43000001 b", "57200001 c", "57200001 d"}},
      {"the account", "", "x", {"57200001 c", "57200001 d", "57200001 e"}},
      {"both", "2", "x", {"57200001 c", "57200001 d"}},
  };
  Open("DIMP;Asientos,2,78,20", false);
  // Entering the lines of a new document, the cursor stays in them.
  ASSERT_TRUE(plat::DriveType("20261201"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  plat::DrivePump();
  EXPECT_EQ(WinCurrent().recordState & 7, kMantLines);
  EXPECT_EQ(GridRows(), cases[0].rows);  // no bound typed: every line
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(GridEmpty(Grid()), kStatusOk);  // also clears _SCRSTAT bit 32
    ASSERT_EQ(ScreenFieldStore(2, P(c.entry)), kStatusOk);
    ASSERT_EQ(ScreenFieldStore(3, P(c.other)), kStatusOk);
    EXPECT_EQ(MovsAutoImport(), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    EXPECT_TRUE(VarSysTest(kSysScrStat, kScrStatGridEvents));
    EXPECT_EQ(GridRows(), c.rows);
    // Entering the lines again imports nothing more.
    EXPECT_EQ(MovsAutoImport(), kStatusOk);
    EXPECT_EQ(GridRows(), c.rows);
  }
}

TEST_F(DocWinDbTest, ImportIsOnlyForTheLines) {
  Open("DIMP;Asientos,1,78,20", false);
  ASSERT_EQ(WinCurrent().recordState & 7, kMantSearch);
  EXPECT_EQ(MovsImport(), kStatusNoData);
  EXPECT_EQ(GridSlotGet(Grid())->rowCount, 0);
}


// A line's amount as the user types it ----------------------------------------------------------

// Screen DLIN: the lines hold an account and a debit typed by the user, and a credit the user
// cannot edit, bound to the file and refreshed whenever the debit changes (the debit's
// UPDFIELDS$). Refreshed so, a field bound to the file takes the record's field, before its
// ASSIGN$: screen 01 works the credit out into the record by the debit's PERFORM$ (as a
// delivery note works out a line's amount); screen 02 has only the ASSIGN$.
const std::string kLinesFixtures = std::string(VN_FIXTURES_DIR) + "/doclines";
constexpr uint16_t kLineCredit = 6;

class DocLinesDbTest : public vntest::DocJournalTest {
 protected:
  DocLinesDbTest() : DocJournalTest(kLinesFixtures, "vn_doclines_") {}

  void Open(const char* command = "DLIN;Asientos,1,78,20") {
    ASSERT_EQ(MovsWindowShow(P(command), &window_), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    plat::DrivePump();
    for (const char* typed : {"20261201", "50", ""}) Type(typed);
    ASSERT_EQ(WinCurrent().recordState & 7, kMantLines);
  }
  static void Type(const std::string& text) {
    ASSERT_TRUE(plat::DriveType(text));
    ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
    plat::DrivePump();
  }
  static void Key(uint32_t vk) {
    ASSERT_TRUE(plat::DriveKey(vk));
    plat::DrivePump();
  }
  static int16_t Grid() { return static_cast<int16_t>(WinCurrent().gridSlot); }
  static uint16_t Row() { return GridSlotGet(Grid())->currentRow; }
  static std::string Cell(uint16_t row, uint16_t column) {
    TmpScope scope;
    return Trim(S(GridCellGet(Grid(), static_cast<int16_t>(row), column)));
  }
  static std::string Credit() {
    TmpScope scope;
    return Trim(S(ScreenFieldValue(kLineCredit))) + " " + Shown(kLineCredit) + " " +
           Trim(S(BufFieldText(kJournal, DictFieldByName(kJournal, P("CREDIT")))));
  }
};

TEST_F(DocLinesDbTest, TheCreditFollowsTheDebitAsItIsTypedAndReachesTheRow) {
  Open();
  Type("43000001");
  Type("10");
  // On the line: the field, its edit and the record's field hold the result at once.
  EXPECT_EQ(Credit(), "12.10 12,10 12.10");
  // Leaving the line takes it into the grid's row; the next line starts without a credit.
  Type("uno");
  ASSERT_EQ(Row(), 2);
  EXPECT_EQ(Cell(1, 2), "10.00");
  EXPECT_EQ(Cell(1, 3), "12.10");
  EXPECT_EQ(Trim(S(ScreenFieldValue(kLineCredit))), "");
  Type("57200001");
  Type("1.000,5");
  Type("dos");
  EXPECT_EQ(Cell(2, 3), "1210.61");
  // Back on the first line and its debit changed: the credit and the row follow.
  Key(plat::VK_UP);
  Key(plat::VK_UP);
  ASSERT_EQ(Row(), 1);
  EXPECT_EQ(Trim(S(ScreenFieldValue(kLineCredit))), "12.10");
  Type("");
  Type("20");
  EXPECT_EQ(Credit(), "24.20 24,20 24.20");
  Key(plat::VK_DOWN);
  ASSERT_EQ(Row(), 2);
  EXPECT_EQ(Cell(1, 3), "24.20");
  EXPECT_EQ(Cell(2, 3), "1210.61");
}

TEST_F(DocLinesDbTest, ABoundFieldRefreshedByAnotherShowsItsRecordFieldBeforeItsAssign) {
  Open("DLIN;Asientos,2,78,20");
  Type("43000001");
  ASSERT_EQ(BufFieldSet(kJournal, DictFieldByName(kJournal, P("CREDIT")), P("5")), kStatusOk);
  Type("10");
  EXPECT_EQ(Credit(), "5.00 5,00 5.00");
  Type("uno");
  EXPECT_EQ(Cell(1, 3), "5.00");
}

}  // namespace

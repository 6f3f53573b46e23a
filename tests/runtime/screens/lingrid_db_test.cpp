// Line grids over the accounts of a company database in the private server: the lines loaded by
// key range (and a document cut at the grid's size said so), and the NAVIGATION grid, where each
// row is a record written when the cursor leaves it: an update of the row's record, an insert of
// a new row, and a row the WRITELINS$ condition refuses, blanked and never written. Every write
// is checked with the test's own SELECT.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/lingrid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/msg.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/lingrid";
constexpr uint16_t kAccounts = 8;
enum LineField : uint16_t { kCode = 1, kName = 2 };

class LinGridDbTest : public vntest::ScreenTest {
 protected:
  LinGridDbTest() : ScreenTest(kFixtures) {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    MantReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    GridResetAll();
    GridWinResetAll();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
    ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk);
    for (uint16_t n = 1; n <= DictFileCount(); ++n) ASSERT_EQ(BufAlloc(n), kStatusOk);
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = "vn_lingrid_" + std::to_string(getpid());
    vntest::PgAdmin::CreateWin1252Database(db_);
    admin_ = std::make_unique<vntest::PgAdmin>(db_, "WIN1252");
    admin_->Run(
        "CREATE TABLE accounts (\"CODE\" varchar(8) PRIMARY KEY, \"NAME\" varchar(40), \"ACC_ID\" numeric(2), "
        "\"CUR_PASSIVE\" numeric(14,2), \"CUR_ASSETS\" numeric(14,2))");
    admin_->Run(
        "INSERT INTO accounts VALUES ('10000001', 'Capital', 1, 0, 0), ('43000001', 'Cliente uno', 1, 0, 0), "
        "('43000002', 'Cliente dos', 1, 0, 0), ('57200001', 'Banco', 1, 0, 0), ('70000001', 'Ventas', 1, 0, 0)");
    ASSERT_EQ(sqlConnect(P(host_), P(db_), P("postgres"), kStrEmpty, 0), kStatusOk);
  }
  void TearDown() override {
    GridResetAll();
    GridWinResetAll();
    for (uint16_t f = 1; f <= DictFileCount(); ++f) DataFileClose(f);
    while (DynStrCount(kSlotOpenSets) > 0) DynStrPop(kSlotOpenSets);
    sqlDisconnectAll();
    admin_.reset();
    vntest::PgAdmin("postgres", "WIN1252").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    HookRegister<kHookVarAccess>(nullptr);
    MantReset();
    ScreenFieldsReset();
    EXPECT_EQ(DictReset(), kStatusOk);
    ScreenTest::TearDown();
  }

  // The screen of code in a window with the grid procedure, its lines in a grid of that many
  // rows shown; the grid is the window's.
  int16_t Open(const char* windowText, uint16_t shown, uint16_t maxRows) {
    plat::Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Cuentas"), plat::Hmenu{}, 80, 24, &GridWndProc);
    EXPECT_TRUE(h);
    EXPECT_EQ(ScreenSpecOpen(P(windowText)), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    EXPECT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    const Status slot = GridSlot(kStrEmpty, kStrEmpty, kStrEmpty, shown, maxRows,
                                 static_cast<uint16_t>(GridScreenMode() | kGridTitleWidth), nullptr);
    EXPECT_LT(slot, kGridSlots) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    WindowRecord* w = WinRecordAt(kWinRecCurrent);
    w->gridSlot = slot;
    w->recordState = kMantLines;
    WinStackShow(-1);
    plat::DrivePump();
    return static_cast<int16_t>(slot);
  }
  std::string Rows(int16_t grid) {
    std::string out;
    const GridRecord* g = GridSlotGet(grid);
    for (uint16_t r = 1; g != nullptr && r <= g->rowCount; ++r) {
      uint16_t m = TmpMark(kTmpCurrent);
      out += (r > 1 ? "|" : "") + vntest::Trim(S(GridCellGet(grid, static_cast<int16_t>(r), 1))) + " " +
             vntest::Trim(S(GridCellGet(grid, static_cast<int16_t>(r), 2)));
      TmpMark(m);
    }
    return out;
  }
  std::string Name(const char* code) {
    return admin_->One("SELECT coalesce((SELECT \"NAME\" FROM accounts WHERE \"CODE\" = '" + std::string(code) +
                         "'), '(none)')");
  }
  // The user types over the text of a line field's edit.
  static void TypeInto(uint16_t field, const char* text) {
    plat::Hwnd edit = plat::DriveFind(kIdFieldBase + field);
    ASSERT_TRUE(edit);
    plat::SetFocus(edit);
    plat::DrivePump();
    plat::SendMessage(edit, plat::EM_SETSEL, 0, -1);
    ASSERT_TRUE(plat::DriveType(text));
  }

  std::string host_;
  std::string db_;
  std::unique_ptr<vntest::PgAdmin> admin_;
};

TEST_F(LinGridDbTest, LinesLoadByKeyRangeAndADocumentLongerThanTheGridIsMarkedCut) {
  struct Case {
    const char* name;
    uint16_t maxRows;
    const char* from;
    const char* to;
    const char* rows;
    bool cut;
  };
  const Case cases[] = {
      {"room for all", 10, "4", "9", "43000001 Cliente uno|43000002 Cliente dos|57200001 Banco|70000001 Ventas", false},
      {"exactly as many rows as lines", 4, "4", "9",
       "43000001 Cliente uno|43000002 Cliente dos|57200001 Banco|70000001 Ventas", false},
      {"one line more than the grid holds", 3, "4", "9", "43000001 Cliente uno|43000002 Cliente dos|57200001 Banco",
       true},
      {"a narrower range", 10, "5", "6", "57200001 Banco", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridResetAll();
    GridWinResetAll();
    WinRecordResetAll();
    const int16_t grid = Open("LINACC,3,80,24", 3, c.maxRows);
    ASSERT_EQ(GridSlotGet(grid)->mode, kGridModeDocument);  // no MODE$
    EXPECT_EQ(MovsLinsLoad(grid, P(c.from), P(c.to)), kStatusOk);
    EXPECT_EQ(Rows(grid), c.rows);
    EXPECT_EQ((GridSlotGet(grid)->flags & kGridLinesCut) != 0, c.cut);
    EXPECT_EQ(GridSlotGet(grid)->flags & kGridChanged, 0);  // loaded lines are not changes
    EXPECT_EQ(VarSysGet(kSysLNum), 1);
    WinDestroy(GridSlotGet(grid)->window);
  }
}

TEST_F(LinGridDbTest, NavigationWritesTheRowsRecordWhenTheCursorLeavesIt) {
  ASSERT_EQ(ExpExecStmt(P("ESCRIBIR=1")), kStatusOk);
  const int16_t grid = Open("LINACC,2,80,24", 4, 0);
  ASSERT_EQ(GridSlotGet(grid)->mode, kGridModeNavigation);
  ASSERT_EQ(MovsLinsLoad(grid, P("4"), P("9")), kStatusOk);
  // Entering row 2 reads its record back and opens the editor over it.
  GridSlotGet(grid)->currentRow = 2;
  ASSERT_EQ(MovsLinsLineEnter(kLinsNext), kStatusOk);
  EXPECT_EQ(vntest::Trim(plat::DriveText(kIdFieldBase + kName)), "Cliente dos");
  TypeInto(kName, "Cliente renombrado");
  EXPECT_EQ(Name("43000002"), "Cliente dos");  // nothing written while the cursor is on the row
  ASSERT_EQ(MovsLinsControlLine(kLinsDown), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(Name("43000002"), "Cliente renombrado");
  EXPECT_EQ(VarSysGet(kSysIer), 0);
  EXPECT_EQ(VarSysGet(kSysLNum), 3);
  // Leaving a row the user did not change writes nothing.
  admin_->Run("UPDATE accounts SET \"NAME\" = 'Cambiado por otro' WHERE \"CODE\" = '57200001'");
  ASSERT_EQ(MovsLinsControlLine(kLinsUp), kStatusOk);
  EXPECT_EQ(Name("57200001"), "Cambiado por otro");
}

TEST_F(LinGridDbTest, ANewNavigationRowIsInsertedAndARefusedOneIsBlankedAndNeverWritten) {
  ASSERT_EQ(ExpExecStmt(P("ESCRIBIR=1")), kStatusOk);
  const int16_t grid = Open("LINACC,2,80,24", 4, 0);
  ASSERT_EQ(MovsLinsLoad(grid, P("4"), P("5")), kStatusOk);
  ASSERT_EQ(GridSlotGet(grid)->rowCount, 2);
  // The row after the rows in use is a new record.
  GridSlotGet(grid)->currentRow = 3;
  ASSERT_EQ(MovsLinsLineEnter(kLinsNext), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysIer), kStatusEndOfFile);
  TypeInto(kCode, "43000009");
  TypeInto(kName, "Cliente nuevo");
  ASSERT_EQ(MovsLinsLeaveLine(grid), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(Name("43000009"), "Cliente nuevo");
  EXPECT_FALSE(GridRowEditIsOpen(grid));
  // WRITELINS$ refuses the next one: its row is emptied, the editor stays, nothing is written.
  ASSERT_EQ(ExpExecStmt(P("ESCRIBIR=0")), kStatusOk);
  GridSlotGet(grid)->currentRow = 4;
  ASSERT_EQ(MovsLinsLineEnter(kLinsNext), kStatusOk);
  TypeInto(kCode, "43000010");
  TypeInto(kName, "Rechazado");
  EXPECT_EQ(MovsLinsLeaveLine(grid), kStatusBadData);
  EXPECT_EQ(Name("43000010"), "(none)");
  EXPECT_TRUE(GridRowEditIsOpen(grid));
  EXPECT_EQ(vntest::Trim(plat::DriveText(kIdFieldBase + kCode)), "");
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(vntest::Trim(S(GridCellGet(grid, 4, 2))), "");
  TmpMark(m);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM accounts"), "6");
}

}  // namespace

// Screen windows, driven headless: a screen opened in the top window (its record, labels and
// caption, cell size, buffers), screens shared by key text, closing that restores the stack and
// the layout, selecting windows, failed opens, handlers and restore lists.
#include "runtime/screens/scrwin.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

const std::string kFolder = std::string(VN_FIXTURES_DIR) + "/screen";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

std::vector<std::tuple<uint16_t, uint16_t, std::string>> gLabels;
std::vector<std::string> gCaptions;
std::vector<std::tuple<uint16_t, uint16_t, std::string>> gSets;
std::vector<std::tuple<uint16_t, uint16_t, int16_t>> gRefreshes;
// What the label recorder answers. A test changes it to make an open fail halfway, and SetUp puts
// it back.
Status gLabelAnswer = kStatusOk;

Status RecordLabel(uint16_t row, uint16_t column, StrPair text) {
  gLabels.emplace_back(row, column, S(text));
  return gLabelAnswer;
}
void RecordCaption(StrPair title) { gCaptions.push_back(S(title)); }
Status RecordSet(uint16_t flags, uint16_t field, StrPair text) {
  gSets.emplace_back(flags, field, S(text));
  return kStatusOk;
}
Status RecordRefresh(uint16_t flags, uint16_t first, int16_t last) {
  gRefreshes.emplace_back(flags, first, last);
  return kStatusOk;
}
// Serves as an address to store and compare.
Status Handler(uint16_t) { return kStatusOk; }

class ScrWinTest : public vntest::ScreenTest {
 protected:
  ScrWinTest() : ScreenTest(kFolder) {}
  void SetUp() override {
    ScreenTest::SetUp();
    gLabels.clear();
    gCaptions.clear();
    gSets.clear();
    gRefreshes.clear();
    gLabelAnswer = kStatusOk;
    // The screen code reaches labels, captions and fields through these function pointers. With
    // the recorders in place a test sees the exact calls, and no controls are created for them.
    gScreensDoors.screenLabelAdd = &RecordLabel;
    gScreensDoors.screenCaptionSet = &RecordCaption;
    gScreensDoors.screenFieldSet = &RecordSet;
    gScreensDoors.screenFieldRangeRefresh = &RecordRefresh;
  }
  // Only creates the window. A screen opens in whatever window is on top, so a test calls this
  // before each open that needs a window of its own.
  static Hwnd Open(const char* name) {
    return WinCreate(P(name), P(name), plat::WS_CAPTION | plat::WS_SYSMENU, 40, 30, 400, 300, plat::Hmenu{}, nullptr);
  }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
  static int32_t Windows() { return ScreenCounterGet(kScreenCounterWindows); }
  static int32_t Screens() { return ScreenCounterGet(kScreenCounterScreens); }
};

TEST_F(ScrWinTest, ASpecIsReadItemByItem) {
  WindowSpec a = WinSpecParse(P("CLIENT,3,80,24,1"));
  EXPECT_EQ(S(a.name), "CLIENT");
  // Without a key of its own the spec gets name plus code, "CLIENT3". Text after a semicolon in
  // the first item replaces that key, as "Alta" does below, and the name stays CLIENT.
  EXPECT_EQ(S(a.key), "CLIENT3");
  EXPECT_EQ(a.code, 3);
  EXPECT_EQ(a.columns, 80);
  EXPECT_EQ(a.rows, 24);
  EXPECT_EQ(a.file, 1);
  // A number left out is -1, which keeps it apart from a 0 that was written.
  EXPECT_EQ(a.number, -1);
  WindowSpec b = WinSpecParse(P("CLIENT;Alta,1,0,0,0,7,2,r,own,12"));
  EXPECT_EQ(S(b.name), "CLIENT");
  EXPECT_EQ(S(b.key), "Alta");
  EXPECT_EQ(b.number, 7);
  EXPECT_EQ(b.flags, static_cast<WinSpecFlag>(2));
  EXPECT_EQ(S(b.restore), "r");
  EXPECT_EQ(S(b.ownerText), "own");
  EXPECT_EQ(b.ownerNumber, 12);
}

TEST_F(ScrWinTest, OpensTheScreenInTheTopWindowAndClosingRestoresTheStack) {
  Hwnd main = Open("Main");
  ASSERT_TRUE(main);
  ASSERT_EQ(ScreenSpecOpen(P("CLIENT,1,80,24")), kStatusOk) << Incidents();
  WindowRecord w = WinCurrent();
  EXPECT_EQ(w.window, WinStackTop());
  EXPECT_EQ(w.window, main);
  CellSize cell = WinCellSize();
  // The record keeps the cell size in force at the open.
  EXPECT_EQ(w.cellWidth, cell.width);
  EXPECT_EQ(w.cellHeight, cell.height);
  EXPECT_EQ(w.keyNumber, 2);  // INDEX%
  EXPECT_EQ(w.comboSlot, kWinNoCombo);
  EXPECT_EQ(ScreenCurrent().fieldCount, 5);
  // The labels went to the top window, the "<?>" line to the caption.
  EXPECT_EQ(gLabels, (std::vector<std::tuple<uint16_t, uint16_t, std::string>>{{3, 2, "C\xF3" "digo:"}}));
  EXPECT_EQ(gCaptions, std::vector<std::string>{"Ficha de clientes"});
  // The window's grid is the screen's: 80 by 24 cells with its margins.
  EXPECT_EQ(WinCellLayoutGet(), (CellLayout{80, 24, 2, 1, 1, 10}));
  // The 40 is the screen's MAXLIN% parameter, which the open copies into the system variable.
  EXPECT_EQ(VarSysGet(kSysLMax), 40);
  EXPECT_EQ(VarSysGet(kSysIer), 0);
  // The open asks for one refresh, starting at field 1, with -1 in place of a last field number.
  EXPECT_EQ(gRefreshes, (std::vector<std::tuple<uint16_t, uint16_t, int16_t>>{{17, 1, -1}}));
  ASSERT_NE(w.values, nullptr);
  // 45 is the screen's value length, 6 + 8 + 8 + 3 + 20. Both buffers start as blanks, not zeros,
  // and are compared by length.
  EXPECT_EQ(std::string(w.values, 45), std::string(45, ' '));
  EXPECT_EQ(std::string(w.savedValues, 45), std::string(45, ' '));
  // This screen is bound to no file, so there is no copy of a file record to keep.
  EXPECT_EQ(w.record, nullptr);
  EXPECT_EQ(Windows(), 1);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterWindow), 0);

  // Closing undoes the whole open: the window, its record and, as nobody else uses it, the screen.
  ASSERT_EQ(WinClose(kWinRecCurrent), kStatusOk);
  EXPECT_EQ(WinStackCount(), 0);
  EXPECT_FALSE(plat::IsWindow(main));
  EXPECT_EQ(Windows(), 0);
  EXPECT_EQ(Screens(), 0);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterWindow), -1);
  // The override is off and the default layout has no margins.
  CellLayout after = WinCellLayoutGet();
  EXPECT_EQ(after.leftMargin, 0);
  EXPECT_EQ(after.topMargin, 0);
  EXPECT_EQ(after.bottomMargin, 0);
  // With no window open WinCurrent still answers a record, a locked one, and locked records refuse
  // handlers.
  EXPECT_EQ(WinCurrent().flags, WinRecFlag::kLocked);
  EXPECT_EQ(WinCurrent().comboSlot, kWinNoCombo);
}

TEST_F(ScrWinTest, TheSameKeyTextLoadsTheScreenOnce) {
  Hwnd first = Open("First");
  ASSERT_EQ(ScreenSpecOpen(P("CLIENT,1,80,24")), kStatusOk);
  Hwnd second = Open("Second");
  ASSERT_EQ(ScreenSpecOpen(P("CLIENT,1,80,24")), kStatusOk);
  EXPECT_EQ(Screens(), 1);
  EXPECT_EQ(Windows(), 2);
  // The second open finds the key "CLIENT1" already loaded and only raises its use count. Each
  // window has its own record all the same.
  EXPECT_EQ(ScreenRecordAt(0)->useCount, 2);
  EXPECT_EQ(WinCurrent().window, second);
  // The labels are shown again in the second window.
  EXPECT_EQ(gLabels.size(), 2u);

  // Only the window on top can be closed.
  EXPECT_EQ(WinClose(0), kStatusInternal);
  // The refused close must leave both records in place.
  EXPECT_EQ(Windows(), 2);
  ASSERT_EQ(WinClose(kWinRecCurrent), kStatusOk);
  EXPECT_EQ(Screens(), 1);
  // The screen stays loaded until its last window closes, so the count goes from 2 to 1 here and
  // the record goes with the next close.
  EXPECT_EQ(ScreenRecordAt(0)->useCount, 1);
  EXPECT_EQ(WinStackTop(), first);
  EXPECT_EQ(WinCurrent().window, first);
  ASSERT_EQ(WinClose(kWinRecCurrent), kStatusOk);
  EXPECT_EQ(Screens(), 0);
  EXPECT_EQ(WinClose(kWinRecCurrent), kStatusInternal);
  // The two calls report the lack of a window with different statuses.
  EXPECT_EQ(WinRecordClose(kWinRecCurrent), kStatusScreenStructError);
}

TEST_F(ScrWinTest, SelectingCopiesTheRecordOfTheWindowLeftAndFollowsTheKeymap) {
  ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk) << Incidents();
  // ScreenOpen does not open the data file here, so the buffer of file 8 has to be allocated by
  // hand before the accounts screen and BufFieldSet use it.
  ASSERT_EQ(BufAlloc(8), kStatusOk);
  // The two screens come from different folders, so both are put on the search path.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(kApp + "," + kFolder)), kStatusOk);
  Open("Accounts");
  // Opened without preparing: the accounts file needs the database to be opened.
  ASSERT_EQ(ScreenOpen(WinSpecParse(P("COACC,1,80,24"))), kStatusOk) << Incidents();
  ASSERT_NE(WinCurrent().record, nullptr);
  EXPECT_EQ(WinCurrent().file, 8);
  Open("Clients");
  ASSERT_EQ(ScreenOpen(WinSpecParse(P("CLIENT,1,80,24"))), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysKeyMap), 1);
  // Written to the file's buffer while the clients window is current, so the accounts window's own
  // copy does not have it yet.
  ASSERT_EQ(BufFieldSet(8, 1, P("43000001")), kStatusOk);

  // This leaves the clients window, which has no file record. Nothing is copied, and the accounts
  // copy still reads as blanks below.
  EXPECT_EQ(WinSelect(0), 0);
  EXPECT_EQ(VarSysGet(kSysKeyMap), 0);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterScreen), 0);
  // Leaving the accounts window keeps the file's current record in it.
  EXPECT_EQ(std::string(WinRecordAt(0)->record, 8), std::string(8, ' '));
  // Leaving the accounts window is what copies the buffer into its record, so the 8 characters set
  // above appear there only now.
  EXPECT_EQ(WinSelect(1), 1);
  EXPECT_EQ(std::string(WinRecordAt(0)->record, 8), "43000001");
  EXPECT_EQ(VarSysGet(kSysKeyMap), 1);
  EXPECT_EQ(WinSelect(kWinRecCurrent), 1);
  // An index with no window changes nothing and answers the one still selected.
  EXPECT_EQ(WinSelect(7), 1);
}

TEST_F(ScrWinTest, AFailedOpenOfTheFilesClosesTheNewRecord) {
  Open("Main");
  // The screen itself is read, and the failure comes when its files are opened. By then a record
  // exists, so the open has to take back both the window record and the screen.
  EXPECT_EQ(ScreenSpecOpen(P("CLIENT,7")), kStatusFileOpenError);
  EXPECT_EQ(VarSysGet(kSysIer), kStatusFileOpenError);
  EXPECT_EQ(Windows(), 0);
  EXPECT_EQ(Screens(), 0);
  // The window itself is its owner's to close.
  EXPECT_EQ(WinStackCount(), 1);
}

TEST_F(ScrWinTest, AScreenThatCannotBeReadOpensNothing) {
  Open("Main");
  EXPECT_EQ(ScreenSpecOpen(P("NONE,1")), kStatusFileNotFound);
  EXPECT_EQ(Incidents().substr(Incidents().size() - 8), "NONE.PAN");
  EXPECT_EQ(ScreenSpecOpen(P("BAD,3")), kStatusSyntaxError);
  // After the code 03 and the 0 that starts a label, the row reads "x3", which is no number.
  EXPECT_EQ(Incidents(), " 030x302Mal|");
  // The label call answers 0xFFFF, and the open turns that into its own control error.
  gLabelAnswer = 0xFFFF;  // the label could not be created
  EXPECT_EQ(ScreenSpecOpen(P("CLIENT,1")), kStatusWindowsControlError);
  EXPECT_EQ(Windows(), 0);
  EXPECT_EQ(Screens(), 0);
  // The options of an open last for that open only.
  VarSysSetBits(kSysScrStat, kScrOpenMissingOk | kScrStatRun, true);
  // The same spec failed above with kStatusFileNotFound. The open clears the option bits, so they
  // must be set again before each open that needs them.
  EXPECT_EQ(ScreenSpecOpen(P("NONE,1")), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysScrStat), 0);
  EXPECT_EQ(Windows(), 1);
}

TEST_F(ScrWinTest, HandlersGoOnUnlockedWindowsOnly) {
  Open("Main");
  ASSERT_EQ(ScreenSpecOpen(P("CLIENT,1")), kStatusOk);
  int data = 0;
  ASSERT_EQ(ScreenActionSet(&Handler, nullptr, &data), kStatusOk);
  EXPECT_EQ(WinCurrent().action, &Handler);
  EXPECT_EQ(WinCurrent().extra, &data);
  // WinRecordAt gives a pointer to the stored record, so the lock takes effect there. WinCurrent
  // gives a copy, and changing that would lock nothing.
  WinRecordAt(kWinRecCurrent)->flags |= WinRecFlag::kLocked;
  EXPECT_EQ(ScreenActionSet(nullptr, nullptr, nullptr), kStatusDataError);
  // A refused call leaves the earlier handler in place.
  EXPECT_EQ(WinCurrent().action, &Handler);
}

TEST_F(ScrWinTest, TheRestoreListOfTheSpecIsPoppedIntoTheField) {
  Open("Main");
  // The eighth item is the restore list: the value 'X', a colon, and then the fields to refresh,
  // separated by a semicolon.
  ASSERT_EQ(ScreenSpecOpen(P("CLIENT,1,80,24,0,0,0,'X':_IMP#;_NOTA$")), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotScreensEngine), 1);
  // Drops the refresh the open itself asked for, so that only those of the restore are compared.
  gRefreshes.clear();
  ASSERT_EQ(ScreenFieldsRestore(1), kStatusOk);
  // The value goes to field 1, the one passed to ScreenFieldsRestore, while the names after the
  // colon become one refresh each: _IMP# is field 3 and _NOTA$ is field 5.
  EXPECT_EQ(gSets, (std::vector<std::tuple<uint16_t, uint16_t, std::string>>{{118, 1, "X"}}));
  EXPECT_EQ(gRefreshes, (std::vector<std::tuple<uint16_t, uint16_t, int16_t>>{{116, 3, 3}, {116, 5, 5}}));
  EXPECT_EQ(DynStrCount(kSlotScreensEngine), 0);
  // The list was used up by the first call, so a second has nothing to pop and answers an error.
  EXPECT_EQ(ScreenFieldsRestore(1), kStatusDataError);
}

}  // namespace

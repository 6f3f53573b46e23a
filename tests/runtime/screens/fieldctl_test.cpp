// Screen windows and field controls, driven headless: the sample accounts screen shown with its
// labels and field controls at their ids and cells, the control styles of each field kind, the
// line fields left to the grid, window sizing against the work area, and the focus moving
// between field controls in lose-focus / get-focus order.
#include "runtime/screens/fieldctl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

const std::string kFolder = std::string(VN_FIXTURES_DIR) + "/fieldctl";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

std::vector<std::string> gLog;
uint16_t gFailingAlarm = 0;  // the field whose ALARM$ fails; 0 none

Status LogSet(uint16_t, uint16_t field, StrPair text) {
  gLog.push_back("set " + std::to_string(field) + "=" + S(StrTrim(text, kTrimBoth)));
  return kStatusOk;
}
Status LogAlarm(uint16_t field) {
  gLog.push_back("alarm " + std::to_string(field));
  return field == gFailingAlarm ? kStatusAlarmFailed : kStatusOk;
}
ScreenFieldCurrentSetFn gCurrentStandIn = nullptr;
Status LogCurrent(uint16_t field) {
  gLog.push_back("current " + std::to_string(field));
  return gCurrentStandIn(field);
}
// Next and previous field move the focus; a failed check brings it back to the current field.
Status MovingHandler(uint16_t code) {
  Status generic = ScreenActionWinDefault(code);
  if (generic != kStatusNotHandled) return generic;
  gLog.push_back("code " + std::to_string(code));
  WindowRecord w = WinCurrent();
  if (code == kActNext) return ScreenFieldFocus(w, static_cast<uint16_t>(w.currentField + 1));
  if (code == kActPrevious) return ScreenFieldFocus(w, static_cast<uint16_t>(w.currentField - 1));
  if (code == kActAlarmFailed) return ScreenFieldFocus(w, w.currentField);
  return kStatusOk;
}

class FieldCtlTest : public vntest::ScreenTest {
 protected:
  FieldCtlTest() : ScreenTest(kFolder) {}
  void SetUp() override {
    ScreenTest::SetUp();
    ScreenKeysInstall();
    gLog.clear();
    gFailingAlarm = 0;
    gScreensDoors.screenFieldSet = &LogSet;
  }
  static Hwnd Window(uint16_t kind, const char* caption, int32_t columns = 80, int32_t rows = 24) {
    return ScreenWindowCreate(kind, 0, P(caption), plat::Hmenu{}, columns, rows, &ScreenWndProc);
  }
  static Hwnd Control(int id) { return plat::GetDlgItem(WinStackTop(), id); }
  static uint32_t Style(Hwnd h) { return static_cast<uint32_t>(plat::GetWindowLongPtr(h, plat::GWL_STYLE)); }
  static plat::Rect Place(Hwnd h) {
    plat::Rect r;
    plat::GetWindowRect(h, &r);
    plat::Point p{r.left, r.top};
    plat::ScreenToClient(plat::GetParent(h), &p);
    return plat::Rect{p.x, p.y, p.x + r.Width(), p.y + r.Height()};
  }
};

// The accounts screen -----------------------------------------------------------------------------

TEST_F(FieldCtlTest, TheAccountsScreenShowsItsLabelsAndFieldsAtTheirCells) {
  ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk);
  ASSERT_EQ(BufAlloc(8), kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(kApp)), kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:Contabilidad")), kStatusOk);
  Hwnd h = Window(kWinKindMant, "Cuentas");
  ASSERT_TRUE(h);
  EXPECT_EQ(plat::GetClassName(h), "MantCO");
  // Opened without its files: the accounts file needs the database.
  ASSERT_EQ(ScreenOpen(WinSpecParse(P("COACC,1,80,24"))), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  EXPECT_EQ(ScreenCurrent().controlFlags, ScreenCtlFlag::kNone);
  // The "<?>" line made the caption.
  EXPECT_EQ(plat::GetWindowText(h).substr(0, 12), " Cuentas  | ");

  const CellSize cell = WinCellSize();
  const uint16_t columns = WinCellLayoutGet().columns;
  ASSERT_EQ(columns, 80);
  struct Label {
    uint16_t row, column;
    const char* text;
  };
  const Label labels[] = {{3, 2, "C\xF3" "digo"}, {4, 2, "Nombre"}, {5, 2, "Tipo"}};
  for (const Label& l : labels) {
    SCOPED_TRACE(l.text);
    const int id = kIdLabelBase + l.column + l.row * columns;
    Hwnd label = Control(id);
    ASSERT_TRUE(label);
    EXPECT_EQ(plat::GetClassName(label), "STATIC");
    EXPECT_EQ(plat::GetWindowText(label), l.text);
    EXPECT_EQ(Style(label) & plat::SS_RIGHT, plat::SS_RIGHT);
    const int32_t width = cell.width * static_cast<int32_t>(std::string(l.text).size());
    EXPECT_EQ(Place(label), (plat::Rect{WinColX(l.column), WinRowY(l.row), WinColX(l.column) + width,
                                        WinRowY(l.row) + cell.height}));
  }
  EXPECT_EQ(Control(4242), Control(kIdLabelBase + 2 + 3 * 80));

  struct Field {
    uint16_t n, row, column, length;
    uint32_t style;
    uint16_t limit;  // characters the edit takes: a number gets room to be refused, not cut
  };
  const Field fields[] = {
      {1, 3, 12, 8, kFieldCtlBaseStyle, 8},
      {2, 4, 12, 40, kFieldCtlBaseStyle, 40},
      {3, 5, 12, 2, kFieldCtlBaseStyle | plat::ES_READONLY, 20},  // ACC_ID is in NOEDIT$
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.n);
    Hwnd edit = Control(kIdFieldBase + f.n);
    ASSERT_TRUE(edit);
    EXPECT_EQ(plat::GetClassName(edit), "EDIT");
    EXPECT_EQ(Style(edit), f.style);
    EXPECT_EQ(plat::GetWindowLongPtr(edit, plat::GWL_EXSTYLE) & plat::WS_EX_CLIENTEDGE, plat::WS_EX_CLIENTEDGE);
    EXPECT_EQ(plat::SendMessage(edit, plat::EM_GETLIMITTEXT, 0, 0), f.limit);
    // A quarter cell left of the field's column, one cell high.
    const int32_t x = WinColX(f.column) - std::max(1, cell.width / 4);
    const int32_t width = std::max(WinEditWidth(f.length), kFieldCtlMinWidth);
    EXPECT_EQ(Place(edit), (plat::Rect{x, WinRowY(f.row), x + width, WinRowY(f.row) + cell.height}));
    EXPECT_EQ(ScreenFieldAt(f.n).control, edit);
    EXPECT_EQ(plat::SendMessage(edit, plat::WM_GETFONT, 0, 0), static_cast<plat::LRESULT>(
                                                                   WinFontTable().current == kFontNone
                                                                       ? kFontTokenOemFixed
                                                                       : kFontTokenEntry + WinFontTable().current));
  }
  EXPECT_FALSE(Control(kIdFieldBase + 4));

  // Typing shows in the field; the field's text is what the user sees.
  WinStackShow(-1);
  plat::SetFocus(Control(2000));
  ASSERT_TRUE(plat::DriveType("43000001"));
  EXPECT_EQ(plat::DriveText(2000), "43000001");
  ASSERT_EQ(ScreenControlShow(2, P("Caja"), 0), kStatusOk);
  EXPECT_EQ(plat::DriveText(2001), "Caja");
}

// Styles ------------------------------------------------------------------------------------------

TEST_F(FieldCtlTest, EachFieldKindGetsItsControlStyle) {
  for (bool checkboxes : {false, true}) {
    SCOPED_TRACE(checkboxes ? "checkboxes" : "edits");
    VarSysSetBits(kSysAuxStat, kAuxStatCheckboxes, checkboxes);
    Hwnd h = Window(kWinKindDialogx, "Estilos", 40, 12);
    ASSERT_TRUE(h);
    ASSERT_EQ(ScreenSpecOpen(P("STYLES,1")), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    constexpr uint32_t base = kFieldCtlBaseStyle;
    const struct {
      uint16_t n;
      const char* cls;  // null: no control
      uint32_t style;
    } cases[] = {
        {1, "EDIT", base},                                  // A
        {2, "EDIT", base | plat::ES_RIGHT},                 // N, right-aligned
        {3, "EDIT", base | plat::ES_PASSWORD},              // P, masked
        {4, "EDIT", base | plat::ES_READONLY},              // the document-type field
        {5, "EDIT", base | plat::ES_READONLY},              // N in NOEDIT$: read-only and nothing else
        {6, checkboxes ? "BUTTON" : "EDIT",
         checkboxes ? ((base & ~plat::BS_BITMAP) | plat::BS_CHECKBOX) : (base | plat::ES_RIGHT)},  // L
        {7, nullptr, 0},                                    // hidden
        {8, "EDIT", base | plat::ES_RIGHT},                 // 2 decimals
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.n);
      Hwnd control = Control(kIdFieldBase + c.n);
      if (c.cls == nullptr) {
        EXPECT_FALSE(control);
        continue;
      }
      ASSERT_TRUE(control);
      EXPECT_EQ(plat::GetClassName(control), c.cls);
      EXPECT_EQ(Style(control), c.style);
    }
    // A password field's letter is A from the moment its control exists.
    EXPECT_EQ(ScreenFieldAt(3).type, 'A');
    if (checkboxes) {
      Hwnd box = Control(kIdFieldBase + 6);
      EXPECT_EQ(Place(box).Width(), kCheckboxCells * WinCellSize().width);
      // The checkbox keeps its state as the field says; a click toggles it and shows "yes".
      ASSERT_EQ(ScreenControlShow(6, kStrEmpty, kControlShowCheck | 1), kStatusOk);
      EXPECT_EQ(plat::SendMessage(box, plat::BM_GETCHECK, 0, 0), plat::BST_CHECKED);
      ASSERT_EQ(ScreenControlShow(6, kStrEmpty, kControlShowCheck), kStatusOk);
      EXPECT_EQ(plat::SendMessage(box, plat::BM_GETCHECK, 0, 0), plat::BST_UNCHECKED);
      WinStackShow(-1);
      ASSERT_TRUE(plat::DriveClick(box));
      EXPECT_EQ(plat::SendMessage(box, plat::BM_GETCHECK, 0, 0), plat::BST_CHECKED);
      EXPECT_NE(plat::GetWindowText(box), "");
      // Tab on a checkbox moves on (it does not cancel) and stores the box's value first.
      gLog.clear();
      ASSERT_EQ(plat::DriveFocus(), box);
      ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
      EXPECT_EQ(VarSysGet(kSysLastKey), 9);
      EXPECT_EQ(gLog, std::vector<std::string>{"set 6=1"});
    }
    ASSERT_EQ(WinClose(kWinRecCurrent), kStatusOk);
    // The last window closed asked the program to end; this test goes on.
    plat::Msg quit;
    plat::PeekMessage(&quit, Hwnd{}, plat::WM_QUIT, plat::WM_QUIT, plat::PM_REMOVE);
  }
}

TEST_F(FieldCtlTest, AWindowLeftOffAFullStackDoesNotChangeTheTopsShowMode) {
  for (size_t i = 0; i < kWindowStackSize; ++i) ASSERT_TRUE(Window(kWinKindMant, "W", 20, 5));
  Hwnd top = WinStackTop();
  // The 33rd window opens off the stack; being of the maximised kind must not make the
  // window on top of the stack show maximised.
  ASSERT_TRUE(Window(kWinKindMaximised, "Lleno", 20, 5));
  ASSERT_EQ(WinStackTop(), top);
  WinStackShow(-1);
  plat::Rect rect{};
  ASSERT_TRUE(plat::GetWindowRect(top, &rect));
  const plat::Rect work = plat::GetWorkArea();
  EXPECT_LT(rect.right - rect.left, work.right - work.left);
}

TEST_F(FieldCtlTest, EditWidthsGrowByHalfCellsUnderTenCharacters) {
  const int32_t cw = WinCellSize().width;
  ASSERT_GT(cw, 1);
  const struct {
    int32_t n;
    int32_t halves;  // the width in half cells
  } cases[] = {{1, 3}, {5, 11}, {6, 12}, {10, 20}, {15, 30}, {16, 31}, {20, 39}, {40, 77}};
  for (const auto& c : cases) {
    const int32_t q = c.n / 10 + (c.n % 10 > 5 ? 1 : 0);
    EXPECT_EQ(WinEditWidth(c.n), c.n * cw - (q - 1) * (cw / 2)) << c.n;
    if (cw % 2 == 0) {
      EXPECT_EQ(WinEditWidth(c.n), c.halves * (cw / 2)) << c.n;
    }
  }
}

TEST_F(FieldCtlTest, LineFieldsAreLeftToTheGrid) {
  ASSERT_TRUE(Window(kWinKindMant, "Lineas"));
  ASSERT_EQ(ScreenSpecOpen(P("LINES,1")), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  std::vector<int> present;
  for (int n = 1; n <= 6; ++n) {
    if (Control(kIdFieldBase + n)) present.push_back(n);
  }
  EXPECT_EQ(present, (std::vector<int>{1, 5, 6}));
}

TEST_F(FieldCtlTest, FlagOneOnlyEmptiesTheWindowTexts) {
  ASSERT_TRUE(Window(kWinKindMant, "Lineas"));
  ASSERT_EQ(ScreenSpecOpen(P("LINES,1")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotWindowTexts, P("x")), kStatusOk);
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kTextsOnly), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotWindowTexts), 0);
  EXPECT_FALSE(Control(kIdFieldBase + 1));
  EXPECT_EQ(ScreenCurrent().controlFlags, ScreenCtlFlag::kTextsOnly);
}

// Labels ------------------------------------------------------------------------------------------

TEST_F(FieldCtlTest, ALabelWrittenTwiceAtOneCellLeavesOneControl) {
  Hwnd h = Window(kWinKindMant, "Etiquetas");
  ASSERT_EQ(ScreenLabelAdd(3, 2, P("Uno")), kStatusOk);
  ASSERT_EQ(ScreenLabelAdd(3, 2, P("Dos")), kStatusOk);
  ASSERT_EQ(ScreenLabelAdd(3, 10, P("Tres")), kStatusOk);
  int atCell = 0;
  for (Hwnd child : plat::GetChildren(h)) {
    if (plat::GetDlgCtrlID(child) == kIdLabelBase + 2 + 3 * 80) ++atCell;
  }
  EXPECT_EQ(atCell, 1);
  EXPECT_EQ(plat::GetWindowText(Control(kIdLabelBase + 2 + 3 * 80)), "Dos");
  EXPECT_EQ(plat::GetWindowText(Control(kIdLabelBase + 10 + 3 * 80)), "Tres");
  // Without a window there is nowhere to put it.
  plat::DestroyWindow(h);
  EXPECT_EQ(ScreenLabelAdd(3, 2, P("Uno")), 0xFFFF);
}

// Windows -----------------------------------------------------------------------------------------

TEST_F(FieldCtlTest, AWindowJustUnderTheWorkAreaTakesItAndALargerOneGetsScrollBars) {
  const plat::Size outer = WinFrameSize(WinCellsSize(80, 24), kWinKindMant, false);
  plat::WinMetrics m = plat::WinMetricsGet();
  m.workArea = plat::Rect{0, 0, outer.cx + 3, outer.cy + 3};
  plat::WinMetricsSet(m);
  Hwnd near = Window(kWinKindMant, "Cerca");
  ASSERT_TRUE(near);
  plat::Rect r;
  plat::GetWindowRect(near, &r);
  EXPECT_EQ(r, m.workArea);
  EXPECT_EQ(Style(near) & (plat::WS_HSCROLL | plat::WS_VSCROLL), 0u);
  plat::DestroyWindow(near);

  // Too tall: cut to the work area's height, widened for the vertical bar.
  m.workArea = plat::Rect{0, 0, outer.cx + 100, outer.cy - 100};
  plat::WinMetricsSet(m);
  Hwnd big = Window(kWinKindMant, "Grande");
  ASSERT_TRUE(big);
  plat::GetWindowRect(big, &r);
  EXPECT_EQ(r.Height(), m.workArea.Height());
  EXPECT_EQ(r.Width(), outer.cx + kWinScrollRoom);
  EXPECT_LE(r.right, m.workArea.right);  // held inside the work area
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(Style(big) & (plat::WS_HSCROLL | plat::WS_VSCROLL), plat::WS_VSCROLL);
  EXPECT_TRUE(plat::IsScrollBarShown(big, plat::SB_VERT));
  EXPECT_FALSE(plat::IsScrollBarShown(big, plat::SB_HORZ));
  plat::DestroyWindow(big);

  // Too tall and too wide: the room of the second bar never takes the window past the work area,
  // where its bottom rows would be off the screen.
  m.workArea = plat::Rect{0, 0, outer.cx - 100, outer.cy - 100};
  plat::WinMetricsSet(m);
  Hwnd both = Window(kWinKindMant, "Ambas");
  ASSERT_TRUE(both);
  plat::GetWindowRect(both, &r);
  EXPECT_EQ(r, m.workArea);
  EXPECT_TRUE(plat::IsScrollBarShown(both, plat::SB_VERT));
  EXPECT_TRUE(plat::IsScrollBarShown(both, plat::SB_HORZ));
}

plat::LRESULT OtherProc(Hwnd h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
  if (message == plat::WM_CLOSE) gLog.push_back("other close");
  return WinBaseProc(h, message, w, l);
}

TEST_F(FieldCtlTest, KindsGiveStyleModalityClassAndProcedure) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:Contabilidad")), kStatusOk);
  EXPECT_EQ(S(WinKindName(kWinKindMantDlg)), "MantDlg");
  EXPECT_EQ(S(WinKindName(9)), "");
  EXPECT_EQ(S(WinKindName(12)), "");
  Hwnd main = ScreenWindowCreate(kWinKindMain, 0, P("Principal"), plat::Hmenu{}, 80, 24, &WinMainProc);
  ASSERT_TRUE(main);
  EXPECT_EQ(plat::GetClassName(main), "CO");
  EXPECT_EQ(Style(main) & ~(plat::WS_HSCROLL | plat::WS_VSCROLL), kWinKindStylePlain);
  Hwnd mant = Window(kWinKindMant, "Mant", 40, 10);
  EXPECT_TRUE(plat::IsWindowEnabled(main));  // not modal
  Hwnd dlg = Window(kWinKindMantDlg, "Dialogo", 40, 10);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(Style(dlg), kWinKindStyleModal);
  EXPECT_FALSE(plat::IsWindowEnabled(mant));
  // A second window of the class keeps its own procedure.
  Hwnd other = ScreenWindowCreate(kWinKindMantDlg, 0, P("Otro"), plat::Hmenu{}, 20, 5, &OtherProc);
  ASSERT_TRUE(other);
  EXPECT_EQ(plat::GetClassName(other), plat::GetClassName(dlg));
  EXPECT_EQ(plat::GetWindowProc(other), &OtherProc);
  EXPECT_EQ(plat::GetWindowProc(dlg), &ScreenWndProc);
  EXPECT_FALSE(ScreenWindowCreate(12, 0, P("X"), plat::Hmenu{}, 10, 10, &ScreenWndProc));
  // Without a product code the class of kind 0 is the caption.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, kStrEmpty), kStatusOk);
  Hwnd plain = ScreenWindowCreate(kWinKindMain, 0, P("Sencilla"), plat::Hmenu{}, 10, 5, &WinMainProc);
  EXPECT_EQ(plat::GetClassName(plain), "Sencilla");
  EXPECT_FALSE(ScreenWindowCreate(kWinKindMain, 0, kStrEmpty, plat::Hmenu{}, 10, 5, &WinMainProc));
}

TEST_F(FieldCtlTest, KindElevenIsShownMaximised) {
  Hwnd h = Window(kWinKindMaximised, "Max", 20, 5);
  ASSERT_TRUE(h);
  WinStackShow(-1);
  plat::Rect r;
  plat::GetWindowRect(h, &r);
  EXPECT_EQ(r, plat::GetWorkArea());
}

// Focus ---------------------------------------------------------------------------------------------

class FieldFocusTest : public FieldCtlTest {
 protected:
  void SetUp() override {
    FieldCtlTest::SetUp();
    gCurrentStandIn = gScreenFieldCurrentSet;
    gScreenFieldCurrentSet = &LogCurrent;
    gScreenAlarmCheck = &LogAlarm;
    ASSERT_TRUE(Window(kWinKindMant, "Foco"));
    ASSERT_EQ(ScreenSpecOpen(P("STYLES,1")), kStatusOk);
    ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    ASSERT_EQ(ScreenActionSet(&MovingHandler, nullptr, nullptr), kStatusOk);
    WinStackShow(-1);
    plat::DrivePump();
  }
};

TEST_F(FieldFocusTest, TheFirstFieldIsEnteredWhenTheWindowIsFocused) {
  EXPECT_EQ(plat::DriveFocus(), Control(2000));
  EXPECT_EQ(VarSysGet(kSysCurEdFld), 1);
  EXPECT_EQ(WinCurrent().currentField, 1);
}

TEST_F(FieldFocusTest, TabLeavesTheFieldThenTheNextOneIsEnteredAfterTheCheckOfTheFieldLeft) {
  gLog.clear();
  ASSERT_TRUE(plat::DriveType("Ana"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  EXPECT_EQ(gLog, (std::vector<std::string>{
                      "set 1=Ana",  // stored before the Tab action
                      "code 1",     // the handler moves the focus: field 1 loses it (stored already)
                      "alarm 1",    // field 2 gets it: the field left must pass its check
                      "current 2", "code 38"}));
  EXPECT_EQ(plat::DriveFocus(), Control(2001));
  EXPECT_EQ(WinCurrent().currentField, 2);
  // The text of a field entered is selected whole.
  plat::SetWindowText(Control(2001), "125");
  ASSERT_EQ(ScreenFieldSelectAll(2085), kStatusOk);  // past field 80: the current field
  EXPECT_EQ(plat::SendMessage(Control(2001), plat::EM_GETSEL, 0, 0), plat::MAKELPARAM(0, 3));

  // Shift+Tab goes back.
  gLog.clear();
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB, plat::kModShift));
  EXPECT_EQ(gLog, (std::vector<std::string>{"set 2=125", "code 2", "alarm 2", "current 1", "code 38"}));
  EXPECT_EQ(plat::DriveFocus(), Control(2000));
}

TEST_F(FieldFocusTest, AFailedCheckOfTheFieldLeftBringsTheFocusBack) {
  gFailingAlarm = 1;
  gLog.clear();
  ASSERT_TRUE(plat::DriveType("x"));
  ASSERT_TRUE(plat::DriveClick(Control(2002)));
  // Left with the mouse: stored on the way out; entering field 3 fails the check of field 1.
  ASSERT_GE(gLog.size(), 3u);
  EXPECT_EQ(gLog[0], "set 1=x");
  EXPECT_EQ(gLog[1], "alarm 1");
  EXPECT_EQ(gLog[2], "code 30");
  EXPECT_EQ(plat::DriveFocus(), Control(2000));
  EXPECT_EQ(WinCurrent().currentField, 1);
  EXPECT_EQ(VarSysGet(kSysCurEdFld), 1);
}

TEST_F(FieldFocusTest, FocusingTheFieldThatHasItOnlySelectsItsText) {
  plat::SetWindowText(Control(2000), "abcd");
  plat::SendMessage(Control(2000), plat::EM_SETSEL, 2, 2);
  gLog.clear();
  ASSERT_EQ(ScreenFieldFocus(WinCurrent(), 0), kStatusOk);  // field 0 counts as 1
  EXPECT_EQ(gLog, std::vector<std::string>{});
  EXPECT_EQ(plat::SendMessage(Control(2000), plat::EM_GETSEL, 0, 0), plat::MAKELPARAM(0, 4));
}

}  // namespace

#include "platform/render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"
#include "support/tmux.h"

namespace {

using namespace plat;

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/render/";

std::string Fixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes what was drawn beside the fixture as <name>.new when VN_RENDER_WRITE is set and it
// differs, to review a change; the comparison that follows still fails.
void Keep(const std::string& name, const std::string& screen) {
  vntest::FixtureCandidateWrite(kFixtures + name, Fixture(name), screen);
}

LRESULT PlainProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessOptions options;
    options.echoToStderr = false;
    options.cellColumns = 80;
    options.cellRows = 24;
    HeadlessStart(options);
    ASSERT_TRUE(RegisterClass(WndClass{"Plain", 0, PlainProc}));
  }
  void TearDown() override { WinSystemReset(); }

  // Pixels of a cell position, as the runtime computes them (one pixel in from the edge).
  static int X(int column) { return column * 8 + 1; }
  static int Y(int row) { return row * 16 + 1; }

  Hwnd Control(Hwnd parent, const char* cls, const char* text, uint32_t style, int col, int row, int cols,
               int rows, int id, uint32_t exStyle = 0) {
    return CreateWindowEx(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, X(col), Y(row), cols * 8, rows * 16,
                          parent, static_cast<uint64_t>(id));
  }

  // The main window with its menu bar filling the terminal, and over it a dialog with a caption,
  // labels, an edit, a check box, a list view and two buttons.
  void BuildDialog() {
    Hmenu bar = CreateMenu();
    Hmenu file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 1501, "&Nuevo");
    AppendMenu(file, MF_STRING | MF_GRAYED, 1502, "&Abrir");
    AppendMenu(file, MF_SEPARATOR, 0, "");
    AppendMenu(file, MF_STRING | MF_CHECKED, 1503, "&Salir");
    AppendMenu(bar, MF_POPUP, file.Value(), "&Fichero");
    AppendMenu(bar, MF_STRING, 1510, "&Ayuda");
    main_ = CreateWindowEx(0, "Plain", "Contabilidad", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 640, 384, Hwnd{},
                           bar.Value());
    dialog_ = CreateWindowEx(WS_EX_DLGMODALFRAME, "Plain", "Cliente", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 60,
                             46 * 8, 16 * 16, main_, 0);
    Control(dialog_, "STATIC", "Nombre", SS_RIGHT, 1, 1, 8, 1, -1);
    edit_ = Control(dialog_, "EDIT", "Jos\xE9 Mu\xF1oz", ES_AUTOHSCROLL, 10, 1, 20, 1, 2001, WS_EX_CLIENTEDGE);
    Control(dialog_, "STATIC", "Saldo", SS_RIGHT, 1, 2, 8, 1, -1);
    Control(dialog_, "EDIT", "1.234,50", ES_RIGHT | ES_READONLY, 10, 2, 12, 1, 2002);
    check_ = Control(dialog_, "BUTTON", "&Activo", BS_AUTOCHECKBOX, 10, 3, 12, 1, 2003);
    SendMessage(check_, BM_SETCHECK, BST_CHECKED, 0);
    list_ = Control(dialog_, "SysListView32", "", LVS_REPORT, 1, 5, 42, 5, 3200);
    const char* heads[] = {"Fecha", "Concepto", "Importe"};
    const int widths[] = {10 * 8, 20 * 8, 10 * 8};
    for (int c = 0; c < 3; ++c) {
      LvColumn col;
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.text = heads[c];
      col.cx = widths[c];
      col.fmt = c == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      SendMessage(list_, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), PtrParam(&col));
    }
    const char* rows[][3] = {{"01/02/2024", "Factura 12", "100,00"},
                             {"03/02/2024", "Cobro", "-40,00"},
                             {"05/02/2024", "Abono", "7,50"},
                             {"09/02/2024", "Factura 13", "12,00"},
                             {"11/02/2024", "Recargo", "1,00"}};
    for (int r = 0; r < 5; ++r) {
      LvItem it;
      it.mask = LVIF_TEXT;
      it.item = r;
      it.text = rows[r][0];
      SendMessage(list_, LVM_INSERTITEM, 0, PtrParam(&it));
      for (int c = 1; c < 3; ++c) {
        LvItem sub;
        sub.subItem = c;
        sub.text = rows[r][c];
        SendMessage(list_, LVM_SETITEMTEXT, static_cast<WPARAM>(r), PtrParam(&sub));
      }
    }
    LvItem sel;
    sel.state = sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(list_, LVM_SETITEMSTATE, 1, PtrParam(&sel));
    Control(dialog_, "BUTTON", "&Aceptar", BS_DEFPUSHBUTTON, 10, 11, 12, 1, 3100);
    cancel_ = Control(dialog_, "BUTTON", "&Cancelar", BS_PUSHBUTTON, 24, 11, 12, 1, 3101);
    EnableWindow(cancel_, false);
    SetFocus(edit_);
    SendMessage(edit_, EM_SETSEL, 5, 10);
  }

  Hwnd main_, dialog_, edit_, check_, list_, cancel_;
};

// A bar on cells 0 to 14: arrows on 0 and 14, the thumb on 1 to 13. The thumb is on an end cell
// only at that end of the range, so that a long text moved a page from its top shows the move,
// and a thumb on the bottom cell means the last page is shown.
TEST(RenderBarThumb, TheEndCellsMeanTheEnds) {
  struct Case {
    int pos, min, max, page, cell;
  };
  const Case cases[] = {
      {0, 0, 199, 15, 1},      // the top of a 200-line text, 15 lines a page
      {1, 0, 199, 15, 2},      // a line down
      {15, 0, 199, 15, 2},     // a page down
      {30, 0, 199, 15, 3},     // two pages down: a cell a page
      {92, 0, 199, 15, 7},     // half way
      {184, 0, 199, 15, 12},   // a line before the last page
      {185, 0, 199, 15, 13},   // the last page
      {0, 0, 9, 15, 1},        // all of it in one page
      {6, 0, 12, 1, 7},        // a short range, a cell per position
      {12, 0, 12, 1, 13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderBarThumb(0, 15, c.pos, c.min, c.max, c.page), c.cell) << c.pos << " of " << c.min << ".." << c.max;
  }
}

TEST_F(RenderTest, ADialogOverTheMainWindowIsDrawnCellByCell) {
  BuildDialog();
  const std::string screen = DriveScreen();
  Keep("dialog.txt", screen);
  EXPECT_EQ(screen, Fixture("dialog.txt"));
  // The caret sits after the selection in the edit, whose text starts at column 12 + 10 + 1.
  EXPECT_EQ(DriveScreenCursor(), (Point{23 + 10, 6}));
}

TEST_F(RenderTest, AnEditShowsThePartOfItsTextAroundTheCaret) {
  BuildDialog();
  // An edit of eight cells, its text from column 12 + 10 + 1 on row 5 + 13 of the screen.
  Hwnd code = Control(dialog_, "EDIT", "", ES_AUTOHSCROLL, 10, 13, 8, 1, 2009);
  struct Case {
    const char* text;
    uint32_t caret;
    const char* shown;  // the eight cells
    int cursor;         // the cursor's column in them
  } cases[] = {
      {"1234", 4, "1234    ", 4},
      {"12345678", 3, "12345678", 3},
      // A text that fills the field with the caret after it is shown whole, the cursor on its
      // last cell: a terminal has no cell after the field to put it in.
      {"10000000", 8, "10000000", 7},
      {"123456789A", 2, "12345678", 2},
      {"123456789A", 10, "3456789A", 7},
      {"123456789A", 9, "3456789A", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.caret));
    SetWindowText(code, c.text);
    SetFocus(code);
    SendMessage(code, EM_SETSEL, c.caret, c.caret);
    const std::string screen = DriveScreen();
    std::istringstream lines(screen);
    std::string line;
    for (int row = 0; row <= 18; ++row) std::getline(lines, line);
    ASSERT_GE(line.size(), 30u);
    EXPECT_EQ(line.substr(23, 8), c.shown);
    EXPECT_EQ(DriveScreenCursor(), (Point{23 + c.cursor, 18}));
  }
}

// A field shows where it is and how long, with or without the focus, and also while it takes
// no input: every cell of its width carries a field's colours, never the window's.
TEST_F(RenderTest, AFieldShowsItsWholeWidthWhetherFocusedEnabledOrNot) {
  BuildDialog();
  // Eight cells from column 12 + 10 + 1 on row 5 + 13; the text is shorter than the field.
  Hwnd code = Control(dialog_, "EDIT", "123", ES_AUTOHSCROLL, 10, 13, 8, 1, 2009, WS_EX_CLIENTEDGE);
  struct Case {
    const char* name;
    bool focused, enabled;
    Pair pair;
    uint8_t attrs;
  } cases[] = {
      {"focused", true, true, Pair::kFieldFocus, 0},
      {"enabled", false, true, Pair::kField, 0},
      {"disabled", false, false, Pair::kField, kAttrDim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnableWindow(code, c.enabled);
    SetFocus(c.focused ? code : edit_);
    CellGrid grid = RenderNewGrid();
    RenderScreen(grid, RenderOverlays{});
    for (int x = 23; x < 23 + 8; ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(grid.At(x, 18).pair, c.pair);
      EXPECT_EQ(grid.At(x, 18).attrs, c.attrs);
    }
    // The cells beside the field are the window's.
    EXPECT_EQ(grid.At(23 + 8, 18).pair, Pair::kWindow);
    EXPECT_EQ(grid.At(22, 18).pair, Pair::kWindow);
  }
}

TEST_F(RenderTest, AButtonIsDrawnInBracketsUnlessItsCaptionBringsItsOwn) {
  BuildDialog();
  struct Case {
    const char* caption;
    const char* shown;  // the eight cells of the button on row 5 + 13, from column 12 + 10 + 1
  } cases[] = {
      {"Sig.", "[ Sig. ]"},
      {"[ 1 ]", " [ 1 ]  "},
      {"[", "[  [   ]"},
  };
  Hwnd button = Control(dialog_, "BUTTON", "", BS_PUSHBUTTON, 10, 13, 8, 1, 3102);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    SetWindowText(button, c.caption);
    std::istringstream lines(DriveScreen());
    std::string line;
    for (int row = 0; row <= 18; ++row) std::getline(lines, line);
    ASSERT_GE(line.size(), 30u);
    EXPECT_EQ(line.substr(23, 8), c.shown);
  }
}

// A toolbar lays its buttons side by side in pixels that are not whole cells; in cells each
// must still keep both its brackets.
TEST_F(RenderTest, ButtonsSideBySideInPixelsDoNotCoverEachOther) {
  BuildDialog();
  const int width = 52;  // six and a half cells
  for (int i = 0; i < 4; ++i) {
    const char caption[] = {static_cast<char>('A' + i), '\0'};
    CreateWindowEx(0, "BUTTON", caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 1 + i * width, Y(13), width, 16,
                   dialog_, static_cast<uint64_t>(3110 + i));
  }
  std::istringstream lines(DriveScreen());
  std::string line;
  for (int row = 0; row <= 18; ++row) std::getline(lines, line);
  std::string brackets;
  for (char ch : line.substr(13, 28)) {
    if (ch == '[' || ch == ']' || (ch >= 'A' && ch <= 'D')) brackets += ch;
  }
  EXPECT_EQ(brackets, "[A][B][C][D]") << line;
}

// A simple combo box keeps its list open: each item on a row of its own, scrolled so that the
// chosen one shows; one row high it is drawn closed, its choice and the arrow.
TEST_F(RenderTest, ASimpleComboBoxTallerThanARowShowsItsList) {
  BuildDialog();
  Hwnd tall = Control(dialog_, "COMBOBOX", "", CBS_SIMPLE, 10, 11, 8, 3, 3500);
  Hwnd low = Control(dialog_, "COMBOBOX", "", CBS_SIMPLE, 20, 11, 8, 1, 3501);
  for (Hwnd combo : {tall, low}) {
    for (const char* item : {"CON", "LPT1", "LPT2", "PDF"}) SendMessage(combo, CB_ADDSTRING, 0, PtrParam(item));
  }
  SendMessage(low, CB_SETCURSEL, 1, 0);
  struct Case {
    int sel;
    const char* rows[3];  // the tall one's three rows, eight cells each
  } cases[] = {
      {0, {"CON     ", "LPT1    ", "LPT2    "}},
      {2, {"CON     ", "LPT1    ", "LPT2    "}},
      {3, {"LPT1    ", "LPT2    ", "PDF     "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sel);
    SendMessage(tall, CB_SETCURSEL, static_cast<WPARAM>(c.sel), 0);
    SetFocus(tall);
    std::istringstream lines(DriveScreen());
    std::string line;
    for (int row = 0; row < 16; ++row) std::getline(lines, line);
    for (int row = 0; row < 3; ++row) {
      std::getline(lines, line);
      ASSERT_GE(line.size(), 42u);
      EXPECT_EQ(line.substr(23, 8), c.rows[row]) << row;
      if (row == 0) {
        EXPECT_EQ(line.substr(33, 4), "LPT1");
      }
    }
    // The cursor stands on the chosen item.
    EXPECT_EQ(DriveScreenCursor(), (Point{23, 16 + c.sel - (c.sel == 3 ? 1 : 0)}));
  }
}

TEST_F(RenderTest, AnOpenMenuLiesOverTheWindows) {
  BuildDialog();
  SetActiveWindow(main_);
  ASSERT_TRUE(DriveMenuOpen(0, 3));
  const std::string screen = DriveScreen();
  Keep("menu.txt", screen);
  EXPECT_EQ(screen, Fixture("menu.txt"));
  DriveMenuClose();
  EXPECT_EQ(DriveScreen().find("Nuevo"), std::string::npos);
  EXPECT_FALSE(DriveMenuOpen(1));  // a command, not a submenu
}

TEST_F(RenderTest, AMessageBoxIsDrawnOverItsOwnerWhileItWaits) {
  BuildDialog();
  DriveAnswer(IDNO);
  EXPECT_EQ(MessageBox(dialog_, "\xBFGrabar los cambios del cliente?\r\nSe perder\xE1n si no.", "Clientes",
                       MB_YESNO | MB_ICONQUESTION),
            IDNO);
  ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
  const std::string screen = HeadlessMessageBoxes()[0].screen;
  Keep("msgbox.txt", screen);
  EXPECT_EQ(screen, Fixture("msgbox.txt"));
}

// A list view's text as wide as its column shows whole, up to the column's last cell; a longer
// one is cut there; a shorter one leaves the last cell blank before the next column.
TEST_F(RenderTest, AListViewTextAsWideAsItsColumnShowsWhole) {
  BuildDialog();
  const std::string screen = DriveScreen();
  EXPECT_NE(screen.find("| 01/02/2024Factura 12             100,00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("| 03/02/2024Cobro                  -40,00"), std::string::npos) << screen;
  LvItem sub;
  sub.subItem = 1;
  sub.text = "Factura rectificativa 14";  // 24 characters in a column of 20
  SendMessage(list_, LVM_SETITEMTEXT, 0, PtrParam(&sub));
  EXPECT_NE(DriveScreen().find("| 01/02/2024Factura rectificativ   100,00"), std::string::npos) << DriveScreen();
}

// The icon of a message box is drawn before its text, one mark per kind; a box without one
// starts its text at the frame.
struct IconCase {
  uint32_t type;
  const char* line;  // the start of the box's first text line as drawn (its width follows the keys)
};

TEST_F(RenderTest, AMessageBoxShowsItsIcon) {
  const std::vector<IconCase> cases = {
      {MB_OK | MB_ICONSTOP, "| (X) Disco lleno. "},
      {MB_OK | MB_ICONEXCLAMATION, "| (!) Disco lleno. "},
      {MB_OK | MB_ICONINFORMATION, "| (i) Disco lleno. "},
      {MB_YESNO | MB_ICONQUESTION, "| (?) Disco lleno. "},
      {MB_OK, "| Disco lleno.     "},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.line);
    DriveAnswer(c.type == (MB_YESNO | MB_ICONQUESTION) ? IDYES : IDOK);
    MessageBox(Hwnd{}, "Disco lleno.", "Aviso", c.type);
    ASSERT_FALSE(HeadlessMessageBoxes().empty());
    const std::string screen = HeadlessMessageBoxes().back().screen;
    EXPECT_NE(screen.find(c.line), std::string::npos) << screen;
  }
}

TEST_F(RenderTest, UnicodeDumpUsesLineCharactersAndConvertsText) {
  BuildDialog();
  const std::string utf8 = DriveScreen(true);
  EXPECT_NE(utf8.find("\u250C"), std::string::npos);
  EXPECT_NE(utf8.find("Jos\u00E9 Mu\u00F1oz"), std::string::npos);
  EXPECT_EQ(utf8.find('\xE9'), std::string::npos);  // no Windows-1252 byte left
}

}  // namespace

// The controls of runtime windows, driven headless: the verb toolbar (ids, widths, centring, and
// its buttons reaching the window's action loop only while enabled), button grids and their
// layout, captions with attributes, the "Ok" button and button bar, popup menus, the combo-box
// slots, and the screen attribute table.
#include "runtime/screens/controls.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/image.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

// Fixture folder handed to the ScreenTest base class by the constructor below.
const std::string kFolder = std::string(VN_FIXTURES_DIR) + "/screen";

// The codes the action loop is handed, less the focus codes of windows and controls.
std::vector<KeyCode> gCodes;
// Takes the place of the action loop once a test assigns it to gScreenActionRun. Showing a window
// or moving the focus can produce focus codes, so they are dropped here and a test can compare
// gCodes whole with just the verbs or commands it clicked.
Status RecordAction(KeyCode code) {
  if (code != kActFocus && code != kActFocusLost && code != kActFirstFocus) gCodes.push_back(code);
  return kStatusOk;
}

// Fixture for all the control tests. The combo slots and gCodes outlive a single window, so they
// are put back to empty around each test; otherwise slot numbers and recorded codes would depend
// on which test ran before.
class ControlsTest : public vntest::ScreenTest {
 protected:
  ControlsTest() : ScreenTest(kFolder) {}
  void SetUp() override {
    ScreenTest::SetUp();
    WinComboReset();
    gCodes.clear();
  }
  void TearDown() override {
    // The slots are emptied while the base fixture is still set up; ScreenTest::TearDown comes
    // last, mirroring the order in SetUp.
    WinComboReset();
    ScreenTest::TearDown();
  }
  // A runtime window as screens are: its commands become key codes for the action loop. With a
  // screen's opening text the screen is opened in it before it is shown, so its first focus
  // adopts it.
  static Hwnd Open(const char* name, const char* screen = nullptr) {
    Hwnd h = WinCreate(P(name), P(name), plat::WS_CAPTION | plat::WS_SYSMENU, 10, 10, 656, 440, plat::Hmenu{},
                       &ScreenWndProc);
    if (screen != nullptr) {
      // Takes no window handle, so it has to follow WinCreate directly. A test that passes no
      // screen text gets a window with nowhere to keep attributes.
      EXPECT_EQ(ScreenSpecOpen(P(screen)), kStatusOk);
    }
    WinStackShow(-1);
    return h;
  }
  // Gives a control's rectangle in its parent's client coordinates, the ones it was created with.
  // GetWindowRect answers in screen coordinates, so the parent's client origin is mapped to the
  // screen and subtracted from all four sides. The expected values therefore don't depend on where
  // Open places the window or on how thick its frame is.
  static plat::Rect Rect(Hwnd h) {
    plat::Rect r;
    plat::GetWindowRect(h, &r);
    Hwnd parent = plat::GetParent(h);
    plat::Point origin{0, 0};
    plat::ClientToScreen(parent, &origin);
    return plat::Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
  }
  // Control ids in the order GetChildren lists them. The tests compare whole vectors, so an extra,
  // missing or reordered control fails them too.
  static std::vector<int> Ids(Hwnd parent) {
    std::vector<int> ids;
    for (Hwnd c : plat::GetChildren(parent)) ids.push_back(plat::GetDlgCtrlID(c));
    return ids;
  }
};

// Verbs and the toolbar --------------------------------------------------------------------------

TEST_F(ControlsTest, VerbsAreNumberedByTheirPlaceInTheVerbList) {
  struct Case {
    const char* word;
    uint16_t number;
  };
  // Case doesn't matter, and long words are aliases: "next" gives 5, the same number as NXT on the
  // toolbar, and "Bottom" gives 6 like BOT. Unknown and empty words both give 0.
  const Case cases[] = {{"NEW", 1}, {"rld", 4}, {"next", 5}, {"PREVIOUS", 3}, {"Bottom", 6},
                        {"TSL", 18}, {"XYZ", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(WinVerbNumber(P(c.word)), c.number);
  }
}

TEST_F(ControlsTest, ToolbarButtonsTakeTheVerbIdsTheirWidthAndPlaceFromTheFlags) {
  // The default grid is 80 columns of 8 pixels: 640 pixels for the whole row.
  struct Case {
    const char* name;
    uint16_t flags;
    const char* verbs;
    const char* shown;
    std::vector<int> ids;
    int width;
    int firstX;
  };
  const char* eight = "NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL";
  // A button's id is 3000 plus its verb number, so NXT (5) is 3005 and the unknown XYZ (0) still
  // gets a button, 3000. Shared width is 640 / 8 = 80. With flags 6 the width still counts all
  // eight verbs, and the two shown are centred: (640 - 2 * 80) / 2 = 240. With flags 8 the width
  // is 60, so the row starts at (640 - 8 * 60) / 2 = 80. With flags 0 only the buttons shown share
  // the row, which starts at 2.
  const Case cases[] = {
      {"every verb, shared width", 0, eight, "", {3001, 3002, 3003, 3005, 3006, 3007, 3008, 3010}, 80, 2},
      {"two shown, width of all, centred", 6, eight, "1,3", {3001, 3003}, 80, 240},
      {"fixed width, centred", 8, eight, "", {3001, 3002, 3003, 3005, 3006, 3007, 3008, 3010}, 60, 80},
      {"one shown takes the row", 0, eight, "2", {3002}, 640, 2},
      {"unknown words and aliases", 0, "next,XYZ", "", {3005, 3000}, 320, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hwnd w = Open("Toolbar");
    const std::string captions = "Nuevo,Primero,Anterior,Siguiente,\xDAltimo,Buscar,Grabar,Borrar";
    // The answer is the number of buttons made, which includes the one for an unknown word. The
    // last argument lists places in the verb list, counted from 1, and an empty one shows them
    // all.
    EXPECT_EQ(WinToolbarCreate(w, c.flags, P(c.verbs), P(captions), 16, P(c.shown)), c.ids.size());
    EXPECT_EQ(Ids(w), c.ids);
    int x = c.firstX;
    for (int id : c.ids) {
      Hwnd b = plat::GetDlgItem(w, id);
      EXPECT_EQ(Rect(b), (plat::Rect{x, kToolbarTop, x + c.width, kToolbarTop + 16})) << id;
      // The buttons touch: each starts exactly where the one before it ends.
      x += c.width;
    }
    plat::DestroyWindow(w);
  }
  // A button's caption is the caption at its verb's place in the list.
  Hwnd w = Open("Toolbar");
  // Eight verbs but only six captions. The quotes keep the comma inside the sixth caption, which
  // belongs to FND (3007). DEL is eighth in the list, so it finds no caption and stays blank,
  // although its verb number is 10.
  WinToolbarCreate(w, 6, P(eight), P("Nuevo,Primero,Anterior,Siguiente,\xDAltimo,'Buscar, ya'"), 16, P(""));
  EXPECT_EQ(plat::GetWindowText(plat::GetDlgItem(w, 3006)), "\xDAltimo");
  EXPECT_EQ(plat::GetWindowText(plat::GetDlgItem(w, 3007)), "Buscar, ya");
  EXPECT_EQ(plat::GetWindowText(plat::GetDlgItem(w, 3010)), "");
}

TEST_F(ControlsTest, AToolbarVerbReachesTheActionLoopOnlyWhileItIsEnabled) {
  gScreenActionRun = &RecordAction;
  Open("Ficha");
  WinToolbarCreate(WinStackTop(), 6, P("NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL"), P("N,T,P,S,B,F,G,D"), 16, P(""));
  // A record just read: nothing to save; a new record: nothing to delete or walk from.
  struct State {
    const char* name;
    std::vector<uint16_t> disabled;
  };
  // The numbers are verb numbers, not places: 8 is SVE; 2, 3, 5, 6 and 10 are TOP, PRV, NXT, BOT
  // and DEL.
  const State states[] = {{"record read", {8}}, {"new record", {2, 3, 5, 6, 10}}, {"everything", {}}};
  const uint16_t verbs[] = {1, 2, 3, 5, 6, 7, 8, 10};
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    // Everything is enabled first because the buttons keep their state from the round before;
    // without this, SVE would still be disabled in the "new record" round.
    for (uint16_t v : verbs) WinToolButtonEnable(v, true);
    for (uint16_t v : state.disabled) WinToolButtonEnable(v, false);
    std::vector<KeyCode> expected;
    for (uint16_t v : verbs) {
      const bool enabled = std::find(state.disabled.begin(), state.disabled.end(), v) == state.disabled.end();
      // DriveClickId answers whether the click was taken, so a disabled button must both refuse it
      // here and leave no code in gCodes below.
      EXPECT_EQ(plat::DriveClickId(kIdVerbFirst + v), enabled) << v;
      if (enabled) expected.push_back(KeyCodeMake(kActVerb, static_cast<uint8_t>(v)));
    }
    EXPECT_EQ(gCodes, expected);
    gCodes.clear();
  }
  // The verb clicks reached the action loop as codes and did not count as a last key.
  EXPECT_EQ(VarSysGet(kSysLastKey), kKeyNone);
}

// Buttons, the "Ok" button and the bar ------------------------------------------------------------

TEST_F(ControlsTest, OkButtonAndButtonBarSitOnTheLastRow) {
  Hwnd w = Open("Dialogo");
  WinOkButtonAdd(w);
  WinOkButtonAdd(w);  // a window has one "Ok" button at most
  EXPECT_EQ(Ids(w), std::vector<int>{kIdOk});
  CellSize cell = WinCellSize();
  // The button sits half a cell above the last row's own position, so the expected top is worked
  // out from the row and not read back from the control.
  const int okY = WinRowYFromBottom(0) - cell.height / 2;
  EXPECT_EQ(Rect(plat::GetDlgItem(w, kIdOk)),
            (plat::Rect{WinColXFromRight(14), okY, WinColXFromRight(14) + 12 * cell.width, okY + cell.height}));
  EXPECT_EQ(plat::GetWindowText(plat::GetDlgItem(w, kIdOk)), "Ok");

  struct Case {
    uint16_t flags;
    std::vector<int> ids;
    int statusLeft;  // where the status edit starts; -1 without one
  };
  // The status edit takes what the other parts leave: it starts at 57 after the counter, at the
  // button's width when there is no counter, and at 0 when it is alone. In each case it runs to
  // the end of the row, as checked below.
  const Case cases[] = {
      {kBarButton | kBarCounter | kBarStatus, {kIdBarSecond, kIdBarEditFirst, kIdBarEditSecond}, 1 + 7 * 8},
      {kBarButton | kBarStatus, {kIdBarSecond, kIdBarEditSecond}, kBarButtonWidth},
      {kBarStatus, {kIdBarEditSecond}, 0},
      {kBarButton, {kIdBarSecond}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Hwnd bar = Open("Barra");
    WinButtonBar(bar, c.flags);
    EXPECT_EQ(Ids(bar), c.ids);
    for (int id : c.ids) {
      EXPECT_EQ(Rect(plat::GetDlgItem(bar, id)).top, WinRowYFromBottom(0));
      // The edits only show: the user cannot type into them.
      EXPECT_EQ(plat::IsWindowEnabled(plat::GetDlgItem(bar, id)), id == kIdBarSecond);
    }
    if (c.statusLeft >= 0) {
      plat::Rect r = Rect(plat::GetDlgItem(bar, kIdBarEditSecond));
      EXPECT_EQ(r.left, c.statusLeft);
      EXPECT_EQ(r.right, WinColsWidth(kCellKeep));
    }
    plat::DestroyWindow(bar);
  }
}

TEST_F(ControlsTest, EditFlagsChooseTheControlAndItsStyle) {
  struct Case {
    uint16_t flags;
    const char* cls;
    uint32_t styleBits;
    bool enabled;
    bool tableFont;
  };
  // The checkbox flag changes the window class as well as the style, since a check box is a
  // BUTTON. The flags combine, as the number and disabled row shows.
  const Case cases[] = {
      {0, "EDIT", 0, true, true},
      {kEditMultiLine, "EDIT", kEditMultiLineStyle, true, true},
      {kEditNumber | kEditDisabled, "EDIT", kEditNumberStyle, false, true},
      {kEditCheckbox | kEditOwnFont, "BUTTON", plat::BS_CHECKBOX, true, false},
  };
  // The font table gets an entry before any edit is made, so that the edits without kEditOwnFont
  // have one to take.
  WinFontAdd(16, 8, 0, P("Mono"));
  Hwnd w = Open("Edits");
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Hwnd e = WinEditCreate(w, 8, 8, 80, 16, ++id, c.flags);
    ASSERT_TRUE(e);
    EXPECT_EQ(plat::GetClassName(e), c.cls);
    const auto style = static_cast<uint32_t>(plat::GetWindowLongPtr(e, plat::GWL_STYLE));
    // Checks that the wanted bits are all set and ignores others; for the plain edit, with no bits
    // asked for, it holds whatever the style is.
    EXPECT_EQ(style & c.styleBits, c.styleBits);
    EXPECT_EQ(style & (plat::WS_CHILD | plat::WS_TABSTOP), plat::WS_CHILD | plat::WS_TABSTOP);
    EXPECT_EQ(plat::GetWindowLongPtr(e, plat::GWL_EXSTYLE) & plat::WS_EX_CLIENTEDGE, plat::WS_EX_CLIENTEDGE);
    EXPECT_EQ(plat::IsWindowEnabled(e), c.enabled);
    // WM_GETFONT answers the table's token for an edit that uses the table font; the comparison
    // must come out false for the one with kEditOwnFont.
    EXPECT_EQ(plat::SendMessage(e, plat::WM_GETFONT, 0, 0) == static_cast<plat::LRESULT>(kFontTokenEntry), c.tableFont);
  }
  // The loop increments the id before use, so 101 is the plain edit from the first case. No
  // control has id 999, and setting its text answers an error status.
  EXPECT_EQ(WinDlgItemTextSet(w, 101, P("hola")), kStatusOk);
  EXPECT_EQ(S(WinDlgItemText(w, 101, -1)), "hola");
  EXPECT_EQ(WinDlgItemTextSet(w, 999, P("hola")), kStatusWindowsControlError);
}

// Button grids -----------------------------------------------------------------------------------

TEST_F(ControlsTest, GridLayoutFitsCellsToTheAreaAndEnds) {
  struct Case {
    const char* name;
    int32_t width, height, count, columns, rows, cellWidth, cellHeight;
    uint16_t flags;
    int32_t outColumns, outRows, outCellWidth, outCellHeight, gapX, gapY;
  };
  // In the second case the space left over becomes gap: (640 - 2 * 200) / 2 = 120 across and (400
  // - 3 * 50) / 3 = 83 down. One column takes three quarters of the width, 300 * 3 / 4 = 225. The
  // rows answered need not match the item count: six items in two columns answer 6 rows with flags
  // 0, and the tiny area ends with 16 cells for 50 items.
  const Case cases[] = {
      {"roomy area", 640, 400, 6, kGridAuto, kGridAuto, kGridAuto, kGridAuto, 0, 2, 6, 200, 50, 6, 6},
      {"fit both spreads the gaps", 640, 400, 6, kGridAuto, kGridAuto, kGridAuto, kGridAuto, 3, 2, 3, 200, 50, 120, 83},
      {"requested cells shrink", 300, 80, 6, 3, 2, kGridAuto, kGridAuto, 0, 3, 2, 94, 39, 6, 6},
      {"one column is three quarters wide", 300, 400, 3, kGridAuto, kGridAuto, kGridAuto, kGridAuto, 0, 1, 6, 225, 50, 6,
       6},
      // 90 % of a 5-pixel cell rounds back to 5 and the one column widens again: the fit stops.
      {"tiny area, many items", 100, 100, 50, kGridAuto, kGridAuto, kGridAuto, kGridAuto, 0, 1, 16, 75, 5, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Positional initialisation: the inputs come first, then the origin and the six results, so
    // the values must follow the order of the struct's fields.
    ButtonGridLayout g{c.width, c.height, c.count, c.columns, c.rows, c.cellWidth, c.cellHeight, c.flags, {}, 0, 0, 0, 0, 0, 0};
    ButtonGridLayoutFit(g);
    EXPECT_EQ(g.outColumns, c.outColumns);
    EXPECT_EQ(g.outRows, c.outRows);
    EXPECT_EQ(g.outCellWidth, c.outCellWidth);
    EXPECT_EQ(g.outCellHeight, c.outCellHeight);
    EXPECT_EQ(g.gapX, c.gapX);
    EXPECT_EQ(g.gapY, c.gapY);
    // The first cell is set in by half a gap, in whole pixels: gaps of 120 and 83 give an origin
    // of 60, 41.
    EXPECT_EQ(g.origin, (plat::Point{c.gapX / 2, c.gapY / 2}));
  }
}

TEST_F(ControlsTest, CaptionsMayCarryAnAttribute) {
  struct Case {
    const char* caption;
    bool has;
    const char* text;
    uint16_t attribute;
  };
  // The attribute may follow the text, or come before it with a comma between. A mark without
  // digits, or a leading one with no text after it, is no attribute, and the caption then stays
  // whole.
  const Case cases[] = {
      {"Alta/#3", true, "Alta", 3},   {"/#12,Baja", true, "Baja", 12}, {"Listado", false, "Listado", 0},
      {"Alta/#x", false, "Alta/#x", 0}, {"/#4", false, "/#4", 0},        {"Dto. 5/#", false, "Dto. 5/#", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    StrPair text;
    // Starts at a value no case expects, so the 0 in the cases without an attribute has to be
    // written by the call.
    uint16_t attribute = 99;
    EXPECT_EQ(ButtonCaptionAttr(P(c.caption), &text, &attribute), c.has);
    EXPECT_EQ(S(text), c.text);
    EXPECT_EQ(attribute, c.attribute);
  }
}

TEST_F(ControlsTest, AButtonGridFillsRowByRowAndItsButtonsAreCommands) {
  gScreenActionRun = &RecordAction;
  Hwnd w = Open("Botones", "CLIENT,1,80,24");  // a screen keeps the attributes
  // The quotes keep '/#5,Baja' one item; without them its comma would split it and six buttons
  // would be made.
  const StrPair items = P("Alta/#3,'/#5,Baja',Consulta,Listado,Salir");
  EXPECT_EQ(WinButtonGridCreate(w, 2, 100, 20, items, kIdCommandFirst, 0), 5);
  std::vector<plat::Rect> rects;
  // Ids run on from kIdCommandFirst in item order, so the index here is the item's place counted
  // from 0.
  for (int k = 0; k < 5; ++k) rects.push_back(Rect(plat::GetDlgItem(w, kIdCommandFirst + k)));
  // Two columns: the second button beside the first, the third below it.
  EXPECT_EQ(rects[1].top, rects[0].top);
  EXPECT_GT(rects[1].left, rects[0].right);
  EXPECT_EQ(rects[2].left, rects[0].left);
  EXPECT_GT(rects[2].top, rects[0].bottom);
  EXPECT_EQ(rects[4].left, rects[0].left);
  // The layout's margins (2 columns, 1 row of the screen's grid) move the origin.
  CellSize cell = WinCellSize();
  // The 3 is half of the 6-pixel gap, the layout's own origin; the margin is added to it.
  EXPECT_EQ(rects[0].left, 3 + 2 * cell.width);
  EXPECT_EQ(rects[0].top, 3 + 1 * cell.height);
  // Captions with an attribute are drawn by the owner, which finds the attribute by id.
  struct Button {
    int id;
    const char* text;
    uint32_t type;
    int32_t attribute;
  };
  const Button buttons[] = {{1500, "Alta", plat::BS_OWNERDRAW, 3},
                            {1501, "Baja", plat::BS_OWNERDRAW, 5},
                            {1502, "Consulta", plat::BS_PUSHBUTTON, -1}};
  for (const Button& b : buttons) {
    Hwnd h = plat::GetDlgItem(w, b.id);
    EXPECT_EQ(plat::GetWindowText(h), b.text);
    EXPECT_EQ(plat::GetWindowLongPtr(h, plat::GWL_STYLE) & plat::BS_TYPEMASK, b.type);
    // kAttrRead asks without storing. Consulta has no attribute, so nothing was kept for its id
    // and the answer is -1.
    EXPECT_EQ(ScreenAttr(w, b.id, kAttrRead), b.attribute);
  }
  // 1503 is the fourth button, Listado. Commands are counted from 0, so its code carries 3.
  ASSERT_TRUE(plat::DriveClickId(1503));
  EXPECT_EQ(gCodes, std::vector<KeyCode>{KeyCodeMake(kActCommand, 3)});
}

TEST_F(ControlsTest, WithPicturesOnAGridCaptionNamingABitmapShowsIt) {
  // The application folder holds a bitmap for "Alta" and a text file that merely starts "Baja".
  char folder[] = "/tmp/vnpicsXXXXXX";
  // mkdtemp writes the real name over the X's, which is why folder is a writable array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  // A 14-byte bitmap file header. Byte 10 holds where the pixels start: 14 + 40 bytes of info
  // header = 54.
  std::string bmp = std::string("BM") + std::string(12, '\0');
  bmp[10] = 54;
  // The 40-byte info header. Its numbers are little-endian and all below 256, so setting the low
  // byte of each is enough.
  std::string info(40, '\0');
  info[0] = 40;
  info[4] = 24;  // 24 by 12 pixels, 24 bits
  info[8] = 12;
  info[12] = 1;
  info[14] = 24;
  // A row is 24 * 3 = 72 bytes, already a multiple of 4, so it needs no padding. The stream is a
  // temporary and closes at the end of the statement, so the file is complete before a button
  // looks for it.
  std::ofstream(dir + "/alta.bmp", std::ios::binary) << bmp << info << std::string(24 * 12 * 3, '\x7F');
  std::ofstream(dir + "/Baja.txt", std::ios::binary) << "no es una imagen";
  // Points the default folders at the new directory, so the captions are looked up there.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(dir)), kStatusOk);
  struct Case {
    int16_t sysCompat;
    std::vector<const char*> texts;
    std::vector<bool> bitmaps;
  };
  // The bitmap is looked for only with the system variable at 32. Caption "Alta" finds alta.bmp
  // whatever the case, and the button's text becomes the file's spelling, "alta". "Baja" finds no
  // bitmap and stays an ordinary button.
  const Case cases[] = {{32, {"alta", "Baja", "Salir"}, {true, false, false}},
                        {0, {"Alta", "Baja", "Salir"}, {false, false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sysCompat);
    VarSysSet(kSysSysCompat, c.sysCompat);
    Hwnd w = Open("Botones");
    ASSERT_EQ(WinButtonGridCreate(w, 3, kGridAuto, kGridAuto, P("Alta,Baja,Salir"), kIdCommandFirst, 0), 3);
    for (int k = 0; k < 3; ++k) {
      Hwnd b = plat::GetDlgItem(w, kIdCommandFirst + k);
      EXPECT_EQ(plat::GetWindowText(b), c.texts[static_cast<size_t>(k)]);
      const bool bitmap = (plat::GetWindowLongPtr(b, plat::GWL_STYLE) & plat::BS_BITMAP) != 0;
      EXPECT_EQ(bitmap, c.bitmaps[static_cast<size_t>(k)]) << k;
      plat::ImageInfo image;
      // The style bit and the image itself must agree: ImageInfoGet has to fail for a button
      // without a picture.
      EXPECT_EQ(plat::ImageInfoGet(plat::SendMessage(b, plat::BM_GETIMAGE, 0, 0), &image), bitmap);
      if (bitmap) {
        EXPECT_EQ(image.width, 24);
      }
    }
    plat::DestroyWindow(w);
  }
  VarSysSet(kSysSysCompat, 0);
  std::filesystem::remove_all(dir);
}

// Screen attributes --------------------------------------------------------------------------------

TEST_F(ControlsTest, ScreenAttributesLiveInTheScreensPairsAndNeverPastThem) {
  Hwnd plain = Open("Sin pantalla");
  EXPECT_EQ(ScreenAttr(plain, 2000, 7), -1);  // no screen, nowhere to keep it
  Hwnd w = Open("Ficha", "CLIENT,1,80,24");  // MAX_IDS_ATTR%=4
  ASSERT_NE(WinStackIndex(w), kWinNoScreenWindow);
  struct Step {
    int32_t id;
    int32_t attribute;
    int32_t answer;
  };
  // The steps build on one another, so their order matters. Four ids fill the four pairs, a fifth
  // is refused with -1, and an id that already has a pair can still be changed when the table is
  // full.
  const Step steps[] = {
      {2001, kAttrRead, -1}, {2001, 7, 7}, {2002, 8, 8},   {2003, 9, 9},   {2004, 10, 10},
      {2005, 11, -1},  // every pair taken
      {2001, 12, 12},  // an id keeps its pair
      {2001, kAttrRead, 12}, {2005, kAttrRead, -1}, {0, 1, -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.id) + " " + std::to_string(s.attribute));
    EXPECT_EQ(ScreenAttr(w, s.id, s.attribute), s.answer);
  }
}

// Popup menus --------------------------------------------------------------------------------------

TEST_F(ControlsTest, APopupMenuAnswersThePickedItemOrNothing) {
  struct Case {
    const char* name;
    bool withWindow;
    uint32_t answer;  // the command the user picks; 0 dismisses
    uint16_t choice;
  };
  const Case cases[] = {{"second item", true, kIdPopupFirst + 1, 2},
                        {"dismissed", true, 0, 0},
                        {"no window: first item", false, kIdPopupFirst, 1},
                        {"no window: dismissed", false, 0, 0}};
  Hwnd w = Open("Ficha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is queued before the menu opens, because MenuPopupChoose returns only once the
    // menu is answered.
    plat::DrivePopupAnswer(c.answer);
    const size_t windows = plat::GetTopLevelWindows().size();
    // The choice is counted from 1, so kIdPopupFirst + 1 answers 2 and leaves 0 free to mean
    // dismissed. The quoted item holds a comma and is still a single item.
    EXPECT_EQ(MenuPopupChoose(c.withWindow ? w : Hwnd{}, P("Copiar,Pegar,'Borrar, todo'"), &ScreenFieldPoint),
              c.choice);
    // The invisible owner of a popup without a window is gone again.
    EXPECT_EQ(plat::GetTopLevelWindows().size(), windows);
  }
  // Each queued answer was used up, so every case really asked, including the ones without a
  // window.
  EXPECT_EQ(plat::HeadlessAnswersLeft(), 0u);
}

// Combo boxes --------------------------------------------------------------------------------------

TEST_F(ControlsTest, ComboSlotsAreEightyAndFreedByDestroy) {
  Hwnd w = Open("Combos");
  std::vector<int16_t> slots;
  for (int i = 0; i < kComboSlots; ++i) slots.push_back(WinComboCreate(w, 0, 0, P("a,b"), false));
  for (int16_t s = 0; s < kComboSlots; ++s) {
    // Slots are given out in order from 0. This is an ASSERT because the checks after it take the
    // slot number for granted.
    ASSERT_EQ(slots[static_cast<size_t>(s)], s);
    EXPECT_EQ(plat::GetDlgCtrlID(WinComboHandle(s)), kIdComboFirst + s);
  }
  EXPECT_EQ(WinComboCreate(w, 0, 0, P("a,b"), false), kComboNone);  // the 81st
  // Frees one slot in the middle of a full table, so the next combo can only get 37 again. Its
  // window goes too, not just the entry in the table.
  WinComboDestroy(37);
  EXPECT_FALSE(WinComboHandle(37));
  EXPECT_EQ(plat::GetDlgItem(w, kIdComboFirst + 37), Hwnd{});
  EXPECT_EQ(WinComboCreate(w, 0, 0, P("c"), true), 37);
}

TEST_F(ControlsTest, AComboIsSizedForItsItemsAndAPickReachesTheActionLoop) {
  gScreenActionRun = &RecordAction;
  Hwnd w = Open("Combos");
  struct Case {
    bool dropDown;
    uint32_t style;
    int width;
    int height;
  };
  // Longest item "Almer\xEDa" is 7 characters of 8 pixels.
  const Case cases[] = {{false, plat::CBS_SIMPLE, 7 * 8 + 20, 16 * 3}, {true, plat::CBS_DROPDOWN, 7 * 8 + 40, 16 * 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropDown);
    // The position is given top first, then left: 32 and 24 here become x = 24, y = 32 in the
    // rectangle below.
    int16_t slot = WinComboCreate(w, 32, 24, P("Almer\xED" "a,Soria,'Le\xF3n'"), c.dropDown);
    ASSERT_NE(slot, kComboNone);
    Hwnd h = WinComboHandle(slot);
    // Seven characters of 8 pixels are 56, so the simple combo is 76 wide and the drop-down one
    // 96; the heights are 48 and 80.
    EXPECT_EQ(Rect(h), (plat::Rect{24, 32, 24 + c.width, 32 + c.height}));
    // The low two bits of a combo box's style hold its kind.
    EXPECT_EQ(plat::GetWindowLongPtr(h, plat::GWL_STYLE) & 3, c.style);
    EXPECT_EQ(plat::ComboItemText(h, 2), "Le\xF3n");
    WinComboSetSel(slot, 1);
    EXPECT_EQ(WinComboGetSel(slot), 1);
    WinComboSetFocus(slot);
    EXPECT_EQ(plat::GetFocus(), h);
    // Cleared after the selection and focus calls, so a code found below can only come from the
    // pick.
    gCodes.clear();
    ASSERT_TRUE(plat::DrivePick(h, 2));
    EXPECT_EQ(WinComboGetSel(slot), 2);
    // Looks for the code anywhere in the list, since a pick may send others besides it.
    EXPECT_NE(std::find(gCodes.begin(), gCodes.end(), KeyCode{kActSelectionOk}), gCodes.end());
    WinComboDestroy(slot);
  }
  EXPECT_EQ(WinComboGetSel(0), -1);  // a free slot
}

}  // namespace

// Choice windows, driven headless as a user answers them: keys, clicks, double clicks and typing
// pick an item; Esc cancels and closes only the choice window; the owner is enabled, focused and
// alive afterwards; the cell layout comes back whole; the doors that offer a choice (WINMENU,
// the program-run choice, a screen field's choice) answer and close it.
#include "runtime/screens/choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/exec.h"
#include "runtime/core/prc.h"
#include "runtime/core/prog.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"
#include "support/tmux.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

const std::string kFolder = std::string(VN_FIXTURES_DIR) + "/screen";

// What a timer saw of the top window while a choice was waiting.
struct Peek {
  bool seen = false;
  Hwnd owner;
  Hwnd top;
  std::string caption;
  bool ownerEnabled = true;
  plat::Rect client;
  plat::Rect rect;
  int listItems = -1;
};
Peek gPeek;

// Looks at the top window the first time the choice window asks for a key's number, which is
// while it waits, then answers as the key table does.
uint16_t PeekingKeyNumber(uint32_t vk) {
  if (gPeek.seen) return WinKeyFromVirtual(vk);
  gPeek.seen = true;
  gPeek.top = WinStackTop();
  gPeek.caption = plat::GetWindowText(gPeek.top);
  gPeek.ownerEnabled = plat::IsWindowEnabled(gPeek.owner);
  plat::GetClientRect(gPeek.top, &gPeek.client);
  plat::GetWindowRect(gPeek.top, &gPeek.rect);
  Hwnd list = plat::GetDlgItem(gPeek.top, kIdListBoxFirst);
  gPeek.listItems = list ? static_cast<int>(plat::SendMessage(list, plat::LB_GETCOUNT, 0, 0)) : -1;
  return WinKeyFromVirtual(vk);
}

class ChoiceTest : public vntest::ScreenTest {
 protected:
  ChoiceTest() : ScreenTest(kFolder) {}
  void SetUp() override {
    ScreenTest::SetUp();
    WinChoiceReset();
    keyNumber_ = gScreensDoors.winKeyFromVirtual;
    gPeek = Peek{};
  }
  void TearDown() override {
    gScreensDoors.winKeyFromVirtual = keyNumber_;
    WinChoiceReset();
    gCoreDoors.progChoose = nullptr;
    ExecStmtInstall(kPrcWinMenu, nullptr);
    ScreenTest::TearDown();
  }
  // The window the choice is offered over, as the caller's window would be.
  static Hwnd Owner() {
    Hwnd h = WinCreate(P("Principal"), P("Principal"), plat::WS_CAPTION | plat::WS_SYSMENU, 0, 0, 640, 400,
                       plat::Hmenu{}, nullptr);
    WinStackShow(-1);
    return h;
  }
  static void Script(const char* lines) { ASSERT_TRUE(plat::HeadlessScript(lines)); }
  // Closes the windows, and takes away the WM_QUIT that closing the last one leaves.
  static void CloseAll(std::initializer_list<Hwnd> windows) {
    for (Hwnd h : windows) plat::DestroyWindow(h);
    plat::Msg m;
    while (plat::PeekMessage(&m, Hwnd{}, 0, 0, plat::PM_REMOVE)) {
    }
  }
  WinKeyNumberFn keyNumber_ = nullptr;
  // The choice window, when one is on top of the owner.
  static Hwnd Choice(Hwnd owner) {
    Hwnd top = WinStackTop();
    return top != owner ? top : Hwnd{};
  }
};

// Picking ------------------------------------------------------------------------------------------

TEST_F(ChoiceTest, KeysClicksAndTypingPickAnItemAndEscPicksNone) {
  struct Case {
    const char* name;
    uint16_t flags;
    const char* input;
    uint16_t choice;
  };
  const Case cases[] = {
      // A column of buttons: the highlight walks round; Enter picks the highlighted one.
      {"Down with nothing lit lights the last", kChooseCreate, "KEY DOWN\nKEY ENTER", 3},
      {"Up with nothing lit lights the first", kChooseCreate, "KEY UP\nKEY ENTER", 1},
      {"Down from the last goes round", kChooseCreate, "KEY DOWN\nKEY DOWN\nKEY ENTER", 1},
      {"Up from the first goes round", kChooseCreate, "KEY UP\nKEY UP\nKEY ENTER", 3},
      {"Up and Down move the light", kChooseCreate, "KEY UP\nKEY DOWN\nKEY ENTER", 2},
      {"Enter with nothing lit waits on", kChooseCreate, "KEY ENTER\nKEY UP\nKEY ENTER", 1},
      {"a click picks its button", kChooseCreate, "CLICK 1502", 3},
      {"Esc picks none", kChooseCreate, "KEY DOWN\nKEY ESC", 0},
      // A list box: the caret item, a double click, or the word typed.
      {"list: Down, Down, Enter", kChooseCreate | kChooseList, "KEY DOWN\nKEY DOWN\nKEY ENTER", 2},
      {"list: double click", kChooseCreate | kChooseList, "PICK 3350 2 DOUBLE", 3},
      {"list: typing finds the item", kChooseCreate | kChooseList, "TEXT so\nKEY ENTER", 3},
      {"list: Enter at once picks the first", kChooseCreate | kChooseList, "KEY ENTER", 1},
      {"list: Esc picks none", kChooseCreate | kChooseList, "KEY DOWN\nKEY ESC", 0},
      {"the script runs out: none", kChooseCreate | kChooseList, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hwnd owner = Owner();
    Script(c.input);
    VarSysSet(kSysStat, 77);
    EXPECT_EQ(WinChooseFromList(P("Provincia"), P("Madrid,Sevilla,Soria"), c.flags), c.choice);
    EXPECT_EQ(VarSysGet(kSysStat), c.choice);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    // After a pick the window waits for its caller; after Esc it is gone already.
    Hwnd choice = Choice(owner);
    EXPECT_EQ(static_cast<bool>(choice), c.choice != 0);
    WinChooseClose();
    EXPECT_EQ(WinStackTop(), owner);
    EXPECT_TRUE(plat::IsWindow(owner));
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_EQ(plat::GetFocus(), owner);
    CloseAll({owner});
  }
}

TEST_F(ChoiceTest, AChoiceClosedWithEscNeverTakesItsOwnerWithIt) {
  // Each caller closes the choice after the answer, whatever it was.
  struct Case {
    const char* name;
    uint16_t (*choose)();
  };
  const Case cases[] = {
      {"WinChooseFromList, then WinChooseClose",
       [] {
         uint16_t c = WinChooseFromList(P("Men\xFA"), P("Uno,Dos"), kChooseCreate);
         WinChooseClose();
         return c;
       }},
      {"WinChoosePick", [] { return WinChoosePick(P("Men\xFA"), P("Uno,Dos"), kChooseList); }},
      {"WINMENU",
       [] {
         ExecArgs args{};
         args.count = 2;
         args.kinds[0] = args.kinds[1] = 1;
         args.texts[0] = P("Men\xFA");
         args.texts[1] = P("Uno,Dos");
         EXPECT_EQ(ExecStmtGet(kPrcWinMenu)(args), kStatusOk);
         return static_cast<uint16_t>(VarSysGet(kSysStat));
       }},
      {"the program-run choice", [] { return gCoreDoors.progChoose(P("Selecci\xF3n de Fichero"), P("Uno,Dos")); }},
  };
  WinChoiceInstall();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hwnd main = Owner();
    Hwnd below = Owner();  // the window the choice is offered over
    Script("KEY ESC");
    EXPECT_EQ(c.choose(), 0);
    EXPECT_TRUE(plat::IsWindow(below));
    EXPECT_EQ(WinStackTop(), below);
    EXPECT_EQ(WinStackCount(), 2);
    EXPECT_EQ(plat::GetFocus(), below);
    // A pick closes the choice window and only that.
    Script("KEY UP\nKEY DOWN\nKEY ENTER");
    // Buttons: Up lights the first, Down the second; a list: Up selects the first, Down the second.
    EXPECT_EQ(c.choose(), 2);
    EXPECT_EQ(WinStackTop(), below);
    EXPECT_EQ(WinStackCount(), 2);
    EXPECT_FALSE(plat::DriveQuitQueued());  // no wait of the program ends because of it
    CloseAll({below, main});
  }
}

TEST_F(ChoiceTest, NothingIsShownForAnEmptyTitleOrNoItems) {
  Hwnd owner = Owner();
  struct Case {
    const char* title;
    const char* items;
  };
  const Case cases[] = {{"", "Uno"}, {"Men\xFA", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(WinChooseFromList(P(c.title), P(c.items), kChooseCreate), kChooseRefused);
    EXPECT_EQ(WinStackTop(), owner);
    EXPECT_EQ(WinChoosePick(P(c.title), P(c.items), kChooseCreate), 0);
    EXPECT_EQ(WinStackTop(), owner);
  }
}

// The window --------------------------------------------------------------------------------------

TEST_F(ChoiceTest, TheWindowIsModalSizedForItsItemsAndLeavesTheLayoutAsItWas) {
  Hwnd owner = Owner();
  // A screen's own grid with margins and spacing is active while the choice is made.
  WinCellLayoutSize(70, 20, false);
  WinCellLayoutSet(2, 1, 1, 10);
  const CellLayout before = WinCellLayoutGet();
  std::string many;
  for (int i = 1; i <= 40; ++i) many += (i > 1 ? "," : "") + std::string("Elemento ") + std::to_string(i);
  struct Case {
    const char* name;
    uint16_t flags;
    std::string items;
    int clientColumns;  // of 8 pixels
    int clientHeight;   // pixels
    int listItems;      // -1: buttons
  };
  const Case cases[] = {
      // A list: at least 15 columns, one item of 13 pixels a row, at most the grid's 20 rows.
      {"short list", kChooseCreate | kChooseList, "Uno,Dos,Tres", 15, 3 * 13, 3},
      {"long list scrolls", kChooseCreate | kChooseList, many, 16, 20 * 13, 40},
      // Buttons: the longest item + 5 is under 12, so 12 and a quarter more; three rows an item.
      {"buttons", kChooseCreate, "Uno,Dos,Tres", 15, 9 * 16, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPeek = Peek{};
    gPeek.owner = owner;
    gScreensDoors.winKeyFromVirtual = &PeekingKeyNumber;
    Script("KEY ESC");
    EXPECT_EQ(WinChooseFromList(P("Elige"), P(c.items), c.flags), 0);
    ASSERT_TRUE(gPeek.seen);
    EXPECT_NE(gPeek.top, owner);
    EXPECT_EQ(gPeek.caption, "Elige");
    EXPECT_FALSE(gPeek.ownerEnabled);  // modal
    EXPECT_EQ(gPeek.client.Width(), c.clientColumns * 8);
    EXPECT_EQ(gPeek.client.Height(), c.clientHeight);
    EXPECT_EQ(gPeek.listItems, c.listItems);
    EXPECT_EQ(WinCellLayoutGet(), before);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
  }
}

TEST_F(ChoiceTest, ALongCaptionWidensTheWindowSoThatItShowsWhole) {
  Hwnd owner = Owner();
  const std::string title = "Control de Aplication - Sin Seleccion";
  for (uint16_t flags : {uint16_t(kChooseCreate | kChooseList), uint16_t(kChooseCreate)}) {
    SCOPED_TRACE(flags);
    gPeek = Peek{};
    gPeek.owner = owner;
    gScreensDoors.winKeyFromVirtual = &PeekingKeyNumber;
    Script("KEY ESC");
    EXPECT_EQ(WinChooseFromList(P(title), P("Usuarios,Empresas"), flags), 0);
    ASSERT_TRUE(gPeek.seen);
    // The caption and the frame's corner and blank on each side, in cells of 8 pixels.
    EXPECT_GE(gPeek.client.Width(), static_cast<int>(title.size() + 4) * 8);
  }
}

TEST_F(ChoiceTest, TheWindowGoesToTheRectangleBelowTheFocusOrCascades) {
  Hwnd owner = WinCreate(P("Principal"), P("Principal"), plat::WS_CAPTION | plat::WS_SYSMENU, 40, 30, 640, 400,
                         plat::Hmenu{}, nullptr);
  WinStackShow(-1);
  Hwnd edit = plat::CreateWindowEx(0, "EDIT", "", plat::WS_CHILD | plat::WS_VISIBLE, 80, 48, 120, 16, owner, 2001);
  plat::Rect under;
  plat::GetWindowRect(edit, &under);
  plat::Rect ownerRect;
  plat::GetWindowRect(owner, &ownerRect);
  struct Case {
    const char* name;
    uint16_t flags;
    bool rect;
    bool focusEdit;
    plat::Point at;
  };
  const Case cases[] = {
      {"a rectangle", kChooseCreate | kChooseList, true, true, {300, 200}},
      {"below the focused control", kChooseCreate | kChooseList | kChooseBesideFocus, false, true,
       {under.left, under.bottom}},
      {"nothing focused: cascaded", kChooseCreate | kChooseList | kChooseBesideFocus, false, false,
       {ownerRect.left + 100, ownerRect.top + 60}},
      {"cascaded from the window below", kChooseCreate, false, true, {ownerRect.left + 100, ownerRect.top + 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::SetFocus(c.focusEdit ? edit : Hwnd{});
    gPeek = Peek{};
    gPeek.owner = owner;
    gScreensDoors.winKeyFromVirtual = &PeekingKeyNumber;
    Script("KEY ESC");
    const plat::Rect place{300, 200, 400, 300};
    EXPECT_EQ(WinChooseFromListAt(P("Elige"), P("Uno,Dos"), c.flags, c.rect ? &place : nullptr), 0);
    ASSERT_TRUE(gPeek.seen);
    EXPECT_EQ((plat::Point{gPeek.rect.left, gPeek.rect.top}), c.at);
  }
}

TEST_F(ChoiceTest, WithoutItsOwnWindowTheChoiceIsMadeInTheCallersWindow) {
  Hwnd owner = Owner();
  Hwnd mine = WinCreate(P("Lista propia"), P("Lista propia"), plat::WS_POPUPWINDOW | kWinStyleModal, 10, 10, 200,
                        120, plat::Hmenu{}, &WinChoiceProc);
  ASSERT_TRUE(mine);
  Script("KEY DOWN\nKEY DOWN\nKEY ENTER");
  EXPECT_EQ(WinChooseFromList(P("Elige"), P("Uno,Dos,Tres"), kChooseList), 2);
  // The list went into the caller's window, which is still up for its caller to close.
  EXPECT_EQ(WinStackTop(), mine);
  EXPECT_EQ(plat::ListBoxItemText(plat::GetDlgItem(mine, kIdListBoxFirst), 2), "Tres");
  WinChooseClose();  // not made by the choice: left alone
  EXPECT_TRUE(plat::IsWindow(mine));
  WinCloseTop();
  EXPECT_EQ(WinStackTop(), owner);
  EXPECT_TRUE(plat::IsWindowEnabled(owner));
}

// A screen field ------------------------------------------------------------------------------------

TEST_F(ChoiceTest, AFieldsChoiceOpensBelowItsControlAndGivesThePickedTextBack) {
  Hwnd w = WinCreate(P("Ficha"), P("Ficha"), plat::WS_CAPTION | plat::WS_SYSMENU, 0, 0, 656, 440, plat::Hmenu{},
                     &ScreenWndProc);
  ASSERT_EQ(ScreenSpecOpen(P("CLIENT,1,80,24")), kStatusOk);
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  WinStackShow(-1);
  Hwnd field = plat::GetDlgItem(w, kIdFieldBase + 1);
  ASSERT_TRUE(field);
  plat::SetFocus(field);
  plat::Rect below;
  plat::GetWindowRect(field, &below);
  struct Case {
    const char* input;
    uint16_t choice;
    const char* value;
  };
  const Case cases[] = {{"TEXT c\nKEY ENTER", 2, "C\xE1" "diz, la vieja"},
                        {"KEY DOWN\nKEY ENTER", 1, "Almer\xED" "a"},
                        {"KEY ESC", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Script(c.input);
    StrPair value;
    EXPECT_EQ(ScreenFieldChoose(1, P("Provincia"), P("Almer\xED" "a,'C\xE1" "diz, la vieja',Soria"), &value), c.choice);
    EXPECT_EQ(S(value), c.value);
    EXPECT_EQ(WinStackTop(), w);
    EXPECT_EQ(plat::GetFocus(), field);
  }
  // The window opened right under the field's control.
  gPeek = Peek{};
  gPeek.owner = w;
  gScreensDoors.winKeyFromVirtual = &PeekingKeyNumber;
  Script("KEY ESC");
  StrPair value;
  EXPECT_EQ(ScreenFieldChoose(1, P("Provincia"), P("Soria"), &value), 0);
  ASSERT_TRUE(gPeek.seen);
  EXPECT_EQ(gPeek.rect.left, below.left);
  EXPECT_EQ(gPeek.rect.top, below.bottom);
}

// In the terminal --------------------------------------------------------------------------------

// The choice window of a small runtime program in a terminal of 80 by 24, as a user drives it.
class ChoiceTerminalTest : public vntest::TmuxTest<> {
 protected:
  static std::string Fixture(const std::string& name, const std::string& pane) {
    return vntest::PaneFixture("choice", name, pane);
  }
};

TEST_F(ChoiceTerminalTest, AUserPicksAProvinceByTypingAndArrowsThenEnter) {
  Type(VN_CHOICEDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Sevilla")) << Pane();
  const std::string offered = SettledPane();
  EXPECT_EQ(offered, Fixture("offered.txt", offered));
  // "c" finds C\xE1diz; "c" again walks on to C\xF3rdoba; Down moves to Granada.
  Type("c");
  Type("c");
  Keys({"Down"});
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Elegida")) << Pane();
  const std::string picked = SettledPane();
  EXPECT_EQ(picked, Fixture("picked.txt", picked));
  // Any key ends the program, which gives the terminal back and says what was picked.
  Keys({"Space"});
  ASSERT_TRUE(WaitFor("choice=4")) << Pane();
}

TEST_F(ChoiceTerminalTest, EscClosesTheChoiceAndTheMainWindowStays) {
  Type(VN_CHOICEDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Sevilla")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("Ninguna")) << Pane();
  const std::string pane = SettledPane();
  EXPECT_EQ(pane.find("Sevilla"), std::string::npos);
  EXPECT_NE(pane.find("Provincias"), std::string::npos);
  Keys({"Space"});
  ASSERT_TRUE(WaitFor("choice=0")) << Pane();
}

}  // namespace

#include "platform/termfront.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "support/tmux.h"

// The terminal library's key codes, after our headers.
#include <curses.h>

namespace {

using namespace plat;

// ---- Keys ------------------------------------------------------------------------------------

TEST(TermKeys, TerminalKeysBecomeVirtualKeysWithTheirModifiers) {
  struct Case {
    const char* name;
    int code;
    bool isKeyCode;
    const char* extended;
    uint32_t vk;
    uint32_t modifiers;
    unsigned char ch;
  };
  const Case cases[] = {
      {"F1", KEY_F(1), true, nullptr, VK_F1, 0, 0},
      {"F12", KEY_F(12), true, nullptr, VK_F12, 0, 0},
      {"Shift+F3", KEY_F(15), true, nullptr, VK_F1 + 2, kModShift, 0},
      {"Ctrl+F4", KEY_F(28), true, nullptr, VK_F1 + 3, kModCtrl, 0},
      {"Ctrl+Shift+F5", KEY_F(41), true, nullptr, VK_F1 + 4, kModCtrl | kModShift, 0},
      {"Up", KEY_UP, true, nullptr, VK_UP, 0, 0},
      {"PgDn", KEY_NPAGE, true, nullptr, VK_NEXT, 0, 0},
      {"Shift+Tab", KEY_BTAB, true, nullptr, VK_TAB, kModShift, 0},
      {"Del", KEY_DC, true, nullptr, VK_DELETE, 0, 0},
      {"Ins", KEY_IC, true, nullptr, VK_INSERT, 0, 0},
      {"Backspace", KEY_BACKSPACE, true, nullptr, VK_BACK, 0, 0},
      {"Ctrl+End", 600, true, "kEND5", VK_END, kModCtrl, 0},
      {"Ctrl+Up", 601, true, "kUP5", VK_UP, kModCtrl, 0},
      {"Alt+Home", 602, true, "kHOM3", VK_HOME, kModAlt, 0},
      {"Ctrl+Shift+Right", 603, true, "kRIT6", VK_RIGHT, kModCtrl | kModShift, 0},
      {"Enter", 13, false, nullptr, VK_RETURN, 0, 0},
      {"Tab", 9, false, nullptr, VK_TAB, 0, 0},
      {"Esc", 27, false, nullptr, VK_ESCAPE, 0, 0},
      {"Backspace as DEL", 127, false, nullptr, VK_BACK, 0, 0},
      {"Ctrl+A", 1, false, nullptr, 'A', kModCtrl, 0},
      {"Ctrl+]", 29, false, nullptr, VK_OEM_6, kModCtrl, 0},
      {"a", 'a', false, nullptr, 'A', 0, 'a'},
      {"B", 'B', false, nullptr, 'B', kModShift, 'B'},
      {"7", '7', false, nullptr, '7', 0, '7'},
      {"space", ' ', false, nullptr, VK_SPACE, 0, ' '},
      {"n tilde", 0xF1, false, nullptr, VK_PACKET, 0, 0xF1},
      {"euro", 0x20AC, false, nullptr, VK_PACKET, 0, 0x80},
      {"outside Windows-1252", 0x4E2D, false, nullptr, VK_PACKET, 0, '?'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermKey k;
    ASSERT_TRUE(TermKeyFromCurses(c.code, c.isKeyCode, c.extended, &k));
    EXPECT_EQ(k.vk, c.vk);
    EXPECT_EQ(k.modifiers, c.modifiers);
    EXPECT_EQ(k.ch, c.ch);
  }
  TermKey k;
  EXPECT_FALSE(TermKeyFromCurses(604, true, "kXYZ5", &k));
  EXPECT_EQ(TermKeyFromChar('f', true).modifiers, kModAlt);
}

// A click on a scroll bar: the arrows move a line, the track pages towards the side of the
// thumb that was clicked, for both bars alike; the thumb is where the renderer draws it.
struct BarClick {
  int pos;
  int at;
  int code;
};

TEST(TermScrollBars, AClickOnTheTrackPagesTowardsTheSideClicked) {
  // A bar on cells 10 to 29: arrows on 10 and 29, the track between; 100 positions, a page of
  // 10, so the thumb is on cell 11 at the start, 20 at position 45 (half way, to the nearest
  // cell) and 28 at the end.
  const std::vector<BarClick> cases = {
      {0, 10, SB_LINEUP},    {0, 29, SB_LINEDOWN}, {0, 11, -1},          {0, 12, SB_PAGEDOWN},
      {0, 28, SB_PAGEDOWN},  {45, 12, SB_PAGEUP},  {45, 19, SB_PAGEUP},  {45, 20, -1},
      {45, 21, SB_PAGEDOWN}, {45, 27, SB_PAGEDOWN}, {90, 11, SB_PAGEUP}, {90, 27, SB_PAGEUP},
      {90, 28, -1},
  };
  for (const bool vertical : {true, false}) {
    for (const BarClick& c : cases) {
      SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") + " pos " + std::to_string(c.pos) + " at " +
                   std::to_string(c.at));
      ScrollInfo info{SIF_ALL, 0, 99, 10, c.pos, 0};
      EXPECT_EQ(TermScrollBarCode(vertical, c.at, 10, 30, info), c.code);
    }
  }
}

TEST(TermKeys, AProgramWithoutATerminalStaysHeadless) {
  // The test runs with its output captured, or with VN_HEADLESS=1: never the terminal.
  setenv("VN_HEADLESS", "1", 1);
  EXPECT_FALSE(FrontEndChooseForProgram());
  unsetenv("VN_HEADLESS");
  HeadlessStart(HeadlessOptions{false});
}

// ---- The terminal in tmux ----------------------------------------------------------------------

class TmuxTest : public vntest::TmuxTest<::testing::TestWithParam<std::pair<int, int>>> {
 protected:
  std::pair<int, int> TerminalSize() const override { return GetParam(); }
  // The fixture of termfront/<name>, compared with the pane.
  static std::string Fixture(const std::string& name, const std::string& pane) {
    return vntest::PaneFixture("termfront", name, pane);
  }

};

TEST_P(TmuxTest, AUserFillsTheDialogUsesTheMenuAndAnswersAMessageBox) {
  const auto [cols, rows] = GetParam();
  const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
  Type(VN_TERMDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Cliente")) << Pane();
  // Typed into the focused name field, accented letters as the user types them.
  Type("Jos\u00E9");
  ASSERT_TRUE(WaitFor("Jos\u00E9")) << Pane();
  // Tab to the check box, Space checks it.
  Keys({"Tab", "Space"});
  ASSERT_TRUE(WaitFor("[X] Activo")) << Pane();
  // Alt+F opens the menu, M chooses Mensaje; the message box asks; N answers No.
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"m"});
  ASSERT_TRUE(WaitFor("Guardar los cambios")) << Pane();
  const std::string box = SettledPane();
  EXPECT_EQ(box, Fixture("box-" + size + ".txt", box));
  Keys({"n"});
  ASSERT_TRUE(WaitFor("Respuesta: No")) << Pane();
  const std::string answered = SettledPane();
  EXPECT_EQ(answered, Fixture("answered-" + size + ".txt", answered));
  // Fichero > Salir through the mouse-free path: F10, then the mnemonic.
  Keys({"F10", "s"});
  ASSERT_TRUE(WaitFor("$ ")) << Pane();
  // The terminal answers normally again: echo and line editing are back.
  Type("echo fin-$((40+2)); stty -a | tr ' ;' '\\n\\n' | grep -x -- '-\\?icanon'");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("fin-42")) << Pane();
  ASSERT_TRUE(WaitFor("\nicanon")) << Pane();
  EXPECT_EQ(Pane().find("-icanon"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TmuxTest, ::testing::Values(std::make_pair(80, 24), std::make_pair(120, 40)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace

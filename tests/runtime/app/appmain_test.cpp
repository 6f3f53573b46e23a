// The main window: it opens with the bar of the application's menu; a chosen entry (by the
// mouse's menu command, or by the keyboard: Alt+letter, F10, arrows, Enter, Esc) runs its
// command through the program's dispatcher; help entries open the About box; closing asks the
// exit question and is refused while child programs run.
#include "runtime/app/appinstall.h"
#include "runtime/app/appmain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winmsg.h"
#include "platform/winqueue.h"
#include "runtime/app/appstart.h"
#include "runtime/core/apphelp.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datainstall.h"
#include "runtime/output/outputinstall.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/menubar.h"
#include "runtime/screens/screensinstall.h"
#include "support/screentest.h"
#include "support/tmux.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

// Kept outside the fixture because the dispatcher is a plain function with no state of its own.
// SetUp empties it, and a test that loops over cases has to empty it between them.
std::vector<std::string> gRun;  // "kind rest" of each command the dispatcher got

// Stands in for the program's dispatcher: it writes the command down, runs nothing and answers
// kStatusOk, so the window sees a success. The kind's number picks its name out of the comma list
// kProgKinds, which gives entries such as "MantMain COASI". Help goes on to the real dispatcher,
// so the About box does come up and leaves no entry in gRun.
Status RecordDispatch(uint32_t code, StrPair rest) {
  const uint16_t kind = ProgCodeKind(code);
  if (kind == kProgHelp) return ProgDispatch(code, rest);  // the runtime's own Help kind
  gRun.push_back(S(StrListItem(_lit(kProgKinds), ',', kind)) + " " + S(rest));
  return kStatusOk;
}

// Runs the real installers of all five layers on the headless platform; only the dispatcher is
// replaced. The doors, the dispatcher and the program kinds are global, so TearDown has to clear
// what SetUp filled.
class MainWindowTest : public vntest::ScreenTest {
 protected:
  MainWindowTest() : ScreenTest(std::string(VN_FIXTURES_DIR) + "/menubar") {}
  void SetUp() override {
    ScreenTest::SetUp();
    AppHelpReset();
    MenuBarReset();
    AppMainReset();
    // Both doors start empty, so what they hold afterwards comes from the installers below.
    gAppMainWindowOpen = nullptr;
    gAppAbout = nullptr;
    // The installers go from the lowest layer to the highest. The recording dispatcher is set
    // after them, so that nothing they install can take its place.
    CoreInstall();
    DataInstall();
    ScreensInstall();
    OutputInstall();
    AppInstall();
    gRun.clear();
    ProgSetDispatcher(&RecordDispatch);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentTitle, P("Contabilidad")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO")), kStatusOk);
  }
  void TearDown() override {
    ProgSetDispatcher(nullptr);
    // Help is the one kind these tests let through to its real runner, which stays in the global
    // table until it is removed here.
    ProgKindInstall(kProgHelp, nullptr);
    gAppMainWindowOpen = nullptr;
    gAppAbout = nullptr;
    AppMainReset();
    AppHelpReset();
    MenuBarReset();
    ScreenTest::TearDown();
  }
  // Opens the main window of a menu; false when it did not open with a bar.
  bool Open(const char* menu) {
    // The status alone proves too little: an unknown menu also answers kStatusOk and gives a
    // window without a bar, so the bar is checked as well.
    if (AppMainWindowOpen(P(menu)) != kStatusOk) return false;
    return plat::IsMenu(plat::GetMenu(AppMainWindow()));
  }
  // Counts the boxes recorded so far, not those on screen, so tests compare it with a count taken
  // before the action.
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }
  // Needs at least one recorded box, since back() on an empty list is undefined; callers check the
  // count first.
  static std::string LastBoxCaption() { return plat::HeadlessMessageBoxes().back().caption; }
};

// Choosing entries ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, ChoosingAnEntryRunsItsCommandThroughTheDispatcher) {
  ASSERT_TRUE(Open("TWO"));
  // In this menu 1500 is COACC and 1501 is COASI. Choosing the second one first shows that gRun
  // follows the order of the choices and not that of the menu.
  EXPECT_TRUE(plat::DriveMenu(1501));
  EXPECT_TRUE(plat::DriveMenu(1500));
  EXPECT_EQ(gRun, (std::vector<std::string>{"MantMain COASI", "MantMain COACC"}));
  // The window stays open after its commands ran.
  EXPECT_EQ(plat::DriveTop(), AppMainWindow());
}

TEST_F(MainWindowTest, AnEntryChosenFromAWindowInFrontRunsForTheMainWindow) {
  ASSERT_TRUE(Open("TWO"));
  const plat::Hwnd main = AppMainWindow();
  // A non-modal screen window in front, with a handler of its own.
  static std::vector<uint16_t> frontCodes;
  frontCodes.clear();
  plat::Hwnd front = ScreenWindowCreate(kWinKindMant, 0, P("Delante"), plat::Hmenu{}, 40, 10, &ScreenWndProc);
  ASSERT_TRUE(front);
  ASSERT_EQ(ScreenOpen(WinSpecParse(P("HELPA,1"))), kStatusOk);
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  ASSERT_EQ(ScreenActionSet([](uint16_t code) -> Status {
              // Notes the code and then declines it, so the front window's handler does not
              // swallow anything.
              frontCodes.push_back(code);
              return kStatusNotHandled;
            }, nullptr, nullptr),
            kStatusOk);
  WinStackShow(-1);
  // Addressed to the main window while another one is in front. Being posted, it waits in the
  // queue until DrivePump takes it out.
  plat::PostMessage(main, plat::WM_COMMAND, plat::MAKEWPARAM(1501, 0), 0);
  plat::DrivePump();
  EXPECT_EQ(gRun, (std::vector<std::string>{"MantMain COASI"}));
  // The front window may see other codes; it just must not get the menu's command as an action of
  // its own.
  for (uint16_t code : frontCodes) EXPECT_NE(KeyCodeAction(code), kActCommand) << code;
}

TEST_F(MainWindowTest, TheKeyboardReachesTheMenuBar) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> keys;  // virtual key, modifiers
    std::vector<std::string> run;
    const char* aboutCaption;  // the box that came up, or null
  };
  const uint32_t alt = plat::kModAlt;
  // Opening the F menu lights its first entry, COACC, so Enter alone runs that one. The menu's
  // last entry is COASI, which is why Up from the first lands there, as Down does. VK_F1 + 9 is
  // F10, the function keys being numbered in sequence. In the last two cases the final Enter must
  // find no open menu.
  const Case cases[] = {
      {"Alt+letter and Enter", {{'F', alt}, {plat::VK_RETURN, 0}}, {"MantMain COACC"}, nullptr},
      {"arrows", {{'F', alt}, {plat::VK_DOWN, 0}, {plat::VK_RETURN, 0}}, {"MantMain COASI"}, nullptr},
      {"Up wraps round", {{'F', alt}, {plat::VK_UP, 0}, {plat::VK_RETURN, 0}}, {"MantMain COASI"}, nullptr},
      {"a letter in the open menu", {{'F', alt}, {'A', 0}}, {"MantMain COASI"}, nullptr},
      {"F10 then Right to the next bar item", {{plat::VK_F1 + 9, 0}, {plat::VK_RIGHT, 0}, {plat::VK_RETURN, 0}}, {}, "Acerca de"},
      {"Alt+letter of the second item", {{'Y', alt}, {plat::VK_RETURN, 0}}, {}, "Acerca de"},
      {"Esc closes without running", {{'F', alt}, {plat::VK_DOWN, 0}, {plat::VK_ESCAPE, 0}, {plat::VK_RETURN, 0}}, {}, nullptr},
      {"an unknown Alt+letter opens nothing", {{'Q', alt}, {plat::VK_RETURN, 0}}, {}, nullptr},
  };
  ASSERT_TRUE(Open("TWO"));
  for (const Case& c : cases) {
    gRun.clear();
    const size_t boxes = Boxes();
    for (auto [vk, modifiers] : c.keys) plat::DriveKey(vk, modifiers);
    EXPECT_EQ(gRun, c.run) << c.name;
    if (c.aboutCaption != nullptr) {
      // Asserted rather than expected, because the caption is read from the last box.
      ASSERT_EQ(Boxes(), boxes + 1) << c.name;
      EXPECT_EQ(LastBoxCaption(), c.aboutCaption) << c.name;
    } else {
      EXPECT_EQ(Boxes(), boxes) << c.name;
    }
    // A menu left open by one case would take the keys of the next.
    plat::DriveMenuClose();
  }
}

TEST_F(MainWindowTest, AnOpenMenuIsDrawnUntilEscClosesIt) {
  plat::HeadlessOptions options;
  options.echoToStderr = false;
  options.cellColumns = 80;
  options.cellRows = 24;
  // Restarted with a grid of character cells before the window opens, so that DriveScreen has text
  // to search.
  plat::HeadlessStart(options);
  ASSERT_TRUE(Open("TWO"));
  // The word must be absent first; otherwise finding it later would not prove that the menu was
  // drawn.
  EXPECT_EQ(plat::DriveScreen().find("Asientos"), std::string::npos);
  plat::DriveKey('F', plat::kModAlt);
  EXPECT_NE(plat::DriveScreen().find("Asientos"), std::string::npos);
  plat::DriveKey(plat::VK_ESCAPE);
  EXPECT_EQ(plat::DriveScreen().find("Asientos"), std::string::npos);
  EXPECT_TRUE(gRun.empty());
}

// Closing ------------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, TheExitEntryAsksTheExitQuestion) {
  struct Case {
    const char* name;
    int answer;
    bool closed;
  };
  const Case cases[] = {{"no keeps it open", plat::IDNO, false}, {"yes closes it", plat::IDYES, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Open("NESTED")) << c.name;  // its entry 1 is "Fin,Exit"
    const plat::Hwnd main = AppMainWindow();
    const size_t boxes = Boxes();
    // The answer is queued before the entry is chosen, because the question comes up while
    // DriveMenu is still running.
    plat::DriveAnswer(c.answer);
    EXPECT_TRUE(plat::DriveMenu(1501)) << c.name;
    ASSERT_EQ(Boxes(), boxes + 1) << c.name;
    EXPECT_NE(plat::HeadlessMessageBoxes().back().text.find("Desea Cerrar la aplicacion? (0 Pantallas, 0 Ventanas)"),
              std::string::npos);
    EXPECT_EQ(plat::IsWindow(main), !c.closed) << c.name;
    EXPECT_EQ(plat::DriveQuitQueued(), c.closed) << c.name;
    // Empty after either answer: leaving is not recorded as a command.
    EXPECT_TRUE(gRun.empty()) << c.name;
    // After "no" the window is still there. It is destroyed, and the records, platform and window
    // stack start afresh, so the next case can open its own.
    if (plat::IsWindow(main)) plat::DestroyWindow(main);
    WinRecordResetAll();
    plat::HeadlessStart(plat::HeadlessOptions{false});
    WinStackReset();
  }
}

TEST_F(MainWindowTest, ClosingWithoutAQuestionOrRefusedWhileChildrenRun) {
  ASSERT_TRUE(Open("TWO"));
  // The question reports this count in both figures, so 2 gives "(2 Pantallas, 2 Ventanas)".
  gAppChildRunningCount = []() -> uint16_t { return 2; };
  // True although the window stays open, so the result does not tell whether it closed; IsWindow
  // does.
  EXPECT_TRUE(plat::DriveCloseTop());
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("(2 Pantallas, 2 Ventanas)"), std::string::npos);
  EXPECT_TRUE(plat::IsWindow(AppMainWindow()));

  gAppChildRunningCount = nullptr;
  VarSysSetBits(kSysAuxStat, kAuxStatNoExitQuestion, true);
  // The handle is taken before closing, as the check below asks about a window that should be gone
  // by then.
  const plat::Hwnd main = AppMainWindow();
  EXPECT_TRUE(plat::DriveCloseTop());
  // Still the one box from the refused attempt: this close asked nothing.
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_FALSE(plat::IsWindow(main));
}

TEST_F(MainWindowTest, ACommandAChildProgramTookDoesNotRunHere) {
  static std::vector<std::string> children;
  children.clear();
  // Gets the whole command before the dispatcher does. kStatusOk means a child took it, so COACC
  // never reaches gRun; for COASI the other status makes the main window run it itself.
  gAppChildProgramRun = [](StrPair command) -> Status {
    children.push_back(S(command));
    return S(command).find("COACC") != std::string::npos ? kStatusOk : kStatusFeatureRemoved;
  };
  ASSERT_TRUE(Open("TWO"));
  plat::DriveMenu(1500);
  plat::DriveMenu(1501);
  EXPECT_EQ(children, (std::vector<std::string>{"MantMain COACC", "MantMain COASI"}));
  EXPECT_EQ(gRun, (std::vector<std::string>{"MantMain COASI"}));
}

TEST_F(MainWindowTest, AFailingCommandIsShownAndTheWindowGoesOn) {
  ProgSetDispatcher([](uint32_t, StrPair) -> Status { return kStatusFileNotFound; });
  ASSERT_TRUE(Open("TWO"));
  plat::DriveMenu(1500);
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(plat::DriveTop(), AppMainWindow());
}

TEST_F(MainWindowTest, TheCaptionEndsWithTheHelpSite) {
  // Set before opening and removed before the caption is read, so the site must have gone into the
  // caption when the window opened.
  plat::EnvSet(kHelpSiteSetting, "https://ayuda.example");
  ASSERT_TRUE(Open("TWO"));
  plat::EnvUnset(kHelpSiteSetting);
  const std::string caption = plat::GetWindowText(AppMainWindow());
  // rfind from position 0 can match only at the start, which makes this a test of how the caption
  // begins.
  EXPECT_EQ(caption.rfind(" Contabilidad  |  ", 0), 0u) << caption;
  EXPECT_NE(caption.find("|  https://ayuda.example  "), std::string::npos) << caption;
}

TEST_F(MainWindowTest, WithoutAMenuTheWindowOpensWithoutABar) {
  EXPECT_EQ(AppMainWindowOpen(P("NOSUCH")), kStatusOk);
  ASSERT_TRUE(AppMainWindow());
  EXPECT_FALSE(plat::GetMenu(AppMainWindow()));
  EXPECT_EQ(Boxes(), 0u);
}

// In the terminal ------------------------------------------------------------------------------------

// The main window of a small runtime program in a terminal of 80 by 24 and of 120 by 40, as a
// user drives it.
class MenuTerminalTest : public vntest::TmuxTest<::testing::TestWithParam<std::pair<int, int>>> {
 protected:
  std::pair<int, int> TerminalSize() const override { return GetParam(); }
  // Each terminal size has its own expected pane: "main" at 80 by 24 is main-80x24.txt.
  std::string Fixture(const std::string& name, const std::string& pane) const {
    const auto [cols, rows] = GetParam();
    return vntest::PaneFixture("menubar", name + "-" + std::to_string(cols) + "x" + std::to_string(rows) + ".txt", pane);
  }
  // Waits for the program's prompt, so that no key is sent before the program is there to read it.
  void Start() {
    Type(std::string(VN_MENUDEMO) + " " + VN_FIXTURES_DIR + "/menubar");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor("Elija en el men")) << Pane();
  }
};

TEST_P(MenuTerminalTest, AUserOpensAMenuMovesChoosesAndClosesIt) {
  Start();
  const std::string shown = SettledPane();
  EXPECT_EQ(shown, Fixture("main", shown));
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Asientos")) << Pane();
  const std::string open = SettledPane();
  EXPECT_EQ(open, Fixture("open", open));
  // The lit item is a colour the pane's text does not show; Enter tells which one it is.
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitFor("Elegida: MantMain COASI")) << Pane();
  const std::string chosen = SettledPane();
  EXPECT_EQ(chosen, Fixture("chosen", chosen));
  // Esc closes an open menu and nothing runs.
  Keys({"F10"});
  ASSERT_TRUE(WaitFor("Asientos")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Asientos")) << Pane();
  // Closing the menu must restore the pane exactly, the line with the earlier choice included.
  EXPECT_EQ(SettledPane(), chosen);
  // The About box from the second bar item, closed with Enter.
  Keys({"M-y"});
  ASSERT_TRUE(WaitFor("Acerca de")) << Pane();
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitFor("Version 2.20")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Version 2.20")) << Pane();
  // Salir asks the exit question; yes ends the program and gives the terminal back.
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  // The last command is still the one chosen at the start: neither the About box nor leaving
  // replaced it.
  ASSERT_TRUE(WaitFor("last=MantMain COASI")) << Pane();
  Type("echo usable");
  Keys({"Enter"});
  // The line break matters: the typed "echo usable" is on the pane too, and only the shell's
  // output has the word at the start of a line.
  EXPECT_TRUE(WaitFor("\nusable")) << Pane();
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuTerminalTest,
                         ::testing::Values(std::make_pair(80, 24), std::make_pair(120, 40)), [](const auto& info) {
                           // Names each run by its size, such as 80x24, since test names may hold
                           // only letters, digits and underscores.
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace rt

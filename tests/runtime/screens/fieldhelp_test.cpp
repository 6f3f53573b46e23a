// Field help: the entries a field offers (the help text, its windows with their titles), the
// command of each choice (help codes of one and two HELP$ items, the built-in applets, the
// MantMain default kind), and what F1 runs: the help text at once, or the popup's choice.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/fieldhelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/apphelp.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/screensinstall.h"
#include "support/screentest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

std::vector<std::string> gCommands;

class FieldHelpTest : public vntest::ScreenTest {
 protected:
  FieldHelpTest() : ScreenTest(std::string(VN_FIXTURES_DIR) + "/menubar") {}
  void SetUp() override {
    ScreenTest::SetUp();
    FieldHelpReset();
    AppHelpReset();
    gCommands.clear();
  }
  void TearDown() override {
    HookRegister<kHookFieldHelp>(nullptr);
    AcceptReset();
    FieldHelpReset();
    AppHelpReset();
    ScreenTest::TearDown();
  }
  // A window of the screen with its controls, the cursor in field `field`.
  const WindowRecord* Open(const char* screen, uint16_t field) {
    plat::Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Ayuda"), plat::Hmenu{}, 80, 24, &ScreenWndProc);
    EXPECT_TRUE(h);
    EXPECT_EQ(ScreenOpen(WinSpecParse(P(std::string(screen) + ",1"))), kStatusOk);
    EXPECT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    WinStackShow(-1);
    WindowRecord* w = WinRecordAt(kWinRecCurrent);
    if (w != nullptr) w->currentField = field;
    return w;
  }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }
};

TEST_F(FieldHelpTest, EntriesAndCommandsOfAField) {
  struct Case {
    const char* screen;
    uint16_t field;
    const char* list;
    std::vector<std::string> commands;  // of choices 1, 2, ...
  };
  const Case cases[] = {
      {"HELPA", 1, "Ayuda,Ventana Desconocida 1,Clientes",
       {"Help AYUDA.HLP,1", kFieldHelpCalculator, "MantMain COCLI,,,,,,,,Clientes"}},
      // With the help text, one window makes two entries.
      {"HELPA", 2, "Ayuda,Ventana Desconocida 1", {"Help AYUDA.HLP,2", "MantMain COPRO"}},
      {"HELPA", 3, "Ayuda", {"Help AYUDA.HLP,3"}},
      // Without a help text one window offers nothing; two are offered; a kind stays.
      {"HELPB", 2, "", {"MantMain COPRO"}},
      {"HELPB", 1, "Ventana Desconocida 1,Ventana Desconocida 2", {"MantMain COCLI", "MantMain COFAC"}},
      // Two HELP$ items: the field number as two more digits of a four-digit code.
      {"HELPC", 5, "Ayuda", {"Help LARGA.HLP,105"}},
  };
  for (const Case& c : cases) {
    const WindowRecord* w = Open(c.screen, c.field);
    ASSERT_NE(w, nullptr) << c.screen;
    const bool withHelp = ScreenParam(kParmHelp, 0).len != 0;
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(AppFieldHelpList(c.field, withHelp)), c.list) << c.screen << " " << c.field;
    for (size_t i = 0; i < c.commands.size(); ++i) {
      EXPECT_EQ(S(AppFieldHelpCommand(c.field, static_cast<uint16_t>(i + 1), withHelp)), c.commands[i])
          << c.screen << " " << c.field << " choice " << i + 1;
    }
    TmpMark(m);
    WinClose(kWinRecCurrent);
  }
}

TEST_F(FieldHelpTest, OneEntryShowsTheHelpTextOfTheFieldAtOnce) {
  const WindowRecord* w = Open("HELPA", 3);
  EXPECT_EQ(AppFieldHelp(w, nullptr), kStatusOk);
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(plat::HeadlessMessageBoxes()[0].caption, "Ayuda del campo");
  EXPECT_EQ(VarSysGet(kSysCurEdFld), 3);
}

TEST_F(FieldHelpTest, ThePopupsChoiceRuns) {
  gScreensDoors.fieldHelpCommandRun = [](uint16_t, StrPair command, uint16_t kind) -> Status {
    gCommands.push_back(S(command) + "/" + std::to_string(kind));
    return kStatusOk;
  };
  struct Case {
    const char* name;
    uint32_t popup;   // the popup-menu item id chosen, 0 none
    Status status;
    size_t boxes;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"the help text", 1700, kStatusOk, 1, {}},
      {"a window runs as a screen command", 1702, kFieldHelpRan, 0, {"MantMain COCLI,,,,,,,,Clientes/5"}},
      {"dismissed", 0, kStatusOk, 0, {}},
  };
  for (const Case& c : cases) {
    gCommands.clear();
    const size_t before = Boxes();
    const WindowRecord* w = Open("HELPA", 1);
    plat::DrivePopupAnswer(c.popup);
    EXPECT_EQ(AppFieldHelp(w, nullptr), c.status) << c.name;
    EXPECT_EQ(Boxes() - before, c.boxes) << c.name;
    EXPECT_EQ(gCommands, c.commands) << c.name;
    WinClose(kWinRecCurrent);
  }
}

TEST_F(FieldHelpTest, TheCalculatorOfALoneWindowRunsAtOnceAndFillsTheField) {
  ExpInit();
  AcceptReset();
  CoreInstall();
  DataInstall();
  ScreensInstall();
  const WindowRecord* w = Open("CALC", 1);
  ASSERT_EQ(S(AppFieldHelpList(1, false)), "");  // nothing to offer: the Accept item runs
  ASSERT_TRUE(plat::HeadlessScript("TEXT 12\nKEY TAB\nTEXT 30\nCLICK 3100"));
  EXPECT_EQ(AppFieldHelp(w, nullptr), kStatusOk);
  uint16_t m = TmpMark(kTmpCurrent);
  // The applet's last value ('Tot:', two decimals), unquoted, is the field's.
  EXPECT_EQ(S(StrTrim(ScreenFieldGet(0, 1), kTrimBoth)), "30.00");
  TmpMark(m);
}

TEST_F(FieldHelpTest, AMissingHelpCodeSaysThereIsNoPage) {
  const WindowRecord* w = Open("HELPB", 2);  // no HELP$: F1 without the hook shows nothing
  EXPECT_EQ(ScreenFieldHelpRun(nullptr), kStatusOk);
  EXPECT_EQ(Boxes(), 0u);
  WinClose(kWinRecCurrent);
  w = Open("HELPC", 4);  // LARGA.HLP has no code 104
  EXPECT_EQ(AppFieldHelp(w, nullptr), kStatusOk);
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(plat::HeadlessMessageBoxes()[0].caption, "P\xE1ginas de Ayuda");
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("LARGA.HLP,104"), std::string::npos);
}

TEST_F(FieldHelpTest, F1GoesToTheHookWhenOneIsSet) {
  Open("HELPA", 3);
  EXPECT_EQ(ScreenFieldHelpRun(nullptr), kStatusOk);  // no hook: the help text of HELP$
  ASSERT_EQ(Boxes(), 1u);
  HookRegister<kHookFieldHelp>([](const WindowRecord* w, WinPointFn) -> Status {
    gCommands.push_back("hook " + std::to_string(w->currentField));
    return kStatusOk;
  });
  EXPECT_EQ(ScreenFieldHelpRun(nullptr), kStatusOk);
  EXPECT_EQ(gCommands, (std::vector<std::string>{"hook 3"}));
  EXPECT_EQ(Boxes(), 1u);
}

}  // namespace
}  // namespace rt

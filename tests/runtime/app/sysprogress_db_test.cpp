// The long-statement popup against the private server, headless on an 80 by 24 screen: with the
// programs' callback in hook slot 23, a statement that sleeps a second and a half shows
// "Proceso en progreso....." in front of the window the user works in while the server works,
// and the popup is gone, the window stack and the focus as they were, once the answer came; a
// short statement shows nothing. What the screen showed is caught by a callback that wraps the
// programs' own. In a terminal, a user sees the popup come and go over a small program's window.
#include "runtime/app/sysprogress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/data/sql.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "support/rttest.h"
#include "support/tmux.h"

namespace rt {
namespace {

using plat::Hwnd;
using vntest::P;

constexpr uint32_t kStyleDialog = 0x80C80080;
constexpr char kShown[] = "Proceso en progreso.....";

int gWaitsShown = 0;     // waits during which the popup was up
std::string gScreen;     // the screen at the last of them
bool gFocusKept = true;  // the focus stayed where the user had it at every wait
Hwnd gFocus;

Status Watch(uint16_t event) {
  const Status s = SysProgressHook(event);
  if (event == kSqlProgressWait && SysProgressShown()) {
    ++gWaitsShown;
    gScreen = plat::DriveScreen();
  }
  if (plat::GetFocus() != gFocus) gFocusKept = false;
  return s;
}

class SysProgressDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    options.cellColumns = 80;
    options.cellRows = 24;
    plat::HeadlessStart(options);
    WinStackReset();
    WinCellReset();
    const std::string host = vntest::TestPgHost();
    ASSERT_FALSE(host.empty());
    ASSERT_EQ(sqlConnect(P(host), P("postgres"), P("postgres"), P(""), 0), kStatusOk);
    HookRegister<kHookSqlProgress>(&Watch);
    gWaitsShown = 0;
    gScreen.clear();
    gFocusKept = true;
    // The window the user works in, with the focus in its field.
    window_ = WinCreate(P("Cuentas"), P("Cuentas"), kStyleDialog, 40, 30, 400, 300, plat::Hmenu{}, nullptr);
    ASSERT_TRUE(window_);
    WinStackShow(-1);
    field_ = plat::CreateWindowEx(0, "EDIT", "43000001", plat::WS_CHILD | plat::WS_VISIBLE, 8, 16, 120, 16, window_,
                                  2000);
    plat::SetFocus(field_);
    gFocus = field_;
  }
  void TearDown() override {
    HookRegister<kHookSqlProgress>(nullptr);
    sqlDisconnectAll();
    SysProgressReset();
    plat::WinSystemReset();
    WinStackReset();
    WinCellReset();
    RuntimeTest::TearDown();
  }
  static Status Run(const std::string& sql) { return sqlExec(P(sql), kSqlSlotAny, nullptr); }

  Hwnd window_, field_;
};

TEST_F(SysProgressDbTest, AStatementOfASecondAndAHalfShowsThePopupWhileTheServerWorks) {
  ASSERT_EQ(Run("SELECT pg_sleep(1.5)"), kStatusOk);
  EXPECT_GT(gWaitsShown, 0);
  const size_t at = gScreen.find(kShown);
  ASSERT_NE(at, std::string::npos) << gScreen;
  // On the middle rows, over the user's window, which still shows round it.
  const int row = static_cast<int>(std::count(gScreen.begin(), gScreen.begin() + static_cast<ptrdiff_t>(at), '\n'));
  EXPECT_GE(row, 10) << gScreen;
  EXPECT_LE(row, 13) << gScreen;
  EXPECT_NE(gScreen.find("Cuentas"), std::string::npos) << gScreen;
  // Gone with the answer; nothing else changed.
  EXPECT_FALSE(SysProgressShown());
  EXPECT_EQ(plat::DriveScreen().find(kShown), std::string::npos);
  EXPECT_TRUE(gFocusKept);
  EXPECT_EQ(plat::GetFocus(), field_);
  EXPECT_EQ(WinStackTop(), window_);
  EXPECT_EQ(WinStackCount(), 1);
}

TEST_F(SysProgressDbTest, AShortStatementShowsNothing) {
  ASSERT_EQ(Run("SELECT pg_sleep(0.2)"), kStatusOk);
  EXPECT_EQ(gWaitsShown, 0);
  EXPECT_FALSE(SysProgressShown());
  EXPECT_TRUE(gFocusKept);
  // A long one after it is timed from its own start and shows the popup.
  ASSERT_EQ(Run("SELECT pg_sleep(1.3)"), kStatusOk);
  EXPECT_GT(gWaitsShown, 0);
  EXPECT_FALSE(SysProgressShown());
}

// In the terminal ----------------------------------------------------------------------------------

class ProgressTerminalTest : public vntest::TmuxTest<::testing::Test> {};

TEST_F(ProgressTerminalTest, AUserSeesThePopupWhileTheStatementRunsAndThenTheWindowAgain) {
  const std::string host = vntest::TestPgHost();
  ASSERT_FALSE(host.empty());
  Type(std::string(VN_PROGRESSDEMO) + " " + host + " 2.5");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("F5 consulta, Esc sale")) << Pane();
  Keys({"F5"});
  ASSERT_TRUE(WaitFor(kShown)) << Pane();
  const std::string pane = Pane();
  // Over the middle of the screen, the window round it still shown.
  const size_t at = pane.find(kShown);
  const size_t lineStart = pane.rfind('\n', at) + 1;
  const int row = static_cast<int>(std::count(pane.begin(), pane.begin() + static_cast<ptrdiff_t>(at), '\n'));
  EXPECT_GE(row, 10) << pane;
  EXPECT_LE(row, 13) << pane;
  int column = 0;  // characters, not bytes: the frame is drawn with UTF-8 line characters
  for (size_t i = lineStart; i < at; ++i) column += (static_cast<unsigned char>(pane[i]) & 0xC0) != 0x80;
  EXPECT_EQ(column, (80 - 24) / 2) << pane;
  EXPECT_NE(pane.find("Consultando..."), std::string::npos) << pane;
  EXPECT_NE(pane.find("Consultas"), std::string::npos) << pane;
  // Gone when the answer comes; the window says so.
  ASSERT_TRUE(WaitFor("Consulta terminada 1")) << Pane();
  EXPECT_EQ(Pane().find(kShown), std::string::npos) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("runs=1")) << Pane();
}

}  // namespace
}  // namespace rt

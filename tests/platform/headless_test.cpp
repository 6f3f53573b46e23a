#include "platform/headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/winfront.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"

namespace {

using namespace plat;

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/platform/";

// A small form: a name field (2000), a second field (2001) and an "Ok" button (3100). Ok asks
// whether to save; a yes keeps the name and closes the form, which ends the program's wait.
std::string g_saved;

LRESULT FormProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == 3100 && HIWORD(w) == BN_CLICKED) {
    if (MessageBox(h, "\xBFGrabar?", "Solicitud de Informaci\xF3n", MB_YESNO | MB_ICONQUESTION) == IDYES) {
      g_saved = GetDlgItemText(h, 2000);
      DestroyWindow(h);
    }
    return 0;
  }
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(h, m, w, l);
}

Hwnd MakeForm() {
  RegisterClass(WndClass{"Form", 0, FormProc});
  Hwnd form = CreateWindowEx(0, "Form", "Clientes", WS_CAPTION | WS_VISIBLE, 0, 0, 400, 200, Hwnd{}, 0);
  Hwnd name = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 8, 8, 160, 16, form, 2000);
  CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 8, 32, 160, 16, form, 2001);
  CreateWindowEx(0, "BUTTON", "Ok", WS_CHILD | WS_VISIBLE, 8, 56, 96, 16, form, 3100);
  SetFocus(name);
  return form;
}

// The wait loop of a program: take and dispatch until the quit (0) or an error (-1).
int RunLoop() {
  Msg m;
  int r;
  while ((r = GetMessage(&m, Hwnd{}, 0, 0)) > 0) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
  return r;
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VN_SCRIPT");
    HeadlessStart(HeadlessOptions{false});
    g_saved.clear();
  }
  void TearDown() override { unsetenv("VN_SCRIPT"); }
};

TEST_F(HeadlessTest, ScriptLinesAreUnderstoodOrRefusedWithTheirLine) {
  struct Case {
    const char* line;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {"  yes  ", ""},
      {"# a remark", ""},
      {"", ""},
      {"KEY shift+tab", ""},
      {"KEY CTRL+]", ""},
      {"KEY F11", ""},
      {"KEY 0x70", ""},
      {"TEXT two words", ""},
      {"CLICK 3100", ""},
      {"PICK 3200 4 double", ""},
      {"MENU 1501", ""},
      {"POPUP 0", ""},
      {"CLOSE", ""},
      {"KEY F13", "line 1: unknown key \"F13\""},
      {"KEY SHIFT", "line 1: a key press names exactly one key"},
      {"KEY A+B", "line 1: a key press names exactly one key"},
      {"PICK 3200", "line 1: PICK needs a control id and an item number"},
      {"PICK 3200 1 TWICE", "line 1: PICK ends with DOUBLE, RIGHT or nothing"},
      {"CLICK here", "line 1: CLICK needs a control id"},
      {"YES please", "line 1: not understood: \"YES please\""},
      {"TEXT", "line 1: TEXT needs the text to type"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool ok = HeadlessScript(c.line, &error);
    EXPECT_EQ(ok, *c.error == '\0') << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST_F(HeadlessTest, AScriptFileDrivesAWholeSession) {
  std::string error;
  ASSERT_TRUE(HeadlessScriptFile(kFixtures + "session.script", &error)) << error;
  Hwnd form = MakeForm();
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(g_saved, "Se\xF1or");  // typed as UTF-8 in the file, Windows-1252 inside
  EXPECT_FALSE(IsWindow(form));
  ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(HeadlessMessageBoxes()[0].answer, IDYES);
  EXPECT_FALSE(HeadlessMessageBoxes()[0].ownerEnabled);
  EXPECT_EQ(HeadlessInputLeft(), 1u);  // the Esc after the form closed
}

TEST_F(HeadlessTest, TheDriverActsAndReadsBackLikeAUser) {
  Hwnd form = MakeForm();
  ASSERT_TRUE(DriveType("Ana"));
  EXPECT_EQ(DriveText(2000), "Ana");
  EXPECT_EQ(DriveFocus(), GetDlgItem(form, 2000));
  EXPECT_EQ(DriveTop(), form);
  DriveAnswer(IDNO);
  ASSERT_TRUE(DriveClickId(3100));
  EXPECT_TRUE(IsWindow(form));
  EXPECT_EQ(g_saved, "");
  DriveAnswer(IDYES);
  ASSERT_TRUE(DriveClickId(3100));
  EXPECT_EQ(g_saved, "Ana");
  EXPECT_TRUE(DriveQuitQueued());
  EXPECT_FALSE(DriveTop());
}

TEST_F(HeadlessTest, DescribeShowsTheTreeWithItsState) {
  Hwnd form = MakeForm();
  EnableWindow(GetDlgItem(form, 2001), false);
  EXPECT_EQ(DriveDescribe(),
            "Form \"Clientes\" [active]\n"
            "  EDIT #2000 \"\" [focus]\n"
            "  EDIT #2001 \"\" [disabled]\n"
            "  BUTTON #3100 \"Ok\"\n");
}

TEST_F(HeadlessTest, ScriptInputForADisabledControlIsDroppedAndTheNextLineGoesOn) {
  Hwnd form = MakeForm();
  EnableWindow(GetDlgItem(form, 2001), false);
  ASSERT_TRUE(HeadlessScript("CLICK 2001\nCLICK 4242\nTEXT z\nCLOSE"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunLoop(), 0);  // CLOSE destroys the form, which posts the quit
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("plat: headless input dropped: CLICK 2001: the window is disabled"), std::string::npos) << err;
  EXPECT_NE(err.find("CLICK 4242: the window on top has no control with id 4242"), std::string::npos) << err;
  EXPECT_FALSE(IsWindow(form));
}

// Busy work that polls takes the next input line as a wait would, but not past a WAIT: the lines
// after it are for the program's next real wait.
TEST_F(HeadlessTest, WaitHoldsTheLinesAfterItFromAPollUntilTheProgramWaits) {
  MakeForm();
  std::string error;
  ASSERT_TRUE(HeadlessScript("TEXT a\nWAIT\nTEXT b", &error)) << error;
  for (int i = 0; i < 3; ++i) FrontEndPollInput();
  EXPECT_EQ(HeadlessInputLeft(), 2u) << "the WAIT and what follows it are kept";
  EXPECT_EQ(FrontEndCurrent().WaitForInput(std::nullopt), FrontEnd::WaitResult::kInput);
  EXPECT_EQ(HeadlessInputLeft(), 0u);
}

TEST_F(HeadlessTest, AProgramTakesItsAnswersFromTheScriptNamedInTheEnvironment) {
  setenv("VN_SCRIPT", (kFixtures + "answers.script").c_str(), 1);
  FrontEndInstall(nullptr);  // as at program start: the front end comes from the environment
  EXPECT_EQ(MessageBox(Hwnd{}, "a", "b", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBox(Hwnd{}, "a", "b", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(Hwnd{}, "a", "b", MB_RETRYCANCEL), IDRETRY);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(Hwnd{}, "a", "b", MB_OK), IDNOANSWER);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("-> no answer"), std::string::npos);
}

TEST_F(HeadlessTest, AScriptWithALineNotUnderstoodIsReported) {
  setenv("VN_SCRIPT", (kFixtures + "bad.script").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(HeadlessFromEnvironment());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plat: VN_SCRIPT: line 2: not understood: \"JUMP 3\"\n");
  EXPECT_EQ(HeadlessInputLeft(), 2u);  // "TEXT ok" was kept
  setenv("VN_SCRIPT", (kFixtures + "missing.script").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(HeadlessFromEnvironment());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read the script file"), std::string::npos);
}

// A whole program run in a child process: its script types two letters and answers one box,
// then runs out. The wait loop must end with an error, not hang, and the second box must come
// back unanswered; the exit code says which of those happened.
void RunProgramWithExhaustedScript() {
  setenv("VN_SCRIPT", (kFixtures + "exhausted.script").c_str(), 1);
  WinSystemReset();  // no front end: the first use takes the environment's
  Hwnd form = MakeForm();
  const int loop = RunLoop();
  const std::string typed = GetDlgItemText(form, 2000);
  const int first = MessageBox(form, "uno", "Aviso", MB_OK);
  const int second = MessageBox(form, "dos", "Aviso", MB_OK);
  std::exit((loop == -1 && typed == "ab" && first == IDOK && second == IDNOANSWER) ? 3 : 4);
}

// A window with a menu bar: "&Fichero" (Nuevo 10, a separator, Salir 11), "&Ver" (Lista 20) and
// the command "&Hoy" (30) on the bar itself. Commands go to g_commands.
std::vector<int> g_commands;
LRESULT MenuProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(w) == 0) g_commands.push_back(LOWORD(w));
  return DefWindowProc(h, m, w, l);
}
Hwnd MakeMenuWindow() {
  RegisterClass(WndClass{"MenuForm", 0, MenuProc});
  Hmenu bar = CreateMenu();
  Hmenu file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 10, "&Nuevo");
  AppendMenu(file, MF_SEPARATOR, 0, "");
  AppendMenu(file, MF_STRING, 11, "&Salir");
  Hmenu view = CreatePopupMenu();
  AppendMenu(view, MF_STRING, 20, "&Lista");
  AppendMenu(bar, MF_POPUP, file.Value(), "&Fichero");
  AppendMenu(bar, MF_POPUP, view.Value(), "&Ver");
  AppendMenu(bar, MF_STRING, 30, "&Hoy");
  Hwnd form = CreateWindowEx(0, "MenuForm", "Menus", WS_CAPTION | WS_VISIBLE, 0, 0, 400, 200, Hwnd{}, bar.Value());
  Hwnd edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 8, 8, 160, 16, form, 2000);
  SetFocus(edit);
  return form;
}

TEST_F(HeadlessTest, KeysReachTheMenuBarAsInTheTerminal) {
  struct Case {
    const char* script;
    std::vector<int> commands;
    const char* typed;  // what reached the edit
  };
  const Case cases[] = {
      {"KEY F10\nKEY ENTER", {10}, ""},
      // Down skips the separator; Up wraps round to the last item.
      {"KEY ALT+F\nKEY DOWN\nKEY ENTER", {11}, ""},
      {"KEY ALT+F\nKEY UP\nKEY ENTER", {11}, ""},
      {"KEY ALT+F\nKEY RIGHT\nKEY ENTER", {20}, ""},
      {"KEY ALT+F\nKEY LEFT\nKEY ENTER", {30}, ""},  // the command on the bar, lit by Left
      {"KEY ALT+F\nKEY LEFT\nKEY LEFT\nKEY ENTER", {20}, ""},  // past it, round
      {"KEY ALT+V\nKEY L", {20}, ""},
      {"KEY ALT+H", {30}, ""},  // a command on the bar runs at once
      // Esc closes the menu, and keys go to the focus again.
      {"KEY ALT+F\nKEY ESC\nTEXT ab", {}, "ab"},
      {"KEY ALT+Q\nTEXT c", {}, "c"},  // no such bar item: the key is the field's
  };
  for (const Case& c : cases) {
    HeadlessStart(HeadlessOptions{false});
    g_commands.clear();
    MakeMenuWindow();
    ASSERT_TRUE(HeadlessScript(c.script)) << c.script;
    while (HeadlessInputLeft() != 0) {
      Msg m;
      if (GetMessage(&m, Hwnd{}, 0, 0) <= 0) break;
      TranslateMessage(m);
      DispatchMessage(m);
    }
    DrivePump();
    EXPECT_EQ(g_commands, c.commands) << c.script;
    EXPECT_EQ(DriveText(2000), c.typed) << c.script;
  }
}

TEST_F(HeadlessTest, ADisabledWindowsMenuBarTakesNoKeys) {
  g_commands.clear();
  Hwnd form = MakeMenuWindow();
  EnableWindow(form, false);
  DriveKey(VK_F1 + 9);
  DriveKey(VK_RETURN);
  DriveKey('H', kModAlt);
  EXPECT_TRUE(g_commands.empty());
}

TEST(HeadlessDeathTest, ARunWithAnExhaustedScriptEndsWithAnErrorInsteadOfHanging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunProgramWithExhaustedScript(), ::testing::ExitedWithCode(3),
              "nothing can arrive(.|\n)*msgbox \\[OK\\] Aviso \\| dos -> no answer");
}

}  // namespace

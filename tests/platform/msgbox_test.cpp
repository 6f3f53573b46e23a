/*
 * Raises message boxes on the headless window system and checks what comes back. A test queues a
 * reply with DriveAnswer, calls MessageBox, then compares the result with the record in
 * HeadlessMessageBoxes, the enabled state of the windows and the focus log. The windows are of
 * class "Field", whose procedure writes focus changes to g_log and can raise a box itself, leaving
 * the reply in g_boxAnswer. SetUp restarts the headless system and resets both globals, and a
 * reply has to be queued before the call that raises its box.
 */
#include "platform/msgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"

namespace {

using namespace plat;

std::vector<std::string> g_log;
int g_boxAnswer = -1;

LRESULT FieldProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  std::string name;
  // The name comes straight from DefWindowProc. Sending WM_GETTEXT to the window would enter this
  // procedure again, which asks for the name on every message, and so recurse without end.
  DefWindowProc(h, WM_GETTEXT, 0, PtrParam(&name));
  if (m == WM_SETFOCUS) g_log.push_back(name + ":setfocus");
  if (m == WM_KILLFOCUS) {
    g_log.push_back(name + ":killfocus");
    // The field's check fails while it is left: the user is told, and the move goes on.
    if (name == "checked") g_boxAnswer = MessageBox(GetParent(h), "Valor no v\xE1lido", "Aviso", MB_OK | MB_ICONEXCLAMATION);
  }
  return DefWindowProc(h, m, w, l);
}

class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessStart(HeadlessOptions{false});
    g_log.clear();
    g_boxAnswer = -1;
    ASSERT_TRUE(RegisterClass(WndClass{"Field", 0, FieldProc}));
  }
  Hwnd Main() { return CreateWindowEx(0, "Field", "main", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200, Hwnd{}, 0); }
  Hwnd FieldOf(Hwnd parent, const char* name, int id) {
    return CreateWindowEx(0, "Field", name, WS_CHILD | WS_VISIBLE, 0, 0, 50, 16, parent, static_cast<uint64_t>(id));
  }
};

TEST_F(MsgBoxTest, TheDriversAnswerIsReturnedWhenItIsAButtonOfTheBox) {
  struct Case {
    uint32_t type;
    int answer;
    int expected;
  };
  // The order of the last two rows matters: if the refused IDOK stayed first in line, the MB_OK
  // box would take it and return IDOK instead of IDNOANSWER.
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, IDOK, IDOK},
      {MB_OKCANCEL, IDCANCEL, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONSTOP, IDRETRY, IDRETRY},
      {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
      {MB_YESNOCANCEL, IDCANCEL, IDCANCEL},
      {MB_YESNO, IDOK, IDNOANSWER},  // not a button of the box
      {MB_OK, IDYES, IDNOANSWER},
  };
  for (const Case& c : cases) {
    DriveAnswer(c.answer);
    EXPECT_EQ(MessageBox(Hwnd{}, "texto", "t\xEDtulo", c.type), c.expected) << c.type;  // before any window
  }
  const auto& boxes = HeadlessMessageBoxes();
  // A box whose reply was refused is recorded too, so the count matches the table and index 3 is
  // the fourth row.
  ASSERT_EQ(boxes.size(), std::size(cases));
  EXPECT_EQ(boxes[3].caption, "t\xEDtulo");
  EXPECT_EQ(boxes[3].text, "texto");
  EXPECT_EQ(boxes[3].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[3].answer, IDNO);
}

TEST_F(MsgBoxTest, TheOwnerIsDisabledWhileTheBoxIsUpAndGetsItsFocusBack) {
  Hwnd main = Main();
  Hwnd field = FieldOf(main, "field", 2000);
  SetFocus(field);
  // Drops what the first SetFocus logged, so the comparison below sees the box's own effect.
  g_log.clear();
  DriveAnswer(IDYES);
  EXPECT_EQ(MessageBox(field, "\xBFGrabar?", "", MB_YESNO), IDYES);  // a control's box is owned by its window
  ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
  // This is the owner's state noted while the box was up; the next check reads the state after it
  // closed.
  EXPECT_FALSE(HeadlessMessageBoxes()[0].ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(GetFocus(), field);
  EXPECT_EQ(g_log, (std::vector<std::string>{"field:killfocus", "field:setfocus"}));
  // An owner that was disabled already stays disabled.
  EnableWindow(main, false);
  DriveAnswer(IDOK);
  MessageBox(main, "x", "y", MB_OK);
  EXPECT_FALSE(IsWindowEnabled(main));
}

TEST_F(MsgBoxTest, ATaskModalBoxWithoutOwnerHoldsEveryWindow) {
  Hwnd a = Main();
  Hwnd b = Main();
  DriveAnswer(IDOK);
  MessageBox(Hwnd{}, "fin", "Assertion Fail", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  EXPECT_FALSE(HeadlessMessageBoxes()[0].ownerEnabled);  // no owner recorded
  EXPECT_TRUE(IsWindowEnabled(a) && IsWindowEnabled(b));
}

TEST_F(MsgBoxTest, ABoxShownWhileAFieldIsLeftLetsTheFocusMoveOn) {
  Hwnd main = Main();
  Hwnd checked = FieldOf(main, "checked", 2000);
  Hwnd next = FieldOf(main, "next", 2001);
  SetFocus(checked);
  g_log.clear();
  DriveAnswer(IDOK);
  // WM_KILLFOCUS reaches "checked" inside this call, so its box opens and closes in the middle of
  // the move. No "checked:setfocus" may follow: a box that handed the focus back would undo the
  // move.
  SetFocus(next);
  EXPECT_EQ(g_boxAnswer, IDOK);
  EXPECT_EQ(GetFocus(), next);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(g_log, (std::vector<std::string>{"checked:killfocus", "next:setfocus"}));
  EXPECT_EQ(HeadlessMessageBoxes().back().text, "Valor no v\xE1lido");
}

TEST_F(MsgBoxTest, WithoutAnAnswerTheBoxSaysSoInsteadOfWaiting) {
  Hwnd main = Main();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(main, "l\xEDnea 1\r\nl\xEDnea 2", "Pregunta", MB_YESNO | MB_ICONQUESTION), IDNOANSWER);
  const std::string err = testing::internal::GetCapturedStderr();
  // The text's CR LF is shown as a backslash and an n, which keeps the report on one line, and the
  // byte ED comes out as UTF-8 C3 AD.
  EXPECT_EQ(err, "msgbox [YES,NO question] Pregunta | l\xC3\xADnea 1\\nl\xC3\xADnea 2 -> no answer: "
                 "the script has no answer left\n");
  EXPECT_TRUE(IsWindowEnabled(main));
  // A stale owner is refused.
  Hwnd gone = Main();
  DestroyWindow(gone);
  DriveAnswer(IDOK);
  testing::internal::CaptureStderr();
  // A reply is queued, so the destroyed owner is what leads to IDNOANSWER here.
  EXPECT_EQ(MessageBox(gone, "x", "y", MB_OK), IDNOANSWER);
  testing::internal::GetCapturedStderr();
}

TEST_F(MsgBoxTest, EveryBoxIsOneLineOnStandardErrorWhenEchoing) {
  HeadlessStart();  // echo on, as in a program run
  DriveAnswer(IDRETRY);
  testing::internal::CaptureStderr();
  MessageBox(Hwnd{}, "Impresora apagada", "Error ", MB_RETRYCANCEL | MB_ICONSTOP);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "msgbox [RETRY,CANCEL stop] Error  | Impresora apagada -> RETRY\n");
}

TEST(MsgBoxNames, ButtonsAnswersAndIcons) {
  EXPECT_EQ(MsgBoxButtons(MB_ABORTRETRYIGNORE | MB_ICONWARNING), "ABORT,RETRY,IGNORE");
  EXPECT_EQ(MsgBoxIconName(MB_ICONWARNING), "exclamation");
  EXPECT_EQ(MsgBoxAnswerFromName("Retry"), IDRETRY);
  // Names match in any case, as "Retry" shows, but just the English ones: the Spanish "SI" gives
  // IDNOANSWER.
  EXPECT_EQ(MsgBoxAnswerFromName("SI"), IDNOANSWER);
  EXPECT_TRUE(MsgBoxAnswerFits(MB_YESNOCANCEL, IDCANCEL));
  EXPECT_FALSE(MsgBoxAnswerFits(MB_YESNO, IDCANCEL));
}

}  // namespace

/*
 * Checks the message queue through its visible effects: posting and filtering, synchronous sends,
 * key translation, timers and blocking waits. RecordProc turns the messages it receives into short
 * text entries in g_log, and the tests compare that list with the expected order. Posted messages
 * reach a procedure when a loop or DrivePump dispatches them, while SendMessage runs the procedure
 * before it returns. Timer tests set the manual clock first, so due times follow from the numbers
 * in the test.
 */
#include "platform/winqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"

namespace {

using namespace plat;

std::vector<std::string> g_log;

LRESULT RecordProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  std::string name;  // read directly: GetWindowText would send WM_GETTEXT back here
  // The default handler writes the window's text through the pointer packed in the LPARAM; the
  // call is synchronous, so the local string is still alive.
  DefWindowProc(h, WM_GETTEXT, 0, PtrParam(&name));
  // Entries give the offset from WM_USER and then the WPARAM: WM_USER + 1 with 0 sent to window a
  // becomes "a:1/0".
  if (m >= WM_USER && m < WM_USER + 100) g_log.push_back(name + ":" + std::to_string(m - WM_USER) + "/" + std::to_string(w));
  if (m == WM_TIMER) g_log.push_back(name + ":timer" + std::to_string(w) + "@" + std::to_string(WinClockMs()));
  if (m == WM_CHAR) g_log.push_back(name + ":char" + std::to_string(w));
  if (m == WM_KEYDOWN) g_log.push_back(name + ":down" + std::to_string(w));
  if (m == WM_DESTROY && name == "last") PostMessage(h, WM_QUIT, 7, 0);  // the last window ends the waits
  return DefWindowProc(h, m, w, l);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessStart(HeadlessOptions{false});
    g_log.clear();
    ASSERT_TRUE(RegisterClass(WndClass{"Rec", 0, RecordProc}));
  }
  Hwnd Make(const char* name, Hwnd parent = {}, uint32_t style = 0) {
    // For a child the last argument is its control id rather than a menu, hence 1 with a parent
    // and 0 without.
    return CreateWindowEx(0, "Rec", name, style, 0, 0, 10, 10, parent, parent ? 1 : 0);
  }
};

TEST_F(QueueTest, TheQuitMessageEndsAWaitLoopAfterTheQueueDrains) {
  Hwnd a = Make("a");
  Hwnd last = Make("last");
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(a, WM_USER + 2, 0, 0);
  DestroyWindow(last);  // posts WM_QUIT to itself while it goes
  PostMessage(a, WM_USER + 3, 0, 0);
  Msg m;
  int got;
  // GetMessage gives a positive value for a message, 0 for the quit and -1 for a failed wait.
  // Testing for > 0 ends the loop on both, and the check on got then tells them apart.
  while ((got = GetMessage(&m, Hwnd{}, 0, 0)) > 0) {
    TranslateMessage(m);
    DispatchMessage(m);
  }
  EXPECT_EQ(got, 0);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:1/0", "a:2/0"}));  // in order, before the quit
  EXPECT_EQ(WinQueueSize(), 1u);                                     // the later one still waits
}

TEST_F(QueueTest, PostedMessagesKeepTheirOrderAndFiltersTakeAWindowAndItsChildren) {
  Hwnd a = Make("a");
  Hwnd b = Make("b");
  Hwnd child = Make("child", b, WS_CHILD);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(child, WM_USER + 2, 0, 0);
  PostMessage(b, WM_USER + 3, 0, 0);
  PostMessage(a, WM_USER + 4, 0, 0);
  Msg m;
  std::vector<uint32_t> forB;
  while (PeekMessage(&m, b, 0, 0, PM_REMOVE)) forB.push_back(m.message - WM_USER);
  // Child's 2 precedes b's 3 because it was posted first; a's 1 and 4 are skipped but stay queued
  // in their order.
  EXPECT_EQ(forB, (std::vector<uint32_t>{2, 3}));
  ASSERT_TRUE(PeekMessage(&m, Hwnd{}, WM_USER + 4, WM_USER + 4, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 4);
  EXPECT_EQ(WinQueueSize(), 2u);  // PM_NOREMOVE left it
  EXPECT_EQ(DrivePump(), 2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:1/0", "a:4/0"}));
}

// A re-entrant send: a asks b, whose handler asks a again before answering.
LRESULT AskProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    Hwnd other = HwndFromParam(static_cast<uint64_t>(l));
    return 10 + SendMessage(other, WM_USER + 1, 0, PtrParam(&h) /* unused */);
  }
  if (m == WM_USER + 1) {
    // The window b is created with a as parent but without WS_CHILD, so a is its owner and this
    // finds the window that asked.
    Hwnd asker = GetOwner(h);
    return 100 + SendMessage(asker, WM_USER + 2, 0, 0);
  }
  if (m == WM_USER + 2) return 1000;
  // Each nested call adds 1, so the final result shows how deep the sends went before being cut.
  if (m == WM_USER + 3) return 1 + SendMessage(h, WM_USER + 3, 0, 0);  // never ends by itself
  return DefWindowProc(h, m, w, l);
}

TEST_F(QueueTest, SendIsSynchronousAndReentrant) {
  ASSERT_TRUE(RegisterClass(WndClass{"Ask", 0, AskProc}));
  Hwnd a = CreateWindowEx(0, "Ask", "a", 0, 0, 0, 1, 1, Hwnd{}, 0);
  Hwnd b = CreateWindowEx(0, "Ask", "b", 0, 0, 0, 1, 1, a, 0);
  // The answer builds up from the innermost call: a's second handler gives 1000, b adds 100, and
  // a's first adds 10, making 1110.
  EXPECT_EQ(SendMessage(a, WM_USER, 0, HwndToParam(b)), 1110);
  // Runaway recursion is cut at the depth limit instead of overflowing the stack.
  EXPECT_EQ(SendMessage(a, WM_USER + 3, 0, 0), kSendDepthLimit);
}

TEST_F(QueueTest, KeyDownIsTranslatedIntoTheCharacterBeforeLaterMessages) {
  Hwnd a = Make("a");
  struct Case {
    std::vector<uint32_t> modifiers;
    uint32_t vk;
    LPARAM lParam;
    int expectedChar;  // 0: none
  };
  // Ctrl keeps the low five bits of the character: C is 67, giving 3, and the right bracket is 93,
  // giving 29. VK_PACKET instead carries its character in the LPARAM, above kKeyCharShift.
  const Case cases[] = {
      {{}, 'A', 0, 'a'},
      {{VK_SHIFT}, 'A', 0, 'A'},
      {{VK_CONTROL}, 'C', 0, 3},
      {{VK_CONTROL}, VK_OEM_6, 0, 29},
      {{}, VK_RETURN, 0, 13},
      {{}, VK_F1, 0, 0},
      {{}, VK_PACKET, LPARAM{0xF1} << kKeyCharShift, 0xF1},
  };
  for (const Case& c : cases) {
    g_log.clear();
    for (uint32_t mod : c.modifiers) PostMessage(a, WM_KEYDOWN, mod, 0);
    PostMessage(a, WM_KEYDOWN, c.vk, c.lParam);
    // Queued before pumping starts, this marker shows that the translated character is placed
    // ahead of messages already waiting, not at the end.
    PostMessage(a, WM_USER, 0, 0);
    // Releases come last so the modifiers are down while the key is translated, and up again
    // before the next case. RecordProc does not log them, so expected has no entry for them.
    for (uint32_t mod : c.modifiers) PostMessage(a, WM_KEYUP, mod, 0);
    DrivePump();
    std::vector<std::string> expected;
    for (uint32_t mod : c.modifiers) expected.push_back("a:down" + std::to_string(mod));
    expected.push_back("a:down" + std::to_string(c.vk));
    if (c.expectedChar) expected.push_back("a:char" + std::to_string(c.expectedChar));
    expected.push_back("a:0/0");
    EXPECT_EQ(g_log, expected) << c.vk;
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  }
}

// A dialog that Ctrl+End confirms and closes: the key's release comes after the dialog is
// gone, and must still release Ctrl, or the next window's letters turn into control codes.
LRESULT ClosesOnEndProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN && w == VK_END) {
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(QueueTest, AKeyReleasedAfterItsWindowClosedIsNotLeftHeldDown) {
  ASSERT_TRUE(RegisterClass(WndClass{"ClosesOnEnd", 0, ClosesOnEndProc}));
  Hwnd next = Make("next", Hwnd{}, WS_VISIBLE);
  Hwnd dialog = CreateWindowEx(0, "ClosesOnEnd", "dialog", WS_VISIBLE, 0, 0, 10, 10, Hwnd{}, 0);
  ASSERT_EQ(GetFocus(), dialog);
  ASSERT_TRUE(DriveKey(VK_END, kModCtrl | kModShift));
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_END), 0);
  SetFocus(next);
  g_log.clear();
  ASSERT_TRUE(DriveKey('A'));
  // A stuck key would show in the character: 97 is a plain "a", whereas Shift left down would give
  // 65 and Ctrl would give 1.
  EXPECT_EQ(g_log, (std::vector<std::string>{"next:down65", "next:char97"}));
}

TEST_F(QueueTest, TimersFireInDueOrderUnderAnAdvancedClock) {
  WinClockSetManual(0);
  Hwnd a = Make("a");
  Hwnd b = Make("b");
  SetTimer(a, 1, 300);
  SetTimer(b, 2, 500);
  // A static pointer needs no capture, so the lambda below stays convertible to a plain callback
  // function.
  static std::vector<std::string>* log = &g_log;
  const uint64_t threadTimer = SetTimer(Hwnd{}, 0, 700, [](Hwnd, uint32_t, uint64_t, uint64_t now) {
    log->push_back("proc@" + std::to_string(now));
  });
  ASSERT_NE(threadTimer, 0u);
  EXPECT_EQ(DrivePump(), 0);  // nothing is due yet
  WinClockAdvance(1000);
  DrivePump();
  // The due times are 300, 600 and 900 for a, 500 and 1000 for b, and 700 for the callback.
  // Merged, they give this order. Every stamp reads 1000 because the clock had already moved the
  // whole way before the first one fired.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:timer1@1000", "b:timer2@1000", "a:timer1@1000",
                                             "proc@1000", "a:timer1@1000", "b:timer2@1000"}));
  // A posted message goes before any timer.
  g_log.clear();
  KillTimer(a, 1);
  WinClockAdvance(500);
  PostMessage(b, WM_USER + 5, 0, 0);
  DrivePump();
  // The callback was next due at 1400 and b at 1500, so they fire in that order; a would have been
  // due at 1200, but its timer is killed.
  EXPECT_EQ(g_log, (std::vector<std::string>{"b:5/0", "proc@1500", "b:timer2@1500"}));
  // A window's timers end with it.
  g_log.clear();
  DestroyWindow(b);
  // This timer belongs to no window, so destroying b leaves it running and it must be killed by
  // its returned id.
  KillTimer(Hwnd{}, threadTimer);
  WinClockAdvance(5000);
  EXPECT_EQ(DrivePump(), 0);
}

TEST_F(QueueTest, ABlockingGetRunsTheManualClockToTheNextTimer) {
  WinClockSetManual(100);
  Hwnd a = Make("a");
  SetTimer(a, 9, 250);
  Msg m;
  ASSERT_EQ(GetMessage(&m, Hwnd{}, 0, 0), 1);
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 9u);
  // The wait itself moves the clock from 100 by the 250 interval, with no explicit advance.
  EXPECT_EQ(WinClockMs(), 350u);
}

TEST_F(QueueTest, ABlockingGetWithNothingToWaitForFailsInsteadOfHanging) {
  Make("a");
  testing::internal::CaptureStderr();
  Msg m;
  // With no message, timer or script input pending, the wait could not end; -1 keeps that failure
  // distinct from the 0 of a quit.
  EXPECT_EQ(GetMessage(&m, Hwnd{}, 0, 0), -1);
  EXPECT_FALSE(WaitMessage());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nothing can arrive"), std::string::npos) << err;
}

TEST_F(QueueTest, ABlockingGetTakesScriptInputOneItemPerWait) {
  Hwnd a = Make("a");
  // Showing the window gives it the focus, which is where the scripted keys go.
  ShowWindow(a, SW_SHOW);
  ASSERT_EQ(GetFocus(), a);
  ASSERT_TRUE(HeadlessScript("KEY F3\nTEXT x"));
  std::vector<uint32_t> seen;
  Msg m;
  while (GetMessage(&m, Hwnd{}, 0, 0) > 0) {
    seen.push_back(m.message);
    TranslateMessage(m);
    DispatchMessage(m);
  }
  // F3 produces a press and a release with no character, while x has its WM_CHAR between the two.
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  EXPECT_EQ(HeadlessInputLeft(), 0u);
}

TEST_F(QueueTest, MessagesForAGoneWindowAreDroppedButTheQuitStays) {
  Hwnd a = Make("a");
  Hwnd b = Make("b");
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(a, WM_QUIT, 3, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  DestroyWindow(a);
  Msg m;
  ASSERT_EQ(GetMessage(&m, b, 0, 0), 0);  // the quit matches every filter
  EXPECT_EQ(m.wParam, 3u);
  // Destroying a dropped its message 1, and the previous call took the quit off the queue, so b's
  // message is the one left.
  ASSERT_EQ(GetMessage(&m, Hwnd{}, 0, 0), 1);
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_EQ(WinQueueSize(), 0u);
}

}  // namespace

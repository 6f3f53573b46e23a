/*
 * Checks the window layer of `plat` on the headless platform: class procedures, handles,
 * destruction, focus, activation, modality, frame and scroll geometry, stacking and painting. Most
 * tests create windows through a fixture whose class procedure turns selected messages into
 * readable strings in a shared log, so that the exact order of messages can be compared with an
 * expected list. Per-window hooks run inside that procedure and let a test destroy, create or
 * refocus windows in the middle of a message. The log, names and hooks are globals reset before
 * each test, and a test usually clears the log again after its setup so that it holds just the
 * action under study.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"

namespace {

using namespace plat;

// Windows made by these tests log the messages that matter to the rules under test, named
// by the caption they were created with; a per-window hook can act inside a message.
std::vector<std::string> g_log;
// Keyed by handle value and not erased when a window is destroyed, so messages late in destruction
// can still be named.
std::map<uint64_t, std::string> g_names;
// Also keyed by handle value. Hooks often capture test locals by reference, so the entries must
// not be called after the test body ends; SetUp drops them before the next one.
std::map<uint64_t, std::function<void(Hwnd, uint32_t)>> g_hooks;
bool g_logActivation = false;  // the activation tests also log WM_ACTIVATE

// Zero is the absence of a window and reads "null"; an unregistered handle reads "?", which makes
// an unexpected window stand out in a log comparison.
std::string NameOf(uint64_t value) {
  auto it = g_names.find(value);
  return it == g_names.end() ? (value == 0 ? "null" : "?") : it->second;
}

// The name is stored at WM_NCCREATE because a visible window can receive focus messages before
// CreateWindowEx has returned its handle to the test. The text is asked of DefWindowProc directly,
// which avoids coming back through this procedure. Logging happens first, then the hook, then the
// default handling.
LRESULT LogProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    std::string text;
    DefWindowProc(h, WM_GETTEXT, 0, PtrParam(&text));
    g_names[h.Value()] = text;
  }
  const std::string name = NameOf(h.Value());
  switch (m) {
    case WM_SETFOCUS: g_log.push_back(name + ":setfocus(from " + NameOf(w) + ")"); break;
    case WM_KILLFOCUS:
      // GetFocus is read while the message is being handled, so the log shows the state that a
      // handler would see: the old window has already lost the focus and the new one does not have
      // it yet.
      g_log.push_back(name + ":killfocus(to " + NameOf(w) + ", focus " + NameOf(GetFocus().Value()) + ")");
      break;
    case WM_DESTROY: g_log.push_back(name + ":destroy"); break;
    case WM_NCDESTROY: g_log.push_back(name + ":ncdestroy"); break;
    case WM_CLOSE: g_log.push_back(name + ":close"); break;
    case WM_USER: g_log.push_back(name + ":user"); break;
    case WM_ACTIVATE:
      if (!g_logActivation) break;
      g_log.push_back(name + (LOWORD(w) == WA_INACTIVE ? ":deactivate" : LOWORD(w) == WA_CLICKACTIVE ? ":clickactivate" : ":activate"));
      break;
    default: break;
  }
  // Several hooks erase their own entry and then go on using their captures. Running the stored
  // function itself would destroy those captures under it; the copy keeps them alive until the
  // call returns.
  if (auto it = g_hooks.find(h.Value()); it != g_hooks.end()) {
    auto hook = it->second;  // a copy: the hook may add hooks
    hook(h, m);
  }
  return DefWindowProc(h, m, w, l);
}

// Answers WM_USER with 2, a value DefWindowProc does not give for it here, so the result of
// SendMessage tells which procedure ran.
LRESULT OtherProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return 2;
  return DefWindowProc(h, m, w, l);
}

class WindowTest : public ::testing::Test {
 protected:
  // RegisterClass refuses a name that is already taken, so the assertion also depends on
  // HeadlessStart having dropped the class registered by an earlier test in the same process. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    HeadlessStart(HeadlessOptions{false});
    g_log.clear();
    g_names.clear();
    g_hooks.clear();
    g_logActivation = false;
    ASSERT_TRUE(RegisterClass(WndClass{"TestWin", 0, LogProc}));
  }

  // Adds WS_VISIBLE to whatever style is given, so creating the window also activates and focuses
  // it. The last window made with this helper is therefore normally the active one, which many
  // expected logs rely on.
  Hwnd Top(const std::string& name, Hwnd owner = {}, uint32_t style = WS_CAPTION) {
    Hwnd h = CreateWindowEx(0, "TestWin", name, style | WS_VISIBLE, 10, 10, 300, 200, owner, 0);
    g_names[h.Value()] = name;
    return h;
  }

  // The control id travels in the argument that holds the menu for a top-level window. Children
  // made here share the same 80 x 16 rectangle, so tests about position create theirs directly.
  // The name is stored again after creation because a class such as EDIT does not pass through
  // LogProc.
  Hwnd Child(Hwnd parent, const std::string& name, int id, std::string_view cls = "TestWin") {
    Hwnd h = CreateWindowEx(0, cls, name, WS_CHILD | WS_VISIBLE, 0, 0, 80, 16, parent, static_cast<uint64_t>(id));
    g_names[h.Value()] = name;
    return h;
  }
};

// ---- Classes and procedures --------------------------------------------------------------

TEST_F(WindowTest, WindowsOfOneClassKeepTheirOwnProcedures) {
  Hwnd a = Top("a");
  // The procedure passed as the last argument replaces that of the class for this window alone;
  // the class is still found by its name in another case.
  Hwnd b = CreateWindowEx(0, "testwin", "b", WS_VISIBLE, 0, 0, 10, 10, Hwnd{}, 0, OtherProc);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(GetClassName(b), "TestWin");  // names are found without regard to case
  EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 0);
  EXPECT_EQ(SendMessage(b, WM_USER, 0, 0), 2);
  EXPECT_FALSE(RegisterClass(WndClass{"TESTWIN", 0, OtherProc}));  // the first registration wins
  EXPECT_FALSE(CreateWindowEx(0, "NoSuchClass", "x", 0, 0, 0, 1, 1, Hwnd{}, 0));
}

// Filled from the result of SetWindowProc before the test sends the window any further message,
// since ShoutProc forwards through it.
LRESULT (*g_previous)(Hwnd, uint32_t, WPARAM, LPARAM) = nullptr;

// Changes the text on its way down the chain. The upper-case copy is a local, which is enough
// because CallWindowProc returns only after the previous procedure has finished with the pointer.
LRESULT ShoutProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_SETTEXT) {
    std::string text = LParamAs<const char>(l);
    // The cast to unsigned char matters for bytes above 0x7F: toupper is undefined for negative
    // values other than EOF, and a plain char may be signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return CallWindowProc(g_previous, h, m, w, PtrParam(text.c_str()));
  }
  if (m == WM_USER) return 99;  // swallowed: the previous procedure never sees it
  return CallWindowProc(g_previous, h, m, w, l);
}

TEST_F(WindowTest, SubclassingReplacesAndChainsTheProcedure) {
  Hwnd a = Top("a");
  g_previous = SetWindowProc(a, ShoutProc);
  ASSERT_EQ(g_previous, &LogProc);
  EXPECT_EQ(GetWindowProc(a), &ShoutProc);
  SetWindowText(a, "hola");
  EXPECT_EQ(GetWindowText(a), "HOLA");
  g_log.clear();
  EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 99);
  EXPECT_TRUE(g_log.empty());
  // Putting the old procedure back returns the one being removed, and the next SetWindowText shows
  // that the text is no longer changed to capitals.
  EXPECT_EQ(SetWindowProc(a, g_previous), &ShoutProc);
  SetWindowText(a, "hola");
  EXPECT_EQ(GetWindowText(a), "hola");
}

TEST_F(WindowTest, UserDataPropertiesAndFields) {
  Hwnd a = Top("a");
  Hwnd c = Child(a, "c", 2001);
  int target = 5;
  SetWindowLongPtr(a, GWLP_USERDATA, reinterpret_cast<intptr_t>(&target));
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtr(a, GWLP_USERDATA)), &target);
  EXPECT_TRUE(SetProp(a, "slot", 7));
  EXPECT_EQ(GetProp(a, "slot"), 7);
  EXPECT_EQ(RemoveProp(a, "slot"), 7);
  // A property that is not there reads as 0, so a stored 0 could not be told from a missing one by
  // value.
  EXPECT_EQ(GetProp(a, "slot"), 0);
  EXPECT_EQ(GetWindowLongPtr(c, GWLP_ID), 2001);
  EXPECT_EQ(GetDlgItem(a, 2001), c);
  EXPECT_EQ(GetParent(c), a);
  EXPECT_TRUE(IsChild(a, c));
  // The modality bit is kept exactly as given and means nothing here.
  Hwnd m = Top("m", a, WS_POPUP | WS_CAPTION | 0x80);
  EXPECT_EQ(GetWindowLongPtr(m, GWL_STYLE) & 0x80, 0x80);
  EXPECT_TRUE(IsWindowEnabled(a));
  EXPECT_EQ(GetOwner(m), a);
}

// ---- Destruction and stale handles ------------------------------------------------------

TEST_F(WindowTest, DestroyTakesOwnedWindowsFirstThenParentBeforeChildren) {
  Hwnd main = Top("main");
  Hwnd c1 = Child(main, "c1", 1);
  Child(c1, "c1a", 11);
  Child(main, "c2", 2);
  Hwnd owned = Top("owned", main);
  Child(owned, "o1", 1);
  std::string seenInDestroy;
  // The hook runs before the default handling of WM_DESTROY, at which point the child with id 2
  // must still be found and still have its text.
  g_hooks[main.Value()] = [&](Hwnd h, uint32_t m) {
    if (m == WM_DESTROY) seenInDestroy = GetDlgItemText(h, 2);  // children still readable
  };
  g_log.clear();
  // Within one tree WM_DESTROY goes parent first, in creation order, and WM_NCDESTROY follows in
  // exactly the reverse order: main, c1, c1a, c2 and then c2, c1a, c1, main. The owned window
  // completes both passes before its owner starts.
  ASSERT_TRUE(DestroyWindow(main));
  // The owned window was shown last, so it had the focus; the dying owner does not get it.
  const std::vector<std::string> expected = {
      "owned:killfocus(to null, focus null)",
      "owned:destroy", "o1:destroy",  "o1:ncdestroy", "owned:ncdestroy", "main:destroy",  "c1:destroy",
      "c1a:destroy",   "c2:destroy",  "c2:ncdestroy", "c1a:ncdestroy",   "c1:ncdestroy", "main:ncdestroy"};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(seenInDestroy, "c2");
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_TRUE(GetTopLevelWindows().empty());
}

TEST_F(WindowTest, StaleHandlesAreRefusedAlsoAfterTheirSlotIsReused) {
  Hwnd a = Top("a");
  Hwnd c = Child(a, "c", 5);
  ASSERT_TRUE(DestroyWindow(a));
  Hwnd b = Top("b");
  Hwnd d = Child(b, "d", 5);
  // Makes sure the case is the interesting one: a new window sits in a slot that an old handle
  // still names, so the index alone cannot tell them apart and the rest of the handle has to.
  EXPECT_EQ(b.index == a.index || d.index == a.index || b.index == c.index, true);  // slots reused
  for (Hwnd stale : {a, c}) {
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_EQ(SendMessage(stale, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(stale, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowText(stale, "x"));
    EXPECT_EQ(GetWindowText(stale), "");
    EXPECT_FALSE(DestroyWindow(stale));
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    EXPECT_FALSE(SetFocus(stale));
    EXPECT_FALSE(CreateWindowEx(0, "TestWin", "x", WS_CHILD, 0, 0, 1, 1, stale, 1));
  }
  // The refused calls on the old handles must not have leaked through to the windows now living in
  // those slots.
  EXPECT_EQ(GetWindowText(d), "d");
  EXPECT_TRUE(IsChild(b, d));
}

TEST_F(WindowTest, DestroyFromInsideItsOwnProcedureDuringAPump) {
  Hwnd keep = Top("keep");
  Hwnd w = Top("w");
  // On WM_USER the window destroys itself and then keeps using its (now stale) handle.
  bool afterwards = true;
  g_hooks[w.Value()] = [&](Hwnd h, uint32_t m) {
    if (m != WM_USER) return;
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    // Becomes true if the stale handle is still accepted by either call; it starts as true so that
    // a hook that never ran would also fail the test.
    afterwards = IsWindow(h) || SetWindowText(h, "x");
  };
  PostMessage(w, WM_USER, 0, 0);
  PostMessage(w, WM_USER, 0, 0);  // dropped: its window will be gone
  PostMessage(keep, WM_USER, 0, 0);
  g_log.clear();
  // Three messages were posted but two are counted: the first one to w and the one to keep. The
  // second one to w is discarded with its window.
  EXPECT_EQ(DrivePump(), 2);
  EXPECT_FALSE(afterwards);
  // w was active: the window left is activated and focused once w is gone.
  EXPECT_EQ(g_log, (std::vector<std::string>{"w:user", "w:killfocus(to null, focus null)", "w:destroy",
                                             "w:ncdestroy", "keep:setfocus(from null)", "keep:user"}));
}

TEST_F(WindowTest, NoWindowIsCreatedUnderAWindowBeingDestroyed) {
  Hwnd a = Top("a");
  // Starts as a non-null handle so that the final check proves the hook ran and was given a null
  // handle by CreateWindowEx.
  Hwnd made{1, 1};
  g_hooks[a.Value()] = [&](Hwnd h, uint32_t m) {
    if (m == WM_DESTROY) {
      made = CreateWindowEx(0, "TestWin", "late", WS_CHILD, 0, 0, 1, 1, h, 9);
      EXPECT_FALSE(CreateWindowEx(0, "TestWin", "owned", 0, 0, 0, 1, 1, h, 0));
      EXPECT_FALSE(DestroyWindow(h));  // already under way
    }
  };
  DestroyWindow(a);
  EXPECT_FALSE(made);
}

TEST_F(WindowTest, AChildThatDestroysItsParentWhileGoingGetsOneDestroy) {
  Hwnd form = Top("form");
  Hwnd field = Child(form, "field", 1);
  Child(form, "other", 2);
  // Destroying the form from inside the field's own WM_DESTROY makes the form's teardown reach the
  // field a second time. The field must be recognised as already going, or it would get its
  // messages twice.
  g_hooks[field.Value()] = [&](Hwnd, uint32_t m) {
    if (m == WM_DESTROY) {
      EXPECT_TRUE(DestroyWindow(form));
    }
  };
  g_log.clear();
  // The outer call still reports success although the nested one has taken the whole form, field
  // included, by the time it returns.
  ASSERT_TRUE(DestroyWindow(field));
  for (const char* name : {"field", "form", "other"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::string(name) + ":destroy"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::string(name) + ":ncdestroy"), 1);
  }
  EXPECT_FALSE(IsWindow(form));
  EXPECT_FALSE(IsWindow(field));
  EXPECT_TRUE(GetTopLevelWindows().empty());
}

TEST_F(WindowTest, CloseDestroysThroughTheDefaultProcedure) {
  Hwnd a = Top("a");
  // SendMessage is synchronous, and LogProc passes WM_CLOSE on to DefWindowProc, which destroys
  // the window, so the handle is already stale on the next line.
  SendMessage(a, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(a));
}

// ---- Focus --------------------------------------------------------------------------------

TEST_F(WindowTest, SetFocusSendsLoseFocusThenGetFocusBeforeReturning) {
  Hwnd top = Top("top");
  Hwnd a = Child(top, "a", 1);
  Hwnd b = Child(top, "b", 2);
  SetFocus(a);
  g_log.clear();
  // SetFocus returns the window that had the focus before. Each message names the other party: the
  // loser hears who comes next and the winner hears who came before.
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:killfocus(to b, focus null)", "b:setfocus(from a)"}));
  EXPECT_EQ(GetFocus(), b);
  g_log.clear();
  EXPECT_EQ(SetFocus(b), b);  // no change, no messages
  EXPECT_TRUE(g_log.empty());
}

TEST_F(WindowTest, ALoseFocusHandlerThatMovesTheFocusWins) {
  Hwnd top = Top("top");
  Hwnd a = Child(top, "a", 1);
  Hwnd b = Child(top, "b", 2);
  SetFocus(a);
  // A field whose check fails takes the focus back while it is being left.
  g_hooks[a.Value()] = [&](Hwnd h, uint32_t m) {
    if (m == WM_KILLFOCUS) {
      // Erased before the nested SetFocus, so the hook acts once and cannot keep pulling the focus
      // back later.
      g_hooks.erase(h.Value());
      SetFocus(h);
    }
  };
  g_log.clear();
  SetFocus(b);
  // The nested call finds the focus empty, hence "from null". The outer call must then notice that
  // the focus has moved and stop: b gets no WM_SETFOCUS at all.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:killfocus(to b, focus null)", "a:setfocus(from null)"}));
  EXPECT_EQ(GetFocus(), a);
}

TEST_F(WindowTest, ALoseFocusHandlerThatOpensAWindowLeavesTheFocusInIt) {
  Hwnd top = Top("top");
  Hwnd a = Child(top, "a", 1);
  Hwnd b = Child(top, "b", 2);
  SetFocus(a);
  Hwnd dialog;
  g_hooks[a.Value()] = [&](Hwnd h, uint32_t m) {
    if (m == WM_KILLFOCUS) {
      g_hooks.erase(h.Value());
      // Showing the dialog sets focus and activation while the outer SetFocus is still waiting for
      // this message to return; that call must not carry on to b afterwards.
      dialog = Top("dialog", top);  // shown, so activated and focused
    }
  };
  g_log.clear();
  SetFocus(b);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:killfocus(to b, focus null)", "dialog:setfocus(from null)"}));
  EXPECT_EQ(GetFocus(), dialog);
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(DriveTop(), dialog);
}

TEST_F(WindowTest, ShowingOrActivatingATopLevelWindowFocusesIt) {
  Hwnd one = Top("one");
  EXPECT_EQ(GetFocus(), one);
  Hwnd field = Child(one, "field", 1);
  SetFocus(field);
  Hwnd two = CreateWindowEx(0, "TestWin", "two", WS_CAPTION, 0, 0, 50, 50, Hwnd{}, 0);
  g_names[two.Value()] = "two";
  EXPECT_EQ(GetFocus(), field);  // created hidden: nothing moves
  g_log.clear();
  ShowWindow(two, SW_SHOW);
  EXPECT_EQ(g_log, (std::vector<std::string>{"field:killfocus(to two, focus null)", "two:setfocus(from field)"}));
  g_log.clear();
  ShowWindow(two, SW_SHOW);  // already shown and active: nothing happens
  EXPECT_TRUE(g_log.empty());
  // Activation focuses the top-level window itself and does not bring back the field that had the
  // focus when the window was left.
  SetActiveWindow(one);
  EXPECT_EQ(GetFocus(), one);
  EXPECT_EQ(DriveTop(), one);
  SetFocus(field);
  SetActiveWindow(one);  // already active with the focus inside: it stays on the field
  EXPECT_EQ(GetFocus(), field);
}

TEST_F(WindowTest, DisablingOrDestroyingTakesTheFocusAway) {
  Hwnd top = Top("top");
  Hwnd field = Child(top, "field", 1);
  SetFocus(field);
  g_log.clear();
  // The focus is on the field, not on the window being disabled, so disabling has to look at
  // descendants too.
  EnableWindow(top, false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"field:killfocus(to null, focus null)"}));
  EXPECT_FALSE(GetFocus());
  EnableWindow(top, true);
  SetFocus(field);
  g_log.clear();
  DestroyWindow(field);
  EXPECT_EQ(g_log, (std::vector<std::string>{"field:killfocus(to null, focus null)", "field:destroy", "field:ncdestroy"}));
  // Destroying a focused child leaves the focus empty; it does not pass to the parent.
  EXPECT_FALSE(GetFocus());
}

// ---- Modality -----------------------------------------------------------------------------
// The runtime's rule, built on this layer: a window created with bit 0x80 disables the window
// below while open; closing it enables and focuses that window again.

LRESULT ModalProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  // Disabling the owner at WM_CREATE comes before the dialog has the focus, so the owner is
  // already shut to input when the dialog opens.
  if (m == WM_CREATE) {
    const CreateStruct* cs = LParamAs<const CreateStruct>(l);
    if ((cs->style & 0x80) && cs->parent) EnableWindow(cs->parent, false);
  }
  // The owner is enabled first and focused second, so it can take input when the focus arrives.
  // The style bit is not looked at here: a window without it also hands the focus to its owner on
  // closing. IsWindow covers a window that has no owner.
  if (m == WM_DESTROY) {
    Hwnd owner = GetOwner(h);
    if (IsWindow(owner)) {
      EnableWindow(owner, true);
      SetFocus(owner);
    }
  }
  return LogProc(h, m, w, l);
}

// Runs the same steps with and without the modal bit. With it, the click on the edit is refused
// and "x" goes to the dialog, so the edit ends as "y". Without it, the click moves the focus, "x"
// lands in the edit and the later "y" makes "xy".
TEST_F(WindowTest, ModalityThroughEnableAndDisableWithReenablingOnClose) {
  ASSERT_TRUE(RegisterClass(WndClass{"ModalWin", 0, ModalProc}));
  struct Case {
    uint32_t style;
    bool ownerEnabledWhileOpen;
  };
  for (const Case& c : {Case{WS_POPUP | WS_CAPTION | 0x80, false}, Case{WS_CAPTION, true}}) {
    SCOPED_TRACE(c.style);
    Hwnd main = Top("main");
    Hwnd edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 16, main, 2000);
    Hwnd dialog = CreateWindowEx(0, "ModalWin", "dialog", c.style | WS_VISIBLE, 0, 0, 100, 80, main, 0);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(IsWindowEnabled(main), c.ownerEnabledWhileOpen);
    EXPECT_EQ(GetFocus(), dialog);
    // Input to the window below reaches it only when it is enabled.
    EXPECT_EQ(DriveClick(edit), c.ownerEnabledWhileOpen);
    EXPECT_TRUE(DriveType("x"));  // to the focus: the edit after a click, else the dialog
    EXPECT_EQ(GetWindowText(edit), c.ownerEnabledWhileOpen ? "x" : "");
    EXPECT_TRUE(DriveClose(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(main));
    // The focus returns to main and not to the edit, which is why the edit is clicked again before
    // typing.
    EXPECT_EQ(GetFocus(), main);
    EXPECT_TRUE(DriveClick(edit));
    EXPECT_TRUE(DriveType("y"));
    EXPECT_EQ(GetWindowText(edit), c.ownerEnabledWhileOpen ? "xy" : "y");
    // Each case makes its own windows, so the old ones go before the next case starts.
    DestroyWindow(main);
  }
}

// ---- Geometry and metrics ------------------------------------------------------------------

TEST_F(WindowTest, FrameSizesFollowTheFixedMetrics) {
  struct Case {
    uint32_t style, exStyle;
    bool menu;
    Rect expected;  // a 100 x 50 client at (0, 0)
  };
  // A caption frame is 3 pixels on every side plus 20 for the title, so the top is -(3 + 20) =
  // -23. A menu adds 20 more, giving -43. WS_EX_DLGMODALFRAME adds nothing to a captioned window:
  // its sides stay at 3.
  const Case cases[] = {
      {0, 0, false, {0, 0, 100, 50}},
      {WS_BORDER, 0, false, {-1, -1, 101, 51}},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, false, {-3, -23, 103, 53}},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_DLGMODALFRAME, true, {-3, -43, 103, 53}},
      {WS_POPUPWINDOW | WS_DLGFRAME | 0x80, 0, false, {-3, -23, 103, 53}},  // border + dlgframe = caption
      {WS_DLGFRAME, 0, false, {-3, -3, 103, 53}},
      {WS_THICKFRAME, WS_EX_CLIENTEDGE, false, {-6, -6, 106, 56}},
  };
  for (const Case& c : cases) {
    Rect r{0, 0, 100, 50};
    AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle);
    EXPECT_EQ(r, c.expected) << std::hex << c.style;
  }
}

TEST_F(WindowTest, ClientAreaPositionsAndScrollBars) {
  Hwnd top = CreateWindowEx(0, "TestWin", "t", WS_CAPTION, 100, 50, 206, 126, Hwnd{}, 0);
  Rect client;
  ASSERT_TRUE(GetClientRect(top, &client));
  // The window is 206 x 126 outside; taking off 3 + 3 across and 23 + 3 down leaves 200 x 100.
  EXPECT_EQ(client, (Rect{0, 0, 200, 100}));
  Hwnd child = CreateWindowEx(0, "TestWin", "c", WS_CHILD, 10, 20, 30, 16, top, 1);
  Rect r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r, (Rect{113, 93, 143, 109}));  // 100 + 3 + 10, 50 + 23 + 20
  Point p{0, 0};
  ScreenToClient(child, &p);
  // The child has no frame, so its client origin is its corner at (113, 93), and screen point (0,
  // 0) lies that far to the left and above it.
  EXPECT_EQ(p, (Point{-113, -93}));
  ShowScrollBar(top, SB_VERT, true);
  GetClientRect(top, &client);
  // The vertical bar takes 16 pixels off the client width, 200 - 16 = 184, and showing it also
  // sets the style bit.
  EXPECT_EQ(client.right, 184);
  EXPECT_TRUE(GetWindowLongPtr(top, GWL_STYLE) & WS_VSCROLL);
  ScrollWindowEx(top, 0, -16, SW_SCROLLCHILDREN);
  GetWindowRect(child, &r);
  // Scrolling by -16 with SW_SCROLLCHILDREN moves the child window itself: 93 - 16 = 77.
  EXPECT_EQ(r.top, 77);
  // Maximising takes the work area; restoring brings the size back.
  ShowWindow(top, SW_SHOWMAXIMIZED);
  GetWindowRect(top, &r);
  EXPECT_EQ(r, GetWorkArea());
  ShowWindow(top, SW_RESTORE);
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (Rect{100, 50, 306, 176}));
}

TEST_F(WindowTest, ScrollPositionsStayInTheRange) {
  Hwnd top = Top("t");
  struct Case {
    int min, max, page, pos, expected;
  };
  // With a page, the last position is max - (page - 1): 100 - 20 = 80, so 90 is cut to 80. An
  // inverted range such as 10 to 5 holds a single position, its minimum of 10.
  const Case cases[] = {{0, 100, 0, 50, 50}, {0, 100, 0, 150, 100}, {0, 100, 0, -5, 0},
                        {0, 100, 21, 90, 80}, {10, 5, 0, 0, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetScrollInfo(top, SB_HORZ, ScrollInfo{SIF_ALL, c.min, c.max, c.page, c.pos, 0}), c.expected);
    ScrollInfo got{SIF_POS | SIF_RANGE};
    ASSERT_TRUE(GetScrollInfo(top, SB_HORZ, &got));
    EXPECT_EQ(got.pos, c.expected);
  }
}

TEST_F(WindowTest, TextMetricsAreTheSettableCell) {
  // Nine letters of 8 pixels make 72. The hex escape ends at "n", which is not a hex digit, so
  // \xF3 stays one byte.
  EXPECT_EQ(GetTextExtent("Selecci\xF3n"), (Size{72, 16}));  // one byte per letter
  WinMetrics m = WinMetricsGet();
  m.cellWidth = 9;
  m.cellHeight = 18;
  m.workArea = Rect{0, 0, 720, 432};
  WinMetricsSet(m);
  EXPECT_EQ(GetTextExtent("abc"), (Size{27, 18}));
  TextMetrics tm = GetScreenTextMetrics();
  // The reported metrics are smaller than the cell, by 1 in width and 3 in height; code that adds
  // those amounts back gets the cell of 9 x 18.
  EXPECT_EQ(tm.aveCharWidth + 1, 9);
  EXPECT_EQ(tm.height + 3, 18);
  EXPECT_EQ(GetWorkArea(), (Rect{0, 0, 720, 432}));
}

// ---- Activation ---------------------------------------------------------------------------

TEST_F(WindowTest, FocusIntoAnotherTopLevelWindowActivatesItBeforeItsControl) {
  g_logActivation = true;
  Hwnd a = Top("a");
  Hwnd fieldA = Child(a, "fieldA", 1);
  Hwnd b = Top("b");
  Hwnd fieldB = Child(b, "fieldB", 1);
  SetFocus(fieldB);
  ASSERT_EQ(DriveTop(), b);
  g_log.clear();
  SetFocus(fieldA);
  // Focusing a field in an inactive window takes two rounds. First the window is activated and
  // takes the focus itself, then the focus moves on from it to the field, so a receives both
  // WM_SETFOCUS and WM_KILLFOCUS.
  EXPECT_EQ(g_log, (std::vector<std::string>{"b:deactivate", "a:activate", "fieldB:killfocus(to a, focus null)",
                                             "a:setfocus(from fieldB)", "a:killfocus(to fieldA, focus null)",
                                             "fieldA:setfocus(from a)"}));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(DriveTop(), a);
  EXPECT_EQ(GetFocus(), fieldA);
}

TEST_F(WindowTest, AnActivationHandlerThatOpensAWindowKeepsTheFocusThere) {
  Hwnd a = Top("a");
  Hwnd fieldA = Child(a, "fieldA", 1);
  Hwnd b = Top("b");
  Hwnd dialog;
  // The hook fires in the first of those two rounds, while the move to fieldA is still pending.
  // Once the dialog is active, the pending step must be given up.
  g_hooks[a.Value()] = [&](Hwnd h, uint32_t m) {
    if (m == WM_SETFOCUS) {
      g_hooks.erase(h.Value());
      dialog = Top("dialog", h);
    }
  };
  SetFocus(fieldA);
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(GetFocus(), dialog);
  EXPECT_TRUE(IsWindow(b));
}

TEST_F(WindowTest, AClickIntoAChildThatTakesNoFocusStillActivatesItsWindow) {
  g_logActivation = true;
  Hwnd a = Top("a");
  CreateWindowEx(0, "STATIC", "label", WS_CHILD | WS_VISIBLE, 0, 0, 80, 16, a, 7);
  Hwnd b = Top("b");
  ASSERT_EQ(DriveTop(), b);
  g_log.clear();
  // The label itself does not take the focus, so it goes to the top-level window, and WM_ACTIVATE
  // carries the click variant.
  ASSERT_TRUE(DriveClick(FindDescendant(a, 7)));
  EXPECT_EQ(DriveTop(), a);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(g_log.front(), "b:deactivate");
  EXPECT_EQ(g_log[1], "a:clickactivate");
  // A disabled window is not activated by a click.
  EnableWindow(b, false);
  EXPECT_FALSE(ActivateForClick(b));
  EXPECT_EQ(GetActiveWindow(), a);
}

// ---- Stacking and hit testing ------------------------------------------------------------------

TEST_F(WindowTest, ChildrenStackInCreationOrderAndMoveOnRequest) {
  Hwnd top = Top("t");
  Hwnd one = Child(top, "one", 1);
  Hwnd two = Child(top, "two", 2);
  Hwnd three = Child(top, "three", 3);
  // The list runs from the bottom of the stack to the top, so a newly created child appears at the
  // end.
  EXPECT_EQ(GetChildrenZOrder(top), (std::vector<Hwnd>{one, two, three}));
  SetWindowPos(one, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetChildrenZOrder(top), (std::vector<Hwnd>{two, three, one}));
  SetWindowPos(three, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetChildrenZOrder(top), (std::vector<Hwnd>{three, two, one}));
  // A topmost child (an edit over a list) stays above one brought to the top later.
  SetWindowPos(two, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  BringWindowToTop(three);
  // Making two topmost gives three, one, two. Raising three then lifts it over one but not over
  // two.
  EXPECT_EQ(GetChildrenZOrder(top), (std::vector<Hwnd>{one, three, two}));
  // The tab and creation order is unchanged.
  EXPECT_EQ(GetChildren(top), (std::vector<Hwnd>{one, two, three}));
  DestroyWindow(three);
  EXPECT_EQ(GetChildrenZOrder(top), (std::vector<Hwnd>{one, two}));
}

TEST_F(WindowTest, ThePointerFindsTheFrontWindowAndItsTopChild) {
  Hwnd back = CreateWindowEx(0, "TestWin", "back", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, Hwnd{}, 0);
  Hwnd front = CreateWindowEx(0, "TestWin", "front", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, Hwnd{}, 0);
  Hwnd under = CreateWindowEx(0, "TestWin", "under", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, front, 1);
  Hwnd over = CreateWindowEx(0, "TestWin", "over", WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, front, 2);
  struct Case {
    Point p;
    Hwnd expected;
  };
  // In screen coordinates front covers 100 to 300, under 100 to 150 and over 120 to 170, with
  // right and bottom edges excluded. Point (150, 150) is thus just outside under, and (199, 50)
  // lies above front, so it falls on back.
  const Case cases[] = {{{10, 10}, back},   {{150, 150}, over}, {{105, 105}, under},
                        {{290, 290}, front}, {{199, 50}, back},  {{400, 400}, Hwnd{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    EXPECT_EQ(WindowFromPoint(c.p), c.expected);
  }
  ShowWindow(over, SW_HIDE);
  // Point (140, 140) is inside both children, so hiding the upper one must uncover the lower one.
  EXPECT_EQ(WindowFromPoint(Point{140, 140}), under);
}

// ---- Cell geometry ---------------------------------------------------------------------------------

TEST_F(WindowTest, InCellGeometryFramesAreWholeCellsAndWindowsLandOnCells) {
  // With cells of 8 x 16 pixels, 80 columns by 24 rows give a work area of 640 x 384.
  WinMetricsSet(WinMetricsForCells(80, 24));
  const WinMetrics m = WinMetricsGet();
  EXPECT_EQ(m.workArea, (Rect{0, 0, 640, 384}));
  EXPECT_EQ(GetScreenTextMetrics().aveCharWidth + 1, 8);
  EXPECT_EQ(GetScreenTextMetrics().height + 3, 16);
  struct Case {
    uint32_t style;
    bool menu;
    Rect insets;  // left, top, right, bottom
  };
  const Case cases[] = {
      {WS_CAPTION | WS_SYSMENU, false, {8, 16, 8, 16}},  // the caption shares the top border
      {WS_CAPTION | WS_SYSMENU, true, {8, 32, 8, 16}},   // the menu bar is one more row
      {WS_POPUP | WS_BORDER, false, {8, 16, 8, 16}},
      {WS_POPUP, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Hmenu menu;
    if (c.menu) {
      menu = CreateMenu();
      AppendMenu(menu, MF_STRING, 1, "&Fichero");
    }
    // The requested size is rounded up to whole cells: 333 pixels need 42 columns, 42 * 8 = 336,
    // and 200 pixels need 13 rows, 13 * 16 = 208. Without a menu, the null handle's value is
    // passed.
    Hwnd h = CreateWindowEx(WS_EX_DLGMODALFRAME, "TestWin", "w", c.style, 100, 60, 333, 200, Hwnd{}, menu.Value());
    Rect in;
    ASSERT_TRUE(GetWindowInsets(h, &in));
    EXPECT_EQ(in, c.insets);
    // Placed on the nearest cell (12.5 columns goes down to 12, 3.75 rows up to 4), sized up.
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{96, 64, 96 + 336, 64 + 208}));
    ShowScrollBar(h, SB_BOTH, true);
    Rect withBars;
    GetWindowInsets(h, &withBars);
    // Each bar is one cell thick: the vertical one adds a column of 8 on the right and the
    // horizontal one a row of 16 at the bottom, even on a window with no frame.
    EXPECT_EQ(withBars.right - in.right, 8);
    EXPECT_EQ(withBars.bottom - in.bottom, 16);
    DestroyWindow(h);
  }
  // A terminal resize changes the work area and keeps a maximised window filling it.
  Hwnd main = Top("main");
  ShowWindow(main, SW_SHOWMAXIMIZED);
  WinScreenResize(120, 40);
  Rect r;
  GetWindowRect(main, &r);
  // 120 columns of 8 and 40 rows of 16 make 960 x 640.
  EXPECT_EQ(r, (Rect{0, 0, 960, 640}));
}

TEST_F(WindowTest, PaintedAreasAndTextsAreKeptUntilCleared) {
  Hwnd top = CreateWindowEx(0, "TestWin", "t", WS_POPUP | WS_VISIBLE, 0, 0, 160, 80, Hwnd{}, 0);
  ASSERT_TRUE(PaintCentredLines(top, {"Procesando", "espere"}, 0x808080, 0xFFFFFF));
  std::vector<PaintOp> ops = GetPaintOps(top);
  // One fill for the background and one text for each line; asserted because the entries are
  // indexed next.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, PaintOp::Kind::kFill);
  EXPECT_EQ(ops[1].text, "Procesando");
  EXPECT_EQ(ops[1].align, 1);
  // 5 rows of 16 pixels, 2 lines: the block starts on row 1, a whole row down.
  EXPECT_EQ(ops[1].rect, (Rect{0, 16, 160, 32}));
  EXPECT_EQ(ops[2].rect, (Rect{0, 32, 160, 48}));
  // A fill over the whole client area starts the picture again.
  PaintFill(top, Rect{0, 0, 160, 80}, 0);
  // The three earlier operations would be hidden under the new fill, so they are dropped and the
  // list does not grow with each full repaint.
  EXPECT_EQ(GetPaintOps(top).size(), 1u);
  PaintClear(top);
  EXPECT_TRUE(GetPaintOps(top).empty());
  DestroyWindow(top);
  // Painting through the handle of a destroyed window is refused, like the other calls on stale
  // handles.
  EXPECT_FALSE(PaintText(top, Rect{}, "x", 0));
}

}  // namespace

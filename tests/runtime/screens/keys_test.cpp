// Keys and key dispatch, driven headless: every key with its modifiers under both keymaps, the
// codes of control ids, what reaches the window's action handler and in what order the field
// being left is stored, closing through the handler, scanned sequences, the window procedures
// of screen and main windows, the main caption and scrolling.
#include "runtime/screens/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

const std::string kFolder = std::string(VN_FIXTURES_DIR) + "/keys";

// What the user's actions did, in order: "code N" for a code reaching the action handler
// (N as action/sub), "set F=text" for a field stored.
std::vector<std::string> gLog;
// The handler's answer for a code (by whole code); 0 when not listed.
std::vector<std::pair<KeyCode, Status>> gAnswers;

std::string CodeText(KeyCode c) {
  return "code " + std::to_string(KeyCodeAction(c)) + (KeyCodeSub(c) != 0 ? "/" + std::to_string(KeyCodeSub(c)) : "");
}

Status Handler(uint16_t code) {
  gLog.push_back(CodeText(code));
  for (auto& [c, s] : gAnswers) {
    if (c == code) return s;
  }
  return kStatusOk;
}

// A handler in front of the generic screen actions, as the accept windows chain them: what
// the generic one does not handle (163) it passes on to its own part.
Status ChainedHandler(uint16_t code) {
  Status s = ScreenActionWinDefault(code);
  if (s != kStatusNotHandled) {
    gLog.push_back("generic " + CodeText(code));
    return s;
  }
  return Handler(code);
}

Status RecordSet(uint16_t flags, uint16_t field, StrPair text) {
  gLog.push_back("set " + std::to_string(field) + "=" + S(text) + (flags == 118 ? "" : " flags " + std::to_string(flags)));
  return kStatusOk;
}

class KeysTest : public vntest::ScreenTest {
 protected:
  KeysTest() : ScreenTest(kFolder) {}
  void SetUp() override {
    ScreenTest::SetUp();
    ScreenKeysInstall();
    gLog.clear();
    gAnswers.clear();
    gScreensDoors.screenFieldSet = &RecordSet;
  }
  // A screen window of the KEYS screen with its controls and the logging handler; the focus in
  // the first field.
  Hwnd OpenKeys(ScreenActionFn action = &Handler) {
    Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Claves"), plat::Hmenu{}, 80, 24, &ScreenWndProc);
    EXPECT_TRUE(h);
    EXPECT_EQ(ScreenSpecOpen(P("KEYS,1,80,24")), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    EXPECT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    if (action != nullptr) {
      EXPECT_EQ(ScreenActionSet(action, nullptr, nullptr), kStatusOk);
    }
    WinStackShow(-1);
    plat::SetFocus(Field(1));
    plat::DrivePump();
    gLog.clear();
    return h;
  }
  static Hwnd Field(int n) { return plat::DriveFind(kIdFieldBase + n); }
};

// Keys ------------------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  uint32_t vk;
  uint32_t mods;
  int lastKey;     // -1: _LASTKEY is left alone
  KeyCode map0;    // the code reaching the handler, 0 for none
  KeyCode map1;
};

constexpr KeyCode Verb(uint8_t n) { return KeyCodeMake(kActVerb, n); }
constexpr uint32_t S_ = plat::kModShift, C_ = plat::kModCtrl, A_ = plat::kModAlt;

const KeyCase kKeys[] = {
    {"Enter", plat::VK_RETURN, 0, 0, 1, 1},
    {"Tab", plat::VK_TAB, 0, 9, 1, 1},
    {"Shift+Tab", plat::VK_TAB, S_, 8, 2, 2},
    {"Ctrl+Tab", plat::VK_TAB, C_, 9, 1, 1},
    {"Ctrl+Shift+Tab", plat::VK_TAB, C_ | S_, 9, 1, 1},
    {"Esc", plat::VK_ESCAPE, 0, 3, 21, 21},
    {"F1", plat::VK_F1, 0, 11, 19, 19},
    {"F2", plat::VK_F1 + 1, 0, 12, 20, 20},
    {"F3", plat::VK_F1 + 2, 0, 13, Verb(13), Verb(15)},
    {"Shift+F3", plat::VK_F1 + 2, S_, 13, Verb(13), Verb(15)},
    {"Ctrl+F3", plat::VK_F1 + 2, C_, 13, Verb(13), Verb(15)},
    {"F4", plat::VK_F1 + 3, 0, 14, Verb(12), 0},
    {"F5", plat::VK_F1 + 4, 0, 15, Verb(17), Verb(17)},
    {"F6", plat::VK_F1 + 5, 0, 16, Verb(7), Verb(7)},
    {"F7", plat::VK_F1 + 6, 0, 17, Verb(14), Verb(14)},
    {"F8", plat::VK_F1 + 7, 0, 18, Verb(10), Verb(10)},
    {"F9", plat::VK_F1 + 8, 0, 19, Verb(9), Verb(9)},
    {"F10", plat::VK_F1 + 9, 0, 20, Verb(16), Verb(16)},
    {"F11", plat::VK_F1 + 10, 0, 21, Verb(16), Verb(15)},
    {"F12", plat::VK_F12, 0, 4, 0, 0},
    {"Up", plat::VK_UP, 0, 22, 32, 32},
    {"Down", plat::VK_DOWN, 0, 28, 31, 31},
    {"PgUp", plat::VK_PRIOR, 0, 23, Verb(3), Verb(3)},
    {"PgDn", plat::VK_NEXT, 0, 29, Verb(5), Verb(5)},
    {"Shift+PgDn", plat::VK_NEXT, S_, 29, Verb(5), Verb(5)},
    {"Left", plat::VK_LEFT, 0, 4, 0, 0},
    {"Right", plat::VK_RIGHT, 0, 4, 0, 0},
    {"Home", plat::VK_HOME, 0, 4, 0, 0},
    {"End", plat::VK_END, 0, 4, 0, 0},
    {"Ctrl+End", plat::VK_END, C_, 32, 22, 22},
    {"Shift+End", plat::VK_END, S_, 4, 0, 0},
    {"Ctrl+Shift+End", plat::VK_END, C_ | S_, 4, 0, 0},
    {"key 0xEF", 0xEF, 0, 6, 0, 0},
    {"Alt+F4", plat::VK_F1 + 3, A_, -1, 0, 0},
    {"Alt+Enter", plat::VK_RETURN, A_, -1, 0, 0},
};

TEST_F(KeysTest, EveryKeyWithItsModifiersGivesItsCodeUnderBothKeymaps) {
  OpenKeys();
  for (int16_t keymap : {0, 1}) {
    for (const KeyCase& k : kKeys) {
      SCOPED_TRACE(std::string(k.name) + " keymap " + std::to_string(keymap));
      VarSysSet(kSysKeyMap, keymap);
      VarSysSet(kSysLastKey, 99);
      gLog.clear();
      ASSERT_TRUE(plat::DriveKey(k.vk, k.mods));
      EXPECT_EQ(VarSysGet(kSysLastKey), k.lastKey < 0 ? 99 : k.lastKey);
      KeyCode expected = keymap == 0 ? k.map0 : k.map1;
      std::vector<std::string> codes;
      for (const std::string& line : gLog) {
        if (line.rfind("code", 0) == 0) codes.push_back(line);
      }
      EXPECT_EQ(codes, expected == 0 ? std::vector<std::string>{} : std::vector<std::string>{CodeText(expected)});
      EXPECT_EQ(plat::DriveFocus(), Field(1));
    }
  }
  // Keys without a number reach the edit; numbered ones never do.
  VarSysSet(kSysKeyMap, 1);
  plat::SetWindowText(Field(1), "");
  ASSERT_TRUE(plat::DriveType("ab"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_F1 + 3));  // F4 has no action in keymap 1: swallowed
  EXPECT_EQ(plat::GetWindowText(Field(1)), "ab");
}

TEST_F(KeysTest, TheKeyTableEndsAtTheSecondKeymap) {
  const struct {
    int16_t keymap;
    uint16_t key;
    KeyCode code;
  } cases[] = {{0, 13, Verb(13)}, {1, 13, Verb(15)}, {1, 14, 0},   {0, 32, 22}, {1, 32, 22},
               {0, 33, 1},       {1, 33, 0},         {2, 0, 0},    {2, 13, 0},  {-1, 0, 0}};
  for (const auto& c : cases) {
    VarSysSet(kSysKeyMap, c.keymap);
    EXPECT_EQ(KeyTableLookup(c.key), c.code) << "keymap " << c.keymap << " key " << c.key;
  }
}

TEST_F(KeysTest, ControlIdsGiveTheirCodesAndMarkTheLastKey) {
  const struct {
    int32_t id;
    KeyCode code;
  } cases[] = {{1499, kKeyCodeNone},          {1500, KeyCodeMake(16, 0)},  {1699, KeyCodeMake(16, 199)},
               {1700, KeyCodeMake(15, 0)},    {1949, KeyCodeMake(15, 249)}, {1950, kKeyCodeNone},
               {2000, kKeyCodeNone},          {2999, kKeyCodeNone},         {3000, KeyCodeMake(25, 0)},
               {3020, KeyCodeMake(25, 20)},   {3021, kKeyCodeNone},         {3100, KeyCodeMake(25, 100)},
               {3101, KeyCodeMake(25, 101)},  {3599, kKeyCodeNone},         {3600, KeyCodeMake(43, 0)},
               {3649, KeyCodeMake(43, 49)},   {3650, KeyCodeMake(44, 0)},   {3700, KeyCodeMake(44, 50)}};
  for (const auto& c : cases) {
    VarSysSet(kSysLastKey, 9);
    EXPECT_EQ(KeyCodeFromId(c.id), c.code) << c.id;
    EXPECT_EQ(VarSysGet(kSysLastKey), c.code == kKeyCodeNone ? 9 : 4) << c.id;
  }
}

TEST_F(KeysTest, KeyClassesAndNavigationKeys) {
  const struct {
    KeyCode code;
    uint8_t cls;
  } cases[] = {{0, 2},    {9, 2},    {3, 0x20}, {8, 4},  {22, 0x0C}, {23, 0x14}, {28, 0x0A},
               {29, 0x12}, {32, 0x40}, {11, 1},  {21, 1}, {10, 0},    {1, 0},     {Verb(13), 0},
               {KeyCodeMake(9, 1), 0}};
  for (const auto& c : cases) EXPECT_EQ(ScreenKeyClass(c.code), c.cls) << c.code;
  std::vector<uint16_t> navigation;
  std::vector<uint16_t> page;
  for (uint16_t k = 0; k <= 40; ++k) {
    if (ScreenKeyIsNavigation(k)) navigation.push_back(k);
    if (ScreenKeyIsPage(k)) page.push_back(k);
  }
  EXPECT_EQ(navigation, (std::vector<uint16_t>{0, 8, 9, 19, 22, 23, 28, 29, 32}));
  EXPECT_EQ(page, (std::vector<uint16_t>{23, 29}));
}

// Dispatch --------------------------------------------------------------------------------------

TEST_F(KeysTest, ClickingOkReachesTheHandlerAndLeavingWithTheMouseStoresTheField) {
  Hwnd h = OpenKeys();
  Hwnd ok = plat::CreateWindowEx(0, "BUTTON", "Ok", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0, 40, 20, h, kIdOk);
  plat::CreateWindowEx(0, "BUTTON", "?", plat::WS_CHILD | plat::WS_VISIBLE, 50, 0, 40, 20, h, 3021);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(plat::DriveType("Ana"));
  ASSERT_TRUE(plat::DriveClickId(kIdOk));
  // The stored form of the field: its full width.
  EXPECT_EQ(gLog, (std::vector<std::string>{"set 1=Ana       ", "code 25/100"}));
  EXPECT_EQ(VarSysGet(kSysLastKey), 4);
  gLog.clear();
  ASSERT_TRUE(plat::DriveClickId(3021));
  EXPECT_TRUE(gLog.empty());
}

TEST_F(KeysTest, TabStoresTheFieldBeforeItsActionAndEscNeverStores) {
  OpenKeys();
  ASSERT_TRUE(plat::DriveType("Ana"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  EXPECT_EQ(gLog, (std::vector<std::string>{"set 1=Ana       ", "code 1"}));
  gLog.clear();
  // Leaving by a navigation key does not store again on the way out: its action did. The
  // editable field entered announces itself.
  plat::SetFocus(Field(2));
  plat::DrivePump();
  EXPECT_EQ(gLog, std::vector<std::string>{"code 38"});
  gLog.clear();
  ASSERT_TRUE(plat::DriveType("12"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  ASSERT_TRUE(plat::DriveClick(Field(1)));
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 21", "code 38"}));
}

TEST_F(KeysTest, ShiftTabAndCtrlEndAreKeysOfTheEditAlone) {
  OpenKeys();
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB, plat::kModShift));
  EXPECT_EQ(VarSysGet(kSysLastKey), 8);
  ASSERT_TRUE(plat::DriveKey(plat::VK_END, plat::kModCtrl));
  EXPECT_EQ(VarSysGet(kSysLastKey), 32);
  const std::string empty = "set 1=" + std::string(10, ' ');
  EXPECT_EQ(gLog, (std::vector<std::string>{empty, "code 2", empty, "code 22"}));
  // Once the keys are up again Tab is plain Tab.
  gLog.clear();
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  EXPECT_EQ(gLog, (std::vector<std::string>{empty, "code 1"}));
}

TEST_F(KeysTest, AScannedSequenceIsQueuedAndAnnounced) {
  OpenKeys();
  ASSERT_TRUE(plat::DriveKey(plat::VK_OEM_6, plat::kModCtrl));  // Ctrl+] gives character 29
  ASSERT_TRUE(plat::DriveType("ABC"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_RETURN));
  EXPECT_EQ(DynStrCount(kSlotSaved), 1);
  EXPECT_EQ(S(DynStrTop(kSlotSaved)), "ABC");
  EXPECT_EQ(gLog, std::vector<std::string>{"code 24"});
  // The characters were typed into the field as well; Enter inside the sequence was no key.
  EXPECT_EQ(plat::GetWindowText(Field(1)), "ABC");

  // A sequence longer than the buffer keeps its first 19 characters.
  gLog.clear();
  ASSERT_TRUE(plat::DriveKey(plat::VK_OEM_6, plat::kModCtrl));
  ASSERT_TRUE(plat::DriveType("0123456789ABCDEFGHIJKLMNO"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  EXPECT_EQ(S(DynStrTop(kSlotSaved)), "0123456789ABCDEFGHI");
  EXPECT_EQ(gLog, std::vector<std::string>{"code 24"});
  // After the sequence keys are keys again.
  gLog.clear();
  ASSERT_TRUE(plat::DriveKey(plat::VK_F1));
  EXPECT_EQ(gLog.back(), "code 19");
}

TEST_F(KeysTest, AnAnswerWithBit8ClosesTheWindowThroughItsHandler) {
  Hwnd h = OpenKeys();
  gAnswers = {{21, kActionCloseBit | kActionHandledBit}, {28, kActionCloseOkBit}};
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 21", "code 28"}));
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_EQ(WinStackCount(), 0);
  EXPECT_TRUE(plat::DriveQuitQueued());
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
}

TEST_F(KeysTest, AWindowStaysOpenWhenItsHandlerAnswersZeroToTheCloseBox) {
  Hwnd h = OpenKeys();
  ASSERT_TRUE(plat::DriveClose(h));
  EXPECT_EQ(gLog, std::vector<std::string>{"code 28"});
  EXPECT_TRUE(plat::IsWindow(h));
  EXPECT_EQ(plat::DriveTop(), h);
  gAnswers = {{28, kActionCloseOkBit}};
  ASSERT_TRUE(plat::DriveClose(h));
  EXPECT_FALSE(plat::IsWindow(h));
}

TEST_F(KeysTest, NotHandledPassesOnAndIsNeverShown) {
  // The chained handler: the generic actions first, the window's own part after a 163.
  Hwnd h = OpenKeys(&ChainedHandler);
  gAnswers = {{19, kStatusNotHandled}, {20, kStatusBadExpression}};
  ASSERT_TRUE(plat::DriveKey(plat::VK_F1));
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 19"}));
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
  // A real failure is shown, and the window stays.
  ASSERT_TRUE(plat::DriveKey(plat::VK_F1 + 1));
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_TRUE(plat::IsWindow(h));
  // Code 29 belongs to the generic part: it closes the window (the own part lets it go).
  gLog.clear();
  gAnswers = {{28, kActionCloseOkBit}};
  EXPECT_EQ(ScreenKeyDispatch(h, 29), kStatusOk);
  // Closing takes the focus from the field, which is stored as it is left.
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 28", "set 1=" + std::string(10, ' '), "generic code 29"}));
  EXPECT_FALSE(plat::IsWindow(h));
}

TEST_F(KeysTest, AWindowWithoutHandlerClosesAndPassesEverythingOn) {
  Hwnd h = OpenKeys(nullptr);
  ASSERT_TRUE(plat::DriveKey(plat::VK_F1));
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
  ASSERT_TRUE(plat::DriveClose(h));
  EXPECT_FALSE(plat::IsWindow(h));
}

TEST_F(KeysTest, PrivateMessagesBecomeCodes) {
  Hwnd h = OpenKeys();
  plat::PostMessage(h, kMsgSerialInput, 3, 0);
  plat::PostMessage(Field(1), kMsgScanReady, 0, 0);
  plat::DrivePump();
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 23/3", "code 18"}));
}

TEST_F(KeysTest, ListNotificationsConfirmAndDoubleClickPressesOk) {
  Hwnd h = OpenKeys();
  plat::SendMessage(h, plat::WM_COMMAND, plat::MAKEWPARAM(3350, plat::CBN_SELENDOK), 0);
  plat::SendMessage(h, plat::WM_COMMAND, plat::MAKEWPARAM(3350, plat::LBN_DBLCLK), 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 94", "code 25/100"}));
}

TEST_F(KeysTest, TheFieldWindowIsDueOnEnterWithAValue) {
  OpenKeys();
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  ASSERT_NE(w, nullptr);
  w->currentField = 2;  // the field with a conditional window
  plat::SetWindowText(Field(2), "5");
  VarSysSet(kSysLastKey, 0);
  EXPECT_EQ(ScreenFieldWindowDue(1, *w), 1);
  EXPECT_EQ(gLog.back(), "set 2=       5");
  plat::SetWindowText(Field(2), "");
  EXPECT_EQ(ScreenFieldWindowDue(1, *w), 0);
  plat::SetWindowText(Field(2), "5");
  VarSysSet(kSysLastKey, 9);
  EXPECT_EQ(ScreenFieldWindowDue(1, *w), 0);  // left by Tab
  VarSysSet(kSysLastKey, 0);
  EXPECT_EQ(ScreenFieldWindowDue(2, *w), 0);
  w->currentField = 1;  // no conditional window
  EXPECT_EQ(ScreenFieldWindowDue(1, *w), 0);
}

// Windows ---------------------------------------------------------------------------------------

Status MainHandler(uint16_t code) {
  gLog.push_back("main " + CodeText(code));
  return code == kActMainClose ? kStatusOk : kStatusNotHandled;
}

TEST_F(KeysTest, TheMainWindowTurnsMenusAndItsCloseBoxIntoCodes) {
  Hwnd main = ScreenWindowCreate(kWinKindMain, 0, P("Principal"), plat::Hmenu{}, 80, 24, &WinMainProc);
  ASSERT_TRUE(main);
  ASSERT_EQ(ScreenSpecOpen(P("KEYS,1")), kStatusOk);
  ASSERT_EQ(ScreenActionSet(&MainHandler, nullptr, nullptr), kStatusOk);
  WinStackShow(-1);
  plat::DrivePump();
  gLog.clear();
  plat::SendMessage(main, plat::WM_COMMAND, plat::MAKEWPARAM(1503, 0), 0);
  plat::SendMessage(main, plat::WM_COMMAND, plat::MAKEWPARAM(1500 + 300, 0), 0);  // taken modulo 256
  ASSERT_TRUE(plat::DriveClose(main));
  EXPECT_EQ(gLog, (std::vector<std::string>{"main code 16/3", "main code 16/44", "main code 17"}));
  EXPECT_TRUE(plat::IsWindow(main));
}

TEST_F(KeysTest, AWindowFocusedFirstAdoptsTheCurrentScreenWindowAndFocusesItsFirstField) {
  Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Claves"), plat::Hmenu{}, 80, 24, &ScreenWndProc);
  ASSERT_EQ(ScreenSpecOpen(P("KEYS,1")), kStatusOk);
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  ASSERT_EQ(ScreenActionSet(&ChainedHandler, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(WinStackIndex(h), kWinNoScreenWindow);
  WinStackShow(-1);  // activating it gives the window itself the focus
  plat::DrivePump();
  EXPECT_EQ(WinStackIndex(h), 0);
  // The first field is entered while the generic action runs.
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 38", "generic code 95"}));
  EXPECT_EQ(plat::DriveFocus(), Field(1));
  EXPECT_EQ(VarSysGet(kSysCurEdFld), 1);
}

// Esc closes the window and the close request may proceed; every code is logged with the
// screen window it reached.
Status WindowLoggingHandler(uint16_t code) {
  gLog.push_back(CodeText(code) + " in " + std::to_string(ScreenCounterGet(kScreenCounterWindow)));
  if (code == 21) return kActionCloseBit;
  return code == kActWindowClose ? kActionCloseOkBit : kStatusOk;
}

TEST_F(KeysTest, TheUserWorksInTheOlderOfTwoNonModalWindowsAfterClickingIt) {
  // Two maintenance windows side by side, A older and B newer, each with its own fields.
  auto open = [](const char* caption, uint16_t n) {
    Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P(caption), plat::Hmenu{}, 40, 10, &ScreenWndProc);
    EXPECT_EQ(ScreenSpecOpen(P("KEYS,1")), kStatusOk);
    WinStackPush(h, n);
    EXPECT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    EXPECT_EQ(ScreenActionSet(&WindowLoggingHandler, nullptr, nullptr), kStatusOk);
    WinStackShow(-1);
    return h;
  };
  Hwnd a = open("A", 0);
  Hwnd fieldA = plat::FindDescendant(a, kIdFieldBase + 1);
  Hwnd b = open("B", 1);
  Hwnd fieldB = plat::FindDescendant(b, kIdFieldBase + 1);
  plat::SetFocus(fieldB);
  plat::DrivePump();
  ASSERT_TRUE(plat::IsWindowEnabled(a));  // non-modal: the older one still takes input

  // A click into A's field: A comes to the top, and what is typed lands in A, not in B's field
  // with the same id.
  ASSERT_TRUE(plat::DriveClick(fieldA));
  ASSERT_TRUE(plat::DriveType("Ana"));
  EXPECT_EQ(plat::GetWindowText(fieldA), "Ana");
  EXPECT_EQ(plat::GetWindowText(fieldB), "");
  EXPECT_EQ(plat::GetActiveWindow(), a);
  EXPECT_EQ(plat::DriveFocus(), fieldA);
  EXPECT_EQ(WinStackTop(), a);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterWindow), 0);

  // A dialog opened now belongs to A: A waits for it, B stays usable.
  Hwnd dialog = ScreenWindowCreate(kWinKindMantDlg, 0, P("Dialogo"), plat::Hmenu{}, 20, 5, &ScreenWndProc);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(plat::GetOwner(dialog), a);
  EXPECT_FALSE(plat::IsWindowEnabled(a));
  EXPECT_TRUE(plat::IsWindowEnabled(b));
  plat::DestroyWindow(dialog);
  plat::DrivePump();
  ASSERT_TRUE(plat::IsWindowEnabled(a));

  // Esc in A's field closes A (B, opened while A was on top, is A's and goes with it).
  plat::SetFocus(fieldA);
  plat::DrivePump();
  gLog.clear();
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  EXPECT_EQ(gLog, (std::vector<std::string>{"code 21 in 0", "code 28 in 0"}));
  EXPECT_FALSE(plat::IsWindow(a));
}

TEST_F(KeysTest, TheMainCaptionShowsTitleDateDatabaseFolderAndHelpSite) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentTitle, P("Contabilidad")), kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P("localhost,'empresa1',ana,secreto")), kStatusOk);
  WinHelpSiteSet(P("https://ayuda.example"));
  Hwnd main = WinCreate(P("Main"), P("x"), plat::WS_CAPTION, 0, 0, 400, 300, plat::Hmenu{}, nullptr);
  ASSERT_TRUE(main);
  WinMainCaptionSet(kStrEmpty);
  std::string caption = plat::GetWindowText(main);
  const std::string head = " Contabilidad  |  ";
  ASSERT_EQ(caption.substr(0, head.size()), head);
  const std::string date = caption.substr(head.size(), 8);  // the short date form
  EXPECT_EQ(date[2], date[5]);
  const std::string rest = caption.substr(head.size() + 8);
  EXPECT_EQ(rest.substr(0, 14), "  |  empresa1 ");
  const std::string tail = " |  https://ayuda.example  ";
  EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
  EXPECT_EQ(caption.find("secreto"), std::string::npos);
  WinMainCaptionSet(P("Otra"));
  EXPECT_EQ(plat::GetWindowText(main).substr(0, 9), " Otra  | ");
  // A bare database name is shown as written: unquoted, never upper-cased.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P("localhost,empresa2,ana,secreto")), kStatusOk);
  WinMainCaptionSet(kStrEmpty);
  EXPECT_NE(plat::GetWindowText(main).find("  |  empresa2 "), std::string::npos) << plat::GetWindowText(main);
}

TEST_F(KeysTest, ScrollingMovesTheChildrenWithinTheBarsRange) {
  Hwnd h = OpenKeys();
  plat::ShowScrollBar(h, plat::SB_VERT, true);
  plat::ScrollInfo range;
  range.mask = plat::SIF_RANGE;
  range.max = 40;
  plat::SetScrollInfo(h, plat::SB_VERT, range);
  auto fieldTop = [&] {
    plat::Rect r;
    plat::GetWindowRect(Field(1), &r);
    plat::Point p{r.left, r.top};
    plat::ScreenToClient(h, &p);
    return p.y;
  };
  auto pos = [&] {
    plat::ScrollInfo info;
    info.mask = plat::SIF_POS;
    plat::GetScrollInfo(h, plat::SB_VERT, &info);
    return info.pos;
  };
  const int top = fieldTop();
  const int cell = WinCellSize().height;
  plat::SendMessage(h, plat::WM_VSCROLL, plat::SB_PAGEDOWN, 0);
  EXPECT_EQ(pos(), cell);
  EXPECT_EQ(fieldTop(), top - cell);
  plat::SendMessage(h, plat::WM_VSCROLL, plat::SB_LINEUP, 0);
  EXPECT_EQ(pos(), cell - 2);
  plat::SendMessage(h, plat::WM_VSCROLL, plat::SB_BOTTOM, 0);
  EXPECT_EQ(pos(), 40);
  plat::SendMessage(h, plat::WM_VSCROLL, plat::SB_PAGEDOWN, 0);  // held at the end
  EXPECT_EQ(pos(), 40);
  EXPECT_EQ(fieldTop(), top - 40);
  plat::SendMessage(h, plat::WM_VSCROLL, plat::SB_TOP, 0);
  EXPECT_EQ(fieldTop(), top);
  plat::SendMessage(h, plat::WM_VSCROLL, plat::SB_ENDSCROLL, 0);
  EXPECT_EQ(pos(), 0);
}

TEST_F(KeysTest, TheFieldPointIsTheCornerOfTheCurrentFieldUnlessAButtonWasUsed) {
  OpenKeys();
  VarSysSet(kSysCurEdFld, 2);
  VarSysSet(kSysLastKey, 9);
  plat::Rect r;
  ASSERT_TRUE(plat::GetWindowRect(Field(2), &r));
  EXPECT_EQ(ScreenFieldPoint(), (plat::Point{r.right, r.bottom}));
  plat::SetCursorPos(plat::Point{7, 9});
  VarSysSet(kSysLastKey, 4);
  EXPECT_EQ(ScreenFieldPoint(), (plat::Point{7, 9}));
  VarSysSet(kSysLastKey, 9);
  VarSysSet(kSysCurEdFld, 0);  // no field: no control
  EXPECT_EQ(ScreenFieldPoint(), (plat::Point{7, 9}));
}

// A screen shown in two windows keeps one field list; the controls that count are those of the
// window in use, not those of the window that made its controls last and has gone.
TEST_F(KeysTest, AfterASecondWindowOfTheScreenClosedTheFirstOneFindsItsOwnControls) {
  Hwnd first = OpenKeys();
  ScreenAlarmCheckFn alarmBefore = gScreenAlarmCheck;
  gScreenAlarmCheck = [](uint16_t field) -> Status {
    gLog.push_back("alarm " + std::to_string(field));
    return kStatusOk;
  };
  Hwnd second = ScreenWindowCreate(kWinKindMant, 0, P("Otra"), plat::Hmenu{}, 80, 24, &ScreenWndProc);
  ASSERT_TRUE(second);
  ASSERT_EQ(ScreenSpecOpen(P("KEYS,1,80,24")), kStatusOk);
  ASSERT_EQ(ScreenCounterGet(kScreenCounterScreens), 1);  // shared
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  ASSERT_EQ(WinClose(kWinRecCurrent), kStatusOk);
  plat::DrivePump();
  ASSERT_EQ(WinStackTop(), first);
  ASSERT_EQ(WinCurrent().currentField, 1);

  // Coming back into the current field leaves no field: no check runs.
  gLog.clear();
  plat::SetFocus(plat::GetDlgItem(first, kIdFieldBase + 1));
  plat::DrivePump();
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "alarm 1"), 0) << ::testing::PrintToString(gLog);
  // Moving on to field 2 checks field 1.
  plat::SetFocus(plat::GetDlgItem(first, kIdFieldBase + 2));
  plat::DrivePump();
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "alarm 1"), 1) << ::testing::PrintToString(gLog);

  // The field point is the corner of this window's control.
  VarSysSet(kSysCurEdFld, 2);
  VarSysSet(kSysLastKey, 9);
  plat::SetCursorPos(plat::Point{7, 9});
  plat::Rect r;
  ASSERT_TRUE(plat::GetWindowRect(plat::GetDlgItem(first, kIdFieldBase + 2), &r));
  EXPECT_EQ(ScreenFieldPoint(), (plat::Point{r.right, r.bottom}));
  gScreenAlarmCheck = alarmBefore;
}

// A check that fails on the way into another field keeps the cursor (code 30) and is shown with
// its message; the edit that was to be entered never hears of the focus.
TEST_F(KeysTest, AFailedCheckOfTheFieldLeftIsShownAndTheFocusMessageConsumed) {
  OpenKeys();
  gScreenAlarmCheck = [](uint16_t field) -> Status {
    gLog.push_back("alarm " + std::to_string(field));
    return kStatusAlarmFailed;
  };
  ASSERT_EQ(WinCurrent().currentField, 1);
  gLog.clear();
  EXPECT_EQ(ScreenKeyDispatch(Field(2), kActFocus), kStatusAlarmFailed);
  EXPECT_EQ(gLog, (std::vector<std::string>{"alarm 1", "code 30"}));
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(WinCurrent().currentField, 1);
}

// Only a handler's answer asks to close; a status that happens to have bit 8 (126, a refused
// field) is shown and keeps the window.
TEST_F(KeysTest, OnlyAnAnswerBelow122WithBit8ClosesTheWindow) {
  struct Case {
    Status status;
    Status result;
    bool closes;
  };
  const Case cases[] = {
      {8, 0, true}, {8 | 4 | 16 | 64, 64, true}, {64, 64, false},
      {kStatusAlarmFailed, kStatusAlarmFailed, false}, {kStatusCancelled, kStatusCancelled, false},
      {136, 136, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Cierre"), plat::Hmenu{}, 20, 5, &ScreenWndProc);
    ASSERT_TRUE(h);
    EXPECT_EQ(ScreenCloseRequest(c.status), c.result);
    plat::DrivePump();
    EXPECT_EQ(plat::IsWindow(h), !c.closes);
    if (plat::IsWindow(h)) plat::DestroyWindow(h);
    plat::DrivePump();
  }
}

TEST_F(KeysTest, ToolButtonsAreEnabledByVerb) {
  Hwnd h = OpenKeys();
  Hwnd del = plat::CreateWindowEx(0, "BUTTON", "DEL", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0, 40, 20, h, 3010);
  WinToolButtonEnable(10, false);
  EXPECT_FALSE(plat::IsWindowEnabled(del));
  WinToolButtonEnable(10, true);
  EXPECT_TRUE(plat::IsWindowEnabled(del));
}

TEST_F(KeysTest, CompatibilityBit512LeavesControlsUnsubclassed) {
  Hwnd h = OpenKeys();
  VarSysSetBits(kSysCompat, kCompatNoSubclass, true);
  Hwnd edit = plat::CreateWindowEx(0, "EDIT", "", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0, 40, 20, h, 2050);
  plat::WndProc before = plat::GetWindowProc(edit);
  ScreenControlSubclass(edit, kCtlKindEdit);
  EXPECT_EQ(plat::GetWindowProc(edit), before);
  VarSysSetBits(kSysCompat, kCompatNoSubclass, false);
  ScreenControlSubclass(edit, 7);
  EXPECT_EQ(plat::GetWindowProc(edit), before);
  ScreenControlSubclass(edit, kCtlKindEdit);
  EXPECT_NE(plat::GetWindowProc(edit), before);
}

}  // namespace

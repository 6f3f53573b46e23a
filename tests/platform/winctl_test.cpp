#include "platform/winctl.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"

namespace {

using namespace plat;

// The parent of the controls logs what it is told: "command id code" and "notify id code".
std::vector<std::string> g_log;
LRESULT g_vkeyAnswer = -1;
LRESULT g_lvKeyAnswer = 0;

LRESULT ParentProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      g_log.push_back("command " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
      return 0;
    case WM_NOTIFY: {
      const NmHdr* hdr = LParamAs<const NmHdr>(l);
      std::string line = "notify " + std::to_string(hdr->idFrom) + " " + std::to_string(hdr->code);
      if (hdr->code == LVN_ITEMCHANGED) {
        const NmListView* nm = LParamAs<const NmListView>(l);
        line += " item " + std::to_string(nm->item) + " " + std::to_string(nm->oldState) + "->" +
                std::to_string(nm->newState);
      }
      if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == NM_RETURN) {
        line += " item " + std::to_string(LParamAs<const NmListView>(l)->item);
      }
      g_log.push_back(line);
      return hdr->code == LVN_KEYDOWN ? g_lvKeyAnswer : 0;
    }
    case WM_VKEYTOITEM:
      g_log.push_back("vkeytoitem " + std::to_string(LOWORD(w)) + " caret " + std::to_string(HIWORD(w)));
      return g_vkeyAnswer;
    default:
      return DefWindowProc(h, m, w, l);
  }
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessStart(HeadlessOptions{false});
    g_log.clear();
    g_vkeyAnswer = -1;
    g_lvKeyAnswer = 0;
    ASSERT_TRUE(RegisterClass(WndClass{"Parent", 0, ParentProc}));
    parent_ = CreateWindowEx(0, "Parent", "form", WS_CAPTION | WS_VISIBLE, 0, 0, 640, 400, Hwnd{}, 0);
    ASSERT_TRUE(parent_);
  }

  Hwnd Control(std::string_view cls, uint32_t style, int id, int height = 16) {
    return CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 8, 8, 160, height, parent_,
                          static_cast<uint64_t>(id));
  }

  static std::vector<std::string> Commands(int id) {
    std::vector<std::string> out;
    const std::string prefix = "command " + std::to_string(id) + " ";
    for (const auto& line : g_log) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  Hwnd parent_;
};

// ---- Edit ---------------------------------------------------------------------------------

TEST_F(ControlTest, TypingIntoAnEditChangesItsTextAndNotifiesTheParent) {
  Hwnd edit = Control("EDIT", 0, 2000);
  ASSERT_TRUE(DriveClick(edit));
  EXPECT_EQ(GetFocus(), edit);
  g_log.clear();
  ASSERT_TRUE(DriveType("Se\xF1or"));  // Windows-1252 bytes travel as they are
  EXPECT_EQ(GetWindowText(edit), "Se\xF1or");
  EXPECT_EQ(Commands(2000).size(), 5u);
  EXPECT_EQ(g_log.back(), "command 2000 " + std::to_string(EN_CHANGE));
  // Editing keys: Backspace, Left, Delete, Home, and typing over a selection.
  DriveKey(VK_BACK);
  DriveKey(VK_LEFT);
  DriveKey(VK_DELETE);
  EXPECT_EQ(GetWindowText(edit), "Se\xF1");
  DriveKey(VK_HOME);
  DriveType(">");
  EXPECT_EQ(GetWindowText(edit), ">Se\xF1");
  SendMessage(edit, EM_SETSEL, 1, -1);
  EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELPARAM(1, 4));
  DriveType("x");
  EXPECT_EQ(GetWindowText(edit), ">x");
  EXPECT_EQ(SendMessage(edit, EM_GETMODIFY, 0, 0), 1);
}

TEST_F(ControlTest, EditStylesAndLimitShapeWhatTypingDoes) {
  struct Case {
    uint32_t style;
    uint32_t limit;  // 0: default
    std::string typed;
    std::string expected;
    bool maxText;
  };
  const Case cases[] = {
      {0, 3, "abcd", "abc", true},
      {ES_NUMBER, 0, "1a2-3", "123", false},
      {ES_UPPERCASE, 0, "ca\xF1on", "CA\xD1ON", false},
      {ES_LOWERCASE, 0, "ABC", "abc", false},
      {ES_READONLY, 0, "abc", "", false},
  };
  int id = 2100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Hwnd edit = Control("EDIT", c.style, ++id);
    if (c.limit) SendMessage(edit, EM_LIMITTEXT, c.limit, 0);
    DriveClick(edit);
    g_log.clear();
    DriveType(c.typed);
    EXPECT_EQ(GetWindowText(edit), c.expected);
    const auto commands = Commands(id);
    const bool sawMax = std::find(commands.begin(), commands.end(),
                                  "command " + std::to_string(id) + " " + std::to_string(EN_MAXTEXT)) != commands.end();
    EXPECT_EQ(sawMax, c.maxText);
  }
  // The limit is for typing: the program may set a longer text.
  Hwnd edit = Control("EDIT", 0, 2200);
  SendMessage(edit, EM_LIMITTEXT, 2, 0);
  SetWindowText(edit, "longer");
  EXPECT_EQ(GetWindowText(edit), "longer");
}

// Field edits are subclassed: this one consumes F3 and passes everything else on.
WndProc g_editPrevious = nullptr;
int g_f3Seen = 0;

LRESULT FieldEditProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN && w == VK_F1 + 2) {
    ++g_f3Seen;
    return 0;
  }
  return CallWindowProc(g_editPrevious, h, m, w, l);
}

TEST_F(ControlTest, ASubclassedEditSeesKeysFirstAndPassesTheRestOn) {
  g_f3Seen = 0;
  Hwnd edit = Control("EDIT", 0, 2000);
  g_editPrevious = SetWindowProc(edit, FieldEditProc);
  ASSERT_TRUE(g_editPrevious);
  DriveClick(edit);
  DriveType("ab");
  DriveKey(VK_F1 + 2);
  DriveType("c");
  EXPECT_EQ(GetWindowText(edit), "abc");
  EXPECT_EQ(g_f3Seen, 1);
}

// ---- Buttons --------------------------------------------------------------------------------

TEST_F(ControlTest, AReadOnlyMultiLineEditScrollsItsTextLikeAViewer) {
  // Cell geometry: a box of 20 columns by 6 rows with both bars shows 19 columns by 5 lines.
  HeadlessStart(HeadlessOptions{false, 80, 24});
  ASSERT_TRUE(RegisterClass(WndClass{"Parent", 0, ParentProc}));
  parent_ = CreateWindowEx(0, "Parent", "form", WS_CAPTION | WS_VISIBLE, 0, 0, 640, 384, Hwnd{}, 0);
  const uint32_t style = ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL;
  Hwnd box = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | style, 0, 0, 20 * 8, 6 * 16, parent_, 77);
  ASSERT_TRUE(box);
  // 30 lines; line 12 is 45 characters long.
  std::string text;
  for (int i = 0; i < 30; ++i) {
    std::string line = "fila" + std::to_string(i);
    if (i == 12) line += std::string(45 - line.size() - 3, '-') + "FIN";
    text += line + (i < 29 ? "\r\n" : "");
  }
  ASSERT_TRUE(SetWindowText(box, text));
  SetFocus(box);
  EXPECT_EQ(SendMessage(box, EM_GETLINECOUNT, 0, 0), 30);
  const struct {
    uint32_t key;
    uint32_t mods;
    int line, column;
  } steps[] = {
      {VK_DOWN, 0, 1, 0},   {VK_NEXT, 0, 6, 0},       {VK_END, kModCtrl, 25, 0}, {VK_DOWN, 0, 25, 0},
      {VK_UP, 0, 24, 0},    {VK_PRIOR, 0, 19, 0},     {VK_HOME, kModCtrl, 0, 0}, {VK_UP, 0, 0, 0},
      {VK_RIGHT, 0, 0, 1},  {VK_RIGHT, 0, 0, 2},      {VK_LEFT, 0, 0, 1},        {VK_END, 0, 25, 0},
      {VK_RIGHT, 0, 25, 1}, {VK_HOME, 0, 0, 0},       {VK_DELETE, 0, 0, 0},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(DriveKey(s.key, s.mods));
    CtlView v;
    ASSERT_TRUE(WinCtlView(box, &v));
    EXPECT_EQ(v.firstLine, s.line) << s.key << "+" << s.mods;
    EXPECT_EQ(v.firstColumn, s.column) << s.key << "+" << s.mods;
    EXPECT_EQ(SendMessage(box, EM_GETFIRSTVISIBLELINE, 0, 0), s.line);
  }
  EXPECT_EQ(GetWindowText(box), text);  // keys never change a read-only text
  // No further right than the column that shows the end of the longest line.
  SendMessage(box, EM_LINESCROLL, 100, 0);
  CtlView far;
  ASSERT_TRUE(WinCtlView(box, &far));
  EXPECT_EQ(far.firstColumn, 45 - 19);
  SendMessage(box, EM_LINESCROLL, -100, 0);
  // What the screen shows: lines 10 to 14 from column 3, the bar column and the bar row kept.
  SendMessage(box, EM_LINESCROLL, 3, 10);
  const std::string screen = DriveScreen();
  std::vector<std::string> rows;
  for (size_t at = 0; at < screen.size();) {
    const size_t lf = screen.find('\n', at);
    rows.push_back(screen.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
    at = lf == std::string::npos ? screen.size() : lf + 1;
  }
  Rect r;
  ASSERT_TRUE(GetWindowRect(box, &r));
  const int top = r.top / 16;
  const int left = r.left / 8;
  ASSERT_GT(rows.size(), static_cast<size_t>(top + 5));
  const std::vector<std::string> shown = {"a10", "a11", "a12" + std::string(16, '-'), "a13", "a14"};
  for (int i = 0; i < 5; ++i) {
    std::string row = rows[static_cast<size_t>(top + i)].substr(static_cast<size_t>(left), 19);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, shown[static_cast<size_t>(i)]) << screen;
  }
  // The wheel: three lines a notch.
  SendMessage(box, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-2 * kWheelDelta)), 0);
  EXPECT_EQ(SendMessage(box, EM_GETFIRSTVISIBLELINE, 0, 0), 16);
  // A new text starts at its top left.
  SetWindowText(box, "otra");
  EXPECT_EQ(SendMessage(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(ControlTest, ClickingAButtonTakesTheFocusThenSendsItsCommand) {
  Hwnd edit = Control("EDIT", 0, 2000);
  Hwnd ok = Control("BUTTON", BS_PUSHBUTTON, 3100);
  DriveClick(edit);
  g_log.clear();
  ASSERT_TRUE(DriveClickId(3100));
  EXPECT_EQ(g_log, (std::vector<std::string>{"command 2000 " + std::to_string(EN_KILLFOCUS), "command 3100 0"}));
  EXPECT_EQ(GetFocus(), ok);
  // The space bar clicks the focused button; BM_CLICK clicks it from the program.
  g_log.clear();
  DriveKey(VK_SPACE);
  SendMessage(ok, BM_CLICK, 0, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"command 3100 0", "command 3100 0"}));
  // A disabled button takes no click.
  EnableWindow(ok, false);
  g_log.clear();
  EXPECT_FALSE(DriveClickId(3100));
  EXPECT_TRUE(g_log.empty());
  EXPECT_FALSE(DriveClickId(4242));  // no such control
}

TEST_F(ControlTest, CheckBoxesToggleOnlyWhenAutomatic) {
  struct Case {
    uint32_t style;
    std::vector<uint32_t> afterClicks;
  };
  const Case cases[] = {
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED}},
      {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE}},
  };
  int id = 2500;
  for (const Case& c : cases) {
    Hwnd box = Control("BUTTON", c.style, ++id);
    for (uint32_t expected : c.afterClicks) {
      g_log.clear();
      DriveClick(box);
      EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), expected) << c.style;
      EXPECT_EQ(Commands(id).size(), 1u);
    }
  }
  Hwnd plain = Control("BUTTON", BS_CHECKBOX, 2600);
  SendMessage(plain, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessage(plain, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessage(plain, BM_SETSTATE, 1, 0);
  EXPECT_TRUE(SendMessage(plain, BM_GETSTATE, 0, 0) & BST_PUSHED);
}

// ---- List box and combo box -----------------------------------------------------------------

// The wheel moves the rows shown three a notch, stops at either end, and leaves the selection.
TEST_F(ControlTest, TheWheelScrollsAListWithinItsRowsAndKeepsTheSelection) {
  Hwnd list = Control("LISTBOX", LBS_NOTIFY, 3351, 64);
  for (int i = 0; i < 20; ++i) SendMessage(list, LB_ADDSTRING, 0, PtrParam(("item" + std::to_string(i)).c_str()));
  SendMessage(list, LB_SETCURSEL, 1, 0);
  const int perPage = static_cast<int>(64 / SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  const struct {
    int notches;  // positive away from the user (up), negative towards
    int top;
  } turns[] = {{-1, 3}, {-2, 9}, {-9, 20 - perPage}, {1, 17 - perPage}, {9, 0}};
  for (const auto& t : turns) {
    SendMessage(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(t.notches * kWheelDelta)), 0);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), t.top) << t.notches;
  }
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(ControlTest, ListBoxKeysGoToTheParentFirstThenMoveTheSelection) {
  Hwnd list = Control("LISTBOX", LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, 3350, 64);
  for (const char* item : {"uno", "dos", "tres", "cuatro"}) SendMessage(list, LB_ADDSTRING, 0, PtrParam(item));
  DriveClick(list);
  g_log.clear();
  DriveKey(VK_DOWN);  // nothing selected: the caret item is selected
  DriveKey(VK_DOWN);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"vkeytoitem 40 caret 0", "command 3350 1", "vkeytoitem 40 caret 0",
                                             "command 3350 1"}));
  g_vkeyAnswer = -2;  // the parent handles the key itself
  DriveKey(VK_DOWN);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  g_vkeyAnswer = -1;
  DriveKey(VK_END);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  g_log.clear();
  DrivePick(list, 2, kPickDouble);
  EXPECT_EQ(g_log, (std::vector<std::string>{"command 3350 1", "command 3350 2"}));
  EXPECT_EQ(ListBoxItemText(list, 2), "tres");
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), PtrParam("DOS")), 1);
  g_log.clear();
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);  // by the program: no notification
  EXPECT_TRUE(g_log.empty());
  SendMessage(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);  // the selection follows its item
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
}

TEST_F(ControlTest, TypingInAListSelectsTheFirstItemStartingWithTheWord) {
  // Each step types its characters after a pause (ms) and expects the selection then.
  struct Step {
    uint64_t pauseMs;
    const char* typed;
    int selected;
  };
  const Step steps[] = {
      {0, "m", 1},                   // the first item with "m"
      {100, "a", 3},                 // "ma": an accented letter is another letter
      {100, "d", 3},                 // "mad" still matches the item under the caret
      {kListSearchMs + 1, "m", 4},   // a new word: the next "m" after the selection
      {kListSearchMs + 1, "m", 1},   // round again to the first
      {100, "m", 3},                 // the same letter again walks on
      {kListSearchMs + 1, "\xC1", 5},  // accented letters match either case
      {kListSearchMs + 1, "x", 5},   // no match leaves the selection alone
      {kListSearchMs + 1, "SE", 6},  // case does not matter
  };
  WinClockSetManual(1000);
  Hwnd list = Control("LISTBOX", LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, 3350, 64);
  for (const char* item : {"Almer\xED" "a", "M\xE1laga", "C\xE1" "diz", "Madrid", "Murcia", "\xE1" "vila", "Sevilla"}) {
    SendMessage(list, LB_ADDSTRING, 0, PtrParam(item));
  }
  DriveClick(list);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    WinClockAdvance(step.pauseMs);
    g_log.clear();
    const LRESULT before = SendMessage(list, LB_GETCURSEL, 0, 0);
    ASSERT_TRUE(DriveType(step.typed));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), step.selected);
    // The parent heard of every change of the selection, and of nothing else.
    const bool changed = before != step.selected;
    EXPECT_EQ(Commands(3350).empty(), !changed);
  }
}

TEST_F(ControlTest, SortedListsInsertInOrder) {
  Hwnd list = Control("LISTBOX", LBS_SORT, 3351);
  for (const char* item : {"pera", "Manzana", "uva"}) SendMessage(list, LB_ADDSTRING, 0, PtrParam(item));
  EXPECT_EQ(ListBoxItemText(list, 0), "Manzana");
  EXPECT_EQ(ListBoxItemText(list, 2), "uva");
}

TEST_F(ControlTest, PickingAComboItemConfirmsTheSelection) {
  Hwnd combo = Control("COMBOBOX", CBS_DROPDOWN, 3500, 80);
  for (const char* item : {"Enero", "Febrero", "Marzo"}) SendMessage(combo, CB_ADDSTRING, 0, PtrParam(item));
  g_log.clear();
  ASSERT_TRUE(DrivePickId(3500, 1));
  EXPECT_EQ(GetFocus(), combo);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetWindowText(combo), "Febrero");
  EXPECT_EQ(Commands(3500), (std::vector<std::string>{"command 3500 " + std::to_string(CBN_SETFOCUS),
                                                      "command 3500 1", "command 3500 9"}));
  g_log.clear();
  DriveKey(VK_DOWN);
  EXPECT_EQ(GetWindowText(combo), "Marzo");
  EXPECT_EQ(g_log, (std::vector<std::string>{"command 3500 1"}));
  DriveType("!");  // the edit part takes typing
  EXPECT_EQ(GetWindowText(combo), "Marzo!");
  EXPECT_EQ(g_log.back(), "command 3500 " + std::to_string(CBN_EDITCHANGE));
  EXPECT_EQ(ComboItemText(combo, 0), "Enero");
  // A selection made by the program is no user's choice: the parent is told nothing.
  g_log.clear();
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetWindowText(combo), "Enero");
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

// ---- List view and progress bar -------------------------------------------------------------

TEST_F(ControlTest, ReportListViewKeepsColumnsCellsAndSelection) {
  Hwnd view = Control("SysListView32", LVS_REPORT | LVS_SINGLESEL, 3200, 160);
  for (const char* title : {"Cuenta", "Importe"}) {
    LvColumn col{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 80, title, nullptr};
    SendMessage(view, LVM_INSERTCOLUMN, 9, PtrParam(&col));
  }
  const char* rows[][2] = {{"430", "10,00"}, {"572", "20,50"}, {"600", "3,00"}};
  for (int i = 0; i < 3; ++i) {
    LvItem item{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, rows[i][0], nullptr, 100 + i};
    ASSERT_EQ(SendMessage(view, LVM_INSERTITEM, 0, PtrParam(&item)), i);
    LvItem cell{LVIF_TEXT, i, 1, 0, 0, rows[i][1], nullptr, 0};
    SendMessage(view, LVM_SETITEMTEXT, static_cast<WPARAM>(i), PtrParam(&cell));
  }
  EXPECT_EQ(ListViewColumnCount(view), 2);
  EXPECT_EQ(ListViewCell(view, 1, 1), "20,50");
  EXPECT_EQ(ListViewCell(view, 2, 0), "600");
  g_log.clear();
  ASSERT_TRUE(DrivePick(view, 1));
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"notify 3200 -7", "notify 3200 -101 item 1 0->3",
                                             "notify 3200 -2 item 1"}));
  g_log.clear();
  DriveKey(VK_DOWN);
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"notify 3200 -155", "notify 3200 -101 item 1 3->0",
                                             "notify 3200 -101 item 2 0->3"}));
  // The parent may swallow a key; Enter gives NM_RETURN.
  g_lvKeyAnswer = 1;
  DriveKey(VK_UP);
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 2);
  g_lvKeyAnswer = 0;
  g_log.clear();
  DriveKey(VK_RETURN);
  EXPECT_EQ(g_log.back(), "notify 3200 -4 item 2");
  // Selecting by program in a single-selection view drops the other selection.
  LvItem state{LVIF_STATE, 0, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, nullptr, 0};
  SendMessage(view, LVM_SETITEMSTATE, 0, PtrParam(&state));
  EXPECT_EQ(SendMessage(view, LVM_GETITEMSTATE, 2, LVIS_SELECTED), 0);
  EXPECT_EQ(SendMessage(view, LVM_GETITEMSTATE, 0, LVIS_SELECTED), LVIS_SELECTED);
  // A column inserted in front moves the cells right.
  LvColumn first{LVCF_TEXT, LVCFMT_RIGHT, 0, "N", nullptr};
  SendMessage(view, LVM_INSERTCOLUMN, 0, PtrParam(&first));
  EXPECT_EQ(ListViewCell(view, 1, 0), "");
  EXPECT_EQ(ListViewCell(view, 1, 2), "20,50");
  SendMessage(view, LVM_DELETEITEM, 0, 0);
  EXPECT_EQ(SendMessage(view, LVM_GETITEMCOUNT, 0, 0), 2);
}

TEST_F(ControlTest, KeysThatMoveNothingLeaveTheListViewSelectionAlone) {
  Hwnd view = Control("SysListView32", LVS_REPORT | LVS_SINGLESEL, 3201, 160);
  LvColumn col{LVCF_TEXT, LVCFMT_LEFT, 80, "Cuenta", nullptr};
  SendMessage(view, LVM_INSERTCOLUMN, 0, PtrParam(&col));
  for (int i = 0; i < 3; ++i) {
    LvItem item{LVIF_TEXT, i, 0, 0, 0, "430", nullptr, 0};
    SendMessage(view, LVM_INSERTITEM, 0, PtrParam(&item));
  }
  ASSERT_TRUE(DriveClick(view));  // focused, no item chosen yet
  for (uint32_t vk : {VK_F1 + 4, VK_ESCAPE, VK_TAB, VK_LEFT, uint32_t{'A'}}) {
    g_log.clear();
    DriveKey(vk);
    EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1) << vk;
    EXPECT_EQ(g_log, (std::vector<std::string>{"notify 3201 -155"})) << vk;  // only LVN_KEYDOWN
  }
  DriveKey(VK_DOWN);  // a moving key with no focused item takes the first
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  DriveKey(VK_F1 + 4);
  EXPECT_EQ(SendMessage(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
}

TEST_F(ControlTest, ProgressBarKeepsItsPositionInTheRange) {
  Hwnd bar = Control("msctls_progress32", PBS_SMOOTH, 1111);
  SendMessage(bar, PBM_SETRANGE32, 0, 200);
  struct Case {
    uint32_t message;
    WPARAM value;
    int expected;
  };
  const Case cases[] = {{PBM_SETPOS, 50, 50},  {PBM_DELTAPOS, 100, 150}, {PBM_DELTAPOS, 100, 200},
                        {PBM_SETPOS, 0, 0},    {PBM_SETSTEP, 150, 0},    {PBM_STEPIT, 0, 150},
                        {PBM_STEPIT, 0, 0}};
  for (const Case& c : cases) {
    SendMessage(bar, c.message, c.value, 0);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), c.expected) << c.message;
  }
  EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, 0, 0), 200);
  // Steps near the top of the largest range stay in it instead of overflowing.
  SendMessage(bar, PBM_SETRANGE32, 0, INT_MAX);
  SendMessage(bar, PBM_SETPOS, 100, 0);
  SendMessage(bar, PBM_DELTAPOS, INT_MAX, 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), INT_MAX);
  SendMessage(bar, PBM_SETSTEP, INT_MAX, 0);
  SendMessage(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 0);  // past the end: it starts again
}

TEST_F(ControlTest, ADestroyedControlLeavesNoState) {
  Hwnd edit = Control("EDIT", 0, 2000);
  SendMessage(edit, EM_LIMITTEXT, 4, 0);
  DestroyWindow(edit);
  Hwnd again = Control("EDIT", 0, 2000);  // likely the same slot, a new generation
  EXPECT_EQ(SendMessage(again, EM_GETLIMITTEXT, 0, 0), kEditDefaultLimit);
  EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 0);
}

}  // namespace

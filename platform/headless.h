// The headless front end and its test driver. Nothing is drawn. Input comes from a script
// (a file named by VN_SCRIPT in a program run, or lines a test adds) or from the driver
// functions below; every message box is recorded, written to standard error as one line and
// answered from the script; when input is needed and the script has nothing left, the wait
// fails with a clear result instead of waiting for ever (GetMessage -1, MessageBox
// IDNOANSWER, TrackPopupMenu 0), with the reason on standard error.
// Owns the script queues and the list of message boxes shown.
//
// Script format, one item a line (UTF-8 in the file, Windows-1252 inside; leading and
// trailing blanks ignored; blank lines and lines starting with '#' ignored; words are not
// case-sensitive):
//   OK | CANCEL | YES | NO | RETRY | ABORT | IGNORE
//                     the answer to the next message box
//   POPUP <id>        the command chosen in the next popup menu (POPUP 0: dismissed)
//   KEY <key>         a key press; <key> is a name with optional modifiers joined by '+':
//                     SHIFT+TAB, CTRL+END, ALT+F4, F3, ENTER, ESC, TAB, BACK, DEL, INS, HOME,
//                     END, UP, DOWN, LEFT, RIGHT, PGUP, PGDN, SPACE, F1..F12, a letter or
//                     digit, or a virtual-key number (KEY 0x70, KEY 112)
//   TEXT <text>       the characters of text typed one by one (all of the rest of the line)
//   CLICK <id>        a click on the control with that id in the window on top
//   PICK <id> <n> [DOUBLE|RIGHT]
//                     a click on item n (0-based) of that list box, combo box or list view
//   MENU <id>         the menu command with that id of the window on top
//   CLOSE             the close box of the window on top
//   WAIT              the input lines after it wait for the program's next wait for input:
//                     busy work that polls (a progress popup) does not take them before
// Answers (the first two kinds) and input (the others) are two queues: a message box takes
// the next answer, a wait for input takes the next input line, each in script order. One
// input item is delivered per wait, to the window that has the focus (keys, text) or is on
// top (clicks, menus, close) at that moment; input aimed at a disabled window, or at a
// control of a disabled top-level window, is dropped with a line on standard error.
// Busy work that stays stoppable (a progress popup) asks for input without waiting, and
// then takes the next input item as a wait would.
// Keys reach the menu bar as in the terminal: F10 or Alt+letter opens a bar item, and while it
// is open (DriveScreen shows it) the keys move in it, Enter chooses and Esc closes.
//
// Each message box gives one line on standard error:
//   msgbox [YES,NO question] <caption> | <text> -> YES
// (line breaks in the text written as "\n"; "-> no answer: <reason>" when it had none).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

namespace plat {

struct MsgBoxRecord {
  Hwnd owner;
  std::string caption;
  std::string text;
  uint32_t type = 0;
  int answer = IDNOANSWER;
  bool ownerEnabled = false;  // the owner's top-level window was enabled while it was up
  std::string screen;  // with cell geometry: the screen (DriveScreen) while the box was up
};

struct HeadlessOptions {
  bool echoToStderr = true;  // the one line per message box
  // Cell geometry of a terminal of this many columns and rows (0: the default pixel metrics),
  // so that DriveScreen shows the picture the terminal front end would show. A program run
  // takes it from VN_CELLS ("80x24").
  int cellColumns = 0;
  int cellRows = 0;
};

// Resets the whole window system (WinSystemReset) and installs a fresh headless front end
// with an empty script. Tests begin with it.
void HeadlessStart(const HeadlessOptions& options = {});
// Installs a fresh headless front end (without resetting windows) whose script is the file
// named by VN_SCRIPT, if any; false, with the reason on standard error, when the file cannot
// be read or has a line it does not understand (the lines before it are kept).
bool HeadlessFromEnvironment();
// The environment changes (ProcOptions::environment) for a program of ours that this one starts
// as a child program: the child's script is the file named by VN_CHILD_SCRIPT, and without that
// setting it has none. It never inherits VN_SCRIPT: this program's own script would be replayed
// in the child from its first line.
std::vector<std::string> HeadlessChildEnvironment();

// Script lines (one or more, separated by line breaks); false at the first line not
// understood, with the reason in *error when given. Lines are Windows-1252 here.
bool HeadlessScript(std::string_view lines, std::string* error = nullptr);
bool HeadlessScriptFile(const std::string& path, std::string* error = nullptr);
size_t HeadlessInputLeft();    // input items not delivered yet
size_t HeadlessAnswersLeft();  // message-box and popup answers not used yet

// Every message box shown since the start, in order.
const std::vector<MsgBoxRecord>& HeadlessMessageBoxes();

// ---- Driver: act now ------------------------------------------------------------------------
// Each delivers one piece of input like the script would, then pumps (DrivePump) so its
// effects are visible on return. False when the input was refused (no target, the target or
// its top-level window disabled or hidden, an unknown id, a grey menu item).

inline constexpr uint32_t kModShift = 1;
inline constexpr uint32_t kModCtrl = 2;
inline constexpr uint32_t kModAlt = 4;
// Posts one key stroke as a keyboard gives it: the modifiers' downs, the key's down and up (its
// typed character in the high word), the modifiers' ups; with Alt, as system keys.
void PostKeyStroke(Hwnd target, uint32_t vk, unsigned char ch, uint32_t modifiers);

bool DriveKey(uint32_t vk, uint32_t modifiers = 0);  // to the focus window
bool DriveType(std::string_view text);               // Windows-1252, one character at a time
bool DriveClick(Hwnd control);
bool DriveClickId(int id);                           // in the window on top
bool DrivePick(Hwnd control, int item, uint32_t pickFlags = 0);
bool DrivePickId(int id, int item, uint32_t pickFlags = 0);
bool DriveMenu(int id);                              // of the window on top
bool DriveClose(Hwnd top);                           // the close box
bool DriveCloseTop();
// Queues the answer of the next message box (IDOK ...) or popup menu (a command id, 0).
void DriveAnswer(int button);
void DrivePopupAnswer(uint32_t id);

// Takes and dispatches every queued message and due timer, stopping before a WM_QUIT (which
// stays queued, so a test can see it). Returns how many were dispatched.
int DrivePump();
bool DriveQuitQueued();  // a WM_QUIT waits in the queue

// ---- Driver: read back -------------------------------------------------------------------

Hwnd DriveTop();    // the front visible top-level window
Hwnd DriveFocus();
Hwnd DriveFind(int id);  // a control with that id in the window on top
std::string DriveText(int id);
// The tree of every top-level window, one line per window, indented by depth: class, id,
// caption and the flags [hidden] [disabled] [focus] [active].
std::string DriveDescribe();
// The screen as the renderer draws it (see cellgrid.h: Dump), with the menus opened by
// DriveMenuOpen on top. The grid follows the window metrics.
std::string DriveScreen(bool utf8 = false);
// Shows the menu-bar item at position `item` of the active window as open (its submenu below
// it, item `highlight` lit) in DriveScreen, until DriveMenuClose. False without such an item.
bool DriveMenuOpen(int item, int highlight = 0);
void DriveMenuClose();
// The text cursor's cell in the last DriveScreen; (-1, -1) when hidden.
Point DriveScreenCursor();

}  // namespace plat

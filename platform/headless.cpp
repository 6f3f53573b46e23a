// The headless front end (script input, recorded and scripted message boxes) and the test
// driver over it. The script format is described in headless.h.
#include "platform/headless.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/menunav.h"
#include "platform/msgbox.h"
#include "platform/render.h"
#include "platform/text1252.h"
#include "platform/window.h"
#include "platform/winfront.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"

namespace plat {
namespace {

// A pump that keeps finding messages (a handler that posts on every message) stops here.
inline constexpr int kPumpLimit = 100000;

// One piece of input, from the script or the driver. The kind decides which fields count: a key
// uses vk, modifiers and ch; a click or pick uses target or id, and a pick also item and
// pickFlags; a menu command uses id alone, a close target alone.
struct InputEvent {
  enum class Kind { kKey, kClick, kPick, kMenu, kClose, kWait };
  Kind kind = Kind::kKey;
  uint32_t vk = 0;
  uint32_t modifiers = 0;
  unsigned char ch = 0;  // a typed character travels with its key message
  int id = 0;
  Hwnd target;  // a control given by handle (driver); else found by id in the top window
  int item = 0;
  uint32_t pickFlags = 0;
  std::string source;  // the script line, for messages
};

// Keeps three independent queues: input is taken by WaitForInput and PollInput, boxAnswers by
// ShowMessageBox, popupAnswers by TrackPopupMenu. An answer therefore waits for the next box
// however many keys stand before or after it in the script; only the order within one queue
// matters.
class HeadlessFrontEnd final : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(const HeadlessOptions& options) : options_(options) {}

  WaitResult WaitForInput(std::optional<uint64_t> deadlineMs) override;
  void PollInput() override;
  int ShowMessageBox(const MsgBoxRequest& request) override;
  uint32_t TrackPopupMenu(Hmenu menu, Hwnd owner, Point at) override;

  std::deque<InputEvent> input;
  std::deque<int> boxAnswers;
  std::deque<uint32_t> popupAnswers;
  std::vector<MsgBoxRecord> boxes;
  RenderOverlays overlays;
  bool keyMenu = false;  // the overlays are a menu opened from the keyboard, which takes keys
  // Stays at -1,-1 until DriveScreen has drawn once.
  Point lastCursor{-1, -1};
  const HeadlessOptions& Options() const { return options_; }

 private:
  HeadlessOptions options_;
};

// Gives the installed headless front end, or replaces whatever other front end is installed with
// an empty one. The script and driver functions thus work without HeadlessStart, but calling one
// of them while another front end runs takes that one out.
HeadlessFrontEnd& H() {
  if (auto* h = dynamic_cast<HeadlessFrontEnd*>(&FrontEndCurrent())) return *h;
  FrontEndInstall(std::make_unique<HeadlessFrontEnd>(HeadlessOptions{}));
  return static_cast<HeadlessFrontEnd&>(FrontEndCurrent());
}

// Changes ASCII letters only, whatever the locale; Windows-1252 letters such as accented ones keep
// their bytes.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// '\r' counts as blank because ParseLines cuts at '\n' only, which leaves it at the end of each
// line of a CRLF script.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Base 0 takes C notation: "16", "0x10" and "020" all give 16. The whole text must be used up, so
// "12x" is refused, and *out is written only on success.
bool ParseNumber(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  std::string text(s);
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (!end || *end != '\0') return false;
  *out = v;
  return true;
}

// The window that takes keys: the focus, else the active window.
Hwnd KeyTarget() {
  Hwnd h = GetFocus();
  return h ? h : GetActiveWindow();
}

// Existence is tested first, as the other two questions mean something only for a live window. The
// reason is written only when the answer is false.
bool Reachable(Hwnd h, std::string* why) {
  if (!IsWindow(h)) {
    *why = "there is no such window";
    return false;
  }
  if (!IsWindowVisible(h)) {
    *why = "the window is hidden";
    return false;
  }
  if (!IsWindowInputEnabled(h)) {
    *why = "the window is disabled";
    return false;
  }
  return true;
}

// The keyboard's way into the menu bar, as the terminal has it: F10 opens the first bar item,
// Alt+letter the item of that mnemonic (or runs a command on the bar itself); while a menu is
// open every key goes to it, and a chosen command is posted to the bar's window. True when the
// key was taken by a menu.
bool MenuKey(const InputEvent& ev) {
  // A reference, so assigning to ov below changes the overlays that DriveScreen draws.
  RenderOverlays& ov = H().overlays;
  if (H().keyMenu) {
    // Copied now because the reset of ov below clears barWindow before the command is posted.
    const Hwnd bar = ov.barWindow;
    const int64_t result = MenuNavKey(ov, ev.vk);
    if (result == kMenuNavOpen) return true;
    ov = RenderOverlays{};
    H().keyMenu = false;
    // Only a positive result is a command; otherwise the menu has closed without a choice. The
    // bar's window is checked again since it may have been destroyed while the menu was open. The
    // zero high word of wParam marks the command as coming from a menu.
    if (result > 0 && IsWindow(bar)) PostMessage(bar, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(result), 0), 0);
    return true;
  }
  const Hwnd bar = MenuBarWindow();
  if (!bar) return false;
  int item = -1;
  // This is F10. With a modifier, as in Shift+F10, it goes on to the focused window like any other
  // key.
  if (ev.vk == VK_F1 + 9 && ev.modifiers == 0) {
    item = 0;
  } else if ((ev.modifiers & kModAlt) && ev.vk >= 'A' && ev.vk <= 'Z') {
    item = MenuBarMnemonicItem(bar, static_cast<unsigned char>(ev.vk));
  }
  // No bar item has this mnemonic, so an Alt+letter still reaches the window as an ordinary system
  // key.
  if (item < 0) return false;
  Hmenu menu = GetMenu(bar);
  // A bar item without a submenu is a command itself. The key counts as taken even when the
  // command is disabled, so it does not fall through to the focused window.
  if (!GetSubMenu(menu, item)) {
    const int64_t id = GetMenuItemID(menu, item);
    if (id > 0 && MenuCommandEnabled(menu, static_cast<uint32_t>(id))) {
      PostMessage(bar, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), 0), 0);
    }
    return true;
  }
  // When no menu could be opened keyMenu stays false and the next key is handled afresh, but this
  // key is used up either way.
  H().keyMenu = MenuNavOpenBar(ov, bar, item);
  return true;
}

// Posts the messages of one piece of input; false (with the reason) when it is refused.
bool Deliver(const InputEvent& ev, std::string* why) {
  switch (ev.kind) {
    case InputEvent::Kind::kKey: {
      // Comes before the focus check, so an open menu takes keys even when no window has the
      // focus.
      if (MenuKey(ev)) return true;
      Hwnd target = KeyTarget();
      if (!target) {
        *why = "no window has the focus";
        return false;
      }
      if (!Reachable(target, why)) return false;
      PostKeyStroke(target, ev.vk, ev.ch, ev.modifiers);
      return true;
    }
    case InputEvent::Kind::kClick:
    case InputEvent::Kind::kPick: {
      Hwnd control = ev.target ? ev.target : FindDescendant(DriveTop(), ev.id);
      if (!control) {
        *why = "the window on top has no control with id " + std::to_string(ev.id);
        return false;
      }
      // Checked before activation, so a refused click leaves the active window as it was.
      if (!Reachable(control, why)) return false;
      // The window clicked into is activated before its control hears the click.
      if (!ActivateForClick(control)) {
        *why = "the window went away while it was activated";
        return false;
      }
      if (ev.kind == InputEvent::Kind::kClick) {
        PostMessage(control, WM_LBUTTONDOWN, 0, 0);
        PostMessage(control, WM_LBUTTONUP, 0, 0);
      } else {
        PostMessage(control, WM_PICKITEM, static_cast<WPARAM>(ev.item), ev.pickFlags);
      }
      return true;
    }
    case InputEvent::Kind::kMenu: {
      Hwnd top = DriveTop();
      if (!Reachable(top, why)) return false;
      // The command is checked in the menu of the top window and posted directly; no menu is
      // opened or drawn for it.
      if (!MenuCommandEnabled(GetMenu(top), static_cast<uint32_t>(ev.id))) {
        *why = "the window on top has no enabled menu command " + std::to_string(ev.id);
        return false;
      }
      PostMessage(top, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(ev.id), 0), 0);
      return true;
    }
    case InputEvent::Kind::kClose: {
      Hwnd top = ev.target ? ev.target : DriveTop();
      if (!Reachable(top, why)) return false;
      // Sent as the system command, as a close box does it, so the window procedure sees SC_CLOSE
      // first and can refuse or ask.
      PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    }
    case InputEvent::Kind::kWait:
      return true;  // nothing to deliver: the waits take it off the queue themselves
  }
  return false;
}

InputEvent KeyEvent(uint32_t vk, uint32_t modifiers, unsigned char ch) {
  InputEvent ev;
  ev.kind = InputEvent::Kind::kKey;
  ev.vk = vk;
  ev.modifiers = modifiers;
  ev.ch = ch;
  return ev;
}

// A typed character: letters and digits keep their keys, anything else travels as a packet.
InputEvent CharEvent(unsigned char ch) {
  // 'q' and 'Q' both get key 'Q' and no Shift modifier; the case is carried by ch alone. A
  // character such as '!' gets VK_PACKET with ch '!'.
  uint32_t vk = VK_PACKET;
  if (ch >= 'a' && ch <= 'z') vk = ch - 'a' + 'A';
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) vk = ch;
  if (ch == ' ') vk = VK_SPACE;
  return KeyEvent(vk, 0, ch);
}

// Splits spec at '+', collects modifiers in any order and demands exactly one other token.
// "Ctrl+Shift+F5" gives VK_F1 + 4 with kModCtrl and kModShift. The outputs are cleared first and
// may be half filled when it returns false.
bool ParseKey(std::string_view spec, uint32_t* vk, uint32_t* modifiers, std::string* error) {
  struct Named {
    const char* name;
    uint32_t vk;
  };
  static const Named kNames[] = {
      {"ENTER", VK_RETURN}, {"RETURN", VK_RETURN}, {"TAB", VK_TAB},      {"ESC", VK_ESCAPE},
      {"ESCAPE", VK_ESCAPE}, {"BACK", VK_BACK},    {"BACKSPACE", VK_BACK}, {"DEL", VK_DELETE},
      {"DELETE", VK_DELETE}, {"INS", VK_INSERT},   {"INSERT", VK_INSERT}, {"HOME", VK_HOME},
      {"END", VK_END},       {"UP", VK_UP},        {"DOWN", VK_DOWN},     {"LEFT", VK_LEFT},
      {"RIGHT", VK_RIGHT},   {"PGUP", VK_PRIOR},   {"PRIOR", VK_PRIOR},   {"PGDN", VK_NEXT},
      {"NEXT", VK_NEXT},     {"SPACE", VK_SPACE},  {"]", VK_OEM_6},
  };
  *vk = 0;
  *modifiers = 0;
  bool haveKey = false;
  size_t start = 0;
  // The <= makes an empty spec or a trailing '+' yield one empty token, which is refused below.
  // The plus key therefore cannot be written as itself, only by its key code.
  while (start <= spec.size()) {
    size_t plus = spec.find('+', start);
    if (plus == std::string_view::npos) plus = spec.size();
    std::string token = Upper(Trim(spec.substr(start, plus - start)));
    start = plus + 1;
    if (token == "SHIFT") {
      *modifiers |= kModShift;
      continue;
    }
    if (token == "CTRL" || token == "CONTROL") {
      *modifiers |= kModCtrl;
      continue;
    }
    if (token == "ALT") {
      *modifiers |= kModAlt;
      continue;
    }
    if (haveKey || token.empty()) {
      *error = "a key press names exactly one key";
      return false;
    }
    haveKey = true;
    int64_t number;
    bool found = false;
    for (const Named& n : kNames) {
      if (token == n.name) {
        *vk = n.vk;
        found = true;
      }
    }
    if (found) continue;
    // A lone "F" is too short for this test and becomes the letter key below. "F13" fails the
    // range, is no number either, and ends as an unknown key.
    if (token.size() >= 2 && token.size() <= 3 && token[0] == 'F' && ParseNumber(token.substr(1), &number) &&
        number >= 1 && number <= 12) {
      *vk = VK_F1 + static_cast<uint32_t>(number) - 1;
      continue;
    }
    // Must precede the numeric test: "5" is the digit key '5' (code 53), while "13" is read below
    // as key code 13, which is Enter.
    if (token.size() == 1 && ((token[0] >= 'A' && token[0] <= 'Z') || (token[0] >= '0' && token[0] <= '9'))) {
      *vk = static_cast<unsigned char>(token[0]);
      continue;
    }
    if (ParseNumber(token, &number) && number > 0 && number < 256) {
      *vk = static_cast<uint32_t>(number);
      continue;
    }
    *error = "unknown key \"" + token + "\"";
    return false;
  }
  if (!haveKey) {
    *error = "a key press names exactly one key";
    return false;
  }
  return true;
}

// Turns one script line into entries of the queues. Each branch checks its whole line before it
// pushes anything, so a refused line leaves the queues unchanged. Blank lines and lines starting
// with '#' succeed without effect.
bool ParseLine(HeadlessFrontEnd& fe, std::string_view raw, std::string* error) {
  std::string_view line = Trim(raw);
  if (line.empty() || line.front() == '#') return true;
  size_t blank = line.find_first_of(" \t");
  std::string word = Upper(line.substr(0, blank));
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : Trim(line.substr(blank + 1));
  const std::string source(line);
  int64_t number = 0;

  // Answer names are tried before the commands, and only when they stand alone on the line. The
  // answer goes to boxAnswers, so it does not hold back the input around it.
  if (int answer = MsgBoxAnswerFromName(word); answer != IDNOANSWER && rest.empty()) {
    fe.boxAnswers.push_back(answer);
    return true;
  }
  if (word == "WAIT" && rest.empty()) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::kWait;
    ev.source = source;
    fe.input.push_back(ev);
    return true;
  }
  if (word == "POPUP") {
    if (!ParseNumber(rest, &number) || number < 0) {
      *error = "POPUP needs a command id (0: dismissed)";
      return false;
    }
    fe.popupAnswers.push_back(static_cast<uint32_t>(number));
    return true;
  }
  if (word == "KEY") {
    InputEvent ev;
    if (!ParseKey(rest, &ev.vk, &ev.modifiers, error)) return false;
    ev.source = source;
    fe.input.push_back(ev);
    return true;
  }
  if (word == "TEXT") {
    if (rest.empty()) {
      *error = "TEXT needs the text to type";
      return false;
    }
    // One key event per byte, each delivered by its own wait. Blanks at either end of the text are
    // lost, because rest was trimmed.
    for (char c : rest) {
      InputEvent ev = CharEvent(static_cast<unsigned char>(c));
      ev.source = source;
      fe.input.push_back(ev);
    }
    return true;
  }
  // The id is not looked up here but at delivery, so a script may name controls and commands of
  // windows that do not exist yet.
  if (word == "CLICK" || word == "MENU") {
    if (!ParseNumber(rest, &number)) {
      *error = word + " needs a control id";
      return false;
    }
    InputEvent ev;
    ev.kind = word == "CLICK" ? InputEvent::Kind::kClick : InputEvent::Kind::kMenu;
    ev.id = static_cast<int>(number);
    ev.source = source;
    fe.input.push_back(ev);
    return true;
  }
  if (word == "PICK") {
    // Missing words stay empty and ParseNumber refuses them, so "PICK 101" fails. "PICK 101 3
    // double" gives id 101, item 3 and kPickDouble.
    std::istringstream in{std::string(rest)};
    std::string id, item, how;
    in >> id >> item >> how;
    int64_t itemNumber = 0;
    if (!ParseNumber(id, &number) || !ParseNumber(item, &itemNumber) || itemNumber < 0) {
      *error = "PICK needs a control id and an item number";
      return false;
    }
    InputEvent ev;
    ev.kind = InputEvent::Kind::kPick;
    ev.id = static_cast<int>(number);
    ev.item = static_cast<int>(itemNumber);
    how = Upper(how);
    if (how == "DOUBLE") {
      ev.pickFlags = kPickDouble;
    } else if (how == "RIGHT") {
      ev.pickFlags = kPickRight;
    } else if (!how.empty()) {
      *error = "PICK ends with DOUBLE, RIGHT or nothing";
      return false;
    }
    ev.source = source;
    fe.input.push_back(ev);
    return true;
  }
  if (word == "CLOSE" && rest.empty()) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::kClose;
    ev.source = source;
    fe.input.push_back(ev);
    return true;
  }
  *error = "not understood: \"" + source + "\"";
  return false;
}

// Stops at the first bad line; the lines before it have been queued already and stay queued.
bool ParseLines(HeadlessFrontEnd& fe, std::string_view lines, std::string* error) {
  size_t start = 0;
  int number = 0;
  // Text that ends in '\n' gives one more, empty line, which ParseLine accepts.
  while (start <= lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    ++number;
    std::string why;
    if (!ParseLine(fe, lines.substr(start, end - start), &why)) {
      // Lines are counted from 1, blank ones and comments included, to match an editor. error may
      // be null.
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool LoadFile(HeadlessFrontEnd& fe, const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the script file " + path;
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Script files are UTF-8, while the queues hold Windows-1252, where one byte is one typed
  // character. HeadlessScript skips this conversion, so its caller passes Windows-1252 text.
  return ParseLines(fe, Utf8To1252(buffer.str()), error);
}

// One line for standard error: line breaks written as "\n", text in UTF-8.
std::string OneLine(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\\n";
      // A CR LF pair is one line break: "a\r\nb" is shown with a single "\n", not two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return Utf8From1252(out);
}

// ---- The front end ------------------------------------------------------------------------

FrontEnd::WaitResult HeadlessFrontEnd::WaitForInput(std::optional<uint64_t> deadlineMs) {
  // Delivers at most one accepted item per wait, so the program handles its messages before the
  // next item goes in. Refused items are reported and skipped, so they cannot block the rest of
  // the script.
  while (!input.empty()) {
    InputEvent ev = input.front();
    input.pop_front();
    if (ev.kind == InputEvent::Kind::kWait) continue;  // this is the wait it held the input for
    std::string why;
    if (Deliver(ev, &why)) return WaitResult::kInput;
    std::fprintf(stderr, "plat: headless input dropped: %s: %s\n", OneLine(ev.source).c_str(), why.c_str());
  }
  // Sleeps only on the real clock: with a deadline of 5000 at time 4800 it sleeps 200 ms, and a
  // deadline already past returns at once. The comparison also keeps the unsigned subtraction from
  // wrapping. On a manual clock sleeping would not bring the deadline nearer, so kNoInput is
  // returned instead.
  if (deadlineMs && !WinClockIsManual()) {
    const uint64_t now = WinClockMs();
    if (*deadlineMs > now) std::this_thread::sleep_for(std::chrono::milliseconds(*deadlineMs - now));
    return WaitResult::kTimeout;
  }
  return WaitResult::kNoInput;
}

// A user of a busy program: the next input item goes in now, as it would at the next wait.
void HeadlessFrontEnd::PollInput() {
  while (!input.empty()) {
    InputEvent ev = input.front();
    // The item stays at the front, so every later poll stops here too until WaitForInput removes
    // it.
    if (ev.kind == InputEvent::Kind::kWait) return;  // held for the next real wait
    input.pop_front();
    std::string why;
    if (Deliver(ev, &why)) return;
    std::fprintf(stderr, "plat: headless input dropped: %s: %s\n", OneLine(ev.source).c_str(), why.c_str());
  }
}

// Answers the box from the script without waiting for anyone: it records the request, draws the
// screen if cells are in use, takes one answer, logs, and stores the record. IDNOANSWER is
// returned when the queue is empty or its next answer is not a button of this box.
int HeadlessFrontEnd::ShowMessageBox(const MsgBoxRequest& request) {
  MsgBoxRecord rec;
  rec.owner = request.owner;
  rec.caption = std::string(request.caption);
  rec.text = std::string(request.text);
  rec.type = request.type;
  // Taken for the owner's top-level window, so a test can check whether it was disabled while the
  // box was up. A box without an owner gives false.
  rec.ownerEnabled = request.owner && IsWindowEnabled(GetRootWindow(request.owner));
  if (WinMetricsGet().cellFrames) {
    CellGrid grid = RenderNewGrid();
    // A copy, so the box appears in this one picture and not in later DriveScreen calls; a menu
    // that is open stays visible beneath it.
    RenderOverlays shown = overlays;
    shown.hasBox = true;
    shown.box = MsgBoxOverlay{rec.caption, rec.text, rec.type, 0};
    RenderScreen(grid, shown);
    rec.screen = grid.Dump();
  }
  std::string why;
  if (boxAnswers.empty()) {
    why = "the script has no answer left";
  } else {
    const int answer = boxAnswers.front();
    // Removed even when it does not fit, so one wrong answer is not offered again to the next box.
    boxAnswers.pop_front();
    if (MsgBoxAnswerFits(request.type, answer)) {
      rec.answer = answer;
    } else {
      why = "the answer " + std::string(MsgBoxAnswerName(answer)) + " is not a button of this box";
    }
  }
  // A box left without an answer is reported even when echoing is off, since the script then no
  // longer matches the program.
  if (options_.echoToStderr || rec.answer == IDNOANSWER) {
    std::string kind(MsgBoxButtons(request.type));
    std::string_view icon = MsgBoxIconName(request.type);
    if (!icon.empty()) kind += " " + std::string(icon);
    std::string result = rec.answer != IDNOANSWER ? std::string(MsgBoxAnswerName(rec.answer)) : "no answer: " + why;
    std::fprintf(stderr, "msgbox [%s] %s | %s -> %s\n", kind.c_str(), OneLine(rec.caption).c_str(),
                 OneLine(rec.text).c_str(), result.c_str());
  }
  boxes.push_back(std::move(rec));
  // rec has been moved from, so the answer is read from the stored record.
  return boxes.back().answer;
}

// Returns the next scripted command id without looking at the menu, so the id need not be one of
// its items. 0 means dismissed, by the script or for want of an answer.
uint32_t HeadlessFrontEnd::TrackPopupMenu(Hmenu, Hwnd, Point) {
  if (popupAnswers.empty()) {
    std::fputs("plat: popup menu dismissed: the script has no answer left\n", stderr);
    return 0;
  }
  uint32_t id = popupAnswers.front();
  popupAnswers.pop_front();
  return id;
}

// Bypasses the input queue, so scripted input still waiting stays where it is. The pump runs even
// after a refusal, because activating a window may already have queued messages. The refusal's
// reason is dropped; the driver's caller sees only false.
bool DeliverNow(InputEvent ev) {
  std::string why;
  const bool ok = Deliver(ev, &why);
  DrivePump();
  return ok;
}

// A click, pick, menu or close event for the driver, aimed at target when it is given (else a
// click or pick goes to the control id of the top window, a close to the top window).
bool DeliverTo(InputEvent::Kind kind, Hwnd target, int id, int item = 0, uint32_t pickFlags = 0) {
  InputEvent ev;
  ev.kind = kind;
  ev.target = target;
  ev.id = id;
  ev.item = item;
  ev.pickFlags = pickFlags;
  return DeliverNow(ev);
}

// Writes one line per window and then its children, indented two blanks per level: a button at
// depth 1 may read BUTTON #101 "OK" [focus]. Top-level windows show no id.
void DescribeWindow(Hwnd h, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += GetClassName(h);
  if (!IsTopLevel(h)) out += " #" + std::to_string(GetDlgCtrlID(h));
  out += " \"" + OneLine(GetWindowText(h)) + "\"";
  if (!IsWindowVisible(h)) out += " [hidden]";
  if (!IsWindowEnabled(h)) out += " [disabled]";
  if (GetFocus() == h) out += " [focus]";
  if (GetActiveWindow() == h) out += " [active]";
  out += "\n";
  for (Hwnd c : GetChildren(h)) DescribeWindow(c, depth + 1, out);
}

}  // namespace

// ---- Set-up and script ---------------------------------------------------------------------

void HeadlessStart(const HeadlessOptions& options) {
  WinSystemReset();
  // Both sizes must be positive; with either left at 0 the metrics stay as WinSystemReset left
  // them.
  if (options.cellColumns > 0 && options.cellRows > 0) {
    WinMetricsSet(WinMetricsForCells(options.cellColumns, options.cellRows));
  }
  FrontEndInstall(std::make_unique<HeadlessFrontEnd>(options));
}

// Unlike HeadlessStart it does not reset the window system. A bad VN_CELLS is only reported, while
// a bad VN_SCRIPT makes the result false; even then the front end is installed, holding the lines
// before the faulty one.
bool HeadlessFromEnvironment() {
  HeadlessOptions options;
  if (const char* cells = std::getenv("VN_CELLS"); cells && *cells) {
    int columns = 0, rows = 0;
    // "80x24" fills both numbers. "80" alone fills one and is refused, as is a size of zero or
    // above 1000.
    if (std::sscanf(cells, "%dx%d", &columns, &rows) == 2 && columns > 0 && rows > 0 && columns <= 1000 &&
        rows <= 1000) {
      options.cellColumns = columns;
      options.cellRows = rows;
      WinMetricsSet(WinMetricsForCells(columns, rows));
    } else {
      std::fprintf(stderr, "plat: VN_CELLS: \"%s\" is not columns x rows (80x24)\n", cells);
    }
  }
  auto fe = std::make_unique<HeadlessFrontEnd>(options);
  bool ok = true;
  const char* path = std::getenv("VN_SCRIPT");
  if (path && *path) {
    std::string error;
    ok = LoadFile(*fe, path, &error);
    if (!ok) std::fprintf(stderr, "plat: VN_SCRIPT: %s\n", error.c_str());
  }
  FrontEndInstall(std::move(fe));
  return ok;
}

std::vector<std::string> HeadlessChildEnvironment() {
  // The result is one entry in either of two forms, told apart by the '=': VN_SCRIPT with the
  // child's script as its value, or the bare name when there is none. The child is thus not meant
  // to replay this process's script.
  const char* child = std::getenv("VN_CHILD_SCRIPT");
  if (child != nullptr && *child != '\0') return {std::string("VN_SCRIPT=") + child};
  return {"VN_SCRIPT"};
}

bool HeadlessScript(std::string_view lines, std::string* error) { return ParseLines(H(), lines, error); }

bool HeadlessScriptFile(const std::string& path, std::string* error) { return LoadFile(H(), path, error); }

size_t HeadlessInputLeft() { return H().input.size(); }

size_t HeadlessAnswersLeft() { return H().boxAnswers.size() + H().popupAnswers.size(); }

// The reference lasts until another front end is installed. References to single records are
// shorter-lived, as the next box may move them.
const std::vector<MsgBoxRecord>& HeadlessMessageBoxes() { return H().boxes; }

// ---- Driver ---------------------------------------------------------------------------------

bool DriveKey(uint32_t vk, uint32_t modifiers) { return DeliverNow(KeyEvent(vk, modifiers, 0)); }

// Pumps after each character and stops at the first one refused; those before it have been typed
// already.
bool DriveType(std::string_view text) {
  for (char c : text) {
    if (!DeliverNow(CharEvent(static_cast<unsigned char>(c)))) return false;
  }
  return true;
}

// The null test matters: DeliverTo would take an empty target as a request for control id 0 of the
// top window.
bool DriveClick(Hwnd control) { return control && DeliverTo(InputEvent::Kind::kClick, control, 0); }

bool DriveClickId(int id) { return DeliverTo(InputEvent::Kind::kClick, Hwnd{}, id); }

bool DrivePick(Hwnd control, int item, uint32_t pickFlags) {
  return control && DeliverTo(InputEvent::Kind::kPick, control, 0, item, pickFlags);
}

bool DrivePickId(int id, int item, uint32_t pickFlags) {
  return DeliverTo(InputEvent::Kind::kPick, Hwnd{}, id, item, pickFlags);
}

bool DriveMenu(int id) { return DeliverTo(InputEvent::Kind::kMenu, Hwnd{}, id); }

// Without the null test an empty handle would close whichever window is on top.
bool DriveClose(Hwnd top) { return top && DeliverTo(InputEvent::Kind::kClose, top, 0); }

bool DriveCloseTop() { return DeliverTo(InputEvent::Kind::kClose, Hwnd{}, 0); }

// To be called before the action that opens the box: DriveClick and the like pump messages before
// they return, so the box asks for its answer inside that call.
void DriveAnswer(int button) { H().boxAnswers.push_back(button); }

void DrivePopupAnswer(uint32_t id) { H().popupAnswers.push_back(id); }

// Runs the queue dry and returns how many messages were dispatched. Handlers may post more, and
// those are handled in the same call, up to kPumpLimit.
int DrivePump() {
  int count = 0;
  Msg m;
  // Looks without removing, so that WM_QUIT stays queued for the program's own loop and for
  // DriveQuitQueued. Other messages are removed below once they are known not to be it.
  while (PeekMessage(&m, Hwnd{}, 0, 0, PM_NOREMOVE)) {
    if (m.message == WM_QUIT) break;
    if (count >= kPumpLimit) {
      std::fprintf(stderr, "plat: pump stopped after %d messages: messages keep coming\n", kPumpLimit);
      break;
    }
    PeekMessage(&m, Hwnd{}, 0, 0, PM_REMOVE);
    TranslateMessage(m);
    DispatchMessage(m);
    ++count;
  }
  return count;
}

bool DriveQuitQueued() {
  Msg m;
  return PeekMessage(&m, Hwnd{}, WM_QUIT, WM_QUIT, PM_NOREMOVE) && m.message == WM_QUIT;
}

Hwnd DriveTop() {
  for (Hwnd t : GetTopLevelWindows()) {
    if (IsWindowVisible(t)) return t;
  }
  return {};
}

Hwnd DriveFocus() { return GetFocus(); }

Hwnd DriveFind(int id) { return FindDescendant(DriveTop(), id); }

std::string DriveText(int id) { return GetWindowText(DriveFind(id)); }

std::string DriveScreen(bool utf8) {
  CellGrid grid = RenderNewGrid();
  RenderScreen(grid, H().overlays);
  // Kept for DriveScreenCursor, which therefore tells the cursor of the last drawn screen, not the
  // present one.
  H().lastCursor = grid.cursor;
  return grid.Dump(utf8);
}

Point DriveScreenCursor() { return H().lastCursor; }

// Opens a menu for drawing only: keyMenu is not set here, so this call does not turn keys towards
// the menu as MenuKey does. It works on the active window, while DriveMenu uses DriveTop.
bool DriveMenuOpen(int item, int highlight) {
  Hwnd top = GetActiveWindow();
  Hmenu sub = GetSubMenu(GetMenu(top), item);
  std::vector<CellRect> items = RenderMenuBarItems(top);
  if (!sub || item < 0 || item >= static_cast<int>(items.size())) return false;
  RenderOverlays& ov = H().overlays;
  ov.barWindow = top;
  ov.barHighlight = item;
  // The menu hangs from its bar item: its left edge is the item's left, its top the row at the
  // item's bottom.
  ov.menus = {MenuOverlay{sub, items[static_cast<size_t>(item)].left, items[static_cast<size_t>(item)].bottom, highlight}};
  return true;
}

void DriveMenuClose() {
  H().overlays = RenderOverlays{};
  // Cleared together with the overlays; left set, it would make MenuKey send the next key to a
  // menu that is gone.
  H().keyMenu = false;
}

std::string DriveDescribe() {
  std::string out;
  for (Hwnd t : GetTopLevelWindows()) DescribeWindow(t, 0, out);
  return out;
}

// Modifiers go down before the key and come up after it in reverse order. Ctrl+Shift+F5 posts six
// messages: Ctrl, Shift and F5 down, then F5, Shift and Ctrl up. With Alt, the key and Alt itself
// use the WM_SYSKEY messages.
void PostKeyStroke(Hwnd target, uint32_t vk, unsigned char ch, uint32_t modifiers) {
  const bool alt = (modifiers & kModAlt) != 0;
  if (modifiers & kModCtrl) PostMessage(target, WM_KEYDOWN, VK_CONTROL, 0);
  if (modifiers & kModShift) PostMessage(target, WM_KEYDOWN, VK_SHIFT, 0);
  if (alt) PostMessage(target, WM_SYSKEYDOWN, VK_MENU, 0);
  // The character shares lParam with the key message, shifted up by kKeyCharShift; a key without a
  // character leaves it 0.
  const LPARAM charParam = static_cast<LPARAM>(ch) << kKeyCharShift;
  PostMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, charParam);
  PostMessage(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, charParam);
  if (alt) PostMessage(target, WM_SYSKEYUP, VK_MENU, 0);
  if (modifiers & kModShift) PostMessage(target, WM_KEYUP, VK_SHIFT, 0);
  if (modifiers & kModCtrl) PostMessage(target, WM_KEYUP, VK_CONTROL, 0);
}

}  // namespace plat

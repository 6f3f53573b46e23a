// The terminal front end over ncursesw. Input waits block in poll() on standard input (no
// spinning); the screen is drawn again only after a window changed, and only cells that differ
// from the last flush are written. Menus and message boxes are modal loops that read the
// terminal themselves. The terminal is restored by the destructor, and by a signal handler
// that writes the saved reset sequence and terminal modes (async-signal-safe calls only).
#include "platform/termfront.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cellgrid.h"
#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/render.h"
#include "platform/text1252.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "platform/menunav.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"

// Last: the terminal library's headers define macros with common names.
#include <curses.h>
#include <term.h>
#undef lines
#undef columns
#undef buttons

namespace plat {
namespace {

// An Esc followed this soon by another key is Alt with that key; a lone Esc is Esc.
inline constexpr int kEscPairMs = 25;
// While work keeps pumping without waiting, the screen is drawn at most this often.
inline constexpr uint64_t kBusyRedrawMs = 100;
// Handed to mouseinterval: how far apart, in milliseconds, button events may be and still be
// joined into a click or a double click.
inline constexpr int kMouseDoubleClickMs = 300;

// ---- Restoring the terminal from a signal --------------------------------------------------

struct termios gSavedModes;
// Stays false when standard input is not a terminal; then neither Stop nor the signal handler has
// modes to put back.
bool gHaveSavedModes = false;
// Built in advance by Start, because looking up terminal capabilities inside a signal handler is
// not allowed there.
char gResetSequence[256];
size_t gResetLength = 0;
// Set by the first signal so that a second one does not write the sequence again; Start clears it
// to arm the handler.
volatile sig_atomic_t gRestored = 0;

void RestoreFromSignal() {
  if (gRestored) return;
  gRestored = 1;
  if (gResetLength > 0) {
    ssize_t written = write(STDOUT_FILENO, gResetSequence, gResetLength);
    (void)written;
  }
  if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

// The default action is put back and the signal raised again, so the process still ends by that
// signal and its parent sees the true cause rather than a normal exit.
void OnFatalSignal(int sig) {
  RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// tigetstr answers null for a capability the terminal lacks and -1 for a name that is not a string
// capability. One that does not fit the buffer is left out whole, because half an escape sequence
// would garble the terminal.
void AppendCap(const char* name) {
  char* cap = tigetstr(const_cast<char*>(name));
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  const size_t n = std::strlen(cap);
  if (gResetLength + n >= sizeof gResetSequence) return;
  std::memcpy(gResetSequence + gResetLength, cap, n);
  gResetLength += n;
}

void AppendRaw(std::string_view s) {
  if (gResetLength + s.size() >= sizeof gResetSequence) return;
  std::memcpy(gResetSequence + gResetLength, s.data(), s.size());
  gResetLength += s.size();
}

// ---- Keys ----------------------------------------------------------------------------------

struct NamedKey {
  const char* base;
  uint32_t vk;
};
// Names as ncurses reports them, without the leading "k" and the modifier digit, which
// TermKeyFromCurses strips before it searches here.
constexpr NamedKey kExtended[] = {{"UP", VK_UP},     {"DN", VK_DOWN},  {"LFT", VK_LEFT}, {"RIT", VK_RIGHT},
                                  {"HOM", VK_HOME},  {"END", VK_END},  {"PRV", VK_PRIOR}, {"NXT", VK_NEXT},
                                  {"DC", VK_DELETE}, {"IC", VK_INSERT}};

// xterm's modified cursor keys ("\e[1;5F" is Ctrl+End) for terminals whose description lacks
// them (TERM=screen inside tmux): defined as key codes of our own, named as the description would
// name them, so that Ctrl+End and the others arrive as in any other terminal.
struct ModifiedKey {
  const char* base;
  char final;
};
constexpr ModifiedKey kModifiedKeys[] = {{"UP", 'A'}, {"DN", 'B'}, {"RIT", 'C'}, {"LFT", 'D'}, {"HOM", 'H'}, {"END", 'F'}};
// The codes DefineModifiedKeys handed out, with their names. KeyNameOf looks here first, since
// keyname() knows nothing of the names chosen here.
std::vector<std::pair<int, std::string>> gDefinedKeys;

// Needs a current terminal, so Start calls it after newterm. It tries six keys with seven modifier
// digits each, 42 sequences at most, and adds those that the terminal does not already define.
void DefineModifiedKeys() {
  gDefinedKeys.clear();
  // Numbers above KEY_MAX do not collide with the library's fixed key codes; the loop below also
  // steps over codes that already carry a name beginning with "k".
  int code = KEY_MAX + 1;
  for (const ModifiedKey& k : kModifiedKeys) {
    for (int d = 2; d <= 8; ++d) {
      const std::string name = std::string("k") + k.base + std::to_string(d);
      char* cap = tigetstr(const_cast<char*>(name.c_str()));
      if (cap != nullptr && cap != reinterpret_cast<char*>(-1)) continue;
      const std::string sequence = std::string("\033[1;") + std::to_string(d) + k.final;
      // A non-zero answer means the sequence already has a code, or is the beginning of a longer
      // one that has; defining it again would take that key away.
      if (key_defined(sequence.c_str()) != 0) continue;
      while (keyname(code) != nullptr && std::string_view(keyname(code)).substr(0, 1) == "k") ++code;
      // The code moves on only after a successful definition, so a refused sequence leaves its
      // number free for the next one.
      if (define_key(sequence.c_str(), code) == OK) gDefinedKeys.emplace_back(code++, name);
    }
  }
}

// The pointer may lead into a string held by gDefinedKeys, so it is good until DefineModifiedKeys
// runs again.
const char* KeyNameOf(int code) {
  for (const auto& [c, name] : gDefinedKeys) {
    if (c == code) return name.c_str();
  }
  return keyname(code);
}

// The number less one is a set of bits: 6 gives 5, binary 101, which is Shift (1) and Ctrl (4).
uint32_t ModifiersOfDigit(int d) {
  // xterm's modifier numbers: 2 Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt, 8 all.
  const int bits = d - 1;
  uint32_t m = 0;
  if (bits & 1) m |= kModShift;
  if (bits & 2) m |= kModAlt;
  if (bits & 4) m |= kModCtrl;
  return m;
}

}  // namespace

TermKey TermKeyFromChar(uint32_t codePoint, bool alt) {
  TermKey k;
  if (alt) k.modifiers |= kModAlt;
  if (codePoint == 13 || codePoint == 10) {
    k.vk = VK_RETURN;
    return k;
  }
  if (codePoint == 9) {
    k.vk = VK_TAB;
    return k;
  }
  if (codePoint == 8 || codePoint == 127) {
    k.vk = VK_BACK;
    return k;
  }
  if (codePoint == 27) {
    k.vk = VK_ESCAPE;
    return k;
  }
  if (codePoint == 29) {  // Ctrl+]
    k.vk = VK_OEM_6;
    k.modifiers |= kModCtrl;
    return k;
  }
  if (codePoint >= 1 && codePoint <= 26) {
    // Code 3 becomes 'A' + 3 - 1 = 'C' with Ctrl. ch is left alone, so the key carries no
    // character to insert.
    k.vk = 'A' + codePoint - 1;
    k.modifiers |= kModCtrl;
    return k;
  }
  // A character: converted to Windows-1252 (one that has no place there is dropped as '?').
  std::string utf8;
  // The converter takes UTF-8, so the code point is encoded by hand first. U+00F1 takes the
  // two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x31 = 0xB1.
  if (codePoint < 0x80) {
    utf8 += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
    utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
    utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (codePoint >> 18));
    utf8 += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  const std::string cp = Utf8To1252(utf8);
  const unsigned char ch = cp.empty() ? '?' : static_cast<unsigned char>(cp[0]);
  k.ch = ch;
  if (ch >= 'a' && ch <= 'z') {
    // ch keeps the letter as typed while vk takes its upper-case form: 'a' gives vk 'A' without
    // Shift, and 'A' gives the same vk with Shift, the case being the sole sign of Shift in a
    // plain character.
    k.vk = ch - 'a' + 'A';
  } else if (ch >= 'A' && ch <= 'Z') {
    k.vk = ch;
    k.modifiers |= kModShift;
  } else if (ch >= '0' && ch <= '9') {
    k.vk = ch;
  } else if (ch == ' ') {
    k.vk = VK_SPACE;
  } else {
    // Punctuation and accented letters have no key code of their own here; what was typed is found
    // in ch alone.
    k.vk = VK_PACKET;
  }
  return k;
}

// Turns what wget_wch returned into a key. Characters always succeed; a key code that neither the
// tables nor its extended name explains gives false, and ReadInput then drops it.
bool TermKeyFromCurses(int code, bool isKeyCode, const char* extendedName, TermKey* out) {
  *out = TermKey{};
  if (!isKeyCode) {
    *out = TermKeyFromChar(static_cast<uint32_t>(code), false);
    return true;
  }
  if (code >= KEY_F(1) && code <= KEY_F(48)) {
    // xterm numbers the function keys with Shift 13-24, with Ctrl 25-36, with both 37-48.
    const int n = code - KEY_F(1);
    // KEY_F(30) gives n = 29: 29 % 12 = 5 is F6, and 29 / 12 = 2 is the Ctrl group, so it arrives
    // as Ctrl+F6.
    out->vk = VK_F1 + static_cast<uint32_t>(n % 12);
    const int group = n / 12;
    if (group == 1 || group == 3) out->modifiers |= kModShift;
    if (group == 2 || group == 3) out->modifiers |= kModCtrl;
    return true;
  }
  switch (code) {
    case KEY_UP: out->vk = VK_UP; return true;
    case KEY_DOWN: out->vk = VK_DOWN; return true;
    case KEY_LEFT: out->vk = VK_LEFT; return true;
    case KEY_RIGHT: out->vk = VK_RIGHT; return true;
    // curses has no shifted up and down codes as it has for left and right; terminals report these
    // two keys as scroll reverse and scroll forward.
    case KEY_SR: out->vk = VK_UP; out->modifiers = kModShift; return true;
    case KEY_SF: out->vk = VK_DOWN; out->modifiers = kModShift; return true;
    case KEY_SLEFT: out->vk = VK_LEFT; out->modifiers = kModShift; return true;
    case KEY_SRIGHT: out->vk = VK_RIGHT; out->modifiers = kModShift; return true;
    case KEY_HOME: out->vk = VK_HOME; return true;
    case KEY_END: out->vk = VK_END; return true;
    case KEY_SHOME: out->vk = VK_HOME; out->modifiers = kModShift; return true;
    case KEY_SEND: out->vk = VK_END; out->modifiers = kModShift; return true;
    case KEY_PPAGE: out->vk = VK_PRIOR; return true;
    case KEY_NPAGE: out->vk = VK_NEXT; return true;
    case KEY_IC: out->vk = VK_INSERT; return true;
    case KEY_DC: out->vk = VK_DELETE; return true;
    case KEY_SDC: out->vk = VK_DELETE; out->modifiers = kModShift; return true;
    case KEY_BTAB: out->vk = VK_TAB; out->modifiers = kModShift; return true;
    case KEY_ENTER: out->vk = VK_RETURN; return true;
    case KEY_BACKSPACE: out->vk = VK_BACK; return true;
    default: break;
  }
  // Extended keys: "kUP5" is Ctrl+Up, "kEND3" Alt+End.
  if (extendedName && extendedName[0] == 'k') {
    std::string_view name(extendedName + 1);
    int digit = 0;
    // "kUP5" is by now "UP5": the digit 5 is split off and "UP" is left to be searched for in the
    // table.
    if (!name.empty() && name.back() >= '2' && name.back() <= '8') {
      digit = name.back() - '0';
      name.remove_suffix(1);
    }
    for (const NamedKey& k : kExtended) {
      if (name == k.base) {
        out->vk = k.vk;
        out->modifiers = digit ? ModifiersOfDigit(digit) : 0;
        return true;
      }
    }
  }
  return false;
}

namespace {

// ---- The front end ------------------------------------------------------------------------

class TermFrontEnd final : public FrontEnd {
 public:
  bool Start(std::string* error);
  ~TermFrontEnd() override { Stop(); }

  void Poll() override;
  void PollInput() override;
  WaitResult WaitForInput(std::optional<uint64_t> deadlineMs) override;
  int ShowMessageBox(const MsgBoxRequest& request) override;
  uint32_t TrackPopupMenu(Hmenu menu, Hwnd owner, Point at) override;
  // Marks the screen stale and nothing more, so many window changes in a row cost one redraw at
  // the next poll or wait.
  void WindowChanged(Hwnd) override { dirty_ = true; }
  void Suspend() override;
  void Resume() override;
  bool OwnsTerminal() const override { return started_; }

 private:
  // One event from the terminal. Look at resize first, then isMouse; key has a meaning only when
  // both are false.
  struct Input {
    bool isMouse = false;
    TermKey key;
    MEVENT mouse{};
    bool resize = false;
  };

  void Stop();
  void SetUpColours();
  void Redraw(const RenderOverlays& overlays);
  void Flush(const CellGrid& grid);
  bool ReadInput(int timeoutMs, Input* in);  // false when nothing came in time
  bool WaitReadable(int timeoutMs);
  void Dispatch(const Input& in);
  void DeliverKey(const TermKey& k);
  void DeliverMouse(const MEVENT& ev);
  bool AltMnemonic(unsigned char letter);
  void MenuLoop(Hwnd bar, int item);
  uint32_t MenuModal(RenderOverlays& ov, Hwnd bar, Hwnd owner);
  void HandleResize();
  attr_t Attributes(const Cell& c) const;

  bool started_ = false;
  bool suspended_ = false;
  bool dirty_ = true;
  // Set when standard input hangs up and not cleared again. From then on waits report no input and
  // modal loops give up instead of spinning.
  bool eof_ = false;
  SCREEN* screen_ = nullptr;
  // The grid last written to the terminal, against which Flush compares the next one. It may be
  // trusted only while shownValid_ is true.
  CellGrid shown_;
  bool shownValid_ = false;
  uint64_t lastBusyDraw_ = 0;
  bool colours_ = false;
  // Empty overlays, for drawing the windows with no menu or message box on top.
  RenderOverlays none_;
};

attr_t TermFrontEnd::Attributes(const Cell& c) const {
  attr_t a = 0;
  if (c.attrs & kAttrBold) a |= A_BOLD;
  if (c.attrs & kAttrUnderline) a |= A_UNDERLINE;
  if (c.attrs & kAttrReverse) a |= A_REVERSE;
  if (c.attrs & kAttrDim) a |= A_DIM;
  if (!colours_) {
    // Monochrome: the theme's pairs become attributes.
    switch (c.pair) {
      case Pair::kCaptionActive:
      case Pair::kMenuSelected:
      case Pair::kSelection:
      case Pair::kButtonFocus:
      case Pair::kFieldFocus:
      case Pair::kMenu: a |= A_REVERSE; break;
      case Pair::kDisabled: a |= A_DIM; break;
      case Pair::kField: a |= A_UNDERLINE; break;
      default: break;
    }
  }
  return a;
}

void TermFrontEnd::SetUpColours() {
  // Pair 0 is the terminal's own default in curses, so theme pairs are stored one higher and the
  // limit must exceed kCount. COLOR_PAIRS gets its value from start_color, which is why it is
  // tested last.
  colours_ = has_colors() && start_color() == OK && COLOR_PAIRS > static_cast<int>(Pair::kCount);
  if (!colours_) return;
  struct Theme {
    Pair pair;
    short fg, bg;
  };
  const Theme theme[] = {
      {Pair::kDesktop, COLOR_WHITE, COLOR_BLUE},     {Pair::kWindow, COLOR_BLACK, COLOR_WHITE},
      {Pair::kFrame, COLOR_BLACK, COLOR_WHITE},      {Pair::kFrameActive, COLOR_BLUE, COLOR_WHITE},
      {Pair::kCaption, COLOR_BLACK, COLOR_WHITE},    {Pair::kCaptionActive, COLOR_WHITE, COLOR_BLUE},
      {Pair::kMenu, COLOR_BLACK, COLOR_CYAN},        {Pair::kMenuSelected, COLOR_WHITE, COLOR_BLACK},
      {Pair::kField, COLOR_BLACK, COLOR_CYAN},       {Pair::kFieldFocus, COLOR_BLACK, COLOR_YELLOW},
      {Pair::kButton, COLOR_BLACK, COLOR_CYAN},      {Pair::kButtonFocus, COLOR_WHITE, COLOR_BLUE},
      {Pair::kSelection, COLOR_WHITE, COLOR_BLUE},   {Pair::kHeader, COLOR_WHITE, COLOR_BLACK},
      {Pair::kDisabled, COLOR_BLACK, COLOR_WHITE},   {Pair::kScroll, COLOR_BLUE, COLOR_WHITE},
      {Pair::kMsgBox, COLOR_BLACK, COLOR_WHITE},     {Pair::kPainted, COLOR_WHITE, COLOR_BLACK},
  };
  // The shift by one must match the one in Flush, or cells take a neighbour's colours.
  for (const Theme& t : theme) init_pair(static_cast<short>(static_cast<int>(t.pair) + 1), t.fg, t.bg);
}

bool TermFrontEnd::Start(std::string* error) {
  // Must come before newterm: ncurses and the mbtowc calls in Flush take the character encoding
  // from this locale.
  std::setlocale(LC_CTYPE, "");
  // Read before newterm changes the modes, so that Stop and the signal handler return to what the
  // user had.
  if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gHaveSavedModes = true;
  // newterm reports an unknown terminal by returning null, where initscr would end the program;
  // that lets the caller fall back to another front end.
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    if (error) *error = "the terminal type is not known (TERM)";
    return false;
  }
  set_term(screen_);
  started_ = true;
  // In raw mode Ctrl+C and Ctrl+Z arrive as keys for the windows instead of as signals.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  DefineModifiedKeys();
  meta(stdscr, TRUE);
  set_escdelay(kEscPairMs);
  curs_set(1);
  // No release events are asked for; DeliverMouse makes up the button-up message itself.
  mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_PRESSED | BUTTON3_CLICKED | BUTTON3_PRESSED |
                BUTTON4_PRESSED | BUTTON5_PRESSED,
            nullptr);
  mouseinterval(kMouseDoubleClickMs);
  SetUpColours();
  // What a signal writes to give the terminal back: leave the alternate screen, show the
  // cursor, plain colours, mouse reporting off.
  gResetLength = 0;
  AppendCap("sgr0");
  AppendCap("cnorm");
  AppendCap("rmkx");
  AppendCap("rmcup");
  AppendRaw("\x1b[?1000l\x1b[?1002l\x1b[?1006l");
  gRestored = 0;
  // Installed after the reset sequence is complete, so a signal does not find a half-built one.
  for (int sig : kRestoreSignals) signal(sig, OnFatalSignal);
  // Sizes the virtual screen from the terminal's columns and rows, on which the mapping between
  // pixels and cells rests.
  WinMetricsSet(WinMetricsForCells(COLS, LINES));
  dirty_ = true;
  return true;
}

// Does nothing unless Start succeeded and nothing after the first call, so the destructor can run
// it in every case.
void TermFrontEnd::Stop() {
  if (!started_) return;
  started_ = false;
  for (int sig : kRestoreSignals) signal(sig, SIG_DFL);
  // After Suspend, endwin has already been called, and a second call is skipped.
  if (!isendwin()) endwin();
  delscreen(screen_);
  screen_ = nullptr;
  if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  std::fflush(stdout);
}

// Hands the terminal back to its ordinary modes. While suspended_ is set, Redraw, Poll and
// PollInput do nothing, so another program's output is not drawn over.
void TermFrontEnd::Suspend() {
  if (!started_ || suspended_) return;
  suspended_ = true;
  endwin();
}

void TermFrontEnd::Resume() {
  if (!started_ || !suspended_) return;
  suspended_ = false;
  // The first refresh after endwin puts the terminal back into curses mode. What it shows may have
  // been overwritten meanwhile, hence the full redraw that follows.
  refresh();
  shownValid_ = false;
  dirty_ = true;
  Redraw(none_);
}

void TermFrontEnd::Flush(const CellGrid& grid) {
  // The comparison below reads shown_ at the same coordinates, which is in range only when both
  // grids have the same size; any difference forces a full write.
  const bool full = !shownValid_ || shown_.Columns() != grid.Columns() || shown_.Rows() != grid.Rows();
  if (full) clearok(stdscr, TRUE);
  for (int y = 0; y < grid.Rows() && y < LINES; ++y) {
    for (int x = 0; x < grid.Columns() && x < COLS; ++x) {
      const Cell& c = grid.At(x, y);
      if (!full && shown_.At(x, y) == c) continue;  // only what changed is written
      cchar_t cc;
      // setcchar takes a string of wide characters ended by zero, hence the second element.
      wchar_t wc[2] = {0, 0};
      if (c.glyph != Glyph::kNone) {
        std::string u(GlyphUtf8(c.glyph));
        // Clears any conversion state left by an earlier character, so that a failed one cannot
        // spoil the next.
        std::mbtowc(nullptr, nullptr, 0);
        // A locale that cannot express the glyph gets its plain ASCII form; ordinary characters
        // below fall back to themselves under 128 and to '?' above.
        if (std::mbtowc(&wc[0], u.data(), u.size()) <= 0) wc[0] = static_cast<wchar_t>(GlyphAscii(c.glyph));
      } else {
        std::string u = Utf8From1252(std::string_view(reinterpret_cast<const char*>(&c.ch), 1));
        std::mbtowc(nullptr, nullptr, 0);
        if (std::mbtowc(&wc[0], u.data(), u.size()) <= 0) wc[0] = static_cast<wchar_t>(c.ch < 128 ? c.ch : '?');
      }
      setcchar(&cc, wc, Attributes(c), colours_ ? static_cast<short>(static_cast<int>(c.pair) + 1) : 0, nullptr);
      mvadd_wch(y, x, &cc);
    }
  }
  // A negative position, or one outside the terminal, hides the cursor. The move has to follow the
  // cell loop because each mvadd_wch moves the cursor too.
  if (grid.cursor.x >= 0 && grid.cursor.y >= 0 && grid.cursor.x < COLS && grid.cursor.y < LINES) {
    curs_set(1);
    move(grid.cursor.y, grid.cursor.x);
  } else {
    curs_set(0);
  }
  refresh();
  shown_ = grid;
  shownValid_ = true;
}

void TermFrontEnd::Redraw(const RenderOverlays& overlays) {
  if (suspended_) return;
  CellGrid grid = RenderNewGrid();
  RenderScreen(grid, overlays);
  Flush(grid);
  dirty_ = false;
}

// False on a timeout, on an interrupting signal and on a hang-up. eof_ is set only when a hang-up
// comes with nothing left to read, so input still waiting is delivered first.
bool TermFrontEnd::WaitReadable(int timeoutMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) eof_ = true;
  return r > 0 && (p.revents & POLLIN);
}

bool TermFrontEnd::ReadInput(int timeoutMs, Input* in) {
  *in = Input{};
  // A resize arrives as a key from ncurses' own signal handling; check before waiting.
  wtimeout(stdscr, 0);
  wint_t wch = 0;
  // Input that ncurses has already taken into its own queue is invisible to poll(), so the library
  // is asked, without waiting, before the wait starts.
  int r = wget_wch(stdscr, &wch);
  if (r == ERR) {
    if (!WaitReadable(timeoutMs)) {
      // Interrupted by a resize, or nothing came: look once more.
      r = wget_wch(stdscr, &wch);
      if (r == ERR) return false;
    } else {
      r = wget_wch(stdscr, &wch);
      if (r == ERR) return false;
    }
  }
  if (r == KEY_CODE_YES && wch == KEY_RESIZE) {
    in->resize = true;
    return true;
  }
  if (r == KEY_CODE_YES && wch == KEY_MOUSE) {
    // False here, as for an unknown key below, means an event was dropped, not that the time ran
    // out; callers loop or ask again.
    if (getmouse(&in->mouse) != OK) return false;
    in->isMouse = true;
    return true;
  }
  if (r == OK && wch == 27) {
    // Esc, or Alt with the key that follows at once.
    wtimeout(stdscr, kEscPairMs);
    wint_t next = 0;
    int r2 = wget_wch(stdscr, &next);
    wtimeout(stdscr, 0);
    // A second Esc does not count as a partner: both are consumed and a single plain Esc is
    // returned.
    if (r2 == OK && next != 27) {
      in->key = TermKeyFromChar(static_cast<uint32_t>(next), true);
      // TermKeyFromChar adds Shift for a capital letter; it is removed so that Alt+F works the
      // same with Caps Lock on.
      if (in->key.vk >= 'A' && in->key.vk <= 'Z') in->key.modifiers &= ~kModShift;
      return true;
    }
    if (r2 == KEY_CODE_YES) {
      TermKeyFromCurses(static_cast<int>(next), true, KeyNameOf(static_cast<int>(next)), &in->key);
      in->key.modifiers |= kModAlt;
      return true;
    }
    in->key = TermKeyFromChar(27, false);
    return true;
  }
  if (!TermKeyFromCurses(static_cast<int>(wch), r == KEY_CODE_YES, r == KEY_CODE_YES ? KeyNameOf(static_cast<int>(wch)) : nullptr,
                         &in->key)) {
    return false;
  }
  return true;
}

// Draws nothing itself: the caller's loop sees dirty_ or redraws on its next turn, and the full
// write replaces cells laid out for the old size.
void TermFrontEnd::HandleResize() {
  WinScreenResize(COLS, LINES);
  shownValid_ = false;
  dirty_ = true;
}

// Posts a key like the headless driver does: modifiers down, the key, modifiers up.
void TermFrontEnd::DeliverKey(const TermKey& k) {
  if (k.vk == VK_F1 + 9 && k.modifiers == 0) {
    // F10 opens the menu bar.
    if (Hwnd bar = MenuBarWindow()) {
      MenuLoop(bar, 0);
      return;
    }
  }
  // A letter that finds a mnemonic is used up here; any other goes on to the focused window as an
  // Alt key.
  if ((k.modifiers & kModAlt) && k.vk >= 'A' && k.vk <= 'Z' && AltMnemonic(static_cast<unsigned char>(k.vk))) return;
  // With no focus the active window gets the key; if that is missing, hidden or not taking input,
  // the key is dropped.
  Hwnd target = GetFocus();
  if (!target) target = GetActiveWindow();
  if (!target || !IsWindowVisible(target) || !IsWindowInputEnabled(target)) return;
  PostKeyStroke(target, k.vk, k.ch, k.modifiers);
}

// Alt+letter: a menu-bar item of the active window, else a button of it with that mnemonic.
bool TermFrontEnd::AltMnemonic(unsigned char letter) {
  Hwnd active = GetActiveWindow();
  if (!active || !IsWindowEnabled(active)) return false;
  if (Hwnd owner = MenuBarWindow()) {
    Hmenu bar = GetMenu(owner);
    if (const int i = MenuBarMnemonicItem(owner, letter); i >= 0) {
      if (GetSubMenu(bar, i)) {
        MenuLoop(owner, i);
      } else if (MenuCommandEnabled(bar, static_cast<uint32_t>(GetMenuItemID(bar, i)))) {
        // A bar item without a submenu is a command in itself. When it is disabled nothing is
        // posted, yet the letter still counts as used, so it does not go on to press a button.
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetMenuItemID(bar, i)), 0), 0);
      }
      return true;
    }
  }
  std::vector<Hwnd> todo = GetChildren(active);
  // Walks the descendants level by level while the list grows. It goes by index because push_back
  // may move the elements, which would break an iterator or a reference.
  for (size_t i = 0; i < todo.size(); ++i) {
    Hwnd c = todo[i];
    // Queued before the tests below, so buttons inside a container that is not itself a button are
    // found too.
    for (Hwnd g : GetChildren(c)) todo.push_back(g);
    if (GetClassName(c) != "BUTTON" || !IsWindowVisible(c) || !IsWindowInputEnabled(c)) continue;
    if (MnemonicOf(GetWindowText(c)) != letter) continue;
    ActivateForClick(c);
    // A press and a release together make the button act as if it had been clicked.
    PostMessage(c, WM_LBUTTONDOWN, 0, 0);
    PostMessage(c, WM_LBUTTONUP, 0, 0);
    return true;
  }
  return false;
}

}  // namespace

// For a bar on cells 2 to 11 (first 2, end 12) with its thumb on 6: cell 2 is a line up, 11 a line
// down, 4 a page up, 9 a page down. The thumb itself gives -1, which callers do not post.
int TermScrollBarCode(bool vertical, int at, int first, int end, const ScrollInfo& info) {
  (void)vertical;  // both bars page alike: towards the side of the thumb that was clicked
  if (at == first) return SB_LINEUP;
  if (at == end - 1) return SB_LINEDOWN;
  const int thumb = RenderBarThumb(first, end, info.pos, info.min, info.max, info.page);
  if (at == thumb) return -1;
  return at < thumb ? SB_PAGEUP : SB_PAGEDOWN;
}

namespace {

void TermFrontEnd::DeliverMouse(const MEVENT& ev) {
  const WinMetrics m = WinMetricsGet();
  // Aims at the middle of the cell so that rounding cannot land in a neighbour: with cells of 8 by
  // 16 pixels, column 3 and row 2 give 28 and 40.
  const Point px{ev.x * m.cellWidth + m.cellWidth / 2, ev.y * m.cellHeight + m.cellHeight / 2};
  SetCursorPos(px);
  Hwnd h = WindowFromPoint(px);
  if (!h) return;
  const Hwnd top = GetRootWindow(h);
  // Handled before anything activates, so turning the wheel scrolls the window under the pointer
  // without bringing it forward.
  if (ev.bstate & (BUTTON4_PRESSED | BUTTON5_PRESSED)) {
    const int notches = (ev.bstate & BUTTON4_PRESSED) ? 1 : -1;
    if (IsWindowInputEnabled(h)) PostMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(notches * kWheelDelta)), 0);
    return;
  }
  if (!IsWindowInputEnabled(h)) return;
  // The menu bar.
  if (h == top && GetMenu(top)) {
    std::vector<CellRect> items = RenderMenuBarItems(top);
    for (size_t i = 0; i < items.size(); ++i) {
      const CellRect r = items[i];
      if (ev.x >= r.left && ev.x < r.right && ev.y == r.top) {
        ActivateForClick(top);
        MenuLoop(top, static_cast<int>(i));
        return;
      }
    }
  }
  // A window's own scroll bar: the arrows scroll a line, the track a page.
  const CellRect client = RenderClientCells(h);
  // The right edge of a cell rectangle is exclusive, so client.right is the column just past the
  // client area, where the vertical bar stands. The horizontal bar is on row client.bottom in the
  // same way.
  if (IsScrollBarShown(h, SB_VERT) && ev.x == client.right && ev.y >= client.top && ev.y < client.bottom) {
    ScrollInfo info{SIF_ALL};
    GetScrollInfo(h, SB_VERT, &info);
    const int code = TermScrollBarCode(true, ev.y, client.top, client.bottom, info);
    ActivateForClick(h);
    if (code >= 0) PostMessage(h, WM_VSCROLL, MAKEWPARAM(static_cast<uint16_t>(code), 0), 0);
    return;
  }
  if (IsScrollBarShown(h, SB_HORZ) && ev.y == client.bottom && ev.x >= client.left && ev.x < client.right) {
    ScrollInfo info{SIF_ALL};
    GetScrollInfo(h, SB_HORZ, &info);
    const int code = TermScrollBarCode(false, ev.x, client.left, client.right, info);
    ActivateForClick(h);
    if (code >= 0) PostMessage(h, WM_HSCROLL, MAKEWPARAM(static_cast<uint16_t>(code), 0), 0);
    return;
  }
  // When the window cannot be activated, the click ends here.
  if (!ActivateForClick(h)) return;
  const bool right = (ev.bstate & (BUTTON3_CLICKED | BUTTON3_PRESSED)) != 0;
  const bool dbl = (ev.bstate & BUTTON1_DOUBLE_CLICKED) != 0;
  const std::string cls = GetClassName(h);
  const CellRect r = RenderWindowCells(h);
  int item = -1;
  CtlView v;
  // Rows count from the first visible item: with v.top at 5, a click two rows below the top edge
  // picks item 7.
  if (cls == "LISTBOX" && WinCtlView(h, &v)) item = v.top + (ev.y - r.top);
  // The first row holds the column headings, so it picks nothing and the items start one row
  // lower: with v.top 0 and the list at row 4, a click on row 6 picks item 1.
  if (cls == "SysListView32" && WinCtlView(h, &v) && ev.y > r.top) item = v.top + (ev.y - r.top - 1);
  if (item >= 0) {
    PostMessage(h, WM_PICKITEM, static_cast<WPARAM>(item), (dbl ? kPickDouble : 0) | (right ? kPickRight : 0));
    return;
  }
  Point local = px;
  ScreenToClient(h, &local);
  // Client coordinates, packed as 16 bits each in the form the mouse messages carry.
  const LPARAM at = MAKELPARAM(static_cast<uint16_t>(local.x), static_cast<uint16_t>(local.y));
  if (right) {
    PostMessage(h, WM_RBUTTONDOWN, 0, at);
    PostMessage(h, WM_RBUTTONUP, 0, at);
  } else {
    // The terminal reports one event for a click, so both halves are posted; a window that got the
    // press alone would keep waiting for the release.
    PostMessage(h, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0, at);
    PostMessage(h, WM_LBUTTONUP, 0, at);
  }
}

void TermFrontEnd::Dispatch(const Input& in) {
  if (in.resize) {
    HandleResize();
  } else if (in.isMouse) {
    DeliverMouse(in.mouse);
  } else {
    DeliverKey(in.key);
  }
}

void TermFrontEnd::Poll() {
  if (!started_ || suspended_) return;
  // Work that pumps without waiting still shows its progress now and then.
  const uint64_t now = WinClockMs();
  // If the last draw was at 5000, a change at 5060 waits and the first call from 5100 on shows it.
  // No input is read here.
  if (dirty_ && now - lastBusyDraw_ >= kBusyRedrawMs) {
    lastBusyDraw_ = now;
    Redraw(none_);
  }
}

// Draws without the limit that Poll keeps, then handles all input already there; the zero timeout
// keeps it from waiting.
void TermFrontEnd::PollInput() {
  if (!started_ || suspended_ || eof_) return;
  if (dirty_) Redraw(none_);
  Input in;
  while (ReadInput(0, &in)) Dispatch(in);
}

FrontEnd::WaitResult TermFrontEnd::WaitForInput(std::optional<uint64_t> deadlineMs) {
  for (;;) {
    if (dirty_) Redraw(none_);
    if (eof_) return WaitResult::kNoInput;
    int timeout = -1;
    if (deadlineMs) {
      const uint64_t now = WinClockMs();
      // Tested before reading, so a deadline that has passed returns at once and leaves pending
      // input for the next call.
      if (*deadlineMs <= now) return WaitResult::kTimeout;
      // Capped at a minute, which also keeps the value within an int. A longer wait simply goes
      // round the loop and works out the remaining time again.
      timeout = static_cast<int>(std::min<uint64_t>(*deadlineMs - now, 60000));
    }
    Input in;
    if (ReadInput(timeout, &in)) {
      // The change in queue length tells whether the event led to a message. A resize returns as
      // well, to let the caller's loop run.
      const size_t before = WinQueueSize();
      Dispatch(in);
      if (WinQueueSize() != before || in.resize) return WaitResult::kInput;
      continue;  // a key that went to a menu, or nowhere
    }
    if (eof_) return WaitResult::kNoInput;
  }
}

// ---- Modal layers ---------------------------------------------------------------------------

int TermFrontEnd::ShowMessageBox(const MsgBoxRequest& request) {
  RenderOverlays ov;
  ov.hasBox = true;
  ov.box = MsgBoxOverlay{std::string(request.caption), std::string(request.text), request.type, 0};
  // The answers and their number are taken once for the whole loop; button positions are worked
  // out again at each click, because the terminal may have been resized since.
  const MsgBoxLayout layout = RenderMsgBoxLayout(COLS, LINES, ov.box);
  const int n = static_cast<int>(layout.answers.size());
  if ((request.type & 0xF00) == MB_DEFBUTTON2 && n > 1) ov.box.focus = 1;
  for (;;) {
    Redraw(ov);
    Input in;
    if (!ReadInput(-1, &in)) {
      // With the input gone nobody can answer, and waiting on would spin.
      if (eof_) return IDNOANSWER;
      continue;
    }
    if (in.resize) {
      HandleResize();
      continue;
    }
    if (in.isMouse) {
      const MsgBoxLayout now = RenderMsgBoxLayout(COLS, LINES, ov.box);
      for (int i = 0; i < n; ++i) {
        const CellRect b = now.buttons[static_cast<size_t>(i)];
        if (in.mouse.y == b.top && in.mouse.x >= b.left && in.mouse.x < b.right) return now.answers[static_cast<size_t>(i)];
      }
      continue;
    }
    const TermKey k = in.key;
    if (k.vk == VK_RETURN || k.vk == VK_SPACE) return layout.answers[static_cast<size_t>(ov.box.focus)];
    if (k.vk == VK_ESCAPE) {
      // Esc gives Cancel where the box has it, or the sole button of a one-button box. In a box
      // such as Yes and No it is ignored, so that no answer is invented.
      for (int a : layout.answers) {
        if (a == IDCANCEL) return a;
      }
      if (n == 1) return layout.answers[0];
      continue;
    }
    // The focus wraps at both ends: with three buttons, right from 2 gives 0, and left from 0
    // gives (0 + 3 - 1) % 3 = 2. Adding n keeps the remainder from going negative.
    if (k.vk == VK_RIGHT || (k.vk == VK_TAB && !(k.modifiers & kModShift))) ov.box.focus = (ov.box.focus + 1) % n;
    if (k.vk == VK_LEFT || (k.vk == VK_TAB && (k.modifiers & kModShift))) ov.box.focus = (ov.box.focus + n - 1) % n;
    const unsigned char letter = k.ch >= 'a' && k.ch <= 'z' ? static_cast<unsigned char>(k.ch - 32) : k.ch;
    // Letters are taken from vk, which is upper-case already, so a mnemonic works with or without
    // Alt; other characters come from ch.
    const unsigned char typed = (k.vk >= 'A' && k.vk <= 'Z') ? static_cast<unsigned char>(k.vk) : letter;
    for (int i = 0; i < n; ++i) {
      if (typed != 0 && MnemonicOf(RenderMsgBoxButtonText(layout.answers[static_cast<size_t>(i)])) == typed) {
        return layout.answers[static_cast<size_t>(i)];
      }
    }
  }
}

// Runs open menus until a command is chosen (its id) or they are dismissed (0). With a bar
// window, Left and Right move along its menu bar.
uint32_t TermFrontEnd::MenuModal(RenderOverlays& ov, Hwnd bar, Hwnd owner) {
  (void)owner;
  for (;;) {
    Redraw(ov);
    Input in;
    if (!ReadInput(-1, &in)) {
      if (eof_) return 0;
      continue;
    }
    if (in.resize) {
      HandleResize();
      continue;
    }
    // Holds either a command id or one of the navigation markers; the loop goes on while it is
    // kMenuNavOpen.
    int64_t result = kMenuNavOpen;
    if (in.isMouse) {
      result = kMenuNavDismissed;  // a click elsewhere dismisses
      // Searched from the innermost menu outwards, since a submenu is drawn over the one that
      // opened it.
      for (auto it = ov.menus.rbegin(); it != ov.menus.rend(); ++it) {
        const int i = RenderMenuItemAt(*it, Point{in.mouse.x, in.mouse.y});
        if (i >= 0) {
          // base() of a reverse iterator points one past its element, so the clicked menu stays
          // and the deeper ones close: a click in the second of three menus erases the third.
          // MenuNavChoose then finds the clicked menu last in the list.
          ov.menus.erase(it.base(), ov.menus.end());
          result = MenuNavChoose(ov, i);
          break;
        }
      }
      // A click that hit no menu may still be on the bar, where it switches to that item's menu
      // instead of dismissing.
      if (result == kMenuNavDismissed && bar) {
        std::vector<CellRect> items = RenderMenuBarItems(bar);
        for (size_t i = 0; i < items.size(); ++i) {
          if (in.mouse.y == items[i].top && in.mouse.x >= items[i].left && in.mouse.x < items[i].right) {
            MenuNavOpenBar(ov, bar, static_cast<int>(i));
            result = kMenuNavOpen;
            break;
          }
        }
      }
    } else {
      result = MenuNavKey(ov, in.key.vk);
    }
    if (result != kMenuNavOpen) return static_cast<uint32_t>(result);
  }
}

void TermFrontEnd::MenuLoop(Hwnd bar, int item) {
  RenderOverlays ov;
  MenuNavOpenBar(ov, bar, item);
  const uint32_t id = MenuModal(ov, bar, bar);
  // The menu is still on the terminal at this point; the next draw removes it.
  dirty_ = true;
  // The window may have gone while the menu was open, so it is checked first. The command is
  // posted rather than sent, to run from the normal message loop.
  if (id != 0 && IsWindow(bar)) PostMessage(bar, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), 0), 0);
}

uint32_t TermFrontEnd::TrackPopupMenu(Hmenu menu, Hwnd owner, Point at) {
  RenderOverlays ov;
  // Starting the search at -1 and going forward highlights the first item that can be chosen.
  ov.menus.push_back(MenuOverlay{menu, RenderToCellX(at.x), RenderToCellY(at.y), MenuNextItem(menu, -1, 1)});
  // The null bar window turns off moving along a menu bar. The chosen id goes back to the caller
  // and nothing is posted here.
  const uint32_t id = MenuModal(ov, Hwnd{}, owner);
  dirty_ = true;
  return id;
}

}  // namespace

bool TermStart(std::string* error) {
  auto fe = std::make_unique<TermFrontEnd>();
  // On failure the object is destroyed with started_ still false, so its destructor leaves the
  // terminal alone.
  if (!fe->Start(error)) return false;
  FrontEndInstall(std::move(fe));
  return true;
}

// True only when the terminal front end took over. A failed start is not fatal: the reason goes to
// standard error and the program runs headless.
bool FrontEndChooseForProgram() {
  if (!FrontEndHeadlessWanted()) {
    std::string error;
    if (TermStart(&error)) return true;
    std::fprintf(stderr, "plat: staying headless: %s\n", error.c_str());
  }
  HeadlessFromEnvironment();
  return false;
}

}  // namespace plat

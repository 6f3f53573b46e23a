// The terminal front end (ncursesw): shows the renderer's grid on the terminal, writing only the
// cells that changed, converts Windows-1252 to UTF-8, turns keys and the mouse into the window
// system's messages, runs menus and message boxes as modal layers, follows resizes, and gives
// the terminal back as it found it on exit, on a fatal signal and around programs that share it.
// Owns the terminal while it is installed.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/winfront.h"

namespace plat {

// Installs the terminal front end on the process's terminal (standard input and output), with
// the window metrics of the terminal's size. False, with the reason in *error, when the
// terminal cannot be set up (the caller then stays headless).
bool TermStart(std::string* error = nullptr);

// Chooses the front end of a program run: the terminal when FrontEndHeadlessWanted() is false
// and it can be set up, else the headless one from the environment. True for the terminal.
bool FrontEndChooseForProgram();

// The key a terminal sequence stands for, as the window system's virtual key, modifiers
// (kModShift ... of headless.h) and the Windows-1252 character it types (0: none). Decodes
// ncurses key codes and the names of its extended keys ("kUP5" is Ctrl+Up); false for a code
// it does not know.
struct TermKey {
  uint32_t vk = 0;
  uint32_t modifiers = 0;
  unsigned char ch = 0;
};
bool TermKeyFromCurses(int code, bool isKeyCode, const char* extendedName, TermKey* out);
// A typed Unicode character (with Alt when it came after Esc) as a key.
TermKey TermKeyFromChar(uint32_t codePoint, bool alt);

// What a click on a window's scroll bar does: the bar's cells run from first to end - 1 (an
// arrow at each end, the track between), the click is on cell at. SB_LINEUP or SB_LINEDOWN on
// an arrow; on the track SB_PAGEUP before the thumb the renderer draws and SB_PAGEDOWN after
// it (for a horizontal bar: left and right); -1 on the thumb itself, which pages nowhere.
int TermScrollBarCode(bool vertical, int at, int first, int end, const ScrollInfo& info);

}  // namespace plat

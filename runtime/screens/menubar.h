// The main window's menu bar and logo: the bar built from menu lines (a menu file read by the
// menu-file reader, or the lines a walk over a menu module's sections produces), the command
// text kept for each entry (string slot 5, entry n for menu id 1500 + n), and the logo picture.
// Owns the kept logo picture; the command texts live in their string slot.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/apphelp.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kMenuLevelsMax = 16;     // the bar and 15 nested submenus
inline constexpr uint16_t kMenuEntriesMax = 200;   // command ids 1500 to 1699
inline constexpr uint16_t kMenuTmpReserve = 12;    // free temporary entries needed per line
inline constexpr uint16_t kMenuTreeDepthMax = 12;  // nested sections of a menu module
inline constexpr Status kMenuAppendFailed = 0xFFFF;

inline constexpr int kLogoResource = 102;
inline constexpr int32_t kLogoControlId = 0xFFFF;
inline constexpr int kLogoInset = 3;  // pixels between the client edge and the logo
// The picture file that stands for the program's logo resource, looked up beside the program
// and along the default folders.
inline constexpr char kLogoFile[] = "LOGO102.BMP";

using MenuOpenFn = Status (*)(StrPair name);
using MenuLineFn = MenuLine (*)();

// The bar of the menu named by name's first comma item: a menu file (PMT) first, then a menu
// module (PPN), each along the default folders; else the lines the reader still holds; else
// none (null, no message).
plat::Hmenu MenuBarLoad(StrPair name);
// Builds the bar from the lines the callbacks give (see the module); open may be null. Null
// when open fails. A build error, or a bar without items, is shown with MsgBoxStatus; the
// partly built bar is still returned.
plat::Hmenu MenuBarBuild(StrPair name, MenuOpenFn open, MenuLineFn first, MenuLineFn next);
// Appends a command entry (command not null: its text becomes string slot 5 entry id - 1500)
// or, with command null, the submenu whose handle value is id. 0, or kMenuAppendFailed.
Status MenuItemAppend(plat::Hmenu menu, uint64_t id, StrPair caption, const StrPair* command);
// The command text kept for entry n; "" when there is none.
StrPair MenuCommandText(uint16_t n);

// Open callback for menu modules: walks the module's sections into lines on string stack 38
// and points the reader at them. 0, or kMenuAppendFailed when the walk failed.
Status MenuTreeCollect(StrPair name);

// Shows the logo in the window: a sunken picture static inset by kLogoInset that fills the
// client area, captioned with the application title (a picture the terminal cannot draw shows
// its caption in a frame). Only the first logo gets the picture. 163 without a picture file or
// when the static cannot be made.
Status WinLogoShow(plat::Hwnd window);

// Tests: forgets the kept logo.
void MenuBarReset();

}  // namespace rt

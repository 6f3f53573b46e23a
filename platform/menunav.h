// Keyboard use of menus, shared by both front ends: which window's menu bar the keyboard
// reaches, the bar item of an Alt+letter, and what one key does to the open menus (arrows move,
// Enter chooses, Esc closes one level, a letter picks by mnemonic). Owns no state: the open
// menus are the caller's overlays.
#pragma once
#include <cstdint>

#include "platform/render.h"
#include "platform/winmsg.h"

namespace plat {

// The window whose menu bar the keyboard reaches: the active window, else the nearest of its
// owners with a menu bar (the main window's menu stays reachable from a non-modal window over
// it, as the one menu bar on the screen); none when that window is disabled.
Hwnd MenuBarWindow();

// The next item of a menu from position from in direction step (+1, -1), skipping separators
// and wrapping round; -1 when the menu has no such item.
int MenuNextItem(Hmenu menu, int from, int step);

// The position of the bar item whose caption has mnemonic letter (an upper-case letter); -1.
int MenuBarMnemonicItem(Hwnd bar, unsigned char letter);

// Opens bar item `item` of bar's menu bar in the overlays (its submenu below it, the first
// item lit); false when the bar has no such item.
bool MenuNavOpenBar(RenderOverlays& ov, Hwnd bar, int item);

// What a key did to the open menus.
inline constexpr int64_t kMenuNavOpen = -1;       // the menus stay open
inline constexpr int64_t kMenuNavDismissed = 0;   // the last menu was closed

// Applies one key (a virtual key; letters as 'A'..'Z') to the open menus of ov: Up and Down
// move in the innermost menu, Left and Right go to the neighbour bar item (or leave and enter a
// submenu), Enter or Space chooses the lit item, a letter the item with that mnemonic, Esc
// closes the innermost menu. With a command of the bar lit (no menu open) Left and Right move
// on, Enter chooses it and Esc dismisses. The chosen command id (> 0), kMenuNavOpen or
// kMenuNavDismissed.
int64_t MenuNavKey(RenderOverlays& ov, uint32_t vk);

// Chooses item i of the innermost open menu as a click does: a submenu opens (kMenuNavOpen),
// an enabled command answers its id, anything else kMenuNavOpen.
int64_t MenuNavChoose(RenderOverlays& ov, int i);

}  // namespace plat

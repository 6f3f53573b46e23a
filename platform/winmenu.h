// Menus in model form: menu bars and popup menus with items (a command id or a submenu, a
// Windows-1252 text, checked and grey state), and the modal popup-menu query that the front
// end answers. Choosing a command posts WM_COMMAND (id, code 0) to the owner window.
// Owns the menu table. Handles are ids with a generation, safe after DestroyMenu.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/winmsg.h"

namespace plat {

Hmenu CreateMenu();       // a menu bar
Hmenu CreatePopupMenu();  // a popup menu or submenu
bool DestroyMenu(Hmenu menu);  // also destroys its submenus
bool IsMenu(Hmenu menu);

// flags: MF_STRING, MF_SEPARATOR or MF_POPUP (then idOrSubmenu is Hmenu::Value of the
// submenu), with MF_CHECKED, MF_GRAYED, MF_DISABLED.
bool AppendMenu(Hmenu menu, uint32_t flags, uint64_t idOrSubmenu, std::string_view text);
// Inserts before the item at a position (MF_BYPOSITION) or before the item with a command id
// (MF_BYCOMMAND); a position past the end appends.
bool InsertMenu(Hmenu menu, uint32_t item, uint32_t flags, uint64_t idOrSubmenu,
                std::string_view text);
bool DeleteMenu(Hmenu menu, uint32_t item, uint32_t flags);  // a submenu is destroyed too

int GetMenuItemCount(Hmenu menu);                 // -1 for a stale handle
int64_t GetMenuItemID(Hmenu menu, int position);  // -1 for a submenu or no item
Hmenu GetSubMenu(Hmenu menu, int position);
std::string GetMenuString(Hmenu menu, uint32_t item, uint32_t flags);
// The previous MF_CHECKED / MF_GRAYED|MF_DISABLED bits, -1 when the item is not found.
// Commands are looked up in submenus too (MF_BYCOMMAND).
int CheckMenuItem(Hmenu menu, uint32_t item, uint32_t flags);
int EnableMenuItem(Hmenu menu, uint32_t item, uint32_t flags);
int GetMenuState(Hmenu menu, uint32_t item, uint32_t flags);  // flags of the item, -1 none

// True when the command id is an item of the menu or a submenu, neither grey nor disabled.
bool MenuCommandEnabled(Hmenu menu, uint32_t id);

// Asks the front end for a choice. With TPM_RETURNCMD answers the chosen id (0: dismissed);
// otherwise posts WM_COMMAND with the id to owner and answers non-zero when one was chosen.
// A choice the menu does not hold, or holds grey, counts as dismissed.
int64_t TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, Hwnd owner);

void WinMenuReset();  // forgets every menu (WinSystemReset)

}  // namespace plat

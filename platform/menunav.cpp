// Keyboard use of menus, shared by both front ends (see the header). Menus are read from the
// menu table each time, so a menu changed while open is navigated as it now is.
#include "platform/menunav.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cellgrid.h"
#include "platform/window.h"
#include "platform/winmenu.h"

namespace plat {

// Walks from the active window up its chain of owners to the first window with a menu. If that
// window is disabled the search ends with no window, and owners further up are not tried.
Hwnd MenuBarWindow() {
  for (Hwnd h = GetActiveWindow(); h; h = GetOwner(h)) {
    if (GetMenu(h)) return IsWindowEnabled(h) ? h : Hwnd{};
  }
  return {};
}

// Steps from `from`, wrapping at both ends, until it meets an item that is not a separator; -1
// when there is none. Grey items are returned too. With 5 items, from 0 and step -1 gives (-1 % 5
// + 5) % 5 = 4; from -1 and step 1 starts at item 0.
int MenuNextItem(Hmenu menu, int from, int step) {
  const int n = GetMenuItemCount(menu);
  if (n <= 0) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    i = ((i + step) % n + n) % n;
    const int state = GetMenuState(menu, static_cast<uint32_t>(i), MF_BYPOSITION);
    if (state >= 0 && !(state & MF_SEPARATOR)) return i;
  }
  return -1;
}

int MenuBarMnemonicItem(Hwnd bar, unsigned char letter) {
  Hmenu menu = GetMenu(bar);
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (MnemonicOf(GetMenuString(menu, static_cast<uint32_t>(i), MF_BYPOSITION)) == letter) return i;
  }
  return -1;
}

// Replaces whatever menus were open, but a bad item number leaves the overlays untouched. An item
// without a submenu leaves ov.menus empty with only the bar item lit, a state MenuNavKey handles
// separately.
bool MenuNavOpenBar(RenderOverlays& ov, Hwnd bar, int item) {
  std::vector<CellRect> items = RenderMenuBarItems(bar);
  if (item < 0 || item >= static_cast<int>(items.size())) return false;
  ov.barWindow = bar;
  ov.barHighlight = item;
  ov.menus.clear();
  if (Hmenu sub = GetSubMenu(GetMenu(bar), item)) {
    const CellRect& at = items[static_cast<size_t>(item)];
    ov.menus.push_back(MenuOverlay{sub, at.left, at.bottom, MenuNextItem(sub, -1, 1)});
  }
  return true;
}

// Returns a command id only for an enabled command. A submenu is opened instead, and a disabled
// command just stays lit.
int64_t MenuNavChoose(RenderOverlays& ov, int i) {
  if (ov.menus.empty() || i < 0) return kMenuNavOpen;
  MenuOverlay& m = ov.menus.back();
  m.highlight = i;
  if (Hmenu sub = GetSubMenu(m.menu, i)) {
    // The box is worked out before the push_back, which may move the vector's elements and leave m
    // dangling.
    const CellRect box = RenderMenuRect(m);
    ov.menus.push_back(MenuOverlay{sub, box.right - 1, box.top + 1 + i, MenuNextItem(sub, -1, 1)});
    return kMenuNavOpen;
  }
  const int64_t id = GetMenuItemID(m.menu, i);
  if (id > 0 && MenuCommandEnabled(m.menu, static_cast<uint32_t>(id))) return id;
  return kMenuNavOpen;
}

int64_t MenuNavKey(RenderOverlays& ov, uint32_t vk) {
  // A bar item is the outermost menu; its neighbours are reached with Left and Right.
  auto barStep = [&](int step) {
    const int n = GetMenuItemCount(GetMenu(ov.barWindow));
    // Reopening clears ov.menus, so a reference into it is dead afterwards; the cases below return
    // straight after the step.
    if (n > 0) MenuNavOpenBar(ov, ov.barWindow, ((ov.barHighlight + step) % n + n) % n);
  };
  if (ov.menus.empty()) {
    // A command on the bar itself is lit: it is chosen or passed by like a submenu.
    if (!ov.barWindow) return kMenuNavDismissed;
    Hmenu bar = GetMenu(ov.barWindow);
    switch (vk) {
      case VK_LEFT:
        barStep(-1);
        return kMenuNavOpen;
      case VK_RIGHT:
        barStep(1);
        return kMenuNavOpen;
      case VK_RETURN:
      case VK_SPACE: {
        const int64_t id = GetMenuItemID(bar, ov.barHighlight);
        return id > 0 && MenuCommandEnabled(bar, static_cast<uint32_t>(id)) ? id : kMenuNavOpen;
      }
      case VK_ESCAPE:
        return kMenuNavDismissed;
      default:
        return kMenuNavOpen;
    }
  }
  MenuOverlay& m = ov.menus.back();
  switch (vk) {
    case VK_ESCAPE:
      // Esc closes one level; only closing the outermost menu dismisses the whole.
      ov.menus.pop_back();
      return ov.menus.empty() ? kMenuNavDismissed : kMenuNavOpen;
    case VK_UP:
      m.highlight = MenuNextItem(m.menu, m.highlight, -1);
      return kMenuNavOpen;
    case VK_DOWN:
      m.highlight = MenuNextItem(m.menu, m.highlight, 1);
      return kMenuNavOpen;
    case VK_LEFT:
      if (ov.menus.size() > 1) {
        ov.menus.pop_back();
      } else if (ov.barWindow) {
        barStep(-1);
      }
      return kMenuNavOpen;
    case VK_RIGHT:
      if (m.highlight >= 0 && GetSubMenu(m.menu, m.highlight)) return MenuNavChoose(ov, m.highlight);
      // From a nested menu too, this closes every level and opens the next bar item.
      if (ov.barWindow) barStep(1);
      return kMenuNavOpen;
    case VK_RETURN:
    case VK_SPACE:
      return MenuNavChoose(ov, m.highlight);
    default:
      break;
  }
  // Letter key codes equal the capital letters, so vk compares directly with the mnemonic; the
  // first match is chosen at once.
  if (vk < 'A' || vk > 'Z') return kMenuNavOpen;
  const int n = GetMenuItemCount(m.menu);
  for (int i = 0; i < n; ++i) {
    if (MnemonicOf(GetMenuString(m.menu, static_cast<uint32_t>(i), MF_BYPOSITION)) == vk) return MenuNavChoose(ov, i);
  }
  return kMenuNavOpen;
}

}  // namespace plat

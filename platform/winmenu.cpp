// Menus in model form and the popup-menu query. Owns the menu table.
#include "platform/winmenu.h"

#include <cstdio>
#include <deque>
#include <vector>

#include "platform/handles.h"
#include "platform/winfront.h"
#include "platform/winqueue.h"
#include "platform/window.h"

namespace plat {
namespace {

// Builds and edits menus as plain data and leaves showing them to the front end. A parent refers
// to its submenus by handle, and public calls resolve handles through Find, which gives null for a
// stale one. Item serves the text, check, enable and state calls across nested menus, while
// inserting and deleting look only at the menu named. TrackPopupMenu hands a menu to the front end
// and checks the answer against the same table before returning or posting it.
struct MenuItem {
  uint32_t flags = 0;  // MF_ bits as given
  uint32_t id = 0;
  Hmenu submenu;
  std::string text;
};

struct Menu {
  uint32_t gen = 0;
  bool alive = false;
  bool popup = false;
  std::vector<MenuItem> items;
};

struct MenuState {
  std::deque<Menu> slots;
  std::deque<uint32_t> freeSlots;
};

MenuState& M() {
  static MenuState state;
  return state;
}

Menu* Find(Hmenu h) { return HandleSlotFind(M().slots, h); }

Hmenu Make(bool popup) {
  MenuState& s = M();
  const uint32_t index = HandleSlotTake(s.slots, s.freeSlots);
  s.slots[index].popup = popup;
  return Hmenu{index, s.slots[index].gen};
}

// The item an MF_BYPOSITION / MF_BYCOMMAND reference names; commands are searched in
// submenus too.
MenuItem* Item(Hmenu h, uint32_t item, uint32_t flags, int depth = 0) {
  Menu* m = Find(h);
  // Submenu handles can form a loop, so the depth bounds the recursion: the starting menu is 0 and
  // level 32 is the last one searched.
  if (!m || depth > 32) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  // Direct commands are tried before any submenu, so an id present in both resolves to the outer
  // item even when the submenu stands first.
  for (MenuItem& it : m->items) {
    if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) return &it;
  }
  for (MenuItem& it : m->items) {
    if (it.flags & MF_POPUP) {
      if (MenuItem* found = Item(it.submenu, item, flags, depth + 1)) return found;
    }
  }
  return nullptr;
}

MenuItem MakeItem(uint32_t flags, uint64_t idOrSubmenu, std::string_view text, bool* ok) {
  MenuItem it;
  // MF_BYPOSITION says how InsertMenu finds its place, not what the item is; stored, it would leak
  // into GetMenuState.
  it.flags = flags & ~MF_BYPOSITION;
  it.text = std::string(text.substr(0, text.find('\0')));
  *ok = true;
  if (flags & MF_POPUP) {
    // The value packs the generation above the slot index: 0x0000000200000005 is slot 5,
    // generation 2.
    it.submenu = Hmenu::FromValue(idOrSubmenu);
    *ok = Find(it.submenu) != nullptr;
  } else if (!(flags & MF_SEPARATOR)) {
    it.id = static_cast<uint32_t>(idOrSubmenu);
  }
  return it;
}

}  // namespace

Hmenu CreateMenu() { return Make(false); }

Hmenu CreatePopupMenu() { return Make(true); }

bool DestroyMenu(Hmenu menu) {
  Menu* m = Find(menu);
  if (!m) return false;
  // Submenu handles are copied out because the reset below discards the items.
  std::vector<Hmenu> subs;
  for (const MenuItem& it : m->items) {
    if (it.flags & MF_POPUP) subs.push_back(it.submenu);
  }
  // The generation must outlive the reset, since it tells old handles to this slot from later
  // ones. Submenus go last, when this menu is already dead, so a link back to it ends the
  // recursion.
  uint32_t gen = m->gen;
  *m = Menu{};
  m->gen = gen;
  M().freeSlots.push_back(menu.index);
  for (Hmenu s : subs) DestroyMenu(s);
  return true;
}

bool IsMenu(Hmenu menu) { return Find(menu) != nullptr; }

bool AppendMenu(Hmenu menu, uint32_t flags, uint64_t idOrSubmenu, std::string_view text) {
  Menu* m = Find(menu);
  if (!m) return false;
  bool ok;
  MenuItem it = MakeItem(flags, idOrSubmenu, text, &ok);
  if (!ok) return false;
  m->items.push_back(std::move(it));
  return true;
}

bool InsertMenu(Hmenu menu, uint32_t item, uint32_t flags, uint64_t idOrSubmenu,
                std::string_view text) {
  Menu* m = Find(menu);
  if (!m) return false;
  bool ok;
  MenuItem it = MakeItem(flags, idOrSubmenu, text, &ok);
  if (!ok) return false;
  // The end is the default, also for a command id not found here. With 3 items, position 1 inserts
  // before the second and position 7 appends.
  size_t pos = m->items.size();
  if (flags & MF_BYPOSITION) {
    if (item < pos) pos = item;
  } else {
    for (size_t i = 0; i < m->items.size(); ++i) {
      if (!(m->items[i].flags & (MF_POPUP | MF_SEPARATOR)) && m->items[i].id == item) {
        pos = i;
        break;
      }
    }
  }
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(it));
  return true;
}

bool DeleteMenu(Hmenu menu, uint32_t item, uint32_t flags) {
  Menu* m = Find(menu);
  if (!m) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    const bool hit = (flags & MF_BYPOSITION) ? i == item
                                             : (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item);
    if (hit) {
      // The handle is copied before the erase, after which the reference no longer names this
      // item.
      Hmenu sub = (it.flags & MF_POPUP) ? it.submenu : Hmenu{};
      m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(i));
      if (sub) DestroyMenu(sub);
      return true;
    }
  }
  return false;
}

int GetMenuItemCount(Hmenu menu) {
  Menu* m = Find(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

int64_t GetMenuItemID(Hmenu menu, int position) {
  Menu* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return -1;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  // A separator answers 0, the id MakeItem left it with.
  return (it.flags & MF_POPUP) ? -1 : static_cast<int64_t>(it.id);
}

Hmenu GetSubMenu(Hmenu menu, int position) {
  Menu* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return {};
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.submenu : Hmenu{};
}

std::string GetMenuString(Hmenu menu, uint32_t item, uint32_t flags) {
  MenuItem* it = Item(menu, item, flags);
  return it ? it->text : std::string();
}

int CheckMenuItem(Hmenu menu, uint32_t item, uint32_t flags) {
  MenuItem* it = Item(menu, item, flags);
  if (!it) return -1;
  int previous = static_cast<int>(it->flags & MF_CHECKED);
  // Just the check bit is taken from flags, so lookup bits passed along with it are not stored.
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

int EnableMenuItem(Hmenu menu, uint32_t item, uint32_t flags) {
  MenuItem* it = Item(menu, item, flags);
  if (!it) return -1;
  int previous = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together: flags 0x0001 on an item holding 0x000A returns 2 and leaves
  // 0x0009.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

int GetMenuState(Hmenu menu, uint32_t item, uint32_t flags) {
  MenuItem* it = Item(menu, item, flags);
  return it ? static_cast<int>(it->flags) : -1;
}

bool MenuCommandEnabled(Hmenu menu, uint32_t id) {
  MenuItem* it = Item(menu, id, MF_BYCOMMAND);
  // Looks at the item's own bits; a grey submenu does not disable the commands inside it.
  return it && !(it->flags & (MF_GRAYED | MF_DISABLED));
}

int64_t TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, Hwnd owner) {
  if (!IsMenu(menu)) return 0;
  uint32_t id = FrontEndCurrent().TrackPopupMenu(menu, owner, Point{x, y});
  // Id 0 already means dismissed, so a command with id 0 cannot be reported as chosen.
  if (id != 0 && !MenuCommandEnabled(menu, id)) {
    std::fprintf(stderr, "plat: popup menu choice %u is not an enabled command of the menu\n", id);
    id = 0;
  }
  if (flags & TPM_RETURNCMD) return id;
  if (id != 0) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), 0), 0);
  return id != 0 ? 1 : 0;
}

// Generation counts are dropped with the slots, so handles from before the reset must not be used
// afterwards.
void WinMenuReset() { M() = MenuState{}; }

}  // namespace plat

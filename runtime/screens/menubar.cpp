// The menu bar, the menu-module walk and the logo. The builder keeps one menu per open level
// (level 0 is the bar) and places each line by its absolute level, so a title without entries
// or a line indented deeper than the open levels cannot close more levels than are open.
#include "runtime/screens/menubar.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/image.h"
#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/keys.h"

namespace rt {

namespace {

plat::LPARAM gLogo = 0;  // the one logo picture the process shows

// Building the bar ----------------------------------------------------------------------------

struct MenuLevel {
  plat::Hmenu menu;
  std::string caption;  // the title of the submenu (the bar has none)
};

struct MenuBuild {
  std::array<MenuLevel, kMenuLevelsMax> levels;
  uint16_t depth = 0;    // open submenus; levels[depth] takes the next entries
  uint16_t entries = 0;  // command entries so far
  Status status = kStatusOk;
};

// The caption of a line: its first comma item without trailing blanks.
std::string _caption(StrPair text) {
  TmpScope scope;
  StrPair item = StrTrim(StrListItem(text, ',', 1), kTrimTrailing);
  std::string out = StrIsStatus(item) ? std::string() : std::string(StrView(item));
  return out;
}

// Closes the innermost open submenu into the menu one level up as a popup item.
void MenuLevelClose(MenuBuild& b) {
  MenuLevel& inner = b.levels[b.depth];
  --b.depth;
  if (MenuItemAppend(b.levels[b.depth].menu, inner.menu.Value(), StrPairOf(inner.caption), nullptr) != kStatusOk &&
      b.status == kStatusOk) {
    b.status = kStatusWindowsControlError;
  }
  inner = MenuLevel{};
}

void MenuLevelsClose(MenuBuild& b, uint16_t keep) {
  while (b.depth > keep) MenuLevelClose(b);
}

void MenuCommandAppend(MenuBuild& b, StrPair text) {
  if (b.entries >= kMenuEntriesMax) {
    // Entry numbers travel as the low byte of a key code and ids end at 1699: an entry past the
    // last id would run another entry's command.
    if (b.status == kStatusOk) {
      b.status = ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
      ErrIncidentNote(b.status, text, true);
    }
    return;
  }
  TmpScope scope;
  const uint16_t comma = StrFindChar(text, ',', 0);
  StrPair command = comma == kNotFound ? kStrEmpty : StrMid(text, comma + 1, 0xFFFF);
  const std::string caption = _caption(text);
  if (MenuItemAppend(b.levels[b.depth].menu, kIdCommandFirst + b.entries, StrPairOf(caption), &command) != kStatusOk &&
      b.status == kStatusOk) {
    b.status = kStatusWindowsControlError;
  }
  ++b.entries;
}

void MenuTitleOpen(MenuBuild& b, StrPair text) {
  if (b.depth + 1 >= kMenuLevelsMax) {
    if (b.status == kStatusOk) {
      b.status = ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
      ErrIncidentNote(b.status, text, true);
    }
    return;
  }
  ++b.depth;
  b.levels[b.depth] = MenuLevel{plat::CreatePopupMenu(), _caption(text)};
}

// The menu-module walk -----------------------------------------------------------------------

struct TreeWalk {
  Status status = kStatusOk;
};

// A parameter of the section on top of stack 31, with the old names standing in under
// _COMPAT bit 16. Temporary.
StrPair _menuVar(uint16_t n) {
  StrPair v = ParmGet(n);
  if (v.len != 0 || !VarSysTest(kSysCompat, kCompatOldMenuVars)) return v;
  if (n == kParmMenu) {
    v = ParmGet(kParmSubmenu);
    if (v.len == 0) v = StrJoin(ParmValue(_lit("MODULO$")), _lit(","), ParmValue(_lit("OPTIONS$")));
  } else if (n == kParmCaller) {
    v = ParmValue(_lit("MODULOS$"));
  }
  return v;
}

void _linePush(TreeWalk& w, uint16_t depth, StrPair text) {
  TmpScope scope;
  StrPair line = StrConcat(StrRepeat(_lit("\t"), depth), text);
  Status s = StrIsStatus(line) ? StrStatus(line) : DynStrPush(kSlotWindowTexts, line);
  if (s != kStatusOk && w.status == kStatusOk) w.status = s;
}

void _menuTreeSection(TreeWalk& w, StrPair file, int16_t section, StrPair prefix, StrPair caption, uint16_t depth);

void _menuTreeSections(TreeWalk& w, StrPair file, StrPair list, StrPair captions, uint16_t depth) {
  const uint16_t n = StrListCount(list, ',');
  for (uint16_t i = 1; i <= n && w.status == kStatusOk; ++i) {
    TmpScope scope;
    const int16_t section = StrToInt(StrTrim(StrListItem(list, ',', i), kTrimBoth));
    if (section != 0) {
      _menuTreeSection(w, file, section, kStrEmpty, StrCopy(StrListItem(captions, ',', i)), depth);
    }
  }
}

void _menuTreeOptions(TreeWalk& w, StrPair prefix, int16_t base, uint16_t depth) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair menu = StrCopy(_menuVar(kParmMenu));
  StrPair exec = StrCopy(_menuVar(kParmExec));
  // LOAD$ items are separated by ';' so that each can hold "file,section".
  StrPair load = StrCopy(_menuVar(kParmLoad));
  const uint16_t n = StrListCount(menu, ',');
  for (uint16_t i = prefix.len == 0 ? 2 : 1; i <= n && w.status == kStatusOk; ++i) {
    uint16_t mi = TmpMark(kTmpCurrent);
    StrPair option = StrTrim(StrListItem(menu, ',', i), kTrimBoth);
    StrPair command = StrTrim(StrListItem(exec, ',', i), kTrimBoth);
    if (command.len == 0) command = StrFormat(0xFFFF, _lit("%s,%i"), {prefix, base + i});
    StrPair sub = StrTrim(StrListItem(load, ';', i), kTrimBoth);
    if (StrListCount(sub, ',') == 2) {
      _menuTreeSection(w, StrTrim(StrListItem(sub, ',', 1), kTrimBoth),
                       StrToInt(StrTrim(StrListItem(sub, ',', 2), kTrimBoth)), command, option, depth);
    } else {
      _linePush(w, depth, StrJoin(option, _lit(","), command));
    }
    TmpMark(mi);
  }
  TmpMark(m);
}

void _menuTreeSection(TreeWalk& w, StrPair file, int16_t section, StrPair prefix, StrPair caption, uint16_t depth) {
  if (depth > kMenuTreeDepthMax) {
    // A section that names one of its callers would walk for ever.
    w.status = ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
    ErrIncidentNote(w.status, file, true);
    return;
  }
  TmpScope scope;
  if (ParmLoad(ParmModuleFile(file, kModulePpn), kModulePpn, section) != kStatusOk) {
    w.status = kStatusFileNotFound;
    ErrIncidentNote(w.status, file, true);
    return;
  }
  StrPair menu = StrCopy(_menuVar(kParmMenu));
  StrPair caller = StrCopy(_menuVar(kParmCaller));
  if (caption.len == 0) caption = StrTrim(StrListItem(menu, ',', 1), kTrimBoth);
  if (menu.len != 0 || caller.len != 0) {
    _linePush(w, depth, caption);
    if (caller.len == 0) {
      _menuTreeOptions(w, prefix, 0, depth + 1);
    } else {
      const uint32_t first = StrListItemPos(menu, ',', 2);
      StrPair captions = first == kNotFound2 ? kStrEmpty : StrMid(menu, StrPosOffset(first), 0xFFFF);
      _menuTreeSections(w, file, caller, captions, depth + 1);
    }
  } else {
    StrPair command = prefix.len != 0 ? prefix : StrTrim(StrListItem(_menuVar(kParmExec), ',', 1), kTrimBoth);
    _linePush(w, depth, StrJoin(caption, _lit(","), command));
  }
  ParmUnload();
}

Status _menuTreeRoot(StrPair name) {
  TreeWalk w;
  TmpScope scope;
  StrPair file = StrCopy(StrTrim(StrListItem(name, ',', 1), kTrimBoth));
  if (ParmLoad(ParmModuleFile(file, kModulePpn), kModulePpn, 1) != kStatusOk) {
    ErrIncidentNote(kStatusFileNotFound, file, true);
    return kStatusFileNotFound;
  }
  StrPair menu = StrCopy(_menuVar(kParmMenu));
  StrPair caller = StrCopy(_menuVar(kParmCaller));
  const uint32_t first = StrListItemPos(menu, ',', 2);
  StrPair captions = first == kNotFound2 ? kStrEmpty : StrMid(menu, StrPosOffset(first), 0xFFFF);
  _menuTreeSections(w, file, caller, captions, 0);
  ParmUnload();
  return w.status;
}

}  // namespace

// The bar ----------------------------------------------------------------------------------------

Status MenuItemAppend(plat::Hmenu menu, uint64_t id, StrPair caption, const StrPair* command) {
  if (command != nullptr) {
    Status s = DynStrSet(kSlotMenuCommands, static_cast<uint16_t>(id - kIdCommandFirst), *command);
    if (s != kStatusOk) return kMenuAppendFailed;
    return plat::AppendMenu(menu, plat::MF_STRING, id, StrView(caption)) ? kStatusOk : kMenuAppendFailed;
  }
  return plat::AppendMenu(menu, plat::MF_POPUP, id, StrView(caption)) ? kStatusOk : kMenuAppendFailed;
}

StrPair MenuCommandText(uint16_t n) {
  if (n >= DynStrCount(kSlotMenuCommands)) return kStrEmpty;
  return DynStrGet(kSlotMenuCommands, n);
}

plat::Hmenu MenuBarBuild(StrPair name, MenuOpenFn open, MenuLineFn first, MenuLineFn next) {
  if (open != nullptr && open(name) != kStatusOk) return plat::Hmenu{};
  MenuBuild b;
  b.levels[0].menu = plat::CreateMenu();
  // A rebuilt menu numbers its entries from 0 again.
  DynStrClear(kSlotMenuCommands);
  int32_t level = 0;
  for (MenuLine line = first(); line.end == 0; line = next()) {
    level = std::max<int32_t>(0, level + line.levelChange);
    // A line deeper than the open levels belongs to the innermost one.
    MenuLevelsClose(b, static_cast<uint16_t>(std::min<int32_t>(level, b.depth)));
    if (StrTrim(line.text, kTrimBoth).len != 0) {
      if (line.multiItem) {
        MenuCommandAppend(b, line.text);
      } else {
        MenuTitleOpen(b, line.text);
      }
    }
    if (b.status == kStatusOk) b.status = TmpReserveCheck(kMenuTmpReserve);
    if (b.status != kStatusOk) break;
  }
  // Open submenus are attached also after an error: the partly built bar is what is shown.
  MenuLevelsClose(b, 0);
  if (b.status != kStatusOk || plat::GetMenuItemCount(b.levels[0].menu) == 0) MsgBoxStatus(b.status);
  return b.levels[0].menu;
}

plat::Hmenu MenuBarLoad(StrPair name) {
  TmpScope scope;
  StrPair first = StrCopy(StrTrim(StrListItem(name, ',', 1), kTrimBoth));
  StrPair folders = StrCopy(DynStrGet(kSlotIdentity, kIdentDefaultFolders));
  plat::Hmenu bar;
  if (first.len != 0 && AppFileSearch(folders, ParmModuleFile(first, kModuleMenu)).len != 0) {
    bar = MenuBarBuild(name, &AppMenuReadOpen, &AppMenuLineParse, &AppMenuReadLine);
  } else if (first.len != 0 && AppFileSearch(folders, ParmModuleFile(first, kModulePpn)).len != 0) {
    bar = MenuBarBuild(name, &MenuTreeCollect, &AppMenuLineParse, &AppMenuReadLine);
  } else if (AppMenuLinesLeft()) {
    bar = MenuBarBuild(name, nullptr, &AppMenuLineParse, &AppMenuReadLine);
  }
  return bar;
}

// The menu-module walk ------------------------------------------------------------------------------

Status MenuTreeCollect(StrPair name) {
  const bool old = VarSysTest(kSysCompat, kCompatOldMenuVars);
  VarSysSetBits(kSysCompat, kCompatOldMenuVars, true);
  DynStrClear(kSlotWindowTexts);
  AppMenuReadFrom(kSlotWindowTexts);
  Status s = _menuTreeRoot(name);
  VarSysSetBits(kSysCompat, kCompatOldMenuVars, old);
  if (s != kStatusOk) {
    MsgBoxStatus(s);
    return kMenuAppendFailed;
  }
  return kStatusOk;
}

// The logo ----------------------------------------------------------------------------------------

Status WinLogoShow(plat::Hwnd window) {
  TmpScope scope;
  StrPair folders = StrJoin(AppExePath(kAppExeFolderOnly), _lit(","), StrCopy(DynStrGet(kSlotIdentity, kIdentDefaultFolders)));
  StrPair file = AppFileSearch(folders, _lit(kLogoFile));
  const plat::LPARAM picture = file.len != 0 ? plat::ImageLoadFile(StrView(file)) : 0;
  StrPair title = StrCopy(DynStrGet(kSlotIdentity, kIdentTitle));
  plat::Rect client{};
  plat::GetClientRect(window, &client);
  Status s = kStatusDataError;
  if (picture != 0) {
    plat::Hwnd logo = plat::CreateWindowEx(
        0, "STATIC", StrView(title),
        plat::WS_CHILD | plat::WS_VISIBLE | plat::SS_SUNKEN | plat::SS_CENTERIMAGE | plat::SS_BITMAP, kLogoInset,
        kLogoInset, client.right - client.left - 2 * kLogoInset, client.bottom - client.top - 2 * kLogoInset, window,
        static_cast<uint64_t>(kLogoControlId));
    if (logo) {
      s = kStatusOk;
      if (gLogo == 0) {
        gLogo = picture;
        plat::SendMessage(logo, plat::STM_SETIMAGE, plat::IMAGE_BITMAP, picture);
      }
    }
  }
  return s;
}

void MenuBarReset() { gLogo = 0; }

}  // namespace rt

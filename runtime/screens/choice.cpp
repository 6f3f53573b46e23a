// Choice windows: sizing one for its items, the modal wait, the keys and clicks that pick, and the
// doors that offer a choice to the core (program runs, WINMENU) and to the field engine.
// Owns the handle of the last choice window made (a stale handle is harmless: it is refused).
#include "runtime/screens/choice.h"

#include <algorithm>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/exec.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr uint32_t kChoiceStyle = plat::WS_POPUPWINDOW | plat::WS_DLGFRAME | kWinStyleModal;
constexpr uint16_t kChoiceList = 0;  // the list box of a choice window: id kIdListBoxFirst + 0
constexpr int32_t kListItemInset = 3;  // a list item is this much lower than a cell

plat::Hwnd gChoice;

void _statSet(uint16_t choice) { VarSysSet(kSysStat, static_cast<int16_t>(choice)); }

// Esc: nothing chosen; the window closes itself and the wait ends.
void _cancel(plat::Hwnd h) {
  _statSet(0);
  plat::PostMessage(h, plat::WM_CLOSE, 0, 0);
  WinPostQuit(h);
}

void _pick(plat::Hwnd h, uint16_t choice) {
  _statSet(choice);
  if (choice != 0) WinPostQuit(h);
}

// The choice buttons of a window, in id order.
std::vector<plat::Hwnd> _buttons(plat::Hwnd h) {
  std::vector<plat::Hwnd> out;
  for (int32_t id = kIdCommandFirst; id <= kIdCommandLast; ++id) {
    plat::Hwnd b = plat::GetDlgItem(h, id);
    if (!b) break;
    out.push_back(b);
  }
  return out;
}

// 1-based number of the button in pushed state; 0 for none.
uint16_t _pushedButton(const std::vector<plat::Hwnd>& buttons) {
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (plat::SendMessage(buttons[i], plat::BM_GETSTATE, 0, 0) & plat::BST_PUSHED) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// Up and Down walk the pushed-state highlight round the buttons; with none highlighted Up lights
// the first and Down the last.
void _choiceButtonMove(plat::Hwnd h, uint16_t key) {
  std::vector<plat::Hwnd> buttons = _buttons(h);
  const uint16_t n = static_cast<uint16_t>(buttons.size());
  if (n == 0) return;
  uint16_t c = _pushedButton(buttons);
  uint16_t next = 0;
  if (c == 0) {
    next = key == kKeyUp ? 1 : n;
  } else {
    plat::SendMessage(buttons[c - 1], plat::BM_SETSTATE, 0, 0);
    next = key == kKeyUp ? (c == 1 ? n : c - 1) : (c == n ? 1 : c + 1);
  }
  plat::SendMessage(buttons[next - 1], plat::BM_SETSTATE, 1, 0);
}

// The key number of a virtual key.
uint16_t _key(uint32_t vk) {
  return gScreensDoors.winKeyFromVirtual != nullptr ? gScreensDoors.winKeyFromVirtual(vk) : static_cast<uint16_t>(kKeyNone);
}

// The client size of a choice window and, for a list, its item height.
struct ChoiceSize {
  plat::Size client;
  int32_t itemHeight;
};

ChoiceSize _layout(StrPair title, StrPair items, uint16_t count, bool list) {
  const int32_t width = StrListItemWidth(items, ',', false) + kChooseItemMargin;
  // Wide enough for its whole caption in the frame ("─ caption ─"): a caption cut short reads as
  // another one ("Control de Aplication - Sin" for "... - Sin Seleccion").
  const int32_t captionColumns = StrIsStatus(title) ? 0 : title.len + kChooseCaptionFrame;
  CellSize cell = WinCellSize();
  if (list) {
    const int32_t columns = std::max({kChooseMinColumns, width, captionColumns});
    const int32_t rows = std::min<int32_t>(count, WinCellLayoutGet().rows);
    WinCellLayoutSize(columns, rows, false);
    WinCellLayoutSet(0, 0, 0, 0);
    // A terminal shows one item a cell row; elsewhere an item is a little lower than a cell.
    const int32_t item = plat::WinMetricsGet().cellFrames ? cell.height : cell.height - kListItemInset;
    // As high as the rows shown (not every item): a long list scrolls inside the window.
    return ChoiceSize{plat::Size{WinColsWidth(columns), std::max(1, rows) * item}, item};
  }
  plat::TextMetrics tm = plat::GetScreenTextMetrics();
  const int32_t metricsHeight = tm.height + 3;
  const int32_t workHeight = plat::GetWorkArea().Height();
  int32_t w = width;
  int32_t rows = count;
  while (rows > 1 && 3 * rows * metricsHeight > workHeight) {
    w *= 2;
    rows /= 2;
  }
  w = std::max(w, captionColumns);
  WinCellLayoutFitRows(static_cast<uint16_t>(std::min<int32_t>(w, 0xFFFF)), static_cast<uint16_t>(rows));
  CellLayout l = WinCellLayoutGet();
  return ChoiceSize{plat::Size{WinColsWidth(l.columns), WinRowsHeight(l.rows)}, 0};
}

Status _winMenu(const ExecArgs& args) {
  uint16_t m = TmpMark(kTmpCurrent);
  uint16_t choice = WinChooseFromList(ExecArgText(args, 1), ExecArgText(args, 2), kChooseCreate);
  TmpMark(m);
  _statSet(choice);
  // Only the choice window itself is closed: after an Esc (or a refused list) it is gone already
  // and the top window is its owner, which must stay.
  if (choice != 0 && choice != kChooseRefused) WinChooseClose();
  return kStatusOk;
}

uint16_t _doorChoose(StrPair title, StrPair items) { return WinChoosePick(title, items, kChooseCreate); }

// The field engine's door: the choice is all it needs, the engine stores the item itself.
uint16_t _fieldChoose(uint16_t field, StrPair title, StrPair items) {
  TmpScope scope;
  StrPair value;
  uint16_t choice = ScreenFieldChoose(field, title, items, &value);
  return choice;
}

}  // namespace

// The window ----------------------------------------------------------------------------------------

plat::LRESULT WinChoiceProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_DESTROY: {
      // Pops without ending any wait but its own: the owner is enabled and focused.
      plat::Hwnd owner = plat::GetOwner(h);
      WinStackPop(h);
      if (plat::IsWindow(owner) && !plat::IsWindowDestroying(owner) && owner != WinStackTop()) WinActivate(owner);
      break;
    }
    case plat::WM_KEYDOWN: {
      const uint16_t key = _key(static_cast<uint32_t>(wParam));
      if (key == kKeyEsc) {
        _cancel(h);
      } else if (key == kKeyEnter) {
        _pick(h, _pushedButton(_buttons(h)));
      } else if (key == kKeyUp || key == kKeyDown) {
        _choiceButtonMove(h, key);
      }
      break;
    }
    case plat::WM_VKEYTOITEM: {
      const uint16_t key = _key(plat::LOWORD(wParam));
      if (key == kKeyEsc) {
        _cancel(h);
      } else if (key == kKeyEnter) {
        _pick(h, static_cast<uint16_t>(plat::HIWORD(wParam) + 1));
      } else if (key == kKeyUp || key == kKeyDown) {
        _choiceButtonMove(h, key);
      }
      break;
    }
    case plat::WM_COMMAND: {
      const int32_t id = plat::LOWORD(wParam);
      const uint16_t note = plat::HIWORD(wParam);
      if (id >= kIdListBoxFirst && id <= kIdListBoxLast && note == plat::LBN_DBLCLK) {
        plat::Hwnd list = plat::HwndFromParam(static_cast<uint64_t>(lParam));
        if (!list) list = plat::GetDlgItem(h, id);
        _pick(h, static_cast<uint16_t>(plat::SendMessage(list, plat::LB_GETCURSEL, 0, 0) + 1));
      } else if (id >= kIdCommandFirst && id <= kIdCommandLast && note == plat::BN_CLICKED) {
        _pick(h, static_cast<uint16_t>(id - (kIdCommandFirst - 1)));
      }
      break;
    }
    default:
      break;
  }
  return plat::DefWindowProc(h, message, wParam, lParam);
}

// Choosing ------------------------------------------------------------------------------------------

uint16_t WinChooseFromList(StrPair title, StrPair items, uint16_t flags) {
  return WinChooseFromListAt(title, items, flags, nullptr);
}

uint16_t WinChooseFromListAt(StrPair title, StrPair items, uint16_t flags, const plat::Rect* rect) {
  if (StrIsStatus(title) || StrIsStatus(items) || title.len == 0 || items.len == 0) return kChooseRefused;
  const uint16_t count = StrListCount(items, ',');
  const bool list = (flags & kChooseList) != 0;
  CellLayoutSaved before = WinCellLayoutSave();
  ChoiceSize size = _layout(title, items, count, list);
  plat::Hwnd window = WinStackTop();
  if (flags & kChooseCreate) {
    plat::Size frame = WinFrameSize(size.client, 0, false);
    plat::Point pos = rect != nullptr ? plat::Point{rect->left, rect->top}
                                      : WinNewPos((flags & kChooseBesideFocus) ? kWinNewPosBesideFocus : 0);
    pos = WinPosFit(pos, frame.cx, frame.cy);
    window = WinCreate(title, title, kChoiceStyle, pos.x, pos.y, frame.cx, frame.cy, plat::Hmenu{}, &WinChoiceProc);
    // A class of that name may belong to another window: this one answers as a choice window.
    if (window && plat::GetWindowProc(window) != &WinChoiceProc) plat::SetWindowProc(window, &WinChoiceProc);
    gChoice = window;
  }
  if (!window) {
    WinCellLayoutRestore(before);
    return 0;
  }
  WinStackShow(-1);
  if (list) {
    plat::Hwnd box = WinListBoxCreate(window, 0, 0, size.client.cx, size.client.cy, kChoiceList, items);
    if (box) {
      plat::SendMessage(box, plat::LB_SETITEMHEIGHT, 0, size.itemHeight);
      plat::SetFocus(box);
    }
  } else {
    WinButtonColumn(window, items, kIdCommandFirst, kGridFitRows | kGridFitColumns);
  }
  _statSet(0);
  WinRunUntilClosed(window);
  // The whole layout comes back, margins and spacing too, not only its columns and rows.
  WinCellLayoutRestore(before);
  const uint16_t choice = static_cast<uint16_t>(VarSysGet(kSysStat));
  // No choice means a closed window, also when the wait ended without an Esc (no input can come
  // any more): callers close only after a choice.
  if (choice == 0 && window == gChoice) WinChooseClose();
  return choice;
}

void WinChooseClose() {
  if (plat::IsWindow(gChoice) && !plat::IsWindowDestroying(gChoice)) plat::DestroyWindow(gChoice);
  gChoice = plat::Hwnd{};
}

uint16_t WinChoosePick(StrPair title, StrPair items, uint16_t flags) {
  uint16_t choice = WinChooseFromListAt(title, items, flags | kChooseCreate, nullptr);
  WinChooseClose();
  return choice == kChooseRefused ? 0 : choice;
}

uint16_t ScreenFieldChoose(uint16_t field, StrPair title, StrPair items, StrPair* value) {
  *value = kStrEmpty;
  plat::Hwnd top = WinStackTop();
  plat::Hwnd control = top ? plat::GetDlgItem(top, kIdFieldBase + field) : plat::Hwnd{};
  plat::Rect below{};
  const plat::Rect* at = nullptr;
  if (control) {
    plat::Rect r;
    plat::GetWindowRect(control, &r);
    below = plat::Rect{r.left, r.bottom, r.right, r.bottom};
    at = &below;
  }
  uint16_t choice = WinChooseFromListAt(title, items, kChooseCreate | kChooseList, at);
  WinChooseClose();
  if (choice == kChooseRefused) return 0;
  if (plat::IsWindow(control)) plat::SetFocus(control);
  if (choice != 0 && choice <= StrListCount(items, ',')) {
    *value = StrUnquote(StrListItem(items, ',', choice));
  }
  return choice;
}

// Installing ------------------------------------------------------------------------------------------

void WinChoiceInstall() {
  if (gCoreDoors.progChoose == nullptr) gCoreDoors.progChoose = &_doorChoose;
  ExecStmtInstall(kPrcWinMenu, &_winMenu);
  if (gScreensDoors.fieldChoose == nullptr) gScreensDoors.fieldChoose = &_fieldChoose;
}

void WinChoiceReset() {
  gChoice = plat::Hwnd{};
  if (gScreensDoors.fieldChoose == &_fieldChoose) gScreensDoors.fieldChoose = nullptr;
}

}  // namespace rt

// The window stack, the message pump, window creation and placement. There is no central
// message loop: code that waits runs WinRunUntilClosed on its window and tests after every pump
// whether that window is still on top, because any handler run by the pump may push or pop
// windows. Owns the WindowStack, the program instance and the layer's doors.
#include "runtime/screens/winstack.h"

#include <algorithm>
#include <cstring>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exec.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/screensdoors.h"

namespace rt {

namespace {

WindowStack gStack{kWinStackUninit, {}, {}};
void* gInstance = nullptr;


// The stack ---------------------------------------------------------------------------------------

// The slot holding h, or kWindowStackSize when it is absent; a null h finds the first free slot.
// The first search of the process clears the table.
uint16_t _winStackSlot(plat::Hwnd h) {
  if (gStack.count == kWinStackUninit) {
    gStack.count = 0;
    gStack.entries.fill(WindowStackEntry{plat::Hwnd{}, kWinNoScreenWindow, kWinShowNormal});
  }
  for (uint16_t slot = 0; slot < kWindowStackSize; ++slot) {
    if (gStack.entries[slot].window == h) return slot;
  }
  return kWindowStackSize;
}

// Takes slot out of the order; the entries above it move down one place.
void _orderRemove(uint16_t slot) {
  auto end = gStack.order.begin() + gStack.count;
  auto it = std::find(gStack.order.begin(), end, slot);
  if (it == end) return;
  std::copy(it + 1, end, it);
  --gStack.count;
}

WindowStackEntry* _topEntry() {
  _winStackSlot(plat::Hwnd{});
  if (gStack.count == 0) return nullptr;
  return &gStack.entries[gStack.order[gStack.count - 1]];
}

// Keys --------------------------------------------------------------------------------------------

}  // namespace

uint16_t WinKeyNumberFixed(uint32_t vk) {
  switch (vk) {
    case plat::VK_RETURN: return 0;
    case plat::VK_TAB: return 9;
    case plat::VK_ESCAPE: return 3;
    case plat::VK_UP: return 22;
    case plat::VK_PRIOR: return 23;
    case plat::VK_DOWN: return 28;
    case plat::VK_NEXT: return 29;
    case 0xEF: return 6;
    default: break;
  }
  // F1 to F11 are key numbers 11 to 21; F12 has none.
  if (vk >= plat::VK_F1 && vk < plat::VK_F1 + 11) return static_cast<uint16_t>(11 + (vk - plat::VK_F1));
  return kWinKeyNone;
}

// Placement ---------------------------------------------------------------------------------------

plat::Size _workSize() {
  plat::Rect r = plat::GetWorkArea();
  return plat::Size{r.Width(), r.Height()};
}

// The doors ---------------------------------------------------------------------------------------

int16_t _waitKeyDoor() { return static_cast<int16_t>(WinWaitKey()); }

// Scroll bars -----------------------------------------------------------------------------------------

// The content size that decides the scroll bars: wider content needs room for the horizontal
// bar below it, which may in turn make it too tall, and the other way round. Two rounds, the
// first forgiving half a cell of width, the second a whole cell.
plat::Size WinScrollBarsFit(plat::Size requested, plat::Size visible, CellSize cell) {
  plat::Size content = requested;
  for (int32_t tolerance : {cell.width / 2, cell.width}) {
    if (content.cx > visible.cx + tolerance) content.cy = requested.cy + kWinScrollRoom;
    if (content.cy > visible.cy + cell.height) content.cx = requested.cx + kWinScrollRoom;
  }
  return content;
}

void WinScrollBarSet(plat::Hwnd h, int bar, bool show, int32_t range) {
  plat::ShowScrollBar(h, bar, show);
  if (!show) return;
  plat::ScrollInfo info;
  info.mask = plat::SIF_RANGE;
  info.min = 0;
  info.max = range;
  plat::SetScrollInfo(h, bar, info, true);
}

// The stack ------------------------------------------------------------------------------------------

plat::Hwnd WinStackPush(plat::Hwnd h, uint16_t screenWindow) {
  if (!h) return plat::Hwnd{};
  uint16_t slot = _winStackSlot(h);
  if (slot < kWindowStackSize) {
    _orderRemove(slot);
  } else {
    slot = _winStackSlot(plat::Hwnd{});
    if (slot == kWindowStackSize) return plat::Hwnd{};
    gStack.entries[slot] = WindowStackEntry{h, screenWindow, kWinShowNormal};
  }
  gStack.entries[slot].screenWindow = screenWindow;
  gStack.order[gStack.count++] = slot;
  return h;
}

bool WinStackPop(plat::Hwnd h) {
  _winStackSlot(plat::Hwnd{});
  if (gStack.count == 0) return true;
  // Only the window's own entry goes: a window closed out of order (or one that never got a
  // slot) must not take the top entry with it, or a live window would vanish from the order.
  uint16_t slot = h ? _winStackSlot(h) : kWindowStackSize;
  if (slot < kWindowStackSize) {
    _orderRemove(slot);
    gStack.entries[slot] = WindowStackEntry{plat::Hwnd{}, kWinNoScreenWindow, kWinShowNormal};
  }
  // Even when the top did not change it is enabled again: a modal window that could not get a
  // slot disabled it too.
  if (gStack.count > 0) WinActivate(WinStackTop());
  return gStack.count == 0;
}

plat::Hwnd WinStackTop() {
  WindowStackEntry* top = _topEntry();
  return top != nullptr ? top->window : plat::Hwnd{};
}

uint16_t WinStackIndex(plat::Hwnd h) {
  uint16_t slot = h ? _winStackSlot(h) : kWindowStackSize;
  return slot < kWindowStackSize ? gStack.entries[slot].screenWindow : kWinNoScreenWindow;
}

uint16_t WinStackCount() {
  _winStackSlot(plat::Hwnd{});
  return gStack.count;
}

void WinStackShow(int32_t mode) {
  WindowStackEntry* top = _topEntry();
  if (top == nullptr) return;
  if (mode == -1) {
    plat::ShowWindow(top->window, top->showMode == kWinShowMaximised ? plat::SW_SHOWMAXIMIZED : plat::SW_SHOW);
    plat::UpdateWindow(top->window);
  } else if (mode == 2) {
    plat::ShowWindow(top->window, plat::SW_SHOWNORMAL);
  } else if (mode == 1) {
    top->showMode = kWinShowNormal;
  } else {
    top->showMode = static_cast<uint16_t>(mode);
  }
}

void WinActivate(plat::Hwnd h) {
  if (!h) return;
  plat::EnableWindow(h, true);
  plat::SetFocus(h);
}

bool WinCloseTop() {
  plat::Hwnd top = WinStackTop();
  if (top) plat::DestroyWindow(top);
  return true;
}

void WinStackReset() { gStack.count = kWinStackUninit; }

plat::LRESULT WinStackDefProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_DESTROY) {
    // Only a window that was on the stack can be the last one: a window refused at creation
    // must not end the waits of a program that has not opened its first window yet.
    bool stacked = h && _winStackSlot(h) < kWindowStackSize;
    if (WinStackPop(h) && stacked) WinPostQuit(h);
  }
  return plat::DefWindowProc(h, message, wParam, lParam);
}

// The message pump ----------------------------------------------------------------------------------

bool WinPumpMessages(plat::Hwnd h) {
  bool quit = false;
  plat::Msg msg;
  while (!quit && plat::PeekMessage(&msg, h, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) quit = true;
    plat::TranslateMessage(msg);
    plat::DispatchMessage(msg);
  }
  return quit || WinStackTop() == plat::Hwnd{};
}

bool WinRunUntilClosed(plat::Hwnd h) {
  WinStackShow(-1);
  bool starved = false;
  while (!WinPumpMessages(plat::Hwnd{})) {
    if (h && WinStackTop() != h) break;
    // Idle: sleep on the queue instead of pumping it again at once. When nothing can ever
    // arrive (a script that ran out) waiting longer would never end.
    if (!plat::WaitMessage()) {
      starved = true;
      break;
    }
  }
  plat::Msg msg;
  while (plat::PeekMessage(&msg, plat::Hwnd{}, 0, 0, plat::PM_REMOVE)) {
    plat::TranslateMessage(msg);
    plat::DispatchMessage(msg);
  }
  return starved;
}

void WinPostQuit(plat::Hwnd h) {
  // WM_QUIT ends waits whoever it names, so a window already on its way out still ends them.
  if (!plat::PostMessage(h, plat::WM_QUIT, 0, 0)) plat::PostMessage(plat::Hwnd{}, plat::WM_QUIT, 0, 0);
}

uint16_t WinWaitKey() {
  plat::Msg msg;
  for (;;) {
    int got = plat::GetMessage(&msg, plat::Hwnd{}, 0, 0);
    if (got <= 0) return kWinWaitQuit;  // WM_QUIT, or no input can ever come
    plat::TranslateMessage(msg);
    if (msg.message == plat::WM_KEYDOWN) return gScreensDoors.winKeyFromVirtual(static_cast<uint32_t>(msg.wParam));
    plat::DispatchMessage(msg);
  }
}

// Creation and placement ------------------------------------------------------------------------------

plat::Hwnd WinCreate(StrPair className, StrPair caption, uint32_t style, int32_t x, int32_t y,
                     int32_t width, int32_t height, plat::Hmenu menu, plat::WndProc proc) {
  uint16_t m = TmpMark(kTmpCurrent);
  const char* name = WinCStr(className);
  const char* text = WinCStr(caption);
  if (name == nullptr || text == nullptr) {
    TmpMark(m);
    return plat::Hwnd{};
  }
  plat::WndClass cls;
  if (!plat::GetClassInfo(name, &cls)) {
    cls = plat::WndClass{name, plat::CS_HREDRAW | plat::CS_VREDRAW, proc != nullptr ? proc : &WinStackDefProc,
                         plat::COLOR_BTNFACE, plat::IDI_INFORMATION, plat::IDC_ARROW};
    if (!plat::RegisterClass(cls)) {
      TmpMark(m);
      return plat::Hwnd{};
    }
  }
  plat::Hwnd owner = WinStackTop();
  bool disabledHere = false;
  if ((style & kWinStyleModal) != 0 && owner) disabledHere = !plat::EnableWindow(owner, false);
  const auto def = [](int32_t v) { return v == -1 ? plat::CW_USEDEFAULT : v; };
  plat::Hwnd h = plat::CreateWindowEx(plat::WS_EX_DLGMODALFRAME, name, text, style, def(x), def(y), def(width),
                                      def(height), owner, menu.Value());
  TmpMark(m);
  if (!h) {
    // A dialog that never appeared must not leave its owner deaf to all input.
    if (disabledHere && plat::IsWindow(owner)) plat::EnableWindow(owner, true);
    return plat::Hwnd{};
  }
  WinStackPush(h, kWinNoScreenWindow);
  return h;
}

void WinPlace(int32_t x, int32_t y, int32_t width, int32_t height) {
  plat::Hwnd top = WinStackTop();
  if (!top) return;
  if (width == kWinPlaceKeep) {
    plat::Size frame = WinFrameSize(WinClientSize(top), 0, false);
    width = frame.cx;
    height = frame.cy;
  }
  plat::Point pos{x, y};
  if (x == 0) {
    pos = WinCentredPos(width, height);
  } else if (x == kWinPlaceKeep) {
    pos = WinPosFit(WinPosGet(top), width, height);
  }
  plat::Size requested{width, height};
  plat::Size visible = WinSizeFit(requested, _workSize());
  CellSize cell = WinCellSize();
  plat::Size content = WinScrollBarsFit(requested, visible, cell);
  WinScrollBarSet(top, plat::SB_HORZ, visible.cx + cell.width < content.cx, content.cx - visible.cx);
  WinScrollBarSet(top, plat::SB_VERT, visible.cy + cell.height / 2 < content.cy, content.cy - visible.cy);
  plat::SetWindowPos(top, plat::HWND_TOP, pos.x, pos.y, visible.cx, visible.cy,
                     plat::SWP_NOZORDER | plat::SWP_FRAMECHANGED);
}

plat::Point WinNewPos(uint16_t flags) {
  plat::Hwnd top = WinStackTop();
  plat::Hwnd focus = plat::GetFocus();
  bool beside = top && (flags & kWinNewPosBesideFocus) != 0 && focus;
  plat::Point pos;
  if (beside) {
    pos = WinPosGet(focus);
  } else if (top) {
    pos = WinPosGet(top);
  } else {
    pos = WinCentredPos(WinColsWidth(kCellKeep), WinRowsHeight(kCellKeep));
  }
  if (beside) {
    plat::Rect client;
    plat::GetClientRect(focus, &client);
    pos.y += client.Height();
    int32_t maxRows = VarSysGet(kSysWMaxRow);
    if (maxRows != 0) {
      int32_t limit = WinPosGet(top).y + maxRows * WinCellSize().height;
      if (pos.y > limit) pos.y = limit;
    }
  } else if (top || VarSysTest(kSysScrStat, kScrStatRun)) {
    pos.x += 100;  // cascade
    pos.y += 60;
  }
  return pos;
}

plat::Size WinClientSize(plat::Hwnd h) {
  if (!h) return _workSize();
  plat::Rect r;
  if (!plat::GetClientRect(h, &r)) return plat::Size{};
  return plat::Size{r.Width(), r.Height()};
}

plat::Size WinFrameSize(plat::Size client, uint16_t kind, bool menu) {
  uint32_t style = kind == 5 ? (plat::WS_POPUPWINDOW | plat::WS_DLGFRAME | kWinStyleModal)
                             : (plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX);
  plat::Rect r{0, 0, 0, 0};
  plat::AdjustWindowRectEx(&r, style, menu, 0);
  // Every frame extent is added, the right and bottom ones too, so that the client area holds
  // the whole grid.
  return plat::Size{client.cx + r.Width(), client.cy + r.Height()};
}

plat::Point WinCentredPos(int32_t width, int32_t height) {
  plat::Size work = _workSize();
  return plat::Point{std::max(0, (work.cx - width) / 2), std::max(0, (work.cy - height) / 2)};
}

plat::Point WinPosFit(plat::Point pos, int32_t width, int32_t height) {
  plat::Size work = _workSize();
  if (pos.x + width > work.cx) pos.x = std::max(0, work.cx - width);
  if (pos.y + height > work.cy) pos.y = std::max(0, work.cy - height);
  return pos;
}

plat::Size WinSizeFit(plat::Size size, plat::Size workArea) {
  bool heightCut = false;
  bool widthCut = false;
  for (;;) {
    if (size.cy > workArea.cy && !heightCut) {
      size.cy = workArea.cy;
      size.cx += kWinScrollRoom;  // room for the vertical bar
      heightCut = true;
    } else if (size.cx > workArea.cx && !widthCut) {
      size.cx = workArea.cx;
      size.cy += kWinScrollRoom;
      widthCut = true;
    } else {
      return size;
    }
  }
}

plat::Point WinPosGet(plat::Hwnd h) {
  plat::Rect r;
  if (!h || !plat::GetWindowRect(h, &r)) return plat::Point{};
  return plat::Point{r.left, r.top};
}

// Wrappers --------------------------------------------------------------------------------------------

void WinSetText(plat::Hwnd h, StrPair text) {
  if (h) plat::SetWindowText(h, StrView(text));
}

StrPair WinText(plat::Hwnd h, int32_t maxLength) {
  if (!h) return _statusPair(kStatusDataError);
  if (maxLength == -1) maxLength = kWinTextDefaultMax;
  std::string text = plat::GetWindowText(h);
  // The buffer of maxLength bytes also holds the NUL.
  size_t keep = std::min<size_t>(text.size(), static_cast<size_t>(std::max(maxLength - 1, 0)));
  keep = std::min<size_t>(keep, 0xFFFE);
  StrPair out = TmpPush(StrPair{text.data(), static_cast<uint16_t>(keep)});
  return StrIsStatus(out) ? _statusPair(kStatusDataError) : out;
}

void WinItemTextSet(int32_t id, StrPair text) {
  plat::Hwnd top = WinStackTop();
  if (top) plat::SetDlgItemText(top, id, StrView(text));
}

uint16_t WinDestroy(plat::Hwnd h) { return plat::DestroyWindow(h) ? 0 : 0xFFFF; }

plat::Point WinCursorPos() { return plat::GetCursorPos(); }

plat::Hwnd WinLabelCreate(plat::Hwnd parent, int32_t y, int32_t x, int32_t width, int32_t height,
                          StrPair text) {
  return plat::CreateWindowEx(0, "STATIC", StrView(text), plat::WS_CHILD | plat::WS_VISIBLE, x, y, width, height,
                              parent, 0);
}

std::vector<WinTextLine> WinCentredTextLayout(plat::Hwnd h, StrPair text) {
  std::vector<WinTextLine> lines;
  std::string_view rest = StrView(text);
  for (;;) {
    size_t end = rest.find("\r\n");
    lines.push_back(WinTextLine{plat::Rect{}, std::string(rest.substr(0, end))});
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  plat::Size client = WinClientSize(h);
  int32_t cellHeight = WinCellSize().height;
  int32_t top = (client.cy - cellHeight * static_cast<int32_t>(lines.size())) / 2;
  for (WinTextLine& line : lines) {
    line.rect = plat::Rect{0, top, client.cx, top + cellHeight};
    top += cellHeight;
  }
  return lines;
}

void WinPaintCentredText(plat::Hwnd h, StrPair text) {
  if (!h) return;
  std::vector<std::string> lines;
  for (WinTextLine& line : WinCentredTextLayout(h, text)) lines.push_back(std::move(line.text));
  plat::PaintCentredLines(h, lines, kWinPaintGrey, kWinPaintWhite);
}

// The program instance ---------------------------------------------------------------------------------

Status AppInstanceSet(void* instance, const StrPair* commandLine, AppStartHookFn hook) {
  gInstance = instance;
  Status s = hook != nullptr ? hook(instance) : kStatusOk;
  if (commandLine != nullptr && !StrIsStatus(*commandLine)) {
    TmpScope scope;
    StrPair line = StrCopy(*commandLine);
    // Quoted arguments joined with two blanks read as one gap between them.
    for (uint16_t before = 0xFFFF; !StrIsStatus(line) && line.len != before;) {
      before = line.len;
      line = StrReplaceAll(line, StrPair{"\"  \"", 4}, StrPair{"\" \"", 3}, kQuotePlain);
    }
    Status stored = StrIsStatus(line) ? line.len : DynStrSet(kSlotIdentity, kIdentCommandLine, line);
    if (s == kStatusOk) s = stored;
  }
  return s;
}

void* AppInstance() { return gInstance; }

const char* WinCStr(StrPair text) {
  if (StrIsStatus(text) || text.len == 0xFFFF) return nullptr;  // no room for the NUL
  StrPair room = TmpAlloc(static_cast<uint16_t>(text.len + 1), 255);
  if (StrIsStatus(room)) return nullptr;
  char* bytes = const_cast<char*>(room.ptr);
  if (text.len != 0) std::memcpy(bytes, text.ptr, text.len);
  bytes[text.len] = '\0';
  return bytes;
}

StrPair WinStrFromC(const char* text) {
  StrPair view = StrFromText(text);
  return StrIsStatus(view) ? view : TmpPush(view);
}

uint32_t WinCStrSize(const char* text, uint32_t extra) {
  return (text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0) + extra;
}

// Installing --------------------------------------------------------------------------------------------

void WinLayerInstall() {
  gCoreDoors.msgBoxOwner = &WinStackTop;
  if (gCoreDoors.execWaitKey == nullptr) gCoreDoors.execWaitKey = &_waitKeyDoor;
  if (gCoreDoors.prc.pumpMessages == nullptr) gCoreDoors.prc.pumpMessages = [] { WinPumpMessages(plat::Hwnd{}); };
  if (gCoreDoors.prc.cellLayoutOff == nullptr) gCoreDoors.prc.cellLayoutOff = [] { WinCellLayoutSize(0, 0, false); };
}

}  // namespace rt

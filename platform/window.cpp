// The window model: window table, class registry, tree, focus and activation, destruction,
// geometry, scroll bars and metrics. The rules callers rely on are in window.h.
// Code here never keeps a Window reference across a call that can run a procedure: it looks
// the handle up again afterwards, since the procedure may have destroyed the window.
#include "platform/window.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <utility>

#include "platform/handles.h"
#include "platform/image.h"
#include "platform/winctl.h"
#include "platform/winfront.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"

namespace plat {
namespace {

// The shown flag, not the WS_HSCROLL and WS_VSCROLL style bits, decides whether Insets reserves
// room for a bar; creation leaves it false whatever the style says, and ShowScrollBar sets flag
// and bit together. SetScrollInfo keeps pos and trackPos within the range less one page.
struct ScrollBarState {
  bool shown = false;
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
  int trackPos = 0;
};

// One slot of the window table. Slots are reused: Free resets every field except gen, which has to
// carry on so that a handle can be told from one to an earlier window in the same slot.
struct Window {
  uint32_t gen = 0;
  bool alive = false;
  // Set by DestroyWindow before it sends any message. W still finds such a window, so its handlers
  // can read its text and geometry, while Live refuses it.
  bool destroying = false;
  std::string className;
  WndProc proc = nullptr;
  std::string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect rect;        // screen pixels (top-level) or parent client pixels (child)
  Rect normalRect;  // the rectangle before SW_SHOWMAXIMIZED
  Hwnd parent;      // children only
  Hwnd owner;       // top-level windows only
  int id = 0;
  std::vector<Hwnd> children;  // creation order
  std::vector<Hwnd> zkids;     // the same children in drawing order, bottom first
  std::vector<PaintOp> paint;
  int64_t userData = 0;
  // Searched in order by exact name; unlike class names, property names are case-sensitive.
  std::vector<std::pair<std::string, int64_t>> props;
  Hmenu menu;
  uint64_t font = 0;
  ScrollBarState hbar;
  ScrollBarState vbar;
};

// Only A to Z change; bytes outside ASCII pass through, so the result doesn't depend on the
// locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes class names that differ only in ASCII case the same map key: "Edit" and "EDIT" are neither
// less nor greater than each other, so a lookup with one finds the other.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                          // Compared as unsigned so that bytes above 127 sort the
                                          // same whether or not char is signed.
                                          return static_cast<unsigned char>(LowerAscii(x)) <
                                                 static_cast<unsigned char>(LowerAscii(y));
                                        });
  }
};

struct WinState {
  bool ready = false;
  std::deque<Window> slots;  // a deque, so references survive growth
  std::deque<uint32_t> freeSlots;
  std::vector<Hwnd> zorder;  // top-level windows, front first
  // May be a child or a top-level window. It is empty when nothing has the focus, and also while
  // SetFocus is telling the old holder that it lost it.
  Hwnd focus;
  Hwnd active;
  uint64_t focusSeq = 0;  // counts SetFocus requests, so an outer one sees a newer one
  std::map<std::string, WndClass, NoCaseLess> classes;
  WinMetrics metrics;
  Point cursor;
  int defaultPlacements = 0;
};

// The single instance behind every function here. The flag goes up before the predefined classes
// are registered because RegisterClass calls S() again; with the flag still down that inner call
// would start the registration over.
WinState& S() {
  static WinState state;
  if (!state.ready) {
    state.ready = true;
    WinCtlRegisterClasses();
  }
  return state;
}

// Null when the handle names no window. A window under destruction is still returned; use Live
// where such a window must be refused.
Window* W(Hwnd h) { return HandleSlotFind(S().slots, h); }

// The lookup for anything that would give a window new focus, activation, children, position or
// menu: a window already being destroyed counts as gone.
Window* Live(Hwnd h) {
  Window* w = W(h);
  return (w && !w->destroying) ? w : nullptr;
}

// The handle pairs the slot index with the slot's current generation, the two values that identify
// a window in this table.
Hwnd Allocate() {
  WinState& s = S();
  const uint32_t index = HandleSlotTake(s.slots, s.freeSlots);
  return Hwnd{index, s.slots[index].gen};
}

void EraseHandle(std::vector<Hwnd>& v, Hwnd h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// True for the window itself and for descendants at any depth. An empty h is never contained, so
// callers can pass the current focus without checking it first.
bool Contains(Hwnd outer, Hwnd h) { return h && (h == outer || IsChild(outer, h)); }

// Frame thicknesses in cells: every part one whole cell, the caption sharing the top border.
Rect CellFrameInsets(uint32_t style, bool hasMenu) {
  // With 8 by 16 cells, a bordered top-level window with a menu gets left 8, top 32, right 8,
  // bottom 16: one row for border and caption together and one for the menu.
  const WinMetrics& m = S().metrics;
  const bool edge = (style & (WS_THICKFRAME | WS_DLGFRAME | WS_BORDER)) != 0;
  Rect r;
  if (edge) r = Rect{m.cellWidth, m.cellHeight, m.cellWidth, m.cellHeight};
  if (hasMenu && !(style & WS_CHILD)) r.top += m.cellHeight;
  return r;
}

// Frame thicknesses (left, top, right, bottom) of a style, scroll bars not included.
Rect FrameInsets(uint32_t style, uint32_t exStyle, bool hasMenu) {
  // Only one frame kind counts, tested from thick frame down to plain border, and the client edge
  // is added to it. For example, a thick frame of 4, a client edge of 2 and a caption of 20 give 6
  // at left, right and bottom and 26 at the top.
  const WinMetrics& m = S().metrics;
  if (m.cellFrames) return CellFrameInsets(style, hasMenu);
  int edge = 0;
  if (style & WS_THICKFRAME) {
    edge = m.thickFrameWidth;
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    edge = m.dlgFrameWidth;
  } else if (style & WS_BORDER) {
    edge = m.borderWidth;
  }
  if (exStyle & WS_EX_CLIENTEDGE) edge += m.clientEdgeWidth;
  Rect r{edge, edge, edge, edge};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be present; a plain non-zero
  // test would give every bordered window a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += m.captionHeight;
  if (hasMenu && !(style & WS_CHILD)) r.top += m.menuBarHeight;
  return r;
}

// The full distance from window edge to client area, bars included. Client size, client origin and
// therefore all child positions derive from this, so showing a bar shrinks the client area at the
// right or bottom without moving its origin.
Rect Insets(const Window& w) {
  Rect r = FrameInsets(w.style, w.exStyle, static_cast<bool>(w.menu));
  const WinMetrics& m = S().metrics;
  if (w.vbar.shown) r.right += m.cellFrames ? m.cellWidth : m.scrollBarSize;
  if (w.hbar.shown) r.bottom += m.cellFrames ? m.cellHeight : m.scrollBarSize;
  return r;
}

// Whole cells for a top-level window's rectangle in cell geometry: the position to the nearest
// cell (half a cell down), the size up to whole cells.
int FloorDiv(int v, int unit) { return v >= 0 ? v / unit : -((-v + unit - 1) / unit); }

// With a cell width of 8, a left of 4 goes to 0, 5 goes to 8 and -5 goes to -8; a width of 9
// becomes 16. The size is rounded by itself and not from the right edge, so moving a window never
// changes its size.
Rect SnapToCells(Rect r) {
  const WinMetrics& m = S().metrics;
  // Pixel geometry passes through untouched, and a zero cell size is kept away from the divisions
  // below.
  if (!m.cellFrames || m.cellWidth <= 0 || m.cellHeight <= 0) return r;
  auto pos = [](int v, int unit) { return FloorDiv(v + (unit - 1) / 2, unit) * unit; };
  auto size = [](int v, int unit) { return FloorDiv(v + unit - 1, unit) * unit; };
  const int x = pos(r.left, m.cellWidth);
  const int y = pos(r.top, m.cellHeight);
  return Rect{x, y, x + size(r.Width(), m.cellWidth), y + size(r.Height(), m.cellHeight)};
}

// Declared early because WindowOrigin and ClientOrigin call each other, climbing one parent per
// round until a top-level window ends the recursion.
Point WindowOrigin(Hwnd h);

// Screen position of the client area's top left. For a top-level window at (100, 50) with insets
// of 8 and 16 this is (108, 66), so a child placed at (10, 20) starts at (118, 86).
Point ClientOrigin(Hwnd h) {
  Window* w = W(h);
  if (!w) return {};
  Point p = WindowOrigin(h);
  Rect in = Insets(*w);
  return {p.x + in.left, p.y + in.top};
}

Point WindowOrigin(Hwnd h) {
  Window* w = W(h);
  if (!w) return {};
  // A top-level rectangle is already in screen pixels and needs no parent.
  if (!(w->style & WS_CHILD)) return {w->rect.left, w->rect.top};
  Point base = ClientOrigin(w->parent);
  return {base.x + w->rect.left, base.y + w->rect.top};
}

// Lists a window before its descendants. DestroyWindow relies on this order: walked forwards it
// reaches parents first, walked backwards it reaches children first.
void CollectPreOrder(Hwnd h, std::vector<Hwnd>& out) {
  out.push_back(h);
  Window* w = W(h);
  if (!w) return;
  std::vector<Hwnd> kids = w->children;
  for (Hwnd c : kids) {
    // A child already under destruction (its own WM_DESTROY handler destroyed this parent)
    // is finished by its own DestroyWindow: it must not get a second WM_DESTROY.
    if (Window* cw = W(c); cw && cw->destroying) continue;
    CollectPreOrder(c, out);
  }
}

// Last step of destruction, after every message has been sent. It unlinks the handle from its
// parent, the front-to-back list, focus and activation, so no list is left holding it. A handle
// that is already gone is ignored.
void Free(Hwnd h) {
  WinState& s = S();
  Window* w = W(h);
  if (!w) return;
  WinQueueForgetWindow(h);
  WinCtlForget(h);
  // A top-level window takes its attached menu with it. A caller that wants to keep the menu must
  // detach it first, as CreateWindowEx does when creation fails.
  if (!(w->style & WS_CHILD) && w->menu) DestroyMenu(w->menu);
  if (Window* p = W(w->parent)) {
    EraseHandle(p->children, h);
    EraseHandle(p->zkids, h);
  }
  EraseHandle(s.zorder, h);
  if (s.focus == h) s.focus = {};
  if (s.active == h) s.active = {};
  // Clearing the slot would also clear the generation, so it is saved and put back.
  uint32_t gen = w->gen;
  *w = Window{};
  w->gen = gen;
  s.freeSlots.push_back(h.index);
}

// Looks at the window's own style bits only, which is enough for the top-level windows it is asked
// about.
bool CanActivate(Hwnd h) {
  Window* w = Live(h);
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The window to activate when `gone` stops being the active one: its owner when that can be,
// else the front visible enabled top-level window.
Hwnd NextActivation(Hwnd gone, Hwnd owner) {
  // The owner comes first so that closing a dialog returns to the window it was opened for, even
  // if another window lies further in front. An empty result means nothing can be activated.
  if (owner && CanActivate(owner)) return owner;
  for (Hwnd t : S().zorder) {
    if (t != gone && CanActivate(t)) return t;
  }
  return {};
}

// The window goes to the front, and the windows it owns (and theirs) stay in front of it in
// their own order: a dialog is never hidden behind the window it belongs to.
void BringToFront(Hwnd top) {
  // Say the order, front first, is X, D2, A, D1, where A owns D1 and D1 owns D2. Raising A
  // collects the group A, D1, D2, keeps D2 before D1 as they stood, and leaves D2, D1, A, X.
  WinState& s = S();
  std::vector<Hwnd> group{top};
  // Walked by index because the group grows during the loop; each window added is then searched
  // for windows of its own, which is how indirectly owned ones get in.
  for (size_t i = 0; i < group.size(); ++i) {
    for (Hwnd t : s.zorder) {
      Window* w = W(t);
      if (w && w->owner == group[i] && std::find(group.begin(), group.end(), t) == group.end()) group.push_back(t);
    }
  }
  // Owned windows keep their relative order; the window itself goes right behind them.
  std::vector<Hwnd> owned;
  for (Hwnd t : s.zorder) {
    if (t != top && std::find(group.begin(), group.end(), t) != group.end()) owned.push_back(t);
  }
  for (Hwnd t : group) EraseHandle(s.zorder, t);
  // The window goes in first and the owned ones are then inserted ahead of it, which leaves them
  // in front.
  s.zorder.insert(s.zorder.begin(), top);
  s.zorder.insert(s.zorder.begin(), owned.begin(), owned.end());
}

// The top-level window becomes the active one: the one losing activation hears WM_ACTIVATE
// WA_INACTIVE, the new one comes to the front and hears `how`, then (giveFocus) takes the focus
// unless it already lies inside it. A handler that activates yet another window wins.
void Activate(Hwnd top, bool giveFocus, uint16_t how = WA_ACTIVE) {
  WinState& s = S();
  const Hwnd previous = s.active;
  // Recorded before any message goes out, so a handler asking for the active window gets the new
  // one.
  s.active = top;
  BringToFront(top);
  FrontEndNotifyChanged(top);
  if (previous && previous != top && IsWindow(previous)) {
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, HwndToParam(top));
    FrontEndNotifyChanged(previous);
  }
  // The WM_ACTIVATE handler of the previous window may have activated something else or destroyed
  // this one; going on would announce an activation that no longer holds.
  if (s.active != top || !Live(top)) return;
  SendMessage(top, WM_ACTIVATE, how, HwndToParam(previous));
  if (s.active != top || !Live(top)) return;
  // The window is active by now, so SetFocus doesn't come back into Activate.
  if (giveFocus && !Contains(top, s.focus)) SetFocus(top);
}

// Null for anything but a single bar, SB_BOTH included; callers treat that as failure.
ScrollBarState* Bar(Window& w, int bar) {
  if (bar == SB_HORZ) return &w.hbar;
  if (bar == SB_VERT) return &w.vbar;
  return nullptr;
}

}  // namespace

// ---- Classes ------------------------------------------------------------------------------

bool RegisterClass(const WndClass& cls) {
  // The first registration of a name stays: a second one, in whatever letter case, fails until
  // UnregisterClass removes the first. Requiring a procedure here means each window has one from
  // the start.
  if (cls.name.empty() || !cls.proc) return false;
  auto& classes = S().classes;
  if (classes.count(cls.name)) return false;
  classes.emplace(cls.name, cls);
  return true;
}

bool GetClassInfo(std::string_view name, WndClass* out) {
  auto& classes = S().classes;
  auto it = classes.find(std::string(name));
  if (it == classes.end()) return false;
  // Passing null for out just asks whether the class exists.
  if (out) *out = it->second;
  return true;
}

// Existing windows carry on, since each holds its own copy of the class name and procedure.
bool UnregisterClass(std::string_view name) { return S().classes.erase(std::string(name)) > 0; }

std::string GetClassName(Hwnd h) {
  Window* w = W(h);
  return w ? w->className : std::string();
}

// ---- Creation and destruction ---------------------------------------------------------------

Hwnd CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view text,
                    uint32_t style, int x, int y, int width, int height, Hwnd parent,
                    uint64_t menuOrId, WndProc proc, LPARAM createParam) {
  // Checks everything that can be refused first, then fills a slot, links it into the tree and
  // only then lets the procedure run. Unknown class, dead parent or invalid menu return an empty
  // handle before a slot is taken, so those paths have nothing to undo.
  WinState& s = S();
  auto cls = s.classes.find(std::string(className));
  if (cls == s.classes.end()) return {};
  const bool child = (style & WS_CHILD) != 0;
  Hwnd parentHandle;
  Hwnd ownerHandle;
  if (child) {
    if (!Live(parent)) return {};
    parentHandle = parent;
  } else if (parent) {
    // For a top-level window the parent argument names an owner, and the owner is always a root:
    // passing a button's handle makes the window that contains the button the owner.
    Hwnd root = GetRootWindow(parent);
    if (!Live(root)) return {};
    ownerHandle = root;
  }
  Hmenu menu;
  // The same argument is a menu for a top-level window and the control id for a child.
  if (!child && menuOrId != 0) {
    menu = Hmenu::FromValue(menuOrId);
    if (!IsMenu(menu)) return {};
  }
  const WinMetrics& m = s.metrics;
  // The default applies to both coordinates, whatever y holds. Top-level windows cascade in steps
  // of 24 pixels from the work area's corner: the third lands 48 in and the ninth starts again at
  // the corner.
  if (x == CW_USEDEFAULT) {
    if (child) {
      x = y = 0;
    } else {
      int n = s.defaultPlacements++ % 8;
      x = m.workArea.left + 24 * n;
      y = m.workArea.top + 24 * n;
    }
  }
  // A default width also replaces the height. In a work area of 1024 by 768 the window becomes 768
  // by 576.
  if (width == CW_USEDEFAULT) {
    width = child ? 0 : m.workArea.Width() * 3 / 4;
    height = child ? 0 : m.workArea.Height() * 3 / 4;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);

  Hwnd h = Allocate();
  // This reference may be held because no procedure runs until WM_NCCREATE below; it must not be
  // used after that.
  Window& w = s.slots[h.index];
  // Takes the spelling given at registration, so GetClassName doesn't depend on how the caller
  // wrote it.
  w.className = cls->second.name;
  w.proc = proc ? proc : cls->second.proc;
  w.text = std::string(text.substr(0, text.find('\0')));
  // Created hidden even when WS_VISIBLE was asked for. ShowWindow at the end sets the bit, and it
  // needs to see the change from hidden to send WM_SHOWWINDOW.
  w.style = style & ~WS_VISIBLE;
  w.exStyle = exStyle;
  w.rect = Rect{x, y, x + width, y + height};
  if (!child) w.rect = SnapToCells(w.rect);
  w.normalRect = w.rect;
  if (child) {
    w.parent = parentHandle;
    w.id = static_cast<int>(menuOrId);
    // The end of zkids is the front, so a new child is drawn over its earlier siblings.
    W(parentHandle)->children.push_back(h);
    W(parentHandle)->zkids.push_back(h);
  } else {
    w.owner = ownerHandle;
    w.menu = menu;
    s.zorder.insert(s.zorder.begin(), h);
  }
  // Hands the procedure the request as made: WS_VISIBLE is still in the style and the rectangle is
  // the one before snapping to cells.
  CreateStruct cs{createParam, child ? parentHandle : ownerHandle, child ? static_cast<int>(menuOrId) : 0,
                  style, exStyle, Rect{x, y, x + width, y + height}};
  // WM_NCCREATE refuses with 0, WM_CREATE with -1, and the second isn't sent if the first failed.
  // The IsWindow checks cover a handler that destroyed its own window yet returned success.
  if (SendMessage(h, WM_NCCREATE, 0, PtrParam(&cs)) == 0 || !IsWindow(h) ||
      SendMessage(h, WM_CREATE, 0, PtrParam(&cs)) == -1 || !IsWindow(h)) {
    // The menu was the caller's until creation succeeded: keep it alive.
    if (Window* failed = W(h)) failed->menu = {};
    // A refused window still goes through WM_DESTROY and WM_NCDESTROY, so a procedure must cope
    // with them after a failed WM_CREATE. If the window is already gone this does nothing.
    DestroyWindow(h);
    return {};
  }
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  FrontEndNotifyChanged(h);
  // Showing runs more handlers, so the window may be gone by now.
  return IsWindow(h) ? h : Hwnd{};
}

// Works in fixed stages: owned windows, marking the subtree, focus and activation, WM_DESTROY,
// WM_NCDESTROY, release of the slots, then activation of a successor. Each stage assumes the ones
// before it are finished.
bool DestroyWindow(Hwnd h) {
  WinState& s = S();
  Window* self = Live(h);
  if (!self) return false;
  // From here on the window takes no focus, activation, children or owned windows, and a
  // second DestroyWindow of it is refused.
  self->destroying = true;
  // Owned windows first, each completely (they may own windows themselves).
  for (;;) {
    Hwnd next;
    // The list is fetched anew each round because destroying one owned window runs handlers that
    // may destroy or create others. Windows already under destruction are passed over, or the loop
    // wouldn't end.
    for (Hwnd t : GetOwnedWindows(h)) {
      if (Live(t)) {
        next = t;
        break;
      }
    }
    if (!next) break;
    DestroyWindow(next);
    if (!IsWindow(h)) return true;
  }
  std::vector<Hwnd> tree;
  CollectPreOrder(h, tree);
  for (Hwnd x : tree) {
    // The whole subtree is marked before the first message to it, so no handler can focus a
    // sibling that is about to go or create a child inside it.
    if (Window* w = W(x)) w->destroying = true;
  }
  // Read now because the slot is blank by the time a successor is chosen.
  const Hwnd owner = W(h)->owner;
  // The focus is cleared before its holder is told. Raising the counter makes a SetFocus that is
  // still waiting in an outer call notice that it has been overtaken and stop.
  if (Contains(h, s.focus)) {
    Hwnd old = s.focus;
    s.focus = {};
    ++s.focusSeq;
    SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
  const bool wasActive = (s.active == h);
  if (wasActive) s.active = {};
  // Hidden and out of the front-to-back list before the handlers run, so neither hit testing nor
  // the search for the next active window can pick it.
  if (Window* w = W(h)) w->style &= ~WS_VISIBLE;
  EraseHandle(s.zorder, h);

  // Parents hear WM_DESTROY first, while all their children can still be queried.
  for (Hwnd x : tree) {
    if (W(x)) SendMessage(x, WM_DESTROY, 0, 0);
  }
  // Children hear WM_NCDESTROY before their parents.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (W(*it)) SendMessage(*it, WM_NCDESTROY, 0, 0);
  }
  // Slots are released only after every window has had its last message; until then each handle in
  // the subtree can still be looked up.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) Free(*it);

  // If a handler has activated some window in the meantime, that choice stands.
  if (wasActive && !s.active) {
    if (Hwnd next = NextActivation(h, owner)) SetActiveWindow(next);
  }
  FrontEndNotifyChanged(h);
  return true;
}

// ---- Procedures ----------------------------------------------------------------------------

LRESULT DefWindowProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // The fallback for messages a procedure doesn't handle. Text and font live in the window itself,
  // so the functions that read and set text work on any window whose procedure passes these
  // messages on.
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_SETTEXT: {
      Window* w = W(h);
      if (!w) return 0;
      // The parameter is a NUL-terminated string, copied before returning; null sets an empty
      // text.
      const char* text = LParamAs<const char>(lParam);
      w->text = text ? text : "";
      FrontEndNotifyChanged(h);
      return 1;
    }
    case WM_GETTEXT: {
      Window* w = W(h);
      // Here lParam points to a std::string and not to a character buffer. wParam is the largest
      // number of bytes wanted, with 0 for no limit.
      std::string* out = LParamAs<std::string>(lParam);
      if (!w || !out) return 0;
      *out = w->text;
      if (wParam != 0 && out->size() > wParam) out->resize(wParam);
      return static_cast<LRESULT>(out->size());
    }
    case WM_GETTEXTLENGTH: {
      Window* w = W(h);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT:
      if (Window* w = W(h)) w->font = wParam;
      return 0;
    case WM_GETFONT: {
      Window* w = W(h);
      return w ? static_cast<LRESULT>(w->font) : 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of the command are used by the system itself, so they are masked off
      // before comparing. Closing goes through WM_CLOSE, which gives the procedure the chance to
      // refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(h, WM_CLOSE, 0, 0);
      return 0;
    case WM_VKEYTOITEM:
      return -1;
    case WM_MOUSEWHEEL: {
      // A window with a vertical scroll bar scrolls three lines a notch; others pass the wheel
      // to their parent.
      const int notches = static_cast<int16_t>(HIWORD(wParam)) / kWheelDelta;
      // Two notches up become six SB_LINEUP messages. A turn of less than one notch divides to
      // zero and is used up here without scrolling.
      if (IsScrollBarShown(h, SB_VERT)) {
        for (int i = 0; i < 3 * std::abs(notches); ++i) {
          SendMessage(h, WM_VSCROLL, MAKEWPARAM(static_cast<uint16_t>(notches > 0 ? SB_LINEUP : SB_LINEDOWN), 0), 0);
          if (!IsWindow(h)) return 0;
        }
        return 0;
      }
      Window* w = W(h);
      // Sent to the parent's procedure, so each ancestor can handle the wheel itself; the climb
      // ends at the top-level window.
      if (w && (w->style & WS_CHILD)) return SendMessage(w->parent, WM_MOUSEWHEEL, wParam, lParam);
      return 0;
    }
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WndProc proc, Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(h, message, wParam, lParam) : 0;
}

// Returns the replaced procedure so that the new one can pass messages on through CallWindowProc.
// A null procedure is refused, leaving the old one in place.
WndProc SetWindowProc(Hwnd h, WndProc proc) {
  Window* w = W(h);
  if (!w || !proc) return nullptr;
  return std::exchange(w->proc, proc);
}

WndProc GetWindowProc(Hwnd h) {
  Window* w = W(h);
  return w ? w->proc : nullptr;
}

int64_t GetWindowLongPtr(Hwnd h, int index) {
  Window* w = W(h);
  // Zero stands for a dead window and an unknown index as well as for a stored zero.
  if (!w) return 0;
  switch (index) {
    case GWLP_ID: return w->id;
    case GWL_STYLE: return w->style;
    case GWL_EXSTYLE: return w->exStyle;
    case GWLP_USERDATA: return w->userData;
    default: return 0;
  }
}

// Writes the raw value and returns the old one. No message is sent and the front end isn't
// notified: changing WS_VISIBLE or WS_DISABLED here skips the focus and activation work that
// ShowWindow and EnableWindow do.
int64_t SetWindowLongPtr(Hwnd h, int index, int64_t value) {
  Window* w = W(h);
  if (!w) return 0;
  switch (index) {
    case GWLP_ID: return std::exchange(w->id, static_cast<int>(value));
    case GWL_STYLE: return std::exchange(w->style, static_cast<uint32_t>(value));
    case GWL_EXSTYLE: return std::exchange(w->exStyle, static_cast<uint32_t>(value));
    case GWLP_USERDATA: return std::exchange(w->userData, value);
    default: return 0;
  }
}

bool SetProp(Hwnd h, std::string_view name, int64_t value) {
  Window* w = W(h);
  if (!w) return false;
  for (auto& p : w->props) {
    if (p.first == name) {
      p.second = value;
      return true;
    }
  }
  w->props.emplace_back(std::string(name), value);
  return true;
}

// A missing property reads as 0, the same as one stored with the value 0.
int64_t GetProp(Hwnd h, std::string_view name) {
  Window* w = W(h);
  if (!w) return 0;
  for (auto& p : w->props) {
    if (p.first == name) return p.second;
  }
  return 0;
}

// Returns the removed value, so a caller that kept a pointer in the property can release what it
// points to.
int64_t RemoveProp(Hwnd h, std::string_view name) {
  Window* w = W(h);
  if (!w) return 0;
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (it->first == name) {
      int64_t v = it->second;
      w->props.erase(it);
      return v;
    }
  }
  return 0;
}

// ---- Tree ----------------------------------------------------------------------------------

bool IsWindow(Hwnd h) { return W(h) != nullptr; }

bool IsWindowDestroying(Hwnd h) {
  Window* w = W(h);
  return w && w->destroying;
}

// For a top-level window this is the owner, as on the platform; use GetOwner when a child's parent
// must not be returned.
Hwnd GetParent(Hwnd h) {
  Window* w = W(h);
  if (!w) return {};
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

Hwnd GetOwner(Hwnd h) {
  Window* w = W(h);
  return w ? w->owner : Hwnd{};
}

// Climbs through parents only, never owners, so a dialog is its own root. The result is empty when
// the handle or a link in the chain is dead.
Hwnd GetRootWindow(Hwnd h) {
  Window* w = W(h);
  while (w && (w->style & WS_CHILD)) {
    h = w->parent;
    w = W(h);
  }
  return w ? h : Hwnd{};
}

// Holds at any depth but not for the window itself, and an owned window isn't a child of its
// owner.
bool IsChild(Hwnd parent, Hwnd h) {
  if (!parent) return false;
  Window* w = W(h);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return true;
    w = W(w->parent);
  }
  return false;
}

bool IsTopLevel(Hwnd h) {
  Window* w = W(h);
  return w && !(w->style & WS_CHILD);
}

// Looks at direct children only. Where ids repeat, the child created first is returned.
Hwnd GetDlgItem(Hwnd parent, int id) {
  Window* w = W(parent);
  if (!w) return {};
  for (Hwnd c : w->children) {
    if (Window* cw = W(c); cw && cw->id == id) return c;
  }
  return {};
}

// Depth first: everything below one child is searched before the next sibling, so with repeated
// ids a deep match under the first child wins over a later direct child.
Hwnd FindDescendant(Hwnd parent, int id) {
  Window* w = W(parent);
  if (!w) return {};
  std::vector<Hwnd> kids = w->children;
  for (Hwnd c : kids) {
    if (Window* cw = W(c); cw && cw->id == id) return c;
    if (Hwnd found = FindDescendant(c, id)) return found;
  }
  return {};
}

int GetDlgCtrlID(Hwnd h) {
  Window* w = W(h);
  return w ? w->id : 0;
}

std::vector<Hwnd> GetChildren(Hwnd h) {
  Window* w = W(h);
  return w ? w->children : std::vector<Hwnd>{};
}

std::vector<Hwnd> GetTopLevelWindows() { return S().zorder; }

// Bottom first, with two passes over the same list: ordinary children, then those with
// WS_EX_TOPMOST. For a, T, b with T topmost the result is a, b, T, so topmost children stay in
// front without zkids itself being sorted.
std::vector<Hwnd> GetChildrenZOrder(Hwnd h) {
  Window* w = W(h);
  if (!w) return {};
  std::vector<Hwnd> out;
  for (bool topmost : {false, true}) {
    for (Hwnd c : w->zkids) {
      Window* cw = W(c);
      if (cw && ((cw->exStyle & WS_EX_TOPMOST) != 0) == topmost) out.push_back(c);
    }
  }
  return out;
}

bool BringWindowToTop(Hwnd h) {
  Window* w = Live(h);
  if (!w) return false;
  // Raising a top-level window means activating it, with the messages and focus change that
  // brings.
  if (!(w->style & WS_CHILD)) {
    SetActiveWindow(h);
    return true;
  }
  if (Window* p = W(w->parent)) {
    EraseHandle(p->zkids, h);
    p->zkids.push_back(h);
  }
  FrontEndNotifyChanged(h);
  return true;
}

namespace {

// Right and bottom edges are outside, so a point on the border between two touching rectangles
// belongs to just one of them.
bool PointIn(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest visible child of h (h itself when none) whose rectangle holds the point.
Hwnd DeepestAt(Hwnd h, Point screen) {
  // A point on the window's own frame or scroll bar lies outside the client area and belongs to
  // this window, whatever children are near.
  Point origin = ClientOrigin(h);
  Rect client;
  GetClientRect(h, &client);
  if (!PointIn(Rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom}, screen)) return h;
  std::vector<Hwnd> kids = GetChildrenZOrder(h);
  // Backwards through the drawing order, so the child drawn last, the one seen on top, is tried
  // first.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Window* cw = W(*it);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    Rect r;
    GetWindowRect(*it, &r);
    if (PointIn(r, screen)) return DeepestAt(*it, screen);
  }
  return h;
}

}  // namespace

// The front visible window under the point decides. Disabled windows are found too;
// ActivateForClick is where they get refused.
Hwnd WindowFromPoint(Point screen) {
  for (Hwnd t : S().zorder) {
    Window* w = W(t);
    if (!w || !(w->style & WS_VISIBLE) || w->destroying) continue;
    if (PointIn(w->rect, screen)) return DeepestAt(t, screen);
  }
  return {};
}

std::vector<Hwnd> GetOwnedWindows(Hwnd owner) {
  std::vector<Hwnd> out;
  // Needed because unowned windows store an empty owner: without this test an empty handle would
  // match all of them.
  if (!owner) return out;
  for (Hwnd t : S().zorder) {
    if (Window* w = W(t); w && w->owner == owner) out.push_back(t);
  }
  return out;
}

// ---- Text ----------------------------------------------------------------------------------

bool SetWindowText(Hwnd h, std::string_view text) {
  if (!IsWindow(h)) return false;
  // A string_view need not end in NUL, and WM_SETTEXT carries a plain C string. The copy lives
  // only until SendMessage returns, so a procedure that keeps the text must copy it.
  std::string copy(text.substr(0, text.find('\0')));
  return SendMessage(h, WM_SETTEXT, 0, PtrParam(copy.c_str())) != 0;
}

std::string GetWindowText(Hwnd h) {
  std::string out;
  if (IsWindow(h)) SendMessage(h, WM_GETTEXT, 0, PtrParam(&out));
  return out;
}

bool SetDlgItemText(Hwnd parent, int id, std::string_view text) {
  // An id that isn't found gives an empty handle, which SetWindowText answers with false.
  return SetWindowText(GetDlgItem(parent, id), text);
}

std::string GetDlgItemText(Hwnd parent, int id) { return GetWindowText(GetDlgItem(parent, id)); }

// ---- State ---------------------------------------------------------------------------------

bool EnableWindow(Hwnd h, bool enable) {
  Window* w = W(h);
  if (!w) return false;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // Nothing to change, so no WM_ENABLE. The return value is the former state and not success: true
  // means the window was disabled before the call.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // A disabled window, or a control inside one, can't keep the focus. The style bit is already
    // set, so the WM_KILLFOCUS handler sees the window as disabled.
    if (Contains(h, S().focus)) SetFocus({});
  }
  SendMessage(h, WM_ENABLE, enable ? 1 : 0, 0);
  FrontEndNotifyChanged(h);
  return wasDisabled;
}

bool IsWindowEnabled(Hwnd h) {
  Window* w = W(h);
  return w && !(w->style & WS_DISABLED);
}

// Every ancestor must be enabled as well: a button that is itself enabled takes no input while its
// dialog is disabled.
bool IsWindowInputEnabled(Hwnd h) {
  Window* w = W(h);
  if (!w) return false;
  for (;;) {
    if (w->style & WS_DISABLED) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = W(w->parent);
    if (!w) return false;
  }
}

// Visible only if every window up to the top-level one is; a broken parent chain counts as hidden.
bool IsWindowVisible(Hwnd h) {
  Window* w = W(h);
  if (!w) return false;
  for (;;) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = W(w->parent);
    if (!w) return false;
  }
}

// Returns whether the window was visible before, not whether the call succeeded.
bool ShowWindow(Hwnd h, int command) {
  WinState& s = S();
  Window* w = Live(h);
  if (!w) return false;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool top = !(w->style & WS_CHILD);
  if (command == SW_HIDE) {
    if (!was) return false;
    // Cleared before the handlers run, which also keeps NextActivation from considering this
    // window.
    w->style &= ~WS_VISIBLE;
    SendMessage(h, WM_SHOWWINDOW, 0, 0);
    if (Contains(h, s.focus)) SetFocus({});
    if (top && s.active == h) {
      s.active = {};
      if (Hwnd next = NextActivation(h, GetOwner(h))) SetActiveWindow(next);
    }
    FrontEndNotifyChanged(h);
    return true;
  }
  if (top) {
    if (command == SW_SHOWMAXIMIZED) {
      // Saved only on the way into the maximized state. Maximizing twice would otherwise overwrite
      // the rectangle to restore with the maximized one.
      if (!(w->style & WS_MAXIMIZE)) w->normalRect = w->rect;
      w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
      Rect area = s.metrics.workArea;
      SetWindowPos(h, HWND_TOP, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER);
    } else if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE) {
      // Minimizing only sets the bit; the rectangle and the saved one stay as they are.
      w->style |= WS_MINIMIZE;
    } else if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
      const bool wasMax = (w->style & WS_MAXIMIZE) != 0;
      w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
      if (wasMax) {
        Rect r = w->normalRect;
        SetWindowPos(h, HWND_TOP, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER);
      }
    }
  }
  // SetWindowPos above may have run WM_MOVE and WM_SIZE handlers, so the pointer is fetched again.
  w = Live(h);
  if (!w) return was;
  w->style |= WS_VISIBLE;
  if (!was) SendMessage(h, WM_SHOWWINDOW, 1, 0);
  const bool activates = top && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                         command != SW_MINIMIZE && command != SW_SHOWMINIMIZED;
  // Showing a window that is already visible still activates it if another one is active.
  if (activates && Live(h) && (!was || s.active != h)) SetActiveWindow(h);
  FrontEndNotifyChanged(h);
  return was;
}

// Returns the holder at the time of the call, even when activation moves the focus in between, and
// an empty handle if the target is gone. An empty argument just takes the focus away.
Hwnd SetFocus(Hwnd h) {
  WinState& s = S();
  if (h && !Live(h)) return {};
  const Hwnd old = s.focus;
  if (old == h) return old;
  if (h) {
    Hwnd root = GetRootWindow(h);
    if (s.active != root) {
      // The top-level window is activated and focused before its control: its own focus
      // handler (the runtime selects the window's screen there) runs first.
      Activate(root, true);
      // Activation ran handlers. If they chose another window, destroyed the target or already
      // focused it, nothing is left to do here.
      if (s.active != root || !Live(h)) return old;
      if (s.focus == h) return old;
    }
  }
  const uint64_t seq = ++s.focusSeq;
  // May differ from old. Going from an edit in window A to a button in window B, activation first
  // moves the focus from the edit to B, so it is B that now hears WM_KILLFOCUS before the button
  // gets WM_SETFOCUS.
  const Hwnd leaving = s.focus;
  s.focus = {};
  if (IsWindow(leaving)) SendMessage(leaving, WM_KILLFOCUS, h.Value(), 0);
  if (s.focusSeq != seq) return old;  // the lose-focus handler moved the focus: it wins
  if (h && Live(h)) {
    s.focus = h;
    SendMessage(h, WM_SETFOCUS, leaving.Value(), 0);
    FrontEndNotifyChanged(h);
  }
  return old;
}

Hwnd GetFocus() { return S().focus; }

// A child handle activates the window it lies in. Nothing is sent when that window is already
// active.
Hwnd SetActiveWindow(Hwnd h) {
  WinState& s = S();
  Hwnd root = GetRootWindow(h);
  if (!Live(root)) return {};
  const Hwnd previous = s.active;
  if (previous != root) Activate(root, true);
  return previous;
}

Hwnd GetActiveWindow() { return S().active; }

// For a front end to call before it delivers a click. False means the click must be dropped: the
// window or an ancestor is hidden or disabled, or an activation handler destroyed it.
bool ActivateForClick(Hwnd h) {
  if (!Live(h) || !IsWindowVisible(h) || !IsWindowInputEnabled(h)) return false;
  const Hwnd root = GetRootWindow(h);
  if (S().active != root) Activate(root, true, WA_CLICKACTIVE);
  return Live(h) != nullptr;
}

// ---- Geometry ------------------------------------------------------------------------------

bool GetWindowRect(Hwnd h, Rect* out) {
  Window* w = W(h);
  if (!w || !out) return false;
  Point p = WindowOrigin(h);
  *out = Rect{p.x, p.y, p.x + w->rect.Width(), p.y + w->rect.Height()};
  return true;
}

// The origin is always (0, 0), so right and bottom are the size. A window smaller than its frame
// gets an empty client area and not a negative one.
bool GetClientRect(Hwnd h, Rect* out) {
  Window* w = W(h);
  if (!w || !out) return false;
  Rect in = Insets(*w);
  *out = Rect{0, 0, std::max(0, w->rect.Width() - in.left - in.right),
              std::max(0, w->rect.Height() - in.top - in.bottom)};
  return true;
}

bool ClientToScreen(Hwnd h, Point* p) {
  if (!W(h) || !p) return false;
  Point o = ClientOrigin(h);
  p->x += o.x;
  p->y += o.y;
  return true;
}

bool ScreenToClient(Hwnd h, Point* p) {
  if (!W(h) || !p) return false;
  Point o = ClientOrigin(h);
  p->x -= o.x;
  p->y -= o.y;
  return true;
}

// The unnamed last argument, the repaint flag, has no effect: SetWindowPos notifies the front end
// in any case.
bool MoveWindow(Hwnd h, int x, int y, int width, int height, bool) {
  return SetWindowPos(h, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool SetWindowPos(Hwnd h, Hwnd insertAfter, int x, int y, int width, int height, uint32_t flags) {
  Window* w = Live(h);
  if (!w) return false;
  // The old rectangle is kept to decide which messages are due after snapping. With 8-pixel cells,
  // moving from 0 to 3 snaps back to 0 and sends no WM_MOVE.
  const Rect old = w->rect;
  Rect r = old;
  if (!(flags & SWP_NOMOVE)) r = Rect{x, y, x + old.Width(), y + old.Height()};
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(width, 0);
    r.bottom = r.top + std::max(height, 0);
  }
  if (!(w->style & WS_CHILD)) r = SnapToCells(r);
  // Stored before the messages, so WM_MOVE and WM_SIZE handlers already read the new geometry.
  w->rect = r;
  if (!(flags & SWP_NOZORDER) && (w->style & WS_CHILD)) {
    if (Window* p = W(w->parent)) {
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_BOTTOM) {
        // The start of zkids is drawn first and so lies at the bottom.
        EraseHandle(p->zkids, h);
        p->zkids.insert(p->zkids.begin(), h);
      } else if (!insertAfter || insertAfter == HWND_TOPMOST) {
        EraseHandle(p->zkids, h);
        p->zkids.push_back(h);
      }
    }
  }
  if (!(flags & SWP_NOZORDER) && !(w->style & WS_CHILD)) {
    WinState& s = S();
    if (insertAfter == HWND_TOPMOST) {
      w->exStyle |= WS_EX_TOPMOST;
      BringToFront(h);
    } else if (insertAfter == HWND_BOTTOM) {
      EraseHandle(s.zorder, h);
      s.zorder.push_back(h);
    } else if (!insertAfter) {
      BringToFront(h);
    }
  }
  if (r.left != old.left || r.top != old.top) {
    // Coordinates are cut to 16 bits: a left of -8 travels as 0xFFF8, and the receiver must read
    // it as signed.
    SendMessage(h, WM_MOVE, 0, MAKELPARAM(static_cast<uint16_t>(r.left), static_cast<uint16_t>(r.top)));
  }
  if (r.Width() != old.Width() || r.Height() != old.Height()) {
    Rect c;
    // The size reported is that of the client area, not the window. The query fails if the WM_MOVE
    // handler destroyed the window, and then no WM_SIZE goes out.
    if (GetClientRect(h, &c)) {
      SendMessage(h, WM_SIZE, 0, MAKELPARAM(static_cast<uint16_t>(c.right), static_cast<uint16_t>(c.bottom)));
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  FrontEndNotifyChanged(h);
  return true;
}

// Turns a wanted client rectangle into the window rectangle around it. With insets of 8, 32, 8 and
// 16, a client of 200 by 100 at the origin becomes (-8, -32, 208, 116). Scroll bars aren't
// included, so callers add them.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool hasMenu, uint32_t exStyle) {
  if (!rect) return false;
  Rect in = FrameInsets(style, exStyle, hasMenu);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return true;
}

// No paint message is sent; the front end is just told that the window changed.
bool InvalidateRect(Hwnd h) {
  if (!IsWindow(h)) return false;
  FrontEndNotifyChanged(h);
  return true;
}

bool UpdateWindow(Hwnd h) { return InvalidateRect(h); }

// ---- Scroll bars ---------------------------------------------------------------------------

bool ShowScrollBar(Hwnd h, int bar, bool show) {
  Window* w = W(h);
  if (!w) return false;
  if (bar == SB_HORZ || bar == SB_BOTH) {
    w->hbar.shown = show;
    w->style = show ? (w->style | WS_HSCROLL) : (w->style & ~WS_HSCROLL);
  }
  if (bar == SB_VERT || bar == SB_BOTH) {
    w->vbar.shown = show;
    w->style = show ? (w->style | WS_VSCROLL) : (w->style & ~WS_VSCROLL);
  }
  FrontEndNotifyChanged(h);
  return true;
}

bool IsScrollBarShown(Hwnd h, int bar) {
  Window* w = W(h);
  if (!w) return false;
  ScrollBarState* b = Bar(*w, bar);
  return b && b->shown;
}

// Only the fields named in the mask are taken, but the position is clamped on every call, so
// narrowing the range or enlarging the page can move it. The return value is the position after
// clamping.
int SetScrollInfo(Hwnd h, int bar, const ScrollInfo& info, bool) {
  Window* w = W(h);
  if (!w) return 0;
  ScrollBarState* b = Bar(*w, bar);
  if (!b) return 0;
  if (info.mask & SIF_RANGE) {
    b->min = info.min;
    b->max = std::max(info.min, info.max);
  }
  if (info.mask & SIF_PAGE) b->page = std::max(info.page, 0);
  if (info.mask & SIF_POS) b->pos = info.pos;
  if (info.mask & SIF_TRACKPOS) b->trackPos = info.trackPos;
  // The highest position leaves one page visible, as on the platform.
  const int high = std::max(b->min, b->max - std::max(b->page - 1, 0));
  // For a range of 0 to 99 and a page of 10 the highest position is 90; with no page it is 99. A
  // page larger than the range pins the position to the minimum.
  b->pos = std::clamp(b->pos, b->min, high);
  b->trackPos = std::clamp(b->trackPos, b->min, high);
  FrontEndNotifyChanged(h);
  return b->pos;
}

bool GetScrollInfo(Hwnd h, int bar, ScrollInfo* info) {
  Window* w = W(h);
  if (!w || !info) return false;
  ScrollBarState* b = Bar(*w, bar);
  if (!b) return false;
  // Only the fields named in the mask are written; the others keep the caller's values.
  if (info->mask & SIF_RANGE) {
    info->min = b->min;
    info->max = b->max;
  }
  if (info->mask & SIF_PAGE) info->page = b->page;
  if (info->mask & SIF_POS) info->pos = b->pos;
  if (info->mask & SIF_TRACKPOS) info->trackPos = b->trackPos;
  return true;
}

bool ScrollWindowEx(Hwnd h, int dx, int dy, uint32_t flags) {
  Window* w = W(h);
  if (!w) return false;
  if (flags & SW_SCROLLCHILDREN) {
    // Children are shifted directly, without WM_MOVE and without snapping.
    for (Hwnd c : w->children) {
      if (Window* cw = W(c)) {
        cw->rect.left += dx;
        cw->rect.right += dx;
        cw->rect.top += dy;
        cw->rect.bottom += dy;
      }
    }
  }
  FrontEndNotifyChanged(h);
  return true;
}

// ---- Metrics -------------------------------------------------------------------------------

WinMetrics WinMetricsGet() { return S().metrics; }

// Windows that exist already keep their rectangles; only later calls snap or inset by the new
// metrics.
void WinMetricsSet(const WinMetrics& metrics) { S().metrics = metrics; }

Rect GetWorkArea() { return S().metrics.workArea; }

// Metrics for a character screen: 80 by 25 cells give 640 by 400 pixels, and nearly every frame
// part is one cell thick, in line with CellFrameInsets.
WinMetrics WinMetricsForCells(int columns, int rows) {
  WinMetrics m;
  m.cellFrames = true;
  m.cellWidth = 8;
  m.cellHeight = 16;
  m.screen = Rect{0, 0, columns * m.cellWidth, rows * m.cellHeight};
  m.workArea = m.screen;
  m.captionHeight = m.menuBarHeight = m.cellHeight;
  m.borderWidth = m.dlgFrameWidth = m.thickFrameWidth = m.cellWidth;
  m.clientEdgeWidth = 0;
  m.scrollBarSize = m.cellWidth;
  return m;
}

void WinScreenResize(int columns, int rows) {
  WinState& s = S();
  s.metrics.screen = Rect{0, 0, columns * s.metrics.cellWidth, rows * s.metrics.cellHeight};
  s.metrics.workArea = s.metrics.screen;
  const Rect area = s.metrics.workArea;
  // Runs over a copy because resizing calls handlers that may reorder, create or destroy windows;
  // each handle is looked up again before use.
  for (Hwnd t : std::vector<Hwnd>(s.zorder)) {
    Window* w = Live(t);
    if (w && (w->style & WS_MAXIMIZE)) {
      SetWindowPos(t, HWND_TOP, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FrontEndNotifyChanged(t);
  }
}

bool GetWindowInsets(Hwnd h, Rect* out) {
  Window* w = W(h);
  if (!w || !out) return false;
  *out = Insets(*w);
  return true;
}

Size GetTextExtent(std::string_view text) {
  const WinMetrics& m = S().metrics;
  // Counts one cell per byte, so a UTF-8 character of several bytes measures wider than one cell.
  return Size{static_cast<int>(text.size()) * m.cellWidth, m.cellHeight};
}

TextMetrics GetScreenTextMetrics() {
  const WinMetrics& m = S().metrics;
  return TextMetrics{m.cellWidth - 1, m.cellHeight - 3};
}

Point GetCursorPos() { return S().cursor; }

// Only records the position, with no message and no limit to the screen.
void SetCursorPos(Point p) { S().cursor = p; }

// ---- Painting --------------------------------------------------------------------------------

bool PaintClear(Hwnd h) {
  Window* w = W(h);
  if (!w) return false;
  w->paint.clear();
  FrontEndNotifyChanged(h);
  return true;
}

bool PaintFill(Hwnd h, Rect rect, uint32_t colour) {
  Window* w = W(h);
  if (!w) return false;
  // A fill that covers the whole client area replaces everything painted before it.
  Rect client;
  GetClientRect(h, &client);
  // Dropping the hidden operations also keeps the list from growing when a window repaints itself
  // completely again and again.
  if (rect.left <= 0 && rect.top <= 0 && rect.right >= client.right && rect.bottom >= client.bottom) w->paint.clear();
  PaintOp op;
  op.kind = PaintOp::Kind::kFill;
  op.rect = rect;
  op.colour = colour;
  w->paint.push_back(std::move(op));
  FrontEndNotifyChanged(h);
  return true;
}

bool PaintText(Hwnd h, Rect rect, std::string_view text, uint32_t colour, int align) {
  Window* w = W(h);
  if (!w) return false;
  PaintOp op;
  op.kind = PaintOp::Kind::kText;
  op.rect = rect;
  op.colour = colour;
  op.align = align;
  op.text = std::string(text.substr(0, text.find('\0')));
  w->paint.push_back(std::move(op));
  FrontEndNotifyChanged(h);
  return true;
}

bool PaintCentredLines(Hwnd h, const std::vector<std::string>& lines, uint32_t background, uint32_t colour) {
  Rect client;
  if (!GetClientRect(h, &client)) return false;
  // Covers the whole client area, so the previous paint list is dropped and only these lines
  // remain.
  PaintFill(h, client, background);
  const int cell = S().metrics.cellHeight;
  const int n = static_cast<int>(lines.size());
  // Whole rows: the block starts on a row boundary, so no line lands at half a cell.
  int top = ((client.Height() / std::max(cell, 1) - n) / 2) * cell;
  // With a client height of 400 and 16-pixel rows, 3 lines start at row (25 - 3) / 2 = 11, pixel
  // 176. More lines than rows would give a negative start, so they begin at the top and run past
  // the bottom.
  top = std::max(top, 0);
  for (const std::string& line : lines) {
    PaintText(h, Rect{0, top, client.right, top + cell}, line, colour, 1);
    top += cell;
  }
  return true;
}

std::vector<PaintOp> GetPaintOps(Hwnd h) {
  Window* w = W(h);
  return w ? w->paint : std::vector<PaintOp>{};
}

// ---- Menus on windows ----------------------------------------------------------------------

bool SetMenu(Hwnd h, Hmenu menu) {
  Window* w = Live(h);
  if (!w || (w->style & WS_CHILD)) return false;
  // An empty menu is allowed and detaches the current one. The replaced menu isn't destroyed and
  // stays with the caller, whereas the one attached at the end goes with the window.
  if (menu && !IsMenu(menu)) return false;
  w->menu = menu;
  FrontEndNotifyChanged(h);
  return true;
}

Hmenu GetMenu(Hwnd h) {
  Window* w = W(h);
  // The menu may have been destroyed while attached; its handle is then not returned.
  if (!w || (w->style & WS_CHILD) || !IsMenu(w->menu)) return {};
  return w->menu;
}

// ---- Whole system --------------------------------------------------------------------------

void WinSystemReset() {
  // Drops all windows at once without sending them any message.
  WinState& s = S();
  s = WinState{};
  // Set by hand so that the next S() doesn't register the predefined classes; that is done
  // explicitly at the end, once the control state has been reset too.
  s.ready = true;
  WinCtlReset();
  WinQueueReset();
  WinMenuReset();
  ImageReset();
  FrontEndInstall(nullptr);
  WinCtlRegisterClasses();
}

}  // namespace plat

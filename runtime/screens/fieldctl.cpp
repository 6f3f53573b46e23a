// Screen windows and field controls: the window kinds, sizing a new window from the cell layout
// against the work area, the labels and field controls of the current screen, and the focus and
// selection helpers the key dispatch and the field engine use.
// Owns nothing beyond the controls it creates, which die with their window.
#include "runtime/screens/fieldctl.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr std::array<const char*, kWinKindCount> kKindNames = {
    "", "LnMant", "Mant", "MantDlg", "Grid", "Dialogx", "DevSel", "Progress", "", "", "", ""};
constexpr std::array<uint32_t, kWinKindCount> kKindStyles = {
    kWinKindStylePlain, kWinKindStylePlain, kWinKindStylePlain, kWinKindStyleModal,
    kWinKindStyleModal, kWinKindStyleModal, kWinKindStyleModal, kWinKindStyleModal,
    kWinKindStylePlain, kWinKindStyleModal, kWinKindStyleModal, 0};

bool _isNumericType(char type) { return type == 'N' || type == 'L' || (type >= '1' && type <= '9'); }

// Characters an edit takes: the stored length, but room for what a user writes in a date's or a
// number's place that is longer than the field: a four-digit year, a sign, a decimal separator
// and thousands separators. What does not fit is then refused when the field is left, rather
// than cut while typing.
constexpr uint16_t kDateInputMin = 10;    // DD/MM/YYYY
constexpr uint16_t kNumberInputMin = 20;  // more than the integer digits any field holds

uint16_t _inputLimit(const ScreenFieldDef& field) {
  const char t = field.type;
  if (t == 'D' || t == 'F') return std::max(field.length, kDateInputMin);
  if (t == 'N' || (static_cast<uint8_t>(t) < 'A')) {
    return std::max<uint16_t>(static_cast<uint16_t>(field.length + field.length / 3 + 2), kNumberInputMin);
  }
  return field.length;
}

plat::Hwnd _currentWindow() {
  WindowRecord w = WinCurrent();
  return w.window ? w.window : WinStackTop();
}

}  // namespace

// Window kinds ----------------------------------------------------------------------------------

StrPair WinKindName(uint16_t kind) {
  return kind < kWinKindCount ? StrFromText(kKindNames[kind]) : kStrEmpty;
}

bool WinKindStyle(uint16_t kind, uint32_t* style) {
  if (kind >= kWinKindCount) return false;
  *style = kKindStyles[kind];
  return true;
}

plat::Hwnd ScreenWindowCreate(uint16_t kind, uint16_t flags, StrPair caption, plat::Hmenu menu,
                              int32_t columns, int32_t rows, plat::WndProc proc) {
  uint32_t style = 0;
  if (!WinKindStyle(kind, &style)) {
    ErrSet(1, kModScreens, kStatusDataError, kStatusDataError);
    return plat::Hwnd{};
  }
  if (StrIsStatus(caption)) caption = kStrEmpty;
  // The class: the kind's name and the product code, or the caption when both are empty.
  std::string product(StrView(StrListItem(DynStrGet(kSlotIdentity, kIdentAppId), ':', 1)));
  std::string className = std::string(kKindNames[kind]) + product;
  if (className.empty()) className = std::string(StrView(caption));
  if (className.empty()) {
    ErrSet(1, kModScreens, kStatusDataError, kStatusDataError);
    return plat::Hwnd{};
  }

  const plat::Size client = WinCellsSize(columns, rows);
  const plat::Size outer = WinFrameSize(client, kind, static_cast<bool>(menu));
  const plat::Size work = WinClientSize(plat::Hwnd{});
  const CellSize cell = WinCellSize();
  // A window only a little off the work area is given exactly the work area.
  plat::Size fitted = std::abs(outer.cy - work.cy) < cell.height && std::abs(outer.cx - work.cx) < cell.width
                          ? work
                          : WinSizeFit(outer, work);
  // The room added for a second scroll bar may take a cut side past the work area again; a
  // window larger than the screen would hide its last rows, the status line among them.
  fitted.cx = std::min(fitted.cx, work.cx);
  fitted.cy = std::min(fitted.cy, work.cy);
  plat::Point pos = WinNewPos(flags);
  pos.x = std::min(pos.x, std::max(0, work.cx - fitted.cx));
  pos.y = std::min(pos.y, std::max(0, work.cy - fitted.cy));
  const plat::Size content = WinScrollBarsFit(outer, fitted, cell);
  const bool horizontal = fitted.cx + cell.width < content.cx;
  const bool vertical = fitted.cy + cell.height / 2 < content.cy;
  if (horizontal) style |= plat::WS_HSCROLL;
  if (vertical) style |= plat::WS_VSCROLL;

  plat::Hwnd h = WinCreate(StrPair{className.data(), static_cast<uint16_t>(className.size())}, caption, style,
                           pos.x, pos.y, fitted.cx, fitted.cy, menu, proc);
  if (!h) return h;
  // A class keeps the procedure of its first window; each window keeps the one it was made with.
  if (proc != nullptr && plat::GetWindowProc(h) != proc) plat::SetWindowProc(h, proc);
  // A window left off a full stack has no entry: the top one's show mode is not its own.
  if (WinStackTop() == h) WinStackShow(kind == kWinKindMaximised ? kWinShowMaximised : 1);
  WinScrollBarSet(h, plat::SB_HORZ, horizontal, content.cx - fitted.cx);
  WinScrollBarSet(h, plat::SB_VERT, vertical, content.cy - fitted.cy);
  return h;
}

// Field controls --------------------------------------------------------------------------------

int32_t WinEditWidth(int32_t n) {
  const int32_t cw = WinCellSize().width;
  const int32_t q = n / 10 + (n % 10 > 5 ? 1 : 0);
  return n * cw - (q - 1) * (cw / 2);
}

uint32_t ScreenFieldStyle(const ScreenRecord& screen, uint16_t n, ScreenFieldDef& field) {
  // Style bits are or-ed: an L field's alignment bit must not add up to ES_MULTILINE.
  uint32_t style = kFieldCtlBaseStyle;
  if (field.type == 'L') style |= plat::ES_RIGHT;
  const bool readOnly = screen.docTypeField != 0 && n == screen.docTypeField;
  if (field.editOrder == 0 || readOnly) return style | plat::ES_READONLY;
  if (field.type == 'P') {
    field.type = 'A';
    return style | plat::ES_PASSWORD;
  }
  if (_isNumericType(field.type)) style |= plat::ES_RIGHT;
  return style;
}

Status ScreenFieldControlCreate(ScreenRecord& screen, uint16_t n, int32_t x, int32_t y,
                                ScreenFieldDef& field, uint16_t mode) {
  if (field.editOrder == kScreenEditHidden) return kStatusOk;
  const plat::Hwnd parent = WinStackTop();
  if (!parent) return kStatusDataError;
  const CellSize cell = WinCellSize();
  const bool lineMode = (mode & kFieldCtlLineMode) != 0;
  int32_t height = cell.height;
  if (lineMode) {
    height = cell.height - cell.height / 8;
  } else {
    x -= std::max(1, cell.width / 4);
  }
  const bool checkbox = field.type == 'L' && VarSysTest(kSysAuxStat, kAuxStatCheckboxes);
  const uint32_t style = ScreenFieldStyle(screen, n, field);
  const int32_t id = kIdFieldBase + n;
  plat::Hwnd control;
  if (checkbox) {
    // A plain checkbox: the check changes only when the field says so.
    control = plat::CreateWindowEx(0, "BUTTON", "", (style & ~plat::BS_TYPEMASK & ~plat::BS_BITMAP) | plat::BS_CHECKBOX,
                                   x, y, kCheckboxCells * cell.width, height, parent, static_cast<uint64_t>(id));
    if (!control) return kStatusDataError;
    ScreenControlSubclass(control, kCtlKindCheckbox);
  } else {
    const int32_t width = std::max(WinEditWidth(field.width), kFieldCtlMinWidth);
    control = plat::CreateWindowEx(lineMode ? 0 : plat::WS_EX_CLIENTEDGE, "EDIT", "", style, x, y, width, height,
                                   parent, static_cast<uint64_t>(id));
    if (!control) return kStatusDataError;
    ScreenControlSubclass(control, kCtlKindEdit);
    plat::SendMessage(control, plat::EM_LIMITTEXT, _inputLimit(field), 0);
    WinFontApply(control, kFontApplyTable);
  }
  if (lineMode) plat::SetWindowPos(control, plat::HWND_TOPMOST, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
  field.control = control;
  return kStatusOk;
}

Status ScreenFieldControlsCreate(uint16_t first, uint16_t last) {
  int32_t current = ScreenCounterGet(kScreenCounterScreen);
  ScreenRecord* screen = current < 0 ? nullptr : ScreenRecordAt(static_cast<uint16_t>(current));
  if (screen == nullptr) return kStatusDataError;
  last = std::min(last, screen->fieldCount);
  for (uint16_t n = std::max<uint16_t>(first, 1); n <= last; ++n) {
    ScreenFieldDef& f = screen->fields[n - 1];
    Status s = ScreenFieldControlCreate(*screen, n, WinColX(f.column), WinRowY(f.row), f, 0);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status ScreenSetWin(ScreenCtlFlag flags) {
  int32_t current = ScreenCounterGet(kScreenCounterScreen);
  ScreenRecord* screen = current < 0 ? nullptr : ScreenRecordAt(static_cast<uint16_t>(current));
  ErrAssert(screen != nullptr, "ScreenSetWin");
  if (screen == nullptr) return kStatusScreenStructError;
  screen->controlFlags = flags;
  if (FlagHas(flags, ScreenCtlFlag::kTextsOnly)) return DynStrClear(kSlotWindowTexts);
  // The line fields live in the grid: only the fields around them get controls.
  if (screen->firstLineField == 0 || screen->lastLineField == 0) {
    return ScreenFieldControlsCreate(1, screen->fieldCount);
  }
  Status s = ScreenFieldControlsCreate(1, static_cast<uint16_t>(screen->firstLineField - 1));
  if (s != kStatusOk) return s;
  return ScreenFieldControlsCreate(static_cast<uint16_t>(screen->lastLineField + 1), screen->fieldCount);
}

// Labels ------------------------------------------------------------------------------------

plat::Hwnd ScreenLabelCreate(plat::Hwnd window, uint16_t row, uint16_t column, StrPair text) {
  if (!window || StrIsStatus(text)) return plat::Hwnd{};
  const int32_t id = kIdLabelBase + column + row * WinCellLayoutGet().columns;
  // A label written again at its cell replaces the one there.
  plat::Hwnd old = plat::GetDlgItem(window, id);
  if (old) plat::DestroyWindow(old);
  const CellSize cell = WinCellSize();
  plat::Hwnd label = plat::CreateWindowEx(0, "STATIC", StrView(text), plat::WS_CHILD | plat::WS_VISIBLE | plat::SS_RIGHT,
                                          WinColX(column), WinRowY(row), cell.width * text.len, cell.height,
                                          window, static_cast<uint64_t>(id));
  if (label) WinFontApply(label, kFontApplyTable);
  return label;
}

Status ScreenLabelAdd(uint16_t row, uint16_t column, StrPair text) {
  plat::Hwnd top = WinStackTop();
  if (!ScreenLabelCreate(top, row, column, text)) return 0xFFFF;
  plat::UpdateWindow(top);
  return kStatusOk;
}

// Focus and selection ---------------------------------------------------------------------------

Status ScreenControlShow(uint16_t field, StrPair text, uint16_t flags) {
  plat::Hwnd window = _currentWindow();
  plat::Hwnd control = window ? plat::GetDlgItem(window, kIdFieldBase + field) : plat::Hwnd{};
  if (!control) return kStatusOk;
  plat::SetWindowText(control, StrIsStatus(text) ? std::string_view{} : StrView(text));
  if ((flags & kControlShowCheck) != 0) {
    plat::SendMessage(control, plat::BM_SETCHECK, (flags & 1) != 0 ? plat::BST_CHECKED : plat::BST_UNCHECKED, 0);
  }
  return kStatusOk;
}

Status ScreenControlFocus(int32_t id) {
  const int32_t before = ScreenCounterGet(kScreenCounterWindow);
  plat::Hwnd window = _currentWindow();
  plat::Hwnd control = window ? plat::GetDlgItem(window, id) : plat::Hwnd{};
  if (control) plat::SetFocus(control);
  return ScreenCounterGet(kScreenCounterWindow) != before ? kStatusFocusMoved : kStatusOk;
}

Status ScreenFieldFocus(const WindowRecord& window, uint16_t field) {
  if (field == 0) field = 1;
  const int32_t id = kIdFieldBase + field;
  plat::Hwnd control = window.window ? plat::GetDlgItem(window.window, id) : plat::Hwnd{};
  if (control && plat::GetFocus() != control) {
    Status s = ScreenControlFocus(id);
    if (s == kStatusFocusMoved) return s;
  }
  return ScreenFieldSelectAll(id);
}

Status ScreenFieldSelectAll(int32_t id) {
  int32_t field = id - kIdFieldBase;
  WindowRecord w = WinCurrent();
  if (field > kFieldCtlAddressable) field = w.currentField;
  if (field < 1) return kStatusOk;
  if (w.currentField != field) {
    Status s = gScreenFieldCurrentSet(static_cast<uint16_t>(field));
    if (s != kStatusOk) return s;
  }
  plat::Hwnd window = _currentWindow();
  plat::Hwnd control = window ? plat::GetDlgItem(window, kIdFieldBase + field) : plat::Hwnd{};
  if (control) plat::SendMessage(control, plat::EM_SETSEL, 0, -1);
  return kStatusOk;
}

}  // namespace rt

// Grid windows, grid pads and list views. The list-view slots wrap the platform's report-style
// list view; the document handlers turn list-view events into the verbs of the lines; a grid pad
// is an accept screen whose fields are all line fields, edited row by row over its grid. Owns the
// list-view table, the running pad and the document-type choice remembered between combos.
#include "runtime/screens/gridwin.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

// The grid of a window that has none: never kGridCurrent, which would pick another window's grid.
constexpr int16_t kNoWindowGrid = -2;
// The field types whose columns are aligned right; ListViewTypeRight looks a type up here, and a
// type not listed is aligned left.
constexpr char kRightTypes[] = "NL123456789";
constexpr char kPopupMessage[] = "0026 Visualizar,Insertar,Eliminar,Buscar";
// One code per item of kPopupMessage, in the same order, so the two must be changed together: the
// third item, Eliminar, takes the 6.
constexpr std::array<uint16_t, 4> kPopupCodes = {1, 7, 6, 9};  // added to 100 by the choice
constexpr int32_t kCellInsetFirst = kListViewCellInsetFirst;
constexpr int32_t kCellInset = kListViewCellInset;
constexpr int32_t kIdLineCounter = 1480;
// Sub-codes of kActVerb: KeyCodeMake joins them to the action to run a verb, and KeyCodeSub takes
// them out again in the pad's handler.
constexpr uint8_t kVerbPrv = 3, kVerbNxt = 5, kVerbFnd = 7, kVerbIns = 9, kVerbDel = 10, kVerbDde = 16,
                  kVerbPrn = 17;
// The pad's handler answers with these bits in place of a plain status: cancelling or confirming
// gives the first, a window that is already closing the second.
constexpr Status kAnswerClose = kActionCloseBit;
constexpr Status kAnswerCloseOk = kActionCloseOkBit;
constexpr uint16_t kRefreshFocus = 118;

// A slot has no "in use" mark: it is free when its window handle no longer names a window, so a
// list view destroyed along with its parent frees its slot by itself.
std::array<ListViewSlot, kListViewSlots> gViews{};
// Index from 0 into the document type list. It outlives the combo, so the next combo opens on the
// type chosen last; MovsDocTypeCombo clamps it when the new list is shorter.
int32_t gDocTypeChoice = 0;

// The grid pad running now (modal, so one at a time).
struct PadState {
  // -1 while no pad runs; confirming, closing and the pad's action handler all refuse to work
  // then.
  int16_t grid = -1;
  plat::Hwnd window;
  uint16_t screen = 0;
  uint16_t record = 0;
  // Optional; when set, it is asked last at confirmation and can refuse it.
  GridPadExtraFn extra = nullptr;
  AcceptFields fields;
  // Set by LinsGridPadConfirm and read by LinsGridPadRun after the window has gone, which makes it
  // the one thing that tells a confirmed pad from a cancelled one.
  bool confirmed = false;
  // True once the window itself is closing, so that LinsGridPadClose does not have the grid take
  // down the same window.
  bool closing = false;
  std::string table;  // the table of the last confirmed pad
};
PadState gPad;

// Copies the text out of temporary storage, so it stays valid after the mark is released; a pair
// that carries a status instead of text becomes an empty string.
std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

// The gate of the list-view functions: null for a number out of range and for a slot whose window
// is gone, so each caller has to test the result.
ListViewSlot* _view(int16_t n) {
  if (n < 0 || n >= kListViewSlots) return nullptr;
  ListViewSlot& v = gViews[static_cast<size_t>(n)];
  return plat::IsWindow(v.window) ? &v : nullptr;
}

// A slot number left in the window record after its grid was released counts as no grid too. The
// answer is then negative, which is why callers test for grid >= 0.
int16_t _windowGrid() {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr || w->gridSlot == kGridNone || GridSlotGet(static_cast<int16_t>(w->gridSlot)) == nullptr) {
    return kNoWindowGrid;
  }
  return static_cast<int16_t>(w->gridSlot);
}

// Only the low three bits of recordState are the editing state; without a current window the state
// reads as 0.
uint8_t _state() {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  return w == nullptr ? 0 : static_cast<uint8_t>(w->recordState & 7);
}

// Replaces the whole of recordState, not just the three bits that _state reads.
void _stateSet(uint8_t state) {
  if (WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr) w->recordState = state;
}

// Goes to the document windows' handler when one is installed, otherwise to the maintenance
// screens' MantAction.
Status _movsAction(KeyCode code) {
  return gScreensDoors.movsAction != nullptr ? gScreensDoors.movsAction(code) : MantAction(code);
}

Status _stateShow(Status s, plat::Hwnd window) {
  return gScreensDoors.movsStateShow != nullptr ? gScreensDoors.movsStateShow(s, window) : s;
}

// The verb move of a document outside its lines. Without the document windows there is no
// document to move in: refused (148) and noted, never answered as a move that was made.
Status _verbMove(KeyCode action) {
  if (gScreensDoors.movsVerbMove != nullptr) return gScreensDoors.movsVerbMove(action);
  constexpr char kNote[] = "MovsVerbMove";
  // The size of the array counts the terminating zero, which is no part of the text, hence the
  // minus one.
  return ErrIncidentNote(kStatusFeatureRemoved, StrPair{kNote, sizeof kNote - 1}, true);
}

// A click in the list view: the row clicked, or past the last row when none is selected.
Status _gridClicked(const GridRecord& g) {
  const uint16_t selected = ListViewSelection(g.listView);
  return MovsGridLineSelect(selected == kListViewNoSelection ? g.rowCount : static_cast<uint16_t>(selected + 1));
}

// The list view taking the focus puts the window into line editing at the selected row.
Status _gridFocused(GridRecord& g) {
  // A window already editing lines is left alone; otherwise each return of the focus to the list
  // view would enter the line again.
  if (_state() == kMantLines) return kStatusOk;
  const uint16_t selected = ListViewSelection(g.listView);
  // The row is set before the control-line call so that the call works on the row the user picked.
  // The state then becomes kMantLines whatever that call answers, and its status is passed on.
  if (selected != kListViewNoSelection) g.currentRow = static_cast<uint16_t>(selected + 1);
  const Status s = MovsLinsControlLine(kLinsFocus);
  _stateSet(kMantLines);
  return s;
}

// The current field's control focused again, as the user left it.
void _focusCurrent() {
  if (const WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr && w->currentField != 0) {
    ScreenFieldFocus(*w, w->currentField);
  }
}

// The line field shown in the column under the mouse cursor (the first one when none).
uint16_t _fieldAtCursor(int16_t grid) {
  const GridRecord* g = GridSlotGet(grid);
  // Without line fields the lineFields - 1 below would wrap round to 65535 and no longer limit the
  // index.
  if (g == nullptr || g->lineFields == 0) return 0;
  const uint16_t column = ListViewColumnAtCursor(g->listView);
  // The column is limited to the last line field: column 7 in a grid of 4 line fields uses entry
  // 3.
  return g->columnScreenFields[std::min<uint16_t>(column, static_cast<uint16_t>(g->lineFields - 1))];
}

void _lineCounterShow(const GridRecord& g) {
  const WindowRecord w = WinCurrent();
  if (!w.window) return;
  std::string text = " " + std::to_string(g.currentRow) + " / " + std::to_string(g.rowCount);
  // Long counters lose their blanks to fit the control: " 3 / 12" has 7 characters and stays,
  // while " 12 / 340" has 9 and becomes "12/340".
  if (text.size() > 7) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  // Windows without a counter control are passed over.
  if (plat::GetDlgItem(w.window, kIdLineCounter)) WinDlgItemTextSet(w.window, kIdLineCounter, StrPairOf(text));
}

// A grid event's popup choice and verbs shared by documents and pads.
uint16_t _popupCode(plat::Hwnd window, uint16_t code) {
  // Only the popup event opens the menu; other codes pass through unchanged. Leaving the menu
  // without a choice gives 0.
  if (code != kGridEvPopup) return code;
  const uint16_t choice = GridPopupChoose(window);
  return choice == 0 ? 0 : choice;
}

}  // namespace

// List views ------------------------------------------------------------------------------------

int16_t ListViewCreate(plat::Hwnd parent, int32_t left, int32_t top, int32_t width, int32_t height) {
  // Takes the first slot whose window is gone. The answer is the slot number, which also sets the
  // control's id, or -1 when all slots are taken or the window cannot be created.
  for (int16_t n = 0; n < kListViewSlots; ++n) {
    ListViewSlot& v = gViews[static_cast<size_t>(n)];
    if (plat::IsWindow(v.window)) continue;
    // The frame of the platform's dialog style would take a cell off each side of the rows the
    // terminal draws; the list view draws its own header and lines instead.
    const uint32_t style = plat::WS_CHILD | plat::WS_TABSTOP | plat::LVS_SINGLESEL | plat::LVS_REPORT |
                           plat::LVS_SHOWSELALWAYS;
    // The style has no visible flag, so the list view starts hidden; ListViewShow, which
    // ListViewCellSet calls, brings it up.
    plat::Hwnd h = plat::CreateWindowEx(0, "SysListView32", "", style, left, top, width, height, parent,
                                        static_cast<uint64_t>(kListViewIdBase + n));
    // The slot has not been touched yet, so a failed creation leaves it free.
    if (!h) return -1;
    plat::SendMessage(h, plat::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                      plat::LVS_EX_FULLROWSELECT | plat::LVS_EX_HEADERDRAGDROP | plat::LVS_EX_GRIDLINES);
    WinFontApply(h, kFontApplyTable);
    // The position is kept because ListViewCellRect computes cell rectangles from it, in the
    // coordinates of the parent.
    v = ListViewSlot{h, 0, left, top};
    return n;
  }
  return -1;
}

void ListViewDestroy(int16_t n) {
  if (n == kListViewAll) {
    for (int16_t i = 0; i < kListViewSlots; ++i) ListViewDestroy(i);
    return;
  }
  if (n < 0 || n >= kListViewSlots) return;
  ListViewSlot& v = gViews[static_cast<size_t>(n)];
  // A window already being destroyed must not be destroyed a second time, which can happen when
  // this runs from its own teardown. The slot is emptied in either case.
  if (plat::IsWindow(v.window) && !plat::IsWindowDestroying(v.window)) plat::DestroyWindow(v.window);
  v = ListViewSlot{};
}

ListViewSlot* ListViewSlotGet(int16_t n) { return _view(n); }

bool ListViewTypeRight(char type) { return type != 0 && std::string_view(kRightTypes).find(type) != std::string_view::npos; }

Status ListViewColumnAdd(int16_t n, uint16_t column, StrPair title, char type, int32_t width) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return kStatusDataError;
  // The column structure only points at the title, so this copy has to live until the insert
  // message has returned.
  const std::string text = _str(StrTrim(title, kTrimBoth));
  plat::LvColumn c;
  c.mask = plat::LVCF_FMT | plat::LVCF_WIDTH | plat::LVCF_TEXT;
  c.fmt = ListViewTypeRight(type) ? plat::LVCFMT_RIGHT : plat::LVCFMT_LEFT;
  // The first column is made two pixels wider than asked; code that adds up widths must read them
  // back with ListViewColumnWidth.
  c.cx = width + (column == 0 ? 2 : 0);
  c.text = text.c_str();
  return plat::SendMessage(v->window, plat::LVM_INSERTCOLUMN, column, plat::PtrParam(&c)) < 0 ? kStatusDataError
                                                                                                  : kStatusOk;
}

// A cleared view keeps one empty row, so its item count is 1 and not 0.
Status ListViewClear(int16_t n) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return kStatusDataError;
  plat::SendMessage(v->window, plat::LVM_DELETEALLITEMS, 0, 0);
  plat::LvItem it;
  it.mask = plat::LVIF_TEXT;
  it.item = 0;
  it.text = "";
  plat::SendMessage(v->window, plat::LVM_INSERTITEM, 0, plat::PtrParam(&it));
  v->itemCount = 1;
  return kStatusOk;
}

Status ListViewCellSet(int16_t n, uint16_t row, uint16_t column, StrPair text) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return kStatusDataError;
  // The count is asked of the control rather than taken from the slot, whose itemCount is only
  // brought up to date below.
  auto count = static_cast<uint16_t>(plat::SendMessage(v->window, plat::LVM_GETITEMCOUNT, 0, 0));
  // Row counts from 0, so rows are added until the count exceeds it: with 2 items, writing to row
  // 4 inserts items 2, 3 and 4 and leaves a count of 5.
  while (count <= row) {
    plat::LvItem it;
    it.mask = plat::LVIF_TEXT;
    it.item = count;
    it.text = "";
    plat::SendMessage(v->window, plat::LVM_INSERTITEM, 0, plat::PtrParam(&it));
    ++count;
  }
  v->itemCount = count;
  const std::string t = _str(text);
  plat::LvItem it;
  it.subItem = column;
  it.text = t.c_str();
  plat::SendMessage(v->window, plat::LVM_SETITEMTEXT, row, plat::PtrParam(&it));
  // Writing a cell is what makes a new list view visible; later calls find it visible and change
  // nothing.
  ListViewShow(n, true);
  return kStatusOk;
}

uint16_t ListViewSelection(int16_t n) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return kListViewNoSelection;
  // Starting from -1 makes the search include item 0. The view allows a single selection, so the
  // first hit is the only one.
  const plat::LRESULT at = plat::SendMessage(v->window, plat::LVM_GETNEXTITEM, static_cast<plat::WPARAM>(-1),
                                             plat::LVNI_SELECTED);
  return at < 0 ? kListViewNoSelection : static_cast<uint16_t>(at);
}

Status ListViewSelect(int16_t n, uint16_t item, bool on) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return kStatusDataError;
  plat::LvItem it;
  it.state = on ? (plat::LVIS_SELECTED | plat::LVIS_FOCUSED) : 0;
  // The mask names both bits even when they are being cleared, since the control changes only the
  // bits in the mask.
  it.stateMask = plat::LVIS_SELECTED | plat::LVIS_FOCUSED;
  plat::SendMessage(v->window, plat::LVM_SETITEMSTATE, item, plat::PtrParam(&it));
  if (on) plat::SendMessage(v->window, plat::LVM_ENSUREVISIBLE, item, 0);
  return kStatusOk;
}

plat::Rect ListViewCellRect(int16_t n, uint16_t item, uint16_t column) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return plat::Rect{};
  int32_t x = v->left;
  for (uint16_t c = 0; c < column; ++c) x += ListViewColumnWidth(n, c);
  const int32_t cell = WinCellSize().height;
  // The header takes the first row of the view.
  const int32_t y = v->top + (static_cast<int32_t>(item) - ListViewTopRow(n) + 1) * cell;
  return plat::Rect{x + (column == 0 ? kCellInsetFirst : kCellInset), y, x + ListViewColumnWidth(n, column), y + cell};
}

int32_t ListViewTopRow(int16_t n) {
  ListViewSlot* v = _view(n);
  return v == nullptr ? 0 : static_cast<int32_t>(plat::SendMessage(v->window, plat::LVM_GETTOPINDEX, 0, 0));
}

// Scrolls by asking for a row just outside the page to be made visible, and answers the top row
// actually reached, which can be less far than asked at either end.
int32_t ListViewScroll(int16_t n, int32_t rows) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return 0;
  const int32_t top = ListViewTopRow(n);
  const auto page = static_cast<int32_t>(plat::SendMessage(v->window, plat::LVM_GETCOUNTPERPAGE, 0, 0));
  const auto count = static_cast<int32_t>(plat::SendMessage(v->window, plat::LVM_GETITEMCOUNT, 0, 0));
  if (rows > 0) {
    // With top 10, pages of 8 rows and 3 rows to go, row 20 is made visible and the top becomes
    // 13. The limit is the last item; an empty view gives -1 and nothing is sent.
    const int32_t last = std::min(count - 1, top + page - 1 + rows);
    if (last >= 0) plat::SendMessage(v->window, plat::LVM_ENSUREVISIBLE, static_cast<plat::WPARAM>(last), 0);
  } else if (rows < 0) {
    plat::SendMessage(v->window, plat::LVM_ENSUREVISIBLE, static_cast<plat::WPARAM>(std::max(0, top + rows)), 0);
  }
  return ListViewTopRow(n);
}

uint16_t ListViewColumnAtCursor(int16_t n) {
  ListViewSlot* v = _view(n);
  if (v == nullptr) return 0;
  plat::Point p = plat::GetCursorPos();
  if (!plat::ScreenToClient(v->window, &p)) return 0;
  const auto columns = static_cast<uint16_t>(plat::SendMessage(v->window, plat::LVM_GETCOLUMNCOUNT, 0, 0));
  int32_t x = 0;
  for (uint16_t c = 0; c < columns; ++c) {
    // Adds up the widths until the sum passes the cursor: with columns of 50 and 80, a cursor at
    // 60 is beyond 50 but below 130, so it is column 1. A cursor left of the view or right of the
    // last column gives 0, the same as the first column.
    x += ListViewColumnWidth(n, c);
    if (p.x < x) return p.x < 0 ? 0 : c;
  }
  return 0;
}

int32_t ListViewColumnWidth(int16_t n, uint16_t column) {
  ListViewSlot* v = _view(n);
  return v == nullptr ? 0 : static_cast<int32_t>(plat::SendMessage(v->window, plat::LVM_GETCOLUMNWIDTH, column, 0));
}

plat::Point ListViewItemPosition(int16_t n, uint16_t item) {
  const plat::Rect r = ListViewCellRect(n, item, 0);
  // Takes off the inset that ListViewCellRect added for column 0, giving the outer left edge of
  // the row.
  return plat::Point{r.left - kCellInsetFirst, r.top};
}

plat::Rect ListViewClientRect(int16_t n) {
  plat::Rect r{};
  if (ListViewSlot* v = _view(n); v != nullptr) plat::GetClientRect(v->window, &r);
  return r;
}

void ListViewShow(int16_t n, bool show) {
  if (ListViewSlot* v = _view(n); v != nullptr && plat::IsWindowVisible(v->window) != show) {
    plat::ShowWindow(v->window, show ? plat::SW_SHOW : plat::SW_HIDE);
  }
}

// Document windows ---------------------------------------------------------------------------------

uint16_t GridPopupChoose(plat::Hwnd window) {
  // The message text is temporary; going back to this mark after the menu releases it.
  const uint16_t m = TmpMark(kTmpCurrent);
  const uint16_t choice = MenuPopupChoose(window, MsgText(kPopupMessage), nullptr);
  TmpMark(m);
  // Also keeps the index into kPopupCodes in range should the menu text offer more items than
  // there are codes.
  if (choice == 0 || choice > kPopupCodes.size()) return 0;
  return static_cast<uint16_t>(kGridEvPopup + kPopupCodes[choice - 1]);
}

Status MovsGridRowEnter(plat::Hwnd, uint16_t grid) {
  GridRecord* g = GridSlotGet(static_cast<int16_t>(grid));
  if (g == nullptr) return kStatusDataError;
  const uint16_t selected = ListViewSelection(g->listView);
  const uint16_t field = _fieldAtCursor(static_cast<int16_t>(grid));
  // Moving to another row needs the old line to be left first. If leaving is refused, its status
  // is returned while currentRow still names the old line, so the user stays on it.
  if (selected != kListViewNoSelection && selected + 1u != g->currentRow) {
    Status s = MovsLinsLeaveLine(static_cast<int16_t>(grid));
    if (s != kStatusOk) return s;
    GridRowEditClose(static_cast<int16_t>(grid));
    // One row past the last is allowed, where a new line begins: with 5 rows, selecting item 9
    // gives row 6.
    g->currentRow = static_cast<uint16_t>(std::min<uint32_t>(selected + 1u, static_cast<uint32_t>(g->rowCount) + 1));
  }
  _stateSet(kMantLines);
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
  Status s = MovsLinsLineEnter(kLinsPrevious);
  // Only a fatal status stops here; a lesser one still moves the focus to the clicked field and is
  // then returned.
  if (s >= kStatusFatal) return s;
  if (field != 0) {
    // The window record is looked up after the line has been entered, not held across the calls
    // above.
    if (WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr) {
      w->currentField = field;
      ScreenFieldFocus(*w, field);
    }
  }
  return s;
}

// Makes line n the current one. A number outside 1 to rowCount changes nothing and answers
// kStatusOk, so callers may step past either end without checking.
Status MovsGridLineSelect(uint16_t n) {
  const int16_t grid = _windowGrid();
  GridRecord* g = GridSlotGet(grid);
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (g == nullptr || w == nullptr) return kStatusDataError;
  // Marks the window for the length of this call; the paths below must all reach the end of the
  // function, where the mark is taken off.
  w->flags |= kWinRecLineSelect;
  Status s = kStatusOk;
  // A click on the current line does not leave it: an open row editor has its contents taken, and
  // the focus goes to the field under the mouse if that succeeded.
  if (n == g->currentRow) {
    if (GridRowEditIsOpen(grid)) s = GridRowTake(grid);
    const uint16_t field = _fieldAtCursor(grid);
    if (s == kStatusOk && field != 0 && GridRowEditIsOpen(grid)) ScreenFieldFocus(*w, field);
  } else if (n >= 1 && n <= g->rowCount) {
    // The old line must accept being left before its editor is closed and the number changes; a
    // refusal keeps the editor, the current row and the system variable as they were.
    s = MovsLinsLeaveLine(grid);
    if (s == kStatusOk) {
      GridRowEditClose(grid);
      g->currentRow = n;
      // The line-number variable has to follow currentRow before the fields are transferred.
      VarSysSet(kSysLNum, static_cast<int16_t>(n));
      ListViewSelect(g->listView, static_cast<uint16_t>(n - 1), true);
      s = GridFieldsTransfer(0, grid);
      _lineCounterShow(*g);
    }
  }
  // The record is fetched again because the calls above may have closed the window.
  if ((w = WinRecordAt(kWinRecCurrent)) != nullptr) w->flags &= ~kWinRecLineSelect;
  return s;
}

Status MovsGridAction(plat::Hwnd window, uint16_t grid, uint16_t code) {
  GridRecord* g = GridSlotGet(static_cast<int16_t>(grid));
  ErrAssert(g != nullptr && WinRecordAt(kWinRecCurrent) != nullptr, "MovsGridAction");
  if (g == nullptr) return kStatusScreenStructError;
  code = _popupCode(window, code);
  Status s = kStatusOk;
  switch (code) {
    case kGridEvView: s = MovsGridRowEnter(window, grid); break;
    // The verbs go through ScreenActionRun, so they take the same path as verbs given from the
    // screen itself.
    case kGridEvPrint: s = ScreenActionRun(KeyCodeMake(kActVerb, kVerbPrn)); break;
    case kGridEvDelete: s = ScreenActionRun(KeyCodeMake(kActVerb, kVerbDel)); break;
    case kGridEvInsert: s = ScreenActionRun(KeyCodeMake(kActVerb, kVerbIns)); break;
    case kGridEvDocDelete: s = ScreenActionRun(KeyCodeMake(kActVerb, kVerbDde)); break;
    case kGridEvFind: s = ScreenActionRun(KeyCodeMake(kActVerb, kVerbFnd)); break;
    case kGridEvClick: s = _gridClicked(*g); break;
    case kGridEvFocus: s = _gridFocused(*g); break;
    case kGridEvEscape: s = MovsActionWin(kActCancel); break;
    case kGridEvUpDown: {
      const int16_t key = VarSysGet(kSysLastKey);
      if (key == kKeyUp && g->currentRow > 1) s = MovsGridLineSelect(static_cast<uint16_t>(g->currentRow - 1));
      if (key == kKeyDown) s = MovsGridLineSelect(static_cast<uint16_t>(g->currentRow + 1));
      break;
    }
    default: break;
  }
  if (s == kStatusOk) LinsGridRefresh(plat::Hwnd{});
  return s;
}

// Flag 1 shows the combo of document types or, when it is already up, moves its choice by the last
// key; flag 2 removes it. Other flags, and screens without a document type field, do nothing.
Status MovsDocTypeCombo(uint16_t flag, plat::Hwnd window) {
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  const ScreenRecord screen = ScreenCurrent();
  if (w == nullptr || screen.docTypeField == 0) return kStatusOk;
  const uint16_t field = screen.docTypeField;
  if (flag == 2) {
    if (w->comboSlot != kWinNoCombo) WinComboDestroy(w->comboSlot);
    w->comboSlot = kWinNoCombo;
    return kStatusOk;
  }
  if (flag != 1) return kStatusOk;
  const uint16_t m = TmpMark(kTmpCurrent);
  // Copied because the expanded parameter is temporary and the mark is released at once.
  const std::string items = _str(ScreenParamExpand(kParmDocTypeTxt, 0));
  TmpMark(m);
  const uint16_t count = items.empty() ? 0 : StrListCount(StrPairOf(items), ',');
  const bool shown = w->comboSlot != kWinNoCombo && WinComboHandle(w->comboSlot);
  int32_t choice = gDocTypeChoice;
  if (shown) {
    const int16_t key = VarSysGet(kSysLastKey);
    choice = WinComboGetSel(w->comboSlot);
    // The keys move one entry and stop at the ends: with 3 types, Down on index 2 stays at 2. The
    // inner max keeps the upper limit at 0 when the list has become empty.
    if (key == kKeyUp || key == kKeyPgUp) choice = std::max(0, choice - 1);
    if (key == kKeyDown || key == kKeyPgDn) choice = std::min<int32_t>(choice + 1, std::max(0, count - 1));
    WinComboSetSel(w->comboSlot, choice);
  } else {
    // With fewer than two types there is nothing to choose, so no combo is opened.
    if (count < 2) return kStatusOk;
    const ScreenFieldDef def = ScreenFieldAt(field);
    const plat::Hwnd parent = window ? window : w->window;
    const int16_t slot = WinComboCreate(parent, WinRowY(def.row + 1), WinColX(def.column), StrPairOf(items), false);
    if (slot == kComboNone) return kStatusOk;
    // The record is fetched again after the combo's creation, so that the slot is not stored in a
    // record that has gone.
    if ((w = WinRecordAt(kWinRecCurrent)) == nullptr) return kStatusOk;
    w->comboSlot = slot;
    choice = std::clamp<int32_t>(choice, 0, count - 1);
    WinComboSetSel(slot, choice);
  }
  Status s = kStatusOk;
  // A newly opened combo writes its type into the field even when the choice is the remembered
  // one; after that, only a changed choice is written.
  if (choice != gDocTypeChoice || !shown) {
    gDocTypeChoice = choice;
    const uint16_t mark = TmpMark(kTmpCurrent);
    // List items count from 1 and the choice from 0, so choice 0 takes item 1.
    s = ScreenFieldSet(kRefreshFocus, field, StrTrim(StrListItem(StrPairOf(items), ',', static_cast<uint16_t>(choice + 1)), kTrimBoth));
    TmpMark(mark);
  }
  if (shown) {
    if (const WindowRecord* cur = WinRecordAt(kWinRecCurrent); cur != nullptr) ScreenFieldFocus(*cur, field);
  }
  return s;
}

Status MovsActionWin(KeyCode action) {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  ErrAssert(w != nullptr, "MovsActionWin");
  if (w == nullptr) return kStatusScreenStructError;
  // Kept apart because the action may close the window record, while the handle is still needed
  // for _stateShow at the end.
  const plat::Hwnd window = w->window;
  const int16_t grid = _windowGrid();
  Status s = kStatusOk;
  switch (action) {
    case kActCancel:
      s = _movsAction(action);
      // The row editor closes only when the cancel was accepted; a refused one leaves the user in
      // the row.
      if (s == kStatusOk && grid >= 0) GridRowEditClose(grid);
      break;
    case kLinsDown:
    case kLinsUp:
    case kLinsPrevious:
    case kLinsNext:
      // Going to the next line first gives the automatic import its turn, or turns on the grid
      // events when none is installed. Any status below fatal is then dropped, so only a fatal one
      // keeps the move from happening.
      if (action == kLinsNext) {
        if (gScreensDoors.movsAutoImport != nullptr) {
          s = gScreensDoors.movsAutoImport();
        } else {
          VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
        }
        if (s < kStatusFatal) {
          // The redraw mark has to be set before the refresh that follows, so that imported lines
          // appear.
          if (GridRecord* g = GridSlotGet(grid); g != nullptr) g->flags |= kGridRedraw;
          LinsGridRefresh(plat::Hwnd{});
          s = kStatusOk;
        }
        if (s != kStatusOk) break;
      }
      // The same keys serve three places: the type combo while the document type is asked, the
      // grid's lines while lines are edited, and the document's own handler otherwise.
      if (_state() == kMantDocType) {
        s = MovsDocTypeCombo(1, window);
      } else if (_state() == kMantLines && grid >= 0) {
        s = MovsLinsControlLine(action);
      } else {
        s = _movsAction(action);
      }
      break;
    case kGridEnterSearch:
    case kActSelectionOk:
      s = MovsDocTypeCombo(1, window);
      break;
    case kGridLeaveDocType:
      s = MovsDocTypeCombo(2, window);
      break;
    case kLinsSummary:
      // The summary is reached only if the grid lets go of its line; then the screen's default
      // action gets the key, and the document's handler only when the default did not take it.
      s = grid >= 0 ? MovsLinsControlLine(action) : kStatusOk;
      if (s == kStatusOk) {
        s = ScreenActionWinDefault(action);
        if (s == kStatusNotHandled) s = _movsAction(action);
      }
      break;
    case kActFirstFocus:
      s = ScreenActionWinDefault(action);
      // Starts with the record buffers of all dictionary files empty, files being numbered from 1.
      for (uint16_t f = 1; f <= DictFileCount(); ++f) BufClear(f, 0);
      MantPositionSet(kMantClassify);
      break;
    default:
      s = ScreenActionWinDefault(action);
      if (s == kStatusNotHandled) s = _movsAction(action);
      break;
  }
  return _stateShow(s, window);
}

// Grid pads -----------------------------------------------------------------------------------------

namespace {

// Turns a successful confirmation into the answer that closes the window; a refusal keeps its own
// status, and the pad stays open.
Status _padConfirmAnswer() {
  Status s = LinsGridPadConfirm();
  return s == kStatusOk ? kAnswerClose : s;
}

}  // namespace

Status LinsGridPadAction(plat::Hwnd window, uint16_t grid, uint16_t code) {
  GridRecord* g = GridSlotGet(static_cast<int16_t>(grid));
  ErrAssert(g != nullptr, "_linsGridPadAction");
  if (g == nullptr) return kStatusScreenStructError;
  code = _popupCode(window, code);
  Status s = kStatusOk;
  switch (code) {
    case kGridEvView: s = MovsGridRowEnter(window, grid); break;
    case kGridEvDelete: s = MovsLinsDeleteLine(static_cast<int16_t>(grid), 0); break;
    case kGridEvInsert: s = MovsLinsInsertLine(); break;
    case kGridEvClick: s = _gridClicked(*g); break;
    case kGridEvFocus: s = _gridFocused(*g); break;
    default: break;
  }
  LinsGridRefresh(plat::Hwnd{});
  // Failures are shown here and then answered as kStatusOk, so the caller does not have to report
  // them; kStatusNotHandled is no failure and is passed on.
  if (s >= kStatusCancelled && s != kStatusNotHandled) {
    MsgBoxStatus(s);
    return kStatusOk;
  }
  return s;
}

Status LinsGridPadActionWin(KeyCode action) {
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  ErrAssert(w != nullptr && gPad.grid >= 0, "_linsGridPadActionWin");
  if (w == nullptr || gPad.grid < 0) return kStatusScreenStructError;
  Status s = kStatusOk;
  // Switches on the action without its sub-code; verbs are told apart in the inner switch.
  switch (KeyCodeAction(action)) {
    case kActCancel:
      // The exit code runs with false for a cancelled pad, and its status is not looked at, so it
      // cannot keep the pad open.
      AcceptExitRun(gPad.fields, false);
      return kAnswerClose;
    case kActVerb:
      switch (KeyCodeSub(action)) {
        case kVerbPrv:
        case kVerbNxt:
          // While lines are edited, the previous and next verbs do nothing; outside them they move
          // between documents, which is refused when no document windows are installed.
          s = _state() == kMantLines ? kStatusOk : _verbMove(action);
          break;
        case kVerbIns: s = MovsLinsInsertLine(); break;
        case kVerbDel: s = MovsLinsDeleteLine(gPad.grid, 0); break;
        case kVerbOk: return _padConfirmAnswer();
        default: break;
      }
      break;
    case kActWindowClose:
      // Must be set before the call below, which reads it to decide whether the window is still
      // the grid's to close.
      gPad.closing = true;
      LinsGridPadClose();
      return kAnswerCloseOk;
    case kActDown:
    case kActUp:
      s = MovsLinsControlLine(action);
      break;
    case kActEditEntered:
      _stateSet(kMantLines);
      VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
      break;
    case kActFirstFocus:
      s = ScreenActionWinDefault(action);
      _stateSet(kMantLines);
      VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
      // The first line is entered only when the screen's own first-focus action did not fail.
      if (s < kStatusCancelled) s = MovsLinsControlLine(kLinsNext);
      break;
    default: {
      s = ScreenActionWinDefault(action);
      if (s != kStatusNotHandled) break;
      s = ScreenFieldEngine(action);
      // Going past the last field counts as confirming the pad, just like the OK verb.
      if (s == kActionPastLast) return _padConfirmAnswer();
      if (s == kStatusNotHandled) s = kStatusOk;
      if (s == kStatusOk && VarSysTest(kSysScrStat, kScrStatLineChange)) {
        // Cleared before the handler calls itself, so that one round past the edge moves a single
        // line.
        VarSysSetBits(kSysScrStat, kScrStatLineChange, false);
        _focusCurrent();
        const ScreenRecord screen = ScreenCurrent();
        // The field engine has already wrapped the current field round: standing on the first line
        // field means the round went forward, any other field means it went back.
        const WindowRecord cur = WinCurrent();
        // Round past the last column goes to the next row, back before the first to the previous.
        s = LinsGridPadActionWin(cur.currentField == screen.firstLineField ? kActDown : kActUp);
      }
      break;
    }
  }
  if (s == kStatusOk) {
    LinsGridRefresh(plat::Hwnd{});
    _focusCurrent();
  }
  return s;
}

// Builds a screen from the field specs, then a grid window and a window record over it, and makes
// them the running pad. The answer is the grid number to pass to LinsGridPadRun, or an error of at
// least kStatusFatal. Each failing step undoes the earlier ones.
Status LinsGridPadCreate(StrPair title, StrPair specList, uint16_t rows, uint16_t maxRows,
                         GridPadExtraFn extraHandler, GridActionFn gridAction) {
  AcceptFields fields = AcceptFieldsParse(specList);
  if (fields.status != kStatusOk) return ErrSet(1, kModScreens, fields.status, fields.status);
  if (fields.fields.empty() || fields.fields.size() > kGridMaxColumns) {
    return ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
  }
  // The accept screen: every field a line field, in running columns on one row, no labels.
  std::vector<ScreenFieldDef> defs(fields.fields.size());
  std::string titles;
  uint16_t column = 1;
  for (size_t i = 0; i < fields.fields.size(); ++i) {
    const AcceptField& f = fields.fields[i];
    ScreenFieldDef d{};
    d.row = 1;
    d.column = column;
    d.displayWidth = f.displayLength;
    d.length = f.length;
    d.width = f.displayLength;
    d.editOrder = static_cast<uint16_t>(i + 1);
    // A field given without a type is treated as type 'A'.
    d.type = f.type == 0 ? 'A' : f.type;
    d.flags = kScrFldEditable | kScrFldPlain;
    d.fd = d.assign = d.alarm = d.perform = d.updFields = d.windows = kScreenSliceNone;
    defs[i] = d;
    const uint16_t width = std::max<uint16_t>(f.displayLength, static_cast<uint16_t>(f.caption.size()));
    // Each field takes the wider of its display length and its caption plus one blank: a 6-wide
    // field captioned with 7 characters at column 1 puts the next one at column 9.
    column = static_cast<uint16_t>(column + width + 1);
    titles += (i == 0 ? "" : ",") + f.caption;
  }
  const std::string name = AcceptScreenName(fields);
  // The options are on the stack only while the screen is built. The pop comes before the status
  // is tested, so a failed build leaves the stack balanced.
  DynStrPush(kSlotModuleParms, StrPairOf(fields.options));
  Status s = ScreenBuild(defs.data(), static_cast<uint16_t>(defs.size()), StrPairOf(name), 0, 0);
  DynStrPop(kSlotModuleParms);
  if (s != kStatusOk) return s;
  // The screen just built is the last one, and screens are numbered from 0, so its number is the
  // counter less one.
  const uint16_t screenNumber = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreens) - 1);
  ScreenRecord* screen = ScreenRecordAt(screenNumber);
  // This use belongs to the pad; the failure paths below give it back with ScreenRelease.
  ++screen->useCount;
  screen->firstLineField = 1;
  screen->lastLineField = static_cast<uint16_t>(defs.size());

  // The columns are the pad's fields, one for one, as the line fields of its screen.
  const Status slot = GridSlot(title, StrPairOf(titles), kStrEmpty, rows, maxRows, kGridPadFlags | kGridScreenColumns,
                               gridAction != nullptr ? gridAction : &LinsGridPadAction);
  // The answer is either a grid number or, from kStatusFatal up, an error; by then only the screen
  // has to be undone.
  if (slot >= kStatusFatal) {
    ScreenRelease(screenNumber);
    return slot;
  }
  const auto grid = static_cast<int16_t>(slot);
  GridRecord* g = GridSlotGet(grid);
  s = WinRecordNew(screenNumber, g->window);
  if (s != kStatusOk) {
    // Undone in reverse order: the grid first, then the screen it was laid over.
    GridPop(grid);
    ScreenRelease(screenNumber);
    return s;
  }
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  w->gridSlot = static_cast<uint16_t>(grid);
  w->window = g->window;
  w->recordState = kMantLines;
  gPad.grid = grid;
  gPad.window = g->window;
  gPad.screen = screenNumber;
  // The record's number is kept, since by the time the pad closes another record may be the
  // current one.
  gPad.record = WinSelect(kWinRecCurrent);
  gPad.extra = extraHandler;
  gPad.fields = std::move(fields);
  gPad.confirmed = false;
  gPad.closing = false;
  ScreenActionSet(&LinsGridPadActionWin, nullptr, reinterpret_cast<void*>(extraHandler));
  GridVarHookInstall();
  // Shows at least one empty row, even for rows 0, but never more than maxRows. The list view
  // counts rows from 0.
  for (uint16_t r = 0; r < std::max<uint16_t>(rows, 1) && r < g->maxRows; ++r) ListViewCellSet(g->listView, r, 0, kStrEmpty);
  g->currentRow = 1;
  VarSysSet(kSysLNum, 1);
  VarSysSet(kSysLLst, 0);
  return slot;
}

Status LinsGridPadRun(int16_t grid) {
  GridRecord* g = GridSlotGet(grid);
  if (g == nullptr || grid != gPad.grid) return kStatusDataError;
  // Copied because the grid record is released while the window closes, and the wait below needs
  // the handle.
  const plat::Hwnd window = g->window;
  WinStackShow(-1);
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
  Status s = ScreenActionRun(kActFirstFocus);
  // A fatal failure of the first focus is shown, yet the pad still opens and waits for the user.
  if (s >= kStatusFatal) MsgBoxStatus(s);
  WinRunUntilClosed(window);
  // Closing the pad resets its grid number but not this flag, so it can still be read here.
  return gPad.confirmed ? kGridPadConfirmed : kStatusCancelled;
}

// Item i of the list is the expression for column i. Blank items, and items beyond the last
// column, are run as statements instead: in a grid of 2 columns, "A,B,C" stores A and B in the
// cells and executes C.
Status LinsGridPadRowSet(int16_t grid, StrPair values) {
  GridRecord* g = GridSlotGet(grid);
  if (g == nullptr) return kStatusDataError;
  const std::string list = _str(values);
  const uint16_t count = list.empty() ? 0 : StrListCount(StrPairOf(list), ',');
  for (uint16_t i = 1; i <= count; ++i) {
    const uint16_t m = TmpMark(kTmpCurrent);
    const StrPair item = StrListItem(StrPairOf(list), ',', i);
    Status s = kStatusOk;
    if (i <= g->columnCount && StrTrim(item, kTrimBoth).len != 0) {
      StrPair v = ExpEvalStr(item);
      s = StrIsStatus(v) ? StrStatus(v) : GridCellSet(grid, kGridRowCurrent, i, v);
    } else {
      s = ExpExecStmt(item);
    }
    // Released before the status is tested, so a failing item leaves no temporaries behind.
    TmpMark(m);
    if (s != kStatusOk) return s;
  }
  // Reached only when all items succeeded; after a failure the cells already stored stay, but the
  // row is not marked here.
  g->flags |= kGridRedraw | kGridChanged;
  return kStatusOk;
}

Status LinsGridPadRowsFill(int16_t grid, uint16_t row, StrPair condition, StrPair values, StrPair step) {
  GridRecord* g = GridSlotGet(grid);
  if (g == nullptr) return kStatusDataError;
  // The fill moves currentRow, because LinsGridPadRowSet writes to the current row; the user's row
  // is put back at the end.
  const uint16_t keep = g->currentRow;
  g->currentRow = std::max<uint16_t>(row, 1);
  Status s = kStatusOk;
  while (g->currentRow <= g->maxRows) {
    const Status c = ExpEvalCond(condition);
    if (c >= kStatusCancelled) {
      s = c;
      break;
    }
    // A condition that no longer holds ends the fill: a step that cannot fail would otherwise
    // keep the loop going for ever on a row that never advances.
    if (c != kStatusTrue) break;
    s = LinsGridPadRowSet(grid, values);
    if (s != kStatusOk) break;
    // The row advances before the step runs, so the step already sees the next row as current.
    ++g->currentRow;
    s = ExpExecStmt(step);
    if (s != kStatusOk) break;
  }
  g->currentRow = keep;
  VarSysSet(kSysLNum, static_cast<int16_t>(keep));
  // A condition or step that ends with a status below fatal is an ordinary end of the fill, so
  // only fatal statuses reach the caller.
  return s >= kStatusFatal ? s : kStatusOk;
}

// Cells are joined by commas and rows by semicolons, each cell trimmed: rows A1 and 5, B2 and 7,
// then a blank one give "A1,5;B2,7". A blank row between filled ones is kept, with only its
// commas. Commas inside a cell are not marked in any way.
StrPair LinsGridPadTable(int16_t grid) {
  GridRecord* g = GridSlotGet(grid);
  if (g == nullptr) return kStrEmpty;
  std::string table;
  uint16_t last = g->rowCount;
  // Blank rows at the end are no part of the table.
  for (; last > 0; --last) {
    const StrPair row = GridRowText(grid, last);
    if (StrTrim(row, kTrimBoth).len != 0) break;
  }
  for (uint16_t r = 1; r <= last; ++r) {
    if (r > 1) table += ';';
    for (uint16_t c = 1; c <= g->columnCount; ++c) {
      // Releases each cell's temporaries at once, so a large table does not pile them up.
      TmpScope scope;
      if (c > 1) table += ',';
      table += _str(StrTrim(GridCellGet(grid, static_cast<int16_t>(r), c), kTrimBoth));
    }
  }
  return TmpPush(StrPairOf(table));
}

// Still available after the pad has closed. A cancelled pad leaves the table of an earlier one in
// place, so callers should look at the answer of LinsGridPadRun first.
StrPair LinsGridPadResult() { return TmpPush(StrPairOf(gPad.table)); }

// The order matters: the line being edited is left first so its values reach the grid, then the
// exit code and the extra handler may refuse, and only then is the table taken. After a refusal,
// confirmed is not set and the pad stays open.
Status LinsGridPadConfirm() {
  if (gPad.grid < 0) return kStatusDataError;
  Status s = MovsLinsLeaveLine(gPad.grid);
  if (s != kStatusOk) return s;
  s = AcceptExitRun(gPad.fields, true);
  if (s != kStatusOk) return s;
  if (gPad.extra != nullptr) {
    s = gPad.extra(KeyCodeMake(kActVerb, kVerbOk));
    // An extra handler that does not know the OK verb may answer kStatusNotHandled without
    // stopping the confirmation.
    if (s >= kStatusCancelled && s != kStatusNotHandled) return s;
  }
  const uint16_t m = TmpMark(kTmpCurrent);
  gPad.table = _str(LinsGridPadTable(gPad.grid));
  TmpMark(m);
  gPad.confirmed = true;
  return kStatusOk;
}

Status LinsGridPadClose() {
  if (gPad.grid < 0) return kStatusDataError;
  const int16_t grid = gPad.grid;
  // Given up before anything is closed, so a second close arriving meanwhile finds no pad and
  // returns at once.
  gPad.grid = -1;
  // The record may have been closed already along with its window.
  if (WinRecordAt(static_cast<int16_t>(gPad.record)) != nullptr) WinRecordClose(static_cast<int16_t>(gPad.record));
  // The window is closing already when its own close runs this: the grid leaves it to the close.
  if (GridRecord* g = GridSlotGet(grid); g != nullptr && plat::IsWindow(g->window) && gPad.closing) g->ownWindow = false;
  GridPop(grid);
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, false);
  return kStatusOk;
}

void GridWinResetAll() {
  // Has to come before the table is emptied, since the window handles are known only from there.
  ListViewDestroy(kListViewAll);
  gViews = {};
  gDocTypeChoice = 0;
  gPad = PadState{};
  // With the document handlers removed, actions fall back to MantAction, statuses pass through
  // unchanged, and document moves are refused.
  gScreensDoors.movsAction = nullptr;
  gScreensDoors.movsStateShow = nullptr;
  gScreensDoors.movsAutoImport = nullptr;
  gScreensDoors.movsVerbMove = nullptr;
}

}  // namespace rt

// Navigation windows.
#include "programs/accounting/acnav.h"

#include <algorithm>
#include <string>

#include "programs/accounting/acentrynum.h"
#include "programs/accounting/actext.h"
#include "platform/window.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace ac {

namespace {

using namespace text;
using rt::KeyCode;
using rt::kStatusOk;

// Window flags: maintenance mode (the rows shown scroll through the file; without it the window
// inserts) and a line inserted in the grid and not written yet.
constexpr uint16_t kNavMaintenance = 0x02;
// While this bit is set the current line has no stored record: a delete drops the grid row without
// asking or touching the file. It is cleared when the row is deleted or once NavActionWin sees the
// line written.
constexpr uint16_t kNavLineInserted = 0x08;
// The toolbar of navigation windows: verbs NEW,NLS,BLS,SVE,INS,DEL,IMP,MDE, the key button, the
// line counter and the status line.
constexpr uint16_t kNavToolbarFlags = 244;
constexpr uint16_t kNavWindowFlags = 0x10;  // OPEN$ opened with the window, put back at its close
// Sub codes that NavAction tests when a key code's action is kActVerb; the other toolbar verbs go
// on to MovsAction.
constexpr uint8_t kVerbNew = 1, kVerbIns = 9, kVerbDel = 10, kVerbMde = 15;
// _TRACE bit that refuses a line move over a changed line key.
constexpr uint16_t kTraceKeyMoves = 128;
// The document-load action and the new-document action.
constexpr KeyCode kActReload = 41;
constexpr KeyCode kActNewDocument = 22;

rt::WindowRecord* _window() { return rt::WinRecordAt(rt::kWinRecCurrent); }

// Gives -1 for a null window, a window without a grid and a slot that no longer holds a grid
// record, so a result of 0 or more can be passed to GridSlotGet.
int16_t _gridOf(const rt::WindowRecord* w) {
  if (w == nullptr || w->gridSlot == rt::kGridNone) return -1;
  return rt::GridSlotGet(static_cast<int16_t>(w->gridSlot)) != nullptr ? static_cast<int16_t>(w->gridSlot) : -1;
}

uint16_t _flags(const rt::WindowRecord* w) { return w == nullptr ? 0 : rt::FlagBits(w->flags); }

void _flagSet(rt::WindowRecord* w, uint16_t bit, bool on) {
  if (w == nullptr) return;
  const auto f = static_cast<rt::WinRecFlag>(bit);
  w->flags = on ? (w->flags | f) : (w->flags & ~f);
}

// The state is the low three bits of recordState. The states are ordered, and NavAction relies on
// that when it compares with kMantEdit.
uint8_t _state(const rt::WindowRecord* w) { return w == nullptr ? 0 : static_cast<uint8_t>(w->recordState & 7); }

// Message texts such as 0023 and 0038 are comma lists, and n picks one item: _msgItem("0023", 8)
// is the eighth item of message 0023.
std::string _msgItem(const char* code, uint16_t n) {
  return _tmpText([&] { return rt::StrListItem(rt::MsgText(code), ',', n); });
}

void _say(const std::string& text) {
  rt::TmpScope scope;
  rt::MsgBox(_pair(text), rt::kStrEmpty, rt::kMsgBoxWarning);
}

std::string _param(uint16_t n) {
  return _tmpText([&] { return rt::ScreenParam(n, 0); });
}

std::string _paramItem(uint16_t n, uint16_t item) {
  const std::string text = _param(n);
  return _tmpText([&] { return rt::StrListItem(_pair(text), ',', item); });
}

// The grid's own file goes before the window's; 0 means that neither has one, and callers must
// allow for it.
uint16_t _file(const rt::WindowRecord* w) {
  const int16_t grid = _gridOf(w);
  const rt::GridRecord* g = grid >= 0 ? rt::GridSlotGet(grid) : nullptr;
  if (g != nullptr && g->file != 0) return g->file;
  return w != nullptr ? w->file : 0;
}

// The relation-update expression of the screen (RELOPT%), as a save uses it.
std::string _relOption() {
  const rt::ScreenRecord s = rt::ScreenCurrent();
  return _tmpText([&] { return rt::RelUpdateExpr(rt::ScreenParam(rt::kParmRelOpt, 0), s.relUpdateStart); });
}

}  // namespace

// Lines -------------------------------------------------------------------------------------------

Status NavLinesReload(StrPair keyPair) {
  // Outside maintenance mode no row is read: the call only makes the current row at least 1, turns
  // grid events on and answers kStatusOk. In maintenance mode the grid is emptied and filled again
  // from the key, an empty key being passed on as it is.
  rt::WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  rt::GridRecord* g = grid >= 0 ? rt::GridSlotGet(grid) : nullptr;
  if (g == nullptr) return rt::kStatusDataError;
  const std::string key = _str(keyPair);
  if (g->currentRow == 0) g->currentRow = 1;
  Status st = kStatusOk;
  if (_flags(w) & kNavMaintenance) {
    const uint16_t file = _file(w);
    // The second pass runs only after kStatusIndexCmdError from the first and a repair that
    // succeeded. If the second pass meets the same status, it goes back to the caller, so a key
    // that stays shared cannot loop here.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The rows shown are those read now, from the first row on.
      rt::GridRowEditClose(grid);
      rt::GridEmpty(grid);
      g->currentRow = 1;
      {
        rt::TmpScope scope;
        st = rt::MovsLinsLoad(grid, _pair(key), rt::kStrEmpty);
      }
      // A fatal load leaves the loop before the row is saved, but grid events are still turned on
      // below.
      if (st >= rt::kStatusFatal) break;
      if (g->rowCount > 0) {
        rt::DataFileClosePage(file);
        st = rt::MovsLinsRowSave(file, grid);
      }
      // A line key two records share is made unique once, and the lines read again.
      if (st != rt::kStatusIndexCmdError || attempt == 1) break;
      if (Status fixed = NavsOrderUnique(file); fixed != kStatusOk) return fixed;
    }
  }
  rt::VarSysSetBits(rt::kSysScrStat, rt::kScrStatGridEvents, true);
  return st;
}

// Removes the rows of key from the grid and, with cascade on a navigation grid, the stored lines
// too, through the screen's relation-update expression; the grid is then loaded again from the
// same key. Each step runs only while the status is below kStatusCancelled.
Status NavLinesDelete(StrPair key, int16_t grid, StrPair keyColumns, bool cascade) {
  rt::GridRecord* g = rt::GridSlotGet(grid);
  if (g == nullptr) return rt::kStatusDataError;
  const std::string keyText = _str(key);
  const std::string delText = _param(rt::kParmLnDel);
  const uint16_t current = g->currentRow;
  Status st;
  {
    rt::TmpScope scope;
    st = rt::GridKeyRowsDelete(grid, _pair(keyText), keyColumns, _pair(delText));
  }
  if (st < rt::kStatusCancelled && cascade && g->mode == rt::kGridModeNavigation) {
    rt::TmpScope scope;
    const std::string option = _relOption();
    st = rt::DataFileDeleteDocLines(_pair(option), 0);
    if (st < rt::kStatusCancelled) {
      Status loaded = rt::MovsLinsLoad(grid, _pair(keyText), rt::kStrEmpty);
      rt::DataFileClosePage(g->file);
      // With the row count cut to the row that was current, the test below finds nothing to redraw
      // after a failed load. The status returned is still that of the deletion.
      if (loaded >= rt::kStatusFatal) g->rowCount = current;
    }
  }
  if (st < rt::kStatusCancelled && current < g->rowCount) rt::GridRowsRedraw(grid, current, g->rowCount);
  return st;
}

namespace {

// The line being left is dealt with first, and if that is refused no row is added and the flag
// stays as it was. The new row exists only in the grid until a later move writes it.
Status _lineInsert(rt::WindowRecord* w, int16_t grid) {
  Status st = rt::MovsLinsLeaveLine(grid);
  if (st != kStatusOk) return st;
  _flagSet(w, kNavLineInserted, true);
  {
    rt::TmpScope scope;
    const std::string insText = _param(rt::kParmLnIns);
    st = rt::GridRowInsert(grid, _pair(insText));
  }
  if (st != kStatusOk) return st;
  st = rt::MovsLinsLineEnter(rt::kLinsInsert);
  // A non-zero kSysIer marks a line without a stored record. NavActionWin asks for 0 before it
  // refuses a changed key or treats cancel as undoing a stored line, so neither applies to the new
  // line.
  rt::VarSysSet(rt::kSysIer, rt::kStatusEndOfFile);
  return st;
}

// Works in a fixed order: the stored record goes first, then the grid row, then the gap in the
// view is filled, the cursor placed, and last the screen's own statement and field updates run. A
// record that could not be deleted therefore keeps its row.
Status _lineDelete(rt::WindowRecord* w, int16_t grid) {
  rt::GridRecord* g = rt::GridSlotGet(grid);
  const uint16_t file = _file(w);
  Status st = kStatusOk;
  // Read before the flag is cleared further down, because the choice of what to show afterwards
  // still depends on it.
  const bool inserted = (_flags(w) & kNavLineInserted) != 0;
  // The key comes from the old copy, the record as it was read, so a key the user has typed over
  // does not point the deletion at another record. A blank key means there is nothing stored to
  // delete.
  const std::string deletedKey = _tmpText([&] { return rt::BufKeyOfText(file, 1, rt::BufGet(file, rt::kBufOld)); });
  if (!inserted && !_trim(deletedKey).empty()) {
    // The record of the line goes with its relation steps, as the user saw it: a line another
    // user changed or deleted meanwhile is refused, never taken back twice.
    rt::TmpScope scope;
    rt::BufCopy(file, rt::kBufCopyToCurrent);
    st = rt::MantRecordSave(file, rt::DataFileNavFlags(kVerbDel), kStatusOk);
    // A failure keeps the line in the grid and says why; only record statuses count as done.
    if (st != kStatusOk && st != rt::kStatusIndexCmdError) {
      if (st >= rt::kStatusFatal) return st;
      // For statuses 1 to 121 the status itself is the item number in message 0023, so status 5
      // shows the fifth item. Higher ones are not announced here.
      if (st >= 1 && st <= 121) _say(_msgItem("0023", st));
      // A status below kStatusCancelled becomes kStatusOk, since the user has been told and the
      // row is still there; higher ones go back to the caller.
      return st >= rt::kStatusCancelled ? st : kStatusOk;
    }
  }
  st = rt::MovsLinsDeleteLine(grid, 1);
  _flagSet(w, kNavLineInserted, false);
  if (st >= rt::kStatusFatal) return st;
  const bool maintenance = (_flags(w) & kNavMaintenance) != 0;
  Status result = kStatusOk;
  if (maintenance && g->rowCount == 0 && !inserted) {
    // The only line shown went: the record before it is shown.
    {
      rt::TmpScope scope;
      // The deleted record is put back in the current buffer before the move, so that the step to
      // the previous record starts from its place in the file.
      rt::BufPut(file, rt::kBufCurrent, rt::BufGet(file, rt::kBufOld));
    }
    result = rt::DataFileMove(file, rt::kMovePrevious);
    rt::VarSysSet(rt::kSysIer, static_cast<int16_t>(result));
    if (result == kStatusOk) {
      g->currentRow = 1;
      result = rt::GridRowRead(file, rt::kStrEmpty, 0, 1, grid);
      if (result == kStatusOk && g->rowCount == 0) g->rowCount = 1;
    }
  } else if (maintenance && g->rowCount + 1 == g->bufferRows && g->rowCount > 0) {
    // One row short of the view: the record after the last row shown fills it.
    rt::TmpScope scope;
    // Reading ahead moves the file, so its state is taken here and put back below. With bufferRows
    // 10 and 9 rows left after the deletion, row 10 is read. Its status is not passed on, as
    // having no further record is normal at the end of the file.
    const rt::DataFileState saved = rt::DataFileSnapshot(file);
    const uint16_t keep = g->currentRow;
    const Status read = rt::GridRowRead(file, rt::kStrEmpty, 0, static_cast<uint16_t>(g->rowCount + 1), grid);
    if (read != kStatusOk && g->rowCount > keep) --g->rowCount;
    g->currentRow = keep;
    rt::DataFileSnapshot(file, saved);
  }
  if (result <= rt::kStatusEndOfFile) {
    if (maintenance || g->rowCount > 0) {
      if (g->rowCount > 0) {
        // The row is held within 1 to rowCount: deleting row 5 of 5 leaves 4 rows and the cursor
        // goes to row 4.
        st = rt::MovsLinsGoToLine(grid, std::max<uint16_t>(1, std::min(g->currentRow, g->rowCount)));
        if (st >= rt::kStatusFatal) return st;
      }
      rt::BufCopy(file, rt::kBufCopyToOld);
    } else {
      rt::BufCopy(file, rt::kBufCopyToCurrent);
      // Outside maintenance mode no rows are left to stand on. NavAction turns this status into
      // the cancel action, and the statement and field updates below are skipped.
      return rt::kStatusCancelled;
    }
  }
  if (result >= rt::kStatusFatal) return result;
  // The third item of the line-delete parameter is a statement run after the deletion. If it
  // fails, the field updates do not run and its status is returned.
  const std::string after = _paramItem(rt::kParmLnDel, 3);
  if (!_trim(after).empty()) {
    rt::TmpScope scope;
    if (Status s = rt::ExpExecStmt(_pair(after)); s != kStatusOk) return s;
  }
  rt::TmpScope scope;
  return rt::MovsFldUpdateRun(rt::ScreenParam(rt::kParmFldUpdate, 0));
}

}  // namespace

// Dispatch ------------------------------------------------------------------------------------------

Status NavAction(KeyCode code) {
  // Runs one action on the current window's grid and returns the bare status; NavActionWin shows
  // the result. Actions and verbs not treated here go to MovsAction unchanged.
  rt::WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  rt::ErrAssert(w != nullptr && grid >= 0, "NavAction");
  if (w == nullptr || grid < 0) return rt::kStatusScreenStructError;
  rt::GridRecord* g = rt::GridSlotGet(grid);
  const uint8_t action = rt::KeyCodeAction(code);
  const uint8_t sub = rt::KeyCodeSub(code);
  if (action == kActNewDocument) {
    Status st = rt::MovsLinsLeaveLine(grid);
    if (st != kStatusOk) return st;
    rt::MantPositionSet(rt::kMantSearch);
    return rt::MovsDocNew();
  }
  if (action == rt::kActVerb) {
    switch (sub) {
      case kVerbNew:
        return rt::MovsCancel(true);
      case kVerbIns:
        // Maintenance mode sets no limit here. Without it the grid takes maxRows lines: with 20 of
        // 20 filled, the user gets a message and the action still counts as done.
        if ((_flags(w) & kNavMaintenance) || g->rowCount != g->maxRows) return _lineInsert(w, grid);
        _say(_msgItem("0038", 1));
        return kStatusOk;
      case kVerbDel: {
        if (_state(w) != rt::kMantLines) return rt::kStatusNoData;
        // Deleting a stored line is asked first, and Enter alone keeps it.
        bool go = (_flags(w) & kNavLineInserted) != 0;
        if (!go) {
          rt::TmpScope scope;
          go = rt::MsgBoxAsk(rt::MsgText("0025"), true);
        }
        if (!go) return kStatusOk;
        Status st = _lineDelete(w, grid);
        // kStatusCancelled is what _lineDelete gives when the last row of an inserting window has
        // gone, so the whole document is cancelled.
        return st == rt::kStatusCancelled ? rt::MovsAction(rt::kActCancel) : st;
      }
      case kVerbMde:
        // The mode can change only before editing has begun; from kMantEdit on, the flag stays and
        // message 0037 is shown.
        if (_state(w) < rt::kMantEdit) {
          _flagSet(w, kNavMaintenance, (_flags(w) & kNavMaintenance) == 0);
        } else {
          _say(_tmpText([] { return rt::MsgText("0037"); }));
        }
        return kStatusOk;
      default:
        return rt::MovsAction(code);
    }
  }
  if (action == kActReload) {
    Status st = NavLinesReload(rt::kStrEmpty);
    if (st >= rt::kStatusFatal) return st;
    rt::MantPositionSet(rt::kMantLines);
    // Running out of records while filling the grid is a normal end of a load, not a failure.
    return st == rt::kStatusEndOfFile ? kStatusOk : st;
  }
  return rt::MovsAction(code);
}

Status NavActionWin(KeyCode code) {
  rt::WindowRecord* w = _window();
  rt::ErrAssert(w != nullptr, "NavActionWin");
  if (w == nullptr) return rt::kStatusScreenStructError;
  // The handle is kept because an action may close the window or make another one current, after
  // which w may no longer be its record.
  const plat::Hwnd window = w->window;
  uint8_t action = rt::KeyCodeAction(code);
  const uint16_t file = _file(w);
  auto changed = [&] { return file != 0 && rt::BufChanged(file) == 1; };
  Status st = kStatusOk;
  if (action == rt::kActCancel) {
    if (_state(w) == rt::kMantLines && rt::VarSysGet(rt::kSysIer) == 0 && changed()) {
      // Cancel on a changed stored line stops at the grid's fields and does not reach
      // MovsActionWin; a second cancel, with nothing changed any more, does.
      st = rt::GridFieldsTransfer(1, _gridOf(w));
    } else {
      st = rt::MovsActionWin(code);
    }
    return rt::MovsStateShow(st, window);
  }
  if (action == rt::kLinsUp || action == rt::kLinsDown || action == rt::kLinsNext) {
    const int16_t grid = _gridOf(w);
    const rt::GridRecord* g = grid >= 0 ? rt::GridSlotGet(grid) : nullptr;
    if (action == rt::kLinsUp && !(_flags(w) & kNavMaintenance) && g != nullptr && g->currentRow == 1) {
      _say(_msgItem("0038", 1));
      action = 0;
    }
    // Said once, as the cursor comes into the lines from the header.
    if (action == rt::kLinsNext && (_flags(w) & kNavMaintenance) && _state(w) != rt::kMantLines && changed() &&
        g != nullptr && g->rowCount > 0) {
      _say(_msgItem("0038", 2));
    }
    if (action == rt::kLinsUp || action == rt::kLinsDown) {
      if (rt::VarSysTest(rt::kSysTrace, kTraceKeyMoves) && _state(w) == rt::kMantLines &&
          rt::VarSysGet(rt::kSysIer) == 0) {
        const std::string now = _tmpText([&] { return rt::BufKeyValue(file, 1); });
        const std::string old = _tmpText([&] { return rt::BufKeyOfText(file, 1, rt::BufGet(file, rt::kBufOld)); });
        if (now != old) {
          rt::ErrIncidentNote(rt::kStatusFeatureRemoved, _pair(_msgItem("0023", 7)), true);
          rt::MsgBoxStatus(rt::kStatusFeatureRemoved);
          return rt::MovsStateShow(kStatusOk, window);
        }
      }
      const int16_t lastKey = rt::VarSysGet(rt::kSysLastKey);
      if (_state(w) == rt::kMantLines && lastKey != 32 && lastKey != 0 && changed()) {
        rt::TmpScope scope;
        if (!rt::MsgBoxAsk(_pair(_msgItem("0023", 8)))) return rt::MovsStateShow(kStatusOk, window);
      }
    }
    if (action == 0) return rt::MovsStateShow(kStatusOk, window);
    // Noted before the move, since the move can change both the state and the current window.
    const bool inserted = (_flags(w) & kNavLineInserted) != 0 && _state(w) == rt::kMantLines;
    st = _state(w) == rt::kMantLines || action == rt::kLinsNext ? rt::MovsLinsControlLine(action) : NavAction(action);
    // An inserted line written moved the orders of the lines after it, so the rows below it show
    // orders no longer stored (the next row's read finds it changed, 144): the grid is read
    // again, from the entry's first line.
    if (inserted && (st == kStatusOk || st == rt::kStatusIndexCmdError) && (w = _window()) != nullptr &&
        rt::BufChanged(file) != 1) {
      _flagSet(w, kNavLineInserted, false);
      const int16_t grid2 = _gridOf(w);
      rt::GridRecord* g2 = grid2 >= 0 ? rt::GridSlotGet(grid2) : nullptr;
      // Kept before the reload, which sets the current row back to 1.
      const uint16_t row = g2 != nullptr ? g2->currentRow : 1;
      // From the entry's first line: its header with an empty order, which sorts first.
      std::string first = _tmpText([&] { return rt::BufKeyValue(file, 1); });
      // The header is key 1 without its last segment. With a header of 12 in a key of 16, bytes 12
      // to 15 become blanks and the key keeps its length of 16.
      const uint16_t header = rt::DictKeyLength(file, 1, static_cast<int32_t>(rt::DictKeySegments(file, 1, nullptr) - 1));
      if (first.size() > header) first.replace(header, first.size() - header, first.size() - header, ' ');
      st = NavLinesReload(_pair(first));
      if (st < rt::kStatusFatal && g2 != nullptr && g2->rowCount > 0) {
        st = rt::MovsLinsGoToLine(grid2, std::min<uint16_t>(std::max<uint16_t>(row, 1), g2->rowCount));
      }
    }
    if (st == rt::kStatusRecordChanged || st == rt::kStatusKeyExists) {
      // A write refused because another user changed the line since it was read (or took its
      // key): said, and the user's line stays on screen as typed, nothing of the other's lost.
      _say(_msgItem("0023", st));
      st = kStatusOk;
    } else if (st == rt::kStatusIndexCmdError) {
      // The line's key is held by another record too: the order is made unique and the lines
      // read again from this line on.
      st = NavsOrderUnique(file);
      if (st == kStatusOk) {
        // The key is taken after the repair, because the repair may have given this record a new
        // order.
        const std::string key = _tmpText([&] { return rt::BufKeyValue(file, 1); });
        st = NavLinesReload(_pair(key));
      }
      if (st < rt::kStatusFatal) st = rt::MovsLinsControlLine(rt::kLinsNext);
    }
    return rt::MovsStateShow(st, window);
  }
  if (action == rt::kActFocus || action == rt::kActFirstFocus) return rt::MovsStateShow(rt::MovsActionWin(code), window);
  // The general screen handling comes first, and NavAction sees only the actions it reports as not
  // handled.
  st = rt::ScreenActionWinDefault(code);
  if (st == rt::kStatusNotHandled) st = NavAction(code);
  return rt::MovsStateShow(st, window);
}

// The window ------------------------------------------------------------------------------------------

Status NavWindowShow(StrPair command, plat::Hwnd* out) {
  // Cleared first, so that every failing return leaves the caller with an empty handle.
  if (out != nullptr) *out = plat::Hwnd{};
  rt::MovsInstall();
  const std::string text = _str(command);
  const std::string caption = _msgItem("0022", 1);
  rt::TmpScope scope;
  rt::WindowSpec request = rt::WinSpecParse(_pair(text));
  const uint16_t flags = static_cast<uint16_t>(rt::FlagBits(request.flags) | kNavWindowFlags);
  request.flags = static_cast<rt::WinSpecFlag>(flags);
  rt::WinCellLayoutSet(0, 1, 1, rt::kCellKeep);
  plat::Hwnd h = rt::ScreenWindowCreate(rt::kWinKindMant, flags, _pair(caption), plat::Hmenu{},
                                        request.columns > 0 ? request.columns : rt::kCellKeep,
                                        request.rows > 0 ? request.rows : rt::kCellKeep, &rt::GridWndProc);
  if (!h) return rt::ErrSet(1, rt::kModScreens, rt::kStatusWindowsControlError, rt::kStatusWindowsControlError);
  Status st = rt::WinDestroyOnError(h, rt::MantScreenOpen(request, flags));
  if (st >= rt::kStatusFatal) return st;
  rt::WindowRecord* w = _window();
  if (w == nullptr || w->window != h) {
    rt::WinDestroy(h);
    return rt::kStatusScreenStructError;
  }
  rt::ScreenActionSet(&NavActionWin, &rt::GridKeyFilter, nullptr);
  rt::GridVarHookInstall();
  st = rt::MovsLinsSetControls(_pair(text), kNavToolbarFlags, &rt::MovsGridAction);
  if (st == kStatusOk) {
    // A navigation window starts in maintenance mode.
    w = _window();
    // The state must be below kMantEdit before the next line, or MDE would show a message instead
    // of switching the mode. MDE is a toggle: it turns maintenance on because the flag is still
    // off, and it needs the grid made by MovsLinsSetControls.
    w->recordState = rt::kMantSearch;
    st = NavAction(rt::KeyCodeMake(rt::kActVerb, kVerbMde));
  }
  if (st == kStatusOk) rt::MovsLinsWindowFit();
  if (st == kStatusOk) st = rt::MovsEventRun(rt::kMovsInit);
  if (st == kStatusOk) st = rt::MantLoadRun(3);
  if (st >= rt::kStatusFatal || _gridOf(_window()) < 0) {
    // MovsWindowClose takes no window, so it is called only while the current record still belongs
    // to h; the start event or the load may have changed that.
    if (_window() != nullptr && _window()->window == h) rt::MovsWindowClose();
    rt::WinDestroy(h);
    return st >= rt::kStatusFatal ? st : rt::kStatusScreenStructError;
  }
  rt::WinStackShow(-1);
  rt::VarSysSet(rt::kSysDocSt, 0);
  rt::MantPositionSet(rt::kMantSearch);
  rt::MovsStateShow(kStatusOk, h);
  if (out != nullptr) *out = h;
  return kStatusOk;
}

// Shows the window and returns only after it has closed. A status other than kStatusOk from
// NavWindowShow is returned without waiting.
Status NavWindowRun(StrPair command) {
  plat::Hwnd h{};
  Status st = NavWindowShow(command, &h);
  if (st != kStatusOk) return st;
  rt::WinRunUntilClosed(h);
  // The window is usually gone when the wait ends; only one that still exists and is not already
  // being destroyed is closed here, so it is not destroyed twice.
  if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) {
    const rt::WindowRecord* w = _window();
    if (w != nullptr && w->window == h) rt::MovsWindowClose();
    rt::WinDestroy(h);
  }
  return kStatusOk;
}

}  // namespace ac

// Document windows: the window of a document screen (the screen, its lines grid, the toolbar of
// document verbs), the action dispatcher with its verbs (load, save, new, delete, print mode, the
// lines verbs), the document events and the state display. The grid's rows are handed to the
// records side as MovsLines and back; what was read stays beside the grid, so that a save
// replaces exactly the stored document the user saw.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/scan.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/mantverb.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr Status kAnswerClose = 8;
constexpr Status kAnswerClosing = 4;
constexpr uint16_t kRefreshHeaderFound = 230;
constexpr uint16_t kDocToolbarFlags = 98;  // the document verbs, the key button, counter and status line
// The window-command flags of a document window: OPEN$ opened (with the relation updates of the
// screen's file) and put back at close; no first record is read.
constexpr uint16_t kDocWindowFlags = 0x10;

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

template <typename F>
std::string _tmp(F&& make) {
  const uint16_t m = TmpMark(kTmpCurrent);
  std::string out = _str(make());
  TmpMark(m);
  return out;
}

// What each grid's document was when read: the stored records, for the save's check, and the
// header record, which the header fields are laid over when the document is written.
std::array<std::vector<std::string>, kGridSlots> gStored;
std::array<std::string, kGridSlots> gHeader;

WindowRecord* _window() { return WinRecordAt(kWinRecCurrent); }

int16_t _gridOf(const WindowRecord* w) {
  if (w == nullptr || w->gridSlot == kGridNone || GridSlotGet(static_cast<int16_t>(w->gridSlot)) == nullptr) return -1;
  return static_cast<int16_t>(w->gridSlot);
}

uint16_t _flags(const WindowRecord& w) { return FlagBits(w.flags); }
void _flagsSet(WindowRecord* w, uint16_t bits, bool on) {
  w->flags = on ? (w->flags | static_cast<WinRecFlag>(bits)) : (w->flags & ~static_cast<WinRecFlag>(bits));
}

uint16_t _keyOf(const WindowRecord& w) { return w.keyNumber == 0 ? 1 : w.keyNumber; }

std::string _param(uint16_t n) {
  return _tmp([&] { return ScreenParamExpand(n, 0); });
}
std::string _paramItem(uint16_t n, int16_t item) {
  return _tmp([&] { return ScreenParamExpand(n, item); });
}

// The records side's view of the window's document.
MovsDoc _docOf(const WindowRecord& w, const GridRecord& g) {
  MovsDoc doc;
  doc.file = w.file != 0 ? w.file : ScreenCurrent().file;
  doc.key = _keyOf(w);
  doc.columns.assign(g.columnFields, g.columnFields + g.columnCount);
  doc.maxLines = g.maxRows;
  doc.relOption = _tmp([] { return ScreenParam(kParmRelOpt, 0); });
  doc.compare = _tmp([] { return StrListItem(ScreenParam(kParmIk1, 0), ',', 1); });
  for (int16_t i = 0; i < 2; ++i) {
    doc.readCabs[i] = _paramItem(kParmReadCabs, static_cast<int16_t>(i + 1));
    doc.readLins[i] = _paramItem(kParmReadLins, static_cast<int16_t>(i + 1));
  }
  doc.numCab = _param(kParmNumCab);
  doc.writeCab0 = _param(kParmWriteCab0);
  for (int16_t i = 0; i < 4; ++i) doc.writeCabs[i] = _paramItem(kParmWriteCabs, static_cast<int16_t>(i + 1));
  doc.writeLins = _paramItem(kParmWriteLins, 1);
  doc.saved = _param(kParmSaved);
  return doc;
}

// The grid's rows as the records side takes them, with what was read.
MovsLines _linesOf(int16_t grid) {
  MovsLines lines;
  const GridRecord* g = GridSlotGet(grid);
  if (g == nullptr) return lines;
  for (uint16_t r = 1; r <= g->rowCount; ++r) {
    std::vector<std::string> row;
    for (uint16_t c = 1; c <= g->columnCount; ++c) {
      std::string cell = _tmp([&] { return GridCellGet(grid, static_cast<int16_t>(r), c); });
      cell.erase(cell.find_last_not_of(' ') + 1);
      row.push_back(std::move(cell));
    }
    lines.rows.push_back(std::move(row));
  }
  lines.complete = (g->flags & kGridLinesCut) == 0;
  lines.stored = gStored[static_cast<size_t>(grid)];
  return lines;
}

// The rows read into the grid, the grid marked unchanged (and cut when the document is longer).
Status _gridFill(int16_t grid, const MovsLines& lines) {
  GridRecord* g = GridSlotGet(grid);
  if (g == nullptr) return kStatusDataError;
  GridRowEditClose(grid);
  Status st = GridEmpty(grid);
  for (size_t r = 0; r < lines.rows.size() && st == kStatusOk; ++r) {
    for (size_t c = 0; c < lines.rows[r].size() && c < g->columnCount && st == kStatusOk; ++c) {
      st = GridCellSet(grid, static_cast<int16_t>(r + 1), static_cast<uint16_t>(c + 1), StrPairOf(lines.rows[r][c]));
    }
  }
  if ((g = GridSlotGet(grid)) == nullptr) return kStatusDataError;
  g->currentRow = g->rowCount > 0 ? 1 : 0;
  VarSysSet(kSysLNum, static_cast<int16_t>(g->currentRow));
  VarSysSet(kSysLLst, static_cast<int16_t>(g->rowCount));
  g->flags = static_cast<uint16_t>((g->flags & ~(kGridChanged | kGridLinesCut)) | kGridRedraw);
  if (!lines.complete) g->flags |= kGridLinesCut;
  return st;
}

// The screen has input fields after its line fields.
// Whether the current row of the grid holds any text.
bool _rowHolds(int16_t grid) {
  const GridRecord* g = GridSlotGet(grid);
  if (g == nullptr || g->currentRow < 1 || g->currentRow > g->rowCount) return false;
  const uint16_t m = TmpMark(kTmpCurrent);
  const bool holds = StrTrim(GridRowText(grid, g->currentRow), kTrimBoth).len != 0;
  TmpMark(m);
  return holds;
}

bool _hasSummary() {
  const ScreenRecord s = ScreenCurrent();
  return s.firstLineField != 0 && s.lastLineField < s.fieldCount;
}

// The rows the lines grid shows: down to the first field after the lines; without one, down to
// the window's last row less the grid's title row and the key button's and status line's row,
// so that the grid ends inside the window.
uint16_t _rowsShown(const ScreenRecord& s) {
  if (_hasSummary()) return kGridRowsFromScreen;
  const int32_t first = s.fields[s.firstLineField - 1].row;
  return static_cast<uint16_t>(std::max<int32_t>(1, WinCellLayoutGet().rows - first - 2));
}

// Read and write outcomes 1 to 121 show their item of "0023"; the action loop shows 128 and
// above in the error box, with the incidents that say what failed.
void _outcomeShow(Status st) {
  if (st != kStatusOk && st <= 121) MantOutcomeShow(st);
}

bool _cursorInHeader(const WindowRecord& w) {
  const ScreenRecord s = ScreenCurrent();
  return s.firstLineField == 0 || w.currentField == 0 || w.currentField <= s.firstLineField;
}

// The header record to write: the one read (blank for a new document) with the values of the
// fields outside the lines laid over it. The line fields share the record buffer, so it holds
// the last line edited; none of that may reach the header.
void _headerCompose(uint16_t file, const std::string& read) {
  const ScreenRecord s = ScreenCurrent();
  if (read.empty()) {
    BufClear(file, 0);
  } else {
    BufPut(file, kBufCurrent, StrPairOf(read));
  }
  for (uint16_t f = 1; f <= s.fieldCount; ++f) {
    if (s.firstLineField != 0 && f >= s.firstLineField && f <= s.lastLineField) continue;
    const ScreenFieldDef& def = s.fields[f - 1];
    if (def.file != file || def.field == 0) continue;
    TmpScope scope;
    const StrPair value = ScreenFieldValue(f);
    if (!StrIsStatus(value)) BufFieldSet(file, def.field, value);
  }
}

// After a save that wrote nothing, the row editor is back on the current line.
void _lineResume(int16_t grid) {
  const WindowRecord* w = _window();
  const GridRecord* g = GridSlotGet(grid);
  if (w == nullptr || g == nullptr || (w->recordState & 7) != kMantLines || g->rowCount == 0) return;
  MovsLinsGoToLine(grid, std::clamp<uint16_t>(g->currentRow, 1, g->rowCount));
  if ((w = _window()) != nullptr && w->currentField != 0) ScreenFieldFocus(*w, w->currentField);
}

}  // namespace

// Events ------------------------------------------------------------------------------------------------

Status MovsEventRun(uint16_t n) {
  if (n < kMovsInit || n > kMovsDelete) return kStatusDataError;
  const std::string event = _tmp([&] { return StrListItem(_lit(kMovsEventNames), ',', n); });
  // Each parameter is looked up under the event's prefix first, then under its plain name.
  auto lookup = [&](const char* name) {
    std::string v = _tmp([&] { return ScreenParamByName(StrPairOf(event + "." + name)); });
    if (v.empty()) v = _tmp([&] { return ScreenParamByName(StrPairOf(name)); });
    return v;
  };
  const std::string call = lookup("PRCNAME$");
  if (call.empty()) return kStatusOk;
  const std::string condition = lookup("USR_COND$");
  std::string kept;
  {
    TmpScope scope;
    kept = _str(ParmModuleSave());
  }
  ParmModuleSet(n, _lit(kMovsEventNames));
  Status st = kStatusOk;
  const Status go = condition.empty() ? kStatusTrue : ExpEvalCond(StrPairOf(condition));
  if (go >= kStatusFatal) {
    st = go;
  } else if (go == kStatusTrue) {
    // "slot:arguments": the slot's handler with the event's number in _AUX.
    const size_t colon = call.find(':');
    const int slot = std::atoi(call.substr(0, colon).c_str());
    const int argument = colon == std::string::npos ? 0 : std::atoi(call.c_str() + colon + 1);
    if (HookDocEventFn doc = HookGet<kHookDocEvent>(); slot == kHookDocEvent && doc != nullptr) {
      st = doc();
    } else if (HookProcessFn fn = HookProcessGet(static_cast<uint16_t>(slot)); fn != nullptr) {
      st = fn(static_cast<uint16_t>(argument));
    } else {
      ErrIncidentNote(kStatusFeatureRemoved, StrPairOf("PRCNAME$ " + call), false);
      st = kStatusFeatureRemoved;
    }
  }
  if (!kept.empty()) ParmModuleRestore(StrPairOf(kept));
  return st;
}

// Verbs -------------------------------------------------------------------------------------------------

Status MovsSummaryRefresh(uint16_t flags) {
  if ((flags & 0x20) != 0) {
    const std::string calc = _param(kParmFtClc);
    if (!calc.empty()) {
      const Status st = ExpExecStmt(StrPairOf(calc));
      if (st >= kStatusFatal) return st;
    }
  }
  const ScreenRecord s = ScreenCurrent();
  if (_hasSummary()) {
    const Status st = ScreenFieldRangeRefresh(flags, static_cast<uint16_t>(s.lastLineField + 1), -1);
    if (st >= kStatusFatal) return st;
  }
  if ((flags & 0x20) != 0) {
    const std::string check = _paramItem(kParmAlarmLins, 2);
    if (!check.empty()) {
      const Status st = ExpEvalCond(StrPairOf(check));
      if (st >= kStatusFatal) return st;
      if (st != kStatusTrue) {
        MsgBoxStatus(kStatusBadData);
        return kStatusBadData;
      }
    }
  }
  return kStatusOk;
}

Status MovsDocNew() {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  ErrAssert(w != nullptr && grid >= 0, "MovsDocNew");
  if (w == nullptr || grid < 0) return kStatusScreenStructError;
  // The accumulators of the last document go; a program without them has nothing to clear.
  ExpExecStmt(_lit("_#('CLS')"));
  if ((w = _window()) == nullptr) return kStatusScreenStructError;
  _flagsSet(w, kDocFlagExists | kDocFlagLineLeft | kDocFlagSelecting | kDocFlagConsult, false);
  GridRowEditClose(grid);
  GridEmpty(grid);
  if (GridRecord* g = GridSlotGet(grid); g != nullptr) g->flags = kGridRedraw;
  gStored[static_cast<size_t>(grid)].clear();
  gHeader[static_cast<size_t>(grid)].clear();
  for (uint16_t f = 1; f <= DictFileCount(); ++f) {
    BufClear(f, 0);
    BufCopy(f, kBufCopyToOld);
  }
  VarSysSet(kSysDocSt, 0);
  ScreenFieldRangeRefresh(kRefreshClearAll, 1, -1);
  LinsGridRefresh(plat::Hwnd{});
  const Status st = MantLoadRun(2);
  if (st != kStatusOk) return st;
  MantPositionSet(kMantSearch);
  return kStatusOk;
}

Status MovsDocLoad() {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  ErrAssert(w != nullptr && grid >= 0, "MovsDocLoad");
  if (w == nullptr || grid < 0) return kStatusScreenStructError;
  const std::string header = _tmp([] { return MovsLinsKey(-1); });
  _flagsSet(w, kDocFlagExists, false);
  if (header.find_first_not_of(' ') == std::string::npos) return kStatusEndOfFile;
  Status st = MovsEventRun(kMovsLoad);
  if (st != kStatusOk) return st;
  if ((w = _window()) == nullptr) return kStatusScreenStructError;
  const GridRecord* g = GridSlotGet(grid);
  const MovsDoc doc = _docOf(*w, *g);
  const std::string keyText = _tmp([&] { return MovsDocKeyText(doc.key); });
  MovsLines lines;
  st = MovsDocRead(doc, StrPairOf(keyText), &lines);
  if (st >= kStatusFatal) return st;
  const ScreenRecord s = ScreenCurrent();
  const Status fill = _gridFill(grid, lines);
  if (fill != kStatusOk) return fill;
  gStored[static_cast<size_t>(grid)] = lines.stored;
  gHeader[static_cast<size_t>(grid)] = st == kStatusOk ? _tmp([&] { return BufGet(doc.file, kBufCurrent); }) : std::string();
  if (st != kStatusOk) {
    // A new document under the key typed: its header is edited from the field after the key.
    VarSysSet(kSysDocSt, 0);
    LinsGridRefresh(plat::Hwnd{});
    return kStatusOk;
  }
  VarSysSet(kSysDocSt, static_cast<int16_t>(kDocStHeader | (lines.complete ? kDocStComplete : 0)));
  if (s.firstLineField > 1) ScreenFieldRangeRefresh(kRefreshHeaderFound, 1, static_cast<int16_t>(s.firstLineField - 1));
  st = MovsSummaryRefresh(6);
  if (st >= kStatusFatal) return st;
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
  if ((w = _window()) == nullptr) return kStatusScreenStructError;
  _flagsSet(w, kDocFlagLoaded | kDocFlagExists, true);
  const std::string voidMode = _tmp([] { return StrUnquote(ScreenParamExpand(kParmVoidMode, 0)); });
  if (!voidMode.empty() && (ExpEvalInt(StrPairOf(voidMode)) & kVoidModeConsult) != 0) _flagsSet(w, kDocFlagConsult, true);
  // The header as shown is the one read: only what the user changes after this counts.
  BufCopy(doc.file, kBufCopyToOld);
  // A document longer than the grid is shown for consultation only: a save would replace its
  // stored lines by the rows loaded and lose the others.
  if (!lines.complete) _flagsSet(w, kDocFlagConsult, true);
  LinsGridRefresh(plat::Hwnd{});
  return kStatusOk;
}

Status MovsDocSave() {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  ErrAssert(w != nullptr && grid >= 0, "MovsDocSave");
  if (w == nullptr || grid < 0) return kStatusScreenStructError;
  GridRecord* g = GridSlotGet(grid);
  Status st = kStatusOk;
  if (g->rowCount > 0 && !_hasSummary()) {
    st = MovsLinsLeaveLine(grid);
    if (st != kStatusOk) return st;
  }
  if ((w = _window()) == nullptr || (g = GridSlotGet(grid)) == nullptr) return kStatusScreenStructError;
  const uint16_t file = w->file != 0 ? w->file : ScreenCurrent().file;
  MovsSaveState state{};
  // Rows of blanks are no lines: a document of only those has nothing to write.
  const MovsLines shown = _linesOf(grid);
  state.rows = static_cast<uint16_t>(std::count_if(shown.rows.begin(), shown.rows.end(), &MovsRowHolds));
  state.navigation = g->mode == kGridModeNavigation;
  state.windowFlags = _flags(*w);
  state.linesChanged = (g->flags & kGridChanged) != 0;
  state.recordChanged = file != 0 && BufChanged(file) == 1;
  state.cursorInHeader = _cursorInHeader(*w);
  state.linesCut = (g->flags & kGridLinesCut) != 0;
  switch (MovsSavePlanOf(state)) {
    case MovsSavePlan::kNoData:
      MsgBoxStatus(kStatusNoData);
      break;
    case MovsSavePlan::kConsultChanged:
      MantOutcomeShow(kDocOutcomeChanged);
      _lineResume(grid);
      return kStatusOk;
    case MovsSavePlan::kLinesCut:
      // Nothing is written and the document stays on the screen as it is.
      ErrIncidentNote(kStatusNoData, _lit("document with more lines than the screen holds: not saved"), false);
      MsgBoxStatus(kStatusNoData);
      _lineResume(grid);
      return kStatusNoData;
    case MovsSavePlan::kSkip:
      break;
    case MovsSavePlan::kWrite: {
      st = MovsSummaryRefresh(116);
      if (st != kStatusOk) return st;
      st = MovsEventRun(kMovsCheck);
      if (st != kStatusOk) {
        _outcomeShow(st);
        return st;
      }
      if ((w = _window()) == nullptr || (g = GridSlotGet(grid)) == nullptr) return kStatusScreenStructError;
      const MovsDoc doc = _docOf(*w, *g);
      const std::string keyText = _tmp([&] { return MovsDocKeyText(doc.key); });
      MovsLines lines = _linesOf(grid);
      _headerCompose(doc.file, gHeader[static_cast<size_t>(grid)]);
      st = MovsDocWrite(doc, StrPairOf(keyText), &lines, (_flags(*w) & kDocFlagExists) != 0);
      if (st != kStatusOk) {
        // The window keeps the document as the user left it: header, rows and what was read;
        // the cursor goes back onto the line it was in.
        _outcomeShow(st);
        _lineResume(grid);
        return st;
      }
      gStored[static_cast<size_t>(grid)] = lines.stored;
      if ((g = GridSlotGet(grid)) != nullptr) g->flags &= static_cast<uint16_t>(~kGridChanged);
      break;
    }
  }
  st = MovsEventRun(kMovsSave);
  if (st != kStatusOk) {
    _outcomeShow(st);
    return st;
  }
  st = MovsDocPrint();
  if (st >= kStatusCancelled) return st;
  return MovsDocNew();
}

Status MovsDocDelete() {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  ErrAssert(w != nullptr && grid >= 0, "MovsDocDelete");
  if (w == nullptr || grid < 0) return kStatusScreenStructError;
  if ((w->recordState & 7) < kMantEdit || (_flags(*w) & kDocFlagExists) == 0) return kStatusNoData;
  // A consultation-only document is never written, nor deleted.
  if ((_flags(*w) & kDocFlagConsult) != 0) {
    MantOutcomeShow(kDocOutcomeChanged);
    return kStatusOk;
  }
  bool yes = false;
  {
    TmpScope scope;
    yes = MsgBoxAsk(MsgText("0025"), true);
  }
  if (!yes) return kStatusOk;
  Status st = MovsEventRun(kMovsDelete);
  if (st != kStatusOk) {
    _outcomeShow(st);
    return st;
  }
  if ((w = _window()) == nullptr) return kStatusScreenStructError;
  const MovsDoc doc = _docOf(*w, *GridSlotGet(grid));
  const std::string keyText = _tmp([&] { return MovsDocKeyText(doc.key); });
  MovsLines lines;
  lines.stored = gStored[static_cast<size_t>(grid)];
  st = MovsDocErase(doc, StrPairOf(keyText), lines);
  if (st != kStatusOk) {
    _outcomeShow(st);
    return st;
  }
  return MovsDocNew();
}

Status MovsDocPrint() {
  const WindowRecord* w = _window();
  if (w == nullptr || (_flags(*w) & kDocFlagPrint) == 0) return kStatusOk;
  const std::string doc = _param(kParmDoc);
  if (doc.empty()) return kStatusOk;
  if (gScreensDoors.movsDocPrint == nullptr) {
    ErrIncidentNote(kStatusFeatureRemoved, _lit("document printing: no report launcher"), false);
    return kStatusFeatureRemoved;
  }
  const std::string key = _tmp([] { return MovsLinsKey(-1); });
  const std::string sets = _param(kParmDocSets);
  return gScreensDoors.movsDocPrint(StrPairOf(doc), StrPairOf(sets), StrPairOf(key));
}

// Esc and NEW: the changes of the document may be lost only when the user says so.
Status MovsCancel(bool fromNew) {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  if (w == nullptr || grid < 0) return kAnswerClose;
  const ScreenRecord s = ScreenCurrent();
  const GridRecord* g = GridSlotGet(grid);
  const uint8_t state = static_cast<uint8_t>(w->recordState & 7);
  const bool changed = (g->flags & kGridChanged) != 0 || (s.file != 0 && BufChanged(s.file) == 1);
  if (!fromNew && state == kMantSearch && s.docTypeField == 0) return kAnswerClose;
  if (state >= kMantEdit && changed && (_flags(*w) & kDocFlagConsult) == 0) {
    const uint16_t m = TmpMark(kTmpCurrent);
    const bool yes = MsgBoxAsk(MsgText("0018"));
    TmpMark(m);
    if (!yes) return 1;
  }
  return MovsDocNew();
}

Status MovsWindowClose() {
  WindowRecord* w = _window();
  if (w == nullptr) return kStatusScreenStructError;
  const int16_t grid = _gridOf(w);
  if (grid >= 0) {
    gStored[static_cast<size_t>(grid)].clear();
    gHeader[static_cast<size_t>(grid)].clear();
    GridRowEditClose(grid);
    GridPop(grid);
    if ((w = _window()) != nullptr) w->gridSlot = kGridNone;
  }
  return MantWindowClose(kWinRecCurrent);
}

Status MovsAction(KeyCode code) {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  ErrAssert(w != nullptr && grid >= 0, "MovsAction");
  if (w == nullptr || grid < 0) return kStatusScreenStructError;
  const uint8_t action = KeyCodeAction(code);
  const uint8_t sub = KeyCodeSub(code);
  Status st = kStatusOk;
  switch (action) {
    case kActCancel:
      return MovsCancel(false);
    case kActVerb: {
      switch (sub) {
        case kMantVerbNew: st = MovsCancel(true); break;
        case kMantVerbTop:
        case kMantVerbPrv:
        case kMantVerbNxt:
        case kMantVerbBot: st = MovsVerbMove(code); break;
        case kMantVerbFnd: st = MovsFastFind(ScreenParam(kParmFastFind, 0)); break;
        case kMantVerbSve: st = MovsDocSave(); break;
        case kMantVerbIns: st = MovsLinsInsertLine(); break;
        case kMantVerbDel:
          // A line that holds something goes only after the question, whose Enter keeps it.
          if ((w->recordState & 7) == kMantLines && _rowHolds(grid) && !MsgBoxAsk(MsgText("0025"), true)) break;
          st = MovsLinsDeleteLine(grid, 0);
          break;
        case kMovsVerbImp: st = (w->recordState & 7) == kMantLines ? MovsImport() : kStatusNoData; break;
        case kMovsVerbDde: st = MovsDocDelete(); break;
        case kMovsVerbPrn: _flagsSet(w, kDocFlagPrint, (_flags(*w) & kDocFlagPrint) == 0); break;
        default: break;
      }
      if ((w = _window()) != nullptr && st == kStatusNoData && (w->recordState & 7) != kMantLines) st = kStatusOk;
      return st;
    }
    case kActWindowClose:
    case kActCloseWindow:
      st = MovsWindowClose();
      if (action == kActCloseWindow && st != kStatusOk && st < 122) return kAnswerClose;
      return kAnswerClosing;
    case kLinsSummary:
      return MovsSummaryRefresh(116);
    case kActEditEntered:
      if ((w->recordState & 7) == kMantLines) VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
      return MantAction(code);
    case kMantActKeyRead:
      st = MovsDocLoad();
      if (st == kStatusOk && (w = _window()) != nullptr) MantPositionSet(kMantEdit);
      if (st == kStatusEndOfFile) {
        MantPositionSet(kMantSearch);
        st = kStatusOk;
      }
      return st;
    case kMantActSave:
      return MovsDocSave();
    default:
      return MantAction(code);
  }
}

namespace {

// The import under way: the grid its records fill, the next row, and the condition a record
// read must also meet to become a row.
struct ImportFill {
  int16_t grid = -1;
  uint16_t row = 1;
  uint16_t added = 0;
  std::string readCondition;
};
ImportFill gImportFill;

bool _rowBlank(int16_t grid, uint16_t row) {
  const GridRecord* g = GridSlotGet(grid);
  if (g == nullptr || row > g->rowCount) return true;
  const std::string_view text = StrView(GridRowText(grid, row));
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The record loop's step: the record read becomes the next row; a row that holds something
// moves down, so that the import never writes over a line already in the document.
Status _importRowFill(uint16_t) {
  const int16_t grid = gImportFill.grid;
  GridRecord* g = GridSlotGet(grid);
  if (g == nullptr) return kStatusDataError;
  if (!gImportFill.readCondition.empty()) {
    TmpScope scope;
    const Status c = ExpEvalCond(StrPairOf(gImportFill.readCondition));
    if (c >= kStatusCancelled) return c;
    if (c != kStatusTrue) return kStatusOk;
  }
  const uint16_t row = gImportFill.row;
  if (row > g->maxRows) {
    ErrIncidentNote(kStatusDataOutBound, StrFromText("Maximo de lineas alcanzado"), false);
    return kStatusDataOutBound;
  }
  if (!_rowBlank(grid, row)) {
    g->currentRow = row;
    const Status s = GridRowsShift(grid, +1);
    if (s != kStatusOk) return s;
  }
  g->flags |= kGridChanged | kGridRedraw;
  const Status s = GridRowRead(g->file, kStrEmpty, 0, row, grid);
  if (s != kStatusOk) return s;
  ++gImportFill.row;
  ++gImportFill.added;
  return kStatusOk;
}

// The parameter file an import names: its name with the parameter files' extension unless the
// name's own part has one ("..\\APPS\\PARMS" has none).
std::string _importFile(const std::string& name) {
  const size_t base = name.find_last_of("\\/:");
  if (name.find('.', base == std::string::npos ? 0 : base + 1) != std::string::npos) return name;
  return _tmp([&] { return ParmModuleFile(StrPairOf(name), kModulePpn); });
}

std::string _stacked(uint16_t n) {
  std::string v = _tmp([&] { return ScreenParamStacked(n, 0); });
  const size_t first = v.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return v.substr(first, v.find_last_not_of(' ') - first + 1);
}

// Pushes the parameter lines an import names ("file,code") on the parameter stack: 0;
// kParmNone when it names nothing (nothing pushed); 131 (noted) when the file gave no line.
Status _importLoad(const std::string& item) {
  const std::string name = _tmp([&] { return StrTrim(StrListItem(StrPairOf(item), ',', 1), kTrimBoth); });
  if (name.empty()) return kParmNone;
  int16_t code = 0;
  {
    TmpScope scope;
    code = StrToInt(StrTrim(StrListItem(StrPairOf(item), ',', 2), kTrimBoth));
  }
  const std::string file = _importFile(name);
  const Status st = ParmLoad(StrPairOf(file), kModulePpn, code);
  if (st != kParmNone) return st;
  ErrIncidentNote(kStatusFileNotFound, StrPairOf(file), false);
  return kStatusFileNotFound;
}

// The import's loop; with popup false it runs without the progress popup.
Status _importRun(StrPair statements, StrPair condition, StrPair end, StrPair readCondition, uint16_t row,
                  uint16_t* added, bool popup) {
  *added = 0;
  const int16_t grid = _gridOf(_window());
  const GridRecord* g = grid >= 0 ? GridSlotGet(grid) : nullptr;
  if (g == nullptr) return kStatusScreenStructError;
  const uint16_t file = g->file;
  const std::string first = _str(statements), next = _str(end);
  std::string filter = _str(condition);
  if (filter.find_first_not_of(' ') == std::string::npos) filter = "1";
  std::string read = _str(readCondition);
  if (read.find_first_not_of(' ') == std::string::npos) read.clear();
  // The records the loop reads pass through the file's buffers, which hold the document.
  const std::string current = _tmp([&] { return BufGet(file, kBufCurrent); });
  const std::string old = _tmp([&] { return BufGet(file, kBufOld); });
  gImportFill = ImportFill{grid, std::max<uint16_t>(row, 1), 0, read};
  int64_t count = 0;
  // Nothing is written to the file: the loop runs without one, and the rows stay in the grid
  // until the document is saved.
  Status st = ExecRecordLoop(0, StrPairOf(first), StrPairOf(filter), _lit("1"), StrPairOf(next), kStrEmpty, &count,
                             &_importRowFill, popup ? &MsgProgressStep : nullptr);
  if (popup) MsgProgressClose();
  if (file != 0) {
    DataFileClosePage(file);
    BufPut(file, kBufCurrent, StrPairOf(current));
    BufPut(file, kBufOld, StrPairOf(old));
  }
  *added = gImportFill.added;
  gImportFill = ImportFill{};
  return st;
}

}  // namespace

Status MovsImportRun(StrPair statements, StrPair condition, StrPair end, StrPair readCondition, uint16_t row,
                     uint16_t* added) {
  return _importRun(statements, condition, end, readCondition, row, added, true);
}

Status MovsImport() {
  WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  if (w == nullptr || grid < 0) return kStatusScreenStructError;
  if ((w->recordState & 7) != kMantLines) return kStatusNoData;
  const std::string load = _param(kParmLoadImport);
  uint16_t choice = 1;
  const std::string menu = _param(kParmMnuImport);
  if (menu.find_first_not_of(' ') != std::string::npos) {
    choice = MenuPopupChoose(w->window, StrPairOf(menu), nullptr);
    if (choice == 0) return kStatusOk;
  }
  // LOAD_IMPORT$ items are separated by ';' so that each can hold "file,code".
  const std::string item = _tmp([&] { return StrTrim(StrListItem(StrPairOf(load), ';', choice), kTrimBoth); });
  const uint16_t depth = DynStrCount(kSlotModuleParms);
  Status st = _importLoad(item);
  if (st != kStatusOk) return st == kParmNone ? kStatusOk : st;
  GridRecord* g = GridSlotGet(grid);
  if (g->currentRow == 0) g->currentRow = 1;
  // What the user typed in the current line goes into the grid first.
  if (GridRowEditIsOpen(grid)) st = GridRowTake(grid);
  if (st == kStatusOk) {
    const std::string bound = _stacked(kParmAcBound);
    if (!bound.empty()) {
      const AcceptResult asked = AcceptDialogRun(MsgText("0058"), StrPairOf(bound));
      st = asked.status;
    }
  }
  if (st == kStatusOk) {
    g = GridSlotGet(grid);
    const uint16_t former = g->currentRow;
    // The rows go after a line that holds something, or into the current one when it is blank.
    const uint16_t start = _rowBlank(grid, former) ? former : static_cast<uint16_t>(former + 1);
    const std::string set = _stacked(kParmSet), target = _stacked(kParmTarget);
    const std::string end = _stacked(kParmEotExp), read = _stacked(kParmRdCond);
    uint16_t added = 0;
    st = MovsImportRun(StrPairOf(set), StrPairOf(target), StrPairOf(end), StrPairOf(read), start, &added);
    g = GridSlotGet(grid);
    if (g != nullptr && added > 0) {
      // The row editor moves to the last row imported, which shows what came in.
      GridRowEditClose(grid);
      const uint16_t last = static_cast<uint16_t>(start + added - 1);
      const Status moved = MovsLinsGoToLine(grid, last);
      LinsGridRefresh(plat::Hwnd{});
      if (st == kStatusOk) st = moved;
    }
    if (st == kStatusOk) st = 1;
  }
  if (st == kStatusCancelled) st = kStatusOk;
  DynStrPopTo(kSlotModuleParms, depth);
  return st;
}

Status MovsAutoImport() {
  const WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  Status st = kStatusOk;
  const std::string autoImport = grid >= 0 ? _param(kParmAutoImport) : std::string();
  if (grid >= 0 && !VarSysTest(kSysScrStat, kScrStatGridEvents) && autoImport.find_first_not_of(' ') != std::string::npos) {
    const uint16_t depth = DynStrCount(kSlotModuleParms);
    st = _importLoad(_tmp([&] { return StrTrim(StrListItem(StrPairOf(autoImport), ';', 1), kTrimBoth); }));
    if (st == kStatusOk) {
      // Only the targets whose field on the screen holds something bound the records read.
      const std::string targets = _stacked(kParmTarget);
      std::string target;
      for (uint16_t i = 1;; ++i) {
        std::string t;
        {
          TmpScope scope;
          if (i > StrListCount(StrPairOf(targets), ',')) break;
          t = _str(StrTrim(StrListItem(StrPairOf(targets), ',', i), kTrimBoth));
        }
        if (t.empty()) continue;
        const std::string value = _tmp([&] { return StrTrim(ScreenFieldValue(i), kTrimBoth); });
        if (value.empty()) continue;
        target += (target.empty() ? "" : "&&") + t;
      }
      const uint16_t file = GridSlotGet(grid)->file;
      const uint16_t lastStatus = file != 0 && DataFileCtrl(file) != nullptr ? DataFileCtrl(file)->lastStatus : 0;
      const std::string set = _stacked(kParmSet), end = _stacked(kParmEotExp), read = _stacked(kParmRdCond);
      uint16_t added = 0;
      // Without the progress popup: the focus is on its way into the lines, and a popup would
      // take it and hand it back to the header field it came from.
      st = _importRun(StrPairOf(set), StrPairOf(target), StrPairOf(end), StrPairOf(read), 1, &added, false);
      if (file != 0 && DataFileCtrl(file) != nullptr) DataFileCtrl(file)->lastStatus = lastStatus;
    } else if (st == kParmNone) {
      st = kStatusOk;  // names no parameter lines: nothing to import
    }
    DynStrPopTo(kSlotModuleParms, depth);
  }
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
  return st > kStatusFatal ? st : kStatusOk;
}

Status MovsStateShow(Status status, plat::Hwnd window) {
  if (status >= kStatusFatal) return status;
  (void)window;
  const WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  if (w == nullptr || grid < 0 || !plat::IsWindow(w->window)) return status;
  const GridRecord* g = GridSlotGet(grid);
  if (plat::GetDlgItem(w->window, kMovsIdLineCounter)) {
    WinDlgItemTextSet(w->window, kMovsIdLineCounter, StrPairOf(MovsLineCounterText(g->currentRow, g->rowCount)));
  }
  LinsGridRefresh(plat::Hwnd{});
  {
    TmpScope scope;
    MantStateShow(kMantClassify, MovsModeText(g->mode, _flags(*w)));
  }
  return status;
}

Status MovsLinsSetControls(StrPair command, uint16_t flags, GridActionFn gridAction) {
  WindowRecord* w = _window();
  ErrAssert(w != nullptr, "MovsLinsSetControls");
  if (w == nullptr) return kStatusScreenStructError;
  const ScreenRecord s = ScreenCurrent();
  if (s.firstLineField != 0) {
    std::string titles;
    Status t = kStatusOk;
    {
      TmpScope scope;
      const WindowSpec window = WinSpecParse(command);
      const StrPair file = ScreenFileFind(window.name, kModuleScreen);
      t = StrIsStatus(file) ? StrStatus(file)
                            : MovsColumnTitles(file, window.code, s.firstLineField, s.lastLineField, &titles);
    }
    if (t >= kStatusFatal) return t;
    const int32_t maxLin = ExpEvalInt(StrPairOf(_param(kParmMaxLin)));
    const uint16_t maxRows = maxLin > 0 ? static_cast<uint16_t>(std::min<int32_t>(maxLin, 0x7FFF)) : kDocDefaultMaxLines;
    const Status slot = GridSlot(kStrEmpty, StrPairOf(titles), kStrEmpty, _rowsShown(s), maxRows,
                                 static_cast<uint16_t>(GridScreenMode() | kGridTitleWidth), gridAction);
    if (slot >= kStatusFatal) return slot;
    if ((w = _window()) == nullptr) return kStatusScreenStructError;
    w->gridSlot = static_cast<uint16_t>(slot);
    gStored[static_cast<size_t>(slot)].clear();
  }
  MantToolbarCreate(flags, kStrEmpty);
  return kStatusOk;
}

void MovsLinsWindowFit() {
  const WindowRecord* w = _window();
  const int16_t grid = _gridOf(w);
  const GridRecord* g = grid >= 0 ? GridSlotGet(grid) : nullptr;
  const ListViewSlot* lv = g != nullptr ? ListViewSlotGet(g->listView) : nullptr;
  plat::Rect frame{}, view{};
  if (lv != nullptr && plat::GetWindowRect(w->window, &frame) && plat::GetWindowRect(lv->window, &view)) {
    const int32_t viewWidth = view.right - view.left;
    // The grid must be seen whole: the window grows to it, with a little more than a cell to
    // spare for the frame, keeping its place and its height.
    // It never grows past the work area, where the user could no longer see its right side.
    const int32_t room = WinClientSize(plat::Hwnd{}).cx - frame.left;
    const int32_t width = std::min(viewWidth + WinCellSize().width * 6 / 5, room);
    if (frame.right - frame.left < viewWidth && width > frame.right - frame.left) {
      plat::MoveWindow(w->window, frame.left, frame.top, width, frame.bottom - frame.top);
    }
  }
  WinStackShow(-1);
}

Status MovsWindowShow(StrPair command, plat::Hwnd* out) {
  if (out != nullptr) *out = plat::Hwnd{};
  MovsInstall();
  plat::Hwnd h{};
  Status st = kStatusOk;
  {
    TmpScope scope;
    const std::string text = _str(command);
    WindowSpec request = WinSpecParse(StrPairOf(text));
    const uint16_t flags = static_cast<uint16_t>(FlagBits(request.flags) | kDocWindowFlags);
    request.flags = static_cast<WinSpecFlag>(flags);
    WinCellLayoutSet(0, 1, 1, kCellKeep);
    const std::string caption = _tmp([] { return StrListItem(MsgText("0022"), ',', 1); });
    h = ScreenWindowCreate(kWinKindMantDlg, flags, StrPairOf(caption), plat::Hmenu{},
                           request.columns > 0 ? request.columns : kCellKeep,
                           request.rows > 0 ? request.rows : kCellKeep, &GridWndProc);
    if (!h) return ErrSet(1, kModScreens, kStatusWindowsControlError, kStatusWindowsControlError);
    st = WinDestroyOnError(h, MantScreenOpen(request, flags));
    if (st >= kStatusFatal) return st;
    WindowRecord* w = _window();
    if (w == nullptr || w->window != h) {
      WinDestroy(h);
      return kStatusScreenStructError;
    }
    ScreenActionSet(&MovsActionWin, &GridKeyFilter, nullptr);
    GridVarHookInstall();
    st = MovsLinsSetControls(StrPairOf(text), kDocToolbarFlags, &MovsGridAction);
  }
  if (st == kStatusOk) MovsLinsWindowFit();
  if (st == kStatusOk) st = MovsEventRun(kMovsInit);
  if (st == kStatusOk) st = MantLoadRun(3);
  if (st >= kStatusFatal || _gridOf(_window()) < 0) {
    if (_window() != nullptr && _window()->window == h) MovsWindowClose();
    WinDestroy(h);
    return st >= kStatusFatal ? st : kStatusScreenStructError;
  }
  WinStackShow(-1);
  VarSysSet(kSysDocSt, 0);
  MantPositionSet(kMantSearch);
  MovsStateShow(kStatusOk, h);
  if (out != nullptr) *out = h;
  return kStatusOk;
}

Status MovsWindow(StrPair command) {
  plat::Hwnd h{};
  Status st = MovsWindowShow(command, &h);
  if (st != kStatusOk) return st;
  WinRunUntilClosed(h);
  if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) {
    for (uint16_t n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterWindows)); n-- > 0;) {
      const WindowRecord* w = WinRecordAt(static_cast<int16_t>(n));
      if (w != nullptr && w->window == h && n + 1u == static_cast<uint16_t>(ScreenCounterGet(kScreenCounterWindows))) {
        MovsWindowClose();
      }
    }
    WinDestroy(h);
  }
  return kStatusOk;
}

}  // namespace rt

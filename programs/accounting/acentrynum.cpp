// Entry numbers and the order of an entry's lines.
#include "programs/accounting/acentrynum.h"

#include <cstring>
#include <string>
#include <vector>

#include "programs/accounting/actext.h"
#include "runtime/core/date.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/mantverb.h"
#include "runtime/screens/scrwin.h"

namespace ac {

namespace {

using namespace text;
using rt::kStatusOk;

AcOrderState gOrder;

// The 4GL variables the entries screen carries from one line to the next.
constexpr char kVarLastDate[] = "_LDAT$";
constexpr char kVarLastEntry[] = "_LENT#";
constexpr char kVarLastKey[] = "_LKEY$";
constexpr char kVarOpenDifference[] = "VNC1#";
// The header fields, by their names in the entries file.
constexpr char kFieldDate[] = "DATE";
constexpr char kFieldEntry[] = "ENTRY";
// Window flags of the entries screen: a line inserted in the grid and not written yet, and a
// grid row that must be saved before numbering.
constexpr uint16_t kFlagLineInserted = 8;
constexpr uint16_t kFlagRowToSave = 16;
// The most lines of one entry the renumbering reads.
constexpr uint16_t kOrderPageRows = 65535;
// _TRACE bit that logs the repairs of shared keys.
constexpr uint16_t kTraceOrder = 1;

Status _note(Status status, const std::string& what) {
  rt::ErrIncidentNote(status, _pair(what), true);
  return status;
}

uint16_t _currentFile() { return static_cast<uint16_t>(rt::VarSysGet(rt::kSysCurFil)); }

rt::WindowRecord* _window() { return rt::WinRecordAt(rt::kWinRecCurrent); }

uint16_t _windowFlags() {
  rt::WindowRecord* w = _window();
  return w == nullptr ? 0 : rt::FlagBits(w->flags);
}

void _windowFlagClear(uint16_t bit) {
  if (rt::WindowRecord* w = _window()) w->flags = w->flags & ~static_cast<rt::WinRecFlag>(bit);
}

// The grid of the current window, -1 when it has none.
int16_t _windowGrid() {
  rt::WindowRecord* w = _window();
  if (w == nullptr || w->gridSlot == rt::kGridNone) return -1;
  return rt::GridSlotGet(static_cast<int16_t>(w->gridSlot)) == nullptr ? -1 : static_cast<int16_t>(w->gridSlot);
}

// Whole numbers of field texts; 0 for an empty or broken text.
int64_t _whole(const std::string& text) {
  rt::Status st = kStatusOk;
  const int64_t scaled = rt::NumFromText(_pair(_trim(text)), &st);
  return st == kStatusOk ? scaled / rt::VarPrecisScale() : 0;
}

std::string _fieldText(uint16_t file, uint16_t field) {
  return _trim(_tmpText([&] { return rt::BufFieldText(file, field); }));
}

std::string _oldFieldText(uint16_t file, uint16_t field) {
  return _tmpText([&] { return rt::BufFieldRaw(file, field, rt::kBufOld); });
}

Status _fieldSet(uint16_t file, uint16_t field, const std::string& value) {
  rt::TmpScope scope;
  return rt::BufFieldSet(file, field, _pair(value));
}

std::string _key(uint16_t file, uint16_t part) {
  if (part == rt::kBufCurrent) return _tmpText([&] { return rt::BufKeyValue(file, 1); });
  std::string record = _tmpText([&] { return rt::BufGet(file, rt::kBufOld); });
  return _tmpText([&] { return rt::BufKeyOfText(file, 1, _pair(record)); });
}

// The record buffer of a file (both parts), put back by Restore.
struct _SavedBuffer {
  uint16_t file;
  std::string current, old;
  explicit _SavedBuffer(uint16_t f)
      : file(f),
        current(_tmpText([&] { return rt::BufGet(f, rt::kBufCurrent); })),
        old(_tmpText([&] { return rt::BufGet(f, rt::kBufOld); })) {}
  void Restore() const {
    rt::TmpScope scope;
    rt::BufPut(file, rt::kBufCurrent, _pair(current));
    rt::BufPut(file, rt::kBufOld, _pair(old));
  }
};

// The order state of file, set up with no grid column when it was set up for another file.
Status _orderFor(uint16_t file) {
  if (gOrder.file == file && gOrder.orderField != 0) return kStatusOk;
  rt::KeySegmentSet set{};
  const uint16_t segments = rt::DictKeySegments(file, 1, &set);
  if (segments < 2) return rt::kStatusDataError;
  uint16_t fields[rt::kDictMaxSegments] = {};
  uint16_t count = 0;
  if (Status st = rt::DictKeyFields(file, 1, fields, &count); st != kStatusOk) return st;
  gOrder.file = file;
  gOrder.orderField = fields[count - 1];
  gOrder.headerLength = rt::DictKeyLength(file, 1, segments - 1);
  gOrder.lastSegment = static_cast<uint16_t>(segments - 1);
  return kStatusOk;
}

std::string _orderSet(uint16_t file, int64_t order) {
  std::string column = _tmpText([&] { return rt::sqlQuoteIdent(rt::DictFieldName(file, gOrder.orderField)); });
  return column + "=" + std::to_string(order);
}

// The records of file from key to the end of its header, in key order, each whole.
Status _entryRest(uint16_t file, const std::string& key, std::vector<std::string>* records) {
  records->clear();
  const std::string header = key.substr(0, gOrder.headerLength);
  Status st;
  {
    rt::TmpScope scope;
    st = rt::DataFileSelectPage(file, 1, _pair(key), _pair(header), kOrderPageRows, rt::kSqlOpGe, rt::kStrEmpty);
  }
  if (st == rt::kStatusEndOfFile) return kStatusOk;
  if (st != kStatusOk) return st;
  const uint32_t rows = rt::DataFilePageRows(file);
  for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadCurrent, r);
    if (st == kStatusOk) records->push_back(_tmpText([&] { return rt::BufGet(file, rt::kBufCurrent); }));
  }
  rt::DataFileClosePage(file);
  return st;
}

int64_t _recordOrder(uint16_t file, const std::string& record) {
  const rt::DataFieldDescriptor d = rt::DictFieldDesc(file, gOrder.orderField);
  if (d.offset + d.length > record.size()) return 0;
  return _whole(record.substr(d.offset, d.length));
}

std::string _recordKey(uint16_t file, const std::string& record) {
  return _tmpText([&] { return rt::BufKeyOfText(file, 1, _pair(record)); });
}

// Whether the grid's first columns show the header's fields (date and entry): otherwise the
// header is in the window's own fields and every row of the grid is a line of that one entry.
bool _gridShowsHeader(const rt::GridRecord* g, uint16_t file) {
  uint16_t fields[rt::kDictMaxSegments] = {};
  uint16_t count = 0;
  if (g == nullptr || rt::DictKeyFields(file, 1, fields, &count) != kStatusOk) return false;
  if (g->columnCount <= gOrder.lastSegment) return false;
  for (uint16_t c = 1; c <= gOrder.lastSegment && c <= count; ++c) {
    if (g->columnFields[c - 1] != fields[c - 1]) return false;
  }
  return true;
}

// The grid row (1-based) whose key columns and order show key, 0 when none does.
uint16_t _gridRowOf(int16_t grid, uint16_t file, const std::string& key) {
  rt::GridRecord* g = rt::GridSlotGet(grid);
  if (g == nullptr || g->columnCount == 0) return 0;
  const std::string header = key.substr(0, gOrder.headerLength);
  const int64_t order = _whole(key.substr(gOrder.headerLength));
  for (uint16_t r = 1; r <= g->rowCount; ++r) {
    const int64_t shown = _whole(_tmpText([&] { return rt::GridCellGet(grid, static_cast<int16_t>(r), g->columnCount); }));
    if (shown != order) continue;
    // A grid without the header's columns shows one entry: the order alone names the line.
    if (!_gridShowsHeader(g, file)) return r;
    std::string cells;
    for (uint16_t c = 1; c <= gOrder.lastSegment; ++c) {
      cells += _tmpText([&] { return rt::GridCellGet(grid, static_cast<int16_t>(r), c); });
    }
    if (_trim(cells) == _trim(header) || cells.substr(0, header.size()) == header) return r;
  }
  return 0;
}

}  // namespace

// Order state ------------------------------------------------------------------------------------

const AcOrderState& AcOrderStateGet() { return gOrder; }

void AcOrderReset() { gOrder = AcOrderState{}; }

Status AcOrderSetup(uint16_t column) {
  const uint16_t file = _currentFile();
  gOrder = AcOrderState{};
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  gOrder.orderColumn = column;
  return kStatusOk;
}

// Renumbering ------------------------------------------------------------------------------------

namespace {

// NavsOrderFit with its base given: the order the first line walked is measured from.
Status _orderFit(int16_t direction, int16_t grid, const std::string& from, int64_t base, int64_t* rows) {
  if (rows != nullptr) *rows = 0;
  if (direction != 1 && direction != -1) return rt::kStatusDataError;
  const uint16_t file = _currentFile();
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  if (from.size() < gOrder.headerLength) return rt::kStatusDataError;
  const _SavedBuffer saved(file);
  std::vector<std::string> records;
  Status st = _entryRest(file, from, &records);
  saved.Restore();
  if (st != kStatusOk) return st;
  struct Move {
    std::string key;
    int64_t order;
  };
  std::vector<Move> moves;
  const size_t n = records.size();
  for (size_t k = 0; k < n; ++k) {
    // Upwards the last line moves first, so that a line never takes an order still held.
    const size_t i = direction == 1 ? n - 1 - k : k;
    const int64_t order = base + static_cast<int64_t>(i) + (direction == 1 ? 1 : 0);
    moves.push_back({_recordKey(file, records[i]), order});
  }
  {
    rt::SqlTransaction trans;
    if (trans.status() != kStatusOk) return trans.status();
    std::string lastKey;
    for (const Move& m : moves) {
      if (m.key == lastKey) continue;  // a shared key moves all its records at once
      lastKey = m.key;
      rt::TmpScope scope;
      if (rt::VarSysTest(rt::kSysTrace, kTraceOrder)) {
        int64_t count = 0;
        rt::DataFileCount(file, 1, _pair(m.key), _pair(m.key), rt::kStrEmpty, &count);
        if (count > 1) rt::MsgLogError(_pair("NavsOrderFit: Duplicate key: " + m.key), kTraceOrder);
      }
      const std::string where = _str(rt::sqlKeyWhere(_pair(m.key), file, 1, rt::kSqlOpEq));
      const std::string set = _orderSet(file, m.order);
      int64_t changed = 0;
      st = rt::sqlUpdate(file, _pair(set), _pair(where), &changed);
      if (st != kStatusOk) return st;
    }
    st = trans.Commit();
    if (st != kStatusOk) return st;
  }
  // The grid shows what is stored now.
  if (grid >= 0 || grid == rt::kGridCurrent) {
    if (rt::GridRecord* g = rt::GridSlotGet(grid)) {
      std::vector<uint16_t> shownRows;
      for (const Move& m : moves) shownRows.push_back(_gridRowOf(grid, file, m.key));
      for (size_t k = 0; k < moves.size(); ++k) {
        if (shownRows[k] == 0) continue;
        rt::TmpScope scope;
        const std::string text = std::to_string(moves[k].order);
        rt::GridCellSet(grid, static_cast<int16_t>(shownRows[k]), g->columnCount, _pair(text));
      }
      if (!moves.empty()) g->flags |= rt::kGridRedraw;
    }
  }
  if (rows != nullptr) *rows = static_cast<int64_t>(n);
  return kStatusOk;
}

}  // namespace

Status NavsOrderFit(int16_t direction, int16_t grid, StrPair key, int64_t* rows) {
  const uint16_t file = _currentFile();
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  return _orderFit(direction, grid, _str(key), _whole(_fieldText(file, gOrder.orderField)), rows);
}

Status AcOldEntryClose(StrPair oldKey, int16_t grid) {
  const uint16_t file = _currentFile();
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  const std::string from = _str(oldKey);
  if (from.size() < gOrder.headerLength) return rt::kStatusDataError;
  constexpr uint16_t kVerbSve = 8;
  rt::SqlTransaction trans;
  if (trans.status() != kStatusOk) return trans.status();
  // The line is written under its new key as the user saw it (a line another user changed
  // since it was read is refused), and only then do the lines after it close the gap it left:
  // the walk starts at its old key, which no line holds any more.
  Status st = rt::MantRecordSave(file, rt::DataFileNavFlags(kVerbSve), kStatusOk);
  if (st != kStatusOk) return st;
  int64_t rows = 0;
  st = _orderFit(-1, grid, from, _whole(from.substr(gOrder.headerLength)), &rows);
  if (st != kStatusOk) return st;
  st = trans.Commit();
  if (st != kStatusOk) return st;
  return rt::BufCopy(file, rt::kBufCopyToOld);
}

// Repair of a shared key ------------------------------------------------------------------------

Status AcOrderUniqueRepair(uint16_t file, StrPair keyPair) {
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  const std::string key = _str(keyPair);
  int64_t n = _whole(_fieldText(file, gOrder.orderField));
  if (n == 0) n = 1;
  int64_t d = 0;
  {
    rt::TmpScope scope;
    if (Status st = rt::DataFileCount(file, 1, _pair(key), _pair(key), rt::kStrEmpty, &d); st != kStatusOk) return st;
  }
  if (d < 2) return _note(rt::kStatusDataError, "_navsOrderUnique: No duplicate");
  const _SavedBuffer saved(file);
  const std::string header = key.substr(0, gOrder.headerLength);
  std::vector<std::string> records;
  Status st = _entryRest(file, key, &records);
  saved.Restore();
  if (st != kStatusOk) return st;
  // The records of the key first (they come first in key order), then the lines after them, each
  // group in the order read: every record comes back whole with an order of its own.
  std::vector<std::string> shared, after;
  for (const std::string& r : records) (_recordKey(file, r) == key ? shared : after).push_back(r);
  rt::SqlTransaction trans;
  if (trans.status() != kStatusOk) return trans.status();
  {
    rt::TmpScope scope;
    const std::string low = _str(rt::sqlKeyWhere(_pair(key), file, 1, rt::kSqlOpGe));
    const std::string high = _str(rt::sqlKeyWhere(_pair(header + std::string(key.size() - header.size(), '9')), file, 1, rt::kSqlOpLe));
    const std::string where = _str(rt::sqlCombineWhere(_pair(low), 1, _pair(high)));
    const std::string sql = "DELETE FROM " + _str(rt::sqlQuoteIdent(rt::sqlTableName(file))) + " WHERE " + where + ";";
    st = rt::sqlExecText(_pair(sql));
  }
  int64_t order = n;
  for (const auto* group : {&shared, &after}) {
    for (const std::string& r : *group) {
      if (st != kStatusOk) break;
      rt::TmpScope scope;
      rt::BufPut(file, rt::kBufCurrent, _pair(r));
      st = rt::BufFieldSet(file, gOrder.orderField, _pair(std::to_string(order++)));
      if (st == kStatusOk) st = rt::DataFileInsert(file);
    }
  }
  saved.Restore();
  if (st != kStatusOk) return st;
  st = trans.Commit();
  if (st != kStatusOk) return st;
  // The current record keeps its place among the repaired ones: the first order.
  rt::TmpScope scope;
  return rt::BufFieldSet(file, gOrder.orderField, _pair(std::to_string(n)));
}

Status NavsOrderUnique(uint16_t file) {
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  const std::string key = _key(file, rt::kBufCurrent);
  int64_t count = 0;
  {
    rt::TmpScope scope;
    if (Status st = rt::DataFileCount(file, 1, _pair(key), _pair(key), rt::kStrEmpty, &count); st != kStatusOk) return st;
  }
  if (count < 2) return kStatusOk;
  if (Status st = AcOrderUniqueRepair(file, _pair(key)); st != kStatusOk) return st;
  rt::MsgLogError(_pair("NavsOrderUnique: " + key), kTraceOrder);
  const std::string now = _key(file, rt::kBufCurrent);
  rt::TmpScope scope;
  return rt::DataFileReadKey(file, 1, _pair(now), 0);
}

namespace {
Status _entryLines(uint16_t file, const std::string& header, int64_t* count, int64_t* last);
}  // namespace

// A saved line's order ---------------------------------------------------------------------------

Status AcOrderNumSave(int16_t grid, int64_t* previous) {
  const uint16_t file = _currentFile();
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  const int64_t order = _whole(_fieldText(file, gOrder.orderField));
  *previous = order;
  if (order != 0) return kStatusOk;
  const std::string old = _tmpText([&] { return rt::BufGet(file, rt::kBufOld); });
  if (!_trim(old).empty()) return _note(rt::kStatusInternal, "_navsOrderNumSve");
  rt::GridRecord* g = grid >= 0 ? rt::GridSlotGet(grid) : nullptr;
  if (g == nullptr || g->currentRow == 0) {
    // A line saved without a grid (a procedure's own loop) follows the stored lines of its entry.
    const std::string header = _key(file, rt::kBufCurrent).substr(0, gOrder.headerLength);
    int64_t lines = 0, last = 0;
    if (Status st = _entryLines(file, header, &lines, &last); st != kStatusOk) return _note(st, "_navsOrderNumSve");
    return _fieldSet(file, gOrder.orderField, std::to_string(last + 1));
  }
  const uint16_t column = gOrder.orderColumn != 0 ? gOrder.orderColumn : g->columnCount;
  // The header part of a row: the cells of the key's columns before the order (the same for
  // every row of a grid that shows one entry).
  const bool shown = _gridShowsHeader(g, file);
  auto header = [&](uint16_t row) {
    std::string cells;
    if (!shown) return cells;
    for (uint16_t c = 1; c <= gOrder.lastSegment && c <= g->columnCount; ++c) {
      cells += _tmpText([&] { return rt::GridCellGet(grid, static_cast<int16_t>(row), c); });
    }
    return _trim(cells);
  };
  int64_t next = 1;
  const uint16_t row = g->currentRow;
  if (row > 1 && header(row) == header(row - 1)) {
    next = _whole(_tmpText([&] { return rt::GridCellGet(grid, static_cast<int16_t>(row - 1), column); })) + 1;
  }
  rt::TmpScope scope;
  const std::string text = std::to_string(next);
  Status st = rt::GridCellSet(grid, static_cast<int16_t>(row), column, _pair(text));
  if (st == kStatusOk) st = rt::BufFieldSet(file, gOrder.orderField, _pair(text));
  if (st != kStatusOk) return _note(st, "_navsOrderNumSve");
  return kStatusOk;
}

// Entry numbers --------------------------------------------------------------------------------

namespace {

std::string _varText(const char* name) {
  rt::TmpScope scope;
  if (rt::VarPush(_pair(name)) != kStatusOk) return std::string();
  return _str(rt::TmpTop());
}

int64_t _varWhole(const char* name) {
  rt::TmpScope scope;
  if (rt::VarPush(_pair(name)) != kStatusOk) return 0;
  StrPair top = rt::TmpTop();
  int64_t scaled = 0;
  if (top.len != sizeof scaled) return 0;
  std::memcpy(&scaled, top.ptr, sizeof scaled);
  return scaled / rt::VarPrecisScale();
}

void _varSetText(const char* name, const std::string& value) {
  rt::TmpScope scope;
  rt::VarAssign(_pair(name), _pair(value));
}

void _varSetWhole(const char* name, int64_t value) {
  rt::TmpScope scope;
  const int64_t scaled = value * rt::VarPrecisScale();
  char bytes[sizeof scaled];
  std::memcpy(bytes, &scaled, sizeof scaled);
  rt::VarAssign(_pair(name), StrPair{bytes, sizeof bytes});
}

uint16_t _field(uint16_t file, const char* name) {
  rt::TmpScope scope;
  return rt::DictFieldByName(file, _pair(name));
}

// The last entry up to date: _LDAT$ and _LENT# from the last line before the next day (none:
// entry 0), then _LDAT$ the date itself.
Status _lastEntryOfDate(uint16_t file, const std::string& date) {
  int64_t entry = 0;
  {
    rt::TmpScope scope;
    const std::string table = _str(rt::sqlQuoteIdent(rt::sqlTableName(file)));
    const std::string dateCol = _str(rt::sqlQuoteIdent(_pair(kFieldDate)));
    const std::string entryCol = _str(rt::sqlQuoteIdent(_pair(kFieldEntry)));
    const std::string literal = _str(rt::sqlQuoteLiteral(_pair(date)));
    const std::string sql = "SELECT " + entryCol + " FROM " + table + " WHERE " + dateCol + " <= " + literal +
                            " AND " + entryCol + " IS NOT NULL ORDER BY " + dateCol + " DESC, " + entryCol +
                            " DESC LIMIT 1;";
    const int16_t kept = rt::VarSysGet(rt::kSysSqlStk);
    const int16_t slot = rt::sqlFreeResultSlot();
    if (slot < 0) return _note(rt::kStatusDataOutBound, "no free SQL slot");
    Status st = rt::sqlExec(_pair(sql), slot);
    if (st == kStatusOk && rt::sqlRowCount(slot) > 0) entry = _whole(_str(rt::sqlValue(0, 0, slot)));
    rt::sqlClearResult(slot);
    rt::VarSysSet(rt::kSysSqlStk, kept);
    if (st != kStatusOk) return st;
  }
  _varSetWhole(kVarLastEntry, entry);
  _varSetText(kVarLastDate, date);
  return kStatusOk;
}

// The number of lines of an entry's header; the highest order in *last.
Status _entryLines(uint16_t file, const std::string& header, int64_t* count, int64_t* last) {
  *count = 0;
  *last = 0;
  const _SavedBuffer saved(file);
  std::vector<std::string> records;
  Status st = _entryRest(file, header + std::string(rt::DictKeyLength(file, 1, 0) - header.size(), ' '), &records);
  saved.Restore();
  for (const std::string& r : records) {
    if (_recordKey(file, r).substr(0, header.size()) != header) continue;
    ++*count;
    const int64_t order = _recordOrder(file, r);
    if (order > *last) *last = order;
  }
  return st;
}

// The header of an entry as key 1 holds it: the date and the entry number in their fields.
std::string _headerOf(uint16_t file, const std::string& date, int64_t entry) {
  const _SavedBuffer saved(file);
  {
    rt::TmpScope scope;
    rt::BufClear(file, 0);
  }
  _fieldSet(file, _field(file, kFieldDate), date);
  _fieldSet(file, _field(file, kFieldEntry), std::to_string(entry));
  std::string header = _key(file, rt::kBufCurrent).substr(0, gOrder.headerLength);
  saved.Restore();
  return header;
}

}  // namespace

Status AcEntryNumber(StrPair datePair, StrPair entryPair, bool entryGiven, bool withFlag, int64_t* number) {
  *number = 0;
  const uint16_t file = _currentFile();
  if (Status st = _orderFor(file); st != kStatusOk) return st;
  const uint16_t flags = _windowFlags();
  std::string date = _trim(_str(datePair));
  std::string entry = _trim(_str(entryPair));
  if (entryGiven && entry.empty() && !withFlag) entry = std::to_string(_varWhole(kVarLastEntry));
  // An empty date is the last entry's, else today's.
  if (date.empty()) date = _trim(_varText(kVarLastDate));
  if (date.empty()) date = _tmpText([] { return rt::DateText(rt::DateToday()); });
  if (Status st = _lastEntryOfDate(file, date); st != kStatusOk) return st;
  const int16_t grid = _windowGrid();
  if ((flags & kFlagRowToSave) && grid >= 0) {
    if (Status st = rt::MovsLinsRowSave(file, grid); st >= rt::kStatusFatal) return st;
  }
  // A stored line was read: the numbering goes on from its entry. Each time, not only when the
  // line is another entry's than the last one handled: the last entry of the date was read just
  // above, and a line numbered again (its field entered and left twice) compared with that would
  // take its own number for another entry's and move to its end, and the date's last entry for
  // its own and stay.
  const std::string oldKey = _key(file, rt::kBufOld);
  const std::string oldHeader = oldKey.substr(0, gOrder.headerLength);
  if (!_trim(oldHeader).empty()) {
    if (oldHeader != _varText(kVarLastKey)) _varSetText(kVarLastKey, oldHeader);
    if (rt::VarSysGet(rt::kSysIer) == 0) {
      _varSetText(kVarLastDate, _trim(_oldFieldText(file, _field(file, kFieldDate))));
      _varSetWhole(kVarLastEntry, _whole(_oldFieldText(file, _field(file, kFieldEntry))));
    }
  }
  bool dateChanged = false;
  const bool entryZero = !entry.empty() && _whole(entry) == 0;
  if (date != _trim(_varText(kVarLastDate)) || entryZero) {
    if (Status st = _lastEntryOfDate(file, date); st != kStatusOk) return st;
    dateChanged = true;
  }
  const int64_t typed = _whole(entry);
  if (!entry.empty() && typed != 0 && typed != _varWhole(kVarLastEntry) &&
      !(flags & (kFlagLineInserted | kFlagRowToSave))) {
    // The user typed the number of another entry.
    const std::string header = _headerOf(file, date, typed);
    int64_t lines = 0, last = 0;
    if (Status st = _entryLines(file, header, &lines, &last); st != kStatusOk) return st;
    bool take = true;
    if (lines != 0) {
      rt::TmpScope scope;
      take = rt::MsgBoxAsk(rt::MsgText("1003"));
    }
    // The field goes back to the entry the line is in.
    auto keep = [&] {
      const std::string kept = std::to_string(_varWhole(kVarLastEntry));
      if (rt::WindowRecord* w = _window()) {
        rt::TmpScope scope;
        rt::ScreenFieldSet(118, w->currentField, _pair(kept));
      }
      *number = _varWhole(kVarLastEntry);
    };
    if (!take) {
      keep();
      return kStatusOk;
    }
    const _SavedBuffer before(file);
    _fieldSet(file, _field(file, kFieldDate), date);
    _fieldSet(file, _field(file, kFieldEntry), std::to_string(typed));
    _fieldSet(file, gOrder.orderField, std::to_string(lines == 0 ? 1 : last + 1));
    // A stored line leaves its entry now, and that entry closes up behind it; a line not
    // stored yet only takes its place in the other entry.
    if (!_trim(oldKey).empty()) {
      const Status st = AcOldEntryClose(_pair(oldKey), grid);
      if (st != kStatusOk) {
        // Nothing was stored: the line stays in its entry, as the user is told.
        before.Restore();
        if (st >= rt::kStatusCancelled) return st;
        rt::MantOutcomeShow(st);
        keep();
        return kStatusOk;
      }
    }
    _varSetWhole(kVarLastEntry, typed);
    _varSetText(kVarLastKey, header);
    *number = typed;
    return kStatusOk;
  }
  if (entry.empty() && (flags & kFlagLineInserted) && _whole(_fieldText(file, gOrder.orderField)) == 1) {
    // The first line of a new entry takes the entry being numbered.
    _fieldSet(file, _field(file, kFieldEntry), std::to_string(_varWhole(kVarLastEntry)));
    *number = _varWhole(kVarLastEntry);
    return kStatusOk;
  }
  if (withFlag || dateChanged || (entry.empty() && rt::VarSysGet(rt::kSysIer) != 0)) {
    // An unbalanced entry keeps its number until it balances.
    if (!(flags & kFlagLineInserted) && _varWhole(kVarOpenDifference) == 0) {
      _varSetWhole(kVarLastEntry, _varWhole(kVarLastEntry) + 1);
    }
  }
  *number = _varWhole(kVarLastEntry);
  return kStatusOk;
}

// Natives ----------------------------------------------------------------------------------------

namespace {

// AcFitEntry's work: the number it pushes in *value.
Status _fitEntry(const rt::FnArgKinds& kinds, int64_t* value) {
  rt::TmpScope scope;
  StrPair text{};
  if (Status st = rt::FnArgStr(1, kinds, rt::kStrEmpty, &text); st != kStatusOk) return st;
  const std::string word = _trim(_str(text));
  const uint16_t file = _currentFile();
  const uint16_t verb = rt::DataFileNavIndex(_pair(word), _pair(rt::kDataFileVerbs));
  const int16_t grid = _windowGrid();
  const uint16_t flags = _windowFlags();
  constexpr uint16_t kSve = 8, kIns = 9, kDel = 10;
  if (verb == kSve || verb == kIns || verb == kDel) {
    if (Status st = _orderFor(file); st != kStatusOk) return st;
    const std::string key = _key(file, rt::kBufCurrent);
    if (verb == kSve) {
      Status st = AcOrderNumSave(grid, value);
      if (st == kStatusOk && (flags & kFlagLineInserted)) {
        int64_t rows = 0;
        const std::string now = _key(file, rt::kBufCurrent);
        st = NavsOrderFit(1, grid, _pair(now), &rows);
      }
      return st;
    }
    if (verb == kIns) return NavsOrderFit(1, grid, _pair(key), value);
    if (flags & kFlagLineInserted) {
      // The line was never written: nothing stored moves.
      _windowFlagClear(kFlagLineInserted);
      return kStatusOk;
    }
    return NavsOrderFit(-1, grid, _pair(key), value);
  }
  Status st = kStatusOk;
  const int64_t scaled = rt::NumFromText(_pair(word), &st);
  const int64_t n = st == kStatusOk ? scaled / rt::VarPrecisScale() : 0;
  rt::GridRecord* g = grid >= 0 ? rt::GridSlotGet(grid) : nullptr;
  // Without a grid the order column is taken as given, so that procedures can set it up first.
  const int64_t columns = g != nullptr ? g->columnCount : rt::kGridMaxColumns;
  if (word.empty() || st != kStatusOk || n < 1 || n > columns) return rt::kStatusSyntaxError;
  return AcOrderSetup(static_cast<uint16_t>(n));
}

Status _getEntryNum(const rt::FnArgKinds& kinds, int64_t* number) {
  rt::TmpScope scope;
  const uint16_t count = kinds.Count();
  int16_t flag = 0;
  StrPair date{}, entry{};
  Status st = kStatusOk;
  if (count >= 3) st = rt::FnArgInt(3, kinds, 0, &flag);
  std::string entryText;
  if (st == kStatusOk && count >= 2) {
    st = rt::FnArgStr(2, kinds, rt::kStrEmpty, &entry);
    entryText = _str(entry);
  }
  std::string dateText;
  if (st == kStatusOk) {
    st = rt::FnArgStr(1, kinds, rt::kStrEmpty, &date);
    dateText = _str(date);
  }
  if (st != kStatusOk) return st;
  return AcEntryNumber(_pair(dateText), _pair(entryText), count >= 2, count >= 3 && flag != 0, number);
}

}  // namespace

Status AcFitEntryNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(1, 1, kinds); st != kStatusOk) return st;
  int64_t value = 0;
  if (Status st = _fitEntry(kinds, &value); st != kStatusOk) return st;
  return rt::ExpPushInt64(value);
}

Status AcGetEntryNumNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(1, 3, kinds); st != kStatusOk) return st;
  int64_t number = 0;
  if (Status st = _getEntryNum(kinds, &number); st != kStatusOk) return st;
  return rt::ExpPushInt64(number);
}

}  // namespace ac

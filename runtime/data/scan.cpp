// Paged key-range scans and set operations. A scan page is one SELECT of up to 512 rows (twice
// as many for each further page of the same scan, up to kScanPageRowsMax) kept in an SQL result slot; a page never hands out the rows of its last key value when it is full, so
// that the next page, which starts at that value, holds them all and no row is read twice or
// skipped. The server filters with the SQL form of the 4GL condition; every row is checked
// again with the 4GL condition itself. While a full page is handed out, the next page's
// statement is already with the server (outside a transaction), and is taken when the scan
// reaches it, as if sent then.
#include "runtime/data/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/cond.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace rt {

namespace {

// Whether the file's current page was opened by its range scan (and not by a caller of
// DataFileSelectPage), so that the end of the scan closes that page and no other.
std::array<bool, kDataFileBlocks> gScanOwnsPage{};
// The rows asked for the file's current scan page; the next page of the scan asks for twice as many.
std::array<uint16_t, kDataFileBlocks> gScanPageLimit{};
// Rows handed out between two reads of what has arrived of the next page (a power of two).
constexpr uint32_t kScanPumpRows = 256;
// The ticket of the file's next scan page, asked for while the current one is handed out (0:
// none): the server reads it while we work on this one.
std::array<uint32_t, kDataFileBlocks> gScanAhead{};

std::string _str(StrPair p) { return std::string(StrView(p)); }

template <typename Fn>
std::string _tmp(Fn fn) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair p = fn();
  std::string out = StrIsStatus(p) ? std::string() : _str(p);
  TmpMark(m);
  return out;
}

Status _note(uint16_t module, Status status, const std::string& text) {
  ErrIncidentNote(status, StrPairView(text), false);
  return ErrSet(1, module, status, status);
}

// Reading a result slot makes it the current SQL slot; the caller's current slot is kept.
class SqlStkKeep {
 public:
  SqlStkKeep() : kept_(VarSysGet(kSysSqlStk)) {}
  ~SqlStkKeep() { VarSysSet(kSysSqlStk, kept_); }
  SqlStkKeep(const SqlStkKeep&) = delete;
  SqlStkKeep& operator=(const SqlStkKeep&) = delete;

 private:
  int16_t kept_;
};

uint16_t _level(const DataFileCtrlBlock& b) {
  uint16_t n = 0;
  while (n < kDataFilePageSlots && b.pageSlots[n] != 0) ++n;
  return n;
}

// Neither reads the page through the current SQL slot, so the caller's stays as it is.
uint32_t _rows(const DataFileCtrlBlock& b) {
  if (b.pageSlots[0] == 0) return 0;
  return sqlResultRows(static_cast<int16_t>(b.pageSlots[0]));
}

Status _loadRow(uint16_t file, const DataFileCtrlBlock& b, uint16_t flags, uint32_t row) {
  if (b.pageSlots[0] == 0 || row >= _rows(b)) return kStatusEndOfFile;
  return DataFileLoadRow(file, flags, row, static_cast<int16_t>(b.pageSlots[0]));
}

std::string _keyValue(uint16_t file, uint16_t key) { return _tmp([&] { return BufKeyValue(file, key); }); }

// With _AUXSTAT bit 256 the condition is SQL, applied by the server: there is no 4GL
// condition to check the rows with.
Status _accepts(const std::string& condition) {
  if (VarSysTest(kSysAuxStat, kAuxStatNoSqlConditions)) return kStatusTrue;
  return ExpEvalCond(StrPairView(condition));
}

// The SQL text of a condition (mode of cond.h): 0, or the translation's status.
Status _condSql(uint16_t file, const std::string& condition, uint16_t mode, std::string* sql, bool* exact) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair p = DataFileCondTranslate(file, StrPairView(condition), mode, exact);
  Status st = StrIsStatus(p) ? StrStatus(p) : kStatusOk;
  if (st == kStatusOk) *sql = _str(p);
  TmpMark(m);
  return st;
}

// Scan pages -------------------------------------------------------------------------------------

Status _selectPage(uint16_t file, uint16_t key, const std::string& value, const std::string& bound, uint16_t limit,
                   uint16_t op, const std::string& condition) {
  DataFileCtrlBlock& b = *DataFileCtrl(file);
  key = DataFileSetKey(file, static_cast<int16_t>(key));
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t count = 0;
  if (DictKeyFields(file, key, fields, &count) != kStatusOk || count == 0) {
    return _note(kModDataFile, kStatusDataError, "key without fields");
  }
  std::string sql;
  bool exact = false;
  if (Status st = _condSql(file, condition, kCondForScan, &sql, &exact); st != kStatusOk) return st;
  if (b.pageSlots[kDataFilePageSlots - 1] != 0) {
    return _note(kModLocalLists, kStatusDataOutBound, "page stack full");
  }
  SqlStkKeep keep;
  const int16_t slot = sqlFreeResultSlot();
  if (slot < 0) return _note(kModLocalLists, kStatusDataOutBound, "no free SQL slot for a page");
  Status st = sqlReadRange(file, key, StrPairView(value), StrPairView(bound), StrPairView(sql), op, limit, slot);
  if (st != kStatusOk) {
    sqlClearResult(slot);
    return st;
  }
  for (uint16_t i = kDataFilePageSlots - 1; i > 0; --i) b.pageSlots[i] = b.pageSlots[i - 1];
  b.pageSlots[0] = static_cast<uint16_t>(slot);
  return kStatusOk;
}

// The rows of the page after the file's current scan page.
uint16_t _nextLimit(uint16_t file) {
  return static_cast<uint16_t>(std::clamp<uint32_t>(2u * gScanPageLimit[file - 1], kScanPageRows, kScanPageRowsMax));
}

// Throws away the next page asked for ahead, when the scan does not walk on to it.
void _dropAhead(uint16_t file) {
  sqlDropAhead(gScanAhead[file - 1]);
  gScanAhead[file - 1] = 0;
}

// forward: the scan walks on to its next page, which may already be on its way.
void _closePage(uint16_t file, bool forward = false) {
  DataFileCtrlBlock& b = *DataFileCtrl(file);
  if (!forward) _dropAhead(file);
  if (b.pageSlots[0] == 0) return;
  sqlClearResult(static_cast<int16_t>(b.pageSlots[0]));
  for (uint16_t i = 0; i + 1 < kDataFilePageSlots; ++i) b.pageSlots[i] = b.pageSlots[i + 1];
  b.pageSlots[kDataFilePageSlots - 1] = 0;
  gScanOwnsPage[file - 1] = false;
}

// The first row of the page's rows [0, end] from which kScanPageRows rows or more hold one key
// value, or end + 1 when no value has that many. Rows come in key order, so a run that long
// starts at the first row whose key cells are those of the row kScanPageRows - 1 further on.
uint32_t _longRunStart(uint16_t file, uint16_t key, uint32_t end) {
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t count = 0;
  const PGresult* r = sqlSlot(DataFileCtrl(file)->pageSlots[0]).result;
  if (r == nullptr || DictKeyFields(file, key, fields, &count) != kStatusOk) return end + 1;
  const auto same = [&](uint32_t a, uint32_t z) {
    for (uint16_t i = 0; i < count; ++i) {
      const int c = fields[i] - 1;
      const int len = PQgetlength(r, static_cast<int>(a), c);
      if (len != PQgetlength(r, static_cast<int>(z), c) ||
          std::memcmp(PQgetvalue(r, static_cast<int>(a), c), PQgetvalue(r, static_cast<int>(z), c),
                      static_cast<size_t>(len)) != 0) {
        return false;
      }
    }
    return true;
  };
  for (uint32_t a = 0; a + kScanPageRows - 1 <= end; ++a) {
    if (same(a, a + kScanPageRows - 1)) return a;
  }
  return end + 1;
}

// Opens a scan page of up to limit rows from value and stands on its row 0; the outcome is in
// the scan position.
void _scanPage(uint16_t file, uint16_t key, const std::string& value, const std::string& bound,
               const std::string& condition, uint16_t limit) {
  DataFileCtrlBlock& b = *DataFileCtrl(file);
  ScanPosition& p = b.scan;
  p = ScanPosition{};
  gScanOwnsPage[file - 1] = false;
  gScanPageLimit[file - 1] = limit;
  Status st = _selectPage(file, key, value, bound, limit, kSqlOpGe, condition);
  // Taken by the select when it was this page; else no page of this scan will take it.
  _dropAhead(file);
  if (st != kStatusOk) {
    p.scanStatus = st;
    if (st > kStatusFatal) p.rowStatus = st;
    return;
  }
  gScanOwnsPage[file - 1] = true;
  key = b.currentKey;
  const uint32_t rows = _rows(b);
  p.lastCompleteRow = rows - 1;
  // The key value the next page starts at, when it is known from the rows already read.
  std::string next;
  bool goesOn = false;
  if (rows >= limit) {
    // The rows of the last key value may go on beyond the page: they are left to the next one.
    if ((st = _loadRow(file, b, kLoadCurrent, rows - 1)) != kStatusOk) {
      p.rowStatus = st;
      return;
    }
    const std::string last = _keyValue(file, key);
    uint32_t first = rows - 1;
    while (first > 0) {
      if ((st = _loadRow(file, b, kLoadCurrent, first - 1)) != kStatusOk) {
        p.rowStatus = st;
        return;
      }
      if (_keyValue(file, key) != last) break;
      --first;
    }
    if (first == 0) {
      p.rowStatus = _note(kModLocalLists, kStatusDataOutBound, "more rows of one key value than a page holds: " + last);
      return;
    }
    p.lastCompleteRow = first - 1;
    next = last;
    goesOn = true;
  }
  if (limit > kScanPageRows && rows >= kScanPageRows) {
    // A larger page may hold a value of too many rows whole: the rows before it are handed out,
    // then the next page starts at it and refuses it as a first page would.
    const uint32_t run = _longRunStart(file, key, p.lastCompleteRow);
    if (run == 0) {
      if ((st = _loadRow(file, b, kLoadCurrent, 0)) != kStatusOk) {
        p.rowStatus = st;
        return;
      }
      p.rowStatus = _note(kModLocalLists, kStatusDataOutBound,
                          "more rows of one key value than a page holds: " + _keyValue(file, key));
      return;
    }
    if (run <= p.lastCompleteRow) {
      // The next page then starts at a value not read yet: it is asked for when it is reached.
      p.lastCompleteRow = run - 1;
      goesOn = false;
    }
  }
  if ((st = _loadRow(file, b, kLoadBoth, 0)) != kStatusOk) {
    p.rowStatus = st;
    return;
  }
  if ((st = DynStrSet(kSlotRuntime, kRtDataText, StrPairView(condition))) != kStatusOk) {
    p.rowStatus = st;
    return;
  }
  if (goesOn) {
    // The scan goes on from the first row left to the next page, with the statement _scanStep
    // will send: it is sent now, and the server reads while this page is handed out.
    std::string sql;
    bool exact = false;
    if (_condSql(file, condition, kCondForScan, &sql, &exact) == kStatusOk) {
      gScanAhead[file - 1] = sqlReadRangeAhead(file, key, StrPairView(next), StrPairView(bound), StrPairView(sql),
                                               kSqlOpGe, _nextLimit(file));
    }
  }
}

// Steps to the next row that fulfils the condition; the outcome is in the scan position.
void _scanStep(uint16_t file, const std::string& bound, const std::string& condition, DataFileProgressFn progress) {
  DataFileCtrlBlock& b = *DataFileCtrl(file);
  ScanPosition& p = b.scan;
  for (;;) {
    const uint32_t rows = _rows(b);
    if (p.rowIndex + 1 >= rows) {
      p.scanStatus = kStatusEndOfFile;
      return;
    }
    const uint32_t left = p.rowIndex++;
    // The next page keeps coming in while this one is handed out.
    if ((p.rowIndex & (kScanPumpRows - 1)) == 0 && gScanAhead[file - 1] != 0) sqlAheadPump();
    Status st = kStatusOk;
    if (left == p.lastCompleteRow) {
      // The rows from here on belong to a key value the page may not hold whole.
      if ((st = _loadRow(file, b, kLoadCurrent, p.rowIndex)) != kStatusOk) {
        p.rowStatus = st;
        return;
      }
      const uint16_t key = b.currentKey;
      const std::string value = _keyValue(file, key);
      const uint16_t limit = _nextLimit(file);
      _closePage(file, true);
      _scanPage(file, key, value, bound, condition, limit);
      if (p.scanStatus != kStatusOk || p.rowStatus != kStatusOk) return;
    } else if ((st = _loadRow(file, b, kLoadBoth, p.rowIndex)) != kStatusOk) {
      p.rowStatus = st;
      return;
    }
    if (progress != nullptr) {
      uint16_t m = TmpMark(kTmpCurrent);
      p.scanStatus = progress(DataFileKeyText(file));
      TmpMark(m);
      if (p.scanStatus != kStatusOk) return;
    }
    st = _accepts(condition);
    if (st == kStatusTrue) {
      p.rowStatus = kStatusOk;
      return;
    }
    if (st != kStatusOk) {
      p.rowStatus = st;
      return;
    }
  }
}

// Relational scan: every move asks the server for the next row in key order.
Status _relationalNext(uint16_t file, uint16_t flags, const std::string& condition, const std::string& bound,
                       DataFileProgressFn progress) {
  std::string sql;
  bool exact = false;
  if (Status st = _condSql(file, condition, kCondForScan, &sql, &exact); st != kStatusOk) return st;
  const uint16_t move = (flags & kMoveMask) != 0 ? static_cast<uint16_t>(flags & kMoveMask) : kMoveNext;
  if (!(flags & kScanAdvance)) {
    Status st = _accepts(condition);
    if (st == kStatusTrue) return kStatusOk;
    if (st != kStatusOk) return st;
  }
  for (;;) {
    Status st = DataFileMoveWithin(file, move, StrPairView(sql), StrPairView(bound));
    if (st != kStatusOk) return st;
    if (progress != nullptr) {
      uint16_t m = TmpMark(kTmpCurrent);
      st = progress(DataFileKeyText(file));
      TmpMark(m);
      if (st != kStatusOk) return st;
    }
    if (DataFileKeyPast(file, move, StrPairView(bound)) == kStatusEndOfFile) return kStatusEndOfFile;
    st = _accepts(condition);
    if (st == kStatusTrue) return kStatusOk;
    if (st != kStatusOk) return st;
  }
}

// Counts the rows of a range that fulfil the condition by scanning them in a page of their own;
// the file's record, position and scan come back as they were.
Status _countByScan(uint16_t file, uint16_t key, const std::string& value, const std::string& bound,
                    const std::string& condition, int64_t* count) {
  DataFileCtrlBlock& b = *DataFileCtrl(file);
  uint16_t m = TmpMark(kTmpCurrent);
  const DataFileState saved = DataFileSnapshot(file);
  const ScanPosition position = b.scan;
  const bool owned = gScanOwnsPage[file - 1];
  const uint16_t limit = gScanPageLimit[file - 1];
  const uint32_t ahead = gScanAhead[file - 1];
  gScanAhead[file - 1] = 0;
  const uint16_t level = _level(b);
  ScanPosition& p = b.scan;
  _scanPage(file, key, value, bound, condition, kScanPageRows);
  if (p.scanStatus == kStatusOk && p.rowStatus == kStatusOk) {
    Status st = _accepts(condition);
    if (st == kStatusTrue) {
      ++*count;
    } else if (st != kStatusOk) {
      p.rowStatus = st;
    }
  }
  while (p.scanStatus == kStatusOk && p.rowStatus == kStatusOk) {
    _scanStep(file, bound, condition, nullptr);
    if (p.scanStatus == kStatusOk && p.rowStatus == kStatusOk) ++*count;
  }
  Status st = p.rowStatus != kStatusOk ? p.rowStatus : (p.scanStatus == kStatusEndOfFile ? kStatusOk : p.scanStatus);
  while (_level(b) > level) _closePage(file);
  _dropAhead(file);
  DataFileSnapshot(file, saved);
  b.scan = position;
  gScanOwnsPage[file - 1] = owned;
  gScanPageLimit[file - 1] = limit;
  gScanAhead[file - 1] = ahead;
  TmpMark(m);
  if (st != kStatusOk) *count = 0;
  return st;
}

// The exact SQL form of a set operation's condition: 0, the translation's status, or 147 when
// the SQL text would select other rows than the condition.
Status _exactSql(uint16_t file, const std::string& condition, std::string* sql) {
  bool exact = false;
  if (Status st = _condSql(file, condition, kCondForSet, sql, &exact); st != kStatusOk) return st;
  if (!exact) return _note(kModDataFile, kStatusSyntaxError, "condition not expressible in SQL: " + condition);
  return kStatusOk;
}

}  // namespace

// Pages ------------------------------------------------------------------------------------------

Status DataFileSelectPage(uint16_t file, uint16_t key, StrPair value, StrPair bound, uint16_t limit, uint16_t op,
                          StrPair condition) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  if (StrIsStatus(bound)) return StrStatus(bound);
  if (StrIsStatus(condition)) return StrStatus(condition);
  Status st = _selectPage(n, key, _str(value), _str(bound), limit, op, _str(condition));
  if (st == kStatusOk) gScanOwnsPage[n - 1] = false;
  return st;
}

Status DataFileClosePage(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  _closePage(n);
  return kStatusOk;
}

uint16_t DataFilePageLevel(uint16_t file) {
  uint16_t n = 0;
  return DataFileValid(file, &n) ? _level(*DataFileCtrl(n)) : 0;
}

uint32_t DataFilePageRows(uint16_t file) {
  uint16_t n = 0;
  return DataFileValid(file, &n) ? _rows(*DataFileCtrl(n)) : 0;
}

StrPair DataFilePageValue(uint16_t file, uint32_t row, uint16_t column) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n) || column == 0) return kStrEmpty;
  const DataFileCtrlBlock& b = *DataFileCtrl(n);
  if (b.pageSlots[0] == 0) return kStrEmpty;
  SqlStkKeep keep;
  return sqlValue(row, static_cast<uint16_t>(column - 1), static_cast<int16_t>(b.pageSlots[0]));
}

Status DataFileLoadPageRow(uint16_t file, uint16_t flags, uint32_t row) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  return _loadRow(n, *DataFileCtrl(n), flags, row);
}

// Scans ------------------------------------------------------------------------------------------

Status DataFileScanNext(uint16_t file, uint16_t flags, StrPair condition, StrPair bound, DataFileProgressFn progress) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(condition)) return StrStatus(condition);
  if (StrIsStatus(bound)) return StrStatus(bound);
  // Copies: the caller's texts may live in string slots, which move as records are loaded.
  const std::string cond = _str(condition);
  const std::string limit = _str(bound);
  DataFileCtrlBlock& b = *DataFileCtrl(n);
  if (b.openMode & kOpenRelational) {
    Status st = _relationalNext(n, flags, cond, limit, progress);
    b.lastStatus = st;
    return st;
  }
  ScanPosition& p = b.scan;
  const bool open = b.pageSlots[0] != 0 && gScanOwnsPage[n - 1];
  if (!(flags & kScanAdvance) && open) {
    Status st = _accepts(cond);
    if (st == kStatusTrue) return kStatusOk;
    if (st >= kStatusFatal) return st;
  }
  if (!open) {
    _scanPage(n, b.currentKey, _keyValue(n, b.currentKey), limit, cond, kScanPageRows);
    if (p.scanStatus == kStatusOk && p.rowStatus == kStatusOk) {
      Status st = _accepts(cond);
      if (st == kStatusOk) {
        _scanStep(n, limit, cond, progress);
      } else if (st != kStatusTrue) {
        p.rowStatus = st;
      }
    }
  } else if (p.scanStatus == kStatusOk && p.rowStatus == kStatusOk) {
    // On an accepted row when advancing; without kScanAdvance the record no longer fulfils the
    // condition, and handing it out again would be a wrong answer.
    _scanStep(n, limit, cond, progress);
  }
  const Status result = p.rowStatus != kStatusOk ? p.rowStatus : p.scanStatus;
  b.lastStatus = result;
  if (result == kStatusEndOfFile && gScanOwnsPage[n - 1]) _closePage(n);
  return result;
}

// Set operations ---------------------------------------------------------------------------------

Status DataFileCount(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, int64_t* count) {
  *count = 0;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value) || StrIsStatus(bound) || StrIsStatus(condition)) return kStatusSyntaxError;
  const std::string cond = _str(condition);
  std::string sql;
  bool exact = false;
  if (Status st = _condSql(n, cond, kCondForSet, &sql, &exact); st != kStatusOk) return st;
  if (!exact) return _countByScan(n, key == 0 ? 1 : key, _str(value), _str(bound), cond, count);
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  Status st = sqlCountRange(n, key, value, bound, StrPairView(sql), count);
  if (st != kStatusOk) {
    *count = 0;
    return st;
  }
  st = tx.Commit();
  if (st != kStatusOk) *count = 0;
  return st;
}

Status DataFileDeleteWhere(uint16_t file, uint16_t key, StrPair value, StrPair condition, int64_t* rows) {
  *rows = 0;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value) || StrIsStatus(condition)) return kStatusSyntaxError;
  const std::string cond = _str(condition);
  std::string sql;
  if (Status st = _exactSql(n, cond, &sql); st != kStatusOk) return st;
  // Without a key value and a condition the statement would empty the table.
  if (value.len == 0 && sql.empty()) {
    return _note(kModDataFile, kStatusDataError, "DELETE without a key value or a condition");
  }
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  Status st = sqlDeleteWhere(n, key, value, StrPairView(sql), rows);
  if (st == kStatusOk) st = tx.Commit();
  if (st != kStatusOk) *rows = 0;
  return st;
}

Status DataFileUpdateWhere(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition,
                           StrPair setList, bool translate, int64_t* rows) {
  *rows = 0;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value) || StrIsStatus(bound) || StrIsStatus(condition) || StrIsStatus(setList)) {
    return kStatusSyntaxError;
  }
  const std::string cond = _str(condition);
  std::string sql;
  if (Status st = _exactSql(n, cond, &sql); st != kStatusOk) return st;
  std::string set;
  if (translate) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair p = DataFileCondListToSql(n, setList);
    Status st = StrIsStatus(p) ? StrStatus(p) : kStatusOk;
    if (st == kStatusOk) set = _str(p);
    TmpMark(m);
    if (st != kStatusOk) return st;
  } else {
    set = _str(setList);
    if (!sqlIsOneClause(set)) return _note(kModDataFile, kStatusSyntaxError, "SET list: " + set);
  }
  if (set.empty()) return kStatusOk;
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  Status st = sqlUpdateRange(n, key, value, bound, StrPairView(sql), StrPairView(set), rows);
  if (st == kStatusOk) st = tx.Commit();
  if (st != kStatusOk) *rows = 0;
  return st;
}

// Doors ------------------------------------------------------------------------------------------

namespace {

// A condition that finds a record with no check of its own: only its exact SQL form will do.
StrPair _condSqlDoor(uint16_t file, StrPair condition) {
  bool exact = false;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair sql = DataFileCondTranslate(file, condition, kCondForSet, &exact);
  if (StrIsStatus(sql)) return TmpReturn(m, sql);
  if (!exact) {
    TmpMark(m);
    return StrMake(nullptr, _note(kModDataFile, kStatusSyntaxError,
                                  "condition not expressible in SQL: " + _str(condition)));
  }
  return TmpReturn(m, sql);
}

void _pageReleaseDoor(uint16_t file, uint16_t slot) {
  sqlClearResult(static_cast<int16_t>(slot));
  if (file >= 1 && file <= kDataFileBlocks) {
    gScanOwnsPage[file - 1] = false;
    _dropAhead(file);
  }
}

}  // namespace

void DataFileScanDoorsInstall() {
  gDataDoors.dataFileCondSql = _condSqlDoor;
  gDataDoors.dataFilePageRelease = _pageReleaseDoor;
}

}  // namespace rt

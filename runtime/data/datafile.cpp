// DataFile layer: control blocks, opening and closing, reads by key, moves in key order (one
// row read per move), writes and deletes of the current record, transactions, saved
// states, the open-set stack and the doors that the dictionary, the record buffers, the built-in
// functions and the interpreter reach this layer through.
#include "runtime/data/datafile.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace rt {

namespace {

constexpr DataFileCtrlBlock kBlockReset{1, kStatusEndOfFile, -1, -1, -1, -1, {}, {}, 0};

std::array<DataFileCtrlBlock, kDataFileBlocks> _initBlocks() {
  std::array<DataFileCtrlBlock, kDataFileBlocks> a{};
  a.fill(kBlockReset);
  return a;
}
std::array<DataFileCtrlBlock, kDataFileBlocks> gBlocks = _initBlocks();


std::string _str(StrPair p) { return std::string(StrView(p)); }

Status _note(Status status, std::string_view text) {
  ErrIncidentNote(status, StrPairView(text), false);
  return ErrSet(1, kModDataFile, status, status);
}

std::string _keyOf(uint16_t file, uint16_t key, uint16_t part) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair record = BufGet(file, part);
  std::string out = StrIsStatus(record) ? std::string() : _str(BufKeyOfText(file, key, record));
  TmpMark(m);
  return out;
}

std::string _record(uint16_t file, uint16_t part) {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string out = _str(BufGet(file, part));
  TmpMark(m);
  return out;
}

void _blank(uint16_t file) {
  uint16_t m = TmpMark(kTmpCurrent);
  BufClear(file, 0);
  TmpMark(m);
}

// A vector kept between rows, so that loading a row allocates nothing once the first rows are
// loaded; a load inside a load (none is known) would just start with an empty one.
template <typename T>
class Spare {
 public:
  Spare() : items_(std::move(kept_)) {}
  ~Spare() {
    items_.clear();
    kept_ = std::move(items_);
  }
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;
  std::vector<T>& operator*() { return items_; }
  std::vector<T>* operator->() { return &items_; }

 private:
  std::vector<T> items_;
  static inline std::vector<T> kept_;
};

// Stores the column texts of a row into the record: field i takes column i - 1, dates without
// their "-". A value the field cannot hold (a number wider than the field) fails the load with
// 168, the file, field and key in the incidents, and leaves the parts being loaded blank: they
// never keep another record's value under this row's name.
Status _loadCells(uint16_t file, uint16_t flags, const std::vector<std::string_view>& cells) {
  // Fields are stored into the current part alone: the old part stays as it was until the end,
  // and the current part is kept only by a load that must not change it.
  const std::string keptCurrent = (flags & kLoadCurrent) ? std::string() : _record(file, kBufCurrent);
  // The descriptors are read once per row, not once per field and store.
  Spare<DataFieldDescriptor> fields;
  const uint16_t n = DictFieldDescs(file, &*fields);
  // Most values go straight into the buffer; the others take the checked store, after which the
  // buffer is looked up again.
  BufRowTarget row{};
  BufRowTargetOf(file, &row);
  std::string undashed;
  for (uint16_t f = 1; f <= n; ++f) {
    const DataFieldDescriptor& d = (*fields)[f - 1];
    std::string_view v = f - 1u < cells.size() ? cells[f - 1] : std::string_view();
    if ((d.type == 'D' || d.type == 'F') && v.find('-') != std::string_view::npos) {
      undashed.assign(v);
      std::erase(undashed, '-');
      v = undashed;
    }
    if (v.size() <= 0xFFFF && BufFieldStoreInto(row, d, v)) continue;
    uint16_t m = TmpMark(kTmpCurrent);
    Status st = BufFieldStore(file, d, StrPairView(v));
    TmpMark(m);
    BufRowTargetOf(file, &row);
    if (st != kStatusOk) {
      const std::string value(v);
      const std::string keptOld = _record(file, kBufOld);
      std::string note = "(File:" + _str(DictFileName(file, kDictNameLogical)) +
                         ", Field:" + _str(DictFieldName(file, f)) + ", Key:";
      _blank(file);
      for (uint16_t g = 1; g <= n; ++g) {
        if (g == f) continue;
        std::string w(g - 1u < cells.size() ? cells[g - 1] : std::string_view());
        const char t = (*fields)[g - 1].type;
        if (t == 'D' || t == 'F') std::erase(w, '-');
        uint16_t mg = TmpMark(kTmpCurrent);
        BufFieldSet(file, g, StrPairView(w));
        TmpMark(mg);
      }
      note += _keyOf(file, 1, kBufCurrent) + ") " + value;
      // Only the parts asked for change; those are left blank.
      std::string blank(keptOld.size(), ' ');
      std::string current = (flags & kLoadCurrent) ? blank : keptCurrent;
      std::string old = (flags & kLoadOld) ? blank : keptOld;
      BufPut(file, kBufBoth, StrPairView(current + old));
      ErrIncidentNote(kStatusDataOutBound, StrPairView(note), true);
      return ErrSet(1, kModDataFile, kStatusDataOutBound, kStatusDataOutBound);
    }
  }
  if (flags & kLoadOld) BufCopy(file, kBufCopyToOld);
  if (flags == kLoadOld) BufPut(file, kBufCurrent, StrPairView(keptCurrent));
  return kStatusOk;
}

// Moves -------------------------------------------------------------------------------------------

// True when a field of the key holds only blanks in the current record.
bool _blankKeyField(uint16_t file, uint16_t key) {
  KeySegmentSet segs{};
  const uint16_t count = DictKeySegments(file, key, &segs);
  const std::string record = _record(file, kBufCurrent);
  for (uint16_t i = 0; i < count; ++i) {
    const KeySegment& k = segs.seg[i];
    if (k.start >= record.size()) return true;
    if (record.substr(k.start, k.length).find_first_not_of(' ') == std::string::npos) return true;
  }
  return false;
}

// One move: the server's row as it is now, read by itself from the current record's key value
// (nothing kept from an earlier read could show a row another user changed or deleted since),
// loaded into both records. *repeats tells whether the row's key value has other rows.
// Where the key's order keeps the rows of a value together and only the key and the bound
// decide which rows come, the read asks for two rows: the row found is the first of its value
// in the move's direction, so its value repeats exactly when the second row has it too, and no
// count needs to be asked. A blank key field is a value whose text rows may be NULL or empty
// and sort apart: it is counted, as is a key whose order does not keep its values together.
// Statuses: 0, 2 none further, 1 none before, or a failure.
Status _readMove(uint16_t file, uint16_t key, uint16_t move, StrPair condition, StrPair bound, bool* repeats) {
  *repeats = false;
  const bool edge = move == kMoveFirst || move == kMoveLast;
  const std::string from = edge ? std::string() : _keyOf(file, key, kBufCurrent);
  const int16_t kept = VarSysGet(kSysSqlStk);
  const int16_t slot = condition.len == 0 && sqlKeyRowsTogether(file, key) ? sqlFreeResultSlot() : -1;
  if (slot < 0) {
    Status st = sqlReadOne(file, key, StrPairView(from), move, condition, bound);
    if (st != kStatusOk) return st;
    st = DataFileLoadRow(file, kLoadBoth, 0, kSqlSlotAny);
    if (st != kStatusOk) return st;
    const std::string found = _keyOf(file, key, kBufCurrent);
    uint16_t m = TmpMark(kTmpCurrent);
    *repeats = sqlKeyRepeated(file, key, StrPairView(found));
    TmpMark(m);
    return kStatusOk;
  }
  Status st = sqlReadRows(file, key, StrPairView(from), move, condition, bound, 2, slot);
  const uint32_t rows = st == kStatusOk ? sqlRowCount(slot) : 0;
  if (st == kStatusOk) st = DataFileLoadRow(file, kLoadBoth, 0, slot);
  bool known = st == kStatusOk;
  if (known) {
    const std::string found = _keyOf(file, key, kBufCurrent);
    known = !_blankKeyField(file, key);
    if (known && rows > 1) {
      const std::string record = _record(file, kBufBoth);
      known = DataFileLoadRow(file, kLoadCurrent, 1, slot) == kStatusOk;
      *repeats = known && _keyOf(file, key, kBufCurrent) == found;
      BufPut(file, kBufBoth, StrPairView(record));
    }
  }
  sqlClearResult(slot);
  VarSysSet(kSysSqlStk, kept);
  if (st != kStatusOk) return st;
  if (!known) {
    const std::string found = _keyOf(file, key, kBufCurrent);
    uint16_t m = TmpMark(kTmpCurrent);
    *repeats = sqlKeyRepeated(file, key, StrPairView(found));
    TmpMark(m);
  }
  return kStatusOk;
}

// Files ------------------------------------------------------------------------------------------

void _releaseResources(uint16_t file) {
  DataFileCtrlBlock* b = &gBlocks[file - 1];
  if (b->multiSlot >= 0) sqlClearResult(b->multiSlot);
  b->multiSlot = -1;
  b->multiRow = -1;
  // Every open scan page goes, not only the current one: the reset below forgets them all.
  for (uint16_t& slot : b->pageSlots) {
    if (slot != 0) {
      if (gDataDoors.dataFilePageRelease != nullptr) {
        gDataDoors.dataFilePageRelease(file, slot);
      } else {
        sqlClearResult(static_cast<int16_t>(slot));
      }
    }
    slot = 0;
  }
  if (b->localHandle >= 0) StreamClose(static_cast<uint16_t>(b->localHandle));
  b->localHandle = -1;
}

Status _applyModes(StrPair modes) {
  Status st = kStatusOk;
  const std::string m = _str(modes);
  for (uint16_t f = DictFileCount(); f >= 1 && st < kStatusFatal; --f) {
    const uint8_t mode = f - 1u < m.size() ? static_cast<uint8_t>(m[f - 1]) : 0;
    st = mode != 0 ? DataFileOpen(f, mode) : DataFileClose(f);
  }
  return st;
}

// The first read of a file is the first statement with NULLS FIRST in its order, so a server
// that refuses it as a syntax error is one that does not know the clause.
bool _nullsSyntaxError() { return sqlLastState() == kSqlStateSyntaxError; }

// Rewrites or deletes the stored row of the old record, found by key 1.
Status _changeStored(uint16_t file, uint16_t action) {
  const std::string value = _keyOf(file, 1, kBufOld);
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  int64_t count = 0;
  Status st = sqlCountRange(file, 1, StrPairView(value), StrPairView(value), kStrEmpty, &count);
  if (st != kStatusOk) return st;
  if (count > 1) {
    st = sqlCursorEach(file, 1, StrPairView(value), action);
  } else if (action == kSqlCursorDelete) {
    st = sqlDeleteByKey(file, 1, StrPairView(value), true);
  } else {
    st = sqlUpdateRecordByKey(file, 1, StrPairView(value), true);
  }
  // A row that went away (2) changed nothing: the level closes cleanly, so a caller's
  // transaction keeps its work; only failures roll back.
  if (st != kStatusOk && st < kStatusFatal) {
    Status closed = tx.Commit();
    return closed != kStatusOk ? closed : st;
  }
  if (st != kStatusOk) return st;
  return tx.Commit();
}

}  // namespace

// Control blocks ---------------------------------------------------------------------------------------

bool DataFileValid(uint16_t file, uint16_t* resolved) {
  const uint16_t n = DictResolveFile(file);
  if (resolved != nullptr) *resolved = n;
  return n >= 1 && n <= DictFileCount() && n <= kDataFileBlocks;
}

DataFileCtrlBlock* DataFileCtrl(uint16_t file) {
  if (file < 1 || file > DictFileCount() || file > kDataFileBlocks) {
    ErrAssert(false, kDataFileAssertName);
    return &gBlocks[0];
  }
  return &gBlocks[file - 1];
}

void DataFileCtrlReset(uint16_t file) {
  if (file < 1 || file > kDataFileBlocks) return;
  DataFileCtrlBlock& b = gBlocks[file - 1];
  // A multi-read still held here would lose its slot for good.
  if (b.multiSlot >= 0) sqlClearResult(b.multiSlot);
  b = kBlockReset;
}

// Opening and closing ----------------------------------------------------------------------------------

Status DataFileOpen(uint16_t file, uint8_t mode) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (gBlocks[n - 1].openMode != 0) _releaseResources(n);
  if (Status st = BufAlloc(n); st != kStatusOk) return st;
  DataFileCtrlReset(n);
  gBlocks[n - 1].openMode = mode;
  if (!(mode & kOpenFirst)) return kStatusOk;
  DictSetCurrentFile(n);
  Status st = DataFileMove(n, kMoveFirst);
  if (st == kStatusSqlError && !VarSysTest(kSysSysCompat, kSysCompatNoNullsOrder) && _nullsSyntaxError()) {
    // A server that does not know NULLS FIRST: from now on orders are written without it.
    ErrIncidentNote(0, kStrEmpty, false);
    VarSysSetBits(kSysSysCompat, kSysCompatNoNullsOrder, true);
    st = DataFileMove(n, kMoveFirst);
  }
  if (st == kStatusOk) sqlMultiReadEnd(n);
  return st;
}

Status DataFileClose(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (gBlocks[n - 1].openMode == 0) return kStatusOk;
  _releaseResources(n);
  DataFileCtrlReset(n);
  return kStatusOk;
}

StrPair DataFileOpenSetItem(StrPair file, StrPair mode) {
  return StrFormat(0xFFFF, _lit("%s;%s"), {file, mode});
}

Status DataFileOpenSet(StrPair list) {
  if (StrView(list) == kOpenSetRestore) {
    if (DynStrCount(kSlotOpenSets) == 0) return _note(kStatusInternal, kOpenSetRestore);
    DynStrPop(kSlotOpenSets);
    if (DynStrCount(kSlotOpenSets) > 0) {
      const std::string top = _str(DynStrTop(kSlotOpenSets));
      return _applyModes(StrPairView(top));
    }
    for (uint16_t f = DictFileCount(); f >= 1; --f) DataFileClose(f);
    return kStatusOk;
  }
  const uint16_t files = DictFileCount();
  std::string modes(files, '\0');
  const uint16_t items = StrListCount(list, ',');
  for (uint16_t i = 1; i <= items; ++i) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair item = StrListItem(list, ',', i);
    StrPair filePart = StrListItem(item, ';', 1);
    StrPair modePart = StrListItem(item, ';', 2);
    int16_t number = StrToInt(filePart);
    uint16_t f = number > 0 ? static_cast<uint16_t>(number) : DictFileByName(filePart);
    if (filePart.len == 0 || f < 1 || f > files) {
      const std::string note = _str(filePart);
      TmpMark(m);
      return _note(kStatusFileOpenError, note);
    }
    const bool hasMode = StrListCount(item, ';') >= 2;
    uint8_t mode = hasMode ? static_cast<uint8_t>(StrToInt(modePart)) : 1;
    if (i == items) mode = hasMode ? static_cast<uint8_t>(mode | kOpenFirst) : kOpenFirst;
    modes[f - 1] = static_cast<char>(mode);
    TmpMark(m);
  }
  if (Status st = DynStrPush(kSlotOpenSets, StrPairView(modes)); st != kStatusOk) return st;
  return _applyModes(StrPairView(modes));
}

uint16_t DictFileOfLastItem(StrPair list) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair item = StrListItem(list, ',', StrListCount(list, ','));
  StrPair part = StrTrim(StrListItem(item, ';', 1), kTrimBoth);
  int16_t number = StrToInt(part);
  uint16_t f = number > 0 ? static_cast<uint16_t>(number) : (part.len != 0 ? DictFileByName(part) : 0);
  TmpMark(m);
  return f <= DictFileCount() ? f : 0;
}

// Saved states --------------------------------------------------------------------------------------------

DataFileState DataFileSnapshot(uint16_t file) {
  DataFileState s{};
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) {
    s.buffer = StrMake(nullptr, kStatusBadFileNumber);
    return s;
  }
  s.file = n;
  s.block = gBlocks[n - 1];
  StrPair whole = BufGet(n, kBufBoth);
  s.buffer = StrIsStatus(whole) ? whole : TmpPush(whole);
  return s;
}

Status DataFileSnapshot(uint16_t file, const DataFileState& state) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n) || state.file != n) return kStatusBadFileNumber;
  if (StrIsStatus(state.buffer)) return StrStatus(state.buffer);
  if (Status st = BufPut(n, kBufBoth, state.buffer); st != kStatusOk) return st;
  DataFileCtrlBlock& b = gBlocks[n - 1];
  // The saved multi-read's slot may have been released and used again since: the multi-read
  // is read afresh and positioned on the saved old record. Pages, scan pages and the local
  // file are live resources and stay as they are. The scan position is data of the page it
  // points into: when the page stack is back as it was saved (a nested scan closed its page),
  // the saved position comes back with it, or the outer scan would go on from the nested
  // scan's row and status.
  sqlMultiReadEnd(n);
  const DataFileCtrlBlock live = b;
  const bool samePages = std::equal(std::begin(live.pageSlots), std::end(live.pageSlots),
                                    std::begin(state.block.pageSlots));
  b = state.block;
  b.multiSlot = -1;
  b.multiRow = -1;
  b.localHandle = live.localHandle;
  if (!samePages) b.scan = live.scan;
  for (uint16_t i = 0; i < kDataFilePageSlots; ++i) b.pageSlots[i] = live.pageSlots[i];
  if (state.block.multiSlot >= 0) return sqlMultiReadFind(n);
  return kStatusOk;
}

// Keys, reads and moves -------------------------------------------------------------------------------------

uint16_t DataFileKey(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return 0xFFFF;
  return gBlocks[n - 1].currentKey;
}

uint16_t DataFileSetKey(uint16_t file, int16_t key) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return 0xFFFF;
  DataFileCtrlBlock& b = gBlocks[n - 1];
  if (key >= 0) b.currentKey = static_cast<uint16_t>(key);
  if (b.currentKey == 0) b.currentKey = 1;
  return b.currentKey;
}

Status DataFileLoadRow(uint16_t file, uint16_t flags, uint32_t row, int16_t slot) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  // The row's texts are read where the result holds them; the current SQL slot stays as it is.
  Spare<std::string_view> cells;
  std::string converted;
  sqlRowTexts(slot, row, &*cells, &converted);
  return _loadCells(n, flags & kLoadBoth, *cells);
}

Status DataFileReadKey(uint16_t file, uint16_t key, StrPair value, uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  DataFileCtrlBlock& b = gBlocks[n - 1];
  sqlMultiReadEnd(n);
  key = DataFileSetKey(n, static_cast<int16_t>(key));
  const std::string asked(StrView(value));
  Status st = sqlReadKey(n, key, value, flags & kMoveAtOrAfter);
  if (st == kStatusOk) {
    st = DataFileLoadRow(n, kLoadBoth, 0, kSqlSlotAny);
    if (st == kStatusOk && _keyOf(n, key, kBufCurrent).substr(0, asked.size()) != asked) st = kStatusOtherKey;
  } else if (st == kStatusEndOfFile && (flags & kMoveClear)) {
    BufClearWithKey(n, StrPairView(asked), kBufClearKeyed);
  }
  if (st == kStatusOk || st == kStatusOtherKey) {
    const std::string found = _keyOf(n, key, kBufCurrent);
    if (sqlKeyRepeated(n, key, StrPairView(found))) {
      Status multi = sqlMultiRead(n, StrPairView(found), 0);
      if (multi == kStatusOk) multi = DataFileLoadRow(n, kLoadBoth, 0, b.multiSlot);
      if (multi != kStatusOk) st = multi;
    }
  }
  b.lastStatus = st;
  return st;
}

Status DataFileLookup(uint16_t file, uint16_t key, StrPair value, uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  Status st = sqlReadKey(n, key, value, flags & kMoveAtOrAfter);
  if (st == kStatusOk && (flags & kLoadBoth) != 0) st = DataFileLoadRow(n, flags & kLoadBoth, 0, kSqlSlotAny);
  gBlocks[n - 1].lastStatus = st;
  return st;
}

Status DataFileMove(uint16_t file, uint16_t flags) { return DataFileMoveWithin(file, flags, kStrEmpty, kStrEmpty); }

Status DataFileMoveWithin(uint16_t file, uint16_t flags, StrPair condition, StrPair bound) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  DataFileCtrlBlock& b = gBlocks[n - 1];
  if (flags & kMoveClear) {
    _blank(n);
    b.lastStatus = 3;
    return 3;
  }
  uint16_t move = flags & kMoveMask;
  if (move == kMovePrevious && b.lastStatus == kStatusEndOfFile) move = kMoveLast;
  if (b.multiSlot >= 0 && (move & kMoveEdge)) sqlMultiReadEnd(n);
  if (b.multiSlot >= 0) {
    if (sqlMultiReadNext(n, move) == kStatusOk) {
      Status st = DataFileLoadRow(n, kLoadBoth, static_cast<uint32_t>(b.multiRow), b.multiSlot);
      b.lastStatus = st;
      return st;
    }
  }
  if ((move & (kMoveNext | kMoveEdge)) == 0) {
    // No move: the row of the current key value is read again (RLD).
    const std::string value = _keyOf(n, b.currentKey, kBufCurrent);
    Status st = sqlReadOne(n, b.currentKey, StrPairView(value), flags & kMoveAtOrAfter, condition, bound);
    if (st == kStatusOk) {
      st = DataFileLoadRow(n, kLoadBoth, 0, kSqlSlotAny);
    } else if (st == kStatusEndOfFile) {
      // The record is gone: what the buffer held is no longer there to show.
      _blank(n);
    }
    // A repeated value is held whole again, so that the next move meets its other rows
    // instead of passing over them.
    if (st == kStatusOk) {
      const std::string found = _keyOf(n, b.currentKey, kBufCurrent);
      if (sqlKeyRepeated(n, b.currentKey, StrPairView(found))) {
        st = sqlMultiRead(n, StrPairView(found), 0);
        if (st == kStatusOk) st = DataFileLoadRow(n, kLoadBoth, static_cast<uint32_t>(b.multiRow), b.multiSlot);
      }
    }
    b.lastStatus = st;
    return st;
  }
  bool repeats = false;
  Status st = _readMove(n, b.currentKey, move, condition, bound, &repeats);
  if (st == kStatusEndOfFile || st == kStatusOtherKey) {
    _blank(n);
  } else if (st == kStatusOk && repeats) {
    // Moving back (previous, last) the multi-read starts on the value's last row.
    const bool back = move == kMovePrevious || move == kMoveLast;
    const std::string value = _keyOf(n, b.currentKey, kBufCurrent);
    st = sqlMultiRead(n, StrPairView(value), back ? kMoveBack : 0);
    if (st == kStatusOk) st = DataFileLoadRow(n, kLoadBoth, static_cast<uint32_t>(b.multiRow), b.multiSlot);
  }
  b.lastStatus = st;
  return st;
}

Status DataFileKeyPast(uint16_t file, uint16_t flags, StrPair bound) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  const DataFileCtrlBlock& b = gBlocks[n - 1];
  if (b.lastStatus > 1) return b.lastStatus;
  if (StrIsStatus(bound) || bound.len == 0) return kStatusOk;
  const std::string limit(StrView(bound));
  const std::string value = _keyOf(n, b.currentKey, kBufCurrent).substr(0, limit.size());
  const bool past = (flags & kMoveBack) ? value < limit : value > limit;
  return past ? kStatusEndOfFile : kStatusOk;
}

Status DataFileChangeKey(uint16_t file, uint16_t key, StrPair value) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value) || value.len == 0) return kStatusDataError;
  Status st = DataFileLookup(n, key, value, kLoadBoth);
  if (st != kStatusEndOfFile) return st;
  // No record has the new value: the current record takes it in its key fields, and the next
  // rewrite (found by the old record's key) moves the stored row to it.
  return BufKeySet(n, key, value);
}

namespace {

// The last key text worked out and everything it was worked out from: a scan reports the key of
// every record it reaches, and the records of one key value come one after another. A blank
// date is not kept: it shows today's date.
struct KeyTextKept {
  // The key's first field, as the dictionary tables of these generations name it.
  uint16_t keyFile = 0;
  uint16_t key = 0;
  std::array<uint32_t, 4> tables{};
  uint16_t keyField = 0;
  // The text, and what it was worked out from.
  uint16_t file = 0;
  uint16_t field = 0;
  char type = 0;
  uint16_t length = 0;
  bool dayFirst = false;
  int16_t baseYear = 0;
  int16_t splitYear = 0;
  std::string stored;
  std::string text;
};
KeyTextKept gKeyTextKept;

}  // namespace

StrPair DataFileKeyText(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStrEmpty;
  KeyTextKept& k = gKeyTextKept;
  const uint16_t key = gBlocks[n - 1].currentKey;
  const std::array<uint32_t, 4> tables{VarTableGeneration(kTabFiles), VarTableGeneration(kTabFields),
                                       VarTableGeneration(kTabKeys), VarTableGeneration(kTabKeySegments)};
  if (k.keyFile != n || k.key != key || k.tables != tables || k.keyField == 0) {
    uint16_t fields[kDictMaxSegments] = {};
    uint16_t count = 0;
    if (DictKeyFields(n, key, fields, &count) != kStatusOk || count == 0) return kStrEmpty;
    k.keyFile = n;
    k.key = key;
    k.tables = tables;
    k.keyField = fields[0];
  }
  const uint16_t f = k.keyField;
  const StrPair raw = BufFieldRaw(n, f, kBufCurrent);
  if (StrIsStatus(raw)) return kStrEmpty;
  const char type = DictFieldType(n, f);
  const uint16_t length = DictFieldLength(n, f);
  const bool keepable = StrView(raw).find_first_not_of(' ') != std::string_view::npos;
  const bool dayFirst = FmtLocaleGet().dayFirst;
  const int16_t baseYear = VarSysGet(kSysBYear), splitYear = VarSysGet(kSysBKYear);
  if (keepable && k.file == n && k.field == f && k.type == type && k.length == length && k.dayFirst == dayFirst &&
      k.baseYear == baseYear && k.splitYear == splitYear && StrView(raw) == k.stored) {
    return TmpPush(StrPairOf(k.text));
  }
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair text = BufFieldText(n, f);
  if (StrIsStatus(text)) return TmpReturn(m, kStrEmpty);
  if (type == 'D') text = FmtFieldText('D', text, length);
  if (StrIsStatus(text)) return TmpReturn(m, text);
  if (keepable) {
    k.file = n;
    k.field = f;
    k.type = type;
    k.length = length;
    k.dayFirst = dayFirst;
    k.baseYear = baseYear;
    k.splitYear = splitYear;
    k.stored.assign(raw.ptr, raw.len);
    k.text.assign(text.ptr, text.len);
  }
  return TmpReturn(m, text);
}

// Writing ---------------------------------------------------------------------------------------------------

Status DataFileInsert(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  return sqlInsertRecord(n);
}

Status DataFileInsertNew(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  const std::string value = _keyOf(n, 1, kBufCurrent);
  const uint16_t kept = gBlocks[n - 1].lastStatus;
  Status st = DataFileLookup(n, 1, StrPairView(value), 0);
  gBlocks[n - 1].lastStatus = kept;
  if (st == kStatusOk) return kStatusKeyExists;
  if (st != kStatusEndOfFile) return st;
  return DataFileInsert(n);
}

Status DataFileUpdate(uint16_t file, uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  Status changed = BufChanged(n);
  if (changed != 1) return changed;
  Status st = _changeStored(n, kSqlCursorUpdate);
  if (st != kStatusOk) return st;
  // The rows of a multi-read were read before the change.
  sqlMultiReadEnd(n);
  if (flags & kWriteFollow) {
    BufCopy(n, kBufCopyToOld);
    const uint16_t key = gBlocks[n - 1].currentKey;
    const std::string value = _keyOf(n, key, kBufCurrent);
    if (sqlKeyRepeated(n, key, StrPairView(value))) st = sqlMultiReadFind(n);
  }
  return st;
}

Status DataFileDelete(uint16_t file, uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  Status st = _changeStored(n, kSqlCursorDelete);
  if (st != kStatusOk) return st;
  sqlMultiReadEnd(n);
  if (flags & kWriteFollow) {
    const uint16_t key = gBlocks[n - 1].currentKey;
    const std::string value = _keyOf(n, key, kBufOld);
    st = DataFileReadKey(n, key, StrPairView(value), kMoveAtOrAfter);
  }
  return st;
}

Status DataFileDeleteAll(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  sqlMultiReadEnd(n);
  return sqlDeleteAll(n);
}

Status DataFileTransaction(bool start) {
  if (start) {
    if (VarSysTest(kSysAuxStat, kAuxStatTransaction)) return kStatusOk;
    Status st = sqlTransBegin();
    VarSysSetBits(kSysAuxStat, kAuxStatTransaction, true);
    return st;
  }
  if (!VarSysTest(kSysAuxStat, kAuxStatTransaction)) return kStatusOk;
  Status st = sqlTransDepth() > 0 ? sqlTransCommit() : kStatusSqlError;
  VarSysSetBits(kSysAuxStat, kAuxStatTransaction, false);
  return st;
}

Status DataFileCommit(Status status) {
  if (!VarSysTest(kSysAuxStat, kAuxStatTransaction)) return status;
  if (status != kStatusOk) {
    // The work failed: nothing of it may stay.
    if (sqlTransDepth() > 0) sqlTransRollback();
    VarSysSetBits(kSysAuxStat, kAuxStatTransaction, false);
    return status;
  }
  return DataFileTransaction(false);
}

Status DataFileSetRelUpdates(uint16_t file, bool on) {
  uint16_t n = 0;
  if (DataFileValid(file, &n)) sqlMultiReadEnd(n);
  VarSysSetBits(kSysUpStat, kUpStatRelUpdates, on);
  return kStatusOk;
}

// Locks ----------------------------------------------------------------------------------------------------

namespace {

// Runs a statement of this layer's own (its values are literals or numbers made here) whose
// rows nobody reads: in a result slot of its own, released at once, _SQLSTK put back, so that
// no result another read left in a slot is replaced.
// send sends it into the slot it is given.
template <typename Send>
Status _execDiscard(Send send) {
  const int16_t kept = VarSysGet(kSysSqlStk);
  const int16_t slot = sqlFreeResultSlot();
  Status st = send(slot >= 0 ? slot : kSqlSlotAny);
  if (st == kStatusOk) sqlClearResult(VarSysGet(kSysSqlStk));
  VarSysSet(kSysSqlStk, kept);
  return st == kStatusEndOfFile ? kStatusOk : st;
}

Status _execDiscard(const std::string& sql, int64_t* rows) {
  return _execDiscard([&](int16_t slot) { return sqlExec(StrPairView(sql), slot, rows); });
}

// FNV-1a over the bytes: the same text gives the same number in every process and build.
uint64_t _fnv1a(std::string_view text, uint64_t hash = 14695981039346656037ULL) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

Status DataFileLockRows(uint16_t file, uint16_t key, StrPair value, int64_t* rows) {
  *rows = 0;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  if (value.len == 0) return kStatusOk;
  std::string head = "SELECT 1 FROM ONLY ";
  {
    TmpScope scope;
    head += StrView(sqlQuoteIdent(sqlTableName(n)));
  }
  return _execDiscard(
      [&](int16_t slot) { return sqlExecKeyed(StrPairView(head), n, key, value, StrPairView(" FOR UPDATE;"), slot, rows); });
}

Status DataFileKeyLock(uint16_t file, StrPair value) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string table = _str(sqlTableName(n));
  TmpMark(m);
  // The lock's number stands for the table and the value; two keys that happen to share a
  // number only wait for each other, nothing else. It is a number made here: no text of the
  // record reaches the statement.
  const uint64_t hash = _fnv1a(StrView(value), _fnv1a(std::string_view(table.data(), table.size() + 1)));
  const int64_t id = static_cast<int64_t>(hash);
  int64_t rows = 0;
  return _execDiscard("SELECT pg_advisory_xact_lock(" + std::to_string(id) + ");", &rows);
}

// Navigation codes ----------------------------------------------------------------------------------------

uint16_t DataFileNavFlags(uint16_t code) {
  static constexpr uint16_t kWords[] = {0x0F01, 0x0F24, 0x0F16, 0x0000, 0x0F12, 0x0F20, 0x0040,
                                        0x0F00, 0x0D00, 0x0642, 0x0042, 0x00FF, 0x0046};
  if (code < 1 || code > sizeof(kWords) / sizeof(kWords[0])) return kDataFileNavNone;
  return kWords[code - 1];
}

uint16_t DataFileNavIndex(StrPair word, StrPair list) {
  if (StrIsStatus(word) || StrIsStatus(list)) return 0;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair upper = StrCase(word, 1);
  const std::string aliases = kDataFileNavAliases;
  std::string w = _str(upper);
  size_t at = 0;
  while (at < aliases.size()) {
    size_t end = aliases.find(':', at);
    if (end == std::string::npos) end = aliases.size();
    const std::string pair = aliases.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == w) {
      w = pair.substr(eq + 1);
      break;
    }
    at = end + 1;
  }
  uint16_t pos = StrListFind(StrCase(list, 1), StrPairView(w), ',');
  TmpMark(m);
  return pos == kNotFound ? 0 : pos;
}

// Local record files --------------------------------------------------------------------------------------

Status DataFileLocalRead(uint16_t file, uint32_t record, char* buffer, uint16_t size) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n) || gBlocks[n - 1].localHandle < 0) return kStatusBadFileNumber;
  const uint16_t length = DictRecordLength(n);
  const uint16_t got = StreamRead(static_cast<uint16_t>(gBlocks[n - 1].localHandle),
                                  static_cast<uint32_t>(record * static_cast<uint64_t>(length)), length, buffer, size);
  return got < length || got == 0xFFFF ? kStatusReadError : kStatusOk;
}

Status DataFileLocalWrite(uint16_t file, uint32_t record) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n) || gBlocks[n - 1].localHandle < 0) return kStatusBadFileNumber;
  const uint16_t length = DictRecordLength(n);
  const std::string current = _record(n, kBufCurrent);
  const uint16_t put = StreamWrite(static_cast<uint16_t>(gBlocks[n - 1].localHandle),
                                   static_cast<uint32_t>(record * static_cast<uint64_t>(length)), current.data(),
                                   length);
  if (put < length || put == 0xFFFF) return ErrSet(1, kModDataFile, kStatusWriteError, kStatusWriteError);
  return kStatusOk;
}

// Doors ----------------------------------------------------------------------------------------------------

namespace {

uint16_t _currentKeyDoor(uint16_t file) {
  uint16_t n = 0;
  return DataFileValid(file, &n) ? gBlocks[n - 1].currentKey : 1;
}

Status _fileFindDoor(StrPair value, uint16_t file, int16_t key, uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (flags & 8) {
    if (gDataDoors.dataFileCondSql == nullptr) return _note(kStatusInternal, "FILEFIND: conditions to SQL not available");
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair sql = gDataDoors.dataFileCondSql(n, value);
    // The first row that meets the condition, the file's own first row included (moving to the
    // first row and then to the next one that meets it would pass over that row).
    Status st = StrIsStatus(sql) ? StrStatus(sql) : DataFileMoveWithin(n, kMoveFirst, sql, kStrEmpty);
    TmpMark(m);
    return st;
  }
  const uint16_t k = key == kFnKeyCurrent ? gBlocks[n - 1].currentKey : static_cast<uint16_t>(key);
  Status st = DataFileReadKey(n, k, value, flags);
  if ((flags & 4) && value.len != 0 && (st == kStatusEndOfFile || st == kStatusOtherKey)) {
    if (Status set = BufKeySet(n, k, value); set != kStatusOk) return set;
    st = DataFileInsert(n);
  }
  return st;
}

Status _fileLocateDoor(StrPair verb, uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  const uint16_t code = DataFileNavIndex(verb, _lit(kDataFileVerbs));
  if (code == 10) return DataFileDelete(n, kWriteFollow);
  const uint16_t word = DataFileNavFlags(code);
  if (word == kDataFileNavNone) return kStatusDataError;
  // FND, LST and BLS carry no move of their own here; RLD reads the record again.
  if (word != 0 && (word & (kMoveClear | kMoveMask)) == 0) return kStatusOk;
  return DataFileMove(n, word & (kMoveClear | kMoveMask));
}

StrPair _keyTextDoor(uint16_t file, int16_t key, uint16_t part, uint16_t segments) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return StrMake(nullptr, kStatusBadFileNumber);
  const uint16_t k = key == kFnKeyCurrent ? gBlocks[n - 1].currentKey : static_cast<uint16_t>(key);
  if (k == 0) return kStrEmpty;
  if (DictCheckKey(n, k) != kStatusOk) return StrMake(nullptr, kStatusDataOutBound);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair record = BufGet(n, part == kBufOld ? kBufOld : kBufCurrent);
  if (StrIsStatus(record)) return TmpReturn(m, record);
  StrPair value = BufKeyOfText(n, k, record);
  if (StrIsStatus(value)) return TmpReturn(m, value);
  const uint16_t length = DictKeyLength(n, k, segments);
  if (length < value.len) value.len = length;
  return TmpReturn(m, value);
}

Status _lastStatusDoor(uint16_t file, int16_t* last) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  *last = static_cast<int16_t>(gBlocks[n - 1].lastStatus);
  return kStatusOk;
}

uint16_t _dictFileDoor(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return 0;
  const uint16_t f = DictFileByName(name);
  return f >= 1 && f <= DictFileCount() ? f : 0;
}

Status _fileRowsDoor(uint16_t file, int64_t* rows) {
  *rows = 0;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  uint16_t m = TmpMark(kTmpCurrent);
  Status st = sqlCountRowsStatus(sqlCountQuery(n, 0, kStrEmpty, kStrEmpty, kStrEmpty), rows);
  TmpMark(m);
  return st;
}

StrPair _fieldRawDoor(StrPair ref, uint16_t part) {
  DataFieldDescriptor d = DictParseFieldRef(ref);
  if (d.status != kStatusOk) return StrMake(nullptr, d.status);
  return BufFieldRaw(d.file, d.field, part);
}

Status _openSetRestoreDoor() { return DataFileOpenSet(_lit(kOpenSetRestore)); }

}  // namespace

void DataFileDoorsInstall() {
  gDataDoors.dictCtrlReset = DataFileCtrlReset;
  gDataDoors.bufCurrentKey = _currentKeyDoor;
  gCoreDoors.fnRecord.fileFind = _fileFindDoor;
  gCoreDoors.fnRecord.fileLocate = _fileLocateDoor;
  gCoreDoors.fnRecord.openSet = DataFileOpenSet;
  gCoreDoors.fnRecord.keyText = _keyTextDoor;
  gCoreDoors.fnRecord.lastStatus = _lastStatusDoor;
  gCoreDoors.fnRecord.dictFile = _dictFileDoor;
  gCoreDoors.fnRecord.fileRows = _fileRowsDoor;
  gCoreDoors.fnRecord.fieldRaw = _fieldRawDoor;
  gCoreDoors.prc.openSetRestore = _openSetRestoreDoor;
}

}  // namespace rt

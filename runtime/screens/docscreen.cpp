// Document records: key texts, reading, the one-transaction save and the delete.
#include "runtime/screens/docscreen.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/screen.h"

namespace rt {

namespace {

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }
bool _blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }
std::string _trimEnd(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The file's N_LINE field, 0 when it has none.
uint16_t _lineField(uint16_t file) {
  const uint16_t line = DictLineField(file);
  return line == kDictNoField ? 0 : line;
}

// A temporary result taken as an owned text, the temporary stack put back.
template <typename F>
std::string _tmp(F&& make) {
  const uint16_t m = TmpMark(kTmpCurrent);
  std::string out = _str(make());
  TmpMark(m);
  return out;
}

Status _note(Status status, std::string_view text) {
  ErrIncidentNote(status, StrPairOf(text), false);
  return ErrSet(1, kModScreens, status, status);
}

std::string _record(uint16_t file, uint16_t part) {
  return _tmp([&] { return BufGet(file, part); });
}

// Runs a statement of the screen; only failures of 128 and above stop the caller.
Status _run(const std::string& statement) {
  if (statement.empty()) return kStatusOk;
  const Status st = ExpExecStmt(StrPairOf(statement));
  return st >= kStatusFatal ? st : kStatusOk;
}

// A condition of the screen: 1 true, 0 false, 128 and above its failure.
Status _cond(const std::string& condition) {
  const Status st = ExpEvalCond(StrPairOf(condition));
  if (st >= kStatusFatal) return st;
  return st == kStatusTrue ? kStatusTrue : kStatusOk;
}

// The stored records of the document of the header part, header rows (blank N_LINE, which
// sort first) then the lines in key order. With lock the rows stay locked (FOR UPDATE) until
// the caller's transaction ends. Both buffers are left as they were.
Status _storedRows(uint16_t file, uint16_t key, const std::string& header, bool lock, std::vector<std::string>* out) {
  out->clear();
  const std::string kept = _record(file, kBufCurrent);
  const std::string keptOld = _record(file, kBufOld);
  const std::string where = _tmp([&] { return sqlKeyWhere(StrPairOf(header), file, key, kSqlOpEq); });
  const std::string order = _tmp([&] { return sqlOrderBy(file, key, false); });
  const std::string table = _tmp([&] { return sqlQuoteIdent(sqlTableName(file)); });
  if (where.empty()) return _note(kStatusDataError, "document without a key value");
  std::string select = "SELECT * FROM ONLY " + table + " WHERE " + where + " ORDER BY " + order;
  select += lock ? " FOR UPDATE;" : ";";
  const int16_t keptSlot = VarSysGet(kSysSqlStk);
  int64_t count = 0;
  Status st = sqlExec(StrPairOf(select), kSqlSlotAny, &count);
  const int16_t slot = VarSysGet(kSysSqlStk);
  if (st == kStatusEndOfFile) {
    VarSysSet(kSysSqlStk, keptSlot);
    return kStatusOk;
  }
  if (st == kStatusOk) {
    for (int64_t r = 0; r < count && st == kStatusOk; ++r) {
      st = DataFileLoadRow(file, kLoadCurrent, static_cast<uint32_t>(r), slot);
      if (st == kStatusOk) out->push_back(_record(file, kBufCurrent));
    }
    sqlClearResult(slot);
  }
  VarSysSet(kSysSqlStk, keptSlot);
  BufPut(file, kBufCurrent, StrPairOf(kept));
  BufPut(file, kBufOld, StrPairOf(keptOld));
  return st;
}

// True when the record's N_LINE is blank: a header row.
bool _isHeader(uint16_t file, const std::string& record) {
  const uint16_t line = _lineField(file);
  if (line == 0) return true;
  const uint16_t offset = DictFieldOffset(file, line);
  const uint16_t length = DictFieldLength(file, line);
  if (offset >= record.size()) return true;
  return _blank(std::string_view(record).substr(offset, length));
}

// The header part of the document key, or a note when the file is no document file.
Status _headerPart(const MovsDoc& doc, StrPair keyText, std::string* out) {
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t count = 0;
  const uint16_t line = _lineField(doc.file);
  if (line == 0 || DictKeyFields(doc.file, doc.key, fields, &count) != kStatusOk || count == 0 ||
      fields[count - 1] != line) {
    return _note(kStatusDataError, "a document needs a key whose last field is N_LINE");
  }
  *out = _tmp([&] { return MovsLinsKeyOf(doc.file, doc.key, keyText, -1); });
  if (_blank(*out)) return kStatusEndOfFile;
  return kStatusOk;
}

// Where the file's relation-update lines begin in slot 7 (the level of its screen's load).
uint16_t _relLevel(uint16_t file) {
  const int16_t start = DataFileCtrl(file)->relUpdateStart;
  return start < 0 ? 0 : static_cast<uint16_t>(start);
}

// Drops the rows whose cells are all blank, wherever they are: such a row names nothing (no
// account, no amount) and stored it would be a line of empty values that every total and
// listing reads. The rows after it close up.
void _dropBlankRows(MovsLines* lines) {
  std::erase_if(lines->rows, [](const std::vector<std::string>& row) { return !MovsRowHolds(row); });
}

// A document screen whose NUMCAB$ is 0 keeps no header records: the header is the key part
// and the header fields of its lines.
bool _headerless(const MovsDoc& doc) {
  return doc.writeCab0.empty() && !doc.numCab.empty() && ExpEvalInt(StrPairOf(doc.numCab)) == 0;
}

// The header records (WRITECAB0$ with NUMCAB$ of them, else WRITECABS$), from the current
// record with a blank line number.
Status _headersWrite(const MovsDoc& doc, const std::string& option) {
  int32_t count = 1;
  std::string initial, condition, step, test;
  if (!doc.writeCab0.empty()) {
    count = ExpEvalInt(StrPairOf(doc.numCab));
    initial = doc.writeCab0;
  } else if (_headerless(doc)) {
    return kStatusOk;  // the header fields go with every line
  } else {
    initial = doc.writeCabs[0];
    condition = doc.writeCabs[1];
    step = doc.writeCabs[2];
    test = doc.writeCabs[3];
  }
  if (Status st = _run(initial); st != kStatusOk) return st;
  const uint16_t line = _lineField(doc.file);
  if (Status st = BufFieldSet(doc.file, line, kStrEmpty); st != kStatusOk) return st;
  bool written = false;
  // _HNUM is 16 bits: a condition that never turns false stops there.
  for (int32_t j = 1; j < 0x7FFF; ++j) {
    if (j > count) {
      if (condition.empty()) break;
      const Status go = _cond(condition);
      if (go >= kStatusFatal) return go;
      if (go != kStatusTrue) break;
    }
    VarSysSet(kSysHNum, static_cast<int16_t>(j));
    std::string writeTest = test;
    if (writeTest.empty()) {
      const std::string name = "WRITECAB" + std::to_string(j) + "$";
      writeTest = _tmp([&] { return ScreenParamByName(StrPairOf(name)); });
    }
    if (writeTest.empty()) writeTest = initial;
    Status st = writeTest.empty() ? kStatusTrue : _cond(writeTest);
    if (st >= kStatusFatal) return st;
    if (st == kStatusTrue || (j == count && !written)) {
      st = DataFileWrite(kWriteInsert, doc.file, StrPairOf(option), StrPairOf(doc.compare));
      if (st != kStatusOk) return st;
      written = true;
      if (Status s = _run(step); s != kStatusOk) return s;
    }
    // A header writer without a condition writes its count and stops.
    if (condition.empty() && j >= count) break;
  }
  return kStatusOk;
}

// Row r (0-based) as a line record in the current record: N_LINE = r + 1, the cells into their
// fields.
Status _lineCompose(const MovsDoc& doc, const MovsLines& lines, size_t r) {
  const std::string text = std::to_string(r + 1);
  if (Status st = BufFieldSet(doc.file, _lineField(doc.file), StrPairOf(text)); st != kStatusOk) return st;
  const std::vector<std::string>& row = lines.rows[r];
  for (size_t c = 0; c < doc.columns.size() && c < row.size(); ++c) {
    if (doc.columns[c] == 0) continue;
    if (Status st = BufFieldSet(doc.file, doc.columns[c], StrPairOf(row[c])); st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Each row as a line record: N_LINE = row number, the cells into their fields, WRITELINS$,
// then the insert with its relation updates.
Status _linesWrite(const MovsDoc& doc, const std::string& option, const MovsLines& lines) {
  for (size_t r = 0; r < lines.rows.size(); ++r) {
    VarSysSet(kSysLNum, static_cast<int16_t>(r + 1));
    if (Status st = _lineCompose(doc, lines, r); st != kStatusOk) return st;
    if (Status st = _run(doc.writeLins); st != kStatusOk) return st;
    if (Status st = DataFileWrite(kWriteInsert, doc.file, StrPairOf(option), kStrEmpty); st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Whether the stored document is still what was read: its rows locked until the transaction
// ends, so that the lines taken back are exactly those the user saw. Before that the document's
// key is locked, so that two users saving or deleting the same document, stored or new, take
// turns: the second finds what the first left.
Status _storedCheck(const MovsDoc& doc, const std::string& header, const MovsLines& lines) {
  if (Status st = DataFileKeyLock(doc.file, StrPairOf(header)); st != kStatusOk) return st;
  std::vector<std::string> now;
  if (Status st = _storedRows(doc.file, doc.key, header, true, &now); st != kStatusOk) return st;
  return now == lines.stored ? kStatusOk : kStatusRecordChanged;
}

// Locks the records that the relation updates of the save reach (the accounts of the lines
// taken back and of those written), all before anything is written and in one order, so that
// two saves or deletes crossing the same accounts never wait for each other crosswise.
Status _relatedLock(const MovsDoc& doc, const std::string& option, const MovsLines& lines, bool written) {
  std::vector<std::string> records = lines.stored;
  if (written) {
    const std::string kept = _record(doc.file, kBufCurrent);
    records.push_back(kept);
    for (size_t r = 0; r < lines.rows.size(); ++r) {
      if (Status st = _lineCompose(doc, lines, r); st != kStatusOk) return st;
      records.push_back(_record(doc.file, kBufCurrent));
    }
    BufPut(doc.file, kBufCurrent, StrPairOf(kept));
  }
  return RelLockRelated(doc.file, StrPairOf(option), records);
}

}  // namespace

bool MovsRowHolds(const std::vector<std::string>& row) {
  return std::any_of(row.begin(), row.end(), [](const std::string& c) { return !_blank(c); });
}

MovsSavePlan MovsSavePlanOf(const MovsSaveState& s) {
  if (s.rows == 0) return MovsSavePlan::kNoData;
  if (s.navigation) return MovsSavePlan::kSkip;
  const bool changed = s.linesChanged || s.recordChanged;
  // Consultation only writes nothing, whatever else holds.
  if (s.windowFlags & kDocFlagConsult) return changed ? MovsSavePlan::kConsultChanged : MovsSavePlan::kSkip;
  // A stored document cut to the grid's rows would lose its other lines to the save.
  if (s.linesCut && (s.windowFlags & kDocFlagExists)) return MovsSavePlan::kLinesCut;
  if (s.cursorInHeader && !changed) return MovsSavePlan::kSkip;
  return MovsSavePlan::kWrite;
}

StrPair MovsLinsKeyOf(uint16_t file, uint16_t key, StrPair keyText, int16_t n) {
  if (StrIsStatus(keyText)) return keyText;
  std::string text(StrView(keyText));
  const uint16_t line = _lineField(file);
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t count = 0;
  if (line == 0) {
    const size_t end = text.find_last_not_of(' ');
    return TmpPush(StrPairOf(end == std::string::npos ? std::string() : text.substr(0, end + 1)));
  }
  if (DictKeyFields(file, key, fields, &count) != kStatusOk || count == 0 || fields[count - 1] != line) {
    return TmpPush(keyText);
  }
  const uint16_t width = DictFieldLength(file, line);
  const uint16_t total = DictKeyLength(file, key, -1);
  const size_t headerLength = total > width ? total - width : 0;
  if (text.size() < headerLength) text.resize(headerLength, ' ');
  std::string out = text.substr(0, headerLength);
  if (n == 0) {
    out.append(width, ' ');
  } else if (n > 0) {
    const std::string number = std::to_string(n);
    out += _tmp([&] { return FmtFieldStore('N', StrPairOf(number), width); });
  }
  return TmpPush(StrPairOf(out));
}

Status MovsDocRead(const MovsDoc& doc, StrPair keyText, MovsLines* lines) {
  uint16_t file = 0;
  if (!DataFileValid(doc.file, &file)) return kStatusBadFileNumber;
  lines->rows.clear();
  lines->stored.clear();
  lines->complete = true;
  std::string header;
  if (Status st = _headerPart(doc, keyText, &header); st != kStatusOk) return st;
  const std::string keptCurrent = _record(file, kBufCurrent);
  const std::string keptOld = _record(file, kBufOld);
  std::vector<std::string> records;
  if (Status st = _storedRows(file, doc.key, header, false, &records); st != kStatusOk) return st;
  Status found = kStatusEndOfFile;
  std::string headerRecord;
  size_t first = 0;
  // Header rows: the first is the document's header, each further one runs READCABS$ item 1.
  for (; first < records.size() && _isHeader(file, records[first]); ++first) {
    if (found != kStatusOk) {
      found = kStatusOk;
      headerRecord = records[first];
      continue;
    }
    BufPut(file, kBufOld, StrPairOf(records[first]));
    if (Status st = _run(doc.readCabs[0]); st != kStatusOk) return st;
  }
  if (found != kStatusOk && !records.empty() && _headerless(doc)) {
    // A document without header records: its first line carries the header fields.
    found = kStatusOk;
    headerRecord = records.front();
  }
  if (found == kStatusOk) {
    BufPut(file, kBufBoth, StrPairOf(headerRecord));
    if (Status st = _run(doc.readCabs[1]); st != kStatusOk) return st;
    headerRecord = _record(file, kBufCurrent);
  }
  const std::string headerOld = found == kStatusOk ? _record(file, kBufOld) : keptOld;
  // The lines, as many as the grid holds; a document with more is marked incomplete.
  const size_t lineCount = records.size() - first;
  const size_t shown = std::min<size_t>(lineCount, doc.maxLines);
  lines->complete = lineCount <= doc.maxLines;
  for (size_t r = 0; r < shown; ++r) {
    BufPut(file, kBufBoth, StrPairOf(records[first + r]));
    VarSysSet(kSysLNum, static_cast<int16_t>(r + 1));
    if (Status st = _run(doc.readLins[0]); st != kStatusOk) return st;
    std::vector<std::string> row;
    for (uint16_t field : doc.columns) {
      row.push_back(field == 0 ? std::string() : _trimEnd(_tmp([&] { return BufFieldText(file, field); })));
    }
    lines->rows.push_back(std::move(row));
    if (Status st = _run(doc.readLins[1]); st != kStatusOk) return st;
  }
  lines->stored = std::move(records);
  if (found == kStatusOk) {
    BufPut(file, kBufCurrent, StrPairOf(headerRecord));
    BufPut(file, kBufOld, StrPairOf(headerOld));
  } else {
    BufPut(file, kBufCurrent, StrPairOf(keptCurrent));
    BufPut(file, kBufOld, StrPairOf(keptOld));
  }
  return found;
}

Status MovsDocWrite(const MovsDoc& doc, StrPair keyText, MovsLines* lines, bool existing) {
  uint16_t file = 0;
  if (!DataFileValid(doc.file, &file)) return kStatusBadFileNumber;
  std::string header;
  if (Status st = _headerPart(doc, keyText, &header); st != kStatusOk) return st;
  // The save replaces every stored line by the rows in hand: lines never loaded would be lost.
  if (existing && !lines->complete) {
    return _note(kStatusNoData, "document with more lines than the screen holds: not saved");
  }
  _dropBlankRows(lines);
  if (lines->rows.empty()) return _note(kStatusNoData, "document without lines: not saved");
  const std::string option = _tmp([&] { return RelUpdateExpr(StrPairOf(doc.relOption), _relLevel(file)); });
  const std::string headerRecord = _record(file, kBufCurrent);
  const std::string headerOld = _record(file, kBufOld);
  Status st = DataFileRetryCrossed([&]() {
    BufPut(file, kBufCurrent, StrPairOf(headerRecord));
    BufPut(file, kBufOld, StrPairOf(headerOld));
    SqlTransaction tx;
    if (tx.status() != kStatusOk) return tx.status();
    Status done = kStatusOk;
    if (existing) {
      done = _storedCheck(doc, header, *lines);
    } else {
      // A new document must not land on one that is stored under its key; the key is locked
      // first, so that a second user saving the same new document waits here for the first
      // one's save and then finds it.
      done = DataFileKeyLock(file, StrPairOf(header));
      if (done == kStatusOk) {
        done = DataFileDeleteCascade(file, doc.key, StrPairOf(header), StrPairOf(option), kStrEmpty, kCascadeCheck);
      }
      if (done == kStatusEndOfFile) done = kStatusOk;
    }
    if (done == kStatusOk) done = _relatedLock(doc, option, *lines, true);
    if (done == kStatusOk && existing && !lines->stored.empty()) {
      done = DataFileDeleteCascade(file, doc.key, StrPairOf(header), StrPairOf(option), kStrEmpty, 0);
      if (done == kStatusEndOfFile) done = kStatusRecordChanged;
    }
    if (done == kStatusOk) {
      BufPut(file, kBufCurrent, StrPairOf(headerRecord));
      done = _headersWrite(doc, option);
    }
    if (done == kStatusOk) done = _linesWrite(doc, option, *lines);
    // Only a save whose every step succeeded commits; the transaction object rolls back else.
    if (done == kStatusOk) done = tx.Commit();
    return done;
  });
  BufPut(file, kBufCurrent, StrPairOf(headerRecord));
  if (st != kStatusOk) {
    // Nothing of the save stayed: say so, whatever step failed.
    if (st >= kStatusFatal) ErrIncidentNote(st, _lit("Documento no grabado: no se ha guardado ning\xFA" "n cambio"), true);
    return st;
  }
  std::vector<std::string> stored;
  if (Status s = _storedRows(file, doc.key, header, false, &stored); s == kStatusOk) lines->stored = std::move(stored);
  return _run(doc.saved);
}

Status MovsDocErase(const MovsDoc& doc, StrPair keyText, const MovsLines& lines) {
  uint16_t file = 0;
  if (!DataFileValid(doc.file, &file)) return kStatusBadFileNumber;
  std::string header;
  if (Status st = _headerPart(doc, keyText, &header); st != kStatusOk) return st;
  if (lines.stored.empty()) return kStatusEndOfFile;
  const std::string option = _tmp([&] { return RelUpdateExpr(StrPairOf(doc.relOption), _relLevel(file)); });
  const std::string kept = _record(file, kBufCurrent);
  const std::string keptOld = _record(file, kBufOld);
  const Status st = DataFileRetryCrossed([&]() {
    BufPut(file, kBufCurrent, StrPairOf(kept));
    BufPut(file, kBufOld, StrPairOf(keptOld));
    SqlTransaction tx;
    if (tx.status() != kStatusOk) return tx.status();
    Status done = _storedCheck(doc, header, lines);
    if (done == kStatusOk) done = _relatedLock(doc, option, lines, false);
    if (done == kStatusOk) done = DataFileDeleteCascade(file, doc.key, StrPairOf(header), StrPairOf(option), kStrEmpty, 0);
    if (done == kStatusOk) done = tx.Commit();
    return done;
  });
  BufPut(file, kBufCurrent, StrPairOf(kept));
  BufPut(file, kBufOld, StrPairOf(keptOld));
  return st;
}

}  // namespace rt

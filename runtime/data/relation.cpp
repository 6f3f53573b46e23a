// Relations and relation updates: the relation-update lines of each file kept in string slot 7,
// the relation read of FILEREL (as records or, while lines run over SQL, as one UPDATE), the
// record write with its relational steps and the cascaded deletion of a key value's records.
// State: the end of each file's lines in slot 7 (their start lives in the control block).
#include "runtime/data/relation.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace rt {

namespace {

// Rows the check of a cascade reads: one shows that records exist.
constexpr uint16_t kCascadeCheckRows = 1;
// Room for the row addresses of one DELETE of a cascade (a statement text is at most 65535).
constexpr size_t kCascadeDeleteText = 60000;

// One past the last entry of slot 7 that a file's load wrote, so that a number the file does
// not have never reads the lines of a file loaded after it.
std::array<uint16_t, kDataFileBlocks> gRelEnd{};

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

Status _note(Status status, std::string_view text) {
  ErrIncidentNote(status, StrPairOf(text), false);
  return ErrSet(1, kModDataFile, status, status);
}

bool _isNone(StrPair option) {
  return !StrIsStatus(option) && StrView(option) == std::string_view(kRelOptionNone);
}

bool _blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string _record(uint16_t file, uint16_t part) {
  TmpScope scope;
  std::string out = _str(BufGet(file, part));
  return out;
}

std::string _keyValue(uint16_t file, uint16_t key) {
  TmpScope scope;
  std::string out = _str(BufKeyValue(file, key));
  return out;
}

// The application code: identity item 2 up to its ':'.
std::string _appCode() {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string id = _str(DynStrGet(kSlotIdentity, kIdentAppId));
  TmpMark(m);
  const size_t colon = id.find(':');
  return colon == std::string::npos ? id : id.substr(0, colon);
}

// The value of one [..] group as SQL. quote: the quote character of the SQL text around the
// group (0 outside quotes); escapes: the quoted part is an E'' string.
Status _groupSql(StrPair group, char quote, bool escapes, std::string* out) {
  uint16_t m = TmpMark(kTmpCurrent);
  Status kind = ExpEvaluate(group);
  if (kind != kExpNumber && kind != kExpString) {
    TmpMark(m);
    return kind;
  }
  std::string value;
  if (kind == kExpNumber) {
    value = _str(NumToText(TmpTopNumber()));
    if (value.empty()) value = "0";
  } else {
    value = _str(TmpTop());
  }
  if (quote == 0 && kind == kExpString) {
    value = _str(sqlQuoteLiteral(StrPairOf(value)));
  } else if (quote == 0 && value[0] == '-') {
    // A negative number written right after a "-" of the line ("S" = "S" -[x]) would start a
    // comment that swallows the rest of the statement, its WHERE included; after "@" or "!="
    // the server would read one operator of both.
    value = "(" + value + ")";
  } else if (quote != 0) {
    // Inside a quoted part the value may only add text to it: its quote characters doubled,
    // and in an E'' string its backslashes too.
    std::string escaped;
    for (char c : value) {
      if (c == quote || (escapes && c == '\\')) escaped += c;
      escaped += c;
    }
    value = escaped;
  }
  TmpMark(m);
  *out += value;
  return kStatusOk;
}

// Relation-update lines ------------------------------------------------------------------------

Status _load(uint16_t file, StrPair option, bool sql) {
  uint16_t n = 0;
  // A screen without a data file has no lines to load.
  if (!DataFileValid(file, &n)) return kStatusOk;
  if (_isNone(option)) return kStatusOk;
  DataFileCtrlBlock* b = DataFileCtrl(n);
  if (b->relUpdateStart >= 0) return kStatusOk;
  const uint16_t start = DynStrCount(kSlotRelUpdate);
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string app = _appCode();
  const std::string name =
      _str(DictSourceFileName(StrPairOf(app), sql ? kDictSourceRelUpSql : kDictSourceRelUp));
  TmpMark(m);
  // The lines are read to the end of the slot, taken off again and stored by their numbers.
  const uint16_t got = ParmReadLinesTo(StrPairOf(name), kModuleDat, static_cast<int16_t>(n), kSlotRelUpdate);
  std::vector<std::string> lines;
  if (got != kParmNone) {
    for (uint16_t i = 0; i < got; ++i) lines.push_back(_str(DynStrGet(kSlotRelUpdate, static_cast<uint16_t>(start + i))));
    if (Status st = DynStrPopTo(kSlotRelUpdate, start); st != kStatusOk) return st;
  }
  uint16_t end = start;
  for (const std::string& line : lines) {
    if (line.size() < 2) continue;
    uint16_t number = 0;
    bool digits = true;
    for (size_t i = 0; i < 2; ++i) {
      const char c = line[i] == ' ' ? '0' : line[i];
      if (c < '0' || c > '9') digits = false;
      number = static_cast<uint16_t>(number * 10 + (c - '0'));
    }
    if (!digits) continue;
    const size_t from = line.find_first_not_of(' ', 2);
    const std::string text = from == std::string::npos ? std::string() : line.substr(from);
    const uint16_t index = static_cast<uint16_t>(start + number);
    std::string joined = index < DynStrCount(kSlotRelUpdate) ? _str(DynStrGet(kSlotRelUpdate, index)) : std::string();
    joined = joined.empty() ? text : joined + ";" + text;
    if (Status st = DynStrSet(kSlotRelUpdate, index, StrPairOf(joined)); st != kStatusOk) {
      DynStrPopTo(kSlotRelUpdate, start);
      return st;
    }
    if (index + 1 > end) end = static_cast<uint16_t>(index + 1);
  }
  b->relUpdateStart = static_cast<int16_t>(start);
  gRelEnd[n - 1] = end;
  return kStatusOk;
}

// The record operation and its lines, without the transaction around them.
Status _write(uint16_t flags, uint16_t n, StrPair option, StrPair compare) {
  const uint16_t op = flags & kWriteOpMask;
  bool empty = false;
  Status st = kStatusOk;
  if (flags & kWriteCompare) empty = DataFileCompareEmpty(n, compare);
  if (!empty) {
    if (op == kWriteInsert) {
      const bool check = (flags & kWriteCompare) && !VarSysTest(kSysUpStat, kUpStatNoDupCheck);
      st = check ? DataFileInsertNew(n) : DataFileInsert(n);
    } else if (op == kWriteUpdate) {
      st = DataFileUpdate(n, 0);
    }
    if (st != kStatusOk) return st;
  }
  std::string lines;
  if (!(flags & kWriteNoLines)) {
    TmpScope scope;
    StrPair list = RelUpdateExprList(n, option);
    if (StrIsStatus(list)) return StrStatus(list);
    lines = _str(list);
  }
  if (!lines.empty() && (flags & (kWriteApply | kWriteReverse)) != 0) {
    // The records the lines reach are locked before any of them changes, in one order: two
    // writes touching the same records never wait for each other crosswise. The reversals see
    // the old record (the one stored), the updates the current one.
    std::vector<std::string> records;
    const std::string old = _record(n, kBufOld);
    if ((flags & kWriteApply) && !empty) records.push_back(_record(n, kBufCurrent));
    if (flags & kWriteReverse) records.push_back(_blank(old) ? _record(n, kBufCurrent) : old);
    st = RelLockRelated(n, option, records);
    if (st != kStatusOk) return st;
  }
  if (flags & kWriteReverse) {
    if (op == kWriteDelete) {
      // A record that could not be deleted must not have its amounts taken back.
      st = DataFileDelete(n, 0);
      if (st != kStatusOk) return st;
    }
    if (!(flags & kWriteNoLines)) st = RelUpdateRun(kWriteReverse, n, StrPairOf(lines));
    if (st != kStatusOk) return st;
  }
  if ((flags & kWriteApply) && !(flags & kWriteNoLines) && !empty) {
    st = RelUpdateRun(kWriteApply, n, StrPairOf(lines));
  }
  return st;
}

// Closes the work's transaction level: a record status (below 128) changed nothing, so the
// level is closed cleanly and a caller's transaction goes on; a failure rolls everything back.
Status _finish(SqlTransaction& tx, Status st) {
  if (st < kStatusFatal) {
    Status committed = tx.Commit();
    return committed != kStatusOk ? committed : st;
  }
  return st;
}

Status _cascade(uint16_t n, uint16_t key, StrPair value, StrPair option, StrPair compare, uint16_t flags) {
  if (flags & kCascadeCheck) {
    Status st = DataFileSelectPage(n, key, value, value, kCascadeCheckRows, kSqlOpEq, kStrEmpty);
    if (st != kStatusOk) return st;
    const uint32_t rows = DataFilePageRows(n);
    DataFileClosePage(n);
    return rows > 0 ? kStatusRecordsExist : kStatusEndOfFile;
  }
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string table = _str(sqlQuoteIdent(sqlTableName(n)));
  const std::string order = _str(sqlOrderBy(n, key, false));
  TmpMark(m);
  if (value.len == 0) return _note(kStatusDataError, "cascade without a key value");
  // Every row of the value, with its row address, read and locked in one statement: the rows
  // whose reversals run are the rows deleted, whatever other users commit meanwhile (a row
  // added since is not met by either; a locked row cannot change or go).
  const std::string head = "SELECT *, ctid FROM " + table, tail = " ORDER BY " + order + " FOR UPDATE;";
  const int16_t kept = VarSysGet(kSysSqlStk);
  int64_t count = 0;
  Status st = sqlExecKeyed(StrPairOf(head), n, key, value, StrPairOf(tail), kSqlSlotAny, &count);
  const int16_t slot = VarSysGet(kSysSqlStk);
  std::vector<std::string> records, addresses;
  if (st == kStatusOk) {
    const uint16_t columns = sqlColumnCount(slot);
    for (uint32_t r = 0; r < static_cast<uint32_t>(count) && st == kStatusOk; ++r) {
      st = DataFileLoadRow(n, kLoadBoth, r, slot);
      if (st != kStatusOk) break;
      records.push_back(_record(n, kBufBoth));
      m = TmpMark(kTmpCurrent);
      addresses.push_back(_str(sqlQuoteLiteral(sqlValue(r, static_cast<uint16_t>(columns - 1), slot))));
      TmpMark(m);
    }
    sqlClearResult(slot);
  }
  VarSysSet(kSysSqlStk, kept);
  if (st != kStatusOk) return st;
  // The reversal steps of each record, the last first.
  for (size_t r = records.size(); r > 0 && st == kStatusOk; --r) {
    st = BufPut(n, kBufBoth, StrPairOf(records[r - 1]));
    if (st == kStatusOk) st = DataFileWrite(kWriteReverse, n, option, compare);
  }
  if (st != kStatusOk) return st;
  // Then the rows themselves, by their addresses, in as few statements as the text allows.
  int64_t deleted = 0;
  for (size_t i = 0; i < addresses.size();) {
    std::string list;
    while (i < addresses.size() && list.size() < kCascadeDeleteText) {
      if (!list.empty()) list += ',';
      list += addresses[i++];
    }
    const std::string text = "DELETE FROM ONLY " + table + " WHERE ctid IN (" + list + ");";
    int64_t rows = 0;
    st = sqlExec(StrPairOf(text), kSqlSlotAny, &rows);
    if (st != kStatusOk) return st;
    deleted += rows;
  }
  // A reversal line that rewrote one of the rows moved it: it was not deleted.
  if (deleted != static_cast<int64_t>(records.size())) {
    return _note(kStatusSqlError, "cascade: " + std::to_string(records.size()) + " rows reversed, " +
                                      std::to_string(deleted) + " deleted");
  }
  return kStatusOk;
}

}  // namespace

// Relation-update lines ------------------------------------------------------------------------------

Status RelUpdateLoad(uint16_t file, StrPair option) {
  return _load(file, option, VarSysTest(kSysAuxStat, kAuxStatDbOpen));
}

Status RelUpdateLoadRelup(uint16_t file, StrPair option) {
  // The 4GL lines are asked for this load only: the program keeps working over SQL.
  return _load(file, option, false);
}

Status RelUpdateUnload(uint16_t file, uint16_t level) {
  (void)file;
  Status st = DynStrPopTo(kSlotRelUpdate, level);
  // Every file whose lines were above the level has lost them, not only the one named.
  for (uint16_t f = 1; f <= DictFileCount() && f <= kDataFileBlocks; ++f) {
    DataFileCtrlBlock* b = DataFileCtrl(f);
    if (b->relUpdateStart >= 0 && static_cast<uint16_t>(b->relUpdateStart) >= level) {
      b->relUpdateStart = -1;
      gRelEnd[f - 1] = 0;
    }
  }
  return st;
}

StrPair RelUpdateExpr(StrPair option, uint16_t level) {
  if (StrIsStatus(option)) return option;
  if (_isNone(option)) return TmpPush(kStrEmpty);
  if (option.len != 0) return TmpPush(option);
  const uint16_t count = DynStrCount(kSlotRelUpdate);
  const uint16_t added = count > level ? static_cast<uint16_t>(count - level) : 0;
  if (added == 1 || added == 2) return TmpPush(StrFromText("1"));
  if (added > 2) {
    const uint16_t current = static_cast<uint16_t>(VarSysGet(kSysCurFil));
    uint16_t m = TmpMark(kTmpCurrent);
    const bool lines = DictFieldByName(current, StrFromText("N_LINE")) != kDictNoField;
    TmpMark(m);
    if (lines) return TmpPush(StrFromText("1+(N_LINE{}>0)"));
  }
  return TmpPush(kStrEmpty);
}

StrPair RelUpdateExprList(uint16_t file, StrPair option) {
  if (StrIsStatus(option)) return option;
  uint16_t n = 0;
  if (!DataFileValid(file, &n) || _isNone(option)) return TmpPush(kStrEmpty);
  uint16_t m = TmpMark(kTmpCurrent);
  std::string numbers = "0,";
  if (option.len != 0) {
    StrPair value = ExpEvalStr(option);
    if (StrIsStatus(value)) return TmpReturn(m, value);
    numbers += _str(value);
  }
  TmpMark(m);
  const DataFileCtrlBlock* b = DataFileCtrl(n);
  if (b->relUpdateStart < 0) return TmpPush(kStrEmpty);
  const uint16_t start = static_cast<uint16_t>(b->relUpdateStart);
  std::string out;
  size_t at = 0;
  while (at <= numbers.size()) {
    size_t comma = numbers.find(',', at);
    if (comma == std::string::npos) comma = numbers.size();
    std::string item = numbers.substr(at, comma - at);
    at = comma + 1;
    const size_t first = item.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    item = item.substr(first);
    uint32_t number = 0;
    size_t i = 0;
    while (i < item.size() && item[i] >= '0' && item[i] <= '9' && number < 100) number = number * 10 + (item[i++] - '0');
    if (i == 0) continue;
    const uint32_t index = start + number;
    if (index >= gRelEnd[n - 1]) continue;
    const std::string text = _str(DynStrGet(kSlotRelUpdate, static_cast<uint16_t>(index)));
    if (text.empty()) continue;
    if (!out.empty()) out += ';';
    out += text;
  }
  return TmpPush(StrPairOf(out));
}

Status RelUpdateRun(uint16_t mode, uint16_t file, StrPair lines) {
  if (!VarSysTest(kSysUpStat, kUpStatRelUpdates)) return kStatusOk;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(lines)) return StrStatus(lines);
  // The lines may change string slots while they run: they run from a copy.
  const std::string text = _str(lines);
  const bool reverse = mode == kWriteReverse;
  std::string kept;
  if (reverse) {
    // Reversals take back what was stored: they see the old record.
    kept = _record(n, kBufCurrent);
    if (!_blank(_record(n, kBufOld))) BufCopy(n, kBufCopyToCurrent);
  }
  VarSysSetBits(kSysUpStat, kUpStatSqlLines, VarSysTest(kSysAuxStat, kAuxStatDbOpen));
  VarSysSet(kSysSgn, reverse ? -1 : 1);
  Status st = text.empty() ? kStatusOk : ExpExecStmt(StrPairOf(text));
  VarSysSet(kSysSgn, 0);
  VarSysSetBits(kSysUpStat, kUpStatSqlLines, false);
  if (reverse) BufPut(n, kBufCurrent, StrPairOf(kept));
  return st;
}

// Relation reads ------------------------------------------------------------------------------------

namespace {

// True when a [..] group of the text stands inside a dollar-quoted string or a comment, where
// no quoting of its value can keep the value from ending it ("$$", "*/", a line end) and going
// on as SQL. Quoted parts are passed over as the expansion reads them.
bool _groupHidden(std::string_view in) {
  char quote = 0;
  bool escapes = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (quote != 0) {
      if (escapes && c == '\\') {
        ++i;
      } else if (c == quote) {
        if (i + 1 < in.size() && in[i + 1] == quote) {
          ++i;
        } else {
          quote = 0;
        }
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      escapes = c == '\'' && i > 0 && (in[i - 1] == 'E' || in[i - 1] == 'e');
      continue;
    }
    size_t end = std::string_view::npos;
    if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
      end = in.find('\n', i);
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      // Block comments nest.
      int depth = 0;
      for (size_t j = i; j + 1 < in.size(); ++j) {
        if (in[j] == '/' && in[j + 1] == '*') {
          ++depth;
          ++j;
        } else if (in[j] == '*' && in[j + 1] == '/') {
          ++j;
          if (--depth == 0) {
            end = j;
            break;
          }
        }
      }
    } else if (c == '$' && sqlOpensDollarQuote(in, i)) {
      const size_t close = in.find('$', i + 1);
      bool tagged = close != std::string_view::npos;
      for (size_t k = i + 1; tagged && k < close; ++k) {
        const unsigned char u = static_cast<unsigned char>(in[k]);
        tagged = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
      }
      // "$1" and the like open nothing.
      if (!tagged) continue;
      const std::string_view tag = in.substr(i, close - i + 1);
      const size_t closing = in.find(tag, close + 1);
      end = closing == std::string_view::npos ? closing : closing + tag.size() - 1;
    } else {
      continue;
    }
    const std::string_view hidden = in.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i + 1);
    if (hidden.find('[') != std::string_view::npos) return true;
    if (end == std::string_view::npos) return false;
    i = end;
  }
  return false;
}

// The failure of a relation update whose record is not there: a read error (136; not 163, which
// a window's action handler takes as "not mine" and passes on unshown), with the table, the key
// value and the system's own words for a key not found ("Clave no encontrada") as the note.
Status _relatedMissing(uint16_t t, const std::string& value) {
  TmpScope scope;
  const size_t end = value.find_last_not_of(' ');
  const std::string note = _str(DictFileName(t, 1)) + " " + value.substr(0, end + 1) + ": " +
                           _str(StrListItem(MsgText("0023"), ',', kStatusOtherKey));
  return _note(kStatusReadError, note);
}

}  // namespace

StrPair RelSqlExpand(StrPair text) {
  if (StrIsStatus(text)) return text;
  const std::string_view in = StrView(text);
  if (_groupHidden(in)) {
    ErrIncidentNote(kStatusSyntaxError, text, false);
    return StrMake(nullptr, ErrSet(1, kModDataFile, kStatusSyntaxError, kStatusSyntaxError));
  }
  std::string out;
  char quote = 0;
  bool escapes = false;
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (quote != 0) {
      if (escapes && c == '\\' && i + 1 < in.size()) {
        out += in.substr(i, 2);
        i += 2;
        continue;
      }
      if (c == quote) {
        // A doubled quote stays inside.
        if (i + 1 < in.size() && in[i + 1] == quote) {
          out += in.substr(i, 2);
          i += 2;
          continue;
        }
        quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      escapes = c == '\'' && i > 0 && (in[i - 1] == 'E' || in[i - 1] == 'e');
    }
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }
    // The group runs to its matching ']'; brackets inside its own quoted texts do not count.
    size_t j = i + 1;
    int depth = 1;
    char inner = 0;
    for (; j < in.size(); ++j) {
      const char d = in[j];
      if (inner != 0) {
        if (d == inner) inner = 0;
      } else if (d == '\'' || d == '"') {
        inner = d;
      } else if (d == '[') {
        ++depth;
      } else if (d == ']' && --depth == 0) {
        break;
      }
    }
    if (j >= in.size()) {
      ErrIncidentNote(kStatusSyntaxError, text, false);
      return StrMake(nullptr, ErrSet(1, kModDataFile, kStatusSyntaxError, kStatusSyntaxError));
    }
    Status st = _groupSql(StrPairOf(in.substr(i + 1, j - i - 1)), quote, escapes, &out);
    if (st != kStatusOk) return StrMake(nullptr, st);
    i = j + 1;
  }
  return TmpPush(StrPairOf(out));
}

Status RelUpdateRelated(uint16_t t, uint16_t key, StrPair value, uint16_t flags, StrPair text) {
  uint16_t n = 0;
  if (!DataFileValid(t, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  const std::string keyValue = _str(value);
  const std::string source = _str(text);
  for (int pass = 0; pass < 2; ++pass) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair evaluated = ExpEvalStr(StrPairOf(source));
    StrPair set = StrIsStatus(evaluated) ? evaluated : RelSqlExpand(evaluated);
    if (StrIsStatus(set)) {
      TmpMark(m);
      return StrStatus(set);
    }
    int64_t rows = 0;
    // The count of changed rows and the statement's status are kept apart; the set list is the
    // relation line's own SQL, the key's values go apart from it.
    Status st = kStatusOk;
    if (set.len != 0) {
      const std::string head = _str(sqlQuoteIdent(sqlTableName(n)));
      st = sqlExecKeyed(StrPairOf("UPDATE ONLY " + head + " SET " + _str(set)), n, key, StrPairOf(keyValue), StrPairOf(";"),
                        kSqlSlotAny, &rows);
    }
    TmpMark(m);
    if (st != kStatusOk) return st >= kStatusFatal ? st : kStatusOk;
    if (rows == 0 && !(flags & kRelCreate) && set.len != 0 && !_blank(keyValue)) {
      // The record the update must reach is gone (another user deleted it): taken as done, the
      // write would keep an amount that no total holds. The write fails and names it.
      return _relatedMissing(n, keyValue);
    }
    if (rows != 0 || !(flags & kRelCreate) || pass == 1) return kStatusOk;
    // No record had the key: a blank one with the key is made and the update runs on it.
    m = TmpMark(kTmpCurrent);
    StrPair cleared = BufClear(n, 0);
    TmpMark(m);
    if (StrIsStatus(cleared)) return StrStatus(cleared);
    if (Status set2 = BufKeySet(n, key, StrPairOf(keyValue)); set2 != kStatusOk) return set2;
    if (Status ins = DataFileInsert(n); ins != kStatusOk) return ins;
    VarSysSet(kSysRelRes, kRelResCreated);
  }
  return kStatusOk;
}

Status RelRead(uint16_t n, uint16_t t, uint16_t r, uint16_t flags, StrPair text) {
  VarSysSet(kSysRelRes, kRelResNone);
  uint16_t source = 0, target = 0;
  if (!DataFileValid(n, &source) || !DataFileValid(t, &target)) return kStatusBadFileNumber;
  if (StrIsStatus(text)) return StrStatus(text);
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string expr = _str(RelKeyExpr(source, target, r));
  const uint16_t key = RelTargetKey(source, target, r);
  TmpMark(m);
  if (expr.empty()) return _note(kStatusDataError, "FILEREL: relation without a key expression");
  StrPair evaluated = ExpEvalStr(StrPairOf(expr));
  if (StrIsStatus(evaluated)) {
    TmpMark(m);
    return StrStatus(evaluated);
  }
  const std::string value = _str(evaluated);
  TmpMark(m);
  if (value.empty()) return kStatusOk;
  const bool deleting = (flags & kRelCreate) && (flags & kRelCondition);
  if (VarSysTest(kSysUpStat, kUpStatSqlLines) && !deleting) {
    if (text.len == 0) return kStatusOk;
    return RelUpdateRelated(target, key, StrPairOf(value), flags, text);
  }
  const std::string update = _str(text);
  uint16_t readFlags = flags & (kMoveClear | kMoveAtOrAfter);
  if (_blank(value) && !VarSysTest(kSysScrStat, kScrStatRelMove)) readFlags &= static_cast<uint16_t>(~kMoveAtOrAfter);
  Status st = DataFileReadKey(target, key, StrPairOf(value), readFlags);
  if (st == kStatusOk && deleting) {
    VarSysSet(kSysRelRes, kRelResDeleted);
    st = DataFileDelete(target, 0);
  } else if (!(flags & kRelCondition)) {
    const bool missing = st == kStatusOtherKey || st == kStatusEndOfFile;
    if ((st == kStatusOk && !update.empty()) || (missing && (flags & kRelCreate))) {
      if (st == kStatusEndOfFile) VarSysSet(kSysRelRes, kRelResCreated);
      // The record found after the value is not the one to create: it starts blank with the key.
      if (st == kStatusOtherKey) BufClearWithKey(target, StrPairOf(value), kBufClearKeyed);
      st = DataFileAssignWrite(target, StrPairOf(update), missing ? kRelCreate : 0);
    }
  }
  if (st <= kStatusEndOfFile && (flags & kMoveAtOrAfter) && VarSysTest(kSysScrStat, kScrStatRelMove)) {
    const uint16_t move = VarSysGet(kSysLastKey) == kRelKeyBackwards ? kMovePrevious : kMoveNext;
    st = DataFileMove(target, move);
    while (st == kStatusOk && (flags & kRelCondition) && ExpEvalCond(StrPairOf(update)) == 0) {
      st = DataFileMove(target, move);
    }
    VarSysSet(kSysRelRes, kRelResMoved);
    VarSysSetBits(kSysScrStat, kScrStatRelMove, false);
  }
  return st;
}

// Writes ----------------------------------------------------------------------------------------------

Status DataFileAssignWrite(uint16_t file, StrPair statement, uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  Status st = ExpExecStmt(statement);
  if (st >= kStatusFatal) return st;
  return (flags & kRelCreate) ? DataFileInsert(n) : DataFileUpdate(n, kWriteFollow);
}

bool DataFileCompareEmpty(uint16_t file, StrPair compare) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return true;
  if (_blank(_keyValue(n, 1))) return true;
  if (StrIsStatus(compare) || compare.len == 0) return false;
  const std::string current = _record(n, kBufCurrent);
  const std::string text = _str(compare);
  TmpScope scope;
  BufPut(n, kBufCurrent, StrPairOf(std::string(current.size(), ' ')));
  const std::string onBlank = _str(ExpEvalStr(StrPairOf(text)));
  BufPut(n, kBufCurrent, StrPairOf(current));
  const std::string onRecord = _str(ExpEvalStr(StrPairOf(text)));
  return onBlank == onRecord;
}

Status DataFileWrite(uint16_t flags, uint16_t file, StrPair option, StrPair compare) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  return _finish(tx, _write(flags, n, option, compare));
}

Status DataFileStoredCheck(uint16_t file) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  const std::string kept = _record(n, kBufBoth);
  const std::string old = _record(n, kBufOld);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair key = BufKeyOfText(n, 1, StrPairOf(old));
  if (StrIsStatus(key)) {
    TmpMark(m);
    return StrStatus(key);
  }
  const std::string keyValue = _str(key);
  const std::string table = _str(sqlQuoteIdent(sqlTableName(n)));
  TmpMark(m);
  if (keyValue.empty()) return kStatusRecordChanged;
  const std::string head = "SELECT * FROM ONLY " + table;
  const int16_t keptSlot = VarSysGet(kSysSqlStk);
  int64_t count = 0;
  Status st = sqlExecKeyed(StrPairOf(head), n, 1, StrPairOf(keyValue), StrPairOf(" FOR UPDATE;"), kSqlSlotAny, &count);
  const int16_t slot = VarSysGet(kSysSqlStk);
  std::string stored;
  if (st == kStatusEndOfFile) {
    // The row is gone.
    VarSysSet(kSysSqlStk, keptSlot);
    return kStatusRecordChanged;
  }
  if (st == kStatusOk) {
    if (count == 1) st = DataFileLoadRow(n, kLoadCurrent, 0, slot);
    if (st == kStatusOk && count == 1) stored = _record(n, kBufCurrent);
    sqlClearResult(slot);
  }
  VarSysSet(kSysSqlStk, keptSlot);
  BufPut(n, kBufBoth, StrPairOf(kept));
  if (st != kStatusOk) return st;
  if (count > 1) return kStatusOk;
  return count == 1 && stored == old ? kStatusOk : kStatusRecordChanged;
}

namespace {

// A related record a write may reach: its table's name (the order of locking), file, key, value.
struct RelTarget {
  std::string table;
  uint16_t file;
  uint16_t key;
  std::string value;
  bool operator<(const RelTarget& o) const {
    return std::tie(table, file, key, value) < std::tie(o.table, o.file, o.key, o.value);
  }
  bool operator==(const RelTarget& o) const {
    return std::tie(table, file, key, value) == std::tie(o.table, o.file, o.key, o.value);
  }
};

// Relations are numbered from 1 per target; none is numbered past this.
constexpr uint16_t kRelationsMax = 16;
// How often a transaction broken off by crossing writes is run again.
constexpr int kCrossedRetries = 1;

}  // namespace

Status RelLockRelated(uint16_t file, StrPair option, const std::vector<std::string>& records) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (!VarSysTest(kSysUpStat, kUpStatRelUpdates) || records.empty() || _isNone(option)) return kStatusOk;
  if (StrIsStatus(option)) return StrStatus(option);
  struct Relation {
    uint16_t target, key;
    std::string expr;
  };
  std::vector<Relation> relations;
  for (uint16_t t = 1; t <= DictFileCount(); ++t) {
    for (uint16_t r = 1; r <= kRelationsMax; ++r) {
      uint16_t m = TmpMark(kTmpCurrent);
      const uint16_t key = RelTargetKey(n, t, r);
      const std::string expr = key == 0 ? std::string() : _str(RelKeyExpr(n, t, r));
      TmpMark(m);
      if (!expr.empty()) relations.push_back({t, key, expr});
    }
  }
  if (relations.empty()) return kStatusOk;
  const std::string kept = _record(n, kBufBoth);
  const std::string optionText = _str(option);
  std::vector<RelTarget> targets;
  Status st = kStatusOk;
  for (const std::string& record : records) {
    if (st != kStatusOk) break;
    if (_blank(record)) continue;
    st = BufPut(n, kBufCurrent, StrPairOf(record));
    if (st != kStatusOk) break;
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair lines = RelUpdateExprList(n, StrPairOf(optionText));
    if (StrIsStatus(lines)) st = StrStatus(lines);
    const bool some = st == kStatusOk && lines.len != 0;
    TmpMark(m);
    for (size_t i = 0; some && st == kStatusOk && i < relations.size(); ++i) {
      m = TmpMark(kTmpCurrent);
      StrPair value = ExpEvalStr(StrPairOf(relations[i].expr));
      if (StrIsStatus(value)) {
        st = StrStatus(value);
      } else if (!_blank(StrView(value))) {
        targets.push_back({_str(sqlTableName(relations[i].target)), relations[i].target, relations[i].key, _str(value)});
      }
      TmpMark(m);
    }
  }
  BufPut(n, kBufBoth, StrPairOf(kept));
  if (st != kStatusOk) return st;
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  for (const RelTarget& t : targets) {
    int64_t rows = 0;
    st = DataFileLockRows(t.file, t.key, StrPairOf(t.value), &rows);
    // A record not there yet may be created by the lines: whoever creates it goes first.
    if (st == kStatusOk && rows == 0) st = DataFileKeyLock(t.file, StrPairOf(t.value));
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status DataFileRetryCrossed(const std::function<Status()>& work) {
  const uint32_t recorded = ErrGet();
  Status st = work();
  for (int attempt = 0; st >= kStatusFatal && sqlTransDepth() == 0 && sqlTransConflict(); ++attempt) {
    // The crossing is no failure of this work: its error and its statement are not kept for a
    // box to show. The log still has the statement.
    if (recorded == 0) ErrSet(2, kModNone, kStatusOk, kStatusOk);
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    if (attempt == kCrossedRetries) return kStatusRecordChanged;
    st = work();
  }
  return st;
}

Status DataFileDeleteCascade(uint16_t file, uint16_t key, StrPair value, StrPair option, StrPair compare,
                             uint16_t flags) {
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  if (StrIsStatus(value)) return StrStatus(value);
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  return _finish(tx, _cascade(n, key, value, option, compare, flags));
}

namespace {

// The referring file's key whose first segment is the field of a one-field key expression
// ("PASS_ACC{9}"), or 0 when the expression is anything else.
uint16_t _referringKey(uint16_t f, StrPair expr) {
  if (expr.len == 0 || StrFindChar(expr, '+', 0) != kNotFound) return 0;
  const DataFieldDescriptor d = DictParseFieldRef(expr);
  if (d.status != kStatusOk || d.file != f) return 0;
  return DictKeyByFirstField(f, d.field);
}

}  // namespace

Status DataFileReferencesCheck(uint16_t file) {
  uint16_t t = 0;
  if (!DataFileValid(file, &t)) return kStatusBadFileNumber;
  Status st = kStatusOk;
  for (uint16_t f = 1; f <= DictFileCount() && st == kStatusOk; ++f) {
    if (f == t) continue;
    for (uint16_t r = 1; r <= kRelationsMax && st == kStatusOk; ++r) {
      TmpScope scope;
      const uint16_t targetKey = RelTargetKey(f, t, r);
      const uint16_t key = targetKey == 0 ? 0 : _referringKey(f, RelKeyExpr(f, t, r));
      if (key != 0) {
        const std::string value = _str(BufKeyOfText(t, targetKey, BufGet(t, kBufOld)));
        if (!_blank(value)) {
          const std::string kept = _record(f, kBufBoth);
          st = DataFileDeleteCascade(f, key, StrPairOf(value), _lit(kRelOptionNone), kStrEmpty, kCascadeCheck);
          BufPut(f, kBufBoth, StrPairOf(kept));
          if (st == kStatusRecordsExist) {
            st = _note(kStatusDataExists, _str(DictFileName(f, 1)));
          } else if (st == kStatusEndOfFile) {
            st = kStatusOk;
          }
        }
      }
    }
  }
  return st;
}

// Document lines ------------------------------------------------------------------------------------

Status DataFileDeleteDocLines(StrPair option, uint16_t flags) {
  if (gDataDoors.relDocLines == nullptr) return _note(kStatusDataError, "no document screen with lines");
  RelDocLines doc{};
  if (Status st = gDataDoors.relDocLines(&doc); st != kStatusOk) return st;
  if (!doc.hasRows && !(flags & kCascadeCheck)) return kStatusDataError;
  Status st = DataFileDeleteCascade(doc.file, doc.key, doc.lineKey, doc.option, option, flags);
  if (st > kStatusEndOfFile) return st;
  return kStatusOk;
}

// Doors ----------------------------------------------------------------------------------------------

void RelationDoorsInstall() {
  gCoreDoors.fnRecord.fileRel = RelRead;
}

}  // namespace rt

// SQL record statements: key conditions, orders and literals of one table, the statements of
// one record, the multi-read of a repeated key value and the 30 cursor slots "curs_%s".
// Every name reaches SQL as a quoted identifier; every value of a statement sent here travels
// apart from its text as a parameter, and the text forms quote it through sqlFieldLiteral.
#include "runtime/data/sqlrec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"

namespace rt {

namespace {

// File number whose cursor is open in each slot (0 free).
std::array<uint8_t, kSqlCursorSlots> gCursorSlots{};

std::string _str(StrPair p) { return std::string(StrView(p)); }

// The text of a temporary result, the stack given back.
template <typename Fn>
std::string _tmp(Fn fn) {
  TmpScope scope;
  std::string out = _str(fn());
  return out;
}

std::string _ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string _table(uint16_t file) { return _ident(_tmp([&] { return DictFileName(file, kDictNameLogical); })); }

std::string _column(uint16_t file, uint16_t field) { return _ident(StrView(DictFieldName(file, field))); }

// The values of the statement being built. While a ValuesScope is open every field value
// becomes a numbered parameter ($n) sent apart from the text instead of a literal in it; the
// same value met again at the same column takes the same number.
struct StatementValues {
  std::vector<std::string> values;
  std::vector<std::string> columns;  // the column each value was first compared with
};
StatementValues* gValues = nullptr;

class ValuesScope {
 public:
  ValuesScope() : kept_(gValues) { gValues = &values_; }
  ValuesScope(const ValuesScope&) = delete;
  ValuesScope& operator=(const ValuesScope&) = delete;
  ~ValuesScope() { gValues = kept_; }
  std::vector<std::string> Take() { return std::move(values_.values); }

 private:
  StatementValues values_;
  StatementValues* kept_;
};

// A statement of this module: its text and the values its $n name.
struct Statement {
  std::string text;
  std::vector<std::string> values;
};

// The statement that build writes, with every field value it meets sent apart.
template <typename Fn>
Statement _bound(Fn build) {
  ValuesScope scope;
  std::string text = build();
  return Statement{std::move(text), scope.Take()};
}

std::string _parameter(std::string_view value, const std::string& column) {
  StatementValues& v = *gValues;
  for (size_t i = 0; i < v.values.size(); ++i) {
    if (v.values[i] == value && v.columns[i] == column) return "$" + std::to_string(i + 1);
  }
  v.values.emplace_back(value);
  v.columns.push_back(column);
  return "$" + std::to_string(v.values.size());
}

// The SQL value of a field text: NULL for a blank one; inside a ValuesScope a parameter, else a
// bare plain number (numeric types) or a quoted literal. column: where the value goes.
std::string _literal(std::string_view text, char type, const std::string& column = std::string()) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const bool numeric = sqlIsNumericType(type);
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  size_t begin = 0;
  if (numeric) {
    while (begin < end && text[begin] == ' ') ++begin;
  }
  std::string_view v = text.substr(begin, end - begin);
  if (v.empty()) return "NULL";
  if (gValues != nullptr) return _parameter(v, column);
  if (numeric && sqlIsPlainNumber(StrPairOf(v))) return std::string(v);
  return _tmp([&] { return sqlQuoteLiteral(StrPairOf(v)); });
}

// The text that goes to SQL for a field's stored bytes: the dictionary's reading conversions
// (six-character dates as YYYYMMDD), so that what is written fits the column.
std::string _fieldValue(uint16_t file, uint16_t field, std::string_view raw) {
  char type = DictFieldType(file, field);
  if (raw.size() != DictFieldLength(file, field)) return std::string(raw);
  return _tmp([&] { return DictFieldReadText(type, StrPairOf(raw)); });
}

const char* const kOps[] = {"", "=", ">", ">=", "<", "<=", "<>", "IS", "IS NOT"};

// NULL sorts before every value. A text NULL and '' are the same key value (both read as
// blanks), so '' stands for NULL and the "equal" side of a comparison admits NULL too. A
// numeric NULL is its own value below every number (also the negative ones), so it is
// compared with IS [NOT] NULL instead of standing for 0, which would skip the rows between.
std::string _term(const std::string& column, uint16_t op, const std::string& literal, char type) {
  if (op == kSqlOpIs) op = kSqlOpEq;
  if (op == kSqlOpIsNot) op = kSqlOpNe;
  if (op < kSqlOpEq || op > kSqlOpNe) op = kSqlOpEq;
  const bool null = literal == "NULL";
  if (null && sqlIsNumericType(type)) {
    switch (op) {
      case kSqlOpEq:
      case kSqlOpLe:
        return column + " IS NULL";
      case kSqlOpGt:
      case kSqlOpNe:
        return column + " IS NOT NULL";
      case kSqlOpGe:
        return "TRUE";
      default:
        return "FALSE";
    }
  }
  const bool widen = ((op & kSqlOpBitEqual) && null) || ((op & kSqlOpBitDown) && !null);
  std::string term = column + " " + kOps[op] + " " + (null ? std::string("''") : literal);
  if (widen) term = "(" + term + " OR " + column + " IS NULL)";
  return term;
}

std::vector<uint16_t> _keyFields(uint16_t file, uint16_t key) {
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t count = 0;
  if (DictKeyFields(file, key, fields, &count) != kStatusOk) return {};
  return std::vector<uint16_t>(fields, fields + count);
}

// The columns a key value reaches over the key's fields from index first on, each with the
// literal of its slice of the value (a field takes its full length, the last one what is left).
struct KeyLinks {
  std::vector<std::string> cols, lits;
  std::vector<char> types;
};

KeyLinks _links(uint16_t file, const std::vector<uint16_t>& fields, size_t first, std::string_view value) {
  KeyLinks k;
  size_t used = 0;
  for (size_t i = first; i < fields.size() && used < value.size(); ++i) {
    const uint16_t f = fields[i];
    const size_t len = std::min<size_t>(DictFieldLength(file, f), value.size() - used);
    k.cols.push_back(_column(file, f));
    k.types.push_back(DictFieldType(file, f));
    k.lits.push_back(_literal(_fieldValue(file, f, value.substr(used, len)), k.types.back(), k.cols.back()));
    used += len;
  }
  return k;
}

// The chain of a key value over the key's fields from index first on.
std::string _chain(uint16_t file, const std::vector<uint16_t>& fields, size_t first, std::string_view value,
                   uint16_t op) {
  const KeyLinks k = _links(file, fields, first, value);
  const std::vector<std::string>& cols = k.cols;
  const std::vector<std::string>& lits = k.lits;
  const std::vector<char>& types = k.types;
  std::string out;
  if (op == kSqlOpEq) {
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i > 0) out += " AND ";
      out += _term(cols[i], kSqlOpEq, lits[i], types[i]);
    }
    return out;
  }
  for (size_t i = 0; i < cols.size(); ++i) {
    const uint16_t opi = i + 1 == cols.size() ? op : static_cast<uint16_t>(op & ~kSqlOpBitEqual);
    std::string term = _term(cols[i], opi, lits[i], types[i]);
    if (i > 0) {
      std::string eq;
      for (size_t j = 0; j < i; ++j) eq += _term(cols[j], kSqlOpEq, lits[j], types[j]) + " AND ";
      term = "(" + eq + term + ")";
      out += " OR ";
    }
    out += term;
  }
  return out;
}

// True when text holds word (" OR ", " AND ") outside parentheses and quotes.
bool _holdsOutside(std::string_view text, std::string_view word) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && i + word.size() <= text.size()) {
      bool match = true;
      for (size_t k = 0; k < word.size() && match; ++k) {
        char a = text[i + k];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        match = a == word[k];
      }
      if (match) return true;
    }
  }
  return false;
}

std::string _combine(const std::string& a, uint16_t mode, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const std::string_view inner = mode == 1 ? " OR " : " AND ";
  auto part = [&](const std::string& p) { return _holdsOutside(p, inner) ? "(" + p + ")" : p; };
  return part(a) + (mode == 1 ? " AND " : " OR ") + part(b);
}

std::string _keyWhere(std::string_view value, uint16_t file, uint16_t key, uint16_t op) {
  return _chain(file, _keyFields(file, key), 0, value, op);
}

// The first column of a chain over a key value from field index first on: its name, its
// literal ("NULL" for an empty value) and how many columns the chain compares.
struct ChainEdge {
  std::string column;
  std::string literal;
  bool numeric = false;
  size_t columns = 0;
};

ChainEdge _edge(uint16_t file, const std::vector<uint16_t>& fields, size_t first, std::string_view value) {
  ChainEdge e;
  size_t used = 0;
  for (size_t i = first; i < fields.size() && used < value.size(); ++i) {
    const uint16_t f = fields[i];
    const size_t len = std::min<size_t>(DictFieldLength(file, f), value.size() - used);
    if (i == first) {
      e.column = _column(file, f);
      e.numeric = sqlIsNumericType(DictFieldType(file, f));
      e.literal = _literal(_fieldValue(file, f, value.substr(used, len)), DictFieldType(file, f), e.column);
    }
    used += len;
    ++e.columns;
  }
  return e;
}

// Which rows of a backward read from a value without a bound: a key chain looking down from a
// value reaches the rows whose first column is NULL too (NULL sorts first), and no single index
// range covers both them and the values below, so such a read is asked in two parts, first the
// values (kSplitValues), then, when none came, the NULLs (kSplitNulls).
enum RangeSplit : uint16_t { kSplitNone = 0, kSplitValues = 1, kSplitNulls = 2 };

// Where an index in key order enters a chain looking up from a value (the first prefix fields
// of the value being equal to the bound's): at the value itself, by the row of the key's
// columns compared with the row of the value's literals. A bound on the first column alone
// would enter it at the first row of that column's value and read every earlier row of it
// again, so that a read deep inside one value costs as much as the rows before it. The chain
// implies the row comparison: a row it takes compares above the value at some column after
// equal ones, or equal to it throughout; a NULL met on the way makes neither true, since a
// chain term looking up from a value that is not NULL is never widened to NULLs. A blank
// (NULL) literal does widen the chain, so the row stops before the first one. With every
// column in the row (no blank literal), the row with the chain's own operator says all the
// chain says, and *whole tells that it takes the chain's place: the planner then sees one
// range, where the chain's OR terms could lead it to gather every row from the value on
// before sorting them. "" when the row would hold fewer than two columns and the chain one.
std::string _seek(uint16_t file, const std::vector<uint16_t>& fields, std::string_view value, size_t prefix,
                  uint16_t op, bool* whole) {
  *whole = false;
  const KeyLinks k = _links(file, fields, 0, value);
  size_t n = 0;
  while (n < k.lits.size() && k.lits[n] != "NULL") ++n;
  if (n <= prefix) return std::string();
  if (n == 1) return k.cols.size() > 1 ? k.cols[0] + " >= " + k.lits[0] : std::string();
  *whole = n == k.cols.size();
  std::string cols, lits;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) {
      cols += ',';
      lits += ',';
    }
    cols += k.cols[i];
    lits += k.lits[i];
  }
  return "ROW(" + cols + ")" + (*whole && !(op & kSqlOpBitEqual) ? " > " : " >= ") + "ROW(" + lits + ")";
}

std::string _rangeWhere(uint16_t file, uint16_t key, std::string_view value, std::string_view bound,
                        const std::string& condition, uint16_t op, uint16_t split = kSplitNone) {
  const std::vector<uint16_t> fields = _keyFields(file, key);
  const size_t shorter = std::min(value.size(), bound.size());
  size_t prefix = 0, pos = 0;
  std::vector<size_t> taken;  // bytes of each prefix field (the last one may be cut short)
  while (prefix < fields.size() && pos < shorter) {
    const size_t full = DictFieldLength(file, fields[prefix]);
    const size_t len = std::min<size_t>(full, shorter - pos);
    // A field cut short joins the prefix only when both texts end in it: the rest of the longer
    // one belongs to this same field, not to the next one.
    if (len < full && (value.size() != pos + len || bound.size() != pos + len)) break;
    if (value.substr(pos, len) != bound.substr(pos, len)) break;
    pos += len;
    ++prefix;
    taken.push_back(len);
    if (len < full) break;
  }
  if (!(op & kSqlOpBitEqual) && prefix > 0 && pos >= value.size()) {
    --prefix;
    pos -= taken.back();
  }
  const uint16_t boundOp = (op & kSqlOpBitUp) ? kSqlOpLe : kSqlOpGe;
  const std::string_view rest = bound.size() > pos ? bound.substr(pos) : std::string_view();
  const bool bounded = !rest.empty() && !(rest.size() == 1 && rest[0] == kSqlBoundOpen);
  const ChainEdge valueEdge = value.size() > pos ? _edge(file, fields, prefix, value.substr(pos)) : ChainEdge{};
  const ChainEdge boundEdge = bounded ? _edge(file, fields, prefix, rest) : ChainEdge{};
  const ChainEdge& up = (op & kSqlOpBitUp) ? valueEdge : boundEdge;
  const ChainEdge& down = (op & kSqlOpBitUp) ? boundEdge : valueEdge;
  // Leading bounds on the first column of the chains, which the chains imply, so that an index
  // in key order can start (and stop) there instead of reading the table from its first row.
  // The chain looking up from a value that is not NULL excludes the NULLs, so the one looking
  // down may then be bounded too.
  std::string lower, upper;
  bool seekWhole = false;
  const bool floored = !up.column.empty() && up.literal != "NULL";
  if (floored) {
    if (op & kSqlOpBitUp) {
      lower = _seek(file, fields, value, prefix, op, &seekWhole);
    } else if (up.columns > 1) {
      lower = up.column + " >= " + up.literal;
    }
    if (!down.column.empty() && down.literal != "NULL") upper = down.column + " <= " + down.literal;
  } else if (split == kSplitValues && !down.column.empty()) {
    if (down.literal != "NULL") {
      upper = down.column + " <= " + down.literal;
    } else {
      // A text NULL and '' are one key value; a numeric NULL has no value below it.
      upper = down.numeric ? std::string("FALSE") : down.column + " <= ''";
    }
  } else if (split == kSplitNulls && !down.column.empty()) {
    upper = down.column + " IS NULL";
  }
  std::string where = _chain(file, fields, 0, value.substr(0, pos), kSqlOpEq);
  where = _combine(where, 1, (op & kSqlOpBitUp) ? lower : upper);
  if (value.size() > pos && !seekWhole) where = _combine(where, 1, _chain(file, fields, prefix, value.substr(pos), op));
  where = _combine(where, 1, (op & kSqlOpBitUp) ? upper : lower);
  if (bounded) where = _combine(where, 1, _chain(file, fields, prefix, rest, boundOp));
  return _combine(where, 1, condition);
}

// True when a backward read from value towards bound is asked in two parts (RangeSplit).
bool _splitBackward(uint16_t file, uint16_t key, std::string_view value, std::string_view bound) {
  if (value.empty() || !bound.empty()) return false;
  return !_edge(file, _keyFields(file, key), 0, value).column.empty();
}

std::vector<uint16_t> _orderFields(uint16_t file, uint16_t key) {
  std::vector<uint16_t> fields = _keyFields(file, key);
  if (fields.size() == 1 && fields[0] == 1 && DictKeySegments(file, key, nullptr) == 1) {
    fields.clear();
    for (uint16_t f = 1; f <= 3 && f <= DictFieldCount(file); ++f) fields.push_back(f);
  }
  return fields;
}

std::string _orderBy(uint16_t file, uint16_t key, bool descending) {
  const std::vector<uint16_t> fields = _orderFields(file, key);
  const bool plain = VarSysTest(kSysSysCompat, kSysCompatNoNullsOrder);
  const char* dir = descending ? (plain ? " DESC" : " DESC NULLS LAST") : (plain ? "" : " NULLS FIRST");
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += _column(file, fields[i]) + dir;
  }
  return out;
}

std::string _countQuery(uint16_t file, uint16_t key, std::string_view value, std::string_view bound,
                        const std::string& condition) {
  std::string where = key == 0 ? condition : _rangeWhere(file, key, value, bound, condition, kSqlOpGe);
  std::string out = "SELECT COUNT (*) FROM " + _table(file) + " ";
  if (!where.empty()) out += "WHERE " + where;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + ";";
}

std::string _readOneText(uint16_t file, uint16_t key, std::string_view value, uint16_t flags,
                         const std::string& condition, std::string_view bound, uint16_t limit,
                         uint16_t split = kSplitNone) {
  std::string where;
  bool descending = false;
  switch (flags & kMoveMask) {
    case kMoveNext:
      where = _rangeWhere(file, key, value, bound, condition, kSqlOpGt);
      break;
    case kMovePrevious:
      where = _rangeWhere(file, key, value, bound, condition, kSqlOpLt, split);
      descending = true;
      break;
    // The ends of the file are the ends of the rows that meet the condition, when one is given.
    case kMoveLast:
      where = condition;
      descending = true;
      break;
    case kMoveFirst:
      where = condition;
      break;
    default:
      if (!value.empty()) where = _keyWhere(value, file, key, (flags & kMoveAtOrAfter) ? kSqlOpGe : kSqlOpEq);
      break;
  }
  std::string out = "SELECT * FROM " + _table(file);
  if (!where.empty()) out += " WHERE " + where;
  return out + " ORDER BY " + _orderBy(file, key, descending) + " LIMIT " + std::to_string(limit) + ";";
}

std::string _setList(uint16_t file) {
  std::string out;
  const uint16_t n = DictFieldCount(file);
  for (uint16_t f = 1; f <= n; ++f) {
    if (BufFieldChanged(file, f) != 1) continue;
    std::string value = _tmp([&] { return BufFieldText(file, f); });
    if (!out.empty()) out += ",";
    const std::string column = _column(file, f);
    out += column + " = " + _literal(value, DictFieldType(file, f), column);
  }
  return out;
}

std::string _valuesList(uint16_t file) {
  std::string out;
  const uint16_t n = DictInsertFieldCount(file);
  for (uint16_t f = 1; f <= n; ++f) {
    std::string value = _tmp([&] { return BufFieldText(file, f); });
    if (f > 1) out += ",";
    out += _literal(value, DictFieldType(file, f), _column(file, f));
  }
  return out;
}

Status _exec(const std::string& sql, int16_t slot = kSqlSlotAny, int64_t* rows = nullptr) {
  if (sql.size() > 0xFFFF) {
    ErrIncidentNote(kStatusStringTooLong, StrPairOf(std::string_view(sql).substr(0, 200)), false);
    return ErrSet(1, kModDataFile, kStatusStringTooLong, kStatusStringTooLong);
  }
  return sqlExec(StrPairOf(sql), slot, rows);
}

Status _exec(const Statement& statement, int16_t slot = kSqlSlotAny, int64_t* rows = nullptr) {
  if (statement.text.size() > 0xFFFF) return _exec(statement.text, slot, rows);
  return sqlExecValues(StrPairOf(statement.text), statement.values, slot, rows);
}

// The reads of a row by key and by move run once for every record a user or a procedure steps
// to: prepared, so that the server plans each form once instead of at every step.
Status _execRead(const Statement& statement, int16_t slot = kSqlSlotAny) {
  if (statement.text.size() > 0xFFFF) return _exec(statement.text, slot);
  return sqlExecRead(StrPairOf(statement.text), statement.values, slot, true);
}

Status _note(Status status, const std::string& text) {
  ErrIncidentNote(status, StrPairOf(text), false);
  return ErrSet(1, kModDataFile, status, status);
}

std::string _cursorName(uint16_t slot) { return "curs_" + std::to_string(slot); }

// Deletes or rewrites the one row of a key value, checked inside one transaction so that a
// row count that changed meanwhile cannot touch a second row.
// No row had the key (2): nothing changed, so the level closes cleanly and a caller's
// transaction keeps its work; only failures roll back.
Status _nothingChanged(SqlTransaction& tx) {
  Status closed = tx.Commit();
  return closed != kStatusOk ? closed : kStatusEndOfFile;
}

// The number a COUNT statement answers (text alone when values is null), read in a free result
// slot that is released again, _SQLSTK restored.
Status _countRows(const std::string& text, const std::vector<std::string>* values, int64_t* count) {
  *count = 0;
  const int16_t kept = VarSysGet(kSysSqlStk);
  const int16_t slot = sqlFreeResultSlot();
  if (slot < 0) return _note(kStatusDataOutBound, "no free SQL slot for a count");
  Status st = kStatusOk;
  if (text.size() > 0xFFFF) {
    st = _exec(text, slot);
  } else {
    st = values != nullptr ? sqlExecValues(StrPairOf(text), *values, slot) : sqlExec(StrPairOf(text), slot);
  }
  if (st == kStatusOk) {
    TmpScope scope;
    StrPair v = sqlValue(0, 0, slot);
    *count = StrIsStatus(v) ? 0 : std::stoll("0" + _str(v));
  }
  sqlClearResult(slot);
  VarSysSet(kSysSqlStk, kept);
  return st;
}

Status _countRows(const Statement& statement, int64_t* count) {
  return _countRows(statement.text, &statement.values, count);
}

Status _changeByKey(uint16_t file, uint16_t key, StrPair value, const Statement& statement, bool trust) {
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  if (!trust && !VarSysTest(kSysUpStat, kUpStatTrustKeys)) {
    int64_t count = 0;
    Status st = _countRows(_bound([&] { return _countQuery(file, key, StrView(value), StrView(value), ""); }), &count);
    if (st != kStatusOk) return st;
    if (count > 1) return _note(kStatusIndexCmdError, "key not unique: " + _str(value));
    if (count == 0) return _nothingChanged(tx);
  }
  int64_t rows = 0;
  Status st = _exec(statement, kSqlSlotAny, &rows);
  if (st != kStatusOk) return st;
  if (rows == 0) return _nothingChanged(tx);
  if (rows > 1) return _note(kStatusIndexCmdError, "key not unique: " + _str(value));
  return tx.Commit();
}

}  // namespace

// Names and literals ------------------------------------------------------------------------------

StrPair sqlTableName(uint16_t file) { return DictFileName(file, kDictNameLogical); }

bool sqlIsNumericType(char type) {
  return type != '\0' && std::strchr(kSqlNumericTypes, type) != nullptr;
}

StrPair sqlFieldLiteral(StrPair text, char type) {
  if (StrIsStatus(text)) return text;
  return TmpPush(StrPairOf(_literal(StrView(text), type)));
}

StrPair sqlKeyTerm(StrPair column, uint16_t op, StrPair literal, char type) {
  return TmpPush(StrPairOf(_term(_ident(StrView(column)), op, _str(literal), type)));
}

// Conditions and orders -----------------------------------------------------------------------------

StrPair sqlKeyWhere(StrPair value, uint16_t file, uint16_t key, uint16_t op) {
  return TmpPush(StrPairOf(_keyWhere(StrView(value), file, key, op)));
}

StrPair sqlRangeWhere(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op) {
  return TmpPush(StrPairOf(_rangeWhere(file, key, StrView(value), StrView(bound), _str(condition), op)));
}

StrPair sqlCombineWhere(StrPair a, uint16_t mode, StrPair b) { return TmpPush(StrPairOf(_combine(_str(a), mode, _str(b)))); }

StrPair sqlOrderBy(uint16_t file, uint16_t key, bool descending) { return TmpPush(StrPairOf(_orderBy(file, key, descending))); }

uint16_t sqlOrderFields(uint16_t file, uint16_t key, uint16_t* fields) {
  const std::vector<uint16_t> order = _orderFields(file, key);
  uint16_t n = 0;
  for (uint16_t f : order) {
    if (n == kSqlOrderFieldsMax) break;
    fields[n++] = f;
  }
  return n;
}

StrPair sqlSetList(uint16_t file) { return TmpPush(StrPairOf(_setList(file))); }

StrPair sqlValuesList(uint16_t file) { return TmpPush(StrPairOf(_valuesList(file))); }

StrPair sqlCountQuery(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition) {
  return TmpPush(StrPairOf(_countQuery(file, key, StrView(value), StrView(bound), _str(condition))));
}

StrPair sqlReadOneText(uint16_t file, uint16_t key, StrPair value, uint16_t flags, StrPair condition,
                       StrPair bound, uint16_t limit) {
  const bool split = (flags & kMoveMask) == kMovePrevious && _splitBackward(file, key, StrView(value), StrView(bound));
  return TmpPush(StrPairOf(_readOneText(file, key, StrView(value), flags, _str(condition), StrView(bound), limit,
                            split ? kSplitValues : kSplitNone)));
}

// Statements ----------------------------------------------------------------------------------------

Status sqlReadKey(uint16_t file, uint16_t key, StrPair value, uint16_t flags) {
  if (value.len == 0 && !(flags & kMoveAtOrAfter)) return kStatusEndOfFile;
  return _execRead(
      _bound([&] { return _readOneText(file, key, StrView(value), flags & kMoveAtOrAfter, "", "", 1); }));
}

Status sqlReadOne(uint16_t file, uint16_t key, StrPair value, uint16_t flags, StrPair condition, StrPair bound) {
  return sqlReadRows(file, key, value, flags, condition, bound, 1, kSqlSlotAny);
}

Status sqlReadRows(uint16_t file, uint16_t key, StrPair value, uint16_t flags, StrPair condition, StrPair bound,
                   uint16_t limit, int16_t slot) {
  const bool back = (flags & kMoveMask) == kMovePrevious;
  const bool split = back && _splitBackward(file, key, StrView(value), StrView(bound));
  const std::string cond = _str(condition);
  Status st = _execRead(_bound([&] {
                          return _readOneText(file, key, StrView(value), flags, cond, StrView(bound), limit,
                                              split ? kSplitValues : kSplitNone);
                        }),
                        slot);
  // Below every value come the rows whose first column is NULL.
  if (st == kStatusEndOfFile && split) {
    st = _execRead(
        _bound([&] { return _readOneText(file, key, StrView(value), flags, cond, StrView(bound), limit, kSplitNulls); }),
        slot);
  }
  if (st == kStatusEndOfFile && back) return kStatusOtherKey;
  return st;
}

bool sqlKeyRowsTogether(uint16_t file, uint16_t key) {
  KeySegmentSet segs{};
  const uint16_t count = DictKeySegments(file, key, &segs);
  uint16_t order[kSqlOrderFieldsMax] = {};
  const uint16_t ordered = sqlOrderFields(file, key, order);
  if (count == 0 || count > ordered) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const DataFieldDescriptor d = DictFieldDesc(file, order[i]);
    if (d.field == 0 || d.offset != segs.seg[i].start || d.length != segs.seg[i].length) return false;
  }
  return true;
}

Status sqlInsert(uint16_t file, StrPair values) {
  return _exec("INSERT INTO " + _table(file) + " VALUES (" + _str(values) + ");");
}

Status sqlInsertRecord(uint16_t file) {
  return _exec(_bound([&] { return "INSERT INTO " + _table(file) + " VALUES (" + _valuesList(file) + ");"; }));
}

Status sqlUpdate(uint16_t file, StrPair setList, StrPair where, int64_t* rows) {
  if (rows != nullptr) *rows = 0;
  if (setList.len == 0) return kStatusOk;
  return _exec("UPDATE ONLY " + _table(file) + " SET " + _str(setList) + " WHERE " + _str(where) + ";",
               kSqlSlotAny, rows);
}

Status sqlUpdateByKey(uint16_t file, uint16_t key, StrPair value, StrPair setList, bool trust) {
  if (setList.len == 0) return kStatusOk;
  const std::string set = _str(setList);
  return _changeByKey(file, key, value, _bound([&] {
                        return "UPDATE ONLY " + _table(file) + " SET " + set + " WHERE " +
                               _keyWhere(StrView(value), file, key, kSqlOpEq) + ";";
                      }),
                      trust);
}

Status sqlUpdateRecordByKey(uint16_t file, uint16_t key, StrPair value, bool trust) {
  const Statement statement = _bound([&] {
    const std::string set = _setList(file);
    if (set.empty()) return std::string();
    return "UPDATE ONLY " + _table(file) + " SET " + set + " WHERE " + _keyWhere(StrView(value), file, key, kSqlOpEq) +
           ";";
  });
  if (statement.text.empty()) return kStatusOk;
  return _changeByKey(file, key, value, statement, trust);
}

Status sqlDeleteByKey(uint16_t file, uint16_t key, StrPair value, bool trust) {
  return _changeByKey(file, key, value, _bound([&] {
                        return "DELETE FROM ONLY " + _table(file) + " WHERE " +
                               _keyWhere(StrView(value), file, key, kSqlOpEq) + ";";
                      }),
                      trust);
}

Status sqlDeleteAll(uint16_t file) { return _exec("DELETE FROM ONLY " + _table(file) + ";"); }

Status sqlCountRowsStatus(StrPair countText, int64_t* count) {
  *count = 0;
  if (StrIsStatus(countText)) return StrStatus(countText);
  return _countRows(_str(countText), nullptr, count);
}

Status sqlCountRange(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, int64_t* count) {
  *count = 0;
  if (StrIsStatus(value) || StrIsStatus(bound) || StrIsStatus(condition)) return kStatusSyntaxError;
  const std::string cond = _str(condition);
  return _countRows(_bound([&] { return _countQuery(file, key, StrView(value), StrView(bound), cond); }), count);
}

namespace {

Statement _rangeRead(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op,
                     uint16_t limit) {
  const std::string cond = _str(condition);
  return _bound([&] {
    const std::string where = _rangeWhere(file, key, StrView(value), StrView(bound), cond, op);
    std::string text = "SELECT * FROM " + _table(file);
    if (!where.empty()) text += " WHERE " + where;
    return text + " ORDER BY " + _orderBy(file, key, op == kSqlOpLt) + " LIMIT " + std::to_string(limit) + ";";
  });
}

}  // namespace

Status sqlReadRange(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op,
                    uint16_t limit, int16_t slot) {
  const Statement statement = _rangeRead(file, key, value, bound, condition, op, limit);
  if (statement.text.size() > 0xFFFF) return _exec(statement.text, slot);
  return sqlExecRead(StrPairOf(statement.text), statement.values, slot, false);
}

uint32_t sqlReadRangeAhead(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op,
                           uint16_t limit) {
  if (StrIsStatus(value) || StrIsStatus(bound) || StrIsStatus(condition)) return 0;
  const Statement statement = _rangeRead(file, key, value, bound, condition, op, limit);
  if (statement.text.size() > 0xFFFF) return 0;
  return sqlExecAhead(StrPairOf(statement.text), statement.values);
}

Status sqlDeleteWhere(uint16_t file, uint16_t key, StrPair value, StrPair condition, int64_t* rows) {
  if (rows != nullptr) *rows = 0;
  const std::string cond = _str(condition);
  const Statement statement = _bound([&] {
    const std::string keyWhere = value.len == 0 ? std::string() : _keyWhere(StrView(value), file, key, kSqlOpEq);
    const std::string where = _combine(keyWhere, 1, cond);
    return where.empty() ? where : "DELETE FROM ONLY " + _table(file) + " WHERE " + where + ";";
  });
  if (statement.text.empty()) return _note(kStatusDataError, "DELETE without a key value or a condition");
  return _exec(statement, kSqlSlotAny, rows);
}

Status sqlUpdateRange(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, StrPair setList,
                      int64_t* rows) {
  if (rows != nullptr) *rows = 0;
  if (setList.len == 0) return kStatusOk;
  const std::string cond = _str(condition), set = _str(setList);
  const Statement statement = _bound([&] {
    const std::string where = _rangeWhere(file, key, StrView(value), StrView(bound), cond, kSqlOpGe);
    return where.empty() ? where : "UPDATE ONLY " + _table(file) + " SET " + set + " WHERE " + where + ";";
  });
  if (statement.text.empty()) return _note(kStatusDataError, "UPDATE without a key value or a condition");
  return _exec(statement, kSqlSlotAny, rows);
}

Status sqlExecKeyed(StrPair head, uint16_t file, uint16_t key, StrPair value, StrPair tail, int16_t slot,
                    int64_t* rows) {
  if (rows != nullptr) *rows = 0;
  if (StrIsStatus(head)) return StrStatus(head);
  if (StrIsStatus(value)) return StrStatus(value);
  const std::string start = _str(head), end = _str(tail);
  const Statement statement = _bound([&] {
    const std::string where = _keyWhere(StrView(value), file, key, kSqlOpEq);
    return where.empty() ? where : start + " WHERE " + where + end;
  });
  // Without its condition the statement would reach every row.
  if (statement.text.empty()) return _note(kStatusSqlError, "statement without a key condition: " + start);
  return _exec(statement, slot, rows);
}

int64_t sqlCountRows(StrPair countText) {
  int64_t n = 0;
  return sqlCountRowsStatus(countText, &n) == kStatusOk ? n : 0;
}

// Multi-read ------------------------------------------------------------------------------------------

Status sqlMultiRead(uint16_t file, StrPair keyValue, uint16_t flags) {
  DataFileCtrlBlock* b = DataFileCtrl(file);
  sqlMultiReadEnd(file);
  const int16_t kept = VarSysGet(kSysSqlStk);
  const int16_t slot = sqlFreeResultSlot();
  Status st = kStatusDataOutBound;
  if (slot >= 0) {
    const uint16_t key = b->currentKey;
    st = _exec(_bound([&] {
                 return "SELECT * FROM " + _table(file) + " WHERE " + _keyWhere(StrView(keyValue), file, key, kSqlOpEq) +
                        " ORDER BY " + _orderBy(file, key, false) + ";";
               }),
               slot);
  }
  const uint32_t rows = (st == kStatusOk) ? sqlRowCount(slot) : 0;
  VarSysSet(kSysSqlStk, kept);
  if (st >= kStatusFatal && st != kStatusDataOutBound) return st;
  if (rows < 2) {
    if (slot >= 0) sqlClearResult(slot);
    return _note(kStatusInternal, "sqlMultiRead: key=" + _str(keyValue));
  }
  b->multiSlot = slot;
  b->multiRow = (flags & kMoveBack) ? static_cast<int16_t>(rows - 1) : 0;
  return kStatusOk;
}

void sqlMultiReadEnd(uint16_t file) {
  DataFileCtrlBlock* b = DataFileCtrl(file);
  if (b->multiSlot >= 0) sqlClearResult(b->multiSlot);
  b->multiSlot = -1;
  b->multiRow = -1;
}

Status sqlMultiReadNext(uint16_t file, uint16_t flags) {
  DataFileCtrlBlock* b = DataFileCtrl(file);
  if (b->multiSlot < 0) {
    TmpScope scope;
    StrPair value = BufKeyValue(file, b->currentKey);
    Status st = kStatusOtherKey;
    if (!StrIsStatus(value) && sqlKeyRepeated(file, b->currentKey, value)) st = sqlMultiRead(file, value, flags);
    return st;
  }
  const int32_t rows = static_cast<int32_t>(sqlSlot(static_cast<uint16_t>(b->multiSlot)).result != nullptr
                                                ? PQntuples(sqlSlot(static_cast<uint16_t>(b->multiSlot)).result)
                                                : 0);
  const int32_t next = b->multiRow + ((flags & kMoveBack) ? -1 : 1);
  if (!(flags & kMoveNext) || next < 0 || next >= rows) {
    sqlMultiReadEnd(file);
    return kStatusOtherKey;
  }
  b->multiRow = static_cast<int16_t>(next);
  return kStatusOk;
}

Status sqlMultiReadFind(uint16_t file) {
  DataFileCtrlBlock* b = DataFileCtrl(file);
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string old = _str(BufGet(file, kBufOld));
  Status st = sqlMultiRead(file, BufKeyValue(file, b->currentKey), 0);
  TmpMark(m);
  if (st != kStatusOk) return st;
  const uint32_t rows = static_cast<uint32_t>(PQntuples(sqlSlot(static_cast<uint16_t>(b->multiSlot)).result));
  for (uint32_t r = 0; r < rows; ++r) {
    st = DataFileLoadRow(file, kLoadOld, r, b->multiSlot);
    if (st != kStatusOk) break;
    if (StrView(BufGet(file, kBufOld)) == old) {
      b->multiRow = static_cast<int16_t>(r);
      return kStatusOk;
    }
  }
  BufPut(file, kBufOld, StrPairOf(old));
  sqlMultiReadEnd(file);
  return st != kStatusOk ? st : kStatusEndOfFile;
}

bool sqlKeyRepeated(uint16_t file, uint16_t key, StrPair keyValue) {
  if (DataFileCtrl(file)->multiSlot >= 0 || StrIsStatus(keyValue) || keyValue.len == 0) return false;
  int64_t count = 0;
  const Statement statement = _bound([&] { return _countQuery(file, key, StrView(keyValue), StrView(keyValue), ""); });
  return _countRows(statement, &count) == kStatusOk && count > 1;
}

// Cursors ----------------------------------------------------------------------------------------------

uint16_t sqlCursorsInUse() {
  uint16_t n = 0;
  for (uint8_t f : gCursorSlots) n += f != 0 ? 1 : 0;
  return n;
}

Status sqlCursorOpen(uint16_t file, StrPair keyValue, uint16_t key, bool forUpdate, uint16_t* slot) {
  *slot = 0;
  uint16_t free = kSqlCursorSlots;
  for (uint16_t i = 0; i < kSqlCursorSlots && free == kSqlCursorSlots; ++i) {
    if (gCursorSlots[i] == 0) free = i;
  }
  if (free == kSqlCursorSlots) return _note(kStatusOutOfMemory, "no free cursor slot");
  Status st = sqlTransBegin();
  if (st != kStatusOk) return st;
  gCursorSlots[free] = static_cast<uint8_t>(file);
  st = _exec(_bound([&] {
    const std::string select = "SELECT * FROM " + _table(file) + " WHERE " +
                               _keyWhere(StrView(keyValue), file, key, kSqlOpEq) + " ORDER BY " +
                               _orderBy(file, key, false);
    return forUpdate ? "DECLARE " + _cursorName(free) + " CURSOR FOR " + select + " FOR UPDATE;"
                     : "DECLARE " + _cursorName(free) + " SCROLL CURSOR FOR " + select + ";";
  }));
  if (st != kStatusOk) {
    gCursorSlots[free] = 0;
    sqlTransRollback();
    return st;
  }
  *slot = free;
  return kStatusOk;
}

Status sqlCursorFetch(uint16_t slot, uint16_t flags) {
  const char* dir = "NEXT";
  switch (flags & kMoveMask) {
    case kMovePrevious: dir = "PRIOR"; break;
    case kMoveLast: dir = "LAST"; break;
    case kMoveFirst: dir = "FIRST"; break;
    default: break;
  }
  return _exec(std::string("FETCH ") + dir + " FROM \"" + _cursorName(slot) + "\";");
}

Status sqlCursorDelete(uint16_t slot) {
  return _exec("DELETE FROM " + _table(gCursorSlots[slot]) + " WHERE CURRENT OF " + _cursorName(slot) + ";");
}

Status sqlCursorUpdate(uint16_t slot) {
  const Statement statement = _bound([&] {
    const std::string set = _setList(gCursorSlots[slot]);
    if (set.empty()) return set;
    return "UPDATE " + _table(gCursorSlots[slot]) + " SET " + set + " WHERE CURRENT OF " + _cursorName(slot) + ";";
  });
  if (statement.text.empty()) return kStatusOk;
  return _exec(statement);
}

Status sqlCursorClose(uint16_t slot, Status status) {
  if (slot >= kSqlCursorSlots || gCursorSlots[slot] == 0) return status;
  gCursorSlots[slot] = 0;
  Status st = status;
  if (st == kStatusOk || st == kStatusEndOfFile) {
    Status closed = _exec("CLOSE " + _cursorName(slot) + ";");
    if (closed != kStatusOk) st = closed;
  }
  // Finding no row changed nothing: that level still ends with a commit, so that an outer
  // transaction is not lost for it.
  if (st == kStatusOk || st == kStatusEndOfFile) {
    Status committed = sqlTransCommit();
    return committed != kStatusOk ? committed : st;
  }
  sqlTransRollback();
  return st;
}

Status sqlCursorSeekOld(uint16_t slot) {
  const uint16_t file = gCursorSlots[slot];
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string old = _str(BufGet(file, kBufOld));
  TmpMark(m);
  Status st = kStatusOk;
  for (;;) {
    st = DataFileLoadRow(file, kLoadOld, 0, kSqlSlotAny);
    if (st != kStatusOk) break;
    m = TmpMark(kTmpCurrent);
    const bool equal = StrView(BufGet(file, kBufOld)) == old;
    TmpMark(m);
    if (equal) break;
    st = sqlCursorFetch(slot, kMoveNext);
    if (st != kStatusOk) break;
  }
  BufPut(file, kBufOld, StrPairOf(old));
  return st;
}

Status sqlCursorEach(uint16_t file, uint16_t key, StrPair keyValue, uint16_t action) {
  uint16_t slot = 0;
  Status st = sqlCursorOpen(file, keyValue, key, true, &slot);
  if (st != kStatusOk) return st;
  st = sqlCursorFetch(slot, kMoveFirst);
  if (st == kStatusOk) st = sqlCursorSeekOld(slot);
  if (st == kStatusOk) st = action == kSqlCursorDelete ? sqlCursorDelete(slot) : sqlCursorUpdate(slot);
  // "No row equals the old record" changed nothing: the cursor still closes cleanly.
  Status closed = sqlCursorClose(slot, st);
  return st != kStatusOk ? st : closed;
}

}  // namespace rt

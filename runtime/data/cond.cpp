// Conditions to SQL: the token-by-token reading of a 4GL condition into an SQL search condition
// over one table, and of 4GL assignment lists into SET lists. The 4GL joins its terms with
// &&, ||, &, @ and @@ at one precedence, left to right; the SQL text keeps that grouping with
// parentheses. A term is written only when its meaning in SQL is known; otherwise it is left out
// where that can only let more rows through, and the whole filter goes where it cannot.
#include "runtime/data/cond.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace rt {

namespace {

// SQL texts of the comparison operators, by operator code (9 to 14).
const char* const kCondSqlOps[] = {">", "<", "=", ">=", "<=", "<>"};
// Text field types (compared as texts); numeric types are kSqlNumericTypes. Dates and the
// other types are left out: their display form is not what the column holds.
constexpr char kCondTextTypes[] = "ABC";

std::string _str(StrPair p) { return std::string(StrView(p)); }

std::string _quote(const std::string& text) {
  TmpScope scope;
  std::string out = _str(sqlQuoteLiteral(StrPairOf(text)));
  return out;
}

std::string _ident(uint16_t file, uint16_t field) {
  TmpScope scope;
  std::string out = _str(sqlQuoteIdent(DictFieldName(file, field)));
  return out;
}

std::string _rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// LIKE treats these as its own; the value means them literally.
std::string _likeEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

bool _isOpChar(char c) { return c != '\0' && std::strchr(kExpOperatorChars, c) != nullptr; }

bool _isLogical(uint16_t op) {
  return op == kExpOpBitAnd || op == kExpOpBitOrAt || op == kExpOpAnd || op == kExpOpOr || op == kExpOpDisjoint;
}

// The comparison of the 4GL on scaled numbers.
bool _holds(int compare, uint16_t op) {
  switch (op) {
    case kExpOpGt: return compare > 0;
    case kExpOpLt: return compare < 0;
    case kExpOpEq: return compare == 0;
    case kExpOpGe: return compare >= 0;
    case kExpOpLe: return compare <= 0;
    case kExpOpNe: return compare != 0;
    default: return false;
  }
}

ExpLexState _lexAt(const std::string& text, uint16_t pos) {
  ExpLexState s{};
  s.text = text.c_str();
  s.length = static_cast<uint16_t>(text.size());
  s.next = pos;
  return ExpLexNext(s);
}

// The text as the lexer reads it (blanks outside quotes removed, macros expanded); the
// lexer's status in *status.
std::string _prepared(StrPair text, Status* status) {
  TmpScope scope;
  ExpLexState s = ExpLexStart(text);
  std::string out = s.text != nullptr ? std::string(s.text, s.length) : std::string();
  *status = s.status;
  return out;
}

// True when a value names a field of file (or a field that cannot be told): such a value
// changes from row to row and cannot be evaluated once for the statement.
bool _namesRowField(const std::string& value, uint16_t file) {
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\'' || c == '"') {
      const size_t close = value.find(c, i + 1);
      if (close == std::string::npos) return true;
      i = close;
      continue;
    }
    if (c != '{') continue;
    const size_t close = value.find('}', i);
    if (close == std::string::npos) return true;
    size_t start = i;
    while (start > 0 && !_isOpChar(value[start - 1])) --start;
    uint16_t m = TmpMark(kTmpCurrent);
    DataFieldDescriptor d = DictParseFieldRef(StrPairOf(std::string_view(value).substr(start, close + 1 - start)));
    TmpMark(m);
    if (d.status != kStatusOk || d.file == file) return true;
    i = close;
  }
  return false;
}

// A value evaluated once: *isString tells its kind. Status 147 on any other outcome.
Status _evaluate(const std::string& value, bool* isString, std::string* text, int64_t* number) {
  TmpScope scope;
  Status st = ExpEvaluate(StrPairOf(value));
  if (st == kExpNumber || st == kExpString) {
    *isString = st == kExpString;
    if (*isString) {
      *text = _str(TmpTop());
    } else {
      *number = NumOfBin(TmpTop());
    }
    st = kStatusOk;
  } else {
    st = kStatusSyntaxError;
  }
  return st;
}

std::string _numberText(int64_t n) {
  TmpScope scope;
  std::string out = _str(NumToText(n));
  return out.empty() ? std::string("0") : out;
}

// Translation ---------------------------------------------------------------------------------

// A translated part: known when it has an SQL text; exact when that text selects exactly the
// rows the part accepts; top is 'A' or 'O' for a chain of AND or OR at its top level.
struct Node {
  bool known = false;
  bool exact = false;
  char top = 0;
  std::string sql;
};

struct Ctx {
  uint16_t file;
  uint16_t mode;
  Status status;
};

Node _condition(const std::string& text, Ctx& ctx);

Node _unknown() { return Node{}; }

Node _known(std::string sql, bool exact) {
  Node n;
  n.known = true;
  n.exact = exact;
  n.sql = std::move(sql);
  return n;
}

// field op value, the field being of the translated file.
Node _comparison(const DataFieldDescriptor& d, uint16_t op, const std::string& value, Ctx& ctx) {
  const char type = d.type;
  const bool numeric = sqlIsNumericType(type);
  if (!numeric && std::strchr(kCondTextTypes, type) == nullptr) return _unknown();
  if (value.empty() || _namesRowField(value, ctx.file)) return _unknown();
  bool isString = false;
  std::string text;
  int64_t number = 0;
  if (Status st = _evaluate(value, &isString, &text, &number); st != kStatusOk) {
    ctx.status = st;
    return _unknown();
  }
  const std::string column = _ident(d.file, d.field);
  if (numeric) {
    // The record reads a NULL number as 0, so NULL rows belong wherever 0 does.
    if (isString) number = NumFromText(StrPairOf(text));
    const std::string literal = _numberText(number);
    if (!sqlIsPlainNumber(StrPairOf(literal))) return _unknown();
    std::string sql = column + " " + kCondSqlOps[op - kExpOpGt] + " " + literal;
    const int zero = number > 0 ? -1 : (number < 0 ? 1 : 0);
    if (_holds(zero, op)) sql = "(" + column + " IS NULL OR " + sql + ")";
    return _known(sql, true);
  }
  // A text field against a number is a type error of the 4GL itself.
  if (!isString) return _unknown();
  const size_t length = d.length;
  const size_t star = text.find('*');
  if (op == kExpOpEq && star != std::string::npos && !VarSysTest(kSysAuxStat, kAuxStatNoStarPatterns)) {
    // "ABC*": the record begins with ABC (any case); "*ABC": it holds ABC (any case).
    std::string part = star > 0 ? text.substr(0, star) : text.substr(1, text.find('*', 1) - 1);
    const std::string trimmed = _rtrim(part);
    if (trimmed.empty()) return _unknown();
    const std::string pattern = star > 0 ? _likeEscape(trimmed) + "%" : "%" + _likeEscape(trimmed) + "%";
    const bool exact = trimmed.size() == part.size() && (star == 0 || star <= length);
    return _known(column + " ILIKE " + _quote(pattern), exact);
  }
  // The 4GL compares the field as the record holds it, padded with blanks to its length,
  // bytewise with the shorter text first; the column holds it without the blanks (NULL for
  // none at all). The server compares the same padded text, bytewise too, so that a scan, a
  // count, a delete and an update take the same rows as the records' own evaluation: a
  // comparison of the trimmed column would order a character below the blank after the text
  // the other way round, and drop rows the condition accepts.
  const std::string padded = "rpad(coalesce(" + column + "::text, ''), " + std::to_string(length) + ") COLLATE \"C\"";
  return _known(padded + " " + kCondSqlOps[op - kExpOpGt] + " " + (text.empty() ? "''" : _quote(text)), true);
}

// One term: the tokens between two of the joining operators.
Node _term(const std::string& text, const std::vector<ExpLexState>& tokens, Ctx& ctx) {
  const ExpLexState& first = tokens.front();
  if (tokens.size() == 1 && first.kind == kExpKindGroup) {
    Node inner = _condition(text.substr(first.tokStart + first.tokLen + 1u, first.argSpan), ctx);
    if (inner.known) {
      inner.sql = "(" + inner.sql + ")";
      inner.top = 0;
    }
    return inner;
  }
  if (!(first.kind & kExpKindField) || (first.kind & (kExpKindUserCall | kExpKindFunction | kExpKindGroup))) {
    return _unknown();
  }
  if (tokens.size() < 2 || first.op < kExpOpGt || first.op > kExpOpNe) return _unknown();
  // Only operators that bind tighter than the comparison may follow inside the value.
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    if (tokens[i].prec < kExpOpPrec[kExpOpAdd]) return _unknown();
  }
  const uint16_t start = tokens[1].tokStart;
  const uint16_t end = tokens.back().opStart;
  if (end <= start) return _unknown();
  uint16_t m = TmpMark(kTmpCurrent);
  DataFieldDescriptor d = DictParseFieldRef(StrPairOf(std::string_view(text).substr(first.tokStart, first.tokLen)));
  TmpMark(m);
  if (d.status != kStatusOk || d.file != ctx.file || d.field == 0) return _unknown();
  return _comparison(d, first.op, text.substr(start, end - start), ctx);
}

std::string _wrap(const Node& n, char top) { return n.top != 0 && n.top != top ? "(" + n.sql + ")" : n.sql; }

// a op b, grouped as the 4GL groups them (left to right).
Node _join(Node a, uint16_t op, Node b) {
  if (op == kExpOpAnd || op == kExpOpBitAnd) {
    if (a.known && b.known) {
      Node n = _known(_wrap(a, 'A') + " AND " + _wrap(b, 'A'), a.exact && b.exact);
      n.top = 'A';
      return n;
    }
    // Leaving one side out of a conjunction only lets more rows through.
    Node n = a.known ? a : b;
    n.exact = false;
    return n;
  }
  // A disjunction with an unknown side could accept any row. "@" and "@@" accept a row when
  // exactly one side does: OR lets through a superset of them.
  if (!a.known || !b.known) return _unknown();
  Node n = _known(_wrap(a, 'O') + " OR " + _wrap(b, 'O'), a.exact && b.exact && op == kExpOpOr);
  n.top = 'O';
  return n;
}

Node _condition(const std::string& text, Ctx& ctx) {
  if (text.empty()) return _unknown();
  std::vector<ExpLexState> tokens;
  Node acc;
  bool first = true;
  bool broken = false;
  uint16_t joinOp = kExpOpNone;
  uint16_t pos = 0;
  for (;;) {
    ExpLexState s = _lexAt(text, pos);
    if (s.status >= kStatusFatal) {
      ctx.status = s.status;
      return _unknown();
    }
    // An assignment inside a condition, or a second expression after ";", is no filter.
    if (s.op == kExpOpAssign) broken = true;
    tokens.push_back(s);
    if (s.op == kExpOpNone || _isLogical(s.op)) {
      Node term = _term(text, tokens, ctx);
      if (ctx.status != kStatusOk) return _unknown();
      acc = first ? term : _join(acc, joinOp, term);
      first = false;
      tokens.clear();
      if (s.op == kExpOpNone) {
        if (s.opStart < text.size()) broken = true;
        break;
      }
      joinOp = s.op;
    }
    pos = s.next;
  }
  return broken ? _unknown() : acc;
}

StrPair _refuse(StrPair text) {
  ErrIncidentNote(kStatusSyntaxError, text, false);
  return StrMake(nullptr, ErrSet(1, kModDataFile, kStatusSyntaxError, kStatusSyntaxError));
}

}  // namespace

// Conditions ------------------------------------------------------------------------------------

StrPair DataFileCondTranslate(uint16_t file, StrPair condition, uint16_t mode, bool* exact) {
  bool dummy = false;
  if (exact == nullptr) exact = &dummy;
  *exact = false;
  if (StrIsStatus(condition)) return condition;
  if (VarSysTest(kSysAuxStat, kAuxStatNoSqlConditions)) {
    if (!sqlIsOneClause(_str(condition))) return _refuse(condition);
    *exact = true;
    return condition;
  }
  if (condition.len == 0) {
    *exact = true;
    return kStrEmpty;
  }
  Status st = kStatusOk;
  const std::string text = _prepared(condition, &st);
  if (st >= kStatusFatal) return StrMake(nullptr, st);
  Ctx ctx{DictResolveFile(file), mode, kStatusOk};
  Node n = _condition(text, ctx);
  if (ctx.status != kStatusOk) {
    ErrIncidentNote(ctx.status, condition, false);
    return StrMake(nullptr, ctx.status);
  }
  if (!n.known) return kStrEmpty;
  *exact = n.exact;
  return TmpPush(StrPairOf(n.sql));
}

StrPair DataFileCondToSql(uint16_t file, StrPair condition) {
  return DataFileCondTranslate(file, condition, kCondForScan, nullptr);
}

// Assignment lists --------------------------------------------------------------------------------

StrPair DataFileCondListToSql(uint16_t file, StrPair list) {
  if (StrIsStatus(list)) return list;
  const uint16_t target = file == 0 ? 0 : DictResolveFile(file);
  const std::string whole = _str(list);
  std::vector<std::string> items;
  {
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i <= whole.size(); ++i) {
      const char c = i < whole.size() ? whole[i] : ';';
      if (c == '\'' || c == '"') {
        const size_t close = whole.find(c, i + 1);
        if (close == std::string::npos) return _refuse(list);
        i = close;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ';' && depth == 0) {
        items.push_back(whole.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  std::string out;
  for (const std::string& item : items) {
    if (_rtrim(item).empty()) continue;
    Status st = kStatusOk;
    const std::string text = _prepared(StrPairOf(item), &st);
    if (st >= kStatusFatal) return StrMake(nullptr, st);
    ExpLexState s = _lexAt(text, 0);
    if (s.status >= kStatusFatal || s.op != kExpOpAssign || !(s.kind & kExpKindField) ||
        (s.kind & (kExpKindUserCall | kExpKindFunction | kExpKindGroup))) {
      return _refuse(list);
    }
    uint16_t m = TmpMark(kTmpCurrent);
    DataFieldDescriptor d = DictParseFieldRef(StrPairOf(std::string_view(text).substr(s.tokStart, s.tokLen)));
    TmpMark(m);
    if (d.status != kStatusOk || d.field == 0 || (target != 0 && d.file != target)) return _refuse(list);
    const std::string value = text.substr(s.next);
    // The value is one expression computed once: a second assignment or a field of the row
    // would not mean the same in one statement over many rows.
    for (uint16_t pos = 0; pos < value.size();) {
      ExpLexState v = _lexAt(value, pos);
      if (v.status >= kStatusFatal || v.op == kExpOpAssign || (v.op == kExpOpNone && v.opStart < value.size())) {
        return _refuse(list);
      }
      if (v.op == kExpOpNone) break;
      pos = v.next;
    }
    if (value.empty() || _namesRowField(value, d.file)) return _refuse(list);
    bool isString = false;
    std::string result;
    int64_t number = 0;
    if (_evaluate(value, &isString, &result, &number) != kStatusOk) return _refuse(list);
    if (!isString) result = _numberText(number);
    std::string literal;
    if (sqlIsNumericType(d.type)) {
      uint16_t mark = TmpMark(kTmpCurrent);
      const std::string trimmed = _str(StrTrim(StrPairOf(result), kTrimBoth));
      TmpMark(mark);
      if (trimmed.empty()) {
        literal = "NULL";
      } else if (sqlIsPlainNumber(StrPairOf(trimmed))) {
        literal = trimmed;
      } else {
        return _refuse(list);
      }
    } else {
      const std::string trimmed = _rtrim(result);
      literal = trimmed.empty() ? std::string("NULL") : _quote(trimmed);
    }
    if (!out.empty()) out += ",";
    out += _ident(d.file, d.field) + " = " + literal;
  }
  return TmpPush(StrPairOf(out));
}

}  // namespace rt

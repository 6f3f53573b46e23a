// Expressions at the edges: statement files (running and saving them), the integer variables
// that name data files, the text calls of hook slots, and the builders of condition terms.
// Owns no state: the text handlers live in the hook table.
#include <cstring>
#include <string>

#include "platform/dir.h"
#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

// The file a statement-file name stands for: %NAME% expanded, the name itself when it exists,
// else the first default folder holding it; "" when it is nowhere. Temporary.
StrPair _expFindFile(StrPair name, StrPair* expanded) {
  *expanded = AppPathExpand(name);
  if (StrIsStatus(*expanded) || expanded->len == 0) return kStrEmpty;
  return AppFileSearch(DynStrGet(kSlotIdentity, kIdentDefaultFolders), *expanded);
}

// The target of a statement: the text before its first "=", trimmed; "" for none.
StrPair _expTarget(StrPair statement) {
  uint16_t eq = StrFindChar(statement, '=', kQuoteSkip);
  if (eq == kNotFound) return kStrEmpty;
  return StrTrim(StrPair{statement.ptr, eq}, kTrimBoth);
}

bool _isNumberText(StrPair text) {
  uint16_t i = 0;
  if (i < text.len && (text.ptr[i] == '-' || text.ptr[i] == '+')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < text.len; ++i) {
    char c = text.ptr[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

// Files of statements ---------------------------------------------------------------------------

Status ExpRunFile(StrPair name, uint16_t flags) {
  if (StrIsStatus(name)) return StrStatus(name);
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair expanded;
  StrPair file = _expFindFile(name, &expanded);
  StrPair text = file.len != 0 ? StreamFileReadJoined(file, _lit(";")) : kStrEmpty;
  Status status = kStatusOk;
  if (StrIsStatus(text)) {
    // The file is there but cannot be read whole (longer than one text, a short read): its
    // statements would be skipped unseen, so the failure is answered whatever the flags say.
    status = ErrIncidentNote(StrStatus(text) == 0xFFFF ? kStatusReadError : StrStatus(text), file, true);
  } else if (text.len == 0) {
    if (flags & kExpRunMustExist) {
      status = ErrIncidentNote(kStatusFileNotFound, StrIsStatus(expanded) ? name : expanded, true);
    }
  } else {
    status = ExpExecStmt(text);
  }
  TmpMark(mark);
  return status;
}

Status ExpSaveVars(StrPair name, StrPair list) {
  if (StrIsStatus(name)) return StrStatus(name);
  if (StrIsStatus(list)) return StrStatus(list);
  uint16_t mark = TmpMark(kTmpCurrent);
  // Our own copy of the list: evaluating its names may move the string slots it could live in.
  list = TmpPush(list);
  if (StrIsStatus(list)) {
    TmpMark(mark);
    return StrStatus(list);
  }
  StrPair expanded;
  StrPair file = _expFindFile(name, &expanded);
  if (StrIsStatus(expanded) || expanded.len == 0) {
    TmpMark(mark);
    return ErrIncidentNote(kStatusFileNotFound, name, true);
  }
  const bool exists = file.len != 0;
  if (!exists) file = expanded;
  StrPair old = exists ? StreamFileReadJoined(file, _lit(";")) : kStrEmpty;
  if (StrIsStatus(old)) {
    // A file that is there but cannot be read whole (too long, a short read) is left alone:
    // rewritten from nothing, every statement it holds would be lost.
    Status failed = StrStatus(old) == 0xFFFF ? kStatusReadError : StrStatus(old);
    ErrIncidentNote(failed, file, true);
    TmpMark(mark);
    return failed;
  }

  // The targets already written, as a NUL-separated list (names may hold commas: "A(1,2)").
  std::string seen;
  std::string line;
  auto seenBefore = [&seen](StrPair target) {
    std::string key(target.ptr, target.len);
    size_t at = 0;
    while (at <= seen.size()) {
      size_t end = seen.find('\0', at);
      if (end == std::string::npos) end = seen.size();
      if (seen.compare(at, end - at, key) == 0 && end > at) return true;
      at = end + 1;
    }
    return false;
  };
  auto add = [&](StrPair statement, StrPair target) {
    if (target.len != 0) {
      if (seenBefore(target)) return;
      seen.append(target.ptr, target.len).push_back('\0');
    }
    if (!line.empty()) line.push_back(';');
    line.append(statement.ptr, statement.len);
  };

  Status status = kStatusOk;
  uint16_t count = StrListCount(list, ',');
  for (uint16_t i = 1; i <= count && status == kStatusOk; ++i) {
    StrPair var = StrTrim(StrListItem(list, ',', i), kTrimBoth);
    if (var.len == 0) continue;
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair value = ExpEvalStr(var);
    StrPair statement = StrIsStatus(value) ? value : ExpAssignText(var, value);
    // A value that cannot be written back as a literal fails the save: written bare it would
    // run as statements the next time the file is read.
    if (StrIsStatus(statement)) {
      status = StrStatus(statement);
      ErrIncidentNote(status, var, true);
    } else {
      add(statement, var);
    }
    TmpMark(m);
  }
  uint16_t statements = StrListCount(old, ';');
  for (uint16_t i = 1; i <= statements && status == kStatusOk; ++i) {
    StrPair statement = StrTrim(StrListItem(old, ';', i), kTrimBoth);
    if (statement.len == 0) continue;
    add(statement, _expTarget(statement));
  }
  if (status == kStatusOk) {
    line.append("\r\n");
    std::string path(StrView(file));
    if (plat::DirFileReplace(path, line) != 0) status = ErrIncidentNote(kStatusWriteError, file, true);
  }
  if (status == kStatusOk) status = ExpRunFile(file, kExpRunMustExist);
  TmpMark(mark);
  return status;
}

Status VarFileNumbersInit() {
  if (gCoreDoors.expDictFileName == nullptr) return kStatusOk;
  for (uint16_t n = 1; n < 0xFFFF; ++n) {
    uint16_t mark = TmpMark(kTmpCurrent);
    StrPair name = gCoreDoors.expDictFileName(n);
    if (StrIsStatus(name) || name.len == 0) {
      TmpMark(mark);
      return kStatusOk;
    }
    Status st = VarAssignInt(StrCase(name, 0), static_cast<int16_t>(n));
    TmpMark(mark);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Hook call --------------------------------------------------------------------------------------

Status ExpHookCall(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  uint16_t colon = StrFindChar(text, ':', kQuoteSkip);
  if (colon == kNotFound) return ErrIncidentNote(kStatusSyntaxError, text, true);
  StrPair number = StrTrim(StrPair{text.ptr, colon}, kTrimBoth);
  StrPair args{text.ptr + colon + 1, static_cast<uint16_t>(text.len - colon - 1)};
  if (!_isNumberText(number)) return ErrIncidentNote(kStatusSyntaxError, text, true);
  int16_t slot = StrToInt(number);
  if (slot < 0 || slot >= kHookSlots) return kStatusOk;
  if (!HookFilled(static_cast<uint16_t>(slot))) return kStatusOk;
  // Only a handler that takes a text may be given one; the slot's typed handlers have other
  // shapes.
  HookTextFn fn = HookTextGet(static_cast<uint16_t>(slot));
  if (fn == nullptr) return ErrIncidentNote(kStatusDataError, text, true);
  return fn(args);
}

// Condition builders -------------------------------------------------------------------------------

StrPair ExpCompareTerm(StrPair field, uint16_t op, StrPair value, char type) {
  if (StrIsStatus(field)) return field;
  if (StrIsStatus(value)) return value;
  if (value.len == 0) return kStrEmpty;
  if (op < 1 || op > 6) return _statusPair(kStatusDataError);
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair opText = StrListItem(_lit(kExpCompareOps), ',', op);
  StrPair literal;
  bool numeric = type != '\0' && std::strchr("NL123456789", type) != nullptr;
  StrPair trimmed = StrTrim(value, kTrimBoth);
  if (numeric && trimmed.len == 0) {
    TmpMark(mark);
    return kStrEmpty;
  }
  // The value never becomes expression text of its own: a number stands bare, anything else is
  // one quoted literal (a number field compared with a text reads it as a number).
  literal = numeric && _isNumberText(trimmed) ? trimmed : StrQuote(value, '\'');
  if (StrIsStatus(literal)) {
    TmpMark(mark);
    return literal;
  }
  StrPair out = StrConcat(StrConcat(field, opText), literal);
  if (StrIsStatus(out)) {
    TmpMark(mark);
    return out;
  }
  return TmpReturn(mark, out);
}

StrPair ExpFieldsFilter(StrPair fields, StrPair low, StrPair high) {
  if (StrIsStatus(fields)) return fields;
  if (StrIsStatus(low)) return low;
  if (StrIsStatus(high)) return high;
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair result = kStrEmpty;
  bool range = high.len != 0 && StrCompare(low, high) < 0;
  uint16_t count = StrListCount(fields, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    StrPair field = StrTrim(StrListItem(fields, ',', i), kTrimBoth);
    if (field.len == 0) continue;
    char type = 0;
    if (gCoreDoors.expFieldRead == nullptr || gCoreDoors.expFieldRead(field, &type, nullptr) != kStatusOk) continue;
    StrPair term;
    if (range) {
      StrPair from = ExpCompareTerm(field, 3, low, type);
      StrPair to = ExpCompareTerm(field, 5, high, type);
      if (StrIsStatus(from) || StrIsStatus(to)) {
        TmpMark(mark);
        return StrIsStatus(from) ? from : to;
      }
      // An empty side (an empty low) bounds nothing: joined as it is, "(&&...)" would read as
      // 0&&... and the term would never hold.
      StrPair both = from.len == 0 ? to : (to.len == 0 ? from : StrConcat(StrConcat(from, _lit("&&")), to));
      term = both.len == 0 ? kStrEmpty : StrConcat(StrConcat(_lit("("), both), _lit(")"));
    } else {
      term = ExpCompareTerm(field, 1, low, type);
    }
    if (StrIsStatus(term)) {
      TmpMark(mark);
      return term;
    }
    if (term.len == 0) continue;
    result = result.len == 0 ? term : StrConcat(StrConcat(result, _lit("||")), term);
    if (StrIsStatus(result)) {
      TmpMark(mark);
      return result;
    }
  }
  return TmpReturn(mark, result);
}

}  // namespace rt

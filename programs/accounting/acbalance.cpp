// The accounting files and the balance engine: file channels, the field vocabulary of message
// 1020, balance sums and kinds, month edges, the split of a date range into lines and period
// records, the range reads of the company database and the native AcGetBalance.
#include "programs/accounting/acbalance.h"

#include <string>
#include <string_view>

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
#include "runtime/data/dict.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

// Failures of the balance reads are recorded under the data-file module: they are record reads.
Status _fail(Status status, const std::string& note) {
  rt::ErrIncidentNote(status, _pair(note), false);
  return rt::ErrSet(1, rt::kModDataFile, status, status);
}

// Dates ------------------------------------------------------------------------------------------

// The date of an 8-digit YYYYMMDD text; 0 when it is no valid date.
int32_t _dateOf(std::string_view text) {
  if (text.size() != rt::kDateTextLength) return 0;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return rt::DateValid(v) ? v : 0;
}

std::string _dateText(int32_t date) {
  return _tmpText([&] { return rt::DateText(date); });
}

std::string _edge(const std::string& date, uint16_t mode) {
  return _tmpText([&] { return AcMonthEdge(_pair(date), mode); });
}

// Key ranges of the company database ---------------------------------------------------------------

// A field of an accounting file named by item n of message 1020.
struct AcField {
  uint16_t file;
  uint16_t field;
  char type;
  std::string name;
  std::string column;  // quoted identifier
};

Status _field(uint16_t index, uint16_t item, AcField* out) {
  out->file = AcFileChannel(index);
  std::string name = _tmpText([&] { return AcColumnName(item); });
  const size_t brace = name.find('{');
  if (brace != std::string::npos) name.resize(brace);
  out->field = rt::DictFieldByName(out->file, _pair(name));
  if (out->field == rt::kDictNoField) return _fail(rt::kStatusDataError, name + "{" + std::to_string(out->file) + "}");
  out->type = rt::DictFieldType(out->file, out->field);
  out->name = name;
  out->column = _tmpText([&] { return rt::sqlQuoteIdent(_pair(name)); });
  return kStatusOk;
}

std::string _term(const AcField& f, uint16_t op, const std::string& value) {
  return _tmpText([&] {
    return rt::sqlKeyTerm(_pair(f.name), op, rt::sqlFieldLiteral(_pair(value), f.type), f.type);
  });
}

std::string _and(const std::string& a, const std::string& b) {
  return _tmpText([&] { return rt::sqlCombineWhere(_pair(a), 1, _pair(b)); });
}

// Rows of key 1 of file from the low to the high key (each compared over the key fields it
// covers, so a high key that ends within a field takes every row of that field's value) and
// the SQL condition, in key order, into a result slot of their own. Every row of the range is
// read: a sum that stopped at a page limit would be silently short.
Status _selectRange(uint16_t file, const std::string& columns, const std::string& low, const std::string& high,
                    const std::string& condition, int16_t* slot) {
  *slot = rt::sqlFreeResultSlot();
  if (*slot < 0) return _fail(rt::kStatusDataOutBound, "no free SQL slot for a balance");
  std::string where = _tmpText([&] { return rt::sqlKeyWhere(_pair(low), file, 1, rt::kSqlOpGe); });
  where = _and(where, _tmpText([&] { return rt::sqlKeyWhere(_pair(high), file, 1, rt::kSqlOpLe); }));
  where = _and(where, condition);
  std::string sql = "SELECT " + columns + " FROM " + _tmpText([&] { return rt::sqlQuoteIdent(rt::sqlTableName(file)); });
  if (!where.empty()) sql += " WHERE " + where;
  sql += " ORDER BY " + _tmpText([&] { return rt::sqlOrderBy(file, 1, false); }) + ";";
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status st = rt::sqlExec(_pair(sql), *slot);
  rt::TmpMark(m);
  return st;
}

// Walks the rows of a range with fn(row, slot); a read failure of 128 or more is the sum's
// status, fewer (no rows) leave it empty.
template <typename RowFn>
AcBalance _sumRange(uint16_t file, const std::string& columns, const std::string& low, const std::string& high,
                    const std::string& condition, RowFn fn) {
  AcBalance sum{0, 0, kStatusOk};
  const int16_t kept = rt::VarSysGet(rt::kSysSqlStk);
  int16_t slot = -1;
  Status st = _selectRange(file, columns, low, high, condition, &slot);
  if (st == kStatusOk) {
    const uint32_t rows = rt::sqlRowCount(slot);
    for (uint32_t r = 0; r < rows && sum.status == kStatusOk; ++r) {
      uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      fn(r, slot, &sum);
      rt::TmpMark(m);
    }
  } else if (st >= rt::kStatusFatal) {
    sum.status = st;
  }
  if (slot >= 0) rt::sqlClearResult(slot);
  rt::VarSysSet(rt::kSysSqlStk, kept);
  return sum;
}

std::string _cell(uint32_t row, uint16_t column, int16_t slot) {
  return _trimRight(_str(rt::sqlValue(row, column, slot)));
}

// Adds a number text to one side of a sum; a text that is no number or overflows fails it.
void _add(AcBalance* sum, int64_t* side, const std::string& text) {
  Status st = kStatusOk;
  const int64_t v = rt::NumFromText(_pair(text), &st);
  if (st == kStatusOk) *side = rt::NumAdd(*side, v, &st);
  if (st != kStatusOk) sum->status = _fail(st >= rt::kStatusFatal ? st : rt::kStatusExpCalcError, "balance: " + text);
}

}  // namespace

// Accounting files ----------------------------------------------------------------------------------

uint16_t AcFileChannel(uint16_t index) { return index < kAcFileCount ? kAcFileNumbers[index] : 0; }

StrPair AcColumnName(uint16_t n) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair list = rt::TmpPush(rt::MsgText(kAcColumnsMsg));
  if (rt::StrIsStatus(list) || n == 0) return rt::TmpReturn(m, rt::kStrEmpty);
  return rt::TmpReturn(m, rt::StrListItem(list, ',', n));
}

uint16_t AcCodeLength() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const uint16_t file = AcFileChannel(kAcFileAccounts);
  const uint16_t field = rt::DictFieldByName(file, AcColumnName(kAcColCode));
  rt::TmpMark(m);
  return field == rt::kDictNoField ? 0 : rt::DictFieldLength(file, field);
}

// Balance sums and kinds -------------------------------------------------------------------------------

AcBalance AcBalanceMerge(const AcBalance& a, const AcBalance& b) {
  Status st = kStatusOk;
  AcBalance out{rt::NumAdd(a.first, b.first, &st), rt::NumAdd(a.second, b.second, &st), 0};
  const Status either = static_cast<Status>(a.status | b.status);
  out.status = either >= rt::kStatusFatal ? either : 0;
  if (st != kStatusOk && out.status == 0) out.status = st;
  return out;
}

// kind 1: + first - second; 2: + second - first; 3: + (first - second) when first > second;
// 4: + (second - first) when second > first; 5: + first; 6: + second.
Status AcBalanceApply(int64_t first, int64_t second, Status status, uint16_t kind, int64_t* total) {
  if (status != kStatusOk || total == nullptr) return status;
  Status st = kStatusOk;
  int64_t add = 0;
  switch (kind) {
    case 1:
      add = rt::NumSub(first, second, &st);
      break;
    case 2:
      add = rt::NumSub(second, first, &st);
      break;
    case 3:
      if (first > second) add = rt::NumSub(first, second, &st);
      break;
    case 4:
      if (second > first) add = rt::NumSub(second, first, &st);
      break;
    case 5:
      add = first;
      break;
    case 6:
      add = second;
      break;
    default:
      return rt::kStatusDataError;
  }
  const int64_t sum = rt::NumAdd(*total, add, &st);
  if (st != kStatusOk) return st;
  *total = sum;
  return kStatusOk;
}

// Month edges --------------------------------------------------------------------------------------

// Mode 1 ends a whole-month range on the last day of the month before the date's month, so that
// a period record dated on any day of that month, its 31st included, is inside the range. (The
// rule "the last day of the date's month moved back one month" ends it on 30 March for an April
// date and drops the March record of an application that dates its records at month end.)
StrPair AcMonthEdge(StrPair date, uint16_t mode) {
  const int32_t v = _dateOf(rt::StrView(date));
  if (v == 0 || mode > 3) return rt::TmpPush(date);
  int32_t y = v / 10000, mo = v / 100 % 100, d = v % 100;
  const int last = rt::DateMonthLength(mo, y);
  switch (mode) {
    case 0:
      if (d == 1) return rt::TmpPush(date);
      if (++mo > 12) mo = 1, ++y;
      d = 1;
      break;
    case 1:
      if (d == last) return rt::TmpPush(date);
      if (--mo < 1) mo = 12, --y;
      d = rt::DateMonthLength(mo, y);
      break;
    case 2:
      d = 1;
      break;
    default:
      d = last;
      break;
  }
  return rt::DateText(rt::DateFromParts(d, mo, y));
}

StrPair AcFiscalStart(StrPair date) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  std::string start = _tmpText([] {
    rt::VarPush(StrPair{"FAPE$", 5});
    return rt::TmpTop();
  });
  const std::string to = _str(date);
  // A year back at a time; an opening date that is no date stops the walk where it is.
  for (int years = 0; start > to && years < 10000; ++years) {
    const int32_t back = rt::DateAdd(_pair(start), -1, rt::kDateYear);
    if (!rt::DateValid(back) || back == 0) break;
    start = _dateText(back);
  }
  return rt::TmpReturn(m, rt::TmpPush(_pair(start)));
}

// An empty from sums from the first record on (no head of lines); a to or a non-empty from that
// is no date gives no pieces at all.
AcBalancePlan AcBalanceSplit(StrPair fromPair, StrPair toPair, StrPair suffixPair) {
  AcBalancePlan plan;
  const std::string from = _str(fromPair), to = _str(toPair), suffix = _str(suffixPair);
  const bool fromValid = _dateOf(from) != 0;
  if (_dateOf(to) == 0 || (!fromValid && !from.empty())) return plan;
  bool headReachesTo = false;
  if (fromValid && _edge(from, 2) != from) {
    const std::string monthEnd = _edge(from, 3);
    const std::string high = to < monthEnd ? to : monthEnd;
    headReachesTo = high == to;
    if (from <= high) {
      plan.head = true;
      plan.headLow = from;
      plan.headHigh = high + suffix;
    }
  }
  const std::string m1 = fromValid ? _edge(from, 0) : std::string();
  const std::string m2 = _edge(to, 1);
  if (m1 <= m2) {
    plan.months = true;
    plan.monthFrom = m1;
    plan.monthTo = m2;
  }
  if (_edge(to, 3) != to && !headReachesTo) {
    const std::string monthStart = _edge(to, 2);
    const std::string low = from > monthStart ? from : monthStart;
    if (low <= to) {
      plan.tail = true;
      plan.tailLow = low;
      plan.tailHigh = to + suffix;
    }
  }
  return plan;
}

// Reads of the company database ------------------------------------------------------------------

AcBalance AcEntrySum(StrPair accountPair, StrPair low, StrPair high) {
  AcField pass{}, asset{}, amount{};
  for (auto [item, f] : {std::pair{kAcColPassAcc, &pass}, {kAcColAssetAcc, &asset}, {kAcColAmount, &amount}}) {
    if (Status st = _field(kAcFileEntries, item, f); st != kStatusOk) return AcBalance{0, 0, st};
  }
  const std::string account = _trimRight(_str(accountPair));
  // The account enters the SQL as one literal, whatever it holds.
  std::string condition;
  if (!account.empty()) {
    condition = "(" + _term(pass, rt::kSqlOpEq, account) + " OR " + _term(asset, rt::kSqlOpEq, account) + ")";
  }
  const std::string columns = pass.column + ", " + asset.column + ", " + amount.column;
  return _sumRange(pass.file, columns, _str(low), _str(high), condition, [&](uint32_t r, int16_t slot, AcBalance* sum) {
    const std::string value = _cell(r, 2, slot);
    if (_cell(r, 0, slot) == account) _add(sum, &sum->first, value);
    if (sum->status == kStatusOk && _cell(r, 1, slot) == account) _add(sum, &sum->second, value);
  });
}

AcBalance AcPeriodSum(StrPair accountPair, StrPair m1Pair, StrPair m2Pair, uint16_t filter) {
  AcField acc{}, date{}, pExpired{}, aExpired{}, accId{};
  for (auto [item, f] : {std::pair{kAcColPeriodAcc, &acc}, {kAcColPeriodDate, &date}, {kAcColPExpired, &pExpired},
                         {kAcColAExpired, &aExpired}, {kAcColAccId, &accId}}) {
    if (Status st = _field(kAcFilePeriods, item, f); st != kStatusOk) return AcBalance{0, 0, st};
  }
  const std::string account = _str(accountPair), m1 = _str(m1Pair), m2 = _str(m2Pair);
  const size_t codeLength = AcCodeLength();
  const size_t width = account.size() <= kAcGroupWidth ? kAcGroupWidth : codeLength;
  std::string high = account;
  if (high.size() < width) high.append(width - high.size(), '9');
  if (high.size() < codeLength) high.append(codeLength - high.size(), ' ');

  std::string condition;
  if (!m1.empty()) condition = "(" + _term(date, rt::kSqlOpGe, m1) + ")";
  condition = _and(condition, "(" + _term(date, rt::kSqlOpLe, m2) + ")");
  if (filter == 0) {
    condition = _and(condition, "(" + _term(accId, rt::kSqlOpLt, std::to_string(kAcTypeLimit)) + ")");
  } else if (filter != kAcNoTypeFilter) {
    condition = _and(condition, "(" + _term(accId, rt::kSqlOpEq, std::to_string(filter)) + ")");
  }
  const std::string columns = acc.column + ", " + pExpired.column + ", " + aExpired.column;
  return _sumRange(acc.file, columns, account, high, condition, [&](uint32_t r, int16_t slot, AcBalance* sum) {
    if (_cell(r, 0, slot).size() != width) return;
    _add(sum, &sum->first, _cell(r, 1, slot));
    if (sum->status == kStatusOk) _add(sum, &sum->second, _cell(r, 2, slot));
  });
}

AcBalance AcBalanceSum(StrPair account, StrPair from, StrPair to, StrPair suffix, uint16_t filter) {
  const AcBalancePlan plan = AcBalanceSplit(from, to, suffix);
  AcBalance sum{0, 0, kStatusOk};
  if (plan.head) sum = AcBalanceMerge(sum, AcEntrySum(account, _pair(plan.headLow), _pair(plan.headHigh)));
  if (plan.months && sum.status < rt::kStatusFatal) {
    sum = AcBalanceMerge(sum, AcPeriodSum(account, _pair(plan.monthFrom), _pair(plan.monthTo), filter));
  }
  if (plan.tail && sum.status < rt::kStatusFatal) {
    sum = AcBalanceMerge(sum, AcEntrySum(account, _pair(plan.tailLow), _pair(plan.tailHigh)));
  }
  return sum;
}

// Natives ----------------------------------------------------------------------------------------

Status AcGetBalanceNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(1, 5, kinds); st != kStatusOk) return st;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // Taken from the last to the first: each fetch drops the arguments above it.
  StrPair account = rt::kStrEmpty, to = rt::kStrEmpty, suffix = rt::kStrEmpty, from = rt::kStrEmpty;
  int16_t kind = 0;
  Status st = kStatusOk;
  if (kinds.Count() >= 5) st = rt::FnArgStr(5, kinds, rt::kStrEmpty, &from);
  if (st == kStatusOk && kinds.Count() >= 4) st = rt::FnArgInt(4, kinds, 0, &kind);
  if (st == kStatusOk && kinds.Count() >= 3) st = rt::FnArgStr(3, kinds, rt::kStrEmpty, &suffix);
  if (st == kStatusOk && kinds.Count() >= 2) st = rt::FnArgStr(2, kinds, rt::kStrEmpty, &to);
  if (st == kStatusOk) st = rt::FnArgStr(1, kinds, rt::kStrEmpty, &account);
  if (st != kStatusOk) {
    rt::TmpMark(m);
    return st;
  }
  if (kinds.Count() < 5) from = AcFiscalStart(to);
  const AcBalance sum = AcBalanceSum(account, from, to, suffix, kAcNoTypeFilter);
  int64_t total = 0;
  st = AcBalanceApply(sum.first, sum.second, sum.status, kind == 0 ? 1 : static_cast<uint16_t>(kind), &total);
  rt::TmpMark(m);
  if (st >= rt::kStatusFatal) return st;
  const StrPair accum{kAcAccumName, 3};
  st = rt::VarArraySet(accum, kAcAccumFirst, sum.first);
  if (st == kStatusOk) st = rt::VarArraySet(accum, kAcAccumSecond, sum.second);
  if (st != kStatusOk) return st;
  return rt::ExpPushNum(total);
}

}  // namespace ac

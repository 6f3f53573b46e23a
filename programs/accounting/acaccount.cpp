// The account, entry and import natives: account search over entry lines and period records,
// the walks through the entry lines and period records of an account, account masks and the
// import of entry lines. The walks keep their page open on the file between calls and their
// position in _CURROW; which pages are theirs is this module's state.
#include "programs/accounting/acaccount.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "programs/accounting/acbalance.h"
#include "programs/accounting/actext.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

// Whether the walks of AcGetEntry and AcGetPerAcum hold a page of their file.
bool gEntryPage = false;
// Set only after DataFileSelectPage has succeeded and cleared along with DataFileClosePage, so a
// page is closed once and a step without a page answers end of file. gEntryPage follows the same
// rule.
bool gPeriodPage = false;
// Their 4GL conditions: a page's SQL filter may take in more rows than the condition (it only
// says what SQL can say exactly), so each row is checked again as it is reached.
std::string gEntryCond, gPeriodCond;

constexpr uint16_t kMaskPairsItem = kAcColMaskPairs;
constexpr uint16_t kSearchRounds = 1000;  // a period search that keeps finding groups stops here

// Notes the incident with its reason and sets the error, returning what ErrSet gives, so that a
// caller can note and return in one statement.
Status _note(Status status, const std::string& what) {
  rt::ErrIncidentNote(status, _pair(what), false);
  return rt::ErrSet(1, rt::kModDataFile, status, status);
}

// "NAME{file}" of item n of message 1020 on accounting file index.
std::string _ref(uint16_t index, uint16_t item) {
  // The text from the brace on is cut off and replaced by the channel the file is open on now: a
  // column text NAME{x} on channel 12 gives NAME{12}.
  std::string name = _tmpText([&] { return AcColumnName(item); });
  const size_t brace = name.find('{');
  if (brace != std::string::npos) name.resize(brace);
  return name + "{" + std::to_string(AcFileChannel(index)) + "}";
}

// Gives the field's number on the file's channel. Callers must compare it with kDictNoField before
// using it, as the column names come from text and may not be in the dictionary.
uint16_t _fieldOf(uint16_t index, uint16_t item) {
  std::string name = _tmpText([&] { return AcColumnName(item); });
  const size_t brace = name.find('{');
  if (brace != std::string::npos) name.resize(brace);
  return rt::DictFieldByName(AcFileChannel(index), _pair(name));
}

// The key reads of the account search --------------------------------------------------------------
// The search asks the server for one row at a time, so its conditions must say exactly what
// they mean in SQL: they are built as SQL terms whose values enter as the layer's literals.

std::string _column(uint16_t file, uint16_t field) {
  return _tmpText([&] { return rt::sqlQuoteIdent(rt::DictFieldName(file, field)); });
}

// One SQL comparison of field of file with a value, as the value's literal of the field's type.
std::string _sqlTerm(uint16_t file, uint16_t field, uint16_t op, const std::string& value) {
  // The field's type shapes both the literal and the comparison, so the two must be given the same
  // one.
  const char type = rt::DictFieldType(file, field);
  return _tmpText([&] {
    return rt::sqlKeyTerm(rt::DictFieldName(file, field), op, rt::sqlFieldLiteral(_pair(value), type), type);
  });
}

// DATE of file from from to to (an empty from: no lower bound).
std::string _sqlDates(uint16_t file, uint16_t dateField, const std::string& from, const std::string& to) {
  // The upper bound is always part of the condition. The parentheses let callers join the result
  // to further terms without changing how it groups.
  std::string cond = _sqlTerm(file, dateField, rt::kSqlOpLe, to);
  if (!from.empty()) cond = _sqlTerm(file, dateField, rt::kSqlOpGe, from) + " AND " + cond;
  return "(" + cond + ")";
}

std::string _cut(const std::string& text, size_t width) { return text.size() > width ? text.substr(0, width) : text; }

// The read mode of a search as the range's operator; modes outside the operators read equal.
uint16_t _op(uint16_t mode) {
  return mode >= rt::kSqlOpEq && mode <= rt::kSqlOpLe ? mode : static_cast<uint16_t>(rt::kSqlOpEq);
}

// The value of field of the nearest row of file by key from start in the direction of the
// mode, among the rows that meet the SQL condition; "" when there is none.
std::string _firstValue(uint16_t file, uint16_t key, uint16_t field, const std::string& start, uint16_t mode,
                        const std::string& cond, Status* status) {
  const uint16_t op = _op(mode);
  // Only the modes that go down read the key in descending order. An equal search has no direction
  // and is read ascending, and LIMIT 1 then leaves the row nearest to the start.
  const bool down = (op & rt::kSqlOpBitUp) == 0 && op != rt::kSqlOpEq;
  const std::string where =
      _tmpText([&] { return rt::sqlRangeWhere(file, key, _pair(start), rt::kStrEmpty, _pair(cond), op); });
  std::string sql = "SELECT " + _column(file, field) + " FROM " +
                    _tmpText([&] { return rt::sqlQuoteIdent(rt::sqlTableName(file)); });
  if (!where.empty()) sql += " WHERE " + where;
  sql += " ORDER BY " + _tmpText([&] { return rt::sqlOrderBy(file, key, down); }) + " LIMIT 1;";
  // Kept here and put back after the query, so a search leaves this system variable as the caller
  // had it.
  const int16_t kept = rt::VarSysGet(rt::kSysSqlStk);
  const int16_t slot = rt::sqlFreeResultSlot();
  if (slot < 0) {
    *status = _note(rt::kStatusDataOutBound, "no free SQL slot for an account search");
    return std::string();
  }
  std::string value;
  // The value is copied into a string of its own before the mark is released and the result slot
  // cleared, since both may hold the text it came from.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status st = rt::sqlExec(_pair(sql), slot);
  if (st == kStatusOk && rt::sqlRowCount(slot) > 0) value = _str(rt::sqlValue(0, 0, slot));
  rt::TmpMark(m);
  rt::sqlClearResult(slot);
  rt::VarSysSet(rt::kSysSqlStk, kept);
  // Only fatal statuses reach the caller. A lesser one leaves the value empty, which reads as no
  // row found.
  if (st >= rt::kStatusFatal) *status = st;
  return _trimRight(value);
}

// Account search ---------------------------------------------------------------------------------

std::string _entryNext(const std::string& start, const std::string& from, const std::string& to, uint16_t mode,
                       size_t width, Status* status) {
  const uint16_t file = AcFileChannel(kAcFileEntries);
  const uint16_t dateField = _fieldOf(kAcFileEntries, kAcColEntryDate);
  // Key number and account field belong together: key 2 is read for the first account field of an
  // entry line and key 3 for the second. An account may stand in either, so both are searched and
  // the nearer answer wins.
  const std::pair<uint16_t, uint16_t> keys[] = {{2, _fieldOf(kAcFileEntries, kAcColPassAcc)},
                                                {3, _fieldOf(kAcFileEntries, kAcColAssetAcc)}};
  if (dateField == rt::kDictNoField || keys[0].second == rt::kDictNoField || keys[1].second == rt::kDictNoField) {
    *status = _note(rt::kStatusDataError, "entries without their fields");
    return std::string();
  }
  const std::string cond = _sqlDates(file, dateField, from, to);
  std::string found;
  for (const auto& [key, field] : keys) {
    const std::string value = _firstValue(file, key, field, start, mode, cond, status);
    if (*status != kStatusOk) return std::string();
    // Cut before comparing, so the candidates are groups of the width asked for. Going up with
    // width 3, 60000001 and 43000005 become 600 and 430, and 430 is kept. An empty value from one
    // key does not hide the other's.
    found = AcNearer(found, _cut(value, width), mode);
  }
  return found;
}

std::string _periodNext(std::string start, const std::string& m1, const std::string& m2, uint16_t mode,
                        size_t width, Status* status) {
  const uint16_t file = AcFileChannel(kAcFilePeriods);
  const uint16_t accField = _fieldOf(kAcFilePeriods, kAcColPeriodAcc);
  const uint16_t dateField = _fieldOf(kAcFilePeriods, kAcColPeriodDate);
  const uint16_t pField = _fieldOf(kAcFilePeriods, kAcColPExpired);
  const uint16_t aField = _fieldOf(kAcFilePeriods, kAcColAExpired);
  if (accField == rt::kDictNoField || dateField == rt::kDictNoField || pField == rt::kDictNoField ||
      aField == rt::kDictNoField) {
    *status = _note(rt::kStatusDataError, "periods without their fields");
    return std::string();
  }
  // A period record counts only when its date lies in the range and at least one of its two
  // amounts is not zero, so an account with nothing but zero records is passed over.
  const std::string cond = _sqlDates(file, dateField, m1, m2) + " AND (" + _sqlTerm(file, pField, rt::kSqlOpNe, "0") +
                           " OR " + _sqlTerm(file, aField, rt::kSqlOpNe, "0") + ")";
  for (uint16_t round = 0; round < kSearchRounds; ++round) {
    const std::string value = _firstValue(file, 1, accField, start, mode, cond, status);
    if (*status != kStatusOk || value.empty()) return std::string();
    const std::string candidate = _trimRight(_cut(value, width));
    // Long enough to be an account of the width asked for. Shorter keys belong to group records
    // and are stepped over below.
    if (candidate.size() >= width) return candidate;
    // A group record shorter than the account: go on past it.
    mode = static_cast<uint16_t>(mode & ~1u);
    // Clearing the lowest bit makes the search leave out its start key, so mode 3 becomes 2 and
    // the same group is not found again. An equal search has no direction left and becomes 0, so
    // it ends here, as does one that came back to its own start.
    if (mode == 0 || value == start) return std::string();
    start = value;
  }
  // When the rounds are used up, the answer is empty and the status stays OK, the same as for no
  // account found.
  return std::string();
}

// Walks --------------------------------------------------------------------------------------------

uint16_t _curRow() { return static_cast<uint16_t>(rt::VarSysGet(rt::kSysCurRow)); }
void _curRowSet(uint32_t r) { rt::VarSysSet(rt::kSysCurRow, static_cast<int16_t>(static_cast<uint16_t>(r))); }

// low and high of an account: a shorter code spans its group ("0" and "9" padding).
void _accountRange(const std::string& accountIn, std::string* low, std::string* high) {
  const std::string account = _trimRight(accountIn);
  const size_t length = AcCodeLength();
  *low = account;
  *high = account;
  // With codes of 8 digits, 430 gives 43000000 to 43099999. A code of full length is its own low
  // and high, and an empty one spans all digits from 00000000 to 99999999.
  if (account.size() < length) {
    low->append(length - account.size(), '0');
    high->append(length - account.size(), '9');
  }
}

std::string _filter(const std::string& fields, const std::string& low, const std::string& high, Status* status) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // The upper value is passed only when it lies above the lower one, so a full account code is
  // given as a single value with an empty upper end.
  StrPair f = rt::ExpFieldsFilter(_pair(fields), _pair(low), low < high ? _pair(high) : rt::kStrEmpty);
  std::string out;
  if (rt::StrIsStatus(f)) {
    *status = rt::StrStatus(f);
  } else {
    out = _str(f);
  }
  rt::TmpMark(m);
  // An empty filter stays empty instead of becoming a pair of parentheses, because _accepts takes
  // an empty condition as met by every row.
  return out.empty() ? out : "(" + out + ")";
}

// Whether the record loaded meets a walk's condition: 1 yes, 0 no, 128 and up its failure.
Status _accepts(const std::string& cond) {
  if (cond.empty()) return rt::kStatusTrue;
  const Status st = rt::ExpEvalCond(_pair(cond));
  // Any result below fatal other than true counts as no, so the callers have just three cases to
  // tell apart.
  return st >= rt::kStatusFatal ? st : (st == rt::kStatusTrue ? rt::kStatusTrue : kStatusOk);
}

// Moves the walk to the next row that meets its condition and leaves that row loaded. Step 0
// begins with the row _CURROW names, as the first call of a walk needs; step 1 begins after it.
Status _entryStep(uint16_t step) {
  const uint16_t file = AcFileChannel(kAcFileEntries);
  if (!gEntryPage) return rt::kStatusEndOfFile;
  const uint32_t rows = rt::DataFilePageRows(file);
  // The sum is made in 32 bits, so it does not wrap round to row 0 at the top of the 16-bit range.
  for (uint32_t r = static_cast<uint32_t>(_curRow()) + step; r < rows && r < kAcPageRows; ++r) {
    Status st = rt::DataFileLoadPageRow(file, rt::kLoadCurrent, r);
    if (st == kStatusOk) st = _accepts(gEntryCond);
    if (st == rt::kStatusTrue) {
      _curRowSet(r);
      return kStatusOk;
    }
    // A failed load or condition ends the step but leaves the page open and _CURROW on the last
    // row accepted.
    if (st != kStatusOk) return st;
  }
  // The page is closed as soon as no row is left, so further steps answer end of file without
  // touching the file.
  rt::DataFileClosePage(file);
  gEntryPage = false;
  return rt::kStatusEndOfFile;
}

// Adds up neighbouring accepted rows of one date and leaves one record with the sums. With rows
// dated 0131, 0131 and 0228 holding 10, 5 and 7, the first call gives 15 and leaves _CURROW on row
// 1; the next starts at row 2 and gives 7. This relies on the page being ordered by date, since
// only neighbours are joined.
Status _periodStep(uint16_t step) {
  const uint16_t file = AcFileChannel(kAcFilePeriods);
  if (!gPeriodPage) return rt::kStatusEndOfFile;
  const uint16_t dateField = _fieldOf(kAcFilePeriods, kAcColPeriodDate);
  const uint16_t pField = _fieldOf(kAcFilePeriods, kAcColPExpired);
  const uint16_t aField = _fieldOf(kAcFilePeriods, kAcColAExpired);
  if (dateField == rt::kDictNoField || pField == rt::kDictNoField || aField == rt::kDictNoField) {
    return _note(rt::kStatusDataError, "periods without their fields");
  }
  const uint32_t rows = rt::DataFilePageRows(file);
  const uint32_t r = static_cast<uint32_t>(_curRow()) + step;
  auto close = [&] {
    rt::DataFileClosePage(file);
    gPeriodPage = false;
    return rt::kStatusEndOfFile;
  };
  if (r >= rows) return close();
  std::string date;  // the date of the rows being summed; "" until the first row in range
  int64_t first = 0, second = 0;
  for (uint32_t i = r; i < rows; ++i) {
    Status st = rt::DataFileLoadPageRow(file, rt::kLoadCurrent, i);
    if (st == rt::kStatusEndOfFile) return close();
    if (st == kStatusOk) st = _accepts(gPeriodCond);
    if (st == kStatusOk) {
      if (date.empty()) continue;  // not in the account's range; the date's first row is still to come
      // Once a date has begun, a row outside the account's range is passed for good, so the next
      // step does not load it again.
      _curRowSet(i);
      continue;
    }
    if (st != rt::kStatusTrue) return st;
    const std::string d = _tmpText([&] { return rt::BufFieldRaw(file, dateField, rt::kBufCurrent); });
    if (date.empty()) {
      date = d;
    } else if (d != date) {
      // The first row of the next date is not counted as passed: _CURROW still names the row
      // before it, so the next step begins with it.
      break;
    }
    Status num = kStatusOk;
    first = rt::NumAdd(first, rt::NumFromText(_pair(_trim(_tmpText([&] { return rt::BufFieldText(file, pField); }))), &num), &num);
    second = rt::NumAdd(second, rt::NumFromText(_pair(_trim(_tmpText([&] { return rt::BufFieldText(file, aField); }))), &num), &num);
    // Both amounts share one status, so a bad text or a failed sum in either stops the walk with a
    // noted error instead of giving a wrong total.
    if (num != kStatusOk) return _note(num >= rt::kStatusFatal ? num : rt::kStatusExpCalcError, "period sums");
    _curRowSet(i);
  }
  // Rows were left but none met the condition, so the walk is over and its page is closed.
  if (date.empty()) return close();
  auto numText = [](int64_t v) {
    std::string t = _tmpText([&] { return rt::NumToText(v); });
    return t.empty() ? std::string("0") : t;
  };
  // The buffer holds the row loaded last, which may already be of the next date. The date
  // therefore has to be put back together with the sums.
  Status st = rt::BufFieldSet(file, dateField, _pair(_trimRight(date)));
  if (st == kStatusOk) st = rt::BufFieldSet(file, pField, _pair(numText(first)));
  if (st == kStatusOk) st = rt::BufFieldSet(file, aField, _pair(numText(second)));
  return st;
}

// Import ----------------------------------------------------------------------------------------------

std::string _stacked(uint16_t n) { return _tmpText([&] { return rt::StrUnquote(rt::ScreenParamStacked(n, 0)); }); }

// The effective relation-update option of file for RELOPT% on the parameter stack, its lines
// loaded for the write when they were not.
std::string _relOption(uint16_t file, const std::string& relopt) {
  rt::RelUpdateLoad(file, _pair(relopt));
  // A negative start is passed on as 0. The value is read after RelUpdateLoad, because that call
  // may set it.
  const int16_t start = rt::DataFileCtrl(file)->relUpdateStart;
  return _tmpText([&] { return rt::RelUpdateExpr(_pair(relopt), start < 0 ? 0 : static_cast<uint16_t>(start)); });
}

// Mode 0 inserts one entry line, mode 1 inserts a registry record, and mode 2 runs a record loop
// over the entries. Another mode does nothing and answers OK.
Status _importRun(int16_t mode) {
  const uint16_t entries = AcFileChannel(kAcFileEntries);
  switch (mode) {
    case 0: {
      const std::string option = _relOption(entries, _stacked(rt::kParmRelOpt));
      // A line whose key is stored already is refused (5): imported twice, it would count twice
      // in every total.
      return rt::DataFileWrite(rt::kWriteInsert | rt::kWriteCompare, entries, _pair(option), rt::kStrEmpty);
    }
    case 1:
      return rt::DataFileWrite(rt::kWriteInsert, AcFileChannel(kAcFileRegistry), rt::_lit("NONE"), rt::kStrEmpty);
    case 2: {
      const std::string alarm = _stacked(rt::kParmAlarm);
      // An alarm that does not evaluate to OK skips the loop, and the import still answers OK with
      // nothing written.
      if (rt::ScreenAlarmEval(_pair(alarm)) != kStatusOk) return kStatusOk;
      const int16_t current = rt::VarSysGet(rt::kSysCurFil);
      const std::string option = _relOption(entries, _stacked(rt::kParmRelOpt));
      // All the loop's expressions are copied from the parameter stack before it starts, so they
      // do not depend on what happens to the stack while it runs.
      const std::string set = _stacked(rt::kParmSet), cond = _stacked(rt::kParmRdCond);
      const std::string write = _stacked(rt::kParmWrExp), next = _stacked(rt::kParmEotExp);
      Status st = rt::ExecRecordLoop(entries, _pair(set), _pair(cond), _pair(write), _pair(next), _pair(option),
                                     nullptr, nullptr, nullptr);
      // Put back whether the loop succeeded or failed, so the caller's current file is not changed
      // by an import.
      rt::VarSysSet(rt::kSysCurFil, current);
      return st;
    }
    default:
      return kStatusOk;
  }
}

}  // namespace

// Start keys and candidates ----------------------------------------------------------------------

std::string AcStartKey(const std::string& account, uint16_t mode, uint16_t codeLength, bool* past) {
  *past = false;
  // Only a search that leaves out its start key needs a new start for a group: it must leave the
  // whole group, not just the short key itself. A code that ends in a blank is taken as it is.
  const bool group = account.size() < codeLength && !account.empty() && account.back() != ' ' && !(mode & 1);
  const bool emptyUp = account.empty() && (mode & 2);
  if (!group && !emptyUp) return account;
  int64_t v = 0;
  // Takes the leading digits only and stops at the first other character.
  for (char c : account) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  // Bit 2 means up and bit 4 down. From 430 the next group is 431 and the one before it 429. An
  // empty account going up gives 1, which becomes the start key.
  if ((mode & 6) == 2) ++v;
  if ((mode & 6) == 4) --v;
  std::string text = v < 0 ? std::string() : std::to_string(v);
  // A group past the last or before the first of its width has no neighbour there.
  if (v < 0 || text.size() > std::max<size_t>(account.size(), 1)) {
    *past = true;
    return account;
  }
  // Restores the leading zeros lost in the number: 099 going down gives 98, which becomes 098. The
  // longer text from 999 going up has already been turned away as past the end.
  if (text.size() < account.size()) text.insert(0, account.size() - text.size(), '0');
  return text;
}

std::string AcNearer(const std::string& a, const std::string& b, uint16_t mode) {
  // Empty means no candidate and not the lowest code, so it must be handled before the comparison,
  // where it would always win going up.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return AcSearchUp(mode) ? std::min(a, b) : std::max(a, b);
}

std::string AcNextAccount(const std::string& account, const std::string& from, const std::string& to, uint16_t mode,
                          Status* status) {
  // mode is changed below for a short key going down
  *status = kStatusOk;
  const uint16_t codeLength = AcCodeLength();
  bool past = false;
  std::string start = AcStartKey(account, mode, codeLength, &past);
  // There is no neighbouring group, so the answer is empty with an OK status and nothing is read.
  if (past) return std::string();
  // A short key compares below every code that begins with it: going up, a search from it takes
  // the whole group in, and going down it must start at the top of the group to do the same.
  if (!AcSearchUp(mode) && !start.empty() && start.size() < codeLength) {
    // With codes of 8 digits, 430 going down first becomes 429 and then 42999999. The start key is
    // now included, since an account with exactly that code belongs to the group.
    start.append(codeLength - start.size(), '9');
    mode = static_cast<uint16_t>(mode | 1);
  }
  // The answer is as long as the account given: searching from 430 yields another code of three
  // digits. An empty account asks for full codes.
  const size_t width = account.empty() ? codeLength : account.size();
  // The date range is split into a head and a tail read from entry lines and whole months read
  // from period records. Each part that exists offers its nearest account, and the nearest of
  // those is the answer.
  const AcBalancePlan plan = AcBalanceSplit(_pair(from), _pair(to), rt::kStrEmpty);
  std::string found;
  if (plan.head) found = AcNearer(found, _entryNext(start, plan.headLow, plan.headHigh, mode, width, status), mode);
  if (plan.months && *status == kStatusOk) {
    found = AcNearer(found, _periodNext(start, plan.monthFrom, plan.monthTo, mode, width, status), mode);
  }
  if (plan.tail && *status == kStatusOk) {
    found = AcNearer(found, _entryNext(start, plan.tailLow, plan.tailHigh, mode, width, status), mode);
  }
  // If any part failed, an account found by another is dropped, since a nearer one may have been
  // missed.
  return *status == kStatusOk ? found : std::string();
}

// Account masks -------------------------------------------------------------------------------------

std::string AcMaskFill(const std::string& maskIn, const std::string& pairs,
                       const std::function<std::string(const std::string&)>& eval) {
  std::string mask = _trim(maskIn);
  if (mask.empty()) return mask;
  // The pairs: character, expression, character, expression...
  std::vector<std::string> items;
  for (size_t at = 0;;) {
    const size_t comma = pairs.find(',', at);
    items.push_back(pairs.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // An item left over without its partner is ignored, and so is an empty pairs text, which gives
  // one empty item.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].empty()) continue;
    const char c = items[i][0];
    // The first run of c outside quotes.
    size_t runAt = std::string::npos, runLength = 0;
    char quote = 0;
    for (size_t k = 0; k < mask.size(); ++k) {
      const char m = mask[k];
      // Within quotes only the same quote character ends the quoted part. Mask characters inside
      // it do not count when the run is measured.
      if (quote != 0) {
        if (m == quote) quote = 0;
        continue;
      }
      if (m == '\'' || m == '"') {
        quote = m;
        continue;
      }
      if (m == c) {
        runAt = k;
        while (k < mask.size() && mask[k] == c) ++k;
        runLength = k - runAt;
        break;
      }
    }
    // The expression is evaluated only if its character occurs in the mask, so unused pairs cost
    // nothing and cannot fail.
    if (runAt == std::string::npos) continue;
    std::string value = eval(items[i + 1]);
    const size_t lead = value.find_first_not_of(' ');
    value = lead == std::string::npos ? std::string() : value.substr(lead);
    // The value is fitted to the run: padded with zeros on the left, or cut to its last
    // characters. For a run of four, 27 becomes 0027 and 123456 becomes 3456, so the mask keeps
    // its length.
    if (value.size() < runLength) value.insert(0, runLength - value.size(), '0');
    value = value.substr(value.size() - runLength);
    const std::string run(runLength, c);
    // Further runs of the same length get the value too. The search goes on behind the text just
    // put in, so a value that contains the mask character is not replaced again. Later pairs see
    // the mask with these values in place.
    for (size_t at = mask.find(run); at != std::string::npos; at = mask.find(run, at + runLength)) {
      mask.replace(at, runLength, value);
    }
  }
  return mask;
}

StrPair AcMaskAccount(uint16_t n, StrPair text, bool withText) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const uint16_t company = AcFileChannel(kAcFileCompany);
  std::string ref = _tmpText([&] { return AcColumnName(kAcColMask); });
  const size_t brace = ref.find('{');
  std::string name = brace == std::string::npos ? ref : ref.substr(0, brace);
  // The column name may hold a place for the mask's number: with n = 2, a %s in it becomes 2.
  // Without one, any n leads to the same field.
  const size_t placeholder = name.find("%s");
  if (placeholder != std::string::npos) name.replace(placeholder, 2, std::to_string(n));
  const uint16_t field = rt::DictFieldByName(company, _pair(name));
  if (field == rt::kDictNoField) {
    rt::TmpMark(m);
    // A null pointer with the status in the length carries the failure, and the caller tells it
    // from a text with StrIsStatus.
    return StrPair{nullptr, _note(rt::kStatusDataError, "no account mask " + name)};
  }
  if (withText) {
    std::string prefix;
    // The field right after the mask holds the prefix the text must begin with. If there is no
    // such field or it is blank, the prefix is empty and any text passes. A text that does not
    // match gives an empty account, not an error.
    if (field < rt::DictFieldCount(company)) {
      prefix = _trimRight(_tmpText([&] { return rt::StrCase(rt::BufFieldText(company, static_cast<uint16_t>(field + 1)), 1); }));
    }
    if (_str(text).compare(0, prefix.size(), prefix) != 0) return rt::TmpReturn(m, rt::kStrEmpty);
  }
  const std::string mask = _tmpText([&] { return rt::BufFieldText(company, field); });
  const std::string pairs = _tmpText([&] { return rt::StrUnquote(AcColumnName(kMaskPairsItem)); });
  const std::string out = AcMaskFill(mask, pairs, [](const std::string& expr) {
    return _tmpText([&] { return rt::ExpEvalStr(_pair(expr)); });
  });
  // The result is pushed while the mark is still set, and TmpReturn then hands it over the mark,
  // so the texts made in between do not stay behind.
  return rt::TmpReturn(m, rt::TmpPush(_pair(out)));
}

// Natives ----------------------------------------------------------------------------------------

Status AcGetAccountNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(4, 4, kinds); st != kStatusOk) return st;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair account = rt::kStrEmpty, from = rt::kStrEmpty, to = rt::kStrEmpty;
  int16_t mode = 0;
  // The natives here take their arguments from the last to the first, and after a failure the
  // remaining ones are not read.
  Status st = rt::FnArgInt(4, kinds, 0, &mode);
  if (st == kStatusOk) st = rt::FnArgStr(3, kinds, rt::kStrEmpty, &to);
  if (st == kStatusOk) st = rt::FnArgStr(2, kinds, rt::kStrEmpty, &from);
  if (st == kStatusOk) st = rt::FnArgStr(1, kinds, rt::kStrEmpty, &account);
  if (st != kStatusOk) {
    rt::TmpMark(m);
    return st;
  }
  const std::string found = AcNextAccount(_str(account), _str(from), _str(to), static_cast<uint16_t>(mode), &st);
  if (st != kStatusOk) {
    rt::TmpMark(m);
    return st;
  }
  // An empty text tells the caller that there is no further account; a status is returned only for
  // a failure.
  rt::TmpReturn(m, rt::TmpPush(_pair(found)));
  return kStatusOk;
}

Status AcGetEntryNative(const rt::FnArgKinds& kinds) {
  const uint16_t count = kinds.Count();
  // A wrong count is the numeric result too, so that a walk's loop ends on it.
  if (count != 0 && count != 5) return rt::ExpPushInt(static_cast<int16_t>(rt::kStatusSyntaxError));
  // Without arguments the call goes on with the walk begun by the last call that had five.
  if (count == 0) return rt::ExpPushInt(static_cast<int16_t>(_entryStep(1)));
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair args[5] = {};
  Status st = kStatusOk;
  for (uint16_t n = 5; n >= 1 && st == kStatusOk; --n) st = rt::FnArgStr(n, kinds, rt::kStrEmpty, &args[n - 1]);
  if (st != kStatusOk) {
    rt::TmpMark(m);
    return rt::ExpPushInt(static_cast<int16_t>(st));
  }
  const uint16_t file = AcFileChannel(kAcFileEntries);
  std::string low, high;
  _accountRange(_str(args[4]), &low, &high);
  // Both account fields are named, so the filter covers the two sides of an entry line.
  const std::string fields = _ref(kAcFileEntries, kAcColPassAcc) + "," + _ref(kAcFileEntries, kAcColAssetAcc);
  const std::string cond = _filter(fields, low, high, &st);
  // The key's start and end are each put together from two arguments. Like the filter, they are
  // copied into strings before the temporary texts are released.
  const std::string value = _str(args[0]) + _str(args[1]), bound = _str(args[2]) + _str(args[3]);
  rt::TmpMark(m);
  if (st != kStatusOk) return rt::ExpPushInt(static_cast<int16_t>(st));
  // The earlier walk is given up only now, after the arguments and the filter have proved good. A
  // call that fails before this point leaves it as it was.
  if (gEntryPage) rt::DataFileClosePage(file);
  gEntryPage = false;
  gEntryCond = cond;
  _curRowSet(0);
  st = rt::DataFileSelectPage(file, 1, _pair(value), _pair(bound), kAcPageRows, rt::kSqlOpGe, _pair(cond));
  if (st == kStatusOk) {
    // Set before the first step, which would otherwise answer end of file. Step 0 then tests row 0
    // itself, since the page may hold rows that do not meet the condition.
    gEntryPage = true;
    st = _entryStep(0);
  }
  return rt::ExpPushInt(static_cast<int16_t>(st));
}

Status AcGetPerAcumNative(const rt::FnArgKinds& kinds) {
  const uint16_t count = kinds.Count();
  // Unlike AcGetEntryNative, a wrong count is returned here as the native's own status and not
  // pushed as its result.
  if (count != 0 && count != 3) return rt::kStatusSyntaxError;
  Status st = kStatusOk;
  if (count == 0) {
    st = _periodStep(1);
  } else {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    StrPair args[3] = {};
    for (uint16_t n = 3; n >= 1 && st == kStatusOk; --n) st = rt::FnArgStr(n, kinds, rt::kStrEmpty, &args[n - 1]);
    const std::string account = _trimRight(_str(args[2]));
    const std::string from = _str(args[0]), to = _str(args[1]);
    rt::TmpMark(m);
    if (st != kStatusOk) return st;
    // An empty account would span all codes and add up the records of every account, so it is
    // refused before the range is made.
    if (account.empty()) return rt::kStatusDataError;
    const uint16_t file = AcFileChannel(kAcFilePeriods);
    std::string low, high;
    _accountRange(account, &low, &high);
    const std::string cond = _filter(_ref(kAcFilePeriods, kAcColPeriodAcc), low, high, &st);
    if (st != kStatusOk) return st;
    if (gPeriodPage) rt::DataFileClosePage(file);
    gPeriodPage = false;
    gPeriodCond = cond;
    _curRowSet(0);
    // Read by key 2 within the two dates. _periodStep needs rows of one date next to each other to
    // sum them.
    st = rt::DataFileSelectPage(file, 2, _pair(from), _pair(to), kAcPageRows, rt::kSqlOpGe, _pair(cond));
    if (st == kStatusOk) {
      gPeriodPage = true;
      st = _periodStep(0);
    }
  }
  // Statuses from 6 up fail the native itself. Lower ones, end of file among them if it is below
  // 6, are pushed as the number the caller's loop tests.
  if (st >= 6) return st;
  return rt::ExpPushInt(static_cast<int16_t>(st));
}

Status AcGetPAccountNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair text = rt::kStrEmpty;
  int16_t n = 1;
  Status st = kStatusOk;
  if (kinds.Count() == 2) st = rt::FnArgStr(2, kinds, rt::kStrEmpty, &text);
  if (st == kStatusOk) st = rt::FnArgInt(1, kinds, 1, &n);
  if (st != kStatusOk) {
    rt::TmpMark(m);
    return st;
  }
  const std::string given = _str(text);
  // Number 0 stands for the first mask. Whether the prefix is checked depends on the count of
  // arguments, so an empty second argument is still compared with it.
  StrPair out = AcMaskAccount(static_cast<uint16_t>(n == 0 ? 1 : n), _pair(given), kinds.Count() == 2);
  if (rt::StrIsStatus(out)) {
    rt::TmpMark(m);
    return rt::StrStatus(out);
  }
  rt::TmpReturn(m, out);
  return kStatusOk;
}

Status AcImportNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair source = rt::kStrEmpty;
  int16_t mode = 0;
  Status st = kStatusOk;
  if (kinds.Count() == 2) st = rt::FnArgStr(2, kinds, rt::kStrEmpty, &source);
  if (st == kStatusOk) st = rt::FnArgInt(1, kinds, 0, &mode);
  const std::string given = _str(source);
  rt::TmpMark(m);
  if (st != kStatusOk) return st;
  // Read before a parameter file is loaded, so it is the caller's expression and not one from the
  // file.
  const std::string rdExp = _stacked(rt::kParmRdExp);
  bool loaded = false;
  if (kinds.Count() == 2) {
    const size_t comma = given.find(',');
    // The source is a file name, with a line code after the first comma if one is wanted. Without
    // a comma the whole text is the name and the code is 0.
    const std::string file = _trim(given.substr(0, comma));
    const std::string code = comma == std::string::npos ? std::string() : _trim(given.substr(comma + 1));
    int32_t number = 0;
    for (char c : code) {
      // A character other than a digit is refused before anything has been loaded.
      if (c < '0' || c > '9' || number > 9999) return _note(rt::kStatusSyntaxError, "Import: line code " + code);
      number = number * 10 + (c - '0');
    }
    st = rt::ParmLoad(_pair(file), 1, static_cast<int16_t>(number));
    // A file without lines of that code gives the import nothing to run with.
    if (st == rt::kParmNone) st = _note(rt::kStatusFileNotFound, "Import: " + given);
    if (st >= rt::kStatusFatal) return st;
    if (st != kStatusOk) return rt::ExpPushInt(static_cast<int16_t>(st));
    // Set only after a load that succeeded, because the returns above leave no parameters to
    // unload.
    loaded = true;
  }
  st = _importRun(mode);
  // Unloaded before the status is looked at, so a failed import also gives the parameter stack
  // back.
  if (loaded) rt::ParmUnload();
  if (st == kStatusOk && !rdExp.empty()) {
    const uint16_t registry = AcFileChannel(kAcFileRegistry);
    // A blank old buffer means there is no registry record to update, so the write is told to
    // create one. This step is reached only when the import itself answered OK.
    const bool fresh = _trim(_tmpText([&] { return rt::BufGet(registry, rt::kBufOld); })).empty();
    st = rt::DataFileAssignWrite(registry, _pair(rdExp), fresh ? rt::kRelCreate : 0);
  }
  if (st >= rt::kStatusFatal) return st;
  return rt::ExpPushInt(static_cast<int16_t>(st));
}

void AcAccountReset() {
  // The pages must be closed while the flags still say they are open; clearing the flags first
  // would leave them open on their files.
  if (gEntryPage) rt::DataFileClosePage(AcFileChannel(kAcFileEntries));
  if (gPeriodPage) rt::DataFileClosePage(AcFileChannel(kAcFilePeriods));
  gEntryPage = gPeriodPage = false;
  gEntryCond.clear();
  gPeriodCond.clear();
}

}  // namespace ac

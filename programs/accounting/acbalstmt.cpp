// Balance statements: definitions, the label passes of AcFullBalance, the post-calculation,
// the template output, the balance log and AcBLabel.
#include "programs/accounting/acbalstmt.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/dir.h"
#include "platform/fname.h"
#include "programs/accounting/actext.h"
#include "runtime/core/apppath.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/progress.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

StrPair _lit(const char* s) { return rt::StrFromText(s); }

std::string _normalize(const std::string& text) {
  return _tmpText([&] { return rt::StrNormalize(_pair(text)); });
}

// The label list in kSysStrAcumX and this array belong together: the label at 1-based position p
// of the list owns element p - 1 for the current year and p - 1 + kAcPrevYearOffset for the year
// before. Reordering the list without moving the elements would give the labels each other's
// amounts.
const StrPair kAccum{kAcAccumName, 3};

std::string _labelList() { return _tmpText([] { return rt::TmpPush(rt::VarStrGet(rt::kSysStrAcumX)); }); }
Status _labelListSet(const std::string& list) {
  // The mark taken here releases the temporaries made while storing the list; the status is read
  // from the returned pair itself afterwards.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair stored = rt::VarStrSet(rt::kSysStrAcumX, _pair(list));
  rt::TmpMark(m);
  return rt::StrIsStatus(stored) ? rt::StrStatus(stored) : kStatusOk;
}

// 1-based position of a name in a comma list of names; 0 when absent.
uint16_t _position(const std::string& list, const std::string& name) {
  uint16_t p = 1;
  size_t at = 0;
  // Whole names are compared, so "A" is not found inside "AB". With the list "A,B,C" and the name
  // "B", the first turn compares "A", the second starts at offset 2 with p = 2 and answers 2. An
  // empty list answers 0 even for an empty name.
  while (at <= list.size() && !list.empty()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (list.compare(at, comma - at, name) == 0) return p;
    at = comma + 1;
    ++p;
  }
  return 0;
}

std::string _numText(int64_t n) {
  std::string t = _tmpText([&] { return rt::NumToText(n); });
  return t.empty() ? "0" : t;
}

void _log(const char* msg, std::initializer_list<rt::StrFmtArg> args) {
  // Nothing is formatted unless the trace flag is set. A line that fails to format is dropped, so
  // logging cannot change the result of a pass.
  if (!rt::VarSysTest(rt::kSysTrace, 1)) return;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair format = rt::TmpPush(rt::MsgText(msg));
  StrPair line = rt::StrFormat(0xFFFF, format, args);
  if (!rt::StrIsStatus(line)) rt::MsgLogError(line, 1);
  rt::TmpMark(m);
}

std::string _definitionTop() {
  return _tmpText([] { return rt::TmpPush(rt::DynStrTop(rt::kSlotModuleParms)); });
}

// The value of a label in the definition on top of stack 31.
std::string _labelValue(const std::string& label) {
  // The first item with the label wins and its value comes back untrimmed. AcBalanceDefParse
  // differs here: it keeps every item of a repeated label.
  for (const std::string& item : _items(_definitionTop(), ':')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    if (_trim(item.substr(0, eq)) == label) {
      return item.substr(eq + 1);
    }
  }
  return std::string();
}

// Reads a whole text file; false when it cannot be opened.
bool _readLines(const std::string& name, std::vector<std::string>* lines) {
  std::ifstream in(plat::FileNameToPosix(name), std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so a carriage return at the end of a line is removed
    // here; CRLF and LF files give the same lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
  }
  // A read error also answers false, and the lines read before it stay in *lines.
  return !in.bad();
}

}  // namespace

// Balance definitions -------------------------------------------------------------------------

// The name list formatted with a number of three digits or more would pass 25 characters: such a
// balance has no files, and saying so is the answer (an empty definition would read as a
// balance of nothing).
Status AcBalanceDefLoad(uint16_t n) {
  if (n >= 100) return kAcBalanceMissing;
  const std::string number = std::to_string(n);
  std::string names = kAcBalanceFiles;
  // The search restarts at the beginning after each replacement; it ends because the number holds
  // only digits and so cannot bring in a new "%s".
  for (size_t at; (at = names.find("%s")) != std::string::npos;) names.replace(at, 2, number);
  std::string definition;
  // Every file of the list must be found, load and hold text. One failure makes the whole balance
  // missing, so a statement is not calculated from half a definition.
  for (const std::string& name : _items(names, ',')) {
    std::string found = _tmpText([&] {
      return rt::AppFileSearch(rt::StrCopy(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentDefaultFolders)), _pair(name));
    });
    if (found.empty()) return kAcBalanceMissing;
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Status st = rt::ParmLoad(_pair(found), 0, 0);
    rt::TmpMark(m);
    if (st != kStatusOk) return kAcBalanceMissing;
    // The text is copied before ParmUnload takes the loaded parameters off the stack again, so the
    // files leave nothing behind and only the joined definition is pushed at the end.
    const std::string text = _definitionTop();
    rt::ParmUnload();
    if (text.empty()) return kAcBalanceMissing;
    // The colon is the separator at which AcBalanceDefParse and _labelValue split, so the texts of
    // several files read as one definition.
    if (!definition.empty()) definition += ':';
    definition += text;
  }
  // On success the definition stays on top of the stack, where AcBalancePass, AcBalanceAccounts
  // and AcBLabelNative look for it.
  return rt::DynStrPush(rt::kSlotModuleParms, _pair(definition));
}

// Splits a definition into its labels in the order written. Items without an equals sign or with a
// blank name are skipped. A label that occurs twice gives two entries, and a pass then adds both
// totals to the same element.
std::vector<AcLabelDef> AcBalanceDefParse(const std::string& definition) {
  std::vector<AcLabelDef> out;
  for (const std::string& item : _items(definition, ':')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    AcLabelDef def;
    def.name = _trim(item.substr(0, eq));
    if (def.name.empty()) continue;
    const std::vector<std::string> value = _items(item.substr(eq + 1), ',');
    if (!value.empty()) def.description = _normalize(value[0]);
    // The account part is itself a comma list, so it is normalized as one value first and split
    // into accounts only after that.
    if (value.size() > 1) def.accounts = _items(_normalize(value[1]), ',');
    out.push_back(std::move(def));
  }
  return out;
}

// Loads balance n and answers its label names as a comma list. A failure comes back as a pair with
// a null pointer and the status in place of the length. The definition stays loaded, so
// AcBalanceAccounts can be called next with labels from this list.
StrPair AcBalanceLabels(uint16_t n) {
  Status st = AcBalanceDefLoad(n);
  if (st != kStatusOk) return StrPair{nullptr, st};
  std::string labels;
  for (const AcLabelDef& def : AcBalanceDefParse(_definitionTop())) {
    if (!labels.empty()) labels += ',';
    labels += def.name;
  }
  return rt::TmpPush(_pair(labels));
}

// Looks each label up in the definition on top of the stack and joins the account lists. Labels
// that are unknown or have no accounts add nothing, and an account used by two labels appears
// twice.
StrPair AcBalanceAccounts(StrPair labelsPair) {
  std::string out;
  for (const std::string& label : _items(_str(labelsPair), ',')) {
    const std::vector<std::string> value = _items(_labelValue(_normalize(label)), ',');
    if (value.size() < 2) continue;
    const std::string accounts = _normalize(value[1]);
    if (accounts.empty()) continue;
    if (!out.empty()) out += ',';
    out += accounts;
  }
  return rt::TmpPush(_pair(out));
}

// Cuts the name at its last underscore again and again, nearest parent first: "A_B_C" gives "A_B"
// and then "A". An underscore in the first position does not cut, so no parent has an empty name.
std::vector<std::string> AcLabelParents(const std::string& label) {
  std::vector<std::string> out;
  std::string name = label;
  for (size_t cut; (cut = name.rfind('_')) != std::string::npos && cut > 0;) {
    name.resize(cut);
    out.push_back(name);
  }
  return out;
}

// Label values ---------------------------------------------------------------------------------

int64_t AcLabelValue(StrPair label, uint16_t offset) {
  const uint16_t p = _position(_labelList(), _str(label));
  // A label that has received no amount is not in the list and reads as 0, the same answer as for
  // an element that cannot be read.
  if (p == 0) return 0;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  int64_t value = 0;
  // Positions count from 1 and elements from 0: the third label is element 2 in the current year,
  // and element 2 + offset for the year before.
  const int16_t sub = static_cast<int16_t>(p - 1 + offset);
  if (rt::VarArrayGet(kAccum, 1, &sub) == kStatusOk) value = rt::TmpTopNumber();
  rt::TmpMark(m);
  return value;
}

// Adds an amount to a label and to all its parents, so a parent holds the sum of its children
// without a definition of its own. Posting 100 to "A_1_2" adds 100 to "A_1_2", "A_1" and "A". A
// zero amount returns at once and does not enter the label in the list.
Status AcLabelPost(const std::string& label, uint16_t offset, int64_t amount) {
  if (amount == 0) return kStatusOk;
  std::vector<std::string> names{label};
  for (std::string& parent : AcLabelParents(label)) names.push_back(std::move(parent));
  for (const std::string& name : names) {
    std::string list = _labelList();
    uint16_t p = _position(list, name);
    // A new name goes to the end of the list, which leaves the elements of the earlier labels
    // where they are. The position is then looked up in the stored list, not in the local copy, so
    // a list that was not stored whole is noticed.
    if (p == 0) {
      list += list.empty() ? name : "," + name;
      if (Status st = _labelListSet(list); st != kStatusOk) return st;
      p = _position(_labelList(), name);
      if (p == 0) return rt::kStatusInternal;
    }
    // A label past the 128th would add into the previous year's elements.
    if (p > kAcPrevYearOffset) {
      rt::ErrIncidentNote(rt::kStatusDataOutBound, _pair(name), true);
      return rt::kStatusDataOutBound;
    }
    // The limit above keeps p - 1 below kAcPrevYearOffset, so the current year's elements end just
    // before the previous year's begin.
    const uint32_t element = p - 1u + offset;
    if (Status st = rt::VarArrayAdd(kAccum, element, amount); st != kStatusOk) return st;
    _log(kAcLogLabelMsg, {_pair(name), _pair(std::to_string(element)),
                          _pair(_numText(AcLabelValue(_pair(name), offset)))});
  }
  return kStatusOk;
}

namespace {

// Adds up the accounts of one label into *total. Each item reads "account;kind": the sum function
// gives the two sides of the account, and the kind tells AcBalanceApply how they enter the total.
Status _accountsBalance(const AcLabelDef& def, StrPair from, StrPair to, uint16_t filter, const AcSumFn& sum,
                        int64_t* total) {
  if (total == nullptr) return rt::kStatusDataError;
  for (const std::string& item : def.accounts) {
    // The progress step comes before each account, and a non-zero status from it ends the pass
    // there.
    if (Status st = rt::MsgProgressStep(0, 1, rt::kStrEmpty); st != kStatusOk) return st;
    const std::vector<std::string> parts = _items(item, ';');
    const std::string account = parts.empty() ? std::string() : _normalize(parts[0]);
    // An item without a kind passes 0, which is outside the kinds 1 to 6, so AcBalanceApply
    // answers 163 and the pass stops with the item noted as an incident.
    const int16_t kind = parts.size() > 1 ? rt::StrToInt(_pair(_normalize(parts[1]))) : 0;
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    const AcBalance b = sum(_pair(account), from, to, filter);
    rt::TmpMark(m);
    if (b.status != kStatusOk) return b.status;
    if (Status st = AcBalanceApply(b.first, b.second, 0, static_cast<uint16_t>(kind), total); st != kStatusOk) {
      rt::ErrIncidentNote(st, _pair(item), true);
      return st;
    }
    // Accounts with both sides zero are left out of the log. The last number logged is the running
    // total of the label, not the account's own share.
    if (b.first != 0 || b.second != 0) {
      _log(kAcLogAccountMsg, {_pair(item), _pair(_numText(b.first)), _pair(_numText(b.second)),
                              _pair(_numText(*total))});
    }
  }
  return kStatusOk;
}

}  // namespace

Status AcBalancePass(StrPair from, StrPair to, uint16_t filter, uint16_t offset, const AcSumFn& sum) {
  // Offset 0 starts a new statement by clearing the array and the label list. The previous year's
  // pass must therefore come second: it keeps the list, so each label has the same position in
  // both years.
  if (offset == 0) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Status st = rt::ExpEvaluate(_lit("_#('CLS')"));
    rt::TmpMark(m);
    // Statuses below kStatusCancelled do not stop the pass; only a cancel or something higher
    // does.
    if (st >= rt::kStatusCancelled) return st;
    if (Status s2 = _labelListSet(std::string()); s2 != kStatusOk) return s2;
  }
  // The dates are copied because the pairs may point to temporary text, while each account takes
  // and releases marks of its own.
  const std::string fromText = _str(from), toText = _str(to);
  for (const AcLabelDef& def : AcBalanceDefParse(_definitionTop())) {
    int64_t total = 0;
    Status st = _accountsBalance(def, _pair(fromText), _pair(toText), filter, sum, &total);
    if (st == kStatusOk) st = AcLabelPost(def.name, offset, total);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Pass-wide sums -----------------------------------------------------------------------------------

namespace {

std::string _ident(const std::string& name) { return _tmpText([&] { return rt::sqlQuoteIdent(_pair(name)); }); }
std::string _column(uint16_t item) {
  std::string name = _tmpText([&] { return AcColumnName(item); });
  // Items such as "ACC_ID{%s}" carry a suffix in braces that is not part of the column name; this
  // one becomes "ACC_ID".
  const size_t brace = name.find('{');
  if (brace != std::string::npos) name.resize(brace);
  return name;
}
std::string _table(uint16_t index) {
  return _tmpText([&] { return rt::sqlQuoteIdent(rt::sqlTableName(AcFileChannel(index))); });
}
// A comparison of a field of an accounting file with a value, as the balance reads write it.
std::string _compare(uint16_t index, uint16_t item, uint16_t op, const std::string& value) {
  const uint16_t file = AcFileChannel(index);
  const std::string name = _column(item);
  // The dictionary's field type decides how the literal is written and compared. A field that the
  // dictionary does not know is treated as type 'A'.
  const uint16_t field = rt::DictFieldByName(file, _pair(name));
  const char type = field == rt::kDictNoField ? 'A' : rt::DictFieldType(file, field);
  return _tmpText([&] { return rt::sqlKeyTerm(_pair(name), op, rt::sqlFieldLiteral(_pair(value), type), type); });
}
std::string _and(const std::string& a, const std::string& b) {
  return _tmpText([&] { return rt::sqlCombineWhere(_pair(a), 1, _pair(b)); });
}

// Rows of a grouped read: the trimmed group text and its sums, added into out.
Status _grouped(const std::string& sql, bool pair, std::map<std::string, std::pair<int64_t, int64_t>>* out,
                bool second) {
  // The SQL stack variable is saved before the query and put back at the end, so a query run here
  // does not disturb the result its caller is working with.
  const int16_t kept = rt::VarSysGet(rt::kSysSqlStk);
  const int16_t slot = rt::sqlFreeResultSlot();
  if (slot < 0) return rt::kStatusDataOutBound;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status st = rt::sqlExec(_pair(sql), slot);
  rt::TmpMark(m);
  const uint32_t rows = st == kStatusOk ? rt::sqlRowCount(slot) : 0;
  for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
    std::string key = _tmpText([&] { return rt::sqlValue(r, 0, slot); });
    while (!key.empty() && key.back() == ' ') key.pop_back();
    auto& sides = (*out)[key];
    for (uint16_t c = 1; c <= (pair ? 2 : 1) && st == kStatusOk; ++c) {
      const std::string text = _tmpText([&] { return rt::sqlValue(r, c, slot); });
      Status ns = kStatusOk;
      const int64_t v = rt::NumFromText(_pair(text), &ns);
      // A paired read puts column 1 on the passive side and column 2 on the asset side. A single
      // read has one sum, and the second flag chooses its side.
      int64_t& side = (c == 2 || (!pair && second)) ? sides.second : sides.first;
      if (ns == kStatusOk) side = rt::NumAdd(side, v, &ns);
      // A number that cannot be read or added becomes kStatusExpCalcError unless its status is
      // already fatal. The return below lets just these two kinds through, so a bad amount is
      // reported.
      if (ns != kStatusOk) st = ns >= rt::kStatusFatal ? ns : rt::kStatusExpCalcError;
    }
  }
  rt::sqlClearResult(slot);
  rt::VarSysSet(rt::kSysSqlStk, kept);
  // Other statuses of the query become success; the read then simply adds no rows.
  return st >= rt::kStatusFatal || st == rt::kStatusExpCalcError ? st : kStatusOk;
}

}  // namespace

// Reads the whole range once, grouped by account, so that Sum can answer each account from memory.
// It must run before Sum and again for each new range, since it drops the earlier sums. The status
// is kept as well, and Sum hands it on.
Status AcPassSums::Load(StrPair fromPair, StrPair toPair, uint16_t filter) {
  lines_.clear();
  periods_.clear();
  codeLength_ = AcCodeLength();
  const AcBalancePlan plan = AcBalanceSplit(fromPair, toPair, rt::kStrEmpty);
  const uint16_t entries = AcFileChannel(kAcFileEntries);
  status_ = kStatusOk;
  // Reads one partial month from the entry lines. The account-type filter plays no part here; it
  // limits only the monthly records.
  auto linePiece = [&](const std::string& low, const std::string& high) {
    std::string where = _tmpText([&] { return rt::sqlKeyWhere(_pair(low), entries, 1, rt::kSqlOpGe); });
    where = _and(where, _tmpText([&] { return rt::sqlKeyWhere(_pair(high), entries, 1, rt::kSqlOpLe); }));
    const std::string amount = _ident(_column(kAcColAmount));
    // Each line names two accounts, so it is grouped twice: by the passive account into the first
    // side and by the asset account into the second. A line of 100 from one account to another
    // counts 100 once for each of them.
    for (uint16_t item : {kAcColPassAcc, kAcColAssetAcc}) {
      const std::string acc = _ident(_column(item));
      const std::string sql = "SELECT " + acc + ", SUM(" + amount + ") FROM " + _table(kAcFileEntries) +
                              (where.empty() ? "" : " WHERE " + where) + " GROUP BY " + acc + ";";
      if (status_ == kStatusOk) status_ = _grouped(sql, false, &lines_, item == kAcColAssetAcc);
    }
  };
  if (plan.head) linePiece(plan.headLow, plan.headHigh);
  if (plan.months && status_ == kStatusOk) {
    std::string where;
    // An empty monthFrom means there is no lower bound, and the condition then holds only the
    // upper month.
    if (!plan.monthFrom.empty()) where = "(" + _compare(kAcFilePeriods, kAcColPeriodDate, rt::kSqlOpGe, plan.monthFrom) + ")";
    where = _and(where, "(" + _compare(kAcFilePeriods, kAcColPeriodDate, rt::kSqlOpLe, plan.monthTo) + ")");
    if (filter == 0) {
      where = _and(where, "(" + _compare(kAcFilePeriods, kAcColAccId, rt::kSqlOpLt, std::to_string(kAcTypeLimit)) + ")");
    } else if (filter != kAcNoTypeFilter) {
      where = _and(where, "(" + _compare(kAcFilePeriods, kAcColAccId, rt::kSqlOpEq, std::to_string(filter)) + ")");
    }
    const std::string acc = _ident(_column(kAcColPeriodAcc));
    const std::string sql = "SELECT " + acc + ", SUM(" + _ident(_column(kAcColPExpired)) + "), SUM(" +
                            _ident(_column(kAcColAExpired)) + ") FROM " + _table(kAcFilePeriods) + " WHERE " + where +
                            " GROUP BY " + acc + ";";
    status_ = _grouped(sql, true, &periods_, false);
  }
  // Head and tail add into the same map, so an account with lines in both partial months gets one
  // entry holding their sum.
  if (plan.tail && status_ == kStatusOk) linePiece(plan.tailLow, plan.tailHigh);
  return status_;
}

// The records a period read of the account takes: codes of the group width (3 for an account of
// up to 3 characters, else the code length) from the account up to the account filled with 9s.
AcBalance AcPassSums::Sum(StrPair accountPair) const {
  AcBalance sum{0, 0, status_};
  // After a failed Load every account answers the same status with zero sums, so the caller cannot
  // take the zeros for a balance.
  if (status_ != kStatusOk) return sum;
  std::string account = _str(accountPair);
  while (!account.empty() && account.back() == ' ') account.pop_back();
  Status st = kStatusOk;
  // Entry lines count only for exactly this account; the widening to a range of codes below
  // applies to the period records.
  if (auto it = lines_.find(account); it != lines_.end()) {
    sum.first = it->second.first;
    sum.second = it->second.second;
  }
  // For the account "50" the width is 3 and the range runs from "50" to "509", taking "500" to
  // "509". For "5011" and a code length of 6 it runs up to "501199".
  const size_t width = account.size() <= kAcGroupWidth ? kAcGroupWidth : codeLength_;
  std::string high = account;
  if (high.size() < width) high.append(width - high.size(), '9');
  for (auto it = periods_.lower_bound(account); it != periods_.end() && it->first <= high; ++it) {
    // Text order also puts "5001" between "50" and "509". Skipping codes of another width keeps a
    // group record and the full accounts under it from being counted together.
    if (it->first.size() != width) continue;
    sum.first = rt::NumAdd(sum.first, it->second.first, &st);
    sum.second = rt::NumAdd(sum.second, it->second.second, &st);
  }
  if (st != kStatusOk) sum.status = st;
  return sum;
}

// Post-calculation -------------------------------------------------------------------------------

std::string AcPostCalcRewrite(const std::string& statement, std::string* labels) {
  static constexpr std::string_view kOpen = "_#('";
  // The first pass enters every label used as _#('name') in the list, so that a statement can
  // assign to a label that no account has posted to. With the labels "A,B", the statement
  // _#('C')=_#('A')+_#('B') makes the list "A,B,C" and is rewritten to _#(2)=_#(0)+_#(1).
  for (size_t at = statement.find(kOpen); at != std::string::npos; at = statement.find(kOpen, at + 1)) {
    const size_t start = at + kOpen.size();
    const size_t end = statement.find('\'', start);
    if (end == std::string::npos) break;
    const std::string name = statement.substr(start, end - start);
    if (!name.empty() && _position(*labels, name) == 0) *labels += labels->empty() ? name : "," + name;
  }
  // Whole quoted texts only: a name is a label when the quotes enclose exactly it.
  std::string out;
  size_t at = 0;
  while (at < statement.size()) {
    const size_t open = statement.find('\'', at);
    if (open == std::string::npos) break;
    const size_t close = statement.find('\'', open + 1);
    if (close == std::string::npos) break;
    out.append(statement, at, open - at);
    const std::string name = statement.substr(open + 1, close - open - 1);
    // The match does not depend on what stands before the quote: a quoted text equal to a label
    // becomes its index anywhere in the statement. Other quoted texts keep their quotes.
    const uint16_t p = name.empty() ? 0 : _position(*labels, name);
    if (p != 0) {
      out += std::to_string(p - 1);
    } else {
      out.append(statement, open, close - open + 1);
    }
    at = close + 1;
  }
  // Copies what follows the last complete quoted text, including a quote that is not closed.
  if (at < statement.size()) out.append(statement, at, std::string::npos);
  return out;
}

Status AcPostCalc(uint16_t n) {
  if (n == 0) return kStatusOk;
  const std::string name = "POSTCLC" + std::to_string(n) + "$";
  const std::string statement = _tmpText([&] {
    rt::VarPush(_pair(name));
    return rt::TmpTop();
  });
  // A statement variable that is empty means there is nothing to calculate, and that is a success.
  if (statement.empty()) return kStatusOk;
  std::string labels = _labelList();
  const std::string rewritten = AcPostCalcRewrite(statement, &labels);
  // The extended list is stored before the statement runs, so the elements it fills can be read by
  // label name afterwards.
  if (Status st = _labelListSet(labels); st != kStatusOk) return st;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status st = rt::ExpExecStmt(_pair(rewritten));
  rt::TmpMark(m);
  return st;
}

// Template output ----------------------------------------------------------------------------------

Status AcTemplateWrite(StrPair filePair, StrPair tagPair) {
  const std::string file = _str(filePair), tag = _str(tagPair);
  // The template has the same name and extension as the output file but is looked for in the
  // default folder.
  const std::string name = _tmpText([&] { return rt::AppPathSplit(_pair(file), rt::kPathName | rt::kPathExt); });
  const std::string templ = _tmpText([&] { return rt::AppPathJoin(_pair(name), rt::kAppPathDefault); });
  const std::string outPosix = plat::FileNameToPosix(file), templPosix = plat::FileNameToPosix(templ);
  std::error_code ec1, ec2;
  // weakly_canonical also accepts a path whose last parts do not exist yet, which is the case for
  // an output written the first time. Comparing resolved paths finds the same file under two
  // spellings.
  const auto outCanon = std::filesystem::weakly_canonical(outPosix, ec1);
  const auto templCanon = std::filesystem::weakly_canonical(templPosix, ec2);
  if (file.empty() || ec1 || ec2 || outCanon == templCanon) {
    // Writing over the template would lose it for every later statement.
    rt::ErrIncidentNote(rt::kStatusDataError, _pair(file), true);
    return rt::kStatusDataError;
  }
  std::vector<std::string> templateLines, outputLines;
  if (!_readLines(templ, &templateLines)) {
    rt::ErrIncidentNote(rt::kStatusFileNotFound, _pair(templ), true);
    return rt::kStatusFileNotFound;
  }
  const bool haveOutput = _readLines(file, &outputLines);
  std::string text;
  // The result has one line for each template line. Lines with the tag are expanded from the
  // template; the others are kept from the existing output, or taken from the template when there
  // is none. Calls with different tags can so fill one file in stages, for example first the lines
  // marked T1 and then those marked T2.
  for (size_t i = 0; i < templateLines.size(); ++i) {
    std::string line = templateLines[i];
    if (!tag.empty() && line.find(tag) != std::string::npos) {
      uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      StrPair expanded = rt::FmtExpand(_pair(line), rt::kFmtExpandPlain);
      if (rt::StrIsStatus(expanded)) {
        Status st = rt::StrStatus(expanded);
        rt::TmpMark(m);
        return st;
      }
      line = _str(expanded);
      rt::TmpMark(m);
    } else if (haveOutput) {
      // An output shorter than the template gets blank lines here, which keeps the later lines at
      // their template positions.
      line = i < outputLines.size() ? outputLines[i] : std::string();
    }
    text += line;
    text += "\r\n";
  }
  // The file is replaced only after the whole text is built, so a line that fails to expand leaves
  // the existing output as it was.
  if (int err = plat::DirFileReplace(file, text); err != 0) {
    rt::ErrIncidentNote(rt::kStatusWriteError, _pair(file), true);
    return rt::kStatusWriteError;
  }
  return kStatusOk;
}

// AcBLabel -------------------------------------------------------------------------------------------

Status AcBLabelCompare(StrPair op, int64_t current1, int64_t current2, int64_t previous1, int64_t previous2,
                       int16_t* result) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const uint16_t n = rt::StrListFind(_lit(kAcBLabelOperators), op, ',');
  rt::TmpMark(m);
  *result = 0;
  // The case numbers are positions in kAcBLabelOperators, so its order must not change alone.
  // Position 0 answers success with result 0, and the positions not handled here are syntax
  // errors. One year is enough for a 1: with >=, current values 10 and 20 fail, but previous
  // values 5 and 3 still give 1.
  switch (n) {
    case 0:
      return kStatusOk;
    case 3:  // >=
      *result = current1 >= current2 || previous1 >= previous2 ? 1 : 0;
      return kStatusOk;
    case 4:  // <
      *result = current1 < current2 || previous1 < previous2 ? 1 : 0;
      return kStatusOk;
    default:
      return rt::kStatusSyntaxError;
  }
}

// Natives -----------------------------------------------------------------------------------------------

Status AcFullBalanceNative(const rt::FnArgKinds& kinds) {
  rt::MsgLogStart(_lit(kAcBalanceLog));
  if (Status st = rt::FnArgCheck(2, 6, kinds); st != kStatusOk) return st;
  const uint16_t count = kinds.Count();
  int16_t filter = 0, post = 0;
  StrPair fromP = rt::kStrEmpty, toP = rt::kStrEmpty, fileP = rt::kStrEmpty, tagP = rt::kStrEmpty;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // Taken from the last to the first: each fetch drops the arguments above it.
  Status st = kStatusOk;
  if (count >= 6) st = rt::FnArgInt(6, kinds, 0, &post);
  if (st == kStatusOk && count >= 5) st = rt::FnArgStr(5, kinds, rt::kStrEmpty, &tagP);
  if (st == kStatusOk && count >= 4) st = rt::FnArgStr(4, kinds, rt::kStrEmpty, &fileP);
  if (st == kStatusOk && count >= 3) st = rt::FnArgInt(3, kinds, 0, &filter);
  if (st == kStatusOk) st = rt::FnArgStr(2, kinds, rt::kStrEmpty, &toP);
  if (st == kStatusOk) st = rt::FnArgStr(1, kinds, rt::kStrEmpty, &fromP);
  // The arguments are copied before the mark is released, because the pairs may point to temporary
  // text.
  const std::string from = _str(fromP), to = _str(toP), file = _str(fileP), tag = _str(tagP);
  rt::TmpMark(m);
  if (st != kStatusOk) return st;
  // Each pass reads its range once for every account of the definition.
  AcPassSums pass;
  // The two dates and the filter are ignored here because Load has already fixed them. Each
  // AcBalancePass below therefore needs a Load with the same range just before it.
  const AcSumFn sum = [&pass](StrPair account, StrPair, StrPair, uint16_t) { return pass.Sum(account); };
  const uint16_t flt = static_cast<uint16_t>(filter);
  // The popup the account steps open is this call's own: it goes when the passes end.
  const bool popupBefore = rt::MsgProgressActive();
  st = pass.Load(_pair(from), _pair(to), flt);
  if (st == kStatusOk) st = AcBalancePass(_pair(from), _pair(to), flt, 0, sum);
  if (st == kStatusOk) {
    auto yearBack = [](const std::string& date) {
      const int32_t back = rt::DateAdd(_pair(date), -1, rt::kDateYear);
      // A date that cannot be moved back is used unchanged.
      return back == 0 ? date : _tmpText([&] { return rt::DateText(back); });
    };
    // An empty start date stays empty, so the previous year's range is open at the same end.
    const std::string from1 = from.empty() ? from : yearBack(from), to1 = yearBack(to);
    st = pass.Load(_pair(from1), _pair(to1), flt);
    if (st == kStatusOk) st = AcBalancePass(_pair(from1), _pair(to1), flt, kAcPrevYearOffset, sum);
  }
  // The popup is closed on failure too, but one that was already open belongs to the caller and
  // stays.
  if (!popupBefore) rt::MsgProgressClose();
  if (st == kStatusOk) st = rt::ExpPushNum(rt::NumFromInt(1));
  // The post-calculation runs once both years are in the array, and the template is written after
  // it, so its lines are expanded from the adjusted values.
  if (st == kStatusOk && post != 0) st = AcPostCalc(static_cast<uint16_t>(post));
  if (st == kStatusOk && !file.empty()) st = AcTemplateWrite(_pair(file), _pair(tag));
  return st;
}

Status AcBLabelNative(const rt::FnArgKinds& kinds) {
  const uint16_t count = kinds.Count();
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair args[3] = {rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty};
  Status st = kStatusOk;
  // The arguments are fetched from the last to the first, as in AcFullBalanceNative. The loop
  // handles at most three, and the count itself is judged further down.
  for (uint16_t n = count < 3 ? count : 3; n >= 1 && st == kStatusOk; --n) {
    st = rt::FnArgStr(n, kinds, rt::kStrEmpty, &args[n - 1]);
  }
  const std::string label = _str(args[0]), op = _str(args[1]), label2 = _str(args[2]);
  rt::TmpMark(m);
  if (st != kStatusOk) return st;
  // The system variable holds the offset of the second set of values, which plays the part of the
  // previous year in both forms of the call.
  const uint16_t lb = static_cast<uint16_t>(rt::VarSysGet(rt::kSysLB));
  int16_t result = 0;
  if (count == 1) {
    // With one argument the answer is 1 when the label has a value in either set, so a label that
    // came to zero this year still counts if it had an amount before.
    result = AcLabelValue(_pair(label), 0) != 0 || AcLabelValue(_pair(label), lb) != 0 ? 1 : 0;
    const std::vector<std::string> value = _items(_labelValue(label), ',');
    const std::string description = value.empty() ? std::string() : _normalize(value[0]);
    uint16_t m2 = rt::TmpMark(rt::kTmpCurrent);
    // The label's description is stored whatever the result is. A label that the loaded definition
    // does not have stores an empty text, which replaces the one from an earlier call.
    StrPair stored = rt::VarStrSet(rt::kSysStrLText, _pair(description));
    rt::TmpMark(m2);
    if (rt::StrIsStatus(stored)) return rt::StrStatus(stored);
  } else if (count == 3) {
    st = AcBLabelCompare(_pair(op), AcLabelValue(_pair(label), 0), AcLabelValue(_pair(label2), 0),
                         AcLabelValue(_pair(label), lb), AcLabelValue(_pair(label2), lb), &result);
    if (st != kStatusOk) return st;
  } else {
    return rt::kStatusSyntaxError;
  }
  return rt::ExpPushNum(rt::NumFromInt(result));
}

}  // namespace ac

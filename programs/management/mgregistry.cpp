// The registry actions.
#include "programs/management/mgregistry.h"

#include <string>
#include <vector>

#include "programs/accounting/actext.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/cond.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace mg {

namespace {

using namespace ac::text;

using rt::kStatusOk;

// Tells callers whether to read a parameter from the current screen or from the top of the
// parameter stack; the hook's actions work in both settings.
bool _screenCurrent() { return rt::ScreenRecordAt(rt::ScreenCountersRef().currentScreen) != nullptr; }

// Item of a parameter of the current screen (with no screen, of the parameter stack's top), its
// [..] groups valued as literals of the language.
std::string _param(uint16_t n, int16_t item, Status* st) {
  const std::string text =
      _tmpText([&] { return _screenCurrent() ? rt::ScreenParam(n, item) : rt::ScreenParamStacked(n, item); });
  // A blank parameter answers "" and leaves *st as it was, so the caller must set st to kStatusOk
  // beforehand and test it afterwards: "" alone does not tell an absent parameter from a failed
  // expansion.
  if (_trim(text).empty()) return std::string();
  rt::TmpScope scope;
  StrPair expanded = rt::FmtExpand(_pair(text), rt::kFmtExpandPlain | rt::kFmtExpandLiteral);
  if (rt::StrIsStatus(expanded)) {
    *st = rt::StrStatus(expanded);
    return std::string();
  }
  return _trim(_str(expanded));
}

// Runs one statement of the language. An empty one succeeds without running, and a status below
// kStatusCancelled is answered as kStatusOk, so callers see only the statuses that must stop them.
Status _exec(const std::string& statement) {
  if (statement.empty()) return kStatusOk;
  rt::TmpScope scope;
  const Status st = rt::ExpExecStmt(_pair(statement));
  return st >= rt::kStatusCancelled ? st : kStatusOk;
}

uint16_t _current() { return rt::VarSysGet(rt::kSysCurFil); }

void _showMessage(const char* code) {
  rt::TmpScope scope;
  rt::MsgBox(rt::MsgText(code), rt::kStrEmpty, rt::kMsgBoxWarning);
}

std::string _keyOf(uint16_t file, uint16_t key) {
  return _tmpText([&] { return rt::BufKeyValue(file, key); });
}

// The exact SQL of a condition on file; 147 for one the SQL cannot say whole.
Status _exactSql(uint16_t file, const std::string& condition, std::string* sql) {
  // Cleared first, so a blank condition gives an empty clause, which adds no restriction of its
  // own.
  sql->clear();
  if (_trim(condition).empty()) return kStatusOk;
  bool exact = false;
  rt::TmpScope scope;
  StrPair text = rt::DataFileCondTranslate(file, _pair(condition), rt::kCondForSet, &exact);
  if (rt::StrIsStatus(text)) return rt::StrStatus(text);
  // An approximate translation is refused because MgUpdateChecked counts with the condition itself
  // but updates with this SQL; if the two differed, the row changed might not be the row counted.
  if (!exact) return rt::ErrIncidentNote(rt::kStatusSyntaxError, _pair(condition), false);
  *sql = _str(text);
  return kStatusOk;
}

// Payment lines (code 9) -------------------------------------------------------------------------------

// The last N_LINE stored under the value of SET$ on key INDEX%; 0 when none.
Status _lastLine(uint16_t file, int64_t* last) {
  *last = 0;
  Status st = kStatusOk;
  const std::string value = _param(rt::kParmSet, 0, &st);
  if (st != kStatusOk) return st;
  std::string key;
  // SET$ is an expression of the language: its expanded text is evaluated here, and the result is
  // the key value to look for.
  if (!value.empty()) {
    rt::TmpScope scope;
    StrPair v = rt::ExpEvalStr(_pair(value));
    if (rt::StrIsStatus(v)) return rt::StrStatus(v);
    key = _str(v);
  }
  const uint16_t line = rt::DictLineField(file);
  // With no key value or no line field in the dictionary there is nothing to search, so last stays
  // 0 and the first grid row is numbered 1.
  if (_trim(key).empty() || line == 0) return kStatusOk;
  int16_t index = rt::ScreenParamInt(rt::kParmIndex, 0);
  if (index <= 0) index = 1;
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  // Loading page rows below overwrites the file's current record, so its state is kept here and
  // put back before returning, whether or not the select succeeded.
  const rt::DataFileState kept = rt::DataFileSnapshot(file);
  // The same key is given as both ends of the range, so the page holds rows of that one value.
  st = rt::DataFileSelectPage(file, static_cast<uint16_t>(index), _pair(key), _pair(key), rt::kScanPageRows,
                              rt::kSqlOpGe, rt::kStrEmpty);
  if (st == kStatusOk) {
    for (uint32_t r = 0; r < rt::DataFilePageRows(file); ++r) {
      if (rt::DataFileLoadPageRow(file, rt::kLoadCurrent, r) != kStatusOk) continue;
      rt::TmpScope scope;
      const int64_t n = rt::StrToInt(rt::StrTrim(rt::BufFieldText(file, line), rt::kTrimBoth));
      // The highest number is kept instead of the last one read, so the result does not depend on
      // the order of the rows: 1, 3, 2 gives 3.
      if (n > *last) *last = n;
    }
    rt::DataFileClosePage(file);
  }
  rt::DataFileSnapshot(file, kept);
  // End of file means no line is stored yet, which is a normal answer with last at 0.
  return st == rt::kStatusEndOfFile ? kStatusOk : st;
}

// Updates the record that has the key value now in the file's buffer. With tellMissing, a data
// error (blank key, or a count other than one) is noted with the value, shown to the user and
// answered as success, so the remaining rows still run; otherwise it goes back to the caller.
Status _updateByKey(uint16_t file, uint16_t key, const std::string& assignments, bool tellMissing) {
  const std::string value = _keyOf(file, key);
  const Status st = MgUpdateChecked(file, key, _pair(value), rt::kStrEmpty, _pair(assignments));
  if (st == rt::kStatusDataError && tellMissing) {
    rt::ErrIncidentNote(st, _pair("(" + _trim(value) + ")"), false);
    rt::MsgBoxStatus(st);
    return kStatusOk;
  }
  return st;
}

Status _paymentLines() {
  const uint16_t file = _current();
  rt::GridRecord* g = rt::GridSlotGet(rt::kGridCurrent);
  if (file == 0 || g == nullptr) return rt::kStatusDataError;
  int64_t last = 0;
  Status st = _lastLine(file, &last);
  if (st != kStatusOk) return st;
  // The action code is read once and kept unevaluated, because it is evaluated again for each row
  // against that row's values.
  const std::string code = _tmpText([] {
    return _screenCurrent() ? rt::ScreenParam(rt::kParmRdCond, 0) : rt::ScreenParamStacked(rt::kParmRdCond, 0);
  });
  const uint16_t rows = g->rowCount;
  for (uint16_t r = 1; r <= rows && st < rt::kStatusCancelled; ++r) {
    // The slot is fetched again on each turn, since the work of the row before may have dropped
    // the grid and left the old pointer stale.
    g = rt::GridSlotGet(rt::kGridCurrent);
    if (g == nullptr) return rt::kStatusDataError;
    // The row must be current before the row write, which is told only to use the current grid.
    g->currentRow = r;
    {
      rt::TmpScope scope;
      st = rt::MovsLinsRowWrite(file, rt::kGridCurrent, rt::kStrEmpty);
    }
    // A lower status that is not kStatusOk stays in st; _param does not reset it, so the cases
    // below then skip their work for this row and the loop goes on to the next.
    if (st >= rt::kStatusCancelled) break;
    // Set before the action code and the assignments are evaluated, so both can use it. With 7 as
    // the last stored line, grid row 1 gets 8 and row 3 gets 10; rows without an action use up a
    // number too.
    rt::VarSysSet(rt::kSysLNum, static_cast<uint16_t>(last + r));
    int16_t action = 0;
    {
      rt::TmpScope scope;
      action = _trim(code).empty() ? 0 : rt::ExpEvalInt(_pair(code));
    }
    switch (action) {
      case kMgPayInsert: {
        const std::string values = _param(rt::kParmWrExp, 1, &st);
        // Leaves the switch only; the loop condition then decides whether the status ends the
        // whole run.
        if (st != kStatusOk) break;
        rt::TmpScope scope;
        st = rt::DataFileAssignWrite(file, _pair(values), rt::kRelCreate);
        break;
      }
      case kMgPayDeleteRedundant: {
        const std::string condition = _param(rt::kParmWrExp, 4, &st);
        if (st == kStatusOk) st = MgDeleteRedundant(file, _pair(condition));
        break;
      }
      case kMgPayUpdateChecked: {
        const std::string assignments = _param(rt::kParmWrExp, 2, &st);
        if (st == kStatusOk) st = _updateByKey(file, 1, assignments, false);
        break;
      }
      case kMgPayUpdateKey1:
      case kMgPayUpdateKey3: {
        const std::string assignments = _param(rt::kParmWrExp, 1, &st);
        if (st == kStatusOk) st = _updateByKey(file, action == kMgPayUpdateKey1 ? 1 : 3, assignments, true);
        break;
      }
      default:
        break;
    }
  }
  // Success is kStatusTrue, not kStatusOk, and MgRegistryHook returns on anything but kStatusOk,
  // so list items after this one are not run.
  return st >= rt::kStatusCancelled ? st : rt::kStatusTrue;
}

// Registry and invoice writes -----------------------------------------------------------------------------

Status _registryWrite() {
  Status st = kStatusOk;
  const std::string set = _param(rt::kParmSet, 0, &st);
  const std::string write = st == kStatusOk ? _param(rt::kParmWrExp, 0, &st) : std::string();
  if (st != kStatusOk) return st;
  int16_t c = 0;
  if (!set.empty()) {
    rt::TmpScope scope;
    // Evaluated before the write statement runs, so the choice between insert and update rests on
    // the values as they were before that statement changed them.
    c = rt::ExpEvalInt(_pair(set));
  }
  st = _exec(write);
  // Without SET$ the action is the statement alone and no registry record is written.
  if (st != kStatusOk || set.empty()) return st;
  rt::TmpScope scope;
  return rt::DataFileWrite(c != 0 ? rt::kWriteInsert | rt::kWriteApply : rt::kWriteUpdate | rt::kWriteReverse,
                           kMgRegistryFiles[0], rt::kStrEmpty, rt::kStrEmpty);
}

Status _invoiceWrite() {
  Status st = kStatusOk;
  const std::string set = _param(rt::kParmSet, 0, &st);
  if (st != kStatusOk) return st;
  // Without SET$ the number check counts as passed, but the loop below then runs only the
  // statements and writes no record.
  Status c = rt::kStatusTrue;
  if (!set.empty()) {
    rt::TmpScope scope;
    c = rt::ExpEvalCond(_pair(set));
    if (c >= rt::kStatusCancelled) return c;
  }
  // Here a false condition means the number is taken, the reverse of MgInvoiceCheck. Nothing is
  // written, yet the answer is kStatusOk, so the hook goes on with its next item.
  if (c == kStatusOk) {
    _showMessage(kMgMsgNumberExists);
    return kStatusOk;
  }
  const uint16_t flags = c == rt::kStatusTrue ? rt::kWriteApply : rt::kWriteInsert | rt::kWriteApply;
  // The header goes before the lines. Each statement runs just before its write, so the write
  // takes the values it has set, and a failure in the header pass leaves the lines pass undone.
  for (uint16_t parm : {rt::kParmWriteCab0, rt::kParmWriteLins}) {
    const std::string statement = _param(parm, 0, &st);
    if (st == kStatusOk) st = _exec(statement);
    if (st == kStatusOk && !set.empty()) {
      rt::TmpScope scope;
      st = rt::DataFileWrite(flags, kMgRegistryFiles[1], rt::kStrEmpty, rt::kStrEmpty);
    }
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Deletes ------------------------------------------------------------------------------------------------

Status _invoiceDelete() {
  const uint16_t current = _current();
  if (current == 0) return rt::kStatusDataError;
  std::string lineKey;
  {
    rt::TmpScope scope;
    StrPair full = rt::BufKeyValue(current, 1);
    if (!rt::StrIsStatus(full)) lineKey = _str(rt::MovsLinsKeyOf(current, 1, full, -1));
  }
  // A key that could not be built also arrives here as blank; the action then ends without
  // deleting the lines or the registry record.
  if (_trim(lineKey).empty()) return kStatusOk;
  const uint16_t lines = kMgRegistryFiles[1];
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  const rt::DataFileState kept = rt::DataFileSnapshot(lines);
  Status st = rt::DataFileDeleteCascade(lines, 1, _pair(lineKey), rt::_lit(rt::kRelOptionNone), rt::kStrEmpty, 0);
  rt::DataFileSnapshot(lines, kept);
  // The registry record is deleted only after its lines, so a failed line delete leaves it in
  // place.
  if (st >= rt::kStatusCancelled) return st;
  return MgRegDelete(kMgRegistryFiles[0]);
}

Status _registryDelete() {
  const Status st = MgRegDelete(kMgRegistryFiles[0]);
  if (st == kStatusOk) return st;
  // Whatever status MgRegDelete gave is replaced by kStatusQuiet with the registry message noted;
  // a blank related key does not come here, as MgRegDelete answers kStatusOk for it.
  rt::ErrIncidentNote(rt::kStatusQuiet, rt::MsgText(kMgMsgRegistryMissing), false);
  return rt::kStatusQuiet;
}

// Runs the action of a code computed by MgRegistryHook. Only code 15 uses the file name, and a
// code without a case is a data error.
Status _action(uint16_t code, const std::string& fileName) {
  switch (code) {
    case 5:
      return MgInvoiceCheck();
    case 9:
      return _paymentLines();
    case 10:
      return _registryWrite();
    case 11:
      return _invoiceWrite();
    case 13:
      return _registryDelete();
    case 14:
      return _invoiceDelete();
    case 15: {
      const uint16_t file = fileName.empty() ? 0 : rt::DictFileOfLastItem(_pair(fileName));
      if (file == 0) return rt::kStatusDataError;
      return MgRegDelete(file);
    }
    default:
      return rt::kStatusDataError;
  }
}

}  // namespace

Status MgInvoiceCheck() {
  Status st = kStatusOk;
  const std::string set = _param(rt::kParmSet, 0, &st);
  if (st != kStatusOk || set.empty()) return st;
  Status c = kStatusOk;
  {
    rt::TmpScope scope;
    c = rt::ExpEvalCond(_pair(set));
  }
  if (c >= rt::kStatusCancelled) return c;
  if (c != rt::kStatusTrue) return kStatusOk;
  _showMessage(kMgMsgNumberExists);
  // The error makes MgRegistryHook stop, so later items of the list do not run once the number is
  // known to exist.
  return rt::kStatusDataError;
}

// Changes exactly one record or none: the SQL is prepared first, then the rows are locked, counted
// and updated in one transaction. Each return before Commit leaves the transaction uncommitted.
Status MgUpdateChecked(uint16_t file, uint16_t key, StrPair value, StrPair condition, StrPair assignments) {
  if (_trim(_str(value)).empty()) return rt::kStatusDataError;
  std::string where, setList;
  Status st = _exactSql(file, _str(condition), &where);
  if (st != kStatusOk) return st;
  {
    rt::TmpScope scope;
    StrPair set = rt::DataFileCondListToSql(file, assignments);
    if (rt::StrIsStatus(set)) return rt::StrStatus(set);
    setList = _str(set);
    StrPair keyWhere = rt::sqlKeyWhere(value, file, key, rt::kSqlOpEq);
    where = _str(rt::sqlCombineWhere(keyWhere, 1, _pair(where)));
  }
  rt::SqlTransaction tx;
  st = tx.status();
  if (st != kStatusOk) return st;
  // The rows of the value are held from the count to the update, so that the row counted is
  // the row changed.
  int64_t locked = 0;
  st = rt::DataFileLockRows(file, key, value, &locked);
  if (st != kStatusOk) return st;
  int64_t count = 0;
  st = rt::DataFileCount(file, key, value, value, condition, &count);
  if (st != kStatusOk) return st;
  // No match and several matches are refused alike, before any row is changed.
  if (count != 1) return rt::kStatusDataError;
  int64_t rows = 0;
  {
    rt::TmpScope scope;
    st = rt::sqlUpdate(file, _pair(setList), _pair(where), &rows);
  }
  if (st != kStatusOk) return st;
  // The count promised one row, so any other number changed is an internal error and is not
  // committed.
  if (rows != 1) return rt::kStatusInternal;
  return tx.Commit();
}

Status MgDeleteRedundant(uint16_t file, StrPair condition) {
  const std::string value = _keyOf(file, 1);
  if (_trim(value).empty()) return rt::kStatusDataError;
  int64_t count = 0;
  Status st = rt::DataFileCount(file, 1, _pair(value), _pair(value), condition, &count);
  if (st != kStatusOk) return st;
  // Finding nothing to delete is told to the user but is not a failure, so the payment rows that
  // follow still run.
  if (count == 0) {
    rt::MsgBoxStatus(rt::kStatusNoData);
    return kStatusOk;
  }
  // A single record is deleted without asking. For three, "%s" in the message becomes "3" and the
  // user must confirm; a refusal deletes nothing and still answers kStatusOk.
  if (count > 1) {
    rt::TmpScope scope;
    const std::string number = std::to_string(count);
    const std::string text = _str(rt::MsgText(kMgMsgRedundant));
    std::string question = text;
    const size_t at = question.find("%s");
    if (at != std::string::npos) question.replace(at, 2, number);
    if (!rt::MsgBoxAsk(_pair(question), true)) return kStatusOk;
  }
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  const rt::DataFileState kept = rt::DataFileSnapshot(file);
  int64_t rows = 0;
  st = rt::DataFileDeleteWhere(file, 1, _pair(value), condition, &rows);
  rt::DataFileSnapshot(file, kept);
  return st < rt::kStatusCancelled ? kStatusOk : st;
}

// Deletes the records of t tied to the current file's record by relation 1: the relation's key
// expression is evaluated on the current values, and the result is looked up in t by the
// relation's target key.
Status MgRegDelete(uint16_t t) {
  const uint16_t current = _current();
  if (current == 0) return rt::kStatusIndexCmdError;
  const std::string expr = _tmpText([&] { return rt::RelKeyExpr(current, t, 1); });
  const uint16_t key = rt::RelTargetKey(current, t, 1);
  if (_trim(expr).empty() || key == 0) return rt::kStatusIndexCmdError;
  std::string value;
  {
    rt::TmpScope scope;
    StrPair v = rt::ExpEvalStr(_pair(expr));
    if (rt::StrIsStatus(v)) return rt::StrStatus(v);
    value = _str(v);
  }
  // A blank value would name every record of the file.
  if (_trim(value).empty()) return kStatusOk;
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  const rt::DataFileState kept = rt::DataFileSnapshot(t);
  const Status st = rt::DataFileDeleteCascade(t, key, _pair(value), rt::kStrEmpty, rt::kStrEmpty, 0);
  rt::DataFileSnapshot(t, kept);
  // Statuses up to and including kStatusQuiet count as done; only higher ones reach the caller.
  return st > rt::kStatusQuiet ? st : kStatusOk;
}

Status MgRegistryHook(StrPair text) {
  const std::vector<std::string> items = _items(_str(text), ',');
  // The stage is read once, so all items of the list use the same one even if an action changes
  // the variable.
  const int32_t stage = rt::VarSysGet(rt::kSysAux);
  for (const std::string& raw : items) {
    const std::string item = _trim(raw);
    const size_t blank = item.find(' ');
    const std::string word = item.substr(0, blank);
    const std::string fileName = blank == std::string::npos ? std::string() : _trim(item.substr(blank + 1));
    uint16_t position = 0;
    {
      rt::TmpScope scope;
      position = rt::StrListFind(rt::_lit(kMgRegistryWords), _pair(word), ',');
    }
    // Each stage moves the codes on by three: the third word gives 9 at stage 3 (payment lines)
    // and 15 at stage 5 (delete in the named file). An unknown word gives 0, and stage 0 gives 0
    // or less for the first three words; both are refused below.
    const int32_t code = position == 0 ? 0 : position + 3 * (stage - 1);
    const Status st = code <= 0 ? rt::kStatusDataError : _action(static_cast<uint16_t>(code), fileName);
    // The first status other than kStatusOk ends the list; what earlier items did is not undone
    // here.
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

}  // namespace mg

// Year closing and its undo.
#include "programs/accounting/acyearclose.h"

#include <string>
#include <vector>

#include "programs/accounting/acaccount.h"
#include "programs/accounting/acbalance.h"
#include "programs/accounting/acbalstmt.h"
#include "programs/accounting/acshell.h"
#include "programs/accounting/actext.h"
#include "platform/dir.h"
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
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/data/transfer.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screen.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

Status _note(Status status, const std::string& what) {
  rt::ErrIncidentNote(status, _pair(what), true);
  return status;
}

std::string _var(const char* name) {
  return _tmpText([&] { return rt::ExpEvalStr(_pair(name)); });
}

Status _setVar(const std::string& name, const std::string& value) {
  rt::TmpScope scope;
  return rt::VarAssign(_pair(name), _pair(value));
}

std::string _msg(const char* code) {
  return _tmpText([&] { return rt::MsgText(code); });
}

std::string _shortText(Status st) {
  return _tmpText([&] { return rt::ErrShortText(st); });
}

// A number as the program writes it: its decimals, "0" for none.
std::string _number(int64_t n) {
  const std::string text = _tmpText([&] { return rt::NumToText(n); });
  return text.empty() ? "0" : text;
}

std::string _dateAdd(const std::string& date, int32_t amount, uint16_t unit) {
  const int32_t d = rt::DateAdd(_pair(date), amount, unit);
  return _tmpText([&] { return rt::DateText(d); });
}

bool _isDate(const std::string& text) {
  if (text.size() != rt::kDateTextLength || text.find_first_not_of("0123456789") != std::string::npos) return false;
  return rt::DateValid(rt::DateTextPart(_pair(text), rt::kDateWhole));
}

void _log(const std::string& line) {
  rt::TmpScope scope;
  rt::MsgLogError(_pair(line), 1);
}

// The step's log line: its format with the text in parentheses.
void _logStep(uint16_t step, const std::string& text) {
  std::string line = kAcCloseFormats[step - 1];
  line.replace(line.find("%s"), 2, "(" + text + ")");
  _log(line);
}

// The title of a step as the popup shows it: its log format without the line end and the text.
std::string _stepTitle(uint16_t step) {
  std::string title = kAcCloseFormats[step - 1];
  title.erase(0, 2);
  title.erase(title.find(" %s"));
  return title;
}

std::string _item(const char* list, uint16_t n) {
  const std::vector<std::string> items = _items(list, ',');
  return n >= 1 && n <= items.size() ? items[n - 1] : std::string();
}

// The full name of a parameter of the running module, for the incidents.
std::string _paramName(uint16_t n) {
  return _tmpText([&] { return rt::ParmVarName(n); });
}

// Takes the files the closing writes, for the open transaction: entry saves of other users
// wait until it ends (so that no line is saved into a year half closed) and a second closing
// waits for the first and then finds its lines. Readers go on. The order is an entry save's.
Status _lockTables() {
  for (uint16_t index : {kAcFileEntries, kAcFileAccounts, kAcFilePeriods}) {
    rt::TmpScope scope;
    const std::string table = _str(rt::sqlQuoteIdent(rt::sqlTableName(AcFileChannel(index))));
    const std::string sql = "LOCK TABLE " + table + " IN SHARE ROW EXCLUSIVE MODE;";
    if (Status st = rt::sqlExecText(_pair(sql)); st != kStatusOk) return st;
  }
  return kStatusOk;
}

// The lines of the entries file dated date that meet condition (checked on each row as the
// 4GL reads it), as "date entry/line" texts; at most limit are named, *count gets them all.
Status _linesOf(const std::string& date, const std::string& condition, size_t limit, std::vector<std::string>* named,
                int64_t* count) {
  *count = 0;
  const uint16_t file = AcFileChannel(kAcFileEntries);
  const uint16_t level = rt::DataFilePageLevel(file);
  Status st = rt::DataFileSelectPage(file, 1, _pair(date), _pair(date), 65535, rt::kSqlOpGe, _pair(condition));
  if (st == rt::kStatusEndOfFile) return kStatusOk;
  if (st != kStatusOk) return st;
  const std::string entry = _tmpText([] { return AcColumnName(kAcColEntry); });
  const uint32_t rows = rt::DataFilePageRows(file);
  for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
    if (st != kStatusOk) break;
    const Status holds = rt::ExpEvalCond(_pair(condition));
    if (holds >= rt::kStatusCancelled) {
      st = holds;
      break;
    }
    if (holds != rt::kStatusTrue) continue;
    ++*count;
    if (named->size() < limit) {
      rt::TmpScope scope;
      const uint16_t f = rt::DictFieldByName(file, _pair(entry));
      const uint16_t line = rt::DictFieldByName(file, _pair("N_LINE"));
      std::string text = date + " " + _trim(_str(rt::BufFieldText(file, f)));
      if (line != rt::kDictNoField) text += "/" + _trim(_str(rt::BufFieldText(file, line)));
      named->push_back(text);
    }
  }
  while (rt::DataFilePageLevel(file) > level) rt::DataFileClosePage(file);
  return st;
}

// The initial-parameter file with a new FAPE$, written whole beside the file (its statements
// kept) and put in place only once the closing's records are committed: a failure before
// leaves the old file, and the new one replaces it by a rename.
struct FiscalStartFile {
  std::string path;
  std::string pending;
  std::string old;  // FAPE$ before
};

void _fiscalStartAbandon(const FiscalStartFile& f);

Status _fiscalStartPrepare(const std::string& date, FiscalStartFile* f) {
  f->old = _var("FAPE$");
  {
    const std::string name = _item(kAcParamFiles, 3);
    rt::TmpScope scope;
    StrPair expanded = rt::AppPathExpand(_pair(name));
    if (rt::StrIsStatus(expanded) || expanded.len == 0) return _note(rt::kStatusFileNotFound, name);
    f->path = _str(expanded);
  }
  f->pending = f->path + ".new";
  if (plat::DirExists(f->path)) {
    if (plat::DirFileCopy(f->path, f->pending, false) != 0) return _note(rt::kStatusWriteError, f->pending);
  } else if (plat::DirExists(f->pending) && plat::DirFileDelete(f->pending) != 0) {
    return _note(rt::kStatusWriteError, f->pending);
  }
  Status st = _setVar("FAPE$", date);
  if (st == kStatusOk) {
    rt::TmpScope scope;
    st = rt::ExpSaveVars(_pair(f->pending), _pair("FAPE$"));
  }
  if (st != kStatusOk) _fiscalStartAbandon(*f);
  return st;
}

void _fiscalStartAbandon(const FiscalStartFile& f) {
  if (!f.pending.empty() && plat::DirIsFolder(f.pending) == false) plat::DirFileDelete(f.pending);
  _setVar("FAPE$", f.old);
}

Status _fiscalStartPlace(FiscalStartFile* f) {
  if (plat::DirFileRename(f->pending, f->path, false) != 0) {
    _fiscalStartAbandon(*f);
    return _note(rt::kStatusWriteError, f->path);
  }
  return kStatusOk;
}

// The closing's run: the doors, the carried status and what the gates said.
struct CloseRun {
  const AcCloseDoors& doors;
  AcCloseReport* report;
  std::string option;  // RELOPT% of the running step
};

Status _progress(const CloseRun& run, uint64_t units, const std::string& text) {
  return run.doors.progress ? run.doors.progress(units, text) : kStatusOk;
}

// Account closing ----------------------------------------------------------------------------------

// The account's balance over the year being closed (first minus second) posted with the
// running step's template; a post the template declines counts as done without adding.
Status _closeAccount(const CloseRun& run, const std::string& account, const char* dateName, const char* conceptName,
                     int64_t* total) {
  const std::string from = _var("FAPE$"), to = _var("_FINI$");
  const AcBalance sum = AcBalanceSum(_pair(account), _pair(from), _pair(to), rt::kStrEmpty, kAcNoTypeFilter);
  int64_t balance = 0;
  if (Status st = AcBalanceApply(sum.first, sum.second, sum.status, 1, &balance); st != kStatusOk) return st;
  Status st = AcClosePost(account, dateName, conceptName, balance, run.option, run.doors.param);
  if (st == rt::kStatusNoData) return kStatusOk;
  if (st == kStatusOk) *total += balance;
  return st;
}

// Every account with movements in the year whose code begins with the group.
Status _closeGroup(const CloseRun& run, const std::string& group, int64_t* total) {
  const size_t length = AcCodeLength();
  std::string code = group.size() < length ? group + std::string(length - group.size(), '0') : group;
  const std::string from = _var("FAPE$"), to = _var("_FINI$");
  for (uint16_t mode = 3;; mode = 2) {
    Status st = kStatusOk;
    const std::string account = AcNextAccount(code, from, to, mode, &st);
    if (st >= rt::kStatusFatal) return st;
    if (account.empty() || account.compare(0, group.size(), group) != 0) return kStatusOk;
    if (Status closed = _closeAccount(run, account, "_FINI$", "_CPTG$", total); closed != kStatusOk) return closed;
    code = account;
  }
}

// The groups of a label's account list ("group;kind" items); their total goes to the result
// account as one counter-entry.
Status _closeGroups(const CloseRun& run, const std::string& list) {
  int64_t total = 0;
  for (const std::string& item : _items(list, ',')) {
    const std::vector<std::string> parts = _items(item, ';');
    const std::string group = parts.empty() ? std::string() : _trim(parts[0]);
    if (group.empty()) continue;
    if (Status st = _closeGroup(run, group, &total); st != kStatusOk) return st;
  }
  if (total == 0) return kStatusOk;
  Status st = AcClosePost(_trim(_var("_CTAP$")), "_FINI$", "_CPTG$", -total, run.option, run.doors.param);
  return st == rt::kStatusNoData ? kStatusOk : st;
}

// Progress by the first digit of the account codes walked: a tenth of the step a digit.
struct DigitProgress {
  char digit = '0';
  Status Step(const CloseRun& run, const std::string& account) {
    if (account.empty() || account[0] <= digit || account[0] > '9') return kStatusOk;
    const uint64_t units = static_cast<uint64_t>(account[0] - digit) * (kAcStepUnits / 10);
    digit = account[0];
    return _progress(run, units, account);
  }
  Status Finish(const CloseRun& run) {
    const uint64_t units = static_cast<uint64_t>('9' + 1 - digit) * (kAcStepUnits / 10);
    digit = '9' + 1;
    return _progress(run, units, std::string());
  }
};

// The steps ------------------------------------------------------------------------------------------

Status _stepLossProfit(CloseRun& run) {
  const int64_t abridged = rt::ExpEvalNum(_pair("_EABR"));
  const uint16_t n = abridged != 0 ? 2 : 4;
  std::string labels;
  {
    rt::TmpScope scope;
    StrPair list = AcBalanceLabels(n);
    if (rt::StrIsStatus(list)) return rt::StrStatus(list);
    labels = _str(list);
  }
  const std::vector<std::string> names = _items(labels, ',');
  const uint64_t share = names.empty() ? kAcStepUnits : kAcStepUnits / names.size();
  uint64_t done = 0;
  Status st = kStatusOk;
  for (const std::string& label : names) {
    const std::string accounts = _tmpText([&] { return AcBalanceAccounts(_pair(label)); });
    st = _closeGroups(run, accounts);
    if (st == kStatusOk) st = _progress(run, share, label);
    done += share;
    if (st != kStatusOk) break;
  }
  rt::ParmUnload();
  if (st == kStatusOk && done < kAcStepUnits) st = _progress(run, kAcStepUnits - done, std::string());
  return st;
}

// A cancel in the popup stops the transfer.
Status _transferProgress(uint64_t, uint64_t, StrPair) { return rt::MsgProgressActive() ? rt::MsgProgressPoll() : kStatusOk; }

Status _stepReset(CloseRun& run) {
  const uint16_t file = AcFileChannel(kAcFileAccounts);
  const std::string write = run.doors.param(rt::kParmWrExp);
  while (rt::DynStrCount(rt::kSlotTransfer) > 0) rt::DynStrPop(rt::kSlotTransfer);
  {
    rt::TmpScope scope;
    rt::DynStrSet(rt::kSlotTransfer, rt::kTransName, rt::kStrEmpty);
    rt::DynStrSet(rt::kSlotTransfer, rt::kTransFile, _pair(std::to_string(file)));
    rt::DynStrSet(rt::kSlotTransfer, rt::kTransWrExp, _pair(write));
  }
  const uint16_t current = static_cast<uint16_t>(rt::VarSysGet(rt::kSysCurFil));
  rt::DictSetCurrentFile(file);
  Status st = rt::TransRun(rt::kStrEmpty, rt::kTransRelationalStep, rt::kTransRelationalStep, &_transferProgress, nullptr);
  rt::DictSetCurrentFile(current);
  if (st == kStatusOk) st = _progress(run, kAcStepUnits, std::string());
  return st;
}

Status _stepClose(CloseRun& run) {
  const std::string from = _var("FAPE$"), to = _var("_FINI$");
  std::string code(AcCodeLength(), '0');
  DigitProgress digits;
  int64_t total = 0;
  for (;;) {
    Status st = kStatusOk;
    const std::string account = AcNextAccount(code, from, to, 2, &st);
    if (st >= rt::kStatusFatal) return st;
    if (account.empty()) break;
    if (st = _closeAccount(run, account, "_FINI$", "_CPTC$", &total); st != kStatusOk) return st;
    if (st = digits.Step(run, account); st != kStatusOk) return st;
    code = account;
  }
  return digits.Finish(run);
}

Status _stepOpen(CloseRun& run) {
  const uint16_t file = AcFileChannel(kAcFileAccounts);
  const std::string condition = run.doors.param(rt::kParmRdCond);
  const std::string amount = run.doors.param(rt::kParmRdExp);
  const uint16_t level = rt::DataFilePageLevel(file);
  rt::DataFileSetKey(file, 1);
  Status st = rt::DataFileSelectPage(file, 1, rt::kStrEmpty, rt::kStrEmpty, 65535, rt::kSqlOpGe, rt::kStrEmpty);
  DigitProgress digits;
  if (st == kStatusOk) {
    const uint32_t rows = rt::DataFilePageRows(file);
    for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
      st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
      if (st != kStatusOk) break;
      const std::string code = _trim(_tmpText([&] { return rt::DataFileKeyText(file); }));
      Status holds = rt::kStatusTrue;
      if (!_trim(condition).empty()) holds = rt::ExpEvalCond(_pair(condition));
      if (holds >= rt::kStatusCancelled) {
        st = holds;
        break;
      }
      if (holds == rt::kStatusTrue) {
        const int64_t value = rt::ExpEvalNum(_pair(amount));
        st = AcClosePost(code, "_FFIN$", "_CPT1$", value, run.option, run.doors.param);
        if (st == rt::kStatusNoData) st = kStatusOk;
      }
      if (st == kStatusOk) st = digits.Step(run, code);
    }
  } else if (st == rt::kStatusEndOfFile) {
    st = kStatusOk;
  }
  while (rt::DataFilePageLevel(file) > level) rt::DataFileClosePage(file);
  if (st == kStatusOk) st = digits.Finish(run);
  return st;
}

// The accounts' current balances: the sums of from..to of every account with movements there.
Status _stepBalances(CloseRun& run) {
  const std::string from = _var("_FFIN$");
  const std::string to = _dateAdd(_var("_FINI$"), 1, rt::kDateYear);
  const uint16_t file = AcFileChannel(kAcFileAccounts);
  const std::string suffix = "{" + std::to_string(file) + "}";
  const std::string passive = _tmpText([] { return AcColumnName(kAcColCurPassive); }) + suffix;
  const std::string assets = _tmpText([] { return AcColumnName(kAcColCurAssets); }) + suffix;
  std::string code(AcCodeLength(), '0');
  DigitProgress digits;
  for (;;) {
    Status st = kStatusOk;
    const std::string account = AcNextAccount(code, from, to, 2, &st);
    if (st >= rt::kStatusFatal) return st;
    if (account.empty()) break;
    const AcBalance sum = AcBalanceSum(_pair(account), _pair(from), _pair(to), rt::kStrEmpty, kAcNoTypeFilter);
    if (sum.status >= rt::kStatusFatal) return sum.status;
    {
      rt::TmpScope scope;
      st = rt::DataFileLookup(file, 1, _pair(account), rt::kLoadBoth);
    }
    // Lines of an account the chart no longer holds have no record to carry a balance.
    if (st == kStatusOk) {
      const std::string statement = passive + "=" + _number(sum.first) + ";" + assets + "=" + _number(sum.second);
      rt::TmpScope scope;
      st = rt::DataFileAssignWrite(file, _pair(statement), 0);
    } else if (st == rt::kStatusEndOfFile || st == rt::kStatusOtherKey) {
      st = kStatusOk;
    }
    if (st != kStatusOk) return st;
    if (st = digits.Step(run, account); st != kStatusOk) return st;
    code = account;
  }
  return digits.Finish(run);
}

// The statement file of steps 1 to 3: items 2 to 4 of the list.
Status _stepFile(uint16_t step) {
  const std::string file = _item(kAcCloseFiles, step + 1);
  rt::TmpScope scope;
  return rt::ExpRunFile(_pair(file), rt::kExpRunMustExist);
}

Status _stepAction(CloseRun& run, uint16_t step) {
  switch (step) {
    case kAcStepAmor:
    case kAcStepStock:
    case kAcStepTax:
      return _stepFile(step);
    case kAcStepLossProfit:
      return _stepLossProfit(run);
    case kAcStepReset:
      return _stepReset(run);
    case kAcStepClose:
      return _stepClose(run);
    case kAcStepOpen:
      return _stepOpen(run);
    default:
      return _stepBalances(run);
  }
}

// One step: its gate, SET$, the action and the log lines. *status carries from step to step:
// once it is not 0 no later step runs, whatever the gate.
void _step(CloseRun& run, uint16_t step, Status* status) {
  if (*status != kStatusOk) {
    // A failure of 122 and up (a cancel, an error) ends the log with its own line.
    if (*status < rt::kStatusCancelled) _logStep(step, _msg(kAcMsgSkipped));
    (void)_progress(run, kAcStepUnits, std::string());
    return;
  }
  rt::VarSysSet(rt::kSysAux, static_cast<int16_t>(step));
  const std::string gate = _item(kAcCloseGates, step);
  const Status holds = rt::ExpEvalCond(_pair(gate));
  if (holds >= rt::kStatusCancelled) {
    // A gate that cannot be evaluated runs nothing and says so; the run goes on.
    const std::string text = _shortText(holds);
    _logStep(step, text);
    run.report->gateErrors += _stepTitle(step) + " (" + gate + ": " + text + ")\r\n";
    rt::ErrIncidentNote(kStatusOk, rt::kStrEmpty, false);
    (void)_progress(run, kAcStepUnits, std::string());
    return;
  }
  if (holds != rt::kStatusTrue) {
    _logStep(step, _msg(kAcMsgSkipped));
    *status = _progress(run, kAcStepUnits, std::string());
    return;
  }
  const std::string set = run.doors.param(rt::kParmSet);
  if (!_trim(set).empty()) {
    rt::TmpScope scope;
    if (Status st = rt::ExpExecStmt(_pair(set)); st != kStatusOk) {
      _logStep(step, _shortText(st));
      *status = st;
      return;
    }
  }
  run.option = run.doors.param(rt::kParmRelOpt);
  _logStep(step, _msg(kAcMsgRunning));
  if (Status st = _progress(run, 0, _stepTitle(step)); st != kStatusOk) {
    *status = st;
    return;
  }
  Status st = _stepAction(run, step);
  // A write that broke the transaction off leaves nothing to go on with, whatever it answered.
  if (st == kStatusOk && rt::sqlTransFailed()) st = rt::kStatusSqlError;
  _logStep(step, _shortText(st));
  *status = st;
}

// Refuses a year whose closing lines are there: closing it again would post them twice.
Status _closedAlready(const CloseRun& run) {
  rt::VarSysSet(rt::kSysAux, kAcStepClose);
  const std::string condition = run.doors.param(rt::kParmRdCond);
  if (_trim(condition).empty()) return _note(rt::kStatusDataError, _paramName(rt::kParmRdCond) + " " + _msg(kAcMsgUndefined));
  const std::string end = _trim(_var("_FINI$")), start = _trim(_var("_FFIN$")), fiscal = _trim(_var("FAPE$"));
  if (!_isDate(end) || !_isDate(start) || !_isDate(fiscal) || !(fiscal <= end && end < start)) {
    return _note(rt::kStatusDataError, "FAPE$=" + fiscal + " _FINI$=" + end + " _FFIN$=" + start);
  }
  std::vector<std::string> named;
  int64_t count = 0;
  if (Status st = _linesOf(end, condition, 5, &named, &count); st != kStatusOk) return st;
  if (count == 0) return kStatusOk;
  std::string text;
  for (const std::string& line : named) text += (text.empty() ? "" : ", ") + line;
  if (count > static_cast<int64_t>(named.size())) text += " ... (" + std::to_string(count) + ")";
  return _note(rt::kStatusDataExists, text);
}

}  // namespace

// Entry lines -----------------------------------------------------------------------------------------

Status AcClosePost(const std::string& account, const std::string& dateName, const std::string& conceptName,
                   int64_t amount, const std::string& option, const AcParamFn& param) {
  (void)dateName;  // the template names its own date
  std::string statement = param(rt::kParmWrExp);
  if (_trim(statement).empty()) {
    return _note(rt::kStatusDataError, _paramName(rt::kParmWrExp) + " " + _msg(kAcMsgUndefined));
  }
  auto replace = [&statement](const std::string& what, const std::string& with) {
    for (size_t at = statement.find(what); at != std::string::npos; at = statement.find(what, at + with.size())) {
      statement.replace(at, what.size(), with);
    }
  };
  replace("%AMNT%", _number(amount));
  replace("%DESC%", conceptName);
  replace("%ACCT%", kAcAccountVar);
  if (Status st = _setVar(kAcAccountVar, account); st != kStatusOk) return st;
  const uint16_t file = AcFileChannel(kAcFileEntries);
  rt::TmpScope scope;
  // Each line starts from a blank record: nothing of the line before stays in it.
  rt::BufClear(file, rt::kBufBoth);
  Status st = rt::ExecRecordApply(file, _pair(statement), _pair(option));
  if (st == kStatusOk) _log(_str(rt::BufGet(file, rt::kBufCurrent)));
  return st;
}

// The closing -----------------------------------------------------------------------------------------

Status AcYearClose(const AcCloseDoors& doors, AcCloseReport* report) {
  AcCloseReport none;
  CloseRun run{doors, report != nullptr ? report : &none, std::string()};
  run.report->gateErrors.clear();
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  const std::string fiscalStart = _var("FAPE$");
  FiscalStartFile fiscal;
  {
    rt::TmpScope scope;
    rt::MsgLogStart(_pair(kAcCloseLog));
    rt::VarAssign(_pair("VNC1#"), rt::NumToText(0));
  }
  rt::ParmModuleSet(0, _pair(kAcCloseModules));
  const uint16_t entries = AcFileChannel(kAcFileEntries);
  const uint16_t relLevel = rt::DynStrCount(rt::kSlotRelUpdate);
  Status status = rt::RelUpdateLoad(entries, rt::kStrEmpty);
  if (status == kStatusOk) status = _closedAlready(run);
  if (status == kStatusOk) {
    // The application's statement files change no entry: they run before the closing proper.
    for (uint16_t step = kAcStepAmor; step <= kAcStepTax; ++step) _step(run, step, &status);
    rt::SqlTransaction tx;
    if (status == kStatusOk) status = tx.status();
    if (status == kStatusOk) status = _lockTables();
    // Another closing may have ended while this one waited for the files.
    if (status == kStatusOk) status = _closedAlready(run);
    for (uint16_t step = kAcStepLossProfit; step <= kAcStepBalances; ++step) _step(run, step, &status);
    // The new fiscal start is written before the commit, so that a failure to write it takes
    // the closing back, and put in place after it.
    if (status == kStatusOk) status = _fiscalStartPrepare(_trim(_var("_FFIN$")), &fiscal);
    if (status == kStatusOk) {
      status = tx.Commit();
      if (status != kStatusOk) _fiscalStartAbandon(fiscal);
    }
  }
  rt::RelUpdateUnload(entries, relLevel);
  rt::ParmModuleRestore(_pair(context));
  if (status == kStatusOk) {
    status = _fiscalStartPlace(&fiscal);
  } else {
    _setVar("FAPE$", fiscalStart);
  }
  return status;
}

Status AcFiscalStartSave(StrPair datePair) {
  FiscalStartFile file;
  Status st = _fiscalStartPrepare(_str(datePair), &file);
  if (st == kStatusOk) st = _fiscalStartPlace(&file);
  return st;
}

// The reopening -------------------------------------------------------------------------------------

Status AcYearReopen(StrPair datePair, const AcCloseDoors& doors) {
  const std::string closing = _trim(_str(datePair));
  if (!_isDate(closing)) return _note(rt::kStatusDataError, closing);
  const std::string opening = _dateAdd(closing, 1, rt::kDateDay);
  const std::string start = _dateAdd(opening, -1, rt::kDateYear);
  const std::string monthEnd = _tmpText([&] { return AcMonthEdge(_pair(opening), 3); });
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  const std::string oldStart = _var("FAPE$"), oldOpening = _var("_FFIN$");
  FiscalStartFile fiscal;
  rt::ParmModuleSet(0, _pair(kAcReopenModules));
  const std::string dates[2] = {closing, opening};
  std::string conditions[2];
  int64_t found = 0;
  Status st = kStatusOk;
  for (uint16_t aux = 1; aux <= 2 && st == kStatusOk; ++aux) {
    rt::VarSysSet(rt::kSysAux, static_cast<int16_t>(aux));
    conditions[aux - 1] = _trim(doors.param(rt::kParmRdCond));
    if (conditions[aux - 1].empty()) continue;
    std::vector<std::string> named;
    int64_t count = 0;
    st = _linesOf(dates[aux - 1], conditions[aux - 1], 0, &named, &count);
    found += count;
  }
  if (st == kStatusOk && found == 0) st = _note(rt::kStatusNoData, closing + " " + opening);
  if (st == kStatusOk) {
    rt::SqlTransaction tx;
    st = tx.status();
    if (st == kStatusOk) st = _lockTables();
    const uint16_t file = AcFileChannel(kAcFileEntries);
    for (uint16_t aux = 1; aux <= 2 && st == kStatusOk; ++aux) {
      if (conditions[aux - 1].empty()) continue;
      rt::VarSysSet(rt::kSysAux, static_cast<int16_t>(aux));
      if (doors.progress) st = doors.progress(0, _tmpText([&] { return rt::FmtDate(_pair(dates[aux - 1]), 2); }));
      int64_t rows = 0;
      rt::TmpScope scope;
      if (st == kStatusOk) {
        st = rt::DataFileDeleteWhere(file, 1, _pair(dates[aux - 1]), _pair(conditions[aux - 1]), &rows);
      }
    }
    // The rebuild reads the new start and the opening undone from the variables.
    if (st == kStatusOk) st = _setVar("FAPE$", start);
    if (st == kStatusOk) st = _setVar("_FFIN$", opening);
    if (st == kStatusOk) {
      rt::VarSysSet(rt::kSysAux, 3);
      const std::string set = doors.param(rt::kParmSet);
      rt::TmpScope scope;
      if (!_trim(set).empty()) st = rt::ExpExecStmt(_pair(set));
    }
    // The lines of the opening's month are rebuilt too: their period records held the opening.
    if (st == kStatusOk) st = AcBalanceRegen(_pair(start), _pair(monthEnd), doors.param);
    if (st == kStatusOk && rt::sqlTransFailed()) st = rt::kStatusSqlError;
    if (st == kStatusOk) st = _fiscalStartPrepare(start, &fiscal);
    if (st == kStatusOk) {
      st = tx.Commit();
      if (st != kStatusOk) _fiscalStartAbandon(fiscal);
    }
  }
  rt::ParmModuleRestore(_pair(context));
  if (st == kStatusOk) {
    st = _fiscalStartPlace(&fiscal);
  } else {
    _setVar("FAPE$", oldStart);
  }
  _setVar("_FFIN$", oldOpening);
  return st;
}

// Process handlers -----------------------------------------------------------------------------------

namespace {

// A parameter of the running step, read under the step's module name only ("LOWI.WR_EXP$"):
// a plain WR_EXP$ of the screen belongs to no step. Its [..] groups are valued as literals.
std::string _stepParam(uint16_t n) {
  rt::TmpScope scope;
  StrPair name = rt::ParmVarName(n);
  if (name.len == 0 || rt::VarSysGet(rt::kSysAux) == 0) return std::string();
  StrPair value = rt::ScreenParamByName(name);
  if (rt::StrIsStatus(value) || value.len == 0) return std::string();
  return _str(rt::FmtExpand(value, rt::kFmtExpandPlain | rt::kFmtExpandLiteral));
}

// The popup's bar: eight steps of kAcStepUnits; a text is the running step's title.
Status _popupStep(uint64_t units, const std::string& text) {
  rt::TmpScope scope;
  if (!text.empty() && units == 0) rt::MsgProgressCaption(_pair(text));
  return rt::MsgProgressStep(kAcCloseSteps * kAcStepUnits, units, rt::kStrEmpty);
}

Status _popupText(uint64_t, const std::string& text) {
  rt::TmpScope scope;
  return rt::MsgProgressText(_pair(text));
}

void _showStatus(Status st, const std::string& notes) {
  if (notes.empty() || st != kStatusOk) {
    rt::MsgBoxStatus(st);
    return;
  }
  // Steps skipped because their gates could not be read: the user must know which.
  const std::string text = _shortText(st) + "\r\n" + notes;
  rt::TmpScope scope;
  rt::MsgBox(_pair(text), rt::kStrEmpty, rt::kMsgBoxWarning);
  rt::ErrIncidentNote(kStatusOk, rt::kStrEmpty, false);
}

}  // namespace

Status AcYearCloseProcess(uint16_t key) {
  if (key == rt::kAcceptKeyConfirm) {
    rt::MsgProgressStart(0, kAcCloseSteps * kAcStepUnits);
    AcCloseReport report;
    const Status st = AcYearClose(AcCloseDoors{&_stepParam, &_popupStep}, &report);
    rt::MsgProgressClose();
    _showStatus(st, report.gateErrors);
  }
  return rt::ScreenExitRestore(key, rt::kAcceptAnswerWritten, rt::kExitRestoreFiles);
}

Status AcYearReopenProcess(uint16_t key) {
  if (key == rt::kAcceptKeyConfirm) {
    const std::string date = _trim(_tmpText([] { return rt::ScreenFieldValue(1); }));
    const Status st = AcYearReopen(_pair(date), AcCloseDoors{&_stepParam, &_popupText});
    rt::MsgProgressClose();
    _showStatus(st, std::string());
  }
  return rt::ScreenExitRestore(key, rt::kAcceptAnswerWritten, rt::kExitRestoreFiles);
}

}  // namespace ac

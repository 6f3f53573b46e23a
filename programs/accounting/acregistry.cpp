// The registry of operations.
#include "programs/accounting/acregistry.h"

#include <cstdlib>
#include <string>

#include "programs/accounting/acbalance.h"
#include "programs/accounting/acnav.h"
#include "programs/accounting/acpaysched.h"
#include "programs/accounting/actext.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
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
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/gridwin.h"
#include "runtime/core/var.h"
#include "runtime/core/number.h"
#include "runtime/core/exp.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

uint16_t _entries() { return AcFileChannel(kAcFileEntries); }

// The effective relation-update option of file for option, its lines loaded for the writes
// when they were not.
std::string _relOption(uint16_t file, const std::string& option) {
  rt::RelUpdateLoad(file, _pair(option));
  const int16_t start = rt::DataFileCtrl(file)->relUpdateStart;
  return _tmpText([&] { return rt::RelUpdateExpr(_pair(option), start < 0 ? 0 : static_cast<uint16_t>(start)); });
}

// Deletes the rows of file under key; none is no failure.
Status _deleteRows(uint16_t file, const std::string& key) {
  const rt::DataFileState kept = rt::DataFileSnapshot(file);
  int64_t rows = 0;
  Status st = rt::DataFileDeleteWhere(file, 1, _pair(key), rt::kStrEmpty, &rows);
  rt::DataFileSnapshot(file, kept);
  return st;
}

// The texts of one loop, read while _AUX names its phase.
struct Loop {
  std::string first, filter, update, next;
};
Loop _loopOf(AcRegistryPhase phase, const AcParamFn& param) {
  rt::ParmModuleSet(phase, rt::_lit(kAcRegistryModules));
  return Loop{param(rt::kParmSet), param(rt::kParmRdCond), param(rt::kParmWrExp), param(rt::kParmEotExp)};
}

// The first account of the dry walk that the chart does not hold; empty while there is none.
std::string gUnknownAccount;

// The dry walk's check of each line: both accounts of the entries file's current record must be
// in the chart. The first unknown one is kept and ends the walk.
Status _accountsKnown(uint16_t) {
  const uint16_t entries = _entries();
  const uint16_t accounts = AcFileChannel(kAcFileAccounts);
  for (AcColumn column : {kAcColPassAcc, kAcColAssetAcc}) {
    const std::string name = _tmpText([&] { return AcColumnName(column); });
    const uint16_t field = rt::DictFieldByName(entries, _pair(name));
    const std::string account = _trim(_tmpText([&] { return rt::BufFieldText(entries, field); }));
    if (account.empty()) continue;
    int64_t count = 0;
    Status st = rt::DataFileCount(accounts, 1, _pair(account), _pair(account), rt::kStrEmpty, &count);
    if (st >= rt::kStatusFatal) return st;
    if (count == 0) {
      gUnknownAccount = account;
      return rt::kStatusBadData;
    }
  }
  return kStatusOk;
}

Status _generate(const std::string& oldKey, const std::string& newKey, const Loop& lines, const Loop& record,
                 const std::string& option, int64_t* written) {
  const uint16_t entries = _entries(), registry = AcFileChannel(kAcFileRegistry);
  // Two users generating the same operation take turns: the second finds the first's entry
  // stored, deletes it and writes its own, never both.
  Status st = rt::DataFileKeyLock(entries, _pair(newKey));
  if (st == kStatusOk && !oldKey.empty() && oldKey != newKey) st = rt::DataFileKeyLock(entries, _pair(oldKey));
  if (st != kStatusOk) return st;
  // Every line walked once without writing, so that an unknown account is named before
  // anything is deleted or written.
  rt::ParmModuleSet(kAcRegistryLines, rt::kStrEmpty);
  int64_t count = 0;
  gUnknownAccount.clear();
  st = rt::ExecRecordLoop(0, _pair(lines.first), _pair(lines.filter), _pair(lines.update), _pair(lines.next),
                          rt::kStrEmpty, &count, &_accountsKnown, nullptr);
  if (st != kStatusOk) return st;
  if (!gUnknownAccount.empty()) {
    return rt::ErrIncidentNote(rt::kStatusBadData, _pair("Cuenta inexistente: " + gUnknownAccount), false);
  }
  if (!oldKey.empty()) {
    st = AcEntryDelete(_pair(oldKey), true, false, _pair(option));
    if (st != kStatusOk) return st;
  }
  st = rt::ExecRecordLoop(entries, _pair(lines.first), _pair(lines.filter), _pair(lines.update), _pair(lines.next),
                          _pair(option), written, nullptr, nullptr);
  if (st != kStatusOk) return st;
  if (*written == 0) return rt::kStatusNoData;
  rt::ParmModuleSet(kAcRegistryRecord, rt::kStrEmpty);
  count = 0;
  st = rt::ExecRecordLoop(registry, _pair(record.first), _pair(record.filter), _pair(record.update),
                          _pair(record.next), rt::_lit(rt::kRelOptionNone), &count, nullptr, nullptr);
  if (st != kStatusOk) return st;
  return count == 0 ? rt::kStatusNoData : kStatusOk;
}

}  // namespace

std::string AcEntryHeaderKey(uint16_t part) {
  const uint16_t entries = _entries();
  std::string key;
  {
    rt::TmpScope scope;
    StrPair record = rt::BufGet(entries, part);
    if (!rt::StrIsStatus(record)) {
      StrPair full = rt::BufKeyOfText(entries, 1, record);
      if (!rt::StrIsStatus(full)) key = _str(rt::MovsLinsKeyOf(entries, 1, full, -1));
    }
  }
  return _trim(key).empty() ? std::string() : key;
}

Status AcEntryDelete(StrPair key, bool lines, bool regRows, StrPair option) {
  const std::string k = _str(key);
  if (_trim(k).empty()) return kStatusOk;
  rt::SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  Status st = _deleteRows(AcFileChannel(kAcFileRegistry), k);
  if (st < rt::kStatusFatal && lines) {
    const uint16_t entries = _entries();
    const rt::DataFileState kept = rt::DataFileSnapshot(entries);
    st = rt::DataFileDeleteCascade(entries, 1, key, option, rt::kStrEmpty, 0);
    rt::DataFileSnapshot(entries, kept);
  }
  if (st < rt::kStatusFatal && regRows) st = _deleteRows(AcFileChannel(kAcFileRegRows), k);
  if (st >= rt::kStatusFatal) return st;
  return tx.Commit();
}

Status AcRegistryGenerate(StrPair oldKey, StrPair newKey, const AcParamFn& param, int64_t* lines) {
  int64_t written = 0;
  if (lines != nullptr) *lines = 0;
  const std::string from = _str(oldKey), to = _str(newKey);
  if (_trim(to).empty()) return rt::kStatusNoData;
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  rt::ParmModuleSet(0, rt::_lit(kAcRegistryModules));
  const std::string option = _relOption(_entries(), _trim(param(rt::kParmRelOpt)));
  const Loop entryLines = _loopOf(kAcRegistryLines, param);
  const Loop record = _loopOf(kAcRegistryRecord, param);
  Status st = kStatusOk;
  {
    rt::SqlTransaction tx;
    st = tx.status();
    if (st == kStatusOk) st = _generate(_trim(from).empty() ? std::string() : from, to, entryLines, record, option,
                                        &written);
    if (st == kStatusOk) st = tx.Commit();
  }
  rt::ParmModuleRestore(_pair(context));
  if (st != kStatusOk) written = 0;
  if (lines != nullptr) *lines = written;
  return st;
}

Status AcRegistryEntryErase(StrPair key, StrPair option, uint16_t schedule) {
  if (_trim(_str(key)).empty()) return rt::kStatusNoData;
  rt::SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  // The schedule's key first, as a generation with its schedule takes them, so that a deletion
  // and a generation of the same entry take turns instead of waiting for each other.
  Status st = schedule == 0 ? kStatusOk : rt::DataFileKeyLock(schedule, key);
  if (st == kStatusOk) st = rt::DataFileKeyLock(_entries(), key);
  if (st == kStatusOk) st = AcEntryDelete(key, true, true, _pair(_relOption(_entries(), _str(option))));
  // The instalments of an entry that is gone would be owed on nothing.
  if (st == kStatusOk && schedule != 0) st = _deleteRows(schedule, _str(key));
  if (st >= rt::kStatusFatal) return st;
  return tx.Commit();
}

// Hook processes -------------------------------------------------------------------------------------

namespace {

std::string _field(uint16_t n) { return _trim(_tmpText([&] { return rt::ScreenFieldValue(n); })); }
// A parameter that is run, its [..] groups valued as literals of the language.
std::string _screenParam(uint16_t n) { return _tmpText([&] { return rt::ScreenParamExpand(n, 0); }); }

// A blank record of the entries file with a date and an entry number; false when either does
// not fit its field.
bool _headerSet(const std::string& date, const std::string& entry) {
  const uint16_t entries = _entries();
  rt::BufClear(entries, 0);
  const uint16_t dateField = rt::DictFieldByName(entries, _pair(_tmpText([] { return AcColumnName(kAcColEntryDate); })));
  const uint16_t entryField = rt::DictFieldByName(entries, _pair(_tmpText([] { return AcColumnName(kAcColEntry); })));
  return rt::BufFieldSet(entries, dateField, _pair(date)) == kStatusOk &&
         rt::BufFieldSet(entries, entryField, _pair(entry)) == kStatusOk;
}

// The header key of a date and an entry number, as the entries file keeps it.
std::string _headerKeyOf(const std::string& date, const std::string& entry) {
  const uint16_t entries = _entries();
  const rt::DataFileState kept = rt::DataFileSnapshot(entries);
  const std::string key = _headerSet(date, entry) ? AcEntryHeaderKey(rt::kBufCurrent) : std::string();
  rt::DataFileSnapshot(entries, kept);
  return key;
}

// The data file of the screen's payment schedule (the window spec of item 1 of WINDOWS$); 0
// when the screen has none.
uint16_t _scheduleFile() {
  const std::string windows = _tmpText([] { return rt::ScreenParam(rt::kParmWindows, 1); });
  if (_trim(windows).empty()) return 0;
  const std::string window = _tmpText([&] { return rt::ScreenCmdListItem(_pair(windows), 1); });
  rt::TmpScope scope;
  return rt::WinSpecParse(_pair(window)).file;
}

// Every field's ALARM$ item holds: a confirmation may come without the cursor having left
// each field (a replayed line fills them all at once).
Status _alarmsHold() {
  const std::string alarm = _tmpText([] { return rt::ScreenParam(rt::kParmAlarm, 0); });
  const size_t count = _items(alarm, ',').size();
  for (size_t i = 1; i <= count; ++i) {
    Status st = rt::ScreenAlarmCheck(rt::kParmAlarm, static_cast<uint16_t>(i));
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status _registryConfirm() {
  Status st = _alarmsHold();
  if (st != kStatusOk) return st;
  const std::string key = _headerKeyOf(_field(1), _field(2));
  if (key.empty()) return rt::kStatusNoData;
  if (_field(3).empty()) {
    // No operation: the stored entry goes, after the user says so.
    if (!rt::MsgBoxAsk(rt::MsgText(kAcMsgDeleteEntry), true)) return rt::kStatusQuiet;
    return AcRegistryEntryErase(_pair(key), _pair(_trim(_screenParam(rt::kParmRelOpt))), _scheduleFile());
  }
  // The schedule is saved when its window is confirmed, before the operation is generated: one
  // transaction holds both, so that a generation refused after the save takes the schedule back
  // with it and an entry is never left with the instalments of another version of itself.
  rt::SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  // The payment schedule of item 1 of WINDOWS$ when its condition holds, its key read from the
  // entries file's record, which holds the operation's date and number meanwhile.
  const std::string windows = _tmpText([] { return rt::ScreenParam(rt::kParmWindows, 1); });
  if (!_trim(windows).empty()) {
    const std::string condition = _trim(_tmpText([&] { return rt::ScreenCmdListItem(_pair(windows), -1); }));
    Status holds = rt::kStatusTrue;
    if (!condition.empty()) {
      rt::TmpScope scope;
      holds = rt::ExpEvalCond(_pair(condition));
    }
    if (holds >= rt::kStatusCancelled) return holds;
    if (holds == rt::kStatusTrue) {
      const std::string window = _tmpText([&] { return rt::ScreenCmdListItem(_pair(windows), 1); });
      const uint16_t entries = _entries();
      const rt::DataFileState kept = rt::DataFileSnapshot(entries);
      _headerSet(_field(1), _field(2));
      st = PayScheduleRun(_pair(window));
      rt::DataFileSnapshot(entries, kept);
      if (st != kStatusOk) return st;
    }
  }
  int64_t lines = 0;
  st = AcRegistryGenerate(_pair(key), _pair(key), [](uint16_t n) { return _screenParam(n); }, &lines);
  if (st != kStatusOk) return st;
  return tx.Commit();
}

}  // namespace

Status AcWindowsAcceptProcess(uint16_t key) {
  Status st = kStatusOk;
  if (key == rt::kAcceptKeyConfirm) {
    const std::string command = _tmpText([] { return rt::ScreenCmdListItem(rt::ScreenParam(rt::kParmWindows, 1), 1); });
    st = rt::AcceptEntryRun(_pair(command), kAcWindowsAcceptFlags, rt::kAcceptHookChoose);
  }
  return rt::ScreenExitRestore(key, st, 0);
}

Status AcRegistryOperDev(uint16_t key) {
  Status st = kStatusOk;
  if (key == rt::kAcceptKeyConfirm) {
    st = _registryConfirm();
  }
  return rt::ScreenExitRestore(key, st, 0);
}

}  // namespace ac

namespace ac {

namespace {

constexpr char kMsgInsertRefused[] = "1002";    // "Asiento Predefinido. Inserción no permitida"
constexpr char kMsgInsertCaption[] = "0008";
constexpr uint16_t kTraceFreeEdit = 128;        // _TRACE: typed entries edited as plain ones
constexpr uint16_t kWinMaintenance = 0x02;      // the window's maintenance mode
constexpr uint8_t kVerbIns = 9, kVerbDel = 10;
constexpr char kOpenDifference[] = "VNC1#";
// The registry window: item 5 of WINDOWS$, run by default as a maintenance window; the answer
// once it ran.
constexpr uint16_t kWindowsRegistry = 5;
constexpr uint16_t kRegistryWindowKind = 5;
constexpr Status kRegistryWindowRan = 32;
constexpr uint16_t kFieldSetFlags = 118;  // the field's text, shown and put into its record field

// The operation type of the entries file's current line; empty for a plain entry's line.
std::string _lineType(uint16_t file) {
  const std::string name = _tmpText([] { return AcColumnName(kAcColType); });
  const uint16_t field = rt::DictFieldByName(file, _pair(name));
  return field == 0 ? std::string() : _trim(_tmpText([&] { return rt::BufFieldText(file, field); }));
}

// The line order of the current line: the last segment of key 1.
int64_t _lineOrder(uint16_t file) {
  uint16_t fields[rt::kDictMaxSegments] = {};
  uint16_t count = 0;
  if (rt::DictKeyFields(file, 1, fields, &count) != kStatusOk || count == 0) return 0;
  const std::string text = _trim(_tmpText([&] { return rt::BufFieldText(file, fields[count - 1]); }));
  return text.empty() ? 0 : std::atoll(text.c_str());
}

Status _insert(const rt::WindowRecord& w, rt::KeyCode code) {
  rt::MantCommandLog(w.file, kVerbIns);
  if (rt::VarSysTest(rt::kSysTrace, kTraceFreeEdit) || _lineType(w.file).empty() || _lineOrder(w.file) < 2) {
    return NavActionWin(code);
  }
  rt::TmpScope scope;
  rt::MsgBox(rt::MsgText(kMsgInsertRefused), rt::MsgText(kMsgInsertCaption), rt::kMsgBoxWarning);
  return kStatusOk;
}

// Whether leaving the current line must open the registry window: a line of a typed entry whose
// key or type the user changed since it was read (a line only looked at, or a plain one, is
// left as any other).
bool _typedLineChanged(uint16_t file) {
  const std::string type = _lineType(file);
  if (type.empty() || rt::VarSysGet(rt::kSysIer) != 0) return false;
  const std::string key = _tmpText([&] { return rt::BufKeyValue(file, 1); });
  const std::string oldKey = _tmpText([&] { return rt::BufKeyOfText(file, 1, rt::BufGet(file, rt::kBufOld)); });
  const std::string name = _tmpText([] { return AcColumnName(kAcColType); });
  const uint16_t field = rt::DictFieldByName(file, _pair(name));
  const std::string oldType = _trim(_tmpText([&] { return rt::BufFieldRaw(file, field, rt::kBufOld); }));
  return key != oldKey || type != oldType;
}

// The registry window of the screen (the command part of item 5 of WINDOWS$, a maintenance
// window unless it names its kind): its status, or 32 once it ran. False when the screen has
// none.
bool _registryWindow(const rt::WindowRecord& w, Status* st) {
  const std::string item = _tmpText([] { return rt::ScreenParam(rt::kParmWindows, kWindowsRegistry); });
  const std::string command = _trim(_tmpText([&] { return rt::ScreenCmdListItem(_pair(item), 1); }));
  if (command.empty()) return false;
  rt::TmpScope scope;
  *st = rt::MantCommandRun(w.currentField, _pair(command), kRegistryWindowKind);
  if (*st == kStatusOk) *st = kRegistryWindowRan;
  return true;
}

// F2 on the last line field: the entry's open difference, signed by the line's side (item 15 of
// message 1020), so that the line that balances the entry is typed with one key. False when the
// difference is nothing.
bool _differenceFill(const rt::WindowRecord& w) {
  const std::string expr = _tmpText([] { return AcColumnName(kAcColOpenDiff); });
  const std::string value = _trim(_tmpText([&] { return rt::ExpEvalStr(_pair(expr)); }));
  if (value.empty()) return false;
  rt::TmpScope scope;
  rt::ScreenFieldSet(kFieldSetFlags, w.currentField, _pair(value));
  rt::MovsStateShow(kStatusOk, w.window);
  return true;
}

Status _delete(const rt::WindowRecord& w, rt::KeyCode code) {
  rt::MantCommandLog(w.file, kVerbDel);
  if (_lineType(w.file).empty()) return NavActionWin(code);
  Status st = kStatusOk;
  bool yes = false;
  {
    rt::TmpScope scope;
    yes = rt::MsgBoxAsk(rt::MsgText(kAcMsgDeleteEntry), true);
  }
  if (yes) {
    const std::string key = _trim(_tmpText([] { return rt::MovsLinsKey(-1); }));
    const std::string option = _trim(_screenParam(rt::kParmRelOpt));
    st = AcRegistryEntryErase(_pair(key), _pair(option), _scheduleFile());
    // The entry is gone whole: the window waits for the next one.
    if (st == kStatusOk) st = rt::MovsDocNew();
  }
  if (st < rt::kStatusCancelled && rt::VarSysTest(rt::kSysTrace, kTraceFreeEdit)) {
    st = NavActionWin(rt::KeyCodeMake(rt::kActCancel, 0));
  }
  return st;
}

}  // namespace

Status AcRegistryDocHook() {
  if (rt::VarSysGet(rt::kSysAux) == rt::kMovsInit) rt::ScreenActionSet(&AcRegistryActionWin, &rt::GridKeyFilter, nullptr);
  return kStatusOk;
}

Status AcRegistryActionWin(rt::KeyCode code) {
  const rt::WindowRecord* found = rt::WinRecordAt(rt::kWinRecCurrent);
  rt::ErrAssert(found != nullptr, "AcRegistryActionWin");
  if (found == nullptr) return rt::kStatusScreenStructError;
  const rt::WindowRecord w = *found;
  const uint8_t action = rt::KeyCodeAction(code);
  Status st = kStatusOk;
  const bool lineLeft = action == rt::kActPastLines || action == rt::kActDown || action == rt::kActUp;
  // The navigation window shows its own failures; only this handler's are shown here.
  if (lineLeft && _typedLineChanged(w.file) && _registryWindow(w, &st)) {
    // The typed entry is made again from its operation: the line does not move on its own.
  } else if (action == rt::kActRestore && w.currentField != 0 && w.currentField == rt::ScreenCurrent().lastLineField &&
             _differenceFill(w)) {
    return kStatusOk;
  } else if (action == rt::kActVerb && rt::KeyCodeSub(code) == kVerbIns) {
    st = _insert(w, code);
  } else if (action == rt::kActVerb && rt::KeyCodeSub(code) == kVerbDel) {
    st = _delete(w, code);
  } else {
    if (action == rt::kMantActKeyRead && !(rt::FlagBits(w.flags) & kWinMaintenance)) {
      rt::TmpScope scope;
      rt::VarAssign(rt::_lit(kOpenDifference), rt::NumToText(0));
    }
    return NavActionWin(code);
  }
  if (st > rt::kStatusQuiet) {
    rt::MsgBoxStatus(st);
    if (st < rt::kStatusFatal) st = kStatusOk;
  }
  return st;
}

}  // namespace ac

// Payment schedules.
#include "programs/accounting/acpaysched.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "programs/accounting/actext.h"
#include "runtime/app/statengine.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fn.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

// The schedule whose window runs.
struct PayState {
  // File number of the schedule's lines; with 0 nothing is read from or saved to a file.
  uint16_t file = 0;
  // Owned copy of the key, so that the save can still use it when the window is confirmed.
  std::string key;
  bool cut = false;       // more rows stored than the grid shows: never saved over
  Status saved = kStatusOk;  // the confirmation's save
};
// PayScheduleSave receives only a key code, so the file, the key and the cut flag reach it through
// here, and its status goes back the same way. It holds one schedule at a time.
PayState gPay;

// The answer of the schedule window's confirmation.
constexpr Status kPayAnswerClose = 8;

// Evaluates the file's relation update expression to text, from its recorded start; a negative
// start counts as 0.
std::string _relOption(uint16_t file) {
  rt::RelUpdateLoad(file, rt::kStrEmpty);
  const int16_t start = rt::DataFileCtrl(file)->relUpdateStart;
  return _tmpText([&] { return rt::RelUpdateExpr(rt::kStrEmpty, start < 0 ? 0 : static_cast<uint16_t>(start)); });
}

// "CREATE,EDIT,<TABLE>" for the schedule file.
std::string _modulesOf(uint16_t file) {
  // File 0 has no table, so the list then ends in an empty name. The template must contain "%s":
  // without it the replace below throws.
  std::string table = file == 0 ? std::string() : _trim(_tmpText([&] { return rt::sqlTableName(file); }));
  for (char& c : table) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string list = kPayModules;
  return list.replace(list.find("%s"), 2, table);
}

}  // namespace

// The answer depends on the module in force, so callers set it with ParmModuleSet before reading.
// A blank value counts as missing and gives the fallback.
std::string PayParam(uint16_t n, const char* fallback) {
  std::string v = _trim(_tmpText([&] { return rt::ScreenParamStacked(n, 0); }));
  return v.empty() ? std::string(fallback) : v;
}

// Loads the stored rows of the key into the grid. A schedule without rows is no error: the status
// is OK with *rows 0, which makes PaymentsMaintenance ask for new instalments.
Status PayRowsRead(uint16_t file, StrPair key, int16_t grid, uint16_t* rows, bool* cut) {
  *rows = 0;
  *cut = false;
  rt::GridRecord* g = rt::GridSlotGet(grid);
  if (g == nullptr) return rt::kStatusDataError;
  // One row more than the grid holds tells a schedule that does not fit.
  const uint16_t limit = static_cast<uint16_t>(std::min<uint32_t>(g->maxRows + 1u, rt::kScanPageRows));
  const std::string value = _str(key);
  const std::string rdExp = PayParam(rt::kParmRdExp);
  const rt::DataFileState kept = rt::DataFileSnapshot(file);
  Status st = rt::DataFileSelectPage(file, 1, _pair(value), _pair(value), limit, rt::kSqlOpGe, rt::kStrEmpty);
  if (st == rt::kStatusEndOfFile) {
    rt::DataFileSnapshot(file, kept);
    return kStatusOk;
  }
  if (st != kStatusOk) return st;
  // With maxRows 36 up to 37 rows are requested; 37 found sets *cut and only 36 are shown.
  const uint32_t found = rt::DataFilePageRows(file);
  *cut = found > g->maxRows;
  const uint16_t shown = static_cast<uint16_t>(std::min<uint32_t>(found, g->maxRows));
  for (uint16_t r = 0; r < shown && st == kStatusOk; ++r) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
    if (st != kStatusOk) break;
    // Page rows count from 0 and grid rows from 1. The current row is set first because the values
    // are stored into it, and *rows grows only after the row was set without error.
    g->currentRow = static_cast<uint16_t>(r + 1);
    st = rt::LinsGridPadRowSet(grid, _pair(rdExp));
    if (st == kStatusOk) *rows = static_cast<uint16_t>(r + 1);
  }
  rt::DataFileClosePage(file);
  rt::DataFileSnapshot(file, kept);
  g->currentRow = 1;
  rt::VarSysSet(rt::kSysLNum, 1);
  return st;
}

// Runs the starting statement once, then fills row after row. The end condition is tested after a
// row is written, so at least one row is filled when maxRows is not 0: a condition first true
// after row 3 leaves three rows.
Status PayInstalmentsFill(int16_t grid) {
  rt::GridRecord* g = rt::GridSlotGet(grid);
  if (g == nullptr) return rt::kStatusDataError;
  const std::string set = PayParam(rt::kParmSet, kPayCreateSet);
  const std::string values = PayParam(rt::kParmWrExp, kPayCreateWrite);
  const std::string end = PayParam(rt::kParmEotExp, kPayCreateEnd);
  Status st = rt::ExpExecStmt(_pair(set));
  if (st != kStatusOk) return st;
  for (uint16_t row = 1; row <= g->maxRows; ++row) {
    g->currentRow = row;
    st = rt::LinsGridPadRowSet(grid, _pair(values));
    if (st != kStatusOk) break;
    Status done = kStatusOk;
    {
      rt::TmpScope scope;
      done = rt::ExpEvalCond(_pair(end));
    }
    // One status carries both the truth value and a failure, so failures are split off before the
    // test for true.
    if (done >= rt::kStatusCancelled) {
      st = done;
      break;
    }
    if (done == rt::kStatusTrue) break;
  }
  g->currentRow = 1;
  rt::VarSysSet(rt::kSysLNum, 1);
  return st;
}

// Replaces the stored rows of the key with those the record loop writes. Deletion and rewriting
// share one transaction, and Commit is reached only when the steps before it succeeded. A blank
// key is refused before anything is deleted.
Status PayRowsWrite(uint16_t file, StrPair key) {
  const std::string value = _str(key);
  if (_trim(value).empty()) return rt::kStatusNoData;
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  rt::ParmModuleSet(kPayWrite, rt::kStrEmpty);
  // These texts belong to the module kPayWrite, so they are read before the caller's context is
  // restored.
  const std::string first = PayParam(rt::kParmSet), filter = PayParam(rt::kParmRdCond);
  const std::string update = PayParam(rt::kParmWrExp), next = PayParam(rt::kParmEotExp);
  const std::string option = _relOption(file);
  Status st = kStatusOk;
  {
    rt::SqlTransaction tx;
    st = tx.status();
    // Two users saving one schedule take turns: the second replaces the first's rows whole.
    if (st == kStatusOk) st = rt::DataFileKeyLock(file, _pair(value));
    if (st == kStatusOk) {
      const rt::DataFileState kept = rt::DataFileSnapshot(file);
      int64_t rows = 0;
      st = rt::DataFileDeleteWhere(file, 1, _pair(value), rt::kStrEmpty, &rows);
      rt::DataFileSnapshot(file, kept);
      // A status below fatal from the delete does not stop the save; a new schedule has no old
      // rows to remove.
      if (st < rt::kStatusFatal) st = kStatusOk;
    }
    if (st == kStatusOk) {
      // The clear comes first, since it would wipe a key set before it.
      rt::BufClear(file, 0);
      st = rt::BufKeySet(file, 1, _pair(value));
    }
    if (st == kStatusOk) {
      int64_t count = 0;
      st = rt::ExecRecordLoop(file, _pair(first), _pair(filter), _pair(update), _pair(next), _pair(option), &count,
                              nullptr, nullptr);
    }
    if (st == kStatusOk) st = tx.Commit();
  }
  rt::ParmModuleRestore(_pair(context));
  return st;
}

// Repeats the dialog until the alarm condition is not true, then fills the grid. It leaves the
// module on kPayCreate, which PayInstalmentsFill needs for its own parameters; the caller switches
// back. A dialog that ends with another status than OK fills nothing.
Status PayInstalmentsAsk(int16_t grid) {
  rt::ParmModuleSet(kPayCreate, rt::kStrEmpty);
  const std::string title = PayParam(rt::kParmWinName);
  const std::string fields = PayParam(rt::kParmAcBound, kPayCreateBound);
  for (;;) {
    rt::AcceptResult r = rt::AcceptDialogRun(_pair(title), _pair(fields));
    if (r.status != kStatusOk) return r.status;
    const std::string alarm = PayParam(rt::kParmAlarm, kPayCreateAlarm);
    Status back = kStatusOk;
    {
      rt::TmpScope scope;
      back = rt::ExpEvalCond(_pair(alarm));
    }
    if (back >= rt::kStatusCancelled) return back;
    if (back != rt::kStatusTrue) break;
    // The values ask for more than the schedule can hold: the dialog again, after the alarm's
    // message (its leading quoted text) when it has one.
    if (!alarm.empty() && (alarm[0] == '\'' || alarm[0] == '"')) {
      // For an alarm starting with 'Too many' the closing quote is at position 9, so 8 characters
      // from position 1 are noted. Without a closing quote only the status box appears.
      const size_t close = alarm.find(alarm[0], 1);
      if (close != std::string::npos) rt::ErrIncidentNote(rt::kStatusBadData, _pair(alarm.substr(1, close - 1)), false);
    }
    rt::MsgBoxStatus(rt::kStatusBadData);
  }
  return PayInstalmentsFill(grid);
}

// The answer is the same whether or not the save worked; the outcome travels in gPay.saved, which
// PaymentsMaintenance returns.
Status PayScheduleSave(rt::KeyCode) {
  gPay.saved = kStatusOk;
  if (gPay.cut) {
    // The grid holds only the first rows of the stored schedule: saving it would delete the rest.
    rt::ErrIncidentNote(rt::kStatusNoData, rt::_lit("schedule with more rows than the window holds: not saved"),
                        false);
    gPay.saved = rt::kStatusNoData;
  } else if (gPay.file != 0) {
    gPay.saved = PayRowsWrite(gPay.file, _pair(gPay.key));
  }
  if (gPay.saved != kStatusOk) rt::MsgBoxStatus(gPay.saved);
  return kPayAnswerClose;
}

// Creates the grid, fills it from the file or, when no row was read, from the instalment dialog,
// and runs it. With file 0 the dialog is the only source. The caller's parameter module is
// restored on the way out.
Status PaymentsMaintenance(uint16_t file, StrPair key, uint16_t rows, uint16_t maxRows) {
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  rt::ParmModuleSet(kPayEdit, rt::kStrEmpty);
  const std::string title = PayParam(rt::kParmWinName);
  const std::string columns = PayParam(rt::kParmAcBound, kPayEditBound);
  // The result is either a grid slot or, from kStatusFatal on, an error.
  const Status slot = rt::LinsGridPadCreate(_pair(title), _pair(columns), rows == 0 ? kPayRowsShown : rows,
                                            maxRows == 0 ? kPayGridRows : maxRows, &PayScheduleSave, nullptr);
  if (slot >= rt::kStatusFatal) {
    rt::ParmModuleRestore(_pair(context));
    return slot;
  }
  rt::ErrAssert(rt::WinRecordAt(rt::kWinRecCurrent) != nullptr, "PaymentsMaintenance");
  const auto grid = static_cast<int16_t>(slot);
  // Must be set before the grid runs, because confirming it calls PayScheduleSave.
  gPay = PayState{file, _str(key), false, kStatusOk};
  uint16_t read = 0;
  Status st = kStatusOk;
  if (file != 0) st = PayRowsRead(file, key, grid, &read, &gPay.cut);
  if (st == kStatusOk && read == 0) {
    st = PayInstalmentsAsk(grid);
    rt::ParmModuleSet(kPayEdit, rt::kStrEmpty);
  }
  if (st == kStatusOk) {
    if (file != 0) {
      // Reading rows loaded the record buffer, so it is cleared and given the schedule's key again
      // before the window runs.
      rt::BufClear(file, 0);
      rt::BufKeySet(file, 1, key);
    }
    st = rt::LinsGridPadRun(grid);
    if (st == kStatusOk) st = gPay.saved;
  } else {
    // The grid exists but was never run, so it is closed here.
    rt::LinsGridPadClose();
  }
  gPay = PayState{};
  rt::ParmModuleRestore(_pair(context));
  return st;
}

// Takes the screen, size, file, key expression and closing statement from the window text, runs
// the schedule, then executes the statement if the schedule ended OK. A blank key ends quietly
// without a window.
Status PayScheduleRun(StrPair windowText) {
  const std::string window = _str(windowText);
  std::string name, keyExpr, after;
  int16_t code = 0, rows = 0;
  uint16_t file = 0;
  {
    // The parsed parts are copied to strings inside the scope, as temporary texts do not outlive
    // it.
    rt::TmpScope scope;
    const rt::WindowSpec ws = rt::WinSpecParse(_pair(window));
    name = _str(ws.name);
    code = ws.code;
    rows = ws.rows;
    file = ws.file;
    after = _trim(_str(ws.restore));
    keyExpr = _trim(_str(ws.ownerText));
  }
  std::string key;
  if (!keyExpr.empty()) {
    rt::TmpScope scope;
    StrPair expanded = rt::FmtExpand(_pair(keyExpr), rt::kFmtExpandLiteral);
    if (rt::StrIsStatus(expanded)) return rt::StrStatus(expanded);
    StrPair v = rt::ExpEvalStr(expanded);
    if (rt::StrIsStatus(v)) return rt::StrStatus(v);
    key = _str(v);
  }
  if (_trim(key).empty()) return kStatusOk;
  rt::ErrAssert(rt::FnCode(rt::_lit("PayDate$")) != 0, "PayDate$ Not Defined");
  const std::string ppn = _tmpText([&] { return rt::ScreenFileFind(_pair(name), rt::kModulePpn); });
  // kParmNone is accepted: the schedule then works with the built-in defaults.
  Status st = rt::ParmLoadOrEmpty(_pair(ppn), rt::kScreenParmLayout, code);
  if (st != kStatusOk && st != rt::kParmNone) {
    rt::ParmUnload();
    return st;
  }
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  rt::ParmModuleSet(rt::kParmKeepModule, _pair(_modulesOf(file)));
  const int16_t maxLin = rt::ScreenParamInt(rt::kParmMaxLin, 0);
  // Negative rows become 0, which selects the default height; cast directly, -1 would turn into
  // 65535.
  st = PaymentsMaintenance(file, _pair(key), static_cast<uint16_t>(std::max<int16_t>(rows, 0)),
                           maxLin > 0 ? static_cast<uint16_t>(maxLin) : kPayMaxLin);
  std::string statement;
  if (st == kStatusOk && !after.empty()) {
    // The text must be fetched while the parameters are loaded, yet it runs only after they are
    // unloaded and the context is back.
    statement = _tmpText([&] { return rt::ParmValue(_pair(after)); });
  }
  rt::ParmModuleRestore(_pair(context));
  rt::ParmUnload();
  if (st == kStatusOk && !_trim(statement).empty()) {
    rt::TmpScope scope;
    StrPair expanded = rt::FmtExpand(_pair(statement), rt::kFmtExpandLiteral);
    st = rt::StrIsStatus(expanded) ? rt::StrStatus(expanded) : rt::ExpExecStmt(expanded);
  }
  return st;
}

// Only the confirm key runs the steps, with a negative reset number taken as 0. Any key then
// passes through ScreenExitRestore, which also receives the status of the steps.
Status AcStatStepsHook(uint16_t key) {
  Status st = kStatusOk;
  if (key == rt::kAcceptKeyConfirm) {
    const std::string reset = _trim(_tmpText([] { return rt::ScreenParam(rt::kParmReset, 1); }));
    const int16_t n = rt::StrToInt(_pair(reset));
    const std::string steps = _tmpText([] { return rt::ScreenParam(rt::kParmSteps, 0); });
    st = rt::StatSteps(static_cast<uint16_t>(std::max<int16_t>(n, 0)), _pair(steps));
  }
  return rt::ScreenExitRestore(key, st, rt::kExitRestoreFiles);
}

void PayScheduleReset() { gPay = PayState{}; }

}  // namespace ac

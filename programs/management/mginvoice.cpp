// The invoicing run.
#include "programs/management/mginvoice.h"

#include <string>
#include <vector>

#include "programs/accounting/actext.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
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
#include "runtime/data/sqlrec.h"
#include "runtime/output/reportrun.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screen.h"

namespace mg {

namespace {

using namespace ac::text;

using rt::kStatusOk;

// Instalments written by one invoice's PAY stage at most: a loop condition that never turns
// false must not write for ever.
constexpr uint32_t kMgPayMaxRows = 1000;

// Parameters --------------------------------------------------------------------------------------

// The run reads the current screen's parameters; run from a procedure or a batch with no screen,
// those on top of the parameter stack.
bool _screenCurrent() { return rt::ScreenRecordAt(rt::ScreenCountersRef().currentScreen) != nullptr; }

std::string _param(uint16_t n) {
  return _tmpText([&] { return _screenCurrent() ? rt::ScreenParam(n, 0) : rt::ScreenParamStacked(n, 0); });
}

// A parameter that is run: its [..] groups valued as literals of the language, so that stored
// values stay data. *st gets the status of an expansion that failed.
std::string _paramRun(uint16_t n, Status* st) {
  const std::string text = _param(n);
  if (text.empty()) return text;
  rt::TmpScope scope;
  StrPair expanded = rt::FmtExpand(_pair(text), rt::kFmtExpandPlain | rt::kFmtExpandLiteral);
  if (rt::StrIsStatus(expanded)) {
    *st = rt::StrStatus(expanded);
    return std::string();
  }
  return _str(expanded);
}

// A condition joined from the items of a list parameter whose screen fields are not blank.
std::string _condJoin(uint16_t n, Status* st) {
  const std::string list = _param(n);
  if (_trim(list).empty()) return std::string();
  rt::TmpScope scope;
  StrPair joined = rt::ScreenCondJoin(_pair(list), 18);  // "&&"
  if (rt::StrIsStatus(joined)) {
    *st = rt::StrStatus(joined);
    return std::string();
  }
  return _str(joined);
}

std::string _join(const std::string& a, const std::string& b) {
  return _tmpText([&] { return rt::FmtCondJoin(_pair(a), _pair(b), rt::kStrEmpty); });
}

// A condition on the current records: true for an empty one; *st gets an error of 122 and up.
bool _holds(const std::string& condition, Status* st) {
  if (_trim(condition).empty()) return true;
  rt::TmpScope scope;
  const Status r = rt::ExpEvalCond(_pair(condition));
  if (r >= rt::kStatusCancelled) {
    *st = r;
    return false;
  }
  return r == rt::kStatusTrue;
}

Status _exec(const std::string& statement) {
  if (_trim(statement).empty()) return kStatusOk;
  rt::TmpScope scope;
  return rt::ExpExecStmt(_pair(statement));
}

// Entering a stage: _AUX names it and its SET$ runs.
Status _stageEnter(uint16_t stage) {
  rt::ParmModuleSet(stage, rt::kStrEmpty);
  Status st = kStatusOk;
  const std::string set = _paramRun(rt::kParmSet, &st);
  if (st != kStatusOk) return st;
  st = _exec(set);
  return st >= rt::kStatusCancelled ? st : kStatusOk;
}

uint16_t _targetFile() {
  const std::string target = _trim(_param(rt::kParmTarget));
  if (target.empty()) return 0;
  return rt::DictFileOfLastItem(_pair(target));
}

// The relation-update option of file for the option parameter, its lines loaded.
std::string _relOption(uint16_t file, const std::string& option) {
  rt::RelUpdateLoad(file, _pair(option));
  const int16_t start = rt::DataFileCtrl(file)->relUpdateStart;
  return _tmpText([&] { return rt::RelUpdateExpr(_pair(option), start < 0 ? 0 : static_cast<uint16_t>(start)); });
}

std::string _relOptionParam(uint16_t file) {
  const std::string option = _trim(_param(rt::kParmRelOpt));
  return _relOption(file, option);
}

// Screen fields ------------------------------------------------------------------------------------------

uint16_t _screenField(const std::string& name) {
  if (!_screenCurrent() || _trim(name).empty()) return 0;
  rt::TmpScope scope;
  return rt::ScreenFieldFind(_pair(_trim(name)));
}

void _showNumber(uint16_t file, uint16_t numberField) {
  const uint16_t f = _screenField(_str(MgFieldListItem(kMgFdNumberShown)));
  if (f == 0) return;
  rt::TmpScope scope;
  rt::ScreenFieldSet(rt::kRefreshLoad, f, rt::BufFieldText(file, numberField));
}

// Field references of the field list ---------------------------------------------------------------------

// Field of file named by item n of the field list (a name, or NAME{file}); 0 when none.
uint16_t _listField(uint16_t file, uint16_t n) {
  std::string name = _trim(_tmpText([&] { return MgFieldListItem(n); }));
  const size_t brace = name.find('{');
  if (brace != std::string::npos) name = name.substr(0, brace);
  if (name.empty()) return 0;
  rt::TmpScope scope;
  return rt::DictFieldByName(file, _pair(name));
}

std::string _fieldRef(uint16_t file, uint16_t field) {
  return _tmpText([&] { return rt::DictFieldRefName(file, field); });
}

std::string _fieldText(uint16_t file, uint16_t field) {
  return _tmpText([&] { return rt::BufFieldText(file, field); });
}

// The note a delivery-note row belongs to: its key 1 without the line number.
std::string _noteKey(uint16_t file) {
  rt::TmpScope scope;
  StrPair full = rt::BufKeyValue(file, 1);
  if (rt::StrIsStatus(full)) return std::string();
  return _str(rt::MovsLinsKeyOf(file, 1, full, -1));
}

// The run ----------------------------------------------------------------------------------------------

struct Run {
  uint16_t notes = 0;     // D, the delivery-note file
  std::string low, high;  // the range on key 2
  std::string group;      // C
  std::string filter;     // F
  std::string option;     // relation-update option of the invoice file's inserts
  std::string customer;   // R
  char customerType = 'A';
  uint16_t customerLength = 0;
  // Whether the customer field is the first field of key 2: a customer's rows are then one
  // stretch of the key, read from its index instead of walking the whole range.
  bool leads = false;
  std::string from, to;  // the stretch of key 2 being read: the range, or one customer's part
};
Run gRun;

bool _numeric(char type) { return type == 'N' || type == 'L' || (type >= '1' && type <= '9'); }

// A customer value as the literal it is compared with: a text padded to the field's length.
std::string _literal(const std::string& value) {
  std::string v = value;
  if (!_numeric(gRun.customerType) && v.size() < gRun.customerLength) v.resize(gRun.customerLength, ' ');
  return _tmpText([&] { return rt::StrQuote(_pair(v), '\''); });
}

// ref op value (op of "==,>,>=,<,<=,<>"), the value one literal; "" for an empty value.
std::string _term(StrPair ref, uint16_t op, const std::string& value) {
  if (value.empty()) return std::string();
  if (_numeric(gRun.customerType)) {
    return _tmpText([&] { return rt::ExpCompareTerm(ref, op, _pair(value), gRun.customerType); });
  }
  static const char* const kOps[] = {"", "==", ">", ">=", "<", "<=", "<>"};
  const std::string literal = _literal(value);
  // A value holding both quote characters cannot be a literal: it matches nothing.
  if (literal.empty()) return "0";
  return _str(ref) + kOps[op] + literal;
}

// The stretch of key 2 read: the whole range, or with the customer leading the key the part of
// one customer inside it.
void _rangeAll() {
  gRun.from = gRun.low;
  gRun.to = gRun.high;
}
std::string _padded(const std::string& value) {
  std::string v = value;
  if (v.size() < gRun.customerLength) v.resize(gRun.customerLength, ' ');
  return v;
}
void _rangeFor(const std::string& customer) {
  _rangeAll();
  if (!gRun.leads) return;
  const std::string v = _padded(customer);
  if (v > gRun.from) gRun.from = v;
  if (gRun.to.empty() || v < gRun.to) gRun.to = v;
}

// One page of key 2's range of D with a condition; for each row loaded, fn (a non-zero answer
// stops). Pages follow one another by the last row's key 2 value, so key 2 must tell rows apart.
template <typename F>
Status _forRows(uint16_t file, const std::string& condition, F fn) {
  std::string from = gRun.from;
  uint16_t op = rt::kSqlOpGe;
  for (;;) {
    Status st = rt::DataFileSelectPage(file, kMgRangeKey, _pair(from), _pair(gRun.to), rt::kScanPageRows, op,
                                       _pair(condition));
    if (st == rt::kStatusEndOfFile) return kStatusOk;
    if (st != kStatusOk) return st;
    const uint32_t rows = rt::DataFilePageRows(file);
    for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
      st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
      if (st == kStatusOk) {
        Status cs = kStatusOk;
        if (_holds(condition, &cs)) st = fn();
        if (cs != kStatusOk) st = cs;
      }
    }
    if (st == kStatusOk && rows == rt::kScanPageRows) from = _tmpText([&] { return rt::BufKeyValue(file, kMgRangeKey); });
    rt::DataFileClosePage(file);
    if (st != kStatusOk) return st;
    if (rows < rt::kScanPageRows) return kStatusOk;
    op = rt::kSqlOpGt;
  }
}

// The first row of the range that satisfies the condition, loaded: 0, 2 none. The SQL filter
// may let through rows that the condition refuses (a term it cannot say); those are passed.
Status _probe(uint16_t file, const std::string& condition, std::string from = gRun.from,
              uint16_t op = rt::kSqlOpGe) {
  uint16_t limit = 1;
  for (;;) {
    Status st = rt::DataFileSelectPage(file, kMgRangeKey, _pair(from), _pair(gRun.to), limit, op, _pair(condition));
    if (st != kStatusOk) return st;
    const uint32_t rows = rt::DataFilePageRows(file);
    bool found = false;
    for (uint32_t r = 0; r < rows && st == kStatusOk && !found; ++r) {
      st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
      if (st == kStatusOk) found = _holds(condition, &st);
    }
    if (st == kStatusOk && !found) from = _tmpText([&] { return rt::BufKeyValue(file, kMgRangeKey); });
    rt::DataFileClosePage(file);
    if (st != kStatusOk || found) return st;
    if (rows < limit) return rt::kStatusEndOfFile;
    op = rt::kSqlOpGt;
    limit = rt::kScanPageRows;
  }
}

// Asking about a delivery note ---------------------------------------------------------------------

// The field of item 6 (a screen field, or with no screen an expression) holding 0: every note
// is accepted without asking.
bool _askAll() {
  const std::string item = _trim(_tmpText([] { return MgFieldListItem(kMgFdAsk); }));
  if (item.empty()) return true;
  rt::TmpScope scope;
  const uint16_t f = _screenField(item);
  if (f != 0) return rt::StrToInt(rt::StrTrim(rt::ScreenFieldValue(f), rt::kTrimBoth)) == 0;
  return rt::ExpEvalInt(_pair(item)) == 0;
}

struct Ask {
  bool all = true;  // accept every note without asking
  std::string doc, device;
};

// The document of the note shown with the three buttons; the button read from _CUREDFLD.
Status MgAskDelNote(uint16_t file, const Ask& ask) {
  if (ask.all) return rt::MsgProgressStep(0, 1, rt::kStrEmpty) == rt::kStatusCancelled ? rt::kStatusCancelled
                                                                                         : kMgNoteConfirm;
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  const rt::DataFileState kept = rt::DataFileSnapshot(file);
  const uint16_t current = rt::VarSysGet(rt::kSysCurFil);
  const std::string lineKey = _noteKey(file);
  rt::DictSetCurrentFile(file);
  rt::DataFileSetKey(file, 1);
  rt::DataFileCtrl(file)->lastStatus = 0;
  rt::VarSysSet(rt::kSysCurEdFld, 0);
  const std::string captions = _tmpText([] { return rt::DynStrGet(rt::kSlotIdentity, rt::kIdentButtonCaptions); });
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentButtonCaptions, rt::_lit(kMgAskButtons));
  Status st = kStatusOk;
  {
    rt::TmpScope scope;
    st = rt::ReportExecute(_pair(ask.device), _pair(ask.doc), rt::kStrEmpty, rt::kStrEmpty, _pair(lineKey), 0,
                           rt::kStrEmpty, rt::kStrEmpty, nullptr);
  }
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentButtonCaptions, _pair(captions));
  const int16_t button = static_cast<int16_t>(rt::VarSysGet(rt::kSysCurEdFld));
  rt::DataFileSnapshot(file, kept);
  rt::DictSetCurrentFile(current);
  if (st >= rt::kStatusCancelled) return st;
  switch (button) {
    case 1:
      return kMgNoteSkip;
    case 2:
      return kMgNoteConfirm;
    default:
      return rt::kStatusCancelled;
  }
}

// Whether the note's rows are still what the page showed, once they are locked for this
// invoice: another user may have invoiced the note meanwhile, and then it is left to them; or
// changed it (a note's save writes its lines anew), and then the figures read are not the
// note's any more: it is left to a later run, which reads the stored ones.
Status _noteStillOpen(uint16_t file, const std::string& note, const std::vector<uint32_t>& pageRows, size_t p,
                      uint32_t rows, const std::string& condition, bool* open) {
  *open = false;
  std::vector<std::string> shown;
  for (size_t i = p; i < p + rows; ++i) {
    Status st = rt::DataFileLoadPageRow(file, rt::kLoadCurrent, pageRows[i]);
    if (st != kStatusOk) return st;
    shown.push_back(_tmpText([&] { return rt::BufGet(file, rt::kBufCurrent); }));
  }
  int64_t locked = 0;
  Status st = rt::DataFileLockRows(file, 1, _pair(note), &locked);
  if (st != kStatusOk) return st;
  int64_t count = 0;
  st = rt::DataFileCount(file, 1, _pair(note), _pair(note), _pair(condition), &count);
  if (st != kStatusOk) return st;
  if (count != static_cast<int64_t>(rows)) return kStatusOk;
  // The stored rows, read again under the lock, on a page of their own over the walked one.
  st = rt::DataFileSelectPage(file, 1, _pair(note), _pair(note), rt::kScanPageRows, rt::kSqlOpGe, rt::kStrEmpty);
  if (st == rt::kStatusEndOfFile) return kStatusOk;
  if (st != kStatusOk) return st;
  bool same = rt::DataFilePageRows(file) == rows;
  for (uint32_t r = 0; same && r < rows && st == kStatusOk; ++r) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadCurrent, r);
    same = st == kStatusOk && _tmpText([&] { return rt::BufGet(file, rt::kBufCurrent); }) == shown[r];
  }
  rt::DataFileClosePage(file);
  if (st != kStatusOk) return st;
  *open = same;
  return kStatusOk;
}

// The lines of one invoice ---------------------------------------------------------------------------

// The positions from p on of the walked rows that belong to the note of row rows[p].
uint32_t _noteRows(uint16_t file, const std::vector<uint32_t>& rows, size_t p, const std::string& note) {
  uint32_t n = 0;
  for (size_t i = p; i < rows.size(); ++i) {
    if (rt::DataFileLoadPageRow(file, rt::kLoadBoth, rows[i]) != kStatusOk || _noteKey(file) != note) break;
    ++n;
  }
  rt::DataFileLoadPageRow(file, rt::kLoadBoth, rows[p]);
  return n;
}

Status MgDelNoteRows(uint16_t file, const std::vector<uint32_t>& rows, size_t p, uint32_t count,
                     const std::string& rdExp) {
  Status st = kStatusOk;
  for (size_t i = p; i < p + count && st < rt::kStatusCancelled; ++i) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, rows[i]);
    if (st == kStatusOk) st = _exec(rdExp);
  }
  if (st >= rt::kStatusCancelled) return st;
  return rt::DataFileLoadPageRow(file, rt::kLoadBoth, rows[p]);
}

struct Group {
  std::string condition;  // customer && group: what a note must still satisfy when locked
  std::string filter;     // USR_COND$ of DELNOTES
  std::string rdExp;
  Ask ask;
  // The rows of the page that the condition accepts (the page's SQL may let more through), in
  // key order; a note's rows follow one another.
  std::vector<uint32_t> rows;
};

Status MgDelNotesLoop(uint16_t invoices, const Group& g, const std::string& wrExp) {
  const uint16_t file = gRun.notes;
  bool noLine = true;
  uint16_t confirmed = 0;
  Status st = kStatusOk;
  size_t p = 0;
  while (st < rt::kStatusEndOfFile && p < g.rows.size()) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, g.rows[p]);
    if (st != kStatusOk) break;
    Status cs = kStatusOk;
    if (!_holds(g.filter, &cs)) {
      st = cs;
      break;
    }
    const std::string note = _noteKey(file);
    const uint32_t count = _noteRows(file, g.rows, p, note);
    if (count == 0) break;
    const Status answer = MgAskDelNote(file, g.ask);
    if (answer > kMgNoteConfirm) {
      st = answer;
      break;
    }
    bool accepted = answer == kMgNoteConfirm;
    if (accepted) {
      st = _noteStillOpen(file, note, g.rows, p, count, g.condition, &accepted);
      if (st != kStatusOk) break;
    }
    if (accepted) {
      rt::VarSysSet(rt::kSysLNum, ++confirmed);
      st = MgDelNoteRows(file, g.rows, p, count, g.rdExp);
      if (st == kStatusOk) st = _exec(wrExp);
      if (st < rt::kStatusCancelled) {
        rt::TmpScope scope;
        st = rt::DataFileWrite(rt::kWriteInsert | rt::kWriteApply, invoices, _pair(gRun.option), rt::kStrEmpty);
        if (st == kStatusOk) noLine = false;
      }
    } else {
      st = kMgNoteConfirm;  // a skipped note: nothing more is done for it
    }
    if (st >= rt::kStatusCancelled) break;
    if (st != kStatusOk) st = kStatusOk;
    p += count;
  }
  if (st >= rt::kStatusCancelled) return st;
  return noLine ? rt::kStatusTrue : kStatusOk;
}

// Numbering -------------------------------------------------------------------------------------------

// Length of the first segments of key 1 that hold the number and the series.
uint16_t _invoiceKeyLength(uint16_t file, uint16_t number, uint16_t series) {
  uint16_t fields[5] = {};
  uint16_t count = 0;
  if (rt::DictKeyFields(file, 1, fields, &count) != kStatusOk) return 0;
  uint16_t length = 0;
  for (uint16_t i = 0; i < count; ++i) {
    length = static_cast<uint16_t>(length + rt::DictFieldLength(file, fields[i]));
    if (fields[i] == (series != 0 ? series : number)) return length;
  }
  return 0;
}

// The invoice stages ------------------------------------------------------------------------------------

Status MgRecordLoop(uint16_t invoices, uint16_t registry, const std::string& key, const std::string& wrExp,
                    const std::string& option) {
  std::vector<std::string> records;
  {
    Status st = rt::DataFileSelectPage(invoices, 1, _pair(key), _pair(key), rt::kScanPageRows, rt::kSqlOpGe,
                                       rt::kStrEmpty);
    if (st == rt::kStatusEndOfFile) return kStatusOk;
    if (st != kStatusOk) return st;
    for (uint32_t r = 0; r < rt::DataFilePageRows(invoices); ++r) {
      if (rt::DataFileLoadPageRow(invoices, rt::kLoadBoth, r) == kStatusOk) {
        records.push_back(_tmpText([&] { return rt::BufGet(invoices, rt::kBufCurrent); }));
      }
    }
    rt::DataFileClosePage(invoices);
  }
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  const rt::DataFileState kept = rt::DataFileSnapshot(invoices);
  Status st = kStatusOk;
  for (const std::string& record : records) {
    rt::BufPut(invoices, rt::kBufCurrent, _pair(record));
    rt::TmpScope scope;
    st = rt::ExecRecordApply(registry, _pair(wrExp), _pair(option));
    if (st >= rt::kStatusFatal) break;
    st = kStatusOk;
  }
  rt::DataFileSnapshot(invoices, kept);
  return st;
}

Status MgInsertWhile(uint16_t file, const std::string& more, const std::string& wrExp, const std::string& option) {
  if (_trim(more).empty()) return rt::kStatusDataError;
  for (uint32_t n = 0;; ++n) {
    Status st = kStatusOk;
    const bool again = _holds(more, &st);
    if (st != kStatusOk) return st;
    if (!again) return kStatusOk;
    if (n == kMgPayMaxRows) return rt::kStatusDataOutBound;
    st = _exec(wrExp);
    if (st >= rt::kStatusCancelled) return st;
    rt::TmpScope scope;
    st = rt::DataFileWrite(rt::kWriteInsert | rt::kWriteApply, file, _pair(option), rt::kStrEmpty);
    if (st != kStatusOk) return st;
  }
}

Status MgStageLoop() {
  Status st = _stageEnter(kMgStagePay);
  if (st != kStatusOk) return st;
  const uint16_t file = _targetFile();
  if (file == 0) return rt::kStatusDataError;
  const std::string more = _param(rt::kParmEotExp);
  const std::string wrExp = _paramRun(rt::kParmWrExp, &st);
  if (st != kStatusOk) return st;
  const int16_t relOpt = rt::ScreenParamInt(rt::kParmRelOpt, 0);
  const std::string option = _relOption(file, relOpt == 0 ? std::string() : std::to_string(relOpt));
  return MgInsertWhile(file, more, wrExp, option);
}

// The invoice of one group, written whole or not at all.
Status _invoiceOnce(uint16_t invoices, const Group& g) {
  rt::SqlTransaction tx;
  Status st = tx.status();
  if (st != kStatusOk) return st;
  st = _stageEnter(kMgStageInvoice);
  if (st == kStatusOk) st = MgInvoiceNumber(invoices);
  if (st != kStatusOk) return st;
  Status wst = kStatusOk;
  const std::string wrLines = _paramRun(rt::kParmWrExp, &wst);
  if (wst != kStatusOk) return wst;
  st = MgDelNotesLoop(invoices, g, wrLines);
  if (st == rt::kStatusTrue) return kStatusOk;  // no line: no invoice, nothing kept
  if (st != kStatusOk) return st;
  st = _stageEnter(kMgStageFoot);
  if (st != kStatusOk) return st;
  const std::string wrFoot = _paramRun(rt::kParmWrExp, &st);
  if (st == kStatusOk) st = _exec(wrFoot);
  if (st >= rt::kStatusCancelled) return st;
  {
    rt::TmpScope scope;
    st = rt::DataFileWrite(rt::kWriteInsert | rt::kWriteApply, invoices, _pair(gRun.option), rt::kStrEmpty);
  }
  if (st != kStatusOk) return st;
  // The foot's own row: the invoice key followed by its line number.
  std::string key = MgInvoiceKey(invoices);
  const uint16_t line = rt::DictLineField(invoices);
  if (line != 0) key += _tmpText([&] { return rt::BufFieldRaw(invoices, line, rt::kBufCurrent); });

  st = _stageEnter(kMgStageReg);
  if (st != kStatusOk) return st;
  const uint16_t registry = _targetFile();
  const std::string wrReg = _paramRun(rt::kParmWrExp, &st);
  if (st != kStatusOk) return st;
  if (registry != 0 && !_trim(wrReg).empty()) {
    st = MgRecordLoop(invoices, registry, key, wrReg, _relOptionParam(registry));
    if (st >= rt::kStatusFatal) return st;
  }

  st = MgStageLoop();
  if (st != kStatusOk) return st;
  st = _stageEnter(kMgStagePrepNext);
  if (st != kStatusOk) return st;
  return tx.Commit();
}

Status MgInvoiceMake(uint16_t invoices, const Group& g) {
  rt::TmpScope keep;  // the saved record lives on the temporary stack
  const rt::DataFileState start = rt::DataFileSnapshot(invoices);
  Status st = kStatusOk;
  for (uint16_t attempt = 0;; ++attempt) {
    st = rt::DataFileRetryCrossed([&] { return _invoiceOnce(invoices, g); });
    // Another writer took the number between the probe and the insert: the unique key refused
    // the invoice, which is made again from the next free number.
    if (st != rt::kStatusDataExists || attempt + 1 >= kMgNumberRetries) break;
    const std::string number = _fieldText(invoices, _listField(invoices, kMgFdNumber));
    rt::DataFileSnapshot(invoices, start);
    rt::TmpScope scope;
    rt::BufFieldSet(invoices, _listField(invoices, kMgFdNumber), _pair(number));
  }
  if (st != kStatusOk) return st;
  st = _stageEnter(kMgStageScreenUp);
  if (st != kStatusOk) return st;
  if (_screenCurrent()) {
    uint16_t fields[rt::kFieldListMax];
    const std::string list = _param(rt::kParmUpdFields);
    rt::TmpScope scope;
    const uint16_t n = rt::ScreenFieldNumbers(_pair(list), fields, rt::kFieldListMax);
    if (n > 0) st = rt::ScreenFieldsRefresh(4, n, fields);
  }
  return st == rt::kStatusTrue ? kStatusOk : st;
}

// Walks the group page and invoices it; a page that came full leaves its last (perhaps cut)
// note for the next round of the same group.
Status MgInvoiceDoc(uint16_t invoices, const std::string& customerCondition, const std::string& groupCondition) {
  // A page that comes full leaves its last note (perhaps cut by the page) to the next page,
  // which begins after the last row walked.
  std::string from = gRun.from;
  uint16_t op = rt::kSqlOpGe;
  for (;;) {
    Status st = _stageEnter(kMgStageDelNotes);
    if (st != kStatusOk) return st;
    Group g;
    g.condition = _join(customerCondition, groupCondition);
    g.filter = _condJoin(rt::kParmUsrCond, &st);
    if (st == kStatusOk) g.rdExp = _paramRun(rt::kParmRdExp, &st);
    if (st != kStatusOk) return st;
    g.ask.doc = _trim(_param(rt::kParmDoc));
    if (g.ask.doc.empty()) g.ask.doc = kMgInvSelDoc;
    g.ask.device = _trim(_param(rt::kParmDevice));
    g.ask.all = _askAll();
    const uint16_t file = gRun.notes;
    st = rt::DataFileSelectPage(file, kMgRangeKey, _pair(from), _pair(gRun.to), rt::kScanPageRows, op,
                                _pair(g.condition));
    if (st == rt::kStatusEndOfFile) return kStatusOk;
    if (st != kStatusOk) return st;
    const uint32_t rows = rt::DataFilePageRows(file);
    const bool full = rows == rt::kScanPageRows;
    std::string last, next;
    if (full && rt::DataFileLoadPageRow(file, rt::kLoadBoth, rows - 1) == kStatusOk) last = _noteKey(file);
    uint32_t walked = 0;
    for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
      st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
      if (st != kStatusOk) break;
      if (full && _noteKey(file) == last) break;
      walked = r + 1;
      if (_holds(g.condition, &st)) g.rows.push_back(r);
    }
    if (full && walked > 0 && rt::DataFileLoadPageRow(file, rt::kLoadBoth, walked - 1) == kStatusOk) {
      next = _tmpText([&] { return rt::BufKeyValue(file, kMgRangeKey); });
    }
    if (st != kStatusOk || (full && walked == 0)) {
      rt::DataFileClosePage(file);
      // One note with more rows than a page holds cannot be invoiced whole.
      return st != kStatusOk ? st : rt::kStatusDataOutBound;
    }
    if (g.rows.empty()) {
      rt::DataFileClosePage(file);
      if (!full) return kStatusOk;
      from = next;
      op = rt::kSqlOpGt;
      continue;
    }
    rt::DataFileLoadPageRow(file, rt::kLoadBoth, g.rows.front());
    st = MgInvoiceMake(invoices, g);
    rt::DataFileClosePage(file);
    if (st != kStatusOk || !full) return st;
    from = next;
    op = rt::kSqlOpGt;
  }
}

}  // namespace

// Field list ---------------------------------------------------------------------------------------------

StrPair MgFieldListItem(uint16_t n) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair list = rt::TmpPush(rt::DynStrTop(kMgFieldListSlot));
  if (rt::StrIsStatus(list) || n == 0) return rt::TmpReturn(m, rt::kStrEmpty);
  return rt::TmpReturn(m, rt::StrTrim(rt::StrListItem(list, ',', n), rt::kTrimBoth));
}

std::string MgInvoiceKey(uint16_t file) {
  const uint16_t number = _listField(file, kMgFdNumber), series = _listField(file, kMgFdSeries);
  const uint16_t length = _invoiceKeyLength(file, number, series);
  std::string key = _tmpText([&] { return rt::BufKeyValue(file, 1); });
  if (length < key.size()) key.resize(length);
  return key;
}

StrPair MgCustomerTerm(StrPair customerRef, StrPair value) {
  return rt::TmpPush(_pair(_term(customerRef, 1, _str(value))));
}

// Numbering ----------------------------------------------------------------------------------------------

Status MgInvoiceNumber(uint16_t file) {
  const uint16_t number = _listField(file, kMgFdNumber);
  if (number == 0) return rt::kStatusDataError;
  const std::string ref = _fieldRef(file, number);
  for (;;) {
    const std::string key = MgInvoiceKey(file);
    int64_t count = 0;
    Status st = rt::DataFileCount(file, 1, _pair(key), _pair(key), rt::kStrEmpty, &count);
    if (st != kStatusOk) return st;
    if (count == 0) {
      // The number is held for this invoice until it is written: a second user probing it
      // waits here, then finds the first one's invoice and passes on.
      st = rt::DataFileKeyLock(file, _pair(key));
      if (st == kStatusOk) st = rt::DataFileCount(file, 1, _pair(key), _pair(key), rt::kStrEmpty, &count);
      if (st != kStatusOk) return st;
      if (count == 0) return kStatusOk;
    }
    const std::string text = _trim(_fieldText(file, number));
    if (!text.empty() && text.find_first_not_of('9') == std::string::npos &&
        text.size() >= rt::DictFieldLength(file, number)) {
      return rt::kStatusDataError;
    }
    st = _exec(ref + "=" + ref + "+1");
    if (st >= rt::kStatusCancelled) return st;
    if (rt::MsgProgressPoll() == rt::kStatusCancelled) return rt::kStatusCancelled;
    _showNumber(file, number);
  }
}

// Customers ----------------------------------------------------------------------------------------------

Status MgNextCustomer(uint16_t file, StrPair customerRef, StrPair low, StrPair high, StrPair condition,
                      StrPair previous, std::string* value) {
  value->clear();
  gRun.low = _str(low);
  gRun.high = _str(high);
  _rangeAll();
  const std::string group = _str(condition);
  const rt::DataFieldDescriptor d = rt::DictParseFieldRef(customerRef);
  if (d.status != kStatusOk) return d.status;
  gRun.customerType = d.type;
  gRun.customerLength = d.length;
  {
    uint16_t fields[5] = {};
    uint16_t count = 0;
    gRun.leads = !_numeric(d.type) && rt::DictKeyFields(file, kMgRangeKey, fields, &count) == kStatusOk &&
                 count > 0 && fields[0] == d.field;
  }
  // A text field reads padded with blanks to its length, and compares so: the values compared
  // are padded the same way. A blank code is never greater than the all-blank text, so blank
  // customers are passed over instead of ending the walk.
  const std::string prev = _trim(_str(previous));
  const std::string after = _term(customerRef, 2, prev.empty() && !_numeric(d.type) ? std::string() : prev);
  const std::string base = _join(group, after.empty() ? _str(customerRef) + ">" + _literal(std::string()) : after);
  // With the customer leading key 2 the first row past the previous customer is the next one.
  const bool past = gRun.leads && !prev.empty() && _padded(prev) >= gRun.low;
  Status st = past ? _probe(file, base, _padded(prev), rt::kSqlOpGt) : _probe(file, base);
  if (st != kStatusOk) return st;
  std::string best = _trim(_fieldText(file, d.field));
  while (!gRun.leads) {
    st = _probe(file, _join(base, _term(customerRef, 4, best)));
    if (st == rt::kStatusEndOfFile) break;
    if (st != kStatusOk) return st;
    best = _trim(_fieldText(file, d.field));
  }
  // The row of the customer found stays loaded for the filter.
  _rangeFor(best);
  st = _probe(file, _join(group, _term(customerRef, 1, best)));
  _rangeAll();
  if (st != kStatusOk) return st;
  *value = best;
  return kStatusOk;
}

StrPair MgDocList(uint16_t file, StrPair customerCondition) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const std::string templ = _param(rt::kParmRdCond);
  std::vector<std::string> groups;
  Status st = _forRows(file, _str(customerCondition), [&]() -> Status {
    Status cs = kStatusOk;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
      if (_holds(*it, &cs)) return kStatusOk;
      if (cs != kStatusOk) return cs;
    }
    rt::TmpScope scope;
    StrPair expanded = rt::FmtExpand(_pair(templ), rt::kFmtExpandPlain | rt::kFmtExpandLiteral);
    if (rt::StrIsStatus(expanded)) return rt::StrStatus(expanded);
    groups.push_back(_trim(_str(expanded)));
    return kStatusOk;
  });
  if (st != kStatusOk) return rt::TmpReturn(m, StrPair{nullptr, st});
  std::string list;
  for (const std::string& g : groups) {
    list += g;
    list.push_back('\0');
  }
  rt::TmpMark(m);
  if (groups.empty()) return rt::kStrEmpty;
  if (list.size() > 65535) return StrPair{nullptr, rt::kStatusStringTooLong};
  return rt::TmpPush(_pair(list));
}

Status MgInvoiceCustomer(uint16_t file, StrPair customerCondition) {
  Status st = _stageEnter(kMgStageCustomer);
  if (st != kStatusOk) return st;
  std::vector<std::string> groups;
  {
    rt::TmpScope scope;
    StrPair list = MgDocList(file, customerCondition);
    if (rt::StrIsStatus(list)) return rt::StrStatus(list);
    std::string all = _str(list);
    size_t from = 0;
    while (from < all.size()) {
      const size_t end = all.find('\0', from);
      groups.push_back(all.substr(from, end - from));
      from = end + 1;
    }
  }
  if (groups.empty()) return rt::kStatusInternal;
  const uint16_t current = rt::VarSysGet(rt::kSysCurFil);
  // I: the invoice stage's TARGET$, else the file current when the run began.
  rt::ParmModuleSet(kMgStageInvoice, rt::kStrEmpty);
  uint16_t invoices = _targetFile();
  if (invoices == 0) invoices = current;
  if (invoices == 0 || invoices == file) return rt::kStatusDataError;
  if (gRun.option.empty()) gRun.option = _relOption(invoices, _trim(_param(rt::kParmRelOpt)));
  const std::string customer = _str(customerCondition);
  for (const std::string& g : groups) {
    st = MgInvoiceDoc(invoices, customer, g);
    if (st != kStatusOk) break;
  }
  return st > rt::kStatusQuiet ? st : kStatusOk;
}

// The run ------------------------------------------------------------------------------------------------

Status MgInvoiceRun() {
  rt::ParmModuleSet(0, rt::_lit(kMgInvoiceStages));
  gRun = Run{};
  Status st = _stageEnter(kMgStageBegin);
  const uint16_t notes = st == kStatusOk ? _targetFile() : 0;
  if (st == kStatusOk && notes == 0) st = rt::kStatusDataError;
  if (st != kStatusOk) {
    rt::ParmModuleSet(0, rt::kStrEmpty);
    return st;
  }
  gRun.notes = notes;
  const std::string fd = _paramRun(rt::kParmFd, &st);
  if (st != kStatusOk) return st;
  rt::DynStrPush(kMgFieldListSlot, _pair(fd));
  const bool ownPopup = !rt::MsgProgressActive();
  if (ownPopup) rt::MsgProgressStart(0, 0);
  if (_screenCurrent()) {
    const uint16_t first = _screenField(_str(MgFieldListItem(kMgFdFirstRefresh)));
    if (first != 0) rt::ScreenFieldRangeRefresh(rt::kRefreshLoad, first, -1);
  }
  {
    rt::TmpScope scope;
    const std::string lowExp = _str(MgFieldListItem(kMgFdLow)), highExp = _str(MgFieldListItem(kMgFdHigh));
    gRun.low = lowExp.empty() ? std::string() : _str(rt::ExpEvalStr(_pair(lowExp)));
    gRun.high = highExp.empty() ? std::string() : _str(rt::ExpEvalStr(_pair(highExp)));
  }
  gRun.group = _condJoin(rt::kParmRdCond, &st);
  if (st == kStatusOk) gRun.filter = _condJoin(rt::kParmUsrCond, &st);
  const uint16_t customerField = _listField(notes, kMgFdCustomer);
  if (st == kStatusOk && customerField == 0) st = rt::kStatusDataError;
  if (st == kStatusOk) gRun.customer = _fieldRef(notes, customerField);
  std::string previous;
  const std::string low = gRun.low, high = gRun.high;
  while (st == kStatusOk) {
    std::string value;
    st = MgNextCustomer(notes, _pair(gRun.customer), _pair(low), _pair(high), _pair(gRun.group), _pair(previous),
                        &value);
    if (st == rt::kStatusEndOfFile) {
      st = kStatusOk;
      break;
    }
    if (st != kStatusOk) break;
    previous = value;
    Status fs = kStatusOk;
    if (!_holds(gRun.filter, &fs)) {
      st = fs;
      continue;
    }
    if (rt::MsgProgressPoll() == rt::kStatusCancelled) {
      st = rt::kStatusCancelled;
      break;
    }
    const std::string term = _tmpText([&] { return MgCustomerTerm(_pair(gRun.customer), _pair(value)); });
    _rangeFor(value);
    st = MgInvoiceCustomer(notes, _pair(_join(gRun.group, term)));
    _rangeAll();
    if (st == rt::kStatusInternal) st = kStatusOk;  // a customer without groups is passed
  }
  if (st == kStatusOk) {
    st = _stageEnter(kMgStageEnd);
  } else {
    _stageEnter(kMgStageEnd);
  }
  if (ownPopup) rt::MsgProgressClose();
  rt::DynStrPop(kMgFieldListSlot);
  rt::ParmModuleSet(0, rt::kStrEmpty);
  return st == rt::kStatusEndOfFile ? kStatusOk : st;
}

Status MgInvoiceHook(uint16_t key) {
  if (key == rt::kAcceptKeyConfirm) {
    // The run's end is always told: without a box a finished run and one that did nothing
    // look the same to the clerk.
    rt::MsgBoxStatus(MgInvoiceRun());
  }
  return rt::ScreenExitRestore(key, kStatusOk, rt::kExitRestoreFiles);
}

}  // namespace mg

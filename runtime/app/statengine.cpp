// The relational update engine: StatMove, FILESCAN (ACUM, EXPSET, CLOSE), STATSTEPS and its
// relational steps, the accumulation loop with its progress popup, and the relation updates of
// hook slot 3 redirected to work files with their pre-load from the database.
#include "runtime/app/statengine.h"

#include <string>
#include <vector>

#include "runtime/app/ctxstack.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prc.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/workfile.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace rt {

namespace {

constexpr char kStatMoveName[] = "StatMove";
// The order of these words fixes the codes below: FILESCAN looks its first word up here and
// compares the place found with kWordAcum, kWordExpSet and kWordClose. A new word goes at the end,
// or the codes must move with it.
constexpr char kScanWords[] = "ACUM,EXPSET,CLOSE";
constexpr uint16_t kWordAcum = 1, kWordExpSet = 2, kWordClose = 3;
constexpr uint16_t kModeProgress = 1;
// VIRTUAL is tested in two ways: bit 1 turns the pre-load off, while 2 or more opens the work
// file. So 1 only suppresses the pre-load, 2 only opens, and 3 does both.
constexpr uint16_t kVirtualNoPreload = 1;
constexpr uint16_t kVirtualOpen = 2;
constexpr uint16_t kAuxStep = 1;               // _AUX while a relational step runs
constexpr uint16_t kScrStatMissingOk = 2;      // _SCRSTAT bit of STATSTEPS' screen open
constexpr uint16_t kCondAnd = 18;              // "&&" of the screen condition operators
// StatMove verbs (places in the verb list).
enum Verb : uint16_t { kNew = 1, kTop = 2, kPrv = 3, kRld = 4, kNxt = 5, kBot = 6, kFnd = 7, kSve = 8 };

std::string _str(StrPair p) { return std::string(StrView(p)); }

// This bit decides what StatMove moves in: database scan when clear, work file when set. FILESCAN
// ACUM leaves it set and FILESCAN CLOSE clears it; STATSTEPS holds it while its steps run.
bool _workMode() { return VarSysTest(kSysUpStat, kUpStatStepsRunning); }

// A failed evaluation reads as an empty string, so a FROM or TO limit that cannot be evaluated
// acts like a limit that was not given.
std::string _evalStr(const std::string& text) {
  TmpScope scope;
  StrPair v = ExpEvalStr(StrPairOf(text));
  return StrIsStatus(v) ? std::string() : _str(v);
}

Status _cond(const std::string& text) {
  TmpScope scope;
  return ExpEvalCond(StrPairOf(text));
}

// The condition text kept in the runtime slot. StatMove's TOP, NXT and BOT reuse it in place of an
// argument, and StatScanExpSet puts it back after its own scan so that those verbs still find the
// caller's condition.
std::string _lastScanCondition() {
  TmpScope scope;
  return _str(DynStrGet(kSlotRuntime, kRtDataText));
}

std::string _param(uint16_t n, int16_t item) {
  TmpScope scope;
  return _str(ScreenParam(n, item));
}

// The progress popup of a run: opened with the count of the range unless one is open already.
struct Progress {
  // `on` means the mode asked for progress, so Step reports even into a popup that an outer run
  // opened. `opened` means this object started the popup, and only then does Close end it.
  bool on = false;
  bool opened = false;
  uint64_t total = 0;
  void Open(uint16_t file, uint16_t key, const std::string& from, const std::string& to, const std::string& cond,
            uint16_t mode) {
    if (!(mode & kModeProgress)) return;
    on = true;
    if (MsgProgressActive()) return;
    int64_t count = 0;
    {
      TmpScope scope;
      DataFileCount(file, key, StrPairOf(from), StrPairOf(to), StrPairOf(cond), &count);
    }
    // A count of zero or below, including the initial 0 that stays if counting sets nothing,
    // starts the popup with a total of 0 rather than a huge unsigned number.
    total = count > 0 ? static_cast<uint64_t>(count) : 0;
    opened = MsgProgressStart(0, total) == kStatusOk;
  }
  Status Step() { return on ? MsgProgressStep(total, 1, kStrEmpty) : kStatusOk; }
  void Close() {
    if (opened) MsgProgressClose();
    opened = false;
  }
};

// A key-range scan of file: starts from `from` over key (the record buffer keyed with it) and
// stands on the first record that fulfils the condition. Its page levels go with it.
class SourceScan {
 public:
  SourceScan(uint16_t file, uint16_t key, std::string to, std::string cond)
      : file_(file), to_(std::move(to)), cond_(std::move(cond)) {
    // The page level is noted before the scan opens anything, so the destructor can close exactly
    // the levels above it and leave those of an enclosing scan alone.
    level_ = DataFilePageLevel(file);
    DataFileSetKey(file, static_cast<int16_t>(key));
    // The key is read back from the file instead of taken from the argument, so Start builds the
    // start value for the key that the file really uses.
    key_ = DataFileKey(file);
  }
  ~SourceScan() {
    while (DataFilePageLevel(file_) > level_) DataFileClosePage(file_);
  }
  SourceScan(const SourceScan&) = delete;
  SourceScan& operator=(const SourceScan&) = delete;
  Status Start(const std::string& from) {
    TmpScope scope;
    // The buffer is cleared first so that no field of an earlier record leaks into the start
    // position. An empty `from` sets no key value, and the scan then starts from the cleared
    // buffer.
    BufClear(file_, kBufBoth);
    if (!from.empty()) BufKeySet(file_, key_, StrPairOf(from));
    return DataFileScanNext(file_, 0, StrPairOf(cond_), StrPairOf(to_), nullptr);
  }
  Status Next() {
    TmpScope scope;
    return DataFileScanNext(file_, kScanAdvance, StrPairOf(cond_), StrPairOf(to_), nullptr);
  }

 private:
  uint16_t file_;
  uint16_t key_ = 1;
  uint16_t level_ = 0;
  std::string to_;
  std::string cond_;
};

// A source file that is not open is opened for the run (its record buffer with it) and closed
// after it.
class SourceOpen {
 public:
  explicit SourceOpen(uint16_t file) : file_(file) {
    if (DataFileCtrl(file)->openMode == 0) {
      status_ = DataFileOpen(file, 1);
      // Only an open that succeeded here is undone by the destructor; a file that was open already
      // stays open. Callers must look at status() before scanning.
      opened_ = status_ == kStatusOk;
    }
  }
  ~SourceOpen() {
    if (opened_) DataFileClose(file_);
  }
  // Not copyable, because each copy would close the file again in its destructor.
  SourceOpen(const SourceOpen&) = delete;
  SourceOpen& operator=(const SourceOpen&) = delete;
  Status status() const { return status_; }

 private:
  uint16_t file_;
  bool opened_ = false;
  Status status_ = kStatusOk;
};

Status _note(Status status, const char* text) {
  ErrIncidentNote(status, _lit(text), true);
  return status;
}

// StatMove ----------------------------------------------------------------------------------------

// Restarts the scan of file over its current key from value to bound with condition.
Status _scanRestart(uint16_t file, const std::string& value, const std::string& bound, const std::string& cond) {
  // One page level of the previous scan is closed before the new one starts, so repeated restarts
  // do not pile levels up.
  if (DataFilePageLevel(file) > 0) DataFileClosePage(file);
  TmpScope scope;
  BufClear(file, kBufBoth);
  if (!value.empty()) BufKeySet(file, DataFileKey(file), StrPairOf(value));
  return DataFileScanNext(file, 0, StrPairOf(cond), StrPairOf(bound), nullptr);
}

Status _scanAdvance(uint16_t file, const std::string& cond, const std::string& bound) {
  TmpScope scope;
  return DataFileScanNext(file, kScanAdvance, StrPairOf(cond), StrPairOf(bound), nullptr);
}

// The first characters of the current key (as many as value has) compare at most value.
bool _keyUpTo(uint16_t file, const std::string& value) {
  TmpScope scope;
  // Only a prefix is compared. With value "AB", key "ABC" gives "AB" and still counts, while "AC1"
  // gives "AC" and does not. An empty value is met by any key, so BOT then runs to the end of the
  // data.
  const std::string key = _str(BufKeyValue(file, DataFileKey(file)));
  return key.substr(0, value.size()) <= value;
}

// Callback for WorkFileApply in the SVE verb: the value of the expression is dropped and only an
// error status is passed on.
Status _evalForEffect(StrPair expression) {
  TmpScope scope;
  StrPair v = ExpEvalStr(expression);
  return StrIsStatus(v) ? StrStatus(v) : kStatusOk;
}

Status _statMove(uint16_t file, uint16_t verb, uint16_t args, const std::string& value, const std::string& bound,
                 const std::string& condition) {
  // Each verb has two meanings. Without work mode it drives the database scan through the control
  // block's scan state; with work mode it mostly moves in the work file, though NEW, RLD and a TOP
  // without an index still use the scan functions.
  DataFileCtrlBlock* b = DataFileCtrl(file);
  if (!_workMode()) {
    switch (verb) {
      case kNew: return _scanRestart(file, value, bound, condition);
      case kTop: return _scanRestart(file, value, bound, _lastScanCondition());
      case kRld: {
        Status st = DataFileLoadPageRow(file, kLoadBoth, b->scan.rowIndex);
        return st == kStatusDataOutBound ? kStatusEndOfFile : st;
      }
      case kNxt: return _scanAdvance(file, _lastScanCondition(), bound);
      case kBot: {
        // Called with exactly three arguments, BOT drops the stored condition and walks over all
        // records; otherwise it keeps to the records of the last scan.
        const std::string cond = args == 3 ? std::string() : _lastScanCondition();
        while (b->scan.rowStatus == kStatusOk && b->scan.scanStatus == kStatusOk && _keyUpTo(file, value)) {
          // The result is not needed here, since the loop test and the return below read the row
          // and scan status from the control block. When the walk stops because a key exceeds the
          // value, both are still kStatusOk and the file stands on that first record beyond it.
          _scanAdvance(file, cond, std::string());
        }
        return b->scan.rowStatus != kStatusOk ? b->scan.rowStatus : b->scan.scanStatus;
      }
      case kSve: return kStatusOk;
      default: return kStatusSyntaxError;
    }
  }
  switch (verb) {
    case kNew: return _scanRestart(file, value, bound, condition);
    case kRld: {
      Status st = DataFileLoadPageRow(file, kLoadBoth, b->scan.rowIndex);
      return st == kStatusDataOutBound ? kStatusEndOfFile : st;
    }
    case kTop: {
      if (args <= 1) return WorkFileMove(file, kWorkFileFirst);
      int16_t key = 0;
      {
        // The third argument has two roles in TOP: it may carry an INDEX parameter that names the
        // key for a direct read, or, when that gives 0, it serves as the upper bound of a fresh
        // scan.
        TmpScope scope;
        StrPair k = StrParamValue(StrPairOf(bound), _lit("INDEX"), 0);
        key = StrIsStatus(k) || k.len == 0 ? 0 : ExpEvalInt(k);
      }
      if (key == 0) return _scanRestart(file, value, bound, _lastScanCondition());
      if (!value.empty() || !bound.empty()) {
        return WorkFileReadKey(file, key, StrPairOf(value), kWorkFileLoadOther);
      }
      return WorkFileMove(file, kWorkFileFirst);
    }
    case kNxt: {
      Status st;
      // Records that fail the condition are skipped for as long as DataFileKeyPast answers
      // kStatusOk for the bound. With an empty condition the loop makes a single step.
      do {
        st = WorkFileMove(file, kWorkFileNext);
      } while (st == kStatusOk && !condition.empty() && _cond(condition) == 0 &&
               DataFileKeyPast(file, kWorkFileNext, StrPairOf(bound)) == kStatusOk);
      return st;
    }
    case kBot: {
      // The walk starts from the status that StatMove stored after the previous move. If that move
      // failed, BOT returns the same status without moving.
      Status st = b->lastStatus;
      while (st == kStatusOk && _keyUpTo(file, value)) st = WorkFileMove(file, kWorkFileNext);
      return st;
    }
    case kSve:
      return WorkFileApply(file, DataFileKey(file), StrPairOf(value), 0, StrPairOf(bound), &_evalForEffect);
    default: return kStatusSyntaxError;
  }
}

// Work reads ------------------------------------------------------------------------------------------

// A record new to the work file starts without the values of its TMP fields (or as RESET$
// item 2 prepares it).
Status _tmpFieldsClear(uint16_t t) {
  // RESET$ item 2 takes precedence: when it is given, its statement alone prepares the record and
  // the prefix loop below is not reached.
  const std::string reset = _param(kParmReset, 2);
  if (!reset.empty()) {
    TmpScope scope;
    return ExpExecStmt(StrPairOf(reset));
  }
  const uint16_t prefix = static_cast<uint16_t>(sizeof kStatTmpPrefix - 1);
  // Counting down to 1 lets the unsigned counter end at 0 without wrapping, also for a file with
  // no fields.
  for (uint16_t f = DictFieldCount(t); f >= 1; --f) {
    TmpScope scope;
    StrPair name = DictFieldName(t, f);
    if (name.len >= prefix && StrView(name).substr(0, prefix) == kStatTmpPrefix) {
      if (Status st = BufFieldSet(t, f, kStrEmpty); st >= kStatusFatal) return st;
    }
  }
  return kStatusOk;
}

// True for an empty string as well as for one made only of spaces.
bool _blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

// Reads the work file first and falls back to the database. When the database has the record, it
// is left in the buffer but the work file's own "not found" status is still returned, which tells
// the caller to insert the record rather than rewrite it.
Status StatWorkRead(uint16_t t, uint16_t k, StrPair value, uint16_t flags) {
  const std::string v(StrView(value));
  Status st = WorkFileReadKey(t, static_cast<int16_t>(k), StrPairOf(v), flags & (kWorkFileKeyPrepare | kWorkFileLoadOther));
  // A hit or a fatal error needs no fallback, and FILESCAN's VIRTUAL bit 1 forbids it, so that
  // missing records start without database values.
  if (st == kStatusOk || st >= kStatusFatal || VarSysTest(kSysUpStat, kUpStatVirtual)) return st;
  {
    TmpScope scope;
    // Without a logical name there is no database read, and a blank key is not looked up either.
    if (DictFileName(t, kDictNameLogical).len == 0) return st;
  }
  if (_blank(v)) return st;
  // The database record of the same key, read without disturbing the work file's control
  // block or the current connection slot.
  TmpScope scope;
  DataFileState saved = DataFileSnapshot(t);
  const int16_t sqlStk = VarSysGet(kSysSqlStk);
  Status rd = DataFileReadKey(t, k, StrPairOf(v), 0);
  VarSysSet(kSysSqlStk, sqlStk);
  std::string loaded;
  // The record is copied out before the snapshot is put back and returned to the buffer
  // afterwards, so it survives whatever the restore does to the file's state.
  if (rd == kStatusOk) loaded = _str(BufGet(t, kBufBoth));
  DataFileSnapshot(t, saved);
  if (rd >= kStatusCancelled) return rd;
  // A record that the database lacks is no error: the work file's status goes back and the caller
  // decides whether to create one.
  if (rd != kStatusOk) return st;
  BufPut(t, kBufBoth, StrPairOf(loaded));
  if (Status prep = _tmpFieldsClear(t); prep >= kStatusFatal) return prep;
  return st;
}

// Redirects one relation update to the work file: evaluate the relation's key, fetch the record
// through StatWorkRead, insert it if it is new, run the update text on the buffer and rewrite. If
// the database holds 100 and the update adds 5, 100 is inserted first and the work file ends with
// 105.
Status StatRelHook(uint16_t source, uint16_t target, uint16_t relation, uint16_t flags, StrPair text) {
  const std::string update(StrView(text));
  std::string value;
  {
    TmpScope scope;
    StrPair keyExpr = RelKeyExpr(source, target, relation);
    StrPair v = ExpEvalStr(keyExpr);
    if (StrIsStatus(v)) return StrStatus(v);
    value = _str(v);
  }
  Status st = StatWorkRead(target, RelTargetKey(source, target, relation), StrPairOf(value), flags);
  // Only the mild statuses from 1 to kStatusQuiet count as "new", and only with kRelCreate set.
  // Otherwise the status is returned before the update text runs.
  if (st >= 1 && st <= kStatusQuiet && (flags & kRelCreate)) st = WorkFileInsert(target);
  if (st != kStatusOk) return st;
  {
    TmpScope scope;
    if (Status ex = ExpExecStmt(StrPairOf(update)); ex != kStatusOk) return ex;
  }
  return WorkFileRewrite(target);
}

// StatMove --------------------------------------------------------------------------------------------

Status StatMove(const FnArgKinds& kinds) {
  // No argument at all is the verb's default, as an empty first argument is.
  if (Status st = FnArgCheck(0, 4, kinds); st != kStatusOk) return st;
  const uint16_t count = kinds.Count();
  std::string verb = "NXT", value, bound, condition;
  {
    TmpScope scope;
    StrPair texts[4] = {kStrEmpty, kStrEmpty, kStrEmpty, kStrEmpty};
    // The arguments are fetched from last to first, and those not passed keep the empty default.
    // With no arguments the loop does not run.
    for (uint16_t n = count; n >= 1; --n) {
      if (Status st = FnArgStr(n, kinds, kStrEmpty, &texts[n - 1]); st != kStatusOk) return st;
    }
    if (texts[0].len != 0) verb = _str(StrCase(texts[0], 1));
    value = _str(texts[1]);
    bound = _str(texts[2]);
    condition = _str(texts[3]);
  }
  const uint16_t file = static_cast<uint16_t>(VarSysGet(kSysCurFil));
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusDataOutBound;
  uint16_t code;
  {
    TmpScope scope;
    // The place found in kDataFileVerbs becomes the Verb value, so that list and the enum must
    // keep the same order.
    code = DataFileNavIndex(StrPairOf(verb), _lit(kDataFileVerbs));
  }
  Status st = _statMove(n, code, count, value, bound, condition);
  // Fatal statuses fail the function itself. Milder ones, such as end of file, are its integer
  // result and are stored as lastStatus, from which BOT continues in work mode.
  if (st >= kStatusFatal) return st;
  DataFileCtrl(n)->lastStatus = st;
  return ExpPushInt(static_cast<int16_t>(st));
}

Status StatMoveRegister() {
  Status st = FnRegister(_lit(kStatMoveName), &StatMove);
  // The relation hook is installed only when the function could be registered.
  if (st == kStatusOk) HookRegister<kHookRelSteps>(&StatRelHook);
  return st;
}

// ACUM and EXPSET -------------------------------------------------------------------------------------

Status StatAccumulate(uint16_t source, uint16_t target, uint16_t key, StrPair from, StrPair to,
                      StrPair scanCondition, StrPair filter, StrPair expression, StrPair poll, uint16_t mode) {
  // For each source record that passes the filter, the expression builds a target record in a
  // cleared buffer, and its key 1 decides between insert and add. With amounts 30 and 12 for one
  // key, the first is inserted as 30. The second run yields 12 just to find the key, the read
  // brings back 30, and the repeated expression makes 42.
  uint16_t s = 0, t = 0;
  if (source == 0 || target == 0 || !DataFileValid(source, &s) || !DataFileValid(target, &t)) {
    return kStatusDataOutBound;
  }
  const std::string lo(StrView(from)), hi(StrView(to)), cond(StrView(scanCondition)), keep(StrView(filter)),
      acum(StrView(expression)), pollText(StrView(poll));
  // Declared ahead of the SourceScan so that it is destroyed after it: the scan's page levels are
  // closed before the file is.
  SourceOpen opened(s);
  if (opened.status() != kStatusOk) return opened.status();
  // The target stays the current file on return. FILESCAN passes the current file anyway, and
  // StatSteps sets its caller's file again afterwards.
  DictSetCurrentFile(t);
  // Set to 1 for the run and back to 0 at the end. There is no return in between, and a new one
  // would have to reset it too.
  VarSysSet(kSysSgn, 1);
  Progress progress;
  progress.Open(s, key, lo, hi, cond, mode);
  Status st = kStatusOk;
  Status scan;
  {
    SourceScan range(s, key, hi, cond);
    scan = range.Start(lo);
    if (scan >= kStatusCancelled) st = scan;
    // A range without any record ends as kStatusNoData and the loop is not entered.
    if (scan == kStatusEndOfFile) st = kStatusNoData;
    while (st < kStatusEndOfFile && scan < kStatusEndOfFile) {
      // The temporaries of one pass are released at its end, so a long scan does not accumulate
      // them.
      uint16_t round = TmpMark(kTmpCurrent);
      Status keepIt = keep.empty() ? kStatusTrue : _cond(keep);
      if (keepIt >= kStatusCancelled) {
        st = keepIt;
      } else if (keepIt == kStatusTrue) {
        BufClear(t, kBufBoth);
        // Evaluated as a condition: kStatusTrue means there is a record to store, while kStatusOk
        // writes nothing and the scan goes on. For a key that already exists the expression runs
        // twice per source record, so any effect it has outside the target buffer happens twice.
        st = _cond(acum);
        if (st == kStatusTrue) {
          std::string k1;
          {
            TmpScope scope;
            k1 = _str(BufKeyValue(t, 1));
          }
          Status rd = WorkFileReadKey(t, 1, StrPairOf(k1), 0);
          if (rd == kStatusOk) {
            // The record exists (now in the buffer): the same expression adds to it.
            TmpScope scope;
            st = ExpExecStmt(StrPairOf(acum));
            if (st == kStatusOk) st = WorkFileRewrite(t);
          } else if (rd < kStatusFatal) {
            st = WorkFileInsert(t);
          } else {
            st = rd;
          }
        }
      }
      if (st == kStatusOk) {
        // The user's cancel is polled only when a poll text is given and evaluates to 0.
        if (!pollText.empty() && _cond(pollText) == 0 && MsgProgressPoll() == kStatusCancelled) st = kStatusCancelled;
      }
      if (st == kStatusOk) {
        scan = range.Next();
        if (scan >= kStatusCancelled) st = scan;
        if (st == kStatusOk) st = progress.Step();
      }
      TmpMark(round);
    }
  }
  progress.Close();
  // Success leaves the work file on its first record. If there is none, because every record was
  // filtered out for instance, the answer is kStatusNoData as for an empty range.
  if (st == kStatusOk && WorkFileMove(t, kWorkFileFirst) != kStatusOk) st = kStatusNoData;
  VarSysSet(kSysSgn, 0);
  return st;
}

// Evaluates the expression once per record, or, with accumulators, adds each comma item to its own
// element. Items worth 5 and 7 on each of two records add 10 and 14. The array must have an
// element for every item and hold its starting values, since they are added to and not cleared.
Status StatScanExpSet(uint16_t file, uint16_t key, StrPair from, StrPair to, StrPair condition, StrPair expression,
                      uint16_t mode, int64_t* accumulators) {
  uint16_t f = 0;
  if (file == 0 || !DataFileValid(file, &f)) return kStatusDataOutBound;
  const std::string lo(StrView(from)), hi(StrView(to)), cond(StrView(condition)), expr(StrView(expression));
  const std::string lastCondition = _lastScanCondition();
  SourceOpen opened(f);
  if (opened.status() != kStatusOk) return opened.status();
  uint16_t m = TmpMark(kTmpCurrent);
  // The file's state and the last condition are saved before the scan and put back after it, so a
  // caller that is itself moving through this file can carry on where it stood.
  DataFileState saved = DataFileSnapshot(f);
  std::vector<std::string> items;
  if (accumulators != nullptr) {
    TmpScope scope;
    const uint16_t count = StrListCount(StrPairOf(expr), ',');
    for (uint16_t i = 1; i <= count; ++i) items.push_back(_str(StrListItem(StrPairOf(expr), ',', i)));
  }
  Progress progress;
  progress.Open(f, key, lo, hi, cond, mode);
  Status st = kStatusOk;
  {
    SourceScan range(f, key, hi, cond);
    Status scan = range.Start(lo);
    if (scan >= kStatusCancelled) st = scan;
    while (st < kStatusFatal && scan < kStatusEndOfFile) {
      uint16_t round = TmpMark(kTmpCurrent);
      if (accumulators != nullptr) {
        for (size_t i = 0; i < items.size(); ++i) {
          TmpScope scope;
          // The sum is formed in unsigned arithmetic, where an overflow wraps around instead of
          // being undefined as it is for signed integers.
          const uint64_t sum = static_cast<uint64_t>(accumulators[i]) + static_cast<uint64_t>(ExpEvalNum(StrPairOf(items[i])));
          accumulators[i] = static_cast<int64_t>(sum);
        }
      } else {
        st = ExpEvaluate(StrPairOf(expr));
      }
      if (st < kStatusFatal) {
        scan = range.Next();
        if (scan >= kStatusCancelled) st = scan;
        if (st < kStatusCancelled) {
          if (Status p = progress.Step(); p != kStatusOk) st = p;
        }
      }
      TmpMark(round);
    }
  }
  // The inner block has ended by now, so the scan's own page levels are closed before the saved
  // state returns.
  DataFileSnapshot(f, saved);
  DynStrSet(kSlotRuntime, kRtDataText, StrPairOf(lastCondition));
  progress.Close();
  TmpMark(m);
  // Statuses up to kStatusQuiet are reported as success.
  return st > kStatusQuiet ? st : kStatusOk;
}

// FILESCAN --------------------------------------------------------------------------------------------

Status StatFileScanStmt(StrPair options, StrPair argument2, StrPair argument3, StrPair argument4,
                        StrPair argument5) {
  const std::string opts(StrView(options));
  // Returns whether the option is present and puts its text in *out; a value that comes back as a
  // status counts as present but empty.
  auto option = [&](const char* name, std::string* out) {
    TmpScope scope;
    if (StrParamFind(StrPairOf(opts), _lit(name), 0) == kNotFound2) return false;
    StrPair v = StrParamValue(StrPairOf(opts), _lit(name), 0);
    *out = StrIsStatus(v) ? std::string() : _str(v);
    return true;
  };
  // An absent or empty option gives the default. Otherwise the text is evaluated, so a number
  // option may be an expression.
  auto intOption = [&](const char* name, int16_t def) {
    std::string v;
    if (!option(name, &v) || v.empty()) return def;
    TmpScope scope;
    return ExpEvalInt(StrPairOf(v));
  };
  std::string word;
  {
    TmpScope scope;
    word = _str(StrCase(StrListItem(StrPairOf(opts), ' ', 1), 1));
  }
  const uint16_t target = static_cast<uint16_t>(VarSysGet(kSysCurFil));
  const uint16_t source = static_cast<uint16_t>(intOption("FILE", 0));
  // Without INDEX, the current key number of the target file is used, even when FILE names another
  // source.
  const int16_t index = intOption("INDEX", static_cast<int16_t>(DataFileKey(target)));
  const uint16_t mode = static_cast<uint16_t>(intOption("MODE", 0));
  const int16_t virt = intOption("VIRTUAL", 0);
  std::string from, to, v;
  if (option("FROM", &v)) from = _evalStr(v);
  if (option("TO", &v)) to = _evalStr(v);
  if (virt & kVirtualNoPreload) VarSysSetBits(kSysUpStat, kUpStatVirtual, true);
  // This is the answer for an unknown word, unless VIRTUAL is 2 or more, in which case the status
  // of opening the work file takes its place.
  Status st = kStatusDataError;
  if (virt >= static_cast<int16_t>(kVirtualOpen)) st = WorkFileTemp(target, kWorkFileMode);
  uint16_t w;
  {
    TmpScope scope;
    w = DataFileNavIndex(StrPairOf(word), _lit(kScanWords));
  }
  const uint16_t key = static_cast<uint16_t>(index);
  if (w == kWordAcum) {
    // The bit stays set after the statement so that StatMove then reads the accumulated work file;
    // CLOSE clears it.
    VarSysSetBits(kSysUpStat, kUpStatStepsRunning, true);
    // The statement's order differs from the function's: argument 2 is the scan condition, 3 the
    // expression, 4 the filter and 5 the poll text.
    st = StatAccumulate(source, target, key, StrPairOf(from), StrPairOf(to), argument2, argument4, argument3, argument5,
                        mode);
    VarSysSet(kSysStat, static_cast<int16_t>(st));
    // _STAT keeps kStatusNoData for the program to test, while the statement itself succeeds.
    if (st == kStatusNoData) st = kStatusOk;
  } else if (w == kWordExpSet) {
    // EXPSET without FILE scans the current file itself.
    st = StatScanExpSet(source == 0 ? target : source, key, StrPairOf(from), StrPairOf(to), argument2, argument3, mode,
                        nullptr);
    VarSysSet(kSysStat, static_cast<int16_t>(st));
    if (st == kStatusNoData) st = kStatusOk;
  } else if (w == kWordClose) {
    st = WorkFileTemp(target, 0);
    VarSysSetBits(kSysUpStat, kUpStatStepsRunning, false);
  }
  // The pre-load is switched off for this one statement only, so the bit is cleared for every
  // word.
  VarSysSetBits(kSysUpStat, kUpStatVirtual, false);
  return st;
}

// STATSTEPS -------------------------------------------------------------------------------------------

namespace {

// One relational step: the source file and its relation options ("s,1;2") accumulated into n.
Status _statStepRun(uint16_t n, const std::string& rest) {
  std::string context;
  {
    TmpScope scope;
    context = _str(ParmModuleSave());
  }
  const int16_t savedAux = VarSysGet(kSysAux);
  const bool savedDb = VarSysTest(kSysAuxStat, kAuxStatDbOpen);
  int16_t key;
  uint16_t s;
  std::string option;
  {
    TmpScope scope;
    // The index is read from the screen's parameters before the module is switched to the source
    // file below.
    key = ExpEvalInt(ScreenParam(kParmIndex, 0));
    s = static_cast<uint16_t>(ExpEvalInt(StrListItem(StrPairOf(rest), ',', 1)));
    option = _str(StrListItem(StrPairOf(rest), ',', 2));
  }
  Status st;
  {
    TmpScope scope;
    st = ParmModuleSet(kParmKeepModule, DictFileName(s, kDictNameLogical));
  }
  if (st != kStatusOk) return st;
  VarSysSet(kSysAux, kAuxStep);
  bool opened = false;
  Status open = kStatusOk;
  uint16_t sv = 0;
  // The file is opened here, ahead of loading its relations. StatAccumulate then finds it open and
  // leaves the closing to this function.
  if (!DataFileValid(s, &sv)) {
    open = kStatusDataOutBound;
  } else if (DataFileCtrl(sv)->openMode == 0) {
    open = DataFileOpen(sv, 1);
    opened = open == kStatusOk;
  }
  // The number of entries before loading, so that the unload removes only what this step added.
  const uint16_t level = DynStrCount(kSlotRelUpdate);
  Status load = open == kStatusOk ? RelUpdateLoadRelup(sv, kStrEmpty) : open;
  if (load < kStatusCancelled && open == kStatusOk) {
    // The options use ";" because the step text itself is split at commas: "1;2" becomes "1,2" and
    // is passed on in quotes.
    for (char& c : option) {
      if (c == ';') c = ',';
    }
    std::string lines;
    {
      TmpScope scope;
      StrPair l = RelUpdateExprList(sv, StrPairOf("'" + option + "'"));
      if (StrIsStatus(l)) {
        st = StrStatus(l);
      } else {
        lines = _str(l);
      }
    }
    if (st == kStatusOk && lines.empty()) {
      st = _note(kStatusDataError, kStatNoRelopt);
    } else if (st == kStatusOk) {
      std::string lo, hi;
      const std::string limits = _param(kParmLimits, 0);
      // LIMITS items are expressions and get evaluated. Without LIMITS, the values of screen
      // fields 1 and 2 are taken as they are.
      if (!limits.empty()) {
        lo = _evalStr(_param(kParmLimits, 1));
        hi = _evalStr(_param(kParmLimits, 2));
      } else {
        TmpScope scope;
        lo = _str(ScreenFieldValue(1));
        hi = _str(ScreenFieldValue(2));
      }
      std::string cond, filter;
      {
        TmpScope scope;
        StrPair c = ScreenCondJoin(ScreenParam(kParmRdCond, 0), kCondAnd);
        cond = StrIsStatus(c) ? std::string() : _str(c);
        filter = _str(ScreenParam(kParmCond, 0));
      }
      // The relation's update lines serve as the accumulating expression. The poll text is empty,
      // so this run does not call MsgProgressPoll.
      st = StatAccumulate(sv, n, static_cast<uint16_t>(key), StrPairOf(lo), StrPairOf(hi), StrPairOf(cond), StrPairOf(filter),
                          StrPairOf(lines), kStrEmpty, kModeProgress);
    }
  } else {
    st = open != kStatusOk ? open : load;
  }
  // Unloading depends on the open and not on the load, so entries left by a load that failed
  // halfway go as well. It comes before the file is closed.
  if (open == kStatusOk) RelUpdateUnload(sv, level);
  if (opened) DataFileClose(sv);
  {
    TmpScope scope;
    ParmModuleRestore(StrPairOf(context));
  }
  VarSysSet(kSysAux, savedAux);
  VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, savedDb);
  return st;
}

Status _statStructDefine() {
  TmpScope scope;
  return LevelFileStruct(ScreenParam(kParmStruct, 1), ScreenParam(kParmStruct, 2), ScreenParam(kParmStruct, 3));
}

}  // namespace

Status StatSteps(uint16_t n, StrPair list) {
  const std::string steps(StrView(list));
  const uint16_t current = static_cast<uint16_t>(VarSysGet(kSysCurFil));
  const uint16_t depth = LevelDictDepth();
  if (n > DictFileCount()) _statStructDefine();
  // The status of the definition is not used; a deeper stack is what shows that a level was pushed
  // and has to be popped at the end.
  const bool pushed = LevelDictDepth() > depth;
  const bool hadMode = _workMode();
  VarSysSetBits(kSysUpStat, kUpStatStepsRunning, true);
  Status st = WorkFileTemp(n, kWorkFileMode);
  // Only a work file this run made is this run's: an open one belongs to an outer run.
  const bool own = st == kStatusEndOfFile;
  if (own) {
    st = kStatusOk;
    if (steps.empty()) {
      st = kStatusDataError;
    } else {
      uint16_t index = 1;
      const char stop[] = {static_cast<char>(kProgPerform), '\0'};
      // ProgListRun carries out ordinary steps and hands a relational one back with
      // kStatusUndefinedWarning and `index` on it. If item 2 of 3 is relational, it is run here
      // and the list resumes at 3; if item 3 is, the index becomes 4 and the loop ends. Any other
      // status ends the loop at once.
      for (;;) {
        {
          TmpScope scope;
          st = ProgListRun(StrPairOf(steps), &index, _lit(stop));
        }
        if (st != kStatusUndefinedWarning) break;
        std::string rest;
        {
          TmpScope scope;
          // The item as written, its quotes taken off (a quoted item keeps its case).
          ProgCommand cmd = ProgKindParse(StrNormalize(StrListItem(StrPairOf(steps), ',', index)));
          st = ProgCodeStatus(cmd.code);
          rest = _str(cmd.rest);
        }
        if (st == kStatusOk) st = _statStepRun(n, rest);
        if (st != kStatusOk) break;
        ++index;
        uint16_t count;
        {
          TmpScope scope;
          count = StrListCount(StrPairOf(steps), ',');
        }
        if (index > count) break;
      }
    }
    // The work file is closed after a failed step too, and the step's status takes precedence over
    // that of the close.
    Status closed = WorkFileTemp(n, 0);
    if (st == kStatusOk) st = closed;
    VarSysSetBits(kSysUpStat, kUpStatStepsRunning, false);
  } else {
    VarSysSetBits(kSysUpStat, kUpStatStepsRunning, hadMode);
  }
  DictSetCurrentFile(current);
  if (pushed) LevelDictPop();
  // Failures are shown to the user, and what the message box returns becomes the result.
  if (st != kStatusOk) st = MsgBoxStatus(st);
  return st;
}

Status StatStepsStmt(StrPair window) {
  const std::string text(StrView(window));
  // Must be set before ScreenOpen, which is the call it is meant for.
  VarSysSetBits(kSysScrStat, kScrStatMissingOk, true);
  Status st;
  {
    TmpScope scope;
    st = ScreenOpen(WinSpecParse(StrPairOf(text)));
  }
  if (st != kStatusOk) return st;
  int16_t n;
  std::string steps;
  {
    TmpScope scope;
    // RESET$ item 1 gives the number of the work file; item 2 is the statement that
    // _tmpFieldsClear runs for new records.
    n = ExpEvalInt(ScreenParam(kParmReset, 1));
    steps = _str(ScreenParam(kParmSteps, 0));
  }
  st = StatSteps(static_cast<uint16_t>(n), StrPairOf(steps));
  // The window is closed only after the steps, because they still read its parameters and field
  // values.
  WinRecordClose(kWinRecCurrent);
  return st;
}

// Statements ------------------------------------------------------------------------------------------

namespace {

Status _fileScan(const ExecArgs& a) {
  return StatFileScanStmt(ExecArgText(a, 1), ExecArgText(a, 2), ExecArgText(a, 3), ExecArgText(a, 4),
                          ExecArgText(a, 5));
}
Status _statSteps(const ExecArgs& a) { return StatStepsStmt(ExecArgText(a, 1)); }

}  // namespace

// Installs the two statements only; the StatMove function and the relation hook come from
// StatMoveRegister.
void StatEngineInstall() {
  ExecStmtInstall(kPrcFileScan, &_fileScan);
  ExecStmtInstall(kPrcStatSteps, &_statSteps);
}

}  // namespace rt

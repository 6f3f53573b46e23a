// The procedure interpreter: the step loop over flow and expression statements, the run loop
// that hands command statements to the statement layers, the trace, the failing statement's
// incidents line and the end-of-run restore. A run works on its own copy of the position and
// GOSUB stack; the compiled procedure in table 10 is never changed by running it.
#include "runtime/core/prcrun.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {

namespace {


constexpr char kErrorLine[] = "Line: %u (+ remmarks):\r\n%s %s";

ProcStatement _statement(const CompiledProc& p, uint16_t i) {
  ProcStatement st;
  std::memcpy(&st, p.statements + i, sizeof st);
  return st;
}

bool _isCommand(uint16_t code) { return code >= kPrcFirstCommand && code <= kPrcLastCommand; }

// The stored texts of a procedure as one pair per statement (sub-pairs of its block).
std::vector<StrPair> _splitTexts(const CompiledProc& p) {
  std::vector<StrPair> texts(p.count);
  if (p.count == 0) return texts;
  uint16_t off = 0;
  for (uint16_t i = 0; i < p.count; ++i) {
    uint16_t end = off;
    while (end < p.textsLength && p.texts[end] != '\0') ++end;
    texts[i] = StrPair{p.texts + off, static_cast<uint16_t>(end - off)};
    off = static_cast<uint16_t>(end + 1);
  }
  return texts;
}

// What a run keeps worked out from a compiled procedure: its texts split by statement, and the
// kept lexed form of each statement text that runs as stored (one without bracket groups), so
// that a statement taken again is neither looked up nor lexed again. A CALL loop runs its entry
// thousands of times, and splitting a long file's texts each time would cost more than the
// entry itself. A block's texts never change once compiled, so what is kept for a compiler
// serial holds for good; the block itself may go (PrcFree), so it is used only while its
// procedure is run.
struct PrcKept {
  std::vector<StrPair> texts;
  std::vector<ExpKeptRef> forms;  // null until the statement has run once
  std::vector<bool> tried;        // the form was looked for (a text may never be kept)
  // The numeric form of a statement text that is a plain numeric expression or assignment
  // (never of one that holds a bracket group): it runs without the value stack.
  std::vector<ExpNumFormRef> numeric;
  // The head of a CALL statement that runs as stored, once worked out.
  std::vector<PrcCallHeadRef> calls;
  // The names of a LOCALVARS statement that runs as stored, once read.
  std::vector<PrcLocalNamesRef> locals;
};
constexpr size_t kPrcKeptProcs = 64;
std::unordered_map<uint32_t, std::unique_ptr<PrcKept>> gPrcKept;
// Runs under way: what they keep is not let go while one of them may be using it.
uint32_t gPrcRunsActive = 0;
// The last procedure looked for (an entry CALLed in a loop runs the same one again and again).
uint32_t gPrcKeptLastSerial = 0;
PrcKept* gPrcKeptLast = nullptr;

bool _keptFits(const PrcKept& k, const CompiledProc& p) {
  // The same serial with another block would be a copy made by hand; it is split anew.
  return k.texts.size() == p.count && (p.count == 0 || k.texts.front().ptr == p.texts);
}

// What is kept of the procedure: owned by the table of kept procedures, or by *own for one
// that has no serial.
PrcKept* _keptOf(const CompiledProc& p, std::unique_ptr<PrcKept>* own) {
  auto fresh = [&p] {
    auto k = std::make_unique<PrcKept>();
    k->texts = _splitTexts(p);
    k->forms.resize(p.count);
    k->tried.resize(p.count);
    k->numeric.resize(p.count);
    k->calls.resize(p.count);
    k->locals.resize(p.count);
    return k;
  };
  if (p.serial == 0) {
    *own = fresh();
    return own->get();
  }
  if (gPrcKeptLast != nullptr && gPrcKeptLastSerial == p.serial && _keptFits(*gPrcKeptLast, p)) return gPrcKeptLast;
  auto hit = gPrcKept.find(p.serial);
  if (hit == gPrcKept.end() || !_keptFits(*hit->second, p)) {
    // Let go only while no run may be using what is kept.
    if (gPrcKept.size() >= kPrcKeptProcs && gPrcRunsActive == 0) gPrcKept.clear();
    std::unique_ptr<PrcKept>& slot = gPrcKept[p.serial];
    // A copy made by hand that a run in progress may be using is kept until no run is.
    if (slot != nullptr && gPrcRunsActive != 0) {
      *own = fresh();
      return own->get();
    }
    slot = fresh();
    hit = gPrcKept.find(p.serial);
  }
  gPrcKeptLastSerial = p.serial;
  gPrcKeptLast = hit->second.get();
  return gPrcKeptLast;
}

// A statement's expression or condition: from its kept form when it runs as stored.
Status _evaluate(StrPair text, StrPair stored, PrcKept* kept, uint16_t i, bool condition) {
  if (kept == nullptr || text.ptr != stored.ptr || text.len != stored.len) {
    return condition ? ExpEvalCond(text) : ExpEvaluate(text);
  }
  Status st;
  if (const ExpKeptRef& form = kept->forms[i]; form != nullptr) {
    st = condition ? ExpEvalCondKept(text, form) : ExpEvaluateKept(text, form);
  } else {
    st = condition ? ExpEvalCond(text) : ExpEvaluate(text);
  }
  if (!kept->tried[i]) {
    kept->tried[i] = true;
    if (kept->forms[i] == nullptr) kept->forms[i] = ExpKeptFind(text);
    kept->numeric[i] = ExpNumCompile(kept->forms[i]);
  }
  return st;
}

// What the step loop reads before every statement and that only a statement run other than
// by its numeric form can change: the scope of the numeric forms and whether the procedure is
// traced. Read again after any such statement.
struct StepScope {
  bool known = false;
  bool traced = false;
  ExpNumScope numbers{};

  void refresh() {
    if (known) return;
    traced = VarSysTest(kSysTrace, kTraceProcedure);
    numbers = ExpNumScopeNow();
    known = true;
  }
};

// Runs the statement's numeric form when it has one; false when the statement is to be
// evaluated the usual way.
bool _runNumeric(PrcKept* kept, uint16_t i, const StepScope& scope, int64_t* value) {
  ExpNumForm* numeric = kept != nullptr ? kept->numeric[i].get() : nullptr;
  if (numeric == nullptr) return false;
  if (ExpNumRunIn(*numeric, scope.numbers, value)) return true;
  // A form that no longer follows its text is made again once the text has run the usual way.
  if (ExpNumStale(*numeric)) kept->tried[i] = false;
  return false;
}

// Whether a flow statement whose condition came out as truth jumps to its target: LOOP_WHILE
// jumps back while true; the openers jump forward when their block is skipped.
inline bool _conditionJumps(uint16_t code, bool truth) {
  return code == kPrcLoopWhile || code == kPrcIfFalse || code == kPrcDoUntil ? truth : !truth;
}

// _runNumeric where the step loop goes round most often.
inline __attribute__((always_inline)) bool _runNumericInline(PrcKept* kept, uint16_t i, const StepScope& scope,
                                                             int64_t* value) {
  ExpNumForm* numeric = kept->numeric[i].get();
  if (numeric != nullptr && ExpNumRunIn(*numeric, scope.numbers, value)) return true;
  if (numeric != nullptr && ExpNumStale(*numeric)) kept->tried[i] = false;
  return false;
}

// A condition of a flow statement: 1 true, 0 false, or a status of 122 and more. numeric:
// whether its numeric form is still to be tried (a form that just failed is not run twice).
Status _condition(StrPair stored, uint16_t code, PrcKept* kept, uint16_t i, StepScope* scope, bool numeric) {
  if (int64_t value = 0; numeric && _runNumeric(kept, i, *scope, &value)) return value != 0 ? kStatusTrue : kStatusOk;
  scope->known = false;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair text = PrcStatementText(stored, code);
  Status st = StrIsStatus(text) ? StrStatus(text) : _evaluate(text, stored, kept, i, true);
  TmpMark(m);
  return st;
}

// The step loop (PrcStep), with the kept forms of the procedure's statements when there are.
Status _step(CompiledProc& p, const StrPair* texts, PrcKept* kept, uint16_t flags, uint16_t* taken);

}  // namespace

StrPair PrcStatementText(StrPair stored, uint16_t code) {
  if (StrIsStatus(stored)) return stored;
  // Most statements hold no group at all; they are used as stored.
  if (std::memchr(stored.ptr, '[', stored.len) == nullptr) return stored;
  return FmtExpand(stored, ExecExpandFlags(code));
}

void PrcTrace(const CompiledProc& proc, const StrPair* texts, uint16_t index, uint16_t code) {
  if (!VarSysTest(kSysTrace, kTraceProcedure)) return;
  std::string line = std::to_string(index + 1u);
  line.push_back('\t');
  line.append(StrView(PrcKeyword(code)));
  line.push_back(' ');
  if (index < proc.count) line.append(StrView(texts[index]));
  line.append("\r\n");
  if (line.size() > 0xFFFF) line.resize(0xFFFF);
  // Write failures do not stop a procedure: the trace is only an aid.
  StreamFileWrite(_lit(kPrcTraceFile), kStreamAtEnd, StrPair{line.data(), static_cast<uint16_t>(line.size())});
}

Status PrcStep(CompiledProc& p, const StrPair* texts, uint16_t flags, uint16_t* taken) {
  return _step(p, texts, nullptr, flags, taken);
}

namespace {

Status _step(CompiledProc& p, const StrPair* texts, PrcKept* kept, uint16_t flags, uint16_t* taken) {
  const uint16_t mark = TmpMark(kTmpCurrent);
  // Whether the value left by the last expression statement is a number: the stack entry alone
  // cannot tell 8 bytes of a number from a text of 8 characters.
  bool numberLeft = false;
  // Whether the last statement may have left anything above the mark (most statements of a
  // loop leave nothing, and are not followed by a release of nothing).
  bool left = true;
  StepScope scope;
  // Whether the next statement may take the quick way below; worked out after each statement
  // that went the general way (the quick ones change none of what it depends on).
  bool quick = false;
  for (;;) {
    const uint16_t i = p.position;
    ProcStatement st = i < p.count ? _statement(p, i) : ProcStatement{kPrcEnd, 0};
    *taken = i;
    // The statements of a loop (numeric forms, jumps, block ends) go round here while nothing
    // is to be released, traced, polled or read again: what the general steps below would do
    // for them, without their bookkeeping. A numeric form that fails is not run again below.
    bool numericTried = false;
    if (quick) {
      int64_t value = 0;
      switch (st.code) {
        case kPrcExpression:
          if (flags & kPrcRunValue) break;
          numericTried = true;
          if (!_runNumericInline(kept, i, scope, &value)) break;
          numberLeft = true;
          p.position = static_cast<uint16_t>(i + 1);
          continue;
        case kPrcGoto:
        case kPrcLoop:
        case kPrcElse:
          numberLeft = false;
          p.position = st.target;
          continue;
        case kPrcEndif:
        case kPrcDo:
          numberLeft = false;
          p.position = static_cast<uint16_t>(i + 1);
          continue;
        case kPrcLoopWhile:
        case kPrcLoopUntil:
        case kPrcIf:
        case kPrcIfTrue:
        case kPrcDoWhile:
        case kPrcIfFalse:
        case kPrcDoUntil: {
          numericTried = true;
          if (!_runNumericInline(kept, i, scope, &value)) break;
          numberLeft = false;
          p.position = _conditionJumps(st.code, value != 0) ? st.target : static_cast<uint16_t>(i + 1);
          continue;
        }
        default:
          break;
      }
    }
    scope.refresh();
    if (scope.traced) PrcTrace(p, texts, i, st.code);
    // RETURN without a GOSUB acts as END.
    const bool ends = st.code == kPrcEnd || (st.code == kPrcReturn && p.gosubDepth == 0);
    if (ends && (flags & kPrcRunValue)) {
      // The value of the last expression is what this step left on the stack; after a command
      // statement nothing is left, and the value is the empty text.
      StrPair value = TmpMark(kTmpCurrent) > mark ? TmpTop() : kStrEmpty;
      // Handed on as text: a number is written with _PRECIS decimals, never as its 8 bytes.
      if (numberLeft && value.len != 0) value = NumToText(NumOfBin(value));
      if (!StrIsStatus(value)) DynStrPush(kSlotSaved, value);
    }
    if (left || ends || scope.traced) TmpMark(mark);
    left = false;
    if (gCoreDoors.prc.progressPoll != nullptr) {
      // The poll may run anything.
      scope.known = false;
      left = true;
      Status polled = gCoreDoors.prc.progressPoll();
      if (polled >= kStatusCancelled) return p.status = polled;
    }
    if (ends) return kPrcEnd;
    if (st.code > kPrcEnd) return st.code;

    p.position = static_cast<uint16_t>(i + 1);
    const StrPair stored = texts[i];
    Status status = kStatusOk;
    numberLeft = false;
    switch (st.code) {
      case kPrcExpression: {
        if (int64_t value = 0; !numericTried && _runNumeric(kept, i, scope, &value)) {
          // The value stays on the stack only where an END may hand it on.
          if (flags & kPrcRunValue) {
            status = StrStatus(NumToBin(value));
            left = true;
          }
          numberLeft = true;
          if (status < kStatusFatal) status = kStatusOk;
          break;
        }
        scope.known = false;
        left = true;
        StrPair text = PrcStatementText(stored, st.code);
        status = StrIsStatus(text) ? StrStatus(text) : _evaluate(text, stored, kept, i, false);
        numberLeft = status == kExpNumber;
        // Statuses below 128 (an empty expression, a cancelled dialog) do not stop the run.
        if (status < kStatusFatal) status = kStatusOk;
        break;
      }
      case kPrcGoto:
        p.position = st.target;
        break;
      case kPrcGosub:
        if (p.gosubDepth >= kPrcGosubDepth) {
          status = kStatusPrcStackError;
          break;
        }
        p.gosub[p.gosubDepth++] = p.position;
        p.position = st.target;
        break;
      case kPrcCall: {
        scope.known = false;
        left = true;
        // A kept head was worked out from the text as stored: it holds no group to expand.
        const bool headKept = kept != nullptr && kept->calls[i] != nullptr;
        StrPair text = headKept ? stored : PrcStatementText(stored, st.code);
        const bool asStored = kept != nullptr && text.ptr == stored.ptr && text.len == stored.len;
        status = PrcCallStmtKept(text, asStored ? &kept->calls[i] : nullptr);
        if (status < kStatusCancelled) status = kStatusOk;
        break;
      }
      case kPrcReturn:
        p.position = p.gosub[--p.gosubDepth];
        break;
      case kPrcLoop:
      case kPrcElse:
        p.position = st.target;
        break;
      case kPrcLoopWhile:
      case kPrcLoopUntil:
      case kPrcIf:
      case kPrcIfTrue:
      case kPrcDoWhile:
      case kPrcIfFalse:
      case kPrcDoUntil: {
        // A condition leaves nothing on the stack.
        status = _condition(stored, st.code, kept, i, &scope, !numericTried);
        if (status >= kStatusCancelled) break;
        const bool truth = status == kStatusTrue;
        status = kStatusOk;
        if (_conditionJumps(st.code, truth)) p.position = st.target;
        break;
      }
      case kPrcLocalVars: {
        scope.known = false;
        left = true;
        const bool namesKept = kept != nullptr && kept->locals[i] != nullptr;
        StrPair text = namesKept ? stored : PrcStatementText(stored, st.code);
        const bool asStored = kept != nullptr && text.ptr == stored.ptr && text.len == stored.len;
        status = PrcLocalVarsKept(text, asStored ? &kept->locals[i] : nullptr);
        if (status < kStatusCancelled) status = kStatusOk;
        break;
      }
      default:  // ENDIF, DO: nothing; DEF_FN never is a statement
        break;
    }
    // The value an expression statement left stays on the stack until the next statement is
    // taken, so that an END right after it can hand it on.
    if (status >= kStatusCancelled) return p.status = status;
    quick = scope.known && !left && !scope.traced && kept != nullptr && gCoreDoors.prc.progressPoll == nullptr;
  }
}

}  // namespace

Status PrcRun(const CompiledProc& proc, uint16_t flags) {
  // Only a run that takes back its contexts needs to know them (an entry a CALL runs does not).
  const PrcContextMark context = (flags & kPrcRunRestore) ? PrcContextTake() : PrcContextMark{};
  CompiledProc p = proc;
  // Only the depth starts at 0: a RETURN reads no place below it that a GOSUB did not write.
  std::array<uint16_t, kPrcGosubDepth> gosub;
  p.gosub = gosub.data();
  p.gosubDepth = 0;
  p.status = kStatusOk;
  std::unique_ptr<PrcKept> own;
  PrcKept* const kept = _keptOf(p, &own);
  const std::vector<StrPair>& texts = kept->texts;
  const uint16_t mark = TmpMark(kTmpCurrent);
  ++gPrcRunsActive;

  Status status = kStatusOk;
  uint16_t taken = 0;
  uint16_t code = 0;
  for (;;) {
    ErrSet(2, kModNone, kStatusOk, kStatusOk);
    Status r = _step(p, texts.data(), kept, flags, &taken);
    code = taken < p.count ? _statement(p, taken).code : static_cast<uint16_t>(kPrcEnd);
    if (r >= kStatusCancelled) {
      status = r;
      break;
    }
    if (!_isCommand(r)) break;  // END, RETURN without GOSUB, or past the last statement
    p.position = static_cast<uint16_t>(taken + 1);
    if (ExecChainGet(0) == nullptr) {
      status = kStatusFeatureRemoved;
    } else {
      StrPair text = PrcStatementText(texts[taken], r);
      ExecArgs args{};
      status = StrIsStatus(text) ? StrStatus(text) : ExecArgsParse(text, ',', &args);
      if (status == kStatusOk) status = ExecArgsFetch(&args);
      if (status == kStatusOk) status = ExecRunStatement(r, args);
    }
    TmpMark(mark);
    if (status != kStatusOk) break;
  }
  TmpMark(mark);
  --gPrcRunsActive;

  // The outputs this run opened with DEVICE and left open are closed whatever ended it; after
  // a failure their files are taken back rather than left half-written.
  if ((flags & kPrcRunRestore) && gCoreDoors.prc.deviceUnwind != nullptr) {
    Status closed = gCoreDoors.prc.deviceUnwind(context.devices, status != kStatusOk);
    if (status == kStatusOk) status = closed;
  }
  if (status <= kStatusFatal && (flags & kPrcRunRestore)) {
    Status restored = PrcRestoreContexts(context);
    if (status == kStatusOk) status = restored;
  }
  // The user's Cancel ends the run without an error entry.
  if (status != kStatusOk && status != kStatusCancelled) {
    ErrSet(1, kModExecRunTime, status, status);
    StrPair stored = taken < p.count ? texts[taken] : kStrEmpty;
    StrPair keyword = _isCommand(code) ? PrcKeyword(code) : kStrEmpty;
    uint16_t m = TmpMark(kTmpCurrent);
    ErrIncidentNote(status, StrFormat(0xFFFF, _lit(kErrorLine), {taken + 1u, keyword, stored}), true);
    TmpMark(m);
  }
  return status;
}

// Contexts ---------------------------------------------------------------------------------------

PrcContextMark PrcContextTake() {
  PrcContextMark mark{};
  mark.openSets = DynStrCount(kSlotInterpSaved);
  mark.files = gCoreDoors.prc.dictFileCount != nullptr ? gCoreDoors.prc.dictFileCount() : 0;
  mark.currentFile = static_cast<uint16_t>(VarSysGet(kSysCurFil));
  mark.levels = gCoreDoors.prc.levelDepth != nullptr ? gCoreDoors.prc.levelDepth() : 0;
  mark.popups = gCoreDoors.prc.popupCount != nullptr ? gCoreDoors.prc.popupCount() : 0;
  mark.frames = gCoreDoors.prc.frameDepth != nullptr ? gCoreDoors.prc.frameDepth() : 0;
  mark.progress = gCoreDoors.prc.progressActive != nullptr && gCoreDoors.prc.progressActive();
  mark.devices = gCoreDoors.prc.deviceDepth != nullptr ? gCoreDoors.prc.deviceDepth() : 0;
  return mark;
}

Status PrcRestoreContexts(const PrcContextMark& mark) {
  Status first = kStatusOk;
  auto keep = [&first](Status s) {
    if (first == kStatusOk && s != kStatusOk) first = s;
    return s == kStatusOk;
  };
  if (gCoreDoors.prc.cellLayoutOff != nullptr) gCoreDoors.prc.cellLayoutOff();
  if (gCoreDoors.prc.openSetRestore != nullptr) {
    while (DynStrCount(kSlotInterpSaved) > mark.openSets) {
      if (!keep(gCoreDoors.prc.openSetRestore())) break;
    }
  }
  // Levels first (they restore their own counts and current file), then whatever files were
  // added without a level (LOADSTRUCT); never below what the run found.
  if (gCoreDoors.prc.levelDepth != nullptr && gCoreDoors.prc.levelPop != nullptr) {
    while (gCoreDoors.prc.levelDepth() > mark.levels) {
      if (!keep(gCoreDoors.prc.levelPop())) break;
    }
  }
  if (gCoreDoors.prc.dictFileCount != nullptr && gCoreDoors.prc.dictTruncate != nullptr) {
    if (gCoreDoors.prc.dictFileCount() > mark.files) keep(gCoreDoors.prc.dictTruncate(mark.files));
    const uint16_t files = gCoreDoors.prc.dictFileCount();
    if (VarSysGet(kSysCurFil) > static_cast<int16_t>(files)) {
      VarSysSet(kSysCurFil, static_cast<int16_t>(mark.currentFile <= files ? mark.currentFile : 0));
    }
  }
  // Popup windows this run opened, newest first, before the progress popup: each close takes
  // the window on top.
  if (gCoreDoors.prc.popupCount != nullptr && gCoreDoors.prc.popupClose != nullptr) {
    while (gCoreDoors.prc.popupCount() > mark.popups) {
      Status s = gCoreDoors.prc.popupClose();
      if (s == kStatusDataOutBound) break;  // the stack is empty: the normal end
      if (!keep(s)) break;
    }
  }
  if (gCoreDoors.prc.frameDepth != nullptr && gCoreDoors.prc.frameSetDepth != nullptr &&
      gCoreDoors.prc.frameDepth() > mark.frames) {
    gCoreDoors.prc.frameSetDepth(mark.frames);
  }
  if (!mark.progress && gCoreDoors.prc.progressActive != nullptr && gCoreDoors.prc.progressClose != nullptr &&
      gCoreDoors.prc.progressActive()) {
    keep(gCoreDoors.prc.progressClose());
  }
  return first;
}

}  // namespace rt

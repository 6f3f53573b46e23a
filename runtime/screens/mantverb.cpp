// The verbs of maintenance windows. A verb saves the record the user edited (rewrite, insert or
// delete with its relation-update lines, one transaction that also checks that nobody changed
// the stored row since it was read) and then moves (clear, first, previous, next, last).
#include "runtime/screens/mantverb.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace rt {

namespace {

constexpr uint16_t kNavDelete = 0x0642;      // DEL's operation word
constexpr uint16_t kOpMask = 0x0700;
constexpr uint16_t kOpDelete = 0x0600;
constexpr uint16_t kOpUpdate = 0x0700;
constexpr uint16_t kOpUpdateType = kWriteApply | kWriteReverse;  // both: an update-type verb
constexpr uint16_t kFlagsWrite = 0x0100;    // a verb with a record operation
constexpr Status kNothingToDelete = 5;
constexpr Status kWalkOn = kStatusUndefinedWarning;
constexpr uint16_t kFieldPageAction = kScrFldUpdFields;
constexpr uint16_t kRefreshShown = 1;
constexpr uint16_t kRefreshMoved = 230;

// Whether the last save wrote the record (a save of an unchanged record writes nothing).
bool gWritten = false;

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

uint16_t _screenIndex() {
  const int32_t n = ScreenCounterGet(kScreenCounterScreen);
  return n < 0 ? 0 : static_cast<uint16_t>(n);
}

Status _lastStatus(uint16_t file) { return DataFileCtrl(file)->lastStatus; }

// The fields of the current screen that show key k.
std::vector<uint16_t> _keyFields(uint16_t k) {
  std::vector<uint16_t> fields(kDictMaxSegments);
  fields.resize(MantKeyFields(k, fields.data(), static_cast<uint16_t>(fields.size())));
  fields.erase(std::remove(fields.begin(), fields.end(), 0), fields.end());
  return fields;
}

// True when key 1 of the current record is not that of the record read.
bool _keyChanged(uint16_t file) {
  TmpScope scope;
  const bool changed = StrView(BufKeyValue(file, 1)) != StrView(BufKeyOfText(file, 1, BufGet(file, kBufOld)));
  return changed;
}

// The move with its outcome shown and the fields refreshed.
Status _moveShow(uint16_t file, uint16_t flags) {
  const Status st = MantMove(file, flags);
  if (st >= kStatusFatal) {
    MsgBoxStatus(st);
    return st;
  }
  if (st >= 1 && st <= kStatusQuiet) MantOutcomeShow(st);
  // A refused save leaves the fields as the user typed them, to be put right.
  if (st >= kNothingToDelete) return st;
  const bool moved = (flags & (kMoveClear | kMoveMask)) != 0 && st < kNothingToDelete;
  ScreenFieldRangeRefresh(moved ? kRefreshMoved : kRefreshShown, 1, -1);
  return st;
}

// The bound of the screen's walks: IK$(1) evaluated, "" when the screen has none.
std::string _bound() {
  TmpScope scope;
  StrPair ik = ScreenParam(kParmIk1, 0);
  const std::string bound = StrIsStatus(ik) || ik.len == 0 ? std::string() : _str(ScreenKeyText(1));
  return bound;
}

bool _inside(uint16_t file, const std::string& bound) {
  TmpScope scope;
  const std::string key = _str(BufKeyValue(file, 1));
  return key.compare(0, bound.size(), bound) == 0;
}

// A move of a walk. Inside a bound read by key 1, first and last go to the ends of the records
// whose key 1 starts with it, taken as it was before the move, and a step past its edge ends
// the walk: the window never shows a record outside it.
Status _walk(uint16_t file, uint16_t move) {
  const std::string bound = _bound();
  if (bound.empty() || DataFileKey(file) != 1) return MantBoundCheck(file, DataFileMove(file, move), move);
  Status st = kStatusOk;
  if (move == kMoveFirst) {
    st = DataFileReadKey(file, 1, StrPairOf(bound), kMoveAtOrAfter);
  } else if (move == kMoveLast) {
    // The first record past every key that starts with the bound, then one back.
    st = DataFileReadKey(file, 1, StrPairOf(bound + kSqlBoundOpen), kMoveAtOrAfter);
    if (st < kStatusFatal) st = DataFileMove(file, st == kStatusEndOfFile ? kMoveLast : kMovePrevious);
  } else {
    st = DataFileMove(file, move);
  }
  if (st >= kStatusFatal) return st;
  if ((st == kStatusOk || st == kStatusOtherKey) && _inside(file, bound)) {
    DataFileCtrl(file)->lastStatus = kStatusOk;
    return kStatusOk;
  }
  DataFileMove(file, kMoveClear);
  DataFileCtrl(file)->lastStatus = kStatusEndOfFile;
  return kStatusEndOfFile;
}

}  // namespace

void MantOutcomeShow(Status outcome) {
  if (outcome < 1 || outcome > kStatusQuiet) return;
  TmpScope scope;
  StrPair text = StrListItem(MsgText("0023"), ',', outcome);
  if (!StrIsStatus(text) && text.len != 0) MsgBox(text, kStrEmpty, kMsgBoxWarning);
}

Status MantBoundCheck(uint16_t file, Status status, uint16_t flags) {
  uint16_t move = flags & kMoveMask;
  bool turned = false;
  for (;;) {
    if (status != kStatusOk) return status;
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair ik = ScreenParam(kParmIk1, 0);
    if (StrIsStatus(ik) || ik.len == 0) {
      TmpMark(m);
      return status;
    }
    const std::string bound = _str(ScreenKeyText(1));
    const std::string key = _str(BufKeyValue(file, 1));
    TmpMark(m);
    if (key.compare(0, bound.size(), bound) == 0) return kStatusOk;
    if (move == 0) return kStatusOtherKey;
    if ((move == kMoveFirst || move == kMoveLast) && !turned) {
      // The first record outside turns a walk from an end into a step inwards.
      move = move == kMoveFirst ? kMoveNext : kMovePrevious;
      turned = true;
      status = kWalkOn;
    } else if (DataFileKey(file) == 1) {
      return kStatusEndOfFile;
    }
    status = DataFileMove(file, move);
  }
}

Status MantRecordSave(uint16_t file, uint16_t flags, Status readStatus) {
  if ((flags & kWriteReverse) != 0 && readStatus > kStatusOtherKey) {
    if ((flags & kWriteApply) == 0) return kNothingToDelete;
    // Without a current record there is nothing to take back: the save is an insert, of what
    // the user typed since; a record left as the read that missed it set it up is not written.
    if (BufChanged(file) != 1) return kStatusOk;
    flags &= static_cast<uint16_t>(~kWriteReverse);
  }
  if (flags < kFlagsWrite) return kStatusOk;
  const uint16_t op = flags & kOpMask;
  if ((flags & kOpUpdateType) == kOpUpdateType && BufChanged(file) != 1) return kStatusOk;
  uint16_t m = TmpMark(kTmpCurrent);
  const ScreenRecord s = ScreenCurrent();
  const std::string option = _str(RelUpdateExpr(ScreenParam(kParmRelOpt, 0), s.relUpdateStart));
  const std::string compare = _str(StrListItem(ScreenTextSlice(_screenIndex(), s.ik1), ',', 1));
  TmpMark(m);
  m = TmpMark(kTmpCurrent);
  const std::string record = _str(BufGet(file, kBufBoth));
  TmpMark(m);
  Status st = DataFileRetryCrossed([&]() {
    BufPut(file, kBufBoth, StrPairOf(record));
    Status done = DataFileTransaction(true);
    if (done != kStatusOk) return DataFileCommit(done);
    // A rewrite or delete acts on the row the user saw: another user's change since the read is
    // reported, never overwritten. The row stays locked until the commit, so a delete counts
    // the records that refer to it while nobody can add one through its relation updates.
    if ((op == kOpUpdate || op == kOpDelete) && readStatus <= kStatusOtherKey) done = DataFileStoredCheck(file);
    // A record that other records still refer to stays: a delete would leave them pointing at nothing.
    if (op == kOpDelete && done == kStatusOk) done = DataFileReferencesCheck(file);
    if (done == kStatusOk) {
      done = DataFileWrite(static_cast<uint16_t>(flags & 0xFF00), file, StrPairOf(option), StrPairOf(compare));
    }
    return DataFileCommit(done);
  });
  if (st != kStatusOk) return st;
  gWritten = op != kOpDelete;
  m = TmpMark(kTmpCurrent);
  const std::string saved = _str(ScreenParamExpand(kParmSaved, 0));
  TmpMark(m);
  return saved.empty() ? kStatusOk : ExpExecStmt(StrPairOf(saved));
}

Status MantMove(uint16_t file, uint16_t flags) {
  const Status readStatus = _lastStatus(file);
  gWritten = false;
  const Status saved = MantRecordSave(file, flags, readStatus);
  if (saved >= kStatusCancelled) return saved;
  // A refused save keeps the record as the user typed it, so that it can be put right.
  if (saved >= kNothingToDelete) return saved;
  if (gWritten) MantSavedNote();
  uint16_t move = flags & (kMoveClear | kMoveMask);
  // A record deleted is gone from the window too.
  if ((flags & kOpMask) == kOpDelete && flags >= kFlagsWrite) move |= kMoveClear;
  if (flags == 0) return readStatus;
  Status st = kStatusOk;
  if (move != 0) {
    st = (move & kMoveClear) != 0 ? DataFileMove(file, move) : _walk(file, move);
    VarSysSet(kSysIer, static_cast<int16_t>(st));
  } else {
    BufCopy(file, kBufCopyToOld);
    VarSysSet(kSysIer, 0);
  }
  if ((flags & kMoveClear) != 0 && st < kStatusFatal) {
    Status load = MantLoadRun(2);
    if (load >= kStatusFatal) return load;
  }
  if (st >= kStatusFatal) return st;
  return (flags & kMoveMask) != 0 && st < kNothingToDelete ? st : kStatusOk;
}

Status MantVerbRun(uint8_t verb, uint8_t* next) {
  *next = kMantClassify;
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  const ScreenRecord s = ScreenCurrent();
  if (w == nullptr || s.file == 0) return kStatusOk;
  const uint16_t file = s.file;
  if (verb == kMantVerbSve && _lastStatus(file) != kStatusOk) verb = kMantVerbNew;
  uint16_t flags = DataFileNavFlags(verb);
  if (flags == kDataFileNavNone) return kStatusOk;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair voidMode = ScreenParam(kParmVoidMode, 0);
  if (!StrIsStatus(voidMode) && voidMode.len != 0) flags &= static_cast<uint16_t>(~ExpEvalInt(voidMode));
  TmpMark(m);
  const int16_t lastKey = VarSysGet(kSysLastKey);
  const ScreenFieldDef current = ScreenFieldAt(w->currentField);
  if ((lastKey == kKeyPgUp || lastKey == kKeyPgDn) && current.status == kStatusOk &&
      (current.flags & kFieldPageAction) != 0) {
    ScreenFieldPageUpdate(w->currentField);
    return kStatusOk;
  }
  if (flags == kNavDelete && !_keyChanged(file)) {
    m = TmpMark(kTmpCurrent);
    const bool yes = MsgBoxAsk(MsgText("0025"), true);
    TmpMark(m);
    if (!yes) {
      *next = kMantSearch;
      return kStatusOk;
    }
  } else if (_lastStatus(file) <= kStatusOtherKey) {
    // A key typed over the record shown is never written, and never names the record a delete
    // would take: the record deleted is the one read, so the key goes back first.
    m = TmpMark(kTmpCurrent);
    if (_keyChanged(file)) {
      MsgBox(MsgText("0024"), kStrEmpty, kMsgBoxWarning);
      const std::string oldKey = _str(BufKeyOfText(file, 1, BufGet(file, kBufOld)));
      BufKeySet(file, 1, StrPairOf(oldKey));
      const std::vector<uint16_t> keys = _keyFields(1);
      if (!keys.empty()) ScreenFieldsRefresh(kRefreshLoad, static_cast<uint16_t>(keys.size()), keys.data());
      flags = 0;
    }
    TmpMark(m);
  }
  const Status st = _moveShow(file, flags);
  if (st == kStatusOk && (flags & kMoveMask) != 0) {
    *next = kMantEdit;
  } else {
    *next = verb == kMantVerbNew ? kMantStart : kMantSearch;
  }
  MantCommandLog(file, verb);
  return kStatusOk;
}

}  // namespace rt

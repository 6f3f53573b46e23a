// The record loop. The texts arrive as the caller's pairs, which may live in string slots that
// move while records are loaded; each is copied once before the walk.
#include "runtime/data/recloop.h"

#include <memory>
#include <string>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"

namespace rt {

namespace {

std::string _copy(StrPair text) { return StrIsStatus(text) ? std::string() : std::string(StrView(text)); }

// One walk: the status that ended it and the records written.
Status _walk(uint16_t file, const std::string& first, const std::string& filter, const std::string& update,
             const std::string& next, const std::string& lines, int64_t* written, ExecRecordHookFn recordHook,
             ExecProgressFn progressHook) {
  Status st = ExpEvalCond(StrPairOf(first));
  if (st != kStatusTrue) return st >= kStatusCancelled ? st : kStatusOk;
  for (;;) {
    uint16_t m = TmpMark(kTmpCurrent);
    st = ExpEvalCond(StrPairOf(filter));
    if (st == kStatusTrue) {
      st = ExecRecordApply(file, StrPairOf(update), StrPairOf(lines));
      if (st == kStatusOk) {
        ++*written;
        if (recordHook != nullptr) st = recordHook(file);
      }
    } else if (st < kStatusCancelled) {
      st = kStatusOk;
    }
    if (st < kStatusCancelled && progressHook != nullptr) {
      st = progressHook(0, 0, file != 0 ? DataFileKeyText(file) : kStrEmpty);
    }
    TmpMark(m);
    if (st > kStatusQuiet) return st;
    st = ExpEvalCond(StrPairOf(next));
    if (st != kStatusOk) return st >= kStatusCancelled ? st : kStatusOk;
  }
}

}  // namespace

Status ExecRecordApply(uint16_t file, StrPair update, StrPair relationLines) {
  Status st = ExpEvalCond(update);
  if (st >= kStatusCancelled) return st;
  if (file == 0) return kStatusOk;
  if (st == kStatusTrue) return DataFileWrite(kWriteInsert, file, relationLines, kStrEmpty);
  return st == kStatusOk ? kStatusNoData : kStatusOk;
}

Status ExecRecordLoop(uint16_t file, StrPair first, StrPair filter, StrPair update, StrPair next, StrPair relationLines,
                      int64_t* count, ExecRecordHookFn recordHook, ExecProgressFn progressHook) {
  const std::string firstText = _copy(first), filterText = _copy(filter), updateText = _copy(update),
                    nextText = _copy(next), lines = _copy(relationLines);
  int64_t written = 0;
  // A loop that writes nothing needs no transaction; one that writes keeps all or nothing.
  std::unique_ptr<SqlTransaction> tx;
  if (file != 0) {
    tx = std::make_unique<SqlTransaction>();
    if (tx->status() != kStatusOk) {
      if (count != nullptr) *count = 0;
      return tx->status();
    }
  }
  Status st = _walk(file, firstText, filterText, updateText, nextText, lines, &written, recordHook, progressHook);
  // The cancel counts as a result here: a cancelled walk must not look like a finished one.
  Status result = (st >= kStatusFatal || st == kStatusCancelled) ? st : kStatusOk;
  if (tx != nullptr) {
    if (result == kStatusOk) {
      result = tx->Commit();
    } else {
      tx.reset();  // rolls back
    }
  }
  if (result != kStatusOk) written = 0;
  if (count != nullptr) *count = written;
  return result;
}

// The record statements ------------------------------------------------------------------------

namespace {

// A record statement on a file that is not open would write through a block that holds no
// record of the procedure's: refused, with the file's number for whoever reads the incidents.
Status _notOpen(uint16_t code, uint16_t file) {
  TmpScope scope;
  const std::string note = std::string(StrView(PrcKeyword(code))) + ": file " + std::to_string(file) + " is not open";
  ErrIncidentNote(kStatusDataOutBound, StrPairOf(note), true);
  return ErrSet(1, kModExecRunTime, kStatusDataOutBound, kStatusDataOutBound);
}

// The open file a statement acts on, or 0 after _notOpen.
uint16_t _openFile(uint16_t code, StrPair text, Status* status) {
  const uint16_t file = ExecRecordFile(text);
  uint16_t n = 0;
  if (file == 0 || !DataFileValid(file, &n) || DataFileCtrl(n)->openMode == 0) {
    *status = _notOpen(code, file);
    return 0;
  }
  *status = kStatusOk;
  return n;
}

uint16_t _codeOf(uint16_t operation) {
  switch (operation) {
    case kExecRecordInsert:
      return kPrcRcInsert;
    case kExecRecordDelete:
      return kPrcRcDelete;
    default:
      return kPrcRcWrite;
  }
}

Status _rcUpdate(const ExecArgs& a) {
  Status status = kStatusOk;
  const uint16_t file = _openFile(kPrcRcUpdate, ExecArgText(a, 1), &status);
  if (file == 0) return status;
  const int16_t key = ExecArgInt(a, 2);
  int64_t rows = 0;
  // The texts are the procedure's own (after its bracket groups); the set operation sends every
  // value it takes from them as a literal.
  status = DataFileUpdateWhere(file, key > 0 ? static_cast<uint16_t>(key) : 1, ExecArgText(a, 3), ExecArgText(a, 4),
                               ExecArgText(a, 5), ExecArgText(a, 6), true, &rows);
  if (status != kStatusOk) return status;
  VarSysSet(kSysStat, static_cast<int16_t>(rows > 0x7FFF ? 0x7FFF : rows));
  return kStatusOk;
}

// FILESELECT: a text of more than one character is a list of "file;mode" items (or RESTORE);
// otherwise the file dialog of that kind, whose chosen name replaces the top of string stack 30.
Status _fileSelect(const ExecArgs& a) {
  StrPair list = ExecArgText(a, 1);
  if (a.count >= 1 && a.kinds[0] == 1 && list.len > 1) return DataFileOpenSet(StrTrim(list, kTrimBoth));
  TmpScope scope;
  if (gDataDoors.execFileDialog == nullptr) {
    ErrIncidentNote(kStatusFeatureRemoved, _lit("ExecRunUtils FILESELECT"), true);
    return ErrSet(1, kModExecRunTime, kStatusFeatureRemoved, kStatusFeatureRemoved);
  }
  const int16_t kind = a.count >= 1 && a.kinds[0] == 1 ? StrToInt(list) : ExecArgInt(a, 1);
  const int16_t flags = a.count >= 2 ? ExecArgInt(a, 2) : 0;
  StrPair path = gDataDoors.execFileDialog(false, static_cast<uint16_t>((kind & 0x3F) | (flags & ~0x3F)));
  Status status = kStatusOk;
  if (StrIsStatus(path) || path.len == 0) {
    status = kStatusCancelled;
  } else if (const uint16_t count = DynStrCount(kSlotSaved); count != 0) {
    status = DynStrSet(kSlotSaved, static_cast<uint16_t>(count - 1), path);
  }
  return status;
}

}  // namespace

uint16_t ExecRecordFile(StrPair text) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair item = StrTrim(StrListItem(text, ',', 1), kTrimBoth);
  uint16_t file = 0;
  if (item.len != 0) {
    const int16_t number = StrToInt(item);
    file = number > 0 ? static_cast<uint16_t>(number) : DictFileByName(item);
  }
  TmpMark(m);
  if (file == 0) {
    const int16_t current = VarSysGet(kSysCurFil);
    file = current > 0 ? static_cast<uint16_t>(current) : 0;
  }
  return file;
}

Status ExecRecordWrite(uint16_t operation, StrPair text) {
  Status status = kStatusOk;
  const uint16_t file = _openFile(_codeOf(operation), text, &status);
  if (file == 0) return status;
  // The option is copied: the write loads records and may move the slot the text lives in.
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string option = _copy(StrTrim(StrListItem(text, ',', 2), kTrimBoth));
  TmpMark(m);
  // A procedure writes without a screen that would have loaded the file's relation-update
  // lines: they are loaded here (once), so that its totals move as a screen's save moves them.
  if (Status loaded = RelUpdateLoad(file, StrPairOf(option)); loaded != kStatusOk) return loaded;
  return DataFileWrite(static_cast<uint16_t>(operation << 8), file, StrPairOf(option), kStrEmpty);
}

void ExecRecordStmtsInstall() {
  ExecStmtInstall(kPrcRcInsert, [](const ExecArgs& a) { return ExecRecordWrite(kExecRecordInsert, ExecArgText(a, 1)); });
  ExecStmtInstall(kPrcRcDelete, [](const ExecArgs& a) { return ExecRecordWrite(kExecRecordDelete, ExecArgText(a, 1)); });
  ExecStmtInstall(kPrcRcWrite, [](const ExecArgs& a) { return ExecRecordWrite(kExecRecordUpdate, ExecArgText(a, 1)); });
  ExecStmtInstall(kPrcRcUpdate, &_rcUpdate);
  ExecStmtInstall(kPrcFileSelect, &_fileSelect);
}

}  // namespace rt

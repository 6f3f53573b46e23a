// The record loop. The texts arrive as the caller's pairs, which may live in string slots that
// move while records are loaded; each is copied once before the walk.
#include "runtime/data/recloop.h"

#include <memory>
#include <string>

#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/data/datafile.h"
#include "runtime/data/relation.h"
#include "runtime/data/sql.h"

namespace rt {

namespace {

std::string _copy(StrPair text) { return StrIsStatus(text) ? std::string() : std::string(StrView(text)); }
StrPair _pair(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

// One walk: the status that ended it and the records written.
Status _walk(uint16_t file, const std::string& first, const std::string& filter, const std::string& update,
             const std::string& next, const std::string& lines, int64_t* written, ExecRecordHookFn recordHook,
             ExecProgressFn progressHook) {
  Status st = ExpEvalCond(_pair(first));
  if (st != kStatusTrue) return st >= kStatusCancelled ? st : kStatusOk;
  for (;;) {
    uint16_t m = TmpMark(kTmpCurrent);
    st = ExpEvalCond(_pair(filter));
    if (st == kStatusTrue) {
      st = ExecRecordApply(file, _pair(update), _pair(lines));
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
    st = ExpEvalCond(_pair(next));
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

}  // namespace rt

// Built-in functions over files, streams and records: file sizes, reading and writing named
// files and streams, opening and closing streams, raw field texts, and the record functions
// that answer through the doors of the data-file layer. No state beyond those doors.
#include <cstring>

#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/err.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/fnbuiltin_parts.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {
namespace fnbuiltin {

namespace {

// WRITE offsets with a meaning of their own.
constexpr int64_t kWriteAppend = -1;
// Stands for a save of variables: Write hands the file name and the text to ExpSaveVars instead of
// writing at a position. It works with a file name only; with a stream handle it is a syntax
// error.
constexpr int64_t kWriteSaveVars = -2;
// The lowest offset WRITE accepts. The range check in Write uses this constant as its lower bound,
// so a further special value below it would be refused until that check moves too.
constexpr int64_t kWriteReplace = -3;
// READ$: the character answered for a stream at its end when asked for 0 bytes.
constexpr char kReadEndMark = '\x1A';

// An omitted or empty file argument is the current file.
Status _fileArg(uint16_t n, const FnArgKinds& kinds, uint16_t* file) {
  int16_t v = 0;
  // ArgInt takes values up to 65535 but hands them back in 16 signed bits, so file 40000 arrives
  // as -25536 and the cast below restores 40000.
  if (Status st = ArgInt(n, kinds, static_cast<int16_t>(CurrentFile()), &v); st != kStatusOk) return st;
  *file = static_cast<uint16_t>(v);
  return kStatusOk;
}

// A stream handle given as a whole number.
Status _handleOf(StrPair v, uint16_t* handle) {
  // Numbers carry _PRECIS decimals inside, so with two decimals handle 5 is held as 500 and is
  // scaled down to 5 here.
  int64_t h = NumScaleDown(NumOfBin(v), NumPrecis());
  // The range is tested on the 64-bit value, before narrowing; otherwise 65537 would turn into
  // handle 1.
  if (h < 0 || h >= kStreamCount) return kStatusBadFileNumber;
  *handle = static_cast<uint16_t>(h);
  return kStatusOk;
}

}  // namespace

// Files on disk and streams ----------------------------------------------------------------------------

Status FileLen(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 1, kinds); st != kStatusOk) return st;
  StrPair name;
  if (Status st = ArgText(1, kinds, kStrEmpty, &name); st != kStatusOk) return st;
  // A data file known by this name wins over a disk file of the same name. With the door null the
  // name counts as no data file, so sizes of disk files still work before the data-file layer is
  // installed.
  uint16_t file = gCoreDoors.fnRecord.dictFile != nullptr ? gCoreDoors.fnRecord.dictFile(name) : 0;
  if (file != 0) {
    if (gCoreDoors.fnRecord.fileRows == nullptr) return NoteMissing(call);
    int64_t rows = 0;
    // Only errors and a cancel end the call; after any other status the row count is still
    // answered, 0 if the door left it untouched.
    if (Status st = gCoreDoors.fnRecord.fileRows(file, &rows); st >= kStatusFatal || st == kStatusCancelled) return st;
    return PushWhole(rows);
  }
  StrPair path = AppPathExpand(name);
  if (StrIsStatus(path)) return StrStatus(path);
  return PushWhole(StreamFileSize(path));
}

Status Read(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 3, kinds); st != kStatusOk) return st;
  int64_t length = -1;
  int64_t offset = 0;
  // Length is fetched before offset and offset before the first argument, because each fetch also
  // drops the arguments above it.
  if (Status st = ArgWhole(3, kinds, -1, &length); st != kStatusOk) return st;
  if (Status st = ArgWhole(2, kinds, 0, &offset); st != kStatusOk) return st;
  StrPair first;
  // The kind of the first argument picks the source: a text names a file read by position, a
  // number is the handle of an open stream.
  uint16_t kind = ArgValue(1, kinds, kStrEmpty, kExpKindString, &first);
  if (kind >= kStatusFatal) return kind;
  if (kind == kExpKindString) {
    if (offset < 0 || offset > UINT32_MAX) return PushText(kStrEmpty);
    const int64_t size = StreamFileSize(first);
    const int64_t rest = size > offset ? size - offset : 0;
    // The part is cut to what the file holds after offset: with 100 bytes and offset 90, a length
    // of 20 or of -1 both give 10. An offset at or past the end gives 0 and so the empty text.
    const int64_t want = length < 0 || length > rest ? rest : length;
    // One text holds at most 65535 bytes: a longer part is refused, never cut short unseen.
    if (want > 0xFFFF) return kStatusStringTooLong;
    if (want == 0) return PushText(kStrEmpty);
    StrPair text = StreamFileRead(first, static_cast<uint32_t>(offset), static_cast<uint16_t>(want));
    if (StrIsStatus(text)) {
      Status st = StrStatus(text);
      // Running out of memory is the one failure reported here; a file that cannot be read answers
      // the empty text.
      return st == kStatusOutOfMemory ? st : PushText(kStrEmpty);
    }
    return kStatusOk;
  }
  uint16_t handle = 0;
  // A bad handle reads as empty text, unlike in Write, which returns the error.
  if (Status st = _handleOf(first, &handle); st != kStatusOk) return PushText(kStrEmpty);
  // A length of 0 reads nothing and only asks whether the stream is at its end: the mark means
  // yes, the empty text no.
  if (length == 0) return PushText(StreamEof(handle) ? StrPair{&kReadEndMark, 1} : kStrEmpty);
  // A negative offset reads on from the current position. A large one is capped at 4294967294, so
  // the cast cannot wrap it round to a small offset.
  const uint32_t at = offset < 0 ? kStreamHere : static_cast<uint32_t>(offset > UINT32_MAX - 1 ? UINT32_MAX - 1 : offset);
  // kStreamLine as a count asks for a line, which is what a negative length means. An explicit
  // length that reaches that value is lowered to one below it, so a big byte count is never taken
  // for a line request.
  const uint16_t count = length < 0 ? kStreamLine : static_cast<uint16_t>(length >= kStreamLine ? kStreamLine - 1 : length);
  StrPair text = StreamReadLine(handle, at, count);
  if (StrIsStatus(text)) {
    Status st = StrStatus(text);
    // A text too long and a lack of memory are errors; other statuses, such as the end of the
    // stream, give the empty text.
    return st == kStatusStringTooLong || st == kStatusOutOfMemory ? st : PushText(kStrEmpty);
  }
  return kStatusOk;
}

Status Write(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(3, 3, kinds); st != kStatusOk) return st;
  StrPair text;
  int64_t offset = 0;
  // A number is accepted and written as its text. The zero digit is asked for so that 0 writes "0"
  // instead of nothing.
  if (Status st = ArgTextOf(3, kinds, kStrEmpty, true, &text); st != kStatusOk) return st;
  if (Status st = ArgWhole(2, kinds, 0, &offset); st != kStatusOk) return st;
  StrPair first;
  uint16_t kind = ArgValue(1, kinds, kStrEmpty, kExpKindString, &first);
  if (kind >= kStatusFatal) return kind;
  // Offsets run from -3 to 4294967293; the two highest 32-bit values are refused, not cut down.
  if (offset < kWriteReplace || offset > UINT32_MAX - 2) return kStatusSyntaxError;
  // For -2 and -3 the cast gives a meaningless position, but both are refused or dealt with below
  // before it is used.
  const uint32_t at = offset == kWriteAppend ? kStreamAtEnd : static_cast<uint32_t>(offset);
  if (kind == kExpKindNumber) {
    uint16_t handle = 0;
    if (Status st = _handleOf(first, &handle); st != kStatusOk) return st;
    if (offset < kWriteAppend) return kStatusSyntaxError;
    // Tested after the handle, so an out-of-range handle fails even when there is nothing to
    // write.
    if (text.len == 0) return PushWhole(0);
    return PushStatus(StreamWriteText(handle, at, text) == text.len ? kStatusOk : kStatusFileIo);
  }
  // Comes before the test for an empty text, so an empty text still reaches ExpSaveVars.
  if (offset == kWriteSaveVars) return PushStatus(ExpSaveVars(first, text));
  if (offset == kWriteReplace) {
    if (text.len != 0) return PushStatus(StreamFileWrite(first, kStreamRecreate, text));
    // Nothing to write: the file is only emptied (created when missing).
    uint16_t h = StreamOpen(first, kStreamWrite | kStreamQuiet);
    // StreamOpen answers a handle or an error in one number; from kStatusFatal up it is an error
    // and there is nothing to close.
    if (h >= kStatusFatal) return h;
    return PushStatus(StreamClose(h));
  }
  // Writing nothing at an offset changes nothing.
  if (text.len == 0) return PushWhole(0);
  return PushStatus(StreamFileWrite(first, at, text));
}

Status FileSel(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  // Two arguments open a stream and answer its handle; a single one either opens a set of data
  // files or closes a stream.
  if (kinds.Count() == 2) {
    int16_t flags = 1;
    StrPair name;
    if (Status st = ArgInt(2, kinds, 1, &flags); st != kStatusOk) return st;
    if (Status st = ArgText(1, kinds, kStrEmpty, &name); st != kStatusOk) return st;
    // Opened quietly to learn the true status; a failure is then noted as the stream module
    // would have noted it, unless the caller asked for quiet.
    const uint16_t f = static_cast<uint16_t>(flags);
    uint16_t handle = StreamOpen(name, f | kStreamQuiet);
    if (handle >= kStatusFatal) {
      // The quiet bit was added only in the call above, so f still shows what the caller asked
      // for.
      if (!(f & kStreamQuiet)) {
        ErrIncidentNote(handle, name, true);
        ErrSet(1, kModStreams, handle, handle);
      }
      return handle;
    }
    return PushWhole(handle);
  }
  StrPair v;
  // A text goes to the data-file layer as a list of files; a number is a stream handle to close.
  uint16_t kind = ArgValue(1, kinds, kStrEmpty, kExpKindString, &v);
  if (kind >= kStatusFatal) return kind;
  Status st;
  if (kind == kExpKindString) {
    if (gCoreDoors.fnRecord.openSet == nullptr) return NoteMissing(call);
    st = gCoreDoors.fnRecord.openSet(v);
  } else {
    uint16_t handle = 0;
    st = _handleOf(v, &handle);
    if (st == kStatusOk) st = StreamClose(handle);
  }
  // The line between value and error is kStatusQuiet here, not the 128 of PushStatus: a status up
  // to it becomes the result of the function.
  return st > kStatusQuiet ? st : PushWhole(st);
}

// Fields and variables by their written name -------------------------------------------------------------

Status Flds(const ExpLexState& call, const FnArgKinds& /*kinds*/) {
  StrPair parts[2];
  // The raw text is parsed because the first argument is a name to look up, not a value. RawArgs
  // fills two parts at most but goes on counting, so a third argument is noticed without
  // overrunning the array.
  uint16_t count = RawArgs(ExpArgsText(call), parts, 2);
  if (count < 1 || count > 2 || parts[0].len == 0) return kStatusSyntaxError;
  int64_t part = 1;
  if (count == 2 && parts[1].len != 0) {
    uint16_t mark = TmpMark(kTmpCurrent);
    Status st = ExpEvaluate(parts[1]);
    // The number is copied out before TmpMark drops the temporaries, and the status is judged only
    // afterwards, so the error exits leave no leftovers either.
    int64_t v = st == kExpNumber ? NumOfBin(TmpTop()) : 0;
    TmpMark(mark);
    if (st == kExpString) return kStatusIncompatibleTypes;
    if (st != kExpNumber) return st;
    part = NumScaleDown(v, NumPrecis());
  }
  if (part < 0 || part > 0xFFFF) return kStatusDataOutBound;
  const StrPair ref = parts[0];
  const uint16_t p = static_cast<uint16_t>(part);
  // A brace outside quotes means a field of a data file. It is tested before the parenthesis, so a
  // reference with both goes to the door and is not evaluated as an expression.
  if (StrFindChar(ref, '{', kQuoteSkip) != kNotFound) {
    if (gCoreDoors.fnRecord.fieldRaw == nullptr) return NoteMissing(call);
    return PushText(gCoreDoors.fnRecord.fieldRaw(ref, p));
  }
  uint16_t mark = TmpMark(kTmpCurrent);
  if (StrFindChar(ref, '(', kQuoteSkip) != kNotFound) {
    // An array element or a "_" user function, valued as an expression would value it.
    Status st = ExpEvaluate(ref);
    if (st == kExpString) return kStatusOk;
    if (st != kExpNumber) return st;
    int64_t v = NumOfBin(TmpTop());
    // The result must be a text, so TmpReturn puts the written number in place of the binary value
    // left above mark.
    return StrStatus(TmpReturn(mark, NumToText(v)));
  }
  // A name that is no variable is offered to the access hook. Without a hook, or when the hook
  // answers a data error, the name counts as a syntax error.
  if (VarFind(ref).index == kVarNoIndex) {
    HookVarFn hook = HookGet<kHookVarAccess>();
    if (hook == nullptr) return kStatusSyntaxError;
    StrPair answer = hook(ref, p);
    if (StrIsStatus(answer)) return StrStatus(answer) == kStatusDataError ? kStatusSyntaxError : StrStatus(answer);
    return PushText(answer);
  }
  if (Status st = VarPush(ref); st != kStatusOk) return st;
  // VarPush has already left the text on top; only a number still needs turning into text. The
  // part argument has no effect on a variable.
  if (VarKindOf(ref) == kVarKindStr) return kStatusOk;
  int64_t v = NumOfBin(TmpTop());
  return StrStatus(TmpReturn(mark, NumToText(v)));
}

// Records ---------------------------------------------------------------------------------------------------

Status FileFind(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 4, kinds); st != kStatusOk) return st;
  int16_t flags = 0;
  int16_t key = kFnKeyCurrent;
  uint16_t file = 0;
  StrPair value;
  if (Status st = ArgInt(4, kinds, 0, &flags); st != kStatusOk) return st;
  if (Status st = ArgInt(3, kinds, kFnKeyCurrent, &key); st != kStatusOk) return st;
  if (Status st = _fileArg(2, kinds, &file); st != kStatusOk) return st;
  if (Status st = ArgTextOf(1, kinds, kStrEmpty, true, &value); st != kStatusOk) return st;
  // The door is tested after the arguments are fetched, so a wrong argument reports its own error
  // before 148.
  if (gCoreDoors.fnRecord.fileFind == nullptr) return NoteMissing(call);
  return PushStatus(gCoreDoors.fnRecord.fileFind(value, file, key, static_cast<uint16_t>(flags)));
}

Status FileRel(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(3, 4, kinds); st != kStatusOk) return st;
  // The update text is everything written after the fourth argument, never evaluated here.
  StrPair text = kStrEmpty;
  StrPair args = ExpArgsText(call);
  StrPair parts[5];
  if (RawArgs(args, parts, 5) >= 5) {
    // The fifth part only marks where the text begins; its length runs to the end of the call. In
    // 1;2;3;0;A=1;B=2 the text is A=1;B=2, with its separator kept.
    text = StrPair{parts[4].ptr, static_cast<uint16_t>(args.ptr + args.len - parts[4].ptr)};
  }
  int16_t flags = 0, target = 0, relation = 0, file = 0;
  if (Status st = ArgInt(4, kinds, 0, &flags); st != kStatusOk) return st;
  if (Status st = ArgInt(3, kinds, 0, &target); st != kStatusOk) return st;
  if (Status st = ArgInt(2, kinds, 0, &relation); st != kStatusOk) return st;
  if (Status st = ArgInt(1, kinds, 0, &file); st != kStatusOk) return st;
  const uint16_t f = static_cast<uint16_t>(flags);
  const uint16_t adjusted = FnRelFlags(f);
  HookRelStepFn step = HookGet<kHookRelSteps>();
  // Bit 4 is read from the caller's flags, not the adjusted ones. The hook takes the call only if
  // steps are running and it is installed; otherwise the door does, and a null door matters only
  // then.
  if ((f & 4) && VarSysTest(kSysUpStat, kUpStatStepsRunning) && step != nullptr) {
    // The order changes here: the call is written file, relation, target, while the hook and the
    // door take file, target, relation.
    return PushStatus(step(static_cast<uint16_t>(file), static_cast<uint16_t>(target), static_cast<uint16_t>(relation),
                           adjusted, text));
  }
  if (gCoreDoors.fnRecord.fileRel == nullptr) return NoteMissing(call);
  return PushStatus(gCoreDoors.fnRecord.fileRel(static_cast<uint16_t>(file), static_cast<uint16_t>(target),
                                           static_cast<uint16_t>(relation), adjusted, text));
}

Status FileLocate(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  uint16_t file = 0;
  StrPair verb;
  if (Status st = _fileArg(2, kinds, &file); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, Lit("NXT"), &verb); st != kStatusOk) return st;
  // The default above covers an argument left out; this covers one that was given but evaluated to
  // the empty text.
  if (verb.len == 0) verb = Lit("NXT");
  if (gCoreDoors.fnRecord.fileLocate == nullptr) return NoteMissing(call);
  return PushStatus(gCoreDoors.fnRecord.fileLocate(verb, file));
}

Status Key(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(0, 4, kinds); st != kStatusOk) return st;
  int16_t segments = 0, part = 1, key = kFnKeyCurrent;
  uint16_t file = 0;
  if (Status st = ArgInt(4, kinds, 0, &segments); st != kStatusOk) return st;
  if (Status st = ArgInt(3, kinds, 1, &part); st != kStatusOk) return st;
  if (Status st = ArgInt(2, kinds, kFnKeyCurrent, &key); st != kStatusOk) return st;
  if (Status st = _fileArg(1, kinds, &file); st != kStatusOk) return st;
  // With no file there is no key, and the answer is empty text even when the door is null.
  if (file == 0) return PushText(kStrEmpty);
  if (gCoreDoors.fnRecord.keyText == nullptr) return NoteMissing(call);
  StrPair text = gCoreDoors.fnRecord.keyText(file, key, static_cast<uint16_t>(part), static_cast<uint16_t>(segments));
  // A status below kStatusFatal only means there is no key text to give, so it reads as empty; a
  // higher one is returned as the error.
  if (StrIsStatus(text)) return StrStatus(text) >= kStatusFatal ? StrStatus(text) : PushText(kStrEmpty);
  return PushText(text);
}

Status Ier(const ExpLexState& call, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(0, 1, kinds); st != kStatusOk) return st;
  uint16_t file = 0;
  if (Status st = _fileArg(1, kinds, &file); st != kStatusOk) return st;
  if (gCoreDoors.fnRecord.lastStatus == nullptr) return NoteMissing(call);
  int16_t last = 0;
  // The door's own status only tells whether the lookup failed; the value answered is the kept
  // status in last.
  if (Status st = gCoreDoors.fnRecord.lastStatus(file, &last); st >= kStatusFatal) return st;
  return PushWhole(last);
}

}  // namespace fnbuiltin
}  // namespace rt

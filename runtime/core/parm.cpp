// Module parameters: module file names, the numbered parameter variables, the parameter stack
// in string slot 31, the module context (_AUX and the module-name list in slot 9 entry 8) and
// the readers that take the lines of a parameter file with one kind code.
#include "runtime/core/parm.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

constexpr uint32_t kTextMax = 0xFFFF;  // longest text a pair can count


// Code and content columns of the parameter-file kinds 0 to 6.
constexpr ParmLayout kLayouts[kParmLineKinds] = {
    {0, 0, 0, 0},  // 0: the whole line, code 0
    {0, 2, 3, 0},  // 1: "NN text"
    {1, 2, 3, 1},  // 2: one leading character, "NN", the text and one trailing character
    {0, 4, 5, 0},  // 3: "NNNN text"
    {0, 2, 2, 0},  // 4: "NNtext"
    {0, 0, 0, 0},  // 5: the whole line, code 0
    {0, 5, 0, 0},  // 6: the whole line, its first five columns the code
};
constexpr uint16_t kCodeWidthMax = 5;

// Opens a parameter file for reading without creating it and without noting a failure. A bare
// name (no drive, no folder) that is not found as given is looked for along the default
// folders. The handle, or kParmNone.
uint16_t _parmOpen(StrPair file) {
  if (StrIsStatus(file) || file.len == 0) return kParmNone;
  constexpr uint16_t kFlags = kStreamNoUpdate | kStreamQuiet | kStreamSkipMark;
  uint16_t handle = StreamOpen(file, kFlags);
  if (handle < kStreamCount) return handle;
  if (StrFindAny(file, _lit("\\/:"), kQuotePlain) != kNotFound) return kParmNone;
  TmpScope scope;
  StrPair found = AppFileSearch(DynStrGet(kSlotIdentity, kIdentDefaultFolders), file);
  handle = found.len == 0 || StrIsStatus(found) ? kParmNone : StreamOpen(found, kFlags);
  return handle < kStreamCount ? handle : kParmNone;
}

// Reads the open file line by line and hands the content of every line with that code to sink,
// which answers a status (non-zero stops the walk). Each line is read above the stack's top
// and released once sink has seen it, so a sink may leave its own result in the top entry.
// Answers 0, sink's status, or the status of a line that could not be read (the end of the
// file is no failure).
template <class Sink>
Status _parmWalk(uint16_t handle, uint16_t kind, int16_t code, Sink&& sink) {
  for (;;) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair line = StreamReadLine(handle, kStreamHere, kStreamLine);
    if (StrIsStatus(line)) {
      TmpMark(m);
      Status status = StrStatus(line);
      // The stream answers 130 at the end of the file.
      return status == kStatusDiskIo ? kStatusOk : status;
    }
    Status status = kStatusOk;
    if (ParmLineKind(kind, line) == code) status = sink(ParmLineContent(kind, line));
    TmpMark(m);
    if (status != kStatusOk) return status;
  }
}

// Deletes the last n entries of a slot (for the queues too, whose pops take the front).
void _dropLast(uint16_t slot, uint16_t n) {
  for (uint16_t i = 0; i < n && DynStrCount(slot) > 0; ++i) DynStrDelete(slot, DynStrCount(slot) - 1);
}

}  // namespace

// Module kinds -------------------------------------------------------------------------

StrPair ParmModuleFile(StrPair name, uint16_t kind) {
  if (StrIsStatus(name)) return name;
  TmpScope scope;
  if (kind < 1 || kind > kParmModuleKinds) return scope.Keep(name);
  StrPair ext = StrListItem(_lit(kParmModuleExts), ',', kind);
  return scope.Keep(StrConcat(StrConcat(name, _lit(".")), ext));
}

// Parameter variables -------------------------------------------------------------------

StrPair ParmVarName(uint16_t n) {
  const ParmBand* band = &kParmBands[0];
  for (uint16_t b = kParmBandCount; b-- > 0;) {
    if (n >= kParmBands[b].start) {
      band = &kParmBands[b];
      break;
    }
  }
  uint16_t item = static_cast<uint16_t>(n - band->start);
  // A band's start names nothing; item 0 of a list is the empty text anyway.
  StrPair name = StrListItem(_lit(band->names), ',', item);
  if (name.len == 0) return kStrEmpty;
  int16_t aux = VarSysGet(kSysAux);
  if (aux == 0) return name;
  TmpScope scope;
  StrPair module = StrListItem(DynStrGet(kSlotRuntime, kRtModuleNames), ',', static_cast<uint16_t>(aux));
  return scope.Keep(StrConcat(StrConcat(module, _lit(".")), name));
}

// The parameter stack ----------------------------------------------------------------------

StrPair ParmValue(StrPair key) {
  TmpScope scope;
  // The value is normalised into a copy, so it outlives later changes of the slots.
  return scope.Keep(StrParamValueNorm(DynStrTop(kSlotModuleParms), key));
}

StrPair ParmGet(uint16_t n) {
  TmpScope scope;
  StrPair name = ParmVarName(n);
  if (name.len == 0) return kStrEmpty;
  return scope.Keep(ParmValue(name));
}

Status ParmLoad(StrPair file, uint16_t kind, int16_t code) {
  uint16_t handle = _parmOpen(file);
  if (handle == kParmNone) return kParmNone;
  uint16_t m = TmpMark(kTmpCurrent);
  // The joined text lives in the entry right above m from the start, so that every pass can
  // hand its new value back to that place.
  StrPair joined = TmpPush(kStrEmpty);
  uint16_t lines = 0;
  Status status = StrIsStatus(joined) ? StrStatus(joined) : kStatusOk;
  if (status == kStatusOk) {
    status = _parmWalk(handle, kind, code, [&](StrPair content) -> Status {
      uint16_t sep = lines == 0 ? 0 : 1;
      uint32_t length = static_cast<uint32_t>(joined.len) + sep + content.len;
      if (length > kTextMax) return ErrSet(1, kModStrConcat, kStatusStringTooLong, kStatusStringTooLong);
      StrPair next = TmpAlloc(static_cast<uint16_t>(length), 255);
      if (StrIsStatus(next)) return StrStatus(next);
      char* out = const_cast<char*>(next.ptr);
      std::memcpy(out, joined.ptr, joined.len);
      if (sep != 0) out[joined.len] = ':';
      if (content.len != 0) std::memcpy(out + joined.len + sep, content.ptr, content.len);
      joined = TmpReturn(m, next);
      if (StrIsStatus(joined)) return StrStatus(joined);
      ++lines;
      return kStatusOk;
    });
  }
  StreamClose(handle);
  if (status == kStatusOk) status = lines == 0 ? kParmNone : DynStrPush(kSlotModuleParms, joined);
  TmpMark(m);
  return status;
}

Status ParmLoadOrEmpty(StrPair file, uint16_t kind, int16_t code) {
  Status status = ParmLoad(file, kind, code);
  if (status == kStatusOk) return status;
  // Whatever kept ParmLoad from pushing, the caller's ParmUnload must find an entry to pop.
  Status pushed = DynStrPush(kSlotModuleParms, kStrEmpty);
  return pushed != kStatusOk ? pushed : status;
}

Status ParmUnload() { return DynStrPop(kSlotModuleParms); }

// The module context -------------------------------------------------------------------------

StrPair ParmModuleSave() {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair names = DynStrGet(kSlotRuntime, kRtModuleNames);
  if (static_cast<uint32_t>(names.len) + 2 > kTextMax) {
    TmpMark(m);
    return ErrSetPair(1, kModStrConcat, kStatusStringTooLong, kStrEmpty);
  }
  StrPair context = TmpAlloc(static_cast<uint16_t>(names.len + 2), 255);
  if (StrIsStatus(context)) return context;
  auto aux = static_cast<uint16_t>(VarSysGet(kSysAux));
  char* out = const_cast<char*>(context.ptr);
  out[0] = static_cast<char>(aux & 0xFF);
  out[1] = static_cast<char>(aux >> 8);
  if (names.len != 0) std::memcpy(out + 2, names.ptr, names.len);
  return context;
}

Status ParmModuleRestore(StrPair context) {
  if (StrIsStatus(context)) return StrStatus(context);
  if (context.len < 2) return kStatusDataError;
  auto b0 = static_cast<uint8_t>(context.ptr[0]);
  auto b1 = static_cast<uint8_t>(context.ptr[1]);
  auto aux = static_cast<int16_t>(static_cast<uint16_t>(b0 | (b1 << 8)));
  // The names go first: a context kept in a slot moves when any slot changes.
  Status status = DynStrSet(kSlotRuntime, kRtModuleNames, StrMid(context, 2, 0xFFFF));
  if (status != kStatusOk) return status;
  VarSysSet(kSysAux, aux);
  return kStatusOk;
}

Status ParmModuleSet(uint16_t module, StrPair names) {
  if (StrIsStatus(names)) return StrStatus(names);
  if (names.len != 0) {
    Status status = DynStrSet(kSlotRuntime, kRtModuleNames, names);
    if (status != kStatusOk) return status;
  }
  if (module != kParmKeepModule) VarSysSet(kSysAux, static_cast<int16_t>(module));
  return kStatusOk;
}

// Parameter-file lines -------------------------------------------------------------------------

ParmLayout ParmLineLayout(uint16_t kind) { return kLayouts[kind < kParmLineKinds ? kind : 0]; }

int16_t ParmLineKind(uint16_t kind, StrPair line) {
  if (StrIsStatus(line)) return 0;
  ParmLayout layout = ParmLineLayout(kind);
  StrPair field = StrMid(line, layout.codeColumn, layout.codeWidth);
  if (layout.codeWidth == 0 || StrIsStatus(field)) return 0;
  // Codes are written with leading blanks (" 2"), which count as zeros.
  char digits[kCodeWidthMax];
  uint16_t n = field.len < kCodeWidthMax ? field.len : kCodeWidthMax;
  for (uint16_t i = 0; i < n; ++i) digits[i] = field.ptr[i] == ' ' ? '0' : field.ptr[i];
  return StrToInt(StrPair{digits, n});
}

StrPair ParmLineContent(uint16_t kind, StrPair line) {
  if (StrIsStatus(line)) return line;
  ParmLayout layout = ParmLineLayout(kind);
  uint32_t skip = static_cast<uint32_t>(layout.contentColumn) + layout.trailing;
  if (line.len <= skip) return StrPair{line.ptr, 0};
  return StrPair{line.ptr + layout.contentColumn, static_cast<uint16_t>(line.len - skip)};
}

// Readers ---------------------------------------------------------------------------------------

uint16_t ParmReadLinesTo(StrPair file, uint16_t kind, int16_t code, uint16_t slot) {
  uint16_t handle = _parmOpen(file);
  if (handle == kParmNone) return kParmNone;
  uint16_t pushed = 0;
  Status status = _parmWalk(handle, kind, code, [&](StrPair content) -> Status {
    Status s = DynStrPush(slot, content);
    if (s == kStatusOk) ++pushed;
    return s;
  });
  StreamClose(handle);
  if (status != kStatusOk) {
    // A reader that stops half way leaves the slot as a missing file would.
    _dropLast(slot, pushed);
    return kParmNone;
  }
  return pushed == 0 ? kParmNone : pushed;
}

uint16_t ParmReadLines(StrPair file, uint16_t kind, int16_t code) {
  return ParmReadLinesTo(file, kind, code, kSlotFileLines);
}

StrPair ParmJoinLines(uint16_t count, StrPair separator) {
  if (StrIsStatus(separator)) return separator;
  uint16_t queued = DynStrCount(kSlotFileLines);
  uint16_t take = count < queued ? count : queued;
  // Measure first, so that a join that cannot be made takes no line off the queue.
  uint32_t length = 0;
  for (uint16_t i = 0; i < take; ++i) {
    length += DynStrGet(kSlotFileLines, i).len + (i == 0 ? 0u : separator.len);
  }
  if (length > kTextMax) return ErrSetPair(1, kModStrConcat, kStatusStringTooLong, kStrEmpty);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair joined = TmpAlloc(static_cast<uint16_t>(length), 255);
  if (StrIsStatus(joined)) {
    TmpMark(m);
    return joined;
  }
  char* out = const_cast<char*>(joined.ptr);
  uint32_t at = 0;
  for (uint16_t i = 0; i < take; ++i) {
    if (i != 0 && separator.len != 0) {
      std::memcpy(out + at, separator.ptr, separator.len);
      at += separator.len;
    }
    StrPair line = DynStrGet(kSlotFileLines, i);
    if (line.len != 0) std::memcpy(out + at, line.ptr, line.len);
    at += line.len;
  }
  for (uint16_t i = 0; i < take; ++i) DynStrPop(kSlotFileLines);
  return joined;
}

uint16_t ParmInsertLines(StrPair file, uint16_t count) {
  uint16_t queued = DynStrCount(kSlotFileLines);
  uint16_t take = count < queued ? count : queued;
  // The lines taken off wait outside the slots, which leaves the file's lines all the room.
  std::vector<std::string> held;
  held.reserve(take);
  for (uint16_t i = 0; i < take; ++i) {
    held.emplace_back(StrView(DynStrTop(kSlotFileLines)));
    DynStrPop(kSlotFileLines);
  }
  uint16_t read = ParmReadLinesTo(file, 0, 0, kSlotFileLines);
  uint16_t back = 0;
  for (const std::string& text : held) {
    if (DynStrPush(kSlotFileLines, StrPair{text.data(), static_cast<uint16_t>(text.size())}) != kStatusOk) break;
    ++back;
  }
  if (back < held.size() && read != kParmNone) {
    // The file's lines took the room of the held ones: give the queued lines precedence, as if
    // the file had given no line.
    _dropLast(kSlotFileLines, static_cast<uint16_t>(back + read));
    for (const std::string& text : held) {
      DynStrPush(kSlotFileLines, StrPair{text.data(), static_cast<uint16_t>(text.size())});
    }
    return kParmNone;
  }
  return read;
}

}  // namespace rt

// Record buffers in string slot 6. Fields are written in place: a field keeps its length, so the
// buffer text never changes size and nothing else in the slot block moves.
#include "runtime/data/recbuf.h"

#include <cstring>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/dict.h"

namespace rt {

namespace {



// The buffer of a file: its bytes (writable: the slot block is the runtime's own memory) and the
// record length. 168 for a bad file, 169 when the text is not twice the record length.
struct Buffer {
  char* data;
  uint16_t length;  // record length L; the buffer holds 2L bytes
  uint16_t file;
};

Status _buffer(uint16_t file, Buffer* out) {
  uint16_t n = DictResolveFile(file);
  if (DictCheckField(n, kDictFileOnly) != kStatusOk) return kStatusDataOutBound;
  uint16_t length = DictRecordLength(n);
  StrPair text = DynStrGet(kSlotRecordBuffers, static_cast<uint16_t>(n - 1));
  if (text.len != 2u * length) return kStatusFileNotInit;
  *out = Buffer{const_cast<char*>(text.ptr), length, n};
  return kStatusOk;
}

// The field accessors' failure: the note names the file and field as given.
StrPair _fieldFail(uint16_t file, uint16_t field) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair note = StrFormat(64, _lit("(File:%s, Field:%s)"),
                           {StrFormat(8, _lit("%u"), {file}), StrFormat(8, _lit("%u"), {field})});
  ErrIncidentNote(kStatusBadFileNumber, note, false);
  TmpMark(m);
  return ErrSetPair(1, kModBufferFld, kStatusBadFileNumber, kStrEmpty);
}

// Status of a failed store: 151 goes to the error record, the caller gets its own status.
Status _setFail(Status status) { return ErrSet(1, kModBufferFld, kStatusBadFileNumber, status); }

bool _allDigits(StrPair text) {
  if (text.len == 0) return false;
  for (uint16_t i = 0; i < text.len; ++i) {
    if (text.ptr[i] < '0' || text.ptr[i] > '9') return false;
  }
  return true;
}

// Expression doors ---------------------------------------------------------------------------

// "{file}" without a field name names the file itself.
bool _fileOnlyRef(StrPair ref, uint16_t* file) {
  if (ref.len < 2 || ref.ptr[0] != '{' || ref.ptr[ref.len - 1] != '}') return false;
  StrPair part{ref.ptr + 1, static_cast<uint16_t>(ref.len - 2)};
  if (part.len == 0 || static_cast<unsigned char>(part.ptr[0]) > 64) {
    *file = DictFileByName(part);
  } else {
    *file = _allDigits(part) && part.len <= 2 ? static_cast<uint16_t>(StrToInt(part)) : 0;
  }
  return true;
}

Status _expFieldRead(StrPair ref, char* type, StrPair* text) {
  uint16_t file = 0;
  if (_fileOnlyRef(ref, &file)) {
    if (file == 0 || file > DictFileCount()) return kStatusFileOutBound;
    *type = 0;
    if (text != nullptr) *text = StrFormat(8, _lit("%u"), {file});
    return kStatusOk;
  }
  DataFieldDescriptor d = DictParseFieldRef(ref);
  if (d.status != kStatusOk) return d.status;
  *type = d.type;
  if (text != nullptr) {
    StrPair value = BufFieldText(d.file, d.field);
    if (StrIsStatus(value)) return StrStatus(value);
    *text = value;
  }
  return kStatusOk;
}

Status _expFieldAssign(StrPair ref, StrPair text) { return BufFieldAssign(ref, text); }

StrPair _expDictFileName(uint16_t n) {
  if (n == 0 || n > DictFileCount()) return kStrEmpty;
  return DictFileName(n, kDictNameLogical);
}

}  // namespace

// The buffer as a whole ---------------------------------------------------------------------------

Status BufAlloc(uint16_t file) {
  uint16_t n = DictResolveFile(file);
  if (DictCheckField(n, kDictFileOnly) != kStatusOk) return kStatusDataOutBound;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair blank = TmpAlloc(static_cast<uint16_t>(2u * DictRecordLength(n)), ' ');
  Status status = StrIsStatus(blank) ? StrStatus(blank) : DynStrSet(kSlotRecordBuffers, static_cast<uint16_t>(n - 1), blank);
  TmpMark(m);
  return status;
}

StrPair BufGet(uint16_t file, uint16_t part) {
  Buffer b{};
  Status status = _buffer(file, &b);
  if (status == kStatusDataOutBound) return kStrEmpty;
  if (status != kStatusOk) return _statusPair(status);
  switch (part) {
    case kBufCurrent: return StrPair{b.data, b.length};
    case kBufOld: return StrPair{b.data + b.length, b.length};
    case kBufBoth: return StrPair{b.data, static_cast<uint16_t>(2u * b.length)};
    default: return _statusPair(kStatusDataOutBound);
  }
}

Status BufPut(uint16_t file, uint16_t part, StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  Buffer b{};
  if (Status s = _buffer(file, &b); s != kStatusOk) return s;
  if (part < kBufCurrent || part > kBufBoth) return kStatusDataOutBound;
  char* target = part == kBufOld ? b.data + b.length : b.data;
  uint16_t room = part == kBufBoth ? static_cast<uint16_t>(2u * b.length) : b.length;
  std::memmove(target, text.ptr, text.len < room ? text.len : room);
  return kStatusOk;
}

Status BufCopy(uint16_t file, uint16_t mode) {
  Buffer b{};
  if (Status s = _buffer(file, &b); s != kStatusOk) return s;
  if (mode == kBufCopyToOld) {
    std::memcpy(b.data + b.length, b.data, b.length);
  } else if (mode == kBufCopyToCurrent) {
    std::memcpy(b.data, b.data + b.length, b.length);
  } else {
    return mode;
  }
  return kStatusOk;
}

StrPair BufClear(uint16_t file, uint16_t mode) {
  Buffer b{};
  Status status = _buffer(file, &b);
  if (status == kStatusDataOutBound) return kStrEmpty;
  if (status != kStatusOk) return _statusPair(status);
  std::memset(b.data, ' ', 2u * b.length);
  if (mode == kBufClearMarked && b.length != 0) b.data[0] = kBufMark;
  return StrPair{b.data, static_cast<uint16_t>(2u * b.length)};
}

Status BufChanged(uint16_t file) {
  Buffer b{};
  if (Status s = _buffer(file, &b); s != kStatusOk) return s;
  return std::memcmp(b.data, b.data + b.length, b.length) != 0 ? 1 : 0;
}

// Fields -------------------------------------------------------------------------------------------

StrPair BufFieldRaw(uint16_t file, uint16_t field, uint16_t part) {
  Buffer b{};
  if ((part != kBufCurrent && part != kBufOld) || _buffer(file, &b) != kStatusOk ||
      DictCheckField(b.file, field) != kStatusOk) {
    return _fieldFail(file, field);
  }
  DataFieldDescriptor d = DictFieldDesc(b.file, field);
  const char* record = part == kBufCurrent ? b.data : b.data + b.length;
  return StrPair{record + d.offset, d.length};
}

StrPair BufFieldText(uint16_t file, uint16_t field) {
  StrPair raw = BufFieldRaw(file, field, kBufCurrent);
  if (StrIsStatus(raw)) return raw;
  return DictFieldReadText(DictFieldType(DictResolveFile(file), field), raw);
}

Status BufFieldChanged(uint16_t file, uint16_t field) {
  // Both sides as stored: comparing the converted text with the stored old text would report
  // every converted field ("F" dates of six characters, "N" values stored as "D") as changed.
  StrPair current = BufFieldRaw(file, field, kBufCurrent);
  if (StrIsStatus(current)) return StrStatus(current);
  StrPair old = BufFieldRaw(file, field, kBufOld);
  if (StrIsStatus(old)) return StrStatus(old);
  return std::memcmp(current.ptr, old.ptr, current.len) != 0 ? 1 : 0;
}

Status BufFieldSet(uint16_t file, uint16_t field, StrPair value) {
  uint16_t n = DictResolveFile(file);
  if (Status s = DictCheckField(n, field); s != kStatusOk) return _setFail(s);
  return BufFieldStore(n, DictFieldDesc(n, field), value);
}

Status BufFieldStore(uint16_t n, const DataFieldDescriptor& d, StrPair value) {
  if (StrIsStatus(value)) return _setFail(StrStatus(value));
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair stored = FmtFieldStore(d.type, value, d.length);
  if (!StrIsStatus(stored) && d.type == 'F' && d.length == 6 && VarSysTest(kSysCompat, kCompatShortDates)) {
    // A full date keeps its century for the conversion, which writes 19xx years differently.
    StrPair full = StrTrim(value, kTrimBoth);
    stored = DictCompatDateStore(full.len == 8 && _allDigits(full) ? full : stored);
  }
  if (StrIsStatus(stored)) {
    TmpMark(m);
    return _setFail(StrStatus(stored));
  }
  // The buffer is looked up last: the steps above may have moved the slot block. The file is
  // resolved and checked already.
  const uint16_t length = DictRecordLength(n);
  StrPair text = DynStrGet(kSlotRecordBuffers, static_cast<uint16_t>(n - 1));
  if (text.len != 2u * length) {
    TmpMark(m);
    return _setFail(kStatusFileNotInit);
  }
  const Buffer b{const_cast<char*>(text.ptr), length, n};
  uint32_t end = static_cast<uint32_t>(d.offset) + d.length;
  if (end > b.length) end = b.length;
  uint16_t room = d.offset < end ? static_cast<uint16_t>(end - d.offset) : 0;
  uint16_t copied = stored.len < room ? stored.len : room;
  std::memcpy(b.data + d.offset, stored.ptr, copied);
  std::memset(b.data + d.offset + copied, ' ', room - copied);
  TmpMark(m);
  return kStatusOk;
}

bool BufRowTargetOf(uint16_t file, BufRowTarget* out) {
  Buffer b{};
  if (_buffer(file, &b) != kStatusOk) return false;
  *out = BufRowTarget{b.data, b.length};
  return true;
}

bool BufFieldStoreInto(const BufRowTarget& row, const DataFieldDescriptor& d, std::string_view value) {
  // Short dates under the compatibility bit are converted on their way in: BufFieldStore's.
  if (row.data == nullptr || (d.type == 'F' && d.length == 6 && VarSysTest(kSysCompat, kCompatShortDates))) {
    return false;
  }
  uint32_t end = static_cast<uint32_t>(d.offset) + d.length;
  if (end > row.length) end = row.length;
  const uint16_t room = d.offset < end ? static_cast<uint16_t>(end - d.offset) : 0;
  return FmtFieldStoreInto(d.type, value, d.length, row.data + (room != 0 ? d.offset : 0), room);
}

Status BufFieldAssign(StrPair ref, StrPair value) {
  DataFieldDescriptor d = DictParseFieldRef(ref);
  if (d.status != kStatusOk) return d.status;
  return BufFieldSet(d.file, d.field, value);
}

// Keys -----------------------------------------------------------------------------------------------

StrPair BufKeyOfText(uint16_t file, uint16_t key, StrPair record) {
  if (StrIsStatus(record)) return record;
  uint16_t n = DictResolveFile(file);
  if (DictCheckKey(n, key) != kStatusOk) return _statusPair(kStatusDataOutBound);
  KeySegmentSet segs{};
  uint16_t count = DictKeySegments(n, key, &segs);
  uint16_t m = TmpMark(kTmpCurrent);
  // The record may be a pair into the slot block; the result is built on the stack alone.
  uint32_t total = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (segs.seg[i].start < record.len) {
      uint32_t avail = record.len - segs.seg[i].start;
      total += segs.seg[i].length < avail ? segs.seg[i].length : avail;
    }
  }
  StrPair out = TmpAlloc(static_cast<uint16_t>(total), 255);
  if (StrIsStatus(out)) return out;
  char* p = const_cast<char*>(out.ptr);
  for (uint16_t i = 0; i < count; ++i) {
    if (segs.seg[i].start >= record.len) continue;
    uint32_t avail = record.len - segs.seg[i].start;
    uint16_t take = static_cast<uint16_t>(segs.seg[i].length < avail ? segs.seg[i].length : avail);
    std::memcpy(p, record.ptr + segs.seg[i].start, take);
    p += take;
  }
  return TmpReturn(m, out);
}

StrPair BufKeyValue(uint16_t file, uint16_t key) {
  StrPair current = BufGet(file, kBufCurrent);
  if (StrIsStatus(current)) return current;
  return BufKeyOfText(file, key, current);
}

Status BufKeySet(uint16_t file, uint16_t key, StrPair value) {
  if (StrIsStatus(value)) return StrStatus(value);
  uint16_t n = DictResolveFile(file);
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  if (Status s = DictKeyFields(n, key, fields, &count); s != kStatusOk) return s;
  uint16_t m = TmpMark(kTmpCurrent);
  // The value may lie in the slot block, which the stores below may move.
  value = TmpPush(value);
  uint32_t p = 0;
  Status status = StrIsStatus(value) ? StrStatus(value) : kStatusOk;
  for (uint16_t i = 0; i < count && status == kStatusOk && p < value.len; ++i) {
    uint16_t length = DictFieldLength(n, fields[i]);
    status = BufFieldSet(n, fields[i], StrMid(value, static_cast<int32_t>(p), length));
    p += length;
  }
  TmpMark(m);
  return status;
}

Status BufClearWithKey(uint16_t file, StrPair keyValue, uint16_t flags) {
  if ((flags & kBufClearKeyed) == 0) return kStatusOk;
  if (StrIsStatus(keyValue)) return StrStatus(keyValue);
  uint16_t n = DictResolveFile(file);
  Buffer b{};
  if (Status s = _buffer(n, &b); s != kStatusOk) return s;
  uint16_t m = TmpMark(kTmpCurrent);
  // Clearing rewrites the buffer, which the key value may be part of.
  keyValue = TmpPush(keyValue);
  StrPair cleared = BufClear(n, kBufBoth);
  Status status = StrIsStatus(keyValue) ? StrStatus(keyValue) : StrIsStatus(cleared) ? StrStatus(cleared) : kStatusOk;
  if (status == kStatusOk)
    status = BufKeySet(n, gDataDoors.bufCurrentKey != nullptr ? gDataDoors.bufCurrentKey(n) : 1, keyValue);
  TmpMark(m);
  return status;
}

// Doors ---------------------------------------------------------------------------------------------

void BufExpDoorsInstall() {
  gCoreDoors.expFieldRead = &_expFieldRead;
  gCoreDoors.expFieldAssign = &_expFieldAssign;
  gCoreDoors.expDictFileName = &_expDictFileName;
}

}  // namespace rt

// Data dictionary: descriptors in numbered tables 0 to 3, names, folders and relation lists in
// string slots 1 to 4. Fields and keys are stored grouped by file, so a file's first field (or
// key) lies after all fields (keys) of the files before it, and both are only ever appended.
#include "runtime/data/dict.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/exec.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"

namespace rt {

namespace {

constexpr char kLineFieldName[] = "N_LINE";
constexpr char kInsertSkipNames[] = "NUL,NULL,OTHER,AVOID";
constexpr char kFieldTypes[] = "APBCDFLNVT123456789";
constexpr char kCheckNote[] = "(File:%s, Field:%s)";
constexpr char kLineNote[] = "%s line %s: %s";
constexpr uint16_t kNoteLineMax = 120;  // bytes of a bad line shown in the incidents
constexpr uint16_t kSegmentWidth = 7;   // 4-digit start, 3-digit length
constexpr uint16_t kLinesPerKind = 30;


StrPair _dec(uint32_t n) { return StrFormat(16, _lit("%u"), {n}); }

bool _isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, optionally after leading blanks, read into *value; false when there is none or
// anything else stands in the text.
bool _readDecimal(StrPair text, uint32_t* value) {
  uint16_t i = 0;
  while (i < text.len && text.ptr[i] == ' ') ++i;
  if (i == text.len) return false;
  uint32_t v = 0;
  for (; i < text.len; ++i) {
    if (!_isDigit(text.ptr[i])) return false;
    v = v * 10 + static_cast<uint32_t>(text.ptr[i] - '0');
    if (v > 0xFFFFFF) return false;
  }
  *value = v;
  return true;
}

// Descriptors ------------------------------------------------------------------------------
// Table elements are read and written through copies: the tables sit in memory blocks with
// no alignment promise for the element type.

// The file descriptors and where each file's fields and keys start, read once from table 0 and
// kept while that table does not change: every field reference of every evaluated expression
// passes through here, and walking all earlier files for each one cost more than the rest.
struct FileIndex {
  bool built = false;
  uint32_t generation = 0;
  std::vector<FileDescriptor> files;  // file n at n - 1
  std::vector<uint32_t> fieldsBefore;  // fields (keys) of the first i files at i, 0 to the count
  std::vector<uint32_t> keysBefore;
};

FileIndex gFileIndex;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The rebuild is kept out of line so that the check, which every descriptor look-up makes, is
// folded into its callers.
[[gnu::noinline]] const FileIndex& _rebuildFileIndex(uint32_t generation) {
  FileIndex& x = gFileIndex;
  const uint16_t count = VarTableCount(kTabFiles, kVarTableCountOf);
  x.files.assign(count, FileDescriptor{});
  x.fieldsBefore.assign(static_cast<size_t>(count) + 1, 0);
  x.keysBefore.assign(static_cast<size_t>(count) + 1, 0);
  for (uint16_t i = 0; i < count; ++i) {
    const void* p = VarTableAt(kTabFiles, i);
    if (p != nullptr) std::memcpy(&x.files[i], p, sizeof x.files[i]);
    x.fieldsBefore[i + 1] = x.fieldsBefore[i] + x.files[i].fieldCount;
    x.keysBefore[i + 1] = x.keysBefore[i] + x.files[i].keyCount;
  }
  x.generation = generation;
  x.built = true;
  return x;
}

inline const FileIndex& _fileIndex() {
  const uint32_t generation = VarTableGeneration(kTabFiles);
  const FileIndex& x = gFileIndex;
  if (x.built && x.generation == generation) [[likely]] return x;
  return _rebuildFileIndex(generation);
}

uint16_t _fileCount() { return static_cast<uint16_t>(_fileIndex().files.size()); }

bool _validFile(uint16_t n) { return n >= 1 && n <= _fileCount(); }

FileDescriptor _file(uint16_t n) {
  const FileIndex& x = _fileIndex();
  return n >= 1 && n <= x.files.size() ? x.files[n - 1] : FileDescriptor{};
}

bool _putFile(const FileDescriptor& d) {
  return VarTableSet(kTabFiles, static_cast<uint16_t>(d.file - 1), &d, sizeof d) != nullptr;
}

// Place in table 1 of field 1 of file n (and the same rule for keys in tables 2 and 3): the
// fields of every file before it, a file past the last counting as after all of them.
uint16_t _fieldBase(uint16_t n) {
  const FileIndex& x = _fileIndex();
  if (n == 0) return 0;
  return static_cast<uint16_t>(x.fieldsBefore[std::min<size_t>(n - 1, x.files.size())]);
}

uint16_t _keyBase(uint16_t n) {
  const FileIndex& x = _fileIndex();
  if (n == 0) return 0;
  return static_cast<uint16_t>(x.keysBefore[std::min<size_t>(n - 1, x.files.size())]);
}

bool _field(uint16_t n, uint16_t m, DataFieldDescriptor* out) {
  const FileIndex& x = _fileIndex();
  if (n < 1 || n > x.files.size()) return false;
  const FileDescriptor& fd = x.files[n - 1];
  if (fd.file == 0 || m < 1 || m > fd.fieldCount) return false;
  const void* p = VarTableAt(kTabFields, static_cast<uint16_t>(x.fieldsBefore[n - 1] + m - 1));
  if (p == nullptr) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

bool _key(uint16_t n, uint16_t k, KeySegmentSet* segs, uint16_t* count) {
  FileDescriptor fd = _file(n);
  if (fd.file == 0 || k < 1 || k > fd.keyCount) return false;
  uint16_t pos = static_cast<uint16_t>(_keyBase(n) + k - 1);
  const void* kp = VarTableAt(kTabKeys, pos);
  const void* sp = VarTableAt(kTabKeySegments, pos);
  if (kp == nullptr || sp == nullptr) return false;
  KeyDescriptor kd;
  std::memcpy(&kd, kp, sizeof kd);
  std::memcpy(segs, sp, sizeof *segs);
  *count = static_cast<uint16_t>(kd.segmentCount);
  return true;
}

// The last file that has keys: keys are complete up to it, and its successors get defaults.
uint16_t _lastKeyedFile() {
  for (uint16_t n = _fileCount(); n >= 1; --n) {
    if (_file(n).keyCount != 0) return n;
  }
  return 0;
}

Status _appendKey(uint16_t file, uint16_t count, const KeySegment* segments) {
  FileDescriptor fd = _file(file);
  KeyDescriptor kd{count, 0};
  KeySegmentSet set{};
  for (uint16_t i = 0; i < count; ++i) set.seg[i] = segments[i];
  uint16_t pos = VarTableCount(kTabKeys, kVarTableCountOf);
  if (VarTableSet(kTabKeys, pos, &kd, sizeof kd) == nullptr) return kStatusStructMemError;
  if (VarTableSet(kTabKeySegments, pos, &set, sizeof set) == nullptr) {
    VarTableRemove(kTabKeys, pos);
    return kStatusStructMemError;
  }
  fd.keyCount = static_cast<uint16_t>(fd.keyCount + 1);
  return _putFile(fd) ? kStatusOk : kStatusStructMemError;
}

// One segment from byte 0 through the end of "N_LINE", or of field 1 without it.
Status _defaultKey(uint16_t file) {
  DataFieldDescriptor d{};
  uint16_t line = DictFieldByName(file, _lit(kLineFieldName));
  bool found = _field(file, line != kDictNoField ? line : 1, &d);
  KeySegment seg{0, static_cast<uint16_t>(found ? d.offset + d.length : 0)};
  return _appendKey(file, 1, &seg);
}

bool _namesAsWritten() { return VarSysTest(kSysAuxStat, kAuxStatNamesAsWritten); }

// Loading ------------------------------------------------------------------------------------

// Where a key line of the dictionary being loaded came from, to name it when its segments turn
// out to lie beyond the record once all fields are known.
struct KeyOrigin {
  uint16_t file;
  uint16_t key;
  std::string source;
  uint32_t line;
  std::string text;
};

struct LoadCtx {
  StrPair folders;
  StrPair location;
  uint16_t depth;
  int32_t base;       // key and relation lines address file base + index + 1
  int32_t lastKind;   // kind of the last line read; -1 before any
  std::string source; // the file being read
  uint32_t line;      // its line number (1-based)
  std::vector<KeyOrigin> keys;
};

Status _loadDict(StrPair folders, StrPair prefix, StrPair location, uint16_t depth);

// Records the failure of the current line: error record under DataFile, incidents note naming
// the file, the line number and the line.
Status _lineFail(const LoadCtx& ctx, Status status, StrPair line) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair source{ctx.source.data(), static_cast<uint16_t>(ctx.source.size())};
  StrPair shown = StrMid(line, 0, kNoteLineMax);
  ErrIncidentNote(status, StrFormat(1024, _lit(kLineNote), {source, _dec(ctx.line), shown}), false);
  TmpMark(m);
  return ErrSet(1, kModDataFile, status, status);
}

// A name that lists, references and statements can carry: no separators, braces or quotes.
bool _nameUsable(StrPair name, bool blanksAllowed) {
  if (name.len == 0) return false;
  for (uint16_t i = 0; i < name.len; ++i) {
    unsigned char c = static_cast<unsigned char>(name.ptr[i]);
    if (c < 32 || c == ',' || c == '{' || c == '}' || c == '\'' || c == '"' || c == ':') return false;
    if (c == ' ' && !blanksAllowed) return false;
  }
  return true;
}

Status _fileLine(LoadCtx& ctx, StrPair line) {
  StrPair location = StrTrim(StrListItem(line, '*', 2), kTrimTrailing);
  StrPair item3 = StrListItem(line, '*', 3);
  if (item3.len < 3) return _lineFail(ctx, kStatusSyntaxError, line);
  StrPair flagText = StrMid(item3, 0, 2);
  uint32_t flags = 0;
  bool blankFlags = flagText.ptr[0] == ' ' && flagText.ptr[1] == ' ';
  if (!blankFlags && !_readDecimal(flagText, &flags)) return _lineFail(ctx, kStatusSyntaxError, line);
  StrPair name = StrTrim(StrMid(item3, 2, 0xFFFF), kTrimTrailing);
  if (!_nameUsable(name, false)) return _lineFail(ctx, kStatusSyntaxError, line);

  if (StrFindChar(location, '$', kQuotePlain) != kNotFound) {
    // An include: the other application's dictionary, whole, in place of this line.
    if (ctx.depth >= kDictIncludeDepth || name.len < 2) return _lineFail(ctx, kStatusSyntaxError, line);
    Status status = _loadDict(ctx.folders, name, ctx.location, static_cast<uint16_t>(ctx.depth + 1));
    if (status != kStatusOk) return status;  // noted by the included load
    ctx.base = static_cast<int32_t>(_fileCount()) - 1;
    return kStatusOk;
  }
  if (location.len == 0) location = ctx.location;
  Status status = DictAddFile(static_cast<uint8_t>(flags), name, location);
  return status == kStatusOk ? status : _lineFail(ctx, status, line);
}

Status _fieldLine(LoadCtx& ctx, StrPair line) {
  // Columns 10-12 the length, 14 the type letter, 15 on the name.
  if (line.len < 15) return _lineFail(ctx, kStatusSyntaxError, line);
  uint32_t length = 0;
  if (!_readDecimal(StrMid(line, 9, 3), &length) || length == 0) return _lineFail(ctx, kStatusSyntaxError, line);
  char type = line.ptr[13];
  if (type == 0 || std::strchr(kFieldTypes, type) == nullptr) return _lineFail(ctx, kStatusSyntaxError, line);
  StrPair name = StrTrim(StrMid(line, 14, 0xFFFF), kTrimTrailing);
  if (!_nameUsable(name, false)) return _lineFail(ctx, kStatusSyntaxError, line);
  uint16_t width = DictCompatFieldNumber(type, static_cast<uint16_t>(length));
  Status status = DictAddField(name, width, type);
  return status == kStatusOk ? status : _lineFail(ctx, status, line);
}

Status _keyLine(LoadCtx& ctx, StrPair line, int32_t index) {
  int32_t file = ctx.base + index + 1;
  if (file < 1 || file > _fileCount()) return _lineFail(ctx, kStatusDataError, line);
  KeySegment segs[kDictMaxSegments];
  uint16_t count = 0;
  Status status = DictParseKeySegments(line, segs, &count);
  if (status == kStatusOk) status = DictAddKey(static_cast<uint16_t>(file), count, segs);
  if (status != kStatusOk) return _lineFail(ctx, status, line);
  ctx.keys.push_back(KeyOrigin{static_cast<uint16_t>(file), _file(static_cast<uint16_t>(file)).keyCount,
                               ctx.source, ctx.line, std::string(StrView(line))});
  return kStatusOk;
}

// An entry "tRrKk=expression": the relation tag, the key number, a key expression, and no
// further ':' outside quotes (the list joins its entries with ':').
bool _relationEntryValid(StrPair entry) {
  uint16_t i = 0;
  auto digits = [&]() {
    uint16_t from = i;
    while (i < entry.len && _isDigit(entry.ptr[i])) ++i;
    return i > from;
  };
  if (!digits() || i >= entry.len || entry.ptr[i++] != 'R') return false;
  if (!digits() || i >= entry.len || entry.ptr[i++] != 'K') return false;
  if (!digits() || i >= entry.len || entry.ptr[i++] != '=') return false;
  if (i >= entry.len) return false;
  return StrFindCharUnquoted(entry, 0, ':') == kNotFound;
}

Status _relationLine(LoadCtx& ctx, StrPair line, int32_t index) {
  uint16_t colon = StrFindCharUnquoted(line, 0, ':');
  if (colon == kNotFound) return _lineFail(ctx, kStatusSyntaxError, line);
  StrPair entry = StrMid(line, colon + 1, 0xFFFF);
  if (!_relationEntryValid(entry)) return _lineFail(ctx, kStatusSyntaxError, line);
  int32_t file = ctx.base + index + 1;
  Status status = file >= 1 && file <= kDictMaxFiles ? DictAddRelation(static_cast<uint16_t>(file), entry)
                                                     : kStatusBadFileNumber;
  return status == kStatusOk ? status : _lineFail(ctx, status, line);
}

Status _loadLine(LoadCtx& ctx, StrPair raw) {
  StrPair line = StrTrim(raw, kTrimTrailing);
  if (line.len == 0) return kStatusOk;  // blank lines carry nothing
  // NN - 1 gives the kind (NN / 30) and the file index (mod 30); no number gives -1.
  int32_t n = -1;
  if (line.len >= 2 && _isDigit(line.ptr[0]) && _isDigit(line.ptr[1])) n = (line.ptr[0] - '0') * 10 + (line.ptr[1] - '0') - 1;
  int32_t kind = n / kLinesPerKind;
  int32_t index = n % kLinesPerKind;
  ctx.lastKind = kind;
  switch (kind) {
    case 0:
      return StrFindChar(line, '*', kQuotePlain) != kNotFound ? _fileLine(ctx, line) : _fieldLine(ctx, line);
    case 1:
      return _keyLine(ctx, line, index);
    case 2:
      return _relationLine(ctx, line, index);
    default:
      return kStatusOk;
  }
}

// Reads one dictionary file line by line; kParmNone when it does not exist.
Status _loadFile(LoadCtx& ctx, StrPair path) {
  ctx.source.assign(StrView(path));
  ctx.line = 0;
  uint16_t handle = StreamOpen(path, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
  if (handle >= kStatusFatal) return kStatusFileNotFound;
  Status status = kStatusOk;
  char buffer[kDictLineMax];
  while (status == kStatusOk) {
    uint16_t read = StreamRead(handle, kStreamHere, kStreamLine, buffer, sizeof buffer);
    ctx.line++;
    if (read == kStreamFailed) {
      // The end, or a line longer than a dictionary line may be (the stream stays before it).
      if (!StreamEof(handle)) status = _lineFail(ctx, kStatusStringTooLong, kStrEmpty);
      break;
    }
    uint16_t m = TmpMark(kTmpCurrent);
    status = _loadLine(ctx, StrPair{buffer, read});
    TmpMark(m);
  }
  StreamClose(handle);
  return status;
}

// Segments must lie inside the record; checked once the load has defined every field.
Status _checkKeys(LoadCtx& ctx) {
  for (const KeyOrigin& k : ctx.keys) {
    KeySegmentSet segs{};
    uint16_t count = 0;
    uint16_t length = DictRecordLength(k.file);
    bool bad = !_key(k.file, k.key, &segs, &count);
    for (uint16_t i = 0; !bad && i < count; ++i) bad = segs.seg[i].start + segs.seg[i].length > length;
    if (bad) {
      ctx.source = k.source;
      ctx.line = k.line;
      return _lineFail(ctx, kStatusInternal, StrPair{k.text.data(), static_cast<uint16_t>(k.text.size())});
    }
  }
  return kStatusOk;
}

Status _notFound(StrPair name, StrPair folders) {
  uint16_t m = TmpMark(kTmpCurrent);
  ErrIncidentNote(kStatusFileNotFound, StrFormat(1024, _lit("%s [%s]"), {name, folders}), false);
  TmpMark(m);
  return ErrSet(1, kModDataFile, kStatusFileNotFound, kStatusFileNotFound);
}

Status _loadDict(StrPair folders, StrPair prefix, StrPair location, uint16_t depth) {
  LoadCtx ctx{folders, location, depth, 0, -1, std::string(), 0, {}};
  bool defaults = false;
  Status status = kStatusOk;
  for (uint16_t kind = kDictSourceDicc; kind <= kDictSourceRel && status == kStatusOk; ++kind) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair name = DictSourceFileName(prefix, kind);
    StrPair path = AppFileSearch(folders, name);
    if (path.len != 0) {
      status = _loadFile(ctx, path);
      if (status == kStatusFileNotFound && ctx.line == 0) status = _notFound(path, folders);
    } else if (kind == kDictSourceDicc) {
      status = _notFound(name, folders);
    }
    if (kind == kDictSourceDicc) defaults = ctx.lastKind == 0;
    TmpMark(m);
  }
  // Default keys wait until "REL.DAT", which may still hold the key lines of any file.
  if (status == kStatusOk && defaults) status = DictDefaultKeys(_fileCount());
  if (status == kStatusOk) status = _checkKeys(ctx);
  return status;
}

// Relation lists -----------------------------------------------------------------------------

// The item of file n's relation list that begins with the tag of t and r followed by digits:
// its key number and its expression.
bool _relationFind(uint16_t n, uint16_t t, uint16_t r, uint16_t* key, StrPair* expr) {
  if (!_validFile(n)) return false;
  StrPair list = DynStrGet(kSlotDictRelations, static_cast<uint16_t>(n - 1));
  StrPair tag = RelTag(t, r);
  uint16_t count = list.len == 0 ? 0 : StrListCount(list, ':');
  for (uint16_t i = 1; i <= count; ++i) {
    StrPair item = StrListItem(list, ':', i);
    if (item.len <= tag.len || std::memcmp(item.ptr, tag.ptr, tag.len) != 0) continue;
    uint16_t p = tag.len;
    uint32_t k = 0;
    while (p < item.len && _isDigit(item.ptr[p]) && k < 0xFFFF) k = k * 10 + static_cast<uint32_t>(item.ptr[p++] - '0');
    if (p == tag.len) continue;  // "3R1K" must be followed by the key number, not be a prefix of "13R1K"
    *key = static_cast<uint16_t>(k);
    *expr = p < item.len && item.ptr[p] == '=' ? StrMid(item, p + 1, 0xFFFF) : kStrEmpty;
    return true;
  }
  return false;
}

}  // namespace

// Loading and defining -------------------------------------------------------------------------

StrPair DictSourceFileName(StrPair prefix, uint16_t kind) {
  if (StrIsStatus(prefix)) return prefix;
  return StrConcat(StrMid(prefix, 0, 2), StrListItem(_lit(kDictSourceNames), ',', kind));
}

Status DictLoad(StrPair folders, StrPair prefix, StrPair defaultLocation) {
  if (StrIsStatus(folders)) folders = kStrEmpty;
  if (StrIsStatus(defaultLocation)) defaultLocation = kStrEmpty;
  if (StrIsStatus(prefix) || prefix.len < 2) return kStatusDataError;
  // The folders and the location are kept across the lines, which use the stack themselves.
  uint16_t m = TmpMark(kTmpCurrent);
  Status status = _loadDict(TmpPush(folders), TmpPush(prefix), TmpPush(defaultLocation), 0);
  TmpMark(m);
  return status;
}

Status DictReset() {
  for (uint16_t t : {kTabFiles, kTabFields, kTabKeys, kTabKeySegments}) {
    if (Status s = VarTableDrop(t); s != kStatusOk) return s;
  }
  for (uint16_t slot : {kSlotDictNames, kSlotDictLocations, kSlotDictFieldNames, kSlotDictRelations, kSlotRecordBuffers}) {
    if (Status s = DynStrClear(slot); s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status DictTruncate(uint16_t files) {
  const uint16_t count = _fileCount();
  if (files >= count) return kStatusOk;
  // Closed while the file numbers are still valid: a scan's page of rows must not outlive its file.
  for (uint16_t f = count; f > files; --f) DataFileClose(f);
  uint32_t fieldBase = 0;
  uint32_t keyBase = 0;
  for (uint16_t f = 1; f <= files; ++f) {
    fieldBase += DictFieldCount(f);
    keyBase += DictKeyCount(f);
  }
  Status status = kStatusOk;
  for (uint16_t n = VarTableCount(kTabFields, kVarTableCountOf); n > fieldBase && status == kStatusOk; --n) {
    uint16_t at = static_cast<uint16_t>(n - 1);
    if (at < DynStrCount(kSlotDictFieldNames)) status = DynStrDelete(kSlotDictFieldNames, at);
    if (status == kStatusOk) status = VarTableRemove(kTabFields, at);
  }
  for (uint16_t n = VarTableCount(kTabKeys, kVarTableCountOf); n > keyBase && status == kStatusOk; --n) {
    uint16_t at = static_cast<uint16_t>(n - 1);
    status = VarTableRemove(kTabKeys, at);
    if (status == kStatusOk && at < VarTableCount(kTabKeySegments, kVarTableCountOf)) {
      status = VarTableRemove(kTabKeySegments, at);
    }
  }
  for (uint16_t n = count; n > files && status == kStatusOk; --n) {
    uint16_t at = static_cast<uint16_t>(n - 1);
    // The file's record buffer goes with it, as when the whole dictionary is reset.
    for (uint16_t slot : {kSlotRecordBuffers, kSlotDictRelations, kSlotDictLocations, kSlotDictNames}) {
      if (status == kStatusOk && at < DynStrCount(slot)) status = DynStrDelete(slot, at);
    }
    if (status == kStatusOk) status = VarTableRemove(kTabFiles, at);
  }
  return status;
}

Status DictAddFile(uint8_t flags, StrPair name, StrPair location) {
  if (StrIsStatus(name)) return StrStatus(name);
  if (StrIsStatus(location)) location = kStrEmpty;
  uint16_t count = _fileCount();
  if (count >= kDictMaxFiles) return ErrSet(1, kModDataFile, kStatusFileOutBound, kStatusFileOutBound);
  uint16_t index = count;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair stored = _namesAsWritten() ? name : StrCase(name, 0);
  Status status = DynStrSet(kSlotDictNames, index, stored);
  if (status == kStatusOk) status = DynStrSet(kSlotDictLocations, index, location);
  if (status == kStatusOk) status = DynStrSet(kSlotDictRelations, index, kStrEmpty);
  TmpMark(m);
  if (status != kStatusOk) return status;
  FileDescriptor fd{static_cast<uint8_t>(count + 1), flags, 0, 0, 0};
  if (!_putFile(fd)) return kStatusStructMemError;
  if (gDataDoors.dictCtrlReset != nullptr) gDataDoors.dictCtrlReset(fd.file);
  return kStatusOk;
}

Status DictAddField(StrPair name, uint16_t length, char type) {
  if (StrIsStatus(name)) return StrStatus(name);
  uint16_t count = _fileCount();
  if (count == 0 || count >= kDictMaxFiles) return ErrSet(1, kModDataFile, kStatusFileOutBound, kStatusFileOutBound);
  if (name.len == 0 || length == 0) return kStatusSyntaxError;
  FileDescriptor fd = _file(count);
  if (static_cast<uint32_t>(fd.recordLength) + length > kDictRecordMax) return kStatusDataOutBound;
  uint16_t pos = VarTableCount(kTabFields, kVarTableCountOf);
  Status status = DynStrSet(kSlotDictFieldNames, pos, name);
  if (status != kStatusOk) return status;
  DataFieldDescriptor d{fd.file, static_cast<uint16_t>(fd.fieldCount + 1), fd.recordLength, length, type, 0};
  if (VarTableSet(kTabFields, pos, &d, sizeof d) == nullptr) {
    DynStrDelete(kSlotDictFieldNames, pos);
    return kStatusStructMemError;
  }
  fd.fieldCount = d.field;
  fd.recordLength = static_cast<uint16_t>(fd.recordLength + length);
  return _putFile(fd) ? kStatusOk : kStatusStructMemError;
}

Status DictAddKey(uint16_t file, uint16_t count, const KeySegment* segments) {
  if (file == 0 || file > _fileCount()) return kStatusDataError;
  if (count == 0 || count > kDictMaxSegments || segments == nullptr) return kStatusDataOutBound;
  // A key of a file before the last keyed one would land among the keys of a later file.
  if (file < _lastKeyedFile()) return kStatusDataError;
  if (Status s = DictDefaultKeys(static_cast<uint16_t>(file - 1)); s != kStatusOk) return s;
  return _appendKey(file, count, segments);
}

Status DictDefaultKeys(uint16_t upTo) {
  if (upTo > _fileCount()) upTo = _fileCount();
  for (uint16_t f = static_cast<uint16_t>(_lastKeyedFile() + 1); f <= upTo; ++f) {
    if (Status s = _defaultKey(f); s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status DictAddRelation(uint16_t file, StrPair entry) {
  if (StrIsStatus(entry)) return StrStatus(entry);
  if (!_validFile(file)) return kStatusBadFileNumber;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair list = DynStrGet(kSlotDictRelations, static_cast<uint16_t>(file - 1));
  StrPair joined = list.len == 0 ? entry : StrJoin(list, _lit(":"), entry);
  Status status = StrIsStatus(joined) ? StrStatus(joined)
                                      : DynStrSet(kSlotDictRelations, static_cast<uint16_t>(file - 1), joined);
  TmpMark(m);
  return status;
}

Status DictParseKeySegments(StrPair line, KeySegment* segments, uint16_t* count) {
  *count = 0;
  if (StrIsStatus(line)) return StrStatus(line);
  line = StrTrim(line, kTrimTrailing);
  uint16_t lt = StrFindChar(line, '<', kQuotePlain);
  uint32_t p = lt == kNotFound ? 0 : lt + 1u;
  // Segments run to the end of the line; a shorter group left at the end is a cut segment.
  while (p < line.len) {
    if (*count == kDictMaxSegments) return kStatusDataOutBound;
    if (p + kSegmentWidth > line.len) return kStatusSyntaxError;
    uint32_t start = 0, length = 0;
    if (!_readDecimal(StrPair{line.ptr + p, 4}, &start) || !_readDecimal(StrPair{line.ptr + p + 4, 3}, &length) ||
        start == 0 || length == 0) {
      return kStatusSyntaxError;
    }
    segments[(*count)++] = KeySegment{static_cast<uint16_t>(start - 1), static_cast<uint16_t>(length)};
    p += kSegmentWidth;
  }
  return *count == 0 ? kStatusSyntaxError : kStatusOk;
}

// Files ------------------------------------------------------------------------------------------

uint16_t DictFileCount() { return _fileCount(); }

uint16_t DictResolveFile(uint16_t n) {
  if (_validFile(n)) return n;
  return static_cast<uint16_t>(VarSysGet(kSysCurFil));
}

uint16_t DictSetCurrentFile(uint16_t n) {
  if (_validFile(n)) VarSysSet(kSysCurFil, static_cast<int16_t>(n));
  return static_cast<uint16_t>(VarSysGet(kSysCurFil));
}

uint16_t DictFileByName(StrPair text) {
  if (StrIsStatus(text)) return 0;
  if (text.len == 0) return static_cast<uint16_t>(VarSysGet(kSysCurFil));
  if (static_cast<unsigned char>(text.ptr[0]) <= 64) {
    int16_t v = StrToInt(text);
    return v > 0 ? static_cast<uint16_t>(v) : 0;
  }
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair wanted = _namesAsWritten() ? text : StrCase(text, 0);
  uint16_t found = 0;
  for (uint16_t n = 1; n <= _fileCount() && found == 0; ++n) {
    if (StrCompare(DynStrGet(kSlotDictNames, static_cast<uint16_t>(n - 1)), wanted) == 0) found = n;
  }
  TmpMark(m);
  return found;
}

StrPair DictFileName(uint16_t n, uint16_t kind) {
  n = DictResolveFile(n);
  if (!_validFile(n)) return kStrEmpty;
  StrPair name = DynStrGet(kSlotDictNames, static_cast<uint16_t>(n - 1));
  if (kind == kDictNameLogical) return TmpPush(name);
  uint16_t m = TmpMark(kTmpCurrent);
  if (kind == kDictNameTemp) {
    StrPair temp = AppTempFileName(kStrEmpty);
    if (StrIsStatus(temp) || DynStrPush(kSlotModuleParms, temp) != kStatusOk) {
      TmpMark(m);
      return kStrEmpty;
    }
    return TmpReturn(m, temp);
  }
  if (kind < kDictNameFd || kind > kDictNameTxt) return kStrEmpty;
  uint16_t extKind = kind;
  if (kind == kDictNameDir && VarSysTest(kSysCompat, kCompatIndexPaths)) extKind = kDictNameNdx;
  StrPair location = DynStrGet(kSlotDictLocations, static_cast<uint16_t>(n - 1));
  StrPair path = AppPathConcat(location, DictCompatShortName(name));
  return TmpReturn(m, AppPathAddExt(path, AppFileExt(extKind)));
}

StrPair DictFileNameList(uint16_t kind) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair list = kStrEmpty;
  for (uint16_t n = 1; n <= _fileCount(); ++n) {
    StrPair name = DictFileName(n, kind);
    list = n == 1 ? name : StrJoin(list, _lit(","), name);
    if (StrIsStatus(list)) break;
  }
  return TmpReturn(m, list);
}

bool DictFileDesc(uint16_t n, FileDescriptor* out) {
  n = DictResolveFile(n);
  if (!_validFile(n)) return false;
  *out = _file(n);
  return true;
}

uint16_t DictRecordLength(uint16_t n) { return _file(DictResolveFile(n)).recordLength; }
uint16_t DictFieldCount(uint16_t n) { return _file(DictResolveFile(n)).fieldCount; }
uint16_t DictKeyCount(uint16_t n) { return _file(DictResolveFile(n)).keyCount; }

// Fields -----------------------------------------------------------------------------------------

DataFieldDescriptor DictFieldDesc(uint16_t n, uint16_t m) {
  DataFieldDescriptor d{};
  if (!_field(DictResolveFile(n), m, &d)) {
    d = DataFieldDescriptor{};
    d.status = kStatusDataOutBound;
  }
  return d;
}

uint16_t DictFieldDescs(uint16_t n, std::vector<DataFieldDescriptor>* out) {
  n = DictResolveFile(n);
  const FileIndex& x = _fileIndex();
  const FileDescriptor fd = n >= 1 && n <= x.files.size() ? x.files[n - 1] : FileDescriptor{};
  out->resize(fd.fieldCount);
  for (uint16_t m = 1; m <= fd.fieldCount; ++m) {
    const void* p = fd.file == 0 ? nullptr : VarTableAt(kTabFields, static_cast<uint16_t>(x.fieldsBefore[n - 1] + m - 1));
    DataFieldDescriptor& d = (*out)[m - 1];
    if (p != nullptr) {
      std::memcpy(&d, p, sizeof d);
    } else {
      d = DataFieldDescriptor{};
      d.status = kStatusDataOutBound;
    }
  }
  return fd.fieldCount;
}

StrPair DictFieldName(uint16_t n, uint16_t m) {
  n = DictResolveFile(n);
  DataFieldDescriptor d{};
  if (!_field(n, m, &d)) return kStrEmpty;
  return DynStrGet(kSlotDictFieldNames, static_cast<uint16_t>(_fieldBase(n) + m - 1));
}

uint16_t DictFieldLength(uint16_t n, uint16_t m) { return DictFieldDesc(n, m).length; }
uint16_t DictFieldOffset(uint16_t n, uint16_t m) { return DictFieldDesc(n, m).offset; }
char DictFieldType(uint16_t n, uint16_t m) { return DictFieldDesc(n, m).type; }

uint16_t DictFieldByName(uint16_t n, StrPair name) {
  n = DictResolveFile(n);
  if (!_validFile(n) || StrIsStatus(name)) return kDictNoField;
  uint16_t base = _fieldBase(n);
  uint16_t count = _file(n).fieldCount;
  for (uint16_t m = 1; m <= count; ++m) {
    if (StrCompare(DynStrGet(kSlotDictFieldNames, static_cast<uint16_t>(base + m - 1)), name) == 0) return m;
  }
  return kDictNoField;
}

uint16_t DictLineField(uint16_t n) { return DictFieldByName(n, _lit(kLineFieldName)); }

uint16_t DictInsertFieldCount(uint16_t n) {
  n = DictResolveFile(n);
  uint16_t count = _file(n).fieldCount;
  while (count > 0 && StrListFind(_lit(kInsertSkipNames), DictFieldName(n, count), ',') != 0) --count;
  return count;
}

Status DictCheckField(uint16_t n, int32_t m) {
  FileDescriptor fd = _file(n);
  if (fd.file != 0 && (m == kDictFileOnly || (m >= 1 && m <= fd.fieldCount))) return kStatusOk;
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair field = StrFormat(16, _lit("%d"), {m});
  ErrIncidentNote(kStatusDataOutBound, StrFormat(64, _lit(kCheckNote), {_dec(n), field}), false);
  TmpMark(mark);
  return kStatusDataOutBound;
}

// Keys ---------------------------------------------------------------------------------------------

Status DictCheckKey(uint16_t n, uint16_t k) {
  FileDescriptor fd = _file(n);
  return fd.file != 0 && k >= 1 && k <= fd.keyCount ? kStatusOk : kStatusDataOutBound;
}

uint16_t DictKeySegments(uint16_t n, uint16_t k, KeySegmentSet* out) {
  KeySegmentSet segs{};
  uint16_t count = 0;
  if (!_key(DictResolveFile(n), k, &segs, &count)) return 0;
  if (out != nullptr) *out = segs;
  return count;
}

Status DictKeyFields(uint16_t n, uint16_t k, uint16_t* fields, uint16_t* count) {
  *count = 0;
  n = DictResolveFile(n);
  KeySegmentSet segs{};
  uint16_t segCount = 0;
  if (!_key(n, k, &segs, &segCount)) return kStatusDataOutBound;
  if (segCount == 0) {
    fields[0] = 1;
    *count = 1;
    return kStatusOk;
  }
  uint16_t fieldCount = _file(n).fieldCount;
  for (uint16_t s = 0; s < segCount; ++s) {
    uint16_t found = 0;
    for (uint16_t m = 1; m <= fieldCount && found == 0; ++m) {
      DataFieldDescriptor d{};
      if (_field(n, m, &d) && d.offset + d.length > segs.seg[s].start) found = m;
    }
    if (found == 0) return kStatusInternal;
    fields[(*count)++] = found;
  }
  return kStatusOk;
}

uint16_t DictKeyLength(uint16_t n, uint16_t k, int32_t s) {
  KeySegmentSet segs{};
  uint16_t count = DictKeySegments(n, k, &segs);
  if (s > 0 && s < count) count = static_cast<uint16_t>(s);
  uint32_t total = 0;
  for (uint16_t i = 0; i < count; ++i) total += segs.seg[i].length;
  return static_cast<uint16_t>(total);
}

uint16_t DictKeyByFirstField(uint16_t n, uint16_t f) {
  n = DictResolveFile(n);
  uint16_t keys = _file(n).keyCount;
  for (uint16_t k = 1; k <= keys; ++k) {
    uint16_t fields[kDictMaxSegments];
    uint16_t count = 0;
    if (DictKeyFields(n, k, fields, &count) == kStatusOk && count > 0 && fields[0] == f) return k;
  }
  return 0;
}

uint16_t DictDateKey(uint16_t n) {
  n = DictResolveFile(n);
  uint16_t keys = _file(n).keyCount;
  for (uint16_t k = 1; k <= keys; ++k) {
    uint16_t fields[kDictMaxSegments];
    uint16_t count = 0;
    if (DictKeyFields(n, k, fields, &count) == kStatusOk && count > 0 && DictFieldType(n, fields[0]) == 'D') return k;
  }
  return kDictNoKey;
}

// Relations ------------------------------------------------------------------------------------------

StrPair RelTag(uint16_t t, uint16_t r) { return StrFormat(24, _lit("%uR%uK"), {t, r}); }

uint16_t RelTargetKey(uint16_t n, uint16_t t, uint16_t r) {
  uint16_t m = TmpMark(kTmpCurrent);
  uint16_t key = 0;
  StrPair expr = kStrEmpty;
  if (!_relationFind(DictResolveFile(n), t, r, &key, &expr)) key = 0;
  TmpMark(m);
  return key;
}

StrPair RelKeyExpr(uint16_t n, uint16_t t, uint16_t r) {
  uint16_t m = TmpMark(kTmpCurrent);
  uint16_t key = 0;
  StrPair expr = kStrEmpty;
  if (!_relationFind(DictResolveFile(n), t, r, &key, &expr)) expr = kStrEmpty;
  return TmpReturn(m, expr);
}

// Field references ----------------------------------------------------------------------------------

StrPair DictFileSuffix(uint16_t n) {
  if (n == 0) return TmpPush(_lit("{}"));
  return StrFormat(16, _lit("{%u}"), {n});
}

StrPair DictFieldRefName(uint16_t n, uint16_t m) {
  uint16_t mark = TmpMark(kTmpCurrent);
  return TmpReturn(mark, StrConcat(DictFieldName(n, m), DictFileSuffix(n)));
}

namespace {

// Field references that named their file by number and parsed without fault, by their text: an
// expression over a scan reads the same few references for every record. What they resolve to
// follows only from the files, the fields and the field names, so the whole set is dropped when
// any of those moves. A reference by file name or to the current file is parsed every time, and
// so is a faulty one, which notes its incident every time.
struct RefIndex {
  bool built = false;
  uint32_t files = 0, fields = 0, names = 0;
  std::unordered_map<std::string, DataFieldDescriptor, TextHash, std::equal_to<>> refs;
};

constexpr size_t kRefIndexMax = 4096;  // references kept before the set starts again

RefIndex gRefIndex;

RefIndex& _refIndex() {
  RefIndex& x = gRefIndex;
  const uint32_t files = VarTableGeneration(kTabFiles), fields = VarTableGeneration(kTabFields),
                 names = DynStrGeneration(kSlotDictFieldNames);
  if (!x.built || x.files != files || x.fields != fields || x.names != names || x.refs.size() >= kRefIndexMax) {
    x.refs.clear();
    x.files = files;
    x.fields = fields;
    x.names = names;
    x.built = true;
  }
  return x;
}

}  // namespace

DataFieldDescriptor DictParseFieldRef(StrPair text) {
  DataFieldDescriptor d{};
  if (!StrIsStatus(text)) {
    const RefIndex& x = _refIndex();
    auto hit = x.refs.find(StrView(text));
    if (hit != x.refs.end()) return hit->second;
  }
  uint16_t mark = TmpMark(kTmpCurrent);
  auto fail = [&](Status status, bool note) {
    if (note) ErrIncidentNote(status, StrConcat(_lit("Field:"), text), false);
    TmpMark(mark);
    DataFieldDescriptor bad{};
    bad.status = status;
    return bad;
  };
  if (StrIsStatus(text)) return fail(kStatusSyntaxError, false);
  uint16_t open = StrFindChar(text, '{', kQuotePlain);
  if (open == kNotFound || text.len < 2 || text.ptr[text.len - 1] != '}' || open >= text.len - 1) {
    return fail(kStatusSyntaxError, true);
  }
  StrPair filePart = StrMid(text, open + 1, static_cast<uint16_t>(text.len - open - 2));
  StrPair namePart = StrMid(text, 0, open);

  uint16_t file = 0;
  uint32_t number = 0;
  const bool byNumber = !(filePart.len == 0 || static_cast<unsigned char>(filePart.ptr[0]) > 64);
  if (!byNumber) {
    file = DictFileByName(filePart);
  } else if (_readDecimal(filePart, &number) && number <= kDictMaxFiles) {
    file = static_cast<uint16_t>(number);
  }
  if (!_validFile(file)) return fail(kStatusFileOutBound, false);

  uint16_t field = DictFieldByName(file, namePart);
  if (field == kDictNoField) {
    field = 0;
    if (namePart.len != 0 && namePart.ptr[0] != ' ' && _readDecimal(namePart, &number)) {
      field = static_cast<uint16_t>(number > 0xFFFE ? 0xFFFE : number);
    }
  }
  if (field == 0) return fail(kStatusSyntaxError, true);
  if (Status s = DictCheckField(file, field); s != kStatusOk) {
    TmpMark(mark);
    DataFieldDescriptor bad{};
    bad.status = s;
    return bad;
  }
  TmpMark(mark);
  _field(file, field, &d);
  if (byNumber && d.status == kStatusOk) _refIndex().refs.emplace(std::string(StrView(text)), d);
  return d;
}

// Compatibility conversions ---------------------------------------------------------------------------

void DictCompatWinSize(int16_t* window) {
  if (window == nullptr || !VarSysTest(kSysCompat, kCompatEndRowCol)) return;
  window[2] = static_cast<int16_t>(window[2] - window[0] + 1);
  window[3] = static_cast<int16_t>(window[3] - window[1] + 1);
}

StrPair DictCompatDateRead(StrPair value) {
  if (StrIsStatus(value) || value.len != 6) return value;
  char first = value.ptr[0];
  bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (first != ' ' && !_isDigit(first) && !letter) return value;
  StrPair out = TmpAlloc(8, ' ');
  if (StrIsStatus(out)) return out;
  char* p = const_cast<char*>(out.ptr);
  std::memcpy(p + 2, value.ptr, 6);
  if (first == ' ') return out;
  p[0] = _isDigit(first) ? '1' : '2';
  p[1] = _isDigit(first) ? '9' : '0';
  if (letter) p[2] = static_cast<char>(first - 17);
  for (uint16_t i = 0; i < 8; ++i) {
    if (p[i] == ' ') p[i] = '0';
  }
  return out;
}

StrPair DictCompatDateStore(StrPair value) {
  if (StrIsStatus(value) || (value.len != 6 && value.len != 8)) return value;
  // The first digit becomes a letter to mark the 2000s; a date of the 1900s keeps its digit,
  // so that it reads back as the same year.
  bool nineteen = value.len == 8 && value.ptr[0] == '1' && value.ptr[1] == '9';
  StrPair out = TmpPush(StrMid(value, value.len - 6, 6));
  if (StrIsStatus(out)) return out;
  char* p = const_cast<char*>(out.ptr);
  if (!nineteen && _isDigit(p[0])) p[0] = static_cast<char>(p[0] + 17);
  if (p[2] == '0') p[2] = ' ';
  if (p[4] == '0') p[4] = ' ';
  return out;
}

StrPair DictCompatShortName(StrPair name) {
  if (StrIsStatus(name) || !VarSysTest(kSysCompat, kCompatShortNames)) return name;
  return StrMid(name, 0, 8);
}

StrPair DictCompatMenuVar(StrPair text, uint16_t kind) {
  if (StrIsStatus(text) || text.len != 0 || !VarSysTest(kSysCompat, kCompatOldMenuVars)) return text;
  if (kind == 3) return ParmValue(_lit("MODULOS$"));
  if (kind != 2) return text;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair sub = ParmValue(_lit("SUBMENU$"));
  if (sub.len != 0) return TmpReturn(m, sub);
  return TmpReturn(m, StrJoin(ParmValue(_lit("MODULO$")), _lit(","), ParmValue(_lit("OPTIONS$"))));
}

uint16_t DictCompatWidth(char type, uint16_t width) {
  if (type >= '1' && type <= '8') return static_cast<uint16_t>(width + (type - '0') + 1);
  return width;
}

uint16_t DictCompatFieldNumber(char type, uint16_t width) {
  return VarSysTest(kSysCompat, kCompatOldNumWidths) ? DictCompatWidth(type, width) : width;
}

StrPair DictFieldReadText(char type, StrPair value) {
  if (StrIsStatus(value)) return value;
  if (type == 'F' && value.len == 6 && VarSysTest(kSysCompat, kCompatShortDates)) return DictCompatDateRead(value);
  if (type != 'N') return value;
  uint16_t i = 0;
  while (i < value.len && value.ptr[i] == ' ') ++i;
  if (i >= value.len || value.ptr[i] != 'D') return value;
  uint32_t number = 0;
  StrPair digits{value.ptr + i + 1, static_cast<uint16_t>(value.len - i - 1)};
  if (digits.len == 0 || digits.len > 9 || digits.ptr[0] == ' ' || !_readDecimal(digits, &number)) return value;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair text = StrFormat(16, _lit("%u"), {number ^ kDictNumberMask});
  if (StrIsStatus(text) || text.len > value.len) return TmpReturn(m, text);
  StrPair out = TmpAlloc(value.len, ' ');
  if (!StrIsStatus(out)) std::memcpy(const_cast<char*>(out.ptr) + value.len - text.len, text.ptr, text.len);
  return TmpReturn(m, out);
}

// Installing ----------------------------------------------------------------------------------

void DictDoorsInstall() {
  ExecStmtInstall(kPrcLoadStruct, [](const ExecArgs& a) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status status = DictLoad(AppPath(kAppPathDefault), ExecArgText(a, 1), kStrEmpty);
    TmpMark(m);
    return status;
  });
  gCoreDoors.prc.dictFileCount = DictFileCount;
  gCoreDoors.prc.dictTruncate = DictTruncate;
}

}  // namespace rt

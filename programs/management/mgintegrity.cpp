// The integrity report: per key group of the current data file the record count and the sums
// of its numeric, date and code fields, written to a private temporary report, printed or
// compared with the saved report of the same range, and kept by copying. The saved report of
// a range is made once and never replaced here.
#include "programs/management/mgintegrity.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dir.h"
#include "runtime/app/ctxstack.h"
#include "runtime/app/statengine.h"
#include "runtime/core/apppath.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sqlrec.h"
#include "runtime/output/device.h"

namespace mg {

using namespace rt;

namespace {

constexpr char kNativeName[] = "IntegrityReport";
constexpr char kLineEnd[] = "\r\n";
constexpr char kHeaderStart[] = "key, count";
// The byte after every other in key order: a group's records run from its value to the value
// followed by it in each text byte of the key after the group. A byte of a number or date
// field takes the highest digit instead, since the field must still hold a value the server
// takes (the texts of numbers are right-aligned, so digits order them as their values).
constexpr char kKeyHigh = '\xFF';
constexpr char kKeyHighDigit = '9';

bool _digitField(char type) { return type == 'N' || type == 'L' || type == 'D' || (type >= '1' && type <= '9'); }
// Write times are compared in units of two minutes of the day.
constexpr int64_t kCopyTimeUnitMs = 120000;
// Any other copy failure.
constexpr Status kCopyFailed = 0xFFFF;

std::string _owned(StrPair text) { return StrIsStatus(text) ? std::string() : std::string(StrView(text)); }

Status _print(DeviceDesc* device, std::string_view text) {
  TmpScope scope;
  return DevWrite(device, StrPairOf(text));
}

// Prints the report file line by line (a report can be longer than a text can hold).
Status _printFile(DeviceDesc* device, const std::string& name) {
  const uint16_t h = StreamOpen(StrPairOf(name), kStreamNoUpdate | kStreamQuiet);
  if (h >= kStatusFatal) return h;
  Status st = kStatusOk;
  while (st == kStatusOk) {
    TmpScope scope;
    StrPair line = StreamReadLine(h, kStreamHere, kStreamLine);
    if (StrIsStatus(line)) {
      if (StrStatus(line) != kStatusDiskIo) st = StrStatus(line);
      break;
    }
    st = DevWrite(device, line);
    if (st == kStatusOk) st = DevWrite(device, StrPairOf(kLineEnd));
  }
  StreamClose(h);
  return st;
}

// Item n (1-based) of a comma list.
std::string _item(const std::string& list, uint16_t n) {
  TmpScope scope;
  return _owned(StrListItem(StrPairOf(list), ',', n));
}

// A 64-bit FNV-1a digest, to tell apart the names that had to be cut.
uint64_t _digest(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

Status _copyFailure(int error, StrPair source) {
  const Status st = error == ENOENT ? kStatusFileNotFound
                    : (error == EACCES || error == EPERM) ? kStatusPermissionDenied
                                                          : kCopyFailed;
  ErrIncidentNote(st, source, false);
  return st;
}

}  // namespace

// Registration and the native -------------------------------------------------------------------

Status MgIntegrityRegister() { return FnRegister(StrFromText(kNativeName), FnIntegrityReport); }

Status FnIntegrityReport(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(4, 4, kinds); s != kStatusOk) return s;
  int16_t length = static_cast<int16_t>(kIntegrityWholeKey);
  int16_t key = 0;
  std::string from, to;
  {
    TmpScope scope;
    StrPair text;
    if (Status s = FnArgInt(4, kinds, static_cast<int16_t>(kIntegrityWholeKey), &length); s != kStatusOk) return s;
    if (Status s = FnArgInt(3, kinds, 0, &key); s != kStatusOk) return s;
    if (Status s = FnArgStr(2, kinds, kStrEmpty, &text); s != kStatusOk) return s;
    to = _owned(text);
    if (Status s = FnArgStr(1, kinds, kStrEmpty, &text); s != kStatusOk) return s;
    from = _owned(text);
  }
  // The report and its comparison are printed: without an open DEVICE a first run would save
  // a report nobody saw.
  if (ExecDeviceTop() == nullptr) return kStatusFileNotInit;
  const uint16_t file = DictResolveFile(0);
  uint16_t f = 0;
  if (!DataFileValid(file, &f)) return kStatusBadFileNumber;
  // A procedure may call it on a file nothing has opened yet: it is opened for the call only,
  // as a scan opens its source.
  const bool opened = DataFileCtrl(f)->openMode == 0;
  if (opened) {
    if (Status o = DataFileOpen(f, 1); o != kStatusOk) return o;
  }
  Status st = DataFileReadKey(f, static_cast<uint16_t>(key), StrPairOf(from), kMoveAtOrAfter);
  if (st == kStatusEndOfFile) {
    st = kStatusNoData;
  } else {
    // The bound test answers a failed read's own status.
    const Status past = DataFileKeyPast(f, 0, StrPairOf(to));
    if (past != kStatusOk) st = past >= kStatusFatal ? past : kStatusNoData;
  }
  if (st <= kStatusOtherKey) st = IntegrityRun(f, static_cast<uint16_t>(key), StrPairOf(to), static_cast<uint16_t>(length));
  if (opened) DataFileClose(f);
  if (st >= kStatusFatal) return st;
  DataFileCtrl(f)->lastStatus = st;
  return ExpPushInt(static_cast<int16_t>(st));
}

// The expression list ---------------------------------------------------------------------------

IntegrityList IntegrityFieldList(uint16_t file) {
  IntegrityList list{"1", 1};
  const uint16_t fields = DictFieldCount(file);
  for (uint16_t m = 1; m <= fields; ++m) {
    const char type = DictFieldType(file, m);
    std::string ref;
    {
      TmpScope scope;
      ref = _owned(DictFieldRefName(file, m));
    }
    std::string item;
    if (type == 'N' || type == 'L' || (type >= '1' && type <= '9')) {
      item = ref;
    } else if (type == 'D') {
      item = "FN#VALN(" + ref + ";'V')";
    } else if (type == 'B' || type == 'C') {
      item = "FN#VALN(" + ref + ")";
    } else {
      continue;
    }
    list.text += "," + item;
    ++list.count;
  }
  return list;
}

std::string IntegrityHeader(const IntegrityList& list) {
  const size_t comma = list.text.find(',');
  return std::string(kHeaderStart) + (comma == std::string::npos ? "" : list.text.substr(comma));
}

// Groups ----------------------------------------------------------------------------------------

std::string IntegrityGroupValue(uint16_t file, uint16_t key, uint16_t length) {
  TmpScope scope;
  std::string value = _owned(BufKeyValue(file, key));
  if (value.size() > length) value.resize(length);
  return value;
}

std::string IntegrityLastGroup(uint16_t file, uint16_t key, StrPair to, uint16_t length) {
  const std::string bound = _owned(to);
  Status st;
  if (bound.empty()) {
    // No upper bound: the range runs to the file's last record.
    st = DataFileMove(file, kMoveLast);
  } else {
    const std::string start = bound.substr(0, length);
    st = DataFileReadKey(file, key, StrPairOf(start), kMoveAtOrAfter);
    if (st == kStatusEndOfFile) st = DataFileMove(file, kMoveLast);
  }
  if (st > kStatusOtherKey) return {};
  if (DataFileKeyPast(file, 0, to) != kStatusOk) {
    st = DataFileMove(file, kMovePrevious);
    if (st > kStatusOtherKey) return {};
  }
  return IntegrityGroupValue(file, DataFileKey(file), length);
}

std::string IntegrityGroupHigh(uint16_t file, uint16_t key, const std::string& group) {
  std::string high = group;
  rt::KeySegmentSet segments{};
  const uint16_t count = DictKeySegments(file, key, &segments);
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t fieldCount = 0;
  if (DictKeyFields(file, key, fields, &fieldCount) != kStatusOk) fieldCount = 0;
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const char fill = i < fieldCount && _digitField(DictFieldType(file, fields[i])) ? kKeyHighDigit : kKeyHigh;
    for (uint16_t b = 0; b < segments.seg[i].length; ++b, ++at) {
      if (at >= group.size()) high += fill;
    }
  }
  return high;
}

Status IntegrityNextGroup(uint16_t file, uint16_t key, const std::string& group, uint16_t length,
                          std::string* next) {
  const std::string after = IntegrityGroupHigh(file, key, group.substr(0, length));
  Status st = DataFileReadKey(file, key, StrPairOf(after), kMoveAtOrAfter);
  // The read lands on the group itself when a record holds its highest key value, when the
  // group fills the whole key, or when a key repeats: the walk goes on record by record until
  // the group changes, so it always moves forward.
  while (st <= kStatusOtherKey) {
    std::string value = IntegrityGroupValue(file, DataFileKey(file), length);
    if (value > group) {
      *next = std::move(value);
      return kStatusOk;
    }
    st = DataFileMove(file, kMoveNext);
  }
  return st;
}

Status IntegrityGroupLine(uint16_t file, uint16_t key, const std::string& group, const IntegrityList& list,
                          std::string* line) {
  std::vector<int64_t> sums(list.count, 0);
  const std::string high = IntegrityGroupHigh(file, key, group);
  const Status st = StatScanExpSet(file, key, StrPairOf(group), StrPairOf(high), kStrEmpty, StrPairOf(list.text), 1,
                                   sums.data());
  if (st != kStatusOk) return st;
  *line = group;
  for (int64_t sum : sums) {
    TmpScope scope;
    const std::string text = _owned(NumToText(sum));
    *line += "," + (text.empty() ? std::string("0") : text);
  }
  *line += kLineEnd;
  return kStatusOk;
}

// Saved reports ---------------------------------------------------------------------------------

std::string IntegrityNamePart(const std::string& value, bool keepLower) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        (keepLower && c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '~';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string IntegritySavedName(uint16_t file, const std::string& first, const std::string& last) {
  std::string logical;
  {
    TmpScope scope;
    logical = _owned(DictFileName(file, kDictNameLogical));
  }
  // The logical name is the same for every range of the file, so its letters may keep their
  // case; the key parts hold no lower-case letter, so no two names differ by case alone.
  std::string name =
      IntegrityNamePart(logical, true) + IntegrityNamePart(first, false) + IntegrityNamePart(last, false);
  if (name.size() > kIntegrityNameMax) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint64_t digest = _digest(logical + '\0' + first + '\0' + last);
    name.resize(kIntegrityNameMax - 17);
    // A cut must not leave half of a "~XX" group behind.
    const size_t tilde = name.rfind('~');
    if (tilde != std::string::npos && tilde + 3 > name.size()) name.resize(tilde);
    name += '~';
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(digest >> shift) & 15];
  }
  TmpScope scope;
  return _owned(AppPathJoin(StrPairOf(name), kAppPathData));
}

// Comparison ------------------------------------------------------------------------------------

Status IntegrityDiffLine(const std::string& saved, const std::string& fresh, const std::string& header,
                         DeviceDesc* device) {
  Status st = _print(device, _item(saved, 1));
  uint16_t columns;
  {
    TmpScope scope;
    columns = StrListCount(StrPairOf(header), ',');
  }
  for (uint16_t i = 1; st == kStatusOk && i <= columns; ++i) {
    if (_item(fresh, i) != _item(saved, i)) st = _print(device, "," + _item(header, i));
  }
  if (st == kStatusOk) st = _print(device, kLineEnd);
  return st;
}

Status IntegrityCompareFiles(const std::string& saved, const std::string& fresh, const std::string& header,
                             DeviceDesc* device) {
  const uint16_t a = StreamOpen(StrPairOf(saved), kStreamNoUpdate | kStreamQuiet);
  if (a >= kStatusFatal) return kStatusFileNotFound;
  const uint16_t b = StreamOpen(StrPairOf(fresh), kStreamNoUpdate | kStreamQuiet);
  if (b >= kStatusFatal) {
    StreamClose(a);
    return kStatusFileNotFound;
  }
  Status printed = kStatusOk;
  bool differed = false;
  while (printed == kStatusOk) {
    TmpScope scope;
    const StrPair left = StreamReadLine(a, kStreamHere, kStreamLine);
    if (StrIsStatus(left)) break;
    const std::string one = _owned(left);
    const StrPair right = StreamReadLine(b, kStreamHere, kStreamLine);
    if (StrIsStatus(right)) break;
    if (StrCompare(StrPairOf(one), right) != 0) {
      differed = true;
      printed = IntegrityDiffLine(one, _owned(right), header, device);
    }
  }
  StreamClose(a);
  StreamClose(b);
  if (printed != kStatusOk) return printed;
  return differed ? kStatusTrue : kStatusOk;
}

Status IntegrityCompare(const std::string& saved, const std::string& fresh, const IntegrityList& list,
                        DeviceDesc* device) {
  const Status answer = IntegrityCompareFiles(saved, fresh, IntegrityHeader(list), device);
  if (answer == kStatusOk) {
    std::string done;
    {
      TmpScope scope;
      done = _owned(ErrFullText(kStatusOk));
    }
    return _print(device, done) == kStatusOk ? kStatusUndefinedWarning : kStatusTrue;
  }
  if (answer >= kStatusFatal) MsgBoxStatus(answer);
  return kStatusTrue;
}

// The run ---------------------------------------------------------------------------------------

Status IntegrityRun(uint16_t file, uint16_t key, StrPair to, uint16_t length) {
  DeviceDesc* device = ExecDeviceTop();
  if (device == nullptr) return kStatusFileNotInit;
  // The key the reads use (a key of 0 reads by key 1), also for the group values.
  const uint16_t k = key != 0 ? key : DataFileKey(file);
  std::string group = IntegrityGroupValue(file, k, length);
  const IntegrityList list = IntegrityFieldList(file);
  const std::string last = IntegrityLastGroup(file, k, to, length);
  const std::string saved = IntegritySavedName(file, group, last);

  std::string temp;
  {
    TmpScope scope;
    StrPair name = AppTempFileName(kStrEmpty);
    if (StrIsStatus(name)) return StrStatus(name);
    temp = _owned(name);
  }
  int error = 0;
  const uint16_t h = StreamOpenPrivate(StrPairOf(temp), kStreamPrivateEmpty, &error);
  if (h >= kStatusFatal) {
    StreamFileRemove(StrPairOf(temp));
    return ErrIncidentNote(kStatusFileIo, StrPairOf(temp), false);
  }
  Status st = kStatusOk;
  {
    const std::string header = IntegrityHeader(list) + kLineEnd;
    if (StreamWriteText(h, 0, StrPairOf(header)) != header.size()) st = kStatusFileIo;
  }
  while (st == kStatusOk && group <= last) {
    std::string line;
    st = IntegrityGroupLine(file, k, group, list, &line);
    if (st == kStatusOk && StreamWriteText(h, kStreamAtEnd, StrPairOf(line)) != line.size()) st = kStatusFileIo;
    if (st == kStatusOk) {
      std::string next;
      const Status found = IntegrityNextGroup(file, k, group, length, &next);
      if (found == kStatusEndOfFile) break;
      if (found != kStatusOk) {
        st = found;
      } else {
        group = next;
      }
    }
  }
  if (Status closed = StreamClose(h); st == kStatusOk) st = closed;

  // The exact name is looked up: key values never act as a pattern.
  if (st != kStatusOk || !plat::DirExists(saved)) {
    if (Status printed = _printFile(device, temp); st == kStatusOk && printed != kStatusOk) st = printed;
  } else {
    st = IntegrityCompare(saved, temp, list, device);
  }
  if (st == kStatusOk) {
    st = MgFileCopy(StrPairOf(temp), StrPairOf(saved));
  } else if (st == kStatusTrue) {
    // The first run's report stays the reference; this run's report goes to the current folder.
    std::string here;
    {
      TmpScope scope;
      here = _owned(AppPathSplit(StrPairOf(saved), kPathName | kPathExt));
    }
    st = MgFileCopy(StrPairOf(temp), StrPairOf(here));
  }
  StreamFileRemove(StrPairOf(temp));
  return st;
}

// Copies ----------------------------------------------------------------------------------------

Status MgCopyNeeded(StrPair source, StrPair target) {
  if (StrIsStatus(source)) return StrStatus(source);
  if (StrIsStatus(target)) return StrStatus(target);
  if (!VarSysTest(kSysAuxStat, kAuxStatCopyNewer)) return kStatusOk;
  struct Stamp {
    int64_t date, unit, size;
  };
  auto stamp = [](StrPair name) {
    Stamp s{SysFileTime(name, kSysTimeWrite, kSysTimeDate), 0, 0};
    s.unit = NumDivRound(SysFileTime(name, kSysTimeWrite, kSysTimeDayMs), kCopyTimeUnitMs);
    s.size = static_cast<int64_t>(SysFileSize(name));
    return s;
  };
  const Stamp a = stamp(source), b = stamp(target);
  if (a.date == b.date && a.unit == b.unit && a.size == b.size) {
    VarSysSet(kSysCount, static_cast<int16_t>(VarSysGet(kSysCount) + 1));
    return kStatusUndefinedWarning;
  }
  if (a.date < b.date || (a.date == b.date && a.unit < b.unit)) {
    VarSysSet(kSysHCount, static_cast<int16_t>(VarSysGet(kSysHCount) + 1));
    return kStatusNoData;
  }
  return kStatusOk;
}

Status MgFileCopy(StrPair source, StrPair target) {
  if (Status needed = MgCopyNeeded(source, target); needed != kStatusOk) return needed;
  std::string folder;
  {
    TmpScope scope;
    folder = _owned(AppPathSplit(target, kPathDrive | kPathFolder));
  }
  if (!folder.empty()) {
    TmpScope scope;
    const uint32_t attr = SysFileAttr(StrPairOf(folder));
    if (attr == kStatusFileNotFound || (attr & plat::kFileAttrDirectory) == 0) AppMakeDirs(StrPairOf(folder));
  }
  // The copy is made beside the target and renamed over it: a failure leaves the target whole.
  const int error = plat::DirFileCopy(StrView(source), StrView(target), false);
  if (error != 0) return _copyFailure(error, source);
  return kStatusOk;
}

}  // namespace mg

// AUTONUM: document counters kept in the counter file (a key list of 4094 bytes and CR LF, then
// one 8-character counter per key), and DocSer$: the series code of a document from its date.
// The counter file is rewritten whole beside itself and renamed over, so a failed write never
// leaves it half written.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/dir.h"
#include "programs/management/mgnatives.h"
#include "programs/management/mgparts.h"
#include "platform/filelock.h"
#include "runtime/core/apppath.h"
#include "runtime/core/date.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"

namespace mg {

using namespace rt;

namespace {

// The counter file ------------------------------------------------------------------------------

constexpr char kCounterFileName[] = "%APPPATH_DATA%\\%APNAME%COUNT.DAT";
// Non-zero: the counter file lies in the data folder; else in the current folder.
constexpr char kCounterFolderVar[] = "CCO";
constexpr size_t kKeyListSize = 4094;          // key list, padded with blanks
constexpr size_t kCountersAt = 4096;           // after the key list and CR LF
constexpr size_t kCounterWidth = 8;            // decimal digits, right-aligned
constexpr size_t kGrowBlock = 4094;            // blanks appended until a counter's place exists
constexpr char kCrLf[] = "\r\n";

std::string _counterFileName() {
  TmpScope scope;
  StrPair name = AppPathExpand(_lit(kCounterFileName));
  bool inDataFolder = VarFind(_lit(kCounterFolderVar)).index != kVarNoIndex &&
                      ExpEvalInt(_lit(kCounterFolderVar)) != 0;
  if (!inDataFolder) name = AppPathSplit(name, kPathName | kPathExt);
  return MgOwned(name);
}

// The whole counter file ("" when it does not exist). A file that exists but cannot be read is
// a failure, never an empty file: storing would otherwise wipe every counter.
Status _counterRead(const std::string& name, std::string* image) {
  image->clear();
  if (!plat::DirExists(name)) return kStatusOk;
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair data = StreamFileRead(MgTmpText(name), 0, kStreamToEnd);
  Status s = StrIsStatus(data) ? StrStatus(data) : kStatusOk;
  if (s == kStatusOk) *image = MgOwned(data);
  TmpMark(mark);
  if (s == 0xFFFF) return kStatusReadError;  // a short read
  return s;
}

// The key list: the first 4094 bytes without trailing blanks; "" for a shorter file.
std::string _keyList(const std::string& image) {
  if (image.size() < kKeyListSize) return {};
  std::string list = image.substr(0, kKeyListSize);
  list.erase(list.find_last_not_of(' ') + 1);
  return list;
}

// The 1-based place of key among the comma items of list (an exact item, never a part of a
// longer one); 0 when absent.
size_t _keyPlace(std::string_view list, std::string_view key) {
  if (list.empty()) return 0;
  size_t place = 1;
  for (size_t from = 0;; ++place) {
    size_t comma = list.find(',', from);
    std::string_view item = list.substr(from, comma == std::string_view::npos ? list.npos : comma - from);
    if (item == key) return place;
    if (comma == std::string_view::npos) return 0;
    from = comma + 1;
  }
}

size_t _counterAt(size_t place) { return kCountersAt + kCounterWidth * (place - 1); }

// The counter at its place: blanks (or nothing yet written) read as 0; any other text than an
// optionally signed integer means the file was damaged, and numbering from 1 again would give
// documents numbers they already have.
Status _counterValue(const std::string& image, size_t place, int64_t* value) {
  *value = 0;
  if (place == 0) return kStatusOk;
  size_t at = _counterAt(place);
  std::string field = at < image.size() ? image.substr(at, kCounterWidth) : std::string();
  size_t first = field.find_first_not_of(' ');
  if (first == std::string::npos) return kStatusOk;
  std::string_view digits = std::string_view(field).substr(first);
  bool negative = digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return kStatusDataError;
  }
  int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');  // at most 8 digits
  *value = negative ? -v : v;
  return kStatusOk;
}

// Stores value as the counter of key: the key appended to the list when new (168 when the list
// would pass 4094 bytes), the file grown by blocks of blanks to the counter's place, the value
// right-aligned in 8 characters (168 when it needs more: it would spill into the next counter).
Status _counterStore(const std::string& name, const std::string& key, int64_t value) {
  char field[kCounterWidth];
  if (NumIntPadded(value, kCounterWidth, ' ', field) != kStatusOk) return kStatusDataOutBound;
  // Every store rewrites the whole file: without the lock, two programs storing different
  // counters at once would each write back the other's old value.
  plat::FileLock lock(name);
  if (!lock.held()) return kStatusFileOpenError;
  std::string image;
  if (Status s = _counterRead(name, &image); s != kStatusOk) return s;
  std::string list = _keyList(image);
  size_t place = _keyPlace(list, key);
  if (place == 0) {
    if (!list.empty()) list += ',';
    list += key;
    if (list.size() + 2 > kCountersAt) return kStatusDataOutBound;
    place = std::count(list.begin(), list.end(), ',') + 1;
  }
  if (image.size() < kCountersAt) image.resize(kCountersAt, ' ');
  list.resize(kKeyListSize, ' ');
  image.replace(0, kKeyListSize, list);
  image.replace(kKeyListSize, 2, kCrLf);
  const size_t at = _counterAt(place);
  while (image.size() <= at) image.append(kGrowBlock, ' ');
  if (image.size() < at + kCounterWidth) image.resize(at + kCounterWidth, ' ');
  image.replace(at, kCounterWidth, field, kCounterWidth);
  if (image.size() > 0xFFFF) return kStatusStringTooLong;
  uint16_t mark = TmpMark(kTmpCurrent);
  Status s = StreamFileWrite(MgTmpText(name), kStreamRecreate, MgTmpText(image));
  TmpMark(mark);
  return s;
}

// The counter's key: the logical name of the current file, "_" and the counter name.
std::string _counterKey(const std::string& counter) {
  uint16_t mark = TmpMark(kTmpCurrent);
  std::string key = MgOwned(DictFileName(static_cast<uint16_t>(VarSysGet(kSysCurFil)), kDictNameLogical));
  TmpMark(mark);
  return key + "_" + counter;
}

// Document series ---------------------------------------------------------------------------------

constexpr size_t kDecadeAt = 2;  // the decade digit of a YYYYMMDD date

}  // namespace

// AUTONUM (name [, value]): without a value (or 0) the stored counter plus 1, the file left as it
// is; with a value its integer part stored, and 0 when that succeeded.
Status MgAutoNum(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(1, 2, kinds); s != kStatusOk) return s;
  int64_t value = 0;
  if (Status s = MgArgNum(2, kinds, 0, &value); s != kStatusOk) return s;
  std::string name;
  if (Status s = MgArgText(1, kinds, &name); s != kStatusOk) return s;
  size_t first = name.find_first_not_of(" \t");
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t") + 1 - first);
  // A comma would make two keys of one name: the counter could never be found again.
  if (name.find(',') != std::string::npos) return kStatusSyntaxError;
  const std::string file = _counterFileName();
  const std::string key = _counterKey(name);
  const int64_t whole = value / VarPrecisScale();
  if (value != 0) {
    if (Status s = _counterStore(file, key, whole); s != kStatusOk) return s;
    return ExpPushInt(0);
  }
  std::string image;
  if (Status s = _counterRead(file, &image); s != kStatusOk) return s;
  int64_t current = 0;
  if (Status s = _counterValue(image, _keyPlace(_keyList(image), key), &current); s != kStatusOk) return s;
  return ExpPushInt64(current + 1);
}

// DocSer$ (series, date): the first character of the series and the two year digits of the date
// (today when blank); with _COMPAT bit 2048 a decade digit 0 or 1 becomes A or B.
Status MgDocSer(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(2, 2, kinds); s != kStatusOk) return s;
  std::string date, series;
  if (Status s = MgArgText(2, kinds, &date); s != kStatusOk) return s;
  if (Status s = MgArgText(1, kinds, &series); s != kStatusOk) return s;
  date.erase(date.find_last_not_of(' ') + 1);
  if (date.empty()) {
    uint16_t mark = TmpMark(kTmpCurrent);
    date = MgOwned(DateText(DateToday()));
    TmpMark(mark);
  }
  if (VarSysTest(kSysCompat, kCompatDecadeLetter) && date.size() > kDecadeAt &&
      (date[kDecadeAt] == '0' || date[kDecadeAt] == '1')) {
    date[kDecadeAt] = static_cast<char>('A' + (date[kDecadeAt] - '0'));
  }
  std::string code = series.substr(0, 1) + date.substr(std::min<size_t>(kDecadeAt, date.size()), 2);
  return MgPushText(code);
}

}  // namespace mg

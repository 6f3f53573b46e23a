// VAT$ and VATv: tax totals by key (a tax rate) accumulated in the value of a string variable,
// a binary text of 16-byte records {key, total}, both little-endian 64-bit scaled numbers.
#include <cstring>
#include <string>
#include <string_view>

#include "programs/management/mgnatives.h"
#include "programs/management/mgparts.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace mg {

using namespace rt;

namespace {

constexpr uint16_t kVatKeyAt = 0;
constexpr uint16_t kVatTotalAt = 8;
constexpr uint16_t kVatPartKey = 0;
constexpr uint16_t kVatPartTotal = 1;
// The longest list a text can hold.
constexpr size_t kVatMaxRecords = 0xFFFF / kMgVatRecordSize;

// Whole records only: a trailing fragment is no record and is never read.
size_t _vatCount(std::string_view list) { return list.size() / kMgVatRecordSize; }

int64_t _vatField(std::string_view list, size_t record, uint16_t at) {
  int64_t v = 0;
  std::memcpy(&v, list.data() + record * kMgVatRecordSize + at, sizeof v);
  return v;
}

void _vatSetField(std::string& list, size_t record, uint16_t at, int64_t v) {
  std::memcpy(list.data() + record * kMgVatRecordSize + at, &v, sizeof v);
}

// Appends {key, 0}; 146 when the list is full.
Status _vatAppend(std::string& list, int64_t key) {
  if (_vatCount(list) >= kVatMaxRecords) return kStatusStringTooLong;
  list.append(kMgVatRecordSize, '\0');
  _vatSetField(list, _vatCount(list) - 1, kVatKeyAt, key);
  return kStatusOk;
}

// The record whose 8 key bytes equal key's, or the count when there is none.
size_t _vatFind(std::string_view list, int64_t key) {
  size_t n = _vatCount(list);
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(list.data() + i * kMgVatRecordSize + kVatKeyAt, &key, sizeof key) == 0) return i;
  }
  return n;
}

// A list made from a comma list of keys: one record of total 0 per item, the key being the
// item's integer value. An empty text has no items.
Status _vatFromKeys(std::string_view keys, std::string& list) {
  if (keys.empty()) return kStatusOk;
  for (size_t from = 0;;) {
    size_t comma = keys.find(',', from);
    std::string_view item = keys.substr(from, comma == std::string_view::npos ? keys.npos : comma - from);
    Status s = kStatusOk;
    int64_t key = NumFromInt(StrToInt(StrPair{item.data(), static_cast<uint16_t>(item.size())}), &s);
    if (s != kStatusOk) return s;
    if (Status a = _vatAppend(list, key); a != kStatusOk) return a;
    if (comma == std::string_view::npos) return kStatusOk;
    from = comma + 1;
  }
}

}  // namespace

// VAT$ (list, key or comma list of keys, amount).
Status MgVatAdd(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(1, 3, kinds); s != kStatusOk) return s;
  int64_t amount = 0;
  if (Status s = MgArgNum(3, kinds, 0, &amount); s != kStatusOk) return s;
  bool keyIsText = kinds.Count() >= 2 && kinds.kind[1] == kExpKindString;
  int64_t key = 0;
  std::string keyText;
  Status s2 = keyIsText ? MgArgText(2, kinds, &keyText) : MgArgNum(2, kinds, 0, &key);
  if (s2 != kStatusOk) return s2;
  std::string list;
  if (Status s = MgArgText(1, kinds, &list); s != kStatusOk) return s;
  // A text whose length is no whole number of records is not a list this native made.
  if (list.size() % kMgVatRecordSize != 0) return kStatusSyntaxError;

  if (keyIsText && list.empty()) {
    if (Status s = _vatFromKeys(keyText, list); s != kStatusOk) return s;
    return MgPushText(list);
  }
  if (keyIsText) {
    // A key written as text against a list: its number, as the 4GL would read it.
    uint16_t mark = TmpMark(kTmpCurrent);
    Status s = kStatusOk;
    key = NumFromText(MgTmpText(keyText), &s);
    TmpMark(mark);
    if (s != kStatusOk) return kStatusSyntaxError;
  }
  if (amount != 0) {
    size_t i = _vatFind(list, key);
    if (i == _vatCount(list)) {
      if (Status s = _vatAppend(list, key); s != kStatusOk) return s;
    }
    Status s = kStatusOk;
    int64_t total = NumAdd(_vatField(list, i, kVatTotalAt), amount, &s);
    if (s != kStatusOk) return s;
    _vatSetField(list, i, kVatTotalAt, total);
  }
  return MgPushText(list);
}

// VATv (list [, n [, part]]).
Status MgVatGet(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(1, 3, kinds); s != kStatusOk) return s;
  int64_t part = 0, n = 0;
  if (Status s = MgArgNum(3, kinds, 0, &part); s != kStatusOk) return s;
  if (Status s = MgArgNum(2, kinds, 0, &n); s != kStatusOk) return s;
  std::string list;
  if (Status s = MgArgText(1, kinds, &list); s != kStatusOk) return s;
  const int64_t scale = VarPrecisScale();
  part /= scale;
  n /= scale;
  if (part != kVatPartKey && part != kVatPartTotal) return kStatusSyntaxError;
  size_t count = _vatCount(list);
  if (n == 0) return ExpPushInt64(static_cast<int64_t>(count));
  if (n < 0 || static_cast<uint64_t>(n) > count) return ExpPushNum(0);
  return ExpPushNum(_vatField(list, static_cast<size_t>(n - 1), part == kVatPartKey ? kVatKeyAt : kVatTotalAt));
}

}  // namespace mg

// Variable store: the root of the 24 numbered tables, the named variables and the arrays.
// Names are four comma lists in string slot 12; integer and number values are tables 7 and 8,
// string values string slot 13, array descriptors table 6 with one element block per array.
#include "runtime/core/var.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

// The header sits at the start of a table's block; elements follow at a pointer-aligned offset.
constexpr uint32_t kVarTableHead = (sizeof(VarTable) + alignof(void*) - 1) & ~(alignof(void*) - 1);
constexpr uint16_t kVarTableMaxElements = 0xFFFF;  // counts are 16 bits

VarTable* gRoot = nullptr;
// The root's entries as plain pointers: every read of a variable goes through them, and a read
// through the root's own block would cost two more dependent loads each time.
VarTable* gTables[kVarTableCount] = {};
// Moved by every change of a table; never reset, so no later state can match a kept one.
uint32_t gTableGeneration[kVarTableCount] = {};
// Moved whenever elements may lie elsewhere or be gone (see VarStoreShape); never 0.
uint32_t gStoreShape = 1;

void _varShapeMoved() {
  if (++gStoreShape == 0) gStoreShape = 1;
}


// Numbered tables -----------------------------------------------------------------

VarTable* _varRootGet(uint16_t n) {
  if (gRoot == nullptr || n >= kVarTableCount) return nullptr;
  return gTables[n];
}

void _varRootPut(uint16_t n, VarTable* table) {
  ++gTableGeneration[n];
  _varShapeMoved();
  std::memcpy(gRoot->data + static_cast<size_t>(n) * sizeof(VarTable*), &table, sizeof table);
  gTables[n] = table;
}

// Values on the stack -----------------------------------------------------------

// A value as a number: 8 bytes hold it, an empty value is 0, any other length is a string and
// cannot become a number.
Status _varNumOf(StrPair value, int64_t* out) {
  *out = 0;
  if (StrIsStatus(value)) return StrStatus(value);
  if (value.len == 0) return kStatusOk;
  if (value.len != sizeof(int64_t)) return kStatusIncompatibleTypes;
  std::memcpy(out, value.ptr, sizeof(int64_t));
  return kStatusOk;
}

StrPair _varNumPair(const int64_t& value) {
  return StrPair{reinterpret_cast<const char*>(&value), sizeof(int64_t)};
}

// Integer variables and elements hold 16 bits. A value from -32768 to 65535 is stored as its
// 16-bit pattern (integer variables double as bit words such as _AUXSTAT, where 32768 to 65535
// name the bits 0x8000 to 0xFFFF); anything beyond gives 168 and stores nothing, rather than a
// silently wrapped or clamped number.
Status _varInt16(int64_t whole, int16_t* out) {
  if (whole < -32768 || whole > 65535) return kStatusDataOutBound;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(whole) & 0xFFFF));
  return kStatusOk;
}

// A scaled number rounded half away from zero to a whole number.
int64_t _varRound(int64_t value, int64_t scale) {
  int64_t q = VarDivScale(value, scale);
  int64_t r = value - q * scale;
  if (r < 0 ? -r * 2 >= scale : r * 2 >= scale) q += value < 0 ? -1 : 1;
  return q;
}

int64_t _varIntToNum(int16_t value) { return static_cast<int64_t>(value) * VarPrecisScale(); }

// Names ----------------------------------------------------------------------------

uint16_t _varListOf(uint16_t kind) {
  switch (kind) {
    case kVarKindInt: return kVarListInt;
    case kVarKindNum: return kVarListNum;
    case kVarKindStr: return kVarListStr;
    case kVarKindArray: return kVarListArray;
    default: return kVarNoList;
  }
}

bool _varStartsWith(StrPair name, char c) { return !StrIsStatus(name) && name.len > 0 && name.ptr[0] == c; }

// ".lf$", ".tab$", ".pchr$" and ".null$": read-only texts. Answers the item number, 0 for none.
uint16_t _varBuiltinName(StrPair name) {
  if (!_varStartsWith(name, '.') || name.len < 2) return 0;
  char c = name.ptr[1];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
  return StrListFind(_lit("lf$,tab$,pchr$,null$"), StrMid(name, 1, 0xFFFF), ',');
}

// The value of integer variable index; 0 when it has no element.
int16_t _varIntAt(uint16_t index) {
  const void* at = VarTableAt(kTabInts, index);
  if (at == nullptr) return 0;
  int16_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Arrays ----------------------------------------------------------------------------

bool _varArrayDesc(uint16_t array, ArrayDesc* desc) {
  const void* at = VarTableAt(kTabArrays, array);
  if (at == nullptr) return false;
  std::memcpy(desc, at, sizeof *desc);
  return desc->block != nullptr;
}

// The array of a name, when it is defined and dimensioned.
VarRef _varFindKept(StrPair name, VarFound* kept);
VarRef _varAddMissing(StrPair name, VarRef ref);

Status _varArrayOf(StrPair name, uint16_t* array, ArrayDesc* desc, VarFound* kept = nullptr) {
  VarRef ref = kept != nullptr ? _varFindKept(name, kept) : VarFind(name);
  if (ref.kind != kVarKindArray || ref.index == kVarNoIndex) return kStatusDimStructError;
  if (!_varArrayDesc(ref.index, desc)) return kStatusDimStructError;
  *array = ref.index;
  return kStatusOk;
}

// Writes value into one element by the array's kind.
Status _varElemPut(const ArrayDesc& desc, uint8_t* elem, StrPair value) {
  if (StrIsStatus(value)) return StrStatus(value);
  switch (desc.kind) {
    case kVarKindInt: {
      int64_t number;
      if (Status st = _varNumOf(value, &number); st != kStatusOk) return st;
      int16_t v;
      if (Status st = _varInt16(number / VarPrecisScale(), &v); st != kStatusOk) return st;
      std::memcpy(elem, &v, sizeof v);
      return kStatusOk;
    }
    case kVarKindNum: {
      int64_t number;
      if (Status st = _varNumOf(value, &number); st != kStatusOk) return st;
      std::memcpy(elem, &number, sizeof number);
      return kStatusOk;
    }
    case kVarKindStr: {
      // Elements are fixed-width: the value covers the start, the old tail stays.
      uint16_t n = value.len < desc.elemSize ? value.len : desc.elemSize;
      if (n != 0) std::memcpy(elem, value.ptr, n);
      return kStatusOk;
    }
    default:
      return kStatusSyntaxError;
  }
}

// The number element at a flat index of a number array.
Status _varNumElement(StrPair name, uint32_t index, uint8_t** elem) {
  uint16_t array;
  ArrayDesc desc;
  if (Status st = _varArrayOf(name, &array, &desc); st != kStatusOk) return st;
  if (desc.kind != kVarKindNum) return kStatusSyntaxError;
  if (index >= desc.count) return kStatusDataOutBound;
  *elem = desc.block + static_cast<size_t>(index) * desc.elemSize;
  return kStatusOk;
}

Status _varArrayFreeFrom(uint16_t first) {
  uint16_t count = VarTableCount(kTabArrays, kVarTableCountOf);
  for (uint16_t i = first; i < count; ++i) {
    void* at = VarTableAt(kTabArrays, i);
    ArrayDesc desc;
    std::memcpy(&desc, at, sizeof desc);
    if (desc.block == nullptr) continue;
    if (Status st = MemFree(kVarArrayOwner, desc.block); st != kStatusOk) return st;
    desc.block = nullptr;
    std::memcpy(at, &desc, sizeof desc);
  }
  return kStatusOk;
}

uint16_t _varFnCode(StrPair name) {
  if (gCoreDoors.varFnCode != nullptr) return gCoreDoors.varFnCode(name);
  return StrCompare(name, _lit("_#")) == 0 ? 1 : 0;
}

StrPair _varArgPop() {
  return gCoreDoors.varArgPop != nullptr ? gCoreDoors.varArgPop() : DynStrPopValue(kSlotArgs);
}

// Stores a value into the variable of a name, adding the name when it is undefined; *copy gets
// the copy of the value pushed on the stack. Nothing is stored (not even the name) when the
// value does not suit the variable.
Status _varStore(StrPair name, StrPair value, StrPair* copy, VarFound* kept) {
  uint16_t kind = VarKindOf(name);
  if (kind != kVarKindInt && kind != kVarKindNum && kind != kVarKindStr) return kStatusSyntaxError;
  if (kind == kVarKindStr && _varBuiltinName(name) != 0) return kStatusSyntaxError;  // read-only
  if (StrIsStatus(value)) return StrStatus(value);
  int64_t number = 0;
  int16_t whole = 0;
  if (kind != kVarKindStr) {
    if (Status st = _varNumOf(value, &number); st != kStatusOk) return st;
    if (kind == kVarKindInt) {
      if (Status st = _varInt16(_varRound(number, VarPrecisScale()), &whole); st != kStatusOk) return st;
    }
  }
  // The copy comes first: a value read from a string slot moves when a new name is added.
  *copy = TmpPush(value);
  if (StrIsStatus(*copy)) return StrStatus(*copy);
  VarRef ref = kept != nullptr ? _varFindKept(name, kept) : VarFind(name);
  // Numbers follow _PRECIS only from 0 to kVarMaxPrecis decimals: a value they cannot follow is
  // refused, so that the variable never reads other than what the numbers work with.
  if (kind == kVarKindInt && ref.index == kSysPrecis && (whole < 0 || whole > kVarMaxPrecis)) {
    return kStatusDataOutBound;
  }
  if (ref.index == kVarNoIndex) {
    ref = _varAddMissing(name, ref);
    if (ref.index == kVarNoIndex) return kStatusVarNameError;
  }
  switch (kind) {
    case kVarKindInt:
      return VarTableSet(kTabInts, ref.index, &whole, sizeof whole) ? kStatusOk : kStatusOutOfMemory;
    case kVarKindNum:
      return VarTableSet(kTabNums, ref.index, &number, sizeof number) ? kStatusOk : kStatusOutOfMemory;
    default:
      return DynStrSet(kVarValueSlot, ref.index, *copy);
  }
}

}  // namespace

// Numbered tables ---------------------------------------------------------------

VarTable* VarTableNew(uint16_t elemSize, uint16_t count) {
  uint32_t bytes = kVarTableHead + static_cast<uint32_t>(elemSize) * count;
  auto* block = static_cast<uint8_t*>(MemAlloc(kVarTableOwner, bytes));
  if (block == nullptr) return nullptr;
  VarTable head{block + kVarTableHead, elemSize, count, count};
  std::memcpy(block, &head, sizeof head);
  return reinterpret_cast<VarTable*>(block);
}

Status VarTableResize(VarTable** table, uint16_t count) {
  if (table == nullptr || *table == nullptr) return kStatusStructMemError;
  if (count == 0) {
    Status st = VarTableFree(*table);
    if (st == kStatusOk) *table = nullptr;
    return st;
  }
  VarTable* old = *table;
  VarTable* fresh = VarTableNew(old->elemSize, count);
  if (fresh == nullptr) return kStatusOutOfMemory;
  uint16_t keep = old->count < count ? old->count : count;
  std::memcpy(fresh->data, old->data, static_cast<size_t>(keep) * old->elemSize);
  if (Status st = VarTableFree(old); st != kStatusOk) {
    VarTableFree(fresh);
    return st;
  }
  *table = fresh;
  return kStatusOk;
}

Status VarTableFree(VarTable* table) {
  if (table == nullptr) return kStatusOk;
  return MemFree(kVarTableOwner, table);
}

Status VarTableDrop(uint16_t n) {
  VarTable* table = _varRootGet(n);
  if (table == nullptr) return kStatusOk;
  if (Status st = VarTableFree(table); st != kStatusOk) return st;
  _varRootPut(n, nullptr);
  return kStatusOk;
}

Status VarTableFreeAll() {
  if (gRoot == nullptr) return kStatusOk;
  for (uint16_t n = 0; n < kVarTableCount; ++n) {
    if (Status st = VarTableDrop(n); st != kStatusOk) return st;
  }
  if (Status st = VarTableFree(gRoot); st != kStatusOk) return st;
  gRoot = nullptr;
  return kStatusOk;
}

Status VarRootCreate() {
  if (gRoot != nullptr) return kStatusOk;
  gRoot = VarTableNew(sizeof(VarTable*), kVarTableCount);
  // A new root starts with no tables, whatever the last one held.
  for (VarTable*& table : gTables) table = nullptr;
  _varShapeMoved();
  return gRoot != nullptr ? kStatusOk : kStatusStructMemError;
}

void* VarTableSet(uint16_t table, uint16_t n, const void* data, uint16_t size) {
  if (gRoot == nullptr || table >= kVarTableCount || n >= kVarTableMaxElements) return nullptr;
  ++gTableGeneration[table];
  VarTable* t = _varRootGet(table);
  if (t == nullptr) {
    // Created on the first write, with the size of that write, exactly n + 1 elements long.
    t = VarTableNew(size, static_cast<uint16_t>(n + 1));
    if (t == nullptr) return nullptr;
    _varRootPut(table, t);
  } else if (t->elemSize != size) {
    return nullptr;
  } else if (n < t->room) {
    if (n >= t->count) {
      // Room left by removed elements: the new ones start zeroed, as in a grown block.
      std::memset(t->data + static_cast<size_t>(t->count) * t->elemSize, 0,
                  static_cast<size_t>(n + 1 - t->count) * t->elemSize);
      t->count = static_cast<uint16_t>(n + 1);
    }
  } else {
    // A source inside the table (one element copied to another) would go with the old block;
    // the grown block holds the old elements at the same offsets, so read it from there.
    auto from = reinterpret_cast<uintptr_t>(data);
    auto begin = reinterpret_cast<uintptr_t>(t->data);
    uintptr_t end = begin + static_cast<uintptr_t>(t->count) * t->elemSize;
    bool inside = data != nullptr && from >= begin && from + size <= end;
    if (VarTableResize(&t, static_cast<uint16_t>(n + 1)) != kStatusOk) return nullptr;
    _varRootPut(table, t);
    if (inside) data = t->data + (from - begin);
  }
  uint8_t* elem = t->data + static_cast<size_t>(n) * t->elemSize;
  if (data == nullptr) {
    std::memset(elem, 0, size);
  } else if (elem != data) {
    std::memmove(elem, data, size);
  }
  return elem;
}

void* VarTableAt(uint16_t table, uint16_t n) {
  VarTable* t = _varRootGet(table);
  if (t == nullptr || n >= t->count) return nullptr;
  return t->data + static_cast<size_t>(n) * t->elemSize;
}

uint32_t VarTableGeneration(uint16_t table) { return table < kVarTableCount ? gTableGeneration[table] : 0; }

uint16_t VarTableCount(uint16_t table, uint16_t what) {
  VarTable* t = _varRootGet(table);
  if (t == nullptr) return 0;
  return what == kVarTableSizeOf ? t->elemSize : t->count;
}

namespace {

// VarTableRemove; keepShape leaves the shape as it is, for the last element of a table whose
// place no kept address can be used at (see VarRestore).
Status _varTableRemove(uint16_t table, uint16_t n, bool keepShape) {
  VarTable* t = _varRootGet(table);
  if (t == nullptr || n >= t->count) return kStatusStructMemError;
  if (t->count == 1) return VarTableDrop(table);
  for (uint16_t i = n; i + 1 < t->count; ++i) {
    VarTableSet(table, i, t->data + static_cast<size_t>(i + 1) * t->elemSize, t->elemSize);
  }
  // The block keeps its size; the vacated last element is cleared so that a later growth
  // never brings old bytes back.
  --t->count;
  ++gTableGeneration[table];
  if (!keepShape || n != t->count) _varShapeMoved();
  std::memset(t->data + static_cast<size_t>(t->count) * t->elemSize, 0, t->elemSize);
  return kStatusOk;
}

// _varTableRemove of the last element until the table has count elements, in one step.
Status _varTableCutTo(uint16_t table, uint16_t count, bool keepShape) {
  VarTable* t = _varRootGet(table);
  if (t == nullptr || t->count <= count) return kStatusOk;
  if (count == 0) return VarTableDrop(table);
  std::memset(t->data + static_cast<size_t>(count) * t->elemSize, 0, static_cast<size_t>(t->count - count) * t->elemSize);
  t->count = count;
  ++gTableGeneration[table];
  if (!keepShape) _varShapeMoved();
  return kStatusOk;
}

}  // namespace

Status VarTableRemove(uint16_t table, uint16_t n) { return _varTableRemove(table, n, false); }

// Named variables ----------------------------------------------------------------

uint16_t VarKindOf(StrPair name) {
  if (StrIsStatus(name)) return kVarKindNone;
  // One pass: "@" decides at once, the others by their order of precedence.
  bool paren = false;
  bool dollar = false;
  bool hash = false;
  for (uint16_t i = 0; i < name.len; ++i) {
    switch (name.ptr[i]) {
      case '@': return kVarKindNone;
      case '(': paren = true; break;
      case '$': dollar = true; break;
      case '#': hash = true; break;
      default: break;
    }
  }
  if (paren) return kVarKindArray;
  if (dollar) return kVarKindStr;
  if (hash) return kVarKindNum;
  return kVarKindInt;
}

namespace {

// Every expression looks its names up in lists of a hundred names and more, so each list
// keeps an index of its items. VarAdd and VarRestore keep the index in step with the list they
// change; the index is trusted while string slot 12 has the generation it was last brought in
// step at, and any other change of the slot rebuilds it on the next lookup.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct NameIndex {
  std::vector<std::string> names;                                        // by item, 1-based at 0
  std::vector<uint32_t> ends;  // the list's length through each item (commas between items)
  std::vector<uint32_t> stamps;  // given to each place when its name was put there (see VarFound)
  bool twice = false;          // some name is in the list twice (only a write from outside does that)
  // Item of each name, the first one winning. A name cut from the list keeps its entry with its
  // old item until it is put back (a CALL's locals go and come back on every call): an entry
  // counts only while the list holds that name at that item.
  std::unordered_map<std::string, uint16_t, NameHash, std::equal_to<>> item;
  // The layouts each item's append came from and reached (see VarNamesLayout); 0 for an item
  // read from the list as it stood.
  std::vector<uint32_t> layoutFrom;
  std::vector<uint32_t> layoutTo;
  // Items cut from the end, the last one cut at the back: it stood at the list's next place.
  // While no other name has been put there, the same name put back finds its end, its entry
  // and its layouts as they were. Any other name appended makes them void.
  struct Cut {
    std::string name;
    uint32_t end;
    uint32_t layoutFrom;
    uint32_t layoutTo;
  };
  std::vector<Cut> cuts;
};

// The list's length once its last name is appended.
uint32_t _varEndAfter(const NameIndex& index) {
  uint32_t before = index.ends.empty() ? 0 : index.ends.back() + 1;  // and a comma
  return before + static_cast<uint32_t>(index.names.back().size());
}

NameIndex gNameIndex[kVarLists];
uint32_t gNameGeneration = 0;  // slot 12's generation the indexes hold for; 0: never built
// The last stamp given to a place; it lives for the process, so a stamp is never given twice.
uint32_t gNameStamps = 0;

// The layout the lists have while the indexes are in step (VarNamesLayout), and the last number
// given to a layout; it lives for the process, so that a number never stands for two layouts.
uint32_t gLayout = 0;
uint32_t gLayouts = 0;

// Layouts reached before by appending a name to a list: the same name appended to the same
// list of the same layout makes the same names again, so it takes the number it took then. A
// CALL's locals go and come back on every call; a bound keeps a long run's other names from
// piling up here (forgetting a step costs only a new number).
struct LayoutStep {
  uint16_t list;
  std::string name;
  uint32_t to;
};
constexpr size_t kVarLayoutStepsMax = 4096;
std::unordered_map<uint32_t, std::vector<LayoutStep>> gLayoutSteps;
size_t gLayoutStepCount = 0;

void _varLayoutAppended(uint16_t list, std::string_view name) {
  const uint32_t from = gLayout;
  if (auto hit = gLayoutSteps.find(from); hit != gLayoutSteps.end()) {
    for (const LayoutStep& step : hit->second) {
      if (step.list == list && step.name == name) {
        gLayout = step.to;
        return;
      }
    }
  }
  gLayout = ++gLayouts;
  if (gLayoutStepCount >= kVarLayoutStepsMax) {
    gLayoutSteps.clear();
    gLayoutStepCount = 0;
  }
  gLayoutSteps[from].push_back(LayoutStep{list, std::string(name), gLayout});
  ++gLayoutStepCount;
}

void _varIndexBuild() {
  for (uint16_t list = 0; list < kVarLists; ++list) {
    NameIndex& index = gNameIndex[list];
    index.names.clear();
    index.ends.clear();
    index.stamps.clear();
    index.item.clear();
    index.layoutFrom.clear();
    index.layoutTo.clear();
    index.cuts.clear();
    index.twice = false;
    // The same walk as StrListFind, so the index answers exactly what the list search would.
    StrPair rest = DynStrGet(kVarNameSlot, list);
    for (uint16_t n = 1, count = StrListCount(rest, ','); n <= count; ++n) {
      index.names.emplace_back(StrView(StrMake(rest.ptr, StrListSepPos(rest, ','))));
      if (!index.item.emplace(index.names.back(), n).second) index.twice = true;
      index.ends.push_back(_varEndAfter(index));
      index.stamps.push_back(++gNameStamps);
      index.layoutFrom.push_back(0);
      index.layoutTo.push_back(0);
      rest = StrListNext(rest, ',');
    }
  }
  gNameGeneration = DynStrGeneration(kVarNameSlot);
  // Made from the lists as they stand: nothing tells what they held before.
  gLayout = ++gLayouts;
}

NameIndex& _varIndex(uint16_t list) {
  if (gNameGeneration != DynStrGeneration(kVarNameSlot) || gNameGeneration == 0) _varIndexBuild();
  return gNameIndex[list];
}

uint16_t _varListFind(uint16_t list, StrPair name) {
  NameIndex& index = _varIndex(list);
  auto hit = index.item.find(StrView(name));
  if (hit == index.item.end()) return 0;
  const uint16_t item = hit->second;
  return item <= index.names.size() && index.names[item - 1] == StrView(name) ? item : 0;
}

// After the caller's change of slot 12 brought a list to what the index now says: a name
// appended, or the list cut to its first items. back: the name is the one last cut (the
// caller has compared them).
void _varIndexAppend(uint16_t list, StrPair name, bool back) {
  NameIndex& index = gNameIndex[list];
  const uint32_t from = gLayout;
  if (back) {
    // Put back where it was cut from: its entry still names this item (nothing else was put
    // here since, and the name was nowhere else in the list, or it would not be added).
    NameIndex::Cut& cut = index.cuts.back();
    index.names.push_back(std::move(cut.name));
    index.ends.push_back(cut.end);
    index.stamps.push_back(++gNameStamps);
    gNameGeneration = DynStrGeneration(kVarNameSlot);
    if (cut.layoutFrom == from && from != 0) {
      gLayout = cut.layoutTo;
    } else {
      _varLayoutAppended(list, StrView(name));
    }
    index.layoutFrom.push_back(from);
    index.layoutTo.push_back(gLayout);
    index.cuts.pop_back();
    return;
  }
  index.cuts.clear();
  index.names.emplace_back(StrView(name));
  const auto item = static_cast<uint16_t>(index.names.size());
  auto [hit, added] = index.item.try_emplace(index.names.back(), item);
  // The entry left by the name's cut takes its new item.
  if (!added) hit->second = item;
  index.ends.push_back(_varEndAfter(index));
  index.stamps.push_back(++gNameStamps);
  gNameGeneration = DynStrGeneration(kVarNameSlot);
  _varLayoutAppended(list, StrView(name));
  index.layoutFrom.push_back(from);
  index.layoutTo.push_back(gLayout);
}

void _varIndexCut(uint16_t list, uint16_t items) {
  NameIndex& index = gNameIndex[list];
  while (index.names.size() > items) {
    index.cuts.push_back(NameIndex::Cut{std::move(index.names.back()), index.ends.back(), index.layoutFrom.back(),
                                        index.layoutTo.back()});
    index.names.pop_back();
    index.ends.pop_back();
    index.stamps.pop_back();
    index.layoutFrom.pop_back();
    index.layoutTo.pop_back();
  }
  gNameGeneration = DynStrGeneration(kVarNameSlot);
  gLayout = ++gLayouts;
}

}  // namespace

VarRef VarFind(StrPair name) {
  uint16_t kind = VarKindOf(name);
  VarRef ref{kind, _varListOf(kind), kVarNoIndex};
  if (ref.list == kVarNoList || name.len == 0) return ref;
  uint16_t item = _varListFind(ref.list, name);
  if (item != 0) ref.index = static_cast<uint16_t>(item - 1);
  return ref;
}

namespace {

VarRef _varFindKept(StrPair name, VarFound* kept) {
  const uint32_t now = VarNamesLayout();
  const uint16_t kind = kept->generation != 0 ? kept->kind : VarKindOf(name);
  VarRef ref{kind, _varListOf(kind), kept->index};
  if (kept->generation != 0 && kept->generation == now) return ref;
  // The lists changed since, yet a name found before usually stands where it stood.
  if (kept->generation != 0 && ref.list != kVarNoList && ref.index != kVarNoIndex && now != 0) {
    // In step: the layout's reading saw to it.
    const NameIndex& index = gNameIndex[ref.list];
    // Its place still holds the stamp it had: nothing before it or at it changed since.
    if (ref.index < index.stamps.size() && index.stamps[ref.index] == kept->stamp) {
      kept->generation = now;
      return ref;
    }
    // Cut and put there again (a CALL's own local): while the list holds no name twice, the
    // name at the kept place is the answer a search would give.
    if (!index.twice && ref.index < index.names.size() && index.names[ref.index] == StrView(name)) {
      kept->generation = now;
      kept->stamp = index.stamps[ref.index];
      return ref;
    }
  }
  ref = VarFind(name);
  kept->generation = now;
  kept->index = ref.index;
  kept->kind = kind;
  kept->stamp = ref.index != kVarNoIndex ? gNameIndex[ref.list].stamps[ref.index] : 0;
  return ref;
}

}  // namespace

VarRef VarFindKept(StrPair name, VarFound* kept) { return _varFindKept(name, kept); }

uint32_t VarNamesLayout() {
  const uint32_t now = DynStrGeneration(kVarNameSlot);
  if (now == 0) return 0;
  if (gNameGeneration != now) _varIndexBuild();
  return gLayout;
}

namespace {

// A name put at index of the integer or number list where its table's block has room for its
// element but the table is shorter (an element cut at a scope's end left it) gets that element
// at once, as 0 (what the name reads without one): no defined name then has a place in a
// table's block without its element, which the places kept across a scope's end count on (see
// VarRestore). Elsewhere the element comes with the first value, as always.
void _varElementFor(uint16_t list, uint16_t index) {
  if (list != kVarListInt && list != kVarListNum) return;
  const uint16_t table = list == kVarListInt ? kTabInts : kTabNums;
  const uint16_t size = list == kVarListInt ? sizeof(int16_t) : sizeof(int64_t);
  VarTable* t = _varRootGet(table);
  if (t != nullptr && t->elemSize == size && index >= t->count && index < t->room) {
    // As VarTableSet makes it within the block (which cannot fail), the ones before it too.
    ++gTableGeneration[table];
    std::memset(t->data + static_cast<size_t>(t->count) * size, 0, static_cast<size_t>(index + 1 - t->count) * size);
    t->count = static_cast<uint16_t>(index + 1);
  }
}

// Whether a name kept by the index is the name given (a plain comparison of the bytes, without
// the three-way comparison that std::string offers).
bool _varSameName(const std::string& kept, StrPair name) {
  return kept.size() == name.len && (name.len == 0 || std::memcmp(kept.data(), name.ptr, name.len) == 0);
}

// VarAdd of a name the caller has just looked for and not found, the lists unchanged since.
VarRef _varAddMissing(StrPair name, VarRef ref) {
  ref.index = kVarNoIndex;
  if (StrIsStatus(name) || name.len == 0 || ref.list >= kVarLists) return ref;
  // The lookup that missed brought the index in step with the lists (kept so since).
  const NameIndex& index = _varIndex(ref.list);
  // The name last cut from the list's end (a CALL's local on its next call) was a name the list
  // held, and goes back to the length the list had with it.
  const bool back = !index.cuts.empty() && _varSameName(index.cuts.back().name, name);
  // A comma would split the name in two and a quote would hide the names after it.
  for (uint16_t i = 0; i < name.len && !back; ++i) {
    const char c = name.ptr[i];
    if (c == ',' || c == '\'' || c == '"' || c == '\0') return ref;
  }
  auto items = static_cast<uint16_t>(index.names.size());
  Status st = kStatusOk;
  if (back || (ref.list < DynStrCount(kVarNameSlot) && DynStrLength(kVarNameSlot, ref.list) + 1u + name.len <= 0xFFFFu)) {
    // The list grows in place: a long list is not copied for every name a CALL adds.
    st = DynStrAppend(kVarNameSlot, ref.list, _lit(","), name);
  } else {
    uint16_t mark = TmpMark(kTmpCurrent);
    StrPair joined = StrJoin(DynStrGet(kVarNameSlot, ref.list), _lit(","), name);
    st = StrIsStatus(joined) ? StrStatus(joined) : DynStrSet(kVarNameSlot, ref.list, joined);
    TmpMark(mark);
  }
  if (st == kStatusOk) {
    ref.index = items;
    _varIndexAppend(ref.list, name, back);
    _varElementFor(ref.list, items);
  }
  return ref;
}

}  // namespace

VarRef VarAdd(StrPair name, VarRef ref) {
  if (!StrIsStatus(name) && name.len != 0 && ref.list < kVarLists && VarFind(name).index != kVarNoIndex) {
    ref.index = kVarNoIndex;
    return ref;
  }
  return _varAddMissing(name, ref);
}

VarRef VarAdd(StrPair name) { return VarAdd(name, VarFind(name)); }

Status VarAssign(StrPair name, StrPair value) { return VarAssignKept(name, value, nullptr); }

Status VarAssignKept(StrPair name, StrPair value, VarFound* kept) {
  uint16_t mark = TmpMark(kTmpCurrent);
  Status status = kStatusDataError;
  StrPair copy = kStrEmpty;
  HookVarFn hook = HookGet<kHookVarAccess>();
  if (_varStartsWith(name, '_') && hook != nullptr) {
    copy = TmpPush(value);
    status = StrIsStatus(copy) ? StrStatus(copy) : StrStatus(hook(name, kHookVarWrite));
  }
  // The store takes the name when the hook is empty, the name is no "_" name, or the hook
  // does not know it.
  if (status == kStatusDataError) status = _varStore(name, value, &copy, kept);
  if (status == kStatusOk) {
    TmpReturn(mark, copy);
    return kStatusOk;
  }
  TmpMark(mark);
  return ErrSet(1, kModVarNmAssign, status, status);
}

namespace {
bool _varOverwrite(uint16_t table, uint16_t n, const void* data, uint16_t size);
}  // namespace

Status VarAssignNumberKept(StrPair name, int64_t number, VarFound* kept) {
  const uint16_t kind = kept->generation != 0 ? kept->kind : VarKindOf(name);
  // A "_" name may be the hook's, and _PRECIS is checked against its own range: the usual way.
  if ((kind != kVarKindInt && kind != kVarKindNum) || StrIsStatus(name) || _varStartsWith(name, '_')) {
    const uint16_t mark = TmpMark(kTmpCurrent);
    const Status st = VarAssignKept(name, _varNumPair(number), kept);
    TmpMark(mark);
    return st;
  }
  Status status = kStatusOk;
  int16_t whole = 0;
  if (kind == kVarKindInt) status = _varInt16(_varRound(number, VarPrecisScale()), &whole);
  if (status == kStatusOk && !TmpHasRoom(1, sizeof(int64_t))) status = kStatusOutOfMemory;
  if (status == kStatusOk) {
    VarRef ref = _varFindKept(name, kept);
    if (ref.index == kVarNoIndex) {
      ref = _varAddMissing(name, ref);
      if (ref.index == kVarNoIndex) status = kStatusVarNameError;
    }
    if (status == kStatusOk) {
      const bool stored = kind == kVarKindInt
                              ? _varOverwrite(kTabInts, ref.index, &whole, sizeof whole) ||
                                    VarTableSet(kTabInts, ref.index, &whole, sizeof whole) != nullptr
                              : _varOverwrite(kTabNums, ref.index, &number, sizeof number) ||
                                    VarTableSet(kTabNums, ref.index, &number, sizeof number) != nullptr;
      if (!stored) status = kStatusOutOfMemory;
    }
  }
  return status == kStatusOk ? kStatusOk : ErrSet(1, kModVarNmAssign, status, status);
}

Status VarAssignInt(StrPair name, int16_t value) {
  int64_t number = _varIntToNum(value);
  return VarAssign(name, _varNumPair(number));
}

Status VarPush(StrPair name) { return VarPushKept(name, nullptr); }

Status VarPushKept(StrPair name, VarFound* kept) {
  uint16_t mark = TmpMark(kTmpCurrent);
  uint16_t kind = VarKindOf(name);

  HookVarFn hook = HookGet<kHookVarAccess>();
  if (_varStartsWith(name, '_') && hook != nullptr) {
    StrPair answer = hook(name, kHookVarRead);
    Status st = StrStatus(answer);
    if (st != kStatusDataError) {
      if (st != kStatusOk) {
        TmpMark(mark);
        return st;
      }
      // The accessor answers texts; turn them into values of the name's kind.
      // (A text that is no number reads as 0, as everywhere in the language.)
      StrPair value;
      int64_t number = 0;
      if (kind == kVarKindInt) {
        number = _varIntToNum(StrToInt(answer));
        value = _varNumPair(number);
      } else if (kind == kVarKindNum) {
        value = NumTextToBin(answer);
      } else if (kind == kVarKindStr) {
        value = answer;
      } else {
        TmpMark(mark);
        return kStatusSyntaxError;
      }
      if (StrIsStatus(value)) {
        TmpMark(mark);
        return StrStatus(value);
      }
      return StrStatus(TmpReturn(mark, value));
    }
  }

  StrPair pushed;
  VarRef ref = kept != nullptr ? _varFindKept(name, kept) : VarFind(name);
  switch (kind) {
    case kVarKindInt: {
      int64_t number = ref.index == kVarNoIndex ? 0 : _varIntToNum(_varIntAt(ref.index));
      pushed = TmpReturn(mark, _varNumPair(number));
      break;
    }
    case kVarKindNum: {
      int64_t number = ref.index == kVarNoIndex ? 0 : VarNumGet(ref.index);
      pushed = TmpReturn(mark, _varNumPair(number));
      break;
    }
    case kVarKindStr: {
      static constexpr StrPair kBuiltins[] = {{"\r\n", 2}, {"\t", 1}, {"\\", 1}, {"", 0}};
      uint16_t builtin = _varBuiltinName(name);
      if (builtin != 0) {
        pushed = TmpReturn(mark, kBuiltins[builtin - 1]);
      } else {
        pushed = TmpReturn(mark, ref.index == kVarNoIndex ? kStrEmpty : VarStrGet(ref.index));
      }
      break;
    }
    default:
      TmpMark(mark);
      return kStatusSyntaxError;
  }
  return StrStatus(pushed);
}

Status VarFormatLookup(int16_t n, char* type, int16_t* number) {
  char text[16];
  int len = std::snprintf(text, sizeof text, "_V%d$", n);
  StrPair name{text, static_cast<uint16_t>(len)};
  VarRef ref = VarFind(name);
  if (ref.index == kVarNoIndex) return kStatusVariableScreenField;
  StrPair value = VarStrGet(ref.index);
  *type = value.len > 0 ? value.ptr[0] : '\0';
  *number = StrToInt(StrMid(value, 1, 0xFFFF));
  return kStatusOk;
}

int64_t VarNumberAt(uint16_t kind, uint16_t index, int64_t scale) {
  return kind == kVarKindInt ? static_cast<int64_t>(_varIntAt(index)) * scale : VarNumGet(index);
}

namespace {

// VarTableSet of an element the table has already, or of the one after its last within its
// block, of its own size: written where it lies (from outside the table). False leaves the
// element to VarTableSet.
bool _varOverwrite(uint16_t table, uint16_t n, const void* data, uint16_t size) {
  VarTable* t = _varRootGet(table);
  if (t == nullptr || n > t->count || n >= t->room || t->elemSize != size) return false;
  uint8_t* elem = t->data + static_cast<size_t>(n) * size;
  // The two sizes numbers come in, each copied as one word.
  if (size == sizeof(int64_t)) {
    std::memcpy(elem, data, sizeof(int64_t));
  } else if (size == sizeof(int16_t)) {
    std::memcpy(elem, data, sizeof(int16_t));
  } else {
    std::memcpy(elem, data, size);
  }
  if (n == t->count) t->count = static_cast<uint16_t>(n + 1);
  return true;
}

}  // namespace

Status VarNumberSetAt(uint16_t kind, uint16_t index, int64_t number, int64_t scale) {
  if (kind == kVarKindNum) {
    if (_varOverwrite(kTabNums, index, &number, sizeof number)) return kStatusOk;
    return VarTableSet(kTabNums, index, &number, sizeof number) ? kStatusOk : kStatusOutOfMemory;
  }
  // _PRECIS takes only the scales the numbers can follow; VarAssign checks that.
  if (kind != kVarKindInt || index == kSysPrecis) return kStatusDimStructError;
  int16_t whole = 0;
  if (Status st = _varInt16(_varRound(number, scale), &whole); st != kStatusOk) return st;
  if (_varOverwrite(kTabInts, index, &whole, sizeof whole)) return kStatusOk;
  return VarTableSet(kTabInts, index, &whole, sizeof whole) ? kStatusOk : kStatusOutOfMemory;
}

uint32_t VarStoreShape() { return gStoreShape; }

uint8_t* VarNumberPlace(uint16_t kind, uint16_t index) {
  if (kind == kVarKindInt && index == kSysPrecis) return nullptr;
  if (kind != kVarKindInt && kind != kVarKindNum) return nullptr;
  VarTable* t = _varRootGet(kind == kVarKindInt ? kTabInts : kTabNums);
  const uint16_t size = kind == kVarKindInt ? sizeof(int16_t) : sizeof(int64_t);
  if (t == nullptr || index >= t->count || t->elemSize != size) return nullptr;
  return t->data + static_cast<size_t>(index) * size;
}

Status VarNumberPut(uint16_t kind, uint8_t* place, int64_t number, int64_t scale) {
  if (kind == kVarKindNum) {
    std::memcpy(place, &number, sizeof number);
    return kStatusOk;
  }
  int16_t whole = 0;
  if (Status st = _varInt16(_varRound(number, scale), &whole); st != kStatusOk) return st;
  std::memcpy(place, &whole, sizeof whole);
  return kStatusOk;
}

int64_t VarNumGet(uint16_t n) {
  const void* at = VarTableAt(kTabNums, n);
  if (at == nullptr) return 0;
  int64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

int64_t VarNumSet(uint16_t n, int64_t value) {
  VarTableSet(kTabNums, n, &value, sizeof value);
  return value;
}

StrPair VarStrGet(uint16_t n) { return DynStrGet(kVarValueSlot, n); }

StrPair VarStrSet(uint16_t n, StrPair text) {
  if (n > DynStrCount(kVarValueSlot)) return _statusPair(kStatusStrOutBound);
  Status st = DynStrSet(kVarValueSlot, n, text);
  if (st != kStatusOk) return _statusPair(st);
  return DynStrGet(kVarValueSlot, n);
}

// Arrays -------------------------------------------------------------------------

uint16_t VarArrayKindOf(StrPair name) {
  if (!StrIsStatus(name) && name.len > 0 && name.ptr[name.len - 1] == '(') {
    name.len = static_cast<uint16_t>(name.len - 1);
  }
  return VarKindOf(name);
}

Status VarArrayDim(uint16_t index, uint16_t kind, uint16_t count, const int16_t* bounds) {
  if (count > kVarArrayMaxDims) return kStatusDimStructError;
  if (kind != kVarKindStr) return VarArrayDimWith(index, kind, count, bounds, kStrEmpty);
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair init = _varArgPop();
  Status st = StrIsStatus(init) ? StrStatus(init) : VarArrayDimWith(index, kind, count, bounds, init);
  TmpMark(mark);
  return st;
}

Status VarArrayDimWith(uint16_t index, uint16_t kind, uint16_t count, const int16_t* bounds,
                       StrPair init) {
  if (count > kVarArrayMaxDims) return kStatusDimStructError;
  ArrayDesc desc{};
  desc.kind = kind;
  desc.dimCount = count;
  switch (kind) {
    case kVarKindInt: desc.elemSize = sizeof(int16_t); break;
    case kVarKindNum: desc.elemSize = sizeof(int64_t); break;
    case kVarKindStr:
      if (StrIsStatus(init)) return StrStatus(init);
      desc.elemSize = init.len;
      break;
    default: return kStatusIncompatibleTypes;
  }
  // Counts and sizes in 64 bits, so that no product wraps into a small, wrong array.
  uint64_t elements = 1;
  for (uint16_t i = 0; i < count; ++i) {
    int32_t size = static_cast<int32_t>(bounds[i]) + 1;
    if (size < 1) return kStatusSyntaxError;
    desc.dims[i] = static_cast<uint16_t>(size);
    elements *= static_cast<uint64_t>(size);
    if (elements > 0xFFFFFFFFu) return kStatusDimStructError;
  }
  if (elements == 1 || desc.elemSize == 0) return kStatusSyntaxError;
  uint64_t bytes = elements * desc.elemSize;
  if (bytes > kVarArrayMaxBytes) return kStatusOutOfMemory;
  desc.count = static_cast<uint32_t>(elements);

  desc.block = static_cast<uint8_t*>(MemAlloc(kVarArrayOwner, static_cast<uint32_t>(bytes)));
  if (desc.block == nullptr) return kStatusOutOfMemory;
  if (kind == kVarKindStr) {  // every string element starts as the DIM string
    for (uint32_t i = 0; i < desc.count; ++i) {
      std::memcpy(desc.block + static_cast<size_t>(i) * desc.elemSize, init.ptr, desc.elemSize);
    }
  }
  ArrayDesc old{};
  bool hadOld = _varArrayDesc(index, &old);
  if (VarTableSet(kTabArrays, index, &desc, sizeof desc) == nullptr) {
    MemFree(kVarArrayOwner, desc.block);
    return kStatusOutOfMemory;
  }
  if (hadOld) MemFree(kVarArrayOwner, old.block);
  return kStatusOk;
}

Status VarArrayAutoDim(StrPair name, uint16_t count, const int16_t* bounds) {
  VarRef ref = VarFind(name);
  if (ref.kind != kVarKindArray || ref.index != kVarNoIndex) return kStatusVarNameError;
  uint16_t kind = VarArrayKindOf(name);
  uint16_t mark = TmpMark(kTmpCurrent);
  // No DIM gave a string array made this way its element: each is a text of blanks.
  StrPair init = kind == kVarKindStr ? TmpAlloc(kVarAutoStrLength, ' ') : kStrEmpty;
  if (StrIsStatus(init)) return StrStatus(init);
  // Keep the list as it was, so that a failed dimension leaves the name undefined.
  StrPair before = TmpPush(DynStrGet(kVarNameSlot, kVarListArray));
  if (StrIsStatus(before)) {
    TmpMark(mark);
    return StrStatus(before);
  }
  ref = VarAdd(name, ref);
  if (ref.index == kVarNoIndex) {
    TmpMark(mark);
    return kStatusVarNameError;
  }
  Status st = VarArrayDimWith(ref.index, kind, count, bounds, init);
  if (st != kStatusOk) DynStrSet(kVarNameSlot, kVarListArray, before);
  TmpMark(mark);
  return st;
}

Status VarArrayAt(uint16_t array, uint16_t count, const int16_t* subs, VarElem* out) {
  ArrayDesc desc;
  if (!_varArrayDesc(array, &desc)) return kStatusDataOutBound;
  return VarArrayAtDesc(desc, count, subs, out);
}

Status VarArrayAtDesc(const ArrayDesc& desc, uint16_t count, const int16_t* subs, VarElem* out) {
  if (count > kVarArrayMaxDims) return kStatusDimStructError;
  // Only the combined position is bounded: a subscript beyond its own dimension reaches into
  // the next row, as long as the position stays inside the array.
  int64_t position = 0;
  int64_t factor = 1;
  for (uint16_t i = count; i-- > 0;) {
    position += static_cast<int64_t>(subs[i]) * factor;
    factor *= desc.dims[i] != 0 ? desc.dims[i] : 1;
  }
  if (position < 0 || position >= static_cast<int64_t>(desc.count)) return kStatusDataOutBound;
  out->ptr = desc.block + static_cast<size_t>(position) * desc.elemSize;
  out->size = desc.elemSize;
  return kStatusOk;
}

int64_t VarElemNumber(uint16_t kind, VarElem elem) {
  if (kind == kVarKindInt) {
    int16_t v;
    std::memcpy(&v, elem.ptr, sizeof v);
    return _varIntToNum(v);
  }
  int64_t number;
  std::memcpy(&number, elem.ptr, sizeof number);
  return number;
}

Status VarElemNumberSet(uint16_t kind, VarElem elem, int64_t number) {
  ArrayDesc desc{};
  desc.kind = kind;
  desc.elemSize = elem.size;
  return _varElemPut(desc, elem.ptr, _varNumPair(number));
}

Status VarElemNumberSetAt(uint16_t kind, VarElem elem, int64_t number, int64_t scale) {
  if (kind == kVarKindNum && elem.size == sizeof number) {
    std::memcpy(elem.ptr, &number, sizeof number);
    return kStatusOk;
  }
  if (kind == kVarKindInt && elem.size == sizeof(int16_t)) {
    int16_t v;
    if (Status st = _varInt16(VarDivScale(number, scale), &v); st != kStatusOk) return st;
    std::memcpy(elem.ptr, &v, sizeof v);
    return kStatusOk;
  }
  return VarElemNumberSet(kind, elem, number);
}

const ArrayDesc* VarArrayDescOf(uint16_t array) {
  const auto* desc = static_cast<const ArrayDesc*>(VarTableAt(kTabArrays, array));
  return desc != nullptr && desc->block != nullptr ? desc : nullptr;
}

Status VarArrayGet(StrPair name, uint16_t count, const int16_t* subs) {
  return VarArrayGetKept(name, count, subs, nullptr);
}

Status VarArrayGetKept(StrPair name, uint16_t count, const int16_t* subs, VarFound* kept) {
  VarRef ref = kept != nullptr ? _varFindKept(name, kept) : VarFind(name);
  if (ref.kind != kVarKindArray) return kStatusSyntaxError;
  if (ref.index == kVarNoIndex) {
    if (Status st = VarArrayAutoDim(name, count, subs); st != kStatusOk) return st;
    ref = kept != nullptr ? _varFindKept(name, kept) : VarFind(name);
    if (ref.index == kVarNoIndex) return kStatusInternal;
  }
  VarElem elem;
  if (Status st = VarArrayAt(ref.index, count, subs, &elem); st != kStatusOk) return st;
  ArrayDesc desc;
  _varArrayDesc(ref.index, &desc);
  StrPair pushed;
  if (desc.kind == kVarKindInt) {
    int16_t v;
    std::memcpy(&v, elem.ptr, sizeof v);
    int64_t number = _varIntToNum(v);
    pushed = TmpPush(_varNumPair(number));
  } else {
    pushed = TmpPush(StrPair{reinterpret_cast<const char*>(elem.ptr), elem.size});
  }
  return StrStatus(pushed);
}

Status VarArrayPut(StrPair name, StrPair value, uint16_t count, const int16_t* subs) {
  return VarArrayPutKept(name, value, count, subs, nullptr);
}

Status VarArrayPutKept(StrPair name, StrPair value, uint16_t count, const int16_t* subs, VarFound* kept) {
  uint16_t array;
  ArrayDesc desc;
  if (Status st = _varArrayOf(name, &array, &desc, kept); st != kStatusOk) return st;
  VarElem elem;
  if (Status st = VarArrayAt(array, count, subs, &elem); st != kStatusOk) return st;
  if (Status st = _varElemPut(desc, elem.ptr, value); st != kStatusOk) return st;
  return StrStatus(TmpPush(value));
}

Status VarArrayFill(StrPair name, StrPair value, uint32_t from, uint32_t to) {
  uint16_t array;
  ArrayDesc desc;
  if (Status st = _varArrayOf(name, &array, &desc); st != kStatusOk) return st;
  if (to > desc.count) to = desc.count;
  for (uint32_t i = from; i < to; ++i) {
    Status st = _varElemPut(desc, desc.block + static_cast<size_t>(i) * desc.elemSize, value);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status VarArrayElement(StrPair name, uint32_t index, VarElem* out) {
  uint16_t array;
  ArrayDesc desc;
  if (Status st = _varArrayOf(name, &array, &desc); st != kStatusOk) return st;
  if (index >= desc.count) return kStatusDataOutBound;
  out->ptr = desc.block + static_cast<size_t>(index) * desc.elemSize;
  out->size = desc.elemSize;
  return kStatusOk;
}

Status VarArraySet(StrPair name, uint32_t index, int64_t value) {
  uint8_t* elem;
  if (Status st = _varNumElement(name, index, &elem); st != kStatusOk) return st;
  std::memcpy(elem, &value, sizeof value);
  return kStatusOk;
}

Status VarArrayAdd(StrPair name, uint32_t index, int64_t amount) {
  uint8_t* elem;
  if (Status st = _varNumElement(name, index, &elem); st != kStatusOk) return st;
  int64_t sum;
  std::memcpy(&sum, elem, sizeof sum);
  if (__builtin_add_overflow(sum, amount, &sum)) return kStatusExpCalcError;
  std::memcpy(elem, &sum, sizeof sum);
  return kStatusOk;
}

bool VarAccumEnsure(StrPair name) {
  if (StrIsStatus(name) || name.len == 0 || name.ptr[name.len - 1] != '(') return false;
  StrPair bare{name.ptr, static_cast<uint16_t>(name.len - 1)};
  uint16_t code = _varFnCode(bare);
  if (code == 0) return false;
  if (code != 1) return true;
  StrPair accum = _lit("_#(");
  VarRef ref = VarFind(accum);
  const int16_t bound = kVarAccumBound;
  if (ref.index == kVarNoIndex) return VarArrayAutoDim(accum, 1, &bound) == kStatusOk;
  if (VarArrayDescOf(ref.index) != nullptr) return true;
  return VarArrayDimWith(ref.index, kVarKindNum, 1, &bound, kStrEmpty) == kStatusOk;
}

Status VarArrayFreeAll() { return _varArrayFreeFrom(0); }

// Local variables ------------------------------------------------------------------

VarScope VarSnapshot() {
  VarScope scope{};
  // In step once for all lists.
  scope.layout = VarNamesLayout();
  DynStrLengths(kVarNameSlot, 0, kVarLists, scope.listLen);
  for (uint16_t k = 0; k < kVarLists; ++k) {
    const NameIndex& index = scope.layout != 0 ? gNameIndex[k] : _varIndex(k);
    scope.listItems[k] = static_cast<uint16_t>(index.names.size());
    scope.lastStamp[k] = index.stamps.empty() ? 0 : index.stamps.back();
  }
  scope.ints = VarTableCount(kTabInts, kVarTableCountOf);
  scope.nums = VarTableCount(kTabNums, kVarTableCountOf);
  scope.arrays = VarTableCount(kTabArrays, kVarTableCountOf);
  scope.strings = DynStrCount(kVarValueSlot);
  return scope;
}

namespace {

// Whether the lists, cut back, hold the very names they held at the snapshot: as many names,
// and each list's last one put there before the snapshot and never cut since (names are only
// appended and cut from the end, so the ones before it stayed too).
bool _varLayoutBack(const VarScope& scope) {
  if (scope.layout == 0 || gNameGeneration != DynStrGeneration(kVarNameSlot)) return false;
  for (uint16_t k = 0; k < kVarLists; ++k) {
    const NameIndex& index = gNameIndex[k];
    if (index.names.size() != scope.listItems[k]) return false;
    if ((index.stamps.empty() ? 0 : index.stamps.back()) != scope.lastStamp[k]) return false;
  }
  return true;
}

// *back: whether the lists are back to the very names of the snapshot (_varLayoutBack).
Status _varRestoreNames(const VarScope& scope, bool* back) {
  *back = false;
  bool cut = false;
  uint16_t lengths[kVarLists];
  DynStrLengths(kVarNameSlot, 0, kVarLists, lengths);
  for (uint16_t k = 0; k < kVarLists; ++k) {
    const uint16_t len = lengths[k];
    if (len < scope.listLen[k]) return kStatusInternal;
    if (len == scope.listLen[k]) continue;
    // When the snapshot's length ends exactly after its last name, the cut list holds the
    // index's first names and the index follows by dropping the rest; otherwise it is rebuilt.
    const NameIndex& index = _varIndex(k);
    const uint16_t items = scope.listItems[k];
    bool whole = index.names.size() >= items && (items == 0 ? scope.listLen[k] == 0 : index.ends[items - 1] == scope.listLen[k]);
    // Cut in place: the names kept are not copied.
    Status st = DynStrCut(kVarNameSlot, k, scope.listLen[k]);
    if (st != kStatusOk) return st;
    // Cut elsewhere than after a name, the index is made again by the next lookup (the next
    // list's, at the latest), and with it a layout of its own.
    if (whole) _varIndexCut(k, items);
    cut = true;
  }
  *back = _varLayoutBack(scope);
  if (cut && *back) gLayout = scope.layout;
  return kStatusOk;
}

}  // namespace

Status VarRestore(const VarScope& scope) {
  bool namesBack = false;
  if (Status st = _varRestoreNames(scope, &namesBack); st != kStatusOk) return st;
  // Elements cut from a table's end leave the others where they lay. The shape stays as it is
  // when no name is left at a cut element's index (the names were cut back first): a place
  // kept there is used only at a layout where its name is defined again, and a name put back
  // within the block gets its element at once (_varElementFor). A cut element whose name
  // stays (more names than elements at the snapshot) moves the shape.
  auto unnamed = [&scope, namesBack](uint16_t list, uint16_t count) {
    return namesBack && count >= scope.listItems[list];
  };
  const bool arraysKeep = unnamed(kVarListArray, scope.arrays);
  const bool numsKeep = unnamed(kVarListNum, scope.nums);
  const bool intsKeep = unnamed(kVarListInt, scope.ints);
  while (VarTableCount(kTabArrays, kVarTableCountOf) > scope.arrays) {
    auto last = static_cast<uint16_t>(VarTableCount(kTabArrays, kVarTableCountOf) - 1);
    if (Status st = _varArrayFreeFrom(last); st != kStatusOk) return st;
    if (Status st = _varTableRemove(kTabArrays, last, arraysKeep); st != kStatusOk) return st;
  }
  if (Status st = _varTableCutTo(kTabNums, scope.nums, numsKeep); st != kStatusOk) return st;
  if (Status st = _varTableCutTo(kTabInts, scope.ints, intsKeep); st != kStatusOk) return st;
  if (DynStrCount(kVarValueSlot) > scope.strings) return DynStrPopTo(kVarValueSlot, scope.strings);
  return kStatusOk;
}

// Life cycle ----------------------------------------------------------------------

Status VarStoreInit() {
  if (Status st = DynStrInit(); st != kStatusOk) return st;
  if (VarRootCreate() != kStatusOk) return kStatusStructMemError;
  StrPair list = _lit(kVarSysList);
  uint16_t items = StrListCount(list, ',');
  for (uint16_t n = 1; n <= items; ++n) {
    uint16_t mark = TmpMark(kTmpCurrent);
    StrPair item = StrListItem(list, ',', n);
    uint16_t eq = StrFindChar(item, '=', kQuotePlain);
    StrPair name = eq == kNotFound ? item : StrMid(item, 0, eq);
    StrPair text = eq == kNotFound ? kStrEmpty : StrMid(item, eq + 1, 0xFFFF);
    Status st;
    if (VarKindOf(name) == kVarKindStr) {
      st = VarAssign(name, text);
    } else {
      // Converted at the scale in force when the variable is made: _PRECIS itself is made
      // at scale 1, the variables after it at its default.
      Status conv = kStatusOk;
      int64_t number = NumFromText(text, &conv);
      st = conv != kStatusOk ? conv : VarAssign(name, _varNumPair(number));
    }
    TmpMark(mark);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

uint16_t VarStoreFree() {
  if (Status st = VarArrayFreeAll(); st != kStatusOk) return st;
  if (Status st = VarTableFreeAll(); st != kStatusOk) return st;
  return DynStrFree();
}

}  // namespace rt

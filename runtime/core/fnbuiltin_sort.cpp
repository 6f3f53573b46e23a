// SORT$: sorted lists for procedures, kept in a table of the runtime and named by handles that
// carry a slot and a generation, and the one-call sort of a separated list. Owns the list table.
#include <array>
#include <cstdio>
#include <cstring>

#include "runtime/core/dynstr.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/fnbuiltin_parts.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/sortlist.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

struct SortEntry {
  SortList list;
  uint32_t generation;  // 0: the slot is free
};

std::array<SortEntry, kFnSortLists> gSortLists{};
// Generations are never reused while the counter lasts, so a handle of a killed list does not
// come back to life when its slot is taken again.
uint32_t gSortNextGeneration = 1;

constexpr char kHandlePrefix[] = "SL";
constexpr StrPair kVerbs = fnbuiltin::Lit("NEW,ADD,MOVE,GET,KILL");
enum SortVerb : uint16_t { kVerbNone = 0, kVerbNew, kVerbAdd, kVerbMove, kVerbGet, kVerbKill };

// The toolbar verbs by which MOVE steps the cursor, with the move bits of each (the low byte of
// the record layer's navigation codes; SortListMove reads bits 0x34 of them).
constexpr StrPair kNavVerbs = fnbuiltin::Lit("NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL");
constexpr uint8_t kNavMoves[] = {0x01, 0x24, 0x16, 0x00, 0x12, 0x20, 0x40, 0x00, 0x00,
                                 0x42, 0x42, 0xFF, 0x46, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

StrPair _handleText(uint16_t slot, uint32_t generation) {
  char text[kFnSortHandleLen + 1];
  std::snprintf(text, sizeof text, "%s%04X%08X", kHandlePrefix, static_cast<unsigned>(slot),
                static_cast<unsigned>(generation));
  return TmpPush(StrPair{text, kFnSortHandleLen});
}

bool _hexValue(StrPair text, uint16_t from, uint16_t digits, uint32_t* out) {
  uint32_t v = 0;
  for (uint16_t i = from; i < from + digits; ++i) {
    char c = text.ptr[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    v = v * 16 + d;
  }
  *out = v;
  return true;
}

// The live list a handle names; null for a text that is no handle, or one of a list that was
// killed or whose slot holds another list now.
SortEntry* _resolve(StrPair handle) {
  if (handle.len != kFnSortHandleLen || std::memcmp(handle.ptr, kHandlePrefix, 2) != 0) return nullptr;
  uint32_t slot = 0;
  uint32_t generation = 0;
  if (!_hexValue(handle, 2, 4, &slot) || !_hexValue(handle, 6, 8, &generation)) return nullptr;
  if (slot >= kFnSortLists || generation == 0) return nullptr;
  SortEntry& entry = gSortLists[slot];
  return entry.generation == generation ? &entry : nullptr;
}

// The verb of the first argument, read without taking it off the argument stack.
uint16_t _verbOf(const FnArgKinds& kinds) {
  if (kinds.Count() == 0 || kinds.kind[0] != kExpKindString || fnbuiltin::ArgEmpty(1, kinds)) return kVerbNone;
  return StrListFind(kVerbs, DynStrGet(kSlotArgs, kinds.base), ',');
}

// The move code of MOVE's verb: a toolbar verb (upper-cased, with the aliases NEXT, PREVIOUS
// and BOTTOM) or a move code given as a number. 147 for an unknown verb.
Status _moveCode(uint16_t n, const FnArgKinds& kinds, uint16_t* code) {
  StrPair v;
  uint16_t kind = fnbuiltin::ArgValue(n, kinds, kStrEmpty, kExpKindString, &v);
  if (kind >= kStatusFatal) return kind;
  if (kind == kExpKindNumber) {
    *code = static_cast<uint16_t>(NumScaleDown(NumOfBin(v), NumPrecis()));
    return kStatusOk;
  }
  StrPair word = StrCase(v, 1);
  StrPair alias = StrParamValue(fnbuiltin::Lit("NEXT=NXT:PREVIOUS=PRV:BOTTOM=BOT"), word, 0);
  if (!StrIsStatus(word) && word.len != 0 && alias.len != 0) word = alias;
  uint16_t at = StrListFind(kNavVerbs, word, ',');
  if (at == 0) return kStatusSyntaxError;
  *code = kNavMoves[at - 1];
  return kStatusOk;
}

Status _sortNew(const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(2, 4, kinds); st != kStatusOk) return st;
  const bool keyGiven = !fnbuiltin::ArgEmpty(3, kinds);
  int16_t flags = 0, keyWidth = 0, itemWidth = 0;
  if (Status st = fnbuiltin::ArgInt(4, kinds, 0, &flags); st != kStatusOk) return st;
  if (Status st = fnbuiltin::ArgInt(3, kinds, 0, &keyWidth); st != kStatusOk) return st;
  if (Status st = fnbuiltin::ArgInt(2, kinds, 0, &itemWidth); st != kStatusOk) return st;
  const uint16_t item = static_cast<uint16_t>(itemWidth);
  const uint16_t key = keyGiven ? static_cast<uint16_t>(keyWidth) : item;
  if (item == 0 || key == 0) return kStatusSyntaxError;
  uint16_t slot = 0;
  while (slot < kFnSortLists && gSortLists[slot].generation != 0) ++slot;
  if (slot == kFnSortLists) return kStatusDataOutBound;
  SortList list = SortListCreate(item, key, static_cast<uint8_t>(flags & (kSortUnique | kSortDescending)));
  if (list.buffer.status != kStatusOk) return list.buffer.status;
  StrPair handle = _handleText(slot, gSortNextGeneration);
  if (StrIsStatus(handle)) {
    SortListFree(list);
    return StrStatus(handle);
  }
  gSortLists[slot] = SortEntry{list, gSortNextGeneration};
  if (++gSortNextGeneration == 0) gSortNextGeneration = 1;
  return kStatusOk;
}

}  // namespace

uint16_t FnSortLiveCount() {
  uint16_t n = 0;
  for (const SortEntry& e : gSortLists) n = static_cast<uint16_t>(n + (e.generation != 0));
  return n;
}

void FnSortFreeAll() {
  for (SortEntry& e : gSortLists) {
    if (e.generation != 0) SortListFree(e.list);
    e.generation = 0;
  }
}

namespace fnbuiltin {

Status Sort(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  const uint16_t verb = _verbOf(kinds);
  if (verb == kVerbNone) {
    if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
    int16_t flags = 0;
    StrPair list;
    if (Status st = ArgInt(2, kinds, 0, &flags); st != kStatusOk) return st;
    if (Status st = ArgText(1, kinds, kStrEmpty, &list); st != kStatusOk) return st;
    return PushText(SortListText(list, static_cast<uint16_t>(flags)));
  }
  if (verb == kVerbNew) return _sortNew(kinds);
  const uint16_t wanted = verb == kVerbAdd || verb == kVerbMove ? 3 : 2;
  if (Status st = FnArgCheck(wanted, wanted, kinds); st != kStatusOk) return st;
  StrPair item = kStrEmpty;
  uint16_t code = 0;
  if (verb == kVerbAdd) {
    if (Status st = ArgTextOf(3, kinds, kStrEmpty, true, &item); st != kStatusOk) return st;
  } else if (verb == kVerbMove) {
    if (Status st = _moveCode(3, kinds, &code); st != kStatusOk) return st;
  }
  StrPair handle;
  if (Status st = ArgText(2, kinds, kStrEmpty, &handle); st != kStatusOk) return st;
  SortEntry* entry = _resolve(handle);
  if (entry == nullptr) return kStatusSyntaxError;
  switch (verb) {
    case kVerbAdd: {
      Status st = SortListInsert(item, entry->list);
      if (st >= kStatusFatal) return st;
      VarSysSet(kSysIer, static_cast<int16_t>(st));
      return PushText(handle);
    }
    case kVerbMove:
      VarSysSet(kSysIer, static_cast<int16_t>(SortListMove(code, entry->list)));
      return PushText(handle);
    case kVerbGet:
      return PushText(SortListItem(kSortStay, entry->list));
    default:  // KILL
      SortListFree(entry->list);
      entry->generation = 0;
      return PushText(kStrEmpty);
  }
}

}  // namespace fnbuiltin
}  // namespace rt

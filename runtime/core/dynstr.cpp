// Numbered string slots in one shared block: the 39 entry counts, then the lengths of all
// entries in slot order, then their texts back to back in the same order. Any change moves
// the lengths and texts behind it. Beside the block: where each slot starts and where each
// entry's text starts, kept up to date by every change, and each slot's change generation.
#include "runtime/core/dynstr.h"

#include <cstring>
#include <string>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace rt {

namespace {

constexpr uint32_t kCountsOffset = 0;
constexpr uint32_t kLengthsOffset = kCountsOffset + kDynStrSlots * 2u;
constexpr uint32_t kTextsOffset = kLengthsOffset + kDynStrMaxEntries * 2u;
constexpr uint32_t kTextArea = kDynStrBlockSize - kTextsOffset;
constexpr uint16_t kFirstHotSlot = 30;

struct DynStrTable {
  uint8_t* block = nullptr;  // owner 1
  uint16_t total = 0;        // entries of all slots
  uint32_t textTotal = 0;    // bytes of all texts
};

DynStrTable gSlots;

// A short text pushed on the argument stack (slot 35) waits here until that slot changes
// otherwise: a CALL pushes its argument and its LOCALVARS takes it off again, and moving the
// lengths and texts behind the slot twice per call would cost more than the rest of the call.
// It reads, counts and pops as the slot's top entry, and every room check counts it as stored
// (where each slot's entries and texts lie in the block is seen by no caller, since a pair read
// from a slot holds only until the next change), so every change succeeds or fails as it would
// with the text in the block. A change of the slot itself first puts it into the block.
constexpr uint16_t kHeldMax = 16;

struct HeldPush {
  bool active = false;
  uint16_t len = 0;
  char bytes[kHeldMax] = {};
};

HeldPush gHeld;

// A few bytes appended to the end of one entry wait the same way, until that slot changes
// otherwise: a CALL's local adds its name to a variable list and the scope's end cuts it off
// again, and each would move every text behind the list. Read, the entry is its text in the
// block followed by these bytes, copied together into a view of its own that no change of the
// block moves; its length is read without the copy.
constexpr uint16_t kTailMax = 64;

struct PendingTail {
  bool active = false;
  uint16_t slot = 0;
  uint16_t index = 0;
  uint16_t len = 0;
  char bytes[kTailMax] = {};
};

PendingTail gTail;

uint32_t _heldEntries() { return gHeld.active ? 1u : 0u; }
// Bytes that wait outside the block, which every room check counts as stored.
uint32_t _heldBytes() { return (gHeld.active ? gHeld.len : 0u) + (gTail.active ? gTail.len : 0u); }

// Where each slot's first entry lies (the last one is the entry total) and where each entry's
// text begins (the last one is the text total). Every change updates them, so that reading an
// entry never walks the slots before it.
uint32_t gSlotStart[kDynStrSlots + 1];
uint32_t gTextStart[kDynStrMaxEntries + 1];

// Change generations: each slot's is moved by every change of it to a value never used before,
// so a module that keeps something worked out from a slot knows when it no longer holds. The
// counter lives for the process: a fresh block after DynStrFree never repeats an old value.
uint32_t gGeneration = 0;
uint32_t gSlotGeneration[kDynStrSlots];

void _moved(uint16_t slot) { gSlotGeneration[slot] = ++gGeneration; }

void _movedAll() {
  for (uint16_t s = 0; s < kDynStrSlots; ++s) _moved(s);
}

// The block holds 16-bit fields at even offsets; memcpy keeps the reads free of alignment
// and aliasing assumptions.
uint16_t _get16(uint32_t offset) {
  uint16_t v;
  std::memcpy(&v, gSlots.block + offset, 2);
  return v;
}

void _put16(uint32_t offset, uint16_t v) { std::memcpy(gSlots.block + offset, &v, 2); }

uint16_t _count(uint16_t slot) { return _get16(kCountsOffset + slot * 2u); }
void _setCount(uint16_t slot, uint16_t n) { _put16(kCountsOffset + slot * 2u, n); }
uint16_t _length(uint32_t pos) { return _get16(kLengthsOffset + pos * 2u); }
void _setLength(uint32_t pos, uint16_t n) { _put16(kLengthsOffset + pos * 2u, n); }
char* _texts() { return reinterpret_cast<char*>(gSlots.block + kTextsOffset); }

uint32_t _slotStart(uint16_t slot) { return gSlotStart[slot]; }
uint32_t _textOffset(uint32_t pos) { return gTextStart[pos]; }

void _startsClear() {
  std::memset(gSlotStart, 0, sizeof gSlotStart);
  std::memset(gTextStart, 0, sizeof gTextStart);
}

// The block goes with the table when everything is released at once (MemFreeAll with force).
bool _ready() { return gSlots.block != nullptr && MemCreated(); }

bool _inBlock(const char* p) {
  auto* b = reinterpret_cast<const char*>(gSlots.block);
  return _ready() && p >= b && p < b + kDynStrBlockSize;
}

Status _slotRangeError() { return ErrSet(1, kModDynStrings, kStatusStrOutBound, kStatusStrOutBound); }
Status _fullError() { return ErrSet(1, kModStringAssign, kStatusLoadStrError, kStatusStrOutBound); }

Status _set(uint16_t slot, uint16_t index, StrPair text) {
  // StrStatus: a status pair of status 0 still fails (0xFFFF), it must not read as success.
  if (StrIsStatus(text)) return ErrSet(1, kModStringAssign, kStatusLoadStrError, StrStatus(text));
  if (slot >= kDynStrSlots || !_ready()) return _slotRangeError();
  uint32_t start = _slotStart(slot);
  uint32_t pos = start + index;
  // A held push lies before the slots after its own.
  if (pos + (slot > kSlotArgs ? _heldEntries() : 0u) >= kDynStrMaxEntries) return _slotRangeError();

  uint16_t count = _count(slot);
  uint32_t added = index >= count ? static_cast<uint32_t>(index) - count + 1u : 0u;
  uint16_t oldLen = added == 0 ? _length(pos) : 0;
  if (gSlots.total + _heldEntries() + added >= kDynStrMaxEntries) return _fullError();
  if (gSlots.textTotal + _heldBytes() + text.len - oldLen >= kTextArea) return _fullError();

  if (added != 0) {
    // Open zero lengths at the slot's end; their texts are empty, so no text moves.
    uint32_t end = start + count;
    std::memmove(gSlots.block + kLengthsOffset + (end + added) * 2u, gSlots.block + kLengthsOffset + end * 2u,
                 (gSlots.total - end) * 2u);
    std::memset(gSlots.block + kLengthsOffset + end * 2u, 0, added * 2u);
    uint32_t at = gTextStart[end];
    std::memmove(gTextStart + end + added, gTextStart + end, (gSlots.total - end + 1u) * sizeof gTextStart[0]);
    for (uint32_t k = 0; k < added; ++k) gTextStart[end + k] = at;
    for (uint16_t s = static_cast<uint16_t>(slot + 1u); s <= kDynStrSlots; ++s) gSlotStart[s] += added;
    gSlots.total = static_cast<uint16_t>(gSlots.total + added);
    _setCount(slot, static_cast<uint16_t>(index + 1u));
  }

  uint32_t off = _textOffset(pos);
  char* texts = _texts();
  uint32_t tail = gSlots.textTotal - (off + oldLen);
  std::memmove(texts + off + text.len, texts + off + oldLen, tail);
  if (text.len != 0) std::memcpy(texts + off, text.ptr, text.len);
  _setLength(pos, text.len);
  gSlots.textTotal = gSlots.textTotal + text.len - oldLen;
  if (text.len != oldLen) {
    uint32_t delta = static_cast<uint32_t>(text.len) - oldLen;  // wraps for a shorter text, as wanted
    for (uint32_t p = pos + 1u; p <= gSlots.total; ++p) gTextStart[p] += delta;
  }
  _moved(slot);
  return kStatusOk;
}

// Makes an existing entry its first keep bytes followed by a and b (neither in the block): the
// kept bytes stay where they are, and only the texts after the entry move.
Status _splice(uint16_t slot, uint16_t index, uint16_t keep, StrPair a, StrPair b) {
  if (StrIsStatus(a) || StrIsStatus(b)) {
    return ErrSet(1, kModStringAssign, kStatusLoadStrError, StrStatus(StrIsStatus(a) ? a : b));
  }
  if (slot >= kDynStrSlots || !_ready() || index >= _count(slot)) return _slotRangeError();
  uint32_t pos = _slotStart(slot) + index;
  uint16_t oldLen = _length(pos);
  if (keep > oldLen) keep = oldLen;
  uint32_t newLen = static_cast<uint32_t>(keep) + a.len + b.len;
  if (newLen > 0xFFFF) return _fullError();
  if (gSlots.textTotal + _heldBytes() + newLen - oldLen >= kTextArea) return _fullError();
  uint32_t off = _textOffset(pos);
  char* texts = _texts();
  uint32_t tail = gSlots.textTotal - (off + oldLen);
  std::memmove(texts + off + newLen, texts + off + oldLen, tail);
  if (a.len != 0) std::memcpy(texts + off + keep, a.ptr, a.len);
  if (b.len != 0) std::memcpy(texts + off + keep + a.len, b.ptr, b.len);
  _setLength(pos, static_cast<uint16_t>(newLen));
  gSlots.textTotal = gSlots.textTotal + newLen - oldLen;
  if (newLen != oldLen) {
    uint32_t delta = newLen - oldLen;  // wraps for a shorter text, as wanted
    for (uint32_t p = pos + 1u; p <= gSlots.total; ++p) gTextStart[p] += delta;
  }
  _moved(slot);
  return kStatusOk;
}

// Removes an existing entry.
void _remove(uint16_t slot, uint16_t index) {
  uint32_t pos = _slotStart(slot) + index;
  uint32_t off = _textOffset(pos);
  uint16_t len = _length(pos);
  char* texts = _texts();
  std::memmove(texts + off, texts + off + len, gSlots.textTotal - (off + len));
  std::memmove(gSlots.block + kLengthsOffset + pos * 2u, gSlots.block + kLengthsOffset + (pos + 1u) * 2u,
               (gSlots.total - pos - 1u) * 2u);
  _setCount(slot, static_cast<uint16_t>(_count(slot) - 1u));
  for (uint32_t q = pos; q < gSlots.total; ++q) gTextStart[q] = gTextStart[q + 1u] - len;
  for (uint16_t s = static_cast<uint16_t>(slot + 1u); s <= kDynStrSlots; ++s) --gSlotStart[s];
  gSlots.total = static_cast<uint16_t>(gSlots.total - 1u);
  gSlots.textTotal -= len;
  _moved(slot);
}

uint16_t _topIndex(uint16_t slot, uint16_t count) {
  return slot >= kDynStrFirstQueue ? 0 : static_cast<uint16_t>(count - 1u);
}

// Held push ---------------------------------------------------------------------

bool _held() { return gHeld.active && _ready(); }

// Puts the held text into the block, as the push it stands for would have (the slot's
// generation moved then, not now). Every change since counted its room, so it fits.
void _settle() {
  if (!gHeld.active) return;
  gHeld.active = false;
  if (!_ready()) return;
  const uint32_t generation = gSlotGeneration[kSlotArgs];
  _set(kSlotArgs, _count(kSlotArgs), StrPair{gHeld.bytes, gHeld.len});
  gSlotGeneration[kSlotArgs] = generation;
}

// Holds a push of text on slot 35 when _set would take it; false leaves it to _set.
bool _hold(StrPair text) {
  // A text from the block itself goes the usual way, through DynStrSet's copy.
  if (StrIsStatus(text) || text.len > kHeldMax || !_ready() || (text.len != 0 && _inBlock(text.ptr))) return false;
  _settle();
  // _set's own checks for an entry appended to the slot.
  const uint32_t pos = _slotStart(kSlotArgs) + _count(kSlotArgs);
  if (pos >= kDynStrMaxEntries || gSlots.total + 1u >= kDynStrMaxEntries) return false;
  if (gSlots.textTotal + _heldBytes() + text.len >= kTextArea) return false;
  // The text may be the held one itself, read back and pushed again.
  if (text.len != 0) std::memmove(gHeld.bytes, text.ptr, text.len);
  gHeld.len = text.len;
  gHeld.active = true;
  _moved(kSlotArgs);
  return true;
}

bool _tailAt(uint16_t slot, uint16_t index) { return gTail.active && gTail.slot == slot && gTail.index == index; }

// Puts the waiting bytes at the end of their entry in the block (as _settle does a held push).
void _settleTail() {
  if (!gTail.active) return;
  gTail.active = false;
  if (!_ready()) return;
  const uint32_t generation = gSlotGeneration[gTail.slot];
  const uint16_t len = _length(_slotStart(gTail.slot) + gTail.index);
  _splice(gTail.slot, gTail.index, len, StrPair{gTail.bytes, gTail.len}, kStrEmpty);
  gSlotGeneration[gTail.slot] = generation;
}

// Before a change of slot other than one that the waiting pieces stand for.
void _settleFor(uint16_t slot) {
  if (slot == kSlotArgs) _settle();
  if (gTail.active && gTail.slot == slot) _settleTail();
}

// DynStrAppend of sep and text (now the entry's whole length) as waiting bytes, when _splice
// would take them; false leaves them to it.
bool _tailAppend(uint16_t slot, uint16_t index, uint16_t now, StrPair sep, StrPair text) {
  if (slot >= kDynStrSlots || !_ready() || index >= _count(slot)) return false;
  if ((sep.len != 0 && _inBlock(sep.ptr)) || (text.len != 0 && _inBlock(text.ptr))) return false;
  if (gTail.active && !_tailAt(slot, index)) return false;
  const uint32_t added = static_cast<uint32_t>(sep.len) + text.len;
  const uint32_t waiting = gTail.active ? gTail.len : 0u;
  if (waiting + added > kTailMax || now + added > 0xFFFF) return false;
  if (gSlots.textTotal + _heldBytes() + added >= kTextArea) return false;
  // A separator and a name, a few bytes each.
  char* to = gTail.bytes + waiting;
  for (uint16_t k = 0; k < sep.len; ++k) *to++ = sep.ptr[k];
  for (uint16_t k = 0; k < text.len; ++k) *to++ = text.ptr[k];
  gTail.slot = slot;
  gTail.index = index;
  gTail.len = static_cast<uint16_t>(waiting + added);
  gTail.active = true;
  _moved(slot);
  return true;
}

}  // namespace

// Start and end ---------------------------------------------------------------

Status DynStrInit() {
  if (_ready()) return kStatusUndefinedWarning;
  gSlots = DynStrTable{};
  Status status = MemInit();
  // The block table may have been created already by the program itself.
  if (status != kStatusOk && status != kStatusUndefinedWarning) return status;
  static_assert(kTextsOffset < kDynStrBlockSize, "the counts and lengths must fit the block");
  auto* block = static_cast<uint8_t*>(MemAlloc(kOwnerStringSlots, kDynStrBlockSize));
  if (block == nullptr) return ErrSet(1, kModStringInit, kStatusOutOfMemory, kStatusOutOfMemory);
  gSlots = DynStrTable{block, 0, 0};
  gHeld.active = false;
  gTail.active = false;
  _startsClear();
  _movedAll();
  return kStatusOk;
}

uint16_t DynStrFree() {
  gHeld.active = false;
  gTail.active = false;
  uint16_t owner = MemFreeAll(false);
  if (owner != kOwnerStringSlots) return owner;
  if (_ready()) {
    Status status = MemFree(kOwnerStringSlots, gSlots.block);
    if (status != kStatusOk) return status;
    gSlots = DynStrTable{};
    _startsClear();
    _movedAll();
  }
  Status status = TmpFree();
  if (status != kStatusOk) return status;
  return MemFreeAll(true);
}

// Entries ---------------------------------------------------------------------

Status DynStrSet(uint16_t slot, uint16_t index, StrPair text) {
  // A text taken from the shared block itself moves while the block changes (a held push put
  // into it first moves it too); work on a copy.
  if (!StrIsStatus(text) && text.len != 0 && _inBlock(text.ptr)) {
    TmpScope scope;
    StrPair copy = TmpPush(text);
    _settleFor(slot);
    Status status = _set(slot, index, copy);
    return status;
  }
  _settleFor(slot);
  return _set(slot, index, text);
}

Status DynStrAppend(uint16_t slot, uint16_t index, StrPair sep, StrPair text) {
  if (StrIsStatus(sep) || StrIsStatus(text)) return _splice(slot, index, 0, sep, text);
  const uint16_t now = DynStrLength(slot, index);
  if (now == 0) sep = kStrEmpty;
  if (slot != kSlotArgs && _tailAppend(slot, index, now, sep, text)) return kStatusOk;
  // A text taken from the shared block itself moves while the block changes; work on a copy.
  TmpScope scope;
  if (sep.len != 0 && _inBlock(sep.ptr)) sep = TmpPush(sep);
  if (text.len != 0 && _inBlock(text.ptr)) text = TmpPush(text);
  _settleFor(slot);
  Status status = _splice(slot, index, now, sep, text);
  return status;
}

Status DynStrCut(uint16_t slot, uint16_t index, uint16_t len) {
  if (_tailAt(slot, index) && _ready()) {
    // Cut within the waiting bytes: the text in the block stays.
    const uint16_t stored = _length(_slotStart(slot) + index);
    if (len >= stored) {
      if (len - stored < gTail.len) gTail.len = static_cast<uint16_t>(len - stored);
      if (gTail.len == 0) gTail.active = false;
      _moved(slot);
      return kStatusOk;
    }
  }
  _settleFor(slot);
  return _splice(slot, index, len, kStrEmpty, kStrEmpty);
}

StrPair DynStrGet(uint16_t slot, uint16_t index) {
  if (slot == kSlotArgs && _held() && index == _count(slot)) return StrPair{gHeld.bytes, gHeld.len};
  if (slot >= kDynStrSlots || !_ready() || index >= _count(slot)) return kStrEmpty;
  uint32_t pos = _slotStart(slot) + index;
  StrPair stored{_texts() + _textOffset(pos), _length(pos)};
  if (!_tailAt(slot, index)) return stored;
  // Reserved once at the largest entry, so that the view never moves.
  static std::string view;
  if (view.capacity() < 0xFFFF) view.reserve(0xFFFF);
  view.assign(stored.ptr, stored.len);
  view.append(gTail.bytes, gTail.len);
  return StrPair{view.data(), static_cast<uint16_t>(view.size())};
}

void DynStrLengths(uint16_t slot, uint16_t first, uint16_t count, uint16_t* out) {
  const bool ready = slot < kDynStrSlots && _ready();
  const uint32_t entries = ready ? _count(slot) : 0;
  const uint32_t start = ready ? _slotStart(slot) : 0;
  for (uint32_t k = 0; k < count; ++k) out[k] = first + k < entries ? _length(start + first + k) : 0;
  if (!ready) return;
  if (gTail.active && gTail.slot == slot && gTail.index >= first && gTail.index - first < count) {
    out[gTail.index - first] = static_cast<uint16_t>(out[gTail.index - first] + gTail.len);
  }
  if (slot == kSlotArgs && gHeld.active && entries >= first && entries - first < count) out[entries - first] = gHeld.len;
}

uint16_t DynStrLength(uint16_t slot, uint16_t index) {
  if (slot == kSlotArgs && _held() && index == _count(slot)) return gHeld.len;
  if (slot >= kDynStrSlots || !_ready() || index >= _count(slot)) return 0;
  const uint16_t stored = _length(_slotStart(slot) + index);
  return _tailAt(slot, index) ? static_cast<uint16_t>(stored + gTail.len) : stored;
}

Status DynStrDelete(uint16_t slot, uint16_t index) {
  _settleFor(slot);
  if (slot >= kDynStrSlots || !_ready()) return _slotRangeError();
  uint16_t count = _count(slot);
  if (count == 0) return kStatusOk;
  // An index beyond the count pads the slot with empty entries up to it (callers rely on the
  // slot's length afterwards).
  if (index >= count) {
    Status status = _set(slot, index, kStrEmpty);
    if (status != kStatusOk) return status;
  }
  _remove(slot, index);
  return kStatusOk;
}

Status DynStrClear(uint16_t slot) {
  _settleFor(slot);
  if (slot >= kDynStrSlots || !_ready()) return _slotRangeError();
  for (uint16_t n = _count(slot); n > 0; --n) {
    Status status = DynStrDelete(slot, static_cast<uint16_t>(n - 1u));
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

uint32_t DynStrGeneration(uint16_t slot) {
  // Without the block every slot reads empty: one generation of its own stands for that state.
  if (slot >= kDynStrSlots || !_ready()) return 0;
  return gSlotGeneration[slot];
}

uint16_t DynStrCount(uint16_t slot) {
  if (!_ready()) return 0;
  if (slot == kSlotArgs) return static_cast<uint16_t>(_count(slot) + (gHeld.active ? 1u : 0u));
  if (slot == kDynStrCountHot) {
    uint32_t n = gHeld.active ? 1u : 0u;
    for (uint16_t s = kFirstHotSlot; s < kDynStrSlots; ++s) n += _count(s);
    return static_cast<uint16_t>(n);
  }
  return slot < kDynStrSlots ? _count(slot) : 0;
}

// Stacks and queues -------------------------------------------------------------

StrPair DynStrTop(uint16_t slot) {
  uint16_t count = DynStrCount(slot);
  if (slot >= kDynStrSlots || count == 0) return kStrEmpty;
  return DynStrGet(slot, _topIndex(slot, count));
}

Status DynStrPop(uint16_t slot) {
  if (slot == kSlotArgs && _held()) {
    gHeld.active = false;
    _moved(kSlotArgs);
    return kStatusOk;
  }
  if (slot >= kDynStrSlots || !_ready()) return _slotRangeError();
  uint16_t count = _count(slot);
  if (count == 0) return kStatusOk;
  return DynStrDelete(slot, _topIndex(slot, count));
}

Status DynStrPush(uint16_t slot, StrPair text) {
  if (slot == kSlotArgs && _hold(text)) return kStatusOk;
  // Past a held entry, which DynStrSet puts into the block first.
  uint16_t count = slot < kDynStrSlots && _ready() ? DynStrCount(slot) : 0;
  return DynStrSet(slot, count, text);
}

StrPair DynStrPopValue(uint16_t slot) {
  uint16_t mark = TmpMark(kTmpCurrent);
  StrPair value = TmpPush(DynStrTop(slot));
  if (StrIsStatus(value)) return value;
  Status status = DynStrPop(slot);
  if (status != kStatusOk) {
    TmpMark(mark);
    return StrPair{nullptr, status};
  }
  return value;
}

bool DynStrArgsRoom(uint16_t entries, uint32_t bytes) {
  // _set's room checks, each push counted with the ones before it.
  return _ready() && gSlots.total + _heldEntries() + entries < kDynStrMaxEntries &&
         gSlots.textTotal + _heldBytes() + bytes < kTextArea;
}

Status DynStrPopTo(uint16_t slot, uint16_t count) {
  Status status = kStatusOk;
  while (DynStrCount(slot) > count) {
    status = DynStrPop(slot);
    if (status != kStatusOk) break;
  }
  if (slot >= kDynStrSlots) status = _slotRangeError();
  return status;
}

}  // namespace rt

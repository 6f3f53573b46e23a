// Memory blocks and the temporary-string stack.
// Every long-lived block sits in one numbered table, tagged with its owner and followed by a
// 4-byte guard; every returned text lives on the one temporary-string stack.
#include "runtime/core/mem.h"

#include <cstdlib>
#include <cstring>

namespace rt {

namespace {

constexpr uint8_t kGuard[4] = {0x00, 0x21, 0x21, 0x00};
constexpr uint32_t kGuardSize = sizeof(kGuard);
constexpr uint32_t kPoolUnit = 1024;  // bytes of stack text per unit of pool size

// Texts start at 4-byte boundaries so that 8-byte binary numbers can be read in place.
constexpr uint32_t _round4(uint32_t n) { return (n + 3u) & ~3u; }

struct TmpStack {
  char* data = nullptr;       // owner 9, not cleared
  StrPair* index = nullptr;   // owner 9; entry 0 is the empty text at data
  uint16_t capacity = 0;
  uint16_t top = 0;
  uint32_t nextFree = 0;      // offset of the first free byte of data
  uint32_t dataSize = 0;
};

struct MemState {
  int16_t maxBlocks = static_cast<int16_t>(kMemDefaultMaxBlocks);
  uint16_t poolSize = kMemDefaultPoolSize;
  MemBlockEntry* table = nullptr;
  uint16_t entries = 0;  // 0 until MemInit: the "created" test
  TmpStack stack;
};

MemState gMem;

MemBlockEntry* _memFind(const void* ptr) {
  if (ptr == nullptr) return nullptr;
  for (uint16_t i = 0; i < gMem.entries; ++i) {
    if (gMem.table[i].ptr == ptr) return &gMem.table[i];
  }
  return nullptr;
}

void* _memAlloc(uint16_t owner, uint32_t size, bool clear) {
  for (uint16_t i = 0; i < gMem.entries; ++i) {
    MemBlockEntry& e = gMem.table[i];
    if (e.ptr != nullptr) continue;
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + kGuardSize));
    if (bytes == nullptr) return nullptr;
    std::memcpy(bytes + size, kGuard, kGuardSize);
    if (clear) std::memset(bytes, 0, size);
    e.owner = owner;
    e.size = size;
    e.ptr = bytes;
    return bytes;
  }
  return nullptr;
}

uint32_t _tmpEntryEnd(uint16_t entry) {
  const StrPair& e = gMem.stack.index[entry];
  return static_cast<uint32_t>(e.ptr - gMem.stack.data) + _round4(e.len);
}

// Claims a new top entry of n bytes; both limits are checked before anything changes,
// so a refused push leaves the stack exactly as it was.
char* _tmpClaim(uint16_t n) {
  TmpStack& s = gMem.stack;
  if (s.data == nullptr || s.capacity == 0) return nullptr;
  if (s.top >= s.capacity - 1) return nullptr;
  uint32_t start = s.nextFree;
  uint32_t end = start + _round4(n);
  if (end >= s.dataSize) return nullptr;
  ++s.top;
  s.index[s.top] = StrPair{s.data + start, n};
  s.nextFree = end;
  return s.data + start;
}


}  // namespace

// Block table ---------------------------------------------------------------

void MemSetLimits(uint16_t poolSize, uint16_t maxBlocks) {
  if (MemCreated()) return;
  if (poolSize != kMemKeep) gMem.poolSize = poolSize;
  if (maxBlocks != kMemKeep) gMem.maxBlocks = static_cast<int16_t>(maxBlocks);
}

bool MemCreated() { return gMem.entries != 0; }

Status MemInit() {
  if (MemCreated()) return kStatusUndefinedWarning;
  if (gMem.maxBlocks <= 0 || gMem.poolSize == 0) return kStatusOutOfMemory;
  uint16_t count = static_cast<uint16_t>(gMem.maxBlocks);
  auto* table = static_cast<MemBlockEntry*>(std::calloc(count, sizeof(MemBlockEntry)));
  if (table == nullptr) return kStatusOutOfMemory;
  gMem.table = table;
  gMem.entries = count;

  TmpStack& s = gMem.stack;
  uint32_t dataSize = static_cast<uint32_t>(gMem.poolSize) * kPoolUnit;
  s.data = static_cast<char*>(_memAlloc(kOwnerTmpStack, dataSize, false));
  s.index = static_cast<StrPair*>(
      _memAlloc(kOwnerTmpStack, static_cast<uint32_t>(gMem.poolSize) * sizeof(StrPair), false));
  if (s.data == nullptr || s.index == nullptr) {
    MemFreeAll(true);
    return kStatusOutOfMemory;
  }
  s.capacity = gMem.poolSize;
  s.dataSize = dataSize;
  s.top = 0;
  s.nextFree = 0;
  s.index[0] = StrPair{s.data, 0};
  return kStatusOk;
}

void* MemAlloc(uint16_t owner, uint32_t size) { return _memAlloc(owner, size, true); }

Status MemFree(uint16_t owner, void* ptr) {
  MemBlockEntry* e = _memFind(ptr);
  if (e == nullptr) return kStatusMemoryAllocError;
  // A damaged guard means someone wrote past the block; keep it rather than hand
  // possibly corrupted heap bookkeeping back.
  if (std::memcmp(static_cast<uint8_t*>(e->ptr) + e->size, kGuard, kGuardSize) != 0) {
    return kStatusMemoryOverflow;
  }
  if (e->owner != owner) return kStatusInternal;
  std::free(e->ptr);
  *e = MemBlockEntry{0, 0, nullptr};
  return kStatusOk;
}

Status MemPut(uint16_t /*owner*/, void* ptr, uint32_t offset, const void* data, uint32_t length) {
  MemBlockEntry* e = _memFind(ptr);
  if (e == nullptr) return kStatusDataOutBound;
  if (static_cast<uint64_t>(offset) + length > e->size) return kStatusDataOutBound;
  if (data != nullptr && length != 0) std::memmove(static_cast<uint8_t*>(ptr) + offset, data, length);
  return kStatusOk;
}

void* MemDup(uint16_t owner, void* ptr, uint32_t length, uint32_t newSize) {
  void* fresh = MemAlloc(owner, newSize);
  if (fresh == nullptr) return nullptr;
  if (ptr != nullptr) {
    // Never read past the old block nor write past the new one, whatever length says.
    uint32_t n = length < newSize ? length : newSize;
    if (const MemBlockEntry* old = _memFind(ptr); old != nullptr && old->size < n) n = old->size;
    if (n != 0) std::memcpy(fresh, ptr, n);
    MemFree(owner, ptr);
  }
  return fresh;
}

uint16_t MemFreeAll(bool force) {
  uint16_t owner = 0;
  bool live = false;
  for (uint16_t i = gMem.entries; i-- > 0;) {
    if (gMem.table[i].ptr != nullptr) {
      owner = gMem.table[i].owner;
      live = true;
      break;
    }
  }
  if (live && !force) return owner;
  for (uint16_t i = 0; i < gMem.entries; ++i) std::free(gMem.table[i].ptr);
  std::free(gMem.table);
  gMem.table = nullptr;
  gMem.entries = 0;
  gMem.stack = TmpStack{};
  return owner;
}

// Buffers on table blocks -----------------------------------------------------

MemBuf MemBufAlloc(uint16_t owner, uint16_t capacity) {
  auto* data = static_cast<uint8_t*>(MemAlloc(owner, capacity));
  if (data == nullptr) return MemBuf{nullptr, 0, 0, kStatusOutOfMemory};
  return MemBuf{data, 0, capacity, kStatusOk};
}

void* MemBufAppend(uint16_t /*owner*/, MemBuf& buffer, const void* data, uint16_t length, bool align) {
  if (buffer.status != kStatusOk) return nullptr;
  uint32_t at = align ? _round4(buffer.used) : buffer.used;
  if (at + length > buffer.capacity) {
    buffer.status = kStatusDataOutBound;
    return nullptr;
  }
  uint8_t* place = buffer.data + at;
  if (data != nullptr && length != 0) std::memmove(place, data, length);
  buffer.used = static_cast<uint16_t>(at + length);
  return place;
}

Status MemBufDup(uint16_t owner, uint16_t newCapacity, MemBuf& buffer) {
  void* fresh = MemDup(owner, buffer.data, buffer.capacity, newCapacity);
  if (fresh == nullptr) {
    buffer.status = kStatusOutOfMemory;
    return kStatusOutOfMemory;
  }
  buffer.data = static_cast<uint8_t*>(fresh);
  buffer.capacity = newCapacity;
  if (buffer.used > newCapacity) buffer.used = newCapacity;
  return kStatusOk;
}

StrBuf MemStrBufAlloc(uint16_t owner, uint16_t capacity) {
  auto* data = static_cast<char*>(MemAlloc(owner, capacity));
  if (data == nullptr) return StrBuf{kStatusOutOfMemory, 0, nullptr, 0};
  return StrBuf{kStatusOk, capacity, data, 0};
}

Status MemStrBufFree(uint16_t owner, StrBuf& buffer) {
  // A buffer whose allocation failed holds nothing to give back.
  if (buffer.data == nullptr) return kStatusOk;
  Status status = MemFree(owner, buffer.data);
  if (status == kStatusOk) buffer = StrBuf{kStatusOk, 0, nullptr, 0};
  return status;
}

// Temporary-string stack ------------------------------------------------------

uint16_t TmpMark(uint16_t mark) {
  TmpStack& s = gMem.stack;
  if (s.data == nullptr) return 0;
  if (mark == kTmpCurrent) return s.top;
  // A mark at or above the top has nothing above it to release; moving the top up would
  // bring back entries that were already given up.
  if (mark < s.top) {
    s.top = mark;
    s.nextFree = _tmpEntryEnd(mark);
  }
  return mark;
}

uint16_t TmpWipe(uint16_t mark) {
  TmpStack& s = gMem.stack;
  if (s.data != nullptr && mark < s.top) {
    // Through a volatile view, so the stores are not dropped as dead.
    volatile char* bytes = s.data;
    for (uint32_t i = _tmpEntryEnd(mark); i < s.nextFree; ++i) bytes[i] = 0;
  }
  return TmpMark(mark);
}

StrPair TmpPush(StrPair text) {
  if (StrIsStatus(text)) return text;
  char* place = _tmpClaim(text.len);
  if (place == nullptr) return _statusPair(kStatusOutOfMemory);
  // The text may lie in the free area a reader filled before claiming it.
  if (text.len != 0) std::memmove(place, text.ptr, text.len);
  return StrPair{place, text.len};
}

StrPair StrPairOf(std::string_view text) {
  if (text.size() > 0xFFFF) return _statusPair(kStatusStringTooLong);
  // An empty view may hold no pointer, which would read as a status pair.
  if (text.empty()) return kStrEmpty;
  return StrPair{text.data(), static_cast<uint16_t>(text.size())};
}

StrPair TmpConcat(StrPair a, StrPair b) {
  if (StrIsStatus(a)) return a;
  if (StrIsStatus(b)) return b;
  uint32_t total = static_cast<uint32_t>(a.len) + b.len;
  if (total > 0xFFFF) return _statusPair(kStatusStringTooLong);
  char* place = _tmpClaim(static_cast<uint16_t>(total));
  if (place == nullptr) return _statusPair(kStatusOutOfMemory);
  // b first: a text already written at the free area's start stays where it is.
  if (b.len != 0) std::memmove(place + a.len, b.ptr, b.len);
  if (a.len != 0) std::memmove(place, a.ptr, a.len);
  return StrPair{place, static_cast<uint16_t>(total)};
}

StrPair TmpAlloc(uint16_t n, uint8_t fill) {
  char* place = _tmpClaim(n);
  if (place == nullptr) return _statusPair(kStatusOutOfMemory);
  if (fill != 255) std::memset(place, fill, n);
  return StrPair{place, n};
}

StrPair TmpTop() {
  if (gMem.stack.data == nullptr) return kStrEmpty;
  return gMem.stack.index[gMem.stack.top];
}

StrPair TmpReturn(uint16_t mark, StrPair text) {
  TmpMark(mark);
  return TmpPush(text);
}

StrPair TmpScope::Keep(StrPair text) {
  StrPair kept = TmpReturn(mark_, text);
  mark_ = TmpMark(kTmpCurrent);
  return kept;
}

Status TmpReturnMany(uint16_t mark, std::initializer_list<StrPair*> pairs) {
  Status status = kStatusOk;
  // First copy every result above everything live, since the originals may lie anywhere
  // in the area about to be released, in any order.
  for (StrPair* p : pairs) {
    if (p == nullptr) break;
    if (StrIsStatus(*p)) continue;
    StrPair copy = TmpPush(*p);
    if (StrIsStatus(copy)) {
      status = copy.len;
      break;
    }
    *p = copy;
  }
  TmpMark(mark);
  // Then bring them down right above the mark; each lands below its own copy and below the
  // copies still to move, so nothing is overwritten before it is read.
  for (StrPair* p : pairs) {
    if (p == nullptr) break;
    if (StrIsStatus(*p)) continue;
    *p = status == kStatusOk ? TmpPush(*p) : _statusPair(status);
    if (StrIsStatus(*p) && status == kStatusOk) status = p->len;
  }
  return status;
}

Status TmpReserveCheck(uint16_t entries) {
  const TmpStack& s = gMem.stack;
  if (s.data == nullptr) return kStatusOutOfMemory;
  if (static_cast<uint32_t>(s.top) + entries > static_cast<uint32_t>(s.capacity) - 1u) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

bool TmpHasRoom(uint16_t entries, uint32_t bytes) {
  const TmpStack& s = gMem.stack;
  if (s.data == nullptr || s.capacity == 0) return entries == 0;
  // _tmpClaim's two limits, for the last of the pushes.
  return static_cast<uint32_t>(s.top) + entries < s.capacity && s.nextFree + bytes < s.dataSize;
}

StrPair TmpFreeSpace() {
  const TmpStack& s = gMem.stack;
  if (s.data == nullptr) return _statusPair(kStatusOutOfMemory);
  uint32_t left = s.dataSize - s.nextFree;
  left = left > kGuardSize ? left - kGuardSize : 0;
  // A pair's length is 16 bits; report at most that much rather than a wrapped size.
  if (left > 0xFFFF) left = 0xFFFF;
  return StrPair{s.data + s.nextFree, static_cast<uint16_t>(left)};
}

Status TmpFree() {
  TmpStack& s = gMem.stack;
  if (s.data == nullptr) return kStatusOk;
  Status status = MemFree(kOwnerTmpStack, s.data);
  if (status != kStatusOk) return status;
  s.data = nullptr;
  status = MemFree(kOwnerTmpStack, s.index);
  if (status != kStatusOk) return status;
  s = TmpStack{};
  return kStatusOk;
}

}  // namespace rt

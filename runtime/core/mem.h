// Memory blocks and the temporary-string stack.
// Owns the process-wide block table (numbered blocks tagged with their owner module and
// guarded by a 4-byte trailer) and the one stack on which every returned text lives.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kMemDefaultMaxBlocks = 64;
inline constexpr uint16_t kMemDefaultPoolSize = 128;  // KB of text and number of stack entries
inline constexpr uint16_t kMemKeep = 0xFFFF;          // MemSetLimits: keep this value
inline constexpr uint16_t kTmpCurrent = 0xFFFF;       // TmpMark: answer the current top

struct MemBlockEntry {
  uint16_t owner;  // module number of the owner; 0 for none
  uint32_t size;   // requested size in bytes
  void* ptr;       // the data; null marks a free entry
};

// A growable byte buffer on one table block; once status is non-zero, appends fail.
struct MemBuf {
  uint8_t* data;
  uint16_t used;
  uint16_t capacity;
  Status status;
};

// A fixed text buffer on one table block, written by StrBufPut; status is sticky.
struct StrBuf {
  Status status;
  uint16_t capacity;
  char* data;
  uint16_t used;
};

// Block table ---------------------------------------------------------------
void MemSetLimits(uint16_t poolSize, uint16_t maxBlocks);
Status MemInit();
bool MemCreated();
void* MemAlloc(uint16_t owner, uint32_t size);
Status MemFree(uint16_t owner, void* ptr);
Status MemPut(uint16_t owner, void* ptr, uint32_t offset, const void* data, uint32_t length);
void* MemDup(uint16_t owner, void* ptr, uint32_t length, uint32_t newSize);
uint16_t MemFreeAll(bool force);

// Buffers on table blocks -----------------------------------------------------
MemBuf MemBufAlloc(uint16_t owner, uint16_t capacity);
void* MemBufAppend(uint16_t owner, MemBuf& buffer, const void* data, uint16_t length, bool align);
Status MemBufDup(uint16_t owner, uint16_t newCapacity, MemBuf& buffer);
StrBuf MemStrBufAlloc(uint16_t owner, uint16_t capacity);
Status MemStrBufFree(uint16_t owner, StrBuf& buffer);

// Temporary-string stack ------------------------------------------------------
// Discipline: take m = TmpMark(kTmpCurrent) on entry, push freely, and leave with
// TmpReturn(m, result) (or TmpMark(m) when only a status is returned).
uint16_t TmpMark(uint16_t mark);

// The discipline above as a scope: the mark is taken when the guard is made and given back when
// it goes, on every way out.
class TmpScope {
 public:
  TmpScope() : mark_(TmpMark(kTmpCurrent)) {}
  ~TmpScope() { TmpMark(mark_); }
  TmpScope(const TmpScope&) = delete;
  TmpScope& operator=(const TmpScope&) = delete;

  // TmpReturn for a guard: what was pushed since the mark is released and text is copied right
  // above it; the guard then keeps that copy when it goes (and still drops what comes after).
  StrPair Keep(StrPair text);

 private:
  uint16_t mark_;
};
// TmpMark that first zeroes what the released entries held (a password in clear, say).
uint16_t TmpWipe(uint16_t mark);
StrPair TmpPush(StrPair text);
// A text the code built as a pair over the same bytes (it lives as long as the text does), or
// the status pair 146 when it is longer than a length can say: a cast would wrap 70000 bytes
// to 4464 and cut the text silently. TmpPush(StrPairOf(text)) is its temporary copy, refused
// the same way since a push passes a status pair on.
StrPair StrPairOf(std::string_view text);
StrPair TmpConcat(StrPair a, StrPair b);
StrPair TmpAlloc(uint16_t n, uint8_t fill);  // fill 255 leaves the bytes as they are
StrPair TmpTop();
StrPair TmpReturn(uint16_t mark, StrPair text);
Status TmpReturnMany(uint16_t mark, std::initializer_list<StrPair*> pairs);
Status TmpReserveCheck(uint16_t entries);
// Whether the next pushes of entries texts would all be taken, bytes being their lengths each
// rounded up to a multiple of 4 (as a push rounds them) and added: a caller that skips copies
// only it would see fails where those copies would have failed.
bool TmpHasRoom(uint16_t entries, uint32_t bytes);
StrPair TmpFreeSpace();  // (next free byte, bytes left less 4, clamped to 65535)
Status TmpFree();

}  // namespace rt

// Sorted item lists: fixed-width text items kept in order as they are added, read back with a
// cursor. Each list owns one memory block (owner: the Sort module) holding its items back to
// back; SortListText sorts the items of a separated list in one call.
#pragma once
#include <cstdint>

#include "runtime/core/mem.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kSortOwner = kModSort;
inline constexpr uint32_t kSortFirstItems = 256;    // the first buffer: 256 times the first width
inline constexpr uint32_t kSortMaxBytes = 0xFFFF;   // the items of one list never pass this

// List flags.
inline constexpr uint8_t kSortUnique = 1;       // an item whose key equals an existing key is refused
inline constexpr uint8_t kSortDescending = 2;

// SortListMove codes: bits 0x34 of a code choose the move; anything else stays.
inline constexpr uint16_t kSortMoveMask = 0x34;
inline constexpr uint16_t kSortNext = 16;
inline constexpr uint16_t kSortPrev = 20;
inline constexpr uint16_t kSortLast = 32;
inline constexpr uint16_t kSortFirst = 36;
inline constexpr uint16_t kSortStay = 0;

// SortListText flags beside kSortUnique and kSortDescending.
inline constexpr uint16_t kSortTextNul = 0x40;   // the list is NUL-separated, not comma-separated
inline constexpr uint16_t kSortTextTrim = 0x80;  // trailing blanks of every item are dropped

struct SortList {
  MemBuf buffer;       // count × itemWidth bytes used; status 145 when the list could not be made
  uint16_t keyWidth;   // leading bytes compared when ordering
  uint16_t itemWidth;
  uint16_t count;
  uint16_t cursor;     // 0-based current item
  uint8_t flags;
};

// A new list: item width the larger, key width the smaller of the two widths. Its buffer
// holds 256 × width1 bytes (at most kSortMaxBytes); buffer.status is 145 when it cannot be had.
SortList SortListCreate(uint16_t width1, uint16_t width2, uint8_t flags);
// Releases the buffer and empties the list.
Status SortListFree(SortList& list);
// Inserts item, padded with blanks to the item width, after the items whose key orders before
// it and right after the first item with an equal key. 0; 5 for a key refused by kSortUnique;
// 163 for an item wider than the item width; 145 (recorded) when the items would pass
// kSortMaxBytes or memory runs out. A failed insert leaves the list as it was.
Status SortListInsert(StrPair item, SortList& list);
// Moves the cursor by the code's bits 0x34. 0, or 2 when the cursor is then at or beyond the
// count (also after moving back from the first item); it is then left on the last item (0 for
// an empty list).
Status SortListMove(uint16_t code, SortList& list);
// SortListMove, then the item under the cursor as a pair into the buffer (valid until the next
// insert or free); "" when the move gave 2.
StrPair SortListItem(uint16_t code, SortList& list);
// The items of a comma list (NUL-separated with kSortTextNul) sorted and joined again with the
// same separator; kSortUnique and kSortDescending as for a list, kSortTextTrim drops the blanks
// that pad the shorter items. "" when an item cannot be added (a status of 128 or more) or the
// result would be too long. Temporary.
StrPair SortListText(StrPair list, uint16_t flags);

}  // namespace rt

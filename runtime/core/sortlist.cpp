// Sorted item lists: fixed-width items kept in key order in one memory block that doubles when
// an insert does not fit, a cursor over them, and the one-call sort of a separated list.
#include "runtime/core/sortlist.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/err.h"
#include "runtime/core/str.h"

namespace rt {

namespace {

constexpr uint16_t kTextMax = 0xFFFF;

uint8_t* _itemAt(const SortList& list, uint16_t index) {
  return list.buffer.data + static_cast<uint32_t>(index) * list.itemWidth;
}

// True while an existing key orders before the new one and the walk goes on past it.
bool _walkOn(const SortList& list, int16_t c) { return (list.flags & kSortDescending) ? c > 0 : c < 0; }

// Makes room for count + 1 items: the buffer moves to one of twice the bytes they need (within
// kSortMaxBytes). The old buffer is kept when no new one can be had.
Status _grow(SortList& list, uint32_t need) {
  uint32_t capacity = std::min<uint32_t>(need * 2, kSortMaxBytes);
  void* fresh = MemDup(kSortOwner, list.buffer.data, list.buffer.used, capacity);
  if (fresh == nullptr) return ErrSet(1, kModSort, kStatusOutOfMemory, kStatusOutOfMemory);
  list.buffer.data = static_cast<uint8_t*>(fresh);
  list.buffer.capacity = static_cast<uint16_t>(capacity);
  return kStatusOk;
}

}  // namespace

SortList SortListCreate(uint16_t width1, uint16_t width2, uint8_t flags) {
  SortList list{};
  list.itemWidth = std::max(width1, width2);
  list.keyWidth = std::min(width1, width2);
  list.flags = flags;
  // 256 items of a wide first width would pass what one list may hold.
  uint32_t capacity = std::min<uint32_t>(kSortFirstItems * width1, kSortMaxBytes);
  list.buffer = MemBufAlloc(kSortOwner, static_cast<uint16_t>(capacity));
  if (list.buffer.status != kStatusOk) ErrSet(1, kModSort, list.buffer.status, 0);
  return list;
}

Status SortListFree(SortList& list) {
  Status status = kStatusOk;
  if (list.buffer.data != nullptr) status = MemFree(kSortOwner, list.buffer.data);
  if (status != kStatusOk) return status;
  list.buffer = MemBuf{nullptr, 0, 0, kStatusOk};
  list.count = 0;
  list.cursor = 0;
  return kStatusOk;
}

Status SortListInsert(StrPair item, SortList& list) {
  if (StrIsStatus(item)) return StrStatus(item);
  if (list.buffer.status != kStatusOk) return list.buffer.status;
  if (item.len > list.itemWidth) return kStatusDataError;
  const uint16_t width = list.itemWidth;
  uint32_t need = (static_cast<uint32_t>(list.count) + 1) * width;
  if (list.count == 0xFFFF || need > kSortMaxBytes) {
    return ErrSet(1, kModSort, kStatusOutOfMemory, kStatusOutOfMemory);
  }

  uint16_t m = TmpMark(kTmpCurrent);
  StrPair padded = TmpAlloc(width, ' ');  // a text field: shorter items are padded with blanks
  if (StrIsStatus(padded)) return StrStatus(padded);
  if (item.len != 0) std::memcpy(const_cast<char*>(padded.ptr), item.ptr, item.len);

  uint16_t at = 0;
  int16_t c = 0;
  while (at < list.count) {
    c = MemCompare(_itemAt(list, at), padded.ptr, list.keyWidth);
    if (!_walkOn(list, c)) break;
    ++at;
  }
  if (at < list.count && c == 0) {
    if (list.flags & kSortUnique) {
      TmpMark(m);
      return kStatusKeyExists;
    }
    ++at;  // right after the first item with an equal key
  }

  if (need > list.buffer.capacity) {
    Status status = _grow(list, need);
    if (status != kStatusOk) {
      TmpMark(m);
      return status;
    }
  }
  uint8_t* place = _itemAt(list, at);
  std::memmove(place + width, place, static_cast<size_t>(list.count - at) * width);
  if (width != 0) std::memcpy(place, padded.ptr, width);
  ++list.count;
  list.buffer.used = static_cast<uint16_t>(need);
  TmpMark(m);
  return kStatusOk;
}

Status SortListMove(uint16_t code, SortList& list) {
  switch (code & kSortMoveMask) {
    case kSortNext: ++list.cursor; break;
    case kSortPrev: --list.cursor; break;  // from the first item it wraps past the count
    case kSortLast: list.cursor = static_cast<uint16_t>(list.count - 1); break;
    case kSortFirst: list.cursor = 0; break;
    default: break;
  }
  if (list.cursor < list.count) return kStatusOk;
  list.cursor = list.count == 0 ? 0 : static_cast<uint16_t>(list.count - 1);
  return kStatusEndOfFile;
}

StrPair SortListItem(uint16_t code, SortList& list) {
  if (SortListMove(code, list) != kStatusOk) return kStrEmpty;
  return StrPair{reinterpret_cast<const char*>(_itemAt(list, list.cursor)), list.itemWidth};
}

StrPair SortListText(StrPair list, uint16_t flags) {
  if (StrIsStatus(list)) return list;
  const char sep = (flags & kSortTextNul) ? '\0' : ',';
  uint16_t count = StrListCount(list, sep);
  if (count == 0) return kStrEmpty;

  // Items keep their quotes, so the width is that of the longest item as written.
  uint16_t width = 0;
  StrPair rest = list;
  for (uint16_t i = 0; i < count; ++i) {
    width = std::max(width, StrListSepPos(rest, sep));
    rest = StrListNext(rest, sep);
  }

  uint16_t m = TmpMark(kTmpCurrent);
  SortList sorted = SortListCreate(width, width, static_cast<uint8_t>(flags & (kSortUnique | kSortDescending)));
  Status status = sorted.buffer.status;
  rest = list;
  for (uint16_t i = 0; i < count && status < kStatusFatal; ++i) {
    status = SortListInsert(StrMid(rest, 0, StrListSepPos(rest, sep)), sorted);
    rest = StrListNext(rest, sep);
  }

  StrPair joined = kStrEmpty;
  if (status < kStatusFatal && sorted.count != 0) {
    auto itemText = [&](uint16_t i) {
      StrPair item{reinterpret_cast<const char*>(_itemAt(sorted, i)), width};
      return (flags & kSortTextTrim) ? StrTrimChars(item, kTrimTrailing, StrPair{" ", 1}) : item;
    };
    uint32_t length = sorted.count - 1u;
    for (uint16_t i = 0; i < sorted.count; ++i) length += itemText(i).len;
    if (length > kTextMax) {
      ErrSet(1, kModSort, kStatusStringTooLong, 0);
    } else {
      joined = TmpAlloc(static_cast<uint16_t>(length), 255);
      if (StrIsStatus(joined)) {
        joined = kStrEmpty;
      } else {
        char* out = const_cast<char*>(joined.ptr);
        uint32_t at = 0;
        for (uint16_t i = 0; i < sorted.count; ++i) {
          if (i != 0) out[at++] = sep;
          StrPair item = itemText(i);
          if (item.len != 0) std::memcpy(out + at, item.ptr, item.len);
          at += item.len;
        }
      }
    }
  }
  SortListFree(sorted);
  return TmpReturn(m, joined);
}

}  // namespace rt

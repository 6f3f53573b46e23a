// Sorted item lists: insertion order (ascending, descending, equal keys, key narrower than the
// item), refused duplicates, cursor moves at both ends, growth past the first buffer, the
// 65535-byte cap, and the one-call sort of a separated list.
#include "support/rttest.h"
#include "runtime/core/sortlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;


// A number written in (at least) three digits.
std::string Num3(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u", v);
  return text;
}

// Every item from the first to the end, read through the cursor.
std::vector<std::string> Items(SortList& list) {
  std::vector<std::string> out;
  for (StrPair item = SortListItem(kSortFirst, list); item.len != 0; item = SortListItem(kSortNext, list)) {
    out.push_back(S(item));
  }
  return out;
}

using SortListTest = vntest::RuntimeTest;

// Insertion order ---------------------------------------------------------------------------

TEST_F(SortListTest, ItemsAreKeptInKeyOrder) {
  struct Case {
    const char* what;
    uint16_t width1, width2;
    uint8_t flags;
    std::vector<std::string> inserts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"ascending", 1, 1, 0, {"b", "a", "c"}, {"a", "b", "c"}},
      {"descending", 1, 1, kSortDescending, {"b", "a", "c"}, {"c", "b", "a"}},
      // An equal key puts the new item right after the first item with that key.
      {"equal keys", 1, 2, 0, {"a1", "a2", "a3", "b1", "0x"}, {"0x", "a1", "a3", "a2", "b1"}},
      {"equal keys descending", 2, 1, kSortDescending, {"b1", "a1", "b2", "c1"}, {"c1", "b1", "b2", "a1"}},
      // Short items are padded with blanks, which order before every printable byte.
      {"padding", 3, 3, 0, {"ab!", "a", "ab"}, {"a  ", "ab ", "ab!"}},
      // Bytes compare unsigned: Windows-1252 letters come after 'z'.
      {"unsigned bytes", 1, 1, 0, {"\xE9", "z", "A"}, {"A", "z", "\xE9"}},
  };
  for (const Case& c : cases) {
    SortList list = SortListCreate(c.width1, c.width2, c.flags);
    ASSERT_EQ(list.buffer.status, kStatusOk);
    for (const std::string& item : c.inserts) EXPECT_EQ(SortListInsert(P(item), list), kStatusOk) << c.what;
    EXPECT_EQ(Items(list), c.expected) << c.what;
    EXPECT_EQ(SortListFree(list), kStatusOk);
  }
}

TEST_F(SortListTest, WidthsAreOrderedWhicheverComesFirst) {
  SortList list = SortListCreate(4, 2, 0);
  EXPECT_EQ(list.itemWidth, 4);
  EXPECT_EQ(list.keyWidth, 2);
  EXPECT_EQ(list.buffer.capacity, 256 * 4);
  EXPECT_EQ(SortListFree(list), kStatusOk);
  list = SortListCreate(2, 4, 0);
  EXPECT_EQ(list.itemWidth, 4);
  EXPECT_EQ(list.keyWidth, 2);
  EXPECT_EQ(list.buffer.capacity, 256 * 2) << "the first buffer follows the first width given";
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

TEST_F(SortListTest, UniqueListRefusesAnEqualKeyAndStaysAsItWas) {
  SortList unique = SortListCreate(1, 3, kSortUnique);
  ASSERT_EQ(SortListInsert(P("a10"), unique), kStatusOk);
  ASSERT_EQ(SortListInsert(P("b20"), unique), kStatusOk);
  EXPECT_EQ(SortListInsert(P("a99"), unique), kStatusKeyExists);  // only the key counts
  EXPECT_EQ(SortListInsert(P("a"), unique), kStatusKeyExists);
  EXPECT_EQ(unique.count, 2);
  EXPECT_EQ(Items(unique), (std::vector<std::string>{"a10", "b20"}));

  SortList plain = SortListCreate(1, 1, 0);
  EXPECT_EQ(SortListInsert(P("a"), plain), kStatusOk);
  EXPECT_EQ(SortListInsert(P("a"), plain), kStatusOk);
  EXPECT_EQ(Items(plain), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(SortListFree(unique), kStatusOk);
  EXPECT_EQ(SortListFree(plain), kStatusOk);
}

TEST_F(SortListTest, AnItemWiderThanTheListIsRefused) {
  SortList list = SortListCreate(2, 2, 0);
  ASSERT_EQ(SortListInsert(P("bb"), list), kStatusOk);
  EXPECT_EQ(SortListInsert(P("abc"), list), kStatusDataError);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"bb"}));
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

// Cursor moves ---------------------------------------------------------------------------------

TEST_F(SortListTest, CursorMovesAndStopsAtBothEnds) {
  SortList list = SortListCreate(1, 1, 0);
  for (const char* item : {"c", "a", "b"}) ASSERT_EQ(SortListInsert(P(item), list), kStatusOk);
  struct Step {
    uint16_t code;
    Status status;
    uint16_t cursor;
  };
  const Step steps[] = {
      {kSortFirst, 0, 0},
      {kSortPrev, kStatusEndOfFile, 2},  // back from the first item: the end, left on the last
      {kSortFirst, 0, 0},
      {kSortNext, 0, 1},
      {kSortStay, 0, 1},
      {0x40 | kSortNext, 0, 2},          // only the bits 0x34 choose the move
      {kSortNext, kStatusEndOfFile, 2},  // past the last item
      {kSortPrev, 0, 1},
      {kSortLast, 0, 2},
      {0x04, 0, 2},                      // not one of the four moves: stays
  };
  for (const Step& s : steps) {
    EXPECT_EQ(SortListMove(s.code, list), s.status) << "code " << s.code;
    EXPECT_EQ(list.cursor, s.cursor) << "code " << s.code;
  }
  EXPECT_EQ(S(SortListItem(kSortFirst, list)), "a");
  EXPECT_EQ(S(SortListItem(kSortNext, list)), "b");
  EXPECT_EQ(S(SortListItem(kSortStay, list)), "b");
  EXPECT_EQ(S(SortListItem(kSortLast, list)), "c");
  EXPECT_EQ(S(SortListItem(kSortNext, list)), "");
  EXPECT_EQ(S(SortListItem(kSortPrev, list)), "b");
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

TEST_F(SortListTest, EveryMoveOnAnEmptyListIsTheEnd) {
  SortList list = SortListCreate(2, 2, 0);
  for (uint16_t code : {kSortFirst, kSortLast, kSortNext, kSortPrev, kSortStay}) {
    EXPECT_EQ(SortListMove(code, list), kStatusEndOfFile) << "code " << code;
    EXPECT_EQ(list.cursor, 0) << "code " << code;
    EXPECT_EQ(SortListItem(code, list).len, 0) << "code " << code;
  }
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

// Growth and the cap -------------------------------------------------------------------------------

TEST_F(SortListTest, InsertsPastTheFirstBufferKeepEveryItemInOrder) {
  SortList list = SortListCreate(3, 3, 0);
  ASSERT_EQ(list.buffer.capacity, 256 * 3);
  std::vector<std::string> expected;
  for (unsigned i = 0; i < 600; ++i) {
    std::string text = Num3((i * 7) % 600);
    expected.push_back(text);
    ASSERT_EQ(SortListInsert(P(text), list), kStatusOk) << i;
    if (i == 255) {
      EXPECT_EQ(list.buffer.capacity, 256 * 3) << "256 items fit the first buffer";
    }
    if (i == 256) {
      EXPECT_EQ(list.buffer.capacity, 2 * 257 * 3) << "the 257th moves it to twice the need";
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list.count, 600);
  EXPECT_EQ(Items(list), expected);
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

TEST_F(SortListTest, TheLastItemThatFitsTheCapIsTakenAndTheNextRefused) {
  // 257 items of 255 bytes are exactly 65535 bytes.
  SortList list = SortListCreate(255, 255, 0);
  ASSERT_EQ(list.buffer.capacity, 256 * 255);
  std::string item(255, ' ');
  for (unsigned i = 0; i < 257; ++i) {
    item.replace(0, 4, Num3(256 - i) + "#");  // inserted in falling order: each goes first
    ASSERT_EQ(SortListInsert(P(item), list), kStatusOk) << i;
  }
  EXPECT_EQ(list.buffer.capacity, kSortMaxBytes);
  ErrSet(2, 0, 0, 0);
  EXPECT_EQ(SortListInsert(P("000"), list), kStatusOutOfMemory);
  EXPECT_EQ(ErrGet(), kStatusOutOfMemory | (uint32_t{kModSort} << 16));
  EXPECT_EQ(list.count, 257);
  EXPECT_EQ(S(SortListItem(kSortFirst, list)).substr(0, 4), "000#");
  EXPECT_EQ(S(SortListItem(kSortLast, list)).substr(0, 4), "256#");
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

TEST_F(SortListTest, AWideFirstWidthIsCappedAndTheListFailsWithoutDamage) {
  // 256 × 300 bytes would pass what a 16-bit size can count.
  SortList list = SortListCreate(300, 300, 0);
  ASSERT_EQ(list.buffer.status, kStatusOk);
  EXPECT_EQ(list.buffer.capacity, kSortMaxBytes);
  std::string item(300, 'x');
  const uint16_t fits = kSortMaxBytes / 300;  // 218
  for (uint16_t i = 0; i < fits; ++i) {
    item.replace(0, 4, Num3(i) + ".");
    ASSERT_EQ(SortListInsert(P(item), list), kStatusOk) << i;
  }
  item.replace(0, 4, "!!!.");  // would go first, moving every item
  EXPECT_EQ(SortListInsert(P(item), list), kStatusOutOfMemory);
  EXPECT_EQ(list.count, fits);
  std::vector<std::string> items = Items(list);
  ASSERT_EQ(items.size(), fits);
  for (uint16_t i = 0; i < fits; ++i) {
    EXPECT_EQ(items[i].substr(0, 4), Num3(i) + ".");
    EXPECT_EQ(items[i].substr(4), std::string(296, 'x'));
  }
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

TEST_F(SortListTest, AFreedListCanBeFilledAgain) {
  SortList list = SortListCreate(1, 1, 0);
  ASSERT_EQ(SortListInsert(P("b"), list), kStatusOk);
  ASSERT_EQ(SortListFree(list), kStatusOk);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(SortListItem(kSortFirst, list).len, 0);
  ASSERT_EQ(SortListInsert(P("a"), list), kStatusOk);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a"}));
  EXPECT_EQ(SortListFree(list), kStatusOk);
}

// Sorting a separated list ----------------------------------------------------------------------------

TEST_F(SortListTest, TextSortsTheItemsOfAList) {
  struct Case {
    std::string list;
    uint16_t flags;
    std::string sorted;
  };
  const Case cases[] = {
      {"pera,higo,uva", 0, "higo,pera,uva "},
      {"pera,higo,uva", kSortTextTrim, "higo,pera,uva"},
      {"pera,higo,uva", kSortDescending, "uva ,pera,higo"},
      {"b,a,b", 0, "a,b,b"},
      {"b,a,b", kSortUnique, "a,b"},  // a refused duplicate is only left out
      {std::string("pera\0higo\0uva", 13), kSortTextNul, std::string("higo\0pera\0uva ", 14)},
      {"'z,a',b", 0, "'z,a',b    "},   // a quoted separator is no separator
      {"b,a,", 0, " ,a,b"},             // a trailing separator is an empty item
      {"b,a,", kSortTextTrim, ",a,b"},
      {"b a,a", kSortTextTrim, "a,b a"},  // only trailing blanks go
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(SortListText(P(c.list), c.flags)), c.sorted) << "'" << c.list << "' flags " << c.flags;
  }
}

TEST_F(SortListTest, TextThatCannotBeSortedGivesAnEmptyResult) {
  // One item of 300 bytes makes every item 300 wide: 301 items would pass the cap.
  std::string list(300, 'w');
  for (int i = 0; i < 300; ++i) list += ",a";
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair sorted = SortListText(P(list), 0);
  EXPECT_FALSE(StrIsStatus(sorted));
  EXPECT_EQ(sorted.len, 0);
  EXPECT_EQ(TmpMark(kTmpCurrent), m + 1) << "only the result is left on the stack";
  EXPECT_EQ(ErrGet() & 0xFFFF, kStatusOutOfMemory);
}

}  // namespace
}  // namespace rt

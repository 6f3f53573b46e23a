// Memory blocks and the temporary-string stack: table limits, guard checks, buffers, and
// the stack's limits, marks and overlapping returns.
#include "runtime/core/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using rt::StrPair;
using rt::StrView;

// Checks the block table and the temporary-string stack built on top of it, which share one
// process-wide state. The fixture sets limits, creates the table and tears it down by force, so a
// test may leave blocks and entries behind. Blocks carry an owner and guard bytes that are checked
// on release. The stack hands out pairs of pointer and 16-bit length, is unwound through marks,
// and reports failure as a status carried in the pair itself. Helper pairs point into their
// strings, which must outlive them.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

// The limits go in before MemInit because they are fixed once the table exists. The stack gets 512
// entries, while kMemKeep leaves the block limit at its default, on which the counting tests rely.
class MemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::MemInit(), rt::kStatusOk);
  }
  void TearDown() override { rt::MemFreeAll(true); }
};

// Block table -----------------------------------------------------------------

TEST(MemBeforeInit, NothingCanBePushedBeforeTheStackExists) {
  EXPECT_FALSE(rt::MemCreated());
  // This test uses no fixture, so nothing has been created. A mark answers 0 and a push answers a
  // status, so callers need no separate check that the stack exists.
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), 0);
  StrPair r = rt::TmpPush(StrPair{"abc", 3});
  EXPECT_TRUE(rt::StrIsStatus(r));
  EXPECT_EQ(r.len, rt::kStatusOutOfMemory);
  EXPECT_EQ(rt::MemAlloc(10, 8), nullptr);
}

TEST_F(MemTest, InitTwiceAnswers124AndLimitsAreFixedOnceCreated) {
  EXPECT_TRUE(rt::MemCreated());
  EXPECT_EQ(rt::MemInit(), rt::kStatusUndefinedWarning);
  // If these limits were taken, a table of 4 blocks would leave room for 2 beside the stack and
  // the loop below would stop there.
  rt::MemSetLimits(16, 4);  // ignored now
  EXPECT_EQ(rt::TmpFreeSpace().len, 0xFFFF);
  int n = 0;
  while (rt::MemAlloc(10, 4) != nullptr) ++n;
  EXPECT_EQ(n, rt::kMemDefaultMaxBlocks - 2);  // the stack holds two blocks
}

TEST_F(MemTest, AllocClearsTheBlockAndGuardsItsEnd) {
  // The odd size 37 shows that the guard starts directly after the last data byte and not at the
  // next aligned address; a one-byte overrun is therefore noticed.
  auto* p = static_cast<uint8_t*>(rt::MemAlloc(rt::kModSort, 37));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(std::memcmp(p + 37, "\x00\x21\x21\x00", 4), 0);
  EXPECT_EQ(rt::MemFree(rt::kModSort, p), rt::kStatusOk);
}

TEST_F(MemTest, FailedReleasesKeepTheBlock) {
  auto* p = static_cast<uint8_t*>(rt::MemAlloc(rt::kModScreens, 16));
  ASSERT_NE(p, nullptr);
  int local = 0;
  // The three refusals differ: an address that is not in the table, null included, is an
  // allocation error, while a known block released under another owner is an internal error. None
  // of them takes the block out of the table.
  EXPECT_EQ(rt::MemFree(rt::kModScreens, &local), rt::kStatusMemoryAllocError);
  EXPECT_EQ(rt::MemFree(rt::kModScreens, nullptr), rt::kStatusMemoryAllocError);
  EXPECT_EQ(rt::MemFree(rt::kModDevices, p), rt::kStatusInternal);

  p[16] = 'X';  // one byte past the data
  EXPECT_EQ(rt::MemFree(rt::kModScreens, p), rt::kStatusMemoryOverflow);
  EXPECT_EQ(rt::MemFreeAll(false), rt::kModScreens);  // still in the table
  // Putting the first guard byte back makes the block releasable, which proves that the failed
  // release changed nothing. The second release then fails because the address has left the table.
  p[16] = 0;
  EXPECT_EQ(rt::MemFree(rt::kModScreens, p), rt::kStatusOk);
  EXPECT_EQ(rt::MemFree(rt::kModScreens, p), rt::kStatusMemoryAllocError);
}

TEST_F(MemTest, AFullTableRefusesAndAFreedEntryIsReusedFirst) {
  // The array is as large as the whole table, two more than the loop can fill, since the stack
  // already holds two blocks.
  void* blocks[rt::kMemDefaultMaxBlocks] = {};
  int n = 0;
  while (void* p = rt::MemAlloc(rt::kModVarStruct, 8)) blocks[n++] = p;
  ASSERT_EQ(n, rt::kMemDefaultMaxBlocks - 2);
  EXPECT_EQ(rt::MemAlloc(rt::kModVarStruct, 8), nullptr);
  // An entry in the middle is freed so that the next allocation has a choice between that gap and
  // the end. Had it gone to the end, MemFreeAll would name kModSort as the last owner.
  ASSERT_EQ(rt::MemFree(rt::kModVarStruct, blocks[5]), rt::kStatusOk);
  ASSERT_NE(rt::MemAlloc(rt::kModSort, 8), nullptr);
  // The newest block went to the freed entry, not past the last one.
  EXPECT_EQ(rt::MemFreeAll(false), rt::kModVarStruct);
}

TEST_F(MemTest, FreeAllReportsTheHighestLiveOwner) {
  void* a = rt::MemAlloc(rt::kModVarStruct, 8);
  void* b = rt::MemAlloc(rt::kModSort, 8);
  void* c = rt::MemAlloc(rt::kModScreens, 8);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(rt::MemFree(rt::kModVarStruct, a), rt::kStatusOk);
  ASSERT_NE(rt::MemAlloc(rt::kModDevices, 8), nullptr);  // takes a's entry, below c
  // Highest means the position in the table, not the time of allocation: the kModDevices block is
  // the newest but sits in the first freed entry. Without force the call only reports, so the
  // table still exists afterwards.
  EXPECT_EQ(rt::MemFreeAll(false), rt::kModScreens);
  EXPECT_TRUE(rt::MemCreated());
  EXPECT_EQ(rt::MemFreeAll(true), rt::kModScreens);
  EXPECT_FALSE(rt::MemCreated());
  // With the table gone there is nothing to report, and a repeated forced release answers 0
  // without failing.
  EXPECT_EQ(rt::MemFreeAll(true), 0);
}

TEST_F(MemTest, FreeAllWithoutForceReleasesWhenNothingIsLive) {
  // The stack's own blocks count as live, so they must go first; otherwise the unforced call would
  // report an owner and release nothing.
  ASSERT_EQ(rt::TmpFree(), rt::kStatusOk);
  EXPECT_EQ(rt::MemFreeAll(false), 0);
  EXPECT_FALSE(rt::MemCreated());
}

TEST_F(MemTest, PutStaysInsideTheBlock) {
  auto* p = static_cast<char*>(rt::MemAlloc(rt::kModSort, 10));
  ASSERT_NE(p, nullptr);
  // The write ends exactly at the block's end: 6 + 4 = 10. One offset further would end at 11 and
  // is refused whole, with no partial copy.
  EXPECT_EQ(rt::MemPut(rt::kModSort, p, 6, "abcd", 4), rt::kStatusOk);
  EXPECT_EQ(std::string(p + 6, 4), "abcd");
  EXPECT_EQ(rt::MemPut(rt::kModSort, p, 7, "abcd", 4), rt::kStatusDataOutBound);
  // In 32 bits this offset plus 2 wraps round to 1, which would look like a valid end. The refusal
  // shows that the bound check does not fall for it.
  EXPECT_EQ(rt::MemPut(rt::kModSort, p, 0xFFFFFFFFu, "a", 2), rt::kStatusDataOutBound);
  // The block has to be named by its start address; a pointer into it is refused even though the
  // byte would fit.
  EXPECT_EQ(rt::MemPut(rt::kModSort, p + 1, 0, "a", 1), rt::kStatusDataOutBound);
  EXPECT_EQ(p[10], 0);  // guard untouched
  EXPECT_EQ(rt::MemFree(rt::kModSort, p), rt::kStatusOk);
}

TEST_F(MemTest, DupMovesTheBytesAndReleasesTheOldBlock) {
  auto* p = static_cast<char*>(rt::MemAlloc(rt::kModSort, 8));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "12345678", 8);
  auto* q = static_cast<char*>(rt::MemDup(rt::kModSort, p, 8, 32));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q, 8), "12345678");
  for (int i = 8; i < 32; ++i) EXPECT_EQ(q[i], 0);
  // Here p serves just as a lookup key. MemDup has already released that block, so its address is
  // no longer known.
  EXPECT_EQ(rt::MemFree(rt::kModSort, p), rt::kStatusMemoryAllocError);
  EXPECT_EQ(rt::MemFree(rt::kModSort, q), rt::kStatusOk);
}

// Buffers ---------------------------------------------------------------------

TEST_F(MemTest, MemBufAppendsAlignsAndFailsStickily) {
  rt::MemBuf b = rt::MemBufAlloc(rt::kModExecCompiler, 12);
  ASSERT_EQ(b.status, rt::kStatusOk);
  auto* first = static_cast<uint8_t*>(rt::MemBufAppend(rt::kModExecCompiler, b, "abc", 3, false));
  EXPECT_EQ(first, b.data);
  auto* second = static_cast<uint8_t*>(rt::MemBufAppend(rt::kModExecCompiler, b, "xy", 2, true));
  // The first append used 3 bytes, so an aligned one starts at 4 and ends at 6. The skipped byte
  // counts as used and stays zero.
  EXPECT_EQ(second, b.data + 4);
  EXPECT_EQ(b.used, 6);
  // A null source reserves space without copying. The 6 bytes fill the buffer exactly, from 6 to
  // 12, so the next single byte must fail.
  EXPECT_NE(rt::MemBufAppend(rt::kModExecCompiler, b, nullptr, 6, false), nullptr);  // reserve
  EXPECT_EQ(b.used, 12);
  EXPECT_EQ(rt::MemBufAppend(rt::kModExecCompiler, b, "z", 1, false), nullptr);
  EXPECT_EQ(b.status, rt::kStatusDataOutBound);
  EXPECT_EQ(b.used, 12);

  // Growing succeeds and carries over the contents, yet it does not clear the failed status. The
  // append below is refused although 52 bytes are free, so an earlier lost append cannot be hidden
  // by growing.
  EXPECT_EQ(rt::MemBufDup(rt::kModExecCompiler, 64, b), rt::kStatusOk);
  EXPECT_EQ(b.capacity, 64);
  EXPECT_EQ(b.used, 12);
  EXPECT_EQ(std::memcmp(b.data, "abc\0xy", 6), 0);
  EXPECT_EQ(rt::MemBufAppend(rt::kModExecCompiler, b, "z", 1, false), nullptr);  // still failed
  EXPECT_EQ(rt::MemFree(rt::kModExecCompiler, b.data), rt::kStatusOk);
}

TEST_F(MemTest, MemBufReportsAMissingBlock) {
  while (rt::MemAlloc(rt::kModSort, 4) != nullptr) {
  }
  // The table is full, so the failure appears in the buffer's status. An append to such a buffer
  // answers null and does not need a check by the caller first.
  rt::MemBuf b = rt::MemBufAlloc(rt::kModSort, 8);
  EXPECT_EQ(b.status, rt::kStatusOutOfMemory);
  EXPECT_EQ(rt::MemBufAppend(rt::kModSort, b, "a", 1, false), nullptr);
  rt::StrBuf s = rt::MemStrBufAlloc(rt::kModSort, 8);
  EXPECT_EQ(s.status, rt::kStatusOutOfMemory);
}

TEST_F(MemTest, StrBufIsReleasedByItsOwner) {
  rt::StrBuf s = rt::MemStrBufAlloc(rt::kModFormatStrings, 40);
  ASSERT_EQ(s.status, rt::kStatusOk);
  EXPECT_EQ(s.capacity, 40);
  EXPECT_EQ(s.used, 0);
  EXPECT_EQ(rt::MemStrBufFree(rt::kModStreams, s), rt::kStatusInternal);
  // The failed release under another owner left the buffer intact, so the right owner can still
  // release it, and its pointer is then cleared.
  EXPECT_EQ(rt::MemStrBufFree(rt::kModFormatStrings, s), rt::kStatusOk);
  EXPECT_EQ(s.data, nullptr);
}

// Temporary-string stack ------------------------------------------------------

TEST_F(MemTest, MarksAreStableAndReleaseEverythingAbove) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // Asking for the current mark changes nothing, whereas passing a mark number releases everything
  // above it. One function does both, depending on its argument.
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m);
  StrPair free0 = rt::TmpFreeSpace();
  rt::TmpPush(StrPair{"hello", 5});
  rt::TmpPush(StrPair{"world", 5});
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m + 2);
  EXPECT_EQ(rt::TmpMark(m), m);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m);
  EXPECT_EQ(rt::TmpFreeSpace().ptr, free0.ptr);
  // A stale mark above the top must not bring released entries back.
  EXPECT_EQ(rt::TmpMark(static_cast<uint16_t>(m + 2)), m + 2);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m);
  EXPECT_EQ(rt::TmpFreeSpace().ptr, free0.ptr);
}

TEST_F(MemTest, AWipeZeroesWhatItReleasesAndKeepsWhatLiesBelow) {
  StrPair kept = rt::TmpPush(StrPair{"kept", 4});
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // The literal is split because a hex escape takes in every hex digit that follows, and the
  // letter a is one.
  StrPair secret = rt::TmpPush(StrPair{"contrase\xF1" "a", 10});
  StrPair more = rt::TmpConcat(secret, StrPair{"!", 1});
  const char* first = secret.ptr;
  const char* last = more.ptr + more.len;
  EXPECT_EQ(rt::TmpWipe(m), m);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m);
  // The range covers both entries with the padding between them: 10 bytes, 2 of padding and 11 of
  // the joined copy. The memory can still be read after the wipe because the stack keeps its
  // block.
  EXPECT_EQ(std::string(first, last), std::string(static_cast<size_t>(last - first), '\0'));
  EXPECT_EQ(std::string(kept.ptr, kept.len), "kept");
  // A wipe at the top, or at a stale mark above it, has nothing to release.
  EXPECT_EQ(rt::TmpWipe(rt::TmpMark(rt::kTmpCurrent)), m);
  EXPECT_EQ(rt::TmpWipe(static_cast<uint16_t>(m + 3)), m + 3);
  EXPECT_EQ(std::string(kept.ptr, kept.len), "kept");
}

TEST_F(MemTest, EntriesStartAtFourByteBoundaries) {
  StrPair a = rt::TmpPush(StrPair{"abc", 3});
  StrPair e = rt::TmpPush(rt::kStrEmpty);
  StrPair b = rt::TmpPush(StrPair{"defgh", 5});
  StrPair c = rt::TmpPush(StrPair{"i", 1});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.ptr) % 4, 0u);
  // An empty entry takes no bytes, so the next one starts at the same address. The other lengths
  // round up to a multiple of four: 3 takes 4 and 5 takes 8.
  EXPECT_EQ(e.ptr, a.ptr + 4);
  EXPECT_EQ(b.ptr, a.ptr + 4);
  EXPECT_EQ(c.ptr, b.ptr + 8);
  EXPECT_EQ(StrView(rt::TmpTop()), "i");
}

TEST_F(MemTest, The511thPushFitsAndThe512thFailsWithoutChange) {
  for (int i = 0; i < 511; ++i) {
    StrPair r = rt::TmpPush(StrPair{"x", 1});
    ASSERT_FALSE(rt::StrIsStatus(r)) << i;
  }
  // With 512 entries configured, 511 are usable. Asking for zero more still succeeds at the limit,
  // while asking for one fails.
  EXPECT_EQ(rt::TmpReserveCheck(0), rt::kStatusOk);
  EXPECT_EQ(rt::TmpReserveCheck(1), rt::kStatusOutOfMemory);
  StrPair top = rt::TmpTop();
  StrPair free0 = rt::TmpFreeSpace();
  StrPair r = rt::TmpPush(StrPair{"y", 1});
  EXPECT_TRUE(rt::StrIsStatus(r));
  EXPECT_EQ(r.len, rt::kStatusOutOfMemory);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), 511);
  EXPECT_EQ(rt::TmpTop().ptr, top.ptr);
  EXPECT_EQ(rt::TmpFreeSpace().ptr, free0.ptr);
  EXPECT_TRUE(rt::StrIsStatus(rt::TmpAlloc(1, 0)));
  EXPECT_TRUE(rt::StrIsStatus(rt::TmpConcat(StrPair{"a", 1}, StrPair{"b", 1})));
}

TEST_F(MemTest, APushTooBigForTheFreeBytesFailsWithoutChange) {
  std::string big(65535, 'b');
  for (int i = 0; i < 7; ++i) ASSERT_FALSE(rt::StrIsStatus(rt::TmpPush(P(big)))) << i;
  uint16_t top = rt::TmpMark(rt::kTmpCurrent);
  StrPair free0 = rt::TmpFreeSpace();  // 65536 bytes left
  // Each push of 65535 bytes takes 65536 after rounding. The eighth would need all 65536 bytes
  // left, but four are held back, so it fails; the short push that follows still fits at the same
  // place.
  StrPair r = rt::TmpPush(P(big));
  EXPECT_TRUE(rt::StrIsStatus(r));
  EXPECT_EQ(r.len, rt::kStatusOutOfMemory);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), top);
  EXPECT_EQ(rt::TmpFreeSpace().ptr, free0.ptr);
  StrPair small = rt::TmpPush(StrPair{"ok", 2});
  ASSERT_FALSE(rt::StrIsStatus(small));
  EXPECT_EQ(small.ptr, free0.ptr);
}

TEST_F(MemTest, FreeSpaceIsClampedNeverWrapped) {
  StrPair fresh = rt::TmpFreeSpace();
  EXPECT_EQ(fresh.len, 0xFFFF);
  // 7 x 65532 bytes leave 65564, less 4 is 65560: a wrapped length would read 24.
  std::string chunk(65532, 'c');
  for (int i = 0; i < 7; ++i) ASSERT_FALSE(rt::StrIsStatus(rt::TmpPush(P(chunk))));
  EXPECT_EQ(rt::TmpFreeSpace().len, 0xFFFF);
  // Near the end the exact count shows: 65564 - 64560 = 1004 left, 1000 usable.
  std::string more(64560, 'm');
  ASSERT_FALSE(rt::StrIsStatus(rt::TmpPush(P(more))));
  EXPECT_EQ(rt::TmpFreeSpace().len, 1000);
}

TEST_F(MemTest, FreeSpaceCanBeFilledAndClaimed) {
  StrPair area = rt::TmpFreeSpace();
  ASSERT_FALSE(rt::StrIsStatus(area));
  std::memcpy(const_cast<char*>(area.ptr), "line read", 9);
  // Fill value 255 claims the bytes as they stand, so text written into the free area beforehand
  // becomes an entry without a copy. Any push between the two calls would overwrite it.
  StrPair claimed = rt::TmpAlloc(9, 255);
  EXPECT_EQ(claimed.ptr, area.ptr);
  EXPECT_EQ(StrView(claimed), "line read");
  StrPair filled = rt::TmpAlloc(3, '-');
  EXPECT_EQ(StrView(filled), "---");
}

TEST_F(MemTest, ConcatJoinsAndPassesStatuses) {
  StrPair r = rt::TmpConcat(StrPair{"abc", 3}, StrPair{"de", 2});
  EXPECT_EQ(StrView(r), "abcde");
  StrPair s = rt::TmpConcat(StrPair{nullptr, 147}, StrPair{"x", 1});
  EXPECT_TRUE(rt::StrIsStatus(s));
  EXPECT_EQ(s.len, 147);
  std::string half(40000, 'h');
  // The sum 80000 does not fit a 16-bit length. Wrapped it would be 14464, so the limit has to be
  // tested on the wider sum.
  StrPair t = rt::TmpConcat(P(half), P(half));
  EXPECT_TRUE(rt::StrIsStatus(t));
  EXPECT_EQ(t.len, rt::kStatusStringTooLong);
  EXPECT_TRUE(rt::StrIsStatus(rt::TmpPush(StrPair{nullptr, 130})));
}

TEST_F(MemTest, ReturnLeavesOneEntryHoldingTheResult) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair dest = rt::TmpFreeSpace();
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text = "item number " + std::to_string(i);
    rt::TmpPush(P(text));
  }
  StrPair r = rt::TmpReturn(m, rt::TmpTop());
  EXPECT_EQ(StrView(r), "item number 19");
  EXPECT_EQ(r.ptr, dest.ptr);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m + 1);
  // Returning a status releases down to the mark and adds no entry, so the result of the previous
  // return is gone too.
  StrPair st = rt::TmpReturn(m, StrPair{nullptr, 164});
  EXPECT_TRUE(rt::StrIsStatus(st));
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m);
}

TEST_F(MemTest, ReturnCopiesAResultOverlappingItsDestination) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  StrPair whole = rt::TmpPush(P(text));
  // The result starts 2 bytes into the entry it is copied over.
  StrPair r = rt::TmpReturn(m, StrPair{whole.ptr + 2, 90});
  EXPECT_EQ(r.ptr, whole.ptr);
  EXPECT_EQ(StrView(r), text.substr(2, 90));
}

TEST_F(MemTest, ReturnManyKeepsSeveralResultsRightAboveTheMark) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair dest = rt::TmpFreeSpace();
  StrPair second = rt::TmpPush(StrPair{"second result", 13});
  rt::TmpPush(StrPair{"scratch", 7});
  StrPair first = rt::TmpPush(StrPair{"first", 5});
  StrPair status{nullptr, 127};
  // The pairs are updated in place and laid out in list order. Here that reverses their order on
  // the stack: writing the first result to the mark would overwrite the second, which still lies
  // there, so the bytes have to be kept apart during the move. The status takes no entry.
  EXPECT_EQ(rt::TmpReturnMany(m, {&first, &status, &second}), rt::kStatusOk);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m + 2);
  EXPECT_EQ(StrView(first), "first");
  EXPECT_EQ(StrView(second), "second result");
  EXPECT_EQ(first.ptr, dest.ptr);
  EXPECT_EQ(second.ptr, dest.ptr + 8);
  EXPECT_TRUE(rt::StrIsStatus(status));
  EXPECT_EQ(status.len, 127);
}

// A built text longer than a length can say is refused, never cut to its length modulo 65536
// (70000 bytes would travel as their first 4464); the temporary copy is refused the same way
// and takes nothing from the stack.
TEST_F(MemTest, PairsOfBuiltTextsRefuseWhatALengthCannotSay) {
  struct Case {
    size_t size;
    bool refused;
  };
  const Case cases[] = {{1, false}, {4464, false}, {65535, false}, {65536, true}, {70000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text(c.size, 'x');
    StrPair view = rt::StrPairOf(text);
    if (c.refused) {
      EXPECT_TRUE(rt::StrIsStatus(view));
      EXPECT_EQ(view.len, rt::kStatusStringTooLong);
    } else {
      EXPECT_EQ(view.ptr, text.data());
      EXPECT_EQ(view.len, c.size);
    }
    const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    // The pair is pushed without a check in between: a refused length arrives as a status, and the
    // push hands it on without taking an entry.
    StrPair copy = rt::TmpPush(rt::StrPairOf(text));
    if (c.refused) {
      EXPECT_TRUE(rt::StrIsStatus(copy));
      EXPECT_EQ(copy.len, rt::kStatusStringTooLong);
      EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m);
    } else {
      ASSERT_FALSE(rt::StrIsStatus(copy));
      EXPECT_NE(copy.ptr, text.data());
      EXPECT_EQ(StrView(copy), text);
    }
    // Each size starts from the same mark, so the large copies do not pile up on the stack.
    rt::TmpMark(m);
  }
  // An empty view may carry no pointer at all: it is still an empty text, not a status.
  StrPair empty = rt::StrPairOf(std::string_view());
  EXPECT_FALSE(rt::StrIsStatus(empty));
  EXPECT_EQ(empty.len, 0);
}

TEST_F(MemTest, AScopeReleasesOnEveryWayOutAndKeepsOnlyWhatItIsToldTo) {
  const uint16_t base = rt::TmpMark(rt::kTmpCurrent);
  const StrPair dest = rt::TmpFreeSpace();
  // An early way out drops everything pushed inside.
  auto early = [](bool leave) {
    // The guard remembers the top when it is created and returns to it when destroyed, so both
    // return paths below are covered without a release of their own.
    rt::TmpScope scope;
    rt::TmpPush(StrPair{"scratch", 7});
    if (leave) return rt::Status{7};
    rt::TmpPush(StrPair{"more", 4});
    return rt::kStatusOk;
  };
  EXPECT_EQ(early(true), 7);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), base);
  EXPECT_EQ(early(false), rt::kStatusOk);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), base);
  // Keep: the result, built above scratch entries, lands right above the mark and stays; what
  // is pushed after it still goes with the guard.
  auto kept = [] {
    rt::TmpScope scope;
    rt::TmpPush(StrPair{"scratch one", 11});
    StrPair built = rt::TmpConcat(StrPair{"res", 3}, StrPair{"ult", 3});
    rt::TmpPush(StrPair{"scratch two", 11});
    // Keep moves the result down to the mark and raises the guard's release point above it. That
    // drops both scratch entries, and the later push goes when the scope ends.
    StrPair result = scope.Keep(built);
    rt::TmpPush(StrPair{"after", 5});
    return result;
  };
  StrPair r = kept();
  EXPECT_EQ(StrView(r), "result");
  EXPECT_EQ(r.ptr, dest.ptr);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), base + 1);
  // A status kept leaves nothing behind.
  {
    rt::TmpScope scope;
    rt::TmpPush(StrPair{"scratch", 7});
    // The long string dies at the end of this statement. That does no harm, as the pair built from
    // it is a status and has no pointer into the text.
    StrPair st = scope.Keep(rt::StrPairOf(std::string(70000, 'y')));
    EXPECT_TRUE(rt::StrIsStatus(st));
    EXPECT_EQ(st.len, rt::kStatusStringTooLong);
  }
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), base + 1);
  rt::TmpMark(base);
}

TEST_F(MemTest, TmpFreeReleasesTheStackBlocks) {
  EXPECT_EQ(rt::TmpFree(), rt::kStatusOk);
  EXPECT_TRUE(rt::StrIsStatus(rt::TmpPush(StrPair{"a", 1})));
  // An answer of 0 without force means the stack left no block behind in the table.
  EXPECT_EQ(rt::MemFreeAll(false), 0);
}

}  // namespace

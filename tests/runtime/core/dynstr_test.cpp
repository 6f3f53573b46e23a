// Numbered string slots: slot isolation in the shared block, stacks and queues, padding,
// the capacity limits with the statuses they record, the leak check at runtime end, every entry
// against a plain model over a long run of changes, and the change generations.
#include "runtime/core/dynstr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"

namespace {

using rt::StrPair;
using rt::StrView;

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
StrPair P(const char* s) { return StrPair{s, static_cast<uint16_t>(std::char_traits<char>::length(s))}; }

uint32_t Record(uint16_t status, uint16_t module) { return status | (static_cast<uint32_t>(module) << 16); }

class DynStrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::DynStrInit(), rt::kStatusOk);
    rt::ErrSet(2, 0, 0, 0);
  }
  void TearDown() override { rt::MemFreeAll(true); }

  static void Fill(uint16_t slot, std::initializer_list<const char*> texts) {
    for (const char* t : texts) ASSERT_EQ(rt::DynStrPush(slot, P(t)), rt::kStatusOk);
  }
  static std::string Get(uint16_t slot, uint16_t index) { return std::string(StrView(rt::DynStrGet(slot, index))); }
};

TEST_F(DynStrTest, SlotsDoNotDisturbEachOther) {
  Fill(30, {"a0", "a1", "a2"});
  Fill(9, {"nine"});
  ASSERT_EQ(rt::DynStrSet(31, 0, P("x")), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrSet(29, 0, P("before")), rt::kStatusOk);
  EXPECT_EQ(Get(30, 0), "a0");
  EXPECT_EQ(Get(30, 2), "a2");
  EXPECT_EQ(Get(31, 0), "x");
  EXPECT_EQ(Get(9, 0), "nine");
  EXPECT_EQ(Get(29, 0), "before");
  EXPECT_EQ(rt::DynStrGet(32, 0).len, 0);
  EXPECT_EQ(rt::DynStrGet(30, 3).len, 0);
  EXPECT_EQ(rt::DynStrGet(39, 0).len, 0);
}

TEST_F(DynStrTest, ChangingAnEntryMovesTheTextsBehindIt) {
  Fill(5, {"one", "two", "three"});
  Fill(6, {"six"});
  ASSERT_EQ(rt::DynStrSet(5, 1, P("a much longer second entry")), rt::kStatusOk);
  EXPECT_EQ(Get(5, 0), "one");
  EXPECT_EQ(Get(5, 1), "a much longer second entry");
  EXPECT_EQ(Get(5, 2), "three");
  EXPECT_EQ(Get(6, 0), "six");
  ASSERT_EQ(rt::DynStrSet(5, 1, rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(Get(5, 1), "");
  EXPECT_EQ(Get(5, 2), "three");
  EXPECT_EQ(Get(6, 0), "six");
  EXPECT_EQ(rt::DynStrCount(5), 3);
}

TEST_F(DynStrTest, ATextTakenFromTheBlockItselfIsStoredIntact) {
  Fill(3, {"hello world"});
  // Inserting in front of slot 3 moves the source text while it is being copied.
  ASSERT_EQ(rt::DynStrSet(0, 0, rt::DynStrGet(3, 0)), rt::kStatusOk);
  EXPECT_EQ(Get(0, 0), "hello world");
  StrPair part = rt::DynStrGet(3, 0);
  ASSERT_EQ(rt::DynStrSet(3, 0, StrPair{part.ptr + 6, 5}), rt::kStatusOk);
  EXPECT_EQ(Get(3, 0), "world");
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), 0);  // the working copy was released
}

TEST_F(DynStrTest, SettingBeyondTheCountPadsWithEmptyEntries) {
  Fill(9, {"e0", "e1", "e2"});
  ASSERT_EQ(rt::DynStrSet(9, 10, P("log")), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(9), 11);
  EXPECT_EQ(Get(9, 2), "e2");
  for (uint16_t i = 3; i < 10; ++i) EXPECT_EQ(Get(9, i), "") << i;
  EXPECT_EQ(Get(9, 10), "log");
}

TEST_F(DynStrTest, StacksTakeFromTheEndQueuesFromTheFront) {
  Fill(37, {"a", "b"});
  Fill(31, {"a", "b"});
  EXPECT_EQ(StrView(rt::DynStrTop(37)), "a");
  EXPECT_EQ(StrView(rt::DynStrTop(31)), "b");
  ASSERT_EQ(rt::DynStrPop(37), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrPop(31), rt::kStatusOk);
  EXPECT_EQ(StrView(rt::DynStrTop(37)), "b");
  EXPECT_EQ(StrView(rt::DynStrTop(31)), "a");
  ASSERT_EQ(rt::DynStrPop(31), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrPop(31), rt::kStatusOk);  // empty: nothing happens
  EXPECT_EQ(rt::DynStrCount(31), 0);
  EXPECT_EQ(rt::DynStrTop(31).len, 0);
}

TEST_F(DynStrTest, PopValueOutlivesLaterChanges) {
  Fill(38, {"first line", "second line"});
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair v = rt::DynStrPopValue(38);
  EXPECT_EQ(StrView(v), "first line");
  Fill(37, {"this moves every text of slot 38"});
  ASSERT_EQ(rt::DynStrPop(38), rt::kStatusOk);
  EXPECT_EQ(StrView(v), "first line");
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m + 1);
  EXPECT_EQ(rt::DynStrCount(38), 0);
}

TEST_F(DynStrTest, PopToAndClearShrinkTheSlot) {
  Fill(33, {"1", "2", "3", "4", "5"});
  Fill(34, {"keep"});
  EXPECT_EQ(rt::DynStrPopTo(33, 2), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(33), 2);
  EXPECT_EQ(Get(33, 1), "2");
  EXPECT_EQ(rt::DynStrClear(33), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(33), 0);
  EXPECT_EQ(Get(34, 0), "keep");
}

TEST_F(DynStrTest, DeleteMovesLaterEntriesDown) {
  Fill(12, {"a", "b", "c"});
  Fill(13, {"z"});
  ASSERT_EQ(rt::DynStrDelete(12, 1), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(12), 2);
  EXPECT_EQ(Get(12, 0), "a");
  EXPECT_EQ(Get(12, 1), "c");
  EXPECT_EQ(Get(13, 0), "z");
  EXPECT_EQ(rt::DynStrDelete(14, 3), rt::kStatusOk);  // empty slot: no change
  EXPECT_EQ(rt::DynStrCount(14), 0);
}

TEST_F(DynStrTest, DeleteBeyondTheCountLeavesThePadding) {
  Fill(12, {"a", "b"});
  Fill(13, {"z"});
  ASSERT_EQ(rt::DynStrDelete(12, 5), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(12), 5);
  EXPECT_EQ(Get(12, 1), "b");
  EXPECT_EQ(Get(12, 4), "");
  EXPECT_EQ(Get(13, 0), "z");
}

TEST_F(DynStrTest, CountOf39TotalsTheHotSlots) {
  Fill(29, {"not counted"});
  Fill(30, {"a"});
  Fill(35, {"b", "c"});
  Fill(38, {"d"});
  EXPECT_EQ(rt::DynStrCount(rt::kDynStrCountHot), 4);
  EXPECT_EQ(rt::DynStrCount(40), 0);
}

TEST_F(DynStrTest, BadSlotOrPositionRecords159UnderDynStrings) {
  EXPECT_EQ(rt::DynStrSet(39, 0, P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusStrOutBound, rt::kModDynStrings));
  rt::ErrSet(2, 0, 0, 0);
  EXPECT_EQ(rt::DynStrSet(30, 2048, P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusStrOutBound, rt::kModDynStrings));
  EXPECT_EQ(rt::DynStrCount(30), 0);
}

TEST_F(DynStrTest, AFullLengthTableRecords156UnderStringAssign) {
  ASSERT_EQ(rt::DynStrSet(36, 2046, P("last")), rt::kStatusOk);  // 2047 entries in all
  EXPECT_EQ(rt::DynStrPush(38, P("one more")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusLoadStrError, rt::kModStringAssign));
  EXPECT_EQ(rt::DynStrCount(38), 0);
  EXPECT_EQ(Get(36, 2046), "last");
  // Replacing an existing entry needs no new entry and still works.
  EXPECT_EQ(rt::DynStrSet(36, 0, P("first")), rt::kStatusOk);
  EXPECT_EQ(Get(36, 0), "first");
}

TEST_F(DynStrTest, AFullTextAreaRecords156AndKeepsTheTexts) {
  std::string big(61360, 't');  // the text area is 61361 bytes, and it may not be reached
  ASSERT_EQ(rt::DynStrSet(30, 0, P(big)), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrPush(31, P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusLoadStrError, rt::kModStringAssign));
  // Only the first fatal-class status stays recorded.
  EXPECT_EQ(rt::DynStrSet(39, 0, P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusLoadStrError, rt::kModStringAssign));
  EXPECT_EQ(rt::DynStrGet(30, 0).len, 61360);
  big.push_back('u');
  EXPECT_EQ(rt::DynStrSet(30, 0, P(big)), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::DynStrSet(30, 0, P("small")), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrPush(31, P("x")), rt::kStatusOk);
}

// A short push on the argument stack may wait outside the block until its slot changes
// otherwise: it must read, count, pop and take room exactly as an entry in the block would.
TEST_F(DynStrTest, AShortArgumentPushTakesItsRoomAsAnEntryInTheBlock) {
  // The text area full to a byte: the 8-byte argument finds no room, as a push anywhere would.
  std::string big(61361 - 8, 't');
  ASSERT_EQ(rt::DynStrSet(30, 0, P(big)), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrPush(rt::kSlotArgs, P("12345678")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusLoadStrError, rt::kModStringAssign));
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  // A byte more room takes it; then nothing else finds room, since it is counted as stored.
  rt::ErrSet(2, 0, 0, 0);
  big.pop_back();
  ASSERT_EQ(rt::DynStrSet(30, 0, P(big)), rt::kStatusOk);
  const uint32_t before = rt::DynStrGeneration(rt::kSlotArgs);
  EXPECT_EQ(rt::DynStrPush(rt::kSlotArgs, P("12345678")), rt::kStatusOk);
  EXPECT_NE(rt::DynStrGeneration(rt::kSlotArgs), before);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 1);
  EXPECT_EQ(rt::DynStrCount(rt::kDynStrCountHot), 2);
  EXPECT_EQ(Get(rt::kSlotArgs, 0), "12345678");
  EXPECT_EQ(rt::DynStrPush(31, P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::DynStrAppend(30, 0, P(""), P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(Get(rt::kSlotArgs, 0), "12345678");
  // Taken off again, its room is free.
  EXPECT_EQ(std::string(StrView(rt::DynStrPopValue(rt::kSlotArgs))), "12345678");
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  EXPECT_EQ(rt::DynStrPush(31, P("x")), rt::kStatusOk);
  // Pushed, then a change of another slot, then the next push: both in order, and the first
  // one's generation is not moved again by being put into the block.
  ASSERT_EQ(rt::DynStrPop(31), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrSet(30, 0, P("small")), rt::kStatusOk);
  Fill(rt::kSlotArgs, {"a"});
  const uint32_t pushed = rt::DynStrGeneration(rt::kSlotArgs);
  Fill(36, {"z"});
  EXPECT_EQ(rt::DynStrGeneration(rt::kSlotArgs), pushed);
  Fill(rt::kSlotArgs, {"b", "a text longer than any short push", "c"});
  // A text of a later slot stored from where it lies while a push waits.
  ASSERT_EQ(rt::DynStrAppend(36, 0, P("+"), rt::DynStrGet(36, 0)), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrSet(30, 1, rt::DynStrGet(36, 0)), rt::kStatusOk);
  EXPECT_EQ(Get(rt::kSlotArgs, 0), "a");
  EXPECT_EQ(Get(rt::kSlotArgs, 1), "b");
  EXPECT_EQ(Get(rt::kSlotArgs, 2), "a text longer than any short push");
  EXPECT_EQ(Get(rt::kSlotArgs, 3), "c");
  EXPECT_EQ(Get(36, 0), "z+z");
  EXPECT_EQ(Get(30, 1), "z+z");
  Fill(rt::kSlotArgs, {"d"});
  ASSERT_EQ(rt::DynStrSet(30, 2, rt::DynStrGet(36, 0)), rt::kStatusOk);
  EXPECT_EQ(Get(30, 2), "z+z");
  // The top read back and pushed again.
  ASSERT_EQ(rt::DynStrPush(rt::kSlotArgs, rt::DynStrGet(rt::kSlotArgs, 4)), rt::kStatusOk);
  EXPECT_EQ(Get(rt::kSlotArgs, 4), "d");
  EXPECT_EQ(Get(rt::kSlotArgs, 5), "d");
  EXPECT_EQ(rt::DynStrPopTo(rt::kSlotArgs, 0), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  EXPECT_EQ(Get(36, 0), "z+z");
}

// A few bytes appended to an entry may wait outside the block until its slot changes otherwise:
// the entry must read, cut and take room exactly as if they were in the block.
TEST_F(DynStrTest, BytesAppendedToAnEntryReadCutAndTakeRoomAsInTheBlock) {
  Fill(12, {"A,B", "X#"});
  Fill(13, {"value"});
  // The text area full but for 4 bytes: ",Y#" fits, and then a 1-byte push anywhere does not.
  std::string big(61361 - 4 - 5 - 5, 't');
  ASSERT_EQ(rt::DynStrSet(30, 0, P(big)), rt::kStatusOk);
  const uint32_t before = rt::DynStrGeneration(12);
  ASSERT_EQ(rt::DynStrAppend(12, 1, P(","), P("Y#")), rt::kStatusOk);
  EXPECT_NE(rt::DynStrGeneration(12), before);
  EXPECT_EQ(Get(12, 1), "X#,Y#");
  EXPECT_EQ(rt::DynStrLength(12, 1), 5);
  EXPECT_EQ(rt::DynStrPush(31, P("x")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::DynStrAppend(12, 1, P(","), P("Z")), rt::kStatusStrOutBound);
  EXPECT_EQ(Get(12, 1), "X#,Y#");
  // Cut back to the text in the block, and past it into the block.
  ASSERT_EQ(rt::DynStrCut(12, 1, 4), rt::kStatusOk);
  EXPECT_EQ(Get(12, 1), "X#,Y");
  ASSERT_EQ(rt::DynStrCut(12, 1, 2), rt::kStatusOk);
  EXPECT_EQ(Get(12, 1), "X#");
  EXPECT_EQ(rt::DynStrPush(31, P("x")), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrPop(31), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrCut(12, 1, 1), rt::kStatusOk);
  EXPECT_EQ(Get(12, 1), "X");
  ASSERT_EQ(rt::DynStrSet(30, 0, P("small")), rt::kStatusOk);
  // Appended, then the other slots and the other entry of the slot change: every text stays.
  ASSERT_EQ(rt::DynStrAppend(12, 1, P(","), P("C#")), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrSet(13, 0, P("a longer value")), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrAppend(12, 1, P(","), P("D#")), rt::kStatusOk);
  EXPECT_EQ(Get(12, 1), "X,C#,D#");
  const uint32_t appended = rt::DynStrGeneration(12);
  ASSERT_EQ(rt::DynStrAppend(12, 0, P(","), P("E")), rt::kStatusOk);
  EXPECT_EQ(Get(12, 0), "A,B,E");
  EXPECT_EQ(Get(12, 1), "X,C#,D#");
  EXPECT_NE(rt::DynStrGeneration(12), appended);
  EXPECT_EQ(Get(13, 0), "a longer value");
  // An entry read while bytes wait is stored elsewhere intact; a long append goes to the block.
  ASSERT_EQ(rt::DynStrSet(13, 1, rt::DynStrGet(12, 0)), rt::kStatusOk);
  const std::string longName(70, 'N');
  ASSERT_EQ(rt::DynStrAppend(12, 0, P(","), P(longName)), rt::kStatusOk);
  EXPECT_EQ(Get(12, 0), "A,B,E," + longName);
  EXPECT_EQ(Get(13, 1), "A,B,E");
  ASSERT_EQ(rt::DynStrDelete(12, 0), rt::kStatusOk);
  EXPECT_EQ(Get(12, 0), "X,C#,D#");
  EXPECT_EQ(rt::DynStrCount(12), 1);
}

TEST_F(DynStrTest, AnArgumentPushFindsNoEntryLeftAsAnyPushWould) {
  ASSERT_EQ(rt::DynStrSet(36, 2046, P("last")), rt::kStatusOk);  // 2047 entries in all
  EXPECT_EQ(rt::DynStrPush(rt::kSlotArgs, P("1")), rt::kStatusStrOutBound);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusLoadStrError, rt::kModStringAssign));
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  ASSERT_EQ(rt::DynStrPop(36), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrPush(rt::kSlotArgs, P("1")), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrPush(38, P("one more")), rt::kStatusStrOutBound);
  EXPECT_EQ(Get(rt::kSlotArgs, 0), "1");
}

TEST_F(DynStrTest, AStatusPairStoresNothing) {
  Fill(3, {"old"});
  EXPECT_EQ(rt::DynStrSet(3, 0, StrPair{nullptr, rt::kStatusOutOfMemory}), rt::kStatusOutOfMemory);
  EXPECT_EQ(rt::ErrGet(), Record(rt::kStatusLoadStrError, rt::kModStringAssign));
  EXPECT_EQ(Get(3, 0), "old");
  // A status pair of status 0 is an unspecified failure, never a success.
  EXPECT_EQ(rt::DynStrSet(3, 0, StrPair{nullptr, 0}), 0xFFFF);
  EXPECT_EQ(rt::DynStrPush(3, StrPair{nullptr, 0}), 0xFFFF);
  EXPECT_EQ(rt::DynStrCount(3), 1);
  EXPECT_EQ(Get(3, 0), "old");
}

TEST_F(DynStrTest, InitTwiceKeepsTheSlots) {
  Fill(3, {"kept"});
  EXPECT_EQ(rt::DynStrInit(), rt::kStatusUndefinedWarning);
  EXPECT_EQ(Get(3, 0), "kept");
}

TEST_F(DynStrTest, FreeReleasesEverythingWhenNothingLeaked) {
  Fill(3, {"x"});
  EXPECT_EQ(rt::DynStrFree(), 0);
  EXPECT_FALSE(rt::MemCreated());
  EXPECT_EQ(rt::DynStrCount(3), 0);
}

TEST_F(DynStrTest, FreeReportsALeakedBlockAndReleasesNothing) {
  Fill(3, {"x"});
  ASSERT_NE(rt::MemAlloc(rt::kModScreens, 16), nullptr);
  EXPECT_EQ(rt::DynStrFree(), rt::kModScreens);
  EXPECT_TRUE(rt::MemCreated());
  EXPECT_EQ(Get(3, 0), "x");
}

TEST(DynStrBeforeInit, ReadsAreEmptyAndWritesFail) {
  EXPECT_EQ(rt::DynStrGet(3, 0).len, 0);
  EXPECT_EQ(rt::DynStrCount(3), 0);
  EXPECT_EQ(rt::DynStrSet(3, 0, P("x")), rt::kStatusStrOutBound);
}

// A long run of sets, deletes, pushes and pops over slots spread across the block, checked
// after each change against plain vectors: every entry of every slot must read back as the
// model holds it, whichever slot changed before it.
TEST_F(DynStrTest, EveryEntryReadsAsAPlainModelAfterEachChange) {
  const uint16_t slots[] = {0, 1, 12, 13, 30, 35, 37, 38};
  std::vector<std::string> model[rt::kDynStrSlots];
  std::mt19937 random(26);
  for (int step = 0; step < 3000; ++step) {
    const uint16_t slot = slots[random() % std::size(slots)];
    std::vector<std::string>& m = model[slot];
    // Some texts longer than a short argument push that may wait outside the block.
    const std::string text(random() % 24, static_cast<char>('a' + step % 26));
    switch (random() % 6) {
      case 0: {  // set inside or just past the end (padding)
        const uint16_t index = static_cast<uint16_t>(random() % (m.size() + 3));
        ASSERT_EQ(rt::DynStrSet(slot, index, P(text)), rt::kStatusOk);
        if (index >= m.size()) m.resize(index + 1u);
        m[index] = text;
        break;
      }
      case 1:
        if (m.empty()) break;
        {
          const uint16_t index = static_cast<uint16_t>(random() % m.size());
          ASSERT_EQ(rt::DynStrDelete(slot, index), rt::kStatusOk);
          m.erase(m.begin() + index);
        }
        break;
      case 2:
        ASSERT_EQ(rt::DynStrPush(slot, P(text)), rt::kStatusOk);
        m.push_back(text);
        break;
      case 3: {  // grown in place, the separator only after a text; a missing entry is refused
        const uint16_t index = static_cast<uint16_t>(random() % (m.size() + 1));
        if (index == m.size()) {
          ASSERT_EQ(rt::DynStrAppend(slot, index, P(","), P(text)), rt::kStatusStrOutBound);
          break;
        }
        ASSERT_EQ(rt::DynStrAppend(slot, index, P(","), P(text)), rt::kStatusOk);
        m[index] += (m[index].empty() ? "" : ",") + text;
        if (m[index].size() > 60) {
          ASSERT_EQ(rt::DynStrCut(slot, index, 5), rt::kStatusOk);
          m[index].resize(5);
        }
        break;
      }
      case 4: {  // cut in place, a length past the text's changing nothing
        if (m.empty()) break;
        const uint16_t index = static_cast<uint16_t>(random() % m.size());
        const uint16_t len = static_cast<uint16_t>(random() % 14);
        ASSERT_EQ(rt::DynStrCut(slot, index, len), rt::kStatusOk);
        if (len < m[index].size()) m[index].resize(len);
        break;
      }
      default:
        if (m.empty()) break;
        ASSERT_EQ(rt::DynStrPop(slot), rt::kStatusOk);
        m.erase(slot >= rt::kDynStrFirstQueue ? m.begin() : m.end() - 1);
        break;
    }
    // Keep well inside the capacity limits, which other tests cover.
    if (m.size() > 40) {
      ASSERT_EQ(rt::DynStrPopTo(slot, 10), rt::kStatusOk);
      m.erase(slot >= rt::kDynStrFirstQueue ? m.begin() : m.begin() + 10, slot >= rt::kDynStrFirstQueue ? m.end() - 10 : m.end());
    }
    for (uint16_t s : slots) {
      ASSERT_EQ(rt::DynStrCount(s), model[s].size()) << "step " << step << " slot " << s;
      for (uint16_t i = 0; i < model[s].size(); ++i) {
        ASSERT_EQ(Get(s, i), model[s][i]) << "step " << step << " slot " << s << " entry " << i;
      }
    }
  }
}

// A slot's generation moves with every change of that slot, never with another slot's, and
// never comes back to an earlier value, not even after the slots are made anew.
TEST_F(DynStrTest, GenerationMovesOnlyWithItsOwnSlot) {
  const uint32_t start12 = rt::DynStrGeneration(12);
  const uint32_t start13 = rt::DynStrGeneration(13);
  Fill(13, {"v"});
  EXPECT_EQ(rt::DynStrGeneration(12), start12);
  const uint32_t after13 = rt::DynStrGeneration(13);
  EXPECT_NE(after13, start13);
  struct Change {
    const char* what;
    rt::Status (*change)();
  } changes[] = {
      {"set", [] { return rt::DynStrSet(12, 0, P("a,b")); }},
      {"set past the end", [] { return rt::DynStrSet(12, 3, P("c")); }},
      {"set to the same length", [] { return rt::DynStrSet(12, 0, P("x,y")); }},
      {"delete", [] { return rt::DynStrDelete(12, 1); }},
      {"append", [] { return rt::DynStrAppend(12, 0, P(","), P("z")); }},
      {"cut", [] { return rt::DynStrCut(12, 0, 1); }},
      {"push", [] { return rt::DynStrPush(12, P("d")); }},
      {"pop", [] { return rt::DynStrPop(12); }},
      {"clear", [] { return rt::DynStrClear(12); }},
  };
  std::vector<uint32_t> seen{start12};
  for (const Change& c : changes) {
    ASSERT_EQ(c.change(), rt::kStatusOk) << c.what;
    const uint32_t now = rt::DynStrGeneration(12);
    for (uint32_t before : seen) EXPECT_NE(now, before) << c.what;
    seen.push_back(now);
    EXPECT_EQ(rt::DynStrGeneration(13), after13) << c.what;
  }
  rt::MemFreeAll(true);
  ASSERT_EQ(rt::DynStrInit(), rt::kStatusOk);
  for (uint32_t before : seen) EXPECT_NE(rt::DynStrGeneration(12), before);
  EXPECT_NE(rt::DynStrGeneration(13), after13);
}

}  // namespace

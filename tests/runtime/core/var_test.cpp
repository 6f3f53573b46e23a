// Variable store: numbered tables, names and kinds, scalar assignment and reads (with hook slot
// 0 in front of "_" names), arrays and their limits, the accumulator, and local scopes.
#include "support/rttest.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/var.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;
using vntest::TopNumber;

// A number value as the expression engine passes it: its 8 bytes. The holder keeps the bytes.
struct Num {
  int64_t v;
  explicit Num(int64_t value) : v(value) {}
  StrPair pair() const { return StrPair{reinterpret_cast<const char*>(&v), 8}; }
};

std::string TopText() { return std::string(StrView(TmpTop())); }

int64_t ReadNumber(const char* name) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(VarPush(P(name)), kStatusOk) << name;
  int64_t v = TopNumber();
  TmpMark(mark);
  return v;
}

std::string ReadText(const char* name) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(VarPush(P(name)), kStatusOk) << name;
  std::string v = TopText();
  TmpMark(mark);
  return v;
}

// Free entries of the block table, found by taking them all and giving them back.
int FreeBlocks() {
  std::vector<void*> taken;
  while (void* p = MemAlloc(99, 1)) taken.push_back(p);
  for (void* p : taken) MemFree(99, p);
  return static_cast<int>(taken.size());
}

class VarTest : public vntest::RuntimeTest {
 protected:
  void TearDown() override {
    HookRegister<kHookVarAccess>(nullptr);
    RuntimeTest::TearDown();
  }
};

// Numbered tables -----------------------------------------------------------------

struct Rec {
  int32_t a;
  char b[6];
};

TEST_F(VarTest, TableIsCreatedOnFirstWriteAndGrowsToExactlyTheElement) {
  const uint16_t t = 12;  // a free table
  EXPECT_EQ(VarTableCount(t, kVarTableCountOf), 0);
  EXPECT_EQ(VarTableAt(t, 0), nullptr);
  Rec r{7, "abcde"};
  void* at = VarTableSet(t, 3, &r, sizeof r);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(VarTableCount(t, kVarTableCountOf), 4);
  EXPECT_EQ(VarTableCount(t, kVarTableSizeOf), sizeof r);
  // The elements created on the way are zero.
  Rec zero{};
  EXPECT_EQ(std::memcmp(VarTableAt(t, 0), &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(VarTableAt(t, 3), &r, sizeof r), 0);
  EXPECT_EQ(VarTableAt(t, 4), nullptr);
  // Growing keeps what was there.
  Rec s{9, "xyz"};
  ASSERT_NE(VarTableSet(t, 10, &s, sizeof s), nullptr);
  EXPECT_EQ(VarTableCount(t, kVarTableCountOf), 11);
  EXPECT_EQ(std::memcmp(VarTableAt(t, 3), &r, sizeof r), 0);
  EXPECT_EQ(std::memcmp(VarTableAt(t, 10), &s, sizeof s), 0);
}

TEST_F(VarTest, TableGrowsFromOneOfItsOwnElements) {
  // Copying element 0 to a place past the end moves the table to a new block; the bytes must
  // be taken before the old block goes.
  const uint16_t t = 15;
  Rec r{7, "abcde"};
  ASSERT_NE(VarTableSet(t, 0, &r, sizeof r), nullptr);
  ASSERT_NE(VarTableSet(t, 5, VarTableAt(t, 0), sizeof r), nullptr);
  EXPECT_EQ(VarTableCount(t, kVarTableCountOf), 6);
  EXPECT_EQ(std::memcmp(VarTableAt(t, 5), &r, sizeof r), 0);
  EXPECT_EQ(std::memcmp(VarTableAt(t, 0), &r, sizeof r), 0);
}

TEST_F(VarTest, TableRefusesAnotherElementSizeAndImpossiblePlaces) {
  const uint16_t t = 13;
  int32_t v = 5;
  ASSERT_NE(VarTableSet(t, 0, &v, sizeof v), nullptr);
  int64_t w = 6;
  EXPECT_EQ(VarTableSet(t, 1, &w, sizeof w), nullptr);
  EXPECT_EQ(VarTableCount(t, kVarTableCountOf), 1);
  EXPECT_EQ(VarTableSet(t, 0xFFFF, &v, sizeof v), nullptr);  // a count of 65536 does not fit
  EXPECT_EQ(VarTableSet(kVarTableCount, 0, &v, sizeof v), nullptr);
  EXPECT_EQ(VarTableAt(kVarTableCount, 0), nullptr);
}

TEST_F(VarTest, TableRemoveMovesLaterElementsDownAndFreesAnEmptyTable) {
  const uint16_t t = 14;
  int blocks = FreeBlocks();
  for (int16_t i = 0; i < 4; ++i) VarTableSet(t, static_cast<uint16_t>(i), &i, sizeof i);
  EXPECT_EQ(VarTableRemove(t, 1), kStatusOk);
  ASSERT_EQ(VarTableCount(t, kVarTableCountOf), 3);
  int16_t got[3];
  for (uint16_t i = 0; i < 3; ++i) std::memcpy(&got[i], VarTableAt(t, i), 2);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(got[2], 3);
  EXPECT_EQ(VarTableRemove(t, 3), kStatusStructMemError);
  EXPECT_EQ(VarTableRemove(15, 0), kStatusStructMemError);
  // Growing again after a removal does not bring the removed value back.
  int16_t nine = 9;
  VarTableSet(t, 4, &nine, sizeof nine);
  int16_t third;
  std::memcpy(&third, VarTableAt(t, 3), 2);
  EXPECT_EQ(third, 0);
  // Cut back and grown again within its block: the table stays where it is, and the places
  // between hold zeros, not what was removed from them.
  for (int16_t v = 21; v <= 22; ++v) VarTableSet(t, static_cast<uint16_t>(v - 16), &v, sizeof v);
  const void* first = VarTableAt(t, 0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(VarTableRemove(t, static_cast<uint16_t>(VarTableCount(t, kVarTableCountOf) - 1)), kStatusOk);
  ASSERT_EQ(VarTableCount(t, kVarTableCountOf), 4);
  ASSERT_NE(VarTableSet(t, 6, &nine, sizeof nine), nullptr);
  EXPECT_EQ(VarTableAt(t, 0), first);
  ASSERT_EQ(VarTableCount(t, kVarTableCountOf), 7);
  for (uint16_t i = 4; i <= 5; ++i) {
    int16_t v;
    std::memcpy(&v, VarTableAt(t, i), 2);
    EXPECT_EQ(v, 0) << i;
  }
  while (VarTableCount(t, kVarTableCountOf) > 0) ASSERT_EQ(VarTableRemove(t, 0), kStatusOk);
  EXPECT_EQ(VarTableAt(t, 0), nullptr);
  EXPECT_EQ(FreeBlocks(), blocks);
}

TEST_F(VarTest, TableResizeAndDrop) {
  VarTable* table = VarTableNew(4, 2);
  ASSERT_NE(table, nullptr);
  std::memcpy(table->data, "abcdefgh", 8);
  ASSERT_EQ(VarTableResize(&table, 3), kStatusOk);
  EXPECT_EQ(table->count, 3);
  EXPECT_EQ(std::memcmp(table->data, "abcdefgh\0\0\0\0", 12), 0);
  ASSERT_EQ(VarTableResize(&table, 1), kStatusOk);
  EXPECT_EQ(std::memcmp(table->data, "abcd", 4), 0);
  ASSERT_EQ(VarTableResize(&table, 0), kStatusOk);
  EXPECT_EQ(table, nullptr);

  int16_t v = 1;
  VarTableSet(16, 0, &v, sizeof v);
  EXPECT_EQ(VarTableDrop(16), kStatusOk);
  EXPECT_EQ(VarTableCount(16, kVarTableCountOf), 0);
  EXPECT_EQ(VarTableDrop(16), kStatusOk);  // dropping a missing table is harmless
}

// What is kept from a table is checked against its generation: every change through the table
// calls moves it, and only that table's.
TEST_F(VarTest, TableGenerationMovesWithEveryChangeOfItsTable) {
  const uint16_t t = 17, other = 18;
  int16_t v = 1;
  uint32_t seen = VarTableGeneration(t);
  const uint32_t otherSeen = VarTableGeneration(other);
  auto moved = [&] {
    const uint32_t now = VarTableGeneration(t);
    const bool changed = now != seen;
    seen = now;
    return changed;
  };
  ASSERT_NE(VarTableSet(t, 0, &v, sizeof v), nullptr);  // made
  EXPECT_TRUE(moved());
  ASSERT_NE(VarTableSet(t, 3, &v, sizeof v), nullptr);  // grown
  EXPECT_TRUE(moved());
  v = 2;
  ASSERT_NE(VarTableSet(t, 1, &v, sizeof v), nullptr);  // an element rewritten in place
  EXPECT_TRUE(moved());
  ASSERT_EQ(VarTableRemove(t, 3), kStatusOk);  // the last one removed
  EXPECT_TRUE(moved());
  ASSERT_EQ(VarTableRemove(t, 0), kStatusOk);  // one from the middle
  EXPECT_TRUE(moved());
  EXPECT_EQ(VarTableCount(t, kVarTableCountOf), 2);
  EXPECT_FALSE(moved());  // reading changes nothing
  ASSERT_EQ(VarTableDrop(t), kStatusOk);
  EXPECT_TRUE(moved());
  EXPECT_EQ(VarTableGeneration(other), otherSeen);
  EXPECT_EQ(VarTableGeneration(kVarTableCount), 0u);
}

// An element's address taken while the shape answered a number stays that element's while it
// answers the same: the shape moves whenever elements may lie elsewhere or be gone, and only then.
TEST_F(VarTest, StoreShapeMovesWhenElementsMayMoveOrGo) {
  const uint16_t t = 19;
  int16_t v = 1;
  uint32_t seen = VarStoreShape();
  auto moved = [&] {
    const uint32_t now = VarStoreShape();
    EXPECT_NE(now, 0u);
    const bool changed = now != seen;
    seen = now;
    return changed;
  };
  ASSERT_NE(VarTableSet(t, 1, &v, sizeof v), nullptr);  // made
  EXPECT_TRUE(moved());
  const void* first = VarTableAt(t, 0);
  v = 2;
  ASSERT_NE(VarTableSet(t, 0, &v, sizeof v), nullptr);  // written in place
  EXPECT_FALSE(moved());
  ASSERT_EQ(VarTableRemove(t, 1), kStatusOk);  // the last one cut: its place is gone
  EXPECT_TRUE(moved());
  ASSERT_NE(VarTableSet(t, 1, &v, sizeof v), nullptr);  // appended within the block
  EXPECT_FALSE(moved());
  EXPECT_EQ(VarTableAt(t, 0), first);
  ASSERT_NE(VarTableSet(t, 40, &v, sizeof v), nullptr);  // grown into another block
  EXPECT_TRUE(moved());
  ASSERT_EQ(VarTableRemove(t, 0), kStatusOk);  // later ones moved down
  EXPECT_TRUE(moved());
  ASSERT_EQ(VarTableDrop(t), kStatusOk);
  EXPECT_TRUE(moved());
}

// A variable's place takes a number as VarAssign takes it into a twin variable (an integer
// rounded half away from zero, refused past 16 bits and left as it was), and reads it back as
// VarPush does.
TEST_F(VarTest, ANumberPlaceTakesAndReadsAsAssignmentDoes) {
  ASSERT_EQ(VarAssign(P("K"), Num(700).pair()), kStatusOk);
  ASSERT_EQ(VarAssign(P("N#"), Num(250).pair()), kStatusOk);
  ASSERT_EQ(VarAssign(P("TWIN"), Num(700).pair()), kStatusOk);
  const int64_t scale = VarPrecisScale();
  const uint32_t shape = VarStoreShape();
  uint8_t* kAt = VarNumberPlace(kVarKindInt, VarFind(P("K")).index);
  uint8_t* nAt = VarNumberPlace(kVarKindNum, VarFind(P("N#")).index);
  ASSERT_NE(kAt, nullptr);
  ASSERT_NE(nAt, nullptr);
  const int64_t numbers[] = {250, -250, 249, -249, 6553500, 6553550, -3276800, -3276851, 0, 123456789012};
  for (int64_t number : numbers) {
    ASSERT_EQ(VarAssign(P("TWIN"), Num(700).pair()), kStatusOk);
    ASSERT_EQ(VarAssign(P("K"), Num(700).pair()), kStatusOk);
    const Status twin = VarAssign(P("TWIN"), Num(number).pair());
    EXPECT_EQ(VarNumberPut(kVarKindInt, kAt, number, scale), twin == kStatusOk ? kStatusOk : kStatusDataOutBound)
        << number;
    EXPECT_EQ(ReadNumber("K"), ReadNumber("TWIN")) << number;
    EXPECT_EQ(VarNumberPut(kVarKindNum, nAt, number, scale), kStatusOk) << number;
    EXPECT_EQ(ReadNumber("N#"), number) << number;
  }
  // The places held throughout.
  EXPECT_EQ(VarStoreShape(), shape);
  // No place for _PRECIS, which only an assignment checks, nor for a variable without an
  // element, nor for another kind.
  EXPECT_EQ(VarNumberPlace(kVarKindInt, kSysPrecis), nullptr);
  EXPECT_EQ(VarNumberPlace(kVarKindNum, VarTableCount(kTabNums, kVarTableCountOf)), nullptr);
  EXPECT_EQ(VarNumberPlace(kVarKindStr, 0), nullptr);
}

// Names and kinds -------------------------------------------------------------------

TEST_F(VarTest, KindFollowsTheFirstMarkInTheOrderAtParenDollarHash) {
  const struct {
    const char* name;
    uint16_t kind;
  } cases[] = {
      {"A", kVarKindInt},       {"A$", kVarKindStr},       {"A#", kVarKindNum},
      {"A(", kVarKindArray},    {"A$(", kVarKindArray},    {"_#(", kVarKindArray},
      {"A@x", kVarKindNone},    {"X#$", kVarKindStr},      {"X$#", kVarKindStr},
      {"@", kVarKindNone},      {"a@$(", kVarKindNone},    {"(#", kVarKindArray},
      {"NAME_1", kVarKindInt},  {"", kVarKindInt},
  };
  for (const auto& c : cases) EXPECT_EQ(VarKindOf(P(c.name)), c.kind) << c.name;
  EXPECT_EQ(VarKindOf(StrPair{nullptr, 163}), kVarKindNone);
}

TEST_F(VarTest, EachKindHasItsListAndIndex) {
  const struct {
    const char* name;
    uint16_t list;
  } cases[] = {{"CNT", kVarListInt}, {"TOT#", kVarListNum}, {"NOM$", kVarListStr}, {"V(", kVarListArray}};
  for (const auto& c : cases) {
    VarRef before = VarFind(P(c.name));
    EXPECT_EQ(before.list, c.list) << c.name;
    EXPECT_EQ(before.index, kVarNoIndex) << c.name;
    StrPair list = DynStrGet(kVarNameSlot, c.list);
    uint16_t expected = list.len == 0 ? 0 : static_cast<uint16_t>(std::count(list.ptr, list.ptr + list.len, ',') + 1);
    VarRef added = VarAdd(P(c.name));
    EXPECT_EQ(added.index, expected) << c.name;
    EXPECT_EQ(VarFind(P(c.name)).index, expected) << c.name;
  }
  EXPECT_EQ(VarFind(P("@X")).list, kVarNoList);
  EXPECT_EQ(VarAdd(P("@X")).index, kVarNoIndex);
}

TEST_F(VarTest, NamesAreCaseSensitive) {
  ASSERT_EQ(VarAssignInt(P("total"), 1), kStatusOk);
  ASSERT_EQ(VarAssignInt(P("TOTAL"), 2), kStatusOk);
  EXPECT_NE(VarFind(P("total")).index, VarFind(P("TOTAL")).index);
  EXPECT_EQ(ReadNumber("total"), 100);
  EXPECT_EQ(ReadNumber("TOTAL"), 200);
  EXPECT_EQ(VarFind(P("Total")).index, kVarNoIndex);
}

TEST_F(VarTest, NamePrefixOfAnotherIsADifferentName) {
  ASSERT_EQ(VarAssignInt(P("ABC"), 3), kStatusOk);
  EXPECT_EQ(VarFind(P("AB")).index, kVarNoIndex);
  EXPECT_EQ(VarFind(P("ABCD")).index, kVarNoIndex);
}

TEST_F(VarTest, AddRefusesNamesThatWouldBreakTheList) {
  std::string before(StrView(DynStrGet(kVarNameSlot, kVarListInt)));
  for (const char* bad : {"", "A,B", "A'B", "A\"B", "_AUXSTAT"}) {
    EXPECT_EQ(VarAdd(P(bad)).index, kVarNoIndex) << bad;
  }
  EXPECT_EQ(VarAdd(StrPair{"A\0B", 3}).index, kVarNoIndex);
  EXPECT_EQ(StrView(DynStrGet(kVarNameSlot, kVarListInt)), before);
  // An assignment, which adds a name it did not find, refuses them the same way.
  for (StrPair bad : {P("A,B"), P("A'B"), P("A\"B"), StrPair{"A\0B", 3}}) {
    EXPECT_EQ(VarAssignInt(bad, 1), kStatusVarNameError) << StrView(bad);
  }
  EXPECT_EQ(StrView(DynStrGet(kVarNameSlot, kVarListInt)), before);
}

// Scalars ---------------------------------------------------------------------------

TEST_F(VarTest, UndefinedVariablesReadAsZeroOrEmptyWithoutBeingCreated) {
  EXPECT_EQ(ReadNumber("NOPE"), 0);
  EXPECT_EQ(ReadNumber("NOPE#"), 0);
  EXPECT_EQ(ReadText("NOPE$"), "");
  for (const char* name : {"NOPE", "NOPE#", "NOPE$"}) EXPECT_EQ(VarFind(P(name)).index, kVarNoIndex) << name;
}

TEST_F(VarTest, AssignmentCreatesAndStoresByKind) {
  ASSERT_EQ(VarAssign(P("N#"), Num(-123456789012).pair()), kStatusOk);
  EXPECT_EQ(ReadNumber("N#"), -123456789012);
  ASSERT_EQ(VarAssign(P("S$"), StrPair{"a\0b", 3}), kStatusOk);  // texts may hold NUL
  EXPECT_EQ(ReadText("S$"), std::string("a\0b", 3));
  ASSERT_EQ(VarAssign(P("S$"), P("")), kStatusOk);
  EXPECT_EQ(ReadText("S$"), "");
  ASSERT_EQ(VarAssign(P("I"), Num(4200).pair()), kStatusOk);
  EXPECT_EQ(ReadNumber("I"), 4200);
  ASSERT_EQ(VarAssign(P("I"), P("")), kStatusOk);  // an empty number is 0
  EXPECT_EQ(ReadNumber("I"), 0);
  // Each value lives at its own index.
  VarRef s = VarFind(P("S$"));
  EXPECT_EQ(s.index, kSysStrCount);
  VarRef n = VarFind(P("N#"));
  EXPECT_EQ(VarNumGet(n.index), -123456789012);
}

TEST_F(VarTest, AStringReadFromTheStoreCanBeGivenToANewName) {
  // The value lies in the shared block of the string slots, which adding the new name changes.
  ASSERT_EQ(VarAssign(P("A$"), P("hello")), kStatusOk);
  ASSERT_EQ(VarAssign(P("A_LONGER_NAME$"), VarStrGet(VarFind(P("A$")).index)), kStatusOk);
  EXPECT_EQ(ReadText("A_LONGER_NAME$"), "hello");
  EXPECT_EQ(ReadText("A$"), "hello");
}

TEST_F(VarTest, AssignmentLeavesOneCopyOfTheValueAboveTheMark) {
  uint16_t mark = TmpMark(kTmpCurrent);
  TmpPush(P("noise"));
  TmpMark(mark);
  ASSERT_EQ(VarAssign(P("T$"), P("hello")), kStatusOk);
  EXPECT_EQ(TmpMark(kTmpCurrent), mark + 1);
  EXPECT_EQ(TopText(), "hello");
  TmpMark(mark);
  ASSERT_EQ(VarAssign(P("T$"), P("x")), kStatusOk);  // a failure below leaves nothing
  TmpMark(mark);
  EXPECT_EQ(VarAssign(P("A("), P("x")), kStatusSyntaxError);
  EXPECT_EQ(TmpMark(kTmpCurrent), mark);
}

TEST_F(VarTest, IntegerAssignmentRoundsHalfAwayFromZero) {
  const struct {
    int64_t scaled;  // at _PRECIS 2
    int16_t whole;
  } cases[] = {{149, 1}, {150, 2}, {-150, -2}, {-149, -1}, {49, 0}, {-50, -1},
               {3276700, 32767}, {-3276800, -32768}, {3276749, 32767}};
  for (const auto& c : cases) {
    ASSERT_EQ(VarAssign(P("R"), Num(c.scaled).pair()), kStatusOk) << c.scaled;
    EXPECT_EQ(ReadNumber("R"), int64_t{c.whole} * 100) << c.scaled;
  }
}

// Integer variables are 16-bit words: -32768 to 65535 are taken (32768 and above as their bit
// pattern, so that bit words such as _AUXSTAT can be given their top bit), anything beyond is
// refused with 168 and leaves the variable as it was.
TEST_F(VarTest, IntegerAssignmentOutsideSixteenBitsIsRefused) {
  ASSERT_EQ(VarAssign(P("W"), Num(700).pair()), kStatusOk);
  const struct {
    int64_t whole;
    Status status;
    int16_t stored;
  } cases[] = {{32768, kStatusOk, -32768}, {65535, kStatusOk, -1},       {65536, kStatusDataOutBound, 7},
               {-32769, kStatusDataOutBound, 7}, {40000000, kStatusDataOutBound, 7}};
  for (const auto& c : cases) {
    ASSERT_EQ(VarAssign(P("W"), Num(7 * 100).pair()), kStatusOk);
    EXPECT_EQ(VarAssign(P("W"), Num(c.whole * 100).pair()), c.status) << c.whole;
    EXPECT_EQ(ReadNumber("W"), int64_t{c.stored} * 100) << c.whole;
  }
  // A refused value does not create the variable either, and is recorded.
  ErrSet(2, 0, 0, 0);
  EXPECT_EQ(VarAssign(P("FRESH"), Num(70000 * 100).pair()), kStatusDataOutBound);
  EXPECT_EQ(VarFind(P("FRESH")).index, kVarNoIndex);
  EXPECT_EQ(ErrGet(), (uint32_t{kModVarNmAssign} << 16) | kStatusDataOutBound);
  // The bit word use.
  ASSERT_EQ(VarAssign(P("_AUXSTAT"), Num(32768 * 100).pair()), kStatusOk);
  EXPECT_TRUE(VarSysTest(kSysAuxStat, 0x8000));
}

// Numbers keep at most kVarMaxPrecis decimals: a _PRECIS the numbers cannot follow is refused
// rather than kept while they work with another.
TEST_F(VarTest, PrecisBeyondWhatNumbersSupportIsRefusedAndKept) {
  const struct {
    int64_t whole;
    Status status;
    int16_t kept;
  } cases[] = {{18, kStatusDataOutBound, 2}, {15, kStatusDataOutBound, 2}, {-1, kStatusDataOutBound, 2},
               {32767, kStatusDataOutBound, 2}, {14, kStatusOk, 14}, {0, kStatusOk, 0}, {4, kStatusOk, 4}};
  for (const auto& c : cases) {
    VarSysSet(kSysPrecis, 2);
    const int64_t scaled = c.whole * 100;
    EXPECT_EQ(VarAssign(P("_PRECIS"), Num(scaled).pair()), c.status) << c.whole;
    EXPECT_EQ(VarSysGet(kSysPrecis), c.kept) << c.whole;
    EXPECT_EQ(ReadNumber("_PRECIS"), int64_t{c.kept} * VarPrecisScale()) << c.whole;
  }
  VarSysSet(kSysPrecis, 2);
  // Other integer variables take the same values.
  EXPECT_EQ(VarAssign(P("OTRO"), Num(1800).pair()), kStatusOk);
}

TEST_F(VarTest, AssignmentErrorsAndTheirRecord) {
  const struct {
    const char* name;
    StrPair value;
    Status status;
  } cases[] = {
      {"A(", P("x"), kStatusSyntaxError},          // an array name
      {"A@", P("x"), kStatusSyntaxError},          // no variable
      {".lf$", P("x"), kStatusSyntaxError},        // the built-in texts are read-only
      {"I", P("abc"), kStatusIncompatibleTypes},   // a text for an integer
      {"N#", P("abcdefghi"), kStatusIncompatibleTypes},
      {"S$", StrPair{nullptr, 145}, kStatusOutOfMemory},  // a status pair is passed on
  };
  for (const auto& c : cases) {
    ErrSet(2, 0, 0, 0);
    EXPECT_EQ(VarAssign(P(c.name), c.value), c.status) << c.name;
    EXPECT_EQ(ErrGet(), (uint32_t{kModVarNmAssign} << 16) | c.status) << c.name;
    EXPECT_EQ(VarFind(P(c.name)).index, kVarNoIndex) << c.name;
  }
}

TEST_F(VarTest, BuiltInDotNamesReadAsTheirTexts) {
  EXPECT_EQ(ReadText(".lf$"), "\r\n");
  EXPECT_EQ(ReadText(".tab$"), "\t");
  EXPECT_EQ(ReadText(".pchr$"), "\\");
  EXPECT_EQ(ReadText(".null$"), "");
  EXPECT_EQ(ReadText(".other$"), "");  // any other "." name is an ordinary string variable
  ASSERT_EQ(VarAssign(P(".other$"), P("v")), kStatusOk);
  EXPECT_EQ(ReadText(".other$"), "v");
}

TEST_F(VarTest, PushOfAnArrayNameIsASyntaxError) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(VarPush(P("A(")), kStatusSyntaxError);
  EXPECT_EQ(VarPush(P("A@")), kStatusSyntaxError);
  EXPECT_EQ(TmpMark(kTmpCurrent), mark);
}

TEST_F(VarTest, IntegerReadsFollowTheScaleInForce) {
  ASSERT_EQ(VarAssignInt(P("K"), -12), kStatusOk);
  EXPECT_EQ(ReadNumber("K"), -1200);
  VarSysSet(kSysPrecis, 4);
  EXPECT_EQ(ReadNumber("K"), -120000);
  ASSERT_EQ(VarAssign(P("K"), Num(25000).pair()), kStatusOk);  // 2.5 at 4 decimals
  EXPECT_EQ(ReadNumber("K"), 30000);
}

TEST_F(VarTest, ValuesByIndex) {
  EXPECT_EQ(VarNumGet(5), 0);
  EXPECT_EQ(VarNumSet(5, 77), 77);
  EXPECT_EQ(VarNumGet(5), 77);
  EXPECT_EQ(VarNumGet(4), 0);

  uint16_t count = DynStrCount(kVarValueSlot);
  EXPECT_EQ(StrView(VarStrSet(count, P("new"))), "new");  // the count itself appends
  EXPECT_EQ(DynStrCount(kVarValueSlot), count + 1);
  EXPECT_EQ(StrView(VarStrSet(0, P("acc"))), "acc");
  EXPECT_EQ(StrView(VarStrGet(0)), "acc");
  StrPair beyond = VarStrSet(count + 5, P("x"));
  EXPECT_TRUE(StrIsStatus(beyond));
  EXPECT_EQ(beyond.len, kStatusStrOutBound);
  EXPECT_EQ(DynStrCount(kVarValueSlot), count + 1);
  EXPECT_EQ(VarStrGet(count + 5).len, 0);
  // The system string _ACUM$ is string value 0.
  EXPECT_EQ(ReadText("_ACUM$"), "acc");
}

TEST_F(VarTest, FormatLookupReadsTheTypeLetterAndNumber) {
  ASSERT_EQ(VarAssign(P("_V3$"), P("N12")), kStatusOk);
  ASSERT_EQ(VarAssign(P("_V-1$"), P("A")), kStatusOk);
  char type = 0;
  int16_t number = -1;
  ASSERT_EQ(VarFormatLookup(3, &type, &number), kStatusOk);
  EXPECT_EQ(type, 'N');
  EXPECT_EQ(number, 12);
  ASSERT_EQ(VarFormatLookup(-1, &type, &number), kStatusOk);
  EXPECT_EQ(type, 'A');
  EXPECT_EQ(number, 0);
  EXPECT_EQ(VarFormatLookup(4, &type, &number), kStatusVariableScreenField);
}

// Hook slot 0 ------------------------------------------------------------------------

struct HookLog {
  int calls = 0;
  std::string lastName;
  uint16_t lastMode = 0;
  std::string written;
};
HookLog gLog;

// Knows "_FLD$", "_FLDN#", "_FLDI" and "_BAD"; answers 163 for every other name.
StrPair FieldHook(StrPair name, uint16_t mode) {
  ++gLog.calls;
  gLog.lastName = std::string(StrView(name));
  gLog.lastMode = mode;
  std::string_view n = StrView(name);
  if (n != "_FLD$" && n != "_FLDN#" && n != "_FLDI" && n != "_BAD") return StrPair{nullptr, 163};
  if (mode == kHookVarWrite) {
    gLog.written = std::string(StrView(TmpTop()));
    return n == "_BAD" ? StrPair{nullptr, kStatusBadData} : TmpTop();
  }
  if (n == "_FLD$") return StrPair{"Field", 5};
  if (n == "_FLDN#") return StrPair{" 12.345", 7};
  if (n == "_FLDI") return StrPair{"42", 2};
  return StrPair{nullptr, 5};
}

class VarHookTest : public VarTest {
 protected:
  void SetUp() override {
    VarTest::SetUp();
    gLog = HookLog{};
    HookRegister<kHookVarAccess>(FieldHook);
  }
};

TEST_F(VarHookTest, UnderscoreNamesAreReadThroughTheHookByKind) {
  EXPECT_EQ(ReadText("_FLD$"), "Field");
  EXPECT_EQ(gLog.lastMode, kHookVarRead);
  EXPECT_EQ(ReadNumber("_FLDN#"), 1235);  // read as a number at _PRECIS 2, rounded
  EXPECT_EQ(ReadNumber("_FLDI"), 4200);
  EXPECT_EQ(gLog.calls, 3);
}

TEST_F(VarHookTest, HookStatusIsTheResult) {
  uint16_t mark = TmpMark(kTmpCurrent);
  EXPECT_EQ(VarPush(P("_BAD")), 5);
  EXPECT_EQ(TmpMark(kTmpCurrent), mark);
}

TEST_F(VarHookTest, NamesTheHookDoesNotKnowFallThroughToTheStore) {
  VarSysSet(kSysLastKey, 9);
  EXPECT_EQ(ReadNumber("_LASTKEY"), 900);
  EXPECT_EQ(gLog.calls, 1);
  ASSERT_EQ(VarAssignInt(P("_NEWVAR"), 3), kStatusOk);
  EXPECT_EQ(gLog.lastMode, kHookVarWrite);
  EXPECT_NE(VarFind(P("_NEWVAR")).index, kVarNoIndex);
  EXPECT_EQ(ReadNumber("_NEWVAR"), 300);
}

TEST_F(VarHookTest, OtherNamesNeverAskTheHook) {
  ASSERT_EQ(VarAssignInt(P("PLAIN"), 1), kStatusOk);
  EXPECT_EQ(ReadNumber("PLAIN"), 100);
  EXPECT_EQ(ReadText("X_FLD$"), "");
  EXPECT_EQ(gLog.calls, 0);
}

TEST_F(VarHookTest, AssignmentHandsTheValueToTheHookOnTopOfTheStack) {
  uint16_t mark = TmpMark(kTmpCurrent);
  ASSERT_EQ(VarAssign(P("_FLD$"), P("typed")), kStatusOk);
  EXPECT_EQ(gLog.written, "typed");
  EXPECT_EQ(gLog.lastMode, kHookVarWrite);
  EXPECT_EQ(TmpMark(kTmpCurrent), mark + 1);
  EXPECT_EQ(TopText(), "typed");
  EXPECT_EQ(VarFind(P("_FLD$")).index, kVarNoIndex);  // the store never saw it
  TmpMark(mark);
  ErrSet(2, 0, 0, 0);
  EXPECT_EQ(VarAssign(P("_BAD"), P("1")), kStatusBadData);
  EXPECT_EQ(ErrGet(), 0u);  // below 128: returned, not recorded
}

// Arrays ----------------------------------------------------------------------------

uint16_t ArrayIndex(const char* name) {
  VarRef ref = VarFind(P(name));
  if (ref.index == kVarNoIndex) ref = VarAdd(P(name));
  return ref.index;
}

TEST_F(VarTest, DimCountsBoundPlusOnePerSubscript) {
  const int16_t b10[] = {10};
  ASSERT_EQ(VarArrayDim(ArrayIndex("A("), kVarKindInt, 1, b10), kStatusOk);
  const ArrayDesc* d = VarArrayDescOf(VarFind(P("A(")).index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 11u);
  EXPECT_EQ(d->elemSize, 2);
  EXPECT_EQ(d->dimCount, 1);

  const int16_t b234[] = {2, 3, 4};
  ASSERT_EQ(VarArrayDim(ArrayIndex("B#("), kVarKindNum, 3, b234), kStatusOk);
  d = VarArrayDescOf(VarFind(P("B#(")).index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 60u);
  EXPECT_EQ(d->elemSize, 8);
  EXPECT_EQ(d->dims[0], 3);
  EXPECT_EQ(d->dims[2], 5);
  EXPECT_EQ(d->dims[3], 0);
}

TEST_F(VarTest, DimFailures) {
  const int16_t zero[] = {0};
  const int16_t neg[] = {-2};
  const int16_t two[] = {0, 0};
  const int16_t five[] = {1, 1, 1, 1, 1};
  const int16_t ok[] = {3};
  const struct {
    uint16_t kind, count;
    const int16_t* bounds;
    Status status;
  } cases[] = {
      {kVarKindInt, 1, zero, kStatusSyntaxError},      // a single element
      {kVarKindInt, 2, two, kStatusSyntaxError},
      {kVarKindInt, 0, ok, kStatusSyntaxError},        // no subscripts: a single element
      {kVarKindInt, 1, neg, kStatusSyntaxError},       // a negative size
      {kVarKindInt, 5, five, kStatusDimStructError},   // more than 4 subscripts
      {9, 1, ok, kStatusIncompatibleTypes},            // no element kind
      {kVarKindNone, 1, ok, kStatusIncompatibleTypes},
  };
  uint16_t index = ArrayIndex("F(");
  int blocks = FreeBlocks();
  for (const auto& c : cases) {
    EXPECT_EQ(VarArrayDim(index, c.kind, c.count, c.bounds), c.status) << c.kind << "/" << c.count;
    EXPECT_EQ(VarArrayDescOf(index), nullptr);
  }
  EXPECT_EQ(FreeBlocks(), blocks);
  // A string element of no length.
  EXPECT_EQ(VarArrayDimWith(index, kVarKindStr, 1, ok, P("")), kStatusSyntaxError);
}

TEST_F(VarTest, StringDimTakesItsElementFromTheArgumentStack) {
  ASSERT_EQ(DynStrPush(kSlotArgs, P("below")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotArgs, P("XYZ")), kStatusOk);
  const int16_t b[] = {4};
  ASSERT_EQ(VarArrayDim(ArrayIndex("S$("), kVarKindStr, 1, b), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotArgs), 1);
  EXPECT_EQ(StrView(DynStrTop(kSlotArgs)), "below");
  const ArrayDesc* d = VarArrayDescOf(VarFind(P("S$(")).index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->elemSize, 3);
  for (int16_t i = 0; i <= 4; ++i) {
    ASSERT_EQ(VarArrayGet(P("S$("), 1, &i), kStatusOk);
    EXPECT_EQ(TopText(), "XYZ") << i;
  }
}

// Fixed-width string elements: a shorter value covers only the start of the element.
TEST_F(VarTest, StringElementKeepsItsWidthAndOldTail) {
  const int16_t b[] = {2};
  ASSERT_EQ(VarArrayDimWith(ArrayIndex("T$("), kVarKindStr, 1, b, P("XYZ")), kStatusOk);
  const int16_t one[] = {1};
  const struct {
    const char* put;
    const char* read;
  } steps[] = {{"A", "AYZ"}, {"BC", "BCZ"}, {"DEFGH", "DEF"}, {"", "DEF"}};
  for (const auto& s : steps) {
    uint16_t mark = TmpMark(kTmpCurrent);
    ASSERT_EQ(VarArrayPut(P("T$("), P(s.put), 1, one), kStatusOk);
    EXPECT_EQ(TopText(), s.put);  // the value is the result
    ASSERT_EQ(VarArrayGet(P("T$("), 1, one), kStatusOk);
    EXPECT_EQ(TopText(), s.read) << s.put;
    TmpMark(mark);
  }
  const int16_t zero[] = {0};
  ASSERT_EQ(VarArrayGet(P("T$("), 1, zero), kStatusOk);
  EXPECT_EQ(TopText(), "XYZ");
}

// The element of (s1, ..., sn) is at s_n + d_n × (s_(n-1) + d_(n-1) × (...)).
TEST_F(VarTest, MultiDimensionalElementsLieInRowOrder) {
  const struct {
    const char* name;
    uint16_t count;
    int16_t bounds[4];
  } shapes[] = {{"M2(", 2, {2, 3}}, {"M3#(", 3, {1, 2, 3}}, {"M4(", 4, {1, 2, 1, 2}}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    uint16_t kind = VarArrayKindOf(P(shape.name));
    ASSERT_EQ(VarArrayDim(ArrayIndex(shape.name), kind, shape.count, shape.bounds), kStatusOk);
    int32_t dims[4] = {1, 1, 1, 1};
    for (uint16_t i = 0; i < shape.count; ++i) dims[i] = shape.bounds[i] + 1;
    // Write every element through its subscripts with a value that encodes them.
    int16_t s[4] = {0, 0, 0, 0};
    for (s[0] = 0; s[0] < dims[0]; ++s[0])
      for (s[1] = 0; s[1] < dims[1]; ++s[1])
        for (s[2] = 0; s[2] < dims[2]; ++s[2])
          for (s[3] = 0; s[3] < dims[3]; ++s[3]) {
            int64_t code = 1000 * s[0] + 100 * s[1] + 10 * s[2] + s[3];
            uint16_t mark = TmpMark(kTmpCurrent);
            ASSERT_EQ(VarArrayPut(P(shape.name), Num(code * 100).pair(), shape.count, s), kStatusOk);
            TmpMark(mark);
          }
    // Read them back flat and compare with the reference position.
    for (s[0] = 0; s[0] < dims[0]; ++s[0])
      for (s[1] = 0; s[1] < dims[1]; ++s[1])
        for (s[2] = 0; s[2] < dims[2]; ++s[2])
          for (s[3] = 0; s[3] < dims[3]; ++s[3]) {
            uint32_t position = 0;
            for (uint16_t i = 0; i < shape.count; ++i) position = position * dims[i] + s[i];
            VarElem elem;
            ASSERT_EQ(VarArrayElement(P(shape.name), position, &elem), kStatusOk);
            int64_t code = 1000 * s[0] + 100 * s[1] + 10 * s[2] + s[3];
            if (kind == kVarKindNum) {
              int64_t v;
              std::memcpy(&v, elem.ptr, 8);
              EXPECT_EQ(v, code * 100) << position;
            } else {
              int16_t v;
              std::memcpy(&v, elem.ptr, 2);
              EXPECT_EQ(v, code) << position;
            }
          }
  }
}

TEST_F(VarTest, OnlyTheCombinedPositionIsBounded) {
  const int16_t b[] = {2, 3};  // 3 × 4
  ASSERT_EQ(VarArrayDim(ArrayIndex("G("), kVarKindInt, 2, b), kStatusOk);
  const int16_t s11[] = {1, 1};
  const int16_t s05[] = {0, 5};  // beyond its own dimension, but position 5 = (1,1)
  ASSERT_EQ(VarArrayPut(P("G("), Num(4400).pair(), 2, s11), kStatusOk);
  ASSERT_EQ(VarArrayGet(P("G("), 2, s05), kStatusOk);
  EXPECT_EQ(TopNumber(), 4400);
  const struct {
    int16_t s1, s2;
  } outside[] = {{2, 4}, {3, 0}, {0, 12}, {-1, 3}, {0, -1}, {32767, 32767}};
  for (const auto& o : outside) {
    const int16_t s[] = {o.s1, o.s2};
    EXPECT_EQ(VarArrayGet(P("G("), 2, s), kStatusDataOutBound) << o.s1 << "," << o.s2;
    EXPECT_EQ(VarArrayPut(P("G("), Num(100).pair(), 2, s), kStatusDataOutBound) << o.s1 << "," << o.s2;
  }
  const int16_t last[] = {2, 3};
  EXPECT_EQ(VarArrayGet(P("G("), 2, last), kStatusOk);
}

TEST_F(VarTest, ReadingAnUndefinedArrayDimensionsItWithTheSubscriptsAsBounds) {
  const int16_t s[] = {3, 4};
  ASSERT_EQ(VarArrayGet(P("U("), 2, s), kStatusOk);
  EXPECT_EQ(TopNumber(), 0);
  VarRef ref = VarFind(P("U("));
  ASSERT_NE(ref.index, kVarNoIndex);
  const ArrayDesc* d = VarArrayDescOf(ref.index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, kVarKindInt);
  EXPECT_EQ(d->count, 20u);
  EXPECT_EQ(d->dims[0], 4);
  EXPECT_EQ(d->dims[1], 5);
  // The kind comes from the name without its "(".
  const int16_t one[] = {1};
  ASSERT_EQ(VarArrayGet(P("UN#("), 1, one), kStatusOk);
  EXPECT_EQ(VarArrayDescOf(VarFind(P("UN#(")).index)->kind, kVarKindNum);
  // Defined already: no second dimension.
  EXPECT_EQ(VarArrayAutoDim(P("U("), 1, one), kStatusVarNameError);
}

TEST_F(VarTest, AutoDimensionFailuresLeaveTheNameUndefined) {
  std::string before(StrView(DynStrGet(kVarNameSlot, kVarListArray)));
  const int16_t zero[] = {0};
  const int16_t two[] = {2};
  EXPECT_EQ(VarArrayGet(P("Z("), 1, zero), kStatusSyntaxError);  // a single element
  EXPECT_EQ(VarArrayGet(P("ZS$("), 1, zero), kStatusSyntaxError);
  EXPECT_EQ(StrView(DynStrGet(kVarNameSlot, kVarListArray)), before);
  EXPECT_EQ(VarFind(P("Z(")).index, kVarNoIndex);
  EXPECT_EQ(VarFind(P("ZS$(")).index, kVarNoIndex);
  EXPECT_EQ(VarArrayGet(P("ZT$("), 1, two), kStatusOk);  // with room for more, it is made
}

TEST_F(VarTest, ReadingAnUndefinedStringArrayMakesElementsOf80Blanks) {
  const std::string blanks(kVarAutoStrLength, ' ');
  const int16_t s[] = {2, 1};
  ASSERT_EQ(VarArrayGet(P("AS$("), 2, s), kStatusOk);
  EXPECT_EQ(TopText(), blanks);
  const ArrayDesc* d = VarArrayDescOf(VarFind(P("AS$(")).index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, kVarKindStr);
  EXPECT_EQ(d->elemSize, 80);
  EXPECT_EQ(d->count, 6u);
  // A shorter value covers the start of its element; the element reads back as stored.
  const int16_t at[] = {1, 0};
  ASSERT_EQ(VarArrayPut(P("AS$("), P("abc"), 2, at), kStatusOk);
  ASSERT_EQ(VarArrayGet(P("AS$("), 2, at), kStatusOk);
  EXPECT_EQ(TopText(), "abc" + blanks.substr(3));
  ASSERT_EQ(VarArrayGet(P("AS$("), 2, s), kStatusOk);
  EXPECT_EQ(TopText(), blanks);
  // A longer value is cut to the element.
  ASSERT_EQ(VarArrayPut(P("AS$("), P(std::string(90, 'x')), 2, at), kStatusOk);
  ASSERT_EQ(VarArrayGet(P("AS$("), 2, at), kStatusOk);
  EXPECT_EQ(TopText(), std::string(80, 'x'));
}

TEST_F(VarTest, IntegerElementsTruncateTowardZero) {
  const int16_t b[] = {1};
  ASSERT_EQ(VarArrayDim(ArrayIndex("IA("), kVarKindInt, 1, b), kStatusOk);
  const int16_t s[] = {1};
  const struct {
    int64_t put;  // at _PRECIS 2
    Status status;
    int64_t read;
  } cases[] = {{399, kStatusOk, 300},   {-399, kStatusOk, -300}, {99, kStatusOk, 0},
               {3276799, kStatusOk, 3276700}, {6553500, kStatusOk, -100},
               {6553600, kStatusDataOutBound, -100}, {-3276900, kStatusDataOutBound, -100}};
  for (const auto& c : cases) {
    EXPECT_EQ(VarArrayPut(P("IA("), Num(c.put).pair(), 1, s), c.status) << c.put;
    ASSERT_EQ(VarArrayGet(P("IA("), 1, s), kStatusOk);
    EXPECT_EQ(TopNumber(), c.read) << c.put;
  }
  EXPECT_EQ(VarArrayPut(P("IA("), P("text"), 1, s), kStatusIncompatibleTypes);
  EXPECT_EQ(VarArrayPut(P("NONE("), Num(1).pair(), 1, s), kStatusDimStructError);
}

// Arrays beyond 65535 elements: positions and sizes are computed wide enough that no element
// aliases another and no block is smaller than its elements.
TEST_F(VarTest, LargeArraysDoNotWrapInSixteenBits) {
  const int16_t b[] = {300, 300};  // 301 × 301 = 90601 elements
  ASSERT_EQ(VarArrayDim(ArrayIndex("BIG("), kVarKindInt, 2, b), kStatusOk);
  EXPECT_EQ(VarArrayDescOf(VarFind(P("BIG(")).index)->count, 90601u);
  const int16_t first[] = {0, 0};
  const int16_t wraps[] = {217, 219};  // position 65536, which is 0 in 16 bits
  const int16_t last[] = {300, 300};
  ASSERT_EQ(VarArrayPut(P("BIG("), Num(100).pair(), 2, first), kStatusOk);
  ASSERT_EQ(VarArrayPut(P("BIG("), Num(200).pair(), 2, wraps), kStatusOk);
  ASSERT_EQ(VarArrayPut(P("BIG("), Num(300).pair(), 2, last), kStatusOk);
  ASSERT_EQ(VarArrayGet(P("BIG("), 2, first), kStatusOk);
  EXPECT_EQ(TopNumber(), 100);
  ASSERT_EQ(VarArrayGet(P("BIG("), 2, wraps), kStatusOk);
  EXPECT_EQ(TopNumber(), 200);
  ASSERT_EQ(VarArrayGet(P("BIG("), 2, last), kStatusOk);
  EXPECT_EQ(TopNumber(), 300);
}

TEST_F(VarTest, SizesBeyondTheLimitsAreRefusedAndChangeNothing) {
  uint16_t index = ArrayIndex("L#(");
  const int16_t small[] = {4};
  ASSERT_EQ(VarArrayDim(index, kVarKindNum, 1, small), kStatusOk);
  ASSERT_EQ(VarArraySet(P("L#("), 2, 777), kStatusOk);
  int blocks = FreeBlocks();
  const int16_t countTooBig[] = {32767, 32767, 32767, 32767};  // 2^60 elements
  const int16_t bytesTooBig[] = {999, 999, 299};               // 3 × 10^8 elements of 8 bytes
  const int16_t intsTooBig[] = {32767, 32767};                 // 2^30 elements of 2 bytes
  EXPECT_EQ(VarArrayDim(index, kVarKindNum, 4, countTooBig), kStatusDimStructError);
  EXPECT_EQ(VarArrayDim(index, kVarKindNum, 3, bytesTooBig), kStatusOutOfMemory);
  EXPECT_EQ(VarArrayDim(index, kVarKindInt, 2, intsTooBig), kStatusOutOfMemory);
  EXPECT_EQ(FreeBlocks(), blocks);
  const ArrayDesc* d = VarArrayDescOf(index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 5u);
  VarElem elem;
  ASSERT_EQ(VarArrayElement(P("L#("), 2, &elem), kStatusOk);
  int64_t v;
  std::memcpy(&v, elem.ptr, 8);
  EXPECT_EQ(v, 777);
}

TEST_F(VarTest, RedimensionReplacesTheElementsAndFreesTheOldBlock) {
  uint16_t index = ArrayIndex("R#(");
  const int16_t b5[] = {5};
  const int16_t b9[] = {9};
  ASSERT_EQ(VarArrayDim(index, kVarKindNum, 1, b5), kStatusOk);
  ASSERT_EQ(VarArraySet(P("R#("), 1, 5), kStatusOk);
  int blocks = FreeBlocks();
  ASSERT_EQ(VarArrayDim(index, kVarKindNum, 1, b9), kStatusOk);
  EXPECT_EQ(FreeBlocks(), blocks);
  EXPECT_EQ(VarArrayDescOf(index)->count, 10u);
  VarElem elem;
  ASSERT_EQ(VarArrayElement(P("R#("), 1, &elem), kStatusOk);
  int64_t v;
  std::memcpy(&v, elem.ptr, 8);
  EXPECT_EQ(v, 0);
}

TEST_F(VarTest, FillWritesUpToTheEndOrTheCount) {
  const int16_t b[] = {5};
  ASSERT_EQ(VarArrayDim(ArrayIndex("FI("), kVarKindInt, 1, b), kStatusOk);
  ASSERT_EQ(VarArrayFill(P("FI("), Num(700).pair(), 2, 4), kStatusOk);
  ASSERT_EQ(VarArrayFill(P("FI("), Num(900).pair(), 5, 100), kStatusOk);
  const int16_t expected[] = {0, 0, 7, 7, 0, 9};
  for (int16_t i = 0; i <= 5; ++i) {
    ASSERT_EQ(VarArrayGet(P("FI("), 1, &i), kStatusOk);
    EXPECT_EQ(TopNumber(), expected[i] * 100) << i;
  }
  EXPECT_EQ(VarArrayFill(P("NONE("), Num(1).pair(), 0, 1), kStatusDimStructError);
}

TEST_F(VarTest, AccumulatorExistsOnceEnsuredAndKeepsTotals) {
  EXPECT_EQ(VarFind(P("_#(")).index, kVarNoIndex);
  ASSERT_TRUE(VarAccumEnsure(P("_#(")));
  const ArrayDesc* d = VarArrayDescOf(VarFind(P("_#(")).index);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, kVarKindNum);
  EXPECT_EQ(d->count, 257u);
  ASSERT_TRUE(VarAccumEnsure(P("_#(")));  // a second time keeps the totals
  ASSERT_EQ(VarArraySet(P("_#("), 256, 1000), kStatusOk);
  ASSERT_EQ(VarArrayAdd(P("_#("), 256, -250), kStatusOk);
  ASSERT_TRUE(VarAccumEnsure(P("_#(")));
  VarElem elem;
  ASSERT_EQ(VarArrayElement(P("_#("), 256, &elem), kStatusOk);
  int64_t v;
  std::memcpy(&v, elem.ptr, 8);
  EXPECT_EQ(v, 750);
  EXPECT_EQ(VarArrayAdd(P("_#("), 257, 1), kStatusDataOutBound);
  ASSERT_EQ(VarArraySet(P("_#("), 0, INT64_MAX), kStatusOk);
  EXPECT_EQ(VarArrayAdd(P("_#("), 0, 1), kStatusExpCalcError);
  // Not function names.
  EXPECT_FALSE(VarAccumEnsure(P("FOO(")));
  EXPECT_FALSE(VarAccumEnsure(P("_#")));
}

TEST_F(VarTest, AccumulatorAsksTheFunctionLookupWhenInstalled) {
  gCoreDoors.varFnCode = [](StrPair name) -> uint16_t {
    std::string_view n = StrView(name);
    return n == "_#" ? 1 : n == "FN$MIDS" ? 17 : 0;
  };
  EXPECT_TRUE(VarAccumEnsure(P("FN$MIDS(")));
  EXPECT_EQ(VarFind(P("FN$MIDS(")).index, kVarNoIndex);  // only "_#(" is dimensioned
  EXPECT_FALSE(VarAccumEnsure(P("FOO(")));
  EXPECT_TRUE(VarAccumEnsure(P("_#(")));
  gCoreDoors.varFnCode = nullptr;
}

TEST_F(VarTest, NumberElementOperationsNeedANumberArray) {
  const int16_t b[] = {3};
  ASSERT_EQ(VarArrayDim(ArrayIndex("IN("), kVarKindInt, 1, b), kStatusOk);
  EXPECT_EQ(VarArraySet(P("IN("), 1, 5), kStatusSyntaxError);
  EXPECT_EQ(VarArrayAdd(P("IN("), 1, 5), kStatusSyntaxError);
  EXPECT_EQ(VarArraySet(P("NOPE#("), 1, 5), kStatusDimStructError);
  VarElem elem;
  EXPECT_EQ(VarArrayElement(P("NOPE#("), 0, &elem), kStatusDimStructError);
  EXPECT_EQ(VarArrayElement(P("IN("), 4, &elem), kStatusDataOutBound);
}

// Local scopes ------------------------------------------------------------------------

TEST_F(VarTest, RestoreLeavesTheStoreAsAtTheSnapshot) {
  ASSERT_EQ(VarAssignInt(P("OUTER"), 1), kStatusOk);
  ASSERT_EQ(VarAssign(P("OUTER$"), P("keep")), kStatusOk);
  std::string lists[kVarLists];
  for (uint16_t k = 0; k < kVarLists; ++k) lists[k] = std::string(StrView(DynStrGet(kVarNameSlot, k)));
  int blocks = FreeBlocks();
  VarScope scope = VarSnapshot();

  ASSERT_EQ(VarAssignInt(P("LOC1"), 5), kStatusOk);
  ASSERT_EQ(VarAssignInt(P("LOC2"), 6), kStatusOk);
  ASSERT_EQ(VarAssign(P("LOC#"), Num(5).pair()), kStatusOk);
  ASSERT_EQ(VarAssign(P("LOC$"), P("local")), kStatusOk);
  const int16_t b[] = {20};
  ASSERT_EQ(VarArrayDim(ArrayIndex("LOCA#("), kVarKindNum, 1, b), kStatusOk);
  ASSERT_EQ(VarArrayDim(ArrayIndex("LOCB("), kVarKindInt, 1, b), kStatusOk);
  ASSERT_EQ(VarAssignInt(P("OUTER"), 2), kStatusOk);  // outer variables keep their changes

  ASSERT_EQ(VarRestore(scope), kStatusOk);
  for (uint16_t k = 0; k < kVarLists; ++k) EXPECT_EQ(StrView(DynStrGet(kVarNameSlot, k)), lists[k]) << k;
  for (const char* name : {"LOC1", "LOC2", "LOC#", "LOC$", "LOCA#(", "LOCB("}) {
    EXPECT_EQ(VarFind(P(name)).index, kVarNoIndex) << name;
  }
  EXPECT_EQ(VarTableCount(kTabInts, kVarTableCountOf), scope.ints);
  EXPECT_EQ(VarTableCount(kTabNums, kVarTableCountOf), scope.nums);
  EXPECT_EQ(VarTableCount(kTabArrays, kVarTableCountOf), scope.arrays);
  EXPECT_EQ(DynStrCount(kVarValueSlot), scope.strings);
  EXPECT_EQ(FreeBlocks(), blocks);
  EXPECT_EQ(ReadNumber("OUTER"), 200);
  EXPECT_EQ(ReadText("OUTER$"), "keep");
  // A new local at the same place starts afresh.
  EXPECT_EQ(ReadNumber("LOC1"), 0);
  ASSERT_EQ(VarAssignInt(P("LOC3"), 1), kStatusOk);
  EXPECT_EQ(VarFind(P("LOC3")).index, scope.listItems[kVarListInt]);
}

// Names are found through an index that follows the lists. Whatever changed a list (adding,
// a scope's end, nested scopes, or a write of the slot behind the store's back), every name
// must be found at its place in the list text itself, by a plain lookup and by one kept from
// every step before.
TEST_F(VarTest, LookupsFollowTheListsThroughAddsScopesAndOutsideWrites) {
  const char* names[] = {"A", "B", "C", "D", "A#", "B#", "A$", "B$", "Z$", "E"};
  VarFound kept[std::size(names)] = {};
  for (VarFound& k : kept) k.index = kVarNoIndex;
  auto check = [&names, &kept](const char* step) {
    for (size_t n = 0; n < std::size(names); ++n) {
      const char* name = names[n];
      const VarRef ref = VarFind(P(name));
      const uint16_t item = StrListFind(DynStrGet(kVarNameSlot, ref.list), P(name), ',');
      EXPECT_EQ(ref.index, item == 0 ? kVarNoIndex : item - 1) << step << ": " << name;
      const VarRef again = VarFindKept(P(name), &kept[n]);
      EXPECT_EQ(again.index, ref.index) << step << ", kept: " << name;
      EXPECT_EQ(again.kind, ref.kind) << step << ", kept: " << name;
    }
  };
  ASSERT_EQ(VarAssignInt(P("A"), 1), kStatusOk);
  ASSERT_EQ(VarAssign(P("A$"), P("a")), kStatusOk);
  check("added");
  const VarScope outer = VarSnapshot();
  ASSERT_EQ(VarAssignInt(P("B"), 2), kStatusOk);
  ASSERT_EQ(VarAssign(P("B#"), Num(5).pair()), kStatusOk);
  const VarScope inner = VarSnapshot();
  ASSERT_EQ(VarAssignInt(P("C"), 3), kStatusOk);
  ASSERT_EQ(VarAssign(P("B$"), P("b")), kStatusOk);
  check("nested scopes");
  ASSERT_EQ(VarRestore(inner), kStatusOk);
  check("inner scope ended");
  // Another name takes the place C had; C comes back after it.
  ASSERT_EQ(VarAssignInt(P("D"), 4), kStatusOk);
  ASSERT_EQ(VarAssignInt(P("C"), 5), kStatusOk);
  check("places taken again");
  EXPECT_EQ(ReadNumber("C"), 500);
  EXPECT_EQ(ReadNumber("D"), 400);
  ASSERT_EQ(VarRestore(outer), kStatusOk);
  check("outer scope ended");
  // A local made again after its scope ended, as every CALL makes it; then another name at its
  // place after the same scope.
  const VarScope call = VarSnapshot();
  ASSERT_EQ(VarAssign(P("A#"), Num(1).pair()), kStatusOk);
  check("a local");
  ASSERT_EQ(VarRestore(call), kStatusOk);
  check("its scope ended");
  ASSERT_EQ(VarAssign(P("A#"), Num(2).pair()), kStatusOk);
  check("the local made again");
  ASSERT_EQ(VarRestore(call), kStatusOk);
  ASSERT_EQ(VarAssign(P("B#"), Num(3).pair()), kStatusOk);
  check("another local at its place");
  ASSERT_EQ(VarRestore(call), kStatusOk);
  check("that scope ended too");
  // Cut below a snapshot and grown past it again with another name first: the snapshot's end
  // finds as many names as it recorded, but not the same ones.
  const VarScope before = VarSnapshot();
  ASSERT_EQ(VarAssignInt(P("D"), 6), kStatusOk);
  const VarScope after = VarSnapshot();
  check("before a cut below a snapshot");
  ASSERT_EQ(VarRestore(before), kStatusOk);
  ASSERT_EQ(VarAssignInt(P("E"), 7), kStatusOk);
  ASSERT_EQ(VarAssignInt(P("D"), 8), kStatusOk);
  ASSERT_EQ(VarRestore(after), kStatusOk);
  check("cut below its snapshot and grown again");
  EXPECT_EQ(VarFind(P("D")).index, kVarNoIndex);
  EXPECT_EQ(ReadNumber("E"), 700);
  ASSERT_EQ(VarRestore(before), kStatusOk);
  // Written behind the store's back: the lists as a start-up file might leave them.
  std::string ints(StrView(DynStrGet(kVarNameSlot, kVarListInt)));
  ASSERT_EQ(DynStrSet(kVarNameSlot, kVarListInt, P(ints + ",E,B")), kStatusOk);
  ASSERT_EQ(DynStrSet(kVarNameSlot, kVarListStr, P("Z$,A$")), kStatusOk);
  check("written outside");
  EXPECT_EQ(VarFind(P("A$")).index, 1);
  // Cut back to C's place and written again, the same length, with another name first.
  ASSERT_EQ(DynStrSet(kVarNameSlot, kVarListInt, P(ints + ",B,E")), kStatusOk);
  check("written outside again");
  // A scope whose integer list was written behind its back, longer, so that its end cuts that
  // list inside a name, and then cuts the string list as usual.
  const VarScope last = VarSnapshot();
  ASSERT_EQ(VarAssign(P("B$"), P("b")), kStatusOk);
  ASSERT_EQ(DynStrSet(kVarNameSlot, kVarListInt, P(ints + ",BB,E")), kStatusOk);
  ASSERT_EQ(VarRestore(last), kStatusOk);
  EXPECT_EQ(StrView(DynStrGet(kVarNameSlot, kVarListInt)), ints + ",BB,");
  check("a scope ended inside a name written outside");
}

TEST_F(VarTest, RestoreRefusesAListShorterThanRecorded) {
  VarScope scope = VarSnapshot();
  scope.listLen[kVarListStr] = static_cast<uint16_t>(scope.listLen[kVarListStr] + 5);
  EXPECT_EQ(VarRestore(scope), kStatusInternal);
}

TEST_F(VarTest, StoreCanBeFreedAndMadeAgain) {
  const int16_t b[] = {3};
  ASSERT_EQ(VarArrayDim(ArrayIndex("X("), kVarKindInt, 1, b), kStatusOk);
  ASSERT_EQ(VarAssign(P("X$"), P("v")), kStatusOk);
  EXPECT_EQ(VarStoreFree(), 0);
  ASSERT_EQ(VarStoreInit(), kStatusOk);
  EXPECT_EQ(VarFind(P("X$")).index, kVarNoIndex);
  EXPECT_EQ(VarSysGet(kSysBYear), 2000);
}

}  // namespace
}  // namespace rt

// System variables: the list with its numbers and defaults, reading and writing by number, the
// bit operations, the 32-bit counter and the number scale.
#include "support/rttest.h"
#include "runtime/core/sysvar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;
using vntest::TopNumber;

using SysVarTest = vntest::RuntimeTest;

// Checks the numbered system variables from two sides: by number through VarSysGet and VarSysSet,
// and by name through the general variable store, where both ways must reach the same integer. The
// table of expected numbers and defaults comes first, and the later tests write single variables
// and look at the effect. The bit operations work on one such variable, the counter is spread over
// two of them, and the number scale is chosen by a third. Several tests start from the start-up
// values and counts, so a changed default shows up in more than one place.
struct SysVarCase {
  uint16_t n;
  const char* name;
  int16_t value;
};

// Written from the table of system variables, not from the list text the store is built from.
const SysVarCase kSysVars[] = {
    {kSysAuxStat, "_AUXSTAT", 0},    {kSysRelRes, "_RELRES", 0},     {kSysCurFil, "_CURFIL", 0},
    {kSysCurEdFld, "_CUREDFLD", 0},  {kSysDevHig, "_DEVHIG", 24},    {kSysDevWid, "_DEVWID", 80},
    {kSysDevLin, "_DEVLIN", 0},      {kSysDevPos, "_DEVPOS", 0},     {kSysDevPag, "_DEVPAG", 0},
    {kSysCurRow, "_CURROW", 0},      {kSysStat, "_STAT", 0},         {kSysLastKey, "_LASTKEY", 4},
    {kSysSgn, "_SGN", 0},            {kSysUpStat, "_UPSTAT", 1},     {kSysIer, "_IER", 0},
    {kSysSysCompat, "_SYSCOMPAT", 0}, {kSysSqlStk, "_SQLSTK", 0},    {kSysCount, "_COUNT", 0},
    {kSysHCount, "_HCOUNT", 0},      {kSysAdmStat, "_ADMSTAT", 0},   {kSysCompat, "_COMPAT", 0},
    {kSysScrStat, "_SCRSTAT", 0},    {kSysLMax, "_LMAX", 0},         {kSysLNum, "_LNUM", 0},
    {kSysLLst, "_LLST", 0},          {kSysHNum, "_HNUM", 0},         {kSysSafe, "_SAFE", 0},
    {kSysLB, "_LB", 128},            {kSysAux, "_AUX", 0},           {kSysKeyMap, "_KEYMAP", 0},
    {kSysSerial, "_SERIAL", 0},      {kSysTrace, "_TRACE", 1},       {kSysPrecis, "_PRECIS", 2},
    {kSysBYear, "_BYEAR", 2000},     {kSysBKYear, "_BKYEAR", 80},    {kSysDX, "_DX", 0},
    {kSysInHnd, "_INHND", 0},        {kSysOutHnd, "_OUTHND", 0},     {kSysDate, "_DATE", 0},
    {kSysDocSt, "_DOCST", 0},        {kSysWMaxRow, "_WMAXROW", 0},   {kSysUser01, "_USER01", 0},
    {kSysUser02, "_USER02", 0},      {kSysUser03, "_USER03", 0},
};

TEST_F(SysVarTest, EachSystemVariableHasItsNumberAndDefault) {
  // A system variable added without a row here stops the build instead of going untested.
  static_assert(sizeof kSysVars / sizeof kSysVars[0] == kSysVarCount);
  for (const SysVarCase& c : kSysVars) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarSysGet(c.n), c.value);
    VarRef ref = VarFind(P(c.name));
    EXPECT_EQ(ref.kind, kVarKindInt);
    EXPECT_EQ(ref.list, kVarListInt);
    // The place of a name in the list is also the index of its value, so inserting a name in the
    // middle shifts the number of each variable after it.
    EXPECT_EQ(ref.index, c.n);
    // The 4GL reaches the same variable by name, as a number scaled by _PRECIS.
    ASSERT_EQ(VarPush(P(c.name)), kStatusOk);
    // With _PRECIS at 2 the scale is 100, so _DEVHIG with its stored 24 is pushed as 2400.
    EXPECT_EQ(TopNumber(), int64_t{c.value} * 100);
  }
  // Nothing but the system variables is created at start-up.
  EXPECT_EQ(StrView(DynStrGet(kVarNameSlot, kVarListInt)),
            std::string_view("_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG,_DEVWID,_DEVLIN,_DEVPOS,"
                        "_DEVPAG,_CURROW,_STAT,_LASTKEY,_SGN,_UPSTAT,_IER,_SYSCOMPAT,_SQLSTK,"
                        "_COUNT,_HCOUNT,_ADMSTAT,_COMPAT,_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,"
                        "_LB,_AUX,_KEYMAP,_SERIAL,_TRACE,_PRECIS,_BYEAR,_BKYEAR,_DX,_INHND,"
                        "_OUTHND,_DATE,_DOCST,_WMAXROW,_USER01,_USER02,_USER03"));
  // The integer table must hold exactly one element per name, or the next variable added would not
  // find its value at its own index.
  EXPECT_EQ(VarTableCount(kTabInts, kVarTableCountOf), kSysVarCount);
  EXPECT_EQ(VarTableCount(kTabNums, kVarTableCountOf), 0);
}

TEST_F(SysVarTest, SystemStringsAreTheFirstStringValuesAndEmpty) {
  const struct {
    uint16_t n;
    const char* name;
  } strings[] = {{kSysStrAcum, "_ACUM$"}, {kSysStrAcumX, "_ACUMX$"}, {kSysStrLText, "_LTEXT$"}};
  for (const auto& s : strings) {
    VarRef ref = VarFind(P(s.name));
    EXPECT_EQ(ref.kind, kVarKindStr) << s.name;
    EXPECT_EQ(ref.index, s.n) << s.name;
    EXPECT_EQ(VarStrGet(s.n).len, 0) << s.name;
  }
  // The first string variable a program creates takes index kSysStrCount, right after these.
  EXPECT_EQ(DynStrCount(kVarValueSlot), kSysStrCount);
}

TEST_F(SysVarTest, SetAnswersTheValueAndIsSeenByName) {
  EXPECT_EQ(VarSysSet(kSysLastKey, 27), 27);
  EXPECT_EQ(VarSysGet(kSysLastKey), 27);
  ASSERT_EQ(VarPush(P("_LASTKEY")), kStatusOk);
  // By number the value is the plain word 27; by name it comes scaled, 27 × 100.
  EXPECT_EQ(TopNumber(), 2700);
  // The other way: an assignment by name is read by number.
  ASSERT_EQ(VarAssignInt(P("_CURFIL"), 12), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysCurFil), 12);
}

TEST_F(SysVarTest, MissingVariableReadsZeroAndSetCreatesIt) {
  EXPECT_EQ(VarSysGet(200), 0);
  // The read of 200 must not have grown the table.
  EXPECT_EQ(VarTableCount(kTabInts, kVarTableCountOf), kSysVarCount);
  EXPECT_EQ(VarSysSet(200, -5), -5);
  EXPECT_EQ(VarSysGet(200), -5);
  // Tables have no gaps: storing index 200 needs elements 0 to 200, which makes 201.
  EXPECT_EQ(VarTableCount(kTabInts, kVarTableCountOf), 201);
  EXPECT_EQ(VarSysGet(199), 0);  // the elements grown over start at 0
  EXPECT_EQ(VarSysGet(kSysUser03), 0);
}

// The answer of VarSysSetBits is whether a masked bit is set afterwards. Clearing 0x0800 in 0x0801
// leaves 0x0001, where the mask finds nothing, so it answers false.
TEST_F(SysVarTest, BitTestsAndBitChanges) {
  struct Case {
    uint16_t start, mask;
    bool on;
    bool answer;
    uint16_t after;
  } cases[] = {
      {0x0000, 0x0008, true, true, 0x0008},
      {0x0008, 0x0008, false, false, 0x0000},
      {0x0801, 0x0800, false, false, 0x0001},
      {0x0001, 0x0006, true, true, 0x0007},
      {0x0007, 0x0006, false, false, 0x0001},
      {0x0002, 0x0006, false, false, 0x0000},
      {0x0000, 0x8000, true, true, 0x8000},   // the sign bit is a bit like any other
      {0xFFFF, 0x0100, false, false, 0xFEFF},
      {0x0010, 0x0000, true, false, 0x0010},  // an empty mask changes nothing and is never set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << " mask " << c.mask << " on " << c.on);
    VarSysSet(kSysAuxStat, static_cast<int16_t>(c.start));
    // One bit of the mask is enough: 0x0002 tested with 0x0006 is true although 0x0004 is off.
    EXPECT_EQ(VarSysTest(kSysAuxStat, c.mask), (c.start & c.mask) != 0);
    EXPECT_EQ(VarSysSetBits(kSysAuxStat, c.mask, c.on), c.answer);
    // The variable is a signed word, so 0x8000 reads as -32768 and would not equal 32768 without
    // the cast.
    EXPECT_EQ(static_cast<uint16_t>(VarSysGet(kSysAuxStat)), c.after);
    EXPECT_EQ(VarSysTest(kSysAuxStat, c.mask), c.answer);
  }
}

TEST_F(SysVarTest, DefaultsSeenAsBits) {
  // Relational updates are on, the procedure trace is off.
  EXPECT_TRUE(VarSysTest(kSysUpStat, kUpStatRelUpdates));
  EXPECT_FALSE(VarSysTest(kSysTrace, kTraceProcedure));
  EXPECT_TRUE(VarSysTest(kSysLB, 128));
}

TEST_F(SysVarTest, CounterRoundTripsThroughItsTwoHalves) {
  // The values sit on both sides of the points where the low word changes sign or carries into the
  // high word, and end at the two limits.
  const int64_t values[] = {0,      1,      32767,  32768,       65535,        65536,
                            98304,  -1,     -32768, -32769,      -65536,       -98304,
                            -98305, 123456789, -123456789, kVarCountMax, kVarCountMin};
  for (int64_t v : values) {
    EXPECT_EQ(VarCountSet(v), v);
    EXPECT_EQ(VarCountGet(), v) << v;
  }
}

// The low half counts as signed, so the high half is not simply the upper 16 bits. 98304 is 2 ×
// 65536 - 32768, and -98304 is -1 × 65536 - 32768: the same low word with different high ones.
TEST_F(SysVarTest, CounterHalvesOf98304) {
  VarCountSet(98304);
  EXPECT_EQ(static_cast<uint16_t>(VarSysGet(kSysCount)), 0x8000);
  EXPECT_EQ(VarSysGet(kSysHCount), 2);
  VarCountSet(-98304);
  EXPECT_EQ(static_cast<uint16_t>(VarSysGet(kSysCount)), 0x8000);
  EXPECT_EQ(VarSysGet(kSysHCount), -1);
}

TEST_F(SysVarTest, CounterBeyondItsHalvesIsKeptAtTheLimit) {
  // 2147483647 would need a low half of -1 and a high half of 32768, one more than a signed word
  // holds.
  EXPECT_EQ(VarCountSet(2147483647), kVarCountMax);
  EXPECT_EQ(VarCountGet(), kVarCountMax);
  EXPECT_EQ(VarCountSet(-3000000000LL), kVarCountMin);
  EXPECT_EQ(VarCountGet(), kVarCountMin);
}

// Assignment by name refuses a _PRECIS outside 0 to 14, but here it is written by number, so the
// scale itself must stay in range: -3 gives the scale of 0 decimals and 30 that of 14.
TEST_F(SysVarTest, ScaleFollowsPrecisWithinItsLimits) {
  const struct {
    int16_t precis;
    int64_t scale;
  } cases[] = {{2, 100}, {0, 1}, {4, 10000}, {-3, 1}, {14, 100000000000000}, {30, 100000000000000}};
  for (const auto& c : cases) {
    VarSysSet(kSysPrecis, c.precis);
    EXPECT_EQ(VarPrecisScale(), c.scale) << c.precis;
  }
}

// Dividing by the scale truncates toward zero as "/" does, at every scale and for the values
// numbers hold, the largest and smallest included.
TEST_F(SysVarTest, DivisionByTheScaleTruncatesAsTheOperatorDoes) {
  // Values near half a scale expose rounding, and negative ones expose rounding down: -50 / 100
  // must be 0, not -1. INT64_MIN has no positive counterpart, so a division that works on the
  // magnitude must still get it right.
  const int64_t values[] = {0, 1, -1, 5, -5, 49, 50, -50, 99, 100, -100, 101, 123456789, -123456789,
                            999999999999999, -999999999999999, INT64_MAX, INT64_MIN, INT64_MAX - 7,
                            INT64_MIN + 7};
  for (int precis = 0; precis <= kVarMaxPrecis; ++precis) {
    const int64_t scale = VarScaleOf(precis);
    // The plain division is a valid reference even for INT64_MIN, since the scale is at least 1
    // and the quotient cannot overflow.
    for (int64_t v : values) EXPECT_EQ(VarDivScale(v, scale), v / scale) << v << " / " << scale;
  }
}

}  // namespace
}  // namespace rt

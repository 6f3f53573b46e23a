// Hook slots: each slot's own type, reading back, the run-time forms for process handlers, the
// refused slots, the text handlers and the reset.
#include "runtime/core/hook.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace rt {
namespace {

// Exercises a process-wide table of handler slots, first at compile time and then at run time.
// Static assertions pin the handler type of the typed slots and prove that a wrong type does not
// compile. The tests then pass over a list of type-erased slot records, so one loop can store and
// check handlers of different signatures. Stub handlers return distinct numbers, which shows which
// one was reached. The table outlives a single test, so the fixture empties it before and after
// each one.
template <uint16_t Slot, typename F>
concept Storable = requires(F fn) { HookRegister<Slot>(fn); };
template <typename S>
concept RunTimeSlot = requires(HookProcessFn fn, S slot) { HookRegister(fn, slot); };

static_assert(std::is_same_v<HookFn<kHookVarAccess>, HookVarFn>);
static_assert(std::is_same_v<HookFn<kHookProcRunner>, HookProcRunFn>);
static_assert(std::is_same_v<HookFn<kHookUserFunc>, HookUserFn>);
static_assert(std::is_same_v<HookFn<kHookRelSteps>, HookRelStepFn>);
static_assert(std::is_same_v<HookFn<kHookProcessFirst>, HookProcessFn>);
static_assert(std::is_same_v<HookFn<kHookProcessLast>, HookProcessFn>);
static_assert(std::is_same_v<HookFn<kHookDocEvent>, HookDocEventFn>);
static_assert(std::is_same_v<HookFn<kHookFieldHelp>, HookFieldHelpFn>);
static_assert(std::is_same_v<HookFn<kHookSqlProgress>, HookProgressFn>);

// This positive case keeps the refusals below meaningful: if Storable were false for every input,
// for instance through a misspelt call, the negated assertions would still pass.
static_assert(Storable<kHookDocEvent, HookDocEventFn>);
static_assert(!Storable<kHookDocEvent, HookProcessFn>);
static_assert(!Storable<kHookVarAccess, HookUserFn>);
static_assert(!Storable<kHookProcRunner, HookTextFn>);
static_assert(!Storable<kHookUserFunc, HookVarFn>);
static_assert(!Storable<kHookRelSteps, HookProcessFn>);
static_assert(!Storable<kHookProcessFirst, HookDocEventFn>);
static_assert(!Storable<kHookProcessLast, HookTextFn>);
static_assert(!Storable<kHookFieldHelp, HookDocEventFn>);
static_assert(!Storable<kHookSqlProgress, HookVarFn>);
// These numbers have no handler type of their own, so even a process handler does not compile
// there. The last number tried is the table size itself, one past the final slot.
static_assert(!Storable<18, HookProcessFn>);
static_assert(!Storable<kHookTransferDone, HookProcessFn>);
static_assert(!Storable<24, HookProcessFn>);
static_assert(!Storable<kHookSlots, HookProcessFn>);
// A plain number picks the run-time form, which has to check its range when called. A HookSlot
// does not compile there, so a named slot goes through the template form and its type check.
static_assert(RunTimeSlot<uint16_t>);
static_assert(!RunTimeSlot<HookSlot>);

StrPair VarAccess(StrPair, uint16_t) { return StrPair{nullptr, 163}; }
Status ProcRun(StrPair, StrPair, uint16_t) { return 1; }
StrPair UserFn(StrPair, int16_t) { return StrPair{nullptr, 0}; }
Status RelStep(uint16_t, uint16_t, uint16_t, uint16_t, StrPair) { return 3; }
template <uint16_t K>
Status Proc(uint16_t key) {
  // The slot number is part of the result, so a call proves which instantiation was stored:
  // Proc<4>(5) gives 405 and Proc<16>(5) gives 1605.
  return static_cast<Status>(K * 100 + key);
}
Status DocEvent() { return 7; }
Status FieldHelp(const WindowRecord*, plat::Point (*)()) { return 22; }
Status Progress(uint16_t event) { return static_cast<Status>(event + 230); }
Status Text(StrPair text) { return text.len; }

// One typed slot: stores its own handler, and says whether the slot holds exactly that one.
struct TypedSlot {
  // The slot number is kept beside the two functions because their signatures no longer tell which
  // slot they serve; failure messages print it.
  uint16_t slot;
  uint16_t (*store)();
  bool (*holdsItsOwn)();
};

// Slot and Fn are template arguments, so the lambdas capture nothing and convert to the plain
// function pointers of TypedSlot. A handler passed as an ordinary argument would need a capture
// and would not convert.
template <uint16_t Slot, HookFn<Slot> Fn>
TypedSlot Typed() {
  return {Slot, [] { return HookRegister<Slot>(Fn); }, [] { return HookGet<Slot>() == Fn; }};
}

template <size_t... I>
std::vector<TypedSlot> ProcessSlots(std::index_sequence<I...>) {
  // The pack expands to one record per process slot, each with its own Proc instantiation: I = 0
  // gives slot 4 with Proc<4>, I = 12 gives slot 16 with Proc<16>.
  return {Typed<kHookProcessFirst + I, &Proc<kHookProcessFirst + I>>()...};
}

std::vector<TypedSlot> AllTypedSlots() {
  std::vector<TypedSlot> slots{Typed<kHookVarAccess, &VarAccess>(), Typed<kHookProcRunner, &ProcRun>(),
                               Typed<kHookUserFunc, &UserFn>(), Typed<kHookRelSteps, &RelStep>()};
  for (const TypedSlot& s : ProcessSlots(std::make_index_sequence<kHookProcessSlots>())) slots.push_back(s);
  slots.push_back(Typed<kHookDocEvent, &DocEvent>());
  slots.push_back(Typed<kHookFieldHelp, &FieldHelp>());
  slots.push_back(Typed<kHookSqlProgress, &Progress>());
  return slots;
}

// Slots without a typed handler. They must stay empty while every typed slot is filled, which
// would show a store spilling into a neighbour.
constexpr uint16_t kReserved[] = {18, 19, 20, kHookTransferDone, 24};

class HookTable : public ::testing::Test {
 protected:
  void SetUp() override { HookReset(); }
  void TearDown() override { HookReset(); }
};

TEST_F(HookTable, EverySlotStartsEmpty) {
  // The loop runs five numbers past the table, so it also checks that asking about a slot out of
  // range answers empty.
  for (uint16_t slot = 0; slot < kHookSlots + 5; ++slot) {
    EXPECT_FALSE(HookFilled(slot)) << slot;
    EXPECT_EQ(HookTextGet(slot), nullptr) << slot;
  }
  for (const TypedSlot& s : AllTypedSlots()) EXPECT_FALSE(s.holdsItsOwn()) << s.slot;
  EXPECT_EQ(HookGet<kHookVarAccess>(), nullptr);
}

// Each slot alone fills only itself, and all together each reads back its own handler: no two
// slots share a member.
TEST_F(HookTable, EachSlotReadsBackTheHandlerOfItsOwnType) {
  const std::vector<TypedSlot> slots = AllTypedSlots();
  for (const TypedSlot& s : slots) {
    // The reset inside the loop removes the previous handler; without it the check that exactly
    // one slot is filled would fail from the second record on.
    HookReset();
    EXPECT_EQ(s.store(), s.slot);
    EXPECT_TRUE(s.holdsItsOwn()) << s.slot;
    for (uint16_t other = 0; other < kHookSlots; ++other) {
      EXPECT_EQ(HookFilled(other), other == s.slot) << s.slot << " " << other;
    }
  }
  HookReset();
  for (const TypedSlot& s : slots) s.store();
  for (const TypedSlot& s : slots) EXPECT_TRUE(s.holdsItsOwn()) << s.slot;
  for (uint16_t slot : kReserved) EXPECT_FALSE(HookFilled(slot)) << slot;
  for (uint16_t slot = kHookProcessFirst; slot <= kHookProcessLast; ++slot) {
    // An assertion that stops the test is needed here, since the next line calls through the
    // pointer.
    ASSERT_NE(HookProcessGet(slot), nullptr) << slot;
    EXPECT_EQ(HookProcessGet(slot)(5), slot * 100 + 5) << slot;
  }
  EXPECT_EQ(HookGet<kHookDocEvent>()(), 7);
  EXPECT_EQ(HookGet<kHookSqlProgress>()(2), 232);
  HookReset();
  for (const TypedSlot& s : slots) EXPECT_FALSE(s.holdsItsOwn()) << s.slot;
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) EXPECT_FALSE(HookFilled(slot)) << slot;
}

// The run-time form stores only process handlers, in slots 4 to 16; any other number, inside
// the table or beyond it, is refused and changes nothing.
TEST_F(HookTable, RunTimeFormTakesProcessSlotsOnly) {
  const std::vector<TypedSlot> slots = AllTypedSlots();
  // Every typed slot is filled first, so a refused call that wrote anyway would show up in the
  // checks after the loop.
  for (const TypedSlot& s : slots) s.store();
  for (uint16_t slot : {0, 1, 2, 3, 17, 18, 21, 22, 23, 24, 25, 26, 255, 0xFFFF}) {
    EXPECT_EQ(HookRegister(&Proc<1>, slot), kHookRefused) << slot;
    EXPECT_EQ(HookInstall(&Proc<1>, slot), kHookRefused) << slot;
    // Null is refused as well, so the run-time form cannot be used to empty a slot that it may not
    // fill.
    EXPECT_EQ(HookRegister(nullptr, slot), kHookRefused) << slot;
    EXPECT_EQ(HookProcessGet(slot), nullptr) << slot;
  }
  for (const TypedSlot& s : slots) EXPECT_TRUE(s.holdsItsOwn()) << s.slot;
  for (uint16_t slot : kReserved) EXPECT_FALSE(HookFilled(slot)) << slot;
  for (uint16_t slot = kHookProcessFirst; slot <= kHookProcessLast; ++slot) {
    EXPECT_EQ(HookRegister(&Proc<1>, slot), slot);
    EXPECT_EQ(HookProcessGet(slot), &Proc<1>) << slot;
    // Storing null is a normal store: it answers the slot number, not kHookRefused, and leaves the
    // slot empty.
    EXPECT_EQ(HookInstall(nullptr, slot), slot);
    EXPECT_EQ(HookProcessGet(slot), nullptr) << slot;
    EXPECT_FALSE(HookFilled(slot)) << slot;
  }
  // Emptying all process slots one by one must not touch a handler of another type.
  EXPECT_EQ(HookGet<kHookDocEvent>(), &DocEvent);
}

TEST_F(HookTable, InstallIsRegisterUnderAnotherNameAndNullEmpties) {
  EXPECT_EQ(HookInstall<kHookSqlProgress>(&Progress), kHookSqlProgress);
  EXPECT_EQ(HookGet<kHookSqlProgress>(), &Progress);
  EXPECT_EQ(HookInstall<kHookSqlProgress>(&Proc<9>), kHookSqlProgress);  // a later install replaces
  EXPECT_EQ(HookGet<kHookSqlProgress>(), &Proc<9>);
  EXPECT_EQ(HookRegister<kHookSqlProgress>(nullptr), kHookSqlProgress);
  EXPECT_EQ(HookGet<kHookSqlProgress>(), nullptr);
  EXPECT_FALSE(HookFilled(kHookSqlProgress));
}

// A slot holds one handler: a text handler takes the place of the typed one and the other way
// round, so no caller finds a handler of a shape it does not expect.
TEST_F(HookTable, TextHandlerAndTypedHandlerReplaceEachOther) {
  for (const TypedSlot& s : AllTypedSlots()) {
    s.store();
    EXPECT_EQ(HookTextInstall(&Text, s.slot), s.slot);
    EXPECT_FALSE(s.holdsItsOwn()) << s.slot;
    EXPECT_EQ(HookTextGet(s.slot), &Text) << s.slot;
    EXPECT_TRUE(HookFilled(s.slot)) << s.slot;
    s.store();
    EXPECT_TRUE(s.holdsItsOwn()) << s.slot;
    EXPECT_EQ(HookTextGet(s.slot), nullptr) << s.slot;
  }
  // Slot 12 is a process slot. With a text handler in it the process getter answers null, because
  // calling that handler with a key would use the wrong signature.
  EXPECT_EQ(HookTextInstall(&Text, 12), 12);
  EXPECT_EQ(HookProcessGet(12), nullptr);  // never handed out as a process handler
  // This slot refuses typed handlers at compile time but does take a text handler, and null
  // empties it again.
  EXPECT_EQ(HookTextInstall(&Text, kHookTransferDone), kHookTransferDone);
  EXPECT_TRUE(HookFilled(kHookTransferDone));
  EXPECT_EQ(HookTextInstall(nullptr, kHookTransferDone), kHookTransferDone);
  EXPECT_FALSE(HookFilled(kHookTransferDone));
  for (uint16_t slot : {uint16_t{25}, uint16_t{255}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(HookTextInstall(&Text, slot), kHookRefused) << slot;
    EXPECT_EQ(HookTextGet(slot), nullptr) << slot;
  }
  HookReset();
  EXPECT_EQ(HookTextGet(12), nullptr);
}

TEST_F(HookTable, VarAccessorIsSlotZero) {
  EXPECT_EQ(HookGet<kHookVarAccess>(), nullptr);
  HookRegister<kHookVarAccess>(&VarAccess);
  ASSERT_EQ(HookGet<kHookVarAccess>(), &VarAccess);
  // The stub answers a null pointer with length 163, which StrIsStatus reads as a status with its
  // number in len, so the value arrives unchanged through the slot.
  StrPair answer = HookGet<kHookVarAccess>()(StrPair{"_X", 2}, kHookVarRead);
  EXPECT_TRUE(StrIsStatus(answer));
  EXPECT_EQ(answer.len, 163);
}

}  // namespace
}  // namespace rt

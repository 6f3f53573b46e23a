// Hook slots: registration, reading back, the refused slots and the typed readers.
#include "runtime/core/hook.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

Status ProcA(uint16_t key) { return static_cast<Status>(key + 1); }
Status ProcB(uint16_t key) { return static_cast<Status>(key + 2); }
Status DocEvent() { return 7; }
StrPair VarAccess(StrPair, uint16_t) { return StrPair{nullptr, 163}; }

class HookTable : public ::testing::Test {
 protected:
  void SetUp() override { HookReset(); }
  void TearDown() override { HookReset(); }
};

TEST_F(HookTable, EverySlotStartsEmpty) {
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) EXPECT_EQ(HookGet(slot), nullptr) << slot;
}

TEST_F(HookTable, RegisterStoresInEachSlotAndAnswersTheSlot) {
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) {
    HookProcessFn fn = slot % 2 ? ProcA : ProcB;
    EXPECT_EQ(HookRegister(fn, slot), slot);
  }
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) {
    auto fn = HookGetAs<HookProcessFn>(slot);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(10), slot % 2 ? 11 : 12) << slot;
  }
}

TEST_F(HookTable, SlotBeyondTheTableIsRefusedAndChangesNothing) {
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) HookRegister(ProcA, slot);
  for (uint16_t slot : {uint16_t{25}, uint16_t{26}, uint16_t{255}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(HookRegister(ProcB, slot), kHookRefused) << slot;
    EXPECT_EQ(HookInstall(ProcB, slot), kHookRefused) << slot;
    EXPECT_EQ(HookGet(slot), nullptr) << slot;
  }
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) {
    EXPECT_EQ(HookGetAs<HookProcessFn>(slot), &ProcA) << slot;
  }
}

TEST_F(HookTable, InstallIsRegisterUnderAnotherNameAndNullEmpties) {
  EXPECT_EQ(HookInstall(ProcA, kHookSqlProgress), kHookSqlProgress);
  EXPECT_EQ(HookGetAs<HookProcessFn>(kHookSqlProgress), &ProcA);
  EXPECT_EQ(HookInstall(ProcB, kHookSqlProgress), kHookSqlProgress);  // a later install replaces
  EXPECT_EQ(HookGetAs<HookProcessFn>(kHookSqlProgress), &ProcB);
  EXPECT_EQ(HookRegister(nullptr, kHookSqlProgress), kHookSqlProgress);
  EXPECT_EQ(HookGet(kHookSqlProgress), nullptr);
}

// Slots 4 to 16 are process handlers; slot 17 is the document-event routine, whose signature
// differs, so it must never be handed out as a process handler.
TEST_F(HookTable, ProcessHandlersAreSlotsFourToSixteenOnly) {
  for (uint16_t slot = 0; slot < kHookSlots; ++slot) HookRegister(ProcA, slot);
  HookRegister(DocEvent, kHookDocEvent);
  for (uint16_t slot = 0; slot < 30; ++slot) {
    bool process = slot >= 4 && slot <= 16;
    EXPECT_EQ(HookProcessGet(slot) != nullptr, process) << slot;
  }
  ASSERT_NE(HookDocEventGet(), nullptr);
  EXPECT_EQ(HookDocEventGet()(), 7);
}

TEST_F(HookTable, VarAccessorIsSlotZero) {
  EXPECT_EQ(HookVarGet(), nullptr);
  HookRegister(VarAccess, kHookVarAccess);
  ASSERT_EQ(HookVarGet(), &VarAccess);
  StrPair answer = HookVarGet()(StrPair{"_X", 2}, kHookVarRead);
  EXPECT_TRUE(StrIsStatus(answer));
  EXPECT_EQ(answer.len, 163);
}

}  // namespace
}  // namespace rt

// Hook slots: the process-wide table of 25 callback pointers, all empty at start and filled by
// start-up, the application hook and the modules that own a slot.
#include "runtime/core/hook.h"

#include <array>

namespace rt {

namespace {

std::array<HookPtr, kHookSlots> gHooks{};

}  // namespace

uint16_t HookRegister(HookPtr fn, uint16_t slot) {
  if (slot >= kHookSlots) return kHookRefused;
  gHooks[slot] = fn;
  return slot;
}

uint16_t HookInstall(HookPtr fn, uint16_t slot) { return HookRegister(fn, slot); }

HookPtr HookGet(uint16_t slot) { return slot < kHookSlots ? gHooks[slot] : nullptr; }

HookProcessFn HookProcessGet(uint16_t slot) {
  if (slot < kHookProcessFirst || slot > kHookProcessLast) return nullptr;
  return HookGetAs<HookProcessFn>(slot);
}

HookDocEventFn HookDocEventGet() { return HookGetAs<HookDocEventFn>(kHookDocEvent); }

HookVarFn HookVarGet() { return HookGetAs<HookVarFn>(kHookVarAccess); }

void HookReset() { gHooks.fill(nullptr); }

}  // namespace rt

// Hook slots: the process-wide table of typed callback slots, all empty at start and filled by
// start-up, the application hook and the modules that own a slot.
#include "runtime/core/hook.h"

namespace rt {

namespace {

HookTable gHooks{};

bool _isProcessSlot(uint16_t slot) { return slot >= kHookProcessFirst && slot <= kHookProcessLast; }

// Calls use with the typed member of a slot known only at run time; a reserved slot has none.
template <typename Use>
void _withTyped(uint16_t slot, Use use) {
  switch (slot) {
    case kHookVarAccess: return use(HookSlotType<kHookVarAccess>::In(gHooks));
    case kHookProcRunner: return use(HookSlotType<kHookProcRunner>::In(gHooks));
    case kHookUserFunc: return use(HookSlotType<kHookUserFunc>::In(gHooks));
    case kHookRelSteps: return use(HookSlotType<kHookRelSteps>::In(gHooks));
    case kHookDocEvent: return use(HookSlotType<kHookDocEvent>::In(gHooks));
    case kHookFieldHelp: return use(HookSlotType<kHookFieldHelp>::In(gHooks));
    case kHookSqlProgress: return use(HookSlotType<kHookSqlProgress>::In(gHooks));
    default:
      if (_isProcessSlot(slot)) use(gHooks.process[slot - kHookProcessFirst]);
  }
}

}  // namespace

HookTable& hook_internal::Table() { return gHooks; }

uint16_t HookRegister(HookProcessFn fn, uint16_t slot) {
  if (!_isProcessSlot(slot)) return kHookRefused;
  gHooks.text[slot] = nullptr;
  gHooks.process[slot - kHookProcessFirst] = fn;
  return slot;
}

uint16_t HookInstall(HookProcessFn fn, uint16_t slot) { return HookRegister(fn, slot); }

HookProcessFn HookProcessGet(uint16_t slot) {
  return _isProcessSlot(slot) ? gHooks.process[slot - kHookProcessFirst] : nullptr;
}

uint16_t HookTextInstall(HookTextFn fn, uint16_t slot) {
  if (slot >= kHookSlots) return kHookRefused;
  // The slot's typed handler gives way, so that no caller finds two handlers in one slot.
  _withTyped(slot, [](auto& typed) { typed = nullptr; });
  gHooks.text[slot] = fn;
  return slot;
}

HookTextFn HookTextGet(uint16_t slot) { return slot < kHookSlots ? gHooks.text[slot] : nullptr; }

bool HookFilled(uint16_t slot) {
  if (slot >= kHookSlots) return false;
  bool filled = gHooks.text[slot] != nullptr;
  _withTyped(slot, [&](auto& typed) { filled = filled || typed != nullptr; });
  return filled;
}

void HookReset() { gHooks = HookTable{}; }

}  // namespace rt

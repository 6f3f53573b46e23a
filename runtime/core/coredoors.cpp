// The core's door table and its generated check. The doors with a plain answer of their own
// start with it; every other door starts null and is filled by its installer.
#include "runtime/core/coredoors.h"

#include "runtime/core/msgtables.h"

namespace rt {

// Constant-initialized, so that a module's own static set-up may fill a door before main.
constinit CoreDoors gCoreDoors = [] {
  CoreDoors d;
  d.fnBuiltinCall = &FnBuiltinMissing;
  d.msgBoxOwner = [] { return plat::Hwnd{}; };
  d.errMsgText = &MsgBuiltinText;
  return d;
}();

#define RT_CORE_DOOR_CHECK(Type, name) \
  if (gCoreDoors.name == nullptr) return "gCoreDoors." #name;
#define RT_PRC_DOOR_CHECK(Type, name) \
  if (gCoreDoors.prc.name == nullptr) return "gCoreDoors.prc." #name;
#define RT_FN_RECORD_DOOR_CHECK(Type, name) \
  if (gCoreDoors.fnRecord.name == nullptr) return "gCoreDoors.fnRecord." #name;

const char* CoreDoorMissing() {
  RT_CORE_DOORS(RT_CORE_DOOR_CHECK, RT_DOOR_SKIP)
  RT_PRC_DOORS(RT_PRC_DOOR_CHECK, RT_DOOR_SKIP)
  RT_FN_RECORD_DOORS(RT_FN_RECORD_DOOR_CHECK, RT_DOOR_SKIP)
  return nullptr;
}

}  // namespace rt

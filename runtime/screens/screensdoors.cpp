// The screens layer's door table and its generated check. The key numbers start with the
// window stack's fixed table; every other door starts null and is filled by its installer.
#include "runtime/screens/screensdoors.h"

namespace rt {

constinit ScreensDoors gScreensDoors = [] {
  ScreensDoors d;
  d.winKeyFromVirtual = &WinKeyNumberFixed;
  return d;
}();

#define RT_SCREENS_DOOR_CHECK(Type, name) \
  if (gScreensDoors.name == nullptr) return "gScreensDoors." #name;

const char* ScreensDoorMissing() {
  RT_SCREENS_DOORS(RT_SCREENS_DOOR_CHECK, RT_DOOR_SKIP)
  return nullptr;
}

}  // namespace rt

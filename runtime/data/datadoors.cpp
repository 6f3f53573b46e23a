// The data layer's door table and its generated check. Every door starts null and is filled
// by its installer.
#include "runtime/data/datadoors.h"

namespace rt {

constinit DataDoors gDataDoors{};

#define RT_DATA_DOOR_CHECK(Type, name) \
  if (gDataDoors.name == nullptr) return "gDataDoors." #name;
#define RT_SQL_DICT_DOOR_CHECK(Type, name) \
  if (gDataDoors.sqlDict.name == nullptr) return "gDataDoors.sqlDict." #name;
#define RT_TRANS_SCREEN_DOOR_CHECK(Type, name) \
  if (gDataDoors.transScreens.name == nullptr) return "gDataDoors.transScreens." #name;

const char* DataDoorMissing() {
  RT_DATA_DOORS(RT_DATA_DOOR_CHECK, RT_DOOR_SKIP)
  RT_SQL_DICT_DOORS(RT_SQL_DICT_DOOR_CHECK, RT_DOOR_SKIP)
  RT_TRANS_SCREEN_DOORS(RT_TRANS_SCREEN_DOOR_CHECK, RT_DOOR_SKIP)
  return nullptr;
}

}  // namespace rt

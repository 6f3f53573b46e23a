// The output layer's door table and its generated check. Every door starts null and is filled
// by its installer.
#include "runtime/output/outputdoors.h"

namespace rt {

constinit OutputDoors gOutputDoors{};

namespace {

// The sinks by DevSinkKind, as the check names them.
constexpr const char* kSinkDoorNames[] = {
    "gOutputDoors.devSinks[kDevSinkScreen]", "gOutputDoors.devSinks[kDevSinkSerial]",
    "gOutputDoors.devSinks[kDevSinkPdf]",    "gOutputDoors.devSinks[kDevSinkSpooler]",
    "gOutputDoors.devSinks[kDevSinkGdi]",
};
static_assert(std::size(kSinkDoorNames) == kDevSinkCount, "every sink kind has its name");

}  // namespace

#define RT_OUTPUT_DOOR_CHECK(Type, name) \
  if (gOutputDoors.name == nullptr) return "gOutputDoors." #name;

const char* OutputDoorMissing() {
  RT_OUTPUT_DOORS(RT_OUTPUT_DOOR_CHECK, RT_DOOR_SKIP)
  for (uint16_t sink = 0; sink < kDevSinkCount; ++sink) {
    if (gOutputDoors.devSinks[sink].open == nullptr) return kSinkDoorNames[sink];
  }
  return nullptr;
}

}  // namespace rt

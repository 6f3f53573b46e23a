// System variables: integer variables 0 to 43 of the store, addressed by number. Their names and
// defaults are created by the store's start-up; this module reads and writes them by number.
#include "runtime/core/sysvar.h"

#include <cstring>

#include "runtime/core/var.h"

namespace rt {

int16_t VarSysGet(uint16_t n) {
  const void* at = VarTableAt(kTabInts, n);
  if (at == nullptr) return 0;
  int16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

int16_t VarSysSet(uint16_t n, int16_t value) {
  VarTableSet(kTabInts, n, &value, sizeof value);
  return value;
}

bool VarSysTest(uint16_t n, uint16_t mask) {
  return (static_cast<uint16_t>(VarSysGet(n)) & mask) != 0;
}

bool VarSysSetBits(uint16_t n, uint16_t mask, bool on) {
  auto bits = static_cast<uint16_t>(VarSysGet(n));
  bits = on ? static_cast<uint16_t>(bits | mask) : static_cast<uint16_t>(bits & ~mask);
  VarSysSet(n, static_cast<int16_t>(bits));
  return (bits & mask) != 0;
}

int64_t VarCountGet() {
  return static_cast<int64_t>(VarSysGet(kSysCount)) + static_cast<int64_t>(VarSysGet(kSysHCount)) * 65536;
}

int64_t VarCountSet(int64_t value) {
  if (value > kVarCountMax) value = kVarCountMax;
  if (value < kVarCountMin) value = kVarCountMin;
  // _COUNT is read back sign-extended, so the high half is what remains after taking that
  // sign-extended low half away: floor((value + 32768) / 65536). (Rounding value / 65536 half
  // away from zero gives the same for positive values but one too low for negative ones whose
  // low half is 0x8000, such as -98304.)
  auto low = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF));
  int64_t high = (value - low) / 65536;  // exact: value - low is a multiple of 65536
  VarSysSet(kSysCount, low);
  VarSysSet(kSysHCount, static_cast<int16_t>(high));
  return value;
}

int64_t VarScaleOf(int precis) {
  // Every arithmetic operator asks for the scale, so it is looked up rather than worked out.
  static constexpr int64_t kScales[kVarMaxPrecis + 1] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000,
      100000000000, 1000000000000, 10000000000000, 100000000000000};
  return kScales[precis < 0 ? 0 : precis > kVarMaxPrecis ? kVarMaxPrecis : precis];
}

int64_t VarPrecisScale() { return VarScaleOf(VarSysGet(kSysPrecis)); }

}  // namespace rt

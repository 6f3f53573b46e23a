// Shared pieces of the runtime's suites: pairs of literal texts, the number on top of the
// temporary stack, and a fixture that gives each test a fresh variable store (string slots,
// temporary stack) and checks nothing leaks.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/var.h"

namespace vntest {

inline rt::StrPair P(const char* text) {
  return rt::StrPair{text, static_cast<uint16_t>(std::strlen(text))};
}
inline rt::StrPair P(const std::string& text) {
  return rt::StrPair{text.data(), static_cast<uint16_t>(text.size())};
}
inline std::string S(rt::StrPair text) { return std::string(rt::StrView(text)); }

// The number on top of the temporary stack: its 8 bytes (0, and a failure, when it is no number).
inline int64_t TopNumber() {
  rt::StrPair top = rt::TmpTop();
  EXPECT_EQ(top.len, 8);
  int64_t v = 0;
  if (top.len == 8) std::memcpy(&v, top.ptr, 8);
  return v;
}

// The programs' pool of 512 KB of temporary text; an empty error record; every memory
// block given back at the end (VarStoreFree answers the owner of a block still live).
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ErrSet(2, 0, 0, 0);
  }
  void TearDown() override { EXPECT_EQ(rt::VarStoreFree(), 0); }
};

}  // namespace vntest

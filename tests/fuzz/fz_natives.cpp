// The business natives (amounts in words, tax accumulators, document counters, series codes,
// bank-account digits) as expressions reach them, and the counter file they read: an input
// "counter file bytes" NUL "expression" writes the first part as the counter file first.
#include <cstdint>

#include "programs/management/mgnatives.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "tests/fuzz/fuzzrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fz::Text(data, size);
  fz::SelfTestCrash(text);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  if (mg::MgNativesRegister(nullptr) != rt::kStatusOk) std::abort();
  rt::VarSysSet(rt::kSysDX, 2);
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, fz::Pair("GAMLKP42D:Pilvaron"));
  const size_t split = text.find('\0');
  if (split != std::string_view::npos) {
    fz::WriteFile("GACOUNT.DAT", text.substr(0, split));
    text.remove_prefix(split + 1);
  }
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  rt::ExpEvaluate(fz::Pair(text));
  rt::TmpMark(mark);
  fz::End();
  return 0;
}

// Expressions, with the built-in functions: the whole input evaluated as one expression text,
// and then as a statement list. Files it names stay in the scratch folder.
#include <cstdint>

#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "tests/fuzz/fuzzrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fz::Text(data, size);
  fz::SelfTestCrash(text);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  rt::ExpEvaluate(fz::Pair(text));
  rt::TmpMark(mark);
  rt::ExpExecStmt(fz::Pair(text));
  rt::TmpMark(mark);
  rt::ExpEvalStr(rt::ExpMacroExpand(fz::Pair(text)));
  rt::TmpMark(mark);
  fz::End();
  return 0;
}

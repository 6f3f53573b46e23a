// Procedure files: every input is compiled, and a procedure that compiles is run, with its
// statements counted and the run cancelled past a fixed number, its SYSTEM statements unable
// to start anything and its files kept in the scratch folder.
#include <cstdint>
#include <cstdlib>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "tests/fuzz/fuzzrt.h"

namespace {

constexpr uint32_t kStatementLimit = 20000;
uint32_t gStatements = 0;

// Polled by the interpreter after every statement: the cap on a run's length.
rt::Status _countStatement() { return ++gStatements > kStatementLimit ? rt::kStatusCancelled : rt::kStatusOk; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fz::Text(data, size);
  fz::SelfTestCrash(text);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  rt::ExecChainReset();
  rt::ExecLayersRegister();
  rt::gCoreDoors.prc = {};
  rt::gCoreDoors.prc.progressPoll = &_countStatement;
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, fz::Pair(fz::Scratch()));
  gStatements = 0;
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  rt::CompiledProc proc{};
  if (rt::PrcCompileText(fz::Pair(text), &proc) == rt::kStatusOk) {
    rt::PrcRun(proc, rt::kPrcRunRestore);
    rt::PrcDiscard(&proc, rt::kPrcOwner);
  }
  rt::TmpMark(mark);
  fz::End();
  return 0;
}

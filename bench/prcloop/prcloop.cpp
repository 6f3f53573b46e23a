// Runs a procedure file with the runtime's interpreter, the built-in functions installed, and
// prints the value of S# and the run's milliseconds (compiling and start-up not counted). Built
// by bench/prcloop/run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: prcloop <procedure file>\n");
    return 2;
  }
  if (rt::VarStoreInit() != rt::kStatusOk) return 1;
  rt::ExpInit();
  rt::ExecLayersRegister();
  // Procedures call the built-in functions like any application does.
  rt::FnBuiltinsInstall();
  rt::StrPair file{argv[1], static_cast<uint16_t>(std::strlen(argv[1]))};
  uint16_t index = rt::PrcLoad(file);
  rt::CompiledProc proc{};
  if (index >= rt::kPrcIndexLimit || !rt::PrcGet(index, &proc)) {
    std::fprintf(stderr, "cannot load %s: status %u\n", argv[1], index);
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  rt::Status status = rt::PrcRun(proc, 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string sum(rt::StrView(rt::ExpEvalStr(rt::StrPair{"S#", 2})));
  std::printf("%s\n", sum.c_str());
  std::fprintf(stderr, "status %u, %lld ms\n", status, static_cast<long long>(ms));
  return status;
}

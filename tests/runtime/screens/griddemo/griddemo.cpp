// A small program on the runtime's window layer, for the terminal test of grid pads: a main
// window opens a pad of articles and quantities; after Ok (or Esc) the program gives the terminal
// back and prints the status and the table the pad handed back.
// Runs in the terminal when it is one, else headless (VN_SCRIPT).
#include <cstdio>
#include <string>

#include "../demomain.h"
#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/winstack.h"

namespace {

rt::StrPair Lit(const char* text) { return rt::StrFromText(text); }

}  // namespace

int main() {
  if (!vndemo::DemoRuntimeStart()) return 2;
  vndemo::DemoMainWindow("Pedidos");
  const rt::Status slot = rt::LinsGridPadCreate(Lit("Lineas del pedido"), Lit("'Art\xED" "culo':'A6','Cantidad':'N4'"),
                                                5, 10, nullptr, nullptr);
  rt::Status status = slot;
  std::string table;
  if (slot < rt::kGridSlots) {
    status = rt::LinsGridPadRun(static_cast<int16_t>(slot));
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::StrPair t = rt::LinsGridPadResult();
    if (!rt::StrIsStatus(t)) table.assign(t.ptr, t.len);
    rt::TmpMark(m);
  }
  plat::WinSystemReset();  // gives the terminal back
  rt::VarStoreFree();
  std::printf("status=%u table=[%s]\n", static_cast<unsigned>(status), table.c_str());
  return 0;
}

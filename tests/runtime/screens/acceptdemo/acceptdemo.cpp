// A small program on the runtime's window layer, for the terminal test of accept windows: a main
// window opens a find dialog of a customer name, a code from which to list and a key; after Ok
// (or Esc) the program gives the terminal back and prints the status, the name, the condition and
// the length of the key.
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
#include "runtime/screens/winstack.h"

namespace {

rt::StrPair Lit(const char* text) { return rt::StrFromText(text); }

}  // namespace

int main() {
  if (!vndemo::DemoRuntimeStart()) return 2;
  vndemo::DemoMainWindow("Clientes");
  rt::AcceptResult r =
      rt::AcceptDialogRun(Lit("Buscar cliente"), Lit("'Nombre:':'A12':NOM$,'Desde c\xF3" "digo:':'A5':CODE{CUSTOMERS}>=,'Clave:':'P8':K$"));
  // The password is never printed: only how many characters reached its variable.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const unsigned keyLength = rt::ExpEvalStr(Lit("K$")).len;
  rt::TmpMark(m);
  plat::WinSystemReset();  // gives the terminal back
  rt::VarStoreFree();
  std::printf("status=%u name=%s condition=%s key=%u\n", static_cast<unsigned>(r.status),
              r.values.substr(0, r.values.find(',')).c_str(), r.condition.c_str(), keyLength);
  return 0;
}

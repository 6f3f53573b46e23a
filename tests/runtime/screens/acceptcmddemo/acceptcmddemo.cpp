// A small program on the runtime's window layer, for the terminal test of accept screens: a main
// window runs the accept command of the parameter screen APARM (code 01) of the folder given as
// its argument, with the standard parameter-screen hook and the recording on. After the screen
// closes the program gives the terminal back and prints the status, the saved parameter file and
// the recording.
// Runs in the terminal when it is one, else headless (VN_SCRIPT).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "../demomain.h"
#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace {

rt::StrPair Lit(const char* text) { return rt::StrFromText(text); }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string shown;
  for (char c : text) {
    if (c != '\r' && c != '\n') shown += c;
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  if (!vndemo::DemoRuntimeStart()) return 2;
  rt::CoreInstall();
  rt::DataInstall();
  rt::ScreensInstall();
  rt::HookRegister<rt::kHookVarAccess>(&rt::ScreenFieldVarHook);
  rt::HookRegister(&rt::HookParmProcess, rt::kAcceptHookParm);
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, rt::StrFromText(folder.c_str()));
  const std::string output = "/OUTPUT='" + folder + "/rec.txt'";
  rt::CmdLineStore(rt::StrFromText(output.c_str()));
  vndemo::DemoMainWindow("Parametros");
  const rt::Status status = rt::AcceptEntryRun(Lit("APARM;Clientes,01,40,8"), rt::kAcceptFlagsDispatcher,
                                               rt::kAcceptHookChoose);
  plat::WinSystemReset();  // gives the terminal back
  rt::VarStoreFree();
  std::printf("status=%u\nsaved=%s\nrecorded=%s\n", static_cast<unsigned>(status),
              Read(folder + "/APARM.VAL").c_str(), Read(folder + "/rec.txt").c_str());
  return 0;
}

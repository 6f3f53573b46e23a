// The whole run of a program built on the runtime.
#include "runtime/app/apprun.h"

#include <algorithm>

#include "platform/proc.h"
#include "runtime/app/appstart.h"
#include "runtime/app/child.h"
#include "runtime/core/mem.h"
#include "runtime/screens/cellgeom.h"

namespace rt {

namespace {
constexpr int kExitMax = 255;  // what a process exit code can carry
}  // namespace

int AppProgramRun(std::string& commandLine, const AppProgram& program) {
  MemSetLimits(program.tmpPool, kMemKeep);
  MsgTablesInstall(program.messages);
  ProgSetDispatcher(program.dispatcher);
  ChildProgramsInstall();  // menu entries run as child programs of this executable
  AppSetScreenSize(program.columns, program.rows, 0, 0, 0);
  // A text longer than a pair can carry is refused by the command-line store as 158.
  StrPair line = commandLine.size() <= 0xFFFF
                     ? StrPair{commandLine.data(), static_cast<uint16_t>(commandLine.size())}
                     : StrPair{nullptr, kStatusBadCommandLine};
  Status s = AppStart(nullptr, line, _lit(program.applicationId), _lit(program.title), program.startFlags,
                      program.hook);
  plat::ProcTextWipe(commandLine);  // the start kept its own copy; a password must not linger here
  if (s == kStatusOk) {
    s = AppMainMenuRun(AppMenuFileFind(kStrEmpty));
    s = AppEnd(program.hook, s);
    ChildProgramsEnd();  // children that ended without taking their hand-offs
  }
  return std::min<int>(s, kExitMax);
}

}  // namespace rt

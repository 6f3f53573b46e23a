// The business-administration program's process entry: the runtime parses one command-line
// text, built here from the arguments; the exit code is the program's final status.
#include <string>

#include "platform/proc.h"
#include "platform/termfront.h"
#include "programs/management/mgshell.h"

int main(int argc, char** argv) {
  std::string commandLine = plat::ProcCommandLine(argc, argv);
  // Read: the password leaves the argument memory, which other users see in the process list.
  plat::ProcArgsWipe(argc, argv, "PASSW");
  plat::FrontEndChooseForProgram();  // the terminal when run in one, else headless
  return mg::MgMain(commandLine);
}

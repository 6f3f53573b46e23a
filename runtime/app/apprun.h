// The whole run of a program built on the runtime, from its command line to its exit code: the
// programs differ only in what they hand in here (identity, message tables, command dispatcher,
// application hook), so each program's entry is this one call.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/hook.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/prog.h"

namespace rt {

struct AppProgram {
  uint16_t tmpPool;                  // entries of the temporary-string pool
  const MsgBuiltinTables* messages;  // the runtime's tables with the program's own as the fourth
  ProgDispatchFn dispatcher;         // the program-kind commands the program handles itself
  uint16_t columns;                  // the character grid
  uint16_t rows;
  const char* applicationId;
  const char* title;
  uint16_t startFlags;
  AppHookFn hook;
};

// Sets the runtime up for the program, starts it with the command line (wiped afterwards: it may
// hold a password), runs the main menu or the /RUN command and ends it. Answers the process exit
// code: the final status, at most 255.
int AppProgramRun(std::string& commandLine, const AppProgram& program);

}  // namespace rt

// The current front end of the window system; the headless one unless another is installed.
#include "platform/winfront.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/headless.h"

namespace plat {
namespace {

// Keeps the one installed front end in a function-local static and forwards calls to it. Only
// FrontEndCurrent fills an empty slot; the other forwards then do nothing or answer false, so a
// notification or poll doesn't bring up the default.
std::unique_ptr<FrontEnd>& Current() {
  static std::unique_ptr<FrontEnd> current;
  return current;
}

}  // namespace

FrontEnd& FrontEndCurrent() {
  if (!Current()) HeadlessFromEnvironment();  // installs itself
  return *Current();
}

void FrontEndInstall(std::unique_ptr<FrontEnd> frontEnd) { Current() = std::move(frontEnd); }

void FrontEndNotifyChanged(Hwnd h) {
  if (Current()) Current()->WindowChanged(h);
}

void FrontEndPollInput() {
  if (Current()) Current()->PollInput();
}

void FrontEndSuspend() {
  if (Current()) Current()->Suspend();
}

void FrontEndResume() {
  if (Current()) Current()->Resume();
}

bool FrontEndOwnsTerminal() { return Current() && Current()->OwnsTerminal(); }

bool FrontEndHeadlessWanted() {
  const char* v = std::getenv("VN_HEADLESS");
  // Just the exact text "1" forces headless; "0" or "true" still goes on to the terminal test.
  if (v && std::strcmp(v, "1") == 0) return true;
  return !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO);
}

}  // namespace plat

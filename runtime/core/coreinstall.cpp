// The core layer's installer.
#include "runtime/core/coreinstall.h"

#include "runtime/core/fnbuiltin.h"

namespace rt {

void CoreInstall() { FnBuiltinsInstall(); }

}  // namespace rt

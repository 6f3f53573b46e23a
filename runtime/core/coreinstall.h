// The core layer's installer: its modules' doors and handlers in the order they depend on. The
// start-up and the test suites assemble the runtime through the layer installers, one per
// layer, called in layer order.
#pragma once

namespace rt {

// Installs the built-in functions behind the dispatcher of function calls. Run once at start-up,
// after the variable store and the expression module are ready and before any other layer.
void CoreInstall();

}  // namespace rt

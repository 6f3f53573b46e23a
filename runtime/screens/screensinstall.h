// The screens layer's installer: the window stack behind the core's doors first, then the keys,
// choices, accepts, maintenance windows, progress popup, file dialog and the screens' program
// kinds.
#pragma once

namespace rt {

// Installs the screens layer behind the doors of the core and the data layer. Run after
// DataInstall. A door a program filled before keeps its own where the module says so.
void ScreensInstall();

}  // namespace rt

// The output layer's installer: the report launcher, document printing, the device selection
// and the device sinks.
#pragma once

namespace rt {

// Installs the output layer behind the doors of the layers below. Run after ScreensInstall.
void OutputInstall();

}  // namespace rt

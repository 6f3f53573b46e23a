// The application layer's installer: the main window, the context stacks with their statements,
// the relational update engine and the device statements.
#pragma once

namespace rt {

// Installs the application layer behind the doors of the layers below. Run after OutputInstall;
// the context stacks replace the window stack's cell-layout door with their own.
void AppInstall();

}  // namespace rt

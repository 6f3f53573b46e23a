// The application layer's installer.
#include "runtime/app/appinstall.h"

#include "runtime/app/appmain.h"
#include "runtime/app/ctxstack.h"
#include "runtime/app/statengine.h"

namespace rt {

void AppInstall() {
  AppMainInstall();    // the main window with its menu bar, help and the About box
  CtxStacksInstall();  // FILESTRUCT, the popup, frame and device statements and their doors
  StatEngineInstall();  // FILESCAN and STATSTEPS build summaries in work files
  DeviceDoorsInstall();  // DEVICE, DLOCATE, DPRINT and ENDDEVICE reach the output devices
}

}  // namespace rt

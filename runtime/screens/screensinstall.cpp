// The screens layer's installer.
#include "runtime/screens/screensinstall.h"

#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/copyprog.h"
#include "runtime/screens/filedlg.h"
#include "runtime/screens/filetrans.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/winstack.h"

namespace rt {

void ScreensInstall() {
  WinLayerInstall();  // message-box owner, waits and key waits go to the window stack
  ScreenKeysInstall();  // key codes, screen labels and captions, field values
  WinChoiceInstall();  // the program-run choice, WINMENU and the choice of a screen field
  AcceptInstall();  // accept windows, BOUNDS and the login form
  MantInstall();  // the maintenance windows' key filter
  MsgProgressInstall();  // the progress popup's poll and WINPROG
  FileDlgInstall();  // FILESELECT's file dialog
  TransProgramInstall();  // the FileTrans program: transfer definitions built, saved and run
  CopyProgramInstall();  // the Copy and Reorg programs: backups, restores, key indexes
  AcceptCmdInstall();  // the kinds AcceptRun and MantAux, screen accept commands, the recording
}

}  // namespace rt

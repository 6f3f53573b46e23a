// The main window: opened with the menu bar of the application's menu, its caption and logo,
// and the action handler that runs the command of a chosen menu entry, opens the help pages and
// asks before the window closes. Owns the doors to the child programs and the exit question.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// A menu command that closes the main window, through the same exit question as its close box.
inline constexpr char kMainExitCommand[] = "Exit";
inline constexpr uint16_t kAuxStatNoExitQuestion = 32;  // _AUXSTAT: close without asking
inline constexpr char kMsgWindowsOpen[] = "0032 Aun hay ventanas abiertas (%i Pantallas, %i Ventanas)";
inline constexpr char kMsgExitQuestion[] =
    "0033 Recuerde sus Copias de Seguridad\n\r\xBF" "Desea Cerrar la aplicacion? (%i Pantallas, %i Ventanas)";

// Opens the main window (kind 0) with the menu bar of menu, the main caption, the logo and
// MainWindowAction as its action handler; the status of the opening.
Status AppMainWindowOpen(StrPair menu);
// The main window's action handler: 16 runs the command kept for menu entry n (sub-code), 17
// closes the window when AppExitCheck allows it (1 closed, 0 refused), 19 opens the help pages.
// A status of 122 and above is shown and answered with 0.
Status MainWindowAction(uint16_t code);
// Whether the main window may close: refused while child programs run, allowed without a
// question under _AUXSTAT bit 32, else the user's answer to the exit question.
bool AppExitCheck();
plat::Hwnd AppMainWindow();  // null when it is not open

// Doors to the child programs -------------------------------------------------------------------

// Runs a menu command as a child program; 148 when it is to run in this process. Null: every
// command runs in this process.
using AppChildRunFn = Status (*)(StrPair command);
extern AppChildRunFn gAppChildProgramRun;
// The number of child programs still running. Null: none.
using AppChildCountFn = uint16_t (*)();
extern AppChildCountFn gAppChildRunningCount;

// Start-up: the main-window, About and Help doors, each filled only when empty.
void AppMainInstall();
// Tests: the doors emptied and the main window forgotten.
void AppMainReset();

}  // namespace rt

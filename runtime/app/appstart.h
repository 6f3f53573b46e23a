// Application start-up and shutdown: the ordered start-up of a program (variable store,
// message file, command line, the application hook's phases, identity, folders, dictionary,
// fonts, start-up log), the start-up parameter files and language variables, the fonts file,
// the main menu run and the shutdown with its exit-status rule.
// Owns the program instance, the default character grid and the doors to the window layer.
#pragma once
#include <cstdint>

#include "runtime/core/hook.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Start flags (one byte) ------------------------------------------------------------------

inline constexpr uint16_t kAppStartDict = 2;          // load the data dictionary
inline constexpr uint16_t kAppStartDictOptional = 4;  // 156 and 164 from the dictionary count as success
inline constexpr uint16_t kAppStartDictIfNewId = 8;   // load when the identifier differs from entry 2
inline constexpr uint16_t kAppHookFlagsShift = 4;     // the hook gets flags × 16 + phase

// Files and names -------------------------------------------------------------------------

inline constexpr char kAppFontsFile[] = "VNFONT.PPN";
inline constexpr char kAppLangVarsSuffix[] = "LANGVARS.DAT";  // after the application short name
inline constexpr char kAppStartupLogFile[] = "log.txt";
inline constexpr char kAppAppsFolder[] = "..\\APPS";          // beside the current folder
inline constexpr char kAppMenuSuffix[] = "MENU";               // after the application short name
inline constexpr char kAppFontChoiceTitle[] = "Font";

// _TRACE bits read by the start-up log.
inline constexpr uint16_t kTraceOn = 0x01;
inline constexpr uint16_t kTraceLogOnly = 0x10;
inline constexpr uint16_t kTraceStartup = 0x100;

// _SCRSTAT bit set while the main window is being opened.
inline constexpr uint16_t kScrStatMainWindow = 2;

// Start-up ----------------------------------------------------------------------------------

// Runs the whole start-up in its fixed order and stops at the first failing step (a status of
// 156 from the dictionary still lets hook phase 2 decide). A status above 121 is shown with
// MsgBoxStatus before it is returned; 121 ends quietly. 0 on success.
Status AppStart(void* instance, StrPair commandLine, StrPair applicationId, StrPair title, uint16_t flags,
                AppHookFn hook);

// The name of the first door that the layers' installers must fill at start-up and did not
// (start-up then fails with 141, naming it in the incidents text); null when every one is. The
// doors are the layers' own checks, core, data, screens and output in that order (each
// generated from its door table), then the app's own font choice and device doors, then the
// statements whose bodies later layers install.
const char* AppDoorMissing();

// _TRACE from option TRACE (or-ed with 1), identity entry 2 from APNAME or the identifier,
// entry 3 the title, then AppFoldersInit(1). Stops at the first failing store.
Status AppIdentityInit(StrPair applicationId, StrPair title);
// Mode 1: entry 5 the executable's folder when empty; mode 2: option DPATH, else "..\APPS"
// made absolute against the current folder. Then entry 7 (help folder). 163 for another mode.
Status AppFoldersInit(uint16_t mode);
// The start-up log governed by _TRACE bit 0x100: with 0x01 and 0x10 writes the language to a
// fresh "log.txt" and answers 121; with 0x01 alone shows the About box. Else s unchanged.
Status AppStartupLog(Status s);

// The application short name: the first two characters of identity entry 2 before its ':'.
// A sub-pair of the slot.
StrPair AppShortName();

// Start-up parameter files and language variables -------------------------------------------

// Runs each "file;flag" item of the comma list in order while the status is 0 (a missing file
// is 164 only with flag 1), then the language variables. The first failing status.
Status AppParamFilesRun(StrPair list);
// Assigns to each NAME of the "<AP>LANGVARS.DAT" lines NAME=code the text of message code. A
// missing file is skipped; the end of the file ends the loop; the result is the status of the
// last line's assignment (a bad name gives 157 for its line).
Status LangVarsLoad();

// Fonts ---------------------------------------------------------------------------------------

// Reads the first line of "VNFONT.PPN" (height;width;style;face) and adds that font as the
// current one. A missing file changes nothing. Answers 0 or the font table's status.
Status FontsLoad();
// Offers the lines of "VNFONT.PPN" in the choice window titled "Font"; the chosen line moves to
// the front and the file in the current folder is replaced (through a temporary file and a
// rename, so no stale tail of the old file remains). 0 also when nothing is chosen or there is
// no file; 148 without a choice window; 131 when the file cannot be written.
Status FontSet();

// The main menu -------------------------------------------------------------------------------

// name unchanged when not empty; else the first comma item of option APSTART (or the short
// name and "MENU") when a file of it exists along the default folder list with extension PMT
// or else PPN; "" when none. Temporary or name.
StrPair AppMenuFileFind(StrPair name);
// Replays the INPUT command file, then opens the main window with the menu (or runs the
// command of option RUN) and pumps until the last window closes. The status of the opening.
Status AppMainMenuRun(StrPair menu);

// Shutdown --------------------------------------------------------------------------------------

// Hook phase 3, then frees the variable store, the string slots and all memory. The exit
// status: a non-zero status when it is 128 or above, else 0; with status 0, the hook's answer
// or else the release's answer, when it is 128 or above, else 0.
Status AppEnd(AppHookFn hook, Status status);

// Window-layer settings -------------------------------------------------------------------------

// Registers the list-view control classes. The platform's window layer has them built in, so
// there is nothing to register: 0.
Status AppCommonControlsInit();

// Doors to windows of later screens ------------------------------------------------------------
// Each is null until the module that owns the window installs it; the rule named applies
// meanwhile.

// The About box with the value of _PRECIS. Null: nothing is shown.
using AppAboutFn = void (*)(int16_t precis);
extern AppAboutFn gAppAbout;
// A choice window: offers the comma list under the title, answers the 1-based choice or 0 when
// cancelled. Null: FontSet answers 148.
using AppChooseFn = uint16_t (*)(StrPair title, StrPair items);
extern AppChooseFn gAppChoose;
// Opens the main window with the menu bar of the menu file, its logo and action handler. Null:
// the main menu window is not available, which is noted and answered with 148.
using AppMainWindowFn = Status (*)(StrPair menu);
extern AppMainWindowFn gAppMainWindowOpen;

}  // namespace rt

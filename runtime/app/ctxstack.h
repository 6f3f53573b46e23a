// Runtime context stacks: what procedures open and must undo in order. Dictionary levels of
// FILESTRUCT, popup windows of WINOPEN, the window frames in which ACCEPT, PRINT and LOCATE
// place their fields, and the output devices of DEVICE; and the statements that use them.
// Owns the four process-wide stacks; installs the statement bodies and the interpreter's doors.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/winmsg.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/output/device.h"

namespace rt {

inline constexpr uint16_t kCtxDepth = 7;       // dictionary levels, pushed frames, devices
inline constexpr uint16_t kPopupPlaces = 8;    // popup windows
inline constexpr uint16_t kWinFrameNoRoom = 0xFFFF;  // WinFramePush: 7 frames are pushed (-1)
inline constexpr uint16_t kAcceptQueueMax = 255;     // accept specs queued for READ

// Dictionary levels -------------------------------------------------------------------------

struct DictLevel {
  uint8_t files;
  uint16_t fields;
  uint16_t keys;
  uint8_t currentFile;
};
struct DictLevelStack {
  std::array<DictLevel, kCtxDepth> levels;
  uint16_t depth;
};

// push 1 keeps the current counts and current file (168 when 7 are kept); push 0 pops one and
// answers 0 (with none kept the kept counts read as 0). Only the stack changes.
Status LevelDictPush(uint16_t push);
// Pops a level and removes every file, field and key defined beyond its counts, the last one
// first; the current file becomes the kept one. With no level kept the whole dictionary goes.
Status LevelDictPop();
// FILESTRUCT: "RESTORE" pops; otherwise a level is pushed and a file defined with the fields
// (comma items "name;length;type") and keys (comma items of key segments), then made current.
Status LevelFileStruct(StrPair name, StrPair fields, StrPair keys);
uint16_t LevelDictDepth();
const DictLevelStack& LevelDictStack();

// Popup windows -----------------------------------------------------------------------------

struct PopupStack {
  std::array<plat::Hwnd, kPopupPlaces> windows;
  uint16_t count;
  uint16_t current;  // 1-based; 0 when none
};

inline constexpr char kPopupClass[] = "VnPopup";
inline constexpr int32_t kPopupCloseButton = 3100;
inline constexpr int32_t kPopupFirstField = 2000;  // controls of READ's accept fields

// Opens a popup of columns x (rows + 1) cells at the current frame's cursor in the top window
// (or the default new-window place), caption the first comma item of text, each further item a
// label on rows 2, 3, ...; sets the cell-layout override. 0; 168 when 8 are open (the window is
// then not created); kStatusWindowsControlError when the window cannot be created.
Status PopupOpen(int16_t columns, int16_t rows, StrPair text);
// Destroys the top popup; 168 when none is open.
Status PopupClose();
// Makes popup n current, on top of the window stack and active; 163 when n is 0 or above the
// count.
Status PopupSelect(uint16_t n);
uint16_t PopupCount();
const PopupStack& PopupStackGet();
plat::LRESULT PopupWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
// READ's body: the accept fields of the field-spec text in the top popup (the fields of an earlier
// READ there removed first), run until confirmed or cancelled; the popup stays with the fields
// shown. Without a popup on top the fields are asked in a dialog of their own. Values in runtime
// entry 7 and the targets; _LASTKEY 0 when confirmed. Only statuses of 128 and above come back.
Status PopupAccept(StrPair specText);

// Window frames -----------------------------------------------------------------------------

struct WinFrame {
  uint16_t level;
  int16_t originRow;
  int16_t originColumn;
  int16_t cursorRow;
  int16_t cursorColumn;
  uint16_t cellColumns;
  uint16_t cellRows;
  int16_t colours[2];
  uint16_t acceptDepth;  // accept specs queued when pushed
};
struct WinFrameStack {
  std::array<WinFrame, kCtxDepth + 1> frames;  // [0] is the base entry
  uint16_t depth;
};

WinFrame WinFrameTop();
// Pushes a frame at the top frame's cursor; kWinFrameNoRoom when 7 are pushed, else the depth.
uint16_t WinFramePush();
WinFrame WinFramePop();  // never the base entry; the accept specs queued in it go with it
// The accept specs queued by ACCEPT since the top frame was pushed, joined with ",".
std::string WinFrameAcceptSpecs();
void WinFrameSetDepth(uint16_t n);  // clamped to the pushed frames
uint16_t WinFrameDepth();
void WinFrameColor(int16_t a, int16_t b);
void WinFrameLocate(int16_t row, int16_t column);

// Devices -----------------------------------------------------------------------------------

struct DeviceStack {
  std::array<DeviceDesc, kCtxDepth> entries;
  uint16_t depth;
};

// Door to the device output layer, filled at start-up. Each null member makes the statement
// that needs it answer 148 (noted "ExecRunDevices <KEYWORD>").
// Declared as the layers' door tables are, so that start-up's check is generated from it.
#define RT_DEVICE_DOORS(X, XOPT)                                                                      \
  /* The user's choice of a device text (empty when cancelled). Temporary.                        */ \
  X(StrPair (*)(), ask)                                                                               \
  /* Opens the device text into desc: its status; desc->opened is set on success.                 */ \
  X(Status (*)(StrPair device, DeviceDesc* desc), open)                                               \
  X(Status (*)(DeviceDesc* desc, int16_t row, int16_t column), moveTo)                                \
  X(Status (*)(DeviceDesc* desc, StrPair text, bool raw), write)                                      \
  /* Finishes (last page out) and closes the device.                                              */ \
  X(Status (*)(DeviceDesc* desc), finishClose)                                                        \
  /* Closes the device of a failed run and takes its file back.                                   */ \
  X(Status (*)(DeviceDesc* desc), abandon)

struct DeviceDoors {
  RT_DEVICE_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
};
extern DeviceDoors gDeviceDoors;

// DEVICE: 168 with 7 open; _STAT = the open status, or 122 when no device text was obtained.
Status DeviceOpenStmt(StrPair text);
// The innermost entry when it is open, else null.
DeviceDesc* ExecDeviceTop();
uint16_t DeviceDepth();
// Closes the DEVICE outputs above depth, innermost first: finished and closed, or, for a run
// that failed, abandoned (their files taken back). The first failure.
Status DeviceUnwind(uint16_t depth, bool failed);
// Fills gDeviceDoors with the output devices.
void DeviceDoorsInstall();

// All four stacks empty (the frame stack with a fresh base entry); the windows are not touched.
void CtxStacksReset();
// Installs the statement bodies (FILESTRUCT, WINOPEN, WINCLOSE, WINSELECT, COLOR, LOCATE,
// ACCEPT, PRINT, READ, DEVICE, DLOCATE, DPRINT, ENDDEVICE) and the interpreter's doors to these stacks.
void CtxStacksInstall();

}  // namespace rt

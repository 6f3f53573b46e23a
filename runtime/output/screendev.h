// The screen device: while a report or a DEVICE block prints on "CON", its output goes to a
// temporary file of the user's own; when the output is finished the whole file is shown in the
// report window (a read-only scrolling text box under a row of buttons) and the caller waits
// until the user closes it. _CUREDFLD tells which button was pressed. Owns the report window's
// two handles and the temporary files of the open screen devices.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/output/device.h"

namespace rt {

// Output larger than this is not shown (146).
inline constexpr uint32_t kScreenDevMaxBytes = 67108863;
// Pieces in which the file is read back.
inline constexpr uint16_t kScreenDevReadPiece = 1024;
inline constexpr char kReportWinClass[] = "Report";
inline constexpr char kReportWinCaption[] = "ReportWin";
// The button captions when identity entry 9 holds none: "Cancelar".
inline constexpr char kReportWinCancelCode[] = "0020";
// Button n (0-based) has id kReportWinButtonFirst + n; the text box has an id below them, so
// that its own notifications are never taken for a button.
inline constexpr int32_t kReportWinButtonFirst = 3000;
inline constexpr int32_t kReportWinTextId = 2999;
// Pixels added to the text's columns and rows: the frame, the bars and the button row.
inline constexpr int32_t kReportWinExtraWidth = 24;
inline constexpr int32_t kReportWinExtraHeight = 48;
// Columns beyond the device's width that the window asks for.
inline constexpr int32_t kReportWinExtraColumns = 5;

// The sink operations (gOutputDoors.devSinks[kDevSinkScreen]) ---------------------------------------

// A new temporary file (created exclusively, 0600, in the temporary folder) opened as a stream:
// the stream handle, or the stream layer's status.
uint16_t ScreenDevOpen(DeviceDesc* d, StrPair name);
// Appends the text to the temporary file; 0, or 0xFFFF when not all of it was written.
Status ScreenDevWrite(DeviceDesc* d, StrPair text);
// Shows the file in the report window and returns once the window is closed: 0, the device's
// status when it is 128 or more, 146 for output over kScreenDevMaxBytes, 0xFFFF when the window
// cannot be made. The stream is closed in every case.
Status ScreenDevShow(DeviceDesc* d);
// Closes the stream when the window never showed it and removes the temporary file.
void ScreenDevClose(DeviceDesc* d);

// The report window -----------------------------------------------------------------------------------

// The file read into the report window, which is made and shown; the status as ScreenDevShow's.
Status ScreenDevLoad(DeviceDesc* d);
// The report window for the device, owned by the top window of the stack (which it disables)
// and put on the stack; placed at the top left of that window's client area and no larger than
// it. With no window on the stack the work area takes its place. 0, or 0xFFFF.
Status ReportWinCreate(const DeviceDesc& d);
plat::LRESULT ReportWinProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
// The report window and its text box; null while none is open.
plat::Hwnd ReportWinHandle();
plat::Hwnd ReportWinText();

// Installs the screen sink in the device table.
void ScreenDevInstall();
// Destroys a report window left open, closes and removes every temporary file (tests).
void ScreenDevReset();

}  // namespace rt

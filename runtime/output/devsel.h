// The device selection window: the user picks a device from the device list, the line
// settings of a serial port and the page options, and the window builds the device text from
// them; DevAsk wraps it, asks a free device name for "DEV" and answers batch runs from their
// input lines. Owns the state of the one window open (modal) and the door to the file dialog.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Texts and lists --------------------------------------------------------------------------------

inline constexpr char kDevSelTitle[] = "0082";    // "Selección de Dispositivo"
inline constexpr char kDevSelLabels[] = "0083";   // "Vel.:,Paridad:,Lineas:,Ancho:,Paso:,Mostrar"
inline constexpr char kDevSelNothing[] = "0084";  // "No se ha seleccionado nada"
inline constexpr char kDevSelBauds[] = "9600,4800,2400,1200";
inline constexpr char kDevSelFramings[] = "'N,8,1','N,7,1','O,8,1','O,7,1','N,8,2','N,7,2','O,8,2','O,7,2'";
// The device item that asks a free device name in an accept dialog.
inline constexpr char kDevSelAskName[] = "DEV";
// The one free-text field of that dialog: no label, up to 50 characters.
inline constexpr char kDevSelNameField[] = "'':'A50'";
// The screen the window opens: no file of its own, the column and row counts in the two %s.
inline constexpr char kDevSelScreen[] = "DEVSEL,1,%s,%s";
inline constexpr char kDevSelLptCaption[] = "Lpt Config";

// Geometry: the window's margins, and the label and field rows (rows 1, 3, ... 11).
inline constexpr int32_t kDevSelMarginLeft = 2;
inline constexpr int32_t kDevSelMarginTop = 1;
inline constexpr int32_t kDevSelMarginBottom = 2;
inline constexpr int32_t kDevSelMinRows = 11;
inline constexpr uint16_t kDevSelFirstRow = 1;
inline constexpr uint16_t kDevSelRowStep = 2;

// Controls ---------------------------------------------------------------------------------------

inline constexpr int32_t kIdDevSelLines = 2500;  // /LP
inline constexpr int32_t kIdDevSelWidth = 2501;  // /WD
inline constexpr int32_t kIdDevSelStep = 2502;   // /ST
inline constexpr int32_t kIdDevSelView = 2503;   // /VW
inline constexpr int32_t kIdLptConfig = 3102;
inline constexpr int32_t kDevSelEditColumns = 4;

// The fields each device enables, one bit per field in the order of the window.
inline constexpr uint8_t kDevSelBaud = 0x01;
inline constexpr uint8_t kDevSelFraming = 0x02;
inline constexpr uint8_t kDevSelLines = 0x04;
inline constexpr uint8_t kDevSelWidth = 0x08;
inline constexpr uint8_t kDevSelStep = 0x10;
inline constexpr uint8_t kDevSelView = 0x20;
// The mask of item index (0-based) of the device list; 0 past it.
uint8_t DevSelectMask(int32_t index);

// Building the device text -------------------------------------------------------------------------

// What the user chose: 0-based items (-1 none) and the texts of the four option edits, with
// whether each edit was enabled (a disabled edit gives no option).
struct DevSelChoice {
  int32_t device;
  int32_t baud;
  int32_t framing;
  StrPair options[4];  // lines, width, line step, view
  bool enabled[4];
};
// The device text of a choice: a serial port with its baud rate and framing (the first of each
// when none is chosen), PDF and TXT a new temporary file (view letter yes) or the file the file
// dialog gives, then " /LP:", " /WD:", " /ST:", " /VW:" for each enabled edit that holds a text.
// "" when PDF or TXT got no file. Temporary.
StrPair DevSelectText(const DevSelChoice& choice);

// The file dialog for a PDF or text file, asked when the view letter is not yes: save flag and
// flags (file kind 7 PDF or 8 text, 0x80 to restore the working folder), the chosen path or "".
// Null until the file dialog exists: the device text becomes "", which is a cancel.
// The door: gOutputDoors.devFileSelect (outputdoors.h).
using DevFileSelectFn = StrPair (*)(bool save, uint16_t flags);
inline constexpr uint16_t kDevFileKindPdf = 7;
inline constexpr uint16_t kDevFileKindText = 8;
inline constexpr uint16_t kDevFileRestoreFolder = 0x80;

// The window ----------------------------------------------------------------------------------------

// The user's device text, "" when cancelled. Printers become reachable for the rest of the
// process (_SYSCOMPAT bit 128). "DEV" asks a free name in an accept dialog; an empty name shows
// the window again. Temporary.
StrPair DevAsk(StrPair deviceText);
// One pass: the next batch input line when one waits, else the window run until closed; the
// answer (string slot 9 entry 5) is also appended to the OUTPUT file. Temporary.
StrPair DevAskWindow(StrPair deviceText);
// Builds the window over the top one, the option edits filled from the LP, WD and ST options
// of deviceText, "CON" chosen and focused; null on failure. It is not run.
plat::Hwnd _devSelectWinDraw(StrPair deviceText);
plat::LRESULT DevSelectWinProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
// Enables the fields of the mask of device item index (0-based), and "Lpt Config" for LPT1-6.
void DevSelectEnable(plat::Hwnd window, int32_t index);
// One label per comma item of labels, the last made first, at row + step x (item - 1) and
// column, each as wide as the longest.
void DevSelectLabels(plat::Hwnd window, uint16_t row, uint16_t column, uint16_t step, StrPair labels);
// Creates the "Lpt Config" button (index -1) at column 0 half a row above the last row, then
// enables it only when device item index (0-based) is one of LPT1 to LPT6.
void LptConfigButton(plat::Hwnd window, int32_t index);

// Installation ---------------------------------------------------------------------------------------

// The device selection becomes the launcher's device prompt.
void DevSelInstall();
// Tests: no window state, no file dialog.
void DevSelReset();

}  // namespace rt

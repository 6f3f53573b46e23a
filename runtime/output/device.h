// Output devices: every printed line goes through a device opened from a device text (a name
// and the options /LP /WD /ST /VW), with page, line and column accounting, printer-code
// translation and dispatch to its sink. Text files and printer ports written as files are
// sinks of this module; the screen popup, PDF, spooler, GDI and serial sinks plug in through
// gOutputDoors.devSinks (outputdoors.h). A descriptor belongs to its caller.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Kind bits -----------------------------------------------------------------------------------

inline constexpr uint8_t kDevKindStream = 0x01;      // a stream opened by name
inline constexpr uint8_t kDevKindScreen = 0x02;      // the screen popup's temporary file
inline constexpr uint8_t kDevKindPort = 0x04;        // a printer-port name (LPT, lp, usb)
inline constexpr uint8_t kDevKindSerial = 0x08;      // a serial port
inline constexpr uint8_t kDevKindSpooler = 0x10;     // a printer written raw through the spooler
inline constexpr uint8_t kDevKindPdf = 0x20;         // a PDF file
inline constexpr uint8_t kDevKindCodes = 0x40;       // accented letters and control codes translated
inline constexpr uint8_t kDevKindClassified = 0x80;  // on every classified device

// The kinds DevClassify gives.
inline constexpr uint8_t kDevScreen = 0x82;
inline constexpr uint8_t kDevPrinterPort = 0xC5;   // LPTn, lpn, usbn: a file with printer codes
inline constexpr uint8_t kDevSerialPort = 0xC8;
inline constexpr uint8_t kDevCodesFile = 0xC1;     // a serial port name under MODE=PRNTOFILE
inline constexpr uint8_t kDevPdfFile = 0xA0;
inline constexpr uint8_t kDevTextFile = 0x81;
inline constexpr uint8_t kDevGdiPrinter = 0x80;    // exactly this kind: "WINPRN"

// The device list the device selection offers; its first item is the default device.
inline constexpr char kDevList[] = "CON,LPT1,LPT2,LPT3,LPT4,LPT5,LPT6,PDF,TXT,COM1:,COM2:,DEV,WINPRN";
inline constexpr char kDevLptNames[] = "LPT1,LPT2,LPT3,LPT4,LPT5,LPT6";
// Printer ports on this platform written to one file in the current folder.
inline constexpr char kDevUnixPortNames[] = "lp0,lp1,lp2,usb0,usb1,usb2,usb3,usb4";
inline constexpr char kDevUnixPortFile[] = "unixprn.txt";
// Bit of _SYSCOMPAT that lets device names reach installed printers.
inline constexpr uint16_t kDevSysCompatPrinters = 128;
// A serial write slower than this is a device time-out.
inline constexpr uint32_t kDevSerialTimeoutMs = 1000;
// Channels at or above this are statuses of a failed sink open.
inline constexpr uint16_t kDevChannelFailed = 128;

// The descriptor ------------------------------------------------------------------------------

// An output device, owned by its caller and passed to every operation. Positions are 1-based.
struct DeviceDesc {
  uint8_t kind;
  uint16_t channel;       // stream handle, serial slot 0-3 or PDF channel 0-7 (0 is a real one)
  uint16_t lptNumber;     // 1 to 6 for exactly LPT1..LPT6: the printer parameter record
  Status status;          // last status, 0 = good; sticky in practice
  uint16_t linesPerPage;  // /LP; 0: no paging
  uint16_t width;         // /WD; 0: no width limit
  uint16_t lineStep;      // /ST, default 1
  uint8_t view;           // /VW: open the finished file in the text viewer
  uint16_t page;
  uint32_t line;          // an unpaged device counts every line it wrote, past 16 bits too
  uint16_t column;
  StrPair name;           // block owned by the devices module while open; empty otherwise
  bool opened;            // the sink was opened: DevClose has something to undo
};

// Opening and closing -------------------------------------------------------------------------

// Opens the device of a device text (empty or "CON ...": the screen). The descriptor's status
// is 0 on success, else the failure, and then nothing of it is open and DevLastOpenFailure
// says why. Files are opened as StreamOpenPrivate opens them: made 0600, never through a link.
DeviceDesc DevOpen(StrPair deviceText);
// Ends the output of a device that ran to its end: the printer reset code, the screen popup,
// or the text viewer on the file (started only once the stream is flushed and closed).
Status DevFinish(DeviceDesc* d);
// Writes the reset codes, closes the sink and releases the name; the reset write's status.
// Nothing at all for a device that was never opened (or is closed already).
Status DevClose(DeviceDesc* d);
// Closes the device of an output that failed and takes its file back rather than leave it
// half-written under its name: a file the device made is removed, a file it was adding to is
// cut back to what it held at the open, a PDF is not saved. Other sinks close as DevClose
// closes them. 0, or the status of a file that could not be taken back.
Status DevAbandon(DeviceDesc* d);

// Writing -------------------------------------------------------------------------------------

// Writes text with long-line splitting, character translation, printer-code expansion and
// line/page accounting; the device status. An empty text is a success.
Status DevWrite(DeviceDesc* d, StrPair text);
// Writes text to the sink as it is; the status, also kept in the descriptor. A stream write
// that writes less than all is a failure.
Status DevSinkWrite(DeviceDesc* d, StrPair text);
// Moves forward to line and column by writing CR LF pairs and blanks; with paging an earlier
// line is reached on the next page. A line of 0 on a paged device means line 1.
Status DevMoveTo(DeviceDesc* d, int16_t line, int16_t column);
// DevMoveTo to a line beyond 16 bits, as an unpaged report reaches one.
Status DevMoveToRow(DeviceDesc* d, int32_t line, int16_t column);

// The steps, for the report engine and tests -------------------------------------------------

// The kind of a device name (the part before the options).
uint8_t DevClassify(StrPair name);
// Opens the sink of d's kind and name; the status.
Status DevOpenByKind(DeviceDesc* d);
// The name a device writes to: for kind 0 (classification) and port kinds, the string variable
// "<name>$" when the name is an identifier and that variable holds a text; else the name.
// Never evaluates the name as an expression. Temporary.
StrPair DevResolveName(StrPair name, uint16_t kind);
// The file or device node a port name (LPTn, PRN, COMn) writes to on this platform: its path in
// the device-name map (platform/portmap.h; the setting VN_PORT_<NAME>, the name upper-cased
// without ':', overrides the map's line), else the name itself. A port the map sends to a
// printer is classified as that printer's raw device instead. A printer port (LPTn) that
// neither its string variable nor the map leads anywhere does not open (171): it is never
// written as a file of its own name. Temporary.
StrPair DevPortMap(StrPair name);
// The device part of a device text: what stands before the first /LP, /WD, /ST or /VW,
// trimmed. Temporary.
StrPair DevTextName(StrPair deviceText);
// Option key (LP, WD, ST) of the device text as an integer; def when absent.
int16_t DevOptionInt(StrPair deviceText, StrPair key, int16_t def);
// 1 when the trimmed value begins with a yes letter, else 0.
uint8_t DevViewFlag(StrPair value);
// Whether a text of length characters from the current column passes the width.
bool DevLineOverflow(const DeviceDesc& d, uint16_t length);
void DevNewLine(DeviceDesc* d);
// Moves the counters over a text already written.
void DevAccount(DeviceDesc* d, StrPair text);
// Mirrors the counters into _DEVHIG, _DEVWID, _DEVLIN, _DEVPOS, _DEVPAG; with take, the page
// height and width are first read back from _DEVHIG and _DEVWID.
void DevVarsSync(DeviceDesc* d, bool take);
// On a printer-codes device, parameters 1, 3, 5, 7 and 9 of its record; the status.
Status DevResetCodes(DeviceDesc* d);
// The accented letters and the three size codes mapped for the device's kind: a temporary
// copy, or the text itself when nothing in it changes.
StrPair DevTranslate(const DeviceDesc& d, StrPair text);
// The ten printer control characters replaced by their parameters (printer-codes devices) or
// removed (others but PDF). Temporary.
StrPair DevExpandCodes(const DeviceDesc& d, StrPair text);

// Devices that do not open ----------------------------------------------------------------------

// The last device that did not open in this process (a cancel is no failure): how many have
// failed so far, so that a caller can tell whether its own open failed by comparing the count
// before and after; its status; its device part; and the sentence that tells the user which
// device it was and why, also noted in the incidents text.
struct DevOpenFailure {
  uint32_t count;
  Status status;
  std::string device;
  std::string message;
};
const DevOpenFailure& DevLastOpenFailure();
// After a run on a device the user chose, answered status: when that device is the last one
// that did not open, and did so since the failure count was `before`, the user is told which
// and why in a message box (the incidents text, said now, is cleared) and the answer is true:
// the caller asks for a device again.
bool DevRefusalTell(uint32_t before, StrPair deviceText, Status status);
// The reason the sink being opened gives for its failure, in the user's words; DevOpen puts it
// after the device's name. Without one the status's own text is the reason.
void DevOpenReasonSet(StrPair reason);
// Opens a finished report file in the viewer program of kind viewer (Sys viewers); when none
// starts, a box tells the user the file's whole name instead.
void DevViewerOpen(uint16_t viewer, StrPair file);
// A system failure (an errno value) of a file or device node in the user's words. Temporary.
StrPair DevSystemReason(int error);
// The reason of a port that leads nowhere: the device-name map file to give it a line in.
// Temporary.
StrPair DevPortUnmappedReason();

// Sinks of other modules ----------------------------------------------------------------------

// The sinks that are not streams opened by name: gOutputDoors.devSinks (outputdoors.h). A null
// member makes the operation answer 148 (noted "Devices <sink>"); the modules of the screen
// popup, PDF, printers and serial ports fill their entries.
enum DevSinkKind : uint16_t {
  kDevSinkScreen = 0,
  kDevSinkSerial = 1,
  kDevSinkPdf = 2,
  kDevSinkSpooler = 3,
  kDevSinkGdi = 4,
};
inline constexpr uint16_t kDevSinkCount = 5;
struct DevSink {
  // The channel, or a status of 128 or more.
  uint16_t (*open)(DeviceDesc* d, StrPair resolvedName);
  Status (*write)(DeviceDesc* d, StrPair text);
  // The end of a finished run (the screen popup shows its file); null: nothing to do.
  Status (*finish)(DeviceDesc* d);
  void (*close)(DeviceDesc* d);
  // Closing after a failed output, leaving nothing of it; null: as close.
  void (*discard)(DeviceDesc* d);
};
// Whether a name is an installed printer: gOutputDoors.devPrinterInstalled.

// Empties the sink table and forgets the last failure (tests).
void DevSinksReset();

}  // namespace rt

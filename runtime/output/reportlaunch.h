// The report launcher: turns a menu entry of kind Report, a screen's report process and the
// REPORT statement into report runs. Reads the report's definition record, loads its procedure
// and data-file set, asks the key limits in an accept dialog, finds the first record between
// them, asks the device when none is given, and repeats for new limits until the user cancels.
// Owns the doors to the report run, the device choice and the accept-screen entry.
#pragma once
#include <cstdint>

#include "runtime/core/exec.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/output/device.h"
#include "runtime/screens/accept.h"

namespace rt {

// Launcher flags.
inline constexpr uint16_t kReportFromScreen = 1;  // parameters of the current screen, not stack 31
inline constexpr uint16_t kReportOnce = 2;        // no limits dialog and a single run

// Limits of a definition without LIMITS$: the first two values of the last limits dialog.
inline constexpr char kReportLimitsDefault[] =
    "FN$TRIM(FN$PARM(_$(.envvar;.dialog);1);'FIT'),FN$TRIM(FN$PARM(_$(.envvar;.dialog);2);'FIT')";
inline constexpr char kReportLimitsTitle[] = "0081";  // "Captura de Limites de Informe"
// An entry of an accept screen (five or more items) runs with these flags and hook slot.
inline constexpr uint16_t kReportAcceptFlags = 82;
inline constexpr uint16_t kReportAcceptHookSlot = 5;
// The statuses of the first-record search that the launcher turns into a quiet end.
inline constexpr Status kReportSearchCancelled = 124;
// Scan flags of the first-record search.
inline constexpr uint16_t kReportSearchFlags = 0x10;

// Operations handed to ReportLaunch ---------------------------------------------------------------

// The limits dialog: AcceptDialogRun, or a test's stand-in.
using ReportDialogFn = AcceptResult (*)(StrPair title, StrPair fieldList);
// The device choice: the chosen device text (temporary), "" when the user cancelled.
using ReportDevicePromptFn = StrPair (*)(StrPair deviceText);

// Doors ------------------------------------------------------------------------------------------

// One report run (the report runs module's ReportExecute): the layout over the records of the
// current data file from the current record on, on the device of the text or on the open
// device, whose descriptor comes back updated. Null: a run answers 148 (noted "ReportExecute").
using ReportExecuteFn = Status (*)(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair selection,
                                   StrPair keyText, uint16_t textStream, StrPair progressMode, StrPair copies,
                                   DeviceDesc* openDevice);
extern ReportExecuteFn gReportExecute;
// The device choice the launcher, the REPORT statement and the screens use when no device is
// given: the device selection window, installed at start-up (gOutputDoors.reportDevAsk,
// outputdoors.h). Null: the screen ("CON").
// An entry of an accept screen whose process launches its report (flags, hook slot). Null: 148
// (noted "ReportEntryRun accept").
// The door: gOutputDoors.reportAcceptEntry (outputdoors.h).
using ReportAcceptEntryFn = Status (*)(StrPair entry, uint16_t flags, uint16_t hookSlot);
// The innermost open DEVICE of the running procedure, or null. Null door: none is open.
// The door: gOutputDoors.reportDeviceTop (outputdoors.h).
using ReportDeviceTopFn = DeviceDesc* (*)();

// Entries ----------------------------------------------------------------------------------------

// A menu entry of kind Report: "FILE.PPN[;title],n" runs definition record n of that parameter
// file; five or more items an accept screen; otherwise "device,layout [/FILE=n]" or a layout
// alone. A second item that is a number other than 0 (and no PPN record) is 147.
Status ReportEntryRun(StrPair entry);
// "device,layout [/FILE=n]" (":" read as ","): the layout on the device over the FILE set.
Status ReportTextEntry(StrPair text, uint16_t flags);
// The report of the definition on top of parameter stack 31 (or, with kReportFromScreen, of
// the current screen); a cancel is 0.
Status ReportDefLaunch(uint16_t flags);

// The launch: the procedure of "layout;procedure" loaded, the data-file set opened, then limits
// asked and the report run on them until the user cancels (once with kReportOnce or without
// ACBOUND$); the set restored and the procedure unloaded on every way out.
Status ReportLaunch(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair openSet,
                    StrPair extraCondition, uint16_t flags, DeviceDesc* openDevice, ReportDialogFn dialog,
                    ReportDevicePromptFn prompt);
// The run on a device, asked with prompt when neither a device name nor an open device is
// given (a cancelled choice prints nothing and is 0); AUXLOAD$ lines stacked for the run and
// parameter stack 31 popped back afterwards.
Status ReportRunOnDevice(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair selection,
                         StrPair keyText, uint16_t flags, DeviceDesc* openDevice, ReportDevicePromptFn prompt);

// Definition texts ---------------------------------------------------------------------------------

// Item n (1 device, 2 layout) of a text of two items separated by ",", each evaluated when it
// is a string expression (a single item is the layout); n = 3: the FILE option, which makes
// that data file current. Other n: the status pair 163. Temporary.
StrPair ReportLimitGet(StrPair text, uint16_t n);
// Parameter n of the definition processed for its use: COUNTER$, OPEN$, DOCNAME$, INDEX% and
// AUXLOAD$ evaluated when string expressions; SET$ and COND$ with their [..] groups expanded
// (values as literals), COND$ then evaluated like the others; DEVICE$ evaluated and every ","
// made " /". Temporary.
StrPair ReportDefField(uint16_t n, uint16_t flags);
// The lower (lower true) or upper key limit: LIMITS$ (or, without it and without
// kReportFromScreen, kReportLimitsDefault) item 1 or 2 evaluated; with kReportFromScreen and no
// LIMITS$, field 1 or 2 of the current screen. Trailing blanks removed. Temporary.
StrPair ReportLimitText(bool lower, uint16_t flags);
// Pushes the parameter lines of an AUXLOAD$ list ("file;kind" items) on stack 31 as one text:
// 0; kParmNone when an item gives no line (nothing pushed, the line queue as it was).
Status ReportAuxLoad(StrPair list);

// Statement and installation ---------------------------------------------------------------------

// REPORT entry, text 2, text 3, flags: the entry's device and layout launched with text 2 as
// the condition list and text 3 as the data-file set; "device,layout<file" prints a text file
// (ReportPrintFile, through gReportPrintFile). _STAT gets the status.
Status ReportStmt(const ExecArgs& args);
// DOCPRINT entry, text 2, text 3, text 4: the entry's layout run once (ReportExecute) on its
// device or the innermost open DEVICE, with texts 2 to 4 as condition list, selection and key
// text. _STAT gets the status.
Status DocPrintStmt(const ExecArgs& args);
// The standard process hook of slot 5 (report screens): for key 25 the report of the current
// screen's definition is launched and a failure shown; then the common ending with the open
// files put back, bit 16 of a non-error answer cleared.
Status HookReportProcess(uint16_t key);
// Prints a text file on a device, through a layout when one is given (the report runs
// module's ReportPrintFile). Null: 148 (noted "ReportPrintFile").
using ReportPrintFileFn = Status (*)(StrPair deviceText, StrPair textFile, StrPair reportFile);
extern ReportPrintFileFn gReportPrintFile;

// Installs the report runs behind the doors, the program kind Report and the REPORT and
// DOCPRINT statements.
void ReportLaunchInstall();
// Tests: the doors as installed at start.
void ReportLaunchReset();

}  // namespace rt

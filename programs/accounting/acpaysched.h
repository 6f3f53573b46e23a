// Payment schedules: the instalments of a document (an invoice, an operation) with their due
// dates, kept as rows of a file under the document's key and edited in a small grid window. A
// schedule with no rows yet is proposed from an instalment dialog (first date, count, steps) that
// splits the amount; a confirmed window writes its rows back over the stored ones as one
// transaction. A schedule whose stored rows do not all fit the grid is shown but never saved
// over, so no instalment beyond the grid is lost. Also the STATSTEPS process of accept screens.
// State: the schedule whose window runs (file, key, whether its read was cut, the save's status).
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// The module names while a schedule runs, the last being the schedule file's table upper-cased;
// _AUX numbers them: the instalment dialog, the grid, the writing back.
inline constexpr char kPayModules[] = "CREATE,EDIT,%s";
enum PayPhase : uint16_t { kPayCreate = 1, kPayEdit = 2, kPayWrite = 3 };

inline constexpr uint16_t kPayRowsShown = 4;     // visible rows when the window gives none
inline constexpr uint16_t kPayGridRows = 36;     // rows of the grid when none are given
inline constexpr uint16_t kPayMaxLin = 100;      // MAXLIN% when the schedule screen gives none

// The built-in parameters of the schedule screen, taken when it leaves one empty.
inline constexpr char kPayEditBound[] = "'Pay Date':'D8','Amount':'29'";
inline constexpr char kPayCreateBound[] =
    "'1st Date:':'D8':IDATE$,'Pays#:':'N2':VNE:VNE,'Days Range:':'N2':VCD:VCD,'Mounths Range:':'N2':VCM:VCM";
inline constexpr char kPayCreateAlarm[] = "VNE>36";
inline constexpr char kPayCreateSet[] = "VNEX=1";
inline constexpr char kPayCreateWrite[] =
    "PayDate$(IDATE$;0;VCD;VCM;VNEX),C#=IMP#/VNE;CHK#(VNE==VNEX;IMP#-(VNE-1)*C#;C#)";
inline constexpr char kPayCreateEnd[] = "(VNEX=VNEX+1)>VNE";

// A schedule parameter of the top of parameter stack 31 under the current module, or its
// built-in default when empty.
std::string PayParam(uint16_t n, const char* fallback = "");

// Reads the stored rows of key (rows of file whose key 1 begins with it, in key order) into the
// grid from row 1, each through RD_EXP$ (a comma list of the column values). *rows gets the
// rows read; *cut is true when the file holds more than the grid can: those are not all shown.
Status PayRowsRead(uint16_t file, StrPair key, int16_t grid, uint16_t* rows, bool* cut);
// Fills the grid with the proposed instalments: SET$, then from row 1 each row gets the values
// of WR_EXP$ and EOT_EXP$ is evaluated after it; the filling stops when it holds or the grid is
// full (the CREATE module's parameters, or their defaults).
Status PayInstalmentsFill(int16_t grid);
// Writes the schedule of key back, as one transaction with key locked: the stored rows of key
// deleted, then the record loop of the table's module (SET$, RD_COND$, WR_EXP$, EOT_EXP$) with
// the key fields set. Any failure leaves the stored rows as they were.
Status PayRowsWrite(uint16_t file, StrPair key);

// Runs the schedule of a window description: item 1 the schedule screen (its parameter file, ".PPN"),
// item 2 its code, item 4 the rows shown, item 5 the schedule file, item 8 a screen parameter
// whose statement runs after a confirmed schedule, item 9 an expression (bracket groups
// expanded first) giving the schedule's key. An empty key skips the schedule (0).
Status PayScheduleRun(StrPair window);
// The schedule window of key over file: its stored rows, or the instalment dialog's proposal
// when none; run until it closes. 0 confirmed (and saved), 122 left, or the failure.
Status PaymentsMaintenance(uint16_t file, StrPair key, uint16_t rows, uint16_t maxRows);
// The instalment dialog (CREATE.WINNAME$, CREATE.ACBOUND$), asked again while ALARM$ holds,
// then the proposal filled in. 122 when the dialog is left.
Status PayInstalmentsAsk(int16_t grid);
// The confirmation of the schedule window: the rows written back (refused, with a box, when the
// read was cut); a failure is shown. Answers 8.
Status PayScheduleSave(rt::KeyCode action);

// Hook slot 7: on confirmation the STATSTEPS list of the screen (STEPS$) runs with the work file
// of the file that item 1 of RESET$ names; then the common ending, the open files put back.
Status AcStatStepsHook(uint16_t key);

// Tests: the schedule state forgotten.
void PayScheduleReset();

}  // namespace ac

// The registry of operations: a typed operation (a purchase, a sale, a payroll) entered once
// becomes its entry lines and its registry record, each made by a record loop from the screen's
// parameters. Generating an operation replaces whatever was stored under its entry key, and
// deleting one takes away its registry records, its registry rows and its lines; each is one
// transaction, so a failure or a cancel leaves what was stored before. Also the accept process
// of a screen's WINDOWS$ entry. Owns no state.
#pragma once
#include <cstdint>
#include <string>

#include "programs/accounting/acregen.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// The module names of the two loops; _AUX numbers them while each runs, so that the screen's
// parameters are given per loop ("ACC.WR_EXP$", "REGIS.WR_EXP$").
inline constexpr char kAcRegistryModules[] = "ACC,REGIS";
enum AcRegistryPhase : uint16_t { kAcRegistryLines = 1, kAcRegistryRecord = 2 };
// The accept flags of a WINDOWS$ entry run as an accept window.
inline constexpr uint16_t kAcWindowsAcceptFlags = 106;
// The message asked before a whole typed entry is deleted.
inline constexpr char kAcMsgDeleteEntry[] = "1001";

// The header key of the entries file's record part (rt::kBufCurrent or rt::kBufOld): key 1 without
// its line number. Blank when the record has no date.
std::string AcEntryHeaderKey(uint16_t part);

// Deletes what is stored under a header key: the registry records, with lines the entry lines
// (each with the reversal of its relation updates, relation option option), with regRows the
// registry rows. A file's state is kept across its delete. Statuses below 128 give 0; one
// transaction level, nested in the caller's.
Status AcEntryDelete(StrPair key, bool lines, bool regRows, StrPair option);

// Generates an operation under newKey: the entry of oldKey (when not empty) is deleted, the
// entry lines are made by the record loop of phase 1 and the registry record by that of phase
// 2 (param gives SET$, RD_COND$, WR_EXP$, EOT_EXP$ and RELOPT% while _AUX names the phase). Every
// line is first walked without writing: a line naming an account the chart does not hold
// refuses the operation with 126 and the account in the incidents. One transaction, with the
// entry keys locked so that two users generating the same operation take turns; *lines gets the
// lines written. A loop that writes nothing is refused with 127 (no data).
Status AcRegistryGenerate(StrPair oldKey, StrPair newKey, const AcParamFn& param, int64_t* lines);

// Deletes a whole typed entry: its registry records and rows, its lines and, when schedule names
// the data file of its payment schedule (not 0), the instalments stored under its key, in one
// transaction.
Status AcRegistryEntryErase(StrPair key, StrPair option, uint16_t schedule);

// Hook slot 12: on confirmation item 1 of WINDOWS$ runs as an accept window (flags 106).
Status AcWindowsAcceptProcess(uint16_t key);
// Hook slots 13 and 14, the process of the registry window: on confirmation the screen's
// ALARM$ must hold; when the condition of item 1 of WINDOWS$ holds, the payment schedule of its
// window spec runs first, and what it saves is kept only when the operation is stored too (one
// transaction); then the operation of the window's date and entry number (fields 1
// and 2) is generated from its operation (field 3) over whatever was stored under them, or, with no
// operation, the stored entry and its schedule are deleted after message 1001 is answered Yes. A failure is
// the answer (the accept window shows it and stays open).
Status AcRegistryOperDev(uint16_t key);

// Hook slot 17, the document-event routine of a screen whose PRCNAME$ names it: on the INIT
// event (_AUX 1) the current window's action handler becomes AcRegistryActionWin, with the grid
// key filter; other events do nothing. Answers 0.
Status AcRegistryDocHook();
// The action handler of an entries window whose lines may belong to typed entries (a TYPE set):
// leaving a typed line (down, up, past the lines) whose key or type was changed runs the
// registry window instead (item 5 of WINDOWS$, by default a maintenance window), answering its
// status or 32 once it ran; F2 on the last line field fills it with the entry's open difference
// signed by the line's side (item 15 of message 1020); inserting into a typed entry
// is allowed only before its second line (else message 1002); deleting a line of a typed entry
// asks message 1001 and Yes deletes the whole entry (registry records, rows and lines) in one
// transaction, after which the window waits for the next entry; everything else is the
// navigation window's. A status above 121 is shown; 122 to 127 then answer 0.
Status AcRegistryActionWin(rt::KeyCode action);

}  // namespace ac

// The relational update engine: summaries built from key-range scans of database files into
// the work files of their target files (FILESCAN ACUM, EXPSET and CLOSE; STATSTEPS with the
// steps of a screen), relation updates sent to work files while work-file mode is on, and the
// native StatMove that browses either. Owns no state: its modes are bits of _UPSTAT.
#pragma once
#include <cstdint>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// _UPSTAT bit set for one FILESCAN whose VIRTUAL option has bit 1: no database pre-load.
inline constexpr uint16_t kUpStatVirtual = 8;
// The condition a work-file read takes from the screen's RESET$ item 2, else the TMP fields.
inline constexpr char kStatTmpPrefix[] = "TMP";
inline constexpr char kStatNoRelopt[] = "No RELOPT defined";

// Registers the native "StatMove"; when that succeeds, StatRelHook goes into hook slot 3.
Status StatMoveRegister();
// The native: StatMove (verb [, value [, bound [, condition]]]) on the current file.
Status StatMove(const FnArgKinds& kinds);

// FILESCAN "word options", condition, expression, filter, poll.
Status StatFileScanStmt(StrPair options, StrPair argument2, StrPair argument3, StrPair argument4,
                        StrPair argument5);
// STATSTEPS window text.
Status StatStepsStmt(StrPair window);
// Runs the step list with the work file of file n open (made and deleted by this run).
Status StatSteps(uint16_t n, StrPair list);
// The ACUM run of source over key from..to into target's work file.
Status StatAccumulate(uint16_t source, uint16_t target, uint16_t key, StrPair from, StrPair to,
                      StrPair scanCondition, StrPair filter, StrPair expression, StrPair poll, uint16_t mode);
// The EXPSET run: expression (or, with accumulators, each item of a comma list summed into
// the accumulator of its place) on every record of file's key range.
Status StatScanExpSet(uint16_t file, uint16_t key, StrPair from, StrPair to, StrPair condition, StrPair expression,
                      uint16_t mode, int64_t* accumulators);
// Hook slot 3: FILEREL with the create flag while work-file mode is on.
Status StatRelHook(uint16_t source, uint16_t target, uint16_t relation, uint16_t flags, StrPair text);
// Reads t's work file by key k; a missing record is pre-loaded from the database unless VIRTUAL.
Status StatWorkRead(uint16_t t, uint16_t k, StrPair value, uint16_t flags);

// Installs FILESCAN and STATSTEPS in statement layer 5.
void StatEngineInstall();

}  // namespace rt

// Status texts and the error record.
// Owns the process-wide error record (the first fatal-class status of a run and the module
// that raised it) and the incidents text kept in runtime-text slot 9, entry 9.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// ErrShortText / ErrFullText: take the status held by the error record.
inline constexpr Status kErrRecorded = 0xFFFF;
// The incidents text is cut back to about this many bytes before a new line is appended.
inline constexpr uint16_t kErrIncidentsLimit = 1024;
inline constexpr uint16_t kErrModuleCount = 22;

// Error record ----------------------------------------------------------------
// flag 0 records nothing and answers 0; flag 1 records {status, module} when nothing is
// recorded yet and status is fatal-class; flag 2 always records (ErrSet(2, 0, 0, x) clears).
// Answers result.
Status ErrSet(int flag, uint16_t module, Status status, Status result);
// The record: status in the low 16 bits, module in the high 16 bits.
uint32_t ErrGet();
// ErrSet, then the status pair of status when flag and status are both non-zero, else text.
StrPair ErrSetPair(int flag, uint16_t module, Status status, StrPair text);
// Sets the incidents text to text, or appends text as a new line; answers status. Setting it
// (append clear) also empties the incident details below, which belong to its lines.
Status ErrIncidentNote(Status status, StrPair text, bool append);

// Incident details: what an administrator needs behind a line of the incidents text (a
// refused statement with the server's own message and code) but a user must not be shown.
// Kept apart from the incidents text, oldest first, CR LF between entries; written to the log
// when the status box shows the incidents (MsgBoxStatus) and emptied with the incidents text.
inline constexpr uint16_t kErrDetailsLimit = 8192;
// Appends text as a new entry, cut where the details reach the limit (the first incidents of
// a run, usually the cause of the rest, are the ones kept).
void ErrIncidentDetail(StrPair text);
// The details kept (a static text, valid until the next change of them).
StrPair ErrIncidentDetails();

// Status texts ------------------------------------------------------------------
// The name of a status from the installed error-name list; "Indefinido" when it has none.
// Points into the static tables.
StrPair MsgErrorName(Status status);
// The name of a module of the module list (1-based); empty for none.
StrPair ErrModuleName(uint16_t module);
// The short text of a status; on the temporary-string stack once it exists.
StrPair ErrShortText(Status status);
// The text of the status box: for fatal-class statuses "Error " + name + "(module)" + ": incidents".
StrPair ErrFullText(Status status);

// How status texts reach message texts (a 4-digit code text). Defaults to the built-in
// tables; the message-file layer installs its lookup here.
// The door: gCoreDoors.errMsgText (coredoors.h).
using ErrMsgTextFn = StrPair (*)(StrPair code);

}  // namespace rt

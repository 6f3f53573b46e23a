// The record loop: walks records with a positioning and an advancing expression, applies a
// filter and an update expression to each, and writes the records the update accepts, with
// their relation updates, as one piece of work that a cancel or a failure takes back whole.
// Also the record statements of procedures (RC_INSERT, RC_DELETE, RC_WRITE, RC_UPDATE) and the
// list form of FILESELECT. Owns nothing; the progress popup and per-record work come in as
// callbacks.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Called after each record written (a grid row filled, a total kept); its status is taken.
using ExecRecordHookFn = Status (*)(uint16_t file);
// The progress step (the popup's MsgProgressStep): a work of total units (0 unknown) advanced by
// units, with a text for a popup that shows text (the record's key). 122 when cancelled.
using ExecProgressFn = Status (*)(uint64_t total, uint64_t units, StrPair text);

// Evaluates update as a condition. True with a file: inserts the file's current record with
// the relation-update lines of relationLines (DataFileWrite) and answers its status; false with
// a file: 127 (No hay datos). A status of 122 or more from update comes back as it is; anything
// else answers 0.
Status ExecRecordApply(uint16_t file, StrPair update, StrPair relationLines);

// The record loop. first positions on the first record and gives 1 to start; then for each
// record: filter true runs ExecRecordApply, whose 0 counts the record and calls recordHook;
// progressHook (when given) is called while the status is below 122; next moves to the
// following record and gives 0 while there is one. The loop stops at a status above 121 (127:
// an update that refused a record ends the walk, keeping what was written before it).
// With a file the whole walk is one transaction: a cancel (122) or a failure (128 and up) rolls
// back every record the loop wrote and counts none; either status is the answer. Otherwise the
// answer is 0 and the work is committed. *count (when given) gets the records written.
Status ExecRecordLoop(uint16_t file, StrPair first, StrPair filter, StrPair update, StrPair next, StrPair relationLines,
                      int64_t* count, ExecRecordHookFn recordHook, ExecProgressFn progressHook);

// The record statements ------------------------------------------------------------------------

// Operations of ExecRecordWrite: the DataFileWrite operation in bits 8 to 10.
inline constexpr uint16_t kExecRecordInsert = 5;
inline constexpr uint16_t kExecRecordDelete = 6;
inline constexpr uint16_t kExecRecordUpdate = 7;

// The data file a record statement names: the first comma item of text as a file number (or a
// file name), the current file when it is empty or 0.
uint16_t ExecRecordFile(StrPair text);
// Writes the current record of the file text names (ExecRecordFile) with its relational steps:
// DataFileWrite with the operation in bits 8 to 10 and the second comma item of text as the
// relation-update option, all in one transaction; the file's relation-update lines are loaded
// first when they are not. A file that is not open: 168 with its number
// in the incidents, and nothing is written.
Status ExecRecordWrite(uint16_t operation, StrPair text);
// Installs RC_INSERT, RC_DELETE, RC_WRITE, RC_UPDATE and FILESELECT.
void ExecRecordStmtsInstall();

// FILESELECT's dialog form asks the screens' file dialog: save flag and flags (file kind in the
// low 6 bits, 0x40 the product's prefix, 0x80 the current folder restored); the chosen path or
// "" when the user cancelled. Null until the screens fill it: the form is then refused.
// The door: gDataDoors.execFileDialog (datadoors.h).
using ExecFileDialogFn = StrPair (*)(bool save, uint16_t flags);

}  // namespace rt

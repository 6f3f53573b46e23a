// Relations and relation updates: the numbered relation-update lines of a file (string slot 7,
// from "RELUP.DAT" or, over SQL, "RELUPSQL.DAT"), the relation read behind FILEREL, the record
// write with its relational steps and the cascaded deletion of every record of a key value.
// A write with its updates and a cascade each run in one transaction of the connection's owner.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Record status of a cascade asked only to check: records of the key value exist.
inline constexpr Status kStatusRecordsExist = 7;
// Record status of a rewrite or delete whose stored row is no longer the record that was read.
inline constexpr Status kStatusRecordChanged = 7;

// DataFileWrite flags.
inline constexpr uint16_t kWriteOpMask = 0x0700;
inline constexpr uint16_t kWriteInsert = 0x0500;
inline constexpr uint16_t kWriteUpdate = 0x0700;
inline constexpr uint16_t kWriteDelete = 0x0600;
inline constexpr uint16_t kWriteApply = 0x0100;     // run the lines as updates (_SGN 1)
inline constexpr uint16_t kWriteReverse = 0x0200;   // delete steps: the lines as reversals (_SGN -1)
inline constexpr uint16_t kWriteCompare = 0x0800;   // skip an empty record; an insert refuses key 1 taken
inline constexpr uint16_t kWriteNoLines = 0x1000;

// _RELRES outcomes.
inline constexpr int16_t kRelResNone = 0;
inline constexpr int16_t kRelResMoved = 2;
inline constexpr int16_t kRelResCreated = 4;
inline constexpr int16_t kRelResDeleted = 12;

// _UPSTAT bits of this module.
inline constexpr uint16_t kUpStatSqlLines = 32;    // relation-update lines are running over SQL
inline constexpr uint16_t kUpStatNoDupCheck = 64;  // no duplicate check on insert
// _SCRSTAT bit: a relation read moves on from the record it finds.
inline constexpr uint16_t kScrStatRelMove = 64;
// _LASTKEY of a move backwards.
inline constexpr int16_t kRelKeyBackwards = 23;

// The option that asks for no relation-update lines.
inline constexpr char kRelOptionNone[] = "NONE";

// RelRead flags: bit 4 creates a missing related record; bits 4 and 8 together delete it.
inline constexpr uint16_t kRelCreate = 4;
inline constexpr uint16_t kRelCondition = 8;

// Cascade flags: bit 2 only checks (7 when rows exist).
inline constexpr uint16_t kCascadeCheck = 2;

// Relation-update lines -----------------------------------------------------------------------

// Loads the lines of file from "XXRELUPSQL.DAT" (over SQL, _AUXSTAT bit 2048) or "XXRELUP.DAT"
// into slot 7 from the file's relation-update start, unless they are loaded or option is "NONE".
// A missing file loads no line (0).
Status RelUpdateLoad(uint16_t file, StrPair option);
// RelUpdateLoad from "XXRELUP.DAT" whatever the connection (the switch is restored after).
Status RelUpdateLoadRelup(uint16_t file, StrPair option);
// Removes the entries of slot 7 above level; a file whose lines began at or above it is unloaded.
Status RelUpdateUnload(uint16_t file, uint16_t level);
// The effective option: "" for "NONE"; for "" the default from the entries added since level;
// any other option as it is. Temporary.
StrPair RelUpdateExpr(StrPair option, uint16_t level);
// The lines of the numbers that option evaluates to (a comma list; number 0 always first),
// joined with ";"; "" when the file's lines are not loaded or option is "NONE". Temporary, or
// the evaluation's status pair.
StrPair RelUpdateExprList(uint16_t file, StrPair option);
// Runs lines as the updates (kWriteApply) or reversals (kWriteReverse) of file's current record.
Status RelUpdateRun(uint16_t mode, uint16_t file, StrPair lines);

// Relation reads ------------------------------------------------------------------------------

// FILEREL: reads, creates, rewrites or deletes the record of target t related to file n's
// current record by relation r. Record status, 163 for a relation without a key expression.
Status RelRead(uint16_t n, uint16_t t, uint16_t r, uint16_t flags, StrPair text);
// The SQL form used while lines run over SQL: UPDATE of the rows of t whose key equals value
// with the SET list of text (a string expression whose [..] groups are SQL literals); with
// kRelCreate a missing record is inserted first.
Status RelUpdateRelated(uint16_t t, uint16_t key, StrPair value, uint16_t flags, StrPair text);
// text with each [..] group replaced by its value as SQL: a string as a literal (inside a quoted
// part of text, escaped for that quote), a number as a plain number. Temporary, or the status
// pair of a failing group.
StrPair RelSqlExpand(StrPair text);

// Writes --------------------------------------------------------------------------------------

// Runs the assignments of statement on file's current record, then inserts it (flags kRelCreate)
// or rewrites it with the follow-up.
Status DataFileAssignWrite(uint16_t file, StrPair statement, uint16_t flags);
// True when the current record counts as empty: key 1 blank, or compare evaluating alike on the
// blank and the real record.
bool DataFileCompareEmpty(uint16_t file, StrPair compare);
// The record operation of flags with its relational steps, all in one transaction: the first
// failing status is the answer and then nothing of it stays in the database.
Status DataFileWrite(uint16_t flags, uint16_t file, StrPair option, StrPair compare);
// Whether the stored row of the old record's key 1 is still the old record, inside the caller's
// transaction: 0, and the row stays locked (FOR UPDATE) until that transaction ends, so that the
// rewrite or delete that follows acts on exactly what the user saw; kStatusRecordChanged when
// another user changed or deleted it since it was read. A key 1 held by several rows cannot
// name one row and is not checked (0). The record buffer is left as it was.
Status DataFileStoredCheck(uint16_t file);
// Whether records of other files still refer to file's old record (the one read) through the
// dictionary's relations whose key expression is one field that begins a key of the referring
// file (an entry line's account): 0 when none does; kStatusDataExists, with the referring file
// noted, when one does. Deleting such a record would leave those records pointing at nothing
// and their totals unaccounted, so a user's delete is refused with it. Each referring file's
// current record is kept.
Status DataFileReferencesCheck(uint16_t file);
// Locks, until the open transaction ends, every record that the relation-update lines of file
// can reach from the given records of file (whole record texts): for each record whose lines
// (of option) are not empty, the value of each relation of file evaluated on it, and the rows of
// the relation's target with that value. All are taken in one order, by table, key and value,
// so that two writes of crossing records never wait for each other (a deadlock); a record that
// is not there yet gets the lock of its key (DataFileKeyLock), so that two writes creating it
// take turns. Nothing is taken while relation updates are off. The record buffer is left as it
// was. 0, or the first failure.
Status RelLockRelated(uint16_t file, StrPair option, const std::vector<std::string>& records);
// Runs work, a whole transaction that the work opens and ends itself, and runs it once more when
// the server broke it off because another user's writes crossed it (a deadlock, a
// serialisation failure). Broken off again, the answer is kStatusRecordChanged, a refusal that
// says the data changed meanwhile, and the failure's error record and incidents text are taken
// back (the statement stays in the log). Any other answer is work's own.
Status DataFileRetryCrossed(const std::function<Status()>& work);

// Deletes every record of file whose key equals value, running the reversal lines of each (the
// last first), in one transaction: 2 when none; with kCascadeCheck 7 when some exist (nothing
// changes). The transaction is this function's own level, nested in one the caller opened.
Status DataFileDeleteCascade(uint16_t file, uint16_t key, StrPair value, StrPair option, StrPair compare,
                             uint16_t flags);

// Document lines ------------------------------------------------------------------------------

// What the current document screen gives for deleting its lines: the lines file, the window's
// key, the document's line key, the screen's relation option, whether its page has rows.
struct RelDocLines {
  uint16_t file;
  uint16_t key;
  StrPair lineKey;
  StrPair option;
  bool hasRows;
};
// Filled by the document screens (gDataDoors.relDocLines, datadoors.h); null: there is no
// current document screen (163).
using RelDocLinesFn = Status (*)(RelDocLines* out);
Status DataFileDeleteDocLines(StrPair option, uint16_t flags);

// Installs FILEREL and the screens' loading of relation-update lines.
void RelationDoorsInstall();

}  // namespace rt

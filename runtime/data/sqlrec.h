// SQL record statements: the translation between keys and fixed-length records and the SQL of
// one table (key conditions, orders, literals, the SELECT, INSERT, UPDATE and DELETE of a
// record), the multi-read of a repeated key value, and the 30 server-side cursor slots.
// The statements this module sends carry their field values apart from the text ($1, $2, ...);
// the text forms (sqlKeyWhere and the rest) serve callers that build statements of their own.
// Owns the cursor slots; the multi-read state lives in the data-file control blocks.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Operator codes: 1-based positions in this list.
inline constexpr char kSqlOperators[] = "=,>,>=,<,<=,<>,IS,IS NOT";
enum SqlKeyOp : uint16_t {
  kSqlOpEq = 1,
  kSqlOpGt = 2,
  kSqlOpGe = 3,
  kSqlOpLt = 4,
  kSqlOpLe = 5,
  kSqlOpNe = 6,
  kSqlOpIs = 7,
  kSqlOpIsNot = 8,
};
// Operator bits: bit 1 the operator admits equality, bit 2 it looks upwards (">", ">="),
// bit 4 it looks downwards or is a negation.
inline constexpr uint16_t kSqlOpBitEqual = 1;
inline constexpr uint16_t kSqlOpBitUp = 2;
inline constexpr uint16_t kSqlOpBitDown = 4;

// Type letters of numeric fields; every other field is a text.
inline constexpr char kSqlNumericTypes[] = "NL123456789";

// Move bits of reads and moves (the low byte of a navigation word).
inline constexpr uint16_t kMoveClear = 0x01;
inline constexpr uint16_t kMoveAtOrAfter = 0x02;  // key reads: the first row at or after the value
inline constexpr uint16_t kMoveBack = 0x04;
inline constexpr uint16_t kMoveNext = 0x10;
inline constexpr uint16_t kMovePrevious = 0x14;
inline constexpr uint16_t kMoveEdge = 0x20;
inline constexpr uint16_t kMoveLast = 0x20;
inline constexpr uint16_t kMoveFirst = 0x24;
inline constexpr uint16_t kMoveMask = 0x34;

// A key bound whose rest after the common prefix is this single byte sets no upper limit.
inline constexpr char kSqlBoundOpen = '\xFF';

// Rows of one page of a key-ordered walk (the LIMIT of the page's SELECT).
inline constexpr uint16_t kSqlPageRows = 512;

// Cursor slots.
inline constexpr uint16_t kSqlCursorSlots = 30;
inline constexpr char kSqlCursorName[] = "curs_%s";
// sqlCursorFetch directions (the move bits of the flags).
inline constexpr char kSqlFetchWords[] = "LAST,FIRST,NEXT,PRIOR";

// _UPSTAT bit that trusts every key (no count check before an update or a delete).
inline constexpr uint16_t kUpStatTrustKeys = 16;
// _SYSCOMPAT bit of servers that know no NULLS FIRST / NULLS LAST.
inline constexpr uint16_t kSysCompatNoNullsOrder = 1;

// Names and literals ----------------------------------------------------------------------------

// The table of a file: its logical name. Temporary.
StrPair sqlTableName(uint16_t file);
bool sqlIsNumericType(char type);
// The SQL value of a field text: NULL when empty, a bare plain number for numeric types, else a
// quoted literal. Temporary.
StrPair sqlFieldLiteral(StrPair text, char type);
// One comparison of a column with a literal; NULL sorts before every value. Temporary.
StrPair sqlKeyTerm(StrPair column, uint16_t op, StrPair literal, char type);

// Conditions and orders (file numbers name the table) ------------------------------------------

// The comparison of a key's fields with a key value (operator 1: all equal; others: the
// lexicographic chain). "" for an empty value. Temporary.
StrPair sqlKeyWhere(StrPair value, uint16_t file, uint16_t key, uint16_t op);
// Rows from value towards bound (and the condition, already SQL). A chain looking up from a
// value whose first column is not NULL is said (or led, from its first blank field on) by the
// row comparison of the key's columns with the value, and the chain looking down then by
// "first column <= bound", so that an index in key order is entered at the value itself and
// serves the read from there. Temporary.
StrPair sqlRangeWhere(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op);
// mode 1: a AND b; other modes: a OR b; a part that would change meaning is parenthesised.
StrPair sqlCombineWhere(StrPair a, uint16_t mode, StrPair b);
StrPair sqlOrderBy(uint16_t file, uint16_t key, bool descending);
// The fields reads of the key order by (the key's fields, or the first three fields for a key
// that is one segment in field 1), at most kSqlOrderFieldsMax into fields; their count.
inline constexpr uint16_t kSqlOrderFieldsMax = 5;
uint16_t sqlOrderFields(uint16_t file, uint16_t key, uint16_t* fields);
// "col" = literal for every field changed between the current and the old record. Temporary.
StrPair sqlSetList(uint16_t file);
// Literals of the current record's fields 1 to DictInsertFieldCount. Temporary.
StrPair sqlValuesList(uint16_t file);
StrPair sqlCountQuery(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition);
// The SELECT of sqlReadOne for the move bits of flags, with the given LIMIT (of a backward read
// from a value without a bound: its first part, the rows below the value that are not NULL).
// Temporary.
StrPair sqlReadOneText(uint16_t file, uint16_t key, StrPair value, uint16_t flags, StrPair condition,
                       StrPair bound, uint16_t limit);

// Statements ------------------------------------------------------------------------------------

// One row equal to value (flags bit 2: at or after it) into the home result slot: 0, or 2.
Status sqlReadKey(uint16_t file, uint16_t key, StrPair value, uint16_t flags);
// One row by the move bits of flags: 0, 2 none, 1 none before (a previous move). A previous move
// without a bound asks the values below the key value first and the NULLs after them, each part
// a range of the key's index.
Status sqlReadOne(uint16_t file, uint16_t key, StrPair value, uint16_t flags, StrPair condition, StrPair bound);
// sqlReadOne with up to limit rows, sent into slot (kSqlSlotAny: as sqlExec places them).
Status sqlReadRows(uint16_t file, uint16_t key, StrPair value, uint16_t flags, StrPair condition, StrPair bound,
                   uint16_t limit, int16_t slot);
// True when the rows of one value of the key come one after another in the key's order: every
// segment is one whole field, and the order begins with those fields, in the key's order.
bool sqlKeyRowsTogether(uint16_t file, uint16_t key);
// INSERT of a values list: 0, 183 a duplicate key, 162.
Status sqlInsert(uint16_t file, StrPair values);
// INSERT of the current record (fields 1 to DictInsertFieldCount), its values apart from the
// text: as sqlInsert.
Status sqlInsertRecord(uint16_t file);
// UPDATE ONLY ... SET ... WHERE ...: 0 with *rows set (nothing sent for an empty set list), or
// the statement's status.
Status sqlUpdate(uint16_t file, StrPair setList, StrPair where, int64_t* rows);
// Rewrites the one row of a key value: 0; 144 when the value is not unique (count check);
// 2 when no row has it; the statement's status (162, 183 for a key taken by another row).
Status sqlUpdateByKey(uint16_t file, uint16_t key, StrPair value, StrPair setList, bool trust);
// sqlUpdateByKey with the set list of the record's changed fields, values apart from the text;
// 0 without a statement when no field changed.
Status sqlUpdateRecordByKey(uint16_t file, uint16_t key, StrPair value, bool trust);
// Deletes the one row of a key value: as sqlUpdateByKey.
Status sqlDeleteByKey(uint16_t file, uint16_t key, StrPair value, bool trust);
Status sqlDeleteAll(uint16_t file);
// The number of a COUNT text (0 on error); the result slot is released and _SQLSTK restored.
int64_t sqlCountRows(StrPair countText);
// The same with the statement's status kept.
Status sqlCountRowsStatus(StrPair countText, int64_t* count);
// The rows of sqlCountQuery (the condition already SQL), the key's values apart from the text:
// the statement's status, the number in *count (0 on error).
Status sqlCountRange(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, int64_t* count);
// One page of a key-ordered walk: up to limit rows of sqlRangeWhere (value, bound, condition,
// op) in the key's order (descending for op "<"), into slot; statuses as sqlExec.
Status sqlReadRange(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op,
                    uint16_t limit, int16_t slot);
// Sends the statement of sqlReadRange ahead (sqlExecAhead), for the page a walk will ask for
// next: the ticket, 0 when nothing was sent.
uint32_t sqlReadRangeAhead(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, uint16_t op,
                           uint16_t limit);
// Deletes the rows of a key value (none given: every row) that meet the condition (already SQL;
// a value or a condition is needed, else 163 with a note): the statement's status, rows deleted.
Status sqlDeleteWhere(uint16_t file, uint16_t key, StrPair value, StrPair condition, int64_t* rows);
// UPDATE ONLY ... SET setList (already SQL) over sqlRangeWhere (value, bound, condition, ">="):
// 0 without a statement for an empty set list; 163 with a note when nothing limits the rows;
// the statement's status, rows changed.
Status sqlUpdateRange(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, StrPair setList,
                      int64_t* rows);
// Sends head, " WHERE ", the key condition of value (operator "=") and tail, the key's values
// apart from the text, into slot (rows as sqlExec): for modules that write a statement of their
// own around one key value. 162 with a note, nothing sent, when the condition is empty.
Status sqlExecKeyed(StrPair head, uint16_t file, uint16_t key, StrPair value, StrPair tail, int16_t slot,
                    int64_t* rows);

// Multi-read of a repeated key value ---------------------------------------------------------

// All rows of the current key's value into a result slot: 0 with two or more rows (the state
// on row 0, or on the last row with flags bit 4); 141 otherwise.
Status sqlMultiRead(uint16_t file, StrPair keyValue, uint16_t flags);
// Steps the multi-read: 0 inside its rows, 1 when it ended; starts one when none is active and
// the current key value repeats.
Status sqlMultiReadNext(uint16_t file, uint16_t flags);
void sqlMultiReadEnd(uint16_t file);
// Starts a multi-read of the current record's key value, positioned on the row equal to the
// old record: 0, 2 when no row equals it, or the multi-read's status.
Status sqlMultiReadFind(uint16_t file);
// True when the key value is not empty, no multi-read is active and more than one row has it.
bool sqlKeyRepeated(uint16_t file, uint16_t key, StrPair keyValue);

// Cursors ---------------------------------------------------------------------------------------
// A cursor runs inside a transaction of the connection's owner: its own when none is open, else
// a level of the open one, so that closing the last cursor never commits an outer transaction
// half-way. Any failure rolls that transaction back.

// Opens a cursor over the rows of a key value: 0 with the slot in *slot; 145 when all 30 slots
// are in use; the DECLARE's status otherwise.
Status sqlCursorOpen(uint16_t file, StrPair keyValue, uint16_t key, bool forUpdate, uint16_t* slot);
// FETCH in the direction of the move bits (16 NEXT, 20 PRIOR, 32 LAST, 36 FIRST): 0 with the
// row in the home result slot, 2 none.
Status sqlCursorFetch(uint16_t slot, uint16_t flags);
Status sqlCursorDelete(uint16_t slot);
// Sends nothing (0) when no field changed.
Status sqlCursorUpdate(uint16_t slot);
// Frees the slot and closes the cursor; a failure (also one given in status) rolls back.
Status sqlCursorClose(uint16_t slot, Status status);
// Positions the cursor on the row equal to the old record: 0, 2 when none equals it.
Status sqlCursorSeekOld(uint16_t slot);
// Cursor actions for sqlCursorEach.
enum SqlCursorAction : uint16_t { kSqlCursorDelete = 1, kSqlCursorUpdate = 2 };
// Runs the action on the row of the key value equal to the old record, always closing the
// cursor: 0, 2 no row equals it, or the first failure.
Status sqlCursorEach(uint16_t file, uint16_t key, StrPair keyValue, uint16_t action);
// Number of cursor slots in use.
uint16_t sqlCursorsInUse();

}  // namespace rt

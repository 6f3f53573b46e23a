// The SQL layer: the only code that talks to PostgreSQL (libpq). Owns the 8 connection and
// result slots (the current one is _SQLSTK), the transaction state of each connection, and the
// doors through which the catalogue import reaches the data dictionary.
// Every text crossing this layer is Windows-1252; a UTF8 database is converted at the edge.
#pragma once
#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kSqlSlotCount = 8;
inline constexpr int16_t kSqlSlotAny = -1;          // sqlExec: choose the slot; others: the current one
inline constexpr char kSqlAssertName[] = "sqlControlFailure";
inline constexpr char kSqlGuestUser[] = "guest";    // user of a connection given no user name

// sqlConnect flags: after connecting to a named database whose dictionary is still empty,
// define the dictionary from the catalogue (tables only, or with their columns and keys).
inline constexpr uint16_t kSqlImportTables = 1;
inline constexpr uint16_t kSqlImportColumns = 2;

// Progress events given to the callback of hook slot 23.
inline constexpr uint16_t kSqlProgressStart = 0;
inline constexpr uint16_t kSqlProgressDone = 1;
inline constexpr uint16_t kSqlProgressWait = 2;
// How long the asynchronous wait sleeps on the connection's socket between two calls of the
// progress callback when nothing arrives.
inline constexpr int kSqlProgressPollMs = 50;

// Log masks of the statement log (_TRACE bits).
inline constexpr uint16_t kSqlLogOk = 4;
inline constexpr uint16_t kSqlLogFailed = 6;

// A slot as others may look at it: the connection handle (its own or shared with the slot that
// opened it) and the result kept there. Both may be null.
struct SqlSlot {
  PGconn* conn;
  PGresult* result;
};

// Slots and connections -----------------------------------------------------------------

// A view of slot n (0 to 7); {null, null} for another number.
SqlSlot sqlSlot(uint16_t n);
// The current connection: the current slot's, else the nearest lower slot's; null when none.
// For a caller that talks to the server itself: what was sent ahead (sqlExecAhead) is thrown
// away first, so that the connection is free.
PGconn* sqlCurrentConnection();
// A slot from 1 on that holds no result and whose connection is the current one (or none), for
// a statement whose result must stay apart from the current slot's; -1 when none is free.
int16_t sqlFreeResultSlot();

// Opens a connection in the current slot, or in the first slot without one when the current
// slot holds a connection (145 when there is none): 0, 162 (recorded under SQLCONNECT, the
// server's message in the incidents text, the slot freed again) or the import's status.
// Every value of the connection text is quoted; the password never reaches a log or a message.
Status sqlConnect(StrPair host, StrPair database, StrPair user, StrPair password, uint16_t flags);
// Closes the current slot's connection, clearing every slot that shares it, and steps _SQLSTK
// down to the nearest lower slot holding a connection (0 at the least). Answers 0.
Status sqlDisconnect();
// Closes every connection (the shutdown path and tests).
void sqlDisconnectAll();

// Statements ------------------------------------------------------------------------------

// Sends sql on the current connection (asynchronously while hook slot 23 holds a callback).
// slot: where a result with rows goes (kSqlSlotAny: one row to the connection's home slot, more
// to a free result slot). rows, when given, receives the rows affected or returned. shown, when
// not empty, is what the log and the incidents text show instead of sql (a statement carrying
// a password gives it masked). Statuses: 0; 2 no rows; 168 no slot for the result; 183 a
// duplicate key or object; 162 any other failure (both recorded under SQLEXEC with the
// server's message and the statement in the incidents text); a status pair's own status; the
// progress callback's non-zero answer, which cancels the statement.
Status sqlExec(StrPair sql, int16_t slot, int64_t* rows = nullptr, StrPair shown = kStrEmpty);
Status sqlExecText(StrPair sql);
// Sends a statement the runtime wrote itself, whose text names its values $1, $2, ... (in the
// order of values): the values travel apart from the text, each typed by the server from the
// column it meets as a quoted literal would be, so that no value is ever read as SQL. Slots,
// rows and statuses as sqlExec; the log and the incident details show the text, " -- " and the
// values by number.
Status sqlExecValues(StrPair sql, const std::vector<std::string>& values, int16_t slot, int64_t* rows = nullptr);
// sqlExecValues for a short statement run many times over (the reads of one row): prepared once
// per connection and text, so that later runs send only the values and the server need not
// plan it each time. A statement whose table changed its columns since it was prepared is
// prepared again (outside a transaction: run once more). At most 100 are kept per connection.
Status sqlExecPrepared(StrPair sql, const std::vector<std::string>& values, int16_t slot, int64_t* rows = nullptr);

// sqlExecValues (prepared: sqlExecPrepared) for a statement the runtime wrote that only reads
// rows (no lock, no function with effects): what was sent ahead for other statements stays kept
// for them, where any other statement throws it away first.
Status sqlExecRead(StrPair sql, const std::vector<std::string>& values, int16_t slot, bool prepared);
// Sends a statement as sqlExecValues would, on the current connection outside a transaction,
// and does not wait for it: when the same statement (text and values) is run later on that
// connection, it takes the answer instead of sending again, and fails, logs and fills its slot
// then, as if sent then. Meanwhile any statement other than a read (sqlExecRead), a transaction
// and anything done through sqlCurrentConnection throw it away. A ticket for sqlDropAhead; 0
// when nothing was sent (inside a transaction, without a connection, or not sendable).
uint32_t sqlExecAhead(StrPair sql, const std::vector<std::string>& values);
// Throws away what was sent ahead under the ticket (waiting for its answer first), if still kept.
void sqlDropAhead(uint32_t ticket);
// Reads what has arrived of the answers sent ahead, without waiting: an answer larger than the
// connection's buffers otherwise holds the server up until it is taken.
void sqlAheadPump();
// True while what was sent ahead under the ticket is kept for its statement.
bool sqlAheadKept(uint32_t ticket);

// Error classes by the server's SQLSTATE, never by its message (whose language and wording vary).
inline constexpr char kSqlStateUniqueViolation[] = "23505";
inline constexpr char kSqlStateDuplicateObject[] = "42710";
inline constexpr char kSqlStateSyntaxError[] = "42601";
// The SQLSTATE of the last statement the server refused ("" when the last one succeeded or
// failed before the server answered).
std::string_view sqlLastState();

// The text of a cell (0-based row and column) of a slot's result; a slot below 8 first becomes
// the current slot. "" when there is no such cell (SQL NULL reads as ""); the status pair 146
// for a value longer than a text can be. Temporary.
StrPair sqlValue(uint32_t row, uint16_t column, int16_t slot);
// The texts of a whole row of a slot's result (kSqlSlotAny or a slot of 8 and up: the current
// slot's), as sqlValue reads each cell, one view a column; the current slot stays as it is. The
// views point into the result, or into *converted on a UTF-8 connection, and hold until the
// result is cleared or the next call with the same *converted. All "" when there is no such row.
void sqlRowTexts(int16_t slot, uint32_t row, std::vector<std::string_view>* values, std::string* converted);
// Rows of a slot's result (0 without one); a slot below 8 first becomes the current slot.
uint32_t sqlRowCount(int16_t slot);
// sqlRowCount without making the slot current.
uint32_t sqlResultRows(int16_t slot);
// Columns of a slot's result (0 without one); the slot is not made current.
uint16_t sqlColumnCount(int16_t slot);
// Releases a slot's result (kSqlSlotAny: the current slot's). Answers 0.
Status sqlClearResult(int16_t slot);

// Comma list of the tables of schema public in the server's order; "" when the query fails.
// Temporary.
StrPair sqlTableList();
uint16_t sqlTableCount();

// Texts for SQL -------------------------------------------------------------------------------

// A text as an SQL literal: 'text' when it holds no quote character, else E'...' with ' as
// \x27, " as \x22 and \ doubled. Safe because every connection runs with
// standard_conforming_strings on and a single-byte or UTF8 client encoding. Temporary.
StrPair sqlQuoteLiteral(StrPair text);
// A name as a quoted identifier: in double quotes, each inner double quote doubled. Temporary.
StrPair sqlQuoteIdent(StrPair name);
// True for a plain number that may be written unquoted: an optional sign, digits with at most
// one decimal point, and at least one digit.
bool sqlIsPlainNumber(StrPair text);
// True when the "$" at position at (outside quotes) would open a dollar-quoted text ($$ or
// $tag$), which hides quotes, ";" and comments from a check of SQL text written by an
// application; a "$" inside an unquoted name (one that starts with a letter or "_") is not.
bool sqlOpensDollarQuote(std::string_view text, size_t at);
// True when SQL text written by an application (a search condition, a set list) is one clause:
// outside its closed quotes no ";", comment or dollar quote that could end the statement or hide
// its rest, and balanced parentheses; no backslash or NUL anywhere.
bool sqlIsOneClause(std::string_view text);
// A server message made readable: its trailing line ends and blanks removed, the UTF-8
// guillemets as '"' and UTF-8 ó and ñ as their Windows-1252 bytes. Temporary.
StrPair sqlErrorText(StrPair message);
// text with every occurrence of secret replaced by asterisks (for logs and messages).
// Temporary; text itself when secret is empty or absent.
StrPair sqlMaskSecret(StrPair text, StrPair secret);

// Transactions ----------------------------------------------------------------------------------
// One owner per connection knows whether a transaction is open. Begin and commit nest: only
// the outermost pair sends BEGIN and COMMIT. A statement that fails inside a transaction rolls
// the whole transaction back at once; every commit up to the outermost then answers 162, and
// so does a COMMIT that the server answers with ROLLBACK.

// 0, or 162 without a connection or when BEGIN fails.
Status sqlTransBegin();
// 0 when this level closed cleanly (the outermost level committed); 162 otherwise (nothing
// open, a failure inside, or the server's refusal); the transaction is closed at the outermost
// level either way.
Status sqlTransCommit();
// Rolls the whole transaction back (when still open) and closes this level. Answers 0.
Status sqlTransRollback();
// Runs sql inside the open transaction of the current connection under a savepoint of its own,
// so that its failure takes back only its own work and the transaction goes on; outside a
// transaction as sqlExecText. Statuses as sqlExecText; a failure is recorded as there.
Status sqlExecIsolated(StrPair sql);
// Nesting depth of the current connection's transaction (0: none open).
uint16_t sqlTransDepth();
// True when the open transaction has already been rolled back by a failure inside it.
bool sqlTransFailed();
// True when the last transaction of the current connection was rolled back because the server
// broke it off as a deadlock or a serialisation failure: another user's writes crossed it, and
// the same work run again may well succeed. Holds until the next transaction begins.
bool sqlTransConflict();

// Runs a piece of work in a transaction of the current connection: begins on construction,
// rolls back on destruction unless Commit succeeded.
class SqlTransaction {
 public:
  SqlTransaction() : status_(sqlTransBegin()), open_(status_ == kStatusOk) {}
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;
  ~SqlTransaction() {
    if (open_) sqlTransRollback();
  }
  // The status of the begin.
  Status status() const { return status_; }
  Status Commit() {
    if (!open_) return status_ != kStatusOk ? status_ : kStatusSqlError;
    open_ = false;
    return sqlTransCommit();
  }

 private:
  Status status_;
  bool open_;
};

// The catalogue import ----------------------------------------------------------------------------

// Defines the dictionary from the catalogue of the current database (flags kSqlImportColumns:
// also columns and keys, and a 4GL variable named like each table holding its file number).
// 175 when the catalogue cannot be read; 141 while no dictionary is installed below.
Status sqlImportSchema(uint16_t flags);

// The dictionary operations the import uses are gDataDoors.sqlDict (datadoors.h).

}  // namespace rt

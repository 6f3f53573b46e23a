// Company databases: creating a company's PostgreSQL database with one table per file of the
// loaded data dictionary, an index per key, the application's set-up script, the table owner
// and the first user's rights; the incidents file that records every statement.
// Owns the doors through which the creation asks, shows and opens things on screen.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Flags of ApCompanyBuild.
inline constexpr uint16_t kApBuildNoAsk = 1;  // a failed table is counted without asking
inline constexpr uint16_t kApBuildQuiet = 2;  // the final status is not shown
inline constexpr uint16_t kApLogMask = 1;     // _TRACE bit under which statements are logged

inline constexpr char kApEncodings[] = "WIN1252,UTF8";  // tried in this order
inline constexpr char kApColumnTypes[] =
    "character,date,smallint,integer,bigint,decimal,numeric,real,double precision,serial,bigserial";
inline constexpr uint16_t kApTypeCharacter = 1;
inline constexpr uint16_t kApTypeNumeric = 7;
inline constexpr char kApNumericLetters[] = "NL123456789";
inline constexpr char kApLineField[] = "N_LINE";
inline constexpr char kApGroupRoles[] = "usuarios,admins,colabor,externos";
inline constexpr uint16_t kApFirstReadOnlyGroup = 3;  // "colabor" and "externos" read only
inline constexpr char kApCompanyListFile[] = "APCOLIST.DAT";
inline constexpr char kApDictPattern[] = "??DICC.DAT";
inline constexpr char kApSkippedPrefix[] = "VN";       // runtime dictionaries are never built
inline constexpr char kApScriptSplit[] = "-->exec";     // a script line that sends what came before
inline constexpr char kApFailureMark[] = "------- ";    // incidents line after a failed statement
inline constexpr char kApIncidentsExt[] = "TXT";
// PostgreSQL keeps this many bytes of a name; a longer database name could not be reached again.
inline constexpr uint16_t kApNameMax = 63;

// Rights letters of the table-rights grant.
inline constexpr char kApRightsAll = 'E';   // SELECT, UPDATE, INSERT, DELETE
inline constexpr char kApRightsRead = 'L';  // SELECT

// Column definitions ---------------------------------------------------------------------

// How a field is described to the server: an "F" field of length 6 (a short date) as "D" of
// length 8, every other field as stored.
struct ApFieldDescription {
  char type;
  uint16_t length;
};
ApFieldDescription ApFieldDesc(char type, uint16_t length);

// "\"NAME\" type (size)" for a field as described: types outside kApNumericLetters give
// character (length); N and L numeric (length); a digit d numeric (length + d,d). The status
// pair 147 for a length of 0, which no column can have. Temporary.
StrPair ApColumnDefText(StrPair name, char type, uint16_t length);
// ApColumnDefText of field m of file n. Temporary.
StrPair ApColumnDef(uint16_t n, uint16_t m);
// The column definitions of every field of file n joined by ","; the first failing field's
// status pair. Temporary.
StrPair ApColumnList(uint16_t n);

// Statements ---------------------------------------------------------------------------------
// Every name is a quoted identifier; no value of a statement comes from outside.

// CREATE DATABASE from template0 owned by the administrator, with the byte-order collation
// that key ranges rely on. Temporary.
StrPair ApDatabaseSql(StrPair name, StrPair owner, StrPair encoding);
// CREATE TABLE with the column list, then the administrator as its owner. Temporary.
StrPair ApTableSql(StrPair table, StrPair columns, StrPair owner);
// CREATE [UNIQUE] INDEX "<table>_ndx<key>" ON "<table>" USING btree (columns). Temporary.
StrPair ApIndexSql(StrPair table, uint16_t key, StrPair columns, bool unique);
// ALTER TABLE "<table>" OWNER TO "<owner>". Temporary.
StrPair ApOwnerSql(StrPair table, StrPair owner);
// GRANT SELECT[, UPDATE, INSERT, DELETE] ON TABLE "<table>" TO [GROUP ]"<name>"; letter E or
// L. Temporary.
StrPair ApGrantSql(StrPair table, StrPair name, char letter, bool group);

// The quoted names of the fields of key k of file n joined by ","; "" for a bad key. Temporary.
StrPair ApKeyColumns(uint16_t n, uint16_t k);
// Key 1 is unique unless its file has a field "N_LINE" or a field of the key is a date (as
// described: "D", or a short "F" date); no other key is.
bool ApKeyUnique(uint16_t n, uint16_t k);

// Sending --------------------------------------------------------------------------------------

// Logs the statement under mask, sends it on the current connection and, when it fails, logs
// kApFailureMark with the first line of the server's message. The statement's status.
Status ApExecLogged(StrPair sql, uint16_t mask);
// Tries the encodings of kApEncodings in order until one succeeds; the last status.
Status ApCreateDatabase(StrPair name, StrPair owner, uint16_t mask);
// The table of file n (its logical name) with its columns, owned by owner.
Status ApCreateTable(uint16_t n, StrPair owner, uint16_t mask);
Status ApCreateIndex(StrPair table, uint16_t key, StrPair columns, bool unique, uint16_t mask);

// The set-up script ------------------------------------------------------------------------------

// The lines of a script cut into statements: a line holding kApScriptSplit ends the statement
// collected so far; other lines beginning with "-" are comments; the rest are joined with
// CR LF. Statements holding nothing but blanks and line ends are never sent.
struct ApScriptState {
  std::string text;  // collected so far
};
// Feeds one line (without its line end); true when *ready holds a statement to send.
bool ApScriptLine(ApScriptState& state, StrPair line, std::string* ready);
// The statement left at the end of the file; true when there is one.
bool ApScriptEnd(ApScriptState& state, std::string* ready);
// Sends every statement of the script file through ApExecLogged; a failing one is shown
// (gApShowStatus) and the script goes on. 164 when the file cannot be opened, else 0.
Status ApScriptRun(StrPair path, uint16_t mask);
// The script of a dictionary file: its name with "SQL" in place of its extension. Temporary.
StrPair ApScriptName(StrPair dictFile);

// Building ---------------------------------------------------------------------------------------

// Builds one database from the loaded dictionary: connects (creating the database when it
// cannot be reached), creates the tables of the files not named in the comma list skip and
// their indexes, then runs the script (a path; "" or a missing file: none). An incidents file
// that is empty or missing becomes the log. 0, 124 when failures were counted and passed over,
// 163 for a missing server, database or user (an empty password goes to the server, which
// refuses it when it needs one), a database name the server could not keep (longer than
// kApNameMax, a control byte or a comma) or a database that cannot be created; or the error.
Status ApCompanyBuild(StrPair server, StrPair database, StrPair user, StrPair password, StrPair script,
                      StrPair skip, StrPair incidents, uint16_t flags);
// Forgets every file, field and key of the loaded dictionary.
Status ApDictUnload();

// Grants owner (the first user) every right (E) on each table of the current database, as a
// grant to that user's own role; the tables stay the administrator's. The group roles hold no
// table rights, so that no member gets more through a group than its own grants: what one held
// is revoked. The first failure.
Status ApCompanyGrant(StrPair owner);

// The company creation without its form: what the form gave, the owner (the first user; "":
// none yet, so the tables stay the administrator's and no rights are granted), the folders in
// which the first "??DICC.DAT" is looked for, the company list file and the incidents file
// ("": a new temporary one).
struct ApCompanyRequest {
  StrPair server;
  StrPair database;
  StrPair user;
  StrPair password;
  StrPair owner;
  StrPair folders;
  StrPair listFile;
  StrPair incidents;
};
// Builds the company from every "??DICC.DAT" of the folder of the first one found (names
// beginning with "VN" passed over; each dictionary's tables skipped by the later ones; the
// loaded dictionary is replaced by each in turn and left empty), then owner and rights, then
// lists the company when it was built whole (a build with failures passed over, 124, is listed
// by the run that completes it). Copying the structure of an existing database (no dictionary) is done by
// importing its catalogue into the dictionary and calling ApCompanyBuild without a script. 163 for a missing item or a name the server
// cannot keep, 141 with no dictionary, 121 (quiet, with the note) when the list already names
// the company and its database was on the server before (a listed company whose database was
// dropped is simply made again), else as ApCompanyBuild. The incidents file used goes to *incidentsUsed.
Status ApCompanyCreateRun(const ApCompanyRequest& request, std::string* incidentsUsed);
// The company creation where no application dictionary is found: the structure of an existing
// database, chosen in the login form titled by message "1001", is copied (its tables with their
// columns and key indexes, as its catalogue holds them) into the new company, without a set-up
// script; owner and rights as ApCompanyCreateRun gives them; the company list is not written.
// 122 when the source's form is cancelled, 127 when the source holds no table, else as
// ApCompanyBuild. The request's folders are not used.
Status ApCompanyCopyRun(const ApCompanyRequest& request, std::string* incidentsUsed);

// Doors to the screen ------------------------------------------------------------------------
// The window layer installs its own; the defaults are the message boxes of the runtime.

// A yes/no question; true for yes.
using ApAskFn = bool (*)(StrPair question);
extern ApAskFn gApAsk;
// Shows a status with its error text; answers it.
using ApShowStatusFn = Status (*)(Status status);
extern ApShowStatusFn gApShowStatus;
// The progress popup: shows the name of the dictionary being built (empty: closes it).
// Null until the popup exists: nothing is shown.
using ApProgressFn = void (*)(StrPair name);
extern ApProgressFn gApProgress;
// Whether the administrator stopped the creation (the progress popup's Cancel or Esc), asked
// after each table and index; null: never. A stopped build takes back what it made, and a
// creation stopped in a database it made drops that database.
using ApCancelFn = bool (*)();
extern ApCancelFn gApCancelled;
// Opens the incidents file for the administrator; null until a text viewer is chosen.
using ApViewFn = void (*)(StrPair path);
extern ApViewFn gApViewIncidents;

}  // namespace rt

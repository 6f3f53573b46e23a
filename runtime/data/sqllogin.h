// Connection parameters and login: where a program's connection comes from (the hand-off of
// its parent, the command line, "sqlparams.dat", the remembered line or the login form), the
// remembered connection files with their protected passwords, and the login loop.
// Owns the per-user protection key (a 0600 file in the user's configuration folder) and the
// login-form door.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr char kSqlParamsFile[] = "sqlparams.dat";
inline constexpr char kSqlUserFile[] = "sqlusrprm.dat";
inline constexpr char kSqlAdminFile[] = "sqladmprm.dat";
// The hand-off of a parent's connection to a child: a file created exclusively (mode 0600)
// in the temporary folder under a name unique to the child, named to the child by this
// environment variable. The child reads it, deletes it and forgets the variable.
inline constexpr char kSqlRunPrefix[] = "sqlrunprm.";
inline constexpr char kSqlRunExt[] = "dat";
inline constexpr char kSqlRunEnv[] = "VN_SQLRUNPRM";
// A hand-off this old was left behind by a parent that ended before its child took it.
inline constexpr long kSqlRunStaleSeconds = 24L * 60 * 60;

// Connection-line items.
enum SqlLineItem : uint16_t {
  kSqlItemHost = 1,
  kSqlItemDatabase = 2,
  kSqlItemUser = 3,
  kSqlItemPassword = 4,
  kSqlItemRemember = 5,
};
inline constexpr uint16_t kSqlLineMinItems = 4;  // fewer: the line names a parameter file

// Login flags: bits 0x01 and 0x02 go to sqlConnect (catalogue import); the 2-bit field of
// 0x04 and 0x08 chooses the remembered file.
inline constexpr uint16_t kSqlRememberShift = 2;
inline constexpr uint16_t kSqlRememberUser = 0;   // "sqlusrprm.dat"
inline constexpr uint16_t kSqlRememberAdmin = 1;  // "sqladmprm.dat"
inline constexpr uint16_t kSqlRememberNone = 3;

// sqlConnectForm flags, applied in this order.
inline constexpr uint16_t kSqlFormFromFile = 1;  // the text names a file: use its content
inline constexpr uint16_t kSqlFormFull = 2;      // message "0091", items 1 to 4
inline constexpr uint16_t kSqlFormServerDb = 4;  // message "0092", item 1
inline constexpr uint16_t kSqlFormAdmin = 8;     // message "0093", item 1
inline constexpr char kSqlFormDefaultHost[] = "'localhost'";

// Protected passwords -----------------------------------------------------------------------

// The protected form of a password: a marker and hex digits (no quote, separator or blank),
// readable only with this user's key. Temporary; a status pair when the key cannot be had.
StrPair sqlProtectPassword(StrPair plain);
// The password of a stored item: unprotected when it is in the protected form and this user's
// key opens it, else the item itself (a plain-text password). Temporary or the item.
StrPair sqlUnprotectPassword(StrPair stored);
// Wipes the key kept in memory; the next use reads its file again.
void sqlKeyForget();
// True when the item is in the protected form.
bool sqlIsProtected(StrPair stored);

// Connection files --------------------------------------------------------------------------

// The remembered file of the login flags; "" for none.
StrPair sqlRememberFile(uint16_t flags);
// Replaces the content of a remembered file with line, password item protected: a new 0600
// file in the same folder renamed over the old one. 0, or 137 when it cannot be written.
Status sqlRememberWrite(StrPair file, StrPair line);
// The whole content of a file without its trailing line end; "" when missing. Temporary.
StrPair sqlFileText(StrPair file);
// Writes the hand-off file for a child: line's host, database, user and protected password.
// The new file's path goes to *path. 0, or 137.
Status sqlRunParamWrite(StrPair line, std::string* path);
// A child's start-up, before anything else can fail: takes the hand-off its parent named in
// the environment (read when it is trusted, deleted when it is a file of ours of the hand-off's
// own name either way) and keeps its text for sqlStartupLine; the variable is forgotten.
// Nothing when no hand-off is named.
void sqlRunParamTake();
// Wipes a taken hand-off that no login read.
void sqlRunParamForget();
// Start-up: deletes this user's hand-offs in the temporary folder that are older than a day
// (their parent ended before a child took them). Only regular files of the hand-off's own name
// form are touched; a link is never followed nor removed. The number deleted.
uint16_t sqlRunParamSweep();

// Login ----------------------------------------------------------------------------------------

// The connection line for start-up: for a child (option RUN), the content of its hand-off file
// (taken at start-up by sqlRunParamTake, or here when it was not) or, when that is empty or
// missing, of "sqlusrprm.dat"; "" for other programs.
StrPair sqlStartupLine();
// One connection attempt from a line (see sqlConnectPrompt for the whole login).
Status sqlConnectLine(StrPair line, uint16_t flags);
// The field list of a login form. Temporary.
StrPair sqlConnectForm(StrPair text, uint16_t flags);
// The login loop: the line, then the form until the user connects or cancels. On success the
// connection line (password protected) is stored as identity entry 11, or 12 when 11 is set.
Status sqlConnectPrompt(StrPair line, uint16_t flags, StrPair title);
// sqlConnectPrompt titled by message "0090".
Status sqlLogin(StrPair line, uint16_t flags);

// The login form: runs the accept window (title, field list) and answers 0 with the
// entered values (a quoted list of the five items, temporary) when the user accepted, or the
// window's status (122 when cancelled). The accept-window module installs it; until then a
// login that would ask falls back to the remembered line and then fails with 162.
// The door: gDataDoors.sqlLoginForm (datadoors.h).
using SqlLoginFormFn = Status (*)(StrPair title, StrPair form, StrPair* values);

}  // namespace rt

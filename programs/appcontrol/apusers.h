// Users, roles and rights of the application-control program: the administrator's connection,
// the lists of users and companies, login and group roles, passwords, and table rights per user
// in each company with the files that remember them in the data folder.
// Owns the administrator's credentials for the run and the data folder the files go to.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/status.h"

namespace ap {

using rt::Status;

// The four group roles; every user created here is a member of the first. Groups hold no
// table rights: a user's rights are the grants made to the user's own role, so that belonging
// to a group (or SET ROLE to it) never gives more than the user's own letters.
inline constexpr char kApGroups[] = "usuarios,admins,colabor,externos";
inline constexpr char kApBaseGroup[] = "usuarios";
inline constexpr uint16_t kApFirstReadGroup = 3;  // "colabor" and "externos" default to L
// Rights letters: E every right, L reading only, N none; an empty answer counts as E.
inline constexpr char kApRightsLetters[] = "ELN";
inline constexpr char kApRightsFull = 'E';
inline constexpr char kApRightsRead = 'L';
inline constexpr char kApRightsNone = 'N';
// The longest name a role, a database or a file name part may have (what the server keeps).
inline constexpr size_t kApNameMaxBytes = 63;
inline constexpr Status kApStatusRemoved = rt::kStatusUndefinedWarning;  // a user was deleted

// Files of the data folder.
inline constexpr char kApUserListFormat[] = "APUSRLIST%s%s.DAT";
inline constexpr char kApRightsFileFormat[] = "APUSRAUTH.%s.DAT";
inline constexpr char kApUserDataFormat[] = "APUSRDATA.%s.TXT";
inline constexpr char kApCompanyDataFormat[] = "APCODATA.%s.TXT";
inline constexpr char kApCompaniesFile[] = "APCOLIST.DAT";
// Databases of the server that are never companies.
inline constexpr char kApNotCompanies[] = "template0,template1,postgres";

// Names ----------------------------------------------------------------------------------------

// A user, group or company name that may become a role and a part of a file name: 1 to 63
// bytes of ASCII letters, digits and "_". *why (when given) gets the reason of a refusal.
bool ApNameValid(std::string_view name, std::string* why = nullptr);
// The items of a text separated by sep; an empty text is one empty item.
std::vector<std::string> ApSplit(std::string_view text, char sep);
// One of the four groups, exactly as written there.
bool ApGroupValid(std::string_view group);

// Files of the data folder --------------------------------------------------------------------

// The folder the files go to ("" again: the application's data folder).
void ApDataFolderSet(const std::string& folder);
// The POSIX path of a file of the data folder.
std::string ApDataPath(std::string_view name);
// The path of the global user list (company "") or of a company's user list.
std::string ApUserListFile(std::string_view company);
// A file's format with the name in place of "%s".
std::string ApFileName(const char* format, std::string_view name);
// Replaces a whole file: a new file of mode 0600 made exclusively beside it, written, synced and
// renamed over the name, so a link at the name is replaced, never followed. 0 or 131.
Status ApFileWrite(const std::string& path, std::string_view data);
// A file's bytes; false when it is missing, unreadable or a link.
bool ApFileRead(const std::string& path, std::string* data);
// Holds the lock of a file of the data folder while one administrator reads and rewrites it,
// so that two administrators changing it at the same time lose neither change. The lock lives
// on "<path>.lck", made 0600 like the file.
class ApFileGuard {
 public:
  explicit ApFileGuard(const std::string& path);
  ~ApFileGuard();
  ApFileGuard(const ApFileGuard&) = delete;
  ApFileGuard& operator=(const ApFileGuard&) = delete;

 private:
  struct Lock;
  Lock* lock_;
};
// A comma list file (its lines joined by ","), each name once; empty when missing.
std::vector<std::string> ApListRead(const std::string& path);
Status ApListWrite(const std::string& path, const std::vector<std::string>& names);

// The administrator's connection ---------------------------------------------------------------

// Credentials to use from now on (a command line or a test gave them); nothing is connected.
void ApAdminSet(std::string_view server, std::string_view user, std::string_view password);
// Forgets the kept credentials (wiped), so the next operation asks again.
void ApAdminForget();
bool ApAdminKnown();
// Connects as administrator to database ("": the server's maintenance database). Asks the
// login form (message "0090" over the form of "0093") when no credentials are kept: 122 when
// it is cancelled, 163 when an item is empty. Kept credentials that the server refuses are
// forgotten. On success the server is remembered in "sqladmprm.dat". The connection is the
// current one of the SQL layer; the caller ends it with sqlDisconnect.
Status ApAdminLogin(std::string_view database);
// Back to the start of a run: credentials forgotten, the data folder the application's.
void ApUsersReset();

// Lists ------------------------------------------------------------------------------------------

// The users: the members of "usuarios" on the server, each once, sorted. With a company, the
// company's list file (those of its names that are still users). The login's status.
Status ApUserList(std::string_view company, std::vector<std::string>* out);
// The server's databases without kApNotCompanies and without those that cannot be connected
// to; when the administrator cannot log in, the names of "APCOLIST.DAT" and the login's status.
Status ApCompanyList(std::vector<std::string>* out);
// The company's users; when none are listed, the global list, which is then written as the
// company's list.
Status ApCompanyUserList(std::string_view company, std::vector<std::string>* out);

// Users ------------------------------------------------------------------------------------------

// Creates a login role with its password (sent already encrypted) as a member of "usuarios", the
// four groups first when none exist yet, and appends the name to the global list. 163 with the
// reason in the incidents text for a bad name, an empty password or a repetition that differs;
// 183 when the role exists (the name is listed all the same, as a role of the server that the
// administrator made elsewhere); the server's status otherwise.
Status ApUserCreate(std::string_view name, std::string_view password, std::string_view repeated);
// 163 when the password is empty or differs from its repetition (incidents note "Contraseñas no
// coinciden"); else the ALTER ROLE with the encrypted password. A user who is no user of this
// program is refused with 163.
Status ApUserPasswordChange(std::string_view user, std::string_view password, std::string_view repeated);
// Moves the user from the old group to the new one; both must be among the four (163 else).
// The user stays a member of "usuarios" whatever the group, which is what lists the user.
Status ApUserGroupChange(std::string_view user, std::string_view oldGroup, std::string_view newGroup);
// Without a company: removes the user from the server (its rights and anything it owns in every
// database given back to the administrator, then the role dropped) and only then from the files
// (the global list, every company's list and rights file, the user's data form). With a company:
// revokes every right of the name (a user, or a group when isGroup) on the company's tables and
// only then takes it out of the company's list and rights file. 163 for a name that is no user
// (or group) of this program.
Status ApUserRemove(std::string_view company, std::string_view name, bool isGroup);
// Adds a user of the global list to the company's list. 163 for a user not in the global list
// or a bad name; 0 when already listed.
Status ApCompanyUserAdd(std::string_view company, std::string_view user);
// The users of the global list that the company does not list yet.
Status ApCompanyUserCandidates(std::string_view company, std::vector<std::string>* out);

// Rights -----------------------------------------------------------------------------------------

// What a rights form shows: the company's tables (sorted by name, so that stored answers keep
// their table), and the current answer for each ("" when none is stored: the default letter,
// L for "colabor" and "externos", else E).
struct ApRights {
  std::vector<std::string> tables;
  std::string letters;  // one per table
};
Status ApRightsRead(std::string_view company, std::string_view name, bool isGroup, ApRights* out);
// An answer as a letter: trimmed and upper-cased, empty as E; 0 when it is no rights letter.
char ApRightsLetter(std::string_view answer);
// Gives the name (a user, or when isGroup every member of that group) exactly the rights of the
// letters on the tables, all in one transaction of the company's database, and only after it
// committed records the letters in the company's rights file. 163 for a wrong letter, a count
// that is not one per table, a bad name or a group outside the four.
Status ApRightsApply(std::string_view company, std::string_view name, bool isGroup, const ApRights& rights);

// The parameter text with the key's item ("key=value", items separated by ":") replaced, or
// appended when the key is absent.
std::string ApParamSet(std::string_view text, std::string_view key, std::string_view value);

}  // namespace ap

// Users, roles and rights: names checked before they become roles or file names, passwords
// encrypted before they leave for the server, rights granted per user in one transaction per
// company, and the files of the data folder rewritten only after the server agreed.
#include "programs/appcontrol/apusers.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/filelock.h"
#include "platform/fname.h"
#include "platform/tempfile.h"
#include "platform/text1252.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/apppath.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"

namespace ap {

namespace {

using rt::StrPair;
using rt::StrPairOf;

// The administrator's credentials, kept from the first login that the server took until the
// run ends or the server refuses them.
struct AdminState {
  std::string server, user, password;
  // Set as soon as a full set of credentials is held, before any server has checked them.
  // ApAdminLogin drops them again when the maintenance databases refuse them too.
  bool known = false;
};
// Shared by the whole run: _askAdmin and ApAdminSet fill it, _connectAs reads it for each
// connection, and ApAdminForget empties it.
AdminState gAdmin;
std::string gDataFolder;  // "" : the application's data folder

// The characters are overwritten before clear(), because clear() only resets the length and would
// leave the old password bytes in the string's buffer.
void _wipe(std::string* text) {
  std::fill(text->begin(), text->end(), '\0');
  text->clear();
}

// Records a refusal with its reason in the incidents text; answers 163.
Status _refuse(const std::string& why) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::ErrIncidentNote(rt::kStatusDataError, StrPairOf(why), false);
  rt::TmpMark(m);
  return rt::kStatusDataError;
}

// Answers 0 for a valid name and otherwise records what, the name and the reason. For user "a-b"
// the note begins "usuario 'a-b': el nombre contiene '-'". It must run before a name is used in a
// file path or in a statement.
Status _refuseName(std::string_view name, const char* what) {
  std::string why;
  if (ApNameValid(name, &why)) return rt::kStatusOk;
  return _refuse(std::string(what) + " '" + std::string(name) + "': " + why);
}

// Quotes a role or table name for use in a statement. The quoted text is copied into a std::string
// before the mark is put back, so the result does not depend on the runtime's temporaries.
std::string _ident(std::string_view name) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  std::string out(rt::StrView(rt::sqlQuoteIdent(StrPairOf(name))));
  rt::TmpMark(m);
  return out;
}

// The counterpart of _ident for values: names compared in a WHERE clause and the encrypted
// password go through here, names used as identifiers go through _ident.
std::string _literal(std::string_view text) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  std::string out(rt::StrView(rt::sqlQuoteLiteral(StrPairOf(text))));
  rt::TmpMark(m);
  return out;
}

// Sends a statement on the current connection; shown is what logs and notes show instead.
Status _exec(const std::string& sql, const std::string& shown = "") {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status s = rt::sqlExec(StrPairOf(sql), rt::kSqlSlotAny, nullptr, StrPairOf(shown));
  rt::TmpMark(m);
  return s;
}

// The first column of every row of a query (no rows: empty).
Status _column(const std::string& sql, std::vector<std::string>* out) {
  out->clear();
  // The current result slot is saved here and put back at the end, so a caller that is reading a
  // result of its own finds the slot variable as it left it.
  const int16_t kept = rt::VarSysGet(rt::kSysSqlStk);
  int64_t rows = 0;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status s = rt::sqlExec(StrPairOf(sql), rt::kSqlSlotAny, &rows);
  if (s == rt::kStatusOk) {
    // Read only after the statement succeeded: the variable now names the slot that holds this
    // query's rows, and both sqlValue and sqlClearResult need that number.
    const int16_t slot = rt::VarSysGet(rt::kSysSqlStk);
    for (int64_t r = 0; r < rows; ++r) {
      // A mark for each row keeps the temporaries from growing with the number of rows. The value
      // has been copied into the vector before the mark goes back.
      uint16_t vm = rt::TmpMark(rt::kTmpCurrent);
      out->emplace_back(rt::StrView(rt::sqlValue(static_cast<uint32_t>(r), 0, slot)));
      rt::TmpMark(vm);
    }
    rt::sqlClearResult(slot);
  }
  rt::TmpMark(m);
  rt::VarSysSet(rt::kSysSqlStk, kept);
  // End of file is turned into success, so callers see a query without rows as an empty list and
  // not as an error.
  return s == rt::kStatusEndOfFile ? rt::kStatusOk : s;
}

// The order of kApGroups matters as well as its content: ApRightsRead counts a group's position in
// this list to decide which rights it falls back to.
std::vector<std::string> _groups() { return ApSplit(kApGroups, ','); }

bool _contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// 0 when user is one of the program's users; else the refusal, or the failure to list them.
Status _userKnown(std::string_view user) {
  // ApUserList opens and closes a connection of its own, so callers run this check before their
  // own ApAdminLogin and not while they hold a connection.
  std::vector<std::string> users;
  if (Status s = ApUserList("", &users); s != rt::kStatusOk) return s;
  if (!_contains(users, user)) return _refuse("'" + std::string(user) + "' no es un usuario de este programa");
  return rt::kStatusOk;
}

// Sorting comes first because std::unique drops only neighbouring duplicates.
void _sortUnique(std::vector<std::string>* list) {
  std::sort(list->begin(), list->end());
  list->erase(std::unique(list->begin(), list->end()), list->end());
}

// The password as the server will check it at login (UTF-8, as connections send it),
// encrypted by the client library for that server: the clear text never travels in SQL.
// "" when it cannot be encrypted.
std::string _encrypted(std::string_view user, std::string_view password) {
  // The encryption depends on the server's settings, so a connection must be open when this is
  // called. Without one the answer is "", which _execWithPassword turns into an error.
  PGconn* conn = rt::sqlCurrentConnection();
  if (conn == nullptr) return "";
  // The bytes must match what a login sends. An "ñ" is the single byte F1 in code page 1252 but C3
  // B1 in UTF-8, and a verifier made from the first form would refuse the user's correct password.
  std::string clear = plat::Utf8From1252(password);
  const std::string role = plat::Utf8From1252(user);
  // A null algorithm makes libpq ask the server for its password_encryption setting, which is
  // itself a query on this connection. The role name matters for md5, where it serves as the salt.
  char* verifier = PQencryptPasswordConn(conn, clear.c_str(), role.c_str(), nullptr);
  _wipe(&clear);
  if (verifier == nullptr) return "";
  std::string out(verifier);
  // Overwritten while its length is still known from the copy, then released with PQfreemem
  // because libpq allocated it.
  std::memset(verifier, 0, out.size());
  PQfreemem(verifier);
  return out;
}

// "<role statement> PASSWORD '<encrypted>' ..." and the same with the password as asterisks.
Status _execWithPassword(const std::string& head, const std::string& verifier, const std::string& tail) {
  // An empty verifier means that _encrypted failed. Sending it would run PASSWORD '', which
  // PostgreSQL takes as having no password, so the statement is stopped here.
  if (verifier.empty()) return rt::kStatusSqlError;
  return _exec(head + " PASSWORD " + _literal(verifier) + tail, head + " PASSWORD '********'" + tail);
}

// The server's maintenance databases, tried in turn when none is named (the administrator's own
// database, named after the role, last: few servers have one).
Status _connectAs(std::string_view database) {
  // Everything but the database comes from gAdmin, so the credentials must be filled in before
  // _connectAs is called.
  auto go = [](std::string_view db) {
    return rt::sqlConnect(StrPairOf(gAdmin.server), StrPairOf(db), StrPairOf(gAdmin.user), StrPairOf(gAdmin.password), 0);
  };
  // A named database is tried alone, without falling back to another one, so that its failure is
  // reported as its own.
  if (!database.empty()) return go(database);
  Status s = rt::kStatusSqlError;
  for (const char* db : {"postgres", "template1", ""}) {
    // When all three attempts fail, the caller gets the status of the last one.
    s = go(db);
    if (s == rt::kStatusOk) break;
  }
  return s;
}

// Two administrators changing rights in one database at the same time would have the server
// refuse one ("tuple concurrently updated" on the table's rights): the changes of a database's
// rights wait for each other instead, for the length of their transaction.
constexpr long long kApRightsLockKey = 0x766e3467;  // the same number in every program
Status _rightsLock() {
  // The server releases this lock when the transaction ends, so the call belongs inside an open
  // SqlTransaction. Outside one it would be released as soon as the SELECT finished and would hold
  // nobody back.
  return _exec("SELECT pg_advisory_xact_lock(" + std::to_string(kApRightsLockKey) + ");");
}

// The login form: 0 with the credentials kept, 122 cancelled (or no window system), 163 empty.
Status _askAdmin() {
  if (rt::gDataDoors.sqlLoginForm == nullptr) return rt::kStatusCancelled;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const StrPair admin = rt::sqlRememberFile(rt::kSqlRememberAdmin << rt::kSqlRememberShift);
  StrPair form = rt::sqlConnectForm(admin, rt::kSqlFormFromFile | rt::kSqlFormAdmin);
  StrPair values = rt::kStrEmpty;
  Status s = rt::StrIsStatus(form) ? rt::StrStatus(form) : rt::gDataDoors.sqlLoginForm(rt::MsgText("0090"), form, &values);
  if (s == rt::kStatusOk) {
    // The form answers with one comma-separated list: server, user, password. Each item is trimmed
    // before it is unquoted, so blanks around the quotes go while the trim does not reach blanks
    // inside them.
    auto item = [&](uint16_t n) {
      return std::string(rt::StrView(rt::StrUnquote(rt::StrTrim(rt::StrListItem(values, ',', n), rt::kTrimBoth))));
    };
    gAdmin.server = item(1);
    gAdmin.user = item(2);
    gAdmin.password = item(3);
  }
  rt::TmpWipe(m);  // the typed password went through temporaries in clear
  if (s != rt::kStatusOk) return s;
  // One missing item discards all three, so no half-filled credentials stay behind for a later
  // operation.
  if (gAdmin.server.empty() || gAdmin.user.empty() || gAdmin.password.empty()) {
    ApAdminForget();
    return rt::kStatusDataError;
  }
  gAdmin.known = true;
  return rt::kStatusOk;
}

// Entries of the rights file: "NAME=\"...\"" lines.
struct RightsEntry {
  // The value is kept exactly as it stands in the file, outer double quotes included. For the line
  // ana="'E','0'" the name is ana and the value is everything after the "=".
  std::string name, value;
};
std::vector<RightsEntry> _rightsRead(const std::string& path) {
  std::vector<RightsEntry> out;
  std::string text;
  // A file that is missing or cannot be opened gives no entries, the same as a company whose
  // rights were never stored.
  if (!ApFileRead(path, &text)) return out;
  for (std::string line : ApSplit(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first "=" separates name and value; later ones stay in the value. Lines without
    // one, or with nothing before it, are skipped, and so they disappear when the entries are next
    // written back.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    out.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return out;
}
Status _rightsWrite(const std::string& path, const std::vector<RightsEntry>& entries) {
  std::string text;
  for (const RightsEntry& e : entries) text += e.name + "=" + e.value + "\r\n";
  return ApFileWrite(path, text);
}
// Sets (or with an empty value removes) the entry of name in a company's rights file.
Status _rightsSet(std::string_view company, std::string_view name, const std::string& value) {
  const std::string path = ApDataPath(ApFileName(kApRightsFileFormat, company));
  // The lock is taken before the file is read and held until after the write. Otherwise two
  // programs could both read the old entries, and the later write would lose the earlier change.
  ApFileGuard guard(path);
  std::vector<RightsEntry> entries = _rightsRead(path);
  auto it = std::find_if(entries.begin(), entries.end(), [&](const RightsEntry& e) { return e.name == name; });
  if (value.empty()) {
    // Removing an entry that is not there leaves the file untouched and does not create one.
    if (it == entries.end()) return rt::kStatusOk;
    entries.erase(it);
  } else if (it != entries.end()) {
    it->value = value;
  } else {
    entries.push_back({std::string(name), value});
  }
  return _rightsWrite(path, entries);
}

// The tables of the current database, sorted by name.
std::vector<std::string> _tables() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair list = rt::sqlTableList();
  std::vector<std::string> out;
  // The empty list is tested apart because ApSplit turns empty text into one empty item, which
  // would pass for a table without a name.
  if (!rt::StrIsStatus(list) && list.len != 0) out = ApSplit(rt::StrView(list), ',');
  rt::TmpMark(m);
  // Rights letters are matched to tables by position, so the same set of tables must come back in
  // the same order at each reading.
  std::sort(out.begin(), out.end());
  return out;
}

// The members of a group role (from the current connection).
Status _members(std::string_view group, std::vector<std::string>* out) {
  // grolist holds the role ids of the group's members, and pg_user shows only roles that can log
  // in, so a group nested inside this one does not appear as a user.
  Status s = _column("SELECT usename FROM pg_user,pg_group WHERE usesysid = ANY (pg_group.grolist) AND pg_group.groname = " +
                         _literal(group) + ";",
                     out);
  _sortUnique(out);
  return s;
}

// Files of the data folder that match a pattern of a format around a name.
std::vector<std::string> _dataFiles(const char* format) {
  std::vector<std::string> out;
  // The "*" takes the place of the name: "APUSRLIST.%s.DAT" becomes the pattern "APUSRLIST.*.DAT",
  // which matches the lists of all companies.
  const std::string pattern = ApFileName(format, "*");
  std::error_code ec;
  const std::string folder = ApDataPath("");
  // With the error code given, a folder that cannot be opened yields no entries instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (plat::DirWildcardMatch(pattern, name)) out.push_back(entry.path().string());
  }
  return out;
}

}  // namespace

// Names ----------------------------------------------------------------------------------------

std::vector<std::string> ApSplit(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // The comparison is "<=" so that the text after the last separator counts even when it is empty:
  // "a,,b" gives "a", "", "b", "a," gives "a", "", and empty text gives one empty item.
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The one rule for user, group and company names. On refusal the reason goes into why, which may
// be null; on success why is left as it was.
bool ApNameValid(std::string_view name, std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (name.empty()) return refuse("el nombre est\xE1 vac\xEDo");
  if (name.size() > kApNameMaxBytes) {
    return refuse("el nombre tiene " + std::to_string(name.size()) + " bytes; se admiten " +
                  std::to_string(kApNameMaxBytes) + " como m\xE1ximo");
  }
  // Letters are limited to ASCII, so a name has the same bytes in code page 1252, in UTF-8 and as
  // a file name. Dots and slashes are refused, so a name cannot lead a path out of the data
  // folder.
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      // The message shows the offending byte itself when it is printable ASCII and "?" otherwise,
      // so control characters do not reach the notes.
      return refuse(std::string("el nombre contiene '") + (c < 32 || c > 126 ? std::string("?") : std::string(1, char(c))) +
                    "'; solo se admiten letras, cifras y '_', porque el nombre tambi\xE9n nombra ficheros");
    }
  }
  return true;
}

bool ApGroupValid(std::string_view group) { return _contains(_groups(), group); }

// Files -------------------------------------------------------------------------------------------

void ApDataFolderSet(const std::string& folder) { gDataFolder = folder; }

// The folder is worked out at each call, so a change through ApDataFolderSet takes effect at once.
// An empty name gives the folder itself, which _dataFiles uses.
std::string ApDataPath(std::string_view name) {
  std::string folder = gDataFolder;
  if (folder.empty()) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    folder = plat::FileNameToPosix(rt::StrView(rt::AppPath(rt::kAppPathData)));
    rt::TmpMark(m);
  }
  // An empty folder gets no slash, since "/" alone would turn a relative name into one at the root
  // of the file system.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + std::string(name);
}

// Replaces the first "%s" by plain text and not through printf, so nothing in the name is read as
// a format. A format without the marker comes back unchanged.
std::string ApFileName(const char* format, std::string_view name) {
  std::string out(format);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, name);
  return out;
}

std::string ApUserListFile(std::string_view company) {
  std::string name(kApUserListFormat);
  // The two markers stand side by side and are replaced together. Company ACME puts ".ACME" there,
  // and an empty company puts nothing, which names the global list. The format must contain
  // "%s%s", because replace throws when the position is not found.
  const size_t at = name.find("%s%s");
  name.replace(at, 4, company.empty() ? std::string() : "." + std::string(company));
  return ApDataPath(name);
}

Status ApFileWrite(const std::string& path, std::string_view data) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  plat::DirMakeAll(folder);
  int err = 0;
  // The temporary file is made in the target's own folder because rename cannot move a file to
  // another file system, and within one it swaps the content in a single step. Readers see the old
  // file or the new one, not a half-written one.
  plat::TempFile temp = plat::TempFileCreate("." + base + ".", "tmp", folder, &err);
  if (!temp.valid()) return rt::kStatusFileIo;
  err = plat::DirWriteAll(temp.fd(), data);
  if (err == 0 && fchmod(temp.fd(), 0600) != 0) err = errno;
  // The data is forced to disk before the rename, so that after a crash the final name does not
  // point to content that was never written.
  if (err == 0 && fsync(temp.fd()) != 0) err = errno;
  // Closing can also report a write failure, so its result counts before the old file is replaced.
  if (err == 0) err = temp.Close();
  // rename replaces whatever holds the name, a link included, without following it.
  if (err == 0 && rename(temp.path().c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    // On failure only the temporary file is removed; whatever stood at path keeps its old content.
    unlink(temp.path().c_str());
    return rt::kStatusFileIo;
  }
  return rt::kStatusOk;
}

bool ApFileRead(const std::string& path, std::string* data) {
  data->clear();
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and the
  // caller then gets false as for a missing file.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Opening a directory for reading succeeds too, so the type is checked on the open descriptor.
  // That way the check and the reads concern the same file.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has failed without reaching the end, so it is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Wrapping plat::FileLock in this nested type lets the class hold it through the pointer lock_,
// with the platform's lock needed only here.
struct ApFileGuard::Lock {
  explicit Lock(const std::string& path) : held(path) {}
  plat::FileLock held;
};

ApFileGuard::ApFileGuard(const std::string& path) {
  // The lock file is made private before the lock opens it (which would make it as the umask
  // says); a link planted at its name is refused by both.
  const std::string lockPath = path + ".lck";
  const int fd = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  lock_ = new Lock(path);
}

// The lock lasts as long as the guard object, so a guard's scope has to cover both the read and
// the write of the file it protects.
ApFileGuard::~ApFileGuard() { delete lock_; }

std::vector<std::string> ApListRead(const std::string& path) {
  std::string text;
  std::vector<std::string> out;
  if (!ApFileRead(path, &text)) return out;
  std::string joined;
  for (char c : text) {
    if (c == '\r') continue;
    // Line breaks count as commas, so lists with one name per line and lists on a single line read
    // alike. "ana, luis", a line break and "ana" give ana and luis.
    joined += c == '\n' ? ',' : c;
  }
  for (std::string& item : ApSplit(joined, ',')) {
    // Only blanks are trimmed from the ends, and an item with nothing else in it is dropped, which
    // also covers doubled or trailing commas.
    const size_t b = item.find_first_not_of(' '), e = item.find_last_not_of(' ');
    if (b == std::string::npos) continue;
    item = item.substr(b, e - b + 1);
    // A repeated name keeps its first place, so the order of the file is preserved.
    if (!_contains(out, item)) out.push_back(item);
  }
  return out;
}

Status ApListWrite(const std::string& path, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) {
    if (!text.empty()) text += ',';
    text += n;
  }
  return ApFileWrite(path, text);
}

// The administrator -----------------------------------------------------------------------------

void ApAdminSet(std::string_view server, std::string_view user, std::string_view password) {
  // The old password is wiped first, because assigning a shorter one could leave the tail of the
  // old one in the buffer.
  ApAdminForget();
  gAdmin.server = server;
  gAdmin.user = user;
  gAdmin.password = password;
  gAdmin.known = true;
}

void ApAdminForget() {
  _wipe(&gAdmin.password);
  gAdmin.server.clear();
  gAdmin.user.clear();
  gAdmin.known = false;
}

bool ApAdminKnown() { return gAdmin.known; }

Status ApAdminLogin(std::string_view database) {
  // On success a connection is open and the caller must end it with sqlDisconnect; on failure none
  // is left open. The form is shown only when no credentials are held.
  if (!gAdmin.known) {
    Status s = _askAdmin();
    if (s != rt::kStatusOk) return s;
  }
  Status s = _connectAs(database);
  if (s != rt::kStatusOk) {
    // Credentials the server no longer takes are asked again at the next operation; a company
    // that cannot be reached says nothing about them.
    if (database.empty() || _connectAs("") != rt::kStatusOk) {
      ApAdminForget();
    } else {
      // The second attempt succeeded, so the credentials are good and are kept. Its connection
      // goes to a maintenance database the caller did not ask for, so it is closed, and the first
      // failure is still what is returned.
      rt::sqlDisconnect();
    }
    return s;
  }
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // Only the server's name is remembered, without user or password. The result of writing it is
  // ignored, so a failure there does not spoil a login that worked.
  const std::string line = "'" + gAdmin.server + "'";
  rt::sqlRememberWrite(rt::sqlRememberFile(rt::kSqlRememberAdmin << rt::kSqlRememberShift), StrPairOf(line));
  rt::TmpMark(m);
  return rt::kStatusOk;
}

void ApUsersReset() {
  ApAdminForget();
  gDataFolder.clear();
}

// Lists ----------------------------------------------------------------------------------------------

Status ApUserList(std::string_view company, std::vector<std::string>* out) {
  out->clear();
  Status s = ApAdminLogin("");
  if (s != rt::kStatusOk) return s;
  std::vector<std::string> users;
  // Being a member of the base group is what makes a role one of the program's users; other roles
  // of the server do not appear.
  s = _members(kApBaseGroup, &users);
  // Disconnecting comes before the status is looked at, so the connection is closed on success and
  // on failure alike.
  rt::sqlDisconnect();
  if (s != rt::kStatusOk) return s;
  if (company.empty()) {
    *out = users;
    return rt::kStatusOk;
  }
  s = _refuseName(company, "empresa");
  if (s != rt::kStatusOk) return s;
  // The company's file gives the order and the server has the last word. With "ana,luis" in the
  // file and only ana left on the server, the result is ana.
  for (const std::string& name : ApListRead(ApUserListFile(company))) {
    if (_contains(users, name)) out->push_back(name);
  }
  return rt::kStatusOk;
}

Status ApCompanyList(std::vector<std::string>* out) {
  out->clear();
  Status s = ApAdminLogin("");
  std::vector<std::string> names;
  if (s == rt::kStatusOk) {
    s = _column("SELECT datname from pg_database;", &names);
    rt::sqlDisconnect();
  }
  // When the server cannot answer, the caller gets the companies from the file together with the
  // failure status, so a list can still be shown while the error is known.
  if (s != rt::kStatusOk) {
    *out = ApListRead(ApDataPath(kApCompaniesFile));
    return s;
  }
  const std::vector<std::string> skipped = ApSplit(kApNotCompanies, ',');
  // The names in kApNotCompanies are databases of the server that are not offered as companies.
  for (const std::string& n : names) {
    if (!_contains(skipped, n)) out->push_back(n);
  }
  _sortUnique(out);
  return rt::kStatusOk;
}

Status ApCompanyUserList(std::string_view company, std::vector<std::string>* out) {
  Status s = ApUserList(company, out);
  // A failure or a list with names is final. Only an empty result goes on, and then all of the
  // program's users become the company's list and are written to its file.
  if (s != rt::kStatusOk || !out->empty()) return s;
  s = ApUserList("", out);
  if (s != rt::kStatusOk) return s;
  const std::string path = ApUserListFile(company);
  ApFileGuard guard(path);
  // Another administrator may have listed users meanwhile: those are kept.
  const std::vector<std::string> listed = ApListRead(path);
  // The first reading was made without the lock, so the file is read again under it, and names
  // found there win over the full list.
  if (!listed.empty()) {
    std::vector<std::string> users = *out;
    out->clear();
    for (const std::string& name : listed) {
      if (_contains(users, name)) out->push_back(name);
    }
    return rt::kStatusOk;
  }
  return ApListWrite(path, *out);
}

// Users ----------------------------------------------------------------------------------------------

Status ApUserCreate(std::string_view name, std::string_view password, std::string_view repeated) {
  Status s = _refuseName(name, "usuario");
  if (s != rt::kStatusOk) return s;
  if (password.empty()) return _refuse("no se admite una contrase\xF1" "a vac\xED" "a");
  if (password != repeated) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::ErrIncidentNote(rt::kStatusDataError, rt::StrListItem(rt::MsgText("0023"), ',', 9), false);
    rt::TmpMark(m);
    return rt::kStatusDataError;
  }
  // From here on failures are kept in s instead of being returned, so that every path reaches
  // sqlDisconnect.
  s = ApAdminLogin("");
  if (s != rt::kStatusOk) return s;
  // The groups the first user needs, made when missing (one statement each, as another
  // administrator may be making them at the same time).
  std::vector<std::string> existing;
  std::string inList;
  for (const std::string& g : _groups()) inList += (inList.empty() ? "" : ",") + _literal(g);
  s = _column("SELECT rolname FROM pg_roles WHERE rolname IN (" + inList + ");", &existing);
  for (const std::string& g : _groups()) {
    if (s == rt::kStatusOk && !_contains(existing, g)) {
      const Status made = _exec("CREATE ROLE " + _ident(g) + " NOSUPERUSER INHERIT NOCREATEDB NOCREATEROLE;");
      // Another administrator may have made the group between the query and this statement.
      // "Already exists" is then the wanted outcome and not an error.
      if (made != rt::kStatusOk && made != rt::kStatusDataExists) s = made;
    }
  }
  if (s == rt::kStatusOk) {
    // The block makes the transaction object end while the connection is still open, before
    // sqlDisconnect.
    rt::SqlTransaction tx;
    s = tx.status();
    if (s == rt::kStatusOk) {
      // The role and its membership are made in one transaction. If the GRANT fails the role goes
      // too, and no login is left outside the base group, where ApUserList would not show it.
      s = _execWithPassword("CREATE ROLE " + _ident(name) + " LOGIN", _encrypted(name, password),
                            " NOSUPERUSER INHERIT NOCREATEDB NOCREATEROLE;");
    }
    if (s == rt::kStatusOk) s = _exec("GRANT " + _ident(kApBaseGroup) + " TO " + _ident(name) + ";");
    if (s == rt::kStatusOk) s = tx.Commit();
  }
  rt::sqlDisconnect();
  // A role that already exists is still added to the global list, but the caller gets the "exists"
  // status. The result of the file write is returned only when the creation itself succeeded.
  if (s == rt::kStatusOk || s == rt::kStatusDataExists) {
    const std::string path = ApUserListFile("");
    ApFileGuard guard(path);
    std::vector<std::string> listed = ApListRead(path);
    if (!_contains(listed, name)) {
      listed.emplace_back(name);
      const Status w = ApListWrite(path, listed);
      if (s == rt::kStatusOk) s = w;
    }
  }
  return s;
}

Status ApUserPasswordChange(std::string_view user, std::string_view password, std::string_view repeated) {
  Status s = _refuseName(user, "usuario");
  if (s != rt::kStatusOk) return s;
  if (password != repeated) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::ErrIncidentNote(rt::kStatusDataError, rt::StrListItem(rt::MsgText("0023"), ',', 9), false);
    rt::TmpMark(m);
    return rt::kStatusDataError;
  }
  if (password.empty()) return _refuse("no se admite una contrase\xF1" "a vac\xED" "a");
  // Only members of the base group pass, so the password of another role on the server is not
  // changed from here.
  s = _userKnown(user);
  if (s != rt::kStatusOk) return s;
  s = ApAdminLogin("");
  if (s != rt::kStatusOk) return s;
  s = _execWithPassword("ALTER ROLE " + _ident(user), _encrypted(user, password), ";");
  rt::sqlDisconnect();
  return s;
}

Status ApUserGroupChange(std::string_view user, std::string_view oldGroup, std::string_view newGroup) {
  Status s = _refuseName(user, "usuario");
  if (s != rt::kStatusOk) return s;
  for (std::string_view g : {oldGroup, newGroup}) {
    if (!ApGroupValid(g)) return _refuse("'" + std::string(g) + "' no es ninguno de los grupos " + kApGroups);
  }
  if (oldGroup == newGroup) return rt::kStatusOk;
  s = _userKnown(user);
  if (s != rt::kStatusOk) return s;
  s = ApAdminLogin("");
  if (s != rt::kStatusOk) return s;
  {
    rt::SqlTransaction tx;
    s = tx.status();
    // Membership of the base group is neither revoked nor granted again, because without it the
    // role would stop being a user. Moving from the base group to another sends only the GRANT,
    // and moving back sends only the REVOKE.
    if (s == rt::kStatusOk && oldGroup != kApBaseGroup) {
      s = _exec("REVOKE " + _ident(oldGroup) + " FROM " + _ident(user) + ";");
    }
    if (s == rt::kStatusOk && newGroup != kApBaseGroup) {
      s = _exec("GRANT " + _ident(newGroup) + " TO " + _ident(user) + ";");
    }
    if (s == rt::kStatusOk) s = tx.Commit();
  }
  rt::sqlDisconnect();
  return s;
}

namespace {

// Everything the role holds in one database given back: what it owns goes to the administrator,
// then its rights go. One transaction.
Status _releaseIn(const std::string& database, std::string_view name) {
  Status s = ApAdminLogin(database);
  if (s != rt::kStatusOk) return s;
  {
    rt::SqlTransaction tx;
    s = tx.status();
    if (s == rt::kStatusOk) s = _rightsLock();
    // The order matters: DROP OWNED deletes whatever the role still owns, tables and their data
    // included. REASSIGN OWNED first hands those objects to the administrator, so that only the
    // rights are left to drop.
    if (s == rt::kStatusOk) s = _exec("REASSIGN OWNED BY " + _ident(name) + " TO CURRENT_USER;");
    if (s == rt::kStatusOk) s = _exec("DROP OWNED BY " + _ident(name) + ";");
    if (s == rt::kStatusOk) s = tx.Commit();
  }
  rt::sqlDisconnect();
  return s;
}

// Removes the whole user: server first, files after.
Status _removeUser(std::string_view name) {
  Status s = _userKnown(name);
  if (s != rt::kStatusOk) return s;
  // The databases in which the role holds rights or owns something.
  s = ApAdminLogin("");
  if (s != rt::kStatusOk) return s;
  std::vector<std::string> databases;
  // pg_shdepend is shared by the whole server, so one query finds the dependencies in all
  // databases. The join on pg_database drops rows that belong to no single database.
  s = _column("SELECT DISTINCT d.datname FROM pg_shdepend s JOIN pg_database d ON d.oid = s.dbid "
              "JOIN pg_roles r ON r.oid = s.refobjid WHERE r.rolname = " + _literal(name) + " ORDER BY 1;",
              &databases);
  rt::sqlDisconnect();
  // Every one of them must be reachable before anything is changed in any, so that a database
  // the administrator cannot enter stops the removal before it begins.
  for (const std::string& db : databases) {
    if (s != rt::kStatusOk) break;
    s = ApAdminLogin(db);
    if (s == rt::kStatusOk) rt::sqlDisconnect();
  }
  // Each database commits on its own. If one fails, the earlier ones stay released while the role
  // and its file entries remain, and a repeated removal then finds only the databases that are
  // left.
  for (const std::string& db : databases) {
    if (s != rt::kStatusOk) break;
    s = _releaseIn(db, name);
  }
  if (s != rt::kStatusOk) return s;
  s = ApAdminLogin("");
  if (s != rt::kStatusOk) return s;
  // The server refuses to drop a role that still owns objects or holds rights in some database, so
  // this has to follow the releases.
  s = _exec("DROP ROLE " + _ident(name) + ";");
  rt::sqlDisconnect();
  if (s != rt::kStatusOk) return s;

  // The server no longer knows the user: now the files.
  const std::string global = ApUserListFile("");
  // The role is gone by now, so a file that cannot be written does not stop the others. The
  // failure is kept in w and returned after all have been tried.
  Status w = rt::kStatusOk;
  {
    ApFileGuard guard(global);
    std::vector<std::string> listed = ApListRead(global);
    listed.erase(std::remove(listed.begin(), listed.end(), name), listed.end());
    w = ApListWrite(global, listed);
  }
  for (const std::string& path : _dataFiles("APUSRLIST.%s.DAT")) {
    ApFileGuard guard(path);
    std::vector<std::string> co = ApListRead(path);
    // Files that do not name the user are left alone, so the removal does not rewrite every
    // company's list.
    if (!_contains(co, name)) continue;
    co.erase(std::remove(co.begin(), co.end(), name), co.end());
    if (ApListWrite(path, co) != rt::kStatusOk) w = rt::kStatusFileIo;
  }
  for (const std::string& path : _dataFiles(kApRightsFileFormat)) {
    ApFileGuard guard(path);
    std::vector<RightsEntry> entries = _rightsRead(path);
    const size_t before = entries.size();
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const RightsEntry& e) { return e.name == name; }),
                  entries.end());
    if (entries.size() != before && _rightsWrite(path, entries) != rt::kStatusOk) w = rt::kStatusFileIo;
  }
  const std::string data = ApDataPath(ApFileName(kApUserDataFormat, name));
  // A user without a data file is normal, so a missing file does not count as a failure.
  if (unlink(data.c_str()) != 0 && errno != ENOENT) w = rt::kStatusFileIo;
  return w;
}

// Every right of a name on the company's tables revoked, then the company's files told.
Status _removeFromCompany(std::string_view company, std::string_view name, bool isGroup) {
  Status s = _refuseName(company, "empresa");
  if (s != rt::kStatusOk) return s;
  if (isGroup && !ApGroupValid(name)) return _refuse("'" + std::string(name) + "' no es ninguno de los grupos " + kApGroups);
  s = ApAdminLogin(company);
  if (s != rt::kStatusOk) return s;
  {
    rt::SqlTransaction tx;
    s = tx.status();
    if (s == rt::kStatusOk) s = _rightsLock();
    if (s == rt::kStatusOk) {
      // Acts on the tables of the schema public of this one company. The role itself and its
      // rights in other companies stay.
      s = _exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + std::string(isGroup ? "GROUP " : "") + _ident(name) +
                ";");
    }
    if (s == rt::kStatusOk) s = tx.Commit();
  }
  rt::sqlDisconnect();
  if (s != rt::kStatusOk) return s;
  if (!isGroup) {
    const std::string path = ApUserListFile(company);
    ApFileGuard guard(path);
    std::vector<std::string> listed = ApListRead(path);
    // Only users are kept in the company's list, so for a group this part is passed over.
    if (_contains(listed, name)) {
      listed.erase(std::remove(listed.begin(), listed.end(), name), listed.end());
      s = ApListWrite(path, listed);
    }
  }
  // The stored rights are removed even when the list could not be written, and the first failure
  // is the one returned.
  const Status w = _rightsSet(company, name, "");
  return s != rt::kStatusOk ? s : w;
}

}  // namespace

Status ApUserRemove(std::string_view company, std::string_view name, bool isGroup) {
  // The company decides how far the removal goes: with one given, the name loses only its place
  // and rights there; without one, the user is removed from the server and from all the files.
  Status s = _refuseName(name, isGroup ? "grupo" : "usuario");
  if (s != rt::kStatusOk) return s;
  if (!company.empty()) return _removeFromCompany(company, name, isGroup);
  if (isGroup) return _refuse("un grupo solo se quita de una empresa");
  return _removeUser(name);
}

Status ApCompanyUserCandidates(std::string_view company, std::vector<std::string>* out) {
  out->clear();
  Status s = _refuseName(company, "empresa");
  if (s != rt::kStatusOk) return s;
  std::vector<std::string> all;
  s = ApUserList("", &all);
  if (s != rt::kStatusOk) return s;
  // A company that has no list yet gives an empty one here, so all the program's users are
  // offered.
  const std::vector<std::string> listed = ApListRead(ApUserListFile(company));
  for (const std::string& u : all) {
    if (!_contains(listed, u)) out->push_back(u);
  }
  return rt::kStatusOk;
}

Status ApCompanyUserAdd(std::string_view company, std::string_view user) {
  Status s = _refuseName(company, "empresa");
  if (s == rt::kStatusOk) s = _refuseName(user, "usuario");
  if (s != rt::kStatusOk) return s;
  // The check needs the server, but adding changes only the company's list. Rights on its tables
  // are granted separately, through ApRightsApply.
  s = _userKnown(user);
  if (s != rt::kStatusOk) return s;
  const std::string path = ApUserListFile(company);
  ApFileGuard guard(path);
  std::vector<std::string> listed = ApListRead(path);
  if (_contains(listed, user)) return rt::kStatusOk;
  listed.emplace_back(user);
  return ApListWrite(path, listed);
}

// Rights ---------------------------------------------------------------------------------------------

char ApRightsLetter(std::string_view answer) {
  const size_t b = answer.find_first_not_of(' '), e = answer.find_last_not_of(' ');
  // A blank answer means full rights, so callers that treat "no answer" differently must test for
  // it first, as ApRightsRead does.
  if (b == std::string_view::npos) return kApRightsFull;
  std::string_view t = answer.substr(b, e - b + 1);
  // Anything longer than one character after trimming is refused with 0: " l " is read as "L", but
  // "LL" gives 0.
  if (t.size() != 1) return 0;
  const char c = static_cast<char>(t[0] >= 'a' && t[0] <= 'z' ? t[0] - 'a' + 'A' : t[0]);
  // strchr also finds the terminating zero of the string, so a null character has to be excluded
  // explicitly.
  return std::strchr(kApRightsLetters, c) != nullptr && c != '\0' ? c : 0;
}

Status ApRightsRead(std::string_view company, std::string_view name, bool isGroup, ApRights* out) {
  *out = ApRights{};
  Status s = _refuseName(company, "empresa");
  if (s == rt::kStatusOk) s = _refuseName(name, isGroup ? "grupo" : "usuario");
  if (s != rt::kStatusOk) return s;
  s = ApAdminLogin(company);
  if (s != rt::kStatusOk) return s;
  out->tables = _tables();
  rt::sqlDisconnect();
  const std::vector<std::string> groups = _groups();
  const auto at = std::find(groups.begin(), groups.end(), name);
  // Positions count from 1, so the group at index 2 is number 3. Groups from kApFirstReadGroup on
  // fall back to reading; users and the earlier groups fall back to full rights.
  const bool readOnly = isGroup && at != groups.end() && at - groups.begin() + 1 >= kApFirstReadGroup;
  const char fallback = readOnly ? kApRightsRead : kApRightsFull;
  // The stored answers: "'E','L',...,'0'", one per table in the order of the sorted list.
  std::vector<std::string> stored;
  for (const RightsEntry& e : _rightsRead(ApDataPath(ApFileName(kApRightsFileFormat, company)))) {
    if (e.name != name) continue;
    std::string v = e.value;
    // Quotes are stripped in two layers. The stored value "'E','L','0'" loses its double quotes,
    // splits into three items, and each loses its single quotes, giving E, L and 0. With two
    // tables the last item is not used.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    for (std::string item : ApSplit(v, ',')) {
      if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
      stored.push_back(item);
    }
  }
  for (size_t i = 0; i < out->tables.size(); ++i) {
    const char c = i < stored.size() ? ApRightsLetter(stored[i]) : 0;
    // ApRightsLetter takes an empty text for full rights, so an empty stored item is tested apart
    // and gets the fallback. Otherwise a group meant to read only would be shown with full rights.
    out->letters += c != 0 && i < stored.size() && !stored[i].empty() ? c : fallback;
  }
  return rt::kStatusOk;
}

Status ApRightsApply(std::string_view company, std::string_view name, bool isGroup, const ApRights& rights) {
  Status s = _refuseName(company, "empresa");
  if (s == rt::kStatusOk) s = _refuseName(name, isGroup ? "grupo" : "usuario");
  if (s != rt::kStatusOk) return s;
  if (isGroup && !ApGroupValid(name)) return _refuse("'" + std::string(name) + "' no es ninguno de los grupos " + kApGroups);
  // Letters and tables are paired by index, so both must have the same length before any letter is
  // used.
  if (rights.letters.size() != rights.tables.size()) return _refuse("los derechos no dan una letra por tabla");
  for (char c : rights.letters) {
    if (ApRightsLetter(std::string_view(&c, 1)) == 0) {
      return _refuse(std::string("'") + c + "' is no rights letter (" + kApRightsLetters + ")");
    }
  }
  if (!isGroup) {
    s = _userKnown(name);
    if (s != rt::kStatusOk) return s;
  }
  s = ApAdminLogin(company);
  if (s != rt::kStatusOk) return s;
  // The letters were chosen against an earlier list. A table added or dropped since would shift
  // the positions and give later tables the wrong letter, so any difference stops the change.
  if (_tables() != rights.tables) {
    rt::sqlDisconnect();
    return _refuse("las tablas de " + std::string(company) + " han cambiado desde que se leyeron los derechos");
  }
  // Whom the letters go to: the user, or every member of the group (the group role itself holds
  // nothing, so that no member gets more through it than the member's own grants).
  std::vector<std::string> targets;
  if (isGroup) {
    s = _members(name, &targets);
  } else {
    targets.emplace_back(name);
  }
  if (s == rt::kStatusOk) {
    rt::SqlTransaction tx;
    s = tx.status();
    if (s == rt::kStatusOk) s = _rightsLock();
    if (s == rt::kStatusOk && isGroup) {
      s = _exec("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM GROUP " + _ident(name) + ";");
    }
    for (const std::string& target : targets) {
      for (size_t t = 0; t < rights.tables.size() && s == rt::kStatusOk; ++t) {
        const std::string& table = rights.tables[t];
        // Revoking first makes the new letter replace the old rights instead of adding to them,
        // and for kApRightsNone the revoke is all that is needed. Other sessions keep seeing the
        // old rights until the commit.
        s = _exec("REVOKE ALL ON TABLE " + _ident(table) + " FROM " + _ident(target) + ";");
        // Converted again because a lower-case or blank letter passed the earlier check, while the
        // grant and the comparison with kApRightsNone need its final form.
        const char letter = ApRightsLetter(std::string_view(&rights.letters[t], 1));
        if (s == rt::kStatusOk && letter != kApRightsNone) {
          uint16_t m = rt::TmpMark(rt::kTmpCurrent);
          s = rt::sqlExec(rt::ApGrantSql(StrPairOf(table), StrPairOf(target), letter, false), rt::kSqlSlotAny, nullptr);
          rt::TmpMark(m);
        }
      }
    }
    if (s == rt::kStatusOk) s = tx.Commit();
  }
  rt::sqlDisconnect();
  if (s != rt::kStatusOk) return s;
  // The answers as the form gives them back, the delete answer last.
  std::string value = "\"";
  // Letters "EL" give "'E','L','0'" inside double quotes, the form that ApRightsRead takes apart.
  // It is stored only after the commit, so the file does not show rights that the server refused.
  for (char c : rights.letters) value += std::string("'") + c + "',";
  value += "'0'\"";
  return _rightsSet(company, name, value);
}

std::string ApParamSet(std::string_view text, std::string_view key, std::string_view value) {
  // Items are separated by ":" outside double quotes.
  std::vector<std::string> items;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    // The quotes are kept in the item and only switch the meaning of ":". In A=1:B="x:y" there are
    // two items, and setting B to 2 gives A=1:B=2.
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) {
      items.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last item has no ":" after it and is added here. Empty text has no items at all, so the
  // result is then just the new entry.
  if (!text.empty()) items.push_back(cur);
  const std::string entry = std::string(key) + "=" + std::string(value);
  bool found = false;
  for (std::string& item : items) {
    const size_t eq = item.find('=');
    // The whole text before the first "=" must equal the key, so setting B does not touch AB=1.
    // Items without "=" are kept as they are.
    if (eq != std::string::npos && std::string_view(item).substr(0, eq) == key) {
      item = entry;
      found = true;
    }
  }
  if (!found) items.push_back(entry);
  std::string out;
  // The value is joined in as given, so one that contains ":" must arrive already in double
  // quotes, or the next call would split it.
  for (const std::string& item : items) out += (out.empty() ? "" : ":") + item;
  return out;
}

}  // namespace ap

// The Copy and Reorg programs: the server paths file, the backup and restore of a table over the
// copy protocol, the key indexes and rebuild of a table, and the programs with their dialogs and
// progress popup. Owns nothing beyond a run.
#include "runtime/screens/copyprog.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dir.h"
#include "platform/fname.h"
#include "platform/text1252.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/filedlg.h"
#include "runtime/screens/progress.h"

namespace rt {

namespace {

constexpr size_t kChunkBytes = 1u << 18;   // what a restore reads and sends at a time
constexpr size_t kFlushBytes = 1u << 20;   // what a backup gathers before it writes
constexpr uint16_t kReorgSteps = 4;
constexpr char kPathsTitle[] =
    "Carpetas de las copias (la del servidor no es necesaria: las copias pasan por este equipo)";
constexpr char kNotPlain[] = "Tabla cuyo nombre no puede ser un nombre de fichero: ";
constexpr char kIncomplete[] = "Fichero de copia incompleto o de otro formato: ";
constexpr char kNotWritten[] = "No se pudo escribir el fichero de copia: ";
constexpr char kNotRead[] = "No se pudo leer el fichero de copia: ";
constexpr char kRefused[] = "El servidor no complet\xF3 la copia de la tabla ";
constexpr char kCatalogue[] = "El servidor no respondi\xF3 a la consulta del cat\xE1logo";
constexpr char kNoTable[] = "El fichero no lleva el nombre de una tabla: ";

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

Status _note(Status status, const std::string& text) {
  TmpScope scope;
  return ErrIncidentNote(status, TmpPush(StrPairOf(text)), true);
}

// The server ---------------------------------------------------------------------------------------

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

bool _utf8(PGconn* conn) {
  const char* name = pg_encoding_to_char(PQclientEncoding(conn));
  return name != nullptr && std::strcmp(name, "UTF8") == 0;
}

std::string _wire(PGconn* conn, const std::string& text) { return _utf8(conn) ? plat::Utf8From1252(text) : text; }
std::string _back(PGconn* conn, const char* text) {
  return _utf8(conn) ? plat::Utf8To1252(text) : std::string(text);
}

std::string _ident(const std::string& name) {
  TmpScope scope;
  return _str(sqlQuoteIdent(TmpPush(StrPairOf(name))));
}

// A refused statement: the server's code in the incidents (after what, or the table's copy),
// its message in the details.
Status _refused(PGconn* conn, const PGresult* r, const std::string& table, const char* what = nullptr) {
  const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* message = r != nullptr ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  ErrSet(1, kModSqlExec, kStatusSqlError, kStatusSqlError);
  {
    TmpScope scope;
    ErrIncidentDetail(TmpPush(StrPairOf(_back(conn, message != nullptr ? message : "") + "SQLSTATE " + (state ? state : ""))));
  }
  const std::string said = what != nullptr ? std::string(what) : kRefused + table;
  return _note(kStatusSqlError, said + (state != nullptr ? std::string(" (SQLSTATE ") + state + ")" : ""));
}

// Rows of a catalogue query with parameters (texts of the runtime), each row its cells.
std::vector<std::vector<std::string>> _rows(const std::string& sql, const std::vector<std::string>& params,
                                            Status* status) {
  std::vector<std::vector<std::string>> out;
  PGconn* conn = sqlCurrentConnection();
  *status = kStatusOk;
  if (conn == nullptr) {
    *status = _note(kStatusSqlError, "no database connection");
    return out;
  }
  std::vector<std::string> wire;
  for (const std::string& p : params) wire.push_back(_wire(conn, p));
  std::vector<const char*> values;
  for (const std::string& w : wire) values.push_back(w.c_str());
  Result r(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                        0));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    *status = _refused(conn, r.get(), "", kCatalogue);
    return out;
  }
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < PQnfields(r.get()); ++c) row.push_back(_back(conn, PQgetvalue(r.get(), i, c)));
    out.push_back(std::move(row));
  }
  return out;
}

// The rows of a table, counted by the server.
Status _count(const std::string& table, int64_t* count) {
  Status s = kStatusOk;
  const auto rows = _rows("SELECT count(*) FROM ONLY " + _ident(table), {}, &s);
  if (s == kStatusOk && !rows.empty()) *count = std::strtoll(rows[0][0].c_str(), nullptr, 10);
  return s;
}

// Drains what a statement still answers, so that the connection takes the next one.
void _drain(PGconn* conn) {
  while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

// The user's poll, at most every kCopyPollMs.
struct Poller {
  CopyPollFn poll;
  int64_t last = 0;
  Status Check() {
    if (poll == nullptr) return kStatusOk;
    const int64_t now = plat::ClockMonotonicMs();
    if (now - last < static_cast<int64_t>(kCopyPollMs)) return kStatusOk;
    last = now;
    return poll();
  }
};

// A descriptor closed on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Paths ----------------------------------------------------------------------------------------

std::string _join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A folder of the runtime (Windows form taken too) as a path of this system.
std::string _posix(const std::string& folder) { return plat::FileNameToPosix(folder); }

}  // namespace

// Server paths ----------------------------------------------------------------------------------

StrPair CopyHostVariable() {
  TmpScope scope;
  std::string host = _str(StrUnquote(StrTrim(StrListItem(DynStrGet(kSlotIdentity, kIdentConnection), ',', 1), kTrimBoth)));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool name = !host.empty() && std::isalpha(static_cast<unsigned char>(host[0])) && host[0] < 0x7F;
  for (char c : host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) > 0x7F) name = false;
  }
  if (!name) host = kCopyHostFallback;
  return scope.Keep(StrPairOf(host + "$"));
}

std::string CopyPathsValue(std::string_view fileText, std::string_view variable) {
  // Statements become items of a parameter text: ";" outside quotes turns into ":", so that a
  // folder holding ";" keeps it.
  std::string text(fileText);
  char quote = 0;
  for (char& c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' || c == '\r' || c == '\n') {
      c = ':';
    }
  }
  TmpScope scope;
  return _str(StrParamValueNorm(TmpPush(StrPairOf(text)), TmpPush(StrPairOf(std::string(variable)))));
}

namespace {

// A value as a literal of the expression language, for a dialog's opening value: quoted with
// the quote it does not hold ("" for a value holding both, which no literal can carry).
std::string _literal(const std::string& value) {
  if (value.find('\'') == std::string::npos) return "'" + value + "'";
  if (value.find('"') == std::string::npos) return "\"" + value + "\"";
  return "''";
}

std::string _pathsText() {
  std::string text;
  const std::string file = plat::FileNameToPosix(kCopyPathsFile);
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(in.fd, buffer, sizeof buffer)) > 0 && text.size() < 0xFFFF) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

StrPair CopyServerPaths(uint16_t mode) {
  TmpScope scope;
  const std::string variable = _str(CopyHostVariable());
  std::string value = CopyPathsValue(_pathsText(), variable);
  if (value.empty() || mode == kCopyEditPaths) {
    const size_t comma = value.find(',');
    const std::string server = value.substr(0, comma);
    const std::string lan = comma == std::string::npos ? std::string() : value.substr(comma + 1);
    // The opening values enter the field list as literals, never as its text.
    std::string specs = _str(MsgText("0118"));
    for (const std::string& v : {server, lan}) {
      const size_t at = specs.find("'%s'");
      if (at != std::string::npos) specs.replace(at, 4, _literal(v));
    }
    AcceptResult r = AcceptDialogRun(TmpPush(StrPairOf(kPathsTitle)), TmpPush(StrPairOf(specs)));
    if (r.status == kStatusOk) {
      const std::vector<std::string> values = AcceptValuesSplit(TmpPush(StrPairOf(r.values)));
      std::string typed = (values.empty() ? std::string() : values[0]) + "," + (values.size() > 1 ? values[1] : "");
      Status s = VarAssign(TmpPush(StrPairOf(variable)), TmpPush(StrPairOf(typed)));
      // The folders go to the file as literals of the variable's assignment; a folder that no
      // literal can carry (both quote kinds) fails the save and leaves the file as it was.
      if (s == kStatusOk) s = ExpSaveVars(TmpPush(StrPairOf(std::string(kCopyPathsFile))), TmpPush(StrPairOf(variable)));
      if (s == kStatusOk) {
        value = typed;
      } else {
        MsgBoxStatus(s);
      }
    }
  }
  return scope.Keep(StrPairOf(value));
}

// Tables ----------------------------------------------------------------------------------------

bool CopyTableNamePlain(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::vector<std::string> CopyTableNames() {
  Status s = kStatusOk;
  std::vector<std::string> names;
  for (const auto& row : _rows("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') ORDER BY c.relname COLLATE \"C\"",
                               {}, &s)) {
    names.push_back(row[0]);
  }
  return names;
}

Status CopyTableBackup(std::string_view tableView, std::string_view folderView, CopyPollFn poll, int64_t* rows) {
  const std::string table(tableView);
  if (rows != nullptr) *rows = 0;
  if (!CopyTableNamePlain(table)) return _note(kStatusDataError, kNotPlain + table);
  PGconn* conn = sqlCurrentConnection();
  if (conn == nullptr) return _note(kStatusSqlError, "no database connection");
  const std::string folder = _posix(std::string(folderView));
  const std::string target = _join(folder, table);
  // Hidden beside the target, unique, made exclusively (0600, never through a link).
  std::string part = _join(folder, "." + table + kCopyPartSuffix + "XXXXXX");
  Fd out{::mkstemp(part.data())};
  if (out.fd < 0) return _note(kStatusWriteError, kNotWritten + target);
  bool keep = false;
  struct Remove {
    const std::string& path;
    const bool& keep;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove{part, keep};

  const std::string sql = "COPY " + _ident(table) + " TO STDOUT";
  if (PQsendQuery(conn, _wire(conn, sql).c_str()) == 0) return _refused(conn, nullptr, table);
  Result started(PQgetResult(conn));
  if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
    const Status s = _refused(conn, started.get(), table);
    started.reset();
    _drain(conn);
    return s;
  }
  started.reset();
  Poller poller{poll};
  std::string buffer;
  buffer.reserve(kFlushBytes + 65536);
  Status status = kStatusOk;
  bool cancelled = false;
  int64_t count = 0;
  while (true) {
    char* line = nullptr;
    const int n = PQgetCopyData(conn, &line, 1);
    if (n > 0) {
      buffer.append(line, static_cast<size_t>(n));
      PQfreemem(line);
      ++count;
      if (buffer.size() >= kFlushBytes && status == kStatusOk) {
        if (plat::DirWriteAll(out.fd, buffer) != 0) status = kStatusWriteError;
        buffer.clear();
      }
      if ((count & 255) != 0) continue;
    } else if (n == 0) {
      pollfd p{PQsocket(conn), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(kCopyPollMs));
      if (PQconsumeInput(conn) == 0) break;
    } else {
      break;  // -1 the end, -2 a failure: the result says which
    }
    if (!cancelled && (status != kStatusOk || poller.Check() != kStatusOk)) {
      // The server is asked to stop; what it still sends is read and dropped.
      cancelled = true;
      if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
      }
    }
  }
  Result done(PQgetResult(conn));
  const bool ok = PQresultStatus(done.get()) == PGRES_COMMAND_OK;
  if (!ok && !cancelled) status = _refused(conn, done.get(), table);
  done.reset();
  _drain(conn);
  if (status == kStatusWriteError) return _note(status, kNotWritten + target);
  if (cancelled) return kStatusCancelled;
  if (status != kStatusOk) return status;
  buffer += kCopyEndLine;
  if (plat::DirWriteAll(out.fd, buffer) != 0 || ::fsync(out.fd) != 0 || ::close(out.fd) != 0) {
    out.fd = -1;
    return _note(kStatusWriteError, kNotWritten + target);
  }
  out.fd = -1;
  // Backup files hold the company's data: readable by their owner only, as they were made.
  if (::rename(part.c_str(), target.c_str()) != 0) return _note(kStatusWriteError, kNotWritten + target);
  keep = true;
  if (rows != nullptr) *rows = count;
  return kStatusOk;
}

Status CopyTableRestore(std::string_view tableView, std::string_view fileView, CopyPollFn poll, int64_t* rows) {
  const std::string table(tableView);
  const std::string file = _posix(std::string(fileView));
  if (rows != nullptr) *rows = 0;
  PGconn* conn = sqlCurrentConnection();
  if (conn == nullptr) return _note(kStatusSqlError, "no database connection");
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return _note(kStatusFileNotFound, kNotRead + std::string(fileView));
  }
  // A whole backup ends with its end line: one cut short anywhere has lost it.
  const size_t endLength = std::strlen(kCopyEndLine);
  const auto size = static_cast<size_t>(st.st_size);
  char end[8] = {};
  if (size < endLength || ::pread(in.fd, end, endLength, static_cast<off_t>(size - endLength)) !=
                              static_cast<ssize_t>(endLength) ||
      std::memcmp(end, kCopyEndLine, endLength) != 0 ||
      (size > endLength && ::pread(in.fd, end, 1, static_cast<off_t>(size - endLength - 1)) == 1 && end[0] != '\n')) {
    return _note(kStatusDataError, kIncomplete + std::string(fileView));
  }
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  {
    // Writers wait until the table is the file's (readers go on with the old rows): a second
    // restore of the same table beside this one would delete only the rows it saw at its start
    // and add the file's rows next to ours.
    TmpScope scope;
    Status s = sqlExecText(TmpPush(StrPairOf("LOCK TABLE ONLY " + _ident(table) + " IN EXCLUSIVE MODE")));
    if (s == kStatusOk) s = sqlExecText(TmpPush(StrPairOf("DELETE FROM ONLY " + _ident(table))));
    if (s != kStatusOk && s != kStatusEndOfFile) return s;
  }
  const std::string sql = "COPY " + _ident(table) + " FROM STDIN";
  if (PQsendQuery(conn, _wire(conn, sql).c_str()) == 0) return _refused(conn, nullptr, table);
  Result started(PQgetResult(conn));
  if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
    const Status s = _refused(conn, started.get(), table);
    started.reset();
    _drain(conn);
    return s;
  }
  started.reset();
  Poller poller{poll};
  std::vector<char> chunk(kChunkBytes);
  size_t left = size - endLength;
  Status status = kStatusOk;
  int64_t count = 0;
  while (left > 0 && status == kStatusOk) {
    const ssize_t n = ::read(in.fd, chunk.data(), std::min(left, chunk.size()));
    if (n <= 0) {
      status = _note(kStatusReadError, kNotRead + std::string(fileView));
      break;
    }
    left -= static_cast<size_t>(n);
    count += std::count(chunk.data(), chunk.data() + n, '\n');
    if (PQputCopyData(conn, chunk.data(), static_cast<int>(n)) != 1) break;
    if (poller.Check() != kStatusOk) status = kStatusCancelled;
  }
  // A stop ends the copy with a failure of its own, which the server answers by refusing it.
  PQputCopyEnd(conn, status == kStatusOk ? nullptr : "stopped");
  Result done(PQgetResult(conn));
  if (PQresultStatus(done.get()) != PGRES_COMMAND_OK && status == kStatusOk) {
    status = _refused(conn, done.get(), table);
  }
  done.reset();
  _drain(conn);
  if (status != kStatusOk) return status;
  status = tx.Commit();
  if (status == kStatusOk && rows != nullptr) *rows = count;
  return status;
}

// The programs -----------------------------------------------------------------------------------

namespace {

// The backup's pump while a statement runs: the window stays alive, the statement is never
// abandoned (a stop is taken between the rows).
Status _pumpHook(uint16_t) {
  MsgProgressPoll();
  return kStatusOk;
}

Status _poll() { return MsgProgressPoll(); }

// A restore's bar has no end to measure against: it moves on while rows go out, as during the
// statements.
Status _pollMoving() {
  MsgProgressPumpCallback(kSqlProgressWait);
  return MsgProgressPoll();
}

// Hook slot 23 holds fn for the life of the holder, and what it held before afterwards.
struct HookHold {
  HookProgressFn before;
  explicit HookHold(HookProgressFn fn) : before(HookGet<kHookSqlProgress>()) { HookInstall<kHookSqlProgress>(fn); }
  ~HookHold() { HookRegister<kHookSqlProgress>(before); }
};

// The current folder comes back however the run ends.
struct FolderHold {
  std::string before = plat::DirCurrent();
  ~FolderHold() {
    if (!before.empty()) plat::DirChange(before);
  }
};

// Where the dialogs start: the LAN folder of the server paths when one is stored (the shared
// folder of the backups), else the backup folder of the company.
std::string _startFolder() {
  TmpScope scope;
  const std::string value = CopyPathsValue(_pathsText(), _str(CopyHostVariable()));
  const size_t comma = value.find(',');
  const std::string lan = comma == std::string::npos ? std::string() : value.substr(comma + 1);
  if (!lan.empty() && plat::DirIsFolder(_posix(lan))) return lan;
  const std::string backups = _posix(_str(AppPath(kAppPathBackRel)));
  if (!backups.empty()) plat::DirMakeAll(backups);
  return backups;
}

Status _backupAll() {
  std::string folder;
  {
    TmpScope scope;
    folder = _str(FileDlgFolder(TmpPush(StrPairOf(_startFolder())), MsgText(kCopyFolderTitle)));
  }
  if (folder.empty()) return kStatusCancelled;
  if (plat::DirMakeAll(_posix(folder)) != 0 && !plat::DirIsFolder(_posix(folder))) {
    return _note(kStatusWriteError, kNotWritten + folder);
  }
  HookHold hook(&_pumpHook);
  const std::vector<std::string> tables = CopyTableNames();
  // Every table as of one moment: the backup reads in one snapshot, so entries and the totals
  // kept from them agree in the files as they did in the database.
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  if (sqlTransDepth() == 1) {
    TmpScope scope;
    const Status s = sqlExecText(_lit("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    if (s != kStatusOk) return s;
  }
  MsgProgressStart(0, tables.size());
  Status final = kStatusOk;
  for (const std::string& table : tables) {
    {
      TmpScope scope;
      MsgProgressCaption(TmpPush(StrPairOf(table)));
    }
    Status s = MsgProgressStep(tables.size(), 1, kStrEmpty);
    if (s == kStatusOk) s = CopyTableBackup(table, folder, &_poll, nullptr);
    if (s != kStatusOk && final == kStatusOk) final = s;
    if (s > kStatusFatal || s == kStatusCancelled) {
      final = s;
      break;
    }
  }
  MsgProgressClose();
  tx.Commit();
  return final;
}

Status _restoreOne() {
  std::string file;
  {
    TmpScope scope;
    FolderHold folder;
    const std::string start = _startFolder();
    file = _str(FileDlgRun(false, kStrEmpty, TmpPush(StrPairOf(_join(start, "*"))), TmpPush(StrPairOf(std::string("*\0*\0", 4))), kStrEmpty));
  }
  if (file.empty()) return kStatusCancelled;
  const size_t slash = file.find_last_of("/\\");
  const std::string table = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::vector<std::string> tables = CopyTableNames();
  if (!CopyTableNamePlain(table) || std::find(tables.begin(), tables.end(), table) == tables.end()) {
    return _note(kStatusDataError, kNoTable + table);
  }
  HookHold hook(&MsgProgressPumpCallback);
  MsgProgressStart(0, 0);
  {
    TmpScope scope;
    MsgProgressCaption(TmpPush(StrPairOf(table)));
  }
  const Status s = CopyTableRestore(table, file, &_pollMoving, nullptr);
  MsgProgressClose();
  return s;
}

}  // namespace

Status CopyProgram(uint16_t mode) {
  if (mode >= kCopyEditPaths) {
    TmpScope scope;
    CopyServerPaths(kCopyEditPaths);
    return kStatusOk;
  }
  const Status s = mode == kCopyBackup ? _backupAll() : _restoreOne();
  if (s == kStatusOk) MsgBoxStatus(kStatusOk);
  return s;
}

// Reorg -------------------------------------------------------------------------------------------

namespace {

// The key index of key k of file n as the company creation makes it: a unique key's own fields
// (the rule it keeps), else the fields the reads of the key order by; NULLs placed where the
// reads put them.
bool _keyUnique(uint16_t n, uint16_t k) {
  if (k != 1 || DictFieldByName(n, _lit("N_LINE")) != kDictNoField) return false;
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  if (DictKeyFields(n, k, fields, &count) != kStatusOk) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const DataFieldDescriptor d = DictFieldDesc(n, fields[i]);
    if (d.type == 'F' && d.length == 6) return false;  // a date, whose empty value repeats
  }
  return true;
}

std::vector<std::string> _keyColumns(uint16_t n, uint16_t k) {
  std::vector<std::string> out;
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  if (_keyUnique(n, k)) {
    if (DictKeyFields(n, k, fields, &count) != kStatusOk) return out;
  } else {
    count = sqlOrderFields(n, k, fields);
  }
  for (uint16_t i = 0; i < count; ++i) out.push_back(_str(DictFieldName(n, fields[i])));
  return out;
}

bool _nullsFirst() { return !VarSysTest(kSysSysCompat, kSysCompatNoNullsOrder); }

// The index as the catalogue holds it (uniqueness, then each column with its options), or as
// it is wanted, in one form; "" for none.
std::string _indexHeld(const std::string& name, Status* status) {
  const auto rows = _rows(
      "SELECT i.indisunique::text || chr(1) || coalesce((SELECT string_agg(a.attname || chr(1) || "
      "(i.indoption[k.n - 1])::text, chr(1) ORDER BY k.n) FROM unnest(i.indkey::int2[]) WITH ORDINALITY "
      "AS k(att, n) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.att), '') "
      "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_namespace s ON s.oid = c.relnamespace "
      "WHERE s.nspname = 'public' AND c.relname = $1",
      {name}, status);
  return rows.empty() ? std::string() : rows[0][0];
}

std::string _indexWanted(uint16_t n, uint16_t k) {
  std::string out = _keyUnique(n, k) ? "true" : "false";
  for (const std::string& c : _keyColumns(n, k)) out += "\x01" + c + "\x01" + (_nullsFirst() ? "2" : "0");
  return out;
}

// Key k's index made anew when it is missing or of an older form, in one transaction: a new
// form that the rows refuse (a repeated unique key) leaves the old index in place.
Status _keyIndexEnsure(uint16_t n, uint16_t k, const std::string& table) {
  const std::string name = table + "_ndx" + std::to_string(k);
  Status s = kStatusOk;
  const std::string held = _indexHeld(name, &s);
  if (s != kStatusOk || held == _indexWanted(n, k)) return s;
  const std::vector<std::string> columns = _keyColumns(n, k);
  if (columns.empty()) return kStatusOk;
  std::string sql = _keyUnique(n, k) ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += _ident(name) + " ON " + _ident(table) + " USING btree (";
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += (i > 0 ? "," : "") + _ident(columns[i]) + (_nullsFirst() ? " NULLS FIRST" : "");
  }
  sql += ")";
  TmpScope scope;
  SqlTransaction tx;
  if (tx.status() != kStatusOk) return tx.status();
  if (!held.empty()) {
    s = sqlExecText(TmpPush(StrPairOf("DROP INDEX " + _ident(name))));
    if (s != kStatusOk) return s;
  }
  s = sqlExecText(TmpPush(StrPairOf(sql)));
  if (s != kStatusOk) return s;
  return tx.Commit();
}

}  // namespace

Status ReorgTable(uint16_t n) {
  if (n == 0 || n > DictFileCount()) return kStatusCancelled;
  std::string table;
  {
    TmpScope scope;
    table = _str(DictFileName(n, kDictNameLogical));
  }
  int64_t before = 0, after = 0;
  Status s = _count(table, &before);
  if (s == kStatusOk) MsgProgressStep(kReorgSteps, 1, kStrEmpty);
  for (uint16_t k = 1; k <= DictKeyCount(n) && s == kStatusOk; ++k) s = _keyIndexEnsure(n, k, table);
  // Rebuilt twice, as the program always has: the second pass finds the pages the first freed.
  for (int pass = 0; pass < 2 && s == kStatusOk; ++pass) {
    TmpScope scope;
    s = sqlExecText(TmpPush(StrPairOf("REINDEX TABLE " + _ident(table))));
    if (s == kStatusOk) MsgProgressStep(kReorgSteps, 1, kStrEmpty);
  }
  if (s == kStatusOk) s = _count(table, &after);
  if (s == kStatusOk && after != before) {
    s = _note(kStatusInternal, "Filas de " + table + " antes: " + std::to_string(before) + ", despu\xE9s: " +
                                   std::to_string(after));
  }
  if (s == kStatusOk) MsgProgressStep(kReorgSteps, 1, kStrEmpty);
  return s;
}

Status ReorgProgram() {
  uint16_t file = 0;
  {
    TmpScope scope;
    file = WinChoosePick(MsgText("0085"), DictFileNameList(kDictNameLogical), kChooseCreate | kChooseList);
  }
  if (file == 0) return kStatusCancelled;
  HookHold hook(&MsgProgressPumpCallback);
  MsgProgressStart(0, kReorgSteps);
  const Status s = ReorgTable(file);
  MsgProgressClose();
  if (s == kStatusOk) MsgBoxStatus(kStatusOk);
  return s;
}

namespace {

// The programs as menu commands: a cancelled dialog needs no word; a failure goes back to the
// caller, which shows it.
Status _copyKind(StrPair rest) {
  const auto mode = static_cast<uint16_t>(StrToInt(StrTrim(rest, kTrimBoth)));
  const Status s = CopyProgram(mode);
  return s == kStatusCancelled ? kStatusOk : s;
}

Status _reorgKind(StrPair) {
  const Status s = ReorgProgram();
  return s == kStatusCancelled ? kStatusOk : s;
}

}  // namespace

void CopyProgramInstall() {
  ProgKindInstall(kProgCopy, &_copyKind);
  ProgKindInstall(kProgReorg, &_reorgKind);
}

}  // namespace rt

// Company databases: column definitions and statements from the dictionary, the logged
// sending, the set-up script, the build of one database and the whole creation of a company
// from the application dictionaries of a folder.
#include "programs/appcontrol/apcompany.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fname.h"
#include "programs/appcontrol/apusers.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/dict.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "runtime/data/sqlrec.h"

namespace rt {

namespace {


void _append(std::string& out, StrPair text) { out.append(StrView(text)); }

std::string _ident(StrPair name) {
  TmpScope scope;
  std::string out(StrView(sqlQuoteIdent(name)));
  return out;
}

bool _given(StrPair text) { return !StrIsStatus(text) && text.len != 0; }

bool _askYes(StrPair question) { return MsgBoxAsk(question); }

// The first line of a text (up to the first CR or LF).
StrPair _firstLine(StrPair text) {
  uint16_t end = StrFindAny(text, _lit("\r\n"), kQuotePlain);
  return end == kNotFound ? text : StrPair{text.ptr, end};
}

// "<short text>\r\n\r\n¿Continuar?" with an optional subject in front. Temporary.
StrPair _continueQuestion(const std::string& subject, Status status) {
  std::string q = subject;
  _append(q, ErrShortText(status));
  q += "\r\n\r\n";
  _append(q, MsgText("0039"));
  return TmpPush(StrPairOf(q));
}

// Names the server could not keep: longer than it keeps, or holding a control byte; a comma
// would also split the company list in two.
bool _databaseNameUsable(StrPair name) {
  if (name.len > kApNameMax) return false;
  for (uint16_t i = 0; i < name.len; ++i) {
    unsigned char c = static_cast<unsigned char>(name.ptr[i]);
    if (c < 32 || c == ',') return false;
  }
  return true;
}

}  // namespace

ApAskFn gApAsk = &_askYes;
ApShowStatusFn gApShowStatus = &MsgBoxStatus;
ApProgressFn gApProgress = nullptr;
ApViewFn gApViewIncidents = nullptr;
ApCancelFn gApCancelled = nullptr;

// Column definitions ---------------------------------------------------------------------

ApFieldDescription ApFieldDesc(char type, uint16_t length) {
  if (type == 'F' && length == 6) return ApFieldDescription{'D', 8};
  return ApFieldDescription{type, length};
}

StrPair ApColumnDefText(StrPair name, char type, uint16_t length) {
  if (length == 0) return StrPair{nullptr, kStatusSyntaxError};
  TmpScope scope;
  std::string def = _ident(name);
  def += ' ';
  const bool numeric = type != 0 && std::strchr(kApNumericLetters, type) != nullptr;
  _append(def, StrListItem(_lit(kApColumnTypes), ',', numeric ? kApTypeNumeric : kApTypeCharacter));
  def += " (";
  if (numeric && type >= '1' && type <= '9') {
    const unsigned decimals = static_cast<unsigned>(type - '0');
    def += std::to_string(static_cast<unsigned>(length) + decimals);
    def += ',';
    def += std::to_string(decimals);
  } else {
    def += std::to_string(length);
  }
  def += ')';
  return scope.Keep(StrPairOf(def));
}

StrPair ApColumnDef(uint16_t n, uint16_t m) {
  const DataFieldDescriptor d = DictFieldDesc(n, m);
  const ApFieldDescription desc = ApFieldDesc(d.type, d.length);
  TmpScope scope;
  // The field name is a pair into a string slot: copy it before anything else is stored.
  std::string name(StrView(DictFieldName(n, m)));
  StrPair def = ApColumnDefText(StrPair{name.data(), static_cast<uint16_t>(name.size())}, desc.type, desc.length);
  return scope.Keep(def);
}

StrPair ApColumnList(uint16_t n) {
  uint16_t mark = TmpMark(kTmpCurrent);
  std::string list;
  const uint16_t count = DictFieldCount(n);
  for (uint16_t f = 1; f <= count; ++f) {
    StrPair def = ApColumnDef(n, f);
    if (StrIsStatus(def)) {
      TmpMark(mark);
      return def;
    }
    if (f > 1) list += ',';
    _append(list, def);
  }
  TmpMark(mark);
  return TmpPush(StrPairOf(list));
}

// Statements ---------------------------------------------------------------------------------

StrPair ApDatabaseSql(StrPair name, StrPair owner, StrPair encoding) {
  TmpScope scope;
  std::string sql = "CREATE DATABASE " + _ident(name) + " WITH OWNER = " + _ident(owner) +
                    " TEMPLATE = template0 ENCODING = '";
  // The encoding is one of the fixed names of kApEncodings, never a text from outside.
  _append(sql, encoding);
  sql += "' LC_COLLATE = 'C' LC_CTYPE = 'C' CONNECTION LIMIT = -1;";
  return scope.Keep(StrPairOf(sql));
}

StrPair ApTableSql(StrPair table, StrPair columns, StrPair owner) {
  TmpScope scope;
  const std::string quoted = _ident(table);
  std::string sql = "CREATE TABLE " + quoted + " (";
  _append(sql, columns);
  sql += "); ALTER TABLE " + quoted + " OWNER TO " + _ident(owner) + ";";
  return scope.Keep(StrPairOf(sql));
}

StrPair ApIndexSql(StrPair table, uint16_t key, StrPair columns, bool unique) {
  TmpScope scope;
  std::string indexName(StrView(table));
  indexName += "_ndx" + std::to_string(key);
  std::string sql = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += _ident(StrPair{indexName.data(), static_cast<uint16_t>(indexName.size())});
  sql += " ON " + _ident(table) + " USING btree (";
  _append(sql, columns);
  sql += ");";
  return scope.Keep(StrPairOf(sql));
}

StrPair ApOwnerSql(StrPair table, StrPair owner) {
  TmpScope scope;
  std::string sql = "ALTER TABLE " + _ident(table) + " OWNER TO " + _ident(owner) + ";";
  return scope.Keep(StrPairOf(sql));
}

StrPair ApGrantSql(StrPair table, StrPair name, char letter, bool group) {
  TmpScope scope;
  std::string sql = "GRANT SELECT";
  if (letter == kApRightsAll) sql += ", UPDATE, INSERT, DELETE";
  sql += " ON TABLE " + _ident(table) + " TO ";
  if (group) sql += "GROUP ";
  sql += _ident(name) + ";";
  return scope.Keep(StrPairOf(sql));
}

namespace {

// The fields of the index of key k of file n: a unique key's own fields (the rule it keeps),
// else the fields the reads of the key order by, so that the index serves them without a sort.
std::vector<uint16_t> _indexFields(uint16_t n, uint16_t k) {
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  if (DictKeyFields(n, k, fields, &count) != kStatusOk) return {};
  if (ApKeyUnique(n, k)) return std::vector<uint16_t>(fields, fields + count);
  uint16_t order[kSqlOrderFieldsMax];
  const uint16_t ordered = sqlOrderFields(n, k, order);
  return std::vector<uint16_t>(order, order + ordered);
}

// Reads order NULL before every value; an index that puts them elsewhere cannot serve them.
bool _nullsFirst() { return !VarSysTest(kSysSysCompat, kSysCompatNoNullsOrder); }

}  // namespace

StrPair ApKeyColumns(uint16_t n, uint16_t k) {
  const std::vector<uint16_t> fields = _indexFields(n, k);
  TmpScope scope;
  std::string list;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) list += ',';
    std::string name(StrView(DictFieldName(n, fields[i])));
    list += _ident(StrPair{name.data(), static_cast<uint16_t>(name.size())});
    if (_nullsFirst()) list += " NULLS FIRST";
  }
  return scope.Keep(StrPairOf(list));
}

bool ApKeyUnique(uint16_t n, uint16_t k) {
  if (k != 1) return false;
  if (DictFieldByName(n, _lit(kApLineField)) != kDictNoField) return false;
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  if (DictKeyFields(n, k, fields, &count) != kStatusOk) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const DataFieldDescriptor d = DictFieldDesc(n, fields[i]);
    if (ApFieldDesc(d.type, d.length).type == 'D') return false;
  }
  return true;
}

// Sending --------------------------------------------------------------------------------------

Status ApExecLogged(StrPair sql, uint16_t mask) {
  MsgLogError(sql, mask);
  // The incidents text and its details are emptied first, so that after a failure the details
  // begin with the server's message for this statement (the layer keeps the message, then the
  // statement, there; the incidents text gets the user's sentence).
  ErrIncidentNote(kStatusOk, kStrEmpty, false);
  // Inside the build's transaction a failed statement takes back only its own work.
  Status status = sqlExecIsolated(sql);
  if (status == kStatusEndOfFile) status = kStatusOk;  // a statement that returned no rows
  if (status != kStatusOk) {
    TmpScope scope;
    StrPair details = ErrIncidentDetails();
    StrPair incidents = DynStrGet(kSlotRuntime, kRtIncidents);
    StrPair first = details.len != 0     ? _firstLine(details)
                    : incidents.len != 0 ? _firstLine(incidents)
                                         : ErrShortText(status);
    MsgLogError(TmpConcat(_lit(kApFailureMark), first), mask);
  }
  return status;
}

Status ApCreateDatabase(StrPair name, StrPair owner, uint16_t mask) {
  Status status = kStatusSqlError;
  const uint16_t count = StrListCount(_lit(kApEncodings), ',');
  for (uint16_t i = 1; i <= count && status != kStatusOk; ++i) {
    TmpScope scope;
    status = ApExecLogged(ApDatabaseSql(name, owner, StrListItem(_lit(kApEncodings), ',', i)), mask);
  }
  return status;
}

Status ApCreateTable(uint16_t n, StrPair owner, uint16_t mask) {
  TmpScope scope;
  StrPair table = DictFileName(n, kDictNameLogical);
  StrPair columns = ApColumnList(n);
  Status status;
  if (StrIsStatus(columns)) {
    status = StrStatus(columns);
    ErrIncidentNote(status, TmpConcat(_lit("Columns of "), table), false);
    MsgLogError(TmpConcat(_lit(kApFailureMark), DynStrGet(kSlotRuntime, kRtIncidents)), mask);
  } else {
    status = ApExecLogged(ApTableSql(table, columns, owner), mask);
  }
  return status;
}

Status ApCreateIndex(StrPair table, uint16_t key, StrPair columns, bool unique, uint16_t mask) {
  TmpScope scope;
  Status status = ApExecLogged(ApIndexSql(table, key, columns, unique), mask);
  return status;
}

// The set-up script ------------------------------------------------------------------------------

namespace {

bool _onlyBlanks(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// Hands the collected text over when it holds something, and starts a new one.
bool _scriptTake(ApScriptState& state, std::string* ready) {
  const bool any = !_onlyBlanks(state.text);
  if (any) *ready = state.text;
  state.text.clear();
  return any;
}

}  // namespace

bool ApScriptLine(ApScriptState& state, StrPair line, std::string* ready) {
  // The split mark begins with "-" too, so it is looked for before the comment rule.
  if (StrFind(line, _lit(kApScriptSplit), kQuotePlain) != kNotFound) return _scriptTake(state, ready);
  if (line.len > 0 && line.ptr[0] == '-') return false;
  if (!state.text.empty()) state.text += "\r\n";
  _append(state.text, line);
  return false;
}

bool ApScriptEnd(ApScriptState& state, std::string* ready) { return _scriptTake(state, ready); }

namespace {

void _scriptSend(const std::string& statement, uint16_t mask) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair sql = TmpPush(StrPairOf(statement));
  Status status = StrIsStatus(sql) ? StrStatus(sql) : ApExecLogged(sql, mask);
  TmpMark(m);
  if (status != kStatusOk && gApShowStatus != nullptr) gApShowStatus(status);
}

}  // namespace

Status ApScriptRun(StrPair path, uint16_t mask) {
  uint16_t handle = StreamOpen(path, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
  if (handle >= kStatusFatal) return kStatusFileNotFound;
  ApScriptState state;
  std::string ready;
  for (;;) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair line = StreamReadLine(handle, kStreamHere, kStreamLine);
    if (StrIsStatus(line)) {
      // 146: a line too long for a text; it cannot be sent, and the rest would be read wrongly.
      if (StrStatus(line) != kStatusDiskIo && gApShowStatus != nullptr) gApShowStatus(StrStatus(line));
      TmpMark(m);
      break;
    }
    const bool send = ApScriptLine(state, line, &ready);
    TmpMark(m);
    if (send) _scriptSend(ready, mask);
  }
  StreamClose(handle);
  if (ApScriptEnd(state, &ready)) _scriptSend(ready, mask);
  return kStatusOk;
}

StrPair ApScriptName(StrPair dictFile) {
  TmpScope scope;
  StrPair base = AppPathSplit(dictFile, kPathDrive | kPathFolder | kPathName);
  return scope.Keep(AppPathAddExt(base, _lit("SQL")));
}

// Building ---------------------------------------------------------------------------------------

namespace {

// Connects to the server without naming a database (the administrator's own), and when the
// server has none of that name, to its maintenance databases.
Status _connectServer(StrPair server, StrPair user, StrPair password) {
  Status status = sqlConnect(server, kStrEmpty, user, password, 0);
  for (const char* db : {"postgres", "template1"}) {
    if (status == kStatusOk) break;
    status = sqlConnect(server, _lit(db), user, password, 0);
  }
  return status;
}

// The first column of every row of a catalogue query (texts as the layer reads them).
std::vector<std::string> _column(const std::string& sql) {
  std::vector<std::string> out;
  const int16_t kept = VarSysGet(kSysSqlStk);
  int64_t rows = 0;
  if (sqlExec(StrPairOf(sql), kSqlSlotAny, &rows) == kStatusOk) {
    const int16_t slot = VarSysGet(kSysSqlStk);
    for (int64_t r = 0; r < rows; ++r) {
      TmpScope scope;
      out.emplace_back(StrView(sqlValue(static_cast<uint32_t>(r), 0, slot)));
    }
    sqlClearResult(slot);
  }
  VarSysSet(kSysSqlStk, kept);
  return out;
}

std::string _literal(const std::string& text) {
  TmpScope scope;
  std::string out(StrView(sqlQuoteLiteral(StrPairOf(text))));
  return out;
}

// The tables of the current database (not views or other relations named alike).
std::vector<std::string> _existingTables() {
  return _column(
      "SELECT c.relname FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
      "WHERE s.nspname = 'public' AND c.relkind IN ('r', 'p');");
}

// The key index of a table as the server holds it: uniqueness, then each column's name and
// options, all separated by \x01; "" when there is none of that name.
std::string _indexHeld(const std::string& indexName) {
  const std::vector<std::string> held = _column(
      "SELECT i.indisunique::text || chr(1) || coalesce((SELECT string_agg(a.attname || chr(1) || "
      "(i.indoption[k.n - 1])::text, chr(1) ORDER BY k.n) FROM unnest(i.indkey::int2[]) WITH ORDINALITY "
      "AS k(att, n) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.att), '') "
      "FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_namespace s ON s.oid = c.relnamespace "
      "WHERE s.nspname = 'public' AND c.relname = " + _literal(indexName) + ";");
  return held.empty() ? std::string() : held[0];
}

// The same for the index of key k of file n as it is made now.
std::string _indexWanted(uint16_t n, uint16_t k) {
  // Column options of the catalogue: bit 1 descending, bit 2 NULLs first.
  const char* option = _nullsFirst() ? "2" : "0";
  std::string out = ApKeyUnique(n, k) ? "true" : "false";
  for (uint16_t f : _indexFields(n, k)) {
    out += '\x01';
    out.append(StrView(DictFieldName(n, f)));
    out += '\x01';
    out += option;
  }
  return out;
}

// The index of key k on a table that this build did not create: made when it is missing, made
// again when it is of an older form (other columns, or NULLs not placed as the reads ask).
Status _ensureIndex(uint16_t n, uint16_t k, StrPair table) {
  std::string indexName(StrView(table));
  indexName += "_ndx" + std::to_string(k);
  const std::string held = _indexHeld(indexName);
  if (held == _indexWanted(n, k)) return kStatusOk;
  if (!held.empty()) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status status = ApExecLogged(StrPairOf("DROP INDEX " + _ident(StrPairOf(indexName)) + ";"), kApLogMask);
    TmpMark(m);
    if (status != kStatusOk) return status;
  }
  uint16_t m = TmpMark(kTmpCurrent);
  Status status = ApCreateIndex(table, k, ApKeyColumns(n, k), ApKeyUnique(n, k), kApLogMask);
  TmpMark(m);
  return status;
}

// A failed index: passed over (counted) or the end of the build, as the administrator answers;
// under kApBuildNoAsk passed over without a question, as a failed table is.
Status _indexFailed(StrPair table, StrPair columns, Status status, uint16_t flags, uint16_t* counted) {
  if ((flags & kApBuildNoAsk) != 0) {
    ++*counted;
    return kStatusOk;
  }
  if (gApProgress != nullptr) gApProgress(kStrEmpty);
  std::string subject(StrView(table));
  subject += '-';
  subject.append(StrView(columns));
  subject += ':';
  // An index that is missing is a failure like a missing table, even when passed over.
  if (!gApAsk(_continueQuestion(subject, status))) return status;
  ++*counted;
  return kStatusOk;
}

bool _stopped() { return gApCancelled != nullptr && gApCancelled(); }

// Tables and indexes of the loaded dictionary: the tables missing are created with their
// indexes; on the tables there already, missing or older key indexes are made. *counted gets
// the failures passed over; *found tells whether any table of the dictionary was there before.
Status _buildTables(StrPair user, StrPair skip, uint16_t flags, uint16_t* counted, bool* found) {
  const uint16_t files = DictFileCount();
  const std::vector<std::string> existing = _existingTables();
  std::vector<bool> created(files + 1u, false), present(files + 1u, false);
  for (uint16_t n = 1; n <= files; ++n) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair table = DictFileName(n, kDictNameLogical);
    const bool skipped = _given(skip) && StrListFind(skip, table, ',') != 0;
    const std::string name(StrView(table));
    present[n] = !skipped && std::find(existing.begin(), existing.end(), name) != existing.end();
    if (present[n]) *found = true;
    Status status = skipped || present[n] ? kStatusOk : ApCreateTable(n, user, kApLogMask);
    TmpMark(m);
    if (_stopped()) return kStatusCancelled;
    if (skipped || present[n]) continue;
    if (status == kStatusOk) {
      created[n] = true;
    } else if ((flags & kApBuildNoAsk) != 0 || gApAsk(_continueQuestion("", status))) {
      TmpMark(m);
      ++*counted;
    } else {
      TmpMark(m);
      return status;
    }
  }
  for (uint16_t n = 1; n <= files; ++n) {
    if (!created[n] && !present[n]) continue;
    const uint16_t keys = DictKeyCount(n);
    for (uint16_t k = 1; k <= keys; ++k) {
      uint16_t m = TmpMark(kTmpCurrent);
      // The index goes on the table as it was created (the logical name).
      StrPair table = DictFileName(n, kDictNameLogical);
      StrPair columns = ApKeyColumns(n, k);
      Status status = created[n] ? ApCreateIndex(table, k, columns, ApKeyUnique(n, k), kApLogMask)
                                 : _ensureIndex(n, k, table);
      if (status != kStatusOk) status = _indexFailed(table, columns, status, flags, counted);
      TmpMark(m);
      if (status != kStatusOk) return status;
      if (_stopped()) return kStatusCancelled;
    }
  }
  return kStatusOk;
}

// The mark a finished set-up leaves in the company database, in a schema of its own so that no
// application table, grant or structure copy meets it. Names are fixed texts of ours.
constexpr char kApSetupSchema[] = "\"vn_company\"";
constexpr char kApSetupTable[] = "\"vn_company\".\"setup\"";

// Whether the set-up script named script has run on the current database. The mark's table is
// made when missing (in the build's transaction, so a killed build leaves none).
Status _setupDone(const std::string& script, bool* done) {
  *done = false;
  const std::string schema = std::string("CREATE SCHEMA IF NOT EXISTS ") + kApSetupSchema + ";";
  const std::string table = std::string("CREATE TABLE IF NOT EXISTS ") + kApSetupTable + " (\"script\" text PRIMARY KEY);";
  for (const std::string& sql : {schema, table}) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status status = ApExecLogged(StrPairOf(sql), kApLogMask);
    TmpMark(m);
    if (status != kStatusOk) return status;
  }
  *done = !_column(std::string("SELECT 1 FROM ") + kApSetupTable + " WHERE \"script\" = " + _literal(script) + ";")
               .empty();
  return kStatusOk;
}

Status _setupMark(const std::string& script) {
  TmpScope scope;
  Status status =
      ApExecLogged(StrPairOf(std::string("INSERT INTO ") + kApSetupTable + " VALUES (" + _literal(script) + ");"), kApLogMask);
  return status;
}

// Everything of one dictionary inside the build's one transaction: tables, indexes, and the
// set-up script with its mark. The script runs once per company: not when its mark is there,
// nor over tables that were there before its mark existed (a company made before marks were
// kept), which get the mark instead.
Status _buildInside(StrPair user, StrPair script, StrPair skip, uint16_t flags, uint16_t* counted) {
  bool found = false;
  Status error = _buildTables(user, skip, flags, counted, &found);
  const bool hasScript = _given(script) && StreamFileSize(script) != 0;
  if (error != kStatusOk || !hasScript) return error;
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string name(StrView(StrCase(AppPathSplit(script, kPathName | kPathExt), 1)));
  TmpMark(m);
  bool done = false;
  error = _setupDone(name, &done);
  if (error != kStatusOk || done) return error;
  if (!found) ApScriptRun(script, kApLogMask);
  return _setupMark(name);
}

}  // namespace

Status ApCompanyBuild(StrPair server, StrPair database, StrPair user, StrPair password, StrPair script,
                      StrPair skip, StrPair incidents, uint16_t flags) {
  if (!_given(server) || !_given(database) || !_given(user) || StrIsStatus(password)) {
    return kStatusDataError;
  }
  if (!_databaseNameUsable(database)) {
    ErrIncidentNote(kStatusDataError, database, false);
    return kStatusDataError;
  }
  uint16_t m = TmpMark(kTmpCurrent);
  if (_given(incidents) && StreamFileSize(incidents) == 0) MsgLogStart(incidents);

  Status error = sqlConnect(server, database, user, password, 0);
  if (error != kStatusOk) {
    error = _connectServer(server, user, password);
    if (error == kStatusOk) {
      error = ApCreateDatabase(database, user, kApLogMask);
      sqlDisconnect();
      if (error == kStatusSqlError || error == kStatusDataExists) error = kStatusDataError;
      if (error == kStatusOk) {
        error = sqlConnect(server, database, user, password, 0);
        if (error == kStatusOk) {
          // The first connection was expected to fail: its record is no error of the build.
          ErrSet(2, kModNone, kStatusOk, kStatusOk);
          // plpgsql is installed in every database a current server creates; the statement
          // only makes sure of it, and its failure changes nothing.
          StrPair language = _lit("CREATE EXTENSION IF NOT EXISTS plpgsql;");
          if (sqlExecText(language) == kStatusOk) MsgLogError(language, kApLogMask);
          ErrIncidentNote(kStatusOk, kStrEmpty, false);
        }
      }
    }
    if (error != kStatusOk) {
      if (_given(incidents)) ErrIncidentNote(error, incidents, true);
      TmpMark(m);
      if ((flags & kApBuildQuiet) == 0 && gApShowStatus != nullptr) gApShowStatus(error);
      return error;
    }
  }

  // The database itself cannot be made inside a transaction; all the rest is one, so that a
  // build cut short (killed, or ended by a failure) leaves nothing of it and the next build
  // starts over from what was there before.
  uint16_t counted = 0;
  {
    SqlTransaction tx;
    error = tx.status();
    if (error == kStatusOk) error = _buildInside(user, script, skip, flags, &counted);
    if (error == kStatusOk) error = tx.Commit();
  }
  if (error != kStatusOk && _given(incidents)) ErrIncidentNote(error, incidents, true);
  sqlDisconnect();
  TmpMark(m);
  Status result = error != kStatusOk ? error : counted != 0 ? kStatusUndefinedWarning : kStatusOk;
  if ((flags & kApBuildQuiet) == 0 && gApShowStatus != nullptr) gApShowStatus(result);
  return result;
}

Status ApDictUnload() { return DictReset(); }

Status ApCompanyGrant(StrPair owner) {
  TmpScope scope;
  StrPair tables = sqlTableList();
  const uint16_t count = tables.len == 0 ? 0 : StrListCount(tables, ',');
  // The group roles there are (none before the first user exists).
  std::string names;
  const uint16_t groupCount = StrListCount(_lit(kApGroupRoles), ',');
  for (uint16_t g = 1; g <= groupCount; ++g) {
    names += (g == 1 ? "" : ",") + _literal(std::string(StrView(StrListItem(_lit(kApGroupRoles), ',', g))));
  }
  const std::vector<std::string> groups = _column("SELECT rolname FROM pg_roles WHERE rolname IN (" + names + ");");
  Status status = kStatusOk;
  for (uint16_t t = 1; t <= count && status == kStatusOk; ++t) {
    StrPair table = StrListItem(tables, ',', t);
    // Whatever a group held here before is taken back: a member's rights are its own grants.
    for (size_t g = 0; g < groups.size() && status == kStatusOk; ++g) {
      const std::string revoke = "REVOKE ALL ON TABLE " + _ident(table) + " FROM GROUP " + _ident(StrPairOf(groups[g])) + ";";
      status = ApExecLogged(StrPairOf(revoke), kApLogMask);
    }
    if (status == kStatusOk) status = ApExecLogged(ApGrantSql(table, owner, kApRightsAll, false), kApLogMask);
  }
  return status;
}

// The company creation ---------------------------------------------------------------------------

namespace {

// The folder of the first "??DICC.DAT" along the comma list of folders, and the NUL-separated
// names of every dictionary in it. False when there is none.
bool _dictFolder(StrPair folders, std::string* folder, std::vector<std::string>* names) {
  const uint16_t count = StrListCount(folders, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    TmpScope scope;
    StrPair f = StrTrim(StrListItem(folders, ',', i), kTrimBoth);
    StrPair list = f.len == 0 ? StrPair{nullptr, kStatusFileNotFound}
                              : SysFilesList(AppPathConcat(f, _lit(kApDictPattern)));
    if (!StrIsStatus(list) && list.len != 0) {
      folder->assign(StrView(f));
      std::string_view all(StrView(list));
      size_t start = 0;
      while (start <= all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string_view::npos) end = all.size();
        if (end > start) names->emplace_back(all.substr(start, end - start));
        start = end + 1;
      }
      return !names->empty();
    }
  }
  return false;
}

// Step 7's check: whether the list file names the company.
bool _listed(StrPair listFile, StrPair database) {
  TmpScope scope;
  StrPair list = StreamFileSize(listFile) == 0 ? kStrEmpty : StreamFileReadJoined(listFile, _lit(","));
  const bool found = !StrIsStatus(list) && list.len != 0 && StrListFind(list, database, ',') != 0;
  return found;
}

// Whether the server holds the database already. When the server cannot be asked, it is taken
// to hold it (the build then fails on its own, and a listed company stays as it was).
bool _databaseHeld(const ApCompanyRequest& r) {
  if (_connectServer(r.server, r.user, r.password) != kStatusOk) return true;
  const bool held =
      !_column("SELECT 1 FROM pg_database WHERE datname = " + _literal(std::string(StrView(r.database))) + ";").empty();
  sqlDisconnect();
  // A failed first try of the connection is no error of the creation.
  ErrSet(2, kModNone, kStatusOk, kStatusOk);
  ErrIncidentNote(kStatusOk, kStrEmpty, false);
  return held;
}

// The end of a creation: the result from the error and the failures passed over, shown, or
// with failures the question whether to see the incidents file.
Status _creationEnd(Status error, bool anyCounted, const std::string& incidents) {
  const Status result = error != kStatusOk ? error : anyCounted ? kStatusUndefinedWarning : kStatusOk;
  if (anyCounted) {
    std::string q(StrView(ErrShortText(result)));
    q += "\r\n";
    q.append(StrView(MsgText("0040")));
    if (gApAsk(TmpPush(StrPairOf(q))) && gApViewIncidents != nullptr) gApViewIncidents(StrPairOf(incidents));
  } else if (gApShowStatus != nullptr) {
    gApShowStatus(result);
  }
  return result;
}

// The database whose structure is copied, asked in the login form titled "1001" until the
// server takes it (each refusal shown first), its catalogue read into the dictionary. The
// administrator's own connection is never taken for it: the form always asks. 122 cancelled.
Status _sourceLogin() {
  const StrPair remembered = sqlRememberFile(kSqlRememberUser << kSqlRememberShift);
  for (;;) {
    if (gDataDoors.sqlLoginForm == nullptr) return kStatusCancelled;
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair form = sqlConnectForm(remembered, kSqlFormFromFile | kSqlFormFull);
    StrPair values = kStrEmpty;
    Status status = StrIsStatus(form) ? StrStatus(form) : gDataDoors.sqlLoginForm(MsgText("1001"), form, &values);
    if (status == kStatusOk) status = sqlConnectLine(values, kSqlImportColumns);
    TmpWipe(m);  // the typed password went through temporaries in clear
    if (status != kStatusSqlError) return status;
    if (gApShowStatus != nullptr) gApShowStatus(status);
  }
}

// A database this creation made and the administrator stopped: dropped, so that no half-made
// company stays on the server. The build disconnected before; nobody else knows the database.
Status _databaseDrop(const ApCompanyRequest& r) {
  Status status = _connectServer(r.server, r.user, r.password);
  if (status != kStatusOk) return status;
  uint16_t m = TmpMark(kTmpCurrent);
  status = ApExecLogged(StrPairOf("DROP DATABASE IF EXISTS " + _ident(r.database) + ";"), kApLogMask);
  TmpMark(m);
  sqlDisconnect();
  return status;
}

Status _alreadyListed(StrPair database) {
  TmpScope scope;
  StrPair note = TmpConcat(TmpConcat(ErrShortText(kStatusDataExists), _lit(":")), database);
  ErrIncidentNote(kStatusQuiet, note, false);
  return kStatusQuiet;
}

}  // namespace

Status ApCompanyCreateRun(const ApCompanyRequest& r, std::string* incidentsUsed) {
  if (!_given(r.server) || !_given(r.database) || !_given(r.user) || StrIsStatus(r.password)) {
    return kStatusDataError;
  }
  if (!_databaseNameUsable(r.database)) {
    ErrIncidentNote(kStatusDataError, r.database, false);
    return kStatusDataError;
  }
  // A company already listed is built again all the same: the build makes only what is missing
  // (the tables of dictionary files that are new since, indexes of an older form) and never runs
  // a set-up script twice, as the company database itself keeps the mark of each.

  uint16_t m = TmpMark(kTmpCurrent);
  // The dictionaries are looked for first, so that a creation with none leaves no empty
  // incidents file behind.
  std::string folder;
  std::vector<std::string> names;
  if (!_dictFolder(r.folders, &folder, &names)) {
    TmpMark(m);
    return kStatusInternal;
  }
  std::string incidents(StrView(r.incidents));
  if (incidents.empty()) {
    StrPair temp = AppTempFileName(_lit(kApIncidentsExt));
    if (StrIsStatus(temp)) {
      TmpMark(m);
      return StrStatus(temp);
    }
    incidents.assign(StrView(temp));
  }
  if (incidentsUsed != nullptr) *incidentsUsed = incidents;

  // A company whose database was dropped since it was listed is made again as a new one.
  const bool heldBefore = _databaseHeld(r);
  std::string skip;
  Status error = kStatusOk;
  bool anyCounted = false;
  bool anyBuilt = false;
  for (const std::string& name : names) {
    if (name.compare(0, 2, kApSkippedPrefix) == 0) continue;
    uint16_t im = TmpMark(kTmpCurrent);
    if (gApProgress != nullptr) gApProgress(StrPairOf(name));
    ApDictUnload();
    Status status = DictLoad(StrPairOf(folder), StrPairOf(name.substr(0, 2)), kStrEmpty);
    if (status == kStatusOk) {
      std::string script(StrView(ApScriptName(AppPathConcat(StrPairOf(folder), StrPairOf(name)))));
      status = ApCompanyBuild(r.server, r.database, r.user, r.password, StrPairOf(script), StrPairOf(skip),
                              StrPairOf(incidents), kApBuildNoAsk | kApBuildQuiet);
      if (status == kStatusOk || status == kStatusUndefinedWarning) {
        StrPair logical = DictFileNameList(kDictNameLogical);
        if (logical.len != 0) {
          if (!skip.empty()) skip += ',';
          skip.append(StrView(logical));
        }
        anyBuilt = true;
        if (status != kStatusOk) anyCounted = true;
      }
    }
    ApDictUnload();
    if (gApProgress != nullptr) gApProgress(kStrEmpty);
    TmpMark(im);
    if (status != kStatusOk && status != kStatusUndefinedWarning) {
      error = status;
      break;
    }
  }

  if (error == kStatusCancelled && !heldBefore) _databaseDrop(r);
  if (error == kStatusOk && anyBuilt && _given(r.owner)) {
    error = sqlConnect(r.server, r.database, r.user, r.password, 0);
    if (error == kStatusOk) {
      error = ApCompanyGrant(r.owner);
      sqlDisconnect();
    }
  }
  // Only a company built whole is listed: one with failures passed over is listed by the run
  // that completes it.
  if (error == kStatusOk && anyBuilt && !anyCounted && _given(r.listFile)) {
    if (_listed(r.listFile, r.database)) {
      if (heldBefore) error = _alreadyListed(r.database);
    } else {
      // The list is rewritten whole, private to the administrator, never through a link.
      const std::string path = plat::FileNameToPosix(StrView(r.listFile));
      ap::ApFileGuard guard(path);
      std::string text;
      ap::ApFileRead(path, &text);
      if (!text.empty()) text += ',';
      text.append(StrView(r.database));
      if (ap::ApFileWrite(path, text) != kStatusOk) error = kStatusFileIo;
    }
  }

  const Status result = _creationEnd(error, anyCounted, incidents);
  TmpMark(m);
  return result;
}

Status ApCompanyCopyRun(const ApCompanyRequest& r, std::string* incidentsUsed) {
  if (!_given(r.server) || !_given(r.database) || !_given(r.user) || StrIsStatus(r.password)) {
    return kStatusDataError;
  }
  if (!_databaseNameUsable(r.database)) {
    ErrIncidentNote(kStatusDataError, r.database, false);
    return kStatusDataError;
  }
  uint16_t m = TmpMark(kTmpCurrent);
  // The source's catalogue becomes the dictionary: its tables as they are named there, with
  // their columns and key indexes.
  ApDictUnload();
  const SqlDictDoors kept = gDataDoors.sqlDict;
  gDataDoors.sqlDict = SqlDictDoors{
      &DictFileCount,
      [](uint16_t flags, StrPair name, StrPair location) {
        return DictAddFile(static_cast<uint8_t>(flags), name, location);
      },
      // The catalogue gives a number's precision, all its digits; the dictionary keeps a number
      // with d decimals as its integer digits, to which a column adds d again. Taken as it is,
      // every copy would widen such a column by its decimals.
      [](StrPair name, uint16_t length, char type) {
        const uint16_t decimals = type >= '1' && type <= '9' ? static_cast<uint16_t>(type - '0') : 0;
        return DictAddField(name, length > decimals ? static_cast<uint16_t>(length - decimals) : length, type);
      },
      [](uint16_t file, uint16_t field, uint16_t* offset, uint16_t* length) {
        if (file == 0 || file > DictFileCount() || field == 0 || field > DictFieldCount(file)) return false;
        *offset = DictFieldOffset(file, field);
        *length = DictFieldLength(file, field);
        return true;
      },
      [](uint16_t file, uint16_t count, const uint16_t* segments) {
        KeySegment set[kDictMaxSegments]{};
        if (count == 0 || count > kDictMaxSegments) return kStatusDataOutBound;
        for (uint16_t i = 0; i < count; ++i) set[i] = KeySegment{segments[2 * i], segments[2 * i + 1]};
        return DictAddKey(file, count, set);
      },
      &DictDefaultKeys};
  const bool asWritten = VarSysTest(kSysAuxStat, kAuxStatNamesAsWritten);
  Status error = _sourceLogin();
  if (error == kStatusOk) sqlDisconnect();
  gDataDoors.sqlDict = kept;
  if (error == kStatusOk && DictFileCount() == 0) error = kStatusNoData;
  std::string incidents(StrView(r.incidents));
  if (error == kStatusOk && incidents.empty()) {
    StrPair temp = AppTempFileName(_lit(kApIncidentsExt));
    if (StrIsStatus(temp)) {
      error = StrStatus(temp);
    } else {
      incidents.assign(StrView(temp));
    }
  }
  if (error != kStatusOk) {
    ApDictUnload();
    VarSysSetBits(kSysAuxStat, kAuxStatNamesAsWritten, asWritten);
    TmpMark(m);
    // A cancelled source form ends the creation as the cancelled company form does.
    if (error != kStatusCancelled && gApShowStatus != nullptr) gApShowStatus(error);
    return error;
  }
  if (incidentsUsed != nullptr) *incidentsUsed = incidents;
  const bool heldBefore = _databaseHeld(r);
  if (gApProgress != nullptr) gApProgress(r.database);
  error = ApCompanyBuild(r.server, r.database, r.user, r.password, kStrEmpty, kStrEmpty, StrPairOf(incidents),
                        kApBuildNoAsk | kApBuildQuiet);
  if (gApProgress != nullptr) gApProgress(kStrEmpty);
  ApDictUnload();
  VarSysSetBits(kSysAuxStat, kAuxStatNamesAsWritten, asWritten);
  if (error == kStatusCancelled && !heldBefore) _databaseDrop(r);
  const bool counted = error == kStatusUndefinedWarning;
  if (counted) error = kStatusOk;
  if (error == kStatusOk && _given(r.owner)) {
    error = sqlConnect(r.server, r.database, r.user, r.password, 0);
    if (error == kStatusOk) {
      error = ApCompanyGrant(r.owner);
      sqlDisconnect();
    }
  }
  // No dictionary was used: the company list is left as it is (the server lists the company).
  const Status result = _creationEnd(error, counted, incidents);
  TmpMark(m);
  return result;
}

}  // namespace rt

// The SQL layer over libpq: the 8 slots, connecting, statements (plain or with the progress
// callback of hook slot 23), result placement, the status of server errors, literals and
// identifiers, the statement log, the transaction owner of each connection, and the catalogue
// import into the data dictionary.
#include "runtime/data/sql.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text1252.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"

namespace rt {

namespace {

struct PgResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgResultFree>;

// A slot: the connection it opened (owner) or shares, and the result kept there. The owner
// slot also keeps what belongs to the connection as a whole.
struct SlotState {
  PGconn* conn = nullptr;
  PgResultPtr result;
  bool resultUtf8 = false;  // the result's texts are UTF-8 (read through the conversion)
  bool owner = false;
  bool utf8 = false;        // owner: the client encoding is UTF8 (a UTF8 database)
  uint16_t txDepth = 0;     // owner: nesting of the open transaction
  bool txFailed = false;    // owner: the open transaction was rolled back by a failure
  bool txConflict = false;  // owner: the last transaction was broken off by another user's write
  // owner: statements prepared on the connection, by their text (as sent), and the number of
  // the next name
  std::unordered_map<std::string, std::string> prepared;
  uint32_t preparedNext = 0;
};

std::array<SlotState, kSqlSlotCount> gSlots;
// The SQLSTATE of the last refused statement.
std::string gLastState;

// A statement sent ahead (sqlExecAhead): still running on its connection, or its answer taken
// off the connection and kept, until the same statement is run or the answer is thrown away.
struct Ahead {
  uint32_t ticket = 0;
  PGconn* conn = nullptr;
  std::string wire;                 // the text as sent
  std::vector<std::string> values;  // the values as sent
  bool running = false;             // the answer is still on the connection
  PgResultPtr result;
};
std::vector<Ahead> gAhead;
uint32_t gAheadTicket = 0;
// Statements kept ahead at most (one for each scan walking on at the same time is plenty); a
// further one first lets the oldest go.
constexpr size_t kSqlAheadMax = 4;

constexpr char kSqlMask[] = "*****";
constexpr char kSqlTablesQuery[] =
    "SELECT * FROM information_schema.tables WHERE table_schema='public';";
constexpr uint16_t kSqlImportMaxTables = 29;
constexpr uint16_t kSqlKeyMaxSegments = 5;
// Lengths for catalogue columns that declare none (text, unconstrained numeric).
constexpr uint16_t kSqlImportTextLength = 255;
constexpr uint16_t kSqlImportNumberLength = 18;
// Statements a connection keeps prepared at most; the next one first lets them all go.
constexpr size_t kSqlPreparedMax = 100;
// The SQLSTATE of a prepared statement whose table changed its columns since it was prepared
// ("cached plan must not change result type").
constexpr char kSqlStatePlanChanged[] = "0A000";

// Slots ---------------------------------------------------------------------------------------

uint16_t _curSlot() {
  int16_t n = VarSysGet(kSysSqlStk);
  if (n < 0 || n >= static_cast<int16_t>(kSqlSlotCount)) ErrAssert(false, kSqlAssertName);
  return static_cast<uint16_t>(n);
}

void _setCur(uint16_t n) { VarSysSet(kSysSqlStk, static_cast<int16_t>(n)); }

// The slot whose connection is the current one: the current slot, else the nearest lower slot
// holding a connection (a slot stepped into by SQLCHILD works on the connection below it).
int _connSlot() {
  for (int n = _curSlot(); n >= 0; --n) {
    if (gSlots[n].conn != nullptr) return n;
  }
  return -1;
}

// The current connection, as it is (sqlCurrentConnection readies it for its caller first).
PGconn* _conn() {
  int n = _connSlot();
  return n < 0 ? nullptr : gSlots[n].conn;
}

SlotState* _ownerOf(PGconn* conn) {
  if (conn == nullptr) return nullptr;
  for (SlotState& s : gSlots) {
    if (s.owner && s.conn == conn) return &s;
  }
  return nullptr;
}

// The lowest slot sharing the connection: where single-row results go.
int _homeSlot(PGconn* conn) {
  for (uint16_t n = 0; n < kSqlSlotCount; ++n) {
    if (gSlots[n].conn == conn) return n;
  }
  return -1;
}

// mode 1: the first slot without a connection (for a new connection); mode 0: a slot from 1
// on that holds no result and whose connection is conn or none (for a result).
int _freeSlot(int mode, PGconn* conn) {
  if (mode == 1) {
    for (uint16_t n = 0; n < kSqlSlotCount; ++n) {
      if (gSlots[n].conn == nullptr) return n;
    }
    return -1;
  }
  for (uint16_t n = 1; n < kSqlSlotCount; ++n) {
    const SlotState& s = gSlots[n];
    if (!s.result && (s.conn == nullptr || s.conn == conn)) return n;
  }
  return -1;
}

// Finishes a connection once and clears every slot that shares it, so no slot keeps a handle
// that is gone.
void _releaseConn(PGconn* conn) {
  if (conn == nullptr) return;
  // What was sent ahead on it goes with it.
  std::erase_if(gAhead, [conn](const Ahead& a) { return a.conn == conn; });
  for (SlotState& s : gSlots) {
    if (s.conn == conn) s = SlotState{};
  }
  PQfinish(conn);
}

// Texts at the edge ---------------------------------------------------------------------------

bool _isUtf8(PGconn* conn) {
  const SlotState* o = _ownerOf(conn);
  return o != nullptr && o->utf8;
}

std::string _toWire(bool utf8, StrPair text) {
  std::string_view v = StrView(text);
  return utf8 ? plat::Utf8From1252(v) : std::string(v);
}

bool _isAscii(std::string_view v) {
  for (unsigned char c : v) {
    if (c >= 0x80) return false;
  }
  return true;
}

// True when a UTF-8 text of the server has a Windows-1252 form that converts back to it, so
// no character is lost on the way in.
bool _fits1252(std::string_view v) {
  if (_isAscii(v)) return true;
  return plat::Utf8From1252(plat::Utf8To1252(v)) == v;
}

// A libpq message as the incidents text shows it (secret masked). Temporary.
StrPair _readable(bool utf8, const char* message, StrPair secret) {
  std::string text = message != nullptr ? message : "";
  if (utf8) {
    // Guillemets first, so that they become the plain quote sqlErrorText makes of them.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
          (static_cast<unsigned char>(text[i + 1]) == 0xAB || static_cast<unsigned char>(text[i + 1]) == 0xBB)) {
        out += '"';
        ++i;
      } else {
        out += text[i];
      }
    }
    text = plat::Utf8To1252(out);
  }
  StrPair readable = sqlErrorText(StrPairOf(text));
  return sqlMaskSecret(readable, secret);
}

// What the log and the incident details show of a statement with values apart: its text, then
// " -- " and each value by its number, quoted, with a quote doubled and a control byte as \xNN,
// so that one statement stays one readable line.
std::string _shownWithValues(std::string_view sql, const std::vector<std::string>& values) {
  std::string out(sql);
  for (size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? " -- $" : ", $";
    out += std::to_string(i + 1);
    out += " = '";
    for (char c : values[i]) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      } else {
        if (c == '\'') out += '\'';
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

void _logStatement(StrPair shown, Status status) {
  MsgLogError(shown, status < 3 ? kSqlLogOk : kSqlLogFailed);
}

// What a refused statement means for the user ------------------------------------------------
// A failure box tells the user what happened in the user's terms, told apart by the server's
// error code (never by its message, whose language and wording vary); the statement and the
// server's own message go to the incident details, which reach the log when the box is shown.

enum class SqlFailure : uint8_t {
  kOther,           // anything else the server refused
  kBusy,            // another session holds what the statement needs: a lock, a deadlock, a
                    // serialisation conflict
  kConnectionLost,  // the server ended the session or the connection broke
  kNoConnection,    // there was no connection to send on
  kTooLarge,        // a value does not fit its column
  kPermission,      // the user has no right to do this
  kDuplicate,       // a key that exists already
};

// SQLSTATE codes (or, ending in '*', classes) and what they mean for the user.
struct SqlStateMeaning {
  const char* state;
  SqlFailure failure;
};
constexpr SqlStateMeaning kSqlStateMeanings[] = {
    {"40P01", SqlFailure::kBusy},            // deadlock detected
    {"40001", SqlFailure::kBusy},            // serialisation failure
    {"55P03", SqlFailure::kBusy},            // lock not available (lock timeout, NOWAIT)
    {"08*", SqlFailure::kConnectionLost},    // connection exceptions
    {"57P01", SqlFailure::kConnectionLost},  // terminated by the administrator
    {"57P02", SqlFailure::kConnectionLost},  // crash shutdown
    {"57P03", SqlFailure::kConnectionLost},  // the server cannot take connections now
    {"22003", SqlFailure::kTooLarge},        // numeric value out of range
    {"22001", SqlFailure::kTooLarge},        // text longer than its column
    {"42501", SqlFailure::kPermission},      // insufficient privilege
    {"23505", SqlFailure::kDuplicate},       // unique violation
};

SqlFailure _failureOf(std::string_view state, bool connectionLost) {
  if (connectionLost) return SqlFailure::kConnectionLost;
  for (const SqlStateMeaning& m : kSqlStateMeanings) {
    std::string_view code(m.state);
    if (code.back() == '*' ? state.substr(0, code.size() - 1) == code.substr(0, code.size() - 1) : state == code) {
      return m.failure;
    }
  }
  return SqlFailure::kOther;
}

// What a statement was doing and where: its kind (the item of message 0144: 1 read, 2 add,
// 3 change, 4 delete, 5 anything else), its table and, where it can be told, the column.
struct SqlPlace {
  uint16_t action = 5;
  std::string table;
  std::string column;
};

// A token of a statement outside its literals: a word (upper-cased), a name (a quoted
// identifier, or a word's own spelling lower-cased as the server folds it) or one character.
struct SqlToken {
  std::string word;  // upper-cased; empty for a quoted identifier or a character
  std::string name;
  char punct = 0;
  int depth = 0;     // parentheses around it
};

std::vector<SqlToken> _tokens(std::string_view sql) {
  std::vector<SqlToken> out;
  int depth = 0;
  size_t i = 0;
  const auto wordByte = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || ((c == 'E' || c == 'e') && i + 1 < sql.size() && sql[i + 1] == '\'' &&
                      (i == 0 || !wordByte(sql[i - 1])))) {
      // A literal: skipped whole (an escape literal's backslash takes the next byte with it).
      const bool escapes = c != '\'';
      i += escapes ? 2 : 1;
      while (i < sql.size()) {
        if (escapes && sql[i] == '\\') {
          i += 2;
        } else if (sql[i] == '\'') {
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          ++i;
        }
      }
      continue;
    }
    SqlToken t;
    t.depth = depth;
    if (c == '"') {
      for (++i; i < sql.size(); ++i) {
        if (sql[i] == '"') {
          if (i + 1 < sql.size() && sql[i + 1] == '"') {
            t.name += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          t.name += sql[i];
        }
      }
      out.push_back(std::move(t));
      continue;
    }
    if (wordByte(c)) {
      while (i < sql.size() && wordByte(sql[i])) {
        const char b = sql[i++];
        t.word += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : b;
        t.name += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
      }
      out.push_back(std::move(t));
      continue;
    }
    ++i;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    t.punct = c;
    t.depth = depth;
    out.push_back(std::move(t));
  }
  return out;
}

bool _isWord(const std::vector<SqlToken>& t, size_t i, const char* word) {
  return i < t.size() && t[i].word == word;
}

// The name at token i (a schema-qualified name gives its last part); i moves past it.
std::string _nameAt(const std::vector<SqlToken>& t, size_t& i) {
  std::string name;
  while (i < t.size() && t[i].punct == 0) {
    name = t[i].name;
    ++i;
    if (i < t.size() && t[i].punct == '.') {
      ++i;
    } else {
      break;
    }
  }
  return name;
}

// The table a statement works on, what it does there and, for a change of one column, that
// column. Only the statement's own words are read: no value of it ends up in the place.
SqlPlace _statementPlace(std::string_view sql) {
  SqlPlace place;
  const std::vector<SqlToken> t = _tokens(sql);
  if (t.empty()) return place;
  size_t i = 1;
  if (t[0].word == "INSERT" && _isWord(t, 1, "INTO")) {
    place.action = 2;
    i = 2;
    place.table = _nameAt(t, i);
  } else if (t[0].word == "UPDATE") {
    place.action = 3;
    if (_isWord(t, i, "ONLY")) ++i;
    place.table = _nameAt(t, i);
    if (_isWord(t, i, "SET")) {
      ++i;
      std::string column = _nameAt(t, i);
      // Only a change of one column names it: the server does not say which of several failed.
      for (; i < t.size(); ++i) {
        if (t[i].depth != 0) continue;
        if (t[i].punct == ',' || t[i].punct == ';') {
          if (t[i].punct == ',') column.clear();
          break;
        }
        if (t[i].word == "WHERE" || t[i].word == "FROM" || t[i].word == "RETURNING") break;
      }
      place.column = column;
    }
  } else if (t[0].word == "DELETE" && _isWord(t, 1, "FROM")) {
    place.action = 4;
    i = 2;
    if (_isWord(t, i, "ONLY")) ++i;
    place.table = _nameAt(t, i);
  } else if (t[0].word == "SELECT") {
    place.action = 1;
    for (; i < t.size(); ++i) {
      if (t[i].depth != 0) continue;
      if (t[i].word == "FROM" && place.table.empty()) {
        size_t at = i + 1;
        if (_isWord(t, at, "ONLY")) ++at;
        place.table = _nameAt(t, at);
      } else if (t[i].word == "FOR" && (_isWord(t, i + 1, "UPDATE") || _isWord(t, i + 1, "SHARE") ||
                                        _isWord(t, i + 1, "NO") || _isWord(t, i + 1, "KEY"))) {
        // Locking the rows read asks for the right to change them.
        place.action = 3;
      }
    }
  }
  return place;
}

// A message text by code; the built-in one when a message file leaves it empty.
StrPair _message(const char* code) {
  StrPair text = MsgText(code);
  return (StrIsStatus(text) || text.len == 0) ? MsgBuiltinText(_lit(code)) : text;
}

// The sentence of the failure box, and the file and field it concerns where they are known.
std::string _userText(SqlFailure failure, const SqlPlace& place) {
  TmpScope scope;
  std::string text;
  bool placed = true;
  switch (failure) {
    case SqlFailure::kBusy:
      text = StrView(_message("0140"));
      break;
    case SqlFailure::kConnectionLost:
      text = StrView(_message("0141"));
      placed = false;
      break;
    case SqlFailure::kNoConnection:
      text = StrView(_message("0149"));
      placed = false;
      break;
    case SqlFailure::kTooLarge:
      text = StrView(_message("0142"));
      break;
    case SqlFailure::kPermission: {
      const std::string action(StrView(StrListItem(_message("0144"), ',', place.action)));
      text = StrView(StrFormat(1024, _message("0143"), {StrPairOf(action)}));
      break;
    }
    case SqlFailure::kDuplicate:
      text = StrView(_message("0146"));
      break;
    case SqlFailure::kOther:
      text = StrView(_message("0145"));
      break;
  }
  if (placed && !place.table.empty()) {
    StrPair where = place.column.empty()
                        ? StrFormat(1024, _message("0147"), {StrPairOf(place.table)})
                        : StrFormat(1024, _message("0148"), {StrPairOf(place.table), StrPairOf(place.column)});
    if (!StrIsStatus(where)) {
      text += "\r\n";
      text += StrView(where);
    }
  }
  return text;
}

// Records a statement failure: the error record; the user's sentence in the incidents text
// (once, however many statements of the same work fail alike); the server's message, its code
// and the statement (as shown: a password masked) in the incident details.
Status _noteFailure(Status status, SqlFailure failure, StrPair message, StrPair shown, std::string_view state = {},
                    const SqlPlace& place = {}) {
  ErrSet(1, kModSqlExec, status, status);
  std::string details(StrView(message));
  if (!state.empty()) {
    details += "\r\nSQLSTATE ";
    details += state;
  }
  details += "\r\n";
  details += StrView(shown);
  // The details keep no more than their limit: cut here, a text past what a pair can say
  // would be refused whole.
  if (details.size() > kErrDetailsLimit) details.resize(kErrDetailsLimit);
  ErrIncidentDetail(StrPairOf(details));
  const std::string said = _userText(failure, place);
  const std::string_view incidents = StrView(DynStrGet(kSlotRuntime, kRtIncidents));
  if (incidents.find(said) == std::string_view::npos) ErrIncidentNote(status, StrPairOf(said), true);
  return status;
}

// Set while a statement runs under its own savepoint (sqlExecIsolated): its failure is taken
// back by the savepoint alone.
bool gIsolated = false;

// The SQLSTATEs of a transaction that the server broke off because another transaction's
// writes crossed it (a deadlock, a serialisation failure): run again, it may well succeed.
constexpr const char* kCrossedWriteStates[] = {"40P01", "40001"};

// A failure inside an open transaction rolls it back at once; the owner remembers it so that
// the commit reports the failure, and whether it was a crossing of writes.
void _transFailed(PGconn* conn) {
  if (gIsolated) return;
  SlotState* o = _ownerOf(conn);
  if (o == nullptr || o->txDepth == 0 || o->txFailed) return;
  o->txFailed = true;
  o->txConflict = std::any_of(std::begin(kCrossedWriteStates), std::end(kCrossedWriteStates),
                              [](const char* state) { return gLastState == state; });
  PgResultPtr r(PQexec(conn, "ROLLBACK"));
  MsgLogError(_lit("ROLLBACK"), kSqlLogFailed);
}

using HookProgress = HookProgressFn;

// The values of a statement as libpq takes them: texts in the connection's encoding, each
// given with its length, all of unknown type so that the server types each one by the column
// it meets, as it types a quoted literal.
struct WireValues {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  std::vector<int> lengths;
};

WireValues _wireValues(bool utf8, const std::vector<std::string>& values) {
  WireValues w;
  w.texts.reserve(values.size());
  for (const std::string& v : values) w.texts.push_back(utf8 ? plat::Utf8From1252(v) : v);
  for (const std::string& t : w.texts) {
    w.ptrs.push_back(t.c_str());
    w.lengths.push_back(static_cast<int>(t.size()));
  }
  return w;
}

// How one message goes to the server: the text alone; the text with its values apart (an
// unnamed statement); the text prepared under a name; or the values of the statement prepared
// under that name.
struct Sending {
  const std::string& wire;
  const WireValues* values = nullptr;
  const char* name = nullptr;
  bool prepare = false;
};

int _send(PGconn* conn, const Sending& s) {
  if (s.prepare) return PQsendPrepare(conn, s.name, s.wire.c_str(), 0, nullptr);
  if (s.values == nullptr) return PQsendQuery(conn, s.wire.c_str());
  const int n = static_cast<int>(s.values->ptrs.size());
  if (s.name != nullptr) {
    return PQsendQueryPrepared(conn, s.name, n, s.values->ptrs.data(), s.values->lengths.data(), nullptr, 0);
  }
  return PQsendQueryParams(conn, s.wire.c_str(), n, nullptr, s.values->ptrs.data(), s.values->lengths.data(), nullptr,
                           0);
}

PGresult* _execNow(PGconn* conn, const Sending& s) {
  if (s.prepare) return PQprepare(conn, s.name, s.wire.c_str(), 0, nullptr);
  if (s.values == nullptr) return PQexec(conn, s.wire.c_str());
  const int n = static_cast<int>(s.values->ptrs.size());
  if (s.name != nullptr) {
    return PQexecPrepared(conn, s.name, n, s.values->ptrs.data(), s.values->lengths.data(), nullptr, 0);
  }
  return PQexecParams(conn, s.wire.c_str(), n, nullptr, s.values->ptrs.data(), s.values->lengths.data(), nullptr, 0);
}

// Sends through the progress callback: waits on the connection's socket between calls, and
// cancels the statement when the callback answers non-zero.
Status _awaitAsync(PGconn* conn, HookProgress progress, PgResultPtr& out) {
  if (PQconsumeInput(conn) == 0) return kStatusSqlError;
  progress(kSqlProgressStart);
  Status status = kStatusOk;
  while (PQisBusy(conn) != 0) {
    pollfd p{PQsocket(conn), POLLIN, 0};
    poll(&p, 1, kSqlProgressPollMs);
    if (PQconsumeInput(conn) == 0) {
      status = kStatusSqlError;
      break;
    }
    if (PQisBusy(conn) == 0) break;
    status = progress(kSqlProgressWait);
    if (status != kStatusOk) break;
  }
  if (status != kStatusOk && status != kStatusSqlError) {
    // Abandoned: ask the server to stop, then drain what it answers so that the connection
    // can take the next statement.
    if (PGcancel* cancel = PQgetCancel(conn)) {
      char buffer[256];
      PQcancel(cancel, buffer, sizeof buffer);
      PQfreeCancel(cancel);
    }
  }
  PGresult* r;
  while ((r = PQgetResult(conn)) != nullptr) {
    if (status == kStatusOk) {
      out.reset(r);
    } else {
      PQclear(r);
    }
  }
  progress(kSqlProgressDone);
  return status;
}

Status _sendAsync(PGconn* conn, const Sending& sending, HookProgress progress, PgResultPtr& out) {
  if (_send(conn, sending) == 0) return kStatusSqlError;
  return _awaitAsync(conn, progress, out);
}

// Statements sent ahead ---------------------------------------------------------------------------
// A connection carries one statement at a time, so every statement of this layer passes here
// before it is sent, and so does every caller that talks to the server itself (through
// sqlCurrentConnection). A statement that only reads leaves the answers sent ahead kept for
// their own statements, taking them off the connection first; any other may change what they
// read, so they are thrown away and run afresh when asked for. Statements are sent ahead only
// outside a transaction, and a BEGIN throws them all away first: a failed one thrown away
// leaves no transaction aborted behind it.

// Takes the answer of a statement sent ahead off its connection, keeping the last result.
void _aheadCollect(Ahead& a) {
  if (!a.running) return;
  a.running = false;
  while (PGresult* r = PQgetResult(a.conn)) a.result.reset(r);
}

// Readies the connections for a statement on conn: reads keep what was sent ahead (conn's
// taken off it), anything else throws every one of them away.
void _aheadSettle(PGconn* conn, bool reads) {
  for (Ahead& a : gAhead) {
    if (!reads || a.conn == conn) _aheadCollect(a);
  }
  if (!reads) gAhead.clear();
}

// The answer of the statement when it was sent ahead on conn with the same text and values:
// true with the answer in out (waited for through the progress callback when there is one,
// which may abandon it) and the status as _run gives it.
bool _aheadTake(PGconn* conn, const std::string& wire, const WireValues* values, HookProgress progress,
                PgResultPtr& out, Status* status) {
  if (values == nullptr) return false;
  auto a = std::find_if(gAhead.begin(), gAhead.end(), [&](const Ahead& e) {
    return e.conn == conn && e.wire == wire && e.values == values->texts;
  });
  if (a == gAhead.end()) return false;
  // Whatever else runs on the connection is off it first.
  for (Ahead& other : gAhead) {
    if (&other != &*a && other.conn == conn) _aheadCollect(other);
  }
  *status = kStatusOk;
  out.reset();
  if (!a->running) {
    out = std::move(a->result);
  } else if (progress != nullptr) {
    a->running = false;
    *status = _awaitAsync(conn, progress, out);
  } else {
    _aheadCollect(*a);
    out = std::move(a->result);
  }
  gAhead.erase(a);
  return true;
}

// One message to the server, through the progress callback when there is one: 0 with the
// server's answer in out, 162 when it could not be sent, or the callback's answer.
Status _run(PGconn* conn, const Sending& sending, HookProgress progress, PgResultPtr& out) {
  out.reset();
  if (progress != nullptr) return _sendAsync(conn, sending, progress, out);
  out.reset(_execNow(conn, sending));
  return kStatusOk;
}

bool _failedWith(const PgResultPtr& result, const char* state) {
  const char* got = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  return got != nullptr && std::strcmp(got, state) == 0;
}

bool _answered(const PgResultPtr& result) {
  const ExecStatusType kind = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  return kind == PGRES_COMMAND_OK || kind == PGRES_TUPLES_OK;
}

// Runs a statement prepared once per connection and text: the first time its text is prepared
// under a name of the connection's own, afterwards only its values go. The server plans a
// prepared statement once it has seen it run a few times, which saves the planning of a short
// read run many times over. A statement whose table changed its columns since is prepared
// again and run once more, outside a transaction (inside one the failure has already rolled it
// back). A statement that failed is forgotten, so that it is prepared anew the next time.
Status _runPrepared(PGconn* conn, SlotState& owner, const std::string& wire, const WireValues& values,
                    HookProgress progress, PgResultPtr& out) {
  for (int attempt = 0;; ++attempt) {
    auto known = owner.prepared.find(wire);
    std::string name;
    if (known != owner.prepared.end()) {
      name = known->second;
    } else {
      if (owner.prepared.size() >= kSqlPreparedMax) {
        // Not transactional: this holds whatever becomes of an open transaction.
        PgResultPtr gone(PQexec(conn, "DEALLOCATE ALL"));
        owner.prepared.clear();
      }
      name = "vn_stmt_" + std::to_string(owner.preparedNext++);
      Status st = _run(conn, Sending{wire, nullptr, name.c_str(), true}, progress, out);
      if (st != kStatusOk || !_answered(out)) return st;
      owner.prepared.emplace(wire, name);
    }
    Status st = _run(conn, Sending{wire, &values, name.c_str(), false}, progress, out);
    if (st == kStatusOk && _answered(out)) return st;
    owner.prepared.erase(wire);
    if (st == kStatusOk && attempt == 0 && owner.txDepth == 0 && _failedWith(out, kSqlStatePlanChanged)) {
      PgResultPtr gone(PQexec(conn, ("DEALLOCATE " + name).c_str()));
      continue;
    }
    return st;
  }
}

// Runs one statement on conn: sending (values, when given, apart from the text; prepared, when
// asked, once per connection and text), and the status of the server's answer. On success the
// result (command or rows) is in out; failures are recorded here. Not logged here.
Status _execRaw(PGconn* conn, StrPair sql, StrPair shown, PgResultPtr& out,
                const std::vector<std::string>* values = nullptr, bool prepared = false, bool reads = false) {
  out.reset();
  gLastState.clear();
  if (StrIsStatus(sql)) return StrStatus(sql);
  if (conn == nullptr) {
    return _noteFailure(kStatusSqlError, SqlFailure::kNoConnection, _lit("no database connection"), shown);
  }
  if (std::memchr(sql.ptr, 0, sql.len) != nullptr) {
    // libpq takes C texts: a NUL would cut the statement short.
    return _noteFailure(kStatusSqlError, SqlFailure::kOther, _lit("statement text holds a NUL byte"), shown);
  }
  if (values != nullptr) {
    for (const std::string& v : *values) {
      // A value goes as a C text too.
      if (v.find('\0') != std::string::npos) {
        return _noteFailure(kStatusSqlError, SqlFailure::kOther, _lit("statement value holds a NUL byte"), shown);
      }
    }
  }
  SlotState* owner = _ownerOf(conn);
  if (owner != nullptr && owner->txDepth > 0 && owner->txFailed) {
    return _noteFailure(kStatusSqlError, SqlFailure::kOther, _lit("transaction already rolled back"), shown);
  }
  const bool utf8 = _isUtf8(conn);
  const std::string wire = _toWire(utf8, sql);
  WireValues wireValues;
  if (values != nullptr) wireValues = _wireValues(utf8, *values);
  const WireValues* sent = values != nullptr ? &wireValues : nullptr;
  HookProgress progress = HookGet<kHookSqlProgress>();
  PgResultPtr result;
  Status status = kStatusOk;
  if (!prepared && _aheadTake(conn, wire, sent, progress, result, &status)) {
    // Sent ahead: its answer is this statement's, as if it had been sent now.
  } else if (prepared && sent != nullptr && owner != nullptr) {
    _aheadSettle(conn, reads);
    status = _runPrepared(conn, *owner, wire, *sent, progress, result);
  } else {
    _aheadSettle(conn, reads);
    status = _run(conn, Sending{wire, sent}, progress, result);
  }
  if (status != kStatusOk && status != kStatusSqlError) {
    _transFailed(conn);
    return status;
  }
  ExecStatusType kind = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == kStatusOk && (kind == PGRES_COMMAND_OK || kind == PGRES_TUPLES_OK)) {
    if (utf8 && kind == PGRES_TUPLES_OK) {
      const int rows = PQntuples(result.get()), cols = PQnfields(result.get());
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
          if (!_fits1252(std::string_view(PQgetvalue(result.get(), i, j),
                                          static_cast<size_t>(PQgetlength(result.get(), i, j))))) {
            _noteFailure(kStatusSqlError, SqlFailure::kOther, _lit("value with no equivalent in WIN1252"), shown);
            _transFailed(conn);
            return kStatusSqlError;
          }
        }
      }
    }
    out = std::move(result);
    return kStatusOk;
  }
  const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  gLastState = state != nullptr ? state : "";
  status = gLastState == kSqlStateUniqueViolation || gLastState == kSqlStateDuplicateObject ? kStatusDataExists
                                                                                            : kStatusSqlError;
  const char* message = result ? PQresultErrorMessage(result.get()) : "";
  if (message == nullptr || *message == '\0') message = PQerrorMessage(conn);
  // The server's message may quote any part of the statement; where the statement had to be
  // shown masked, only the error's code is kept, so the secret cannot come back that way.
  // (A statement with values apart shows them after its text: that is no masking.)
  if (values == nullptr && StrView(shown) != StrView(sql)) {
    message = "(the server's message is withheld: the statement holds a password)";
  }
  // What the statement concerns: the server names the table and column for some errors; the
  // statement itself says the rest.
  SqlPlace place = _statementPlace(StrView(values != nullptr ? sql : shown));
  for (auto [field, target] : {std::pair<int, std::string*>{PG_DIAG_TABLE_NAME, &place.table},
                               {PG_DIAG_COLUMN_NAME, &place.column}}) {
    const char* named = result ? PQresultErrorField(result.get(), field) : nullptr;
    if (named != nullptr && *named != '\0') *target = utf8 ? plat::Utf8To1252(named) : std::string(named);
  }
  const SqlFailure failure = _failureOf(gLastState, PQstatus(conn) == CONNECTION_BAD);
  {
    TmpScope scope;
    _noteFailure(status, failure, _readable(utf8, message, kStrEmpty), shown, gLastState, place);
  }
  _transFailed(conn);
  return status;
}

// Connection texts ----------------------------------------------------------------------------------

// A value of the connection text: in single quotes, ' and \ preceded by a backslash.
void _conninfoValue(std::string& out, const char* keyword, StrPair value) {
  if (!out.empty()) out += ' ';
  out += keyword;
  out += " = '";
  for (char c : StrView(value)) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

Status _connectFailed(PGconn* conn, StrPair password) {
  ErrSet(1, kModSqlConnect, kStatusSqlError, kStatusSqlError);
  uint16_t m = TmpMark(kTmpCurrent);
  ErrIncidentNote(kStatusSqlError, _readable(false, PQerrorMessage(conn), password), true);
  TmpMark(m);
  sqlDisconnect();
  return kStatusSqlError;
}

// Client encoding and literal syntax of a new connection. A UTF8 database talks UTF8 and is
// converted here, so that the five bytes Windows-1252 leaves undefined still round-trip;
// every other database talks WIN1252 and the server converts.
bool _setupSession(PGconn* conn, bool* utf8) {
  const char* encoding = PQparameterStatus(conn, "server_encoding");
  *utf8 = encoding != nullptr && std::strcmp(encoding, "UTF8") == 0;
  if (PQsetClientEncoding(conn, *utf8 ? "UTF8" : "WIN1252") != 0) return false;
  const char* scs = PQparameterStatus(conn, "standard_conforming_strings");
  if (scs == nullptr || std::strcmp(scs, "on") != 0) {
    PgResultPtr r(PQexec(conn, "SET standard_conforming_strings = on"));
    scs = PQparameterStatus(conn, "standard_conforming_strings");
    if (scs == nullptr || std::strcmp(scs, "on") != 0) return false;
  }
  return true;
}

// Catalogue import ------------------------------------------------------------------------------

bool _isIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string _cell(PGresult* r, bool utf8, int row, int col) {
  if (col < 0 || row >= PQntuples(r)) return "";
  std::string_view v(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
  return utf8 ? plat::Utf8To1252(v) : std::string(v);
}

int _fieldNumberIn(PGresult* r, const char* name) { return PQfnumber(r, name); }

// Runs a catalogue query on conn, its values (names) apart from its text; the result with
// rows, or null.
Status _catalogue(PGconn* conn, const std::string& sql, PgResultPtr& out, const std::vector<std::string>& values = {}) {
  StrPair text = StrPairOf(sql);
  const std::string shown = _shownWithValues(sql, values);
  Status s = _execRaw(conn, text, StrPairOf(shown), out, &values);
  _logStatement(StrPairOf(shown), s);
  return s;
}

// Fields of the table, in column order; attnums maps each column's attribute number to its
// field number (dropped columns leave gaps in attribute numbers).
Status _importColumns(PGconn* conn, const std::string& table, std::array<uint16_t, 1601>& attnums) {
  const bool utf8 = _isUtf8(conn);
  PgResultPtr r;
  Status s = _catalogue(
      conn, "SELECT * FROM information_schema.columns WHERE table_schema='public' AND TABLE_NAME=$1 ORDER BY ordinal_position;",
      r, {table});
  if (s != kStatusOk) return s;
  const int cName = _fieldNumberIn(r.get(), "column_name"), cType = _fieldNumberIn(r.get(), "data_type");
  const int cScale = _fieldNumberIn(r.get(), "numeric_scale"), cPrec = _fieldNumberIn(r.get(), "numeric_precision");
  const int cRadix = _fieldNumberIn(r.get(), "numeric_precision_radix");
  const int cLen = _fieldNumberIn(r.get(), "character_maximum_length");
  const int cPos = _fieldNumberIn(r.get(), "ordinal_position");
  const StrPair types = _lit(
      "character,date,smallint,integer,bigint,decimal,numeric,real,double precision,serial,bigserial");
  uint16_t field = 0;
  for (int i = 0; i < PQntuples(r.get()) && s < kStatusFatal; ++i) {
    std::string name = _cell(r.get(), utf8, i, cName), type = _cell(r.get(), utf8, i, cType);
    uint16_t item = StrListFind(types, StrPairOf(type), ',');
    char letter = 'A';
    int length = 0;
    if (item == 2) {
      letter = 'D';
      length = 8;
    } else if (item >= 3) {
      const int scale = std::atoi(_cell(r.get(), utf8, i, cScale).c_str());
      letter = scale > 0 && scale <= 9 ? static_cast<char>('0' + scale) : 'N';
      length = std::atoi(_cell(r.get(), utf8, i, cPrec).c_str());
      // Integer and floating types give their precision in bits: as decimal digits.
      if (_cell(r.get(), utf8, i, cRadix) == "2") length = (length * 30103 + 99999) / 100000;
      if (length <= 0) length = kSqlImportNumberLength;
    } else {
      std::string stem = name.substr(0, name.find('.'));
      letter = StrListFind(_lit("FECHA,DATE,FEC"), StrPairOf(stem), ',') != 0 ? 'D' : 'A';
      length = std::atoi(_cell(r.get(), utf8, i, cLen).c_str());
      if (length <= 0) length = kSqlImportTextLength;
    }
    if (length > 0xFFFF) length = 0xFFFF;
    s = gDataDoors.sqlDict.addField(StrPairOf(name), static_cast<uint16_t>(length), letter);
    ++field;
    const int pos = std::atoi(_cell(r.get(), utf8, i, cPos).c_str());
    if (pos > 0 && pos < static_cast<int>(attnums.size())) attnums[pos] = field;
  }
  return s;
}

// Keys of the table (the last defined file) from its indexes, in creation order.
Status _importKeys(PGconn* conn, const std::string& table, const std::array<uint16_t, 1601>& attnums) {
  const bool utf8 = _isUtf8(conn);
  PgResultPtr r;
  Status s = _catalogue(conn,
                        "SELECT indkey FROM pg_index WHERE indrelid = (SELECT c.oid FROM pg_class c JOIN pg_namespace n "
                        "ON n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relname = $1) ORDER BY indexrelid;",
                        r, {table});
  const uint16_t file = gDataDoors.sqlDict.fileCount();
  if (s == kStatusOk && PQntuples(r.get()) == 0) s = kStatusEndOfFile;
  if (s == kStatusEndOfFile) return gDataDoors.sqlDict.defaultKeys(file);
  if (s != kStatusOk) return s;
  for (int i = 0; i < PQntuples(r.get()) && s < kStatusFatal; ++i) {
    std::string list = _cell(r.get(), utf8, i, 0);
    uint16_t segments[2 * kSqlKeyMaxSegments];
    uint16_t count = 0;
    bool usable = true;
    size_t at = 0;
    while (at < list.size() && count < kSqlKeyMaxSegments) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      const int attnum = std::atoi(list.substr(at, end - at).c_str());
      at = end + 1;
      // 0 marks an expression: such an index orders by no field.
      const uint16_t fieldNo = attnum > 0 && attnum < static_cast<int>(attnums.size()) ? attnums[attnum] : 0;
      if (fieldNo == 0 || !gDataDoors.sqlDict.fieldSpan(file, fieldNo, &segments[2 * count], &segments[2 * count + 1])) {
        usable = false;
        break;
      }
      ++count;
    }
    if (usable && count > 0) s = gDataDoors.sqlDict.addKey(file, count, segments);
  }
  return s;
}

}  // namespace

// Slots and connections -------------------------------------------------------------------------

SqlSlot sqlSlot(uint16_t n) {
  if (n >= kSqlSlotCount) return SqlSlot{nullptr, nullptr};
  return SqlSlot{gSlots[n].conn, gSlots[n].result.get()};
}

PGconn* sqlCurrentConnection() {
  // The caller talks to the server itself, and may change anything.
  _aheadSettle(nullptr, false);
  return _conn();
}

int16_t sqlFreeResultSlot() { return static_cast<int16_t>(_freeSlot(0, _conn())); }

std::string_view sqlLastState() { return gLastState; }

namespace {

// libpq's notice processor: the notice, without its line end, to the log with the statements
// that ran well (a notice is no failure).
void _noticeToLog(void*, const char* message) {
  std::string_view text(message == nullptr ? "" : message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
  TmpScope scope;
  MsgLogError(StrPair{text.data(), static_cast<uint16_t>(text.size())}, kSqlLogOk);
}

}  // namespace

Status sqlConnect(StrPair host, StrPair database, StrPair user, StrPair password, uint16_t flags) {
  uint16_t cur = _curSlot();
  if (gSlots[cur].conn != nullptr) {
    int n = _freeSlot(1, nullptr);
    if (n < 0) return kStatusOutOfMemory;
    cur = static_cast<uint16_t>(n);
    _setCur(cur);
  }
  if (StrIsStatus(user) || user.len == 0) user = _lit(kSqlGuestUser);
  const bool named = !StrIsStatus(database) && database.len != 0;
  // The log shows the items as the runtime holds them (Windows-1252), the password never.
  std::string shown;
  if (named) _conninfoValue(shown, "dbname", database);
  _conninfoValue(shown, "host", host);
  _conninfoValue(shown, "user", user);
  // The server keeps the names that our CREATE DATABASE and CREATE ROLE made in UTF-8 (a UTF8
  // cluster) and checks a password as UTF-8: the items go as UTF-8. A cluster that keeps names
  // in the bytes they were sent in is tried with the bytes as they are when that fails.
  const bool accented = !_isAscii(StrView(host)) || (named && !_isAscii(StrView(database))) ||
                        !_isAscii(StrView(user)) || (!StrIsStatus(password) && !_isAscii(StrView(password)));
  PGconn* conn = nullptr;
  for (int attempt = 0; attempt < (accented ? 2 : 1); ++attempt) {
    if (conn != nullptr) PQfinish(conn);
    const bool utf8 = attempt == 0;
    std::string conninfo;
    for (auto [keyword, item] : {std::pair<const char*, StrPair>{"dbname", database}, {"host", host}, {"user", user},
                                 {"password", password}}) {
      if (std::strcmp(keyword, "dbname") == 0 && !named) continue;
      std::string value = utf8 ? plat::Utf8From1252(StrView(item)) : std::string(StrView(item));
      _conninfoValue(conninfo, keyword, StrPairOf(value));
      std::fill(value.begin(), value.end(), '\0');
    }
    conn = PQconnectdb(conninfo.c_str());
    std::fill(conninfo.begin(), conninfo.end(), '\0');
    // The server's notices ("... already exists, skipping") go to the log, never to the
    // terminal, where they would be written over the program's windows.
    if (conn != nullptr) PQsetNoticeProcessor(conn, &_noticeToLog, nullptr);
    if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) break;
  }
  gSlots[cur] = SlotState{};
  gSlots[cur].conn = conn;
  gSlots[cur].owner = true;
  Status status = kStatusOk;
  bool utf8 = false;
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK || !_setupSession(conn, &utf8)) {
    status = _connectFailed(conn, password);
    if (conn == nullptr) gSlots[cur] = SlotState{};
  } else {
    gSlots[cur].utf8 = utf8;
    VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, true);
    if ((flags & (kSqlImportTables | kSqlImportColumns)) != 0 && named &&
        (gDataDoors.sqlDict.fileCount == nullptr || gDataDoors.sqlDict.fileCount() == 0)) {
      status = sqlImportSchema(flags);
    }
  }
  TmpScope scope;
  shown += ' ';
  shown += std::to_string(status);
  MsgLogError(StrPairOf(shown), status < 3 ? kSqlLogOk : kSqlLogFailed);
  return status;
}

Status sqlDisconnect() {
  uint16_t cur = _curSlot();
  _releaseConn(gSlots[cur].conn);
  while (cur > 0 && gSlots[cur].conn == nullptr) --cur;
  _setCur(cur);
  return kStatusOk;
}

void sqlDisconnectAll() {
  for (SlotState& s : gSlots) _releaseConn(s.conn);
  _setCur(0);
}

// Statements ----------------------------------------------------------------------------------

namespace {

Status _exec(StrPair sql, const std::vector<std::string>* values, int16_t slot, int64_t* rows, StrPair shown,
             bool prepared = false, bool reads = false) {
  if (rows != nullptr) *rows = 0;
  std::string withValues;
  if (values != nullptr && !StrIsStatus(sql)) {
    withValues = _shownWithValues(StrView(sql), *values);
    shown = StrPairOf(withValues);
  }
  if (StrIsStatus(shown) || shown.len == 0) shown = sql;
  PGconn* conn = _conn();
  PgResultPtr result;
  Status status = _execRaw(conn, sql, shown, result, values, prepared, reads);
  if (status == kStatusOk && PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
    if (rows != nullptr) *rows = std::atoll(PQcmdTuples(result.get()));
  } else if (status == kStatusOk) {
    const int n = PQntuples(result.get());
    if (rows != nullptr) *rows = n;
    int target = -1;
    if (n == 0) {
      status = kStatusEndOfFile;
    } else if (slot >= static_cast<int16_t>(kSqlSlotCount)) {
      status = kStatusDataOutBound;
    } else if (slot >= 0) {
      target = slot;
    } else {
      target = n == 1 ? _homeSlot(conn) : _freeSlot(0, conn);
      if (target < 0) status = kStatusDataOutBound;
    }
    if (status == kStatusOk) {
      SlotState& s = gSlots[target];
      if (s.conn == nullptr) s.conn = conn;
      s.result = std::move(result);
      s.resultUtf8 = _isUtf8(conn);
      _setCur(static_cast<uint16_t>(target));
    }
  }
  _logStatement(shown, status);
  return status;
}

}  // namespace

Status sqlExec(StrPair sql, int16_t slot, int64_t* rows, StrPair shown) {
  return _exec(sql, nullptr, slot, rows, shown);
}

Status sqlExecValues(StrPair sql, const std::vector<std::string>& values, int16_t slot, int64_t* rows) {
  return _exec(sql, &values, slot, rows, kStrEmpty);
}

Status sqlExecPrepared(StrPair sql, const std::vector<std::string>& values, int16_t slot, int64_t* rows) {
  return _exec(sql, &values, slot, rows, kStrEmpty, true);
}

Status sqlExecText(StrPair sql) { return sqlExec(sql, kSqlSlotAny, nullptr); }

Status sqlExecRead(StrPair sql, const std::vector<std::string>& values, int16_t slot, bool prepared) {
  return _exec(sql, &values, slot, nullptr, kStrEmpty, prepared, true);
}

uint32_t sqlExecAhead(StrPair sql, const std::vector<std::string>& values) {
  PGconn* conn = _conn();
  if (conn == nullptr || StrIsStatus(sql)) return 0;
  if (std::memchr(sql.ptr, 0, sql.len) != nullptr) return 0;
  for (const std::string& v : values) {
    if (v.find('\0') != std::string::npos) return 0;
  }
  // The connection is free for it once what runs on it is taken off.
  _aheadSettle(conn, true);
  // Inside a transaction a failure of its own would abort the transaction's work: never there.
  if (PQtransactionStatus(conn) != PQTRANS_IDLE) return 0;
  if (gAhead.size() >= kSqlAheadMax) {
    // The oldest goes, its connection freed of it.
    _aheadCollect(gAhead.front());
    gAhead.erase(gAhead.begin());
  }
  const bool utf8 = _isUtf8(conn);
  Ahead a;
  a.conn = conn;
  a.wire = _toWire(utf8, sql);
  const WireValues wire = _wireValues(utf8, values);
  if (_send(conn, Sending{a.wire, &wire}) == 0) {
    // Not sent: the statement runs when it is asked for, and says then what went wrong.
    while (PGresult* r = PQgetResult(conn)) PQclear(r);
    return 0;
  }
  a.values = wire.texts;
  a.running = true;
  if (++gAheadTicket == 0) ++gAheadTicket;
  a.ticket = gAheadTicket;
  gAhead.push_back(std::move(a));
  return gAhead.back().ticket;
}

void sqlDropAhead(uint32_t ticket) {
  auto a = std::find_if(gAhead.begin(), gAhead.end(), [ticket](const Ahead& e) { return e.ticket == ticket; });
  if (ticket == 0 || a == gAhead.end()) return;
  _aheadCollect(*a);
  gAhead.erase(a);
}

void sqlAheadPump() {
  for (Ahead& a : gAhead) {
    // Never waits: libpq's socket does not block, and a broken connection shows when the
    // answer is taken.
    if (a.running) PQconsumeInput(a.conn);
  }
}

bool sqlAheadKept(uint32_t ticket) {
  return ticket != 0 &&
         std::any_of(gAhead.begin(), gAhead.end(), [ticket](const Ahead& e) { return e.ticket == ticket; });
}

StrPair sqlValue(uint32_t row, uint16_t column, int16_t slot) {
  if (slot >= 0 && slot < static_cast<int16_t>(kSqlSlotCount)) _setCur(static_cast<uint16_t>(slot));
  const SlotState& s = gSlots[_curSlot()];
  PGresult* r = s.result.get();
  if (r == nullptr || row >= static_cast<uint32_t>(PQntuples(r)) || column >= PQnfields(r)) return kStrEmpty;
  const int i = static_cast<int>(row);
  std::string_view v(PQgetvalue(r, i, column), static_cast<size_t>(PQgetlength(r, i, column)));
  return s.resultUtf8 ? TmpPush(StrPairOf(plat::Utf8To1252(v))) : TmpPush(StrPairOf(v));
}

void sqlRowTexts(int16_t slot, uint32_t row, std::vector<std::string_view>* values, std::string* converted) {
  const uint16_t n = (slot >= 0 && slot < static_cast<int16_t>(kSqlSlotCount)) ? static_cast<uint16_t>(slot) : _curSlot();
  const SlotState& s = gSlots[n];
  PGresult* r = s.result.get();
  const int columns = r == nullptr ? 0 : PQnfields(r);
  values->assign(static_cast<size_t>(columns), std::string_view());
  if (r == nullptr || row >= static_cast<uint32_t>(PQntuples(r))) return;
  const int i = static_cast<int>(row);
  if (!s.resultUtf8) {
    for (int c = 0; c < columns; ++c) {
      std::string_view v(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c)));
      // A value longer than a text can be reads as "", as sqlValue's status pair does.
      if (v.size() <= 0xFFFF) (*values)[c] = v;
    }
    return;
  }
  converted->clear();
  std::vector<size_t> ends(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) {
    const std::string text = plat::Utf8To1252(
        std::string_view(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c))));
    if (text.size() <= 0xFFFF) converted->append(text);
    ends[c] = converted->size();
  }
  size_t begin = 0;
  for (int c = 0; c < columns; ++c) {
    (*values)[c] = std::string_view(*converted).substr(begin, ends[c] - begin);
    begin = ends[c];
  }
}

uint32_t sqlRowCount(int16_t slot) {
  if (slot >= 0 && slot < static_cast<int16_t>(kSqlSlotCount)) _setCur(static_cast<uint16_t>(slot));
  PGresult* r = gSlots[_curSlot()].result.get();
  return r == nullptr ? 0 : static_cast<uint32_t>(PQntuples(r));
}

uint32_t sqlResultRows(int16_t slot) {
  const uint16_t n = (slot >= 0 && slot < static_cast<int16_t>(kSqlSlotCount)) ? static_cast<uint16_t>(slot) : _curSlot();
  PGresult* r = gSlots[n].result.get();
  return r == nullptr ? 0 : static_cast<uint32_t>(PQntuples(r));
}

uint16_t sqlColumnCount(int16_t slot) {
  uint16_t n = (slot >= 0 && slot < static_cast<int16_t>(kSqlSlotCount)) ? static_cast<uint16_t>(slot) : _curSlot();
  PGresult* r = gSlots[n].result.get();
  return r == nullptr ? 0 : static_cast<uint16_t>(PQnfields(r));
}

Status sqlClearResult(int16_t slot) {
  uint16_t n = (slot >= 0 && slot < static_cast<int16_t>(kSqlSlotCount)) ? static_cast<uint16_t>(slot) : _curSlot();
  gSlots[n].result.reset();
  return kStatusOk;
}

StrPair sqlTableList() {
  PGconn* conn = _conn();
  PgResultPtr r;
  if (_catalogue(conn, "SELECT table_name FROM information_schema.tables WHERE table_schema='public';", r) !=
      kStatusOk) {
    return kStrEmpty;
  }
  const bool utf8 = _isUtf8(conn);
  std::string list;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    std::string name = _cell(r.get(), utf8, i, 0);
    if (list.size() + name.size() + 1 > 0xFFFF) break;
    if (i > 0) list += ',';
    list += name;
  }
  return TmpPush(StrPairOf(list));
}

uint16_t sqlTableCount() {
  TmpScope scope;
  uint16_t n = StrListCount(sqlTableList(), ',');
  return n;
}

// Texts for SQL ---------------------------------------------------------------------------------

StrPair sqlQuoteLiteral(StrPair text) {
  if (StrIsStatus(text)) return text;
  std::string_view v = StrView(text);
  std::string out;
  if (v.find_first_of("'\"") == std::string_view::npos) {
    out.reserve(v.size() + 2);
    out += '\'';
    out += v;
    out += '\'';
  } else {
    out.reserve(v.size() + 8);
    out += "E'";
    for (char c : v) {
      if (c == '\'') {
        out += "\\x27";
      } else if (c == '"') {
        out += "\\x22";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return TmpPush(StrPairOf(out));
}

StrPair sqlQuoteIdent(StrPair name) {
  if (StrIsStatus(name)) return name;
  std::string out = "\"";
  for (char c : StrView(name)) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return TmpPush(StrPairOf(out));
}

bool sqlOpensDollarQuote(std::string_view text, size_t at) {
  const auto nameByte = [](unsigned char u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
           u >= 0x80;
  };
  size_t start = at;
  while (start > 0 && nameByte(static_cast<unsigned char>(text[start - 1]))) --start;
  if (start == at) return true;
  const unsigned char first = static_cast<unsigned char>(text[start]);
  return (first >= '0' && first <= '9') || first == '$';
}

bool sqlIsOneClause(std::string_view text) {
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '\0') return false;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';' || (c == '$' && sqlOpensDollarQuote(text, i))) {
      return false;
    } else if ((c == '-' || c == '/') && i + 1 < text.size() && text[i + 1] == (c == '-' ? '-' : '*')) {
      return false;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth < 0) {
      return false;
    }
  }
  return quote == 0 && depth == 0;
}

bool sqlIsPlainNumber(StrPair text) {
  std::string_view v = StrView(text);
  size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') {
      digit = true;
    } else if (v[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

StrPair sqlErrorText(StrPair message) {
  if (StrIsStatus(message)) return message;
  // Only what the server adds at the end goes: its line ends and blanks. A message may end in
  // a name ("role clerk2"), a number or an accented letter that belong to it.
  uint16_t n = message.len;
  while (n > 0) {
    const char c = message.ptr[n - 1];
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') break;
    --n;
  }
  return StrTranslateSeq(StrMake(message.ptr, n), _lit("\xC2\xAB\xC2\xBB\xC3\xB3\xC3\xB1"), _lit("\"\"\xF3\xF1"));
}

StrPair sqlMaskSecret(StrPair text, StrPair secret) {
  if (StrIsStatus(text) || StrIsStatus(secret) || secret.len == 0) return text;
  if (StrFind(text, secret, kQuotePlain) == kNotFound) return text;
  return StrReplaceAll(text, secret, _lit(kSqlMask), kQuotePlain);
}

// Transactions ------------------------------------------------------------------------------------

Status sqlTransBegin() {
  PGconn* conn = _conn();
  SlotState* o = _ownerOf(conn);
  if (o == nullptr) {
    return _noteFailure(kStatusSqlError, SqlFailure::kNoConnection, _lit("no database connection"), _lit("BEGIN"));
  }
  if (o->txDepth > 0) {
    ++o->txDepth;
    return kStatusOk;
  }
  // What broke off the last transaction says nothing about this one, even when it cannot begin.
  o->txConflict = false;
  PgResultPtr r;
  StrPair text = _lit("BEGIN");
  Status s = _execRaw(conn, text, text, r);
  _logStatement(text, s);
  if (s == kStatusOk) {
    o->txDepth = 1;
    o->txFailed = false;
  }
  return s == kStatusOk ? kStatusOk : kStatusSqlError;
}

Status sqlTransCommit() {
  PGconn* conn = _conn();
  SlotState* o = _ownerOf(conn);
  if (o == nullptr || o->txDepth == 0) return kStatusSqlError;
  if (o->txDepth > 1) {
    --o->txDepth;
    return o->txFailed ? kStatusSqlError : kStatusOk;
  }
  if (o->txFailed) {
    o->txDepth = 0;
    o->txFailed = false;
    return kStatusSqlError;
  }
  // The COMMIT ends the transaction whatever its answer: no rollback may follow it.
  o->txDepth = 0;
  PgResultPtr r;
  StrPair text = _lit("COMMIT");
  Status s = _execRaw(conn, text, text, r);
  if (s == kStatusOk) {
    const char* tag = PQcmdStatus(r.get());
    if (tag != nullptr && std::strcmp(tag, "ROLLBACK") == 0) {
      s = _noteFailure(kStatusSqlError, SqlFailure::kOther, _lit("COMMIT answered with ROLLBACK"), text);
    }
  }
  _logStatement(text, s);
  o = _ownerOf(conn);
  if (o != nullptr) {
    o->txDepth = 0;
    o->txFailed = false;
  }
  return s == kStatusOk ? kStatusOk : kStatusSqlError;
}

Status sqlTransRollback() {
  PGconn* conn = _conn();
  SlotState* o = _ownerOf(conn);
  if (o == nullptr || o->txDepth == 0) return kStatusOk;
  if (!o->txFailed) {
    o->txFailed = true;
    _aheadSettle(conn, false);
    PgResultPtr r(PQexec(conn, "ROLLBACK"));
    _logStatement(_lit("ROLLBACK"), kStatusOk);
  }
  if (--o->txDepth == 0) o->txFailed = false;
  return kStatusOk;
}

Status sqlExecIsolated(StrPair sql) {
  PGconn* conn = _conn();
  const SlotState* o = _ownerOf(conn);
  if (o == nullptr || o->txDepth == 0 || o->txFailed) return sqlExecText(sql);
  StrPair mark = _lit("SAVEPOINT vn_isolated");
  PgResultPtr r;
  Status st = _execRaw(conn, mark, mark, r);
  _logStatement(mark, st);
  if (st != kStatusOk) return st;
  gIsolated = true;
  st = sqlExecText(sql);
  gIsolated = false;
  // Whatever the status says, the server's state decides what the savepoint must do.
  StrPair back = _lit(PQtransactionStatus(conn) == PQTRANS_INERROR ? "ROLLBACK TO SAVEPOINT vn_isolated"
                                                                     : "RELEASE SAVEPOINT vn_isolated");
  Status closed = _execRaw(conn, back, back, r);
  _logStatement(back, closed);
  return closed != kStatusOk ? closed : st;
}

uint16_t sqlTransDepth() {
  const SlotState* o = _ownerOf(_conn());
  return o == nullptr ? 0 : o->txDepth;
}

bool sqlTransFailed() {
  const SlotState* o = _ownerOf(_conn());
  return o != nullptr && o->txDepth > 0 && o->txFailed;
}

bool sqlTransConflict() {
  const SlotState* o = _ownerOf(_conn());
  return o != nullptr && o->txConflict;
}

// The catalogue import ------------------------------------------------------------------------------

Status sqlImportSchema(uint16_t flags) {
  if (gDataDoors.sqlDict.fileCount == nullptr || gDataDoors.sqlDict.addFile == nullptr ||
      gDataDoors.sqlDict.addField == nullptr || gDataDoors.sqlDict.fieldSpan == nullptr ||
      gDataDoors.sqlDict.addKey == nullptr || gDataDoors.sqlDict.defaultKeys == nullptr) {
    return kStatusInternal;
  }
  const uint16_t kept = _curSlot();
  PGconn* conn = _conn();
  PgResultPtr tables;
  if (_catalogue(conn, kSqlTablesQuery, tables) != kStatusOk) {
    _setCur(kept);
    return kStatusPermissionDenied;
  }
  VarSysSetBits(kSysAuxStat, kAuxStatNamesAsWritten, true);
  const bool utf8 = _isUtf8(conn);
  const int column = PQfnumber(tables.get(), "table_name");
  Status s = kStatusOk;
  for (int i = 0; s < kStatusFatal && i < PQntuples(tables.get()) && i < kSqlImportMaxTables; ++i) {
    const std::string name = _cell(tables.get(), utf8, i, column);
    TmpScope scope;
    s = gDataDoors.sqlDict.addFile(0, StrPairOf(name), kStrEmpty);
    if (s < kStatusFatal && (flags & kSqlImportColumns) != 0) {
      std::array<uint16_t, 1601> attnums{};
      s = _importColumns(conn, name, attnums);
      if (s < kStatusFatal) s = _importKeys(conn, name, attnums);
      // The variable named like the table holds its file number; only a plain name becomes a
      // variable, so that no catalogue text is ever run as 4GL code.
      if (s < kStatusFatal && _isIdentifier(name)) s = VarAssignInt(StrPairOf(name), static_cast<int16_t>(i + 1));
    }
  }
  _setCur(kept);
  return s;
}

}  // namespace rt

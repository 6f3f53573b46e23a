// The SQL layer against the private server: connecting (good, refused, unreachable, hostile
// values), byte round trips through WIN1252 and UTF8 databases, hostile literals and names,
// server errors and their statuses, result placement in the slots, the progress callback and
// its cancel, slot exhaustion and connect cycles, transactions and the statement log, and
// statements sent ahead: kept by reads, thrown away by anything else, never in a transaction.
#include "runtime/data/sql.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"
#include "support/pgtest.h"

namespace rt {
namespace {

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

using Admin = vntest::PgAdmin;

// A database, role or table name of this process: the per-test processes and the whole runs of
// this suite go at once against one server.
std::string Own(const std::string& name) { return name + "_" + std::to_string(getpid()); }

std::string Incidents() { return std::string(StrView(DynStrGet(kSlotRuntime, kRtIncidents))); }
std::string Details() { return std::string(StrView(ErrIncidentDetails())); }

// What a failure box says, as the built-in tables give it.
const std::string kSaidBusy = "Otro usuario est\xE1 modificando este registro. Int\xE9ntelo de nuevo.";
const std::string kSaidLost = "El servidor ha cerrado la conexi\xF3n. La operaci\xF3n no se ha completado.";
const std::string kSaidTooLarge = "Un valor es demasiado grande para su campo.";
const std::string kSaidOther = "El servidor no ha podido completar la operaci\xF3n.";
const std::string kSaidDuplicate = "Ya existe un registro con esa clave.";
const std::string kSaidNoConnection = "No hay conexi\xF3n con la base de datos.";
std::string SaidNoRight(const std::string& what) { return "No tiene permiso para " + what + "."; }
std::string InFile(const std::string& table) { return "\r\nFichero: " + table; }
std::string InField(const std::string& table, const std::string& column) {
  return "\r\nFichero: " + table + ". Campo: " + column;
}
uint16_t RecordedStatus() { return static_cast<uint16_t>(ErrGet() & 0xFFFF); }
uint16_t RecordedModule() { return static_cast<uint16_t>(ErrGet() >> 16); }
void ClearErrors() {
  ErrSet(2, 0, 0, 0);
  ErrIncidentNote(0, kStrEmpty, false);
}

class SqlDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MemCreated()) {
      ASSERT_EQ(VarStoreInit(), kStatusOk);
    }
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    char folder[] = "/tmp/sqltestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    logFile_ = folder_ + "/sql.log";
    MsgLogStart(P(logFile_));
  }
  void TearDown() override {
    HookRegister<kHookSqlProgress>(nullptr);
    sqlDisconnectAll();
    std::system(("rm -rf " + folder_).c_str());
  }
  Status Connect(const std::string& db, const std::string& user = "postgres", const std::string& pw = "") {
    return sqlConnect(P(host_), P(db), P(user), P(pw), 0);
  }
  std::string Value(uint32_t row, uint16_t col, int16_t slot = kSqlSlotAny) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v(StrView(sqlValue(row, col, slot)));
    TmpMark(m);
    return v;
  }
  Status Exec(const std::string& sql, int16_t slot = kSqlSlotAny, int64_t* rows = nullptr) {
    return sqlExec(P(sql), slot, rows);
  }
  std::string Literal(const std::string& v) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string out(StrView(sqlQuoteLiteral(P(v))));
    TmpMark(m);
    return out;
  }
  std::string Ident(const std::string& v) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string out(StrView(sqlQuoteIdent(P(v))));
    TmpMark(m);
    return out;
  }
  std::string LogText() {
    std::ifstream in(logFile_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int16_t Current() { return VarSysGet(kSysSqlStk); }

  std::string host_, folder_, logFile_;
};

// Connecting ----------------------------------------------------------------------------------

TEST_F(SqlDbTest, ConnectsWithWin1252TextAndStandardStrings) {
  Admin admin;
  const std::string db = Own("sql_c1252");
  admin.Run("DROP DATABASE IF EXISTS " + db);
  admin.Run("CREATE DATABASE " + db + " TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'");
  VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, false);
  ASSERT_EQ(Connect(db), kStatusOk);
  EXPECT_TRUE(VarSysTest(kSysAuxStat, kAuxStatDbOpen));
  EXPECT_NE(sqlSlot(0).conn, nullptr);
  EXPECT_EQ(PQstatus(sqlCurrentConnection()), CONNECTION_OK);
  ASSERT_EQ(Exec("SHOW client_encoding"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "WIN1252");
  ASSERT_EQ(Exec("SHOW standard_conforming_strings"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "on");
  sqlDisconnect();
  EXPECT_EQ(sqlSlot(0).conn, nullptr);
  admin.Run("DROP DATABASE " + db);
}

TEST_F(SqlDbTest, AnEmptyUserConnectsAsGuest) {
  Admin admin;
  // The role's name is fixed, so it is made once and kept: another process may be using it.
  admin.Run("DO $$ BEGIN CREATE ROLE guest LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
  ASSERT_EQ(Connect("postgres", ""), kStatusOk);
  ASSERT_EQ(Exec("SELECT current_user"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "guest");
  sqlDisconnectAll();
}

// The cluster trusts local connections, so a wrong password is never refused there: the
// refusals here are a role that does not exist, a role that may not log in, a database that does
// not exist, and a socket folder where no server listens. Each carries a password that must not
// appear in any text.
TEST_F(SqlDbTest, RefusedAndUnreachableConnectionsGive162WithoutThePassword) {
  Admin admin;
  const std::string nologin = Own("sql_nologin");
  admin.Run("DROP ROLE IF EXISTS " + nologin);
  admin.Run("CREATE ROLE " + nologin + " NOLOGIN PASSWORD 'x'");
  const std::string secret = "Pw'\\s3cr3t-value";
  VarSysSet(kSysTrace, 6);
  struct Case {
    std::string host, db, user;
  } cases[] = {
      {host_, "postgres", "sql_no_such_role"},
      {host_, "postgres", nologin},
      {host_, "sql_no_such_db", "postgres"},
      {folder_ + "/nowhere", "postgres", "postgres"},
      // A host text that tries to add keywords stays one (unreachable) host.
      {folder_ + "/x dbname=postgres host=" + host_, "postgres", "postgres"},
  };
  for (const Case& c : cases) {
    ClearErrors();
    EXPECT_EQ(sqlConnect(P(c.host), P(c.db), P(c.user), P(secret), 0), kStatusSqlError) << c.host << " " << c.user;
    EXPECT_EQ(RecordedStatus(), kStatusSqlError);
    EXPECT_EQ(RecordedModule(), kModSqlConnect);
    EXPECT_FALSE(Incidents().empty());
    EXPECT_EQ(Incidents().find("s3cr3t"), std::string::npos) << Incidents();
    EXPECT_EQ(sqlSlot(0).conn, nullptr);
    EXPECT_EQ(Current(), 0);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("user = '" + nologin + "' 162"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  EXPECT_EQ(log.find("password"), std::string::npos) << log;
  // The same password in a good connection: accepted by trust, and still in no text.
  ASSERT_EQ(sqlConnect(P(host_), P(std::string("postgres")), P(std::string("postgres")), P(secret), 0), kStatusOk);
  EXPECT_EQ(LogText().find("s3cr3t"), std::string::npos);
  admin.Run("DROP ROLE " + nologin);
}

// Texts through the server -----------------------------------------------------------------------

std::string AllBytes() {
  std::string s;
  for (int b = 0x20; b <= 0xFF; ++b) s += static_cast<char>(b);
  return s;
}

TEST_F(SqlDbTest, AccentedNamesAndPasswordsReachAUtf8Cluster) {
  Admin admin;
  ASSERT_EQ(admin.One("SHOW server_encoding"), "UTF8");
  // Made by the server as our own CREATE ROLE and CREATE DATABASE make them: in UTF-8. The role
  // logs in with its password (members of vn_password_login are not trusted).
  const std::string pid = std::to_string(getpid());
  const std::string role = "mu\xC3\xB1oz_" + pid, db = "\xC3\xB1" "and\xC3\xBA_" + pid;
  if (admin.One("SELECT count(*) FROM pg_roles WHERE rolname = 'vn_password_login'") == "0") {
    admin.Run("DO $$BEGIN CREATE ROLE vn_password_login NOLOGIN; EXCEPTION WHEN duplicate_object THEN END$$");
  }
  admin.Run("DROP DATABASE IF EXISTS \"" + db + "\"");
  admin.Run("DROP ROLE IF EXISTS \"" + role + "\"");
  admin.Run("CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'contrase\xC3\xB1" "a' IN ROLE vn_password_login");
  admin.Run("CREATE DATABASE \"" + db + "\" OWNER \"" + role + "\" TEMPLATE template0");
  // The runtime holds the names and the password in Windows-1252.
  const std::string user1252 = "mu\xF1oz_" + pid, db1252 = "\xF1" "and\xFA_" + pid;
  EXPECT_EQ(Connect(db1252, user1252, "contrase\xF1""a"), kStatusOk) << Incidents();
  EXPECT_EQ(Exec("SELECT current_user, current_database()"), kStatusOk);
  EXPECT_EQ(Value(0, 0), user1252);
  EXPECT_EQ(Value(0, 1), db1252);
  sqlDisconnectAll();
  EXPECT_EQ(Connect(db1252, user1252, "contrasena"), kStatusSqlError);
  EXPECT_EQ(Connect(db1252, user1252, ""), kStatusSqlError);
  sqlDisconnectAll();
  admin.Run("DROP DATABASE IF EXISTS \"" + db + "\"");
  admin.Run("DROP ROLE IF EXISTS \"" + role + "\"");
}

class SqlRoundTrip : public SqlDbTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SqlRoundTrip, EveryByteFrom0x20To0xFFComesBackUnchanged) {
  const std::string encoding = GetParam();
  std::string db = Own("sql_rt_" + encoding);
  for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  {
    Admin admin;
    admin.Run("DROP DATABASE IF EXISTS " + db);
    admin.Run("CREATE DATABASE " + db + " TEMPLATE template0 ENCODING '" + encoding + "' LC_COLLATE 'C' LC_CTYPE 'C'");
  }
  ASSERT_EQ(Connect(db), kStatusOk);
  ASSERT_EQ(Exec("CREATE TABLE t (n integer, v text)"), kStatusOk);
  const std::string all = AllBytes();
  ASSERT_EQ(Exec("INSERT INTO t VALUES (0, " + Literal(all) + ")"), kStatusOk) << Incidents();
  for (int b = 0x20; b <= 0xFF; ++b) {
    ASSERT_EQ(Exec("INSERT INTO t VALUES (" + std::to_string(b) + ", " + Literal(std::string(1, static_cast<char>(b))) + ")"),
              kStatusOk)
        << b << Incidents();
  }
  ASSERT_EQ(Exec("SELECT n, v FROM t ORDER BY n"), kStatusOk);
  ASSERT_EQ(sqlRowCount(kSqlSlotAny), 225u);
  EXPECT_EQ(Value(0, 1), all);
  for (uint32_t row = 1; row < 225; ++row) {
    const int b = std::atoi(Value(row, 0).c_str());
    EXPECT_EQ(Value(row, 1), std::string(1, static_cast<char>(b))) << b;
  }
  // The server holds characters, not bytes: e-acute and the euro sign as such.
  ASSERT_EQ(Exec("SELECT count(*) FROM t WHERE v = U&'\\00E9' OR v = U&'\\20AC'"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "2");
  sqlDisconnectAll();
  Admin admin;
  admin.Run("DROP DATABASE " + db);
}

// Values sent apart from the text: every byte from 1 to 0xFF (controls and quotes included) as a
// value of its own and all of them in one, typed by the columns they meet, in either encoding.
TEST_P(SqlRoundTrip, EveryByteAsAValueApartComesBackUnchanged) {
  const std::string encoding = GetParam();
  std::string db = Own("sql_rv_" + encoding);
  for (char& c : db) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  {
    Admin admin;
    admin.Run("DROP DATABASE IF EXISTS " + db);
    admin.Run("CREATE DATABASE " + db + " TEMPLATE template0 ENCODING '" + encoding + "' LC_COLLATE 'C' LC_CTYPE 'C'");
  }
  ASSERT_EQ(Connect(db), kStatusOk);
  ASSERT_EQ(Exec("CREATE TABLE t (n numeric(4), v varchar(300))"), kStatusOk);
  std::string all;
  for (int b = 1; b <= 0xFF; ++b) all += static_cast<char>(b);
  const std::string insert = "INSERT INTO t VALUES ($1, $2);";
  ASSERT_EQ(sqlExecValues(P(insert), {"0", all}, kSqlSlotAny), kStatusOk) << Incidents();
  for (int b = 1; b <= 0xFF; ++b) {
    ASSERT_EQ(sqlExecValues(P(insert), {std::to_string(b), std::string(1, static_cast<char>(b))}, kSqlSlotAny),
              kStatusOk)
        << b << Incidents();
  }
  ASSERT_EQ(Exec("SELECT n, v FROM t ORDER BY n"), kStatusOk);
  ASSERT_EQ(sqlRowCount(kSqlSlotAny), 256u);
  EXPECT_EQ(Value(0, 1), all);
  for (uint32_t row = 1; row < 256; ++row) EXPECT_EQ(Value(row, 1), std::string(1, static_cast<char>(row))) << row;
  // A value compared with a column is that column's value, found by it.
  int64_t rows = 0;
  ASSERT_EQ(sqlExecValues(P(std::string("SELECT n FROM t WHERE v = $1 AND n >= $2;")), {"'", "39"}, kSqlSlotAny, &rows),
            kStatusOk);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Value(0, 0), "39");
  // A NUL byte in a value would cut it short: refused, nothing sent.
  EXPECT_EQ(sqlExecValues(P(insert), {"1", std::string("a\0b", 3)}, kSqlSlotAny), kStatusSqlError);
  ASSERT_EQ(Exec("SELECT count(*) FROM t"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "256");
  sqlDisconnectAll();
  Admin admin;
  admin.Run("DROP DATABASE " + db);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SqlRoundTrip, ::testing::Values("WIN1252", "UTF8"));

TEST_F(SqlDbTest, HostileLiteralsAndNamesRoundTripUnchanged) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  std::string controls;
  for (int b = 1; b < 0x20; ++b) controls += static_cast<char>(b);
  const std::vector<std::string> values = {
      "O'Brien", "say \"hi\"", "back\\slash", "end\\", "'\"\\", "\\'", "''", "\\x27", "E'x'",
      "'; DROP TABLE sql_hostile; --", "$$ $q$", controls, "a\\'; SELECT 1; --\"", "\xB4\x92\x93",
  };
  const std::string table = "we\"ird 'tab\\le";
  const std::string column = "co\"l'\\umn";
  ASSERT_EQ(Exec("CREATE TABLE " + Ident(table) + " (n integer, " + Ident(column) + " text)"), kStatusOk) << Incidents();
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(Exec("INSERT INTO " + Ident(table) + " VALUES (" + std::to_string(i) + ", " + Literal(values[i]) + ")"),
              kStatusOk)
        << i << Incidents();
  }
  ASSERT_EQ(Exec("SELECT " + Ident(column) + " FROM " + Ident(table) + " ORDER BY n"), kStatusOk);
  ASSERT_EQ(sqlRowCount(kSqlSlotAny), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(Value(static_cast<uint32_t>(i), 0), values[i]) << i;
  // The names reached the catalogue unchanged, and nothing else was created.
  Admin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename = "
                      "'we\"ird ''tab\\le'"),
            "1");
  EXPECT_EQ(admin.One("SELECT count(*) FROM information_schema.columns WHERE column_name = 'co\"l''\\umn'"), "1");
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_NE(StrView(sqlTableList()).find(table), std::string_view::npos);
  TmpMark(m);
  ASSERT_EQ(Exec("DROP TABLE " + Ident(table)), kStatusOk);
}

TEST_F(SqlDbTest, ANulByteIsRefusedRatherThanCut) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  const std::string sql("SELECT 'a\0b'", 13);
  EXPECT_EQ(Exec(sql), kStatusSqlError);
}

// Server errors -------------------------------------------------------------------------------------

TEST_F(SqlDbTest, ServerErrorsMapToStatusesWithASentenceShownAndTheStatementKeptApart) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  const std::string dup = Own("sql_dup");
  ASSERT_EQ(Exec("CREATE TABLE " + dup + " (k integer PRIMARY KEY)"), kStatusOk);
  ASSERT_EQ(Exec("INSERT INTO " + dup + " VALUES (1)"), kStatusOk);
  struct Case {
    std::string sql;
    Status status;
    std::string message;  // in the server's message, kept in the details
    std::string said;     // the incidents text the box shows
  } cases[] = {
      {"INSERT INTO " + dup + " VALUES (1)", kStatusDataExists, "duplicate key value violates unique constraint",
       kSaidDuplicate + InFile(dup)},
      {"CREATE TABLE " + dup + " (k integer)", kStatusSqlError, "already exists", kSaidOther},  // 42P07 is no 42710
      {"CREATE ROLE pg_monitor", kStatusSqlError, "reserved", kSaidOther},
      {"SELECT * FROM sql_missing_table", kStatusSqlError, "does not exist", kSaidOther + InFile("sql_missing_table")},
      {"SELEC 1", kStatusSqlError, "syntax error", kSaidOther},
  };
  for (const Case& c : cases) {
    ClearErrors();
    EXPECT_EQ(Exec(c.sql), c.status) << c.sql;
    EXPECT_EQ(RecordedStatus(), c.status);
    EXPECT_EQ(RecordedModule(), kModSqlExec);
    EXPECT_EQ(Incidents(), c.said) << c.sql;
    // Behind it: the server's message, its code and the statement.
    const std::string details = Details();
    const size_t lineEnd = details.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos) << details;
    EXPECT_NE(details.substr(0, lineEnd).find(c.message), std::string::npos) << details;
    EXPECT_NE(details.find("\r\nSQLSTATE " + std::string(sqlLastState()) + "\r\n"), std::string::npos) << details;
    ASSERT_GE(details.size(), c.sql.size());
    EXPECT_EQ(details.substr(details.size() - c.sql.size()), c.sql);
  }
  // A duplicate object (42710) is a duplicate too.
  const std::string mood = Own("sql_mood");
  ASSERT_EQ(Exec("CREATE TYPE " + mood + " AS ENUM ('a')"), kStatusOk);
  ClearErrors();
  EXPECT_EQ(Exec("CREATE TYPE " + mood + " AS ENUM ('a')"), kStatusDataExists);
  Exec("DROP TYPE " + mood);
  Exec("DROP TABLE " + dup);
  // The class of a refusal is kept as the server's code, whatever language its message is in.
  EXPECT_EQ(Exec("SELEC 1"), kStatusSqlError);
  EXPECT_EQ(sqlLastState(), kSqlStateSyntaxError);
  EXPECT_EQ(Exec("SELECT 1"), kStatusOk);
  EXPECT_EQ(sqlLastState(), "");
}

TEST_F(SqlDbTest, AStatementCarryingAPasswordIsShownMasked) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  VarSysSet(kSysTrace, 6);
  ClearErrors();
  const std::string sql = "ALTER ROLE \"sql_no_such_user\" PASSWORD 'Top$ecret';";
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair shown = sqlMaskSecret(P(sql), P(std::string("Top$ecret")));
  EXPECT_EQ(sqlExec(P(sql), kSqlSlotAny, nullptr, shown), kStatusSqlError);
  TmpMark(m);
  EXPECT_NE(Details().find("PASSWORD '*****'"), std::string::npos) << Details();
  EXPECT_EQ(Details().find("Top$ecret"), std::string::npos);
  EXPECT_EQ(Incidents().find("Top$ecret"), std::string::npos);
  EXPECT_NE(LogText().find("PASSWORD '*****'"), std::string::npos);
  EXPECT_EQ(LogText().find("Top$ecret"), std::string::npos);
}

TEST_F(SqlDbTest, AServerMessageQuotingTheSecretIsWithheld) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  ClearErrors();
  // Unquoted, the password is a syntax error that the server's message quotes back.
  const std::string sql = "ALTER ROLE \"sql_no_such_user\" PASSWORD Top$ecret;";
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair shown = sqlMaskSecret(P(sql), P(std::string("Top$ecret")));
  EXPECT_EQ(sqlExec(P(sql), kSqlSlotAny, nullptr, shown), kStatusSqlError);
  TmpMark(m);
  EXPECT_EQ(Incidents().find("Top$"), std::string::npos) << Incidents();
  EXPECT_EQ(Details().find("Top$"), std::string::npos) << Details();
  EXPECT_NE(Details().find("SQLSTATE 42601"), std::string::npos) << Details();  // the code stays
}

// What a failure box says -----------------------------------------------------------------------------

// Each class of refusal provoked for real against the private server, with a second session of
// the test's own as the other user: the box shows a sentence in the user's terms naming the file
// (and the field where it can be told), never the statement; the statement, the server's message
// and its code reach the log once the box is shown.
class SqlFailureTest : public SqlDbTest {
 protected:
  void SetUp() override {
    SqlDbTest::SetUp();
    plat::HeadlessStart();
    admin_.Run("DROP TABLE IF EXISTS " + table_);
    admin_.Run("CREATE TABLE " + table_ + " (k integer PRIMARY KEY, amount numeric(6,2), name character(4))");
    admin_.Run("INSERT INTO " + table_ + " VALUES (1, 1, 'a'), (2, 2, 'b')");
    admin_.Run("DROP ROLE IF EXISTS " + clerk_);
    admin_.Run("CREATE ROLE " + clerk_ + " LOGIN");
    ASSERT_EQ(Connect("postgres"), kStatusOk);
  }
  void TearDown() override {
    SqlDbTest::TearDown();
    admin_.Run("DROP TABLE IF EXISTS " + table_);
    admin_.Run("DROP ROLE IF EXISTS " + clerk_);
  }
  // Waits until the session of pid waits for a lock.
  void AwaitLockWait(int pid) {
    for (int i = 0; i < 500; ++i) {
      if (admin_.One("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                     " AND wait_event_type = 'Lock'") == "1") {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "session " << pid << " never waited for its lock";
  }
  // Shows the status box of status and checks what it said and what the log got behind it.
  void CheckBox(Status status, const std::string& said, const std::string& sql, const std::string& state) {
    const std::string name = status == kStatusDataExists ? "Datos Existentes" : "SQLERROR";
    const size_t before = plat::HeadlessMessageBoxes().size();
    MsgBoxStatus(status);
    ASSERT_EQ(plat::HeadlessMessageBoxes().size(), before + 1);
    const std::string shown = plat::HeadlessMessageBoxes().back().text;
    EXPECT_EQ(shown, "Error " + name + "(SQLEXEC): " + said) << sql;
    EXPECT_EQ(shown.find(sql), std::string::npos) << shown;
    // The log holds a dated entry with the code and the statement; the texts are empty again.
    const std::string log = LogText();
    const size_t entry = log.rfind(" Date:");
    ASSERT_NE(entry, std::string::npos) << log;
    EXPECT_NE(log.find("SQLSTATE " + state + "\r\n" + sql + "\r\n*****", entry), std::string::npos) << log;
    EXPECT_EQ(Incidents(), "");
    EXPECT_EQ(Details(), "");
  }

  Admin admin_;
  const std::string table_ = Own("sql_fail");
  const std::string clerk_ = Own("sql_clerk");
};

TEST_F(SqlFailureTest, EachClassOfRefusalIsShownInTheUsersTerms) {
  Admin other;  // the other user
  const int otherPid = PQbackendPID(other.conn());
  struct Case {
    const char* what;
    std::function<void()> before;  // sets the scene, the other user included
    std::string sql;
    Status status;
    const char* state;
    std::string said;
    std::function<void()> after;
  } cases[] = {
      {"lock wait ended by a lock timeout",
       [&] {
         other.Run("BEGIN");
         other.Run("SELECT * FROM " + table_ + " WHERE k = 1 FOR UPDATE");
         ASSERT_EQ(Exec("SET lock_timeout = '100ms'"), kStatusOk);
       },
       "UPDATE " + table_ + " SET amount = 5 WHERE k = 1", kStatusSqlError, "55P03",
       kSaidBusy + InField(table_, "amount"),
       [&] {
         other.Run("ROLLBACK");
         Exec("RESET lock_timeout");
       }},
      {"deadlock",
       [&] {
         // The other user holds row 2 and then asks for row 1, which this session holds; this
         // session, asking for row 2, is the one the server's check finds first.
         other.Run("SET deadlock_timeout = '10s'");
         other.Run("BEGIN");
         other.Run("UPDATE " + table_ + " SET amount = 7 WHERE k = 2");
         ASSERT_EQ(sqlTransBegin(), kStatusOk);
         ASSERT_EQ(Exec("SET LOCAL deadlock_timeout = '100ms'"), kStatusOk);
         ASSERT_EQ(Exec("UPDATE " + table_ + " SET amount = 6 WHERE k = 1"), kStatusOk);
         ASSERT_EQ(PQsendQuery(other.conn(), ("UPDATE " + table_ + " SET amount = 7 WHERE k = 1").c_str()), 1);
         AwaitLockWait(otherPid);
       },
       "UPDATE ONLY \"" + table_ + "\" SET \"amount\" = 6 WHERE \"k\" = 2", kStatusSqlError, "40P01",
       kSaidBusy + InField(table_, "amount"),
       [&] {
         sqlTransRollback();
         while (PGresult* r = PQgetResult(other.conn())) PQclear(r);
         other.Run("ROLLBACK");
       }},
      {"serialisation failure",
       [&] {
         ASSERT_EQ(sqlTransBegin(), kStatusOk);
         ASSERT_EQ(Exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), kStatusOk);
         ASSERT_EQ(Exec("SELECT amount FROM " + table_ + " WHERE k = 1"), kStatusOk);
         other.Run("UPDATE " + table_ + " SET amount = 3 WHERE k = 1");
       },
       "DELETE FROM " + table_ + " WHERE k = 1", kStatusSqlError, "40001", kSaidBusy + InFile(table_),
       [&] { sqlTransRollback(); }},
      {"numeric overflow of one field",
       [] {}, "UPDATE " + table_ + " SET amount = 123456 WHERE k = 1", kStatusSqlError, "22003",
       kSaidTooLarge + InField(table_, "amount"), [] {}},
      {"numeric overflow in a change of several fields",
       [] {}, "UPDATE " + table_ + " SET name = 'c', amount = amount * 100000 WHERE k = 1", kStatusSqlError, "22003",
       kSaidTooLarge + InFile(table_), [] {}},
      {"text longer than its field",
       [] {}, "INSERT INTO " + table_ + " (k, name) VALUES (3, 'larger')", kStatusSqlError, "22001",
       kSaidTooLarge + InFile(table_), [] {}},
      {"a key that exists",
       [] {}, "INSERT INTO \"public\".\"" + table_ + "\" VALUES (2, 0, 'x')", kStatusDataExists, "23505",
       kSaidDuplicate + InFile(table_), [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrors();
    c.before();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Exec(c.sql), c.status);
    EXPECT_EQ(sqlLastState(), c.state);
    EXPECT_EQ(Incidents(), c.said);
    c.after();
    CheckBox(c.status, c.said, c.sql, c.state);
  }
  // Nothing of the refused work stayed.
  EXPECT_EQ(admin_.Rows("SELECT k || '=' || amount || trim(name) FROM " + table_ + " ORDER BY k"),
            (std::vector<std::string>{"1=3.00a", "2=2.00b"}));
}

TEST_F(SqlFailureTest, ARefusedRightSaysWhatTheUserMayNotDo) {
  admin_.Run("GRANT SELECT ON " + table_ + " TO " + clerk_);
  ASSERT_EQ(Connect("postgres", clerk_), kStatusOk);
  struct Case {
    std::string sql;
    std::string said;
  } cases[] = {
      {"UPDATE ONLY \"" + table_ + "\" SET \"amount\" = 1 WHERE \"k\" = 1",
       SaidNoRight("modificar estos datos") + InField(table_, "amount")},
      {"INSERT INTO \"" + table_ + "\" VALUES (5, 0, 'x')", SaidNoRight("a\xF1" "adir estos datos") + InFile(table_)},
      {"DELETE FROM ONLY \"" + table_ + "\" WHERE \"k\" = 1", SaidNoRight("borrar estos datos") + InFile(table_)},
      // Locking rows to change them needs the right to change them.
      {"SELECT * FROM \"" + table_ + "\" WHERE \"k\" = 1 FOR UPDATE",
       SaidNoRight("modificar estos datos") + InFile(table_)},
      {"TRUNCATE " + table_, SaidNoRight("realizar esta operaci\xF3n")},
  };
  for (const Case& c : cases) {
    ClearErrors();
    EXPECT_EQ(Exec(c.sql), kStatusSqlError) << c.sql;
    EXPECT_EQ(sqlLastState(), "42501");
    EXPECT_EQ(Incidents(), c.said) << c.sql;
    CheckBox(kStatusSqlError, c.said, c.sql, "42501");
  }
  admin_.Run("REVOKE SELECT ON " + table_ + " FROM " + clerk_);
  ClearErrors();
  const std::string read = "SELECT \"name\" FROM \"" + table_ + "\" WHERE \"k\" = 2";
  EXPECT_EQ(Exec(read), kStatusSqlError);
  EXPECT_EQ(Incidents(), SaidNoRight("leer estos datos") + InFile(table_));
  CheckBox(kStatusSqlError, SaidNoRight("leer estos datos") + InFile(table_), read, "42501");
  sqlDisconnect();
}

TEST_F(SqlFailureTest, ALostConnectionIsToldAsTheServerClosingIt) {
  ASSERT_EQ(Exec("SELECT pg_backend_pid()"), kStatusOk);
  const std::string pid = Value(0, 0);
  ASSERT_EQ(admin_.One("SELECT pg_terminate_backend(" + pid + ")"), "t");
  for (int i = 0; i < 500 && admin_.One("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ClearErrors();
  const std::string sql = "UPDATE " + table_ + " SET amount = 9 WHERE k = 1";
  EXPECT_EQ(Exec(sql), kStatusSqlError);
  EXPECT_EQ(Incidents(), kSaidLost);
  EXPECT_EQ(RecordedModule(), kModSqlExec);
  EXPECT_NE(Details().find(sql), std::string::npos) << Details();
  const size_t before = plat::HeadlessMessageBoxes().size();
  MsgBoxStatus(kStatusSqlError);
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), before + 1);
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().text, "Error SQLERROR(SQLEXEC): " + kSaidLost);
  EXPECT_NE(LogText().find(sql + "\r\n*****"), std::string::npos) << LogText();
  // A further statement on the lost connection says the same once, not once per statement.
  ClearErrors();
  EXPECT_EQ(Exec(sql), kStatusSqlError);
  EXPECT_EQ(Exec(sql), kStatusSqlError);
  EXPECT_EQ(Incidents(), kSaidLost);
  // With no connection at all the box says so.
  sqlDisconnectAll();
  ClearErrors();
  EXPECT_EQ(Exec(sql), kStatusSqlError);
  EXPECT_EQ(Incidents(), kSaidNoConnection);
  EXPECT_NE(Details().find("no database connection\r\n" + sql), std::string::npos) << Details();
  EXPECT_EQ(admin_.One("SELECT amount FROM " + table_ + " WHERE k = 1"), "1.00");
}

// Result placement -------------------------------------------------------------------------------------

TEST_F(SqlDbTest, ResultsGoToTheHomeSlotOrAFreeSlot) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  int64_t rows = -1;
  EXPECT_EQ(Exec("SELECT 1 WHERE false", kSqlSlotAny, &rows), kStatusEndOfFile);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(sqlSlot(0).result, nullptr);

  ASSERT_EQ(Exec("SELECT 'one'"), kStatusOk);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Value(0, 0, 0), "one");
  ASSERT_EQ(Exec("SELECT 'two'"), kStatusOk);  // replaces the home slot's result
  EXPECT_EQ(Value(0, 0, 0), "two");

  ASSERT_EQ(Exec("SELECT g FROM generate_series(1, 3) g", kSqlSlotAny, &rows), kStatusOk);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(sqlSlot(1).conn, sqlSlot(0).conn);
  EXPECT_EQ(Value(2, 0), "3");
  EXPECT_EQ(Value(0, 0, 0), "two");  // slot 0 kept its result and is current again
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Value(5, 0), "");        // no such row
  EXPECT_EQ(Value(0, 7), "");        // no such column

  // Command results: the rows affected.
  ASSERT_EQ(Exec("CREATE TEMP TABLE t (n integer)"), kStatusOk);
  ASSERT_EQ(Exec("INSERT INTO t SELECT generate_series(1, 4)", kSqlSlotAny, &rows), kStatusOk);
  EXPECT_EQ(rows, 4);

  // Slots 2 to 7 take five more results; then there is no room: 168, current slot unchanged.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Exec("SELECT g FROM generate_series(1, 2) g"), kStatusOk) << i;
  EXPECT_EQ(Current(), 7);
  Exec("SELECT 'home'");  // the one-row result goes home and makes slot 0 current
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Exec("SELECT g FROM generate_series(1, 2) g"), kStatusDataOutBound);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Exec("SELECT g FROM generate_series(1, 2) g", 8), kStatusDataOutBound);
  // Releasing a result frees its slot for the next one, which keeps the connection handle.
  sqlClearResult(4);
  EXPECT_EQ(sqlSlot(4).result, nullptr);
  EXPECT_EQ(sqlSlot(4).conn, sqlSlot(0).conn);
  EXPECT_EQ(Exec("SELECT g FROM generate_series(1, 2) g"), kStatusOk);
  EXPECT_EQ(Current(), 4);
}

// Connections and slots ---------------------------------------------------------------------------------

TEST_F(SqlDbTest, EightConnectionsFillTheSlotsAndANinthGives145) {
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Connect("postgres"), kStatusOk) << i;
  EXPECT_EQ(Current(), 7);
  EXPECT_EQ(Connect("postgres"), kStatusOutOfMemory);
  EXPECT_EQ(Current(), 7);
  sqlDisconnect();
  EXPECT_EQ(Current(), 6);
  EXPECT_EQ(Connect("postgres"), kStatusOk);
  EXPECT_EQ(Current(), 7);
}

TEST_F(SqlDbTest, DisconnectingClearsEverySlotOfTheConnection) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  ASSERT_EQ(Connect("postgres"), kStatusOk);  // slot 1
  ASSERT_EQ(Exec("SELECT g FROM generate_series(1, 2) g"), kStatusOk);
  EXPECT_EQ(Current(), 1);  // slot 1 holds no result yet: it takes this one
  ASSERT_EQ(Exec("SELECT g FROM generate_series(1, 2) g"), kStatusOk);
  EXPECT_EQ(Current(), 2);  // a result slot sharing slot 1's connection
  PGconn* second = sqlSlot(1).conn;
  EXPECT_EQ(sqlSlot(2).conn, second);
  sqlDisconnect();  // from the result slot: closes slot 1's connection
  EXPECT_EQ(sqlSlot(1).conn, nullptr);
  EXPECT_EQ(sqlSlot(2).conn, nullptr);
  EXPECT_EQ(sqlSlot(2).result, nullptr);
  EXPECT_EQ(Current(), 0);
  ASSERT_EQ(Exec("SELECT 'still here'"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "still here");
}

TEST_F(SqlDbTest, ConnectDisconnectCyclesLeaveNoConnectionOrSlotBehind) {
  std::vector<std::string> pids;
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(Connect("postgres"), kStatusOk) << i;
    ASSERT_EQ(Exec("SELECT pg_backend_pid()"), kStatusOk) << i;
    pids.push_back(Value(0, 0));
    ASSERT_EQ(Exec("SELECT g FROM generate_series(1, 2) g"), kStatusOk) << i;
    ASSERT_EQ(Exec("SELECT g FROM generate_series(1, 3) g"), kStatusOk) << i;
    sqlDisconnect();
    for (uint16_t n = 0; n < kSqlSlotCount; ++n) ASSERT_EQ(sqlSlot(n).conn, nullptr) << i << " " << n;
  }
  EXPECT_EQ(Current(), 0);
  // Every server process of those connections has ended.
  std::string list;
  for (const std::string& pid : pids) list += (list.empty() ? "" : ",") + pid;
  Admin admin;
  const std::string alive = "SELECT count(*) FROM pg_stat_activity WHERE pid IN (" + list + ")";
  for (int tries = 0; tries < 100 && admin.One(alive) != "0"; ++tries) usleep(20000);
  EXPECT_EQ(admin.One(alive), "0");
}

TEST_F(SqlDbTest, AnInvalidCurrentSlotIsAnAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        VarSysSet(kSysSqlStk, 8);
        sqlExecText(P(std::string("SELECT 1")));
      },
      "");
}

// The progress callback ------------------------------------------------------------------------------------

std::vector<uint16_t> gEvents;
Status gAnswer = 0;

Status Record(uint16_t event) {
  gEvents.push_back(event);
  return event == kSqlProgressWait ? gAnswer : kStatusOk;
}

TEST_F(SqlDbTest, TheProgressCallbackRunsWhileTheServerWorksWithoutSpinning) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  gEvents.clear();
  gAnswer = 0;
  HookRegister<kHookSqlProgress>(&Record);
  ASSERT_EQ(Exec("SELECT pg_sleep(0.5), 'slept'"), kStatusOk);
  EXPECT_EQ(Value(0, 1), "slept");
  ASSERT_GE(gEvents.size(), 3u);
  EXPECT_EQ(gEvents.front(), kSqlProgressStart);
  EXPECT_EQ(gEvents.back(), kSqlProgressDone);
  size_t waits = 0;
  for (size_t i = 1; i + 1 < gEvents.size(); ++i) waits += gEvents[i] == kSqlProgressWait;
  EXPECT_EQ(waits, gEvents.size() - 2);
  EXPECT_GE(waits, 3u);   // about one call per poll interval...
  EXPECT_LE(waits, 30u);  // ...not a busy loop
}

TEST_F(SqlDbTest, ANonZeroAnswerCancelsTheStatement) {
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  ASSERT_EQ(Exec("SELECT pg_backend_pid()"), kStatusOk);
  const std::string pid = Value(0, 0);
  gEvents.clear();
  gAnswer = kStatusCancelled;
  HookRegister<kHookSqlProgress>(&Record);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exec("SELECT pg_sleep(30)"), kStatusCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The server stopped it, and the connection takes the next statement.
  Admin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid + " AND state = 'active'"), "0");
  gAnswer = 0;
  ASSERT_EQ(Exec("SELECT 'next'"), kStatusOk);
  EXPECT_EQ(Value(0, 0), "next");
}

// Transactions -----------------------------------------------------------------------------------------------

class SqlTransTest : public SqlDbTest {
 protected:
  void SetUp() override {
    SqlDbTest::SetUp();
    admin_.Run("DROP TABLE IF EXISTS " + table_);
    admin_.Run("CREATE TABLE " + table_ + " (k integer PRIMARY KEY)");
    ASSERT_EQ(Connect("postgres"), kStatusOk);
  }
  void TearDown() override {
    SqlDbTest::TearDown();
    admin_.Run("DROP TABLE IF EXISTS " + table_);
  }
  std::string Rows() { return admin_.One("SELECT count(*) FROM " + table_); }
  Admin admin_;
  // Test processes run side by side: each has its own table.
  const std::string table_ = "sql_tx_" + std::to_string(getpid());
};

TEST_F(SqlTransTest, CommittedWorkIsSeenOnlyAfterTheOutermostCommit) {
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  EXPECT_EQ(sqlTransDepth(), 2);
  ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (1)"), kStatusOk);
  EXPECT_EQ(sqlTransCommit(), kStatusOk);
  EXPECT_EQ(Rows(), "0");
  EXPECT_EQ(sqlTransCommit(), kStatusOk);
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(sqlTransCommit(), kStatusSqlError);  // nothing open
}

TEST_F(SqlTransTest, AFailingStatementRollsTheWholeTransactionBack) {
  {
    SqlTransaction tx;
    ASSERT_EQ(tx.status(), kStatusOk);
    ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (1)"), kStatusOk);
    ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (2)"), kStatusOk);
    EXPECT_EQ(Exec("INSERT INTO " + table_ + " VALUES (1)"), kStatusDataExists);
    EXPECT_TRUE(sqlTransFailed());
    // Later statements of the failed work are refused, not committed one by one.
    EXPECT_EQ(Exec("INSERT INTO " + table_ + " VALUES (3)"), kStatusSqlError);
    EXPECT_EQ(tx.Commit(), kStatusSqlError);
  }
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(Rows(), "0");
  // The connection works normally afterwards.
  ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (3)"), kStatusOk);
  EXPECT_EQ(Rows(), "1");
}

TEST_F(SqlTransTest, AnAbandonedTransactionRollsBack) {
  {
    SqlTransaction tx;
    ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (1)"), kStatusOk);
  }
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(Rows(), "0");
}

TEST_F(SqlTransTest, ACommitTheServerTurnsIntoRollbackIsAFailure) {
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (1)"), kStatusOk);
  // A failure the owner did not see (sent past the layer) leaves the server's transaction
  // aborted; its COMMIT then answers ROLLBACK.
  PQclear(PQexec(sqlCurrentConnection(), "SELECT 1/0"));
  ClearErrors();
  EXPECT_EQ(sqlTransCommit(), kStatusSqlError);
  EXPECT_EQ(RecordedStatus(), kStatusSqlError);
  EXPECT_EQ(Incidents(), kSaidOther);
  EXPECT_NE(Details().find("ROLLBACK"), std::string::npos) << Details();
  EXPECT_EQ(Rows(), "0");
  EXPECT_EQ(sqlTransDepth(), 0);
}

TEST_F(SqlTransTest, ADeferredConstraintRefusedAtCommitIsAFailure) {
  admin_.Run("CREATE TABLE " + table_ + "_def (k integer UNIQUE DEFERRABLE INITIALLY DEFERRED)");
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  ASSERT_EQ(Exec("INSERT INTO " + table_ + "_def VALUES (1), (1)"), kStatusOk);
  EXPECT_EQ(sqlTransCommit(), kStatusSqlError);
  EXPECT_EQ(admin_.One("SELECT count(*) FROM " + table_ + "_def"), "0");
  admin_.Run("DROP TABLE " + table_ + "_def");
}

TEST_F(SqlTransTest, ACancelledStatementRollsTheTransactionBack) {
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  ASSERT_EQ(Exec("INSERT INTO " + table_ + " VALUES (1)"), kStatusOk);
  gAnswer = kStatusCancelled;
  HookRegister<kHookSqlProgress>(&Record);
  EXPECT_EQ(Exec("SELECT pg_sleep(30)"), kStatusCancelled);
  HookRegister<kHookSqlProgress>(nullptr);
  EXPECT_TRUE(sqlTransFailed());
  EXPECT_EQ(sqlTransCommit(), kStatusSqlError);
  EXPECT_EQ(Rows(), "0");
}

// Statements sent ahead ---------------------------------------------------------------------------------

class SqlAheadTest : public SqlTransTest {
 protected:
  void SetUp() override {
    SqlTransTest::SetUp();
    admin_.Run("INSERT INTO " + table_ + " VALUES (1), (2), (3)");
    VarSysSet(kSysTrace, 6);
  }
  void TearDown() override {
    VarSysSet(kSysTrace, 0);
    SqlTransTest::TearDown();
  }
  size_t Logged(const std::string& what) {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }
  std::string Insert(int k) { return "INSERT INTO " + table_ + " VALUES (" + std::to_string(k) + ")"; }
};

TEST_F(SqlAheadTest, AStatementSentAheadIsAnsweredWhenAskedAsIfSentThen) {
  const std::string count = "SELECT count(*) FROM " + table_ + " WHERE k > $1";
  // What may run between the send and the ask: a read keeps the answer for its statement;
  // anything that may change what it read throws it away, and the statement runs afresh.
  struct Case {
    const char* name;
    std::function<void()> between;
    bool kept;
    const char* rows;
  } cases[] = {
      {"nothing", [] {}, true, "3"},
      {"a read",
       [&] {
         ASSERT_EQ(sqlExecRead(P("SELECT count(*) FROM " + table_ + " WHERE k < $1"), {"3"}, kSqlSlotAny, false),
                   kStatusOk);
         EXPECT_EQ(Value(0, 0), "2");
       },
       true, "3"},
      {"a prepared read",
       [&] {
         ASSERT_EQ(sqlExecRead(P("SELECT k FROM " + table_ + " WHERE k = $1"), {"2"}, kSqlSlotAny, true), kStatusOk);
         EXPECT_EQ(Value(0, 0), "2");
       },
       true, "3"},
      {"a write", [&] { ASSERT_EQ(Exec(Insert(4)), kStatusOk); }, false, "4"},
      {"a statement not marked as a read",
       [&] { ASSERT_EQ(Exec("SELECT 1"), kStatusOk); }, false, "3"},
      {"a transaction",
       [&] {
         ASSERT_EQ(sqlTransBegin(), kStatusOk);
         ASSERT_EQ(Exec(Insert(4)), kStatusOk);
         ASSERT_EQ(sqlTransCommit(), kStatusOk);
       },
       false, "4"},
      {"the caller's own use of the connection",
       [&] {
         PGconn* conn = sqlCurrentConnection();
         PGresult* r = PQexec(conn, Insert(4).c_str());
         EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
         PQclear(r);
       },
       false, "4"},
      {"dropped", [] {}, false, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin_.Run("DELETE FROM " + table_ + " WHERE k > 3");
    const size_t before = Logged(count);
    const uint32_t ticket = sqlExecAhead(P(count), {"0"});
    ASSERT_NE(ticket, 0u);
    // Sending ahead is not running: nothing in the log until it is asked for.
    EXPECT_EQ(Logged(count), before);
    c.between();
    if (std::string(c.name) == "dropped") sqlDropAhead(ticket);
    EXPECT_EQ(sqlAheadKept(ticket), c.kept);
    ASSERT_EQ(sqlExecValues(P(count), {"0"}, kSqlSlotAny), kStatusOk);
    EXPECT_EQ(Value(0, 0), c.rows);
    EXPECT_FALSE(sqlAheadKept(ticket));
    EXPECT_EQ(Logged(count), before + 1);
  }
}

TEST_F(SqlAheadTest, TheAnswerIsTheServersAtTheSendWithOrWithoutTheProgressCallback) {
  const std::string when = "SELECT extract(epoch FROM clock_timestamp())::text WHERE $1 = 'x'";
  for (bool progress : {false, true}) {
    SCOPED_TRACE(progress ? "with the progress callback" : "without");
    gEvents.clear();
    gAnswer = 0;
    HookRegister<kHookSqlProgress>(progress ? &Record : nullptr);
    ASSERT_NE(sqlExecAhead(P(when), {"x"}), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double asked = std::stod(admin_.One("SELECT extract(epoch FROM clock_timestamp())::text"));
    ASSERT_EQ(sqlExecValues(P(when), {"x"}, kSqlSlotAny), kStatusOk);
    EXPECT_GT(asked - std::stod(Value(0, 0)), 0.3);
    if (progress) {
      ASSERT_GE(gEvents.size(), 2u);
      EXPECT_EQ(gEvents.front(), kSqlProgressStart);
      EXPECT_EQ(gEvents.back(), kSqlProgressDone);
    }
  }
}

TEST_F(SqlAheadTest, AFailureOfAStatementSentAheadIsItsOwnWhenAskedAndNothingWhenThrownAway) {
  const std::string failing = "SELECT 1 / ($1::int - 1)";
  ASSERT_NE(sqlExecAhead(P(failing), {"1"}), 0u);
  // A read in between sees nothing of it.
  ASSERT_EQ(sqlExecRead(P("SELECT k FROM " + table_ + " WHERE k = $1"), {"1"}, kSqlSlotAny, true), kStatusOk);
  EXPECT_EQ(sqlLastState(), "");
  EXPECT_EQ(sqlExecValues(P(failing), {"1"}, kSqlSlotAny), kStatusSqlError);
  EXPECT_EQ(sqlLastState(), "22012");
  EXPECT_EQ(Logged(failing), 1u);
  // Thrown away by a transaction, it takes nothing with it.
  ASSERT_NE(sqlExecAhead(P(failing), {"1"}), 0u);
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  ASSERT_EQ(Exec(Insert(4)), kStatusOk);
  EXPECT_FALSE(sqlTransFailed());
  EXPECT_EQ(sqlTransCommit(), kStatusOk);
  EXPECT_EQ(Rows(), "4");
  EXPECT_EQ(Logged(failing), 1u);
}

TEST_F(SqlAheadTest, MoreStatementsAheadThanAreKeptLetTheOldestGoWithItsConnectionFree) {
  const std::string count = "SELECT count(*) FROM " + table_ + " WHERE k > $1";
  // Through the progress callback a statement is sent and waited for, so a connection still
  // carrying an answer nobody takes would refuse it.
  gEvents.clear();
  gAnswer = 0;
  HookRegister<kHookSqlProgress>(&Record);
  const uint32_t first = sqlExecAhead(P(count), {"0"});
  ASSERT_NE(first, 0u);
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  const int16_t second = Current();
  ASSERT_NE(second, 0);
  std::vector<uint32_t> later;
  for (int k = 1; k <= 4; ++k) later.push_back(sqlExecAhead(P(count), {std::to_string(k)}));
  EXPECT_FALSE(sqlAheadKept(first));
  for (uint32_t t : later) EXPECT_TRUE(sqlAheadKept(t));
  VarSysSet(kSysSqlStk, 0);
  ASSERT_EQ(sqlExecValues(P(count), {"0"}, kSqlSlotAny), kStatusOk) << sqlLastState();
  EXPECT_EQ(Value(0, 0), "3");
  VarSysSet(kSysSqlStk, second);
  ASSERT_EQ(sqlExecValues(P(count), {"2"}, kSqlSlotAny), kStatusOk);
  EXPECT_EQ(Value(0, 0), "1");
}

TEST_F(SqlAheadTest, NothingIsSentAheadInsideATransaction) {
  const std::string count = "SELECT count(*) FROM " + table_ + " WHERE k > $1";
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  EXPECT_EQ(sqlExecAhead(P(count), {"0"}), 0u);
  EXPECT_EQ(sqlTransCommit(), kStatusOk);
  // Also where the application opened one itself.
  ASSERT_EQ(Exec("BEGIN"), kStatusOk);
  EXPECT_EQ(sqlExecAhead(P(count), {"0"}), 0u);
  ASSERT_EQ(Exec("ROLLBACK"), kStatusOk);
  EXPECT_NE(sqlExecAhead(P(count), {"0"}), 0u);
  // A disconnection throws it away with the connection.
  sqlDisconnectAll();
  ASSERT_EQ(Connect("postgres"), kStatusOk);
  ASSERT_EQ(sqlExecValues(P(count), {"0"}, kSqlSlotAny), kStatusOk);
  EXPECT_EQ(Value(0, 0), "3");
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The catalogue import -----------------------------------------------------------------------------------
// A dictionary stand-in that records what the import defines.
struct FakeField {
  std::string name;
  uint16_t length;
  char type;
};
struct FakeFile {
  std::string name;
  std::vector<FakeField> fields;
  std::vector<std::vector<uint16_t>> keys;  // {offset, length} pairs
  bool defaultKey = false;
};
std::vector<FakeFile> gFiles;

uint16_t FakeCount() { return static_cast<uint16_t>(gFiles.size()); }
Status FakeAddFile(uint16_t, StrPair name, StrPair) {
  gFiles.push_back(FakeFile{std::string(StrView(name)), {}, {}, false});
  return kStatusOk;
}
Status FakeAddField(StrPair name, uint16_t length, char type) {
  gFiles.back().fields.push_back(FakeField{std::string(StrView(name)), length, type});
  return kStatusOk;
}
bool FakeSpan(uint16_t file, uint16_t field, uint16_t* offset, uint16_t* length) {
  if (file == 0 || file > gFiles.size() || field == 0 || field > gFiles[file - 1].fields.size()) return false;
  uint16_t at = 0;
  for (uint16_t i = 1; i < field; ++i) at += gFiles[file - 1].fields[i - 1].length;
  *offset = at;
  *length = gFiles[file - 1].fields[field - 1].length;
  return true;
}
Status FakeAddKey(uint16_t file, uint16_t count, const uint16_t* segments) {
  gFiles[file - 1].keys.emplace_back(segments, segments + 2 * count);
  return kStatusOk;
}
Status FakeDefaultKeys(uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    if (gFiles[i].keys.empty()) gFiles[i].defaultKey = true;
  }
  return kStatusOk;
}

// A notice of the server ("... does not exist, skipping") goes to the log, never to the standard
// error, which in a terminal is the screen the program draws.
TEST_F(SqlDbTest, ServerNoticesNeverReachTheStandardError) {
  ASSERT_EQ(sqlConnect(P(host_), P(std::string("postgres")), P(std::string("postgres")), kStrEmpty, 0), kStatusOk)
      << Incidents();
  testing::internal::CaptureStderr();
  const Status s = sqlExecText(P(std::string("DROP TABLE IF EXISTS vn_never_made_here;")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_LT(s, kStatusCancelled) << Incidents();
  sqlDisconnectAll();
}

TEST_F(SqlDbTest, ConnectingWithImportFlagsDefinesTheDictionaryFromTheCatalogue) {
  {
    Admin admin;
    admin.Run("DROP DATABASE IF EXISTS " + Own("sql_imp"));
    admin.Run("CREATE DATABASE " + Own("sql_imp") + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    Admin imp(Own("sql_imp"));
    imp.Run("CREATE TABLE clientes (codigo character(6) PRIMARY KEY, gone integer, nombre varchar(30), "
            "fecha date, saldo numeric(12,2), n integer, notas text)");
    imp.Run("ALTER TABLE clientes DROP COLUMN gone");  // attribute numbers now have a gap
    imp.Run("CREATE INDEX clientes_nombre ON clientes (nombre, codigo)");
    imp.Run("CREATE TABLE \"o'x\" (a character(2))");
    imp.Run("CREATE SCHEMA other");
    imp.Run("CREATE TABLE other.clientes (extra integer)");  // same name, other schema
  }
  gFiles.clear();
  gDataDoors.sqlDict = SqlDictDoors{&FakeCount, &FakeAddFile, &FakeAddField, &FakeSpan, &FakeAddKey, &FakeDefaultKeys};
  ASSERT_EQ(sqlConnect(P(host_), P(Own("sql_imp")), P(std::string("postgres")), kStrEmpty, kSqlImportColumns),
            kStatusOk)
      << Incidents();
  EXPECT_TRUE(VarSysTest(kSysAuxStat, kAuxStatNamesAsWritten));
  ASSERT_EQ(gFiles.size(), 2u);
  const FakeFile* clientes = gFiles[0].name == "clientes" ? &gFiles[0] : &gFiles[1];
  const FakeFile* ox = gFiles[0].name == "clientes" ? &gFiles[1] : &gFiles[0];
  EXPECT_EQ(ox->name, "o'x");
  ASSERT_EQ(clientes->fields.size(), 6u);
  const FakeField expected[] = {{"codigo", 6, 'A'}, {"nombre", 30, 'A'}, {"fecha", 8, 'D'},
                                {"saldo", 12, '2'},  {"n", 10, 'N'},      {"notas", 255, 'A'}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(clientes->fields[i].name, expected[i].name);
    EXPECT_EQ(clientes->fields[i].length, expected[i].length) << expected[i].name;
    EXPECT_EQ(clientes->fields[i].type, expected[i].type) << expected[i].name;
  }
  ASSERT_EQ(clientes->keys.size(), 2u);
  EXPECT_EQ(clientes->keys[0], (std::vector<uint16_t>{0, 6}));
  EXPECT_EQ(clientes->keys[1], (std::vector<uint16_t>{6, 30, 0, 6}));
  EXPECT_TRUE(ox->defaultKey);
  // A variable names each table that is a plain name; no catalogue text runs as 4GL.
  EXPECT_NE(VarFind(P(std::string("clientes"))).index, kVarNoIndex);
  EXPECT_EQ(VarFind(P(std::string("o'x"))).index, kVarNoIndex);
  gDataDoors.sqlDict = SqlDictDoors{};
  sqlDisconnectAll();
  Admin admin;
  admin.Run("DROP DATABASE " + Own("sql_imp"));
}

}  // namespace
}  // namespace rt

// The PostgreSQL server of the test run: its connection text, and the tests' own connection.
#include "support/pgtest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vntest {

namespace {

// Lets unique_ptr free a libpq result through PQclear, so that a result is released on every way
// out of a method. PQclear accepts null.
struct ResultClose {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClose>;

}  // namespace

namespace {

// An empty variable counts as unset. The value is used as text, without a check that it is a
// number.
std::string _port() {
  const char* port = std::getenv("VN_TEST_PGPORT");
  return port != nullptr && *port != '\0' ? port : std::to_string(kTestPgDefaultPort);
}

}  // namespace

std::string TestPgConnInfo(const std::string& dbname) {
  const std::string host = TestPgHost();
  if (host.empty()) return "";
  // dbname goes in unquoted, so it must hold no blanks or quotes; PgAdmin passes other names
  // through a separate keyword for that reason.
  return "host=" + host + " port=" + _port() + " user=postgres dbname=" + dbname;
}

// A successful call also exports PGPORT. The last argument 0 of setenv keeps a PGPORT that is
// already set.
std::string TestPgHost() {
  const char* host = std::getenv("VN_TEST_PGHOST");
  if (host == nullptr || *host == '\0') {
    ADD_FAILURE() << "VN_TEST_PGHOST is not set: run database tests through ctest, "
                     "which starts the private cluster";
    return "";
  }
  // The runtime's own connections (and the programs a test starts) take the port from PGPORT.
  setenv("PGPORT", _port().c_str(), 0);
  return host;
}

PgAdmin::PgAdmin(const std::string& db, const char* clientEncoding) {
  const std::string info = TestPgConnInfo("postgres");
  const char* keys[] = {"dbname", "dbname", nullptr};
  const char* values[] = {info.c_str(), db.c_str(), nullptr};
  // expand_dbname reads the first dbname as the connection text; the later one wins.
  conn_.reset(PQconnectdbParams(keys, values, 1));
  // A failed attempt still leaves a connection object, which holds the error text. EXPECT is used
  // because a fatal assertion cannot stand in a constructor.
  EXPECT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
  PQsetClientEncoding(conn_.get(), clientEncoding);
}

bool PgAdmin::Try(const std::string& sql) {
  // PQexec may return null, which PQresultStatus reads as a fatal error, so Try answers false
  // then.
  Result r(PQexec(conn_.get(), sql.c_str()));
  const ExecStatusType st = PQresultStatus(r.get());
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

void PgAdmin::Run(const std::string& sql) { EXPECT_TRUE(Try(sql)) << sql << ": " << PQerrorMessage(conn_.get()); }

void PgAdmin::DropRole(const std::string& role) {
  const std::string quoted = "\"" + role + "\"";
  // Another suite may grant again between the two statements: a few rounds settle it.
  for (int round = 0; round < 5; ++round) {
    // pg_shdepend covers the whole cluster, but DROP OWNED reaches only the objects of the
    // connected database, hence one connection for each name found. Entries for shared objects
    // have no database and fall out of the join.
    for (const std::string& db : Rows("SELECT DISTINCT d.datname FROM pg_shdepend s JOIN pg_database d ON d.oid = s.dbid "
                                      "JOIN pg_roles r ON r.oid = s.refobjid WHERE r.rolname = " + Literal(role))) {
      PgAdmin other(db);
      PQsetNoticeProcessor(other.conn(), [](void*, const char*) {}, nullptr);
      other.Try("DROP OWNED BY " + quoted);  // the database may be going away meanwhile
    }
    if (Try("DROP ROLE IF EXISTS " + quoted)) return;
  }
  // After five refused rounds the last attempt goes through Run, which fails the test with the
  // server's message.
  Run("DROP ROLE IF EXISTS " + quoted);
}

std::vector<std::string> PgAdmin::Rows(const std::string& sql) {
  Result r(PQexec(conn_.get(), sql.c_str()));
  // A refused query fails the test and yields an empty list, since its result has no rows.
  EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn_.get());
  std::vector<std::string> out;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    std::string row;
    for (int j = 0; j < PQnfields(r.get()); ++j) {
      if (j > 0) row += '|';
      // A row of 1, NULL and a becomes "1|~|a".
      row += PQgetisnull(r.get(), i, j) ? std::string("~") : std::string(PQgetvalue(r.get(), i, j));
    }
    out.push_back(row);
  }
  return out;
}

std::string PgAdmin::One(const std::string& sql) {
  std::vector<std::string> rows = Rows(sql);
  return rows.empty() ? std::string() : rows[0];
}

std::string PgAdmin::Literal(const std::string& text) {
  // The result includes the quotes: O'Brien becomes 'O''Brien'. It is null when escaping fails,
  // and libpq's own memory must go back through PQfreemem.
  char* q = PQescapeLiteral(conn_.get(), text.data(), text.size());
  std::string out = q != nullptr ? q : "";
  PQfreemem(q);
  return out;
}

void PgAdmin::DropDatabase(const std::string& db) {
  // The statement needs a session in another database, since the server refuses to drop the one it
  // is connected to.
  PgAdmin admin;
  PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
  admin.Run("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
}

void PgAdmin::CreateWin1252Database(const std::string& db) {
  DropDatabase(db);
  PgAdmin admin;
  // template0 is needed here: the server lets a copy of another template differ in neither
  // encoding nor locale.
  admin.Run("CREATE DATABASE " + db + " TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'");
}

}  // namespace vntest

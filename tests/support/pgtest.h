// The PostgreSQL server of the test run: its connection text for libpq, and a superuser
// connection of the test's own. The run's fixture starts a private cluster and names its socket
// folder in VN_TEST_PGHOST and its port in VN_TEST_PGPORT (and in PGPORT, which the runtime's own
// connections read); a caller may point the suites at another server the same way.
#pragma once
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

namespace vntest {

// The port the build's cluster listens on, when VN_TEST_PGPORT is not set: the tests that ctest
// finds in a suite receive only the first variable of an environment list.
#ifdef VN_TEST_PG_PORT_BUILT
inline constexpr int kTestPgDefaultPort = VN_TEST_PG_PORT_BUILT;
#else
inline constexpr int kTestPgDefaultPort = 5432;
#endif

// Connection text for a database of the private cluster, as the superuser "postgres".
// Fails the current test (and returns "") when the run did not start a cluster, so a
// database test can never reach a server it did not start.
std::string TestPgConnInfo(const std::string& dbname = "postgres");
// The server's socket folder, as the runtime's connection takes it as its host; "" (and the
// current test failed) when the run started no cluster.
std::string TestPgHost();

// The test's own connection as superuser, for set-up and for checking what the server holds
// (a database test checks rows with its own SELECT, not through the code under test).
class PgAdmin {
 public:
  // The database name goes through its own keyword, so that any name reaches the server as is.
  explicit PgAdmin(const std::string& db = "postgres", const char* clientEncoding = "UTF8");
  // Runs a statement: true when the server accepted it.
  bool Try(const std::string& sql);
  // Runs a statement that must be accepted (a failure of the test otherwise).
  void Run(const std::string& sql);
  // Every row of a query, its cells joined by "|", NULL as "~".
  std::vector<std::string> Rows(const std::string& sql);
  // The first row of a query, or "" when it has none.
  std::string One(const std::string& sql);
  // A text as an SQL literal of this connection.
  std::string Literal(const std::string& text);
  PGconn* conn() const { return conn_.get(); }
  // Drops a test's database, with whatever sessions it still has, quietly when it is not there.
  static void DropDatabase(const std::string& db);
  // Drops a test's role, quietly when it is not there. Roles are the cluster's, so a suite running
  // beside this one may have granted it rights in a database of its own (a group's rights reach
  // every member of the group): those are dropped first, in each database that holds any.
  void DropRole(const std::string& role);
  // A fresh database db (dropped first when it exists) holding Windows-1252 text, sorted by
  // byte value, as the suites' hand-made application databases are.
  static void CreateWin1252Database(const std::string& db);

 private:
  struct Close {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Close> conn_;
};

}  // namespace vntest

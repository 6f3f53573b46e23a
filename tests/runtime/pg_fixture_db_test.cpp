// The private cluster every database test relies on: reachable, ours, and with the
// settings the runtime depends on.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

#include "support/pgtest.h"

namespace {

struct PgConnCloser { void operator()(PGconn* c) const { PQfinish(c); } };
struct PgResultCloser { void operator()(PGresult* r) const { PQclear(r); } };

std::string QueryOne(PGconn* conn, const char* sql) {
  std::unique_ptr<PGresult, PgResultCloser> res(PQexec(conn, sql));
  EXPECT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  if (PQresultStatus(res.get()) != PGRES_TUPLES_OK || PQntuples(res.get()) != 1) return "";
  return PQgetvalue(res.get(), 0, 0);
}

TEST(PrivateCluster, ConnectsOverItsOwnSocketWithTheCLocale) {
  const std::string info = vntest::TestPgConnInfo();
  ASSERT_FALSE(info.empty());
  std::unique_ptr<PGconn, PgConnCloser> conn(PQconnectdb(info.c_str()));
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());

  EXPECT_EQ(QueryOne(conn.get(), "SHOW lc_collate"), "C");
  EXPECT_EQ(QueryOne(conn.get(), "SHOW listen_addresses"), "");
  EXPECT_EQ(QueryOne(conn.get(), "SHOW server_version_num").substr(0, 2), "15");
  // The runtime sends Windows-1252 text; the server must convert it.
  ASSERT_EQ(PQsetClientEncoding(conn.get(), "WIN1252"), 0);
  EXPECT_EQ(QueryOne(conn.get(), "SELECT length('Selecci\xF3n')"), "9");
}

}  // namespace

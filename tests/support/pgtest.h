// The private PostgreSQL cluster of the test run: its connection text for libpq.
// The run's fixture starts the cluster and names its socket folder in VN_TEST_PGHOST.
#pragma once
#include <string>

namespace vntest {

inline constexpr int kTestPgPort = 5432;

// Connection text for a database of the private cluster, as the superuser "postgres".
// Fails the current test (and returns "") when the run did not start a cluster, so a
// database test can never reach a server it did not start.
std::string TestPgConnInfo(const std::string& dbname = "postgres");

}  // namespace vntest

// The PostgreSQL server of the test run: its connection text for libpq. The run's fixture
// starts a private cluster and names its socket folder in VN_TEST_PGHOST and its port in
// VN_TEST_PGPORT (and in PGPORT, which the runtime's own connections read); a caller may point
// the suites at another server the same way.
#pragma once
#include <string>

namespace vntest {

inline constexpr int kTestPgDefaultPort = 5432;  // when VN_TEST_PGPORT is not set

// Connection text for a database of the private cluster, as the superuser "postgres".
// Fails the current test (and returns "") when the run did not start a cluster, so a
// database test can never reach a server it did not start.
std::string TestPgConnInfo(const std::string& dbname = "postgres");

}  // namespace vntest

// The private PostgreSQL cluster of the test run: its connection text for libpq.
#include "support/pgtest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vntest {

std::string TestPgConnInfo(const std::string& dbname) {
  const char* host = std::getenv("VN_TEST_PGHOST");
  if (host == nullptr || *host == '\0') {
    ADD_FAILURE() << "VN_TEST_PGHOST is not set: run database tests through ctest, "
                     "which starts the private cluster";
    return "";
  }
  return "host=" + std::string(host) + " port=" + std::to_string(kTestPgPort) +
         " user=postgres dbname=" + dbname;
}

}  // namespace vntest

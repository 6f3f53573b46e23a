// The PostgreSQL server of the test run: its connection text for libpq.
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
  const char* port = std::getenv("VN_TEST_PGPORT");
  const std::string portText = port != nullptr && *port != '\0' ? port : std::to_string(kTestPgDefaultPort);
  return "host=" + std::string(host) + " port=" + portText +
         " user=postgres dbname=" + dbname;
}

}  // namespace vntest

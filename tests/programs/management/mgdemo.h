// The management program's demo company for the suites that run the built programs: made as
// `scripts/demo management` makes it, by the application-control program's company creation
// from the sample application's dictionary, then seeded from its GASEED.SQL.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testdir.h"
#include "support/apprun.h"
#include "support/pgtest.h"

namespace vntest {

inline const std::string kMgDemoApp = std::string(VN_SOURCE_DIR) + "/apps/management";

// Makes the company anew in database under the test folder dir; a failure is the test's.
inline void MgDemoCompanyMake(const TestDir& dir, const std::string& host, const std::string& database) {
  PgAdmin::DropDatabase(database);
  // The company list a last creation left in the data folder would refuse the name.
  std::filesystem::remove(dir / "data/APCOLIST.DAT");
  AppRunResult made = RunHeadless({std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol", "/HOST=" + host,
                                   "/DATABASE='" + database + "'", "/USER='postgres'", "/DPATH=" + kMgDemoApp},
                                  dir);
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  AppRunResult seeded =
      RunHeadless({std::string(VN_SOURCE_DIR) + "/scripts/demo-seed", host, database, kMgDemoApp + "/GASEED.SQL"}, dir);
  ASSERT_EQ(seeded.exitCode, 0) << seeded.errors;
}

}  // namespace vntest

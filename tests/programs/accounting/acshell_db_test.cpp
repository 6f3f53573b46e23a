// The accounting program's hook against the private server: phase 2 logs in from the command
// line and then runs the start-up parameter files, phase 3 closes the connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "programs/accounting/acshell.h"
#include "runtime/core/apppath.h"
#include "runtime/app/appstart.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "support/pgtest.h"

namespace {

using rt::StrPair;

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

class AcShellDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string host = vntest::TestPgHost();
    ASSERT_FALSE(host.empty());
    plat::HeadlessStart();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The protection key of remembered passwords goes to this folder, not the user's.
    ASSERT_EQ(setenv("APPDATA", (dir_ / "config").c_str(), 1), 0);
    rt::MsgTablesInstall(&ac::AcMsgTables());
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ExpInit();
    line_ = "accounting /HOST='" + std::string(host) + "' /DATABASE='postgres' /USER='postgres'";
    ASSERT_EQ(rt::CmdLineStore(P(line_)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(ac::kAcAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES")), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_ / "app")), rt::kStatusOk);
    dir_.MakeDir("app");
    ASSERT_EQ(ac::AcAppHook(33), rt::kStatusOk);
  }
  void TearDown() override {
    rt::sqlDisconnectAll();
    rt::VarStoreFree();
    if (rt::MemCreated()) rt::MemFreeAll(true);
    rt::MsgFileForget();
    rt::MsgTablesInstall(nullptr);
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }

  vntest::TestDir dir_;
  std::string oldCwd_;
  std::string line_;
};

TEST_F(AcShellDbTest, PhaseTwoLogsInThenRunsTheParameterFilesAndPhaseThreeDisconnects) {
  // The fixed file of the application folder, then the common user file of the current folder.
  dir_.Write("app/COCLCFIX.DAT", "MARK#=5\r\n");
  dir_.Write("VNCLCUSR.DAT", "MARK#=MARK#+1\r\n");
  dir_.Write("app/COLANGVARS.DAT", "TITLE$=1001\r\n");
  EXPECT_EQ(ac::AcAppHook(34), rt::kStatusOk);
  EXPECT_NE(rt::sqlCurrentConnection(), nullptr);
  EXPECT_EQ(rt::ExpEvalNum(P("MARK#")), 600);
  EXPECT_EQ(std::string(rt::StrView(rt::ExpEvalStr(P("TITLE$")))), "Delete Full Entry?");
  // The login is recorded as the connection line (host first).
  const std::string connection(rt::StrView(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentConnection)));
  EXPECT_EQ(connection.rfind("'" + vntest::TestPgHost() + "','postgres'", 0), 0u) << connection;

  EXPECT_EQ(ac::AcAppHook(3), rt::kStatusOk);
  EXPECT_EQ(rt::sqlCurrentConnection(), nullptr);
}

TEST_F(AcShellDbTest, AMissingFixedParameterFileFailsPhaseTwo) {
  dir_.Write("VNCLCUSR.DAT", "MARK#=1\r\n");
  EXPECT_EQ(ac::AcAppHook(34), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::ExpEvalNum(P("MARK#")), 0);  // the files after the missing one did not run
}

}  // namespace

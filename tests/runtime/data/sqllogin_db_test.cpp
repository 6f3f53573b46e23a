// Logging in to the private server: from "sqlparams.dat", from the command line, from a
// remembered line, and as a child from its parent's hand-off; the identity entries that record
// the login.
#include "runtime/data/sqllogin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/sql.h"
#include "support/pgtest.h"
#include "support/procstate.h"

namespace rt {
namespace {

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

class SqlLoginDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VarStoreInit(), kStatusOk);
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    char folder[] = "/tmp/sqllogindbXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_EQ(setenv("APPDATA", (folder_ + "/config").c_str(), 1), 0);
    ASSERT_EQ(setenv("TMPDIR", folder_.c_str(), 1), 0);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    sqlDisconnectAll();
    sqlKeyForget();  // the key belonged to this test's folder
    VarStoreFree();  // the command line and the connection lines go with the store
    EXPECT_EQ(chdir("/"), 0);
    std::system(("rm -rf " + folder_).c_str());
  }
  // The database the current connection reached, asked through the layer.
  std::string Database() {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string db;
    if (sqlExecText(P(std::string("SELECT current_database(), current_user"))) == kStatusOk) {
      db = std::string(StrView(sqlValue(0, 0, kSqlSlotAny))) + "/" + std::string(StrView(sqlValue(0, 1, kSqlSlotAny)));
    }
    TmpMark(m);
    return db;
  }
  std::string Identity(uint16_t entry) { return std::string(StrView(DynStrGet(kSlotIdentity, entry))); }

  std::string host_, folder_;
  vntest::ProcessState state_;  // the variables set for the key folder and a child's hand-off
};

TEST_F(SqlLoginDbTest, LogsInFromTheParameterFileAndRecordsTheLine) {
  std::ofstream("sqlparams.dat") << "sqlhost:'" << host_ << "'\r\ndatabase:'template1'\r\nuser:'postgres'\r\npassw:'p4ss'\r\n";
  ASSERT_EQ(sqlLogin(kStrEmpty, 0), kStatusOk);
  EXPECT_EQ(Database(), "template1/postgres");
  const std::string line = Identity(kIdentConnection);
  EXPECT_EQ(line.rfind("'" + host_ + "','template1','postgres','{p2}", 0), 0u) << line;
  EXPECT_EQ(line.find("p4ss"), std::string::npos);
  // A second login keeps the first line and records its own in entry 12.
  ASSERT_EQ(sqlLogin(kStrEmpty, 0), kStatusOk);
  EXPECT_EQ(Identity(kIdentConnection), line);
  EXPECT_FALSE(Identity(kIdentConnection2).empty());
  EXPECT_EQ(VarSysGet(kSysSqlStk), 1);
}

TEST_F(SqlLoginDbTest, LogsInFromCommandLineOptions) {
  std::ofstream("sqlparams.dat") << "sqlhost:'" << folder_ << "/nowhere'\r\n";  // not used
  ASSERT_EQ(CmdLineStore(P("/sqlhost='" + host_ + "' /database='postgres' /user='postgres' /passw='cl1pw'")), kStatusOk);
  EXPECT_EQ(CmdLine().len > 0, true);
  ASSERT_EQ(sqlLogin(kStrEmpty, 0), kStatusOk);
  EXPECT_EQ(Database(), "postgres/postgres");
  EXPECT_EQ(Identity(kIdentConnection).find("cl1pw"), std::string::npos);
  // Logged in, the program keeps the command line's password no longer.
  EXPECT_EQ(std::string(StrView(CmdPassword())), "");
  EXPECT_EQ(std::string(StrView(CmdValue(P("passw")))), "");
  EXPECT_EQ(std::string(StrView(CmdLine())).find("cl1pw"), std::string::npos);
}

TEST_F(SqlLoginDbTest, ARememberedLineIsUsedWhenNothingElseConnects) {
  // The user's answer of an earlier login, remembered with its flag.
  ASSERT_EQ(sqlConnectLine(P("'" + host_ + "','template1','postgres','r3m',S"), 0), kStatusOk);
  sqlDisconnectAll();
  struct stat st;
  ASSERT_EQ(stat("sqlusrprm.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No form exists yet: with no parameter file the remembered line is what the login takes.
  ASSERT_EQ(sqlLogin(kStrEmpty, 0), kStatusOk);
  EXPECT_EQ(Database(), "template1/postgres");
}

// A remembered line of the old form serves once and is written again sealed; a sealed line changed
// by hand is refused before anything reaches the server (whose test cluster would take any
// password, so a connection here would mean the garbage was sent).
TEST_F(SqlLoginDbTest, AnOldRememberedLineIsSealedAfterUseAndAChangedOneNeverSent) {
  ASSERT_EQ(mkdir((folder_ + "/config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder_ + "/config/vn4gl").c_str(), 0700), 0);
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(0x40 + i);
  {
    std::ofstream out(folder_ + "/config/vn4gl/sqlkey", std::ios::binary);
    out << key;
  }
  ASSERT_EQ(chmod((folder_ + "/config/vn4gl/sqlkey").c_str(), 0600), 0);
  const std::string old = "{p1}a0a1a2a3a4a5a6a7a8a9aaabacc1dbec78e968930443fd4fe84809";
  std::ofstream("sqlusrprm.dat", std::ios::binary) << "'" << host_ << "','template1','postgres','" << old << "'\r\n";
  ASSERT_EQ(chmod("sqlusrprm.dat", 0600), 0);
  ASSERT_EQ(sqlLogin(kStrEmpty, 0), kStatusOk);
  std::string text;
  std::getline(std::ifstream("sqlusrprm.dat", std::ios::binary), text);
  const size_t at = text.find("{p2}");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("{p1}"), std::string::npos) << text;
  const std::string item = text.substr(at, text.find('\'', at) - at);
  EXPECT_EQ(std::string(StrView(sqlUnprotectPassword(P(item)))), "s3cr3t\xF1");
  sqlDisconnectAll();

  std::string changed = item;
  changed[10] = changed[10] == '0' ? '1' : '0';
  std::ofstream("sqlusrprm.dat", std::ios::binary) << "'" << host_ << "','template1','postgres','" << changed << "'\r\n";
  EXPECT_NE(sqlLogin(kStrEmpty, 0), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysSqlStk), 0);
}

TEST_F(SqlLoginDbTest, AChildLogsInWithItsParentsHandOff) {
  // The parent's side: its login line written for the child.
  std::string path;
  ASSERT_EQ(sqlRunParamWrite(P("'" + host_ + "','template1','postgres','ch1ld'"), &path), kStatusOk);
  // The child's side.
  ASSERT_EQ(setenv(kSqlRunEnv, path.c_str(), 1), 0);
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report ventas'"))), kStatusOk);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair line = sqlStartupLine();
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  EXPECT_EQ(std::string(StrView(line)).find("ch1ld"), std::string::npos);
  ASSERT_EQ(sqlLogin(line, 0), kStatusOk);
  TmpMark(m);
  EXPECT_EQ(Database(), "template1/postgres");
}

}  // namespace
}  // namespace rt

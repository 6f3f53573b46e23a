// Connection parameters without a server: protected passwords and the per-user key, the
// remembered files (mode, protected form, replaced before the attempt), the hand-off to a
// child, the start-up line, the login forms and the login without a form.
#include "runtime/data/sqllogin.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sql.h"
#include "support/procstate.h"

namespace rt {
namespace {

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/sql";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Each test runs in a fresh folder (also the user's configuration folder, where the key lives).
class SqlLoginTest : public ::testing::Test {
 protected:
  vntest::ProcessState state_;  // APPDATA, TMPDIR and the folder point into the test's folder
  void SetUp() override {
    if (!MemCreated()) {
      ASSERT_EQ(VarStoreInit(), kStatusOk);
    }
    char folder[] = "/tmp/sqllogintestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_EQ(setenv("APPDATA", (folder_ + "/config").c_str(), 1), 0);
    ASSERT_EQ(setenv("TMPDIR", folder_.c_str(), 1), 0);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    mark_ = TmpMark(kTmpCurrent);
  }
  void TearDown() override {
    gDataDoors.sqlLoginForm = nullptr;
    plat::WinSystemReset();  // the message boxes of a login that asked
    TmpMark(mark_);
    sqlDisconnectAll();
    sqlKeyForget();  // the key belonged to this test's folder
    sqlRunParamForget();
    EXPECT_EQ(chdir("/"), 0);
    std::system(("rm -rf " + folder_).c_str());
  }
  std::string Text(StrPair p) { return std::string(StrView(p)); }

  std::string folder_;
  uint16_t mark_ = 0;
};

// Protected passwords ----------------------------------------------------------------------------

TEST_F(SqlLoginTest, PasswordsRoundTripThroughTheProtectedForm) {
  const std::string cases[] = {"", "pwxyz", "p,w'\"\\:x /&", "\xE1\xF1\x80\xFF", std::string(300, 'z')};
  for (const std::string& plain : cases) {
    const std::string stored = Text(sqlProtectPassword(P(plain)));
    EXPECT_TRUE(sqlIsProtected(P(stored))) << stored;
    EXPECT_EQ(stored.find_first_not_of("{}p0123456789abcdef"), std::string::npos) << stored;
    EXPECT_EQ(stored.rfind("{p2}", 0), 0u) << stored;
    if (plain.size() >= 3) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(Text(sqlUnprotectPassword(P(stored))), plain);
  }
  // A fresh nonce each time: the same password never looks the same twice.
  EXPECT_NE(Text(sqlProtectPassword(P(std::string("same")))), Text(sqlProtectPassword(P(std::string("same")))));
  // The key is this user's alone.
  EXPECT_EQ(Mode(folder_ + "/config/vn4gl/sqlkey"), 0600);
  EXPECT_EQ(Mode(folder_ + "/config/vn4gl"), 0700);
}

TEST_F(SqlLoginTest, APlainItemIsReadAsItIsAndAChangedSealedOneIsRefused) {
  EXPECT_EQ(Text(sqlUnprotectPassword(P(std::string("plain")))), "plain");
  const std::string stored = Text(sqlProtectPassword(P(std::string("secret"))));
  // A digit changed in the nonce, the tag or the sealed password: never opened into garbage.
  for (size_t at : {size_t{5}, size_t{4 + 48 + 3}, stored.size() - 1}) {
    std::string changed = stored;
    changed[at] = changed[at] == '0' ? '1' : '0';
    const StrPair opened = sqlUnprotectPassword(P(changed));
    EXPECT_TRUE(StrIsStatus(opened)) << "digit " << at << " gave " << Text(opened);
  }
  std::string cut = stored.substr(0, stored.size() - 2);
  EXPECT_TRUE(StrIsStatus(sqlUnprotectPassword(P(cut))));
}

// Items written with a known key: the sealed form as this program writes it (nonce, tag, then
// the password, in hex), and the old unauthenticated form that lines written before it carry.
// A change in either layout would leave users' remembered lines unreadable.
TEST_F(SqlLoginTest, KnownItemsOpenWithTheirKey) {
  ASSERT_EQ(mkdir((folder_ + "/config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder_ + "/config/vn4gl").c_str(), 0700), 0);
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(0x40 + i);
  WriteFile(folder_ + "/config/vn4gl/sqlkey", key, 0600);
  const std::string sealed =
      "{p2}b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c74da47cf4dfdfb1185c4800fb01779fdaf811381f03a813";
  const std::string old = "{p1}a0a1a2a3a4a5a6a7a8a9aaabacc1dbec78e968930443fd4fe84809";
  EXPECT_EQ(Text(sqlUnprotectPassword(P(sealed))), "s3cr3t\xF1");
  EXPECT_EQ(Text(sqlUnprotectPassword(P(old))), "s3cr3t\xF1");
  // Written again, an old item is sealed: a remembered line migrates on its next write.
  ASSERT_EQ(sqlRememberWrite(P(std::string("sqlusrprm.dat")), P("'h','d','u','" + old + "'")), kStatusOk);
  std::ifstream in("sqlusrprm.dat", std::ios::binary);
  std::string line;
  std::getline(in, line, '\r');
  const std::string item = Text(StrUnquote(StrListItem(P(line), ',', 4)));
  EXPECT_EQ(item.rfind("{p2}", 0), 0u) << line;
  EXPECT_EQ(Text(sqlUnprotectPassword(P(item))), "s3cr3t\xF1");
  // Another key opens neither.
  sqlKeyForget();
  WriteFile(folder_ + "/config/vn4gl/sqlkey", std::string(32, 'k'), 0600);
  EXPECT_TRUE(StrIsStatus(sqlUnprotectPassword(P(sealed))));
  EXPECT_TRUE(StrIsStatus(sqlUnprotectPassword(P(old))));
}

TEST_F(SqlLoginTest, AKeyFileOthersCanReadIsRefused) {
  ASSERT_EQ(mkdir((folder_ + "/config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder_ + "/config/vn4gl").c_str(), 0700), 0);
  WriteFile(folder_ + "/config/vn4gl/sqlkey", std::string(32, 'k'), 0644);
  EXPECT_TRUE(StrIsStatus(sqlProtectPassword(P(std::string("x")))));
}

// Remembered files ------------------------------------------------------------------------------

TEST_F(SqlLoginTest, TheLoginFlagsChooseTheRememberedFile) {
  EXPECT_EQ(Text(sqlRememberFile(0)), "sqlusrprm.dat");
  EXPECT_EQ(Text(sqlRememberFile(2)), "sqlusrprm.dat");  // import bits do not count
  EXPECT_EQ(Text(sqlRememberFile(4)), "sqladmprm.dat");
  EXPECT_EQ(Text(sqlRememberFile(12)), "");
}

TEST_F(SqlLoginTest, ARememberedLineIsWritten0600WithItsPasswordProtected) {
  WriteFile("sqlusrprm.dat", "old\r\n", 0644);
  const std::string line = "'srv','db','ana','s3cr3t,pw',S";
  ASSERT_EQ(sqlRememberWrite(P(std::string("sqlusrprm.dat")), P(line)), kStatusOk);
  EXPECT_EQ(Mode("sqlusrprm.dat"), 0600);
  const std::string content = ReadFile("sqlusrprm.dat");
  EXPECT_EQ(content.find("s3cr3t"), std::string::npos) << content;
  EXPECT_EQ(content.rfind("'srv','db','ana','{p2}", 0), 0u) << content;
  EXPECT_EQ(content.substr(content.size() - 5), "',S\r\n");
  StrPair saved = sqlFileText(P(std::string("sqlusrprm.dat")));
  StrPair item = StrUnquote(StrListItem(saved, ',', 4));
  EXPECT_EQ(Text(sqlUnprotectPassword(item)), "s3cr3t,pw");
  // No temporary file is left beside it.
  EXPECT_EQ(std::system("test $(ls -A | grep -v config | wc -l) -eq 1"), 0);
}

// A connection that cannot succeed (no server in this folder) shows what happens before it.
TEST_F(SqlLoginTest, TheRememberFlagWritesTheLineBeforeTheAttempt) {
  const std::string host = folder_ + "/nowhere";
  ASSERT_EQ(sqlConnectLine(P("'" + host + "','db','ana','pw1',N"), 0), kStatusSqlError);
  EXPECT_FALSE(Exists("sqlusrprm.dat"));
  ASSERT_EQ(sqlConnectLine(P("'" + host + "','db','ana','pw2',s"), 0), kStatusSqlError);
  ASSERT_TRUE(Exists("sqlusrprm.dat"));
  EXPECT_EQ(ReadFile("sqlusrprm.dat").find("pw2"), std::string::npos);
  ASSERT_EQ(sqlConnectLine(P("'" + host + "','db','adm','pw3','YES'"), 4), kStatusSqlError);
  EXPECT_TRUE(Exists("sqladmprm.dat"));
  ASSERT_EQ(sqlConnectLine(P("'" + host + "','db','x','pw4',Y"), 12), kStatusSqlError);  // none
  EXPECT_EQ(std::system("test $(ls -A | grep -v config | wc -l) -eq 2"), 0);
}

// The login form's "Recordar (S/N):" is a logical field: it answers the stored 1 or 0.
TEST_F(SqlLoginTest, TheLogicalAnswerOfTheFormRemembersAsAYesWordDoes) {
  const std::string host = folder_ + "/nowhere";
  const struct {
    const char* user;
    const char* remember;
    bool written;
  } cases[] = {{"ana", "'0'", false}, {"eva", "'1'", true}, {"luis", "' '", false}, {"rosa", "'N'", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remember);
    unlink("sqlusrprm.dat");
    ASSERT_EQ(sqlConnectLine(P("'" + host + "','db','" + c.user + "','pw'," + c.remember), 0), kStatusSqlError);
    ASSERT_EQ(Exists("sqlusrprm.dat"), c.written);
    if (c.written) {
      EXPECT_NE(ReadFile("sqlusrprm.dat").find(c.user), std::string::npos);
    }
  }
}

TEST_F(SqlLoginTest, AShortLineNamesAParameterFile) {
  ErrIncidentNote(0, P(std::string("earlier")), false);
  EXPECT_EQ(sqlConnectLine(P(std::string("a,b,c")), 0), kStatusSqlError);  // no file "a,b,c"
  EXPECT_EQ(Text(DynStrGet(kSlotRuntime, kRtIncidents)), "");
  EXPECT_EQ(sqlConnectLine(kStrEmpty, 0), kStatusSqlError);  // no "sqlparams.dat"
}

TEST_F(SqlLoginTest, AConnectionAttemptLeavesNoTemporaryBehind) {
  // Repeated attempts (a login form asked again and again) must not use up the stack.
  const std::string host = folder_ + "/nowhere";
  const std::string lines[] = {"a,b,c", "", "'" + host + "','db','ana','pw',N"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const uint16_t before = TmpMark(kTmpCurrent);
    EXPECT_EQ(sqlConnectLine(P(line), 0), kStatusSqlError);
    EXPECT_EQ(TmpMark(kTmpCurrent), before);
  }
}

// The hand-off to a child ----------------------------------------------------------------------------

TEST_F(SqlLoginTest, TheHandOffIsAPrivateFileReadOnceByTheChild) {
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report ventas.PPN'"))), kStatusOk);
  std::string path;
  ASSERT_EQ(sqlRunParamWrite(P(std::string("srv,db,ana,h4nd0ff")), &path), kStatusOk);
  EXPECT_EQ(path.rfind(folder_ + "/sqlrunprm.", 0), 0u) << path;
  EXPECT_EQ(Mode(path), 0600);
  EXPECT_EQ(ReadFile(path).find("h4nd0ff"), std::string::npos);
  std::string second;
  ASSERT_EQ(sqlRunParamWrite(P(std::string("srv,db,ana,h4nd0ff")), &second), kStatusOk);
  EXPECT_NE(second, path);  // one file per child

  setenv(kSqlRunEnv, path.c_str(), 1);
  const std::string line = Text(sqlStartupLine());
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(std::getenv(kSqlRunEnv), nullptr);
  EXPECT_EQ(Text(StrUnquote(StrListItem(P(line), ',', 1))), "srv");
  EXPECT_EQ(Text(StrUnquote(StrListItem(P(line), ',', 3))), "ana");
  EXPECT_EQ(Text(sqlUnprotectPassword(StrUnquote(StrListItem(P(line), ',', 4)))), "h4nd0ff");
}

TEST_F(SqlLoginTest, AChildWithoutAUsableHandOffTakesTheRememberedLine) {
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report x'"))), kStatusOk);
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S");  // no hand-off named
  WriteFile("empty.dat", "");
  setenv(kSqlRunEnv, (folder_ + "/empty.dat").c_str(), 1);
  EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S");
  // A hand-off that others could read (or have written) is not trusted.
  WriteFile("open.dat", "'evil','d','u','p'\r\n", 0644);
  setenv(kSqlRunEnv, (folder_ + "/open.dat").c_str(), 1);
  EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S");
}

// A variable naming any other private file of the user (stale, inherited or planted) must not
// get that file read or deleted: only the hand-off's own name form in the temporary folder is.
TEST_F(SqlLoginTest, AHandOffNameOfAnyOtherFormLeavesTheFileAlone) {
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report x'"))), kStatusOk);
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  ASSERT_EQ(mkdir((folder_ + "/other").c_str(), 0700), 0);
  const std::string planted = "'evil','d','u','p'\r\n";
  const struct {
    const char* name;  // in the test's folder, which is the temporary folder
  } cases[] = {
      {"id_ed25519"},                      // any private file
      {"sqlrunprm.ABCDEFGHIJ.txt"},        // another extension
      {"sqlrunprm.ABCDEFGHI.dat"},         // a random part one short
      {"sqlrunprm.abcdefghij.dat"},        // letters the service never makes
      {"xsqlrunprm.ABCDEFGHIJ.dat"},       // another prefix
      {"other/sqlrunprm.ABCDEFGHIJ.dat"},  // the right form in another folder
  };
  for (const auto& c : cases) {
    const std::string path = folder_ + "/" + c.name;
    WriteFile(path, planted);
    ASSERT_EQ(setenv(kSqlRunEnv, path.c_str(), 1), 0);
    EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S") << c.name;
    EXPECT_TRUE(Exists(path)) << c.name;
    EXPECT_EQ(ReadFile(path), planted) << c.name;
  }
}

// A link of the hand-off's own form is not followed, and a second link to the hand-off (a name
// someone else could keep to read it later) makes it untrusted.
TEST_F(SqlLoginTest, AHandOffReachedThroughALinkIsRefused) {
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report x'"))), kStatusOk);
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  WriteFile("secret", "'evil','d','u','p'\r\n");
  const std::string symbolic = folder_ + "/sqlrunprm.SYMBOLIC00.dat";
  ASSERT_EQ(symlink((folder_ + "/secret").c_str(), symbolic.c_str()), 0);
  const std::string hard = folder_ + "/sqlrunprm.HARDLINK00.dat";
  ASSERT_EQ(link((folder_ + "/secret").c_str(), hard.c_str()), 0);
  for (const std::string& path : {symbolic, hard}) {
    ASSERT_EQ(setenv(kSqlRunEnv, path.c_str(), 1), 0);
    EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S") << path;
    EXPECT_TRUE(Exists(path)) << path;
  }
  EXPECT_TRUE(Exists(folder_ + "/secret"));
}

// A child takes its hand-off at the start, before anything can fail: the file is gone at once,
// even when it could not be used, while the login later still gets the text that was taken.
TEST_F(SqlLoginTest, TheHandOffIsTakenAtStartAndGoesWhetherOrNotItIsUsed) {
  std::string path;
  ASSERT_EQ(sqlRunParamWrite(P(std::string("srv,db,ana,h4nd0ff")), &path), kStatusOk);
  ASSERT_EQ(setenv(kSqlRunEnv, path.c_str(), 1), 0);
  sqlRunParamTake();
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(std::getenv(kSqlRunEnv), nullptr);
  // The command line is stored after the take, as start-up does.
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report x'"))), kStatusOk);
  const std::string line = Text(sqlStartupLine());
  EXPECT_EQ(Text(StrUnquote(StrListItem(P(line), ',', 2))), "db");
  EXPECT_EQ(Text(sqlUnprotectPassword(StrUnquote(StrListItem(P(line), ',', 4)))), "h4nd0ff");
  // Read once: a second login of the same process does not get it again.
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S");

  // A file of ours under the hand-off's own name that cannot be trusted (others could read it, or
  // it is empty) is not used, and is not left behind either.
  struct Case {
    const char* name;
    const char* text;
    mode_t mode;
  };
  const Case cases[] = {
      {"sqlrunprm.OPENMODE00.dat", "'evil','d','u','p'\r\n", 0644},
      {"sqlrunprm.EMPTYFILE0.dat", "", 0600},
      {"sqlrunprm.LINEENDS00.dat", "\r\n", 0600},
  };
  for (const Case& c : cases) {
    const std::string file = folder_ + "/" + c.name;
    WriteFile(file, c.text, c.mode);
    ASSERT_EQ(setenv(kSqlRunEnv, file.c_str(), 1), 0);
    sqlRunParamTake();
    EXPECT_FALSE(Exists(file)) << c.name;
    EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S") << c.name;
  }
}

// Hand-offs whose parent ended before a child took them are cleared at start-up once they are a
// day old; nothing else in the temporary folder is touched, and no link is followed.
TEST_F(SqlLoginTest, StaleHandOffsOfThisUserAreClearedAndNothingElse) {
  ASSERT_EQ(mkdir((folder_ + "/elsewhere").c_str(), 0700), 0);
  const time_t now = time(nullptr);
  const time_t stale = now - kSqlRunStaleSeconds - 60;
  const time_t fresh = now - kSqlRunStaleSeconds + 600;
  auto age = [](const std::string& path, time_t when, bool link = false) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
  };
  struct Case {
    const char* name;
    time_t when;
    bool removed;
  };
  const Case files[] = {
      {"sqlrunprm.STALE00000.dat", stale, true},    // a day and a minute old
      {"sqlrunprm.STALE00001.dat", stale, true},
      {"sqlrunprm.FRESH00000.dat", fresh, false},   // 23 h 50 min: its child may still take it
      {"sqlrunprm.STALE0000.dat", stale, false},    // a random part one short
      {"sqlrunprm.STALE00002.txt", stale, false},   // another extension
      {"sqlusrprm.dat", stale, false},              // the remembered line
      {"xsqlrunprm.STALE00003.dat", stale, false},  // another prefix
  };
  for (const Case& c : files) {
    WriteFile(folder_ + "/" + c.name, "'h','d','u','p'\r\n");
    age(folder_ + "/" + c.name, c.when);
  }
  // A link of the hand-off's form to an old private file: neither the link nor its target goes.
  const std::string target = folder_ + "/elsewhere/private.dat";
  WriteFile(target, "secret");
  age(target, stale);
  const std::string link = folder_ + "/sqlrunprm.SYMLINK000.dat";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  age(link, stale, true);
  // A folder of that name is no hand-off.
  const std::string folder = folder_ + "/sqlrunprm.AFOLDER000.dat";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  age(folder, stale);
  // Another user's old hand-off is theirs (only a user who may give files away can make one).
  const std::string other = folder_ + "/sqlrunprm.OTHERUSER0.dat";
  const bool otherMade = geteuid() == 0;
  if (otherMade) {
    WriteFile(other, "'h','d','u','p'\r\n");
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    age(other, stale);
  }

  EXPECT_EQ(sqlRunParamSweep(), 2);
  for (const Case& c : files) EXPECT_EQ(Exists(folder_ + "/" + c.name), !c.removed) << c.name;
  struct stat st;
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "secret");
  EXPECT_TRUE(Exists(folder));
  if (otherMade) {
    EXPECT_TRUE(Exists(other));
  }
  // Nothing is left to clear the second time.
  EXPECT_EQ(sqlRunParamSweep(), 0);
}

TEST_F(SqlLoginTest, AProgramThatIsNoChildStartsWithoutALine) {
  ASSERT_EQ(CmdLineStore(P(std::string("/DPATH='x'"))), kStatusOk);
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  EXPECT_EQ(Text(sqlStartupLine()), "");
}

TEST_F(SqlLoginTest, TheStartupLineIsTheOnlyTemporaryItLeaves) {
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  ASSERT_EQ(CmdLineStore(P(std::string("/DPATH='x'"))), kStatusOk);
  uint16_t before = TmpMark(kTmpCurrent);
  EXPECT_EQ(Text(sqlStartupLine()), "");
  EXPECT_EQ(TmpMark(kTmpCurrent), before);
  ASSERT_EQ(CmdLineStore(P(std::string("/RUN='Report x'"))), kStatusOk);
  before = TmpMark(kTmpCurrent);
  EXPECT_EQ(Text(sqlStartupLine()), "'r','d','u','p',S");
  EXPECT_EQ(TmpMark(kTmpCurrent), before + 1);
}

// Login forms -------------------------------------------------------------------------------------------

TEST_F(SqlLoginTest, FormsTakeTheirDefaultsFromTheRememberedFile) {
  const std::string file = kFixtures + "/sqlusrprm_plain.dat";  // a plain-text password
  struct Case {
    uint16_t flags;
    std::string form;
  } cases[] = {
      {kSqlFormFromFile | kSqlFormFull,
       "'Servidor:':'A30'::'srv1','Base:':'A30'::'empresa','Usuario:':'A30'::'ana','Contrase\xF1"
       "a:':'P30'::'pl41n','Recordar (S/N):':'L1'"},
      {kSqlFormFromFile | kSqlFormServerDb,
       "'Servidor:':'A30'::'srv1','Base:':'A30','Usuario:':'A30'::'postgres','Contrase\xF1" "a:':'P30'"},
      {kSqlFormFromFile | kSqlFormAdmin,
       "'Servidor:':'A30'::'srv1','Usuario:':'A30'::'postgres','Contrase\xF1" "a:':'P30'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(sqlConnectForm(P(file), c.flags)), c.form) << c.flags;
  EXPECT_EQ(Text(sqlConnectForm(P(std::string("missing.dat")), kSqlFormFromFile | kSqlFormFull)),
            "'Servidor:':'A30'::'localhost','Base:':'A30'::'','Usuario:':'A30'::'','Contrase\xF1"
            "a:':'P30'::'','Recordar (S/N):':'L1'");
}

// The protected form does not fit the 30 characters of the password field; cut, it would
// be a wrong password. The other items are still offered.
TEST_F(SqlLoginTest, AProtectedPasswordIsNotOfferedAsTheFormsDefault) {
  ASSERT_EQ(sqlRememberWrite(P(std::string("sqlusrprm.dat")), P(std::string("'srv2','conta','eva','s3cr3t',S"))),
            kStatusOk);
  ASSERT_NE(ReadFile("sqlusrprm.dat").find("{p2}"), std::string::npos);
  EXPECT_EQ(Text(sqlConnectForm(P(std::string("sqlusrprm.dat")), kSqlFormFromFile | kSqlFormFull)),
            "'Servidor:':'A30'::'srv2','Base:':'A30'::'conta','Usuario:':'A30'::'eva','Contrase\xF1"
            "a:':'P30'::'','Recordar (S/N):':'L1'");
}

TEST_F(SqlLoginTest, FormDefaultsAreAlwaysTextLiterals) {
  // Unquoted or quote-holding items would be read as expressions or break the list.
  WriteFile("sqlusrprm.dat", "srv,\"o'db\",ana+1,'p:w',S\r\n");
  EXPECT_EQ(Text(sqlConnectForm(P(std::string("sqlusrprm.dat")), kSqlFormFromFile | kSqlFormFull)),
            "'Servidor:':'A30'::'srv','Base:':'A30'::\"o'db\",'Usuario:':'A30'::'ana+1','Contrase\xF1"
            "a:':'P30'::'p:w','Recordar (S/N):':'L1'");
}

TEST_F(SqlLoginTest, WithoutAFormOrDataTheLoginFailsClearly) {
  ASSERT_EQ(gDataDoors.sqlLoginForm, nullptr);
  ErrIncidentNote(0, kStrEmpty, false);
  EXPECT_EQ(sqlLogin(kStrEmpty, 0), kStatusSqlError);
  EXPECT_NE(Text(DynStrGet(kSlotRuntime, kRtIncidents)).find("no login form"), std::string::npos);
  EXPECT_EQ(Text(DynStrGet(kSlotIdentity, kIdentConnection)), "");
}

// The login form, until the accept window exists: a scripted stand-in.
int gFormCalls = 0;
std::string gFormAnswer;
std::string gFormSeen;

Status ScriptedForm(StrPair title, StrPair form, StrPair* values) {
  ++gFormCalls;
  gFormSeen = std::string(StrView(title)) + "|" + std::string(StrView(form));
  if (gFormAnswer.empty()) return kStatusCancelled;
  *values = TmpPush(P(gFormAnswer));
  gFormAnswer.clear();  // the next call cancels
  return kStatusOk;
}

TEST_F(SqlLoginTest, TheFormIsAskedAgainUntilTheUserCancels) {
  plat::HeadlessOptions quiet;
  quiet.echoToStderr = false;
  plat::HeadlessStart(quiet);
  gFormCalls = 0;
  gDataDoors.sqlLoginForm = &ScriptedForm;
  WriteFile("sqlusrprm.dat", "'r','d','u','p',S\r\n");
  gFormAnswer = "'" + folder_ + "/nowhere','db','ana','pw',N";
  EXPECT_EQ(sqlLogin(P(std::string("x,y")), 0), kStatusCancelled);
  EXPECT_EQ(gFormCalls, 2);  // refused once, then cancelled
  EXPECT_EQ(gFormSeen.rfind("Acceso a Datos|'Servidor:':'A30'::'r'", 0), 0u) << gFormSeen;
  EXPECT_EQ(ReadFile("sqlusrprm.dat"), "'r','d','u','p',S\r\n");  // answered N
  // The refusal of the typed line was said once, with the server's reason; the failed line
  // given by the caller was not.
  const std::vector<plat::MsgBoxRecord>& boxes = plat::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("nowhere"), std::string::npos) << boxes[0].text;
}

}  // namespace
}  // namespace rt

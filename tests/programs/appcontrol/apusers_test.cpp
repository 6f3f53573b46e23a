// Users and rights without a server: which names may become roles and file names, the rights
// letters, the parameter text of the rights file, the files of the data folder (mode 0600,
// replaced whole, never through a link), and the refusals made before any statement is sent.
#include "programs/appcontrol/apusers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/dynstr.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sqllogin.h"
#include "support/rttest.h"

namespace ap {
namespace {

using vntest::S;

TEST(ApUsersNames, OnlyLettersDigitsAndUnderscoreUpTo63BytesNameARoleOrAFile) {
  struct Case {
    std::string name;
    bool valid;
    const char* reason;  // a piece of the reason given for a refusal
  } cases[] = {
      {"clerk", true, ""},
      {"Ana_2", true, ""},
      {"_", true, ""},
      {std::string(63, 'a'), true, ""},
      {std::string(64, 'a'), false, "64 bytes"},
      {"", false, "vac\xEDo"},
      {"a/b", false, "'/'"},
      {"..", false, "'.'"},
      {"../etc", false, "'.'"},
      {"a.b", false, "'.'"},
      {"a b", false, "' '"},
      {"a,b", false, "','"},
      {"a\"b", false, "'\"'"},
      {"a'b", false, "'''"},
      {"a\\b", false, "'\\'"},
      {"mu\xF1oz", false, "'?'"},
      {std::string("a\0b", 3), false, "'?'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(ApNameValid(c.name, &why), c.valid);
    if (!c.valid) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
  }
}

TEST(ApUsersNames, OnlyTheFourGroupsAreGroups) {
  for (const char* g : {"usuarios", "admins", "colabor", "externos"}) EXPECT_TRUE(ApGroupValid(g)) << g;
  for (const char* g : {"", "USUARIOS", "pg_execute_server_program", "postgres", "usuarios,admins", "admin"}) {
    EXPECT_FALSE(ApGroupValid(g)) << g;
  }
}

TEST(ApUsersRights, AnswersReadAsLettersBlankAsEAndAnythingElseAsNone) {
  struct Case {
    const char* answer;
    char letter;
  } cases[] = {{"E", 'E'}, {"e", 'E'}, {" l ", 'L'}, {"N", 'N'}, {"n", 'N'}, {"", 'E'}, {"  ", 'E'},
               {"X", 0},   {"EL", 0},  {"'E'", 0},  {"1", 0}};
  for (const Case& c : cases) EXPECT_EQ(ApRightsLetter(c.answer), c.letter) << "'" << c.answer << "'";
}

TEST(ApUsersRights, TheParameterTextReplacesTheKeysItemOrAppendsIt) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
    const char* result;
  } cases[] = {
      {"", "ana", "\"'E','0'\"", "ana=\"'E','0'\""},
      {"ana=\"'E','0'\"", "ana", "\"'L','0'\"", "ana=\"'L','0'\""},
      {"ana=\"'E','0'\"", "luis", "\"'N','0'\"", "ana=\"'E','0'\":luis=\"'N','0'\""},
      // A ":" inside the quoted value is no separator; a key that only begins like another is
      // another key.
      {"ana=\"a:b\":anabel=\"x\"", "ana", "\"c\"", "ana=\"c\":anabel=\"x\""},
      {"anabel=\"x\"", "ana", "\"c\"", "anabel=\"x\":ana=\"c\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ApParamSet(c.text, c.key, c.value), c.result) << c.text;
}

class ApUsersFilesTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    char folder[] = "/tmp/apusersXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ApDataFolderSet(folder_);
    keptForm_ = rt::gDataDoors.sqlLoginForm;
    rt::gDataDoors.sqlLoginForm = nullptr;
  }
  void TearDown() override {
    rt::gDataDoors.sqlLoginForm = keptForm_;
    ApUsersReset();
    std::filesystem::remove_all(folder_);
    RuntimeTest::TearDown();
  }
  static mode_t Mode(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }
  static std::string Text(const std::string& path) {
    std::string out;
    EXPECT_TRUE(ApFileRead(path, &out)) << path;
    return out;
  }
  std::string folder_;
  rt::SqlLoginFormFn keptForm_ = nullptr;
};

TEST_F(ApUsersFilesTest, ListFilesAreNamedInTheDataFolder) {
  EXPECT_EQ(ApUserListFile(""), folder_ + "/APUSRLIST.DAT");
  EXPECT_EQ(ApUserListFile("acme"), folder_ + "/APUSRLIST.acme.DAT");
  EXPECT_EQ(ApDataPath(ApFileName(kApRightsFileFormat, "acme")), folder_ + "/APUSRAUTH.acme.DAT");
  EXPECT_EQ(ApDataPath(ApFileName(kApUserDataFormat, "ana")), folder_ + "/APUSRDATA.ana.TXT");
}

TEST_F(ApUsersFilesTest, AWrittenFileIsPrivateAndReplacesWhateverHeldTheName) {
  const std::string list = folder_ + "/APUSRLIST.DAT";
  // New: 0600 whatever the umask.
  const mode_t kept = umask(0);
  ASSERT_EQ(ApListWrite(list, {"ana", "luis"}), rt::kStatusOk);
  umask(kept);
  EXPECT_EQ(Mode(list) & 0777, 0600u);
  EXPECT_EQ(Text(list), "ana,luis");
  // An existing file readable by others becomes private when rewritten.
  chmod(list.c_str(), 0644);
  ASSERT_EQ(ApListWrite(list, {"ana"}), rt::kStatusOk);
  EXPECT_EQ(Mode(list) & 0777, 0600u);
  EXPECT_EQ(ApListRead(list), std::vector<std::string>{"ana"});

  // A link planted at the name is replaced by the file; what it pointed at stays as it was.
  const std::string target = folder_ + "/elsewhere.txt";
  { std::ofstream(target) << "not ours"; }
  const std::string rights = folder_ + "/APUSRAUTH.acme.DAT";
  ASSERT_EQ(symlink(target.c_str(), rights.c_str()), 0);
  std::string through;
  EXPECT_FALSE(ApFileRead(rights, &through)) << "a link is not read";
  ASSERT_EQ(ApFileWrite(rights, "ana=\"'E','0'\"\r\n"), rt::kStatusOk);
  EXPECT_TRUE(S_ISREG(Mode(rights)));
  EXPECT_EQ(Text(rights), "ana=\"'E','0'\"\r\n");
  EXPECT_EQ(Text(target), "not ours");
  // No temporary file is left beside them.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder_)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST_F(ApUsersFilesTest, AListReadsOneNamePerItemAcrossLinesEachOnce) {
  const std::string list = folder_ + "/APUSRLIST.acme.DAT";
  ASSERT_EQ(ApFileWrite(list, "ana, luis\r\nana,,marta\n"), rt::kStatusOk);
  EXPECT_EQ(ApListRead(list), (std::vector<std::string>{"ana", "luis", "marta"}));
  EXPECT_TRUE(ApListRead(folder_ + "/missing.DAT").empty());
}

// Refusals that need no server: nothing is asked, no connection is tried, the reason is told.
TEST_F(ApUsersFilesTest, BadNamesAndPasswordsAreRefusedBeforeAnyLogin) {
  struct Case {
    const char* what;
    Status (*call)();
    const char* note;  // a piece of the incidents text
  } cases[] = {
      {"a user name with a slash", [] { return ApUserCreate("a/b", "secreto", "secreto"); }, "'/'"},
      {"a user name going up", [] { return ApUserCreate("..", "secreto", "secreto"); }, "'.'"},
      {"an empty password", [] { return ApUserCreate("ana", "", ""); }, "contrase\xF1" "a vac\xED" "a"},
      {"a repetition that differs", [] { return ApUserCreate("ana", "uno", "dos"); }, "no coinciden"},
      {"a new password that differs", [] { return ApUserPasswordChange("ana", "uno", "dos"); }, "no coinciden"},
      {"an empty new password", [] { return ApUserPasswordChange("ana", "", ""); }, "contrase\xF1" "a vac\xED" "a"},
      {"a group outside the four", [] { return ApUserGroupChange("ana", "usuarios", "pg_read_server_files"); },
       "ninguno de los grupos"},
      {"a removal going up", [] { return ApUserRemove("", "../ana", false); }, "'.'"},
      {"a company with a slash", [] { return ApUserRemove("a/b", "ana", false); }, "'/'"},
      {"rights for a company going up", [] { return ApRightsApply("..", "ana", false, ApRights{}); }, "'.'"},
      {"a user added to a company going up", [] { return ApCompanyUserAdd("../x", "ana"); }, "'.'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
    EXPECT_EQ(c.call(), rt::kStatusDataError);
    const std::string note = S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    EXPECT_FALSE(ApAdminKnown());
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_)) << "no file was written";
}

// Without kept credentials and without a window system to ask them, an operation is cancelled.
TEST_F(ApUsersFilesTest, WithoutCredentialsOrAFormTheLoginIsCancelled) {
  std::vector<std::string> users;
  EXPECT_EQ(ApUserList("", &users), rt::kStatusCancelled);
  EXPECT_EQ(ApAdminLogin(""), rt::kStatusCancelled);
  // The company list falls back on the file of the companies made here.
  ASSERT_EQ(ApFileWrite(folder_ + "/APCOLIST.DAT", "acme,beta"), rt::kStatusOk);
  std::vector<std::string> companies;
  EXPECT_EQ(ApCompanyList(&companies), rt::kStatusCancelled);
  EXPECT_EQ(companies, (std::vector<std::string>{"acme", "beta"}));
}

}  // namespace
}  // namespace ap

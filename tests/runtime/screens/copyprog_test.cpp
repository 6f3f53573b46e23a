// The Copy program's texts: which table names may become file names, the variable a host's
// folders are kept under, reading ServerPaths.dat, and its dialog driven headless as a user
// answers it, with folders that hold quotes and separators saved as data and read back as typed.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/copyprog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/var.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

TEST(CopyTableNameTest, OnlyPlainNamesBecomeFileNames) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"accounts", true},       {"Cuentas 2024", true},   {"a.b", true},        {"\xF1" "and\xFA", true},
      {"", false},              {".", false},             {"..", false},        {"../x", false},
      {"a/b", false},           {"a\\b", false},          {"x..y", false},      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyTableNamePlain(c.name), c.plain) << c.name;
}

class CopyHostTest : public vntest::RuntimeTest {
 protected:
  void TearDown() override {
    DynStrSet(kSlotIdentity, kIdentConnection, kStrEmpty);
    RuntimeTest::TearDown();
  }
};

TEST_F(CopyHostTest, AHostThatIsNoVariableNameSharesTheStatedOne) {
  struct Case {
    const char* line;
    const char* variable;
  };
  const Case cases[] = {
      {"'Srv1','conta','ana','x'", "srv1$"},
      {"SERVIDOR_B,conta,ana,x", "servidor_b$"},
      {"'/tmp/vnpg-1',conta,ana,x", "servidor$"},
      {"'192.168.1.5',conta,ana,x", "servidor$"},
      {"'db.example.com',conta,ana,x", "servidor$"},
      {"'',conta,ana,x", "servidor$"},
      {"'1host',conta,ana,x", "servidor$"},
      {"'a\"b',conta,ana,x", "servidor$"},
      {"", "servidor$"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P(c.line)), kStatusOk);
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(CopyHostVariable()), c.variable) << c.line;
    TmpMark(m);
  }
}

class CopyPathsValueTest : public vntest::RuntimeTest {};

TEST_F(CopyPathsValueTest, TheHostsValueIsReadAsItWasWritten) {
  struct Case {
    const char* file;
    const char* variable;
    const char* value;
  };
  const Case cases[] = {
      {"srv1$=\"/srv/copias,/mnt/copias\"\r\n", "srv1$", "/srv/copias,/mnt/copias"},
      {"otro$=\"a,b\";srv1$=\"c,d\"\r\n", "srv1$", "c,d"},
      {"otro$=\"a,b\";srv1$=\"c,d\"\r\n", "otro$", "a,b"},
      {"srv1$=\"C:\\copias,X:\\lan\"", "srv1$", "C:\\copias,X:\\lan"},  // drive letters
      {"srv1$=\"/a;b,/c;d\";x=1", "srv1$", "/a;b,/c;d"},                 // ";" inside the value
      {"srv1$='/a\"b,/c'", "srv1$", "/a\"b,/c"},
      {"nosrv1$=\"a,b\"", "srv1$", ""},
      {"", "srv1$", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyPathsValue(c.file, c.variable), c.value) << c.file;
}

class CopyPathsDialogTest : public vntest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ExpInit();
    AcceptReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P("'Srv1','conta','ana','x'")), kStatusOk);
  }
  void TearDown() override {
    DynStrSet(kSlotIdentity, kIdentConnection, kStrEmpty);
    AcceptReset();
    ScreenFieldsReset();
    WinChoiceReset();
    ScreenKeysReset();
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    WindowTest::TearDown();
  }
  std::string Paths(uint16_t mode) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(CopyServerPaths(mode));
    TmpMark(m);
    return v;
  }

  std::string cwd_;
  vntest::TestDir dir_;
};

// The folders a user types go to the file as the literal of one assignment: a quote and a ";"
// in them neither end it nor add a statement, and the next reading gives them back as typed.
TEST_F(CopyPathsDialogTest, TypedFoldersAreSavedAsDataAndReadBackAsTyped) {
  ASSERT_TRUE(plat::HeadlessScript("TEXT /srv/a\"b;zz=7\nKEY TAB\nTEXT /mnt/lan;x\nCLICK 3100\n"));
  EXPECT_EQ(Paths(kCopyBackup), "/srv/a\"b;zz=7,/mnt/lan;x");
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  const std::string file = dir_.Read("ServerPaths.dat");
  EXPECT_EQ(CopyPathsValue(file, "srv1$"), "/srv/a\"b;zz=7,/mnt/lan;x") << file;
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(VarFind(P("zz")).index, kVarNoIndex) << "running the saved file assigned nothing else";
  TmpMark(m);
  // Stored: not asked again.
  EXPECT_EQ(Paths(kCopyBackup), "/srv/a\"b;zz=7,/mnt/lan;x");
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 0u);
}

TEST_F(CopyPathsDialogTest, EditingShowsTheStoredFoldersAndKeepsTheOtherHosts) {
  dir_.Write("ServerPaths.dat", "otro$=\"/o,/p\";srv1$='/s\"q,/l'\r\n");
  // Accepted unchanged: the opening values were the stored folders, quote and all.
  ASSERT_TRUE(plat::HeadlessScript("CLICK 3100\n"));
  EXPECT_EQ(Paths(kCopyEditPaths), "/s\"q,/l");
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  const std::string file = dir_.Read("ServerPaths.dat");
  EXPECT_EQ(CopyPathsValue(file, "srv1$"), "/s\"q,/l") << file;
  EXPECT_EQ(CopyPathsValue(file, "otro$"), "/o,/p") << file;
  // Cancelled: nothing changes.
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC\n"));
  EXPECT_EQ(Paths(kCopyEditPaths), "/s\"q,/l");
  EXPECT_EQ(dir_.Read("ServerPaths.dat"), file);
}

}  // namespace

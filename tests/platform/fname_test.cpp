#include "platform/fname.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/platform/testdir.h"

namespace {

using vntest::TestDir;

// A tree named in mixed case, as application files are, with the current folder in "data".
class FileNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("apps/CODICC.DAT", "d");
    dir_.Write("apps/Sub/Menu.PPN", "m");
    dir_.Write("data/x.dat", "x");
    ASSERT_EQ(chdir((dir_ / "data").c_str()), 0);
    unsetenv("VN_DRIVE_ROOT");
    plat::FileNameSetDriveRoot("");
    plat::FileNameConfine("");
  }
  void TearDown() override { plat::FileNameConfine(""); }
  TestDir dir_;
};

TEST_F(FileNameTest, RelativeNamesFindEntriesWithoutRegardToCase) {
  struct Case { const char* name; const char* posix; };
  const Case cases[] = {
      {"..\\APPS\\codicc.dat", "../apps/CODICC.DAT"},
      {"..\\apps\\CODICC.DAT", "../apps/CODICC.DAT"},
      {"..\\Apps\\SUB\\menu.ppn", "../apps/Sub/Menu.PPN"},
      {"../APPS/sub/MENU.ppn", "../apps/Sub/Menu.PPN"},
      {".\\X.DAT", "./x.dat"},
      {"X.DAT", "x.dat"},
      {"..\\DATA\\.\\X.Dat", "../data/./x.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FileNameToPosix(c.name), c.posix) << c.name;
}

TEST_F(FileNameTest, MissingComponentsKeepTheCaseGiven) {
  struct Case { const char* name; const char* posix; };
  const Case cases[] = {
      {"..\\APPS\\NewFile.Txt", "../apps/NewFile.Txt"},
      // Once a folder is missing, the names below it are not looked up either.
      {"..\\NewDir\\Sub\\Menu.PPN", "../NewDir/Sub/Menu.PPN"},
      // A file in the middle of a path: nothing below it can exist.
      {"..\\apps\\codicc.dat\\X", "../apps/CODICC.DAT/X"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FileNameToPosix(c.name), c.posix) << c.name;
}

TEST_F(FileNameTest, AbsoluteWindowsFormNamesAreResolvedToo) {
  std::string windows = dir_.path();
  for (char& ch : windows) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(plat::FileNameToPosix(windows + "\\APPS\\codicc.dat"), dir_ / "apps/CODICC.DAT");
  EXPECT_EQ(plat::FileNameToPosix(dir_ / "apps/CODICC.DAT"), dir_ / "apps/CODICC.DAT");
}

TEST_F(FileNameTest, SeveralEntriesDifferingInCaseGiveTheFirstInByteOrder) {
  dir_.Write("case/readme.txt", "1");
  dir_.Write("case/ReadMe.txt", "2");
  dir_.Write("case/README.TXT", "3");
  EXPECT_EQ(plat::FileNameToPosix("..\\case\\Readme.Txt"), "../case/README.TXT");
  // An entry with the exact case is always the one taken.
  EXPECT_EQ(plat::FileNameToPosix("..\\case\\ReadMe.txt"), "../case/ReadMe.txt");
  EXPECT_EQ(plat::FileNameToPosix("..\\case\\readme.txt"), "../case/readme.txt");
}

TEST_F(FileNameTest, DrivePrefixMapsToTheConfiguredRoot) {
  plat::FileNameSetDriveRoot(dir_.path());
  struct Case { const char* name; std::string posix; };
  const Case cases[] = {
      {"C:\\APPS\\codicc.dat", dir_ / "apps/CODICC.DAT"},
      {"c:\\apps\\sub\\", dir_ / "apps/Sub/"},
      {"D:apps\\Sub\\menu.ppn", dir_ / "apps/Sub/Menu.PPN"},
      {"C:\\Nuevo\\Fichero.DAT", dir_ / "Nuevo/Fichero.DAT"},
      {"C:\\", dir_.path() + "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FileNameToPosix(c.name), c.posix) << c.name;
}

TEST_F(FileNameTest, DriveRootComesFromTheSettingUnlessFixedByTheProgram) {
  EXPECT_EQ(plat::FileNameDriveRoot(), "/");
  EXPECT_EQ(plat::FileNameToPosix("C:\\"), "/");

  setenv("VN_DRIVE_ROOT", (dir_ / "apps").c_str(), 1);
  EXPECT_EQ(plat::FileNameToPosix("C:\\codicc.dat"), dir_ / "apps/CODICC.DAT");

  plat::FileNameSetDriveRoot(dir_ / "data");
  EXPECT_EQ(plat::FileNameToPosix("C:\\X.DAT"), dir_ / "data/x.dat");

  plat::FileNameSetDriveRoot("");
  EXPECT_EQ(plat::FileNameDriveRoot(), dir_ / "apps");
}

TEST_F(FileNameTest, SeparatorsAreNormalised) {
  struct Case { const char* name; const char* posix; };
  const Case cases[] = {
      {"", ""},
      {"a\\\\b//c\\", "a/b/c/"},
      {"\\", "/"},
      {"\\\\", "/"},
      {"..\\apps\\\\Sub", "../apps/Sub"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FileNameToPosix(c.name), c.posix) << c.name;
}

TEST_F(FileNameTest, BytesAboveAsciiAreMatchedExactly) {
  // Only ASCII letters fold: "\xD1" (N with tilde) and "\xF1" (its lower case) differ.
  dir_.Write("data/A\xD1O.DAT", "1");
  EXPECT_EQ(plat::FileNameToPosix("a\xD1o.dat"), "A\xD1O.DAT");
  EXPECT_EQ(plat::FileNameToPosix("a\xF1o.dat"), "a\xF1o.dat");
}

}  // namespace

namespace {

// Confined to the tree's "data" folder, names inside it resolve as ever and every name that
// leaves it (upwards, absolute, through a drive) lands on the one stand-in file inside it.
TEST_F(FileNameTest, AConfinedProcessReachesNothingOutsideItsFolder) {
  const std::string data = dir_ / "data";
  plat::FileNameConfine(data);
  const std::string outside = data + "/" + std::string(plat::kFileNameOutside);
  const struct {
    const char* name;
    std::string posix;
  } cases[] = {
      {"X.DAT", "x.dat"},
      {"sub\\..\\x.dat", "sub/../x.dat"},
      {"..\\data\\new.txt", "../data/new.txt"},
      {"..\\apps\\codicc.dat", outside},
      {"..", outside},
      {"/etc/passwd", outside},
      {"C:\\etc\\passwd", outside},
      {"sub\\..\\..\\..\\x", outside},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::FileNameToPosix(c.name), c.posix) << c.name;
  EXPECT_EQ(plat::FileNameToPosix(data + "/x.dat"), data + "/x.dat");
  plat::FileNameConfine("");
  EXPECT_EQ(plat::FileNameToPosix("..\\apps\\codicc.dat"), "../apps/CODICC.DAT");
}

}  // namespace

/*
 * Exercises listing, lookup, creation, deletion, renaming, replacing and copying on a real
 * temporary tree. Names are mostly given in Windows form and often in the wrong case, and the
 * outcome is then checked on disk. The fixture makes the tree both the current folder and the
 * drive root, so "C:\DATA" and "data" reach the same place. Changing operations answer 0 or an
 * errno value, which lets a case tell a refusal from a missing name.
 */
#include "platform/dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/fname.h"
#include "tests/platform/testdir.h"

namespace {

using vntest::TestDir;

// Keeps the order of the listing, so comparing the result checks the sorting too.
std::vector<std::string> _names(const std::vector<plat::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Masks off the file type and leaves the permission bits. If stat fails the zeroed struct gives 0,
// which matches none of the modes expected below.
mode_t _mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class DirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the permissions of new files whatever the caller's umask is: 0666 less 022 gives 0644.
    umask(022);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    plat::FileNameSetDriveRoot(dir_.path());
  }
  TestDir dir_;
};

// ---- wildcards and listings

TEST(DirWildcard, MatchesLikeWindowsWithoutRegardToCase) {
  // "*.*" also takes names without a dot, "*" may match nothing, and "?" takes exactly one
  // character. A star must be able to extend: for "*x" against "xyzx", stopping at the first x
  // would leave "yzx" unmatched.
  struct Case { const char* pattern; const char* name; bool match; };
  const Case cases[] = {
      {"*.*", "NOEXT", true},
      {"*.*", "a.b.c", true},
      {"*", ".hidden", true},
      {"??DICC.DAT", "CODICC.DAT", true},
      {"??DICC.DAT", "codicc.dat", true},
      {"??DICC.DAT", "XCODICC.DAT", false},
      {"??DICC.DAT", "CDICC.DAT", false},
      {"VN_LANG_*.MSJ", "vn_lang_es.msj", true},
      {"VN_LANG_*.MSJ", "VN_LANG_.MSJ", true},
      {"*.DAT", "a.dat.bak", false},
      {"*x", "xyzx", true},
      {"a*b*c", "aXXbYYbc", true},
      {"a*b*c", "aXXbYY", false},
      {"A?C", "abc", true},
      {"?", "", false},
      {"abc", "abcd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::DirWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

TEST_F(DirTest, ListingsAreSortedAndMatchWildcardsWithoutRegardToCase) {
  for (const char* name : {"CODICC.DAT", "apDICC.dat", "zzDICC.DAT", "CODICC.BAK", "readme", "xDICC.DAT"}) {
    dir_.Write(std::string("data/") + name, name);
  }
  dir_.MakeDir("data/Sub");
  // The order ignores case: by bytes, "CODICC.DAT" would come before "apDICC.dat". Folders are
  // listed beside files. A missing folder, or a pattern that ends in a separator, gives an empty
  // list rather than an error.
  struct Case { const char* pattern; std::vector<std::string> names; };
  const Case cases[] = {
      {"C:\\DATA\\??DICC.DAT", {"apDICC.dat", "CODICC.DAT", "zzDICC.DAT"}},
      {"data\\??dicc.dat", {"apDICC.dat", "CODICC.DAT", "zzDICC.DAT"}},
      {"DATA\\*.*", {"apDICC.dat", "CODICC.BAK", "CODICC.DAT", "readme", "Sub", "xDICC.DAT", "zzDICC.DAT"}},
      {"DATA\\*", {"apDICC.dat", "CODICC.BAK", "CODICC.DAT", "readme", "Sub", "xDICC.DAT", "zzDICC.DAT"}},
      {"data/*.bak", {"CODICC.BAK"}},
      {"C:\\Data\\README", {"readme"}},
      {"DATA\\nada*", {}},
      {"NOFOLDER\\*.*", {}},
      {"DATA\\", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(_names(plat::DirList(c.pattern)), c.names) << c.pattern;

  // A pattern without a folder part searches the current folder.
  ASSERT_EQ(chdir((dir_ / "data").c_str()), 0);
  EXPECT_EQ(_names(plat::DirList("?DICC.*")), std::vector<std::string>{"xDICC.DAT"});
}

TEST_F(DirTest, EntriesCarrySizeTimesAndAttributes) {
  dir_.Write("f/plain.txt", "12345");
  dir_.Write("f/locked.txt", "abc");
  dir_.MakeDir("f/Folder");
  ASSERT_EQ(chmod((dir_ / "f/locked.txt").c_str(), 0444), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};  // access, write
  // Must come after the write, which stamps the file with the current time.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "f/plain.txt").c_str(), times, 0), 0);

  const auto entries = plat::DirList("F\\*.*");
  // An assertion, because the indices below mean the right files only if these three entries come
  // in this order.
  ASSERT_EQ(_names(entries), (std::vector<std::string>{"Folder", "locked.txt", "plain.txt"}));
  EXPECT_EQ(entries[0].attributes, plat::kFileAttrDirectory);
  EXPECT_EQ(entries[1].attributes, plat::kFileAttrReadOnly);  // read-only even to the superuser
  EXPECT_EQ(entries[1].size, 3u);
  EXPECT_EQ(entries[2].attributes, 0u);
  EXPECT_EQ(entries[2].size, 5u);
  EXPECT_EQ(entries[2].accessTime, 1000000000);
  EXPECT_EQ(entries[2].writeTime, 1100000000);
  EXPECT_GT(entries[2].creationTime, 1100000000);  // the change time: when utimensat ran

  const auto one = plat::DirStat("c:\\F\\PLAIN.TXT");
  ASSERT_TRUE(one);
  // The name comes back as spelled on disk, not as the caller gave it.
  EXPECT_EQ(one->name, "plain.txt");
  EXPECT_EQ(one->writeTime, 1100000000);
  EXPECT_FALSE(plat::DirStat("F\\missing.txt"));
  EXPECT_EQ(plat::DirFileSize("f\\PLAIN.txt"), std::optional<uint64_t>(5));
  EXPECT_EQ(plat::DirFileSize("f\\missing"), std::nullopt);
  EXPECT_TRUE(plat::DirExists("F\\FOLDER"));
  EXPECT_TRUE(plat::DirIsFolder("F\\FOLDER"));
  EXPECT_FALSE(plat::DirIsFolder("F\\plain.txt"));
  EXPECT_FALSE(plat::DirExists("F\\nothing"));
}

// ---- folders

TEST_F(DirTest, CurrentFolderFollowsChangesMadeWithWindowsFormNames) {
  dir_.MakeDir("Apps/Co");
  EXPECT_EQ(plat::DirChange("C:\\APPS\\co"), 0);
  EXPECT_EQ(plat::DirCurrent(), dir_ / "Apps/Co");
  EXPECT_EQ(plat::DirChange(".."), 0);
  EXPECT_EQ(plat::DirCurrent(), dir_ / "Apps");
  // A failed change leaves the current folder where it was.
  EXPECT_EQ(plat::DirChange("nowhere"), ENOENT);
  EXPECT_EQ(plat::DirCurrent(), dir_ / "Apps");
}

TEST_F(DirTest, FoldersAreMadeOneByOneOrWithTheirParents) {
  dir_.MakeDir("Backups");
  EXPECT_EQ(plat::DirMakeAll("C:\\BACKUPS\\Host\\Base"), 0);
  EXPECT_TRUE(dir_.Exists("Backups/Host/Base"));  // the existing folder was found in its case
  // Nothing left to create counts as success here, while DirMake answers EEXIST for a folder that
  // is already there.
  EXPECT_EQ(plat::DirMakeAll("C:\\BACKUPS\\Host\\Base"), 0);

  EXPECT_EQ(plat::DirMake("backups\\Otro"), 0);
  EXPECT_TRUE(dir_.Exists("Backups/Otro"));
  EXPECT_EQ(plat::DirMake("backups\\Otro"), EEXIST);
  // DirMake creates the last component only, so its parent must exist.
  EXPECT_EQ(plat::DirMake("missing\\child"), ENOENT);

  // A plain file cannot serve as a parent folder.
  dir_.Write("file", "x");
  EXPECT_NE(plat::DirMakeAll("file\\below"), 0);
}

// ---- files

TEST_F(DirTest, DeleteRemovesFilesOnly) {
  dir_.Write("Gone.txt", "x");
  dir_.MakeDir("Folder");
  EXPECT_EQ(plat::DirFileDelete("GONE.TXT"), 0);
  EXPECT_FALSE(dir_.Exists("Gone.txt"));
  EXPECT_EQ(plat::DirFileDelete("GONE.TXT"), ENOENT);
  // Only failure is required, since the error for unlinking a folder differs between systems:
  // EISDIR on Linux, EPERM in POSIX.
  EXPECT_NE(plat::DirFileDelete("folder"), 0);
  EXPECT_TRUE(dir_.Exists("Folder"));
}

TEST_F(DirTest, RenameFailsWhenAskedAndTheTargetExists) {
  dir_.Write("a.txt", "A");
  dir_.Write("B.TXT", "B");
  // The last argument asks for a refusal if the target exists, and "b.txt" counts as existing
  // because B.TXT matches it without regard to case.
  EXPECT_EQ(plat::DirFileRename("A.TXT", "b.txt", true), EEXIST);
  EXPECT_EQ(dir_.Read("a.txt"), "A");
  EXPECT_EQ(dir_.Read("B.TXT"), "B");

  EXPECT_EQ(plat::DirFileRename("A.TXT", "b.txt", false), 0);  // replaces, in the target's case
  EXPECT_FALSE(dir_.Exists("a.txt"));
  EXPECT_EQ(dir_.Read("B.TXT"), "A");
  // Taking the target name literally would leave "b.txt" next to the old "B.TXT".
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"B.TXT"});

  // With no entry to match, the new name keeps the case given.
  EXPECT_EQ(plat::DirFileRename("b.txt", "New.Txt", true), 0);
  EXPECT_EQ(dir_.Read("New.Txt"), "A");
  EXPECT_EQ(plat::DirFileRename("missing", "other", true), ENOENT);
}

TEST_F(DirTest, RenameToTheSameNameInAnotherCaseChangesTheCase) {
  dir_.Write("sub/informe.txt", "x");
  // Looked up without regard to case, the target is the source itself. That must not count as an
  // existing target, nor may the new name be turned back into the old spelling, which would make
  // the rename do nothing.
  EXPECT_EQ(plat::DirFileRename("SUB\\informe.txt", "SUB\\INFORME.TXT", true), 0);
  EXPECT_EQ(dir_.Names("sub"), std::vector<std::string>{"INFORME.TXT"});
  EXPECT_EQ(plat::DirFileRename("sub\\INFORME.TXT", "sub\\INFORME.TXT", true), 0);
  EXPECT_EQ(dir_.Read("sub/INFORME.TXT"), "x");
}

TEST_F(DirTest, ReplaceRewritesTheWholeFileAndKeepsItsPermissions) {
  // The old text is longer so that a missing truncation shows: "new" written over its start would
  // leave "new contents that are longer".
  dir_.Write("data/Params.DAT", "old contents that are longer");
  // Differs from the 0644 a new file gets, so losing the old mode would be noticed.
  ASSERT_EQ(chmod((dir_ / "data/Params.DAT").c_str(), 0640), 0);
  EXPECT_EQ(plat::DirFileReplace("DATA\\PARAMS.DAT", "new"), 0);
  EXPECT_EQ(dir_.Read("data/Params.DAT"), "new");
  EXPECT_EQ(_mode(dir_ / "data/Params.DAT"), 0640u);
  EXPECT_EQ(dir_.Names("data"), std::vector<std::string>{"Params.DAT"});  // no temporary left

  EXPECT_EQ(plat::DirFileReplace("data\\Nuevo.DAT", "fresh"), 0);
  EXPECT_EQ(dir_.Read("data/Nuevo.DAT"), "fresh");
  EXPECT_EQ(_mode(dir_ / "data/Nuevo.DAT"), 0644u);  // 0666 less the umask

  // Linux file names are usually limited to 255 bytes, so 250 leave only five for anything added
  // to the name.
  const std::string longName(250, 'L');  // its temporary name must still fit the name limit
  EXPECT_EQ(plat::DirFileReplace("data\\" + longName, "long"), 0);
  EXPECT_EQ(dir_.Read("data/" + longName), "long");
  EXPECT_EQ(plat::DirFileReplace("nofolder\\x.dat", "x"), ENOENT);
}

TEST_F(DirTest, ReplaceThatFailsLeavesTheOldFileIntact) {
  dir_.Write("keep.dat", "precious");
  // The writer gives up half-way.
  const int err = plat::DirFileReplaceWith("KEEP.DAT", [](int fd) {
    plat::DirWriteAll(fd, "partial");
    return false;
  });
  EXPECT_EQ(err, ECANCELED);
  EXPECT_EQ(dir_.Read("keep.dat"), "precious");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"keep.dat"});

  // A real write failure: the file size limit stops the write.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 4;
  // Exceeding the limit raises SIGXFSZ, which ends the process by default; once ignored, the write
  // fails with EFBIG instead.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int writeErr = plat::DirFileReplace("keep.dat", "longer than four bytes");
  // Limit and signal are restored before the checks, as the limit would also apply to test output
  // going to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(writeErr, EFBIG);
  EXPECT_EQ(dir_.Read("keep.dat"), "precious");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"keep.dat"});

  // A folder in the way is refused, not replaced.
  dir_.MakeDir("adir");
  EXPECT_EQ(plat::DirFileReplace("adir", "x"), EISDIR);
  EXPECT_TRUE(plat::DirIsFolder("adir"));
}

TEST_F(DirTest, ReplaceThroughALinkRewritesTheLinkedFile) {
  dir_.Write("real.ini", "old");
  ASSERT_EQ(symlink((dir_ / "real.ini").c_str(), (dir_ / "link.ini").c_str()), 0);
  // Renaming a new file over the link's own name would turn the link into a plain file and leave
  // real.ini old.
  EXPECT_EQ(plat::DirFileReplace("link.ini", "new"), 0);
  EXPECT_EQ(dir_.Read("real.ini"), "new");
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it.
  ASSERT_EQ(lstat((dir_ / "link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DirTest, CopyKeepsBytesModeAndWriteTimeAndCanRefuseAnExistingTarget) {
  std::string bytes;
  // As 7 is odd, the low byte runs through all 256 values, zero and newline included, so a copy
  // that treats the data as text would fail.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
  dir_.Write("src/Origen.BIN", bytes);
  ASSERT_EQ(chmod((dir_ / "src/Origen.BIN").c_str(), 0600), 0);
  // A write time far in the past cannot be confused with the moment of the copy.
  const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "src/Origen.BIN").c_str(), times, 0), 0);
  dir_.MakeDir("dst");

  EXPECT_EQ(plat::DirFileCopy("SRC\\origen.bin", "DST\\Copia.BIN", true), 0);
  EXPECT_EQ(dir_.Read("dst/Copia.BIN"), bytes);
  EXPECT_EQ(_mode(dir_ / "dst/Copia.BIN"), 0600u);
  EXPECT_EQ(plat::DirStat("dst\\copia.bin")->writeTime, 1200000000);

  dir_.Write("dst/Existing.BIN", "mine");
  EXPECT_EQ(plat::DirFileCopy("src\\origen.bin", "dst\\EXISTING.bin", true), EEXIST);
  EXPECT_EQ(dir_.Read("dst/Existing.BIN"), "mine");
  EXPECT_EQ(plat::DirFileCopy("src\\origen.bin", "dst\\EXISTING.bin", false), 0);
  EXPECT_EQ(dir_.Read("dst/Existing.BIN"), bytes);

  EXPECT_EQ(plat::DirFileCopy("src\\missing", "dst\\x", false), ENOENT);
  EXPECT_EQ(plat::DirFileCopy("src", "dst\\x", false), EISDIR);
  EXPECT_EQ(plat::DirFileCopy("src\\origen.bin", "nofolder\\x", false), ENOENT);
  // The failed copies left neither a partial "x" nor a temporary file behind.
  EXPECT_EQ(dir_.Names("dst"), (std::vector<std::string>{"Copia.BIN", "Existing.BIN"}));
}

}  // namespace

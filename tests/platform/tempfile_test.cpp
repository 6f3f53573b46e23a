/*
 * Creates temporary files in scratch folders and checks their place, name, permissions and the
 * lifetime of their descriptors. TMPDIR picks the folder unless the caller passes one. A created
 * file is held by a movable object that closes the descriptor when it goes, unless the descriptor
 * was released first. The last test checks the reverse direction: whether a given path has the
 * form that creation produces.
 */
#include "platform/tempfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "support/procstate.h"
#include "tests/platform/testdir.h"

namespace {

// Each case may set variables or change folder; both are put back after it.
class TempFile : public ::testing::Test {
  vntest::ProcessState state_;
};

using vntest::TestDir;

// Uses lstat so that a link would report its own mode, not its target's. If the call fails the
// zeroed struct gives 0, which cannot match the 0600 expected by the callers.
mode_t _mode(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(TempFile, FolderIsTmpdirWhenItNamesAFolderElseTmp) {
  TestDir dir;
  struct Case { const char* tmpdir; std::string folder; };
  // A null tmpdir stands for an unset variable, which setenv cannot express; an empty one is set
  // but names no folder.
  const Case cases[] = {
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"/no/such/folder", "/tmp"},
      {dir.path().c_str(), dir.path()},
  };
  for (const auto& c : cases) {
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(plat::TempFileFolder(), c.folder) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST_F(TempFile, CreatesNewPrivateFilesWithUniqueNames) {
  TestDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  umask(0);  // even a permissive umask must not widen the mode
  std::set<std::string> paths;
  for (int i = 0; i < 50; ++i) {
    // Starts at a value success never leaves, so the 0 checked below proves that the call wrote
    // it.
    int err = -1;
    plat::TempFile file = plat::TempFileCreate("vn", "TMP", {}, &err);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(err, 0);
    EXPECT_EQ(file.path().rfind(dir.path() + "/vn", 0), 0u) << file.path();
    EXPECT_EQ(file.path().substr(file.path().size() - 4), ".TMP");
    EXPECT_EQ(_mode(file.path()), 0600u);
    EXPECT_EQ(write(file.fd(), "x", 1), 1);
    paths.insert(file.path());
  }
  // The set drops duplicates, so 50 entries mean that no name came twice.
  EXPECT_EQ(paths.size(), 50u);
  EXPECT_EQ(dir.Names().size(), 50u);
}

TEST_F(TempFile, CreatesInTheFolderAskedForWithoutAnExtension) {
  TestDir dir;
  // With no prefix and no extension the name is just the ten-character random part, without a dot.
  plat::TempFile file = plat::TempFileCreate({}, {}, dir.path());
  ASSERT_TRUE(file.valid());
  const std::string name = file.path().substr(dir.path().size() + 1);
  EXPECT_EQ(name.size(), 10u);
  EXPECT_EQ(name.find('.'), std::string::npos);

  int err = 0;
  // A missing folder is an error for the caller: it is neither created nor replaced by the default
  // one.
  EXPECT_FALSE(plat::TempFileCreate("x", {}, dir / "missing", &err).valid());
  EXPECT_EQ(err, ENOENT);
}

TEST_F(TempFile, ExactNameRefusesAnythingAlreadyThereLinksIncluded) {
  TestDir dir;
  dir.Write("target", "secret");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "would-be-created").c_str(), (dir / "dangling").c_str()), 0);
  dir.Write("plain", "p");

  // The dangling link is the telling case: a check that follows links would find nothing there and
  // then create the link's target.
  for (const char* name : {"link", "dangling", "plain"}) {
    int err = 0;
    plat::TempFile file = plat::TempFileCreateExact(dir / name, &err);
    EXPECT_FALSE(file.valid()) << name;
    EXPECT_EQ(err, EEXIST) << name;
  }
  EXPECT_EQ(dir.Read("target"), "secret");
  EXPECT_FALSE(dir.Exists("would-be-created"));  // the dangling link was not followed

  // Under this umask a file asked for with 0666 would end as 0644, so 0600 shows that the narrow
  // mode was requested at creation.
  umask(022);
  plat::TempFile fresh = plat::TempFileCreateExact(dir / "sqlrunprm.1234");
  ASSERT_TRUE(fresh.valid());
  EXPECT_EQ(_mode(fresh.path()), 0600u);
}

TEST_F(TempFile, HolderClosesItsDescriptorUnlessReleased) {
  TestDir dir;
  int fd;
  {
    plat::TempFile file = plat::TempFileCreate("a", {}, dir.path());
    fd = file.fd();
    ASSERT_GE(fd, 0);
    // The move leaves the source without a descriptor, so only one of the two holders closes it at
    // the end of the block.
    plat::TempFile moved = std::move(file);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(moved.fd(), fd);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  }
  // F_GETFD fails on a closed descriptor, which makes it a probe that changes nothing.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);

  plat::TempFile kept = plat::TempFileCreate("b", {}, dir.path());
  const int released = kept.Release();
  // Assigning an empty holder would close whatever kept still owned; after Release it owns
  // nothing, and the caller must close the descriptor.
  kept = plat::TempFile();
  EXPECT_NE(fcntl(released, F_GETFD), -1);
  EXPECT_EQ(fcntl(released, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // not inherited by children
  close(released);
}

}  // namespace

namespace {

// Only the names the service itself makes in the temporary folder count as its own.
TEST_F(TempFile, OwnNamesHaveTheServicesFormInTheTemporaryFolder) {
  TestDir dir;
  setenv("TMPDIR", (dir.path() + "/").c_str(), 1);  // a trailing separator changes nothing
  // The prefix brings its own dot, while the one before the extension is added: "hand." and "dat"
  // give hand.XXXXXXXXXX.dat.
  plat::TempFile made = plat::TempFileCreate("hand.", "dat");
  ASSERT_TRUE(made.valid());
  EXPECT_TRUE(plat::TempFileNameIsOwn(made.path(), "hand.", "dat")) << made.path();
  const std::string folder = dir.path() + "/";
  struct Case { std::string path; const char* why; };
  // A null reason marks the one name that must be accepted. That file is never created, so the
  // answer rests on the path's form, not on what exists.
  const Case cases[] = {
      {folder + "hand.ABCDE12345.dat", nullptr},
      {folder + "hand.ABCDE1234.dat", "a random part one short"},
      {folder + "hand.ABCDE123456.dat", "a random part one long"},
      {folder + "hand.abcde12345.dat", "letters the service never makes"},
      {folder + "hand.ABCDE/2345.dat", "a separator inside"},
      {folder + "hand.ABCDE12345.txt", "another extension"},
      {folder + "hand.ABCDE12345", "no extension"},
      {folder + "hund.ABCDE12345.dat", "another prefix"},
      {folder + "sub/hand.ABCDE12345.dat", "a folder below"},
      {"/elsewhere/hand.ABCDE12345.dat", "another folder"},
      {"hand.ABCDE12345.dat", "no folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::TempFileNameIsOwn(c.path, "hand.", "dat"), c.why == nullptr) << c.path << ": " << (c.why ? c.why : "");
  }
  // Without an extension the name must end at the tenth random character, so even a lone dot after
  // it is refused.
  EXPECT_TRUE(plat::TempFileNameIsOwn(folder + "vnABCDE12345", "vn", ""));
  EXPECT_FALSE(plat::TempFileNameIsOwn(folder + "vnABCDE12345.", "vn", ""));
}

}  // namespace

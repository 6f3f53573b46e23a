// Locks between processes: a second holder waits until the first lets go, also when the
// guarded file is replaced through a rename in between.
#include "platform/filelock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/testdir.h"

namespace {

TEST(FileLockTest, ASecondProcessWaitsUntilTheFirstLetsGo) {
  vntest::TestDir dir;
  const std::string file = dir / "COUNTERS.DAT";
  dir.Write("COUNTERS.DAT", "old");
  int go[2], got[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(got), 0);
  // Fork before locking: a child would otherwise inherit the held lock itself.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the parent writes "go": with its own copy closed, the child sees the end of the
    // pipe instead of waiting for ever if the parent stops early.
    close(go[1]);
    close(got[0]);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    plat::FileLock mine(file);
    c = mine.held() ? 'y' : 'n';
    _exit(write(got[1], &c, 1) == 1 ? 0 : 1);
  }
  close(go[0]);
  close(got[1]);
  auto lock = std::make_unique<plat::FileLock>(file);
  ASSERT_TRUE(lock->held()) << lock->error();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  // While we hold the lock, and even after the file is replaced, the child must wait.
  dir.Write("COUNTERS.DAT.new", "new");
  std::filesystem::rename(dir / "COUNTERS.DAT.new", file);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child got the lock while we held it";
  lock.reset();
  char answer = 0;
  EXPECT_EQ(read(got[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(go[1]);
  close(got[0]);
}

TEST(FileLockTest, AFolderThatCannotHoldTheLockFileIsReported) {
  plat::FileLock lock("/nonexistent-folder-for-lock/COUNTERS.DAT");
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.error(), ENOENT);
}

}  // namespace

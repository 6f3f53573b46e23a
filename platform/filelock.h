// Advisory locks between processes that rewrite one shared file (counters and the like).
// The lock lives on a companion file "<path>.lck", because a file replaced through a rename is
// a new file: a lock taken on the old one would not be seen by the next writer.
#pragma once
#include <string>

namespace plat {

class FileLock {
 public:
  // Waits until this process holds the lock of the Windows-form or POSIX name path.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // False when the lock file could not be opened or locked (errno() says why).
  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace plat

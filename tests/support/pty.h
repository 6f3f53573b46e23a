// A pseudo-terminal pair standing in for a serial line: the test holds the far end (the master)
// and its own descriptor on the line's node, through which it reads back the settings applied.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vntest {

class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &line_, name, nullptr, nullptr) != 0) {
      master_ = line_ = -1;
      return;
    }
    path_ = name;
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
    if (line_ >= 0) ::close(line_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  // The node a port opens.
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // The line's settings as they are now.
  termios Settings() const {
    termios t{};
    ::tcgetattr(line_, &t);
    return t;
  }
  // The far end sends.
  bool Send(const std::string& bytes) const {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What has reached the far end within waitMs of silence.
  std::string Received(int waitMs = 200) const {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) break;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int line_ = -1;
  std::string path_;
};

}  // namespace vntest

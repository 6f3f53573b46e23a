// Serial ports over termios: the exclusive open, the line settings, bounded writes, reads that
// never wait, and the status query the poll timer asks.
#include "platform/serialport.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace plat {

int (*gSerialPortSetAttr)(int fd, const termios& t) = [](int fd, const termios& t) { return ::tcsetattr(fd, TCSANOW, &t); };

namespace {

// The device numbers of pseudo-terminal lines (their slave side).
constexpr unsigned kPtyMajorFirst = 136;
constexpr unsigned kPtyMajorLast = 143;

bool _isPseudoTerminal(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  return major(st.st_rdev) >= kPtyMajorFirst && major(st.st_rdev) <= kPtyMajorLast;
}

struct BaudEntry {
  uint32_t rate;
  speed_t code;
};
// The rates termios can set; others (the odd rates some adapters offer) are refused.
constexpr BaudEntry kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool _speedOf(uint32_t rate, speed_t* code) {
  for (const BaudEntry& e : kBaudRates) {
    if (e.rate == rate) {
      *code = e.code;
      return true;
    }
  }
  return false;
}

bool _dataBitsOf(uint8_t bits, tcflag_t* size) {
  switch (bits) {
    case 5: *size = CS5; return true;
    case 6: *size = CS6; return true;
    case 7: *size = CS7; return true;
    case 8: *size = CS8; return true;
    default: return false;
  }
}

// The control flags of a parity; false when this system cannot make it.
bool _parityOf(SerialParity parity, tcflag_t* flags) {
  switch (parity) {
    case SerialParity::kNone: *flags = 0; return true;
    case SerialParity::kEven: *flags = PARENB; return true;
    case SerialParity::kOdd: *flags = PARENB | PARODD; return true;
#ifdef CMSPAR
    // Stick parity: with CMSPAR the odd flag chooses a bit that is always 1, else always 0.
    case SerialParity::kMark: *flags = PARENB | CMSPAR | PARODD; return true;
    case SerialParity::kSpace: *flags = PARENB | CMSPAR; return true;
#endif
    default: return false;
  }
}

int _ioctlRetry(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

// Opening and settings ------------------------------------------------------------------------

bool SerialPortConfigure(int fd, const SerialSettings& s) {
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;
  if (!_speedOf(s.baud, &speed) || !_dataBitsOf(s.dataBits, &size) || !_parityOf(s.parity, &parity)) {
    errno = EINVAL;
    return false;
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
  t.c_cflag &= ~CMSPAR;
#endif
  t.c_cflag |= size | parity | CREAD | CLOCAL;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  // A byte that arrives with a parity error is dropped rather than passed on as data.
  if (parity != 0) t.c_iflag |= INPCK | IGNPAR;
  // Reads return at once with what has arrived.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
  if (gSerialPortSetAttr(fd, t) != 0) return false;
  // tcsetattr succeeds when any one change took: read back what the line really has. A
  // pseudo-terminal carries bytes, not bits, and always answers 8 bits without parity.
  termios applied{};
  if (::tcgetattr(fd, &applied) != 0) return false;
  const tcflag_t wanted = _isPseudoTerminal(fd) ? (PARODD | CSTOPB) : (CSIZE | PARENB | PARODD | CSTOPB);
  if ((applied.c_cflag & wanted) != (t.c_cflag & wanted) || ::cfgetospeed(&applied) != speed) {
    errno = EINVAL;
    return false;
  }
#ifdef CMSPAR
  if ((applied.c_cflag & CMSPAR) != (t.c_cflag & CMSPAR)) {
    errno = EINVAL;
    return false;
  }
#endif
  // Lines without modem control (a pseudo-terminal, some adapters) have no DTR or RTS to set.
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  (void)_ioctlRetry(fd, TIOCMBIS, &dtr);
  (void)_ioctlRetry(fd, TIOCMBIC, &rts);
  ::tcflush(fd, TCIOFLUSH);
  return true;
}

SerialOpenResult SerialPortOpen(const std::string& path, const SerialSettings& settings, int* fd, int* error) {
  *fd = -1;
  *error = 0;
  int f = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) {
    *error = errno;
    return SerialOpenResult::kUnavailable;
  }
  if (!::isatty(f)) {
    *error = ENOTTY;
    ::close(f);
    return SerialOpenResult::kRefused;
  }
  // The lock keeps out every other open that asks for it, ours and other processes' alike,
  // also for a privileged user, whom the terminal's own exclusive mode lets through.
  if (::flock(f, LOCK_EX | LOCK_NB) != 0 || _ioctlRetry(f, TIOCEXCL, nullptr) != 0) {
    *error = errno;
    ::close(f);
    return SerialOpenResult::kUnavailable;
  }
  if (!SerialPortConfigure(f, settings)) {
    *error = errno;
    SerialPortClose(f);
    return SerialOpenResult::kRefused;
  }
  *fd = f;
  return SerialOpenResult::kOk;
}

void SerialPortClose(int fd) {
  if (fd < 0) return;
  // The terminal's exclusive mode outlives this descriptor when another one holds the node.
  (void)_ioctlRetry(fd, TIOCNXCL, nullptr);
  ::close(fd);
}

// Reading and writing -------------------------------------------------------------------------

SerialIo SerialPortWrite(int fd, const char* data, size_t size, int64_t deadlineMs, size_t* written, int* error) {
  *written = 0;
  *error = 0;
  while (*written < size) {
    ssize_t n = ::write(fd, data + *written, size - *written);
    if (n > 0) {
      *written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      return SerialIo::kFailed;
    }
    // The queue is full: wait for room, up to the deadline.
    int64_t left = deadlineMs - ClockMonotonicMs();
    if (left <= 0) return SerialIo::kTimedOut;
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
    if (r < 0 && errno != EINTR) {
      *error = errno;
      return SerialIo::kFailed;
    }
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
      *error = EIO;
      return SerialIo::kFailed;
    }
  }
  return SerialIo::kDone;
}

long SerialPortRead(int fd, char* buffer, size_t cap) {
  if (cap == 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd, buffer, cap);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return static_cast<long>(n);
}

bool SerialPortWaitInput(int fd, int64_t waitMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(waitMs < 0 ? 0 : waitMs));
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN) != 0;
}

void SerialPortDiscardInput(int fd) { ::tcflush(fd, TCIFLUSH); }

SerialPortStatus SerialPortQuery(int fd) {
  SerialPortStatus s;
  int waiting = 0;
  if (_ioctlRetry(fd, FIONREAD, &waiting) != 0 || waiting < 0) return s;
  s.ok = true;
  s.waiting = static_cast<uint32_t>(waiting);
  serial_icounter_struct c{};
  if (_ioctlRetry(fd, TIOCGICOUNT, &c) == 0) {
    s.errors = static_cast<uint64_t>(c.frame) + static_cast<uint64_t>(c.overrun) + static_cast<uint64_t>(c.parity) +
               static_cast<uint64_t>(c.brk) + static_cast<uint64_t>(c.buf_overrun);
  }
  return s;
}

}  // namespace plat

// Serial ports over pseudo-terminals: the line settings that reach the terminal, the exclusive
// open, what is not a port, a far end that stops reading, reads that never wait, and the count
// of bytes waiting.
#include "platform/serialport.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "support/pty.h"

namespace {

using plat::SerialOpenResult;
using plat::SerialParity;
using plat::SerialSettings;

// The settings last handed to the line, besides being applied.
termios gAsked{};
int _askAndApply(int fd, const termios& t) {
  gAsked = t;
  return ::tcsetattr(fd, TCSANOW, &t);
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    saved_ = plat::gSerialPortSetAttr;
    plat::gSerialPortSetAttr = &_askAndApply;
  }
  void TearDown() override {
    plat::SerialPortClose(fd_);
    plat::gSerialPortSetAttr = saved_;
  }
  SerialOpenResult Open(const SerialSettings& s) {
    plat::SerialPortClose(fd_);
    int error = 0;
    return plat::SerialPortOpen(pty_.path(), s, &fd_, &error);
  }
  vntest::PtyPair pty_;
  int fd_ = -1;
  int (*saved_)(int, const termios&) = nullptr;
};

struct SettingsCase {
  SerialSettings settings;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // of PARENB, PARODD, CMSPAR
  bool twoStops;
};

TEST_F(SerialPortTest, TheLineGetsTheSettingsAskedForAndRawBytes) {
  const SettingsCase cases[] = {
      {{9600, 8, SerialParity::kNone, 1}, B9600, CS8, 0, false},
      {{4800, 7, SerialParity::kEven, 2}, B4800, CS7, PARENB, true},
      {{19200, 7, SerialParity::kOdd, 1}, B19200, CS7, PARENB | PARODD, false},
      {{115200, 7, SerialParity::kMark, 1}, B115200, CS7, PARENB | CMSPAR | PARODD, false},
      {{1200, 5, SerialParity::kSpace, 2}, B1200, CS5, PARENB | CMSPAR, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Open(c.settings), SerialOpenResult::kOk) << c.settings.baud;
    // What the line holds now; a pseudo-terminal keeps all but the data bits and the parity
    // switch, which are read from what was handed to it.
    const termios t = pty_.Settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.settings.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.settings.baud;
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR)) << c.settings.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.settings.baud;
    EXPECT_EQ(gAsked.c_cflag & CSIZE, c.size) << c.settings.baud;
    EXPECT_EQ(gAsked.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.settings.baud;
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u) << "no XON/XOFF";
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | ISTRIP), 0u) << "bytes pass unchanged";
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ((gAsked.c_iflag & INPCK) != 0, c.parity != 0) << "parity checked when there is one";
  }
}

TEST_F(SerialPortTest, ImpossibleSettingsAreRefusedAndTheLineIsLetGo) {
  const SerialSettings refused[] = {
      {14400, 8, SerialParity::kNone, 1},  // no such termios rate
      {9600, 9, SerialParity::kNone, 1},
      {9600, 4, SerialParity::kNone, 1},
      {9600, 8, static_cast<SerialParity>('X'), 1},
  };
  for (const auto& s : refused) {
    EXPECT_EQ(Open(s), SerialOpenResult::kRefused) << s.baud << " " << int(s.dataBits);
    EXPECT_EQ(fd_, -1);
    // Nothing is left holding the line.
    ASSERT_EQ(Open({9600, 8, SerialParity::kNone, 1}), SerialOpenResult::kOk);
  }
}

TEST_F(SerialPortTest, ASecondOpenOfAHeldLineAndAMissingNodeAreUnavailable) {
  ASSERT_EQ(Open({}), SerialOpenResult::kOk);
  int other = -1;
  int error = 0;
  EXPECT_EQ(plat::SerialPortOpen(pty_.path(), {}, &other, &error), SerialOpenResult::kUnavailable);
  EXPECT_EQ(other, -1);
  EXPECT_EQ(plat::SerialPortOpen("/dev/no-such-serial-line", {}, &other, &error), SerialOpenResult::kUnavailable);
  EXPECT_NE(error, 0);
  // Once closed, the line can be opened again.
  plat::SerialPortClose(fd_);
  fd_ = -1;
  EXPECT_EQ(Open({}), SerialOpenResult::kOk);
  // A file is no line.
  char name[] = "/tmp/vn_serial_XXXXXX";
  int f = mkstemp(name);
  ASSERT_GE(f, 0);
  close(f);
  EXPECT_EQ(plat::SerialPortOpen(name, {}, &other, &error), SerialOpenResult::kRefused);
  unlink(name);
}

TEST_F(SerialPortTest, AWriteToAFarEndThatStopsReadingEndsAtItsDeadline) {
  ASSERT_EQ(Open({}), SerialOpenResult::kOk);
  // More than the terminal's queues hold: the writer must wait, and nobody reads.
  const std::string text(256 * 1024, 'x');
  const int64_t start = plat::ClockMonotonicMs();
  size_t written = 0;
  int error = 0;
  EXPECT_EQ(plat::SerialPortWrite(fd_, text.data(), text.size(), start + 300, &written, &error),
            plat::SerialIo::kTimedOut);
  const int64_t took = plat::ClockMonotonicMs() - start;
  EXPECT_GE(took, 295);
  EXPECT_LT(took, 800);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, text.size());
}

TEST_F(SerialPortTest, AWrittenTextArrivesWholeAndReadsTakeOnlyWhatCame) {
  ASSERT_EQ(Open({}), SerialOpenResult::kOk);
  const std::string text = "l\xEDnea\r\n\x1B@\x00fin";
  size_t written = 0;
  int error = 0;
  ASSERT_EQ(plat::SerialPortWrite(fd_, text.data(), text.size(), plat::ClockMonotonicMs() + 1000, &written, &error),
            plat::SerialIo::kDone);
  EXPECT_EQ(pty_.Received(), text);

  char buf[64];
  EXPECT_EQ(plat::SerialPortRead(fd_, buf, sizeof buf), 0) << "nothing came: no wait, no failure";
  EXPECT_EQ(plat::SerialPortQuery(fd_).waiting, 0u);
  ASSERT_TRUE(pty_.Send("84123\n"));
  ASSERT_TRUE(plat::SerialPortWaitInput(fd_, 1000));
  plat::SerialPortStatus s = plat::SerialPortQuery(fd_);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.waiting, 6u);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(plat::SerialPortRead(fd_, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "841");
  plat::SerialPortDiscardInput(fd_);
  EXPECT_EQ(plat::SerialPortQuery(fd_).waiting, 0u);
  EXPECT_FALSE(plat::SerialPortWaitInput(fd_, 20));
}

}  // namespace

// Serial ports with pseudo-terminals as the far end: port texts and the line settings they
// give, the four slots, missing and busy ports, a far end that stops reading or never stops
// sending, bursts read whole, and the barcode scanner of a maintenance window delivering into
// _SCAN$ and the current field.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/output/outputinstall.h"
#include "runtime/output/serial.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/headless.h"
#include "platform/serialport.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/output/device.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "support/pty.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

constexpr uint16_t kFailed = 0xFFFF;

// The settings last handed to a line: a pseudo-terminal keeps the speed, the stop bits and
// the stick-parity flags, but answers 8 bits without parity whatever was asked.
termios gAsked{};
int _askAndApply(int fd, const termios& t) {
  gAsked = t;
  return ::tcsetattr(fd, TCSANOW, &t);
}

std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }

// Four lines COM1: to COM4: and a fifth, COM5:, each a pseudo-terminal named by the port map.
class SerialTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    for (int n = 1; n <= 5; ++n) {
      lines_.push_back(std::make_unique<vntest::PtyPair>());
      ASSERT_TRUE(lines_.back()->ok());
      plat::EnvSet("VN_PORT_COM" + std::to_string(n), lines_.back()->path());
    }
    saved_ = plat::gSerialPortSetAttr;
    plat::gSerialPortSetAttr = &_askAndApply;
  }
  void TearDown() override {
    SerialReset();
    DevSinksReset();
    plat::gSerialPortSetAttr = saved_;
    for (int n = 1; n <= 5; ++n) plat::EnvUnset("VN_PORT_COM" + std::to_string(n));
    RuntimeTest::TearDown();
  }
  vntest::PtyPair& Line(int n) { return *lines_[n - 1]; }

  std::vector<std::unique_ptr<vntest::PtyPair>> lines_;
  int (*saved_)(int, const termios&) = nullptr;
};

struct PortTextCase {
  const char* text;
  int line;        // the COMn: line it opens; 0 when refused
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // of PARENB, PARODD, CMSPAR
  bool twoStops;
};

TEST_F(SerialTest, APortTextOpensItsLineWithTheSettingsItNames) {
  const PortTextCase cases[] = {
      {"COM1:9600,N,8,1", 1, B9600, CS8, 0, false},
      {"COM2:4800,e,7,2", 2, B4800, CS7, PARENB, true},
      {"COM3:19200,O,8,1", 3, B19200, CS8, PARENB | PARODD, false},
      {"COM1:115200,m,7,1", 1, B115200, CS7, PARENB | CMSPAR | PARODD, false},
      {"COM2:1200, S ,7,x", 2, B1200, CS7, PARENB | CMSPAR, false},  // stop bits other than "2": one
  };
  for (const auto& c : cases) {
    const uint16_t slot = SerialOpenText(P(c.text));
    ASSERT_EQ(slot, 0) << c.text << Incidents();
    const termios t = Line(c.line).Settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.text;
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR)) << c.text;
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.text;
    EXPECT_EQ(t.c_lflag & ICANON, 0u) << c.text;
    EXPECT_EQ(gAsked.c_cflag & CSIZE, c.size) << c.text;
    EXPECT_EQ(gAsked.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.text;
    EXPECT_EQ(SerialClose(slot), kStatusOk);
  }
}

TEST_F(SerialTest, TextsWithoutSettingsOrWithSettingsNoLineTakesAreRefused) {
  const char* refused[] = {
      "COM1:",             // nothing after the colon
      "COM1",              // no colon
      "COM1:9600,X,8,1",   // no such parity
      "COM1:9600,N,9,1",   // no such data bits
      "COM1:9600,N,,1",
      "COM1:12345,N,8,1",  // no such speed
      "COM1:9600",
  };
  for (const char* text : refused) {
    EXPECT_EQ(SerialOpenText(P(text)), kFailed) << text;
    EXPECT_FALSE(SerialIsOpen(0)) << text;
  }
  // None of them kept the line.
  EXPECT_EQ(SerialOpenText(P("COM1:9600,N,8,1")), 0);
}

TEST_F(SerialTest, FourPortsOpenAtOnceAndAFifthIsRefusedUntilOneCloses) {
  for (uint16_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(SerialOpenText(P("COM" + std::to_string(n) + ":9600,N,8,1")), n - 1);
  }
  EXPECT_EQ(SerialOpenText(P("COM5:9600,N,8,1")), kFailed);
  EXPECT_EQ(SerialClose(2), kStatusOk);
  EXPECT_EQ(SerialClose(2), kFailed) << "closed already";
  EXPECT_EQ(SerialOpenText(P("COM5:9600,N,8,1")), 2);
}

TEST_F(SerialTest, AMissingOrBusyPortIsATimeOutNamingThePort) {
  ASSERT_EQ(SerialOpenText(P("COM1:9600,N,8,1")), 0);
  EXPECT_EQ(SerialOpenText(P("COM1:9600,N,8,1")), kStatusDeviceTimeout) << "held by the first";
  EXPECT_NE(Incidents().find("COM1:"), std::string::npos) << Incidents();
  plat::EnvSet("VN_PORT_COM2", "/dev/no-such-line");
  EXPECT_EQ(SerialOpenText(P("COM2:9600,N,8,1")), kStatusDeviceTimeout);
  EXPECT_NE(Incidents().find("COM2:"), std::string::npos) << Incidents();
  EXPECT_FALSE(SerialIsOpen(1));
}

TEST_F(SerialTest, AWriteArrivesAndAFarEndThatStopsReadingTimesOutWithinTheDeadline) {
  const uint16_t slot = SerialOpenText(P("COM1:9600,N,8,1"));
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(SerialWrite(slot, P("TICKET 1\r\n")), kStatusOk);
  EXPECT_EQ(Line(1).Received(), "TICKET 1\r\n");
  // The far end reads no more: the text is larger than the line's queues hold.
  const std::string text(60000, 'x');
  const int64_t start = plat::ClockMonotonicMs();
  EXPECT_EQ(SerialWrite(slot, P(text)), kStatusDeviceTimeout);
  const int64_t took = plat::ClockMonotonicMs() - start;
  EXPECT_GE(took, kSerialWriteDeadlineMs - 5);
  EXPECT_LT(took, kSerialWriteDeadlineMs + 500);
  EXPECT_NE(Incidents().find("COM1:"), std::string::npos) << Incidents();
  EXPECT_EQ(SerialWrite(3, P("x")), kFailed) << "a slot that is not open";
}

TEST_F(SerialTest, ADeviceOnAPortThatStopsReadingFailsWithATimeOutInsteadOfHanging) {
  SerialInstall();
  DeviceDesc d = DevOpen(P("COM1:9600,N,8,1 /WD:0"));
  ASSERT_EQ(d.status, kStatusOk) << Incidents();
  EXPECT_EQ(d.kind, kDevSerialPort);
  EXPECT_EQ(DevWrite(&d, P("uno\r\n")), kStatusOk);
  EXPECT_EQ(Line(1).Received(), "uno\r\n");
  const std::string text(60000, 'x');
  const int64_t start = plat::ClockMonotonicMs();
  EXPECT_EQ(DevWrite(&d, P(text)), kStatusDeviceTimeout);
  EXPECT_LT(plat::ClockMonotonicMs() - start, kSerialWriteDeadlineMs + 500);
  EXPECT_EQ(d.status, kStatusDeviceTimeout);
  DevClose(&d);
  EXPECT_FALSE(SerialIsOpen(0));
}

TEST_F(SerialTest, APortThatDoesNotOpenAsADeviceIsATimeOutThatSaysWhy) {
  SerialInstall();
  char folder[] = "/tmp/vn_serial_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string plain = dir + "/no_es_un_puerto";
  std::ofstream(plain) << "x";
  plat::EnvSet("VN_PORT_MAP", dir + "/ports.map");
  plat::EnvSet("VN_PORT_COM1", plain);
  plat::EnvSet("VN_PORT_COM2", dir + "/no_existe");
  const uint16_t held = SerialOpenText(P("COM3:9600,N,8,1"));
  ASSERT_EQ(held, 0);
  const std::string cannot = "No se puede abrir el dispositivo ";
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"COM1:9600,N,8,1", cannot + "COM1:9600,N,8,1: " + plain + ": no es un puerto serie"},
      {"COM2:9600,N,8,1", cannot + "COM2:9600,N,8,1: " + dir + "/no_existe: no existe"},
      {"COM3:9600,N,8,1", cannot + "COM3:9600,N,8,1: " + Line(3).path() + ": est\xE1 en uso"},
      // No map line and no setting: no device node is guessed (a /dev/ttyS node is there on
      // most machines, with or without a line behind it).
      {"COM6:9600,N,8,1",
       cannot + "COM6:9600,N,8,1: el puerto no est\xE1 asignado; as\xEDgnelo en el fichero " + dir + "/ports.map"},
      {"COM0:9600,N,8,1",
       cannot + "COM0:9600,N,8,1: el puerto no est\xE1 asignado; as\xEDgnelo en el fichero " + dir + "/ports.map"},
      {"COM4:9600,X,8,1", cannot + "COM4:9600,X,8,1: la l\xEDnea no admite la configuraci\xF3n 9600,X,8,1"},
      {"COM4:", cannot + "COM4:: falta la configuraci\xF3n de la l\xEDnea (velocidad, paridad, bits)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DeviceDesc d = DevOpen(P(c.text));
    EXPECT_EQ(d.status, kStatusDeviceTimeout);
    EXPECT_FALSE(d.opened);
    EXPECT_EQ(DevLastOpenFailure().message, c.message);
  }
  // COM1: without its line in the map either, whatever /dev/ttyS0 is on this machine.
  plat::EnvUnset("VN_PORT_COM1");
  DeviceDesc d = DevOpen(P("COM1:9600,N,8,1"));
  EXPECT_EQ(d.status, kStatusDeviceTimeout);
  EXPECT_EQ(DevLastOpenFailure().message, cannot + "COM1:9600,N,8,1: el puerto no est\xE1 asignado; as\xEDgnelo en el "
                                                   "fichero " + dir + "/ports.map");
  EXPECT_EQ(SerialClose(held), kStatusOk);
  EXPECT_FALSE(SerialIsOpen(1));
  plat::EnvUnset("VN_PORT_MAP");
  std::filesystem::remove_all(dir);
}

TEST_F(SerialTest, ABurstIsReadWholeAndNothingWaitingIsEmpty) {
  const uint16_t slot = SerialOpenText(P("COM1:9600,N,8,1"));
  ASSERT_EQ(slot, 0);
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(SerialReadAll(slot)), "");
  EXPECT_EQ(StrStatus(SerialRead(slot, -1)), kFailed) << "nothing came";
  // Pieces 1 ms apart belong to one burst.
  std::thread far([&] {
    for (const char* piece : {"8412", "3456", "78905"}) {
      Line(1).Send(piece);
      plat::ClockSleepMs(1);
    }
  });
  plat::ClockSleepMs(2);
  far.join();
  EXPECT_EQ(S(SerialReadAll(slot)), "8412345678905");
  ASSERT_TRUE(Line(1).Send("ABCDEF"));
  plat::ClockSleepMs(20);
  EXPECT_EQ(StrStatus(SerialRead(slot, 8)), kFailed) << "fewer than asked";
  TmpMark(m);
}

TEST_F(SerialTest, ALineThatSendsMoreThanABurstCanHoldIsAFaultAndItsRestIsDropped) {
  const uint16_t slot = SerialOpenText(P("COM1:9600,N,8,1"));
  ASSERT_EQ(slot, 0);
  // More than kSerialReadAllMax waiting at once: however fast it is read, it does not end.
  ASSERT_TRUE(Line(1).Send(std::string(4000, '7')));
  plat::ClockSleepMs(20);
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(StrStatus(SerialReadAll(slot)), kStatusDeviceIoError);
  // The tail is not taken for a short code of its own later.
  EXPECT_EQ(S(SerialReadAll(slot)), "");
  ASSERT_TRUE(Line(1).Send("ABC"));
  plat::ClockSleepMs(20);
  EXPECT_EQ(S(SerialReadAll(slot)), "ABC");
  TmpMark(m);
}

// The scanner screen of the fixtures: fields _COD$ and _ART$, SCANDEF$ on COM1:, SCANSET$
// placing _SCAN$ into either field, SCANWIN$ false for the first and true for the second.
class ScannerTest : public vntest::ScreenTest {
 protected:
  ScannerTest() : ScreenTest(std::string(VN_FIXTURES_DIR) + "/serial") {}
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_TRUE(line_.ok());
    plat::EnvSet("VN_PORT_COM1", line_.path());
    plat::WinClockSetManual(1000);
    ExpInit();
    AcceptReset();
    MantReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    OutputInstall();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
  }
  void TearDown() override {
    SerialReset();
    HookRegister<kHookVarAccess>(nullptr);
    MantReset();
    AcceptReset();
    ScreenFieldsReset();
    DevSinksReset();
    plat::EnvUnset("VN_PORT_COM1");
    plat::WinClockSetReal();
    ScreenTest::TearDown();
  }
  plat::Hwnd Open() {
    plat::Hwnd h{};
    EXPECT_EQ(MantWindowShow(P("SCAN;Lector,1"), kMantFlagsDispatcher, &h), kStatusOk) << Incidents();
    plat::DrivePump();
    return h;
  }
  // The far end sends a code; the next poll finds it.
  void Scan(const std::string& code) {
    ASSERT_TRUE(line_.Send(code));
    plat::ClockSleepMs(20);
    plat::WinClockAdvance(kSerialPollMs);
  }
  static std::string Scanned() {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(ExpEvalStr(P("_SCAN$")));
    TmpMark(m);
    return v;
  }
  static std::string Shown(int field) { return vntest::Trim(plat::DriveText(kIdFieldBase + field)); }

  vntest::PtyPair line_;
};

TEST_F(ScannerTest, AFalseCheckOpensNoPort) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 0), kStatusOk);
  ASSERT_TRUE(Open());
  EXPECT_FALSE(SerialIsOpen(0));
  EXPECT_EQ(VarSysGet(kSysSerial), 0);
}

TEST_F(ScannerTest, AScannerOpensWithItsWindowAndClosesWithIt) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 1), kStatusOk);
  plat::Hwnd h = Open();
  ASSERT_TRUE(h);
  EXPECT_TRUE(SerialIsOpen(0));
  EXPECT_EQ(VarSysGet(kSysSerial), kSerialScannerOpen);
  // The line got the settings of SCANDEF$.
  const termios t = line_.Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  ASSERT_TRUE(plat::DriveCloseTop());
  plat::DrivePump();
  ASSERT_FALSE(plat::IsWindow(h));
  EXPECT_FALSE(SerialIsOpen(0));
  EXPECT_EQ(VarSysGet(kSysSerial), 0);
}

TEST_F(ScannerTest, AScannerPortThatCannotOpenFailsTheWindow) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 1), kStatusOk);
  plat::EnvSet("VN_PORT_COM1", "/dev/no-such-line");
  plat::Hwnd h{};
  EXPECT_EQ(MantWindowShow(P("SCAN;Lector,1"), kMantFlagsDispatcher, &h), kStatusDeviceIoError);
  EXPECT_NE(Incidents().find("COM1:9600,N,8,1"), std::string::npos) << Incidents();
  EXPECT_EQ(VarSysGet(kSysSerial), 0);
  EXPECT_EQ(WinStackCount(), 0);
}

TEST_F(ScannerTest, ACodeFromThePortReachesScanAndTheFieldAsData) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 1), kStatusOk);
  ASSERT_TRUE(Open());
  ASSERT_EQ(WinCurrent().currentField, 1);
  struct Case {
    const char* sent;
    const char* scan;   // _SCAN$ afterwards
    const char* field;  // field 1 afterwards
  };
  const Case cases[] = {
      {"8412345678905", "8412345678905", "8412345678905"},
      // A code holding an apostrophe is data: no expression is built from it.
      {"84'12\"X", "84'12\"X", "84'12\"X"},
      // 21 characters are no code.
      {"123456789012345678901", "84'12\"X", "84'12\"X"},
      {"12345678901234567890", "12345678901234567890", "12345678901234567890"},
  };
  for (const auto& c : cases) {
    // Each code lands in field 1, after which the field engine moves on.
    ScreenFieldCurrentSet(1);
    Scan(c.sent);
    plat::DrivePump();
    EXPECT_EQ(Scanned(), c.scan) << c.sent;
    EXPECT_EQ(Shown(1), c.field) << c.sent;
  }
  EXPECT_EQ(WinCurrent().currentField, 2) << "the field engine moved on after the scan";
}

TEST_F(ScannerTest, WithItsWindowConditionTrueTheFieldIsEmptiedAndItsControlTakesTheScan) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 1), kStatusOk);
  plat::Hwnd h = Open();
  ASSERT_TRUE(h);
  ASSERT_EQ(ScreenFieldCurrentSet(2), kStatusOk);
  ASSERT_EQ(ScreenFieldSet(kRefreshForce, 2, P("antes")), kStatusOk);
  ASSERT_EQ(Shown(2), "antes");
  // A poll that finds nothing waiting announces nothing.
  plat::Msg msg{};
  plat::WinClockAdvance(kSerialPollMs);
  ASSERT_TRUE(plat::PeekMessage(&msg, h, plat::WM_TIMER, plat::WM_TIMER, plat::PM_REMOVE));
  plat::DispatchMessage(msg);
  EXPECT_FALSE(plat::PeekMessage(&msg, h, kMsgSerialInput, kMsgSerialInput, plat::PM_NOREMOVE));
  Scan("4006381333931");
  // The poll's timer, then its message, handled by the window as a key press.
  ASSERT_TRUE(plat::PeekMessage(&msg, h, plat::WM_TIMER, plat::WM_TIMER, plat::PM_REMOVE));
  plat::DispatchMessage(msg);
  ASSERT_TRUE(plat::PeekMessage(&msg, h, kMsgSerialInput, kMsgSerialInput, plat::PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u) << "the slot";
  EXPECT_EQ(msg.lParam, 13) << "the bytes waiting";
  plat::DispatchMessage(msg);
  EXPECT_EQ(Scanned(), "4006381333931");
  EXPECT_EQ(Shown(2), "");
  plat::Msg ready{};
  ASSERT_TRUE(plat::PeekMessage(&ready, plat::Hwnd{}, kMsgScanReady, kMsgScanReady, plat::PM_NOREMOVE));
  EXPECT_EQ(plat::GetDlgCtrlID(ready.hwnd), kIdFieldBase + 2);
}

TEST_F(ScannerTest, ASequenceTypedIntoAFieldIsQueuedAndDeliveredTheSameWay) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 0), kStatusOk);  // no port: a keyboard scanner
  ASSERT_TRUE(Open());
  ASSERT_EQ(WinCurrent().currentField, 1);
  // Ctrl+] starts the sequence and Enter ends it.
  plat::DriveType("\x1D" "7501031311309\r");
  plat::DrivePump();
  EXPECT_EQ(Scanned(), "7501031311309");
  EXPECT_EQ(Shown(1), "7501031311309");
  EXPECT_EQ(DynStrCount(kSlotSaved), 0);
}

TEST_F(ScannerTest, AScannerThatFloodsItsLineIsSwitchedOffOnce) {
  ASSERT_EQ(VarAssignInt(P("CHKSCAN"), 1), kStatusOk);
  ASSERT_TRUE(Open());
  const size_t boxes = plat::HeadlessMessageBoxes().size();
  ASSERT_TRUE(line_.Send(std::string(4000, '5')));
  plat::ClockSleepMs(20);
  // Polls come and go while the window answers the first one's message box.
  plat::WinClockAdvance(3 * kSerialPollMs);
  plat::DrivePump();
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), boxes + 1) << "said once";
  EXPECT_NE(plat::HeadlessMessageBoxes().back().text.find("COM1:"), std::string::npos);
  EXPECT_EQ(VarSysGet(kSysSerial), 0);
  EXPECT_FALSE(SerialIsOpen(0));
  EXPECT_EQ(Scanned(), "");
}

}  // namespace

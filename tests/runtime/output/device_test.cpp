// Output devices: classification of device names, the options and their defaults from the
// printer parameters, the bytes that reach files and printer ports, line and page accounting,
// moves, failures of the sink, the viewer of a finished file, and the sinks of other modules.
#include "runtime/output/device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/prnparm.h"
#include "support/rttest.h"

namespace {

using vntest::P;
using vntest::S;

// The printer parameters of the fixture: LPT1 and LPT2 have records of their own.
constexpr char kLpt1Reset[] = "\x12\x1BW0\x1B" "F\x1B" "5\x1B-0";  // parameters 1, 3, 5, 7, 9
constexpr char kLpt1Condensed[] = "\x1B\x0F";                      // parameter 0

class DeviceTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    rt::ExpInit();
    std::string tmpl = "/tmp/vn_device_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    rt::DevSinksReset();
    rt::PrnParamReset();
    for (const char* name : kSettings) plat::EnvUnset(name);
    // The port map of whoever runs the tests stays out of them: an empty one of the test's own.
    plat::EnvSet("VN_PORT_MAP", dir_ + "/ports.map");
  }
  void TearDown() override {
    rt::DevSinksReset();
    rt::PrnParamReset();
    for (const char* name : kSettings) plat::EnvUnset(name);
    for (uint16_t h = 3; h < rt::kStreamCount; ++h) rt::StreamClose(h);
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(dir_);
    RuntimeTest::TearDown();
  }

  // The printer parameter fixture in the default folder.
  void UseParamFile() {
    std::filesystem::copy_file(std::string(VN_FIXTURES_DIR) + "/output/VNPRNP00.DAT", dir_ + "/VNPRNP00.DAT");
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_));
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  static constexpr const char* kSettings[] = {"VN_PORT_LPT1", "VN_PORT_LPT2", "VN_PORT_LPT3", "VN_VIEWER_TEXT",
                                              "VN_PORT_MAP"};
  std::string dir_;
  std::filesystem::path oldCwd_;
};

// Names and options -------------------------------------------------------------------------

struct ClassifyCase {
  const char* name;
  uint8_t kind;
};

TEST_F(DeviceTest, NamesAreClassifiedByTheirForm) {
  const ClassifyCase cases[] = {
      {"", rt::kDevScreen},
      {"CON", rt::kDevScreen},
      {"CON whatever follows", rt::kDevScreen},
      {"LPT1", rt::kDevPrinterPort},
      {"LPT", rt::kDevPrinterPort},
      {"lp0", rt::kDevPrinterPort},
      {"usb4", rt::kDevPrinterPort},
      {"LPT1\xE9", rt::kDevPrinterPort},  // bytes from 0x80 sort below ':' here
      {"lpt1", rt::kDevTextFile},         // the port names are matched in their exact case
      {"LPTX", rt::kDevTextFile},
      {"COM1:9600,N,8,1", rt::kDevSerialPort},
      {"COM1", rt::kDevTextFile},
      {"informe.PDF", rt::kDevPdfFile},
      {"informe.pdf", rt::kDevPdfFile},
      {"c:\\listados.pdf\\informe", rt::kDevTextFile},  // the extension is the name's own
      {"informe.txt", rt::kDevTextFile},
      {"WINPRN", rt::kDevTextFile},  // without the printers switched on
  };
  for (const auto& c : cases) EXPECT_EQ(rt::DevClassify(P(c.name)), c.kind) << c.name;
}

TEST_F(DeviceTest, PrintToFileModeTurnsSerialPortsIntoFiles) {
  ASSERT_EQ(rt::CmdLineStore(P("prog /MODE=PRNTOFILE")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClassify(P("COM1:9600,N,8,1")), rt::kDevCodesFile);
  EXPECT_EQ(rt::DevClassify(P("LPT2")), rt::kDevPrinterPort);
}

TEST_F(DeviceTest, WithPrintersOnNamesReachInstalledPrinters) {
  rt::VarSysSet(rt::kSysSysCompat, static_cast<int16_t>(rt::kDevSysCompatPrinters));
  rt::gOutputDoors.devPrinterInstalled = [](rt::StrPair name) { return rt::StrView(name) == "Oficina"; };
  ASSERT_EQ(rt::VarAssign(P("LPT1$"), P("Oficina")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClassify(P("WINPRN")), rt::kDevGdiPrinter);
  EXPECT_EQ(rt::DevClassify(P("LPT1")), 0xD4);  // raw spooler with printer codes
  EXPECT_EQ(rt::DevClassify(P("Oficina")), 0x90);
  EXPECT_EQ(rt::DevClassify(P("LPT2")), rt::kDevPrinterPort);
  EXPECT_EQ(rt::DevClassify(P("COM1:9600")), rt::kDevSerialPort);
}

TEST_F(DeviceTest, OnlyAnIdentifierNameReadsItsStringVariable) {
  ASSERT_EQ(rt::VarAssign(P("LPT1$"), P("salida.txt")), rt::kStatusOk);
  ASSERT_EQ(rt::VarAssign(P("A$"), P("no")), rt::kStatusOk);
  ASSERT_EQ(rt::VarAssign(P("B$"), P("-")), rt::kStatusOk);
  EXPECT_EQ(S(rt::DevResolveName(P("LPT1"), rt::kDevPrinterPort)), "salida.txt");
  EXPECT_EQ(S(rt::DevResolveName(P("LPT2"), rt::kDevPrinterPort)), "LPT2");  // no variable
  EXPECT_EQ(S(rt::DevResolveName(P("LPT1"), rt::kDevTextFile)), "LPT1");     // a plain file kind
  // A name that is no identifier is used as it is: nothing in it is evaluated, so neither the
  // concatenation nor the assignment below takes place.
  EXPECT_EQ(S(rt::DevResolveName(P("A$+B"), 0)), "A$+B");
  rt::VarSysSet(rt::kSysSysCompat, static_cast<int16_t>(rt::kDevSysCompatPrinters));
  EXPECT_EQ(rt::DevClassify(P("_SYSCOMPAT=0,X")), rt::kDevTextFile);
  EXPECT_EQ(rt::VarSysGet(rt::kSysSysCompat), rt::kDevSysCompatPrinters);
}

struct OptionCase {
  const char* text;
  uint8_t kind;
  uint16_t lpt, lines, width, step;
  uint8_t view;
};

TEST_F(DeviceTest, OptionsAndTheirDefaultsFromThePortRecord) {
  UseParamFile();
  plat::EnvSet("VN_PORT_LPT1", dir_ + "/lpt1.out");
  plat::EnvSet("VN_PORT_LPT2", dir_ + "/lpt2.out");
  plat::EnvSet("VN_PORT_LPT3", dir_ + "/lpt3.out");
  const OptionCase cases[] = {
      {"LPT1 /LP:50 /WD:100 /ST:2 /VW:S", rt::kDevPrinterPort, 1, 50, 100, 2, 1},
      {"LPT1", rt::kDevPrinterPort, 1, 66, 132, 1, 0},  // the port's own record
      {"LPT2 /VW=N", rt::kDevPrinterPort, 2, 20, 40, 1, 0},
      {"LPT3", rt::kDevPrinterPort, 3, 72, 80, 1, 0},  // no record: the built-in one
      {"  a.txt   /WD:10 /VW:si", rt::kDevTextFile, 0, 72, 10, 1, 1},
      {"b.txt /LP:0 /WD:0", rt::kDevTextFile, 0, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    rt::DeviceDesc d = rt::DevOpen(P(c.text));
    EXPECT_EQ(d.status, rt::kStatusOk) << c.text;
    EXPECT_TRUE(d.opened) << c.text;
    EXPECT_EQ(d.kind, c.kind) << c.text;
    EXPECT_EQ(d.lptNumber, c.lpt) << c.text;
    EXPECT_EQ(d.linesPerPage, c.lines) << c.text;
    EXPECT_EQ(d.width, c.width) << c.text;
    EXPECT_EQ(d.lineStep, c.step) << c.text;
    EXPECT_EQ(d.view, c.view) << c.text;
    EXPECT_EQ(d.page, 1);
    EXPECT_EQ(d.line, 1);
    EXPECT_EQ(d.column, 1);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  }
  EXPECT_EQ(S(rt::DevTextName(P("  informe final.txt  /WD:3"))), "informe final.txt");
}

TEST_F(DeviceTest, WithoutAParameterFileEveryPortUsesTheBuiltInRecord) {
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_));
  plat::EnvSet("VN_PORT_LPT1", dir_ + "/lpt1.out");
  rt::DeviceDesc d = rt::DevOpen(P("LPT1"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(d.linesPerPage, 72);
  EXPECT_EQ(d.width, 80);
  EXPECT_EQ(rt::DevWrite(&d, P("a\x0F" "b\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("lpt1.out"), "ab\r\n");  // no codes at all
}

// Bytes on the sinks -------------------------------------------------------------------------

TEST_F(DeviceTest, APrinterPortGetsItsCodesAndCodePage850Letters) {
  UseParamFile();
  plat::EnvSet("VN_PORT_LPT1", dir_ + "/impresora.prn");
  rt::DeviceDesc d = rt::DevOpen(P("LPT1"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  // ñ, a condensed code (parameter 0), an empty parameter (8, its code disappears) and
  // parameter 6.
  EXPECT_EQ(rt::DevWrite(&d, P("Espa\xF1" "a\x0F" "x\x1E" "y\x1C\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  std::string expected = std::string(kLpt1Reset) + "Espa\xA4" "a" + kLpt1Condensed + "xy\x1B" "4\r\n" + "\x12" + kLpt1Reset;
  EXPECT_EQ(Read("impresora.prn"), expected);
}

TEST_F(DeviceTest, ATextFileKeepsItsLettersAndLosesTheCodes) {
  UseParamFile();
  Write("listado.txt", "antes\r\n");
  rt::DeviceDesc d = rt::DevOpen(P("listado.txt"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("Espa\xF1" "a\x0F" "x\x1E" "y\x1C\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  // Appended; the three size codes become blanks and the other codes are removed.
  EXPECT_EQ(Read("listado.txt"), "antes\r\nEspa\xF1" "a xy\r\n");
}

TEST_F(DeviceTest, LogsAndOutputsStartEmptyOtherFilesAreAppended) {
  for (const char* name : {"proceso.log", "proceso.OUT", "proceso.txt"}) Write(name, "viejo\r\n");
  for (const char* name : {"proceso.log", "proceso.OUT", "proceso.txt"}) {
    rt::DeviceDesc d = rt::DevOpen(P(name));
    ASSERT_EQ(d.status, rt::kStatusOk) << name;
    EXPECT_EQ(rt::DevWrite(&d, P("nuevo\r\n")), rt::kStatusOk);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  }
  EXPECT_EQ(Read("proceso.log"), "nuevo\r\n");
  EXPECT_EQ(Read("proceso.OUT"), "nuevo\r\n");
  EXPECT_EQ(Read("proceso.txt"), "viejo\r\nnuevo\r\n");
}

TEST_F(DeviceTest, UnixPrinterNodesAndPrintToFileWriteOneFile) {
  for (const char* name : {"lp0", "usb4"}) {
    rt::DeviceDesc d = rt::DevOpen(P(name));
    ASSERT_EQ(d.status, rt::kStatusOk) << name;
    EXPECT_EQ(rt::DevWrite(&d, P(name)), rt::kStatusOk);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  }
  ASSERT_EQ(rt::CmdLineStore(P("prog /MODE=PRNTOFILE")), rt::kStatusOk);
  rt::DeviceDesc d = rt::DevOpen(P("LPT2"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("LPT2")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("unixprn.txt"), "lp0usb4LPT2");
  EXPECT_FALSE(std::filesystem::exists("LPT2"));
}

TEST_F(DeviceTest, APortWithoutMapOrVariableIsRefusedAndWritesNoFile) {
  // Written as a file of its own name it would print nothing and look like success.
  plat::EnvSet("VN_PORT_LPT3", "");  // a blank setting maps nothing
  for (const char* name : {"LPT3", "LPT"}) {
    rt::DeviceDesc d = rt::DevOpen(P(name));
    EXPECT_EQ(d.status, rt::kStatusDeviceTimeout) << name;
    EXPECT_FALSE(d.opened) << name;
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
  // Its string variable still points it at a file.
  ASSERT_EQ(rt::VarAssign(P("LPT3$"), P("por_variable.txt")), rt::kStatusOk);
  rt::DeviceDesc d = rt::DevOpen(P("LPT3"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("y")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("por_variable.txt"), "y");
}

TEST_F(DeviceTest, AReportFileInPlaceOfALinkAPipeOrAFolderIsRefusedAndNothingIsWritten) {
  Write("victima", "secreto\r\n");
  struct Case {
    const char* device;
    const char* file;  // what stands under the name the device writes to
    const char* kind;  // "link", "dangling", "fifo", "folder"
  };
  const Case cases[] = {
      {"informe.txt", "informe.txt", "link"},
      {"proceso.log", "proceso.log", "link"},  // emptied first, never through the link
      {"proceso.OUT", "proceso.OUT", "link"},
      {"lp0", "unixprn.txt", "link"},          // the printer file of this platform
      {"nuevo.txt", "nuevo.txt", "dangling"},  // a link to a file not made yet
      {"tubo.txt", "tubo.txt", "fifo"},
      {"carpeta.txt", "carpeta.txt", "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string kind = c.kind;
    if (kind == "link") {
      ASSERT_EQ(symlink("victima", c.file), 0);
    } else if (kind == "dangling") {
      ASSERT_EQ(symlink("creado_por_el_enlace", c.file), 0);
    } else if (kind == "fifo") {
      ASSERT_EQ(mkfifo(c.file, 0600), 0);
    } else {
      ASSERT_TRUE(std::filesystem::create_directory(c.file));
    }
    rt::DeviceDesc d = rt::DevOpen(P(c.device));
    EXPECT_EQ(d.status, rt::kStatusFileNotFound);
    EXPECT_FALSE(d.opened);
    EXPECT_NE(rt::DevWrite(&d, P("dato\r\n")), rt::kStatusOk);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    EXPECT_EQ(Read("victima"), "secreto\r\n");
    EXPECT_FALSE(std::filesystem::exists("creado_por_el_enlace"));
    std::filesystem::remove_all(c.file);
  }
}

TEST_F(DeviceTest, ADeviceThatDoesNotOpenSaysWhichAndWhy) {
  ASSERT_EQ(symlink("victima", "enlace.txt"), 0);
  ASSERT_TRUE(std::filesystem::create_directory("carpeta"));
  plat::EnvSet("VN_PORT_LPT2", dir_ + "/no_hay/lpt2.out");
  struct Case {
    const char* text;
    rt::Status status;
    std::string message;
  };
  const std::string cannot = "No se puede abrir el dispositivo ";
  const Case cases[] = {
      {"enlace.txt /LP:66", rt::kStatusFileNotFound, cannot + "enlace.txt: es un enlace simb\xF3lico"},
      {"LPT3", rt::kStatusDeviceTimeout,
       cannot + "LPT3: el puerto no est\xE1 asignado; as\xEDgnelo en el fichero " + dir_ + "/ports.map"},
      {"LPT2", rt::kStatusFileNotFound, cannot + "LPT2: " + dir_ + "/no_hay/lpt2.out: no existe la carpeta"},
      {"no_hay/informe.txt", rt::kStatusFileNotFound, cannot + "no_hay/informe.txt: no existe la carpeta"},
      {"carpeta", rt::kStatusFileNotFound, cannot + "carpeta: es una carpeta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t before = rt::DevLastOpenFailure().count;
    rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
    rt::DeviceDesc d = rt::DevOpen(P(c.text));
    EXPECT_EQ(d.status, c.status);
    const rt::DevOpenFailure& f = rt::DevLastOpenFailure();
    EXPECT_EQ(f.count, before + 1);
    EXPECT_EQ(f.status, d.status);
    EXPECT_EQ(f.device, S(rt::DevTextName(P(c.text))));
    EXPECT_EQ(f.message, c.message);
    // Also for a run that ends with the status in a box.
    EXPECT_NE(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).find(c.message), std::string::npos);
  }
  // A device that opens leaves the last failure as it was.
  const uint32_t before = rt::DevLastOpenFailure().count;
  rt::DeviceDesc d = rt::DevOpen(P("bueno.txt"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevLastOpenFailure().count, before);
}

TEST_F(DeviceTest, ReportFilesAndThePrinterFileAreMadeForTheirOwnerOnly) {
  const mode_t before = umask(022);
  for (const char* name : {"informe.txt", "proceso.log", "lp0", "otro informe"}) {
    rt::DeviceDesc d = rt::DevOpen(P(name));
    ASSERT_EQ(d.status, rt::kStatusOk) << name;
    EXPECT_EQ(rt::DevWrite(&d, P("dato")), rt::kStatusOk);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  }
  umask(before);
  for (const char* file : {"informe.txt", "proceso.log", "unixprn.txt", "otro informe"}) {
    struct stat st {};
    ASSERT_EQ(stat(file, &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  // A file that exists keeps its mode and its content, and is written at its end.
  Write("compartido.txt", "antes ");
  ASSERT_EQ(chmod("compartido.txt", 0640), 0);
  rt::DeviceDesc d = rt::DevOpen(P("compartido.txt"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("despues")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("compartido.txt"), "antes despues");
  struct stat st {};
  ASSERT_EQ(stat("compartido.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DeviceTest, ANameWithShellCharactersIsOnlyAFileName) {
  const std::string name = "x; touch pwned.txt; echo `touch pwned2.txt` $(touch pwned3.txt)";
  rt::DeviceDesc d = rt::DevOpen(P(name));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(d.kind, rt::kDevTextFile);
  EXPECT_EQ(rt::DevWrite(&d, P("dato\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read(name), "dato\r\n");
  for (const char* planted : {"pwned.txt", "pwned2.txt", "pwned3.txt"}) EXPECT_FALSE(std::filesystem::exists(planted));
}

// Failures ------------------------------------------------------------------------------------

TEST_F(DeviceTest, AFailedOpenKeepsNothingAndItsCloseDoesNothing) {
  rt::DeviceDesc d = rt::DevOpen(P("no_such_folder/x.txt"));
  EXPECT_EQ(d.status, rt::kStatusFileNotFound);
  EXPECT_FALSE(d.opened);
  EXPECT_EQ(d.name.len, 0);
  EXPECT_EQ(rt::DevWrite(&d, P("x")), rt::kStatusBadFileNumber);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_FALSE(std::filesystem::exists("no_such_folder"));
  // A second close of an opened device does nothing either (its stream is not closed twice).
  rt::DeviceDesc a = rt::DevOpen(P("a.txt"));
  ASSERT_EQ(a.status, rt::kStatusOk);
  const uint16_t channel = a.channel;
  EXPECT_EQ(rt::DevClose(&a), rt::kStatusOk);
  rt::DeviceDesc b = rt::DevOpen(P("b.txt"));
  ASSERT_EQ(b.channel, channel);  // the handle is used again
  EXPECT_EQ(rt::DevClose(&a), rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&b, P("b")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&b), rt::kStatusOk);
  EXPECT_EQ(Read("b.txt"), "b");
}

TEST_F(DeviceTest, AWriteThatDoesNotReachTheDiskIsAFailure) {
  // A file receives a page at a time: the page that cannot be written fails the write that
  // ends it, and everything after it.
  rt::DeviceDesc d = rt::DevOpen(P("/dev/full /LP:2"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, rt::kStrEmpty), rt::kStatusOk);  // nothing to write is no failure
  EXPECT_EQ(rt::DevWrite(&d, P("linea\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("linea\r\n")), rt::kStreamFailed);
  EXPECT_EQ(d.status, rt::kStreamFailed);
  EXPECT_NE(rt::DevMoveTo(&d, 2, 1), rt::kStatusOk);
  EXPECT_EQ(rt::DevSinkWrite(&d, P("x")), rt::kStreamFailed);
  EXPECT_EQ(rt::DevClose(&d), rt::kStreamFailed);
  EXPECT_FALSE(d.opened);

  // Unpaged, the close writes what is left: its failure is the close's answer.
  d = rt::DevOpen(P("/dev/full"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("linea\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStreamFailed);

  // With the viewer the stream closes at the finish, which then fails.
  plat::EnvSet("VN_VIEWER_TEXT", "/bin/true");
  d = rt::DevOpen(P("/dev/full /VW:S"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("linea\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStreamFailed);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
}

TEST_F(DeviceTest, AFileGetsItsOutputAtEachPageEndAndAtTheClose) {
  rt::DeviceDesc d = rt::DevOpen(P("pages.txt /LP:3"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("uno\r\ndos\r\n")), rt::kStatusOk);
  EXPECT_EQ(Read("pages.txt"), "");
  EXPECT_EQ(rt::DevWrite(&d, P("tres\r\n")), rt::kStatusOk);
  EXPECT_EQ(d.page, 2);
  EXPECT_EQ(Read("pages.txt"), "uno\r\ndos\r\ntres\r\n");
  EXPECT_EQ(rt::DevWrite(&d, P("cuatro")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("pages.txt"), "uno\r\ndos\r\ntres\r\ncuatro");
}

TEST_F(DeviceTest, AnEmptyWriteSucceedsAndWritesNothing) {
  UseParamFile();
  plat::EnvSet("VN_PORT_LPT2", dir_ + "/lpt2.out");
  // LPT2's record has empty reset codes but parameter 1: the empty ones are empty writes.
  rt::DeviceDesc d = rt::DevOpen(P("LPT2"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(rt::DevSinkWrite(&d, rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("lpt2.out"), "\x1B@\x1B@");
}

// Lines, pages and moves ----------------------------------------------------------------------

struct WriteCase {
  const char* options;
  std::vector<const char*> texts;
  const char* bytes;
  uint16_t page, line, column;
};

TEST_F(DeviceTest, WritesSplitLongLinesAndCountLinesAndPages) {
  const WriteCase cases[] = {
      {"/WD:4", {"ABCDEFGHIJ"}, "ABCD\r\nEFGH\r\nIJ", 1, 3, 3},
      {"/WD:4", {"AB", "CD"}, "ABCD\r\n", 1, 2, 1},  // a full line ends by itself
      {"/WD:4", {"ABC", "DEF"}, "ABCD\r\nEF", 1, 2, 3},
      {"/WD:4", {"AB\r\nCD"}, "AB\r\nCD", 1, 2, 3},
      {"/LP:3", {"a\r\n", "b\r\n", "c\r\n"}, "a\r\nb\r\nc\r\n", 2, 1, 1},
      {"/LP:3", {"a\r\nb\r\nc\r\nd"}, "a\r\nb\r\nc\r\nd", 2, 1, 2},
      {"", {"una l\xEDnea sin l\xEDmite de ancho"}, "una l\xEDnea sin l\xEDmite de ancho", 1, 1, 30},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = "w" + std::to_string(++n) + ".txt";
    rt::DeviceDesc d = rt::DevOpen(P(file + " " + c.options + " /LP:0 /WD:0"));
    ASSERT_EQ(d.status, rt::kStatusOk);
    for (const char* t : c.texts) EXPECT_EQ(rt::DevWrite(&d, P(t)), rt::kStatusOk) << c.options;
    EXPECT_EQ(d.page, c.page) << file;
    EXPECT_EQ(d.line, c.line) << file;
    EXPECT_EQ(d.column, c.column) << file;
    EXPECT_EQ(rt::VarSysGet(rt::kSysDevPag), c.page) << file;
    EXPECT_EQ(rt::VarSysGet(rt::kSysDevLin), c.line) << file;
    EXPECT_EQ(rt::VarSysGet(rt::kSysDevPos), c.column) << file;
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    EXPECT_EQ(Read(file), c.bytes) << file;
  }
}

TEST_F(DeviceTest, AReportCanChangeThePageThroughTheSystemVariables) {
  rt::DeviceDesc d = rt::DevOpen(P("v.txt /LP:10 /WD:20"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysDevHig), 10);
  EXPECT_EQ(rt::VarSysGet(rt::kSysDevWid), 20);
  rt::VarSysSet(rt::kSysDevHig, 2);
  rt::VarSysSet(rt::kSysDevWid, 3);
  rt::DevVarsSync(&d, false);  // without take the device keeps its own
  EXPECT_EQ(d.linesPerPage, 10);
  rt::VarSysSet(rt::kSysDevHig, 2);
  rt::VarSysSet(rt::kSysDevWid, 3);
  rt::DevVarsSync(&d, true);
  EXPECT_EQ(d.linesPerPage, 2);
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(rt::DevWrite(&d, P("abcd\r\n")), rt::kStatusOk);
  EXPECT_EQ(d.page, 2);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(Read("v.txt"), "abc\r\nd\r\n");
}

struct MoveCase {
  const char* options;
  uint16_t fromLine, fromColumn;
  int16_t line, column;
  const char* bytes;
  uint16_t page, endLine, endColumn;
};

TEST_F(DeviceTest, MovesGoForwardByLineEndsAndBlanks) {
  const MoveCase cases[] = {
      {"/LP:10", 8, 1, 3, 1, "\r\n\r\n\r\n\r\n\r\n", 2, 3, 1},  // an earlier line: on the next page
      {"/LP:10", 2, 1, 2, 4, "   ", 1, 2, 4},
      {"/LP:10", 2, 5, 2, 2, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n ", 2, 2, 2},  // left: a page round
      {"/LP:10", 3, 1, 0, 1, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 2, 1, 1},  // line 0 is line 1
      {"/LP:10", 3, 1, -4, 1, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 2, 1, 1},
      {"/LP:10 /WD:20", 1, 1, 12, 5, "\r\n                   ", 1, 2, 20},  // beyond the page: column = width
      {"/WD:20", 1, 1, 1, 25, "\r\n    ", 1, 2, 5},                    // beyond the width: next line
      {"", 8, 1, 3, 1, "", 1, 8, 1},                                   // no paging: never backwards
      {"", 2, 1, 4, 3, "\r\n\r\n  ", 1, 4, 3},
      {"/LP:10", 2, 1, 5, 0, "", 1, 2, 1},  // column 0: nothing
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = "m" + std::to_string(++n) + ".txt";
    rt::DeviceDesc d = rt::DevOpen(P(file + " " + c.options + " /LP:0 /WD:0"));
    ASSERT_EQ(d.status, rt::kStatusOk);
    d.line = c.fromLine;
    d.column = c.fromColumn;
    EXPECT_EQ(rt::DevMoveTo(&d, c.line, c.column), rt::kStatusOk) << file;
    EXPECT_EQ(d.page, c.page) << file;
    EXPECT_EQ(d.line, c.endLine) << file;
    EXPECT_EQ(d.column, c.endColumn) << file;
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    EXPECT_EQ(Read(file), c.bytes) << file;
  }
}

TEST_F(DeviceTest, AnUnpagedDeviceCountsLinesPastSixteenBits) {
  rt::DeviceDesc d = rt::DevOpen(P("long.txt /LP:0 /WD:0"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  d.line = 65535;
  EXPECT_EQ(rt::DevWrite(&d, P("a\r\n")), rt::kStatusOk);
  EXPECT_EQ(d.line, 65536u);
  EXPECT_EQ(rt::DevMoveToRow(&d, 70000, 3), rt::kStatusOk);
  EXPECT_EQ(d.line, 70000u);
  EXPECT_EQ(d.column, 3);
  // Its 16-bit variable stops at the most it can show instead of turning negative.
  EXPECT_EQ(rt::VarSysGet(rt::kSysDevLin), 32767);
  // An earlier line is never reached backwards.
  EXPECT_EQ(rt::DevMoveToRow(&d, 69999, 4), rt::kStatusOk);
  EXPECT_EQ(d.line, 70000u);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  std::string expected = "a\r\n";
  for (int line = 65536; line < 70000; ++line) expected += "\r\n";
  // Two blanks to column 3, one more to column 4 of the same line.
  EXPECT_TRUE(Read("long.txt") == expected + "   ") << Read("long.txt").size() << " bytes";
}

// The viewer ----------------------------------------------------------------------------------

// With no viewer program to start, or one that ends at once without opening anything (a
// desktop opener in a terminal), the report the user asked to see is not lost from sight: a
// box names the whole file, which holds the report, and the finish is still a success.
TEST_F(DeviceTest, WithoutAViewerTheUserIsToldWhereTheReportIs) {
  Write("no-handler.sh", "#!/bin/sh\nexit 3\n");
  ASSERT_EQ(chmod("no-handler.sh", 0700), 0);
  for (const std::string& viewer : {dir_ + "/no-such-viewer", std::string("/bin/false"), dir_ + "/no-handler.sh"}) {
    SCOPED_TRACE(viewer);
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    plat::EnvSet("VN_VIEWER_TEXT", viewer);
    rt::DeviceDesc d = rt::DevOpen(P("listado.txt /VW:S"));
    ASSERT_EQ(d.status, rt::kStatusOk);
    ASSERT_EQ(rt::DevWrite(&d, P("una l\xEDnea\r\n")), rt::kStatusOk);
    EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    const auto boxes = plat::HeadlessMessageBoxes();
    plat::WinSystemReset();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(std::filesystem::canonical(dir_).string() + "/listado.txt"), std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(Read("listado.txt"), "una l\xEDnea\r\n");
    std::filesystem::remove("listado.txt");
  }
}

TEST_F(DeviceTest, TheViewerStartsOnTheWholeClosedFile) {
  // The viewer records its arguments and what the file held when it started.
  Write("viewer.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > args.tmp\ncat \"$1\" > seen.tmp\nmv args.tmp args\nmv seen.tmp seen\n");
  ASSERT_EQ(chmod("viewer.sh", 0700), 0);
  plat::EnvSet("VN_VIEWER_TEXT", dir_ + "/viewer.sh");
  const std::string name = "mi informe; rm -rf x.txt";
  rt::DeviceDesc d = rt::DevOpen(P(name + " /VW:S"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  ASSERT_EQ(d.view, 1);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string line = "l\xEDnea " + std::to_string(i) + "\r\n";
    expected += line;
    ASSERT_EQ(rt::DevWrite(&d, P(line)), rt::kStatusOk);
  }
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  for (int i = 0; i < 500 && !std::filesystem::exists("seen"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 500 && !std::filesystem::exists("args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Read("args"), "1\n" + name + "\n");
  EXPECT_EQ(Read("seen"), expected);
  EXPECT_EQ(Read(name), expected);
}

// Sinks of other modules ----------------------------------------------------------------------

std::string gSinkLog;

TEST_F(DeviceTest, SinksNotBuiltAnswer148AndOpenNothing) {
  for (const char* text : {"", "CON", "informe.pdf", "COM1:9600,N,8,1"}) {
    rt::DeviceDesc d = rt::DevOpen(P(text));
    EXPECT_EQ(d.status, rt::kStatusFeatureRemoved) << text;
    EXPECT_FALSE(d.opened) << text;
    // A sink that gives no reason of its own is told by its status's name.
    const std::string part = *text == 0 ? "CON" : text;
    EXPECT_EQ(rt::DevLastOpenFailure().message, "No se puede abrir el dispositivo " + part + ": Error FEATUREREMOVED");
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  }
  EXPECT_FALSE(std::filesystem::exists("informe.pdf"));
}

TEST_F(DeviceTest, ASinkOfAnotherModuleGetsTheTextsAndTheCalls) {
  gSinkLog.clear();
  rt::gOutputDoors.devSinks[rt::kDevSinkPdf] = rt::DevSink{
      [](rt::DeviceDesc*, rt::StrPair name) -> uint16_t {
        gSinkLog += "open " + S(name) + ";";
        return 0;  // channel 0 is a real channel
      },
      [](rt::DeviceDesc*, rt::StrPair text) -> rt::Status {
        gSinkLog += "write " + S(text) + ";";
        return rt::kStatusOk;
      },
      nullptr,
      [](rt::DeviceDesc*) { gSinkLog += "close;"; },
      nullptr,
  };
  rt::DeviceDesc d = rt::DevOpen(P("informe.PDF /LP:3"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_TRUE(d.opened);
  EXPECT_EQ(d.channel, 0);
  // A PDF gets the text untranslated: the letters and the size codes are its own.
  EXPECT_EQ(rt::DevWrite(&d, P("a\xF1\x0F\r\n")), rt::kStatusOk);
  EXPECT_EQ(d.line, 2);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_EQ(gSinkLog, "open informe.PDF;write a\xF1\x0F\r\n;close;");
}

TEST_F(DeviceTest, TheDeviceNameMapSendsPortsToFilesAndItsSettingOverridesIt) {
  std::ofstream(dir_ + "/ports.map") << "PRN=file:" << dir_ << "/prn.txt\nLPT3=" << dir_ << "/lpt3.out\n";
  plat::EnvSet("VN_PORT_MAP", dir_ + "/ports.map");
  struct Case {
    const char* device;
    const char* setting;  // VN_PORT_LPT3, "" for none
    const char* file;
  };
  const Case cases[] = {
      {"PRN", "", "prn.txt"},
      {"LPT3", "", "lpt3.out"},
      {"LPT3", "otro.out", "otro.out"},
  };
  for (const auto& c : cases) {
    if (*c.setting != 0) plat::EnvSet("VN_PORT_LPT3", dir_ + "/" + c.setting);
    rt::DeviceDesc d = rt::DevOpen(P(c.device));
    ASSERT_EQ(d.status, rt::kStatusOk) << c.device;
    EXPECT_EQ(rt::DevWrite(&d, P("hola")), rt::kStatusOk);
    rt::DevClose(&d);
    EXPECT_EQ(Read(dir_ + "/" + c.file), "hola") << c.device;
    std::filesystem::remove(dir_ + "/" + c.file);
  }
  plat::EnvUnset("VN_PORT_LPT3");
  plat::EnvUnset("VN_PORT_MAP");
}

}  // namespace

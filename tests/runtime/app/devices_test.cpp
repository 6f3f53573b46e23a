// The DEVICE statements of procedures on the output devices: a procedure file prints to the
// device its variable names, and the bytes of the file are checked; failures of the open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/app/ctxstack.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/output/device.h"
#include "runtime/output/pdfdev.h"
#include "runtime/output/prnparm.h"
#include "runtime/output/serial.h"
#include "platform/env.h"
#include "platform/headless.h"
#include "support/prctest.h"
#include "support/pty.h"

namespace {

using vntest::P;

class DeviceStmtTest : public vntest::ProcTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_devstmt_"));
    rt::CtxStacksReset();
    rt::CtxStacksInstall();
    rt::gDeviceDoors = rt::DeviceDoors{};
    rt::DeviceDoorsInstall();
    rt::DevSinksReset();
    rt::PrnParamReset();
  }
  void TearDown() override {
    // A device a failed test left open is closed, so that its stream goes with it.
    while (rt::ExecDeviceTop() != nullptr) Run("ENDDEVICE", 0);
    rt::gDeviceDoors = rt::DeviceDoors{};
    rt::CtxStacksReset();
    rt::PrnParamReset();
    ProcTest::TearDown();
  }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// From line 3 to line 2 of the next page of 72 lines.
std::string LineEnds(int n) {
  std::string ends;
  for (int i = 0; i < n; ++i) ends += "\r\n";
  return ends;
}

struct ListingCase {
  const char* device;  // SALIDA$
  const char* file;
  std::string bytes;
};

TEST_F(DeviceStmtTest, AProcedurePrintsAListingToTheDeviceItNames) {
  ASSERT_EQ(rt::VarAssign(P("LPT1$"), P("impresora.prn")), rt::kStatusOk);
  const ListingCase cases[] = {
      // A text file of 20 columns and 4 lines a page: the move back to line 2 goes to the next
      // page; the raw text is written as it is and not counted.
      {"listado.txt /WD:20 /LP:4", "listado.txt",
       "Clientes\r\n\r\n    Mu\xF1oz Jos\xE9\x0Egrande\r\n\r\n\r\nfin"},
      // The port's string variable names its file; its letters go in code page 850. Without
      // a parameter file the built-in record gives no codes and 72 lines a page.
      {"LPT1", "impresora.prn", "Clientes\r\n\r\n    Mu\xA4oz Jos\x82\x0Egrande" + LineEnds(71) + "fin"},
      // Shell characters in the name are a file name, no command.
      {"salida; touch pwned.txt", "salida; touch pwned.txt",
       "Clientes\r\n\r\n    Mu\xF1oz Jos\xE9\x0Egrande" + LineEnds(71) + "fin"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(rt::VarAssign(P("SALIDA$"), P(c.device)), rt::kStatusOk);
    rt::VarSysSet(rt::kSysStat, -1);
    EXPECT_EQ(Run("CALL ,devices.prc", 0), rt::kStatusOk) << c.device << Incidents();
    EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0) << c.device;  // the open's status
    EXPECT_EQ(rt::DeviceDepth(), 0) << c.device;
    EXPECT_EQ(Read(c.file), c.bytes) << c.device;
  }
  EXPECT_FALSE(std::filesystem::exists("pwned.txt"));
}

TEST_F(DeviceStmtTest, EveryWayOutOfARunClosesItsDevicesAndAFailedRunLeavesNoHalfWrittenFile) {
  std::ofstream("viejo.txt", std::ios::binary) << "antes\r\n";
  struct Case {
    const char* procedure;
    rt::Status status;
    const char* made;  // nuevo.txt afterwards; null: absent
    const char* kept;  // viejo.txt afterwards
  };
  const Case cases[] = {
      // Ended well: each output is finished and closed, innermost first, with all it got.
      {"DEVICE 'viejo.txt'\nDPRINT 'uno'\nDEVICE 'nuevo.txt'\nDPRINT 'dos'\nEND", rt::kStatusOk, "dos",
       "antes\r\nuno"},
      // Failed part-way: the file it made is gone, the file it was adding to is as it was.
      {"DEVICE 'viejo.txt'\nDPRINT 'tres'\nDEVICE 'nuevo.txt'\nDPRINT 'cuatro'\nCONNECT\nDPRINT 'nunca'\nEND",
       rt::kStatusFeatureRemoved, nullptr, "antes\r\nuno"},
      // A failure inside the group of lines that a page holds back, and a device emptied at
      // its open, which stays empty.
      {"DEVICE 'nuevo.txt /LP:2'\nDPRINT 'a'+.lf$+'b'+.lf$+'c'\nDEVICE 'viejo.log'\nDPRINT 'x'\nCONNECT\nEND",
       rt::kStatusFeatureRemoved, nullptr, "antes\r\nuno"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("nuevo.txt");
    EXPECT_EQ(Run(c.procedure), c.status) << c.procedure << Incidents();
    EXPECT_EQ(rt::DeviceDepth(), 0) << c.procedure;
    EXPECT_EQ(std::filesystem::exists("nuevo.txt"), c.made != nullptr) << c.procedure;
    if (c.made != nullptr) {
      EXPECT_EQ(Read("nuevo.txt"), c.made) << c.procedure;
    }
    EXPECT_EQ(Read("viejo.txt"), c.kept) << c.procedure;
  }
  EXPECT_EQ(Read("viejo.log"), "");

  // An output opened before the run belongs to its opener: a failed run leaves it open and
  // whole, and takes back only its own.
  ASSERT_EQ(Run("DEVICE 'externo.txt'\nDPRINT 'fuera'", 0), rt::kStatusOk);
  ASSERT_EQ(rt::DeviceDepth(), 1);
  EXPECT_EQ(Run("DPRINT ' y dentro'\nDEVICE 'nuevo.txt'\nDPRINT 'x'\nCONNECT\nEND"), rt::kStatusFeatureRemoved);
  EXPECT_EQ(rt::DeviceDepth(), 1);
  EXPECT_FALSE(std::filesystem::exists("nuevo.txt"));
  EXPECT_EQ(Run("ENDDEVICE", 0), rt::kStatusOk);
  EXPECT_EQ(Read("externo.txt"), "fuera y dentro");
}

TEST_F(DeviceStmtTest, ADeviceThatCannotOpenLeavesItsStatusAndNoEntry) {
  EXPECT_EQ(Run("DEVICE 'no_such_folder/x.txt'", 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_EQ(Run("DPRINT 'x'", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(Run("ENDDEVICE", 0), rt::kStatusDataOutBound);
  // A sink not built yet fails its open the same way.
  EXPECT_EQ(Run("DEVICE 'informe.pdf'", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusFeatureRemoved);
  EXPECT_EQ(rt::DeviceDepth(), 0);
}

// The device selection as the DEVICE statement asks it, answered from a list.
std::vector<std::string> gChoices;
size_t gAsked = 0;
rt::StrPair _listAsk() {
  ++gAsked;
  std::string answer;
  if (!gChoices.empty()) {
    answer = gChoices.front();
    gChoices.erase(gChoices.begin());
  }
  return rt::TmpPush(P(answer));
}

TEST_F(DeviceStmtTest, AChosenDeviceThatDoesNotOpenIsToldAndChosenAgain) {
  plat::EnvSet("VN_PORT_MAP", std::filesystem::current_path().string() + "/ports.map");
  rt::gDeviceDoors.ask = &_listAsk;
  gChoices = {"LPT2", "no_hay/x.txt", "elegido.txt"};
  gAsked = 0;
  ASSERT_TRUE(plat::HeadlessScript("OK\nOK"));
  EXPECT_EQ(Run("DEVICE ''\nDPRINT 'x'\nENDDEVICE", 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  EXPECT_EQ(gAsked, 3u);
  EXPECT_EQ(Read("elegido.txt"), "x");
  const auto& boxes = plat::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.rfind("No se puede abrir el dispositivo LPT2: el puerto no est\xE1 asignado", 0), 0u);
  EXPECT_EQ(boxes[1].text, "No se puede abrir el dispositivo no_hay/x.txt: no existe la carpeta");
  // A cancelled choice opens nothing and asks no more.
  gChoices = {"LPT2"};
  ASSERT_TRUE(plat::HeadlessScript("OK"));
  EXPECT_EQ(Run("DEVICE ''", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusCancelled);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_EQ(gAsked, 5u);
  // A device the procedure names itself is not asked again: its failure is in _STAT.
  EXPECT_EQ(Run("DEVICE 'LPT2'", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusDeviceTimeout);
  EXPECT_EQ(gAsked, 5u);
  EXPECT_EQ(boxes.size(), 3u);
  plat::EnvUnset("VN_PORT_MAP");
}

TEST_F(DeviceStmtTest, NestedDevicesWriteToTheInnermostAndADiskFullWriteFails) {
  EXPECT_EQ(Run("DEVICE 'fuera.txt'\nDPRINT 'a'\nDEVICE '/dev/full /LP:1'", 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  EXPECT_EQ(rt::DeviceDepth(), 2);
  // A file receives its output a page at a time: the page that cannot be written fails.
  EXPECT_EQ(Run("DPRINT 'b'+.lf$", 0), rt::kStreamFailed);
  EXPECT_EQ(Run("DLOCATE 4,1", 0), rt::kStreamFailed);  // the kept status
  EXPECT_EQ(Run("ENDDEVICE\nDPRINT 'c'\nENDDEVICE", 0), rt::kStatusOk);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_EQ(Read("fuera.txt"), "ac");
}

// A document is saved only when its device ends: a save that fails (its folder gone meanwhile)
// is in _STAT after ENDDEVICE, which itself succeeds and pops the device, as DEVICE reports a
// failed open.
TEST_F(DeviceStmtTest, EndingADeviceWhoseDocumentCannotBeSavedLeavesTheFailureInStat) {
  rt::PdfDevInstall();
  const std::string app = std::string(VN_SOURCE_DIR) + "/apps/accounting";
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(app)), rt::kStatusOk);
  std::filesystem::create_directory("salida");
  EXPECT_EQ(Run("DEVICE 'salida/informe.pdf'\nDPRINT 'Total'", 0), rt::kStatusOk) << Incidents();
  ASSERT_EQ(rt::VarSysGet(rt::kSysStat), 0) << Incidents();
  std::filesystem::remove("salida");
  EXPECT_EQ(Run("ENDDEVICE", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusDeviceIoError);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  // A device that ends well clears it.
  std::filesystem::create_directory("salida");
  EXPECT_EQ(Run("DEVICE 'salida/informe.pdf'\nDPRINT 'Total'\nENDDEVICE", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  EXPECT_TRUE(std::filesystem::exists("salida/informe.pdf"));
  rt::PdfDevReset();
}

TEST_F(DeviceStmtTest, AFailedRunSavesNoDocumentAndAnEndedOneSavesIt) {
  rt::PdfDevInstall();
  const std::string app = std::string(VN_SOURCE_DIR) + "/apps/accounting";
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(app)), rt::kStatusOk);
  EXPECT_EQ(Run("DEVICE 'informe.pdf'\nDPRINT 'Total'\nCONNECT\nEND"), rt::kStatusFeatureRemoved);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_FALSE(std::filesystem::exists("informe.pdf"));
  EXPECT_EQ(Run("DEVICE 'informe.pdf'\nDPRINT 'Total'\nEND"), rt::kStatusOk) << Incidents();
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_TRUE(std::filesystem::exists("informe.pdf"));
  rt::PdfDevReset();
}

TEST_F(DeviceStmtTest, AProcedurePrintsToASerialPortThatTheFarEndReceives) {
  vntest::PtyPair line;
  ASSERT_TRUE(line.ok());
  plat::EnvSet("VN_PORT_COM1", line.path());
  rt::SerialInstall();
  // The port text has commas, so it comes from a variable. A receipt printer: printer codes apply, so the letters go in code page 850.
  EXPECT_EQ(Run("PUERTO$='COM1:9600,N,8,1'\nDEVICE PUERTO$\nDPRINT 'Ticket n\xBA 7 Mu\xF1oz'\nDLOCATE 2,1\nDPRINT 'fin'\nENDDEVICE", 0),
            rt::kStatusOk)
      << Incidents();
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  EXPECT_EQ(line.Received(), "Ticket n\xA7 7 Mu\xA4oz\r\nfin");
  EXPECT_FALSE(rt::SerialIsOpen(0)) << "ENDDEVICE closed the port";
  // A port that is not there leaves its status and no device.
  plat::EnvSet("VN_PORT_COM1", "/dev/no-such-line");
  EXPECT_EQ(Run("DEVICE PUERTO$", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusDeviceTimeout);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  plat::EnvUnset("VN_PORT_COM1");
  rt::SerialReset();
}

}  // namespace

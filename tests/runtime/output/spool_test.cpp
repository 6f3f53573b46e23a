// Printers written raw: a report on a port that the device-name map sends to a real IPP
// printer arrives there whole, under the application's title; one document at a time; every
// job ends or is cancelled at the printer; names and titles are plain data.
#include "runtime/output/spool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/printer.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/device.h"
#include "runtime/output/prnparm.h"
#include "support/require.h"
#include "support/rttest.h"
#include "support/testprinter.h"

namespace {

using vntest::P;
using vntest::S;

constexpr const char* kSettings[] = {"VN_PORT_MAP", "VN_PORT_LPT1", "VN_PORT_LPT2", "VN_PORT_LPT3", "CUPS_SERVER"};
// A title a shell would take apart; it must reach the printer as it is.
constexpr char kTitle[] = "Contabilidad \"2024\" $(touch /tmp/vn_pwned) ; `id` & 'x' \xF1";

class SpoolTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    std::string missing = vntest::TestPrinterMissing();
    if (!missing.empty()) VN_SKIP_WITHOUT(missing);
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    rt::ExpInit();
    rt::DevSinksReset();
    rt::PrnParamReset();
    rt::SpoolReset();
    rt::SpoolInstall();
    for (const char* name : kSettings) plat::EnvUnset(name);
    // No scheduler of this machine takes part: names are looked up in a scheduler that is not there.
    plat::EnvSet("CUPS_SERVER", "/nonexistent/vn-test-cups.sock");
    std::string tmpl = "/tmp/vn_spool_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    plat::EnvSet("VN_PORT_MAP", dir_ + "/ports.map");
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentTitle, P(kTitle));
  }
  void TearDown() override {
    if (dir_.empty()) return;
    rt::SpoolReset();
    rt::DevSinksReset();
    rt::PrnParamReset();
    for (const char* name : kSettings) plat::EnvUnset(name);
    std::filesystem::remove_all(dir_);
    RuntimeTest::TearDown();
  }
  void Map(const std::string& lines) { std::ofstream(dir_ + "/ports.map") << lines; }
  std::string dir_;
};

TEST_F(SpoolTest, AReportOnAMappedPortArrivesRawUnderTheApplicationTitle) {
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/pdf,application/octet-stream,application/vnd.cups-raw", &why)) << why;
  Map("# the office printer\nLPT1=cups:" + printer.uri() + "\n");
  rt::DeviceDesc d = rt::DevOpen(P("LPT1 /WD:20"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(d.kind, 0xD4);  // the port's printer codes stay on
  EXPECT_EQ(rt::DevWrite(&d, P("Se\xF1or Mu\xF1oz\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("0123456789012345678901234")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  const int id = rt::SpoolLastJob();
  ASSERT_GT(id, 0);
  // The letters in the printer's code page, the long line cut at the width.
  EXPECT_EQ(printer.Document(id), "Se\xA4or Mu\xA4oz\r\n01234567890123456789\r\n01234");
  const plat::PrinterJobInfo job = printer.EndedJob(id);
  ASSERT_EQ(job.id, id);
  EXPECT_EQ(job.name, kTitle);
  EXPECT_EQ(job.state, plat::kPrinterJobCompleted);
  EXPECT_FALSE(std::filesystem::exists("/tmp/vn_pwned"));
  EXPECT_FALSE(rt::SpoolDevBusy());
}

TEST_F(SpoolTest, ASecondRawDocumentIsRefusedAndTheFirstCompletes) {
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/vnd.cups-raw", &why)) << why;
  Map("LPT1=cups:" + printer.uri() + "\nLPT2=cups:" + printer.uri() + "\n");
  rt::DeviceDesc first = rt::DevOpen(P("LPT1"));
  ASSERT_EQ(first.status, rt::kStatusOk);
  const int id = rt::SpoolLastJob();
  EXPECT_EQ(rt::DevWrite(&first, P("uno\r\n")), rt::kStatusOk);
  rt::DeviceDesc second = rt::DevOpen(P("LPT2"));
  EXPECT_EQ(second.status, rt::kStatusDataOutBound);
  EXPECT_FALSE(second.opened);
  EXPECT_EQ(rt::DevWrite(&second, P("intruso")), rt::kStatusBadFileNumber);
  EXPECT_EQ(rt::DevClose(&second), rt::kStatusOk);  // closes nothing of the first
  EXPECT_TRUE(rt::SpoolDevBusy());
  EXPECT_EQ(rt::DevWrite(&first, P("dos\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&first), rt::kStatusOk);
  rt::DevClose(&first);
  EXPECT_EQ(printer.Document(id), "uno\r\ndos\r\n");
  EXPECT_EQ(rt::SpoolLastJob(), id);
  EXPECT_EQ(printer.DocumentCount(), 1u);
  // Once it is closed the sink takes the next document.
  rt::DeviceDesc third = rt::DevOpen(P("LPT2"));
  EXPECT_EQ(third.status, rt::kStatusOk);
  rt::DevFinish(&third);
  rt::DevClose(&third);
}

TEST_F(SpoolTest, ADocumentThePrinterRefusesFailsTheRunAndIsCancelled) {
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/pdf", &why)) << why;  // no raw documents
  Map("LPT1=cups:" + printer.uri() + "\n");
  rt::DeviceDesc d = rt::DevOpen(P("LPT1"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  const int id = rt::SpoolLastJob();
  rt::DevWrite(&d, P("texto\r\n"));
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusDeviceIoError);
  rt::DevClose(&d);
  const plat::PrinterJobInfo job = printer.EndedJob(id);
  ASSERT_EQ(job.id, id);
  EXPECT_TRUE(job.state == plat::kPrinterJobCancelled || job.state == plat::kPrinterJobAborted) << job.state;
  EXPECT_FALSE(rt::SpoolDevBusy());
}

TEST_F(SpoolTest, AWriteToAPrinterThatWentAwayFailsWithoutEndingTheProgram) {
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/vnd.cups-raw", &why)) << why;
  Map("LPT1=cups:" + printer.uri() + "\n");
  rt::DeviceDesc d = rt::DevOpen(P("LPT1"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  ASSERT_EQ(rt::DevSinkWrite(&d, P("antes\r\n")), rt::kStatusOk);
  printer.Kill();
  const std::string block(60000, 'x');
  rt::Status status = rt::kStatusOk;
  for (int i = 0; i < 200 && status == rt::kStatusOk; ++i) status = rt::DevSinkWrite(&d, P(block));
  EXPECT_EQ(status, rt::kStatusDeviceIoError);
  EXPECT_EQ(rt::DevSinkWrite(&d, P("despues")), rt::kStatusDeviceIoError);  // the document is over
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusDeviceIoError);
  rt::DevClose(&d);
  EXPECT_FALSE(rt::SpoolDevBusy());
}

struct WrongName {
  const char* map;     // the map file
  const char* device;  // the device text
  const char* noted;   // the name in the incidents text
};

TEST_F(SpoolTest, APrinterThatCannotBeReachedGives163WithItsName) {
  const WrongName cases[] = {
      {"LPT3=cups:Nadie\n", "LPT3", "LPT3"},
      // An address where no printer answers.
      {"LPT3=cups:ipp://127.0.0.1:1/ipp/print\n", "LPT3", "LPT3"},
      {"PRN=cups:Impresora; rm -rf ~\n", "PRN", "PRN"},
  };
  for (const auto& c : cases) {
    Map(c.map);
    rt::ErrSet(2, 0, 0, 0);
    rt::DynStrSet(rt::kSlotRuntime, rt::kRtIncidents, rt::kStrEmpty);
    rt::DeviceDesc d = rt::DevOpen(P(c.device));
    EXPECT_EQ(d.status, rt::kStatusDataError) << c.map;
    EXPECT_FALSE(d.opened);
    EXPECT_NE(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).find(c.noted), std::string::npos) << c.map;
    EXPECT_FALSE(rt::SpoolDevBusy());
  }
  // The user is told which printer the port leads to.
  Map("LPT3=cups:Nadie\n");
  rt::DeviceDesc d = rt::DevOpen(P("LPT3 /LP:66"));
  EXPECT_FALSE(d.opened);
  EXPECT_EQ(rt::DevLastOpenFailure().message, "No se puede abrir el dispositivo LPT3: la impresora Nadie no existe o "
                                              "no responde");
  // Asked by name directly, as an installed printer would be.
  EXPECT_EQ(rt::SpoolDevOpen(P("Oficina \"2\" $(id)"), P(kTitle)), rt::kStatusDataError);
  EXPECT_NE(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).find("Oficina \"2\" $(id)"), std::string::npos);
  EXPECT_EQ(rt::SpoolPrinterCheck(P("Oficina")), rt::kStatusDataError);
}

TEST_F(SpoolTest, WithPrintersOnAVariableNamingAPrinterMakesTheDeviceRaw) {
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/vnd.cups-raw", &why)) << why;
  rt::VarSysSet(rt::kSysSysCompat, static_cast<int16_t>(rt::kDevSysCompatPrinters));
  // LPT1$ names the printer's address; the name of a file stays a file.
  ASSERT_EQ(rt::ExpExecStmt(P("LPT1$='" + printer.uri() + "'")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClassify(P("LPT1")), 0xD4);
  EXPECT_EQ(rt::DevClassify(P("listado.txt")), rt::kDevTextFile);
  EXPECT_EQ(rt::SpoolPrinterCheck(P(printer.uri())), rt::kStatusOk);
  rt::DeviceDesc d = rt::DevOpen(P("LPT1"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  const int id = rt::SpoolLastJob();
  rt::DevWrite(&d, P("por variable"));
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  rt::DevClose(&d);
  EXPECT_EQ(printer.Document(id), "por variable");
}

}  // namespace

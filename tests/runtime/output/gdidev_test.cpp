// The page-canvas printer ("WINPRN"): the measures of a page, lines and page breaks, the font
// control characters, the print dialog (cancelled, or a printer picked), and a report that
// arrives at a real IPP printer as a PDF under the application's title.
#include "runtime/output/gdidev.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/headless.h"
#include "platform/printer.h"
#include "platform/proc.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/device.h"
#include "runtime/output/printdlg.h"
#include "runtime/output/prnparm.h"
#include "runtime/screens/controls.h"
#include "support/require.h"
#include "support/screentest.h"
#include "support/testprinter.h"

namespace {

using vntest::P;
using vntest::S;

// SetUp and TearDown both unset these, so a test neither inherits a value from the shell that runs
// it nor leaves one for the next test.
constexpr const char* kSettings[] = {"VN_PORT_MAP", "CUPS_SERVER"};
// Nothing answers here: the page is the A4 of a printer that does not say its medium.
constexpr char kSilentPrinter[] = "ipp://127.0.0.1:1/ipp/print";
// Quotes, $(, ;, backticks and & would change meaning if the title passed through a shell, and
// 0xF1 is a byte outside ASCII. The literal is split after \xF1 because a hex escape takes every
// hex digit that follows, so an unsplit \xF1ana would swallow the first a.
constexpr char kTitle[] = "Facturas \"Enero\" $(id) ; `x` 'y' & ma\xF1" "ana";

std::string gChosen;
rt::GdiPrinterChoice _chosen() { return rt::GdiPrinterChoice{true, gChosen}; }

// Each test starts with an empty temporary folder, a port map that does not exist until Map writes
// it, and the device freshly installed. A test that opens the device then either puts _chosen in
// place of the print dialog or keeps the dialog and scripts its input.
class GdiTest : public vntest::WindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    rt::ExpInit();
    rt::DevSinksReset();
    rt::PrnParamReset();
    rt::GdiReset();
    rt::GdiInstall();
    for (const char* name : kSettings) plat::EnvUnset(name);
    // Set after the loop that clears it: a socket path that does not exist keeps the tests away
    // from a CUPS server of the machine they run on.
    plat::EnvSet("CUPS_SERVER", "/nonexistent/vn-test-cups.sock");
    std::string tmpl = "/tmp/vn_gdi_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    plat::EnvSet("VN_PORT_MAP", dir_ + "/ports.map");
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentTitle, P(kTitle));
    rt::VarSysSet(rt::kSysSysCompat, static_cast<int16_t>(rt::kDevSysCompatPrinters));
    gChosen = kSilentPrinter;
  }
  void TearDown() override {
    rt::GdiReset();
    rt::DevSinksReset();
    rt::PrnParamReset();
    for (const char* name : kSettings) plat::EnvUnset(name);
    std::filesystem::remove_all(dir_);
    WindowTest::TearDown();
  }
  // Replaces the whole map. The temporary stream closes at the end of the statement, so the lines
  // are in the file before the next call reads it.
  void Map(const std::string& lines) { std::ofstream(dir_ + "/ports.map") << lines; }
  std::string dir_;
};

// Measures -----------------------------------------------------------------------------------

struct MeasureCase {
  const char* name;
  int32_t horz, vert;
  rt::GdiMeasures m;
  int linesPerPage;
};

TEST_F(GdiTest, PageMeasuresFollowThePageSizeAndBreakThePage) {
  const MeasureCase cases[] = {
      // base, font height, font width, rows, line height, top, left, page end
      {"portrait A4", 4960, 7016, {109, 82, 54, 64, 101, 351, 281, 6806}, 64},
      {"landscape A4", 7016, 4960, {90, 68, 45, 36, 127, 248, 198, 4811}, 36},
  };
  rt::gGdiPrintDialog = &_chosen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The font follows from the base size: 3/4 of 109 gives a height of 82, and half of it a width
    // of 54. Both margins match the page height, in landscape too: 5% of 7016 is 351 for the top
    // and 4% is 281 for the left.
    rt::GdiMeasures m = rt::GdiMeasure(c.horz, c.vert);
    EXPECT_EQ(m.baseSize, c.m.baseSize);
    EXPECT_EQ(m.fontHeight, c.m.fontHeight);
    EXPECT_EQ(m.fontWidth, c.m.fontWidth);
    EXPECT_EQ(m.rows, c.m.rows);
    EXPECT_EQ(m.lineHeight, c.m.lineHeight);
    EXPECT_EQ(m.top, c.m.top);
    EXPECT_EQ(m.left, c.m.left);
    EXPECT_EQ(m.pageEnd, c.m.pageEnd);

    // The same page drawn: the lines of one page, then the next page's first.
    const bool wide = c.horz > c.vert;
    ASSERT_EQ(rt::GdiDevOpen(P(wide ? "WINPRN /LANDSCAPE" : "WINPRN"), P(kTitle)), rt::kStatusOk);
    EXPECT_EQ(rt::GdiHorzRes(), c.horz);
    EXPECT_EQ(rt::GdiVertRes(), c.vert);
    // One line more than fits. In portrait the 64th line is at 351 + 63 * 101 = 6714 and a 65th
    // would be at 6815, past the page end of 6806, so it must open page 2. In landscape the 36th
    // is at 4693 and the next would be at 4820, past 4811.
    for (int i = 0; i <= c.linesPerPage; ++i) ASSERT_EQ(rt::GdiDevWrite(P("Linea\r\n")), rt::kStatusOk);
    const auto& pages = rt::GdiPages();
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].size(), static_cast<size_t>(c.linesPerPage));
    EXPECT_EQ(pages[0][0].x, c.m.left);
    EXPECT_EQ(pages[0][0].y, c.m.top);
    EXPECT_EQ(pages[0][0].height, c.m.fontHeight);
    EXPECT_EQ(pages[0][0].width, c.m.fontWidth);
    EXPECT_EQ(pages[0][1].y, c.m.top + c.m.lineHeight);
    EXPECT_EQ(pages[0].back().y, c.m.top + (c.linesPerPage - 1) * c.m.lineHeight);
    ASSERT_EQ(pages[1].size(), 1u);
    EXPECT_EQ(pages[1][0].y, c.m.top);
    rt::GdiReset();
    rt::gGdiPrintDialog = &_chosen;
  }
}

TEST_F(GdiTest, PagePixelsComeFromTheMediumAt600Dpi) {
  struct Case {
    int w, h;  // hundredths of a millimetre
    int px, py;
  };
  // The expected heights are rounded to the nearest pixel: 29700 is 297 mm, or 7015.7 pixels, so
  // 7016. The expected widths are multiples of 8, rounded down: 215.9 mm is 5100 pixels, which
  // becomes 637 * 8 = 5096.
  const Case cases[] = {{21000, 29700, 4960, 7016}, {21590, 27940, 5096, 6600}, {14800, 21000, 3496, 4961}};
  for (const auto& c : cases) {
    int w = 0, h = 0;
    plat::PrinterPagePixels(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.px) << c.w;
    EXPECT_EQ(h, c.py) << c.h;
  }
}

// Writing ------------------------------------------------------------------------------------

TEST_F(GdiTest, LinesGoDownAtTheLeftMarginAndTextsContinueTheLine) {
  rt::gGdiPrintDialog = &_chosen;
  ASSERT_EQ(rt::GdiDevOpen(P("WINPRN"), P(kTitle)), rt::kStatusOk);
  // No line end follows "dos", so the line stays open and the next write goes on at its right
  // instead of at the margin.
  ASSERT_EQ(rt::GdiDevWrite(P("uno\r\ndos")), rt::kStatusOk);
  ASSERT_EQ(rt::GdiDevWrite(P("tres")), rt::kStatusOk);
  const auto& runs = rt::GdiPages().at(0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "uno");
  EXPECT_EQ(runs[1].text, "dos");
  EXPECT_EQ(runs[1].x, 281);
  EXPECT_EQ(runs[1].y, 351 + 101);
  EXPECT_EQ(runs[2].text, "tres");
  EXPECT_EQ(runs[2].x, 281 + 3 * 54);  // after "dos" in characters of 54 pixels
  EXPECT_EQ(runs[2].y, runs[1].y);
}

// A style code without a size brings the wide font back to the normal width: bold alone gives 54,
// while 0x0F with two styles stays at 32. Leading codes are taken out of the drawn text; a code
// after the first printable character stays in it and leaves the font alone.
TEST_F(GdiTest, LeadingControlCharactersSetTheFont) {
  struct Case {
    const char* name;
    const char* text;
    int32_t width;
    uint8_t style;
    const char* drawn;
  };
  // Each line starts from the wide font, so that a line that changes nothing shows it.
  const Case cases[] = {
      {"narrow", "\x0F" "a", 32, 0, "a"},
      {"normal", "\x12" "a", 54, 0, "a"},
      {"normal again", "\x14" "a", 54, 0, "a"},
      {"wide", "\x0E" "a", 104, 0, "a"},
      {"bold keeps the base size", "\x1C" "a", 54, rt::kGdiBold, "a"},
      {"narrow italic underlined", "\x0F\x1E\x10" "a", 32, rt::kGdiItalic | rt::kGdiUnderline, "a"},
      {"no size and no style change nothing", "\x11\x1D\x1F" "a", 104, 0, "a"},
      {"only leading ones count", "a\x0F", 104, 0, "a\x0F"},
  };
  rt::gGdiPrintDialog = &_chosen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(rt::GdiDevOpen(P("WINPRN"), P(kTitle)), rt::kStatusOk);
    // The line end closes the wide line, but its width of 104 carries over to the next write, as
    // the cases that change nothing show.
    ASSERT_EQ(rt::GdiDevWrite(P("\x0E" "w\r\n")), rt::kStatusOk);
    ASSERT_EQ(rt::GdiDevWrite(P(c.text)), rt::kStatusOk);
    const auto& runs = rt::GdiPages().at(0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].width, c.width);
    EXPECT_EQ(runs[1].height, 82);  // the height stays 3/4 of the base size
    EXPECT_EQ(runs[1].style, c.style);
    EXPECT_EQ(runs[1].text, c.drawn);
    rt::GdiReset();
    rt::gGdiPrintDialog = &_chosen;
  }
}

// The print dialog -----------------------------------------------------------------------------

TEST_F(GdiTest, CancellingThePrintDialogEndsTheDeviceWith122) {
  Map("LPT1=cups:ipp://127.0.0.1:9/ipp/print\n");
  const char* scripts[] = {"KEY ESC", "CLICK 2", "CLOSE"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // DevOpen runs the dialog itself, so the input has to be queued before the call.
    ASSERT_TRUE(plat::HeadlessScript(script));
    rt::DeviceDesc d = rt::DevOpen(P("WINPRN"));
    EXPECT_EQ(d.kind, rt::kDevGdiPrinter);
    EXPECT_EQ(d.status, rt::kStatusCancelled);
    EXPECT_FALSE(d.opened);
    // A cancelled open has to leave the device free, since the next pass opens it again.
    EXPECT_FALSE(rt::GdiDevBusy());
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    EXPECT_EQ(rt::WinStackTop(), plat::Hwnd{});  // the dialog is gone
  }
}

TEST_F(GdiTest, TheDialogListsTheMappedPrintersAndAnswersThePick) {
  // LPT2 maps to a device path, not to a cups: entry, so it is not listed and LPT3 becomes the
  // second item. Its name holds quotes and a semicolon, which must come through unchanged.
  Map("LPT1=cups:ipp://127.0.0.1:9/ipp/uno\nLPT2=/dev/usb/lp0\nLPT3=cups:Oficina \"B\"; rm\n");
  const auto items = rt::PrintDlgItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].printer, "ipp://127.0.0.1:9/ipp/uno");
  EXPECT_EQ(items[1].printer, "Oficina \"B\"; rm");
  EXPECT_EQ(items[1].label, "LPT3 (Oficina \"B\"; rm)");
  struct Case {
    const char* script;
    bool chosen;
    const char* printer;
  };
  const Case cases[] = {
      {"CLICK 1", true, "ipp://127.0.0.1:9/ipp/uno"},  // the first is selected at once
      {"KEY DOWN\nKEY ENTER", true, "Oficina \"B\"; rm"},
      {"PICK 3350 1 DOUBLE", true, "Oficina \"B\"; rm"},
      {"KEY DOWN\nKEY ESC", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(plat::HeadlessScript(c.script));
    rt::GdiPrinterChoice choice = rt::PrintDlgChoose();
    EXPECT_EQ(choice.chosen, c.chosen);
    EXPECT_EQ(choice.printer, c.printer);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  }
}

// A real printer ---------------------------------------------------------------------------------

TEST_F(GdiTest, AReportArrivesAsAPdfUnderTheApplicationTitle) {
  std::string missing = vntest::TestPrinterMissing();
  if (!missing.empty()) VN_SKIP_WITHOUT(missing);
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/pdf,application/vnd.cups-raw", &why)) << why;
  Map("LPT1=cups:" + printer.uri() + "\n");
  ASSERT_TRUE(plat::HeadlessScript("CLICK 1"));
  rt::DeviceDesc d = rt::DevOpen(P("WINPRN"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  // The test printer's default medium is US Letter.
  EXPECT_EQ(rt::GdiHorzRes(), 5096);
  EXPECT_EQ(rt::GdiVertRes(), 6600);
  // The literal is split for the same reason as the title: the B of Balance is a hex digit.
  EXPECT_EQ(rt::DevSinkWrite(&d, P("\x1C" "Balance de sumas\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("Cuenta 430 Clientes   1.250,00\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("Se\xF1or Mu\xF1oz\r\n")), rt::kStatusOk);
  // The document goes out here, so the job number is read only afterwards.
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  const int id = rt::GdiLastJob();
  ASSERT_GT(id, 0);
  const std::string pdf = printer.Document(id);
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  const std::string file = dir_ + "/job.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::string text;
  int code = -1;
  // The call's own result and the program's exit code are checked apart; code starts at -1 so that
  // one never filled in cannot pass for success.
  ASSERT_EQ(plat::ProcRunCapture({"pdftotext", "-layout", file, "-"}, text, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("Balance de sumas"), std::string::npos) << text;
  EXPECT_NE(text.find("Cuenta 430 Clientes   1.250,00"), std::string::npos) << text;
  EXPECT_NE(text.find("Se\xC3\xB1or Mu\xC3\xB1oz"), std::string::npos) << text;  // UTF-8 from pdftotext
  EXPECT_LT(text.find("Balance"), text.find("Cuenta"));
  const plat::PrinterJobInfo job = printer.EndedJob(id);
  ASSERT_EQ(job.id, id);
  // The title comes back byte for byte, shell characters and 0xF1 included.
  EXPECT_EQ(job.name, kTitle);
  EXPECT_EQ(job.state, plat::kPrinterJobCompleted);
  EXPECT_FALSE(rt::GdiDevBusy());
}

TEST_F(GdiTest, ADocumentWithNoPageSendsNothingAndAPrinterGoneFails172) {
  gChosen = kSilentPrinter;
  rt::gGdiPrintDialog = &_chosen;
  rt::DeviceDesc d = rt::DevOpen(P("WINPRN"));
  // Opening succeeds although nothing answers at the address; the failure appears only when
  // DevFinish has pages to send.
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);  // no page: no job
  rt::DevClose(&d);
  EXPECT_EQ(rt::GdiLastJob(), 0);
  d = rt::DevOpen(P("WINPRN"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  EXPECT_EQ(rt::DevWrite(&d, P("algo\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusDeviceIoError);  // nobody takes the pages
  rt::DevClose(&d);
  EXPECT_FALSE(rt::GdiDevBusy());
}

}  // namespace

// The PDF device, read back as a reader reads it (pdftotext): a report prints the same text in a
// PDF as in a text file, pages follow the device's counters and the bottom margin, pending text
// and long lines, the size codes, "=" lines under a report's image, the eight channels, a page
// image that is missing or embedded once however many pages, the save that fails and the viewer.
#include "runtime/output/pdfdev.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/proc.h"
#include "platform/text1252.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/stream.h"
#include "runtime/output/device.h"
#include "runtime/output/reportrun.h"
#include "support/rttest.h"

namespace {

using vntest::P;
using Lines = std::vector<std::string>;

const std::string kAppFolder = std::string(VN_SOURCE_DIR) + "/apps/accounting";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The page contents of a PDF: every stream inflated, joined.
std::string PageContents(const std::string& pdf) {
  std::string out;
  for (size_t at = pdf.find("stream\r\n"); at != std::string::npos; at = pdf.find("stream\r\n", at + 1)) {
    if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
    const size_t start = at + 8;
    const size_t end = pdf.find("endstream", start);
    if (end == std::string::npos) break;
    std::string inflated(1 << 20, '\0');
    uLongf size = inflated.size();
    if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, reinterpret_cast<const Bytef*>(pdf.data() + start),
                   end - start) == Z_OK) {
      out.append(inflated.data(), size);
    }
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Pages of lines, each line without trailing blanks and each page without its trailing empty
// lines: what a reader of the PDF can tell apart.
std::vector<Lines> Pages(const std::vector<Lines>& raw) {
  std::vector<Lines> out;
  for (Lines page : raw) {
    for (std::string& l : page) l = TrimRight(l);
    while (!page.empty() && page.back().empty()) page.pop_back();
    out.push_back(page);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

class PdfDevTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    rt::ExpInit();
    rt::FnBuiltinsInstall();
    std::string tmpl = "/tmp/vn_pdfdev_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    rt::DevSinksReset();
    rt::PdfDevInstall();
    // The default image of the sample application, found through the default folders.
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kAppFolder)), rt::kStatusOk);
    plat::EnvUnset("VN_VIEWER_PDF");
  }
  void TearDown() override {
    rt::PdfDevReset();
    rt::DevSinksReset();
    plat::EnvUnset("VN_VIEWER_PDF");
    for (uint16_t h = 3; h < rt::kStreamCount; ++h) rt::StreamClose(h);
    std::filesystem::remove_all(dir_);
    RuntimeTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The PDF's text laid out by pdftotext, split into pages (form feeds) and lines.
  std::vector<Lines> PdfPages(const std::string& pdf) {
    std::string out;
    int exitCode = -1;
    EXPECT_EQ(plat::ProcRunCapture({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}, out, &exitCode), 0);
    EXPECT_EQ(exitCode, 0) << pdf;
    std::vector<Lines> pages(1);
    std::string line;
    for (char c : out) {
      if (c == '\n') {
        pages.back().push_back(line);
        line.clear();
      } else if (c == '\f') {
        if (!line.empty()) pages.back().push_back(line);
        line.clear();
        pages.emplace_back();
      } else {
        line += c;
      }
    }
    if (!line.empty()) pages.back().push_back(line);
    return Pages(pages);
  }

  // The lines of text given to one device, CR LF each, in one open and close; the close status.
  rt::Status Print(const std::string& device, const Lines& lines) {
    rt::DeviceDesc d = rt::DevOpen(P(device));
    EXPECT_EQ(d.status, rt::kStatusOk) << device;
    if (d.status != rt::kStatusOk) return d.status;
    for (const std::string& l : lines) {
      EXPECT_EQ(rt::DevWrite(&d, P(l)), rt::kStatusOk);
      EXPECT_EQ(rt::DevWrite(&d, P("\r\n")), rt::kStatusOk);
    }
    EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
    return rt::DevClose(&d);
  }

  static Lines Numbered(int n, int width) {
    Lines out;
    for (int i = 1; i <= n; ++i) {
      std::string l = "L\xEDnea " + std::to_string(i);
      l += std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(l.size()) - 1)), '.');
      if (width > 0) l += '|';
      out.push_back(l);
    }
    return out;
  }

  std::string dir_;
};

// The same report as a text file and as a PDF --------------------------------------------------------

TEST_F(PdfDevTest, AReportPrintsTheSameTextInThePdfAsInTheTextFile) {
  // The ledger report (a group across pages, totals, accented names) through the report engine,
  // once to a text file and once to a PDF. Pages of the text file are its runs of 12 lines;
  // pdftotext cannot show trailing blanks nor a page's empty last lines, so both sides leave
  // those out.
  const std::string fixtures = std::string(VN_FIXTURES_DIR) + "/report/";
  for (const char* name : {"out.txt", "out.pdf"}) {
    ASSERT_EQ(rt::ReportPrintFile(P(Path(name) + " /LP:12 /WD:40"), P(fixtures + "ledger.txt"),
                                  P(fixtures + "ledger.lay")),
              rt::kStatusOk)
        << name;
  }
  const std::string text = plat::Utf8From1252(Slurp(Path("out.txt")));
  std::vector<Lines> textPages(1);
  size_t from = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    if (textPages.back().size() == 12) textPages.emplace_back();
    textPages.back().push_back(text.substr(from, at - from));
    from = at + 2;
  }
  const std::vector<Lines> expected = Pages(textPages);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(PdfPages(Path("out.pdf")), expected);
}

// Pages ----------------------------------------------------------------------------------------

TEST_F(PdfDevTest, PagesFollowTheDeviceAndNoLineRunsBelowTheBottomMargin) {
  struct Case {
    const char* what;
    const char* options;
    int lines;
    std::vector<size_t> perPage;
  };
  // 73 baselines fit between 80 points below the top of an A4 page and the bottom margin.
  const Case cases[] = {
      {"72 lines a page: the 73rd opens page 2", "/LP:72", 73, {72, 1}},
      {"66 lines a page", "/LP:66", 140, {66, 66, 8}},
      {"no paging: the margin breaks the pages", "/LP:0", 160, {73, 73, 14}},
      {"pages longer than the paper: the margin and the device both break", "/LP:100", 120, {73, 27, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = Path("pages.pdf");
    ASSERT_EQ(Print(pdf + " " + c.options, Numbered(c.lines, 0)), rt::kStatusOk);
    const std::vector<Lines> pages = PdfPages(pdf);
    std::vector<size_t> sizes;
    for (const Lines& p : pages) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.perPage);
    // Nothing lost or repeated: every line once, in order.
    Lines all;
    for (const Lines& p : pages) all.insert(all.end(), p.begin(), p.end());
    Lines want = Numbered(c.lines, 0);
    for (std::string& l : want) l = plat::Utf8From1252(l);
    EXPECT_EQ(all, want);
  }
}

TEST_F(PdfDevTest, PendingTextJoinsItsLineAndALongLineArrivesWhole) {
  const std::string pdf = Path("pending.pdf");
  rt::DeviceDesc d = rt::DevOpen(P(pdf + " /LP:72 /WD:0"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  // "abc" and a line end on its own make one line; text after the last line end waits.
  ASSERT_EQ(rt::DevSinkWrite(&d, P("abc")), rt::kStatusOk);
  ASSERT_EQ(rt::DevSinkWrite(&d, P("\r\n")), rt::kStatusOk);
  ASSERT_EQ(rt::DevSinkWrite(&d, P("uno\r\ndos")), rt::kStatusOk);
  ASSERT_EQ(rt::DevSinkWrite(&d, P("   \r\n")), rt::kStatusOk);
  // A line of 420 characters in pieces (more than a fixed buffer of 384 for pending text would
  // hold), at size 6: 0x0F leads the first piece.
  std::string longLine;
  for (int i = 0; i < 42; ++i) longLine += "k" + std::string(1, static_cast<char>('A' + i % 26)) + "--------";
  longLine.replace(0, 4, "INI_");
  longLine.replace(416, 4, "_FIN");
  ASSERT_EQ(rt::DevSinkWrite(&d, P("\x0F" + longLine.substr(0, 200))), rt::kStatusOk);
  ASSERT_EQ(rt::DevSinkWrite(&d, P(longLine.substr(200, 200))), rt::kStatusOk);
  ASSERT_EQ(rt::DevSinkWrite(&d, P(longLine.substr(400) + "\r\n")), rt::kStatusOk);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  const std::vector<Lines> pages = PdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 4u);
  EXPECT_EQ(pages[0][0], "abc");
  EXPECT_EQ(pages[0][1], "uno");
  EXPECT_EQ(pages[0][2], "dos");
  // The line runs past the paper's edge, where the reader stops; the page itself holds all of it.
  EXPECT_EQ(pages[0][3], longLine.substr(0, pages[0][3].size()));
  const std::string content = PageContents(Slurp(pdf));
  EXPECT_NE(content.find("(" + longLine + ") Tj"), std::string::npos) << content;
}

TEST_F(PdfDevTest, SizeCodesSetTheSizeOfTheirLineOrOfTheLinesAfterThemAndTheStepStays) {
  const std::string pdf = Path("sizes.pdf");
  rt::DeviceDesc d = rt::DevOpen(P(pdf));
  ASSERT_EQ(d.status, rt::kStatusOk);
  for (const char* text : {"normal\r\n", "\x0Fpeque\r\n", "sigue\x0E\r\n", "grande\r\n", "\x12" "diez\r\n"}) {
    ASSERT_EQ(rt::DevSinkWrite(&d, P(text)), rt::kStatusOk) << text;
  }
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  // Each line's text follows the size it prints at; every line moves down 10 points.
  const std::string content = PageContents(Slurp(pdf));
  size_t at = 0;
  const std::pair<const char*, const char*> order[] = {
      {"10", "(normal) Tj"}, {"6", "(peque) Tj"}, {"6", "(sigue) Tj"}, {"14", "(grande) Tj"}, {"10", "(diez) Tj"}};
  for (const auto& [size, text] : order) {
    const size_t t = content.find(text, at);
    ASSERT_NE(t, std::string::npos) << text << "\n" << content;
    const size_t tf = content.rfind(" Tf", t);
    ASSERT_NE(tf, std::string::npos) << text;
    const size_t number = content.rfind(' ', tf - 1) + 1;
    EXPECT_EQ(content.substr(number, tf - number), size) << text << "\n" << content;
    at = t + 1;
  }
  EXPECT_EQ(Count(content, "0 -10 Td"), 5u) << content;
}

// The picture at the top of the page ------------------------------------------------------------------

TEST_F(PdfDevTest, ThePageImageIsEmbeddedOnceAndTheFileGrowsLinearlyWithPages) {
  // 66 lines of 132 columns a page. The image objects in the file are counted in its object
  // dictionaries, which are not compressed.
  auto sizeOf = [&](int pages, size_t* images) {
    const std::string pdf = Path("big" + std::to_string(pages) + ".pdf");
    EXPECT_EQ(Print(pdf + " /LP:66 /WD:132", Numbered(pages * 66, 132)), rt::kStatusOk);
    const std::string bytes = Slurp(pdf);
    *images = Count(bytes, "/Subtype /Image");
    return static_cast<double>(bytes.size());
  };
  size_t images100 = 0, images200 = 0, images1000 = 0;
  const double s100 = sizeOf(100, &images100);
  const double s200 = sizeOf(200, &images200);
  const double s1000 = sizeOf(1000, &images1000);
  EXPECT_EQ(images100, 1u);
  EXPECT_EQ(images1000, 1u);
  // A page costs the same at any length: the cost of the pages from 100 to 200 predicts the
  // size of 1000 pages.
  const double perPage = (s200 - s100) / 100;
  const double predicted = s100 + 900 * perPage;
  EXPECT_NEAR(s1000 / predicted, 1.0, 0.05) << s100 << " " << s200 << " " << s1000;
  std::printf("[ pdf size ] 100 pages %.0f bytes, 1000 pages %.0f bytes, %.0f bytes a page\n", s100, s1000, perPage);
}

TEST_F(PdfDevTest, WithoutAPageImageTheDeviceDoesNotOpen) {
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_)), rt::kStatusOk);
  rt::DeviceDesc d = rt::DevOpen(P(Path("sin.pdf")));
  EXPECT_EQ(d.status, rt::kStatusFileNotFound);
  EXPECT_FALSE(d.opened);
  EXPECT_FALSE(std::filesystem::exists(Path("sin.pdf")));
  // The user is told the file that is missing: the page image, not the document being made.
  EXPECT_EQ(rt::DevLastOpenFailure().message,
            "No se puede abrir el dispositivo " + Path("sin.pdf") + ": Error Fichero no encontrado: pdf_header.png");
  // The channel was given back: eight devices still open.
  std::filesystem::copy_file(kAppFolder + "/pdf_header.png", Path("pdf_header.png"));
  std::vector<rt::DeviceDesc> open;
  for (int i = 0; i < 8; ++i) {
    open.push_back(rt::DevOpen(P(Path("c" + std::to_string(i) + ".pdf"))));
    EXPECT_EQ(open.back().status, rt::kStatusOk) << i;
  }
  rt::DeviceDesc ninth = rt::DevOpen(P(Path("c8.pdf")));
  EXPECT_EQ(ninth.status, rt::kStatusOutOfMemory);
  for (rt::DeviceDesc& o : open) EXPECT_EQ(rt::DevClose(&o), rt::kStatusOk);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::filesystem::exists(Path("c" + std::to_string(i) + ".pdf"))) << i;
  EXPECT_FALSE(std::filesystem::exists(Path("c8.pdf")));
}

TEST_F(PdfDevTest, UnderAReportsOwnImageSeparatorLinesAreLeftOut) {
  struct Case {
    bool reportImage;
    Lines shown;
  };
  const Case cases[] = {
      {false, {"Cabecera", "==========", "= = =", "a = b", "Fin"}},
      {true, {"Cabecera", "", "", "a = b", "Fin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportImage ? "report image" : "default image");
    if (c.reportImage) {
      ASSERT_EQ(rt::DynStrSet(rt::kSlotRuntime, rt::kReportPdfImageEntry, P(kAppFolder + "/pdf_header.png")),
                rt::kStatusOk);
    }
    const std::string pdf = Path("sep.pdf");
    ASSERT_EQ(Print(pdf, {"Cabecera", "==========", "= = =", "a = b", "Fin"}), rt::kStatusOk);
    std::vector<Lines> pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    // A line left out keeps its place: the lines after it stay where they were.
    Lines shown = pages[0];
    EXPECT_EQ(shown, c.shown);
    // The closed device gave the image back: the next report looks for its own.
    EXPECT_EQ(rt::DynStrGet(rt::kSlotRuntime, rt::kReportPdfImageEntry).len, 0);
  }
}

// Saving and the viewer ------------------------------------------------------------------------------

TEST_F(PdfDevTest, ASaveThatFailsIs172AndOpensNoViewerASaveThatWorksOpensIt) {
  // The viewer records the document it was given.
  std::ofstream(Path("viewer.sh")) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << Path("args.tmp") << "\nmv "
                                   << Path("args.tmp") << " " << Path("args") << "\n";
  ASSERT_EQ(chmod(Path("viewer.sh").c_str(), 0700), 0);
  plat::EnvSet("VN_VIEWER_PDF", Path("viewer.sh"));
  struct Case {
    std::string file;
    rt::Status close;
    bool viewer;
  };
  const Case cases[] = {
      {Path("falta/informe.pdf"), rt::kStatusDeviceIoError, false},  // a folder that is not there
      {Path("informe.pdf"), rt::kStatusOk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(Path("args"));
    EXPECT_EQ(Print(c.file + " /VW:S", {"Una l\xEDnea"}), c.close);
    EXPECT_EQ(std::filesystem::exists(c.file), c.viewer);
    for (int i = 0; i < 300 && !std::filesystem::exists(Path("args")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::filesystem::exists(Path("args")), c.viewer);
    if (c.viewer) {
      EXPECT_EQ(Slurp(Path("args")), c.file + "\n");
    }
  }
  // The saved file belongs to its user alone.
  struct stat st {};
  ASSERT_EQ(stat(Path("informe.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PdfDevTest, ASaveNeverFollowsALinkPlantedAtTheName) {
  std::ofstream(Path("victima")) << "intacto";
  ASSERT_EQ(symlink(Path("victima").c_str(), Path("enlace.pdf").c_str()), 0);
  EXPECT_EQ(Print(Path("enlace.pdf"), {"x"}), rt::kStatusDeviceIoError);
  EXPECT_EQ(Slurp(Path("victima")), "intacto");
}

}  // namespace

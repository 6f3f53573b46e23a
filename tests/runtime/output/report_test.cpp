// The report engine and report runs over text files, printed to a text-file device and read
// back: lines placed by row and column, conditional and relative lines, columns formatted by
// mask and type, totals, groups that cross a page boundary with page-end and header lines, a
// layout whose headers fill the page, includes and dynamic lines, a cancel from the progress
// popup, a write that fails, key texts holding quotes, and the slots a run shares left as found.
#include "runtime/output/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winmsg.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/output/reportrun.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/winstack.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The printed lines of an output file (CR LF ends), trailing blanks kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

class ReportTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ExpInit();
    FnBuiltinsInstall();
    char folder[] = "/tmp/vnrepXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    MsgProgressReset();
    VarSysSet(kSysAuxStat, 0);
    std::system(("rm -rf " + folder_).c_str());
    RuntimeTest::TearDown();
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream out(Path(name), std::ios::binary);
    out << content;
  }
  std::string Fixture(const std::string& name) { return Slurp(std::string(VN_FIXTURES_DIR) + "/report/" + name); }
  std::string Out() { return Slurp(Path("out.txt")); }
  // Prints the text file text.txt through layout on out.txt with the device options.
  Status PrintText(const std::string& layout, const std::string& text, const std::string& options) {
    Write("layout.lay", layout);
    Write("text.txt", text);
    const std::string device = Path("out.txt") + " " + options;
    return ReportPrintFile(P(device), P(Path("text.txt")), P(Path("layout.lay")));
  }
  // One pass of layout over no data file or text (the condition list ",,0").
  Status PrintOnce(const std::string& layout, const std::string& options, const std::string& progress = "NONE") {
    Write("layout.lay", layout);
    const std::string device = Path("out.txt") + " " + options;
    return ReportExecute(P(device), P(Path("layout.lay")), P(",,0"), kStrEmpty, kStrEmpty, 0, P(progress), kStrEmpty,
                         nullptr);
  }
  std::string folder_;
};

// Placing lines ----------------------------------------------------------------------------------

TEST_F(ReportTest, LinesLandOnTheirRowAndColumnAndTheRunEndsOnTheNextPage) {
  struct Case {
    const char* what;
    std::string layout;
    std::string options;
    std::vector<std::string> lines;  // the first lines of the output
  };
  const std::vector<Case> cases = {
      {"an absolute line at row 5, column 10", "05010ABC\r\n", "/LP:66", {"", "", "", "", "         ABC"}},
      {"a false conditional line prints nothing and leaves the device where it was",
       "01001Uno\r\n000010\tNo\r\n02001Dos\r\n", "/LP:66", {"Uno", "Dos"}},
      {"a true conditional line prints one line step below",
       "01001Uno\r\n00001 1==1\tSi\r\n05001Cinco\r\n", "/LP:66", {"Uno", "Si", "", "", "Cinco"}},
      {"a relative line two rows below its predecessor prints two lines below the device line",
       "03001Tres\r\n05004\\\\\\\x18'Rel'\r\n", "/LP:66", {"", "", "Tres", "", "   Rel"}},
      {"WD narrows one line and the width comes back for the next",
       "01001" + std::string(10, '\\') + "\x18'ABCDEFGHIJ' /WD=4\r\n04001ABCDEFGHIJ\r\n", "/LP:66 /WD:80", {"ABCD", "EFGH", "IJ", "ABCDEFGHIJ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(Path("out.txt").c_str());
    ASSERT_EQ(PrintOnce(c.layout, c.options), kStatusOk);
    std::vector<std::string> lines = Lines(Out());
    ASSERT_GE(lines.size(), c.lines.size()) << Out();
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << "line " << i + 1;
  }
  // The last move goes to the first line of the next page: one record, one page.
  std::remove(Path("out.txt").c_str());
  ASSERT_EQ(PrintOnce("05010ABC\r\n", "/LP:66"), kStatusOk);
  EXPECT_EQ(Lines(Out()).size(), 66u);
}

TEST_F(ReportTest, ColumnsAreFormattedByTheirMaskOrType) {
  VarSysSet(kSysPrecis, 2);
  struct Case {
    const char* column;
    const char* expression;
    const char* printed;
  };
  const std::vector<Case> cases = {
      {"##,###.##", "1234.5", " 1,234.50"},
      {"##,###.##", "0", "         "},  // zero is no value: as many blanks as the column
      {"A6", "'abc'", "abc   "},
      {"\\\\\\\\\\\\", "'abcdefgh'", "abcdef"},
      {"Total", "", "Total"},           // no expression: the text itself
      {"###,.00", "12.345", "  12.35"},  // the decimals part follows _PRECIS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    std::remove(Path("out.txt").c_str());
    const std::string layout = std::string("01001") + c.column + "|\\\x18" + c.expression + ",'<'\r\n";
    ASSERT_EQ(PrintOnce(layout, "/LP:0"), kStatusOk);
    EXPECT_EQ(Lines(Out()).at(0), std::string(c.printed) + " <");
  }
}

TEST_F(ReportTest, TheDecimalsPartOfAMaskFollowsTheDefaultUnlessAVariableSetsIt) {
  struct Case {
    const char* mask;
    int16_t dx;
    int16_t precis;
    bool variable;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"###,.00", 0, 2, false, "###,.02"},
      {"###,.00", 3, 2, false, "###,.03"},
      {"###,.00", 0, 2, true, "###,.00"},  // _V0$ exists
      {"###,.##", 0, 2, false, "###,.##"},
      {"Total", 0, 2, false, "Total"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    VarSysSet(kSysDX, c.dx);
    VarSysSet(kSysPrecis, c.precis);
    if (c.variable) {
      ASSERT_EQ(ExpExecStmt(P("_V0$='N2'")), kStatusOk);
    }
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(ReportDecimalsMask(P(c.mask))), c.result);
    TmpMark(m);
  }
  VarSysSet(kSysDX, 0);
}

// Groups and pages ------------------------------------------------------------------------------------

TEST_F(ReportTest, AGroupCrossesThePageWithItsRunningTotalAndTheHeadersAgain) {
  // Ten text lines, five detail rows a page (the footer at row 10 ends them at row 8): the
  // page-end line prints the total so far, the headers open page 2, the detail resumes with the
  // sixth line and the footer closes with the total of all ten.
  Write("layout.lay", Fixture("ledger.lay"));
  Write("text.txt", Fixture("ledger.txt"));
  ASSERT_EQ(ReportPrintFile(P(Path("out.txt") + " /LP:12 /WD:40"), P(Path("text.txt")), P(Path("layout.lay"))),
            kStatusOk);
  EXPECT_EQ(Out(), Fixture("ledger.out"));
}

TEST_F(ReportTest, ABreakOfDigitsAloneBreaksAsTheSameConditionWrittenOutDoes) {
  // BREAK$ after every printed detail line: digits alone are decided once for the group, an
  // expression on every line; each pair must print the same pages. Six of the ledger's ten
  // lines fit a page of 12 without a break.
  const struct {
    const char* constant;
    const char* expression;
    size_t pages;
  } cases[] = {
      {"0", "1==0", 2},
      {"1", "1==1", 10},
      {"00", "0>1", 2},
      {"2", "(2)", 10},
  };
  const std::string detail = "04001" + std::string(12, '\\') + "|##,###.##" "\x19" "FN$MIDS(_$();1;12),FN#VALN(FN$MIDS(_$();13;10))";
  const auto print = [&](const std::string& brk) {
    std::remove(Path("out.txt").c_str());
    EXPECT_EQ(PrintText(detail + " /BREAK$=" + brk + "\r\n", Fixture("ledger.txt"), "/LP:12 /WD:40"), kStatusOk) << brk;
    return Out();
  };
  for (const auto& c : cases) {
    const std::string constant = print(c.constant);
    EXPECT_EQ(constant, print(c.expression)) << c.constant;
    EXPECT_EQ(static_cast<size_t>(std::count(constant.begin(), constant.end(), '\n')), 12 * c.pages) << c.constant;
    EXPECT_NE(constant.find("Limpieza"), std::string::npos) << c.constant;
  }
}

TEST_F(ReportTest, AGroupLinesOwnConditionAloneChoosesItsDetailLines) {
  // No other condition: the group's detail condition is the line's COND$ option by itself.
  const std::string layout = "04001" + std::string(12, '\\') +
                             "\x19" "FN$MIDS(_$();1;12) /COND$='FN#VALN(FN$MIDS(_$();13;10))>100'\r\n";
  ASSERT_EQ(PrintText(layout, "Alquiler       1200.00\r\nLuz              85.50\r\nSeguro          300.00\r\n",
                      "/LP:0"),
            kStatusOk);
  const std::string out = Out();
  EXPECT_NE(out.find("Alquiler"), std::string::npos) << out;
  EXPECT_NE(out.find("Seguro"), std::string::npos) << out;
  EXPECT_EQ(out.find("Luz"), std::string::npos) << out;
}

TEST_F(ReportTest, ADetailLineThatFailsStopsTheRunWithItsStatusInsteadOfPrintingPagesForEver) {
  // The detail line adds into a totals item far past the array: the addition fails with 168,
  // the very status that once meant "the page is full" inside the group, so the group printed
  // the same line on a new page for ever. The run must end with the failure, in a child given a
  // few seconds, so that a run that never ends fails the test instead of hanging it.
  Write("layout.lay", Fixture("badtotal.lay"));
  Write("text.txt", Fixture("ledger.txt"));
  EXPECT_EXIT(
      {
        alarm(10);
        const Status st = ReportPrintFile(P(Path("out.txt") + " /LP:12 /WD:40"), P(Path("text.txt")),
                                          P(Path("layout.lay")));
        std::_Exit(st == kStatusDataOutBound && Lines(Out()).size() < 24 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ReportTest, HeadersThatFillThePageStopTheRunWithANoteInsteadOfPrintingPagesForEver) {
  alarm(30);  // a run that never ends fails here instead of hanging the suite
  Write("layout.lay", Fixture("fullhead.lay"));
  Write("text.txt", "uno\r\ndos\r\n");
  Status st = ReportPrintFile(P(Path("out.txt") + " /LP:12"), P(Path("text.txt")), P(Path("layout.lay")));
  alarm(0);
  EXPECT_EQ(st, kStatusProcedureExec);
  EXPECT_NE(S(DynStrGet(kSlotRuntime, kRtIncidents)).find("cabecera llena"), std::string::npos);
  // At most the pages of two walks were printed.
  EXPECT_LE(Lines(Out()).size(), 3u * 12u);
}

TEST_F(ReportTest, TotalsAddUpFromTheirBaseAndAreClearedBeforeEachRecordUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "cleared");
    ASSERT_EQ(ExpExecStmt(P("_#(11)=100")), kStatusOk);
    VarSysSetBits(kSysAuxStat, 1, keep);
    // Three numeric columns add to elements 10, 11 and 12.
    ASSERT_EQ(PrintOnce("01001###|###|###\x18 1.5,2,3 /TOTALBASE%=10\r\n", "/LP:0"), kStatusOk);
    EXPECT_EQ(ExpEvalNum(P("_#(10)")), 150);
    EXPECT_EQ(ExpEvalNum(P("_#(11)")), keep ? 10200 : 200);
    EXPECT_EQ(ExpEvalNum(P("_#(12)")), 300);
    ASSERT_EQ(ExpExecStmt(P("_#('CLS')")), kStatusOk);
  }
}

TEST_F(ReportTest, AnUnpagedReportOfFortyThousandRowsKeepsCountingPastSixteenBits) {
  // Past 32,767 detail rows the row no longer fits 16 bits: it must neither wrap nor read as
  // a full page (which would print the headers again in the middle of the list).
  constexpr int kRows = 40000;
  std::string text;
  for (int i = 1; i <= kRows; ++i) {
    char row[16];
    std::snprintf(row, sizeof row, "fila %05d\r\n", i);
    text += row;
  }
  const std::string layout = std::string("01001Listado\r\n") + "03001" + std::string(10, '\\') +
                             "|######\x19" "_$(),1 /TOTALBASE%=10\r\n" +
                             "05001Total|#######\x18" ",_#(11)\r\n";
  ASSERT_EQ(PrintText(layout, text, "/LP:0"), kStatusOk);
  const std::vector<std::string> lines = Lines(Out());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRows + 4)) << lines.back();
  EXPECT_EQ(lines[0], "Listado");
  EXPECT_EQ(lines[2], "fila 00001      1");
  EXPECT_EQ(lines[32768], "fila 32767      1");
  EXPECT_EQ(lines[32769], "fila 32768      1");
  EXPECT_EQ(lines[kRows + 1], "fila 40000      1");
  EXPECT_EQ(lines[kRows + 3], "Total   40000");
  int headers = 0;
  for (const std::string& line : lines) headers += line == "Listado";
  EXPECT_EQ(headers, 1);
}

// Loading ----------------------------------------------------------------------------------------------

TEST_F(ReportTest, IncludesTakeTheirPlaceMissingOnesAreSkippedAndDynamicLinesAreConditional) {
  for (const char* f : {"parts.lay", "body.lay", "dyn.txt"}) Write(f, Fixture(f));
  DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder_));
  const std::string device = Path("out.txt") + " /LP:0";
  ASSERT_EQ(ReportExecute(P(device), P("parts.lay"), P(",,0"), kStrEmpty, kStrEmpty, 0, P("NONE"), kStrEmpty, nullptr),
            kStatusOk);
  std::vector<std::string> lines = Lines(Out());
  ASSERT_GE(lines.size(), 9u) << Out();
  EXPECT_EQ(lines[0], "Cabecera");
  EXPECT_EQ(lines[2], "Cuerpo");
  EXPECT_EQ(lines[3], "Din\xE1mica uno");
  EXPECT_EQ(lines[4], "Din\xE1mica dos");
  EXPECT_EQ(lines[8], "Fin");
  EXPECT_EQ(DynStrCount(kSlotReport), 0);
}

TEST_F(ReportTest, ALoadThatFailsLeavesTheSlotsAsTheyWere) {
  Write("self.lay", Fixture("self.lay"));
  Write("nodyn.lay", "01001A\r\n     :DYNAMIC_LINE falta.txt\r\n");
  DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder_));
  struct Case {
    const char* layout;
    Status status;
  };
  const std::vector<Case> cases = {
      {"self.lay", kStatusDataOutBound},
      {"nodyn.lay", 0xFFFF},
      {"falta.lay", kStatusFileNotFound},
      {"", kStatusFileNotFound},
  };
  ASSERT_EQ(DynStrPush(kSlotReport, P("de otro")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotFileLines, P("en cola")), kStatusOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(ReportExecute(P(Path("out.txt")), P(c.layout), P(",,0"), kStrEmpty, kStrEmpty, 0, P("NONE"), kStrEmpty,
                            nullptr),
              c.status);
    EXPECT_EQ(DynStrCount(kSlotReport), 1);
    EXPECT_EQ(DynStrCount(kSlotFileLines), 1);
    EXPECT_EQ(S(DynStrTop(kSlotFileLines)), "en cola");
  }
}

TEST_F(ReportTest, AFalseStartConditionGives127AndNeverOpensTheDevice) {
  Write("layout.lay", "01001A\r\n");
  EXPECT_EQ(ReportExecute(P(Path("out.txt")), P(Path("layout.lay")), P("1==2,,0"), kStrEmpty, kStrEmpty, 0, P("NONE"),
                          kStrEmpty, nullptr),
            kStatusNoData);
  struct stat st;
  EXPECT_NE(stat(Path("out.txt").c_str(), &st), 0);
}

// Text files ---------------------------------------------------------------------------------------------

TEST_F(ReportTest, ATextFileWithoutALayoutIsCopiedLineByLine) {
  Write("text.txt", "uno\ndos\r\ntres");
  ASSERT_EQ(ReportPrintFile(P(Path("out.txt")), P(Path("text.txt")), kStrEmpty), kStatusOk);
  EXPECT_EQ(Out(), "uno\r\ndos\r\ntres\r\n");
  // A text file that is not there is a failure, and nothing is printed.
  std::remove(Path("out.txt").c_str());
  EXPECT_EQ(ReportPrintFile(P(Path("out.txt")), P(Path("falta.txt")), kStrEmpty), kStatusFileNotFound);
  EXPECT_EQ(Out(), "");
}

TEST_F(ReportTest, TheLineSlotAndTheLineQueueAreLeftAsFoundOnEveryExit) {
  Write("text.txt", Fixture("ledger.txt"));
  Write("good.lay", Fixture("ledger.lay"));
  Write("bad.lay", "01001|\x19 FN$NOEXISTE(1)\r\n");
  for (const char* layout : {"good.lay", "bad.lay", "falta.lay"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(DynStrPush(kSlotSaved, P("escaneado")), kStatusOk);
    ASSERT_EQ(DynStrPush(kSlotFileLines, P("en cola")), kStatusOk);
    ReportPrintFile(P(Path("out.txt") + " /LP:12"), P(Path("text.txt")), P(Path(layout)));
    EXPECT_EQ(DynStrCount(kSlotSaved), 1);
    EXPECT_EQ(S(DynStrTop(kSlotSaved)), "escaneado");
    EXPECT_EQ(DynStrCount(kSlotFileLines), 1);
    EXPECT_EQ(S(DynStrTop(kSlotFileLines)), "en cola");
    DynStrPop(kSlotSaved);
    DynStrPop(kSlotFileLines);
  }
}

TEST_F(ReportTest, AWriteThatFailsIsAFailureOfTheReport) {
  // /dev/full takes the open and refuses every byte, as a full disk does.
  Write("layout.lay", Fixture("ledger.lay"));
  Write("text.txt", Fixture("ledger.txt"));
  Status st = ReportPrintFile(P("/dev/full /LP:12"), P(Path("text.txt")), P(Path("layout.lay")));
  EXPECT_NE(st, kStatusOk);
  EXPECT_NE(ReportPrintFile(P("/dev/full"), P(Path("text.txt")), kStrEmpty), kStatusOk);
}

// Key texts -----------------------------------------------------------------------------------------------

TEST_F(ReportTest, KeyTextsEnterConditionsAsLiteralsWhateverQuotesTheyHold) {
  struct Case {
    const char* key;
    const char* current;  // the value compared with the key text
    bool past;            // current > key + "~"
  };
  const std::vector<Case> cases = {
      {"A01", "A02", true},        {"A01", "A01X", false},      {"D'ANGELO", "D'ANGELO1", false},
      {"D'ANGELO", "E", true},     {"say \"hi\"", "say", false}, {"it's \"x\"", "it's \"x\"", false},
      {"it's \"x\"", "z", true},  {"A'+1+'", "B", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(VarAssignText(P("CUR$"), P(c.current), 1), kStatusOk);
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair cond = ReportKeyFill(P("(CUR$>'[$]~')"), P(c.key));
    ASSERT_FALSE(StrIsStatus(cond));
    const std::string text = S(cond);
    EXPECT_EQ(ExpEvalCond(P(text)), c.past ? 1 : 0) << text;
    // The key-prefix filter of a run goes on while the value does not pass the key text + "z".
    StrPair filter = ReportCondItem(kStrEmpty, 3, P(c.key), 1);
    ASSERT_FALSE(StrIsStatus(filter));
    EXPECT_NE(S(filter).find("KEY$()<="), std::string::npos);
    TmpMark(m);
  }
}

// The progress popup ------------------------------------------------------------------------------------

class ReportPopupTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    WinStackReset();
    WinCellReset();
  }
  void TearDown() override {
    MsgProgressReset();
    plat::WinSystemReset();
    WinStackReset();
    WinCellReset();
    ReportTest::TearDown();
  }
};

TEST_F(ReportPopupTest, EscInTheProgressPopupStopsTheRunAfterTheLineInHandAndClosesThePopup) {
  // The popup is up and the user has pressed Esc: the first detail line polls it and the run
  // ends there, as a run the user stopped (no failure), with the popup gone.
  ASSERT_EQ(MsgProgressStart(0, 0), kStatusOk);
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  Write("layout.lay", Fixture("ledger.lay"));
  Write("text.txt", Fixture("ledger.txt"));
  ASSERT_EQ(ReportPrintFile(P(Path("out.txt") + " /LP:12"), P(Path("text.txt")), P(Path("layout.lay"))), kStatusOk);
  const std::string out = Out();
  EXPECT_NE(out.find("Alquiler"), std::string::npos);
  EXPECT_EQ(out.find("Luz"), std::string::npos) << out;
  EXPECT_FALSE(MsgProgressActive());
}

TEST_F(ReportPopupTest, EscStopsAGroupWhoseDetailNeverPrintsAndNeverEnds) {
  // ATEND$ always finds another item and the detail condition refuses each one: no line is
  // printed and no record is read, so only the round itself can see the Esc. The run must end
  // as a run the user stopped, in a child given a few seconds so that a loop fails the test
  // instead of hanging it.
  ASSERT_EQ(MsgProgressStart(0, 0), kStatusOk);
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  Write("layout.lay", "01001Cabecera\r\n03001" + std::string(10, '\\') +
                          "\x19" "_$() /ATEND$=1==1 /COND$=1==0 /BRKEND$=1==0\r\n");
  Write("text.txt", Fixture("ledger.txt"));
  EXPECT_EXIT(
      {
        alarm(10);
        const Status st = ReportPrintFile(P(Path("out.txt") + " /LP:12"), P(Path("text.txt")), P(Path("layout.lay")));
        std::_Exit(st == kStatusOk && !MsgProgressActive() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rt

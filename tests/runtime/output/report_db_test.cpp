// Report runs over a data file of the private cluster: a key range from the current record up
// to the key text with a selection condition, a group line whose empty expressions print the
// file's fields, and key texts holding an apostrophe (or both quotes) that bound the range as
// any other key does.
#include "runtime/output/reportrun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/screens/progress.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/scan.h"

namespace rt {
namespace {

using dftest::kItems;
using dftest::Set;
using vntest::P;

class ReportDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    admin_->Run(
        "INSERT INTO items VALUES ('A01', 5, 'uno'), ('A02', 1, 'dos'), ('A03', 7, 'tres'), ('B01', 9, 'cuatro'), "
        "('D''ANG', 2, 'cinco'), ('D''ANG2', 3, 'seis'), ('DAVID', 4, 'siete'), ('E\"''X', 6, 'ocho'), "
        "('E\"''XY', 8, 'nueve'), ('EZ', 9, 'diez')");
    // The code and the text of each record, one detail line a record.
    std::ofstream(folder_ + "/items.lay", std::ios::binary)
        << "01001Listado\r\n03001\\\\\\\\\\\\|###|\\\\\\\\\\\\\\\\\x19,,TEXT{1} /LINESTEP%=1\r\n";
  }
  // Runs the layout from the record at lower (a blank record holding only that key value).
  Status Run(const std::string& lower, const std::string& keyText, const std::string& selection) {
    EXPECT_EQ(DataFileOpen(kItems, 1), kStatusOk);
    DictSetCurrentFile(kItems);
    EXPECT_EQ(Set(kItems, "CODE", lower), kStatusOk);
    std::remove((folder_ + "/out.txt").c_str());
    return ReportExecute(P(folder_ + "/out.txt /LP:0"), P(folder_ + "/items.lay"), P(",,,"), P(selection), P(keyText),
                         0, P("NONE"), kStrEmpty, nullptr);
  }
  // The codes printed, in order.
  std::vector<std::string> Codes() {
    std::ifstream in(folder_ + "/out.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::vector<std::string> codes;
    std::string text = s.str();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line != "Listado") codes.push_back(line.substr(0, line.find(' ')));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return codes;
  }
};

TEST_F(ReportDbTest, ARunPrintsTheKeyRangeUpToTheKeyTextWithTheSelection) {
  struct Case {
    const char* lower;
    const char* keyText;
    const char* selection;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"A", "A03", "", {"A01", "A02", "A03"}},
      {"A02", "A03", "", {"A02", "A03"}},
      {"A", "A03", "QTY{1}>1", {"A01", "A03"}},
      {"A", "B01", "QTY{1}>4", {"A01", "A03", "B01"}},
      // Key texts holding an apostrophe, and both quotes, bound the range like any other.
      {"D'ANG", "D'ANG2", "", {"D'ANG", "D'ANG2"}},
      {"D'ANG", "D'ANG", "", {"D'ANG"}},
      {"E\"'X", "E\"'XY", "", {"E\"'X", "E\"'XY"}},
      {"E\"'X", "E\"'XY", "QTY{1}>6", {"E\"'XY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " to " + c.keyText + " where " + c.selection);
    EXPECT_EQ(Run(c.lower, c.keyText, c.selection), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(Codes(), c.codes) << dftest::Incidents();
    DataFileClose(kItems);
  }
}

TEST_F(ReportDbTest, TheGroupPrintsTheFieldsOfTheFileWhereItsExpressionsAreEmpty) {
  ASSERT_EQ(Run("B", "B01", ""), kStatusOk);
  std::ifstream in(folder_ + "/out.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // CODE and QTY from their empty expressions, TEXT from its own.
  EXPECT_NE(s.str().find("B01      9 cuatro"), std::string::npos) << s.str();
}

TEST_F(ReportDbTest, EveryKindOfColumnPrintsAsTheFixtureShows) {
  // Fields named by the group's empty expressions and by the line's own, of text and number
  // types; a number under a mask of its own and under one whose decimals follow the default;
  // expressions; the current file's empty braces; totals of numbers, on the next record too.
  std::ifstream layout(std::string(VN_FIXTURES_DIR) + "/report/columns.lay", std::ios::binary);
  std::ofstream(folder_ + "/items.lay", std::ios::binary) << layout.rdbuf();
  ASSERT_EQ(Run("A", "B01", ""), kStatusOk) << dftest::Incidents();
  std::ifstream out(folder_ + "/out.txt", std::ios::binary);
  const std::string fixtureName = std::string(VN_FIXTURES_DIR) + "/report/columns.out";
  std::ifstream fixture(fixtureName, std::ios::binary);
  std::stringstream printed, expected;
  printed << out.rdbuf();
  if (!fixture) {
    // A missing fixture is written beside it as .new, for a person to look at, and the test fails.
    std::ofstream(fixtureName + ".new", std::ios::binary) << printed.str();
    FAIL() << "no fixture " << fixtureName << "; what was printed is in " << fixtureName << ".new";
  }
  expected << fixture.rdbuf();
  EXPECT_EQ(printed.str(), expected.str());
}

TEST_F(ReportDbTest, ANumberFieldColumnPrintsWhatTheSameFieldInAnExpressionPrints) {
  // The field's column reads the stored number directly, the expression through the evaluator's
  // reading of the field's text: signs, zero, the widest values, an empty field, with the
  // default and the Spanish separators, under masks that fit and masks too narrow.
  admin_->Run("INSERT INTO items VALUES ('F01', -5, 'a'), ('F02', 0, 'b'), ('F03', 99999999, 'c'), "
              "('F04', -9999999, 'd'), ('F05', NULL, 'e'), ('F06', 1234, 'f'), ('F07', -1, 'g')");
  std::ofstream(folder_ + "/items.lay", std::ios::binary)
      << "03001\\\\\\|##,###,###.##|##,###,###.##|####|####|#.#|#.#\x19"
         "CODE{1},QTY{1},QTY{1}+0,QTY{1},QTY{1}+0,QTY{1},QTY{1}+0 /LINESTEP%=1\r\n";
  for (const bool spanish : {false, true}) {
    if (spanish) {
      ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLocale, P(",.'0123456789,-D',' NS','  ,NO,SI'")), kStatusOk);
      ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLanguage, P("ES")), kStatusOk);
      FmtLocaleSet();
    }
    ASSERT_EQ(Run("F", "F07", ""), kStatusOk) << dftest::Incidents();
    DataFileClose(kItems);
    std::ifstream in(folder_ + "/out.txt", std::ios::binary);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      if (line.size() < 49 || line[0] != 'F') continue;
      ++lines;
      SCOPED_TRACE(line);
      // The code in 3 places, then each pair of columns with a blank before each.
      EXPECT_EQ(line.substr(4, 13), line.substr(18, 13));
      EXPECT_EQ(line.substr(32, 4), line.substr(37, 4));
      EXPECT_EQ(line.substr(42, 3), line.substr(46, 3));
    }
    EXPECT_EQ(lines, 7);
  }
  FmtLocaleUseDefault();
}

TEST_F(ReportDbTest, ALineWrittenWholePrintsTheBytesOfALineWrittenPieceByPiece) {
  // A progress shown by an expression makes every column and blank of a line a write of its
  // own; otherwise the columns of fields go to the file together. Both print the same bytes at
  // every width, where a column ends on the last place of the line, past it, or holds a line end.
  admin_->Run("INSERT INTO items VALUES ('C01', 3, E'x\\r\\ny'), ('C02', 12, 'abcdefghijklmno')");
  std::ofstream(folder_ + "/items.lay", std::ios::binary)
      << "01001Listado\r\n03001\\\\\\\\\\\\|###|\\\\\\\\\\\\\\\\|#####\x19,,,QTY{1}*2 /LINESTEP%=1\r\n";
  auto print = [&](int width, const char* progress) {
    EXPECT_EQ(DataFileOpen(kItems, 1), kStatusOk);
    DictSetCurrentFile(kItems);
    EXPECT_EQ(Set(kItems, "CODE", "B"), kStatusOk);
    std::remove((folder_ + "/out.txt").c_str());
    const std::string device = folder_ + "/out.txt /LP:6 /WD:" + std::to_string(width);
    EXPECT_EQ(ReportExecute(P(device), P(folder_ + "/items.lay"), P(",,,"), kStrEmpty, P("C02"), 0, P(progress),
                            kStrEmpty, nullptr),
              kStatusOk)
        << dftest::Incidents();
    DataFileClose(kItems);
    MsgProgressReset();
    std::ifstream in(folder_ + "/out.txt", std::ios::binary);
    std::stringstream printed;
    printed << in.rdbuf();
    return printed.str();
  };
  for (int width = 4; width <= 30; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::string whole = print(width, "NONE");
    EXPECT_NE(whole.find("C01"), std::string::npos) << whole;
    EXPECT_EQ(whole, print(width, "'x'"));
  }
}

// What the progress popup shows at the moment the expression is evaluated.
Status ProgressShown(const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(0, 0, kinds); st != kStatusOk) return st;
  const ProgressState& p = MsgProgressGet();
  const std::string text = p.popup ? plat::GetWindowText(p.child) : std::string("(no popup)");
  TmpPush(P(text));
  return kStatusOk;
}

TEST_F(ReportDbTest, TheProgressPopupShowsTheKeyOfEachRecordAsItsLineIsPrinted) {
  // The second column reads the popup after the first one printed: the key of the record in
  // hand, whether the walk read it, passed records the selection refuses, or started on it.
  const Status registered = FnRegister(P("Shown$"), ProgressShown);
  ASSERT_TRUE(registered == kStatusOk || FnCode(P("Shown$")) != 0) << registered;
  std::ofstream(folder_ + "/items.lay", std::ios::binary)
      << "01001Listado\r\n03001\\\\\\\\\\\\|\\\\\\\\\\\\\\\\\x19,Shown$()\r\n";
  struct Case {
    const char* lower;
    const char* keyText;
    const char* selection;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"A", "B01", "", {"A01    A01", "A02    A02", "A03    A03", "B01    B01"}},
      {"A", "B01", "QTY{1}>4", {"A01    A01", "A03    A03", "B01    B01"}},
      {"A02", "B01", "QTY{1}>8", {"B01    B01"}},
      {"A03", "B01", "", {"A03    A03", "B01    B01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " to " + c.keyText + " where " + c.selection);
    EXPECT_EQ(DataFileOpen(kItems, 1), kStatusOk);
    DictSetCurrentFile(kItems);
    EXPECT_EQ(Set(kItems, "CODE", c.lower), kStatusOk);
    std::remove((folder_ + "/out.txt").c_str());
    // An empty progress mode shows the key texts.
    ASSERT_EQ(ReportExecute(P(folder_ + "/out.txt /LP:0"), P(folder_ + "/items.lay"), P(",,,"), P(c.selection),
                            P(c.keyText), 0, kStrEmpty, kStrEmpty, nullptr),
              kStatusOk)
        << dftest::Incidents();
    std::ifstream in(folder_ + "/out.txt", std::ios::binary);
    std::stringstream printed;
    printed << in.rdbuf();
    std::vector<std::string> lines;
    std::string text = printed.str();
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && line != "Listado") lines.push_back(line);
      if (end == std::string::npos) break;
      start = end + 2;
    }
    EXPECT_EQ(lines, c.lines) << text;
    DataFileClose(kItems);
    MsgProgressReset();
  }
}

}  // namespace
}  // namespace rt

// IntegrityReport over tables of the private server, called as a procedure calls it inside a
// DEVICE statement whose file the test reads back: the first run of a range prints and saves
// its report, an unchanged second run says so with 124, a changed value prints one line naming
// its column and keeps the new report in the current folder, groups by key prefix and bounds,
// a file of text fields only, one saved report per range, key values holding path characters
// that stay inside the data folder, and the calls that run nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "programs/management/mgintegrity.h"
#include "runtime/app/appinstall.h"
#include "runtime/app/ctxstack.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/number.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/scan.h"
#include "runtime/output/device.h"
#include "runtime/output/outputinstall.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screensinstall.h"

namespace {

namespace fs = std::filesystem;
using rt::Status;
using vntest::P;

constexpr uint16_t kCodes = 5;  // KEY A4 (key 1), AMOUNT 2 (10), DAY D8, NOTE A10
constexpr uint16_t kTexts = 6;  // CODE A8 (key 1), NAME A10
constexpr uint16_t kNotes = 7;  // NUMBER N6, LIN N3 (key 1: NUMBER+LIN), AMOUNT 2 (10)

constexpr char kHeader[] = "key, count,AMOUNT{5},FN#VALN(DAY{5};'V')\r\n";
constexpr char kDone[] = "Proceso Completado Satisfactoriamente";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under a folder, by its path relative to it.
std::set<std::string> Files(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) names.insert(fs::relative(e.path(), root).string());
  }
  return names;
}

struct Outcome {
  Status st;        // of the evaluation: kExpNumber, or the call's error
  int64_t result;   // the number answered
  std::string printed;
};

class MgIntegrityDbTest : public rt::dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    if (HasFatalFailure()) return;
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::ExpInit();
    rt::ScreensInstall();
    rt::OutputInstall();
    rt::AppInstall();
    ASSERT_EQ(mg::MgIntegrityRegister(), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddFile(0, P("codes"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("KEY"), 4, 'A'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("AMOUNT"), 10, '2'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("DAY"), 8, 'D'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("NOTE"), 10, 'A'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddFile(0, P("texts"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("CODE"), 8, 'A'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("NAME"), 10, 'A'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddFile(0, P("notes"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("NUMBER"), 6, 'N'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("LIN"), 3, 'N'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("AMOUNT"), 10, '2'), rt::kStatusOk);
    rt::KeySegment k4[] = {{0, 4}};
    ASSERT_EQ(rt::DictAddKey(kCodes, 1, k4), rt::kStatusOk);
    rt::KeySegment k8[] = {{0, 8}};
    ASSERT_EQ(rt::DictAddKey(kTexts, 1, k8), rt::kStatusOk);
    rt::KeySegment k63[] = {{0, 6}, {6, 3}};
    ASSERT_EQ(rt::DictAddKey(kNotes, 2, k63), rt::kStatusOk);
    ASSERT_EQ(rt::BufAlloc(kNotes), rt::kStatusOk);
    ASSERT_EQ(rt::BufAlloc(kCodes), rt::kStatusOk);
    ASSERT_EQ(rt::BufAlloc(kTexts), rt::kStatusOk);
    admin_->Run("CREATE TABLE codes (\"KEY\" varchar(4) PRIMARY KEY, \"AMOUNT\" numeric(10,2), \"DAY\" varchar(8), "
                "\"NOTE\" varchar(10))");
    Seed();
    admin_->Run("CREATE TABLE notes (\"NUMBER\" numeric(6), \"LIN\" numeric(3), \"AMOUNT\" numeric(10,2))");
    admin_->Run("CREATE UNIQUE INDEX notes_k1 ON notes (\"NUMBER\", \"LIN\")");
    admin_->Run("CREATE TABLE texts (\"CODE\" varchar(8) PRIMARY KEY, \"NAME\" varchar(10))");

    root_ = folder_ + "/files";
    for (const char* sub : {"docs", "data", "temp", "work"}) fs::create_directories(root_ / sub);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDocsFolder, P((root_ / "docs").string())), rt::kStatusOk);
    const char* temp = std::getenv("TEMP");
    oldTemp_ = temp != nullptr ? temp : "";
    setenv("TEMP", (root_ / "temp").c_str(), 1);
    oldCwd_ = fs::current_path();
    fs::current_path(root_ / "work");
  }
  void TearDown() override {
    rt::DeviceUnwind(0, false);
    rt::gDeviceDoors = rt::DeviceDoors{};
    rt::CtxStacksReset();
    rt::MsgProgressClose();
    rt::MsgProgressReset();
    if (!oldCwd_.empty()) fs::current_path(oldCwd_);
    if (oldTemp_.empty()) {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", oldTemp_.c_str(), 1);
    }
    rt::VarSysSet(rt::kSysCurFil, 0);
    plat::WinSystemReset();
    DataFileDbTest::TearDown();
  }

  // IntegrityReport(args) on file inside a DEVICE statement printing to print.txt.
  Outcome Report(uint16_t file, const std::string& args) {
    fs::remove("print.txt");
    rt::DictSetCurrentFile(file);
    EXPECT_EQ(rt::DeviceOpenStmt(P("print.txt")), rt::kStatusOk);
    const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
    Outcome out{rt::ExpEvaluate(P("IntegrityReport(" + args + ")")), -1, ""};
    if (out.st == rt::kExpNumber) out.result = rt::NumOfBin(rt::TmpTop()) / rt::VarPrecisScale();
    rt::TmpMark(mark);
    EXPECT_EQ(rt::DeviceUnwind(0, false), rt::kStatusOk);
    out.printed = ReadAll("print.txt");
    // The new report lives only during the call.
    EXPECT_TRUE(fs::is_empty(root_ / "temp")) << args;
    return out;
  }
  void Seed() {
    admin_->Run("DELETE FROM codes");
    admin_->Run("INSERT INTO codes VALUES ('AA01', 10.50, '20260105', 'uno'), ('AA02', 5.25, '20260110', 'dos'), "
                "('AB01', 7.00, '20260201', 'tres'), ('BA01', 1.00, '20260301', 'cuatro'), "
                "('BB01', 2.00, '20260302', 'cinco'), ('BB02', -3.50, '20260303', 'seis')");
  }
  fs::path Data(const std::string& name) const { return root_ / "data" / name; }
  void Clean() {
    // The work folder is the current folder: emptied, never removed.
    for (const char* sub : {"data", "work"}) {
      for (const auto& e : fs::directory_iterator(root_ / sub)) fs::remove_all(e.path());
    }
  }

  fs::path root_, oldCwd_;
  std::string oldTemp_;
};

TEST_F(MgIntegrityDbTest, TheFirstRunOfARangePrintsEveryGroupAndSavesTheReport) {
  struct Case {
    const char* args;
    const char* saved;
    std::string lines;
  };
  const Case cases[] = {
      // Groups of the first two characters: AA holds two records.
      {"'AA';'AB';1;2", "codesAAAB", "AA,2,15.75,40520215\r\nAB,1,7,20260201\r\n"},
      // A to value between two groups: the last group is the one before it.
      {"'AA';'AZ';1;2", "codesAAAB", "AA,2,15.75,40520215\r\nAB,1,7,20260201\r\n"},
      // A to value beyond the last key: the last group is that of the last record; sums may be
      // negative.
      {"'AA';'ZZ';1;2", "codesAABB",
       "AA,2,15.75,40520215\r\nAB,1,7,20260201\r\nBA,1,1,20260301\r\nBB,2,-1.5,40520605\r\n"},
      // The whole key: every record is a group; the range starts at or after the from value.
      {"'AA02';'BA01';1;65535", "codesAA02BA01",
       "AA02,1,5.25,20260110\r\nAB01,1,7,20260201\r\nBA01,1,1,20260301\r\n"},
      // Defaults: key 1 and the whole key, no bounds.
      {"'BB';'';;", "codesBB01BB02", "BB01,1,2,20260302\r\nBB02,1,-3.5,20260303\r\n"},
  };
  for (const Case& c : cases) {
    Clean();
    const Outcome out = Report(kCodes, c.args);
    ASSERT_EQ(out.st, rt::kExpNumber) << c.args << rt::dftest::Incidents();
    EXPECT_EQ(out.result, 0) << c.args;
    EXPECT_EQ(out.printed, kHeader + c.lines) << c.args;
    EXPECT_EQ(Files(root_ / "data"), std::set<std::string>{c.saved}) << c.args;
    EXPECT_EQ(ReadAll(Data(c.saved)), kHeader + c.lines) << c.args;
    EXPECT_EQ(Files(root_ / "work"), std::set<std::string>{"print.txt"}) << c.args;
    EXPECT_EQ(rt::DataFileCtrl(kCodes)->lastStatus, 0) << c.args;
  }
}

TEST_F(MgIntegrityDbTest, AnUnchangedSecondRunSaysSoAndLeavesTheSavedReportAlone) {
  ASSERT_EQ(Report(kCodes, "'AA';'ZZ';1;2").result, 0);
  const fs::path saved = Data("codesAABB");
  const std::string first = ReadAll(saved);
  // An old write time shows whether anything rewrote the file.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(saved, old);
  for (int run = 0; run < 2; ++run) {
    const Outcome out = Report(kCodes, "'AA';'ZZ';1;2");
    ASSERT_EQ(out.st, rt::kExpNumber) << rt::dftest::Incidents();
    EXPECT_EQ(out.result, 124);
    EXPECT_EQ(out.printed, kDone);
    EXPECT_EQ(rt::DataFileCtrl(kCodes)->lastStatus, 124);
    EXPECT_EQ(ReadAll(saved), first);
    EXPECT_EQ(fs::last_write_time(saved), old);
    EXPECT_EQ(Files(root_ / "work"), std::set<std::string>{"print.txt"});
  }
}

TEST_F(MgIntegrityDbTest, AChangeInAGroupPrintsThatGroupWithItsChangedColumns) {
  struct Case {
    const char* change;
    std::int64_t result;
    std::string printed;
    std::string newLine;  // the group's line in the report kept in the current folder
  };
  const Case cases[] = {
      {"UPDATE codes SET \"AMOUNT\" = 11.50 WHERE \"KEY\" = 'AA02'", 0, "AA,AMOUNT{5}\r\n", "AA,2,22,40520215"},
      {"UPDATE codes SET \"DAY\" = '20260302' WHERE \"KEY\" = 'BB02'", 0, "BB,FN#VALN(DAY{5};'V')\r\n",
       "BB,2,-1.5,40520604"},
      // A record added to a group changes its count (printed after a comma and a blank).
      {"INSERT INTO codes VALUES ('AB02', 0, '20260101', 'x')", 0, "AB, count,FN#VALN(DAY{5};'V')\r\n",
       "AB,2,7,40520302"},
      // Two groups changed: one line each.
      {"UPDATE codes SET \"AMOUNT\" = \"AMOUNT\" + 1 WHERE \"KEY\" IN ('AA01', 'BA01')", 0,
       "AA,AMOUNT{5}\r\nBA,AMOUNT{5}\r\n", "BA,1,2,20260301"},
      // Text fields are not totalled: a changed note is no difference.
      {"UPDATE codes SET \"NOTE\" = 'otra' WHERE \"KEY\" = 'AB01'", 124, kDone, ""},
  };
  const std::string reference = std::string(kHeader) +
                                "AA,2,15.75,40520215\r\nAB,1,7,20260201\r\nBA,1,1,20260301\r\nBB,2,-1.5,40520605\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Clean();
    Seed();
    ASSERT_EQ(Report(kCodes, "'AA';'ZZ';1;2").result, 0);
    ASSERT_EQ(ReadAll(Data("codesAABB")), reference);
    admin_->Run(c.change);
    const Outcome out = Report(kCodes, "'AA';'ZZ';1;2");
    ASSERT_EQ(out.st, rt::kExpNumber) << rt::dftest::Incidents();
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.printed, c.printed);
    // The first run's report stays the reference.
    EXPECT_EQ(ReadAll(Data("codesAABB")), reference);
    if (c.newLine.empty()) {
      EXPECT_EQ(Files(root_ / "work"), std::set<std::string>{"print.txt"});
    } else {
      EXPECT_EQ(Files(root_ / "work"), (std::set<std::string>{"codesAABB", "print.txt"}));
      const std::string kept = ReadAll(root_ / "work" / "codesAABB");
      EXPECT_NE(kept.find("\r\n" + c.newLine + "\r\n"), std::string::npos) << kept;
    }
  }
}

TEST_F(MgIntegrityDbTest, AFileOfTextFieldsOnlyCountsItsGroups) {
  admin_->Run("INSERT INTO texts VALUES ('X1', 'a'), ('X2', 'b'), ('Y1', 'c')");
  const Outcome out = Report(kTexts, "'X';'Y';1;1");
  ASSERT_EQ(out.st, rt::kExpNumber) << rt::dftest::Incidents();
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.printed, "key, count\r\nX,2\r\nY,1\r\n");
  EXPECT_EQ(Report(kTexts, "'X';'Y';1;1").result, 124);
}

// Groups of a number field followed by another number field in the key: the end of a group
// is a value the second field can hold.
TEST_F(MgIntegrityDbTest, GroupsOfANumberBeforeAnotherNumberOfTheKey) {
  admin_->Run("INSERT INTO notes VALUES (1, 1, 1), (1, 2, 2), (2, 1, 5), (10, 1, 1.5), (10, 999, 1)");
  const std::string report = "key, count,NUMBER{7},LIN{7},AMOUNT{7}\r\n     1,2,2,3,3\r\n     2,1,2,1,5\r\n"
                             "    10,2,20,1000,2.5\r\n";
  const Outcome out = Report(kNotes, "'';'';1;6");
  ASSERT_EQ(out.st, rt::kExpNumber) << rt::dftest::Incidents();
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.printed, report);
  EXPECT_EQ(ReadAll(Data("notes~20~20~20~20~201~20~20~20~2010")), report);
  EXPECT_EQ(Report(kNotes, "'';'';1;6").result, 124);
}

TEST_F(MgIntegrityDbTest, EachRangeKeepsASavedReportOfItsOwn) {
  ASSERT_EQ(Report(kCodes, "'AA';'AB';1;2").result, 0);
  ASSERT_EQ(Report(kCodes, "'BA';'BB';1;2").result, 0);
  EXPECT_EQ(Files(root_ / "data"), (std::set<std::string>{"codesAAAB", "codesBABB"}));
  EXPECT_EQ(ReadAll(Data("codesBABB")), std::string(kHeader) + "BA,1,1,20260301\r\nBB,2,-1.5,40520605\r\n");
  admin_->Run("UPDATE codes SET \"AMOUNT\" = 9 WHERE \"KEY\" = 'BB01'");
  // The change lies outside the first range only.
  EXPECT_EQ(Report(kCodes, "'AA';'AB';1;2").result, 124);
  const Outcome out = Report(kCodes, "'BA';'BB';1;2");
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.printed, "BB,AMOUNT{5}\r\n");
}

// Key values are read from the database: whatever they hold, the saved report is one file
// directly inside the data folder, and the next run finds it again.
TEST_F(MgIntegrityDbTest, KeyValuesHoldingPathCharactersKeepTheReportInsideTheDataFolder) {
  struct Case {
    const char* first;
    const char* last;
    const char* saved;
  };
  const Case cases[] = {
      {"../../x", "../../y", "texts~2E~2E~2F~2E~2E~2F~78~20~2E~2E~2F~2E~2E~2F~79~20"},
      {"..\\..\\Y", "..\\..\\Z", "texts~2E~2E~5C~2E~2E~5CY~20~2E~2E~5C~2E~2E~5CZ~20"},
      {".HIDDEN", "/ETC", "texts~2EHIDDEN~20~2FETC~20~20~20~20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Clean();
    admin_->Run("DELETE FROM texts");
    admin_->Run("INSERT INTO texts VALUES (" + admin_->Literal(c.first) + ", 'a'), (" + admin_->Literal(c.last) +
                ", 'b')");
    const std::set<std::string> before = Files(folder_);
    const Outcome first = Report(kTexts, "'';'';1;");
    ASSERT_EQ(first.st, rt::kExpNumber) << rt::dftest::Incidents();
    EXPECT_EQ(first.result, 0);
    std::set<std::string> after = Files(folder_);
    std::set<std::string> added;
    for (const std::string& f : after) {
      if (before.count(f) == 0) added.insert(f);
    }
    EXPECT_EQ(added, (std::set<std::string>{"files/data/" + std::string(c.saved), "files/work/print.txt"}));
    const Outcome second = Report(kTexts, "'';'';1;");
    EXPECT_EQ(second.result, 124);
    EXPECT_EQ(second.printed, kDone);
  }
}

TEST_F(MgIntegrityDbTest, CallsThatRunNothing) {
  struct Case {
    const char* args;
    Status st;        // kExpNumber, or the call's error
    int64_t result;
  };
  const Case cases[] = {
      {"'C';'D';1;2", rt::kExpNumber, 127},      // no record at or after the from value
      {"'AB02';'AB09';1;2", rt::kExpNumber, 127},  // the first one lies past the to value
      {"'AA';'AB';1", rt::kStatusSyntaxError, -1},
      {"'AA';'AB';1;2;3", rt::kStatusSyntaxError, -1},
      {"1;'AB';1;2", rt::kStatusIncompatibleTypes, -1},
      {"'AA';'AB';'X';2", rt::kStatusIncompatibleTypes, -1},
  };
  for (const Case& c : cases) {
    const Outcome out = Report(kCodes, c.args);
    EXPECT_EQ(out.st, c.st) << c.args;
    EXPECT_EQ(out.result, c.result) << c.args;
    EXPECT_EQ(out.printed, "") << c.args;
    if (c.st == rt::kExpNumber) {
      EXPECT_EQ(rt::DataFileCtrl(kCodes)->lastStatus, 127) << c.args;
    }
  }
  EXPECT_TRUE(fs::is_empty(root_ / "data"));
  // Without an open DEVICE there is nowhere to print: nothing is read or saved.
  rt::DictSetCurrentFile(kCodes);
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(rt::ExpEvaluate(P("IntegrityReport('AA';'AB';1;2)")), rt::kStatusFileNotInit);
  rt::TmpMark(mark);
  EXPECT_TRUE(fs::is_empty(root_ / "data"));
}

}  // namespace

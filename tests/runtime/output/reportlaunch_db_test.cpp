// The report launcher over data files of the private cluster: key limits that are not numbers
// for the numeric fields of the report's key are told to the user and never reach the server,
// while limits that fit the key position the file and run the report; limits with no record
// between them are told once and asked again.
#include "runtime/output/reportlaunch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/exp.h"
#include "runtime/core/parm.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/winstack.h"

namespace rt {
namespace {

using dftest::kLines;
using dftest::kNums;
using vntest::P;
using vntest::S;

std::vector<std::string> gKeyTexts;  // the key text of each run that reached the report
Status _fakeRun(StrPair, StrPair, StrPair, StrPair, StrPair keyText, uint16_t, StrPair, StrPair, DeviceDesc*) {
  gKeyTexts.push_back(S(keyText));
  return kStatusOk;
}

std::vector<Status> gDialogAnswers;
size_t gDialogs = 0;
AcceptResult _fakeDialog(StrPair, StrPair) {
  ++gDialogs;
  AcceptResult r{0, "", "", kStatusCancelled};
  if (!gDialogAnswers.empty()) {
    r.status = gDialogAnswers.front();
    gDialogAnswers.erase(gDialogAnswers.begin());
  }
  return r;
}

class ReportLaunchDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    WinStackReset();
    ExpInit();
    ReportLaunchReset();
    gReportExecute = &_fakeRun;
    gKeyTexts.clear();
    gDialogAnswers.clear();
    gDialogs = 0;
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder_)), kStatusOk);
    admin_->Run("INSERT INTO nums VALUES (1, 'uno'), (5, 'cinco'), (9, 'nueve')");
    admin_->Run("INSERT INTO lines VALUES ('AA', 1, 1, 'X'), ('AA', 2, 1, 'Y'), ('AB', 7, 1, 'Z')");
  }
  void TearDown() override {
    ReportLaunchReset();
    MsgProgressReset();
    plat::WinSystemReset();
    WinStackReset();
    DataFileDbTest::TearDown();
  }
  // Launches definition record 1 of a parameter file holding these lines over file, answering
  // every message box with OK.
  Status Launch(uint16_t file, const std::string& lines, uint16_t flags) {
    std::ofstream(folder_ + "/REP.PPN", std::ios::binary) << lines;
    EXPECT_TRUE(plat::HeadlessScript("OK\nOK\nOK"));
    EXPECT_EQ(DataFileOpen(file, 1), kStatusOk);
    DictSetCurrentFile(file);
    EXPECT_EQ(ParmLoad(P("REP.PPN"), kModulePpn, 1), kStatusOk);
    const Status st = ReportLaunch(P("OUT.TXT"), P("REP.PDC"), kStrEmpty, kStrEmpty, kStrEmpty, flags, nullptr,
                                   &_fakeDialog, nullptr);
    EXPECT_EQ(ParmUnload(), kStatusOk);
    DataFileClose(file);
    return st;
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const plat::MsgBoxRecord& b : plat::HeadlessMessageBoxes()) texts.push_back(b.text);
    return texts;
  }
};

TEST_F(ReportLaunchDbTest, ALimitThatIsNoNumberForANumericKeyFieldIsToldAndNeverReachesTheServer) {
  struct Case {
    uint16_t file;
    const char* limits;  // LIMITS$ of the definition
    const char* box;     // the box the user sees ("" none)
    Status status;       // of a single run (no limits dialog)
    size_t runs;
  };
  const Case cases[] = {
      {kNums, "'ABC','999'", "Datos incorrectos: N\xFAmero no v\xE1lido en VAL (ABC)", kStatusBadData, 0},
      {kNums, "'1','ZZZ'", "Datos incorrectos: N\xFAmero no v\xE1lido en VAL (ZZZ)", kStatusBadData, 0},
      {kNums, "'1,5','9'", "Datos incorrectos: N\xFAmero no v\xE1lido en VAL (1,5)", kStatusBadData, 0},
      // The text field of a key takes letters; the numeric one after it is checked in its slice.
      {kLines, "'AA','AB'", "", kStatusOk, 1},
      {kLines, "'AA     1','ABxyz'", "Datos incorrectos: N\xFAmero no v\xE1lido en NUM (ABxyz)", kStatusBadData, 0},
      // Numbers, blanks and an empty limit are values of a numeric key.
      {kNums, "'    -1','9.5'", "", kStatusOk, 1},
      {kNums, "'','     9'", "", kStatusOk, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    plat::HeadlessStart({false, 0, 0});
    WinStackReset();
    gKeyTexts.clear();
    EXPECT_EQ(Launch(c.file, std::string("01 LIMITS$=\"") + c.limits + "\"\r\n", kReportOnce), c.status)
        << dftest::Incidents();
    EXPECT_EQ(gKeyTexts.size(), c.runs);
    const std::vector<std::string> boxes = Boxes();
    if (c.box[0] == '\0') {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    }
  }
}

TEST_F(ReportLaunchDbTest, AfterARefusedLimitTheLimitsDialogComesBackAndTheProgramGoesOn) {
  gDialogAnswers = {kStatusOk, kStatusOk, kStatusCancelled};
  EXPECT_EQ(Launch(kNums, "01 LIMITS$=\"'X1','9'\"\r\n01 ACBOUND$=\"'Desde':'N6':D#,'Hasta':'N6':H#\"\r\n", 0),
            kStatusCancelled);
  EXPECT_EQ(gDialogs, 3u);
  EXPECT_TRUE(gKeyTexts.empty());
  EXPECT_EQ(Boxes().size(), 2u);
  // The connection is still good: the next read runs.
  ASSERT_EQ(DataFileOpen(kNums, 1), kStatusOk);
  EXPECT_EQ(DataFileReadKey(kNums, 1, P("     5"), kMoveAtOrAfter), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(dftest::Get(kNums, "NAME"), "cinco");
}

TEST_F(ReportLaunchDbTest, NoDataBetweenTheLimitsIsToldOnceAndTheLimitsAreAskedAgain) {
  const std::string lines = "01 LIMITS$=\"'900','999'\"\r\n01 ACBOUND$=\"'Desde':'N6':D#,'Hasta':'N6':H#\"\r\n";
  gDialogAnswers = {kStatusOk, kStatusCancelled};
  EXPECT_EQ(Launch(kNums, lines, 0), kStatusCancelled);
  EXPECT_EQ(gDialogs, 2u);
  EXPECT_TRUE(gKeyTexts.empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No hay datos"});
  // Run once, the launch answers an outcome: nothing the caller would tell the user again.
  plat::HeadlessStart({false, 0, 0});
  WinStackReset();
  const Status once = Launch(kNums, lines, kReportOnce);
  EXPECT_LT(once, kStatusQuiet);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No hay datos"});
}

}  // namespace
}  // namespace rt

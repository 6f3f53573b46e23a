// Payment schedules on the demo company, with the sample's schedule screen (COPAG code 01) over
// the payments file (12), driven headless: the proposal of the built-in instalment split, a
// schedule of 40 instalments written and read back whole, a schedule too long for its window
// shown but never saved over, a save the server refuses that leaves the stored rows, and the
// window confirmed or left. Every figure is checked with the test's own SELECTs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/accounting/acdemo_fixture.h"
#include "programs/accounting/acpaysched.h"
#include "programs/accounting/acregistry.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/hook.h"
#include "runtime/core/parm.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using actest::kApp;
using rt::Status;
using vntest::P;
using vntest::S;
using Rows = std::vector<std::string>;

constexpr uint16_t kPayments = 12;
constexpr char kStored[] =
    "SELECT \"N_LINE\", \"DUE\", \"AMOUNT\"::numeric(14,2) FROM payments WHERE \"DATE\" = '20260401' AND "
    "\"ENTRY\" = 101 ORDER BY 1";

class AcPaySchedDbTest : public actest::AcDemoDbTest {
 protected:
  void SetUp() override {
    const char* temp = std::getenv("TEMP");
    hadTemp_ = temp != nullptr;
    if (hadTemp_) temp_ = temp;
    AcDemoDbTest::SetUp();
    if (HasFatalFailure()) return;
    rt::WinStackReset();
    rt::WinCellReset();
    rt::AcceptReset();
    rt::ScreensInstall();  // above the demo company's core and data layers
    rt::GridWinResetAll();
    rt::GridResetAll();
    ASSERT_EQ(ac::AcPayDateRegister(), rt::kStatusOk);
    pg_ = std::make_unique<vntest::PgAdmin>(db_);
  }
  void TearDown() override {
    while (loaded_ > 0) {
      rt::ParmUnload();
      --loaded_;
    }
    ac::PayScheduleReset();
    rt::AcceptCmdReset();
    rt::MantReset();
    rt::HookReset();
    rt::GridWinResetAll();
    rt::GridResetAll();
    rt::HookInstall<rt::kHookUserFunc>(nullptr);
    rt::AcceptReset();
    rt::ScreenFieldsReset();
    rt::WinRecordResetAll();
    rt::ScreenResetAll();
    rt::ScreenKeysReset();
    rt::WinStackReset();
    rt::WinCellReset();
    pg_.reset();
    AcDemoDbTest::TearDown();
    if (hadTemp_) {
      setenv("TEMP", temp_.c_str(), 1);
    } else {
      unsetenv("TEMP");
    }
  }

  // The schedule screen's parameters on the stack and the schedule's module list, as a run of
  // the schedule sets them.
  void LoadScreen() {
    ASSERT_EQ(rt::ParmLoad(P(kApp + "/COPAG.PPN"), 1, 1), rt::kStatusOk);
    ++loaded_;
    ASSERT_EQ(rt::ParmModuleSet(ac::kPayEdit, P("CREATE,EDIT,PAYMENTS")), rt::kStatusOk);
  }
  static void Run(const std::string& statement) {
    const Result r = Eval(statement);
    ASSERT_TRUE(r.status == rt::kExpNumber || r.status == rt::kExpString) << statement << ": " << r.status;
  }
  // The proposal's variables: the amount, the count, a first date and one month between.
  static void Ask(const std::string& amount, int count) {
    // The sample screen's proposal takes the amount from the registry window's base and VAT.
    for (const std::string& s : std::vector<std::string>{"IMP#=" + amount, "_BASE#=" + amount, "_IVA#=0",
                                                         "VNE=" + std::to_string(count),
                                                         "IDATE$='20260115'", "VCD=0", "VCM=1"}) {
      Run(s);
    }
  }
  // The schedule's grid as its window makes it (the EDIT module's columns); the proposal's
  // module is current afterwards.
  static int16_t Pad(uint16_t maxRows) {
    rt::ParmModuleSet(ac::kPayEdit, rt::kStrEmpty);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    const std::string columns = ac::PayParam(rt::kParmAcBound, ac::kPayEditBound);
    rt::TmpMark(m);
    const Status slot = rt::LinsGridPadCreate(P("Vencimientos"), P(columns), 4, maxRows, nullptr, nullptr);
    EXPECT_LT(slot, rt::kGridSlots);
    rt::ParmModuleSet(ac::kPayCreate, rt::kStrEmpty);
    return static_cast<int16_t>(slot);
  }
  // The grid's rows as "date amount" texts, cells trimmed.
  static Rows Cells(int16_t grid) {
    Rows out;
    const rt::GridRecord* g = rt::GridSlotGet(grid);
    for (uint16_t r = 1; g != nullptr && r <= g->rowCount; ++r) {
      uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      out.push_back(vntest::Trim(S(rt::GridCellGet(grid, static_cast<int16_t>(r), 1))) + " " +
                    Num(vntest::Trim(S(rt::GridCellGet(grid, static_cast<int16_t>(r), 2)))));
      rt::TmpMark(m);
    }
    return out;
  }
  static std::string Key() {
    SetField(actest::kEntries, "DATE", "20260401");
    SetField(actest::kEntries, "ENTRY", "101");
    return ac::AcEntryHeaderKey(rt::kBufCurrent);
  }
  // A stored schedule of count instalments of amount/count, written by the test itself.
  void Store(int count, const std::string& amount) {
    pg_->Run("INSERT INTO payments (\"DATE\", \"ENTRY\", \"N_LINE\", \"DUE\", \"AMOUNT\") SELECT '20260401', 101, n, "
             "to_char(DATE '2026-01-15' + (n - 1) * INTERVAL '1 month', 'YYYYMMDD'), " +
             amount + " FROM generate_series(1, " + std::to_string(count) + ") n");
  }

  std::unique_ptr<vntest::PgAdmin> pg_;
  int loaded_ = 0;
  bool hadTemp_ = false;
  std::string temp_;
};

// The built-in split: every instalment the amount over the count, the last one the rest; the due
// dates a month apart from the first.
TEST_F(AcPaySchedDbTest, TheBuiltInProposalSplitsTheAmountAndLeavesTheRestToTheLast) {
  struct Case {
    const char* amount;
    int count;
    Rows rows;
  };
  const Case cases[] = {
      {"100.00", 3, {"20260115 33.33", "20260215 33.33", "20260315 33.34"}},
      {"200.00", 3, {"20260115 66.67", "20260215 66.67", "20260315 66.66"}},
      {"10.00", 4, {"20260115 2.50", "20260215 2.50", "20260315 2.50", "20260415 2.50"}},
      {"0.05", 2, {"20260115 0.03", "20260215 0.02"}},
      {"1000.00", 1, {"20260115 1000.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " in " + std::to_string(c.count));
    rt::ParmModuleSet(ac::kPayCreate, P("CREATE,EDIT,PAYMENTS"));
    const int16_t grid = Pad(36);
    Ask(c.amount, c.count);
    ASSERT_EQ(ac::PayInstalmentsFill(grid), rt::kStatusOk);
    Rows expected;
    for (const std::string& row : c.rows) {
      expected.push_back(row.substr(0, 9) + Num(row.substr(9)));
    }
    EXPECT_EQ(Cells(grid), expected);
    rt::LinsGridPadClose();
  }
}

TEST_F(AcPaySchedDbTest, FortyInstalmentsAreWrittenAndReadBackWhole) {
  LoadScreen();
  const std::string key = Key();
  rt::ParmModuleSet(ac::kPayCreate, rt::kStrEmpty);
  const int16_t grid = Pad(99);
  Ask("1000.50", 40);
  ASSERT_EQ(ac::PayInstalmentsFill(grid), rt::kStatusOk);
  const Rows proposed = Cells(grid);
  ASSERT_EQ(proposed.size(), 40u);
  EXPECT_EQ(proposed.back(), "20290415 " + Num("25.11"));
  ASSERT_EQ(ac::PayRowsWrite(kPayments, P(key)), rt::kStatusOk) << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  rt::LinsGridPadClose();
  const Rows stored = pg_->Rows(kStored);
  ASSERT_EQ(stored.size(), 40u);
  EXPECT_EQ(stored.front(), "1|20260115|25.01");
  EXPECT_EQ(stored.back(), "40|20290415|25.11");
  EXPECT_EQ(pg_->One("SELECT sum(\"AMOUNT\")::numeric(14,2) FROM payments"), "1000.50");

  const int16_t again = Pad(99);
  rt::ParmModuleSet(ac::kPayEdit, rt::kStrEmpty);
  uint16_t read = 0;
  bool cut = true;
  ASSERT_EQ(ac::PayRowsRead(kPayments, P(key), again, &read, &cut), rt::kStatusOk);
  EXPECT_EQ(read, 40);
  EXPECT_FALSE(cut);
  EXPECT_EQ(Cells(again), proposed);
}

// A window that shows fewer rows than are stored: confirmed, it writes nothing, and the stored
// schedule stays whole; a window that holds them all saves them back unchanged; leaving the
// window writes nothing either.
TEST_F(AcPaySchedDbTest, AScheduleLongerThanItsWindowIsNeverSavedOver) {
  LoadScreen();
  Store(40, "25");
  const Rows stored = pg_->Rows(kStored);
  const std::string key = Key();
  struct Case {
    const char* name;
    uint16_t maxRows;
    const char* script;
    Status expected;
  };
  const Case cases[] = {
      {"36 rows shown of 40, confirmed", 36, "CLICK 3100\nOK", rt::kStatusNoData},
      {"all 40 shown, confirmed", 99, "CLICK 3100", rt::kStatusOk},
      {"all 40 shown, left", 99, "KEY ESC", rt::kStatusCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plat::HeadlessScript(c.script));
    EXPECT_EQ(ac::PaymentsMaintenance(kPayments, P(key), 4, c.maxRows), c.expected);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    EXPECT_EQ(rt::GridCurrentNumber(), -1) << "the window and its grid are gone";
    EXPECT_EQ(pg_->Rows(kStored), stored);
  }
}

// The server refuses one of the new rows: the old schedule is still there, row for row.
TEST_F(AcPaySchedDbTest, ASaveRefusedHalfWayLeavesTheStoredSchedule) {
  LoadScreen();
  Store(3, "10");
  const Rows stored = pg_->Rows(kStored);
  const std::string key = Key();
  pg_->Run("ALTER TABLE payments ADD CONSTRAINT small CHECK (\"AMOUNT\" < 40) NOT VALID");
  rt::ParmModuleSet(ac::kPayCreate, rt::kStrEmpty);
  const int16_t grid = Pad(99);
  Ask("100.00", 4);  // 25.00 three times, then 25.00: all below the limit
  ASSERT_EQ(ac::PayInstalmentsFill(grid), rt::kStatusOk);
  rt::GridCellSet(grid, 3, 2, P("50.00"));  // a third instalment the server refuses
  EXPECT_GE(ac::PayRowsWrite(kPayments, P(key)), rt::kStatusFatal);
  rt::LinsGridPadClose();
  EXPECT_EQ(pg_->Rows(kStored), stored);
}

// Slot 7 as an accept screen of STEPS$ reaches it: left, nothing runs; confirmed, the screen's
// steps run in order with the work file of the file RESET$ names, which is gone afterwards.
TEST_F(AcPaySchedDbTest, TheStepsHookRunsTheScreensStepsOnConfirmOnly) {
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders,
                          P(std::string(VN_FIXTURES_DIR) + "/accounting/steps")),
            rt::kStatusOk);
  rt::HookRegister<rt::kHookVarAccess>(&rt::ScreenFieldVarHook);
  rt::HookRegister(&ac::AcStatStepsHook, 7);
  for (const char* s : {"ACST#=0", "ACSTEP1$='ExpEval ACST#=ACST#+1'", "ACSTEP2$='ExpEval ACST#=ACST#*10'"}) Run(s);
  auto accept = [] {
    rt::TmpScope scope;
    return rt::AcceptEntryRun(P("ACSTEPS,01,40,10"), rt::kAcceptFlagsDispatcher, rt::kAcceptHookChoose);
  };
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC"));
  EXPECT_EQ(accept(), rt::kStatusOk) << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  EXPECT_EQ(Eval("ACST#+1").text, "1") << "no step ran";
  ASSERT_TRUE(plat::HeadlessScript("CLICK 3100\nKEY ESC"));
  EXPECT_EQ(accept(), rt::kStatusOk) << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  EXPECT_EQ(Eval("ACST#").text, "10");
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  EXPECT_EQ(rt::WinStackCount(), 0u);
}

}  // namespace

// A long record loop over the demo company, as the accounting program's registry loop runs one:
// every entry line of the year walked in key order and copied as a registry line, the progress
// popup stepped at each record. The demo company is made as the demo makes it, with a busy
// half-year of entries added so that the walk takes seconds. A user who looks at the screen
// after a second sees the popup and presses Esc; the loop ends with 122, and the test's own
// SELECT finds the registry lines as they were before the walk.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/str.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/sql.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/rttest.h"

namespace {

using rt::kStatusOk;
using vntest::P;

const std::string kAppControl = std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

constexpr uint16_t kRegrows = 7;
constexpr uint16_t kEntries = 9;
constexpr int kAddedLines = 4000;
constexpr uint32_t kLookAfterMs = 1000;

// What the user saw when looking at the screen during the walk, and when.
struct Seen {
  bool looked = false;
  int64_t atMs = 0;
  std::string windows;
  std::string cancelCaption;
  int64_t barPosition = 0;
};
Seen gSeen;
int64_t gStartMs = 0;
int64_t gWritten = 0;

rt::Status _counted(uint16_t) {
  ++gWritten;
  return kStatusOk;
}

// The user: after a second looks at the screen, then presses Esc where the focus is.
void _user(plat::Hwnd, uint32_t, uint64_t id, uint64_t) {
  plat::KillTimer(plat::Hwnd{}, id);
  gSeen.looked = true;
  gSeen.atMs = plat::ClockMonotonicMs() - gStartMs;
  gSeen.windows = plat::DriveDescribe();
  gSeen.cancelCaption = plat::GetWindowText(plat::FindDescendant(plat::DriveTop(), rt::kProgressCancelId));
  gSeen.barPosition = plat::SendMessage(rt::MsgProgressGet().child, plat::PBM_GETPOS, 0, 0);
  plat::PostKeyStroke(plat::DriveFocus(), plat::VK_ESCAPE, 27, 0);
}

class DemoProgressTest : public vntest::AppRunTest {
 protected:
  DemoProgressTest() : AppRunTest(kAppControl) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    Drop();
    MakeDemoCompany(Database());
    if (HasFatalFailure()) return;
    vntest::PgAdmin db(Database());
    // A busy half-year: entries of two lines each, from July on.
    db.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
           "\"CONCEPT\", \"DOC\") SELECT to_char(date '2026-07-01' + (i / 40), 'YYYYMMDD'), 1000 + i / 2, 1 + i % 2, "
           "'VEN', CASE WHEN i % 2 = 0 THEN '43000001' END, CASE WHEN i % 2 = 1 THEN '70000000' END, "
           "100 + i % 97, 'Venta ' || i, 'F' || i FROM generate_series(0, " +
           std::to_string(kAddedLines - 1) + ") i");

    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), kStatusOk);
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::WinStackReset();
    rt::MsgProgressReset();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::ScreensInstall();
    ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), kStatusOk);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), kStatusOk);
    ASSERT_EQ(rt::sqlConnect(P(host_), P(Database()), P("postgres"), rt::kStrEmpty, 0), kStatusOk);
    ASSERT_EQ(rt::DataFileOpen(kEntries, 1), kStatusOk);
    ASSERT_EQ(rt::DataFileOpen(kRegrows, 1), kStatusOk);
    gSeen = Seen{};
    gWritten = 0;
  }
  void TearDown() override {
    rt::MsgProgressReset();
    for (uint16_t f = 1; f <= rt::DictFileCount(); ++f) rt::DataFileClose(f);
    rt::sqlDisconnectAll();
    rt::DictReset();
    plat::WinSystemReset();
    rt::WinStackReset();
    if (rt::MemCreated()) rt::VarStoreFree();
    Drop();
  }

  static std::string Database() { return "vn_progress_" + std::to_string(getpid()); }
  static void Drop() {
    vntest::PgAdmin::DropDatabase(Database());
  }
  // The registry lines, whole, in key order.
  static std::string Regrows() {
    vntest::PgAdmin db(Database());
    return db.One("SELECT count(*) || ':' || coalesce(md5(string_agg(t::text, ',' ORDER BY t::text)), '') "
                  "FROM regrows t");
  }
};

TEST_F(DemoProgressTest, ALongWalkShowsThePopupAndEscTakesBackEverythingItWrote) {
  const std::string before = Regrows();
  const std::string entries = vntest::PgAdmin(Database()).One("SELECT count(*) FROM entries");
  ASSERT_GT(std::stoi(entries), kAddedLines);

  // The window system's timer clock and the clock read here round apart by a millisecond; the
  // look comes a little after the second so that the walk has surely run that long.
  gStartMs = plat::ClockMonotonicMs();
  plat::SetTimer(plat::Hwnd{}, 1, kLookAfterMs + 20, &_user);
  int64_t count = -1;
  const rt::Status st = rt::ExecRecordLoop(
      kRegrows, P("FILELOCATE('TOP';9)==0"), P(""),
      P("DATE{7}=DATE{9};ENTRY{7}=ENTRY{9};N_LINE{7}=N_LINE{9};ACCOUNT{7}=PASS_ACC{9};"
        "AMOUNT{7}=AMOUNT{9};1"),
      P("FILELOCATE('NXT';9)"), P("NONE"), &count, &_counted, &rt::MsgProgressStep);
  const int64_t tookMs = plat::ClockMonotonicMs() - gStartMs;

  // The user saw the popup over a walk still running after a second, and cancelled it.
  ASSERT_TRUE(gSeen.looked) << "the walk ended after " << tookMs << " ms, before anyone looked";
  EXPECT_GE(gSeen.atMs, kLookAfterMs);
  EXPECT_GE(tookMs, kLookAfterMs);
  EXPECT_GT(gSeen.barPosition, 0);  // the bar moved
  EXPECT_NE(gSeen.windows.find("Proceso en progreso....."), std::string::npos) << gSeen.windows;
  EXPECT_NE(gSeen.windows.find("[focus]"), std::string::npos) << gSeen.windows;
  EXPECT_EQ(gSeen.cancelCaption, "Cancelar");
  EXPECT_EQ(st, rt::kStatusCancelled);
  EXPECT_LT(gWritten, std::stoi(entries));  // stopped halfway
  EXPECT_GT(gWritten, 0);                   // after writing lines
  EXPECT_EQ(count, 0);
  // The caller ends its work by closing the popup.
  EXPECT_EQ(rt::MsgProgressClose(), kStatusOk);
  EXPECT_EQ(plat::DriveDescribe().find("Proceso en progreso"), std::string::npos);
  // Nothing of the walk stayed: the registry lines are as they were, and the connection works.
  EXPECT_EQ(Regrows(), before);
  EXPECT_EQ(rt::sqlTransDepth(), 0);
  EXPECT_EQ(rt::DataFileMove(kEntries, 0x0F24), kStatusOk);
}

}  // namespace

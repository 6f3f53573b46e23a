// The fixture the document-window suites share: the runtime installed as a document window
// needs it, the accounting dictionary loaded, and a private database holding two accounts and
// a journal of four entries (the second of three lines, so a walk that stepped row by row would
// show it three times), connected for the test and dropped after it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "support/screentest.h"

namespace vntest {

inline const std::string kDocJournalApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
inline constexpr uint16_t kDocJournal = 11;
// The screens' fields that show the entry number and its text.
inline constexpr int kDocEntryField = 2, kDocTextField = 3;

class DocJournalTest : public ScreenTest {
 protected:
  // fixtures: the folder of the suite's screens; dbPrefix: its databases' names before the pid.
  DocJournalTest(const std::string& fixtures, std::string dbPrefix)
      : ScreenTest(fixtures), dbPrefix_(std::move(dbPrefix)) {}
  void SetUp() override {
    using namespace rt;
    ScreenTest::SetUp();
    ExpInit();
    AcceptReset();
    MantReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    GridResetAll();
    GridWinResetAll();
    MovsReset();
    MovsInstall();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
    ASSERT_EQ(DictLoad(P(kDocJournalApp), P("CO"), kStrEmpty), kStatusOk);
    for (uint16_t n = 1; n <= DictFileCount(); ++n) ASSERT_EQ(BufAlloc(n), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:Contabilidad")), kStatusOk);
    const std::string nul(1, '\0');
    const std::string locale = S(MsgText("0019")) + nul + S(MsgText("0117")) + nul + " ";
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLocale, P(locale)), kStatusOk);
    FmtLocaleSet();
    host_ = TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = dbPrefix_ + std::to_string(getpid());
    PgAdmin::CreateWin1252Database(db_);
    admin_ = std::make_unique<PgAdmin>(db_, "WIN1252");
    admin_->Run(
        "CREATE TABLE accounts (\"CODE\" varchar(8) PRIMARY KEY, \"NAME\" varchar(40), \"ACC_ID\" numeric(2), "
        "\"CUR_PASSIVE\" numeric(14,2), \"CUR_ASSETS\" numeric(14,2))");
    admin_->Run("INSERT INTO accounts VALUES ('43000001', 'Cliente uno', 1, 0, 0), ('57200001', 'Banco', 1, 0, 0)");
    admin_->Run(
        "CREATE TABLE journal (\"DATE\" character(8), \"ENTRY\" numeric(5), \"N_LINE\" numeric(3), "
        "\"ACCOUNT\" varchar(8), \"DEBIT\" numeric(14,2), \"CREDIT\" numeric(14,2), \"TEXT\" varchar(40))");
    admin_->Run("CREATE UNIQUE INDEX journal_k1 ON journal (\"DATE\", \"ENTRY\", \"N_LINE\")");
    // Four entries, each a header and its lines; the second has three lines, so a walk that
    // stepped row by row would show it three times.
    admin_->Run(
        "INSERT INTO journal VALUES "
        "('20260105', 1, NULL, NULL, NULL, NULL, 'Primero'), ('20260105', 1, 1, '43000001', 10, NULL, 'a'), "
        "('20260105', 2, NULL, NULL, NULL, NULL, 'Segundo'), ('20260105', 2, 1, '43000001', 20, NULL, 'b'), "
        "('20260105', 2, 2, '57200001', NULL, 15, 'c'), ('20260105', 2, 3, '57200001', NULL, 5, 'd'), "
        "('20260210', 1, NULL, NULL, NULL, NULL, 'Tercero'), ('20260210', 1, 1, '57200001', 7, NULL, 'e'), "
        "('20260301', 3, NULL, NULL, NULL, NULL, 'Cuarto'), ('20260301', 3, 1, '43000001', 9, NULL, 'f')");
    ASSERT_EQ(sqlConnect(P(host_), P(db_), P("postgres"), kStrEmpty, 0), kStatusOk);
  }
  void TearDown() override {
    using namespace rt;
    if (plat::IsWindow(window_)) MovsWindowClose();
    GridResetAll();
    GridWinResetAll();
    MovsReset();
    for (uint16_t f = 1; f <= DictFileCount(); ++f) DataFileClose(f);
    while (DynStrCount(kSlotOpenSets) > 0) DynStrPop(kSlotOpenSets);
    DynStrSet(kSlotRuntime, kRtAcceptSpec, kStrEmpty);
    DynStrSet(kSlotRuntime, kRtAcceptValues, kStrEmpty);
    sqlDisconnectAll();
    admin_.reset();
    PgAdmin::DropDatabase(db_);
    HookRegister<kHookVarAccess>(nullptr);
    FmtLocaleUseDefault();
    MantReset();
    AcceptReset();
    ScreenFieldsReset();
    EXPECT_EQ(DictReset(), kStatusOk);
    ScreenTest::TearDown();
  }

  // What the window shows and how a user moves in it.
  static uint8_t State() { return rt::WinCurrent().recordState & 7; }
  static std::string Shown(int n) { return Trim(plat::DriveText(rt::kIdFieldBase + n)); }
  // The entry the window shows: "date number text lines" (the date as the record holds it).
  static std::string Entry() {
    const rt::GridRecord* g = rt::GridSlotGet(static_cast<int16_t>(rt::WinCurrent().gridSlot));
    std::string date;
    {
      rt::TmpScope scope;
      date = S(rt::BufFieldText(kDocJournal, rt::DictFieldByName(kDocJournal, P("DATE"))));
    }
    return date + " " + Shown(kDocEntryField) + " " + Shown(kDocTextField) + " " +
           std::to_string(g == nullptr ? -1 : g->rowCount);
  }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }
  static std::string LastBox() { return Boxes() == 0 ? "" : plat::HeadlessMessageBoxes().back().text; }
  static std::string Msg(const char* code, uint16_t item) {
    rt::TmpScope scope;
    return S(rt::StrListItem(rt::MsgText(code), ',', item));
  }
  // A page key in the focused field, as the user presses it.
  static void Page(uint32_t vk) {
    ASSERT_TRUE(plat::DriveKey(vk));
    plat::DrivePump();
  }
  // Back to the key fields after looking at an entry: Esc, with nothing changed.
  static void Back() {
    ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
    plat::DrivePump();
    ASSERT_EQ(State(), rt::kMantSearch);
  }

  std::string dbPrefix_;
  std::string host_, db_;
  std::unique_ptr<PgAdmin> admin_;
  plat::Hwnd window_{};
};

}  // namespace vntest

// Maintenance windows driven headless on the accounts screen of the sample application, over a
// company database of the private server holding a few accounts: reading by key, walking the
// file, finding through the dialog, editing and saving, inserting, deleting, the questions
// before losing changes and deleting, a key that must not change, and another user's change
// between the read and the save. Every write is checked with the test's own SELECT.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/mant.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/msg.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kCommand[] = "COACC;Cuentas,1";
constexpr uint16_t kAccounts = 8;
enum AccField : uint16_t { kCode = 1, kName = 2, kAccId = 3 };

using vntest::Trim;

class MantDbTest : public vntest::ScreenTest {
 protected:
  MantDbTest() : ScreenTest(kApp) {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    AcceptReset();
    MantReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
    ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk);
    for (uint16_t n = 1; n <= DictFileCount(); ++n) ASSERT_EQ(BufAlloc(n), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:Contabilidad")), kStatusOk);
    const std::string nul(1, '\0');
    const std::string locale = S(MsgText("0019")) + nul + S(MsgText("0117")) + nul + " ";
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLocale, P(locale)), kStatusOk);
    FmtLocaleSet();
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    db_ = "vn_mant_" + std::to_string(getpid());
    vntest::PgAdmin::CreateWin1252Database(db_);
    admin_ = std::make_unique<vntest::PgAdmin>(db_, "WIN1252");
    admin_->Run(
        "CREATE TABLE accounts (\"CODE\" varchar(8) PRIMARY KEY, \"NAME\" varchar(40), \"ACC_ID\" numeric(2), "
        "\"CUR_PASSIVE\" numeric(14,2), \"CUR_ASSETS\" numeric(14,2))");
    admin_->Run(
        "INSERT INTO accounts VALUES ('43000001', 'Cliente uno', 1, 0, 0), ('43000002', 'Cliente dos', 1, 0, 0), "
        "('57200001', 'Banco', 1, 0, 0), ('70000001', 'Ventas', 1, 0, 0)");
    // The entry lines and the journal, which refer to accounts: a delete looks here first.
  admin_->Run(
      "CREATE TABLE entries (\"DATE\" character(8), \"ENTRY\" numeric(5), \"TYPE\" varchar(3), "
      "\"PASS_ACC\" varchar(8), \"ASSET_ACC\" varchar(8), \"AMOUNT\" numeric(14,2), \"CONCEPT\" varchar(40), "
      "\"DOC\" varchar(10), \"N_LINE\" numeric(3))");
    admin_->Run(
        "CREATE TABLE journal (\"DATE\" character(8), \"ENTRY\" numeric(5), \"N_LINE\" numeric(3), "
        "\"ACCOUNT\" varchar(8), \"DEBIT\" numeric(14,2), \"CREDIT\" numeric(14,2), \"TEXT\" varchar(40))");
    ASSERT_EQ(sqlConnect(P(host_), P(db_), P("postgres"), kStrEmpty, 0), kStatusOk);
  }
  void TearDown() override {
    for (uint16_t f = 1; f <= DictFileCount(); ++f) DataFileClose(f);
    while (DynStrCount(kSlotOpenSets) > 0) DynStrPop(kSlotOpenSets);
    sqlDisconnectAll();
    admin_.reset();
    vntest::PgAdmin("postgres", "WIN1252").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    HookRegister<kHookVarAccess>(nullptr);
    FmtLocaleUseDefault();
    MantReset();
    AcceptReset();
    ScreenFieldsReset();
    EXPECT_EQ(DictReset(), kStatusOk);
    ScreenTest::TearDown();
  }

  Hwnd Open(const char* command = kCommand) {
    Hwnd h{};
    EXPECT_EQ(MantWindowShow(P(command), kMantFlagsDispatcher, &h), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    plat::DrivePump();
    return h;
  }
  static std::string Shown(int n) { return Trim(plat::DriveText(kIdFieldBase + n)); }
  static int FocusField() { return plat::GetDlgCtrlID(plat::DriveFocus()) - kIdFieldBase; }
  static uint8_t State() { return WinCurrent().recordState; }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }
  static std::string LastBox() { return Boxes() == 0 ? "" : plat::HeadlessMessageBoxes().back().text; }
  static std::string Msg(const char* code, uint16_t item = 0) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair text = MsgText(code);
    std::string v = item == 0 ? S(text) : S(StrListItem(text, ',', item));
    TmpMark(m);
    return v;
  }
  // The user types over the focused field's text and leaves it with a key.
  static void Type(const std::string& text, uint32_t vk = plat::VK_TAB, uint32_t mods = 0) {
    plat::SendMessage(plat::DriveFocus(), plat::EM_SETSEL, 0, -1);
    ASSERT_TRUE(plat::DriveType(text));
    ASSERT_TRUE(plat::DriveKey(vk, mods));
    plat::DrivePump();
  }
  // A window closed: the wait that would have run it ends, and the next window's input must not
  // wait behind that end.
  static void Closed() {
    plat::DrivePump();
    plat::Msg msg{};
    while (plat::PeekMessage(&msg, Hwnd{}, plat::WM_QUIT, plat::WM_QUIT, plat::PM_REMOVE)) {
    }
  }
  static void Click(int id) {
    ASSERT_TRUE(plat::DriveClickId(id));
    plat::DrivePump();
  }
  // The user types an account's code in the key field and goes on to its name.
  void ReadAccount(const std::string& code) {
    ASSERT_EQ(FocusField(), kCode);
    Type(code);
  }
  std::string Name(const std::string& code) {
    return admin_->One("SELECT coalesce((SELECT \"NAME\" FROM accounts WHERE \"CODE\" = '" + code + "'), '<none>')");
  }
  std::string Count() { return admin_->One("SELECT count(*) FROM accounts"); }

  std::string host_, db_;
  std::unique_ptr<vntest::PgAdmin> admin_;
};

constexpr int kVerb(uint8_t verb) { return kIdVerbFirst + verb; }

// Opening and reading by key ------------------------------------------------------------------------------

TEST_F(MantDbTest, OpensOnTheFirstAccountWithTheCursorInTheKeyField) {
  Open();
  EXPECT_EQ(Shown(kCode), "43000001");
  EXPECT_EQ(Shown(kName), "Cliente uno");
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(FocusField(), kCode);
  // Searching: only the key field takes input.
  EXPECT_TRUE(plat::IsWindowEnabled(plat::DriveFind(kIdFieldBase + kCode)));
  EXPECT_FALSE(plat::IsWindowEnabled(plat::DriveFind(kIdFieldBase + kName)));
  EXPECT_EQ(Trim(plat::DriveText(kIdBarEditSecond)), Msg("0027", kMantSearch + 1));
  EXPECT_EQ(Trim(plat::DriveText(kIdBarSecond)), "[ 1 ]");
}

TEST_F(MantDbTest, ATypedKeyReadsItsAccountAndTheCursorGoesToTheName) {
  Open();
  ReadAccount("57200001");
  EXPECT_EQ(Shown(kName), "Banco");
  EXPECT_EQ(State(), kMantEdit);
  EXPECT_EQ(FocusField(), kName);
  EXPECT_TRUE(plat::IsWindowEnabled(plat::DriveFind(kIdFieldBase + kName)));
  EXPECT_FALSE(plat::IsWindowEnabled(plat::DriveFind(kIdFieldBase + kCode)));
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(MantDbTest, AKeyThatIsNotThereSaysSoAndKeepsTheCursorInTheKeyField) {
  Open();
  ReadAccount("43000009");
  EXPECT_EQ(LastBox(), Msg("0023", 1));  // "Clave no encontrada"
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(FocusField(), kCode);
}

TEST_F(MantDbTest, ShiftTabInTheKeyFieldSearchesByTheNextKey) {
  Open();
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB, plat::kModShift));
  plat::DrivePump();
  // Key 2 of the accounts is the name: its field takes the search.
  EXPECT_EQ(Trim(plat::DriveText(kIdBarSecond)), "[ 2 ]");
  EXPECT_EQ(FocusField(), kName);
  EXPECT_EQ(State(), kMantSearch);
  Type("Banco");
  EXPECT_EQ(Shown(kCode), "57200001");
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(Name("57200001"), "Banco");  // a search writes nothing
}

// Shift+Tab or Up from a record's first field brings the cursor back to the key field, to read
// another account; a changed record asks first, and Yes shows the account as it was read.
TEST_F(MantDbTest, ShiftTabOrUpFromTheFirstFieldGoesBackToTheKeyField) {
  struct Case {
    const char* name;
    uint32_t vk, mods;
    const char* typed;  // typed over the name before going back; null: nothing
    int answer;         // to the question about losing the change
    uint8_t state;
    int focus;
    const char* shown;
    size_t boxes;
  } cases[] = {
      {"Shift+Tab", plat::VK_TAB, plat::kModShift, nullptr, 0, kMantSearch, kCode, "Cliente uno", 0},
      {"Up", plat::VK_UP, 0, nullptr, 0, kMantSearch, kCode, "Cliente uno", 0},
      {"Shift+Tab changed, No", plat::VK_TAB, plat::kModShift, "Cambio", plat::IDNO, kMantEdit, kName, "Cambio", 1},
      {"Up changed, Yes", plat::VK_UP, 0, "Cambio", plat::IDYES, kMantSearch, kCode, "Cliente uno", 1},
      {"Shift+Tab changed, Yes", plat::VK_TAB, plat::kModShift, "Cambio", plat::IDYES, kMantSearch, kCode, "Cliente uno", 1},
      {"Up changed, No", plat::VK_UP, 0, "Cambio", plat::IDNO, kMantEdit, kName, "Cambio", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hwnd h = Open();
    ReadAccount("43000001");
    ASSERT_EQ(FocusField(), kName);
    if (c.typed != nullptr) {
      plat::SendMessage(plat::DriveFocus(), plat::EM_SETSEL, 0, -1);
      ASSERT_TRUE(plat::DriveType(c.typed));
      plat::DriveAnswer(c.answer);
    }
    const size_t before = Boxes();
    ASSERT_TRUE(plat::DriveKey(c.vk, c.mods));
    plat::DrivePump();
    EXPECT_EQ(Boxes(), before + c.boxes);
    if (c.boxes != 0) {
      EXPECT_EQ(LastBox(), Msg("0018"));
    }
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(FocusField(), c.focus);
    EXPECT_EQ(Shown(kName), c.shown);
    // Back in the key field (still searching by key 1), it takes the code and reads by it.
    EXPECT_EQ(plat::IsWindowEnabled(plat::DriveFind(kIdFieldBase + kCode)), c.state == kMantSearch);
    EXPECT_EQ(Trim(plat::DriveText(kIdBarSecond)), "[ 1 ]");
    if (c.state == kMantSearch) {
      Type("57200001");
      EXPECT_EQ(Shown(kName), "Banco");
      EXPECT_EQ(FocusField(), kName);
    }
    EXPECT_EQ(Name("43000001"), "Cliente uno");
    ASSERT_TRUE(plat::DriveClose(h));
    Closed();
    EXPECT_FALSE(plat::IsWindow(h));
    EXPECT_EQ(WinRecordAt(kWinRecCurrent), nullptr);
  }
}

// Walking the file ---------------------------------------------------------------------------------------

TEST_F(MantDbTest, TheToolbarWalksFirstNextPreviousAndLast) {
  Open();
  struct Step {
    uint8_t verb;
    const char* code;
  } steps[] = {
      {kMantVerbBot, "70000001"}, {kMantVerbPrv, "57200001"}, {kMantVerbPrv, "43000002"},
      {kMantVerbTop, "43000001"}, {kMantVerbNxt, "43000002"}, {kMantVerbNxt, "57200001"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    Click(kVerb(s.verb));
    EXPECT_EQ(Shown(kCode), s.code);
    EXPECT_EQ(State(), kMantEdit);
  }
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(MantDbTest, EachMoveSendsOneStatement) {
  Open();
  char folder[] = "/tmp/mantlogXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string log = std::string(folder) + "/sql.log";
  ASSERT_EQ(MsgLogStart(P(log)), kStatusOk);
  VarSysSetBits(kSysTrace, kSqlLogOk, true);
  // The toolbar's next and previous, and the keys PgDn and PgUp.
  struct Step {
    uint8_t verb;
    uint32_t key;
    const char* code;
  } steps[] = {
      {kMantVerbNxt, 0, "43000002"}, {kMantVerbNxt, 0, "57200001"}, {kMantVerbNxt, 0, "70000001"},
      {kMantVerbPrv, 0, "57200001"}, {kMantVerbPrv, 0, "43000002"}, {kMantVerbPrv, 0, "43000001"},
      {0, plat::VK_NEXT, "43000002"}, {0, plat::VK_NEXT, "57200001"}, {0, plat::VK_PRIOR, "43000002"},
  };
  size_t seen = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    if (s.key != 0) {
      ASSERT_TRUE(plat::DriveKey(s.key));
      plat::DrivePump();
    } else {
      Click(kVerb(s.verb));
    }
    EXPECT_EQ(Shown(kCode), s.code);
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string sent = text.substr(seen);
    seen = text.size();
    size_t statements = 0;
    for (size_t at = sent.find("SELECT"); at != std::string::npos; at = sent.find("SELECT", at + 1)) ++statements;
    EXPECT_EQ(statements, 1u) << sent;
    EXPECT_EQ(sent.find("COUNT"), std::string::npos) << sent;
  }
  VarSysSetBits(kSysTrace, kSqlLogOk, false);
  std::filesystem::remove_all(folder);
}

TEST_F(MantDbTest, NextPastTheLastAccountSaysEndOfFile) {
  Open();
  Click(kVerb(kMantVerbBot));
  Click(kVerb(kMantVerbNxt));
  EXPECT_EQ(LastBox(), Msg("0023", 2));  // "Fin de fichero"
  EXPECT_EQ(State(), kMantSearch);
}

TEST_F(MantDbTest, WalksStayInsideTheBoundOfTheScreensFirstKeyText) {
  struct Case {
    const char* bound;
    const char* first;  // shown at the opening
    std::vector<std::pair<uint8_t, const char*>> steps;  // verb, code shown ("" past the edge)
  } cases[] = {
      {"'43'", "43000001", {{kMantVerbBot, "43000002"}, {kMantVerbTop, "43000001"}, {kMantVerbNxt, "43000002"},
                {kMantVerbNxt, ""}}},
      {"'57'", "57200001", {{kMantVerbTop, "57200001"}, {kMantVerbBot, "57200001"}, {kMantVerbPrv, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    // The accounts screen with a bound on its first key.
    const std::string folder = testing::TempDir() + "/mant_bound_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder + " && cp " + kApp + "/COACC.P* " + folder)
                              .c_str()),
              0);
    std::ofstream(folder + "/COACC.PPN", std::ios::app | std::ios::binary) << "01 IK$(1)=\"" << c.bound << "\"\r\n";
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder)), kStatusOk);
    Hwnd h = Open();
    EXPECT_EQ(Shown(kCode), c.first);
    for (const auto& [verb, code] : c.steps) {
      SCOPED_TRACE(verb);
      Click(kVerb(verb));
      EXPECT_EQ(Shown(kCode), code);
      if (*code == '\0') {
        EXPECT_EQ(LastBox(), Msg("0023", 2));
      }
    }
    ASSERT_TRUE(plat::DriveClose(h));
    Closed();
    std::filesystem::remove_all(folder);
  }
}

// Finding --------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, TheFindDialogShowsTheFirstAccountThatMatches) {
  Open();
  // The dialog has a field for every field of the file that the window shows: code, name and
  // type; the name is the second, and Enter in the last confirms.
  ASSERT_TRUE(plat::HeadlessScript("KEY TAB\nTEXT Ventas\nKEY ENTER\nKEY ENTER\n"));
  Click(kVerb(kMantVerbFnd));
  EXPECT_EQ(Shown(kCode), "70000001");
  EXPECT_EQ(Shown(kName), "Ventas");
  EXPECT_EQ(State(), kMantEdit);
}

// Editing and saving ---------------------------------------------------------------------------------------

TEST_F(MantDbTest, AnEditedNameIsSavedWhenTheCursorPassesTheLastField) {
  Open();
  ReadAccount("43000002");
  Type("Cliente dos bis");
  EXPECT_EQ(Name("43000002"), "Cliente dos bis");
  EXPECT_EQ(Name("43000001"), "Cliente uno");  // only the account read
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(FocusField(), kCode);
  EXPECT_EQ(Boxes(), 0u);
}

// The status line says saved only after a save the server took, and only until the user moves on.
TEST_F(MantDbTest, TheStatusLineSaysSavedOnlyAfterASaveThatWasTaken) {
  const std::string saved = Msg("0027", kMantPast + 1);
  ASSERT_FALSE(saved.empty());
  auto line = [] { return Trim(plat::DriveText(kIdBarEditSecond)); };
  Open();
  ReadAccount("43000002");
  EXPECT_NE(line(), saved);
  Type("Cliente dos bis");
  ASSERT_EQ(Name("43000002"), "Cliente dos bis");
  EXPECT_EQ(line(), saved);
  // The next move shows the state again.
  ReadAccount("43000001");
  EXPECT_EQ(line(), Msg("0027", kMantEdit + 1));
  // A save refused because another user changed the record in between.
  admin_->Run("UPDATE accounts SET \"NAME\" = 'Cambiado por otro' WHERE \"CODE\" = '43000001'");
  const size_t boxes = Boxes();
  Type("Mi cambio");
  ASSERT_EQ(Boxes(), boxes + 1);
  EXPECT_EQ(Name("43000001"), "Cambiado por otro");
  EXPECT_EQ(line().find(saved), std::string::npos) << line();
  // Nothing changed, nothing written: the save of an unchanged record does not claim one.
  ReadAccount("57200001");
  Type(Name("57200001"));
  EXPECT_EQ(line().find(saved), std::string::npos) << line();
}

TEST_F(MantDbTest, SavingAChangedKeyIsRefusedAndWritesNothing) {
  Open();
  ReadAccount("43000002");
  // The key field is disabled while editing; a procedure or a paste could still change it.
  uint16_t m = TmpMark(kTmpCurrent);
  ASSERT_EQ(BufFieldSet(kAccounts, 1, P("43000099")), kStatusOk);
  ASSERT_EQ(BufFieldSet(kAccounts, 2, P("Otro")), kStatusOk);
  TmpMark(m);
  Click(kVerb(kMantVerbSve));
  EXPECT_EQ(LastBox(), Msg("0024"));
  EXPECT_EQ(Name("43000002"), "Cliente dos");
  EXPECT_EQ(Name("43000099"), "<none>");
  EXPECT_EQ(Count(), "4");
}

TEST_F(MantDbTest, AnotherUsersChangeBetweenReadAndSaveIsReportedNotOverwritten) {
  Open();
  ReadAccount("43000002");
  admin_->Run("UPDATE accounts SET \"NAME\" = 'Cambiado por otro' WHERE \"CODE\" = '43000002'");
  Type("Mi cambio");
  EXPECT_EQ(LastBox(), Msg("0023", 7));  // "Datos Cambiados. Grabación canceleda"
  EXPECT_EQ(Name("43000002"), "Cambiado por otro");
}

TEST_F(MantDbTest, AnAccountDeletedByAnotherUserIsReportedAndNotRecreated) {
  Open();
  ReadAccount("43000002");
  admin_->Run("DELETE FROM accounts WHERE \"CODE\" = '43000002'");
  Type("Mi cambio");
  EXPECT_EQ(LastBox(), Msg("0023", 7));
  EXPECT_EQ(Name("43000002"), "<none>");
  EXPECT_EQ(Count(), "3");
}

// New records ------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, NewClearsTheWindowAndTheTypedAccountIsInserted) {
  Open();
  Click(kVerb(kMantVerbNew));
  // A new record: the cursor in the first field, every field open, a modification running.
  EXPECT_EQ(State(), kMantSearch | kMantModifying);
  EXPECT_TRUE(plat::IsWindowEnabled(plat::DriveFind(kIdFieldBase + kName)));
  EXPECT_EQ(Shown(kCode), "");
  EXPECT_EQ(FocusField(), kCode);
  Type("60000001");
  Type("Compras");
  EXPECT_EQ(Name("60000001"), "Compras");
  EXPECT_EQ(Count(), "5");
  EXPECT_EQ(Boxes(), 0u);
  // The window is ready for the next new account.
  EXPECT_EQ(Shown(kCode), "");
}

TEST_F(MantDbTest, ANewAccountWithACodeInUseIsRefusedAndKeptForCorrection) {
  Open();
  Click(kVerb(kMantVerbNew));
  Type("57200001");
  Type("Otro banco");
  EXPECT_EQ(LastBox(), Msg("0023", 5));  // the key exists
  EXPECT_EQ(Name("57200001"), "Banco");
  EXPECT_EQ(Shown(kName), "Otro banco");
}

// Deleting ----------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, DeleteAsksFirstAndOnlyYesDeletes) {
  struct Case {
    int answer;
    const char* name;
    const char* count;
  } cases[] = {{plat::IDNO, "Banco", "4"}, {plat::IDYES, "<none>", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Open();
    ReadAccount("57200001");
    plat::DriveAnswer(c.answer);
    const size_t before = Boxes();
    Click(kVerb(kMantVerbDel));
    ASSERT_EQ(Boxes(), before + 1);
    EXPECT_EQ(LastBox(), Msg("0025"));
    EXPECT_EQ(Name("57200001"), c.name);
    EXPECT_EQ(Count(), c.count);
    ASSERT_TRUE(plat::DriveCloseTop());
    Closed();
  }
}

TEST_F(MantDbTest, DeleteWithAKeyTypedOverTheRecordShownDeletesNothing) {
  Open();  // 43000001 is shown
  plat::SendMessage(plat::DriveFocus(), plat::EM_SETSEL, 0, -1);
  ASSERT_TRUE(plat::DriveType("57200001"));
  plat::DriveAnswer(plat::IDYES);  // should the question come, it would be answered Yes
  Click(kVerb(kMantVerbDel));
  EXPECT_EQ(LastBox(), Msg("0024"));
  EXPECT_EQ(Count(), "4");
  EXPECT_EQ(Name("43000001"), "Cliente uno");
  EXPECT_EQ(Name("57200001"), "Banco");
}

TEST_F(MantDbTest, AnAccountThatEntryLinesReferToIsNotDeleted) {
  // One entry line: 70000001 on the debit side, 57200001 on the credit side.
  admin_->Run("INSERT INTO entries VALUES ('20260115', 1, '', '70000001', '57200001', 100, 'Venta', '', 1)");
  struct Case {
    const char* code;
    const char* name;  // after the delete
    const char* count;
  } cases[] = {
      {"70000001", "Ventas", "4"},      // debit side
      {"57200001", "Banco", "4"},       // credit side
      {"43000002", "<none>", "3"},      // no line refers to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Open();
    ReadAccount(c.code);
    plat::DriveAnswer(plat::IDYES);
    const size_t before = Boxes();
    Click(kVerb(kMantVerbDel));
    EXPECT_EQ(Name(c.code), c.name);
    EXPECT_EQ(Count(), c.count);
    if (std::string(c.count) == "4") {
      // The question, then the refusal in the words of its status.
      ASSERT_EQ(Boxes(), before + 2);
      EXPECT_NE(LastBox().find(S(ErrShortText(kStatusDataExists))), std::string::npos) << LastBox();
    } else {
      EXPECT_EQ(Boxes(), before + 1);
    }
    EXPECT_EQ(sqlTransDepth(), 0);
    ASSERT_TRUE(plat::DriveCloseTop());
    Closed();
  }
  EXPECT_EQ(admin_->One("SELECT count(*) FROM entries"), "1");
}

// Leaving ------------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, EscWithChangesAsksBeforeLosingThem) {
  struct Case {
    int answer;
    bool left;  // the field was left (its text stored) before Esc, or Esc came while typing in it
    uint8_t state;
    const char* shown;
  } cases[] = {
      {plat::IDNO, true, kMantEdit, "Cambio"},
      {plat::IDYES, true, kMantSearch, ""},
      {plat::IDNO, false, kMantEdit, "Cambio"},
      {plat::IDYES, false, kMantSearch, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << (c.left ? " left" : " typing"));
    Hwnd h = Open();
    ReadAccount("43000001");
    plat::SendMessage(plat::DriveFocus(), plat::EM_SETSEL, 0, -1);
    ASSERT_TRUE(plat::DriveType("Cambio"));
    if (c.left) {
      // Stored; going back to the key field would give the change up, which No declines.
      plat::DriveAnswer(plat::IDNO);
      ASSERT_TRUE(plat::DriveKey(plat::VK_TAB, plat::kModShift));
      plat::DrivePump();
      ASSERT_EQ(FocusField(), kName);
    }
    plat::DriveAnswer(c.answer);
    const size_t before = Boxes();
    ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
    plat::DrivePump();
    ASSERT_EQ(Boxes(), before + 1);
    EXPECT_EQ(LastBox(), Msg("0018"));
    EXPECT_TRUE(plat::IsWindow(h));
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(Shown(kName), c.shown);
    EXPECT_EQ(Name("43000001"), "Cliente uno");
    ASSERT_TRUE(plat::DriveClose(h));
    Closed();
  }
}

TEST_F(MantDbTest, EscInTheKeyFieldClosesTheWindowWithoutAQuestion) {
  Hwnd h = Open();
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  plat::DrivePump();
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(WinRecordAt(kWinRecCurrent), nullptr);
  // The files the window opened are put back as they were.
  EXPECT_EQ(DynStrCount(kSlotOpenSets), 0u);
}

// The toolbar --------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, TheToolbarHasShortCaptionsOnANarrowScreen) {
  struct Case {
    const char* command;
    const char* captions;
  } cases[] = {
      {"COACC;Cuentas,1,80,20", "Nuevo,Inic.,Ant.,Sig.,Ult.,Buscar,Grabar,Borrar"},
      {"COACC;Cuentas,1,30,20", "/ / /,<<,<,>,>>,?,[x],X"},
  };
  const uint8_t verbs[] = {kMantVerbNew, kMantVerbTop, kMantVerbPrv, kMantVerbNxt,
                           kMantVerbBot, kMantVerbFnd, kMantVerbSve, kMantVerbDel};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Hwnd h = Open(c.command);
    std::string captions;
    for (uint8_t v : verbs) captions += (captions.empty() ? "" : ",") + plat::DriveText(kVerb(v));
    EXPECT_EQ(captions, c.captions);
    ASSERT_TRUE(plat::DriveClose(h));
    Closed();
  }
}

// Every verb of the toolbar has a key: Ctrl+N new, Ctrl+G save (the text typed in the field is
// saved, as when the button is clicked), Ctrl+PgUp and Ctrl+PgDn the first and the last record.
TEST_F(MantDbTest, EveryToolbarVerbHasAKey) {
  struct Case {
    const char* name;
    uint32_t vk;
    const char* read;   // an account read first; null: none
    const char* typed;  // typed over the name without leaving it
    uint8_t state;
    const char* code;   // shown afterwards
    const char* stored; // the name of 43000002 afterwards
  } cases[] = {
      {"Ctrl+N", 'N', "43000002", nullptr, kMantSearch | kMantModifying, "", "Cliente dos"},
      {"Ctrl+G", 'G', "43000002", "Cliente dos bis", kMantSearch, "", "Cliente dos bis"},
      {"Ctrl+PgDn", plat::VK_NEXT, nullptr, nullptr, kMantEdit, "70000001", "Cliente dos"},
      {"Ctrl+PgUp", plat::VK_PRIOR, "57200001", nullptr, kMantEdit, "43000001", "Cliente dos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin_->Run("UPDATE accounts SET \"NAME\" = 'Cliente dos' WHERE \"CODE\" = '43000002'");
    Hwnd h = Open();
    if (c.read != nullptr) ReadAccount(c.read);
    if (c.typed != nullptr) {
      plat::SendMessage(plat::DriveFocus(), plat::EM_SETSEL, 0, -1);
      ASSERT_TRUE(plat::DriveType(c.typed));
    }
    ASSERT_TRUE(plat::DriveKey(c.vk, plat::kModCtrl));
    plat::DrivePump();
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(Shown(kCode), c.code);
    EXPECT_EQ(Name("43000002"), c.stored);
    EXPECT_EQ(Boxes(), 0u) << LastBox();
    ASSERT_TRUE(plat::DriveClose(h));
    Closed();
  }
}

// Window flags -------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, EscOnAnUnchangedRecordAsksOnlyWhenTheWindowConfirmsLosses) {
  struct Case {
    const char* command;
    size_t questions;
  } cases[] = {
      {"COACC;Cuentas,1,-1,-1,8,,214", 1},  // the dispatchers' 86 and "confirm losses"
      {"COACC;Cuentas,1,-1,-1,8,,86", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Hwnd h = Open(c.command);
    ReadAccount("43000002");
    const size_t before = Boxes();
    if (c.questions != 0) plat::DriveAnswer(plat::IDYES);
    ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
    plat::DrivePump();
    EXPECT_EQ(Boxes(), before + c.questions);
    if (c.questions != 0) {
      EXPECT_EQ(LastBox(), Msg("0018"));
    }
    EXPECT_EQ(State(), kMantSearch);
    EXPECT_TRUE(plat::IsWindow(h));
    ASSERT_TRUE(plat::DriveClose(h));
    Closed();
  }
}

TEST_F(MantDbTest, AScreenFileForOneWindowIsRemovedOnceTheWindowOpened) {
  const std::string folder = testing::TempDir() + "/mant_once_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder + " && cp " + kApp + "/COACC.PAN " + kApp +
                         "/COACC.PPN " + folder).c_str()),
            0);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder)), kStatusOk);
  Open("COACC;Cuentas,1,-1,-1,8,,94");  // 86 and "screen file once"
  EXPECT_EQ(Shown(kCode), "43000001");  // the screen was read before it went
  EXPECT_FALSE(std::filesystem::exists(folder + "/COACC.PAN"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/COACC.PPN"));
  EXPECT_TRUE(std::filesystem::exists(kApp + "/COACC.PAN"));
  std::filesystem::remove_all(folder);
}

// Screen commands --------------------------------------------------------------------------------------------

TEST_F(MantDbTest, AScreenCommandRunsByItsKindWithTheDefaultKindInFront) {
  Open();
  struct Case {
    const char* command;
    uint16_t defaultKind;
    Status expected;
    int64_t q;  // Q# after it
  } cases[] = {
      {"ExpEval Q#=5,Q#=9", kProgAcceptRun, kStatusOk, 5},  // item 1 only
      {"Q#=7", kProgExpEval, kStatusOk, 7},                 // the default kind in front
      {"Menu X", kProgExpEval, kStatusSyntaxError, 7},      // no kind a screen runs
      {"AcceptRun X", kProgExpEval, kStatusFileNotFound, 7},  // its runner looks for X
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(MantCommandRun(kCode, P(c.command), c.defaultKind), c.expected);
    EXPECT_EQ(ExpEvalNum(P("Q#")), c.q * 100);
  }
  // Without its runner the kind answers 148 (the next test installs the layers again).
  gScreensDoors.mantAcceptRun = nullptr;
  EXPECT_EQ(MantCommandRun(kCode, P("AcceptRun X"), kProgExpEval), kStatusFeatureRemoved);
}

// The command log ---------------------------------------------------------------------------------------------

TEST_F(MantDbTest, TheCommandLogStarsOutPasswordFields) {
  ASSERT_EQ(DictAddFile(0, P("users"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("LOGIN"), 6, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("PASSWD"), 8, 'P'), kStatusOk);
  const uint16_t users = DictFileCount();
  ASSERT_EQ(BufAlloc(users), kStatusOk);
  ASSERT_EQ(BufPut(users, kBufCurrent, P("ana   secreto1")), kStatusOk);
  const std::string log = testing::TempDir() + "/mant_log_" + std::to_string(getpid()) + ".txt";
  ASSERT_EQ(MsgLogStart(P(log)), kStatusOk);
  struct Case {
    int16_t trace;
    bool logged;
  } cases[] = {{0, false}, {static_cast<int16_t>(kTraceMaintLog), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    VarSysSet(kSysTrace, c.trace);
    EXPECT_EQ(MantCommandLog(users, kMantVerbSve), kStatusOk);
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Cmd:SVE") != std::string::npos, c.logged) << text;
    EXPECT_EQ(text.find("Data:<ana   ********>") != std::string::npos, c.logged) << text;
    EXPECT_EQ(text.find("secreto1"), std::string::npos) << text;
  }
  VarSysSet(kSysTrace, 0);
  std::remove(log.c_str());
}

// One transaction ------------------------------------------------------------------------------------------------

TEST_F(MantDbTest, ASaveWhoseRelationUpdateFailsLeavesNothingAndSaysSo) {
  // The accounts screen beside relation-update lines of the accounts file that cannot run.
  const std::string folder = testing::TempDir() + "/mant_relup_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder + " && cp " + kApp + "/COACC.PAN " + kApp +
                         "/COACC.PPN " + VN_FIXTURES_DIR + "/mant/CORELUP*.DAT " + folder).c_str()),
            0);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder)), kStatusOk);
  VarSysSetBits(kSysUpStat, kUpStatRelUpdates, true);
  Open();
  ReadAccount("43000002");
  Type("Cliente dos bis");
  EXPECT_EQ(Name("43000002"), "Cliente dos");
  ASSERT_GE(Boxes(), 1u);
  // The failure is shown as an error, not passed over.
  EXPECT_EQ(LastBox().rfind("Error", 0), 0u) << LastBox();
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(sqlTransDepth(), 0);
  VarSysSetBits(kSysUpStat, kUpStatRelUpdates, false);
  std::filesystem::remove_all(folder);
}

}  // namespace

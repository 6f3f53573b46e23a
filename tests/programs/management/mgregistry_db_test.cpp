// The registry actions over the invoicing suites' company: which action each word runs in each
// stage, the deletes of an invoice's registry, registry lines and instalments by relation 1 (a
// blank invoice key deletes nothing), and the checked single-row update of payment lines, which
// changes exactly one row or nothing. Figures are checked with the test's own SELECTs.
#include "programs/management/mgregistry.h"

#include "programs/management/mginvoice_fixture.h"

namespace {

using namespace mgtest;
using rt::Status;
using vntest::P;
using vntest::S;

constexpr uint16_t kInvoicesFile = 3, kInstalments = 5;

constexpr char kRegistrySeed[] = R"(
INSERT INTO registry ("NUMBER", "SERIES", "N_LINE", "CUSTOMER", "AMOUNT") VALUES
  (7, 'A', 1, 'C1', 10), (7, 'A', 2, 'C1', 20), (8, 'A', 1, 'C2', 30), (7, 'B', 1, 'C1', 40);
INSERT INTO invreg ("NUMBER", "SERIES", "N_LINE", "AMOUNT") VALUES (7, 'A', 1, 10), (8, 'A', 1, 30);
INSERT INTO instalments ("NUMBER", "SERIES", "N_LINE", "DUE", "AMOUNT", "PAID") VALUES
  (7, 'A', 1, '20261201', 50, 'N'), (7, 'A', 2, '20261231', 50, 'N'), (8, 'A', 1, '20261201', 30, 'N');
)";
constexpr char kRegistryRows[] = "SELECT \"NUMBER\", \"SERIES\", \"N_LINE\" FROM registry ORDER BY 1, 2, 3";
constexpr char kPaid[] =
    "SELECT \"NUMBER\", \"SERIES\", \"N_LINE\", \"PAID\", \"AMOUNT\"::numeric(14,2) FROM instalments ORDER BY 1, 2, 3";

class MgRegistryDbTest : public MgInvoiceDbTest {
 protected:
  void SetUp() override {
    MgInvoiceDbTest::SetUp();
    if (HasFatalFailure()) return;
    pg_->Run(kRegistrySeed);
    // The registry's parameters, read under the module that _AUX names.
    ASSERT_EQ(rt::DynStrPush(rt::kSlotModuleParms, P("B.SET$=\"VCHK\":D.SET$=\"\"")), rt::kStatusOk);
    ASSERT_EQ(rt::ParmModuleSet(0, P("A,B,C,D,E")), rt::kStatusOk);
  }
  void TearDown() override {
    rt::DynStrPop(rt::kSlotModuleParms);
    MgInvoiceDbTest::TearDown();
  }
  // The invoice file current with one invoice's key.
  static void Current(const std::string& number, const std::string& series) {
    rt::DictSetCurrentFile(kInvoicesFile);
    rt::BufClear(kInvoicesFile, 0);
    if (!number.empty()) Run("NUMBER{3}=" + number + ";SERIES{3}='" + series + "'");
  }
  static Status Hook(uint16_t stage, const std::string& text) {
    rt::ParmModuleSet(stage, rt::kStrEmpty);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    const Status st = mg::MgRegistryHook(P(text));
    rt::TmpMark(m);
    return st;
  }
  static std::string KeyOf(uint16_t file, uint16_t key) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    std::string v = S(rt::BufKeyValue(file, key));
    rt::TmpMark(m);
    return v;
  }
};

// Words and stages without an action answer 163 and change nothing.
TEST_F(MgRegistryDbTest, WordsAndStagesWithoutAnActionAreRefused) {
  Current("7", "A");
  const Rows before = pg_->Rows(kRegistryRows);
  struct Case {
    uint16_t stage;
    const char* text;
  };
  const Case cases[] = {{1, "Registry"}, {1, "Invoice"}, {1, "Payments"}, {2, "Registry"}, {2, "Payments"},
                        {3, "Registry"}, {3, "Invoice"}, {4, "Payments"}, {5, "Payments NOFILE"},
                        {5, "Other"},    {0, "Invoice"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stage) + " " + c.text);
    EXPECT_EQ(Hook(c.stage, c.text), rt::kStatusDataError);
  }
  EXPECT_EQ(pg_->Rows(kRegistryRows), before);
}

// Stage 2's invoice check: SET$ true shows message 1001 and refuses; false lets it pass.
TEST_F(MgRegistryDbTest, TheInvoiceCheckRefusesWhenItsConditionHolds) {
  Run("VCHK=0");
  EXPECT_EQ(Hook(2, "Invoice"), rt::kStatusOk);
  const size_t boxes = plat::HeadlessMessageBoxes().size();
  Run("VCHK=1");
  EXPECT_EQ(Hook(2, "Invoice"), rt::kStatusDataError);
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), boxes + 1);
}

// Stage 5 deletes by relation 1 of the current invoice: exactly that invoice's rows go, in each
// file the word names; a blank invoice key deletes nothing (it would name every row).
TEST_F(MgRegistryDbTest, DeletesTakeExactlyTheCurrentInvoicesRows) {
  Current("", "");
  EXPECT_EQ(Hook(5, "Registry,Invoice,Payments INSTALMENTS"), rt::kStatusOk);
  EXPECT_EQ(pg_->One("SELECT count(*) FROM registry"), "4");
  EXPECT_EQ(pg_->One("SELECT count(*) FROM instalments"), "3");

  Current("7", "A");
  EXPECT_EQ(Hook(5, "Registry"), rt::kStatusOk);
  EXPECT_EQ(pg_->Rows(kRegistryRows), Rows({"7|B|1", "8|A|1"}));
  EXPECT_EQ(Hook(5, "Payments INSTALMENTS"), rt::kStatusOk);
  EXPECT_EQ(pg_->Rows("SELECT \"NUMBER\", \"N_LINE\" FROM instalments ORDER BY 1, 2"), Rows({"8|1"}));
  Current("8", "A");
  EXPECT_EQ(Hook(5, "Invoice"), rt::kStatusOk);
  EXPECT_EQ(pg_->Rows("SELECT \"NUMBER\" FROM invreg"), Rows({"7"}));
  EXPECT_EQ(pg_->Rows(kRegistryRows), Rows({"7|B|1"}));

  // A file without relation 1 to the registry: 144 from the delete, shown quietly as 1002.
  rt::DictSetCurrentFile(1);
  EXPECT_EQ(mg::MgRegDelete(6), rt::kStatusIndexCmdError);
  EXPECT_EQ(Hook(5, "Registry"), rt::kStatusQuiet);
}

// The checked update changes the one row of its key and condition, or nothing at all.
TEST_F(MgRegistryDbTest, TheCheckedUpdateChangesExactlyOneRowOrNothing) {
  struct Case {
    const char* what;
    const char* record;  // sets the instalment's key fields
    uint16_t key;
    const char* condition;
    const char* assignments;
    Status status;
    Rows after;
  };
  const Rows untouched = {"7|A|1|N|50.00", "7|A|2|N|50.00", "8|A|1|N|30.00"};
  const Case cases[] = {
      {"one row of key 1", "NUMBER{5}=7;SERIES{5}='A';N_LINE{5}=2", 1, "", "PAID{5}='S';AMOUNT{5}=49.5",
       rt::kStatusOk, {"7|A|1|N|50.00", "7|A|2|S|49.50", "8|A|1|N|30.00"}},
      {"two rows of key 3", "NUMBER{5}=7", 3, "", "PAID{5}='S'", rt::kStatusDataError, untouched},
      {"a condition no row meets", "NUMBER{5}=8;SERIES{5}='A';N_LINE{5}=1", 1, "AMOUNT{5}>100", "PAID{5}='S'",
       rt::kStatusDataError, untouched},
      {"a key no row has", "NUMBER{5}=9;SERIES{5}='A';N_LINE{5}=1", 1, "", "PAID{5}='S'", rt::kStatusDataError,
       untouched},
      {"a condition the SQL cannot say", "NUMBER{5}=8;SERIES{5}='A';N_LINE{5}=1", 1, "FN$TRIM(PAID{5})=='N'",
       "PAID{5}='S'", rt::kStatusSyntaxError, untouched},
      {"a value that reads the row", "NUMBER{5}=8;SERIES{5}='A';N_LINE{5}=1", 1, "", "AMOUNT{5}=AMOUNT{5}+1",
       rt::kStatusSyntaxError, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pg_->Run("UPDATE instalments SET \"PAID\" = 'N', \"AMOUNT\" = CASE WHEN \"NUMBER\" = 8 THEN 30 ELSE 50 END");
    rt::BufClear(kInstalments, 0);
    Run(c.record);
    const std::string value = KeyOf(kInstalments, c.key);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_EQ(mg::MgUpdateChecked(kInstalments, c.key, P(value), P(c.condition), P(c.assignments)), c.status);
    rt::TmpMark(m);
    EXPECT_EQ(pg_->Rows(kPaid), c.after);
  }
}

}  // namespace

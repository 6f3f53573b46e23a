// Entry numbers and line orders on the demo company: the renumbering of the rest of an entry, the
// repair of a shared line key, the order of a saved line and the entry number proposed, each
// checked by SELECT against what the server holds.
#include "programs/accounting/acentrynum.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/accounting/acdemo_fixture.h"
#include "runtime/core/sysvar.h"

namespace actest {
namespace {

constexpr char kDate[] = "20260305";

class AcEntryNumDbTest : public AcDemoDbTest {
 protected:
  void SetUp() override {
    AcDemoDbTest::SetUp();
    rt::VarSysSet(rt::kSysCurFil, kEntries);
  }
  static std::string Incidents() { return std::string(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents))); }
  static void Run(const std::string& statement) { ASSERT_EQ(rt::ExpExecStmt(P(statement)), rt::kStatusOk) << statement; }
  void TearDown() override {
    ac::AcOrderReset();
    AcDemoDbTest::TearDown();
  }
  // Lines of entry 40 on kDate: one per order, each with its own concept.
  void Lines(const std::vector<int>& orders, int entry = 40) {
    for (size_t i = 0; i < orders.size(); ++i) {
      admin_->Run("INSERT INTO entries (\"DATE\",\"ENTRY\",\"N_LINE\",\"PASS_ACC\",\"ASSET_ACC\",\"AMOUNT\",\"CONCEPT\") "
                  "VALUES ('" + std::string(kDate) + "'," + std::to_string(entry) + "," + std::to_string(orders[i]) +
                  ",'57200001','10000000',1,'L" + std::to_string(entry) + "-" + std::to_string(i + 1) + "')");
    }
  }
  // The lines of an entry as "concept:order", in key order (ties by concept).
  std::vector<std::string> Stored(int entry = 40) {
    return admin_->Rows("SELECT \"CONCEPT\" || ':' || \"N_LINE\" FROM entries WHERE \"DATE\"='" + std::string(kDate) +
                        "' AND \"ENTRY\"=" + std::to_string(entry) + " ORDER BY \"N_LINE\", \"CONCEPT\"");
  }
  // Reads the line of an entry with that order into the record buffer.
  void ReadLine(int order, int entry = 40) {
    rt::BufClear(kEntries, rt::kBufBoth);
    SetField(kEntries, "DATE", kDate);
    SetField(kEntries, "ENTRY", std::to_string(entry));
    SetField(kEntries, "N_LINE", std::to_string(order));
    const std::string key = S(rt::BufKeyValue(kEntries, 1));
    ASSERT_EQ(rt::DataFileReadKey(kEntries, 1, P(key), 0), rt::kStatusOk) << order;
  }
};

// Inserting before a line moves it and the lines after it up by one; deleting a line moves the
// lines after it down by one; other entries do not move.
TEST_F(AcEntryNumDbTest, InsertingAndDeletingKeepTheOrdersContiguous) {
  struct Case {
    const char* verb;
    int line;            // the current line when the verb runs
    bool deleteFirst;    // the line is deleted before the verb (as a delete does)
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"INS", 3, false, {"L40-1:1", "L40-2:2", "L40-3:4", "L40-4:5", "L40-5:6"}},
      {"DEL", 2, true, {"L40-1:1", "L40-3:2", "L40-4:3", "L40-5:4"}},
      {"DEL", 5, true, {"L40-1:1", "L40-2:2", "L40-3:3", "L40-4:4"}},
      {"ins", 1, false, {"L40-1:2", "L40-2:3", "L40-3:4", "L40-4:5", "L40-5:6"}},
  };
  for (const Case& c : cases) {
    admin_->Run("DELETE FROM entries WHERE \"DATE\"='" + std::string(kDate) + "'");
    Lines({1, 2, 3, 4, 5});
    Lines({1, 2}, 41);
    ReadLine(c.line);
    if (c.deleteFirst) {
      admin_->Run("DELETE FROM entries WHERE \"DATE\"='" + std::string(kDate) + "' AND \"ENTRY\"=40 AND \"N_LINE\"=" +
                  std::to_string(c.line));
    }
    const Result r = Eval(std::string("AcFitEntry('") + c.verb + "')");
    ASSERT_EQ(r.status, rt::kExpNumber) << c.verb << c.line << Incidents();
    EXPECT_EQ(r.text, Num(std::to_string(5 - c.line + (c.deleteFirst ? 0 : 1)))) << c.verb << c.line;
    EXPECT_EQ(Stored(), c.expected) << c.verb << c.line;
    EXPECT_EQ(Stored(41), (std::vector<std::string>{"L41-1:1", "L41-2:2"})) << c.verb << c.line;
  }
}

// A unique index on the line key shows that no two lines ever meet while they move up.
TEST_F(AcEntryNumDbTest, MovingUpNeverMakesTwoLinesMeet) {
  admin_->Run("CREATE UNIQUE INDEX entries_line_once ON entries (\"DATE\", \"ENTRY\", \"N_LINE\")");
  Lines({1, 2, 3, 4, 5});
  ReadLine(2);
  EXPECT_EQ(Eval("AcFitEntry('INS')").text, "4");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"L40-1:1", "L40-2:3", "L40-3:4", "L40-4:5", "L40-5:6"}));
}

// A renumbering the server refuses half-way leaves every line where it was.
TEST_F(AcEntryNumDbTest, ARenumberingThatFailsHalfWayLeavesEveryLine) {
  Lines({1, 2, 3, 4, 5});
  // The last line moves to 6; the next one may not take 5.
  admin_->Run("ALTER TABLE entries ADD CONSTRAINT no_five CHECK (\"N_LINE\" <> 5 OR \"CONCEPT\" = 'L40-5')");
  const std::vector<std::string> before = Stored();
  ReadLine(3);
  const Result r = Eval("AcFitEntry('INS')");
  EXPECT_GE(r.status, rt::kStatusFatal);
  EXPECT_EQ(Stored(), before);
}

// AcFitEntry takes a verb or a grid column; anything else is refused, and a column sets up where
// the order lives.
TEST_F(AcEntryNumDbTest, ArgumentsThatAreNeitherVerbNorColumnAreRefused) {
  struct Case {
    const char* expr;
    Status status;
  };
  const Case cases[] = {
      {"AcFitEntry('0')", rt::kStatusSyntaxError},
      {"AcFitEntry('49')", rt::kStatusSyntaxError},
      {"AcFitEntry('XYZ')", rt::kStatusSyntaxError},
      {"AcFitEntry('')", rt::kStatusSyntaxError},
      {"AcFitEntry('SVE';'INS')", rt::kStatusSyntaxError},
      {"AcGetEntryNum()", rt::kStatusSyntaxError},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expr).status, c.status) << c.expr;
  // The order column of a file whose key 1 is one field cannot be set up.
  rt::VarSysSet(rt::kSysCurFil, 8);
  EXPECT_EQ(Eval("AcFitEntry('3')").status, rt::kStatusDataError);
  rt::VarSysSet(rt::kSysCurFil, kEntries);
  EXPECT_EQ(Eval("AcFitEntry('9')").status, rt::kExpNumber);
  EXPECT_EQ(ac::AcOrderStateGet().orderColumn, 9);
  EXPECT_EQ(ac::AcOrderStateGet().orderField, rt::DictFieldByName(kEntries, P("N_LINE")));
  EXPECT_EQ(ac::AcOrderStateGet().headerLength,
            rt::DictFieldLength(kEntries, rt::DictFieldByName(kEntries, P("DATE"))) +
                rt::DictFieldLength(kEntries, rt::DictFieldByName(kEntries, P("ENTRY"))));
}

// Three lines sharing order 2 get orders of their own, the lines after them follow on, and every
// line's text is still there, once.
TEST_F(AcEntryNumDbTest, ASharedLineKeyIsRepairedWithEveryLineKept) {
  Lines({1, 2, 2, 2, 3, 5});
  auto texts = [&] {
    std::vector<std::string> t = admin_->Rows(
        "SELECT \"CONCEPT\" || '|' || \"PASS_ACC\" || '|' || \"AMOUNT\" FROM entries WHERE \"ENTRY\"=40");
    std::sort(t.begin(), t.end());
    return t;
  };
  const std::vector<std::string> before = texts();
  ReadLine(2);
  ASSERT_EQ(ac::NavsOrderUnique(kEntries), rt::kStatusOk) << Incidents();
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(admin_->Rows("SELECT \"N_LINE\" FROM entries WHERE \"ENTRY\"=40 ORDER BY 1"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(admin_->One("SELECT string_agg(\"CONCEPT\", ',' ORDER BY \"N_LINE\") FROM entries WHERE \"ENTRY\"=40 "
                        "AND \"N_LINE\" IN (1,5,6)"),
            "L40-1,L40-5,L40-6");
  // The record read again is the line of the first repaired order.
  EXPECT_EQ(Field(kEntries, "N_LINE"), "2");
  // A key held once needs no repair, and the repair itself refuses it.
  EXPECT_EQ(ac::NavsOrderUnique(kEntries), rt::kStatusOk);
  EXPECT_EQ(ac::AcOrderUniqueRepair(kEntries, rt::BufKeyValue(kEntries, 1)), rt::kStatusDataError);
  EXPECT_NE(Incidents().find("_navsOrderUnique: No duplicate"), std::string::npos);
}

// A repair the server refuses half-way (the last line may not take order 6) leaves what was
// stored: the lines are never left deleted.
TEST_F(AcEntryNumDbTest, ARepairThatFailsLeavesTheLinesAsStored) {
  Lines({1, 2, 2, 3, 4});
  admin_->Run("ALTER TABLE entries ADD CONSTRAINT below_six CHECK (\"N_LINE\" < 6)");
  admin_->Run("INSERT INTO entries (\"DATE\",\"ENTRY\",\"N_LINE\",\"CONCEPT\") VALUES ('" + std::string(kDate) +
              "',40,5,'L40-6')");
  const std::vector<std::string> before = Stored();
  ReadLine(2);
  EXPECT_GE(ac::NavsOrderUnique(kEntries), rt::kStatusFatal);
  EXPECT_EQ(Stored(), before);
}

// A new entry of three lines: the number after the last entry up to its date, orders 1 to 3, and
// the balances moved by the lines' relation updates.
TEST_F(AcEntryNumDbTest, ANewEntryIsNumberedAfterTheLastEntryOfItsDate) {
  const std::string last =
      admin_->One("SELECT MAX(\"ENTRY\") FROM entries WHERE \"DATE\" = (SELECT MAX(\"DATE\") FROM entries WHERE \"DATE\" <= '" +
                  std::string(kDate) + "')");
  ASSERT_FALSE(last.empty());
  const Result number = Eval(std::string("AcGetEntryNum('") + kDate + "';'';1)");
  ASSERT_EQ(number.status, rt::kExpNumber);
  EXPECT_EQ(number.text, std::to_string(std::stoi(last) + 1));
  ASSERT_EQ(rt::RelUpdateLoad(kEntries, rt::kStrEmpty), rt::kStatusOk);
  const std::string debitBefore = admin_->One("SELECT \"CUR_PASSIVE\" FROM accounts WHERE \"CODE\"='62100000'");
  for (int line = 1; line <= 3; ++line) {
    rt::BufClear(kEntries, rt::kBufBoth);
    SetField(kEntries, "DATE", kDate);
    SetField(kEntries, "ENTRY", number.text);
    SetField(kEntries, "PASS_ACC", "62100000");
    SetField(kEntries, "ASSET_ACC", "57200001");
    SetField(kEntries, "AMOUNT", "10");
    SetField(kEntries, "CONCEPT", "Linea " + std::to_string(line));
    const Result saved = Eval("AcFitEntry('SVE')");
    ASSERT_EQ(saved.status, rt::kExpNumber) << Incidents();
    EXPECT_EQ(saved.text, Num("0"));
    ASSERT_EQ(rt::DataFileWrite(rt::kWriteInsert, kEntries, rt::kStrEmpty, rt::kStrEmpty), rt::kStatusOk)
        << Incidents();
  }
  EXPECT_EQ(Stored(std::stoi(number.text)),
            (std::vector<std::string>{"Linea 1:1", "Linea 2:2", "Linea 3:3"}));
  EXPECT_EQ(Num(admin_->One("SELECT \"CUR_PASSIVE\" - " + debitBefore + " FROM accounts WHERE \"CODE\"='62100000'")),
            "30");
  // The entry is unbalanced while VNC1# is not 0: the same number is proposed again.
  Run("VNC1#=5");
  EXPECT_EQ(Eval(std::string("AcGetEntryNum('") + kDate + "';'';1)").text, number.text);
  Run("VNC1#=0");
  EXPECT_EQ(Eval(std::string("AcGetEntryNum('") + kDate + "';'';1)").text, std::to_string(std::stoi(number.text) + 1));
}

// Typing the number of an entry that exists asks first: yes moves the line to the end of that
// entry, no keeps the number the line had.
TEST_F(AcEntryNumDbTest, TypingAnExistingEntryAsksFirst) {
  Lines({1, 2, 3});
  Lines({1}, 41);
  ReadLine(1, 41);
  plat::DriveAnswer(plat::IDNO);
  EXPECT_EQ(Eval(std::string("AcGetEntryNum('") + kDate + "';'40')").text, "41");
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().text, "Asiento existente. \xBF" "Continuar?");
  plat::DriveAnswer(plat::IDYES);
  EXPECT_EQ(Eval(std::string("AcGetEntryNum('") + kDate + "';'40')").text, "40");
  EXPECT_EQ(Field(kEntries, "N_LINE"), "4");
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 2u);
  // An entry that does not exist yet starts at line 1 without a question.
  EXPECT_EQ(Eval(std::string("AcGetEntryNum('") + kDate + "';'77')").text, "77");
  EXPECT_EQ(Field(kEntries, "N_LINE"), "1");
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 2u);
}

// A stored line typed into another entry leaves its own: the line is written under its new key
// and the lines after it in the old entry close the gap, every line's text kept once. Answered
// No, nothing is stored and the number stays the old entry's.
TEST_F(AcEntryNumDbTest, ALineMovedToAnotherEntryClosesTheOldOne) {
  struct Case {
    const char* name;
    const char* typed;     // the entry number typed on line 2 of entry 40
    int answer;            // the answer to "Asiento existente" (0: not asked)
    const char* number;    // the number AcGetEntryNum gives
    std::vector<std::string> old, other;  // entry 40 and the typed entry afterwards
  };
  const Case cases[] = {
      {"an existing entry, Yes", "41", plat::IDYES, "41", {"L40-1:1", "L40-3:2", "L40-4:3", "L40-5:4"},
       {"L40-2:3", "L41-1:1", "L41-2:2"}},
      {"a new entry", "77", 0, "77", {"L40-1:1", "L40-3:2", "L40-4:3", "L40-5:4"}, {"L40-2:1"}},
      {"an existing entry, No", "41", plat::IDNO, "40",
       {"L40-1:1", "L40-2:2", "L40-3:3", "L40-4:4", "L40-5:5"}, {"L41-1:1", "L41-2:2"}},
  };
  auto texts = [&] {
    std::vector<std::string> t = admin_->Rows("SELECT \"CONCEPT\" || '|' || \"AMOUNT\" FROM entries WHERE \"DATE\"='" +
                                              std::string(kDate) + "'");
    std::sort(t.begin(), t.end());
    return t;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin_->Run("DELETE FROM entries WHERE \"DATE\"='" + std::string(kDate) + "'");
    Lines({1, 2, 3, 4, 5});
    Lines({1, 2}, 41);
    const std::vector<std::string> before = texts();
    ReadLine(2);
    const size_t asked = plat::HeadlessMessageBoxes().size();
    if (c.answer != 0) plat::DriveAnswer(c.answer);
    const Result r = Eval(std::string("AcGetEntryNum('") + kDate + "';'" + c.typed + "')");
    ASSERT_EQ(r.status, rt::kExpNumber) << Incidents();
    EXPECT_EQ(r.text, c.number);
    EXPECT_EQ(plat::HeadlessMessageBoxes().size(), asked + (c.answer != 0 ? 1 : 0));
    EXPECT_EQ(Stored(), c.old);
    std::vector<std::string> other = Stored(std::stoi(c.typed));
    std::sort(other.begin(), other.end());
    EXPECT_EQ(other, c.other);
    EXPECT_EQ(texts(), before);
  }
}

// A line numbered again without leaving it (its own number first, as the screen does when the
// field is entered and left, then another's) is still the line of its own entry: typing the
// number of the date's last entry moves it there after the question, and its own number typed
// again neither asks nor moves it.
TEST_F(AcEntryNumDbTest, ALineNumberedTwiceStillMovesToTheEntryTyped) {
  struct Case {
    const char* name;
    std::vector<const char*> typed;  // the numbers typed on line 2 of entry 40, in turn
    std::vector<std::string> old, other;  // entry 40 and entry 41 afterwards
  };
  const Case cases[] = {
      {"its own number, then the date's last entry", {"40", "41"}, {"L40-1:1", "L40-3:2"},
       {"L40-2:3", "L41-1:1", "L41-2:2"}},
      {"the date's last entry after an empty number", {"", "41"}, {"L40-1:1", "L40-3:2"},
       {"L40-2:3", "L41-1:1", "L41-2:2"}},
      {"its own number twice", {"40", "40"}, {"L40-1:1", "L40-2:2", "L40-3:3"}, {"L41-1:1", "L41-2:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin_->Run("DELETE FROM entries WHERE \"DATE\"='" + std::string(kDate) + "'");
    Lines({1, 2, 3});
    Lines({1, 2}, 41);
    // As the screen starts: no entry numbered yet.
    Run("_LKEY$=''");
    Run("_LDAT$=''");
    Run("_LENT#=0");
    ReadLine(2);
    const size_t asked = plat::HeadlessMessageBoxes().size();
    Result r;
    for (const char* typed : c.typed) {
      if (std::string(typed) == "41") plat::DriveAnswer(plat::IDYES);
      r = Eval(std::string("AcGetEntryNum('") + kDate + "';'" + typed + "')");
      ASSERT_EQ(r.status, rt::kExpNumber) << Incidents();
    }
    EXPECT_EQ(r.text, c.typed.back());
    const bool moves = std::string(c.typed.back()) == "41";
    EXPECT_EQ(plat::HeadlessMessageBoxes().size(), asked + (moves ? 1 : 0));
    EXPECT_EQ(Stored(), c.old);
    std::vector<std::string> other = Stored(41);
    std::sort(other.begin(), other.end());
    EXPECT_EQ(other, c.other);
  }
}

// A move that fails half-way, the server refusing a renumbered line or another session holding
// one of the old entry's lines locked past the lock timeout, leaves both entries as stored and
// the number the line had.
TEST_F(AcEntryNumDbTest, AMoveThatFailsHalfWayLeavesBothEntries) {
  struct Case {
    const char* name;
    bool lock;  // else a check constraint refuses the renumbering
  };
  for (const Case& c : {Case{"refused update", false}, Case{"line locked", true}}) {
    SCOPED_TRACE(c.name);
    admin_->Run("ALTER TABLE entries DROP CONSTRAINT IF EXISTS no_move_of_five");
    admin_->Run("DELETE FROM entries WHERE \"DATE\"='" + std::string(kDate) + "'");
    Lines({1, 2, 3, 4, 5});
    Lines({1, 2}, 41);
    std::unique_ptr<Admin> holder;
    if (c.lock) {
      holder = std::make_unique<Admin>(db_);
      holder->Run("BEGIN");
      holder->Run("SELECT * FROM entries WHERE \"DATE\"='" + std::string(kDate) +
                  "' AND \"CONCEPT\"='L40-5' FOR UPDATE");
      ASSERT_EQ(rt::sqlExecText(P("SET lock_timeout = '300ms';")), rt::kStatusOk);
    } else {
      // Line 5 may not move to 4: the walk fails on its last line.
      admin_->Run("ALTER TABLE entries ADD CONSTRAINT no_move_of_five CHECK (\"CONCEPT\" <> 'L40-5' OR \"N_LINE\" = 5)");
    }
    const std::vector<std::string> old = Stored(), other = Stored(41);
    // Each try starts as the screen starts on a line: no entry handled yet.
    Run("_LKEY$=''");
    ReadLine(2);
    plat::DriveAnswer(plat::IDYES);
    const Result r = Eval(std::string("AcGetEntryNum('") + kDate + "';'41')");
    if (holder) holder->Run("ROLLBACK");
    rt::sqlExecText(P("SET lock_timeout = 0;"));
    EXPECT_GE(r.status, rt::kStatusFatal) << r.text;
    EXPECT_EQ(Stored(), old);
    EXPECT_EQ(Stored(41), other);
    // The record is the line as read, in its own entry.
    EXPECT_EQ(Field(kEntries, "ENTRY"), "40");
    EXPECT_EQ(Field(kEntries, "N_LINE"), "2");
  }
}

}  // namespace
}  // namespace actest

// The DataFile layer against a company database of the private cluster: opening and closing,
// reads by key (exact, following, cleared with the key, several segments, NULL keys first),
// walks of more than one page in both directions (also across a repeated key value), inserts,
// rewrites by the old key, deletes, duplicate keys, the record statuses, transactions rolled
// back, hostile texts, saved states, open sets and the doors of the record functions.
#include "runtime/data/datafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/date.h"
#include "runtime/core/err.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/prcrun.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"

namespace rt {
namespace {

using dftest::Admin;
using dftest::Get;
using dftest::kDups;
using dftest::kItems;
using dftest::kLines;
using dftest::kNums;
using dftest::KeyOf;
using dftest::Set;
using vntest::P;
using vntest::S;

class DataFileTest : public dftest::DataFileDbTest {
 public:
  // Codes of every record met moving from the current position until the status is not 0.
  std::vector<std::string> Walk(uint16_t file, uint16_t flags, const char* field, Status* last = nullptr) {
    std::vector<std::string> out;
    Status st;
    while ((st = DataFileMove(file, flags)) == kStatusOk) out.push_back(Get(file, field));
    if (last != nullptr) *last = st;
    return out;
  }
  std::string Key(uint16_t file, const std::string& code) {
    Set(file, "CODE", code);
    return KeyOf(file, 1);
  }
};

TEST_F(DataFileTest, OpenPositionsOnTheFirstRecordAndCloseResets) {
  admin_->Run("INSERT INTO items VALUES ('B', 2, 'bee'), ('A', 1, 'ay')");
  ASSERT_EQ(DataFileOpen(kItems, kOpenFirst | 1), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(VarSysGet(kSysCurFil), kItems);
  EXPECT_EQ(Get(kItems, "CODE"), "A");
  EXPECT_EQ(Get(kItems, "CODE", kBufOld), "A");
  EXPECT_EQ(DataFileCtrl(kItems)->openMode, kOpenFirst | 1);
  EXPECT_EQ(DataFileCtrl(kItems)->lastStatus, kStatusOk);
  EXPECT_EQ(DataFileClose(kItems), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->openMode, 0);
  EXPECT_EQ(DataFileCtrl(kItems)->lastStatus, kStatusEndOfFile);
  EXPECT_EQ(DataFileCtrl(kItems)->currentKey, 1);
  // An empty table: the first move finds nothing and the buffer is blank.
  ASSERT_EQ(DataFileOpen(kNums, kOpenFirst), kStatusEndOfFile);
  EXPECT_EQ(Get(kNums, "NAME"), "");
  // A missing table is a server failure, not a reason to drop NULLS FIRST for the process.
  admin_->Run("DROP TABLE nums");
  EXPECT_EQ(DataFileOpen(kNums, kOpenFirst), kStatusSqlError);
  EXPECT_FALSE(VarSysTest(kSysSysCompat, kSysCompatNoNullsOrder));
}

TEST_F(DataFileTest, ReadsByKey) {
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'ay'), ('C', 3, 'cee'), ('E', 5, 'ee')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  struct Case {
    const char* code;
    uint16_t flags;
    Status status;
    const char* found;  // CODE in the buffer afterwards
    const char* text;   // TEXT in the buffer afterwards
  } cases[] = {
      {"C", 0, kStatusOk, "C", "cee"},
      {"B", 0, kStatusEndOfFile, "B", "cee"},      // buffer kept (with the key asked)
      {"B", 1, kStatusEndOfFile, "B", ""},         // cleared, the key value stored
      {"B", 2, kStatusOtherKey, "C", "cee"},       // the following record
      {"F", 2, kStatusEndOfFile, "F", "cee"},
      {"", 2, kStatusOk, "A", "ay"},                // the first record of all
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "C")), 0), kStatusOk);
    const std::string value = c.code[0] ? Key(kItems, c.code).substr(0, 1) : std::string();
    Set(kItems, "CODE", "C");
    EXPECT_EQ(DataFileReadKey(kItems, 1, P(value), c.flags), c.status) << c.code << " " << c.flags;
    if (c.status == kStatusEndOfFile && c.flags != 1) continue;  // the buffer is not the point
    EXPECT_EQ(Get(kItems, "CODE"), c.found) << c.code << " " << c.flags;
    EXPECT_EQ(Get(kItems, "TEXT"), c.text) << c.code << " " << c.flags;
    EXPECT_EQ(DataFileCtrl(kItems)->lastStatus, c.status);
  }
  // A lookup loads only what it is asked to and keeps the current key.
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "A")), 0), kStatusOk);
  EXPECT_EQ(DataFileLookup(kItems, 1, P(Key(kItems, "E")), 0), kStatusOk);
  EXPECT_EQ(Get(kItems, "TEXT"), "ay");
  EXPECT_EQ(Get(kItems, "TEXT", kBufOld), "ay");
}

TEST_F(DataFileTest, SeveralSegmentsAndNullKeysComeFirst) {
  admin_->Run("INSERT INTO lines VALUES ('B', 1, 1, 'b11'), ('A', 2, 1, 'a21'), ('A', 1, 2, 'a12'), "
              "(NULL, 9, 9, 'n99'), ('A', 1, 1, 'a11'), ('A', NULL, 3, 'a_3')");
  ASSERT_EQ(DataFileOpen(kLines, kOpenFirst), kStatusOk);
  std::vector<std::string> forward{Get(kLines, "ITEM")};
  Status last = 0;
  for (const std::string& s : Walk(kLines, kMoveNext, "ITEM", &last)) forward.push_back(s);
  EXPECT_EQ(last, kStatusEndOfFile);
  // NULL sorts first, in the first field as in the later ones.
  const std::vector<std::string> expected{"n99", "a_3", "a11", "a12", "a21", "b11"};
  EXPECT_EQ(forward, expected);
  // Previous after the end gives the last record, then back to the start.
  std::vector<std::string> backward;
  Status st;
  while ((st = DataFileMove(kLines, kMovePrevious)) == kStatusOk) backward.push_back(Get(kLines, "ITEM"));
  EXPECT_EQ(st, kStatusOtherKey);
  EXPECT_EQ(backward, std::vector<std::string>(expected.rbegin(), expected.rend()));
  // Reading by a value of three segments, and by its first segment only.
  Set(kLines, "SER", "A");
  Set(kLines, "NUM", "1");
  Set(kLines, "LIN", "2");
  const std::string key = KeyOf(kLines, 1);
  EXPECT_EQ(DataFileReadKey(kLines, 1, P(key), 0), kStatusOk);
  EXPECT_EQ(Get(kLines, "ITEM"), "a12");
  EXPECT_EQ(DataFileReadKey(kLines, 1, P(key.substr(0, 2)), 2), kStatusOk);
  EXPECT_EQ(Get(kLines, "ITEM"), "a_3");
  // An empty first field finds the blank rows.
  EXPECT_EQ(DataFileReadKey(kLines, 1, P(std::string("  ")), 0), kStatusOk);
  EXPECT_EQ(Get(kLines, "ITEM"), "n99");
}

TEST_F(DataFileTest, NumericKeysWalkNullThenNegativeNumbers) {
  admin_->Run("INSERT INTO nums VALUES (3, 'three'), (NULL, 'null'), (0, 'zero'), (-5, 'minus')");
  ASSERT_EQ(DataFileOpen(kNums, kOpenFirst), kStatusOk);
  std::vector<std::string> seen{Get(kNums, "NAME")};
  for (const std::string& s : Walk(kNums, kMoveNext, "NAME")) seen.push_back(s);
  EXPECT_EQ(seen, (std::vector<std::string>{"null", "minus", "zero", "three"}));
  ASSERT_EQ(DataFileMove(kNums, kMoveLast), kStatusOk);
  std::vector<std::string> back{Get(kNums, "NAME")};
  for (const std::string& s : Walk(kNums, kMovePrevious, "NAME")) back.push_back(s);
  EXPECT_EQ(back, (std::vector<std::string>{"three", "zero", "minus", "null"}));
}

TEST_F(DataFileTest, WalksMoreThanAPageInBothDirectionsByKey) {
  admin_->Run("INSERT INTO items SELECT 'C' || lpad(i::text, 5, '0'), i, 't' || i FROM generate_series(1, 1300) i");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ClearLog();
  ASSERT_EQ(DataFileMove(kItems, kMoveFirst), kStatusOk);
  std::vector<std::string> codes{Get(kItems, "CODE")};
  Status last = 0;
  for (const std::string& c : Walk(kItems, kMoveNext, "CODE", &last)) codes.push_back(c);
  EXPECT_EQ(last, kStatusEndOfFile);
  ASSERT_EQ(codes.size(), 1300u);
  for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(codes[i], "C" + std::string(5 - std::to_string(i + 1).size(), '0') + std::to_string(i + 1));
  std::string log = Log();
  // Each move reads its own row from the server, starting after the key it stands on, never by
  // OFFSET and never from rows read before; the row after it tells that its key value is
  // unique, so that one statement is all a move sends.
  EXPECT_EQ(Count(log, "LIMIT 2;"), 1300u + 1) << log.substr(0, 2000);
  EXPECT_EQ(Count(log, "SELECT"), 1300u + 1) << log.substr(0, 2000);
  EXPECT_EQ(Count(log, "COUNT"), 0u);
  EXPECT_EQ(Count(log, "LIMIT 512"), 0u);
  EXPECT_EQ(Count(log, "OFFSET"), 0u);
  EXPECT_EQ(Count(log, "WHERE \"CODE\" > $1 ORDER BY \"CODE\" NULLS FIRST"), 1300u);
  EXPECT_EQ(Count(log, "LIMIT 2; -- $1 = 'C00512'"), 1u);
  ClearLog();
  std::vector<std::string> back;
  Status st;
  while ((st = DataFileMove(kItems, kMovePrevious)) == kStatusOk) back.push_back(Get(kItems, "CODE"));
  EXPECT_EQ(st, kStatusOtherKey);
  ASSERT_EQ(back.size(), 1300u);
  EXPECT_EQ(back.front(), "C01300");
  EXPECT_EQ(back.back(), "C00001");
  log = Log();
  EXPECT_EQ(Count(log, "LIMIT 512"), 0u);
  // Back too, one statement a move: the rows below the key, then the NULLs of the first
  // column once at the start of the file.
  EXPECT_EQ(Count(log, "SELECT"), 1300u + 2) << log.substr(0, 2000);
  EXPECT_EQ(Count(log, "COUNT"), 0u);
  // After a delete through the layer the next move does not meet the deleted row.
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "C00701")), 0), kStatusOk);
  ASSERT_EQ(DataFileMove(kItems, kMoveNext), kStatusOk);
  ASSERT_EQ(Get(kItems, "CODE"), "C00702");
  ASSERT_EQ(DataFileDelete(kItems, 0), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "C00701")), 0), kStatusOk);
  EXPECT_EQ(DataFileMove(kItems, kMoveNext), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "C00703");
}

TEST_F(DataFileTest, MovesShowTheServersRowAsItIsNow) {
  admin_->Run("INSERT INTO items SELECT 'A' || i, i, 'old' || i FROM generate_series(1, 9) i");
  ASSERT_EQ(DataFileOpen(kItems, kOpenFirst), kStatusOk);
  ASSERT_EQ(Get(kItems, "CODE"), "A1");
  ASSERT_EQ(DataFileMove(kItems, kMoveNext), kStatusOk);
  ASSERT_EQ(Get(kItems, "CODE"), "A2");
  // Another user, on a connection of its own, changes rows on both sides of the position.
  Admin other(db_);
  other.Run("UPDATE items SET \"TEXT\" = 'changed' WHERE \"CODE\" IN ('A1', 'A3')");
  other.Run("DELETE FROM items WHERE \"CODE\" = 'A4'");
  other.Run("INSERT INTO items VALUES ('A45', 45, 'added')");
  struct Step {
    uint16_t move;
    const char* code;
    const char* text;
  } steps[] = {
      {kMoveNext, "A3", "changed"}, {kMoveNext, "A45", "added"}, {kMoveNext, "A5", "old5"},
      {kMovePrevious, "A45", "added"}, {kMovePrevious, "A3", "changed"}, {kMovePrevious, "A2", "old2"},
      {kMovePrevious, "A1", "changed"},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(DataFileMove(kItems, step.move), kStatusOk) << step.code;
    EXPECT_EQ(Get(kItems, "CODE"), step.code);
    EXPECT_EQ(Get(kItems, "TEXT"), step.text) << step.code;
  }
  // A row gone under the position: the next move goes on from its key value.
  other.Run("DELETE FROM items WHERE \"CODE\" IN ('A1', 'A2')");
  ASSERT_EQ(DataFileMove(kItems, kMoveNext), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "A3");
  EXPECT_EQ(DataFileMove(kItems, kMovePrevious), kStatusOtherKey) << "A1 and A2 are gone";
  // The last record as it is now, not as a move saw the end before.
  other.Run("INSERT INTO items VALUES ('Z1', 1, 'last')");
  ASSERT_EQ(DataFileMove(kItems, kMoveLast), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "Z1");
}

TEST_F(DataFileTest, ANumberWiderThanItsFieldFailsTheReadAndKeepsNoOtherRecord) {
  // QTY is a field of 8: a column that can hold more lets another program store what it cannot.
  admin_->Run("ALTER TABLE items ALTER \"QTY\" TYPE numeric(14)");
  admin_->Run("INSERT INTO items VALUES ('K1', 5, 'one'), ('K2', 123456789012, 'two'), ('K3', 7, 'three')");
  ASSERT_EQ(DataFileOpen(kItems, kOpenFirst), kStatusOk);
  ASSERT_EQ(Get(kItems, "QTY"), "5");
  struct Case {
    const char* what;
    Status (*run)(DataFileTest*);
  } cases[] = {
      {"move", [](DataFileTest*) { return DataFileMove(kItems, kMoveNext); }},
      {"key read", [](DataFileTest* t) { return DataFileReadKey(kItems, 1, P(t->Key(kItems, "K2")), 0); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "K1")), 0), kStatusOk) << c.what;
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    EXPECT_EQ(c.run(this), kStatusDataOutBound) << c.what;
    // Neither part of the record holds K1's values under the failed read.
    for (uint16_t part : {kBufCurrent, kBufOld}) {
      EXPECT_EQ(Get(kItems, "CODE", part), "") << c.what;
      EXPECT_EQ(Get(kItems, "QTY", part), "") << c.what;
    }
    const std::string incidents = dftest::Incidents();
    EXPECT_NE(incidents.find("items"), std::string::npos) << incidents;
    EXPECT_NE(incidents.find("QTY"), std::string::npos) << incidents;
    EXPECT_NE(incidents.find("K2"), std::string::npos) << incidents;
  }
  // The rows that fit still read.
  EXPECT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "K3")), 0), kStatusOk);
  EXPECT_EQ(Get(kItems, "QTY"), "7");
}

// A loaded row holds, field by field, what storing each of its texts gives: amounts that go
// into their masks as they are and amounts to round or without a value, texts cut to their
// field, in any order within one row, by moves and by a scan's pages alike.
TEST_F(DataFileTest, EveryLoadedRowHoldsWhatItsFieldsStoreOfItsTexts) {
  admin_->Run("ALTER TABLE items ALTER \"QTY\" TYPE numeric, ALTER \"TEXT\" TYPE varchar(40)");
  struct Row {
    const char* code;
    const char* qty;  // nullptr: NULL
    const char* text;
  } rows[] = {
      {"A1", "42", "plain"},
      {"A2", "12.6", "after an amount to round"},
      {"A3", nullptr, "after no amount"},
      {"A4", "-0.4", nullptr},
      {"A5", "7", "a text longer than thirty bytes is cut"},
      {"A6", "-3", "\xF1" "and\xFA" " q"},
      {"A7", "12345678", "widest"},
  };
  for (const Row& r : rows) {
    auto literal = [](const char* v) { return v == nullptr ? std::string("NULL") : "'" + std::string(v) + "'"; };
    admin_->Run("INSERT INTO items VALUES ('" + std::string(r.code) + "', " + literal(r.qty) + ", " +
                literal(r.text) + ")");
  }
  auto record = [] {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(BufGet(kItems, kBufCurrent));
    TmpMark(m);
    return v;
  };
  std::vector<std::string> expected;
  for (const Row& r : rows) {
    BufClear(kItems, kBufBoth);
    ASSERT_EQ(Set(kItems, "CODE", r.code), kStatusOk);
    ASSERT_EQ(Set(kItems, "QTY", r.qty == nullptr ? "" : r.qty), kStatusOk) << r.code;
    ASSERT_EQ(Set(kItems, "TEXT", r.text == nullptr ? "" : r.text), kStatusOk);
    expected.push_back(record());
  }
  // By moves, one row a read.
  ASSERT_EQ(DataFileOpen(kItems, kOpenFirst | 1), kStatusOk) << dftest::Incidents();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) {
      ASSERT_EQ(DataFileMove(kItems, kMoveNext), kStatusOk) << rows[i].code;
    }
    EXPECT_EQ(record(), expected[i]) << rows[i].code;
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(BufGet(kItems, kBufOld)), expected[i]) << rows[i].code;
    TmpMark(m);
  }
  EXPECT_EQ(DataFileMove(kItems, kMoveNext), kStatusEndOfFile);
  // By a scan over a page.
  BufClear(kItems, kBufBoth);
  Status st = DataFileScanNext(kItems, 0, kStrEmpty, kStrEmpty, nullptr);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(st, kStatusOk) << rows[i].code;
    EXPECT_EQ(record(), expected[i]) << rows[i].code;
    st = DataFileScanNext(kItems, kScanAdvance, kStrEmpty, kStrEmpty, nullptr);
  }
  EXPECT_EQ(st, kStatusEndOfFile);
}

TEST_F(DataFileTest, RepeatedKeyValuesAcrossAPageEdgeAreMetOncePerRow) {
  // 510 single values, then value G0511 in 6 rows across the 512-row edge, then 20 more.
  admin_->Run("INSERT INTO dups SELECT 'G' || lpad(i::text, 3, '0'), 'n' || i, i FROM generate_series(1, 510) i");
  admin_->Run("INSERT INTO dups SELECT 'H511', 'r' || i, i FROM generate_series(1, 6) i");
  admin_->Run("INSERT INTO dups SELECT 'J' || lpad(i::text, 3, '0'), 'm' || i, i FROM generate_series(1, 20) i");
  ASSERT_EQ(DataFileOpen(kDups, kOpenFirst), kStatusOk);
  std::vector<std::string> notes{Get(kDups, "NOTE")};
  Status last = 0;
  for (const std::string& s : Walk(kDups, kMoveNext, "NOTE", &last)) notes.push_back(s);
  EXPECT_EQ(last, kStatusEndOfFile);
  EXPECT_EQ(notes.size(), 536u);
  std::vector<std::string> sorted = notes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a row was met twice";
  for (int i = 1; i <= 6; ++i) EXPECT_NE(std::find(notes.begin(), notes.end(), "r" + std::to_string(i)), notes.end());
  std::vector<std::string> back;
  Status st;
  while ((st = DataFileMove(kDups, kMovePrevious)) == kStatusOk) back.push_back(Get(kDups, "NOTE"));
  EXPECT_EQ(back.size(), 536u);
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, sorted);
}

// The key text a scan shows in its progress popup follows the record, the file, the language's
// date order and today's date, however often the same text was asked for before.
TEST_F(DataFileTest, TheKeyTextFollowsTheRecordTheFileAndTheDateOrder) {
  char dated[] = "DA", coded[] = "AA";
  ASSERT_EQ(DictAddFile(0, P("dated"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("DAY"), 8, dated[0]), kStatusOk);
  ASSERT_EQ(DictAddField(P("NOTE"), 4, dated[1]), kStatusOk);
  const uint16_t kDated = DictFileCount();
  ASSERT_EQ(DictAddFile(0, P("coded"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("CODE"), 8, coded[0]), kStatusOk);
  ASSERT_EQ(DictAddField(P("NOTE"), 4, coded[1]), kStatusOk);
  const uint16_t kCoded = DictFileCount();
  KeySegment k[] = {{0, 8}};
  ASSERT_EQ(DictAddKey(kDated, 1, k), kStatusOk);
  ASSERT_EQ(DictAddKey(kCoded, 1, k), kStatusOk);
  ASSERT_EQ(BufAlloc(kDated), kStatusOk);
  ASSERT_EQ(BufAlloc(kCoded), kStatusOk);
  const auto language = [](const char* code) {
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLanguage, P(code)), kStatusOk);
  };
  const struct {
    uint16_t file;
    const char* language;
    const char* value;
    std::string text;
  } steps[] = {
      {kDated, "EN", "20260701", "07-01-26"},
      {kDated, "EN", "20260701", "07-01-26"},
      {kDated, "ES", "20260701", "01-07-26"},
      {kDated, "ES", "20260702", "02-07-26"},
      {kCoded, "ES", "20260702", "20260702"},
      {kDated, "ES", "20260702", "02-07-26"},
      {kDated, "ES", "", ""},  // a blank date shows today's
      {kDated, "ES", "", ""},
      {kDated, "ES", "20261231", "31-12-26"},
      {kDated, "EN", "20261231", "12-31-26"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.language) + " " + step.value);
    language(step.language);
    ASSERT_EQ(Set(step.file, step.file == kDated ? "DAY" : "CODE", step.value), kStatusOk);
    TmpScope scope;
    const std::string today = S(FmtFieldText('D', DateText(DateToday()), 8));
    EXPECT_EQ(S(DataFileKeyText(step.file)), step.text.empty() ? today : step.text);
  }
}

TEST_F(DataFileTest, InsertRewriteByTheOldKeyAndDelete) {
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  Set(kItems, "CODE", "K1");
  Set(kItems, "QTY", "10");
  Set(kItems, "TEXT", "first");
  ASSERT_EQ(DataFileInsert(kItems), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(admin_->One("SELECT * FROM items"), "K1|10|first");
  // The same key again: the server's duplicate (183); the compare-then-insert says 5 first.
  EXPECT_EQ(DataFileInsert(kItems), kStatusDataExists);
  EXPECT_EQ(DataFileInsertNew(kItems), kStatusKeyExists);
  Set(kItems, "CODE", "K2");
  Set(kItems, "TEXT", "second");
  EXPECT_EQ(DataFileInsertNew(kItems), kStatusOk);

  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "K1")), 0), kStatusOk);
  EXPECT_EQ(DataFileUpdate(kItems, 0), kStatusOk);  // nothing changed: nothing sent
  Set(kItems, "TEXT", "changed");
  ASSERT_EQ(DataFileUpdate(kItems, kWriteFollow), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT \"TEXT\" FROM items WHERE \"CODE\" = 'K1'"), "changed");
  EXPECT_EQ(Get(kItems, "TEXT", kBufOld), "changed");
  // A key change is found by the old key.
  Set(kItems, "CODE", "K9");
  ASSERT_EQ(DataFileUpdate(kItems, kWriteFollow), kStatusOk);
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\" FROM items ORDER BY 1"), (std::vector<std::string>{"K2", "K9"}));
  // Onto a key that another row holds: 183, and nothing changed.
  Set(kItems, "CODE", "K2");
  EXPECT_EQ(DataFileUpdate(kItems, 0), kStatusDataExists);
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\", \"TEXT\" FROM items ORDER BY 1"),
            (std::vector<std::string>{"K2|second", "K9|changed"}));
  // A row that went away meanwhile: the rewrite and the delete report it.
  admin_->Run("DELETE FROM items WHERE \"CODE\" = 'K9'");
  Set(kItems, "CODE", "K9");
  Set(kItems, "TEXT", "again");
  EXPECT_EQ(DataFileUpdate(kItems, 0), kStatusEndOfFile);
  EXPECT_EQ(DataFileDelete(kItems, 0), kStatusEndOfFile);
  // Delete with the follow-up: the file reads the next record at or after the deleted one.
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "K2")), 0), kStatusOk);
  EXPECT_EQ(DataFileDelete(kItems, kWriteFollow), kStatusEndOfFile);
  EXPECT_EQ(admin_->Rows("SELECT * FROM items"), std::vector<std::string>{});
}

TEST_F(DataFileTest, RecordStatuses) {
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'a'), ('B', 2, 'b')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  struct Step {
    const char* what;
    Status (*run)(DataFileTest*);
    Status status;
  } steps[] = {
      {"first", [](DataFileTest*) { return DataFileMove(kItems, kMoveFirst); }, 0},
      {"previous at the start", [](DataFileTest*) { return DataFileMove(kItems, kMovePrevious); }, 1},
      {"last", [](DataFileTest*) { return DataFileMove(kItems, kMoveLast); }, 0},
      {"past the end", [](DataFileTest*) { return DataFileMove(kItems, kMoveNext); }, 2},
      {"cleared", [](DataFileTest*) { return DataFileMove(kItems, kMoveClear); }, 3},
      {"another key", [](DataFileTest* t) { return DataFileReadKey(kItems, 1, P(t->Key(kItems, "AA")), 2); }, 1},
      {"key exists", [](DataFileTest* t) { t->Key(kItems, "A"); return DataFileInsertNew(kItems); }, 5},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.run(this), s.status) << s.what;
    if (s.status != 5) {
      int16_t ier = -1;
      ASSERT_NE(gCoreDoors.fnRecord.lastStatus, nullptr);
      EXPECT_EQ(gCoreDoors.fnRecord.lastStatus(kItems, &ier), kStatusOk);
      EXPECT_EQ(ier, s.status) << s.what;
    }
  }
  EXPECT_EQ(Get(kItems, "CODE"), "A");
}

TEST_F(DataFileTest, AFailingWriteInATransactionLeavesNothing) {
  admin_->Run("INSERT INTO dups VALUES ('G', 'one', 1), ('G', 'two', 2)");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  EXPECT_TRUE(VarSysTest(kSysAuxStat, kAuxStatTransaction));
  Set(kItems, "CODE", "T1");
  ASSERT_EQ(DataFileInsert(kItems), kStatusOk);
  // A rewrite of one of two rows of a key value runs as count, cursor and update; the update
  // breaks a check of the table.
  ASSERT_EQ(DataFileReadKey(kDups, 1, P(std::string("G   ")), 0), kStatusOk);
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  Set(kDups, "AMT", "-1");
  EXPECT_EQ(DataFileUpdate(kDups, 0), kStatusSqlError);
  EXPECT_EQ(sqlCursorsInUse(), 0);
  // Committing work that failed is no success, and nothing of it stays.
  EXPECT_EQ(DataFileCommit(kStatusOk), kStatusSqlError);
  EXPECT_FALSE(VarSysTest(kSysAuxStat, kAuxStatTransaction));
  EXPECT_EQ(admin_->Rows("SELECT * FROM items"), std::vector<std::string>{});
  EXPECT_EQ(admin_->Rows("SELECT \"AMT\" FROM dups ORDER BY 1"), (std::vector<std::string>{"1", "2"}));
  // The connection is clean afterwards.
  EXPECT_EQ(DataFileReadKey(kDups, 1, P(std::string("G   ")), 0), kStatusOk);
  // A caller's failure status rolls back too; a commit with nothing open sends nothing.
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  Set(kItems, "CODE", "T2");
  ASSERT_EQ(DataFileInsert(kItems), kStatusOk);
  EXPECT_EQ(DataFileCommit(kStatusDataError), kStatusDataError);
  EXPECT_EQ(admin_->Rows("SELECT * FROM items"), std::vector<std::string>{});
  ClearLog();
  EXPECT_EQ(DataFileCommit(kStatusOk), kStatusOk);
  EXPECT_EQ(Count(Log(), "COMMIT"), 0u);
  // And good work is committed.
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  Set(kItems, "CODE", "T3");
  ASSERT_EQ(DataFileInsert(kItems), kStatusOk);
  EXPECT_EQ(DataFileCommit(kStatusOk), kStatusOk);
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\" FROM items"), std::vector<std::string>{"T3"});
}

TEST_F(DataFileTest, AGoneRowInsideACallersTransactionKeepsTheCallersWork) {
  admin_->Run("INSERT INTO items VALUES ('G1', 1, 'gone')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "G1")), 0), kStatusOk);
  admin_->Run("DELETE FROM items WHERE \"CODE\" = 'G1'");
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  Set(kItems, "CODE", "W1");
  ASSERT_EQ(DataFileInsert(kItems), kStatusOk);
  // The row to delete went away meanwhile: an outcome (2), not a failure, so the caller's
  // insert is not rolled back with it.
  Set(kItems, "CODE", "G1");
  EXPECT_EQ(DataFileDelete(kItems, 0), kStatusEndOfFile);
  EXPECT_EQ(DataFileCommit(kStatusOk), kStatusOk);
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\" FROM items"), std::vector<std::string>{"W1"});
}

TEST_F(DataFileTest, OnlyTheRowEqualToTheOldRecordIsRewritten) {
  admin_->Run("INSERT INTO dups VALUES ('G', 'one', 1), ('G', 'two', 2), ('G', 'three', 3), ('H', 'x', 9)");
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kDups, 1, P(std::string("G   ")), 0), kStatusOk);
  EXPECT_GE(DataFileCtrl(kDups)->multiSlot, 0);
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  const std::string note = Get(kDups, "NOTE");
  Set(kDups, "AMT", "77");
  ASSERT_EQ(DataFileUpdate(kDups, kWriteFollow), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(admin_->Rows("SELECT \"NOTE\" FROM dups WHERE \"AMT\" = 77"), std::vector<std::string>{note});
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups WHERE \"GRP\" = 'G'"), "3");
  // The follow-up keeps the walk on the rewritten row.
  EXPECT_EQ(Get(kDups, "NOTE"), note);
  EXPECT_GE(DataFileCtrl(kDups)->multiSlot, 0);
  ASSERT_EQ(DataFileDelete(kDups, 0), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups WHERE \"GRP\" = 'G'"), "2");
  EXPECT_EQ(admin_->Rows("SELECT \"NOTE\" FROM dups WHERE \"NOTE\" = '" + note + "'"), std::vector<std::string>{});
}

TEST_F(DataFileTest, HostileTextsRoundTrip) {
  const std::vector<std::string> texts = {
      "O'Brien \"q\" \\n",
      "'); DROP TABLE items; --",
      "x' OR '1'='1",
      "\xE1\xE9\xED\xF3\xFA \xF1\xD1 \x80 \xBF\xA1",
      "$$ E'\\x27' ::text",
  };
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string code = i == 0 ? std::string("a'b\"c") : "H" + std::to_string(i);
    BufClear(kItems, 0);
    Set(kItems, "CODE", code);
    Set(kItems, "TEXT", texts[i]);
    ASSERT_EQ(DataFileInsert(kItems), kStatusOk) << texts[i] << dftest::Incidents();
    BufClear(kItems, 0);
    ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, code)), 0), kStatusOk) << code;
    EXPECT_EQ(Get(kItems, "TEXT"), texts[i]);
    Set(kItems, "TEXT", texts[i] + "!");
    ASSERT_EQ(DataFileUpdate(kItems, 0), kStatusOk);
  }
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), std::to_string(texts.size()));
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "a'b\"c")), 0), kStatusOk);
  EXPECT_EQ(Get(kItems, "TEXT"), texts[0] + "!");
  ASSERT_EQ(DataFileDelete(kItems, 0), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), std::to_string(texts.size() - 1));
}

TEST_F(DataFileTest, SavedStatesComeBack) {
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'a'), ('B', 2, 'b'), ('C', 3, 'c'), ('D', 4, 'd')");
  admin_->Run("INSERT INTO dups VALUES ('G', 'one', 1), ('G', 'two', 2), ('G', 'three', 3), ('H', 'x', 9)");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "B")), 0), kStatusOk);
  // An outer scan stands on its row 7 when the state is saved.
  DataFileCtrl(kItems)->scan = ScanPosition{0, 0, 7, 5};
  uint16_t m = TmpMark(kTmpCurrent);
  DataFileState saved = DataFileSnapshot(kItems);
  ASSERT_FALSE(StrIsStatus(saved.buffer));
  ASSERT_EQ(DataFileMove(kItems, kMoveLast), kStatusOk);
  ASSERT_EQ(DataFileMove(kItems, kMoveNext), kStatusEndOfFile);
  // A nested scan of the file ran to its end and closed its page again.
  DataFileCtrl(kItems)->scan = ScanPosition{kStatusEndOfFile, 0, 40, 40};
  ASSERT_EQ(DataFileSnapshot(kItems, saved), kStatusOk);
  TmpMark(m);
  EXPECT_EQ(Get(kItems, "CODE"), "B");
  EXPECT_EQ(DataFileCtrl(kItems)->lastStatus, kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->scan.scanStatus, kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->scan.rowIndex, 7u);
  EXPECT_EQ(DataFileCtrl(kItems)->scan.lastCompleteRow, 5u);
  ASSERT_EQ(DataFileMove(kItems, kMoveNext), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "C");

  // Inside the rows of a repeated key value the walk goes on from the saved row.
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kDups, 1, P(std::string("G   ")), 0), kStatusOk);
  std::vector<std::string> order{Get(kDups, "NOTE")};
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  order.push_back(Get(kDups, "NOTE"));
  m = TmpMark(kTmpCurrent);
  DataFileState inside = DataFileSnapshot(kDups);
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  order.push_back(Get(kDups, "NOTE"));
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  EXPECT_EQ(Get(kDups, "GRP"), "H");
  ASSERT_EQ(DataFileSnapshot(kDups, inside), kStatusOk);
  TmpMark(m);
  EXPECT_EQ(Get(kDups, "NOTE"), order[1]);
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  EXPECT_EQ(Get(kDups, "NOTE"), order[2]);
  ASSERT_EQ(DataFileMove(kDups, kMoveNext), kStatusOk);
  EXPECT_EQ(Get(kDups, "GRP"), "H");
}

TEST_F(DataFileTest, ReadingAgainKeepsTheRowsOfARepeatedValueAndMissesAGoneRecord) {
  admin_->Run("INSERT INTO dups VALUES ('G', 'one', 1), ('G', 'two', 2), ('G', 'three', 3), ('H', 'x', 9)");
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kDups, 1, P(std::string("G   ")), 0), kStatusOk);
  const std::string first = Get(kDups, "NOTE");
  // Reading the record again puts it on the value's first row; moving on meets the others.
  ASSERT_EQ(DataFileMove(kDups, 0), kStatusOk);
  EXPECT_EQ(Get(kDups, "NOTE"), first);
  std::vector<std::string> notes{first};
  for (const std::string& s : Walk(kDups, kMoveNext, "NOTE")) notes.push_back(s);
  std::vector<std::string> sorted = notes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"one", "three", "two", "x"}));
  // A record deleted meanwhile is not shown any more.
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'a')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "A")), 0), kStatusOk);
  admin_->Run("DELETE FROM items");
  EXPECT_EQ(DataFileMove(kItems, 0), kStatusEndOfFile);
  EXPECT_EQ(Get(kItems, "CODE"), "");
  EXPECT_EQ(Get(kItems, "TEXT"), "");
}

TEST_F(DataFileTest, OpenSetsAndRestore) {
  admin_->Run("INSERT INTO lines VALUES ('A', 1, 1, 'first'), ('B', 1, 1, 'second')");
  ASSERT_EQ(DataFileOpenSet(P("1;3,2")), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(DataFileCtrl(kItems)->openMode, 3);
  EXPECT_EQ(DataFileCtrl(kLines)->openMode, kOpenFirst);
  EXPECT_EQ(DataFileCtrl(kDups)->openMode, 0);
  EXPECT_EQ(VarSysGet(kSysCurFil), kLines);
  EXPECT_EQ(Get(kLines, "ITEM"), "first");
  ASSERT_EQ(DataFileOpenSet(P("dups;1,nums")), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->openMode, 0);
  EXPECT_EQ(DataFileCtrl(kDups)->openMode, 1);
  EXPECT_EQ(DataFileCtrl(kNums)->openMode, kOpenFirst);
  // RESTORE through the interpreter's door goes back to the set before.
  ASSERT_NE(gCoreDoors.prc.openSetRestore, nullptr);
  EXPECT_EQ(gCoreDoors.prc.openSetRestore(), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->openMode, 3);
  EXPECT_EQ(DataFileCtrl(kDups)->openMode, 0);
  EXPECT_EQ(DataFileCtrl(kLines)->openMode, kOpenFirst);
  EXPECT_EQ(DataFileOpenSet(P("RESTORE")), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kItems)->openMode, 0);
  EXPECT_EQ(DataFileCtrl(kLines)->openMode, 0);
  EXPECT_EQ(DataFileOpenSet(P("RESTORE")), kStatusInternal);
  EXPECT_EQ(dftest::Incidents(), "RESTORE");
  EXPECT_EQ(DataFileOpenSet(P("1,nosuch;2")), kStatusFileOpenError);
  EXPECT_EQ(dftest::Incidents(), "nosuch");
  EXPECT_EQ(DynStrCount(kSlotOpenSets), 0);
}

TEST_F(DataFileTest, RecordFunctionDoors) {
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'a'), ('B', 2, 'b')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  // FILEFIND by key, and creating a missing key with flags bit 4.
  EXPECT_EQ(gCoreDoors.fnRecord.fileFind(P(Key(kItems, "B")), kItems, kFnKeyCurrent, 0), kStatusOk);
  EXPECT_EQ(Get(kItems, "TEXT"), "b");
  EXPECT_EQ(gCoreDoors.fnRecord.fileFind(P(Key(kItems, "Z")), kItems, 1, 5), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT \"CODE\" FROM items WHERE \"CODE\" = 'Z'"), "Z");
  // Conditions need their translation to SQL: without it (the layer installed but for the scans'
  // door) a condition is refused.
  gDataDoors.dataFileCondSql = nullptr;
  EXPECT_EQ(gCoreDoors.fnRecord.fileFind(P("QTY{}>1"), kItems, 1, 8), kStatusInternal);
  // KEY$ of the current and the old record.
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(Key(kItems, "A")), 0), kStatusOk);
  Set(kItems, "CODE", "Q");
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(vntest::S(gCoreDoors.fnRecord.keyText(kItems, kFnKeyCurrent, 1, 0)), "Q     ");
  EXPECT_EQ(vntest::S(gCoreDoors.fnRecord.keyText(kItems, 1, 2, 0)), "A     ");
  TmpMark(m);
  // FN#FLEN of a data file counts its rows; FILELOCATE moves by verbs.
  EXPECT_EQ(gCoreDoors.fnRecord.dictFile(P("items")), kItems);
  EXPECT_EQ(gCoreDoors.fnRecord.dictFile(P("/tmp/x.txt")), 0);
  int64_t rows = 0;
  EXPECT_EQ(gCoreDoors.fnRecord.fileRows(kItems, &rows), kStatusOk);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(gCoreDoors.fnRecord.fileLocate(P("top"), kItems), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "A");
  EXPECT_EQ(gCoreDoors.fnRecord.fileLocate(P("NEXT"), kItems), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "B");
  EXPECT_EQ(gCoreDoors.fnRecord.fileLocate(P("BOTTOM"), kItems), kStatusOk);
  EXPECT_EQ(Get(kItems, "CODE"), "Z");
  // RLD reads the record of the current key again.
  admin_->Run("UPDATE items SET \"TEXT\" = 'zz' WHERE \"CODE\" = 'Z'");
  Set(kItems, "TEXT", "typed");
  EXPECT_EQ(gCoreDoors.fnRecord.fileLocate(P("RLD"), kItems), kStatusOk);
  EXPECT_EQ(Get(kItems, "TEXT"), "zz");
  EXPECT_EQ(DataFileNavIndex(P("previous"), P(kDataFileNavWords)), 3);
  EXPECT_EQ(DataFileNavFlags(10), 0x0642);
  EXPECT_EQ(DataFileNavFlags(14), kDataFileNavNone);
  // The current key reaches the record buffers.
  DataFileSetKey(kLines, 2);
  ASSERT_NE(gDataDoors.bufCurrentKey, nullptr);
  EXPECT_EQ(gDataDoors.bufCurrentKey(kLines), 2);
}

}  // namespace
}  // namespace rt

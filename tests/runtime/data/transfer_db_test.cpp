// The transfer engine against the private cluster: exports of the items file in every layout
// and their imports into the emptied table, compared row by row with the test's own SELECT;
// what an import refuses (existing keys, bounds, conditions) is counted and named; a bad line in
// the middle, an over-long line, a cancel in either phase and a failing write leave the table
// as it was; the EXPORT and IMPORT statements with _STAT.
#include "runtime/data/transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datafile_fixture.h"
#include "platform/fname.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/prc.h"
#include "runtime/core/stream.h"
#include "runtime/core/var.h"
#include "runtime/data/scan.h"

namespace rt {
namespace {

using dftest::Admin;
using dftest::Incidents;
using dftest::kItems;
using vntest::P;
using vntest::S;

size_t gSteps = 0;
size_t gCancelAt = 0;  // the progress answers 122 at this call (0: never)
bool gCancelInApply = false;  // count only the apply phase's steps (empty texts)

Status _progress(uint64_t, uint64_t, StrPair text) {
  if (gCancelInApply && text.len != 0) return kStatusOk;
  ++gSteps;
  return gSteps == gCancelAt ? kStatusCancelled : kStatusOk;
}

class TransDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    gSteps = 0;
    gCancelAt = 0;
    gCancelInApply = false;
    admin_->Run(
        "INSERT INTO items VALUES ('A1', 1, 'Caja'), ('A2', 0, 'O''Brien'), ('B1', -25, 'a,b \"x\"'), "
        "('B2', 1234567, NULL), ('C1', 3, 'Bancos \xF1" "and\xFA')");
    DictSetCurrentFile(kItems);
  }
  void TearDown() override {
    TransReset();
    DataFileDbTest::TearDown();
  }
  // Slot 10 preset with the entries (the rest come from the parameter text, empty here).
  void Define(std::vector<std::pair<uint16_t, std::string>> entries) {
    TransReset();
    for (uint16_t n = kTransParamCount; n >= 1; --n) ASSERT_EQ(DynStrSet(kSlotTransfer, n, kStrEmpty), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotTransfer, kTransFile, P("1")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotTransfer, kTransTarPath, P(folder_)), kStatusOk);
    for (auto& [n, text] : entries) ASSERT_EQ(DynStrSet(kSlotTransfer, n, P(text)), kStatusOk);
  }
  Status Run(const std::string& name, TransFlags flags, std::vector<std::pair<uint16_t, std::string>> entries = {}) {
    Define(std::move(entries));
    return TransRun(P(name), 0xFFFF, flags | kTransBatchMode, &_progress, nullptr);
  }
  std::vector<std::string> Items() {
    return admin_->Rows("SELECT \"CODE\" || '|' || coalesce(\"QTY\"::text, '-') || '|' || coalesce(\"TEXT\", '-') "
                        "FROM items ORDER BY 1");
  }
  std::string File(const std::string& name) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
  }
  int32_t Count() {
    return static_cast<uint16_t>(VarSysGet(kSysCount)) | (static_cast<int32_t>(VarSysGet(kSysHCount)) << 16);
  }
};

// Exports and imports -----------------------------------------------------------------------------

TEST_F(TransDbTest, ADelimitedExportWritesEveryRecordInKeyOrder) {
  ASSERT_EQ(Run("items.csv", 52), kStatusOk) << Incidents();
  EXPECT_EQ(File("items.csv"),
            "\"A1\",1,\"Caja\"\r\n"
            "\"A2\",,\"O'Brien\"\r\n"
            "\"B1\",-25,\"a,b \"x\"\"\r\n"
            "\"B2\",1234567,\"\"\r\n"
            "\"C1\",3,\"Bancos \xF1" "and\xFA\"\r\n");
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(DynStrCount(kSlotTransfer), 0u);
}

TEST_F(TransDbTest, BoundsSelectARangeAndAnEmptyRangeAnswersNoData) {
  ASSERT_EQ(Run("range.txt", 20, {{kTransLimits, "'A2','B1'"}}), kStatusOk) << Incidents();
  EXPECT_EQ(File("range.txt"), "A2           0O'Brien                       \r\nB1         -25a,b \"x\"                       \r\n");
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Run("none.txt", 20, {{kTransLimits, "'X','Z'"}}), kStatusNoData);
  EXPECT_EQ(Count(), 0);
}

TEST_F(TransDbTest, EveryLayoutImportsBackIntoAnEmptyTable) {
  const std::vector<std::string> before = Items();
  struct Case {
    const char* what;
    TransFlags exportFlags, importFlags;
    const char* exportStruct;
    const char* importStruct;
  } cases[] = {
      {"relative", 4, 5, "", ""},
      {"sequential", 20, 21, "", ""},
      {"sequential with widths", 20, 21, "TEXT,CODE,QTY", "30;TEXT{1},6;CODE{1},8;QTY{1}"},
      {"delimited", 52, 53, "", ""},
      {"delimited with columns", 52, 53, "QTY,TEXT,CODE", "0;QTY{1},0;TEXT{1},0;CODE{1}"},
  };
  // The delimited file cannot carry a double quote inside a text: that row is left out there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool delimited = c.exportFlags & kTransDelimited;
    ASSERT_EQ(Run("rt.dat", c.exportFlags, {{kTransStruct, c.exportStruct}, {kTransCond, delimited ? "QTY{1}<>-25" : ""}}),
              kStatusOk)
        << Incidents();
    admin_->Run("DELETE FROM items");
    ASSERT_EQ(Run("rt.dat", c.importFlags, {{kTransStruct, c.importStruct}}), kStatusOk) << Incidents();
    std::vector<std::string> expected = before;
    if (delimited) expected.erase(expected.begin() + 2);
    EXPECT_EQ(Items(), expected);
    EXPECT_EQ(TransLastCounts().accepted, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(TransLastCounts().refused, 0);
    admin_->Run("DELETE FROM items");
    admin_->Run(
        "INSERT INTO items VALUES ('A1', 1, 'Caja'), ('A2', 0, 'O''Brien'), ('B1', -25, 'a,b \"x\"'), "
        "('B2', 1234567, NULL), ('C1', 3, 'Bancos \xF1" "and\xFA')");
  }
}

TEST_F(TransDbTest, AnImportRefusesExistingKeysAndCountsAndNamesThem) {
  Write("in.csv", "\"A1\",9,\"nuevo\"\r\n\"Z1\",7,\"Zeta\"\r\n\r\n\"A1\",8,\"otra vez\"\r\n\"Z2\",6,\"x\"\r\n\"Z1\",5,\"dup\"\r\n");
  ASSERT_EQ(Run("in.csv", 53), kStatusOk) << Incidents();
  const std::vector<std::string> rows = Items();
  EXPECT_EQ(rows, (std::vector<std::string>{"A1|1|Caja", "A2|0|O'Brien", "B1|-25|a,b \"x\"", "B2|1234567|-",
                                            "C1|3|Bancos \xF1" "and\xFA", "Z1|7|Zeta", "Z2|6|x"}));
  // The empty line is skipped and not counted; both A1 lines and the second Z1 are refused.
  EXPECT_EQ(TransLastCounts().read, 5);
  EXPECT_EQ(TransLastCounts().accepted, 2);
  EXPECT_EQ(TransLastCounts().refused, 3);
  EXPECT_EQ(Count(), 2);
  const std::string incidents = Incidents();
  EXPECT_NE(incidents.find("line 1 of in.csv: refused, key exists (A1)"), std::string::npos) << incidents;
  EXPECT_NE(incidents.find("line 4 of in.csv: refused, key exists (A1)"), std::string::npos) << incidents;
  EXPECT_NE(incidents.find("line 6 of in.csv: refused, key exists (Z1)"), std::string::npos) << incidents;
  EXPECT_NE(incidents.find("Import of in.csv: 5 records read, 2 accepted, 3 refused"), std::string::npos) << incidents;
}

TEST_F(TransDbTest, AnOverwriteImportRewritesExistingRecordsAndRefusesNewOnes) {
  Write("ov.csv", "\"A1\",9,\"nuevo\"\r\n\"Z1\",7,\"Zeta\"\r\n");
  ASSERT_EQ(Run("ov.csv", 53 | kTransOverwrite), kStatusOk) << Incidents();
  EXPECT_EQ(admin_->One("SELECT \"QTY\" || ' ' || \"TEXT\" FROM items WHERE \"CODE\" = 'A1'"), "9 nuevo");
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items WHERE \"CODE\" = 'Z1'"), "0");
  EXPECT_EQ(TransLastCounts().accepted, 1);
  EXPECT_EQ(TransLastCounts().refused, 1);
}

TEST_F(TransDbTest, ConditionsAndBoundsRefuseRecordsAndCountThem) {
  Write("cb.csv", "\"M1\",1,\"a\"\r\n\"M2\",2,\"b\"\r\n\"Q1\",3,\"c\"\r\n");
  ASSERT_EQ(Run("cb.csv", 53, {{kTransCond, "QTY{1}<>2"}, {kTransLimits, "'M','P'"}}), kStatusOk) << Incidents();
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\" FROM items WHERE \"CODE\" >= 'M' ORDER BY 1"), std::vector<std::string>{"M1"});
  EXPECT_EQ(TransLastCounts().refused, 2);
  EXPECT_NE(Incidents().find("line 2 of cb.csv: refused, condition not met (M2)"), std::string::npos) << Incidents();
  EXPECT_NE(Incidents().find("line 3 of cb.csv: refused, outside the bounds (Q1)"), std::string::npos) << Incidents();
}

TEST_F(TransDbTest, AValueWithAnApostropheImportsAsItself) {
  Write("ap.csv", "\"Q1\",1,\"D'Artagnan\"\r\n");
  ASSERT_EQ(Run("ap.csv", 53), kStatusOk) << Incidents();
  EXPECT_EQ(admin_->One("SELECT \"TEXT\" FROM items WHERE \"CODE\" = 'Q1'"), "D'Artagnan");
}

TEST_F(TransDbTest, AnImportLargerThanTheServersLockTableIsWrittenWhole) {
  // More records than the server can hold locks for in one transaction (64 for each of its
  // connections): the import must not take one per record.
  constexpr int kRecords = 12000;
  std::string text;
  for (int i = 0; i < kRecords; ++i) text += "\"G" + std::to_string(10000 + i) + "\"," + std::to_string(i % 97) + ",\"g\"\r\n";
  Write("big.csv", text);
  ASSERT_EQ(Run("big.csv", 53), kStatusOk) << Incidents();
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items WHERE \"CODE\" LIKE 'G%'"), std::to_string(kRecords));
  EXPECT_EQ(TransLastCounts().accepted, kRecords);
}

TEST_F(TransDbTest, AnImportSendsTheSameStatementsForAThousandRecordsAsForTen) {
  // No statement per record (no lookup, no insert): what the run costs cannot hang on how the
  // server plans one lookup in a table that the run itself is filling.
  auto statements = [&](int records, const std::string& prefix) -> long {
    // An existing key and a repeated one among them: refusals cost no statement either.
    std::string text = "\"A1\",1,\"old\"\r\n";
    for (int i = 0; i < records; ++i) text += "\"" + prefix + std::to_string(1000 + i) + "\"," + std::to_string(i) + ",\"s\"\r\n";
    text += "\"" + prefix + "1000\",1,\"again\"\r\n";
    Write("st.csv", text);
    ClearLog();  // the fixture logs every statement
    EXPECT_EQ(Run("st.csv", 53), kStatusOk) << Incidents();
    EXPECT_EQ(TransLastCounts().accepted, records);
    EXPECT_EQ(TransLastCounts().refused, 2);
    const std::string log = Log();
    return static_cast<long>(std::count(log.begin(), log.end(), '\n'));
  };
  const long ten = statements(10, "T");
  EXPECT_EQ(statements(1000, "S"), ten);
}

// Another user inserts a key of the file and commits it only while the import waits to write
// (the import's check could not see it yet): that record is refused and named, the others are
// imported, and the other user's row stays as written.
TEST_F(TransDbTest, AKeyAnotherUserCommitsWhileTheImportWritesIsRefusedAndTheRestImported) {
  Write("race.csv", "\"R1\",1,\"a\"\r\n\"R2\",2,\"b\"\r\n\"R3\",3,\"c\"\r\n");
  Admin other(db_);
  other.Run("BEGIN");
  other.Run("INSERT INTO items VALUES ('R2', 9, 'other')");
  std::thread release([&] {
    Admin watcher(db_);
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                "wait_event_type = 'Lock'";
    for (int i = 0; i < 3000 && watcher.One(waiting) == "0"; ++i) usleep(10000);
    EXPECT_EQ(watcher.One(waiting), "1");
    other.Run("COMMIT");
  });
  const Status st = Run("race.csv", 53);
  release.join();
  ASSERT_EQ(st, kStatusOk) << Incidents();
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\" || '|' || \"QTY\" || '|' || \"TEXT\" FROM items WHERE \"CODE\" LIKE 'R%' ORDER BY 1"),
            (std::vector<std::string>{"R1|1|a", "R2|9|other", "R3|3|c"}));
  EXPECT_EQ(TransLastCounts().accepted, 2);
  EXPECT_EQ(TransLastCounts().refused, 1);
  EXPECT_EQ(Count(), 2);
  EXPECT_NE(Incidents().find("line 2 of race.csv: refused, key exists (R2)"), std::string::npos) << Incidents();
}

TEST_F(TransDbTest, KeysAreLookedUpAsTheLookupKeyComparesThem) {
  struct Case {
    const char* what;
    std::string uniccri, unickey, text;
    std::vector<std::string> added;
    std::vector<int> refusedLines;
  } cases[] = {
      // Three fields, one of them numeric; an empty field is NULL in the table and still finds
      // the record of the file that brought it.
      {"a key of three fields", "", "",
       "\"AA\",1,1,\"N1\"\r\n\"AA\",1,3,\"N3\"\r\n\"AA\",1,3,\"N4\"\r\n\"BB\",2,1,\"N5\"\r\n\"\",2,1,\"N6\"\r\n"
       "\"\",2,1,\"N7\"\r\n",
       {"AA|1|3|N3", "BB|2|1|N5", "-|2|1|N6"},
       {1, 3, 6}},
      {"another key (UNICCRI$)", "2", "",
       "\"CC\",1,1,\"X1\"\r\n\"CC\",1,2,\"Z9\"\r\n\"CC\",1,3,\"Z9\"\r\n",
       {"CC|1|2|Z9"},
       {1, 3}},
      // A value shorter than the key compares the fields it reaches.
      {"a shorter value (UNICKEY$)", "", "SER{2}",
       "\"AA\",7,7,\"Q1\"\r\n\"DD\",7,7,\"Q2\"\r\n\"DD\",8,8,\"Q3\"\r\n",
       {"DD|7|7|Q2"},
       {1, 3}},
  };
  auto rows = [&] {
    std::vector<std::string> r =
        admin_->Rows("SELECT coalesce(\"SER\", '-') || '|' || \"NUM\" || '|' || \"LIN\" || '|' || \"ITEM\" FROM lines");
    std::sort(r.begin(), r.end());
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    admin_->Run("DELETE FROM lines");
    admin_->Run("INSERT INTO lines VALUES ('AA', 1, 1, 'X1'), ('AA', 1, 2, 'X2')");
    std::vector<std::string> expected = rows();
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    Write("lk.csv", c.text);
    ASSERT_EQ(Run("lk.csv", 53, {{kTransFile, "2"}, {kTransUnicCri, c.uniccri}, {kTransUnicKey, c.unickey}}), kStatusOk)
        << Incidents();
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(TransLastCounts().accepted, static_cast<int64_t>(c.added.size()));
    EXPECT_EQ(TransLastCounts().refused, static_cast<int64_t>(c.refusedLines.size()));
    const std::string incidents = Incidents();
    const int lines = static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n'));
    for (int line = 1; line <= lines; ++line) {
      const bool refused = std::find(c.refusedLines.begin(), c.refusedLines.end(), line) != c.refusedLines.end();
      EXPECT_EQ(incidents.find("line " + std::to_string(line) + " of lk.csv: refused, key exists") != std::string::npos,
                refused)
          << "line " << line << "\n"
          << incidents;
    }
  }
}

TEST_F(TransDbTest, ValuesWithTheBytesOfTheWireFormatImportAsThemselves) {
  const struct {
    const char* code;
    std::string text;
  } cases[] = {
      {"V1", "D'Artagnan"}, {"V2", "C:\\dir\\x"}, {"V3", "a\tb"}, {"V4", "\\N"},
      {"V5", "Pe\xF1" "a \xFA\xE9"}, {"V6", "\\."},
  };
  std::string text;
  for (const auto& c : cases) text += std::string("\"") + c.code + "\",1,\"" + c.text + "\"\r\n";
  Write("wire.csv", text);
  ASSERT_EQ(Run("wire.csv", 53), kStatusOk) << Incidents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(admin_->One(std::string("SELECT \"TEXT\" FROM items WHERE \"CODE\" = '") + c.code + "'"), c.text);
  }
}

TEST_F(TransDbTest, AnSqlTransferWithoutStreamInsertsIntoTheNamedFileAsOnePieceOfWork) {
  // Into nums (VAL, NAME) from items: the columns of STRUCT$ are nums' fields in order.
  ASSERT_EQ(Run("nums", kTransExternFile | kTransIsSql, {{kTransStruct, "QTY{1},CODE{1}"}, {kTransCond, "QTY{1}>0&&QTY{1}<1000"}}),
            kStatusOk)
      << Incidents();
  EXPECT_EQ(admin_->Rows("SELECT \"VAL\" || '|' || \"NAME\" FROM nums ORDER BY 1"),
            (std::vector<std::string>{"1|A1", "3|C1"}));
  EXPECT_EQ(Count(), 2);
  // B2's quantity does not fit nums' VAL: the run fails and nothing of it stays.
  EXPECT_GE(Run("nums", kTransExternFile | kTransIsSql, {{kTransStruct, "QTY{1},CODE{1}"}}), kStatusCancelled);
  EXPECT_EQ(admin_->Rows("SELECT \"VAL\" || '|' || \"NAME\" FROM nums ORDER BY 1"),
            (std::vector<std::string>{"1|A1", "3|C1"}));
  EXPECT_EQ(Count(), 0);
  // A name that is no file of the dictionary has nowhere to insert.
  EXPECT_EQ(Run("nowhere", kTransExternFile | kTransIsSql), kStatusDataError);
}

TEST_F(TransDbTest, AnImportThatDeletesFirstRemovesTheLocalDataAndIndexFiles) {
  ASSERT_EQ(DynStrSet(kSlotDictLocations, kItems - 1, P(folder_)), kStatusOk);
  auto local = [&](uint16_t kind) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string path = plat::FileNameToPosix(S(DictFileName(kItems, kind)));
    TmpMark(m);
    return path;
  };
  const std::vector<std::string> paths = {local(kDictNameFd), local(kDictNameDir), local(kDictNameTxt)};
  Write("loc.csv", "\"L1\",1,\"a\"\r\n");
  for (const TransFlags flags : {TransFlags{53}, TransFlags{53 | kTransDeleting}}) {
    const bool deleting = flags & kTransDeleting;
    SCOPED_TRACE(deleting ? "with DELETING" : "without");
    for (const std::string& path : paths) std::ofstream(path, std::ios::binary) << "x";
    Run("loc.csv", flags);
    EXPECT_EQ(access(paths[0].c_str(), F_OK) == 0, !deleting) << paths[0];
    EXPECT_EQ(access(paths[1].c_str(), F_OK) == 0, !deleting) << paths[1];
    EXPECT_EQ(access(paths[2].c_str(), F_OK), 0) << paths[2];
  }
}

TEST_F(TransDbTest, AnImportIntoAUtf8DatabaseStoresTheSameLetters) {
  // The rows cross in the connection's encoding: a UTF8 database gets them converted.
  const std::string db = db_ + "_u8";
  vntest::PgAdmin::DropDatabase(db);
  Admin().Run("CREATE DATABASE " + db + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
  {
    Admin u8(db);
    u8.Run("CREATE TABLE items (\"CODE\" varchar(6) PRIMARY KEY, \"QTY\" numeric(8), \"TEXT\" varchar(30))");
    u8.Run("INSERT INTO items VALUES ('\xD1" "1', 1, 'existe')");
  }
  sqlDisconnectAll();
  ASSERT_EQ(sqlConnect(P(host_), P(db), P(std::string("postgres")), kStrEmpty, 0), kStatusOk) << Incidents();
  Write("u8.csv", "\"\xD1" "1\",2,\"otra\"\r\n\"\xD1" "2\",3,\"Pe\xF1" "a \xAB\\\x80\xBB\"\r\n");
  ASSERT_EQ(Run("u8.csv", 53), kStatusOk) << Incidents();
  EXPECT_EQ(TransLastCounts().accepted, 1);
  EXPECT_EQ(TransLastCounts().refused, 1);
  sqlDisconnectAll();
  EXPECT_EQ(Admin(db).Rows("SELECT \"CODE\" || '|' || \"TEXT\" FROM items ORDER BY 1"),
            (std::vector<std::string>{"\xD1" "1|existe", "\xD1" "2|Pe\xF1" "a \xAB\\\x80\xBB"}));
  vntest::PgAdmin::DropDatabase(db);
}

// Failures leave nothing behind ---------------------------------------------------------------------

TEST_F(TransDbTest, ABadLineInTheMiddleImportsNothingAndIsNamed) {
  const std::vector<std::string> before = Items();
  Write("bad.csv", "\"M1\",1,\"a\"\r\n\"M2\",123456789,\"too wide\"\r\n\"M3\",3,\"c\"\r\n");
  const Status st = Run("bad.csv", 53);
  EXPECT_GE(st, kStatusFatal);
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(Count(), 0);
  const std::string incidents = Incidents();
  EXPECT_NE(incidents.find("line 2 of bad.csv: not read"), std::string::npos) << incidents;
  EXPECT_NE(incidents.find("nothing imported"), std::string::npos) << incidents;
}

TEST_F(TransDbTest, ALongLineIsOneRecordAndATooLongOneIsRefusedWhole) {
  // Longer than the 1024 bytes of a classic line buffer: still one record, its text cut.
  Write("long.csv", "\"L1\",1,\"" + std::string(3000, 'x') + "\"\r\n\"L2\",2,\"y\"\r\n");
  ASSERT_EQ(Run("long.csv", 53), kStatusOk) << Incidents();
  EXPECT_EQ(admin_->Rows("SELECT \"CODE\" || length(\"TEXT\") FROM items WHERE \"CODE\" LIKE 'L%' ORDER BY 1"),
            (std::vector<std::string>{"L130", "L21"}));
  EXPECT_EQ(TransLastCounts().read, 2);
  // A line no record text can hold is refused with its number; nothing of the file is imported.
  admin_->Run("DELETE FROM items WHERE \"CODE\" LIKE 'L%'");
  Write("huge.csv", "\"L1\",1,\"a\"\r\n\"L2\",2,\"" + std::string(70000, 'x') + "\"\r\n\"L3\",3,\"c\"\r\n");
  EXPECT_GE(Run("huge.csv", 53), kStatusFatal);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items WHERE \"CODE\" LIKE 'L%'"), "0");
  EXPECT_NE(Incidents().find("line 2 of huge.csv: longer than"), std::string::npos) << Incidents();
}

TEST_F(TransDbTest, ACancelInEitherPhaseImportsNothing) {
  const std::vector<std::string> before = Items();
  std::string text;
  for (int i = 0; i < 50; ++i) text += "\"N" + std::to_string(100 + i) + "\"," + std::to_string(i) + ",\"n\"\r\n";
  Write("many.csv", text);
  for (bool inApply : {false, true}) {
    SCOPED_TRACE(inApply ? "while writing" : "while reading");
    gSteps = 0;
    gCancelAt = 30;
    gCancelInApply = inApply;
    EXPECT_EQ(Run("many.csv", 53), kStatusCancelled);
    EXPECT_EQ(Items(), before);
    EXPECT_EQ(TransLastCounts().accepted, 0);
  }
}

TEST_F(TransDbTest, AResetImportThatFailsKeepsTheOldRows) {
  const std::vector<std::string> before = Items();
  Write("reset.csv", "\"R1\",1,\"a\"\r\n\"R2\",x1x,\"b\"\r\n");
  EXPECT_GE(Run("reset.csv", 53 | kTransRelationalReset), kStatusFatal);
  EXPECT_EQ(Items(), before);
  Write("reset.csv", "\"R1\",1,\"a\"\r\n");
  ASSERT_EQ(Run("reset.csv", 53 | kTransRelationalReset), kStatusOk) << Incidents();
  EXPECT_EQ(Items(), std::vector<std::string>{"R1|1|a"});
}

TEST_F(TransDbTest, AMissingImportFileFails) {
  EXPECT_EQ(Run("nothere.csv", 53), kStreamFailed);
  EXPECT_NE(Incidents().find("nothere.csv"), std::string::npos) << Incidents();
}

// Bulk operations on the file's own records ---------------------------------------------------------

TEST_F(TransDbTest, InternalUpdatesAndDeletionsActOnTheRangeAndCondition) {
  // "Actualizacion" (1): WREXP$ changes each record of the range, rewritten when it differs.
  ASSERT_EQ(Run("", kTransImport, {{kTransWrExp, "QTY{1}=QTY{1}+100"}, {kTransLimits, "'A','A9'"}}), kStatusOk)
      << Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|101|Caja", "A2|100|O'Brien", "B1|-25|a,b \"x\"", "B2|1234567|-",
                                               "C1|3|Bancos \xF1" "and\xFA"}));
  EXPECT_EQ(Count(), 2);
  // "Anulacion" (8): the records that meet COND$ are deleted, as one piece of work.
  ASSERT_EQ(Run("", kTransDeleting, {{kTransCond, "QTY{1}>=100&&QTY{1}<1000"}}), kStatusOk) << Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"B1|-25|a,b \"x\"", "B2|1234567|-", "C1|3|Bancos \xF1" "and\xFA"}));
  EXPECT_EQ(Count(), 2);
}

// Counting, statements, flags ------------------------------------------------------------------------

TEST_F(TransDbTest, TheCountAnswersQuietlyWithItsText) {
  EXPECT_EQ(Run("", kTransIndexChk, {{kTransLimits, "'A','B9'"}}), kStatusQuiet);
  EXPECT_NE(Incidents().find("4"), std::string::npos) << Incidents();
}

TEST_F(TransDbTest, TheStatementsStoreTheirStatusAndAnswerNoDataAsDone) {
  Define({});
  ExecArgs args{};
  args.count = 1;
  args.kinds[0] = 1;
  const std::string name = folder_ + "/stmt.csv";
  args.texts[0] = P(name);
  // The statement's own definition is read from the parameter text: none here, so the file is
  // the current one and the layout the statement's (relative, batch).
  TransReset();
  EXPECT_EQ(TransStmt(args, kTransExportStmt), kStatusOk) << Incidents();
  EXPECT_EQ(VarSysGet(kSysStat), 0);
  EXPECT_EQ(File("stmt.csv").size(), 5u * 44u);
  admin_->Run("DELETE FROM items");
  EXPECT_EQ(TransStmt(args, kTransExportStmt), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysStat), kStatusNoData);
  EXPECT_EQ(File("stmt.csv"), "");
  EXPECT_EQ(DynStrCount(kSlotTransfer), 0u);
}

}  // namespace
}  // namespace rt

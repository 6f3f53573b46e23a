// Backup and restore of tables over the copy protocol against the private server: rows with
// every awkward byte come back as they were; a restore that fails for any reason (a file cut
// short anywhere, a row the table refuses, a stop) leaves the table exactly as it was; a backup
// that fails or is stopped leaves no file under the table's name and an older backup whole;
// table names that are not plain file names are refused. Rows are checked with our own SELECT.
#include "runtime/screens/copyprog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testdir.h"
#include "runtime/core/err.h"
#include "runtime/data/datafile_fixture.h"

namespace rt {
namespace {

using dftest::Admin;
using Rows = std::vector<std::string>;

class CopyDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    if (HasFatalFailure()) return;
    // Texts with the bytes the text form escapes (tab, line end, backslash), Windows-1252
    // letters, an empty text and no value at all.
    admin_->Run(
        "INSERT INTO items VALUES ('A1', 1, 'uno'), ('A2', 2, E'tab\\there'), ('A3', 3, E'line\\nend\\\\'), "
        "('A4', NULL, NULL), ('A5', 5, ''), ('A6', 6, E'a\\xF1o \\xE9')");
    admin_->Run("INSERT INTO dups SELECT 'G' || (g % 7), 'nota ' || g, g FROM generate_series(1, 3000) g");
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
  }
  void TearDown() override {
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    DataFileDbTest::TearDown();
  }

  Rows Table(const std::string& table) {
    return admin_->Rows("SELECT t::text FROM " + table + " t ORDER BY 1");
  }
  Status Backup(const std::string& table, int64_t* rows = nullptr, CopyPollFn poll = nullptr) {
    return CopyTableBackup(table, out_.path(), poll, rows);
  }
  Status Restore(const std::string& table, const std::string& file, CopyPollFn poll = nullptr) {
    return CopyTableRestore(table, file, poll, nullptr);
  }
  std::string File(const std::string& name) { return out_ / name; }

  vntest::TestDir out_;
};

int gPolls = 0;
int gStopAt = 0;
Status StopAfterSome() { return ++gPolls >= gStopAt ? kStatusCancelled : kStatusOk; }

TEST_F(CopyDbTest, ARestoreGivesBackEveryRowAsItWasBackedUp) {
  const Rows items = Table("items"), dups = Table("dups");
  int64_t rows = 0;
  ASSERT_EQ(Backup("items", &rows), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(rows, 6);
  ASSERT_EQ(Backup("dups", &rows), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(rows, 3000);
  // Only the two files, under the tables' names; no temporary left beside them.
  EXPECT_EQ(out_.Names(), (std::vector<std::string>{"dups", "items"}));
  EXPECT_EQ(std::filesystem::status(File("items")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  admin_->Run("UPDATE items SET \"TEXT\" = 'cambiado' WHERE \"CODE\" = 'A2'");
  admin_->Run("DELETE FROM items WHERE \"CODE\" IN ('A3', 'A4')");
  admin_->Run("INSERT INTO items VALUES ('B1', 9, 'nueva')");
  admin_->Run("DELETE FROM dups WHERE \"AMT\" > 100");
  ASSERT_NE(Table("items"), items);

  ASSERT_EQ(Restore("items", File("items")), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Table("items"), items);
  ASSERT_EQ(Restore("dups", File("dups")), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Table("dups"), dups);
  EXPECT_EQ(sqlTransDepth(), 0);
}

// Each way a restore can fail leaves the table as it was and the connection usable.
TEST_F(CopyDbTest, AFailedRestoreLeavesTheTableAsItWas) {
  ASSERT_EQ(Backup("dups"), kStatusOk) << dftest::Incidents();
  const std::string whole = out_.Read("dups");
  admin_->Run("DELETE FROM dups WHERE \"AMT\" > 10");
  const Rows before = Table("dups");
  const size_t cut = whole.size() / 2;
  const size_t lineEnd = whole.find('\n', cut) + 1;
  struct Case {
    const char* what;
    std::string content;
    Status status;
    int stopAt;  // 0: no stop
  };
  const Case cases[] = {
      {"cut inside a row", whole.substr(0, cut), kStatusDataError, 0},
      {"cut at the end of a row", whole.substr(0, lineEnd), kStatusDataError, 0},
      {"without its end line", whole.substr(0, whole.size() - 3), kStatusDataError, 0},
      {"empty", "", kStatusDataError, 0},
      {"a row the table refuses", "G1\tbad\t-5\n" + whole, kStatusSqlError, 0},
      {"a row with a column too many", "G1\tx\t1\t9\n" + whole, kStatusSqlError, 0},
      {"a number that is none", "G1\tx\tuno\n\\.\n", kStatusSqlError, 0},
      {"stopped half-way", whole, kStatusCancelled, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out_.Write("case", c.content);
    gPolls = 0;
    gStopAt = c.stopAt;
    EXPECT_EQ(Restore("dups", File("case"), c.stopAt != 0 ? &StopAfterSome : nullptr), c.status)
        << dftest::Incidents();
    EXPECT_EQ(Table("dups"), before);
    EXPECT_EQ(sqlTransDepth(), 0);
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
  }
  // A key the rows repeat: the server refuses the second, and nothing changes.
  ASSERT_EQ(Backup("items"), kStatusOk);
  const std::string items = out_.Read("items");
  out_.Write("twice", items.substr(0, items.size() - 3) + items);
  const Rows itemsBefore = Table("items");
  admin_->Run("DELETE FROM items WHERE \"CODE\" = 'A1'");
  const Rows itemsNow = Table("items");
  EXPECT_EQ(Restore("items", File("twice")), kStatusSqlError);
  EXPECT_NE(dftest::Incidents().find("SQLSTATE 23505"), std::string::npos) << dftest::Incidents();
  EXPECT_EQ(Table("items"), itemsNow);
  // And the connection goes on: a good file restores.
  ASSERT_EQ(Restore("items", File("items")), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Table("items"), itemsBefore);
}

TEST_F(CopyDbTest, AMissingFileOrAFolderRestoresNothing) {
  const Rows before = Table("items");
  EXPECT_EQ(Restore("items", File("none")), kStatusFileNotFound);
  out_.MakeDir("items.d");
  EXPECT_EQ(Restore("items", File("items.d")), kStatusFileNotFound);
  EXPECT_EQ(Table("items"), before);
}

// A backup that cannot finish leaves nothing under the table's name, and an older backup of
// the same table stays whole.
TEST_F(CopyDbTest, AStoppedOrRefusedBackupKeepsTheOlderFile) {
  ASSERT_EQ(Backup("dups"), kStatusOk);
  const std::string older = out_.Read("dups");
  admin_->Run("INSERT INTO dups SELECT 'H', 'm\xE1s', g FROM generate_series(1, 200000) g");
  gPolls = 0;
  gStopAt = 1;
  EXPECT_EQ(Backup("dups", nullptr, &StopAfterSome), kStatusCancelled);
  EXPECT_EQ(out_.Read("dups"), older);
  EXPECT_EQ(out_.Names(), std::vector<std::string>{"dups"});
  // The connection took the cancel and goes on.
  EXPECT_EQ(Backup("items"), kStatusOk) << dftest::Incidents();

  // A table the server does not have: its code in the incidents, no file.
  EXPECT_EQ(Backup("gone"), kStatusSqlError);
  EXPECT_NE(dftest::Incidents().find("SQLSTATE 42P01"), std::string::npos) << dftest::Incidents();
  EXPECT_EQ(out_.Names(), (std::vector<std::string>{"dups", "items"}));

  // A folder that cannot be written.
  EXPECT_EQ(CopyTableBackup("items", out_ / "no/such/folder", nullptr, nullptr), kStatusWriteError);
}

TEST_F(CopyDbTest, TableNamesThatAreNoPlainFileNamesAreRefused) {
  admin_->Run("CREATE TABLE \"../fuera\" (a int)");
  admin_->Run("CREATE TABLE \"a\\b\" (a int)");
  admin_->Run("CREATE VIEW vista AS SELECT 1 AS a");
  const std::vector<std::string> names = CopyTableNames();
  EXPECT_EQ(names, (std::vector<std::string>{"../fuera", "a\\b", "dups", "items", "lines", "nums"}));
  out_.MakeDir("inner");
  for (const char* name : {"../fuera", "a\\b"}) {
    EXPECT_EQ(CopyTableBackup(name, out_ / "inner", nullptr, nullptr), kStatusDataError) << name;
    EXPECT_NE(dftest::Incidents().find(name), std::string::npos) << dftest::Incidents();
  }
  EXPECT_EQ(out_.Names(), std::vector<std::string>{"inner"});
  EXPECT_EQ(out_.Names("inner"), std::vector<std::string>{});
}

}  // namespace
}  // namespace rt

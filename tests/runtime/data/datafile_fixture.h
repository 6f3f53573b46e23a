// A small dictionary of four files and, for the database suites, a company database of the
// private cluster holding their tables (created by plain CREATE TABLE statements here), with
// the runtime connected to it through sqlConnect. The test's own libpq connection checks rows.
#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"
#include "support/pgtest.h"
#include "support/rttest.h"

namespace rt {
namespace dftest {

using vntest::P;
using vntest::S;

// Files of the fixture dictionary.
inline constexpr uint16_t kItems = 1;  // CODE A6 (key 1), QTY N8, TEXT A30
inline constexpr uint16_t kLines = 2;  // SER A2, NUM N6, LIN N3 (key 1), ITEM A10 (key 2)
inline constexpr uint16_t kDups = 3;   // GRP A4 (key 1, not unique), NOTE A20, AMT N6
inline constexpr uint16_t kNums = 4;   // VAL N6 (key 1), NAME A10

// File numbers come from the order of the DictAddFile calls, so this order must match kItems to
// kNums. The dictionary has to be empty beforehand, or the numbers shift.
inline void DefineDictionary() {
  // Each letter of types belongs to the field at the same index, so the string needs at least as
  // many letters as there are fields.
  auto file = [](const char* name, std::vector<std::pair<const char*, uint16_t>> fields, char types[]) {
    ASSERT_EQ(DictAddFile(0, P(name), kStrEmpty), kStatusOk);
    for (size_t i = 0; i < fields.size(); ++i) {
      ASSERT_EQ(DictAddField(P(fields[i].first), fields[i].second, types[i]), kStatusOk);
    }
  };
  char t1[] = "ANA", t2[] = "ANNA", t3[] = "AAN", t4[] = "NA";
  // Logical names are lower-cased by default, so this one still matches the table that the
  // unquoted CREATE TABLE items creates.
  file("Items", {{"CODE", 6}, {"QTY", 8}, {"TEXT", 30}}, t1);
  file("lines", {{"SER", 2}, {"NUM", 6}, {"LIN", 3}, {"ITEM", 10}}, t2);
  file("dups", {{"GRP", 4}, {"NOTE", 20}, {"AMT", 6}}, t3);
  file("nums", {{"VAL", 6}, {"NAME", 10}}, t4);
  // Segments are {start, length} with starts counted from 0. Keys are added in file order, because
  // a key for an earlier file is refused once a later file has one.
  KeySegment k1[] = {{0, 6}};
  ASSERT_EQ(DictAddKey(kItems, 1, k1), kStatusOk);
  // SER, NUM and LIN lie end to end: 0+2=2, 2+6=8, 8+3=11. ITEM therefore starts at 11, where key
  // 2 begins.
  KeySegment k2[] = {{0, 2}, {2, 6}, {8, 3}};
  ASSERT_EQ(DictAddKey(kLines, 3, k2), kStatusOk);
  KeySegment k2b[] = {{11, 10}};
  ASSERT_EQ(DictAddKey(kLines, 1, k2b), kStatusOk);
  KeySegment k3[] = {{0, 4}};
  ASSERT_EQ(DictAddKey(kDups, 1, k3), kStatusOk);
  KeySegment k4[] = {{0, 6}};
  ASSERT_EQ(DictAddKey(kNums, 1, k4), kStatusOk);
  for (uint16_t n = 1; n <= DictFileCount(); ++n) ASSERT_EQ(BufAlloc(n), kStatusOk);
}

// Buffer helpers -----------------------------------------------------------------------------

inline Status Set(uint16_t file, const char* field, const std::string& value) {
  // The mark is taken before the temporary strings are made and restored after the call, so
  // repeated calls do not pile them up.
  uint16_t m = TmpMark(kTmpCurrent);
  Status st = BufFieldSet(file, DictFieldByName(file, P(field)), P(value));
  TmpMark(m);
  return st;
}
inline std::string Get(uint16_t file, const char* field, uint16_t part = kBufCurrent) {
  uint16_t m = TmpMark(kTmpCurrent);
  // The text is copied into a std::string before the mark is restored, since the temporary may not
  // outlive it.
  std::string v = S(BufFieldRaw(file, DictFieldByName(file, P(field)), part));
  TmpMark(m);
  size_t end = v.find_last_not_of(' ');
  size_t begin = v.find_first_not_of(' ');
  // Blanks are cut at both ends and kept inside: "  12 " gives begin 2, end 3 and "12". An
  // all-blank field gives an empty string.
  return end == std::string::npos ? std::string() : v.substr(begin, end - begin + 1);
}
// Unlike Get, this keeps the blanks, so expected keys must be written with their padding.
inline std::string KeyOf(uint16_t file, uint16_t key) {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string v = S(BufKeyValue(file, key));
  TmpMark(m);
  return v;
}
inline std::string Incidents() {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string v = S(DynStrGet(kSlotRuntime, kRtIncidents));
  TmpMark(m);
  return v;
}

// The database ---------------------------------------------------------------------------------

// The fixture's tables are WIN1252: their texts are checked as the runtime stores them.
class Admin : public vntest::PgAdmin {
 public:
  explicit Admin(const std::string& db = "postgres") : PgAdmin(db, "WIN1252") {}
};

// Each test gets its own database and log folder. admin_ works beside the runtime's connection, so
// rows can be checked independently of the code under test.
class DataFileDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    CoreInstall();
    DataInstall();
    DefineDictionary();
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    // The process id keeps test processes running at the same time apart; the DROP below clears a
    // leftover of the same name.
    db_ = "vn_dfl_" + std::to_string(getpid());
    {
      Admin admin;
      admin.Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
      // template0 is needed because PostgreSQL refuses an encoding or locale differing from that
      // of any other template. The C collation sorts by byte value.
      admin.Run("CREATE DATABASE " + db_ + " TEMPLATE template0 ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C'");
    }
    admin_ = std::make_unique<Admin>(db_);
    // The quotes keep the column names in capitals, as the dictionary has them; PostgreSQL would
    // fold them to lower case.
    admin_->Run("CREATE TABLE items (\"CODE\" varchar(6) PRIMARY KEY, \"QTY\" numeric(8), \"TEXT\" varchar(30))");
    admin_->Run("CREATE TABLE lines (\"SER\" varchar(2), \"NUM\" numeric(6), \"LIN\" numeric(3), \"ITEM\" varchar(10))");
    admin_->Run("CREATE UNIQUE INDEX lines_k1 ON lines (\"SER\", \"NUM\", \"LIN\")");
    // No unique index, so rows may share a GRP. The CHECK makes the server itself reject a
    // negative AMT, such as -1, while NULL passes.
    admin_->Run("CREATE TABLE dups (\"GRP\" varchar(4), \"NOTE\" varchar(20), \"AMT\" numeric(6) CHECK (\"AMT\" >= 0))");
    admin_->Run("CREATE TABLE nums (\"VAL\" numeric(6), \"NAME\" varchar(10))");
    char folder[] = "/tmp/dfltestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    MsgLogStart(P(folder_ + "/sql.log"));
    VarSysSet(kSysTrace, 6);
    ASSERT_EQ(sqlConnect(P(host_), P(db_), P(std::string("postgres")), kStrEmpty, 0), kStatusOk) << Incidents();
  }
  void TearDown() override {
    // Files are closed while the connection and the dictionary still exist; DictFileCount would
    // give 0 after DictReset.
    for (uint16_t f = 1; f <= DictFileCount(); ++f) DataFileClose(f);
    while (DynStrCount(kSlotOpenSets) > 0) DynStrPop(kSlotOpenSets);
    sqlDisconnectAll();
    admin_.reset();
    {
      // A database cannot be dropped from a connection to itself, so admin_ is released first and
      // this one uses "postgres".
      Admin admin;
      admin.Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    }
    std::system(("rm -rf " + folder_).c_str());
    VarSysSet(kSysAuxStat, 0);
    VarSysSet(kSysSysCompat, 0);
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  // Returns the whole log unchanged, or an empty string if it cannot be opened.
  std::string Log() {
    std::ifstream in(folder_ + "/sql.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void ClearLog() { std::ofstream(folder_ + "/sql.log", std::ios::binary | std::ios::trunc); }
  // Overlapping matches count, as the search resumes one character further on: "aa" occurs twice
  // in "aaa". An empty what gives the text's length plus one.
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string host_, db_, folder_;
  std::unique_ptr<Admin> admin_;
};

}  // namespace dftest
}  // namespace rt

// The demo company in the private server for the accounting natives' database tests: the
// sample dictionary, a company database built from it with the demo seed loaded, the runtime's
// data doors and the accounting natives registered.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "programs/accounting/acaccount.h"
#include "programs/accounting/acshell.h"
#include "programs/accounting/acstlist.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"

namespace actest {

using rt::Status;
using rt::dftest::Admin;
using vntest::P;
using vntest::S;

// The application folder gives the fixture both its dictionary and COSEED.SQL. SetUp loads the
// dictionary, builds a company database from it, seeds that through an admin session and only then
// connects the runtime. Tests fill record buffers with SetField, run natives through Eval and
// compare the outcome with Field or with SELECTs on admin_.
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
// Dictionary file numbers, as the Buf and DataFile calls take them.
inline constexpr uint16_t kCompany = 3, kRegistry = 6, kEntries = 9, kPeriods = 10;

// Binary mode keeps the bytes as stored. A path that cannot be opened gives an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AcDemoDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessStart();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::MsgTablesInstall(&ac::AcMsgTables());
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/acdemoXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("TEMP", folder_.c_str(), 1);
    // The process id keeps test processes running at the same time on one server out of each
    // other's database.
    db_ = "vn_acdemo_" + std::to_string(getpid());
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(ac::kAcAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kApp)), rt::kStatusOk);
    ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    admin_ = std::make_unique<Admin>(db_);
    admin_->Run(ReadFile(kApp + "/COSEED.SQL"));
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    // File numbers start at 1, so the bound is inclusive.
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_TRUE(rt::VarAccumEnsure(P("_#(")));
    ASSERT_EQ(ac::AcStatMoveRegister(), rt::kStatusOk);
    ac::AcNativesRegister();
    // Taken last: TearDown goes back to this point.
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    ac::AcAccountReset();
    ac::StGetListReset();
    rt::TmpMark(mark_);
    rt::DynStrPopTo(rt::kSlotRelUpdate, 0);
    rt::sqlDisconnectAll();
    // The admin session ends before the drop. The DROP runs from the postgres database because
    // PostgreSQL refuses to drop the database a session is connected to, and FORCE ends sessions
    // still open on it.
    admin_.reset();
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    std::system(("rm -rf " + folder_).c_str());
    rt::MsgTablesInstall(nullptr);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }

  // Evaluates an expression; its status and its value as text (a number in its text form).
  struct Result {
    Status status;
    // Stays empty for any status other than string or number, so check status first where an empty
    // string is a valid value.
    std::string text;
  };
  static Result Eval(const std::string& expr) {
    // The argument stack must be as deep afterwards as before, also when the expression is
    // refused.
    const uint16_t depth = rt::DynStrCount(rt::kSlotArgs);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Result r{rt::ExpEvaluate(P(expr)), ""};
    // The value is copied into r.text before the temporaries are released below.
    if (r.status == rt::kExpString) r.text = S(rt::TmpTop());
    if (r.status == rt::kExpNumber) r.text = S(rt::NumToText(vntest::TopNumber()));
    rt::TmpMark(m);
    EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), depth) << expr;
    return r;
  }
  static std::string Field(uint16_t file, const char* name) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    std::string v = S(rt::StrTrim(rt::BufFieldText(file, rt::DictFieldByName(file, P(name))), rt::kTrimBoth));
    rt::TmpMark(m);
    return v;
  }
  // A failed ASSERT here returns from this helper only; the calling test runs on, marked as
  // failed.
  static void SetField(uint16_t file, const char* name, const std::string& value) {
    ASSERT_EQ(rt::BufFieldSet(file, rt::DictFieldByName(file, P(name)), P(value)), rt::kStatusOk) << name;
  }
  // Normalises a number text of the server or the runtime to the runtime's form.
  static std::string Num(const std::string& text) { return S(rt::NumToText(rt::NumFromText(P(text)))); }

  std::string host_, db_, folder_;
  // A session apart from the runtime's, so its SELECTs see only what the runtime has committed.
  std::unique_ptr<Admin> admin_;
  uint16_t mark_ = 0;
};

}  // namespace actest

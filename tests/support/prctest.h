// A fixture for the suites that compile and run procedures: a fresh variable store per test,
// the expression tables, the headless platform, the statement layers and
// the procedure fixtures as the default folder; the temporary stack is given back after each
// test. A test may also work in a scratch folder of its own, removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "support/rttest.h"

namespace vntest {

// The folder of the procedure fixtures.
inline std::string PrcFixtures() { return std::string(VN_FIXTURES_DIR) + "/prc"; }

class ProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ExpInit();
    plat::HeadlessStart();
    rt::ExecChainReset();
    rt::ExecLayersRegister();
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(PrcFixtures()));
    rt::ErrSet(2, 0, 0, 0);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    if (!dir_.empty()) {
      std::filesystem::current_path(oldCwd_);
      std::filesystem::remove_all(dir_);
    }
    rt::VarStoreFree();
  }

  // Makes a fresh folder /tmp/<prefix>XXXXXX the working folder until the test ends.
  void EnterScratchDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    oldCwd_ = std::filesystem::current_path();
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }

  static std::string Incidents() { return std::string(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents))); }
  // The value of an expression as text (numbers with no trailing zeros, 0 as "").
  static std::string Val(const char* expr) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    std::string v(rt::StrView(rt::ExpEvalStr(P(expr))));
    rt::TmpMark(m);
    return v;
  }
  // Compiles and runs a procedure text; the compile must succeed.
  static rt::Status Run(const std::string& source, uint16_t flags = rt::kPrcRunRestore) {
    rt::CompiledProc proc{};
    rt::Status st = rt::PrcCompileText(P(source), &proc);
    EXPECT_EQ(st, rt::kStatusOk) << source;
    if (st != rt::kStatusOk) return st;
    st = rt::PrcRun(proc, flags);
    rt::PrcDiscard(&proc, rt::kPrcOwner);
    return st;
  }
  static void Set(const char* statement) { ASSERT_EQ(rt::ExpExecStmt(P(statement)), rt::kStatusOk) << statement; }

  std::string dir_;  // the scratch folder, if the test entered one
  std::filesystem::path oldCwd_;
  uint16_t mark_ = 0;
};

}  // namespace vntest

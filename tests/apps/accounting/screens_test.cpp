// The screens of the accounting application, loaded with its dictionary as an open loads them:
// every field shows a field of the screen's own file under that field's name, type and length
// (or is one of the screen's own unbound fields), no data field is shown twice, and the fields
// of the file's first key come first, first in the editing order too, as a maintenance window
// reads by them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/data/dict.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/screen.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr int16_t kCode = 1;  // every screen of the application is in section 01

struct ScreenCase {
  const char* name;
  uint8_t file;
  bool namedAsFields;                // its names are those of the data fields
  std::vector<std::string> unbound;  // the screen's own fields, bound to no file
};

const std::vector<ScreenCase> kScreens = {
    {"COCON", 1, true, {}},
    {"COOPE", 2, true, {}},
    {"COEMP", 3, true, {}},
    {"COIVA", 4, true, {}},
    {"COBAN", 5, true, {}},
    // An entry screen: its fields are named as variables.
    {"COREG", 6, false, {"_TOTAL#", "_OK#"}},
    {"COACC", 8, true, {}},
};

class AccountingScreensTest : public vntest::ScreenTest {
 protected:
  AccountingScreensTest() : vntest::ScreenTest(kApp) {}
  void SetUp() override {
    vntest::ScreenTest::SetUp();
    ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk) << Incidents();
  }
  void TearDown() override {
    EXPECT_EQ(DictReset(), kStatusOk);
    vntest::ScreenTest::TearDown();
  }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }

  // Loads a screen as an open does: its parameter section stacked, its screen file read, the
  // screen built (the data file from FILEDEF$).
  static Status Load(const std::string& name) {
    const std::string key = name + std::to_string(kCode);
    uint16_t m = TmpMark(kTmpCurrent);
    ParmLoadOrEmpty(ScreenFileFind(P(name), kModulePpn), kScreenParmLayout, kCode);
    ScreenLayoutFromParams(80, 24);
    std::vector<ScreenFieldDef> fields(kScreenMaxFields);
    uint16_t count = 0;
    Status s = ScreenFileRead(ScreenFileFind(P(name), kModuleScreen), kCode, 0, fields.data(), kScreenMaxFields,
                              nullptr, &count);
    if (s == kStatusOk) s = ScreenBuild(fields.data(), count, P(key), 0, 0);
    ParmUnload();
    TmpMark(m);
    return s;
  }
  static std::string FieldName(const ScreenFieldDef& f) {
    return S(ScreenTextSlice(static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreen)), f.fd));
  }
};

TEST_F(AccountingScreensTest, EveryScreenFileOfTheApplicationHasACase) {
  std::set<std::string> named;
  for (const ScreenCase& c : kScreens) named.insert(c.name);
  for (const auto& entry : std::filesystem::directory_iterator(kApp)) {
    if (entry.path().extension() != ".PAN") continue;
    EXPECT_TRUE(named.count(entry.path().stem().string())) << entry.path() << " is not checked below";
  }
}

TEST_F(AccountingScreensTest, FieldsShowTheirFilesFieldsWithTheKeyFirst) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.name);
    ScreenResetAll();
    ASSERT_EQ(Load(c.name), kStatusOk) << Incidents();
    const ScreenRecord screen = ScreenCurrent();
    EXPECT_EQ(screen.file, c.file);
    ASSERT_GT(screen.fieldCount, 0);

    std::set<uint16_t> shown;
    std::vector<std::string> unbound;
    for (uint16_t i = 1; i <= screen.fieldCount; ++i) {
      const ScreenFieldDef f = ScreenFieldAt(i);
      const std::string name = FieldName(f);
      SCOPED_TRACE(name);
      EXPECT_EQ(f.status, kStatusOk);
      if (f.file == 0) {
        unbound.push_back(name);
        continue;
      }
      EXPECT_EQ(f.file, c.file);
      ASSERT_GE(f.field, 1);
      ASSERT_LE(f.field, DictFieldCount(c.file));
      if (c.namedAsFields) {
        EXPECT_EQ(S(DictFieldName(c.file, f.field)), name);
      }
      EXPECT_EQ(f.type, DictFieldType(c.file, f.field));
      EXPECT_EQ(f.length, DictFieldLength(c.file, f.field));
      EXPECT_TRUE(shown.insert(f.field).second) << "shown twice";
      EXPECT_LE(f.column + f.displayWidth - 1, 80) << "beyond the screen's right edge";
    }
    EXPECT_EQ(unbound, c.unbound);

    uint16_t keyFields[8];
    uint16_t keyCount = 0;
    ASSERT_EQ(DictKeyFields(c.file, 1, keyFields, &keyCount), kStatusOk);
    ASSERT_GT(keyCount, 0);
    ASSERT_LE(keyCount, screen.fieldCount);
    for (uint16_t k = 0; k < keyCount; ++k) {
      const ScreenFieldDef f = ScreenFieldAt(static_cast<uint16_t>(k + 1));
      EXPECT_EQ(f.file, c.file) << "key field " << k + 1;
      EXPECT_EQ(f.field, keyFields[k]) << "key field " << k + 1;
      EXPECT_EQ(f.editOrder, k + 1) << "key field " << k + 1;
    }
  }
}

TEST_F(AccountingScreensTest, TwoFieldsNeverShareACell) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.name);
    ScreenResetAll();
    ASSERT_EQ(Load(c.name), kStatusOk) << Incidents();
    const ScreenRecord screen = ScreenCurrent();
    std::set<std::pair<uint16_t, uint16_t>> cells;
    for (uint16_t i = 1; i <= screen.fieldCount; ++i) {
      const ScreenFieldDef f = ScreenFieldAt(i);
      for (uint16_t col = f.column; col < f.column + f.displayWidth; ++col) {
        EXPECT_TRUE(cells.insert({f.row, col}).second) << FieldName(f) << " at row " << f.row << " column " << col;
      }
    }
  }
}

}  // namespace

// The screens of the accounting application, loaded with its dictionary as an open loads them:
// every field shows a field of the screen's own file under that field's name, type and length
// (or is one of the screen's own unbound fields), no data field is shown twice, the fields of
// the file's first key come first, first in the editing order too, as a maintenance window reads
// by them, and no label or field is drawn over another.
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

std::vector<std::string> gLabels;  // the label bodies of the screen loaded last
Status RecordLabel(StrPair body) {
  gLabels.push_back(S(body));
  return kStatusOk;
}

struct ScreenCase {
  const char* name;
  uint8_t file;
  bool namedAsFields;                // its names are those of the data fields
  std::vector<std::string> unbound;  // the screen's own fields, bound to no file
  uint16_t twice = 0;                // a data field shown both in the header and in the lines
  int16_t code = kCode;              // the section of the screen file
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
    // A document: the entry's text in the header (CTEXT) and each line's text (TEXT) are the
    // same data field of the header record and of the line records.
    {"COASI", 11, false, {}, 7},
    // Accept screens of processes: their fields are the process's own, bound to no file.
    {"COPRO", 0, false, {"_FINI$", "_FFIN$"}},
    {"COPRO", 0, false, {"_FINI$", "_FFIN$", "_LENT#"}, 0, 2},
    // The entries of the menu: header fields and line fields of the entry lines themselves.
    {"COAPU", 9, true, {}},
};

class AccountingScreensTest : public vntest::ScreenTest {
 protected:
  AccountingScreensTest() : vntest::ScreenTest(kApp) {}
  void SetUp() override {
    vntest::ScreenTest::SetUp();
    gLabels.clear();
    ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk) << Incidents();
  }
  void TearDown() override {
    EXPECT_EQ(DictReset(), kStatusOk);
    vntest::ScreenTest::TearDown();
  }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }

  // Loads a screen as an open does: its parameter section stacked, its screen file read, the
  // screen built (the data file from FILEDEF$).
  static Status Load(const std::string& name, int16_t code = kCode) {
    const std::string key = name + std::to_string(code);
    uint16_t m = TmpMark(kTmpCurrent);
    ParmLoadOrEmpty(ScreenFileFind(P(name), kModulePpn), kScreenParmLayout, code);
    ScreenLayoutFromParams(80, 24);
    std::vector<ScreenFieldDef> fields(kScreenMaxFields);
    uint16_t count = 0;
    Status s = ScreenFileRead(ScreenFileFind(P(name), kModuleScreen), code, 0, fields.data(), kScreenMaxFields,
                              &RecordLabel, &count);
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
    ASSERT_EQ(Load(c.name, c.code), kStatusOk) << Incidents();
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
      EXPECT_TRUE(shown.insert(f.field).second || f.field == c.twice) << "shown twice";
      EXPECT_LE(f.column + f.displayWidth - 1, 80) << "beyond the screen's right edge";
    }
    EXPECT_EQ(unbound, c.unbound);
    if (c.file == 0) continue;  // no file, no key to lead

    uint16_t keyFields[kDictMaxSegments];
    uint16_t keyCount = 0;
    ASSERT_EQ(DictKeyFields(c.file, 1, keyFields, &keyCount), kStatusOk);
    // A document's line number is no field of its screen: the key fields are the header part.
    if (keyCount > 1 && keyFields[keyCount - 1] == DictLineField(c.file)) --keyCount;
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

TEST_F(AccountingScreensTest, NoTwoLabelsOrFieldsShareACell) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.name);
    ScreenResetAll();
    gLabels.clear();
    ASSERT_EQ(Load(c.name, c.code), kStatusOk) << Incidents();
    const ScreenRecord screen = ScreenCurrent();
    std::set<std::pair<uint16_t, uint16_t>> cells;
    auto take = [&](uint16_t row, uint16_t column, uint16_t width, const std::string& what) {
      for (uint16_t col = column; col < column + width; ++col) {
        EXPECT_TRUE(cells.insert({row, col}).second) << what << " at row " << row << " column " << col;
      }
    };
    for (uint16_t i = 1; i <= screen.fieldCount; ++i) {
      const ScreenFieldDef f = ScreenFieldAt(i);
      take(f.row, f.column, f.displayWidth, FieldName(f));
    }
    // A label body: its kind digit, row and column (two digits each), then its text; the one at
    // row 1, column 1 that begins with "<" is the window's caption.
    ASSERT_FALSE(gLabels.empty());
    for (const std::string& body : gLabels) {
      ASSERT_GE(body.size(), 5u) << body;
      const std::string text = body.substr(5);
      if (body.compare(1, 4, "0101") == 0 && !text.empty() && text[0] == '<') continue;
      take(static_cast<uint16_t>(std::stoi(body.substr(1, 2))), static_cast<uint16_t>(std::stoi(body.substr(3, 2))),
           static_cast<uint16_t>(text.size()), text);
    }
  }
}

// The label on a field's row, left of it, says what the field holds.
TEST_F(AccountingScreensTest, TheLabelBeforeAFieldSaysWhatItHolds) {
  struct Case {
    const char* screen;
    const char* field;
    const char* label;
  } cases[] = {
      {"COACC", "CODE", "C\xF3" "digo"},
      {"COACC", "NAME", "Nombre"},
      // The account's type (balance sheet, expense, income), not a year.
      {"COACC", "ACC_ID", "Tipo"},
      {"COBAN", "ACCOUNT", "Cuenta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.field);
    ScreenResetAll();
    gLabels.clear();
    ASSERT_EQ(Load(c.screen), kStatusOk) << Incidents();
    const ScreenRecord screen = ScreenCurrent();
    std::string label = "<no field>";
    for (uint16_t i = 1; i <= screen.fieldCount; ++i) {
      const ScreenFieldDef f = ScreenFieldAt(i);
      if (FieldName(f) != c.field) continue;
      label = "<no label>";
      int best = 0;
      for (const std::string& body : gLabels) {
        const int row = std::stoi(body.substr(1, 2));
        const int column = std::stoi(body.substr(3, 2));
        if (row == f.row && column < f.column && column > best) {
          best = column;
          label = body.substr(5);
        }
      }
    }
    EXPECT_EQ(label, c.label);
  }
}

}  // namespace

// The fast-find list of a document window, driven headless over a journal of the private
// server: FND opens the selection screen of FASTFIND$, its bounds and the condition its other
// fields give choose the first entry shown, the place is kept so that PgDn and PgUp go on from
// there within the same bound and condition, and a range without entries says so and keeps the
// selection screen open.
#include "runtime/screens/docfind.h"
#include "runtime/screens/docscreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/pgtest.h"
#include "runtime/screens/docjournal_fixture.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;
using vntest::Trim;

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/docfind";
constexpr uint16_t kJournal = vntest::kDocJournal;
constexpr char kTitle[] = "Buscar asiento";  // the title part of the screen's FASTFIND$
enum Field : int { kDate = 1, kEntry = 2, kText = 3 };

class DocFindDbTest : public vntest::DocJournalTest {
 protected:
  DocFindDbTest() : DocJournalTest(kFixtures, "vn_docfind_") {}
  void SetUp() override {
    DocJournalTest::SetUp();
    if (HasFatalFailure()) return;
    gScreensDoors.movsAcceptEntryRun = &AcceptEntryRun;
    HookRegister(&MovsFastFindHook, kMovsFastFindSlot);
  }
  void TearDown() override {
    HookRegister(nullptr, kMovsFastFindSlot);
    DocJournalTest::TearDown();
  }

  void Open(const char* command = "FFIND;Asientos,1,78,20") {
    ASSERT_EQ(MovsWindowShow(P(command), &window_), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    plat::DrivePump();
    ASSERT_EQ(State(), kMantSearch);
  }
  // FND (F6) with the selection screen's four fields typed (blank ones skipped) and confirmed
  // with its Ok button; then whatever else the script holds.
  static void Find(const std::vector<std::string>& fields, const std::string& after = "") {
    std::string script;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].empty()) script += "TEXT " + fields[i] + "\n";
      if (i + 1 < fields.size()) script += "KEY TAB\n";
    }
    script += "CLICK " + std::to_string(kIdVerbFirst + 100) + "\n" + after;
    ASSERT_TRUE(plat::HeadlessScript(script));
    Page(plat::VK_F1 + 5);
  }
  static std::string Slot(uint16_t n) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(DynStrGet(kSlotRuntime, n));
    TmpMark(m);
    return v;
  }
};

TEST_F(DocFindDbTest, TheListShowsTheFirstEntryOfItsRangeAndPgDnPgUpGoOnWithinIt) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;  // from date, to date, from entry, to entry
    const char* first;                // the entry shown by the find
    const char* place;                // bound and condition kept after the key value
    std::vector<std::pair<uint32_t, const char*>> walk;  // page key, entry shown ("" the end)
  };
  const Case cases[] = {
      {"from a date",
       {"20260106", "", "", ""},
       "20260210 1 Tercero 1",
       ",",
       {{plat::VK_NEXT, "20260301 3 Cuarto 1"}, {plat::VK_NEXT, ""}, {plat::VK_PRIOR, "20260210 1 Tercero 1"}}},
      // The upper date bound holds the whole of its day and nothing after it.
      {"between two dates",
       {"20260105", "20260210", "", ""},
       "20260105 1 Primero 1",
       "20260210,",
       {{plat::VK_NEXT, "20260105 2 Segundo 3"}, {plat::VK_NEXT, "20260210 1 Tercero 1"}, {plat::VK_NEXT, ""}}},
      // Entry bounds become the condition; entries outside them are stepped over both ways.
      {"entries from 2 to 3",
       {"", "", "2", "3"},
       "20260105 2 Segundo 3",
       ",ENTRY{11}>=2&&ENTRY{11}<=3",
       {{plat::VK_NEXT, "20260301 3 Cuarto 1"}, {plat::VK_NEXT, ""}, {plat::VK_PRIOR, "20260105 2 Segundo 3"},
        {plat::VK_PRIOR, ""}}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t boxes = Boxes();
    Find(c.fields);
    EXPECT_EQ(Boxes(), boxes) << LastBox();
    // The selection window is gone and the document window shows the entry as a stored one.
    EXPECT_EQ(WinStackTop(), window_);
    EXPECT_EQ(Entry(), c.first);
    EXPECT_EQ(State(), kMantEdit);
    EXPECT_EQ(VarSysGet(kSysDocSt) & 3, 3);
    EXPECT_EQ(DataFilePageLevel(kJournal), 0);
    // What the walk compares and where it starts.
    EXPECT_EQ(Slot(kRtAcceptSpec), kTitle);
    const std::string place = Slot(kRtAcceptValues);
    EXPECT_EQ(place.substr(0, 2), "1,");
    EXPECT_EQ(place.substr(place.size() - std::string(c.place).size()), c.place) << place;
    Back();
    for (const auto& [vk, entry] : c.walk) {
      SCOPED_TRACE(std::string(vk == plat::VK_NEXT ? "PgDn to " : "PgUp to ") + entry);
      const size_t before = Boxes();
      Page(vk);
      if (*entry == '\0') {
        EXPECT_EQ(Boxes(), before + 1);
        EXPECT_EQ(LastBox(), Msg("0023", 2));
        EXPECT_EQ(State(), kMantSearch);
        continue;
      }
      EXPECT_EQ(Boxes(), before) << LastBox();
      EXPECT_EQ(Entry(), entry);
      Back();
    }
  }
}

TEST_F(DocFindDbTest, ARangeWithoutEntriesSaysSoAndKeepsTheSelectionOpen) {
  Open();
  // February after the 10th holds no entry: "Fin de fichero", and the selection screen stays:
  // the Esc after the box cancels it, where in the document window's key fields it would close
  // the window.
  Find({"20260211", "20260228", "", ""}, "OK\nKEY ESC\n");
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(LastBox(), Msg("0023", 2));
  ASSERT_TRUE(plat::IsWindow(window_));
  EXPECT_EQ(WinStackTop(), window_);
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(VarSysGet(kSysDocSt), 0);
  // Other bounds then find the March entry.
  Find({"20260211", "20260331", "", ""});
  EXPECT_EQ(Boxes(), 1u) << LastBox();
  EXPECT_EQ(Entry(), "20260301 3 Cuarto 1");
}

TEST_F(DocFindDbTest, ACancelledSelectionReadsNothing) {
  Open();
  Find({"20260105", "", "", ""});
  ASSERT_EQ(Entry(), "20260105 1 Primero 1");
  Back();
  const std::string place = Slot(kRtAcceptValues);
  ASSERT_TRUE(plat::HeadlessScript("TEXT 20260301\nKEY ESC\n"));
  Page(plat::VK_F1 + 5);
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(VarSysGet(kSysDocSt), 0);
  EXPECT_EQ(Slot(kRtAcceptValues), place);
  EXPECT_EQ(Slot(kRtAcceptSpec), kTitle);
  EXPECT_EQ(Boxes(), 0u) << LastBox();
}

}  // namespace

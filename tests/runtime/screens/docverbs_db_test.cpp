// The fast find's walk in a document window, driven headless over a journal of the private
// server: with the list a fast find left behind (its title and where it stands), PgDn and PgUp in
// the key fields show the next and the previous entry within the list's bound and condition,
// the end of the list says so and keeps the entry shown, a list of another screen is not
// walked, the lines state ignores the keys, and a key field with its own page action runs that.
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
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/scrwin.h"
#include "support/pgtest.h"
#include "runtime/screens/docjournal_fixture.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;
using vntest::Trim;

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/docverbs";
constexpr uint16_t kJournal = vntest::kDocJournal;
constexpr char kTitle[] = "Buscar asiento";  // the title part of the screen's FASTFIND$
enum Field : int { kDate = 1, kEntry = 2, kText = 3 };

class DocVerbsDbTest : public vntest::DocJournalTest {
 protected:
  DocVerbsDbTest() : DocJournalTest(kFixtures, "vn_docverbs_") {}

  void Open(const char* command = "FFIND;Asientos,1,78,20") {
    ASSERT_EQ(MovsWindowShow(P(command), &window_), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
    plat::DrivePump();
    ASSERT_EQ(State(), kMantSearch);
  }
  // What the program's fast-find hook leaves behind after reading an entry's header: the title
  // of the list and "key,key value,bound,condition".
  static void FoundBefore(const char* date, int entry, const std::string& bound, const std::string& condition,
                          const char* title = kTitle) {
    BufClear(kJournal, 0);
    ASSERT_EQ(BufFieldSet(kJournal, DictFieldByName(kJournal, P("DATE")), P(date)), kStatusOk);
    ASSERT_EQ(BufFieldSet(kJournal, DictFieldByName(kJournal, P("ENTRY")), P(std::to_string(entry))), kStatusOk);
    uint16_t m = TmpMark(kTmpCurrent);
    const std::string key = S(BufKeyValue(kJournal, 1));
    TmpMark(m);
    ASSERT_EQ(DynStrSet(kSlotRuntime, kRtAcceptSpec, P(title)), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotRuntime, kRtAcceptValues, P("1," + key + "," + bound + "," + condition)), kStatusOk);
  }
};

TEST_F(DocVerbsDbTest, PgDnAndPgUpWalkTheListByKeyBoundAndCondition) {
  struct Step {
    uint32_t vk;
    const char* entry;  // shown afterwards; "" when the walk ended and the key fields stay
  };
  struct Case {
    const char* name;
    const char* date;
    int entry;
    const char* bound;
    const char* condition;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"whole file",
       "20260105",
       1,
       "",
       "",
       {{plat::VK_NEXT, "20260105 2 Segundo 3"},
        {plat::VK_NEXT, "20260210 1 Tercero 1"},
        {plat::VK_NEXT, "20260301 3 Cuarto 1"},
        {plat::VK_NEXT, ""},
        {plat::VK_PRIOR, "20260210 1 Tercero 1"},
        {plat::VK_PRIOR, "20260105 2 Segundo 3"},
        {plat::VK_PRIOR, "20260105 1 Primero 1"},
        {plat::VK_PRIOR, ""}}},
      // The list ends at its bound; backwards it runs to the file's start.
      {"bounded",
       "20260105",
       2,
       "20260210",
       "",
       {{plat::VK_NEXT, "20260210 1 Tercero 1"}, {plat::VK_NEXT, ""}, {plat::VK_PRIOR, "20260105 2 Segundo 3"}}},
      // Entries the condition leaves out are stepped over both ways.
      {"condition",
       "20260105",
       1,
       "",
       "ENTRY{11}<>2",
       {{plat::VK_NEXT, "20260210 1 Tercero 1"},
        {plat::VK_NEXT, "20260301 3 Cuarto 1"},
        {plat::VK_PRIOR, "20260210 1 Tercero 1"},
        {plat::VK_PRIOR, "20260105 1 Primero 1"}}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoundBefore(c.date, c.entry, c.bound, c.condition);
    std::string shown;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(std::string(s.vk == plat::VK_NEXT ? "PgDn to " : "PgUp to ") + s.entry);
      const size_t boxes = Boxes();
      Page(s.vk);
      if (*s.entry == '\0') {
        // The end of the list: "Fin de fichero", nothing read, still in the key fields.
        EXPECT_EQ(Boxes(), boxes + 1);
        EXPECT_EQ(LastBox(), Msg("0023", 2));
        EXPECT_EQ(State(), kMantSearch);
        EXPECT_EQ(DataFilePageLevel(kJournal), 0);
        continue;
      }
      EXPECT_EQ(Boxes(), boxes) << LastBox();
      EXPECT_EQ(Entry(), s.entry);
      // The entry is loaded as a stored one, its page result closed.
      EXPECT_EQ(State(), kMantEdit);
      EXPECT_EQ(VarSysGet(kSysDocSt) & 3, 3);
      EXPECT_NE(FlagBits(WinCurrent().flags) & kDocFlagExists, 0);
      EXPECT_EQ(DataFilePageLevel(kJournal), 0);
      Back();
    }
  }
}

TEST_F(DocVerbsDbTest, AListOfAnotherScreenIsNotWalked) {
  Open();
  // What another accept screen left behind: its own title, a place in this file.
  FoundBefore("20260105", 1, "", "", "Otra lista");
  Page(plat::VK_NEXT);
  EXPECT_EQ(Boxes(), 0u) << LastBox();
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(Shown(kText), "");
  EXPECT_EQ(VarSysGet(kSysDocSt), 0);
  // A place that names no key of the file is no list either.
  ASSERT_EQ(DynStrSet(kSlotRuntime, kRtAcceptSpec, P(kTitle)), kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotRuntime, kRtAcceptValues, P("9,20260105    1   ,,")), kStatusOk);
  Page(plat::VK_NEXT);
  EXPECT_EQ(Boxes(), 0u) << LastBox();
  EXPECT_EQ(VarSysGet(kSysDocSt), 0);
}

TEST_F(DocVerbsDbTest, ThePageKeysDoNothingInTheLines) {
  Open();
  FoundBefore("20260105", 1, "", "");
  Page(plat::VK_NEXT);
  ASSERT_EQ(Entry(), "20260105 2 Segundo 3");
  const std::string kept = S(DynStrGet(kSlotRuntime, kRtAcceptValues));
  // Into the lines: the verbs of the list are not theirs.
  WinRecordAt(kWinRecCurrent)->recordState = kMantLines;
  for (uint8_t verb : {kMantVerbTop, kMantVerbPrv, kMantVerbNxt, kMantVerbBot}) {
    SCOPED_TRACE(static_cast<int>(verb));
    EXPECT_EQ(MovsVerbMove(KeyCodeMake(kActVerb, verb)), kStatusOk);
    EXPECT_EQ(Entry(), "20260105 2 Segundo 3");
    EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtAcceptValues)), kept);
  }
  EXPECT_EQ(Boxes(), 0u) << LastBox();
}

TEST_F(DocVerbsDbTest, AKeyFieldWithItsOwnPageActionRunsItInstead) {
  // Code 02: the entry number's page keys refresh the header text (UPDFIELDS$, PERFORM$).
  Open("FFIND;Asientos,2,78,20");
  ASSERT_EQ(ExpExecStmt(P("PA#=0")), kStatusOk);
  FoundBefore("20260105", 1, "", "");
  ASSERT_EQ(ScreenFieldCurrentSet(kEntry), kStatusOk);
  ASSERT_EQ(WinCurrent().currentField, kEntry);
  Page(plat::VK_NEXT);
  EXPECT_EQ(ExpEvalInt(P("PA#")), 1);  // the field's own action ran once
  EXPECT_EQ(VarSysGet(kSysDocSt), 0);   // and no entry of the list was read
  EXPECT_EQ(State(), kMantSearch);
  EXPECT_EQ(Boxes(), 0u) << LastBox();
  // The date field has no page action of its own: there the list is walked.
  ASSERT_EQ(ScreenFieldCurrentSet(kDate), kStatusOk);
  Page(plat::VK_NEXT);
  EXPECT_EQ(Shown(kText), "Segundo");
}


TEST_F(DocVerbsDbTest, ThePlaceAFastFindLeftIsReadByTheKeysWidth) {
  // The journal's key 1 is DATE (8), ENTRY (5), N_LINE (3): 16 characters.
  const struct {
    const char* text;
    bool valid;
    uint16_t key;
    const char* value;
    const char* bound;
    const char* condition;
  } cases[] = {
      {"1,20260105    1   ,20260210,ENTRY{11}<>2", true, 1, "20260105    1   ", "20260210", "ENTRY{11}<>2"},
      // A condition with commas of its own keeps them.
      {"1,20260105    1   ,,FILEREL(11;1;8;0)==0,X", true, 1, "20260105    1   ", "", "FILEREL(11;1;8;0)==0,X"},
      // A key value with a comma at the key's width is read whole.
      {"1,2026,105    1   ,9,", true, 1, "2026,105    1   ", "9", ""},
      // A shorter value ends at the next comma; nothing after it is an empty bound and condition.
      {"1,20260105", true, 1, "20260105", "", ""},
      {"2,43000001202601050000", true, 2, "43000001202601050000", "", ""},
      {"9,20260105    1   ,,", false, 0, "", "", ""},  // no key 9
      {"0,20260105,,", false, 0, "", "", ""},
      {"x,20260105,,", false, 0, "", "", ""},
      {",20260105,,", false, 0, "", "", ""},
      {"1", false, 0, "", "", ""},
      {"", false, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MovsFastFindPlace place;
    ASSERT_EQ(MovsFastFindPlaceOf(kJournal, c.text, &place), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(place.key, c.key);
    EXPECT_EQ(place.value, c.value);
    EXPECT_EQ(place.bound, c.bound);
    EXPECT_EQ(place.condition, c.condition);
  }
}

}  // namespace

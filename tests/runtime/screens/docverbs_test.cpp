// The window side of document screens that needs no window: the status line's mode text and
// line counter, the column titles of the lines grid from a screen file's text lines (a table of
// layouts and the journal entry screen of the sample application), and the find verb without
// its accept command runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/screensdoors.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

class DocVerbsTest : public vntest::RuntimeTest {
 protected:
  void TearDown() override {
    MovsReset();
    RuntimeTest::TearDown();
  }
};

TEST_F(DocVerbsTest, ModeTextFollowsTheWindowFlags) {
  struct Case {
    uint8_t mode;
    uint16_t flags;
    const char* expected;
  } cases[] = {
      {kGridModeDocument, 0, "Nueva alta/Impresi\xF3n Desact."},
      {kGridModeDocument, kDocFlagExists | kDocFlagLoaded, "Modificaci\xF3n/Impresi\xF3n Desact."},
      {kGridModeDocument, kDocFlagExists | kDocFlagPrint, "Modificaci\xF3n/Impresi\xF3n Activada"},
      // Consultation only wins over an existing document.
      {kGridModeDocument, kDocFlagExists | kDocFlagConsult, "Solo Consulta/Impresi\xF3n Desact."},
      {kGridModeNavigation, 0, "Modo Inserci\xF3n"},
      {kGridModeNavigation, kDocFlagLoaded | kDocFlagPrint, "Modo Mantenimiento"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(MovsModeText(c.mode, c.flags)), c.expected);
    TmpMark(m);
  }
}

TEST_F(DocVerbsTest, LineCounterLosesItsBlanksWhenLong) {
  struct Case {
    uint16_t row, rows;
    const char* expected;
  } cases[] = {{1, 3, " 1 / 3"}, {12, 3, " 12 / 3"}, {12, 40, "12/40"}, {100, 100, "100/100"}};
  for (const Case& c : cases) EXPECT_EQ(MovsLineCounterText(c.row, c.rows), c.expected);
}

TEST_F(DocVerbsTest, ColumnTitlesAreCutOverTheLineFields) {
  struct Case {
    const char* what;
    std::vector<MovsTitleText> texts;
    std::vector<MovsTitleField> fields;
    const char* expected;
  } cases[] = {
      {"one title over each field",
       {{6, 2, "Cuenta   Debe           Haber"}},
       {{2, 8}, {11, 14}, {26, 14}},
       "Cuenta,Debe,Haber"},
      // A title longer than its field's span runs on to its first blank, and the next column
      // starts after it.
      {"long title",
       {{6, 2, "Descripcion Importe"}},
       {{2, 6}, {14, 8}},
       "Descripcion,Importe"},
      // Lines of other rows are not titles; two pieces on the title row are laid side by side.
      {"pieces and other rows",
       {{5, 2, "Nada"}, {6, 2, "Cod"}, {6, 8, "Nombre"}, {7, 2, "x"}},
       {{2, 6}, {8, 10}},
       "Cod,Nombre"},
      // Only blanks over the first field: its title runs on to the blank after the next text,
      // which leaves nothing for the field under that text.
      {"no text over a field", {{6, 12, "Total"}}, {{2, 10}, {12, 8}}, "Total,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MovsColumnTitlesOf(c.texts, 8, c.fields), c.expected);
  }
}

TEST_F(DocVerbsTest, TheJournalEntryScreenTitlesItsLineColumns) {
  const std::string file = std::string(VN_SOURCE_DIR) + "/apps/accounting/COASI.PAN";
  std::string titles;
  // The line fields are the fourth to the seventh field of the screen.
  ASSERT_EQ(MovsColumnTitles(P(file), 1, 4, 7, &titles), kStatusOk);
  EXPECT_EQ(titles, "Cuenta,Debe,Haber,Concepto");
  EXPECT_NE(MovsColumnTitles(P(file + ".missing"), 1, 4, 7, &titles), kStatusOk);
}

TEST_F(DocVerbsTest, ASaveWritesOnlyAWholeChangeableDocument) {
  constexpr uint16_t kExists = kDocFlagExists | kDocFlagLoaded;
  struct Case {
    const char* what;
    MovsSaveState state;
    MovsSavePlan plan;
  } cases[] = {
      {"new document", {2, false, 0, true, true, false, false}, MovsSavePlan::kWrite},
      {"changed lines", {2, false, kExists, true, false, false, false}, MovsSavePlan::kWrite},
      {"no rows", {0, false, kExists, true, true, false, false}, MovsSavePlan::kNoData},
      {"navigation", {3, true, kExists, true, true, false, false}, MovsSavePlan::kSkip},
      {"consultation, changed", {2, false, kExists | kDocFlagConsult, true, false, false, false},
       MovsSavePlan::kConsultChanged},
      {"consultation, record changed", {2, false, kExists | kDocFlagConsult, false, true, true, true},
       MovsSavePlan::kConsultChanged},
      {"consultation, unchanged", {2, false, kExists | kDocFlagConsult, false, false, false, true},
       MovsSavePlan::kSkip},
      {"cut lines", {100, false, kExists, true, false, false, true}, MovsSavePlan::kLinesCut},
      {"cut lines, header only changed", {100, false, kExists, false, true, true, true}, MovsSavePlan::kLinesCut},
      {"header, unchanged", {2, false, kExists, false, false, true, false}, MovsSavePlan::kSkip},
      {"header, record changed", {2, false, kExists, false, true, true, false}, MovsSavePlan::kWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MovsSavePlanOf(c.state), c.plan);
  }
}

Status gFoundFlags = 0, gFoundHook = 0;
std::string gFoundCommand;
Status FakeAcceptEntryRun(StrPair command, uint16_t flags, uint16_t hook) {
  gFoundCommand = S(command);
  gFoundFlags = flags;
  gFoundHook = hook;
  return kStatusOk;
}

TEST_F(DocVerbsTest, FindRunsTheFastFindCommandWithItsFlagsAndHook) {
  // Without a runner the verb fails visibly instead of passing as done.
  EXPECT_EQ(MovsFastFind(P("ASI;Buscar,1")), kStatusFeatureRemoved);
  gScreensDoors.movsAcceptEntryRun = &FakeAcceptEntryRun;
  EXPECT_EQ(MovsFastFind(P("ASI;Buscar,1")), kStatusTrue);
  EXPECT_EQ(gFoundCommand, "ASI;Buscar,1");
  EXPECT_EQ(gFoundFlags, 2);
  EXPECT_EQ(gFoundHook, 8);
}

TEST_F(DocVerbsTest, TheFastFindTitleIsTheWindowCommandsTitle) {
  const struct {
    const char* spec;
    const char* title;
  } cases[] = {
      {"COBUS;Buscar asiento,1", "Buscar asiento"},
      {"COBUS;Buscar asiento,1,40,10", "Buscar asiento"},
      {"COBUS;,1", ""},
      // No title: the screen name followed by its code.
      {"COBUS,1", "COBUS1"},
      {"COBUS,01,40,10", "COBUS01"},
      {"COBUS", "COBUS"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(MovsFastFindTitle(P(c.spec)), c.title);
  }
}

}  // namespace
}  // namespace rt

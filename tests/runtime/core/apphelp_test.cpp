// Help and the menu-file reader: the lines of a menu file with their level changes, inner TABs
// and the end; the About text; the help pages' address; help texts read from help files.
#include "runtime/core/apphelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

std::string Fixture(const char* name) { return std::string(VN_FIXTURES_DIR) + "/menubar/" + name; }

std::vector<std::string> gBrowsed;
// Takes the browser's place, so that no test starts a real one. The address is copied into a
// std::string, which keeps it valid after the call.
int RecordBrowser(StrPair document) {
  gBrowsed.push_back(S(document));
  return 0;
}

class AppHelpTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    AppHelpReset();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    gBrowsed.clear();
    gAppBrowserOpen = &RecordBrowser;
    // Values inherited from the environment would change the first line of the About text and send
    // Help to a site, so each test starts without them.
    plat::EnvUnset(kHelpSiteSetting);
    plat::EnvUnset(kAboutMakerSetting);
    // The id has two parts: the one before the colon names the application's own help file, as in
    // COHELP.HLP, and the one after it ends the address of the help pages.
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:CONTA")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentTitle, P("Contabilidad")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLanguage, P("ES")), kStatusOk);
    // Help files given by name alone, such as AYUDA.HLP, are looked for here.
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(std::string(VN_FIXTURES_DIR) + "/menubar")), kStatusOk);
  }
  void TearDown() override {
    // Environment settings belong to the whole process and would otherwise reach the tests that
    // run later.
    plat::EnvUnset(kHelpSiteSetting);
    plat::EnvUnset(kAboutMakerSetting);
    AppHelpReset();
    plat::WinSystemReset();
    RuntimeTest::TearDown();
  }
  // There must be a box already, since back() on an empty list is undefined; the callers assert
  // that first.
  static const plat::MsgBoxRecord& LastBox() { return plat::HeadlessMessageBoxes().back(); }
};

// The menu-file reader --------------------------------------------------------------------------

TEST_F(AppHelpTest, ReaderGivesEachLineWithItsLevelChangeThenAnEmptyLineThenTheEnd) {
  struct Expected {
    // The change is relative to the line before, not the level itself: lines at levels 0, 1, 1, 2
    // and 0 give 0, 1, 0, 1 and -2.
    int16_t change;
    int16_t end;
    const char* text;
    bool multi;
  };
  const Expected expected[] = {
      {0, 0, "Ficheros", false},
      {1, 0, "Cuentas,MantMain COACC", true},
      // A TAB inside a caption is text; only the leading ones give the level.
      {0, 0, "Con\tTab,PrcExec A.PRC,1", true},
      // Trailing blanks and TABs stay in the text but give no level.
      {1, 0, "Hondo \t", false},
      {-2, 0, "Salir,Exit", true},
      {0, 0, "", false},                 // after the last line: one empty line
      {0, kMenuLineEnd, "", false},      // then the previous line again, with the end signal
      {0, kMenuLineEnd, "", false},
  };
  // What follows the comma is not part of the file name, so the file is still found.
  ASSERT_EQ(AppMenuReadOpen(P(Fixture("READ") + ",ignored")), kStatusOk);
  for (size_t i = 0; i < std::size(expected); ++i) {
    // The line's text is compared before the mark is put back, because it may live in temporary
    // memory.
    uint16_t m = TmpMark(kTmpCurrent);
    MenuLine line = i == 0 ? AppMenuLineParse() : AppMenuReadLine();
    EXPECT_EQ(line.levelChange, expected[i].change) << "line " << i;
    EXPECT_EQ(line.end, expected[i].end) << "line " << i;
    EXPECT_EQ(S(line.text), expected[i].text) << "line " << i;
    EXPECT_EQ(line.multiItem, expected[i].multi) << "line " << i;
    TmpMark(m);
  }
}

TEST_F(AppHelpTest, ReaderOpenFailsWithoutLinesAndResetsTheLevel) {
  // A file without lines and a file that does not exist give the same answer.
  EXPECT_EQ(AppMenuReadOpen(P(Fixture("EMPTY"))), 0xFFFF);
  EXPECT_EQ(AppMenuReadOpen(P(Fixture("NOSUCH"))), 0xFFFF);
  // A second file starts from level 0 again, whatever level the first one ended at.
  ASSERT_EQ(AppMenuReadOpen(P(Fixture("NESTED"))), kStatusOk);
  // These three reads only move the reader on to "Tres" at level 2, so that the next line, at
  // level 3, gives a change of 1. Had that level survived the second open, the first line of READ
  // would give -3.
  AppMenuLineParse();
  AppMenuReadLine();
  AppMenuReadLine();
  EXPECT_EQ(AppMenuReadLine().levelChange, 1);  // "\t\t\tHoja" after "\t\tTres"
  ASSERT_EQ(AppMenuReadOpen(P(Fixture("READ"))), kStatusOk);
  EXPECT_EQ(AppMenuLineParse().levelChange, 0);
}

TEST_F(AppHelpTest, ReaderReadsTheLinesOfAnotherQueue) {
  ASSERT_EQ(DynStrPush(kSlotWindowTexts, P("Uno")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotWindowTexts, P("\tDos,ExpEval A=1")), kStatusOk);
  // The reader now takes its lines from a queue already filled, with no file to open; the level is
  // counted from the TABs in the same way.
  AppMenuReadFrom(kSlotWindowTexts);
  EXPECT_EQ(S(AppMenuLineParse().text), "Uno");
  MenuLine second = AppMenuReadLine();
  EXPECT_EQ(S(second.text), "Dos,ExpEval A=1");
  EXPECT_EQ(second.levelChange, 1);
  // "Dos" was the last line pushed, but the closing empty line is still to come. That line is at
  // level 0, hence its change of -1, and only after it are no lines left.
  EXPECT_TRUE(AppMenuLinesLeft());
  EXPECT_EQ(AppMenuReadLine().levelChange, -1);
  EXPECT_FALSE(AppMenuLinesLeft());
  EXPECT_EQ(AppMenuReadLine().end, kMenuLineEnd);
}

// The About box --------------------------------------------------------------------------------------

TEST_F(AppHelpTest, AboutTextNamesMakerTitleVersionAndFolders) {
  uint16_t m = TmpMark(kTmpCurrent);
  // The argument is the precision, shown between the language and the build in "(ES 2 1700)". The
  // text is copied before the mark is put back.
  const std::string text = S(AppAboutText(P("2")));
  TmpMark(m);
  for (const char* part : {"vn4gl (2017)\r\n", "\r\nContabilidad\r\n", "\r\nVersion 2.20 (ES 2 1700)\r\n",
                           "\r\nEjecutable:", "\r\nCarpeta Def:", "\r\nCarpeta Comun:"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  plat::EnvSet(kAboutMakerSetting, "Hecho en casa");
  m = TmpMark(kTmpCurrent);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix: the
  // setting replaces the maker's name and the year stays.
  EXPECT_EQ(S(AppAboutText(P("2"))).rfind("Hecho en casa (2017)", 0), 0u);
  TmpMark(m);
}

TEST_F(AppHelpTest, HelpWithAnyTextShowsTheAboutBoxWithThePrecision) {
  VarSysSet(kSysPrecis, 4);
  // Even a single blank counts as text; only an empty argument leads to the help pages.
  for (const char* text : {"About", "x", " "}) {
    EXPECT_EQ(AppHelp(P(text)), kStatusOk);
    ASSERT_FALSE(plat::HeadlessMessageBoxes().empty());
    EXPECT_EQ(LastBox().caption, "Acerca de") << text;
    EXPECT_NE(LastBox().text.find("Version 2.20 (ES 4 1700)"), std::string::npos) << LastBox().text;
  }
  EXPECT_TRUE(gBrowsed.empty());
}

// Help pages ---------------------------------------------------------------------------------------------

TEST_F(AppHelpTest, HelpPagesAddressIsJoinedWithSlashes) {
  struct Case {
    const char* site;
    const char* address;
  };
  // A slash at the end of the site is not doubled, and blanks around it are dropped. CONTA comes
  // from the application id.
  const Case cases[] = {
      {"https://ayuda.example", "https://ayuda.example/ftp/help/Windows/CONTA"},
      {"https://ayuda.example/", "https://ayuda.example/ftp/help/Windows/CONTA"},
      {"  http://10.0.0.1:8080  ", "http://10.0.0.1:8080/ftp/help/Windows/CONTA"},
  };
  for (const Case& c : cases) {
    gBrowsed.clear();
    plat::EnvSet(kHelpSiteSetting, c.site);
    EXPECT_EQ(AppHelp(kStrEmpty), kStatusOk);
    ASSERT_EQ(gBrowsed.size(), 1u) << c.site;
    EXPECT_EQ(gBrowsed[0], c.address);
  }
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
}

TEST_F(AppHelpTest, HelpPagesWithoutASiteSayThereAreNone) {
  EXPECT_EQ(AppHelp(kStrEmpty), kStatusOk);
  EXPECT_TRUE(gBrowsed.empty());
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  // The caption is in a single-byte character set, with \xE1 for the accented a. The escape ends
  // there only because the g after it is no hexadecimal digit.
  EXPECT_EQ(LastBox().caption, "P\xE1ginas de Ayuda");
  EXPECT_EQ(LastBox().text, "Pagina de Ayuda no definida");
}

TEST_F(AppHelpTest, HelpWithoutAFamilyWordOpensTheLocalIndexOrSaysThereIsNone) {
  // Without a colon there is no family word to build an address from, so a local index named after
  // the id is looked for: none is found for CO, but TTindex.html is for TT.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO")), kStatusOk);
  EXPECT_EQ(AppHelp(kStrEmpty), kStatusOk);
  EXPECT_TRUE(gBrowsed.empty());
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(LastBox().text, "Pagina de Ayuda no definida");
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("TT")), kStatusOk);
  EXPECT_EQ(AppHelp(kStrEmpty), kStatusOk);
  ASSERT_EQ(gBrowsed.size(), 1u);
  EXPECT_NE(gBrowsed[0].find("TTindex.html"), std::string::npos) << gBrowsed[0];
}

// Without pages to open, Help shows the application's own help file's general text (code 1), so
// that it is never a dead end; only an application without one hears that no pages are defined.
TEST_F(AppHelpTest, HelpWithoutPagesShowsTheHelpFilesGeneralText) {
  struct Case {
    const char* appId;
    const char* caption;
    const char* text;
  };
  const Case cases[] = {
      {"GE:CONTA", "Ayuda general", "Elija una ventana en el men\xFA."},  // no help site
      {"GE", "Ayuda general", "Elija una ventana en el men\xFA."},        // no local index
      {"CO:CONTA", "P\xE1ginas de Ayuda", "Pagina de Ayuda no definida"},  // no COHELP.HLP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appId);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P(c.appId)), kStatusOk);
    // The recorded boxes add up over the cases, so each case checks that exactly one was added.
    const size_t before = plat::HeadlessMessageBoxes().size();
    EXPECT_EQ(AppHelp(kStrEmpty), kStatusOk);
    EXPECT_TRUE(gBrowsed.empty());
    ASSERT_EQ(plat::HeadlessMessageBoxes().size(), before + 1);
    EXPECT_EQ(LastBox().caption, c.caption);
    EXPECT_EQ(LastBox().text, c.text);
  }
  EXPECT_EQ(DynStrCount(kSlotFileLines), 0);
}

// Help texts ----------------------------------------------------------------------------------------------

TEST_F(AppHelpTest, TextFileShowsTheLinesOfOneCode) {
  struct Case {
    const char* entry;
    const char* caption;
    const char* text;
  };
  // An entry is a file name and a code. Code 4 has a caption but no lines, and still gets its box,
  // with an empty text.
  const Case cases[] = {
      {"AYUDA.HLP,3", "Ayuda del campo", "Escriba el codigo de la cuenta.\r\nSegunda linea."},
      {"AYUDA.HLP,4", "Otro", ""},
      // Codes above 100 are four digits wide.
      {"LARGA.HLP,105", "Campo cinco", "Texto largo."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppTextFileShow(P(c.entry)), kStatusOk) << c.entry;
    ASSERT_FALSE(plat::HeadlessMessageBoxes().empty());
    EXPECT_EQ(LastBox().caption, c.caption) << c.entry;
    EXPECT_EQ(LastBox().text, c.text) << c.entry;
  }
  // The help lines are taken off the line queue again.
  EXPECT_EQ(DynStrCount(kSlotFileLines), 0);
}

TEST_F(AppHelpTest, TextFileMissingFileOrCodeIs164) {
  // In turn: no such file, no such code, and a code 5 that must not be taken for the 105 in the
  // same file.
  for (const char* entry : {"NOSUCH.HLP,3", "AYUDA.HLP,9", "LARGA.HLP,5"}) {
    EXPECT_EQ(AppTextFileShow(P(entry)), kStatusFileNotFound) << entry;
  }
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
}

TEST_F(AppHelpTest, HelpFileDefaultsToTheApplicationsHelpFile) {
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(AppHelpFile(kStrEmpty)), "");  // no COHELP.HLP in the folder
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("AY")), kStatusOk);
  // "AYHELP.HLP" is not there either, but "AYUDA.HLP" is found by its name.
  EXPECT_EQ(S(AppHelpFile(kStrEmpty)), "");
  // The answer is checked only for containing the name, since the folder in front of it depends on
  // where the fixtures are.
  EXPECT_NE(S(AppHelpFile(P("AYUDA.HLP"))).find("AYUDA.HLP"), std::string::npos);
  TmpMark(m);
}

TEST_F(AppHelpTest, HelpFolderTakesTheLanguageInLowerCase) {
  // The %s stands for the language, which SetUp stored as "ES" and which comes out as "es".
  EXPECT_EQ(AppHelpFolderSet(P("C:\\AYUDA\\%s")), kStatusOk);
  EXPECT_EQ(S(DynStrGet(kSlotIdentity, kIdentHelpFolder)), "C:\\AYUDA\\es");
}

}  // namespace
}  // namespace rt

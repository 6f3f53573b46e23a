// Messages: built-in texts, message files and their fallbacks, languages, message boxes
// answered headless, the log file, dated log entries and the assertion.
#include "runtime/core/msg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/headless.h"
#include "platform/winmsg.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/msgtext_runtime.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace {

using rt::StrPair;
using rt::StrView;

// Drives message lookup, message boxes and logs against real files in a temporary folder. Lookups
// go through a message file chosen by folder and language, which is loaded once and cached, and
// fall back to built-in tables or to a default given after the code. Changing folder or language
// therefore has to be followed by forgetting the file. Boxes are answered by a headless platform
// layer that takes queued answers and records what was shown. The stores are shared by all tests,
// so the fixture resets the entries they depend on.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
// The length comes from strlen, so a text with a zero byte inside would be cut there; such a text
// needs the overload for strings.
StrPair P(const char* s) { return StrPair{s, static_cast<uint16_t>(std::strlen(s))}; }

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/msg";

// Each test works in its own empty folder, which is also the current one, because logs with
// relative names land there. The stores are created once and kept, so leftovers such as incidents,
// the log name and the application id are set again here.
class MsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rt::MemCreated()) {
      ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);  // string slots, blocks and system variables
    }
    plat::HeadlessStart();
    // mkdtemp replaces the X letters in place, so the template has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/vn_msg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    rt::ErrSet(2, 0, 0, 0);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    rt::DynStrSet(rt::kSlotRuntime, rt::kRtLogFile, rt::kStrEmpty);
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P("COXRTV58B:Pilvaron"));
    // The folder holds no message file at this point, so a test that does nothing more sees the
    // built-in texts.
    UseFolder(dir_, "");
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    // The process leaves the folder before it is deleted; otherwise the next test would start in a
    // directory that no longer exists and getcwd would fail.
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    rt::MsgFileForget();
  }

  // A new run whose default folder is folder and whose language is language ("" for none).
  static void UseFolder(const std::string& folder, const char* language) {
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(folder));
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P(language));
    // This comes last: the file is tried on the next lookup, which then already finds the new
    // folder and language.
    rt::MsgFileForget();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next lookup reads it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    // A missing file reads as an empty string, so a test fails on the comparison and not here.
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string Text(const char* code) { return std::string(StrView(rt::MsgText(code))); }

  std::string dir_;
  std::string oldCwd_;
  // The top of the temporary-string stack after set-up. TearDown returns to it, so texts built by
  // one test do not use up the stack for the next.
  uint16_t mark_ = 0;
};

// Built-in texts ---------------------------------------------------------------------------

TEST_F(MsgTest, BuiltInTextsWithoutAMessageFile) {
  EXPECT_EQ(Text("0031"), "Proceso no definido");
  // What follows the code and a space is the default, so a caller can name a message and its
  // fallback in one string.
  EXPECT_EQ(Text("1234 Texto"), "Texto");            // a code in no table: the caller's default
  EXPECT_EQ(Text("0031 Otro texto"), "Otro texto");  // the default wins over the table
  EXPECT_EQ(Text("0105"), "");                        // a code without a text
  EXPECT_EQ(Text("0008"), "Precauci\xF3n ");
  EXPECT_EQ(Text("0033"),
            "Recuerde sus Copias de Seguridad\n\r\xBF" "Desea Cerrar la aplicacion? (%i Pantallas, %i Ventanas)");
  EXPECT_EQ(Text("0019"), ",.'0123456789,-D',' NS','  ,NO,SI'");
  EXPECT_EQ(Text("0117"),
            "'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,Noviembre,"
            "Diciembre','[D] de [M] de [Y]'");
  EXPECT_EQ(Text("0091"),
            "'Servidor:':'A30'::%s,'Base:':'A30'::%s,'Usuario:':'A30'::%s,'Contrase\xF1" "a:':'P30'::%s,"
            "'Recordar (S/N):':'L1'");
}

// Every entry of the runtime's tables is a 4-digit code of its table's range, in ascending
// order, and the lookup gives back exactly the entry's text (so no quote hides a TAB).
TEST_F(MsgTest, RuntimeTablesAreWellFormed) {
  struct Table {
    const char* text;
    int low, high;
  } tables[] = {{rt::kMsgRuntimeTable1, 1, 39}, {rt::kMsgRuntimeTable2, 40, 88}, {rt::kMsgRuntimeTable3, 89, 149}};
  int entries = 0;
  for (const Table& t : tables) {
    std::string all(t.text);
    size_t at = 0;
    int previous = 0;
    while (at < all.size()) {
      size_t end = all.find('\t', at);
      if (end == std::string::npos) end = all.size();
      // Entries are separated by TABs. For "0031 Proceso no definido" the first four characters
      // are the code, the fifth is the space, and the text starts at position 5.
      std::string entry = all.substr(at, end - at);
      ASSERT_GE(entry.size(), 5u) << entry;
      std::string code = entry.substr(0, 4);
      ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << entry;
      ASSERT_EQ(entry[4], ' ') << entry;
      int n = std::stoi(code);
      EXPECT_GE(n, t.low);
      EXPECT_LE(n, t.high);
      // Strictly greater also rules out duplicate codes, of which a lookup could return just one.
      EXPECT_GT(n, previous) << entry;
      previous = n;
      EXPECT_EQ(StrView(rt::MsgBuiltinText(P(code))), entry.substr(5)) << code;
      ++entries;
      // The last entry has no TAB, so end is the table's size and this step goes one past it,
      // which ends the loop.
      at = end + 1;
    }
  }
  // The total catches an entry lost from a table, which the checks on order and range would not
  // notice.
  EXPECT_EQ(entries, 86);
}

// Message files ----------------------------------------------------------------------------

TEST_F(MsgTest, FirstFileOfTheFolderServesWhenNoLanguageIsSet) {
  UseFolder(kFixtures + "/lang", "");
  // VN_LANG_EN.MSJ sorts before VN_LANG_ES.MSJ.
  struct Case {
    const char* code;
    std::string text;
  } cases[] = {
      {"0031", "Process not defined"},
      {"0040", "A"},
      {"0041", ""},                  // inside the file's range but missing: empty
      {"0043", "B"},                 // the line 'ABCD x' between them is ignored
      {"0045", "first\r\nsecond"},   // backslash-n is a line break
      {"0005", "Proceso Completado Satisfactoriamente"},  // below the file's first code
      {"0088", "Selecci\xF3n de Fichero"},                 // above its last code
      {"0099 Por defecto", "Por defecto"},                // above it, with a default
      {"0040 Por defecto", "A"},                          // the file wins over a default
      {"0019", ",.'0123456789,-D',' NS','  ,NO,SI'"},     // empty in the file: locale kept
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.code), c.text) << c.code;
  // The texts live in slot 9 entry 2, back to back.
  EXPECT_EQ(StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtMsgFileTexts)).substr(0, 11), "Fault Yy,Nn");
  // The file is tried once: a later language does not reload it.
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES"));
  EXPECT_EQ(Text("0031"), "Process not defined");
}

TEST_F(MsgTest, LanguageChoosesTheFile) {
  UseFolder(kFixtures + "/lang", "ES");
  // Lines ended by LF alone must work like those with CR LF; otherwise the text would run on or
  // lose its last character.
  EXPECT_EQ(Text("0031"), "Proceso (fichero)");  // an LF-only file
  EXPECT_EQ(Text("0032"), "Ventanas: %i");
  EXPECT_EQ(Text("0040"), "\xBF" "Desea ver Incidencias?");
  UseFolder(kFixtures + "/lang", "IT");  // no file for the language: the built-in texts
  EXPECT_EQ(Text("0031"), "Proceso no definido");
}

TEST_F(MsgTest, StatusTextsUseTheMessageFile) {
  UseFolder(kFixtures + "/lang", "EN");
  rt::ErrSet(1, rt::kModStreams, rt::kStatusFileNotFound, 0);
  // The leading word comes from the message file, while the status text and the module name in
  // brackets stay built in. One line can thus mix both sources.
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kStatusFileNotFound)), "Fault Fichero no encontrado(Streams)");
}

TEST_F(MsgTest, FileOf256LinesIsNotUsed) {
  std::string lines;
  // Codes 1 to 255 give exactly 255 lines, the largest file that is used.
  for (int code = 1; code <= 255; ++code) {
    char line[32];
    std::snprintf(line, sizeof line, "%04d file %d\r\n", code, code);
    lines += line;
  }
  Write("VN_LANG_DE.MSJ", lines);
  UseFolder(dir_, "DE");
  EXPECT_EQ(Text("0031"), "file 31");  // 255 lines are used
  EXPECT_EQ(Text("0255"), "file 255");

  Write("VN_LANG_DE.MSJ", lines + "ABCD counts as a line\r\n");
  UseFolder(dir_, "DE");
  // One more line, even one without a valid code, makes the whole file unused, not just its tail.
  // Code 0031 falls back to the built-in text, and 0255, which has none, becomes empty.
  EXPECT_EQ(Text("0031"), "Proceso no definido");
  EXPECT_EQ(Text("0255"), "");
  EXPECT_EQ(rt::DynStrCount(rt::kSlotFileLines), 0);  // the lines are dropped from the queue
}

TEST_F(MsgTest, FileLinesOutsideItsOrderOrRangeAreLeftOut) {
  // The first line sets the base code 10. The second goes backwards and is dropped, and the last
  // is 290 above the base, beyond the reach of 255.
  Write("VN_LANG_FR.MSJ", "0010 dix\n0005 cinq\n0012 douze\n0300 loin\n");
  UseFolder(dir_, "FR");
  EXPECT_EQ(Text("0010"), "dix");
  EXPECT_EQ(Text("0011"), "");
  EXPECT_EQ(Text("0012"), "douze");  // not disturbed by the line out of order
  EXPECT_EQ(Text("0005"), "Proceso Completado Satisfactoriamente");
  EXPECT_EQ(Text("0300 d\xE9" "faut"), "d\xE9" "faut");  // more than 255 above the first code
}

TEST_F(MsgTest, FileWithAByteOrderMarkKeepsItsFirstLine) {
  // Without skipping the three mark bytes the first line would not begin with a digit and its code
  // would be lost. The literal is split because the zeros that follow would otherwise extend the
  // hex escape.
  Write("VN_LANG_FR.MSJ", "\xEF\xBB\xBF" "0001 un\r\n0002 deux\r\n");
  UseFolder(dir_, "FR");
  EXPECT_EQ(Text("0001"), "un");
  EXPECT_EQ(Text("0002"), "deux");
}

// Languages ----------------------------------------------------------------------------------

TEST_F(MsgTest, LanguagesAndFileNames) {
  // With no language set the index is 0. AppLanguageDefault stores ES, and the index follows the
  // stored code at once.
  EXPECT_EQ(rt::MsgLangIndex(), 0);
  EXPECT_EQ(rt::AppLanguageDefault(), rt::kStatusOk);
  EXPECT_EQ(StrView(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentLanguage)), "ES");
  EXPECT_EQ(rt::MsgLangIndex(), 2);
  struct Case {
    const char* name;
    int16_t language;
    const char* result;
  } cases[] = {
      {"index.html", 2, "index_es.html"},
      {"index.html", 0, "index.html"},
      {"index.html", -1, "index_es.html"},  // the current language
      {"index.html", 1, "index_en.html"},
      {"index.html", 9, "index.html"},
      {"a.b.c", 4, "a_de.b.c"},             // before the first '.'
      {"help.d\\readme", 3, "help.d\\readme_fr"},  // the dot of a folder does not count
  };
  for (const Case& c : cases) {
    // The suffix goes before the first dot of the file name itself. In the last case the only dot
    // belongs to the folder, so the suffix is added at the end.
    EXPECT_EQ(StrView(rt::MsgLangFileName(P(c.name), c.language)), c.result) << c.name << " " << c.language;
  }
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("XX"));
  // An unknown language counts as none, so a file name asked for in the current language comes
  // back unchanged.
  EXPECT_EQ(rt::MsgLangIndex(), 0);
  EXPECT_EQ(StrView(rt::MsgLangFileName(P("index.html"), -1)), "index.html");
}

// Message boxes ------------------------------------------------------------------------------

TEST_F(MsgTest, BoxKindsCaptionsAndAnswers) {
  // The answer is a letter for yes or no, and 3 for cancel. OK and Retry count as yes, so callers
  // can test for one letter whatever the kind of box. Kind 9 is not a known one and gets a plain
  // OK box without an icon.
  struct Case {
    uint16_t kind;
    int button;
    char answer;
    const char* caption;
    uint32_t type;
  } cases[] = {
      {0, plat::IDOK, 'S', "Solicitud de Informaci\xF3n", plat::MB_OK | plat::MB_ICONINFORMATION},
      {1, plat::IDOK, 'S', "Mensaje Informativo", plat::MB_OK | plat::MB_ICONEXCLAMATION},
      {2, plat::IDCANCEL, 3, "Solicitud de Informaci\xF3n", plat::MB_OKCANCEL | plat::MB_ICONINFORMATION},
      {3, plat::IDOK, 'S', "Alerta de Mensaje Fatal", plat::MB_OK | plat::MB_ICONERROR},
      {4, plat::IDRETRY, 'S', "Mensaje Informativo", plat::MB_RETRYCANCEL | plat::MB_ICONERROR},
      {5, plat::IDNO, 'N', "Solicitud de Informaci\xF3n", plat::MB_YESNO | plat::MB_ICONINFORMATION},
      {6, plat::IDCANCEL, 3, "Solicitud de Informaci\xF3n", plat::MB_YESNOCANCEL | plat::MB_ICONINFORMATION},
      {6, plat::IDYES, 'S', "Solicitud de Informaci\xF3n", plat::MB_YESNOCANCEL | plat::MB_ICONINFORMATION},
      {9, plat::IDOK, 'S', "Solicitud de Informaci\xF3n", plat::MB_OK},
  };
  for (const Case& c : cases) {
    // The answer must be queued before the box opens, since MsgBox returns only once it has been
    // answered.
    plat::DriveAnswer(c.button);
    EXPECT_EQ(rt::MsgBox(P("texto"), rt::kStrEmpty, c.kind), c.answer) << c.kind;
    const plat::MsgBoxRecord& box = plat::HeadlessMessageBoxes().back();
    EXPECT_EQ(box.caption, c.caption) << c.kind;
    EXPECT_EQ(box.type, c.type) << c.kind;
    EXPECT_EQ(box.text, "texto");
  }
  plat::DriveAnswer(plat::IDOK);
  rt::MsgBox(P("t"), P("Propio"), 3);
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().caption, "Propio");
  // A box that nobody answers (the script ran out) counts as cancelled.
  EXPECT_EQ(rt::MsgBox(P("t"), rt::kStrEmpty, 5), 3);
}

TEST_F(MsgTest, AnswerLettersComeFromTheMessageFile) {
  UseFolder(kFixtures + "/lang", "EN");
  plat::DriveAnswer(plat::IDYES);
  EXPECT_EQ(rt::MsgBox(P("q"), rt::kStrEmpty, 5), 'Y');
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().caption, "Question");
  plat::DriveAnswer(plat::IDYES);
  // MsgBoxAsk turns the answer into a truth value, so its callers do not depend on the letter,
  // which is Y with this file and S without it.
  EXPECT_TRUE(rt::MsgBoxAsk(P("q")));
  plat::DriveAnswer(plat::IDNO);
  EXPECT_FALSE(rt::MsgBoxAsk(P("q")));
}

TEST_F(MsgTest, HeadlessRunAnswersFromTheScriptFileAndPrintsEachBox) {
  ASSERT_EQ(setenv("VN_SCRIPT", (kFixtures + "/answers.script").c_str(), 1), 0);
  ASSERT_TRUE(plat::HeadlessFromEnvironment());
  // The variable is removed as soon as it has been read, so later tests do not pick up the script;
  // the answers already loaded remain available.
  unsetenv("VN_SCRIPT");
  testing::internal::CaptureStderr();
  bool first = rt::MsgBoxAsk(P("\xBF" "Seguro?"));
  bool second = rt::MsgBoxAsk(P("Otra vez"));
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(first);  // the script answers NO, then YES
  EXPECT_TRUE(second);
  EXPECT_NE(printed.find("Otra vez"), std::string::npos) << printed;
  // The search text stops before the accented letter, so it does not depend on how that byte is
  // printed.
  EXPECT_NE(printed.find("Solicitud de Informaci"), std::string::npos) << printed;
}

TEST_F(MsgTest, StatusBoxShowsTheFullTextAndEmptiesTheIncidents) {
  // A log name is set beforehand to show that the status box leaves it alone while it empties the
  // incidents.
  rt::DynStrSet(rt::kSlotRuntime, rt::kRtLogFile, P("keep.txt"));
  rt::ErrSet(1, rt::kModStreams, rt::kStatusFileNotFound, 0);
  rt::ErrIncidentNote(0, P("DATOS.DAT"), false);
  plat::DriveAnswer(plat::IDOK);
  EXPECT_EQ(rt::MsgBoxStatus(rt::kStatusFileNotFound), rt::kStatusFileNotFound);
  const plat::MsgBoxRecord& box = plat::HeadlessMessageBoxes().back();
  EXPECT_EQ(box.text, "Error Fichero no encontrado(Streams): DATOS.DAT");
  EXPECT_EQ(box.caption, "Alerta de Mensaje Fatal");
  EXPECT_EQ(box.type, plat::MB_OK | plat::MB_ICONERROR);
  EXPECT_EQ(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents).len, 0);
  EXPECT_EQ(StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtLogFile)), "keep.txt");

  plat::DriveAnswer(plat::IDOK);
  // Status 0 is not an error: the text has no leading error word or module, and the box gets the
  // informative icon.
  rt::MsgBoxStatus(0);
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().text, "Proceso Completado Satisfactoriamente");
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().type, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

TEST_F(MsgTest, StatusBoxWritesTheIncidentDetailsToTheLogAndNotOnTheBox) {
  rt::ErrSet(1, rt::kModSqlExec, rt::kStatusSqlError, 0);
  rt::ErrIncidentNote(0, P("Un valor es demasiado grande para su campo."), false);
  // The details are kept apart from the incident note: the note appears on the box after the
  // colon, while the details go to the log alone.
  rt::ErrIncidentDetail(P("ERROR:  numeric field overflow\r\nSQLSTATE 22003\r\nUPDATE t SET a = 1"));
  plat::DriveAnswer(plat::IDOK);
  rt::MsgBoxStatus(rt::kStatusSqlError);
  EXPECT_EQ(plat::HeadlessMessageBoxes().back().text,
            "Error SQLERROR(SQLEXEC): Un valor es demasiado grande para su campo.");
  // One dated entry in the log, holding the details; both texts are empty afterwards.
  const std::string log = Read("COlog.txt");
  std::regex framed("\\*{29}\r\n Date:[^\r]*\r\nERROR:  numeric field overflow\r\nSQLSTATE 22003\r\n"
                    "UPDATE t SET a = 1\r\n\\*{22}\r\n\r\n");
  // regex_match has to cover the whole file, so a second entry or a stray line would fail. The
  // date line is left open because it changes with each run.
  EXPECT_TRUE(std::regex_match(log, framed)) << log;
  EXPECT_EQ(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents).len, 0);
  EXPECT_EQ(rt::ErrIncidentDetails().len, 0);
  // A box with no details behind it writes nothing.
  rt::ErrIncidentNote(0, P("otra cosa"), false);
  plat::DriveAnswer(plat::IDOK);
  rt::MsgBoxStatus(rt::kStatusFileNotFound);
  // The file is compared with its earlier contents, which also proves that the details were
  // emptied after the first box and not written twice.
  EXPECT_EQ(Read("COlog.txt"), log);
}

// Logs ---------------------------------------------------------------------------------------

TEST_F(MsgTest, LogFileIsNamedAfterTheApplication) {
  EXPECT_EQ(StrView(rt::MsgLogFile()), "COlog.txt");
  rt::VarSysSet(rt::kSysTrace, 1);
  // With the trace variable at 1, levels 1 and 3 are written and level 4 is skipped, though the
  // call still answers success. A pair that carries a status is logged as its number.
  EXPECT_EQ(rt::MsgLogError(P("first line"), 1), rt::kStatusOk);
  EXPECT_EQ(rt::MsgLogError(P("not traced"), 4), rt::kStatusOk);
  EXPECT_EQ(rt::MsgLogError(StrPair{nullptr, rt::kStatusFileNotFound}, 3), rt::kStatusOk);
  EXPECT_EQ(Read("COlog.txt"), "first line\r\nError #164\r\n");  // in the current folder

  // MsgLogStart names another log and starts it empty.
  Write("run.log", "old contents\r\n");
  // Starting a log empties an existing file of that name, unlike MsgLogEntry, which appends.
  EXPECT_EQ(rt::MsgLogStart(P("run.log")), rt::kStatusOk);
  EXPECT_EQ(StrView(rt::MsgLogFile()), "run.log");
  rt::MsgLogError(P("EN"), 1);
  EXPECT_EQ(Read("run.log"), "EN\r\n");
}

TEST_F(MsgTest, LogEntryIsDatedAndFramed) {
  // The language decides the order of day and month in the entry, so it is fixed here before the
  // groups of the pattern are compared.
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES"));
  // An empty file name stands for the application's own log; any other name is used as given.
  EXPECT_EQ(rt::MsgLogEntry(P("Hecho"), rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(rt::MsgLogEntry(P("Otra"), P("other.log")), rt::kStatusOk);
  std::string entry = Read("COlog.txt");
  std::regex framed(
      "\\*{29}\r\n Date:(\\d\\d)-(\\d\\d)-(\\d{4}) - Time:\\d\\d:\\d\\d - User:0\r\nHecho\r\n\\*{22}\r\n\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(entry, m, framed)) << entry;
  int32_t today = rt::DateToday();
  // The date is one number in the form year, month, day: 20240315 gives day 15, month 3 and year
  // 2024.
  EXPECT_EQ(std::stoi(m[1]), today % 100);  // day first for ES
  EXPECT_EQ(std::stoi(m[2]), today / 100 % 100);
  EXPECT_EQ(std::stoi(m[3]), today / 10000);
  EXPECT_NE(Read("other.log").find("\r\nOtra\r\n"), std::string::npos);

  // Entries accumulate.
  rt::MsgLogEntry(P("Segunda"), rt::kStrEmpty);
  // The first entry must still stand unchanged at the start, which shows that the file is extended
  // and not rewritten.
  EXPECT_EQ(Read("COlog.txt").substr(0, entry.size()), entry);
  EXPECT_NE(Read("COlog.txt").find("\r\nSegunda\r\n"), std::string::npos);
}

TEST_F(MsgTest, LogEntryThatCannotBeOpenedNotesTheFile) {
  // The folder does not exist, so the open fails. The name is noted among the incidents just as
  // the caller gave it, ready for a status box to show.
  EXPECT_EQ(rt::MsgLogEntry(P("x"), P("no-such-folder\\a.log")), rt::kStatusFileNotFound);
  EXPECT_EQ(StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)), "no-such-folder\\a.log");
}

TEST_F(MsgTest, AssertionThatHoldsAnswersItsName) {
  // The name comes back as a pair when the condition holds, so the call can be used inside an
  // expression.
  EXPECT_EQ(StrView(rt::ErrAssert(true, "MantAction")), "MantAction");
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
}

TEST_F(MsgTest, FailedAssertionLogsAndEndsTheProgram) {
  // The assertion ends the process, so it runs in a child. The child shares the current folder,
  // which is why the parent can read the log that it wrote.
  EXPECT_DEATH(rt::ErrAssert(false, "sqlControlFailure"), "Assertion Fail");
  std::string log = Read("assertions.log");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(log.rfind("*****************************\r\n Date:", 0), 0u) << log;
  EXPECT_NE(log.find(" - User:0\r\nsqlControlFailure\r\n**********************\r\n\r\n"), std::string::npos) << log;
}

}  // namespace

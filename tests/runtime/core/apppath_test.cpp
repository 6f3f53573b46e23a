// Application paths: splitting and joining, the APPPATH folders, %NAME% expansion (plain and
// for the shell), file search, folder creation and temporary file names, in a temporary folder.
#include "runtime/core/apppath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/env.h"
#include "platform/proc.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace {

namespace fs = std::filesystem;
using rt::StrPair;

// The tests compare path functions with literal expected texts, most of them from tables of cases.
// Before a test, the fixture opens a fresh string store, makes a temporary folder that becomes
// both the current folder and TEMP, and stores an identity and a command line. The path functions
// read this shared state when called, so a test changes one entry and simply asks again. P passes
// a text as pointer and 16-bit length without copying, so the string must live through the call; S
// copies a result into a string of its own.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
std::string S(StrPair p) { return std::string(rt::StrView(p)); }
// Works on its own copy, so the caller's path stays as it was. Joined results come back with '\'
// throughout, and an expected Linux path must be turned the same way: "/tmp/x" becomes "\tmp\x".
std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

class AppPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::DynStrInit(), rt::kStatusOk);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/apppath_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Kept before the change of folder below, because TearDown has to go back there.
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    // The environment belongs to the process and TearDown does not restore it. Setting TEMP here
    // replaces whatever an earlier test left in it, such as "50%".
    plat::EnvSet("TEMP", dir_.string());
    // A small application: its identity as start-up and the login leave it.
    Ident(rt::kIdentAppId, "COXRTV58B:Pilvaron");
    Ident(rt::kIdentTitle, "Contabilidad");
    Ident(rt::kIdentLanguage, "ES");
    // Two folders on purpose: the default folder is the first item alone, while %DOCPATH% gives
    // the whole list.
    Ident(rt::kIdentDefaultFolders, "C:\\apps\\co,D:\\other");
    Ident(rt::kIdentDocsFolder, "C:\\docs\\co");
    // The order is host, database, user, password. The backup folder takes its names from the
    // first two items, and the %DATABASE_...% names read single ones.
    Ident(rt::kIdentConnection, "srv,empresa,ana,secret");
    ASSERT_EQ(rt::CmdLineStore(P("C:\\apps\\prog.exe /TRACE=1")), rt::kStatusOk);
  }
  // The order matters: the process leaves the temporary folder before it is deleted, since a
  // current folder that no longer exists would make fs::current_path() fail in the next SetUp.
  void TearDown() override {
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
    rt::MemFreeAll(true);
  }
  // A failed ASSERT here leaves this helper but not the test that called it; the failure is still
  // recorded.
  static void Ident(uint16_t entry, const std::string& text) {
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, entry, P(text)), rt::kStatusOk);
  }
  // Asks the system instead of using dir_, because the system reports the current folder with
  // symbolic links resolved and the two texts could differ.
  std::string Cwd() const { return Backslashed(fs::current_path().string()); }

  fs::path dir_;
  fs::path oldCwd_;
};

// Splitting and joining -----------------------------------------------------------------------

TEST_F(AppPathTest, ConcatJoinsWithExactlyOneBackslash) {
  // Whatever stands at the seam, one separator remains: "C:\a\" + "\b" brings two, "C:\a" + "b"
  // brings none. An empty side adds no separator, so "" + "b" does not become the root path "\b".
  // Slashes inside either part are turned as well.
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"C:\\a\\", "b", "C:\\a\\b"}, {"C:\\a", "/b", "C:\\a\\b"},   {"C:\\a\\", "\\b", "C:\\a\\b"},
      {"C:\\a", "b", "C:\\a\\b"},   {"", "b", "b"},                {"C:\\a", "", "C:\\a"},
      {"/srv/apps", "x/y.dat", "\\srv\\apps\\x\\y.dat"},            {"C:", "x", "C:\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(rt::AppPathConcat(rt::StrFromText(c.folder), rt::StrFromText(c.name))), c.joined)
        << c.folder << " + " << c.name;
  }
}

// The parts are bits that add up: 1 drive, 2 folder, 4 name, 8 extension. So 12 = 4 + 8 gives
// "c.txt" and 6 = 2 + 4 gives "\a\b\c". The separator after the folder is dropped unless it is the
// root, as in "C:\". Only a dot after the last separator starts an extension, hence "" for
// "a.b\c", and the last such dot counts, hence "gz". Slashes stay as given.
TEST_F(AppPathTest, SplitTakesThePartsAsked) {
  struct Case {
    const char* path;
    uint16_t parts;
    const char* result;
  } cases[] = {
      {"C:\\a\\b\\c.txt", 3, "C:\\a\\b"}, {"C:\\a\\b\\c.txt", 4, "c"},
      {"C:\\a\\b\\c.txt", 8, "txt"},      {"C:\\a\\b\\c.txt", 12, "c.txt"},
      {"C:\\a\\b\\c.txt", 1, "C:"},       {"C:\\a\\b\\c.txt", 2, "\\a\\b"},
      {"C:\\a\\b\\c.txt", 6, "\\a\\b\\c"}, {"C:\\a\\b\\c.txt", 15, "C:\\a\\b\\c.txt"},
      {"C:c.txt", 5, "C:c"},              {"C:\\x", 3, "C:\\"},
      {"a.b\\c", 8, ""},                  {"a.b\\c", 4, "c"},
      {"/srv/apps/x.tar.gz", 3, "/srv/apps"}, {"/srv/apps/x.tar.gz", 8, "gz"},
      {"/opt/a:b/x", 1, ""},  // a ':' after a separator is no drive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(rt::AppPathSplit(rt::StrFromText(c.path), c.parts)), c.result) << c.path << " " << c.parts;
  }
}

TEST_F(AppPathTest, ResolveClimbsOneFolderPerDotDot) {
  struct Case {
    const char* base;
    const char* relative;
    const char* result;
  } cases[] = {
      {"C:\\x\\y", "..\\data", "C:\\x\\data"},
      {"C:\\x\\y\\", "..\\data", "C:\\x\\data"},  // a trailing '\' adds no folder
      {"C:\\x\\y\\z", "..\\..\\data", "C:\\x\\data"},
      {"C:\\x", "Backups", "C:\\x\\Backups"},
      {"C:\\x\\y", ".\\a\\.\\b", "C:\\x\\y\\a\\b"},
      {"C:\\x", "a\\.\\.\\b", "C:\\x\\a\\b"},
      {"C:\\x\\y", "..", "C:\\x"},
      {"/srv/apps", "..\\data", "\\srv\\data"},
      {"", "Backups", "Backups"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(rt::AppPathResolve(rt::StrFromText(c.base), rt::StrFromText(c.relative))), c.result)
        << c.base << " " << c.relative;
  }
  // A joined path that cannot be a text is a status, not an empty path.
  std::string base(40000, 'a'), relative(30000, 'b');
  // Each text fits a 16-bit length by itself, but 40000 + 30000 = 70000 is over the limit of
  // 65535. A caller has to test for a status before it uses the result as a path.
  StrPair r = rt::AppPathResolve(rt::StrFromText(base.c_str()), rt::StrFromText(relative.c_str()));
  EXPECT_TRUE(rt::StrIsStatus(r));
  EXPECT_EQ(rt::StrStatus(r), rt::kStatusStringTooLong);
}

TEST_F(AppPathTest, ExtensionsAndFileKinds) {
  // The dot is added only between two non-empty parts: no extension leaves the path alone, and no
  // path gives the bare "DAT".
  EXPECT_EQ(S(rt::AppPathAddExt(P("C:\\a\\x"), P("DAT"))), "C:\\a\\x.DAT");
  EXPECT_EQ(S(rt::AppPathAddExt(P("C:\\a\\x"), P(""))), "C:\\a\\x");
  EXPECT_EQ(S(rt::AppPathAddExt(P(""), P("DAT"))), "DAT");
  EXPECT_EQ(S(rt::AppFileExt(1)), "");
  EXPECT_EQ(S(rt::AppFileExt(3)), "DIR");
  // The value is 134, kind 6 with bit 0x80 added, and it still finds its extension.
  EXPECT_EQ(S(rt::AppFileExt(6 | 0x80)), "txt");
  EXPECT_EQ(S(rt::AppFileExt(7)), "");
}

// Folders -------------------------------------------------------------------------------------

TEST_F(AppPathTest, FoldersOfEachType) {
  // With no option bits the result is the first item of the stored command line; the run path
  // below is the folder of that item.
  EXPECT_EQ(S(rt::AppExePath(0)), "C:\\apps\\prog.exe");
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathRunPath)), "C:\\apps");
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathDefault)), "C:\\apps\\co");  // first item of the list
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathData)), "C:\\docs\\data");   // drive C: beside the documents
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathDocs)), "C:\\docs\\co");
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathHelp)), "C:\\apps\\co\\Help");
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathBackup)), "C:\\docs\\co\\Backups");
  // Built from the current folder and the connection's host and database. The user and the
  // password stay out of the folder name.
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathBackRel)), Cwd() + "\\Backups\\srv\\empresa");
  // 0 and 8 stand for no folder type and give an empty text.
  EXPECT_EQ(S(rt::AppPath(0)), "");
  EXPECT_EQ(S(rt::AppPath(8)), "");
  EXPECT_EQ(S(rt::AppPathJoin(P("x.dat"), rt::kAppPathDefault)), "C:\\apps\\co\\x.dat");

  // On a high drive letter the data sit beside the default folder (lower case counts as high).
  ASSERT_EQ(rt::CmdLineStore(P("g:\\apps\\prog.exe")), rt::kStatusOk);
  // Only the drive letter of the program decides here. The folder itself comes from the default
  // one: "C:\apps\co" gives up its last part and gets "data", so nothing of "g:\apps" appears.
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathData)), "C:\\apps\\data");

  // Without documents or help folders: the current folder, and Help under the default one.
  Ident(rt::kIdentDocsFolder, "");
  Ident(rt::kIdentHelpFolder, "H:\\help");
  // The current folder is returned with its own slashes, so the expected text does not go through
  // Cwd().
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathDocs)), fs::current_path().string());
  // A help folder in the identity wins over the "C:\apps\co\Help" derived earlier in this test.
  EXPECT_EQ(S(rt::AppPath(rt::kAppPathHelp)), "H:\\help");
}

// The connection's text is typed data that becomes folder names. Separators, ':' and the dots of
// ".." each turn into one '_', so "..\..\etc" starts with six of them and stays a single folder.
// Quotes around an item are removed first, and an empty second item adds no folder.
TEST_F(AppPathTest, BackupFolderOfAConnectionCannotLeaveItsFolder) {
  struct Case {
    const char* connection;
    const char* tail;
  } cases[] = {
      {"..\\..\\etc,x", "\\Backups\\______etc\\x"},
      {"srv,../../home", "\\Backups\\srv\\______home"},
      {"'C:\\Windows',..", "\\Backups\\C__Windows\\__"},
      {"'a/b',", "\\Backups\\a_b"},
  };
  for (const Case& c : cases) {
    Ident(rt::kIdentConnection, c.connection);
    std::string folder = S(rt::AppPath(rt::kAppPathBackRel));
    EXPECT_EQ(folder, Cwd() + c.tail) << c.connection;
    EXPECT_EQ(folder.find(".."), std::string::npos);
  }
}

TEST_F(AppPathTest, ExecutablePathWhenTheLineDoesNotNameIt) {
  // A program found through PATH, or a line of options only: the kernel's path of ourselves.
  std::string self = plat::ProcSelfPath();
  // Without this check, two empty texts would compare equal below and the test would prove
  // nothing.
  ASSERT_FALSE(self.empty());
  // "prog" names no folder, and "/TRACE=1" begins like an absolute Linux path but is an option.
  // Neither can be taken as the program's path.
  for (const char* line : {"prog /X=1", "/TRACE=1 /X=2"}) {
    ASSERT_EQ(rt::CmdLineStore(P(line)), rt::kStatusOk);
    EXPECT_EQ(S(rt::AppExePath(0)), self) << line;
  }
  // A quoted path with blanks stays whole; item 2 when it is no option.
  ASSERT_EQ(rt::CmdLineStore(P("'/opt/my apps/prog' NEXT /X=1")), rt::kStatusOk);
  EXPECT_EQ(S(rt::AppExePath(0)), "/opt/my apps/prog");
  EXPECT_EQ(S(rt::AppExePath(rt::kAppExeFolderOnly)), "/opt/my apps");
  EXPECT_EQ(S(rt::AppExePath(rt::kAppExeSecondItem)), "NEXT");
  ASSERT_EQ(rt::CmdLineStore(P("C:\\apps\\prog.exe /X=1")), rt::kStatusOk);
  // The second item is an option here, so there is none to return.
  EXPECT_EQ(S(rt::AppExePath(rt::kAppExeSecondItem)), "");
}

// Expansion ---------------------------------------------------------------------------------

TEST_F(AppPathTest, ExpandsKnownNamesAndDropsUnknownOnes) {
  // Names of environment entries match in any case, identity names do not. An unknown name
  // vanishes together with its signs, while "%%", a lone '%' and "%s" stay because they close no
  // name. Against what the names suggest, %DOCPATH% gives the default folder list and %DATAPATH%
  // the documents folder. Unquoted connection items come out in capitals.
  struct Case {
    const char* text;
    std::string expanded;
  } cases[] = {
      {"%APPPATH_DATA%\\%APNAME%PARINI.DAT", "C:\\docs\\data\\COPARINI.DAT"},
      {"%NOSUCH%x", "x"},
      {"%temp%", dir_.string()},
      {"%Temp%\\%TEMP%", dir_.string() + "\\" + dir_.string()},
      {"%APPPATH_HELP%\\a.hlp", "C:\\apps\\co\\Help\\a.hlp"},
      {"%APDESCRIP%-%LANGMODULE%", "Contabilidad-ES"},
      {"%DOCPATH%|%DATAPATH%|%HELPPATH%", "C:\\apps\\co,D:\\other|C:\\docs\\co|"},
      {"%DATABASE_HOST%/%DATABASE_DBNAME%/%DATABASE_USER%", "SRV/EMPRESA/ANA"},
      {"%COMMANDLINE%", "C:\\apps\\prog.exe /TRACE=1"},
      {"%apname%", ""},          // identity names are written in capitals
      {"%HOME%", ""},            // only the listed environment names expand
      {"50%% %APNAME%", "50%% CO"},
      {"a%b", "a%b"},
      {"%s.MSJ", "%s.MSJ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(rt::AppPathExpand(rt::StrFromText(c.text))), c.expanded) << c.text;
  }
}

TEST_F(AppPathTest, AValueHoldingItsOwnNameIsNotExpandedAgain) {
  // Expanding the inserted text again would find %TEMP% inside it and never finish.
  plat::EnvSet("TEMP", "x%TEMP%y");
  EXPECT_EQ(S(rt::AppPathExpand(P("[%TEMP%]"))), "[x%TEMP%y]");
  Ident(rt::kIdentTitle, "%APDESCRIP%%APDESCRIP%");
  EXPECT_EQ(S(rt::AppPathExpand(P("%APDESCRIP%|%APDESCRIP%"))), "%APDESCRIP%%APDESCRIP%|%APDESCRIP%%APDESCRIP%");
  // A value that opens a group does not pair with a '%' of the text after it.
  plat::EnvSet("TEMP", "50%");
  // The value "50%" is followed by the rest, "APNAME%". If the result were scanned again, its '%'
  // would open %APNAME% and the text would end as "50CO".
  EXPECT_EQ(S(rt::AppPathExpand(P("%TEMP%APNAME%"))), "50%APNAME%");
}

TEST_F(AppPathTest, CommandLineExpandsWithThePasswordMasked) {
  ASSERT_EQ(rt::CmdLineStore(P("C:\\apps\\prog.exe /USER=ana /PASSW='Pw0rd' /TRACE=1")), rt::kStatusOk);
  std::string expanded = S(rt::AppPathExpand(P("%COMMANDLINE%")));
  // The line was masked when it was stored, so the expansion has no password to show. The quotes
  // around the value go with it.
  EXPECT_EQ(expanded, "C:\\apps\\prog.exe /USER=ana /PASSW=***** /TRACE=1");
  EXPECT_EQ(expanded.find("Pw0rd"), std::string::npos);
  // The login's connection line still gives the database password to a procedure that asks.
  Ident(rt::kIdentConnection, "srv,empresa,ana,'Pw0rd'");
  // The item is quoted in the connection, so it keeps its case and loses only the quotes.
  EXPECT_EQ(S(rt::AppPathExpand(P("%DATABASE_PASSW%"))), "Pw0rd");
}

TEST_F(AppPathTest, ShellModeQuotesEveryInsertedValue) {
  Ident(rt::kIdentTitle, "a'b; echo INJECTED $(id) `id` \"q\"");
  std::string command = S(rt::AppPathExpandMode(P("printf '%%s|' %APDESCRIP% %NOSUCH% %LANGMODULE%"), rt::kExpandShell));
  // A quote inside a value is written as '\'' : close, an escaped quote, open again. The unknown
  // name gives '' and not nothing, so the arguments after it keep their positions.
  EXPECT_EQ(command, "printf '%%s|' 'a'\\''b; echo INJECTED $(id) `id` \"q\"' '' 'ES'");
  // Run by the shell, each value arrives as one word, exactly as it was.
  std::string out;
  // Starts at a value other than 0, so a run that never sets it cannot look like a success.
  int exitCode = -1;
  // The format stays outside the expanded text: "%s>' %" would read as a name there.
  std::string script = "printf '<%s>' " + S(rt::AppPathExpandMode(P("%APDESCRIP% %NOSUCH%"), rt::kExpandShell));
  ASSERT_EQ(plat::ProcRunCapture(plat::ProcShellArgs(script), out, &exitCode), 0);
  EXPECT_EQ(exitCode, 0);
  // printf repeats its format for each argument. Two pairs of brackets therefore prove two words,
  // the second one empty.
  EXPECT_EQ(out, "<a'b; echo INJECTED $(id) `id` \"q\"><>");
}

// Files and folders -----------------------------------------------------------------------------

TEST_F(AppPathTest, FileSearchAlongAFolderList) {
  fs::create_directories(dir_ / "one");
  fs::create_directories(dir_ / "Two" / "x.dat");  // a folder of that name is no file
  fs::create_directories(dir_ / "three");
  // The file is in capitals and the search below asks for "x.dat": names match without regard to
  // case, even on a file system that tells them apart.
  std::ofstream(dir_ / "three" / "X.DAT") << "x";
  std::ofstream(dir_ / "here.txt") << "h";
  std::string three = Backslashed((dir_ / "three").string());
  // The list mixes a relative folder, a blank after the comma and a quoted item, and all must be
  // read. The result carries the name as asked for, not as it is on disk.
  std::string folders = "one, " + Backslashed((dir_ / "Two").string()) + ",'" + three + "'";
  EXPECT_EQ(S(rt::AppFileSearch(P(folders), P("x.dat"))), three + "\\x.dat");
  // In none of the listed folders: it is found in the current folder and returned without one.
  EXPECT_EQ(S(rt::AppFileSearch(P(folders), P("here.txt"))), "here.txt");
  EXPECT_EQ(S(rt::AppFileSearch(P(folders), P("none.dat"))), "");
  EXPECT_EQ(S(rt::AppFileSearch(P(""), P("x.dat"))), "");
}

TEST_F(AppPathTest, MakeDirsCreatesMissingParents) {
  EXPECT_EQ(rt::AppMakeDirs(P("a\\b\\c")), rt::kStatusOk);
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  EXPECT_EQ(rt::AppMakeDirs(P("a\\b\\c")), rt::kStatusOk);  // there already
  std::string absolute = Backslashed((dir_ / "p" / "q").string()) + "\\";
  EXPECT_EQ(rt::AppMakeDirs(P(absolute)), rt::kStatusOk);
  EXPECT_TRUE(fs::is_directory(dir_ / "p" / "q"));

  // A name without any separator is refused and nothing is reported as created; the name is left
  // in the incidents entry for whoever reports the error.
  EXPECT_EQ(rt::AppMakeDirs(P("nofolder")), rt::kStatusDataError);
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)), "nofolder");

  std::ofstream(dir_ / "file") << "f";
  // A plain file stands where the parent folder should be, so the folder cannot be made.
  EXPECT_EQ(rt::AppMakeDirs(P("file\\sub")), rt::kStatusDiskIo);
}

// The call creates the file and does not just think up a name, which is why two calls with the
// same extension cannot give the same one.
TEST_F(AppPathTest, TempFileNamesAreNewPrivateFilesInTemp) {
  std::string a = S(rt::AppTempFileName(P("txt")));
  std::string b = S(rt::AppTempFileName(P("txt")));
  std::string c = S(rt::AppTempFileName(P("")));
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b, c}) {
    fs::path p(name);
    EXPECT_EQ(p.parent_path(), dir_) << name;
    // lstat does not follow a link, so a symbolic link under this name would fail the regular file
    // test.
    struct stat st {};
    ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask 0777 removes the file type bits; 0600 leaves reading and writing to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_EQ(fs::path(a).extension(), ".txt");
  EXPECT_EQ(fs::path(c).extension(), "");

  // A TEMP folder that does not exist is not created; the caller gets a status in place of a name.
  plat::EnvSet("TEMP", (dir_ / "missing").string());
  StrPair none = rt::AppTempFileName(P("txt"));
  EXPECT_EQ(rt::StrStatus(none), rt::kStatusFileNotFound);
}

}  // namespace

// The FileTrans program: the atomic rewrite of a parameter file, the definition file (names,
// codes, quoting, refusals, a save that fails leaving the old file), the bound specs, and the
// program's dialogs driven headless as a user answers them, down to the run it asks for.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/filetrans.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/data/dict.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

class FileTransTest : public vntest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ExpInit();
    AcceptReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    file_ = dir_ / "COtrans.ppn";
  }
  void TearDown() override {
    gTransEngineRun = engine_;
    AcceptReset();
    DictReset();
    ScreenFieldsReset();
    WinChoiceReset();
    ScreenKeysReset();
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    WindowTest::TearDown();
  }

  Status Replace(const std::vector<std::string>& lines, int16_t code) {
    for (const std::string& l : lines) EXPECT_EQ(DynStrPush(37, P(l)), kStatusOk);
    return ParmFileReplace(P(file_), 1, code);
  }
  Status Save(const char* name, uint16_t mode) { return TransDefinitionSave(P(file_), P(name), mode); }
  void Param(uint16_t n, const std::string& value) { ASSERT_EQ(DynStrSet(10, n, P(value)), kStatusOk); }

  vntest::TestDir dir_;
  std::string cwd_;
  std::string file_;
  const TransEngineRunFn engine_ = gTransEngineRun;
};

// Replacing the lines of one code: where the new lines go, what stays, and the line ends.
struct ReplaceCase {
  const char* what;
  std::string before;  // "" for no file
  int16_t code;
  std::vector<std::string> queued;
  std::string after;
};

TEST_F(FileTransTest, ReplacingACodesLinesKeepsEveryOtherLineInItsPlace) {
  const std::string three = " 0 FD$=\"a\",\"b\"\r\n 1 X=1\r\n 1 Y=2\r\n 2 Z=3\n";
  const std::vector<ReplaceCase> cases = {
      {"code 1 in place", three, 1, {" 1 N=9"}, " 0 FD$=\"a\",\"b\"\r\n 1 N=9\r\n 2 Z=3\r\n"},
      {"code 1 by two lines", three, 1, {" 1 N=9", " 1 M=8"}, " 0 FD$=\"a\",\"b\"\r\n 1 N=9\r\n 1 M=8\r\n 2 Z=3\r\n"},
      {"a new code at the end", three, 3, {" 3 W=1"}, " 0 FD$=\"a\",\"b\"\r\n 1 X=1\r\n 1 Y=2\r\n 2 Z=3\r\n 3 W=1\r\n"},
      {"code 0 before the first greater code", " 1 X=1\r\n 2 Z=3\r\n", 0, {" 0 FD$=\"c\""},
       " 0 FD$=\"c\"\r\n 1 X=1\r\n 2 Z=3\r\n"},
      {"a code's lines removed", three, 1, {}, " 0 FD$=\"a\",\"b\"\r\n 2 Z=3\r\n"},
      {"a missing file is made", "", 1, {" 1 N=9"}, " 1 N=9\r\n"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file_);
    if (!c.before.empty()) dir_.Write("COtrans.ppn", c.before);
    EXPECT_EQ(Replace(c.queued, c.code), kStatusOk);
    EXPECT_EQ(dir_.Read("COtrans.ppn"), c.after);
    EXPECT_EQ(DynStrCount(37), 0) << "the queue is used up";
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"COtrans.ppn"}) << "no temporary file is left";
  }
}

TEST_F(FileTransTest, QueuedLinesSplitAtColonsOutsideQuotesAfterTheirCode) {
  struct Case {
    uint16_t type;
    const char* text;
    int16_t code;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {kParmCodeKind1, "A=1:B=2", 3, {" 3 A=1", " 3 B=2"}},
      {kParmCodeKind1, "A='x:y':'C=3'", 12, {"12 A='x:y'", "12 C=3"}},
      {kParmCodeQuote, "A=1", 4, {"\" 4A=1"}},
      {kParmCodeKind3, "A=1", 7, {"   7 A=1"}},
      {0, "A=1", 7, {"7A=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(ParmQueueLines(c.type, P(c.text), c.code), kStatusOk);
    std::vector<std::string> got;
    for (uint16_t i = 0; i < DynStrCount(37); ++i) got.push_back(S(DynStrGet(37, i)));
    EXPECT_EQ(got, c.lines);
    ASSERT_EQ(DynStrClear(37), kStatusOk);
  }
}

TEST_F(FileTransTest, SavedDefinitionsTakeTheNextCodeAndReloadTheirValues) {
  Param(1, "3");
  Param(8, "ACC_ID{3},NAME{3}");
  Param(5, "NAME{3}==\"OBRIEN\"");  // a double quote: written in apostrophes
  Param(15, "NOTE{3}='Pago: \"x\"'");  // both kinds: refused below, then changed
  EXPECT_EQ(Save("cuentas", 52), kStatusDataError);
  EXPECT_FALSE(dir_.Exists("COtrans.ppn")) << "a refused save writes nothing";
  Param(15, "NOTE{3}='Pago: x'");
  ASSERT_EQ(Save("cuentas", 52), kStatusOk);
  const std::string first = dir_.Read("COtrans.ppn");
  ASSERT_EQ(DynStrClear(10), kStatusOk);
  Param(1, "4");
  ASSERT_EQ(Save("diario 2026", 53), kStatusOk);
  EXPECT_EQ(TransDefinitionNames(P(file_)), (std::vector<std::string>{"cuentas", "diario 2026"}));
  const std::string text = dir_.Read("COtrans.ppn");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), " 0 FD$=\"cuentas\",\"diario 2026\"");
  // The first definition's lines are as the first save wrote them.
  const std::string code1 = first.substr(first.find("\r\n") + 2);
  EXPECT_NE(text.find(code1), std::string::npos) << text;
  EXPECT_NE(text.find(" 2 TRANSPARMSMODE%=53\r\n 2 FILE=\"4\"\r\n"), std::string::npos) << text;
  // Reloaded as the engine reads its parameters: every value as it was.
  ASSERT_EQ(TransDefinitionLoad(P(file_), 1), kStatusOk);
  EXPECT_EQ(S(ParmValue(P("TRANSPARMSMODE%"))), "52");
  EXPECT_EQ(S(ParmValue(P("STRUCT$"))), "ACC_ID{3},NAME{3}");
  EXPECT_EQ(S(ParmValue(P("COND$"))), "NAME{3}==\"OBRIEN\"");
  EXPECT_EQ(S(ParmValue(P("WREXP$"))), "NOTE{3}='Pago: x'");
  ASSERT_EQ(ParmUnload(), kStatusOk);
}

TEST_F(FileTransTest, NamesTheListCannotHoldAreRefused) {
  ASSERT_EQ(Save("uno", 4), kStatusOk);
  const std::string before = dir_.Read("COtrans.ppn");
  struct Case {
    const char* name;
    Status status;
  };
  for (const Case& c : {Case{"uno", kStatusFileExists}, Case{"a,b", kStatusDataError}, Case{"a\"b", kStatusDataError},
                        Case{"a'b", kStatusDataError}, Case{"  ", kStatusDataError}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Save(c.name, 4), c.status);
    EXPECT_EQ(dir_.Read("COtrans.ppn"), before);
  }
}

// A save into a folder that cannot be written leaves the definition file byte for byte. The
// folder is made read-only for this process alone (a read-only bind mount in a mount namespace of
// its own, which binds the superuser too), in a child process.
TEST_F(FileTransTest, ASaveIntoAReadOnlyFolderLeavesTheOldFileWhole) {
  ASSERT_EQ(Save("uno", 4), kStatusOk);
  const std::string before = dir_.Read("COtrans.ppn");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string folder = dir_.path();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      _exit(99);
    }
    Param(1, "2");
    const Status s = TransDefinitionSave(P(file_), P("dos"), 5);
    _exit(s == kStatusFileNotFound ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reports the failure";
  EXPECT_EQ(dir_.Read("COtrans.ppn"), before);
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"COtrans.ppn", "COtrans.ppn.lck"}));
}

// Two programs saving definitions into one file at the same time: every name is listed once,
// and each name's lines are its own (no two saves took the same code).
TEST_F(FileTransTest, DefinitionsSavedByTwoProgramsAtOnceAreAllKept) {
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (const char* tag : {"a", "b"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string name = std::string(tag) + std::to_string(i);
        if (DynStrSet(10, 5, P(name)) != kStatusOk) ++failed;  // COND$ carries the name
        if (TransDefinitionSave(P(file_), P(name), 4) != kStatusOk) ++failed;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save was refused";
  }
  const std::vector<std::string> names = TransDefinitionNames(P(file_));
  EXPECT_EQ(names.size(), 2u * kEach) << "names lost";
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "names doubled";
  size_t mismatched = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    ASSERT_EQ(TransDefinitionLoad(P(file_), static_cast<int16_t>(k + 1)), kStatusOk);
    if (S(ParmValue(P("COND$"))) != names[k]) ++mismatched;
    ASSERT_EQ(ParmUnload(), kStatusOk);
  }
  EXPECT_EQ(mismatched, 0u) << "definitions whose lines belong to another name";
}

// A small dictionary: file 1 "cuentas" (CODE A6, NAME A30, BAL N12) keyed on CODE.
void Dictionary() {
  ASSERT_EQ(DictAddFile(0, P("cuentas"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("CODE"), 6, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("NAME"), 30, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("BAL"), 12, 'N'), kStatusOk);
  ASSERT_EQ(DictDefaultKeys(1), kStatusOk);
}

TEST_F(FileTransTest, BoundLettersBecomeTheBoundsDialogsSpecsAndItsKey) {
  Dictionary();
  struct Case {
    const char* letters;
    std::string specs;
    uint16_t key;
  };
  const std::vector<Case> cases = {
      {"L", "'CODE (Desde):':'A6':CODE{}>=,'CODE (Hasta):':'A6':CODE{}<=", 1},
      {"S", "'CODE :':'A6':CODE{}==", 1},
      {" S", "'NAME :':'A30':NAME{}==", 0},
      {"l s", "'CODE (Desde):':'A6':CODE{}>=,'CODE (Hasta):':'A6':CODE{}<=,'BAL :':'N12':BAL{}==", 1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    uint16_t m = TmpMark(kTmpCurrent);
    uint16_t key = 99;
    EXPECT_EQ(S(TransBoundSpecs(1, P(c.letters), &key)), c.specs);
    EXPECT_EQ(key, c.key);
    TmpMark(m);
  }
}

// What the program asked the engine to run.
struct EngineCall {
  int calls = 0;
  std::string name;
  uint16_t mode = 0;
  uint16_t flags = 0;
  std::vector<std::string> params;  // slot 10 entries 1 to 23 at the call
};
EngineCall gCall;
Status FakeEngine(StrPair name, uint16_t mode, uint16_t flags) {
  ++gCall.calls;
  gCall.name = S(name);
  gCall.mode = mode;
  gCall.flags = flags;
  gCall.params.clear();
  for (uint16_t i = 1; i <= 23; ++i) gCall.params.push_back(S(DynStrGet(10, i)));
  return kStatusOk;
}

// A delimited export built in the dialogs: the file chosen from the list, a range on the code,
// two of the three fields, relational updates off; saved under a name; the external file chosen
// in the file dialog (a typed name with blanks and an accent) and confirmed. Then the saved
// definition is run again from the list of saved ones, with no dialog but the list.
TEST_F(FileTransTest, AnExportIsBuiltInItsDialogsSavedAndRunAgainFromTheList) {
  Dictionary();
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:CONTA")), kStatusOk);
  dir_.MakeDir("data");
  dir_.MakeDir("work");
  dir_.MakeDir("salida");
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(dir_ / "work")), kStatusOk);
  ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
  gTransEngineRun = &FakeEngine;
  gCall = EngineCall{};
  ASSERT_TRUE(plat::HeadlessScript(
      "KEY ENTER\n"                        // the file: cuentas, the first of the list
      "TEXT L\nCLICK 3100\n"               // bounds: a range on CODE
      "KEY TAB\nKEY BACK\nCLICK 3100\n"    // fields: NAME not ticked
      "CLICK 3100\n"                       // relational updates: none
      "YES\n"                              // save it?
      "TEXT cuentas\nCLICK 3100\n"         // its name
      "TEXT ../salida/plan de cuentas a\xF1o.csv\nKEY ENTER\n"  // the external file
      "CLICK 3100\n"));                    // its name, appended to as offered
  EXPECT_EQ(TransProgram(P("52")), kStatusOk);
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  ASSERT_EQ(gCall.calls, 1);
  EXPECT_EQ(gCall.name, dir_ / "salida/plan de cuentas a\xF1o.csv");
  EXPECT_EQ(gCall.mode, 52);
  EXPECT_EQ(gCall.flags, 52 | 64) << "APPEND, as the dialog offered";
  EXPECT_EQ(gCall.params[0], "1");
  EXPECT_EQ(gCall.params[7], "CODE{1},BAL{1}");
  EXPECT_EQ(gCall.params[16], "'CODE (Desde):':'A6':CODE{}>=,'CODE (Hasta):':'A6':CODE{}<=");
  EXPECT_EQ(gCall.params[22], "1");
  EXPECT_EQ(dir_.Names("work"), std::vector<std::string>{}) << "the current folder came back";
  const std::string saved = dir_.Read("data/COtrans.ppn");
  EXPECT_NE(saved.find(" 0 FD$=\"cuentas\"\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find(" 1 STRUCT$=\"CODE{1},BAL{1}\"\r\n"), std::string::npos) << saved;

  // Again from the saved ones: the list, the external file, nothing else.
  DynStrClear(10);
  ASSERT_TRUE(plat::HeadlessScript(
      "KEY ENTER\nTEXT ../salida/otra.csv\nKEY ENTER\nKEY TAB\nKEY BACK\nCLICK 3100\nKEY ESC\n"));
  EXPECT_EQ(TransProgram(P("0")), kStatusOk);
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  ASSERT_EQ(gCall.calls, 2);
  EXPECT_EQ(gCall.name, dir_ / "salida/otra.csv");
  EXPECT_EQ(gCall.mode, 52);
  EXPECT_EQ(gCall.flags, 52) << "not appended to";
  EXPECT_EQ(gCall.params[7], "") << "the engine reads the saved definition from the parameter stack";
}

TEST_F(FileTransTest, APathWithAQuoteReachesTheEngineAsItIs) {
  Dictionary();
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:CONTA")), kStatusOk);
  gTransEngineRun = &FakeEngine;
  gCall = EngineCall{};
  ASSERT_EQ(DynStrSet(10, 1, P("1")), kStatusOk);
  // A quote in the path would end a quoted default and run the rest as an expression.
  ASSERT_TRUE(plat::HeadlessScript("TEXT d'Arc'+'x.csv\nKEY ENTER\nCLICK 3100\n"));
  EXPECT_EQ(TransProgramRun(kStrEmpty, 52, 52), kStatusOk);
  ASSERT_EQ(gCall.calls, 1);
  EXPECT_EQ(gCall.name, dir_ / "d'Arc'+'x.csv");
}

TEST_F(FileTransTest, EscInTheFileDialogRunsNothing) {
  gTransEngineRun = &FakeEngine;
  gCall = EngineCall{};
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC\n"));
  EXPECT_EQ(TransProgramRun(kStrEmpty, 52, 52), kStatusCancelled);
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  EXPECT_EQ(gCall.calls, 0);
  EXPECT_EQ(WinStackTop(), plat::Hwnd{}) << "no dialog is left open";
}

TEST_F(FileTransTest, WithNoSavedDefinitionTheListSaysSo) {
  ASSERT_TRUE(plat::HeadlessScript("OK\n"));
  EXPECT_EQ(TransProgram(P(std::string("0,") + file_)), kStatusOk);
  ASSERT_FALSE(plat::HeadlessMessageBoxes().empty());
  EXPECT_NE(plat::HeadlessMessageBoxes().back().text.find("Datos no Encontrados"), std::string::npos);
}

}  // namespace

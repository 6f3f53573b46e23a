// The command line: normalisation when stored, options by name and number, quoting of values
// from main's arguments, bad command lines, and the password kept out of the stored line.
#include "runtime/core/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/proc.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace {

using rt::StrPair;

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
std::string S(StrPair p) { return std::string(rt::StrView(p)); }

class CmdLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::DynStrInit(), rt::kStatusOk);
  }
  void TearDown() override { rt::MemFreeAll(true); }

  static std::string Store(const std::string& line) {
    EXPECT_EQ(rt::CmdLineStore(P(line)), rt::kStatusOk) << line;
    return S(rt::CmdLine());
  }
};

// Storing ---------------------------------------------------------------------------------

TEST_F(CmdLineTest, NormalisesTheStoredLine) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"prog.exe  --TRACE=3", "prog.exe /TRACE=3"},
      {"prog.exe /TRACE=3", "prog.exe /TRACE=3"},
      {" \tprog.exe -TRACE=3   -USER:ana\t ", "prog.exe /TRACE=3 /USER:ana"},
      // Blanks and dashes inside quotes are part of the value.
      {"prog /RUN='MantMain  CLIENTES  -x --y'  /X=1", "prog /RUN='MantMain  CLIENTES  -x --y' /X=1"},
      {"prog /RUN=\"a  'b\"   -Z=2", "prog /RUN=\"a  'b\" /Z=2"},
      // A line of options only (no program path) still reads its first option.
      {"--TRACE=1 -MODE=x", "/TRACE=1 /MODE=x"},
      {"prog.exe", "prog.exe"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Store(c.given), c.stored) << c.given;
}

TEST_F(CmdLineTest, BadCommandLinesAreRefusedAndLeaveTheStoredLineAlone) {
  Store("prog /TRACE=1");
  // A quote never closed would swallow every later option (here the user) into one value.
  EXPECT_EQ(rt::CmdLineStore(P("prog /RUN='Report /USER=ana")), rt::kStatusBadCommandLine);
  EXPECT_EQ(rt::CmdLineStore(P("prog /RUN=\"x' /USER=ana")), rt::kStatusBadCommandLine);
  EXPECT_EQ(rt::CmdLineStore(rt::StrMake(nullptr, rt::kStatusOutOfMemory)), rt::kStatusBadCommandLine);
  EXPECT_EQ(S(rt::CmdLine()), "prog /TRACE=1");
  EXPECT_EQ(S(rt::CmdValue(P("TRACE"))), "1");
}

// Reading options ---------------------------------------------------------------------------

TEST_F(CmdLineTest, ReadsOptionsByName) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  } cases[] = {
      {"prog /TRACE=1", "trace", "1"},                            // lower-case name finds upper key
      {"prog /run:'MantMain CLIENTES'", "RUN", "MantMain CLIENTES"},  // upper name finds lower key
      {"prog /USER=ana", "USER", "ANA"},                          // unquoted: upper-cased
      {"prog /USER='ana'", "USER", "ana"},                        // quoted: case kept
      {"prog /DPATH='c:\\apps\\co'", "DPATH", "c:\\apps\\co"},   // quotes keep ':' and '\'
      {"prog /DPATH=c:\\apps", "DPATH", "C"},                     // unquoted, the ':' ends it
      {"prog /DPATH=/srv/apps", "DPATH", ""},                     // unquoted, the '/' ends it
      {"prog /HOST=srv /USER:ana", "USER", "ANA"},
      {"prog /HOST=srv&USER=ana", "USER", "ANA"},
      {"prog /XHOST=srv", "HOST", ""},                            // X is no key boundary
      {"prog /FOO=bar", "FOO", "BAR"},                            // not in the list, still readable
      {"prog /FOO=bar", "BAR", ""},
      {"prog /TRACE=1", "", ""},
  };
  for (const Case& c : cases) {
    Store(c.line);
    EXPECT_EQ(S(rt::CmdValue(rt::StrFromText(c.name))), c.value) << c.line << " " << c.name;
  }
}

TEST_F(CmdLineTest, ReadsOptionsByNumber) {
  EXPECT_EQ(S(rt::CmdOptionName(1)), "?;HELP");
  EXPECT_EQ(S(rt::CmdOptionName(rt::kCmdRun)), "RUN");
  EXPECT_EQ(S(rt::CmdOptionName(19)), "PASSW");
  EXPECT_EQ(S(rt::CmdOptionName(0)), "");
  EXPECT_EQ(S(rt::CmdOptionName(20)), "");

  Store("prog /RUN='MantMain CLIENTES' /MODE=prntofile /TRACE=3");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdRun)), "MantMain CLIENTES");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdTrace)), "3");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdDevice)), "");
  EXPECT_EQ(S(rt::CmdOption(20)), "");
  EXPECT_EQ(rt::CmdOptionIn(rt::kCmdMode, P("ADMIN,PRNTOFILE")), 2);
  EXPECT_EQ(rt::CmdOptionIn(rt::kCmdMode, P("ADMIN")), 0);
  EXPECT_EQ(rt::CmdOptionIn(rt::kCmdDevice, P("ADMIN,,X")), 0);  // absent never matches an empty item
}

TEST_F(CmdLineTest, HelpOptionGivenWithoutAValueReadsYes) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"prog /?", "YES"}, {"prog /help /X=1", "YES"}, {"prog -HELP", "YES"},
      {"prog /HELP=", "YES"}, {"prog /HELP=no", "NO"}, {"prog /HELPX", ""}, {"prog /X=1", ""},
  };
  for (const Case& c : cases) {
    Store(c.line);
    EXPECT_EQ(S(rt::CmdOption(rt::kCmdHelp)), c.value) << c.line;
  }
}

// Main's arguments ----------------------------------------------------------------------------

TEST_F(CmdLineTest, JoinedArgumentsKeepLinuxPathsAndBlanksWhole) {
  const char* argv[] = {"/usr/bin/prog", "/DPATH=/srv/apps", "--INPUT=../in put.txt", "-USER=ana",
                        "/RUN:MantMain CLIENTES", "/TRACE=3\r"};
  StrPair joined = rt::CmdArgsJoin(6, argv);
  ASSERT_FALSE(rt::StrIsStatus(joined));
  EXPECT_EQ(S(joined),
            "/DPATH='/srv/apps' --INPUT='../in put.txt' -USER=ana /RUN:'MantMain CLIENTES' /TRACE=3");

  Store("prog " + S(joined));
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdDPath)), "/srv/apps");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdInput)), "../in put.txt");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdUser)), "ANA");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdRun)), "MantMain CLIENTES");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdTrace)), "3");

  // The process entry's own text (executable path first) reads the same way.
  std::string entry = plat::ProcCommandLine(6, argv);
  Store(entry);
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdDPath)), "/srv/apps");
  EXPECT_EQ(S(rt::CmdOption(rt::kCmdRun)), "MantMain CLIENTES");
}

TEST_F(CmdLineTest, JoiningTooMuchGivesBadCommandLine) {
  std::string big(40000, 'x');
  const char* argv[] = {"prog", big.c_str(), big.c_str()};
  StrPair joined = rt::CmdArgsJoin(3, argv);
  EXPECT_TRUE(rt::StrIsStatus(joined));
  EXPECT_EQ(rt::StrStatus(joined), rt::kStatusBadCommandLine);
  const char* none[] = {"prog"};
  EXPECT_EQ(S(rt::CmdArgsJoin(1, none)), "");
}

// The password ------------------------------------------------------------------------------

TEST_F(CmdLineTest, PasswordIsKeptForTheLoginAndMaskedInTheStoredLine) {
  struct Case {
    const char* line;
    const char* stored;
    const char* password;
  } cases[] = {
      {"prog /USER=ana /PASSW='s3cret' /TRACE=1", "prog /USER=ana /PASSW=***** /TRACE=1", "s3cret"},
      {"prog --passw:topsecret", "prog /passw:*****", "TOPSECRET"},
      {"prog /PassW=x1/USER=ana", "prog /PassW=*****/USER=ana", ""},  // read as neither PASSW nor passw
      {"prog /PASSW=\"a b:c\" /PASSW=again", "prog /PASSW=***** /PASSW=*****", "a b:c"},
      {"prog /PASSW= /USER=ana", "prog /PASSW= /USER=ana", ""},
      {"prog /RUN='x /PASSW=inner' /X=1", "prog /RUN='x /PASSW=inner' /X=1", ""},  // inside a value
      {"prog /XPASSW=abc", "prog /XPASSW=abc", ""},
  };
  for (const Case& c : cases) {
    Store(c.line);
    EXPECT_EQ(S(rt::CmdLine()), c.stored) << c.line;
    EXPECT_EQ(S(rt::CmdValue(P("passw"))), c.password) << c.line;
    EXPECT_EQ(S(rt::CmdValue(P("PASSW"))), c.password) << c.line;
    EXPECT_EQ(S(rt::CmdOption(rt::kCmdPassw)), c.password) << c.line;
    EXPECT_EQ(S(rt::CmdPassword()), c.password) << c.line;
  }
  // Other options are still read from the masked line.
  Store("prog /PASSW=p/USER=u");
  EXPECT_EQ(S(rt::CmdValue(P("USER"))), "U");
}

}  // namespace

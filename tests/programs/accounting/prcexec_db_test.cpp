// Procedures run by the accounting program end to end: the built executable started headless
// with /RUN:'PrcExec <file>' on the sample application against the private server. A procedure
// shows what it did through the files its SYSTEM statements write, its message boxes on standard
// error and the program's exit status. A long procedure with its progress popup also runs in a
// terminal, where the user stops it with Esc. On the demo company, procedures write journal lines
// with the record statements (the account balances read back with the test's own SELECTs) and
// ask values with ACCEPT/READ and BOUNDS, answered by a script or typed in a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kProcs = std::string(VN_FIXTURES_DIR) + "/prc";

using RunResult = vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

class PrcExecRunTest : public vntest::AppRunTest {
 protected:
  PrcExecRunTest() : AppRunTest(kExecutable) {}

  // Runs `accounting /RUN:'PrcExec <command>'` headless in the test's "work" folder, with the
  // message boxes answered from script.
  RunResult Run(const std::string& command, const std::string& script = "", const std::string& trace = "") {
    std::vector<std::string> args = {"/HOST=" + host_, "/DATABASE='postgres'", "/USER='postgres'",
                                     "/DPATH=" + kApp, "/RUN:'PrcExec " + command + "'"};
    if (!trace.empty()) args.push_back("/TRACE=" + trace);
    dir_.Write("answers.script", script);
    return RunApp(std::move(args), dir_ / "answers.script");
  }
};

TEST_F(PrcExecRunTest, RunsAProcedureWithItsLibraryHeadless) {
  RunResult r = Run(kProcs + "/e2e_main.prc;" + kProcs + "/lib.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // CALL into the library, IF/ELSE, both loops, GOSUB and the bracket groups all ran.
  EXPECT_EQ(ReadFile(Work("result.txt")), "if-sub-4\n") << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Hecho 6"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, BuiltInFunctionsWriteTheirResultsWithWrite) {
  RunResult r = Run(kProcs + "/e2e_builtins.prc");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // FN$MIDS, FN$CHNG and FN#SLEN computed the parts; WRITE created the file and appended to it.
  EXPECT_EQ(ReadFile(Work("builtins.txt")), "Conta|saldo deudor|17") << r.errors;
}

TEST_F(PrcExecRunTest, TracesEveryStatementToPrcLog) {
  RunResult r = Run(kProcs + "/e2e_main.prc;" + kProcs + "/lib.prc", "OK\n", "9");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  const std::string log = ReadFile(Work("PrcLog.txt"));
  EXPECT_EQ(log.rfind("1\t R#=0\r\n2\t T$=''\r\n3\t N#=3\r\n4\tCALL DOBLE, (N#)\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("1\tLOCALVARS N#\r\n"), std::string::npos) << log;  // the callee's statements
  EXPECT_NE(log.find("23\tRETURN \r\n18\t T$=T$+'-[I#]'\r\n19\tSYSTEM 'echo [T$] > result.txt'\r\n"), std::string::npos) << log;
}

TEST_F(PrcExecRunTest, AFailingStatementEndsTheRunWithItsStatusAndLine) {
  RunResult r = Run(kProcs + "/e2e_fail.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 148) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("ExecRunTrans CONNECT"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Line: 2 (+ remmarks):"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("CONNECT 'x'"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, ACompileErrorNamesTheOpenerWithoutItsCloser) {
  RunResult r = Run(kProcs + "/unclosed.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 147) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Final (Endif, Loop...): IF in line 1"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, AMissingProcedureIsReportedByName) {
  RunResult r = Run(kProcs + "/no_such.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 164) << r.errors;
  EXPECT_NE(r.errors.find("no_such.prc"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, EscInTheProgressPopupStopsTheProcedureAndSaysItWasCancelled) {
  // The user presses Esc as soon as the popup is up: the loop never reaches its end, and the
  // program says why the run ended (a cancel is no failure: the exit status stays 0).
  RunResult r = Run(kProcs + "/e2e_progress.prc", "KEY ESC\nOK\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_FALSE(std::filesystem::exists(Work("progress.txt"))) << ReadFile(Work("progress.txt"));
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Cancelado por el usuario -> OK"), std::string::npos) << r.errors;
  EXPECT_EQ(Count(r.errors, "input dropped"), 0u) << r.errors;
}

// The same procedure in a terminal of 80 by 24, as a user runs it from the shell.
class PrcExecTerminalTest : public vntest::TmuxTest<PrcExecRunTest> {
 protected:
  void SetUp() override {
    PrcExecRunTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    vntest::TmuxTest<PrcExecRunTest>::SetUp();
  }
};

TEST_F(PrcExecTerminalTest, TheProgressPopupShowsTheBarMovingAndEscStopsTheRun) {
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='postgres'\" \"/USER='postgres'\" " +
       "/DPATH=" + kApp + " \"/RUN:'PrcExec " + kProcs + "/e2e_progress.prc'\"; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Proceso en progreso.....")) << Pane();
  ASSERT_TRUE(WaitFor("\xE2\x96\x88")) << Pane();  // the first filled cell of the bar
  const std::string early = Pane();
  // The popup as the user sees it: its caption in the frame, the bar, the button under it.
  auto row = [](const std::string& pane, const std::string& text) {
    const size_t at = pane.find(text);
    if (at == std::string::npos) return std::string();
    const size_t begin = pane.rfind('\n', at) + 1;
    return pane.substr(begin, pane.find('\n', at) - begin);
  };
  const std::string caption = row(early, "Proceso en progreso.....");
  EXPECT_NE(caption.find("\xE2\x94\x8C\xE2\x94\x80 Proceso en progreso..... \xE2\x94\x80"), std::string::npos)
      << early;
  EXPECT_NE(row(early, "[Cancelar]").find("[Cancelar] \xE2\x94\x82"), std::string::npos) << early;
  const std::string bar = row(early, "\xE2\x96\x91");  // the bar's empty part
  EXPECT_NE(bar, "") << early;
  // The bar moves on while the procedure runs.
  auto filled = [](const std::string& line) {
    size_t n = 0;
    for (size_t at = line.find("\xE2\x96\x88"); at != std::string::npos; at = line.find("\xE2\x96\x88", at + 1)) ++n;
    return n;
  };
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    usleep(50000);
    moved = filled(row(Pane(), "\xE2\x96\x91")) > filled(bar);
  }
  EXPECT_TRUE(moved) << Pane();
  // Esc stops it at once: the popup goes, the program says the run was cancelled and ends, and
  // the rest of the procedure never runs.
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("Cancelado por el usuario")) << Pane();
  EXPECT_EQ(Pane().find("Proceso en progreso"), std::string::npos) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  EXPECT_FALSE(std::filesystem::exists(Work("progress.txt")));
}

// READ as a user meets it in a terminal: the popup with its caption and the two labels each at
// the place LOCATE gave, the fields after them; what is typed goes to the procedure's variables.
TEST_F(PrcExecTerminalTest, ReadAsksInThePopupWhereTheProcedurePlacedItsFields) {
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='postgres'\" \"/USER='postgres'\" " +
       "/DPATH=" + kApp + " \"/RUN:'PrcExec " + kProcs + "/accept.prc'\"; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Datos del cobro")) << Pane();
  ASSERT_TRUE(WaitFor("Importe:")) << Pane();
  auto row = [](const std::string& pane, const std::string& text) {
    const size_t at = pane.find(text);
    if (at == std::string::npos) return std::string();
    const size_t begin = pane.rfind('\n', at) + 1;
    return pane.substr(begin, pane.find('\n', at) - begin);
  };
  const std::string shown = SettledPane();
  const std::string caption = row(shown, "Datos del cobro");
  EXPECT_NE(caption.find("\xE2\x94\x8C\xE2\x94\x80 Datos del cobro \xE2\x94\x80"), std::string::npos) << shown;
  // Each caption ends where its field starts: both fields begin in the same column.
  const std::string name = row(shown, "Nombre:"), amount = row(shown, "Importe:");
  ASSERT_NE(name, "") << shown;
  ASSERT_NE(amount, "") << shown;
  EXPECT_EQ(name.find("Nombre:") + 7, amount.find("Importe:") + 8) << shown;
  EXPECT_NE(row(shown, "[    Ok    ]"), "") << shown;
  Type("Pedro");
  Keys({"Tab"});
  Type("12");
  ASSERT_TRUE(WaitFor("12")) << Pane();
  EXPECT_NE(row(Pane(), "Nombre:").find("Nombre:Pedro"), std::string::npos) << Pane();
  // The popup's Ok button, reached with Tab, confirms; BOUNDS then asks the limits in a dialog
  // of its own, where Esc gives up.
  Keys({"Tab", "Enter"});
  ASSERT_TRUE(WaitFor("Desde:")) << Pane();
  EXPECT_EQ(Pane().find("Datos del cobro"), std::string::npos) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("Cancelado por el usuario")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  EXPECT_EQ(ReadFile(Work("read.txt")), "Pedro|0\n");
}

// Procedures on the demo company --------------------------------------------------------------------

class PrcDemoTest : public vntest::DemoCompanyTest {
 protected:
  PrcDemoTest() : DemoCompanyTest(kExecutable, Database()) {}
  static std::string Database() { return "vn_prcdemo_" + std::to_string(getpid()); }

  RunResult Run(const std::string& command, const std::string& script = "") {
    dir_.Write("answers.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/RUN:'PrcExec " + command + "'", "/TRACE=9"},
                  dir_ / "answers.script");
  }
  // The statements the run went through, for the message of a failing check.
  std::string Trace() const { return ReadFile(Work("PrcLog.txt")); }
  static std::vector<std::string> Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // The accounts whose balance is not the sum of the lines that name them: the entries (file 9,
  // the demo's own) and the journal lines (file 11). Empty when every balance is right.
  static std::vector<std::string> WrongBalances() {
    return Select(
        "SELECT a.\"CODE\" || ' ' || coalesce(a.\"CUR_PASSIVE\", 0) || ' ' || coalesce(a.\"CUR_ASSETS\", 0) "
        "FROM accounts a WHERE coalesce(a.\"CUR_PASSIVE\", 0) <> "
        "(SELECT coalesce(sum(e.\"AMOUNT\"), 0) FROM entries e WHERE e.\"PASS_ACC\" = a.\"CODE\") + "
        "(SELECT coalesce(sum(j.\"DEBIT\"), 0) FROM journal j WHERE j.\"ACCOUNT\" = a.\"CODE\") "
        "OR coalesce(a.\"CUR_ASSETS\", 0) <> "
        "(SELECT coalesce(sum(e.\"AMOUNT\"), 0) FROM entries e WHERE e.\"ASSET_ACC\" = a.\"CODE\") + "
        "(SELECT coalesce(sum(j.\"CREDIT\"), 0) FROM journal j WHERE j.\"ACCOUNT\" = a.\"CODE\") ORDER BY 1");
  }
  static std::string Balance(const std::string& code) {
    const std::vector<std::string> rows =
        Select("SELECT coalesce(\"CUR_PASSIVE\", 0)::numeric(14,2) || ' ' || coalesce(\"CUR_ASSETS\", 0)::numeric(14,2) "
               "FROM accounts WHERE \"CODE\" = '" + code + "'");
    return rows.empty() ? "<none>" : rows.front();
  }
};

TEST_F(PrcDemoTest, RecordStatementsWriteJournalLinesAndTheBalancesFollowThem) {
  ASSERT_EQ(WrongBalances(), std::vector<std::string>{});  // the demo starts right
  const std::string before = Balance("43000002");
  RunResult r = Run(kProcs + "/rc_journal.prc");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(ReadFile(Work("rc.txt")), "0\n") << r.errors << Trace();  // both lines read back
  // Lines 1 to 3 stay (line 2 rewritten), line 4 is gone.
  EXPECT_EQ(Select("SELECT \"N_LINE\" || ' ' || trim(\"ACCOUNT\") || ' ' || \"DEBIT\"::numeric(14,2) || ' ' || "
                   "\"CREDIT\"::numeric(14,2) FROM journal WHERE \"ENTRY\" = 901 ORDER BY \"N_LINE\""),
            (std::vector<std::string>{"1 57000001 250.75 0.00", "2 43000002 0.00 200.00", "3 43000001 0.00 50.75"}));
  EXPECT_EQ(WrongBalances(), std::vector<std::string>{});
  // The rewrite moved line 2's credit from one account to the other.
  EXPECT_EQ(Select("SELECT (coalesce(\"CUR_ASSETS\", 0) - " + before.substr(before.find(' ') + 1) +
                   ")::numeric(14,2)::text FROM accounts WHERE \"CODE\" = '43000002'"),
            std::vector<std::string>{"200.00"});
}

TEST_F(PrcDemoTest, ARecordStatementOnAFileThatIsNotOpenEndsTheRunWith168) {
  RunResult r = Run(kProcs + "/rc_closed.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 168) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("RC_INSERT: file 11 is not open"), std::string::npos) << r.errors;
  EXPECT_EQ(Select("SELECT count(*)::text FROM journal"), std::vector<std::string>{"0"});
  EXPECT_EQ(WrongBalances(), std::vector<std::string>{});
}

TEST_F(PrcDemoTest, AcceptReadAndBoundsTakeTheValuesTheUserTypes) {
  // READ in the popup: the name typed, Tab to the amount, the popup's Ok button; then BOUNDS
  // asks the two account limits in a dialog of its own, confirmed with its Ok button.
  RunResult r = Run(kProcs + "/accept.prc",
                    "TEXT Pedro\nKEY TAB\nTEXT 12\nCLICK 3100\nTEXT 43000001\nKEY TAB\nTEXT 43000002\nCLICK 3100\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors << Trace();
  EXPECT_EQ(ReadFile(Work("read.txt")), "Pedro|0\n") << r.errors;
  EXPECT_EQ(ReadFile(Work("accept.txt")), "Pedro|12|0|43000001|43000002\n") << r.errors;
}

TEST_F(PrcDemoTest, EscInReadLeavesTheTargetsAsTheyWere) {
  RunResult r = Run(kProcs + "/accept.prc", "TEXT Pedro\nKEY ESC\nKEY ESC\nOK\n");
  // The cancelled READ leaves N$ untouched and says so in _LASTKEY; the cancelled BOUNDS ends the
  // run, which the program reports as cancelled by the user.
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Cancelado por el usuario"), std::string::npos) << r.errors;
  EXPECT_EQ(ReadFile(Work("read.txt")), "sin nombre|3\n") << r.errors;
  EXPECT_FALSE(std::filesystem::exists(Work("accept.txt")));
}

// Several users at once ------------------------------------------------------------------------------

// A procedure of its own for each run: entry n's four lines, two accounts on each side, every
// account shared with every other run.
std::string EntryProcedure(int entry) {
  const char* lines[][3] = {{"57000001", "10.01", "0"}, {"43000001", "0", "10.01"},
                            {"43000002", "5", "0"},       {"57200001", "0", "5"}};
  std::string text = "L$='8,11'\r\nFILESELECT L$\r\nDATE{11}='20260420'\r\nENTRY{11}=" + std::to_string(entry) +
                     "\r\nTEXT{11}='concurrente'\r\n";
  for (int n = 0; n < 4; ++n) {
    text += "N_LINE{11}=" + std::to_string(n + 1) + "\r\nACCOUNT{11}='" + lines[n][0] + "'\r\nDEBIT{11}=" + lines[n][1] +
            "\r\nCREDIT{11}=" + lines[n][2] + "\r\nRC_INSERT 11\r\n";
  }
  return text + "FILESELECT 'RESTORE'\r\nEND\r\n";
}

class PrcConcurrentTest : public PrcDemoTest {
 protected:
  // Starts the procedure of entry n headless without waiting; its standard error goes to a file
  // of its own.
  plat::ProcHandle Start(int entry) {
    const std::string proc = dir_ / ("entry" + std::to_string(entry) + ".prc");
    std::ofstream(proc, std::ios::binary) << EntryProcedure(entry);
    const std::string err = dir_ / ("stderr" + std::to_string(entry) + ".txt");
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(errFd, 0);
    plat::ProcOptions options;
    options.stdinFromNull = true;
    options.stderrFd = errFd;
    options.environment = {"VN_HEADLESS=1", "VN_SCRIPT", "HOME=" + dir_.path(), "APPDATA=" + (dir_ / "config")};
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir((dir_ / "work").c_str()), 0);
    int error = 0;
    plat::ProcHandle child = plat::ProcSpawn(
        {kExecutable, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
         "/RUN:'PrcExec " + proc + "'"},
        options, &error);
    EXPECT_EQ(chdir(cwd), 0);
    ::close(errFd);
    EXPECT_TRUE(child.valid()) << error;
    return child;
  }
  std::string Errors(int entry) { return ReadFile(dir_ / ("stderr" + std::to_string(entry) + ".txt")); }
};

TEST_F(PrcConcurrentTest, ProceduresWritingTheSameAccountsAtOnceLoseAndDoubleNothing) {
  constexpr int kRuns = 6, kRounds = 3;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::pair<int, plat::ProcHandle>> runs;
    for (int p = 0; p < kRuns; ++p) {
      const int entry = 2000 + round * 100 + p;
      runs.emplace_back(entry, Start(entry));
    }
    for (auto& [entry, child] : runs) {
      ASSERT_TRUE(child.Wait(60000)) << entry;
      const int code = child.ExitCode().value_or(-1);
      if (code != 0) ++refused;
      EXPECT_EQ(code, 0) << entry << ": " << Errors(entry);
    }
  }
  // Every line once, none lost, none twice; every balance the sum of its lines.
  const int expected = kRuns * kRounds * 4;
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(Select("SELECT count(*)::text FROM journal WHERE \"TEXT\" = 'concurrente'"),
            std::vector<std::string>{std::to_string(expected)});
  EXPECT_EQ(Select("SELECT count(*)::text FROM (SELECT DISTINCT \"ENTRY\", \"N_LINE\" FROM journal "
                   "WHERE \"TEXT\" = 'concurrente') d"),
            std::vector<std::string>{std::to_string(expected)});
  EXPECT_EQ(WrongBalances(), std::vector<std::string>{});
}

TEST_F(PrcConcurrentTest, AWriteWaitsForAnotherUsersLockOnItsAccountAndThenAddsToIt) {
  // Another user holds the cash account's row, having raised its debit by 1000 without
  // committing yet.
  vntest::PgAdmin other(Database(), "WIN1252");
  other.Run("BEGIN");
  other.Run("UPDATE accounts SET \"CUR_PASSIVE\" = coalesce(\"CUR_PASSIVE\", 0) + 1000 WHERE \"CODE\" = '57000001'");
  const std::string before = Balance("57000001");
  plat::ProcHandle run = Start(3001);
  // The procedure cannot get past that row: nothing of its entry shows, and it is still running.
  usleep(1500 * 1000);
  EXPECT_FALSE(run.ExitCode().has_value()) << Errors(3001);
  EXPECT_EQ(Select("SELECT count(*)::text FROM journal WHERE \"ENTRY\" = 3001"), std::vector<std::string>{"0"});
  // The other user commits: the procedure goes on and adds its own share on top of the 1000.
  other.Run("COMMIT");
  ASSERT_TRUE(run.Wait(60000));
  EXPECT_EQ(run.ExitCode().value_or(-1), 0) << Errors(3001);
  EXPECT_EQ(Select("SELECT count(*)::text FROM journal WHERE \"ENTRY\" = 3001"), std::vector<std::string>{"4"});
  EXPECT_EQ(Select("SELECT (coalesce(\"CUR_PASSIVE\", 0) - split_part('" + before + "', ' ', 1)::numeric)::numeric(14,2)::text "
                   "FROM accounts WHERE \"CODE\" = '57000001'"),
            std::vector<std::string>{"1010.01"});
  // Take the other user's 1000 back out: then every balance is the sum of its lines again.
  other.Run("UPDATE accounts SET \"CUR_PASSIVE\" = \"CUR_PASSIVE\" - 1000 WHERE \"CODE\" = '57000001'");
  EXPECT_EQ(WrongBalances(), std::vector<std::string>{});
}

}  // namespace

/*
 * Starts real programs and checks what the parent sees of them: error codes, exit codes, output,
 * files and children left to reap. Programs run through a handle the test polls, through hidden or
 * shell runs that wait for the end, or detached. The run calls return the error of the start and
 * hand the program's exit code back through a pointer, so a program that fails still gives 0. The
 * later tests work on command-line text: splitting, quoting, joining and wiping. Environment,
 * folder, alarm and the refusal switch belong to the whole process, so a test must not leave them
 * changed.
 */
#include "platform/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fname.h"
#include "support/procstate.h"
#include "tests/platform/testdir.h"

namespace {

// Each case may set variables or change folder; both are put back after it.
class Proc : public ::testing::Test {
  vntest::ProcessState state_;
};

using vntest::TestDir;

// Ends the test process if a run that must not hang does hang.
class HangGuard {
 public:
  // SIGALRM ends the process by default. A process has a single alarm, so guards must not be
  // nested: the inner one would replace the outer one's time and then cancel it.
  explicit HangGuard(unsigned seconds) { alarm(seconds); }
  ~HangGuard() { alarm(0); }
};

// ---- spawning, polling, reaping

// A process that refuses to start programs starts none by any of the ways in (a file the
// program would write shows it ran), and starts them again once allowed.
TEST_F(Proc, RefusedStartsRunNothingUntilAllowedAgain) {
  TestDir dir;
  const std::string mark = dir / "ran";
  const std::string write = "echo x > " + plat::ProcShellQuote(mark);
  // The switch outlives this test, so the checks up to ProcSpawnRefuse(false) are EXPECTs: an
  // ASSERT that failed would return early and leave later tests unable to start anything.
  plat::ProcSpawnRefuse(true);
  int err = 0;
  EXPECT_FALSE(plat::ProcSpawn({"sh", "-c", write}, {}, &err).valid());
  EXPECT_EQ(err, EPERM);
  int code = 0;
  EXPECT_NE(plat::ProcShellRun(write, &code), 0);
  EXPECT_EQ(plat::ProcStartDetached({"sh", "-c", write}), EPERM);
  // A detached program runs on its own time; without this pause the file could be looked for
  // before a wrongly started one had written it.
  usleep(100000);
  EXPECT_NE(access(mark.c_str(), F_OK), 0);
  plat::ProcSpawnRefuse(false);
  EXPECT_EQ(plat::ProcShellRun(write, &code), 0);
  EXPECT_EQ(access(mark.c_str(), F_OK), 0);
}

TEST_F(Proc, SpawnedProgramsReportTheirExitCodes) {
  struct Case { std::vector<std::string> argv; int code; };
  // Only the low 8 bits of an exit code survive: 259 is 256 + 3 and arrives as 3. A program ended
  // by a signal reports 128 plus the signal's number, so SIGTERM (15) gives 143.
  const Case cases[] = {
      {{"sh", "-c", "exit 3"}, 3},
      {{"true"}, 0},
      {{"/bin/sh", "-c", "exit 259"}, 3},  // exit codes are 8 bits; 259 is not "still running"
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    int err = -1;
    plat::ProcHandle child = plat::ProcSpawn(c.argv, {}, &err);
    ASSERT_TRUE(child.valid()) << c.argv.back();
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(child.Wait(10000));
    EXPECT_FALSE(child.Running());
    // The kernel gives out an exit status once, so the handle has to keep what Wait collected.
    EXPECT_EQ(child.ExitCode(), std::optional<int>(c.code)) << c.argv.back();
    // Reaped: the pid is no longer our child.
    EXPECT_EQ(waitpid(child.pid(), nullptr, WNOHANG), -1);
    // A reaped pid may be given to another process, so a signal through the handle must come back
    // as ESRCH.
    EXPECT_EQ(child.Kill(), ESRCH);
  }
}

TEST_F(Proc, ProgramsThatCannotStartAreReported) {
  int err = 0;
  // The failed start is reported to the caller as an error, not as a child that exits with 127,
  // which is how a shell would show it.
  EXPECT_FALSE(plat::ProcSpawn({"no-such-program-vn4gl"}, {}, &err).valid());
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(plat::ProcSpawn({}, {}, &err).valid());
  EXPECT_EQ(err, EINVAL);
  std::string out;
  EXPECT_EQ(plat::ProcRunCapture({"/no/such/program"}, out), ENOENT);
}

TEST_F(Proc, RunningChildIsPolledWaitedWithATimeoutAndKilled) {
  HangGuard guard(20);
  plat::ProcHandle child = plat::ProcSpawn({"sleep", "30"});
  ASSERT_TRUE(child.valid());
  EXPECT_TRUE(child.Running());
  EXPECT_EQ(child.ExitCode(), std::nullopt);
  const int64_t start = plat::ClockMonotonicMs();
  // A wait that runs out of time returns false and leaves the child running, so it can still be
  // killed and waited for below. The upper limit is loose, to allow for a busy machine, yet far
  // below the 30 seconds of sleep.
  EXPECT_FALSE(child.Wait(100));
  const int64_t waited = plat::ClockMonotonicMs() - start;
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 5000);
  EXPECT_EQ(child.Kill(SIGTERM), 0);
  EXPECT_TRUE(child.Wait(5000));
  EXPECT_EQ(child.ExitCode(), std::optional<int>(128 + SIGTERM));
}

TEST_F(Proc, HolderKillsAndReapsAChildItStillOwns) {
  pid_t pid;
  {
    plat::ProcHandle child = plat::ProcSpawn({"sleep", "30"});
    ASSERT_TRUE(child.valid());
    pid = child.pid();
    // Ownership moves with the handle: the source becomes invalid, and the destructor of "moved"
    // at the closing brace kills and reaps the child.
    plat::ProcHandle moved = std::move(child);
    EXPECT_FALSE(child.valid());
    EXPECT_TRUE(moved.Running());
  }
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Proc, SpawnedChildrenInheritNoDescriptorsOfOurs) {
  TestDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // without close-on-exec, on purpose
  std::string out;
  int code = -1;
  // The pipe must stay open until this run is over. A leaked end would pass through sh to ls and
  // appear as a further number in the listing.
  ASSERT_EQ(plat::ProcRunCapture({"sh", "-c", "ls /proc/self/fd"}, out, &code), 0);
  close(fds[0]);
  close(fds[1]);
  // 0, 1, 2 and the descriptor ls opens to read the folder; none of ours.
  EXPECT_EQ(out, "0\n1\n2\n3\n");
}

// Changes to the environment reach the child only: a variable set, one of ours left out, one
// set twice taking the later value; our own environment stays as it was.
TEST_F(Proc, TheChildsEnvironmentChangesAreItsAlone) {
  TestDir dir;
  setenv("VN_KEPT", "kept", 1);
  setenv("VN_GONE", "ours", 1);
  setenv("VN_CHANGED", "ours", 1);
  const std::string out = dir / "env.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The descriptor is close-on-exec, yet the child must write to it: what it receives is a
  // duplicate as descriptor 1, and duplicates do not carry that flag.
  plat::ProcOptions options;
  options.stdoutFd = fd;
  // An entry with "=" sets a variable and a bare name removes it. The script's ${VN_GONE-unset}
  // prints "unset" just for a variable that does not exist, so one left behind empty would fail
  // the comparison.
  options.environment = {"VN_NEW=new", "VN_GONE", "VN_CHANGED=first", "VN_CHANGED=second"};
  plat::ProcHandle child = plat::ProcSpawn(
      {"sh", "-c", "printf '%s|%s|%s|%s' \"$VN_KEPT\" \"${VN_GONE-unset}\" \"$VN_CHANGED\" \"$VN_NEW\""}, options);
  ::close(fd);
  ASSERT_TRUE(child.valid());
  ASSERT_TRUE(child.Wait(10000));
  EXPECT_EQ(dir.Read("env.txt"), "kept|unset|second|new");
  EXPECT_STREQ(getenv("VN_GONE"), "ours");
  EXPECT_STREQ(getenv("VN_CHANGED"), "ours");
  EXPECT_EQ(getenv("VN_NEW"), nullptr);
}

// ---- hidden runs

TEST_F(Proc, HiddenRunOfAProgramReadingStandardInputEnds) {
  HangGuard guard(20);
  std::string out = "kept:";
  int code = -1;
  // The program finds the end of its input at once, otherwise cat would wait for ever. The text
  // already in "out" stays: captured output is added to it.
  EXPECT_EQ(plat::ProcRunCapture({"cat"}, out, &code), 0);
  EXPECT_EQ(out, "kept:");
  EXPECT_EQ(code, 0);
}

TEST_F(Proc, HiddenRunCapturesStandardOutputAndErrorTogether) {
  HangGuard guard(20);
  struct Case { const char* script; std::string out; int code; };
  const Case cases[] = {
      {"printf out; printf err >&2; exit 4", "outerr", 4},
      {"echo uno; echo dos", "uno\ndos\n", 0},
      {"printf 'A\\000B'", std::string("A\0B", 3), 0},
      {":", "", 0},
  };
  for (const auto& c : cases) {
    std::string out;
    int code = -1;
    EXPECT_EQ(plat::ProcRunCapture(plat::ProcShellArgs(c.script), out, &code), 0);
    EXPECT_EQ(out, c.out) << c.script;
    EXPECT_EQ(code, c.code) << c.script;
  }
}

TEST_F(Proc, LongOutputArrivesWholeInBoundedChunks) {
  HangGuard guard(20);
  std::string want;
  // These lines come to 108,894 bytes, more than the 65,536 a Linux pipe holds by default, so seq
  // cannot finish unless the output is read while it runs.
  for (int i = 1; i <= 20000; ++i) want += std::to_string(i) + "\n";
  std::string out;
  size_t largest = 0, chunks = 0;
  EXPECT_EQ(plat::ProcRunHidden({"seq", "1", "20000"},
                                [&](std::string_view chunk) {
                                  out += chunk;
                                  largest = std::max(largest, chunk.size());
                                  ++chunks;
                                  return false;
                                }),
            0);
  EXPECT_EQ(out, want);
  EXPECT_LE(largest, plat::kProcChunkSize);
  EXPECT_GT(chunks, 1u);
}

TEST_F(Proc, HandlerCanStopARunThatWouldNeverEnd) {
  HangGuard guard(20);
  int code = -1;
  std::string first;
  EXPECT_EQ(plat::ProcRunHidden({"yes"},
                                [&](std::string_view chunk) {
                                  first = chunk;
                                  // Returning true stops the run: the program is killed, giving
                                  // 128 + 9 = 137, while the call itself still returns 0.
                                  return true;
                                },
                                &code),
            0);
  EXPECT_EQ(first.substr(0, 4), "y\ny\n");
  EXPECT_EQ(code, 128 + SIGKILL);
}

TEST_F(Proc, HiddenRunDoesNotWaitForABackgroundProgramHoldingTheOutput) {
  HangGuard guard(20);
  const int64_t start = plat::ClockMonotonicMs();
  std::string out;
  int code = -1;
  // The sleep in the background inherits the output pipe and keeps it open for 8 seconds. The run
  // has to end when the shell does, without waiting for the end of the pipe, and still deliver
  // what the shell wrote; the 5 second limit tells the two apart.
  EXPECT_EQ(plat::ProcRunCapture(plat::ProcShellArgs("sleep 8 & echo hecho"), out, &code), 0);
  EXPECT_LT(plat::ClockMonotonicMs() - start, 5000);
  EXPECT_EQ(out, "hecho\n");
  EXPECT_EQ(code, 0);
}

TEST_F(Proc, HiddenRunCanWriteItsOutputToAFile) {
  TestDir dir;
  dir.Write("Salida.TXT", "old contents, longer than the output");
  plat::FileNameSetDriveRoot(dir.path());
  int code = -1;
  EXPECT_EQ(plat::ProcRunToFile(plat::ProcShellArgs("echo a; echo b >&2; cat; exit 2"), "C:\\SALIDA.txt", &code), 0);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(dir.Read("Salida.TXT"), "a\nb\n");
  EXPECT_EQ(plat::ProcRunToFile({"true"}, "C:\\missing\\x.txt"), ENOENT);
}

// ---- the shell

TEST_F(Proc, ShellQuotingKeepsHostileValuesAsOneLiteralWord) {
  TestDir dir;
  dir.Write("x/keep", "1");
  // The values act on the current folder if a shell ever interprets them: the first would delete
  // x, and "*" would expand to its name. Both would show in the checks below.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string values[] = {
      "'; rm -rf x; '", "$(id)", "`id`", "a b  c", "", "it's", "\\n", "*", "-n", "x\ny", "\"$HOME\"", "''", "a'b'c",
      "Selecci\xF3n",
  };
  for (const auto& v : values) {
    std::string out;
    int code = -1;
    ASSERT_EQ(plat::ProcRunCapture(plat::ProcShellArgs("printf %s " + plat::ProcShellQuote(v)), out, &code), 0);
    EXPECT_EQ(out, v) << plat::ProcShellQuote(v);
    EXPECT_EQ(code, 0);
  }
  EXPECT_TRUE(dir.Exists("x/keep"));
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added, and the word opened again.
  EXPECT_EQ(plat::ProcShellQuote("it's"), "'it'\\''s'");
}

TEST_F(Proc, ShellRunnerWaitsAndGivesTheExitCode) {
  TestDir dir;
  int code = -1;
  EXPECT_EQ(plat::ProcShellRun("echo hecho > " + plat::ProcShellQuote(dir / "out file") + "; exit 7", &code), 0);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(dir.Read("out file"), "hecho\n");
}

// ---- detached starts

TEST_F(Proc, DetachedProgramsRunWithoutLeavingChildrenBehind) {
  HangGuard guard(20);
  TestDir dir;
  // The program writes "tmp" and then renames it. A rename within one folder happens in one step,
  // so the loop below never sees "done" half written.
  EXPECT_EQ(plat::ProcStartDetached({"sh", "-c", "echo $PPID > " + plat::ProcShellQuote(dir / "tmp") + "; mv " +
                                                     plat::ProcShellQuote(dir / "tmp") + " " +
                                                     plat::ProcShellQuote(dir / "done")}),
            0);
  // Neither the intermediate nor the program is left as a child of ours.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // This holds only while no earlier test has left a child, since -1 asks about any of them.
  EXPECT_EQ(errno, ECHILD);
  while (!dir.Exists("done")) plat::ClockSleepMs(10);
  // The parent the program saw is not this process.
  EXPECT_NE(std::stoi(dir.Read("done")), getpid());

  EXPECT_EQ(plat::ProcStartDetached({"no-such-viewer-vn4gl"}), ENOENT);
  EXPECT_EQ(plat::ProcStartDetached({}), EINVAL);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// ---- command texts and the process entry

TEST_F(Proc, CommandTextsSplitIntoWordsWithoutAShell) {
  struct Case { const char* text; std::vector<std::string> words; };
  // Quotes join with the text beside them, so a"b c"d is the single word "ab cd". A pair of empty
  // quotes is one empty word, while empty text gives none. Shell signs such as $( ) and ; are
  // plain characters.
  const Case cases[] = {
      {"xdg-open", {"xdg-open"}},
      {"  evince   --fullscreen\t-x ", {"evince", "--fullscreen", "-x"}},
      {"'/opt/My Reader/bin/reader' --new", {"/opt/My Reader/bin/reader", "--new"}},
      {"a\"b c\"d 'it''s'", {"ab cd", "its"}},
      {"$(id) ; rm", {"$(id)", ";", "rm"}},
      {"''", {""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ProcArgsSplit(c.text), c.words) << c.text;
}

TEST_F(Proc, SelfPathComesFromTheKernel) {
  const std::string self = plat::ProcSelfPath();
  EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
  // Tied to the name of the test program: renaming the build target means changing it here too.
  EXPECT_EQ(self.substr(self.rfind('/') + 1), "t_platform_proc");
}

TEST_F(Proc, ArgumentsAreQuotedWhereTheRuntimeParserWouldCutThem) {
  struct Case { const char* arg; const char* joined; };
  // A value gets quotes when it holds a blank, a slash or another sign at which the option parser
  // stops: unquoted, /DPATH=/srv/apps would be read as empty. That parser knows no escapes, so a
  // value with a single quote gets double ones. Values already quoted are left alone, and a
  // carriage return at the end is dropped.
  const Case cases[] = {
      {"/DPATH=/srv/apps", "/DPATH='/srv/apps'"},
      {"--DPATH=../apps", "--DPATH='../apps'"},
      {"-DPATH:C:\\apps\\co", "-DPATH:'C:\\apps\\co'"},
      {"/RUN:MantMain CLIENTES", "/RUN:'MantMain CLIENTES'"},
      {"/RUN:'MantMain CLIENTES'", "/RUN:'MantMain CLIENTES'"},
      {"/DPATH=/srv/it's", "/DPATH=\"/srv/it's\""},
      {"/USER=o'neil", "/USER=\"o'neil\""},
      {"/USER=ana", "/USER=ana"},
      {"-TRACE=3", "-TRACE=3"},
      {"/TRACE=3\r", "/TRACE=3"},
      {"/HELP", "/HELP"},
      {"/?", "/?"},
      {"/srv/apps/co file.txt", "'/srv/apps/co file.txt'"},
      {"../apps", "'../apps'"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ProcArgQuote(c.arg), c.joined) << c.arg;
  // Empty arguments vanish without leaving a second blank, and the path that is already quoted is
  // not quoted twice.
  EXPECT_EQ(plat::ProcArgsJoin({"'/usr/bin/vnacc'", "", "/DPATH=/srv/apps", "--TRACE=1"}),
            "'/usr/bin/vnacc' /DPATH='/srv/apps' --TRACE=1");
}

// The runtime's reading of an option, as a parser of the joined text sees it: "-" and "--"
// after a blank count as "/"; a key counts after ": &/" or at the start; the value runs to
// the next of ": &/" outside quotes, and loses one pair of enclosing quotes.
std::string _readOption(std::string text, const std::string& key) {
  std::string normalised;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == 0 && c == ' ' && i + 1 < text.size() && text[i + 1] == '-') {
      normalised += " /";
      // Skips the dashes together with the loop's own step: for " --D" i moves by 2 to the second
      // dash, then the loop goes on to D.
      i += (i + 2 < text.size() && text[i + 2] == '-') ? 2 : 1;
      continue;
    }
    // While one kind of quote is open the other is an ordinary character, so "it's" in double
    // quotes stays whole.
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
    normalised += c;
  }
  text = normalised;
  // The whole text is searched for the key with ":" before "=" is tried, so a colon form further
  // on wins over an earlier "=" form.
  for (const char joiner : {':', '='}) {
    const std::string pattern = key + joiner;
    quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        continue;
      }
      if (text.compare(i, pattern.size(), pattern) != 0) continue;
      // Refuses a key that is the end of a longer word, such as USER inside XUSER=.
      if (i > 0 && std::string_view(": &/").find(text[i - 1]) == std::string_view::npos) continue;
      std::string value;
      char q = 0;
      // The value has a quote state of its own. For '/srv/apps' /USER=ana the first quote hides
      // the slashes, the second closes, and the blank ends the value, leaving the quotes to be
      // taken off below.
      for (size_t k = i + pattern.size(); k < text.size(); ++k) {
        const char v = text[k];
        if (q == 0 && std::string_view(": &/").find(v) != std::string_view::npos) break;
        if (q == 0 && (v == '\'' || v == '"')) {
          q = v;
        } else if (v == q) {
          q = 0;
        }
        value += v;
      }
      if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
  }
  // Tells a missing option apart from one with an empty value.
  return "(absent)";
}

TEST_F(Proc, JoinedCommandLineKeepsEveryOptionValueWhole) {
  const std::string values[] = {
      "/srv/apps", "../apps", "C:\\apps\\co", "/home/ana/Mis Documentos", "a&b:c", "it's/x", "MantMain CLIENTES",
  };
  for (const auto& v : values) {
    for (const char* prefix : {"/DPATH=", "--DPATH=", "-DPATH:"}) {
      const std::string arg = prefix + v;
      // The option after the path shows that the quoted value also ends where it should and does
      // not swallow its neighbour.
      const std::string line = plat::ProcArgsJoin({"'/usr/bin/vnacc'", arg, "/USER=ana"});
      EXPECT_EQ(_readOption(line, "DPATH"), v) << line;
      EXPECT_EQ(_readOption(line, "USER"), "ana") << line;
    }
  }
}

TEST_F(Proc, ProcessEntryStartsWithOurOwnExecutable) {
  const char* argv[] = {"whatever-argv0", "/DPATH=/srv/apps", "--USER=ana", nullptr};
  // The count leaves out the closing null pointer. The name in argv[0] is ignored in favour of the
  // real path, which holds slashes and is therefore quoted.
  const std::string line = plat::ProcCommandLine(3, argv);
  EXPECT_EQ(line, plat::ProcArgQuote(plat::ProcSelfPath()) + " /DPATH='/srv/apps' --USER=ana");
  EXPECT_EQ(line.front(), '\'');
}

TEST_F(Proc, ArgumentsTypedAsUtf8ReachTheCommandLineAsWindows1252) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\xB1and"
  // would read the a as part of the number. C3 B1 becomes F1, C3 BA becomes FA and the euro sign's
  // E2 82 AC becomes 80.
  const char* argv[] = {"x", "/DATABASE='\xC3\xB1" "and\xC3\xBA'", "/NOTE=\xF1" "a", "/EURO=\xE2\x82\xAC",
                        "/KANJI=\xE6\xBC\xA2", nullptr};
  const std::string line = plat::ProcCommandLine(5, argv);
  EXPECT_EQ(line, plat::ProcArgQuote(plat::ProcSelfPath()) +
                      // Converted; not valid UTF-8 (already Windows-1252), as it is; a character
                      // Windows-1252 has no byte for, as it is.
                      " /DATABASE='\xF1" "and\xFA' /NOTE=\xF1" "a /EURO=\x80 /KANJI=\xE6\xBC\xA2");
}

TEST_F(Proc, APasswordArgumentIsWipedFromTheArgumentMemory) {
  // The arguments as the kernel lays them out: one block, each ended by a NUL; the process list
  // shows this block.
  const std::string args[] = {"prog", "/PASSW=s3cret", "--passw:'a b c'", "/USER=ana", "/PASSWORD=keep", "-Passw=t0p"};
  std::string block;
  for (const std::string& a : args) block += a + '\0';
  std::vector<char*> argv;
  // Built after the block is complete, since adding text could move it and leave these pointers
  // dangling. Each step passes one argument and its NUL.
  for (size_t at = 0; at < block.size(); at += std::strlen(block.data() + at) + 1) argv.push_back(block.data() + at);
  // The key matches in any case and after one or two dashes or a slash, which makes three.
  // PASSWORD is not among them, because the key must be followed directly by ":" or "=".
  EXPECT_EQ(plat::ProcArgsWipe(static_cast<int>(argv.size()), argv.data(), "PASSW"), 3);
  for (const char* secret : {"s3cret", "a b c", "t0p"}) EXPECT_EQ(block.find(secret), std::string::npos) << secret;
  // The text now ends right after the joiner, while the arguments behind it keep their places, so
  // the other pointers stay good.
  EXPECT_STREQ(argv[1], "/PASSW=");
  EXPECT_STREQ(argv[2], "--passw:");
  EXPECT_STREQ(argv[3], "/USER=ana");
  EXPECT_STREQ(argv[4], "/PASSWORD=keep");
  EXPECT_EQ(block.size(), std::string("prog/PASSW=s3cret--passw:'a b c'/USER=ana/PASSWORD=keep-Passw=t0p").size() + 6)
      << "nothing moved";

  // The joined command line the runtime was handed is overwritten where it lay, not only emptied.
  std::string line = "prog /PASSW=s3cret /USER=ana";
  // Taken before the wipe, so it still covers the old characters once the string is empty. Reading
  // through it relies on ProcTextWipe keeping the buffer and not releasing it.
  const std::string_view held(line.data(), line.size());
  plat::ProcTextWipe(line);
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(held.find("s3cret"), std::string_view::npos);
}

}  // namespace

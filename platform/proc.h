// Processes: spawning programs from argument lists (never through a shell unless asked by
// name), polling and reaping them by process state, hidden runs with captured output, the
// one shell runner and its quoting, and the process entry's command-line text.
// Owns no process-wide state: each child belongs to the ProcHandle that spawned it.
#pragma once
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// ---- spawning and the child's state

// How a child's standard streams are set up. Descriptors of ours other than the three
// standard ones are never inherited.
struct ProcOptions {
  bool stdinFromNull = false;  // else the child shares our standard input
  int stdoutFd = -1;           // -1: our standard output
  int stderrFd = -1;           // -1: our standard error; may be the same as stdoutFd
  // Changes to our environment for the child only: "NAME=value" sets a variable, a bare
  // "NAME" leaves it out. Later entries win over earlier ones.
  std::vector<std::string> environment;
};

// A spawned child. Its state is read with waitpid, so a program that happens to exit with
// any particular code is still seen to have ended. The child is reaped exactly once; a
// holder that goes while its child still runs kills (SIGKILL) and reaps it, unless the
// child was given away with Release.
class ProcHandle {
 public:
  ProcHandle() = default;
  explicit ProcHandle(pid_t pid);
  ProcHandle(ProcHandle&& other) noexcept;
  ProcHandle& operator=(ProcHandle&& other) noexcept;
  ProcHandle(const ProcHandle&) = delete;
  ProcHandle& operator=(const ProcHandle&) = delete;
  ~ProcHandle();

  bool valid() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Polls without blocking; reaps the child when it has ended.
  bool Running();
  // The exit code once the child has ended (polled first): its exit status 0-255, or
  // 128 + the signal number when a signal ended it. Empty while it runs.
  std::optional<int> ExitCode();
  // Waits until the child ends or timeoutMs pass (a negative timeout waits for ever);
  // true when it has ended. The wait blocks on the child's state, it does not spin.
  bool Wait(int64_t timeoutMs);
  // Sends a signal; ESRCH once the child has been reaped (its pid may belong to another
  // process by then, so it is never signalled after that).
  int Kill(int signal = SIGTERM);
  // Gives up the child without waiting for it; the caller reaps it.
  pid_t Release();
  // A descriptor that polls readable once the child has ended (for a poll loop that
  // also watches the child's output); -1 where the kernel offers none.
  int stateFd() const { return pidfd_; }

 private:
  void _reaped(int status);
  void _reset();

  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the child ends; -1 where the kernel has none
  bool ended_ = false;
  int exitCode_ = -1;
};

// Refuses (EPERM) every start of a program from now on, or allows them again: for a process
// that runs untrusted procedures, such as a fuzzing harness, whose SYSTEM statements must not
// reach the machine.
void ProcSpawnRefuse(bool refuse);

// Starts argv[0] (searched in PATH when it holds no '/') with the given arguments, no
// shell between. An invalid holder and the errno in *error when it cannot start
// (ENOENT for a program that does not exist).
ProcHandle ProcSpawn(const std::vector<std::string>& argv, const ProcOptions& options = {},
                     int* error = nullptr);

// Starts a program without waiting for it and without a holder: it is started from a
// short-lived intermediate process that is reaped at once, so the program belongs to the
// system's reaper from then on and never stays behind as a zombie of ours; and no SIGCHLD
// handling is involved that could take the states of our other children. The program runs
// in a session of its own with its standard streams on /dev/null (so it cannot write over a
// terminal screen), every signal at its default. 0 once it has started (its exec
// succeeded), or the errno of the failure.
// With watchMs, the start also waits up to that long for the program to end: one that ends in
// that time with a failure (a non-zero exit, a signal) gives kProcEndedFailing; one still
// running then, or ended well, gives 0. A program that fails at once (a desktop opener with
// nothing to open the document with) is thus told from one that has started its work.
inline constexpr int kProcEndedFailing = -1;
int ProcStartDetached(const std::vector<std::string>& argv, int watchMs = 0);

// ---- hidden runs

// Bytes handed to a chunk handler at a time, at most.
constexpr size_t kProcChunkSize = 1024;

// Runs a program hidden: standard input from /dev/null (so a program that reads it sees
// the end at once instead of waiting for ever), standard output and standard error merged
// and handed to onChunk as they come. onChunk returns true to stop: the program is then
// killed. The run ends when the program has ended and its output is drained (output still
// held by a program it left running in the background is not waited for).
// 0, or the errno when it cannot start; the exit code in *exitCode.
int ProcRunHidden(const std::vector<std::string>& argv,
                  const std::function<bool(std::string_view chunk)>& onChunk, int* exitCode = nullptr);

// ProcRunHidden appending the whole output to out.
int ProcRunCapture(const std::vector<std::string>& argv, std::string& out, int* exitCode = nullptr);

// ProcRunHidden writing the whole output to a file (created or truncated; a Windows-form
// name goes through FileNameToPosix).
int ProcRunToFile(const std::vector<std::string>& argv, std::string_view fileName,
                  int* exitCode = nullptr);

// ---- the shell, for the one statement whose job is a shell command

constexpr std::string_view kProcShellPath = "/bin/sh";

// {"/bin/sh", "-c", command}: run it with ProcSpawn or a hidden run.
std::vector<std::string> ProcShellArgs(std::string_view command);

// Runs a shell command and waits for it, sharing our standard streams; 0 or the errno
// when the shell cannot start; the exit code in *exitCode.
int ProcShellRun(std::string_view command, int* exitCode = nullptr);

// One value as one word for the POSIX shell: enclosed in apostrophes, each apostrophe
// written '\''. Every value put into a shell command must go through this.
std::string ProcShellQuote(std::string_view value);

// ---- command texts and the process entry

// Splits a command text into words at blanks and tabs, without a shell: a part in
// apostrophes or double quotes keeps its blanks (the quotes are removed); nothing else is
// special. Used for configured commands and for the runtime's one-text command lines.
std::vector<std::string> ProcArgsSplit(std::string_view text);

// The path of our own executable, from the kernel (/proc/self/exe), not from argv[0]
// (which may be relative, found through PATH, or anything the caller chose). "" when
// unreadable.
std::string ProcSelfPath();

// The runtime parses one command-line text: options written /NAME=value or /NAME:value
// ("-" and "--" count as "/"), a value ending at the next blank, ':', '&' or '/' outside a
// quoted part. Joining argv must therefore quote every value that holds one of those
// (or a quote mark), or a Linux path given as a value would be cut at its first '/':
// - an option (a prefix "/", "-" or "--", a name of letters, digits, '_' or '?', then
//   '=' or ':') keeps prefix, name and joiner, and only its value is quoted:
//   /DPATH=/srv/apps becomes /DPATH='/srv/apps', --DPATH=../apps becomes --DPATH='../apps';
// - any other argument holding one of them is quoted whole: '/srv/apps/co file.txt';
// - apostrophes are used unless the text holds one, then double quotes (a text holding
//   both cannot be kept whole by the parser: it is enclosed in double quotes regardless);
// - a value already enclosed in one pair of quotes, and an option without a value
//   (/HELP), are left as they are;
// - a last byte of 0 to 13 (the CR of a script with CR LF line ends) is dropped first.
// Quoted values keep their case in the runtime, unquoted ones are upper-cased there.
std::string ProcArgQuote(std::string_view arg);

// The arguments through ProcArgQuote, joined with single blanks; empty arguments are left
// out.
std::string ProcArgsJoin(const std::vector<std::string_view>& args);

// An argument as the runtime's Windows-1252 text: typed in a UTF-8 terminal it is converted;
// bytes that are not valid UTF-8 (or a character Windows-1252 has no byte for) are taken as
// they are, as Windows-1252.
std::string ProcArgText(std::string_view arg);

// The command-line text for main's arguments: our own executable's path (ProcSelfPath;
// argv[0] when that is unreadable, both bytes as they are, like every file name) and argv[1]
// onwards through ProcArgText, joined through ProcArgsJoin.
std::string ProcCommandLine(int argc, const char* const* argv);

// Overwrites with NUL bytes, in the argument memory itself, the value of every argument that
// is the option name (after "/", "-" or "--", any case, then "=" or ":"), so that a password
// given on the command line does not stay visible in the process list. The number wiped.
int ProcArgsWipe(int argc, char** argv, std::string_view name);
// Overwrites a text that held a secret (the joined command line once the runtime has taken its
// copy) so that it does not stay in the process's memory for the whole run; the text is left empty.
void ProcTextWipe(std::string& text);

}  // namespace plat

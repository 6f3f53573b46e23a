// Processes over posix_spawn, waitpid and pidfds; hidden runs over a pipe. State: whether
// starting programs is refused (ProcSpawnRefuse).
#include "platform/proc.h"
#include "platform/winfront.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/fname.h"
#include "platform/text1252.h"

// POSIX leaves this for the program to declare; it is our own environment, copied or passed on to
// children.
extern char** environ;

namespace plat {
namespace {

bool gSpawnRefused = false;  // ProcSpawnRefuse

constexpr int kSignalExitBase = 128;  // exit code of a child ended by a signal, as shells report it
constexpr int64_t kPollSliceMs = 5;   // wait granularity where the kernel has no pidfds
constexpr std::string_view kNullDevice = "/dev/null";
constexpr std::string_view kSelfExe = "/proc/self/exe";
constexpr size_t kPathBufferSize = 512;

// A descriptor closed on every path.
class FdHolder {
 public:
  explicit FdHolder(int fd) : fd_(fd) {}
  FdHolder(const FdHolder&) = delete;
  FdHolder& operator=(const FdHolder&) = delete;
  ~FdHolder() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A normal end gives the program's own code; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
// Other statuses give -1, which ExitCode treats as unknown.
int _exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kSignalExitBase + WTERMSIG(status);
  return -1;
}

bool _isOptionNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '?';
}

// Bytes that end a value in the runtime's parser, and the quote marks it pairs up.
bool _needsQuoting(std::string_view text) {
  return text.find_first_of(" \t:&/'\"") != std::string_view::npos;
}

// The quote that opens the text must next occur as its last byte: 'a b' counts as whole, while 'a'
// 'b' does not, as its second quote comes at position 2.
bool _isQuotedWhole(std::string_view text) {
  if (text.size() < 2) return false;
  const char q = text.front();
  return (q == '\'' || q == '"') && text.find(q, 1) == text.size() - 1;
}

// Single quotes are used unless the text contains one, in which case double quotes enclose it.
std::string _quoteForParser(std::string_view text) {
  const char q = text.find('\'') == std::string_view::npos ? '\'' : '"';
  std::string out;
  out += q;
  out += text;
  out += q;
  return out;
}

// Our environment with the changes applied, as the texts a child's environment is built of.
std::vector<std::string> _childEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  for (const std::string& change : changes) {
    const size_t eq = change.find('=');
    const std::string name = change.substr(0, eq);
    std::erase_if(out, [&name](const std::string& entry) {
      // The '=' right after the name is required, so changing PATH leaves an entry such as PATHEXT
      // alone.
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (eq != std::string::npos) out.push_back(change);
  }
  return out;
}

}  // namespace

// ---- spawning and the child's state

ProcHandle::ProcHandle(pid_t pid) : pid_(pid) {
  // Through the system call: the C library's header for it is not usable from C++.
  if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

// The source loses its pid and descriptor, so its destructor neither kills the child nor closes
// the descriptor now held here.
ProcHandle::ProcHandle(ProcHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      ended_(other.ended_),
      exitCode_(other.exitCode_) {}

ProcHandle& ProcHandle::operator=(ProcHandle&& other) noexcept {
  if (this != &other) {
    // A child this handle still holds is killed and reaped before the new one is taken over.
    _reset();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    ended_ = other.ended_;
    exitCode_ = other.exitCode_;
  }
  return *this;
}

ProcHandle::~ProcHandle() { _reset(); }

// A handle does not outlive its child's control: a running child is killed and then waited for, so
// no zombie stays behind. Release is the way to let a child go on.
void ProcHandle::_reset() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    Wait(-1);
  }
  if (pidfd_ >= 0) close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
  ended_ = false;
  exitCode_ = -1;
}

void ProcHandle::_reaped(int status) {
  ended_ = true;
  exitCode_ = _exitCodeOf(status);
}

// Asks without blocking, and reaps the child when it has ended. From then on ended_ answers,
// because the system may give the same pid to another process.
bool ProcHandle::Running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      _reaped(status);
      return false;
    }
    if (r == 0) return true;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it (a SIGCHLD set to be ignored); its code is lost.
    ended_ = true;
    return false;
  }
}

// Running comes first so that a child which has just ended is reaped and its code is known. A
// child that runs, or whose code was lost, gives no value.
std::optional<int> ProcHandle::ExitCode() {
  if (Running() || pid_ <= 0 || exitCode_ < 0) return std::nullopt;
  return exitCode_;
}

// True means there is nothing left to wait for, which includes an empty handle. A negative timeout
// waits without limit; zero checks once and returns.
bool ProcHandle::Wait(int64_t timeoutMs) {
  if (pid_ <= 0 || ended_) return true;
  if (timeoutMs < 0) {
    int status = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &status, 0);
      if (r == pid_) {
        _reaped(status);
        return true;
      }
      if (r < 0 && errno == EINTR) continue;
      ended_ = true;
      return true;
    }
  }
  const int64_t deadline = ClockMonotonicMs() + timeoutMs;
  while (Running()) {
    const int64_t left = deadline - ClockMonotonicMs();
    if (left <= 0) return false;
    if (pidfd_ >= 0) {
      pollfd pf{pidfd_, POLLIN, 0};
      // The pidfd becomes readable when the child ends. The result is not examined, since the loop
      // asks Running again after a wakeup, a timeout or an interruption alike.
      poll(&pf, 1, static_cast<int>(left));
    } else {
      ClockSleepMs(left < kPollSliceMs ? left : kPollSliceMs);
    }
  }
  return true;
}

// Once the child is reaped its pid may belong to another process, so nothing is sent then. The
// result is 0 or an errno value.
int ProcHandle::Kill(int signal) {
  if (pid_ <= 0 || ended_) return ESRCH;
  return kill(pid_, signal) == 0 ? 0 : errno;
}

// Gives up the child without killing or reaping it; both become the caller's concern. The handle
// is empty afterwards and can be assigned again.
pid_t ProcHandle::Release() {
  const pid_t pid = std::exchange(pid_, -1);
  if (pidfd_ >= 0) close(std::exchange(pidfd_, -1));
  ended_ = false;
  exitCode_ = -1;
  return pid;
}

void ProcSpawnRefuse(bool refuse) { gSpawnRefused = refuse; }

// On failure the handle is empty and error holds an errno value; on success error is set to 0. The
// refusal switch is checked after the arguments, so an empty program name reports EINVAL even
// while starts are refused.
ProcHandle ProcSpawn(const std::vector<std::string>& argv, const ProcOptions& options, int* error) {
  if (argv.empty() || argv.front().empty()) {
    if (error) *error = EINVAL;
    return {};
  }
  if (gSpawnRefused) {
    if (error) *error = EPERM;
    return {};
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which outlive the spawn call; exec's interface merely
  // lacks the const.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  // The child starts with every signal at its default and none blocked, whatever this
  // process ignores or blocks (a child that inherited an ignored SIGPIPE would never stop
  // writing into a closed pipe).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (options.stdinFromNull) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, std::string(kNullDevice).c_str(),
                                     O_RDONLY, 0);
  }
  // File actions run in the order they are added: the duplicates must be made before the closing
  // below, which shuts the descriptors they come from. Both outputs may share one descriptor.
  if (options.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, options.stdoutFd, STDOUT_FILENO);
  if (options.stderrFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, options.stderrFd, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::vector<std::string> envTexts;
  std::vector<char*> env;
  char** envp = environ;
  if (!options.environment.empty()) {
    envTexts = _childEnvironment(options.environment);
    // Pointers are taken after the list is complete, because a growing vector would move its
    // strings.
    for (auto& entry : envTexts) env.push_back(entry.data());
    env.push_back(nullptr);
    envp = env.data();
  }
  pid_t pid = -1;
  // The error is the return value, not errno. A program name without a slash is searched for in
  // PATH.
  const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), envp);
  if (error) *error = rc;
  if (rc != 0) return {};
  return ProcHandle(pid);
}

// Forks twice: the intermediate process starts the program and exits, so the program is not our
// child and needs no reaping here. The call returns once the intermediate process is gone, which
// can take about watchMs, with 0, an errno value or kProcEndedFailing.
int ProcStartDetached(const std::vector<std::string>& argv, int watchMs) {
  if (argv.empty() || argv.front().empty()) return EINVAL;
  if (gSpawnRefused) return EPERM;
  // Everything the forked processes use is prepared before the fork: between fork and
  // exec only async-signal-safe calls are made.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string nullDevice(kNullDevice);
  int report[2];  // the exec's errno comes back through it; a successful exec closes it
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t middle = fork();
  if (middle < 0) {
    // Saved first, as the closes may change errno.
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return err;
  }
  if (middle == 0) {
    close(report[0]);
    const pid_t program = fork();
    if (program == 0) {
      // A session of its own detaches the program from our terminal, so it does not receive the
      // terminal's signals.
      setsid();
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      // Ignored signals would survive the exec. The calls for SIGKILL and SIGSTOP fail, which does
      // no harm.
      for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int null = open(nullDevice.c_str(), O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      const unsigned keep = static_cast<unsigned>(report[1]);
      // Closes what lies above standard error except the report pipe. With the pipe at 7, this
      // call closes 3 to 6 and the next one 8 and up; with it at 3 there is nothing in between.
      if (keep > STDERR_FILENO + 1) close_range(STDERR_FILENO + 1, keep - 1, 0);
      close_range(keep + 1, ~0U, 0);
      // Returns only on failure; control then falls through to the errno report below with program
      // equal to 0.
      execvp(args[0], args.data());
    }
    if (program > 0) {
      // The watch: the intermediate process reaps a program that ends while it looks, and
      // reports a failing end; a program still running is left to the system's reaper.
      constexpr long kStepMs = 10;
      const struct timespec step {0, kStepMs * 1000000L};
      for (long waited = 0; waited < watchMs; waited += kStepMs) {
        int status = 0;
        const pid_t ended = waitpid(program, &status, WNOHANG);
        if (ended == program) {
          // When the exec failed, its errno was written before that process ended, so it is first
          // in the pipe and the parent reads it instead of this value.
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            const int failing = kProcEndedFailing;
            [[maybe_unused]] const ssize_t n = write(report[1], &failing, sizeof failing);
          }
          break;
        }
        if (ended < 0 && errno != EINTR) break;
        nanosleep(&step, nullptr);
      }
      // Leaves without running exit handlers or flushing stdio buffers, which are copies of the
      // parent's.
      _exit(0);
    }
    const int err = errno;  // of the failed exec, or of the failed second fork
    [[maybe_unused]] const ssize_t n = write(report[1], &err, sizeof err);
    _exit(program == 0 ? 127 : 1);
  }
  // Our own copy of the write end has to go, or the read below would wait forever after a
  // successful exec.
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    // Blocks until a value arrives or the last write end closes, so even with watchMs at 0 the
    // exec has succeeded or failed by the time this returns.
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // A full int is a reported failure; the end of the pipe without one means the program started.
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// ---- hidden runs

int ProcRunHidden(const std::vector<std::string>& argv,
                  const std::function<bool(std::string_view chunk)>& onChunk, int* exitCode) {
  if (exitCode) *exitCode = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  FdHolder readEnd(fds[0]);
  int err = 0;
  ProcHandle child;
  {
    FdHolder writeEnd(fds[1]);  // ours closes right after the spawn, so the end of output shows
    ProcOptions options;
    options.stdinFromNull = true;
    options.stdoutFd = fds[1];
    options.stderrFd = fds[1];
    child = ProcSpawn(argv, options, &err);
  }
  if (!child.valid()) return err;

  // One buffer serves the whole run, so a chunk passed to onChunk is valid during that call only.
  std::array<char, kProcChunkSize> buffer{};
  bool stopped = false;
  bool drained = false;
  while (!stopped && !drained) {
    std::array<pollfd, 2> pf{{{readEnd.get(), POLLIN, 0}, {child.stateFd(), POLLIN, 0}}};
    const nfds_t count = child.stateFd() >= 0 ? 2 : 1;
    // With a pidfd the wait is unlimited, because either output or the child's end wakes it.
    // Without one it wakes every few milliseconds so that Running gets asked.
    const int ready = poll(pf.data(), count, child.stateFd() >= 0 ? -1 : static_cast<int>(kPollSliceMs));
    if (ready < 0 && errno != EINTR) break;
    if (pf[0].revents != 0) {
      const ssize_t n = read(readEnd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        stopped = onChunk(std::string_view(buffer.data(), static_cast<size_t>(n)));
        // Output is read before the child's state is looked at, so a program that ends with a full
        // pipe loses nothing.
        continue;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;  // every writer has closed
    }
    if (!child.Running()) {
      // The program has ended; what it wrote is in the pipe already. A background
      // program it left holding the pipe is not waited for.
      fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
      for (;;) {
        const ssize_t n = read(readEnd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // An empty pipe held open by another process gives EAGAIN here, and a closed one gives 0;
        // both end the draining.
        if (n <= 0) break;
        if (onChunk(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
          stopped = true;
          break;
        }
      }
      drained = true;
    }
  }
  // onChunk answering true ends the program by force, and its exit code is then normally 137. When
  // the output merely closed early, the wait lets the program finish by itself.
  if (stopped) child.Kill(SIGKILL);
  child.Wait(-1);
  if (exitCode) *exitCode = child.ExitCode().value_or(-1);
  return 0;
}

// Appends to out, keeping what was there. The callback answers false throughout, so the run is not
// cut short.
int ProcRunCapture(const std::vector<std::string>& argv, std::string& out, int* exitCode) {
  return ProcRunHidden(
      argv,
      [&out](std::string_view chunk) {
        out += chunk;
        return false;
      },
      exitCode);
}

int ProcRunToFile(const std::vector<std::string>& argv, std::string_view fileName, int* exitCode) {
  if (exitCode) *exitCode = -1;
  const std::string path = FileNameToPosix(fileName);
  if (path.empty()) return ENOENT;
  // The file is created or emptied before the start, so a program that cannot be started still
  // leaves an empty file.
  const FdHolder file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno;
  ProcOptions options;
  options.stdinFromNull = true;
  options.stdoutFd = file.get();
  // Sharing one descriptor means sharing one file position, so the two streams follow each other
  // instead of overwriting.
  options.stderrFd = file.get();
  int err = 0;
  ProcHandle child = ProcSpawn(argv, options, &err);
  if (!child.valid()) return err;
  child.Wait(-1);
  if (exitCode) *exitCode = child.ExitCode().value_or(-1);
  return 0;
}

// ---- the shell

std::vector<std::string> ProcShellArgs(std::string_view command) {
  return {std::string(kProcShellPath), "-c", std::string(command)};
}

int ProcShellRun(std::string_view command, int* exitCode) {
  if (exitCode) *exitCode = -1;
  int err = 0;
  // The command shares our terminal: the screen is given back to it while it runs.
  FrontEndSuspend();
  ProcHandle child = ProcSpawn(ProcShellArgs(command), {}, &err);
  if (child.valid()) child.Wait(-1);
  // Runs for a failed start too, so each suspend has its resume.
  FrontEndResume();
  if (!child.valid()) return err;
  if (exitCode) *exitCode = child.ExitCode().value_or(-1);
  return 0;
}

// Inside single quotes the shell treats other bytes literally, so a quote is written by closing,
// escaping and reopening: it's becomes 'it'\''s'. An empty value gives '', which stays a word.
std::string ProcShellQuote(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// ---- command texts and the process entry

std::vector<std::string> ProcArgsSplit(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string ProcSelfPath() {
  std::string buffer(kPathBufferSize, '\0');
  for (;;) {
    const ssize_t n = readlink(std::string(kSelfExe).c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete; the buffer is doubled and the link read again.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProcArgQuote(std::string_view arg) {
  // Drops a single trailing control byte, such as a line end left on the argument.
  if (!arg.empty() && static_cast<unsigned char>(arg.back()) <= '\r') arg.remove_suffix(1);
  if (arg.empty()) return {};
  // An option: "/", "-" or "--", a name, then '=' or ':' and the value.
  size_t nameStart = 0;
  if (arg.front() == '/') {
    nameStart = 1;
  } else if (arg.front() == '-') {
    nameStart = arg.size() > 1 && arg[1] == '-' ? 2 : 1;
  }
  if (nameStart > 0) {
    size_t nameEnd = nameStart;
    while (nameEnd < arg.size() && _isOptionNameChar(arg[nameEnd])) ++nameEnd;
    if (nameEnd > nameStart) {
      if (nameEnd == arg.size()) return std::string(arg);  // an option without a value
      if (arg[nameEnd] == '=' || arg[nameEnd] == ':') {
        const std::string_view value = arg.substr(nameEnd + 1);
        if (!_needsQuoting(value) || _isQuotedWhole(value)) return std::string(arg);
        // Quotes go around the value alone, so the option's name stays readable to the parser:
        // /x=a b becomes /x='a b'. A path like /usr/my file has no '=' or ':' after its first name
        // and is quoted as a whole below.
        return std::string(arg.substr(0, nameEnd + 1)) + _quoteForParser(value);
      }
    }
  }
  if (!_needsQuoting(arg) || _isQuotedWhole(arg)) return std::string(arg);
  return _quoteForParser(arg);
}

// Arguments that come out empty are left out, so no double spaces appear.
std::string ProcArgsJoin(const std::vector<std::string_view>& args) {
  std::string out;
  for (const auto arg : args) {
    const std::string quoted = ProcArgQuote(arg);
    if (quoted.empty()) continue;
    if (!out.empty()) out += ' ';
    out += quoted;
  }
  return out;
}

std::string ProcArgText(std::string_view arg) {
  // Valid UTF-8 whose characters all have a Windows-1252 byte converts back to itself.
  const std::string converted = Utf8To1252(arg);
  // A text that does not survive the round trip is passed on byte for byte, which keeps arguments
  // already in Windows-1252 intact.
  return Utf8From1252(converted) == arg ? converted : std::string(arg);
}

std::string ProcCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> texts;
  std::vector<std::string_view> args;
  const std::string self = ProcSelfPath();
  // The executable's real path stands first; argv[0] is used only when the link cannot be read.
  if (!self.empty()) {
    args.emplace_back(self);
  } else if (argc > 0 && argv[0] != nullptr) {
    args.emplace_back(argv[0]);
  }
  texts.reserve(argc > 1 ? static_cast<size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr) texts.push_back(ProcArgText(argv[i]));
  }
  // The views are made after texts is complete, and both texts and self live until the join has
  // copied them.
  for (const std::string& t : texts) args.emplace_back(t);
  return ProcArgsJoin(args);
}

void ProcTextWipe(std::string& text) {
  // An ordinary memset before the clear could be optimised away as a dead store; this call may
  // not. It has to precede clear, which sets the size to 0.
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// Takes the option name without its leading marks and ignores ASCII case. The values are gone from
// argv afterwards, so whoever needs one copies it first. Returns how many arguments matched, those
// with an empty value included.
int ProcArgsWipe(int argc, char** argv, std::string_view name) {
  int wiped = 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg == nullptr) continue;
    const size_t length = std::strlen(arg);
    size_t start = 0;
    if (arg[0] == '/') {
      start = 1;
    } else if (arg[0] == '-') {
      start = length > 1 && arg[1] == '-' ? 2 : 1;
    }
    // Guarantees that the name and the separator lie within the string. For /key=abc and the name
    // KEY, start is 1 and the length 8: the separator is at 4, and the 8 - 1 - 3 - 1 = 3 bytes
    // from 5 on are cleared.
    if (start == 0 || length < start + name.size() + 1) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) {
      const char a = arg[start + k], b = name[k];
      same = (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) ==
             (b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
    }
    const char separator = arg[start + name.size()];
    if (!same || (separator != '=' && separator != ':')) continue;
    // The value's bytes are overwritten where the kernel shows them (/proc/<pid>/cmdline).
    std::memset(arg + start + name.size() + 1, 0, length - start - name.size() - 1);
    ++wiped;
  }
  return wiped;
}

}  // namespace plat

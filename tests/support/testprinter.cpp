// The test printer: a free port, the private bus, ippeveprinter and its kept documents.
#include "support/testprinter.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clock.h"

namespace vntest {

namespace {

constexpr char kPrinterProgram[] = "ippeveprinter";
constexpr char kBusProgram[] = "dbus-daemon";
// The wait for the bus and the wait for the printer each get this limit, so a start can take about
// twice as long.
constexpr int64_t kStartWaitMs = 10000;

// Empty PATH entries are skipped, and a missing PATH is replaced by the two usual folders.
bool _inPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(ss, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  // It lives in sbin, which a user's PATH may leave out.
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/local/sbin"}) {
    if (access((std::string(folder) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Looks in the sbin folders first and gives a full path from there. Otherwise the bare name is
// passed on for the spawn call to resolve.
std::string _program(const std::string& program) {
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/local/sbin"}) {
    std::string p = std::string(folder) + "/" + program;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return program;
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed again so that the printer can bind the port itself. The answer is 0 when either
// call fails.
int _freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

// A connection succeeds as soon as the printer listens; it is closed without sending anything.
bool _answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::string _read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string TestPrinterMissing() {
  if (_inPath(kPrinterProgram)) return {};
  return "ippeveprinter is not installed (Debian package cups-ipp-utils; scripts/setup installs it)";
}

// The printer goes first because it is a client of the bus. The folder goes last, since both
// processes use files in it. After SIGTERM the printer has three seconds before SIGKILL.
TestPrinter::~TestPrinter() {
  if (printer_.valid()) {
    printer_.Kill(SIGTERM);
    if (!printer_.Wait(3000)) printer_.Kill(SIGKILL);
  }
  if (bus_.valid()) {
    bus_.Kill(SIGTERM);
    bus_.Wait(3000);
  }
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool TestPrinter::Start(std::string_view formats, std::string* why) {
  std::string tmpl = "/tmp/vn_printer_XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) {
    *why = "no temporary folder";
    return false;
  }
  // Set before anything else can fail, so that the destructor also removes the folder of a start
  // that did not succeed.
  dir_ = tmpl;
  std::filesystem::create_directory(dir_ + "/spool");
  int log = open((dir_ + "/printer.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  plat::ProcOptions options;
  options.stdinFromNull = true;
  // Both processes write to the same log, whose text becomes the reason when the printer does not
  // answer.
  options.stdoutFd = log;
  options.stderrFd = log;
  // The printer opens a client of the system message bus for its announcements even when they
  // are off, and gives up without a bus; a private bus stands in for one.
  if (_inPath(kBusProgram)) {
    const std::string socket = dir_ + "/bus";
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // complete on disk before the bus reads it.
    std::ofstream(dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path=" << socket << "</listen>"
           "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
           "<allow user=\"*\"/></policy></busconfig>\n";
    // With --nofork the daemon stays the spawned process, so bus_ can signal it and wait for it.
    bus_ = plat::ProcSpawn({_program(kBusProgram), "--config-file=" + dir_ + "/bus.conf", "--nofork"}, options);
    // The socket file shows that the bus is listening. Running out of time is no error here: the
    // printer is started all the same and its own wait decides.
    for (int64_t end = plat::ClockMonotonicMs() + kStartWaitMs;
         !std::filesystem::exists(socket) && plat::ClockMonotonicMs() < end;) {
      plat::ClockSleepMs(20);
    }
    // Added after the bus was spawned, so only the printer receives it.
    options.environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket);
  }
  const int port = _freePort();
  uri_ = "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print";
  // Without a command the printer spends seconds on each job and refuses the next meanwhile;
  // /bin/true ends each job at once and the document is still kept (-k).
  printer_ = plat::ProcSpawn({_program(kPrinterProgram), "-p", std::to_string(port), "-k", "-c", "/bin/true", "-d",
                              dir_ + "/spool", "-r", "off", "-f", std::string(formats), "VnTest"},
                             options);
  close(log);
  if (!printer_.valid()) {
    *why = "ippeveprinter did not start";
    return false;
  }
  for (int64_t end = plat::ClockMonotonicMs() + kStartWaitMs; plat::ClockMonotonicMs() < end;) {
    if (_answers(port)) return true;
    // A printer that has exited will not answer any more, so its log is reported without waiting
    // for the limit.
    if (!printer_.Running()) break;
    plat::ClockSleepMs(20);
  }
  *why = "ippeveprinter did not answer: " + _read(dir_ + "/printer.log");
  return false;
}

std::string TestPrinter::DocumentName(int id) const {
  // The dash keeps job 1 from matching the files of job 12: "12-a" does not begin with "1-".
  const std::string prefix = std::to_string(id) + "-";
  std::error_code ec;
  // With the error code a missing spool folder gives an empty listing instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/spool", ec)) {
    std::string name = e.path().filename().string();
    // The command's output sits beside the document as <id>-<name>.prn.
    if (name.rfind(prefix, 0) == 0 && e.path().extension() != ".prn") return name;
  }
  return {};
}

std::string TestPrinter::Document(int id, int timeoutMs) const {
  // The deadline is tested after the look, so a timeout of 0 still looks once.
  for (int64_t end = plat::ClockMonotonicMs() + timeoutMs;;) {
    std::string name = DocumentName(id);
    if (!name.empty()) return _read(dir_ + "/spool/" + name);
    if (plat::ClockMonotonicMs() >= end) return {};
    plat::ClockSleepMs(20);
  }
}

plat::PrinterJobInfo TestPrinter::EndedJob(int id, int timeoutMs) const {
  for (int64_t end = plat::ClockMonotonicMs() + timeoutMs;;) {
    plat::PrinterJobInfo found;
    for (const auto& job : plat::PrinterJobs(uri_)) {
      if (job.id == id) found = job;
    }
    // Relies on the order of the states: those of an ended job are not below kPrinterJobCancelled.
    // found is fresh in each round, so a job that is no longer listed comes back with the default
    // values.
    if (found.state >= plat::kPrinterJobCancelled || plat::ClockMonotonicMs() >= end) return found;
    plat::ClockSleepMs(20);
  }
}

// The bus and the spool folder stay until the destructor, so documents kept so far can still be
// read.
void TestPrinter::Kill() {
  if (!printer_.valid()) return;
  printer_.Kill(SIGKILL);
  printer_.Wait(3000);
}

size_t TestPrinter::DocumentCount() const {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/spool", ec)) {
    // A document and its .prn output count as one.
    if (e.path().extension() != ".prn") ++n;
  }
  return n;
}

}  // namespace vntest

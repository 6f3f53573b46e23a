// The tmux session of the terminal tests: its server, socket file, keys and pane captures.
#include "support/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/proc.h"

namespace vntest {

namespace {

constexpr int kPollMs = 40;
constexpr int kSettleMs = 60;
constexpr int kSettleTries = 50;

// Where tmux keeps the socket files of the servers named with -L.
std::string _socketFolder() {
  const char* tmp = std::getenv("TMUX_TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tmux-" + std::to_string(getuid());
}

}  // namespace

bool TmuxSession::Available() {
  std::string out;
  int code = -1;
  return plat::ProcRunCapture({"tmux", "-V"}, out, &code) == 0 && code == 0;
}

TmuxSession::TmuxSession(int cols, int rows) {
  static int serial = 0;
  socket_ = "vn-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  // A plain shell, so that what the terminal does after the program ended can be seen too.
  started_ = Run({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s",
                  "t", "env", "PS1=$ ", "TERM=screen", "bash", "--norc", "--noprofile"}) == 0;
}

TmuxSession::~TmuxSession() {
  Run({"kill-server"});
  // The ended server leaves its socket file behind.
  std::error_code ignored;
  std::filesystem::remove(_socketFolder() + "/" + socket_, ignored);
}

int TmuxSession::Run(std::vector<std::string> args, std::string* out) {
  args.insert(args.begin(), {"tmux", "-L", socket_});
  std::string text;
  int code = -1;
  if (plat::ProcRunCapture(args, text, &code) != 0) return -1;
  if (out != nullptr) *out = text;
  return code;
}

std::string TmuxSession::Pane() {
  std::string out;
  Run({"capture-pane", "-p", "-t", "t"}, &out);
  return out;
}

std::string TmuxSession::SettledPane() {
  std::string last = Pane();
  for (int i = 0; i < kSettleTries; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    std::string now = Pane();
    if (now == last) return now;
    last = now;
  }
  return last;
}

bool TmuxSession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Run(args) == 0;
}

bool TmuxSession::Type(const std::string& utf8) { return Run({"send-keys", "-t", "t", "-l", utf8}) == 0; }

bool TmuxSession::WaitFor(const std::string& text, int deadlineMs) { return _waitShown(text, true, deadlineMs); }

bool TmuxSession::WaitGone(const std::string& text, int deadlineMs) { return _waitShown(text, false, deadlineMs); }

bool TmuxSession::_waitShown(const std::string& text, bool shown, int deadlineMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (std::chrono::steady_clock::now() < end) {
    if ((Pane().find(text) != std::string::npos) == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

std::string PaneFixture(const std::string& folder, const std::string& name, const std::string& pane) {
  const std::string path = std::string(VN_FIXTURES_DIR) + "/" + folder + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  FixtureCandidateWrite(path, text.str(), pane);
  return text.str();
}

void FixtureCandidateWrite(const std::string& path, const std::string& fixture, const std::string& drawn) {
  if (std::getenv("VN_RENDER_WRITE") == nullptr || drawn == fixture) return;
  std::ofstream(path + ".new", std::ios::binary) << drawn;
}

}  // namespace vntest

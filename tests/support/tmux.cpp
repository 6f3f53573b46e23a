// The tmux session of the terminal tests: its server, socket file, keys and pane captures.
#include "support/tmux.h"

#include <unistd.h>

#include <algorithm>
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
// With kSettleMs this bounds the sleeping in SettledPane to 50 times 60 ms, three seconds.
constexpr int kSettleTries = 50;

// Where tmux keeps the socket files of the servers named with -L.
std::string _socketFolder() {
  // tmux names the folder after the user id, for example /tmp/tmux-1000 for user 1000. An empty
  // TMUX_TMPDIR counts as unset.
  const char* tmp = std::getenv("TMUX_TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tmux-" + std::to_string(getuid());
}

}  // namespace

bool TmuxSession::Available() {
  std::string out;
  int code = -1;
  // Two things must hold: the program could be run, and it ended with code 0.
  return plat::ProcRunCapture({"tmux", "-V"}, out, &code) == 0 && code == 0;
}

// The process id keeps test processes running side by side apart, and the serial number separates
// the sessions of one process. With /dev/null as its configuration the server ignores the user's
// settings, so panes look the same on each machine.
TmuxSession::TmuxSession(int cols, int rows) {
  static int serial = 0;
  socket_ = "vn-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  // A plain shell, so that what the terminal does after the program ended can be seen too.
  started_ = Run({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s",
                  "t", "env", "PS1=$ ", "TERM=screen", "bash", "--norc", "--noprofile"}) == 0;
}

TmuxSession::~TmuxSession() {
  // Run adds the session's own socket name, so only this server ends and not one the user has
  // open.
  Run({"kill-server"});
  // The ended server leaves its socket file behind.
  std::error_code ignored;
  // The form with an error code does not throw when the file is already gone, which matters in a
  // destructor.
  std::filesystem::remove(_socketFolder() + "/" + socket_, ignored);
}

// Returns the exit code of tmux, or -1 when it could not be run; *out is left alone in that case.
// A command that ran and failed still hands over its output.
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

// The screen counts as settled when two captures 60 ms apart are equal. A pane that keeps changing
// gives its latest capture once the tries are used up.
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

// tmux reads each entry as a key name where it knows one, so "Enter" presses the key.
bool TmuxSession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Run(args) == 0;
}

// The -l flag sends the text literally: "Enter" types five letters here.
bool TmuxSession::Type(const std::string& utf8) { return Run({"send-keys", "-t", "t", "-l", utf8}) == 0; }

bool TmuxSession::WaitFor(const std::string& text, int deadlineMs) { return _waitShown(text, true, deadlineMs); }

bool TmuxSession::WaitGone(const std::string& text, int deadlineMs) { return _waitShown(text, false, deadlineMs); }

// Polls until the presence of text equals shown. A deadline of 0 answers false without looking at
// the pane.
bool TmuxSession::_waitShown(const std::string& text, bool shown, int deadlineMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (std::chrono::steady_clock::now() < end) {
    if ((Pane().find(text) != std::string::npos) == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

// Walks the captured line with its escape sequences and notes, for each character, the style in
// force at that point. The list ends with the captured line, so it can be shorter than the pane is
// wide.
std::vector<std::string> TmuxSession::RowStyles(int row) {
  std::string line;
  Run({"capture-pane", "-p", "-e", "-t", "t", "-S", std::to_string(row), "-E", std::to_string(row)}, &line);
  std::vector<std::string> cells;
  std::string style;
  for (size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
      // Digits and semicolons are not in this set, so the search stops at the letter that ends the
      // sequence. A sequence cut off before its letter ends the row.
      const size_t end = line.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
      if (end == std::string::npos) break;
      if (line[end] == 'm') {
        const std::string params = line.substr(i + 2, end - i - 2);
        if (params.empty() || params == "0") {
          style.clear();
        } else {
          // Styles add up until a reset: bold "1" followed by background "44" gives "1;44". A
          // later colour therefore stands behind an earlier one.
          style += (style.empty() ? "" : ";") + params;
        }
      }
      i = end + 1;
      continue;
    }
    if (c == '\n' || c == '\r') break;
    // One cell a character: the bytes of a UTF-8 sequence together.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The lead byte gave the length: 0xC3 is below 0xE0, so its two bytes are stepped over
    // together and add one cell.
    cells.push_back(style);
    i += n;
  }
  return cells;
}

// Finds the first occurrence and counts row and column from 0. Neither output is changed when the
// text is not there.
bool TmuxSession::Locate(const std::string& text, int* row, int* column) {
  const std::string pane = Pane();
  const size_t at = pane.find(text);
  if (at == std::string::npos) return false;
  *row = static_cast<int>(std::count(pane.begin(), pane.begin() + static_cast<long>(at), '\n'));
  // At 0 there is nothing before the match, and at - 1 would wrap around. On the first row rfind
  // finds nothing, and npos + 1 gives 0. For "d" in "ab\ncd" at is 4, the line starts at 3, and
  // the result is row 1, column 1.
  const size_t lineStart = at == 0 ? 0 : pane.rfind('\n', at - 1) + 1;
  // One cell a character: continuation bytes of UTF-8 take none.
  *column = 0;
  for (size_t i = lineStart; i < at; ++i) {
    if ((static_cast<unsigned char>(pane[i]) & 0xC0) != 0x80) ++*column;
  }
  return true;
}

int TmuxSession::BackgroundRun(int row, int column, const std::string& colour) {
  const std::vector<std::string> styles = RowStyles(row);
  int n = 0;
  // Stops at the first cell with another background. A column past the end of the row gives 0.
  for (size_t c = static_cast<size_t>(column); c < styles.size() && StyleBackground(styles[c]) == colour; ++c) ++n;
  return n;
}

// Splits the style at its semicolons and keeps the last background, as a terminal would:
// "1;44;102" gives "102". Without one the answer is empty.
std::string StyleBackground(const std::string& style) {
  std::vector<std::string> params;
  for (size_t start = 0; start <= style.size();) {
    size_t end = style.find(';', start);
    if (end == std::string::npos) end = style.size();
    params.push_back(style.substr(start, end - start));
    start = end + 1;
  }
  std::string background;
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& p = params[i];
    if ((p == "38" || p == "48") && i + 1 < params.size()) {
      // An extended colour: its kind and value follow ("48;5;n" or "48;2;r;g;b").
      if (p == "48") background = "48";
      // Steps over the values of the colour, so that in "38;5;44" the 44 is not taken for a
      // background. The kind 5 has one value and the kind 2 has three.
      i += params[i + 1] == "5" ? 2 : params[i + 1] == "2" ? 4 : 1;
    } else if ((p.size() == 2 && p[0] == '4') || (p.size() == 3 && p.compare(0, 2, "10") == 0)) {
      // Takes 40 to 49 and 100 to 109, so the default background set by 49 is returned as "49",
      // not as an empty text.
      background = p;
    }
  }
  return background;
}

// Compares whole parameters, so "4" is not found in "1;44".
bool StyleHas(const std::string& style, const std::string& parameter) {
  size_t start = 0;
  while (start <= style.size()) {
    size_t end = style.find(';', start);
    if (end == std::string::npos) end = style.size();
    if (style.compare(start, end - start, parameter) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string PaneFixture(const std::string& folder, const std::string& name, const std::string& pane) {
  const std::string path = std::string(VN_FIXTURES_DIR) + "/" + folder + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A fixture that cannot be read counts as empty, so a first drawing can become its candidate.
  FixtureCandidateWrite(path, text.str(), pane);
  return text.str();
}

void FixtureCandidateWrite(const std::string& path, const std::string& fixture, const std::string& drawn) {
  // The variable only has to exist; its value is not read. The candidate goes beside the fixture,
  // which stays as it is.
  if (std::getenv("VN_RENDER_WRITE") == nullptr || drawn == fixture) return;
  std::ofstream(path + ".new", std::ios::binary) << drawn;
}

}  // namespace vntest

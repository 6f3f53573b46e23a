// A terminal for the suites that drive a program as a user does: a detached tmux session of a
// fixed size on a server of its own, whose socket name is unique to the session (the process
// id and a serial number, so that repeats in one process never meet a server still ending).
// The server is killed and its socket file removed when the session ends.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/require.h"

namespace vntest {

class TmuxSession {
 public:
  // A shell with a plain "$ " prompt in a pane of cols x rows; Started() says whether it came up.
  TmuxSession(int cols, int rows);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux can be run here at all (the suites skip their terminal tests when not).
  static bool Available();

  bool Started() const { return started_; }
  const std::string& Socket() const { return socket_; }
  // The pane's text as the user sees it now, one line per row.
  std::string Pane();
  // The pane once it stopped changing (a program draws after the text waited for appears).
  std::string SettledPane();
  // Keys by their tmux names ("Enter", "Tab", "BTab", "F4", "Escape"); false when tmux refused.
  bool Keys(const std::vector<std::string>& keys);
  // Text typed literally, UTF-8.
  bool Type(const std::string& utf8);
  // The graphic rendition of each cell of a row (0-based): one entry a cell, the SGR parameters
  // in force there as tmux reports them ("30;46"), empty where nothing is set.
  std::vector<std::string> RowStyles(int row);
  // Where the pane first shows the text: its 0-based row and column in cells; false when it
  // does not show it.
  bool Locate(const std::string& text, int* row, int* column);
  // The cells of a row from a column on that are drawn on the background colour (an SGR
  // parameter such as "46"), counted up to the first that is not.
  int BackgroundRun(int row, int column, const std::string& colour);
  // Waits until the pane shows the text; false when the deadline passed first.
  bool WaitFor(const std::string& text, int deadlineMs = kWaitMs);
  // Waits until the pane no longer shows the text; false when the deadline passed first.
  bool WaitGone(const std::string& text, int deadlineMs = kWaitMs);

  static constexpr int kWaitMs = 10000;

 private:
  int Run(std::vector<std::string> args, std::string* out = nullptr);
  bool _waitShown(const std::string& text, bool shown, int deadlineMs);

  std::string socket_;
  bool started_ = false;
};

// Whether an SGR parameter text ("30;46") holds the parameter ("46").
bool StyleHas(const std::string& style, const std::string& parameter);
// The background colour in force in an SGR parameter text: the last background parameter it
// holds (40 to 49, 100 to 107), "" when none.
std::string StyleBackground(const std::string& style);

// The text of a fixture file of tests/fixtures/<folder>/<name>. With VN_RENDER_WRITE set, a pane
// that differs from it is written beside it as <name>.new, to be read by eye and renamed over the
// fixture by hand; the fixture itself is never touched, so the comparison still fails.
std::string PaneFixture(const std::string& folder, const std::string& name, const std::string& pane);

// Writes drawn as path + ".new" when VN_RENDER_WRITE is set and it differs from fixture.
void FixtureCandidateWrite(const std::string& path, const std::string& fixture, const std::string& drawn);

// The fixture of a terminal suite: a session before each test (the test is skipped where tmux
// cannot run) and none after it. Base is ::testing::Test or a ::testing::TestWithParam.
template <class Base = ::testing::Test>
class TmuxTest : public Base {
 protected:
  // The pane's size; a suite over several sizes gives its parameter.
  virtual std::pair<int, int> TerminalSize() const { return {80, 24}; }
  void SetUp() override {
    if (!TmuxSession::Available()) VN_SKIP_WITHOUT("tmux is not installed");
    const auto [cols, rows] = TerminalSize();
    term_ = std::make_unique<TmuxSession>(cols, rows);
    ASSERT_TRUE(term_->Started());
  }
  void TearDown() override { term_.reset(); }

  std::string Pane() { return term_->Pane(); }
  std::string SettledPane() { return term_->SettledPane(); }
  void Keys(const std::vector<std::string>& keys) { ASSERT_TRUE(term_->Keys(keys)); }
  void Type(const std::string& utf8) { ASSERT_TRUE(term_->Type(utf8)); }
  bool WaitFor(const std::string& text) { return term_->WaitFor(text); }
  bool WaitGone(const std::string& text) { return term_->WaitGone(text); }

  std::unique_ptr<TmuxSession> term_;
};

// A program's whole run in a terminal: the fixture Base (its database, folders, settings) set up
// first and torn down last, the pane in between. A program's main window caption holds the
// date, the company and the folder, which change from run to run: ExpectPane compares the
// caption line up to its first bar.
template <class Base>
class ProgramTerminalTest : public TmuxTest<Base> {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure() || this->IsSkipped()) return;
    TmuxTest<Base>::SetUp();
  }
  void TearDown() override {
    TmuxTest<Base>::TearDown();
    Base::TearDown();
  }
  // Starts program over application folder app as a user starts it (no run command), logged in
  // as postgres, with a home, settings and temporary folder of its own; the shell says "ended N"
  // when it ends. settings: more NAME=value words for its environment, each followed by a blank.
  void StartProgram(const std::string& program, const std::string& app, const std::string& settings = "") {
    auto& dir = this->dir_;
    dir.MakeDir("tmp");
    this->Type("cd " + (dir / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT " + settings + "HOME=" + dir.path() +
               " APPDATA=" + (dir / "config") + " TMPDIR=" + (dir / "tmp") + " TEMP=" + (dir / "tmp") + " " + program +
               " /HOST=" + this->host_ + " \"/DATABASE='" + this->Database() + "'\" \"/USER='postgres'\" /DPATH=" + app +
               "; echo ended $?");
    this->Keys({"Enter"});
  }
  // The settled pane, its caption line cut after the first bar.
  std::string ProgramPane() {
    std::string pane = this->SettledPane();
    const size_t lineEnd = pane.find('\n');
    const size_t bar = pane.find('|');
    EXPECT_LT(bar, lineEnd) << pane;
    if (bar < lineEnd) pane.replace(0, lineEnd, pane.substr(0, bar + 1) + " <date, company and folder>");
    return pane;
  }
  // ProgramPane against fixture folder/name.txt.
  void ExpectPane(const std::string& folder, const std::string& name) {
    const std::string pane = ProgramPane();
    EXPECT_EQ(pane, PaneFixture(folder, name + ".txt", pane)) << name;
  }
};

}  // namespace vntest

/*
 * Tests how a viewer command is read from the environment, how a document name becomes its last
 * argument, and what opening a document returns. The first two tests only compare word lists,
 * while the others really start programs, some of them scripts written into a temporary folder.
 * Environment variables, the drive root and the current folder belong to the whole process, so a
 * value set in one test stays in force until something changes it.
 */
#include "platform/viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/fname.h"
#include "tests/platform/testdir.h"

namespace {

using vntest::TestDir;

using Words = std::vector<std::string>;

// Counts through the viewer kinds, so they must stay consecutive from kViewerText to
// kViewerOffice. A variable left set by an earlier test or by the calling shell would hide the
// default.
void _clearSettings() {
  for (int n = plat::kViewerText; n <= plat::kViewerOffice; ++n) {
    unsetenv(std::string(plat::ViewerSetting(n)).c_str());
  }
}

TEST(Viewer, CommandsAreConfiguredAndDefaultToTheDesktopOpener) {
  _clearSettings();
  for (int n = plat::kViewerText; n <= plat::kViewerOffice; ++n) EXPECT_EQ(plat::ViewerCommand(n), Words{"xdg-open"});
  // Numbers outside the kinds give no words at all, not the default opener.
  EXPECT_EQ(plat::ViewerCommand(0), Words{});
  EXPECT_EQ(plat::ViewerCommand(6), Words{});

  setenv("VN_VIEWER_PDF", "evince --fullscreen", 1);
  // The quotes keep the space inside the first word, and the two spaces after it make no empty
  // word.
  setenv("VN_VIEWER_TEXT", "'/opt/Mi Editor/edit'  -n", 1);
  setenv("VN_VIEWER_OFFICE", "   ", 1);  // blank: the default
  setenv("VN_VIEWER_BROWSER", "firefox; rm -rf x", 1);  // no shell: just words
  EXPECT_EQ(plat::ViewerCommand(plat::kViewerPdf), (Words{"evince", "--fullscreen"}));
  EXPECT_EQ(plat::ViewerCommand(plat::kViewerText), (Words{"/opt/Mi Editor/edit", "-n"}));
  EXPECT_EQ(plat::ViewerCommand(plat::kViewerOffice), Words{"xdg-open"});
  EXPECT_EQ(plat::ViewerCommand(plat::kViewerBrowser), (Words{"firefox;", "rm", "-rf", "x"}));
  EXPECT_EQ(plat::ViewerCommand(plat::kViewerWord), Words{"xdg-open"});
}

TEST(Viewer, TheDocumentIsOneArgument) {
  _clearSettings();
  TestDir dir;
  dir.Write("Mis Docs/Informe Final.pdf", "%PDF");
  plat::FileNameSetDriveRoot(dir.path());
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case { const char* document; Words args; };
  // An existing file takes the spelling found on disk; for a new one only the folder is corrected.
  // A leading dash gets "./" so that no viewer reads the name as an option.
  const Case cases[] = {
      {"C:\\MIS DOCS\\informe final.PDF", {"xdg-open", dir / "Mis Docs/Informe Final.pdf"}},
      {"mis docs\\Nuevo; rm -rf x.pdf", {"xdg-open", "Mis Docs/Nuevo; rm -rf x.pdf"}},
      {"-rf.pdf", {"xdg-open", "./-rf.pdf"}},
      {"http://ayuda.example/ftp/help/Windows/a b.html", {"xdg-open", "http://ayuda.example/ftp/help/Windows/a b.html"}},
      {"mailto:soporte@example.com", {"xdg-open", "mailto:soporte@example.com"}},
      {"", {"xdg-open"}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ViewerArgs(plat::kViewerPdf, c.document), c.args) << c.document;
}

TEST(Viewer, OpenStartsTheViewerWithoutWaitingAndLeavesNoZombie) {
  TestDir dir;
  // A viewer that records its arguments and says when it has done so.
  dir.Write("viewer.sh",
            "#!/bin/sh\n"
            "printf '%s|' \"$#\" \"$@\" > \"$VIEWER_OUT.tmp\"\n"
            "mv \"$VIEWER_OUT.tmp\" \"$VIEWER_OUT\"\n");
  ASSERT_EQ(chmod((dir / "viewer.sh").c_str(), 0755), 0);
  dir.Write("Mis Docs/Informe Final.pdf", "%PDF");
  setenv("VIEWER_OUT", (dir / "args").c_str(), 1);
  // Quoted, so that the script's path stays one word even if the temporary folder has a space in
  // it.
  std::string command = "'";
  command += dir / "viewer.sh";
  command += "' --pagina 2";
  setenv("VN_VIEWER_PDF", command.c_str(), 1);
  plat::FileNameSetDriveRoot(dir.path());

  const int64_t start = plat::ClockMonotonicMs();
  ASSERT_EQ(plat::ViewerOpen(plat::kViewerPdf, "C:\\mis docs\\INFORME FINAL.PDF"), 0);
  // ECHILD means that the test has no child left, neither running nor waiting to be reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  while (!dir.Exists("args") && plat::ClockMonotonicMs() - start < 10000) plat::ClockSleepMs(10);
  // The 3 counts --pagina, 2 and the document. The script renames its finished output to args, so
  // the file is complete once it exists.
  EXPECT_EQ(dir.Read("args"), "3|--pagina|2|" + (dir / "Mis Docs/Informe Final.pdf") + "|");
}

// A viewer that starts but ends at once with a failure opened nothing; one that ends well, or
// still runs when the watch is over, has the document. The watch is short, and leaves no
// zombie either way.
TEST(Viewer, AViewerThatFailsAtOnceIsToldFromOneThatStarted) {
  TestDir dir;
  dir.Write("no-handler.sh", "#!/bin/sh\nexit 3\n");
  dir.Write("killed.sh", "#!/bin/sh\nkill -9 $$\n");
  dir.Write("stays.sh", "#!/bin/sh\nsleep 5\n");
  for (const char* script : {"no-handler.sh", "killed.sh", "stays.sh"}) {
    ASSERT_EQ(chmod((dir / script).c_str(), 0755), 0);
  }
  struct Case {
    std::string command;
    int result;
  };
  const Case cases[] = {
      {"/bin/false", plat::kViewerFailed},
      {"'" + (dir / "no-handler.sh") + "'", plat::kViewerFailed},
      {"'" + (dir / "killed.sh") + "'", plat::kViewerFailed},
      {"/bin/true", 0},
      {"'" + (dir / "stays.sh") + "'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    setenv("VN_VIEWER_TEXT", c.command.c_str(), 1);
    const int64_t start = plat::ClockMonotonicMs();
    EXPECT_EQ(plat::ViewerOpen(plat::kViewerText, "x.txt"), c.result);
    EXPECT_LT(plat::ClockMonotonicMs() - start, plat::kViewerWatchMs + 2000);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
  unsetenv("VN_VIEWER_TEXT");
}

TEST(Viewer, StartFailuresAreReported) {
  setenv("VN_VIEWER_WORD", "no-such-viewer-vn4gl", 1);
  // A program that cannot be found gives the errno value itself, unlike kViewerFailed, which
  // stands for one that started and then failed.
  EXPECT_EQ(plat::ViewerOpen(plat::kViewerWord, "x.doc"), ENOENT);
  EXPECT_EQ(plat::ViewerOpen(9, "x.doc"), EINVAL);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace

// The fast-find list of the accounting entries window end to end: the built program on the demo
// company in a terminal, the entries window opened by the menu's run command. Buscar (F6) asks
// for a range of dates and entries, the first entry of the range is shown, and PgDn and PgUp in
// the key fields then go to the next and the previous entry of that range, each screen compared
// as the user sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COAPU;Asientos,1,78,20'";

class EntryFindTest : public vntest::DemoCompanyTest {
 protected:
  EntryFindTest() : DemoCompanyTest(kExecutable, Database()) {}
  static std::string Database() { return "vn_entryfind_" + std::to_string(getpid()); }
};

class EntryFindTerminalTest : public vntest::ProgramTerminalTest<EntryFindTest> {
 protected:
  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("entryfind", name); }
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT TERM=tmux-256color HOME=" + dir_.path() +
         " APPDATA=" + (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + " \"" + kOpenEntries + "\"; echo ended $?");
    Keys({"Enter"});
  }
};

// February's entries of the demo company: 5 (one line), 6 (two lines) and 7 (three lines).
TEST_F(EntryFindTerminalTest, AUserFindsAnEntryThenGoesToTheNextAndThePreviousOne) {
  Start();
  ASSERT_TRUE(WaitFor("Importe")) << Pane();
  Keys({"F6"});
  ASSERT_TRUE(WaitFor("Desde fecha")) << Pane();
  Type("20260201");
  Keys({"Enter"});
  Type("20260228");
  ASSERT_TRUE(WaitFor("20260228")) << Pane();
  ExpectPane("asked");
  // Enter through the entry bounds, left blank, confirms from the last field.
  Keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(WaitFor("Cobro de factura A-0001")) << Pane();
  ASSERT_TRUE(WaitGone("Desde fecha")) << Pane();
  ExpectPane("found");
  // Esc leaves the entry, unchanged, for the key fields, where PgDn shows the next one.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Cobro de factura A-0001")) << Pane();
  Keys({"PageDown"});
  ASSERT_TRUE(WaitFor("Alquiler del local, febrero")) << Pane();
  ExpectPane("next");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Alquiler del local")) << Pane();
  Keys({"PageDown"});
  ASSERT_TRUE(WaitFor("Seguridad Social de febrero")) << Pane();
  // Past the range's last date: the list ends there.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Seguridad Social")) << Pane();
  Keys({"PageDown"});
  // (The key fields show today's date by then: the box is looked for, not the whole screen.)
  ASSERT_TRUE(WaitFor("Fin de fichero")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Fin de fichero")) << Pane();
  Keys({"PageUp"});
  ASSERT_TRUE(WaitFor("Alquiler del local, febrero")) << Pane();
  ExpectPane("previous");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Alquiler del local")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace

// The integrity report as a user runs it: the management program started headless on the demo
// company runs the sample's procedure of the menu entry "Listados > Integridad de ficheros"
// (GAINTEG.PRC), which prints the reports of the delivery notes and of the invoices to
// GAINTEG.TXT. The first run prints one line per delivery note with its sums, as the server
// sums the same rows; the second says nothing changed; after one amount changes the third
// names that note and that column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs/management/mgdemo.h"
#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

namespace fs = std::filesystem;
using vntest::ReadFile;

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/management/management";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/management";
constexpr char kNotesHeader[] =
    "key, count,NUMBER{9},N_LINE{9},FN#VALN(DATE{9};'V'),QTY{9},PRICE{9},VAT_RATE{9},AMOUNT{9},INVOICE{9}";
constexpr char kDone[] = "Proceso Completado Satisfactoriamente";

std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    out.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(text.substr(start));
  return out;
}

// A number as the report writes it (".5", "-1.25", "12") in cents.
int64_t Cents(const std::string& text) {
  const size_t point = text.find('.');
  std::string whole = text.substr(0, point), decimals = point == std::string::npos ? "" : text.substr(point + 1);
  decimals.resize(2, '0');
  const bool negative = !whole.empty() && whole[0] == '-';
  if (negative) whole.erase(0, 1);
  const int64_t v = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(decimals);
  return negative ? -v : v;
}

class MgIntegrityRunTest : public vntest::AppRunTest {
 protected:
  MgIntegrityRunTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    // The procedure opens its listing in the text viewer: a command that does nothing.
    const char* viewer = std::getenv("VN_VIEWER_TEXT");
    oldViewer_ = viewer != nullptr ? viewer : "";
    setenv("VN_VIEWER_TEXT", "true", 1);
    vntest::MgDemoCompanyMake(dir_, host_, Database());
  }
  void TearDown() override {
    vntest::PgAdmin::DropDatabase(Database());
    if (oldViewer_.empty()) {
      unsetenv("VN_VIEWER_TEXT");
    } else {
      setenv("VN_VIEWER_TEXT", oldViewer_.c_str(), 1);
    }
  }
  static std::string Database() { return "vn_mginteg_" + std::to_string(getpid()); }

  // One run of the menu entry's procedure; what it added to GAINTEG.TXT.
  std::string RunIntegrity() {
    const std::string before = ReadFile(Work("GAINTEG.TXT"));
    vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                     "/DPATH=" + kApp, "/RUN:'PrcExec GAINTEG.PRC'"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(vntest::Count(r.errors, "msgbox"), 0u) << r.errors;
    const std::string after = ReadFile(Work("GAINTEG.TXT"));
    EXPECT_EQ(after.substr(0, before.size()), before);
    return after.substr(before.size());
  }

  std::string oldViewer_;
};

TEST_F(MgIntegrityRunTest, TheMenusProcedureReportsTheDeliveryNotesThenFindsThemUnchangedThenOneChange) {
  const std::string first = RunIntegrity();
  // The delivery notes' report, then the invoices' (no invoice yet: nothing printed).
  const std::string notesTitle = "Albaranes de venta\r\n", invoicesPart = "\r\nFacturas\r\n\r\n";
  ASSERT_EQ(first.substr(0, notesTitle.size()), notesTitle) << first;
  ASSERT_GE(first.size(), notesTitle.size() + invoicesPart.size()) << first;
  ASSERT_EQ(first.substr(first.size() - invoicesPart.size()), invoicesPart) << first;
  std::vector<std::string> lines =
      Split(first.substr(notesTitle.size(), first.size() - notesTitle.size() - invoicesPart.size()), "\r\n");
  ASSERT_EQ(lines.back(), "");  // every line ended by CR LF
  lines.pop_back();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], kNotesHeader);

  // One line per note, in key order, with its line count and the sum of its amounts as the
  // server makes them.
  vntest::PgAdmin db(Database(), "WIN1252");
  const std::vector<std::string> notes = db.Rows(
      "SELECT lpad(\"NUMBER\"::text, 6) || '|' || count(*) || '|' || (sum(\"AMOUNT\") * 100)::bigint "
      "FROM albara_ventas GROUP BY \"NUMBER\" ORDER BY 1");
  ASSERT_GE(notes.size(), 10u);
  ASSERT_EQ(lines.size(), notes.size() + 1);
  for (size_t i = 0; i < notes.size(); ++i) {
    const std::vector<std::string> cells = Split(lines[i + 1], ",");
    ASSERT_EQ(cells.size(), 10u) << lines[i + 1];
    const std::vector<std::string> expected = Split(notes[i], "|");
    EXPECT_EQ(cells[0], expected[0]) << lines[i + 1];
    EXPECT_EQ(cells[1], expected[1]) << lines[i + 1];
    EXPECT_EQ(Cents(cells[8]), std::stoll(expected[2])) << lines[i + 1];
    EXPECT_EQ(cells[9], "0") << lines[i + 1];  // not invoiced
  }
  // Both ranges' reports... the invoices' file is empty, so only the notes' report is saved.
  std::vector<std::string> saved;
  for (const auto& e : fs::directory_iterator(dir_ / "data")) {
    if (e.path().filename().string().rfind("albara_ventas", 0) == 0) saved.push_back(e.path().filename());
  }
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(ReadFile(dir_ / ("data/" + saved[0])), first.substr(notesTitle.size(), first.size() - notesTitle.size() -
                                                                                  invoicesPart.size()));

  // Nothing changed: the completion text in place of the report.
  EXPECT_EQ(RunIntegrity(), notesTitle + kDone + invoicesPart);

  // One amount of note 5 changes: that note and that column.
  db.Run("UPDATE albara_ventas SET \"AMOUNT\" = \"AMOUNT\" + 1 WHERE \"NUMBER\" = 5 AND \"N_LINE\" = 1");
  EXPECT_EQ(RunIntegrity(), notesTitle + "     5,AMOUNT{9}\r\n" + invoicesPart);
  EXPECT_TRUE(fs::exists(Work(saved[0])));
}

}  // namespace

// System services: hidden commands with captured output, plain starts, viewers, registry
// values from a fixture file, listings and file times, temporary names, and the time of day.
#include "runtime/core/sysserv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/tempfile.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace {

namespace fs = std::filesystem;
using rt::StrPair;

// The pair only points at the string's bytes, so the string must outlive it. A temporary such as
// P(dir_.string()) lasts until the end of the full call expression, which is enough for an
// argument. The length is cut to 16 bits, so text beyond 65535 bytes would wrap.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
// Copies the bytes by length, so a NUL inside the text is kept, as the file list test needs.
std::string S(StrPair p) { return std::string(rt::StrView(p)); }

// Polls every 20 ms for a file that a started program writes on its own time. A file that is
// missing, empty or lacks a final newline counts as not ready, and after about waitMs the result
// is "", which fails the caller's comparison.
std::string ReadWhenThere(const fs::path& file, int waitMs) {
  for (int waited = 0; waited < waitMs; waited += 20) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!s.empty() && s.back() == '\n') return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// Gives each test its own temporary folder as the current directory, so the relative names in the
// tests resolve there.
class SysServTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::DynStrInit(), rt::kStatusOk);
    char tmpl[] = "/tmp/sysserv_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Saved before the change of folder, because TearDown must be able to go back.
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    // Temporary files then land in the folder that TearDown removes, and the TEMP lookup has a
    // known answer.
    plat::EnvSet("TMPDIR", dir_.string());
    // Set again for each test, since the registry test ends with this variable naming a file that
    // does not exist.
    plat::EnvSet("VN_REGISTRY", std::string(VN_FIXTURES_DIR) + "/apppath/registry.ini");
  }
  void TearDown() override {
    // Leave the folder before deleting it; otherwise the next SetUp would ask for a current
    // directory that no longer exists.
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
    rt::MemFreeAll(true);
  }
  // A script that writes its argument count and arguments, one a line, to out.
  fs::path ArgsScript(const std::string& name, const fs::path& out) {
    // The output is gathered in a .part file and then renamed within the same folder, so
    // ReadWhenThere sees either nothing or the whole text, never just the first lines.
    fs::path script = dir_ / name;
    std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                          << out.string() << ".part'\nmv '" << out.string() << ".part' '" << out.string() << "'\n";
    // The temporary ofstream is closed at the end of its own statement, so the script is no longer
    // open for writing when it is started.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  fs::path dir_;
  fs::path oldCwd_;
};

// Hidden commands -----------------------------------------------------------------------------

TEST_F(SysServTest, CaptureCollectsTheWholeOutput) {
  StrPair out{};
  // The shell's printf repeats its format for each argument, so the '|' marks show where arguments
  // end: 'a b' stays one argument and c is the second.
  ASSERT_EQ(rt::SysRunCapture(P("printf '%s|' 'a b' c"), &out), rt::kStatusOk);
  EXPECT_EQ(S(out), "a b|c|");
  // Standard error comes with standard output.
  ASSERT_EQ(rt::SysRunCapture(P("sh -c 'echo out; echo err >&2'"), &out), rt::kStatusOk);
  EXPECT_EQ(S(out), "out\nerr\n");
}

// What Collect gathers from one run; a test passes its address as the sink.
struct Chunks {
  std::vector<size_t> sizes;
  std::string all;
  size_t stopAfter = 0;  // 0: never stop
};

// The chunk is taken by its length and not as NUL-ended text. Any nonzero result asks the run to
// stop; 7 is just a value the test can recognise when SysRunHidden returns it.
rt::Status Collect(void* sink, const char* chunk, uint16_t length) {
  auto* c = static_cast<Chunks*>(sink);
  c->sizes.push_back(length);
  c->all.append(chunk, length);
  return (c->stopAfter != 0 && c->sizes.size() >= c->stopAfter) ? 7 : 0;
}

TEST_F(SysServTest, HiddenRunHandsLongOutputInChunks) {
  Chunks c;
  // The numbers and their newlines come to 13893 bytes (18 + 270 + 3600 + 10005), and joining the
  // chunks must give them back with nothing lost or repeated at a boundary.
  ASSERT_EQ(rt::SysRunHidden(P("seq 1 3000"), &c, &Collect), rt::kStatusOk);
  std::string expected;
  for (int i = 1; i <= 3000; i++) expected += std::to_string(i) + "\n";
  EXPECT_EQ(c.all, expected);
  EXPECT_GT(c.sizes.size(), 1u);
  for (size_t n : c.sizes) EXPECT_LE(n, rt::kSysRunChunk);
}

TEST_F(SysServTest, HiddenRunStopsWhenTheHandlerSaysSo) {
  Chunks c;
  c.stopAfter = 1;
  auto started = std::chrono::steady_clock::now();
  // Without the stop this would print for ever.
  EXPECT_EQ(rt::SysRunHidden(P("yes"), &c, &Collect), 7);
  // After a nonzero result the handler is not called again, even though more output was waiting.
  EXPECT_EQ(c.sizes.size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SysServTest, HiddenRunOfAProgramReadingInputDoesNotWait) {
  StrPair out{};
  auto started = std::chrono::steady_clock::now();
  // With no arguments cat copies its input until the end, so an empty result with an OK status
  // means it met the end of input at once.
  EXPECT_EQ(rt::SysRunCapture(P("cat"), &out), rt::kStatusOk);
  EXPECT_EQ(S(out), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SysServTest, CommandsThatCannotStart) {
  StrPair out{};
  EXPECT_EQ(rt::SysRunCapture(P("no_such_program_of_ours_x1 a"), &out), rt::kStatusFileNotFound);
  // A command of blanks has no program to start. The sink is null here, so Collect must not be
  // called at all.
  EXPECT_EQ(rt::SysRunHidden(P("   "), nullptr, &Collect), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::SysRunCommand(P("no_such_program_of_ours_x1")), rt::kSysFailed);
  EXPECT_EQ(rt::SysRunCommand(P("")), rt::kSysFailed);
}

TEST_F(SysServTest, RunCommandStartsWithoutWaiting) {
  fs::path out = dir_ / "started.txt";
  fs::path script = ArgsScript("started.sh", out);
  // Returns 0 while the script may still be running, hence the polling below. The count of 2
  // proves that the quoted 'two words' arrived as one argument.
  EXPECT_EQ(rt::SysRunCommand(P("'" + script.string() + "' one 'two words'")), 0);
  EXPECT_EQ(ReadWhenThere(out, 5000), "2\none\ntwo words\n");
}

// Viewers -------------------------------------------------------------------------------------

TEST_F(SysServTest, ViewerGetsTheDocumentAsOneArgument) {
  fs::path out = dir_ / "viewed.txt";
  fs::path script = ArgsScript("my viewer.sh", out);
  // The script's name contains a space, so the setting has to quote it to keep it apart from the
  // --view option.
  plat::EnvSet("VN_VIEWER_PDF", "'" + script.string() + "' --view");
  // The single quotes of the setting come back as double quotes around the program.
  EXPECT_EQ(S(rt::SysViewerPath(rt::kViewerPdf)), "\"" + script.string() + "\" --view");
  std::string document = (dir_ / "Informe de ventas 2024.pdf").string();
  EXPECT_EQ(rt::SysDocumentOpen(rt::kViewerPdf, P(document)), 0);
  // The document's name has spaces too, yet the script counts 2 arguments: the option and the
  // whole path.
  EXPECT_EQ(ReadWhenThere(out, 5000), "2\n--view\n" + document + "\n");

  // Kinds 0 and 6 lie outside the known viewers and give an empty path, and opening a document
  // with such a kind fails.
  EXPECT_EQ(S(rt::SysViewerPath(0)), "");
  EXPECT_EQ(S(rt::SysViewerPath(6)), "");
  EXPECT_EQ(rt::SysDocumentOpen(6, P(document)), rt::kSysFailed);
}

// Registry --------------------------------------------------------------------------------------

TEST_F(SysServTest, RegistryValuesFromTheFixtureFile) {
  // The part after the last '\' is the value's name and the rest is the key. Letter case does not
  // matter, and a missing key or value reads as empty text.
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      // The trailing '\' names the key's default value, as the viewers' App Paths keys use it.
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\AcroRd32.exe\\",
       "C:\\Program Files\\Adobe\\Reader\\AcroRd32.exe"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\AcroRd32.exe\\Path",
       "C:\\Program Files\\Adobe\\Reader"},
      {"HKEY_CURRENT_USER\\Software\\Pilvaron\\CO\\DataFolder", "D:\\Datos\\CO"},
      {"hkey_current_user\\software\\pilvaron\\co\\last user", "ana"},
      {"HKEY_CURRENT_USER\\Software\\Pilvaron\\CO\\Missing", ""},
      {"HKEY_CURRENT_USER\\Software\\Nobody\\DataFolder", ""},
      {"HKEY_NOWHERE\\Software\\Pilvaron\\CO\\DataFolder", ""},  // unknown root reads nothing
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(S(rt::RegValueRead(rt::StrFromText(c.text))), c.value) << c.text;

  // The root is recognised with or without a path after it; 0 means an unknown root.
  EXPECT_EQ(rt::RegRootIndex(P("HKEY_CLASSES_ROOT\\x")), 1);
  EXPECT_EQ(rt::RegRootIndex(P("HKEY_LOCAL_MACHINE\\SOFTWARE")), 4);
  EXPECT_EQ(rt::RegRootIndex(P("HKEY_USERS")), 5);
  EXPECT_EQ(rt::RegRootIndex(P("HKEY_NOWHERE\\x")), 0);

  // A registry file that does not exist acts like an empty one.
  plat::EnvSet("VN_REGISTRY", (dir_ / "none.ini").string());
  EXPECT_EQ(S(rt::RegValueRead(P("HKEY_CURRENT_USER\\Software\\Pilvaron\\CO\\DataFolder"))), "");
}

// Files and folders ------------------------------------------------------------------------------

TEST_F(SysServTest, ListingsSizesAndTimes) {
  std::ofstream(dir_ / "COdicc.dat") << "12345";
  std::ofstream(dir_ / "apdicc.DAT") << "1";
  std::ofstream(dir_ / "other.txt") << "";
  StrPair list = rt::SysFilesList(P("??DICC.DAT"));
  // Names are separated by one NUL with none after the last: 10 + 1 + 10 = 21 bytes. The length is
  // spelled out because a plain literal would end at the first NUL. "apdicc" comes before
  // "COdicc", so the order ignores case.
  EXPECT_EQ(S(list), std::string("apdicc.DAT\0COdicc.dat", 21));
  EXPECT_EQ(rt::StrStatus(rt::SysFilesList(P("*.none"))), rt::kStatusFileNotFound);

  plat::DirEntry entry;
  EXPECT_EQ(rt::SysFileFind(P("codicc.dat"), &entry), rt::kStatusOk);
  // The entry carries the spelling on disk, not the one asked for.
  EXPECT_EQ(entry.name, "COdicc.dat");
  EXPECT_EQ(rt::SysFileFind(P("missing.dat"), &entry), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::SysFileSize(P("COdicc.dat")), 5u);
  // A missing file has size 0, so the size alone cannot tell it from an empty one.
  EXPECT_EQ(rt::SysFileSize(P("missing.dat")), 0u);

  plat::LocalDateTime now = plat::ClockNow();
  // Packs the date as year, month, day in decimal: 5 March 2024 becomes 20240305.
  uint32_t today = static_cast<uint32_t>(now.year * 10000 + now.month * 100 + now.day);
  uint32_t date = rt::SysFileTime(P("COdicc.dat"), rt::kSysTimeWrite, rt::kSysTimeDate);
  EXPECT_TRUE(date == today || date + 1 == today) << date;  // a run across midnight
  uint32_t ms = rt::SysFileTime(P("COdicc.dat"), rt::kSysTimeWrite, rt::kSysTimeDayMs);
  EXPECT_EQ(ms % 1000, 0u);
  EXPECT_LT(ms, rt::kSysDayMs);
  EXPECT_EQ(rt::SysFileTime(P("missing.dat"), rt::kSysTimeWrite, rt::kSysTimeDate), 0u);
}

TEST_F(SysServTest, AttributesTellFoldersFromFilesAndMissingNames) {
  fs::create_directories(dir_ / "Data");
  std::ofstream(dir_ / "report") << "x";
  EXPECT_EQ(rt::SysFileAttr(P("data")) & plat::kFileAttrDirectory, plat::kFileAttrDirectory);
  EXPECT_EQ(rt::SysFileAttr(P("report")) & plat::kFileAttrDirectory, 0u);
  // The status takes the place of the attribute bits, so a caller has to compare with it before
  // testing any bit.
  EXPECT_EQ(rt::SysFileAttr(P("missing")), rt::kStatusFileNotFound);
}

TEST_F(SysServTest, CurrentFolderAndFolderCreation) {
  EXPECT_EQ(S(rt::SysDirCurrent()), fs::current_path().string());
  EXPECT_EQ(rt::SysMakeDir(P("Sub")), 0);
  EXPECT_EQ(rt::SysMakeDir(P("Sub")), rt::kSysFailed);  // there already
  EXPECT_EQ(rt::SysMakeDir(P("a\\b")), rt::kSysFailed);  // one folder only
  EXPECT_EQ(rt::SysDirChange(P("sub")), 0);               // found in any case
  EXPECT_EQ(fs::current_path(), dir_ / "Sub");
  EXPECT_EQ(rt::SysDirChange(P("nowhere")), rt::kSysFailed);
  EXPECT_EQ(S(rt::SysGetEnv(P("temp"))), dir_.string());  // TEMP from TMPDIR
  EXPECT_EQ(S(rt::SysGetEnv(P("VN_SURELY_UNSET_X"))), "");
}

TEST_F(SysServTest, TemporaryNamesAreUniqueAndFilesPrivate) {
  std::string a = S(rt::SysTempName()), b = S(rt::SysTempName());
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a.find_first_of("./\\"), std::string::npos);
  // Each name is held by its file in the temporary folder until the caller deletes it, so no
  // one else can take the name (or plant a link there) in the meantime.
  for (const std::string& name : {a, b}) {
    struct stat held {};
    // lstat does not follow links, so a link in the file's place would fail the regular-file
    // check.
    ASSERT_EQ(lstat((fs::path(plat::TempFileFolder()) / name).c_str(), &held), 0) << name;
    EXPECT_TRUE(S_ISREG(held.st_mode)) << name;
    EXPECT_EQ(held.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(held.st_size, 0) << name;
  }

  std::string f = S(rt::SysTempFile(P("PPN")));
  std::string g = S(rt::SysTempFile(P("PPN")));
  EXPECT_NE(f, g);
  EXPECT_EQ(f.find('/'), std::string::npos);  // a name in the current folder
  // The text passed in becomes the extension, and the unique part comes before the dot.
  EXPECT_EQ(fs::path(f).extension(), ".PPN");
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / f).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Time ------------------------------------------------------------------------------------------

TEST_F(SysServTest, TimeTextLayouts) {
  // The flags add up: 1 puts in the colons, 2 adds the seconds and 4 the milliseconds. 45296789 is
  // 12 h (43200000) + 34 min (2040000) + 56.789 s, so flags 6 give 123456.789.
  struct Case {
    uint32_t ms;
    uint16_t flags;
    const char* text;
  } cases[] = {
      {45296789, 7, "12:34:56.789"}, {45296789, 3, "12:34:56"}, {45296789, 1, "12:34"},
      {45296789, 6, "123456.789"},   {45296789, 0, "1234"},     {45296789, 2, "123456"},
      {5000, 7, "00:00:05.000"},     {0, 3, "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(rt::SysTimeText(c.ms, c.flags)), c.text) << c.ms << " " << c.flags;
}

TEST_F(SysServTest, TimeParsing) {
  // Fields count from the right, so 2:30 is 2 minutes 30 seconds. With four fields only the
  // fraction survives: 1:2:3:4.25 gives 250. Fraction digits after the third are dropped, as in
  // 7.1234.
  struct Case {
    const char* text;
    int32_t ms;
  } cases[] = {
      {"1.5", 1500},        {"12:34:56", 45296000}, {"12:34:56.789", 45296789}, {"2:30", 150000},
      {"1:2:3:4", 0},       {"1:2:3:4.25", 250},    {"10.05", 10050},           {"7.1234", 7123},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::SysTimeParse(rt::StrFromText(c.text)), c.ms) << c.text;
  // Nothing before the '.': the time of day now.
  int32_t before = static_cast<int32_t>(rt::SysTimeOfDayMs());
  int32_t parsed = rt::SysTimeParse(P(""));
  int32_t parsedDot = rt::SysTimeParse(P(".5"));
  // SysTimeDiffMs is used instead of a plain subtraction so that a run across midnight still gives
  // a small difference.
  EXPECT_LE(rt::SysTimeDiffMs(before, parsed), 2000);
  EXPECT_LE(rt::SysTimeDiffMs(before, parsedDot), 2000);
}

TEST_F(SysServTest, TimeArithmetic) {
  // A later time smaller than the earlier one counts as the next day: 86400000 - 86000000 + 1000 =
  // 401000.
  EXPECT_EQ(rt::SysTimeDiffMs(86000000, 1000), 401000);
  EXPECT_EQ(rt::SysTimeDiffMs(1000, 5000), 4000);
  EXPECT_EQ(rt::SysTimeToDayMs(-1), 0u);
  // The expected value is built from the local clock fields, so the check holds in any time zone.
  plat::LocalDateTime noonish = plat::ClockLocal(1700000000);
  EXPECT_EQ(rt::SysTimeToDayMs(1700000000),
            static_cast<uint32_t>(noonish.hour * 3600000 + noonish.minute * 60000 + noonish.second * 1000));
  uint32_t now = rt::SysTimeOfDayMs();
  EXPECT_LT(now, rt::kSysDayMs);
  EXPECT_EQ(now % 1000, 0u);
  EXPECT_EQ(rt::NumPow10(0), 1);
  EXPECT_EQ(rt::NumPow10(4), 10000);
  // The result is 16 bits wide, so 100000 wraps to 34464; a negative exponent gives 1.
  EXPECT_EQ(rt::NumPow10(5), static_cast<uint16_t>(100000));
  EXPECT_EQ(rt::NumPow10(-2), 1);
}

TEST_F(SysServTest, TimerAndWait) {
  int64_t start = plat::ClockMonotonicMs();
  rt::SysWaitMs(60);
  EXPECT_GE(plat::ClockMonotonicMs() - start, 60);
  // Argument 0 reads the timer and lets it run on, while 1 restarts it. Only a lower bound is
  // checked here, because a wait may last longer than asked.
  EXPECT_GE(rt::SysTimerMs(0), 60u);
  EXPECT_LT(rt::SysTimerMs(1), 60u);  // restarted
}

}  // namespace

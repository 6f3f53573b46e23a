// The integrity report's pieces that need no server: the expressions and header chosen by
// field type, saved-report names made from hostile key values, the copy's freshness test under
// _AUXSTAT bit 512 with file times set by hand, and copies that fail without harming the target.
#include "programs/management/mgintegrity.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/fname.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "support/rttest.h"

namespace {

namespace fs = std::filesystem;
using vntest::P;

// Reads in binary so CR LF pairs arrive as written. A file that can't be opened gives an empty
// string, which the copy test relies on when its row has no target.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test an empty scratch folder and leaves the dictionary and the three system variables
// cleared afterwards. Tests define their own files in the dictionary, so the numbers they use,
// such as 1 and 2, follow from the order of their DictAddFile calls.
class MgIntegrityTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place with the unique part of
    // the name.
    char tmpl[] = "/tmp/mgintegXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The copy test sets these runtime variables; they go back to 0 so that bit 512 and old counts
    // don't outlive the test.
    rt::VarSysSet(rt::kSysAuxStat, 0);
    rt::VarSysSet(rt::kSysCount, 0);
    rt::VarSysSet(rt::kSysHCount, 0);
    fs::remove_all(dir_);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }
  // A file of the given size written at local time hh:mm:ss of the day dayOffset days from today.
  void Stamp(const fs::path& file, size_t size, int dayOffset, int hh, int mm, int ss) {
    // The temporary stream is closed at the end of this statement, before the time is set below; a
    // later write would replace the hand-set time with the current one.
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The day may run past the end of the month: mktime normalises it, so day 31 plus 1 becomes
    // the first of the next month.
    local.tm_mday += dayOffset;
    local.tm_hour = hh;
    local.tm_min = mm;
    local.tm_sec = ss;
    // Minus one makes mktime work out whether daylight saving applies on the resulting day;
    // keeping today's flag could shift the hour when dayOffset crosses a clock change.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // Access and modification time, both in whole seconds.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  std::string Incidents() {
    // The result is copied into a std::string before the scope closes, so the caller holds nothing
    // from the temporary area.
    rt::TmpScope scope;
    return vntest::S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  }

  fs::path dir_;
};

// Expressions and header -----------------------------------------------------------------------

TEST_F(MgIntegrityTest, EachFieldTypeGivesItsExpressionOrNone) {
  struct Case {
    char type;
    const char* item;  // "" for none
  };
  // The numeric types are used as they stand, D goes through FN#VALN with 'V', B and C through
  // FN#VALN alone, and A, P and F add nothing to the list.
  const Case cases[] = {
      {'N', "F{1}"},  {'L', "F{1}"},  {'1', "F{1}"},  {'2', "F{1}"},
      {'9', "F{1}"},  {'D', "FN#VALN(F{1};'V')"}, {'B', "FN#VALN(F{1})"}, {'C', "FN#VALN(F{1})"},
      {'A', ""},      {'P', ""},      {'F', ""},
  };
  for (const Case& c : cases) {
    // Starting from an empty dictionary makes the file number 1 again for each type, which the
    // F{1} in the expected text depends on.
    ASSERT_EQ(rt::DictReset(), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddFile(0, P("one"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("KEY"), 4, 'A'), rt::kStatusOk);
    ASSERT_EQ(rt::DictAddField(P("F"), 8, c.type), rt::kStatusOk);
    const mg::IntegrityList list = mg::IntegrityFieldList(1);
    const std::string item = c.item;
    // The leading 1 is the item that counts records, so it is there even when no field qualifies.
    // KEY is of type A and adds nothing; only F decides between "1" with count 1 and, for N,
    // "1,F{1}" with count 2.
    EXPECT_EQ(list.text, item.empty() ? "1" : "1," + item) << c.type;
    EXPECT_EQ(list.count, item.empty() ? 1 : 2) << c.type;
    EXPECT_EQ(mg::IntegrityHeader(list), item.empty() ? "key, count" : "key, count," + item) << c.type;
  }
}

TEST_F(MgIntegrityTest, TheHeaderListsTheFieldsInFieldOrderWithTheirFileNumber) {
  ASSERT_EQ(rt::DictAddFile(0, P("first"), rt::kStrEmpty), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddField(P("X"), 4, 'A'), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddFile(0, P("second"), rt::kStrEmpty), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddField(P("KEY"), 4, 'A'), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddField(P("DAY"), 8, 'D'), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddField(P("NOTE"), 20, 'A'), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddField(P("AMOUNT"), 10, '2'), rt::kStatusOk);
  const mg::IntegrityList list = mg::IntegrityFieldList(2);
  // The record counter plus DAY and AMOUNT; the two A fields are left out. Being the second file
  // added, its fields carry {2}.
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(mg::IntegrityHeader(list), "key, count,FN#VALN(DAY{2};'V'),AMOUNT{2}");
}

// Saved-report names ---------------------------------------------------------------------------

TEST_F(MgIntegrityTest, KeyValuesBecomeNamesWithoutSeparatorsDotsOrCaseOnlyDifferences) {
  struct Case {
    std::string value;
    const char* name;
  };
  // Capitals, digits, '-' and '_' stay; other bytes become '~' and two hex digits, so 'x' gives
  // ~78. Escaping '~' itself as ~7E keeps a literal tilde distinct from an escape. The NUL row
  // needs its explicit length 3, and the \xD1 literal is split so that the following A isn't read
  // as another hex digit.
  const Case cases[] = {
      {"AA01", "AA01"},
      {"../../x", "~2E~2E~2F~2E~2E~2F~78"},
      {"..\\..\\X", "~2E~2E~5C~2E~2E~5CX"},
      {".HIDDEN", "~2EHIDDEN"},
      {"A B  ", "A~20B~20~20"},
      {"*?:~%", "~2A~3F~3A~7E~25"},
      {std::string("A\0B", 3), "A~00B"},
      {"\xD1" "A-_9", "~D1A-_9"},
      {"ab", "~61~62"},
  };
  for (const Case& c : cases) EXPECT_EQ(mg::IntegrityNamePart(c.value, false), c.name) << c.value;
  // With true, lower case is kept, but the dot is still escaped.
  EXPECT_EQ(mg::IntegrityNamePart("codes.v2", true), "codes~2Ev2");
}

TEST_F(MgIntegrityTest, SavedNamesStayInTheDataFolderAndLongOnesKeepApart) {
  // The data folder lies beside the documents folder.
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDocsFolder, P((dir_ / "docs").string())), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddFile(0, P("codes"), rt::kStrEmpty), rt::kStatusOk);
  ASSERT_EQ(rt::DictAddField(P("KEY"), 200, 'A'), rt::kStatusOk);
  const fs::path data = dir_ / "data";
  const fs::path name = plat::FileNameToPosix(mg::IntegritySavedName(1, "../../x", "../../y"));
  // The file name comes first, then the from and to values with no separator between them. Each
  // slash is escaped, so the result is a single name inside the data folder.
  EXPECT_EQ(name, data / "codes~2E~2E~2F~2E~2E~2F~78~2E~2E~2F~2E~2E~2F~79");

  // Two long ranges that differ only at their ends: capped names, still different.
  const fs::path a = plat::FileNameToPosix(mg::IntegritySavedName(1, std::string(150, 'Z'), std::string(149, 'Z') + "A"));
  // Uncapped, both names would have 5 + 150 + 150 = 305 characters and differ only in the last, so
  // cutting off the end alone would make them equal.
  const fs::path b = plat::FileNameToPosix(mg::IntegritySavedName(1, std::string(150, 'Z'), std::string(149, 'Z') + "B"));
  // Each of these 300 bytes takes three characters once escaped, so the cap has to hold for the
  // escaped length, not for the length of the values.
  const fs::path c = plat::FileNameToPosix(mg::IntegritySavedName(1, std::string(150, '.'), std::string(150, '/')));
  for (const fs::path* n : {&a, &b, &c}) {
    EXPECT_EQ(n->parent_path(), data) << *n;
    EXPECT_LE(n->filename().string().size(), mg::kIntegrityNameMax) << *n;
    EXPECT_EQ(n->filename().string().find('.'), std::string::npos) << *n;
  }
  EXPECT_NE(a, b);
}

// Copies ----------------------------------------------------------------------------------------

TEST_F(MgIntegrityTest, UnderBit512ACopyIsSkippedWhenTheTargetIsAsNewOrNewer) {
  struct Case {
    const char* what;
    uint16_t auxStat;
    size_t sourceSize, targetSize;
    int sourceDay, sourceTime[3];
    int targetDay, targetTime[3];  // targetDay 99: no target
    // 0 means copy, 124 means the target is as new and of the same size, and 127 means the target
    // is newer.
    rt::Status answer;
    int16_t count, hcount;
  };
  // Times compare in units of 120 seconds, rounded. 10:00:00 is unit 300 and 10:00:30 is 300.25,
  // also 300. 10:00:59 is 300.49, still 300, while 10:01:00 is 300.5 and rounds up to 301, so a
  // target one second later already counts as newer. Equal units with different sizes still call
  // for a copy.
  const Case cases[] = {
      {"same date, unit and size", 512, 10, 10, 0, {10, 0, 0}, 0, {10, 0, 0}, 124, 1, 0},
      {"30 seconds apart: the same two-minute unit", 512, 10, 10, 0, {10, 0, 0}, 0, {10, 0, 30}, 124, 1, 0},
      {"target a day later", 512, 10, 10, 0, {10, 0, 0}, 1, {9, 0, 0}, 127, 0, 1},
      {"target in a later unit of the same day (halves round up)", 512, 10, 10, 0, {10, 0, 59}, 0, {10, 1, 0}, 127,
       0, 1},
      {"source newer", 512, 10, 10, 0, {11, 0, 0}, 0, {10, 0, 0}, 0, 0, 0},
      {"same time, different sizes", 512, 10, 11, 0, {10, 0, 0}, 0, {10, 0, 0}, 0, 0, 0},
      {"no target", 512, 10, 0, 0, {10, 0, 0}, 99, {0, 0, 0}, 0, 0, 0},
      {"without bit 512 the target is always replaced", 0, 10, 10, 0, {10, 0, 0}, 1, {9, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const fs::path source = dir_ / "source", target = dir_ / "target";
    // Removes what the previous row left, so that the row with day 99 really has no target.
    fs::remove(target);
    Stamp(source, c.sourceSize, c.sourceDay, c.sourceTime[0], c.sourceTime[1], c.sourceTime[2]);
    if (c.targetDay != 99) Stamp(target, c.targetSize, c.targetDay, c.targetTime[0], c.targetTime[1], c.targetTime[2]);
    rt::VarSysSet(rt::kSysAuxStat, static_cast<int16_t>(c.auxStat));
    // Zeroed for each row, since the expected counts are those of a single MgCopyNeeded call; they
    // are read before MgFileCopy runs.
    rt::VarSysSet(rt::kSysCount, 0);
    rt::VarSysSet(rt::kSysHCount, 0);
    EXPECT_EQ(mg::MgCopyNeeded(P(source.string()), P(target.string())), c.answer) << c.what;
    EXPECT_EQ(rt::VarSysGet(rt::kSysCount), c.count) << c.what;
    EXPECT_EQ(rt::VarSysGet(rt::kSysHCount), c.hcount) << c.what;
    // The copy itself follows the same answer: a skipped target keeps its bytes.
    const std::string before = ReadAll(target);
    EXPECT_EQ(mg::MgFileCopy(P(source.string()), P(target.string())), c.answer) << c.what;
    EXPECT_EQ(ReadAll(target), c.answer == 0 ? ReadAll(source) : before) << c.what;
  }
}

TEST_F(MgIntegrityTest, ACopyMakesMissingFoldersAndAFailedCopyLeavesTheTargetAsItWas) {
  const fs::path source = dir_ / "report";
  std::ofstream(source, std::ios::binary) << "key, count\r\nAA,2\r\n";
  const fs::path deep = dir_ / "data" / "sub" / "saved";
  // Neither data nor data/sub exists yet; the copy has to create both.
  EXPECT_EQ(mg::MgFileCopy(P(source.string()), P(deep.string())), rt::kStatusOk);
  EXPECT_EQ(ReadAll(deep), ReadAll(source));

  const fs::path target = dir_ / "kept" / "saved";
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << "the first run's report\r\n";
  struct Case {
    fs::path source;
    rt::Status status;
  };
  // Must exist before the loop, or the second row would be just another missing source.
  fs::create_directories(dir_ / "a folder");
  const Case cases[] = {
      {dir_ / "missing", rt::kStatusFileNotFound},
      {dir_ / "a folder", 0xFFFF},  // unreadable as a file: the copy fails part-way
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mg::MgFileCopy(P(c.source.string()), P(target.string())), c.status) << c.source;
    // The incident text names the source that failed, not the target.
    EXPECT_EQ(Incidents(), c.source.string()) << c.source;
    EXPECT_EQ(ReadAll(target), "the first run's report\r\n") << c.source;
    // Nothing half-written is left beside it either.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(target.parent_path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"saved"}) << c.source;
  }
}

}  // namespace

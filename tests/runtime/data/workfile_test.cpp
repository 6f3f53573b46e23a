// Work files: new files under temporary names and their deletion, the order of every key after
// sequences of inserts with equal values, growth of the lists past 64 and 128 records, the index
// bytes left by a close, rewrites that move one entry among equal values, the apply loop, index
// files with free numbers, and names that are links or folders that cannot be used.
#include "runtime/data/workfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "support/rttest.h"

namespace rt {
namespace {

namespace fs = std::filesystem;
using vntest::P;
using vntest::S;

constexpr uint16_t kWf = 1;  // CODE A3 (key 1), NAME A4 (key 2), AMT A5; records of 12 bytes
constexpr uint16_t kLength = 12;

// A record as the tests write it down. Text gives it the form it has in the buffer and on disk:
// each part padded with blanks, or cut, to its width, so {"A", "a", "1"} becomes "A  a   1    ",
// 12 bytes.
struct Rec {
  std::string code, name, amt;
  std::string Text() const {
    std::string r = code;
    r.resize(3, ' ');
    std::string n = name;
    n.resize(4, ' ');
    std::string a = amt;
    a.resize(5, ' ');
    return r + n + a;
  }
};

std::string Current() { return S(BufGet(kWf, kBufCurrent)); }
std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }

// A missing file gives an empty string, so compare with known contents and do not take an empty
// result as proof that the file exists.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the four bytes of a number with the lowest first, the form the index file uses, whatever
// the byte order of the machine. 130 gives 82 00 00 00 in hex. The cast to unsigned keeps the
// shifts well defined for negative values.
std::string Le32(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

// Fixture with one dictionary file in a folder of its own, and TEMP pointing to a subfolder, so
// both named and temporary work files end up where TearDown removes them. The tests compare Walk,
// which reads through the work file, with Expected, which sorts the same records independently.
class WorkFileTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    char pattern[] = "/tmp/vnwftestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ + "/temp");
    const char* old = std::getenv("TEMP");
    hadTemp_ = old != nullptr;
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards. The separate flag tells a variable that was not set from one set to
    // nothing.
    if (hadTemp_) oldTemp_ = old;
    setenv("TEMP", (dir_ + "/temp").c_str(), 1);
    ASSERT_EQ(DictAddFile(0, P("wf"), P(dir_)), kStatusOk);
    ASSERT_EQ(DictAddField(P("CODE"), 3, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("NAME"), 4, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("AMT"), 5, 'A'), kStatusOk);
    KeySegment k1[] = {{0, 3}};
    KeySegment k2[] = {{3, 4}};
    ASSERT_EQ(DictAddKey(kWf, 1, k1), kStatusOk);
    ASSERT_EQ(DictAddKey(kWf, 1, k2), kStatusOk);
    ASSERT_EQ(BufAlloc(kWf), kStatusOk);
    // The constant kLength is used for offsets and blank records below, so a change in the field
    // widths must stop the tests here.
    ASSERT_EQ(DictRecordLength(kWf), kLength);
  }
  // Work files are closed while the dictionary and the folder they depend on still exist. The
  // system variables and TEMP outlive the fixture, so they are put back for later tests.
  void TearDown() override {
    WorkFileReset();
    VarSysSet(kSysUpStat, 0);
    VarSysSet(kSysRelRes, 0);
    EXPECT_EQ(DictReset(), kStatusOk);
    if (hadTemp_) {
      setenv("TEMP", oldTemp_.c_str(), 1);
    } else {
      unsetenv("TEMP");
    }
    std::error_code ec;
    // The error_code overload does not throw, so a failed cleanup cannot skip the base class's
    // TearDown.
    fs::remove_all(dir_, ec);
    RuntimeTest::TearDown();
  }

  // Returns the status of the insert, which may be kStatusWorkFileDuplicate even though the record
  // was stored. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  static Status Insert(const Rec& r) {
    BufClear(kWf, kBufBoth);
    EXPECT_EQ(BufPut(kWf, kBufCurrent, P(r.Text())), kStatusOk);
    return WorkFileInsert(kWf);
  }
  // Every record in the order of key k.
  static std::vector<std::string> Walk(uint16_t k) {
    std::vector<std::string> out;
    // Walking changes the file: key k stays selected and the position ends past the last record. A
    // test that needs a position must read again afterwards. Any status but kStatusOk ends the
    // loop, so an error shows up as a list that is too short.
    DataFileSetKey(kWf, static_cast<int16_t>(k));
    for (Status st = WorkFileMove(kWf, kWorkFileFirst); st == kStatusOk; st = WorkFileMove(kWf, kWorkFileNext)) {
      out.push_back(Current());
    }
    return out;
  }
  // The records sorted by key k bytes, equal values in the order they were inserted.
  static std::vector<std::string> Expected(const std::vector<Rec>& recs, uint16_t k) {
    std::vector<std::string> texts;
    for (const Rec& r : recs) texts.push_back(r.Text());
    // The comparison looks at the key bytes alone and the sort is stable, so records with equal
    // values keep the order they have in recs. Any k but 1 is taken as key 2.
    std::stable_sort(texts.begin(), texts.end(), [k](const std::string& a, const std::string& b) {
      return k == 1 ? a.substr(0, 3) < b.substr(0, 3) : a.substr(3, 4) < b.substr(3, 4);
    });
    return texts;
  }
  // The same order given as record numbers, counted from 0 in order of insertion. This matches the
  // index file as long as no record was put into a free number.
  static std::vector<int32_t> ExpectedNumbers(const std::vector<Rec>& recs, uint16_t k) {
    std::vector<int32_t> idx(recs.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
      const std::string x = recs[a].Text(), y = recs[b].Text();
      return k == 1 ? x.substr(0, 3) < y.substr(0, 3) : x.substr(3, 4) < y.substr(3, 4);
    });
    return idx;
  }
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ + "/temp")) out.push_back(e.path().string());
    return out;
  }

  std::string dir_;
  std::string oldTemp_;
  bool hadTemp_ = false;
};

// Opening and closing -----------------------------------------------------------------------------------

TEST_F(WorkFileTest, ANewWorkFileIsEmptyPrivateAndGoneWhenClosed) {
  const uint16_t stack = DynStrCount(kSlotModuleParms);
  // For a new, empty file kStatusEndOfFile is the answer of a successful open; kStatusOk would
  // mean that there is something to read, or that the file was open already.
  ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile) << Incidents();
  EXPECT_FALSE(VarSysTest(kSysUpStat, kUpStatTempNames));
  // An open work file leaves two names on this stack, records first and index on top. The count
  // has to return to its old value when the file is closed.
  EXPECT_EQ(DynStrCount(kSlotModuleParms), stack + 2);
  const std::string records = WorkFilePath(kWf, false), index = WorkFilePath(kWf, true);
  EXPECT_EQ(S(DynStrTop(kSlotModuleParms)), index);
  for (const std::string& p : {records, index}) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link would be seen as a link and fail the
    // check for a regular file. Mode 0600 lets just the owner read and write.
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    EXPECT_EQ(fs::path(p).parent_path(), fs::path(dir_ + "/temp"));
  }
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileFirst), kStatusEndOfFile);
  EXPECT_EQ(WorkFileReadKey(kWf, 1, P("A"), 0), kStatusEndOfFile);
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileClear), 3);
  // Opening again in the same mode is no new open.
  EXPECT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), stack + 2);
  EXPECT_EQ(Insert({"A", "X", "1"}), kStatusOk);
  // Mode 0 closes the work file. Its two files are deleted although a record was inserted, and
  // both names leave the stack.
  EXPECT_EQ(WorkFileTemp(kWf, 0), kStatusOk);
  EXPECT_FALSE(fs::exists(records));
  EXPECT_FALSE(fs::exists(index));
  EXPECT_EQ(DynStrCount(kSlotModuleParms), stack);
  EXPECT_FALSE(WorkFileIsOpen(kWf));
  EXPECT_EQ(DataFileCtrl(kWf)->openMode, 0);
  // The dictionary has one file, so number 2 is out of range and must be refused before anything
  // is opened.
  EXPECT_EQ(WorkFileTemp(2, kWorkFileMode), kStatusDataOutBound);
}

// A child process opens a temporary work file, sends both names through a pipe and exits without
// closing it. The parent waits for it and then checks that the names are gone. A process of its
// own is needed because the deletion happens at exit.
TEST_F(WorkFileTest, TemporaryFilesLeftOpenAreDeletedWhenTheProcessExits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    Status st = WorkFileTemp(kWf, kWorkFileMode);
    std::string names = WorkFilePath(kWf, false) + "\n" + WorkFilePath(kWf, true) + "\n";
    // The names are sent only if the open and the insert both worked, so the parent can tell a
    // child that failed early from one that cleaned up.
    if (st == kStatusEndOfFile && Insert({"A", "B", "C"}) == kStatusOk) {
      ssize_t w = write(fds[1], names.data(), names.size());
      (void)w;
    }
    close(fds[1]);
    // std::exit runs the exit handlers, which _exit would skip. It also does not return, so the
    // child never goes on into TearDown or the remaining tests.
    std::exit(0);
  }
  // The parent must close its own copy of the write end, or the read loop below would never see
  // the end of the data.
  close(fds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Two line ends mean that both names arrived. This is checked first because the splitting below
  // relies on it.
  ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), 2) << got;
  const std::string records = got.substr(0, got.find('\n'));
  // The 2 takes off both line ends: for "a\nbc\n" the size is 5 and the first break is at 1, so 2
  // characters are taken from position 2, "bc".
  const std::string index = got.substr(got.find('\n') + 1, got.size() - got.find('\n') - 2);
  EXPECT_FALSE(fs::exists(records)) << records;
  EXPECT_FALSE(fs::exists(index)) << index;
  EXPECT_TRUE(TempEntries().empty());
}

// A link planted at the file's local name is never followed: its target stays as it was and
// the work file goes to a new private file; with no usable folder either, nothing opens.
TEST_F(WorkFileTest, ALinkPlantedAtTheNameIsRefusedNeverFollowed) {
  const std::string victim = dir_ + "/victim";
  { std::ofstream(victim) << "keep me"; }
  // Both names are planted, since the record file and the index file are opened separately and
  // either one could be followed.
  fs::create_symlink(victim, dir_ + "/wf.TMP");
  fs::create_symlink(victim, dir_ + "/wf.NDX");
  ASSERT_EQ(WorkFileOpen(kWf, kWorkFileMode), kStatusEndOfFile) << Incidents();
  EXPECT_NE(WorkFilePath(kWf, false), dir_ + "/wf.TMP");
  EXPECT_EQ(fs::path(WorkFilePath(kWf, false)).parent_path(), fs::path(dir_ + "/temp"));
  // The insert and the close make the work file write its data, so the check of the victim comes
  // after real output and not just after an open.
  EXPECT_EQ(Insert({"A", "B", "C"}), kStatusOk);
  EXPECT_EQ(WorkFileClose(kWf), kStatusOk);
  EXPECT_EQ(FileBytes(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir_ + "/wf.TMP"));

  // The temporary folder is unusable too: the open fails whole, leaving no stream or name.
  WorkFileReset();
  const uint16_t stack = DynStrCount(kSlotModuleParms);
  // Now neither place can be used: the local names are still links and the temporary folder does
  // not exist. TearDown puts TEMP back.
  setenv("TEMP", (dir_ + "/missing").c_str(), 1);
  EXPECT_EQ(WorkFileOpen(kWf, kWorkFileMode), kStatusWorkFileOpen);
  EXPECT_FALSE(WorkFileIsOpen(kWf));
  EXPECT_EQ(DataFileCtrl(kWf)->localHandle, -1);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), stack);
  // Asking for a temporary file directly takes the other way in and must fail just as completely,
  // with no name left on the stack.
  EXPECT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusWorkFileOpen);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), stack);
  EXPECT_EQ(FileBytes(victim), "keep me");
}

// The index starts with two numbers of 4 bytes, the free records and the records in use, and this
// one ends after 6 bytes, in the middle of the second. The record file is whole, with 36 bytes for
// 3 records, so the refusal can come from the index alone. The string is built with its length
// because it begins with zero bytes.
TEST_F(WorkFileTest, ATruncatedIndexFileIsRefused) {
  { std::ofstream(dir_ + "/wf.NDX", std::ios::binary) << std::string("\0\0\0\0\3\0", 6); }
  { std::ofstream(dir_ + "/wf.TMP", std::ios::binary) << std::string(36, 'x'); }
  const uint16_t stack = DynStrCount(kSlotModuleParms);
  EXPECT_EQ(WorkFileOpen(kWf, kWorkFileMode), kStatusWorkFileOpen);
  EXPECT_FALSE(WorkFileIsOpen(kWf));
  EXPECT_EQ(DataFileCtrl(kWf)->localHandle, -1);
  EXPECT_EQ(DataFileCtrl(kWf)->openMode, 0);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), stack);
}

// Inserts and key order ----------------------------------------------------------------------------------

TEST_F(WorkFileTest, InsertSequencesKeepEveryKeyInOrderWithEqualValuesFirstInFirst) {
  struct Case {
    const char* name;
    std::vector<Rec> recs;
  };
  const Case cases[] = {
      {"ascending", {{"A", "D", "1"}, {"B", "C", "2"}, {"C", "B", "3"}, {"D", "A", "4"}}},
      {"descending", {{"D", "A", "1"}, {"C", "B", "2"}, {"B", "C", "3"}, {"A", "D", "4"}}},
      {"equal key 2", {{"M", "SAME", "1"}, {"A", "SAME", "2"}, {"Z", "SAME", "3"}, {"B", "AAAA", "4"}}},
      {"equal key 1", {{"K", "W", "1"}, {"K", "A", "2"}, {"A", "Z", "3"}, {"K", "M", "4"}}},
      {"all equal", {{"Q", "Q", "1"}, {"Q", "Q", "2"}, {"Q", "Q", "3"}}},
      {"prefixes", {{"AB", "ab", "1"}, {"A", "a", "2"}, {"ABC", "abc", "3"}, {"A", "a", "4"}, {"", "", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile);
    std::vector<std::string> seen;
    for (const Rec& r : c.recs) {
      const std::string code = r.Text().substr(0, 3);
      const bool repeated = std::find(seen.begin(), seen.end(), code) != seen.end();
      // A repeated CODE is reported but still stored, which the record count below confirms. A
      // repeated NAME is not reported at all, as the case with equal values in key 2 shows.
      EXPECT_EQ(Insert(r), repeated ? kStatusWorkFileDuplicate : kStatusOk) << r.Text();
      seen.push_back(code);
    }
    EXPECT_EQ(WorkFileRecords(kWf), static_cast<int32_t>(c.recs.size()));
    EXPECT_EQ(Walk(1), Expected(c.recs, 1));
    EXPECT_EQ(Walk(2), Expected(c.recs, 2));
    // A search finds the first of equal values inserted; flag 2 loads a greater one.
    const Rec& first = c.recs.front();
    const std::string value = first.Text().substr(3, 4);
    const std::vector<std::string> byKey2 = Expected(c.recs, 2);
    // byKey2 keeps equal values in order of insertion, so the first match is the record that the
    // search has to land on.
    auto found = std::find_if(byKey2.begin(), byKey2.end(), [&](const std::string& t) { return t.substr(3, 4) == value; });
    EXPECT_EQ(WorkFileReadKey(kWf, 2, P(value), 0), kStatusOk);
    EXPECT_EQ(Current(), *found);
    // Closing deletes the temporary file, so the next case opens an empty one.
    EXPECT_EQ(WorkFileTemp(kWf, 0), kStatusOk);
  }
}

// The file holds B, D and F. A search for C answers kStatusOtherKey and leaves the buffer alone,
// unless a flag asks for more: kWorkFileLoadOther brings in D, the next greater value, and
// kWorkFileKeyPrepare leaves a blank record with C in its key. G lies past the end, so there is
// nothing greater to load. The empty value is compared as blanks and sorts before B.
TEST_F(WorkFileTest, ReadsByKeyAndMovesAnswerAtBothEnds) {
  ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile);
  for (const Rec& r : std::vector<Rec>{{"B", "b", "1"}, {"D", "d", "2"}, {"F", "f", "3"}}) Insert(r);
  struct Case {
    const char* value;
    uint16_t flags;
    Status status;
    const char* current;  // the record in the buffer afterwards
  };
  const Case cases[] = {
      {"D", 0, kStatusOk, "D  d   2    "},
      {"C", 0, kStatusOtherKey, nullptr},
      {"C", kWorkFileLoadOther, kStatusOtherKey, "D  d   2    "},
      {"G", kWorkFileLoadOther, kStatusEndOfFile, nullptr},
      {"C", kWorkFileKeyPrepare, kStatusOtherKey, "C           "},
      {"", 0, kStatusOtherKey, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A known text of 12 bytes shows whether a failed read touched the buffer. A null current in
    // the table means that it must still be there.
    BufPut(kWf, kBufCurrent, P("unchanged   "));
    EXPECT_EQ(WorkFileReadKey(kWf, 1, P(c.value), c.flags), c.status);
    EXPECT_EQ(Current(), c.current ? c.current : "unchanged   ");
    EXPECT_EQ(DataFileCtrl(kWf)->lastStatus, c.status);
  }
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileLast), kStatusOk);
  EXPECT_EQ(Current(), "F  f   3    ");
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileNext), kStatusEndOfFile);
  EXPECT_EQ(Current(), std::string(kLength, ' '));
  // Running off the end blanks the buffer but does not lose the place: kWorkFileStay loads the
  // last record again.
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileStay), kStatusOk);
  EXPECT_EQ(Current(), "F  f   3    ");
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileFirst), kStatusOk);
  EXPECT_EQ(WorkFileMove(kWf, kWorkFilePrevious), kStatusOtherKey);
  EXPECT_EQ(Current(), std::string(kLength, ' '));
  // Moving back from the first record still reports kStatusOtherKey with the flag, but the buffer
  // then holds the first record instead of blanks.
  EXPECT_EQ(WorkFileMove(kWf, kWorkFilePrevious | kWorkFileLoadOther), kStatusOtherKey);
  EXPECT_EQ(Current(), "B  b   1    ");
}

// 130 records with repeated key values: the lists grow at the 65th and the 129th record, and
// every key stays whole and in order; the index written at close holds exactly that.
TEST_F(WorkFileTest, ListsGrowPast64And128AndTheIndexFileHoldsTheOrderAfterClose) {
  ASSERT_EQ(WorkFileOpen(kWf, kWorkFileMode), kStatusEndOfFile);
  // Unlike WorkFileTemp, a plain open takes the local name when the folder can be used, and its
  // files remain after the close, to be read below.
  EXPECT_EQ(WorkFilePath(kWf, false), dir_ + "/wf.TMP");
  std::vector<Rec> recs;
  uint32_t seed = 7;
  for (int i = 0; i < 130; ++i) {
    // A fixed seed gives the same sequence on each run, and unsigned arithmetic wraps without
    // undefined behaviour.
    seed = seed * 1103515245u + 12345u;
    // At most 40 codes and 9 names over 130 records make repeats certain in both keys. Adding 100
    // below keeps the codes at three digits, so their order as text is also their order as
    // numbers.
    const int a = static_cast<int>((seed >> 16) % 40), b = static_cast<int>((seed >> 8) % 9);
    recs.push_back({std::to_string(100 + a), "N" + std::to_string(b), std::to_string(i)});
    // The status is left aside because repeated codes answer kStatusWorkFileDuplicate; the walks
    // show whether the record was stored.
    Insert(recs.back());
    const size_t n = recs.size();
    // Both sides of each growth are checked: the last record that fits and the first one that
    // needs a longer list.
    if (n == 63 || n == 64 || n == 65 || n == 128 || n == 129 || n == 130) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Walk(1), Expected(recs, 1));
      EXPECT_EQ(Walk(2), Expected(recs, 2));
    }
  }
  ASSERT_EQ(WorkFileClose(kWf), kStatusOk);
  // The index holds the number of free records, the number in use, any free numbers, then one list
  // of record numbers for each key. Here that is 8 bytes plus 2 lists of 130 numbers, 1048 bytes
  // in all.
  std::string expected = Le32(0) + Le32(130);
  for (uint16_t k = 1; k <= 2; ++k) {
    for (int32_t r : ExpectedNumbers(recs, k)) expected += Le32(r);
  }
  EXPECT_EQ(FileBytes(dir_ + "/wf.NDX"), expected);
  std::string records;
  for (const Rec& r : recs) records += r.Text();
  // The records lie on disk in order of insertion; sorting happens in the index lists alone.
  EXPECT_EQ(FileBytes(dir_ + "/wf.TMP"), records);
  // Opened again, the same records come back in the same order.
  ASSERT_EQ(WorkFileOpen(kWf, kWorkFileMode), kStatusOk);
  EXPECT_EQ(WorkFileRecords(kWf), 130);
  EXPECT_EQ(Walk(2), Expected(recs, 2));
}

TEST_F(WorkFileTest, FreeNumbersReadFromAnIndexAreReusedLastFirst) {
  // Record 1 is free; records 0 and 2 are in use.
  const std::string recs = Rec{"A", "a", "1"}.Text() + Rec{"X", "x", "x"}.Text() + Rec{"C", "c", "3"}.Text();
  { std::ofstream(dir_ + "/wf.TMP", std::ios::binary) << recs; }
  {
    std::ofstream(dir_ + "/wf.NDX", std::ios::binary)
        << Le32(1) + Le32(2) + Le32(1) + Le32(0) + Le32(2) + Le32(0) + Le32(2);
  }
  // The index just written says: 1 free, 2 in use, free number 1, then 0 and 2 for key 1 and the
  // same for key 2.
  ASSERT_EQ(WorkFileOpen(kWf, kWorkFileMode), kStatusOk);
  EXPECT_EQ(Insert({"B", "b", "2"}), kStatusOk);
  ASSERT_EQ(WorkFileClose(kWf), kStatusOk);
  // The free number is used up: 0 free, 3 in use, and both keys now run 0, 1, 2, with the new
  // record B between A and C.
  EXPECT_EQ(FileBytes(dir_ + "/wf.NDX"),
            Le32(0) + Le32(3) + Le32(0) + Le32(1) + Le32(2) + Le32(0) + Le32(1) + Le32(2));
  // Record 1 lies at bytes 12 to 23, so B has overwritten the record that was free. The
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(FileBytes(dir_ + "/wf.TMP").substr(kLength, kLength), (Rec{"B", "b", "2"}.Text()));
}

// Rewrites ------------------------------------------------------------------------------------------------

TEST_F(WorkFileTest, ARewriteMovesOnlyItsOwnEntryAmongEqualValues) {
  ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile);
  std::vector<Rec> recs = {{"E", "SAME", "1"}, {"B", "SAME", "2"}, {"D", "AAAA", "3"},
                           {"A", "SAME", "4"}, {"C", "SAME", "5"}, {"F", "ZZZZ", "6"}};
  for (const Rec& r : recs) ASSERT_EQ(Insert(r), kStatusOk);
  struct Case {
    const char* code;
    const char* newName;
  };
  // Out of the middle of the equal values to the front, to the end, into the middle of another
  // group of equal values and back among them (after the last of them).
  const Case cases[] = {{"A", "AAAA"}, {"B", "ZZZZ"}, {"E", "ZZZZ"}, {"A", "SAME"}, {"D", "MMMM"}, {"E", "SAME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " to " + c.newName);
    // The record is found through key 1 while the change moves its entry in key 2, so the rewrite
    // has to find that entry among equal values by its record and not by its value.
    ASSERT_EQ(WorkFileReadKey(kWf, 1, P(c.code), 0), kStatusOk);
    ASSERT_EQ(BufFieldSet(kWf, 2, P(c.newName)), kStatusOk);
    ASSERT_EQ(WorkFileRewrite(kWf), kStatusOk);
    EXPECT_EQ(Current().substr(3, 4), c.newName);
    // The moved record goes after every record that already had the new value.
    auto it = std::find_if(recs.begin(), recs.end(), [&](const Rec& r) { return r.code == c.code; });
    Rec moved = *it;
    moved.name = c.newName;
    recs.erase(it);
    recs.push_back(moved);
    std::vector<std::string> byKey1 = Expected(recs, 1);
    EXPECT_EQ(Walk(1), byKey1);
    EXPECT_EQ(Walk(2), Expected(recs, 2));
  }
  // Nothing changed: nothing written.
  ASSERT_EQ(WorkFileReadKey(kWf, 1, P("C"), 0), kStatusOk);
  EXPECT_EQ(WorkFileRewrite(kWf), kStatusOk);
  EXPECT_EQ(Walk(2), Expected(recs, 2));
}

// A rewrite through key 2 keeps the position on the record it moved: a second change of the
// same record moves that record again, not a neighbour.
TEST_F(WorkFileTest, TwoRewritesOfOneRecordThroughTheMovingKeyStayOnIt) {
  ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile);
  for (const Rec& r : std::vector<Rec>{{"A", "MMMM", "1"}, {"B", "MMMM", "2"}, {"C", "MMMM", "3"}}) Insert(r);
  ASSERT_EQ(WorkFileReadKey(kWf, 2, P("MMMM"), 0), kStatusOk);
  ASSERT_EQ(WorkFileMove(kWf, kWorkFileNext), kStatusOk);
  ASSERT_EQ(Current().substr(0, 1), "B");
  BufFieldSet(kWf, 2, P("ZZZZ"));
  ASSERT_EQ(WorkFileRewrite(kWf), kStatusOk);
  BufFieldSet(kWf, 3, P("99"));
  ASSERT_EQ(WorkFileRewrite(kWf), kStatusOk);
  BufFieldSet(kWf, 2, P("AAAA"));
  ASSERT_EQ(WorkFileRewrite(kWf), kStatusOk);
  EXPECT_EQ(Walk(2), (std::vector<std::string>{"B  AAAA99   ", "A  MMMM1    ", "C  MMMM3    "}));
}

// Apply -------------------------------------------------------------------------------------------------------

Status SetAmount(StrPair expression) { return BufFieldSet(kWf, 3, expression); }
// Changes NAME, which is all of key 2 but no part of key 1, so the same evaluator is refused on
// one walk and accepted on the other.
Status SetName(StrPair) { return BufFieldSet(kWf, 2, P("XXXX")); }
Status Fail(StrPair) { return kStatusBadExpression; }

TEST_F(WorkFileTest, ApplyRunsOnEveryRecordOfAPrefixAndKeepsTheFileState) {
  ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile);
  for (const Rec& r : std::vector<Rec>{{"A", "SA", "1"}, {"B", "SB", "2"}, {"C", "TA", "3"}, {"D", "SC", "4"}}) {
    Insert(r);
  }
  // Puts the file on record C through key 1, so that the checks after the apply have a key, a
  // position and a buffer to compare with.
  ASSERT_EQ(WorkFileReadKey(kWf, 1, P("C"), 0), kStatusOk);
  const std::string before = S(BufGet(kWf, kBufBoth));
  // The value is a prefix: S matches SA, SB and SC, so A, B and D get 77 while C, with TA, keeps
  // its 3.
  EXPECT_EQ(WorkFileApply(kWf, 2, P("S"), 0, P("77"), &SetAmount), kStatusOk);
  EXPECT_EQ(S(BufGet(kWf, kBufBoth)), before);
  EXPECT_EQ(DataFileKey(kWf), 1);
  // The move goes on from C to D, so the position came back along with the key, although the apply
  // walked through key 2.
  EXPECT_EQ(WorkFileMove(kWf, kWorkFileNext), kStatusOk);
  EXPECT_EQ(Current().substr(0, 1), "D");
  EXPECT_EQ(Walk(1), (std::vector<std::string>{"A  SA  77   ", "B  SB  77   ", "C  TA  3    ", "D  SC  77   "}));
  // No key begins with the value: nothing changes, nothing is added.
  EXPECT_EQ(WorkFileApply(kWf, 2, P("R"), 0, P("55"), &SetAmount), kStatusOk);
  EXPECT_EQ(WorkFileRecords(kWf), 4);
  // With the create flag a missing value is added first and _RELRES tells so.
  VarSysSet(kSysRelRes, 0);
  // No code begins with E, so a record with that key is added and then gets the amount 12 like any
  // other match. The 4 in _RELRES is its number, counted from 0 after the four records there; it
  // was set to 0 before, so the value must come from this call.
  EXPECT_EQ(WorkFileApply(kWf, 1, P("E"), kWorkFileApplyCreate, P("12"), &SetAmount), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysRelRes), 4);
  EXPECT_EQ(Walk(1).back(), "E      12   ");
  // An evaluator's error ends the loop with it.
  EXPECT_EQ(WorkFileApply(kWf, 2, P("S"), 0, P("x"), &Fail), kStatusBadExpression);
}

TEST_F(WorkFileTest, ApplyRefusesAnExpressionThatChangesTheKeyItWalks) {
  ASSERT_EQ(WorkFileTemp(kWf, kWorkFileMode), kStatusEndOfFile);
  for (const Rec& r : std::vector<Rec>{{"A", "SA", "1"}, {"B", "SB", "2"}}) Insert(r);
  const std::vector<std::string> before = Walk(2);
  // Setting NAME would move the entry within the list being walked, so records could be met twice
  // or missed. The apply stops with a syntax error before the change is stored, and the walk below
  // finds the file as it was.
  EXPECT_EQ(WorkFileApply(kWf, 2, P("S"), 0, kStrEmpty, &SetName), kStatusSyntaxError);
  EXPECT_NE(Incidents().find("changes the key it walks"), std::string::npos) << Incidents();
  EXPECT_EQ(Walk(2), before);
  // A field outside that key may change: key 1 walked, the name set.
  ErrSet(2, 0, 0, 0);
  // Walking key 1 is not disturbed by a new NAME, since the entry moves in key 2 alone. The change
  // is stored and the amount stays 1.
  EXPECT_EQ(WorkFileApply(kWf, 1, P("A"), 0, kStrEmpty, &SetName), kStatusOk);
  EXPECT_EQ(Walk(1).front(), "A  XXXX1    ");
}

}  // namespace
}  // namespace rt

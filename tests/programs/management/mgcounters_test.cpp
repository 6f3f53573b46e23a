// AUTONUM and DocSer$: counters read without touching the file, stored in the counter file's
// layout (key list, CR LF, 8-character counters, growth by blocks of blanks), exact key
// matching, the full key list and too wide values refused with the file unchanged, a damaged or
// unreadable file refused, the data folder chosen by CCO; series codes from dates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mgtest.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"

namespace mgtest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Each test runs in a temporary current folder, where the counter file lies while CCO is 0.
class MgCounters : public MgTest {
 protected:
  void SetUp() override {
    MgTest::SetUp();
    char tmpl[] = "/tmp/mgcountXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    saved_ = fs::current_path();
    fs::current_path(dir_);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P("GAMLKP42D:Pilvaron")), rt::kStatusOk);
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(dir_);
    MgTest::TearDown();
  }
  fs::path File() const { return dir_ / "GACOUNT.DAT"; }
  // A counter file whose key list is list.
  static std::string Image(const std::string& list) {
    std::string image = list;
    image.resize(4094, ' ');
    return image + "\r\n";
  }

  fs::path dir_, saved_;
};

TEST_F(MgCounters, ANewCounterAnswersOneAndCreatesNothing) {
  EXPECT_EQ(Num("AUTONUM('FACT')"), "1");
  EXPECT_EQ(Num("AUTONUM('FACT';0)"), "1");
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(MgCounters, StoringWritesTheLayoutAndReadingAddsOne) {
  EXPECT_EQ(Num("AUTONUM('FACT';7)"), "0");
  std::string image = ReadAll(File());
  ASSERT_EQ(image.size(), 8190u);
  EXPECT_EQ(image.substr(0, 5), "_FACT");  // no current file: its logical name is empty
  EXPECT_EQ(image.find_first_not_of(' ', 5), 4094u);
  EXPECT_EQ(image.substr(4094, 2), "\r\n");
  EXPECT_EQ(image.substr(4096, 8), "       7");
  EXPECT_EQ(image.find_first_not_of(' ', 4104), std::string::npos);
  EXPECT_EQ(Num("AUTONUM('FACT')"), "8");
  EXPECT_EQ(ReadAll(File()), image);  // reading writes nothing
  // The integer part of a value is stored; names are trimmed.
  EXPECT_EQ(Num("AUTONUM(' FACT ';41.9)"), "0");
  EXPECT_EQ(Num("AUTONUM('FACT')"), "42");
}

TEST_F(MgCounters, KeysMatchWholeItemsOnly) {
  EXPECT_EQ(Num("AUTONUM('FACT_A';10)"), "0");
  EXPECT_EQ(Num("AUTONUM('FACT';20)"), "0");
  EXPECT_EQ(Num("AUTONUM('FACT_AB')"), "1");
  EXPECT_EQ(Num("AUTONUM('FACT')"), "21");
  EXPECT_EQ(Num("AUTONUM('FACT_A')"), "11");
  std::string image = ReadAll(File());
  EXPECT_EQ(image.substr(0, 13), "_FACT_A,_FACT");
  EXPECT_EQ(image.substr(4096, 16), "      10      20");
}

TEST_F(MgCounters, TheFileGrowsByBlocksToTheCountersPlace) {
  // 599 keys: the 600th counter lies at 4096 + 8 * 599 = 8888, past the first block.
  std::string list;
  for (int i = 1; i <= 599; ++i) list += (i > 1 ? "," : "") + std::string("K") + std::to_string(i);
  WriteAll(File(), Image(list) + std::string(4094, ' '));
  EXPECT_EQ(Num("AUTONUM('NEW';5)"), "0");
  std::string image = ReadAll(File());
  EXPECT_EQ(image.size(), 4096u + 2 * 4094u);
  EXPECT_EQ(image.substr(8888, 8), "       5");
  EXPECT_EQ(Num("AUTONUM('NEW')"), "6");
}

TEST_F(MgCounters, AFullKeyListIsRefusedAndTheFileKeptAsItWas) {
  std::string list(4090, 'x');
  WriteAll(File(), Image(list) + std::string(4094, ' '));
  const std::string before = ReadAll(File());
  EXPECT_EQ(Fails("AUTONUM('ABC';1)"), rt::kStatusDataOutBound);  // ",_ABC" makes 4095
  EXPECT_EQ(ReadAll(File()), before);
  EXPECT_EQ(Num("AUTONUM('AB';1)"), "0");  // ",_AB" makes exactly 4094
  EXPECT_EQ(Num("AUTONUM('AB')"), "2");
}

TEST_F(MgCounters, AValueWiderThanItsPlaceIsRefused) {
  EXPECT_EQ(Num("AUTONUM('A';99999999)"), "0");
  EXPECT_EQ(Num("AUTONUM('B';3)"), "0");
  const std::string before = ReadAll(File());
  EXPECT_EQ(Fails("AUTONUM('A';100000000)"), rt::kStatusDataOutBound);
  EXPECT_EQ(Fails("AUTONUM('A';-10000000)"), rt::kStatusDataOutBound);
  EXPECT_EQ(ReadAll(File()), before);
  EXPECT_EQ(Num("AUTONUM('A')"), "100000000");
  EXPECT_EQ(Num("AUTONUM('B')"), "4");
}

TEST_F(MgCounters, ADamagedOrUnreadableFileIsRefused) {
  WriteAll(File(), Image("_A") + "  12x456");
  EXPECT_EQ(Fails("AUTONUM('A')"), rt::kStatusDataError);
  fs::remove(File());
  fs::create_directory(File());  // exists, but cannot be read as a file
  EXPECT_GE(Fails("AUTONUM('A';5)"), rt::kStatusFatal);
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(MgCounters, WithCcoTheFileLiesInTheDataFolder) {
  fs::create_directories(dir_ / "docs");
  fs::create_directories(dir_ / "data");
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDocsFolder, P((dir_ / "docs").string())), rt::kStatusOk);
  Num("CCO=1");
  EXPECT_EQ(Num("AUTONUM('FACT';3)"), "0");
  EXPECT_TRUE(fs::exists(dir_ / "data" / "GACOUNT.DAT"));
  EXPECT_FALSE(fs::exists(File()));
  Num("CCO=0");
  EXPECT_EQ(Num("AUTONUM('FACT')"), "1");
}

TEST_F(MgCounters, WrongArguments) {
  EXPECT_EQ(Fails("AUTONUM('A';'7')"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("AUTONUM(5)"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("AUTONUM('A';1;2)"), rt::kStatusSyntaxError);
  // A comma would split the name into two keys.
  EXPECT_EQ(Fails("AUTONUM('A,B';1)"), rt::kStatusSyntaxError);
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(MgCounters, SeriesCodes) {
  EXPECT_EQ(Str("DocSer$('FAC';'20240315')"), "F24");
  EXPECT_EQ(Str("DocSer$('FAC';'2015    ')"), "F15");
  EXPECT_EQ(Str("DocSer$('';'20240315')"), "24");
  rt::VarSysSet(rt::kSysCompat, 2048);
  EXPECT_EQ(Str("DocSer$('FAC';'20150101')"), "FB5");
  EXPECT_EQ(Str("DocSer$('FAC';'20050101')"), "FA5");
  EXPECT_EQ(Str("DocSer$('FAC';'20240101')"), "F24");
  rt::VarSysSet(rt::kSysCompat, 0);
  uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  std::string today = S(rt::DateText(rt::DateToday()));
  rt::TmpMark(mark);
  EXPECT_EQ(Str("DocSer$('R';'  ')"), "R" + today.substr(2, 2));
  EXPECT_EQ(Fails("DocSer$('R')"), rt::kStatusSyntaxError);
  EXPECT_EQ(Fails("DocSer$('R';20240101)"), rt::kStatusSyntaxError);
}

}  // namespace
}  // namespace mgtest

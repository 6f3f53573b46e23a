// Printer parameter file: lookups per port with the built-in record for ports the file lacks,
// short records, storing edited values, and the editor writing the file back.
#include "runtime/output/prnparm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/screensdoors.h"
#include "support/rttest.h"

namespace {

using vntest::P;
using vntest::S;

// The parameter file is looked for in a temporary folder through the default folders, and it is
// missing until UseFixture copies one in. The editor's window hook is saved in SetUp and put back
// in TearDown, because the editor tests replace it.
class PrnParamTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RuntimeTest::SetUp());
    rt::ExpInit();
    std::string tmpl = "/tmp/vn_prnparm_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_));
    rt::PrnParamReset();
    saved_ = rt::gScreensDoors.acceptWindowRun;
  }
  void TearDown() override {
    rt::gScreensDoors.acceptWindowRun = saved_;
    rt::PrnParamReset();
    std::filesystem::remove_all(dir_);
    RuntimeTest::TearDown();
  }
  std::string File() const { return dir_ + "/VNPRNP00.DAT"; }
  void UseFixture() const { std::filesystem::copy_file(std::string(VN_FIXTURES_DIR) + "/output/VNPRNP00.DAT", File()); }
  std::string Content() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The value is copied into a std::string before the temporary area goes back to its mark, so it
  // stays valid after the call.
  static std::string Get(uint16_t n, uint16_t lpt) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    std::string value = S(rt::PrnParamGet(n, lpt));
    rt::TmpMark(m);
    return value;
  }

  std::string dir_;
  rt::AcceptWindowRunFn saved_ = nullptr;
};

struct GetCase {
  uint16_t n, lpt;
  std::string value;
};

TEST_F(PrnParamTest, EachPortReadsItsRecordOrTheBuiltInOne) {
  UseFixture();
  const GetCase cases[] = {
      {0, 1, "\x1B\x0F"},
      {3, 1, "\x1BW0"},
      {8, 1, ""},  // eight NUL bytes: an empty parameter
      {10, 1, "\x84"},
      {11, 1, "B"},  // 66 lines
      {1, 2, "\x1B@"},
      {0, 2, ""},
      {10, 2, "("},  // 40 columns
      {10, 3, "P"},  // beyond the file: record 0, 80 columns
      {11, 6, "H"},  // 72 lines
      {11, 0, "H"},
      {0, 3, ""},
      {12, 1, ""},  // there is no parameter 12
  };
  // Width and lines are numbers held in a single byte, so they read as characters: 132 is \x84, 66
  // is B, 40 is (, 80 is P and 72 is H.
  for (const auto& c : cases) EXPECT_EQ(Get(c.n, c.lpt), c.value) << c.n << " of LPT" << c.lpt;
}

TEST_F(PrnParamTest, WithoutTheFileEveryPortHasTheBuiltInRecord) {
  for (uint16_t lpt = 0; lpt <= rt::kPrnPortCount; ++lpt) {
    EXPECT_EQ(Get(rt::kPrnParamWidth, lpt), "P");
    EXPECT_EQ(Get(rt::kPrnParamLines, lpt), "H");
    for (uint16_t n = 0; n < rt::kPrnCodeCount; ++n) EXPECT_EQ(Get(n, lpt), "");
  }
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(PrnParamTest, AShortLastRecordReadsAsShorterParameters) {
  UseFixture();
  // With a header of 160 bytes, records of 96 and 8 bytes for each parameter, the file is cut at
  // 266: parameter 1 of port 2 starts at 264 and keeps two bytes, while parameter 10 would start
  // at 336.
  std::filesystem::resize_file(File(), rt::kPrnHeaderSize + rt::kPrnRecordSize + 8 + 2);
  EXPECT_EQ(Get(0, 1), "\x1B\x0F");
  EXPECT_EQ(Get(0, 2), "");
  EXPECT_EQ(Get(1, 2), "\x1B@");  // the first two bytes of it are there
  EXPECT_EQ(Get(10, 2), "");      // past the end of the file
}

TEST_F(PrnParamTest, TheParametersAreReadOncePerProcess) {
  UseFixture();
  EXPECT_EQ(Get(0, 1), "\x1B\x0F");
  // With the file gone, the second lookup can only come from what was loaded before; after the
  // reset the built-in record answers, whose parameter 0 is empty.
  std::filesystem::remove(File());
  EXPECT_EQ(Get(0, 1), "\x1B\x0F");
  rt::PrnParamReset();
  EXPECT_EQ(Get(0, 1), "");
}

struct StoreCase {
  // The step is the distance in bytes between consecutive values, and offset is where the first
  // one goes: 160 + (lpt - 1) * 96 + field * 8.
  uint16_t lpt, field, step;
  const char* values;
  rt::Status status;
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

TEST_F(PrnParamTest, StoredValuesKeepTheirLowEightBits) {
  const StoreCase cases[] = {
      {1, 10, 8, "132,66", rt::kStatusOk, 160 + 80, {132, 0, 0, 0, 0, 0, 0, 0, 66}},
      {2, 0, 1, "27,'64', 300,-1", rt::kStatusOk, 160 + 96, {27, 64, 44, 255}},
      {1, 0, 1, "", rt::kStatusCancelled, 160, {0}},
      {2, 11, 8, "1,2", rt::kStatusDataOutBound, 160 + 96 + 88, {1}},  // the second falls outside
  };
  for (const auto& c : cases) {
    std::string content(rt::kPrnHeaderSize + 2 * rt::kPrnRecordSize, '\0');
    // 300 is stored as 300 - 256 = 44 and -1 as 255; quotes and blanks around a number do not
    // count. In the last case the content is 352 bytes long: 1 goes to 344 and 2 would go to 352,
    // just past the end, so the call reports an error but 1 stays stored.
    EXPECT_EQ(rt::PrnParamStore(c.lpt, c.field, c.step, content.data(), static_cast<uint32_t>(content.size()), P(c.values)),
              c.status)
        << c.values;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t>(content[c.offset + i]), c.bytes[i]) << c.values << " byte " << i;
    }
  }
}

// The editor ----------------------------------------------------------------------------------

std::vector<std::string> gTitles;
// Globals, because the window hook below is a lambda without captures; each window it stands in
// for adds one entry.
std::vector<std::vector<std::string>> gShown;

TEST_F(PrnParamTest, TheEditorWithoutAFileCreatesNone) {
  rt::gScreensDoors.acceptWindowRun = nullptr;
  EXPECT_EQ(rt::PrnParamEdit(1), rt::kStatusFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(PrnParamTest, TheEditorStoresWhatIsShownWhicheverKeyClosesIt) {
  UseFixture();
  EXPECT_EQ(Get(10, 1), "\x84");  // loaded before the edit
  gTitles.clear();
  gShown.clear();
  // The user changes the width to 300 and the first byte of parameter 2, then leaves with Esc.
  rt::gScreensDoors.acceptWindowRun = [](rt::StrPair title, const rt::AcceptFields& dialog, std::vector<std::string>* texts,
                            bool* accepted, rt::AcceptCheckFn) -> rt::KeyCode {
    gTitles.push_back(S(title));
    gShown.push_back(*texts);
    EXPECT_EQ(texts->size(), dialog.fields.size());
    // Two windows come in turn: one with width and lines, then one with 80 fields, a byte each for
    // ten parameters of eight bytes. Field 16 is therefore byte 0 of parameter 2.
    if (texts->size() == 2) (*texts)[0] = "300";
    if (texts->size() == 80) (*texts)[16] = "7";
    *accepted = false;
    return 0;
  };
  const std::string before = Content();
  EXPECT_EQ(rt::PrnParamEdit(1), rt::kStatusOk);
  ASSERT_EQ(gTitles.size(), 2u);
  EXPECT_EQ(gTitles[0], "   Lpt1 Config");
  EXPECT_EQ(gShown[0], (std::vector<std::string>{"132", "66"}));
  ASSERT_EQ(gShown[1].size(), 80u);
  EXPECT_EQ(gShown[1][0], "27");
  EXPECT_EQ(gShown[1][1], "15");
  EXPECT_EQ(gShown[1][2], "0");
  std::string after = Content();
  ASSERT_EQ(after.size(), before.size());
  // The expected file differs from the old one in two bytes alone, so anything else the editor
  // touched would show.
  std::string expected = before;
  // 300 keeps its low eight bits, 44, which the lookup after the reset reads as a comma.
  expected[160 + 80] = static_cast<char>(44);
  expected[160 + 16] = static_cast<char>(7);
  EXPECT_EQ(after, expected);
  // This process keeps what it loaded; a new lookup after a reset sees the new values.
  EXPECT_EQ(Get(10, 1), "\x84");
  rt::PrnParamReset();
  EXPECT_EQ(Get(10, 1), ",");
  EXPECT_EQ(Get(2, 1), "\x07W1");
}

}  // namespace

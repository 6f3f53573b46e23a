// Pictures read from bitmap files: the header's size and depth in both header forms, files that
// are no bitmap refused, and tokens that die with a reset of the window system.
#include "platform/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "testdir.h"

namespace {

using namespace plat;

void Put16(std::vector<unsigned char>& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A bitmap file of the given header size (40: the usual one, 12: the old one).
std::vector<unsigned char> Bitmap(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits) {
  std::vector<unsigned char> b{'B', 'M'};
  Put32(b, 0);  // file size: not read
  Put32(b, 0);
  Put32(b, 14 + headerSize);
  Put32(b, headerSize);
  if (headerSize == 12) {
    Put16(b, static_cast<uint16_t>(width));
    Put16(b, static_cast<uint16_t>(height));
    Put16(b, 1);
    Put16(b, bits);
  } else {
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, static_cast<uint32_t>(height));
    Put16(b, 1);
    Put16(b, bits);
    while (b.size() < 14 + headerSize) b.push_back(0);
  }
  for (int i = 0; i < 16; ++i) b.push_back(0xAA);  // some pixels
  return b;
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ImageReset(); }
  void TearDown() override { ImageReset(); }
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  vntest::TestDir dir_;
};

TEST_F(ImageTest, ABitmapFileGivesATokenWithItsSize) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool loads;
    int width, height, bits;
  };
  std::vector<unsigned char> text{'h', 'o', 'l', 'a', '\n'};
  std::vector<unsigned char> cut = Bitmap(40, 8, 8, 24);
  cut.resize(30);
  const Case cases[] = {
      {"usual header", Bitmap(40, 32, 16, 24), true, 32, 16, 24},
      {"rows stored top first", Bitmap(40, 32, -16, 8), true, 32, 16, 8},
      {"newest header", Bitmap(124, 5, 7, 32), true, 5, 7, 32},
      {"old header", Bitmap(12, 20, 10, 4), true, 20, 10, 4},
      {"not a bitmap", text, false, 0, 0, 0},
      {"header cut short", cut, false, 0, 0, 0},
      {"unknown header size", Bitmap(20, 8, 8, 24), false, 0, 0, 0},
      {"no pixels wide", Bitmap(40, 0, 8, 24), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("pic.bmp", c.bytes);
    LPARAM token = ImageLoadFile(path);
    EXPECT_EQ(token != 0, c.loads);
    ImageInfo info;
    EXPECT_EQ(ImageInfoGet(token, &info), c.loads);
    if (c.loads) {
      EXPECT_EQ(info.width, c.width);
      EXPECT_EQ(info.height, c.height);
      EXPECT_EQ(info.bitsPerPixel, c.bits);
      EXPECT_EQ(info.path, path);
    }
  }
  EXPECT_EQ(ImageLoadFile(dir_.path() + "/missing.bmp"), 0);
}

TEST_F(ImageTest, TokensDieWithTheWindowSystem) {
  LPARAM token = ImageLoadFile(Write("a.bmp", Bitmap(40, 4, 4, 24)));
  ASSERT_NE(token, 0);
  WinSystemReset();
  EXPECT_FALSE(ImageInfoGet(token, nullptr));
  // A picture loaded afterwards takes the first place again, under a token of its own.
  LPARAM again = ImageLoadFile(Write("b.bmp", Bitmap(40, 6, 6, 24)));
  ASSERT_NE(again, 0);
  EXPECT_NE(again, token);
  EXPECT_FALSE(ImageInfoGet(token, nullptr));
}

}  // namespace

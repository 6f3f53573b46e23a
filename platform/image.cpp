// Bitmap pictures by token: the header of a BMP file read once, kept in a table whose tokens carry
// a generation, so that a token from before a reset is refused.
#include "platform/image.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/fname.h"

namespace plat {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // the old header: 16-bit width and height
constexpr uint32_t kInfoHeaderMin = 40;   // the header of every later version starts alike
constexpr uint32_t kInfoHeaderMax = 124;

struct Images {
  uint32_t generation = 1;
  std::vector<ImageInfo> table;
};

Images& I() {
  static Images images;
  return images;
}

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A token: the table index + 1 in the low half, the generation in the high half.
LPARAM Token(size_t index) { return static_cast<LPARAM>((uint64_t{I().generation} << 32) | (index + 1)); }

}  // namespace

LPARAM ImageLoadFile(std::string_view name) {
  const std::string path = FileNameToPosix(name);
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, kFileHeaderSize + kInfoHeaderMin> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), kFileHeaderSize + 4)) return 0;
  if (head[0] != 'B' || head[1] != 'M') return 0;
  const uint32_t headerSize = Le32(&head[kFileHeaderSize]);
  ImageInfo info;
  info.path = path;
  if (headerSize == kCoreHeaderSize) {
    if (!in.read(reinterpret_cast<char*>(&head[kFileHeaderSize + 4]), kCoreHeaderSize - 4)) return 0;
    info.width = Le16(&head[kFileHeaderSize + 4]);
    info.height = Le16(&head[kFileHeaderSize + 6]);
    info.bitsPerPixel = Le16(&head[kFileHeaderSize + 10]);
  } else if (headerSize >= kInfoHeaderMin && headerSize <= kInfoHeaderMax) {
    if (!in.read(reinterpret_cast<char*>(&head[kFileHeaderSize + 4]), kInfoHeaderMin - 4)) return 0;
    int32_t width = 0;
    int32_t height = 0;
    std::memcpy(&width, &head[kFileHeaderSize + 4], 4);
    std::memcpy(&height, &head[kFileHeaderSize + 8], 4);
    // A negative height stores the rows top first; the picture is as high either way.
    info.width = width;
    info.height = height == INT32_MIN ? 0 : (height < 0 ? -height : height);
    info.bitsPerPixel = Le16(&head[kFileHeaderSize + 14]);
  } else {
    return 0;
  }
  if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel == 0) return 0;
  I().table.push_back(std::move(info));
  return Token(I().table.size() - 1);
}

bool ImageInfoGet(LPARAM token, ImageInfo* out) {
  const auto value = static_cast<uint64_t>(token);
  const uint32_t index = static_cast<uint32_t>(value & 0xFFFFFFFF);
  if ((value >> 32) != I().generation || index == 0 || index > I().table.size()) return false;
  if (out) *out = I().table[index - 1];
  return true;
}

void ImageReset() {
  I().table.clear();
  ++I().generation;
}

}  // namespace plat

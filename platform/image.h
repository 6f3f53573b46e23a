// Pictures loaded from bitmap files (the BMP format) as image tokens that buttons and statics
// keep (BM_SETIMAGE, STM_SETIMAGE). Only the header is read: the terminal cannot show pixels, so
// a picture is known by its size and its file. Owns the table of loaded pictures; a token of a
// table that was reset is refused, never a dangling entry.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/winmsg.h"

namespace plat {

struct ImageInfo {
  int width = 0;
  int height = 0;  // rows, whichever way the file stores them
  int bitsPerPixel = 0;
  std::string path;  // the POSIX path it was read from
};

// Reads the bitmap file of a Windows-form or POSIX name; 0 when the file cannot be read or is
// not a bitmap (no "BM" header, an unknown header size, or a size of zero).
LPARAM ImageLoadFile(std::string_view name);
bool ImageInfoGet(LPARAM token, ImageInfo* out);  // false for 0 and unknown tokens
void ImageReset();  // forgets every picture (WinSystemReset)

}  // namespace plat

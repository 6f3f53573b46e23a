// Windows-1252 <-> UTF-8 at the edges of the system (terminal, standard error, file names).
// The five bytes Windows-1252 leaves undefined map to U+0081 etc. and back, so no byte is lost.
#pragma once
#include <string>
#include <string_view>

namespace plat {

std::string Utf8From1252(std::string_view text);

// Characters outside Windows-1252 (and malformed UTF-8 bytes) become '?'.
std::string Utf8To1252(std::string_view text);

}  // namespace plat

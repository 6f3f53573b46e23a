// The counted string every runtime text travels as: a pointer and a 16-bit length.
// A null pointer makes a status pair, whose length carries a status code instead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

using Status = uint16_t;

// Positions are 0-based 16-bit offsets; this one means "not found".
inline constexpr uint16_t kNotFound = 0xFFFF;

struct StrPair {
  const char* ptr;  // first byte (Windows-1252, not NUL-terminated); null for a status pair
  uint16_t len;     // byte count, or the status code of a status pair
};

inline constexpr StrPair kStrEmpty{"", 0};

inline constexpr bool StrIsStatus(StrPair s) { return s.ptr == nullptr; }

// A literal of the runtime's own code as a pair (such texts are far shorter than 65535 bytes).
inline constexpr StrPair _lit(const char* text) {
  return StrPair{text, static_cast<uint16_t>(std::char_traits<char>::length(text))};
}
// A status pair: no text, and the status where the length goes.
inline constexpr StrPair _statusPair(Status status) { return StrPair{nullptr, status}; }

// The bytes of a pair for code at the platform edge and for tests; empty for a status pair.
inline std::string_view StrView(StrPair s) {
  return s.ptr ? std::string_view(s.ptr, s.len) : std::string_view();
}

// A pair over a text's own bytes, without a copy, for handing a C++ string to the pair
// interfaces; the text must outlive the pair. A text past 65,535 bytes is cut there: the callers
// hand it keys, conditions, names and SQL texts, which the dictionary and the statement limits
// bound far below that.
inline StrPair StrPairView(std::string_view text) {
  return StrPair{text.data(), static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size())};
}

}  // namespace rt

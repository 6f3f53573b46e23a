// Text helpers shared by the accounting program's modules: runtime pairs to and from strings,
// trimming blanks, the items of a separated list, and the text of a function that answers on the
// temporary-string stack, taken as a string with the stack given back.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace ac::text {

using rt::StrPair;

inline std::string _str(StrPair p) {
  return p.len == 0 || rt::StrIsStatus(p) ? std::string() : std::string(rt::StrView(p));
}

// A pair over s, or the status pair 146 for a text longer than a runtime text (65,535 bytes),
// which the callee refuses as it refuses any status pair.
inline StrPair _pair(const std::string& s) { return rt::StrPairOf(s); }

inline std::string _trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::string _trim(std::string s) {
  s = _trimRight(std::move(s));
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

template <typename F>
std::string _tmpText(F f) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  std::string out = _str(f());
  rt::TmpMark(m);
  return out;
}

// The items of a separated list, quoted parts kept whole.
inline std::vector<std::string> _items(const std::string& list, char sep) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const uint16_t count = rt::StrListCount(_pair(list), sep);
  for (uint16_t n = 1; n <= count; ++n) out.push_back(_str(rt::StrListItem(_pair(list), sep, n)));
  rt::TmpMark(m);
  return out;
}

}  // namespace ac::text

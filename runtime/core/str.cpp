// Text functions over counted strings: making pairs, searching, separated lists, parameter
// texts, trimming and conversion, comparing, and raw arrays. Holds no state: every built
// text is one entry of the temporary-string stack, every unchanged text a sub-pair.
#include "runtime/core/str.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/err.h"

namespace rt {
namespace {

constexpr uint32_t kMaxTextLen = 0xFFFF;
constexpr char kParamBounds[] = ": &/";  // bytes that end a parameter value and may precede a key
constexpr char kBlanks[] = " \t";
constexpr char kYesWords[] = "YES,SI,Y,S,ON";



bool _isQuote(char c) { return c == '\'' || c == '"'; }

bool _inSet(StrPair set, char c) { return set.len != 0 && std::memchr(set.ptr, c, set.len) != nullptr; }

// A set of bytes looked up in one step, for the loops that ask it of every byte of a text.
class ByteSet {
 public:
  explicit ByteSet(StrPair set) {
    for (uint16_t i = 0; i < set.len; ++i) {
      const auto b = static_cast<unsigned char>(set.ptr[i]);
      bits_[b >> 6] |= uint64_t{1} << (b & 63);
    }
  }
  bool has(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }

 private:
  uint64_t bits_[4] = {};
};

char _upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char _lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Stack entries are memory of the stack itself; a pair's pointer is const only by type, so the
// function that has just reserved an entry fills it through this one cast.
char* _writable(StrPair entry) { return const_cast<char*>(entry.ptr); }

StrPair _sub(StrPair text, uint32_t offset, uint32_t length) {
  return StrPair{text.ptr + offset, static_cast<uint16_t>(length)};
}

// The first status pair among parts, or a pair with a pointer when there is none.
StrPair _firstStatus(std::initializer_list<StrPair> parts) {
  for (StrPair p : parts) {
    if (StrIsStatus(p)) return p;
  }
  return kStrEmpty;
}

// Pushes the parts one after another as one new entry: the status pair of the first status
// part, 146 when the joined text would not fit a pair's length, 145 when the stack is full.
StrPair _pushParts(std::initializer_list<StrPair> parts) {
  StrPair bad = _firstStatus(parts);
  if (StrIsStatus(bad)) return bad;
  uint32_t total = 0;
  for (StrPair p : parts) total += p.len;
  if (total > kMaxTextLen) return _statusPair(kStatusStringTooLong);
  StrPair entry = TmpAlloc(static_cast<uint16_t>(total), 255);
  if (StrIsStatus(entry)) return entry;
  char* out = _writable(entry);
  for (StrPair p : parts) {
    if (p.len != 0) std::memmove(out, p.ptr, p.len);
    out += p.len;
  }
  return entry;
}

// A temporary copy of text with every byte passed through fn.
template <typename Fn>
StrPair _pushMapped(StrPair text, Fn fn) {
  if (StrIsStatus(text)) return text;
  StrPair entry = TmpAlloc(text.len, 255);
  if (StrIsStatus(entry)) return entry;
  char* out = _writable(entry);
  for (uint16_t i = 0; i < text.len; ++i) out[i] = fn(text.ptr[i]);
  return entry;
}

// A temporary copy of the bytes of text for which keep holds.
template <typename Keep>
StrPair _pushFiltered(StrPair text, Keep keep) {
  if (StrIsStatus(text)) return text;
  StrPair entry = TmpAlloc(text.len, 255);
  if (StrIsStatus(entry)) return entry;
  char* out = _writable(entry);
  uint16_t n = 0;
  for (uint16_t i = 0; i < text.len; ++i) {
    if (keep(text, i)) out[n++] = text.ptr[i];
  }
  // The kept bytes are a prefix of the entry just reserved, so this shrinks it in place.
  uint16_t mark = TmpMark(kTmpCurrent);
  return TmpReturn(static_cast<uint16_t>(mark - 1), StrPair{entry.ptr, n});
}

// Leading decimal integer after blanks and tabs with an optional sign, saturated to 64 bits.
int64_t _leadingInt(StrPair text) {
  if (StrIsStatus(text)) return 0;
  uint16_t i = 0;
  while (i < text.len && (text.ptr[i] == ' ' || text.ptr[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.len && (text.ptr[i] == '+' || text.ptr[i] == '-')) negative = text.ptr[i++] == '-';
  constexpr int64_t kLimit = INT64_MAX / 10;
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.len && text.ptr[i] >= '0' && text.ptr[i] <= '9'; ++i) {
    int digit = text.ptr[i] - '0';
    if (value > kLimit || (value == kLimit && digit > INT64_MAX % 10)) {
      saturated = true;
      continue;
    }
    value = value * 10 + digit;
  }
  if (saturated) return negative ? INT64_MIN : INT64_MAX;
  return negative ? -value : value;
}

// Substring search from start: the first byte of sub is searched with the quote flag, the
// rest compared plainly.
uint16_t _findSub(StrPair text, uint16_t start, StrPair sub, uint16_t flag) {
  if (StrIsStatus(text) || StrIsStatus(sub) || sub.len == 0 || sub.len > text.len) return kNotFound;
  uint16_t pos = start;
  for (;;) {
    uint16_t p = StrFindCharFrom(text, pos, sub.ptr[0], flag);
    if (p == kNotFound || static_cast<uint32_t>(p) + sub.len > text.len) return kNotFound;
    if (std::memcmp(text.ptr + p, sub.ptr, sub.len) == 0) return p;
    pos = static_cast<uint16_t>(p + 1);
  }
}

// Occurrence search used by replacing. A lone quote byte would never be found outside quotes,
// yet replacing one (doubling apostrophes, swapping quote kinds) is a common need; with flag 0
// it is found wherever it does not lie inside a part enclosed in the other quote byte.
uint16_t _findOccurrence(StrPair text, uint16_t start, StrPair old, uint16_t flag) {
  if (flag != kQuoteSkip || old.len != 1 || !_isQuote(old.ptr[0])) return _findSub(text, start, old, flag);
  const char q = old.ptr[0];
  for (uint32_t i = start; i < text.len; ++i) {
    char c = text.ptr[i];
    if (c == q) return static_cast<uint16_t>(i);
    if (_isQuote(c)) {
      const void* close = std::memchr(text.ptr + i + 1, c, text.len - i - 1);
      if (close == nullptr) return kNotFound;
      i = static_cast<uint32_t>(static_cast<const char*>(close) - text.ptr);
    }
  }
  return kNotFound;
}

uint16_t _countOccurrences(StrPair text, StrPair old, uint16_t flag) {
  uint16_t count = 0;
  uint32_t pos = 0;
  while (pos <= text.len) {
    uint16_t p = _findOccurrence(text, static_cast<uint16_t>(pos), old, flag);
    if (p == kNotFound) break;
    ++count;
    pos = static_cast<uint32_t>(p) + old.len;
  }
  return count;
}

// The item walker shared by the list functions. Item n exists when n-1 separators are found
// one after another; the item after a trailing separator exists and is empty.
bool _listItemAt(StrPair list, char sep, uint16_t n, uint16_t* offset, uint16_t* length) {
  if (StrIsStatus(list) || n == 0 || list.len == 0) return false;
  uint32_t off = 0;
  for (uint16_t k = 1; k < n; ++k) {
    uint16_t p = StrListSepPos(_sub(list, off, list.len - off), sep);
    if (off + p >= list.len) return false;
    off += static_cast<uint32_t>(p) + 1;
  }
  *offset = static_cast<uint16_t>(off);
  *length = StrListSepPos(_sub(list, off, list.len - off), sep);
  return true;
}

// Walks the items of a list left to right; the walker's count, which is one more than the
// separators outside quotes.
struct ListWalk {
  StrPair list;
  char sep;
  uint32_t off = 0;
  bool more;
  ListWalk(StrPair l, char s) : list(l), sep(s), more(!StrIsStatus(l) && l.len != 0) {}
  bool Next(StrPair* item) {
    if (!more) return false;
    uint16_t p = StrListSepPos(_sub(list, off, list.len - off), sep);
    *item = _sub(list, off, p);
    if (off + p >= list.len) {
      more = false;
    } else {
      off += static_cast<uint32_t>(p) + 1;
    }
    return true;
  }
};

uint16_t _listWalkCount(StrPair list, char sep) {
  ListWalk walk(list, sep);
  StrPair item;
  uint16_t n = 0;
  while (walk.Next(&item)) ++n;
  return n;
}

// Builds the replaced list into one new entry (see StrListReplace).
StrPair _listReplace(StrPair list, StrPair item, char sep, int32_t n) {
  StrPair bad = _firstStatus({list, item});
  if (StrIsStatus(bad)) return bad;
  const StrPair sepText{&sep, 1};
  uint16_t off = 0;
  uint16_t len = 0;
  if (n > 0) {
    if (n <= 0xFFFF && _listItemAt(list, sep, static_cast<uint16_t>(n), &off, &len)) {
      return _pushParts({_sub(list, 0, off), item, _sub(list, off + len, list.len - off - len)});
    }
    // Pad with separators so that item lands as item n.
    uint32_t have = _listWalkCount(list, sep);
    uint32_t pads = list.len == 0 ? static_cast<uint32_t>(n) - 1 : static_cast<uint32_t>(n) - have;
    if (static_cast<uint32_t>(list.len) + pads + item.len > kMaxTextLen) return _statusPair(kStatusStringTooLong);
    StrPair entry = TmpAlloc(static_cast<uint16_t>(list.len + pads + item.len), 255);
    if (StrIsStatus(entry)) return entry;
    char* out = _writable(entry);
    if (list.len != 0) std::memmove(out, list.ptr, list.len);
    std::memset(out + list.len, sep, pads);
    if (item.len != 0) std::memmove(out + list.len + pads, item.ptr, item.len);
    return entry;
  }
  if (n == 0) {
    if (list.len == 0) return _pushParts({item});
    return _pushParts({list, sepText, item});
  }
  int64_t which = -static_cast<int64_t>(n);
  if (which > 0xFFFF || !_listItemAt(list, sep, static_cast<uint16_t>(which), &off, &len)) return _pushParts({list});
  uint32_t end = static_cast<uint32_t>(off) + len;
  if (which == 1) {
    // The first item goes with the separator after it; the only item leaves an empty list.
    if (end >= list.len) return _pushParts({kStrEmpty});
    return _pushParts({_sub(list, end + 1, list.len - end - 1)});
  }
  return _pushParts({_sub(list, 0, off - 1u), _sub(list, end, list.len - end)});
}

StrPair _trimSet(StrPair text, uint16_t flags, StrPair set) {
  if (StrIsStatus(text)) return text;
  uint16_t begin = 0;
  uint16_t end = text.len;
  const ByteSet bytes(set);
  if (flags & kTrimLeading) {
    while (begin < end && bytes.has(text.ptr[begin])) ++begin;
  }
  if (flags & kTrimTrailing) {
    while (end > begin && bytes.has(text.ptr[end - 1])) --end;
  }
  return _sub(text, begin, end - begin);
}

// Formatting ---------------------------------------------------------------------

// Writes into out up to cap bytes but counts every byte, so one run measures and a second
// run with a buffer of exactly that size fills it.
struct FmtSink {
  char* out;
  uint32_t cap;
  uint32_t total = 0;
  void Put(char c) {
    if (out != nullptr && total < cap) out[total] = c;
    ++total;
  }
  void Put(const char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Put(p[i]);
  }
  void Fill(char c, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Put(c);
  }
};

struct FmtSpec {
  bool left = false;
  bool zero = false;
  uint32_t width = 0;
  bool hasPrecision = false;
  uint32_t precision = 0;
};

bool _isIntArg(const StrFmtArg& a) {
  return a.kind == StrFmtArg::Kind::kInt || a.kind == StrFmtArg::Kind::kUnsigned;
}

// Digits of an integer conversion into digits (no sign); the sign goes to *negative.
uint32_t _fmtDigits(const StrFmtArg& a, char conv, char* digits, bool* negative) {
  uint64_t magnitude = 0;
  *negative = false;
  if (conv == 'd' || conv == 'i') {
    if (a.kind == StrFmtArg::Kind::kUnsigned) {
      magnitude = static_cast<uint64_t>(a.num);
    } else if (a.num < 0) {
      *negative = true;
      magnitude = static_cast<uint64_t>(-(a.num + 1)) + 1u;
    } else {
      magnitude = static_cast<uint64_t>(a.num);
    }
  } else if (a.kind == StrFmtArg::Kind::kInt && a.num < 0 && a.num >= INT32_MIN) {
    // A negative int shown unsigned reads as its 32-bit pattern, as the callers' C code did.
    magnitude = static_cast<uint32_t>(static_cast<int32_t>(a.num));
  } else {
    magnitude = static_cast<uint64_t>(a.num);
  }
  const unsigned base = conv == 'x' ? 16u : 10u;
  char reversed[24];
  uint32_t n = 0;
  while (magnitude != 0) {
    reversed[n++] = "0123456789abcdef"[magnitude % base];
    magnitude /= base;
  }
  for (uint32_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

// One run over the format text; false for a format the runtime does not accept.
bool _fmtRun(StrPair format, std::initializer_list<StrFmtArg> args, FmtSink& sink) {
  const StrFmtArg* next = args.begin();
  const char* p = format.ptr;
  const char* end = format.ptr + format.len;
  constexpr uint32_t kFieldLimit = 0x10000;  // a width or precision beyond any text length
  while (p < end) {
    if (*p != '%') {
      sink.Put(*p++);
      continue;
    }
    if (++p == end) return false;
    if (*p == '%') {
      sink.Put(*p++);
      continue;
    }
    FmtSpec spec;
    for (; p < end && (*p == '-' || *p == '0'); ++p) (*p == '-' ? spec.left : spec.zero) = true;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) spec.width = std::min(spec.width * 10 + (*p - '0'), kFieldLimit);
    if (p < end && *p == '.') {
      spec.hasPrecision = true;
      for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
        spec.precision = std::min(spec.precision * 10 + (*p - '0'), kFieldLimit);
      }
    }
    // Size modifiers of C format texts mean nothing with typed arguments; at most two.
    for (int i = 0; i < 2 && p < end && (*p == 'l' || *p == 'h'); ++i) ++p;
    if (p == end) return false;
    const char conv = *p++;
    if (next == args.end()) return false;
    const StrFmtArg& arg = *next++;
    switch (conv) {
      case 's': {
        if (arg.kind != StrFmtArg::Kind::kText) return false;
        StrPair t = StrIsStatus(arg.text) ? kStrEmpty : arg.text;
        uint32_t n = spec.hasPrecision ? std::min<uint32_t>(t.len, spec.precision) : t.len;
        uint32_t pad = spec.width > n ? spec.width - n : 0;
        if (!spec.left) sink.Fill(' ', pad);
        sink.Put(t.ptr, n);
        if (spec.left) sink.Fill(' ', pad);
        break;
      }
      case 'c': {
        if (arg.kind == StrFmtArg::Kind::kText) return false;
        uint32_t pad = spec.width > 1 ? spec.width - 1 : 0;
        if (!spec.left) sink.Fill(' ', pad);
        sink.Put(static_cast<char>(static_cast<uint8_t>(arg.num)));
        if (spec.left) sink.Fill(' ', pad);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x': {
        if (!_isIntArg(arg)) return false;
        char digits[24];
        bool negative = false;
        uint32_t n = _fmtDigits(arg, conv, digits, &negative);
        // A precision is the least number of digits (0 with precision 0 prints none).
        uint32_t least = spec.hasPrecision ? spec.precision : 1;
        uint32_t zeros = least > n ? least - n : 0;
        uint32_t body = (negative ? 1 : 0) + zeros + n;
        uint32_t pad = spec.width > body ? spec.width - body : 0;
        if (spec.zero && !spec.left && !spec.hasPrecision) {
          zeros += pad;
          pad = 0;
        }
        if (!spec.left) sink.Fill(' ', pad);
        if (negative) sink.Put('-');
        sink.Fill('0', zeros);
        sink.Put(digits, n);
        if (spec.left) sink.Fill(' ', pad);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

// Making, testing and copying ---------------------------------------------------

StrPair StrFromText(const char* text) {
  if (text == nullptr) return _statusPair(kStatusDataError);
  // A longer text cannot be a pair; cutting its length to 16 bits would silently lose the
  // rest, so it is refused.
  size_t n = strnlen(text, kMaxTextLen + 1);
  if (n > kMaxTextLen) return _statusPair(kStatusStringTooLong);
  return StrPair{text, static_cast<uint16_t>(n)};
}

StrPair StrMake(const char* ptr, uint16_t length) { return StrPair{ptr, length}; }

uint16_t StrStatus(StrPair s) {
  if (!StrIsStatus(s)) return 0;
  return s.len != 0 ? s.len : 0xFFFF;
}

StrPair StrOrDefault(StrPair a, StrPair b) { return a.len != 0 ? a : b; }

int16_t NumOrDefault(int16_t value, int16_t def) { return value != 0 ? value : def; }

StrPair StrCopy(StrPair text) { return TmpPush(text); }

StrPair StrConcat(StrPair a, StrPair b) { return _pushParts({a, b}); }

StrPair StrJoin(StrPair a, StrPair sep, StrPair b) {
  StrPair bad = _firstStatus({a, sep, b});
  if (StrIsStatus(bad)) return bad;
  if (a.len != 0 && b.len != 0) return _pushParts({a, sep, b});
  return _pushParts({a, b});
}

StrPair StrKeyValue(StrPair key, StrPair value) {
  StrPair bad = _firstStatus({key, value});
  if (StrIsStatus(bad)) return bad;
  if (key.len == 0 || value.len == 0) return _statusPair(kStatusDataError);
  return _pushParts({key, _lit("="), value});
}

StrPair StrFromChar(char byte) { return _pushParts({StrPair{&byte, 1}}); }

StrPair StrRepeat(StrPair text, uint16_t n) {
  if (StrIsStatus(text)) return text;
  uint32_t total = static_cast<uint32_t>(text.len) * n;
  if (total > kMaxTextLen) return _statusPair(kStatusStringTooLong);
  StrPair entry = TmpAlloc(static_cast<uint16_t>(total), 255);
  if (StrIsStatus(entry)) return entry;
  char* out = _writable(entry);
  for (uint16_t i = 0; i < n && text.len != 0; ++i) std::memcpy(out + static_cast<uint32_t>(i) * text.len, text.ptr, text.len);
  return entry;
}

StrPair StrMid(StrPair text, int32_t start, uint16_t length) {
  if (StrIsStatus(text)) return text;
  if (start < 0) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(-static_cast<int64_t>(start)), text.len);
    return _sub(text, text.len - n, n);
  }
  if (static_cast<uint32_t>(start) >= text.len) return _sub(text, text.len, 0);
  uint32_t rest = text.len - static_cast<uint32_t>(start);
  uint32_t n = length == 0xFFFF ? rest : std::min<uint32_t>(length, rest);
  return _sub(text, static_cast<uint32_t>(start), n);
}

StrPair StrOverwrite(StrPair text, int32_t at, StrPair part) {
  StrPair bad = _firstStatus({text, part});
  if (StrIsStatus(bad)) return bad;
  StrPair copy = TmpPush(text);
  if (StrIsStatus(copy)) return copy;
  StrWriteAt(copy, at, part);
  return copy;
}

Status StrWriteAt(StrPair dest, int32_t offset, StrPair src) {
  if (StrIsStatus(dest)) return StrStatus(dest);
  if (StrIsStatus(src)) return StrStatus(src);
  return MemWriteAt(const_cast<char*>(dest.ptr), dest.len, offset, src.ptr, src.len);
}

Status MemWriteAt(void* dest, uint16_t destLength, int32_t offset, const void* src, uint16_t srcLength) {
  if (dest == nullptr || (src == nullptr && srcLength != 0)) return kStatusStrOutBound;
  int64_t at = offset < 0 ? std::max<int64_t>(0, static_cast<int64_t>(destLength) + offset) : offset;
  if (at >= destLength) return kStatusOk;  // past the end: nothing to write
  uint32_t n = std::min<uint32_t>(srcLength, destLength - static_cast<uint32_t>(at));
  if (n != 0) std::memmove(static_cast<char*>(dest) + at, src, n);
  return kStatusOk;
}

StrPair StrAppendAt(StrPair text, char* buffer, uint16_t capacity, uint16_t offset) {
  if (StrIsStatus(text)) return text;
  if (buffer == nullptr) return _statusPair(kStatusStrOutBound);
  if (static_cast<uint32_t>(offset) + text.len > capacity) return _statusPair(kStatusDataOutBound);
  if (text.len != 0) std::memmove(buffer + offset, text.ptr, text.len);
  return StrPair{buffer, static_cast<uint16_t>(offset + text.len)};
}

const char* StrToText(StrPair text) {
  if (StrIsStatus(text) || text.len == kMaxTextLen) return "";
  StrPair entry = TmpAlloc(static_cast<uint16_t>(text.len + 1), 255);
  if (StrIsStatus(entry)) return "";
  char* out = _writable(entry);
  if (text.len != 0) std::memmove(out, text.ptr, text.len);
  out[text.len] = '\0';
  return out;
}

StrFmtArg::StrFmtArg(const char* t) : kind(Kind::kText), text(t ? StrFromText(t) : kStrEmpty), num(0) {}

StrPair StrFormat(uint16_t max, StrPair format, std::initializer_list<StrFmtArg> args) {
  if (StrIsStatus(format)) return format;
  FmtSink measure{nullptr, 0};
  // A format the runtime does not accept and a result past max both answer 146: a message
  // text from a file must never make the formatter read an argument that is not there.
  if (!_fmtRun(format, args, measure) || measure.total > max) {
    return _statusPair(ErrSet(1, kModFormatStrings, kStatusStringTooLong, kStatusStringTooLong));
  }
  StrPair entry = TmpAlloc(static_cast<uint16_t>(measure.total), 255);
  if (StrIsStatus(entry)) return entry;
  FmtSink fill{_writable(entry), measure.total};
  _fmtRun(format, args, fill);
  return entry;
}

// Searching ---------------------------------------------------------------------

uint16_t StrFindCharUnquoted(StrPair text, uint16_t start, char byte) {
  if (StrIsStatus(text)) return kNotFound;
  // One pass that stops at the first hit: list walks call this once per item, so scanning
  // ahead to the next quote first would make every walk quadratic in the list's length.
  for (uint32_t pos = start; pos < text.len; ++pos) {
    const char c = text.ptr[pos];
    if (_isQuote(c)) {
      // An unclosed quote hides the rest of the text; a quote byte itself is never found.
      const void* close = std::memchr(text.ptr + pos + 1, c, text.len - pos - 1);
      if (close == nullptr) return kNotFound;
      pos = static_cast<uint32_t>(static_cast<const char*>(close) - text.ptr);
    } else if (c == byte) {
      return static_cast<uint16_t>(pos);
    }
  }
  return kNotFound;
}

uint16_t MemFindCharFrom(StrPair text, uint16_t start, char byte) {
  if (StrIsStatus(text) || start >= text.len) return kNotFound;
  const void* hit = std::memchr(text.ptr + start, byte, text.len - start);
  return hit ? static_cast<uint16_t>(static_cast<const char*>(hit) - text.ptr) : kNotFound;
}

uint16_t StrFindCharFrom(StrPair text, uint16_t start, char byte, uint16_t flag) {
  // NUL separates the runtime's own lists; those items may hold stray quotes, so NUL is
  // always searched plainly.
  if (flag == kQuotePlain || byte == '\0') return MemFindCharFrom(text, start, byte);
  return StrFindCharUnquoted(text, start, byte);
}

uint16_t StrFindAnyFrom(StrPair text, uint16_t start, StrPair set, uint16_t flag) {
  if (StrIsStatus(text) || StrIsStatus(set) || start >= text.len) return kNotFound;
  // The quoted parts do not depend on the byte searched, so one pass gives the smallest
  // position over the whole set; NUL is searched plainly as everywhere.
  const uint16_t nulHit = _inSet(set, '\0') ? MemFindCharFrom(text, start, '\0') : kNotFound;
  const uint32_t end = std::min<uint32_t>(text.len, nulHit);
  const ByteSet bytes(set);
  for (uint32_t i = start; i < end; ++i) {
    const char c = text.ptr[i];
    if (flag != kQuotePlain && _isQuote(c)) {
      const void* close = std::memchr(text.ptr + i + 1, c, text.len - i - 1);
      if (close == nullptr) break;  // an unclosed quote hides the rest
      i = static_cast<uint32_t>(static_cast<const char*>(close) - text.ptr);
      continue;
    }
    if (c != '\0' && bytes.has(c)) return static_cast<uint16_t>(i);
  }
  return nulHit;
}

uint16_t StrFindChar(StrPair text, char byte, uint16_t flag) { return StrFindCharFrom(text, 0, byte, flag); }

uint16_t StrFindAny(StrPair text, StrPair set, uint16_t flag) { return StrFindAnyFrom(text, 0, set, flag); }

uint16_t StrFind(StrPair text, StrPair sub, uint16_t flag) { return _findSub(text, 0, sub, flag); }

uint16_t StrFindLastChar(StrPair text, char byte, uint16_t flag) {
  return StrFindLast(text, StrPair{&byte, 1}, flag, kFindByte);
}

uint16_t StrFindLastAny(StrPair text, StrPair set, uint16_t flag) { return StrFindLast(text, set, flag, kFindAnyOf); }

uint16_t StrFindLast(StrPair text, StrPair what, uint16_t flag, uint16_t kind) {
  if (StrIsStatus(text) || StrIsStatus(what) || what.len == 0) return kNotFound;
  // Walking forward keeps the quote state right; the last hit wins.
  uint16_t last = kNotFound;
  uint32_t pos = 0;
  while (pos < text.len) {
    uint16_t p = kind == kFindAnyOf  ? StrFindAnyFrom(text, static_cast<uint16_t>(pos), what, flag)
                 : kind == kFindByte ? StrFindCharFrom(text, static_cast<uint16_t>(pos), what.ptr[0], flag)
                                     : _findSub(text, static_cast<uint16_t>(pos), what, flag);
    if (p == kNotFound) break;
    last = p;
    pos = static_cast<uint32_t>(p) + 1;
  }
  return last;
}

uint16_t StrFindNul(StrPair text) { return MemFindCharFrom(text, 0, '\0'); }

uint16_t StrCountOf(StrPair text, StrPair sub, uint16_t flag) {
  if (StrIsStatus(text) || StrIsStatus(sub) || sub.len == 0) return 0;
  uint16_t count = 0;
  uint32_t pos = 0;
  while (pos < text.len) {
    uint16_t p = _findSub(text, static_cast<uint16_t>(pos), sub, flag);
    if (p == kNotFound) break;
    ++count;
    pos = static_cast<uint32_t>(p) + sub.len;
  }
  return count;
}

StrPair StrBracketed(StrPair text, char open, uint16_t flag) {
  if (StrIsStatus(text)) return text;
  const char close = StrCloser(open);
  uint16_t from = StrFindCharFrom(text, 0, open, flag);
  if (from == kNotFound) return kStrEmpty;
  uint16_t to = StrFindCharFrom(text, static_cast<uint16_t>(from + 1), close, flag);
  if (open != close) {
    const StrPair openText{&open, 1};
    const StrPair closeText{&close, 1};
    while (to != kNotFound) {
      StrPair part = _sub(text, from, static_cast<uint32_t>(to) - from + 1);
      if (StrCountOf(part, openText, flag) == StrCountOf(part, closeText, flag)) break;
      to = StrFindCharFrom(text, static_cast<uint16_t>(to + 1), close, flag);
    }
  }
  if (to == kNotFound) return kStrEmpty;
  return _sub(text, from + 1u, static_cast<uint32_t>(to) - from - 1);
}

uint32_t StrSpanFind(StrPair text, uint16_t flag, char c, char d) {
  if (StrIsStatus(text)) return kNotFound;
  uint32_t segment = 0;
  while (segment < text.len) {
    uint16_t dpos = StrFindCharFrom(text, static_cast<uint16_t>(segment), d, flag);
    if (dpos == kNotFound) return kNotFound;
    // No quoted part spans a d found outside quotes, so the text before it can be searched alone.
    const StrPair before = _sub(text, 0, dpos);
    uint16_t lastC = kNotFound;
    uint32_t pos = segment;
    for (;;) {
      uint16_t p = StrFindCharFrom(before, static_cast<uint16_t>(pos), c, flag);
      if (p == kNotFound) break;
      lastC = p;
      pos = static_cast<uint32_t>(p) + 1;
    }
    if (lastC != kNotFound) {
      uint32_t offset = static_cast<uint32_t>(lastC) + 1;
      return offset | ((static_cast<uint32_t>(dpos) - offset) << 16);
    }
    segment = static_cast<uint32_t>(dpos) + 1;
  }
  return kNotFound;
}

char StrCloser(char open) {
  // Only the opening brackets have a partner; every other byte, the closing brackets
  // included, closes itself.
  switch (open) {
    case '[': return ']';
    case '(': return ')';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

bool StrIsEnclosed(StrPair text, char open) {
  return !StrIsStatus(text) && text.len >= 2 && text.ptr[0] == open && text.ptr[text.len - 1] == StrCloser(open);
}

StrPair StrEnclose(StrPair text, char open) {
  const char close = StrCloser(open);
  return _pushParts({StrPair{&open, 1}, text, StrPair{&close, 1}});
}

StrPair StrQuote(StrPair text, char quote) {
  if (StrIsStatus(text)) return text;
  if (std::memchr(text.ptr, quote, text.len) != nullptr) {
    if (!_isQuote(quote)) return StrEnclose(text, quote);
    const char other = quote == '\'' ? '"' : '\'';
    if (std::memchr(text.ptr, other, text.len) != nullptr) return _statusPair(kStatusDataError);
    return StrEnclose(text, other);
  }
  return StrEnclose(text, quote);
}

StrPair StrUnquote(StrPair text) {
  if (StrIsStatus(text) || text.len < 2) return text;
  if (_isQuote(text.ptr[0]) && text.ptr[text.len - 1] == text.ptr[0]) return _sub(text, 1, text.len - 2u);
  return text;
}

// Lists -------------------------------------------------------------------------

uint16_t StrListSepPos(StrPair list, char sep) {
  if (StrIsStatus(list)) return kNotFound;
  uint16_t p = StrFindCharFrom(list, 0, sep, kQuoteSkip);
  return p == kNotFound ? list.len : p;
}

uint16_t StrListCount(StrPair list, char sep) {
  if (StrIsStatus(list) || list.len == 0) return 0;
  // The trailing separator is judged on the last byte alone, even when an unclosed quote
  // hides it from the walk.
  uint32_t count = list.ptr[list.len - 1] == sep ? 1 : 0;
  // Then one for every piece (an item with its separator) consumed until the rest is empty.
  uint32_t off = 0;
  while (off < list.len) {
    off += static_cast<uint32_t>(StrListSepPos(_sub(list, off, list.len - off), sep)) + 1;
    ++count;
  }
  return static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF));
}

StrPair StrListItem(StrPair list, char sep, uint16_t n) {
  if (StrIsStatus(list)) return list;
  uint16_t off = 0;
  uint16_t len = 0;
  if (!_listItemAt(list, sep, n, &off, &len)) return kStrEmpty;
  return _sub(list, off, len);
}

uint32_t StrListItemPos(StrPair list, char sep, uint16_t n) {
  uint16_t off = 0;
  uint16_t len = 0;
  if (!_listItemAt(list, sep, n, &off, &len)) return kNotFound2;
  return off | (static_cast<uint32_t>(len) << 16);
}

StrPair StrListNext(StrPair list, char sep) {
  if (StrIsStatus(list)) return list;
  uint16_t p = StrListSepPos(list, sep);
  if (p >= list.len) return _sub(list, list.len, 0);
  return _sub(list, p + 1u, list.len - p - 1u);
}

uint16_t StrListFind(StrPair list, StrPair value, char sep) {
  if (StrIsStatus(list) || StrIsStatus(value) || value.len > list.len) return 0;
  ListWalk walk(list, sep);
  StrPair item;
  uint16_t n = 0;
  while (walk.Next(&item)) {
    ++n;
    if (item.len == value.len && (value.len == 0 || std::memcmp(item.ptr, value.ptr, value.len) == 0)) return n;
  }
  return 0;
}

int16_t StrListItemInt(StrPair list, char sep, uint16_t n) {
  uint16_t m = TmpMark(kTmpCurrent);
  int16_t value = StrToInt(StrNormalize(StrListItem(list, sep, n)));
  TmpMark(m);
  return value;
}

uint16_t StrListItemWidth(StrPair list, char sep, bool shortest) {
  if (StrIsStatus(list)) return 0;
  uint16_t width = shortest ? list.len : 0;
  ListWalk walk(list, sep);
  StrPair item;
  while (walk.Next(&item)) {
    uint16_t len = StrUnquote(item).len;
    width = shortest ? std::min(width, len) : std::max(width, len);
  }
  return width;
}

Status StrListReplace(StrPair list, StrPair item, char sep, int32_t n) {
  StrPair result = _listReplace(list, item, sep, n);
  return StrIsStatus(result) ? StrStatus(result) : kStatusOk;
}

StrPair StrListReplaceText(StrPair list, StrPair item, char sep, int32_t n) { return _listReplace(list, item, sep, n); }

StrPair StrListMerge(StrPair listA, char sepA, StrPair listB, char sepB, uint16_t mode, char joinSep) {
  StrPair bad = _firstStatus({listA, listB});
  if (StrIsStatus(bad)) return bad;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair result = (mode & kMergeFromEmpty) ? kStrEmpty : listA;
  bool any = result.len != 0;
  const StrPair joinText{&joinSep, 1};
  ListWalk walk(listB, sepB);
  StrPair item;
  while (walk.Next(&item)) {
    bool present = StrListFind(listA, item, sepA) != 0;
    if (present != ((mode & kMergePresent) != 0)) continue;
    result = any ? _pushParts({result, joinText, item}) : _pushParts({item});
    any = true;
    if (StrIsStatus(result)) break;
    // Keep only the running result, so the stack does not grow with the items.
    result = TmpReturn(m, result);
  }
  return TmpReturn(m, result);
}

StrPair StrListUnion(StrPair listA, char sepA, StrPair listB, char sepB) {
  return StrListMerge(listA, sepA, listB, sepB, 0, sepA);
}

StrPair StrListMinus(StrPair listA, char sepA, StrPair listB, char sepB) {
  // The items of A that B lacks: merge A into nothing, checking presence against B.
  return StrListMerge(listB, sepB, listA, sepA, kMergeFromEmpty, sepA);
}

void* StrArrayAlloc(uint16_t n) {
  uint32_t bytes = static_cast<uint32_t>(n) * sizeof(StrPair);
  if (bytes > kMaxTextLen) return nullptr;
  StrPair entry = TmpAlloc(static_cast<uint16_t>(bytes), 0);
  return StrIsStatus(entry) ? nullptr : _writable(entry);
}

void StrArraySet(uint16_t count, void* array, uint16_t i, StrPair pair) {
  if (array == nullptr || i >= count) return;
  std::memcpy(static_cast<char*>(array) + static_cast<size_t>(i) * sizeof(StrPair), &pair, sizeof(StrPair));
}

StrPair StrArrayGet(uint16_t count, const void* array, uint16_t n) {
  if (array == nullptr || n == 0 || n > count) return kStrEmpty;
  StrPair pair;
  std::memcpy(&pair, static_cast<const char*>(array) + static_cast<size_t>(n - 1) * sizeof(StrPair), sizeof(StrPair));
  return pair;
}

void* StrListToArray(StrPair list, char sep, uint16_t* count) {
  uint16_t n = StrIsStatus(list) ? 0 : _listWalkCount(list, sep);
  void* array = StrArrayAlloc(n);
  if (count != nullptr) *count = array != nullptr ? n : 0;
  if (array == nullptr) return nullptr;
  ListWalk walk(list, sep);
  StrPair item;
  for (uint16_t i = 0; walk.Next(&item); ++i) StrArraySet(n, array, i, item);
  return array;
}

bool StrRangeHas(StrPair range, int64_t number) {
  if (StrIsStatus(range)) return false;
  int64_t low = _leadingInt(StrListItem(range, '-', 1));
  int64_t high = _leadingInt(StrListItem(range, '-', StrListCount(range, '-')));
  return low <= number && number <= high;
}

uint16_t StrRangeListFind(StrPair list, int64_t number) {
  ListWalk walk(list, ',');
  StrPair item;
  uint16_t n = 0;
  while (walk.Next(&item)) {
    ++n;
    if (StrRangeHas(item, number)) return n;
  }
  return 0;
}

// Parameter texts ---------------------------------------------------------------

uint32_t StrParamFind(StrPair text, StrPair key, uint16_t flags) {
  if (StrIsStatus(text) || StrIsStatus(key) || key.len == 0) return kNotFound2;
  const bool nulSep = (flags & kParamNulSep) != 0;
  // NUL-separated texts are built by the runtime with raw values, so quotes mean nothing there.
  const uint16_t quoteFlag = nulSep ? kQuotePlain : kQuoteSkip;
  for (char joiner : {':', '='}) {
    uint32_t pos = 0;
    while (pos < text.len) {
      uint16_t p = _findSub(text, static_cast<uint16_t>(pos), key, quoteFlag);
      if (p == kNotFound) break;
      pos = static_cast<uint32_t>(p) + 1;
      uint32_t after = static_cast<uint32_t>(p) + key.len;
      if (after >= text.len || text.ptr[after] != joiner) continue;
      if (p != 0) {
        char before = text.ptr[p - 1];
        bool boundary = before == '\0' || (!nulSep && std::memchr(kParamBounds, before, 4) != nullptr);
        if (!boundary) continue;
      }
      uint32_t start = after + 1;
      uint16_t end = nulSep ? MemFindCharFrom(text, static_cast<uint16_t>(start), '\0')
                            : StrFindAnyFrom(text, static_cast<uint16_t>(start), StrPair{kParamBounds, 4}, kQuoteSkip);
      if (end == kNotFound) end = text.len;
      uint32_t length = end > start ? end - start : 0;
      return start | (length << 16);
    }
  }
  return kNotFound2;
}

StrPair StrParamValue(StrPair text, StrPair key, uint16_t flags) {
  if (StrIsStatus(text)) return text;
  uint32_t pos = StrParamFind(text, key, flags);
  if (pos == kNotFound2) return kStrEmpty;
  StrPair value = _sub(text, StrPosOffset(pos), StrPosLength(pos));
  if ((flags & kParamNormalize) == kParamNormalize) return StrNormalize(value);
  if (flags & kParamUnquote) return StrUnquote(value);
  return value;
}

StrPair StrParamValueNorm(StrPair text, StrPair key) { return StrParamValue(text, key, kParamNormalize); }

uint16_t StrParamPush(StrPair text, StrPair key) {
  if (StrIsStatus(text)) return StrStatus(text);
  uint32_t pos = StrParamFind(text, key, 0);
  if (pos == kNotFound2) return 0xFFFF;
  StrPair value = _sub(text, StrPosOffset(pos), StrPosLength(pos));
  if (std::memchr(key.ptr, '%', key.len) == nullptr) value = StrUnquote(value);
  StrPair pushed = TmpPush(value);
  return StrIsStatus(pushed) ? StrStatus(pushed) : kStatusOk;
}

// Trimming, case, conversion and replacement ---------------------------------------

StrPair StrTrim(StrPair text, uint16_t flags) { return _trimSet(text, flags, _lit(kBlanks)); }

StrPair StrTrimChars(StrPair text, uint16_t flags, StrPair set) {
  if (StrIsStatus(set)) return text;
  return _trimSet(text, flags, set);
}

StrPair StrNormalize(StrPair text) {
  if (StrIsStatus(text)) return text;
  StrPair inner = StrUnquote(StrTrim(text, kTrimBoth));
  // Only a bare value is upper-cased; quotes or padding mean the case was chosen.
  if (inner.len == text.len) return StrCase(inner, 1);
  return TmpPush(inner);
}

StrPair StrCase(StrPair text, uint16_t upper) {
  if (upper == 1) return _pushMapped(text, _upper);
  return _pushMapped(text, _lower);
}

StrPair StrKeepChars(StrPair text, StrPair set) {
  if (StrIsStatus(set)) return set;
  return _pushFiltered(text, [set](StrPair t, uint16_t i) { return _inSet(set, t.ptr[i]); });
}

bool StrOnlyChars(StrPair text, StrPair set) {
  if (StrIsStatus(text) || StrIsStatus(set)) return false;
  for (uint16_t i = 0; i < text.len; ++i) {
    if (!_inSet(set, text.ptr[i])) return false;
  }
  return true;
}

StrPair StrTranslate(StrPair text, StrPair from, StrPair to) {
  StrPair bad = _firstStatus({text, from, to});
  if (StrIsStatus(bad)) return bad;
  return _pushMapped(text, [from, to](char c) {
    const void* hit = from.len != 0 ? std::memchr(from.ptr, c, from.len) : nullptr;
    if (hit == nullptr) return c;
    size_t index = static_cast<size_t>(static_cast<const char*>(hit) - from.ptr);
    // A byte of from without a partner in to stays as it is.
    return index < to.len ? to.ptr[index] : c;
  });
}

StrPair StrTranslateSeq(StrPair text, StrPair sequences, StrPair chars) {
  StrPair bad = _firstStatus({text, sequences, chars});
  if (StrIsStatus(bad)) return bad;
  const uint16_t width = chars.len != 0 ? static_cast<uint16_t>(sequences.len / chars.len) : 0;
  if (width == 0) return TmpPush(text);
  // One pass left to right: a replaced piece is never looked at again.
  StrPair entry = TmpAlloc(text.len, 255);
  if (StrIsStatus(entry)) return entry;
  char* out = _writable(entry);
  uint16_t n = 0;
  uint32_t i = 0;
  while (i < text.len) {
    bool replaced = false;
    if (i + width <= text.len) {
      for (uint16_t k = 0; k < chars.len; ++k) {
        if (std::memcmp(text.ptr + i, sequences.ptr + static_cast<uint32_t>(k) * width, width) == 0) {
          out[n++] = chars.ptr[k];
          i += width;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out[n++] = text.ptr[i++];
  }
  uint16_t top = TmpMark(kTmpCurrent);
  return TmpReturn(static_cast<uint16_t>(top - 1), StrPair{entry.ptr, n});
}

Status StrReplaceAllPush(StrPair text, StrPair oldText, StrPair newText, uint16_t flag) {
  StrPair bad = _firstStatus({text, oldText, newText});
  if (StrIsStatus(bad)) return StrStatus(bad);
  if (oldText.len == 0) {
    StrPair copy = TmpPush(text);
    return StrIsStatus(copy) ? ErrSet(1, kModStrConcat, kStatusMemTestError, copy.len) : kStatusOk;
  }
  // Size first, so the result is reserved once and filled in place.
  const uint16_t count = _countOccurrences(text, oldText, flag);
  int64_t size = static_cast<int64_t>(text.len) + static_cast<int64_t>(count) * (static_cast<int64_t>(newText.len) - oldText.len);
  if (size > static_cast<int64_t>(kMaxTextLen)) return ErrSet(1, kModStrConcat, kStatusMemTestError, kStatusStringTooLong);
  StrPair entry = TmpAlloc(static_cast<uint16_t>(size), 255);
  if (StrIsStatus(entry)) return ErrSet(1, kModStrConcat, kStatusMemTestError, entry.len);
  char* out = _writable(entry);
  uint32_t from = 0;
  for (uint16_t k = 0; k < count; ++k) {
    uint16_t p = _findOccurrence(text, static_cast<uint16_t>(from), oldText, flag);
    std::memmove(out, text.ptr + from, p - from);
    out += p - from;
    if (newText.len != 0) std::memmove(out, newText.ptr, newText.len);
    out += newText.len;
    from = static_cast<uint32_t>(p) + oldText.len;
  }
  if (from < text.len) std::memmove(out, text.ptr + from, text.len - from);
  return kStatusOk;
}

StrPair StrReplaceAll(StrPair text, StrPair oldText, StrPair newText, uint16_t flag) {
  StrPair bad = _firstStatus({text, oldText, newText});
  if (StrIsStatus(bad)) return bad;
  uint16_t m = TmpMark(kTmpCurrent);
  Status status = StrReplaceAllPush(text, oldText, newText, flag);
  if (status != kStatusOk) {
    TmpMark(m);
    return _statusPair(status);
  }
  return TmpTop();
}

StrPair StrSqueezeChar(StrPair text, char byte, uint16_t flag) {
  if (StrIsStatus(text)) return text;
  // Outside quotes only (flag 0): bytes of a quoted part are kept as they are.
  const bool skipQuoted = flag == kQuoteSkip && byte != '\0';
  char openQuote = 0;
  return _pushFiltered(text, [&](StrPair t, uint16_t i) {
    char c = t.ptr[i];
    if (skipQuoted) {
      if (openQuote != 0) {
        if (c == openQuote) openQuote = 0;
        return true;
      }
      if (_isQuote(c)) {
        openQuote = c;
        return true;
      }
    }
    return !(c == byte && i > 0 && t.ptr[i - 1] == byte);
  });
}

bool StrIsYesWord(StrPair text) {
  if (StrIsStatus(text) || text.len == 0) return false;
  ListWalk walk(_lit(kYesWords), ',');
  StrPair word;
  while (walk.Next(&word)) {
    if (word.len != text.len) continue;
    uint16_t i = 0;
    while (i < text.len && _upper(text.ptr[i]) == word.ptr[i]) ++i;
    if (i == text.len) return true;
  }
  return false;
}

int16_t StrToInt(StrPair text) {
  if (StrIsYesWord(text)) return 1;
  // Out of range numbers clamp to the 16-bit limits rather than wrap: 70000 read as a count
  // or a size must not come back as 4464 or a negative number.
  int64_t value = _leadingInt(text);
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Comparing -----------------------------------------------------------------------

int16_t MemCompare(const void* a, const void* b, uint16_t n) {
  if (a == nullptr || b == nullptr) return kCompareNull;
  if (n == 0) return 0;
  int c = std::memcmp(a, b, n);  // memcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int16_t StrCompare(StrPair a, StrPair b) {
  if (a.ptr == nullptr || b.ptr == nullptr) return kCompareNull;
  int16_t c = MemCompare(a.ptr, b.ptr, std::min(a.len, b.len));
  if (c != 0) return c;
  return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

bool StrCompareOp(StrPair a, StrPair b, uint16_t op) {
  // A status pair is no text: it is neither equal to, nor greater or less than anything.
  if (StrIsStatus(a) || StrIsStatus(b)) return false;
  int16_t c = StrCompare(a, b);
  switch (op) {
    case kOpEq: return c == 0;
    case kOpGt: return c > 0;
    case kOpGe: return c >= 0;
    case kOpLt: return c < 0;
    case kOpLe: return c <= 0;
    default: return false;
  }
}

StrPair StrPickByCompare(StrPair a, StrPair b, uint16_t op) {
  if (StrIsStatus(a)) return a;
  if (a.len != 0 && (op < 2 || (!StrIsStatus(b) && b.len == 0) || StrCompareOp(a, b, op))) return a;
  return b;
}

int16_t NumMax(int16_t a, int16_t b) { return a > b ? a : b; }
int16_t NumMin(int16_t a, int16_t b) { return a < b ? a : b; }

// Raw memory and arrays ---------------------------------------------------------------

uint16_t MemFindElement(const void* array, uint16_t count, const void* value, uint16_t size) {
  if (array == nullptr || value == nullptr || size == 0) return kNotFound;
  const char* p = static_cast<const char*>(array);
  for (uint16_t i = 0; i < count && i != kNotFound; ++i) {
    if (std::memcmp(p + static_cast<size_t>(i) * size, value, size) == 0) return i;
  }
  return kNotFound;
}

uint16_t MemFindZero16(const void* array, uint16_t count) {
  const uint16_t zero = 0;
  return MemFindElement(array, count, &zero, sizeof zero);
}

uint16_t MemFindZero32(const void* array, uint16_t count) {
  const uint32_t zero = 0;
  return MemFindElement(array, count, &zero, sizeof zero);
}

uint16_t MemArrayCheck(const void* array, uint32_t byteSize, uint16_t index, uint16_t elementSize) {
  if (array == nullptr || elementSize == 0 || byteSize % elementSize != 0) return kNotFound;
  return index < byteSize / elementSize ? 0 : kNotFound;
}

uint16_t MemArrayGet16(const void* array, uint32_t byteSize, uint16_t index) {
  if (MemArrayCheck(array, byteSize, index, sizeof(uint16_t)) != 0) return 0;
  uint16_t value;
  std::memcpy(&value, static_cast<const char*>(array) + static_cast<size_t>(index) * sizeof value, sizeof value);
  return value;
}

void MemArrayPut16(void* array, uint32_t byteSize, uint16_t index, uint16_t value) {
  if (MemArrayCheck(array, byteSize, index, sizeof(uint16_t)) != 0) return;
  std::memcpy(static_cast<char*>(array) + static_cast<size_t>(index) * sizeof value, &value, sizeof value);
}

StrPair MemArrayGetPair(const void* array, uint32_t byteSize, uint16_t index) {
  if (MemArrayCheck(array, byteSize, index, sizeof(StrPair)) != 0) return StrPair{nullptr, 0};
  StrPair pair;
  std::memcpy(&pair, static_cast<const char*>(array) + static_cast<size_t>(index) * sizeof pair, sizeof pair);
  return pair;
}

StrPair SortRecords(const void* data, uint16_t recordSize, uint16_t count) {
  if (data == nullptr) return _statusPair(kStatusStrOutBound);
  uint32_t total = static_cast<uint32_t>(recordSize) * count;
  if (total > kMaxTextLen) return _statusPair(kStatusStringTooLong);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair copy = _pushParts({StrPair{static_cast<const char*>(data), static_cast<uint16_t>(total)}});
  if (StrIsStatus(copy) || count < 2 || recordSize == 0) return copy;
  StrPair work = TmpAlloc(recordSize, 255);
  if (StrIsStatus(work)) {
    TmpMark(m);
    return work;
  }
  char* base = _writable(copy);
  char* spare = _writable(work);
  // Swap neighbours out of order and step back after each swap: equal records never pass
  // each other, so the order is stable.
  uint32_t i = 0;
  while (i + 1 < count) {
    char* r = base + i * recordSize;
    if (MemCompare(r, r + recordSize, recordSize) > 0) {
      std::memcpy(spare, r, recordSize);
      std::memcpy(r, r + recordSize, recordSize);
      std::memcpy(r + recordSize, spare, recordSize);
      if (i > 0) --i;
    } else {
      ++i;
    }
  }
  TmpMark(static_cast<uint16_t>(m + 1));  // the work record goes, the sorted copy stays
  return copy;
}

// Buffers -----------------------------------------------------------------------------

StrPair StrBufPut(StrBuf& buffer, StrPair data, uint16_t offset) {
  if (StrIsStatus(data)) return data;
  if (buffer.status != kStatusOk || buffer.data == nullptr) return kStrEmpty;
  uint32_t at = offset == 0xFFFF ? buffer.used : offset;
  if (at + data.len > buffer.capacity) {
    buffer.status = kStatusStrConcatError;
    return kStrEmpty;
  }
  if (data.len != 0) std::memmove(buffer.data + at, data.ptr, data.len);
  buffer.used = static_cast<uint16_t>(std::max<uint32_t>(buffer.used, at + data.len));
  return StrPair{buffer.data + at, data.len};
}

bool StrAsciiUpper(std::string& text) {
  bool changed = false;
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      changed = true;
    }
  }
  return changed;
}

}  // namespace rt

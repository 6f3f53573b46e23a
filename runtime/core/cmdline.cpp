// The program's command line: normalisation and storage as identity entry 1, option lookup by
// number and by name, and the PASSW value kept aside so that the stored line never shows it.
#include "runtime/core/cmdline.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc.h"

#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace rt {

namespace {

constexpr char kPasswName[] = "PASSW";
constexpr char kKeyBoundaries[] = ": &/";  // a key counts at the start or after one of these
constexpr uint32_t kMaxText = 0xFFFF;

// The PASSW value of the last stored line, normalised; the login reads it through CmdValue.
std::string gPassword;

bool _isQuote(char c) { return c == '\'' || c == '"'; }

bool _isBoundary(char c) { return c == '\0' || std::strchr(kKeyBoundaries, c) != nullptr; }

char _upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool _equalsNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (_upper(a[i]) != _upper(b[i])) return false;
  }
  return true;
}

// Normalises src into dst (room for src.len bytes): trims blanks and tabs at both ends,
// collapses runs of blanks outside quoted parts to one, and writes " /" for " --" and " -"
// outside quoted parts (and for a dash that starts the text, when it holds options only).
// Answers the length written, or kNotFound when a quote is never closed.
uint16_t _normalize(StrPair src, char* dst) {
  StrPair t = StrTrim(src, kTrimBoth);
  uint16_t out = 0;
  char quote = 0;
  uint16_t i = 0;
  auto dashes = [&](uint16_t at) -> uint16_t {  // dashes to replace by one '/' at position at
    if (at < t.len && t.ptr[at] == '-') return (at + 1 < t.len && t.ptr[at + 1] == '-') ? 2 : 1;
    return 0;
  };
  if (uint16_t d = dashes(0)) {
    dst[out++] = '/';
    i = d;
  }
  while (i < t.len) {
    char c = t.ptr[i];
    if (quote) {
      if (c == quote) quote = 0;
      dst[out++] = c;
      i++;
    } else if (_isQuote(c)) {
      quote = c;
      dst[out++] = c;
      i++;
    } else if (c == ' ') {
      while (i < t.len && t.ptr[i] == ' ') i++;
      dst[out++] = ' ';
      if (uint16_t d = dashes(i)) {
        dst[out++] = '/';
        i = static_cast<uint16_t>(i + d);
      }
    } else {
      dst[out++] = c;
      i++;
    }
  }
  return quote ? kNotFound : out;
}

// Overwrites, in a copy of line, the value of every PASSW key (any letter case) outside
// quoted parts with the mask. The key is found as option lookup finds keys: at the start or
// after one of ": &/", followed by ':' or '='; its value runs to the next of those four bytes
// outside quotes. Temporary.
StrPair _maskPassword(StrPair line) {
  TmpScope scope;
  const size_t keyLen = std::strlen(kPasswName);
  const size_t maskLen = std::strlen(kCmdPasswordMask);
  std::string out;
  out.reserve(line.len);
  uint16_t i = 0;
  char quote = 0;
  while (i < line.len) {
    char c = line.ptr[i];
    if (quote) {
      if (c == quote) quote = 0;
      out.push_back(c);
      i++;
      continue;
    }
    if (_isQuote(c)) {
      quote = c;
      out.push_back(c);
      i++;
      continue;
    }
    bool atKey = (i == 0 || _isBoundary(line.ptr[i - 1])) && i + keyLen + 1 <= line.len &&
                 _equalsNoCase(line.ptr + i, kPasswName, keyLen) &&
                 (line.ptr[i + keyLen] == '=' || line.ptr[i + keyLen] == ':');
    if (!atKey) {
      out.push_back(c);
      i++;
      continue;
    }
    uint16_t valueStart = static_cast<uint16_t>(i + keyLen + 1);
    out.append(line.ptr + i, keyLen + 1);
    StrPair rest = StrMid(line, valueStart, 0xFFFF);
    uint16_t end = StrFindAny(rest, StrFromText(kKeyBoundaries), kQuoteSkip);
    if (end == kNotFound) end = rest.len;
    if (end > 0) out.append(kCmdPasswordMask, maskLen);
    i = static_cast<uint16_t>(valueStart + end);
  }
  if (out.size() > kMaxText) return scope.Keep(StrMake(nullptr, kStatusBadCommandLine));
  return scope.Keep(StrMake(out.data(), static_cast<uint16_t>(out.size())));
}

}  // namespace

StrPair CmdArgsJoin(int count, const char* const* values) {
  std::vector<std::string_view> args;
  for (int i = 1; i < count; i++) {
    if (values[i] != nullptr) args.emplace_back(values[i]);
  }
  // The platform's joiner quotes the values that the option parser would otherwise cut.
  std::string joined = plat::ProcArgsJoin(args);
  if (!joined.empty() && static_cast<unsigned char>(joined.back()) <= 13) joined.pop_back();
  if (joined.size() > kMaxText) return StrMake(nullptr, kStatusBadCommandLine);
  return TmpPush(StrMake(joined.data(), static_cast<uint16_t>(joined.size())));
}

Status CmdLineStore(StrPair text) {
  if (StrIsStatus(text)) return kStatusBadCommandLine;
  TmpScope scope;
  StrPair buf = TmpAlloc(text.len, 255);
  if (StrIsStatus(buf)) return StrStatus(buf);
  uint16_t len = _normalize(text, const_cast<char*>(buf.ptr));
  if (len == kNotFound) return kStatusBadCommandLine;
  StrPair line = StrMake(buf.ptr, len);
  StrPair password = StrParamValueNorm(line, StrFromText(kPasswName));
  if (password.len == 0 && !StrIsStatus(password)) {
    password = StrParamValueNorm(line, StrCase(StrFromText(kPasswName), 0));
  }
  StrPair masked = _maskPassword(line);
  if (StrIsStatus(masked) || StrIsStatus(password)) {
    Status s = StrIsStatus(masked) ? StrStatus(masked) : StrStatus(password);
    return s;
  }
  Status s = DynStrSet(kSlotIdentity, kIdentCommandLine, masked);
  if (s == kStatusOk) gPassword.assign(password.ptr, password.len);
  return s;
}

StrPair CmdLine() { return DynStrGet(kSlotIdentity, kIdentCommandLine); }

StrPair CmdOptionName(uint16_t n) {
  if (n == 0 || n > kCmdOptionCount) return kStrEmpty;
  return StrListItem(StrFromText(kCmdOptionNames), ',', n);
}

StrPair CmdValue(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return kStrEmpty;
  TmpScope scope;
  if (name.len == std::strlen(kPasswName) && _equalsNoCase(name.ptr, kPasswName, name.len)) {
    return scope.Keep(StrMake(gPassword.data(), static_cast<uint16_t>(gPassword.size())));
  }
  StrPair line = CmdLine();
  StrPair value = StrParamValueNorm(line, name);
  if (!StrIsStatus(value) && value.len == 0) {
    bool lower = static_cast<unsigned char>(name.ptr[0]) < static_cast<unsigned char>('a');
    value = StrParamValueNorm(line, StrCase(name, lower ? 0 : 1));
  }
  return scope.Keep(value);
}

StrPair CmdOption(uint16_t n) {
  StrPair name = CmdOptionName(n);
  if (name.len == 0) return kStrEmpty;
  if (n != kCmdHelp) return CmdValue(name);
  // "?;HELP": the name as listed, then each alternative; any of them present without a
  // value (also written bare, "/?" or "/HELP") reads as a yes.
  TmpScope scope;
  StrPair value = CmdValue(name);
  uint16_t alternatives = StrListCount(name, ';');
  for (uint16_t i = 1; value.len == 0 && i <= alternatives; i++) {
    value = CmdValue(StrListItem(name, ';', i));
  }
  if (value.len != 0) return scope.Keep(value);
  StrPair line = CmdLine();
  StrPair upper = StrCase(line, 1);
  for (uint16_t i = 0; i <= alternatives; i++) {
    StrPair alt = i == 0 ? name : StrListItem(name, ';', i);
    if (StrParamFind(line, alt, 0) != kNotFound2 ||
        StrParamFind(line, StrCase(alt, 0), 0) != kNotFound2) {
      return scope.Keep(StrFromText("YES"));
    }
    // A bare option: '/' + name standing alone between blanks (or the ends).
    StrPair bare = StrConcat(StrFromText("/"), StrCase(alt, 1));
    for (uint16_t at = 0; at + bare.len <= upper.len; at++) {
      if (std::memcmp(upper.ptr + at, bare.ptr, bare.len) != 0) continue;
      bool before = at == 0 || upper.ptr[at - 1] == ' ';
      bool after = at + bare.len == upper.len || upper.ptr[at + bare.len] == ' ';
      if (before && after) return scope.Keep(StrFromText("YES"));
    }
  }
  return kStrEmpty;
}

uint16_t CmdOptionIn(uint16_t n, StrPair list) {
  TmpScope scope;
  StrPair value = CmdOption(n);
  uint16_t at = (StrIsStatus(value) || value.len == 0) ? 0 : StrListFind(list, value, ',');
  return at;
}

StrPair CmdPassword() {
  return TmpPush(StrMake(gPassword.data(), static_cast<uint16_t>(gPassword.size())));
}

void CmdPasswordWipe() {
  std::fill(gPassword.begin(), gPassword.end(), '\0');
  gPassword.clear();
}

}  // namespace rt

// The device-name map: a settings file of "NAME=target" lines and the per-name environment
// override, read afresh on each lookup.
#include "platform/portmap.h"

#include <fstream>

#include "platform/env.h"
#include "platform/fname.h"

namespace plat {

namespace {

constexpr std::string_view kPrinterPrefix = "cups:";
constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kOverridePrefix = "VN_PORT_";

// Returns a view into the caller's text, valid as long as that text is; a blank text gives an
// empty view.
std::string_view _trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Folds ASCII letters alone, so the result does not depend on the locale.
char _upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool _startsNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (_upper(s[i]) != _upper(prefix[i])) return false;
  }
  return true;
}

// An empty text is refused, so a device name needs at least one digit after its letters.
bool _allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Calls take(key, target text) for each name line of the file until it answers true.
template <typename Fn>
void _eachLine(Fn take) {
  // A missing or unreadable file makes the first getline fail, and the map then simply counts as
  // empty.
  std::ifstream in(PortMapFile());
  std::string line;
  while (std::getline(in, line)) {
    // The pieces handed to take are views into line, which the next getline overwrites; a taker
    // that keeps a target has to copy it.
    std::string_view l = _trim(line);
    if (l.empty() || l.front() == '#') continue;
    // The first '=' splits the line, so a target may itself contain more of them.
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = _trim(l.substr(0, eq));
    if (!PortMapIsPortName(name)) continue;
    if (take(PortMapKey(name), _trim(l.substr(eq + 1)))) return;
  }
}

}  // namespace

// One trailing ':' is dropped first. Three remaining characters can then only be PRN, which rules
// out a bare "LPT" or "COM"; "lpt12:" passes because "12" is all digits.
bool PortMapIsPortName(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (name.size() == 3) return _startsNoCase(name, "PRN");
  if (_startsNoCase(name, "LPT") || _startsNoCase(name, "COM")) return _allDigits(name.substr(3));
  return false;
}

std::string PortMapKey(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::string key;
  for (char c : name) key += _upper(c);
  return key;
}

// A "cups:" without a destination gives kNone and does not become a path of that name. "file:
// /tmp/x" gives the path "/tmp/x", and a text without a prefix is taken as a path unchanged.
PortTarget PortTargetParse(std::string_view text) {
  text = _trim(text);
  PortTarget t;
  if (text.empty()) return t;
  if (_startsNoCase(text, kPrinterPrefix)) {
    std::string_view dest = _trim(text.substr(kPrinterPrefix.size()));
    if (dest.empty()) return t;
    t.kind = PortTargetKind::kPrinter;
    t.target = dest;
    return t;
  }
  if (_startsNoCase(text, kFilePrefix)) text = _trim(text.substr(kFilePrefix.size()));
  if (text.empty()) return t;
  t.kind = PortTargetKind::kPath;
  t.target = text;
  return t;
}

std::string PortMapFile() {
  if (auto file = EnvLookup("VN_PORT_MAP"); file && !file->empty()) return FileNameToPosix(*file);
  std::string folder = EnvGet("XDG_CONFIG_HOME");
  if (folder.empty()) {
    folder = EnvGet("HOME");
    if (folder.empty()) folder = EnvGet("USERPROFILE");
    // A trailing slash is removed so the join gives one slash: "/home/u/" becomes
    // "/home/u/.config".
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += "/.config";
  }
  if (folder.back() == '/') folder.pop_back();
  return folder + "/vn4gl/ports.map";
}

PortTarget PortMapFind(std::string_view name) {
  if (!PortMapIsPortName(name)) return {};
  std::string key = PortMapKey(name);
  // The environment names one port for one run and so beats the file.
  PortTarget t = PortTargetParse(EnvGet(std::string(kOverridePrefix) + key));
  if (t.kind != PortTargetKind::kNone) return t;
  // The first line with the key ends the search even when its target is blank, so a blank line for
  // a name hides later ones and the result is kNone.
  _eachLine([&](const std::string& k, std::string_view target) {
    if (k != key) return false;
    t = PortTargetParse(target);
    return true;
  });
  return t;
}

std::vector<std::pair<std::string, std::string>> PortMapPrinters() {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> seen;
  _eachLine([&](const std::string& key, std::string_view target) {
    // A name given twice keeps its first line, as a lookup does.
    for (const std::string& k : seen) {
      if (k == key) return false;
    }
    // Recorded before the kind is looked at: a name whose first line is a path hides a later
    // "cups:" line for it, which PortMapFind would not reach either.
    seen.push_back(key);
    PortTarget t = PortTargetParse(target);
    if (t.kind == PortTargetKind::kPrinter) out.emplace_back(key, t.target);
    return false;
  });
  return out;
}

}  // namespace plat

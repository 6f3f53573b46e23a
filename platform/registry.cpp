// Registry: lookups in the registry text file.
#include "platform/registry.h"

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/env.h"
#include "platform/fname.h"
#include "platform/text1252.h"

namespace plat {
namespace {

// Either spelling of a root leads to longName, so roots are compared with each other in the long
// form alone.
struct RootName {
  std::string_view longName;
  std::string_view shortName;
};

// The names are string literals, so the view RegistryRootName returns stays valid after the call,
// whatever became of the text passed in.
constexpr std::array<RootName, 5> kRoots = {{
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
}};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// Bytes from 0x80 up pass unchanged, whatever the locale, so an accented letter matches only in
// its own case.
char _asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

bool _equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (_asciiUpper(a[i]) != _asciiUpper(b[i])) return false;
  }
  return true;
}

// The result is a view into text, so the caller's buffer must outlive it.
std::string_view _trim(std::string_view text) {
  const size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(kBlanks);
  return text.substr(start, end - start + 1);
}

// A key path in a comparable form: upper-case letters, single backslashes, none at the
// ends ('/' counts as '\', as it does in every name of the runtime).
std::string _keyForm(std::string_view path) {
  std::string out;
  for (char c : _trim(path)) {
    if (c == '/') c = '\\';
    // Skips a separator at the start or after another one; the loop below drops a last one.
    // "/Software//App/" becomes "SOFTWARE\APP".
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += _asciiUpper(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool _validUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    if (lead < 0x80) {
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, so text[i + k] below stays in
    // range: with 5 bytes, i = 4 and extra = 1, 4 + 1 >= 5 fails.
    if (i + extra >= text.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool _readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A value line's name and value; false when the line holds no '='.
bool _splitValueLine(std::string_view line, std::string_view& name, std::string_view& value) {
  size_t eq;
  // front() needs a non-empty line; RegistryRead skips empty ones before it calls this.
  if (line.front() == '"') {
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return false;
    name = line.substr(1, close - 1);
    // Only blanks may stand between the closing quote and '='. In "a=b" = 1 the search starts
    // after the quote, so the '=' inside the name is not taken as the separator.
    eq = line.find_first_not_of(kBlanks, close + 1);
    if (eq == std::string_view::npos || line[eq] != '=') return false;
  } else {
    eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    name = _trim(line.substr(0, eq));
  }
  if (name == "@") name = {};
  value = _trim(line.substr(eq + 1));
  // The size test keeps a lone quote mark from counting as both ends. Trimming came first, so
  // blanks inside the quotes survive.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return true;
}

}  // namespace

std::string RegistryFile() {
  // A VN_REGISTRY that is set but empty counts as not set.
  if (auto file = EnvLookup("VN_REGISTRY"); file && !file->empty()) return FileNameToPosix(*file);
  std::string folder = EnvGet("XDG_CONFIG_HOME");
  if (folder.empty()) {
    folder = EnvGet("HOME");
    if (folder.empty()) folder = EnvGet("USERPROFILE");  // the password entry's home
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += "/.config";
  }
  // folder cannot be empty here: it is a non-empty XDG_CONFIG_HOME or ends in "/.config", even
  // with no home found.
  if (folder.back() == '/') folder.pop_back();
  return folder + "/vn4gl/registry.ini";
}

std::string_view RegistryRootName(std::string_view root) {
  root = _trim(root);
  for (const auto& r : kRoots) {
    if (_equalNoCase(root, r.longName) || _equalNoCase(root, r.shortName)) return r.longName;
  }
  return {};
}

// The wanted root, key and name are normalized once, then the file is scanned line by line, with
// inKey telling whether the current section is the wanted one. The arguments are not converted, so
// they must already be Windows-1252 to match non-ASCII names.
std::optional<std::string> RegistryRead(std::string_view root, std::string_view keyPath,
                                        std::string_view valueName) {
  const std::string_view rootName = RegistryRootName(root);
  if (rootName.empty()) return std::nullopt;
  const std::string wantedKey = _keyForm(keyPath);
  valueName = _trim(valueName);
  if (valueName == "@") valueName = {};

  std::string text;
  if (!_readFile(RegistryFile(), text)) return std::nullopt;
  // The mark has to go before parsing, or a section on the first line would not begin with '['.
  if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) text.erase(0, kUtf8Bom.size());
  if (_validUtf8(text)) text = Utf8To1252(text);

  std::optional<std::string> found;
  bool inKey = false;
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string_view line = _trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // The last ']' closes the section, so a key may hold one itself: [HKLM\a]b] names the key
      // a]b. Without any ']' the rest of the line is taken.
      const size_t close = line.rfind(']');
      const std::string_view section = line.substr(1, (close == std::string_view::npos ? line.size() : close) - 1);
      const size_t sep = section.find_first_of("\\/");
      const std::string_view sectionRoot = section.substr(0, sep);
      const std::string_view sectionKey = sep == std::string_view::npos ? std::string_view() : section.substr(sep + 1);
      // Worked out afresh at each section line, so a key split over several sections is read from
      // all of them. rootName is not empty here, so a section with an unknown root never matches.
      inKey = RegistryRootName(sectionRoot) == rootName && _keyForm(sectionKey) == wantedKey;
      continue;
    }
    if (!inKey) continue;
    std::string_view name, value;
    // The scan goes on after a match so that a later line can replace it. The value is copied
    // because name and value point into raw, which the next getline overwrites.
    if (_splitValueLine(line, name, value) && _equalNoCase(name, valueName)) found = std::string(value);
  }
  return found;
}

}  // namespace plat

// Environment variables and the Linux answers for the Windows names.
#include "platform/env.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/tempfile.h"

namespace plat {
namespace {

constexpr std::string_view kDriveName = "C:";
// gethostname is given one byte less than this, so the last byte of the zeroed buffer always ends
// the string.
constexpr size_t kHostNameSize = 256;

std::optional<std::string> _getenv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Treats a variable set to "" like an unset one, so that HOME="" moves on to the password entry.
// EnvLookup uses _getenv instead, where a variable set to "" counts as a value.
std::optional<std::string> _getenvNonEmpty(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Goes by the effective user, not the real one. The record is overwritten by the next getpwuid
// call, so callers copy the field they need into a string.
const passwd* _passwordEntry() {
  // getpwuid's static record is read at once by the callers below.
  return getpwuid(geteuid());
}

std::string _home() {
  if (auto home = _getenvNonEmpty("HOME")) return *home;
  const passwd* pw = _passwordEntry();
  if (pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

std::string _homeSub(const char* sub) {
  std::string home = _home();
  // HOME="/" gives "/.config", not "//.config".
  if (home.back() != '/') home += '/';
  return home + sub;
}

std::string _temp() { return TempFileFolder(); }
std::string _drive() { return std::string(kDriveName); }
std::string _appData() {
  if (auto v = _getenvNonEmpty("XDG_CONFIG_HOME")) return *v;
  return _homeSub(".config");
}
std::string _localAppData() {
  if (auto v = _getenvNonEmpty("XDG_DATA_HOME")) return *v;
  return _homeSub(".local/share");
}
std::string _allUsers() { return "/var/lib"; }
std::string _programFiles() { return "/opt"; }
std::string _commonProgramFiles() { return "/usr/share"; }
std::string _systemRoot() { return "/usr"; }
std::string _computerName() {
  std::array<char, kHostNameSize> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return buffer.data();
}
std::string _userName() {
  if (auto v = _getenvNonEmpty("USER")) return *v;
  if (auto v = _getenvNonEmpty("LOGNAME")) return *v;
  const passwd* pw = _passwordEntry();
  if (pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return {};
}

struct WindowsName {
  std::string_view name;  // the usual spelling
  // Called at each lookup rather than stored as a value, so a later EnvSet of HOME shows in the
  // next answer.
  std::string (*fallback)();
};

// The count must match the rows: a larger one would compile and leave rows with a null fallback
// for EnvLookup to call.
constexpr std::array<WindowsName, 15> kWindowsNames = {{
    {"TEMP", _temp},
    {"TMP", _temp},
    {"USERPROFILE", _home},
    {"APPDATA", _appData},
    {"LOCALAPPDATA", _localAppData},
    {"HOMEDRIVE", _drive},
    {"HOMEPATH", _home},
    {"SystemRoot", _systemRoot},
    {"windir", _systemRoot},
    {"ProgramFiles", _programFiles},
    {"CommonProgramFiles", _commonProgramFiles},
    {"ALLUSERSPROFILE", _allUsers},
    {"SYSTEMDRIVE", _drive},
    {"COMPUTERNAME", _computerName},
    {"USERNAME", _userName},
}};

bool _equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - ('a' - 'A'));
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - ('a' - 'A'));
    if (x != y) return false;
  }
  return true;
}

// '=' separates name from value in the environment, and a NUL would cut the name short at c_str(),
// reaching a different variable.
bool _validName(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> EnvLookup(std::string_view name) {
  if (!_validName(name)) return std::nullopt;
  const std::string exact(name);
  // The spelling as given goes first: with both "temp" and "TEMP" set, a lookup of "temp" gives
  // the value of "temp".
  if (auto value = _getenv(exact)) return value;
  for (const auto& windows : kWindowsNames) {
    if (!_equalNoCase(windows.name, name)) continue;
    if (auto value = _getenv(std::string(windows.name))) return value;
    // A fallback's "" is still a value: when gethostname fails, COMPUTERNAME is answered with ""
    // and not with nullopt.
    return windows.fallback();
  }
  return std::nullopt;
}

std::string EnvGet(std::string_view name) { return EnvLookup(name).value_or(std::string()); }

int EnvSet(std::string_view name, std::string_view value) {
  if (!_validName(name) || value.find('\0') != std::string_view::npos) return EINVAL;
  // The views need not end in NUL, hence the strings; setenv copies them, so they may go at the
  // end of the statement.
  return setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0 ? 0 : errno;
}

int EnvUnset(std::string_view name) {
  if (!_validName(name)) return EINVAL;
  return unsetenv(std::string(name).c_str()) == 0 ? 0 : errno;
}

}  // namespace plat

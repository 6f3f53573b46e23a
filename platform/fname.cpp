// File names: Windows-form names to POSIX paths, with case-insensitive lookup of the
// components that exist. State: the drive root fixed by FileNameSetDriveRoot, if any, and the
// folder of FileNameConfine.
#include "platform/fname.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace plat {
namespace {

std::optional<std::string> gDriveRoot;  // set by FileNameSetDriveRoot; else the environment
std::string gConfinement;               // FileNameConfine's folder; empty: none

constexpr std::string_view kDefaultDriveRoot = "/";

char _asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool _equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (_asciiLower(a[i]) != _asciiLower(b[i])) return false;
  }
  return true;
}

bool _isDrivePrefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = _asciiLower(name[0]);
  return c >= 'a' && c <= 'z';
}

// The entry of folder equal to component without regard to case; the smallest in byte
// order when several qualify. Empty when none does or the folder cannot be read.
std::string _findNoCase(const std::string& folder, std::string_view component) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!_equalNoCase(entryName, component)) continue;
    if (best.empty() || entryName < std::string_view(best)) best = entryName;
  }
  closedir(dir);
  return best;
}

// path made absolute from the current folder, with "." and ".." taken lexically (a ".." above
// the root stays at the root). Links are not followed: a confined process cannot make any.
std::string _lexicalAbsolute(const std::string& path) {
  std::string whole = path;
  if (whole.empty() || whole.front() != '/') {
    char cwd[4096];
    whole = (getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string("/")) + "/" + whole;
  }
  std::vector<std::string_view> parts;
  const std::string_view view = whole;
  size_t pos = 0;
  while (pos <= view.size()) {
    size_t end = view.find('/', pos);
    if (end == std::string_view::npos) end = view.size();
    const std::string_view part = view.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string _confined(std::string path) {
  if (gConfinement.empty()) return path;
  const std::string whole = _lexicalAbsolute(path);
  if (whole == gConfinement || whole.compare(0, gConfinement.size() + 1, gConfinement + "/") == 0) return path;
  return gConfinement + "/" + std::string(kFileNameOutside);
}

}  // namespace

void FileNameConfine(std::string_view folder) {
  gConfinement = folder.empty() ? std::string() : _lexicalAbsolute(std::string(folder));
}

std::string FileNameDriveRoot() {
  if (gDriveRoot) return *gDriveRoot;
  const char* env = std::getenv("VN_DRIVE_ROOT");
  if (env != nullptr && *env != '\0') return env;
  return std::string(kDefaultDriveRoot);
}

void FileNameSetDriveRoot(std::string_view root) {
  if (root.empty()) {
    gDriveRoot.reset();
  } else {
    gDriveRoot = std::string(root);
  }
}

std::string FileNameToPosix(std::string_view name) {
  if (name.empty()) return {};
  std::string text;
  if (_isDrivePrefix(name)) {
    text = FileNameDriveRoot();
    text += '/';
    name.remove_prefix(2);
  }
  text += name;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }

  const bool absolute = text.front() == '/';
  const bool trailingSeparator = text.size() > 1 && text.back() == '/';
  std::string out = absolute ? "/" : "";
  // Once a component is missing in every case, nothing below it can exist either.
  bool resolving = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view component = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    const size_t folderLength = out.size();
    if (!out.empty() && out.back() != '/') out += '/';
    if (component == "." || component == ".." || !resolving) {
      out += component;
      continue;
    }
    out += component;
    struct stat st;
    if (lstat(out.c_str(), &st) == 0) continue;
    const std::string folder = folderLength == 0 ? "." : out.substr(0, folderLength);
    const std::string match = _findNoCase(folder, component);
    out.resize(out.size() - component.size());
    if (match.empty()) {
      out += component;
      resolving = false;
    } else {
      out += match;
    }
  }
  if (out.empty()) out.push_back('.');  // only separators and empties: the current folder
  if (trailingSeparator && out.back() != '/') out += '/';
  return _confined(std::move(out));
}

}  // namespace plat

// Folders and whole files over POSIX calls, with Windows wildcard listings and the
// rename-into-place discipline for every rewrite.
#include "platform/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fname.h"
#include "platform/tempfile.h"

namespace plat {
namespace {

constexpr size_t kCopyBufferSize = 64 * 1024;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as open() would give
constexpr mode_t kFallbackUmask = 022;
constexpr size_t kTempNameStemLength = 64;  // of the target's name, in its temporary file's name

// ---- names and matching

char _asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

bool _byNameNoCase(const DirEntry& a, const DirEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(_asciiUpper(a.name[i]));
    const auto cb = static_cast<unsigned char>(_asciiUpper(b.name[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

// Splits a POSIX path into its folder ("." when it has none) and last component.
void _splitPath(const std::string& path, std::string& folder, std::string& base) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  // (single characters are assigned as such: g++ 12 warns wrongly on short literals here)
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    base = trimmed;
  } else {
    folder = slash == 0 ? std::string(1, '/') : trimmed.substr(0, slash);
    base = trimmed.substr(slash + 1);
  }
}

// ---- directory entries

bool _readOnlyForUs(const char* path, const struct stat& st) {
  // A file with no write bit at all counts as read-only even for the superuser, as the
  // read-only attribute does; otherwise the effective ids decide.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0;
}

DirEntry _entryFromStat(std::string name, const char* path, const struct stat& st) {
  DirEntry entry;
  entry.name = std::move(name);
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  entry.creationTime = static_cast<int64_t>(st.st_ctim.tv_sec);
  entry.accessTime = static_cast<int64_t>(st.st_atim.tv_sec);
  entry.writeTime = static_cast<int64_t>(st.st_mtim.tv_sec);
  if (S_ISDIR(st.st_mode)) entry.attributes |= kFileAttrDirectory;
  if (_readOnlyForUs(path, st)) entry.attributes |= kFileAttrReadOnly;
  return entry;
}

bool _statFollowing(const char* path, struct stat& st) {
  return stat(path, &st) == 0 || lstat(path, &st) == 0;
}

// ---- renaming

// rename that refuses an existing target atomically; file systems without
// RENAME_NOREPLACE fall back to link + unlink, which refuses it just as atomically.
int _renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    const int err = errno;
    unlink(to.c_str());
    return err;
  }
  return 0;
}

// The process's umask, read without changing it (umask() would race other threads).
mode_t _currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return kFallbackUmask;
}

// The file a rewrite lands on: the target of a link, so that a linked file is rewritten
// instead of the link being replaced by a plain file.
std::string _rewriteTarget(const std::string& posix) {
  struct stat st;
  if (lstat(posix.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return posix;
  char* real = realpath(posix.c_str(), nullptr);
  if (real == nullptr) return posix;
  std::string target = real;
  free(real);
  return target;
}

// Writes a new file beside target through writer and renames it into place.
// mode: the permission bits of the result; writeTime: kept when given.
int _writeThenRename(const std::string& target, mode_t mode, bool failIfExists,
                     const std::function<int(int fd)>& writer, const struct timespec* writeTime) {
  std::string folder, base;
  _splitPath(target, folder, base);
  int err = 0;
  // The temporary name shows whose it is, cut so that it stays within the name limit.
  std::string prefix = ".";
  prefix += base.substr(0, kTempNameStemLength);
  prefix += '.';
  TempFile temp = TempFileCreate(prefix, "tmp", folder, &err);
  if (!temp.valid()) return err;
  err = writer(temp.fd());
  if (err == 0 && fchmod(temp.fd(), mode) != 0) err = errno;
  if (err == 0 && writeTime != nullptr) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, *writeTime};
    if (futimens(temp.fd(), times) != 0) err = errno;
  }
  if (err == 0 && fsync(temp.fd()) != 0) err = errno;
  if (err == 0) err = temp.Close();
  if (err == 0) {
    if (failIfExists) {
      err = _renameNoReplace(temp.path(), target);
    } else if (rename(temp.path().c_str(), target.c_str()) != 0) {
      err = errno;
    }
  }
  if (err != 0) unlink(temp.path().c_str());
  return err;
}

}  // namespace

// ---- listing

bool DirWildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || _asciiUpper(pattern[p]) == _asciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<DirEntry> DirList(std::string_view pattern) {
  std::vector<DirEntry> result;
  const size_t sep = pattern.find_last_of("\\/");
  std::string folder;
  std::string_view wildcard;
  if (sep != std::string_view::npos) {
    folder = FileNameToPosix(pattern.substr(0, sep + 1));
    wildcard = pattern.substr(sep + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    folder = FileNameToPosix(pattern.substr(0, 2));
    wildcard = pattern.substr(2);
  } else {
    folder = ".";
    wildcard = pattern;
  }
  if (wildcard.empty()) return result;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return result;
  if (folder.back() != '/') folder += '/';
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == ".." || !DirWildcardMatch(wildcard, name)) continue;
    const std::string path = folder + std::string(name);
    struct stat st;
    if (!_statFollowing(path.c_str(), st)) continue;  // vanished while listing
    result.push_back(_entryFromStat(std::string(name), path.c_str(), st));
  }
  closedir(dir);
  std::sort(result.begin(), result.end(), _byNameNoCase);
  return result;
}

// ---- single entries

std::optional<DirEntry> DirStat(std::string_view name) {
  const std::string path = FileNameToPosix(name);
  if (path.empty()) return std::nullopt;
  struct stat st;
  if (!_statFollowing(path.c_str(), st)) return std::nullopt;
  std::string folder, base;
  _splitPath(path, folder, base);
  return _entryFromStat(base, path.c_str(), st);
}

bool DirExists(std::string_view name) { return DirStat(name).has_value(); }

bool DirIsFolder(std::string_view name) {
  const auto entry = DirStat(name);
  return entry && (entry->attributes & kFileAttrDirectory) != 0;
}

std::optional<uint64_t> DirFileSize(std::string_view name) {
  const auto entry = DirStat(name);
  if (!entry) return std::nullopt;
  return entry->size;
}

// ---- folders

std::string DirCurrent() {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

int DirChange(std::string_view name) {
  const std::string path = FileNameToPosix(name);
  if (path.empty()) return ENOENT;
  return chdir(path.c_str()) == 0 ? 0 : errno;
}

int DirMake(std::string_view name) {
  const std::string path = FileNameToPosix(name);
  if (path.empty()) return ENOENT;
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int DirMakeAll(std::string_view name) {
  const std::string path = FileNameToPosix(name);
  if (path.empty()) return ENOENT;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return ec.value();
  return DirIsFolder(path) ? 0 : ENOTDIR;
}

// ---- files

int DirFileDelete(std::string_view name) {
  const std::string path = FileNameToPosix(name);
  if (path.empty()) return ENOENT;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int DirFileRename(std::string_view from, std::string_view to, bool failIfExists) {
  const std::string source = FileNameToPosix(from);
  std::string target = FileNameToPosix(to);
  if (source.empty() || target.empty()) return ENOENT;
  if (source == target) {
    // The target found the source itself without regard to case: a change of case only,
    // so the new name is the one given for the last component.
    std::string folder, base, givenFolder, givenBase;
    _splitPath(target, folder, base);
    std::string given(to);
    std::replace(given.begin(), given.end(), '\\', '/');
    _splitPath(given, givenFolder, givenBase);
    if (givenBase == base) return 0;
    const size_t slash = target.rfind('/');
    target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + givenBase;
    return rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  if (failIfExists) return _renameNoReplace(source, target);
  return rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int DirWriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int DirFileCopy(std::string_view from, std::string_view to, bool failIfExists) {
  const std::string source = FileNameToPosix(from);
  const std::string target = _rewriteTarget(FileNameToPosix(to));
  if (source.empty() || target.empty()) return ENOENT;
  struct stat targetStat;
  if (failIfExists && lstat(target.c_str(), &targetStat) == 0) return EEXIST;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st;
  int err = fstat(in, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0) {
    auto copyBytes = [in](int out) -> int {
      std::string buffer(kCopyBufferSize, '\0');
      for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        if (n == 0) return 0;
        const int werr = DirWriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n)));
        if (werr != 0) return werr;
      }
    };
    err = _writeThenRename(target, st.st_mode & 07777, failIfExists, copyBytes, &st.st_mtim);
  }
  close(in);
  return err;
}

int DirFileReplaceWith(std::string_view name, const std::function<bool(int fd)>& writer) {
  const std::string target = _rewriteTarget(FileNameToPosix(name));
  if (target.empty()) return ENOENT;
  struct stat st;
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    mode = st.st_mode & 07777;
  } else {
    mode = kNewFileMode & ~_currentUmask();
  }
  auto write = [&writer](int fd) -> int { return writer(fd) ? 0 : ECANCELED; };
  return _writeThenRename(target, mode, false, write, nullptr);
}

int DirFileReplace(std::string_view name, std::string_view data) {
  int writeError = 0;
  const int err = DirFileReplaceWith(name, [&](int fd) {
    writeError = DirWriteAll(fd, data);
    return writeError == 0;
  });
  return err == ECANCELED && writeError != 0 ? writeError : err;
}

}  // namespace plat

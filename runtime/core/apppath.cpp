// Application paths: the executable's path, the APPPATH folders, Windows-form path splitting
// and joining, file search, folder creation, temporary file names and %NAME% expansion.
// Folders come from the identity entries of slot 0; every file access goes through platform/.
#include "runtime/core/apppath.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dir.h"
#include "platform/env.h"
#include "platform/fname.h"
#include "platform/proc.h"
#include "platform/tempfile.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"

namespace rt {

namespace {

// Environment names that expand, in the spelling looked up first.
constexpr char kEnvNames[] =
    "ALLUSERSPROFILE,APPDATA,CommonProgramFiles,HOMEDRIVE,HOMEPATH,ProgramFiles,SYSTEMDRIVE,"
    "SystemRoot,TEMP,USERPROFILE";
// Identity names: item n gives identity entry n (APNAME only the short name).
constexpr char kIdentityNames[] = "COMMANDLINE,APNAME,APDESCRIP,LANGMODULE,DOCPATH,DATAPATH,HELPPATH";
constexpr uint16_t kIdentityApName = 2;
// Items 1 to 4 of the connection line (identity entry 11).
constexpr char kDatabaseNames[] = "DATABASE_HOST,DATABASE_DBNAME,DATABASE_USER,DATABASE_PASSW";
constexpr uint16_t kConnHost = 1, kConnDatabase = 2;

constexpr char kFileExts[] = ",FD,DIR,NDX,TMP,TXT";
constexpr char kTempPrefix[] = "vn";

bool _isSep(char c) { return c == '\\' || c == '/'; }

std::string _str(StrPair p) { return std::string(StrView(p)); }

// Trimmed and unquoted: how folder and connection items are taken from their lists.
StrPair _item(StrPair list, char sep, uint16_t n) {
  return StrUnquote(StrTrim(StrListItem(list, sep, n), kTrimBoth));
}

StrPair _identity(uint16_t entry) { return DynStrGet(kSlotIdentity, entry); }

// The default folder: the first item of the default folder list.
StrPair _defaultFolder() { return _item(_identity(kIdentDefaultFolders), ',', 1); }

// An option on the command line ("/NAME=v", "/HELP") rather than a POSIX path ("/usr/bin/x"):
// after its leading '/', a '=' or ':' comes before any further '/' (or neither comes).
bool _isOption(StrPair item) {
  if (item.len == 0 || item.ptr[0] != '/') return false;
  for (uint16_t i = 1; i < item.len; i++) {
    if (item.ptr[i] == '=' || item.ptr[i] == ':') return true;
    if (item.ptr[i] == '/') return false;
  }
  return true;
}

bool _namesFolder(StrPair path) {
  for (uint16_t i = 0; i < path.len; i++) {
    if (_isSep(path.ptr[i]) || path.ptr[i] == ':') return true;
  }
  return false;
}

// One path component made of a value from outside (a host or database name): separators,
// drive colons and control bytes become '_', and so does every ".." (so "..", "a/../b" or
// "C:\x" can never lead out of the folder the component is put in).
std::string _safeComponent(StrPair value) {
  std::string s = _str(value);
  for (char& c : s) {
    if (_isSep(c) || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  for (size_t at = s.find(".."); at != std::string::npos; at = s.find("..", at)) {
    s.replace(at, 2, "__");
  }
  return s;
}

// Where the parts of a path start: drive [0, folderAt), folder [folderAt, nameAt) without the
// separator before the name (a root folder keeps its separator), name [nameAt, extAt - 1),
// extension [extAt, len) when there is a dot.
struct PathParts {
  uint16_t folderAt;
  uint16_t folderEnd;
  uint16_t nameAt;
  uint16_t dotAt;  // position of the extension's dot, or the length
};

PathParts _split(StrPair p) {
  PathParts parts{0, 0, 0, p.len};
  for (uint16_t i = 0; i < p.len; i++) {
    if (_isSep(p.ptr[i])) break;
    if (p.ptr[i] == ':') {
      parts.folderAt = static_cast<uint16_t>(i + 1);
      break;
    }
  }
  uint16_t lastSep = kNotFound;
  for (uint16_t i = parts.folderAt; i < p.len; i++) {
    if (_isSep(p.ptr[i])) lastSep = i;
  }
  if (lastSep == kNotFound) {
    parts.folderEnd = parts.folderAt;
    parts.nameAt = parts.folderAt;
  } else {
    parts.nameAt = static_cast<uint16_t>(lastSep + 1);
    // A separator right after the drive is the root: it stays with the folder.
    parts.folderEnd = lastSep == parts.folderAt ? parts.nameAt : lastSep;
  }
  for (uint16_t i = p.len; i > parts.nameAt; i--) {
    if (p.ptr[i - 1] == '.') {
      parts.dotAt = static_cast<uint16_t>(i - 1);
      break;
    }
  }
  return parts;
}

// The value of one name of an expansion; false for a name that is none of the known ones.
bool _lookup(StrPair name, std::string& value) {
  if (uint16_t type = StrListFind(_lit(kAppPathTypeNames), name, ','); type != 0) {
    value = _str(AppPath(type));
    return true;
  }
  StrPair envNames = _lit(kEnvNames);
  uint16_t env = StrListFind(envNames, name, ',');
  if (env == 0) env = StrListFind(StrCase(envNames, 1), StrCase(name, 1), ',');
  if (env != 0) {
    value = _str(SysGetEnv(StrListItem(envNames, ',', env)));
    return true;
  }
  if (uint16_t ident = StrListFind(_lit(kIdentityNames), name, ','); ident != 0) {
    StrPair entry = _identity(ident);
    if (ident == kIdentityApName) entry = StrMid(StrListItem(entry, ':', 1), 0, 2);
    value = _str(entry);
    return true;
  }
  if (uint16_t item = StrListFind(_lit(kDatabaseNames), name, ','); item != 0) {
    value = _str(StrNormalize(StrListItem(_identity(kIdentConnection), ',', item)));
    return true;
  }
  return false;
}

}  // namespace

// Executable path and APPPATH folders --------------------------------------------------------

StrPair AppExePath(uint16_t flags) {
  TmpScope scope;
  bool second = (flags & kAppExeSecondItem) != 0;
  StrPair item = _item(CmdLine(), ' ', second ? 2 : 1);
  if (second && item.len > 0 && item.ptr[0] == '/') item = kStrEmpty;
  if (!second && (_isOption(item) || !_namesFolder(item))) {
    // A program started through PATH, or a line of options only: ask the kernel instead.
    std::string self = plat::ProcSelfPath();
    item = TmpPush(StrPairOf(self));
  }
  if (flags & kAppExeFolderOnly) item = AppPathSplit(item, kPathDrive | kPathFolder);
  return scope.Keep(item);
}

StrPair AppPath(uint16_t type) {
  TmpScope scope;
  StrPair folder = kStrEmpty;
  switch (type) {
    case kAppPathRunPath:
      folder = AppExePath(kAppExeFolderOnly);
      break;
    case kAppPathDefault:
      folder = _defaultFolder();
      break;
    case kAppPathData: {
      // Installed on a high drive letter (a network drive), the data sit beside the default
      // folder; on a local drive (and on a system without drive letters) beside the documents.
      StrPair drive = AppPathSplit(AppExePath(0), kPathDrive);
      bool high = drive.len > 0 && static_cast<unsigned char>(drive.ptr[0]) >= 'F';
      folder = AppPathResolve(high ? _defaultFolder() : AppPath(kAppPathDocs), _lit("..\\data"));
      break;
    }
    case kAppPathDocs:
      folder = _identity(kIdentDocsFolder);
      if (folder.len == 0) folder = SysDirCurrent();
      break;
    case kAppPathHelp:
      folder = _identity(kIdentHelpFolder);
      if (folder.len == 0) folder = AppPathConcat(_defaultFolder(), _lit("Help"));
      break;
    case kAppPathBackup:
      folder = AppPathResolve(_identity(kIdentDocsFolder), _lit("Backups"));
      break;
    case kAppPathBackRel: {
      StrPair conn = _identity(kIdentConnection);
      std::string host = _safeComponent(_item(conn, ',', kConnHost));
      std::string db = _safeComponent(_item(conn, ',', kConnDatabase));
      folder = AppPathConcat(SysDirCurrent(), _lit("Backups"));
      folder = AppPathConcat(folder, TmpPush(StrPairOf(host)));
      folder = AppPathConcat(folder, TmpPush(StrPairOf(db)));
      break;
    }
    default:
      break;
  }
  return scope.Keep(folder);
}

StrPair AppPathJoin(StrPair name, uint16_t type) {
  TmpScope scope;
  return scope.Keep(AppPathConcat(AppPath(type), name));
}

// Splitting and joining ----------------------------------------------------------------------

StrPair AppPathConcat(StrPair folder, StrPair name) {
  if (StrIsStatus(folder)) return folder;
  if (StrIsStatus(name)) return name;
  std::string f = _str(folder), n = _str(name);
  for (char& c : f) c = c == '/' ? '\\' : c;
  for (char& c : n) c = c == '/' ? '\\' : c;
  if (!f.empty() && f.back() == '\\' && !n.empty() && n.front() == '\\') n.erase(0, 1);
  bool joiner = !f.empty() && f.back() != '\\' && !n.empty() && n.front() != '\\';
  return TmpPush(StrPairOf(f + (joiner ? "\\" : "") + n));
}

StrPair AppPathSplit(StrPair path, uint16_t parts) {
  if (StrIsStatus(path)) return path;
  PathParts p = _split(path);
  std::string out;
  if (parts & kPathDrive) out.append(path.ptr, p.folderAt);
  if (parts & kPathFolder) out.append(path.ptr + p.folderAt, p.folderEnd - p.folderAt);
  if (parts & kPathName) {
    bool sep = !out.empty() && out.back() != ':' && !_isSep(out.back());
    if (sep) out.push_back('\\');
    out.append(path.ptr + p.nameAt, p.dotAt - p.nameAt);
  }
  if ((parts & kPathExt) && p.dotAt < path.len) {
    if (!out.empty()) out.push_back('.');
    out.append(path.ptr + p.dotAt + 1, path.len - p.dotAt - 1);
  }
  return TmpPush(StrPairOf(out));
}

StrPair AppPathAddExt(StrPair path, StrPair extension) {
  if (StrIsStatus(path)) return path;
  if (StrIsStatus(extension)) return extension;
  if (path.len == 0 || extension.len == 0) return StrConcat(path, extension);
  return StrJoin(path, _lit("."), extension);
}

StrPair AppPathResolve(StrPair base, StrPair relative) {
  if (StrIsStatus(base)) return base;
  if (StrIsStatus(relative)) return relative;
  TmpScope scope;
  uint16_t ups = 0;
  uint16_t at = 0;
  while (at + 2 <= relative.len && relative.ptr[at] == '.' && relative.ptr[at + 1] == '.' &&
         (at + 2 == relative.len || _isSep(relative.ptr[at + 2]))) {
    ups++;
    at = static_cast<uint16_t>(at + 3 > relative.len ? relative.len : at + 3);
  }
  // A trailing separator ends the folder, it does not add an empty last one.
  PathParts bp = _split(base);
  if (base.len > bp.folderAt + 1 && _isSep(base.ptr[base.len - 1])) base.len--;
  for (uint16_t i = 0; i < ups; i++) base = AppPathSplit(base, kPathDrive | kPathFolder);
  StrPair joined = AppPathConcat(base, StrMid(relative, at, 0xFFFF));
  if (StrIsStatus(joined)) return scope.Keep(joined);
  std::string s = _str(joined);
  for (size_t pos = s.find("\\.\\"); pos != std::string::npos; pos = s.find("\\.\\", pos)) {
    s.erase(pos, 2);
  }
  return scope.Keep(StrPairOf(s));
}

// Files and folders ----------------------------------------------------------------------------

StrPair AppFileSearch(StrPair folders, StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return kStrEmpty;
  uint16_t m = TmpMark(kTmpCurrent);
  auto isFile = [](StrPair p) {
    std::string_view v = StrView(p);
    return plat::DirExists(v) && !plat::DirIsFolder(v);
  };
  if (isFile(name)) return TmpReturn(m, name);
  uint16_t count = StrIsStatus(folders) ? 0 : StrListCount(folders, ',');
  for (uint16_t i = 1; i <= count; i++) {
    StrPair folder = _item(folders, ',', i);
    if (folder.len == 0) continue;
    StrPair candidate = AppPathConcat(folder, name);
    if (!StrIsStatus(candidate) && isFile(candidate)) return TmpReturn(m, candidate);
  }
  TmpMark(m);
  return kStrEmpty;
}

Status AppMakeDirs(StrPair path) {
  if (StrIsStatus(path)) return StrStatus(path);
  TmpScope scope;
  PathParts p = _split(path);
  bool hasFolder = p.folderEnd > p.folderAt;
  if (!hasFolder) return ErrIncidentNote(kStatusDataError, path, false);
  int err = plat::DirMakeAll(StrView(path));
  return err == 0 ? kStatusOk : kStatusDiskIo;
}

StrPair AppTempFileName(StrPair extension) {
  TmpScope scope;
  std::string folder = plat::FileNameToPosix(StrView(SysGetEnv(_lit("TEMP"))));
  plat::TempFile file = plat::TempFileCreate(kTempPrefix, StrView(extension), folder);
  if (!file.valid()) return scope.Keep(StrMake(nullptr, kStatusFileNotFound));
  std::string name = file.path();
  file.Close();
  return scope.Keep(StrPairOf(name));
}

StrPair AppFileExt(uint16_t kind) {
  StrPair ext = StrListItem(_lit(kFileExts), ',', kind & 0x7F);
  return (kind & 0x80) ? StrCase(ext, 0) : ext;
}

// Expansion of %NAME% -------------------------------------------------------------------------

StrPair AppPathExpand(StrPair text) { return AppPathExpandMode(text, kExpandPlain); }

StrPair AppPathExpandMode(StrPair text, uint16_t mode) {
  if (StrIsStatus(text)) return text;
  uint16_t m = TmpMark(kTmpCurrent);
  std::string_view t = StrView(text);
  std::string out;
  size_t i = 0;
  while (i < t.size()) {
    size_t open = t.find('%', i);
    size_t close = open == std::string_view::npos ? open : t.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(t.substr(i));
      break;
    }
    out.append(t.substr(i, open - i));
    if (close == open + 1) {  // "%%" names nothing: kept as written
      out.append("%%");
    } else {
      StrPair name = StrMid(text, static_cast<int32_t>(open + 1), static_cast<uint16_t>(close - open - 1));
      uint16_t inner = TmpMark(kTmpCurrent);
      std::string value;
      _lookup(name, value);  // an unknown name expands to nothing
      TmpMark(inner);
      out.append(mode == kExpandShell ? plat::ProcShellQuote(value) : value);
    }
    i = close + 1;
  }
  return TmpReturn(m, StrPairOf(out));
}

}  // namespace rt

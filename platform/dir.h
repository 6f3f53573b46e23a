// Folders and whole files: wildcard listings, directory entries, the current folder, folder
// creation, delete, rename, copy and whole-file replacement. Owns no state.
// Every name is a Windows-form name (or a POSIX path) and goes through FileNameToPosix;
// results that fail give the errno value (0 is success), never an exception.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Attribute bits of a directory entry, with the values the runtime tests.
constexpr uint32_t kFileAttrReadOnly = 0x01;   // no write permission bit applies to us
constexpr uint32_t kFileAttrDirectory = 0x10;  // a folder

// One directory entry. Times are seconds since the epoch (time_t widened to 64 bits);
// there is no birth time on every file system, so "creation" is the status-change time.
struct DirEntry {
  std::string name;  // without folder, bytes as on disk
  uint64_t size = 0;
  int64_t creationTime = 0;
  int64_t accessTime = 0;
  int64_t writeTime = 0;
  uint32_t attributes = 0;
};

// Windows wildcard match of one name, without regard to ASCII letter case: '*' any run
// of bytes, '?' exactly one byte, and "*.*" every name (also names without a dot).
bool DirWildcardMatch(std::string_view pattern, std::string_view name);

// The entries of a folder matching the last component of pattern ("C:\DATA\??DICC.DAT",
// "VN_LANG_*.MSJ", "..\APPS\*.*"), folders included, "." and ".." left out, sorted by
// name without regard to case (ties in byte order) so that results never depend on the
// folder's own order. Empty when nothing matches or the folder cannot be read.
std::vector<DirEntry> DirList(std::string_view pattern);

// The directory entry of one name (links followed; a dangling link describes itself).
std::optional<DirEntry> DirStat(std::string_view name);

bool DirExists(std::string_view name);          // any entry: file or folder
bool DirIsFolder(std::string_view name);
std::optional<uint64_t> DirFileSize(std::string_view name);

// The current folder as a POSIX path; "" when it cannot be read.
std::string DirCurrent();
int DirChange(std::string_view name);

// One folder (EEXIST when it is there already), or a folder and its missing parents
// (0 when it is there already).
int DirMake(std::string_view name);
int DirMakeAll(std::string_view name);

// Deletes a file (not a folder).
int DirFileDelete(std::string_view name);

// Renames a file or folder. With failIfExists the rename is refused with EEXIST when the
// target exists, atomically (no window in which a file appearing at the target is lost);
// without it an existing target file is replaced.
int DirFileRename(std::string_view from, std::string_view to, bool failIfExists);

// Copies a file's bytes, permission bits and write time. The copy is written to a
// temporary file in the target's folder and renamed into place, so a reader never sees a
// half-written target and a failed copy leaves the old target as it was. With failIfExists
// an existing target gives EEXIST and is left alone.
int DirFileCopy(std::string_view from, std::string_view to, bool failIfExists);

// Rewrites a whole file: writer fills a new temporary file in the same folder (through
// the descriptor it is given; returning false abandons the rewrite), which is flushed to
// disk and renamed over name. The old file is never deleted first, so any failure leaves it
// intact. A replaced file keeps its permission bits; a new one gets 0666 less the umask.
// A writer that returns false gives ECANCELED.
int DirFileReplaceWith(std::string_view name, const std::function<bool(int fd)>& writer);
int DirFileReplace(std::string_view name, std::string_view data);

// Writes all of data to a descriptor, resuming short writes; 0 or the errno.
int DirWriteAll(int fd, std::string_view data);

}  // namespace plat

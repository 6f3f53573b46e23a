// Application paths: the executable's path, the named application folders (APPPATH types),
// splitting and joining Windows-form paths, file search along folder lists, and the expansion
// of %NAME% in texts. Owns no state: folders come from the identity entries of slot 0.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// APPPATH types, numbered as items of kAppPathTypeNames.
enum AppPathType : uint16_t {
  kAppPathRunPath = 1,  // drive and folder of the executable
  kAppPathDefault = 2,  // the default folder (first item of identity entry 5)
  kAppPathData = 3,     // "..\data" beside the default or the documents folder
  kAppPathDocs = 4,     // identity entry 6, else the current folder
  kAppPathHelp = 5,     // identity entry 7, else "Help" under the default folder
  kAppPathBackup = 6,   // "Backups" against identity entry 6
  kAppPathBackRel = 7,  // current folder \ Backups \ database host \ database name
};
inline constexpr const char kAppPathTypeNames[] =
    "APPPATH_RUNPATH,APPPATH_DEFAULT,APPPATH_DATA,APPPATH_DOCS,APPPATH_HELP,APPPATH_BACKUP,"
    "APPPATH_BACKREL";
inline constexpr uint16_t kAppPathTypeCount = 7;

// AppExePath flags.
inline constexpr uint16_t kAppExeSecondItem = 1;  // item 2 of the command line instead of 1
inline constexpr uint16_t kAppExeFolderOnly = 2;  // only its drive and folder

// AppPathSplit parts.
inline constexpr uint16_t kPathDrive = 1, kPathFolder = 2, kPathName = 4, kPathExt = 8;

// AppPathExpand modes.
inline constexpr uint16_t kExpandPlain = 0;
inline constexpr uint16_t kExpandShell = 1;  // every inserted value quoted for /bin/sh

// Item 1 (or, with kAppExeSecondItem, item 2) of the stored command line split at blanks,
// trimmed and unquoted; item 2 is "" when it is an option ('/'). Item 1 that names no folder
// (a program found along PATH) is the running executable's own path. With kAppExeFolderOnly
// only its drive and folder. Temporary.
StrPair AppExePath(uint16_t flags);

// The folder of an APPPATH type; "" for an unknown type. Temporary.
StrPair AppPath(uint16_t type);
// AppPathConcat(AppPath(type), name).
StrPair AppPathJoin(StrPair name, uint16_t type);

// folder and name with '/' turned into '\', joined by exactly one '\' (none is added when
// folder is empty or ends with '\', or name is empty or starts with '\'). Temporary.
StrPair AppPathConcat(StrPair folder, StrPair name);
// The parts chosen by kPathDrive, kPathFolder, kPathName and kPathExt, joined back. The drive
// runs to a first ':' that stands before any separator; '\' and '/' both separate folders; a
// folder right under the root keeps its root ("C:\x" has the folder "\"). Temporary.
StrPair AppPathSplit(StrPair path, uint16_t parts);
// path, '.' and extension (no '.' when either is empty). Temporary.
StrPair AppPathAddExt(StrPair path, StrPair extension);
// Each leading ".." item of relative takes the last folder off base; the rest is joined to
// base and "\.\" becomes "\". Temporary.
StrPair AppPathResolve(StrPair base, StrPair relative);

// name when such a file exists, else the first folder of the comma list folders holding it,
// joined with name; "" when none. Temporary.
StrPair AppFileSearch(StrPair folders, StrPair name);
// Creates the folder path and its missing parents: 0; 163 (path as the incidents text) when
// path has no folder part; 130 when a folder cannot be created.
Status AppMakeDirs(StrPair path);
// The name of a new, empty temporary file with extension in the folder of TEMP, created
// exclusively (mode 0600) so that no planted file or link is reused; the status pair 164 when
// it cannot be created. Temporary.
StrPair AppTempFileName(StrPair extension);
// Item kind (bits 0 to 6) of ",FD,DIR,NDX,TMP,TXT"; bit 0x80 gives it in lower case.
StrPair AppFileExt(uint16_t kind);

// text with every %NAME% group replaced, in one left-to-right pass that never looks again at
// what it inserted (a value holding its own %NAME% cannot loop). Names are looked up as APPPATH
// names, the Windows environment names (as written, then in any case), the identity names
// COMMANDLINE to HELPPATH and DATABASE_HOST to DATABASE_PASSW; any other name gives "". "%%" and
// a '%' without a closing one are kept as they are. Temporary.
StrPair AppPathExpand(StrPair text);
// AppPathExpand in a mode: kExpandShell quotes every inserted value for /bin/sh, for texts that
// will run as a shell command.
StrPair AppPathExpandMode(StrPair text, uint16_t mode);

}  // namespace rt

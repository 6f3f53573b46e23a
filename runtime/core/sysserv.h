// System services over the platform layer: environment, current folder, file listings and
// file times, temporary names, commands run hidden (output captured) or plainly, document
// viewers, registry values and the time of day. Owns the process-wide millisecond timer.
#pragma once
#include <cstdint>

#include "platform/dir.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kSysFailed = 0xFFFF;         // answer of the 0-or-failure services
inline constexpr uint16_t kSysDirCurrentMax = 384;     // longest current folder answered
inline constexpr uint16_t kSysRunChunk = 1024;         // bytes handed to a chunk handler at once
inline constexpr uint16_t kRegValueMax = 1024;         // longest registry value read
inline constexpr uint32_t kSysDayMs = 86400000;

// Environment and folders ------------------------------------------------------------

// The variable's value (the Windows names of the platform answered from Linux when unset);
// "" when unset. Temporary.
StrPair SysGetEnv(StrPair name);
uint16_t SysDirChange(StrPair path);  // 0, or kSysFailed
// The current folder; "" when it cannot be read or is longer than kSysDirCurrentMax.
StrPair SysDirCurrent();
uint16_t SysMakeDir(StrPair path);  // one folder; 0, or kSysFailed

// Files ----------------------------------------------------------------------------------

// The names (without folder, sorted) of the entries matching a wildcard pattern, separated by
// NUL bytes; the status pair 164 when none matches.
StrPair SysFilesList(StrPair pattern);
// The directory entry of the first match of a name or pattern; 164 when none.
Status SysFileFind(StrPair name, plat::DirEntry* entry);
uint64_t SysFileSize(StrPair name);  // 0 when not found
// The attribute bits (plat::kFileAttr...) of the first entry matching a name or pattern; 164
// when none matches.
uint32_t SysFileAttr(StrPair name);

enum SysFileTimeWhich : uint16_t { kSysTimeCreation = 0, kSysTimeAccess = 1, kSysTimeWrite = 2 };
enum SysFileTimeForm : uint16_t { kSysTimeDayMs = 0, kSysTimeDate = 1 };
// A file time as milliseconds of the (local) day or as the number YYYYMMDD; 0 when not found.
uint32_t SysFileTime(StrPair name, uint16_t which, uint16_t form);

// Temporary names ---------------------------------------------------------------------------

// A new unique name (letters and digits, no dots, no folder). The file of that name is created
// in the temporary folder, empty and exclusively, and left there for the caller, who deletes it
// when done; the status pair 164 when it cannot be created. Temporary.
StrPair SysTempName();
// A unique name with extension in the current folder. The file is created there at once,
// empty and exclusively, so no file or link planted at a guessed name is ever reused; the
// caller opens it by the answered name. The status pair 164 when it cannot be created.
StrPair SysTempFile(StrPair extension);

// Commands ----------------------------------------------------------------------------------

// Receives the output of a hidden command, at most kSysRunChunk bytes at a time; a non-zero
// answer stops the run.
using SysChunkFn = Status (*)(void* sink, const char* chunk, uint16_t length);

// Runs a command line (program and arguments separated by blanks; an argument in quotes may
// hold blanks) without a window and without a shell, standard input empty, standard output and
// error handed to chunkHandler as they come. Waits for the program. Answers the handler's last
// result (0 when it never stopped the run), or 164 when the program cannot be started.
Status SysRunHidden(StrPair command, void* sink, SysChunkFn chunkHandler);
// SysRunHidden collecting the whole output as one temporary text in *out (cut at 65535 bytes,
// with status 146 then).
Status SysRunCapture(StrPair command, StrPair* out);
// Starts a command line (split as above) without waiting and without capturing, detached:
// never left a zombie of ours and not ended with this program; 0, or kSysFailed when it
// cannot start.
uint16_t SysRunCommand(StrPair command);

// Viewers --------------------------------------------------------------------------------------

enum SysViewer : uint16_t {
  kViewerText = 1,
  kViewerBrowser = 2,
  kViewerPdf = 3,
  kViewerWordPad = 4,
  kViewerOffice = 5,
};
inline constexpr uint16_t kViewerCount = 5;

// The command of viewer n as one text: the platform's configured command, a word holding
// blanks enclosed in double quotes; "" for a number outside 1 to 5. Temporary.
StrPair SysViewerPath(uint16_t n);
// Starts viewer n with document as one argument (a name with blanks stays whole); 0, or
// kSysFailed when the viewer is unknown or cannot start.
uint16_t SysDocumentOpen(uint16_t n, StrPair document);

// Registry ----------------------------------------------------------------------------------

inline constexpr const char kRegRootNames[] =
    "HKEY_CLASSES_ROOT,HKEY_CURRENT_CONFIG,HKEY_CURRENT_USER,HKEY_LOCAL_MACHINE,HKEY_USERS";
// 1-based position of a root name (the text's first '\'-separated item); 0 when unknown.
uint16_t RegRootIndex(StrPair text);
// The value named by "ROOT\key\path\value" ("ROOT\key\path\" names the key's default value),
// at most kRegValueMax bytes; "" when the root, key or value cannot be read. Temporary.
StrPair RegValueRead(StrPair text);

// Time ----------------------------------------------------------------------------------------

// Milliseconds since the last restart of the process-wide timer (a monotonic clock); restart 1
// restarts it first.
uint32_t SysTimerMs(uint16_t restart);
// Restarts the timer and waits until ms have passed (sleeping, not spinning).
void SysWaitMs(uint32_t ms);
uint32_t SysTimeOfDayMs();  // local time of day in whole seconds, as milliseconds
// The local time of day of a platform time value (seconds since the epoch), in milliseconds;
// 0 for a negative value.
uint32_t SysTimeToDayMs(int64_t time);
// end - start, plus a day when negative (the end is past midnight).
int32_t SysTimeDiffMs(int32_t start, int32_t end);

inline constexpr uint16_t kTimeColons = 1, kTimeSeconds = 2, kTimeMillis = 4;
// "HH:MM" (1), "HH:MM:SS" (3), "HH:MM:SS.mmm" (7), "HHMMSS.mmm" (6) and so on. Temporary.
StrPair SysTimeText(uint32_t ms, uint16_t flags);
// Milliseconds of "[[h:]m:]s[.fff]"; the current time of day when nothing stands before '.'.
int32_t SysTimeParse(StrPair text);

// 10 to the power n in 16 bits (wrapping past 10000); 1 for n of 0 or less.
uint16_t NumPow10(int16_t n);

}  // namespace rt

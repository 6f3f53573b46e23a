// System services over the platform layer: environment, folders, listings and file times,
// temporary names, commands, viewers, registry values and the time of day.
// Owns the process-wide millisecond timer.
#include "runtime/core/sysserv.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dir.h"
#include "platform/env.h"
#include "platform/proc.h"
#include "platform/registry.h"
#include "platform/tempfile.h"
#include "platform/viewer.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace rt {

namespace {

// The longest text a 16-bit pair length can carry; SysRunCapture cuts collected output to it
// before making a pair.
constexpr uint32_t kMaxText = 0xFFFF;
constexpr char kTempPrefix[] = "vn";

// Start of the process-wide timer on the monotonic clock; set at the first use.
int64_t gTimerStart = -1;

// Fractions of a second play no part, so the answer is a multiple of 1000: 01:02:03 gives 3600000
// + 120000 + 3000 = 3723000.
uint32_t _dayMs(const plat::LocalDateTime& t) {
  return static_cast<uint32_t>(t.hour) * 3600000u + static_cast<uint32_t>(t.minute) * 60000u +
         static_cast<uint32_t>(t.second) * 1000u;
}

}  // namespace

// Environment and folders ------------------------------------------------------------

StrPair SysGetEnv(StrPair name) {
  // The length of a status pair is a code, not a byte count, so such a pair must be turned away
  // before its text is used.
  if (StrIsStatus(name) || name.len == 0) return kStrEmpty;
  return TmpPush(StrPairOf(plat::EnvGet(StrView(name))));
}

uint16_t SysDirChange(StrPair path) {
  if (StrIsStatus(path) || path.len == 0) return kSysFailed;
  return plat::DirChange(StrView(path)) == 0 ? 0 : kSysFailed;
}

StrPair SysDirCurrent() {
  std::string cwd = plat::DirCurrent();
  // A folder that is too long is answered as "" and not cut, because a shortened path would name a
  // different folder.
  if (cwd.empty() || cwd.size() > kSysDirCurrentMax) return kStrEmpty;
  return TmpPush(StrPairOf(cwd));
}

uint16_t SysMakeDir(StrPair path) {
  if (StrIsStatus(path) || path.len == 0) return kSysFailed;
  return plat::DirMake(StrView(path)) == 0 ? 0 : kSysFailed;
}

// Files ----------------------------------------------------------------------------------

StrPair SysFilesList(StrPair pattern) {
  if (StrIsStatus(pattern)) return pattern;
  std::vector<plat::DirEntry> entries = plat::DirList(StrView(pattern));
  if (entries.empty()) return StrMake(nullptr, kStatusFileNotFound);
  std::string names;
  for (const plat::DirEntry& e : entries) {
    // The separator goes before each name but the first, so the list has no trailing NUL that
    // would read as an empty last name.
    if (!names.empty()) names.push_back('\0');
    names.append(e.name);
  }
  return TmpPush(StrPairOf(names));
}

// The lookup shared by the size, attribute and time services. *entry is written only on a match,
// and a null entry serves callers that only ask whether something matches.
Status SysFileFind(StrPair name, plat::DirEntry* entry) {
  if (StrIsStatus(name) || name.len == 0) return kStatusFileNotFound;
  std::vector<plat::DirEntry> entries = plat::DirList(StrView(name));
  if (entries.empty()) return kStatusFileNotFound;
  if (entry != nullptr) *entry = std::move(entries.front());
  return kStatusOk;
}

uint64_t SysFileSize(StrPair name) {
  plat::DirEntry entry;
  // An empty file and a missing one both answer 0; use SysFileFind where the difference matters.
  return SysFileFind(name, &entry) == kStatusOk ? entry.size : 0;
}

uint32_t SysFileAttr(StrPair name) {
  plat::DirEntry entry;
  const Status st = SysFileFind(name, &entry);
  return st != kStatusOk ? st : entry.attributes;
}

uint32_t SysFileTime(StrPair name, uint16_t which, uint16_t form) {
  plat::DirEntry entry;
  if (SysFileFind(name, &entry) != kStatusOk) return 0;
  // Any value of which other than creation and access selects the write time, so an unknown
  // selector is not an error.
  int64_t t = which == kSysTimeCreation ? entry.creationTime
              : which == kSysTimeAccess ? entry.accessTime
                                        : entry.writeTime;
  plat::LocalDateTime local = plat::ClockLocal(t);
  if (form == kSysTimeDate) {
    // Decimal packing keeps dates in calendar order when compared as numbers: 7 March 2024 becomes
    // 20240307.
    return static_cast<uint32_t>(local.year * 10000 + local.month * 100 + local.day);
  }
  return _dayMs(local);
}

// Temporary names ---------------------------------------------------------------------------

StrPair SysTempName() {
  // The platform hands out unique names only by creating the file, and the file is kept (empty,
  // private) so that the name stays this process's: a name whose file was let go again could be
  // taken, or planted as a link, by anyone before its user comes back to it.
  plat::TempFile file = plat::TempFileCreate(kTempPrefix);
  if (!file.valid()) return StrMake(nullptr, kStatusFileNotFound);
  std::string path = file.path();
  file.Close();
  // Only the part after the last slash is answered. Without a slash, rfind gives npos, and adding
  // 1 wraps to 0, which keeps the whole path.
  return TmpPush(StrPairOf(path.substr(path.rfind('/') + 1)));
}

StrPair SysTempFile(StrPair extension) {
  if (StrIsStatus(extension)) return extension;
  // The "." places the file in the current folder, so the bare name answered below finds it only
  // while that folder stays current.
  plat::TempFile file = plat::TempFileCreate(kTempPrefix, StrView(extension), ".");
  if (!file.valid()) return StrMake(nullptr, kStatusFileNotFound);
  std::string path = file.path();
  file.Close();
  return TmpPush(StrPairOf(path.substr(path.rfind('/') + 1)));
}

// Commands ----------------------------------------------------------------------------------

Status SysRunHidden(StrPair command, void* sink, SysChunkFn chunkHandler) {
  if (StrIsStatus(command)) return StrStatus(command);
  std::vector<std::string> argv = plat::ProcArgsSplit(StrView(command));
  if (argv.empty()) return kStatusFileNotFound;
  Status last = kStatusOk;
  auto onChunk = [&](std::string_view chunk) {
    // The platform's chunks are never larger than ours; split anyway so the limit holds.
    while (!chunk.empty() && last == kStatusOk) {
      // A chunk of 2500 bytes reaches the handler as 1024, 1024 and 452; the limit also keeps n
      // within the handler's 16-bit length.
      size_t n = chunk.size() < kSysRunChunk ? chunk.size() : kSysRunChunk;
      // Without a handler the output is discarded and the program runs on.
      last = chunkHandler ? chunkHandler(sink, chunk.data(), static_cast<uint16_t>(n)) : kStatusOk;
      chunk.remove_prefix(n);
    }
    // True asks the platform to stop; last keeps the handler's status for the answer after the
    // run.
    return last != kStatusOk;
  };
  int err = plat::ProcRunHidden(argv, onChunk);
  if (err != 0) return kStatusFileNotFound;
  return last;
}

Status SysRunCapture(StrPair command, StrPair* out) {
  std::string collected;
  // The lambda captures nothing so that it converts to the plain function pointer SysChunkFn; the
  // string travels through sink instead.
  auto append = [](void* sink, const char* chunk, uint16_t length) -> Status {
    static_cast<std::string*>(sink)->append(chunk, length);
    return kStatusOk;
  };
  Status s = SysRunHidden(command, &collected, append);
  Status cut = kStatusOk;
  if (collected.size() > kMaxText) {
    collected.resize(kMaxText);
    cut = kStatusStringTooLong;
  }
  // *out is set whatever the run's status was, so output gathered before a failure is still handed
  // over.
  if (out != nullptr) *out = TmpPush(StrPairOf(collected));
  // A failure of the run outranks the report that the text was cut.
  return s != kStatusOk ? s : cut;
}

uint16_t SysRunCommand(StrPair command) {
  if (StrIsStatus(command)) return kSysFailed;
  std::vector<std::string> argv = plat::ProcArgsSplit(StrView(command));
  if (argv.empty()) return kSysFailed;
  // Detached: never left a zombie of ours, and never killed when this program ends.
  return plat::ProcStartDetached(argv) == 0 ? 0 : kSysFailed;
}

// Viewers --------------------------------------------------------------------------------------

StrPair SysViewerPath(uint16_t n) {
  std::vector<std::string> words = plat::ViewerCommand(n);
  std::string command;
  for (const std::string& w : words) {
    if (!command.empty()) command.push_back(' ');
    // A word with blanks goes in double quotes, so the command splits back into the same words.
    bool quote = w.find_first_of(" \t") != std::string::npos;
    command.append(quote ? "\"" + w + "\"" : w);
  }
  return TmpPush(StrPairOf(command));
}

uint16_t SysDocumentOpen(uint16_t n, StrPair document) {
  if (StrIsStatus(document) || n < 1 || n > kViewerCount) return kSysFailed;
  // The document is one argument of the viewer, whatever blanks it holds.
  return plat::ViewerOpen(n, StrView(document)) == 0 ? 0 : kSysFailed;
}

// Registry ----------------------------------------------------------------------------------

uint16_t RegRootIndex(StrPair text) {
  if (StrIsStatus(text)) return 0;
  StrPair root = StrListItem(text, '\\', 1);
  std::string_view name = plat::RegistryRootName(StrView(root));
  if (name.empty()) return 0;
  // The answer is the position in kRegRootNames, so the order of that list matters:
  // HKEY_CURRENT_USER gives 3. RegValueRead turns the number back into a name through the same
  // list.
  return StrListFind(StrFromText(kRegRootNames),
                     StrMake(name.data(), static_cast<uint16_t>(name.size())), ',');
}

StrPair RegValueRead(StrPair text) {
  if (StrIsStatus(text)) return kStrEmpty;
  uint16_t root = RegRootIndex(text);
  if (root == 0) return kStrEmpty;  // an unknown root opens no key
  std::string_view t = StrView(text);
  size_t first = t.find('\\');
  size_t last = t.rfind('\\');
  // For "HKEY_USERS\a\b\v" the backslashes found are at 10 and 14, giving the key path "a\b" and
  // the value name "v". With a single backslash the length last - first - 1 would wrap to the
  // maximum and take the value name as the key path, hence the separate case.
  std::string_view keyPath = first == last ? std::string_view() : t.substr(first + 1, last - first - 1);
  std::string_view valueName = first == std::string_view::npos ? std::string_view() : t.substr(last + 1);
  std::optional<std::string> value = plat::RegistryRead(
      StrView(StrListItem(StrFromText(kRegRootNames), ',', root)), keyPath, valueName);
  if (!value) return kStrEmpty;
  if (value->size() > kRegValueMax) value->resize(kRegValueMax);
  return TmpPush(StrPairOf(*value));
}

// Time ----------------------------------------------------------------------------------------

uint32_t SysTimerMs(uint16_t restart) {
  int64_t now = plat::ClockMonotonicMs();
  // The first call starts the timer even when restart is 0, and so answers 0.
  if (restart == 1 || gTimerStart < 0) gTimerStart = now;
  return static_cast<uint32_t>(now - gTimerStart);
}

void SysWaitMs(uint32_t ms) {
  // The timer is shared by the whole process, so a wait, even of 0 ms, resets any measurement a
  // caller has running through SysTimerMs.
  SysTimerMs(1);
  // Elapsed time is read again after each sleep, so a sleep that ends early is followed by another
  // for the remainder. The loop condition keeps ms - elapsed from wrapping below zero.
  for (uint32_t elapsed = 0; elapsed < ms; elapsed = SysTimerMs(0)) {
    plat::ClockSleepMs(static_cast<int64_t>(ms - elapsed));
  }
}

uint32_t SysTimeOfDayMs() { return _dayMs(plat::ClockNow()); }

uint32_t SysTimeToDayMs(int64_t time) {
  if (time < 0) return 0;
  return _dayMs(plat::ClockLocal(time));
}

int32_t SysTimeDiffMs(int32_t start, int32_t end) {
  // Widened to 64 bits so that the subtraction cannot overflow. From 82800000 (23:00) to 3600000
  // (01:00) gives -79200000, and the added day makes it 7200000, two hours.
  int64_t diff = static_cast<int64_t>(end) - start;
  if (diff < 0) diff += kSysDayMs;
  return static_cast<int32_t>(diff);
}

StrPair SysTimeText(uint32_t ms, uint16_t flags) {
  char buf[32];
  // Hours wrap at 100, not at 24, which keeps the field at two digits and the lengths chosen below
  // valid.
  unsigned h = (ms / 3600000u) % 100u, m = (ms / 60000u) % 60u, s = (ms / 1000u) % 60u,
           f = ms % 1000u;
  bool colons = (flags & kTimeColons) != 0;
  int full = std::snprintf(buf, sizeof buf, colons ? "%02u:%02u:%02u.%03u" : "%02u%02u%02u.%03u",
                           h, m, s, f);
  // The full text is always formatted and then cut to a prefix. For 3723004 ms, flags 1 keep 5
  // characters, "01:02", and flags 7 keep 8 + 4, "01:02:03.004".
  uint16_t len = colons ? 5 : 4;
  if (flags & kTimeSeconds) len = colons ? 8 : 6;
  if (flags & kTimeMillis) len = static_cast<uint16_t>(len + 4);
  if (full < 0) return StrMake(nullptr, kStatusFormatFailure);
  if (len > full) len = static_cast<uint16_t>(full);
  return TmpPush(StrMake(buf, len));
}

int32_t SysTimeParse(StrPair text) {
  if (StrIsStatus(text)) return 0;
  uint16_t dot = StrFindChar(text, '.', kQuotePlain);
  StrPair before = dot == kNotFound ? text : StrMid(text, 0, dot);
  // A text such as ".5" takes this path too, and its fraction is then ignored.
  if (before.len == 0) return static_cast<int32_t>(SysTimeOfDayMs());
  int64_t ms = 0;
  if (dot != kNotFound) {
    // Up to three digits of fraction, scaled to milliseconds ("5" is 500, "05" is 50).
    int32_t scale = 100;
    for (uint16_t i = static_cast<uint16_t>(dot + 1); i < text.len && scale > 0; i++) {
      char c = text.ptr[i];
      if (c < '0' || c > '9') break;
      ms += (c - '0') * scale;
      scale /= 10;
    }
  }
  uint16_t parts = StrListCount(before, ':');
  if (parts > 3) return static_cast<int32_t>(ms);  // no reading of four or more parts counts
  static constexpr int64_t kUnit[3] = {3600000, 60000, 1000};
  for (uint16_t i = 1; i <= parts; i++) {
    // Units are aligned to the right, so the last part is always seconds. "2:30" has two parts,
    // which use indexes 1 and 2: 2 * 60000 + 30 * 1000 = 150000. More than three parts would make
    // the index negative, which the check above prevents.
    ms += StrToInt(StrListItem(before, ':', i)) * kUnit[3 - parts + i - 1];
  }
  return static_cast<int32_t>(ms);
}

uint16_t NumPow10(int16_t n) {
  uint16_t v = 1;
  // Each step is cut to 16 bits, so n = 5 gives 100000 - 65536 = 34464.
  for (int16_t i = 0; i < n; i++) v = static_cast<uint16_t>(v * 10u);
  return v;
}

}  // namespace rt

// Messages: texts by code from the loaded message file or the built-in tables, the languages,
// the standard message boxes, the log file and the assertion. Owns the loaded message file:
// its texts back to back in runtime-text slot 9 entry 2, the code range and the end offset of
// every code's text, and whether the file was tried.
#include "runtime/core/msg.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dir.h"
#include "platform/msgbox.h"
#include "platform/winqueue.h"
#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

enum class MsgFileState : uint8_t { kNotTried, kTried, kLoaded };

// The loaded message file: the texts of codes first..last end at ends[code - first] within
// slot 9 entry 2; a code missing from the file ends where its predecessor ends (empty text).
struct MsgFile {
  MsgFileState state = MsgFileState::kNotTried;
  uint16_t first = 0;
  uint16_t last = 0;
  std::array<uint16_t, kMsgFileMaxLines> ends{};
};

MsgFile gFile;

// Codes whose text must never be empty: the locale formats are built from them.
constexpr uint16_t kCodeNumberFormats = 19;
constexpr uint16_t kCodeMonthNames = 117;
constexpr char kCodeYesNo[] = "0011";

// The file's lines into the line queue (slot 37). It stops after the limit of a
// message file, so an oversized file is known as such without filling the string slots.
Status _readLines(StrPair name) {
  Status status = DynStrClear(kSlotFileLines);
  if (status != kStatusOk) return status;
  uint16_t h = StreamOpen(name, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
  if (h >= kStatusFatal) return h;
  uint16_t m = TmpMark(kTmpCurrent);
  for (uint16_t n = 0; n < kMsgFileMaxLines; ++n) {
    StrPair line = StreamReadLine(h, kStreamHere, kStreamLine);
    if (StrIsStatus(line)) {
      if (line.len != kStatusDiskIo) status = line.len;
      break;
    }
    status = DynStrPush(kSlotFileLines, line);
    TmpMark(m);
    if (status != kStatusOk) break;
  }
  StreamClose(h);
  return status;
}

// The message file of the language (any language before one is set) in the default folder.
StrPair _msgFileName() {
  TmpScope scope;
  StrPair language = DynStrGet(kSlotIdentity, kIdentLanguage);
  StrPair pattern = StrFormat(15, _lit(kMsgFilePattern), {language.len != 0 ? language : _lit("*")});
  if (StrIsStatus(pattern)) return scope.Keep(kStrEmpty);
  StrPair full = AppPathJoin(pattern, kAppPathDefault);
  if (StrIsStatus(full)) return scope.Keep(kStrEmpty);
  for (const plat::DirEntry& entry : plat::DirList(StrView(full))) {
    if (entry.attributes & plat::kFileAttrDirectory) continue;
    if (entry.name.size() > 0xFFFF) continue;
    StrPair folder = AppPathSplit(full, kPathDrive | kPathFolder);
    StrPair name{entry.name.data(), static_cast<uint16_t>(entry.name.size())};
    return scope.Keep(AppPathConcat(folder, name));
  }
  return scope.Keep(kStrEmpty);
}

void _msgFileLoad() {
  gFile = MsgFile{};
  gFile.state = MsgFileState::kTried;
  MsgFile file;
  std::string texts;
  bool any = false;
  bool fits = true;
  {
    TmpScope scope;
    StrPair name = _msgFileName();
    if (name.len == 0 || StrIsStatus(name)) return;
    Status status = _readLines(name);
    uint16_t count = DynStrCount(kSlotFileLines);
    if (status != kStatusOk || count >= kMsgFileMaxLines) {
      DynStrClear(kSlotFileLines);
      return;
    }

    const StrPair lineBreak = _lit("\\n");
    const StrPair crLf = _lit("\r\n");
    while (DynStrCount(kSlotFileLines) != 0) {
      TmpScope lineScope;
      StrPair line = TmpPush(DynStrTop(kSlotFileLines));
      DynStrPop(kSlotFileLines);
      if (StrIsStatus(line)) {
        fits = false;
        continue;
      }
      int16_t code = StrToInt(StrMid(line, 0, 4));
      // Codes ascend within 256 numbers of the first; a line that breaks that order would
      // overwrite the ends of texts already stored, so it is left out.
      bool usable = code > 0 && (!any || (code > file.last && code - file.first < kMsgFileMaxLines));
      if (!usable) continue;
      StrPair text = StrReplaceAll(StrMid(line, 5, 0xFFFF), lineBreak, crLf, kQuotePlain);
      if (StrIsStatus(text) || texts.size() + text.len > 0xFFFF) {
        fits = false;
        continue;
      }
      if (!any) {
        file.first = static_cast<uint16_t>(code);
        file.last = file.first;
        any = true;
      }
      auto end = static_cast<uint16_t>(texts.size());
      for (int c = file.last + 1; c < code; ++c) file.ends[c - file.first] = end;
      texts.append(text.ptr, text.len);
      file.ends[code - file.first] = static_cast<uint16_t>(texts.size());
      file.last = static_cast<uint16_t>(code);
    }
  }
  if (!any || !fits) return;
  if (DynStrSet(kSlotRuntime, kRtMsgFileTexts, StrPairOf(texts)) != kStatusOk) return;
  file.state = MsgFileState::kLoaded;
  gFile = file;
}

// The text of code n from the loaded file; false when n lies outside the file's range.
bool _msgFileText(int16_t n, StrPair* text) {
  if (n < gFile.first || n > gFile.last) return false;
  uint16_t index = static_cast<uint16_t>(n - gFile.first);
  uint16_t begin = index == 0 ? 0 : gFile.ends[index - 1];
  uint16_t end = gFile.ends[index];
  StrPair texts = DynStrGet(kSlotRuntime, kRtMsgFileTexts);
  if (end > texts.len || begin > end) return false;
  *text = StrPair{texts.ptr + begin, static_cast<uint16_t>(end - begin)};
  return true;
}

// Message boxes ----------------------------------------------------------------------------

struct BoxKind {
  const char* caption;
  uint32_t type;
};

constexpr BoxKind kBoxKinds[] = {
    {"0014", plat::MB_OK | plat::MB_ICONINFORMATION},
    {"0012", plat::MB_OK | plat::MB_ICONEXCLAMATION},
    {"0014", plat::MB_OKCANCEL | plat::MB_ICONINFORMATION},
    {"0013", plat::MB_OK | plat::MB_ICONERROR},
    {"0012", plat::MB_RETRYCANCEL | plat::MB_ICONERROR},
    {"0014", plat::MB_YESNO | plat::MB_ICONINFORMATION},
    {"0014", plat::MB_YESNOCANCEL | plat::MB_ICONINFORMATION},
};
constexpr BoxKind kBoxOther = {"0014", plat::MB_OK};

// The first letter of item n of the yes/no letters; the built-in letters when the loaded
// file leaves the item empty, so yes and no never both come out as nothing.
char _answerLetter(uint16_t item) {
  StrPair letters = StrListItem(MsgText(kCodeYesNo), ',', item);
  if (letters.len == 0) letters = StrListItem(MsgBuiltinText(_lit(kCodeYesNo)), ',', item);
  return letters.len != 0 ? letters.ptr[0] : '\0';
}

// Logs ---------------------------------------------------------------------------------------

// The application short name: the first two characters of the identifier before its ':'.
StrPair _appShortName() {
  StrPair id = DynStrGet(kSlotIdentity, kIdentAppId);
  StrPair code = StrListItem(id, ':', 1);
  return StrMid(code, 0, 2);
}

}  // namespace

namespace {

// Status texts of the error record come from here once this module is part of the program.
[[maybe_unused]] const bool gMsgTextInstalled = [] {
  gCoreDoors.errMsgText = static_cast<StrPair (*)(StrPair)>(&MsgText);
  return true;
}();

}  // namespace

// Texts --------------------------------------------------------------------------------------

StrPair MsgText(StrPair code) {
  if (StrIsStatus(code)) return code;
  StrPair digits = StrMid(code, 0, 4);
  int16_t n = StrToInt(digits);
  // The file is tried once the string slots and the temporary-string stack exist.
  if (gFile.state == MsgFileState::kNotTried && MemCreated()) _msgFileLoad();
  if (n != 0 && gFile.state == MsgFileState::kLoaded) {
    StrPair text;
    // A code outside the file's range, and an empty locale format, fall back below.
    if (_msgFileText(n, &text) &&
        (text.len != 0 || (n != kCodeNumberFormats && n != kCodeMonthNames))) {
      return text;
    }
  }
  if (n != 0 && code.len > 4) return StrMid(code, 5, 0xFFFF);
  return MsgBuiltinText(digits);
}

StrPair MsgText(const char* code) { return MsgText(code != nullptr ? StrFromText(code) : kStrEmpty); }

Status AppLanguageDefault() {
  return DynStrSet(kSlotIdentity, kIdentLanguage, StrListItem(_lit(MsgTables().languages), ',', 2));
}

uint16_t MsgLangIndex() {
  StrPair language = DynStrGet(kSlotIdentity, kIdentLanguage);
  if (language.len == 0) return 0;
  return StrListFind(_lit(MsgTables().languages), language, ',');
}

StrPair MsgLangFileName(StrPair name, int16_t language) {
  if (StrIsStatus(name)) return name;
  TmpScope scope;
  int16_t index = language == -1 ? static_cast<int16_t>(MsgLangIndex()) : language;
  StrPair suffix = index > 0 ? StrListItem(_lit(MsgTables().suffixes), ',', static_cast<uint16_t>(index)) : kStrEmpty;
  if (suffix.len == 0) return scope.Keep(name);
  uint16_t sep = StrFindLastAny(name, _lit("\\/:"), kQuotePlain);
  uint16_t namePart = sep == kNotFound ? 0 : static_cast<uint16_t>(sep + 1);
  uint16_t dot = StrFindCharFrom(name, namePart, '.', kQuotePlain);
  if (dot == kNotFound) dot = name.len;
  StrPair joined = StrConcat(StrConcat(StrMid(name, 0, dot), suffix), StrMid(name, dot, 0xFFFF));
  return scope.Keep(joined);
}

void MsgFileForget() { gFile = MsgFile{}; }

// Message boxes ----------------------------------------------------------------------------

namespace {

// MsgBox with extra box style bits (the default button).
char _msgBoxStyled(StrPair text, StrPair caption, uint16_t kind, uint32_t style) {
  // Copy the texts first: they may lie in a string slot that the first message lookup moves.
  std::string body(StrView(text));
  std::string title(StrView(caption));
  const BoxKind& box = kind < std::size(kBoxKinds) ? kBoxKinds[kind] : kBoxOther;
  if (title.empty()) title = std::string(StrView(MsgText(box.caption)));
  plat::Hwnd owner = gCoreDoors.msgBoxOwner != nullptr ? gCoreDoors.msgBoxOwner() : plat::Hwnd{};
  if (!owner) {
    // No window is open: stale input must not answer or follow the box.
    plat::Msg stale;
    while (plat::PeekMessage(&stale, plat::Hwnd{}, 0, 0, plat::PM_REMOVE)) {
    }
  }
  int answer = plat::MessageBox(owner, body, title, box.type | style);
  switch (answer) {
    case plat::IDOK:
    case plat::IDRETRY:
    case plat::IDYES:
      return _answerLetter(1);
    case plat::IDNO:
      return _answerLetter(2);
    default:
      return kMsgAnswerCancel;
  }
}

}  // namespace

char MsgBox(StrPair text, StrPair caption, uint16_t kind) { return _msgBoxStyled(text, caption, kind, 0); }

bool MsgBoxAsk(StrPair text, bool defaultNo) {
  char answer = _msgBoxStyled(text, kStrEmpty, kMsgBoxYesNo, defaultNo ? plat::MB_DEFBUTTON2 : 0);
  return answer != kMsgAnswerCancel && answer == _answerLetter(1);
}

Status MsgBoxStatus(Status status) {
  TmpScope scope;
  MsgBox(ErrFullText(status), kStrEmpty, status >= kStatusFatal ? kMsgBoxError : kMsgBoxWarning);
  // The box showed the user's sentence; what lies behind it (a refused statement, the server's
  // own message) goes to the log, where the administrator looks for it.
  const std::string details(StrView(ErrIncidentDetails()));
  if (!details.empty()) MsgLogEntry(StrPair{details.data(), static_cast<uint16_t>(details.size())}, kStrEmpty);
  ErrIncidentNote(kStatusOk, kStrEmpty, false);
  return status;
}

// Logs ---------------------------------------------------------------------------------------

StrPair MsgLogFile() {
  TmpScope scope;
  StrPair set = DynStrGet(kSlotRuntime, kRtLogFile);
  if (set.len != 0) return scope.Keep(set);
  return scope.Keep(StrFormat(64, _lit(kMsgLogPattern), {_appShortName()}));
}

Status MsgLogStart(StrPair path) {
  Status status = DynStrSet(kSlotRuntime, kRtLogFile, path);
  if (status == kStatusOk) StreamFileRestart(path);
  return status;
}

Status MsgLogError(StrPair text, uint16_t mask) {
  if (!VarSysTest(kSysTrace, mask)) return kStatusOk;
  TmpScope scope;
  StrPair line = StrIsStatus(text) ? StrFormat(32, _lit("Error #%u"), {text.len}) : text;
  StreamAppendLine(MsgLogFile(), line);
  return kStatusOk;
}

Status MsgLogEntry(StrPair text, StrPair file) {
  TmpScope scope;
  StrPair name = (StrIsStatus(file) || file.len == 0) ? MsgLogFile() : file;
  StrPair date = FmtDate(DateText(DateToday()), kFmtDateFull);
  StrPair time = SysTimeText(SysTimeOfDayMs(), kTimeColons);
  StrPair head = StrFormat(1024, _lit("*****************************\r\n Date:%s - Time:%s - User:%s\r\n"),
                           {date, time, _lit("0")});
  // The entry goes in as one appended piece (the last line end added by the append).
  std::string entry(StrView(head));
  if (!StrIsStatus(text)) entry.append(StrView(text));
  entry.append("\r\n**********************\r\n");
  const StrPair piece{entry.data(), static_cast<uint16_t>(entry.size() > 0xFFFF ? 0xFFFF : entry.size())};
  if (!StreamAppendLine(name, piece)) {
    ErrIncidentNote(kStatusFileNotFound, name, false);
    return kStatusFileNotFound;
  }
  return kStatusOk;
}

StrPair ErrAssert(bool condition, StrPair name) {
  if (condition) return name;
  std::string text(StrView(name));
  plat::MessageBox(plat::Hwnd{}, text, kMsgAssertCaption, plat::MB_OK | plat::MB_ICONERROR);
  MsgLogEntry(StrPair{text.data(), static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size())},
              _lit(kMsgAssertLog));
  std::abort();
}

StrPair ErrAssert(bool condition, const char* name) {
  return ErrAssert(condition, name != nullptr ? StrFromText(name) : kStrEmpty);
}

}  // namespace rt

// Help pages, the About box, help files and the menu-file reader. The reader keeps the level of
// the previous line (changes are relative to it) and a copy of the previous line, which it gives
// again once the queue has run out.
#include "runtime/core/apphelp.h"

#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

int _browserOpen(StrPair document) { return SysDocumentOpen(kViewerBrowser, document); }

struct MenuReader {
  uint16_t slot = kSlotFileLines;
  int16_t level = 0;
  std::string text;  // the previous line's text, kept for the end signal
  MenuLine previous;
};
MenuReader gReader;

StrPair _identity(uint16_t entry) { return DynStrGet(kSlotIdentity, entry); }

// The product-family word: identity entry 2 after its ':'.
StrPair _familyWord() {
  StrPair id = _identity(kIdentAppId);
  uint16_t colon = StrFindChar(id, ':', 1);
  if (colon == kNotFound) return kStrEmpty;
  return StrMid(id, colon + 1, 0xFFFF);
}

// The application short name: the first two characters of identity entry 2.
StrPair _shortName() {
  StrPair id = StrListItem(_identity(kIdentAppId), ':', 1);
  return StrMid(id, 0, 2);
}

// Parses the text of a menu line: only the TABs that lead the line give its level (a TAB
// inside a caption or a command is text), counted on the line without its trailing blanks.
MenuLine _parse(StrPair line) {
  MenuLine out;
  StrPair cut = StrTrimChars(line, kTrimTrailing, _lit(" \t"));
  uint16_t level = 0;
  while (level < cut.len && cut.ptr[level] == '\t') ++level;
  out.levelChange = static_cast<int16_t>(level - gReader.level);
  gReader.level = static_cast<int16_t>(level);
  out.text = StrPair{line.ptr + level, static_cast<uint16_t>(line.len - level)};
  out.multiItem = StrListCount(out.text, ',') > 1;
  gReader.text.assign(out.text.ptr, out.text.len);
  gReader.previous = out;
  gReader.previous.text = StrPairOf(gReader.text);
  return out;
}

// Without pages to open, the application's own help file still has its general text (code 1):
// shown when there is one, so that Help is never a dead end; else the box that says no pages
// are defined.
void _helpWithoutPages() {
  TmpScope scope;
  if (AppHelpFile(kStrEmpty).len == 0 || AppTextFileShow(_lit(",1")) != kStatusOk) {
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    AppInfoBox(MsgText(kMsgHelpPages), MsgText(kMsgHelpUndefined));
  }
}

}  // namespace

AppBrowserOpenFn gAppBrowserOpen = &_browserOpen;

// Help pages and the About box ------------------------------------------------------------------

StrPair AppHelpAddress(StrPair word) {
  TmpScope scope;
  StrPair site = SysGetEnv(_lit(kHelpSiteSetting));
  site = StrTrimChars(StrTrim(site, kTrimBoth), kTrimTrailing, _lit("/"));
  if (StrIsStatus(site) || site.len == 0) return kStrEmpty;
  // An address: its parts are joined with '/', whatever the file names of the system use.
  StrPair address = StrJoin(StrJoin(site, kStrEmpty, _lit(kHelpSitePath)), _lit("/"), word);
  return scope.Keep(address);
}

Status AppHelp(StrPair text) {
  if (!StrIsStatus(text) && text.len != 0) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair extra = StrFormat(8, _lit("%i"), {static_cast<int>(VarSysGet(kSysPrecis))});
    Status s = AppAbout(extra);
    TmpMark(m);
    return s;
  }
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair word = StrCopy(_familyWord());
  StrPair address = word.len != 0 ? AppHelpAddress(word) : kStrEmpty;
  if (address.len != 0) {
    gAppBrowserOpen(address);
  } else if (word.len != 0) {
    // No help site is configured: there are no pages to open.
    _helpWithoutPages();
  } else {
    AppHelpIndex(StrCopy(_shortName()));
  }
  TmpMark(m);
  return kStatusOk;
}

StrPair AppAboutText(StrPair extra) {
  TmpScope scope;
  StrPair maker = SysGetEnv(_lit(kAboutMakerSetting));
  if (StrIsStatus(maker) || StrTrim(maker, kTrimBoth).len == 0) maker = _lit(kAboutMakerDefault);
  StrPair text = StrFormat(kAboutMax, MsgText(kMsgAbout),
                           {maker, kAboutYear, StrCopy(_identity(kIdentTitle)), kAboutVersion,
                            StrCopy(_identity(kIdentLanguage)), extra, kAboutBuild, AppExePath(0), AppPath(2),
                            AppPath(3)});
  return scope.Keep(text);
}

Status AppAbout(StrPair extra) {
  TmpScope scope;
  StrPair text = AppAboutText(StrIsStatus(extra) ? kStrEmpty : extra);
  Status s = StrIsStatus(text) ? StrStatus(text) : AppInfoBox(MsgText(kMsgAboutCaption), text);
  return s;
}

Status AppHelpIndex(StrPair shortName) {
  TmpScope scope;
  StrPair found = AppHelpFile(StrConcat(shortName, _lit(kHelpIndexName)));
  if (found.len == 0) found = AppHelpFile(_lit(kHelpIndexName));
  if (found.len != 0) {
    gAppBrowserOpen(found);
  } else {
    _helpWithoutPages();
  }
  return kStatusOk;
}

StrPair AppHelpFile(StrPair name) {
  if (StrIsStatus(name)) return kStrEmpty;
  TmpScope scope;
  if (name.len == 0) name = StrFormat(64, _lit(kHelpFileTemplate), {StrCopy(_shortName())});
  // A name with a folder or drive stands as it is; a bare name is first taken in the current
  // folder, as the file dialogs of the system would.
  const bool hasFolder = StrFindAny(name, _lit("\\/:"), 1) != kNotFound;
  StrPair folders = StrJoin(StrCopy(_identity(kIdentDefaultFolders)), _lit(","), StrCopy(_identity(kIdentHelpFolder)));
  for (StrPair candidate : {name, MsgLangFileName(name, -1)}) {
    if (StrIsStatus(candidate) || candidate.len == 0) continue;
    StrPair absolute = hasFolder ? candidate : AppPathConcat(SysDirCurrent(), candidate);
    StrPair found = AppFileSearch(_lit(""), absolute);
    if (found.len == 0) found = AppFileSearch(folders, candidate);
    if (!StrIsStatus(found) && found.len != 0) return scope.Keep(found);
  }
  return kStrEmpty;
}

Status AppHelpFolderSet(StrPair templ) {
  TmpScope scope;
  StrPair lang = StrCase(StrCopy(_identity(kIdentLanguage)), 0);
  StrPair folder = StrFormat(0xFFFF, templ, {lang});
  Status s = StrIsStatus(folder) ? StrStatus(folder) : DynStrSet(kSlotIdentity, kIdentHelpFolder, folder);
  return s;
}

Status AppTextFileShow(StrPair entry) {
  TmpScope scope;
  StrPair file = AppHelpFile(StrTrim(StrListItem(entry, ',', 1), kTrimBoth));
  const int16_t code = StrToInt(StrTrim(StrListItem(entry, ',', 2), kTrimBoth));
  if (file.len == 0) {
    ErrIncidentNote(kStatusFileNotFound, StrListItem(entry, ',', 1), true);
    return kStatusFileNotFound;
  }
  const uint16_t kind = code <= kHelpShortCodeMax ? 1 : 3;
  const uint16_t before = DynStrCount(kSlotFileLines);
  const uint16_t read = ParmReadLines(file, kind, code);
  if (read == kParmNone) {
    ErrIncidentNote(kStatusFileNotFound, entry, true);
    return kStatusFileNotFound;
  }
  // The lines were queued behind any that were waiting: take them from the back.
  StrPair caption = StrCopy(DynStrGet(kSlotFileLines, before));
  StrPair text = kStrEmpty;
  for (uint16_t i = 1; i < read; ++i) {
    text = StrJoin(text, i == 1 ? kStrEmpty : _lit("\r\n"), StrCopy(DynStrGet(kSlotFileLines, before + i)));
  }
  for (uint16_t i = 0; i < read; ++i) DynStrDelete(kSlotFileLines, DynStrCount(kSlotFileLines) - 1);
  AppInfoBox(caption, text);
  return kStatusOk;
}

Status AppInfoBox(StrPair caption, StrPair text) {
  MsgBox(text, caption, kMsgBoxInfo);
  return kStatusOk;
}

// The menu-file reader ------------------------------------------------------------------------------

Status AppMenuReadOpen(StrPair name) {
  TmpScope scope;
  DynStrClear(kSlotFileLines);
  AppMenuReadFrom(kSlotFileLines);
  StrPair file = ParmModuleFile(StrTrim(StrListItem(name, ',', 1), kTrimBoth), kModuleMenu);
  const uint16_t read = ParmReadLines(file, 0, 0);
  return read == kParmNone ? kParmNone : kStatusOk;
}

MenuLine AppMenuLineParse() {
  StrPair front = DynStrCount(gReader.slot) != 0 ? DynStrTop(gReader.slot) : kStrEmpty;
  return _parse(front);
}

MenuLine AppMenuReadLine() {
  if (DynStrCount(gReader.slot) == 0) {
    MenuLine again = gReader.previous;
    again.text = StrPairOf(gReader.text);
    again.end = kMenuLineEnd;
    return again;
  }
  DynStrPop(gReader.slot);
  return AppMenuLineParse();
}

void AppMenuReadFrom(uint16_t slot) {
  gReader.slot = slot;
  gReader.level = 0;
}

bool AppMenuLinesLeft() { return DynStrCount(gReader.slot) != 0; }

void AppHelpReset() {
  gReader = MenuReader{};
  gAppBrowserOpen = &_browserOpen;
}

}  // namespace rt

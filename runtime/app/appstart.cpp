// Application start-up and shutdown. Start-up runs once per process in a fixed order that other
// modules rely on: the message file is chosen before any language or folder is known, hook
// phase 1 only installs handlers, the dictionary loads before the fonts, the start-up log and
// hook phase 2. Owns the program instance, the default character grid and the window doors.
#include "runtime/app/appstart.h"

#include <cstring>
#include <string>
#include <utility>

#include "runtime/app/appinstall.h"
#include "runtime/app/appmain.h"
#include "runtime/app/ctxstack.h"
#include "runtime/app/statengine.h"
#include "runtime/core/apppath.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/scan.h"
#include "runtime/data/transfer.h"
#include "runtime/data/workfile.h"
#include "runtime/output/devsel.h"
#include "runtime/output/docprint.h"
#include "runtime/output/gdidev.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/outputinstall.h"
#include "runtime/output/pdfdev.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/output/screendev.h"
#include "runtime/output/serial.h"
#include "runtime/output/spool.h"
#include "runtime/data/sqllogin.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/filedlg.h"
#include "runtime/screens/copyprog.h"
#include "runtime/screens/filetrans.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace rt {

AppAboutFn gAppAbout = nullptr;
AppChooseFn gAppChoose = nullptr;
AppMainWindowFn gAppMainWindowOpen = nullptr;

namespace {


StrPair _identity(uint16_t entry) { return DynStrGet(kSlotIdentity, entry); }

// Empties the error record and the incidents text, so that a later status box shows only what
// happened after this point.
void _errClear() {
  ErrSet(2, kModNone, kStatusOk, kStatusOk);
  ErrIncidentNote(kStatusOk, kStrEmpty, false);
}

// Identity entry 0: the locale formats (message "0019"), NUL, the month names ("0117"), NUL
// and a blank. This is the first message lookup of the run, so it also chooses the message file.
Status _localeStore() {
  TmpScope scope;
  const char nul = '\0';
  StrPair text = TmpConcat(MsgText("0019"), StrPair{&nul, 1});
  text = TmpConcat(text, MsgText("0117"));
  text = TmpConcat(text, StrPair{&nul, 1});
  text = TmpConcat(text, _lit(" "));
  Status s = StrIsStatus(text) ? StrStatus(text) : DynStrSet(kSlotIdentity, kIdentLocale, text);
  return s;
}

// The runtime's own part of start-up; any failure ends it.
Status _runtimeInit(StrPair commandLine) {
  Status s = VarStoreInit();
  if (s != kStatusOk) return s;
  ExpInit();
  // Each layer fills the doors of those below it, so the layers install in their order.
  CoreInstall();
  DataInstall();
  ScreensInstall();
  OutputInstall();
  AppInstall();
  // FontSet's choice is a whole one: offered, answered and the choice window closed again.
  if (gAppChoose == nullptr) {
    gAppChoose = [](StrPair title, StrPair items) -> uint16_t { return WinChoosePick(title, items, kChooseCreate); };
  }
  gDataDoors.transScreens.progressOpen = [](StrPair caption) -> Status {
    Status s = MsgProgressText(kStrEmpty);
    MsgProgressCaption(caption);
    return s;
  };
  gDataDoors.transScreens.progressStep = &MsgProgressTextStep;
  gDataDoors.transScreens.progressClose = [] { MsgProgressClose(); };
  gDataDoors.transScreens.acceptDialog = [](StrPair title, StrPair specs, StrPair* values, StrPair* condition) -> Status {
    // The texts stay until the next dialog of a transfer.
    static std::string kept[2];
    AcceptResult r = AcceptDialogRun(title, specs);
    kept[0] = r.values;
    kept[1] = r.condition;
    *values = StrPair{kept[0].data(), static_cast<uint16_t>(kept[0].size())};
    *condition = StrPair{kept[1].data(), static_cast<uint16_t>(kept[1].size())};
    return r.status;
  };
  gOutputDoors.devFileSelect = &FileDlgSelect;  // PDF and text devices without the view letter ask their file
  gOutputDoors.reportAcceptEntry = &AcceptEntryRun;  // a report definition that opens an accept screen
  gScreensDoors.movsAcceptEntryRun = &AcceptEntryRun;  // a document's fast find runs FASTFIND$ as an accept entry
  gOutputDoors.reportDeviceTop = &ExecDeviceTop;  // REPORT prints on the innermost open DEVICE
  if (const char* missing = AppDoorMissing(); missing != nullptr) {
    // An installer above was forgotten: say so rather than run with a layer quietly missing.
    TmpScope scope;
    ErrIncidentNote(kStatusInternal, TmpConcat(_lit("door not installed: "), _lit(missing)), true);
    return kStatusInternal;
  }
  // The screen-field accessor serves the "_" variables of expressions.
  HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
  // FontSet is a program kind the default dispatcher hands to this module.
  ProgKindInstall(kProgFontSet, [](StrPair) -> Status {
    FontSet();
    return kStatusOk;
  });
  s = _localeStore();
  if (s != kStatusOk) return s;
  FmtLocaleSet();
  return CmdLineStore(commandLine);
}

// The dictionary step: up to two tries, the second from the folders of AppFoldersInit(2).
Status _dictStep(uint16_t flags) {
  _errClear();
  Status s = kStatusLoadStrError;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair shortName = StrCopy(AppShortName());
  if (shortName.len == 2) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
      if (attempt == 2) {
        Status folders = AppFoldersInit(2);
        if (folders != kStatusOk) {
          s = folders;
          break;
        }
        // A first try that failed halfway must not leave its files in front of the new ones.
        DictReset();
      }
      uint16_t tryMark = TmpMark(kTmpCurrent);
      s = DictLoad(StrCopy(_identity(kIdentDefaultFolders)), shortName, kStrEmpty);
      TmpMark(tryMark);
      if (s == kStatusOk) {
        // The failure of a first try that the second one mended must not stand in the error
        // record as the cause of whatever fails later.
        if (attempt == 2) _errClear();
        break;
      }
    }
  }
  TmpMark(m);
  if ((flags & kAppStartDictOptional) != 0 && (s == kStatusLoadStrError || s == kStatusFileNotFound)) {
    s = kStatusOk;
  }
  if (s == kStatusOk) s = VarFileNumbersInit();
  return s;
}

bool _dictWanted(uint16_t flags, StrPair applicationId) {
  if ((flags & kAppStartDict) != 0) return true;
  if ((flags & kAppStartDictIfNewId) == 0) return false;
  return StrCompare(applicationId, _identity(kIdentAppId)) != 0;
}

// A value of the connection as one safe part of a file name: separators, drive colons, '%'
// and ".." cannot reach the name of a start-up script through it.
std::string _safeNamePart(StrPair value) {
  std::string s(StrView(value));
  for (char& c : s) {
    if (c == '\\' || c == '/' || c == ':' || c == '%' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  for (size_t at = s.find(".."); at != std::string::npos; at = s.find("..", at)) s.replace(at, 2, "__");
  return s;
}

// The item's %DATABASE_*% groups replaced by their safe values; the other groups are left to
// the statement-file runner's expansion. Temporary.
StrPair _paramFileName(StrPair item) {
  static constexpr const char* kNames[] = {"%DATABASE_HOST%", "%DATABASE_DBNAME%", "%DATABASE_USER%"};
  TmpScope scope;
  StrPair name = item;
  StrPair connection = _identity(kIdentConnection);
  for (uint16_t i = 0; i < 3; ++i) {
    StrPair group = _lit(kNames[i]);
    if (StrFind(name, group, kQuotePlain) == kNotFound) continue;
    std::string value = _safeNamePart(StrNormalize(StrListItem(connection, ',', static_cast<uint16_t>(i + 1))));
    StrPair pushed = TmpPush(StrPair{value.data(), static_cast<uint16_t>(value.size())});
    name = StrReplaceAll(name, group, pushed, kQuotePlain);
  }
  return scope.Keep(name);
}

// A language variable's name: a letter or '_', then letters, digits or '_', with an optional
// kind mark '$' or '#' at the end. Anything else (an array element, an operator, a ';') is no
// plain variable name.
bool _isVarName(StrPair name) {
  if (name.len == 0) return false;
  for (uint16_t i = 0; i < name.len; ++i) {
    unsigned char c = static_cast<unsigned char>(name.ptr[i]);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    bool mark = (c == '$' || c == '#') && i == name.len - 1 && i > 0;
    if (i == 0 ? !letter : !(letter || digit || mark)) return false;
  }
  return true;
}

Status _langVarAssign(StrPair line) {
  TmpScope scope;
  StrPair name = StrTrim(StrListItem(line, '=', 1), kTrimBoth);
  StrPair code = StrTrim(StrListItem(line, '=', 2), kTrimBoth);
  Status s = kStatusVarNameError;
  if (_isVarName(name)) {
    // Copied: a message text of the file lies in a string slot that the assignment may move.
    StrPair text = StrCopy(MsgText(code));
    s = VarAssignText(name, text, 1);
  } else {
    ErrIncidentNote(s, line, true);
  }
  return s;
}

// The lines of the fonts file joined with ':' (a temporary copy), or "" when there is none.
StrPair _fontLines() {
  TmpScope scope;
  if (ParmLoad(_lit(kAppFontsFile), 0, 0) != kStatusOk) return kStrEmpty;
  StrPair lines = StrCopy(DynStrTop(kSlotModuleParms));
  ParmUnload();
  return scope.Keep(lines);
}

Status _mainWindowOpen(StrPair menu) {
  VarSysSetBits(kSysScrStat, kScrStatMainWindow, true);
  if (gAppMainWindowOpen != nullptr) return gAppMainWindowOpen(menu);
  TmpScope scope;
  ErrIncidentNote(kStatusFeatureRemoved, TmpConcat(_lit("main menu window not available: "), menu), true);
  return kStatusFeatureRemoved;
}

// Replays the command file of option INPUT: each line runs as a command; the lines after a
// command are its batch input, read through _INHND. A missing file is skipped.
Status _inputReplay() {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair name = CmdOption(kCmdInput);
  Status s = kStatusOk;
  if (name.len != 0) {
    // Read-only: a command file that does not exist is never created as an empty one.
    uint16_t h = StreamOpen(name, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
    if (h < kStatusFatal) {
      while (s == kStatusOk) {
        uint16_t lineMark = TmpMark(kTmpCurrent);
        VarSysSet(kSysInHnd, static_cast<int16_t>(h));
        StrPair line = StreamReadLine(h, kStreamHere, kStreamLine);
        if (StrIsStatus(line)) {
          if (line.len != kStatusDiskIo) s = line.len;  // 130 is the end of the file
          TmpMark(lineMark);
          break;
        }
        if (StrTrim(line, kTrimBoth).len != 0) s = ProgRun(line, &ProgDispatch);
        TmpMark(lineMark);
      }
      StreamClose(h);
      VarSysSet(kSysInHnd, 0);
    }
  }
  TmpMark(m);
  return s;
}

}  // namespace

// Start-up ------------------------------------------------------------------------------------

const char* AppDoorMissing() {
  for (const char* (*missing)() : {&CoreDoorMissing, &DataDoorMissing, &ScreensDoorMissing, &OutputDoorMissing}) {
    if (const char* name = missing(); name != nullptr) return name;
  }
  // The app's own doors: the font choice and the DEVICE statements' outputs.
  if (gAppChoose == nullptr) return "gAppChoose";
#define RT_APP_DEVICE_DOOR_CHECK(Type, name) \
  if (gDeviceDoors.name == nullptr) return "gDeviceDoors." #name;
  RT_DEVICE_DOORS(RT_APP_DEVICE_DOOR_CHECK, RT_DOOR_SKIP)
#undef RT_APP_DEVICE_DOOR_CHECK
  // Statements whose bodies later layers install.
  const std::pair<const char*, uint16_t> statements[] = {
      {"LOADSTRUCT", kPrcLoadStruct}, {"WINMENU", kPrcWinMenu}, {"FILESTRUCT", kPrcFileStruct},
      {"EXPORT", kPrcExport},         {"IMPORT", kPrcImport},
  };
  for (const auto& [name, code] : statements) {
    if (ExecStmtGet(code) == nullptr) return name;
  }
  return nullptr;
}

Status AppStart(void* instance, StrPair commandLine, StrPair applicationId, StrPair title, uint16_t flags,
                AppHookFn hook) {
  AppInstanceSet(instance, nullptr, nullptr);
  // A child takes the connection its parent handed it before anything below can fail, so that
  // no way out of the start leaves the file behind; hand-offs that parents of this user left
  // behind long ago are cleared.
  sqlRunParamTake();
  sqlRunParamSweep();

  Status s = _runtimeInit(commandLine);
  if (s == kStatusOk) {
    const auto phase = [flags](uint16_t p) { return static_cast<uint16_t>(((flags & 0xFF) << kAppHookFlagsShift) + p); };
    if (hook != nullptr) s = hook(phase(kAppHookInstall));
    if (s == kStatusOk && _identity(kIdentLanguage).len == 0) s = AppLanguageDefault();
    if (s == kStatusOk) s = AppIdentityInit(applicationId, title);
    if (s == kStatusOk) {
      // From here on the start-up log runs whatever the dictionary gave.
      if (_dictWanted(flags, applicationId)) s = _dictStep(flags);
      if (s == kStatusOk) FontsLoad();
      s = AppStartupLog(s);
      if ((s == kStatusOk || s == kStatusLoadStrError) && hook != nullptr) s = hook(phase(kAppHookSetup));
      if (s == kStatusOk) _errClear();
    }
  }
  sqlRunParamForget();  // the login has had it, or this program is no child
  if (s > kStatusQuiet && MemCreated()) MsgBoxStatus(s);
  return s;
}

Status AppIdentityInit(StrPair applicationId, StrPair title) {
  uint16_t m = TmpMark(kTmpCurrent);
  VarSysSet(kSysTrace, static_cast<int16_t>(StrToInt(CmdOption(kCmdTrace)) | kTraceOn));
  StrPair a = CmdOption(kCmdApName);
  if (a.len == 0) a = StrIsStatus(applicationId) ? kStrEmpty : applicationId;
  Status s = kStatusOk;
  if (a.len != 0) {
    StrPair family = StrCopy(StrListItem(_identity(kIdentAppId), ':', 2));
    StrPair id = family.len != 0 ? StrJoin(a, _lit(":"), family) : StrCopy(a);
    s = StrIsStatus(id) ? StrStatus(id) : DynStrSet(kSlotIdentity, kIdentAppId, id);
  }
  if (s == kStatusOk && !StrIsStatus(title) && title.len != 0) s = DynStrSet(kSlotIdentity, kIdentTitle, title);
  TmpMark(m);
  if (s == kStatusOk) s = AppFoldersInit(1);
  return s;
}

Status AppFoldersInit(uint16_t mode) {
  if (mode != 1 && mode != 2) return kStatusDataError;
  TmpScope scope;
  Status s = kStatusOk;
  if (mode == 1) {
    if (_identity(kIdentDefaultFolders).len == 0) s = DynStrSet(kSlotIdentity, kIdentDefaultFolders, AppPath(kAppPathRunPath));
  } else {
    StrPair folder = CmdOption(kCmdDPath);
    if (folder.len == 0) folder = AppPathResolve(SysDirCurrent(), _lit(kAppAppsFolder));
    s = StrIsStatus(folder) ? StrStatus(folder) : DynStrSet(kSlotIdentity, kIdentDefaultFolders, folder);
  }
  if (s == kStatusOk && (mode == 2 || _identity(kIdentHelpFolder).len == 0)) {
    StrPair help = AppPath(kAppPathHelp);
    s = StrIsStatus(help) ? StrStatus(help) : DynStrSet(kSlotIdentity, kIdentHelpFolder, help);
  }
  return s;
}

Status AppStartupLog(Status s) {
  if (!VarSysTest(kSysTrace, kTraceStartup)) return s;
  const bool on = VarSysTest(kSysTrace, kTraceOn);
  const bool logOnly = VarSysTest(kSysTrace, kTraceLogOnly);
  if (on && !logOnly) {
    if (gAppAbout != nullptr) gAppAbout(VarSysGet(kSysPrecis));
    return s;
  }
  if (on && logOnly) {
    TmpScope scope;
    MsgLogStart(_lit(kAppStartupLogFile));
    MsgLogError(StrCopy(_identity(kIdentLanguage)), kTraceOn);
    return kStatusQuiet;
  }
  return s;
}

StrPair AppShortName() { return StrMid(StrListItem(_identity(kIdentAppId), ':', 1), 0, 2); }

// Start-up parameter files and language variables -----------------------------------------------

Status AppParamFilesRun(StrPair list) {
  if (StrIsStatus(list)) return StrStatus(list);
  Status s = kStatusOk;
  uint16_t count = StrListCount(list, ',');
  for (uint16_t i = 1; i <= count && s == kStatusOk; ++i) {
    TmpScope scope;
    StrPair item = StrListItem(list, ',', i);
    StrPair name = StrTrim(StrListItem(item, ';', 1), kTrimBoth);
    bool mustExist = StrListItemInt(item, ';', 2) == 1;
    if (name.len != 0) s = ExpRunFile(_paramFileName(name), mustExist ? kExpRunMustExist : 0);
  }
  if (s == kStatusOk) s = LangVarsLoad();
  return s;
}

Status LangVarsLoad() {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair name = TmpConcat(StrCopy(AppShortName()), _lit(kAppLangVarsSuffix));
  StrPair file = AppFileSearch(StrCopy(_identity(kIdentDefaultFolders)), name);
  Status s = kStatusOk;
  uint16_t h = file.len != 0 ? StreamOpen(file, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark) : kStreamFailed;
  if (h < kStatusFatal) {
    for (;;) {
      uint16_t lineMark = TmpMark(kTmpCurrent);
      StrPair line = StreamReadLine(h, kStreamHere, kStreamLine);
      if (StrIsStatus(line)) {
        // The end of the file ends the list as it is; only a line that fails to read counts.
        if (line.len != kStatusDiskIo) s = line.len;
        TmpMark(lineMark);
        break;
      }
      if (StrTrim(line, kTrimBoth).len != 0) s = _langVarAssign(line);
      TmpMark(lineMark);
    }
    StreamClose(h);
  }
  TmpMark(m);
  return s;
}

// Fonts -------------------------------------------------------------------------------------------

Status FontsLoad() {
  TmpScope scope;
  StrPair lines = _fontLines();
  Status s = kStatusOk;
  if (lines.len != 0) {
    StrPair font = StrListItem(lines, ':', 1);
    int16_t height = StrListItemInt(font, ';', 1);
    int16_t width = StrListItemInt(font, ';', 2);
    bool bold = StrFind(StrListItem(font, ';', 3), _lit("BOLD"), kQuotePlain) != kNotFound;
    StrPair face = StrTrimChars(StrListItem(font, ';', 4), kTrimBoth, _lit(" \t"));
    s = WinFontAdd(height, width, bold ? 1 : 0, StrIsStatus(face) ? kStrEmpty : face);
  }
  return s;
}

Status FontSet() {
  TmpScope scope;
  StrPair lines = _fontLines();
  if (lines.len == 0) return kStatusOk;
  if (gAppChoose == nullptr) {
    ErrIncidentNote(kStatusFeatureRemoved, _lit("font choice window not available"), true);
    return kStatusFeatureRemoved;
  }
  StrPair items = StrReplaceAll(lines, _lit(":"), _lit(","), kQuotePlain);
  uint16_t picked = gAppChoose(_lit(kAppFontChoiceTitle), items);
  uint16_t count = StrListCount(lines, ':');
  Status s = kStatusOk;
  if (picked != 0 && picked <= count) {
    StrPair text = StrListItem(lines, ':', picked);
    for (uint16_t i = 1; i <= count; ++i) {
      if (i == picked) continue;
      text = StrJoin(text, _lit("\r\n"), StrListItem(lines, ':', i));
    }
    // Replaced as a whole, never written over the old bytes, so a shorter text leaves no tail.
    if (StrIsStatus(text) || StreamFileWrite(_lit(kAppFontsFile), kStreamRecreate, text) != kStatusOk) {
      s = ErrIncidentNote(kStatusFileIo, _lit(kAppFontsFile), true);
    }
  }
  return s;
}

// The main menu -------------------------------------------------------------------------------------

StrPair AppMenuFileFind(StrPair name) {
  if (!StrIsStatus(name) && name.len != 0) return name;
  TmpScope scope;
  StrPair menu = CmdOption(kCmdApStart);
  if (menu.len == 0) menu = TmpConcat(StrCopy(AppShortName()), _lit(kAppMenuSuffix));
  menu = StrListItem(menu, ',', 1);
  StrPair folders = StrCopy(_identity(kIdentDefaultFolders));
  for (uint16_t kind : {kModuleMenu, kModulePpn}) {
    if (AppFileSearch(folders, ParmModuleFile(menu, kind)).len != 0) return scope.Keep(menu);
  }
  return kStrEmpty;
}

Status AppMainMenuRun(StrPair menu) {
  TmpScope scope;
  if (StrIsStatus(menu)) menu = kStrEmpty;
  StrPair run = StrCopy(CmdOption(kCmdRun));
  Status s = kStatusOk;
  bool windowOpened = false;
  if (menu.len == 0 && run.len == 0) {
    s = ErrIncidentNote(kStatusDataError, _lit("no main menu file and no RUN command"), true);
  } else {
    s = _inputReplay();
    if (CmdOption(kCmdOutput).len != 0) VarSysSet(kSysOutHnd, 1);
    if (s == kStatusOk) {
      if (run.len == 0) {
        s = _mainWindowOpen(menu);
        windowOpened = s == kStatusOk;
      } else {
        VarSysSetBits(kSysScrStat, kScrStatRun, true);
        s = ProgRun(run, &ProgDispatch);
      }
    }
  }
  if (s != kStatusOk) MsgBoxStatus(s);
  // A headless run whose script ran out with the main window still open did not finish its
  // work: it must not end as a success.
  if (s == kStatusOk && windowOpened && WinRunUntilClosed(plat::Hwnd{})) s = kStatusScreenEnvironment;
  return s;
}

// Shutdown ------------------------------------------------------------------------------------------

Status AppEnd(AppHookFn hook, Status status) {
  Status h = hook != nullptr ? hook(kAppHookShutdown) : kStatusOk;
  // SORT$ lists live in memory blocks of their own; free them before the store counts leaks.
  FnSortFreeAll();
  SerialReset();  // open serial ports are let go
  WorkFileReset();  // open work files are closed and their temporary files deleted
  uint16_t released = VarStoreFree();
  // The message file's texts lived in the freed slots; a later run chooses its file again.
  MsgFileForget();
  if (status != kStatusOk) return status >= kStatusFatal ? status : kStatusOk;
  uint16_t v = h != kStatusOk ? h : released;
  return v >= kStatusFatal ? v : kStatusOk;
}

// Window-layer settings -------------------------------------------------------------------------------

Status AppCommonControlsInit() { return kStatusOk; }

}  // namespace rt

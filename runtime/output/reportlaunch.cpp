// The report launcher: menu entries and REPORT statements turned into report runs over the
// definition record's data-file set, key limits and device.
#include "runtime/output/reportlaunch.h"

#include <algorithm>
#include <string>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prc.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/reportrun.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screen.h"

namespace rt {

ReportExecuteFn gReportExecute = nullptr;
ReportPrintFileFn gReportPrintFile = nullptr;

namespace {

constexpr char kFileOption[] = "FILE";
constexpr char kPpnExtension[] = "PPN";
constexpr uint16_t kPrcLoadFailed = kStatusQuiet;  // PrcLoad answers above this are statuses
constexpr char kDevOptionSeparator[] = " /";
// The result of the "No hay datos" box, closed with its only button.
constexpr Status kReportNoDataAnswer = 1;

std::string _copy(StrPair s) { return StrIsStatus(s) ? std::string() : std::string(StrView(s)); }

Status _missing(const char* what) {
  uint16_t m = TmpMark(kTmpCurrent);
  ErrIncidentNote(kStatusFeatureRemoved, _lit(what), true);
  TmpMark(m);
  return kStatusFeatureRemoved;
}

// Evaluated when its first token is a string (a literal, a "$" variable, a string function),
// else trimmed: the way items of entries and definitions are read. Temporary.
StrPair _valueOf(StrPair text) {
  if (StrIsStatus(text)) return text;
  StrPair trimmed = StrTrim(text, kTrimBoth);
  if (trimmed.len == 0 || ExpIsString(trimmed) != 1) return trimmed;
  return ExpEvalStr(trimmed);
}

// The text without its " /FILE=..." option, which names the data-file set and is no part of the
// device or the layout.
std::string _withoutFileOption(StrPair text) {
  std::string s = _copy(text);
  uint32_t pos = StrParamFind(text, _lit(kFileOption), 0);
  if (pos == kNotFound2) return s;
  size_t keyStart = StrPosOffset(pos) - (sizeof kFileOption - 1) - 1;  // back over "FILE="
  size_t end = static_cast<size_t>(StrPosOffset(pos)) + StrPosLength(pos);
  size_t start = keyStart;
  if (start > 0 && s[start - 1] == '/') --start;
  while (start > 0 && s[start - 1] == ' ') --start;
  s.erase(start, end - start);
  return s;
}

// The device part of a device text (before its /LP, /WD, /ST and /VW options) is empty.
bool _noDeviceName(StrPair deviceText) {
  uint16_t m = TmpMark(kTmpCurrent);
  bool none = StrIsStatus(deviceText) || DevTextName(deviceText).len == 0;
  TmpMark(m);
  return none;
}

uint16_t _currentFile() {
  int16_t f = VarSysGet(kSysCurFil);
  uint16_t n = 0;
  return f > 0 && DataFileValid(static_cast<uint16_t>(f), &n) ? n : 0;
}

// The line queue and parameter stack as the launcher found them, put back on every way out.
struct SlotDepths {
  uint16_t parms = DynStrCount(kSlotModuleParms);
  uint16_t lines = DynStrCount(kSlotFileLines);
  void Restore() const {
    if (DynStrCount(kSlotModuleParms) > parms) DynStrPopTo(kSlotModuleParms, parms);
    while (DynStrCount(kSlotFileLines) > lines) DynStrDelete(kSlotFileLines, lines);
  }
};

// The selection of a run: the non-empty ones of the limits condition, COND$ and the extra
// condition joined with "&&" as they are, without parentheses, so that a stored definition
// reads as it always has. Its status pair when COND$ fails.
StrPair _selection(StrPair limits, StrPair cond, StrPair extra) {
  if (StrIsStatus(cond)) return cond;
  std::string s;
  for (StrPair part : {limits, cond, extra}) {
    if (StrIsStatus(part) || part.len == 0) continue;
    if (!s.empty()) s += "&&";
    s += StrView(part);
  }
  return TmpPush(StrPairOf(s));
}

// The first field of the key whose slice of a limit is not a number although the field is
// numeric (0 when the limit fits the key): such a value reaches the server as a typed key
// bound, which refuses the whole read. A limit is sliced as the key read slices its value
// (each field its length, the last one what is left); blanks and an empty slice are no value.
uint16_t _limitMisfit(uint16_t file, uint16_t key, std::string_view limit) {
  uint16_t fields[kDictMaxSegments] = {};
  uint16_t count = 0;
  if (DictKeyFields(file, key, fields, &count) != kStatusOk) return 0;
  const size_t nul = limit.find('\0');
  if (nul != std::string_view::npos) limit = limit.substr(0, nul);
  // A bound of the one open byte has no upper end: it is no value.
  if (limit.size() == 1 && limit[0] == kSqlBoundOpen) return 0;
  size_t used = 0;
  for (uint16_t i = 0; i < count && used < limit.size(); ++i) {
    const uint16_t f = fields[i];
    const uint16_t length = DictFieldLength(file, f);
    const size_t len = std::min<size_t>(length, limit.size() - used);
    const std::string_view slice = limit.substr(used, len);
    used += len;
    const char type = DictFieldType(file, f);
    if (!sqlIsNumericType(type)) continue;
    TmpScope scope;
    std::string value = len == length ? _copy(DictFieldReadText(type, StrPairOf(slice))) : std::string(slice);
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    value = value.substr(first, value.find_last_not_of(' ') - first + 1);
    if (!sqlIsPlainNumber(StrPairOf(value))) return f;
  }
  return 0;
}

// Tells the user which limit is not a number for which field; the read is not tried.
void _limitRefusalTell(uint16_t file, uint16_t field, const std::string& limit) {
  TmpScope scope;
  const std::string text = _copy(ErrShortText(kStatusBadData)) + ": N\xFAmero no v\xE1lido en " +
                           _copy(DictFieldName(file, field)) + " (" + limit + ")";
  MsgBox(StrPairOf(text), kStrEmpty, kMsgBoxWarning);
}

struct LaunchArgs {
  std::string device;
  std::string reportFile;
  std::string conditions;
  std::string extra;
  uint16_t flags;
  DeviceDesc* openDevice;
  ReportDevicePromptFn prompt;
};

// Positions the current data file at the lower limit, finds the first record of the selection
// within the upper one and runs the report from there. A limit that does not fit the key is
// told and gives kStatusBadData with *refused set: nothing is read or printed.
Status _select(const LaunchArgs& a, StrPair limitsCondition, bool* refused) {
  TmpScope scope;
  Status st = kStatusOk;
  std::string selection;
  std::string keyText;
  const uint16_t file = _currentFile();
  bool searched = false;
  uint16_t level = 0;
  if (VarSysTest(kSysUpStat, kUpStatStepsRunning)) {
    // Reports driven by the relational steps walk their own records.
    selection = a.extra;
  } else {
    StrPair sel = _selection(limitsCondition, ReportDefField(kParmCond, a.flags), StrPairOf(a.extra));
    if (StrIsStatus(sel)) return StrStatus(sel);
    selection = _copy(sel);
    if (file != 0) {
      int16_t key = StrToInt(ReportDefField(kParmIndex, a.flags));
      const std::string lower = _copy(ReportLimitText(true, a.flags));
      keyText = _copy(ReportLimitText(false, a.flags));
      const uint16_t keyNumber = static_cast<uint16_t>(key <= 0 ? 1 : key);
      const std::string* const limits[] = {&lower, &keyText};
      for (const std::string* limit : limits) {
        if (const uint16_t field = _limitMisfit(file, keyNumber, *limit); field != 0) {
          _limitRefusalTell(file, field, *limit);
          *refused = true;
          return kStatusBadData;
        }
      }
      // The limits are values: they reach the key read and the scan as texts, never as code.
      st = DataFileReadKey(file, keyNumber, StrPairOf(lower), kMoveAtOrAfter);
      if (st == kStatusOk || st == kStatusOtherKey) {
        // A popup that some other work opened stays that work's to close.
        const bool popup = !MsgProgressActive();
        if (popup) MsgProgressStart(0, 0);
        searched = true;
        level = DataFilePageLevel(file);
        st = DataFileScanNext(file, kReportSearchFlags, StrPairOf(selection), StrPairOf(keyText), &MsgProgressScanStep);
        if (popup) MsgProgressClose();
        if (st == kStatusCancelled) st = kReportSearchCancelled;
      }
    }
  }
  if (st == kStatusOk || st == kStatusOtherKey) {
    st = ReportRunOnDevice(StrPairOf(a.device), StrPairOf(a.reportFile), StrPairOf(a.conditions), StrPairOf(selection),
                           StrPairOf(keyText), a.flags, a.openDevice, a.prompt);
  } else if (st >= kStatusEndOfFile && st <= kStatusLastOutcome + 1) {
    MsgBoxStatus(kStatusNoData);
    // The box's answer is the result: an outcome, so that the user, told once, is asked for
    // other limits, and no caller tells the same "No hay datos" again.
    st = kReportNoDataAnswer;
  } else if (st == kReportSearchCancelled) {
    st = kStatusOk;
  }
  if (searched && DataFilePageLevel(file) != level) DataFileClosePage(file);
  return st;
}

// Asks the limits (unless there is no field list, no dialog or kReportOnce) and runs the report on
// them. 122 when the dialog was cancelled.
Status _limits(const LaunchArgs& a, StrPair fieldList, ReportDialogFn dialog) {
  if (fieldList.len != 0 && dialog != nullptr && !(a.flags & kReportOnce)) {
    AcceptResult r;
    {
      TmpScope scope;
      r = dialog(MsgText(kReportLimitsTitle), fieldList);
    }
    if (r.status != kStatusOk) return r.status;
    // Limits too long to be a text are refused: dropped, the run would print every record.
    const StrPair limits = StrPairOf(r.condition);
    if (StrIsStatus(limits)) return StrStatus(limits);
    bool refused = false;
    const Status st = _select(a, limits, &refused);
    // Limits the user was told about are asked again, as a refused field of a dialog is.
    return refused ? kStatusOk : st;
  }
  bool refused = false;
  return _select(a, kStrEmpty, &refused);
}

// Text of definition parameter n as written: the current screen's or the stacked record's.
StrPair _defRaw(uint16_t n, uint16_t flags) {
  return (flags & kReportFromScreen) ? ScreenParam(n, 0) : ScreenParamStacked(n, 0);
}

// [..] groups of a definition text that is then run: what a group inserts enters as a literal.
StrPair _expanded(StrPair text) {
  if (StrIsStatus(text) || text.len == 0) return text;
  return FmtExpand(text, kFmtExpandPlain | kFmtExpandLiteral);
}

// Trailing blanks of the ";"-free first item of a layout text, and the procedure after ";".
struct LayoutName {
  std::string layout;
  std::string procedure;
};
LayoutName _layoutName(StrPair reportFile) {
  LayoutName n{_copy(reportFile), {}};
  if (StrListCount(reportFile, ';') >= 2) {
    n.layout = _copy(StrTrim(StrListItem(reportFile, ';', 1), kTrimBoth));
    n.procedure = _copy(StrTrim(StrListItem(reportFile, ';', 2), kTrimBoth));
  }
  return n;
}

// A device text for the run of a text entry or REPORT statement: the item's value.
Status _textStatus(StrPair text) { return StrIsStatus(text) ? StrStatus(text) : kStatusOk; }

}  // namespace

// Definition texts -------------------------------------------------------------------------------

StrPair ReportDefField(uint16_t n, uint16_t flags) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair text = _defRaw(n, flags);
  switch (n) {
    case kParmSet:
      text = _expanded(text);
      break;
    case kParmCond:
      text = _valueOf(_expanded(text));
      break;
    case kParmCounter:
    case kParmOpen:
    case kParmDocName:
    case kParmIndex:
    case kParmAuxLoad:
      text = _valueOf(text);
      break;
    case kParmDevice:
      text = _valueOf(text);
      if (!StrIsStatus(text)) text = StrReplaceAll(text, _lit(","), _lit(kDevOptionSeparator), kQuotePlain);
      break;
    default:
      break;
  }
  return TmpReturn(m, text);
}

StrPair ReportLimitGet(StrPair text, uint16_t n) {
  if (StrIsStatus(text)) return text;
  TmpScope scope;
  if (n == 3) {
    StrPair file = StrParamValueNorm(text, _lit(kFileOption));
    if (file.len != 0) {
      uint16_t f = DictFileByName(file);
      if (f >= 1 && f <= DictFileCount()) DictSetCurrentFile(f);
    }
    return scope.Keep(file);
  }
  if (n != 1 && n != 2) return scope.Keep(_statusPair(kStatusDataError));
  const std::string items = _withoutFileOption(text);
  StrPair first = _valueOf(StrListItem(StrPairOf(items), ',', 1));
  StrPair second = _valueOf(StrListItem(StrPairOf(items), ',', 2));
  if (!StrIsStatus(second) && second.len == 0) {
    second = first;
    first = kStrEmpty;
  }
  StrPair chosen = n == 1 ? first : second;
  // A value that is itself a string expression is evaluated once more.
  if (!StrIsStatus(chosen) && chosen.len != 0 && ExpIsString(chosen) == 1) chosen = ExpEvalStr(chosen);
  return scope.Keep(chosen);
}

StrPair ReportLimitText(bool lower, uint16_t flags) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair limits = _defRaw(kParmLimits, flags);
  StrPair value;
  if (StrIsStatus(limits) || limits.len == 0) {
    if (flags & kReportFromScreen) {
      value = ScreenFieldValue(lower ? 1 : 2);
      return TmpReturn(m, StrIsStatus(value) ? kStrEmpty : StrTrim(value, kTrimTrailing));
    }
    limits = _lit(kReportLimitsDefault);
  }
  value = ExpEvalStr(ExpSkipArgs(limits, lower ? 1 : 2));
  if (StrIsStatus(value)) return TmpReturn(m, value);
  return TmpReturn(m, StrTrim(value, kTrimTrailing));
}

Status ReportAuxLoad(StrPair list) {
  if (StrIsStatus(list)) return StrStatus(list);
  if (StrTrim(list, kTrimBoth).len == 0) return kStatusOk;
  TmpScope scope;
  const std::string items = _copy(list);
  const uint16_t queued = DynStrCount(kSlotFileLines);
  Status st = kStatusOk;
  const uint16_t count = StrListCount(StrPairOf(items), ',');
  for (uint16_t i = 1; i <= count && st == kStatusOk; ++i) {
    TmpScope itemScope;
    StrPair item = StrListItem(StrPairOf(items), ',', i);
    StrPair file = StrTrim(StrListItem(item, ';', 1), kTrimBoth);
    int16_t kind = StrToInt(StrListItem(item, ';', 2));
    // The kind number chooses the line layout and is the code of the lines read.
    if (ParmReadLines(file, static_cast<uint16_t>(kind), kind) == kParmNone) st = kParmNone;
  }
  if (st == kStatusOk) {
    StrPair joined = ParmJoinLines(static_cast<uint16_t>(DynStrCount(kSlotFileLines) - queued), _lit(":"));
    st = StrIsStatus(joined) ? StrStatus(joined) : DynStrPush(kSlotModuleParms, joined);
  }
  // Whatever was read and not taken stays nobody's: the queue goes back as it was found.
  while (DynStrCount(kSlotFileLines) > queued) DynStrDelete(kSlotFileLines, queued);
  return st;
}

// The run on a device -----------------------------------------------------------------------------

Status ReportRunOnDevice(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair selection,
                         StrPair keyText, uint16_t flags, DeviceDesc* openDevice, ReportDevicePromptFn prompt) {
  TmpScope scope;
  const SlotDepths depths;
  const std::string given = _copy(deviceText);
  const std::string layout = _copy(reportFile), conds = _copy(conditions), sel = _copy(selection),
                    key = _copy(keyText);
  const bool asked = openDevice == nullptr && _noDeviceName(StrPairOf(given)) && prompt != nullptr;
  Status st = kStatusOk;
  for (;;) {
    std::string device = given;
    if (asked) {
      device = _copy(prompt(StrPairOf(given)));
      // A cancelled choice prints nothing.
      if (device.empty()) return kStatusOk;
    } else if (openDevice == nullptr && _noDeviceName(StrPairOf(device))) {
      device = "CON" + device;
    }
    const uint32_t failures = DevLastOpenFailure().count;
    st = ReportAuxLoad(ReportDefField(kParmAuxLoad, flags));
    if (st == kStatusOk) {
      // Read after the auxiliary lines, which may supply them.
      const std::string mode = _copy(ReportDefField(kParmProgMode, flags));
      const std::string copies = _copy(ReportDefField(kParmCounter, flags));
      if (gReportExecute == nullptr) {
        st = _missing("ReportExecute");
      } else {
        st = gReportExecute(StrPairOf(device), StrPairOf(layout), StrPairOf(conds), StrPairOf(sel), StrPairOf(key), 0,
                            StrPairOf(mode), StrPairOf(copies), openDevice);
      }
    }
    depths.Restore();
    // A device the user chose that does not open: the user is told which and why and chooses
    // again, as a user does who picked the wrong one.
    if (!asked || !DevRefusalTell(failures, StrPairOf(device), st)) break;
  }
  return st;
}

// The launch ---------------------------------------------------------------------------------------

Status ReportLaunch(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair openSet,
                    StrPair extraCondition, uint16_t flags, DeviceDesc* openDevice, ReportDialogFn dialog,
                    ReportDevicePromptFn prompt) {
  for (StrPair t : {deviceText, reportFile, conditions, openSet, extraCondition}) {
    if (StrIsStatus(t)) return StrStatus(t);
  }
  TmpScope scope;
  const SlotDepths depths;
  const bool runBit = VarSysTest(kSysScrStat, kScrStatRun);
  LayoutName name = _layoutName(reportFile);
  LaunchArgs a{_copy(deviceText), name.layout, _copy(conditions), _copy(extraCondition), flags, openDevice, prompt};
  Status st = kStatusOk;
  uint16_t procedure = kPrcLoadFailed;
  if (!name.procedure.empty()) {
    procedure = PrcLoad(StrPairOf(name.procedure));
    if (procedure > kPrcLoadFailed) return procedure;
  }
  const std::string set = _copy(StrTrim(openSet, kTrimBoth));
  const uint16_t sets = DynStrCount(kSlotOpenSets);
  if (!set.empty()) {
    st = DataFileOpenSet(StrPairOf(set));
    if (st == kStatusEndOfFile) st = kStatusNoData;
  }
  if (st < kStatusEndOfFile) {
    std::string fieldList;
    do {
      VarSysSetBits(kSysScrStat, kScrStatRun, runBit);
      TmpScope limitsScope;
      fieldList = _copy(_expanded(ReportDefField(kParmAcBound, flags)));
      st = _limits(a, StrPairOf(fieldList), dialog);
    } while (st <= kStatusEndOfFile && !fieldList.empty() && !(flags & kReportOnce));
  }
  // Only a set that was pushed is taken back: a list that failed to parse pushed none, and
  // a RESTORE then would drop the caller's own set.
  if (DynStrCount(kSlotOpenSets) > sets) DataFileOpenSet(_lit(kOpenSetRestore));
  if (procedure < kPrcLoadFailed) PrcUnload(procedure);
  depths.Restore();
  return st;
}

Status ReportDefLaunch(uint16_t flags) {
  TmpScope scope;
  const std::string device = _copy(ReportDefField(kParmDevice, flags));
  const std::string layout = _copy(ReportDefField(kParmDocName, flags));
  const std::string conditions = _copy(ReportDefField(kParmDocSets, flags));
  const std::string set = _copy(ReportDefField(kParmOpen, flags));
  Status st = ReportLaunch(StrPairOf(device), StrPairOf(layout), StrPairOf(conditions), StrPairOf(set), kStrEmpty, flags,
                           nullptr, &AcceptDialogRun, gOutputDoors.reportDevAsk);
  return st == kStatusCancelled ? kStatusOk : st;
}

// Entries --------------------------------------------------------------------------------------------

Status ReportTextEntry(StrPair text, uint16_t flags) {
  if (StrIsStatus(text)) return StrStatus(text);
  TmpScope scope;
  const std::string set = _copy(StrParamValueNorm(text, _lit(kFileOption)));
  StrPair layout = ReportLimitGet(text, 2);
  StrPair device = ReportLimitGet(text, 1);
  Status st = _textStatus(layout);
  if (st == kStatusOk) st = _textStatus(device);
  if (st == kStatusOk) {
    const std::string l = _copy(layout), d = _copy(device);
    st = ReportLaunch(StrPairOf(d), StrPairOf(l), kStrEmpty, StrPairOf(set), kStrEmpty, flags, nullptr, &AcceptDialogRun,
                      gOutputDoors.reportDevAsk);
  }
  return st;
}

Status ReportEntryRun(StrPair entry) {
  if (StrIsStatus(entry)) return StrStatus(entry);
  TmpScope scope;
  const std::string text = _copy(StrTrim(entry, kTrimBoth));
  StrPair e = StrPairOf(text);
  const uint16_t items = StrListCount(e, ',');
  StrPair first = StrListItem(e, ',', 1);
  StrPair second = StrTrim(StrListItem(e, ',', 2), kTrimBoth);
  StrPair file = StrTrim(StrListItem(first, ';', 1), kTrimBoth);
  const uint16_t dot = StrFindLastChar(file, '.', kQuotePlain);
  StrPair ext = dot == kNotFound ? kStrEmpty : StrCase(StrMid(file, dot + 1, 0xFFFF), 1);
  Status st = kStatusOk;
  if (items == 2 && StrView(ext) == kPpnExtension) {
    const std::string name = _copy(file);
    const uint16_t depth = DynStrCount(kSlotModuleParms);
    st = ParmLoad(StrPairOf(name), kModulePpn, StrToInt(second));
    const bool loaded = DynStrCount(kSlotModuleParms) > depth;
    if (st == kStatusOk) {
      StrPair set = ReportDefField(kParmSet, 0);
      if (StrIsStatus(set)) {
        st = StrStatus(set);
      } else if (set.len != 0) {
        st = ExpExecStmt(set);
      }
    }
    if (st == kStatusOk) st = ReportDefLaunch(0);
    if (loaded) DynStrPopTo(kSlotModuleParms, depth);
  } else if (items >= 5) {
    st = gOutputDoors.reportAcceptEntry != nullptr
             ? gOutputDoors.reportAcceptEntry(e, kReportAcceptFlags, kReportAcceptHookSlot)
             : _missing("ReportEntryRun accept");
  } else if (second.len != 0 && StrOnlyChars(second, _lit("0123456789+-")) && StrToInt(second) != 0) {
    ErrIncidentNote(kStatusSyntaxError, e, true);
    st = kStatusSyntaxError;
  } else {
    StrPair commas = StrTranslate(e, _lit(":"), _lit(","));
    st = StrIsStatus(commas) ? StrStatus(commas) : ReportTextEntry(commas, 1);
  }
  return st;
}

// Statement and installation ---------------------------------------------------------------------

Status ReportStmt(const ExecArgs& args) {
  TmpScope scope;
  const std::string entry = _copy(ExecArgText(args, 1));
  Status st = kStatusOk;
  const size_t lt = entry.find('<');
  if (lt == std::string::npos) {
    StrPair device = ReportLimitGet(StrPairOf(entry), 1);
    StrPair layout = ReportLimitGet(StrPairOf(entry), 2);
    st = _textStatus(device);
    if (st == kStatusOk) st = _textStatus(layout);
    if (st == kStatusOk) {
      const std::string d = _copy(device), l = _copy(layout);
      const uint16_t flags = args.count >= 4 ? static_cast<uint16_t>(ExecArgInt(args, 4)) : 0;
      DeviceDesc* open = gOutputDoors.reportDeviceTop != nullptr ? gOutputDoors.reportDeviceTop() : nullptr;
      st = ReportLaunch(StrPairOf(d), StrPairOf(l), ExecArgText(args, 2), ExecArgText(args, 3), kStrEmpty, flags, open,
                        &AcceptDialogRun, gOutputDoors.reportDevAsk);
    }
  } else {
    const std::string head = entry.substr(0, lt), textFile = entry.substr(lt + 1);
    const std::string given = _copy(ReportLimitGet(StrPairOf(head), 1));
    const std::string layout = _copy(ReportLimitGet(StrPairOf(head), 2));
    const bool asked = _noDeviceName(StrPairOf(given)) && gOutputDoors.reportDevAsk != nullptr;
    for (;;) {
      const std::string device = asked ? _copy(gOutputDoors.reportDevAsk(StrPairOf(given))) : given;
      const uint32_t failures = DevLastOpenFailure().count;
      if (device.empty()) {
        st = kStatusOk;  // no device chosen: nothing printed
      } else if (gReportPrintFile == nullptr) {
        st = _missing("ReportPrintFile");
      } else {
        st = gReportPrintFile(StrPairOf(device), StrPairOf(textFile), StrPairOf(layout));
      }
      if (!asked || device.empty() || !DevRefusalTell(failures, StrPairOf(device), st)) break;
    }
  }
  VarSysSet(kSysStat, static_cast<int16_t>(st));
  return st;
}

// DOCPRINT entry, text 2, text 3, text 4: one run of the entry's layout on its device (or on
// the innermost open DEVICE) with text 2 as the condition list, text 3 as the selection and
// text 4 as the key text; no dialog, no device question. _STAT gets the status.
Status DocPrintStmt(const ExecArgs& args) {
  TmpScope scope;
  const std::string entry = _copy(ExecArgText(args, 1));
  StrPair device = ReportLimitGet(StrPairOf(entry), 1);
  StrPair layout = ReportLimitGet(StrPairOf(entry), 2);
  Status st = _textStatus(device);
  if (st == kStatusOk) st = _textStatus(layout);
  if (st == kStatusOk) {
    const std::string d = _copy(device), l = _copy(layout);
    const std::string conditions = _copy(ExecArgText(args, 2)), selection = _copy(ExecArgText(args, 3)),
                      key = _copy(ExecArgText(args, 4));
    DeviceDesc* open = gOutputDoors.reportDeviceTop != nullptr ? gOutputDoors.reportDeviceTop() : nullptr;
    st = gReportExecute == nullptr ? _missing("ReportExecute")
                                   : gReportExecute(StrPairOf(d), StrPairOf(l), StrPairOf(conditions), StrPairOf(selection),
                                                    StrPairOf(key), 0, kStrEmpty, kStrEmpty, open);
  }
  VarSysSet(kSysStat, static_cast<int16_t>(st));
  return st;
}

Status HookReportProcess(uint16_t key) {
  Status st = kStatusOk;
  if (key == kAcceptKeyConfirm) {
    st = ReportDefLaunch(kReportFromScreen);
    if (st >= kStatusCancelled) MsgBoxStatus(st);
  }
  const Status answer = ScreenExitRestore(key, st, kExitRestoreFiles);
  return answer < kStatusCancelled ? static_cast<Status>(answer & ~kExitRestoreFiles) : answer;
}

void ReportLaunchInstall() {
  gReportExecute = &ReportExecute;
  gReportPrintFile = &ReportPrintFile;
  ProgKindInstall(kProgReport, &ReportEntryRun);
  ExecStmtInstall(kPrcReport, &ReportStmt);
  ExecStmtInstall(kPrcDocPrint, &DocPrintStmt);
}

void ReportLaunchReset() {
  gReportExecute = nullptr;
  gOutputDoors.reportDevAsk = nullptr;
  gOutputDoors.reportAcceptEntry = nullptr;
  gOutputDoors.reportDeviceTop = nullptr;
  gReportPrintFile = nullptr;
}

}  // namespace rt

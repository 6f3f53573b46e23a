// Accept commands, the process hooks' common ending, the PARM_FILE$ file and the recording and
// replay of accepted values. A recording holds one line per confirmed accept (the dialogs' from
// their collection, the accept screens' from their confirm) and never a password, so that a
// replay reads its lines in step with the accepts that take them.
#include "runtime/screens/acceptcmd.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/window.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr int32_t kAcceptScreenMarginBottom = 2;  // the row of the Ok button below the fields
constexpr int32_t kAcceptScreenLineSpacing = 0;   // percent added to a row's height
constexpr uint8_t kAcceptOkSub = 100;              // the Ok button's sub-code of kActVerb
constexpr uint16_t kAcceptRefreshOpen = 6;         // every field from its record and ASSIGN$
constexpr uint16_t kLastKeyClosed = 3;             // _LASTKEY after a close that accepted nothing
constexpr uint16_t kAcceptScreenSlots = 8;         // accept screens open at once (nested hooks)
constexpr uint8_t kKeyClassAccepting = 0x42;       // key classes that end an accept as accepted
constexpr char kScrBackWord[] = "SCRBACK";         // ON_CONFIRM$ keeping the values in a variable

// An accept screen open now: its window, its hook, and whether a confirm or a cancel ended it
// already (the close that follows either runs no ON_CANCEL$ again).
struct AcceptScreenSlot {
  plat::Hwnd window;
  HookProcessFn hook;
  bool ended;
};
std::array<AcceptScreenSlot, kAcceptScreenSlots> gScreens{};

// The parameter-file accept whose hook runs now.
const AcceptResult* gParmResult = nullptr;

Status _screenRun(StrPair command, uint16_t flags, uint16_t hookSlot, plat::Hwnd* window);

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

Status _noted(Status status, const char* what) {
  uint16_t m = TmpMark(kTmpCurrent);
  ErrIncidentNote(status, _lit(what), true);
  TmpMark(m);
  return status;
}

AcceptScreenSlot* _slotOf(plat::Hwnd window) {
  for (AcceptScreenSlot& s : gScreens) {
    if (s.window && s.window == window) return &s;
  }
  return nullptr;
}

AcceptScreenSlot* _slotFree() {
  for (AcceptScreenSlot& s : gScreens) {
    if (!s.window || !plat::IsWindow(s.window)) return &s;
  }
  return nullptr;
}

AcceptScreenSlot* _currentSlot() {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  return w != nullptr ? _slotOf(w->window) : nullptr;
}

// A parameter of the accept being run: of the parameter-file accept while its hook runs (its
// lines are on stack 31), else of the current screen. Unquoted; temporary.
StrPair _param(uint16_t n) {
  if (gParmResult != nullptr) return ParmGet(n);
  return StrUnquote(ScreenParam(n, 0));
}

// Closes what is left of an accept screen: the window records it shows and the window itself.
void _screenClose(plat::Hwnd window) {
  for (uint16_t n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterWindows)); n-- > 0;) {
    const WindowRecord* w = WinRecordAt(static_cast<int16_t>(n));
    if (w != nullptr && w->window == window) MantWindowClose(static_cast<int16_t>(n));
  }
  if (window && plat::IsWindow(window) && !plat::IsWindowDestroying(window)) WinDestroy(window);
  if (AcceptScreenSlot* s = _slotOf(window); s != nullptr) *s = AcceptScreenSlot{};
}

// The statement of ON_CONFIRM$ or ON_CANCEL$: the application's code, with the values its [...]
// groups insert as literals. A confirm's "SCRBACK=name" keeps the screen's values in the variable
// instead.
Status _exitStatement(uint16_t n, bool confirm) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair stmt = StrUnquote(ScreenParam(n, 0));
  Status status = kStatusOk;
  if (!StrIsStatus(stmt) && stmt.len != 0) {
    if (confirm && StrFind(StrCase(StrCopy(stmt), 1), _lit(kScrBackWord), kQuotePlain) != kNotFound) {
      status = ScreenBackup(stmt, 1);
    } else {
      StrPair expanded = FmtExpand(stmt, kFmtExpandPlain | kFmtExpandLiteral);
      status = StrIsStatus(expanded) ? StrStatus(expanded) : ExpExecStmt(expanded);
    }
  }
  TmpMark(m);
  return status;
}

// The values of the current screen as a recorded line: field texts quoted (a string's trailing
// blanks dropped), a password field as ''. A text that holds both quote kinds cannot be written
// so that it reads back: 163 with its message, nothing recorded.
Status _valuesLine(std::string* line) {
  const ScreenRecord s = ScreenCurrent();
  line->clear();
  for (uint16_t i = 1; i <= s.fieldCount; ++i) {
    const ScreenFieldDef& def = s.fields[i - 1];
    if (def.control) ScreenControlStore(kIdFieldBase + i);
    const bool secret = def.type == 'P' ||
                        (def.control && (plat::GetWindowLongPtr(def.control, plat::GWL_STYLE) & plat::ES_PASSWORD) != 0);
    bool bad = false;
    std::string q;
    {
      TmpScope scope;
      std::string text = secret ? std::string() : _str(ScreenFieldValue(i));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      StrPair quoted = StrQuote(StrPairOf(text), '\'');
      bad = StrIsStatus(quoted);
      q = _str(quoted);
    }
    if (bad) {
      {
        TmpScope scope;
        ErrIncidentNote(kStatusDataError, StrPairOf("Un valor no puede llevar comillas simples y dobles: campo " +
                                                std::to_string(i)), false);
      }
      return kStatusDataError;
    }
    *line += (i == 1 ? "" : ",") + q;
  }
  return kStatusOk;
}

bool _recording() { return CmdOption(kCmdOutput).len != 0; }

// The exit of an accept screen: ON_CANCEL$ once for a cancel or a close of its own, the
// confirm's ON_CONFIRM$ and recording, then the hook, whose answer counts unless a step before
// failed. Default answers: 4 for a close, 24 otherwise.
Status _acceptExit(uint16_t key) {
  AcceptScreenSlot* slot = _currentSlot();
  Status status = kStatusOk;
  if (key == kAcceptKeyCancel || (key == kAcceptKeyClose && (slot == nullptr || !slot->ended))) {
    status = _exitStatement(kParmOnCancel, false);
    if (status == kStatusOk && slot != nullptr) slot->ended = true;
  } else if (key == kAcceptKeyConfirm) {
    VarSysSet(kSysLastKey, 0);
    status = _exitStatement(kParmOnConfirm, true);
    std::string line;
    if (status == kStatusOk && _recording()) {
      // A refused value keeps the window open with its message, as a refused field does.
      status = _valuesLine(&line) == kStatusOk ? kStatusOk : kStatusBadData;
      if (status == kStatusOk) AcceptBatchLineWrite(StrPairOf(line));
    }
    if (status == kStatusOk && slot != nullptr) slot->ended = true;
  }
  if (status != kStatusOk) return status;
  Status answer = key == kAcceptKeyClose ? kAcceptAnswerLetClose : kAcceptAnswerClose;
  if (slot != nullptr && slot->hook != nullptr) {
    // The hook of a screen reads the screen's parameters, also when a parameter-file accept's
    // hook opened the screen.
    const AcceptResult* outer = gParmResult;
    gParmResult = nullptr;
    answer = slot->hook(key);
    gParmResult = outer;
  }
  return answer;
}

// The action handler of accept screens: the generic screen action first, then the accept keys.
Status _acceptScreenAction(uint16_t code) {
  Status status = ScreenActionWinDefault(code);
  if (status != kStatusNotHandled) return status;
  switch (KeyCodeAction(code)) {
    case kActHelp: {
      const Status help = ScreenFieldHelpRun(&ScreenFieldPoint);
      return help >= kStatusCancelled && help != kStatusNotHandled ? help : kStatusOk;
    }
    case kActCancel:
      status = _acceptExit(kAcceptKeyCancel);
      break;
    case kActVerb:
      status = KeyCodeSub(code) == kAcceptOkSub ? _acceptExit(kAcceptKeyConfirm) : kStatusOk;
      break;
    case kActWindowClose:
      if ((ScreenKeyClass(static_cast<KeyCode>(VarSysGet(kSysLastKey))) & kKeyClassAccepting) == 0) {
        VarSysSet(kSysLastKey, kLastKeyClosed);
      }
      status = _acceptExit(kAcceptKeyClose);
      break;
    case kActAlarmFailed:
      MsgBoxStatus(kStatusBadData);
      ScreenAlarmShownSwap(true);
      return kStatusOk;
    case kActFocus: {
      const WindowRecord* w = WinRecordAt(kWinRecCurrent);
      status = w != nullptr ? ScreenFieldsRestore(w->currentField) : kStatusOk;
      return status == kStatusNotHandled ? kStatusOk : status;
    }
    default:
      status = ScreenFieldEngine(code);
      if (status == kActionPastLast) {
        status = _acceptExit(kAcceptKeyConfirm);
      } else if (status == kStatusBadData) {
        // A field's refusal that code 30 showed already is not shown again.
        if (!ScreenAlarmShownSwap(false)) MsgBoxStatus(kStatusBadData);
        status = kStatusOk;
      } else if (status == kStatusNotHandled) {
        status = kStatusOk;
      }
      break;
  }
  if (status < kStatusCancelled) status = static_cast<Status>(status & ~kActionBit16);
  // The cursor goes back to the current field, also after a refused confirm: ready to retype.
  if (status == kStatusOk || status == kStatusBadData) {
    if (const WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr && w->window && plat::IsWindow(w->window)) {
      ScreenFieldFocus(*w, w->currentField != 0 ? w->currentField : 1);
    }
  }
  return status;
}

}  // namespace

// Accept commands -------------------------------------------------------------------------------

uint16_t AcceptHookSlot(uint16_t hookSlot) {
  if (hookSlot != kAcceptHookChoose) return hookSlot;
  uint16_t m = TmpMark(kTmpCurrent);
  uint16_t slot = kAcceptHookNone;
  StrPair prc = _param(kParmAcceptPrc);
  if (!StrIsStatus(prc) && prc.len != 0 && StrToInt(prc) > 0) {
    slot = static_cast<uint16_t>(StrToInt(prc));
  } else {
    // From STEPS$ back to PARM_FILE$: the first one set chooses.
    const std::pair<uint16_t, uint16_t> order[] = {{kParmSteps, kAcceptHookSteps},
                                                   {kParmPrcName, kAcceptHookPrc},
                                                   {kParmDocName, kAcceptHookDoc},
                                                   {kParmParmFile, kAcceptHookParm}};
    for (const auto& [parm, s] : order) {
      StrPair v = _param(parm);
      if (!StrIsStatus(v) && v.len != 0) {
        slot = s;
        break;
      }
    }
  }
  TmpMark(m);
  return slot;
}

const AcceptResult* AcceptParmResult() { return gParmResult; }

Status AcceptParmRun(StrPair command, uint16_t hookSlot) {
  std::string file;
  int16_t code = 0;
  {
    TmpScope scope;
    const std::string first = _str(StrTrim(StrListItem(StrListItem(command, ',', 1), ';', 1), kTrimBoth));
    code = StrToInt(StrTrim(StrListItem(command, ',', 2), kTrimBoth));
    file = first;
    // Only the name's own part tells whether it has an extension: "..\\APPS\\PARMS" has none.
    const size_t base = file.find_last_of("\\/:");
    if (file.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos) {
      file = _str(ParmModuleFile(StrPairOf(first), kModulePpn));
    }
  }
  const uint16_t depth = DynStrCount(kSlotModuleParms);
  Status st = ParmLoad(StrPairOf(file), kModulePpn, code);
  if (st == kParmNone) return _noted(kStatusFileNotFound, file.c_str());
  if (st != kStatusOk) return st;
  std::string fieldList;
  std::string title;
  std::string prc;
  {
    TmpScope scope;
    fieldList = _str(ParmGet(kParmAcBound));
    title = _str(ParmGet(kParmWinName));
    prc = _str(ParmGet(kParmAcceptPrc));
  }
  if (fieldList.empty()) {
    st = _noted(kStatusDataError, "ACBOUND$");
  } else {
    AcceptResult result = AcceptDialogRun(StrPairOf(title), StrPairOf(fieldList));
    if (result.status != kStatusOk && result.status != kStatusCancelled) {
      // A refused replayed value, a failing target: the caller shows it.
      st = result.status;
    } else if (result.status == kStatusOk && !result.values.empty()) {
      const uint16_t slot = hookSlot == kAcceptHookChoose ? static_cast<uint16_t>(std::max(0, int{StrToInt(StrPairOf(prc))}))
                                                          : hookSlot;
      if (slot == kAcceptHookNone) {
        st = _noted(kStatusDataError, "ACCEPT_PRC%");
      } else if (HookProcessFn hook = HookProcessGet(slot); hook != nullptr) {
        const AcceptResult* outer = gParmResult;
        gParmResult = &result;
        const Status answer = hook(kAcceptKeyConfirm);
        gParmResult = outer;
        // A hook's answers below 122 steer a window; only a status above is a failure.
        st = answer > kStatusQuiet ? answer : kStatusOk;
      }
    }
  }
  DynStrPopTo(kSlotModuleParms, depth);
  return st;
}

Status AcceptScreenRun(StrPair command, uint16_t flags, uint16_t hookSlot, plat::Hwnd* window) {
  *window = plat::Hwnd{};
  const AcceptResult* outer = gParmResult;
  gParmResult = nullptr;
  Status st = _screenRun(command, flags, hookSlot, window);
  gParmResult = outer;
  return st;
}

namespace {

Status _screenRun(StrPair command, uint16_t flags, uint16_t hookSlot, plat::Hwnd* window) {
  plat::Hwnd h{};
  // Rows at their plain height; the opener sets the margins and keeps this spacing.
  WinCellLayoutSet(kCellKeep, kCellKeep, kCellKeep, kAcceptScreenLineSpacing);
  Status st = MantWindowOpen(command, flags, kAcceptScreenMarginBottom, &h, nullptr);
  if (st != kStatusOk) return st;
  {
    // The screen's own name says what it is for; the general caption of data entry stays
    // only for a screen that gives none.
    TmpScope scope;
    const StrPair name = StrTrim(_param(kParmWinName), kTrimBoth);
    if (!StrIsStatus(name) && name.len != 0) plat::SetWindowText(h, StrView(name));
  }
  const uint16_t slot = AcceptHookSlot(hookSlot);
  HookProcessFn hook = slot != kAcceptHookNone ? HookProcessGet(slot) : nullptr;
  AcceptScreenSlot* kept = _slotFree();
  if (hook == nullptr) {
    st = _noted(kStatusDataError, "ACCEPT_PRC%");
  } else if (kept == nullptr) {
    st = _noted(kStatusInternal, "AcceptScreenRun");
  }
  if (st == kStatusOk && slot == kAcceptHookParm) {
    // The values saved the last time; a file not written yet is no error.
    std::string name;
    {
      TmpScope scope;
      name = _str(_param(kParmParmFile));
    }
    if (!name.empty()) st = ExpRunFile(StrPairOf(name), 0);
  }
  if (st == kStatusOk) {
    *kept = AcceptScreenSlot{h, hook, false};
    st = ScreenActionSet(&_acceptScreenAction, nullptr, nullptr);
  }
  if (st == kStatusOk) {
    WinOkButtonAdd(h);
    // Its keys on the frame, as an accept dialog shows them: Enter goes on (and confirms from
    // the last field), Esc cancels.
    ScreenKeyHintSet(h, {"Enter Siguiente"}, false, "Esc Cancelar");
    st = ScreenFieldRangeRefresh(kAcceptRefreshOpen, 1, -1);
  }
  if (st != kStatusOk) {
    _screenClose(h);
    return st;
  }
  WinStackShow(-1);
  *window = h;
  return kStatusOk;
}

}  // namespace

Status AcceptEntryRun(StrPair command, uint16_t defaultFlags, uint16_t hookSlot) {
  if (StrIsStatus(command)) return StrStatus(command);
  std::string text;
  uint16_t items = 0;
  uint16_t item7 = 0;
  {
    TmpScope scope;
    text = _str(command);
    items = StrListCount(command, ',');
    item7 = static_cast<uint16_t>(StrToInt(StrTrim(StrListItem(command, ',', 7), kTrimBoth)));
  }
  const uint16_t flags = defaultFlags != 0 ? defaultFlags : item7;
  if (items < kAcceptCmdMinItems || item7 == kAcceptCmdParmFlags) return AcceptParmRun(StrPairOf(text), hookSlot);
  plat::Hwnd h{};
  Status st = AcceptScreenRun(StrPairOf(text), flags, hookSlot, &h);
  if (st != kStatusOk) return st;
  // Only a screen takes a replayed line here: a parameter-file accept's dialog took its own.
  st = AcceptBatchFill(h);
  if (st == kStatusOk && plat::IsWindow(h) && !plat::IsWindowDestroying(h)) WinRunUntilClosed(h);
  _screenClose(h);
  return st;
}

// Process hooks ----------------------------------------------------------------------------------

Status ScreenExitRestore(uint16_t key, Status status, uint16_t flags) {
  if (status > kStatusQuiet) return status;
  Status answer = key == kAcceptKeyConfirm ? status : key == kAcceptKeyClose ? kAcceptAnswerLetClose
                                                                               : kAcceptAnswerClose;
  if (answer != kAcceptAnswerLetClose || (flags & kExitRestoreFiles) == 0) return answer;
  // The open files go back only when the window's opening saved them: a restore of a state
  // never saved would put back the state of whoever saved one before.
  Status st = MantWindowClose(kWinRecCurrent);
  return st != kStatusOk ? st : kAcceptAnswerLetClose;
}

Status HookParmProcess(uint16_t key) {
  if (key == kAcceptKeyConfirm) {
    Status st = ScreenParmFileWrite();
    return st != kStatusOk ? st : kAcceptAnswerWritten;
  }
  return ScreenExitRestore(key, kStatusOk, 0);
}

Status HookCommandProcess(uint16_t key) {
  Status st = kStatusOk;
  if (key == kAcceptKeyConfirm) {
    std::string condition;
    std::string steps;
    {
      TmpScope scope;
      // Both texts are copied: the commands of the list change the slots they were read from.
      condition = _str(_param(kParmCond));
      steps = _str(_param(kParmSteps));
    }
    st = DynStrSet(kSlotRuntime, kRtScreenCommand, StrPairOf(condition));
    uint16_t index = 1;
    if (st == kStatusOk && !steps.empty()) st = ProgListRun(StrPairOf(steps), &index, kStrEmpty);
  }
  return ScreenExitRestore(key, st, kExitRestoreFiles);
}

Status ScreenParmFileWrite() {
  std::string file;
  std::string vars;
  {
    TmpScope scope;
    file = _str(_param(kParmParmFile));
    vars = _str(_param(kParmParmFileWrite));
  }
  if (file.empty() || vars.empty()) return kStatusOk;
  // A value no literal can hold fails the write whole and the file stays as it was. Its 163
  // would pass for "not handled" in a window's dispatch and never be shown: it is shown here.
  Status st = ExpSaveVars(StrPairOf(file), StrPairOf(vars));
  if (st == kStatusDataError) MsgBoxStatus(st);
  return st;
}

Status MantAuxEntryRun(StrPair command) {
  if (StrIsStatus(command)) return StrStatus(command);
  uint16_t m = TmpMark(kTmpCurrent);
  const StrPair nText = StrTrim(StrListItem(command, ',', 1), kTrimBoth);
  const bool numeric = nText.len != 0 && StrOnlyChars(nText, _lit("0123456789"));
  const int16_t n = numeric ? StrToInt(nText) : -1;
  const int16_t mm = StrToInt(StrTrim(StrListItem(command, ',', 2), kTrimBoth));
  Status st = kStatusDataError;
  if (n == 0) {
    TmpMark(m);
    return ScreenParmFileWrite();
  }
  if (n == 1 && mm != 0) {
    const ScreenRecord s = ScreenCurrent();
    st = s.block == nullptr ? kStatusScreenStructError : DynStrPush(kSlotModuleParms, ScreenRecordParams(s));
  } else if (n == 1) {
    st = DynStrCount(kSlotModuleParms) == 0 ? kStatusDataError : DynStrPop(kSlotModuleParms);
  }
  TmpMark(m);
  return st;
}

// Recording and replay ------------------------------------------------------------------------------

void AcceptBatchLineWrite(StrPair text) {
  if (StrIsStatus(text)) return;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair output = StrCopy(CmdOption(kCmdOutput));
  if (output.len != 0) StreamAppendLine(output, text);
  TmpMark(m);
}

void AcceptBatchValuesWrite() {
  std::string line;
  if (_valuesLine(&line) == kStatusOk) AcceptBatchLineWrite(StrPairOf(line));
}

Status AcceptBatchFill(plat::Hwnd window) {
  if (VarSysGet(kSysInHnd) == 0) return kStatusOk;
  std::string line;
  {
    TmpScope scope;
    line = _str(StreamInputLine());
  }
  if (line.empty()) return kStatusOk;
  const std::vector<std::string> items = AcceptValuesSplit(StrPairOf(line));
  const uint16_t count = ScreenCurrent().fieldCount;
  for (uint16_t i = 1; i <= count; ++i) {
    const std::string value = i <= items.size() ? items[i - 1] : std::string();
    Status st = ScreenFieldSet(kRefreshLoad, i, StrPairOf(value));
    if (st != kStatusOk) return st;
  }
  ScreenKeyDispatch(window, KeyCodeMake(kActVerb, kAcceptOkSub));
  if (plat::IsWindow(window) && !plat::IsWindowDestroying(window)) ScreenKeyDispatch(window, kActCloseWindow);
  return kStatusOk;
}

// Installing -------------------------------------------------------------------------------------

void AcceptCmdInstall() {
  ProgKindInstall(kProgAcceptRun,
                  [](StrPair rest) -> Status { return AcceptEntryRun(rest, kAcceptFlagsDispatcher, kAcceptHookChoose); });
  ProgKindInstall(kProgMantAux, &MantAuxEntryRun);
  gScreensDoors.mantAcceptRun = [](uint16_t, StrPair command) -> Status {
    return AcceptEntryRun(command, kAcceptFlagsScreen, kAcceptHookChoose);
  };
  gScreensDoors.acceptBatchLineWrite = [](StrPair line) { AcceptBatchLineWrite(line); };
}

void AcceptCmdReset() {
  gScreens.fill(AcceptScreenSlot{});
  gParmResult = nullptr;
  ProgKindInstall(kProgAcceptRun, nullptr);
  ProgKindInstall(kProgMantAux, nullptr);
  gScreensDoors.mantAcceptRun = nullptr;
  gScreensDoors.acceptBatchLineWrite = nullptr;
}

}  // namespace rt

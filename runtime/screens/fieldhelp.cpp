// Field help. The entries are numbered from 1: with a help text it is entry 1 and the WINDOWS$
// items follow; a field with one WINDOWS$ item and no help text offers nothing (only an Accept
// item runs then, straight away).
#include "runtime/screens/fieldhelp.h"

#include <string>

#include "runtime/core/apphelp.h"
#include "runtime/core/err.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"

namespace rt {

namespace {

// The field's WINDOWS$ text on the current screen; "" for none. Temporary or a sub-pair.
StrPair _windows(uint16_t field) {
  ScreenRecord screen = ScreenCurrent();
  if (field == 0 || field > screen.fieldCount) return kStrEmpty;
  // The field's item of the list, which quotes it when its windows hold commas.
  return StrUnquote(StrTrim(ScreenTextSlice(WinCurrent().screen, screen.fields[field - 1].windows), kTrimBoth));
}

// Runs an Accept command and stores its last value, unquoted, into the current field.
Status _acceptRun(StrPair rest) {
  TmpScope scope;
  AcceptResult result = AcceptDialogRun(MsgText(kMsgHelp), rest);
  Status s = result.status;
  if (s == kStatusOk) {
    StrPair values{result.values.data(), static_cast<uint16_t>(result.values.size())};
    StrPair last = StrUnquote(StrListItem(values, ',', StrListCount(values, ',')));
    s = ScreenFieldSet(kFieldHelpStoreFlags, static_cast<uint16_t>(VarSysGet(kSysCurEdFld)), last);
  }
  return s;
}

}  // namespace

StrPair AppFieldHelpList(uint16_t field, bool withHelp) {
  TmpScope scope;
  StrPair windows = StrCopy(_windows(field));
  const uint16_t items = windows.len == 0 ? 0 : StrListCount(windows, ';');
  StrPair list = withHelp ? StrCopy(MsgText(kMsgHelp)) : kStrEmpty;
  if (items + (withHelp ? 1 : 0) > 1) {
    for (uint16_t i = 1; i <= items; ++i) {
      StrPair title = StrTrim(StrListItem(StrListItem(windows, ';', i), ',', kFieldHelpTitleItem), kTrimBoth);
      if (title.len == 0) title = StrFormat(0xFFFF, MsgText(kMsgHelpUnknownWindow), {StrFormat(8, _lit("%u"), {i})});
      list = StrJoin(list, _lit(","), title);
    }
  }
  return scope.Keep(list);
}

StrPair AppFieldHelpCommand(uint16_t field, uint16_t choice, bool withHelp) {
  TmpScope scope;
  StrPair command;
  if (withHelp && choice == 1) {
    StrPair help = StrCopy(ScreenParam(kParmHelp, 0));
    // 'AYUDA.HLP' and field 3 read code 3; 'AYUDA.HLP,1' and field 5 read the 4-digit code 105.
    StrPair page = StrListCount(help, ',') >= 2 ? StrFormat(0xFFFF, _lit("%s%02u"), {help, field})
                                                 : StrFormat(0xFFFF, _lit("%s,%u"), {help, field});
    command = StrJoin(StrListItem(_lit(kProgKinds), ',', kProgHelp), _lit(" "), page);
  } else {
    const uint16_t item = static_cast<uint16_t>(choice - (withHelp ? 1 : 0));
    StrPair chosen = StrTrim(StrListItem(_windows(field), ';', item == 0 ? 1 : item), kTrimBoth);
    if (StrView(chosen) == kFieldHelpCalculatorName) {
      command = _lit(kFieldHelpCalculator);
    } else if (StrView(chosen) == kFieldHelpAddAppletName) {
      command = _lit(kFieldHelpAddApplet);
    } else {
      command = ProgKindPrefix(chosen, kProgMantMain);
    }
  }
  return scope.Keep(command);
}

Status AppFieldHelp(const WindowRecord* window, WinPointFn chooser) {
  if (window == nullptr) return kStatusOk;
  TmpScope scope;
  const uint16_t field = window->currentField;
  VarSysSet(kSysCurEdFld, static_cast<int16_t>(field));
  const bool withHelp = ScreenParam(kParmHelp, 0).len != 0;
  StrPair list = AppFieldHelpList(field, withHelp);
  const uint16_t entries = list.len == 0 ? 0 : StrListCount(list, ',');
  const uint16_t choice = entries > 1 ? MenuPopupChoose(window->window, list, chooser) : 1;
  StrPair command = StrCopy(AppFieldHelpCommand(field, choice, withHelp));
  ProgCommand parsed = ProgKindParse(command);
  const uint16_t kind = ProgCodeKind(parsed.code);
  Status s = kStatusOk;
  if ((entries != 0 && choice != 0) || kind == kProgAccept) {
    if (kind == kProgAccept) {
      s = _acceptRun(parsed.rest);
    } else if (kind == kProgHelp) {
      if (AppTextFileShow(parsed.rest) != kStatusOk) {
        ErrSet(2, 0, 0, 0);  // the box says it; the missing file is not the field's failure
        AppInfoBox(MsgText(kMsgHelpPages), StrJoin(MsgText(kMsgHelpUndefined), _lit(" "), parsed.rest));
      }
    } else if (gScreensDoors.fieldHelpCommandRun != nullptr) {
      s = gScreensDoors.fieldHelpCommandRun(field, command, kProgMantMain);
      if (s == kStatusOk) s = kFieldHelpRan;
    } else {
      s = ErrIncidentNote(kStatusFeatureRemoved, command, true);
    }
  }
  return s;
}

Status ScreenFieldHelpRun(WinPointFn chooser) {
  const WindowRecord* window = WinRecordAt(kWinRecCurrent);
  if (auto help = HookGet<kHookFieldHelp>(); help != nullptr) return help(window, chooser);
  if (window == nullptr) return kStatusOk;
  TmpScope scope;
  StrPair help = StrCopy(ScreenParam(kParmHelp, 0));
  Status s = kStatusOk;
  if (help.len != 0) s = AppTextFileShow(StrFormat(0xFFFF, _lit("%s,%u"), {help, window->currentField}));
  return s;
}

void FieldHelpReset() { gScreensDoors.fieldHelpCommandRun = nullptr; }

}  // namespace rt

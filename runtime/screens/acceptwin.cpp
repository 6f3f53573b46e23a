// The accept window itself: the fields of a parsed field list as an ordinary screen in a
// window of kind 5, its captions as labels, the Ok button, and the action handler that confirms
// (each value checked, ON_CONFIRM$ run) or cancels. Owns the state of the one dialog running.
#include <algorithm>
#include <vector>

#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr int32_t kAcceptMinColumns = 25;
constexpr int32_t kAcceptMarginLeft = 2;
constexpr int32_t kAcceptMarginTop = 1;
constexpr int32_t kAcceptMarginBottom = 2;  // the row of the Ok button below the fields
constexpr uint8_t kAcceptOkSub = 100;      // the Ok button's sub-code of kActVerb
// Answers of the action handler: the window closes (bit 8) or may close (bit 4).
constexpr Status kAcceptAnswerClose = 24;
constexpr Status kAcceptAnswerCloseOk = 4;
// _LASTKEY after a dialog that was closed without being accepted.
constexpr int16_t kAcceptKeyNotAccepted = 3;

// The dialog running now (modal, so one at a time).
struct AcceptRunState {
  const AcceptFields* dialog;
  std::vector<std::string> texts;
  bool accepted;
  AcceptCheckFn check;
  plat::Hwnd inPlace;  // the window the fields were opened in; null for a window of its own
};
AcceptRunState* gRun = nullptr;

// The texts of the fields as the user left them, the focused edit's included.
std::vector<std::string> _fieldTexts(uint16_t count) {
  std::vector<std::string> texts(count);
  for (uint16_t i = 1; i <= count; ++i) {
    ScreenControlStore(kIdFieldBase + i);
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair v = ScreenFieldValue(i);
    if (!StrIsStatus(v)) texts[i - 1] = std::string(StrView(v));
    TmpMark(m);
  }
  return texts;
}

// How a dialog ends: a window of its own closes; fields opened in a caller's window leave that
// window standing (its owner closes it) and only end the wait.
Status _end(bool accepted) {
  if (gRun->inPlace) {
    if (!accepted) VarSysSet(kSysLastKey, kAcceptKeyNotAccepted);
    WinPostQuit(gRun->inPlace);
    return kStatusOk;
  }
  return accepted ? kAcceptAnswerClose : kAcceptAnswerCloseOk;
}

Status _confirm() {
  std::vector<std::string> texts = _fieldTexts(static_cast<uint16_t>(gRun->dialog->fields.size()));
  // A refused value or a failing ON_CONFIRM$ keeps the window open with its message shown.
  Status status = gRun->check != nullptr ? gRun->check(*gRun->dialog, texts) : kStatusOk;
  if (status != kStatusOk) {
    // The cursor goes back to the refused field with its text selected, ready to be retyped.
    uint16_t refused = 1;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (AcceptValueCheck(gRun->dialog->fields[i], StrPairOf(texts[i])) != kStatusOk) {
        refused = static_cast<uint16_t>(i + 1);
        break;
      }
    }
    if (const WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr) ScreenFieldFocus(*w, refused);
    return status < kStatusCancelled || status == kStatusDataError ? kStatusBadData : status;
  }
  gRun->texts = std::move(texts);
  gRun->accepted = true;
  VarSysSet(kSysLastKey, 0);
  return gRun->inPlace ? _end(true) : kAcceptAnswerClose;
}

Status _acceptAction(uint16_t code) {
  if (gRun == nullptr) return kStatusDataError;
  Status status = ScreenActionWinDefault(code);
  if (status != kStatusDataError) return status;
  switch (KeyCodeAction(code)) {
    case kActCancel:
      return gRun->inPlace ? _end(false) : kAcceptAnswerClose;
    case kActWindowClose:
      return _end(false);
    case kActVerb:
      return KeyCodeSub(code) == kAcceptOkSub ? _confirm() : kStatusOk;
    case kActHelp: {
      // A failing help is shown by the dispatch; an entry that ran leaves the dialog as it was.
      const Status help = ScreenFieldHelpRun(&ScreenFieldPoint);
      return help >= kStatusCancelled && help != kStatusDataError ? help : kStatusOk;
    }
    default:
      break;
  }
  status = ScreenFieldEngine(code);
  if (status == kActionPastLast) return _confirm();
  return status == kStatusDataError ? kStatusOk : status;
}

// The size in cells a dialog of its own needs: every field and its caption, the whole title.
void _dialogSize(StrPair title, const AcceptFields& dialog, int32_t* columns, int32_t* rows) {
  *columns = kAcceptMinColumns;
  *rows = 1;
  for (const AcceptField& f : dialog.fields) {
    *columns = std::max<int32_t>(*columns, f.column + f.displayLength + 1);
    *rows = std::max<int32_t>(*rows, f.row);
  }
  // Wide enough for its whole caption in the frame ("─ caption ─"), or the user reads half of it.
  if (!StrIsStatus(title)) *columns = std::max<int32_t>(*columns, title.len + 4);
}

// The runs of AcceptWindowRun and AcceptWindowRunIn: the fields opened (in window, or in a
// window of their own), run until confirmed or cancelled.
KeyCode _run(plat::Hwnd window, StrPair title, const AcceptFields& dialog, std::vector<std::string>* texts,
             bool* accepted, AcceptCheckFn check) {
  *accepted = false;
  plat::Hwnd owner = WinStackTop();
  CellLayoutSaved before = WinCellLayoutSave();
  AcceptRunState run{&dialog, {}, false, check, window};
  AcceptRunState* outer = gRun;
  gRun = &run;
  plat::Hwnd h{};
  if (AcceptDialogOpen(title, dialog, window ? 0 : kAcceptSizeWindow, window, &_acceptAction, *texts, &h) != kStatusOk) {
    gRun = outer;
    WinCellLayoutRestore(before);
    return 0;
  }
  const uint16_t record = WinSelect(kWinRecCurrent);
  if (window) ScreenActionRun(kActFirstFocus);
  WinRunUntilClosed(h);
  if (window && !run.accepted && VarSysGet(kSysLastKey) == 0 && WinRecordAt(static_cast<int16_t>(record)) != nullptr) {
    // A popup's own Ok button ends the wait itself (with _LASTKEY 0) before the fields hear of
    // it: that is a confirm, checked like one.
    WinSelect(static_cast<int16_t>(record));
    std::vector<std::string> typed = _fieldTexts(static_cast<uint16_t>(dialog.fields.size()));
    if (check == nullptr || check(dialog, typed) == kStatusOk) {
      run.texts = std::move(typed);
      run.accepted = true;
    }
  }
  gRun = outer;
  const auto key = static_cast<KeyCode>(VarSysGet(kSysLastKey));
  // A window still standing goes before its record: its fields, losing the focus, still find
  // the record they belong to.
  if (!window && plat::IsWindow(h) && !plat::IsWindowDestroying(h)) WinDestroy(h);
  if (WinRecordAt(static_cast<int16_t>(record)) != nullptr) WinRecordClose(static_cast<int16_t>(record));
  WinCellLayoutRestore(before);
  if (!window) WinActivate(owner);
  *accepted = run.accepted;
  if (run.accepted) *texts = std::move(run.texts);
  return key;
}

}  // namespace

Status AcceptWinSelect(const AcceptFields& dialog, uint16_t flags) {
  plat::Hwnd h = WinStackTop();
  if (!h) return kStatusWindowsControlError;
  const bool line = (flags & kAcceptGridLine) != 0;
  std::vector<ScreenFieldDef> defs(dialog.fields.size());
  uint16_t running = 1;
  for (size_t i = 0; i < dialog.fields.size(); ++i) {
    const AcceptField& f = dialog.fields[i];
    ScreenFieldDef d{};
    // The columns of a grid line run one after the other on one row.
    d.row = line ? 1 : f.row;
    d.column = line ? running : f.column;
    d.displayWidth = f.displayLength;
    d.length = f.length;
    d.width = f.displayLength;
    d.editOrder = static_cast<uint16_t>(i + 1);
    d.type = f.type == 0 ? 'A' : f.type;
    d.flags = kScrFldEditable | kScrFldPlain;
    d.fd = d.assign = d.alarm = d.perform = d.updFields = d.windows = kScreenSliceNone;
    defs[i] = d;
    running = static_cast<uint16_t>(running + f.displayLength + 1);
  }
  std::string name = AcceptScreenName(dialog);
  DynStrPush(kSlotModuleParms, StrPairOf(dialog.options));
  Status status = ScreenBuild(defs.data(), static_cast<uint16_t>(defs.size()), StrPairOf(name), 0, 0);
  DynStrPop(kSlotModuleParms);
  if (status != kStatusOk) return status;
  const uint16_t n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreens) - 1);
  ScreenRecord* screen = ScreenRecordAt(n);
  ++screen->useCount;
  if (line) {
    screen->firstLineField = 1;
    screen->lastLineField = static_cast<uint16_t>(defs.size());
  }
  status = WinRecordNew(n, h);
  if (status != kStatusOk) {
    ScreenRelease(n);
    return status;
  }
  if (line) return kStatusOk;
  for (const AcceptField& f : dialog.fields) {
    if (f.labelRow != 0) {
      ScreenLabelCreate(h, f.labelRow, f.labelColumn, StrPairOf(f.caption));
      continue;
    }
    // The caption ends where its field starts.
    const auto width = static_cast<uint16_t>(std::min<size_t>(f.caption.size(), f.column - 1));
    ScreenLabelCreate(h, f.row, static_cast<uint16_t>(f.column - width), StrPairOf(f.caption.substr(0, width)));
  }
  return kStatusOk;
}

Status AcceptDialogOpen(StrPair title, const AcceptFields& dialog, uint16_t flags, plat::Hwnd window,
                        ScreenActionFn action, const std::vector<std::string>& texts, plat::Hwnd* opened) {
  plat::Hwnd h = window;
  if (!h) {
    // The dialog's own grid, with room round the fields and a bottom row for the Ok button.
    int32_t columns = 0, rows = 0;
    _dialogSize(title, dialog, &columns, &rows);
    WinCellLayoutSize(columns, rows, false);
    WinCellLayoutSet(kAcceptMarginLeft, kAcceptMarginTop, kAcceptMarginBottom, kCellKeep);
    h = ScreenWindowCreate(kWinKindDialogx, 0, title, plat::Hmenu{}, kCellKeep, kCellKeep, &ScreenWndProc);
    if (!h) return kStatusWindowsControlError;
  } else if (WinStackTop() != h) {
    WinStackPush(h, WinStackIndex(h));
  }
  if (AcceptWinSelect(dialog, flags & ~kAcceptSizeWindow) != kStatusOk ||
      ScreenSetWin(ScreenCtlFlag::kNone) != kStatusOk) {
    if (!window) WinDestroy(h);
    return kStatusWindowsControlError;
  }
  for (size_t i = 0; i < texts.size() && i < dialog.fields.size(); ++i) {
    if (!texts[i].empty()) ScreenFieldSet(kRefreshLoad, static_cast<uint16_t>(i + 1), StrPairOf(texts[i]));
  }
  ScreenActionSet(action != nullptr ? action : &_acceptAction, nullptr, nullptr);
  WinOkButtonAdd(h);
  if (!window) ScreenKeyHintSet(h, {"Enter Siguiente"}, false, "Esc Cancelar");
  WinStackShow(-1);
  if (const WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr) ScreenFieldFocus(*w, 1);
  VarSysSet(kSysLastKey, 4);
  if (opened != nullptr) *opened = h;
  return kStatusOk;
}

KeyCode AcceptWindowRun(StrPair title, const AcceptFields& dialog, std::vector<std::string>* texts,
                        bool* accepted, AcceptCheckFn check) {
  return _run(plat::Hwnd{}, title, dialog, texts, accepted, check);
}

KeyCode AcceptWindowRunIn(plat::Hwnd window, const AcceptFields& dialog, std::vector<std::string>* texts,
                          bool* accepted, AcceptCheckFn check) {
  if (!window) {
    *accepted = false;
    return 0;
  }
  return _run(window, kStrEmpty, dialog, texts, accepted, check);
}

}  // namespace rt

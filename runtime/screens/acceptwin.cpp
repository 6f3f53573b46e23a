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
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldhelp.h"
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

// The dialog running now (modal, so one at a time).
struct AcceptRunState {
  const AcceptFields* dialog;
  std::vector<std::string> texts;
  bool accepted;
  AcceptCheckFn check;
};
AcceptRunState* gRun = nullptr;

StrPair _pair(const std::string& s) {
  return StrPair{s.data(), static_cast<uint16_t>(std::min<size_t>(s.size(), 0xFFFF))};
}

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

Status _confirm() {
  std::vector<std::string> texts = _fieldTexts(static_cast<uint16_t>(gRun->dialog->fields.size()));
  // A refused value or a failing ON_CONFIRM$ keeps the window open with its message shown.
  Status status = gRun->check != nullptr ? gRun->check(*gRun->dialog, texts) : kStatusOk;
  if (status != kStatusOk) {
    // The cursor goes back to the refused field with its text selected, ready to be retyped.
    uint16_t refused = 1;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (AcceptValueCheck(gRun->dialog->fields[i], _pair(texts[i])) != kStatusOk) {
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
  return kAcceptAnswerClose;
}

Status _acceptAction(uint16_t code) {
  if (gRun == nullptr) return kStatusDataError;
  Status status = ScreenActionWinDefault(code);
  if (status != kStatusDataError) return status;
  switch (KeyCodeAction(code)) {
    case kActCancel:
      return kAcceptAnswerClose;
    case kActWindowClose:
      return kAcceptAnswerCloseOk;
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
  status = gScreenFieldEngine != nullptr ? gScreenFieldEngine(code) : kStatusDataError;
  if (status == kActionPastLast) return _confirm();
  return status == kStatusDataError ? kStatusOk : status;
}

// The screen of the fields in the top window; its window record becomes current.
Status _screenOpen(const AcceptFields& dialog) {
  std::vector<ScreenFieldDef> defs(dialog.fields.size());
  for (size_t i = 0; i < dialog.fields.size(); ++i) {
    const AcceptField& f = dialog.fields[i];
    ScreenFieldDef d{};
    d.row = f.row;
    d.column = f.column;
    d.displayWidth = f.displayLength;
    d.length = f.length;
    d.width = f.displayLength;
    d.editOrder = static_cast<uint16_t>(i + 1);
    d.type = f.type;
    d.flags = kScrFldEditable | kScrFldPlain;
    d.fd = d.assign = d.alarm = d.perform = d.updFields = d.windows = kScreenSliceNone;
    defs[i] = d;
  }
  std::string name = AcceptScreenName(dialog);
  DynStrPush(kSlotModuleParms, _pair(dialog.options));
  Status status = ScreenBuild(defs.data(), static_cast<uint16_t>(defs.size()), _pair(name), 0, 0);
  DynStrPop(kSlotModuleParms);
  if (status != kStatusOk) return status;
  const uint16_t n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreens) - 1);
  ++ScreenRecordAt(n)->useCount;
  status = WinRecordNew(n, WinStackTop());
  if (status != kStatusOk) ScreenRelease(n);
  return status;
}

}  // namespace

KeyCode AcceptWindowRun(StrPair title, const AcceptFields& dialog, std::vector<std::string>* texts,
                        bool* accepted, AcceptCheckFn check) {
  *accepted = false;
  plat::Hwnd owner = WinStackTop();
  int32_t columns = kAcceptMinColumns;
  int32_t rows = 1;
  for (const AcceptField& f : dialog.fields) {
    columns = std::max<int32_t>(columns, f.column + f.displayLength + 1);
    rows = std::max<int32_t>(rows, f.row);
  }
  // Wide enough for its whole caption in the frame ("─ caption ─"), or the user reads half of it.
  if (!StrIsStatus(title)) columns = std::max<int32_t>(columns, title.len + 4);
  // The dialog's own grid, with room round the fields and a bottom row for the Ok button.
  CellLayoutSaved before = WinCellLayoutSave();
  WinCellLayoutSize(columns, rows, false);
  WinCellLayoutSet(kAcceptMarginLeft, kAcceptMarginTop, kAcceptMarginBottom, kCellKeep);
  plat::Hwnd h = ScreenWindowCreate(kWinKindDialogx, 0, title, plat::Hmenu{}, kCellKeep, kCellKeep, &ScreenWndProc);
  if (!h) {
    WinCellLayoutRestore(before);
    return 0;
  }
  if (_screenOpen(dialog) != kStatusOk || ScreenSetWin(ScreenCtlFlag::kNone) != kStatusOk) {
    WinDestroy(h);
    WinCellLayoutRestore(before);
    return 0;
  }
  const uint16_t record = WinSelect(kWinRecCurrent);
  for (const AcceptField& f : dialog.fields) {
    if (f.labelRow != 0) {
      ScreenLabelCreate(h, f.labelRow, f.labelColumn, _pair(f.caption));
      continue;
    }
    // The caption ends where its field starts.
    const auto width = static_cast<uint16_t>(std::min<size_t>(f.caption.size(), f.column - 1));
    ScreenLabelCreate(h, f.row, static_cast<uint16_t>(f.column - width), _pair(f.caption.substr(0, width)));
  }
  for (size_t i = 0; i < texts->size() && i < dialog.fields.size(); ++i) {
    if (!(*texts)[i].empty()) ScreenFieldSet(kRefreshLoad, static_cast<uint16_t>(i + 1), _pair((*texts)[i]));
  }
  AcceptRunState run{&dialog, {}, false, check};
  AcceptRunState* outer = gRun;
  gRun = &run;
  ScreenActionSet(&_acceptAction, nullptr, nullptr);
  WinOkButtonAdd(h);
  WinStackShow(-1);
  if (const WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr) ScreenFieldFocus(*w, 1);
  VarSysSet(kSysLastKey, 4);
  WinRunUntilClosed(h);
  gRun = outer;
  const auto key = static_cast<KeyCode>(VarSysGet(kSysLastKey));
  if (WinRecordAt(static_cast<int16_t>(record)) != nullptr) WinRecordClose(static_cast<int16_t>(record));
  if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) WinDestroy(h);
  WinCellLayoutRestore(before);
  WinActivate(owner);
  *accepted = run.accepted;
  if (run.accepted) *texts = std::move(run.texts);
  return key;
}

}  // namespace rt

// Maintenance windows: opening and closing, the record-position states and the cursor, the state
// display and the toolbar, the action handler with its key filter, the key read, the find dialog
// and the commands a screen runs. The verbs and the saving moves live in mantverb.cpp.
#include "runtime/screens/mant.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/mantverb.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr int32_t kMantMarginLeft = 0;
constexpr int32_t kMantMarginTop = 1;     // the toolbar's row
constexpr int32_t kMantMarginBottom = 1;  // the key button and the status line
constexpr int32_t kShortCaptionColumns = 30;
// The document verbs, their captions for narrow windows (each whole in the width its button gets
// on 78 columns: 9 or 10 cells) and the cells of a button's frame around its caption.
constexpr int32_t kDocVerbCount = 8;
constexpr char kDocShortCaptions[] = "Cancelar,Buscar,Grabar,Insert.,Anul.L.,Importar,Anul.D.,M.Impr.";
constexpr int32_t kButtonFrameColumns = 2;
constexpr Status kMantAnswerClose = 8;
constexpr Status kMantAnswerClosing = 4;
constexpr uint16_t kOpenModeWindowFile = 2;
constexpr uint16_t kScanFind = 16;
constexpr uint16_t kRefreshShown = 1;  // every field from nothing: shown empty, records untouched
constexpr uint16_t kRefreshFound = 230;
constexpr uint16_t kMantFieldEnter = 0;  // _LASTKEY of Enter

// The window command bits that reach the screen's control flags.
constexpr uint8_t kCtlFlagBits = 0x94;

// A move between fields runs: the focus notices it sends on the way are its own.
bool gFieldMoving = false;
// Set by a save the server took: the state display says the record was saved until the user
// acts again.
bool gSavedNote = false;

// Codes that only report where the focus went. The action that moved the focus classifies the
// field and chains the key read or the save, once.
bool _focusNotice(KeyCode code) {
  return code == kActEditEntered || code == kActFocus || code == kActFocusLost || code == kActFirstFocus;
}

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

WindowRecord* _window() { return WinRecordAt(kWinRecCurrent); }
uint16_t _screenIndex() {
  const int32_t n = ScreenCounterGet(kScreenCounterScreen);
  return n < 0 ? 0 : static_cast<uint16_t>(n);
}

// The items of a message (temporary).
StrPair _msgItem(const char* code, uint16_t n) { return StrListItem(MsgText(code), ',', n); }

std::vector<uint16_t> _keyFields(uint16_t k) {
  std::vector<uint16_t> fields(kDictMaxSegments);
  fields.resize(MantKeyFields(k, fields.data(), static_cast<uint16_t>(fields.size())));
  fields.erase(std::remove(fields.begin(), fields.end(), 0), fields.end());
  return fields;
}

bool _isKeyField(uint16_t field, uint16_t k) {
  for (uint16_t f : _keyFields(k)) {
    if (f == field) return true;
  }
  return false;
}

// The fields of a state, in the order the cursor visits them.
std::vector<uint16_t> _stateFields(uint8_t state, const WindowRecord& w) {
  std::vector<uint16_t> list;
  const uint8_t base = state == kMantStart ? static_cast<uint8_t>(kMantStart) : static_cast<uint8_t>(state & 7);
  if (base == kMantSearch) return _keyFields(w.keyNumber);
  if (base != kMantHeader && base != kMantDocType && base != kMantEdit) return list;
  const ScreenRecord s = ScreenCurrent();
  std::vector<uint16_t> editable(kFieldListMax);
  editable.resize(ScreenFieldList(kFieldListEditable, 1, kScreenEditHidden - 1, editable.data()));
  for (uint16_t n : editable) {
    if (s.firstLineField != 0 && n >= s.firstLineField && n <= s.lastLineField) continue;
    if (_isKeyField(n, w.keyNumber) || _isKeyField(n, 1)) continue;
    list.push_back(n);
  }
  return list;
}

// The screen file a window command loads: the PAN file of its name as the opening finds it.
std::string _screenFilePath(StrPair name) {
  TmpScope scope;
  const std::string path = _str(ScreenFileFind(name, kModuleScreen));
  return path;
}

// The screen of the window command in the top window with its controls, the open files, the
// first load list and the first record. Statuses of 128 and above are returned; any status above
// 121 closes the window record.
Status _screenOpenImpl(const WindowSpec& request, uint16_t flags) {
  Status st = ScreenOpen(request);
  if (st != kStatusOk) return st;
  const auto ctl = static_cast<ScreenCtlFlag>(flags & kCtlFlagBits);
  st = ScreenSetWin(ctl);
  ScreenRecord s = ScreenCurrent();
  const uint16_t file = s.file;
  if (st == kStatusOk && (flags & FlagBits(WinSpecFlag::kOpenFiles)) != 0) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair list = ScreenParam(kParmOpen, 0);
    if (file != 0 && DictFileOfLastItem(list) != file) {
      const std::string fileText = std::to_string(file);
      const std::string modeText = std::to_string(kOpenModeWindowFile);
      StrPair item = DataFileOpenSetItem(StrPairOf(fileText), StrPairOf(modeText));
      list = list.len == 0 ? item : StrJoin(list, _lit(","), item);
    }
    st = list.len == 0 ? kStatusOk : DataFileOpenSet(list);
    TmpMark(m);
    VarSysSet(kSysIer, static_cast<int16_t>(st));
    if (st >= kStatusFatal) {
      DataFileOpenSet(_lit(kOpenSetRestore));
    } else if (st <= kStatusEndOfFile && file != 0) {
      st = RelUpdateLoad(file, ScreenTextSlice(_screenIndex(), s.relOpt));
    }
  }
  if (st < kStatusFatal) {
    Status load = MantLoadRun(1);
    if (load != kStatusOk) st = load;
  }
  WindowRecord* w = _window();
  // A window whose flags ask for it starts on the first record of its key; an empty file leaves
  // the record clear for a new one.
  if (st < kStatusFatal && w != nullptr && file != 0 &&
      (flags & (FlagBits(WinSpecFlag::kMantCaption) | FlagBits(WinSpecFlag::kStartEditing))) ==
          FlagBits(WinSpecFlag::kMantCaption)) {
    DataFileSetKey(file, static_cast<int16_t>(w->keyNumber));
    Status moved = MantMove(file, kMoveFirst);
    if (moved >= kStatusFatal) st = moved;
    else if (moved != kStatusOk) DataFileMove(file, kMoveClear);
    VarSysSet(kSysIer, static_cast<int16_t>(moved));
    if (st < kStatusFatal) ScreenFieldRangeRefresh(moved == kStatusOk ? kRefreshFound : kRefreshShown, 1, -1);
  } else if (st < kStatusFatal) {
    ScreenFieldRangeRefresh(kRefreshClearAll, 1, -1);
  }
  if (st < kStatusFatal && (flags & FlagBits(WinSpecFlag::kStartEditing)) != 0) {
    ScreenFieldRangeRefresh(kRefreshLoad & static_cast<uint16_t>(~kRefreshWriteBack), 1, -1);
  }
  // The screen's barcode scanner starts with it; a build without scanners (148) opens none. A
  // scanner that cannot be opened fails the opening, which gives back the files it opened.
  if (st <= kStatusQuiet && gScreensDoors.screenScannerStart != nullptr) {
    const Status scan = gScreensDoors.screenScannerStart();
    if (scan > kStatusQuiet && scan != kStatusFeatureRemoved) {
      if ((flags & FlagBits(WinSpecFlag::kOpenFiles)) != 0 && (file != 0 || ScreenParam(kParmOpen, 0).len != 0)) {
        DataFileOpenSet(_lit(kOpenSetRestore));
      }
      st = scan;
    }
  }
  if (st > kStatusQuiet) {
    if ((flags & FlagBits(WinSpecFlag::kOpenFiles)) != 0 && st < kStatusFatal) DataFileOpenSet(_lit(kOpenSetRestore));
    WinRecordClose(kWinRecCurrent);
  }
  return st >= kStatusFatal ? st : kStatusOk;
}

// The cursor went back from a record's fields onto a key field. A record with changes asks
// first ("0018"): No keeps the cursor where it was; Yes shows the record as it was read. The
// record stays shown; leaving the key fields reads the key then in them.
Status _keyFieldsAgain(uint16_t origin, uint8_t* next) {
  WindowRecord* w = _window();
  if (w == nullptr) return kStatusOk;
  const ScreenRecord s = ScreenCurrent();
  const bool changed = BufChanged(s.file) == 1;
  if (changed || FlagHas(s.controlFlags, ScreenCtlFlag::kConfirmLosses)) {
    uint16_t m = TmpMark(kTmpCurrent);
    const bool yes = MsgBoxAsk(MsgText("0018"));
    TmpMark(m);
    w = _window();
    if (w == nullptr) return kStatusOk;
    if (!yes) {
      w->currentField = origin;
      VarSysSet(kSysCurEdFld, static_cast<int16_t>(origin));
      return kStatusOk;
    }
    if (changed) {
      BufCopy(s.file, kBufCopyToCurrent);
      ScreenFieldRangeRefresh(kRefreshLoad, 1, -1);
    }
  }
  *next = kMantSearch;
  return kStatusOk;
}

// The class of the current field after a move and the cursor back where a move in the editing
// state must not land.
Status _fieldMove(KeyCode code, uint8_t* next) {
  WindowRecord* w = _window();
  if (w == nullptr) return kStatusOk;
  const uint16_t origin = w->currentField;
  const bool backward = code == kActPrevious || code == kActUp;
  struct Moving {
    Moving() { gFieldMoving = true; }
    ~Moving() { gFieldMoving = false; }
  } moving;
  for (;;) {
    w = _window();
    if (w == nullptr) return kStatusOk;
    const uint16_t from = w->currentField;
    const Status s = ScreenFieldEngine(code);
    if (s == kActionPastLast) {
      *next = MantPositionClass(0);
      return kStatusOk;
    }
    if (s == kStatusNotHandled) return kStatusOk;
    if (s != kStatusOk) return s;
    w = _window();
    if (w == nullptr) return kStatusOk;
    const uint16_t to = w->currentField;
    const uint8_t cls = static_cast<uint8_t>(MantPositionClass(to) & 7);
    if (to != from && w->recordState == kMantEdit && cls == kMantSearch && backward && ScreenCurrent().firstLineField == 0) {
      // Back past the first field of a record: the key fields take the cursor again, to read
      // another record, once changes that would go unsaved are given up.
      return _keyFieldsAgain(origin, next);
    }
    if (to != from && w->recordState == kMantEdit && (cls == kMantDocType || cls == kMantSearch)) continue;
    break;
  }
  w = _window();
  if (w != nullptr && w->recordState == kMantEdit && _isKeyField(w->currentField, w->keyNumber)) {
    w->currentField = origin;
    VarSysSet(kSysCurEdFld, static_cast<int16_t>(origin));
  }
  return kStatusOk;
}

// Whether the field the cursor is in shows a text other than its stored value: Esc leaves a
// field without storing what was typed in it, and that is a change the user may lose too.
bool _typedOver(const WindowRecord& w) {
  if (w.currentField == 0) return false;
  TmpScope scope;
  const StrPair typed = ScreenControlValue(kIdFieldBase + w.currentField);
  const StrPair stored = ScreenFieldValue(w.currentField);
  const bool differs = !StrIsStatus(typed) && !StrIsStatus(stored) &&
                       StrView(StrTrim(typed, kTrimBoth)) != StrView(StrTrim(stored, kTrimBoth));
  return differs;
}

// Esc: the changes of the record may be lost only when the user says so.
Status _lossConfirm() {
  WindowRecord* w = _window();
  if (w == nullptr) return kMantAnswerClose;
  const ScreenRecord s = ScreenCurrent();
  const uint8_t state = w->recordState;
  const bool changed = s.file != 0 && (BufChanged(s.file) == 1 || _typedOver(*w));
  if (state >= kMantEdit && (FlagHas(s.controlFlags, ScreenCtlFlag::kConfirmLosses) || changed)) {
    uint16_t m = TmpMark(kTmpCurrent);
    const bool yes = MsgBoxAsk(MsgText("0018"));
    TmpMark(m);
    if (!yes) return 1;
    if (s.file != 0) {
      DataFileMove(s.file, kMoveClear);
      MantLoadRun(2);
    }
  }
  w = _window();
  if (w == nullptr) return kMantAnswerClose;
  if (s.file == 0 || state == kMantHeader || state == kMantDocType || (state == kMantSearch && s.docTypeField == 0)) {
    return kMantAnswerClose;
  }
  w->recordState = state == kMantSearch ? kMantHeader : kMantSearch;
  return kStatusOk;
}

// The next key of the screen's file, back to 1 after its last.
void _keyNext() {
  WindowRecord* w = _window();
  const ScreenRecord s = ScreenCurrent();
  if (w == nullptr || s.file == 0) return;
  uint16_t k = static_cast<uint16_t>(w->keyNumber + 1);
  if (k > DictKeyCount(s.file)) k = 1;
  w->keyNumber = k;
  DataFileSetKey(s.file, static_cast<int16_t>(k));
}

// FND: a dialog over every field of the file; the first record that fulfils the condition.
// How the screen names field f of its data file: the label left of the field on its row, else
// the field's name; empty when the screen does not show the field, which the user then cannot
// recognise in a dialog either.
std::string _screenLabelOf(uint16_t file, uint16_t f) {
  const WindowRecord* w = _window();
  const ScreenRecord s = ScreenCurrent();
  for (uint16_t n = 1; n <= s.fieldCount; ++n) {
    const ScreenFieldDef def = ScreenFieldAt(n);
    if (def.file != file || def.field != f || !def.control) continue;
    const int32_t columns = WinCellLayoutGet().columns;
    for (int32_t c = static_cast<int32_t>(def.column) - 1; c >= 0 && w != nullptr; --c) {
      plat::Hwnd label = plat::GetDlgItem(w->window, kIdLabelBase + c + def.row * columns);
      if (!label) continue;
      std::string text = plat::GetWindowText(label);
      // The label's text goes into a quoted field spec.
      std::erase_if(text, [](char ch) { return ch == '\'' || ch == '"' || ch == ':' || ch == ','; });
      while (!text.empty() && text.back() == ' ') text.pop_back();
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      if (!text.empty()) return text;
      break;
    }
    TmpScope scope;
    std::string name = _str(DictFieldName(file, f));
    return name;
  }
  return std::string();
}

Status _findDialog() {
  const ScreenRecord s = ScreenCurrent();
  if (s.file == 0) return kStatusOk;
  std::string specs;
  for (uint16_t f = 1; f <= DictFieldCount(s.file); ++f) {
    const std::string label = _screenLabelOf(s.file, f);
    if (label.empty()) continue;
    uint16_t m = TmpMark(kTmpCurrent);
    const std::string name = _str(DictFieldName(s.file, f));
    const std::string type = std::string(1, DictFieldType(s.file, f)) + std::to_string(DictFieldLength(s.file, f));
    TmpMark(m);
    if (!specs.empty()) specs += ',';
    specs += "'" + label + ":':'" + type + "':" + name + "{}==";
  }
  uint16_t m = TmpMark(kTmpCurrent);
  AcceptResult result = AcceptDialogRun(MsgText("0096"), StrPairOf(specs));
  TmpMark(m);
  if (result.exitKey != 0 || result.status != kStatusOk) return kStatusCancelled;
  // The search covers the whole file: it starts before its first record.
  while (DataFilePageLevel(s.file) > 0) DataFileClosePage(s.file);
  DataFileMove(s.file, kMoveClear);
  Status st = DataFileScanNext(s.file, kScanFind, StrPairOf(result.condition), kStrEmpty, nullptr);
  while (DataFilePageLevel(s.file) > 0) DataFileClosePage(s.file);
  if (st >= kStatusFatal) {
    MsgBoxStatus(st);
    return kStatusCancelled;
  }
  if (st != kStatusOk) {
    DataFileMove(s.file, kMoveFirst);
    MantOutcomeShow(st);
    ScreenFieldRangeRefresh(kRefreshFound, 1, -1);
    return kStatusCancelled;
  }
  // The record found is the one read: a save rewrites it by its own key.
  BufCopy(s.file, kBufCopyToOld);
  DataFileCtrl(s.file)->lastStatus = kStatusOk;
  ScreenFieldRangeRefresh(kRefreshFound, 1, -1);
  return kStatusOk;
}

// A field's WINDOWS$ entry: its command when the condition holds, else the field cleared.
Status _fieldCommand() {
  WindowRecord* w = _window();
  if (w == nullptr) return kStatusOk;
  const uint16_t field = w->currentField;
  const ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk || def.windows == kScreenSliceNone) return kStatusOk;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair list = ScreenTextSlice(_screenIndex(), def.windows);
  const std::string condition = _str(ScreenCmdListItem(list, -1));
  const std::string command = _str(ScreenCmdListItem(list, 1));
  TmpMark(m);
  Status c = condition.empty() ? kStatusTrue : ExpEvalCond(StrPairOf(condition));
  if (c >= kStatusFatal) return c;
  if (c == kStatusTrue) {
    Status st = MantCommandRun(field, StrPairOf(command), kProgAcceptRun);
    return st < kStatusCancelled ? kActionBit16 * 2 : st;
  }
  const uint16_t one[] = {field};
  ScreenFieldsRefresh(kRefreshClearAll, 1, one);
  return kStatusBadData;
}

uint8_t _stateCaptionItem(uint8_t state) { return state >= kMantStart ? 9 : static_cast<uint8_t>(state + 1); }

// The status line: the state's caption, then the caller's text and STATMSG$, each in brackets.
std::string _statusText(uint8_t state, StrPair text, bool saved) {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string out = _str(_msgItem("0027", saved ? kMantPast + 1 : _stateCaptionItem(state)));
  for (StrPair part : {text, ScreenParam(kParmStatMsg, 0)}) {
    if (StrIsStatus(part) || part.len == 0) continue;
    std::string piece = _str(part);
    if (piece.size() == 4 && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      StrPair message = MsgText(StrPairOf(piece));
      if (!StrIsStatus(message) && message.len != 0) piece = _str(message);
    }
    StrPair expanded = FmtExpand(StrPairOf(piece), 0);
    if (!StrIsStatus(expanded)) piece = _str(expanded);
    out += " [" + piece + "]";
  }
  TmpMark(m);
  return out;
}

// Fields enabled by state: the key fields to search, every field for a new record, else the
// fields that are not key fields. A field the screen keeps read-only stays so.
void _fieldsEnable(uint8_t state, const WindowRecord& w) {
  const ScreenRecord s = ScreenCurrent();
  for (uint16_t n = 1; n <= s.fieldCount; ++n) {
    const ScreenFieldDef& def = s.fields[n - 1];
    if (!def.control) continue;
    const bool key = _isKeyField(n, w.keyNumber);
    bool on = false;
    if (s.firstLineField != 0) {
      const uint16_t keyCount = static_cast<uint16_t>(_keyFields(w.keyNumber).size());
      if (state < kMantEdit) on = n <= s.docTypeField + keyCount;
      else if ((state & 7) == kMantLines) on = true;
      else on = !key;
    } else if (state == kMantSearch) {
      on = key;
    } else if ((state & kMantModifying) != 0) {
      on = true;
    } else {
      on = !key;
    }
    plat::EnableWindow(def.control, on && def.editOrder != 0);
  }
}

}  // namespace

// Opening and closing ---------------------------------------------------------------------------------

Status MantScreenOpen(const WindowSpec& request, uint16_t flags) { return _screenOpenImpl(request, flags); }

Status WinDestroyOnError(plat::Hwnd window, Status status) {
  if (status >= kStatusFatal && window && plat::IsWindow(window)) WinDestroy(window);
  return status;
}

Status MantWindowOpen(StrPair command, uint16_t defaultFlags, int32_t bottomMargin, plat::Hwnd* out,
                      uint16_t* flagsUsed) {
  *out = plat::Hwnd{};
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string text = _str(command);
  WindowSpec request = WinSpecParse(StrPairOf(text));
  const uint16_t flags = FlagBits(request.flags) != 0 ? FlagBits(request.flags) : defaultFlags;
  request.flags = static_cast<WinSpecFlag>(flags);
  // A screen written for this window only is removed after it opened: the very file it was
  // loaded from, found once before the opening.
  const std::string screenFile =
      (flags & FlagBits(WinSpecFlag::kScreenFileOnce)) != 0 ? _screenFilePath(request.name) : std::string();
  VarSysSet(kSysWMaxRow, request.ownerNumber);
  WinCellLayoutSet(kMantMarginLeft, kMantMarginTop, bottomMargin, kCellKeep);
  StrPair caption = _msgItem("0022", (flags & FlagBits(WinSpecFlag::kMantCaption)) != 0 ? 1 : 2);
  plat::Hwnd h = ScreenWindowCreate(kWinKindMantDlg, flags, caption, plat::Hmenu{},
                                    request.columns > 0 ? request.columns : kCellKeep,
                                    request.rows > 0 ? request.rows : kCellKeep,
                                    &ScreenWndProc);
  if (!h) {
    TmpMark(m);
    return ErrSet(1, kModScreens, kStatusWindowsControlError, kStatusWindowsControlError);
  }
  Status st = WinDestroyOnError(h, _screenOpenImpl(request, flags));
  TmpMark(m);
  if (st >= kStatusFatal) return st;
  WindowRecord* w = _window();
  if (w == nullptr || w->window != h) {
    WinDestroy(h);
    return kStatusScreenStructError;
  }
  if (!screenFile.empty()) plat::DirFileDelete(screenFile);
  *out = h;
  if (flagsUsed != nullptr) *flagsUsed = flags;
  return kStatusOk;
}

Status MantWindowShow(StrPair command, uint16_t defaultFlags, plat::Hwnd* out) {
  if (out != nullptr) *out = plat::Hwnd{};
  plat::Hwnd h{};
  uint16_t flags = 0;
  Status st = MantWindowOpen(command, defaultFlags, kMantMarginBottom, &h, &flags);
  if (st != kStatusOk) return st;
  ScreenActionSet(&MantActionWin, &MantKeyFilter, nullptr);
  MantToolbarCreate(kMantToolbarFlags, DynStrGet(kSlotIdentity, kIdentButtonCaptions));
  WinStackShow(-1);
  const ScreenRecord s = ScreenCurrent();
  uint8_t state = kMantSearch;
  if (s.file == 0 || DataFileCtrl(s.file)->lastStatus != kStatusOk) {
    state = kMantStart;
  } else if ((flags & FlagBits(WinSpecFlag::kStartEditing)) != 0) {
    state = kMantEdit;
  }
  MantPositionSet(state);
  MantStateShow(kMantClassify, kStrEmpty);
  if (out != nullptr) *out = h;
  return kStatusOk;
}

Status MantWindow(StrPair command, uint16_t defaultFlags) {
  plat::Hwnd h{};
  // A failed opening is the caller's to show, once.
  Status st = MantWindowShow(command, defaultFlags, &h);
  if (st != kStatusOk) return st;
  WinRunUntilClosed(h);
  if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) {
    for (uint16_t n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterWindows)); n-- > 0;) {
      const WindowRecord* w = WinRecordAt(static_cast<int16_t>(n));
      if (w != nullptr && w->window == h) MantWindowClose(static_cast<int16_t>(n));
    }
    WinDestroy(h);
  }
  return kStatusOk;
}

Status MantWindowClose(int16_t n) {
  WindowRecord* w = WinRecordAt(n);
  if (w == nullptr) return kStatusScreenStructError;
  // The field that has the focus stores its text while its window record still exists.
  if (w->window && plat::IsWindow(w->window)) plat::SetFocus(plat::Hwnd{});
  w = WinRecordAt(n);
  if (w == nullptr) return kStatusScreenStructError;
  ScreenRecord* s = ScreenRecordAt(w->screen);
  if (s != nullptr) {
    RelUpdateUnload(s->file, s->relUpdateStart);
    // The opening pushed an open set whenever it had files to open: OPEN$ or the window's own.
    if (FlagHas(s->controlFlags, ScreenCtlFlag::kOpenFiles) && (s->file != 0 || ScreenParam(kParmOpen, 0).len != 0)) {
      DataFileOpenSet(_lit(kOpenSetRestore));
    }
    if (FlagHas(s->controlFlags, ScreenCtlFlag::kOpenFiles) && gScreensDoors.screenScannerClose != nullptr)
      gScreensDoors.screenScannerClose();
  }
  return WinRecordClose(n);
}

// States ------------------------------------------------------------------------------------------

uint16_t MantKeyFields(uint16_t k, uint16_t* fields, uint16_t room) {
  const ScreenRecord s = ScreenCurrent();
  if (s.file == 0) return 0;
  std::array<uint16_t, kDictMaxSegments> keyFields{};
  uint16_t count = 0;
  if (DictKeyFields(s.file, k, keyFields.data(), &count) != kStatusOk) return 0;
  count = std::min<uint16_t>(count, room);
  for (uint16_t i = 0; i < count; ++i) {
    fields[i] = 0;
    for (uint16_t n = 1; n <= s.fieldCount; ++n) {
      if (s.fields[n - 1].file == s.file && s.fields[n - 1].field == keyFields[i]) {
        fields[i] = n;
        break;
      }
    }
  }
  return count;
}

StrPair MantKeyText(uint16_t k) {
  if (k >= 1 && k <= 3 && ScreenParam(static_cast<uint16_t>(kParmIk1 + k - 1), 0).len != 0) return ScreenKeyText(k);
  TmpScope scope;
  std::string text;
  const std::vector<uint16_t> fields = _keyFields(k);
  for (uint16_t f : fields) {
    const ScreenFieldDef def = ScreenFieldAt(f);
    std::string v = _str(ScreenFieldValue(f));
    v.resize(def.displayWidth, ' ');
    text += v;
  }
  if (k > 1 && fields.size() < 2) text.erase(text.find_last_not_of(' ') + 1);
  return scope.Keep(StrPairOf(text));
}

uint8_t MantPositionClass(uint16_t field) {
  const WindowRecord w = WinCurrent();
  const ScreenRecord s = ScreenCurrent();
  const auto bit = static_cast<uint8_t>(w.recordState & kMantModifying);
  uint8_t cls = kMantEdit;
  if (field == 0 || field > s.fieldCount) {
    cls = kMantPast;
  } else if (s.docTypeField != 0 && field < s.docTypeField) {
    cls = kMantHeader;
  } else if (s.docTypeField != 0 && field == s.docTypeField) {
    cls = kMantDocType;
  } else if (s.firstLineField != 0 && field > s.lastLineField) {
    cls = kMantSummary;
  } else if (s.firstLineField == 0 || field < s.firstLineField) {
    cls = _isKeyField(field, w.keyNumber) ? kMantSearch : kMantEdit;
  } else {
    cls = kMantLines;
  }
  return static_cast<uint8_t>(cls | bit);
}

bool MantPositionSet(uint8_t state) {
  WindowRecord* w = _window();
  if (w == nullptr) return false;
  if (state == kMantClassify) state = MantPositionClass(w->currentField);
  if ((state == kMantHeader || state == kMantDocType) && w->recordState == kMantEdit) state = kMantEdit;
  const uint8_t before = w->recordState;
  const std::vector<uint16_t> list = _stateFields(state, *w);
  w->recordState = state;
  if (state == kMantStart) {
    std::vector<uint16_t> editable(kFieldListMax);
    editable.resize(ScreenFieldList(kFieldListEditable, 1, kScreenEditHidden - 1, editable.data()));
    if (!editable.empty()) {
      w->currentField = editable.front();
      VarSysSet(kSysCurEdFld, static_cast<int16_t>(editable.front()));
    }
  } else if (!list.empty() && std::find(list.begin(), list.end(), w->currentField) == list.end()) {
    // Going back to the key fields needs no check of the field left; going forward does.
    if (list.front() < w->currentField) {
      w->currentField = list.front();
      VarSysSet(kSysCurEdFld, static_cast<int16_t>(list.front()));
    } else {
      ScreenFieldCurrentSet(list.front());
    }
  }
  w = _window();
  return w != nullptr && w->recordState != before;
}

void MantStateShow(uint8_t state, StrPair text) {
  WindowRecord* w = _window();
  if (w == nullptr) return;
  if (state != kMantClassify) w->recordState = state;
  const ScreenRecord s = ScreenCurrent();
  uint16_t m = TmpMark(kTmpCurrent);
  if (s.firstLineField == 0) {
    WinDlgItemTextSet(w->window, kIdBarSecond, StrPairOf("[ " + std::to_string(w->keyNumber) + " ]"));
  }
  // Past the last field the record is only about to be saved (or its key read): the line keeps
  // what it said until the save is taken, so that a refused save never reads as saved. The
  // fields and the focus stay as they are until the state that follows.
  const bool past = w->recordState != kMantStart && (w->recordState & 7) == kMantPast;
  if (!past) {
    WinDlgItemTextSet(w->window, kIdBarEditSecond, StrPairOf(_statusText(w->recordState, text, gSavedNote)));
  }
  TmpMark(m);
  if (past) return;
  if (FlagHas(s.controlFlags, ScreenCtlFlag::kStateFields)) _fieldsEnable(w->recordState, *w);
  w = _window();
  if (w != nullptr && w->currentField != 0) ScreenFieldFocus(*w, w->currentField);
}

uint16_t MantToolbarCreate(uint16_t flags, StrPair text) {
  plat::Hwnd top = WinStackTop();
  if (!top) return 0;
  uint16_t m = TmpMark(kTmpCurrent);
  const char* verbs = "NEW,NLS,BLS,SVE,INS,DEL,IMP,MDE";
  StrPair captions = kStrEmpty;
  if (flags & 1) {
    verbs = "NEW,TOP,PRV,NXT,BOT,FND,SVE,DEL";
    captions = WinCellLayoutGet().columns <= kShortCaptionColumns ? _lit("/ / /,<<,<,>,>>,?,[x],X") : MsgText("0028");
  } else if (flags & 2) {
    verbs = "NEW,FND,SVE,INS,DEL,IMP,DDE,PRN";
    captions = MsgText("0029");
    // Eight buttons share the window's width; where the longest caption would be cut (a window
    // of 80 columns or less), the captions are shortened so that every one reads whole.
    const CellLayout layout = WinCellLayoutGet();
    uint16_t longest = 0;
    for (uint16_t i = 1; i <= StrListCount(captions, ','); ++i) {
      longest = std::max<uint16_t>(longest, StrListItem(captions, ',', i).len);
    }
    if ((layout.columns + layout.leftMargin) / kDocVerbCount < longest + kButtonFrameColumns) {
      captions = _lit(kDocShortCaptions);
    }
  } else {
    captions = MsgText((flags & 4) != 0 ? "0030" : "0029");
  }
  if (!StrIsStatus(text) && text.len != 0) captions = text;
  const uint16_t made = WinToolbarCreate(top, 0, _lit(verbs), captions, WinCellSize().height, kStrEmpty);
  TmpMark(m);
  if (flags >= 16) WinButtonBar(top, static_cast<uint16_t>(flags & (kBarButton | kBarCounter | kBarStatus)));
  // The keys of the verbs on the frame's bottom edge; a document's verb set has lines.
  ScreenKeyHintSet(top, {}, (flags & 2) != 0, "Esc Salir");
  return made;
}

// Handlers ------------------------------------------------------------------------------------------

Status MantActionWin(KeyCode code) {
  if (gFieldMoving && _focusNotice(code)) return kStatusOk;
  if (code == kActFirstFocus) {
    WindowRecord* w = _window();
    ErrAssert(w != nullptr, "MantActionWin");
    if (w == nullptr) return kStatusScreenStructError;
    const std::vector<uint16_t> keys = _keyFields(w->keyNumber);
    if (!keys.empty() && w->recordState == kMantSearch) {
      w->currentField = keys.front();
      VarSysSet(kSysCurEdFld, static_cast<int16_t>(keys.front()));
    }
    MantStateShow(kMantClassify, kStrEmpty);
    return kStatusOk;
  }
  Status s = ScreenActionWinDefault(code);
  if (s == kStatusNotHandled) s = MantAction(code);
  if (s != kStatusOk) return s;
  MantStateShow(kMantClassify, kStrEmpty);
  return kStatusOk;
}

Status MantAction(KeyCode code) {
  WindowRecord* w = _window();
  ErrAssert(w != nullptr, "MantAction");
  if (w == nullptr) return kStatusScreenStructError;
  const uint8_t action = KeyCodeAction(code);
  const uint8_t sub = KeyCodeSub(code);
  // The saved caption stays until the user acts again; the focus landing on a field is no act.
  if (action != kActFocus && action != kActEditEntered) gSavedNote = false;
  uint8_t next = kMantClassify;
  Status s = kStatusOk;
  switch (action) {
    case kActScanned:
      s = _fieldCommand();
      break;
    case kActHelp: {
      // A failing help text has shown its own box; an entry that ran leaves the window as it was.
      const Status help = ScreenFieldHelpRun(&ScreenFieldPoint);
      if (help >= kStatusCancelled && help != kStatusNotHandled && help != kStatusDataError) s = help;
      break;
    }
    case kActSerial:
    case kActScanEnded:
      if (gScreensDoors.screenScannerReceive != nullptr) {
        s = gScreensDoors.screenScannerReceive(action == kActSerial ? static_cast<int16_t>(sub) : -1);
      }
      break;
    case kActCancel:
      s = _lossConfirm();
      if (s == kStatusOk) ScreenFieldRangeRefresh(kRefreshShown, 1, -1);
      w = _window();
      next = w != nullptr ? w->recordState : kMantClassify;
      break;
    case kActVerb:
      if (sub == kMantVerbFnd) {
        next = _findDialog() == kStatusOk ? static_cast<uint8_t>(kMantEdit) : kMantClassify;
      } else if (sub == kVerbBarSecond) {
        if (w->recordState == kMantSearch) {
          _keyNext();
          ScreenFieldRangeRefresh(kRefreshShown, 1, -1);
        }
        next = kMantSearch;
      } else {
        s = MantVerbRun(sub, &next);
      }
      break;
    case kMantActKeyNext:
      _keyNext();
      next = kMantSearch;
      break;
    case kActWindowClose:
      MantWindowClose(kWinRecCurrent);
      return kMantAnswerClosing;
    case kActAlarmFailed:
      MsgBoxStatus(kStatusBadData);
      ScreenAlarmShownSwap(true);
      break;
    case kMantActKeyRead: {
      uint16_t m = TmpMark(kTmpCurrent);
      const std::string key = _str(MantKeyText(w->keyNumber));
      TmpMark(m);
      const uint16_t k = w->keyNumber;
      if (MantKeyRead(StrPairOf(key), k) != kStatusOk) {
        next = kMantSearch;
      } else if (MantPositionClass(WinCurrent().currentField) != kMantEdit) {
        // The record is read: editing starts at its first field that is no key field.
        next = kMantEdit;
      }
      break;
    }
    case kMantActSave:
      s = MantVerbRun(kMantVerbSve, &next);
      break;
    case kActFocus:
      s = ScreenFieldsRestore(w->currentField);
      if (s == kStatusNotHandled) s = kStatusOk;
      break;
    default: {
      const Status due = VarSysGet(kSysLastKey) == kMantFieldEnter ? ScreenFieldWindowDue(code, *w) : 0;
      s = due == 1 ? _fieldCommand() : due > 1 ? due : _fieldMove(code, &next);
      break;
    }
  }
  if (s == kStatusOk) MantPositionSet(next);
  return s;
}

KeyCode MantKeyFilter(uint8_t before, uint8_t after, KeyCode code) {
  KeyCode next = kKeyCodeNone;
  if (_focusNotice(code)) return next;
  // Shift+Tab within the key fields searches by the next key; from a record's first field it
  // only brought the cursor back to them.
  if (before != kMantEdit && after == kMantSearch && code == kActPrevious) {
    next = kMantActKeyNext;
  } else if (before == kMantSearch && (after == kMantEdit || after == kMantPast) && KeyCodeSub(code) == 0) {
    // Leaving the key fields reads the key typed, also when the key's last field is the
    // screen's last one: a search saves nothing.
    next = kMantActKeyRead;
  } else if (after == kMantPast || after == (kMantPast | kMantModifying)) {
    next = kMantActSave;
  }
  return next == code ? kKeyCodeNone : next;
}

// Records ---------------------------------------------------------------------------------------------

Status MantKeyRead(StrPair text, uint16_t key) {
  const ScreenRecord s = ScreenCurrent();
  if (s.file == 0) return kStatusOk;
  const std::string value = _str(text);
  if (value.find_first_not_of(' ') == std::string::npos) {
    _keyNext();
    return kStatusEndOfFile;
  }
  Status st = DataFileReadKey(s.file, key, StrPairOf(value), 0);
  if (st != kStatusOk && st < kStatusFatal) st = DataFileReadKey(s.file, key, StrPairOf(value), kMoveAtOrAfter);
  st = MantBoundCheck(s.file, st, 0);
  VarSysSet(kSysIer, static_cast<int16_t>(st));
  if (st >= kStatusFatal) {
    MsgBoxStatus(st);
    return st;
  }
  if (st != kStatusOk) {
    MantOutcomeShow(st);
    // The window holds no record after a read that missed: the buffer keeps only the key typed,
    // in both records, so that a record read before can never be saved under that key, and
    // nothing counts as changed until the user types.
    // The old record is taken after the fields wrote their shown forms back.
    BufClearWithKey(s.file, StrPairOf(value), kBufClearKeyed);
    ScreenFieldRangeRefresh(kRefreshRecord | kRefreshAssign | kRefreshWriteBack, 1, -1);
    BufCopy(s.file, kBufCopyToOld);
    return st;
  }
  ScreenFieldRangeRefresh(kRefreshLoad, 1, -1);
  return kStatusOk;
}

Status MantLoadRun(uint16_t item) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair set = StrUnquote(ScreenParamExpand(kParmSet, 0));
  if (StrIsStatus(set) || set.len == 0) {
    TmpMark(m);
    return StrIsStatus(set) ? StrStatus(set) : kStatusOk;
  }
  const uint16_t count = StrListCount(set, ',');
  const uint16_t n = count == 1 ? 1 : item;
  const std::string text = _str(StrListItem(set, ',', n));
  TmpMark(m);
  if (text.empty()) return kStatusOk;
  return n == 1 ? ScreenBackup(StrPairOf(text), 1) : ExpExecStmt(StrPairOf(text));
}

// Commands ---------------------------------------------------------------------------------------------

Status MantCommandRun(uint16_t field, StrPair command, uint16_t defaultKind) {
  uint16_t m = TmpMark(kTmpCurrent);
  ProgCommand parsed = ProgKindParse(ProgKindPrefix(command, defaultKind));
  Status st = ProgCodeStatus(parsed.code);
  if (st != kStatusOk) {
    TmpMark(m);
    return st;
  }
  const std::string rest = _str(parsed.rest);
  TmpMark(m);
  switch (ProgCodeKind(parsed.code)) {
    case kProgAccept:
    case kProgAcceptRun: {
      Status alarm = ScreenFieldAlarm(field);
      if (alarm != kStatusOk) return alarm;
      if (gScreensDoors.mantAcceptRun == nullptr) {
        return ErrIncidentNote(kStatusFeatureRemoved, _lit("MantCommandRun AcceptRun"), true);
      }
      return gScreensDoors.mantAcceptRun(field, StrPairOf(rest));
    }
    case kProgMantMain:
      return MantWindow(StrPairOf(rest), kMantFlagsScreen);
    case kProgExpEval: {
      m = TmpMark(kTmpCurrent);
      const std::string first = _str(StrListItem(StrPairOf(rest), ',', 1));
      TmpMark(m);
      return ExpExecStmt(StrPairOf(first));
    }
    default:
      return kStatusSyntaxError;
  }
}

Status MantCommandLog(uint16_t file, uint16_t verb) {
  if (!VarSysTest(kSysTrace, kTraceMaintLog)) return kStatusOk;
  uint16_t n = 0;
  if (!DataFileValid(file, &n)) return kStatusBadFileNumber;
  TmpScope scope;
  const std::string user = _str(StrUnquote(StrListItem(DynStrGet(kSlotIdentity, kIdentConnection), ',', 3)));
  const std::string name = _str(StrListItem(_lit(kDataFileVerbs), ',', verb));
  const std::string key = _str(BufKeyValue(n, 1));
  const std::string oldKey = _str(BufKeyOfText(n, 1, BufGet(n, kBufOld)));
  std::string data = _str(BufGet(n, kBufCurrent));
  // A password never reaches the log: its field's text is starred out.
  for (uint16_t f = 1; f <= DictFieldCount(n); ++f) {
    if (DictFieldType(n, f) != 'P') continue;
    const uint16_t at = DictFieldOffset(n, f);
    const uint16_t len = DictFieldLength(n, f);
    if (at < data.size()) data.replace(at, std::min<size_t>(len, data.size() - at), std::min<size_t>(len, data.size() - at), '*');
  }
  const std::string line = "User:" + user + " Cmd:" + name + " IER:" + std::to_string(VarSysGet(kSysIer)) +
                           " IER():" + std::to_string(DataFileCtrl(n)->lastStatus) + " Key:<" + key + "> Keyr:<" +
                           oldKey + "> Data:<" + data + ">";
  Status st = MsgLogEntry(StrPairOf(line), kStrEmpty);
  return st;
}

// Installing --------------------------------------------------------------------------------------

void MantInstall() { gScreensDoors.mantKeyFilter = &MantKeyFilter; }

void MantSavedNote() { gSavedNote = true; }

void MantReset() {
  gScreensDoors.mantKeyFilter = nullptr;
  gSavedNote = false;
  gScreensDoors.mantAcceptRun = nullptr;
}

}  // namespace rt

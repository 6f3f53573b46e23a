// The device selection window: a screen window of kind 6 with the device list, the serial line
// settings, the page options and the "Lpt Config" button; the device text it builds, the "DEV"
// free name, and the batch line that stands for the window in a recorded run.
// Owns the combo slots and handle of the one window open now (it is modal).
#include "runtime/output/devsel.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/apppath.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/device.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/prnparm.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {


namespace {

constexpr char kYesNoCode[] = "0011";
constexpr char kOptionPrefixes[4][6] = {" /LP:", " /WD:", " /ST:", " /VW:"};
constexpr char kOptionKeys[3][3] = {"LP", "WD", "ST"};  // the edits filled from the given text
constexpr int32_t kOptionIds[4] = {kIdDevSelLines, kIdDevSelWidth, kIdDevSelStep, kIdDevSelView};
constexpr char kPdfItem[] = "PDF";
constexpr char kTextItem[] = "TXT";
constexpr int32_t kLptFirstIndex = 1;  // LPT1 to LPT6 are items 1 to 6 (0-based) of the list
constexpr int32_t kLptLastIndex = 6;
// Answers of the action handler: the window closes (bit 8) or may close (bit 4).
constexpr Status kAnswerClose = kActionCloseBit | kActionBit16;
constexpr Status kAnswerCloseOk = kActionCloseOkBit;
// Notification codes below this one are the window's own (buttons and combo boxes).
constexpr uint16_t kOwnNotifications = 10;

// Enabled fields per device item, in the order of kDevList.
constexpr std::array<uint8_t, 13> kMasks = {
    0x1C,                                // CON
    0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,  // LPT1 to LPT6
    0x3C, 0x3C,                          // PDF, TXT
    0x1F, 0x1F,                          // COM1:, COM2:
    0x00, 0x00,                          // DEV, WINPRN
};

// The window open now: its handle and its three combo slots (device, baud, framing).
struct DevSelWindow {
  plat::Hwnd window;
  int16_t device = kComboNone;
  int16_t baud = kComboNone;
  int16_t framing = kComboNone;
};
DevSelWindow gSel;

StrPair _item(const char* list, int32_t index) {
  return index < 0 ? kStrEmpty : StrListItem(_lit(list), ',', static_cast<uint16_t>(index + 1));
}

// The controls that Tab and Enter move through, in the order of the window.
std::array<plat::Hwnd, 7> _focusOrder() {
  plat::Hwnd w = gSel.window;
  return {WinComboHandle(gSel.device), WinComboHandle(gSel.baud), WinComboHandle(gSel.framing),
          plat::GetDlgItem(w, kIdDevSelLines), plat::GetDlgItem(w, kIdDevSelWidth),
          plat::GetDlgItem(w, kIdDevSelStep), plat::GetDlgItem(w, kIdDevSelView)};
}

// Moves the focus to the next (or previous) enabled control; past the last one is "Ok".
void _focusMove(plat::Hwnd from, bool forward) {
  const auto order = _focusOrder();
  const int n = static_cast<int>(order.size());
  int at = 0;
  for (int i = 0; i < n; ++i) {
    if (order[static_cast<size_t>(i)] == from) at = i;
  }
  for (int i = at + (forward ? 1 : -1); i >= 0 && i < n; i += forward ? 1 : -1) {
    plat::Hwnd h = order[static_cast<size_t>(i)];
    if (h && plat::IsWindowEnabled(h)) {
      plat::SetFocus(h);
      return;
    }
  }
  if (forward) plat::SendMessage(gSel.window, plat::WM_COMMAND, plat::MAKEWPARAM(kIdOk, 0), 0);
}

Status _devSelAction(uint16_t code) {
  Status status = ScreenActionWinDefault(code);
  if (status != kStatusNotHandled) return status;
  switch (KeyCodeAction(code)) {
    case kActCancel:
      return kAnswerClose;
    case kActWindowClose:
      return kAnswerCloseOk;
    case kActVerb:
      // The device text is stored by the window procedure before the Ok code arrives here.
      return KeyCodeSub(code) == kVerbOk ? kAnswerClose : kStatusOk;
    case kActNext:
    case kActDown:
      _focusMove(plat::GetFocus(), true);
      return kStatusOk;
    case kActPrevious:
    case kActUp:
      _focusMove(plat::GetFocus(), false);
      return kStatusOk;
    default:
      return kStatusOk;
  }
}

// Tab and Shift+Tab in the window's combo boxes move on as in its edits; the rest goes to the
// combo box's own key handling.
constexpr char kComboOldProc[] = "vnDevSelOldProc";
plat::LRESULT _comboTabProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_KEYDOWN && wParam == plat::VK_TAB) {
    _focusMove(h, (plat::GetKeyState(plat::VK_SHIFT) & 0x8000) == 0);
    return 0;
  }
  auto old = reinterpret_cast<plat::WndProc>(plat::GetProp(h, kComboOldProc));
  return old != nullptr ? plat::CallWindowProc(old, h, message, wParam, lParam)
                        : plat::DefWindowProc(h, message, wParam, lParam);
}

int16_t _combo(plat::Hwnd window, uint16_t row, int32_t column, const char* items, bool dropDown, bool enabled) {
  const int16_t slot = WinComboCreate(window, WinRowY(row), WinColX(column), _lit(items), dropDown);
  plat::Hwnd h = WinComboHandle(slot);
  if (!h) return slot;
  plat::WndProc old = plat::SetWindowProc(h, &_comboTabProc);
  plat::SetProp(h, kComboOldProc, reinterpret_cast<int64_t>(old));
  if (!enabled) plat::EnableWindow(h, false);
  return slot;
}

// Cells that a drop-down combo box of the items takes (the list's width and its arrow).
int32_t _comboColumns(const char* items) {
  const int32_t cell = std::max<int32_t>(WinCellSize().width, 1);
  const int32_t pixels = StrListItemWidth(_lit(items), ',', false) * cell + 2 * kComboExtraWidth;
  return (pixels + cell - 1) / cell;
}

void _edit(plat::Hwnd window, uint16_t row, int32_t column, int32_t id, int32_t columns, StrPair text,
           bool enabled) {
  plat::Hwnd h = WinEditCreate(window, WinColX(column), WinRowY(row), WinEditWidth(columns), WinCellSize().height,
                               id, enabled ? 0 : kEditDisabled);
  if (!h) return;
  ScreenControlSubclass(h, kCtlKindEdit);
  if (!StrIsStatus(text) && text.len != 0) plat::SetWindowText(h, StrView(text));
}

// The value of option key of a device text, "" when it has none. Temporary.
StrPair _option(StrPair deviceText, const char* key) {
  if (StrIsStatus(deviceText) || StrParamFind(deviceText, _lit(key), 0) == kNotFound2) return kStrEmpty;
  return StrParamValueNorm(deviceText, _lit(key));
}

// The Ok button: the device text of the window's choices into string slot 9 entry 5.
void _okStore(plat::Hwnd window) {
  TmpScope scope;
  DevSelChoice c{};
  c.device = WinComboGetSel(gSel.device);
  c.baud = WinComboGetSel(gSel.baud);
  c.framing = WinComboGetSel(gSel.framing);
  for (size_t i = 0; i < 4; ++i) {
    plat::Hwnd edit = plat::GetDlgItem(window, kOptionIds[i]);
    c.enabled[i] = edit && plat::IsWindowEnabled(edit);
    c.options[i] = edit ? StrTrim(TmpPush(StrFromText(plat::GetWindowText(edit).c_str())), kTrimBoth) : kStrEmpty;
  }
  StrPair text = DevSelectText(c);
  DynStrSet(kSlotRuntime, kRtDeviceSelection, StrIsStatus(text) ? kStrEmpty : text);
}

}  // namespace

// Building the device text -------------------------------------------------------------------------

uint8_t DevSelectMask(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(kMasks.size()) ? kMasks[static_cast<size_t>(index)] : 0;
}

StrPair DevSelectText(const DevSelChoice& choice) {
  TmpScope scope;
  StrPair device = _item(kDevList, choice.device);
  std::string text(StrView(device));
  if (device.len != 0 && (DevClassify(device) & kDevKindSerial) != 0) {
    // A port without chosen settings takes the first of each list.
    StrPair framing = StrUnquote(_item(kDevSelFramings, std::max(choice.framing, 0)));
    text += StrView(_item(kDevSelBauds, std::max(choice.baud, 0)));
    text += ",";
    text += StrView(framing);
  } else if (text == kPdfItem || text == kTextItem) {
    const bool pdf = text == kPdfItem;
    StrPair file = kStrEmpty;
    if (DevViewFlag(choice.enabled[3] ? choice.options[3] : kStrEmpty) != 0) {
      file = AppTempFileName(_lit(pdf ? kPdfItem : kTextItem));
    } else if (gOutputDoors.devFileSelect != nullptr) {
      file = gOutputDoors.devFileSelect(true, static_cast<uint16_t>((pdf ? kDevFileKindPdf : kDevFileKindText) |
                                                        kDevFileRestoreFolder));
    }
    // No file (a cancelled dialog, a temporary file that could not be made): a cancel.
    text = StrIsStatus(file) ? std::string() : std::string(StrView(file));
  }
  for (size_t i = 0; i < 4 && !text.empty(); ++i) {
    if (!choice.enabled[i] || StrIsStatus(choice.options[i]) || choice.options[i].len == 0) continue;
    text += kOptionPrefixes[i];
    text += StrView(choice.options[i]);
  }
  return scope.Keep(TmpPush(StrPair{text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF))}));
}

// The window ----------------------------------------------------------------------------------------

void DevSelectEnable(plat::Hwnd window, int32_t index) {
  const uint8_t mask = DevSelectMask(index);
  const std::array<plat::Hwnd, 6> controls = {
      WinComboHandle(gSel.baud), WinComboHandle(gSel.framing), plat::GetDlgItem(window, kIdDevSelLines),
      plat::GetDlgItem(window, kIdDevSelWidth), plat::GetDlgItem(window, kIdDevSelStep),
      plat::GetDlgItem(window, kIdDevSelView)};
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i]) plat::EnableWindow(controls[i], (mask & (1u << i)) != 0);
  }
  LptConfigButton(window, index);
}

void DevSelectLabels(plat::Hwnd window, uint16_t row, uint16_t column, uint16_t step, StrPair labels) {
  const uint16_t count = StrListCount(labels, ',');
  const int32_t width = WinColsWidth(StrListItemWidth(labels, ',', false));
  for (uint16_t item = count; item >= 1; --item) {
    TmpScope scope;
    const uint16_t at = static_cast<uint16_t>(row + step * (item - 1));
    WinLabelCreate(window, WinRowY(at), WinColX(column), width, WinCellSize().height,
                   StrListItem(labels, ',', item));
  }
}

void LptConfigButton(plat::Hwnd window, int32_t index) {
  if (!window) return;
  plat::Hwnd button = plat::GetDlgItem(window, kIdLptConfig);
  if (index == -1 && !button) {
    const CellSize cell = WinCellSize();
    const StrPair caption = _lit(kDevSelLptCaption);
    // Wide enough for the caption between the button's two edges.
    button = WinButtonCreate(window, WinColX(0), WinRowYFromBottom(0) - cell.height / 2,
                             WinColsWidth(caption.len + 2), cell.height, caption, kIdLptConfig);
    if (button) WinFontApply(button, kFontApplyTable);
  }
  if (button) plat::EnableWindow(button, index >= kLptFirstIndex && index <= kLptLastIndex);
}

plat::Hwnd _devSelectWinDraw(StrPair deviceText) {
  TmpScope scope;
  StrPair labels = MsgText(kDevSelLabels);
  const int32_t deviceWidth = StrListItemWidth(_lit(kDevList), ',', false);
  const int32_t labelWidth = StrListItemWidth(labels, ',', false);
  const int32_t labelColumn = deviceWidth + 4;
  // On a grid of cells a label as wide as the longest one would run under the fields placed
  // at the longest device + the longest label + 2; the fields then start right after it, and
  // the window is as wide as the widest of them (the framing list) needs.
  const int32_t fieldColumn = std::max(deviceWidth + labelWidth + 2, labelColumn + labelWidth + 1);
  const int32_t columns = std::max(fieldColumn + StrListItemWidth(_lit(kDevSelBauds), ',', false) + 6,
                                   fieldColumn + _comboColumns(kDevSelFramings) + 1);
  const int32_t rows = std::max<int32_t>(StrListCount(_lit(kDevList), ','), kDevSelMinRows);
  WinCellLayoutSize(columns, rows, false);
  WinCellLayoutSet(kDevSelMarginLeft, kDevSelMarginTop, kDevSelMarginBottom, kCellKeep);
  plat::Hwnd h = ScreenWindowCreate(kWinKindDevSel, 0, MsgText(kDevSelTitle), plat::Hmenu{}, kCellKeep, kCellKeep,
                                    &DevSelectWinProc);
  if (!h) return h;
  VarSysSetBits(kSysScrStat, kScrOpenMissingOk, true);
  StrPair windowText = StrFormat(0xFFFF, _lit(kDevSelScreen), {StrFormat(8, _lit("%d"), {columns}),
                                                        StrFormat(8, _lit("%d"), {rows})});
  if (StrIsStatus(windowText) || ScreenOpen(WinSpecParse(windowText)) != kStatusOk) {
    WinDestroy(h);
    WinCellLayoutSize(0, 0, false);
    return plat::Hwnd{};
  }
  ErrAssert(WinRecordAt(kWinRecCurrent) != nullptr, "_devSelectWinDraw");
  ScreenActionSet(&_devSelAction, nullptr, nullptr);
  gSel = DevSelWindow{h};
  DevSelectLabels(h, kDevSelFirstRow, static_cast<uint16_t>(labelColumn), kDevSelRowStep, labels);
  gSel.device = _combo(h, kDevSelFirstRow, 1, kDevList, false, true);
  gSel.baud = _combo(h, kDevSelFirstRow, fieldColumn, kDevSelBauds, true, false);
  gSel.framing = _combo(h, kDevSelFirstRow + kDevSelRowStep, fieldColumn, kDevSelFramings, true, false);
  for (size_t i = 0; i < 3; ++i) {
    const uint16_t row = static_cast<uint16_t>(kDevSelFirstRow + kDevSelRowStep * (2 + i));
    _edit(h, row, fieldColumn, kOptionIds[i], kDevSelEditColumns, _option(deviceText, kOptionKeys[i]), true);
  }
  StrPair yes = StrMid(StrListItem(MsgText(kYesNoCode), ',', 1), 0, 1);
  _edit(h, kDevSelFirstRow + kDevSelRowStep * 5, fieldColumn, kIdDevSelView, 1, yes, false);
  LptConfigButton(h, -1);
  WinOkButtonAdd(h);
  // Enter takes the device chosen (from a field, once past the last); Esc prints nothing.
  ScreenKeyHintSet(h, {"Enter Elegir"}, false, "Esc Cancelar");
  WinComboSetSel(gSel.device, 0);
  WinComboSetFocus(gSel.device);
  WinCellLayoutSize(0, 0, false);
  return h;
}

plat::LRESULT DevSelectWinProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message != plat::WM_COMMAND || plat::HIWORD(wParam) >= kOwnNotifications || h != gSel.window) {
    return ScreenWndProc(h, message, wParam, lParam);
  }
  const int32_t id = plat::LOWORD(wParam);
  const int32_t device = WinComboGetSel(gSel.device);
  switch (plat::HIWORD(wParam)) {
    case plat::BN_CLICKED:
      if (device < 0) {
        TmpScope scope;
        MsgBox(MsgText(kDevSelNothing), kStrEmpty, kMsgBoxWarning);
        return 0;
      }
      if (id == kIdOk) {
        _okStore(h);
        break;  // the window closes through the Ok code of its action handler
      }
      if (id == kIdLptConfig) {
        PrnParamEdit(static_cast<uint16_t>(device));
        return 0;
      }
      break;
    case plat::CBN_SELCHANGE:
      DevSelectEnable(h, device);
      return 0;
    case plat::CBN_DBLCLK:
      plat::SendMessage(h, plat::WM_COMMAND, plat::MAKEWPARAM(kIdOk, plat::BN_CLICKED), 0);
      return 0;
    case plat::CBN_SELENDOK:
      VarSysSet(kSysLastKey, kKeyNone);
      return 0;
    default:
      return 0;
  }
  return ScreenWndProc(h, message, wParam, lParam);
}

StrPair DevAskWindow(StrPair deviceText) {
  TmpScope scope;
  StrPair line = StrTrim(StreamInputLine(), kTrimBoth);
  DynStrSet(kSlotRuntime, kRtDeviceSelection, StrIsStatus(line) ? kStrEmpty : line);
  if (StrIsStatus(line) || line.len == 0) {
    plat::Hwnd owner = WinStackTop();
    CellLayoutSaved before = WinCellLayoutSave();
    plat::Hwnd h = _devSelectWinDraw(deviceText);
    if (h) {
      const uint16_t record = WinSelect(kWinRecCurrent);
      WinStackShow(-1);
      WinComboSetFocus(gSel.device);
      VarSysSet(kSysLastKey, kKeyNone);
      WinRunUntilClosed(h);
      WinComboDestroy(gSel.device);
      WinComboDestroy(gSel.baud);
      WinComboDestroy(gSel.framing);
      if (WinRecordAt(static_cast<int16_t>(record)) != nullptr) WinRecordClose(static_cast<int16_t>(record));
      if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) WinDestroy(h);
      gSel = DevSelWindow{};
      WinActivate(owner);
    }
    WinCellLayoutRestore(before);
  }
  StrPair result = StrCopy(DynStrGet(kSlotRuntime, kRtDeviceSelection));
  if (StrIsStatus(result)) result = kStrEmpty;
  // A recorded run replays the same choice from its input file.
  StrPair output = CmdOption(kCmdOutput);
  if (!StrIsStatus(output) && output.len != 0) StreamAppendLine(output, result);
  return scope.Keep(result);
}

StrPair DevAsk(StrPair deviceText) {
  uint16_t m = TmpMark(kTmpCurrent);
  VarSysSetBits(kSysSysCompat, kDevSysCompatPrinters, true);
  for (;;) {
    TmpMark(m);
    StrPair answer = DevAskWindow(deviceText);
    if (StrIsStatus(answer) || answer.len == 0) return TmpReturn(m, kStrEmpty);
    if (StrView(DevTextName(answer)) != kDevSelAskName) return TmpReturn(m, answer);
    AcceptResult r = AcceptDialogRun(MsgText(kDevSelTitle), _lit(kDevSelNameField));
    if (r.status != kStatusOk) continue;
    StrPair name = StrTrim(StrUnquote(StrPair{r.values.data(), static_cast<uint16_t>(std::min<size_t>(r.values.size(), 0xFFFF))}),
                           kTrimBoth);
    if (!StrIsStatus(name) && name.len != 0) return TmpReturn(m, name);
  }
}

// Installation ---------------------------------------------------------------------------------------

void DevSelInstall() { gOutputDoors.reportDevAsk = &DevAsk; }

void DevSelReset() {
  gSel = DevSelWindow{};
  gOutputDoors.devFileSelect = nullptr;
}

}  // namespace rt

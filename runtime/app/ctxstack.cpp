// Runtime context stacks and the statements that push and pop them.
#include "runtime/app/ctxstack.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/output/devsel.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/winstack.h"

namespace rt {

DeviceDoors gDeviceDoors{};

namespace {

DictLevelStack gLevels{};
PopupStack gPopups{};
WinFrameStack gFrames{};
DeviceStack gDevices{};
// The accept specs ACCEPT queued for the next READ. They are kept here rather than on string
// stack 32, where the screens keep their buffer stack: a frame popped takes back its own specs
// without ever cutting an entry of a screen.
std::vector<std::string> gAcceptQueue;


// A statement whose layer below is not built: 148 with "<layer> <KEYWORD>" noted.
Status _unavailable(const char* layer, uint16_t code) {
  TmpScope scope;
  ErrIncidentNote(kStatusFeatureRemoved, StrJoin(_lit(layer), _lit(" "), PrcKeyword(code)), true);
  return ErrSet(1, kModExecRunTime, kStatusFeatureRemoved, kStatusFeatureRemoved);
}

bool _isWord(StrPair text, const char* word) {
  TmpScope scope;
  bool same = StrView(StrCase(StrTrim(text, kTrimBoth), 1)) == word;
  return same;
}

WinFrame& _top() { return gFrames.frames[gFrames.depth]; }

// Removes the popup at index i (0-based) from the stack, later ones moving down.
void _popupForget(uint16_t i) {
  for (uint16_t j = i; j + 1 < gPopups.count; ++j) gPopups.windows[j] = gPopups.windows[j + 1];
  --gPopups.count;
  gPopups.windows[gPopups.count] = plat::Hwnd{};
  if (gPopups.current > gPopups.count) gPopups.current = gPopups.count;
}

}  // namespace

// Dictionary levels ---------------------------------------------------------------------------

Status LevelDictPush(uint16_t push) {
  if (push != 0) {
    if (gLevels.depth >= kCtxDepth) return kStatusDataOutBound;
    DictLevel& l = gLevels.levels[gLevels.depth++];
    l.files = static_cast<uint8_t>(DictFileCount());
    l.fields = VarTableCount(kTabFields, kVarTableCountOf);
    l.keys = VarTableCount(kTabKeys, kVarTableCountOf);
    l.currentFile = static_cast<uint8_t>(VarSysGet(kSysCurFil));
    return kStatusOk;
  }
  if (gLevels.depth > 0) --gLevels.depth;
  return kStatusOk;
}

Status LevelDictPop() {
  DictLevel kept{};
  if (gLevels.depth > 0) kept = gLevels.levels[--gLevels.depth];
  // Files are removed with their own fields and keys, so the kept field and key counts follow
  // from the kept files; a key count cut apart from its files would leave a file describing
  // keys that are gone.
  Status status = DictTruncate(kept.files);
  VarSysSet(kSysCurFil, static_cast<int16_t>(kept.currentFile <= DictFileCount() ? kept.currentFile : 0));
  return status;
}

Status LevelFileStruct(StrPair name, StrPair fields, StrPair keys) {
  if (_isWord(name, "RESTORE")) return LevelDictPop();
  Status status = LevelDictPush(1);
  if (status != kStatusOk) return status;
  TmpScope scope;
  status = DictAddFile(0, StrTrim(name, kTrimBoth), kStrEmpty);
  const uint16_t file = DictFileCount();
  const uint16_t fieldCount = fields.len == 0 ? 0 : StrListCount(fields, ',');
  for (uint16_t n = 1; n <= fieldCount && status == kStatusOk; ++n) {
    StrPair item = StrListItem(fields, ',', n);
    StrPair type = StrTrim(StrListItem(item, ';', 3), kTrimBoth);
    // An item without its type cannot say what the field holds: refused like a bad name.
    if (type.len == 0) {
      status = kStatusSyntaxError;
      break;
    }
    int16_t length = ExpEvalInt(StrListItem(item, ';', 2));
    status = DictAddField(StrTrim(StrListItem(item, ';', 1), kTrimBoth),
                          length > 0 ? static_cast<uint16_t>(length) : 0, type.ptr[0]);
  }
  const uint16_t keyCount = keys.len == 0 ? 0 : StrListCount(keys, ',');
  for (uint16_t n = 1; n <= keyCount && status == kStatusOk; ++n) {
    KeySegment segments[kDictMaxSegments]{};
    uint16_t count = 0;
    status = DictParseKeySegments(StrListItem(keys, ',', n), segments, &count);
    if (status == kStatusOk) status = DictAddKey(file, count, segments);
  }
  if (status == kStatusOk) DictSetCurrentFile(file);
  return status;
}

uint16_t LevelDictDepth() { return gLevels.depth; }
const DictLevelStack& LevelDictStack() { return gLevels; }

// Popup windows -------------------------------------------------------------------------------

Status PopupOpen(int16_t columns, int16_t rows, StrPair text) {
  // The stack has 8 places: a ninth popup is refused before a window exists that it could
  // not keep.
  if (gPopups.count >= kPopupPlaces) return kStatusDataOutBound;
  if (columns < 1) columns = 1;
  if (rows < 0) rows = 0;
  plat::Hwnd below = WinStackTop();
  plat::Point pos;
  if (below) {
    const WinFrame f = WinFrameTop();
    pos = plat::Point{WinColX(f.cursorColumn), WinRowY(f.cursorRow)};
    plat::ClientToScreen(below, &pos);
  } else {
    pos = WinNewPos(0);
  }
  plat::Size outer = WinFrameSize(WinCellsSize(columns, rows + 1), 5, false);
  uint16_t m = TmpMark(kTmpCurrent);
  const uint16_t items = text.len == 0 ? 1 : StrListCount(text, ',');
  plat::Hwnd h = WinCreate(_lit(kPopupClass), StrListItem(text, ',', 1),
                           plat::WS_POPUPWINDOW | plat::WS_DLGFRAME | kWinStyleModal, pos.x, pos.y, outer.cx,
                           outer.cy, plat::Hmenu{}, &PopupWndProc);
  if (!h) {
    TmpMark(m);
    return kStatusWindowsControlError;
  }
  WinCellLayoutSize(columns, rows, false);
  for (uint16_t n = 2; n <= items; ++n) {
    StrPair label = StrListItem(text, ',', n);
    WinLabelCreate(h, WinRowY(n), WinColX(1), WinColsWidth(label.len), WinRowsHeight(1), label);
  }
  TmpMark(m);
  gPopups.windows[gPopups.count++] = h;
  gPopups.current = gPopups.count;
  WinStackShow(-1);
  return kStatusOk;
}

Status PopupClose() {
  if (gPopups.count == 0) return kStatusDataOutBound;
  plat::Hwnd h = gPopups.windows[gPopups.count - 1];
  _popupForget(static_cast<uint16_t>(gPopups.count - 1));
  if (plat::IsWindow(h)) {
    const bool last = WinStackCount() == 1;
    WinDestroy(h);
    // The last window going posts the quit that ends every wait; nobody waits on a popup the
    // procedure closes itself, and the quit would end the procedure's next dialog at once.
    plat::Msg quit;
    if (last) plat::PeekMessage(&quit, plat::Hwnd{}, plat::WM_QUIT, plat::WM_QUIT, plat::PM_REMOVE);
  }
  return kStatusOk;
}

Status PopupSelect(uint16_t n) {
  if (n == 0 || n > gPopups.count) return kStatusDataError;
  plat::Hwnd h = gPopups.windows[n - 1];
  gPopups.current = n;
  WinStackPush(h, WinStackIndex(h));
  WinActivate(h);
  const WinFrame f = WinFrameTop();
  WinCellLayoutSize(f.cellColumns, f.cellRows, false);
  return kStatusOk;
}

uint16_t PopupCount() { return gPopups.count; }
const PopupStack& PopupStackGet() { return gPopups; }

plat::LRESULT PopupWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  const int16_t lastKey = VarSysGet(kSysLastKey);
  switch (message) {
    case plat::WM_KEYDOWN:
      if (wParam == plat::VK_ESCAPE) {
        if (MsgBoxAsk(MsgText("0020"))) VarSysSet(kSysLastKey, 15);
        return 0;
      }
      break;
    case plat::WM_COMMAND:
      if (plat::LOWORD(wParam) == kPopupCloseButton) {
        VarSysSet(kSysLastKey, 0);
        WinPostQuit(WinStackTop());
        return 0;
      }
      break;
    case plat::WM_CLOSE:
      if (lastKey == 0) {
        WinPostQuit(WinStackTop());
        return 0;
      }
      if (lastKey == 4) {
        plat::LRESULT r = ScreenWndProc(h, message, wParam, lParam);
        VarSysSet(kSysLastKey, 3);
        return r;
      }
      break;
    case plat::WM_DESTROY:
      // A popup destroyed by other means than WINCLOSE leaves the popup stack too, so that no
      // stale handle is closed or selected later.
      for (uint16_t i = 0; i < gPopups.count; ++i) {
        if (gPopups.windows[i] == h) {
          _popupForget(i);
          break;
        }
      }
      if (lastKey == 3) {
        WinStackPop(h);
        WinPostQuit(WinStackTop());
        return 0;
      }
      break;
    default:
      break;
  }
  return ScreenWndProc(h, message, wParam, lParam);
}

Status PopupAccept(StrPair specText) {
  // The list is copied: the fields' own texts move the slots it may live in.
  const std::string spec(StrIsStatus(specText) ? std::string_view() : StrView(specText));
  const StrPair list{spec.data(), static_cast<uint16_t>(spec.size())};
  plat::Hwnd top = WinStackTop();
  bool popup = false;
  for (uint16_t i = 0; i < gPopups.count && top; ++i) popup = popup || gPopups.windows[i] == top;
  const CellLayoutSaved layout = WinCellLayoutSave();
  AcceptResult result;
  if (popup) {
    // The fields of an earlier READ make room for these.
    for (plat::Hwnd child : plat::GetChildren(top)) {
      if (plat::GetDlgCtrlID(child) >= kPopupFirstField) plat::DestroyWindow(child);
    }
    result = AcceptDialogRunIn(top, list);
  } else {
    // No popup of the procedure's to put the fields in: they are asked in a dialog of their own
    // rather than in a window the procedure does not own.
    result = AcceptDialogRun(kStrEmpty, list);
  }
  WinCellLayoutRestore(layout);
  return result.status >= kStatusFatal ? result.status : kStatusOk;
}

// Window frames -------------------------------------------------------------------------------

WinFrame WinFrameTop() { return _top(); }

uint16_t WinFramePush() {
  if (gFrames.depth >= kCtxDepth) return kWinFrameNoRoom;
  const WinFrame below = _top();
  const CellLayout layout = WinCellLayoutGet();
  WinFrame& f = gFrames.frames[++gFrames.depth];
  f.level = gFrames.depth;
  f.originRow = below.cursorRow;
  f.originColumn = below.cursorColumn;
  f.cursorRow = 1;
  f.cursorColumn = 1;
  f.cellColumns = layout.columns;
  f.cellRows = layout.rows;
  f.colours[0] = below.colours[0];
  f.colours[1] = below.colours[1];
  f.acceptDepth = static_cast<uint16_t>(gAcceptQueue.size());
  return gFrames.depth;
}

WinFrame WinFramePop() {
  if (gFrames.depth > 0) {
    // The accept specs queued in the frame go with it.
    const uint16_t queued = gFrames.frames[gFrames.depth].acceptDepth;
    if (gAcceptQueue.size() > queued) gAcceptQueue.resize(queued);
    --gFrames.depth;
  }
  return _top();
}

std::string WinFrameAcceptSpecs() {
  const size_t from = std::min<size_t>(_top().acceptDepth, gAcceptQueue.size());
  std::string list;
  for (size_t i = from; i < gAcceptQueue.size(); ++i) list += (i == from ? "" : ",") + gAcceptQueue[i];
  return list;
}

void WinFrameSetDepth(uint16_t n) { gFrames.depth = n <= kCtxDepth ? n : kCtxDepth; }
uint16_t WinFrameDepth() { return gFrames.depth; }

void WinFrameColor(int16_t a, int16_t b) {
  _top().colours[0] = a;
  _top().colours[1] = b;
}

void WinFrameLocate(int16_t row, int16_t column) {
  _top().cursorRow = row;
  _top().cursorColumn = column;
}

// Devices -------------------------------------------------------------------------------------

Status DeviceOpenStmt(StrPair text) {
  if (gDevices.depth >= kCtxDepth) return kStatusDataOutBound;
  if (gDeviceDoors.open == nullptr || (text.len == 0 && gDeviceDoors.ask == nullptr)) {
    return _unavailable("ExecRunDevices", kPrcDevice);
  }
  uint16_t m = TmpMark(kTmpCurrent);
  const bool asked = text.len == 0;
  DeviceDesc& d = gDevices.entries[gDevices.depth];
  Status result = kStatusCancelled;
  for (;;) {
    TmpMark(m);
    StrPair device = asked ? gDeviceDoors.ask() : text;
    d = DeviceDesc{};
    result = kStatusCancelled;
    if (StrIsStatus(device) || device.len == 0) break;
    const uint32_t failures = DevLastOpenFailure().count;
    d.status = gDeviceDoors.open(device, &d);
    result = d.status;
    // A device the user chose that does not open is told, and the user chooses again.
    if (!asked || !DevRefusalTell(failures, device, result)) break;
  }
  TmpMark(m);
  // An entry that holds no open device would never be written or closed, and ENDDEVICE could
  // not take it off again: only an open device stays on the stack.
  if (d.opened) {
    ++gDevices.depth;
  } else {
    d = DeviceDesc{};
  }
  VarSysSet(kSysStat, static_cast<int16_t>(result));
  return kStatusOk;
}

DeviceDesc* ExecDeviceTop() {
  if (gDevices.depth == 0) return nullptr;
  DeviceDesc* d = &gDevices.entries[gDevices.depth - 1];
  return d->opened ? d : nullptr;
}

uint16_t DeviceDepth() { return gDevices.depth; }

Status DeviceUnwind(uint16_t depth, bool failed) {
  Status first = kStatusOk;
  while (gDevices.depth > depth) {
    DeviceDesc& d = gDevices.entries[gDevices.depth - 1];
    Status s = kStatusOk;
    if (failed && gDeviceDoors.abandon != nullptr) {
      s = gDeviceDoors.abandon(&d);
    } else if (gDeviceDoors.finishClose != nullptr) {
      s = gDeviceDoors.finishClose(&d);
    }
    d = DeviceDesc{};
    --gDevices.depth;
    if (first == kStatusOk) first = s;
  }
  return first;
}

void DeviceDoorsInstall() {
  // An empty DEVICE text asks the user in the device selection window.
  gDeviceDoors.ask = [] { return DevAsk(kStrEmpty); };
  gDeviceDoors.open = [](StrPair device, DeviceDesc* d) {
    *d = DevOpen(device);
    return d->status;
  };
  gDeviceDoors.moveTo = &DevMoveTo;
  gDeviceDoors.write = [](DeviceDesc* d, StrPair text, bool raw) {
    return raw ? DevSinkWrite(d, text) : DevWrite(d, text);
  };
  gDeviceDoors.abandon = &DevAbandon;
  gDeviceDoors.finishClose = [](DeviceDesc* d) {
    // A document that cannot be saved or a printer refusing the job shows only here: the
    // finish's failure is the answer, else the close's.
    const Status finished = DevFinish(d);
    const Status closed = DevClose(d);
    return finished >= kStatusFatal ? finished : closed;
  };
}

void CtxStacksReset() {
  gLevels = DictLevelStack{};
  gPopups = PopupStack{};
  gFrames = WinFrameStack{};
  gFrames.frames[0].cursorRow = 1;
  gFrames.frames[0].cursorColumn = 1;
  gDevices = DeviceStack{};
  gAcceptQueue.clear();
}

// Statements ----------------------------------------------------------------------------------

namespace {

Status _fileStruct(const ExecArgs& a) {
  return LevelFileStruct(ExecArgText(a, 1), ExecArgText(a, 2), ExecArgText(a, 3));
}

Status _winOpen(const ExecArgs& a) {
  if (a.count < 3) return kStatusSyntaxError;
  if (_isWord(ExecArgText(a, 3), "PROGRESS")) {
    // Only prepared: the first WINPROG shows it, with this width and range.
    const int64_t range = NumDivRound(NumFromText(ExecArgText(a, 2)), VarPrecisScale());
    const int16_t width = ExecArgInt(a, 1);
    MsgProgressPrepare(width > 0 ? static_cast<uint16_t>(width) : 0, range > 0 ? static_cast<uint64_t>(range) : 0);
    return kStatusOk;
  }
  // Each popup of WINOPEN has its frame, and WINCLOSE pops one with it: without room for the
  // frame no popup is opened, or the frames would no longer match the popups.
  if (WinFrameDepth() >= kCtxDepth) return kStatusDataOutBound;
  Status status = PopupOpen(ExecArgInt(a, 1), ExecArgInt(a, 2), ExecArgText(a, 3));
  if (status == kStatusOk) WinFramePush();
  return status;
}

Status _winClose(const ExecArgs& a) {
  if (_isWord(ExecArgText(a, 1), "PROGRESS")) return MsgProgressClose();
  Status status = PopupClose();
  if (status == kStatusOk) WinFramePop();
  return status;
}

Status _winSelect(const ExecArgs& a) {
  int16_t n = ExecArgInt(a, 1);
  if (n < 0) return kStatusDataError;
  WinFrameSetDepth(static_cast<uint16_t>(n));
  return PopupSelect(static_cast<uint16_t>(n));
}

Status _color(const ExecArgs& a) {
  WinFrameColor(ExecArgInt(a, 1), ExecArgInt(a, 2));
  return kStatusOk;
}

Status _locate(const ExecArgs& a) {
  WinFrameLocate(ExecArgInt(a, 1), ExecArgInt(a, 2));
  return kStatusOk;
}

// ACCEPT: the field spec, placed at the frame's cursor, waits on stack 32 for the next READ.
Status _accept(const ExecArgs& a) {
  StrPair spec = ExecArgText(a, 1);
  if (a.count != 1 || spec.len == 0) return kStatusSyntaxError;
  const WinFrame f = WinFrameTop();
  int32_t row = f.cursorRow, column = f.cursorColumn;
  if (VarSysTest(kSysCompat, kCompatEndRowCol)) {
    row = f.cursorRow - f.originRow + 1;
    column = f.cursorColumn - f.originColumn + 1;
  }
  TmpScope scope;
  StrPair text = StrFormat(0xFFFF, _lit("%s/ROW=%s/COL=%s"),
                           {spec, StrFormat(8, _lit("%d"), {row}), StrFormat(8, _lit("%d"), {column})});
  Status status = kStatusOk;
  if (StrIsStatus(text)) {
    status = StrStatus(text);
  } else if (gAcceptQueue.size() >= kAcceptQueueMax) {
    status = kStatusDataOutBound;
  } else {
    gAcceptQueue.emplace_back(StrView(text));
  }
  return status;
}

// PRINT: a label at the frame's cursor, which then stands right after it.
Status _print(const ExecArgs& a) {
  StrPair text = ExecArgText(a, 1);
  const WinFrame f = WinFrameTop();
  const Status status = ScreenLabelAdd(static_cast<uint16_t>(f.cursorRow), static_cast<uint16_t>(f.cursorColumn), text);
  if (status != kStatusOk) return status;
  WinFrameLocate(f.cursorRow, static_cast<int16_t>(f.cursorColumn + text.len));
  return kStatusOk;
}

// READ: the specs queued since the frame was pushed, in one accept.
Status _read(const ExecArgs& a) {
  std::string list = WinFrameAcceptSpecs();
  StrPair options = ExecArgText(a, 1);
  if (options.len != 0) list += " " + std::string(StrView(options));
  if (list.size() > 0xFFFF) return kStatusStringTooLong;
  return PopupAccept(StrPair{list.data(), static_cast<uint16_t>(list.size())});
}

Status _device(const ExecArgs& a) { return DeviceOpenStmt(ExecArgText(a, 1)); }

Status _dLocate(const ExecArgs& a) {
  DeviceDesc* d = ExecDeviceTop();
  if (d == nullptr) return kStatusDataOutBound;
  if (gDeviceDoors.moveTo == nullptr) return _unavailable("ExecRunDevices", kPrcDLocate);
  Status s = gDeviceDoors.moveTo(d, ExecArgInt(a, 1), ExecArgInt(a, 2));
  return s != kStatusOk ? s : d->status;
}

Status _dPrint(const ExecArgs& a) {
  DeviceDesc* d = ExecDeviceTop();
  if (d == nullptr) return kStatusDataOutBound;
  if (gDeviceDoors.write == nullptr) return _unavailable("ExecRunDevices", kPrcDPrint);
  Status s = gDeviceDoors.write(d, ExecArgText(a, 1), ExecArgInt(a, 2) != 0);
  return s != kStatusOk ? s : d->status;
}

Status _endDevice(const ExecArgs&) {
  DeviceDesc* d = ExecDeviceTop();
  if (d == nullptr) return kStatusDataOutBound;
  if (gDeviceDoors.finishClose == nullptr) return _unavailable("ExecRunDevices", kPrcEndDevice);
  // The statement itself succeeds, as DEVICE does; how the output ended is in _STAT, where
  // DEVICE leaves how it opened.
  VarSysSet(kSysStat, static_cast<int16_t>(gDeviceDoors.finishClose(d)));
  *d = DeviceDesc{};
  --gDevices.depth;
  return kStatusOk;
}

uint16_t _levelDepth() { return gLevels.depth; }
uint16_t _popupCount() { return gPopups.count; }
uint16_t _frameDepth() { return gFrames.depth; }
void _frameSetDepth(uint16_t n) { WinFrameSetDepth(n); }
void _cellLayoutOff() { WinCellLayoutSize(0, 0, false); }

}  // namespace

void CtxStacksInstall() {
  if (gFrames.depth == 0 && gFrames.frames[0].cursorRow == 0) {
    gFrames.frames[0].cursorRow = 1;
    gFrames.frames[0].cursorColumn = 1;
  }
  ExecStmtInstall(kPrcFileStruct, &_fileStruct);
  ExecStmtInstall(kPrcWinOpen, &_winOpen);
  ExecStmtInstall(kPrcWinClose, &_winClose);
  ExecStmtInstall(kPrcWinSelect, &_winSelect);
  ExecStmtInstall(kPrcColor, &_color);
  ExecStmtInstall(kPrcLocate, &_locate);
  ExecStmtInstall(kPrcAccept, &_accept);
  ExecStmtInstall(kPrcPrint, &_print);
  ExecStmtInstall(kPrcRead, &_read);
  ExecStmtInstall(kPrcDevice, &_device);
  ExecStmtInstall(kPrcDLocate, &_dLocate);
  ExecStmtInstall(kPrcDPrint, &_dPrint);
  ExecStmtInstall(kPrcEndDevice, &_endDevice);
  gCoreDoors.prc.levelDepth = &_levelDepth;
  gCoreDoors.prc.levelPop = &LevelDictPop;
  gCoreDoors.prc.popupCount = &_popupCount;
  gCoreDoors.prc.popupClose = &PopupClose;
  gCoreDoors.prc.frameDepth = &_frameDepth;
  gCoreDoors.prc.frameSetDepth = &_frameSetDepth;
  gCoreDoors.prc.cellLayoutOff = &_cellLayoutOff;
  gCoreDoors.prc.deviceDepth = &DeviceDepth;
  gCoreDoors.prc.deviceUnwind = &DeviceUnwind;
}

}  // namespace rt

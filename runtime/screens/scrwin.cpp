// Screen windows: the window records of table 5, opening a screen in the top window (loading it
// once per key text), selecting and closing windows and the restore lists of slot 34.
// Owns the window records and their buffer blocks, and the doors to the field modules.
#include "runtime/screens/scrwin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

// Opens screens as window records on top of the window stack and keeps record numbers, screen
// numbers and the current window in step while windows come and go. A spec text is parsed, its
// screen is found by key or built from the parameter and screen files, and a record with its own
// buffers is appended for the top window, which must therefore exist already. Files, relation
// updates and field contents follow. Records and screens are addressed by position, so each
// removal renumbers what lay behind it. The shared counters hold the current window and screen.
constexpr int16_t kDefaultMaxLines = 100;
constexpr uint16_t kStatusLabelFailed = 0xFFFF;


ScreenCounters& _counters() { return ScreenCountersRef(); }

// A screen-file body that is not a field line: the "<?>" title line at row 1, column 1 sets the
// main caption; any other becomes a label of the top window.
Status _screenLabelLine(StrPair body) {
  // Row, column and text sit at fixed offsets, so a body under five characters is refused before
  // anything is read from it.
  if (body.len < 5) return ErrSet(1, kModScreens, kStatusSyntaxError, kStatusSyntaxError);
  // Reads a two-character number whose first place may be blank: " 7" gives 7 and "12" gives 12,
  // while "7 " gives -1 because the second place must be a digit.
  auto number = [&](uint16_t at) -> int16_t {
    char a = body.ptr[at] == ' ' ? '0' : body.ptr[at];
    char b = body.ptr[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return static_cast<int16_t>((a - '0') * 10 + (b - '0'));
  };
  int16_t row = number(kScreenBodyRow);
  int16_t column = number(kScreenBodyColumn);
  if (row < 0 || column < 0) return ErrSet(1, kModScreens, kStatusSyntaxError, kStatusSyntaxError);
  StrPair text{body.ptr + kScreenBodyText, static_cast<uint16_t>(body.len - kScreenBodyText)};
  // Only the first character decides; the three characters of the mark are then cut off, so
  // "<?>Orders" sets the caption "Orders" and a bare "<?>" sets an empty one.
  if (row == 1 && column == 1 && text.len != 0 && text.ptr[0] == '<') {
    StrPair title = text.len > 3 ? StrPair{text.ptr + 3, static_cast<uint16_t>(text.len - 3)} : kStrEmpty;
    if (gScreensDoors.screenCaptionSet != nullptr) gScreensDoors.screenCaptionSet(title);
    return kStatusOk;
  }
  if (gScreensDoors.screenLabelAdd == nullptr) return kStatusOk;
  Status s = gScreensDoors.screenLabelAdd(static_cast<uint16_t>(row), static_cast<uint16_t>(column), text);
  // The door's 0xFFFF for a control that could not be made is turned into a recorded error here;
  // other answers go back to the file reader unchanged.
  return s == kStatusLabelFailed ? ErrSet(1, kModScreens, kStatusWindowsControlError, kStatusWindowsControlError) : s;
}

// Reads item n, counted from 1, as a number; a missing, failed or blank item gives the fallback
// instead of a conversion.
int16_t _windowSpecInt(StrPair windowSpec, uint16_t n, int16_t fallback) {
  StrPair item = StrTrim(StrListItem(windowSpec, ',', n), kTrimBoth);
  return StrIsStatus(item) || item.len == 0 ? fallback : StrToInt(item);
}

// After screen n left table 4 the later screens moved down one place.
void _screensShifted(uint16_t n) {
  for (uint16_t w = 0; w < _counters().windowCount; ++w) {
    auto* rec = static_cast<WindowRecord*>(VarTableAt(kTabWindows, w));
    // Strictly greater: when screen 2 is gone, records on 3 and 4 go to 2 and 3, and those on 0
    // and 1 stay.
    if (rec != nullptr && rec->screen > n) --rec->screen;
  }
}

// Moves the current window, the current screen and the key map together; changing the window
// number alone would leave the other two on the previous window's screen.
void _makeCurrent(uint16_t n) {
  ScreenCounters& c = _counters();
  c.currentWindow = n;
  WindowRecord* rec = WinRecordAt(static_cast<int16_t>(n));
  if (rec == nullptr) return;
  c.currentScreen = rec->screen;
  ScreenRecord* s = ScreenRecordAt(rec->screen);
  if (s != nullptr) VarSysSet(kSysKeyMap, s->keymap);
}

}  // namespace

// Specs ----------------------------------------------------------------------------------------

WindowSpec WinSpecParse(StrPair windowSpec) {
  WindowSpec w{};
  // A failed text is parsed like an empty one, so the caller gets blank names and default numbers
  // rather than an error.
  if (StrIsStatus(windowSpec)) windowSpec = kStrEmpty;
  uint16_t items = windowSpec.len == 0 ? 0 : StrListCount(windowSpec, ',');
  StrPair first = StrTrim(StrListItem(windowSpec, ',', 1), kTrimBoth);
  uint16_t semi = StrFindChar(first, ';', kQuoteSkip);
  StrPair code = StrTrim(StrListItem(windowSpec, ',', 2), kTrimBoth);
  // "ORDERS;K1,2" gives name ORDERS and key K1, whereas "ORDERS,2" gives the key "ORDERS2". The
  // key decides whether a loaded screen is shared, so without a ';' another code means another
  // screen.
  if (semi != kNotFound) {
    w.name = StrTrim(StrPair{first.ptr, semi}, kTrimBoth);
    w.key = StrPair{first.ptr + semi + 1, static_cast<uint16_t>(first.len - semi - 1)};
  } else {
    w.name = first;
    w.key = StrConcat(first, code);
  }
  w.code = _windowSpecInt(windowSpec, 2, 0);
  w.columns = _windowSpecInt(windowSpec, 3, 0);
  w.rows = _windowSpecInt(windowSpec, 4, 0);
  w.file = static_cast<uint8_t>(_windowSpecInt(windowSpec, 5, 0));
  // A sixth item that is there but blank gives 0, so -1 tells an absent number from an empty one.
  w.number = items <= 5 ? -1 : _windowSpecInt(windowSpec, 6, 0);
  w.flags = static_cast<WinSpecFlag>(_windowSpecInt(windowSpec, 7, 0));
  w.restore = StrTrim(StrListItem(windowSpec, ',', 8), kTrimBoth);
  w.ownerText = StrListItem(windowSpec, ',', 9);
  w.ownerNumber = _windowSpecInt(windowSpec, 10, 0);
  return w;
}

// Window records ---------------------------------------------------------------------------------

WindowRecord* WinRecordAt(int16_t n) {
  ScreenCounters& c = _counters();
  uint16_t i = n == kWinRecCurrent ? c.currentWindow : static_cast<uint16_t>(n);
  // With no windows the current number is 0 and the count is 0, so asking for the current record
  // also ends here with null.
  if (n < kWinRecCurrent || i >= c.windowCount) return nullptr;
  return static_cast<WindowRecord*>(VarTableAt(kTabWindows, i));
}

// Answers by value, so callers need no null test, but changes to the copy do not reach the table;
// use WinRecordAt to change a record.
WindowRecord WinCurrent() {
  WindowRecord* rec = WinRecordAt(kWinRecCurrent);
  if (rec != nullptr) return *rec;
  WindowRecord none{};
  none.flags = WinRecFlag::kLocked;
  none.comboSlot = kWinNoCombo;
  return none;
}

Status WinRecordNew(uint16_t screen, plat::Hwnd window) {
  ScreenRecord* s = ScreenRecordAt(screen);
  if (s == nullptr) return ErrSet(1, kModScreens, kStatusScreenStructError, kStatusScreenStructError);
  WindowRecord rec{};
  rec.screen = screen;
  rec.file = s->file;
  CellSize cell = WinCellSize();
  rec.cellHeight = static_cast<uint16_t>(std::clamp<int32_t>(cell.height, 0, 0xFFFF));
  rec.cellWidth = static_cast<uint16_t>(std::clamp<int32_t>(cell.width, 0, 0xFFFF));
  rec.comboSlot = kWinNoCombo;
  rec.gridSlot = kWinNoGrid;
  rec.window = window;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair index = ParmVarValue(kParmIndex, 0, ScreenRecordParams(*s));
  // An empty INDEX% counts as 0 and is raised to 1, as is a negative result; 3 stays 3.
  rec.keyNumber = static_cast<uint16_t>(std::max<int16_t>(1, index.len == 0 ? 0 : ExpEvalInt(index)));
  TmpMark(m);
  uint32_t recordLength = s->file != 0 ? DictRecordLength(s->file) : 0;
  // One block holds four areas in a row: values, saved values, record, old record. With a value
  // length of 40 and a record length of 100 it has 280 bytes, and the areas start at 0, 40, 80 and
  // 180. Freeing buffers therefore frees all four, and the other pointers must not be freed
  // themselves.
  uint32_t size = 2u * s->valueLength + 2u * recordLength;
  // A screen with neither values nor a file still gets one byte, so a null block can only mean
  // that memory ran out.
  auto* block = static_cast<uint8_t*>(MemAlloc(kModScreens, size == 0 ? 1 : size));
  if (block == nullptr) return ErrSet(1, kModScreens, kStatusOutOfMemory, kStatusOutOfMemory);
  std::memset(block, ' ', size == 0 ? 1 : size);
  rec.buffers = block;
  rec.values = reinterpret_cast<char*>(block);
  rec.savedValues = rec.values + s->valueLength;
  if (recordLength != 0) {
    rec.record = rec.savedValues + s->valueLength;
    rec.oldRecord = rec.record + recordLength;
  }
  ScreenCounters& c = _counters();
  if (VarTableSet(kTabWindows, c.windowCount, &rec, sizeof(WindowRecord)) == nullptr) {
    // No table element owns the block yet, so it has to be freed here.
    MemFree(kModScreens, block);
    return ErrSet(1, kModScreens, kStatusOutOfMemory, kStatusOutOfMemory);
  }
  // The count goes up before the new record is made current, because WinRecordAt refuses numbers
  // at or above the count.
  ++c.windowCount;
  _makeCurrent(static_cast<uint16_t>(c.windowCount - 1));
  return kStatusOk;
}

// Before moving to another window, saves the file's current record into the leaving window's own
// buffer; locked windows and those without a file skip this. If the record cannot be read, its
// status is returned and the selection stays as it was. A number out of range changes nothing and
// just reads the current one.
uint16_t WinSelect(int16_t n) {
  ScreenCounters& c = _counters();
  if (n != kWinRecCurrent && n >= 0 && static_cast<uint16_t>(n) != c.currentWindow &&
      static_cast<uint16_t>(n) < c.windowCount) {
    WindowRecord* leaving = WinRecordAt(kWinRecCurrent);
    if (leaving != nullptr && !FlagHas(leaving->flags, WinRecFlag::kLocked) && leaving->file != 0 && leaving->record != nullptr) {
      StrPair current = BufGet(leaving->file, kBufCurrent);
      if (StrIsStatus(current)) return StrStatus(current);
      uint16_t length = DictRecordLength(leaving->file);
      // The shorter of the two lengths limits the copy, so neither the window's record area nor
      // the source text is overrun.
      std::memcpy(leaving->record, current.ptr, std::min(length, current.len));
    }
    _makeCurrent(static_cast<uint16_t>(n));
  }
  return c.windowCount == 0 ? 0 : c.currentWindow;
}

Status WinRecordClose(int16_t n) {
  ScreenCounters& c = _counters();
  WindowRecord* rec = WinRecordAt(n);
  if (rec == nullptr) return ErrSet(1, kModScreens, kStatusScreenStructError, kStatusScreenStructError);
  uint16_t i = n == kWinRecCurrent ? c.currentWindow : static_cast<uint16_t>(n);
  // Kept in a local because rec points into the table, and the removal below makes that pointer
  // useless.
  uint16_t screen = rec->screen;
  Status status = rec->buffers != nullptr ? MemFree(kModScreens, rec->buffers) : kStatusOk;
  Status removed = VarTableRemove(kTabWindows, i);
  if (removed == kStatusOk) --c.windowCount;
  // The records after i moved down one place; the current one follows its record.
  if (c.currentWindow > i) --c.currentWindow;
  // Applies when the current window was the last one: of windows 0 to 2, closing 2 makes 1
  // current. Closing a current window 1 instead leaves the number at 1, which now means the former
  // window 2.
  if (c.windowCount != 0 && c.currentWindow >= c.windowCount) _makeCurrent(i > 0 ? static_cast<uint16_t>(i - 1) : 0);
  uint16_t screensBefore = c.screenCount;
  Status released = ScreenRelease(screen);
  // A screen still used by another window stays in its table; only a lower screen count shows that
  // it really left and that the later numbers must be moved down.
  if (c.screenCount < screensBefore) _screensShifted(screen);
  if (c.windowCount != 0) {
    // Done again after the renumbering, since the screen number in the current record may just
    // have changed.
    _makeCurrent(c.currentWindow);
  } else {
    c.currentWindow = 0;
    c.currentScreen = 0;
  }
  WinCellLayoutSize(0, 0, false);
  WinCellLayoutSet(0, 0, 0, kCellKeep);
  // Every step has run by now; the first failure in the order buffers, table, screen is the one
  // reported.
  if (status != kStatusOk) return status;
  return removed != kStatusOk ? removed : released;
}

Status WinClose(int16_t n) {
  plat::Hwnd top = WinStackTop();
  ScreenCounters& c = _counters();
  int16_t i = n;
  if (n == kWinRecCurrent) {
    // Stands for "not found". It cannot be -1, which WinRecordAt would take as the current window.
    i = -2;
    // Searches from the newest record down, so if several records name the top window, the latest
    // is closed.
    for (uint16_t w = c.windowCount; w-- > 0;) {
      WindowRecord* rec = WinRecordAt(static_cast<int16_t>(w));
      if (rec != nullptr && top && rec->window == top) {
        i = static_cast<int16_t>(w);
        break;
      }
    }
  }
  WindowRecord* rec = i >= 0 ? WinRecordAt(i) : nullptr;
  if (rec == nullptr || !top || rec->window != top) return ErrSet(1, kModScreens, kStatusInternal, kStatusInternal);
  ScreenRecord* s = ScreenRecordAt(rec->screen);
  // Must come before the record is closed, as that may release the screen that holds the start of
  // its relation-update lines.
  if (s != nullptr) RelUpdateUnload(s->file, s->relUpdateStart);
  Status status = WinRecordClose(i);
  WinDestroy(top);
  return status;
}

Status ScreenActionSet(ScreenActionFn action, ScreenKeyFn key, void* extra) {
  WindowRecord* rec = WinRecordAt(kWinRecCurrent);
  ErrAssert(rec != nullptr, "ScreenActionSet");
  if (rec == nullptr) return kStatusScreenStructError;
  if (FlagHas(rec->flags, WinRecFlag::kLocked)) return kStatusDataError;
  rec->action = action;
  rec->keyHandler = key;
  rec->extra = extra;
  return kStatusOk;
}

// Opening ----------------------------------------------------------------------------------------

Status ScreenOpen(const WindowSpec& windowSpec) {
  const uint16_t scrstat = static_cast<uint16_t>(VarSysGet(kSysScrStat)) & static_cast<uint16_t>(~kScrStatOpenClear);
  VarSysSet(kSysScrStat, static_cast<int16_t>(scrstat));
  // The low byte of the status word carries the open options to the file reader and the builder;
  // the bits themselves are cleared when the open ends.
  const auto openFlags = static_cast<uint8_t>(scrstat & 0xFF);
  uint16_t m = TmpMark(kTmpCurrent);
  Status status = kStatusOk;
  StrPair screenFile = ScreenFileFind(windowSpec.name, kModuleScreen);
  uint16_t n = ScreenFind(windowSpec.key);
  if (n == kNotFound) {
    StrPair parmFile = ScreenFileFind(windowSpec.name, kModulePpn);
    uint16_t depth = DynStrCount(kSlotModuleParms);
    status = ParmLoadOrEmpty(parmFile, kScreenParmLayout, windowSpec.code);
    // Loading can add a parameter level even when it answers that the section is missing, so the
    // depth, not the status, decides whether a level must be unloaded later.
    bool pushed = DynStrCount(kSlotModuleParms) > depth;
    // A missing section is an empty one.
    if (status == kParmNone && pushed) status = kStatusOk;
    if (status == kStatusOk) {
      ScreenLayoutFromParams(windowSpec.columns, windowSpec.rows);
      std::vector<ScreenFieldDef> fields(kScreenMaxFields);
      uint16_t count = 0;
      // Field lines are collected in the array for ScreenBuild, while label lines go straight to
      // the top window through the callback.
      status = ScreenFileRead(screenFile, windowSpec.code, openFlags, fields.data(), kScreenMaxFields, &_screenLabelLine, &count);
      if (status < kStatusFatal) {
        // A screen without field lines takes its fields from FD$ (accept windows have no file).
        status = ScreenBuild(fields.data(), count == 0 ? kNotFound : count, windowSpec.key, windowSpec.file, openFlags);
        // The new screen is the last in its table, so its number is the count less one.
        n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreens) - 1);
      }
    }
    if (pushed) ParmUnload();
  } else {
    uint16_t count = 0;
    // A shared screen has its fields already, but labels belong to each window, so the file is
    // read again with no room for fields and only its labels are used.
    status = ScreenFileRead(screenFile, windowSpec.code, openFlags, nullptr, 0, &_screenLabelLine, &count);
    if (status < kStatusFatal) status = kStatusOk;
  }
  // Releases only the texts made since the mark; the caller's spec texts are older and are still
  // needed for the restore list below.
  TmpMark(m);
  if (status == kStatusOk) {
    ScreenRecord* s = ScreenRecordAt(n);
    // Counted before the record is made, so that the release after a failure gives back exactly
    // this use.
    ++s->useCount;
    status = WinRecordNew(n, WinStackTop());
    if (status != kStatusOk) {
      ScreenRelease(n);
    } else if (windowSpec.restore.len != 0 && !StrIsStatus(windowSpec.restore)) {
      status = ScreenFieldsSaveList(windowSpec.restore);
    }
  }
  VarSysSetBits(kSysScrStat, kScrOpenOptions, false);
  return status;
}

Status ScreenSpecOpen(StrPair specText) {
  uint16_t m = TmpMark(kTmpCurrent);
  WindowSpec windowSpec = WinSpecParse(specText);
  Status status = ScreenOpen(windowSpec);
  // The parsed texts may be temporary and had to last through ScreenOpen, so they are released
  // only now.
  TmpMark(m);
  if (status != kStatusOk) return status;
  StrPair maxLines = ScreenParam(kParmMaxLin, 0);
  int16_t lines = maxLines.len == 0 ? 0 : ExpEvalInt(maxLines);
  // An empty or zero limit becomes 100; a value of 250 is taken as it is.
  VarSysSet(kSysLMax, lines == 0 ? kDefaultMaxLines : lines);
  // An empty OPEN$ opens nothing: a screen without files has no open set to push.
  StrPair open = ScreenParam(kParmOpen, 0);
  status = open.len == 0 ? kStatusOk : DataFileOpenSet(open);
  TmpMark(m);
  VarSysSet(kSysIer, static_cast<int16_t>(status));
  if (status == kStatusOk) {
    ScreenRecord s = ScreenCurrent();
    // Loaded only after the files of OPEN$ are open, because the lines are for the file that is
    // current at that point.
    status = RelUpdateLoad(static_cast<uint16_t>(VarSysGet(kSysCurFil)),
                           ScreenTextSlice(static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreen)), s.relOpt));
  }
  if (status < kStatusFatal && gScreensDoors.screenFieldRangeRefresh != nullptr) {
    status = gScreensDoors.screenFieldRangeRefresh(kRefreshClearAll, 1, -1);
  }
  // The scanner's own status is dropped: a screen opens even when its scanner does not start.
  if (status <= kStatusQuiet && gScreensDoors.screenScannerStart != nullptr) gScreensDoors.screenScannerStart();
  // Only the record and its use of the screen are undone; the window on the stack is left to the
  // caller.
  if (status > kStatusQuiet) WinRecordClose(kWinRecCurrent);
  TmpMark(m);
  return status;
}

// Restore lists ----------------------------------------------------------------------------------

Status ScreenFieldsSaveList(StrPair list) {
  if (StrIsStatus(list) || list.len == 0) return kStatusOk;
  return DynStrPush(kSlotScreensEngine, list);
}

Status ScreenFieldsRestore(uint16_t field) {
  if (DynStrCount(kSlotScreensEngine) == 0) return kStatusDataError;
  uint16_t m = TmpMark(kTmpCurrent);
  // Copied before the pop, because the text at the top belongs to the slot and would not outlast
  // its removal.
  StrPair list = TmpPush(DynStrTop(kSlotScreensEngine));
  DynStrPop(kSlotScreensEngine);
  // A failed text carries its status in the length.
  if (StrIsStatus(list)) return list.len;
  // Colons inside quotes do not split. "TOTAL+1:QTY;PRICE" gives the expression TOTAL+1 and the
  // names QTY and PRICE; without a colon the whole text is the expression and no further fields
  // are refreshed.
  uint16_t colon = StrFindCharUnquoted(list, 0, ':');
  StrPair expr = colon == kNotFound ? list : StrPair{list.ptr, colon};
  StrPair names = colon == kNotFound ? kStrEmpty : StrPair{list.ptr + colon + 1, static_cast<uint16_t>(list.len - colon - 1)};
  StrPair value = ExpEvalStr(expr);
  Status status = StrIsStatus(value) ? StrStatus(value) : kStatusOk;
  if (status == kStatusOk)
    status = gScreensDoors.screenFieldSet != nullptr ? gScreensDoors.screenFieldSet(kRefreshLoad, field, value)
                                                     : kStatusDataError;
  // The names are found in FD$, which names every field of the screen.
  StrPair fdList = ScreenParam(kParmFd, 0);
  uint16_t count = names.len == 0 ? 0 : StrListCount(names, ';');
  for (uint16_t i = 1; i <= count && status == kStatusOk; ++i) {
    StrPair name = StrTrim(StrListItem(names, ';', i), kTrimBoth);
    // The place in FD$ is the field number: with "CODE,NAME,QTY" the name QTY gives 3. A name that
    // is not there gives 0 and is passed over without an error.
    uint16_t n = StrListFind(fdList, name, ',');
    if (n == 0 || gScreensDoors.screenFieldRangeRefresh == nullptr) continue;
    status = gScreensDoors.screenFieldRangeRefresh(kRefreshListed, n, static_cast<int16_t>(n));
  }
  TmpMark(m);
  return status;
}

void WinRecordResetAll() {
  ScreenCounters& c = _counters();
  for (uint16_t w = 0; w < c.windowCount; ++w) {
    auto* rec = static_cast<WindowRecord*>(VarTableAt(kTabWindows, w));
    // The buffers go first, since dropping the table loses the only pointers to them. The windows
    // themselves are not destroyed here.
    if (rec != nullptr && rec->buffers != nullptr) MemFree(kModScreens, rec->buffers);
  }
  VarTableDrop(kTabWindows);
  c.windowCount = 0;
  c.currentWindow = 0;
  ScreenResetAll();
}

}  // namespace rt

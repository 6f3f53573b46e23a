// The document-lines window of the business-administration program. Its pieces are the document
// screens' own (the grid window procedure, the movements action handler, the lines controls and
// the events); the program assembles them into a window that stays open until the user closes
// it, whatever a document verb answers, and is destroyed at once only when its opening fails
// with a status of 128 or more.
#include "programs/management/mglines.h"

#include <string>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace mg {

namespace {

// The document verbs, the key button, the line counter and the status line.
constexpr uint16_t kLinesToolbarFlags = 98;
// The screen's OPEN$ files opened with the relation updates of its file and put back at close;
// no first record is read.
constexpr uint16_t kLinesWindowFlags = 0x10;
// The fields from the first: shown from the record (the refresh of a new window).
constexpr uint16_t kLinesRefreshFlags = 244;

rt::WindowRecord* _window() { return rt::WinRecordAt(rt::kWinRecCurrent); }

// The window's grid slot, -1 when it has none (or the slot was dropped).
int16_t _gridOf(const rt::WindowRecord* w) {
  if (w == nullptr || w->gridSlot == rt::kGridNone) return -1;
  return rt::GridSlotGet(static_cast<int16_t>(w->gridSlot)) != nullptr ? static_cast<int16_t>(w->gridSlot) : -1;
}

// The window's record is the top one: its grid and record go before the window itself.
void _close(plat::Hwnd h) {
  const rt::WindowRecord* w = _window();
  if (w != nullptr && w->window == h) rt::MovsWindowClose();
  rt::WinDestroy(h);
}

}  // namespace

Status MgLinesWindowShow(StrPair command, plat::Hwnd* out) {
  if (out != nullptr) *out = plat::Hwnd{};
  rt::MovsInstall();
  const std::string text = rt::StrIsStatus(command) ? std::string() : std::string(rt::StrView(command));
  std::string caption;
  {
    rt::TmpScope scope;
    caption = std::string(rt::StrView(rt::StrListItem(rt::MsgText("0022"), ',', 1)));
  }
  rt::TmpScope scope;
  rt::WinCellLayoutSet(0, 1, 1, rt::kCellKeep);
  rt::WindowSpec request = rt::WinSpecParse(rt::StrPairOf(text));
  const uint16_t flags = static_cast<uint16_t>(rt::FlagBits(request.flags) | kLinesWindowFlags);
  request.flags = static_cast<rt::WinSpecFlag>(flags);
  // Items 3 and 4: the columns and rows wanted, the layout's own when absent.
  plat::Hwnd h = rt::ScreenWindowCreate(rt::kWinKindMantDlg, flags, rt::StrPairOf(caption), plat::Hmenu{},
                                        request.columns > 0 ? request.columns : rt::kCellKeep,
                                        request.rows > 0 ? request.rows : rt::kCellKeep, &rt::GridWndProc);
  if (!h) return rt::ErrSet(1, rt::kModScreens, rt::kStatusWindowsControlError, rt::kStatusWindowsControlError);
  Status st = rt::WinDestroyOnError(h, rt::MantScreenOpen(request, flags));
  if (st >= rt::kStatusFatal) return st;
  rt::WindowRecord* w = _window();
  if (w == nullptr || w->window != h) {
    rt::WinDestroy(h);
    return rt::kStatusScreenStructError;
  }
  rt::ScreenActionSet(&rt::MovsActionWin, &rt::GridKeyFilter, nullptr);
  rt::GridVarHookInstall();
  st = rt::MovsLinsSetControls(rt::StrPairOf(text), kLinesToolbarFlags, &rt::MovsGridAction);
  if (st == rt::kStatusOk) rt::MovsLinsWindowFit();
  if (st == rt::kStatusOk) st = rt::MovsEventRun(rt::kMovsInit);
  if (st == rt::kStatusOk) st = rt::MantLoadRun(3);
  if (st >= rt::kStatusFatal || _gridOf(_window()) < 0) {
    _close(h);
    return st >= rt::kStatusFatal ? st : rt::kStatusScreenStructError;
  }
  rt::WinStackShow(-1);
  rt::VarSysSet(rt::kSysDocSt, 0);
  rt::MantPositionSet(rt::kMantSearch);
  if (st == rt::kStatusOk) {
    st = rt::ScreenFieldRangeRefresh(kLinesRefreshFlags, 1, -1);
    if (st < rt::kStatusFatal) st = rt::ScreenFieldSelectAll(rt::kIdFieldBase + 1);
  }
  rt::MovsStateShow(st < rt::kStatusFatal ? rt::kStatusOk : st, h);
  if (out != nullptr) *out = h;
  return rt::kStatusOk;
}

Status MgLinesWindow(StrPair command) {
  plat::Hwnd h{};
  Status st = MgLinesWindowShow(command, &h);
  if (st != rt::kStatusOk) return st;
  rt::WinRunUntilClosed(h);
  // Closed by the user, its record and grid are gone already; a window left behind (the loop
  // ended otherwise) is closed here.
  if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) _close(h);
  return rt::kStatusOk;
}

}  // namespace mg

// The progress popup. The work that shows it runs on the one thread and pumps the queue at every
// poll, which is all that keeps the Cancel button alive; input already typed is fetched from the
// front end at each poll for the same reason. The popup is owned by the window on top but never
// pushed on the window stack: closing it must not take another window's entry, and the window
// stack's top stays the window the work belongs to.
#include "runtime/screens/progress.h"

#include <algorithm>

#include "platform/winfront.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/exec.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr char kProgressClass[] = "VnProgress";

ProgressState gProgress{};
plat::WndProc gButtonProc = nullptr;  // the platform's button procedure under the Cancel button's

// The window ---------------------------------------------------------------------------------------

plat::LRESULT _popupProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_COMMAND:
      if (plat::LOWORD(wParam) == kProgressCancelId && plat::HIWORD(wParam) == plat::BN_CLICKED) {
        gProgress.cancel = true;
        return 0;
      }
      break;
    case plat::WM_KEYDOWN:
      if (wParam == plat::VK_ESCAPE) {
        gProgress.cancel = true;
        return 0;
      }
      break;
    case plat::WM_CLOSE:
      // The close box cancels the work; the work itself closes the popup when it ends.
      gProgress.cancel = true;
      return 0;
    default:
      break;
  }
  return plat::DefWindowProc(h, message, wParam, lParam);
}

// A push button swallows the keys it does not use; Esc must still cancel while it has the focus.
plat::LRESULT _cancelButtonProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_KEYDOWN && wParam == plat::VK_ESCAPE) {
    gProgress.cancel = true;
    return 0;
  }
  return plat::CallWindowProc(gButtonProc, h, message, wParam, lParam);
}

bool _classReady() {
  plat::WndClass cls;
  if (plat::GetClassInfo(kProgressClass, &cls)) return true;
  cls = plat::WndClass{kProgressClass, 0, &_popupProc, plat::COLOR_BTNFACE, 0, plat::IDC_ARROW};
  return plat::RegisterClass(cls);
}

// The bar or the text line at its place in the popup.
plat::Hwnd _lineCreate(bool text) {
  plat::Hwnd h = plat::CreateWindowEx(0, text ? "STATIC" : "msctls_progress32", "",
                                      plat::WS_CHILD | plat::WS_VISIBLE | (text ? plat::SS_LEFT : plat::PBS_SMOOTH),
                                      kProgressMarginX, kProgressLineY, gProgress.width, kProgressLineHeight,
                                      gProgress.popup, 0);
  return h;
}

void _stateClear() {
  gProgress = ProgressState{};
}

// Opens the popup: width w, range r, with a text line (text) or a bar.
Status _open(uint16_t width, uint64_t range, bool text) {
  if (gProgress.popup) return kStatusOk;
  _stateClear();
  gProgress.width = (width == 0 || width == 0xFFFF) ? kProgressWidthDefault : width;
  if (!_classReady()) return kStatusCommonCtlError;
  const plat::WinMetrics metrics = plat::WinMetricsGet();
  const plat::Rect screen = plat::GetWorkArea();
  const int32_t outerWidth = gProgress.width + 2 * kProgressMarginX + metrics.dlgFrameWidth;
  const int32_t outerHeight = kProgressHeight + metrics.dlgFrameWidth;
  const int32_t x = screen.left + (screen.Width() - gProgress.width - 2 * kProgressMarginX) / 2;
  const int32_t y = screen.top + (screen.Height() - kProgressHeight) / 2;
  gProgress.previousTop = WinStackTop();
  gProgress.previousFocus = plat::GetFocus();
  uint16_t m = TmpMark(kTmpCurrent);
  const char* caption = WinCStr(MsgText("0016"));
  // A dialog frame on a window that is no popup always comes with its title bar, so the
  // caption shows.
  gProgress.popup = plat::CreateWindowEx(0, kProgressClass, caption != nullptr ? caption : "", plat::WS_CAPTION, x, y,
                                         outerWidth, outerHeight, gProgress.previousTop, 0);
  TmpMark(m);
  if (!gProgress.popup) {
    _stateClear();
    return kStatusCommonCtlError;
  }
  gProgress.textMode = text;
  gProgress.child = _lineCreate(text);
  // The button keeps its right edge where the layout puts it, and grows to the left when its
  // caption needs more than its width: a button here draws its text between brackets in cells,
  // and "Cancelar" would otherwise lose its last letter.
  StrPair cancel = MsgText("0020");
  const int32_t needed = (StrIsStatus(cancel) ? 0 : cancel.len + 2) * metrics.cellWidth;
  const int32_t buttonWidth = std::max(kProgressButtonWidth, needed);
  const int32_t buttonX = gProgress.width - kProgressButtonFromRight + kProgressButtonWidth - buttonWidth;
  plat::Hwnd button = WinButtonCreate(gProgress.popup, buttonX, kProgressButtonY, buttonWidth, kProgressButtonHeight,
                                      cancel, kProgressCancelId);
  if (!gProgress.child || !button) {
    plat::DestroyWindow(gProgress.popup);
    _stateClear();
    return kStatusCommonCtlError;
  }
  gButtonProc = plat::SetWindowProc(button, &_cancelButtonProc);
  gProgress.range = static_cast<uint16_t>(std::min<uint64_t>(range, kProgressRangeMax));
  plat::ShowWindow(gProgress.popup, plat::SW_SHOW);
  plat::SetFocus(button);
  return kStatusOk;
}

// Opens the popup when none is open, with what WINOPEN prepared if it did.
void _ensureOpen(bool text) {
  if (gProgress.popup) return;
  const bool prepared = gProgress.prepared;
  const uint16_t width = prepared ? gProgress.preparedWidth : kProgressWidthDefault;
  const uint64_t range = prepared ? gProgress.preparedRange : 0;
  _open(width, range, text);
}

void _textShow(StrPair text) {
  if (!gProgress.popup) return;
  if (!gProgress.textMode) {
    // From now on the popup tells its work by text: the line takes the bar's place.
    plat::DestroyWindow(gProgress.child);
    gProgress.child = _lineCreate(true);
    gProgress.textMode = true;
  }
  TmpScope scope;
  const char* c = WinCStr(StrIsStatus(text) ? kStrEmpty : text);
  if (c != nullptr) plat::SetWindowText(gProgress.child, c);
}

// The bar's arithmetic: the range is set at position 0, then units become positions.
void _advance(uint64_t total, uint64_t units) {
  ProgressState& p = gProgress;
  if (p.position == 0) {
    if (total == 0) {
      p.range = kProgressWrapRange;
      p.wrap = true;
    } else {
      uint64_t range = total;
      if (range > kProgressRangeMax) {
        p.unitsPerPosition = 1;
        while (range > kProgressRangeMax) {
          range /= 2;
          p.unitsPerPosition *= 2;
        }
      }
      p.range = static_cast<uint16_t>(range);
      p.wrap = false;
    }
    if (p.child) plat::SendMessage(p.child, plat::PBM_SETRANGE, 0, plat::MAKELPARAM(0, p.range));
  }
  // Units beyond what any bar can show are cut, so that no sum below overflows.
  const int64_t u = static_cast<int64_t>(std::min<uint64_t>(units, uint64_t{1} << 48));
  int64_t steps = 0;
  if (u == 0) {
    steps = 1;
  } else if (p.unitsPerPosition != 0) {
    p.remainder += u;
    steps = NumDivRound(p.remainder, p.unitsPerPosition);
    p.remainder -= steps * p.unitsPerPosition;
  } else {
    steps = u;
  }
  p.position = std::min<int64_t>(p.position + steps, int64_t{1} << 48);
  if (p.wrap && p.position > kProgressWrapRange) p.position = 1;
  if (p.child) {
    plat::SendMessage(p.child, plat::PBM_SETPOS, static_cast<plat::WPARAM>(std::min<int64_t>(p.position, kProgressRangeMax)),
                      0);
  }
}

// Takes and dispatches what is queued, stopping before a WM_QUIT so that the loop waiting for
// it still sees it.
void _pump() {
  if (gProgress.popup) plat::FrontEndPollInput();
  plat::Msg msg;
  while (plat::PeekMessage(&msg, plat::Hwnd{}, 0, 0, plat::PM_NOREMOVE)) {
    if (msg.message == plat::WM_QUIT) break;
    if (!plat::PeekMessage(&msg, plat::Hwnd{}, 0, 0, plat::PM_REMOVE)) break;
    plat::TranslateMessage(msg);
    plat::DispatchMessage(msg);
  }
}

// WINPROG: a non-empty text is shown, otherwise the bar moves by the units of argument 1.
Status _winProg(const ExecArgs& a) {
  StrPair first = ExecArgText(a, 1);
  Status result = kStatusOk;
  if (a.count >= 1 && a.kinds[0] == 1 && first.len != 0) {
    result = MsgProgressText(first);
  } else {
    const int64_t units = NumDivRound(NumFromText(first), VarPrecisScale());
    const uint64_t total = gProgress.popup ? gProgress.range : (gProgress.prepared ? gProgress.preparedRange : 0);
    result = MsgProgressStep(total, units > 0 ? static_cast<uint64_t>(units) : 0, kStrEmpty);
  }
  VarSysSet(kSysStat, static_cast<int16_t>(result));
  return kStatusOk;
}

}  // namespace

// The popup ---------------------------------------------------------------------------------------

Status MsgProgressStart(uint16_t width, uint64_t range) {
  if (gProgress.popup) return kStatusOk;
  return _open(width, range, false);
}

Status MsgProgressText(StrPair text) {
  _ensureOpen(true);
  _textShow(text);
  return MsgProgressPoll();
}

Status MsgProgressStep(uint64_t total, uint64_t units, StrPair text) {
  if (gProgress.popup && gProgress.textMode) {
    _textShow(text);
  } else {
    _ensureOpen(false);
    _advance(total, units);
  }
  return MsgProgressPoll();
}

Status MsgProgressTextStep(uint64_t, uint64_t, StrPair text) { return MsgProgressText(text); }

void MsgProgressScaleSet(int64_t units) {
  gProgress.unitsPerPosition = std::max<int64_t>(units, 0);
  gProgress.remainder = 0;
}

void MsgProgressCaption(StrPair text) {
  if (!gProgress.popup) return;
  TmpScope scope;
  const char* c = WinCStr(StrIsStatus(text) ? kStrEmpty : text);
  if (c != nullptr) plat::SetWindowText(gProgress.popup, c);
}

bool MsgProgressActive() { return static_cast<bool>(gProgress.popup) || gProgress.prepared; }

Status MsgProgressPoll() {
  _pump();
  return gProgress.popup && gProgress.cancel ? kStatusCancelled : kStatusOk;
}

Status MsgProgressClose() {
  const plat::Hwnd popup = gProgress.popup;
  const plat::Hwnd focus = gProgress.previousFocus;
  _stateClear();
  if (popup && plat::IsWindow(popup)) {
    plat::DestroyWindow(popup);
    // The work's own window gets its focus back, unless the work moved it elsewhere meanwhile.
    const plat::Hwnd top = WinStackTop();
    if (plat::IsWindow(focus) && top && plat::GetRootWindow(focus) == top && plat::IsWindowInputEnabled(focus)) {
      plat::SetFocus(focus);
    }
  }
  return kStatusOk;
}

Status MsgProgressPumpCallback(uint16_t event) {
  _pump();
  const uint64_t now = plat::WinClockMs();
  if (event == 0) {
    gProgress.lastAdvanceMs = now;
  } else if (event == 2 && now - gProgress.lastAdvanceMs >= kProgressPumpStepMs) {
    if (gProgress.popup && !gProgress.textMode) _advance(gProgress.range, 0);
    gProgress.lastAdvanceMs = now;
  }
  return kStatusOk;
}

void MsgProgressPrepare(uint16_t width, uint64_t range) {
  if (gProgress.popup) return;
  gProgress.prepared = true;
  gProgress.preparedWidth = width;
  gProgress.preparedRange = range;
}

Status MsgProgressScanStep(StrPair keyText) { return MsgProgressStep(gProgress.range, 0, keyText); }

Status MsgProgressScanText(StrPair keyText) { return MsgProgressText(keyText); }

const ProgressState& MsgProgressGet() { return gProgress; }

void MsgProgressReset() {
  MsgProgressClose();
  _stateClear();
}

void MsgProgressInstall() {
  gCoreDoors.prc.progressPoll = &MsgProgressPoll;
  gCoreDoors.prc.progressActive = &MsgProgressActive;
  gCoreDoors.prc.progressClose = &MsgProgressClose;
  ExecStmtInstall(kPrcWinProg, &_winProg);
}

}  // namespace rt

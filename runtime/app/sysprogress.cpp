// The long-statement popup. It is a window of the platform made here rather than through the
// window stack: the stack's windows disable and re-enable each other and hand the focus on when
// one closes, and a popup that comes and goes in the middle of any statement must do neither.
// Its lines are centred static labels, so that every front end draws them as it draws any text.
#include "runtime/app/sysprogress.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "platform/winfront.h"
#include "platform/winqueue.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/data/sql.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/winstack.h"

namespace rt {

SysProgressClockFn gSysProgressClock = nullptr;

namespace {

constexpr char kPopupClass[] = "VnSysProgress";
constexpr uint32_t kPopupStyle = plat::WS_POPUP | plat::WS_DLGFRAME;
constexpr int32_t kScreenEdgePixels = 10;  // the popup is narrower than the screen by this much
constexpr uint16_t kExtraRows = 3;         // rows of the popup besides the text's lines
constexpr uint16_t kSideCells = 1;         // a blank cell each side, so no line touches the frame

plat::Hwnd gPopup;
uint64_t gStartMs = 0;
bool gTiming = false;  // a statement is being waited for

uint64_t _now() { return gSysProgressClock != nullptr ? gSysProgressClock() : plat::ClockMonotonicMs(); }

plat::LRESULT _popupProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  // Nobody closes it but SysProgressClose: a close request from a front end is not for it.
  if (message == plat::WM_CLOSE) return 0;
  return plat::DefWindowProc(h, message, wParam, lParam);
}

std::vector<std::string_view> _lines(StrPair text) {
  std::vector<std::string_view> lines;
  std::string_view rest = StrView(text);
  for (;;) {
    const size_t end = rest.find("\r\n");
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return lines;
}

plat::Hwnd _popupCreate(StrPair text) {
  plat::WndClass cls;
  cls.name = kPopupClass;
  cls.proc = &_popupProc;
  plat::RegisterClass(cls);  // refused after the first time, which changes nothing
  const CellSize cell = WinCellSize();
  const std::vector<std::string_view> lines = _lines(text);
  size_t longest = 0;
  for (std::string_view line : lines) longest = std::max(longest, line.size());
  // The longest line fits the client area whole; the frame comes around it.
  plat::Rect frame{0, 0, static_cast<int32_t>(longest + 2 * kSideCells) * cell.width, 0};
  plat::AdjustWindowRectEx(&frame, kPopupStyle, false, plat::WS_EX_TOPMOST);
  const plat::Rect screen = plat::GetWorkArea();
  const int32_t width = std::min(frame.Width(), screen.Width() - kScreenEdgePixels);
  const int32_t height = static_cast<int32_t>(lines.size() + kExtraRows) * cell.height;
  const plat::Point at = WinCentredPos(width, height);
  return plat::CreateWindowEx(plat::WS_EX_TOPMOST, kPopupClass, "", kPopupStyle, at.x, at.y, width, height,
                              plat::Hwnd{}, 0);
}

// The text's lines as centred labels, in place of the ones shown before.
void _popupText(StrPair text) {
  for (plat::Hwnd child : plat::GetChildren(gPopup)) plat::DestroyWindow(child);
  for (const WinTextLine& line : WinCentredTextLayout(gPopup, text)) {
    plat::CreateWindowEx(0, "STATIC", line.text, plat::WS_CHILD | plat::WS_VISIBLE | plat::SS_CENTER,
                         line.rect.left, line.rect.top, line.rect.Width(), line.rect.Height(), gPopup, 0);
  }
  plat::InvalidateRect(gPopup);
}

// A statement keeps the program from its message loop: the front end is given the chance to
// draw the popup now.
void _draw() { plat::FrontEndCurrent().Poll(); }

}  // namespace

// The popup -------------------------------------------------------------------------------------------

uint16_t SysProgressShow(StrPair text) {
  if (StrIsStatus(text)) text = kStrEmpty;
  uint16_t answer = kSysProgressExisted;
  if (!plat::IsWindow(gPopup)) {
    gPopup = _popupCreate(text);
    if (!gPopup) return kStatusWindowsControlError;
    // Shown without activation: the window the user works in keeps the focus.
    plat::ShowWindow(gPopup, plat::SW_SHOWNA);
    answer = 0;
  }
  _popupText(text);
  _draw();
  return answer;
}

void SysProgressClose() {
  if (plat::IsWindow(gPopup)) plat::DestroyWindow(gPopup);
  gPopup = plat::Hwnd{};
}

bool SysProgressShown() { return plat::IsWindow(gPopup); }

plat::Hwnd SysProgressWindow() { return SysProgressShown() ? gPopup : plat::Hwnd{}; }

// The callbacks of hook slot 23 ---------------------------------------------------------------------

Status SysProgressHook(uint16_t event) {
  switch (event) {
    case kSqlProgressStart:
      gStartMs = _now();
      gTiming = true;
      break;
    case kSqlProgressWait:
      if (!gTiming) {
        // Waiting without a start seen: the wait starts now.
        gStartMs = _now();
        gTiming = true;
      } else if (_now() - gStartMs > kSysProgressDelayMs) {
        if (!SysProgressShown()) {
          TmpScope scope;
          SysProgressShow(MsgText(kSysProgressMsg));
        } else {
          _draw();
        }
      }
      break;
    case kSqlProgressDone:
      gTiming = false;
      SysProgressClose();
      break;
    default:
      break;
  }
  return kStatusOk;
}

Status SysPumpHook(uint16_t) {
  plat::Msg msg;
  while (plat::PeekMessage(&msg, plat::Hwnd{}, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) {
      // The loop that waits for it runs after the statement: it must still find it.
      plat::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    plat::TranslateMessage(msg);
    plat::DispatchMessage(msg);
  }
  return kStatusOk;
}

void SysProgressReset() {
  SysProgressClose();
  gTiming = false;
  gStartMs = 0;
  gSysProgressClock = nullptr;
}

}  // namespace rt

// The screen device: its temporary files, one per open device by stream handle, and the report
// window that shows a finished one (one window at a time: its handle and its text box's).
#include "runtime/output/screendev.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "platform/render.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/outputdoors.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/winstack.h"

namespace rt {
namespace {

constexpr Status kWindowFailed = 0xFFFF;
constexpr uint32_t kWindowStyle = plat::WS_POPUP | plat::WS_BORDER | plat::WS_DLGFRAME | plat::WS_SYSMENU;
constexpr uint32_t kTextStyle = plat::WS_CHILD | plat::WS_VISIBLE | plat::ES_MULTILINE | plat::ES_READONLY |
                                plat::WS_VSCROLL | plat::WS_HSCROLL | plat::ES_AUTOVSCROLL | plat::ES_AUTOHSCROLL;

// A temporary file of an open screen device: its name, and whether the stream is still open
// (showing the window closes it).
struct ScreenFile {
  std::string path;
  bool streamOpen = false;
};
std::array<ScreenFile, kStreamCount> gFiles;

plat::Hwnd gWindow;
plat::Hwnd gText;
plat::WndProc gTextProc = nullptr;  // the text box's own procedure, under ReportEditKeyProc

// The text box fills the client area below the button row.
void _textLayout(plat::Hwnd window) {
  if (!plat::IsWindow(gText)) return;
  plat::Rect client;
  plat::GetClientRect(window, &client);
  const int32_t top = 2 * WinCellSize().height;
  plat::MoveWindow(gText, 0, top, client.Width(), std::max(0, client.Height() - top));
}

// Esc in the text box is a close request to the window; everything else is the box's own.
plat::LRESULT ReportEditKeyProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_KEYDOWN && wParam == plat::VK_ESCAPE) {
    plat::PostMessage(plat::GetParent(h), plat::WM_CLOSE, 0, 0);
    return 0;
  }
  return plat::CallWindowProc(gTextProc, h, message, wParam, lParam);
}

bool _register() {
  plat::WndClass cls;
  if (plat::GetClassInfo(kReportWinClass, &cls)) return true;
  cls = plat::WndClass{kReportWinClass, plat::CS_HREDRAW | plat::CS_VREDRAW, &ReportWinProc, plat::COLOR_BTNFACE,
                       plat::IDI_INFORMATION, plat::IDC_ARROW};
  return plat::RegisterClass(cls);
}

// The button captions: identity entry 9, else message "0020". Temporary.
StrPair _captions() {
  StrPair set = DynStrGet(kSlotIdentity, kIdentButtonCaptions);
  if (!StrIsStatus(set) && set.len != 0) return set;
  return MsgText(kReportWinCancelCode);
}

void _forget(uint16_t channel) {
  if (channel >= kStreamCount) return;
  ScreenFile& f = gFiles[channel];
  if (f.streamOpen) StreamClose(channel);
  if (!f.path.empty()) StreamFileRemove(StrPair{f.path.data(), static_cast<uint16_t>(f.path.size())});
  f = ScreenFile{};
}

}  // namespace

// The sink -----------------------------------------------------------------------------------------

uint16_t ScreenDevOpen(DeviceDesc*, StrPair) {
  uint16_t m = TmpMark(kTmpCurrent);
  // Made exclusively and readable by the user alone, so no file or link planted under a guessed
  // name ever receives the report.
  StrPair name = AppTempFileName(kStrEmpty);
  if (StrIsStatus(name)) {
    TmpMark(m);
    return StrStatus(name);
  }
  std::string path(StrView(name));
  uint16_t h = StreamOpen(name, kStreamQuiet);
  TmpMark(m);
  if (h >= kDevChannelFailed || h >= kStreamCount) {
    StreamFileRemove(StrPair{path.data(), static_cast<uint16_t>(path.size())});
    return h;
  }
  gFiles[h] = ScreenFile{path, true};
  return h;
}

Status ScreenDevWrite(DeviceDesc* d, StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  if (d->channel >= kStreamCount || !gFiles[d->channel].streamOpen) return kStatusBadFileNumber;
  if (text.len == 0) return kStatusOk;
  // A text of 0xFFFF bytes goes in two parts, lest its failure read as its length.
  const uint16_t first = text.len == kStreamFailed ? static_cast<uint16_t>(text.len - 1) : text.len;
  const bool written = StreamWrite(d->channel, kStreamAtEnd, text.ptr, first) == first &&
                       (first == text.len || StreamWrite(d->channel, kStreamAtEnd, text.ptr + first, 1) == 1);
  return written ? kStatusOk : kStreamFailed;
}

Status ScreenDevShow(DeviceDesc* d) {
  Status s = ScreenDevLoad(d);
  if (s != kStatusOk) return s;
  plat::Hwnd window = gWindow;
  WinRunUntilClosed(window);
  // A wait that ended with the window still up (the program is quitting, or no input can come
  // any more in a batch run whose script ended) takes it down as Esc would: the caller goes on
  // and the device's file is about to go.
  if (plat::IsWindow(window) && !plat::IsWindowDestroying(window)) plat::DestroyWindow(window);
  if (plat::Hwnd top = WinStackTop()) plat::EnableWindow(top, true);
  return kStatusOk;
}

void ScreenDevClose(DeviceDesc* d) { _forget(d->channel); }

// The report window ------------------------------------------------------------------------------------

Status ScreenDevLoad(DeviceDesc* d) {
  if (d->status >= kStatusFatal) return d->status;
  if (d->channel >= kStreamCount || !gFiles[d->channel].streamOpen) return kStatusBadFileNumber;
  const uint16_t h = d->channel;
  Status s = kStatusOk;
  std::string text;
  const uint32_t size = StreamSize(h);
  if (size > kScreenDevMaxBytes) {
    s = ErrSet(1, kModDevices, kStatusStringTooLong, kStatusStringTooLong);
  } else {
    try {
      text.resize(size);
    } catch (const std::bad_alloc&) {
      s = ErrSet(1, kModDevices, kStatusStringTooLong, kStatusStringTooLong);
    }
  }
  if (s == kStatusOk) {
    uint32_t done = 0;
    while (done < size) {
      const uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(kScreenDevReadPiece, size - done));
      const uint16_t got = StreamRead(h, done, want, text.data() + done, want);
      if (got == kStreamFailed || got == 0) break;
      done += got;
      if (got < want) break;
    }
    text.resize(done);
    s = ReportWinCreate(*d);
  }
  if (s == kStatusOk) {
    // The box holds all of it, however long: no edit limit cuts a report.
    plat::SendMessage(gText, plat::EM_LIMITTEXT, 0, 0);
    plat::SetWindowText(gText, text);
    plat::ShowWindow(gWindow, plat::SW_SHOWNORMAL);
    plat::SetFocus(gText);
  }
  StreamClose(h);
  gFiles[h].streamOpen = false;
  return s;
}

Status ReportWinCreate(const DeviceDesc& d) {
  plat::Hwnd parent = WinStackTop();
  // Without a window on the stack (a batch run before the main window) the work area stands in,
  // so that the window has a size and can be closed.
  plat::Rect area = plat::GetWorkArea();
  plat::Point origin{area.left, area.top};
  plat::Size client{area.Width(), area.Height()};
  if (parent) {
    client = WinClientSize(parent);
    origin = plat::Point{0, 0};
    plat::ClientToScreen(parent, &origin);
  }
  // A device without a width or a page length takes the whole client area in that direction.
  const int32_t wantWidth = d.width != 0 ? WinColX(d.width + kReportWinExtraColumns) + kReportWinExtraWidth : client.cx;
  const int32_t wantHeight = d.linesPerPage != 0 ? WinRowY(d.linesPerPage) + kReportWinExtraHeight : client.cy;
  const int32_t width = std::min(client.cx, wantWidth);
  const int32_t height = std::min(client.cy, wantHeight);
  if (!_register()) return kWindowFailed;
  plat::Hwnd window = plat::CreateWindowEx(0, kReportWinClass, kReportWinCaption, kWindowStyle, origin.x, origin.y,
                                           width, height, parent, 0);
  if (!window) return kWindowFailed;
  gWindow = window;
  _textLayout(window);
  if (parent) plat::EnableWindow(parent, false);
  const CellSize cell = WinCellSize();
  const int32_t rowHeight = 2 * cell.height - cell.height / 2;
  uint16_t m = TmpMark(kTmpCurrent);
  const StrPair captions = _captions();
  const uint16_t n = StrIsStatus(captions) ? 0 : StrListCount(captions, ',');
  if (n != 0) WinButtonGridCreate(window, n, kGridAuto, rowHeight, captions, kReportWinButtonFirst, kGridKeepOrigin);
  TmpMark(m);
  // The text box scrolls with the arrows and the page keys; Esc closes the window.
  plat::RenderKeyHintSet(window, "Flechas RePag AvPag Mover  Esc Cerrar");
  WinStackPush(window, kWinNoScreenWindow);
  return kStatusOk;
}

plat::LRESULT ReportWinProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_CREATE: {
      plat::Hwnd text = plat::CreateWindowEx(0, "EDIT", "", kTextStyle, 0, 0, 0, 0, h, kReportWinTextId);
      if (!text) return -1;
      WinFontApply(text, kFontApplyTable);
      gTextProc = plat::SetWindowProc(text, &ReportEditKeyProc);
      gText = text;
      return 0;
    }
    case plat::WM_COMMAND: {
      const int32_t id = plat::LOWORD(wParam);
      if (id >= kReportWinButtonFirst) {
        VarSysSet(kSysCurEdFld, static_cast<int16_t>(id - kReportWinButtonFirst));
        plat::DestroyWindow(h);
        return 0;
      }
      break;
    }
    case plat::WM_SIZE:
      _textLayout(h);
      return 0;
    case plat::WM_SETFOCUS:
      if (plat::IsWindow(gText)) plat::SetFocus(gText);
      return 0;
    case plat::WM_DESTROY:
      if (h == gWindow) {
        gWindow = plat::Hwnd{};
        gText = plat::Hwnd{};
      }
      // Leaving the stack enables and focuses the window below; the last window closing here
      // ends no wait of the program's (a report shown before the main window exists).
      WinStackPop(h);
      return 0;
    default:
      break;
  }
  return plat::DefWindowProc(h, message, wParam, lParam);
}

plat::Hwnd ReportWinHandle() { return plat::IsWindow(gWindow) ? gWindow : plat::Hwnd{}; }
plat::Hwnd ReportWinText() { return plat::IsWindow(gText) ? gText : plat::Hwnd{}; }

// Installing ----------------------------------------------------------------------------------------------

void ScreenDevInstall() {
  gOutputDoors.devSinks[kDevSinkScreen] = DevSink{&ScreenDevOpen, &ScreenDevWrite, &ScreenDevShow, &ScreenDevClose, nullptr};
}

void ScreenDevReset() {
  if (plat::IsWindow(gWindow) && !plat::IsWindowDestroying(gWindow)) plat::DestroyWindow(gWindow);
  gWindow = plat::Hwnd{};
  gText = plat::Hwnd{};
  for (uint16_t h = 0; h < kStreamCount; ++h) {
    if (!gFiles[h].path.empty()) _forget(h);
  }
}

}  // namespace rt

// The print dialog: its list of printers, its window and its answer.
#include "runtime/output/printdlg.h"

#include <algorithm>

#include "platform/portmap.h"
#include "platform/printer.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/str.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

// Builds a list of choices, shows it in a modal window and turns the user's action into one index.
// The window procedure feeds keys, clicks and the close box to _take or _answer, which leave the
// index in gPicked and end the message loop that PrintDlgChoose is waiting in. PrintDlgChoose then
// maps the index back onto the same item vector that filled the list, so the list must keep the
// order of that vector. The shared gPicked means one dialog at a time.
constexpr uint32_t kDialogStyle = plat::WS_POPUPWINDOW | plat::WS_DLGFRAME | kWinStyleModal;
constexpr char kOkCaption[] = "Aceptar";
constexpr char kCancelCaption[] = "Cancelar";
constexpr int32_t kMinColumns = 30;
constexpr int32_t kMaxListRows = 10;
constexpr int32_t kButtonColumns = 12;

// The answer while the dialog is up: the index picked, -1 for none (cancelled).
int32_t gPicked = -1;

plat::Hwnd _list(plat::Hwnd h) { return plat::GetDlgItem(h, kIdListBoxFirst + kPrintDlgList); }

// Stores the answer before ending the loop, because PrintDlgChoose reads gPicked as soon as
// WinRunUntilClosed returns.
void _answer(plat::Hwnd h, int32_t picked) {
  gPicked = picked;
  WinPostQuit(h);
}

void _take(plat::Hwnd h) {
  const auto sel = plat::SendMessage(_list(h), plat::LB_GETCURSEL, 0, 0);
  // Aceptar with nothing selected is no choice: the dialog stays.
  if (sel >= 0) _answer(h, static_cast<int32_t>(sel));
}

// Without the screens layer's key translation every key reads as kKeyNone, so Esc and Enter do
// nothing and only the mouse answers.
uint16_t _key(uint32_t vk) {
  return gScreensDoors.winKeyFromVirtual != nullptr ? gScreensDoors.winKeyFromVirtual(vk) : static_cast<uint16_t>(kKeyNone);
}

void _onKey(plat::Hwnd h, uint16_t key) {
  if (key == kKeyEsc) _answer(h, -1);
  if (key == kKeyEnter) _take(h);
}

plat::LRESULT _proc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_DESTROY:
      // Undoes the WinStackShow of PrintDlgChoose, whichever path destroys the window.
      WinStackPop(h);
      break;
    case plat::WM_CLOSE:
      _answer(h, -1);
      break;
    case plat::WM_KEYDOWN:
      _onKey(h, _key(static_cast<uint32_t>(wParam)));
      break;
    // A list box holding the focus gets the keystrokes itself and passes them to its parent in
    // this message, with the virtual key in the low word.
    case plat::WM_VKEYTOITEM:
      _onKey(h, _key(plat::LOWORD(wParam)));
      break;
    case plat::WM_COMMAND: {
      const int32_t id = plat::LOWORD(wParam);
      const uint16_t note = plat::HIWORD(wParam);
      if (id == plat::IDOK && note == plat::BN_CLICKED) _take(h);
      if (id == plat::IDCANCEL && note == plat::BN_CLICKED) _answer(h, -1);
      if (id == kIdListBoxFirst + kPrintDlgList && note == plat::LBN_DBLCLK) _take(h);
      break;
    }
    default:
      break;
  }
  return plat::DefWindowProc(h, message, wParam, lParam);
}

}  // namespace

std::vector<PrintDlgItem> PrintDlgItems() {
  std::vector<PrintDlgItem> items;
  for (const std::string& name : plat::PrinterList()) items.push_back(PrintDlgItem{name, name});
  // A mapped port shows both names but answers with the destination alone.
  for (const auto& [port, dest] : plat::PortMapPrinters()) items.push_back(PrintDlgItem{port + " (" + dest + ")", dest});
  return items;
}

GdiPrinterChoice PrintDlgChoose() {
  const std::vector<PrintDlgItem> items = PrintDlgItems();
  size_t longest = 0;
  for (const PrintDlgItem& i : items) longest = std::max(longest, i.label.size());
  const CellSize cell = WinCellSize();
  const int32_t columns = std::max<int32_t>(kMinColumns, static_cast<int32_t>(longest) + 2);
  // An empty list still gets one row, and more than ten printers share ten rows. Three printers
  // give a client area of five rows: the list on rows 0 to 2, a blank row 3 and the buttons on row
  // 4.
  const int32_t listRows = std::clamp<int32_t>(static_cast<int32_t>(items.size()), 1, kMaxListRows);
  const plat::Size client{columns * cell.width, (listRows + 2) * cell.height};
  const plat::Size frame = WinFrameSize(client, 0, false);
  const plat::Point pos = WinCentredPos(frame.cx, frame.cy);
  plat::Hwnd h = WinCreate(_lit("VNPRINTDLG"), _lit(kPrintDlgCaption), kDialogStyle, pos.x, pos.y, frame.cx, frame.cy,
                           plat::Hmenu{}, &_proc);
  if (!h) return GdiPrinterChoice{false, {}};
  if (plat::GetWindowProc(h) != &_proc) plat::SetWindowProc(h, &_proc);
  // Cleared before the loop runs, so that a loop ending without an answer counts as cancelled
  // instead of repeating the previous dialog's choice.
  gPicked = -1;
  WinStackShow(-1);
  plat::Hwnd list = WinListBoxCreate(h, 0, 0, client.cx, listRows * cell.height, kPrintDlgList, kStrEmpty);
  for (const PrintDlgItem& i : items) plat::SendMessage(list, plat::LB_ADDSTRING, 0, plat::PtrParam(i.label.c_str()));
  if (!items.empty()) plat::SendMessage(list, plat::LB_SETCURSEL, 0, 0);
  const int32_t buttonsY = (listRows + 1) * cell.height;
  const int32_t buttonWidth = kButtonColumns * cell.width;
  WinButtonCreate(h, 0, buttonsY, buttonWidth, cell.height, _lit(kOkCaption), plat::IDOK);
  WinButtonCreate(h, client.cx - buttonWidth, buttonsY, buttonWidth, cell.height, _lit(kCancelCaption), plat::IDCANCEL);
  if (list) plat::SetFocus(list);
  WinRunUntilClosed(h);
  // The default handling of WM_CLOSE may already have destroyed the window, so it is destroyed
  // here only if it still stands.
  if (plat::IsWindow(h) && !plat::IsWindowDestroying(h)) plat::DestroyWindow(h);
  if (gPicked < 0 || gPicked >= static_cast<int32_t>(items.size())) return GdiPrinterChoice{false, {}};
  return GdiPrinterChoice{true, items[static_cast<size_t>(gPicked)].printer};
}

}  // namespace rt

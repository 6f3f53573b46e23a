// A small program on the window system alone, for the terminal test: a main window with a menu
// bar and, over it, a customer dialog (labels, an edit, a check box, a list view, two buttons).
// Tab and Shift+Tab move the focus between the dialog's controls; Fichero > Mensaje asks a
// question in a message box and shows the answer; Aceptar shows the name typed; Fichero >
// Salir ends. Runs in the terminal when it is one, else headless (VN_SCRIPT).
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/termfront.h"
#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"

namespace {

using namespace plat;

constexpr int kIdName = 2001;
constexpr int kIdActive = 2002;
constexpr int kIdList = 3200;
constexpr int kIdOk = 3100;
constexpr int kIdCancel = 3101;
constexpr int kIdAnswer = 4001;
constexpr uint32_t kCmdMessage = 1501;
constexpr uint32_t kCmdQuit = 1502;

Hwnd gDialog;

LRESULT MainProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(w) == 0) {
    if (LOWORD(w) == kCmdQuit) {
      PostQuitMessage(0);
      return 0;
    }
    if (LOWORD(w) == kCmdMessage) {
      const int answer = MessageBox(h, "\xBFGuardar los cambios?", "Pregunta", MB_YESNO | MB_ICONQUESTION);
      SetDlgItemText(gDialog, kIdAnswer, answer == IDYES ? "Respuesta: S\xED" : "Respuesta: No");
      return 0;
    }
  }
  if (m == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

LRESULT DialogProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED && LOWORD(w) == kIdOk) {
    MessageBox(h, "Cliente: " + GetDlgItemText(h, kIdName), "Aceptar", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (m == WM_CLOSE) return 0;  // the dialog stays until the program ends
  return DefWindowProc(h, m, w, l);
}

Hwnd Control(const char* cls, const char* text, uint32_t style, int col, int row, int cols, int id) {
  return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, col * 8 + 1, row * 16 + 1, cols * 8,
                        16, gDialog, static_cast<uint64_t>(id));
}

// The next (or previous) control of the dialog that takes the focus.
void MoveFocus(bool back) {
  std::vector<Hwnd> stops;
  for (Hwnd c : GetChildren(gDialog)) {
    if ((GetWindowLongPtr(c, GWL_STYLE) & WS_TABSTOP) && IsWindowEnabled(c)) stops.push_back(c);
  }
  if (stops.empty()) return;
  size_t at = 0;
  for (size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] == GetFocus()) at = i;
  }
  const size_t n = stops.size();
  SetFocus(stops[back ? (at + n - 1) % n : (at + 1) % n]);
}

void Build() {
  RegisterClass(WndClass{"DemoMain", 0, MainProc});
  RegisterClass(WndClass{"DemoDialog", 0, DialogProc});
  Hmenu bar = CreateMenu();
  Hmenu file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, kCmdMessage, "&Mensaje");
  AppendMenu(file, MF_SEPARATOR, 0, "");
  AppendMenu(file, MF_STRING, kCmdQuit, "&Salir");
  AppendMenu(bar, MF_POPUP, file.Value(), "&Fichero");
  const Rect work = GetWorkArea();
  Hwnd main = CreateWindowEx(0, "DemoMain", "Demostraci\xF3n", WS_CAPTION | WS_SYSMENU, 0, 0, work.Width(),
                             work.Height(), Hwnd{}, bar.Value());
  ShowWindow(main, SW_SHOWMAXIMIZED);
  gDialog = CreateWindowEx(WS_EX_DLGMODALFRAME, "DemoDialog", "Cliente", WS_POPUP | WS_CAPTION, 3 * 8, 3 * 16, 48 * 8,
                           15 * 16, main, 0);
  Control("STATIC", "Nombre", SS_RIGHT, 1, 1, 8, -1);
  Control("EDIT", "", ES_AUTOHSCROLL, 10, 1, 24, kIdName);
  Control("BUTTON", "&Activo", BS_AUTOCHECKBOX, 10, 2, 12, kIdActive);
  Hwnd list = CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, 1 * 8 + 1,
                             4 * 16 + 1, 44 * 8, 5 * 16, gDialog, kIdList);
  const char* heads[] = {"Fecha", "Concepto", "Importe"};
  const int widths[] = {11, 20, 10};
  for (int c = 0; c < 3; ++c) {
    LvColumn col;
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.text = heads[c];
    col.cx = widths[c] * 8;
    col.fmt = c == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), PtrParam(&col));
  }
  const char* rows[][3] = {{"01/02/2024", "Factura 12", "100,00"}, {"03/02/2024", "Cobro", "-40,00"}};
  for (int r = 0; r < 2; ++r) {
    LvItem it;
    it.mask = LVIF_TEXT;
    it.item = r;
    it.text = rows[r][0];
    SendMessage(list, LVM_INSERTITEM, 0, PtrParam(&it));
    for (int c = 1; c < 3; ++c) {
      LvItem sub;
      sub.subItem = c;
      sub.text = rows[r][c];
      SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(r), PtrParam(&sub));
    }
  }
  Control("STATIC", "", 0, 1, 10, 30, kIdAnswer);
  Control("BUTTON", "&Aceptar", BS_DEFPUSHBUTTON, 10, 12, 12, kIdOk);
  Control("BUTTON", "&Cancelar", BS_PUSHBUTTON, 24, 12, 12, kIdCancel);
  ShowWindow(gDialog, SW_SHOW);
  SetFocus(GetDlgItem(gDialog, kIdName));
}

}  // namespace

int main() {
  FrontEndChooseForProgram();
  Build();
  Msg m;
  int r;
  while ((r = GetMessage(&m, Hwnd{}, 0, 0)) > 0) {
    if (m.message == WM_KEYDOWN && m.wParam == VK_TAB && IsChild(gDialog, m.hwnd)) {
      MoveFocus(GetKeyState(VK_SHIFT) < 0);
      continue;
    }
    TranslateMessage(m);
    DispatchMessage(m);
  }
  WinSystemReset();  // gives the terminal back
  return r < 0 ? 1 : 0;
}

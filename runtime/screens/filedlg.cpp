// The file dialog: the kinds of application files with their filters and initial names, the
// listing of a folder, the typed name and what it leads to, the modal wait.
// Owns the state of the open dialog (gDlg), emptied when it closes.
#include "runtime/screens/filedlg.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir.h"
#include "platform/fname.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exec.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/recloop.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

constexpr uint32_t kDlgStyle = plat::WS_POPUPWINDOW | plat::WS_DLGFRAME | kWinStyleModal;
constexpr uint32_t kChildStyle = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_TABSTOP;
// Sizes are in character cells and rows count from 0. The list takes rows 1 to 12, the name row
// 14, the filter row 15 and the buttons row 17, the last of the 18, so rows 13 and 16 stay blank.
constexpr int32_t kDlgColumns = 64;
constexpr int32_t kDlgRows = 18;
constexpr int32_t kListRow = 1;
constexpr int32_t kListRows = 12;
constexpr int32_t kNameRow = 14;
constexpr int32_t kFilterRow = 15;
constexpr int32_t kButtonRow = 17;
constexpr int32_t kFieldColumn = 10;
constexpr int32_t kButtonColumns = 12;
constexpr int32_t kListItemInset = 3;      // a list item is this much lower than a cell (no terminal)
constexpr uint32_t kNameLimit = 255;       // typed name, bytes
constexpr size_t kPathMax = 384;           // the longest path answered, with its ending NUL
constexpr char kProcProp[] = "FileDlgProc";  // the procedure a control had before ours
constexpr char kOpenTitle[] = "Abrir";
constexpr char kSaveTitle[] = "Guardar como";
constexpr char kNoFolder[] = "La carpeta no existe:\r\n";

// The dialog's file kinds: filter message, module kind, and a fixed name for the kinds whose
// initial name is one file ("" for a pattern).
struct FileKind {
  // Id given to MsgText; null marks a kind that has no filter or name of its own.
  const char* message;
  uint16_t module;
  const char* fixedName;
};
// The highest kind number, not the length: kinds index kKinds directly, so the table has one entry
// more and the range tests use <=.
constexpr uint16_t kFileKinds = 10;
// The position is the kind number, so entries may not be moved. Kinds 0 and 9 are empty and get
// just the general filter. Kind 10 repeats the module of kind 1 without the fixed name, so it
// starts from a pattern.
constexpr FileKind kKinds[kFileKinds + 1] = {
    {nullptr, 0, ""},          {"0061", kModuleDat2, "DICC.DAT"}, {"0062", kModuleScreen, ""},
    {"0063", kModulePdc, ""},  {"0064", kModulePrx, ""},          {"0065", kModuleAppSelect, ""},
    {"0066", kModulePpn, "MENU.PPN"}, {"0067", kModulePdf, ""},   {"0068", kModuleTxt, ""},
    {nullptr, 0, ""},          {"0061", kModuleDat2, ""},
};

struct Filter {
  std::string description;
  std::string pattern;  // ';'-separated
};

// One row of the listing: the bare name as it is joined to the folder, or ".." for the way up. The
// brackings seen on screen are added in _list.
struct Entry {
  std::string name;
  bool folder;
};

// One dialog at a time: the window procedures reach this state through gDlg, so a second dialog
// opened during the wait would replace it.
struct FileDlgState {
  plat::Hwnd window;
  bool save = false;
  bool folders = false;  // the folder dialog: no files listed, the answer is a folder
  std::string folder;   // absolute, no trailing separator but for the root
  // Stays in force from folder to folder until a filter is chosen or another pattern is typed.
  std::string pattern;  // what files are listed
  std::string defaultExtension;
  std::vector<Filter> filters;
  std::vector<Entry> entries;
  std::string result;
};
FileDlgState gDlg;

// Copies a string pair out of the temporary strings, with a status pair taken as empty, so that a
// failed lookup reads as no text given.
std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

// Paths ----------------------------------------------------------------------------------------

std::string _normal(const std::string& path) {
  // The folding of "." and ".." is textual and does not ask the disk. It keeps an ending
  // separator, which the loop below takes off: "/a/../b/" becomes "/b/" and then "/b", while "/"
  // stays.
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? std::string("/") : out;
}

std::string _join(const std::string& folder, const std::string& name) {
  // The root already ends in the separator, so joining it like the others would give "//name".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string _parent(const std::string& path) {
  // "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, so going up from it stays
  // there.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// A typed name as a path: Windows-form names are taken too ("..\INFORMES\x.pdf", "C:\TMP").
std::string _resolve(std::string name) {
  // Separators are turned first, so the drive test and the joining below see one form. With
  // gDlg.folder "/datos/a", "..\INFORMES\x.pdf" is joined as "/datos/a/../INFORMES/x.pdf" and
  // folded to "/datos/INFORMES/x.pdf" before the lookup on disk. A relative name depends on
  // gDlg.folder, which must be set by then.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    name = plat::FileNameToPosix(name);
  }
  // Names are found without regard to letter case, as everywhere in the runtime; what exists is
  // answered as it is spelled on disk.
  return _normal(plat::FileNameToPosix(_normal(!name.empty() && name[0] == '/' ? name : _join(gDlg.folder, name))));
}

bool _wild(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// True when one of the patterns takes the name. Blanks around a pattern are dropped, so "*.TXT;
// *.DAT" works as two patterns, and empty pieces are skipped: an empty pattern text lists no
// files.
bool _matches(const std::string& name) {
  std::string_view rest = gDlg.pattern;
  while (true) {
    const size_t semi = rest.find(';');
    std::string_view one = rest.substr(0, semi);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (!one.empty() && plat::DirWildcardMatch(one, name)) return true;
    if (semi == std::string_view::npos) return false;
    rest.remove_prefix(semi + 1);
  }
}

// Filters --------------------------------------------------------------------------------------

// Pairs of description and pattern, NUL- or comma-separated (a description may hold neither).
std::vector<Filter> _filters(StrPair text) {
  std::vector<Filter> out;
  if (StrIsStatus(text)) return out;
  std::string_view rest = StrView(text);
  // One NUL anywhere makes NUL the separator for the whole text, and commas are then plain
  // characters of a description.
  const char sep = rest.find('\0') != std::string_view::npos ? '\0' : ',';
  std::vector<std::string> items;
  while (!rest.empty()) {
    const size_t at = rest.find(sep);
    items.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  while (!items.empty() && items.back().empty()) items.pop_back();
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (!items[i + 1].empty()) out.push_back(Filter{items[i], items[i + 1]});
  }
  return out;
}

// Listing --------------------------------------------------------------------------------------

plat::Hwnd _item(int32_t id) { return plat::GetDlgItem(gDlg.window, id); }

void _showFolder() {
  // The width of the folder label made in _build: 64 - 10 - 1 = 53. A longer path is shown as
  // "..." and its last 50 bytes.
  const size_t room = static_cast<size_t>(std::max(8, kDlgColumns - kFieldColumn - 1));
  std::string shown = gDlg.folder;
  // The end of a long path says where one is; its start is the same in every folder below.
  if (shown.size() > room) shown = "..." + shown.substr(shown.size() - (room - 3));
  plat::SetWindowText(_item(kIdFileDlgFolder), shown);
}

// Rebuilds gDlg.entries and the list box together and in the same order. The index of a list row
// is used as an index into entries by _activate and _dlgProc, so neither may be changed or sorted
// alone.
void _list() {
  gDlg.entries.clear();
  // The root has nowhere to go up to, so it gets no such row.
  if (gDlg.folder != "/") gDlg.entries.push_back(Entry{"..", true});
  std::vector<Entry> files;
  for (const plat::DirEntry& e : plat::DirList(_join(gDlg.folder, "*"))) {
    // Dot names are the system's and the user's settings, not documents.
    if (e.name.empty() || e.name[0] == '.') continue;
    if (e.attributes & plat::kFileAttrDirectory) {
      // Folders go in at once while files wait in their own vector, which puts the folders ahead
      // of the files and keeps the order of DirList within each group.
      gDlg.entries.push_back(Entry{e.name, true});
    } else if (!gDlg.folders && _matches(e.name)) {
      files.push_back(Entry{e.name, false});
    }
  }
  gDlg.entries.insert(gDlg.entries.end(), files.begin(), files.end());
  plat::Hwnd list = _item(kIdFileDlgList);
  plat::SendMessage(list, plat::LB_RESETCONTENT, 0, 0);
  for (const Entry& e : gDlg.entries) {
    const std::string shown = e.name == ".." ? std::string(kFileDlgUp) : e.folder ? "[" + e.name + "]" : e.name;
    plat::SendMessage(list, plat::LB_ADDSTRING, 0, reinterpret_cast<plat::LPARAM>(shown.c_str()));
  }
  // A row is chosen from the start, so Enter in the list or with an empty name has an entry to act
  // on.
  if (!gDlg.entries.empty()) plat::SendMessage(list, plat::LB_SETCURSEL, 0, 0);
  _showFolder();
}

// Moves the dialog to a folder and lists it. When it is no folder, the answer is false and both
// folder and listing stay as they were.
bool _enter(const std::string& folder) {
  if (!plat::DirIsFolder(folder)) return false;
  gDlg.folder = _normal(folder);
  _list();
  return true;
}

// Answers ------------------------------------------------------------------------------------------

void _close() {
  // Posted, not destroyed here: the callers are still inside a window procedure of the dialog or
  // of one of its controls. gDlg.result has to be set before this, since _run reads it once the
  // wait ends.
  plat::PostMessage(gDlg.window, plat::WM_CLOSE, 0, 0);
  WinPostQuit(gDlg.window);
}

// Ends the dialog with a path. Saving with the extension "TXT", "/a.b/informe" becomes
// "/a.b/informe.TXT": the dot is looked for after the last slash, so one in a folder name does not
// count. A name with a dot of its own keeps its ending.
void _finish(std::string path) {
  if (gDlg.save && !gDlg.defaultExtension.empty()) {
    const size_t slash = path.find_last_of('/');
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
      path += "." + gDlg.defaultExtension;
    }
  }
  // A path the runtime could not hold is a failed dialog, which answers as a cancel.
  gDlg.result = path.size() < kPathMax ? path : std::string();
  // The process moves to the folder of the chosen file, and the next dialog starts there because
  // _run begins from the current folder. FileDlgSelect can undo this; the folder dialog leaves the
  // current folder alone.
  if (!gDlg.result.empty() && !gDlg.folders) plat::DirChange(_parent(gDlg.result));
  _close();
}

// An empty result is what the callers take as a cancel.
void _cancel() {
  gDlg.result.clear();
  _close();
}

int32_t _selected() {
  // Negative when no row is chosen, which _activate and _dlgProc test for.
  return static_cast<int32_t>(plat::SendMessage(_item(kIdFileDlgList), plat::LB_GETCURSEL, 0, 0));
}

// Enter or a double click on an entry of the listing.
void _activate(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= gDlg.entries.size()) return;
  // A copy, since _enter ends in _list, which clears gDlg.entries and would leave a reference
  // dangling.
  const Entry e = gDlg.entries[static_cast<size_t>(index)];
  if (e.name == "..") {
    _enter(_parent(gDlg.folder));
  } else if (e.folder) {
    _enter(_join(gDlg.folder, e.name));
  } else {
    // Reached in the file dialogs alone, as the folder dialog lists no files.
    _finish(_join(gDlg.folder, e.name));
  }
}

// Enter in the name, or the Ok button.
void _acceptTyped() {
  // The cases are tried in order: no name, a new folder in the folder dialog, a pattern, a folder
  // that exists, then a file name. Blanks at both ends are cut but kept inside, so "  a b " is
  // taken as "a b".
  std::string name = plat::GetWindowText(_item(kIdFileDlgName));
  const size_t a = name.find_first_not_of(' ');
  name = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of(' ') - a + 1);
  if (name.empty()) {
    // The folder dialog answers the folder it shows; the file dialogs open the entry chosen.
    if (gDlg.folders) {
      _finish(gDlg.folder);
    } else {
      _activate(_selected());
    }
    return;
  }
  // Made before the tests below, which look at the typed name for wildcards and at the full path
  // for what is on disk.
  const std::string path = _resolve(name);
  // Patterns and folders that exist fall through to the cases shared with the file dialogs.
  if (gDlg.folders && !_wild(name) && !plat::DirIsFolder(path)) {
    // A typed folder that exists is entered, as in the file dialogs; a new one in a folder that
    // exists is the answer (the caller makes it).
    if (plat::DirIsFolder(_parent(path))) {
      _finish(path);
    } else {
      plat::MessageBox(gDlg.window, std::string(kNoFolder) + _parent(path), plat::GetWindowText(gDlg.window),
                       plat::MB_OK | plat::MB_ICONEXCLAMATION);
    }
    return;
  }
  // Tested before the folder and file cases, because a pattern is not the name of anything to
  // open.
  if (_wild(name)) {
    // A pattern filters the listing of its folder.
    const size_t slash = path.find_last_of('/');
    if (_enter(slash == 0 ? "/" : path.substr(0, slash))) gDlg.pattern = path.substr(slash + 1);
    // _enter has listed with the pattern before this one, so the listing is made again.
    _list();
    return;
  }
  if (plat::DirIsFolder(path)) {
    _enter(path);
    // With the name emptied, the next Enter acts on the chosen entry, or in the folder dialog
    // answers the folder just entered.
    plat::SetWindowText(_item(kIdFileDlgName), "");
    return;
  }
  // The folder has to exist, but the file need not, for opening as well as for saving.
  if (!plat::DirIsFolder(_parent(path))) {
    plat::MessageBox(gDlg.window, std::string(kNoFolder) + _parent(path), plat::GetWindowText(gDlg.window),
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return;
  }
  _finish(path);
}

// Keys of the controls -------------------------------------------------------------------------

constexpr int32_t kTabOrder[] = {kIdFileDlgName, kIdFileDlgList, kIdFileDlgFilter, kIdFileDlgOk, kIdFileDlgCancel};

void _tab(int32_t from) {
  const auto* at = std::find(std::begin(kTabOrder), std::end(kTabOrder), from);
  // One past the control left, wrapped below: from Cancel, at 4, the 5 becomes 0 and the name gets
  // the focus. An id outside the order also leads to the name.
  const size_t i = at == std::end(kTabOrder) ? 0 : static_cast<size_t>(at - std::begin(kTabOrder) + 1);
  plat::Hwnd next = _item(kTabOrder[i % std::size(kTabOrder)]);
  plat::SetFocus(next);
  // The whole name is selected, so typing replaces it.
  if (plat::GetDlgCtrlID(next) == kIdFileDlgName) plat::SendMessage(next, plat::EM_SETSEL, 0, -1);
}

// Stands in front of the own procedure of each control and takes the keys that steer the dialog.
// Answering 0 keeps such a key from the control; the rest goes on to the procedure it had before.
plat::LRESULT _controlProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  // Kept per window, because list, edit, combo and buttons each come with a different procedure.
  const auto before = reinterpret_cast<plat::WndProc>(plat::GetProp(h, kProcProp));
  if (message == plat::WM_KEYDOWN) {
    const int32_t id = plat::GetDlgCtrlID(h);
    switch (static_cast<uint32_t>(wParam)) {
      case plat::VK_ESCAPE:
        _cancel();
        return 0;
      case plat::VK_TAB:
        _tab(id);
        return 0;
      // Enter opens the chosen entry in the list and cancels on Cancel. From the name, the filter
      // or Ok it accepts the typed name.
      case plat::VK_RETURN:
        if (id == kIdFileDlgList) {
          _activate(_selected());
        } else if (id == kIdFileDlgCancel) {
          _cancel();
        } else {
          _acceptTyped();
        }
        return 0;
      case plat::VK_BACK:
        // Backspace goes up a folder in the list; elsewhere it must reach the control, where it
        // deletes in the name.
        if (id == kIdFileDlgList) {
          _enter(_parent(gDlg.folder));
          return 0;
        }
        break;
      default:
        break;
    }
  }
  return plat::CallWindowProc(before, h, message, wParam, lParam);
}

void _subclass(plat::Hwnd h) {
  // _build passes its controls here before it checks that they were made, so a null one is
  // skipped.
  if (!h) return;
  plat::WndProc before = plat::SetWindowProc(h, &_controlProc);
  // The old procedure is known only once it has been replaced. Nothing may send the control a
  // message between the two calls, as _controlProc would find no procedure to pass it to.
  plat::SetProp(h, kProcProp, reinterpret_cast<int64_t>(before));
}

plat::LRESULT _dlgProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_DESTROY: {
      plat::Hwnd owner = plat::GetOwner(h);
      // Off the stack first, so that WinStackTop below no longer answers this window. The owner is
      // then activated unless it is gone, going, or already on top.
      WinStackPop(h);
      if (plat::IsWindow(owner) && !plat::IsWindowDestroying(owner) && owner != WinStackTop()) WinActivate(owner);
      break;
    }
    // Escape when the focus is on the dialog itself; with the focus on a control, _controlProc
    // sees it.
    case plat::WM_KEYDOWN:
      if (static_cast<uint32_t>(wParam) == plat::VK_ESCAPE) _cancel();
      break;
    case plat::WM_COMMAND: {
      // Commands can come while the window is being made, before _build has stored its handle, and
      // _item would then look in the wrong window.
      if (h != gDlg.window) break;
      const int32_t id = plat::LOWORD(wParam);
      const uint16_t note = plat::HIWORD(wParam);
      if (id == kIdFileDlgList && note == plat::LBN_SELCHANGE) {
        const int32_t i = _selected();
        // Choosing a file copies its name into the edit, from where Ok takes it like a typed one.
        // Choosing a folder leaves the typed name alone.
        if (i >= 0 && static_cast<size_t>(i) < gDlg.entries.size() && !gDlg.entries[static_cast<size_t>(i)].folder) {
          plat::SetWindowText(_item(kIdFileDlgName), gDlg.entries[static_cast<size_t>(i)].name);
        }
      } else if (id == kIdFileDlgList && note == plat::LBN_DBLCLK) {
        _activate(_selected());
      } else if (id == kIdFileDlgFilter && note == plat::CBN_SELCHANGE) {
        // The combo holds the filters in the order of gDlg.filters, so its index serves for both.
        // The pattern chosen also replaces one that was typed.
        const auto i = static_cast<int32_t>(plat::SendMessage(_item(kIdFileDlgFilter), plat::CB_GETCURSEL, 0, 0));
        if (i >= 0 && static_cast<size_t>(i) < gDlg.filters.size()) {
          gDlg.pattern = gDlg.filters[static_cast<size_t>(i)].pattern;
          _list();
        }
      } else if (id == kIdFileDlgOk && note == plat::BN_CLICKED) {
        _acceptTyped();
      } else if (id == kIdFileDlgCancel && note == plat::BN_CLICKED) {
        _cancel();
      }
      break;
    }
    default:
      break;
  }
  // Handled messages pass here too, and WM_CLOSE gets its default treatment, which destroys the
  // window and so brings WM_DESTROY.
  return plat::DefWindowProc(h, message, wParam, lParam);
}

// The window ---------------------------------------------------------------------------------------

plat::Hwnd _child(const char* cls, const std::string& text, uint32_t style, int32_t column, int32_t row,
                  int32_t columns, int32_t rows, int32_t id) {
  // Position and size are given in cells and turned into pixels here: column 10 with cells 8 wide
  // lies at x 80.
  const CellSize cell = WinCellSize();
  return plat::CreateWindowEx(0, cls, text, style, column * cell.width, row * cell.height, columns * cell.width,
                              rows * cell.height, gDlg.window, static_cast<uint64_t>(id));
}

bool _build(const std::string& title) {
  const CellSize cell = WinCellSize();
  // The 64 by 18 cells are the inside of the window; the frame is added around them before the
  // window is centred.
  plat::Size frame = WinFrameSize(plat::Size{kDlgColumns * cell.width, kDlgRows * cell.height}, 5, false);
  plat::Point pos = WinPosFit(WinCentredPos(frame.cx, frame.cy), frame.cx, frame.cy);
  const std::string caption = !title.empty() ? title : gDlg.save ? kSaveTitle : kOpenTitle;
  uint16_t m = TmpMark(kTmpCurrent);
  gDlg.window = WinCreate(_lit("FileDlg"), TmpPush(StrPairOf(caption)), kDlgStyle, pos.x, pos.y, frame.cx, frame.cy,
                          plat::Hmenu{}, &_dlgProc);
  // Releases the temporary caption, which had to last until WinCreate returned.
  TmpMark(m);
  if (!gDlg.window) return false;
  // The closing, the commands and the leaving of the window stack depend on _dlgProc, so it is put
  // in place if the window came with another.
  if (plat::GetWindowProc(gDlg.window) != &_dlgProc) plat::SetWindowProc(gDlg.window, &_dlgProc);
  WinStackShow(-1);
  const uint32_t label = plat::WS_CHILD | plat::WS_VISIBLE | plat::SS_LEFT;
  // Fixed labels share the id -1, as they are not looked up again. The folder label has an id of
  // its own for _showFolder.
  _child("STATIC", "Carpeta:", label, 1, 0, kFieldColumn - 2, 1, -1);
  _child("STATIC", "", label, kFieldColumn, 0, kDlgColumns - kFieldColumn - 1, 1, kIdFileDlgFolder);
  // No sorting style: the rows must keep the order of gDlg.entries.
  plat::Hwnd list = _child("LISTBOX", "",
                           kChildStyle | plat::WS_BORDER | plat::LBS_WANTKEYBOARDINPUT | plat::LBS_NOTIFY, 1, kListRow,
                           kDlgColumns - 2, kListRows, kIdFileDlgList);
  const int32_t item = plat::WinMetricsGet().cellFrames ? cell.height : cell.height - kListItemInset;
  plat::SendMessage(list, plat::LB_SETITEMHEIGHT, 0, item);
  _child("STATIC", "Nombre:", label, 1, kNameRow, kFieldColumn - 2, 1, -1);
  plat::Hwnd name = _child("EDIT", "", kChildStyle | plat::WS_BORDER | plat::ES_AUTOHSCROLL, kFieldColumn, kNameRow,
                           kDlgColumns - kFieldColumn - 1, 1, kIdFileDlgName);
  plat::SendMessage(name, plat::EM_LIMITTEXT, kNameLimit, 0);
  // The folder dialog has no filters, so its label is blank and its combo empty. The combo is made
  // all the same, since the check at the end asks for all five controls.
  _child("STATIC", gDlg.folders ? "" : "Tipo:", label, 1, kFilterRow, kFieldColumn - 2, 1, -1);
  plat::Hwnd filter = _child("COMBOBOX", "", kChildStyle | plat::CBS_DROPDOWNLIST, kFieldColumn, kFilterRow,
                             kDlgColumns - kFieldColumn - 1, 1, kIdFileDlgFilter);
  for (const Filter& f : gDlg.filters) {
    plat::SendMessage(filter, plat::CB_ADDSTRING, 0, reinterpret_cast<plat::LPARAM>(f.description.c_str()));
  }
  // The first filter, which is also the one whose pattern FileDlgRun puts in force.
  plat::SendMessage(filter, plat::CB_SETCURSEL, 0, 0);
  // Ok covers columns 36 to 47 and Cancel 50 to 61, which leaves two columns between them and two
  // at the right edge.
  plat::Hwnd ok = _child("BUTTON", "Aceptar", kChildStyle, kDlgColumns - 2 * (kButtonColumns + 2), kButtonRow,
                         kButtonColumns, 1, kIdFileDlgOk);
  plat::Hwnd cancel = _child("BUTTON", "Cancelar", kChildStyle, kDlgColumns - kButtonColumns - 2, kButtonRow,
                             kButtonColumns, 1, kIdFileDlgCancel);
  for (plat::Hwnd h : {list, name, filter, ok, cancel}) _subclass(h);
  return list && name && filter && ok && cancel;
}

}  // namespace

namespace {

// The dialog of either form, modal, with its answer; gDlg is filled by the caller but for the
// folder and pattern that the initial name gives.
std::string _run(StrPair initialName, StrPair title) {
  std::string current = plat::DirCurrent();
  // Set before the initial name is looked at, because _resolve joins a relative folder to it. It
  // stays the start when the folder of the initial name does not exist.
  gDlg.folder = _normal(current.empty() ? std::string("/") : current);
  std::string initial = _str(initialName);
  std::replace(initial.begin(), initial.end(), '\\', '/');
  // A folder part of the initial name is where the dialog starts.
  if (const size_t slash = initial.find_last_of('/'); slash != std::string::npos) {
    const std::string folder = _resolve(slash == 0 ? "/" : initial.substr(0, slash));
    if (plat::DirIsFolder(folder)) gDlg.folder = folder;
    // The folder part is dropped even when it was not found: "INFORMES\x.pdf" leaves "x.pdf" in
    // the name.
    initial = initial.substr(slash + 1);
  }
  // An initial pattern takes the place of the first filter's, and is tested after the folder part
  // is off so that just the name counts.
  if (_wild(initial)) gDlg.pattern = initial;
  const std::string caption = _str(title);
  if (!_build(caption)) {
    // The window may exist with one of its controls missing, so it is taken down before the state
    // is emptied.
    if (plat::IsWindow(gDlg.window)) plat::DestroyWindow(gDlg.window);
    gDlg = FileDlgState{};
    return std::string();
  }
  // Needs the controls of _build, as it fills the list box and the folder label.
  _list();
  plat::Hwnd name = _item(kIdFileDlgName);
  plat::SetWindowText(name, initial);
  plat::SetFocus(name);
  plat::SendMessage(name, plat::EM_SETSEL, 0, -1);
  const plat::Hwnd window = gDlg.window;
  const bool gaveUp = WinRunUntilClosed(window);
  // The wait can end with the window still there, and it must not outlive the state it works on.
  if (plat::IsWindow(window) && !plat::IsWindowDestroying(window)) plat::DestroyWindow(window);
  // Read before gDlg is emptied. A wait that was given up answers as a cancel, whatever had been
  // chosen.
  const std::string result = gaveUp ? std::string() : gDlg.result;
  gDlg = FileDlgState{};
  return result;
}

}  // namespace

StrPair FileDlgRun(bool save, StrPair defaultExtension, StrPair initialName, StrPair filter, StrPair title) {
  TmpScope scope;
  gDlg = FileDlgState{};
  gDlg.save = save;
  gDlg.defaultExtension = _str(defaultExtension);
  gDlg.filters = _filters(filter);
  // _run relies on a pattern being in force, so a missing or unusable filter text becomes one that
  // lists by "*.*".
  if (gDlg.filters.empty()) gDlg.filters.push_back(Filter{"*.*", "*.*"});
  gDlg.pattern = gDlg.filters.front().pattern;
  const std::string result = _run(initialName, title);
  return scope.Keep(StrPairOf(result));
}

StrPair FileDlgFolder(StrPair start, StrPair title) {
  TmpScope scope;
  gDlg = FileDlgState{};
  gDlg.folders = true;
  std::string from = _str(start);
  // The start folder itself is where the dialog opens, not a name in it.
  if (!from.empty() && from.back() != '/' && from.back() != '\\') from += '/';
  const std::string result = _run(TmpPush(StrPairOf(from)), title);
  return scope.Keep(StrPairOf(result));
}

// Builds the NUL-separated pairs that _filters reads back: the filter of the kind, when it has
// one, and then the general one. A kind beyond the table gets the general one alone.
StrPair FileDlgFilter(uint16_t kind) {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string out;
  auto add = [&out](const char* message, const std::string& pattern) {
    // The pattern is given twice, so that a message can show it in the description and hold it
    // again after the comma. "Textos (*.TXT),*.TXT" is cut into "Textos (*.TXT)" and "*.TXT".
    const std::string text = _str(StrFormat(0xFFFF, MsgText(message), {TmpPush(StrPairOf(pattern)), TmpPush(StrPairOf(pattern))}));
    // The pattern follows the last comma: a description may hold one in another language.
    const size_t comma = text.find_last_of(',');
    out += comma == std::string::npos ? text : text.substr(0, comma);
    out += '\0';
    out += comma == std::string::npos ? pattern : text.substr(comma + 1);
    out += '\0';
  };
  if (kind <= kFileKinds && kKinds[kind].message != nullptr) {
    // The first character of the module's file name is replaced by "*.": ".PDF" gives "*.PDF".
    add(kKinds[kind].message, "*." + _str(ParmModuleFile(kStrEmpty, kKinds[kind].module)).substr(1));
  }
  add("0060", "*.*");
  return TmpReturn(m, StrPairOf(out));
}

StrPair FileDlgInitialName(uint16_t flags) {
  TmpScope scope;
  const uint16_t kind = flags & kFileDlgKindMask;
  std::string prefix;
  if (flags & kFileDlgPrefix) {
    const std::string product = _str(StrListItem(DynStrGet(kSlotIdentity, kIdentAppId), ':', 1));
    // At most two characters: "ABCD" gives "AB", and a shorter text is taken whole.
    prefix = product.substr(0, std::min<size_t>(2, product.size()));
  }
  std::string name;
  if (kind <= kFileKinds && kKinds[kind].message != nullptr) {
    const FileKind& k = kKinds[kind];
    if (*k.fixedName != '\0') {
      name = (prefix.empty() ? std::string("??") : prefix) + k.fixedName;
    } else {
      name = _str(ParmModuleFile(TmpPush(StrPairOf(prefix + "*")), k.module));
    }
  } else {
    name = prefix + "*";
  }
  return scope.Keep(StrPairOf(name));
}

StrPair FileDlgSelect(bool save, uint16_t flags) {
  TmpScope scope;
  const uint16_t kind = flags & kFileDlgKindMask;
  // Taken before the dialog runs, because _finish moves the process to the folder of the chosen
  // file.
  const std::string before = plat::DirCurrent();
  std::string extension;
  if (save && kind <= kFileKinds && kKinds[kind].message != nullptr) {
    // Without its first character, the dot, which _finish puts back when it adds the extension.
    // Opening passes none, so a typed name is left as it is.
    extension = _str(ParmModuleFile(kStrEmpty, kKinds[kind].module)).substr(1);
  }
  StrPair filter = FileDlgFilter(kind);
  StrPair initial = FileDlgInitialName(flags);
  std::string path = _str(FileDlgRun(save, TmpPush(StrPairOf(extension)), initial, filter, kStrEmpty));
  if ((flags & kFileDlgRestoreFolder) && !before.empty()) plat::DirChange(before);
  return scope.Keep(StrPairOf(path));
}

void FileDlgInstall() {
  // A handler already in the door is kept, so installing twice changes nothing.
  if (gDataDoors.execFileDialog == nullptr) gDataDoors.execFileDialog = &FileDlgSelect;
}

}  // namespace rt

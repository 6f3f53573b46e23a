// The renderer both front ends share: draws the window tree (top-level windows back to front,
// each with its frame, caption, menu bar, painted areas, children and scroll bars) and the modal
// layers a front end has open (popup menus, a message box) into a cell grid. Pixel geometry is
// turned into cells with the cell size of the window metrics, each position to the nearest cell.
// Owns nothing: what it draws is read from the window system and the overlays it is given.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cellgrid.h"
#include "platform/winmsg.h"

namespace plat {

// An open popup menu at a cell (its top-left corner) with the highlighted item (-1 none).
struct MenuOverlay {
  Hmenu menu;
  int x = 0;
  int y = 0;
  int highlight = -1;
};

struct MsgBoxOverlay {
  std::string caption;
  std::string text;  // Windows-1252, lines separated by CR LF or LF
  uint32_t type = 0;
  int focus = 0;     // the button with the focus, by position
};

struct RenderOverlays {
  Hwnd barWindow;         // the window whose menu bar is open
  int barHighlight = -1;  // its highlighted item
  std::vector<MenuOverlay> menus;  // open menus, outermost first
  bool hasBox = false;
  MsgBoxOverlay box;
};

// The keys a top-level window answers ("F1 Ayuda  Esc Salir"), shown on the bottom edge of its
// frame as a character-cell program's status line shows them; empty for none. A window with a
// menu bar and no keys of its own shows those of its menus.
void RenderKeyHintSet(Hwnd window, std::string_view hint);
std::string RenderKeyHint(Hwnd window);

// The grid for the current screen metrics (screen pixels over the cell size).
CellGrid RenderNewGrid();
void RenderScreen(CellGrid& grid, const RenderOverlays& overlays);

// Geometry the front ends need for the mouse and for placing menus.
int RenderToCellX(int pixels);  // to the nearest cell
int RenderToCellY(int pixels);
CellRect RenderWindowCells(Hwnd h);  // the window's rectangle in cells
CellRect RenderClientCells(Hwnd h);  // its client area in cells
// The cell of a scroll bar's thumb, for a bar on cells first to end - 1 (an arrow at each end).
int RenderBarThumb(int first, int end, int pos, int min, int max, int page);
// The cells of each menu-bar item of a top-level window (empty when it has no menu bar).
std::vector<CellRect> RenderMenuBarItems(Hwnd top);
CellRect RenderMenuRect(const MenuOverlay& menu);  // an open menu's box
// The item of an open menu at a cell; -1 for none (a separator, or outside).
int RenderMenuItemAt(const MenuOverlay& menu, Point cell);

// The layout of a message box on a grid of columns by rows cells: its box, the text lines and
// the buttons (answer and cells) in order.
struct MsgBoxLayout {
  CellRect box;
  std::string icon;  // the mark of the box's icon, drawn before its text; "" for none
  std::vector<std::string> lines;
  std::vector<int> answers;
  std::vector<CellRect> buttons;
};
MsgBoxLayout RenderMsgBoxLayout(int columns, int rows, const MsgBoxOverlay& box);
// The mark a message box's icon is drawn as in cells: "(X)" stop, "(!)" exclamation, "(i)"
// information, "(?)" question; "" for none.
std::string RenderMsgBoxIconMark(uint32_t type);
// The caption of a message-box button ("&Aceptar" ...), with its mnemonic.
std::string_view RenderMsgBoxButtonText(int answer);
// The keys a message box answers, shown on its bottom edge.
std::string RenderMsgBoxKeyHint(const MsgBoxOverlay& box);

}  // namespace plat

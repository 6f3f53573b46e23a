// The renderer: the window tree and the modal layers drawn into a cell grid. Controls are read
// through their state (WinCtlView) and their kept text, never through messages, so drawing
// runs no window procedure.
#include "platform/render.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "platform/winfront.h"
#include "platform/winmenu.h"

namespace plat {
namespace {

// Both helpers hold a cell to at least one pixel, because the code below divides by them.
int CellW() { return std::max(1, WinMetricsGet().cellWidth); }
int CellH() { return std::max(1, WinMetricsGet().cellHeight); }

// Nearest cell, half a cell up: a field placed a pixel or two left of its column (the quarter
// cell a field control moves left) still lands in the column.
int RoundDiv(int v, int unit) {
  // Integer division truncates toward zero, so negative values need their own branch to round down
  // like positive ones. With unit 8: 11 gives 15 / 8 = 1, 12 gives 2, -4 gives 0, and -5 gives
  // shifted -1, then -((1 + 7) / 8) = -1. Windows partly off the left or top edge depend on this.
  const int shifted = v + unit / 2;
  return shifted >= 0 ? shifted / unit : -((-shifted + unit - 1) / unit);
}

// Calls the default procedure directly instead of sending the message, so a window's own
// WM_GETTEXT handler does not run. The text comes back through the string whose address travels as
// the parameter.
std::string RawText(Hwnd h) {
  std::string s;
  DefWindowProc(h, WM_GETTEXT, 0, PtrParam(&s));
  return s;
}

uint32_t StyleOf(Hwnd h) { return static_cast<uint32_t>(GetWindowLongPtr(h, GWL_STYLE)); }

bool Disabled(Hwnd h) { return !IsWindowInputEnabled(h); }

// Cuts at LF and drops one CR before it. The result has at least one entry: empty text gives one
// empty line, and "a\r\nb\n" gives "a", "b" and a last empty line. RenderMsgBoxLayout counts these
// entries for the box's height.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Start column of a text of length n aligned (0 left, 1 centre, 2 right) in width cells.
int Aligned(int left, int width, int n, int align) {
  // Text longer than the width starts at left instead of moving before it. With left 5, width 10
  // and n 3, centre gives 5 + 3 = 8 and right gives 5 + 7 = 12. When the slack is odd, the extra
  // cell goes to the right.
  if (align == 1) return left + std::max(0, (width - n) / 2);
  if (align == 2) return left + std::max(0, width - n);
  return left;
}

// Being disabled wins over having the focus. List boxes, list views and open simple combos pass
// false, so they show the focus through the cursor and not through their ground colour.
Pair FieldPair(Hwnd h, bool focused) {
  if (Disabled(h)) return Pair::kDisabled;
  return focused ? Pair::kFieldFocus : Pair::kField;
}

// ---- Controls -----------------------------------------------------------------------------------

void DrawStatic(CellGrid& g, Hwnd h, CellRect r) {
  const uint32_t style = StyleOf(h);
  const Pair pair = Disabled(h) ? Pair::kDisabled : Pair::kWindow;
  // The low five bits hold the kind of static as one number, so they are compared as a whole and
  // not tested as separate flags.
  if ((style & 0x1F) == SS_BITMAP) {
    // An image: a framed area with its name.
    g.Box(r, pair);
    std::string name = RawText(h);
    // A box three rows high has a free row between its edges for the name. In a lower one the name
    // would land on an edge, so it is written in brackets over the first row instead.
    if (r.Height() >= 3) {
      g.Text(Aligned(r.left + 1, r.Width() - 2, static_cast<int>(name.size()), 1), r.top + r.Height() / 2, name,
             pair, 0, std::min<int>(static_cast<int>(name.size()), r.Width() - 2));
    } else {
      g.Text(r.left, r.top, "[" + name + "]", pair, 0, r.Width());
    }
    return;
  }
  const int align = (style & SS_RIGHT) == SS_RIGHT ? 2 : (style & SS_CENTER) ? 1 : 0;
  std::vector<std::string> lines = SplitLines(RawText(h));
  int y = r.top;
  for (const std::string& line : lines) {
    if (y >= r.bottom) break;
    // Cut to the width before aligning, so that a line too long for the control keeps its
    // beginning.
    const int n = std::min(static_cast<int>(line.size()), r.Width());
    g.Text(Aligned(r.left, r.Width(), n, align), y, line, pair, 0, n);
    ++y;
  }
}

// Declared ahead because the multi-line edit draws bars, while their bodies come after
// RenderBarThumb, which lies outside the unnamed namespace.
void DrawVBar(CellGrid& g, int x, int top, int bottom, int pos, int min, int max, int page);
void DrawHBar(CellGrid& g, int y, int left, int right, int pos, int min, int max, int page);

// The lines of a multi-line edit from its first visible line and column; its bars take the last
// column and the last row of its rectangle. Only the shown lines are cut out of the text, so a
// long report scrolls without splitting all of it at every draw.
void DrawMultiLineEdit(CellGrid& g, uint32_t style, std::string_view text, const CtlView& v, CellRect r,
                       Pair pair) {
  // A bar is left out when it would take the sole column or row, so the text area keeps at least
  // one cell for a rectangle that has one.
  const bool vbar = (style & WS_VSCROLL) != 0 && r.Width() > 1;
  const bool hbar = (style & WS_HSCROLL) != 0 && r.Height() > 1;
  CellRect area = r;
  if (vbar) area.right -= 1;
  if (hbar) area.bottom -= 1;
  // `at` is the offset of the next line to show, or npos once the text has run out. For "a\nb",
  // firstLine 1 gives offset 2; firstLine 2 finds no further LF, gives npos, and no row is drawn.
  // After a final LF, `at` equals the text's length, which substr accepts as an empty line.
  size_t at = 0;
  int line = 0;
  for (; line < v.firstLine && at != std::string_view::npos; ++line) {
    const size_t lf = text.find('\n', at);
    at = lf == std::string_view::npos ? lf : lf + 1;
  }
  for (int row = 0; at != std::string_view::npos && area.top + row < area.bottom; ++row) {
    const size_t lf = text.find('\n', at);
    std::string_view shown = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
    // A line that ends before the first visible column draws nothing but still uses up its row, so
    // the lines below keep their places.
    if (static_cast<size_t>(v.firstColumn) < shown.size()) {
      shown.remove_prefix(static_cast<size_t>(v.firstColumn));
      g.Text(area.left, area.top + row, std::string(shown), pair, 0, area.Width());
    }
    at = lf == std::string_view::npos ? lf : lf + 1;
  }
  if (!vbar && !hbar) return;
  // The bars' ranges need the whole text's shape; counted only for an edit that has bars.
  int lines = 1;
  int longest = 0;
  int column = 0;
  for (char ch : text) {
    if (ch == '\n') {
      ++lines;
      longest = std::max(longest, column);
      column = 0;
    } else if (ch != '\r') {
      ++column;
    }
  }
  longest = std::max(longest, column);
  // The vertical bar ends at area.bottom and the horizontal one at area.right, so with both
  // present neither draws over the other in the corner. The page is the size of the text area
  // without the bars, not of the whole rectangle.
  if (vbar) DrawVBar(g, r.right - 1, r.top, area.bottom, v.firstLine, 0, lines - 1, area.Height());
  if (hbar) DrawHBar(g, r.bottom - 1, r.left, area.right, v.firstColumn, 0, std::max(0, longest - 1), area.Width());
}

void DrawEdit(CellGrid& g, Hwnd h, CellRect r) {
  const uint32_t style = StyleOf(h);
  const bool focused = GetFocus() == h;
  Pair pair = FieldPair(h, focused);
  // A read-only field takes the window's colours so that it doesn't look like one to type in. A
  // disabled field keeps its own pair here, because the next test looks for it.
  if ((style & ES_READONLY) && pair != Pair::kDisabled) pair = Pair::kWindow;
  // A field that takes no input now still shows where it is and how long: the field's own
  // colours over its whole width, its text dimmed.
  uint8_t attrs = 0;
  if (pair == Pair::kDisabled && !(style & ES_MULTILINE)) {
    pair = Pair::kField;
    attrs = kAttrDim;
  }
  g.Fill(r, Cell{' ', Glyph::kNone, pair, attrs});
  std::string text = RawText(h);
  CtlView v;
  WinCtlView(h, &v);
  // The selection is the half-open range lo..hi whichever way it was made, with both ends cut to
  // the text's length since they index the text below. Anchor 5 and caret 2 in a text of 4 give
  // 2..4.
  const uint32_t lo = std::min({v.anchor, v.caret, static_cast<uint32_t>(text.size())});
  const uint32_t hi = std::min(std::max(v.anchor, v.caret), static_cast<uint32_t>(text.size()));
  const uint32_t caret = std::min(v.caret, static_cast<uint32_t>(text.size()));
  // One star replaces each byte, so the length is unchanged and the offsets taken above still fit.
  // This has to come before both drawing paths, or the password would be shown.
  if (style & ES_PASSWORD) text.assign(text.size(), '*');
  if (style & ES_MULTILINE) {
    DrawMultiLineEdit(g, style, text, v, CellRect{r.left, r.top, r.right, r.bottom}, pair);
    if (focused) g.cursor = Point{r.left, r.top};
    return;
  }
  const int width = std::max(1, r.Width());
  // The shown part keeps the caret visible; a text that fits is aligned as the style says. The
  // cursor is a cell, not a line between two: with the caret after the last character and no
  // cell left after it, the cursor goes onto that character rather than hiding the first one.
  int first = 0;
  const bool caretAtEnd = caret == text.size();
  // With width 5 and 8 characters: caret 8 gives first 3, showing 3..7 with the cursor on the last
  // cell. Caret 6 gives first 2, showing 2..6, again with the cursor on the last cell. A text of
  // exactly 5 with the caret at its end gives first 0 and is shown whole.
  if (caretAtEnd && static_cast<int>(caret) >= width) {
    first = static_cast<int>(caret) - width;
  } else if (static_cast<int>(caret) >= width) {
    first = static_cast<int>(caret) - width + 1;
  }
  int x = r.left;
  const int shownLength = std::min(static_cast<int>(text.size()) - first, width);
  // Alignment applies to a text shorter than the field. One that fills or exceeds it starts at the
  // left edge, where the scrolling by `first` expects it.
  if (static_cast<int>(text.size()) < width) {
    if (style & ES_RIGHT) x = r.left + width - static_cast<int>(text.size());
    if ((style & 3) == ES_CENTER) x = r.left + (width - static_cast<int>(text.size())) / 2;
  }
  for (int i = 0; i < shownLength; ++i) {
    const uint32_t at = static_cast<uint32_t>(first + i);
    // A selection is lit just while the field has the focus; without it the characters use the
    // field's own pair.
    const bool selected = focused && at >= lo && at < hi;
    g.Put(x + i, r.top,
          Cell{static_cast<unsigned char>(text[at]), Glyph::kNone, selected ? Pair::kSelection : pair, attrs});
  }
  // The distance from `first` can equal the width when the caret stands after the last character,
  // so it is held to the last cell. `x` already includes the shift for right or centred text.
  if (focused) g.cursor = Point{x + std::min(static_cast<int>(caret) - first, width - 1), r.top};
}

void DrawButton(CellGrid& g, Hwnd h, CellRect r) {
  const uint32_t style = StyleOf(h);
  const uint32_t type = style & BS_TYPEMASK;
  const bool focused = GetFocus() == h;
  const bool disabled = Disabled(h);
  CtlView v;
  WinCtlView(h, &v);
  std::string text = RawText(h);
  const Pair plain = disabled ? Pair::kDisabled : Pair::kWindow;
  switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      // The mark makes "[X]" or "(*)" when checked, "[-]" or "(-)" when indeterminate, and a blank
      // between the brackets otherwise.
      const char mark = v.check == BST_CHECKED ? (radio ? '*' : 'X') : v.check == BST_INDETERMINATE ? '-' : ' ';
      const Pair box = disabled ? Pair::kDisabled : focused ? Pair::kFieldFocus : Pair::kField;
      g.Text(r.left, r.top, std::string(1, radio ? '(' : '[') + mark + (radio ? ')' : ']'), box, 0, r.Width());
      // The mark takes three cells and one stays blank, so the caption starts at the fourth cell
      // after the left edge and loses four cells of room.
      if (!text.empty()) g.Text(r.left + 4, r.top, text, plain, 0, r.Width() - 4, true);
      if (focused) g.cursor = Point{r.left + 1, r.top};
      return;
    }
    case BS_GROUPBOX:
      g.Box(r, plain);
      // The caption overwrites part of the top edge. Two cells are kept at each end so that the
      // corners and a piece of the line stay visible.
      if (!text.empty()) g.Text(r.left + 2, r.top, " " + text + " ", plain, 0, r.Width() - 4, true);
      return;
    default:
      break;
  }
  // This branch falls through to the caption code at the end, while the push-button branch returns
  // by itself. DrawChild then lays the window's kept paint over the result, so a caption shows
  // where the owner painted nothing.
  if (type == BS_OWNERDRAW || (style & BS_BITMAP)) {
    // Drawn by its owner (painted areas) or an image: a framed area with its name.
    g.Fill(r, Cell{' ', Glyph::kNone, disabled ? Pair::kDisabled : Pair::kButton, 0});
    if (r.Height() >= 3) g.Box(r, disabled ? Pair::kDisabled : Pair::kButton);
  } else {
    // A held-down button looks the same as a focused one, and a disabled button shows neither
    // state.
    const Pair pair = disabled ? Pair::kDisabled : (focused || v.pushed) ? Pair::kButtonFocus : Pair::kButton;
    g.Fill(r, Cell{' ', Glyph::kNone, pair, 0});
    const bool isDefault = type == BS_DEFPUSHBUTTON;
    // The middle row, or the upper of the two middle ones: height 3 gives row 1, height 2 gives
    // row 0.
    const int row = r.top + (r.Height() - 1) / 2;
    // A caption that brings its own brackets ("[ 1 ]") is the button's whole face.
    const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    // The cells kept free at each side for the drawn brackets. In a button 10 wide, a caption of 2
    // has edge 1 and starts at 1 + (8 - 2) / 2 = 4.
    const int edge = bracketed ? 0 : 1;
    if (!bracketed) {
      g.Put(r.left, row, Cell{static_cast<unsigned char>(isDefault ? '<' : '['), Glyph::kNone, pair, 0});
      g.Put(r.right - 1, row, Cell{static_cast<unsigned char>(isDefault ? '>' : ']'), Glyph::kNone, pair, 0});
    }
    // Measured with MnemonicTextLength and not size(), because captions carry an '&' before their
    // key letter, as "&Aceptar" does. Centring by size() would shift the text. The inner max keeps
    // the room from going negative in a button one cell wide.
    const int n = std::min(MnemonicTextLength(text), std::max(0, r.Width() - 2 * edge));
    g.Text(Aligned(r.left + edge, r.Width() - 2 * edge, n, 1), row, text, pair, 0, n, true);
    if (focused) g.cursor = Point{Aligned(r.left + edge, r.Width() - 2 * edge, n, 1), row};
    return;
  }
  if (!text.empty()) {
    const int n = std::min(MnemonicTextLength(text), r.Width());
    g.Text(Aligned(r.left, r.Width(), n, 1), r.top + (r.Height() - 1) / 2, text, disabled ? Pair::kDisabled : Pair::kButton,
           0, n, true);
  }
}

// Fills whole rows so that the light of the chosen item reaches the right edge. Rows past the last
// item are left alone, so the caller must fill the ground first. A sel of -1 lights nothing, and a
// negative top draws nothing.
void DrawItems(CellGrid& g, CellRect r, const std::vector<std::string>& items, int top, int sel, Pair pair) {
  for (int row = 0; row < r.Height(); ++row) {
    const int i = top + row;
    if (i < 0 || i >= static_cast<int>(items.size())) break;
    const Pair p = i == sel ? Pair::kSelection : pair;
    g.Fill(CellRect{r.left, r.top + row, r.right, r.top + row + 1}, Cell{' ', Glyph::kNone, p, 0});
    g.Text(r.left, r.top + row, items[static_cast<size_t>(i)], p, 0, r.Width());
  }
}

}  // namespace

// The two end cells hold the arrows, so the thumb moves on a track of end - first - 2 cells, and
// the result is a column or row on the grid. A bar with no track returns its first cell; DrawVBar
// and DrawHBar don't ask for a thumb then.
int RenderBarThumb(int first, int end, int pos, int min, int max, int page) {
  const int track = end - first - 2;
  if (track <= 0) return first;
  // The range is the last position that can be at the top of a page, not the last line. With min
  // 0, max 99 and page 10 it is 99 - 9 = 90. Pages 0 and 1 count alike, and the floor of 1 keeps
  // the division valid when everything fits in one page.
  const int range = std::max(1, max - min - std::max(page - 1, 0));
  const int at = std::clamp(pos - min, 0, range);
  // To the nearest cell, so that a page moved is a cell moved while the track has a cell for
  // each page; the end cells mean the ends: a long text moved a page from its top shows its
  // thumb moved, and the thumb reaches the last cell only with the last page.
  int cell = (at * (track - 1) + range / 2) / range;
  // On a bar 0..12 with range 90 the track has 10 cells. Position 1 rounds to cell 0 and is raised
  // to 1; position 85 rounds to cell 9 and is lowered to 8; position 90 keeps cell 9 and returns
  // 10, just before the arrow at 11. A track of one or two cells has no middle cell to move to.
  if (track >= 3) {
    if (at > 0) cell = std::max(cell, 1);
    if (at < range) cell = std::min(cell, track - 2);
  }
  return first + 1 + cell;
}

namespace {

// A vertical bar of scroll state on the column x, rows top..bottom-1.
void DrawVBar(CellGrid& g, int x, int top, int bottom, int pos, int min, int max, int page) {
  // Shorter than two cells there is no room for both arrows and nothing is drawn; at exactly two
  // there are arrows but no thumb. The shade goes down before the thumb, which overwrites one of
  // its cells.
  if (bottom - top < 2) return;
  g.Put(x, top, Cell{' ', Glyph::kArrowUp, Pair::kScroll, 0});
  g.Put(x, bottom - 1, Cell{' ', Glyph::kArrowDown, Pair::kScroll, 0});
  for (int y = top + 1; y < bottom - 1; ++y) g.Put(x, y, Cell{' ', Glyph::kShade, Pair::kScroll, 0});
  if (bottom - top > 2) g.Put(x, RenderBarThumb(top, bottom, pos, min, max, page), Cell{' ', Glyph::kBlock, Pair::kScroll, 0});
}

void DrawHBar(CellGrid& g, int y, int left, int right, int pos, int min, int max, int page) {
  if (right - left < 2) return;
  g.Put(left, y, Cell{' ', Glyph::kArrowLeft, Pair::kScroll, 0});
  g.Put(right - 1, y, Cell{' ', Glyph::kArrowRight, Pair::kScroll, 0});
  for (int x = left + 1; x < right - 1; ++x) g.Put(x, y, Cell{' ', Glyph::kShade, Pair::kScroll, 0});
  if (right - left > 2) g.Put(RenderBarThumb(left, right, pos, min, max, page), y, Cell{' ', Glyph::kBlock, Pair::kScroll, 0});
}

void DrawListBox(CellGrid& g, Hwnd h, CellRect r) {
  CtlView v;
  WinCtlView(h, &v);
  const Pair pair = FieldPair(h, false);
  g.Fill(r, Cell{' ', Glyph::kNone, pair, 0});
  // The bar's column is taken from the items just when they overflow the height, so a short list
  // uses the full width.
  const bool more = static_cast<int>(v.items.size()) > r.Height();
  CellRect list = r;
  if (more) list.right -= 1;
  DrawItems(g, list, v.items, v.top, v.sel, pair);
  // With 20 items in 5 rows the bar gets max 19 and page 5, so its range is 15, which is the top
  // index that shows the last item on the last row.
  if (more) DrawVBar(g, r.right - 1, r.top, r.bottom, v.top, 0, static_cast<int>(v.items.size()) - 1, r.Height());
  // Without a selection, or with one scrolled off above, the cursor rests on the first row.
  if (GetFocus() == h) g.cursor = Point{r.left, r.top + std::max(0, v.sel - v.top)};
}

void DrawComboClosed(CellGrid& g, Hwnd h, CellRect r) {
  const bool focused = GetFocus() == h;
  const Pair pair = FieldPair(h, focused);
  // A closed combo takes one row whatever the height of its rectangle. The last cell belongs to
  // the arrow, so the text gets one cell less.
  CellRect row{r.left, r.top, r.right, r.top + 1};
  g.Fill(row, Cell{' ', Glyph::kNone, pair, 0});
  const std::string text = RawText(h);
  g.Text(r.left, r.top, text, pair, 0, std::max(0, r.Width() - 1));
  g.Put(r.right - 1, r.top, Cell{' ', Glyph::kArrowDown, Pair::kScroll, 0});
  // The cursor goes after the text but stops before the arrow: in a field 10 wide with 12
  // characters it stands on cell 8, and the arrow on cell 9.
  if (focused) g.cursor = Point{r.left + std::min(static_cast<int>(text.size()), std::max(0, r.Width() - 2)), r.top};
}

// A simple combo box taller than one row shows its whole list, as a list box does, with the
// chosen item lit; one row high it is drawn as a closed one.
void DrawComboSimple(CellGrid& g, Hwnd h, CellRect r) {
  CtlView v;
  WinCtlView(h, &v);
  const bool focused = GetFocus() == h;
  g.Fill(r, Cell{' ', Glyph::kNone, FieldPair(h, false), 0});
  // Worked out from the selection and not from v.top: the chosen item is put on the last row
  // unless it lies on the first page. With 20 items in 5 rows, sel 9 gives top 5 and shows 5..9,
  // while sel 1 gives top 0. The inner max keeps the clamp's upper bound from falling below its
  // lower one.
  const int top = std::clamp(v.sel - r.Height() + 1, 0, std::max(0, static_cast<int>(v.items.size()) - r.Height()));
  DrawItems(g, r, v.items, top, v.sel, FieldPair(h, false));
  if (focused) g.cursor = Point{r.left, r.top + std::max(0, v.sel - top)};
}

// The most items an open list shows at once; a longer one is shown from a top that keeps the
// chosen item in view.
inline constexpr int kComboListRows = 8;

void DrawComboList(CellGrid& g, Hwnd h, CellRect r) {
  CtlView v;
  WinCtlView(h, &v);
  const int rows = std::min(kComboListRows, std::max(1, static_cast<int>(v.items.size())));
  // The list opens under the closed field's single row, with two more rows for its frame. If that
  // passes the grid's bottom it opens upward and ends at the field: with 8 rows and the field on
  // row 20 of 25, rows 21..31 don't fit, so it takes 10..20. An empty combo still opens with one
  // blank row.
  CellRect box{r.left, r.top + 1, r.right, r.top + 1 + rows + 2};
  if (box.bottom > g.Rows()) box = CellRect{r.left, r.top - rows - 2, r.right, r.top};
  g.Fill(box, Cell{' ', Glyph::kNone, Pair::kMenu, 0});
  g.Box(box, Pair::kMenu);
  const int top = std::clamp(v.sel - rows + 1, 0, std::max(0, static_cast<int>(v.items.size()) - rows));
  DrawItems(g, CellRect{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, v.items, top, v.sel, Pair::kMenu);
}

// The cells a list-view text of n cells is aligned in, in a column of w: the last cell is the
// blank (or grid line) before the next column, unless the text needs it to show whole.
int ListViewTextRoom(int w, int n) { return n >= w ? w : std::max(0, w - 1); }

void DrawListView(CellGrid& g, Hwnd h, CellRect r) {
  CtlView v;
  WinCtlView(h, &v);
  const bool focused = GetFocus() == h;
  const Pair pair = FieldPair(h, false);
  g.Fill(r, Cell{' ', Glyph::kNone, pair, 0});
  const bool gridLines = (v.lvExStyle & LVS_EX_GRIDLINES) != 0;
  // Column edges in cells.
  std::vector<int> lefts;
  int x = r.left;
  for (const CtlView::Column& c : v.columns) {
    lefts.push_back(x);
    x += std::max(0, RenderToCellX(c.width));
  }
  // One more edge than there are columns, so lefts[c + 1] is the right edge of column c for the
  // last column too, and lefts.back() is where the table ends.
  lefts.push_back(x);
  const int rows = static_cast<int>(v.cells.size());
  // The first row is the header, so the data rows, the bar and its page all count one row less
  // than the height.
  const int visible = std::max(0, r.Height() - 1);
  const bool more = rows > visible;
  CellRect inner = r;
  if (more) inner.right -= 1;
  g.Fill(CellRect{inner.left, r.top, inner.right, r.top + 1}, Cell{' ', Glyph::kNone, Pair::kHeader, 0});
  for (size_t c = 0; c < v.columns.size(); ++c) {
    // A column is cut at the bar's column or the control's edge. Those that start beyond it, and
    // those of zero width, come out at 0 or less and are skipped.
    const int w = std::min(lefts[c + 1], inner.right) - lefts[c];
    if (w <= 0) continue;
    const std::string& t = v.columns[c].text;
    const int n = std::min(static_cast<int>(t.size()), w);
    const int align = v.columns[c].fmt == LVCFMT_RIGHT ? 2 : v.columns[c].fmt == LVCFMT_CENTER ? 1 : 0;
    g.Text(Aligned(lefts[c], ListViewTextRoom(w, n), n, align), r.top, t, Pair::kHeader, kAttrBold, n);
  }
  for (int row = 0; row < visible; ++row) {
    const int i = v.top + row;
    if (i >= rows) break;
    // rowStates runs in parallel with cells and must have an entry for each row, as the index is
    // checked against the number of rows in cells alone.
    const uint32_t state = v.rowStates[static_cast<size_t>(i)];
    const bool selected = (state & LVIS_SELECTED) != 0;
    const Pair p = selected ? Pair::kSelection : pair;
    const int y = r.top + 1 + row;
    // The light stops where the last column ends, so the empty area to its right keeps the field's
    // colour.
    if (selected) g.Fill(CellRect{inner.left, y, std::min(lefts.back(), inner.right), y + 1}, Cell{' ', Glyph::kNone, p, 0});
    const std::vector<std::string>& cells = v.cells[static_cast<size_t>(i)];
    // A row may hold fewer texts than there are columns; the remaining columns stay blank in it.
    for (size_t c = 0; c < v.columns.size() && c < cells.size(); ++c) {
      const int w = std::min(lefts[c + 1], inner.right) - lefts[c];
      if (w <= 0) continue;
      const std::string& t = cells[c];
      const int n = std::min(static_cast<int>(t.size()), w);
      const int align = v.columns[c].fmt == LVCFMT_RIGHT ? 2 : v.columns[c].fmt == LVCFMT_CENTER ? 1 : 0;
      g.Text(Aligned(lefts[c], ListViewTextRoom(w, n), n, align), y, t, p, 0, n);
      // The grid line takes the column's last cell only when the text leaves it free.
      if (gridLines && n < w && lefts[c + 1] - 1 < inner.right) g.Put(lefts[c + 1] - 1, y, Cell{' ', Glyph::kVLine, p, 0});
    }
    if (focused && (state & LVIS_FOCUSED)) g.cursor = Point{inner.left, y};
  }
  if (more) DrawVBar(g, r.right - 1, r.top + 1, r.bottom, v.top, 0, rows - 1, visible);
}

void DrawProgress(CellGrid& g, Hwnd h, CellRect r) {
  CtlView v;
  WinCtlView(h, &v);
  // A range that is empty or turned round counts as 1, so the division holds. The product is taken
  // in 64 bits, as a large position times the width could pass an int. For 0..200 at 50 in 20
  // cells, 50 * 20 / 200 fills 5; positions outside the range fill none or the whole bar.
  const int span = std::max(1, v.high - v.low);
  const int filled = std::clamp(static_cast<int>(int64_t{v.pos - v.low} * r.Width() / span), 0, r.Width());
  for (int x = 0; x < r.Width(); ++x) {
    g.Put(r.left + x, r.top, Cell{' ', x < filled ? Glyph::kBlock : Glyph::kShade, Pair::kScroll, 0});
  }
}

// ---- Windows ----------------------------------------------------------------------------------

CellRect ToCells(const Rect& px) {
  const int left = RenderToCellX(px.left);
  const int top = RenderToCellY(px.top);
  // The right edge is rounded as the left one is, so that controls placed side by side in
  // pixels meet in cells without one covering the next.
  const int w = px.Width() > 0 ? std::max(1, RenderToCellX(px.right) - left) : 0;
  // The height is rounded by itself, not from the bottom edge, so controls of equal height get
  // equal rows wherever they stand. With cells 16 high, a height of 24 gives 2 rows at top 0 and
  // also at top 8, where rounding both edges would give 1.
  const int h = px.Height() > 0 ? std::max(1, RoundDiv(px.Height(), CellH())) : 0;
  return CellRect{left, top, left + w, top + h};
}

void DrawPainted(CellGrid& g, Hwnd h, CellRect client) {
  // Drawn in the order kept, so a later operation covers an earlier one. Rectangles are relative
  // to the client area: they are turned into cells first and then moved by the client's cell
  // origin. A text uses just the top row of its rectangle.
  for (const PaintOp& op : GetPaintOps(h)) {
    CellRect r = ToCells(op.rect);
    r = CellRect{client.left + r.left, client.top + r.top, client.left + r.right, client.top + r.bottom};
    if (op.kind == PaintOp::Kind::kFill) {
      g.Fill(r, Cell{' ', Glyph::kNone, Pair::kPainted, 0});
    } else {
      const int n = std::min(static_cast<int>(op.text.size()), r.Width());
      g.Text(Aligned(r.left, r.Width(), n, op.align), r.top, op.text, Pair::kPainted, kAttrBold, n);
    }
  }
}

// The bars lie just outside the client area, on column client.right and row client.bottom. The
// caller must therefore have a clip wider than the client in force, or they would be cut away.
void DrawWindowBars(CellGrid& g, Hwnd h, CellRect client) {
  ScrollInfo info{SIF_ALL};
  const bool v = IsScrollBarShown(h, SB_VERT);
  const bool hz = IsScrollBarShown(h, SB_HORZ);
  if (v && GetScrollInfo(h, SB_VERT, &info)) {
    DrawVBar(g, client.right, client.top, client.bottom, info.pos, info.min, info.max, info.page);
  }
  // Started afresh so that the horizontal query does not carry over the vertical bar's values.
  info = ScrollInfo{SIF_ALL};
  if (hz && GetScrollInfo(h, SB_HORZ, &info)) {
    DrawHBar(g, client.bottom, client.left, client.right, info.pos, info.min, info.max, info.page);
  }
}

void DrawChild(CellGrid& g, Hwnd h, std::vector<Hwnd>& dropped);

void DrawChildren(CellGrid& g, Hwnd h, CellRect client, std::vector<Hwnd>& dropped) {
  // Each child is clipped to the parent's client area and to the clip the parent itself had, so a
  // nested window can't draw outside its ancestors. The saved clip is put back at the end, which
  // lets the caller draw its bars outside the client. Skipping a hidden child skips its whole
  // subtree.
  const CellRect saved = g.Clip();
  for (Hwnd c : GetChildrenZOrder(h)) {
    if (!IsWindowVisible(c)) continue;
    g.SetClip(Intersect(saved, client));
    DrawChild(g, c, dropped);
  }
  g.SetClip(saved);
}

// The class name picks the drawing function. A class not listed here is treated as a container:
// ground, border, kept paint, then its own children, then bars over them. The listed controls get
// their kept paint on top and their children are not walked.
void DrawChild(CellGrid& g, Hwnd h, std::vector<Hwnd>& dropped) {
  const CellRect r = RenderWindowCells(h);
  if (r.Empty()) return;
  const std::string cls = GetClassName(h);
  if (cls == "STATIC") {
    DrawStatic(g, h, r);
  } else if (cls == "EDIT") {
    DrawEdit(g, h, r);
  } else if (cls == "BUTTON") {
    DrawButton(g, h, r);
  } else if (cls == "LISTBOX") {
    DrawListBox(g, h, r);
  } else if (cls == "COMBOBOX") {
    if ((StyleOf(h) & 3) == CBS_SIMPLE && r.Height() > 1) {
      DrawComboSimple(g, h, r);
    } else {
      DrawComboClosed(g, h, r);
    }
    CtlView v;
    // An open list isn't drawn here, because windows drawn later would cover it and the parent's
    // clip would cut it. It is noted for RenderScreen, which draws the noted lists after the last
    // window.
    if (WinCtlView(h, &v) && v.dropped) dropped.push_back(h);
  } else if (cls == "SysListView32") {
    DrawListView(g, h, r);
  } else if (cls == "msctls_progress32") {
    DrawProgress(g, h, r);
  } else {
    const CellRect client = RenderClientCells(h);
    g.Fill(r, Cell{' ', Glyph::kNone, Pair::kWindow, 0});
    if (StyleOf(h) & (WS_BORDER | WS_DLGFRAME)) g.Box(r, Pair::kFrame);
    DrawPainted(g, h, client);
    DrawChildren(g, h, client, dropped);
    DrawWindowBars(g, h, client);
    return;
  }
  DrawPainted(g, h, RenderClientCells(h));
}

// The bar is on the row above the client area, so it must be drawn before DrawTopLevel narrows the
// clip to the client. The row is filled one cell further when there is a vertical scroll bar, to
// cover the column above it.
void DrawMenuBar(CellGrid& g, Hwnd top, const RenderOverlays& ov) {
  const Hmenu menu = GetMenu(top);
  if (!menu) return;
  const std::vector<CellRect> items = RenderMenuBarItems(top);
  if (items.empty()) return;
  const CellRect w = RenderWindowCells(top);
  const CellRect client = RenderClientCells(top);
  const int row = client.top - 1;
  g.Fill(CellRect{client.left, row, client.right + (IsScrollBarShown(top, SB_VERT) ? 1 : 0), row + 1},
         Cell{' ', Glyph::kNone, Pair::kMenu, 0});
  (void)w;
  for (size_t i = 0; i < items.size(); ++i) {
    const bool lit = ov.barWindow == top && ov.barHighlight == static_cast<int>(i);
    const int state = GetMenuState(menu, static_cast<uint32_t>(i), MF_BYPOSITION);
    const Pair p = lit ? Pair::kMenuSelected : Pair::kMenu;
    // GetMenuState gives a negative value on failure, and -1 has each bit set, so without the sign
    // test a missing item would look grayed.
    const uint8_t attrs = (state >= 0 && (state & (MF_GRAYED | MF_DISABLED))) ? kAttrDim : 0;
    g.Text(items[i].left + 1, row, GetMenuString(menu, static_cast<uint32_t>(i), MF_BYPOSITION), p, attrs,
           items[i].Width() - 2, true);
    // The text covers the inside of the item but not the blank at each end. Both are repainted so
    // that the light spans the full width.
    if (lit) {
      g.Put(items[i].left, row, Cell{' ', Glyph::kNone, p, 0});
      g.Put(items[i].right - 1, row, Cell{' ', Glyph::kNone, p, 0});
    }
  }
}

// The key hints of the windows that set one. A destroyed window's entry is dropped when the
// next hint is set; its handle never matches a live window again.
std::vector<std::pair<Hwnd, std::string>>& KeyHints() {
  static std::vector<std::pair<Hwnd, std::string>> hints;
  return hints;
}

// The keys of a window on the bottom edge of its frame, after two cells of the edge.
void DrawKeyHint(CellGrid& g, CellRect r, const std::string& hint, Pair pair) {
  // Two cells of the edge stay at each end. A room of 2 or less would hold the surrounding blanks
  // and no letter, and a window one row high has no separate bottom edge.
  const int room = r.Width() - 4;
  if (hint.empty() || room <= 2 || r.Height() < 2) return;
  g.Text(r.left + 2, r.bottom - 1, " " + hint + " ", pair, 0, room);
}

// The keys of a menu bar: those that open it, and those of its menus while one is open.
std::string MenuBarKeyHint(Hwnd h, const RenderOverlays& ov) {
  if (ov.barWindow == h) return "Flechas Mover  Enter Elegir  Esc Cerrar";
  // The accented letter is one byte, because widths here are taken from size() at one byte per
  // cell; a two-byte form would throw them off. The blank after it also ends the hex escape, which
  // would otherwise take in following hex digits.
  return "F10 Men\xFA  Alt+Letra Elegir";
}

// Works in layers: ground, frame, caption and menu bar with the whole screen as clip, then kept
// paint and children clipped to the client, then bars clipped to the window, and last the key hint
// on the frame. The clip is changed between the steps, so moving a step also means checking which
// clip it runs under.
void DrawTopLevel(CellGrid& g, Hwnd h, const RenderOverlays& ov, std::vector<Hwnd>& dropped) {
  const CellRect r = RenderWindowCells(h);
  if (r.Empty()) return;
  const uint32_t style = StyleOf(h);
  const bool active = GetActiveWindow() == h;
  const bool disabled = !IsWindowEnabled(h);
  g.SetClip(CellRect{0, 0, g.Columns(), g.Rows()});
  g.Fill(r, Cell{' ', Glyph::kNone, Pair::kWindow, 0});
  Rect insets;
  GetWindowInsets(h, &insets);
  const Pair frame = disabled ? Pair::kDisabled : active ? Pair::kFrameActive : Pair::kFrame;
  if (insets.left > 0 && insets.top > 0) g.Box(r, frame);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for a nonzero result would
  // give a caption to windows that have just a border.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    const std::string caption = RawText(h);
    const Pair cp = disabled ? Pair::kDisabled : active ? Pair::kCaptionActive : Pair::kCaption;
    const int room = r.Width() - 4;
    if (room > 0 && !caption.empty()) {
      // The two added cells are the blanks around the caption, which break the frame's line before
      // and after it.
      const int n = std::min(static_cast<int>(caption.size()) + 2, room);
      g.Text(r.left + 2, r.top, " " + caption + " ", cp, active ? kAttrBold : 0, n);
    }
  }
  const CellRect client = RenderClientCells(h);
  DrawMenuBar(g, h, ov);
  g.SetClip(client);
  DrawPainted(g, h, client);
  DrawChildren(g, h, client, dropped);
  g.SetClip(CellRect{0, 0, g.Columns(), g.Rows()});
  // Widened from the client to the window because the bars stand outside the client, and cut to
  // the screen for a window partly off it.
  g.SetClip(Intersect(r, CellRect{0, 0, g.Columns(), g.Rows()}));
  DrawWindowBars(g, h, client);
  g.SetClip(CellRect{0, 0, g.Columns(), g.Rows()});
  if (insets.left > 0 && insets.bottom > 0) {
    // A hint set for the window goes before the menu bar's general one. It is written on the
    // bottom edge after the frame, which would otherwise cover it.
    std::string hint = RenderKeyHint(h);
    if (hint.empty() && GetMenu(h)) hint = MenuBarKeyHint(h, ov);
    DrawKeyHint(g, r, hint, frame);
  }
}

void DrawMenu(CellGrid& g, const MenuOverlay& m) {
  const CellRect box = RenderMenuRect(m);
  if (box.Empty()) return;
  g.Fill(box, Cell{' ', Glyph::kNone, Pair::kMenu, 0});
  g.Box(box, Pair::kMenu);
  const int n = GetMenuItemCount(m.menu);
  for (int i = 0; i < n; ++i) {
    // Item i stands on row i + 1 inside the box, separators included. RenderMenuItemAt turns a
    // cell back into an item by the same rule, so the two must change together.
    const int y = box.top + 1 + i;
    const int state = GetMenuState(m.menu, static_cast<uint32_t>(i), MF_BYPOSITION);
    // The line joins the frame through a tee at each side. Separators skip the rest of the loop,
    // so they are never lit and carry no text.
    if (state >= 0 && (state & MF_SEPARATOR)) {
      g.Put(box.left, y, Cell{' ', Glyph::kTeeLeft, Pair::kMenu, 0});
      g.HLine(box.left + 1, y, box.Width() - 2, Pair::kMenu);
      g.Put(box.right - 1, y, Cell{' ', Glyph::kTeeRight, Pair::kMenu, 0});
      continue;
    }
    const bool lit = i == m.highlight;
    const Pair p = lit ? Pair::kMenuSelected : Pair::kMenu;
    const uint8_t attrs = (state >= 0 && (state & (MF_GRAYED | MF_DISABLED))) ? kAttrDim : 0;
    g.Fill(CellRect{box.left + 1, y, box.right - 1, y + 1}, Cell{' ', Glyph::kNone, p, 0});
    if (state >= 0 && (state & MF_CHECKED)) g.Put(box.left + 1, y, Cell{' ', Glyph::kCheck, p, 0});
    // The columns follow from the 6 cells RenderMenuRect adds to the widest text. For a text of 10
    // the box is 16 wide: frame on 0, check mark on 1, text on 3..12, submenu arrow on 14, frame
    // on 15.
    g.Text(box.left + 3, y, GetMenuString(m.menu, static_cast<uint32_t>(i), MF_BYPOSITION), p, attrs, box.Width() - 6,
           true);
    if (GetSubMenu(m.menu, i)) g.Put(box.right - 2, y, Cell{' ', Glyph::kArrowRight, p, 0});
  }
}

void DrawBox(CellGrid& g, const MsgBoxOverlay& box) {
  // Places and sizes come from the layout alone, so what is drawn agrees with what another caller
  // of RenderMsgBoxLayout gets for the same grid size and box.
  const MsgBoxLayout layout = RenderMsgBoxLayout(g.Columns(), g.Rows(), box);
  g.Fill(layout.box, Cell{' ', Glyph::kNone, Pair::kMsgBox, 0});
  g.Box(layout.box, Pair::kMsgBox);
  if (!box.caption.empty()) {
    g.Text(layout.box.left + 2, layout.box.top, " " + box.caption + " ", Pair::kMsgBox, kAttrBold,
           std::max(0, layout.box.Width() - 4));
  }
  // The icon's mark stands before the first line, and the text keeps clear of its column.
  const int iconWidth = layout.icon.empty() ? 0 : static_cast<int>(layout.icon.size()) + 1;
  if (!layout.icon.empty()) {
    g.Text(layout.box.left + 2, layout.box.top + 2, layout.icon, Pair::kMsgBox, kAttrBold,
           std::max(0, layout.box.Width() - 4));
  }
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    // Text starts two rows below the top, after the frame and one blank row. Later lines keep the
    // icon's indent too, so the text forms one block.
    g.Text(layout.box.left + 2 + iconWidth, layout.box.top + 2 + static_cast<int>(i), layout.lines[i], Pair::kMsgBox,
           0, std::max(0, layout.box.Width() - 4 - iconWidth));
  }
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const CellRect b = layout.buttons[i];
    const bool focus = static_cast<int>(i) == box.focus;
    const Pair p = focus ? Pair::kButtonFocus : Pair::kButton;
    g.Fill(b, Cell{' ', Glyph::kNone, p, 0});
    g.Put(b.left, b.top, Cell{'[', Glyph::kNone, p, 0});
    g.Put(b.right - 1, b.top, Cell{']', Glyph::kNone, p, 0});
    // The layout makes a button four cells wider than its caption: a bracket and a blank at each
    // side. The blanks come from the fill above.
    g.Text(b.left + 2, b.top, RenderMsgBoxButtonText(layout.answers[i]), p, 0, b.Width() - 4, true);
    if (focus) g.cursor = Point{b.left + 2, b.top};
  }
  DrawKeyHint(g, layout.box, RenderMsgBoxKeyHint(box), Pair::kMsgBox);
}

}  // namespace

// ---- Geometry ----------------------------------------------------------------------------------

int RenderToCellX(int pixels) { return RoundDiv(pixels, CellW()); }
int RenderToCellY(int pixels) { return RoundDiv(pixels, CellH()); }

CellRect RenderWindowCells(Hwnd h) {
  Rect r;
  if (!GetWindowRect(h, &r)) return CellRect{};
  return ToCells(r);
}

// The client rectangle starts at 0,0, so its right and bottom are its size. It is moved to the
// screen in pixels before it becomes cells, so it goes through one rounding, the same one the
// window and its children get.
CellRect RenderClientCells(Hwnd h) {
  Rect c;
  if (!GetClientRect(h, &c)) return CellRect{};
  Point origin{0, 0};
  ClientToScreen(h, &origin);
  return ToCells(Rect{origin.x, origin.y, origin.x + c.right, origin.y + c.bottom});
}

std::vector<CellRect> RenderMenuBarItems(Hwnd top) {
  std::vector<CellRect> out;
  const Hmenu menu = GetMenu(top);
  if (!menu) return out;
  const CellRect client = RenderClientCells(top);
  const int row = client.top - 1;
  int x = client.left;
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    // One blank on each side of the text, with no gap between items. An item counted as 7 letters
    // that starts on column 1 takes 1..10, and the next starts on 10. DrawMenuBar places its text
    // by these same rectangles.
    const int w = MnemonicTextLength(GetMenuString(menu, static_cast<uint32_t>(i), MF_BYPOSITION)) + 2;
    out.push_back(CellRect{x, row, x + w, row + 1});
    x += w;
  }
  return out;
}

CellRect RenderMenuRect(const MenuOverlay& m) {
  const int n = GetMenuItemCount(m.menu);
  if (n <= 0) return CellRect{};
  int width = 0;
  for (int i = 0; i < n; ++i) {
    width = std::max(width, MnemonicTextLength(GetMenuString(m.menu, static_cast<uint32_t>(i), MF_BYPOSITION)));
  }
  const WinMetrics metrics = WinMetricsGet();
  // The same division as in RenderNewGrid, so these limits match the grid the menu is drawn in.
  const int cols = metrics.screen.Width() / CellW();
  const int rows = metrics.screen.Height() / CellH();
  CellRect box{m.x, m.y, m.x + width + 6, m.y + n + 2};
  // Kept on the screen: moved left or up when it would pass the edge.
  if (box.right > cols) box = CellRect{std::max(0, cols - box.Width()), box.top, std::max(0, cols - box.Width()) + box.Width(), box.bottom};
  // The size is kept and the box moves: on 25 rows, a box at 20..30 goes to 15..25. One larger
  // than the screen starts at 0 and runs past the far edge.
  if (box.bottom > rows) box = CellRect{box.left, std::max(0, rows - box.Height()), box.right, std::max(0, rows - box.Height()) + box.Height()};
  return box;
}

// Gives -1 for the frame, the outside and separators. Grayed items do return their index, so the
// caller has to deal with them. An empty menu has an empty rectangle, for which the first test
// holds for each cell.
int RenderMenuItemAt(const MenuOverlay& m, Point cell) {
  const CellRect box = RenderMenuRect(m);
  if (cell.x <= box.left || cell.x >= box.right - 1 || cell.y <= box.top || cell.y >= box.bottom - 1) return -1;
  const int i = cell.y - box.top - 1;
  const int state = GetMenuState(m.menu, static_cast<uint32_t>(i), MF_BYPOSITION);
  return (state < 0 || (state & MF_SEPARATOR)) ? -1 : i;
}

std::string RenderMsgBoxIconMark(uint32_t type) {
  const std::string_view name = MsgBoxIconName(type);
  if (name.empty()) return std::string();
  // The question mark stands for whatever other icon name there is. With no icon the result is
  // empty, and the layout then keeps no column for it.
  const char mark = name == "stop" ? 'X' : name == "exclamation" ? '!' : name == "information" ? 'i' : '?';
  return std::string("(") + mark + ")";
}

// The '&' stands before the key letter. RenderMsgBoxKeyHint reads the letters from here, so
// changing a caption changes the hint as well. An answer not listed gives an empty text, which
// adds no letter.
std::string_view RenderMsgBoxButtonText(int answer) {
  switch (answer) {
    case IDOK: return "&Aceptar";
    case IDCANCEL: return "&Cancelar";
    case IDABORT: return "A&nular";
    case IDRETRY: return "&Reintentar";
    case IDIGNORE: return "&Omitir";
    case IDYES: return "&S\xED";
    case IDNO: return "&No";
    default: return "";
  }
}

std::string RenderMsgBoxKeyHint(const MsgBoxOverlay& box) {
  std::vector<int> answers;
  std::string_view names = MsgBoxButtons(box.type);
  // Splits the comma list of names. The `<=` lets an empty last piece through and still ends: for
  // "a,b", of length 3, start goes 0, 2, 4. RenderMsgBoxLayout splits the same way, so hint and
  // buttons have the same answers in the same order.
  for (size_t start = 0; start <= names.size();) {
    size_t end = names.find(',', start);
    if (end == std::string_view::npos) end = names.size();
    answers.push_back(MsgBoxAnswerFromName(names.substr(start, end - start)));
    start = end + 1;
  }
  if (answers.size() <= 1) return "Enter Aceptar";
  // Enter takes the button with the focus, Tab moves it, a button's letter takes that button,
  // Esc takes Cancel where the box has one.
  std::string letters;
  bool cancel = false;
  for (int a : answers) {
    const std::string_view text = RenderMsgBoxButtonText(a);
    const size_t at = text.find('&');
    // Takes the letter after '&' as it is written. Yes and No give "S/N"; Abort, Retry and Ignore
    // give "n/R/O".
    if (at != std::string_view::npos && at + 1 < text.size()) letters += (letters.empty() ? "" : "/") + std::string(1, text[at + 1]);
    cancel = cancel || a == IDCANCEL;
  }
  // OK with Cancel gives "Enter Elegir  Tab Cambiar  A/C  Esc Cancelar". The layout measures this
  // string, so a longer hint makes the box wider.
  std::string hint = "Enter Elegir  Tab Cambiar";
  if (!letters.empty()) hint += "  " + letters;
  if (cancel) hint += "  Esc Cancelar";
  return hint;
}

MsgBoxLayout RenderMsgBoxLayout(int columns, int rows, const MsgBoxOverlay& box) {
  MsgBoxLayout out;
  std::string_view names = MsgBoxButtons(box.type);
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string_view::npos) end = names.size();
    out.answers.push_back(MsgBoxAnswerFromName(names.substr(start, end - start)));
    start = end + 1;
  }
  int buttonsWidth = 0;
  // Four cells for brackets and blanks, plus a gap of two after each button. The gap after the
  // last one is counted too and is taken out again when the row is centred.
  for (int a : out.answers) buttonsWidth += MnemonicTextLength(RenderMsgBoxButtonText(a)) + 4 + 2;
  // The 4 is an icon mark of three characters and the blank after it. At least 10 cells are kept,
  // even on a very narrow screen, so the wrapping below has room to advance.
  const int maxText = std::max(10, columns - 8 - (MsgBoxIconName(box.type).empty() ? 0 : 4));
  // Lines wrapped at blanks to fit the screen.
  out.icon = RenderMsgBoxIconMark(box.type);
  const int iconWidth = out.icon.empty() ? 0 : static_cast<int>(out.icon.size()) + 1;
  std::vector<std::string> raw = SplitLines(box.text);
  for (std::string line : raw) {
    while (static_cast<int>(line.size()) > maxText) {
      // Looks back from maxText for a blank and cuts there, or cuts through the word when there is
      // none. With maxText 10, "hello world again" becomes "hello", "world" and "again". A blank
      // at position 0 counts as none, since cutting there would add an empty line; each pass thus
      // takes at least one character and the loop ends.
      size_t cut = line.rfind(' ', static_cast<size_t>(maxText));
      if (cut == std::string::npos || cut == 0) cut = static_cast<size_t>(maxText);
      out.lines.push_back(line.substr(0, cut));
      line = line.substr(cut == static_cast<size_t>(maxText) ? cut : cut + 1);
    }
    out.lines.push_back(line);
  }
  // Wide enough for its caption, its buttons, its icon's mark and its keys on the bottom edge.
  const int hintWidth = static_cast<int>(RenderMsgBoxKeyHint(box).size()) + 6;
  int width = std::max({buttonsWidth + 2, static_cast<int>(box.caption.size()) + 6, hintWidth, 20});
  for (const std::string& l : out.lines) width = std::max(width, static_cast<int>(l.size()) + 4 + iconWidth);
  width = std::min(width, std::max(4, columns));
  // The five rows besides the text are the two edges, a blank row above the text, one below it,
  // and the row of buttons. One line gives height 6, with the text on row 2 and the buttons on row
  // 4. A low screen cuts the height, and the buttons stay with the bottom edge.
  const int height = std::min(static_cast<int>(out.lines.size()) + 5, std::max(3, rows));
  const int left = std::max(0, (columns - width) / 2);
  const int top = std::max(0, (rows - height) / 2);
  out.box = CellRect{left, top, left + width, top + height};
  // Adding 2 takes out the gap counted after the last button. Captions of 7 and 8 give
  // buttonsWidth 27; in a box 45 wide x is 20 / 2 = 10, the buttons take 10..21 and 23..35, and 10
  // cells are left on the right as well.
  int x = left + std::max(1, (width - buttonsWidth + 2) / 2);
  const int y = out.box.bottom - 2;
  for (int a : out.answers) {
    const int w = MnemonicTextLength(RenderMsgBoxButtonText(a)) + 4;
    out.buttons.push_back(CellRect{x, y, x + w, y + 1});
    x += w + 2;
  }
  return out;
}

// ---- Key hints ---------------------------------------------------------------------------------

void RenderKeyHintSet(Hwnd window, std::string_view hint) {
  auto& hints = KeyHints();
  // The window's old entry goes first, so there is at most one per window, and an empty hint is
  // the way to clear it. Windows that no longer exist are swept out in the same pass. The front
  // end is told in either case.
  std::erase_if(hints, [&](const auto& e) { return e.first == window || !IsWindow(e.first); });
  if (!hint.empty() && IsWindow(window)) hints.emplace_back(window, std::string(hint));
  FrontEndNotifyChanged(window);
}

std::string RenderKeyHint(Hwnd window) {
  for (const auto& [h, hint] : KeyHints()) {
    // An entry can outlive its window until the next hint is set, so the handle is checked here as
    // well.
    if (h == window && IsWindow(h)) return hint;
  }
  return std::string();
}

// ---- The whole screen ------------------------------------------------------------------------

CellGrid RenderNewGrid() {
  const WinMetrics m = WinMetricsGet();
  return CellGrid(m.screen.Width() / std::max(1, m.cellWidth), m.screen.Height() / std::max(1, m.cellHeight));
}

// Draws from back to front, so what comes later covers what came before: desktop, windows, open
// combo lists, menus, message box. It starts by resetting the clip and the ground, so a grid can
// be used again for the next draw.
void RenderScreen(CellGrid& g, const RenderOverlays& ov) {
  g.SetClip(CellRect{0, 0, g.Columns(), g.Rows()});
  g.Fill(CellRect{0, 0, g.Columns(), g.Rows()}, Cell{' ', Glyph::kNone, Pair::kDesktop, 0});
  // -1,-1 stands for no cursor. While the windows are drawn, a visible control that has the focus
  // puts its own cell here, and a message box then replaces it with its focused button.
  g.cursor = Point{-1, -1};
  std::vector<Hwnd> tops = GetTopLevelWindows();
  std::vector<Hwnd> dropped;
  // Walked from the end of the list, so its first window is drawn last and lies on top.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (!IsWindowVisible(*it)) continue;
    DrawTopLevel(g, *it, ov, dropped);
  }
  // Open lists and menus lie over every window.
  g.SetClip(CellRect{0, 0, g.Columns(), g.Rows()});
  for (Hwnd combo : dropped) DrawComboList(g, combo, RenderWindowCells(combo));
  for (const MenuOverlay& m : ov.menus) DrawMenu(g, m);
  if (ov.hasBox) DrawBox(g, ov.box);
  // Set at the end because the windows and the box may have placed a cursor by now. An open menu
  // shows its place by the lit item instead.
  if (!ov.menus.empty()) g.cursor = Point{-1, -1};
}

}  // namespace plat

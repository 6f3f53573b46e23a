// The cell grid: clipped drawing of texts, lines and fills, and the text dump.
#include "platform/cellgrid.h"

#include <algorithm>

#include "platform/text1252.h"

namespace plat {

// Draws into one vector of cells stored row by row, with cell (x, y) at y * columns + x. Texts,
// lines and boxes go through Put, which drops what lies outside the clip, while Fill cuts its
// rectangle to the clip first; Dump reads the cells back as text. Rectangles that don't meet give
// the all-zero rectangle, so 0..5 with 8..10 never leaves a reversed 8..5. The two mnemonic
// functions read '&' by the same rules as Text.
CellRect Intersect(CellRect a, CellRect b) {
  CellRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
  if (r.Empty()) return CellRect{};
  return r;
}

// Negative sizes become 0. The cell count and the clip use the members already limited, which
// relies on columns_ and rows_ being declared first.
CellGrid::CellGrid(int columns, int rows)
    : columns_(std::max(columns, 0)),
      rows_(std::max(rows, 0)),
      cells_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_)),
      clip_{0, 0, columns_, rows_} {}

// Replaces the former clip instead of narrowing it. Cutting it to the grid is what keeps the
// indexes in Put and Fill within cells_, as they test nothing else.
void CellGrid::SetClip(CellRect clip) { clip_ = Intersect(clip, CellRect{0, 0, columns_, rows_}); }

void CellGrid::Put(int x, int y, Cell cell) {
  if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return;
  cells_[static_cast<size_t>(y * columns_ + x)] = cell;
}

void CellGrid::Fill(CellRect r, Cell cell) {
  // Clipped once here, so the loops need no test per cell; an empty result runs neither loop.
  r = Intersect(r, clip_);
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) cells_[static_cast<size_t>(y * columns_ + x)] = cell;
  }
}

void CellGrid::Text(int x, int y, std::string_view text, Pair pair, uint8_t attrs, int width, bool mnemonics) {
  // Columns left of the clip still advance x, so a text that starts outside shows its remaining
  // part in the right place. A width of 0 draws nothing.
  const int end = width < 0 ? clip_.right : x + width;
  bool mark = false;
  for (size_t i = 0; i < text.size() && x < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // "&File" takes four cells with F underlined, and "A&&B" takes three. A single '&' at the end
    // draws nothing.
    if (mnemonics && c == '&' && !mark) {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        ++i;
      } else {
        mark = true;
        continue;
      }
    }
    // Control characters become blanks but keep their column, so the text after them doesn't
    // shift.
    const unsigned char shown = (c < 32 || c == 127) ? ' ' : c;
    Put(x, y, Cell{shown, Glyph::kNone, pair, static_cast<uint8_t>(attrs | (mark ? kAttrUnderline : 0))});
    mark = false;
    ++x;
  }
}

void CellGrid::HLine(int x, int y, int width, Pair pair) {
  for (int i = 0; i < width; ++i) Put(x + i, y, Cell{' ', Glyph::kHLine, pair, 0});
}

void CellGrid::Box(CellRect r, Pair pair, uint8_t attrs) {
  // The four corners need cells of their own, so anything under 2 by 2 is not drawn; at exactly 2
  // by 2 both loops are empty and only corners appear.
  if (r.Width() < 2 || r.Height() < 2) return;
  for (int x = r.left + 1; x < r.right - 1; ++x) {
    Put(x, r.top, Cell{' ', Glyph::kHLine, pair, attrs});
    Put(x, r.bottom - 1, Cell{' ', Glyph::kHLine, pair, attrs});
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    Put(r.left, y, Cell{' ', Glyph::kVLine, pair, attrs});
    Put(r.right - 1, y, Cell{' ', Glyph::kVLine, pair, attrs});
  }
  Put(r.left, r.top, Cell{' ', Glyph::kTopLeft, pair, attrs});
  Put(r.right - 1, r.top, Cell{' ', Glyph::kTopRight, pair, attrs});
  Put(r.left, r.bottom - 1, Cell{' ', Glyph::kBottomLeft, pair, attrs});
  Put(r.right - 1, r.bottom - 1, Cell{' ', Glyph::kBottomRight, pair, attrs});
}

char GlyphAscii(Glyph g) {
  switch (g) {
    case Glyph::kHLine: return '-';
    case Glyph::kVLine: return '|';
    case Glyph::kTopLeft:
    case Glyph::kTopRight:
    case Glyph::kBottomLeft:
    case Glyph::kBottomRight:
    case Glyph::kTeeLeft:
    case Glyph::kTeeRight: return '+';
    case Glyph::kBlock: return '#';
    case Glyph::kShade: return ':';
    case Glyph::kArrowUp: return '^';
    case Glyph::kArrowDown: return 'v';
    case Glyph::kArrowLeft: return '<';
    case Glyph::kArrowRight: return '>';
    case Glyph::kCheck: return 'x';
    case Glyph::kNone: return ' ';
  }
  // Reached only by a value that is none of the enumerators.
  return ' ';
}

// The views point to string literals, so they stay valid for the whole run.
std::string_view GlyphUtf8(Glyph g) {
  switch (g) {
    case Glyph::kHLine: return "\u2500";
    case Glyph::kVLine: return "\u2502";
    case Glyph::kTopLeft: return "\u250C";
    case Glyph::kTopRight: return "\u2510";
    case Glyph::kBottomLeft: return "\u2514";
    case Glyph::kBottomRight: return "\u2518";
    case Glyph::kTeeLeft: return "\u251C";
    case Glyph::kTeeRight: return "\u2524";
    case Glyph::kBlock: return "\u2588";
    case Glyph::kShade: return "\u2591";
    case Glyph::kArrowUp: return "\u25B2";
    case Glyph::kArrowDown: return "\u25BC";
    case Glyph::kArrowLeft: return "\u25C4";
    case Glyph::kArrowRight: return "\u25BA";
    case Glyph::kCheck: return "\u221A";
    case Glyph::kNone: return " ";
  }
  return " ";
}

std::string CellGrid::Dump(bool utf8) const {
  std::string out;
  // One more per row for the newline. UTF-8 output can take several bytes per cell and then grows
  // past this.
  out.reserve(static_cast<size_t>((columns_ + 1) * rows_));
  for (int y = 0; y < rows_; ++y) {
    std::string line;
    for (int x = 0; x < columns_; ++x) {
      const Cell& c = At(x, y);
      // A glyph takes precedence over the cell's character.
      if (c.glyph != Glyph::kNone) {
        if (utf8) {
          line += GlyphUtf8(c.glyph);
        } else {
          line += GlyphAscii(c.glyph);
        }
      } else {
        line += utf8 ? Utf8From1252(std::string_view(reinterpret_cast<const char*>(&c.ch), 1))
                     : std::string(1, static_cast<char>(c.ch));
      }
    }
    out += line;
    out += '\n';
  }
  return out;
}

// Counts the cells Text would use with mnemonics on: "&Save && exit" gives 11.
int MnemonicTextLength(std::string_view text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        ++i;
      } else {
        continue;
      }
    }
    ++n;
  }
  return n;
}

unsigned char MnemonicOf(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // The pair is skipped whole, so its second '&' can't start a mnemonic: "R&&D &Go" gives G.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i + 1]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    // Windows-1252 keeps its accented small letters 32 above the capitals, so 0xE9 becomes 0xC9.
    // 0xF7 is the division sign and has no capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = static_cast<unsigned char>(c - 32);
    return c;
  }
  return 0;
}

}  // namespace plat

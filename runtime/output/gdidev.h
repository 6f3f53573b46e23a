// The page-canvas printer ("WINPRN"): the user picks a printer in the print dialog, each line is
// drawn in a fixed-pitch font scaled to the page, pages break at 97 % of the page height, and
// the finished pages go to the printer as one PDF job. Measures are in device pixels of a
// fixed 600 dpi page taken from the printer's default medium (A4: 4960 x 7016). One document
// per process. Owns that document: its pages of text runs, position and font.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// The measures of a page of horzRes x vertRes pixels, each rounded half away from zero except
// the font width, which is half the size byte cut down.
struct GdiMeasures {
  int32_t baseSize;    // horzRes * 175 / 8000, or / 13600 on a page wider than high
  int32_t fontHeight;  // 3/4 of the base size
  int32_t fontWidth;   // half the base size
  int32_t rows;        // 64 on a page higher than wide, else 36
  int32_t lineHeight;  // (vertRes * 92 / 100) / rows
  int32_t top;         // vertRes * 5 / 100: the first line
  int32_t left;        // vertRes * 4 / 100 (from the height, as the original measures it)
  int32_t pageEnd;     // vertRes * 97 / 100: a text at or below it starts a new page
};
GdiMeasures GdiMeasure(int32_t horzRes, int32_t vertRes);

// Style bits of the font.
inline constexpr uint8_t kGdiUnderline = 1;
inline constexpr uint8_t kGdiBold = 2;
inline constexpr uint8_t kGdiItalic = 4;
// The size byte meaning "no size given" (the base size; with no style only drops the font).
inline constexpr uint8_t kGdiSizeNone = 255;

// One piece of text as drawn: its cell's top-left corner and its font.
struct GdiRun {
  int32_t x;
  int32_t y;
  int32_t height;
  int32_t width;  // of one character: the text is width * length wide
  uint8_t style;
  std::string text;  // Windows-1252
};
using GdiPage = std::vector<GdiRun>;

// What the print dialog answers: the chosen printer, or none (cancelled).
struct GdiPrinterChoice {
  bool chosen;
  std::string printer;  // a CUPS destination: queue name or ipp:// address
};
// The print dialog; the window of printdlg.h, replaceable by tests.
extern GdiPrinterChoice (*gGdiPrintDialog)();

// Opens the document: the print dialog (cancelled: 122), the page size of the chosen printer
// ("/LANDSCAPE" in the text turns it), and the plain font. 172 when no page can be made.
Status GdiDevOpen(StrPair deviceText, StrPair document);
// Draws the text line by line (CR LF ends a line); leading font control characters of a line
// change the font. 172 when drawing fails.
Status GdiDevWrite(StrPair text);
// Ends the document: the pages are rendered to PDF and sent to the printer as one job; 172
// when that fails (the job is then cancelled). A document with no page sends nothing.
Status GdiDevFinish();
// Ends the document if it is still open (as GdiDevFinish, its status only recorded) and frees
// the sink.
void GdiDevClose();

// The open document, for tests: its page size, pages so far, and position.
bool GdiDevBusy();
int32_t GdiHorzRes();
int32_t GdiVertRes();
const std::vector<GdiPage>& GdiPages();
int GdiLastJob();
// The PDF of pages of a page size (bytes; empty on failure).
std::string GdiRenderPdf(const std::vector<GdiPage>& pages, int32_t horzRes, int32_t vertRes);

// Fills the page-canvas entry of the device sinks.
void GdiInstall();
// Tests: drops an open document unsent and puts the print dialog back.
void GdiReset();

}  // namespace rt

// The page-canvas printer: measures, the font control characters, pages of text runs, their
// rendering to PDF with libharu and the PDF job.
#include "runtime/output/gdidev.h"

#include <hpdf.h>

#include <algorithm>
#include <cstring>

#include "platform/printer.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/output/device.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/printdlg.h"

namespace rt {

GdiPrinterChoice (*gGdiPrintDialog)() = &PrintDlgChoose;

namespace {

// A4 in hundredths of a millimetre, for a printer that does not say its medium.
constexpr int kA4WidthHmm = 21000;
constexpr int kA4LengthHmm = 29700;
constexpr char kLandscape[] = "/LANDSCAPE";
constexpr char kCrLf[] = "\r\n";
// The size bytes of the control characters.
constexpr uint8_t kSizeNarrow = 64;
constexpr uint8_t kSizeNormal = 0;
constexpr uint8_t kSizeWide = 208;
// Courier's glyphs are 0.6 of the font size wide; its cap line sits this far below the cell top.
constexpr double kCourierAdvance = 0.6;
constexpr double kBaselineFraction = 0.8;
constexpr double kUnderlineFraction = 0.9;
constexpr double kPointsPerPixel = 72.0 / plat::kPrinterDpi;
constexpr size_t kPdfChunk = 16384;

struct GdiDoc {
  bool open = false;
  std::string printer;
  std::string title;
  int32_t horzRes = 0;
  int32_t vertRes = 0;
  GdiMeasures m{};
  int32_t x = 0;
  int32_t y = 0;  // 0: no page is open
  // The font in use: height and width of a character, style bits; height 0: none selected.
  int32_t fontHeight = 0;
  int32_t fontWidth = 0;
  uint8_t style = 0;
  std::vector<GdiPage> pages;
  int lastJob = 0;
};

GdiDoc gDoc;

// a / b rounded half away from zero, for a >= 0 and b > 0.
int32_t _roundDiv(int64_t a, int64_t b) { return static_cast<int32_t>((2 * a + b) / (2 * b)); }

Status _ioError() { return ErrSet(1, kModDevices, kStatusDeviceIoError, kStatusDeviceIoError); }

// GdiFontSet: drops the font in use; unless only that was asked, makes the font of the size
// byte (0 and 255: the base size, whose low byte counts) and the style.
void _fontSet(uint8_t size, uint8_t style) {
  gDoc.fontHeight = gDoc.fontWidth = 0;
  gDoc.style = 0;
  if (size == kGdiSizeNone && style == 0) return;
  const int32_t base = gDoc.m.baseSize & 0xFF;
  const int32_t cell = (size == kSizeNormal || size == kGdiSizeNone) ? base : size;
  gDoc.fontHeight = _roundDiv(3 * static_cast<int64_t>(base), 4);
  gDoc.fontWidth = cell / 2;
  gDoc.style = style;
}

void GdiNewPage() {
  gDoc.pages.emplace_back();
  gDoc.y = gDoc.m.top;
  gDoc.x = gDoc.m.left;
}

// Before text is drawn: a page is started when none is open or the pen reached the page end.
void GdiPageCheck() {
  if (gDoc.y == 0 || gDoc.y >= gDoc.m.pageEnd) GdiNewPage();
}

// Takes the leading font control characters off a line; the size byte (kGdiSizeNone when none
// was given) and style bits; true when they gave either.
bool _leadingControls(std::string_view* line, uint8_t* size, uint8_t* style) {
  *size = kGdiSizeNone;
  *style = 0;
  bool any = false;
  while (!line->empty()) {
    switch (static_cast<unsigned char>(line->front())) {
      case 0x0F: *size = kSizeNarrow; any = true; break;
      case 0x12: case 0x14: *size = kSizeNormal; any = true; break;
      case 0x0E: *size = kSizeWide; any = true; break;
      case 0x10: *style |= kGdiUnderline; any = true; break;
      case 0x1C: *style |= kGdiBold; any = true; break;
      case 0x1E: *style |= kGdiItalic; any = true; break;
      case 0x11: case 0x1D: case 0x1F: break;
      default: return any;
    }
    line->remove_prefix(1);
  }
  return any;
}

void _draw(std::string_view text) {
  if (text.empty()) return;
  gDoc.pages.back().push_back(GdiRun{gDoc.x, gDoc.y, gDoc.fontHeight, gDoc.fontWidth, gDoc.style, std::string(text)});
  gDoc.x += gDoc.fontWidth * static_cast<int32_t>(text.size());
}

// Reading the saved document to its end is reported as an error too; it is none.
void _pdfError(HPDF_STATUS error, HPDF_STATUS, void* failed) {
  if (error != HPDF_STREAM_EOF) *static_cast<bool*>(failed) = true;
}

const char* _courier(uint8_t style) {
  const bool bold = style & kGdiBold;
  const bool italic = style & kGdiItalic;
  if (bold && italic) return "Courier-BoldOblique";
  if (bold) return "Courier-Bold";
  if (italic) return "Courier-Oblique";
  return "Courier";
}

// Sends the pages as a PDF job; 0 or 172. Nothing to send without a page.
Status _send() {
  if (gDoc.pages.empty()) return kStatusOk;
  std::string pdf = GdiRenderPdf(gDoc.pages, gDoc.horzRes, gDoc.vertRes);
  if (pdf.empty()) return _ioError();
  plat::PrinterJob job;
  if (job.Start(gDoc.printer, gDoc.title, plat::kPrinterFormatPdf) != plat::PrinterError::kOk) {
    gDoc.lastJob = job.jobId();
    return _ioError();
  }
  gDoc.lastJob = job.jobId();
  for (size_t at = 0; at < pdf.size(); at += kPdfChunk) {
    if (!job.Write(pdf.data() + at, std::min(kPdfChunk, pdf.size() - at))) return _ioError();
  }
  return job.Finish() == plat::PrinterError::kOk ? kStatusOk : _ioError();
}

void _end() {
  gDoc.open = false;
  gDoc.pages.clear();
  gDoc.x = gDoc.y = 0;
  gDoc.fontHeight = gDoc.fontWidth = 0;
}

uint16_t _sinkOpen(DeviceDesc*, StrPair name) {
  TmpScope scope;
  Status status = GdiDevOpen(name, DynStrGet(kSlotIdentity, kIdentTitle));
  return status;
}
Status _sinkWrite(DeviceDesc*, StrPair text) { return GdiDevWrite(text); }
Status _sinkFinish(DeviceDesc*) { return GdiDevFinish(); }
void _sinkClose(DeviceDesc*) { GdiDevClose(); }

}  // namespace

// Measures ----------------------------------------------------------------------------------

GdiMeasures GdiMeasure(int32_t horzRes, int32_t vertRes) {
  GdiMeasures m{};
  const bool wide = horzRes > vertRes;
  m.baseSize = _roundDiv(static_cast<int64_t>(horzRes) * 175, wide ? 13600 : 8000);
  m.fontHeight = _roundDiv(3 * static_cast<int64_t>(m.baseSize), 4);
  m.fontWidth = m.baseSize / 2;
  m.rows = vertRes > horzRes ? 64 : 36;
  m.lineHeight = _roundDiv(static_cast<int64_t>(vertRes) * 92, 100 * static_cast<int64_t>(m.rows));
  m.top = _roundDiv(static_cast<int64_t>(vertRes) * 5, 100);
  m.left = _roundDiv(static_cast<int64_t>(vertRes) * 4, 100);
  m.pageEnd = _roundDiv(static_cast<int64_t>(vertRes) * 97, 100);
  return m;
}

// The document ------------------------------------------------------------------------------

Status GdiDevOpen(StrPair deviceText, StrPair document) {
  if (StrIsStatus(deviceText)) return StrStatus(deviceText);
  // One document per process: a second one would draw into the first one's pages.
  if (gDoc.open) return ErrSet(1, kModDevices, kStatusDataOutBound, kStatusDataOutBound);
  GdiPrinterChoice choice = gGdiPrintDialog != nullptr ? gGdiPrintDialog() : GdiPrinterChoice{false, {}};
  if (!choice.chosen || choice.printer.empty()) return kStatusCancelled;
  int widthHmm = kA4WidthHmm;
  int lengthHmm = kA4LengthHmm;
  plat::PrinterMedia(choice.printer, &widthHmm, &lengthHmm);
  int32_t w = 0;
  int32_t h = 0;
  plat::PrinterPagePixels(widthHmm, lengthHmm, &w, &h);
  if (StrFind(deviceText, _lit(kLandscape), kQuotePlain) != kNotFound) std::swap(w, h);
  if (w <= 0 || h <= 0) return _ioError();
  _end();
  gDoc.open = true;
  gDoc.printer = choice.printer;
  gDoc.title = StrIsStatus(document) ? std::string() : std::string(StrView(document));
  gDoc.horzRes = w;
  gDoc.vertRes = h;
  gDoc.m = GdiMeasure(w, h);
  _fontSet(kSizeNormal, 0);
  return kStatusOk;
}

Status GdiDevWrite(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  if (!gDoc.open) return _ioError();
  std::string_view rest = StrView(text);
  while (!rest.empty()) {
    GdiPageCheck();
    uint8_t size = kGdiSizeNone;
    uint8_t style = 0;
    if (_leadingControls(&rest, &size, &style)) _fontSet(size, style);
    size_t crlf = rest.find(kCrLf);
    _draw(rest.substr(0, crlf));
    if (crlf == std::string_view::npos) break;
    gDoc.y += gDoc.m.lineHeight;
    gDoc.x = gDoc.m.left;
    rest.remove_prefix(crlf + 2);
  }
  return kStatusOk;
}

Status GdiDevFinish() {
  if (!gDoc.open) return kStatusOk;
  Status status = _send();
  _end();
  return status;
}

void GdiDevClose() {
  if (gDoc.open) GdiDevFinish();
  _end();
}

bool GdiDevBusy() { return gDoc.open; }
int32_t GdiHorzRes() { return gDoc.horzRes; }
int32_t GdiVertRes() { return gDoc.vertRes; }
const std::vector<GdiPage>& GdiPages() { return gDoc.pages; }
int GdiLastJob() { return gDoc.lastJob; }

// Rendering ---------------------------------------------------------------------------------

std::string GdiRenderPdf(const std::vector<GdiPage>& pages, int32_t horzRes, int32_t vertRes) {
  bool failed = false;
  HPDF_Doc pdf = HPDF_New(&_pdfError, &failed);
  if (pdf == nullptr) return {};
  const double pageW = horzRes * kPointsPerPixel;
  const double pageH = vertRes * kPointsPerPixel;
  for (const GdiPage& runs : pages) {
    HPDF_Page page = HPDF_AddPage(pdf);
    if (failed || page == nullptr) break;
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(pageW));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(pageH));
    for (const GdiRun& r : runs) {
      if (r.height <= 0 || r.width <= 0) continue;
      HPDF_Font font = HPDF_GetFont(pdf, _courier(r.style), "WinAnsiEncoding");
      if (failed || font == nullptr) break;
      // Control bytes and NUL have no glyph; they keep their cell as blanks.
      std::string text = r.text;
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
      }
      const double size = r.height * kPointsPerPixel;
      const double x = r.x * kPointsPerPixel;
      const double baseline = pageH - (r.y + r.height * kBaselineFraction) * kPointsPerPixel;
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
      HPDF_Page_SetHorizontalScalling(page, static_cast<HPDF_REAL>(100.0 * r.width / (kCourierAdvance * r.height)));
      HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline), text.c_str());
      HPDF_Page_EndText(page);
      if (r.style & kGdiUnderline) {
        const double under = pageH - (r.y + r.height * kUnderlineFraction) * kPointsPerPixel;
        HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(r.height * kPointsPerPixel / 16));
        HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(under));
        HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x + r.width * text.size() * kPointsPerPixel), static_cast<HPDF_REAL>(under));
        HPDF_Page_Stroke(page);
      }
    }
  }
  std::string out;
  if (!failed && HPDF_SaveToStream(pdf) == HPDF_OK) {
    HPDF_ResetStream(pdf);
    for (;;) {
      HPDF_BYTE buffer[kPdfChunk];
      HPDF_UINT32 size = sizeof buffer;
      HPDF_STATUS s = HPDF_ReadFromStream(pdf, buffer, &size);
      out.append(reinterpret_cast<const char*>(buffer), size);
      if (s != HPDF_OK) break;
    }
  }
  HPDF_Free(pdf);
  return failed ? std::string() : out;
}

// Installation -------------------------------------------------------------------------------

void GdiInstall() {
  gOutputDoors.devSinks[kDevSinkGdi] = DevSink{&_sinkOpen, &_sinkWrite, &_sinkFinish, &_sinkClose, nullptr};
}

void GdiReset() {
  _end();
  gDoc = GdiDoc{};
  gGdiPrintDialog = &PrintDlgChoose;
}

}  // namespace rt

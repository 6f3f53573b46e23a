// The PDF device over libharu: eight channels, each a document with its current page, the text
// still waiting for its line end, the device position of the last write, the page image loaded
// once for the whole document, and where the next baseline falls on the page.
#include "runtime/output/pdfdev.h"

#include <fcntl.h>
#include <hpdf.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fname.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/output/outputdoors.h"

namespace rt {
namespace {

// The page image a report chose (its own picture); empty: the default image.
constexpr uint16_t kImageEntry = kRtReportText;
constexpr char kCrLf[] = "\r\n";
// Bytes of the saved document copied to its file at a time.
constexpr uint32_t kSaveChunk = 65536;
// The text "Error " before a status's name.
constexpr char kPdfErrorPrefix[] = "0009";
// The answer of an open whose document could not be made.
constexpr uint16_t kDocumentFailed = 0xFFFF;

struct PdfChannel {
  HPDF_Doc doc = nullptr;
  HPDF_Page page = nullptr;
  HPDF_Font font = nullptr;
  HPDF_Image image = nullptr;  // loaded with the first page, drawn on every page
  std::string pending;         // grows with the text: a long line is never cut or overrun
  uint16_t page_ = 0;          // the device position saved after the last write
  uint32_t line = 0;
  uint16_t column = 0;
  float baseline = 0;          // of the next line, in points from the bottom of the page
  float size = kPdfDefaultSize;
  bool busy = false;
};

std::array<PdfChannel, kPdfChannelCount> gChannels;

PdfChannel* _channelOf(const DeviceDesc& d) {
  if (d.channel >= kPdfChannelCount || !gChannels[d.channel].busy) return nullptr;
  return &gChannels[d.channel];
}

// The font size a size code gives; 0 for a character that is none.
float _sizeOf(char c) {
  switch (c) {
    case '\x0F': return 6;
    case '\x12': return 10;
    case '\x0E': return 14;
    case '\x14': return 10;
    default: return 0;
  }
}

bool _reportImageSet() { return DynStrGet(kSlotRuntime, kImageEntry).len != 0; }

// The page image: the report's own when its file is there, else the default image of the
// default folders; "" when neither is.
std::string _imagePath() {
  TmpScope scope;
  std::string found;
  StrPair own = DynStrGet(kSlotRuntime, kImageEntry);
  if (!StrIsStatus(own) && own.len != 0 && SysFileSize(own) != 0) found = std::string(StrView(own));
  if (found.empty()) {
    StrPair def = AppFileSearch(DynStrGet(kSlotIdentity, kIdentDefaultFolders), _lit(kPdfHeaderImage));
    if (!StrIsStatus(def) && def.len != 0) found = std::string(StrView(def));
  }
  return found.empty() ? found : plat::FileNameToPosix(found);
}

Status _noImage() {
  ErrIncidentNote(kStatusFileNotFound, _lit(kPdfHeaderImage), false);
  return ErrSet(1, kModDevices, kStatusFileNotFound, kStatusFileNotFound);
}

void _setSize(PdfChannel* ch, float size) {
  ch->size = size;
  HPDF_Page_SetFontAndSize(ch->page, ch->font, size);
}

// A new page with the image at its top and the text object open at the first baseline. The
// image file is read once per document: later pages draw the same image object, so the file
// holds it once however many pages there are. The library's drawing errors are not the
// report's: they are cleared so that later pages and the save still run.
Status PdfNewPage(PdfChannel* ch, bool endText) {
  if (ch->image == nullptr) {
    const std::string path = _imagePath();
    if (path.empty()) return _noImage();
    ch->image = HPDF_LoadPngImageFromFile(ch->doc, path.c_str());
    if (ch->image == nullptr) HPDF_ResetError(ch->doc);
  }
  if (endText && ch->page != nullptr) HPDF_Page_EndText(ch->page);
  HPDF_Page page = HPDF_AddPage(ch->doc);
  if (page == nullptr) {
    HPDF_ResetError(ch->doc);
    return ErrSet(1, kModDevices, kStatusOutOfMemory, kStatusOutOfMemory);
  }
  ch->page = page;
  const float height = HPDF_Page_GetHeight(page);
  if (ch->image != nullptr) {
    const float w = static_cast<float>(HPDF_Image_GetWidth(ch->image));
    const float h = static_cast<float>(HPDF_Image_GetHeight(ch->image));
    HPDF_Page_DrawImage(page, ch->image, 0, height - h, w, h);
  }
  if (ch->font == nullptr) ch->font = HPDF_GetFont(ch->doc, kPdfFontName, kPdfEncoding);
  HPDF_Page_BeginText(page);
  HPDF_Page_MoveTextPos(page, kPdfTextLeft, height - kPdfTextTop);
  ch->baseline = height - kPdfTextTop;
  _setSize(ch, kPdfDefaultSize);
  HPDF_ResetError(ch->doc);
  return kStatusOk;
}

void PdfSavePos(const DeviceDesc& d, PdfChannel* ch) {
  ch->page_ = d.page;
  ch->line = d.line;
  ch->column = d.column;
}

// The device went back to an earlier place (or on to another page) since the last write: its
// counters started a new page.
bool _deviceNewPage(const DeviceDesc& d, const PdfChannel& ch) {
  return d.page != ch.page_ || d.line < ch.line || (d.line == ch.line && d.column < ch.column);
}

// One printed line at the current baseline, then the baseline one step down; a baseline below
// the bottom margin moves the line to a new page first.
Status _showLine(PdfChannel* ch, std::string line) {
  if (ch->baseline < kPdfBottomMargin) {
    const float size = ch->size;
    Status s = PdfNewPage(ch, true);
    if (s != kStatusOk) return s;
    if (size != kPdfDefaultSize) _setSize(ch, size);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  float after = 0;
  if (!line.empty() && _sizeOf(line.back()) != 0) {
    after = _sizeOf(line.back());
    line.pop_back();
  }
  if (!line.empty()) HPDF_Page_ShowText(ch->page, line.c_str());
  if (after != 0) _setSize(ch, after);
  HPDF_Page_MoveTextPos(ch->page, 0, -kPdfLineStep);
  ch->baseline -= kPdfLineStep;
  HPDF_ResetError(ch->doc);
  return kStatusOk;
}

// The whole document into the device's file, which is opened without following a link and,
// when new, made readable by its owner only. 0, or 172 with the file as the incidents text.
Status _save(PdfChannel* ch, StrPair name) {
  const std::string path = plat::FileNameToPosix(StrView(name));
  bool ok = HPDF_SaveToStream(ch->doc) == HPDF_OK;
  int fd = -1;
  if (ok) {
    HPDF_ResetStream(ch->doc);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    ok = fd >= 0;
  }
  std::string chunk(kSaveChunk, '\0');
  while (ok) {
    HPDF_UINT32 size = kSaveChunk;
    HPDF_STATUS st = HPDF_ReadFromStream(ch->doc, reinterpret_cast<HPDF_BYTE*>(chunk.data()), &size);
    if (st != HPDF_OK && st != HPDF_STREAM_EOF) ok = false;
    for (uint32_t done = 0; ok && done < size;) {
      ssize_t n = ::write(fd, chunk.data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += static_cast<uint32_t>(n);
    }
    if (st == HPDF_STREAM_EOF || size == 0) break;
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok) return kStatusOk;
  ErrIncidentNote(kStatusDeviceIoError, name, false);
  return ErrSet(1, kModDevices, kStatusDeviceIoError, kStatusDeviceIoError);
}

void _free(PdfChannel* ch) {
  if (ch->doc != nullptr) HPDF_Free(ch->doc);
  *ch = PdfChannel{};
}

}  // namespace

// The sink ----------------------------------------------------------------------------------------

uint16_t PdfDevOpen(DeviceDesc* d, StrPair) {
  uint16_t n = 0;
  while (n < kPdfChannelCount && gChannels[n].busy) ++n;
  if (n == kPdfChannelCount) return ErrSet(1, kModDevices, kStatusOutOfMemory, kStatusOutOfMemory);
  PdfChannel* ch = &gChannels[n];
  ch->doc = HPDF_New(nullptr, nullptr);
  if (ch->doc == nullptr) return kDocumentFailed;
  ch->busy = true;
  HPDF_SetCompressionMode(ch->doc, HPDF_COMP_ALL);
  Status s = PdfNewPage(ch, false);
  if (s != kStatusOk) {
    // A device that does not open keeps no channel.
    _free(ch);
    if (s == kStatusFileNotFound) {
      // What is missing is the page image, not the document: the user is told its name, so
      // that the file to put in the folder is known.
      TmpScope scope;
      const std::string reason = std::string(StrView(MsgText(_lit(kPdfErrorPrefix)))) +
                                 std::string(StrView(MsgErrorName(s))) + ": " + kPdfHeaderImage;
      DevOpenReasonSet(StrPairOf(reason));
    }
    return s;
  }
  PdfSavePos(*d, ch);
  return n;
}

Status PdfDevWrite(DeviceDesc* d, StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  PdfChannel* ch = _channelOf(*d);
  if (ch == nullptr) return kStatusBadFileNumber;
  std::string_view t = StrView(text);
  // Under a report's own image the separator lines of "=" are left out.
  if (t.find('=') != std::string_view::npos && _reportImageSet() &&
      t.find_first_not_of("= ") == std::string_view::npos) {
    t = {};
  }
  float lead = 0;
  if (!t.empty() && _sizeOf(t.front()) != 0) {
    lead = _sizeOf(t.front());
    t.remove_prefix(1);
  }
  if (_deviceNewPage(*d, *ch)) {
    Status s = PdfNewPage(ch, true);
    if (s != kStatusOk) return s;
  }
  // After the new page, which starts at the default size: a line that opens a page keeps its own.
  if (lead != 0) _setSize(ch, lead);
  PdfSavePos(*d, ch);
  for (size_t at = t.find(kCrLf); at != std::string_view::npos; at = t.find(kCrLf)) {
    ch->pending.append(t.substr(0, at));
    Status s = _showLine(ch, std::move(ch->pending));
    ch->pending.clear();
    if (s != kStatusOk) return s;
    t.remove_prefix(at + 2);
  }
  ch->pending.append(t);
  return kStatusOk;
}

void PdfDevClose(DeviceDesc* d) {
  PdfChannel* ch = _channelOf(*d);
  if (ch == nullptr) return;
  if (ch->page != nullptr) HPDF_Page_EndText(ch->page);
  HPDF_ResetError(ch->doc);
  Status saved = _save(ch, d->name);
  _free(ch);
  // The next report looks for its own image.
  DynStrSet(kSlotRuntime, kImageEntry, kStrEmpty);
  if (saved != kStatusOk) {
    d->status = saved;
    return;
  }
  if (d->view) DevViewerOpen(kViewerPdf, d->name);
}

void PdfDevDiscard(DeviceDesc* d) {
  PdfChannel* ch = _channelOf(*d);
  if (ch == nullptr) return;
  _free(ch);
  DynStrSet(kSlotRuntime, kImageEntry, kStrEmpty);
}

// Installing ----------------------------------------------------------------------------------------

void PdfDevInstall() {
  gOutputDoors.devSinks[kDevSinkPdf] = DevSink{&PdfDevOpen, &PdfDevWrite, nullptr, &PdfDevClose, &PdfDevDiscard};
}

void PdfDevReset() {
  for (PdfChannel& ch : gChannels) _free(&ch);
}

}  // namespace rt

// Output devices: classification of device texts, the common write path with its accounting
// and printer codes, and the stream sink of files and printer ports.
#include "runtime/output/device.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/fname.h"
#include "platform/portmap.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/prnparm.h"

namespace rt {


namespace {

DevOpenFailure gLastFailure{};
// The reason of the open under way, as its sink gave it; empty: none given.
std::string gOpenReason;

}  // namespace

void DevSinksReset() {
  gOutputDoors.devSinks = {};
  gOutputDoors.devPrinterInstalled = nullptr;
  gLastFailure = DevOpenFailure{};
  gOpenReason.clear();
}

namespace {

constexpr char kOptionKeys[][4] = {"/LP", "/WD", "/ST", "/VW"};
constexpr char kModeNames[] = "ADMIN,PRNTOFILE";
constexpr uint16_t kModePrintToFile = 2;
constexpr char kYesNoCode[] = "0011";
constexpr char kCrLf[] = "\r\n";
// A stream that DevFinish closed before starting the viewer: DevClose has no stream to close.
constexpr uint16_t kChannelClosed = 0xFFFF;

// "ºÑñáéíóú" and the three size codes; on printers the letters become their code page 850
// bytes, elsewhere the size codes become blanks.
constexpr char kTranslateFrom[] = "\xBA\xD1\xF1\xE1\xE9\xED\xF3\xFA\x0E\x0F\x12";
constexpr char kTranslatePrinter[] = "\xA7\xA5\xA4\xA0\x82\xA1\xA2\xA3\x0E\x0F\x12";
constexpr char kTranslateOther[] = "\xBA\xD1\xF1\xE1\xE9\xED\xF3\xFA   ";
constexpr uint16_t kTranslateCount = 11;
// The printer control characters standing for parameters 0 to 9, in this order.
constexpr char kControlCodes[] = "\x0F\x12\x0E\x14\x10\x11\x1C\x1D\x1E\x1F";

const char* const kSinkNames[kDevSinkCount] = {"Screen", "Serial", "Pdf", "Spooler", "Gdi"};

// What the user is told of a device that does not open: this, its device part, ": ", the reason.
constexpr char kDevCannotOpen[] = "No se puede abrir el dispositivo ";
constexpr size_t kDevMessageMax = 1024;
constexpr char kDevNoFolder[] = "no existe la carpeta";
constexpr char kErrorPrefix[] = "0009";  // the text "Error " before a status's name
constexpr char kDevUnmapped[] = "el puerto no est\xE1 asignado; as\xEDgnelo en el fichero ";
// System failures of files and nodes in the user's words; others are given by their number.
struct SystemReason {
  int error;
  const char* text;
};
constexpr SystemReason kSystemReasons[] = {
    {ELOOP, "es un enlace simb\xF3lico"},
    {EACCES, "permiso denegado"},
    {EPERM, "permiso denegado"},
    {ENOENT, "no existe"},
    {EISDIR, "es una carpeta"},
    {EINVAL, "no es un fichero ni un dispositivo"},
    {EROFS, "el disco es de solo lectura"},
    {ENOSPC, "no queda espacio en el disco"},
    {EDQUOT, "no queda espacio en el disco"},
    {EBUSY, "est\xE1 en uso"},
    {EAGAIN, "est\xE1 en uso"},
    {ENOTTY, "no es un puerto serie"},
    {ENXIO, "no hay ning\xFAn dispositivo detr\xE1s"},
    {ENODEV, "no hay ning\xFAn dispositivo detr\xE1s"},
    {EIO, "el dispositivo no responde"},
    {EMFILE, "hay demasiados ficheros abiertos"},
    {ENFILE, "hay demasiados ficheros abiertos"},
    {ENAMETOOLONG, "el nombre es demasiado largo"},
};
constexpr char kSystemReasonOther[] = "error del sistema %d";
// Said when no viewer program starts for a report the user asked to see.
constexpr char kDevViewerMissing[] = "No se ha podido abrir un visor. El informe est\xE1 en el fichero ";

bool _printToFile() { return CmdOptionIn(kCmdMode, _lit(kModeNames)) == kModePrintToFile; }

bool _hasCodes(const DeviceDesc& d) { return (d.kind & kDevKindCodes) != 0; }
bool _isPdf(const DeviceDesc& d) { return (d.kind & kDevKindPdf) != 0; }
bool _isGdi(const DeviceDesc& d) { return d.kind == kDevGdiPrinter; }

// A sink that the build does not have yet: 148, noted "Devices <sink>".
Status _sinkMissing(uint16_t sink) {
  uint16_t m = TmpMark(kTmpCurrent);
  ErrIncidentNote(kStatusFeatureRemoved, StrConcat(_lit("Devices "), _lit(kSinkNames[sink])), true);
  TmpMark(m);
  return ErrSet(1, kModDevices, kStatusFeatureRemoved, kStatusFeatureRemoved);
}

// Which entry of gOutputDoors.devSinks serves a non-stream kind; kDevSinkCount for a stream.
uint16_t _sinkOf(const DeviceDesc& d) {
  if (d.kind & kDevKindScreen) return kDevSinkScreen;
  if (d.kind & kDevKindSerial) return kDevSinkSerial;
  if (d.kind & kDevKindPdf) return kDevSinkPdf;
  if (d.kind & kDevKindSpooler) return kDevSinkSpooler;
  if (_isGdi(d)) return kDevSinkGdi;
  return kDevSinkCount;
}

// The extension after the last '.' of the last path component; "" when none.
StrPair _extension(StrPair name) {
  for (uint16_t i = name.len; i > 0; --i) {
    char c = name.ptr[i - 1];
    if (c == '.') return StrMake(name.ptr + i, static_cast<uint16_t>(name.len - i));
    if (c == '\\' || c == '/') break;
  }
  return kStrEmpty;
}

bool _isIdentifier(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return false;
  for (uint16_t i = 0; i < name.len; ++i) {
    unsigned char c = static_cast<unsigned char>(name.ptr[i]);
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// How a stream kind found the file it writes to.
enum class StreamTarget : uint8_t {
  kOwnName,   // the device's own name
  kUnixFile,  // the one printer file of this platform
  kVariable,  // the string variable named after the device
  kMapped,    // the device-name map
};

// The file a stream kind opens: the Linux printer nodes and, under MODE=PRNTOFILE, every
// printer-codes device write to one file; a port name may be pointed elsewhere by its string
// variable or the port map. Temporary.
StrPair _streamFileName(const DeviceDesc& d, StreamTarget* how = nullptr) {
  StreamTarget target = StreamTarget::kOwnName;
  StrPair name = d.name;
  if (StrListFind(_lit(kDevUnixPortNames), name, ',') != 0 || (_hasCodes(d) && _printToFile())) {
    name = _lit(kDevUnixPortFile);
    target = StreamTarget::kUnixFile;
  }
  StrPair resolved = DevResolveName(name, d.kind);
  if (StrView(resolved) != StrView(name)) {
    target = StreamTarget::kVariable;
  } else {
    resolved = DevPortMap(name);
    if (StrView(resolved) != StrView(name)) target = StreamTarget::kMapped;
  }
  if (how != nullptr) *how = target;
  return resolved;
}

// Why a file did not open, in the user's words: the file named when it is not the device's
// own name. Temporary.
StrPair _fileReason(const DeviceDesc& d, StrPair file, int error) {
  // The file is made when missing, so a name that is not there is a folder that is not.
  StrPair phrase = error == ENOENT ? _lit(kDevNoFolder) : DevSystemReason(error);
  if (StrView(file) == StrView(d.name)) return phrase;
  return StrConcat(StrConcat(file, _lit(": ")), phrase);
}

Status _streamOpen(DeviceDesc* d) {
  StreamTarget how = StreamTarget::kOwnName;
  StrPair file = _streamFileName(*d, &how);
  if (StrIsStatus(file)) return StrStatus(file);
  if ((d->kind & kDevKindPort) && how == StreamTarget::kOwnName) {
    // A printer port that leads nowhere: written as a file of its own name, the report would
    // print nothing and look like success.
    DevOpenReasonSet(DevPortUnmappedReason());
    return kStatusDeviceTimeout;
  }
  // The administrator's map may name a printer node by a link (a udev name); nothing else is
  // reached through one.
  // Nothing reads a device's file back: it is written at its end, a page at a time.
  uint16_t options = kStreamPrivateAppendOnly;
  if (how == StreamTarget::kMapped) options |= kStreamPrivateDeviceLink;
  // Logs and outputs start empty, emptied in place; other files are written at their end.
  if ((d->kind & 0x3F) == kDevKindStream) {
    StrPair ext = StrCase(_extension(d->name), 0);
    if (StrView(ext) == "log" || StrView(ext) == "out") options |= kStreamPrivateEmpty;
  }
  int error = 0;
  uint16_t h = StreamOpenPrivate(file, options, &error);
  if (h >= kDevChannelFailed) {
    DevOpenReasonSet(_fileReason(*d, file, error));
    return h;
  }
  d->channel = h;
  d->opened = true;
  Status status = DevResetCodes(d);
  if (status != kStatusOk) {
    // A device that failed to open keeps nothing open.
    StreamClose(h);
    d->opened = false;
    d->channel = 0;
  }
  return status;
}

uint8_t _yesFirstLetter(char c) {
  StrPair letters = StrListItem(MsgText(_lit(kYesNoCode)), ',', 1);
  if (letters.len == 0) letters = StrListItem(MsgBuiltinText(_lit(kYesNoCode)), ',', 1);
  return std::memchr(letters.ptr, c, letters.len) != nullptr ? 1 : 0;
}

uint16_t _optionOrZero(int16_t value) { return value < 0 ? 0 : static_cast<uint16_t>(value); }

// A failed open: what the user is told, kept for the caller and noted in the incidents text.
void _failureNote(StrPair part, Status status) {
  TmpScope scope;
  std::string reason = gOpenReason;
  // Without a reason of its sink, the status by its name ("Error de Datos").
  if (reason.empty()) {
    reason = std::string(StrView(MsgText(kErrorPrefix))) + std::string(StrView(MsgErrorName(status)));
  }
  gOpenReason.clear();
  ++gLastFailure.count;
  gLastFailure.status = status;
  gLastFailure.device = StrView(part);
  gLastFailure.message = std::string(kDevCannotOpen) + gLastFailure.device + ": " + reason;
  if (gLastFailure.message.size() > kDevMessageMax) gLastFailure.message.resize(kDevMessageMax);
  ErrIncidentNote(status, StrPairOf(gLastFailure.message), true);
}

// The first byte of parameter n of the device's record; 0 when the parameter is empty.
uint16_t _paramByte(uint16_t n, uint16_t lpt) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair p = PrnParamGet(n, lpt);
  uint16_t value = !StrIsStatus(p) && p.len != 0 ? static_cast<uint8_t>(p.ptr[0]) : 0;
  TmpMark(m);
  return value;
}

}  // namespace

// Devices that do not open ----------------------------------------------------------------------

const DevOpenFailure& DevLastOpenFailure() { return gLastFailure; }

void DevOpenReasonSet(StrPair reason) {
  gOpenReason = StrIsStatus(reason) ? std::string() : std::string(StrView(reason));
}

bool DevRefusalTell(uint32_t before, StrPair deviceText, Status status) {
  if (gLastFailure.count == before || status != gLastFailure.status || StrIsStatus(deviceText)) return false;
  TmpScope scope;
  StrPair part = DevTextName(deviceText);
  // A device of the report's own (a DEVICE statement inside it) that failed is not this one.
  const bool refused = !StrIsStatus(part) && StrView(part) == gLastFailure.device;
  if (refused) {
    const std::string message = gLastFailure.message;
    MsgBox(StrPairOf(message), kStrEmpty, kMsgBoxWarning);
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
  }
  return refused;
}

void DevViewerOpen(uint16_t viewer, StrPair file) {
  if (StrIsStatus(file) || SysDocumentOpen(viewer, file) == 0) return;
  // The file stays where it was written: the user is told its whole name, to open it by hand.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(plat::FileNameToPosix(StrView(file)), ec);
  const std::string message = kDevViewerMissing + (ec ? plat::FileNameToPosix(StrView(file)) : path.string());
  MsgBox(StrPairOf(message), kStrEmpty, kMsgBoxInfo);
}

StrPair DevSystemReason(int error) {
  for (const SystemReason& r : kSystemReasons) {
    if (r.error == error) return _lit(r.text);
  }
  return StrFormat(64, _lit(kSystemReasonOther), {error});
}

StrPair DevPortUnmappedReason() { return TmpPush(StrPairOf(kDevUnmapped + plat::PortMapFile())); }

// Device texts and names ----------------------------------------------------------------------

StrPair DevTextName(StrPair deviceText) {
  if (StrIsStatus(deviceText)) return deviceText;
  uint16_t cut = deviceText.len;
  for (const char* key : kOptionKeys) {
    uint16_t at = StrFind(deviceText, _lit(key), kQuotePlain);
    if (at != kNotFound && at < cut) cut = at;
  }
  return StrTrim(StrMake(deviceText.ptr, cut), kTrimBoth);
}

int16_t DevOptionInt(StrPair deviceText, StrPair key, int16_t def) {
  if (StrParamFind(deviceText, key, 0) == kNotFound2) return def;
  uint16_t m = TmpMark(kTmpCurrent);
  int16_t value = StrToInt(StrParamValue(deviceText, key, 0));
  TmpMark(m);
  return value;
}

uint8_t DevViewFlag(StrPair value) {
  if (StrIsStatus(value)) return 0;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair trimmed = StrTrim(value, kTrimBoth);
  uint8_t yes = trimmed.len != 0 ? _yesFirstLetter(trimmed.ptr[0]) : 0;
  TmpMark(m);
  return yes;
}

StrPair DevResolveName(StrPair name, uint16_t kind) {
  if (StrIsStatus(name)) return name;
  bool ask = (kind & 0xFF) == 0 || (kind & (kDevKindPort | kDevKindSerial)) != 0;
  // Only the variable named after the device is read: a name that is no identifier is never
  // turned into an expression, so a device name cannot run code.
  if (!ask || !_isIdentifier(name)) return name;
  StrPair varName = StrConcat(name, _lit("$"));
  if (StrIsStatus(varName)) return name;
  VarRef ref = VarFind(varName);
  if (ref.kind != kVarKindStr || ref.index == kVarNoIndex) return name;
  StrPair value = VarStrGet(ref.index);
  if (StrIsStatus(value) || value.len == 0) return name;
  return StrCopy(value);
}

StrPair DevPortMap(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return name;
  plat::PortTarget t = plat::PortMapFind(StrView(name));
  if (t.kind != plat::PortTargetKind::kPath || t.target.size() >= kStreamNameMax) return name;
  return TmpPush(StrPairOf(t.target));
}

uint8_t DevClassify(StrPair name) {
  if (StrIsStatus(name)) name = kStrEmpty;
  uint8_t kind = kDevKindStream;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair firstWord = StrListItem(StrTrim(name, kTrimBoth), ' ', 1);
  if (name.len == 0 || StrView(firstWord) == "CON") {
    kind = kDevKindScreen;
  } else {
    // Port names end in their number; every byte that sorts below ':' as a signed character
    // (digits, blanks, punctuation and the bytes from 0x80) is taken off.
    uint16_t end = name.len;
    while (end > 0 && static_cast<signed char>(name.ptr[end - 1]) < ':') --end;
    std::string_view stem(name.ptr, end);
    std::string_view whole = StrView(name);
    if (stem == "LPT" || stem == "lp" || stem == "usb") {
      kind = kDevKindStream | kDevKindPort | kDevKindCodes;
    } else if (whole.size() >= 5 && whole.substr(0, 3) == "COM" && whole[4] == ':') {
      kind = _printToFile() ? (kDevKindStream | kDevKindCodes) : (kDevKindSerial | kDevKindCodes);
    } else if (StrView(StrCase(_extension(name), 1)) == "PDF") {
      kind = kDevKindPdf;
    }
  }
  // A port that the device-name map sends to a printer is that printer's raw device, as a
  // captured port is, whether or not names may reach installed printers.
  if ((kind & kDevKindStream) && plat::PortMapFind(StrView(name)).kind == plat::PortTargetKind::kPrinter) {
    kind = static_cast<uint8_t>((kind & ~(kDevKindStream | kDevKindSpooler)) | kDevKindSpooler);
  }
  if ((VarSysGet(kSysSysCompat) & kDevSysCompatPrinters) && (kind & kDevKindStream) && !(kind & kDevKindSerial)) {
    if (StrView(name) == "WINPRN") {
      kind = 0;
    } else if (gOutputDoors.devPrinterInstalled != nullptr && gOutputDoors.devPrinterInstalled(DevResolveName(name, 0))) {
      kind = static_cast<uint8_t>((kind & ~(kDevKindStream | kDevKindSpooler)) | kDevKindSpooler);
    }
  }
  TmpMark(m);
  return static_cast<uint8_t>(kind | kDevKindClassified);
}

// Opening and closing -------------------------------------------------------------------------

Status DevOpenByKind(DeviceDesc* d) {
  d->channel = 0;
  d->status = kStatusOk;
  d->opened = false;
  Status status = kStatusOk;
  uint16_t m = TmpMark(kTmpCurrent);
  uint16_t sink = _sinkOf(*d);
  if (d->kind & kDevKindStream) {
    status = _streamOpen(d);
  } else if (sink < kDevSinkCount) {
    if (gOutputDoors.devSinks[sink].open == nullptr) {
      status = _sinkMissing(sink);
    } else {
      StrPair target = (sink == kDevSinkSpooler) ? DevResolveName(d->name, d->kind) : d->name;
      uint16_t channel = gOutputDoors.devSinks[sink].open(d, target);
      // Serial slots are 0 to 3 and PDF channels 0 to 7; anything from 128 is a status.
      // The printer documents have no channel: anything but 0 is their status (122 included).
      const bool noChannel = sink == kDevSinkSpooler || sink == kDevSinkGdi;
      if (channel >= kDevChannelFailed || (sink == kDevSinkSerial && channel > kStatusQuiet) || (noChannel && channel != 0)) {
        status = channel;
      } else {
        d->channel = channel;
        d->opened = true;
      }
    }
  }
  TmpMark(m);
  d->status = status;
  DevVarsSync(d, false);
  return status;
}

DeviceDesc DevOpen(StrPair deviceText) {
  DeviceDesc d{};
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair part = DevTextName(deviceText);
  if (StrIsStatus(part)) {
    d.status = StrStatus(part);
    TmpMark(m);
    return d;
  }
  if (part.len == 0) part = _lit("CON");
  d.kind = DevClassify(part);
  d.lptNumber = StrListFind(_lit(kDevLptNames), part, ',');
  d.page = d.line = d.column = 1;
  d.view = DevViewFlag(StrParamValue(deviceText, _lit("VW"), 0));
  d.lineStep = _optionOrZero(DevOptionInt(deviceText, _lit("ST"), 1));
  d.linesPerPage = _optionOrZero(DevOptionInt(deviceText, _lit("LP"), static_cast<int16_t>(_paramByte(kPrnParamLines, d.lptNumber))));
  d.width = _optionOrZero(DevOptionInt(deviceText, _lit("WD"), static_cast<int16_t>(_paramByte(kPrnParamWidth, d.lptNumber))));
  d.name = part;
  gOpenReason.clear();
  Status status = DevOpenByKind(&d);
  // A cancel (the print dialog closed) is the user's choice, not a device that failed.
  if (status != kStatusOk && status != kStatusCancelled) _failureNote(part, status);
  if (status == kStatusOk) {
    void* block = MemAlloc(kModDevices, part.len);
    if (block == nullptr) {
      DevClose(&d);
      d.status = kStatusOutOfMemory;
    } else {
      std::memcpy(block, part.ptr, part.len);
      d.name = StrPair{static_cast<const char*>(block), part.len};
    }
  }
  if (!d.opened) d.name = kStrEmpty;
  TmpMark(m);
  return d;
}

Status DevFinish(DeviceDesc* d) {
  if (!d->opened) return d->status;
  uint16_t m = TmpMark(kTmpCurrent);
  Status status = kStatusOk;
  if (_hasCodes(*d)) status = DevSinkWrite(d, PrnParamGet(1, d->lptNumber));
  uint16_t sink = _sinkOf(*d);
  if (sink == kDevSinkScreen && gOutputDoors.devSinks[sink].finish != nullptr) {
    status = gOutputDoors.devSinks[sink].finish(d);
  }
  // A printer document ends here, so that a printer refusing it fails the run.
  if ((sink == kDevSinkSpooler || sink == kDevSinkGdi) && gOutputDoors.devSinks[sink].finish != nullptr &&
      status == kStatusOk) {
    status = gOutputDoors.devSinks[sink].finish(d);
  }
  if ((d->kind & (kDevKindStream | kDevKindPort)) == kDevKindStream && d->view && d->channel != kChannelClosed) {
    // The viewer must see the whole file: the stream is ended (its reset codes written) and
    // closed before the viewer starts, and the viewer gets the file as one argument, no shell.
    DevResetCodes(d);
    // The last buffered page reaches the file only here: a disk that cannot take it fails the
    // output, and the viewer is not started on a file that lacks it.
    const Status closed = StreamClose(d->channel);
    d->channel = kChannelClosed;
    if (closed != kStatusOk) {
      if (status == kStatusOk) status = d->status = kStreamFailed;
      TmpMark(m);
      return status;
    }
    DevViewerOpen(kViewerText, _streamFileName(*d));
  }
  TmpMark(m);
  return status;
}

Status DevClose(DeviceDesc* d) {
  if (!d->opened) return kStatusOk;
  uint16_t m = TmpMark(kTmpCurrent);
  bool streamOpen = (d->kind & kDevKindStream) && d->channel != kChannelClosed;
  Status status = streamOpen || !(d->kind & kDevKindStream) ? DevResetCodes(d) : kStatusOk;
  TmpMark(m);
  uint16_t sink = _sinkOf(*d);
  if (d->kind & kDevKindStream) {
    // What is still buffered is written now; if it cannot be, the output failed as a failed
    // write does.
    if (streamOpen && StreamClose(d->channel) != kStatusOk && status == kStatusOk) status = d->status = kStreamFailed;
  } else if (sink < kDevSinkCount && gOutputDoors.devSinks[sink].close != nullptr) {
    // A sink that cannot finish its output on closing (a document that cannot be saved) leaves
    // its status in the descriptor, and the close answers it.
    const Status before = d->status;
    d->status = kStatusOk;
    gOutputDoors.devSinks[sink].close(d);
    if (d->status != kStatusOk && status == kStatusOk) status = d->status;
    if (d->status == kStatusOk) d->status = before;
  }
  if (d->name.len != 0) MemFree(kModDevices, const_cast<char*>(d->name.ptr));
  d->name = kStrEmpty;
  d->opened = false;
  return status;
}

Status DevAbandon(DeviceDesc* d) {
  if (!d->opened) return kStatusOk;
  const uint16_t sink = _sinkOf(*d);
  Status status = kStatusOk;
  if (d->kind & kDevKindStream) {
    if (d->channel != kChannelClosed) {
      // A printer node gets its reset codes; what a file received is taken back with them.
      uint16_t m = TmpMark(kTmpCurrent);
      DevResetCodes(d);
      TmpMark(m);
      status = StreamCloseUndone(d->channel);
    }
  } else if (sink < kDevSinkCount && gOutputDoors.devSinks[sink].discard != nullptr) {
    gOutputDoors.devSinks[sink].discard(d);
  } else {
    return DevClose(d);
  }
  if (d->name.len != 0) MemFree(kModDevices, const_cast<char*>(d->name.ptr));
  d->name = kStrEmpty;
  d->opened = false;
  return status;
}

// Writing -------------------------------------------------------------------------------------

Status DevSinkWrite(DeviceDesc* d, StrPair text) {
  if (StrIsStatus(text)) return d->status = StrStatus(text);
  if (!d->opened) return d->status = kStatusBadFileNumber;
  Status status = kStatusOk;
  uint16_t sink = _sinkOf(*d);
  if (sink < kDevSinkCount) {
    status = gOutputDoors.devSinks[sink].write == nullptr ? _sinkMissing(sink) : gOutputDoors.devSinks[sink].write(d, text);
  } else if (text.len != 0) {
    // Nothing to write is no failure; a short write is one, whatever reached the file.
    // The stream answers the byte count or 0xFFFF, so a text of 0xFFFF bytes goes in two parts
    // lest its failure read as its length.
    uint16_t first = text.len == kStreamFailed ? static_cast<uint16_t>(text.len - 1) : text.len;
    bool written = d->channel != kChannelClosed &&
                   StreamWrite(d->channel, kStreamAtEnd, text.ptr, first) == first &&
                   (first == text.len || StreamWrite(d->channel, kStreamAtEnd, text.ptr + first, 1) == 1);
    status = written ? kStatusOk : kStreamFailed;
  }
  return d->status = status;
}

StrPair DevTranslate(const DeviceDesc& d, StrPair text) {
  if (StrIsStatus(text) || _isPdf(d) || text.len == 0) return text;
  // Every byte of every line passes here: the translation is one look-up per byte, and a text
  // with nothing to change is answered as it is.
  struct Map {
    std::array<unsigned char, 256> to{};
    std::array<bool, 256> changes{};
  };
  static const std::array<Map, 2> kMaps = [] {
    std::array<Map, 2> maps;
    for (int codes = 0; codes < 2; ++codes) {
      const char* to = codes ? kTranslatePrinter : kTranslateOther;
      for (int b = 0; b < 256; ++b) maps[codes].to[b] = static_cast<unsigned char>(b);
      for (uint16_t k = 0; k < kTranslateCount; ++k) {
        const unsigned char from = static_cast<unsigned char>(kTranslateFrom[k]);
        maps[codes].to[from] = static_cast<unsigned char>(to[k]);
        maps[codes].changes[from] = to[k] != kTranslateFrom[k];
      }
    }
    return maps;
  }();
  const Map& map = kMaps[_hasCodes(d) ? 1 : 0];
  uint16_t first = 0;
  while (first < text.len && !map.changes[static_cast<unsigned char>(text.ptr[first])]) ++first;
  if (first == text.len) return text;
  StrPair out = TmpPush(text);
  if (StrIsStatus(out)) return out;
  char* bytes = const_cast<char*>(out.ptr);
  for (uint16_t i = first; i < out.len; ++i) bytes[i] = static_cast<char>(map.to[static_cast<unsigned char>(bytes[i])]);
  return out;
}

StrPair DevExpandCodes(const DeviceDesc& d, StrPair text) {
  if (StrIsStatus(text) || _isPdf(d)) return text;
  // Every piece of every line passes here and hardly any holds a code: one look-up per byte.
  static const std::array<bool, 256> kIsCode = [] {
    std::array<bool, 256> codes{};
    for (const char* c = kControlCodes; *c != '\0'; ++c) codes[static_cast<unsigned char>(*c)] = true;
    return codes;
  }();
  uint16_t first = 0;
  while (first < text.len && !kIsCode[static_cast<unsigned char>(text.ptr[first])]) ++first;
  if (first == text.len) return text;
  std::string out;
  out.reserve(text.len);
  for (uint16_t i = 0; i < text.len; ++i) {
    const void* at = std::memchr(kControlCodes, text.ptr[i], sizeof kControlCodes - 1);
    if (at == nullptr) {
      out += text.ptr[i];
    } else if (_hasCodes(d)) {
      TmpScope scope;
      out += StrView(PrnParamGet(static_cast<uint16_t>(static_cast<const char*>(at) - kControlCodes), d.lptNumber));
    }
  }
  return TmpPush(StrPairOf(out));
}

bool DevLineOverflow(const DeviceDesc& d, uint16_t length) {
  // A text that starts on the last column splits there too: only one of its characters fits.
  return d.width != 0 && d.column <= d.width && static_cast<uint32_t>(d.column) + length - 1 > d.width;
}

void DevNewLine(DeviceDesc* d) {
  ++d->line;
  d->column = 1;
  if (d->linesPerPage != 0 && d->line > d->linesPerPage) {
    ++d->page;
    d->line = 1;
    // A file receives its output a page at a time; a page that cannot be written stops the
    // output here rather than at the close.
    if ((d->kind & kDevKindStream) && d->opened && d->channel != kChannelClosed && d->status == kStatusOk &&
        StreamFlush(d->channel) != kStatusOk) {
      d->status = kStreamFailed;
    }
  }
}

void DevAccount(DeviceDesc* d, StrPair text) {
  if (StrIsStatus(text) || text.len == 0) return;
  uint16_t crlf = StrFind(text, _lit(kCrLf), kQuotePlain);
  if (crlf != kNotFound) {
    DevAccount(d, StrMake(text.ptr, crlf));
    DevNewLine(d);
    DevAccount(d, StrMake(text.ptr + crlf + 2, static_cast<uint16_t>(text.len - crlf - 2)));
  } else if (DevLineOverflow(*d, text.len)) {
    uint16_t from = static_cast<uint16_t>(d->width - d->column + 1);
    DevNewLine(d);
    DevAccount(d, StrMake(text.ptr + from, static_cast<uint16_t>(text.len - from)));
  } else {
    d->column = static_cast<uint16_t>(d->column + text.len);
  }
  // Every device ends a full line by itself.
  if (d->width != 0 && d->column > d->width) DevWrite(d, _lit(kCrLf));
}

void DevVarsSync(DeviceDesc* d, bool take) {
  if (take) {
    d->linesPerPage = _optionOrZero(VarSysGet(kSysDevHig));
    d->width = _optionOrZero(VarSysGet(kSysDevWid));
  }
  // Mirrored after every write: a variable that already holds its value is left alone, so that
  // the variable store does not count a change that is none.
  auto mirror = [](uint16_t n, int16_t value) {
    if (VarSysGet(n) != value) VarSysSet(n, value);
  };
  mirror(kSysDevHig, static_cast<int16_t>(d->linesPerPage));
  mirror(kSysDevWid, static_cast<int16_t>(d->width));
  // The 16-bit variable shows at most 32,767: a longer unpaged output stays there rather than
  // turning negative.
  mirror(kSysDevLin, static_cast<int16_t>(d->line > 0x7FFF ? 0x7FFF : d->line));
  mirror(kSysDevPos, static_cast<int16_t>(d->column));
  mirror(kSysDevPag, static_cast<int16_t>(d->page));
}

Status DevWrite(DeviceDesc* d, StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  uint16_t crlf = StrFind(text, _lit(kCrLf), kQuotePlain);
  uint16_t n = crlf == kNotFound ? text.len : crlf;
  if (DevLineOverflow(*d, n)) {
    uint16_t first = static_cast<uint16_t>(d->width - d->column + 1);
    Status status = DevWrite(d, StrMake(text.ptr, first));
    if (status != kStatusOk) return status;
    return DevWrite(d, StrMake(text.ptr + first, static_cast<uint16_t>(text.len - first)));
  }
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair translated = DevTranslate(*d, text);
  // Only a serial write is timed.
  const bool serial = (d->kind & kDevKindSerial) != 0;
  const int64_t started = serial ? plat::ClockMonotonicMs() : 0;
  Status status = DevSinkWrite(d, DevExpandCodes(*d, translated));
  if (status == kStatusOk) {
    DevAccount(d, translated);
    DevVarsSync(d, false);
    status = d->status;
    if (status == kStatusOk && serial && plat::ClockMonotonicMs() - started > kDevSerialTimeoutMs) {
      ErrIncidentNote(kStatusDeviceTimeout, d->name, true);
      status = d->status = ErrSet(1, kModDevices, kStatusDeviceTimeout, kStatusDeviceTimeout);
    }
  }
  TmpMark(m);
  return status;
}

Status DevMoveTo(DeviceDesc* d, int16_t line, int16_t column) { return DevMoveToRow(d, line, column); }

Status DevMoveToRow(DeviceDesc* d, int32_t line, int16_t column) {
  // The line counter of a paged device never reaches 0 (nor a negative line): such a target
  // is the first line, or the loop below would write line ends for ever.
  if (d->linesPerPage != 0 && line < 1) line = 1;
  if (d->linesPerPage != 0 && line > d->linesPerPage) {
    return DevMoveToRow(d, line - d->linesPerPage, static_cast<int16_t>(d->width));
  }
  if (d->width != 0 && column > d->width) {
    return DevMoveToRow(d, static_cast<int32_t>(d->line + 1), static_cast<int16_t>(column - d->width));
  }
  if (column <= 0) return d->status;
  auto behind = [&] {
    const int64_t current = d->line;
    return column < d->column || (d->linesPerPage != 0 && line != current) ||
           (d->linesPerPage == 0 && line > current);
  };
  while (d->status == kStatusOk && behind()) {
    if (DevWrite(d, _lit(kCrLf)) != kStatusOk) break;
  }
  if (d->status == kStatusOk && column > d->column) {
    uint16_t m = TmpMark(kTmpCurrent);
    DevWrite(d, StrRepeat(_lit(" "), static_cast<uint16_t>(column - d->column)));
    TmpMark(m);
  }
  return d->status;
}

Status DevResetCodes(DeviceDesc* d) {
  if (!_hasCodes(*d)) return kStatusOk;
  Status status = kStatusOk;
  for (uint16_t n = 1; n < kPrnCodeCount && status == kStatusOk; n += 2) {
    uint16_t m = TmpMark(kTmpCurrent);
    status = DevSinkWrite(d, PrnParamGet(n, d->lptNumber));
    TmpMark(m);
  }
  return status;
}

}  // namespace rt

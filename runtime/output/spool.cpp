// The raw printer sink over the platform's print jobs: which printer a name leads to, the one
// open document and its failures.
#include "runtime/output/spool.h"

#include <algorithm>
#include <string>

#include "platform/portmap.h"
#include "platform/printer.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/output/device.h"
#include "runtime/output/outputdoors.h"

namespace rt {

namespace {

// Why the document did not start, in the user's words.
constexpr char kSpoolBusy[] = "ya se est\xE1 imprimiendo otro documento";
constexpr char kSpoolNoDefault[] = "no hay impresora predeterminada";
constexpr char kSpoolNoPrinter[] = "la impresora ";
constexpr char kSpoolNoPrinterEnd[] = " no existe o no responde";

struct SpoolDoc {
  plat::PrinterJob job;
  bool open = false;    // the sink belongs to a device until it closes
  bool broken = false;  // the printer refused the document or a write failed
  bool ended = false;   // the run's finish ended the document and the printer took it
  int lastJob = 0;
};

SpoolDoc& _doc() {
  // Destroyed at exit, which cancels a job that was never ended.
  static SpoolDoc doc;
  return doc;
}

// The printer a device name leads to: a port that the map sends to CUPS, else the name itself.
std::string _destination(StrPair name) {
  std::string_view n = StrView(name);
  plat::PortTarget t = plat::PortMapFind(n);
  if (t.kind == plat::PortTargetKind::kPrinter) return t.target;
  return std::string(n);
}

Status _fail(Status status, StrPair note) {
  if (note.len != 0) {
    TmpScope scope;
    ErrIncidentNote(status, note, true);
  }
  return ErrSet(1, kModDevices, status, status);
}

uint16_t _sinkOpen(DeviceDesc*, StrPair resolvedName) {
  TmpScope scope;
  Status status = SpoolDevOpen(resolvedName, DynStrGet(kSlotIdentity, kIdentTitle));
  return status;
}

Status _sinkWrite(DeviceDesc*, StrPair text) { return SpoolDevWrite(text); }
// The close's reset codes are sent before the document ends, where the close would have put
// them; the close's own copy then finds the document ended and is not sent again.
Status _sinkFinish(DeviceDesc* d) {
  Status status = DevResetCodes(d);
  return status != kStatusOk ? status : SpoolDevFinish();
}
void _sinkClose(DeviceDesc*) { SpoolDevClose(); }
bool _installed(StrPair name) { return SpoolPrinterCheck(name) == kStatusOk; }

}  // namespace

Status SpoolPrinterCheck(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return kStatusDataError;
  return plat::PrinterExists(_destination(name)) ? kStatusOk : kStatusDataError;
}

Status SpoolDevOpen(StrPair printer, StrPair document) {
  if (StrIsStatus(printer)) return StrStatus(printer);
  SpoolDoc& doc = _doc();
  // The sink has no handle of its own per device: a second document would take over the
  // first one's output and leave its job open at the printer.
  if (doc.open) {
    DevOpenReasonSet(_lit(kSpoolBusy));
    return _fail(kStatusDataOutBound, printer);
  }
  std::string dest = _destination(printer);
  if (dest.empty()) {
    dest = plat::PrinterDefault();
    if (dest.empty()) {
      DevOpenReasonSet(_lit(kSpoolNoDefault));
      return _fail(kStatusInternal, kStrEmpty);
    }
  }
  std::string title = StrIsStatus(document) ? std::string() : std::string(StrView(document));
  plat::PrinterError e = doc.job.Start(dest, title, plat::kPrinterFormatRaw);
  if (e == plat::PrinterError::kNoDestination) {
    const std::string reason = kSpoolNoPrinter + dest + kSpoolNoPrinterEnd;
    DevOpenReasonSet(StrPair{reason.data(), static_cast<uint16_t>(std::min<size_t>(reason.size(), 0xFFFF))});
    return _fail(kStatusDataError, printer);
  }
  doc.open = true;
  doc.ended = false;
  doc.broken = e != plat::PrinterError::kOk;
  doc.lastJob = doc.job.jobId();
  return kStatusOk;
}

Status SpoolDevWrite(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  SpoolDoc& doc = _doc();
  if (doc.open && doc.ended) return kStatusOk;
  if (text.len == 0 && doc.open && !doc.broken) return kStatusOk;
  if (!doc.open || doc.broken || !doc.job.Write(text.ptr, text.len)) {
    doc.broken = true;
    return ErrSet(1, kModDevices, kStatusDeviceIoError, kStatusDeviceIoError);
  }
  return kStatusOk;
}

Status SpoolDevFinish() {
  SpoolDoc& doc = _doc();
  if (!doc.open) return kStatusOk;
  if (doc.broken) return ErrSet(1, kModDevices, kStatusDeviceIoError, kStatusDeviceIoError);
  if (doc.ended || !doc.job.open()) return kStatusOk;
  if (doc.job.Finish() != plat::PrinterError::kOk) {
    doc.broken = true;
    return ErrSet(1, kModDevices, kStatusDeviceIoError, kStatusDeviceIoError);
  }
  doc.ended = true;
  return kStatusOk;
}

void SpoolDevClose() {
  SpoolDoc& doc = _doc();
  if (!doc.open) return;
  // A run that ended without its finish still ends its document, as the printer got it.
  if (!doc.broken && doc.job.open() && doc.job.Finish() != plat::PrinterError::kOk) {
    ErrSet(1, kModDevices, kStatusDeviceIoError, kStatusDeviceIoError);
  }
  doc.job.Cancel();
  doc.open = false;
  doc.broken = false;
  doc.ended = false;
}

bool SpoolDevBusy() { return _doc().open; }

int SpoolLastJob() { return _doc().lastJob; }

void SpoolInstall() {
  gOutputDoors.devSinks[kDevSinkSpooler] = DevSink{&_sinkOpen, &_sinkWrite, &_sinkFinish, &_sinkClose, nullptr};
  gOutputDoors.devPrinterInstalled = &_installed;
}

void SpoolReset() {
  SpoolDoc& doc = _doc();
  doc.job.Cancel();
  doc.open = false;
  doc.broken = false;
  doc.ended = false;
  doc.lastJob = 0;
}

}  // namespace rt

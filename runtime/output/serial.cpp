// Serial ports and the barcode scanner: the port slots over the platform's termios lines, the
// serial device sink, the poll timer and the delivery of scanned codes into screens.
#include "runtime/output/serial.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "platform/clock.h"
#include "platform/serialport.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/output/device.h"
#include "runtime/output/outputdoors.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

struct SerialPortSlot {
  int fd = -1;              // free while -1
  plat::Hwnd pollWindow{};  // the window the poll timer runs on; null: not polled
  uint64_t errorsSeen = 0;  // the line's receive-error count at the last poll
  std::string name;         // the port name, for incidents
};

std::array<SerialPortSlot, kSerialSlotCount> gSlots{};

constexpr uint16_t kSerialFailed = 0xFFFF;
// Reasons of ports that do not open, in the user's words.
constexpr char kSerialNoSlot[] = "los cuatro puertos serie est\xE1n abiertos";
constexpr char kSerialNoSettings[] = "falta la configuraci\xF3n de la l\xEDnea (velocidad, paridad, bits)";
constexpr char kSerialSettingsRefused[] = "la l\xEDnea no admite la configuraci\xF3n ";
constexpr char kScanVar[] = "_SCAN$";
constexpr char kScanCheck[] = "CHKSCAN";

bool _open(uint16_t slot) { return slot < kSerialSlotCount && gSlots[slot].fd >= 0; }

// A failure noted with its text (a port name or port text) and recorded under "Devices".
Status _fail(Status status, StrPair text) {
  TmpScope scope;
  ErrIncidentNote(status, text, true);
  return ErrSet(1, kModDevices, status, status);
}

// The device node of a port name "COMn:": the device-name map's answer; empty when it has
// none. No node is guessed: a /dev/ttyS node is there on most machines whether or not a line
// is behind it, and writing to it would look like printing.
std::string _portNode(StrPair name) {
  TmpScope scope;
  StrPair target = DevPortMap(name);
  std::string node;
  if (!StrIsStatus(target) && StrView(target) != StrView(name)) node = std::string(StrView(target));
  return node;
}

// Why a port did not open, for the device that was opening it: its node and the system's reason.
void _nodeReason(const std::string& node, StrPair phrase) {
  TmpScope scope;
  DevOpenReasonSet(StrPairOf(node + ": " + std::string(StrView(phrase))));
}

void _settingsReason(uint32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) {
  const std::string settings = std::to_string(baud) + "," + std::string(parity != '\0' ? 1 : 0, parity) + "," +
                               std::to_string(dataBits) + "," + std::to_string(stopBits);
  DevOpenReasonSet(StrPairOf(kSerialSettingsRefused + settings));
}

// The leading digits of a text as a number; 0 when there are none or too many.
uint32_t _number(StrPair text) {
  std::string_view v = StrView(text);
  size_t at = v.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(v.data() + at, v.data() + v.size(), value);
  (void)end;
  return ec == std::errc() ? value : 0;
}

char _firstUpper(StrPair item) {
  if (StrIsStatus(item) || item.len == 0) return '\0';
  char c = item.ptr[0];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void _stopPoll(uint16_t slot) {
  SerialPortSlot& s = gSlots[slot];
  if (s.pollWindow && plat::IsWindow(s.pollWindow)) plat::KillTimer(s.pollWindow, kSerialTimerIdBase + slot);
  s.pollWindow = plat::Hwnd{};
}

}  // namespace

// Ports ---------------------------------------------------------------------------------------

uint16_t SerialOpen(StrPair name, uint32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
  uint16_t slot = 0;
  while (slot < kSerialSlotCount && gSlots[slot].fd >= 0) ++slot;
  if (slot == kSerialSlotCount) {
    DevOpenReasonSet(_lit(kSerialNoSlot));
    return kSerialFailed;
  }
  // A letter that names no parity is refused like any other setting the line cannot take.
  if (parity != 'E' && parity != 'M' && parity != 'N' && parity != 'O' && parity != 'S') {
    _settingsReason(baud, parity, dataBits, stopBits);
    return kSerialFailed;
  }
  plat::SerialSettings settings;
  settings.baud = baud;
  settings.dataBits = dataBits;
  settings.parity = static_cast<plat::SerialParity>(parity);
  settings.stopBits = stopBits;
  const std::string node = _portNode(name);
  if (node.empty()) {
    DevOpenReasonSet(DevPortUnmappedReason());
    return _fail(kStatusDeviceTimeout, name);
  }
  int fd = -1;
  int error = 0;
  switch (plat::SerialPortOpen(node, settings, &fd, &error)) {
    case plat::SerialOpenResult::kOk:
      break;
    case plat::SerialOpenResult::kUnavailable:
      _nodeReason(node, DevSystemReason(error));
      return _fail(kStatusDeviceTimeout, name);
    case plat::SerialOpenResult::kRefused:
      // A terminal that will not take the settings asked refuses them; anything else is no port.
      if (error == EINVAL) {
        _settingsReason(baud, parity, dataBits, stopBits);
      } else {
        _nodeReason(node, DevSystemReason(error));
      }
      return kSerialFailed;
  }
  gSlots[slot] = SerialPortSlot{fd, plat::Hwnd{}, plat::SerialPortQuery(fd).errors, std::string(StrView(name))};
  return slot;
}

uint16_t SerialOpenText(StrPair text) {
  if (StrIsStatus(text)) return kSerialFailed;
  uint16_t colon = StrFindChar(text, ':', kQuotePlain);
  if (colon == kNotFound || colon + 1u >= text.len) {
    DevOpenReasonSet(_lit(kSerialNoSettings));
    return kSerialFailed;
  }
  TmpScope scope;
  StrPair name = StrMake(text.ptr, static_cast<uint16_t>(colon + 1));
  StrPair settings = StrMake(text.ptr + colon + 1, static_cast<uint16_t>(text.len - colon - 1));
  // baud rate, parity letter, data bits, stop bits
  const uint32_t baud = _number(StrListItem(settings, ',', 1));
  const char parity = _firstUpper(StrTrim(StrListItem(settings, ',', 2), kTrimBoth));
  StrPair bitsItem = StrTrim(StrListItem(settings, ',', 3), kTrimBoth);
  const uint8_t bits = (!StrIsStatus(bitsItem) && bitsItem.len != 0 && bitsItem.ptr[0] >= '0' && bitsItem.ptr[0] <= '9')
                           ? static_cast<uint8_t>(bitsItem.ptr[0] - '0')
                           : 0;
  StrPair stopItem = StrTrim(StrListItem(settings, ',', 4), kTrimBoth);
  const uint8_t stops = (!StrIsStatus(stopItem) && stopItem.len != 0 && stopItem.ptr[0] == '2') ? 2 : 1;
  uint16_t slot = SerialOpen(name, baud, bits, parity, stops);
  return slot;
}

bool SerialIsOpen(uint16_t slot) { return _open(slot); }

Status SerialClose(uint16_t slot) {
  if (!_open(slot)) return kSerialFailed;
  _stopPoll(slot);
  plat::SerialPortClose(gSlots[slot].fd);
  gSlots[slot] = SerialPortSlot{};
  return kStatusOk;
}

Status SerialWrite(uint16_t slot, StrPair text) {
  if (!_open(slot)) return kSerialFailed;
  if (StrIsStatus(text)) return StrStatus(text);
  if (text.len == 0) return kStatusOk;
  size_t written = 0;
  int error = 0;
  const int64_t deadline = plat::ClockMonotonicMs() + kSerialWriteDeadlineMs;
  switch (plat::SerialPortWrite(gSlots[slot].fd, text.ptr, text.len, deadline, &written, &error)) {
    case plat::SerialIo::kDone:
      return kStatusOk;
    case plat::SerialIo::kTimedOut:
      return _fail(kStatusDeviceTimeout, StrPairOf(gSlots[slot].name));
    case plat::SerialIo::kFailed:
      break;
  }
  return _fail(kStatusDeviceIoError, StrPairOf(gSlots[slot].name));
}

StrPair SerialRead(uint16_t slot, int16_t count) {
  if (!_open(slot)) return _statusPair(kSerialFailed);
  const uint16_t want = count < 0 ? kSerialReadChunk : static_cast<uint16_t>(count);
  std::string buffer(want, '\0');
  long n = plat::SerialPortRead(gSlots[slot].fd, buffer.data(), buffer.size());
  if (n <= 0 || (count >= 0 && n < count)) return _statusPair(kSerialFailed);
  buffer.resize(static_cast<size_t>(n));
  return TmpPush(StrPairOf(buffer));
}

StrPair SerialReadAll(uint16_t slot) {
  if (!_open(slot)) return kStrEmpty;
  const int fd = gSlots[slot].fd;
  const int64_t start = plat::ClockMonotonicMs();
  int64_t last = start;
  std::string collected;
  char piece[kSerialReadChunk];
  for (;;) {
    long n = plat::SerialPortRead(fd, piece, sizeof piece);
    const int64_t now = plat::ClockMonotonicMs();
    if (n > 0) {
      collected.append(piece, static_cast<size_t>(n));
      last = now;
    } else if (collected.empty() || n < 0 || now - last >= kSerialReadGapMs) {
      break;
    }
    if (collected.size() > kSerialReadAllMax || now - start > kSerialReadAllDeadlineMs) {
      // The rest of an endless burst must not reach the next poll as a short code of its own.
      plat::SerialPortDiscardInput(fd);
      return _statusPair(kStatusDeviceIoError);
    }
    if (n <= 0) plat::SerialPortWaitInput(fd, kSerialReadGapMs - (now - last));
  }
  return collected.empty() ? kStrEmpty : TmpPush(StrPairOf(collected));
}

Status SerialPollStart(plat::Hwnd window, uint16_t slot) {
  if (!_open(slot) || !window || !plat::IsWindow(window)) return kSerialFailed;
  _stopPoll(slot);
  if (plat::SetTimer(window, kSerialTimerIdBase + slot, kSerialPollMs, &SerialPollTimer) == 0) return kSerialFailed;
  gSlots[slot].pollWindow = window;
  return kStatusOk;
}

void SerialPollTimer(plat::Hwnd window, uint32_t, uint64_t timerId, uint64_t) {
  if (timerId < kSerialTimerIdBase || timerId >= kSerialTimerIdBase + kSerialSlotCount) return;
  const uint16_t slot = static_cast<uint16_t>(timerId - kSerialTimerIdBase);
  if (!_open(slot)) return;
  SerialPortSlot& s = gSlots[slot];
  plat::SerialPortStatus status = plat::SerialPortQuery(s.fd);
  if (!status.ok) return;
  // Input that came with a receive error is not announced this time round.
  const bool errors = status.errors != s.errorsSeen;
  s.errorsSeen = status.errors;
  if (errors || status.waiting == 0) return;
  plat::PostMessage(window, kMsgSerialInput, slot, static_cast<plat::LPARAM>(status.waiting));
}

// The barcode scanner -------------------------------------------------------------------------

namespace {

// The code goes to _SCAN$ as a value, never through an expression, so that an apostrophe or
// any other character of it stays data.
Status _scannerDeliver(StrPair text) {
  uint16_t m = TmpMark(kTmpCurrent);
  Status s = VarAssign(_lit(kScanVar), text);
  TmpMark(m);
  if (s != kStatusOk) return s;
  const uint16_t field = WinCurrent().currentField;
  if (field == 0) return kStatusOk;
  StrPair set = ScreenParam(kParmScanSet, static_cast<int16_t>(field));
  if (StrIsStatus(set) || set.len == 0) {
    TmpMark(m);
    return kStatusOk;
  }
  const std::string setText(StrView(set));
  StrPair win = ScreenParam(kParmScanWin, static_cast<int16_t>(field));
  const std::string winText = StrIsStatus(win) ? std::string() : std::string(StrView(win));
  TmpMark(m);
  // An empty condition is true: by default the field's control handles the scan.
  Status cond = ExpEvalCond(StrPairOf(winText));
  if (cond > kStatusQuiet) return cond;
  if (cond == 1) {
    // The field's own control takes the scan from here.
    s = ScreenFieldSet(kRefreshForce, field, kStrEmpty);
    TmpMark(m);
    const ScreenRecord screen = ScreenCurrent();
    plat::Hwnd control = field <= screen.fieldCount ? screen.fields[field - 1].control : plat::Hwnd{};
    if (control && plat::GetDlgCtrlID(control) == kIdFieldBase + field) plat::PostMessage(control, kMsgScanReady, 0, 0);
    return s > kStatusQuiet ? s : kStatusOk;
  }
  StrPair value = ExpEvalStr(StrPairOf(setText));
  if (StrIsStatus(value)) {
    s = StrStatus(value);
  } else if (value.len != 0) {
    s = ScreenFieldSet(kRefreshWriteBack | kRefreshPerform | kRefreshUpdFields | kRefreshForce, field, value);
    if (s <= kStatusQuiet) s = ScreenActionRun(kActNext);
  }
  TmpMark(m);
  return s > kStatusQuiet ? s : kStatusOk;
}

}  // namespace

Status SerialScannerStart() {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair port = FmtExpand(ScreenParam(kParmScanDef, 0), 0);
  if (StrIsStatus(port) || port.len == 0 || ExpEvalInt(_lit(kScanCheck)) == 0) {
    TmpMark(m);
    return kStatusOk;
  }
  const std::string text(StrView(port));
  TmpMark(m);
  SerialScannerClose();
  uint16_t slot = SerialOpenText(StrPairOf(text));
  if (slot >= kSerialSlotCount) return _fail(kStatusDeviceIoError, StrPairOf(text));
  VarSysSet(kSysSerial, static_cast<int16_t>(kSerialScannerOpen + slot));
  SerialPollStart(WinStackTop(), slot);
  return kStatusOk;
}

void SerialScannerClose() {
  const int16_t serial = VarSysGet(kSysSerial);
  if (serial == 0) return;
  SerialClose(static_cast<uint16_t>(serial & 0xFF));
  VarSysSet(kSysSerial, 0);
}

Status SerialScannerReceive(int16_t slot) {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string text;
  if (slot < 0) {
    if (DynStrCount(kSlotSaved) == 0) return kStatusOk;
    StrPair top = DynStrTop(kSlotSaved);
    if (!StrIsStatus(top)) text = std::string(StrView(top));
    DynStrPop(kSlotSaved);
  } else {
    StrPair read = SerialReadAll(static_cast<uint16_t>(slot));
    if (StrIsStatus(read)) {
      // A scanner that never stops sending is switched off, and said so once.
      const std::string port = _open(static_cast<uint16_t>(slot)) ? gSlots[slot].name : std::string();
      TmpMark(m);
      if (VarSysGet(kSysSerial) == kSerialScannerOpen + slot) SerialScannerClose();
      else SerialClose(static_cast<uint16_t>(slot));
      return _fail(kStatusDeviceIoError, StrPairOf(port));
    }
    text = std::string(StrView(read));
  }
  TmpMark(m);
  if (text.empty() || text.size() > kSerialScanMax) return kStatusOk;
  return _scannerDeliver(StrPairOf(text));
}

// Set-up ----------------------------------------------------------------------------------------

namespace {

// A port that does not open as a device is one that cannot be opened: 171, whatever kept it
// shut (settings it refuses, no free slot), with the reason said for the user.
uint16_t _sinkOpen(DeviceDesc* d, StrPair) {
  const uint16_t slot = SerialOpenText(d->name);
  if (slot == kSerialFailed) return _fail(kStatusDeviceTimeout, d->name);
  return slot;
}
Status _sinkWrite(DeviceDesc* d, StrPair text) { return SerialWrite(d->channel, text); }
void _sinkClose(DeviceDesc* d) { SerialClose(d->channel); }

}  // namespace

void SerialInstall() {
  gOutputDoors.devSinks[kDevSinkSerial] = DevSink{&_sinkOpen, &_sinkWrite, nullptr, &_sinkClose, nullptr};
  gScreensDoors.screenScannerStart = &SerialScannerStart;
  gScreensDoors.screenScannerClose = &SerialScannerClose;
  gScreensDoors.screenScannerReceive = &SerialScannerReceive;
}

void SerialReset() {
  for (uint16_t slot = 0; slot < kSerialSlotCount; ++slot) SerialClose(slot);
  VarSysSet(kSysSerial, 0);
}

}  // namespace rt

// Serial ports and the barcode scanner: four port slots opened from port texts such as
// "COM1:9600,N,8,1", written as an output device and polled for scanner input every 350 ms on
// a window's timer; a scanned code goes to _SCAN$ and into the current field. Owns the port
// slots and _SERIAL (the scanner's slot + 0x100 while one is open).
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kSerialSlotCount = 4;
inline constexpr uint32_t kSerialPollMs = 350;
// A window timer id may not be 0, and slot 0 is a real one: the timer of slot n has this + n.
inline constexpr uint64_t kSerialTimerIdBase = 0x88E0;
// _SERIAL while a scanner port is open: this plus its slot.
inline constexpr int16_t kSerialScannerOpen = 0x100;
// SerialRead of count -1 reads up to this many bytes.
inline constexpr uint16_t kSerialReadChunk = 384;
// SerialReadAll goes on while pieces come less than this apart...
inline constexpr int64_t kSerialReadGapMs = 5;
// ... but no longer than this overall, nor for more bytes than this: a line that streams
// without end is a fault (172), never a hang.
inline constexpr int64_t kSerialReadAllDeadlineMs = 500;
inline constexpr uint16_t kSerialReadAllMax = 1024;
// A write gives up after this (a far end that stopped reading): 171, as a device write slower
// than this is anyway.
inline constexpr int64_t kSerialWriteDeadlineMs = 1000;
// Scanned texts longer than this are no code and are dropped.
inline constexpr uint16_t kSerialScanMax = 20;

// Ports ---------------------------------------------------------------------------------------

// Opens the port of a port text "COMn:baud,parity,data bits,stop bits": the slot 0 to 3, 0xFFFF
// for a text without settings, no free slot or settings the line refuses (parity letters other
// than E, M, N, O and S included), 171 with the port name noted when the port is missing or
// busy or when the device-name map does not name its node (the port name up to and including
// the colon reaches its node only through the map). A failure leaves its reason for the device
// being opened (DevOpenReasonSet); as a device, a port that does not open answers 171.
uint16_t SerialOpenText(StrPair text);
// The same from the parts; parity is the upper-cased letter.
uint16_t SerialOpen(StrPair name, uint32_t baud, uint8_t dataBits, char parity, uint8_t stopBits);
// Closes an open slot and stops its poll timer; 0xFFFF for a slot that is not open.
Status SerialClose(uint16_t slot);
// Writes the whole text: 0, 171 when the deadline passed first, 172 when the line failed (each
// noted with the port name); 0xFFFF for a slot that is not open.
Status SerialWrite(uint16_t slot, StrPair text);
// Up to count bytes that have arrived (kSerialReadChunk for -1), never waiting; temporary.
// The status pair 0xFFFF when nothing came, or fewer than an explicit count.
StrPair SerialRead(uint16_t slot, int16_t count);
// What arrives in one burst: reads go on while pieces come less than kSerialReadGapMs apart.
// Empty when nothing was waiting; the status pair 172 (input discarded) for a line that goes
// on past kSerialReadAllDeadlineMs or kSerialReadAllMax bytes. Temporary.
StrPair SerialReadAll(uint16_t slot);
// Starts the poll timer of an open slot on a window: every kSerialPollMs, when bytes are
// waiting and no receive error came since the last poll, 0x88E0 (slot, byte count) is posted
// to the window. 0xFFFF for a slot that is not open or a window that is gone.
Status SerialPollStart(plat::Hwnd window, uint16_t slot);
// The timer procedure (a timer id of kSerialTimerIdBase + slot).
void SerialPollTimer(plat::Hwnd window, uint32_t message, uint64_t timerId, uint64_t timeMs);
// Whether a slot is open.
bool SerialIsOpen(uint16_t slot);

// The barcode scanner -------------------------------------------------------------------------

// When the current screen's SCANDEF$ (placeholders expanded) names a port and CHKSCAN is not 0:
// closes the previous scanner and opens this one, polled on the top window. 0, or 172 with the
// port text noted when it cannot be opened.
Status SerialScannerStart();
// Closes the open scanner port, if any.
void SerialScannerClose();
// Scanner input of a port slot, or with -1 the sequence an edit queued on string slot 30: a
// text of 1 to kSerialScanMax characters is assigned to _SCAN$ and placed into the current
// field by SCANWIN$ and SCANSET$; others are dropped. A line streaming without end closes the
// scanner and answers 172. The status (the window layer shows one above 121).
Status SerialScannerReceive(int16_t slot);

// Set-up ----------------------------------------------------------------------------------------

// Fills the serial entry of the device sinks and the screens' scanner doors.
void SerialInstall();
// Closes every slot and clears _SERIAL (tests, shutdown).
void SerialReset();

}  // namespace rt

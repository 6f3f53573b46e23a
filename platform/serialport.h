// Serial ports as termios device nodes: an exclusive open with the line settings applied (raw
// bytes, no flow control, DTR on), writes bounded by a deadline, reads of what has arrived, the
// count of bytes waiting and the receive-error counters. Owns no state: a port is its descriptor.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The parity letters of a port text, upper-cased.
enum class SerialParity : char {
  kNone = 'N',
  kEven = 'E',
  kOdd = 'O',
  kMark = 'M',   // the parity bit always set
  kSpace = 'S',  // the parity bit always clear
};

struct SerialSettings {
  uint32_t baud = 9600;
  uint8_t dataBits = 8;  // 5 to 8
  SerialParity parity = SerialParity::kNone;
  uint8_t stopBits = 1;  // 1 or 2
};

enum class SerialOpenResult {
  kOk,
  kUnavailable,  // missing, busy (held by another open) or not to be opened
  kRefused,      // not a terminal, or the line settings are not possible on it
};

// Opens an existing device node for reading and writing, never as the controlling terminal,
// exclusively (a second open of the same node, from here or another process, is refused), and
// applies the settings: raw 8-bit input and output, the receiver on, modem lines ignored, no
// hardware or XON/XOFF flow control, parity generated and checked when asked, DTR on and RTS
// off where the line has them, both queues emptied. Reads never wait. *fd is the descriptor on
// kOk, else -1; *error the errno of the failing step.
SerialOpenResult SerialPortOpen(const std::string& path, const SerialSettings& settings, int* fd, int* error);
// Applies the settings to an open port; false (errno set) when the line refuses them. A speed
// outside the standard rates, data bits outside 5 to 8, or mark/space parity on a system that
// cannot set it, is refused.
bool SerialPortConfigure(int fd, const SerialSettings& settings);
// The call that hands the settings to the line (tcsetattr by default). A pseudo-terminal keeps
// the speed, the stop bits and the stick-parity flags but always answers 8 data bits without
// parity, so tests watch through this what was asked of it.
extern int (*gSerialPortSetAttr)(int fd, const termios& t);
// Gives up the exclusive hold and closes; nothing for -1.
void SerialPortClose(int fd);

enum class SerialIo {
  kDone,
  kTimedOut,  // the deadline passed first (a far end that stopped reading)
  kFailed,    // the line failed (errno in *error)
};
// Writes all of the bytes, waiting while the line's queue is full, but never past deadlineMs
// of the monotonic clock (ClockMonotonicMs). *written counts what went out.
SerialIo SerialPortWrite(int fd, const char* data, size_t size, int64_t deadlineMs, size_t* written, int* error);
// Reads what has arrived, up to cap bytes, without waiting: the byte count, 0 when nothing is
// there, -1 on failure.
long SerialPortRead(int fd, char* buffer, size_t cap);
// Waits until bytes arrive or waitMs pass; true when some are waiting.
bool SerialPortWaitInput(int fd, int64_t waitMs);
// Discards what has arrived and not been read.
void SerialPortDiscardInput(int fd);

struct SerialPortStatus {
  bool ok = false;          // the query succeeded
  uint32_t waiting = 0;     // bytes that have arrived and not been read
  uint64_t errors = 0;      // sum of the line's receive-error counters (overrun, parity,
                            // framing, break, buffer overrun); 0 where the line keeps none
};
SerialPortStatus SerialPortQuery(int fd);

}  // namespace plat

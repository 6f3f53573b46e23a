// Streams: every file access of the runtime goes through the 40 numbered stream handles of
// the process-wide StreamTable (0 to 2 the standard streams, entered on first use) or through
// the whole-file operations below. Names are Windows-form and reach the disk only through the
// platform's file-name boundary. Reads and writes move at most 512 bytes at a time.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kStreamCount = 40;
inline constexpr uint16_t kStreamStdIn = 0;
inline constexpr uint16_t kStreamStdOut = 1;
inline constexpr uint16_t kStreamStdErr = 2;
inline constexpr uint16_t kStreamPiece = 512;    // bytes moved by one platform read or write
inline constexpr uint16_t kStreamNameMax = 384;  // a name of this many characters or more is refused
inline constexpr uint16_t kStreamFailed = 0xFFFF;  // failure answer of opens, reads and writes

// Open flags. Without kStreamNoUpdate the file is opened for update ("+"), and a missing file
// is created for reading too; readers of application files pass kStreamNoUpdate so that a
// missing file is never created as an empty one.
inline constexpr uint16_t kStreamWrite = 2;       // write, truncating
inline constexpr uint16_t kStreamAppend = 4;      // append
inline constexpr uint16_t kStreamNoUpdate = 8;    // read-only (or write-only); reading never creates
inline constexpr uint16_t kStreamQuiet = 0x80;    // failures answered as a status, not noted
inline constexpr uint16_t kStreamSkipMark = 0x100;  // a UTF-8 byte-order mark at the start is passed over

// Offsets are 32-bit so that files beyond 64 KB can be addressed; these values stand for
// "where the stream is", "at the end" and "delete the file first and write from 0".
inline constexpr uint32_t kStreamHere = 0xFFFFFFFF;
inline constexpr uint32_t kStreamAtEnd = 0xFFFFFFFF;
inline constexpr uint32_t kStreamRecreate = 0xFFFFFFFE;
inline constexpr uint32_t kStreamNoSize = 0xFFFFFFFF;  // StreamSize of a standard stream
// Count of StreamRead and StreamReadLine that reads one line; of the whole-file reads "to the end".
inline constexpr uint16_t kStreamLine = 0xFFFF;
inline constexpr uint16_t kStreamToEnd = 0xFFFF;

// Handles --------------------------------------------------------------------------

// The handle (3 to 39; "CON" gives 1 when the low five bits of flags are exactly 2, else 0).
// Failure: 163 for an empty name or one of 384 characters or more, 168 for a full table, 164
// when the file cannot be opened; with kStreamQuiet that status is the answer, otherwise the
// answer is kStreamFailed and the failure is noted in the incidents text and error record.
// Every answer of 128 or more is a failure, never a handle.
uint16_t StreamOpen(StrPair name, uint16_t flags);
// 0 to 2 are never closed; 131 when what was buffered could not be written or the close failed.
Status StreamClose(uint16_t handle);
// Takes a descriptor already open for reading and writing (a file the caller created itself,
// so that no name is opened twice) as a stream for update. The handle, or 168 when the table
// is full (the descriptor is then closed); never noted.
uint16_t StreamAdopt(int fd);
bool StreamEof(uint16_t handle);
uint32_t StreamTell(uint16_t handle);                  // 0 for handle 0
Status StreamSeek(uint16_t handle, uint32_t offset);   // 130 on failure
uint32_t StreamSize(uint16_t handle);                  // kStreamNoSize for 0 to 2

// Reads at offset (kStreamHere: where the stream is) into buffer, never past size bytes.
// count kStreamLine reads one line ended by CR LF, CR or LF (the end not kept, the position
// left after it); a read that yields the single byte 26 (Ctrl-Z) is skipped. Answers the
// bytes read, or kStreamFailed at the end of the file, on a read failure, or when the line
// does not fit the buffer (the position is then left at the start of that line).
uint16_t StreamRead(uint16_t handle, uint32_t offset, uint16_t count, char* buffer, uint16_t size);
// StreamRead straight into the free space of the temporary-string stack, claimed as one
// temporary text. Status pairs: 130 at the end of the file or on a read failure, 146 for a
// line longer than the free space (recorded; the line is not consumed), 145 when the stack
// has no free entry.
StrPair StreamReadLine(uint16_t handle, uint32_t offset, uint16_t count);

// Opens a file that may hold the company's data (a report, a printer's file) for reading and
// writing, quietly: a missing file is made with mode 0600 and an existing one keeps its mode
// and content; a symbolic link in its place is refused, never followed, and so is anything but
// a regular file or a character device (a printer or port node). Options: kStreamPrivateEmpty
// empties the regular file in place; kStreamPrivateDeviceLink lets a link lead to an existing
// character device (the udev names of printers and ports), never to a file. The handle, or a
// failure status (163 an unusable name, 168 a full table, 164 the file refused) with the
// system's reason (an errno value) in *error; EINVAL for a file of the wrong type.
// kStreamPrivateAppendOnly opens for writing at the end only (never read back): writes at
// kStreamAtEnd neither look for the end nor reach the disk at once, but gather in the stream's
// buffer until StreamFlush, a full buffer or StreamClose, whose failures are then the writer's.
inline constexpr uint16_t kStreamPrivateEmpty = 1;
inline constexpr uint16_t kStreamPrivateDeviceLink = 2;
inline constexpr uint16_t kStreamPrivateAppendOnly = 4;
uint16_t StreamOpenPrivate(StrPair name, uint16_t options, int* error);
// Closes a stream of StreamOpenPrivate and takes back what was written through it, for an
// output that failed: what is still buffered is dropped, a file the open made is removed and
// any other regular file is cut back to its size at the open (a device node is only closed).
// 0, or 131 when the file could not be taken back or closed.
Status StreamCloseUndone(uint16_t handle);
// Pushes what a stream holds in its buffer to the file: 0, or 131 when it cannot be written
// (a full disk, a closed descriptor); a buffer that failed once keeps failing.
Status StreamFlush(uint16_t handle);

// Writes at offset (kStreamAtEnd: at the end) in pieces of at most 512 bytes. Answers the
// bytes written, or kStreamFailed when a piece is written short or data is null.
uint16_t StreamWrite(uint16_t handle, uint32_t offset, const char* data, uint16_t length);
// StreamWrite of a pair: kStreamFailed when fewer bytes were written; a status pair's status.
uint16_t StreamWriteText(uint16_t handle, uint32_t offset, StrPair text);

// Whole files ------------------------------------------------------------------------

// The platform's delete and rename as a status: 0, or kStreamFailed (its -1 in 16 bits).
// A rename is refused when the new name exists, as on the platform the runtime was made for.
Status StreamFileRemove(StrPair name);
Status StreamFileRename(StrPair oldName, StrPair newName);
uint32_t StreamFileSize(StrPair name);                // 0 when it cannot be opened
// Opens read-only, reads count bytes at offset (kStreamToEnd: to the end, at most size),
// closes; kStreamFailed when it cannot be opened.
uint16_t StreamFileReadPart(StrPair name, uint32_t offset, uint16_t count, char* buffer, uint16_t size);
// Part of a file (length kStreamToEnd: to the end) as a new temporary text; status pairs:
// 164 when it cannot be opened, 145 beyond the free temporary space, 0xFFFF on a short read.
StrPair StreamFileRead(StrPair name, uint32_t offset, uint16_t length);
// The whole text file (a leading UTF-8 byte-order mark left out) with every CR LF, then every
// remaining LF, replaced by separator.
StrPair StreamFileReadJoined(StrPair name, StrPair separator);
// Opens for update (created when missing), writes at offset (kStreamAtEnd: appends), closes.
// kStreamRecreate replaces the file by data alone, written beside it and renamed over it.
// The bytes written, or kStreamFailed for empty data or when it cannot be opened.
uint16_t StreamFileWriteAt(StrPair name, uint32_t offset, StrPair data);
// StreamFileWriteAt: 0 when every byte was written, else 131.
Status StreamFileWrite(StrPair name, uint32_t offset, StrPair data);
// Appends text and CR LF at the end of the named file (made with mode 0600 when missing; a
// symbolic link in its place is not followed and nothing is written); nothing for an empty
// name. True when the line was written.
bool StreamAppendLine(StrPair name, StrPair text);
// Empties the named file in place (made with mode 0600 when missing; a symbolic link in its
// place is not followed): true when it is an empty regular file now.
bool StreamFileRestart(StrPair name);
// The next line of the batch input stream whose handle is in _INHND; "" when that is 0 or at
// its end.
StrPair StreamInputLine();

}  // namespace rt

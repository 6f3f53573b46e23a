// Streams: the process-wide table of 40 numbered platform file streams (0 to 2 the standard
// streams, entered on first use) and the whole-file operations built on it. Every name goes
// through the platform's file-name boundary before it reaches the disk.
#include "runtime/core/stream.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/dir.h"
#include "platform/fname.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

constexpr char kCtrlZ = 26;
constexpr char kCrLf[] = "\r\n";

std::array<FILE*, kStreamCount> gStreams{};
// Streams opened append-only: every write goes to the end by the file's own mode, and pieces
// wait in the buffer until a flush or the close.
std::array<bool, kStreamCount> gAppendOnly{};
// A private stream's regular file as its open found it, so that a failed output can be taken
// back: the file it made is removed, any other is cut back to its size at the open.
struct PrivateOrigin {
  std::string path;
  bool made = false;
  bool regular = false;
  uint32_t start = 0;
  dev_t device = 0;
  ino_t inode = 0;
};
std::array<PrivateOrigin, kStreamCount> gOrigins{};
// Room for several pages of a report between two flushes.
constexpr size_t kStreamAppendBuffer = 64 * 1024;
// The buffers of append-only streams, by handle: made on the first such open of a handle and
// used again by the next, never freed, so that the C library may still flush into a stream's
// buffer at the process's exit.
std::array<char*, kStreamCount> gBuffers{};


bool _isStd(uint16_t handle) { return handle <= kStreamStdErr; }

// The entry of a handle; the standard streams are entered on first use.
FILE* _entry(uint16_t handle) {
  if (handle >= kStreamCount) return nullptr;
  if (gStreams[handle] == nullptr && _isStd(handle)) {
    gStreams[handle] = handle == kStreamStdIn ? stdin : (handle == kStreamStdOut ? stdout : stderr);
  }
  return gStreams[handle];
}

bool _isCon(StrPair name) {
  return name.len == 3 && (name.ptr[0] | 0x20) == 'c' && (name.ptr[1] | 0x20) == 'o' &&
         (name.ptr[2] | 0x20) == 'n';
}

std::string _posix(StrPair name) { return plat::FileNameToPosix(StrView(name)); }

// Size of an open file; the position is kept.
bool _fileSize(FILE* f, uint32_t* size) {
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  if (end < 0) return false;
  *size = end > 0xFFFFFFFFL ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
  return true;
}

// Answer of the core reader: the bytes read and 0, or a failure status.
struct ReadResult {
  uint16_t count;
  Status status;  // 0; 130 end of file or read failure; 146 a line longer than the buffer
};

// Looks at the next byte without consuming it; EOF at the end.
int _peek(FILE* f) {
  int c = std::fgetc(f);
  if (c != EOF) std::ungetc(c, f);
  return c;
}

ReadResult _readCount(FILE* f, bool stdIn, uint16_t count, char* buffer, uint16_t size) {
  uint16_t want = count < size ? count : size;
  if (_peek(f) == EOF) return {0, kStatusDiskIo};
  uint16_t len = 0;
  while (len < want) {
    size_t piece = stdIn ? 1 : (want - len < kStreamPiece ? want - len : kStreamPiece);
    size_t n = std::fread(buffer + len, 1, piece, f);
    if (n == 0) {
      if (std::ferror(f)) return {0, kStatusDiskIo};
      break;
    }
    len = static_cast<uint16_t>(len + n);
  }
  return {len, kStatusOk};
}

// One line into buffer. The file is read in pieces that may run past the line's end, so
// for seekable streams the position is set from the line's start afterwards; the standard
// input is read a byte at a time and never runs past it.
ReadResult _readLine(FILE* f, bool stdIn, char* buffer, uint16_t size) {
  long start = stdIn ? 0 : std::ftell(f);
  if (!stdIn && start < 0) return {0, kStatusDiskIo};
  uint32_t len = 0;
  uint32_t skipped = 0;  // Ctrl-Z bytes consumed without entering the line
  for (;;) {
    uint32_t room = size - len;
    if (room == 0) {
      // The buffer is full: the line fits only when its end (or the file's) comes next.
      int c = _peek(f);
      // Nothing read and nothing left: the end of the file, not an empty last line.
      if (c == EOF) return {static_cast<uint16_t>(len), len == 0 ? kStatusDiskIo : kStatusOk};
      if (c != '\r' && c != '\n') {
        if (!stdIn) std::fseek(f, start, SEEK_SET);
        return {0, kStatusStringTooLong};
      }
      std::fgetc(f);
      if (c == '\r' && _peek(f) == '\n') std::fgetc(f);
      return {static_cast<uint16_t>(len), kStatusOk};
    }
    size_t piece = stdIn ? 1 : (room < kStreamPiece ? room : kStreamPiece);
    size_t n = std::fread(buffer + len, 1, piece, f);
    if (n == 0) {
      if (std::ferror(f)) return {0, kStatusDiskIo};
      if (len == 0) return {0, kStatusDiskIo};  // nothing before the end: no further line
      return {static_cast<uint16_t>(len), kStatusOk};
    }
    if (n == 1 && buffer[len] == kCtrlZ) {
      ++skipped;
      continue;
    }
    size_t at = 0;
    while (at < n && buffer[len + at] != '\r' && buffer[len + at] != '\n') ++at;
    if (at == n) {
      len += static_cast<uint32_t>(n);
      continue;
    }
    uint32_t lineEnd = len + static_cast<uint32_t>(at);
    uint32_t termLen = 1;
    if (buffer[lineEnd] == '\r') {
      if (at + 1 < n) {
        if (buffer[lineEnd + 1] == '\n') termLen = 2;
      } else if (_peek(f) == '\n') {
        // CR LF split between two pieces: both bytes are the line's end.
        std::fgetc(f);
        termLen = 2;
      }
    }
    if (!stdIn) {
      long next = start + static_cast<long>(skipped + lineEnd + termLen);
      if (std::fseek(f, next, SEEK_SET) != 0) return {0, kStatusDiskIo};
    }
    return {static_cast<uint16_t>(lineEnd), kStatusOk};
  }
}

// line selects the one-line read; the whole-file reads pass false so that a count of 65535
// bytes stays a byte count.
ReadResult _read(uint16_t handle, uint32_t offset, uint16_t count, char* buffer, uint16_t size, bool line) {
  FILE* f = _entry(handle);
  if (f == nullptr || buffer == nullptr) return {0, kStatusBadFileNumber};
  // A stream for writing only is never read: a read would leave its error mark on the writes.
  if (gAppendOnly[handle]) return {0, kStatusDiskIo};
  bool stdIn = handle == kStreamStdIn;
  if (offset != kStreamHere) {
    if (_isStd(handle) || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return {0, kStatusDiskIo};
  } else if (!_isStd(handle)) {
    // A read after a write on an update stream needs a positioning call in between.
    std::fseek(f, 0, SEEK_CUR);
  }
  if (line) return _readLine(f, stdIn, buffer, size);
  return _readCount(f, stdIn, count, buffer, size);
}

// Opens a stream and answers its handle or a failure status (never noted).
uint16_t _open(StrPair name, uint16_t flags) {
  if (StrIsStatus(name) || name.len == 0 || name.len >= kStreamNameMax) return kStatusDataError;
  bool noUpdate = (flags & kStreamNoUpdate) != 0;
  const char* mode;
  if (flags & kStreamWrite) {
    mode = noUpdate ? "wb" : "wb+";
  } else if (flags & kStreamAppend) {
    mode = noUpdate ? "ab" : "ab+";
  } else {
    mode = noUpdate ? "rb" : "rb+";
  }
  uint16_t handle = kStreamStdErr + 1;
  while (handle < kStreamCount && gStreams[handle] != nullptr) ++handle;
  if (handle == kStreamCount) return kStatusDataOutBound;
  if (_isCon(name)) {
    uint16_t standard = (flags & 0x1F) == kStreamWrite ? kStreamStdOut : kStreamStdIn;
    _entry(standard);
    return standard;
  }
  std::string path = _posix(name);
  FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr && !noUpdate) {
    // Create a missing file and try again. "a" never truncates, so a file that exists but
    // could not be opened (no permission, a folder) is never emptied by this step.
    FILE* created = std::fopen(path.c_str(), "ab");
    if (created != nullptr) {
      std::fclose(created);
      f = std::fopen(path.c_str(), mode);
    }
  }
  if (f == nullptr) return kStatusFileNotFound;
  gStreams[handle] = f;
  return handle;
}

// Writes pieces of at most 512 bytes; false when one is written short. Without flush the
// pieces stay in the stream's buffer.
bool _writePieces(FILE* f, const char* data, uint32_t length, bool flush) {
  for (uint32_t done = 0; done < length;) {
    size_t piece = length - done < kStreamPiece ? length - done : kStreamPiece;
    if (std::fwrite(data + done, 1, piece, f) != piece) return false;
    done += static_cast<uint32_t>(piece);
  }
  return !flush || std::fflush(f) == 0;
}

bool _isOpenFailure(uint16_t result) { return result >= kStatusFatal; }

// A text file saved as UTF-8 by an editor may begin with the byte-order mark EF BB BF. It is no
// part of the first line: a reader that asks for it is left after the mark, any other reader at
// the start of the file.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkLength = sizeof kByteOrderMark - 1;

void _skipMark(FILE* f) {
  char head[kByteOrderMarkLength];
  size_t n = std::fread(head, 1, sizeof head, f);
  if (n != sizeof head || std::memcmp(head, kByteOrderMark, sizeof head) != 0) std::fseek(f, 0, SEEK_SET);
}

}  // namespace

// Handles ----------------------------------------------------------------------------

uint16_t StreamOpen(StrPair name, uint16_t flags) {
  uint16_t result = _open(name, flags);
  if (!_isOpenFailure(result)) {
    if ((flags & kStreamSkipMark) && !_isStd(result)) _skipMark(gStreams[result]);
    return result;
  }
  if (flags & kStreamQuiet) return result;
  ErrIncidentNote(result, StrIsStatus(name) ? kStrEmpty : name, true);
  ErrSet(1, kModStreams, result, result);
  return kStreamFailed;
}

uint16_t StreamAdopt(int fd) {
  uint16_t handle = kStreamStdErr + 1;
  while (handle < kStreamCount && gStreams[handle] != nullptr) ++handle;
  FILE* f = handle < kStreamCount ? fdopen(fd, "rb+") : nullptr;
  if (f == nullptr) {
    ::close(fd);
    return handle < kStreamCount ? kStatusFileNotFound : kStatusDataOutBound;
  }
  gStreams[handle] = f;
  return handle;
}

Status StreamClose(uint16_t handle) {
  if (handle >= kStreamCount) return kStatusBadFileNumber;
  if (_isStd(handle)) {
    if (gStreams[handle] != nullptr) std::fflush(gStreams[handle]);
    return kStatusOk;
  }
  FILE* f = gStreams[handle];
  if (f == nullptr) return kStatusBadFileNumber;
  gStreams[handle] = nullptr;
  gAppendOnly[handle] = false;
  gOrigins[handle] = PrivateOrigin{};
  // A buffer whose write failed before keeps its error flag: the close reports it too.
  const bool failed = std::ferror(f) != 0;
  return std::fclose(f) == 0 && !failed ? kStatusOk : kStatusFileIo;
}

Status StreamFlush(uint16_t handle) {
  FILE* f = _entry(handle);
  if (f == nullptr || handle == kStreamStdIn) return kStatusBadFileNumber;
  return std::fflush(f) == 0 && std::ferror(f) == 0 ? kStatusOk : kStatusFileIo;
}

bool StreamEof(uint16_t handle) {
  FILE* f = _entry(handle);
  if (f == nullptr) return true;
  if (_isStd(handle)) return handle == kStreamStdIn ? _peek(f) == EOF : false;
  uint32_t size = 0;
  long here = std::ftell(f);
  if (here < 0 || !_fileSize(f, &size)) return true;
  return static_cast<uint32_t>(here) >= size;
}

uint32_t StreamTell(uint16_t handle) {
  FILE* f = _entry(handle);
  if (f == nullptr || handle == kStreamStdIn) return 0;
  long here = std::ftell(f);
  return here < 0 ? 0 : static_cast<uint32_t>(here);
}

Status StreamSeek(uint16_t handle, uint32_t offset) {
  FILE* f = _entry(handle);
  if (f == nullptr || _isStd(handle)) return kStatusDiskIo;
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? kStatusOk : kStatusDiskIo;
}

uint32_t StreamSize(uint16_t handle) {
  FILE* f = _entry(handle);
  if (f == nullptr || _isStd(handle)) return kStreamNoSize;
  uint32_t size = 0;
  return _fileSize(f, &size) ? size : kStreamNoSize;
}

uint16_t StreamRead(uint16_t handle, uint32_t offset, uint16_t count, char* buffer, uint16_t size) {
  ReadResult r = _read(handle, offset, count, buffer, size, count == kStreamLine);
  return r.status == kStatusOk ? r.count : kStreamFailed;
}

StrPair StreamReadLine(uint16_t handle, uint32_t offset, uint16_t count) {
  if (TmpReserveCheck(1) != kStatusOk) return _statusPair(kStatusOutOfMemory);
  StrPair space = TmpFreeSpace();
  if (StrIsStatus(space)) return space;
  // The reader fills the free area first and claims what it read as one entry after.
  ReadResult r = _read(handle, offset, count, const_cast<char*>(space.ptr), space.len, count == kStreamLine);
  if (r.status == kStatusStringTooLong) return ErrSetPair(1, kModStreams, r.status, kStrEmpty);
  if (r.status != kStatusOk) return _statusPair(r.status == kStatusBadFileNumber ? r.status : kStatusDiskIo);
  return TmpAlloc(r.count, 255);
}

uint16_t StreamOpenPrivate(StrPair name, uint16_t options, int* error) {
  *error = 0;
  if (StrIsStatus(name) || name.len == 0 || name.len >= kStreamNameMax) {
    *error = StrIsStatus(name) || name.len == 0 ? EINVAL : ENAMETOOLONG;
    return kStatusDataError;
  }
  uint16_t handle = kStreamStdErr + 1;
  while (handle < kStreamCount && gStreams[handle] != nullptr) ++handle;
  if (handle == kStreamCount) {
    *error = EMFILE;
    return kStatusDataOutBound;
  }
  const std::string path = _posix(name);
  const bool appendOnly = (options & kStreamPrivateAppendOnly) != 0;
  const int access = appendOnly ? O_WRONLY | O_APPEND : O_RDWR;
  // Not blocking while opening: a printer node that is off must not hold the program here.
  auto openAs = [&](int extra) { return ::open(path.c_str(), access | extra | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600); };
  // A missing file is made exclusively, so that the stream knows it made it.
  bool made = false;
  int fd = openAs(0);
  if (fd < 0 && errno == ENOENT) {
    fd = openAs(O_CREAT | O_EXCL);
    made = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = openAs(0);
  }
  bool throughLink = false;
  if (fd < 0 && errno == ELOOP && (options & kStreamPrivateDeviceLink)) {
    // Never created through the link: a link to nothing stays a link to nothing.
    fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
    throughLink = true;
  }
  if (fd < 0) {
    *error = errno;
    return kStatusFileNotFound;
  }
  struct stat st;
  int failure = 0;
  if (::fstat(fd, &st) != 0) {
    failure = errno;
  } else if (!S_ISCHR(st.st_mode)) {
    if (!S_ISREG(st.st_mode)) {
      failure = EINVAL;  // a folder, a pipe, a socket
    } else if (throughLink) {
      failure = ELOOP;  // a link leads only to a device
    } else if ((options & kStreamPrivateEmpty) && ::ftruncate(fd, 0) != 0) {
      failure = errno;
    }
  }
  const int flags = failure == 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (failure == 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) failure = errno;
  FILE* f = failure == 0 ? ::fdopen(fd, appendOnly ? "ab" : "rb+") : nullptr;
  if (f == nullptr) {
    *error = failure != 0 ? failure : errno;
    ::close(fd);
    return kStatusFileNotFound;
  }
  if (appendOnly) {
    // The C library sizes a buffer it makes by the file system's block whatever size is asked,
    // so the stream gets one of its own, kept until the stream is closed.
    if (gBuffers[handle] == nullptr) gBuffers[handle] = new (std::nothrow) char[kStreamAppendBuffer];
    if (gBuffers[handle] != nullptr) std::setvbuf(f, gBuffers[handle], _IOFBF, kStreamAppendBuffer);
  }
  gStreams[handle] = f;
  gAppendOnly[handle] = appendOnly;
  if (S_ISREG(st.st_mode)) {
    const uint32_t start = (options & kStreamPrivateEmpty) || st.st_size < 0 ? 0
                           : st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    gOrigins[handle] = PrivateOrigin{path, made, true, start, st.st_dev, st.st_ino};
  }
  return handle;
}

Status StreamCloseUndone(uint16_t handle) {
  if (handle >= kStreamCount || _isStd(handle) || gStreams[handle] == nullptr || !gOrigins[handle].regular) {
    return StreamClose(handle);
  }
  const PrivateOrigin origin = gOrigins[handle];
  FILE* f = gStreams[handle];
  // Nothing still in the buffer is to reach the file.
  __fpurge(f);
  const int fd = ::fileno(f);
  bool ok = true;
  if (origin.made) {
    // Removed by its name only while that name is still the file this stream made.
    struct stat named;
    if (::lstat(origin.path.c_str(), &named) == 0 && named.st_dev == origin.device && named.st_ino == origin.inode) {
      ok = ::unlink(origin.path.c_str()) == 0;
    }
  } else {
    ok = ::ftruncate(fd, static_cast<off_t>(origin.start)) == 0;
  }
  gStreams[handle] = nullptr;
  gAppendOnly[handle] = false;
  gOrigins[handle] = PrivateOrigin{};
  const bool closed = std::fclose(f) == 0;
  return ok && closed ? kStatusOk : kStatusFileIo;
}

uint16_t StreamWrite(uint16_t handle, uint32_t offset, const char* data, uint16_t length) {
  FILE* f = _entry(handle);
  if (f == nullptr || data == nullptr || handle == kStreamStdIn) return kStreamFailed;
  if (gAppendOnly[handle]) {
    // The file's own mode puts every byte at its end; no other place can be written.
    if (offset != kStreamAtEnd || std::ferror(f)) return kStreamFailed;
    return _writePieces(f, data, length, false) ? length : kStreamFailed;
  }
  if (!_isStd(handle)) {
    int moved = offset == kStreamAtEnd ? std::fseek(f, 0, SEEK_END) : std::fseek(f, static_cast<long>(offset), SEEK_SET);
    if (moved != 0) return kStreamFailed;
  }
  return _writePieces(f, data, length, true) ? length : kStreamFailed;
}

uint16_t StreamWriteText(uint16_t handle, uint32_t offset, StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  uint16_t written = StreamWrite(handle, offset, text.ptr, text.len);
  return written == text.len ? written : kStreamFailed;
}

// Whole files ------------------------------------------------------------------------

Status StreamFileRemove(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return kStreamFailed;
  return plat::DirFileDelete(StrView(name)) == 0 ? kStatusOk : kStreamFailed;
}

Status StreamFileRename(StrPair oldName, StrPair newName) {
  if (StrIsStatus(oldName) || StrIsStatus(newName) || oldName.len == 0 || newName.len == 0) return kStreamFailed;
  return plat::DirFileRename(StrView(oldName), StrView(newName), true) == 0 ? kStatusOk : kStreamFailed;
}

uint32_t StreamFileSize(StrPair name) {
  uint16_t h = StreamOpen(name, kStreamNoUpdate | kStreamQuiet);
  if (_isOpenFailure(h)) return 0;
  uint32_t size = StreamSize(h);
  StreamClose(h);
  return size == kStreamNoSize ? 0 : size;
}

uint16_t StreamFileReadPart(StrPair name, uint32_t offset, uint16_t count, char* buffer, uint16_t size) {
  uint16_t h = StreamOpen(name, kStreamNoUpdate | kStreamQuiet);
  if (_isOpenFailure(h)) return kStreamFailed;
  // "To the end" is a byte count here, never the line mode of StreamRead.
  uint16_t want = count == kStreamToEnd ? size : count;
  ReadResult r = _read(h, offset, want, buffer, size, false);
  StreamClose(h);
  return r.status == kStatusOk ? r.count : kStreamFailed;
}

StrPair StreamFileRead(StrPair name, uint32_t offset, uint16_t length) {
  uint16_t h = StreamOpen(name, kStreamNoUpdate | kStreamQuiet);
  if (_isOpenFailure(h)) return _statusPair(h);
  uint32_t fileSize = StreamSize(h);
  uint32_t want = length;
  if (length == kStreamToEnd) want = offset < fileSize ? fileSize - offset : 0;
  StrPair space = TmpFreeSpace();
  if (StrIsStatus(space) || want > space.len) {
    StreamClose(h);
    return _statusPair(kStatusOutOfMemory);
  }
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair text = TmpAlloc(static_cast<uint16_t>(want), 255);
  if (StrIsStatus(text)) {
    StreamClose(h);
    return text;
  }
  ReadResult r{0, kStatusOk};
  if (want != 0) r = _read(h, offset, static_cast<uint16_t>(want), const_cast<char*>(text.ptr), text.len, false);
  StreamClose(h);
  if (r.status != kStatusOk || r.count != want) {
    TmpMark(m);
    return _statusPair(0xFFFF);
  }
  return text;
}

StrPair StreamFileReadJoined(StrPair name, StrPair separator) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair text = StreamFileRead(name, 0, kStreamToEnd);
  if (StrIsStatus(text)) return text;
  if (text.len >= kByteOrderMarkLength && std::memcmp(text.ptr, kByteOrderMark, kByteOrderMarkLength) == 0) {
    text = StrPair{text.ptr + kByteOrderMarkLength, static_cast<uint16_t>(text.len - kByteOrderMarkLength)};
  }
  StrPair joined = StrReplaceAll(text, StrPair{kCrLf, 2}, separator, kQuotePlain);
  joined = StrReplaceAll(joined, StrPair{kCrLf + 1, 1}, separator, kQuotePlain);
  return TmpReturn(m, joined);
}

uint16_t StreamFileWriteAt(StrPair name, uint32_t offset, StrPair data) {
  if (StrIsStatus(data) || data.len == 0) return kStreamFailed;
  if (offset == kStreamRecreate) {
    // A new file in place of the old one: written beside it and renamed over it, so a
    // failed write never leaves the file deleted or half written.
    if (StrIsStatus(name) || name.len == 0 || name.len >= kStreamNameMax) return kStreamFailed;
    return plat::DirFileReplace(StrView(name), StrView(data)) == 0 ? data.len : kStreamFailed;
  }
  uint16_t h = StreamOpen(name, kStreamQuiet);
  if (_isOpenFailure(h)) return kStreamFailed;
  uint16_t n = StreamWrite(h, offset, data.ptr, data.len);
  StreamClose(h);
  return n;
}

Status StreamFileWrite(StrPair name, uint32_t offset, StrPair data) {
  uint16_t n = StreamFileWriteAt(name, offset, data);
  return (!StrIsStatus(data) && n == data.len && n != kStreamFailed) ? kStatusOk : kStatusFileIo;
}

bool StreamAppendLine(StrPair name, StrPair text) {
  if (StrIsStatus(name) || name.len == 0) return false;
  // Logs may hold the company's data: the file is made 0600 when missing, and a symbolic link
  // in its place is never followed (nothing is written then).
  const std::string path = _posix(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string line = StrIsStatus(text) ? std::string() : std::string(StrView(text));
  line.append(kCrLf, 2);
  // One write: lines of processes appending to the same log do not mix.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == line.size();
}

bool StreamFileRestart(StrPair name) {
  if (StrIsStatus(name) || name.len == 0) return false;
  const std::string path = _posix(name);
  // Emptied in place (never deleted and made again by name, which would lose its mode and let
  // another user's link take its place), or made 0600 when missing; a link is not followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return ok;
}

StrPair StreamInputLine() {
  int16_t handle = VarSysGet(kSysInHnd);
  if (handle <= 0 || handle >= static_cast<int16_t>(kStreamCount)) return kStrEmpty;
  StrPair line = StreamReadLine(static_cast<uint16_t>(handle), kStreamHere, kStreamLine);
  return StrIsStatus(line) ? kStrEmpty : line;
}

}  // namespace rt

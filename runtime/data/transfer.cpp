// The transfer engine. An import reads and checks the whole external file first, keeping the
// accepted records in a private work file, and writes them only when the file was read to its
// end without a failure: all its writes (and a reset of the table) are one transaction, so a
// failure or a cancel leaves the table as it was. Every refused record is counted and named in
// the incidents, and the run ends with a line of its counts.
#include "runtime/data/transfer.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fname.h"
#include "platform/tempfile.h"
#include "platform/text1252.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prc.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/data/translayout.h"

namespace rt {

namespace {

using namespace translay;

TransCounts gCounts{};

// _UPSTAT bit set while the record loop runs.
constexpr uint16_t kUpStatTransfer = 16;
// _TRACE bit that writes the loop's steps to the log.
constexpr uint16_t kTraceTransfer = 16;
// The key value whose lock an import holds while it writes: no key a user types begins so.
constexpr char kImportLockValue[] = "\x01import";
// Bytes of the buffers of the external file.
constexpr size_t kIoBuffer = 1 << 16;
// The longest external line taken whole; a longer one is refused with its line number.
constexpr size_t kLineLimit = 0xFFFF;

std::string _trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string _rtrim(const std::string& s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string _itemOf(const char* list, uint16_t n) {
  TmpScope m;
  return Copy(StrListItem(_lit(list), ',', n));
}

void _note(const std::string& text) {
  TmpScope m;
  ErrIncidentNote(kStatusOk, Pair(text), true);
}

Status _fail(Status status, const std::string& text) {
  {
    TmpScope m;
    ErrIncidentNote(status, Pair(text), true);
  }
  return ErrSet(1, kModDataFile, status, status);
}

void _log(const char* text) {
  if (VarSysTest(kSysTrace, kTraceTransfer)) MsgLogError(_lit(text), kTraceTransfer);
}

// The external file: a descriptor with a read or write buffer of its own.
class External {
 public:
  ~External() { Close(); }
  Status Open(const std::string& name, TransFlags flags) {
    if (name == "stdin" || name == "pipe") {
      fd_ = 0;
    } else if (name == "stdout") {
      fd_ = 1;
    } else if (name == "stderr") {
      fd_ = 2;
    } else {
      path_ = plat::FileNameToPosix(name);
      int mode = O_CLOEXEC;
      if (flags & kTransImport) {
        mode |= O_RDONLY;
      } else {
        // An export may hold the company's data: made private, never through a link.
        mode |= O_WRONLY | O_CREAT | O_NOFOLLOW | ((flags & kTransAppend) ? O_APPEND : O_TRUNC);
      }
      fd_ = ::open(path_.c_str(), mode, 0600);
      if (fd_ < 0) {
        const Status reason = errno == ENOENT ? kStatusFileNotFound : kStatusDataError;
        {
          TmpScope m;
          ErrIncidentNote(reason, Pair(name), true);
        }
        ErrSet(1, kModStreams, reason, reason);
        return kStreamFailed;
      }
      own_ = true;
    }
    return kStatusOk;
  }
  Status Write(const std::string& text) {
    out_.append(text);
    return out_.size() >= kIoBuffer ? Flush() : kStatusOk;
  }
  Status Flush() {
    size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        out_.clear();
        return kStreamFailed;
      }
      done += static_cast<size_t>(n);
    }
    out_.clear();
    return kStatusOk;
  }
  // The next line without its end (CR LF, CR or LF): 0, 2 at the end, 168 for a line longer
  // than kLineLimit, 65535 on a read failure.
  Status ReadLine(std::string* line) {
    line->clear();
    bool any = false;
    for (;;) {
      if (pos_ >= in_.size()) {
        if (!Fill()) return readFailed_ ? kStreamFailed : (any ? kStatusOk : kStatusEndOfFile);
      }
      any = true;
      const char c = in_[pos_++];
      if (c == '\n') return kStatusOk;
      if (c == '\r') {
        if (pos_ >= in_.size()) Fill();
        if (pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
        return kStatusOk;
      }
      if (line->size() >= kLineLimit) {
        // The rest of the line is passed over so that it never reads as a record of its own.
        while (true) {
          if (pos_ >= in_.size() && !Fill()) break;
          const char d = in_[pos_];
          if (d == '\n' || d == '\r') break;
          ++pos_;
        }
        return kStatusDataOutBound;
      }
      line->push_back(c);
    }
  }
  // count bytes (fewer at the end): 0, 2 when nothing was left, 65535 on a read failure.
  Status ReadBytes(size_t count, std::string* piece) {
    piece->clear();
    while (piece->size() < count) {
      if (pos_ >= in_.size() && !Fill()) break;
      const size_t take = std::min(count - piece->size(), in_.size() - pos_);
      piece->append(in_, pos_, take);
      pos_ += take;
    }
    if (readFailed_) return kStreamFailed;
    return piece->empty() ? kStatusEndOfFile : kStatusOk;
  }
  bool AtEnd() {
    if (pos_ < in_.size()) return false;
    return !Fill();
  }
  Status Close() {
    Status st = kStatusOk;
    if (fd_ >= 0 && !out_.empty()) st = Flush();
    if (own_ && fd_ >= 0) {
      if (::close(fd_) != 0 && st == kStatusOk) st = kStreamFailed;
    }
    fd_ = -1;
    own_ = false;
    return st;
  }
  bool open() const { return fd_ >= 0; }

 private:
  bool Fill() {
    if (eof_ || fd_ < 0) return false;
    in_.resize(kIoBuffer);
    ssize_t n;
    do {
      n = ::read(fd_, in_.data(), in_.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      readFailed_ = n < 0;
      eof_ = true;
      in_.clear();
      pos_ = 0;
      return false;
    }
    in_.resize(static_cast<size_t>(n));
    pos_ = 0;
    return true;
  }
  int fd_ = -1;
  bool own_ = false;
  std::string path_;
  std::string in_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool readFailed_ = false;
  std::string out_;
};

// The import work file: the accepted records, record length each, in a private file of its own
// name that no other run can meet.
class ImportWork {
 public:
  ~ImportWork() {
    if (file_.valid()) {
      const std::string path = file_.path();
      file_.Close();
      ::unlink(path.c_str());
    }
  }
  Status Create() {
    int error = 0;
    file_ = plat::TempFileCreate("vntrans", "TMP", {}, &error);
    return file_.valid() ? kStatusOk : _fail(kStatusFileIo, "import work file: " + std::string(strerror(error)));
  }
  Status Append(const std::string& record, int64_t line) {
    out_.append(record);
    lines_.push_back(line);
    ++records_;
    return out_.size() >= kIoBuffer ? Flush() : kStatusOk;
  }
  Status Flush() {
    size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = ::write(file_.fd(), out_.data() + done, out_.size() - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return _fail(kStatusWriteError, "import work file: short write");
      }
      done += static_cast<size_t>(n);
    }
    out_.clear();
    return kStatusOk;
  }
  Status Rewind() {
    if (Status st = Flush(); st != kStatusOk) return st;
    return ::lseek(file_.fd(), 0, SEEK_SET) == 0 ? kStatusOk : kStatusFileIo;
  }
  // The next record: 0, 2 at the end, 131 on a short read.
  Status Read(size_t length, std::string* record) {
    record->assign(length, ' ');
    size_t got = 0;
    while (got < length) {
      const ssize_t n = ::read(file_.fd(), record->data() + got, length - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == 0) return kStatusEndOfFile;
    return got == length ? kStatusOk : _fail(kStatusFileIo, "import work file: short read");
  }
  // Record n (from 1) again, wherever the reading stands.
  Status ReadAt(int64_t n, size_t length, std::string* record) {
    if (Status st = Flush(); st != kStatusOk) return st;
    record->assign(length, ' ');
    const off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(length);
    size_t got = 0;
    while (got < length) {
      const ssize_t r = ::pread(file_.fd(), record->data() + got, length - got, at + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    return got == length ? kStatusOk : _fail(kStatusFileIo, "import work file: short read");
  }
  int64_t records() const { return records_; }
  // The line of the external file record n (from 1) was read from.
  int64_t LineOf(int64_t n) const { return n >= 1 && n <= static_cast<int64_t>(lines_.size()) ? lines_[n - 1] : n; }

 private:
  plat::TempFile file_;
  std::vector<int64_t> lines_;
  std::string out_;
  int64_t records_ = 0;
};

// Relational updates switched off for a run and on again at its end, whatever its outcome.
class RelUpdatesOff {
 public:
  RelUpdatesOff(uint16_t file, bool off) : file_(file), off_(off) {
    if (off_) DataFileSetRelUpdates(file_, false);
  }
  ~RelUpdatesOff() {
    if (off_) DataFileSetRelUpdates(file_, true);
  }
  RelUpdatesOff(const RelUpdatesOff&) = delete;
  RelUpdatesOff& operator=(const RelUpdatesOff&) = delete;

 private:
  uint16_t file_;
  bool off_;
};

// The bounds of a run and the key they are compared on.
struct Bounds {
  std::string lower;
  std::string upper;
};
Bounds gBounds;

uint16_t _currentFile() {
  const int16_t current = VarSysGet(kSysCurFil);
  uint16_t n = 0;
  if (current <= 0 || !DataFileValid(static_cast<uint16_t>(current), &n)) return 0;
  return n;
}

uint16_t _keyNumber(uint16_t file, TransFlags flags) {
  const std::string index = Definition(kTransIndex);
  int16_t key = 0;
  if (!_trim(index).empty()) {
    TmpScope m;
    key = ExpEvalInt(Pair(index));
  }
  if (key == 0 && (flags & kTransBatchMode)) {
    const uint16_t dateKey = DictDateKey(file);
    if (dateKey != kDictNoKey) key = static_cast<int16_t>(dateKey);
  }
  if (key < 1 || key > static_cast<int16_t>(DictKeyCount(file))) key = 1;
  return static_cast<uint16_t>(key);
}

uint16_t _lookupKey(uint16_t file) {
  const std::string cri = Definition(kTransUnicCri);
  int16_t key = 0;
  if (!_trim(cri).empty()) {
    TmpScope m;
    key = ExpEvalInt(Pair(cri));
  }
  if (key < 1 || key > static_cast<int16_t>(DictKeyCount(file))) key = 1;
  return static_cast<uint16_t>(key);
}

// UNICKEY$ evaluated, else the value of the lookup key in the current record.
std::string _uniqueKey(uint16_t file, uint16_t key) {
  const std::string expression = Definition(kTransUnicKey);
  TmpScope m;
  if (!_trim(expression).empty()) {
    StrPair v = ExpEvalStr(Pair(expression));
    if (!StrIsStatus(v)) return Copy(v);
  }
  return Copy(BufKeyValue(file, key));
}

std::string _keyText(uint16_t file, uint16_t key) {
  TmpScope m;
  return _rtrim(Copy(BufKeyValue(file, key)));
}

// Record check: 0 accepted, 1 out of bounds, 3 condition false or marked, 9 an OVERWRITE pass
// over the file's own records, 148 USR_UPDATE; 128 and up a failure. Whether the key of an
// imported record exists is answered when the import writes (_apply). *keyText gets the
// record's key text once the check has read it (left empty before).
Status _check(uint16_t file, uint16_t key, TransFlags flags, std::string* keyText, bool* keyRead) {
  *keyRead = false;
  if (flags & kTransUsrUpdate) return kStatusFeatureRemoved;
  {
    TmpScope m;
    StrPair record = BufGet(file, kBufCurrent);
    if (!StrIsStatus(record) && record.len > 0 && record.ptr[0] == kBufMark) return 3;
  }
  if (!DefinitionBlank(kTransCond)) {
    const std::string cond = Definition(kTransCond);
    Status st = ExpEvalCond(Pair(cond));
    if (st >= kStatusFatal) return st;
    if (st != kStatusTrue) return 3;
  }
  *keyText = _keyText(file, key);
  *keyRead = true;
  const std::string& value = *keyText;
  if (!gBounds.lower.empty() && value.compare(0, gBounds.lower.size(), gBounds.lower) < 0) return 1;
  if (!_trim(gBounds.upper).empty() && value.compare(0, gBounds.upper.size(), gBounds.upper) > 0) return 1;
  // An import from an external file looks its keys up when it writes, all of them at once and
  // after it holds the run lock: a lookup here would be a second one per record, and could not
  // see what another import commits before this one writes.
  if ((flags & kTransImport) && (flags & kTransExternFile)) return kStatusOk;
  return (flags & kTransOverwrite) ? 9 : kStatusOk;
}

const char* _refusal(Status check) {
  switch (check) {
    case 1:
      return "outside the bounds";
    case 3:
      return "condition not met";
    case kStatusKeyExists:
      return "key exists";
    case 9:
      return "key not found";
    default:
      return "refused";
  }
}

void _refuse(const std::string& where, Status check, const std::string& key) {
  ++gCounts.refused;
  _note(where + ": refused, " + _refusal(check) + " (" + _rtrim(key) + ")");
}

void _counter(int64_t n) {
  const uint32_t v = static_cast<uint32_t>(n);
  VarSysSet(kSysCount, static_cast<int16_t>(v & 0xFFFF));
  VarSysSet(kSysHCount, static_cast<int16_t>(v >> 16));
}

Status _progress(TransProgressFn progress, uint64_t step, const std::string& key) {
  if (progress == nullptr || key.empty()) return kStatusOk;
  TmpScope m;
  return progress(0, step, Pair(key));
}

// The file an SQL transfer without STREAM inserts into (the one the definition names), while
// the run lasts.
uint16_t gSqlTarget = 0;

// The current record of file carried into a new record of the SQL target, column by column of
// STRUCT$ (a field reference, a field of file by name, or an expression), and inserted there.
Status _insertIntoTarget(uint16_t file) {
  const uint16_t target = gSqlTarget;
  if (target == 0) return kStatusDataError;
  BufClear(target, kBufBoth);
  const std::vector<std::string> items = SplitItems(Definition(kTransStruct));
  const uint16_t fields = DictFieldCount(target);
  for (size_t i = 0; i < items.size() && i < fields; ++i) {
    TmpScope m;
    uint16_t from = 0, field = 0;
    StrPair value = kStrEmpty;
    if (FieldRefForm(items[i], &from, &field)) {
      value = BufFieldText(from, field);
    } else if (const uint16_t f = DictFieldByName(file, Pair(items[i])); f != 0 && f != kDictNoField) {
      value = BufFieldText(file, f);
    } else {
      value = ExpEvalStr(Pair(items[i]));
      if (StrIsStatus(value) && StrStatus(value) >= kStatusFatal) return StrStatus(value);
    }
    if (StrIsStatus(value)) value = kStrEmpty;
    if (Status st = BufFieldSet(target, static_cast<uint16_t>(i + 1), value); st >= kStatusFatal) return st;
  }
  return DataFileInsert(target);
}

// The file's local data and index files (FD and DIR) deleted; one that is not there is no fault.
Status _deleteLocalFiles(uint16_t file) {
  for (const uint16_t kind : {kDictNameFd, kDictNameDir}) {
    std::string path;
    {
      TmpScope m;
      path = plat::FileNameToPosix(Copy(DictFileName(file, kind)));
    }
    if (path.empty()) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return _fail(kStatusFileIo, path + ": not deleted");
  }
  return kStatusOk;
}

// A text kept from one record to the next, so that writing a record allocates nothing once the
// first ones are written; a transfer run inside a record's expressions starts with its own.
class SpareText {
 public:
  SpareText() : text_(std::move(kept_)) {}
  ~SpareText() {
    text_.clear();
    kept_ = std::move(text_);
  }
  SpareText(const SpareText&) = delete;
  SpareText& operator=(const SpareText&) = delete;
  std::string& operator*() { return text_; }

 private:
  std::string text_;
  static inline std::string kept_;
};

// Transfer of one accepted record (TransRecordPut).
Status _put(uint16_t file, TransFlags flags, External* ext, ImportWork* work, TransRecordFn record, int64_t line) {
  if (!DefinitionBlank(kTransWrExp)) {
    const std::string wr = Definition(kTransWrExp);
    Status st = ExpExecStmt(Pair(wr));
    if (st >= kStatusCancelled) return st;
  }
  int16_t buffSize = 0;
  if (!DefinitionBlank(kTransBuffSize)) {
    const std::string size = Definition(kTransBuffSize);
    TmpScope m;
    buffSize = ExpEvalInt(Pair(size));
  }
  const uint32_t limit = buffSize > 0 ? static_cast<uint32_t>(buffSize) : kTransBufferDefault;
  SpareText spare;
  std::string& buffer = *spare;
  const TransFlags kind = flags & (kTransImport | kTransExternFile | kTransDeleting | kTransExternIndexed | kTransIsSql);
  if ((flags & kTransExternFile) && !(flags & kTransImport)) {
    if (Status st = TransFormatRecord(file, &buffer, limit, flags); st != kStatusOk) return st;
    if (flags & kTransStream) buffer.append("\r\n");
  }
  Status st = kStatusOk;
  if (kind == kTransImport) {
    st = DataFileUpdate(file, 0);
    if (st == kStatusOk || st == 1) st = kStatusOk;
  } else if (kind == kTransExternFile || kind == (kTransExternFile | kTransDeleting)) {
    st = ext->Write(buffer);
  } else if (kind == (kTransImport | kTransExternFile)) {
    TmpScope m;
    st = work->Append(Copy(BufGet(file, kBufCurrent)), line);
  } else if (kind == kTransDeleting) {
    BufCopy(file, kBufCopyToOld);
    st = DataFileDelete(file, 0);
    if (st == 1) st = kStatusOk;
  } else if (kind == (kTransExternFile | kTransIsSql)) {
    if (!(flags & kTransStream)) {
      st = _insertIntoTarget(file);
    } else if (record == nullptr) {
      st = kStatusFeatureRemoved;
    } else {
      uint64_t bytes = 0;
      st = record(file, flags, Pair(buffer), &bytes);
    }
  } else if ((kind & ~kTransDeleting) == (kTransExternFile | kTransExternIndexed)) {
    if (ext->open()) st = ext->Write(buffer);
    if (st == kStatusOk && !(flags & kTransStream)) {
      uint64_t bytes = 0;
      st = record != nullptr ? record(file, flags, Pair(buffer), &bytes) : kStatusFeatureRemoved;
    }
  } else if (kind == (kTransExternFile | kTransIsSql | kTransImport)) {
    st = kStatusFeatureRemoved;
  } else {
    st = kStatusDataError;
  }
  if (st == kStatusOk && !DefinitionBlank(kTransTrigger)) {
    const std::string trigger = Definition(kTransTrigger);
    if (!_trim(trigger).empty() && _trim(trigger) != "DISABLE" && _trim(trigger) != "ENABLE") {
      Status t = ExpEvalCond(Pair(trigger));
      if (t >= kStatusCancelled) st = t;
    }
  }
  return st;
}

// The writing of an import's new records -----------------------------------------------------------
// The records go to the server in one COPY, into a table of the run's own transaction; one
// statement takes out those whose key the file's table holds already (as committed by anyone
// when it runs, since this run holds the run lock), one more inserts the rest. No statement is
// sent per record, and none of them looks a key up in a table this run has written to, where
// the planner's idea of its size would lag behind what the run added.

constexpr char kImportRows[] = "pg_temp.vn_import_rows";
// Record numbers named in one statement.
constexpr size_t kRecsPerStatement = 1000;
// Times the insert is tried when keys that other programs commit meanwhile keep refusing it.
constexpr int kInsertAttempts = 5;

// A field's text as an insert writes it: cut at a NUL, without trailing blanks (and, for
// numeric types, leading ones); false when nothing is left (NULL).
bool _valueText(std::string_view text, char type, std::string* out) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  size_t begin = 0;
  if (sqlIsNumericType(type)) {
    while (begin < end && text[begin] == ' ') ++begin;
  }
  out->assign(text.substr(begin, end - begin));
  return !out->empty();
}

// One value of a COPY row in text format: NULL as \N, the format's special bytes escaped.
void _copyValue(std::string* row, bool present, const std::string& text) {
  if (!present) {
    row->append("\\N");
    return;
  }
  for (const char c : text) {
    switch (c) {
      case '\\':
        row->append("\\\\");
        break;
      case '\t':
        row->append("\\t");
        break;
      case '\n':
        row->append("\\n");
        break;
      case '\r':
        row->append("\\r");
        break;
      default:
        row->push_back(c);
    }
  }
}

// A lookup value cut over the key's fields as a lookup compares them: each field takes its full
// length (read through the dictionary's conversion), the last one what is left.
struct LookupParts {
  std::vector<std::string> texts;
  // Every field of the key has a value that is not NULL: one equality per column decides.
  bool whole = false;
  // Equal for two values that a lookup cannot tell apart.
  std::string identity;
};

LookupParts _lookupParts(uint16_t file, const std::vector<uint16_t>& fields, const std::string& value) {
  LookupParts p;
  size_t used = 0;
  bool anyNull = false;
  for (size_t i = 0; i < fields.size() && used < value.size(); ++i) {
    const uint16_t f = fields[i];
    const size_t fieldLength = DictFieldLength(file, f);
    const size_t len = std::min(fieldLength, value.size() - used);
    const char type = DictFieldType(file, f);
    std::string raw = value.substr(used, len);
    if (len == fieldLength) {
      TmpScope m;
      StrPair read = DictFieldReadText(type, Pair(raw));
      if (!StrIsStatus(read)) raw = Copy(read);
    }
    std::string text;
    const bool present = _valueText(raw, type, &text);
    anyNull = anyNull || !present;
    p.identity += (present ? "v" : "n") + std::to_string(text.size()) + ":" + text;
    p.texts.push_back(std::move(text));
    used += len;
  }
  p.whole = !anyNull && !fields.empty() && p.texts.size() == fields.size();
  return p;
}

// A statement of the import's writing through the SQL layer. recs, when given, gets the numbers
// of its first column.
Status _importExec(const std::string& sql, std::vector<int64_t>* recs, int64_t* rows = nullptr) {
  if (sql.size() > 0xFFFF) return _fail(kStatusStringTooLong, "import: statement too long");
  Status st = kStatusOk;
  if (recs == nullptr) {
    st = sqlExec(Pair(sql), kSqlSlotAny, rows);
  } else {
    const int16_t kept = VarSysGet(kSysSqlStk);
    const int16_t slot = sqlFreeResultSlot();
    if (slot < 0) return _fail(kStatusDataOutBound, "import: no free SQL slot");
    st = sqlExec(Pair(sql), slot);
    if (st == kStatusOk) {
      const uint32_t n = sqlRowCount(slot);
      for (uint32_t i = 0; i < n; ++i) {
        TmpScope m;
        recs->push_back(std::strtoll(Copy(sqlValue(i, 0, slot)).c_str(), nullptr, 10));
      }
    }
    sqlClearResult(slot);
    VarSysSet(kSysSqlStk, kept);
  }
  return st == kStatusEndOfFile ? kStatusOk : st;
}

// Rows sent with COPY FROM STDIN on the current connection, in the connection's encoding.
class CopyIn {
 public:
  ~CopyIn() {
    if (open_) End("cancelled");
  }
  Status Begin(PGconn* conn, const std::string& sql) {
    conn_ = conn;
    const char* encoding = PQparameterStatus(conn, "client_encoding");
    utf8_ = encoding != nullptr && std::strcmp(encoding, "UTF8") == 0;
    PGresult* r = PQexec(conn, (utf8_ ? plat::Utf8From1252(sql) : sql).c_str());
    const bool ready = PQresultStatus(r) == PGRES_COPY_IN;
    const std::string state = _state(r);
    PQclear(r);
    if (!ready) {
      _drain();
      return _refused(state);
    }
    open_ = true;
    return kStatusOk;
  }
  Status Row(const std::string& row) {
    out_.append(row);
    return out_.size() >= kIoBuffer ? _send() : kStatusOk;
  }
  // Ends the COPY; with an error text the server throws the rows away.
  Status End(const char* error) {
    if (!open_) return kStatusOk;
    Status st = error == nullptr ? _send() : kStatusOk;
    open_ = false;
    if (PQputCopyEnd(conn_, st == kStatusOk ? error : "not sent whole") != 1 && st == kStatusOk) st = kStatusSqlError;
    std::string state;
    while (PGresult* r = PQgetResult(conn_)) {
      if (PQresultStatus(r) != PGRES_COMMAND_OK && state.empty()) state = _state(r).empty() ? "?" : _state(r);
      PQclear(r);
    }
    if (error != nullptr) return kStatusOk;
    if (st == kStatusOk && !state.empty()) st = _refused(state);
    return st;
  }

 private:
  static std::string _state(PGresult* r) {
    const char* s = r == nullptr ? nullptr : PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return s == nullptr ? std::string() : std::string(s);
  }
  static Status _refused(const std::string& state) {
    const Status st = state == kSqlStateUniqueViolation ? kStatusDataExists : kStatusSqlError;
    const std::string shown = state.empty() ? std::string("?") : state;
    return _fail(st, "import: rows refused by the server (SQLSTATE " + shown + ")");
  }
  void _drain() {
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
  }
  Status _send() {
    if (out_.empty()) return kStatusOk;
    const std::string wire = utf8_ ? plat::Utf8From1252(out_) : std::string();
    const std::string& data = utf8_ ? wire : out_;
    const int sent = PQputCopyData(conn_, data.data(), static_cast<int>(data.size()));
    out_.clear();
    return sent == 1 ? kStatusOk : _fail(kStatusSqlError, "import: rows not sent");
  }
  PGconn* conn_ = nullptr;
  bool open_ = false;
  bool utf8_ = false;
  std::string out_;
};

// The records of the work file inserted where their key is new, in the file's order; a key
// that the table holds, or that an earlier record of the file brought, is refused and named.
Status _applyInsert(uint16_t file, ImportWork* work, TransProgressFn progress, int64_t* written,
                    const std::string& name, uint16_t lookup, uint16_t length) {
  PGconn* conn = sqlCurrentConnection();
  if (conn == nullptr) return _fail(kStatusSqlError, "import: no connection");
  uint16_t keyFields[kDictMaxSegments] = {};
  uint16_t keyCount = 0;
  if (DictKeyFields(file, lookup, keyFields, &keyCount) != kStatusOk) keyCount = 0;
  const std::vector<uint16_t> fields(keyFields, keyFields + keyCount);
  const uint16_t fieldCount = DictInsertFieldCount(file);
  std::string table, columns, keySelect, keyNames, keyMatch;
  std::vector<char> types(fieldCount + 1u, 0);
  {
    TmpScope m;
    table = Copy(sqlQuoteIdent(sqlTableName(file)));
    for (uint16_t f = 1; f <= fieldCount; ++f) {
      if (f > 1) columns += ",";
      columns += Copy(sqlQuoteIdent(DictFieldName(file, f)));
      types[f] = DictFieldType(file, f);
    }
    for (uint16_t i = 0; i < keyCount; ++i) {
      const std::string column = Copy(sqlQuoteIdent(DictFieldName(file, fields[i])));
      const std::string own = "vn_key_" + std::to_string(i + 1);
      keySelect += "," + column + " AS " + own;
      keyNames += "," + own;
      keyMatch += std::string(i > 0 ? " AND " : "") + "t." + column + " = x." + own;
    }
  }
  Status st = _importExec(std::string("CREATE TEMP TABLE vn_import_rows ON COMMIT DROP AS SELECT ") + columns +
                              keySelect + ",0::bigint AS vn_rec FROM ONLY " + table + " WITH NO DATA;",
                          nullptr);
  if (st != kStatusOk) return st;
  struct Refusal {
    int64_t rec;
    std::string key;
  };
  std::vector<Refusal> refused;
  std::vector<int64_t> unsure;  // records whose lookup value one equality per column cannot decide
  {
    CopyIn copy;
    st = copy.Begin(conn, std::string("COPY ") + kImportRows + " (" + columns + keyNames + ",vn_rec) FROM STDIN;");
    if (st != kStatusOk) return st;
    std::unordered_set<std::string> seen;
    std::string record, row, text;
    int64_t n = 0;
    for (;;) {
      st = work->Read(length, &record);
      if (st == kStatusEndOfFile) {
        st = kStatusOk;
        break;
      }
      if (st != kStatusOk) break;
      ++n;
      TmpScope m;
      BufPut(file, kBufCurrent, Pair(record));
      const std::string unique = _uniqueKey(file, lookup);
      const LookupParts parts = _lookupParts(file, fields, unique);
      // An empty lookup value finds nothing, in the table or in the file.
      if (!unique.empty() && !seen.insert(parts.identity).second) {
        refused.push_back({n, _keyText(file, 1)});
      } else {
        row.clear();
        for (uint16_t f = 1; f <= fieldCount; ++f) {
          StrPair v = BufFieldText(file, f);
          const bool present = !StrIsStatus(v) && _valueText(StrView(v), types[f], &text);
          _copyValue(&row, present, text);
          row.push_back('\t');
        }
        for (uint16_t i = 0; i < keyCount; ++i) {
          _copyValue(&row, parts.whole, parts.whole ? parts.texts[i] : std::string());
          row.push_back('\t');
        }
        row += std::to_string(n);
        row.push_back('\n');
        if (!parts.whole) unsure.push_back(n);
        st = copy.Row(row);
      }
      if (st == kStatusOk && progress != nullptr) st = progress(0, 0, kStrEmpty);
      if (st != kStatusOk) break;
    }
    if (st != kStatusOk) return st;
    st = copy.End(nullptr);
    if (st != kStatusOk) return st;
  }
  // The keys the table holds.
  std::vector<int64_t> existing;
  const std::string takeExisting = std::string("DELETE FROM ") + kImportRows + " x WHERE EXISTS (SELECT 1 FROM ONLY " +
                                   table + " t WHERE " + keyMatch + ") RETURNING x.vn_rec;";
  if (keyCount > 0) {
    st = _importExec(takeExisting, &existing);
    if (st != kStatusOk) return st;
  }
  std::string record;
  std::vector<int64_t> found;
  for (const int64_t n : unsure) {
    if (st = work->ReadAt(n, length, &record); st != kStatusOk) return st;
    TmpScope m;
    BufPut(file, kBufCurrent, Pair(record));
    const std::string unique = _uniqueKey(file, lookup);
    const Status s = DataFileLookup(file, lookup, Pair(unique), 0);
    if (s == kStatusOk) {
      found.push_back(n);
    } else if (s != kStatusEndOfFile && s != 1) {
      return s;
    }
  }
  for (size_t at = 0; at < found.size(); at += kRecsPerStatement) {
    std::string list;
    for (size_t i = at; i < found.size() && i < at + kRecsPerStatement; ++i) {
      list += (i > at ? "," : "") + std::to_string(found[i]);
    }
    st = _importExec(std::string("DELETE FROM ") + kImportRows + " WHERE vn_rec IN (" + list + ");", nullptr);
    if (st != kStatusOk) return st;
  }
  existing.insert(existing.end(), found.begin(), found.end());
  // The rest, in the file's order. A key that another program commits after the check makes the
  // insert fail alone: the keys are checked again and the rest goes in.
  const std::string insert = std::string("INSERT INTO ") + table + " (" + columns + ") SELECT " + columns + " FROM " +
                             kImportRows + " ORDER BY vn_rec;";
  const uint32_t recorded = ErrGet();
  for (int attempt = 1;; ++attempt) {
    {
      TmpScope m;
      st = sqlExecIsolated(Pair(insert));
    }
    if (st != kStatusDataExists || keyCount == 0 || attempt == kInsertAttempts) break;
    st = _importExec(takeExisting, &existing);
    if (st != kStatusOk) break;
    // The refused attempt is no failure of the run.
    ErrSet(2, static_cast<uint16_t>(recorded >> 16), static_cast<Status>(recorded & 0xFFFF), kStatusOk);
  }
  std::vector<int64_t> left;
  if (st == kStatusOk) st = _importExec(std::string("SELECT count(*) FROM ") + kImportRows + ";", &left);
  if (st == kStatusOk) st = _importExec(std::string("DROP TABLE ") + kImportRows + ";", nullptr);
  if (st != kStatusOk) return st;
  *written = left.empty() ? 0 : left[0];
  for (const int64_t n : existing) {
    if (st = work->ReadAt(n, length, &record); st != kStatusOk) return st;
    TmpScope m;
    BufPut(file, kBufCurrent, Pair(record));
    refused.push_back({n, _keyText(file, 1)});
  }
  std::sort(refused.begin(), refused.end(), [](const Refusal& a, const Refusal& b) { return a.rec < b.rec; });
  for (const Refusal& r : refused) {
    _refuse("line " + std::to_string(work->LineOf(r.rec)) + " of " + name, kStatusKeyExists, r.key);
  }
  return kStatusOk;
}

// The second phase of an import: the work file's records written as one transaction.
Status _apply(uint16_t file, TransFlags flags, ImportWork* work, TransProgressFn progress, int64_t* written,
              const std::string& name) {
  const uint16_t lookup = _lookupKey(file);
  const uint16_t length = DictRecordLength(file);
  *written = 0;
  if (Status st = work->Rewind(); st != kStatusOk) return st;
  const std::string merge = Definition(kTransMerge);
  std::string record;
  int64_t n = 0;
  // Another import into the same file waits here until this one ends, and then finds its
  // records. One lock for the whole run: a lock per key would fill the server's lock table
  // long before a million records.
  Status st = DataFileKeyLock(file, _lit(kImportLockValue));
  if (st != kStatusOk) return st;
  if (!(flags & kTransOverwrite)) return _applyInsert(file, work, progress, written, name, lookup, length);
  // An overwrite rewrites records one by one: each existing row is locked, read, merged and
  // written back.
  for (;;) {
    st = work->Read(length, &record);
    if (st == kStatusEndOfFile) {
      st = kStatusOk;
      break;
    }
    if (st != kStatusOk) break;
    ++n;
    const std::string where = "line " + std::to_string(work->LineOf(n)) + " of " + name;
    BufPut(file, kBufCurrent, Pair(record));
    BufCopy(file, kBufCopyToOld);
    const std::string unique = _uniqueKey(file, lookup);
    std::string key1;
    {
      TmpScope m;
      key1 = Copy(BufKeyValue(file, 1));
    }
    {
      int64_t rows = 0;
      Status found = DataFileLockRows(file, lookup, Pair(unique), &rows);
      if (found == kStatusOk && rows > 0) {
        found = DataFileLookup(file, lookup, Pair(unique), kLoadOld);
      } else if (found == kStatusOk) {
        found = kStatusEndOfFile;
      }
      if (found == kStatusOk) {
        // The imported values are written over the row as it is now; MERGE$ sees both.
        for (const std::string& item : SplitItems(merge)) {
          if (item.empty()) continue;
          Status ms = ExpExecStmt(Pair(item));
          if (ms >= kStatusFatal) {
            _note("MERGE$ " + item);
            st = ms;
            break;
          }
        }
        if (st != kStatusOk) break;
        st = DataFileUpdate(file, 0);
        if (st == 1) st = kStatusOk;
        if (st == kStatusOk) ++*written;
      } else if (found == kStatusEndOfFile || found == 1) {
        _refuse(where, 9, key1);
      } else {
        st = found;
      }
    }
    if (st > kStatusFatal - 1) {
      TmpScope m;
      MsgLogError(Pair("TransImportApply " + std::to_string(st) + " " + _rtrim(key1)), 1);
      break;
    }
    if (st < kStatusCancelled && progress != nullptr) {
      TmpScope m;
      st = progress(0, 0, kStrEmpty);
    }
    if (st != kStatusOk) break;
  }
  if (st > kStatusFatal - 1) {
    TmpScope m;
    _note("line " + std::to_string(work->LineOf(n)) + " of " + name + ": " + _rtrim(Copy(BufGet(file, kBufCurrent))));
  }
  return st > kStatusQuiet ? st : kStatusOk;
}

std::string _nameOfDefinition() {
  const std::string name = Definition(kTransName);
  const size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

TransCounts TransLastCounts() { return gCounts; }

// Set-up ------------------------------------------------------------------------------------------

StrPair TransParam(StrPair name, StrPair param) {
  uint16_t mark = TmpMark(kTmpCurrent);
  std::string base = Copy(name);
  const size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  const std::string key = base + "." + Copy(param);
  StrPair v = ParmValue(Pair(key));
  if (StrIsStatus(v) || v.len == 0) v = ParmValue(param);
  if (StrIsStatus(v)) v = kStrEmpty;
  return TmpReturn(mark, v);
}

TransFlags TransFlagsFrom(StrPair name, uint16_t mode, TransFlags flags) {
  for (uint16_t n = 1; n <= 15; ++n) {
    const TransFlags bit = static_cast<TransFlags>(1u << (n - 1));
    if (mode & bit) continue;
    TmpScope m;
    const std::string flag = _itemOf(kTransFlagNames, n);
    StrPair v = TransParam(name, Pair(flag));
    if (v.len != 0 && StrToInt(StrTrim(v, kTrimBoth)) == 1) flags |= bit;
  }
  return flags;
}

namespace {

// The columns of an SQL transfer into the file named name from file (TransSqlStruct): for each
// field of the named file, the field of the same name of file, else the named file's own;
// "" when name is no file of the dictionary, or is file itself.
std::string _sqlStruct(uint16_t file, const std::string& name) {
  TmpScope m;
  const uint16_t target = DictFileByName(Pair(_trim(name)));
  if (target == 0 || target > DictFileCount() || target == file) return std::string();
  std::string columns;
  for (uint16_t f = 1; f <= DictFieldCount(target); ++f) {
    const std::string field = Copy(DictFieldName(target, f));
    const uint16_t same = DictFieldByName(file, Pair(field));
    const uint16_t from = same != 0 && same != kDictNoField ? file : target;
    if (f > 1) columns += ",";
    columns += field + "{" + std::to_string(from) + "}";
  }
  return columns;
}

}  // namespace

Status TransPrepare(StrPair name, TransFlags flags) {
  gCounts = TransCounts{};
  _counter(0);
  const std::string definition = Copy(name);
  if (Status st = DynStrSet(kSlotTransfer, kTransName, Pair(definition)); st != kStatusOk) return st;
  for (uint16_t n = kTransParamCount; n >= 1; --n) {
    if (DynStrLength(kSlotTransfer, n) > 0) continue;
    TmpScope m;
    std::string value = Copy(TransParam(Pair(definition), Pair(_itemOf(kTransParamNames, n))));
    if (value.empty() && n == kTransAcBound && !(flags & kTransBatchMode)) value = "1{},1{}";
    if (Status st = DynStrSet(kSlotTransfer, n, Pair(value)); st != kStatusOk) return st;
  }
  const std::string set = Definition(kTransSet);
  if (!_trim(set).empty()) {
    Status st = ExpEvaluate(Pair(set));
    if (st >= kStatusFatal) return st;
  }
  // The file: a number, a name, or the current file.
  const std::string fileText = _trim(Definition(kTransFile));
  uint16_t file = 0;
  if (!fileText.empty()) {
    TmpScope m;
    if (fileText.find_first_not_of(".-1234567890") == std::string::npos) {
      const int16_t number = StrToInt(Pair(fileText));
      uint16_t n = 0;
      if (number > 0 && DataFileValid(static_cast<uint16_t>(number), &n)) file = n;
    } else {
      file = DictFileByName(Pair(fileText));
    }
  } else {
    file = _currentFile();
  }
  if (file == 0 || file > DictFileCount()) return _fail(kStatusDataError, "FILE");
  DictSetCurrentFile(file);
  if ((flags & kTransIsSql) && _trim(Definition(kTransStruct)).empty()) {
    const std::string columns = _sqlStruct(file, definition);
    if (!columns.empty()) {
      if (Status st = DynStrSet(kSlotTransfer, kTransStruct, Pair(columns)); st != kStatusOk) return st;
    }
  }
  return kStatusOk;
}

// Execution ---------------------------------------------------------------------------------------

namespace {

Status _bounds(TransFlags flags) {
  gBounds = Bounds{};
  const std::string acbound = Definition(kTransAcBound);
  if (!_trim(acbound).empty() && !(flags & kTransBatchMode)) {
    if (gDataDoors.transScreens.acceptDialog == nullptr) return _fail(kStatusFeatureRemoved, "TransBounds");
    TmpScope m;
    StrPair values = kStrEmpty, condition = kStrEmpty;
    Status st = gDataDoors.transScreens.acceptDialog(MsgText("0057"), Pair(acbound), &values, &condition);
    if (st != kStatusOk) return st;
    if (values.len == 0) return kStatusCancelled;
    const std::string cond = Copy(condition);
    if (!_trim(cond).empty()) {
      const std::string old = Definition(kTransCond);
      const std::string joined = _trim(old).empty() ? cond : cond + "&&" + old;
      DynStrSet(kSlotTransfer, kTransCond, Pair(joined));
    }
    const std::string list = Copy(values);
    const std::vector<std::string> items = SplitItems(list);
    auto unquote = [](std::string s) {
      if (s.size() >= 2 && (s[0] == '\'' || s[0] == '"') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
      return s;
    };
    if (!items.empty()) gBounds.lower = unquote(items[0]);
    if (items.size() > 1) gBounds.upper = unquote(items[1]);
    return kStatusOk;
  }
  const std::vector<std::string> limits = SplitItems(Definition(kTransLimits));
  for (size_t i = 0; i < limits.size() && i < 2; ++i) {
    TmpScope m;
    StrPair v = ExpEvalStr(Pair(limits[i]));
    if (StrIsStatus(v) && StrStatus(v) >= kStatusFatal) return StrStatus(v);
    (i == 0 ? gBounds.lower : gBounds.upper) = Copy(v);
  }
  return kStatusOk;
}

Status _sqlUpdate(uint16_t file) {
  const std::string cond = Definition(kTransCond);
  int64_t count = 0;
  Status st = DataFileCount(file, 1, kStrEmpty, kStrEmpty, Pair(cond), &count);
  if (st != kStatusOk) return st;
  if (count == 0) return kStatusCancelled;
  TmpScope m;
  const std::string question = std::to_string(count) + " records. Proceed?";
  if (!MsgBoxAsk(Pair(question))) return kStatusCancelled;
  int64_t rows = 0;
  st = DataFileUpdateWhere(file, 1, kStrEmpty, kStrEmpty, Pair(cond), Pair(Definition(kTransWrExp)), false, &rows);
  return st == kStatusOk ? kStatusOk : kStreamFailed;
}

Status _count(uint16_t file, TransFlags flags) {
  const uint16_t key = _keyNumber(file, flags);
  int64_t count = 0;
  std::string upper = gBounds.upper;
  Status st = DataFileCount(file, key, Pair(gBounds.lower), Pair(upper), Pair(Definition(kTransCond)), &count);
  if (st != kStatusOk) return st;
  TmpScope m;
  std::string text = Copy(MsgText("0101"));
  const std::string number = std::to_string(count);
  const std::string logical = Copy(DictFileName(file, kDictNameLogical));
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, number);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, logical);
  ErrIncidentNote(kStatusQuiet, Pair(text), true);
  return kStatusQuiet;
}

}  // namespace

Status TransExecute(TransFlags flags, TransProgressFn progress, TransRecordFn record) {
  const uint16_t file = _currentFile();
  Status st = kStatusOk;
  if (file == 0) {
    st = _fail(kStatusDataError, "FILE");
  } else {
    const std::string trigger = _trim(Definition(kTransTrigger));
    RelUpdatesOff off(file, (flags & (kTransUpdate | kTransExternFile)) && (trigger.empty() || trigger == "DISABLE"));
    st = _bounds(flags);
    if (st == kStatusOk) {
      if (flags == (kTransImport | kTransIsSql)) {
        st = _sqlUpdate(file);
      } else if (flags & kTransIndexChk) {
        st = _count(file, flags);
      } else {
        st = FileTransLow(flags, progress, record);
      }
    }
  }
  DynStrSet(kSlotTransfer, kTransName, kStrEmpty);
  while (DynStrCount(kSlotTransfer) > 0) DynStrPop(kSlotTransfer);
  return st;
}

Status TransRun(StrPair name, uint16_t mode, TransFlags flags, TransProgressFn progress, TransRecordFn record) {
  flags = TransFlagsFrom(name, mode, flags);
  Status st = TransPrepare(name, flags);
  if (st != kStatusOk) {
    while (DynStrCount(kSlotTransfer) > 0) DynStrPop(kSlotTransfer);
    return st;
  }
  return TransExecute(flags, progress, record);
}

Status FileTransLow(TransFlags flags, TransProgressFn progress, TransRecordFn record) {
  _log("FileTransLow Begin");
  const uint16_t file = _currentFile();
  if (file == 0) return _fail(kStatusDataError, "FILE");
  const bool import = flags & kTransImport;
  const bool external = flags & kTransExternFile;
  const bool fromFile = import && external;
  VarSysSetBits(kSysUpStat, kUpStatTransfer, true);
  const std::string name = Definition(kTransName);
  std::unique_ptr<External> ext = std::make_unique<External>();
  std::unique_ptr<ImportWork> work;
  Status st = kStatusOk;
  // An SQL transfer without STREAM inserts the records into the file the definition names.
  const bool sqlInsert = external && !import && (flags & kTransIsSql) && !(flags & kTransStream);
  // Imports and the bulk operations write as one piece of work: all of it or none.
  std::unique_ptr<SqlTransaction> tx;
  if (import || sqlInsert || (flags & (kTransDeleting | kTransRelationalReset))) {
    tx = std::make_unique<SqlTransaction>();
    st = tx->status();
  }
  // Open.
  if (st == kStatusOk && (flags & kTransRelationalReset)) {
    st = DataFileDeleteAll(file);
    if (st == kStatusEndOfFile) st = kStatusOk;
  }
  if (st == kStatusOk && external && !((flags & kTransExternIndexed) && Definition(kTransStruct).empty())) {
    if ((flags & kTransIsSql) && Definition(kTransSqlTable).empty()) {
      DynStrSet(kSlotTransfer, kTransSqlTable, Pair(name));
    } else if (!(fromFile && record != nullptr)) {
      std::string path = name;
      const std::string folder = _trim(Definition(kTransTarPath));
      if (!folder.empty() && name != "stdin" && name != "stdout" && name != "stderr" && name != "pipe") {
        path = folder + ((folder.back() == '\\' || folder.back() == '/') ? "" : "\\") + name;
      }
      st = ext->Open(path, flags);
    }
    if (st == kStatusOk && fromFile) {
      work = std::make_unique<ImportWork>();
      st = work->Create();
    }
  }
  // An import that replaces the file's local records first deletes its local data and index.
  if (st == kStatusOk && (flags & (kTransImport | kTransExternFile | kTransDeleting)) ==
                             (kTransImport | kTransExternFile | kTransDeleting)) {
    st = _deleteLocalFiles(file);
  }
  bool targetOpened = false;
  gSqlTarget = 0;
  if (st == kStatusOk && sqlInsert) {
    {
      TmpScope m;
      gSqlTarget = DictFileByName(Pair(_trim(name)));
    }
    if (gSqlTarget == 0 || gSqlTarget > DictFileCount()) {
      gSqlTarget = 0;
      st = _fail(kStatusDataError, name);
    } else if (DataFileCtrl(gSqlTarget)->openMode == 0) {
      st = DataFileOpen(gSqlTarget, 2);
      targetOpened = st == kStatusOk;
    }
  }
  bool opened = false;
  if (st == kStatusOk && DataFileCtrl(file)->openMode == 0) {
    st = DataFileOpen(file, (import || (flags & kTransUpdate)) ? 2 : 1);
    opened = st == kStatusOk;
  }
  const uint16_t key = _keyNumber(file, flags);
  DataFileSetKey(file, static_cast<int16_t>(key));
  const uint16_t level = DataFilePageLevel(file);
  const TransFlags low = flags & 15;
  const bool scanned = low == 1 || low == 3 || low == 4 || low == 8 || low == 12;
  bool onRecord = true;
  if (st == kStatusOk && scanned) {
    TmpScope m;
    BufClear(file, kBufBoth);
    if (!gBounds.lower.empty()) BufKeySet(file, key, Pair(gBounds.lower));
    Status s = DataFileScanNext(file, 0, kStrEmpty, kStrEmpty, nullptr);
    if (s == kStatusEndOfFile) {
      onRecord = false;
    } else if (s != kStatusOk) {
      st = s;
    }
  }
  // The header goes first, also before an empty export.
  if (st == kStatusOk && external && !import && ext->open()) {
    std::string header;
    st = TransHeaderText(file, flags, &header);
    if (st == kStatusOk && !header.empty()) st = ext->Write(header);
  }
  // The loop.
  const size_t fixedLength = [&] {
    const std::string size = Definition(kTransBuffSize);
    TmpScope m;
    int16_t n = _trim(size).empty() ? 0 : ExpEvalInt(Pair(size));
    if (n > 0) return static_cast<size_t>(n);
    const std::vector<std::string> items = SplitItems(Definition(kTransStruct));
    if (items.empty()) return static_cast<size_t>(DictRecordLength(file));
    size_t sum = 0;
    for (size_t i = 0; i < items.size(); ++i) sum += ItemOf(file, items, i).width;
    return sum;
  }();
  int64_t line = 0;
  int64_t accepted = 0;
  std::string text;
  while (st == kStatusOk && onRecord) {
    TmpScope m;
    std::string where;
    if (fromFile) {
      // Read (TransReadRecord).
      uint64_t bytes = 0;
      if (record != nullptr) {
        st = record(file, flags, kStrEmpty, &bytes);
        ++line;
        if (st == kStatusEndOfFile || st == kStatusNoData) break;
      } else {
        st = (flags & kTransStream) ? ext->ReadLine(&text) : ext->ReadBytes(fixedLength, &text);
        if (st == kStatusEndOfFile) {
          st = kStatusOk;
          break;
        }
        ++line;
        where = "line " + std::to_string(line) + " of " + name;
        if (st == kStatusDataOutBound) {
          st = _fail(st, where + ": longer than " + std::to_string(kLineLimit) + " bytes");
          break;
        }
        if (st != kStatusOk) {
          st = _fail(st, where + ": not read");
          break;
        }
        if (text.empty() || text[0] == kBufMark) continue;  // skipped, not counted
        bytes = text.size();
        st = TransParseRecord(file, Pair(text), flags);
        if (st != kStatusOk) {
          _note(where + ": not read");
          if (st < kStatusFatal) st = ErrSet(1, kModDataFile, kStatusBadData, kStatusBadData);
          break;
        }
      }
      ++gCounts.read;
    }
    std::string keyText;
    bool keyRead = false;
    Status check = _check(file, key, flags, &keyText, &keyRead);
    if (check >= kStatusFatal && !(check != kStatusSyntaxError && (flags & kTransBatchMode))) {
      st = check;
      break;
    }
    if (check >= kStatusFatal) check = 3;
    if (!keyRead) keyText = _keyText(file, key);
    if (check == kStatusOk) {
      if (!DefinitionBlank(kTransAcConfirm)) {
        const std::string confirm = Definition(kTransAcConfirm);
        if (gDataDoors.transScreens.acceptDialog == nullptr) {
          st = _fail(kStatusFeatureRemoved, "ACCONFIRM$");
          break;
        }
        StrPair values = kStrEmpty, condition = kStrEmpty;
        st = gDataDoors.transScreens.acceptDialog(MsgText("0051"), Pair(confirm), &values, &condition);
        if (st != kStatusOk) break;
      }
      st = _put(file, flags, ext.get(), work.get(), record, line);
      if (st == kStatusOk) {
        ++accepted;
      } else if (st < kStatusCancelled) {
        _refuse(fromFile ? where : "record " + keyText, st, keyText);
        st = kStatusOk;
      }
    } else if (fromFile) {
      _refuse(where, check, keyText);
    }
    if (st == kStatusOk) st = _progress(progress, text.size(), keyText);
    if (st != kStatusOk) break;
    if (scanned) {
      if (!gBounds.upper.empty() && _trim(gBounds.upper).size() > 0 &&
          keyText.compare(0, gBounds.upper.size(), gBounds.upper) > 0) {
        break;
      }
      Status s = DataFileScanNext(file, kScanAdvance, kStrEmpty, kStrEmpty, nullptr);
      if (s == kStatusEndOfFile) break;
      if (s >= kStatusCancelled) {
        st = s;
        break;
      }
    }
  }
  _log("FileTransLow Update");
  VarSysSetBits(kSysUpStat, kUpStatTransfer, false);
  if (st == kStatusOk && fromFile) {
    int64_t written = 0;
    st = _apply(file, flags, work.get(), progress, &written, name);
    accepted = written;
  }
  // Close.
  while (DataFilePageLevel(file) > level) DataFileClosePage(file);
  Status closed = ext->Close();
  if (st == kStatusOk && closed != kStatusOk) st = _fail(closed, name + ": not written whole");
  if (tx != nullptr) {
    if (st == kStatusOk) {
      st = tx->Commit();
    } else {
      tx.reset();
    }
  }
  if (opened) DataFileClose(file);
  if (targetOpened) DataFileClose(gSqlTarget);
  gSqlTarget = 0;
  work.reset();
  if (st != kStatusOk && tx == nullptr && import) accepted = 0;
  if (st != kStatusOk && (import || sqlInsert || (flags & (kTransDeleting | kTransRelationalReset)))) accepted = 0;
  gCounts.accepted = accepted;
  _counter(accepted);
  if (fromFile) {
    _note("Import of " + _nameOfDefinition() + ": " + std::to_string(gCounts.read) + " records read, " +
          std::to_string(gCounts.accepted) + " accepted, " + std::to_string(gCounts.refused) + " refused" +
          (st != kStatusOk ? ", nothing imported" : ""));
  }
  _log("FileTransLow Ends");
  if (st == kStatusOk && accepted == 0) return kStatusNoData;
  return st;
}

// The statements ----------------------------------------------------------------------------------

namespace {

Status _stmtProgress(uint64_t total, uint64_t step, StrPair text) {
  return gDataDoors.transScreens.progressStep != nullptr ? gDataDoors.transScreens.progressStep(total, step, text)
                                                         : kStatusOk;
}

}  // namespace

Status TransStmt(const ExecArgs& args, TransFlags baseFlags) {
  const std::string name = Copy(ExecArgText(args, 1));
  const TransFlags flags = static_cast<TransFlags>(baseFlags | static_cast<uint16_t>(ExecArgInt(args, 2)));
  const bool popup = ExecArgInt(args, 3) != 0 && gDataDoors.transScreens.progressOpen != nullptr;
  if (popup) {
    TmpScope m;
    std::string base = name;
    const size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    gDataDoors.transScreens.progressOpen(Pair(Copy(MsgText("0016")) + base));
  }
  Status st = TransRun(Pair(name), 0, flags, popup ? &_stmtProgress : nullptr, nullptr);
  if (popup && gDataDoors.transScreens.progressClose != nullptr) gDataDoors.transScreens.progressClose();
  if (st < kStatusFatal) {
    VarSysSet(kSysStat, static_cast<int16_t>(st));
    if (st == kStatusNoData || st == kStatusCancelled) st = kStatusOk;
  }
  return st;
}

void TransStmtsInstall() {
  ExecStmtInstall(kPrcExport, [](const ExecArgs& a) { return TransStmt(a, kTransExportStmt); });
  ExecStmtInstall(kPrcImport, [](const ExecArgs& a) { return TransStmt(a, kTransImportStmt); });
}

void TransReset() {
  while (DynStrCount(kSlotTransfer) > 0) DynStrPop(kSlotTransfer);
  gCounts = TransCounts{};
  gBounds = Bounds{};
}

}  // namespace rt

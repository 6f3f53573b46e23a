// Work files: the descriptor table, opening under local or temporary names, the in-memory index
// with its binary searches, moves, inserts and rewrites, and the apply loop. The record file is
// kept in memory as well as on disk (written through), so that a search probe costs no read.
#include "runtime/data/workfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fname.h"
#include "platform/tempfile.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"

namespace rt {

namespace {

// Keeps one descriptor per file number, in which every key has a list of record numbers sorted by
// that key's bytes, next to an image of the record file. Searches probe the lists and read the
// records in that image; a record found goes into the record buffer, and a changed buffer goes
// back to disk and image together. The lists reach the index file later, when the work file is
// closed or when an insert finds them full. Opening must load the records before the index,
// because the index entries are checked against the size of the image. Functions handing out a
// stream return a handle below kStatusFatal or a status from there up.
constexpr char kTempPrefix[] = "vnwf";
constexpr uint32_t kIndexHeader = 8;   // F and N
constexpr uint16_t kRelResCreated = 4;  // _RELRES after WorkFileApply inserted the record
constexpr size_t kPathMax = 512;

struct Segment {
  uint16_t start;
  uint16_t length;
};

// State of one work file, kept in memory while it is open. A default descriptor stands for a
// closed file, so assigning a fresh one is how the code forgets a file.
struct WorkFileDescriptor {
  // -1 means closed; _open tests nothing else apart from the range of the number.
  int16_t indexHandle = -1;
  // Entries are record numbers, not offsets, in ascending key order. Only the first `count`
  // entries of each list are valid; the rest is room for inserts.
  std::vector<int32_t> keyLists;  // K lists of `capacity` entries, one after the other
  // Record numbers free for reuse. WorkFileInsert takes the last one first.
  std::vector<int32_t> freeList;
  int32_t count = 0;     // N
  int32_t freeCount = 0;  // F
  // Index into the list of the current key, not a record number; the same record generally stands
  // elsewhere in another key's list.
  int32_t position = 0;
  // Entries still unused in each key list, capacity minus count. An insert shifts the lists in
  // place and therefore needs at least 1 here.
  uint16_t keySpare = 0;
  uint16_t freeSpare = 0;
  // Set when a list or a count differs from the index file. _indexSave writes nothing while it is
  // false.
  bool changed = false;
  // Kept beside the descriptor of the index: the list geometry, the key segments, the records.
  uint32_t capacity = 0;
  uint16_t keys = 0;
  uint16_t length = 0;
  // Indexed by key number minus 1; each key is the concatenation of its segments in this order.
  std::vector<std::vector<Segment>> segments;
  // Image of the record file: record r occupies `length` bytes from r * length. _store keeps it
  // equal to what was written.
  std::string records;
  std::string recordPath;
  std::string indexPath;
  // True when at least one of the two files was opened under a temporary name.
  bool temporary = false;
};

// File numbers start at 1, so file n lives at n - 1; _desc does that step.
std::array<WorkFileDescriptor, kDictMaxFiles> gFiles;

// Names of the temporary files that exist now, deleted at process exit if still there. Plain
// bytes, so that the exit handler touches nothing that static destruction may have freed.
char gLivePaths[kDictMaxFiles * 2][kPathMax];
bool gExitHandler = false;

// Runs at process exit. Each slot is emptied after its unlink, so a second pass would find nothing
// to delete.
void _atExit() {
  for (auto& p : gLivePaths) {
    if (p[0] != '\0') ::unlink(p);
    p[0] = '\0';
  }
}

// Remembers a temporary file for the exit handler. File n owns two neighbouring slots, record then
// index: n = 1 uses 0 and 1, n = 2 uses 2 and 3. An empty path leaves the slot empty, and so does
// one of kPathMax bytes or more, because the terminating zero must fit too.
void _liveSet(uint16_t n, bool index, const std::string& path) {
  char* slot = gLivePaths[(n - 1) * 2 + (index ? 1 : 0)];
  slot[0] = '\0';
  if (path.size() < kPathMax) std::memcpy(slot, path.c_str(), path.size() + 1);
  if (!gExitHandler) {
    gExitHandler = true;
    std::atexit(&_atExit);
  }
}

void _liveClear(uint16_t n) {
  gLivePaths[(n - 1) * 2][0] = '\0';
  gLivePaths[(n - 1) * 2 + 1][0] = '\0';
}

WorkFileDescriptor& _desc(uint16_t n) { return gFiles[n - 1]; }

bool _open(uint16_t n) { return n >= 1 && n <= kDictMaxFiles && _desc(n).indexHandle >= 0; }

// Always leaves room for at least one more entry: a count that is an exact multiple of the step
// gets a whole further step, so a list of one full step is loaded with room for two.
uint32_t _capacityFor(uint32_t entries) { return kWorkFileListStep * (entries / kWorkFileListStep + 1); }

// Valid only until keyLists is assigned or cleared again, so fetch the pointer anew after
// _indexSave or _indexLoad.
int32_t* _list(WorkFileDescriptor& d, uint16_t key) { return d.keyLists.data() + (key - 1) * d.capacity; }

const char* _record(const WorkFileDescriptor& d, int32_t r) {
  return d.records.data() + static_cast<size_t>(r) * d.length;
}

// Compares value with the key of record r over the value's length (the value never longer than
// the key): below 0, 0 or above 0 as memcmp.
int _compare(const WorkFileDescriptor& d, uint16_t key, int32_t r, std::string_view value) {
  // The sign is that of value against record: above 0 means the value sorts after the record.
  // Because only the value's length counts, a short value equals every key that begins with it:
  // "AB" matches "ABC".
  const char* rec = _record(d, r);
  size_t done = 0;
  for (const Segment& s : d.segments[key - 1]) {
    if (done >= value.size()) break;
    size_t take = std::min<size_t>(s.length, value.size() - done);
    // A segment may reach past the record's end; only the part inside the record is compared.
    size_t avail = s.start < d.length ? std::min<size_t>(take, d.length - s.start) : 0;
    if (int c = std::memcmp(value.data() + done, rec + s.start, avail); c != 0) return c;
    if (avail < take) return 1;  // the key ends early: the value runs past it
    done += take;
  }
  return 0;
}

// Segments outside the record add nothing and partly outside ones are cut, so the result can be
// shorter than _keyLength says.
std::string _keyOf(const WorkFileDescriptor& d, uint16_t key, const char* rec) {
  std::string out;
  for (const Segment& s : d.segments[key - 1]) {
    if (s.start >= d.length) continue;
    out.append(rec + s.start, std::min<size_t>(s.length, d.length - s.start));
  }
  return out;
}

uint16_t _keyLength(const WorkFileDescriptor& d, uint16_t key) {
  uint32_t total = 0;
  for (const Segment& s : d.segments[key - 1]) total += s.length;
  return static_cast<uint16_t>(total);
}

// Matters only among equal keys: kFirst gives the start of the run for reading, kLast its end, so
// that an insert goes behind the equal ones.
enum class SearchMode { kFirst, kLast };

// On kStatusOk the position is a match; otherwise it is where the value would be inserted, which
// equals the count when it sorts after everything.
struct SearchResult {
  Status status;
  int32_t position;
};

// Binary search of key's list for value (cut to the key's length; empty taken as one blank).
SearchResult _search(const WorkFileDescriptor& d, uint16_t key, std::string value, SearchMode mode) {
  if (value.empty()) value = " ";
  const uint16_t keyLength = _keyLength(d, key);
  // _compare requires a value no longer than the key, hence the cut.
  if (value.size() > keyLength) value.resize(keyLength);
  const int32_t* list = d.keyLists.data() + (key - 1) * d.capacity;
  int32_t low = 0, high = d.count;
  // Entries before low sort below the value and entries from high on sort above it. With keys A,
  // C, E and value D, mid 1 moves low to 2, mid 2 moves high to 2, and the search ends at position
  // 2.
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    int c = _compare(d, key, list[mid], value);
    if (c > 0) {
      low = mid + 1;
    } else if (c < 0) {
      high = mid;
    } else {
      // The halving may land anywhere in a run of equal keys, so the run is walked one entry at a
      // time to the wanted end.
      if (mode == SearchMode::kFirst) {
        while (mid > 0 && _compare(d, key, list[mid - 1], value) == 0) --mid;
      } else {
        while (mid + 1 < d.count && _compare(d, key, list[mid + 1], value) == 0) ++mid;
      }
      return {kStatusOk, mid};
    }
  }
  // For A, C, E the value F ends at 3, which is the count, and gives kStatusEndOfFile. A
  // kStatusOtherKey position is therefore always a real entry that can be loaded.
  return {low >= d.count ? kStatusEndOfFile : kStatusOtherKey, low};
}

// Loads record r into the current half of the buffer, then copies it into the old half.
Status _load(uint16_t n, int32_t r) {
  WorkFileDescriptor& d = _desc(n);
  // Guards the pointer built below: the whole record must lie inside the image.
  if (r < 0 || static_cast<size_t>(r + 1) * d.length > d.records.size()) return kStatusReadError;
  StrPair rec{_record(d, r), d.length};
  if (Status st = BufPut(n, kBufCurrent, rec); st != kStatusOk) return st;
  // With both halves equal, a later difference between them is a change made since the load.
  return BufCopy(n, kBufCopyToOld);
}

// Writes the current record at r in the record file and its copy in memory.
Status _store(uint16_t n, int32_t r) {
  WorkFileDescriptor& d = _desc(n);
  TmpScope scope;
  StrPair current = BufGet(n, kBufCurrent);
  Status st = kStatusOk;
  if (StrIsStatus(current)) {
    st = StrStatus(current);
  } else {
    // The buffer content is cut or filled with blanks to the exact record length, since records
    // are found by multiplying.
    std::string rec(current.ptr, std::min<uint16_t>(current.len, d.length));
    rec.resize(d.length, ' ');
    const uint32_t offset = static_cast<uint32_t>(static_cast<uint64_t>(r) * d.length);
    const uint16_t put = StreamWrite(static_cast<uint16_t>(DataFileCtrl(n)->localHandle), offset, rec.data(), d.length);
    if (put != d.length) {
      st = ErrSet(1, kModDataFile, kStatusWriteError, kStatusWriteError);
    } else {
      const size_t end = static_cast<size_t>(r + 1) * d.length;
      // Storing at the number one past the last record extends the image; a reused number lies
      // inside it already.
      if (d.records.size() < end) d.records.resize(end, ' ');
      std::memcpy(d.records.data() + static_cast<size_t>(r) * d.length, rec.data(), d.length);
    }
  }
  return st;
}

// The index file ------------------------------------------------------------------------------------

void _put32(std::string& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const char b[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
  out.append(b, 4);
}

int32_t _get32(const char* p) {
  // Read as unsigned, since a plain char above 127 could be sign-extended and spoil the higher
  // bytes.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

// Reads count entries at offset in pieces of at most 8192 entries: false on a short piece.
bool _readEntries(uint16_t handle, uint32_t offset, int32_t* out, uint32_t count) {
  std::string piece;
  for (uint32_t done = 0; done < count;) {
    // The stream calls take 16-bit lengths; a full piece is 8192 * 4 = 32768 bytes, which fits.
    const uint32_t take = std::min(count - done, kWorkFileIndexPiece);
    piece.resize(take * 4);
    const uint16_t got = StreamRead(handle, offset + done * 4, static_cast<uint16_t>(take * 4), piece.data(),
                                    static_cast<uint16_t>(piece.size()));
    if (got != take * 4) return false;
    for (uint32_t i = 0; i < take; ++i) out[done + i] = _get32(piece.data() + i * 4);
    done += take;
  }
  return true;
}

bool _writeEntries(uint16_t handle, uint32_t offset, const int32_t* in, uint32_t count) {
  std::string piece;
  for (uint32_t done = 0; done < count;) {
    const uint32_t take = std::min(count - done, kWorkFileIndexPiece);
    piece.clear();
    for (uint32_t i = 0; i < take; ++i) _put32(piece, in[done + i]);
    if (StreamWrite(handle, offset + done * 4, piece.data(), static_cast<uint16_t>(piece.size())) != piece.size()) {
      return false;
    }
    done += take;
  }
  return true;
}

// A new, empty index file holds nothing yet: it loads as F = N = 0.
Status _indexLoad(uint16_t n) {
  WorkFileDescriptor& d = _desc(n);
  const auto handle = static_cast<uint16_t>(d.indexHandle);
  int32_t header[2] = {0, 0};
  const uint32_t size = StreamSize(handle);
  if (size != 0 && (size < kIndexHeader || !_readEntries(handle, 0, header, 2))) return kStatusDiskIo;
  if (header[0] < 0 || header[1] < 0) return kStatusDiskIo;
  d.freeCount = header[0];
  d.count = header[1];
  // Capacity is derived anew from the counts on each load, which is how a save followed by a load
  // enlarges full lists.
  const uint32_t freeCap = _capacityFor(static_cast<uint32_t>(d.freeCount));
  d.capacity = _capacityFor(static_cast<uint32_t>(d.count));
  d.freeList.assign(freeCap, 0);
  d.keyLists.assign(static_cast<size_t>(d.capacity) * d.keys, 0);
  d.freeSpare = static_cast<uint16_t>(freeCap - d.freeCount);
  d.keySpare = static_cast<uint16_t>(d.capacity - d.count);
  d.changed = false;
  uint32_t offset = kIndexHeader;
  if (!_readEntries(handle, offset, d.freeList.data(), static_cast<uint32_t>(d.freeCount))) return kStatusDiskIo;
  // The file holds only the used entries, so offsets advance by the counts and not by the
  // capacities.
  offset += static_cast<uint32_t>(d.freeCount) * 4;
  for (uint16_t k = 1; k <= d.keys; ++k) {
    if (!_readEntries(handle, offset, _list(d, k), static_cast<uint32_t>(d.count))) return kStatusDiskIo;
    offset += static_cast<uint32_t>(d.count) * 4;
  }
  for (int32_t i = 0; i < d.freeCount; ++i) {
    if (d.freeList[i] < 0) return kStatusDiskIo;
  }
  // Every key entry must name a record that lies wholly in the image. _search compares through
  // these numbers without a check of its own.
  for (uint16_t k = 1; k <= d.keys; ++k) {
    const int32_t* list = _list(d, k);
    for (int32_t i = 0; i < d.count; ++i) {
      if (list[i] < 0 || static_cast<size_t>(list[i] + 1) * d.length > d.records.size()) return kStatusDiskIo;
    }
  }
  return kStatusOk;
}

// Writes the index back when it changed; the lists are let go in every case.
Status _indexSave(uint16_t n) {
  WorkFileDescriptor& d = _desc(n);
  Status st = kStatusOk;
  if (d.changed) {
    const auto handle = static_cast<uint16_t>(d.indexHandle);
    const int32_t header[2] = {d.freeCount, d.count};
    bool ok = _writeEntries(handle, 0, header, 2) &&
              _writeEntries(handle, kIndexHeader, d.freeList.data(), static_cast<uint32_t>(d.freeCount));
    uint32_t offset = kIndexHeader + static_cast<uint32_t>(d.freeCount) * 4;
    // Once a piece fails, ok stops the remaining writes and the status becomes kStatusDiskIo.
    for (uint16_t k = 1; ok && k <= d.keys; ++k) {
      ok = _writeEntries(handle, offset, _list(d, k), static_cast<uint32_t>(d.count));
      offset += static_cast<uint32_t>(d.count) * 4;
    }
    if (!ok) st = ErrSet(1, kModDataFile, kStatusDiskIo, kStatusDiskIo);
  }
  d.keyLists.clear();
  d.freeList.clear();
  d.changed = false;
  return st;
}

// Opening -------------------------------------------------------------------------------------------

// The stream of a new temporary file, created exclusively (never through a link, mode 0600)
// in the TEMP folder; its name goes on string stack 31.
uint16_t _openTemp(std::string* path) {
  uint16_t m = TmpMark(kTmpCurrent);
  // The folder is copied into a string before the mark is restored, as the environment text may
  // live in temporary space.
  std::string folder = plat::FileNameToPosix(StrView(SysGetEnv(_lit("TEMP"))));
  TmpMark(m);
  plat::TempFile file = plat::TempFileCreate(kTempPrefix, {}, folder);
  if (!file.valid()) return kStatusFileNotFound;
  if (DynStrPush(kSlotModuleParms, StrPairOf(file.path())) != kStatusOk) {
    ::unlink(file.path().c_str());
    return kStatusOutOfMemory;
  }
  *path = file.path();
  const int fd = file.Release();
  const uint16_t handle = StreamAdopt(fd);
  // No stream means no user of the file, so its name leaves the stack again.
  if (handle >= kStatusFatal) {
    DynStrPop(kSlotModuleParms);
    ::unlink(path->c_str());
  }
  return handle;
}

// The stream of a named file, created with mode 0600 when missing. A link or anything but a
// regular file of this user at the name is refused, never followed.
uint16_t _openNamed(StrPair name, std::string* path) {
  if (StrIsStatus(name) || name.len == 0) return kStatusFileNotFound;
  *path = plat::FileNameToPosix(StrView(name));
  // O_NOFOLLOW makes the open itself fail when the last part of the path is a symbolic link,
  // without a gap between testing and opening.
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kStatusFileNotFound;
  struct stat st {};
  // fstat looks at the descriptor already open, so the answer concerns the very file that will be
  // used, even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return kStatusFileNotFound;
  }
  return StreamAdopt(fd);
}

// Opens the record or the index file of n: named, then once more under a new temporary name.
uint16_t _openPart(uint16_t n, bool index, std::string* path, bool* temporary) {
  *temporary = VarSysTest(kSysUpStat, kUpStatTempNames);
  // With temporary names requested, the named attempt is skipped and a temporary one is tried up
  // to twice. Otherwise a failed named open is followed by one temporary attempt; if that fails as
  // well, *temporary stays false and the caller deletes nothing.
  uint16_t handle = kStatusFileNotFound;
  if (!*temporary) {
    uint16_t m = TmpMark(kTmpCurrent);
    handle = _openNamed(DictFileName(n, index ? kDictNameNdx : kDictNameTmp), path);
    TmpMark(m);
    if (handle < kStatusFatal) return handle;
  }
  handle = _openTemp(path);
  if (handle < kStatusFatal) {
    *temporary = true;
    return handle;
  }
  if (*temporary) handle = _openTemp(path);
  return handle;
}

// Needs d.keys and d.length set. A key without segments gets the whole record as its key, so a
// file defined without keys can still be kept in order.
void _segmentsLoad(uint16_t n, WorkFileDescriptor& d) {
  d.segments.assign(d.keys, {});
  for (uint16_t k = 1; k <= d.keys; ++k) {
    KeySegmentSet set{};
    const uint16_t count = DictKeySegments(n, k, &set);
    for (uint16_t i = 0; i < count; ++i) d.segments[k - 1].push_back({set.seg[i].start, set.seg[i].length});
    if (count == 0) d.segments[k - 1].push_back({0, d.length});
  }
}

// Reads the whole record file into memory (a named file may hold records already).
bool _recordsLoad(uint16_t handle, WorkFileDescriptor& d) {
  // An unknown size is treated as an empty file. Reading goes in pieces of 32768 bytes because
  // lengths are 16-bit, and a short piece fails the load.
  const uint32_t size = StreamSize(handle);
  d.records.assign(size == kStreamNoSize ? 0 : size, ' ');
  for (uint32_t done = 0; done < d.records.size();) {
    const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(d.records.size()) - done, 32768);
    if (StreamRead(handle, done, static_cast<uint16_t>(take), d.records.data() + done, static_cast<uint16_t>(take)) !=
        take) {
      return false;
    }
    done += take;
  }
  return true;
}

// Unlike WorkFileClose, this drops the lists without writing them to the index file.
void _discard(uint16_t n, WorkFileDescriptor& d, bool removeFiles) {
  if (d.indexHandle >= 0) StreamClose(static_cast<uint16_t>(d.indexHandle));
  DataFileCtrlBlock* b = DataFileCtrl(n);
  if (b->localHandle >= 0) StreamClose(static_cast<uint16_t>(b->localHandle));
  b->localHandle = -1;
  if (removeFiles && d.temporary) {
    if (!d.recordPath.empty()) ::unlink(d.recordPath.c_str());
    if (!d.indexPath.empty()) ::unlink(d.indexPath.c_str());
    _liveClear(n);
  }
  d = WorkFileDescriptor{};
}

}  // namespace

// Opening and closing --------------------------------------------------------------------------------

Status WorkFileOpen(uint16_t n, uint16_t mode) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file)) return kStatusDataOutBound;
  n = file;
  DataFileCtrlBlock* b = DataFileCtrl(n);
  // Already open in the same mode: buffer and position are left as they are.
  if (b->openMode == mode) return kStatusOk;
  // A status from clearing is taken as a buffer that is not there yet, and one is allocated.
  if (StrIsStatus(BufClear(n, kBufBoth))) {
    if (Status st = BufAlloc(n); st != kStatusOk) return st;
  }
  // A number open as a work file needs its index saved, while one open as an ordinary data file
  // goes through DataFileClose. Either way this happens before the descriptor is replaced.
  if (_open(n)) {
    WorkFileClose(n);
  } else if (b->openMode != 0) {
    DataFileClose(n);
  }
  DataFileCtrlReset(n);
  WorkFileDescriptor& d = _desc(n);
  d = WorkFileDescriptor{};
  d.length = DictRecordLength(n);
  // There is always at least one list, since moving and searching both go through a key list.
  d.keys = DictKeyCount(n) == 0 ? 1 : DictKeyCount(n);
  _segmentsLoad(n, d);
  // Remembered so that a failed open can drop exactly the names it pushed itself.
  const uint16_t pushed = DynStrCount(kSlotModuleParms);
  bool recordTemp = false, indexTemp = false;
  const uint16_t records = _openPart(n, false, &d.recordPath, &recordTemp);
  if (records >= kStatusFatal) {
    d = WorkFileDescriptor{};
    return kStatusWorkFileOpen;
  }
  b->localHandle = static_cast<int16_t>(records);
  const uint16_t index = records < kStatusFatal ? _openPart(n, true, &d.indexPath, &indexTemp) : kStatusFileNotFound;
  d.temporary = recordTemp || indexTemp;
  Status st = index < kStatusFatal ? kStatusOk : kStatusWorkFileOpen;
  if (st == kStatusOk) {
    d.indexHandle = static_cast<int16_t>(index);
    if (d.temporary) {
      // A part opened under its own name passes an empty path, so the exit handler will not delete
      // a named file.
      _liveSet(n, false, recordTemp ? d.recordPath : std::string());
      _liveSet(n, true, indexTemp ? d.indexPath : std::string());
    }
    // The order matters: _indexLoad checks its entries against the records just read.
    if (!_recordsLoad(records, d) || _indexLoad(n) != kStatusOk) st = kStatusWorkFileOpen;
  }
  if (st != kStatusOk) {
    // Nothing of a failed open stays: streams closed, own temporary files deleted, names off
    // stack 31.
    if (index < kStatusFatal) StreamClose(index);
    d.indexHandle = -1;
    StreamClose(records);
    b->localHandle = -1;
    // Only parts created under temporary names are deleted; a named file may hold earlier data and
    // stays.
    if (recordTemp) ::unlink(d.recordPath.c_str());
    if (indexTemp) ::unlink(d.indexPath.c_str());
    _liveClear(n);
    DynStrPopTo(kSlotModuleParms, pushed);
    d = WorkFileDescriptor{};
    return st;
  }
  // The mode is set only once everything is loaded. The result is that of the first move, so an
  // empty work file is open although kStatusEndOfFile comes back.
  b->openMode = static_cast<uint8_t>(mode);
  return WorkFileMove(n, kWorkFileFirst);
}

// Closing a file that is not open counts as success. When the index cannot be saved, the streams
// are closed and the state is reset all the same, and the failure is returned.
Status WorkFileClose(uint16_t n) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file)) return kStatusDataOutBound;
  n = file;
  if (!_open(n)) return kStatusOk;
  WorkFileDescriptor& d = _desc(n);
  DataFileCtrlBlock* b = DataFileCtrl(n);
  if (b->localHandle >= 0) StreamClose(static_cast<uint16_t>(b->localHandle));
  b->localHandle = -1;
  // Must come before the index stream is closed, because the lists are written through it.
  Status st = _indexSave(n);
  StreamClose(static_cast<uint16_t>(d.indexHandle));
  d.indexHandle = -1;
  // The paths stay for WorkFileTemp, which deletes the files after a good close.
  std::string recordPath = d.recordPath, indexPath = d.indexPath;
  const bool temporary = d.temporary;
  d = WorkFileDescriptor{};
  d.recordPath = recordPath;
  d.indexPath = indexPath;
  d.temporary = temporary;
  DataFileCtrlReset(n);
  return st;
}

// A mode other than 0 opens under temporary names; mode 0 closes and deletes the files. The system
// bit is switched on for the duration and put back to its former value on both ways out.
Status WorkFileTemp(uint16_t n, uint16_t mode) {
  const bool had = VarSysTest(kSysUpStat, kUpStatTempNames);
  VarSysSetBits(kSysUpStat, kUpStatTempNames, true);
  Status st;
  if (mode != 0) {
    st = WorkFileOpen(n, mode);
  } else {
    uint16_t file = 0;
    if (!DataFileValid(n, &file)) {
      st = kStatusDataOutBound;
    } else {
      // WorkFileClose also returns kStatusOk for a file that was not open, so this tells a real
      // close, after which names and files may go.
      const bool wasOpen = _open(file);
      st = WorkFileClose(file);
      WorkFileDescriptor& d = _desc(file);
      if (st == kStatusOk && wasOpen) {
        // The names come off stack 31 only when they are this file's (the usual nesting); the
        // files themselves are this file's whatever else was opened since.
        uint16_t m = TmpMark(kTmpCurrent);
        // The index name was pushed after the record name, so it is on top and must come off
        // first.
        if (DynStrCount(kSlotModuleParms) >= 2 && StrView(DynStrTop(kSlotModuleParms)) == d.indexPath) {
          DynStrPop(kSlotModuleParms);
          if (StrView(DynStrTop(kSlotModuleParms)) == d.recordPath) DynStrPop(kSlotModuleParms);
        }
        TmpMark(m);
        Status removed = kStatusOk;
        if (d.temporary) {
          removed = d.recordPath.empty() || ::unlink(d.recordPath.c_str()) == 0 ? kStatusOk : kStatusWorkFileOpen;
          // Both deletions are attempted; a failure of the first is kept even when the second
          // succeeds.
          removed = d.indexPath.empty() || ::unlink(d.indexPath.c_str()) == 0 ? removed : kStatusWorkFileOpen;
        }
        _liveClear(file);
        st = removed;
      }
      // Drops the paths that WorkFileClose left behind for this function.
      if (!_open(file)) d = WorkFileDescriptor{};
    }
  }
  VarSysSetBits(kSysUpStat, kUpStatTempNames, had);
  return st;
}

// Reading and moving ---------------------------------------------------------------------------------

Status WorkFileReadKey(uint16_t n, int16_t key, StrPair value, uint16_t flags) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file) || !_open(file)) return kStatusDataOutBound;
  n = file;
  WorkFileDescriptor& d = _desc(n);
  DataFileCtrlBlock* b = DataFileCtrl(n);
  const uint16_t k = DataFileSetKey(n, key);
  if (k > d.keys) return kStatusDataOutBound;
  if (StrIsStatus(value)) return StrStatus(value);
  // An own copy, so clearing or loading the buffer cannot alter the value searched for.
  const std::string v(StrView(value));
  SearchResult r = _search(d, k, v, SearchMode::kFirst);
  // Keeps the position on a real entry: with 3 records, a search ending at 3 is stored as 2. With
  // no records it is 0.
  d.position = r.position >= d.count && d.count > 0 ? d.count - 1 : r.position;
  Status st = r.status;
  // kStatusOtherKey guarantees a position below the count, so the entry can be loaded when the
  // caller asked for it.
  if (st == kStatusOk || (st == kStatusOtherKey && (flags & kWorkFileLoadOther))) {
    if (Status ld = _load(n, _list(d, k)[r.position]); ld != kStatusOk) st = ld;
  } else if (flags & kWorkFileKeyPrepare) {
    // Leaves an empty record with just the key filled in.
    BufClear(n, kBufBoth);
    TmpScope scope;
    BufKeySet(n, k, StrPairOf(v));
  }
  b->lastStatus = st;
  return st;
}

// Steps along the current key's list and loads the record reached. A code without a direction
// reloads the one at the position; a move that loads nothing clears the buffer.
Status WorkFileMove(uint16_t n, uint16_t code) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file) || !_open(file)) return kStatusDataOutBound;
  n = file;
  WorkFileDescriptor& d = _desc(n);
  DataFileCtrlBlock* b = DataFileCtrl(n);
  // Only empties the buffer; position and last status stay untouched.
  if (code & kWorkFileClear) {
    BufClear(n, kBufBoth);
    return 3;
  }
  Status st = kStatusOk;
  if (d.count == 0) {
    st = kStatusEndOfFile;
  } else {
    int32_t p = d.position;
    switch (code & kWorkFileMoveMask) {
      case kWorkFileNext: ++p; break;
      case kWorkFilePrevious: --p; break;
      case kWorkFileLast: p = d.count - 1; break;
      case kWorkFileFirst: p = 0; break;
      default: break;
    }
    // Stepping off an end stays on the end entry and reports it: with 3 records, previous from 0
    // stays at 0 with kStatusOtherKey, next from 2 stays at 2 with kStatusEndOfFile.
    if (p < 0) {
      p = 0;
      st = kStatusOtherKey;
    } else if (p >= d.count) {
      p = d.count - 1;
      st = kStatusEndOfFile;
    }
    d.position = p;
  }
  if (st == kStatusOk || (st == kStatusOtherKey && (code & kWorkFileLoadOther))) {
    if (Status ld = _load(n, _list(d, b->currentKey <= d.keys ? b->currentKey : 1)[d.position]); ld != kStatusOk) {
      st = ld;
    }
  } else {
    BufClear(n, kBufBoth);
  }
  b->lastStatus = st;
  return st;
}

// Writing ---------------------------------------------------------------------------------------------

Status WorkFileInsert(uint16_t n) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file) || !_open(file)) return kStatusDataOutBound;
  n = file;
  WorkFileDescriptor& d = _desc(n);
  DataFileCtrlBlock* b = DataFileCtrl(n);
  if (d.keySpare == 0) {
    // Full lists: written out and read back with the next step of room.
    if (Status st = _indexSave(n); st != kStatusOk) return st;
    d.changed = false;
    if (Status st = _indexLoad(n); st != kStatusOk) return st;
  }
  std::string current;
  {
    TmpScope scope;
    StrPair cur = BufGet(n, kBufCurrent);
    if (StrIsStatus(cur)) return StrStatus(cur);
    current.assign(cur.ptr, cur.len);
  }
  current.resize(d.length, ' ');
  // Every key's place first: a failure below leaves every list and N as they were.
  std::vector<int32_t> places(d.keys);
  for (uint16_t k = 1; k <= d.keys; ++k) {
    const std::string value = _keyOf(d, k, current.data());
    SearchResult r = _search(d, k, value, SearchMode::kLast);
    // Behind the last equal entry, so equal keys keep their order of insertion. In A, B, B, C a
    // new B finds position 2 and goes to 3; without a match the search position is already the
    // place.
    places[k - 1] = r.status == kStatusOk ? r.position + 1 : r.position;
  }
  // A freed number is reused first; without one the next number is the count. The free list is
  // shortened only after the write has succeeded.
  const int32_t record = d.freeCount > 0 ? d.freeList[d.freeCount - 1] : d.count;
  if (Status st = _store(n, record); st != kStatusOk) return st;
  if (d.freeCount > 0) {
    --d.freeCount;
    ++d.freeSpare;
  }
  for (uint16_t k = 1; k <= d.keys; ++k) {
    int32_t* list = _list(d, k);
    const int32_t at = places[k - 1];
    // Opens a gap of one entry; the spare entry ensured above keeps this inside the key's own
    // list.
    std::memmove(list + at + 1, list + at, static_cast<size_t>(d.count - at) * sizeof(int32_t));
    list[at] = record;
  }
  ++d.count;
  --d.keySpare;
  d.changed = true;
  const uint16_t key = b->currentKey >= 1 && b->currentKey <= d.keys ? b->currentKey : 1;
  d.position = places[key - 1];
  b->lastStatus = kStatusOk;  // positioned on the new record
  BufCopy(n, kBufCopyToOld);
  if (DictLineField(n) == kDictNoField) {
    // A first match other than the new record means the key existed before. The status only
    // reports it: the record is already stored and stays in the lists.
    SearchResult r = _search(d, key, _keyOf(d, key, current.data()), SearchMode::kFirst);
    if (r.status == kStatusOk && _list(d, key)[r.position] != record) return kStatusWorkFileDuplicate;
  }
  return kStatusOk;
}

namespace {

// Where record r stands in key's list among the entries equal to its old key value; -1 when
// it is not there.
int32_t _entryOf(WorkFileDescriptor& d, uint16_t key, const std::string& oldValue, int32_t r) {
  SearchResult s = _search(d, key, oldValue, SearchMode::kFirst);
  if (s.status != kStatusOk) return -1;
  const int32_t* list = _list(d, key);
  for (int32_t i = s.position; i < d.count && _compare(d, key, list[i], oldValue) == 0; ++i) {
    if (list[i] == r) return i;
  }
  return -1;
}

}  // namespace

// Writes the changed buffer over the record at the position and moves its entry in the lists of
// those keys whose value changed.
Status WorkFileRewrite(uint16_t n) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file) || !_open(file)) return kStatusDataOutBound;
  n = file;
  WorkFileDescriptor& d = _desc(n);
  DataFileCtrlBlock* b = DataFileCtrl(n);
  Status changed = BufChanged(n);
  // Only the answer 1 goes on to a write; anything else is handed back as it is.
  if (changed != 1) return changed;
  if (d.count == 0 || d.position < 0 || d.position >= d.count) return kStatusEndOfFile;
  const uint16_t current = b->currentKey >= 1 && b->currentKey <= d.keys ? b->currentKey : 1;
  // The list entry gives the record number. It stays the same through a rewrite; only the places
  // in the lists change.
  const int32_t record = _list(d, current)[d.position];
  std::string now, before;
  {
    TmpScope scope;
    StrPair cur = BufGet(n, kBufCurrent), old = BufGet(n, kBufOld);
    if (!StrIsStatus(cur)) now.assign(cur.ptr, cur.len);
    if (!StrIsStatus(old)) before.assign(old.ptr, old.len);
  }
  now.resize(d.length, ' ');
  before.resize(d.length, ' ');
  // The moves are found while the record file still holds the record as it was, so no probe
  // reads the new values of the record being moved; the entry is found by its record number.
  struct Move {
    uint16_t key;
    int32_t from;
    int32_t to;
  };
  std::vector<Move> moves;
  // The old keys come from the image, since that is what the lists are sorted by.
  const std::string stored(_record(d, record), d.length);
  for (uint16_t k = 1; k <= d.keys; ++k) {
    const std::string oldValue = _keyOf(d, k, stored.data());
    const std::string newValue = _keyOf(d, k, now.data());
    if (oldValue == newValue) continue;
    const int32_t from = _entryOf(d, k, oldValue, record);
    // Leaves before anything has been written, so record and lists are unchanged.
    if (from < 0) return ErrSet(1, kModDataFile, kStatusInternal, kStatusInternal);
    SearchResult r = _search(d, k, newValue, SearchMode::kLast);
    int32_t to = r.status == kStatusOk ? r.position + 1 : r.position;
    // Example with A, C, E where A becomes D: from is 0, the search gives 2, and without the
    // leaving entry that is 1, so the list becomes C, D, E.
    if (to > from) --to;  // counted without the entry that leaves
    moves.push_back({k, from, to});
  }
  if (Status st = _store(n, record); st != kStatusOk) return st;
  for (const Move& mv : moves) {
    int32_t* list = _list(d, mv.key);
    // Only the entries between the two places shift by one, to the left when the record moves up
    // and to the right when it moves down.
    if (mv.to > mv.from) {
      std::memmove(list + mv.from, list + mv.from + 1, static_cast<size_t>(mv.to - mv.from) * sizeof(int32_t));
    } else if (mv.to < mv.from) {
      std::memmove(list + mv.to + 1, list + mv.to, static_cast<size_t>(mv.from - mv.to) * sizeof(int32_t));
    }
    list[mv.to] = record;
    // The position follows the record only in the current key's list; moves in other lists do not
    // affect it.
    if (mv.key == current) d.position = mv.to;
    d.changed = true;
  }
  return BufCopy(n, kBufCopyToOld);
}

// Evaluates the expression for each record from the first match on, rewriting each, until the key
// has passed the value. File state and position are put back at the end.
Status WorkFileApply(uint16_t n, uint16_t key, StrPair value, uint16_t flags, StrPair expression,
                     WorkFileEvalFn evaluator) {
  uint16_t file = 0;
  if (!DataFileValid(n, &file) || !_open(file)) return kStatusDataOutBound;
  n = file;
  if (StrIsStatus(value)) return StrStatus(value);
  if (evaluator == nullptr) return kStatusInternal;
  WorkFileDescriptor& d = _desc(n);
  // Value and expression are copied because both are used in every round, while buffer and
  // temporary space change in between.
  const std::string v(StrView(value));
  const std::string expr(StrView(expression));
  uint16_t m = TmpMark(kTmpCurrent);
  DataFileState saved = DataFileSnapshot(n);
  const int32_t savedPosition = d.position;
  Status st = WorkFileReadKey(n, static_cast<int16_t>(key), StrPairOf(v), 0);
  // Any non-fatal miss leads to creation here. The new record holds just the key value, and the
  // loop below then evaluates the expression on it like on a found one. A duplicate status counts
  // as created.
  if (st != kStatusOk && (flags & kWorkFileApplyCreate) && st < kStatusFatal) {
    BufClear(n, kBufBoth);
    BufKeySet(n, DataFileKey(n), StrPairOf(v));
    st = WorkFileInsert(n);
    if (st == kStatusOk || st == kStatusWorkFileDuplicate) {
      VarSysSet(kSysRelRes, kRelResCreated);
      st = kStatusOk;
    }
  }
  const uint16_t k = DataFileKey(n);
  while (st == kStatusOk && DataFileKeyPast(n, 0, StrPairOf(v)) == kStatusOk) {
    // Taken from the image, which the expression's changes to the buffer have not reached yet.
    const std::string keyBefore = _keyOf(d, k, _record(d, _list(d, k)[d.position]));
    uint16_t round = TmpMark(kTmpCurrent);
    st = evaluator(StrPairOf(expr));
    TmpMark(round);
    // Only fatal results stop the walk; a lesser status of the evaluator is replaced by that of
    // the rewrite.
    if (st >= kStatusFatal) break;
    std::string keyAfter;
    {
      uint16_t km = TmpMark(kTmpCurrent);
      StrPair cur = BufGet(n, kBufCurrent);
      std::string rec = StrIsStatus(cur) ? std::string() : std::string(cur.ptr, cur.len);
      rec.resize(d.length, ' ');
      keyAfter = _keyOf(d, k, rec.data());
      TmpMark(km);
    }
    if (keyAfter != keyBefore) {
      // Moving the record along the key being walked would visit it again or skip another.
      BufCopy(n, kBufCopyToCurrent);
      ErrIncidentNote(kStatusSyntaxError, _lit("(Work file: the expression changes the key it walks)"), true);
      st = ErrSet(1, kModDataFile, kStatusSyntaxError, kStatusSyntaxError);
      break;
    }
    st = WorkFileRewrite(n);
    if (st != kStatusOk) break;
    st = WorkFileMove(n, kWorkFileNext);
  }
  // Running off the end of the list is the normal way out, so non-fatal statuses become success.
  if (st < kStatusFatal) st = kStatusOk;
  DataFileSnapshot(n, saved);
  d.position = savedPosition;
  TmpMark(m);
  return st;
}

// State -----------------------------------------------------------------------------------------------

bool WorkFileIsOpen(uint16_t n) { return _open(n); }

int32_t WorkFileRecords(uint16_t n) { return _open(n) ? _desc(n).count : 0; }

// Empty for a closed file, even while the descriptor still holds paths kept by WorkFileClose.
std::string WorkFilePath(uint16_t n, bool index) {
  if (!_open(n)) return {};
  return index ? _desc(n).indexPath : _desc(n).recordPath;
}

// Forgets all work files without saving their lists, deleting the temporary ones.
void WorkFileReset() {
  for (uint16_t n = 1; n <= kDictMaxFiles; ++n) {
    WorkFileDescriptor& d = _desc(n);
    if (d.indexHandle >= 0) {
      // The control block is used only for numbers within the current file count; for higher ones
      // just the descriptor's own stream and files are dealt with.
      if (n <= DictFileCount()) {
        _discard(n, d, true);
        DataFileCtrlReset(n);
      } else {
        StreamClose(static_cast<uint16_t>(d.indexHandle));
        if (d.temporary) {
          ::unlink(d.recordPath.c_str());
          ::unlink(d.indexPath.c_str());
        }
        d = WorkFileDescriptor{};
      }
    } else {
      d = WorkFileDescriptor{};
    }
    _liveClear(n);
  }
}

}  // namespace rt

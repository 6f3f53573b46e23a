// DataFile layer: the record interface of the runtime. Files numbered by the dictionary, each a
// table of the company's database, with a current key, a record buffer and a position; reads
// by key, moves in key order (each move reads the server's row as it is now), writes, deletes,
// transactions, saved file states and the stack of open-file sets. Owns the 30 control blocks.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/data/dict.h"

namespace rt {

inline constexpr uint16_t kDataFileBlocks = kDictMaxFiles;
inline constexpr uint16_t kDataFilePageSlots = 3;
inline constexpr char kDataFileAssertName[] = "DataFileCtrl";

// Open mode bits (others are kept for the callers).
inline constexpr uint8_t kOpenRelational = 2;  // scanned with relational moves
inline constexpr uint8_t kOpenFirst = 8;       // positioned on its first record when opened

// _AUXSTAT bit set while a transaction started by this layer is open.
inline constexpr uint16_t kAuxStatTransaction = 4096;

// The open-set stack: one mode byte per file for each pushed set.
inline constexpr uint16_t kSlotOpenSets = 33;
inline constexpr char kOpenSetRestore[] = "RESTORE";

// Navigation words and their operation words.
inline constexpr char kDataFileNavWords[] = "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS";
inline constexpr char kDataFileNavAliases[] = "NEXT=NXT:PREVIOUS=PRV:BOTTOM=BOT";
// The 18 toolbar verbs.
inline constexpr char kDataFileVerbs[] = "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL";
inline constexpr uint16_t kDataFileNavNone = 0x00FF;

// DataFileLoadRow / DataFileLookup parts.
inline constexpr uint16_t kLoadCurrent = 1;
inline constexpr uint16_t kLoadOld = 2;
inline constexpr uint16_t kLoadBoth = 3;

// DataFileUpdate / DataFileDelete: bit 2 asks for the follow-up after a change.
inline constexpr uint16_t kWriteFollow = 2;

struct ScanPosition {
  uint16_t scanStatus;
  uint16_t rowStatus;
  uint32_t rowIndex;
  uint32_t lastCompleteRow;
};

struct DataFileCtrlBlock {
  uint16_t currentKey;      // 1 after reset
  uint16_t lastStatus;      // status of the last read or move; 2 after reset
  int16_t localHandle;      // stream of the local record file, -1 none
  int16_t multiSlot;        // SQL slot holding the rows of a repeated key value, -1 none
  int16_t multiRow;         // current row in it, -1 none
  int16_t relUpdateStart;   // where this file's relation-update lines begin in slot 7, -1 not loaded
  ScanPosition scan;
  uint16_t pageSlots[kDataFilePageSlots];  // open scan pages, current first; 0 none
  uint8_t openMode;         // 0 closed
};

// A saved file: its control block and a copy of its record buffer (temporary, the caller's).
struct DataFileState {
  uint16_t file;
  DataFileCtrlBlock block;
  StrPair buffer;
};

// Control blocks ----------------------------------------------------------------------------------

// The block of file 1 to the file count; any other number is an internal failure (assertion).
DataFileCtrlBlock* DataFileCtrl(uint16_t file);
void DataFileCtrlReset(uint16_t file);
// True when file (resolved) is a defined file number; its number in *resolved.
bool DataFileValid(uint16_t file, uint16_t* resolved);

// Opening and closing -------------------------------------------------------------------------------

Status DataFileOpen(uint16_t file, uint8_t mode);
Status DataFileClose(uint16_t file);
// A comma list of "file;mode" items, or "RESTORE".
Status DataFileOpenSet(StrPair list);
// "file;mode". Temporary.
StrPair DataFileOpenSetItem(StrPair file, StrPair mode);
// The file named by the last item of a comma list (by name or number); 0 when none.
uint16_t DictFileOfLastItem(StrPair list);

// Saved states ------------------------------------------------------------------------------------

DataFileState DataFileSnapshot(uint16_t file);
Status DataFileSnapshot(uint16_t file, const DataFileState& state);

// Keys, reads and moves -------------------------------------------------------------------------------

uint16_t DataFileKey(uint16_t file);                 // 0xFFFF for file 0
uint16_t DataFileSetKey(uint16_t file, int16_t key);  // -1 keeps it; 0 becomes 1
Status DataFileReadKey(uint16_t file, uint16_t key, StrPair value, uint16_t flags);
Status DataFileLookup(uint16_t file, uint16_t key, StrPair value, uint16_t flags);
Status DataFileMove(uint16_t file, uint16_t flags);
Status DataFileMoveWithin(uint16_t file, uint16_t flags, StrPair condition, StrPair bound);
Status DataFileKeyPast(uint16_t file, uint16_t flags, StrPair bound);
// Loads row of a result slot into the record (kLoadCurrent, kLoadOld, kLoadBoth). A value its
// field cannot hold fails the load with 168 (file, field and key in the incidents) and leaves
// the parts asked for blank.
Status DataFileLoadRow(uint16_t file, uint16_t flags, uint32_t row, int16_t slot);
Status DataFileChangeKey(uint16_t file, uint16_t key, StrPair value);
// The first field of the current key in the current record, dates shown. Temporary.
StrPair DataFileKeyText(uint16_t file);

// Writing ---------------------------------------------------------------------------------------------

Status DataFileInsert(uint16_t file);
// The compare-then-insert of a write: 5 (key exists, nothing written) when a row has key 1 of
// the current record, else DataFileInsert. The record is not touched.
Status DataFileInsertNew(uint16_t file);
Status DataFileUpdate(uint16_t file, uint16_t flags);
Status DataFileDelete(uint16_t file, uint16_t flags);
Status DataFileDeleteAll(uint16_t file);
Status DataFileTransaction(bool start);
Status DataFileCommit(Status status);
Status DataFileSetRelUpdates(uint16_t file, bool on);

// Locks ----------------------------------------------------------------------------------------------------
// Held until the open transaction ends (outside a transaction, only while their statement runs),
// so that two users' writes of the same records take turns instead of interleaving.

// Locks every row of file whose key equals value (SELECT ... FOR UPDATE, waiting for another
// user's lock): 0 with the number of rows locked in *rows (0 when none has the value), or the
// statement's failure. The current SQL slot and the record buffer are left as they were.
Status DataFileLockRows(uint16_t file, uint16_t key, StrPair value, int64_t* rows);
// Locks a key value of file whether or not a row has it yet (a lock of the server's own, derived
// from the table's name and the value), so that two users writing the same new key take turns:
// the second waits until the first's transaction ends and then sees its rows. 0 or the failure.
Status DataFileKeyLock(uint16_t file, StrPair value);

// Navigation codes ------------------------------------------------------------------------------------

uint16_t DataFileNavFlags(uint16_t code);
uint16_t DataFileNavIndex(StrPair word, StrPair list);

// Local record files ------------------------------------------------------------------------------------

Status DataFileLocalRead(uint16_t file, uint32_t record, char* buffer, uint16_t size);
Status DataFileLocalWrite(uint16_t file, uint32_t record);

// Seams of later layers -------------------------------------------------------------------------------

// A 4GL condition of a file as SQL (conditions to SQL). Null until that layer installs it;
// FILEFIND by condition then answers 141 with a note.
// The door: gDataDoors.dataFileCondSql (datadoors.h).
using DataFileCondSqlFn = StrPair (*)(uint16_t file, StrPair condition);
// Releases one scan page result of a file (paged key-range scans); null: the SQL slot's result
// is released directly.
// The door: gDataDoors.dataFilePageRelease (datadoors.h).
using DataFilePageReleaseFn = void (*)(uint16_t file, uint16_t slot);

// Installs this layer's doors in the dictionary, the record buffers, the built-in functions and
// the interpreter. Run at start-up after the expression doors.
void DataFileDoorsInstall();

}  // namespace rt

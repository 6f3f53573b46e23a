// Work files: a local keyed file with the record layout of a dictionary file, made of a record
// file (fixed records, record r at r x L) and an index file (little-endian 32-bit counts, free
// record numbers and one sorted list of record numbers per key), the index held in memory while
// open. Owns the WorkFileDescriptor table, one entry per dictionary file number.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// _UPSTAT bit set while WorkFileTemp runs: the names opened are new temporary names.
inline constexpr uint16_t kUpStatTempNames = 2;
// The mode in which this system opens its work files.
inline constexpr uint8_t kWorkFileMode = 2;
// Entries of the index read or written at a time, and the growth step of every list.
inline constexpr uint32_t kWorkFileIndexPiece = 8192;
inline constexpr uint32_t kWorkFileListStep = 64;
// Not opened: the record or index file could not be opened or created.
inline constexpr Status kStatusWorkFileOpen = 65535;
// An inserted record whose key value another record already has (the record is kept).
inline constexpr Status kStatusWorkFileDuplicate = 6;

// WorkFileMove codes (the moving bits are those of kWorkFileMoveMask).
inline constexpr uint16_t kWorkFileClear = 1;
inline constexpr uint16_t kWorkFileLoadOther = 2;  // also ReadKey: status 1 loads the greater record
inline constexpr uint16_t kWorkFileStay = 0;
inline constexpr uint16_t kWorkFileNext = 16;
inline constexpr uint16_t kWorkFilePrevious = 20;
inline constexpr uint16_t kWorkFileLast = 32;
inline constexpr uint16_t kWorkFileFirst = 36;
inline constexpr uint16_t kWorkFileMoveMask = 52;
// WorkFileReadKey flag 1: a missing value leaves a cleared record holding the value in its key.
inline constexpr uint16_t kWorkFileKeyPrepare = 1;
// WorkFileApply flag 4: a missing value is inserted first (_RELRES becomes 4).
inline constexpr uint16_t kWorkFileApplyCreate = 4;

// With a non-zero mode opens the work file of file n under new temporary names (pushed on
// string stack 31, record file then index file); with mode 0 closes it and deletes both files.
Status WorkFileTemp(uint16_t n, uint16_t mode);
// Opens in mode: the status of moving to the first record (2 for a new, empty work file); 0
// when it is already open in that mode; 168 for a bad file number; 65535 when a file cannot be
// opened. Outside WorkFileTemp the names are the file's local names (".TMP" records, ".NDX"
// index), opened without following a link and created with mode 0600 when missing.
Status WorkFileOpen(uint16_t n, uint16_t mode);
// Closes the record file, writes the index back (when changed) and closes it.
Status WorkFileClose(uint16_t n);
// Makes key current (-1 keeps it), finds value and loads the record: 0 equal, 1 the next greater
// (loaded only with kWorkFileLoadOther), 2 none.
Status WorkFileReadKey(uint16_t n, int16_t key, StrPair value, uint16_t flags);
Status WorkFileMove(uint16_t n, uint16_t code);
Status WorkFileInsert(uint16_t n);
Status WorkFileRewrite(uint16_t n);
// Evaluates an expression for its effect on the current record: its error status counts.
using WorkFileEvalFn = Status (*)(StrPair expression);
// Runs expression on every record whose key-k value begins with value (inserting one first with
// kWorkFileApplyCreate when none does), rewriting each; the file's state is kept. An expression
// that changes the key it walks is refused (147, noted) and that record is not rewritten.
Status WorkFileApply(uint16_t n, uint16_t key, StrPair value, uint16_t flags, StrPair expression,
                     WorkFileEvalFn evaluator);

// Whether file n has an open work file; its record count (0 when none).
bool WorkFileIsOpen(uint16_t n);
int32_t WorkFileRecords(uint16_t n);
// The names of the open work file of n (POSIX paths): records and index; "" when none.
std::string WorkFilePath(uint16_t n, bool index);
// Closes every open work file, deleting those made under temporary names (tests, shutdown).
void WorkFileReset();

}  // namespace rt

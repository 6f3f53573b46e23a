// Paged key-range scans and set operations: a range of a file read in key order in pages (512
// rows first, more as the scan walks on) kept open in SQL result slots (the page stack of the file's control block) and
// handed out one record at a time with the 4GL condition checked on each; counts, deletes and
// updates of a whole range. State: the page slots and the ScanPosition of the control blocks.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Rows of a scan's first page; a key value with this many rows cannot be passed, whatever the
// size of the page it lies in.
inline constexpr uint16_t kScanPageRows = 512;
// Each further page of a scan that walks on asks for twice the rows of the one before, up to
// this: a long scan waits for the server once every few thousand rows instead of every 512.
inline constexpr uint16_t kScanPageRowsMax = 8192;
// DataFileScanNext flags: advance past the record the scan stands on.
inline constexpr uint16_t kScanAdvance = 0x80;

// Receives the key text of each record a scan reaches; a non-zero answer stops the scan with it.
using DataFileProgressFn = Status (*)(StrPair keyText);

// Pages ------------------------------------------------------------------------------------------

// Opens a page of at most limit rows of file from value towards bound by key, with the operator
// op (kSqlOp..., descending for "<") and the 4GL condition's SQL form: 0, 2 no rows, 163 a key
// without fields, 168 page stack full or no free result slot, the condition's status, 162.
Status DataFileSelectPage(uint16_t file, uint16_t key, StrPair value, StrPair bound, uint16_t limit, uint16_t op,
                          StrPair condition);
// Releases the current page and pops the page stack (0 also when none is open).
Status DataFileClosePage(uint16_t file);
// Pages open on the file (0 to 3).
uint16_t DataFilePageLevel(uint16_t file);
uint32_t DataFilePageRows(uint16_t file);
// Text of cell (row 0-based, column 1-based) of the current page. Temporary.
StrPair DataFilePageValue(uint16_t file, uint32_t row, uint16_t column);
Status DataFileLoadPageRow(uint16_t file, uint16_t flags, uint32_t row);

// Scans ------------------------------------------------------------------------------------------

// The next record of a range scan from the current record's key value to bound: 0 on a record
// that fulfils the condition, 2 at the end (the page is then closed), or the status that
// stopped the scan. Without kScanAdvance a record that still fulfils the condition is the
// answer again.
Status DataFileScanNext(uint16_t file, uint16_t flags, StrPair condition, StrPair bound, DataFileProgressFn progress);

// Set operations ---------------------------------------------------------------------------------
// Each runs in one transaction; an empty key value means no key limit. A condition that the
// SQL text cannot say exactly is counted by a scan, and refused (147) by deletes and updates.

// Rows of the range from value to bound that fulfil the condition.
Status DataFileCount(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition, int64_t* count);
// Deletes the rows whose key equals value and that fulfil the condition; with neither a value
// nor a condition nothing is deleted (163).
Status DataFileDeleteWhere(uint16_t file, uint16_t key, StrPair value, StrPair condition, int64_t* rows);
// Sets the rows of the range from value to bound that fulfil the condition: setList is SQL as
// the application wrote it, or with translate a ";" list of 4GL assignments.
Status DataFileUpdateWhere(uint16_t file, uint16_t key, StrPair value, StrPair bound, StrPair condition,
                           StrPair setList, bool translate, int64_t* rows);

// Installs the conditions and the page release in the data-file layer's seams.
void DataFileScanDoorsInstall();

}  // namespace rt

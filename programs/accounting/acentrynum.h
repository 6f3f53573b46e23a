// Entry numbers and the order of an entry's lines: the entry number proposed while a user types
// an entry, the line order kept contiguous when lines are saved, inserted or deleted, and the
// repair of a line key that two records share. Owns the order state (which field and grid column
// hold a line's order), set by AcFitEntry with a column number.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// Where a line's order lives: the last segment of key 1 of the current file.
struct AcOrderState {
  uint16_t file = 0;          // the file it was set up on, 0 none
  uint16_t orderField = 0;    // field of the last segment of key 1
  uint16_t headerLength = 0;  // length of key 1 before that segment (date and entry)
  uint16_t lastSegment = 0;   // segments of key 1 minus one
  uint16_t orderColumn = 0;   // grid column showing the order
};

// The state as set up last (empty at start).
const AcOrderState& AcOrderStateGet();
void AcOrderReset();
// Sets the state up for the current file with the order shown in grid column column: 0, or 163
// when key 1 has a single segment.
Status AcOrderSetup(uint16_t column);

// Renumbers the lines of key's entry from key on (direction +1: to base + i + 1, walking from
// the last line so that no two lines ever meet; -1: to base + i), base being the current
// record's order; the grid (kGridCurrent or a number, -1 none) shows the new orders in its last
// column. One transaction: a failure leaves every line as it was. The number of lines in *rows.
Status NavsOrderFit(int16_t direction, int16_t grid, StrPair key, int64_t* rows);
// A stored line moved to another entry (the record's new key set, its old copy as read): the
// line is saved under its new key, then the lines that followed oldKey in the old entry move
// down by one (NavsOrderFit(-1) measured from oldKey's order), in one transaction: a refusal
// or failure leaves both entries as stored. The grid (as NavsOrderFit) shows the new orders.
Status AcOldEntryClose(StrPair oldKey, int16_t grid);
// Gives the lines that share the current record's key 1 orders of their own, moving the lines
// after them up, and reads the record again by its key. 0 when the key was not shared.
Status NavsOrderUnique(uint16_t file);
// The repair itself: the d records of key take n .. n + d - 1 (n the current record's order, 1
// when 0) and the lines after them follow on from n + d, every record kept whole. One
// transaction. 163 (with an incident) when the key is not shared.
Status AcOrderUniqueRepair(uint16_t file, StrPair key);
// The order a line saved from grid gets: its own, or for a new line the order of the line above
// plus one when both belong to the same entry, else 1 (written to the grid and the record).
// 141 for a stored record without an order.
Status AcOrderNumSave(int16_t grid, int64_t* previous);

// The entry number of a date as the entries screen numbers its lines: the number of the last
// entry up to the date (_LDAT$, _LENT#), kept while the entry is unbalanced (VNC1#) and moved to
// the next once it is; entry the number the user typed (empty: none), withFlag when the
// caller asks for the next number. A stored line read counts as the entry it is in, however
// often it is numbered, so a number typed for it is compared with its own entry's. The number
// in *number.
Status AcEntryNumber(StrPair date, StrPair entry, bool entryGiven, bool withFlag, int64_t* number);

// The natives: AcFitEntry(verb or column) and AcGetEntryNum(date$ [, entry$ [, flag#]]).
Status AcFitEntryNative(const rt::FnArgKinds& kinds);
Status AcGetEntryNumNative(const rt::FnArgKinds& kinds);

}  // namespace ac

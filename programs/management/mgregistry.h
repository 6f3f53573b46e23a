// The registry actions that the application's procedures call while documents are edited (hook
// slot 12, through ExpHookCall): the invoice-number check, the payment lines of a document's
// grid, the writes of the registry and of the invoice registry, and the deletes that keep the
// registry, invoice and payment records consistent. The action is the word's place in
// "Registry,Invoice,Payments" plus three times the stage before the current one (_AUX). Owns no
// state.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace mg {

using rt::Status;
using rt::StrPair;

inline constexpr char kMgRegistryWords[] = "Registry,Invoice,Payments";
// The registry file table: entry 0 the registry, entry 1 the invoice registry lines.
inline constexpr uint16_t kMgRegistryFiles[2] = {6, 14};
// Messages of the program's table.
inline constexpr char kMgMsgNumberExists[] = "1001";
inline constexpr char kMgMsgRegistryMissing[] = "1002";
inline constexpr char kMgMsgRedundant[] = "1003";
// Action codes of RD_COND$ for each payment line.
enum MgPayAction : int16_t {
  kMgPayInsert = 1,
  kMgPayDeleteRedundant = 2,
  kMgPayUpdateKey1 = 3,
  kMgPayUpdateChecked = 4,
  kMgPayUpdateKey3 = 5,
};

// Hook slot 12: a comma list of "Word [file]" items, run in order; the first non-zero status.
Status MgRegistryHook(StrPair text);

// Updates the one row of file whose key k equals value and that satisfies condition with the
// ";" list of 4GL assignments, in one transaction with the rows of the value locked: 163 (and
// nothing changed) when not exactly one row is there, 141 (rolled back) when the update changed
// another number of rows, 147 for a condition the SQL cannot say exactly.
Status MgUpdateChecked(uint16_t file, uint16_t key, StrPair value, StrPair condition, StrPair assignments);
// Deletes the rows of key 1 equal to the record's key 1 that satisfy condition: none shows
// status 127, more than one asks message 1003 with the count first. 0, or the failure.
Status MgDeleteRedundant(uint16_t file, StrPair condition);
// Deletes, with their relation steps, the records of file t related to the current file's record
// by relation 1: 144 without that relation; statuses below 122 give 0.
Status MgRegDelete(uint16_t t);
// The invoice check of code 5: SET$ true shows message 1001 and answers 163.
Status MgInvoiceCheck();

}  // namespace mg

// The accounting files and the balance engine: the six data files the accounting natives
// address by index, their field names (message 1020), the balance sum of an account over a
// date range (entry lines for partial months, monthly period records for whole months), its
// combination by balance kind, and the native AcGetBalance. Owns no state.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// Accounting files ------------------------------------------------------------------------------

// Indexes of AcFileChannel and the dictionary's file numbers behind them.
enum AcFileIndex : uint16_t {
  kAcFileCompany = 0,   // company parameters and account masks
  kAcFileRegistry = 1,  // registry of operations
  kAcFileRegRows = 2,   // rows of the registry
  kAcFileAccounts = 3,  // chart of accounts
  kAcFileEntries = 4,   // entry lines
  kAcFilePeriods = 5,   // monthly sums per account
};
inline constexpr uint16_t kAcFileNumbers[] = {3, 6, 7, 8, 9, 10};
inline constexpr uint16_t kAcFileCount = 6;

// Items of message 1020.
inline constexpr char kAcColumnsMsg[] = "1020";
enum AcColumn : uint16_t {
  kAcColCode = 1,         // accounts: the account code
  kAcColCurPassive = 2,   // accounts: current passive balance
  kAcColCurAssets = 3,    // accounts: current asset balance
  kAcColEntryDate = 4,    // entries: date, first segment of key 1
  kAcColEntry = 5,        // entries: entry number within the date
  kAcColType = 6,         // entries: entry type
  kAcColPassAcc = 7,      // entries: passive account (key 2)
  kAcColAssetAcc = 8,     // entries: asset account (key 3)
  kAcColAmount = 9,       // entries: amount
  kAcColPeriodAcc = 10,   // periods: 3-character group or full account, first segment of key 1
  kAcColPeriodDate = 11,  // periods: date of the month
  kAcColPExpired = 12,    // periods: passive sum of the month
  kAcColAExpired = 13,    // periods: asset sum of the month
  kAcColAccId = 14,       // "ACC_ID{%s}": a file's account-type field
  kAcColOpenDiff = 15,    // the entry's open difference, signed by the line's side
  kAcColMask = 16,        // "ACCOUNT.%s{3}": account mask n
  kAcColMaskPairs = 17,   // mask character to field pairs
};

// The dictionary's file number of accounting file index (0 to 5); 0 for another index.
uint16_t AcFileChannel(uint16_t index);
// Item n of message 1020 (quoted parts kept whole); "" for an absent item. Temporary.
StrPair AcColumnName(uint16_t n);
// Length of the CODE field of the accounts file; 0 when the dictionary has none.
uint16_t AcCodeLength();

// Balance sums ----------------------------------------------------------------------------------

// {passive sum, asset sum, status}: fixed-point numbers scaled by _PRECIS. A status of 128 or
// more is a read failure that the sum carries.
struct AcBalance {
  int64_t first;
  int64_t second;
  Status status;
};

// The two sums added side by side; the statuses ORed and kept only when 128 or more. An
// overflowing side gives 155.
AcBalance AcBalanceMerge(const AcBalance& a, const AcBalance& b);

// Balance kinds 1 to 6 update *total (see the table in the implementation). A non-zero status
// or a null total answers the status and changes nothing; another kind answers 163; an
// overflowing total answers 155 and keeps its value.
Status AcBalanceApply(int64_t first, int64_t second, Status status, uint16_t kind, int64_t* total);

// Month edges of a YYYYMMDD date text (mode 0: the date when it is a 1st, else the 1st of the
// next month; 1: the date when it is the last day of its month, else the last day of the
// month before; 2: the 1st of its month; 3: the last day of its month). A text that is no
// valid date comes back unchanged. Temporary.
StrPair AcMonthEdge(StrPair date, uint16_t mode);

// The opening date of the fiscal year that holds date: FAPE$ moved back a year at a time while
// it is after date. Temporary.
StrPair AcFiscalStart(StrPair date);

// The three disjoint pieces of a balance over from..to, as key bounds: entry lines of the head
// (a partial first month), period records of whole months, entry lines of the tail (a partial
// last month). The high keys of the line pieces end with the key suffix.
struct AcBalancePlan {
  bool head = false;
  std::string headLow, headHigh;
  bool months = false;
  std::string monthFrom, monthTo;
  bool tail = false;
  std::string tailLow, tailHigh;
};
AcBalancePlan AcBalanceSplit(StrPair from, StrPair to, StrPair suffix);

// Reads of the company database ------------------------------------------------------------------

// Account-type filters of AcPeriodSum: 0 takes account types below 50, kAcNoTypeFilter every
// record, any other n the records of type n.
inline constexpr uint16_t kAcNoTypeFilter = 65535;
inline constexpr uint16_t kAcTypeLimit = 50;
// The group width of a short account.
inline constexpr uint16_t kAcGroupWidth = 3;

// Entry lines of key 1 from low to high where the account is on either side: the amount counts
// on the passive side (first) when PASS_ACC is the account, on the asset side (second) when
// ASSET_ACC is; on both when it is on both.
AcBalance AcEntrySum(StrPair account, StrPair low, StrPair high);
// Period records of months m1 to m2 of the account: a group of up to 3 characters sums its
// 3-character group records, a longer code the full-length accounts that begin with it.
AcBalance AcPeriodSum(StrPair account, StrPair m1, StrPair m2, uint16_t filter);
// The balance sum of an account over from..to: head, whole months and tail merged.
AcBalance AcBalanceSum(StrPair account, StrPair from, StrPair to, StrPair suffix, uint16_t filter);

// Natives ----------------------------------------------------------------------------------------

// Elements of the accumulator "_#(" that receive the two sums.
inline constexpr char kAcAccumName[] = "_#(";
inline constexpr uint32_t kAcAccumFirst = 1;
inline constexpr uint32_t kAcAccumSecond = 2;

// AcGetBalance(account$, to$ [, suffix$ [, kind# [, from$]]]): the total of the balance kind
// (default 1) from from$ (default the fiscal start of to$) to to$; the two sums go to elements
// 1 and 2 of "_#(".
Status AcGetBalanceNative(const rt::FnArgKinds& kinds);

}  // namespace ac

// The account, entry and import natives: the next account with movements in a date range, the
// pages of entry lines and of monthly period records of an account that procedures walk one row
// at a time, a third party's account code built from an account mask, and the import of entry
// lines. Owns the two pages the walks keep open between calls.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// Rows of a page of entry lines or period records; the row past the last one ends a walk.
inline constexpr uint16_t kAcPageRows = 65535;

// Start keys ------------------------------------------------------------------------------------

// The key an account search starts from. A group (shorter than the code length, without
// trailing blanks) searched with mode bit 1 clear, or an empty account with bit 2 set, is read
// as a number and moved by one (mode & 6 == 2 up, == 4 down), written back with leading zeros
// to its own length: the group 43 with mode 2 starts at 44. Any other account is used as it is.
// *past is set when the group has no neighbour in that direction (99 up, 00 down): there is
// nothing to search for.
std::string AcStartKey(const std::string& account, uint16_t mode, uint16_t codeLength, bool* past);

// The direction of a search mode: modes below 4 search upwards and keep the lowest candidate.
inline bool AcSearchUp(uint16_t mode) { return mode < 4; }
// The nearer of two candidates in the mode's direction; an empty candidate never wins.
std::string AcNearer(const std::string& a, const std::string& b, uint16_t mode);

// Account masks -----------------------------------------------------------------------------------

// The mask character pairs: a run of each character is filled by the expression paired with it.
inline constexpr char kAcMaskPairsDefault[] = ".,CODE{6}, ,SUBACC{6},_,SUBACC{6}";
// The mask (blanks removed on both sides) with each run of a pair's character (the first run
// outside quotes) replaced, wherever that run's text occurs, by eval(expression) without its
// leading blanks, padded on the left with "0" and cut to the run's last characters. An empty
// mask gives "".
std::string AcMaskFill(const std::string& mask, const std::string& pairs,
                       const std::function<std::string(const std::string&)>& eval);

// AcMaskAccount: the account of mask n of the company record (file 3) for its third party
// (file 6). With a text, the text must begin with the mask's prefix (the field after the mask),
// else "". Temporary.
StrPair AcMaskAccount(uint16_t n, StrPair text, bool withText);

// Account search --------------------------------------------------------------------------------

// The account code nearest to account in the mode's direction that has movements from from to
// to (entry lines for partial months, period records for whole months), cut to the account's
// length; "" when none. *status gets a read failure of 128 or more.
std::string AcNextAccount(const std::string& account, const std::string& from, const std::string& to,
                          uint16_t mode, Status* status);

// Natives ------------------------------------------------------------------------------------------

// AcGetAccount$(account$, from$, to$, mode#).
Status AcGetAccountNative(const rt::FnArgKinds& kinds);
// AcGetEntry(fromDate$, fromRest$, toDate$, toRest$, account$) opens the page of an account's
// entry lines; AcGetEntry() steps to the next line. The status as a number.
Status AcGetEntryNative(const rt::FnArgKinds& kinds);
// AcGetPerAcum(low$, high$, account$) opens the period records of an account by date;
// AcGetPerAcum() steps to the next date, the rows of one date summed into the current record.
Status AcGetPerAcumNative(const rt::FnArgKinds& kinds);
// AcGetPAccount$(n# [, text$]).
Status AcGetPAccountNative(const rt::FnArgKinds& kinds);
// Import(mode# [, "file,code"]).
Status AcImportNative(const rt::FnArgKinds& kinds);

// Tests: the pages the walks keep are closed and forgotten.
void AcAccountReset();

}  // namespace ac

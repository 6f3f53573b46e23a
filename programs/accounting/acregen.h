// Balance rebuilding and entry renumbering: the two maintenance processes of the accounting
// program that accept windows run on confirmation. The rebuild deletes the period records of a
// range, writes them again from the entry lines through the relation-update lines and refits
// the accounts' current balances; the renumbering numbers the entries day by day without gaps
// in the entries file and every file that repeats the entry number. Each runs as one
// transaction: a failure or a cancel leaves every record as it was. Owns no state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// The module names of the rebuild's phases; _AUX numbers them (1 to 3) while each runs, so that
// the screen's parameters can be given per phase ("RESETBAL.COND$").
inline constexpr char kAcRegenModules[] = "RESETBAL,REGENBAL,FITACC";
enum AcRegenPhase : uint16_t { kAcRegenReset = 1, kAcRegenBuild = 2, kAcRegenFit = 3 };
// The answer of a day moved out of the way, to be numbered again.
inline constexpr Status kAcDayAgain = 124;

// A screen parameter by its number (Part of the module parameters), read while the phase that
// needs it runs. Temporary texts are not expected: the function answers a string.
using AcParamFn = std::function<std::string(uint16_t parm)>;

// Rebuilds the period records from the entry lines of from..to: COND$ (required, so that the
// records deleted are those of the range) selects the period records deleted, RELOPT% the
// relation-update lines that write them again, SET$ runs on every full-length account at the
// end. One transaction; a status below 128 is answered as 0.
Status AcBalanceRegen(StrPair from, StrPair to, const AcParamFn& param);

// The renumbering of one day, in key order: the replacements of old by new numbers, each to be
// made in every listed file, and the running number. 0 when the day is numbered (*n is the
// number of its last entry); kAcDayAgain when the rest of the day from a conflict on was moved
// above its highest number (the replacements say how): the day must be read again and numbered
// from the n it started with.
struct AcRenumberStep {
  int64_t from;
  int64_t to;
  bool operator==(const AcRenumberStep&) const = default;
};
Status AcDayRenumber(const std::vector<int64_t>& numbers, int64_t* n, std::vector<AcRenumberStep>* steps);

// Renumbers the entries of from..to from first on in the files of the comma list files (the
// last being the file walked); structs is the parallel list of their number fields, each
// optionally followed by ";" and an edit mask; key the walked file's key by date and number (0
// gives 1). One transaction; relation updates of the listed files are off while it runs and on
// again afterwards whatever happened. A status below 128 is answered as 0.
Status AcEntryRenumber(StrPair from, StrPair to, int64_t first, StrPair files, StrPair structs, uint16_t key);

// The process handlers of hook slots 16 and 15: on confirmation the accept window's fields
// (from, to and for the renumbering the first number) run the process with the screen's
// parameters. A run that went through shows the completion message ("0005") and closes the
// window; a refusal is the answer (shown) and the window stays.
Status AcBalanceRegenProcess(uint16_t key);
Status AcRenumberProcess(uint16_t key);

}  // namespace ac

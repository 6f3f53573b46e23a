// The closing of a fiscal year and its undo: the two processes of the accounting program that
// accept windows run on confirmation. The closing runs eight steps in a fixed order, each gated
// by a 4GL expression and logged in CLOSEYEAR.LOG: three statement files of the application
// (amortization, stocks, taxes), then the regularisation of the result accounts, the reset of
// the accounts, the closing entries, the opening entries of the new year and the accounts' new
// current balances. Those last five steps and the move of the fiscal start (FAPE$, saved in the
// initial-parameter file) are one piece of work: a failure, a cancel or a killed process leaves
// the entries, the balances and the file as they were. A year already closed is refused. The
// reopening deletes the closing and opening lines, moves the fiscal start back and rebuilds the
// balances, also as one piece of work. Entry lines are written from the screen's templates, so
// their shape is the application's. Owns no state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "programs/accounting/acregen.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// The steps, numbered as _AUX numbers them while a step's gate and parameters are read.
enum AcCloseStep : uint16_t {
  kAcStepAmor = 1,
  kAcStepStock = 2,
  kAcStepTax = 3,
  kAcStepLossProfit = 4,
  kAcStepReset = 5,
  kAcStepClose = 6,
  kAcStepOpen = 7,
  kAcStepBalances = 8,
};
inline constexpr uint16_t kAcCloseSteps = 8;
inline constexpr char kAcCloseModules[] = "AMOR,STOCK,TAX,LOWI,RESET,CLOSE,OPEN,REGEN";
inline constexpr char kAcCloseGates[] = "_AMOR,_EXIS,_TASA,_PEGA,_CIER,_CIER,_APER,1";
inline constexpr char kAcCloseFiles[] = ",COAMORT.PRC,COSTOCK.PRC,COTAXES.PRC";
inline constexpr const char* kAcCloseFormats[kAcCloseSteps] = {
    "\r\nStep#1. Amortization %s", "\r\nStep#2. Stocks %s",      "\r\nStep#3. Taxes %s",
    "\r\nStep#4. Loss & Profits %s", "\r\nStep#5. Reset Accounts %s", "\r\nStep#6. Close Year %s",
    "\r\nStep#7. Open Year %s",    "\r\nStep#8. Set account balances %s"};
inline constexpr char kAcCloseLog[] = "CLOSEYEAR.LOG";
// The reopening's phases: the closing lines, the opening lines, the rebuild.
inline constexpr char kAcReopenModules[] = "UNCLOSE,UNOPEN,REGEN";
// The variable that holds the account of the line being written: the templates read it where
// they say %ACCT%, so that a code is never part of a statement's text.
inline constexpr char kAcAccountVar[] = "_ACCT$";
// The progress units of one step.
inline constexpr uint64_t kAcStepUnits = 1000;
// The message texts of the log lines and the incident of an empty template.
inline constexpr char kAcMsgRunning[] = "0016";
inline constexpr char kAcMsgSkipped[] = "0006";
inline constexpr char kAcMsgUndefined[] = "0010";

// The screen's progress: units of work done (kAcStepUnits a step), a text to show (a step's
// title or a date); 122 when the user cancelled.
using AcCloseProgressFn = std::function<Status(uint64_t units, const std::string& text)>;

// What the closing reads from outside: the running step's screen parameters (a number of the
// module parameters, read under the step's module name) and the progress.
struct AcCloseDoors {
  AcParamFn param;
  AcCloseProgressFn progress;
};

// The gates that could not be evaluated: each skipped its step. Steps 1 to 8.
struct AcCloseReport {
  std::string gateErrors;  // one line per gate, "Step#n. Name (text)"
};

// Writes one entry line from the running step's WR_EXP$: %AMNT% becomes the amount (the
// program's decimals, "0" for none), %DESC% the concept variable's name, %ACCT% the variable
// kAcAccountVar, which holds the account meanwhile. The statement is evaluated on a blank
// record of the entries file, which is then inserted with its relation updates of option.
// 127 when the statement's result is false (nothing written); 163 with "<MODULE>.WR_EXP$ No
// definido" for an empty template. The written record is logged.
Status AcClosePost(const std::string& account, const std::string& dateName, const std::string& conceptName,
                   int64_t amount, const std::string& option, const AcParamFn& param);

// The closing with the application's variables as they are: refused (183, the lines named in
// the incidents) when the entries already hold closing lines of _FINI$ (CLOSE.RD_COND$), 163
// when that condition is not given. Otherwise the final status of the steps; on 0 FAPE$ is the
// new year's opening date, in memory and in the initial-parameter file.
Status AcYearClose(const AcCloseDoors& doors, AcCloseReport* report);

// Undoes the closing of closingDate: the lines of that date meeting UNCLOSE.RD_COND$ and those
// of the next day meeting UNOPEN.RD_COND$ are deleted, FAPE$ becomes the next day a year
// earlier, REGEN.SET$ runs and the balances are rebuilt from there to the end of the next
// day's month. 127 when there is no such line (nothing changes); otherwise all or nothing.
Status AcYearReopen(StrPair closingDate, const AcCloseDoors& doors);

// Saves FAPE$='date' into the initial-parameter file (rewritten whole through a temporary file
// in its folder) and runs the file. FAPE$ keeps its old value when the save fails.
Status AcFiscalStartSave(StrPair date);

// The process handlers of hook slots 10 and 11: on confirmation the closing (its fields set the
// application's variables), or the reopening of the date in field 1, with a progress popup and
// the final status in a message box; then the common ending of process hooks.
Status AcYearCloseProcess(uint16_t key);
Status AcYearReopenProcess(uint16_t key);

}  // namespace ac

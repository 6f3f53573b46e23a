// The invoicing run: from a selection screen, the delivery notes of a range are walked customer
// by customer, grouped into invoices, asked about one by one (or all accepted), numbered, and
// written with their foot, registry entries and payment schedule. The stages are modules, so
// that every stage reads its own screen parameters (INVOICE.WR_EXP$). Each invoice is one
// transaction: a failure or a cancel leaves nothing of it and its notes unmarked. Owns no state
// beyond a run's module context, field list (string stack 36) and progress popup.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace mg {

using rt::Status;
using rt::StrPair;

// The stages of a run; entering stage n sets _AUX to n.
inline constexpr char kMgInvoiceStages[] = "BEGIN,DELNOTES,CUSTOMER,INVOICE,FOOT,REG,PAY,PREPNEXT,SCREENUP,END";
enum MgStage : uint16_t {
  kMgStageBegin = 1,
  kMgStageDelNotes = 2,
  kMgStageCustomer = 3,
  kMgStageInvoice = 4,
  kMgStageFoot = 5,
  kMgStageReg = 6,
  kMgStagePay = 7,
  kMgStagePrepNext = 8,
  kMgStageScreenUp = 9,
  kMgStageEnd = 10,
};

// The string stack that holds the run's field list (FD$) and its items.
inline constexpr uint16_t kMgFieldListSlot = 36;
enum MgFieldItem : uint16_t {
  kMgFdNumberShown = 3,  // screen field that shows the invoice number
  kMgFdLow = 4,          // lower bound of the delivery-note range (string expression)
  kMgFdHigh = 5,         // upper bound
  kMgFdAsk = 6,          // its value 0 accepts every delivery note without asking
  kMgFdFirstRefresh = 7, // first screen field refreshed at the start
  kMgFdNumber = 8,       // invoice-number field of the invoice file
  kMgFdSeries = 9,       // the field after it in key 1
  kMgFdCustomer = 10,    // customer field of the delivery-note file
};

// The document shown for each delivery note, and the buttons of its window.
inline constexpr char kMgInvSelDoc[] = "vnInvSel.pdc";
inline constexpr char kMgAskButtons[] = "Cancel,Skip,Confirm";
// The answers of the question about one delivery note.
inline constexpr Status kMgNoteSkip = 0;
inline constexpr Status kMgNoteConfirm = 1;
// The key of the delivery-note range.
inline constexpr uint16_t kMgRangeKey = 2;
// Times an invoice is made again when another user took its number between the probe and the
// insert (the unique key refuses the second one).
inline constexpr uint16_t kMgNumberRetries = 8;

// The run --------------------------------------------------------------------------------------------

// Hook slot 10: on event 25 runs MgInvoiceRun and shows its status; every event ends through
// ScreenExitRestore with status 0 and flags 16.
Status MgInvoiceHook(uint16_t key);
// The whole run over the current screen's parameters (or, with no screen current, those on top
// of the parameter stack): 0, or the first error (122 cancelled, 163 a stage naming no file...).
Status MgInvoiceRun();

// Pieces, in the order the run calls them -------------------------------------------------------------

// The smallest customer value greater than previous among the rows of the delivery-note file
// between the bounds on key 2 that satisfy condition; values are compared as quoted literals,
// so a code holding a quote or an operator selects nothing but itself. A blank code is never
// found (it is skipped, never the end). 0 with the value in *value and the row in the record;
// 2 when there is none; an error.
Status MgNextCustomer(uint16_t file, StrPair customerRef, StrPair low, StrPair high, StrPair condition,
                      StrPair previous, std::string* value);
// The customer term "ref == 'value'", the value a literal of the language. Temporary.
StrPair MgCustomerTerm(StrPair customerRef, StrPair value);
// Invoices one customer: every group of its notes. 141 when it has no group.
Status MgInvoiceCustomer(uint16_t file, StrPair customerCondition);
// The group conditions of the customer's notes: RD_COND$ of stage CUSTOMER expanded on each row
// whose conditions so far all fail; a ',' never separates them (NUL-separated). Temporary.
StrPair MgDocList(uint16_t file, StrPair customerCondition);
// Numbers the invoice on file: from the value in the number field on, every number whose key
// (number and series) exists is passed. 163 for a number field full of nines, 122 on cancel.
Status MgInvoiceNumber(uint16_t file);

// Registration helpers for the tests and the shell --------------------------------------------------

// The current file's invoice key: the number field's text and the series field's text.
std::string MgInvoiceKey(uint16_t file);
// Item n of the run's field list (stack 36); "" when absent. Temporary.
StrPair MgFieldListItem(uint16_t n);

}  // namespace mg

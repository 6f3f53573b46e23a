// Balance statements: balance definitions (labels, each with its accounts and the balance kind
// by which each counts) read from the files COBAL<n>1.DAT and COBAL<n>2.DAT, the native
// AcFullBalance that sums every label for a range and for the same range a year earlier into
// the accumulator "_#(" (a label's parents receive its amounts too), the post-calculation
// statement that names labels, the rewriting of an output file from its template, the
// balance log, and the native AcBLabel that tests and compares label values. Owns no state:
// the results live in "_#(" and the label list _ACUMX$.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "programs/accounting/acbalance.h"
#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

// The two balance-definition files of balance n, and the longest their list may be.
inline constexpr char kAcBalanceFiles[] = "COBAL%s1.DAT,COBAL%s2.DAT";
inline constexpr uint16_t kAcBalanceFilesMax = 25;
// The answer of a balance definition that cannot be had (missing, empty, no such number).
inline constexpr Status kAcBalanceMissing = 65535;
// The log of a balance run.
inline constexpr char kAcBalanceLog[] = "BALANCE_LOG.TXT";
inline constexpr char kAcLogAccountMsg[] = "1011";
inline constexpr char kAcLogLabelMsg[] = "1012";
// Offset of the previous year's elements in "_#(": labels beyond it would overwrite them.
inline constexpr uint16_t kAcPrevYearOffset = 128;
// The post-calculation variable of number n.
inline constexpr char kAcPostCalcVar[] = "POSTCLC%s$";
// The operators of AcBLabel, 1-based.
inline constexpr char kAcBLabelOperators[] = "=,>,>=,<,<=,<>,IS,IS NOT";

// Balance definitions -----------------------------------------------------------------------

// Loads the definition of balance n (both files, found as given or along the default folders,
// each read whole and its lines joined with ':') and pushes "text1:text2" on parameter stack 31:
// 0; kAcBalanceMissing (nothing pushed) when a file is missing, empty or unreadable, or when n
// has more than two digits.
Status AcBalanceDefLoad(uint16_t n);
// The comma list of the labels of balance n (its definition loaded and left on stack 31), or
// the status pair of the load. Temporary.
StrPair AcBalanceLabels(uint16_t n);
// The account lists of the labels of a comma list in the definition on top of stack 31, joined
// with ",". Temporary.
StrPair AcBalanceAccounts(StrPair labels);

// One label of a definition: its name, description and "account;kind" items.
struct AcLabelDef {
  std::string name;
  std::string description;
  std::vector<std::string> accounts;
};
// The labels of a definition text, in order.
std::vector<AcLabelDef> AcBalanceDefParse(const std::string& definition);
// The parents of a label, nearest first: A_B_C gives A_B and A.
std::vector<std::string> AcLabelParents(const std::string& label);

// Label values --------------------------------------------------------------------------------

// The element of "_#(" of a listed label at offset (0 this period, _LB or 128 the year before);
// 0 for a label that is not listed.
int64_t AcLabelValue(StrPair label, uint16_t offset);
// Adds amount to the label and each parent at offset, listing in _ACUMX$ those not yet listed,
// and logs each new value; nothing for 0. 168 when a label's place would pass the offset of
// the previous year.
Status AcLabelPost(const std::string& label, uint16_t offset, int64_t amount);

// The sum of an account for a pass (the balance engine; a test may give its own).
using AcSumFn = std::function<AcBalance(StrPair account, StrPair from, StrPair to, uint16_t filter)>;
// One pass over the definition on top of stack 31: with offset 0 "_#(" and the label list are
// cleared first; every label's accounts are summed by their kinds and posted.
Status AcBalancePass(StrPair from, StrPair to, uint16_t filter, uint16_t offset, const AcSumFn& sum);

// The sums of every account for one pass, read with a few grouped reads of the whole range
// instead of three reads per account: the lines of the head and tail pieces by account, and the
// period records of the whole months by account, as AcBalanceSum splits the range. Sum answers
// what AcBalanceSum(account, from, to, "", filter) answers for any account.
class AcPassSums {
 public:
  // Reads the range; 0 or the status of a failed read (which Sum then answers).
  Status Load(StrPair from, StrPair to, uint16_t filter);
  AcBalance Sum(StrPair account) const;

 private:
  using Sides = std::pair<int64_t, int64_t>;
  Status status_ = 0;
  std::map<std::string, Sides> lines_;    // account: passive and asset sums of the line pieces
  std::map<std::string, Sides> periods_;  // ACC. of a period record: its sums over the months
  size_t codeLength_ = 0;
};

// Post-calculation ----------------------------------------------------------------------------

// The statement with every label named in single quotes replaced by its element number in
// "_#(": names that follow "_#('" and are not listed yet are appended to *labels first. Only a
// whole quoted name is a label: 'A' is never found inside 'A_B'.
std::string AcPostCalcRewrite(const std::string& statement, std::string* labels);
// Runs POSTCLC<n>$ rewritten against _ACUMX$ (which keeps the names it appended); 0 when n is
// 0 or the variable is empty.
Status AcPostCalc(uint16_t n);

// Template output -----------------------------------------------------------------------------

// Rewrites the output file from the template of the same name in the default folder: template
// lines holding the tag are expanded (their [..] groups valued), the others keep the output's
// line at the same place when the output exists. The new text replaces the output only once
// it is whole: a failure leaves the output as it was. An output that is its own template is
// refused with 163.
Status AcTemplateWrite(StrPair file, StrPair tag);

// AcBLabel ------------------------------------------------------------------------------------

// The comparison of AcBLabel with operator op on this period's and the previous year's values
// of two labels: 0 and the result in *result, 147 for a listed operator that is not evaluated;
// an unlisted operator gives 0 with result 0.
Status AcBLabelCompare(StrPair op, int64_t current1, int64_t current2, int64_t previous1, int64_t previous2,
                       int16_t* result);

// Natives ---------------------------------------------------------------------------------------

// AcFullBalance(from$, to$ [, filter# [, file$ [, tag$ [, post#]]]]).
Status AcFullBalanceNative(const rt::FnArgKinds& kinds);
// AcBLabel(label$) or AcBLabel(label$, operator$, label2$).
Status AcBLabelNative(const rt::FnArgKinds& kinds);

}  // namespace ac

// Expressions of the 4GL: the lexer over expression texts, precedence climbing over the
// temporary-string stack (the value stack), assignments, statement files and the builders of
// condition terms. Texts are kept in their lexed form for reuse (explex.cpp), never a parse tree.
// Owns the doors below (field references, the dictionary's file names, text-taking hook slots).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/core/var.h"

namespace rt {

// Values ---------------------------------------------------------------------------------

// A value of an expression: one entry of the temporary-string stack. A number is exactly 8
// bytes (a signed 64-bit integer scaled by 10^_PRECIS), a string is its text. Which of the two
// an entry is travels in the lexer state's kind bit 1, never in the entry.
using ExpValue = StrPair;

// Kind flags of a token.
inline constexpr uint16_t kExpKindNumber = 0;     // number literal or symbolic constant
inline constexpr uint16_t kExpKindString = 1;     // literal, "$" variable, string field or result
inline constexpr uint16_t kExpKindVariable = 2;   // with 1: "$" variable, with 4: "#" variable
inline constexpr uint16_t kExpKindNumVar = 4;
inline constexpr uint16_t kExpKindField = 8;      // NAME{file}; 9 for a field typed "ABCDF"
inline constexpr uint16_t kExpKindUserCall = 16;  // array element or "_" user function
inline constexpr uint16_t kExpKindFunction = 32;  // built-in or registered function
inline constexpr uint16_t kExpKindGroup = 64;     // (expression)

// Operator codes: the 1-based places in kExpOperators; 0 ends the expression.
enum ExpOpCode : uint16_t {
  kExpOpNone = 0,
  kExpOpMul = 1,          // *
  kExpOpDiv = 2,          // /
  kExpOpRound = 3,        // !
  kExpOpPercent = 4,      // %
  kExpOpLessPercent = 5,  // 0xF7 (division sign)
  kExpOpAdd = 6,          // +
  kExpOpSub = 7,          // -
  kExpOpAssign = 8,       // =
  kExpOpGt = 9,
  kExpOpLt = 10,
  kExpOpEq = 11,          // ==
  kExpOpGe = 12,
  kExpOpLe = 13,
  kExpOpNe = 14,          // <>
  kExpOpBitAnd = 15,      // &
  kExpOpBitOr = 16,       // |
  kExpOpBitOrAt = 17,     // @
  kExpOpAnd = 18,         // &&
  kExpOpOr = 19,          // ||
  kExpOpDisjoint = 20,    // @@
};
inline constexpr uint16_t kExpOpCount = 20;
inline constexpr char kExpOperators[] = "*,/,!,%,\xF7,+,-,=,>,<,==,>=,<=,<>,&,|,@,&&,||,@@";
// Precedences as the language stores them (higher binds tighter); note "|" above "*".
inline constexpr uint8_t kExpOpPrec[kExpOpCount + 1] = {0, 4, 4, 4, 4, 4, 3, 3, 0, 2, 2,
                                                         2, 2, 2, 2, 1, 5, 1, 1, 1, 1};
// Bytes that end a token.
inline constexpr char kExpOperatorChars[] = "*/!%\xF7+-(;,:)=><&@|";

// The empty-operand answer of an operand ("Expresion Nula"): its value is the number 0.
inline constexpr Status kExpEmpty = kStatusNullExpression;
// ExpEvaluate's answers besides statuses.
inline constexpr Status kExpNumber = 0;
inline constexpr Status kExpString = 1;

struct ExpKept;

// What a kept token remembers of its operand between evaluations (see ExpLexKept), each part
// with what it depends on, so that it is used only while that holds.
struct ExpTokenMemo {
  VarFound name;            // variable: where its name was found, and at which generation
  int16_t precis;           // number literal or constant: the _PRECIS number was read at; -1 none
  int64_t number;           // its value at that _PRECIS
};

// The state of one token, passed and returned by value.
struct ExpLexState {
  const char* text;   // the prepared text (blanks removed, macros expanded)
  uint16_t length;
  uint16_t op;        // ExpOpCode of the operator after the token
  uint16_t kind;      // kind flags of the token
  uint16_t tokStart;
  uint16_t tokLen;
  uint16_t next;      // where the token after the operator begins
  uint16_t argSpan;   // call or group: length of the text inside its parentheses
  uint16_t prec;      // precedence of op
  uint16_t fnCode;    // function code of a call (0 when it is none)
  Status status;
  uint16_t opStart;   // where the operator text (or the separator) begins
  bool valued;        // the token's value lies on the value stack (targets of "=" have none)
  ExpTokenMemo* memo; // the kept token's memo; null for a token lexed from the text itself
  ExpKept* kept;      // the kept form the text lies in, once found; null: not known
};

// The kept lexed form of a text (see ExpLexKept), as an owner of its own holds it, such as a
// compiled procedure for each statement: it stays good for as long as it is held, whatever the
// store of kept texts drops.
struct ExpKept;
using ExpKeptRef = std::shared_ptr<ExpKept>;

// The token's text and, for a call or group, the text inside its parentheses.
StrPair ExpTokenText(const ExpLexState& state);
StrPair ExpArgsText(const ExpLexState& state);

// Evaluation ---------------------------------------------------------------------------
// Each takes a mark on the temporary-string stack and returns to it, leaving at most its result.

// Evaluates every expression of the text (separated by ";" or ","), leaving the last one's
// value on top. Answers kExpNumber, kExpString, 122 when cancelled, or the error status. An
// empty text or an empty last expression is the number 0. Statuses of 128 and above are
// recorded under the expressions module and noted in the incidents with the failing text.
Status ExpEvaluate(StrPair text);
// A condition: 1 for an empty text or a non-zero number, 0 for zero or a string; statuses of
// 122 and above as they are.
Status ExpEvalCond(StrPair text);
// ExpEvaluate and ExpEvalCond of a text whose kept form (ExpKeptFind of the same text) is in hand.
Status ExpEvaluateKept(StrPair text, const ExpKeptRef& kept);
Status ExpEvalCondKept(StrPair text, const ExpKeptRef& kept);
// The result rounded to a whole number in 16 bits (-32768 to 65535 wrap into 16 bits); 0 on
// failure, for a string, or beyond that range.
int16_t ExpEvalInt(StrPair text);
// The scaled 64-bit value; 0 on failure or for a string.
int64_t ExpEvalNum(StrPair text);
// The result as text (a number with _PRECIS decimals, "" for 0), temporary; the status pair
// on failure.
StrPair ExpEvalStr(StrPair text);
// Evaluates for the effect; the status when it is 128 or more, else 0.
Status ExpExecStmt(StrPair text);
// ExpEvalStr of a string expression; any other text comes back unchanged.
StrPair ExpEvalIfStr(StrPair text);
// 1 when the first token that has an operator after it is a string operand and that operator
// is none, "+" or "="; else 0, or the lexer's status.
Status ExpIsString(StrPair text);
// The program kind ExpEval: runs the rest of its command as statements (ExpExecStmt).
Status ExpProgEval(StrPair rest);

// Evaluates the one expression that starts at *pos of a prepared text (an argument list or
// the text of a lexer state), leaves its value on top and answers its status; *kind gets 0 or
// 1, *pos the position after its separator. An empty expression is the number 0 (123).
Status ExpEvalArg(StrPair prepared, uint16_t* pos, uint16_t* kind);

// Lexer ------------------------------------------------------------------------------

// The first state: the text with its blanks (outside quotes) removed and its _ACCEPT#( and
// _ACCEPT$( macros expanded, as a temporary copy, with the status of ExpCheckText.
ExpLexState ExpLexStart(StrPair text);
// The state of the next token, from state.next.
ExpLexState ExpLexNext(ExpLexState state);
ExpLexState ExpLexFirst(StrPair text);
// Kept lexed forms: a text that prepares without fault (and holds at most kExpKeptMaxLength
// bytes) is kept with its tokens, so that evaluating it again neither prepares nor scans it
// again; at most kExpKeptTexts texts taking kExpKeptBytes together are kept (when full, all are
// let go and the store fills again). Nothing a token depends on outside its text is kept
// stale: a call's function code is read again once the function list (string slot 0) has
// changed, and field references are lexed afresh every time.
inline constexpr uint16_t kExpKeptMaxLength = 4096;
inline constexpr size_t kExpKeptTexts = 4096;
inline constexpr size_t kExpKeptBytes = 16u << 20;
// The first state of text as ExpLexStart gives it, from the kept form (made when missing). A
// kept form is held, and the tokens of its parts are taken from it, until ExpKeptRelease
// comes back to the depth ExpKeptDepth gave before the call. A text that is not kept (too long,
// or failing its checks) gives ExpLexStart's state and holds nothing.
ExpLexState ExpLexKept(StrPair text);
uint16_t ExpKeptDepth();
// The kept form of text when there is one (never made here: the first evaluation makes it).
ExpKeptRef ExpKeptFind(StrPair text);
// ExpLexKept from a kept form in hand.
ExpLexState ExpLexFrom(const ExpKeptRef& kept);
void ExpKeptRelease(uint16_t depth);
// Forgets every kept form (none may be held).
void ExpKeptClear();
// Numeric forms: a kept text that is one expression over integer and number variables named
// plainly (no "_", "." or other marks), number literals and the numeric operators, alone or
// assigned to such a variable, made into steps over 64-bit numbers with the variables found
// through the store's indexes (checked against the name lists' generation on every run). Run,
// it gives the value and makes the assignment exactly as evaluating the text would; where
// anything out of the ordinary comes up (an undefined target, an overflow, a value its
// variable cannot hold) it changes nothing and answers false, and the text is evaluated the
// usual way, which reports it.
struct ExpNumForm;
using ExpNumFormRef = std::shared_ptr<ExpNumForm>;
// The numeric form of a kept text; null when the text is no such expression.
ExpNumFormRef ExpNumCompile(const ExpKeptRef& kept);
bool ExpNumRun(ExpNumForm& form, int64_t* value);
// What every numeric form reads before its steps: the scale in force, the layout of the names
// and the generation of the function names. A numeric form changes none of them, so a caller
// running several forms in a row, with nothing else run between them, reads them once.
struct ExpNumScope {
  int precis;
  int64_t scale;
  uint32_t layout;    // VarNamesLayout
  uint32_t identity;  // the generation of the function names
};
ExpNumScope ExpNumScopeNow();
// ExpNumRun with a scope ExpNumScopeNow answered since the last change made by anything other
// than a numeric form.
bool ExpNumRunIn(ExpNumForm& form, const ExpNumScope& scope, int64_t* value);
// True once the form no longer follows its text: a name it reads as an array's may have become
// a function's. It is to be compiled again from the kept text.
bool ExpNumStale(const ExpNumForm& form);
// Compiled forms: a kept text that is one expression over strings, numbers, plain variables,
// fields, groups and calls of the built-ins that only compute their value (texts, lists, dates,
// masks), alone or assigned to a plain variable, made into steps over a small value stack when
// the text is evaluated a second time, and kept with its lexed form. Run, it leaves the value
// and makes the assignment exactly as evaluating the text would, a string variable extended by
// "+" ("L$=L$+X$") growing in place; where anything out of the ordinary comes up (a status from
// any step, a text past 65,535 bytes, an undefined target, a kind that does not fit) it has
// changed nothing and the text is evaluated token by token, which reports it.
struct ExpForm;
using ExpFormRef = std::shared_ptr<ExpForm>;
struct ExpKeptForm {
  ExpFormRef form;   // null: none (yet)
  uint16_t uses;     // evaluations before the form was tried
  bool tried;        // compiled, or found to be no such expression
};
// The compiled-form place of a kept text.
ExpKeptForm& ExpKeptFormOf(ExpKept& kept);
// Whether evaluations use compiled forms, numeric ones included (on unless switched off); off,
// every text is evaluated token by token, the way the forms are checked against.
void ExpFormsEnable(bool on);
bool ExpFormsEnabled();
// How many evaluations a compiled form has answered since the process started.
uint64_t ExpFormRuns();
// Checks a text as written: unequal "(" and ")" outside quotes give 129, a run of blanks that
// touches no operator character 147; the text (from the blank) is noted in the incidents.
Status ExpCheckText(StrPair text);
// The text with every _ACCEPT#(x) and _ACCEPT$(x) replaced by the expressions that read value
// x of the last accept window. Temporary (or the text itself when there is none).
StrPair ExpMacroExpand(StrPair text);
// The text from start through its first token and the operator after it.
StrPair ExpFirstOperand(StrPair text, uint16_t start);
// The n-th (1-based) expression of a list separated by top-level ";" or ","; "" past the end.
StrPair ExpSkipArgs(StrPair text, uint16_t n);

// Pushing values ---------------------------------------------------------------------------

Status ExpPushInt(int16_t value);      // a whole number
Status ExpPushInt64(int64_t value);    // a whole number (155 when its scaled value overflows)
Status ExpPushNum(int64_t scaled);     // a scaled value as it is
Status ExpPushNumText(StrPair text);   // a number text with '.' and an optional 'D' exponent
Status ExpPushIntText(StrPair text);   // an integer text (a yes-word is 1)
// Kind 2: an integer text; 3: the text; 6: a number text; any other kind 147.
Status ExpPushKind(uint16_t kind, StrPair text);

// Assignments by text -----------------------------------------------------------------------

// The statement text name=value (temporary); the value quoted with StrQuote when the name is a
// string operand, "0" for an empty value of a number name. The status pair 163 for an empty
// name or a value that holds both quote characters.
StrPair ExpAssignText(StrPair name, StrPair value);
// Assigns a value given as text to a variable or an array element NAME(i,j). With flag 0 the
// value of a number target is the user's input in the locale's notation. 128 when the target
// is neither.
Status VarAssignText(StrPair target, StrPair value, uint16_t flag);

// Files of statements ------------------------------------------------------------------------

inline constexpr uint16_t kExpRunMustExist = 1;  // ExpRunFile: a missing or empty file is 164
// Runs a statement file (%NAME% expanded; the name as given, else the first default folder that
// holds it), every line end read as ";". A missing or empty file: 164 with kExpRunMustExist,
// else 0.
Status ExpRunFile(StrPair name, uint16_t flags);
// Rewrites a statement file so that it first sets each variable of the comma list to its
// current value and then keeps the file's other statements (each target once, the first one
// winning), then runs it. The file is replaced through a temporary file, never deleted first; a
// value that cannot be quoted fails the save and leaves the file as it was.
Status ExpSaveVars(StrPair name, StrPair list);
// Creates an integer variable for each data file of the dictionary: its logical name in lower
// case, its number as value.
Status VarFileNumbersInit();

// Hook call --------------------------------------------------------------------------------

// "N:args": calls the text handler of hook slot N (HookTextInstall) with args and answers its
// status; 0 when the slot is empty; 163 (noted) when the slot holds a handler that takes no text;
// 147 without ":".
Status ExpHookCall(StrPair text);

// Condition builders --------------------------------------------------------------------------

inline constexpr char kExpCompareOps[] = "==,>,>=,<,<=,<>";
// The term field op value (op 1 to 6 of kExpCompareOps). The value always enters as one
// literal: quoted with StrQuote, or bare when the type letter is numeric ("NL123456789") and the
// value is a plain number. "" for an empty value; the status pair 163 for a value holding both
// quote characters or an operator outside 1 to 6.
StrPair ExpCompareTerm(StrPair field, uint16_t op, StrPair value, char type);
// For each field reference of the comma list that parses: field==low, or (field>=low&&field<=high)
// when high is given and low sorts below it; the terms joined with "||".
StrPair ExpFieldsFilter(StrPair fields, StrPair low, StrPair high);

// Doors to the data dictionary ------------------------------------------------------------------
// Null until the dictionary and record-buffer modules install them.

// Parses NAME{file}: *type gets the field's type letter, or 0 when the reference names a file
// without a field. With text not null, *text gets the field's display text in the current
// record (for a file reference, the file's number as text). Answers the parse status.
using ExpFieldReadFn = Status (*)(StrPair ref, char* type, StrPair* text);
// Assigns a text to the field NAME{file} of its file's current record.
using ExpFieldAssignFn = Status (*)(StrPair ref, StrPair text);
// The logical name of data file n (1-based); "" past the dictionary's last file.
using ExpDictFileNameFn = StrPair (*)(uint16_t n);
// The doors themselves: gCoreDoors.expFieldRead, expFieldAssign, expDictFileName (coredoors.h).

// Installs the expression module's doors in the modules below it: the evaluator of format
// texts, the function-code lookup and argument pop of the variable store. Run at start-up.
void ExpInit();

}  // namespace rt

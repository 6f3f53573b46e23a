// Screen field values: where each field's text comes from (values buffer, saved values, record
// buffer, ASSIGN$) and where a stored value goes (control, values buffer, record buffer,
// PERFORM$ and the UPDFIELDS$ fields), the ALARM$ checks, the stack operations on a window's
// buffers and the screen-field accessor of expressions. Every operation reads the current window
// and screen afresh: a PERFORM$ may open, close or switch windows. Owns the doors to the grid.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/scrwin.h"

namespace rt {

// Refresh flags -------------------------------------------------------------------------------

enum RefreshFlag : uint16_t {
  kRefreshPlain = 0x01,       // get: not from another file's record; set: no type round trip
  kRefreshRecord = 0x02,      // get: from the record buffer of the current file
  kRefreshAssign = 0x04,      // get: the value of ASSIGN$
  kRefreshWriteBack = 0x10,   // set: into the record buffer of the screen's own file
  kRefreshPerform = 0x20,     // set: run PERFORM$
  kRefreshUpdFields = 0x40,   // set: refresh the UPDFIELDS$ fields
  kRefreshForce = 0x80,       // set: store even when unchanged; with 0x40 bound fields left out
  kRefreshSaved = 0x200,      // get: from the saved values
};
inline constexpr uint16_t kRefreshClearAll = 17;  // nothing taken: empties fields and records
inline constexpr uint16_t kRefreshListed = 116;
inline constexpr uint16_t kRefreshLoad = 118;     // everything taken, written back, posted

// Values ----------------------------------------------------------------------------------------

// The field's text by the refresh flags (temporary); a status pair on failure, with message
// "0017" in the incidents text when it came from the field's own definition.
StrPair ScreenFieldGet(uint16_t flags, uint16_t field);
// Stores a value into a field (see the module); status.
Status ScreenFieldSet(uint16_t flags, uint16_t field, StrPair text);
// ScreenFieldGet then ScreenFieldSet with the same flags for each field; the first error.
Status ScreenFieldsRefresh(uint16_t flags, uint16_t count, const uint16_t* fields);
// Over first..last (-1: to the end).
Status ScreenFieldRangeRefresh(uint16_t flags, uint16_t first, int16_t last);
// The value padded by type to the display width, into the values buffer; 163 past the count.
Status ScreenFieldStore(uint16_t field, StrPair text);
// The field's text in the values buffer (temporary); the field's status as a pair when not 0.
StrPair ScreenFieldValue(uint16_t field);
// The same in a given buffer of the current window.
StrPair ScreenFieldText(uint16_t field, const char* buffer);
// The values of the fields, concatenated (temporary).
StrPair ScreenFieldsText(uint16_t count, const uint16_t* fields);
// Runs the field's PERFORM$ and refreshes its UPDFIELDS$ fields and their closure.
Status ScreenFieldPost(uint16_t flags, uint16_t field);
// With a page key in _LASTKEY and UPDFIELDS$ on the field: ScreenFieldPost(116) with _SCRSTAT
// bit 64 set meanwhile; else 124.
Status ScreenFieldPageUpdate(uint16_t field);
// Each field of first..last from the saved values into the values, or with 0x10 the reverse.
Status ScreenBuffersCopy(uint16_t flags, uint16_t first, int16_t last);

// Finding fields ----------------------------------------------------------------------------------

inline constexpr uint16_t kFieldListEditable = 512;  // ScreenFieldList: editable, in edit order
inline constexpr uint16_t kFieldListMax = 1000;
// Numbers of the fields of first..last whose flags share a bit with mask (0: all) into out
// (room for kFieldListMax); with kFieldListEditable the editable fields whose edit order lies
// in first..last, in edit order. The count.
uint16_t ScreenFieldList(uint16_t mask, uint16_t first, uint16_t last, uint16_t* out);
// Numbers of the named fields of a comma list (unknown names skipped); the count.
uint16_t ScreenFieldNumbers(StrPair names, uint16_t* out, uint16_t room);
// The field whose FD$ name is name; 0 when none or no screen.
uint16_t ScreenFieldFind(StrPair name);

// Alarms and conditions ---------------------------------------------------------------------------

// 0 for an empty or true condition; 126 for a false one with the leading quoted message (when
// the text has one) expanded as the incidents text; an evaluation error with its full text.
Status ScreenAlarmEval(StrPair text);
// ScreenAlarmEval of item `item` of the screen parameter `param`.
Status ScreenAlarmCheck(uint16_t param, uint16_t item);
// The ALARM$ of a field (ALARMLINS$ for a line field).
Status ScreenFieldAlarm(uint16_t field);
// The items of a comma list whose field at the same position is not blank, each with its [..]
// groups expanded, joined by operator number op of kScreenCondOperators (temporary).
inline constexpr char kScreenCondOperators[] = "*,/,!,%,\xF7,+,-,=,>,<,==,>=,<=,<>,&,|,@,&&,||,@@";
StrPair ScreenCondJoin(StrPair list, uint16_t op);

// Expanded application text ---------------------------------------------------------------------

// The [..] groups of an application's expression replaced by their values, each inserted as a
// literal of the language (a plain number bare, any other text quoted), so that a typed value
// stays data. A value holding both quote characters cannot be a literal: the status pair 163,
// with the reason in the incidents text.
StrPair ScreenExpandLiteral(StrPair text, uint16_t flags);

// Expressions reach the fields --------------------------------------------------------------------

// Hook slot 0: the field of that FD$ name, read (1, and 2 the saved value) or written (5, the
// value on top of the temporary-string stack); the status pair 163 when it is no field.
StrPair ScreenFieldVarHook(StrPair name, uint16_t mode);

// Buffers ---------------------------------------------------------------------------------------------

enum ScreenBufferCode : uint8_t {
  kBufOpBoundary = 0,   // push a boundary entry on slot 32
  kBufOpUnwind = 1,     // pop down to and including the last boundary
  kBufOpPush = 2,       // push a copy of the buffer
  kBufOpPop = 3,        // the top entry into the buffer, popped; the entries left
  kBufOpLoad = 4,       // from the data file's record buffer part
  kBufOpStore = 5,      // into the data file's record buffer part
  kBufOpFromValues = 6, // the values (the saved values when there are none) into the buffer
  kBufOpNothing = 7,
  kBufValues = 8,
  kBufSaved = 16,
  kBufRecord = 24,
  kBufOldRecord = 32,
  kBufBothRecords = 64,
};
Status ScreenBufferOp(uint8_t code);
// "SCRBACK=name" in the evaluated text: mode 1 the values into the variable, mode 0 the
// variable into the saved values when it fits.
Status ScreenBackup(StrPair text, uint16_t mode);

// A choice for a field: offers the comma list of items under the title at the field's control
// and answers the 1-based choice, 0 for none (the user cancelled with Esc). The choice windows
// fill it when the window layer is installed. Null: 0 (nothing can be picked).
using FieldChooseFn = uint16_t (*)(uint16_t field, StrPair title, StrPair items);
// The door: gScreensDoors.fieldChoose (screensdoors.h).
// Offers the items for the field, as an application's handler does for a field whose value is
// picked from a list; the chosen item (unquoted) is stored with 118, so that it is checked,
// written to the record and sets off PERFORM$ and UPDFIELDS$ as a typed value does, and its
// ALARM$ holds the cursor when the user leaves the field. 0 when nothing was picked; 163 for a
// field beyond the screen's count.
Status ScreenFieldPick(uint16_t field, StrPair title, StrPair items);

// Installing ------------------------------------------------------------------------------------------

// The field engine behind the screens' doors and the accessor in hook slot 0.
void ScreenFieldsInstall();
// Tests: the grid doors emptied.
void ScreenFieldsReset();

}  // namespace rt

// Variable store: the 24 numbered growable tables in which modules keep fixed-size records, and
// the 4GL's named variables (16-bit integers, scaled 64-bit numbers, strings and arrays).
// Owns the table root; names live in string slot 12 as four comma lists, string values in slot 13.
#pragma once
#include <cstdint>

#include "runtime/core/dynstr.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Numbered tables ---------------------------------------------------------------

inline constexpr uint16_t kVarTableCount = 24;
inline constexpr uint16_t kVarTableOwner = kModStructFuncs;  // owner of every table block
inline constexpr uint16_t kVarTableCountOf = 0;              // VarTableCount: element count
inline constexpr uint16_t kVarTableSizeOf = 1;               // VarTableCount: element size

// The numbered tables in use; 9 and 11 to 23 are free.
enum VarTableId : uint16_t {
  kTabFiles = 0,        // data-file descriptors
  kTabFields = 1,       // field descriptors
  kTabKeys = 2,         // key descriptors
  kTabKeySegments = 3,
  kTabScreens = 4,      // loaded screens
  kTabWindows = 5,      // screen windows
  kTabArrays = 6,       // ArrayDesc, one per array variable
  kTabInts = 7,         // integer variables (int16_t); the system variables first
  kTabNums = 8,         // number variables (int64_t scaled by 10^_PRECIS)
  kTabProcs = 10,       // compiled procedures
};

// One growable array of fixed-size elements. The header and the elements share one memory
// block (header first), so a table costs a single entry of the block table.
struct VarTable {
  uint8_t* data;      // count × elemSize bytes, zeroed when created
  uint16_t elemSize;
  uint16_t count;
  // Elements the block has room for: a table cut back by VarTableRemove keeps its block, and
  // grows again within it without moving (the locals of a CALL come and go on every call).
  uint16_t room;
};

// Copies size bytes of data (zeros when data is null) into element n of table, creating the
// table with that element size on first use and growing it to exactly n + 1 elements when n is
// beyond its end (within its block while the block has room, else in a block of that size). Answers the element's address (valid until the table next grows), null when
// size differs from the table's element size, n is 65535 or memory runs out.
void* VarTableSet(uint16_t table, uint16_t n, const void* data, uint16_t size);
// Address of element n; null when the table does not exist or n is not below its count.
void* VarTableAt(uint16_t table, uint16_t n);
// what kVarTableCountOf: the element count, kVarTableSizeOf: the element size; 0 for no table.
uint16_t VarTableCount(uint16_t table, uint16_t what);
// A number that moves on every change of numbered table n made through the calls here (an
// element set or removed, the table made, grown or dropped): a caller that keeps something
// derived from a table's elements checks it against this before using it again.
uint32_t VarTableGeneration(uint16_t table);
// Removes element n, moving the later ones down; the table is freed when it becomes empty.
// 176 when there is no such table or element.
Status VarTableRemove(uint16_t table, uint16_t n);

// The mechanics under the numbered tables.
VarTable* VarTableNew(uint16_t elemSize, uint16_t count);  // null when memory runs out
// Moves the table to a block of count elements (the common part copied, the rest zeroed);
// count 0 frees it and nulls *table. 145 when memory runs out (the table is kept).
Status VarTableResize(VarTable** table, uint16_t count);
Status VarTableFree(VarTable* table);
Status VarTableDrop(uint16_t table);  // frees numbered table n and empties its root entry
Status VarTableFreeAll();             // every numbered table, then the root
Status VarRootCreate();               // 176 when the root cannot be had

// Named variables ----------------------------------------------------------------

// A variable's kind follows from its name: "@", "(", "$" and "#" are looked for in that order
// anywhere in the name and the first one found decides; none makes a 16-bit integer.
enum VarKind : uint16_t {
  kVarKindNone = 0,    // "@": no variable
  kVarKindInt = 2,
  kVarKindStr = 3,     // "$"
  kVarKindNum = 6,     // "#"
  kVarKindArray = 16,  // "(" (part of the name, as in "_#(")
};

// The name lists, entries of string slot 12; a name's 0-based place in its list is its index.
enum VarList : uint16_t { kVarListInt = 0, kVarListNum = 1, kVarListStr = 2, kVarListArray = 3 };
inline constexpr uint16_t kVarLists = 4;
inline constexpr uint16_t kVarNoList = 0xFFFF;   // kind 0 has no list
inline constexpr uint16_t kVarNoIndex = 0xFFFF;  // the name is not defined
inline constexpr uint16_t kVarNameSlot = kSlotVarNames;
inline constexpr uint16_t kVarValueSlot = kSlotLocalVars;  // the string values

struct VarRef {
  uint16_t kind;
  uint16_t list;   // VarList, or kVarNoList
  uint16_t index;  // kVarNoIndex when not defined
};

uint16_t VarKindOf(StrPair name);
// The name's place in its kind's list; names are compared exactly (case counts).
VarRef VarFind(StrPair name);
// Appends the name to the list of ref (as given by VarFind) and answers the ref with its new
// index; index kVarNoIndex when the list cannot be stored, the name is already defined, or it
// is no name a list can hold (empty, or holding a comma, a quote or a NUL).
VarRef VarAdd(StrPair name, VarRef ref);
VarRef VarAdd(StrPair name);

// A lookup kept by its caller: the name's index and the layout of the name lists it was found
// at (0: none yet; see VarNamesLayout). It stands for VarFind's answer while the lists have that
// layout; the Kept functions below take it in place of a lookup then, and find the name again
// otherwise.
// A defined name also keeps the stamp its place in the list got when the name was put there:
// names are only appended or cut from the end, so while that place holds the same stamp the
// name stands where it was found, whatever was added or cut after it. The kind is the name's
// own (it never changes), kept with the first lookup.
struct VarFound {
  uint32_t generation;
  uint16_t index;
  uint16_t kind;
  uint32_t stamp;
};
VarRef VarFindKept(StrPair name, VarFound* kept);
// The layout of the name lists: a number that stands for their very names, item by item (0
// while the string slots do not exist). Any change of the lists gives another number, never
// given before to other names: a CALL's locals added again after the scope that cut them make
// the number they made last time, and the end of the scope brings back the number it began at,
// so that lookups kept on either side of a CALL hold from one call to the next.
uint32_t VarNamesLayout();

// Assigns a value to a variable: a string value is its text, a number value the 8 bytes of its
// scaled 64-bit value. A "_" name is offered to hook slot 0 first. An undefined name is added.
// On success the stack holds a copy of the value above the caller's mark. An integer beyond
// -32768 to 65535, and a _PRECIS beyond 0 to kVarMaxPrecis, give 168 and change nothing.
// Statuses of 128 and above are recorded under the variable-assignment module.
Status VarAssign(StrPair name, StrPair value);
Status VarAssignKept(StrPair name, StrPair value, VarFound* kept);
Status VarAssignInt(StrPair name, int16_t value);
// VarAssignKept of a number value (at the scale in force) as its 8 bytes would assign it, the
// same checks, store and statuses, without the value's copy on the stack (the stack is checked
// to have room for it, as the copy would be). For LOCALVARS, which assigns a number to the same
// names on every call.
Status VarAssignNumberKept(StrPair name, int64_t number, VarFound* kept);
// Pushes the variable's value on the temporary-string stack (numbers as 8 bytes): 0 or "" for
// an undefined variable, which is not created; 147 for an array name.
Status VarPush(StrPair name);
Status VarPushKept(StrPair name, VarFound* kept);
// The string variable "_V<n>$": its first character and the number written after it; 181 when
// no such variable exists. Screen fields and report columns override a type letter with it.
Status VarFormatLookup(int16_t n, char* type, int16_t* number);

// The value of a defined integer or number variable by its kind and index, as a number at
// scale (VarPrecisScale's answer, which the caller holds), 0 when it has no element yet: the
// way VarPush reads it.
int64_t VarNumberAt(uint16_t kind, uint16_t index, int64_t scale);
// Stores a number at scale into a defined integer or number variable by index, as VarAssign
// does (an integer rounded half away from zero); 168 beyond 16 bits, and 145 when memory runs
// out, storing nothing. The index of _PRECIS is no place for it: it answers 149 there.
Status VarNumberSetAt(uint16_t kind, uint16_t index, int64_t number, int64_t scale);
// A number that moves whenever the elements of a table may lie elsewhere or be gone (a table
// made, grown into another block, cut back or dropped); never 0. An element's address taken
// while it answered a number is still that element's while it answers the same. Writing a
// value in place, or appending within a table's block, leaves it as it is; so does the end of
// a scope (VarRestore) that cuts elements whose names it cut too.
uint32_t VarStoreShape();
// Where the value of a defined integer (int16_t) or number (int64_t) variable lies, to be read
// and written in place while VarStoreShape and VarNamesLayout answer as they did; null when it
// has no element yet, and for _PRECIS, which is never written but through VarAssign.
uint8_t* VarNumberPlace(uint16_t kind, uint16_t index);
// Stores a number at scale at a place VarNumberPlace gave for the kind, as VarNumberSetAt does.
Status VarNumberPut(uint16_t kind, uint8_t* place, int64_t number, int64_t scale);

// Values by index.
int64_t VarNumGet(uint16_t n);                 // 0 when it does not exist
int64_t VarNumSet(uint16_t n, int64_t value);  // creates the element when needed
StrPair VarStrGet(uint16_t n);                 // "" when it does not exist
// n up to the current count (n equal to the count appends); answers the stored text, or the
// status pair 159 for a larger n or a full slot block.
StrPair VarStrSet(uint16_t n, StrPair text);

// Arrays -------------------------------------------------------------------------

inline constexpr uint16_t kVarArrayMaxDims = 4;
inline constexpr uint16_t kVarArrayOwner = kModVarStruct;  // owner of element blocks
// Element counts are 32-bit; an element block may not exceed this many bytes.
inline constexpr uint64_t kVarArrayMaxBytes = 256u << 20;
// The element length of a string array made by its first read, where no DIM gave one.
inline constexpr uint16_t kVarAutoStrLength = 80;

// Element n of table 6. Elements lie in row order, the last subscript varying fastest.
struct ArrayDesc {
  uint16_t kind;       // kVarKindInt (2 bytes), kVarKindStr (fixed length), kVarKindNum (8 bytes)
  uint16_t elemSize;
  uint16_t dimCount;   // 1 to 4
  uint16_t dims[kVarArrayMaxDims];  // bound + 1 of each subscript; unused ones 0
  uint32_t count;      // total elements
  uint8_t* block;      // count × elemSize bytes; null when the array is not dimensioned
};

struct VarElem {
  uint8_t* ptr;   // the element's bytes inside the array's block
  uint16_t size;
};

// DIM of array index: kind 2 and 6 elements are 2 and 8 bytes; a kind 3 element takes its
// length and initial value from a string popped from the argument stack. 149 for more than
// 4 subscripts or more elements than 32 bits hold, 128 for another kind, 147 for a single
// element, a bound below 0 or an element size of 0, 145 for a block beyond kVarArrayMaxBytes
// or when memory runs out. A failure changes nothing; a new DIM replaces the old elements.
Status VarArrayDim(uint16_t index, uint16_t kind, uint16_t count, const int16_t* bounds);
// The same with the initial string given (only kind 3 uses it).
Status VarArrayDimWith(uint16_t index, uint16_t kind, uint16_t count, const int16_t* bounds,
                       StrPair init);
// The kind of an array's elements: the kind of its name without the final "(".
uint16_t VarArrayKindOf(StrPair name);
// Adds and dimensions an undefined array with the subscripts as bounds; 157 when the name is
// already defined or cannot be added. A string array gets elements of kVarAutoStrLength blanks.
// A failure leaves the name undefined.
Status VarArrayAutoDim(StrPair name, uint16_t count, const int16_t* bounds);
// The element at the subscripts of array index: only the combined position is bounded (168
// when the array is not dimensioned or the position falls outside it).
Status VarArrayAt(uint16_t array, uint16_t count, const int16_t* subs, VarElem* out);
// An element of an integer or number array as a scaled number, the way VarArrayGet reads it.
int64_t VarElemNumber(uint16_t kind, VarElem elem);
// Stores a scaled number into an element of an integer or number array as VarArrayPut does
// (an integer takes the number's whole part); 168 beyond 16 bits, storing nothing.
Status VarElemNumberSet(uint16_t kind, VarElem elem, int64_t number);
// The same with the scale in force (VarPrecisScale's answer) in hand.
Status VarElemNumberSetAt(uint16_t kind, VarElem elem, int64_t number, int64_t scale);
// The same for the descriptor of a dimensioned array in hand (VarArrayDescOf).
Status VarArrayAtDesc(const ArrayDesc& desc, uint16_t count, const int16_t* subs, VarElem* out);
// The descriptor of array index; null when it is not dimensioned.
const ArrayDesc* VarArrayDescOf(uint16_t array);
// Pushes the element (an integer as a number, a number as its 8 bytes, a string as its fixed-
// length text), dimensioning an unknown array first (VarArrayAutoDim).
Status VarArrayGet(StrPair name, uint16_t count, const int16_t* subs);
// The same with the array's lookup kept by the caller (see VarFound).
Status VarArrayGetKept(StrPair name, uint16_t count, const int16_t* subs, VarFound* kept);
// Stores value into the element and pushes it as the result: an integer element takes the
// number divided by 10^_PRECIS, truncated toward zero; string and number elements get the
// value's bytes over their start (a shorter string leaves the element's old tail). 149 for an
// unknown array.
Status VarArrayPut(StrPair name, StrPair value, uint16_t count, const int16_t* subs);
Status VarArrayPutKept(StrPair name, StrPair value, uint16_t count, const int16_t* subs, VarFound* kept);
// Stores value into the elements from up to to - 1 (stopping at the element count).
Status VarArrayFill(StrPair name, StrPair value, uint32_t from, uint32_t to);
// Element index of an array as a flat position; 149 for an unknown array, 168 past its end.
Status VarArrayElement(StrPair name, uint32_t index, VarElem* out);
// Set or add a 64-bit value into a number array (147 for another kind; 155 when the sum
// overflows). Reports and the accounting program keep totals in "_#(" this way.
Status VarArraySet(StrPair name, uint32_t index, int64_t value);
Status VarArrayAdd(StrPair name, uint32_t index, int64_t amount);
// True when name (ending in "(") is a function name; for "_#(" it first makes sure the
// accumulator exists as a number array of 257 elements, answering false when it cannot.
bool VarAccumEnsure(StrPair name);
inline constexpr int16_t kVarAccumBound = 256;
// Frees the element blocks of every array.
Status VarArrayFreeAll();

// Local variables ------------------------------------------------------------------

struct VarScope {
  uint16_t listLen[kVarLists];    // bytes of each name list
  uint16_t listItems[kVarLists];  // names in each list
  uint32_t lastStamp[kVarLists];  // the stamp of each list's last name (see VarFound); 0: none
  uint32_t layout;                // VarNamesLayout at the snapshot
  uint16_t ints;                  // elements of tables 7, 8 and 6
  uint16_t nums;
  uint16_t arrays;
  uint16_t strings;               // string values
};
VarScope VarSnapshot();
// Cuts the store back to a snapshot: name lists (141 when one is shorter than recorded),
// arrays from the last down (their blocks freed), number and integer variables, string values.
// Stops at the first failure and answers it. Elements whose names went too are cut without
// moving VarStoreShape (a CALL's locals go on every call); a name put back later within its
// table's block gets its element (0) with it, so that a place kept for it holds again.
Status VarRestore(const VarScope& scope);

// Life cycle ----------------------------------------------------------------------

// Initialises the string slots (and with them the memory blocks), creates the root and the
// system variables and strings in list order. Answers the first failing status.
Status VarStoreInit();
// Frees the arrays, the numbered tables and the root, then the string slots; answers the
// first failing status, else what the string slots' release answers (the owner of a block
// still live, 0 when none).
uint16_t VarStoreFree();

// Doors to modules built on the store -----------------------------------------------
// Each is null until its module installs it; the store then uses the plain rule named.

// The function code of a name without its "(" (0 when it is no function). Until the function
// module installs its lookup only the accumulator "_#" (code 1) is known.
// The door: gCoreDoors.varFnCode (coredoors.h).
using VarFnCodeFn = uint16_t (*)(StrPair name);
// Pops the top of the argument stack onto the temporary-string stack. The plain rule: the top
// entry of string slot 35.
// The door: gCoreDoors.varArgPop (coredoors.h).
using VarArgPopFn = StrPair (*)();

}  // namespace rt

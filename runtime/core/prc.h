// Procedure files and their compiler: a file of one statement per line (remarks, labels, block
// statements, DEF_FN entries) becomes a CompiledProc with resolved jumps, kept in numbered table
// 10. Also the CALL mechanism with its argument passing (LOCALVARS) and the PrcExec program.
// Owns table 10 and the memory blocks of compiled procedures (owner 7).
#pragma once
#include <cstdint>
#include <memory>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Statement codes ------------------------------------------------------------------------------

// The statement list; a keyword's 1-based place is its statement code. 1 to 18 are the flow
// statements the interpreter runs itself, 19 to 53 command statements for the statement layers.
inline constexpr char kPrcStatementNames[] =
    "GOTO,GOSUB,CALL,RETURN,ENDIF,LOOP,LOOP_WHILE,LOOP_UNTIL,ELSE,IF,IF_TRUE,DO_WHILE,IF_FALSE,"
    "DO_UNTIL,DO,DEF_FN,LOCALVARS,END,ACCEPT,BOUNDS,COLOR,CONNECT,DEVICE,DLOCATE,DPRINT,"
    "ENDDEVICE,EXPORT,FILESELECT,IMPORT,KILL,LOADSTRUCT,LOCATE,MESSAGE,PRINT,SHELL,READ,REMOTE,"
    "REPORT,DOCPRINT,WAIT,WINMENU,WINOPEN,WINCLOSE,WINSELECT,WINPROG,RC_DELETE,RC_INSERT,"
    "RC_UPDATE,RC_WRITE,FILESTRUCT,FILESCAN,STATSTEPS,SYSTEM";

enum PrcCode : uint16_t {
  kPrcExpression = 0,
  kPrcGoto = 1,
  kPrcGosub = 2,
  kPrcCall = 3,
  kPrcReturn = 4,
  kPrcEndif = 5,
  kPrcLoop = 6,
  kPrcLoopWhile = 7,
  kPrcLoopUntil = 8,
  kPrcElse = 9,
  kPrcIf = 10,
  kPrcIfTrue = 11,
  kPrcDoWhile = 12,
  kPrcIfFalse = 13,
  kPrcDoUntil = 14,
  kPrcDo = 15,
  kPrcDefFn = 16,
  kPrcLocalVars = 17,
  kPrcEnd = 18,
  kPrcAccept = 19,
  kPrcBounds = 20,
  kPrcColor = 21,
  kPrcConnect = 22,
  kPrcDevice = 23,
  kPrcDLocate = 24,
  kPrcDPrint = 25,
  kPrcEndDevice = 26,
  kPrcExport = 27,
  kPrcFileSelect = 28,
  kPrcImport = 29,
  kPrcKill = 30,
  kPrcLoadStruct = 31,
  kPrcLocate = 32,
  kPrcMessage = 33,
  kPrcPrint = 34,
  kPrcShell = 35,
  kPrcRead = 36,
  kPrcRemote = 37,
  kPrcReport = 38,
  kPrcDocPrint = 39,
  kPrcWait = 40,
  kPrcWinMenu = 41,
  kPrcWinOpen = 42,
  kPrcWinClose = 43,
  kPrcWinSelect = 44,
  kPrcWinProg = 45,
  kPrcRcDelete = 46,
  kPrcRcInsert = 47,
  kPrcRcUpdate = 48,
  kPrcRcWrite = 49,
  kPrcFileStruct = 50,
  kPrcFileScan = 51,
  kPrcStatSteps = 52,
  kPrcSystem = 53,
};
inline constexpr uint16_t kPrcFirstCommand = 19;
inline constexpr uint16_t kPrcLastCommand = 53;

// The keyword of a statement code; "" for 0 (an expression statement) and unknown codes. Points
// into static storage.
StrPair PrcKeyword(uint16_t code);
// The code of a keyword (as written, then upper-cased); 0 when it is none.
uint16_t PrcKeywordCode(StrPair word);
// The statement list separated by NUL bytes, for the trace and the run-time names.
StrPair PrcStatementList();

// Compiled procedures ---------------------------------------------------------------------------

inline constexpr uint16_t kPrcOwner = kModExecCompiler;  // owner of every compiled block
inline constexpr uint16_t kPrcMaxLabels = 128;
inline constexpr uint16_t kPrcMaxEntries = 128;
inline constexpr uint16_t kPrcNameListMax = 1024;  // bytes of a name list, commas included
inline constexpr uint16_t kPrcMaxNesting = 16;     // open blocks at once
inline constexpr uint16_t kPrcGosubDepth = 64;
inline constexpr uint16_t kPrcMaxLines = 16383;
inline constexpr uint32_t kPrcMaxBytes = 65535;    // all parts of one compiled procedure
inline constexpr uint16_t kPrcBlockExtra = 148;    // the GOSUB stack and the block's own room
// Indexes of loaded procedures lie below this; anything at or above it is a status.
inline constexpr uint16_t kPrcIndexLimit = 122;

struct ProcStatement {
  uint16_t code;
  uint16_t target;  // 0-based statement index resolved by the compiler
};

// One loaded procedure: an element of table 10. Every part lives in one memory block of owner
// kPrcOwner; the element keeps pointers into it. Elements are read and written through copies
// (PrcGet, PrcPut), since table elements carry no alignment promise.
struct CompiledProc {
  void* block;
  ProcStatement* statements;
  uint16_t* gosub;           // kPrcGosubDepth return positions
  const char* texts;         // statement texts separated by NUL bytes, item n is statement n
  uint16_t textsLength;
  uint16_t count;            // statements
  uint16_t position;         // index of the next statement to run
  uint16_t gosubDepth;
  uint16_t entryCount;
  const char* entryNames;    // DEF_FN names, a comma list in definition order
  uint16_t entryNamesLength;
  uint16_t* entryPositions;  // statement index of each entry
  Status status;
  // Given by the compiler, never twice in a process: what the interpreter keeps worked out
  // from a compiled procedure (its texts split by statement) is found by it, never by an
  // address that a later procedure may reuse.
  uint32_t serial;
};

// Compiles a procedure text (lines ended by LF or CR LF) into proc, which then owns a block.
// Statuses (recorded under module 7): 145 past a limit, 147 for a NUL byte in any line, an
// unknown label, a block closer without its opener or of another kind than its opener (an ENDIF
// or ELSE closes an IF kind, a LOOP kind a DO kind), or an opener without its closer (each with
// its incidents note). A procedure file's lines are read past a UTF-8 byte-order mark.
Status PrcCompileText(StrPair text, CompiledProc* proc);
// The same over count entries of string slot from first on (the lines of a file).
Status PrcCompile(uint16_t slot, uint16_t first, uint16_t count, CompiledProc* proc);
// Frees the block of a compiled procedure that is not in table 10.
Status PrcDiscard(CompiledProc* proc, uint16_t owner);

// Finds the file (as given, else in the first default folder that holds it), reads and
// compiles it and appends it to table 10. The new index, or 164 (name noted) for a missing or
// empty file, 141 when the table cannot take it, or the compiler's status.
uint16_t PrcLoad(StrPair file);
// PrcLoad of a procedure text instead of a file.
uint16_t PrcLoadText(StrPair text);
// Frees procedure index under owner and removes it from table 10 (later ones move down one);
// 141 when there is none; an index at or above kPrcIndexLimit is answered unchanged.
Status PrcFree(uint16_t index, uint16_t owner);
Status PrcUnload(uint16_t index);
uint16_t PrcCount();
bool PrcGet(uint16_t index, CompiledProc* out);
bool PrcPut(uint16_t index, const CompiledProc& proc);
// Item n (1-based) of the texts of a procedure; "" past the count. A sub-pair of its block.
StrPair PrcText(const CompiledProc& proc, uint16_t n);

// Calls ----------------------------------------------------------------------------------------

inline constexpr uint16_t kPrcRunRestore = 1;  // run flags: restore the contexts at the end
inline constexpr uint16_t kPrcRunValue = 2;    // run flags: leave END's value on stack 30, as text

// Installs PrcCallEntry in hook slot 1, so that EXEC$ can run procedures before any has been
// compiled (the compiler installs it too). Called by ExecLayersRegister.
void PrcInstall();
// Runs an entry point (newest procedure defining it; an empty entry runs the newest procedure
// from its first statement), loading and unloading file when one is given. With flags bit 1 the
// variables the run created disappear afterwards. Installed in hook slot 1 for EXEC$.
Status PrcCallEntry(StrPair entry, StrPair file, uint16_t flags);
// The CALL statement: "entry,file[,local] (arguments)". More than 16 arguments give 147 before
// anything runs. A call that fails leaves the argument stack as deep as it was before; a
// successful one whose arguments were not all taken by LOCALVARS gives 147 with "LOCALVARS" noted.
Status PrcCallStmt(StrPair text);
// PrcCallStmt for a statement run again and again: *kept holds its head once worked out (null
// at first). Only a head that depends on nothing but its text is kept, so the kept head is
// right for as long as the text is the same; the caller keeps it with the text it came from.
// The head also keeps where its entry was found and the numeric form of a one-number argument,
// each checked on every call against what it depends on.
struct PrcCallHead;
using PrcCallHeadRef = std::shared_ptr<const PrcCallHead>;
Status PrcCallStmtKept(StrPair text, PrcCallHeadRef* kept);
// The LOCALVARS statement: the first name takes the first argument of the CALL that started the
// run, and so on; names past the last argument get the empty value of their kind. An entry that
// no CALL started (EXEC$, a program) has no arguments. Each argument is assigned as an assignment
// would (128 for a number into a "$" name or a text into another), 128 for a name that is no plain
// variable, and 147 ("LOCALVARS" noted) when there are more arguments than names.
Status PrcLocalVars(StrPair list);
// PrcLocalVars for a statement run again and again: *kept holds its names and their kinds once
// read (null at first); the caller keeps it with the text it came from.
struct PrcLocalNames;
using PrcLocalNamesRef = std::shared_ptr<const PrcLocalNames>;
Status PrcLocalVarsKept(StrPair list, PrcLocalNamesRef* kept);

// The PrcExec program: "proc;lib;lib,entry,statement file,...".
using PrcInitFn = void (*)();
Status PrcRunProgram(StrPair command, PrcInitFn init);

}  // namespace rt

// System variables: the 44 16-bit integer variables that the runtime addresses by number (the
// first integer variables of the store, created at start-up from kVarSysList), the three system
// strings, the 32-bit counter kept in _COUNT and _HCOUNT, and the scale of 4GL numbers (_PRECIS).
#pragma once
#include <cstdint>

#include "runtime/core/status.h"

namespace rt {

// The system variables in creation order, a default after "=" (else 0), then the system strings.
// A system variable's number is its position in this list.
inline constexpr char kVarSysList[] =
    "_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG=24,_DEVWID=80,_DEVLIN,_DEVPOS,_DEVPAG,_CURROW,"
    "_STAT,_LASTKEY=4,_SGN,_UPSTAT=1,_IER,_SYSCOMPAT,_SQLSTK,_COUNT,_HCOUNT,_ADMSTAT,_COMPAT,"
    "_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,_LB=128,_AUX,_KEYMAP,_SERIAL,_TRACE=1,_PRECIS=2,"
    "_BYEAR=2000,_BKYEAR=80,_DX,_INHND,_OUTHND,_DATE,_DOCST,_WMAXROW,_USER01,_USER02,_USER03,"
    "_ACUM$,_ACUMX$,_LTEXT$";

enum SysVar : uint16_t {
  kSysAuxStat = 0,    // runtime switches (kAuxStat... bits)
  kSysRelRes = 1,     // result of the last relation read
  kSysCurFil = 2,     // current data file
  kSysCurEdFld = 3,   // field being edited in the current screen
  kSysDevHig = 4,     // page height of the current output device
  kSysDevWid = 5,     // width of the current output device
  kSysDevLin = 6,     // current line of the output device
  kSysDevPos = 7,     // current column of the output device
  kSysDevPag = 8,     // current page of the output device
  kSysCurRow = 9,     // current row (grids, SQLCHILD)
  kSysStat = 10,      // result of the last statement or choice window
  kSysLastKey = 11,   // last exit key of a window
  kSysSgn = 12,       // set by relation steps and SQL cursors
  kSysUpStat = 13,    // relational-update switches (kUpStat... bits)
  kSysIer = 14,       // last record or screen error
  kSysSysCompat = 15, // system compatibility bits
  kSysSqlStk = 16,    // current SQL connection slot (0 to 7)
  kSysCount = 17,     // low half of the 32-bit counter
  kSysHCount = 18,    // high half of the 32-bit counter
  kSysAdmStat = 19,
  kSysCompat = 20,    // compatibility bits (kCompat...)
  kSysScrStat = 21,   // screen-state bits (kScrStat...)
  kSysLMax = 22,      // maximum lines of a document screen
  kSysLNum = 23,      // current line of a document's lines grid
  kSysLLst = 24,      // last line of a grid
  kSysHNum = 25,      // set by document screens
  kSysSafe = 26,
  kSysLB = 27,        // read by the accounting program
  kSysAux = 28,       // index of the current module name; event number of document events
  kSysKeyMap = 29,    // key map of the current screen
  kSysSerial = 30,    // open scanner port (port + 256)
  kSysTrace = 31,     // trace and log bits (kTrace...)
  kSysPrecis = 32,    // decimals of 4GL numbers
  kSysBYear = 33,     // century base for two-digit years
  kSysBKYear = 34,    // two-digit year limit of that base
  kSysDX = 35,        // read by the printer output
  kSysInHnd = 36,     // stream handle of the batch input file
  kSysOutHnd = 37,    // non-zero while menu commands are recorded
  kSysDate = 38,
  kSysDocSt = 39,     // document state bits
  kSysWMaxRow = 40,   // rows used to place a window beside the focused control
  kSysUser01 = 41,    // 41 to 43: free for applications
  kSysUser02 = 42,
  kSysUser03 = 43,
};
inline constexpr uint16_t kSysVarCount = 44;

// The system strings: string values 0 to 2.
enum SysStr : uint16_t {
  kSysStrAcum = 0,    // _ACUM$
  kSysStrAcumX = 1,   // _ACUMX$: names of the accumulator's elements
  kSysStrLText = 2,   // _LTEXT$
};
inline constexpr uint16_t kSysStrCount = 3;

// Bits of the system variables that more than one module tests.
inline constexpr uint16_t kAuxStatNamesAsWritten = 8;      // data-file names not lower-cased
inline constexpr uint16_t kAuxStatNoBackupReminder = 32;
inline constexpr uint16_t kAuxStatNoStarPatterns = 128;    // no "*" patterns in string "=="
inline constexpr uint16_t kAuxStatNoSqlConditions = 256;   // conditions not translated to SQL
inline constexpr uint16_t kAuxStatDbOpen = 2048;           // a database connection is open
inline constexpr uint16_t kUpStatRelUpdates = 1;           // relational updates on
inline constexpr uint16_t kUpStatStepsRunning = 4;         // relational steps running
inline constexpr uint16_t kCompatEndRowCol = 1;            // window sizes by end row and column
inline constexpr uint16_t kCompatIndexPaths = 2;
inline constexpr uint16_t kCompatShortDates = 4;           // six-character dates
inline constexpr uint16_t kCompatShortNames = 8;           // eight-character local file names
inline constexpr uint16_t kCompatOldMenuVars = 16;
inline constexpr uint16_t kCompatOldNumWidths = 64;
inline constexpr uint16_t kCompatNoSubclass = 512;         // controls not subclassed
inline constexpr uint16_t kCompatDecadeLetter = 2048;      // decade-letter form of "DocSer$"
inline constexpr uint16_t kScrStatRun = 8;                 // program started with /RUN
inline constexpr uint16_t kScrStatListView = 32;           // grid list-view mode
inline constexpr uint16_t kTraceProcedure = 8;             // procedure trace to "PrcLog.txt"
inline constexpr uint16_t kTraceMaintLog = 64;             // maintenance command log

// Value of system variable n (integer variable n); 0 when it does not exist.
int16_t VarSysGet(uint16_t n);
// Stores the 16-bit value, creating the variable's element when needed; answers the value.
int16_t VarSysSet(uint16_t n, int16_t value);
// True when any bit of mask is set in the variable.
bool VarSysTest(uint16_t n, uint16_t mask);
// Sets (on) or clears the mask bits; true when any of them is set afterwards.
bool VarSysSetBits(uint16_t n, uint16_t mask, bool on);

// The 32-bit counter: _COUNT holds the low 16 bits (read sign-extended), _HCOUNT the rest, so
// that VarCountGet = _COUNT + _HCOUNT × 65536. The pair holds kVarCountMin to kVarCountMax;
// VarCountSet keeps a value beyond them at the nearer limit and answers what it stored.
inline constexpr int64_t kVarCountMin = -32768LL * 65536 - 32768;
inline constexpr int64_t kVarCountMax = 32767LL * 65536 + 32767;
int64_t VarCountGet();
int64_t VarCountSet(int64_t value);

// 10 to the power _PRECIS: the scale of every 4GL number. _PRECIS is kept within 0 to
// kVarMaxPrecis so that every 16-bit integer still fits a scaled 64-bit number.
inline constexpr int16_t kVarMaxPrecis = 14;
int64_t VarPrecisScale();
// 10 to the power precis, for a precis already kept within 0 to kVarMaxPrecis (NumPrecis).
int64_t VarScaleOf(int precis);
// value / scale, truncated toward zero as "/" does, for a scale VarScaleOf gave. A division by
// one of these constants costs a multiplication where one by a variable costs tens of cycles,
// and every integer variable written and every subscript read takes one.
inline int64_t VarDivScale(int64_t value, int64_t scale) {
  switch (scale) {
    case 1: return value;
    case 10: return value / 10;
    case 100: return value / 100;
    case 1000: return value / 1000;
    case 10000: return value / 10000;
    case 100000: return value / 100000;
    case 1000000: return value / 1000000;
    case 10000000: return value / 10000000;
    case 100000000: return value / 100000000;
    case 1000000000: return value / 1000000000;
    default: return value / scale;
  }
}

}  // namespace rt

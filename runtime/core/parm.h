// Module parameters: the module kinds and their file extensions, the numbered parameter
// variables, the parameter stack (string slot 31, top entry the current module's KEY:value
// text), the module context (_AUX and the module-name list) and the readers of parameter files.
// Owns no state of its own beyond those slots and system variables.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Module kinds ------------------------------------------------------------------------

// A module's kind is the 1-based item of this list that is its file's extension. "DAT" is
// both kind 4 and kind 5, so the list is never read from extension to kind.
inline constexpr char kParmModuleExts[] = "PPN,PAN,STP,DAT,DAT,PDC,PRX,VNA,PMT,PDF,TXT,PDI,HLP,CFG";
enum ModuleKind : uint16_t {
  kModulePpn = 1,
  kModuleScreen = 2,    // PAN
  kModuleStp = 3,
  kModuleDat = 4,
  kModuleDat2 = 5,
  kModulePdc = 6,
  kModulePrx = 7,
  kModuleAppSelect = 8,  // VNA
  kModuleMenu = 9,       // PMT
  kModulePdf = 10,
  kModuleTxt = 11,
  kModulePdi = 12,
  kModuleHelp = 13,      // HLP
  kModuleCfg = 14,
};
inline constexpr uint16_t kParmModuleKinds = 14;

// name, '.' and the extension of kind; name alone for a kind outside 1 to 14. Temporary.
StrPair ParmModuleFile(StrPair name, uint16_t kind);

// Parameter variables -------------------------------------------------------------------

// Number n belongs to the band with the greatest start not above n and names item
// n - start of that band's list; a band's start itself, and a number past its list, name
// nothing.
struct ParmBand {
  uint16_t start;
  const char* names;  // comma list, item 1 first
};
inline constexpr uint16_t kParmBandCount = 7;
inline constexpr ParmBand kParmBands[kParmBandCount] = {
    {0, "MODULES$,MENU$,CALLER$,SUBMENU$,LOAD$,EXEC$,COUNTER$,MAX_IDS_ATTR%,STATMSG$"},
    {10,
     "SCREENSIZE$,SET$,OPEN$,EDIT$,NOEDIT$,WRITE$,DOC$,DOCSETS$,HELP$,SAVED$,HIDDEN$,RELOPT%,"
     "UNICNDX%,AUTONDX%,KEYMAP%,SCANDEF$,SCANWIN$,SCANSET$,VOIDMODE%"},
    {30,
     "NUMCAB$,WRITECAB0$,WRITECABS$,WRITELINS$,FITCLC$,FTCLC$,READCABS$,READLINS$,LNINS$,LNDEL$,"
     "ALARMLINS$,BOUNDS$,DOCTYPETXT$,MODE$,FASTFIND$,FLDUPDATE$,BEGINFLD%,MAXLIN%"},
    {50,
     "FD$,ALARM$,ASSIGN$,LNASSIGN$,FILEDEF$,PERFORM$,UPDFIELDS$,WIDTHS$,TYPES$,WINDOWS$,CLEAR$,"
     "ON_CONFIRM$,ON_CANCEL$,USR_COND$,IK$(1),IK$(2),IK$(3)"},
    {70, "ATEND$,BRKEND$,BREAK$,COND$,MAXLINE%,LINESTEP%,TOTALBASE%,CONTINUE%,EXTRASTEP%,TITLE$,WD"},
    {90, "DEVICE$,DOCNAME$,ACBOUND$,INDEX%,LIMITS$,AUXLOAD$,RESET$,STEPS$,PRCNAME$"},
    {100,
     "ACCEPT_PRC%,WINNAME$,PROG_MODE$,PARM_FILE$,PARM_FILE_WRITE$,SOURCEFILE%,IMP_MODE%,RD_EXP$,"
     "WR_EXP$,EOT_EXP$,RD_COND$,TARGET$,LOAD_IMPORT$,MNU_IMPORT$,AUTO_IMPORT$,STRUCT$"},
};

// Parameter variables the runtime reads by number.
enum ParmVar : uint16_t {
  kParmModules = 1,
  kParmMenu = 2,
  kParmCaller = 3,
  kParmSubmenu = 4,
  kParmLoad = 5,
  kParmExec = 6,
  kParmCounter = 7,
  kParmMaxIdsAttr = 8,
  kParmStatMsg = 9,
  kParmScreenSize = 11,
  kParmSet = 12,
  kParmOpen = 13,
  kParmEdit = 14,
  kParmNoEdit = 15,
  kParmWrite = 16,
  kParmDoc = 17,
  kParmDocSets = 18,
  kParmHelp = 19,
  kParmSaved = 20,
  kParmHidden = 21,
  kParmRelOpt = 22,
  kParmUnicNdx = 23,
  kParmAutoNdx = 24,
  kParmKeyMap = 25,
  kParmScanDef = 26,
  kParmScanWin = 27,
  kParmScanSet = 28,
  kParmVoidMode = 29,
  kParmNumCab = 31,
  kParmWriteCab0 = 32,
  kParmWriteCabs = 33,
  kParmWriteLins = 34,
  kParmFitClc = 35,
  kParmFtClc = 36,
  kParmReadCabs = 37,
  kParmReadLins = 38,
  kParmLnIns = 39,
  kParmLnDel = 40,
  kParmAlarmLins = 41,
  kParmBounds = 42,
  kParmDocTypeTxt = 43,
  kParmMode = 44,
  kParmFastFind = 45,
  kParmFldUpdate = 46,
  kParmBeginFld = 47,
  kParmMaxLin = 48,
  kParmFd = 51,
  kParmAlarm = 52,
  kParmAssign = 53,
  kParmLnAssign = 54,
  kParmFileDef = 55,
  kParmPerform = 56,
  kParmUpdFields = 57,
  kParmWidths = 58,
  kParmTypes = 59,
  kParmWindows = 60,
  kParmClear = 61,
  kParmOnConfirm = 62,
  kParmOnCancel = 63,
  kParmUsrCond = 64,
  kParmIk1 = 65,
  kParmIk2 = 66,
  kParmIk3 = 67,
  kParmAtEnd = 71,
  kParmBrkEnd = 72,
  kParmBreak = 73,
  kParmCond = 74,
  kParmMaxLine = 75,
  kParmLineStep = 76,
  kParmTotalBase = 77,
  kParmContinue = 78,
  kParmExtraStep = 79,
  kParmTitle = 80,
  kParmWd = 81,
  kParmDevice = 91,
  kParmDocName = 92,
  kParmAcBound = 93,
  kParmIndex = 94,
  kParmLimits = 95,
  kParmAuxLoad = 96,
  kParmReset = 97,
  kParmSteps = 98,
  kParmPrcName = 99,
  kParmAcceptPrc = 101,
  kParmWinName = 102,
  kParmProgMode = 103,
  kParmParmFile = 104,
  kParmParmFileWrite = 105,
  kParmSourceFile = 106,
  kParmImpMode = 107,
  kParmRdExp = 108,
  kParmWrExp = 109,
  kParmEotExp = 110,
  kParmRdCond = 111,
  kParmTarget = 112,
  kParmLoadImport = 113,
  kParmMnuImport = 114,
  kParmAutoImport = 115,
  kParmStruct = 116,
};

// The full name of parameter variable n: "CLIENTES.FD$" when the current module (_AUX) is
// not 0, the item of the module-name list (slot 9 entry 8) that _AUX numbers being the
// module's name; the bare name with _AUX 0; "" for a number that names nothing. Temporary
// when prefixed, else a sub-pair of the static band list.
StrPair ParmVarName(uint16_t n);

// The parameter stack ----------------------------------------------------------------------

inline constexpr Status kParmNone = 0xFFFF;  // readers: no line read (or no file)

// The value of key in the top parameter text, normalised (trimmed, unquoted, upper-cased
// when it had neither); "" when absent or when the stack is empty. Temporary.
StrPair ParmValue(StrPair key);
// ParmValue(ParmVarName(n)). Temporary.
StrPair ParmGet(uint16_t n);
// Reads the lines of file with that code, joins their contents with ':' and pushes the result
// on the parameter stack: 0; kParmNone (nothing pushed) when the file gave no line; otherwise
// nothing is pushed only on a failure, whose status is the answer: 146 when the joined text is
// longer than a text can be, the status of a line that could not be read, or of the push.
Status ParmLoad(StrPair file, uint16_t kind, int16_t code);
// ParmLoad, pushing an empty text whenever ParmLoad pushed nothing, so that every call can be
// matched by one ParmUnload. Answers ParmLoad's answer, or the status of the empty push when
// that fails too.
Status ParmLoadOrEmpty(StrPair file, uint16_t kind, int16_t code);
Status ParmUnload();  // pops the parameter stack

// The module context -------------------------------------------------------------------------

// The 2 bytes of _AUX (low byte first) followed by the module-name list. Temporary.
StrPair ParmModuleSave();
// Restores _AUX and the module-name list from a ParmModuleSave text; 163 when it is shorter
// than 2 bytes (nothing changed), the status of a status pair or of a failed store.
Status ParmModuleRestore(StrPair context);
inline constexpr uint16_t kParmKeepModule = 0xFFFF;
// Sets _AUX unless module is kParmKeepModule, and the module-name list unless names is empty.
Status ParmModuleSet(uint16_t module, StrPair names);

// Parameter-file lines -------------------------------------------------------------------------

// Where a line of a parameter-file kind keeps its code and its content (columns from 0).
struct ParmLayout {
  uint16_t codeColumn;
  uint16_t codeWidth;      // 0: every line has the code 0
  uint16_t contentColumn;
  uint16_t trailing;       // characters at the end of the line that are not content
};
inline constexpr uint16_t kParmLineKinds = 7;  // kinds 0 to 6; any other kind reads as 0

ParmLayout ParmLineLayout(uint16_t kind);
// The kind code of a line: its code field with blanks read as '0', read by StrToInt (so an
// empty or short field reads what it holds, and a field that is a yes-word reads 1).
int16_t ParmLineKind(uint16_t kind, StrPair line);
// The content of a line of that kind; "" for a line that ends before its content. Sub-pair.
StrPair ParmLineContent(uint16_t kind, StrPair line);

// Readers ---------------------------------------------------------------------------------------

inline constexpr uint16_t kParmAllLines = 0xFFFF;  // ParmJoinLines: every queued line

// Pushes the content of every line of file with that code onto the slot (at its end also for
// the queues). A file that cannot be opened as named, whose name has no drive or folder, is
// looked for along the default folder list (identity entry 5). Answers the number of lines
// pushed; kParmNone, with the slot as it was, when none, when the file cannot be opened, or
// when a line cannot be read or pushed (that status stays in the error record).
uint16_t ParmReadLinesTo(StrPair file, uint16_t kind, int16_t code, uint16_t slot);
// ParmReadLinesTo the line queue (slot 37).
uint16_t ParmReadLines(StrPair file, uint16_t kind, int16_t code);
// Takes up to count lines (kParmAllLines: every line) off the front of the line queue and
// joins them with separator. When the joined text would be longer than a text can be (146,
// recorded) or the temporary-string stack has no room for it (145), the answer is that status
// pair and every line stays queued. Temporary.
StrPair ParmJoinLines(uint16_t count, StrPair separator);
// Takes the first count lines off the line queue, appends every line of file (kind 0) and
// then those count lines in their order; they are put back also when the file gives no line.
// With count equal to the number of queued lines the file's lines come next, followed by the
// lines that were queued. Answers the number of file lines, kParmNone when none.
uint16_t ParmInsertLines(StrPair file, uint16_t count);

}  // namespace rt

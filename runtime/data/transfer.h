// File transfers: the records of one dictionary file moved between the database and an external
// text file (exports and imports), or a bulk operation on the file's own records. The layouts of
// the external records (relative, sequential, delimited, listing), the DOS character table, the
// block copy of file ranges, the transfer engine FileTransLow with its flag word and its
// definition in string slot 10, and the EXPORT and IMPORT statements.
// State: the definition of the run in string slot 10 (emptied at the end of every run) and the
// counts of the last run.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/exec.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// TransFlags: bit n-1 is flag n of kTransFlagNames; bit 15 asks for the DOS table on import.
using TransFlags = uint16_t;
inline constexpr TransFlags kTransImport = 1;
inline constexpr TransFlags kTransUpdate = 2;
inline constexpr TransFlags kTransExternFile = 4;
inline constexpr TransFlags kTransDeleting = 8;
inline constexpr TransFlags kTransStream = 16;
inline constexpr TransFlags kTransDelimited = 32;
inline constexpr TransFlags kTransAppend = 64;
inline constexpr TransFlags kTransIndexChk = 128;
inline constexpr TransFlags kTransBatchMode = 256;
inline constexpr TransFlags kTransOverwrite = 512;
inline constexpr TransFlags kTransRelationalReset = 1024;
inline constexpr TransFlags kTransExternIndexed = 2048;
inline constexpr TransFlags kTransIsSql = 4096;
inline constexpr TransFlags kTransUsrUpdate = 8192;
inline constexpr TransFlags kTransHumanRead = 16384;
inline constexpr TransFlags kTransDosTable = 32768;
inline constexpr char kTransFlagNames[] =
    "IMPORT,UPDATE,EXTERNFILE,DELETING,STREAM,DELIMITED,APPEND,INDEXCHK,BATCHMODE,OVERWRITE,RELATIONAL_RESET,"
    "EXTERN_INDEXED,IS_SQL,USR_UPDATE,HUMAN_READ";
// The flag words of the EXPORT and IMPORT statements and of the accounting update step.
inline constexpr TransFlags kTransExportStmt = kTransExternFile | kTransBatchMode;  // 260
inline constexpr TransFlags kTransImportStmt = kTransExportStmt | kTransImport;     // 261
inline constexpr TransFlags kTransRelationalStep = kTransImport | kTransUpdate | kTransBatchMode;  // 259

// TransDefinition: string slot 10; entry 0 the definition's name, entries 1 to 23 its parameters.
inline constexpr uint16_t kTransDefinitionSlot = 10;
enum TransParamIndex : uint16_t {
  kTransName = 0,
  kTransFile = 1,
  kTransBuffSize = 2,
  kTransSet = 3,
  kTransMerge = 4,
  kTransCond = 5,
  kTransUnicKey = 6,
  kTransUnicCri = 7,
  kTransStruct = 8,
  kTransResets = 9,
  kTransInics = 10,
  kTransFins = 11,
  kTransRstCris = 12,
  kTransFlDelim = 13,
  kTransRcDelim = 14,
  kTransWrExp = 15,
  kTransTrigger = 16,
  kTransAcBound = 17,
  kTransAcConfirm = 18,
  kTransHeader = 19,
  kTransSqlTable = 20,
  kTransTarPath = 21,
  kTransLimits = 22,
  kTransIndex = 23,
};
inline constexpr uint16_t kTransParamCount = 23;
inline constexpr char kTransParamNames[] =
    "FILE,BUFFSIZE,SET$,MERGE$,COND$,UNICKEY$,UNICCRI$,STRUCT$,RESETS$,INICS$,FINS$,RSTCRIS$,FLDELIM$,RCDELIM$,"
    "WREXP$,TRIGGER$,ACBOUND$,ACCONFIRM$,HEADER$,SQLTABLE$,TARPATH$,LIMITS$,INDEX$";

// Bytes of the output buffer of one record when BUFFSIZE is 0; the longest stream line read.
inline constexpr uint16_t kTransBufferDefault = 16384;
inline constexpr uint16_t kTransLineMax = 1024;
// Bytes moved at a time by TransBlockCopy.
inline constexpr uint32_t kTransBlockSize = 12288;

// Progress of a run: called with (total, step, key text) for each record whose key is not empty;
// a non-zero answer stops the run with it (122 when the user cancelled).
using TransProgressFn = Status (*)(uint64_t total, uint64_t step, StrPair keyText);
// Record callback: on import it reads the next external record into the current record itself
// (buffer empty; *bytes gets the bytes it consumed); on indexed and SQL stream exports it
// receives the formatted buffer. Its answer is the status of the record.
using TransRecordFn = Status (*)(uint16_t file, TransFlags flags, StrPair buffer, uint64_t* bytes);

// The counts of a run: external records read, accepted (transferred), and refused by bounds,
// conditions, duplicates or a failed write. Kept until the next run starts.
struct TransCounts {
  int64_t read;
  int64_t accepted;
  int64_t refused;
};
TransCounts TransLastCounts();

// The engine --------------------------------------------------------------------------------------

// The flags a definition switches on: for each flag whose bit is not in mode, the definition
// parameter named after the flag, when StrToInt of it gives 1 (a yes-word or "1"), adds it.
TransFlags TransFlagsFrom(StrPair name, uint16_t mode, TransFlags flags);
// The value of "<file name.ext>.<param>" in the parameter text on top of parameter stack 31, else
// of "<param>" alone. Temporary.
StrPair TransParam(StrPair name, StrPair param);
// Counters to 0, the definition into slot 10 (entries already there are kept), SET$, the file.
Status TransPrepare(StrPair name, TransFlags flags);
// Bounds, then the SQL update, the count or the record loop; empties slot 10. The status.
Status TransExecute(TransFlags flags, TransProgressFn progress, TransRecordFn record);
// TransFlagsFrom, TransPrepare and TransExecute.
Status TransRun(StrPair name, uint16_t mode, TransFlags flags, TransProgressFn progress, TransRecordFn record);
// The record loop over the prepared definition: open, check, transfer, apply, close.
Status FileTransLow(TransFlags flags, TransProgressFn progress, TransRecordFn record);

// The EXPORT (base kTransExportStmt) and IMPORT (base kTransImportStmt) statements: argument 1
// the definition's name, argument 2 ORed into the flags, argument 3 non-zero shows the progress
// popup. A status below 128 goes to _STAT; 127 and 122 are then answered as 0.
Status TransStmt(const ExecArgs& args, TransFlags baseFlags);

// The screens' progress popup and accept dialog of a transfer are gDataDoors.transScreens
// (datadoors.h).

// Installs EXPORT and IMPORT in statement layer 4.
void TransStmtsInstall();
// Empties slot 10 and forgets the last counts (tests).
void TransReset();

// Layouts -------------------------------------------------------------------------------------------

// The text of the current record of file for an export in the layout of flags, from STRUCT$ and
// FLDELIM$ of slot 10, into *out (at most size bytes: 153 when it would overflow).
Status TransFormatRecord(uint16_t file, std::string* out, uint32_t size, TransFlags flags);
// The header of an export (HEADER$, or the two generated lines of a listing), CR LF added with
// STREAM; "" when there is none.
Status TransHeaderText(uint16_t file, TransFlags flags, std::string* out);
// Parses one external record (a line without its end, or a fixed-length piece) into the current
// record of file by STRUCT$ and FLDELIM$ of slot 10 (TransParseRecord), then the DOS table with
// bit 15.
Status TransParseRecord(uint16_t file, StrPair line, TransFlags flags);
// Rewrites every numeric field of the current record whose text is only ".-1234567890" (after
// leading blanks) in its stored form.
Status TransNumFix(uint16_t file);
// The DOS character table over text, in place.
void TransDosApply(char* text, size_t length);
// Copies count bytes (at most the source's size from offset) of source at sourceOffset into
// target at targetOffset, in blocks of kTransBlockSize; the callback gets (count, block) after
// each block and stops the copy with a non-zero answer. The source is opened read-only (164 when
// it cannot be opened); the target read-write, created when missing (131 when it cannot be
// opened, or a block is read or written short).
Status TransBlockCopy(StrPair source, uint64_t sourceOffset, StrPair target, uint64_t targetOffset, uint64_t count,
                      Status (*callback)(uint64_t count, uint64_t block));

}  // namespace rt

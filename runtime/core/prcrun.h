// The procedure interpreter: runs a compiled procedure's flow and expression statements itself,
// hands command statements to the statement layers, writes the trace "PrcLog.txt", reports the
// failing statement and, after a full run, takes back the contexts that run opened.
// Calls the context stacks, the progress popup and the window layer through gCoreDoors.prc.
#pragma once
#include <cstdint>

#include "runtime/core/prc.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr char kPrcTraceFile[] = "PrcLog.txt";

// The statement text as the interpreter uses it: its [..] groups expanded (FmtExpand with the
// flags ExecExpandFlags gives for the statement code). Temporary; a status pair on failure.
StrPair PrcStatementText(StrPair stored, uint16_t code);

// Runs statements from proc.position over texts (the stored text of statement i at i): flow
// statements act; the run stops at END (also the END taken past the last statement) or at a
// command statement, whose position is left on it. Answers a status of 122 or more, else the
// code of the last statement taken; *taken gets that statement's index. At END with
// kPrcRunValue the last expression's value goes on stack 30 as text (a number written with
// _PRECIS decimals; the empty text after a command statement).
Status PrcStep(CompiledProc& proc, const StrPair* texts, uint16_t flags, uint16_t* taken);
// The run loop over a copy of a compiled procedure (position, GOSUB stack): see prcrun.cpp.
Status PrcRun(const CompiledProc& proc, uint16_t flags);
// With _TRACE bit 8: appends "n\tKEYWORD text\r\n" to "PrcLog.txt" in the current folder.
// index is the statement's 0-based index; at or past the count it is the END past the end.
void PrcTrace(const CompiledProc& proc, const StrPair* texts, uint16_t index, uint16_t code);

// What a run remembers at its start so that a full run can take back what it opened.
struct PrcContextMark {
  uint16_t openSets;     // depth of the open-file-set stack (string slot 33)
  uint16_t files;        // data files of the dictionary
  uint16_t levels;       // dictionary levels kept by FILESTRUCT
  uint16_t popups;       // popup windows open
  uint16_t frames;       // window-frame depth
  uint16_t currentFile;  // _CURFIL
  bool progress;         // a progress popup was active
  uint16_t devices;      // depth of the DEVICE stack
};
PrcContextMark PrcContextTake();
// Takes back what was opened since mark (the DEVICE outputs are closed by PrcRun itself, on
// every way out of a run that restores): cell-layout override off, open-file sets, dictionary
// levels and the data files added since (LOADSTRUCT's included), a progress popup this run
// opened, popup windows and window frames. The first failure is answered.
Status PrcRestoreContexts(const PrcContextMark& mark);

// The doors to later layers (the context stacks, the progress popup, the window layer) are
// gCoreDoors.prc (coredoors.h).

}  // namespace rt

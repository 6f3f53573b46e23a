// The FileTrans program (program kind 14): the interactive front end of file transfers. It asks
// the file, the bound fields, the external file's fields and the update expressions in dialogs,
// offers to save the whole as a named definition in the definition file "<id>trans.ppn" of the
// data folder, and runs it; with mode word 0 it offers the saved definitions. Also the writer of
// parameter files that saves definitions: a file is always replaced whole and atomically.
// Owns nothing beyond a run: the definition being built lives in string slot 10.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Parameter files ---------------------------------------------------------------------------------

// ParmQueueLines formats of the kind code in front of each queued line.
inline constexpr uint16_t kParmCodeKind1 = 1;  // "%2s ": right-aligned in two characters, a blank
inline constexpr uint16_t kParmCodeQuote = 2;  // a double quote, then "%2s"
inline constexpr uint16_t kParmCodeKind3 = 3;  // "%4s "
// The code of a queued line in format type (any other type: the code alone). Temporary.
StrPair ParmCodeText(uint16_t type, int16_t code);
// Queues in string slot 37 one line per ':'-separated item of text (items in quotes are not
// split; a wholly quoted item loses its quotes), each after its code in format type.
Status ParmQueueLines(uint16_t type, StrPair text, int16_t code);
// Replaces in file (kind's line layout) every line of code by the lines queued in slot 37, which
// stand where the old ones stood (else before the first greater code, else at the end); every
// other line is kept; lines end in CR LF. The new file is written beside the old one, flushed
// and renamed over it, so the old file is never deleted first and any failure leaves it byte for
// byte: 164 (with the file in the incidents) when the new file cannot be written. The queue is
// emptied either way.
Status ParmFileReplace(StrPair file, uint16_t kind, int16_t code);

// Definitions ------------------------------------------------------------------------------------

inline constexpr char kTransDefinitionSuffix[] = "trans.ppn";
inline constexpr char kTransModeKey[] = "TRANSPARMSMODE%";
inline constexpr char kTransNamesKey[] = "FD$";
// The definition file: the application's two letters and "trans.ppn" in the data folder.
// Temporary.
StrPair TransDefinitionFile();
// The names of the saved definitions, in code order (a name's code is its place from 1).
std::vector<std::string> TransDefinitionNames(StrPair file);
// Saves the definition in slot 10 with its mode word under a new name: the name's lines under
// the next code, then the name list. Refused, with nothing written: 165 for a name already saved;
// 163 for an empty name or one holding a comma or a quote, and for a value holding both quote
// kinds (which no quoting of the file could read back), each with the reason in the incidents.
Status TransDefinitionSave(StrPair file, StrPair name, uint16_t mode);
// Pushes the lines of definition code on the parameter stack (ParmLoad), where the engine reads
// its parameters; kParmNone when the file has none.
Status TransDefinitionLoad(StrPair file, int16_t code);

// The program ------------------------------------------------------------------------------------

// Bound letters ("L" a range, "S" one value, per field from the first) as the bounds dialog's
// field specs of ACBOUND$ and the key of INDEX$ (0 when no key starts with the first field given
// a letter). Temporary.
StrPair TransBoundSpecs(uint16_t file, StrPair letters, uint16_t* key);
// Offers to save the definition in slot 10 (message "0097"), asks its name until it is new and
// valid, saves it and shows the outcome. 0 also when the user said no.
Status TransSaveDefinition(uint16_t mode);
// The FileTrans program of a command text (mode word, file, bound letters, -, -, update
// expression).
Status TransProgram(StrPair rest);
// Runs a prepared transfer: asks the external file when it needs one and has no name, then the
// engine with its progress popup, and shows the count or the failure.
Status TransProgramRun(StrPair name, uint16_t mode, uint16_t flags);
// The saved definitions of file offered in a list, each chosen one run, until none is chosen.
Status TransDefinitionsMenu(StrPair file);

// The run of a prepared definition (name, mode word, flags): the transfer engine's TransRun with
// the progress popup, then the count ("0101", as status 121) or the failure shown unless in batch
// mode; the status. Replaceable, so that the program's dialogs can be checked without a server.
using TransEngineRunFn = Status (*)(StrPair name, uint16_t mode, uint16_t flags);
extern TransEngineRunFn gTransEngineRun;

// Installs the program as program kind 14.
void TransProgramInstall();

}  // namespace rt

// Program kinds and command dispatch: a command text is a program kind and the rest of the
// text; it is parsed, handed to the program's dispatcher (one per process) or to the default
// one, which runs the kinds the runtime itself knows.
// Owns the installed dispatcher and the doors of the kinds whose runners live in later layers.
#pragma once
#include <cstdint>

#include "runtime/core/prc.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr char kProgKinds[] =
    "Menu,Accept,AcceptRun,MantAux,MantMain,MantAuto,MantMovs,LnManMain,LnNavMain,PrcExec,Report,"
    "Reorg,Copy,FileTrans,Help,Perform,FontSet,WizzSelect,ExpEval";

enum ProgKind : uint16_t {
  kProgMenu = 1,
  kProgAccept = 2,
  kProgAcceptRun = 3,
  kProgMantAux = 4,
  kProgMantMain = 5,
  kProgMantAuto = 6,
  kProgMantMovs = 7,
  kProgLnManMain = 8,
  kProgLnNavMain = 9,
  kProgPrcExec = 10,
  kProgReport = 11,
  kProgReorg = 12,
  kProgCopy = 13,
  kProgFileTrans = 14,
  kProgHelp = 15,
  kProgPerform = 16,
  kProgFontSet = 17,
  kProgWizzSelect = 18,
  kProgExpEval = 19,
};
inline constexpr uint16_t kProgKindCount = 19;
inline constexpr char kProgUndefinedMsg[] = "0031 Proceso no definido";
inline constexpr char kProgChooseFileMsg[] = "0088 Selecci\xF3n de Fichero";

// A parsed command: the kind in the high 16 bits and 0 or 163 in the low 16 bits of code.
struct ProgCommand {
  uint32_t code;
  StrPair rest;  // empty when the parse failed
};
inline constexpr uint16_t ProgCodeKind(uint32_t code) { return static_cast<uint16_t>(code >> 16); }
inline constexpr Status ProgCodeStatus(uint32_t code) { return static_cast<Status>(code & 0xFFFF); }
inline constexpr uint32_t ProgCode(uint16_t kind, Status status) {
  return (static_cast<uint32_t>(kind) << 16) | status;
}

using ProgDispatchFn = Status (*)(uint32_t code, StrPair rest);

// The command's [..] groups expanded; split at the first blank outside quotes (else the first
// comma); item 1 looked up exactly in kProgKinds (163 when it is none).
ProgCommand ProgKindParse(StrPair command);
// Parses command and hands it to the installed dispatcher, installing defaultDispatcher first
// when none is. A parse failure answers its status.
Status ProgRun(StrPair command, ProgDispatchFn defaultDispatcher);
void ProgSetDispatcher(ProgDispatchFn fn);
ProgDispatchFn ProgGetDispatcher();
// The default dispatcher: PrcExec and ExpEval run here; kinds whose runners are installed as
// doors run them; Menu, Accept, MantMain, MantAuto, MantMovs, LnManMain, LnNavMain, Perform and
// WizzSelect answer 163 with message "0031" as the incidents text.
Status ProgDispatch(uint32_t code, StrPair rest);
// command itself when its first word is a kind, else the kind's name, a blank and command.
StrPair ProgKindPrefix(StrPair command, uint16_t kind);
// Runs a comma list of command expressions from item *index (1 when 0); a kind whose number
// is a byte of stopKinds ends the list with 124. *index gets the last item run.
Status ProgListRun(StrPair list, uint16_t* index, StrPair stopKinds);

// The PrcExec program: a procedure entry, or with '*' a choice among the matching files.
Status ProgExecRun(StrPair text, PrcInitFn hook);
// The comma list of quoted titles of a comma list of procedure files.
StrPair ParmTitles(StrPair files);

// Doors -----------------------------------------------------------------------------------------

// The runner of a kind whose module lives in a later layer (AcceptRun, MantAux, Report, Reorg,
// Copy, FileTrans, Help, FontSet). Until one is installed the kind answers 148 with
// "ProgDispatch <kind>" noted.
using ProgKindFn = Status (*)(StrPair rest);
void ProgKindInstall(uint16_t kind, ProgKindFn fn);
// The runner installed for a kind; null when none is (or the kind is out of range).
ProgKindFn ProgKindGet(uint16_t kind);
// The choice window of ProgExecRun: offers the comma list of titles under a title and answers
// the 1-based choice, 0 when cancelled. Null: a list with '*' answers 148.
// The door: gCoreDoors.progChoose (coredoors.h).
using ProgChooseFn = uint16_t (*)(StrPair title, StrPair items);

}  // namespace rt

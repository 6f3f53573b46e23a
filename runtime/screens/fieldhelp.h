// Field help: what F1 offers in a screen field. The screen's help text (HELP$), the field's
// auxiliary windows (its WINDOWS$ items) and two built-in calculator applets, offered in a popup
// menu at the field when there is more than one, and the chosen one run by its kind.
// Owns the door to the screen-command runner of the maintenance windows.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/scrwin.h"

namespace rt {

// The built-in applets: accept commands kept as texts.
inline constexpr char kFieldHelpCalculatorName[] = "Calculator";
inline constexpr char kFieldHelpCalculator[] =
    "Accept 'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\":ASSIGN$=\",_SUM#+_TOT#\":_SUM#$=\"_TOT#\":NO_EDIT$=\"_TOT#\"";
inline constexpr char kFieldHelpAddAppletName[] = "Add_Applet";
inline constexpr char kFieldHelpAddApplet[] =
    "Accept 'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":_SCRF1#$=\"_SCRF2#,_SCRF1#\":NOEDIT$=\"_SCRF2#\""
    ":WRITE$=\"_clc#=_SCRF2#\"";
inline constexpr uint16_t kFieldHelpTitleItem = 9;  // the comma item of a WINDOWS$ item that titles it
inline constexpr uint16_t kFieldHelpStoreFlags = 118;
inline constexpr Status kFieldHelpRan = 32;  // a screen command that answered 0

// The field help of the current screen (see the module): the status of the entry that ran, or 0.
Status AppFieldHelp(const WindowRecord* window, WinPointFn chooser);
// The comma list of the entries of field's help: "Ayuda" first with withHelp, then (when there
// is more than one entry in all) one title per ';' item of the field's WINDOWS$. Temporary.
StrPair AppFieldHelpList(uint16_t field, bool withHelp);
// The command of the 1-based choice. Temporary.
StrPair AppFieldHelpCommand(uint16_t field, uint16_t choice, bool withHelp);
// F1 in a screen field: hook slot 22 when it is set, else the help text of HELP$ for the
// current field.
Status ScreenFieldHelpRun(WinPointFn chooser);

// Runs a command of a screen field (a maintenance window, ExpEval) with the default kind. Nothing
// installs it yet: the field windows that would run such commands come with the document
// screens. Null: 148, noted with the command.
using FieldHelpCommandFn = Status (*)(uint16_t field, StrPair command, uint16_t defaultKind);
// The door: gScreensDoors.fieldHelpCommandRun (screensdoors.h).

// Tests: the door emptied.
void FieldHelpReset();

}  // namespace rt

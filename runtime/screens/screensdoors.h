// The screens layer's one table of doors: the services of the output layer and start-up that
// the screens call, and those that break a cycle inside the layer. Declared once below; the
// struct and the start-up check that every door is filled are generated from the same list, so
// they cannot drift apart.
#pragma once
#include "runtime/core/coredoors.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

#define RT_SCREENS_DOORS(X, XOPT)                                                                     \
  /* The barcode scanner of a screen, from the serial ports (scrwin.h). Null: none is started,    */ \
  /* none can be open, scanner input is ignored.                                                  */ \
  X(ScreenScannerStartFn, screenScannerStart)                                                         \
  X(ScreenScannerCloseFn, screenScannerClose)                                                         \
  X(ScreenScannerReceiveFn, screenScannerReceive)                                                     \
  /* Printing a saved document, from the report launcher (MovsDocPrintFn). Null: 148 noted.       */ \
  X(MovsDocPrintFn, movsDocPrint)                                                                     \
  /* The find verb's accept command runner (MovsAcceptEntryRunFn). Null: FND answers 148.         */ \
  X(MovsAcceptEntryRunFn, movsAcceptEntryRun)                                                         \
  /* The key number of a virtual key (WinKeyNumberFn); starts with the fixed table. Cycle inside  */ \
  /* the layer: the window stack is the base the key module is built on.                         */ \
  X(WinKeyNumberFn, winKeyFromVirtual)                                                                \
  /* Labels and the caption of a screen file (scrwin.h). Cycle inside the layer: the screen       */ \
  /* windows come before the key module that makes the controls.                                  */ \
  X(ScreenLabelAddFn, screenLabelAdd)                                                                 \
  X(ScreenCaptionSetFn, screenCaptionSet)                                                             \
  /* Storing into and refreshing fields (scrwin.h). Cycle inside the layer: the screen windows    */ \
  /* come before the field values that read them.                                                 */ \
  X(ScreenFieldSetFn, screenFieldSet)                                                                 \
  X(ScreenFieldRefreshFn, screenFieldRangeRefresh)                                                    \
  /* A choice for a field (FieldChooseFn). Cycle inside the layer: the field values come before   */ \
  /* the choice windows, which store the choice through them.                                     */ \
  X(FieldChooseFn, fieldChoose)                                                                       \
  /* The key filter of maintenance windows (MantKeyFilterFn). Cycle inside the layer: the action  */ \
  /* loop comes before the maintenance windows that run on it.                                    */ \
  X(MantKeyFilterFn, mantKeyFilter)                                                                   \
  /* Accept and AcceptRun commands of maintenance windows (MantAcceptRunFn). Cycle inside the     */ \
  /* layer: the accept commands open maintenance windows themselves.                              */ \
  X(MantAcceptRunFn, mantAcceptRun)                                                                   \
  /* The accept window, on its own or in a caller's window (accept.h): filled by the accept       */ \
  /* module's installer with its own window; tests of the printer parameters put a fake in it.   */ \
  X(AcceptWindowRunFn, acceptWindowRun)                                                               \
  X(AcceptWindowRunInFn, acceptWindowRunIn)                                                           \
  /* The recording of accepted values (AcceptLineWriteFn). Cycle inside the layer: the recording  */ \
  /* lives with the accept commands, which are built on the field lists they record.              */ \
  X(AcceptLineWriteFn, acceptBatchLineWrite)                                                          \
  /* The document windows' part of the line grids and grid pads (gridwin.h, lingrid.h). Cycle    */ \
  /* inside the layer: the document windows are built on the grids. Filled by MovsInstall when a  */ \
  /* document window opens, not at start-up; null: what each header says.                         */ \
  XOPT(MovsActionFn, movsAction)                                                                      \
  XOPT(MovsStateShowFn, movsStateShow)                                                                \
  XOPT(MovsAutoImportFn, movsAutoImport)                                                              \
  XOPT(MovsVerbMoveFn, movsVerbMove)                                                                  \
  XOPT(MovsLinsKeyFn, movsLinsKey)                                                                    \
  /* A command of a screen field (FieldHelpCommandFn). Nothing runs such commands yet: null       */ \
  /* answers 148, noted with the command.                                                         */ \
  XOPT(FieldHelpCommandFn, fieldHelpCommandRun)

struct ScreensDoors {
  RT_SCREENS_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
};
extern ScreensDoors gScreensDoors;

// The first door of the table that start-up must fill and is still empty, as
// "gScreensDoors.member"; null when there is none.
const char* ScreensDoorMissing();

}  // namespace rt

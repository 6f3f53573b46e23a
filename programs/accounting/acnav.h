// Navigation windows: a document screen whose grid lines are records of a lines file, browsed
// and written one line at a time (MODE$ NAVIGATION), as the accounting program opens one over
// the entries for the program kind LnNavMain. Owns no state: the window record and its grid hold
// the mode (window flag 2, maintenance) and the line inserted and not yet written (flag 8).
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"

namespace ac {

using rt::Status;
using rt::StrPair;

// The window of a window command (item 1 the screen, ";" the title, items 3 and 4 its size in
// cells), started in maintenance mode, its grid and toolbar made, event INIT and SET$ item 3 run;
// shown and current on return, *window gets it. A status of 128 or more destroys it.
Status NavWindowShow(StrPair command, plat::Hwnd* window);
// NavWindowShow, then runs it until it is closed: the program kind LnNavMain.
Status NavWindowRun(StrPair command);

// The window's action handler and the document dispatcher of navigation mode.
Status NavActionWin(rt::KeyCode action);
Status NavAction(rt::KeyCode action);

// The lines loaded again from key (empty: the document's keys) in maintenance mode; a line key
// two records share is repaired once and the load retried.
Status NavLinesReload(StrPair key);
// The grid rows whose key columns (a comma list of column numbers) join to key deleted and, with
// cascade, the document's lines deleted from the lines file with their relation steps.
Status NavLinesDelete(StrPair key, int16_t grid, StrPair keyColumns, bool cascade);

}  // namespace ac

// The business-administration program's document-lines window (program kind LnManMain): a
// document screen (header fields, the lines grid, the document toolbar) assembled by the
// program, run until the user closes it.
#pragma once
#include "platform/window.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace mg {

using rt::Status;
using rt::StrPair;

// Opens the window of a window command (item 1 the screen name, ";" the title, item 2 the code,
// items 3 and 4 the columns and rows wanted): a screen window of kind 3 titled with item 1 of
// message "0022", the screen with its fields, the movements action handler with the grid key
// filter, the grid-variable hook, the lines grid with its toolbar, the window fitted to the
// grid, document event INIT; then the fields refreshed from the first and the first field's
// text selected. A failure of 128 or more destroys the window and is the answer; *window gets
// the window otherwise.
Status MgLinesWindowShow(StrPair command, plat::Hwnd* window);
// MgLinesWindowShow, then runs the window until the user closes it: it is never closed for a
// status below 128. 0, or the failure of its opening.
Status MgLinesWindow(StrPair command);

}  // namespace mg

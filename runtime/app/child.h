// Child programs: a menu command run in a process of its own, our own executable started with
// the option RUN holding the command, which gets the parent's connection through a hand-off
// file of its own; and the count of the children still running, which the exit check asks.
// Owns the 32 child slots.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kChildSlotCount = 32;

// Starts command as a child program: 0, the status of ChildSpawn, or 148 when it is to run in
// this process instead (a command whose kind does not parse, every command while the program
// records its commands (OUTPUT, which gets the command appended, or _OUTHND), the kinds Help
// and FontSet, and every command while a terminal is the front end: the child could not show
// its windows beside ours on the one screen). A command holding both quote marks cannot travel
// as one value of the option and is refused with 167.
Status ChildProgramRun(StrPair command);

// Takes a free slot (168 when all 32 hold running children), hands the connection line of
// identity entry 11 (when there is one) to the child through a new 0600 file that only the
// child is told of, and starts executable with the argument runOption and then each word of
// parentOptions (blank-separated, a quoted part keeping its blanks; none when empty) without a
// shell and without waiting. 0 once it runs; 167 when it cannot start, and the hand-off file is
// deleted then; the status of writing the hand-off.
Status ChildSpawn(StrPair executable, StrPair runOption, StrPair parentOptions);

// The number of children still running; a child that has ended frees its slot here, and its
// hand-off file goes with it when the child did not take it.
uint16_t ChildRunningCount();

// The option that runs command in a child: /RUN:'command' (in double quotes when the command
// holds an apostrophe). Temporary; status pair 167, noted, when the command holds both quote
// marks or a NUL.
StrPair ChildRunOption(StrPair command);
// The options of our own command line that a child gets, as they stand in the stored line
// (quoted values keep their quotes) and separated by blanks: every one but the password (never
// put on a child's command line, not even masked), a run command of our own and the command
// file of INPUT (which the child would replay once more). Temporary; "" when none is left.
StrPair ChildParentOptions();

// The process id of the child in a slot; 0 for a free slot.
int32_t ChildPid(uint16_t slot);

// At the program's end: deletes the hand-offs of children that ended without taking theirs.
// A child still running keeps its own, which it deletes itself. Also done at process exit.
void ChildProgramsEnd();

// Start-up: the main window's doors run menu commands as children and ask for their count.
void ChildProgramsInstall();
// Tests: every child still running is ended and reaped, the slots emptied, their hand-offs gone.
void ChildReset();

}  // namespace rt

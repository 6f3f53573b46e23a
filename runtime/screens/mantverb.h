// The verbs of maintenance windows: the toolbar's record operations, the saving moves behind
// them, the bound of IK$(1) and the outcome messages. Shared by the maintenance and document
// screens; owns no state.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Runs verb n of the 18-verb list on the current window's record; *next gets the state the
// window goes to. 0: the verb's outcome has been shown.
Status MantVerbRun(uint8_t verb, uint8_t* next);
// Item n (1 to 121) of "0023" in a warning box; an empty item shows nothing.
void MantOutcomeShow(Status outcome);
// Whether the record a read or move found lies inside IK$(1): the status, 1 for a record outside
// after a read, 2 for the end of a walk by key 1.
Status MantBoundCheck(uint16_t file, Status status, uint16_t flags);

}  // namespace rt

// The fast-find list of document windows: the process handler of the accept screen that FND
// (FASTFIND$) opens over a document window. The screen's first two fields are the lower and the
// upper bound of a key of its data file, RD_COND$ adds a condition from its other fields; the
// first record of that range is read, the selection window closes and the document below shows
// the record, and the place is kept so that PgUp and PgDn in the key fields walk the list.
// Both programs install it in their hook slot 8. No state of its own.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"

namespace rt {

// The hook slot the find verb runs its accept screen with.
inline constexpr uint16_t kMovsFastFindSlot = 8;

// Process handler of fast-find selection screens. Key 25 (confirm): the condition is RD_COND$
// joined with "&&" over the screen's non-blank fields, the bounds are the values of fields 1 and
// 2, the key INDEX% (2 when 0). The first record read is kept as "key,key value,upper
// bound,condition" in the runtime slot's accept values, with the screen's title as the accept
// spec (the text MovsFastFindNext compares with FASTFIND$); then the selection window closes
// and MovsFastFindShow loads the document. No record: item 1 or 2 of "0023" is shown and the
// screen stays open (its answer is that status). Other keys only pass through ScreenExitRestore.
Status MovsFastFindHook(uint16_t key);

}  // namespace rt

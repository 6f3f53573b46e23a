// Conditions to SQL: 4GL conditions of a data file written as SQL search conditions over its
// table, and 4GL assignment lists written as SQL SET lists. Values are evaluated here and reach
// SQL only as quoted literals or plain numbers, columns only as quoted identifiers. No state.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// What the SQL text is for. In both, a text field compares as the 4GL compares the record's
// field: padded with blanks to the field's length, bytewise. *exact tells whether the text
// says all the condition says.
enum CondSqlMode : uint16_t {
  // A filter that the caller checks again row by row with the 4GL condition: it may let more
  // rows through than the condition accepts, never fewer. Parts it cannot write are left out.
  kCondForScan = 0,
  // The selection itself (counts, deletes, updates).
  kCondForSet = 1,
};

// The SQL text of a 4GL condition over the table of file (0: the current file). Terms that
// compare a field of that file with a value become comparisons of its column; terms about other
// files or variables, arithmetic on the field and comparisons of two fields of the row are left
// out (and make the text not exact). "" for no filter. The status pair 147 when a value cannot
// be evaluated (the condition in the incidents), the lexer's status of 128 and above.
// With _AUXSTAT bit 256 the text is already SQL and comes back as it is, provided it is one
// search condition (quotes closed, no ";" and no comment outside quotes); else 147. Temporary.
StrPair DataFileCondTranslate(uint16_t file, StrPair condition, uint16_t mode, bool* exact);
// The scan form of DataFileCondTranslate.
StrPair DataFileCondToSql(uint16_t file, StrPair condition);
// A ";" list of 4GL assignments FIELD{file}=value as an SQL SET list joined by ",": each value
// evaluated once (empty: NULL). The status pair 147 (list in the incidents) for an item that is
// no such assignment, a field of another file than file (0: any), or a value that depends on
// the row (it names a field of the same file). Temporary.
StrPair DataFileCondListToSql(uint16_t file, StrPair list);

}  // namespace rt

// The pieces the transfer engine shares with its layouts: the definition's entries as texts, the
// item lists of STRUCT$, the separator and the delimited split, and the items of an import layout.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/strpair.h"

namespace rt::translay {

std::string Copy(StrPair text);  // "" for a status pair
StrPair Pair(const std::string& s);
// Entry index of the definition in slot 10.
std::string Definition(uint16_t index);
// Whether entry index of the definition holds nothing but blanks, answered without copying it:
// asked for every record.
bool DefinitionBlank(uint16_t index);
// The comma items of a list (commas inside quotes, parentheses and braces do not split), trimmed.
std::vector<std::string> SplitItems(const std::string& list);
// The values of a delimited line, split at the whole separator outside double quotes.
std::vector<std::string> SplitDelimited(const std::string& line, const std::string& separator);
// FLDELIM$ evaluated; "," when that is empty or fails.
std::string Separator();
// True when item has the form NAME{file} of an existing field.
bool FieldRefForm(const std::string& item, uint16_t* file, uint16_t* field);

// One item of an import layout: the bytes it takes and its target ("" skips).
struct ImportItem {
  uint16_t width = 0;
  std::string target;
};
ImportItem ItemOf(uint16_t file, const std::vector<std::string>& items, size_t i);

}  // namespace rt::translay

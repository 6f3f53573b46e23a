// The program's built-in message tables: four TAB-separated tables of "NNNN text" entries,
// the error-name list and the language lists. Owns the pointer to the installed tables,
// which a program replaces with its own record (its fourth table holds codes from 1001).
#pragma once
#include <cstdint>

#include "runtime/core/strpair.h"

namespace rt {

inline constexpr int kMsgTableCount = 4;

struct MsgBuiltinTables {
  const char* tables[kMsgTableCount];  // 0001-0039, 0040-0088, 0089-0999, the program's own
  const char* errorNames;              // comma list; status s is item s - 121, empty for no name
  const char* languages;               // "EN,ES,FR,DE,IT"
  const char* suffixes;                // "_en,_es,_fr,_de,_it"
};

// The runtime's own tables: its complete texts of codes 0001 to 0149 (msgtext_runtime.h) and
// an empty fourth table.
extern const MsgBuiltinTables kMsgRuntimeTables;

// null restores the runtime's own tables.
void MsgTablesInstall(const MsgBuiltinTables* tables);
const MsgBuiltinTables& MsgTables();

// The text of a 4-digit code from the installed tables (pointing into them); "" when absent.
StrPair MsgBuiltinText(StrPair code);

}  // namespace rt

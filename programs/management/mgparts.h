// Pieces the native modules of the business-administration program share: taking arguments
// off the argument stack into owned values (so that no pair outlives the temporary stack it
// lives on) and leaving a result on the temporary stack.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace mg {

using rt::Status;
using rt::StrPair;

// Argument n as a text: a missing or empty argument is "", a number argument 147.
Status MgArgText(uint16_t n, const rt::FnArgKinds& kinds, std::string* out);
// Argument n as a scaled number: a missing or empty argument is def, a text argument 147.
Status MgArgNum(uint16_t n, const rt::FnArgKinds& kinds, int64_t def, int64_t* out);
// Pushes a text as the call's result; 146 when it is longer than a text can be.
Status MgPushText(std::string_view text);
// A temporary copy of an owned text; the status pair 146 when it is too long.
StrPair MgTmpText(std::string_view text);
// The bytes of a pair ("" for a status pair).
inline std::string MgOwned(StrPair text) { return std::string(rt::StrView(text)); }

}  // namespace mg

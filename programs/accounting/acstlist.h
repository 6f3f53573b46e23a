// The StGetList native: the distinct values that some fields take over a key range of the
// current data file, collected into one sorted list held for the whole process while a popup
// shows how far the walk has come. Owns that list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

inline constexpr char kStListVerbs[] = "NEW,GET,KILL";
inline constexpr uint16_t kStListMaxFields = 32;
// The message the popup shows, followed by the group it stands on.
inline constexpr char kStListProgressMsg[] = "0016";

// StGetList(verb$ [, key# [, low$ [, high$ [, keywidth# [, flags# [, fields$ [, value$ [, equal$]]]]]]]]):
// NEW builds the list over the range, GET answers 0, KILL frees it. The status is the numeric
// result while it is below 128.
Status StGetListNative(const rt::FnArgKinds& kinds);

// The items of the list in order, trailing blanks removed (tests and readers of the list).
std::vector<std::string> StGetListItems();
// Tests: the list is freed and the popup closed.
void StGetListReset();

}  // namespace ac

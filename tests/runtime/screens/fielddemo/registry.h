// The registry screen of the sample application as its program runs it: an action handler that
// lets the user pick the operation from the screen's list of operations (F4 in the operation
// field opens the choice window; the pick is stored as a typed value is) and leaves every other
// code to the field engine. Used by the terminal program and by the headless tests alike.
#pragma once
#include "runtime/core/status.h"
#include "runtime/screens/keys.h"

namespace vndemo {

// The list verb that F4 gives in keymap 0.
inline constexpr uint8_t kVerbList = 12;
// The screen parameter that holds the operations offered, a comma list.
inline constexpr char kRegistryOperations[] = "OPERS$";
// FD$ name of the field the operations are offered for.
inline constexpr char kRegistryOperField[] = "_OPER$";
// The choice window's title.
inline constexpr char kRegistryOperTitle[] = "Operaciones";

rt::Status RegistryAction(rt::KeyCode code);
// Installs RegistryAction on the current window (the registry screen's).
rt::Status RegistryHandlersSet();

}  // namespace vndemo

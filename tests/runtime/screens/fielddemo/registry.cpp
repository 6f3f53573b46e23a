// The registry screen's action handler: the operation picked from a list.
#include "fielddemo/registry.h"

#include <cstring>

#include "runtime/core/mem.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace vndemo {

namespace {

// The pair points at the caller's characters, so they must outlive it; the length is cut to 16
// bits.
rt::StrPair _text(const char* s) { return rt::StrPair{s, static_cast<uint16_t>(std::strlen(s))}; }

}  // namespace

rt::Status RegistryAction(rt::KeyCode code) {
  const uint16_t field = rt::WinCurrent().currentField;
  // The field test comes before the lookup, so a window with no current field (0) never matches,
  // whatever the lookup returns.
  if (code == rt::KeyCodeMake(rt::kActVerb, kVerbList) && field != 0 &&
      field == rt::ScreenFieldFind(_text(kRegistryOperField))) {
    // The mark is taken before the parameter is read and restored after the pick, so the list text
    // stays valid while it is offered.
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::Status s = rt::ScreenFieldPick(field, _text(kRegistryOperTitle), rt::ScreenParamByName(_text(kRegistryOperations)));
    rt::TmpMark(m);
    return s;
  }
  // The list verb pressed in another field also ends here.
  return rt::ScreenFieldEngine(code);
}

rt::Status RegistryHandlersSet() { return rt::ScreenActionSet(&RegistryAction, nullptr, nullptr); }

}  // namespace vndemo

// Registration of the accounting program's native 4GL functions. Their codes follow the order
// of registration (StatMove 34 to PayDate$ 46), so the order is fixed even where a native's
// own module is not part of the program yet: such a name is registered with a stand-in that
// answers 148 and notes "NAME()", so that procedures calling it fail clearly and the codes of
// the later natives stay where they belong.
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "programs/accounting/acaccount.h"
#include "programs/accounting/acbalance.h"
#include "programs/accounting/acbalstmt.h"
#include "programs/accounting/acentrynum.h"
#include "programs/accounting/acpaydate.h"
#include "programs/accounting/acshell.h"
#include "programs/accounting/acstlist.h"
#include "runtime/app/statengine.h"
#include "runtime/core/err.h"
#include "runtime/core/fn.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"

namespace ac {

namespace {

constexpr size_t kNativeCount = std::size(kAcNativeNames);
constexpr size_t kStatMove = 0, kStGetList = 1, kAcFitEntry = 2, kAcFullBalance = 3, kAcGetAccount = 4, kAcGetBalance = 5,
                 kAcGetEntry = 6, kAcGetEntryNum = 7, kAcGetPerAcum = 8, kAcGetPAccount = 9, kAcBLabel = 10, kImport = 11,
                 kPayDate = kNativeCount - 1;
static_assert(std::string_view(kAcNativeNames[kStGetList]) == "StGetList");
static_assert(std::string_view(kAcNativeNames[kAcFitEntry]) == "AcFitEntry");
static_assert(std::string_view(kAcNativeNames[kAcFullBalance]) == "AcFullBalance");
static_assert(std::string_view(kAcNativeNames[kAcGetAccount]) == "AcGetAccount$");
static_assert(std::string_view(kAcNativeNames[kAcBLabel]) == "AcBLabel");
static_assert(std::string_view(kAcNativeNames[kAcGetBalance]) == "AcGetBalance");
static_assert(std::string_view(kAcNativeNames[kAcGetEntry]) == "AcGetEntry");
static_assert(std::string_view(kAcNativeNames[kAcGetEntryNum]) == "AcGetEntryNum");
static_assert(std::string_view(kAcNativeNames[kAcGetPerAcum]) == "AcGetPerAcum");
static_assert(std::string_view(kAcNativeNames[kAcGetPAccount]) == "AcGetPAccount$");
static_assert(std::string_view(kAcNativeNames[kImport]) == "Import");
static_assert(std::string_view(kAcNativeNames[kPayDate]) == "PayDate$");

StrPair _name(size_t n) {
  return StrPair{kAcNativeNames[n], static_cast<uint16_t>(std::strlen(kAcNativeNames[n]))};
}

// The stand-in of native n (its module is not part of the program yet).
template <size_t N>
Status _nativeMissing(const rt::FnArgKinds&) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::ErrIncidentNote(rt::kStatusFeatureRemoved, rt::TmpConcat(_name(N), StrPair{"()", 2}), true);
  rt::TmpMark(m);
  return rt::kStatusFeatureRemoved;
}

template <size_t... I>
constexpr std::array<rt::FnNativeFn, sizeof...(I)> _stubs(std::index_sequence<I...>) {
  return {&_nativeMissing<I>...};
}

// The handler of each native, by its place in kAcNativeNames: the stand-ins, with the natives
// built so far in their places.
constexpr std::array<rt::FnNativeFn, kNativeCount> _handlers() {
  std::array<rt::FnNativeFn, kNativeCount> h = _stubs(std::make_index_sequence<kNativeCount>{});
  h[kStatMove] = &rt::StatMove;
  h[kStGetList] = &StGetListNative;
  h[kAcFitEntry] = &AcFitEntryNative;
  h[kAcFullBalance] = &AcFullBalanceNative;
  h[kAcGetAccount] = &AcGetAccountNative;
  h[kAcGetBalance] = &AcGetBalanceNative;
  h[kAcGetEntry] = &AcGetEntryNative;
  h[kAcGetEntryNum] = &AcGetEntryNumNative;
  h[kAcGetPerAcum] = &AcGetPerAcumNative;
  h[kAcGetPAccount] = &AcGetPAccountNative;
  h[kAcBLabel] = &AcBLabelNative;
  h[kImport] = &AcImportNative;
  h[kPayDate] = &PayDateNative;
  return h;
}
constexpr std::array<rt::FnNativeFn, kNativeCount> kHandlers = _handlers();

Status _register(size_t n) { return rt::FnRegister(_name(n), kHandlers[n]); }

}  // namespace

Status AcStatMoveRegister() {
  Status st = _register(kStatMove);
  if (st == rt::kStatusOk) rt::HookRegister<rt::kHookRelSteps>(&rt::StatRelHook);
  return st;
}

Status AcPayDateRegister() { return _register(kPayDate); }

void AcNativesRegister() {
  Status s = _register(kStGetList);
  for (size_t n = kStGetList + 1; n < kPayDate && s == rt::kStatusOk; ++n) s = _register(n);
  if (s != rt::kStatusOk) rt::MsgBoxStatus(s);
}

}  // namespace ac

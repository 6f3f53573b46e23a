// The fast-find list of document windows (see the header). The read is the one-row key read of
// the list walk: the same key, bound and condition, so that PgDn after a find goes on where the
// list started.
#include "runtime/screens/docfind.h"

#include <string>

#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/data/datafile.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace rt {

namespace {

constexpr uint16_t kCondAnd = 18;         // "&&" in kScreenCondOperators
constexpr uint16_t kFindDefaultKey = 2;   // INDEX% 0: the second key

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }
std::string _trimmed(StrPair p) {
  std::string s = _str(p);
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}

// The first record of file from lower to upper on key with the condition, into both buffers;
// its page closed. 1 and 2 (no such record) are shown as item 1 or 2 of "0023".
Status _firstRead(uint16_t file, uint16_t key, const std::string& lower, const std::string& upper,
                  const std::string& condition) {
  Status st = DataFileSelectPage(file, key, StrPairOf(lower), StrPairOf(upper), 1, kSqlOpGe, StrPairOf(condition));
  if (st == kStatusOk) st = DataFileLoadPageRow(file, kLoadBoth, 0);
  DataFileClosePage(file);
  if (st == kStatusOtherKey || st == kStatusEndOfFile) {
    TmpScope scope;
    MsgBox(StrListItem(MsgText("0023"), ',', static_cast<uint16_t>(st)), kStrEmpty, kMsgBoxWarning);
  }
  return st;
}

}  // namespace

Status MovsFastFindHook(uint16_t key) {
  if (key != kAcceptKeyConfirm) return ScreenExitRestore(key, kStatusOk, 0);
  const ScreenRecord s = ScreenCurrent();
  if (s.file == 0) return ScreenExitRestore(key, kStatusScreenStructError, 0);
  std::string condition, lower, upper, title;
  {
    TmpScope scope;
    StrPair joined = ScreenCondJoin(StrUnquote(ScreenParam(kParmRdCond, 0)), kCondAnd);
    if (StrIsStatus(joined)) return ScreenExitRestore(key, StrStatus(joined), 0);
    condition = _str(joined);
    lower = _trimmed(ScreenFieldValue(1));
    upper = _trimmed(ScreenFieldValue(2));
    title = _str(ScreenRecordKey(s));
  }
  int16_t index = 0;
  {
    TmpScope scope;
    StrPair text = ParmVarValue(kParmIndex, 0, ScreenRecordParams(s));
    if (!StrIsStatus(text) && text.len != 0) text = ScreenExpandLiteral(text, kFmtExpandPlain);
    if (!StrIsStatus(text) && text.len != 0) index = ExpEvalInt(text);
  }
  const uint16_t findKey = index > 0 ? static_cast<uint16_t>(index) : kFindDefaultKey;
  Status st = _firstRead(s.file, findKey, lower, upper, condition);
  if (st == kStatusOk) {
    std::string value;
    {
      TmpScope scope;
      value = _str(BufKeyValue(s.file, findKey));
    }
    const std::string place = std::to_string(findKey) + "," + value + "," + upper + "," + condition;
    st = DynStrSet(kSlotRuntime, kRtAcceptSpec, StrPairOf(title));
    if (st == kStatusOk) st = DynStrSet(kSlotRuntime, kRtAcceptValues, StrPairOf(place));
  }
  if (st == kStatusOk) {
    // The selection window goes; the document window below it shows the record read.
    st = WinClose(kWinRecCurrent);
    if (st == kStatusOk) {
      const WindowRecord* w = WinRecordAt(kWinRecCurrent);
      st = w != nullptr ? MovsFastFindShow(w->window) : kStatusScreenStructError;
    }
  }
  return ScreenExitRestore(key, st, 0);
}

}  // namespace rt

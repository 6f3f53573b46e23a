// Format strings, masks and field values, and dates and numbers read from text. The first byte
// chooses a field type and width; the rest is "mask" NUL "value" (no NUL: both are the rest).
#include <cstdint>

#include "runtime/core/date.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "tests/fuzz/fuzzrt.h"

namespace {
// The first byte modulo the 13 characters here, the blank included, picks the type, so adding one
// changes which type an existing input selects.
constexpr char kTypes[] = "ANDTLBIFXHMC ";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  std::string_view text = fz::Text(data + 1, size - 1);
  fz::SelfTestCrash(text);
  std::string_view mask = text, value = text;
  // Only the first NUL splits: later ones stay inside the value, and a leading NUL gives an empty
  // mask.
  const size_t split = text.find('\0');
  if (split != std::string_view::npos) {
    mask = text.substr(0, split);
    value = text.substr(split + 1);
  }
  // The minus one leaves out the literal's closing NUL. A first byte of 14 gives index 1, type
  // 'N', and width 14 >> 2 = 3; widths run from 0 to 63.
  const char type = kTypes[choice % (sizeof kTypes - 1)];
  const uint16_t width = static_cast<uint16_t>(choice >> 2);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  const rt::StrPair m = fz::Pair(mask), v = fz::Pair(value);
  rt::FmtFieldText(type, v, width);
  rt::FmtFieldStore(type, v, width);
  rt::FmtPadField(type, v, width);
  rt::FmtParseField(type, v, width);
  rt::FmtNumberInput(v);
  rt::FmtApplyMask(rt::FmtMaskOf(m), v);
  rt::FmtMaskNumber(m, v, (choice & 1) != 0);
  rt::FmtMaskText(m, v, type);
  rt::FmtMaskLocalise(m);
  rt::FmtTypeMask(type, width, choice & 3);
  rt::TmpMark(mark);
  rt::FmtDate(v, choice & 7);
  rt::FmtDateParse(v);
  rt::DateTextPart(v, choice);
  rt::DateMonthDays(v);
  // Bytes from 128 up turn negative in the cast, so 200 passes -56 and both signs are tried.
  rt::DateAdd(v, static_cast<int8_t>(choice), choice & 3);
  rt::NumFromText(v);
  rt::NumFromIntText(v);
  rt::NumTextToBin(v);
  rt::TmpMark(mark);
  rt::FmtExpand(m, choice);
  rt::TmpMark(mark);
  fz::End();
  return 0;
}

// Built-in functions over texts, dates and times: replacing and filtering, repeating, parts of
// texts and lists, trimming, enclosing, masks, and the date and time texts. No state.
#include <cstring>

#include "runtime/core/date.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/fnbuiltin_parts.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"

namespace rt {
namespace fnbuiltin {

namespace {

// A one-byte character code given as a number; 168 outside 0 to 255.
Status _charCode(int64_t code, char* out) {
  if (code < 0 || code > 255) return kStatusDataOutBound;
  *out = static_cast<char>(static_cast<uint8_t>(code));
  return kStatusOk;
}

// A file's name given with format bit 128 of FN$DATE and TIME$.
constexpr uint16_t kFromFileTime = 128;

}  // namespace

// Replacing, repeating, parts -------------------------------------------------------------------------

Status Chng(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(2, 4, kinds); st != kStatusOk) return st;
  const uint16_t count = kinds.Count();
  StrPair fourth = kStrEmpty;
  uint16_t fourthKind = kExpKindNumber;
  int64_t fourthNum = 0;
  if (count == 4) {
    fourthKind = ArgValue(4, kinds, kStrEmpty, kExpKindNumber, &fourth);
    if (fourthKind >= kStatusFatal) return fourthKind;
    if (fourthKind == kExpKindNumber) fourthNum = NumScaleDown(NumOfBin(fourth), NumPrecis());
  }
  StrPair newText, old, text;
  if (Status st = ArgText(3, kinds, kStrEmpty, &newText); st != kStatusOk) return st;
  if (Status st = ArgText(2, kinds, kStrEmpty, &old); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &text); st != kStatusOk) return st;
  if (StrCompare(old, Lit("UCASE")) == 0) return PushText(StrCase(text, 1));
  if (StrCompare(old, Lit("LCASE")) == 0) return PushText(StrCase(text, 0));
  if (StrCompare(old, Lit("CLEAN")) == 0) return PushText(StrSqueezeChar(text, ' ', kQuotePlain));
  if (StrCompare(old, Lit("FILTER")) == 0) {
    if (count < 4) return PushText(StrKeepChars(text, newText));
    if (fourthKind != kExpKindString) return kStatusIncompatibleTypes;
    return PushText(StrTranslateSeq(text, newText, fourth));
  }
  if (fourthKind != kExpKindNumber) return kStatusIncompatibleTypes;
  return PushText(StrReplaceAll(text, old, newText, static_cast<uint16_t>(fourthNum != 0 ? kQuotePlain : kQuoteSkip)));
}

Status Chrs(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  int64_t times = 1;
  if (Status st = ArgWhole(2, kinds, 1, &times); st != kStatusOk) return st;
  StrPair v;
  uint16_t kind = ArgValue(1, kinds, kStrEmpty, kExpKindString, &v);
  if (kind >= kStatusFatal) return kind;
  char byte = 0;
  if (kind == kExpKindNumber) {
    if (Status st = _charCode(NumScaleDown(NumOfBin(v), NumPrecis()), &byte); st != kStatusOk) return st;
    v = StrPair{&byte, 1};
  }
  if (times <= 0 || v.len == 0) return PushText(kStrEmpty);
  if (times > 0xFFFF || times * v.len > 0xFFFF) return kStatusStringTooLong;
  return PushText(StrRepeat(v, static_cast<uint16_t>(times)));
}

Status Mids(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(2, 3, kinds); st != kStatusOk) return st;
  int64_t length = -1;
  int64_t start = 0;
  StrPair text;
  if (Status st = ArgWhole(3, kinds, -1, &length); st != kStatusOk) return st;
  if (Status st = ArgWhole(2, kinds, 0, &start); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &text); st != kStatusOk) return st;
  const int64_t n = text.len;
  // 1-based from the left; a negative start counts from the end, and the length then applies
  // from there too. A start of 0 is the first character.
  int64_t from = start < 0 ? n + start : (start == 0 ? 0 : start - 1);
  if (from < 0) from = 0;
  if (from >= n) return PushText(kStrEmpty);
  int64_t take = n - from;
  if (length >= 0 && length < take) take = length;
  return PushText(StrPair{text.ptr + from, static_cast<uint16_t>(take)});
}

Status ParmStr(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  // Arguments past the third are taken away with it and play no part.
  int16_t sepCode = ',';
  if (kinds.Count() >= 3) {
    if (Status st = ArgInt(3, kinds, ',', &sepCode); st != kStatusOk) return st;
  }
  char sep = ',';
  if (Status st = _charCode(sepCode, &sep); st != kStatusOk) return st;
  int64_t n = 0;
  StrPair list;
  if (Status st = ArgWhole(2, kinds, 0, &n); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &list); st != kStatusOk) return st;
  if (n <= 0 || n > 0xFFFF) return PushText(kStrEmpty);
  return PushText(StrListItem(list, sep, static_cast<uint16_t>(n)));
}

Status Trim(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  StrPair mode, text;
  if (Status st = ArgText(2, kinds, Lit("BOTHTRIM"), &mode); st != kStatusOk) return st;
  if (Status st = ArgTextOf(1, kinds, kStrEmpty, false, &text); st != kStatusOk) return st;
  switch (StrListFind(Lit("LEFTTRIM,RIGHTRIM,BOTHTRIM,FIT"), StrCase(mode, 1), ',')) {
    case 1: return PushText(StrTrim(text, kTrimLeading));
    case 2: return PushText(StrTrim(text, kTrimTrailing));
    case 3: return PushText(StrTrim(text, kTrimBoth));
    case 4: return PushText(StrNormalize(text));
    default: return kStatusSyntaxError;
  }
}

Status Envelop(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(1, 2, kinds); st != kStatusOk) return st;
  int64_t code = '\'';
  StrPair text;
  if (Status st = ArgWhole(2, kinds, '\'', &code); st != kStatusOk) return st;
  char open = 0;
  if (Status st = _charCode(code, &open); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &text); st != kStatusOk) return st;
  return PushText(StrEnclose(text, open));
}

Status Mask(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(2, 3, kinds); st != kStatusOk) return st;
  // The type argument is taken and kept for the callers that pass it; the mask alone decides.
  int16_t type = 255;
  StrPair value, mask;
  if (Status st = ArgInt(3, kinds, 255, &type); st != kStatusOk) return st;
  if (Status st = ArgTextOf(2, kinds, kStrEmpty, false, &value); st != kStatusOk) return st;
  if (Status st = ArgText(1, kinds, kStrEmpty, &mask); st != kStatusOk) return st;
  return PushText(FmtApplyMask(FmtMaskLocalise(mask), value));
}

// Dates and times -------------------------------------------------------------------------------------

Status Date(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(0, 2, kinds); st != kStatusOk) return st;
  int16_t format = 0;
  if (Status st = ArgInt(2, kinds, 0, &format); st != kStatusOk) return st;
  const uint16_t f = static_cast<uint16_t>(format);
  const uint16_t form = f & 0x7F;
  if (form > kFmtDateWords) return kStatusSyntaxError;
  StrPair v;
  uint16_t kind = ArgValue(1, kinds, kStrEmpty, kExpKindString, &v);
  if (kind >= kStatusFatal) return kind;
  // A date that cannot be had is shown as an invalid one (blanks), never as today's.
  const StrPair invalid = Lit("00000000");
  StrPair date = v;
  if (f & kFromFileTime) {
    if (kind != kExpKindString) return kStatusIncompatibleTypes;
    uint32_t written = SysFileTime(v, kSysTimeWrite, kSysTimeDate);
    date = written != 0 ? DateText(static_cast<int32_t>(written)) : invalid;
  } else if (kind == kExpKindNumber) {
    date = NumIntToText(NumScaleDown(NumOfBin(v), NumPrecis()));
  } else if (StrFindAny(v, Lit("-./"), kQuotePlain) != kNotFound) {
    date = FmtDateParse(v);
    if (!StrIsStatus(date) && date.len == 0) date = invalid;
  }
  return PushText(FmtDate(date, form));
}

Status Time(const ExpLexState& /*call*/, const FnArgKinds& kinds) {
  if (Status st = FnArgCheck(0, 2, kinds); st != kStatusOk) return st;
  int16_t format = 0;
  if (Status st = ArgInt(2, kinds, 0, &format); st != kStatusOk) return st;
  const uint16_t f = static_cast<uint16_t>(format);
  StrPair text;
  if (Status st = ArgText(1, kinds, kStrEmpty, &text); st != kStatusOk) return st;
  int64_t ms = 0;
  if (f & kFromFileTime) {
    plat::DirEntry entry{};
    // A file that is not there has no time: the text is empty rather than midnight.
    if (SysFileFind(text, &entry) != kStatusOk) return PushText(kStrEmpty);
    ms = SysFileTime(text, kSysTimeWrite, kSysTimeDayMs);
  } else {
    ms = SysTimeParse(text);
  }
  if (ms < 0) ms = 0;
  return PushText(SysTimeText(static_cast<uint32_t>(ms), f & 0x7F));
}

}  // namespace fnbuiltin
}  // namespace rt

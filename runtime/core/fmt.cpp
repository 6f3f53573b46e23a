// Format strings: the locale formats, [..] group expansion, date texts and condition builders.
// Owns two process-wide settings: whether the locale comes from identity entry 0, and the
// expression evaluator that the expressions module installs.
#include "runtime/core/fmt.h"

#include <cstring>
#include <initializer_list>

#include "runtime/core/cmdline.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"

namespace rt {

namespace {

bool gLocaleFromIdentity = false;
FmtEvalFn gEvaluator = nullptr;

constexpr char kDayFirstLanguages[] = "ES,FR,IT";
constexpr char kDateMonthYearTemplate[] = "[M] [Y]";
constexpr uint16_t kMonthShort = 3;  // letters of a month name in "[M] [Y]"
constexpr uint16_t kIdentLocaleFormats = 1;  // NUL items of identity entry 0: "0019" ...
constexpr uint16_t kIdentLocaleDates = 2;    // ... and "0117"



// One temporary text made of several pieces; the first status pair among them is the answer.
StrPair _concat(std::initializer_list<StrPair> parts) {
  uint32_t total = 0;
  for (StrPair p : parts) {
    if (StrIsStatus(p)) return p;
    total += p.len;
  }
  if (total > 0xFFFF) return _statusPair(kStatusStringTooLong);
  StrPair out = TmpAlloc(static_cast<uint16_t>(total), 255);
  if (StrIsStatus(out)) return out;
  char* at = const_cast<char*>(out.ptr);  // a fresh entry of the stack, ours to fill
  for (StrPair p : parts) {
    if (p.len != 0) std::memmove(at, p.ptr, p.len);
    at += p.len;
  }
  return out;
}

bool _dayFirst() {
  TmpScope scope;
  StrPair language = StrCase(StrTrim(DynStrGet(kSlotIdentity, kIdentLanguage), kTrimBoth), 1);
  bool dayFirst = language.len != 0 && StrListFind(_lit(kDayFirstLanguages), language, ',') != 0;
  return dayFirst;
}

// The text of message "0117" as kept in identity entry 0, or the built-in one when the
// identity has none (a message file without it must not leave dates without month names).
StrPair _dateTexts() {
  StrPair texts = StrListItem(DynStrGet(kSlotIdentity, kIdentLocale), '\0', kIdentLocaleDates);
  if (texts.len == 0) texts = MsgBuiltinText(_lit("0117"));
  return texts;
}

StrPair _monthName(int32_t month, bool cut) {
  StrPair names = StrUnquote(StrListItem(_dateTexts(), ',', 1));
  StrPair name = month >= 1 ? StrListItem(names, ',', static_cast<uint16_t>(month)) : kStrEmpty;
  if (cut && name.len > kMonthShort) name = StrMid(name, 0, kMonthShort);
  return name;
}

StrPair _digits(int32_t value, uint16_t width) {
  StrPair out = TmpAlloc(width, '0');
  if (StrIsStatus(out)) return out;
  char* at = const_cast<char*>(out.ptr);
  for (int i = width - 1; i >= 0 && value > 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out;
}

bool _allDigits(StrPair text) { return text.len != 0 && StrOnlyChars(text, _lit("0123456789")); }

// "\{" becomes "[" and "\}" becomes "]"; "\{{" and "\}}" stand for "\{" and "\}".
StrPair _unescape(StrPair text) {
  if (StrFindChar(text, '\\', kQuotePlain) == kNotFound) return text;
  StrPair out = TmpAlloc(text.len, 255);
  if (StrIsStatus(out)) return out;
  char* at = const_cast<char*>(out.ptr);
  uint16_t length = 0;
  for (uint16_t i = 0; i < text.len;) {
    char c = text.ptr[i];
    if (c == '\\' && i + 1 < text.len && (text.ptr[i + 1] == '{' || text.ptr[i + 1] == '}')) {
      char brace = text.ptr[i + 1];
      if (i + 2 < text.len && text.ptr[i + 2] == brace) {
        at[length++] = '\\';
        at[length++] = brace;
        i += 3;
      } else {
        at[length++] = brace == '{' ? '[' : ']';
        i += 2;
      }
      continue;
    }
    at[length++] = c;
    ++i;
  }
  return StrPair{out.ptr, length};
}

bool _isPasswordOption(StrPair name) {
  static constexpr char kPassw[] = "PASSW";
  if (name.len != sizeof kPassw - 1) return false;
  for (uint16_t i = 0; i < name.len; ++i) {
    const char c = name.ptr[i];
    if ((c >= 'a' && c <= 'z' ? c - 32 : c) != kPassw[i]) return false;
  }
  return true;
}

// The value of one group (its text without the brackets), before trimming and quoting.
StrPair _groupValue(StrPair name, uint16_t flags, StrPair context, bool* number) {
  *number = false;
  StrPair value = kStrEmpty;
  if (flags & kFmtExpandNames) {
    value = StrParamValueNorm(context, name);
    // The password kept for the login never reaches a text: a group naming it stays empty.
    if (!StrIsStatus(value) && value.len == 0 && !_isPasswordOption(name)) value = CmdValue(name);
    if (!StrIsStatus(value) && value.len == 0) value = SysGetEnv(name);
    if (StrIsStatus(value)) value = kStrEmpty;
  }
  if (value.len != 0) return value;
  // A group ending in '%' names something expanded later (%NAME%); it keeps its text.
  if (name.len != 0 && name.ptr[name.len - 1] == '%') return name;
  if (gEvaluator == nullptr) return ErrSetPair(1, kModFormatStrings, kStatusInternal, kStrEmpty);
  Status kind = gEvaluator(name);
  if (kind == 0) {
    *number = true;
    StrPair text = NumToText(TmpTopNumber());
    if (!StrIsStatus(text) && text.len == 0 && !(flags & kFmtExpandEmptyNumber)) return _lit("0");
    return text;
  }
  if (kind == 1) return TmpTop();
  return _statusPair(kind);
}

}  // namespace

// Locale formats -------------------------------------------------------------------

void FmtLocaleSet() { gLocaleFromIdentity = true; }

void FmtLocaleUseDefault() { gLocaleFromIdentity = false; }

namespace {

// The locale last worked out, and what it was worked out from: a printed line asks for it once
// for every field it formats, and the identity texts behind it change only at set-up.
struct LocaleKept {
  bool valid = false;
  bool fromIdentity = false;
  uint32_t generation = 0;
  FmtLocale locale{};
};
LocaleKept gLocaleKept;

}  // namespace

FmtLocale FmtLocaleGet() {
  const uint32_t generation = DynStrGeneration(kSlotIdentity);
  if (gLocaleKept.valid && gLocaleKept.generation == generation && gLocaleKept.fromIdentity == gLocaleFromIdentity) {
    return gLocaleKept.locale;
  }
  FmtLocale locale{};
  StrPair source = _lit(kFmtDefaultLocale);
  if (gLocaleFromIdentity) {
    StrPair identity = StrListItem(DynStrGet(kSlotIdentity, kIdentLocale), '\0', kIdentLocaleFormats);
    // Two separators at least; an empty identity keeps the default formats.
    if (identity.len >= 2) source = identity;
  }
  locale.length = source.len < kFmtLocaleMax ? source.len : kFmtLocaleMax;
  std::memcpy(locale.text.data(), source.ptr, locale.length);
  locale.decimal = locale.text[0];
  locale.thousands = locale.text[1];
  locale.dayFirst = _dayFirst();
  gLocaleKept = LocaleKept{true, gLocaleFromIdentity, generation, locale};
  return locale;
}

StrPair FmtLocaleItem(const FmtLocale& locale, uint16_t part) {
  if (locale.length < 2) return kStrEmpty;
  StrPair items{locale.text.data() + 2, static_cast<uint16_t>(locale.length - 2)};
  return StrUnquote(StrListItem(items, ',', part));
}

// Bracket expansion ------------------------------------------------------------------

void FmtSetEvaluator(FmtEvalFn evaluator) { gEvaluator = evaluator; }

FmtEvalFn FmtEvaluator() { return gEvaluator; }

namespace {

// A value as a literal of the language: a number bare (a negative one in parentheses, so that
// it cannot join the operator before it), a text quoted. A text holding both quote characters
// has no literal form: 163, with the group named in the incidents text (not the value, which
// may be anything the user typed).
StrPair _literal(StrPair value, bool number, StrPair name) {
  if (number) {
    if (value.len != 0 && value.ptr[0] == '-') return _concat({_lit("("), value, _lit(")")});
    return value;
  }
  StrPair quoted = StrQuote(value, '\'');
  if (!StrIsStatus(quoted)) return quoted;
  TmpScope scope;
  ErrIncidentNote(kStatusDataError, _concat({_lit(kFmtLiteralRefused), name, _lit("]")}), false);
  return _statusPair(kStatusDataError);
}

// One pass over text: the result is built left to right from literal parts of text and inserted
// values, and the search only ever looks at text not yet used, so an inserted value is never
// searched again in the same pass (data does not become an expression unless flag 0x80 asks for
// another pass). *found tells whether any group was replaced.
StrPair _expandPass(StrPair text, uint16_t flags, StrPair context, bool* found) {
  const uint16_t quoteFlag = (flags & kFmtExpandPlain) ? kQuotePlain : kQuoteSkip;
  const bool escapes = (flags & kFmtExpandEscapes) != 0;
  uint16_t m = TmpMark(kTmpCurrent);
  *found = false;
  StrPair done = kStrEmpty;
  uint32_t pos = 0;
  for (;;) {
    StrPair rest = StrMid(text, static_cast<int32_t>(pos), 0xFFFF);
    uint32_t span = StrSpanFind(rest, quoteFlag, '[', ']');
    if (span == kNotFound) break;
    uint16_t offset = StrPosOffset(span);
    uint16_t length = StrPosLength(span);
    StrPair name = StrMid(rest, offset, length);
    StrPair literal = StrMid(rest, 0, static_cast<uint16_t>(offset - 1));
    bool number = false;
    StrPair value = _groupValue(name, flags, context, &number);
    if (!StrIsStatus(value) && !(flags & kFmtExpandNoTrim)) value = StrTrim(value, kTrimBoth);
    if (!StrIsStatus(value) && (flags & kFmtExpandLiteral)) {
      value = _literal(value, number, name);
    } else if (!StrIsStatus(value) && (flags & kFmtExpandQuote)) {
      value = StrQuote(value, (flags & kFmtExpandDoubleQuote) ? '"' : '\'');
    }
    if (StrIsStatus(value)) {
      TmpMark(m);
      return value;
    }
    StrPair piece = escapes ? _unescape(literal) : literal;
    done = TmpReturn(m, _concat({done, piece, value}));
    if (StrIsStatus(done)) return done;
    *found = true;
    pos += static_cast<uint32_t>(offset) + length + 1;
  }
  StrPair tail = StrMid(text, static_cast<int32_t>(pos), 0xFFFF);
  return TmpReturn(m, _concat({done, escapes ? _unescape(tail) : tail}));
}

}  // namespace

StrPair FmtExpand(StrPair text, uint16_t flags, StrPair context) {
  if (StrIsStatus(text)) return text;
  bool found = false;
  if (!(flags & kFmtExpandRestart)) return _expandPass(text, flags, context, &found);
  // Flag 0x80 expands what the groups inserted again, pass after pass, until no group is left.
  // The passes are bounded, so that a value holding its own group (or one that grows with every
  // pass) ends with 146 instead of expanding for ever; a text stays within 65535 bytes. The
  // escapes become brackets once, after the last pass, so that they never start a group.
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair done = text;
  for (uint16_t passes = 0;;) {
    StrPair next = _expandPass(done, flags & ~kFmtExpandEscapes, context, &found);
    if (StrIsStatus(next)) {
      TmpMark(m);
      return next;
    }
    if (!found) break;
    if (++passes > kFmtExpandMaxPasses) {
      TmpMark(m);
      return _statusPair(kStatusStringTooLong);
    }
    done = TmpReturn(m, next);
  }
  if (flags & kFmtExpandEscapes) done = _unescape(done);
  return TmpReturn(m, done);
}

StrPair FmtExpandWith(StrPair text, StrPair context) { return FmtExpand(text, kFmtExpandWithFlags, context); }

StrPair FmtFillMark(StrPair text, StrPair value) {
  if (StrIsStatus(text)) return text;
  if (StrFind(text, _lit("[$]"), kQuotePlain) == kNotFound) return text;
  return StrReplaceAll(text, _lit("[$]"), value, kQuotePlain);
}

// Dates ---------------------------------------------------------------------------

StrPair FmtDateOrToday(StrPair text) {
  if (StrIsStatus(text)) return text;
  StrPair trimmed = StrTrim(text, kTrimBoth);
  if (trimmed.len != 0 || VarSysTest(kSysAuxStat, kAuxStatNoToday)) return trimmed;
  return DateText(DateToday());
}

StrPair FmtDateOrder(StrPair year, StrPair month, StrPair day) {
  StrPair dash = _lit("-");
  if (FmtLocaleGet().dayFirst) return _concat({day, dash, month, dash, year});
  return _concat({month, dash, day, dash, year});
}

int32_t FmtYear2to4(int32_t yy) {
  int32_t base = VarSysGet(kSysBYear);
  return yy < VarSysGet(kSysBKYear) ? yy + base : yy + base - 100;
}

StrPair FmtDate(StrPair date, uint16_t form) {
  if (StrIsStatus(date)) return date;
  TmpScope scope;
  StrPair text = FmtDateOrToday(date);
  int32_t value = DateTextPart(text, kDateWhole);
  if (text.len != kDateTextLength || !_allDigits(text) || !DateValid(value)) {
    uint16_t width = form == kFmtDateShort ? 8 : (form == kFmtDateFull ? 10 : 0);
    return scope.Keep(TmpAlloc(width, ' '));
  }
  int32_t year = value / 10000;
  int32_t month = (value / 100) % 100;
  int32_t day = value % 100;
  StrPair result = kStrEmpty;
  switch (form) {
    case kFmtDateStored:
      result = DateText(value);
      break;
    case kFmtDateShort:
      result = FmtDateOrder(_digits(year % 100, 2), _digits(month, 2), _digits(day, 2));
      break;
    case kFmtDateFull:
      result = FmtDateOrder(_digits(year, 4), _digits(month, 2), _digits(day, 2));
      break;
    case kFmtDateMonthYear:
    case kFmtDateWords: {
      StrPair pattern = form == kFmtDateMonthYear ? _lit(kDateMonthYearTemplate)
                                                  : StrUnquote(StrListItem(_dateTexts(), ',', 2));
      // The month name goes in last, so that nothing inserted is taken for a placeholder.
      result = StrReplaceAll(pattern, _lit("[D]"), NumIntToText(day), kQuotePlain);
      result = StrReplaceAll(result, _lit("[Y]"), _digits(year, 4), kQuotePlain);
      result = StrReplaceAll(result, _lit("[M]"), _monthName(month, form == kFmtDateMonthYear), kQuotePlain);
      break;
    }
    default:
      break;
  }
  return scope.Keep(result);
}

StrPair FmtDateParse(StrPair input) {
  if (StrIsStatus(input)) return input;
  TmpScope scope;
  StrPair text = StrTrim(input, kTrimBoth);
  if (text.len == 0) return scope.Keep(FmtDateOrToday(text));
  uint16_t sepAt = StrFindAny(text, _lit("-./"), kQuotePlain);
  int32_t date = 0;
  if (sepAt == kNotFound) {
    // Digits alone: DDMMYY whatever the language; eight digits are a stored date when they
    // make one, else DDMMYYYY. Anything else is no date: it is never replaced by another.
    if (_allDigits(text) && text.len == 6) {
      date = DateFromParts(StrToInt(StrMid(text, 0, 2)), StrToInt(StrMid(text, 2, 2)),
                           FmtYear2to4(StrToInt(StrMid(text, 4, 2))));
    } else if (_allDigits(text) && text.len == kDateTextLength) {
      date = DateTextPart(text, kDateWhole);
      if (!DateValid(date)) {
        date = DateFromParts(StrToInt(StrMid(text, 0, 2)), StrToInt(StrMid(text, 2, 2)), StrToInt(StrMid(text, 4, 4)));
      }
    }
  } else {
    // Three items of digits: day and month of one or two digits, a year of two digits (the
    // century window) or four (taken as typed); a missing, zero or stray item is no date.
    char sep = text.ptr[sepAt];
    StrPair items[3];
    bool sound = StrListCount(text, sep) == 3;
    for (uint16_t i = 0; sound && i < 3; ++i) {
      items[i] = StrTrim(StrListItem(text, sep, static_cast<uint16_t>(i + 1)), kTrimBoth);
      const uint16_t most = i == 2 ? 4 : 2;
      sound = !StrIsStatus(items[i]) && items[i].len != 0 && items[i].len <= most && _allDigits(items[i]) &&
              (i < 2 || items[i].len != 3);
    }
    if (sound) {
      int32_t first = StrToInt(items[0]);
      int32_t second = StrToInt(items[1]);
      int32_t year = StrToInt(items[2]);
      if (items[2].len <= 2) year = FmtYear2to4(year);
      if (first > 0 && second > 0 && (items[2].len <= 2 || year > 0)) {
        date = FmtLocaleGet().dayFirst ? DateFromParts(first, second, year) : DateFromParts(second, first, year);
      }
    }
  }
  return scope.Keep(DateText(date));
}

// Condition texts -------------------------------------------------------------------

StrPair FmtCondTerm(StrPair field, uint16_t opIndex, StrPair value, StrPair format, StrPair operators) {
  for (StrPair p : {field, value, format, operators}) {
    if (StrIsStatus(p)) return p;
  }
  if (value.len == 0) return kStrEmpty;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair ops = operators.len != 0 ? operators : _lit(kFmtCondOperators);
  uint16_t count = StrListCount(ops, ',');
  uint16_t index = opIndex < 1 ? 1 : (opIndex > count ? count : opIndex);
  StrPair op = StrListItem(ops, ',', index);
  StrPair fmt = format.len != 0 ? format : _lit(kFmtCondFormat);

  // The format's placeholders are filled here rather than by a general formatter, so that the
  // value's placeholder and the quotes around it are seen and the value quoted as one literal.
  StrPair done = kStrEmpty;
  uint16_t argument = 0;
  uint16_t segment = 0;
  uint16_t i = 0;
  while (i < fmt.len) {
    if (fmt.ptr[i] != '%' || i + 1 >= fmt.len) {
      ++i;
      continue;
    }
    char kind = fmt.ptr[i + 1];
    if (kind == '%') {
      done = _concat({done, StrMid(fmt, segment, static_cast<uint16_t>(i + 1 - segment))});
      i += 2;
      segment = i;
      continue;
    }
    if (kind != 's') {
      ++i;
      continue;
    }
    StrPair before = StrMid(fmt, segment, static_cast<uint16_t>(i - segment));
    uint16_t next = static_cast<uint16_t>(i + 2);
    StrPair insert = kStrEmpty;
    if (argument == 0) {
      insert = field;
    } else if (argument == 1) {
      insert = op;
    } else if (argument == 2) {
      char quote = i > segment ? fmt.ptr[i - 1] : '\0';
      bool quoted = (quote == '\'' || quote == '"') && next < fmt.len && fmt.ptr[next] == quote;
      if (quoted) {
        before.len = static_cast<uint16_t>(before.len - 1);
        ++next;
        insert = StrQuote(value, quote);
      } else {
        Status numberStatus = kStatusOk;
        NumFromText(value, &numberStatus);
        bool plainNumber = numberStatus == kStatusOk && StrOnlyChars(value, _lit("0123456789.-"));
        insert = plainNumber ? value : StrQuote(value, '\'');
      }
    }
    ++argument;
    done = _concat({done, before, insert});
    if (StrIsStatus(done)) {
      TmpMark(m);
      return done;
    }
    i = next;
    segment = i;
  }
  done = _concat({done, StrMid(fmt, segment, 0xFFFF)});
  return TmpReturn(m, done);
}

StrPair FmtCondAppend(StrPair field, uint16_t opIndex, StrPair value, StrPair condition, StrPair joiner,
                      StrPair format) {
  if (StrIsStatus(condition)) return condition;
  if (StrIsStatus(joiner)) return joiner;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair term = FmtCondTerm(field, opIndex, value, format, _lit(kFmtCondOperators));
  if (StrIsStatus(term)) {
    TmpMark(m);
    return term;
  }
  return TmpReturn(m, StrJoin(condition, joiner.len != 0 ? joiner : _lit("&&"), term));
}

StrPair FmtCondJoin(StrPair first, StrPair second, StrPair joiner) {
  for (StrPair p : {first, second, joiner}) {
    if (StrIsStatus(p)) return p;
  }
  StrPair always = _lit("1&&");
  if (StrFind(StrMid(first, 0, always.len), always, kQuotePlain) == 0) first = StrMid(first, always.len, 0xFFFF);
  if (StrFind(StrMid(second, 0, always.len), always, kQuotePlain) == 0) second = StrMid(second, always.len, 0xFFFF);
  if (first.len == 0) return second;
  if (second.len == 0) return first;
  return _concat({_lit("("), first, _lit(")"), joiner.len != 0 ? joiner : _lit("&&"), _lit("("), second, _lit(")")});
}

}  // namespace rt

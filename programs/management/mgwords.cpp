// FN$TXTN: amounts written in Spanish words for cheques and invoices, and the splitting of a
// long text into lines of a width, with the position between calls kept in _USER03.
#include <algorithm>
#include <string>
#include <string_view>

#include "programs/management/mgnatives.h"
#include "programs/management/mgparts.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/sysvar.h"

namespace mg {

using namespace rt;

namespace {

// Word tables ----------------------------------------------------------------------------------

// Index = digit. The forms are the application's own: no accents, "uno" kept whole inside a
// number (veintiuno mil), and the hundreds other than 100, 500, 700 and 900 as two words.
constexpr std::string_view kUnits[10] = {"",      "uno",  "dos",   "tres",  "cuatro",
                                         "cinco", "seis", "siete", "ocho",  "nueve"};
// Tens read from one digit; "%s" stands for the conjunction when a unit follows.
constexpr std::string_view kTens[10] = {"",          "dieci",       "veinti",     "treinta%s",
                                        "cuarenta%s", "cincuenta%s", "sesenta%s", "setenta%s",
                                        "ochenta%s", "noventa%s"};
// Tens read from two digits: 10 to 15 and 20.
constexpr std::string_view kTensPair[6] = {"diez", "once", "doce", "trece", "catorce", "quince"};
constexpr std::string_view kTwenty = "veinte";
constexpr std::string_view kHundred = "cien";           // exactly 100
constexpr std::string_view kHundredOne = "ciento";      // 1 before tens or units
constexpr std::string_view kHundredsFive = "quinientos";
constexpr std::string_view kHundredsSeven = "setecientos";
constexpr std::string_view kHundredsNine = "novecientos";
constexpr std::string_view kHundredsSuffix = " cientos";
constexpr std::string_view kThousand = "mil";
constexpr std::string_view kMillionOne = "un mill\xF3n";
constexpr std::string_view kMillions = "millones";
constexpr std::string_view kAnd = " y ";
constexpr std::string_view kWith = " con ";
constexpr std::string_view kNegative = " negativas ";
constexpr std::string_view kArgPlaceholder = "%s";

// The decimals are padded to _DX digits; a larger _DX is held to what a number can carry.
constexpr int kMaxDecimalDigits = 18;

// Digits in words ------------------------------------------------------------------------------

// Builds the words of one number; remembers whether the last word waits for its unit glued on.
struct Words {
  std::string text;
  bool glue = false;  // "dieci", "veinti" or a conjunction ends the text

  void Add(std::string_view word) {
    glue = false;
    if (word.empty()) return;
    if (!text.empty()) text += ' ';
    text += word;
  }
  void Unit(std::string_view word) {
    if (glue) {
      text += word;
      glue = false;
    } else {
      Add(word);
    }
  }
  // The scale words drop a lone "uno" first (mil, not uno mil).
  void DropOne() {
    if (text == kUnits[1]) text.clear();
  }
};

// Hundreds reading at p: "100" as one word, 1, 5, 7 and 9 by their own words, other digits as
// the unit and "cientos". Answers the digits consumed.
size_t _readHundreds(std::string_view s, size_t p, Words& w) {
  if (s.substr(p, 3) == "100") {
    w.Add(kHundred);
    return 3;
  }
  switch (s[p]) {
    case '0': w.Add(""); break;
    case '1': w.Add(kHundredOne); break;
    case '5': w.Add(kHundredsFive); break;
    case '7': w.Add(kHundredsSeven); break;
    case '9': w.Add(kHundredsNine); break;
    default: w.Add(std::string(kUnits[s[p] - '0']) + std::string(kHundredsSuffix)); break;
  }
  return 1;
}

// Tens reading at p: 10 to 15 and 20 from two digits, the others from one, with the
// conjunction when a unit follows.
size_t _readTens(std::string_view s, size_t p, Words& w) {
  int d = s[p] - '0';
  int next = p + 1 < s.size() ? s[p + 1] - '0' : 0;
  if (d == 1 && next <= 5) {
    w.Add(kTensPair[next]);
    return 2;
  }
  if (d == 2 && next == 0) {
    w.Add(kTwenty);
    return 2;
  }
  std::string word(kTens[d]);
  size_t at = word.find(kArgPlaceholder);
  bool conjunction = at != std::string::npos && next != 0;
  if (at != std::string::npos) word.replace(at, kArgPlaceholder.size(), conjunction ? kAnd : "");
  w.Add(word);
  w.glue = d == 1 || d == 2 || conjunction;
  return 1;
}

std::string _txtnInteger(std::string_view digits) {
  // Leading zeros (decimals such as "05") say nothing and would shift the groups.
  size_t lead = digits.find_first_not_of('0');
  std::string_view s = lead == std::string_view::npos ? std::string_view() : digits.substr(lead);
  const size_t n = s.size();
  Words w;
  size_t p = 0;
  while (p < n) {
    switch ((n - p) % 3) {
      case 0: p += _readHundreds(s, p, w); break;
      case 2: p += _readTens(s, p, w); break;
      default: w.Unit(kUnits[s[p] - '0']); ++p; break;
    }
    // Scale words where a group of three ends; beyond 12 digits there are none.
    const size_t left = n - p;
    if (left == 9) {
      if (n == 10 && s[0] == '1') w.DropOne();
      w.Add(kThousand);
    } else if (left == 6) {
      if (n == 7 && s[0] == '1') {
        w.text = kMillionOne;
        w.glue = false;
      } else {
        w.Add(kMillions);
      }
    } else if (left == 3) {
      size_t from = n >= 6 ? n - 6 : 0;
      if (s.substr(from, n - 3 - from).find_first_not_of('0') != std::string_view::npos) {
        if (n == 4 && s[0] == '1') w.DropOne();
        w.Add(kThousand);
      }
    }
  }
  return w.text;
}

bool _allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Amounts and lines ------------------------------------------------------------------------

std::string _txtnAmount(int64_t amount) {
  if (amount == 0) return {};
  uint16_t mark = TmpMark(kTmpCurrent);
  std::string text = MgOwned(NumToText(amount));
  TmpMark(mark);
  if (!text.empty() && text[0] == '-') text.erase(0, 1);
  size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string words = _txtnInteger(whole);
  if (point != std::string::npos) {
    std::string decimals = text.substr(point + 1);
    int dx = std::clamp<int>(VarSysGet(kSysDX), 0, kMaxDecimalDigits);
    // With _DX 2 the cents are one two-digit number: .5 reads as cincuenta.
    if (decimals.size() < static_cast<size_t>(dx)) decimals.append(dx - decimals.size(), '0');
    std::string decimalWords = _txtnInteger(decimals);
    if (words.empty()) {
      words = decimalWords;
    } else if (!decimalWords.empty()) {
      words += kWith;
      words += decimalWords;
    }
  }
  if (amount < 0) words += kNegative;
  VarSysSet(kSysUser03, 0);
  return words;
}

std::string _txtnLine(std::string_view text, uint16_t width) {
  // _USER03 is a 16-bit variable; positions past 32767 are kept in its bits.
  const size_t q = static_cast<uint16_t>(VarSysGet(kSysUser03));
  std::string_view rest = q < text.size() ? text.substr(q) : std::string_view();
  std::string_view piece = rest;
  if (width != 0 && rest.size() > width) {
    // A blank right after the first width characters still closes a full line.
    size_t cut = rest.substr(0, static_cast<size_t>(width) + 1).rfind(' ');
    if (cut == std::string_view::npos) cut = rest.find(' ');
    if (cut != std::string_view::npos) piece = rest.substr(0, cut);
  }
  size_t next = width == 0 ? 0 : std::min<size_t>(q + piece.size() + 1, 0xFFFF);
  VarSysSet(kSysUser03, static_cast<int16_t>(static_cast<uint16_t>(next)));
  return std::string(piece);
}

}  // namespace

// Public -------------------------------------------------------------------------------------

StrPair TxtnAmount(int64_t amount) { return MgTmpText(_txtnAmount(amount)); }

StrPair TxtnInteger(StrPair digits) {
  if (StrIsStatus(digits) || !_allDigits(StrView(digits))) return kStrEmpty;
  return MgTmpText(_txtnInteger(StrView(digits)));
}

StrPair TxtnLine(StrPair text, uint16_t width) { return MgTmpText(_txtnLine(StrView(text), width)); }

// FN$TXTN (amount) | (text) | (text, width).
Status MgTxtn(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(1, 2, kinds); s != kStatusOk) return s;
  if (kinds.kind[0] != kExpKindString) {
    // An amount takes no width.
    if (kinds.Count() != 1) return kStatusSyntaxError;
    int64_t amount = 0;
    if (Status s = MgArgNum(1, kinds, 0, &amount); s != kStatusOk) return s;
    return MgPushText(_txtnAmount(amount));
  }
  int64_t width = 0;
  if (Status s = MgArgNum(2, kinds, 0, &width); s != kStatusOk) return s;
  std::string text;
  if (Status s = MgArgText(1, kinds, &text); s != kStatusOk) return s;
  // A negative width takes the rest, as width 0 does.
  int64_t whole = std::clamp<int64_t>(width / VarPrecisScale(), 0, 0xFFFF);
  return MgPushText(_txtnLine(text, static_cast<uint16_t>(whole)));
}

}  // namespace mg

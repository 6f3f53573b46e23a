// Iban$ and Mod: control digits of Spanish bank accounts (the two digits of the 20-digit
// account code) and the ISO 13616 check digits of the IBAN (remainder by 97 of the account with
// the country moved behind it, letters written as the numbers 10 to 35).
#include <algorithm>
#include <string>
#include <string_view>

#include "programs/management/mgnatives.h"
#include "programs/management/mgparts.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/sysvar.h"

namespace mg {

using namespace rt;

namespace {

constexpr int kCccWeights[10] = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};  // 2^i mod 11
constexpr size_t kBankDigits = 4;
constexpr size_t kBranchDigits = 4;
constexpr size_t kControlDigits = 2;
constexpr size_t kAccountDigits = 10;
constexpr size_t kCountryLetters = 2;
constexpr int64_t kIbanModulus = 97;
constexpr int64_t kIbanCheckBase = 98;
constexpr size_t kModChunk = 8;       // digits taken at a time
constexpr char kBankIncident[] = "Iban$: bank or branch";

bool _isDigit(char c) { return c >= '0' && c <= '9'; }
bool _isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char _upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool _allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), _isDigit); }

// Digits padded on the left with zeros to width; "" when the text holds anything else or is
// longer than width.
std::string _padDigits(std::string_view s, size_t width) {
  if (!_allDigits(s) || s.size() > width) return {};
  return std::string(width - s.size(), '0') + std::string(s);
}

// Letters as two-digit numbers (A = 10 ... Z = 35), digits as they are; "" and false for any
// other character.
bool _numericForm(std::string_view s, std::string* out) {
  out->clear();
  for (char c : s) {
    if (_isDigit(c)) {
      *out += c;
    } else if (_isLetter(c)) {
      int v = _upper(c) - 'A' + 10;
      *out += static_cast<char>('0' + v / 10);
      *out += static_cast<char>('0' + v % 10);
    } else {
      return false;
    }
  }
  return true;
}

// The remainder of a digit text by divisor, eight digits at a time with the previous
// remainder in front: remainder × 10^8 + chunk stays below 10^17.
int64_t _modDigits(std::string_view digits, int64_t divisor) {
  int64_t r = 0;
  for (size_t at = 0; at < digits.size(); at += kModChunk) {
    std::string_view chunk = digits.substr(at, kModChunk);
    int64_t scale = 1, value = 0;
    for (char c : chunk) {
      value = value * 10 + (c - '0');
      scale *= 10;
    }
    r = (r * scale + value) % divisor;
  }
  return r;
}

// The answer of Iban$ from its five texts; "" for every invalid input.
std::string _iban(std::string country, std::string_view bankIn, std::string_view branchIn,
                  std::string_view dcIn, std::string_view accountIn) {
  if (country.empty()) {
    uint16_t mark = TmpMark(kTmpCurrent);
    country = MgOwned(DynStrGet(kSlotIdentity, kIdentLanguage));
    TmpMark(mark);
  }
  std::string bank = _padDigits(bankIn, kBankDigits);
  std::string branch = _padDigits(branchIn, kBranchDigits);
  if (bank.empty() || branch.empty()) {
    uint16_t mark = TmpMark(kTmpCurrent);
    std::string note = std::string(kBankIncident) + " " + std::string(bankIn) + "," + std::string(branchIn);
    ErrIncidentNote(kStatusDataError, MgTmpText(note), true);
    TmpMark(mark);
    return {};
  }
  std::string account = _padDigits(accountIn, kAccountDigits);
  if (account.empty()) return {};
  if (!dcIn.empty() && (dcIn.size() != kControlDigits || !_allDigits(dcIn))) return {};

  std::string first = "00" + bank + branch;
  std::string dc;
  dc += static_cast<char>('0' + MgCccDigit(StrPair{first.data(), static_cast<uint16_t>(first.size())}));
  dc += static_cast<char>('0' + MgCccDigit(StrPair{account.data(), static_cast<uint16_t>(account.size())}));
  if (!dcIn.empty() && dcIn != dc) return {};

  if (country.size() < kCountryLetters || !_isLetter(country[0]) || !_isLetter(country[1])) return {};
  std::string code(country.substr(0, kCountryLetters));
  std::transform(code.begin(), code.end(), code.begin(), _upper);
  std::string numeric;
  if (!_numericForm(bank + branch + dc + account + code + "00", &numeric)) return {};
  int64_t check = kIbanCheckBase - _modDigits(numeric, kIbanModulus);
  std::string digits{static_cast<char>('0' + check / 10), static_cast<char>('0' + check % 10)};
  if (country.size() > kCountryLetters && country.substr(kCountryLetters, 2) != digits) return {};
  return code + digits + "," + bank + "," + branch + "," + dc + "," + account;
}

}  // namespace

int MgCccDigit(StrPair tenDigits) {
  std::string_view s = StrView(tenDigits);
  if (s.size() != 10 || !_allDigits(s)) return -1;
  int sum = 0;
  for (size_t i = 0; i < s.size(); ++i) sum += kCccWeights[i] * (s[i] - '0');
  int r = sum % 11;
  return r < 2 ? r : 11 - r;
}

int64_t MgMod97(StrPair text, int64_t divisor) {
  if (divisor < 1 || divisor > kMgModMaxDivisor) return -1;
  std::string numeric;
  if (!_numericForm(StrView(text), &numeric)) return -1;
  return _modDigits(numeric, divisor);
}

// Iban$ (country or IBAN head, bank, branch, control digits, account).
Status MgIban(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(5, 5, kinds); s != kStatusOk) return s;
  std::string args[5];
  for (uint16_t n = 5; n >= 1; --n) {
    if (Status s = MgArgText(n, kinds, &args[n - 1]); s != kStatusOk) return s;
  }
  return MgPushText(_iban(args[0], args[1], args[2], args[3], args[4]));
}

// Mod (text [, divisor]): the remainder as a number.
Status MgMod(const FnArgKinds& kinds) {
  if (Status s = FnArgCheck(1, 2, kinds); s != kStatusOk) return s;
  const int64_t scale = VarPrecisScale();
  int64_t divisor = 0;
  if (Status s = MgArgNum(2, kinds, kIbanModulus * scale, &divisor); s != kStatusOk) return s;
  std::string text;
  if (Status s = MgArgText(1, kinds, &text); s != kStatusOk) return s;
  divisor /= scale;
  if (divisor < 0) divisor = -divisor;
  if (divisor == 0) return kStatusExpCalcError;
  if (divisor > kMgModMaxDivisor) return kStatusDataOutBound;
  int64_t r = MgMod97(StrPair{text.data(), static_cast<uint16_t>(text.size())}, divisor);
  if (r < 0) return kStatusSyntaxError;
  return ExpPushInt64(r);
}

}  // namespace mg

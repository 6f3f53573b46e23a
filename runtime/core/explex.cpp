// The lexer of expressions: preparing a text (blanks, macros, checks), cutting it into tokens
// at the operator characters, and the small list helpers built on the same scanning rules.
// Owns the kept lexed forms: prepared texts and their tokens, kept by text for reuse.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"

namespace rt {
namespace {


bool _isQuote(char c) { return c == '\'' || c == '"'; }

bool _isOpChar(char c) { return c != '\0' && std::strchr(kExpOperatorChars, c) != nullptr; }

// The position after a quoted part that opens at i (the end of the text when it never closes).
uint16_t _skipQuoted(const char* p, uint16_t len, uint16_t i) {
  char q = p[i];
  for (uint16_t j = static_cast<uint16_t>(i + 1); j < len; ++j) {
    if (p[j] == q) return static_cast<uint16_t>(j + 1);
  }
  return len;
}

// The position of the ")" that closes the "(" at open, nesting counted and quotes skipped;
// kNotFound when it never closes.
uint16_t _matchParen(const char* p, uint16_t len, uint16_t open) {
  int depth = 0;
  uint16_t i = open;
  while (i < len) {
    char c = p[i];
    if (_isQuote(c)) {
      i = _skipQuoted(p, len, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
    ++i;
  }
  return kNotFound;
}

// The first operator character at or after i outside quotes; len when none.
uint16_t _findOpChar(const char* p, uint16_t len, uint16_t i) {
  while (i < len) {
    char c = p[i];
    if (_isQuote(c)) {
      i = _skipQuoted(p, len, i);
      continue;
    }
    if (_isOpChar(c)) return i;
    ++i;
  }
  return len;
}

// The text joined from parts; the status pair of the first failing part.
StrPair _concat(std::initializer_list<StrPair> parts) {
  uint32_t total = 0;
  for (StrPair part : parts) {
    if (StrIsStatus(part)) return part;
    total += part.len;
  }
  if (total > 0xFFFF) return StrPair{nullptr, kStatusStringTooLong};
  StrPair out = TmpAlloc(static_cast<uint16_t>(total), 255);
  if (StrIsStatus(out)) return out;
  char* at = const_cast<char*>(out.ptr);
  for (StrPair part : parts) {
    if (part.len != 0) std::memmove(at, part.ptr, part.len);
    at += part.len;
  }
  return out;
}

// A copy of text without the blanks that stand outside quoted parts.
StrPair _removeBlanks(StrPair text) {
  StrPair out = TmpAlloc(text.len, 255);
  if (StrIsStatus(out)) return out;
  char* dst = const_cast<char*>(out.ptr);
  uint16_t n = 0;
  uint16_t i = 0;
  while (i < text.len) {
    char c = text.ptr[i];
    if (_isQuote(c)) {
      uint16_t end = _skipQuoted(text.ptr, text.len, i);
      std::memmove(dst + n, text.ptr + i, static_cast<size_t>(end - i));
      n = static_cast<uint16_t>(n + (end - i));
      i = end;
      continue;
    }
    if (c != ' ') dst[n++] = c;
    ++i;
  }
  // Give the unused tail back: the copy is the top entry, so it can be claimed again shorter.
  uint16_t mark = TmpMark(kTmpCurrent);
  TmpMark(static_cast<uint16_t>(mark - 1));
  return TmpPush(StrPair{dst, n});
}

// Replaces every occurrence of macro(arg) by the template with arg written for its "%s".
StrPair _expandMacro(StrPair text, StrPair macro, StrPair before, StrPair after) {
  for (;;) {
    uint16_t at = StrFind(text, macro, kQuoteSkip);
    if (at == kNotFound) return text;
    uint16_t open = static_cast<uint16_t>(at + macro.len - 1);
    uint16_t close = _matchParen(text.ptr, text.len, open);
    // An unclosed macro is left for the parenthesis check to report.
    if (close == kNotFound) return text;
    StrPair arg{text.ptr + open + 1, static_cast<uint16_t>(close - open - 1)};
    StrPair head{text.ptr, at};
    StrPair tail{text.ptr + close + 1, static_cast<uint16_t>(text.len - close - 1)};
    text = _concat({head, before, arg, after, tail});
    if (StrIsStatus(text)) return text;
  }
}

// The operator code of an operator text: its place in kExpOperators (0 for any other text),
// found in one step.
uint16_t _lookupOp(StrPair op) {
  static const std::unordered_map<std::string_view, uint16_t> kCodes = [] {
    std::unordered_map<std::string_view, uint16_t> codes;
    std::string_view list(kExpOperators);
    for (uint16_t code = 1; code <= kExpOpCount; ++code) {
      size_t comma = list.find(',');
      codes.emplace(list.substr(0, comma), code);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return codes;
  }();
  auto hit = kCodes.find(StrView(op));
  return hit == kCodes.end() ? 0 : hit->second;
}

// Kind of a token by its characters: the first found of the two quotes, "$", "#", "{" and "("
// decides; with none, a first byte below 'A' makes a number, anything else a variable.
uint16_t _tokenKind(StrPair token) {
  static constexpr char kOrder[] = "'\"$#{(";
  static constexpr uint16_t kKinds[] = {1, 1, 3, 6, 8, 16};
  // One pass notes which of the six characters occur; the first of them in kOrder decides.
  bool present[6] = {};
  for (uint16_t j = 0; j < token.len; ++j) {
    const void* at = std::memchr(kOrder, token.ptr[j], 6);
    if (at != nullptr && token.ptr[j] != '\0') present[static_cast<const char*>(at) - kOrder] = true;
  }
  for (uint16_t i = 0; i < 6; ++i) {
    if (!present[i]) continue;
    uint16_t kind = kKinds[i];
    if (kind == kExpKindField && gCoreDoors.expFieldRead != nullptr) {
      char type = 0;
      if (gCoreDoors.expFieldRead(token, &type, nullptr) == kStatusOk && type != 0 &&
          std::strchr("ABCDF", type) != nullptr) {
        kind |= kExpKindString;
      }
    }
    return kind;
  }
  if (token.len == 0) return kExpKindNumber;
  return static_cast<uint8_t>(token.ptr[0]) < 'A' ? kExpKindNumber : kExpKindVariable;
}

}  // namespace

StrPair ExpTokenText(const ExpLexState& state) {
  if (state.text == nullptr) return kStrEmpty;
  return StrPair{state.text + state.tokStart, state.tokLen};
}

StrPair ExpArgsText(const ExpLexState& state) {
  if (state.text == nullptr || !(state.kind & (kExpKindUserCall | kExpKindFunction | kExpKindGroup))) {
    return kStrEmpty;
  }
  return StrPair{state.text + state.tokStart + state.tokLen + 1, state.argSpan};
}

// Preparation --------------------------------------------------------------------------------

Status ExpCheckText(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  const char* p = text.ptr;
  uint16_t len = text.len;
  int open = 0;
  int close = 0;
  uint16_t i = 0;
  while (i < len) {
    char c = p[i];
    if (_isQuote(c)) {
      i = _skipQuoted(p, len, i);
      continue;
    }
    if (c == '(') ++open;
    if (c == ')') ++close;
    if (c == ' ') {
      // A run of blanks may only stand next to an operator character, so that two operands
      // are never silently run together ("A B").
      uint16_t end = i;
      while (end < len && p[end] == ' ') ++end;
      bool before = i > 0 && _isOpChar(p[i - 1]);
      bool after = end < len && _isOpChar(p[end]);
      if (!before && !after) {
        return ErrIncidentNote(kStatusSyntaxError, StrPair{p + i, static_cast<uint16_t>(len - i)}, true);
      }
      i = end;
      continue;
    }
    ++i;
  }
  if (open != close) return ErrIncidentNote(kStatusLoopFailure, text, true);
  return kStatusOk;
}

StrPair ExpMacroExpand(StrPair text) {
  if (StrIsStatus(text)) return text;
  text = _expandMacro(text, _lit("_ACCEPT#("), _lit("FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);"),
                      _lit(");'FIT'))"));
  return _expandMacro(text, _lit("_ACCEPT$("), _lit("FN$TRIM(FN$PARM(_$(.envvar;.dialog);"),
                      _lit(");'FIT')"));
}

ExpLexState ExpLexStart(StrPair text) {
  ExpLexState s{};
  s.text = "";
  if (StrIsStatus(text)) {
    s.status = StrStatus(text);
    return s;
  }
  // The prepared text is always a copy of our own: the caller's text may live in a string slot,
  // which moves whenever an assignment or a call changes any slot.
  StrPair prepared = _removeBlanks(text);
  const char* unexpanded = prepared.ptr;
  if (!StrIsStatus(prepared)) prepared = ExpMacroExpand(prepared);
  if (StrIsStatus(prepared)) {
    s.status = StrStatus(prepared);
    return s;
  }
  s.text = prepared.ptr;
  s.length = prepared.len;
  s.status = ExpCheckText(text);
  // Without a macro the prepared text is the checked one less its blanks, which passes too.
  if (s.status == kStatusOk && prepared.ptr != unexpanded) s.status = ExpCheckText(prepared);
  return s;
}

// Tokens ---------------------------------------------------------------------------------------
// Preparing a text and cutting it into tokens give the same result every time for the same
// text, except for what a token depends on outside it: a call's function code (the function
// list, string slot 0) and a field reference's kind (the dictionary). So a text that prepares
// without fault is kept with its tokens, lexed once per position; a call's code is read again
// when slot 0 has moved, and a field reference is lexed afresh every time.

// A token lexed at one position of a kept text; positions are those of the whole kept text.
struct ExpKeptToken {
  bool lexed;             // false until the position is first lexed
  bool afresh;            // a field reference: lexed anew every time
  uint32_t fnGeneration;  // slot 0's generation a call's code was read at
  uint16_t op, kind, tokLen, next, argSpan, prec, fnCode, opStart;
  Status status;
  ExpTokenMemo memo;      // emptied whenever the token is lexed again
};

struct ExpKept {
  std::string text;                  // the prepared text
  std::vector<ExpKeptToken> tokens;  // by position, one more than the text's length
  ExpKeptForm compiled{};            // its compiled form, made by the evaluator
};

ExpKeptForm& ExpKeptFormOf(ExpKept& kept) { return kept.compiled; }

namespace {

// The token at s.next, lexed from the text itself.
ExpLexState _lexPlain(ExpLexState s) {
  s.memo = nullptr;
  const char* p = s.text;
  const uint16_t len = s.length;
  uint16_t pos = s.next > len ? len : s.next;
  s.status = kStatusOk;
  s.op = kExpOpNone;
  s.prec = 0;
  s.argSpan = 0;
  s.fnCode = 0;
  s.valued = false;
  s.tokStart = pos;

  uint16_t i = _findOpChar(p, len, pos);
  s.tokLen = static_cast<uint16_t>(i - pos);
  StrPair token{p + pos, s.tokLen};
  uint16_t callKind = 0;
  if (i < len && p[i] == '(') {
    if (s.tokLen == 0) {
      callKind = kExpKindGroup;
    } else {
      s.fnCode = FnCode(token);
      callKind = s.fnCode != 0 ? kExpKindFunction : kExpKindUserCall;
    }
    uint16_t close = _matchParen(p, len, i);
    if (close == kNotFound) {
      s.argSpan = static_cast<uint16_t>(len - i - 1);
      s.kind = callKind;
      s.opStart = s.next = len;
      s.status = kStatusLoopFailure;
      return s;
    }
    s.argSpan = static_cast<uint16_t>(close - i - 1);
    uint16_t after = static_cast<uint16_t>(close + 1);
    i = _findOpChar(p, len, after);
    // Text glued to a closing parenthesis ("A(1)B") would be dropped unseen; refuse it instead.
    if (i != after) {
      s.kind = callKind;
      s.opStart = s.next = len;
      s.status = kStatusSyntaxError;
      return s;
    }
  }
  s.kind = callKind == kExpKindGroup ? kExpKindGroup : static_cast<uint16_t>(_tokenKind(token) | callKind);
  s.opStart = i;
  if (i >= len) {
    s.next = len;
  } else if (p[i] == ';' || p[i] == ',') {
    s.next = static_cast<uint16_t>(i + 1);
  } else {
    uint16_t opLen = 1;
    if (i + 1 < len && p[i + 1] != '\0' && std::strchr("=><&@|", p[i + 1]) != nullptr) opLen = 2;
    s.op = _lookupOp(StrPair{p + i, opLen});
    s.prec = kExpOpPrec[s.op];
    s.next = static_cast<uint16_t>(i + opLen);
  }
  return s;
}

// Kept lexed forms -------------------------------------------------------------------------

struct KeptHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The kept texts by the text as written. When it is full it is emptied and fills again; a text
// being evaluated is held by its evaluation too, so emptying never pulls one from under it.
std::unordered_map<std::string, std::shared_ptr<ExpKept>, KeptHash, std::equal_to<>> gKept;
size_t gKeptBytes = 0;  // what the kept texts and their tokens take, roughly
// The kept texts being evaluated, innermost last: the tokens of an argument list or a part of
// such a text are found in the text it lies in.
std::vector<std::shared_ptr<ExpKept>> gKeptActive;

bool _keptCall(const ExpKeptToken& t) { return (t.kind & (kExpKindUserCall | kExpKindFunction)) != 0; }

// The active kept text that holds the span, when the span ends where a token scan of the whole
// text stops by itself (its end, a closing parenthesis or a separator); null otherwise.
ExpKept* _keptFor(const char* text, uint16_t length) {
  auto at = reinterpret_cast<uintptr_t>(text);
  for (auto it = gKeptActive.rbegin(); it != gKeptActive.rend(); ++it) {
    ExpKept* k = it->get();
    auto begin = reinterpret_cast<uintptr_t>(k->text.data());
    if (at < begin || at + length > begin + k->text.size()) continue;
    size_t end = (at - begin) + length;
    if (end == k->text.size()) return k;
    char c = k->text[end];
    return c == ')' || c == ';' || c == ',' ? k : nullptr;
  }
  return nullptr;
}

ExpLexState _lexKept(ExpKept& k, const ExpLexState& s) {
  const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.text) - reinterpret_cast<uintptr_t>(k.text.data()));
  const uint16_t pos = s.next > s.length ? s.length : s.next;
  const uint32_t end = base + s.length;
  ExpKeptToken& t = k.tokens[base + pos];
  if (!t.lexed || (_keptCall(t) && t.fnGeneration != DynStrGeneration(kSlotIdentity))) {
    ExpLexState whole{};
    whole.text = k.text.data();
    whole.length = static_cast<uint16_t>(k.text.size());
    whole.next = static_cast<uint16_t>(base + pos);
    const uint32_t generation = DynStrGeneration(kSlotIdentity);
    whole = _lexPlain(whole);
    t = ExpKeptToken{true, (whole.kind & kExpKindField) != 0, generation, whole.op, whole.kind, whole.tokLen, whole.next,
                 whole.argSpan, whole.prec, whole.fnCode, whole.opStart, whole.status, ExpTokenMemo{VarFound{0, kVarNoIndex, 0, 0}, -1, 0}};
  }
  // A token that reaches past the span would read differently inside it.
  if (t.afresh || t.opStart > end) return _lexPlain(s);
  // Every field is set here from the kept token rather than over a copy of s: this runs for
  // each token of each evaluation, and a state patched field by field and then copied whole
  // costs more than the lexing it saves.
  const bool last = t.opStart == end;  // the span ends after the token: no operator follows
  ExpLexState r;
  r.text = s.text;
  r.length = s.length;
  r.op = last ? static_cast<uint16_t>(kExpOpNone) : t.op;
  r.kind = t.kind;
  r.tokStart = pos;
  r.tokLen = t.tokLen;
  r.next = last ? s.length : static_cast<uint16_t>(t.next - base);
  r.argSpan = t.argSpan;
  r.prec = last ? uint16_t{0} : t.prec;
  r.fnCode = t.fnCode;
  r.status = t.status;
  r.opStart = static_cast<uint16_t>(t.opStart - base);
  r.valued = false;
  r.memo = &t.memo;
  r.kept = &k;
  return r;
}

}  // namespace

ExpLexState ExpLexNext(ExpLexState s) {
  if (s.status >= kStatusFatal) return s;
  // A state made from another of the same text carries the kept form found for it.
  if (s.kept != nullptr) return _lexKept(*s.kept, s);
  if (!gKeptActive.empty()) {
    if (ExpKept* k = _keptFor(s.text, s.length)) return _lexKept(*k, s);
  }
  return _lexPlain(s);
}

ExpLexState ExpLexKept(StrPair text) {
  if (StrIsStatus(text) || text.len > kExpKeptMaxLength) return ExpLexStart(text);
  auto hit = gKept.find(StrView(text));
  if (hit == gKept.end()) {
    uint16_t mark = TmpMark(kTmpCurrent);
    ExpLexState s = ExpLexStart(text);
    // A text that fails its checks is prepared again every time, so that its incidents are
    // noted every time.
    if (s.status != kStatusOk) return s;
    auto kept = std::make_shared<ExpKept>();
    kept->text.assign(s.text, s.length);
    kept->tokens.resize(static_cast<size_t>(s.length) + 1);
    TmpMark(mark);
    const size_t bytes = text.len + kept->text.size() + kept->tokens.size() * sizeof(ExpKeptToken);
    if (gKept.size() >= kExpKeptTexts || gKeptBytes + bytes > kExpKeptBytes) {
      gKept.clear();
      gKeptBytes = 0;
    }
    gKeptBytes += bytes;
    hit = gKept.emplace(std::string(StrView(text)), std::move(kept)).first;
  }
  gKeptActive.push_back(hit->second);
  ExpLexState s{};
  s.text = hit->second->text.data();
  s.length = static_cast<uint16_t>(hit->second->text.size());
  s.kept = hit->second.get();
  return s;
}

ExpKeptRef ExpKeptFind(StrPair text) {
  if (StrIsStatus(text)) return nullptr;
  auto hit = gKept.find(StrView(text));
  return hit == gKept.end() ? nullptr : hit->second;
}

ExpLexState ExpLexFrom(const ExpKeptRef& kept) {
  gKeptActive.push_back(kept);
  ExpLexState s{};
  s.text = kept->text.data();
  s.length = static_cast<uint16_t>(kept->text.size());
  s.kept = kept.get();
  return s;
}

uint16_t ExpKeptDepth() { return static_cast<uint16_t>(gKeptActive.size()); }

void ExpKeptRelease(uint16_t depth) {
  while (gKeptActive.size() > depth) gKeptActive.pop_back();
}

void ExpKeptClear() {
  gKept.clear();
  gKeptBytes = 0;
  gKeptActive.clear();
}

ExpLexState ExpLexFirst(StrPair text) { return ExpLexNext(ExpLexStart(text)); }

StrPair ExpFirstOperand(StrPair text, uint16_t start) {
  if (StrIsStatus(text)) return text;
  if (start >= text.len) return kStrEmpty;
  ExpLexState s{};
  s.text = text.ptr;
  s.length = text.len;
  s.next = start;
  s = ExpLexNext(s);
  uint16_t end = s.op != kExpOpNone ? s.next : s.opStart;
  if (end > text.len) end = text.len;
  return StrPair{text.ptr + start, static_cast<uint16_t>(end - start)};
}

StrPair ExpSkipArgs(StrPair text, uint16_t n) {
  if (StrIsStatus(text) || n == 0) return kStrEmpty;
  const char* p = text.ptr;
  uint16_t len = text.len;
  uint16_t item = 1;
  uint16_t start = 0;
  int depth = 0;
  uint16_t i = 0;
  while (i < len) {
    char c = p[i];
    if (_isQuote(c)) {
      i = _skipQuoted(p, len, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (depth == 0 && (c == ';' || c == ',')) {
      if (item == n) return StrPair{p + start, static_cast<uint16_t>(i - start)};
      ++item;
      start = static_cast<uint16_t>(i + 1);
    }
    ++i;
  }
  if (item == n) return StrPair{p + start, static_cast<uint16_t>(len - start)};
  return kStrEmpty;
}

}  // namespace rt

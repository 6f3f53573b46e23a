// Text functions over counted strings: making pairs, searching, separated lists, parameter
// texts, trimming and conversion, comparing, and raw arrays. No state of its own: results are
// sub-pairs of the arguments or entries of the temporary-string stack (mem.h).
#pragma once
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/core/mem.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Shared rules of every function below:
// - a status pair given as a text comes out unchanged (or as its status); searches answer
//   kNotFound for it, StrListFind 0;
// - quote flag 0 skips parts enclosed in apostrophes or double quotes (an unclosed quote
//   hides the rest of the text), flag 1 searches plainly; a NUL separator is always plain;
// - list items are 1-based, item 0 and items past the count are the empty text;
// - texts that are unchanged come back as sub-pairs, built texts as temporaries.

inline constexpr uint16_t kQuoteSkip = 0;   // search outside quoted parts
inline constexpr uint16_t kQuotePlain = 1;  // search every byte
inline constexpr uint32_t kNotFound2 = 0xFFFFFFFF;  // (offset, length) answers: not found in both halves

// Packed (offset, length) answers of StrListItemPos, StrParamFind and StrSpanFind.
inline constexpr uint16_t StrPosOffset(uint32_t pos) { return static_cast<uint16_t>(pos & 0xFFFF); }
inline constexpr uint16_t StrPosLength(uint32_t pos) { return static_cast<uint16_t>(pos >> 16); }

// Making, testing and copying ---------------------------------------------------

StrPair StrFromText(const char* text);  // 163 for null, 146 when longer than 65535 bytes
StrPair StrMake(const char* ptr, uint16_t length);
uint16_t StrStatus(StrPair s);  // 0 for a text; a status pair's status, 0xFFFF for status 0
StrPair StrOrDefault(StrPair a, StrPair b);
int16_t NumOrDefault(int16_t value, int16_t def);
StrPair StrCopy(StrPair text);
StrPair StrConcat(StrPair a, StrPair b);
StrPair StrJoin(StrPair a, StrPair sep, StrPair b);
StrPair StrKeyValue(StrPair key, StrPair value);
StrPair StrFromChar(char byte);
StrPair StrRepeat(StrPair text, uint16_t n);
StrPair StrMid(StrPair text, int32_t start, uint16_t length);  // length 0xFFFF: to the end
StrPair StrOverwrite(StrPair text, int32_t at, StrPair part);
// dest is writable memory owned by the caller (a TmpAlloc entry, a buffer); its pair is const
// only because every pair is. Nothing is written past dest's length or at an offset past it.
Status StrWriteAt(StrPair dest, int32_t offset, StrPair src);
Status MemWriteAt(void* dest, uint16_t destLength, int32_t offset, const void* src, uint16_t srcLength);
// Copies text into buffer at offset and answers (buffer, offset + length); the status pair
// 168 and nothing written when it does not fit capacity.
StrPair StrAppendAt(StrPair text, char* buffer, uint16_t capacity, uint16_t offset);
// A temporary NUL-terminated copy for platform calls; "" for a status pair, a full stack or a
// text of 65535 bytes (its NUL would not fit an entry).
const char* StrToText(StrPair text);

// One argument of StrFormat, typed so that a placeholder of the wrong kind is caught.
struct StrFmtArg {
  enum class Kind : uint8_t { kText, kInt, kUnsigned, kChar };
  Kind kind;
  StrPair text;
  int64_t num;  // kInt and kChar; kUnsigned keeps the bits

  StrFmtArg(StrPair t) : kind(Kind::kText), text(t), num(0) {}  // NOLINT: implicit by design
  StrFmtArg(const char* t);                                     // a C text; null prints as empty
  StrFmtArg(char c) : kind(Kind::kChar), text(kStrEmpty), num(static_cast<uint8_t>(c)) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char>)
  StrFmtArg(T v) : kind(Kind::kInt), text(kStrEmpty), num(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  StrFmtArg(T v) : kind(Kind::kUnsigned), text(kStrEmpty), num(static_cast<int64_t>(static_cast<uint64_t>(v))) {}
};

// The runtime's own bounded formatter: %s (a pair; a status pair prints empty), %c, %i, %d,
// %u, %x, %% with the flags '-' and '0', a width and a precision. A result longer than
// max, a placeholder without an argument of its kind or any other conversion gives the status
// pair 146, recorded under the format-strings module.
StrPair StrFormat(uint16_t max, StrPair format, std::initializer_list<StrFmtArg> args);

// Searching ---------------------------------------------------------------------

uint16_t StrFindChar(StrPair text, char byte, uint16_t flag);
uint16_t StrFindAny(StrPair text, StrPair set, uint16_t flag);
uint16_t StrFind(StrPair text, StrPair sub, uint16_t flag);
uint16_t StrFindCharFrom(StrPair text, uint16_t start, char byte, uint16_t flag);
uint16_t StrFindAnyFrom(StrPair text, uint16_t start, StrPair set, uint16_t flag);
uint16_t StrFindCharUnquoted(StrPair text, uint16_t start, char byte);
uint16_t MemFindCharFrom(StrPair text, uint16_t start, char byte);
uint16_t StrFindLastChar(StrPair text, char byte, uint16_t flag);
uint16_t StrFindLastAny(StrPair text, StrPair set, uint16_t flag);
inline constexpr uint16_t kFindAnyOf = 0, kFindByte = 1, kFindSub = 2;  // StrFindLast kinds
uint16_t StrFindLast(StrPair text, StrPair what, uint16_t flag, uint16_t kind);
uint16_t StrFindNul(StrPair text);
uint16_t StrCountOf(StrPair text, StrPair sub, uint16_t flag);
StrPair StrBracketed(StrPair text, char open, uint16_t flag);
uint32_t StrSpanFind(StrPair text, uint16_t flag, char c, char d);  // 0xFFFF when none
char StrCloser(char open);  // '[' ']', '(' ')', '{' '}', '<' '>'; any other byte closes itself
bool StrIsEnclosed(StrPair text, char open);
StrPair StrEnclose(StrPair text, char open);
StrPair StrQuote(StrPair text, char quote);
StrPair StrUnquote(StrPair text);

// Lists -------------------------------------------------------------------------

// A last byte equal to sep counts one, plus one per item-and-separator piece walked.
uint16_t StrListCount(StrPair list, char sep);
StrPair StrListItem(StrPair list, char sep, uint16_t n);
uint32_t StrListItemPos(StrPair list, char sep, uint16_t n);  // kNotFound2 for an absent item
uint16_t StrListSepPos(StrPair list, char sep);
StrPair StrListNext(StrPair list, char sep);
uint16_t StrListFind(StrPair list, StrPair value, char sep);
int16_t StrListItemInt(StrPair list, char sep, uint16_t n);
uint16_t StrListItemWidth(StrPair list, char sep, bool shortest);
// n > 0 replaces item n (padding with separators), 0 appends, < 0 deletes item -n.
Status StrListReplace(StrPair list, StrPair item, char sep, int32_t n);  // result on the stack top
StrPair StrListReplaceText(StrPair list, StrPair item, char sep, int32_t n);
inline constexpr uint16_t kMergeFromEmpty = 1;  // StrListMerge mode bit 0: start from nothing
inline constexpr uint16_t kMergePresent = 2;    // mode bit 1: take items present in listA
StrPair StrListMerge(StrPair listA, char sepA, StrPair listB, char sepB, uint16_t mode, char joinSep);
StrPair StrListUnion(StrPair listA, char sepA, StrPair listB, char sepB);
StrPair StrListMinus(StrPair listA, char sepA, StrPair listB, char sepB);
// Arrays of pairs on the temporary-string stack. Stack entries are only 4-byte aligned, so the
// array is opaque bytes read and written through StrArrayGet/StrArraySet.
void* StrListToArray(StrPair list, char sep, uint16_t* count);  // null when the stack is full
void* StrArrayAlloc(uint16_t n);
void StrArraySet(uint16_t count, void* array, uint16_t i, StrPair pair);  // i 0-based
StrPair StrArrayGet(uint16_t count, const void* array, uint16_t n);      // n 1-based
bool StrRangeHas(StrPair range, int64_t number);
uint16_t StrRangeListFind(StrPair list, int64_t number);

// Parameter texts ---------------------------------------------------------------

inline constexpr uint16_t kParamUnquote = 1;    // StrParamValue: StrUnquote the value
inline constexpr uint16_t kParamNormalize = 3;  // StrParamValue: StrNormalize the value
inline constexpr uint16_t kParamNulSep = 4;     // NUL-separated parameter text
uint32_t StrParamFind(StrPair text, StrPair key, uint16_t flags);
StrPair StrParamValue(StrPair text, StrPair key, uint16_t flags);
StrPair StrParamValueNorm(StrPair text, StrPair key);
uint16_t StrParamPush(StrPair text, StrPair key);  // 0, or 0xFFFF when the key is absent

// Trimming, case, conversion and replacement ---------------------------------------

inline constexpr uint16_t kTrimLeading = 1, kTrimTrailing = 2, kTrimBoth = 3;
StrPair StrTrim(StrPair text, uint16_t flags);
StrPair StrTrimChars(StrPair text, uint16_t flags, StrPair set);
StrPair StrNormalize(StrPair text);
StrPair StrCase(StrPair text, uint16_t upper);  // 1 upper, anything else lower
// Names are matched upper-cased in ASCII only (a-z): true when that changed the text.
bool StrAsciiUpper(std::string& text);
StrPair StrKeepChars(StrPair text, StrPair set);
bool StrOnlyChars(StrPair text, StrPair set);
StrPair StrTranslate(StrPair text, StrPair from, StrPair to);
StrPair StrTranslateSeq(StrPair text, StrPair sequences, StrPair chars);
// With flag 0 a one-byte old that is a quote byte is found everywhere except inside a part
// enclosed in the other quote byte; any other old is searched like StrFind.
StrPair StrReplaceAll(StrPair text, StrPair oldText, StrPair newText, uint16_t flag);
// The same result left on the stack top; 145 (146 when too long) with 160 recorded under
// the string-concatenation module when it cannot be reserved.
Status StrReplaceAllPush(StrPair text, StrPair oldText, StrPair newText, uint16_t flag);
StrPair StrSqueezeChar(StrPair text, char byte, uint16_t flag);
bool StrIsYesWord(StrPair text);
// 1 for a yes-word, else the leading signed decimal integer, clamped to -32768..32767.
int16_t StrToInt(StrPair text);

// Comparing -----------------------------------------------------------------------

inline constexpr int16_t kCompareNull = 159;  // MemCompare/StrCompare: a null pointer
int16_t MemCompare(const void* a, const void* b, uint16_t n);
int16_t StrCompare(StrPair a, StrPair b);
inline constexpr uint16_t kOpEq = 1, kOpGt = 2, kOpGe = 3, kOpLt = 4, kOpLe = 5;
bool StrCompareOp(StrPair a, StrPair b, uint16_t op);  // false when either is a status pair
StrPair StrPickByCompare(StrPair a, StrPair b, uint16_t op);
int16_t NumMax(int16_t a, int16_t b);
int16_t NumMin(int16_t a, int16_t b);

// Raw memory and arrays ---------------------------------------------------------------

uint16_t MemFindElement(const void* array, uint16_t count, const void* value, uint16_t size);
uint16_t MemFindZero16(const void* array, uint16_t count);
uint16_t MemFindZero32(const void* array, uint16_t count);
uint16_t MemArrayCheck(const void* array, uint32_t byteSize, uint16_t index, uint16_t elementSize);
uint16_t MemArrayGet16(const void* array, uint32_t byteSize, uint16_t index);
void MemArrayPut16(void* array, uint32_t byteSize, uint16_t index, uint16_t value);
StrPair MemArrayGetPair(const void* array, uint32_t byteSize, uint16_t index);
StrPair SortRecords(const void* data, uint16_t recordSize, uint16_t count);

// Writes data into buffer at offset (0xFFFF: at its used length) and answers the written part;
// past the capacity the buffer fails for good with 153 and every put answers "".
StrPair StrBufPut(StrBuf& buffer, StrPair data, uint16_t offset);

}  // namespace rt

// Behaviours of the text functions: pairs, searches, lists, parameter texts, conversion,
// comparing, raw arrays, and the temporary-string stack discipline they all keep.
#include "runtime/core/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/err.h"
#include "runtime/core/mem.h"

using namespace rt;
using namespace std::string_view_literals;

namespace {

// The pair points at the caller's bytes without copying them, so they must outlive it. A plain
// literal ends at its first NUL; texts with a NUL inside need the sv suffix to keep their full
// length.
StrPair P(std::string_view s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
// A status pair has a null pointer and carries the status in the length field.
StrPair Bad(Status s) { return StrPair{nullptr, s}; }

// A pair as a comparable text; a status pair shows as <status>.
std::string S(StrPair p) {
  // The pointer decides, not the length: an empty text has a pointer and shows as "", while a null
  // pair of length 0 shows as "<0>".
  if (p.ptr == nullptr) return "<" + std::to_string(p.len) + ">";
  return std::string(p.ptr, p.len);
}

// Tells a view into the source from a copy. An empty part lying exactly at the end of the whole
// still counts as inside.
bool Within(StrPair part, StrPair whole) {
  return part.ptr >= whole.ptr && part.ptr + part.len <= whole.ptr + whole.len;
}

// The runtime memory is created by the first test that needs it and then shared. Each test notes
// the height of the temporary stack at its start and releases everything above it at its end, so
// results may be left on the stack freely.
class StrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The limits have to be given before MemInit, and both steps are skipped once the memory
    // exists.
    if (!MemCreated()) {
      MemSetLimits(512, kMemKeep);
      ASSERT_EQ(MemInit(), kStatusOk);
    }
    mark_ = TmpMark(kTmpCurrent);
    // Puts the error record in a known state, so that an error left by an earlier test is not
    // taken for one of this test.
    ErrSet(2, 0, 0, 0);
  }
  void TearDown() override { TmpMark(mark_); }
  // Entries pushed since SetUp. Zero after a call shows that the function returned a view or
  // released its work.
  uint16_t Live() const { return static_cast<uint16_t>(TmpMark(kTmpCurrent) - mark_); }
  // Fills every entry of the stack; TearDown releases them.
  void FillStack() {
    // TmpPush answers with a status pair once no entry is left, which ends the loop.
    while (!StrIsStatus(TmpPush(kStrEmpty))) {
    }
  }
  uint16_t mark_ = 0;
};

// A result of any function against the text it should be, for tables of mixed functions.
struct Expect {
  // The calls run while the table is being built, so all their results are alive on the stack
  // together before the first one is compared.
  const char* what;
  StrPair got;
  std::string want;
};

void CheckAll(const std::vector<Expect>& cases) {
  for (const Expect& c : cases) EXPECT_EQ(S(c.got), c.want) << c.what;
}

// Making and copying ---------------------------------------------------------------

TEST_F(StrTest, FromTextRefusesNullAndOverlongTexts) {
  EXPECT_EQ(S(StrFromText("abc")), "abc");
  EXPECT_EQ(S(StrFromText(nullptr)), "<163>");
  std::string exact(65535, 'a');
  // 65535 is the greatest length a 16-bit field can hold, so this text is still accepted whole.
  EXPECT_EQ(StrFromText(exact.c_str()).len, 65535);
  // 70000 bytes must not come back as a 4464-byte text.
  std::string longText(70000, 'a');
  EXPECT_EQ(S(StrFromText(longText.c_str())), "<146>");
}

// A text has status 0 even when empty. A null pair of length 0 answers 0xFFFF, so that it cannot
// pass for success. The default replaces an empty text or such a null pair, but a real status is
// kept and goes on to the caller.
TEST_F(StrTest, StatusAndDefaults) {
  EXPECT_EQ(StrStatus(P("x")), 0);
  EXPECT_EQ(StrStatus(P("")), 0);
  EXPECT_EQ(StrStatus(Bad(145)), 145);
  EXPECT_EQ(StrStatus(Bad(0)), 0xFFFF);
  EXPECT_EQ(S(StrOrDefault(P(""), P("b"))), "b");
  EXPECT_EQ(S(StrOrDefault(P("a"), P("b"))), "a");
  EXPECT_EQ(S(StrOrDefault(Bad(145), P("b"))), "<145>");
  EXPECT_EQ(S(StrOrDefault(Bad(0), P("b"))), "b");
  EXPECT_EQ(NumOrDefault(0, 7), 7);
  EXPECT_EQ(NumOrDefault(-3, 7), -3);
}

// StrJoin writes the separator only between two non-empty sides, whereas StrKeyValue refuses an
// empty side. The overlong rows ask for 3 * 30000 = 90000 and 40000 + 30000 = 70000 bytes, both
// above the 65535 limit.
TEST_F(StrTest, BuildingFunctions) {
  CheckAll({
      {"copy", StrCopy(P("ab\0c"sv)), std::string("ab\0c"sv)},
      {"concat", StrConcat(P("ab"), P("cd")), "abcd"},
      {"join both", StrJoin(P("a"), P(", "), P("b")), "a, b"},
      {"join empty a", StrJoin(P(""), P(","), P("b")), "b"},
      {"join empty b", StrJoin(P("a"), P(","), P("")), "a"},
      {"key value", StrKeyValue(P("HOST"), P("srv")), "HOST=srv"},
      {"key empty", StrKeyValue(P(""), P("srv")), "<163>"},
      {"value empty", StrKeyValue(P("HOST"), P("")), "<163>"},
      {"char", StrFromChar('\xFF'), "\xFF"},
      {"repeat", StrRepeat(P("ab"), 3), "ababab"},
      {"repeat 0", StrRepeat(P("ab"), 0), ""},
      {"repeat too long", StrRepeat(P("abc"), 30000), "<146>"},
      {"concat too long", StrConcat(StrRepeat(P("a"), 40000), StrRepeat(P("b"), 30000)), "<146>"},
      {"enclose", StrEnclose(P("x"), '('), "(x)"},
  });
}

// A status given in any text argument comes out as the result, so a chain of calls can be checked
// once at its end: the 145 put into the innermost call of the "chain" row survives three
// functions.
TEST_F(StrTest, StatusPairsPassThrough) {
  CheckAll({
      {"copy", StrCopy(Bad(150)), "<150>"},
      {"concat right", StrConcat(P("a"), Bad(150)), "<150>"},
      {"join sep", StrJoin(P("a"), Bad(151), P("b")), "<151>"},
      {"mid", StrMid(Bad(150), 1, 2), "<150>"},
      {"item", StrListItem(Bad(150), ',', 1), "<150>"},
      {"trim", StrTrim(Bad(150), kTrimBoth), "<150>"},
      {"normalize", StrNormalize(Bad(150)), "<150>"},
      {"chain", StrParamValue(StrTrim(StrListItem(Bad(145), ',', 1), kTrimBoth), P("K"), 0), "<145>"},
      {"replace", StrReplaceAll(P("abc"), Bad(150), P("x"), 0), "<150>"},
      {"list replace", StrListReplaceText(Bad(150), P("x"), ',', 1), "<150>"},
      {"merge", StrListUnion(P("a"), ',', Bad(150), ','), "<150>"},
      {"format", StrFormat(10, Bad(150), {1}), "<150>"},
  });
  // Functions that answer a position or a count have no room for a status and report "not found"
  // or 0. Those that return a status hand the given one back.
  EXPECT_EQ(StrFindChar(Bad(150), 'a', kQuotePlain), kNotFound);
  EXPECT_EQ(StrFind(Bad(150), P("a"), kQuotePlain), kNotFound);
  EXPECT_EQ(StrListFind(Bad(150), P("a"), ','), 0);
  EXPECT_EQ(StrListCount(Bad(150), ','), 0);
  EXPECT_EQ(StrListReplace(Bad(150), P("x"), ',', 1), 150);
  EXPECT_EQ(StrReplaceAllPush(Bad(150), P("a"), P("b"), 0), 150);
  EXPECT_EQ(StrParamFind(Bad(150), P("K"), 0), kNotFound2);
}

// A negative start counts from the end and takes everything from there, whatever the length says:
// -2 with length 1 gives "ef". One that reaches before the text gives all of it, and a start at or
// past the end gives an empty text.
TEST_F(StrTest, MidTakesSubPairs) {
  const StrPair text = P("abcdef");
  struct {
    int32_t start;
    uint16_t length;
    const char* want;
  } cases[] = {
      {-2, 1, "ef"}, {2, 2, "cd"}, {2, 0xFFFF, "cdef"}, {4, 10, "ef"},
      {10, 2, ""},   {6, 1, ""},   {-10, 0, "abcdef"}, {0, 0, ""},
  };
  for (const auto& c : cases) {
    StrPair got = StrMid(text, c.start, c.length);
    EXPECT_EQ(S(got), c.want) << c.start << "," << c.length;
    // Even the empty results must point into the source, including those whose start lies past its
    // end.
    EXPECT_TRUE(Within(got, text)) << c.start;
  }
  EXPECT_EQ(Live(), 0);
}

// Works on a copy and cuts the part at the end of the text: at 5 only "X" of "XY" fits. A negative
// place counts from the end, -10 is moved up to the first byte, and 9 lies past the end and
// changes nothing.
TEST_F(StrTest, OverwriteKeepsTheLength) {
  const StrPair text = P("abcdef");
  struct {
    int32_t at;
    const char* part;
    const char* want;
  } cases[] = {
      {2, "XY", "abXYef"}, {5, "XY", "abcdeX"}, {-2, "XY", "abcdXY"},
      {-10, "XY", "XYcdef"}, {9, "XY", "abcdef"}, {0, "123456789", "123456"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(StrOverwrite(text, c.at, P(c.part))), c.want) << c.at;
  EXPECT_EQ(S(text), "abcdef");
}

// This one writes into the destination itself. With 6 bytes, place 4 leaves room for two of the
// three bytes, and -6 is the first byte.
TEST_F(StrTest, WriteAtStaysInsideTheDestination) {
  StrPair dest = TmpAlloc(6, '.');
  ASSERT_FALSE(StrIsStatus(dest));
  EXPECT_EQ(StrWriteAt(dest, 4, P("XYZ")), kStatusOk);
  EXPECT_EQ(S(dest), "....XY");
  EXPECT_EQ(StrWriteAt(dest, -6, P("ab")), kStatusOk);
  EXPECT_EQ(S(dest), "ab..XY");
  EXPECT_EQ(StrWriteAt(dest, 6, P("Q")), kStatusOk);  // past the end: nothing written
  EXPECT_EQ(S(dest), "ab..XY");
  EXPECT_EQ(StrWriteAt(dest, 0, Bad(147)), 147);
  // As with StrStatus, a null pair of length 0 must not answer 0, or the missing destination would
  // look like a successful write.
  EXPECT_EQ(StrWriteAt(Bad(0), 0, P("a")), 0xFFFF);

  // Only the first four bytes are given as the destination; the fifth is a guard that must stay
  // '#'. Place -1 is byte 3, so just "a" is written.
  char raw[5] = {'-', '-', '-', '-', '#'};
  EXPECT_EQ(MemWriteAt(raw, 4, -1, "abc", 3), kStatusOk);
  EXPECT_EQ(std::string(raw, 5), "---a#");
  EXPECT_EQ(MemWriteAt(nullptr, 4, 0, "abc", 3), kStatusStrOutBound);
}

TEST_F(StrTest, AppendAtRefusesWhatDoesNotFit) {
  char buf[9] = "########";
  // The result spans from the start of the buffer to the end of the new text, so its length is the
  // offset for the next call.
  StrPair p = StrAppendAt(P("abc"), buf, 8, 0);
  EXPECT_EQ(S(p), "abc");
  p = StrAppendAt(P("defgh"), buf, 8, p.len);
  EXPECT_EQ(S(p), "abcdefgh");
  // Nothing is cut here, unlike in StrWriteAt: 8 + 1 and 6 + 3 both pass the 8 bytes, so the calls
  // fail and the buffer keeps its content.
  EXPECT_EQ(S(StrAppendAt(P("x"), buf, 8, p.len)), "<168>");
  EXPECT_EQ(S(StrAppendAt(P("xyz"), buf, 8, 6)), "<168>");
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");
}

// Five bytes are compared: the four of the text, with its inner NUL, and the terminator added
// after them. A status pair gives an empty C string, so the result can be read without a null
// test.
TEST_F(StrTest, ToTextTerminatesACopy) {
  const char* t = StrToText(P("ab\0c"sv));
  EXPECT_EQ(std::memcmp(t, "ab\0c\0", 5), 0);
  EXPECT_STREQ(StrToText(Bad(145)), "");
  EXPECT_STREQ(StrToText(P("")), "");
}

// Formatting ---------------------------------------------------------------------

TEST_F(StrTest, FormatConversions) {
  // The first argument is the greatest length of the result, and a text of exactly that length
  // fits. A width only pads and a precision cuts a text, so "%2s" leaves "abc" whole while "%.2s"
  // gives "ab". An int of -1 under %u is taken at 32 bits and gives 4294967295.
  CheckAll({
      {"counts", StrFormat(64, P("%i Pantallas, %i Ventanas"), {3, 12}), "3 Pantallas, 12 Ventanas"},
      {"left", StrFormat(64, P("%-15s|"), {P("ab")}), "ab             |"},
      {"right", StrFormat(64, P("%10s|"), {"ab"}), "        ab|"},
      {"narrow", StrFormat(64, P("%2s"), {"abc"}), "abc"},
      {"precision", StrFormat(64, P("%.2s"), {"abc"}), "ab"},
      {"status pair prints empty", StrFormat(64, P("[%s]"), {Bad(145)}), "[]"},
      {"nul inside", StrFormat(64, P("%s"), {P("a\0b"sv)}), std::string("a\0b"sv)},
      {"negative", StrFormat(64, P("%d"), {-5}), "-5"},
      {"zero pad", StrFormat(64, P("%05d"), {-42}), "-0042"},
      {"left int", StrFormat(64, P("%-4d|"), {7}), "7   |"},
      {"least digits", StrFormat(64, P("%.3d"), {7}), "007"},
      {"hex", StrFormat(64, P("%x"), {255}), "ff"},
      {"zero hex", StrFormat(64, P("%04x"), {uint16_t{0xAB}}), "00ab"},
      {"unsigned", StrFormat(64, P("%u"), {7u}), "7"},
      {"unsigned of negative", StrFormat(64, P("%u"), {-1}), "4294967295"},
      {"int64 min", StrFormat(64, P("%d"), {INT64_MIN}), "-9223372036854775808"},
      {"char", StrFormat(64, P("%c%c"), {'A', 66}), "AB"},
      {"percent", StrFormat(64, P("100%%"), {}), "100%"},
      {"size modifier", StrFormat(64, P("%ld"), {5L}), "5"},
      {"extra arguments", StrFormat(64, P("x"), {1, 2}), "x"},
      {"1252 text", StrFormat(64, P("Selecci\xF3n %s"), {"a"}), "Selecci\xF3n a"},
      {"exactly max", StrFormat(4, P("%s"), {"abcd"}), "abcd"},
  });
}

// A result that is too long fails as a whole and is not cut, and padding counts too: "%40s" needs
// 40 bytes where 15 are allowed. The error word holds the status in its low 16 bits and the module
// above them.
TEST_F(StrTest, FormatOverflowGives146UnderFormatStrings) {
  EXPECT_EQ(S(StrFormat(3, P("%s"), {"abcd"})), "<146>");
  EXPECT_EQ(ErrGet(), static_cast<uint32_t>(kStatusStringTooLong) | (static_cast<uint32_t>(kModFormatStrings) << 16));
  EXPECT_EQ(S(StrFormat(15, P("%40s"), {"a"})), "<146>");
  EXPECT_EQ(Live(), 0);
}

// A refusal covers too few arguments, a type that does not match, a conversion or flag that is not
// supported, and a percent sign at the end. Surplus arguments are accepted, as the table of
// conversions shows.
TEST_F(StrTest, FormatRefusesWhatItCannotCheck) {
  // Format texts come from message files: no conversion may read an argument that is not there.
  struct {
    const char* format;
    std::initializer_list<StrFmtArg> args;
  } cases[] = {
      {"%s %s", {"a"}}, {"%d", {"a"}}, {"%s", {5}},   {"%s", {'c'}}, {"%n", {1}},
      {"%f", {1}},      {"%*d", {1, 2}}, {"%p", {"a"}}, {"abc%", {1}}, {"%+d", {1}},
      {"%c", {"a"}},    {"%d", {}},      {"%lllld", {1}},
  };
  for (const auto& c : cases) {
    // Reset for every row, or the error of the previous row would satisfy the check below.
    ErrSet(2, 0, 0, 0);
    EXPECT_EQ(S(StrFormat(64, P(c.format), c.args)), "<146>") << c.format;
    EXPECT_EQ(ErrGet() & 0xFFFF, kStatusStringTooLong) << c.format;
  }
  // Neither a refused format nor a half-built text may leave an entry behind.
  EXPECT_EQ(Live(), 0);
}

// Searching ---------------------------------------------------------------------

TEST_F(StrTest, QuoteAwareSearches) {
  // With kQuoteSkip a quoted part is passed over up to the same quote that opened it. In a'b'b the
  // b at 2 is hidden and the one at 4 is found; kQuotePlain stops at 2.
  struct {
    std::string_view text;
    char byte;
    uint16_t flag;
    uint16_t want;
  } cases[] = {
      {"a'b'b", 'b', kQuoteSkip, 4},     {"a'b'b", 'b', kQuotePlain, 2},
      {"a\"b\"b", 'b', kQuoteSkip, 4},   {"a'b\"'b", 'b', kQuoteSkip, 5},  // the other quote inside
      {"a'bb", 'b', kQuoteSkip, kNotFound},  // an unclosed quote hides the rest
      {"'x'", '\'', kQuoteSkip, kNotFound},  {"'x'", '\'', kQuotePlain, 0},
      {"'a\0b'"sv, '\0', kQuoteSkip, 2},     // NUL is always searched plainly
      {"", 'a', kQuotePlain, kNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrFindChar(P(c.text), c.byte, c.flag), c.want) << c.text << " " << c.byte << c.flag;
  }
  EXPECT_EQ(StrFindCharFrom(P("abab"), 1, 'a', kQuotePlain), 2);
  EXPECT_EQ(StrFindCharFrom(P("'a'a"), 1, 'a', kQuoteSkip), 1);  // starts inside: the part is no longer quoted
  EXPECT_EQ(StrFindCharUnquoted(P("x'a'a"), 0, 'a'), 4);
  // A start equal to the length is allowed and finds nothing.
  EXPECT_EQ(MemFindCharFrom(P("abc"), 3, 'c'), kNotFound);
  // The raw memory search takes no notice of quotes, so the c at 2 counts although it is quoted.
  EXPECT_EQ(MemFindCharFrom(P("a'c'"), 0, 'c'), 2);
  EXPECT_EQ(StrFindAny(P("x'a'b"), P("ab"), kQuoteSkip), 4);
  // The order of the bytes in the set does not matter; the earliest place in the text wins, here
  // the a at 2.
  EXPECT_EQ(StrFindAny(P("x'a'b"), P("ba"), kQuotePlain), 2);
  EXPECT_EQ(StrFindAnyFrom(P("a,b;c"), 2, P(";,"), kQuoteSkip), 3);
  EXPECT_EQ(StrFindNul(P("ab\0c"sv)), 2);
  EXPECT_EQ(StrFindNul(P("abc")), kNotFound);
}

// Checks the set search against the plain definition of its result, the smallest answer of the
// single-byte searches, over every text, start and flag. Lengths 0 to 5 over six bytes make 1 + 6
// + 36 + 216 + 1296 + 7776 = 9331 texts.
TEST_F(StrTest, FindAnyAgreesWithTheSmallestSingleByteSearch) {
  // Every text of up to 5 bytes over letters, both quotes, a comma and NUL.
  const char alphabet[] = {'a', 'b', '\'', '"', ',', '\0'};
  const std::string_view sets[] = {"a", "ab", ",\0"sv, "'a", "\0"sv, "\"b,"};
  std::string text;
  for (int n = 0; n <= 5; ++n) {
    int total = 1;
    for (int i = 0; i < n; ++i) total *= 6;
    for (int code = 0; code < total; ++code) {
      text.clear();
      // The code is read as a number in base 6 whose digits choose the bytes, lowest digit first.
      // With n = 2, code 8 has the digits 2 and 1 and gives 'b.
      for (int i = 0, v = code; i < n; ++i, v /= 6) text += alphabet[v % 6];
      for (std::string_view set : sets) {
        for (uint16_t flag : {kQuoteSkip, kQuotePlain}) {
          // The start runs up to n itself, so a search that begins at the end of the text is
          // covered too.
          for (uint16_t start = 0; start <= n; ++start) {
            uint16_t want = kNotFound;
            // Taking the minimum works because kNotFound is greater than any real position here,
            // so a byte that is absent does not affect the result.
            for (char c : set) want = std::min(want, StrFindCharFrom(P(text), start, c, flag));
            ASSERT_EQ(StrFindAnyFrom(P(text), start, P(set), flag), want)
                << "text '" << text << "' set '" << set << "' flag " << flag << " start " << start;
          }
        }
      }
    }
  }
  // The NUL at 2 is found although it stands inside quotes, while the c of the same set is hidden
  // there and would first count at 5.
  EXPECT_EQ(StrFindAny(P("'a\0b'c"sv), P("c\0"sv), kQuoteSkip), 2);
  EXPECT_EQ(StrFindAny(P("a'b'"), P("'"), kQuoteSkip), kNotFound);
}

TEST_F(StrTest, SetsOfBytesTellEveryByteApart) {
  // Bytes from 0x80 are members of their own: never taken for the byte 0x80 or 0x40 below them,
  // nor a byte below for one of them.
  struct Case {
    const char* text;
    const char* set;
    uint16_t want;
  };
  // Rows pair bytes that lie 0x80 or 0x40 apart: 0xF1 less 0x80 is 'q' and 0xF1 less 0x40 is 0xB1.
  // A set that mixed them up would answer 2 instead of 3 for the first row.
  const Case cases[] = {
      {"abq\xF1", "\xF1", 3},      {"\xF1q", "q", 1},        {"q1\xB1", "\xB1", 2},
      {"\xB1\xF1", "\xF1", 1},     {"\x80\x01", "\x01", 1}, {"\x01\x80", "\x80", 1},
      {"\xFF?\x7F", "\x7F", 2},    {"?\xBF\xFF", "\xFF", 2}, {"\x0F\x1C", "\x1C\x0F", 0},
      {"abc", "\xE1\xE2\xE3", kNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrFindAny(P(c.text), P(c.set), kQuotePlain), c.want) << c.text << " in " << c.set;
    EXPECT_EQ(StrFindAnyFrom(P(c.text), 0, P(c.set), kQuoteSkip), c.want) << c.text << " in " << c.set;
  }
  // Trimming has to tell the same bytes apart, and 0xA0 is not a blank. The literal is split after
  // \xA0 because a hex escape would take the following letter a as one more digit.
  CheckAll({
      {"high both", StrTrimChars(P("\xF1q\xF1"), kTrimBoth, P("\xF1")), "q"},
      {"high kept", StrTrimChars(P("q\xF1q"), kTrimBoth, P("\xF1")), "q\xF1q"},
      {"low not high", StrTrimChars(P("\xF1qq"), kTrimTrailing, P("\xF1")), "\xF1qq"},
      {"blank not 0xA0", StrTrim(P("\xA0" "a\xA0"), kTrimBoth), "\xA0" "a\xA0"},
  });
}

TEST_F(StrTest, SubstringAndLastSearches) {
  // The ab at 2 is quoted, so the skipping search goes on to 5.
  EXPECT_EQ(StrFind(P("x'ab'ab"), P("ab"), kQuoteSkip), 5);
  EXPECT_EQ(StrFind(P("x'ab'ab"), P("ab"), kQuotePlain), 2);
  EXPECT_EQ(StrFind(P("aab"), P("ab"), kQuotePlain), 1);
  EXPECT_EQ(StrFind(P("abc"), P("abcd"), kQuotePlain), kNotFound);
  EXPECT_EQ(StrFind(P("abc"), P("bd"), kQuotePlain), kNotFound);
  EXPECT_EQ(StrFindLastChar(P("a,b,'c,d'"), ',', kQuoteSkip), 3);
  EXPECT_EQ(StrFindLastChar(P("a,b,'c,d'"), ',', kQuotePlain), 6);
  EXPECT_EQ(StrFindLastAny(P("a;b,c"), P(",;"), kQuotePlain), 3);
  // The last argument chooses between searching for the whole text and for a single byte.
  EXPECT_EQ(StrFindLast(P("abab"), P("ab"), kQuotePlain, kFindSub), 2);
  EXPECT_EQ(StrFindLast(P("abab'ab'"), P("ab"), kQuoteSkip, kFindSub), 2);
  EXPECT_EQ(StrFindLast(P("abab"), P("b"), kQuotePlain, kFindByte), 3);
  EXPECT_EQ(StrFindLast(P("abab"), P("x"), kQuotePlain, kFindByte), kNotFound);
  // Matches are counted without overlap: "aaaa" holds aa twice and "aaa" once. An empty text to
  // look for counts 0.
  EXPECT_EQ(StrCountOf(P("aaaa"), P("aa"), kQuotePlain), 2);
  EXPECT_EQ(StrCountOf(P("aaa"), P("aa"), kQuotePlain), 1);
  EXPECT_EQ(StrCountOf(P("a'a'a"), P("a"), kQuoteSkip), 2);
  EXPECT_EQ(StrCountOf(P("abc"), P(""), kQuotePlain), 0);
}

// Nested openers are counted, so the part ends at the closer that matches the first one. When
// opener and closer are the same byte nothing can nest and the next one ends it. In the quoted row
// a plain search counts the quoted bracket as a second level and therefore runs on to the second
// closer.
TEST_F(StrTest, BracketsAndSpans) {
  CheckAll({
      {"nested", StrBracketed(P("f(a(b)c)d"), '(', kQuoteSkip), "a(b)c"},
      {"unbalanced", StrBracketed(P("f(a(b"), '(', kQuoteSkip), ""},
      {"none", StrBracketed(P("x"), '(', kQuoteSkip), ""},
      {"own closer", StrBracketed(P("a|b|c"), '|', kQuoteSkip), "b"},
      {"quoted bracket", StrBracketed(P("f('(')x)"), '(', kQuoteSkip), "'('"},
      {"quoted bracket plain", StrBracketed(P("f('(')x)"), '(', kQuotePlain), "'(')x"},
  });
  // The low half is the start and the high half the length of the innermost span: y stands at 6
  // with length 1. The stray closer in the next line is passed over because no opener came before
  // it.
  EXPECT_EQ(StrSpanFind(P("a [x [y] z]"), kQuoteSkip, '[', ']'), 6u | (1u << 16));
  EXPECT_EQ(StrSpanFind(P("a]b[cd]"), kQuoteSkip, '[', ']'), 4u | (2u << 16));
  // An empty span is still found, at start 1 with length 0, and so differs from the 0xFFFF of no
  // span.
  EXPECT_EQ(StrSpanFind(P("[]"), kQuoteSkip, '[', ']'), 1u);
  EXPECT_EQ(StrSpanFind(P("abc"), kQuoteSkip, '[', ']'), 0xFFFFu);
  EXPECT_EQ(StrSpanFind(P("'[a]'"), kQuoteSkip, '[', ']'), 0xFFFFu);
  EXPECT_EQ(StrCloser('('), ')');
  EXPECT_EQ(StrCloser('['), ']');
  EXPECT_EQ(StrCloser('{'), '}');
  EXPECT_EQ(StrCloser('<'), '>');
  // A byte without a mirrored partner closes itself, and so does a closing bracket.
  EXPECT_EQ(StrCloser('%'), '%');
  EXPECT_EQ(StrCloser(')'), ')');
  EXPECT_TRUE(StrIsEnclosed(P("(ab)"), '('));
  EXPECT_TRUE(StrIsEnclosed(P("%x%"), '%'));
  EXPECT_FALSE(StrIsEnclosed(P("(ab"), '('));
  // One byte cannot be both ends, so a lone bracket is not an enclosed text.
  EXPECT_FALSE(StrIsEnclosed(P("("), '('));
}

// If the text already holds the requested quote the other one is used, and with both inside there
// is none left, so the call fails. Unquoting needs the same quote at both ends and at least two
// bytes; brackets do not count.
TEST_F(StrTest, QuotingAndUnquoting) {
  CheckAll({
      {"plain", StrQuote(P("ab"), '\''), "'ab'"},
      {"swaps", StrQuote(P("it's"), '\''), "\"it's\""},
      {"swaps back", StrQuote(P("say \"x\""), '"'), "'say \"x\"'"},
      {"both", StrQuote(P("a'\"b"), '\''), "<163>"},
      {"unquote", StrUnquote(P("'ab'")), "ab"},
      {"unquote double", StrUnquote(P("\"\"")), ""},
      {"mixed", StrUnquote(P("'ab\"")), "'ab\""},
      {"one byte", StrUnquote(P("'")), "'"},
      {"not quote", StrUnquote(P("(a(")), "(a("},
  });
  StrPair q = P("'ab'");
  EXPECT_TRUE(Within(StrUnquote(q), q));
}

// Lists -------------------------------------------------------------------------

TEST_F(StrTest, ListCount) {
  // An empty list has no items; otherwise the count is one more than the separators outside
  // quotes. A separator at the very end therefore adds an empty item, as in "a,b," with 3.
  struct {
    std::string_view list;
    char sep;
    uint16_t want;
  } cases[] = {
      {"", ',', 0},          {"a", ',', 1},        {"a,b,", ',', 3},      {"'a,b',c", ',', 2},
      {",", ',', 2},         {",,", ',', 3},       {"\"a,b\",c", ',', 2}, {"a;b", ';', 2},
      {"a,b", ';', 1},       {"a,'x,y", ',', 2},   // the unclosed quote hides the last separator
      {"a,'x,", ',', 3},     // a last byte equal to the separator counts even when hidden
      {"a\0'b\0c"sv, '\0', 3},  // quotes do not hide a NUL
      {"a\0b\0"sv, '\0', 3},
  };
  for (const auto& c : cases) EXPECT_EQ(StrListCount(P(c.list), c.sep), c.want) << c.list;
}

TEST_F(StrTest, ListItems) {
  struct {
    std::string_view list;
    char sep;
    uint16_t n;
    const char* want;
  } cases[] = {
      {"a,b", ',', 0, ""},        {"a,b", ',', 1, "a"},         {"a,b", ',', 2, "b"},
      {"a,b", ',', 3, ""},        {"a,b,", ',', 3, ""},         {"'a,b',c", ',', 1, "'a,b'"},
      {"'a,b',c", ',', 2, "c"},   {" a , b ", ',', 2, " b "},   {"a\0'b\0c"sv, '\0', 2, "'b"},
      {"a\0'b\0c"sv, '\0', 3, "c"}, {"", ',', 1, ""},
  };
  // Items are numbered from 1; item 0 and numbers past the end give an empty text. Blanks and
  // quotes around an item are kept.
  for (const auto& c : cases) {
    StrPair list = P(c.list);
    StrPair got = StrListItem(list, c.sep, c.n);
    EXPECT_EQ(S(got), c.want) << c.list << " #" << c.n;
    // An empty result may also mean that there is no such item, so its pointer is not checked.
    if (got.len != 0) {
      EXPECT_TRUE(Within(got, list)) << c.list;
    }
  }
  // Packed with the start low and the length high: bc stands at 2 with length 2. This tells what
  // StrListItem cannot: "a,b," has an empty third item at 4 but no fourth item.
  EXPECT_EQ(StrListItemPos(P("a,bc,d"), ',', 2), 2u | (2u << 16));
  EXPECT_EQ(StrListItemPos(P("a,b,"), ',', 3), 4u);
  EXPECT_EQ(StrListItemPos(P("a,b,"), ',', 4), kNotFound2);
  EXPECT_EQ(StrListItemPos(P("a,b"), ',', 0), kNotFound2);
  EXPECT_EQ(StrListSepPos(P("ab,c"), ','), 2);
  // Without a separator the answer is the length of the list, so it can be used directly as the
  // length of the first item.
  EXPECT_EQ(StrListSepPos(P("abc"), ','), 3);
  EXPECT_EQ(S(StrListNext(P("a,b,c"), ',')), "b,c");
  EXPECT_EQ(S(StrListNext(P("'a,b',c"), ',')), "c");
  EXPECT_EQ(S(StrListNext(P("abc"), ',')), "");
  EXPECT_EQ(Live(), 0);
}

// A whole item must match byte for byte, with its case and its quotes, and the first match gives
// the 1-based place. An empty value matches an empty item, even the one after a trailing
// separator.
TEST_F(StrTest, ListFindIsExact) {
  struct {
    std::string_view list;
    std::string_view value;
    uint16_t want;
  } cases[] = {
      {"Menu,Accept", "Accept", 2}, {"Menu,Accept", "accept", 0}, {"Menu,Accept", "Acc", 0},
      {"ab", "abc", 0},             {"a,,b", "", 2},              {"'x,y',z", "'x,y'", 1},
      {"'x,y',z", "y'", 0},         {"a,b,a", "a", 1},            {"a,b,", "", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(StrListFind(P(c.list), P(c.value), ','), c.want) << c.list << "/" << c.value;
  EXPECT_EQ(StrListFind(P("a,b"), Bad(145), ','), 0);
}

// A positive number replaces that item, adding empty ones as needed: item 4 of "a,b" gives
// "a,b,,x". Zero appends, and a negative number deletes the item, -2 being the second. The
// smallest 32-bit number has no positive counterpart and must leave the list as it is.
TEST_F(StrTest, ListReplace) {
  struct {
    std::string_view list;
    std::string_view item;
    int32_t n;
    const char* want;
  } cases[] = {
      {"a,b,c", "x", 2, "a,x,c"},   {"a,b", "x", 4, "a,b,,x"},  {"a,b", "x", 3, "a,b,x"},
      {"a,b,", "x", 3, "a,b,x"},    {"", "x", 1, "x"},          {"", "x", 2, ",x"},
      {"a,b", "x", 0, "a,b,x"},     {"", "x", 0, "x"},          {"a,b,c", "", -2, "a,c"},
      {"a,b,c", "", -1, "b,c"},     {"a,b,c", "", -3, "a,b"},   {"a,b,c", "", -5, "a,b,c"},
      {"a", "", -1, ""},            {"'a,b',c", "x", 2, "'a,b',x"}, {"'a,b',c", "", -1, "c"},
      {"a,b", "", -INT32_MAX - 1, "a,b"}, {"a,b", "xy", 1, "xy,b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(StrListReplaceText(P(c.list), P(c.item), ',', c.n)), c.want) << c.list << " #" << c.n;
    uint16_t before = TmpMark(kTmpCurrent);
    // The same work through the form that returns a status and leaves the new list on top of the
    // stack.
    ASSERT_EQ(StrListReplace(P(c.list), P(c.item), ',', c.n), kStatusOk);
    EXPECT_EQ(TmpMark(kTmpCurrent), before + 1);  // exactly one entry: the new list
    EXPECT_EQ(S(TmpTop()), c.want);
  }
}

// Items of the second list are taken in their own order and joined with the given or the first
// list's separator. For the "present only" row c and a exist in the first list and d does not, so
// the result is "c;a". Without kMergeFromEmpty the first list stays in front, which gives "a;a".
TEST_F(StrTest, ListMerging) {
  CheckAll({
      {"union", StrListUnion(P("a,b"), ',', P("b,c"), ','), "a,b,c"},
      {"union seps", StrListUnion(P("a;b"), ';', P("b,c"), ','), "a;b;c"},
      {"union into empty", StrListUnion(P(""), ',', P("a,b"), ','), "a,b"},
      {"minus", StrListMinus(P("a,b,c"), ',', P("b"), ','), "a,c"},
      {"minus all", StrListMinus(P("a,b"), ',', P("b,a"), ','), ""},
      {"present only", StrListMerge(P("a,b,c"), ',', P("c,a,d"), ',', kMergeFromEmpty | kMergePresent, ';'), "c;a"},
      {"present after A", StrListMerge(P("a"), ',', P("a,z"), ',', kMergePresent, ';'), "a;a"},
  });
}

TEST_F(StrTest, MergeLoopDoesNotGrowTheStack) {
  // More items than the stack has entries: a loop that kept every pass alive would run out.
  std::string list;
  for (int i = 0; i < 600; ++i) list += (i ? "," : "") + std::to_string(i);
  StrPair got = StrListUnion(P(""), ',', P(list), ',');
  EXPECT_EQ(S(got), list);
  // Of all the passes only the final list may remain.
  EXPECT_EQ(Live(), 1);
}

TEST_F(StrTest, ListHelpers) {
  // The item is trimmed first, so " si " counts as a yes word and gives 1. Text after the digits
  // is ignored, and a missing item gives 0.
  EXPECT_EQ(StrListItemInt(P("a, si ,12x"), ',', 2), 1);
  EXPECT_EQ(StrListItemInt(P("a, si ,12x"), ',', 3), 12);
  EXPECT_EQ(StrListItemInt(P("a"), ',', 5), 0);
  EXPECT_EQ(Live(), 0);
  // Widths leave out the enclosing quotes, so 'abcd' measures 4. The last argument asks for the
  // narrowest item instead of the widest.
  EXPECT_EQ(StrListItemWidth(P("ab,'abcd',c"), ',', false), 4);
  EXPECT_EQ(StrListItemWidth(P("ab,'abcd',c"), ',', true), 1);
  EXPECT_EQ(StrListItemWidth(P(""), ',', true), 0);

  // Starts at a wrong value to show that the call really sets it.
  uint16_t count = 99;
  void* array = StrListToArray(P("a,,'b,c'"), ',', &count);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(S(StrArrayGet(count, array, 1)), "a");
  EXPECT_EQ(S(StrArrayGet(count, array, 2)), "");
  EXPECT_EQ(S(StrArrayGet(count, array, 3)), "'b,c'");
  EXPECT_EQ(S(StrArrayGet(count, array, 0)), "");
  EXPECT_EQ(S(StrArrayGet(count, array, 4)), "");
  // Reading counts from 1 but writing counts from 0: with three entries index 3 is already out of
  // range and ignored, and index 0 changes what is read as entry 1.
  StrArraySet(count, array, 3, P("ignored"));
  StrArraySet(count, array, 0, P("z"));
  EXPECT_EQ(S(StrArrayGet(count, array, 1)), "z");
  EXPECT_EQ(S(StrArrayGet(count, array, 3)), "'b,c'");
}

// Both ends belong to the range, and a single number is a range of its own. "1-5-9" reaches up to
// 9, so 7 is inside. The last row needs 64-bit numbers.
TEST_F(StrTest, Ranges) {
  struct {
    const char* range;
    int64_t number;
    bool want;
  } cases[] = {
      {"10-20", 15, true}, {"10-20", 10, true}, {"10-20", 20, true}, {"10-20", 21, false},
      {"10-20", 9, false}, {"5", 5, true},      {"5", 6, false},     {"1-5-9", 7, true},
      {"1000000000000-2000000000000", 1500000000000, true},
  };
  for (const auto& c : cases) EXPECT_EQ(StrRangeHas(P(c.range), c.number), c.want) << c.range << " " << c.number;
  // The answer is the 1-based place of the first range that holds the number: 12 lies in 10-20,
  // the second one, and 7 in none.
  EXPECT_EQ(StrRangeListFind(P("1-5,10-20,30"), 30), 3);
  EXPECT_EQ(StrRangeListFind(P("1-5,10-20,30"), 12), 2);
  EXPECT_EQ(StrRangeListFind(P("1-5,10-20,30"), 7), 0);
}

// Parameter texts ---------------------------------------------------------------

TEST_F(StrTest, ParamValues) {
  // A key counts only at the start of the text or after a separator, and outside quotes. Its value
  // ends at the next separator, unless quotes enclose it. With kParamNulSep only NUL separates, so
  // blanks, slashes and an unclosed quote belong to the value.
  struct {
    std::string_view text;
    const char* key;
    uint16_t flags;
    const char* want;
  } cases[] = {
      {"/HOST=srv /USER:ana", "USER", 0, "ana"},
      {"/HOST=srv /USER:ana", "HOST", 0, "srv"},
      {"/XHOST=srv", "HOST", 0, ""},  // X does not precede a key
      {"/XHOST=srv /HOST=b", "HOST", 0, "b"},
      {"/NAME='a b' /X=1", "NAME", kParamUnquote, "a b"},
      {"/NAME='a b' /X=1", "NAME", 0, "'a b'"},
      {"HOST=srv", "HOST", 0, "srv"},
      {"A=1&B=2/C:3", "B", 0, "2"},
      {"A=1&B=2/C:3", "C", 0, "3"},
      {"K=eq K:colon", "K", 0, "colon"},  // ':' is tried over the whole text first
      {"X=a:b", "X", 0, "a"},
      {"k=v", "K", 0, ""},
      {"/X='/K=1' /K=2", "K", 0, "2"},  // a key inside quotes is no key
      {"/K=abc", "K", kParamNormalize, "ABC"},
      {"/K='Abc'", "K", kParamNormalize, "Abc"},
      {"/K=", "K", 0, ""},
      {"A=1\0B=x y/z\0C=3"sv, "B", kParamNulSep, "x y/z"},
      {"A=1\0B=x y/z\0C=3"sv, "C", kParamNulSep, "3"},
      {"A=1 B=2", "B", kParamNulSep, ""},  // only NUL separates these texts
      {"A='x\0B=2"sv, "B", kParamNulSep, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(StrParamValue(P(c.text), P(c.key), c.flags)), c.want) << c.text << " " << c.key;
  }
  // The blank right after the equals sign already ends the value, so the x is not part of it.
  EXPECT_EQ(S(StrParamValueNorm(P("/K= x"), P("K"))), "");
  EXPECT_EQ(S(StrParamValueNorm(P("/K=\"Ab\""), P("K"))), "Ab");
  // The value starts at 6 and has length 3, packed as for list items. An absent key and an empty
  // key both give the "not found" value.
  EXPECT_EQ(StrParamFind(P("/HOST=srv"), P("HOST"), 0), 6u | (3u << 16));
  EXPECT_EQ(StrParamFind(P("/HOST=srv"), P("USER"), 0), kNotFound2);
  EXPECT_EQ(StrParamFind(P("/HOST=srv"), P(""), 0), kNotFound2);
  StrPair text = P("/A=x /B='y'");
  EXPECT_TRUE(Within(StrParamValue(text, P("B"), kParamUnquote), text));
}

// The quotes around the value are removed for a plain key but kept for one written between percent
// signs. When the key is missing nothing is pushed, so the caller may only read the top of the
// stack after kStatusOk.
TEST_F(StrTest, ParamPush) {
  EXPECT_EQ(StrParamPush(P("/A='x y' /B=2"), P("A")), kStatusOk);
  EXPECT_EQ(S(TmpTop()), "x y");
  EXPECT_EQ(StrParamPush(P("/%A%='x' /B=2"), P("%A%")), kStatusOk);
  EXPECT_EQ(S(TmpTop()), "'x'");
  uint16_t before = TmpMark(kTmpCurrent);
  EXPECT_EQ(StrParamPush(P("/A=1"), P("C")), 0xFFFF);
  EXPECT_EQ(TmpMark(kTmpCurrent), before);
}

// Trimming, case, conversion and replacement ---------------------------------------

TEST_F(StrTest, TrimmingNormalisingAndCase) {
  // StrNormalize raises to upper case only a text with neither blanks nor quotes around it: "abc"
  // gives "ABC", but " abc " gives "abc" and a quoted text keeps its case. Case changes reach the
  // letters A to Z alone. In StrTranslate a byte without a counterpart stays, so "abc" with "X"
  // gives "Xbc".
  CheckAll({
      {"leading", StrTrim(P(" \ta b\t "), kTrimLeading), "a b\t "},
      {"trailing", StrTrim(P(" \ta b\t "), kTrimTrailing), " \ta b"},
      {"both", StrTrim(P(" \ta b\t "), kTrimBoth), "a b"},
      {"all blank", StrTrim(P("  "), kTrimBoth), ""},
      {"chars", StrTrimChars(P("xxaxx"), kTrimBoth, P("x")), "a"},
      {"normalize padded", StrNormalize(P(" abc ")), "abc"},
      {"normalize bare", StrNormalize(P("abc")), "ABC"},
      {"normalize quoted", StrNormalize(P("'Abc'")), "Abc"},
      {"normalize both", StrNormalize(P(" 'Ab c' ")), "Ab c"},
      {"normalize 1252", StrNormalize(P("\xF1" "a")), "\xF1" "A"},
      {"normalize empty", StrNormalize(P("")), ""},
      {"upper", StrCase(P("aBz\xE9"), 1), "ABZ\xE9"},
      {"lower", StrCase(P("AbZ\xC9"), 0), "abz\xC9"},
      {"keep", StrKeepChars(P("a1b2c3"), P("0123456789")), "123"},
      {"translate", StrTranslate(P("a.b,c"), P(".,"), P(",.")), "a,b.c"},
      {"translate short to", StrTranslate(P("abc"), P("abc"), P("X")), "Xbc"},
      {"sequences", StrTranslateSeq(P("a&lt;b&gt;"), P("&lt;&gt;"), P("<>")), "a<b>"},
      {"sequences none", StrTranslateSeq(P("abc"), P(""), P("")), "abc"},
      {"squeeze", StrSqueezeChar(P("a  b   c"), ' ', kQuoteSkip), "a b c"},
      {"squeeze quoted", StrSqueezeChar(P("'a  b'  c"), ' ', kQuoteSkip), "'a  b' c"},
      {"squeeze plain", StrSqueezeChar(P("'a  b'  c"), ' ', kQuotePlain), "'a b' c"},
  });
  StrPair padded = P("  x ");
  EXPECT_TRUE(Within(StrTrim(padded, kTrimBoth), padded));
  EXPECT_TRUE(StrOnlyChars(P("123"), P("0123456789")));
  // An empty text has no byte outside the set, so the answer is true; a caller that needs digits
  // has to test for empty as well.
  EXPECT_TRUE(StrOnlyChars(P(""), P("0123456789")));
  EXPECT_FALSE(StrOnlyChars(P("12a"), P("0123456789")));
}

TEST_F(StrTest, YesWordsAndIntegers) {
  for (const char* yes : {"si", "SI", "Si", "yes", "YES", "y", "S", "on", "On"}) {
    EXPECT_TRUE(StrIsYesWord(P(yes))) << yes;
  }
  // The whole text must be the word, without regard to case. Blanks are not trimmed here, so " si"
  // is refused.
  for (const char* no : {"no", "", " si", "si ", "ye", "YESS", "s\xED", "1"}) {
    EXPECT_FALSE(StrIsYesWord(P(no))) << no;
  }
  // Leading blanks and tabs are skipped, then a sign and digits are read up to the first other
  // byte, so "12x" gives 12. A yes word gives 1, and a text without digits gives 0.
  struct {
    const char* text;
    int16_t want;
  } cases[] = {
      {"si", 1},      {"12x", 12},      {"x", 0},          {"-", 0},        {"+7", 7},
      {" \t-42", -42}, {"", 0},          {"32767", 32767},  {"-32768", -32768},
      // Out of range clamps to the 16-bit limits instead of wrapping.
      {"32768", 32767}, {"70000", 32767}, {"-40000", -32768}, {"99999999999999999999999", 32767},
      {"-99999999999999999999999", -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(P(c.text)), c.want) << c.text;
  EXPECT_EQ(StrToInt(Bad(145)), 0);
}

// The search goes on after the inserted text and does not look at it again. That is why "aaa" with
// aa to b gives "ba", and why replacing one apostrophe by two comes to an end. An empty old text
// changes nothing.
TEST_F(StrTest, ReplaceAll) {
  struct {
    std::string_view text;
    const char* oldText;
    const char* newText;
    uint16_t flag;
    const char* want;
  } cases[] = {
      {"a'b'a", "a", "x", kQuoteSkip, "x'b'x"},
      {"a'a'a", "a", "x", kQuoteSkip, "x'a'x"},
      {"a'a'a", "a", "x", kQuotePlain, "x'x'x"},
      {"aaa", "aa", "b", kQuotePlain, "ba"},
      {"abc", "", "x", kQuoteSkip, "abc"},
      {"abc", "b", "xyz", kQuotePlain, "axyzc"},
      {"abcbd", "b", "", kQuotePlain, "acd"},
      {"abc", "z", "y", kQuotePlain, "abc"},
      // A lone quote byte is found outside quotes too: doubling apostrophes works with flag 0.
      {"it's", "'", "''", kQuoteSkip, "it''s"},
      {"a\"b\"c", "\"", "'", kQuoteSkip, "a'b'c"},
      // ... but a quote inside a part enclosed in the other quote is left unless flag 1.
      {"'x\"y'", "\"", "", kQuoteSkip, "'x\"y'"},
      {"'x\"y'", "\"", "", kQuotePlain, "'xy'"},
  };
  for (const auto& c : cases) {
    StrPair got = StrReplaceAll(P(c.text), P(c.oldText), P(c.newText), c.flag);
    EXPECT_EQ(S(got), c.want) << c.text << " " << c.oldText << " flag " << c.flag;
    uint16_t before = TmpMark(kTmpCurrent);
    ASSERT_EQ(StrReplaceAllPush(P(c.text), P(c.oldText), P(c.newText), c.flag), kStatusOk);
    // One entry is pushed even when nothing was replaced, so the caller can always read the top
    // after success.
    EXPECT_EQ(TmpMark(kTmpCurrent), before + 1);
    EXPECT_EQ(S(TmpTop()), c.want);
  }
}

// Doubling 40000 bytes would need 80000. The returned pair and the error record carry different
// statuses here, so both are checked.
TEST_F(StrTest, ReplaceAllTooLongGives146) {
  StrPair text = StrRepeat(P("a"), 40000);
  EXPECT_EQ(S(StrReplaceAll(text, P("a"), P("bb"), kQuotePlain)), "<146>");
  EXPECT_EQ(ErrGet(), static_cast<uint32_t>(kStatusMemTestError) | (static_cast<uint32_t>(kModStrConcat) << 16));
}

// Comparing -----------------------------------------------------------------------

TEST_F(StrTest, Compare) {
  // The result is exactly -1, 0 or 1. Bytes compare unsigned, a text that is the beginning of
  // another comes before it, and a closing NUL counts as a byte.
  struct {
    std::string_view a, b;
    int16_t want;
  } cases[] = {
      {"ab", "abc", -1}, {"abc", "ab", 1}, {"ab", "ab", 0}, {"\xE9", "z", 1},
      {"", "", 0},       {"", "a", -1},    {"b", "abc", 1}, {"a\0"sv, "a", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrCompare(P(c.a), P(c.b)), c.want) << c.a << "/" << c.b;
  // A null side has no order, so a value of its own is returned instead of one of the three
  // results.
  EXPECT_EQ(StrCompare(Bad(145), P("a")), kCompareNull);
  EXPECT_EQ(MemCompare(nullptr, "a", 1), kCompareNull);
  EXPECT_EQ(MemCompare("\x80", "\x7F", 1), 1);
  EXPECT_EQ(MemCompare("ab", "ax", 1), 0);
}

// Each operator is false when a side is a status pair, even equality between two equal statuses,
// so a failed text cannot make a condition true. Operator numbers outside the known ones, here 0
// and 6, are false too.
TEST_F(StrTest, CompareOpIsFalseForStatusPairs) {
  struct {
    StrPair a, b;
    uint16_t op;
    bool want;
  } cases[] = {
      {P("a"), P("a"), kOpEq, true},  {P("b"), P("a"), kOpGt, true},   {P("a"), P("a"), kOpGe, true},
      {P("a"), P("b"), kOpLt, true},  {P("a"), P("a"), kOpLe, true},   {P("a"), P("b"), kOpGt, false},
      {P("a"), P("a"), 6, false},     {P("a"), P("a"), 0, false},
      {Bad(145), P("a"), kOpGt, false}, {Bad(145), P("a"), kOpGe, false}, {P("a"), Bad(145), kOpLt, false},
      {P("a"), Bad(145), kOpLe, false}, {Bad(145), Bad(145), kOpEq, false},
  };
  for (const auto& c : cases) EXPECT_EQ(StrCompareOp(c.a, c.b, c.op), c.want) << S(c.a) << " op" << c.op << " " << S(c.b);
  // The operator tells which of two texts is kept. An empty one loses to the other before any
  // comparison, so "a" is kept against "" and "b" against "". Operator 1 keeps the first text
  // unless it is empty, and a status in the first place is returned.
  CheckAll({
      {"greater", StrPickByCompare(P("b"), P("a"), kOpGt), "b"},
      {"greater other", StrPickByCompare(P("a"), P("b"), kOpGt), "b"},
      {"lesser", StrPickByCompare(P("a"), P("b"), kOpLt), "a"},
      {"empty a", StrPickByCompare(P(""), P("b"), 1), "b"},
      {"empty b", StrPickByCompare(P("a"), P(""), kOpGt), "a"},
      {"op below 2", StrPickByCompare(P("a"), P("b"), 1), "a"},
      {"status a", StrPickByCompare(Bad(145), P("b"), kOpGt), "<145>"},
  });
  EXPECT_EQ(NumMax(-3, 2), 2);
  EXPECT_EQ(NumMin(-3, 2), -3);
}

// Raw memory and arrays ---------------------------------------------------------------

TEST_F(StrTest, RawArrays) {
  const uint32_t values[] = {7, 9, 0, 9};
  const uint32_t nine = 9;
  const uint32_t eight = 8;
  // Positions count from 0 and the first match wins, so the second 9 is not reported.
  EXPECT_EQ(MemFindElement(values, 4, &nine, sizeof nine), 1);
  EXPECT_EQ(MemFindElement(values, 4, &eight, sizeof eight), kNotFound);
  EXPECT_EQ(MemFindZero32(values, 4), 2);
  // The zero stands at place 2, but only two elements are to be looked at.
  EXPECT_EQ(MemFindZero32(values, 2), kNotFound);
  // 16-bit elements at an odd address are read without an unaligned load.
  alignas(4) unsigned char raw[9] = {0xEE, 1, 0, 2, 0, 0, 0, 3, 0};
  // From raw + 1 the elements are 1, 2, 0 and 3 as byte pairs, so the zero one is at place 2.
  EXPECT_EQ(MemFindZero16(raw + 1, 4), 2);

  // The element has to end inside the array: index 3 with size 2 ends at byte 8 and fits, index 4
  // would end at 10. A byte size that is not a whole number of elements is refused even for index
  // 0, and so is element size 0.
  struct {
    uint32_t byteSize;
    uint16_t index, elementSize, want;
  } checks[] = {{8, 3, 2, 0}, {8, 4, 2, kNotFound}, {7, 0, 2, kNotFound}, {8, 0, 0, kNotFound}};
  for (const auto& c : checks) EXPECT_EQ(MemArrayCheck(raw, c.byteSize, c.index, c.elementSize), c.want);
  EXPECT_EQ(MemArrayCheck(nullptr, 8, 0, 2), kNotFound);

  MemArrayPut16(raw + 1, 8, 3, 0xBEEF);
  EXPECT_EQ(MemArrayGet16(raw + 1, 8, 3), 0xBEEF);
  MemArrayPut16(raw + 1, 8, 4, 0x1234);  // out of range: nothing written
  // The byte in front of the array must be untouched. An index out of range reads as 0, which
  // cannot be told from a stored 0.
  EXPECT_EQ(raw[0], 0xEE);
  EXPECT_EQ(MemArrayGet16(raw + 1, 8, 4), 0);

  const StrPair pairs[] = {P("x"), P("yz")};
  EXPECT_EQ(S(MemArrayGetPair(pairs, sizeof pairs, 1)), "yz");
  // Sizes are given in bytes and the index counts pairs from 0. Past the end the result is a null
  // pair, not an empty text.
  StrPair none = MemArrayGetPair(pairs, sizeof pairs, 2);
  EXPECT_EQ(none.ptr, nullptr);
  EXPECT_EQ(none.len, 0);
}

// Five records of three bytes are ordered by their unsigned bytes, so the one beginning with 0xE9
// comes last. The source stays as it was. The failing call asks for 1000 * 100 = 100000 bytes,
// more than a pair can describe.
TEST_F(StrTest, SortRecordsSortsACopy) {
  const char data[] = "cabaaa\xE9zzabcaaa";
  StrPair sorted = SortRecords(data, 3, 5);
  EXPECT_EQ(S(sorted), "aaaaaaabccab\xE9zz");
  EXPECT_EQ(std::string(data, 15), "cabaaa\xE9zzabcaaa");
  EXPECT_EQ(Live(), 1);  // the work record is gone, the copy stays
  EXPECT_EQ(S(SortRecords(data, 3, 0)), "");
  EXPECT_EQ(S(SortRecords(data, 3, 1)), "cab");
  EXPECT_EQ(S(SortRecords(data, 1000, 100)), "<146>");
  EXPECT_EQ(S(SortRecords(nullptr, 3, 1)), "<159>");

  // Reverse order is the longest walk back.
  std::string many;
  for (int i = 99; i >= 0; --i) many += static_cast<char>(i);
  StrPair all = SortRecords(many.data(), 1, 100);
  // The length is asserted first because the loop below reads 100 bytes through the pointer.
  ASSERT_EQ(all.len, 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<unsigned char>(all.ptr[i]), i);
}

// Buffers and the stack ------------------------------------------------------------------

TEST_F(StrTest, StrBufPutFailsForGood) {
  StrBuf buf = MemStrBufAlloc(kModStringAssign, 8);
  ASSERT_EQ(buf.status, kStatusOk);
  EXPECT_EQ(S(StrBufPut(buf, P("abc"), 0xFFFF)), "abc");
  // Position 0xFFFF appends, while any other one overwrites from there: "de" at 1 turns "abc" into
  // "ade" and the used length stays 3.
  EXPECT_EQ(S(StrBufPut(buf, P("de"), 1)), "de");
  EXPECT_EQ(buf.used, 3);
  EXPECT_EQ(S(StrBufPut(buf, P("xyz"), 0xFFFF)), "xyz");
  EXPECT_EQ(std::string(buf.data, buf.used), "adexyz");
  // 6 + 3 bytes exceed the 8 of the buffer. The failure is kept in buf.status, and from then on
  // even the single Q, which would fit, is refused; the content stays as it was.
  EXPECT_EQ(S(StrBufPut(buf, P("abc"), 0xFFFF)), "");
  EXPECT_EQ(buf.status, kStatusStrConcatError);
  EXPECT_EQ(S(StrBufPut(buf, P("Q"), 0)), "");
  EXPECT_EQ(std::string(buf.data, buf.used), "adexyz");
  EXPECT_EQ(MemStrBufFree(kModStringAssign, buf), kStatusOk);
}

TEST_F(StrTest, FullStackGives145) {
  // From here on, functions that must build a text have no entry for it and have to report that
  // instead of returning a partial result.
  FillStack();
  CheckAll({
      {"copy", StrCopy(P("a")), "<145>"},
      {"concat", StrConcat(P("a"), P("b")), "<145>"},
      {"format", StrFormat(10, P("%d"), {1}), "<145>"},
      {"list replace", StrListReplaceText(P("a"), P("b"), ',', 1), "<145>"},
      {"normalize", StrNormalize(P("a")), "<145>"},
      {"merge", StrListUnion(P("a"), ',', P("b"), ','), "<145>"},
  });
  EXPECT_EQ(StrListReplace(P("a"), P("b"), ',', 0), kStatusOutOfMemory);
  EXPECT_STREQ(StrToText(P("a")), "");
  uint16_t count = 9;
  EXPECT_EQ(StrListToArray(P("a,b"), ',', &count), nullptr);
  // On failure the count is set to 0, so a loop over the array does not start.
  EXPECT_EQ(count, 0);
  // The calls above may have recorded errors of their own, so the record is reset before this one
  // is checked.
  ErrSet(2, 0, 0, 0);
  EXPECT_EQ(StrReplaceAllPush(P("abc"), P("b"), P("x"), kQuotePlain), kStatusOutOfMemory);
  EXPECT_EQ(ErrGet(), static_cast<uint32_t>(kStatusMemTestError) | (static_cast<uint32_t>(kModStrConcat) << 16));
  // Sub-pair functions need no entry and still work.
  EXPECT_EQ(S(StrListItem(P("a,b"), ',', 2)), "b");
  EXPECT_EQ(S(StrParamValue(P("/A='x'"), P("A"), kParamUnquote)), "x");
}

// The table holds functions and not finished pairs, so that each call runs between the two stack
// marks. These functions work in several steps, and whatever they push on the way must be gone
// when only the result remains.
TEST_F(StrTest, BuiltTextsLeaveOneEntry) {
  struct {
    const char* what;
    StrPair (*fn)();
    const char* want;
  } cases[] = {
      {"keep", [] { return StrKeepChars(P("a1b2"), P("12")); }, "12"},
      {"squeeze", [] { return StrSqueezeChar(P("a  b"), ' ', kQuoteSkip); }, "a b"},
      {"sequences", [] { return StrTranslateSeq(P("x&lt;"), P("&lt;"), P("<")); }, "x<"},
      {"normalize", [] { return StrNormalize(P(" 'a' ")); }, "a"},
      {"param norm", [] { return StrParamValueNorm(P("/A=b"), P("A")); }, "B"},
      {"replace", [] { return StrReplaceAll(P("abab"), P("b"), P("cc"), kQuotePlain); }, "accacc"},
      {"format", [] { return StrFormat(20, P("%s-%d"), {"a", 2}); }, "a-2"},
  };
  for (const auto& c : cases) {
    uint16_t before = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(c.fn()), c.want) << c.what;
    EXPECT_EQ(TmpMark(kTmpCurrent), before + 1) << c.what;
  }
}

}  // namespace

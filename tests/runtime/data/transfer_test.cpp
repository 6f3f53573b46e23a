// Transfer layouts: the exact bytes of each layout and flag, the headers, the parse of external
// records (quoted separators, whole separators, widths, skips, "=" targets), the numeric fix,
// the DOS table and the block copy.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

// File 1 "cuentas": CODE A6 (key 1), NAME A10, AMT 2 (10), QTY N4.
constexpr uint16_t kAcc = 1;

// Fixture with one dictionary file whose record is 30 bytes: CODE at 0, NAME at 6, AMT at 16 and
// QTY at 26. A test puts the layout texts in the transfer slot with Define, fills the buffer with
// Record, then formats or parses and compares whole strings, so a wrong pad, sign or separator
// shows up.
class TransLayoutTest : public vntest::RuntimeTest {
 protected:
  // The order matters: DictAddField names no file and so adds to the file just created, and the
  // key and the buffers come after the fields because both rest on the record they make up.
  void SetUp() override {
    RuntimeTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    ASSERT_EQ(DictAddFile(0, P("cuentas"), kStrEmpty), kStatusOk);
    ASSERT_EQ(DictAddField(P("CODE"), 6, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("NAME"), 10, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("AMT"), 10, '2'), kStatusOk);
    ASSERT_EQ(DictAddField(P("QTY"), 4, 'N'), kStatusOk);
    // Offset 0 and length 6 cover exactly the bytes of CODE.
    KeySegment k[] = {{0, 6}};
    ASSERT_EQ(DictAddKey(kAcc, 1, k), kStatusOk);
    ASSERT_EQ(BufAlloc(kAcc), kStatusOk);
    DictSetCurrentFile(kAcc);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/translayXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  // The transfer state is dropped before the dictionary its layouts refer to, and the base class,
  // set up first, is torn down last.
  void TearDown() override {
    TransReset();
    std::system(("rm -rf " + folder_).c_str());
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  // Slot 10 with the given entries (index, text).
  void Define(std::vector<std::pair<uint16_t, std::string>> entries) {
    // Each parameter is emptied before the given ones are set, so a case in a table cannot inherit
    // a separator or header from the case before it. The counter is unsigned but stops at 1, so it
    // never wraps. A failed ASSERT leaves just this helper, not the test that called it.
    TransReset();
    for (uint16_t n = kTransParamCount; n >= 1; --n) ASSERT_EQ(DynStrSet(kSlotTransfer, n, kStrEmpty), kStatusOk);
    for (auto& [n, text] : entries) ASSERT_EQ(DynStrSet(kSlotTransfer, n, P(text)), kStatusOk);
  }
  // Field numbers 1 to 4 follow the order of the DictAddField calls. Both buffers are cleared
  // first, so nothing of an earlier record stays behind.
  void Record(const char* code, const char* name, const char* amt, const char* qty) {
    BufClear(kAcc, kBufBoth);
    ASSERT_EQ(BufFieldSet(kAcc, 1, P(code)), kStatusOk);
    ASSERT_EQ(BufFieldSet(kAcc, 2, P(name)), kStatusOk);
    ASSERT_EQ(BufFieldSet(kAcc, 3, P(amt)), kStatusOk);
    ASSERT_EQ(BufFieldSet(kAcc, 4, P(qty)), kStatusOk);
  }
  std::string Current() {
    // The text is copied into a std::string before the temporary area goes back to its mark. Tests
    // call this in loops, and without the release each call could leave its temporaries behind.
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(BufGet(kAcc, kBufCurrent));
    TmpMark(m);
    return v;
  }
  std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
  std::string folder_;
};

// Formatting --------------------------------------------------------------------------------------

TEST_F(TransLayoutTest, EachLayoutWritesItsExactBytes) {
  // One table covers the layouts, each compared byte by byte. With fixed widths texts are padded
  // on the right and numbers on the left: "4300" takes 6 bytes, "Caja" 10, "100.50" 10 and "7" 4,
  // which makes 30. The delimited form drops the padding and quotes texts but not numbers, so
  // QTY{1}*2 with a QTY of 7 comes out as a bare 14. The listing keeps the widths and puts one
  // blank between columns.
  struct Case {
    const char* what;
    TransFlags flags;
    const char* structure;
    const char* delimiter;
    const char* name;
    const char* amt;
    std::string expected;
  } cases[] = {
      {"relative", 4, "", "", "Caja", "100.5", "4300  Caja          100.50   7"},
      {"sequential (the line end is the writer's)", 20, "", "", "Caja", "100.5", "4300  Caja          100.50   7"},
      {"delimited", 52, "", "", "Caja", "100.5", "\"4300\",\"Caja\",100.50,7"},
      {"delimited, zero written as nothing", 52, "", "", "Caja", "0", "\"4300\",\"Caja\",,7"},
      {"delimited, texts trimmed", 52, "", "", "  Caja", "1", "\"4300\",\"Caja\",1.00,7"},
      {"delimited, own separator", 52, "", "';'", "Caja", "1", "\"4300\";\"Caja\";1.00;7"},
      {"delimited, separator of two", 52, "", "'||'", "Caja", "1", "\"4300\"||\"Caja\"||1.00||7"},
      {"delimited, a separator inside a value is written as it is", 52, "", "", "a,b", "1",
       "\"4300\",\"a,b\",1.00,7"},
      {"delimited, columns of STRUCT$", 52, "NAME,CODE{1},QTY{1}*2", "", "Caja", "1", "\"Caja\",\"4300\",14"},
      {"relative, columns of STRUCT$", 4, "NAME,CODE", "", "Caja", "1", "Caja      4300  "},
      {"relative, an expression column", 4, "CODE,'x'+'y'", "", "Caja", "1", "4300  xy"},
      {"SQL stream: every value a literal", 4096 | 20, "", "", "Caja", "2", "'4300','Caja','2.00','7'"},
      {"SQL stream: a quote in a value is doubled", 4096 | 20, "", "", "O'Neil", "2",
       "'4300','O''Neil','2.00','7'"},
      {"listing: blanks, widths, masks", 16404, "", "", "Caja", "1234.5", "4300   Caja          1234.50    7"},
  };
  // An empty structure stands for all the fields in dictionary order, and an empty delimiter for
  // the comma seen in the expected texts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Define({{kTransStruct, c.structure}, {kTransFlDelim, c.delimiter}});
    Record("4300", c.name, c.amt, "7");
    std::string out;
    ASSERT_EQ(TransFormatRecord(kAcc, &out, kTransBufferDefault, c.flags), kStatusOk) << Incidents();
    EXPECT_EQ(out, c.expected);
  }
}

// A delimited export writes an amount that reads as 0 as nothing: as the language reads it, at
// the precision in force, so decimals below the precision count as 0 and those that round up do
// not.
TEST_F(TransLayoutTest, AnAmountThatReadsAsZeroIsWrittenAsNothing) {
  // The precision decides just whether the amount counts as zero; the digits written still come
  // from the two decimals of the field. At a precision of 1, 0.04 rounds to 0.0 and nothing is
  // written, while 0.05 rounds to 0.1 and appears as "0.05", not as "0.1". At 0, 0.49 vanishes and
  // 0.5 is written as "0.50".
  struct Case {
    int16_t precision;
    const char* amt;
    const char* written;
  } cases[] = {
      {2, "0", ""},          {2, "-0", ""},        {2, "12", "12.00"},  {2, "0.01", "0.01"},
      {2, "-0.01", "-0.01"}, {1, "0.04", ""},      {1, "0.05", "0.05"}, {1, "-0.04", ""},
      {0, "0.49", ""},       {0, "0.5", "0.50"},   {0, "3", "3.00"},    {4, "0.01", "0.01"},
  };
  // The precision is a system variable outside the fixture's own data, so its old value is kept
  // and put back after the loop.
  const int16_t kept = VarSysGet(kSysPrecis);
  for (const Case& c : cases) {
    VarSysSet(kSysPrecis, c.precision);
    // With AMT as the lone column the output has no separator, and an amount left out gives an
    // empty string.
    Define({{kTransStruct, "AMT"}});
    Record("4300", "Caja", c.amt, "7");
    std::string out;
    ASSERT_EQ(TransFormatRecord(kAcc, &out, kTransBufferDefault, 52), kStatusOk) << Incidents();
    EXPECT_EQ(out, c.written) << c.amt << " at a precision of " << c.precision;
  }
  VarSysSet(kSysPrecis, kept);
}

// Records of one layout in a row are written from the layout as first resolved; a dictionary
// built again under the same names (other widths, another type, fields in another order) or a
// field renamed must be written from the new one.
TEST_F(TransLayoutTest, TheSameLayoutOverAChangedDictionaryWritesTheNewFields) {
  // File name, field names and STRUCT$ stay the same between the two halves of a case, so a layout
  // remembered by those alone would still seem to match. CODE shrinks from 6 to 2 and NAME from 10
  // to 8, AMT turns from a number into a text of 3, and QTY grows from 4 to 6. The second fixed
  // record is therefore 2 + 8 + 3 + 6 = 19 bytes instead of 30.
  struct Case {
    const char* what;
    const char* structure;
    TransFlags flags;
    std::string before;
    std::string after;
  } cases[] = {
      {"every field, fixed widths", "", 4, "4300  Caja          100.50   7", "43Caja    100     7"},
      {"fields by name, fixed widths", "NAME,CODE", 4, "Caja      4300  ", "Caja    43"},
      {"delimited, an amount that became a text", "", 52, "\"4300\",\"Caja\",100.50,7",
       "\"43\",\"Caja\",\"100\",7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This drops the dictionary of SetUp or the changed one of the case before. The file added
    // next is again number 1, so kAcc stays valid.
    ASSERT_EQ(DictReset(), kStatusOk);
    ASSERT_EQ(DictAddFile(0, P("cuentas"), kStrEmpty), kStatusOk);
    ASSERT_EQ(DictAddField(P("CODE"), 6, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("NAME"), 10, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("AMT"), 10, '2'), kStatusOk);
    ASSERT_EQ(DictAddField(P("QTY"), 4, 'N'), kStatusOk);
    ASSERT_EQ(BufAlloc(kAcc), kStatusOk);
    DictSetCurrentFile(kAcc);
    Define({{kTransStruct, c.structure}});
    Record("4300", "Caja", "100.5", "7");
    std::string out;
    ASSERT_EQ(TransFormatRecord(kAcc, &out, kTransBufferDefault, c.flags), kStatusOk) << Incidents();
    EXPECT_EQ(out, c.before);

    // Define is not called again from here on: it runs TransReset, which could drop the layout
    // resolved in the first half and leave the test with nothing to prove.
    ASSERT_EQ(DictReset(), kStatusOk);
    ASSERT_EQ(DictAddFile(0, P("cuentas"), kStrEmpty), kStatusOk);
    ASSERT_EQ(DictAddField(P("CODE"), 2, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("NAME"), 8, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("AMT"), 3, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("QTY"), 6, 'N'), kStatusOk);
    ASSERT_EQ(BufAlloc(kAcc), kStatusOk);
    DictSetCurrentFile(kAcc);
    Record("43", "Caja", "100", "7");
    // out still holds the first record, so the exact comparison also shows that the call replaces
    // the text and does not append to it.
    ASSERT_EQ(TransFormatRecord(kAcc, &out, kTransBufferDefault, c.flags), kStatusOk) << Incidents();
    EXPECT_EQ(out, c.after);
  }
}

// Three columns of NAME take 30 bytes. A limit of 25 is refused, while a limit of exactly 30 is
// enough, so the limit itself still counts as fitting. The name fills its field to the last byte,
// so no padding can hide a lost character.
TEST_F(TransLayoutTest, ARecordLongerThanItsBufferIsRefused) {
  Define({{kTransStruct, "NAME,NAME,NAME"}});
  Record("1", "0123456789", "0", "0");
  std::string out;
  EXPECT_EQ(TransFormatRecord(kAcc, &out, 25, 4), kStatusStrConcatError);
  EXPECT_EQ(TransFormatRecord(kAcc, &out, 30, 4), kStatusOk);
  EXPECT_EQ(out, "012345678901234567890123456789");
}

// The listing's titles and '=' runs use the column widths 6, 10, 10 and 4 with one blank between.
// With STRUCT$ the title is the item's value: NAME{1} gives "Caja" over its 10 bytes and 'Cta' a
// column of 3. A HEADER$ text is not evaluated, as its quotes are still there in the result; in
// these cases the line end comes with flags 52 and not with 4.
TEST_F(TransLayoutTest, HeadersOfListingsAndOfHeaderTexts) {
  struct Case {
    const char* what;
    TransFlags flags;
    const char* header;
    const char* structure;
    std::string expected;
  } cases[] = {
      {"listing: titles padded to the widths, '=' runs, an empty line", 16404, "", "",
       "CODE   NAME       AMT        QTY \r\n====== ========== ========== ====\r\n\r\n"},
      {"listing of STRUCT$: each item's value is its title and width", 16404, "", "NAME{1},'Cta'",
       "Caja       Cta\r\n========== ===\r\n\r\n"},
      {"HEADER$ with STREAM", 52, "'Cuentas'", "", "'Cuentas'\r\n"},
      {"HEADER$ without STREAM", 4, "H", "", "H"},
      {"no header", 52, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Define({{kTransHeader, c.header}, {kTransStruct, c.structure}});
    Record("4300", "Caja", "1", "7");
    // The old text makes the last case meaningful: without a header the call must empty the
    // string, not leave it alone.
    std::string out = "stale";
    ASSERT_EQ(TransHeaderText(kAcc, c.flags, &out), kStatusOk);
    EXPECT_EQ(out, c.expected);
  }
}

// Parsing -----------------------------------------------------------------------------------------

TEST_F(TransLayoutTest, ExternalRecordsParseIntoTheirFields) {
  // The flags here are those of the exports plus 1. In a fixed STRUCT$ each item is a width, with
  // a target after the semicolon if the bytes are wanted: "2,4;CODE{1},3,4;NAME{1}" on
  // "xx4300yyyCaja" skips "xx", stores "4300", skips "yyy" and stores "Caja". An '=' target uses
  // up its bytes without storing them, so "zz" is passed over and QTY becomes 9. In the last case
  // AMT holds "1" followed by two blanks, and it is left as it came.
  struct Case {
    const char* what;
    TransFlags flags;
    const char* structure;
    const char* delimiter;
    std::string line;
    std::string record;  // CODE(6) NAME(10) AMT(10) QTY(4)
  } cases[] = {
      {"delimited, all fields", 53, "", "", "\"4300\",\"Caja\",100.50,7", "4300  Caja          100.50   7"},
      {"delimited, a quoted separator stays in its value", 53, "", "", "\"4300\",\"a,b\",1,2",
       "4300  a,b             1.00   2"},
      {"delimited, a quoted value is trimmed and unquoted", 53, "", "", "\"4300\",  \"x\"  ,1,2",
       "4300  x               1.00   2"},
      {"delimited, the whole separator splits", 53, "", "'||'", "\"4300\"||a|b||3||4",
       "4300  a|b             3.00   4"},
      {"delimited, an empty number reads as zero", 53, "", "", "\"4300\",\"Caja\",,", "4300  Caja            0.00   0"},
      {"delimited, fewer values leave the rest blank", 53, "", "", "\"4300\"", "4300                          "},
      {"delimited, STRUCT$ picks the targets", 53, "0;NAME{1},0;CODE{1}", "", "\"Caja\",\"4300\"",
       "4300  Caja                    "},
      {"fixed widths", 21, "6;CODE{1},10;NAME{1},4;QTY{1}", "", "4300  Caja      12  ",
       "4300  Caja                  12"},
      {"a width alone skips its bytes", 21, "2,4;CODE{1},3,4;NAME{1}", "", "xx4300yyyCaja",
       "4300  Caja                    "},
      {"an '=' target is evaluated for its effect", 21, "4;CODE{1},2;QTY{1}=9", "", "4300zz",
       "4300                         9"},
      {"a relative record without STRUCT$ is copied whole, numbers fixed", 5, "", "",
       "4300  Caja           100.5   7", "4300  Caja          100.50   7"},
      {"a relative record longer than the file is cut", 5, "", "",
       "4300  Caja           100.5   7EXTRA", "4300  Caja          100.50   7"},
      {"text fields and numbers followed by blanks are not fixed", 5, "", "", "  12  Caja             1     7",
       "  12  Caja             1     7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Define({{kTransStruct, c.structure}, {kTransFlDelim, c.delimiter}});
    // Old values go into all four fields first. A field that the line does not reach must come out
    // blank, so the parse has to clear the record and not just overwrite parts of it.
    Record("X", "Y", "5", "5");
    ASSERT_EQ(TransParseRecord(kAcc, P(c.line), c.flags), kStatusOk) << Incidents();
    EXPECT_EQ(Current(), c.record);
  }
}

// The incident text must quote the target as written, so whoever wrote a long STRUCT$ can tell
// which item was refused.
TEST_F(TransLayoutTest, AnInvalidTargetIsASyntaxErrorNamingIt) {
  Define({{kTransStruct, "4;NOPE{1}"}});
  EXPECT_EQ(TransParseRecord(kAcc, P("4300"), 21), kStatusSyntaxError);
  EXPECT_NE(Incidents().find("NOPE{1}"), std::string::npos) << Incidents();
}

// 123456 has six digits and QTY holds four. The parse answers with an error instead of storing a
// cut number, which would be a different quantity.
TEST_F(TransLayoutTest, ANumberTooWideForItsFieldFailsTheRecord) {
  Define({});
  EXPECT_EQ(TransParseRecord(kAcc, P("\"4300\",\"Caja\",1,123456"), 53), kStatusDataOutBound);
}

TEST_F(TransLayoutTest, AnExportedRecordParsesBackToTheSameRecord) {
  // Each pair is an export layout and its import counterpart, the same flags plus 1.
  const TransFlags layouts[][2] = {{4, 5}, {20, 21}, {52, 53}};
  // These names are picked to upset a parser: a comma that is also the separator, a quote, an
  // empty text, and bytes outside ASCII next to a percent sign.
  const char* names[] = {"Caja", "a,b", "O'Neil", "", "ñandú 100%"};
  for (const auto& l : layouts) {
    for (const char* name : names) {
      SCOPED_TRACE(std::to_string(l[0]) + " " + name);
      Define({});
      Record("43 00", name, "-12.5", "0");
      // The reference is the record as the buffer holds it, padded, aligned and cut to the widths,
      // and not the arguments given to Record.
      const std::string before = Current();
      std::string out;
      ASSERT_EQ(TransFormatRecord(kAcc, &out, kTransBufferDefault, l[0]), kStatusOk);
      // Overwriting the buffer keeps the test honest: a parse that did nothing would otherwise
      // find the exported record still there and pass.
      Record("X", "Y", "5", "5");
      ASSERT_EQ(TransParseRecord(kAcc, P(out), l[1]), kStatusOk) << Incidents();
      EXPECT_EQ(Current(), before);
    }
  }
}

// The DOS table -----------------------------------------------------------------------------------

TEST_F(TransLayoutTest, TheDosTableMapsItsBytesOnceAndLeavesTheOthers) {
  // The two arrays run in parallel: from[k] becomes to[k]. An entry added to one needs its partner
  // at the same place in the other, since the loop below takes its bound from the first.
  const unsigned char from[] = {0xA7, 0xA5, 0xA4, 0xCD, 0xF0, 0xDA, 0xD9, 0xC4, 0xC3, 0xC1, 0xC2,
                                0xC0, 0xC5, 0xBF, 0xB4, 0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0xB3, 0x80};
  const unsigned char to[] = {0xBA, 0xD1, 0xF1, 0x3D, 0x3D, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                              0x20, 0x20, 0x20, 0x20, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0x20, 0xC7};
  // The string holds each byte value at the position of the same number, so the byte at position i
  // shows directly what i was mapped to, and the zero byte is covered too.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  std::string mapped = all;
  TransDosApply(mapped.data(), mapped.size());
  for (int i = 0; i < 256; ++i) {
    // A byte is expected to stay as it is unless the table lists it, so a mapping too many fails
    // just as a missing one does.
    unsigned char expected = static_cast<unsigned char>(i);
    for (size_t k = 0; k < sizeof from; ++k) {
      if (from[k] == i) expected = to[k];
    }
    EXPECT_EQ(static_cast<unsigned char>(mapped[static_cast<size_t>(i)]), expected) << "byte " << i;
  }
}

TEST_F(TransLayoutTest, AnImportWithTheDosBitStoresWindowsLetters) {
  Define({});
  // The literal is split after \xA4 because a hex escape takes in all the hex digits that follow,
  // and the next letter, 'a', is one.
  ASSERT_EQ(TransParseRecord(kAcc, P("\"4300\",\"Espa\xA4" "a\",1,2"), 53 | kTransDosTable), kStatusOk);
  EXPECT_EQ(Current().substr(6, 10), "Espa\xF1" "a    ");
  // The same line without the bit keeps byte A4, which shows that the mapping depends on the flag
  // and not on the layout.
  ASSERT_EQ(TransParseRecord(kAcc, P("\"4300\",\"Espa\xA4" "a\",1,2"), 53), kStatusOk);
  EXPECT_EQ(Current().substr(6, 10), "Espa\xA4" "a    ");
}

// Block copy --------------------------------------------------------------------------------------

std::string ReadAll(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string, so a comparison with expected data still fails.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The copy takes a plain function pointer, which cannot carry state, so the callbacks leave the
// block sizes in this global. Clear it before a copy whose sizes are compared.
std::vector<uint64_t> gBlocks;
Status CountBlocks(uint64_t, uint64_t block) {
  gBlocks.push_back(block);
  return kStatusOk;
}
// Any status other than kStatusOk would do to show that the copy stops; this one is also expected
// back from TransBlockCopy unchanged.
Status StopAfterFirst(uint64_t, uint64_t block) {
  gBlocks.push_back(block);
  return kStatusCancelled;
}

// Preparing an SQL transfer into another known file fills an empty STRUCT$ with that file's fields
// in that file's order. NAME and CODE also exist in file 1 and are taken from there, as NAME{1}
// and CODE{1}; NOTE does not, so it stays NOTE{2}. A STRUCT$ already given is kept, and in the
// other three cases it stays empty.
TEST_F(TransLayoutTest, AnSqlTransferIntoAnotherFileTakesItsFieldsByName) {
  constexpr uint16_t kCopy = 2;
  ASSERT_EQ(DictAddFile(0, P("copia"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("NAME"), 10, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("NOTE"), 8, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("CODE"), 6, 'A'), kStatusOk);
  ASSERT_EQ(BufAlloc(kCopy), kStatusOk);
  const struct {
    const char* what;
    const char* name;
    TransFlags flags;
    const char* preset;
    const char* columns;
  } cases[] = {
      {"another file", "copia", kTransExternFile | kTransIsSql, "", "NAME{1},NOTE{2},CODE{1}"},
      {"a STRUCT$ of its own", "copia", kTransExternFile | kTransIsSql, "CODE{1},NAME{1}", "CODE{1},NAME{1}"},
      {"the transferred file itself", "cuentas", kTransExternFile | kTransIsSql, "", ""},
      {"no file of that name", "otra", kTransExternFile | kTransIsSql, "", ""},
      {"not an SQL transfer", "copia", kTransExternFile, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Define({{kTransStruct, c.preset}});
    // Each case starts with the transferred file as the current one, whatever the case before it
    // left.
    DictSetCurrentFile(kAcc);
    ASSERT_EQ(TransPrepare(P(c.name), c.flags | kTransBatchMode), kStatusOk);
    EXPECT_EQ(S(DynStrGet(kSlotTransfer, kTransStruct)), c.columns);
  }
}

TEST_F(TransLayoutTest, BlockCopyMovesRangesInBlocks) {
  const std::string source = folder_ + "/src.bin", target = folder_ + "/dst.bin";
  std::string data(30000, '\0');
  // The letters repeat every 26 bytes and 12288 is no multiple of 26 (16 remain), so a block
  // written twice or out of order changes the text.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the copy opens it.
  std::ofstream(source, std::ios::binary) << data;
  std::ofstream(target, std::ios::binary) << "0123456789";

  gBlocks.clear();
  // Copying 25000 bytes takes two blocks of 12288 and one of 424. The first 5 bytes of the target
  // survive and the rest is overwritten, so the file grows from 10 to 25005 bytes.
  ASSERT_EQ(TransBlockCopy(P(source), 100, P(target), 5, 25000, &CountBlocks), kStatusOk);
  EXPECT_EQ(gBlocks, (std::vector<uint64_t>{12288, 12288, 424}));
  EXPECT_EQ(ReadAll(target), "01234" + data.substr(100, 25000));

  // A count beyond the source stops at its end.
  gBlocks.clear();
  // From 29990 the source has just 10 bytes left, fewer than the 500 asked for. That counts as
  // success, and the missing target file is created.
  ASSERT_EQ(TransBlockCopy(P(source), 29990, P(folder_ + "/tail.bin"), 0, 500, &CountBlocks), kStatusOk);
  EXPECT_EQ(ReadAll(folder_ + "/tail.bin"), data.substr(29990));

  // The callback stops the copy after its block.
  gBlocks.clear();
  // The callback runs after its block has been written, so a copy stopped at the first call leaves
  // exactly 12288 bytes behind.
  EXPECT_EQ(TransBlockCopy(P(source), 0, P(folder_ + "/part.bin"), 0, 30000, &StopAfterFirst), kStatusCancelled);
  EXPECT_EQ(ReadAll(folder_ + "/part.bin").size(), 12288u);
}

// The source has to be opened before the target is created, or a failed copy would leave an empty
// target. The source is looked up as well, because opening it for writing could have created it.
TEST_F(TransLayoutTest, BlockCopyOfAMissingSourceFailsAndMakesNoFile) {
  const std::string source = folder_ + "/missing.bin";
  EXPECT_EQ(TransBlockCopy(P(source), 0, P(folder_ + "/dst.bin"), 0, 10, nullptr), kStatusFileNotFound);
  struct stat info {};
  EXPECT_NE(::stat(source.c_str(), &info), 0);
  EXPECT_NE(::stat((folder_ + "/dst.bin").c_str(), &info), 0);
}

}  // namespace
}  // namespace rt

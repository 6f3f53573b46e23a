// Record buffers: stored forms of every field type, the reading conversions, the current and
// old record, keys of several segments cut from and split over the record, the failures of
// bad files, fields and stale buffers, and NAME{file} inside expressions.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "support/rttest.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/recbuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;


// The sample application's folder comes from a compile-time macro, so LoadSample does not depend
// on the directory the tests run from.
const std::string kAppFolder = std::string(VN_SOURCE_DIR) + "/apps/accounting";

std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
std::string Current(uint16_t file) { return S(BufGet(file, kBufCurrent)); }
std::string Old(uint16_t file) { return S(BufGet(file, kBufOld)); }
// Resolves the name on each call and returns the field's stored bytes, padding included, with no
// reading conversion. BufFieldText is the converting counterpart.
std::string Raw(uint16_t file, const char* field) {
  return S(BufFieldRaw(file, DictFieldByName(file, P(field)), kBufCurrent));
}
// Writes the current record only; the old one stays behind, which is what lets BufChanged and
// BufFieldChanged see a difference.
Status Set(uint16_t file, const char* field, const char* value) {
  return BufFieldSet(file, DictFieldByName(file, P(field)), P(value));
}

class RecBufTest : public vntest::RuntimeTest {
 protected:
  // The key hook and the dictionary are global and outlive a test. A hook left set would change
  // which key a later BufClearWithKey fills, and files left in the dictionary would shift the
  // numbering of tests that expect their first DictAddFile to be file 1.
  void TearDown() override {
    gDataDoors.bufCurrentKey = nullptr;
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  // Loads the dictionary first and makes the buffers afterwards, one per file counted from 1. The
  // order matters: a buffer made before a dictionary change is refused with kStatusFileNotInit.
  void LoadSample() {
    ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk) << Incidents();
    for (uint16_t n = 1; n <= DictFileCount(); ++n) ASSERT_EQ(BufAlloc(n), kStatusOk);
  }
};

// Field values by type -----------------------------------------------------------------------------

struct TypeCase {
  const char* field;
  const char* value;
  // What BufFieldSet must return. A cut text or a value that a field ignores still counts as
  // kStatusOk.
  Status status;
  const char* stored;  // the field's bytes afterwards; null: unchanged
};

// Lays one field of each type side by side in a single record and writes them one at a time,
// comparing the whole record each time, so a wrong offset or width shows up as damage to a
// neighbour.
TEST_F(RecBufTest, EveryFieldTypeStoresItsOwnFormAndNothingElse) {
  struct {
    const char* name;
    uint16_t length;
    char type;
  } fields[] = {{"TXT", 6, 'A'}, {"PWD", 4, 'P'}, {"DIG", 5, 'B'}, {"COD", 5, 'C'}, {"DAT", 8, 'D'},
                {"FEC", 8, 'F'}, {"LOG", 1, 'L'}, {"INT", 6, 'N'}, {"AMT", 10, '2'}, {"QTY", 8, '3'},
                {"VIR", 3, 'V'}, {"TIT", 2, 'T'}, {"F6", 6, 'F'}};
  ASSERT_EQ(DictAddFile(0, P("tipos"), kStrEmpty), kStatusOk);
  for (const auto& f : fields) ASSERT_EQ(DictAddField(P(f.name), f.length, f.type), kStatusOk);
  ASSERT_EQ(BufAlloc(1), kStatusOk);
  const uint16_t length = DictRecordLength(1);

  // Texts are left-aligned, padded with blanks and cut on the right when too long. Numbers are
  // right-aligned, type '2' with two decimals and type '3' with three, so 2.25 becomes "   2.250"
  // in 8 bytes. Types 'V' and 'T' accept a value but end up blank.
  const TypeCase cases[] = {
      {"TXT", "abc", kStatusOk, "abc   "},
      {"TXT", "abcdefgh", kStatusOk, "abcdef"},
      {"PWD", "se", kStatusOk, "se  "},
      {"DIG", "12", kStatusOk, "12   "},
      {"COD", "7", kStatusOk, "7    "},
      {"DAT", "20240229", kStatusOk, "20240229"},
      {"FEC", "", kStatusOk, "        "},
      {"LOG", "1", kStatusOk, "1"},
      {"INT", "42", kStatusOk, "    42"},
      {"INT", "-7", kStatusOk, "    -7"},
      {"INT", "1234567", kStatusDataOutBound, nullptr},  // integer digits are never dropped
      {"AMT", "1234.5", kStatusOk, "   1234.50"},
      {"AMT", "-0.5", kStatusOk, "     -0.50"},
      {"QTY", "2.25", kStatusOk, "   2.250"},
      {"VIR", "x", kStatusOk, "   "},
      {"TIT", "x", kStatusOk, "  "},
      {"F6", "20240115", kStatusOk, "240115"},  // a short date field keeps YYMMDD
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.value + "'");
    // Both records filled with marks, so that any byte written outside the field shows.
    ASSERT_EQ(BufPut(1, kBufBoth, P(std::string(2u * length, '#'))), kStatusOk);
    uint16_t m = DictFieldByName(1, P(c.field));
    // Offsets count from 0 and are used directly as string positions: PWD follows the 6 bytes of
    // TXT, so it starts at 6 and "se" must give six marks, "se  ", then marks to the end.
    uint16_t offset = DictFieldOffset(1, m);
    uint16_t width = DictFieldLength(1, m);
    EXPECT_EQ(BufFieldSet(1, m, P(c.value)), c.status);
    // With a null stored form the expectation stays all marks, which proves that a refused value
    // leaves the field as it was rather than blanking it.
    std::string want = std::string(length, '#');
    if (c.stored != nullptr) want.replace(offset, width, c.stored);
    EXPECT_EQ(Current(1), want);
    EXPECT_EQ(Old(1), std::string(length, '#'));
  }
  // The failure above was recorded under the record-buffer module.
  EXPECT_EQ(ErrGet(), kStatusBadFileNumber | (uint32_t{kModBufferFld} << 16));
}

TEST_F(RecBufTest, ReadingConversionsOfShortDatesAndScrambledNumbers) {
  ASSERT_EQ(DictAddFile(0, P("fechas"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("F6"), 6, 'F'), kStatusOk);
  ASSERT_EQ(DictAddField(P("NUM"), 6, 'N'), kStatusOk);
  ASSERT_EQ(BufAlloc(1), kStatusOk);
  // Must be set before the stores below. Without it a 6-byte date field keeps plain YYMMDD, as the
  // F6 case of the type test shows with "240115".
  VarSysSetBits(kSysCompat, kCompatShortDates, true);
  struct {
    const char* value;
    const char* stored;
    const char* text;
  } dates[] = {
      {"20240115", "C4 115", "20240115"},
      {"19991231", "991231", "19991231"},
      {"", "      ", "        "},
  };
  // In the compatible form 2024 is written "C4" and January " 1", with a blank for the zero, while
  // 1999 stays "99". Reading restores eight digits, and an empty date reads as eight blanks
  // although only six are stored.
  for (const auto& d : dates) {
    ASSERT_EQ(BufCopy(1, kBufCopyToOld), kStatusOk);
    ASSERT_EQ(Set(1, "F6", d.value), kStatusOk) << d.value;
    EXPECT_EQ(Raw(1, "F6"), d.stored);
    EXPECT_EQ(S(BufFieldText(1, 1)), d.text);
  }
  // Stored and old record agree: the field has not changed, whatever its shown form.
  ASSERT_EQ(BufCopy(1, kBufCopyToOld), kStatusOk);
  EXPECT_EQ(BufFieldChanged(1, 1), 0);

  // A stored number may also be a "D" followed by the decimal digits of the value XORed with
  // kDictNumberMask. Reading applies the same XOR, so 1234 comes back right-aligned in the field's
  // six bytes.
  std::string scrambled = "D" + std::to_string(1234u ^ kDictNumberMask);
  // BufPut writes the bytes directly, since a field store would produce the ordinary form. The six
  // leading blanks cover F6. The padding count is unsigned, so the scrambled text must fit in six
  // characters.
  ASSERT_EQ(BufPut(1, kBufCurrent, P("      " + std::string(6 - scrambled.size(), ' ') + scrambled)), kStatusOk);
  EXPECT_EQ(S(BufFieldText(1, 2)), "  1234");
  // Reading converts a copy; the record keeps its scrambled bytes.
  EXPECT_EQ(Raw(1, "NUM"), std::string(6 - scrambled.size(), ' ') + scrambled);
}

// Current and old record ------------------------------------------------------------------------------

TEST_F(RecBufTest, CurrentAndOldRecordSwapAndCompare) {
  LoadSample();
  const uint16_t L = DictRecordLength(8);
  // kBufBoth spans the current and the old record together, hence twice the record length. A new
  // buffer is blank in both halves, so it counts as unchanged.
  EXPECT_EQ(S(BufGet(8, kBufBoth)), std::string(2u * L, ' '));
  EXPECT_EQ(BufChanged(8), 0);

  ASSERT_EQ(Set(8, "CODE", "43000001"), kStatusOk);
  ASSERT_EQ(Set(8, "NAME", "Cliente uno"), kStatusOk);
  EXPECT_EQ(BufChanged(8), 1);
  EXPECT_EQ(BufFieldChanged(8, 1), 1);
  EXPECT_EQ(BufFieldChanged(8, 3), 0);

  // As after a read: the old record takes the current one.
  ASSERT_EQ(BufCopy(8, kBufCopyToOld), kStatusOk);
  EXPECT_EQ(Old(8), Current(8));
  EXPECT_EQ(BufChanged(8), 0);
  // Change is found by comparing the two records, not by noting that a store took place, so
  // storing an equal value still reports 0.
  ASSERT_EQ(Set(8, "NAME", "Cliente uno"), kStatusOk);  // the value it already holds
  EXPECT_EQ(BufChanged(8), 0);

  ASSERT_EQ(Set(8, "NAME", "Otro nombre"), kStatusOk);
  EXPECT_EQ(BufChanged(8), 1);
  EXPECT_EQ(BufFieldChanged(8, 2), 1);
  std::string both = S(BufGet(8, kBufBoth));
  EXPECT_EQ(BufCopy(8, 3), 3);  // no such mode: nothing moves
  EXPECT_EQ(S(BufGet(8, kBufBoth)), both);

  // Undo: the old record back into the current one.
  ASSERT_EQ(BufCopy(8, kBufCopyToCurrent), kStatusOk);
  EXPECT_EQ(BufChanged(8), 0);
  EXPECT_EQ(Raw(8, "NAME"), "Cliente uno" + std::string(29, ' '));

  // The marked clear blanks both records except for the very first byte, which takes the escape
  // character. BufClear returns the cleared buffer itself.
  EXPECT_EQ(S(BufClear(8, kBufClearMarked)), "\x1B" + std::string(2u * L - 1, ' '));
  EXPECT_EQ(S(BufClear(8, kBufBoth)), std::string(2u * L, ' '));

  // Puts are cut to their part.
  ASSERT_EQ(BufPut(8, kBufOld, P(std::string(L + 5, 'o'))), kStatusOk);
  EXPECT_EQ(Old(8), std::string(L, 'o'));
  EXPECT_EQ(Current(8), std::string(L, ' '));
  // A short put is accepted. The record was blank beforehand, so CODE shows the four digits
  // followed by blanks.
  ASSERT_EQ(BufPut(8, kBufCurrent, P("4300")), kStatusOk);
  EXPECT_EQ(Raw(8, "CODE"), "4300    ");
}

// Keys --------------------------------------------------------------------------------------------------

TEST_F(RecBufTest, KeysOfSeveralSegmentsComeFromAndGoToTheirFields) {
  LoadSample();
  ASSERT_EQ(Set(9, "DATE", "20240315"), kStatusOk);
  ASSERT_EQ(Set(9, "ENTRY", "12"), kStatusOk);
  ASSERT_EQ(Set(9, "N_LINE", "3"), kStatusOk);
  ASSERT_EQ(Set(9, "PASS_ACC", "43000001"), kStatusOk);
  ASSERT_EQ(Set(9, "ASSET_ACC", "70000000"), kStatusOk);
  ASSERT_EQ(Set(9, "AMOUNT", "121"), kStatusOk);
  // Key 1 joins DATE (8), ENTRY (5) and N_LINE (3) in their stored forms, 16 bytes in all. Keys 2
  // and 3 put an 8-byte account in front of the same three, and numbers keep their leading blanks.
  EXPECT_EQ(S(BufKeyValue(9, 1)), "20240315   12  3");
  EXPECT_EQ(S(BufKeyValue(9, 2)), "4300000120240315   12  3");
  EXPECT_EQ(S(BufKeyValue(9, 3)), "7000000020240315   12  3");
  EXPECT_EQ(S(BufKeyValue(10, 1)), std::string(16, ' '));
  EXPECT_TRUE(StrIsStatus(BufKeyValue(9, 4)));

  // Cut from any record text, such as a row read elsewhere.
  std::string row(DictRecordLength(9), '.');
  // The segments of key 1 are not contiguous: DATE and ENTRY fill bytes 0 to 12, N_LINE starts at
  // 96. The dots elsewhere would appear in the key if a segment were cut from the wrong place.
  row.replace(0, 13, "20231231  777");
  row.replace(96, 3, " 42");
  EXPECT_EQ(S(BufKeyOfText(9, 1, P(row))), "20231231  777 42");
  EXPECT_EQ(S(BufKeyOfText(9, 1, P("2023"))), "2023");  // a short text gives what it has

  // Split back over the fields of key 2 into a cleared record.
  std::string key2 = S(BufKeyValue(9, 2));
  ASSERT_NE(BufClear(9, kBufBoth).ptr, nullptr);
  ASSERT_EQ(BufKeySet(9, 2, P(key2)), kStatusOk);
  EXPECT_EQ(Raw(9, "PASS_ACC"), "43000001");
  EXPECT_EQ(Raw(9, "DATE"), "20240315");
  EXPECT_EQ(Raw(9, "ENTRY"), "   12");
  EXPECT_EQ(Raw(9, "N_LINE"), "  3");
  EXPECT_EQ(Raw(9, "ASSET_ACC"), "        ");
  EXPECT_EQ(S(BufKeyValue(9, 2)), key2);
}

// The value has 11 characters: 8 go to DATE, the remaining "  1" reaches ENTRY and is stored again
// right-aligned in 5 bytes, and nothing is left for N_LINE. The 'z' filling shows which bytes were
// not written.
TEST_F(RecBufTest, ShortKeyValueStoresOnlyTheFieldsItReaches) {
  LoadSample();
  const uint16_t L = DictRecordLength(9);
  ASSERT_EQ(BufPut(9, kBufCurrent, P(std::string(L, 'z'))), kStatusOk);
  ASSERT_EQ(BufKeySet(9, 1, P("20240315  1")), kStatusOk);
  EXPECT_EQ(Raw(9, "DATE"), "20240315");
  EXPECT_EQ(Raw(9, "ENTRY"), "    1");  // the part it reached, in the field's stored form
  EXPECT_EQ(Raw(9, "N_LINE"), "zzz");
  EXPECT_EQ(Current(9).substr(13, L - 16), std::string(L - 16, 'z'));
}

// The segment starts at byte 2 and is 4 long, so over "ABCDEFGH" it reads "CDEF", across both
// fields. Writing works by field instead of by byte, so a key set this way does not read back as
// the same value.
TEST_F(RecBufTest, SegmentInsideAFieldTakesTheWholeFieldWidth) {
  ASSERT_EQ(DictAddFile(0, P("t"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("F1"), 4, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("F2"), 4, 'A'), kStatusOk);
  const KeySegment middle{2, 4};
  ASSERT_EQ(DictAddKey(1, 1, &middle), kStatusOk);
  ASSERT_EQ(BufAlloc(1), kStatusOk);
  ASSERT_EQ(Set(1, "F1", "ABCD"), kStatusOk);
  ASSERT_EQ(Set(1, "F2", "EFGH"), kStatusOk);
  EXPECT_EQ(S(BufKeyValue(1, 1)), "CDEF");
  // The key's one field is F1: the value fills F1 from its start and F2 keeps its bytes.
  ASSERT_EQ(BufKeySet(1, 1, P("WXYZ")), kStatusOk);
  EXPECT_EQ(Current(1), "WXYZEFGH");
  EXPECT_EQ(S(BufKeyValue(1, 1)), "YZEF");
}

// Stands in for the data-file layer's hook and names key 2 whatever the file. While the hook is
// null, key 1 is used.
uint16_t SecondKey(uint16_t) { return 2; }

TEST_F(RecBufTest, ClearWithKeyOnlyWhenAsked) {
  LoadSample();
  ASSERT_EQ(Set(9, "CONCEPT", "Factura 1"), kStatusOk);
  std::string before = S(BufGet(9, kBufBoth));
  // Without kBufClearKeyed the call succeeds and touches neither record, not even to store the
  // key.
  EXPECT_EQ(BufClearWithKey(9, P("20240315   12  3"), 0), kStatusOk);
  EXPECT_EQ(S(BufGet(9, kBufBoth)), before);

  EXPECT_EQ(BufClearWithKey(9, P("20240315   12  3"), kBufClearKeyed), kStatusOk);
  EXPECT_EQ(Raw(9, "CONCEPT"), std::string(40, ' '));
  EXPECT_EQ(S(BufKeyValue(9, 1)), "20240315   12  3");
  EXPECT_EQ(Old(9), std::string(DictRecordLength(9), ' '));

  gDataDoors.bufCurrentKey = &SecondKey;  // the data-file layer's current key
  // Eight characters fill only the first segment of key 2, PASS_ACC; the rest stay blank from the
  // clear. Under key 1 the same value would have landed in DATE.
  EXPECT_EQ(BufClearWithKey(9, P("70000000"), kBufClearKeyed), kStatusOk);
  EXPECT_EQ(Raw(9, "PASS_ACC"), "70000000");
  EXPECT_EQ(Raw(9, "DATE"), "        ");
}

// Failures -----------------------------------------------------------------------------------------------

TEST_F(RecBufTest, BadFieldsAndPartsGive151WithTheirNote) {
  LoadSample();
  // A failed string call returns its status inside the StrPair, in len, so StrIsStatus must be
  // asked before the result is treated as text.
  StrPair raw = BufFieldRaw(9, 99, kBufCurrent);
  ASSERT_TRUE(StrIsStatus(raw));
  EXPECT_EQ(raw.len, kStatusBadFileNumber);
  EXPECT_EQ(Incidents(), "(File:9, Field:99)");
  EXPECT_EQ(ErrGet(), kStatusBadFileNumber | (uint32_t{kModBufferFld} << 16));
  // A single field is read from one record, current or old; kBufBoth is refused as a part.
  EXPECT_EQ(StrStatus(BufFieldRaw(9, 1, kBufBoth)), kStatusBadFileNumber);
  EXPECT_EQ(StrStatus(BufFieldText(13, 1)), kStatusBadFileNumber);  // no file 13, no current file
  EXPECT_EQ(Incidents(), "(File:13, Field:1)");
  EXPECT_EQ(BufFieldChanged(9, 99), kStatusBadFileNumber);

  // Without a current file, 0 names no file at all.
  EXPECT_EQ(S(BufGet(0, kBufCurrent)), "");
  EXPECT_EQ(BufChanged(0), kStatusDataOutBound);
  EXPECT_EQ(BufFieldSet(0, 1, P("x")), kStatusDataOutBound);
  EXPECT_EQ(BufCopy(0, kBufCopyToOld), kStatusDataOutBound);
  // With one, 0 and 255 are that file.
  DictSetCurrentFile(8);
  // Written through 0 and read back through kDictCurrentFile, so both must lead to file 8.
  EXPECT_EQ(BufFieldSet(0, 1, P("57200000")), kStatusOk);
  EXPECT_EQ(S(BufFieldRaw(kDictCurrentFile, 1, kBufCurrent)), "57200000");
}

TEST_F(RecBufTest, BufferMadeBeforeTheDictionaryChangedIsNotInitialised) {
  ASSERT_EQ(DictAddFile(0, P("t"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("A"), 3, 'A'), kStatusOk);
  ASSERT_EQ(DictAddFile(0, P("u"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("B"), 3, 'A'), kStatusOk);
  EXPECT_EQ(StrStatus(BufGet(2, kBufCurrent)), kStatusFileNotInit);  // never made
  ASSERT_EQ(BufAlloc(2), kStatusOk);
  // New fields go to the file added last, here file 2. Its record grows from 3 to 5 bytes, and the
  // buffer made for the old layout is now refused.
  ASSERT_EQ(DictAddField(P("C"), 2, 'N'), kStatusOk);

  EXPECT_EQ(StrStatus(BufGet(2, kBufCurrent)), kStatusFileNotInit);
  EXPECT_EQ(StrStatus(BufClear(2, kBufBoth)), kStatusFileNotInit);
  EXPECT_EQ(BufChanged(2), kStatusFileNotInit);
  EXPECT_EQ(StrStatus(BufFieldRaw(2, 1, kBufCurrent)), kStatusBadFileNumber);
  EXPECT_EQ(Incidents(), "(File:2, Field:1)");
  // The BufFieldRaw failure above left the same error code behind; without this line the ErrGet
  // check below could pass on that leftover.
  ErrSet(2, 0, 0, 0);
  EXPECT_EQ(BufFieldSet(2, 2, P("5")), kStatusFileNotInit);
  EXPECT_EQ(ErrGet(), kStatusBadFileNumber | (uint32_t{kModBufferFld} << 16));

  // Making the buffer again is enough to recover. The new record is blank, so it holds three
  // blanks for A and then " 5" for C.
  ASSERT_EQ(BufAlloc(2), kStatusOk);
  EXPECT_EQ(BufFieldSet(2, 2, P("5")), kStatusOk);
  EXPECT_EQ(Current(2), "    5");
}

// The braces take a file number, a file name or nothing for the current file. All three forms here
// lead to file 9.
TEST_F(RecBufTest, AssignByReference) {
  LoadSample();
  EXPECT_EQ(BufFieldAssign(P("AMOUNT{9}"), P("12.5")), kStatusOk);
  EXPECT_EQ(Raw(9, "AMOUNT"), "         12.50");
  DictSetCurrentFile(9);
  EXPECT_EQ(BufFieldAssign(P("CONCEPT{}"), P("Cobro")), kStatusOk);
  EXPECT_EQ(Raw(9, "CONCEPT"), "Cobro" + std::string(35, ' '));
  EXPECT_EQ(BufFieldAssign(P("AMOUNT{entries}"), P("-3")), kStatusOk);
  EXPECT_EQ(Raw(9, "AMOUNT"), "         -3.00");

  std::string before = Current(9);
  // A written 0 is refused even though file 9 is current at this point, unlike BufFieldSet, where
  // 0 means the current file. Only empty braces do that in a reference.
  EXPECT_EQ(BufFieldAssign(P("AMOUNT{0}"), P("1")), kStatusFileOutBound);
  EXPECT_EQ(BufFieldAssign(P("AMOUNT"), P("1")), kStatusSyntaxError);
  EXPECT_EQ(BufFieldAssign(P("amount{9}"), P("1")), kStatusSyntaxError);
  EXPECT_EQ(BufFieldAssign(P("99{9}"), P("1")), kStatusDataOutBound);
  EXPECT_EQ(BufFieldAssign(P("N_LINE{9}"), P("12345")), kStatusDataOutBound);  // 3 digits wide
  EXPECT_EQ(Current(9), before);
}

// Field references in expressions ----------------------------------------------------------------------

class RecBufExpTest : public RecBufTest {
 protected:
  // The plain fixture calls the buffer functions directly. Expressions also need the evaluator
  // initialised and the core and data parts installed, all done here before the sample is loaded.
  void SetUp() override {
    RecBufTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    LoadSample();
  }
};

TEST_F(RecBufExpTest, ExpressionsReadAndAssignFieldsOfTheCurrentRecord) {
  // Remembers the level of temporary strings so that the last line can return to it, once the
  // results have been copied or compared.
  uint16_t m = TmpMark(kTmpCurrent);
  ASSERT_EQ(ExpExecStmt(P("AMOUNT{9}=12.5;CONCEPT{entries}='Pago';PASS_ACC{9}='43000001'")), kStatusOk);
  EXPECT_EQ(Raw(9, "AMOUNT"), "         12.50");
  EXPECT_EQ(Raw(9, "CONCEPT"), "Pago" + std::string(36, ' '));
  // Numeric results come in hundredths: 12.5 * 2 = 25 gives 2500, and 12.5 + 1 further down gives
  // 1350.
  EXPECT_EQ(ExpEvalNum(P("AMOUNT{9}*2")), 2500);
  EXPECT_EQ(S(ExpEvalStr(P("CONCEPT{9}"))), "Pago" + std::string(36, ' '));
  EXPECT_EQ(ExpEvalCond(P("PASS_ACC{9}=='43000001'")), 1);
  EXPECT_EQ(ExpEvalInt(P("{entries}")), 9);
  DictSetCurrentFile(9);
  EXPECT_EQ(ExpEvalNum(P("AMOUNT{}+1")), 1350);
  EXPECT_EQ(ExpEvaluate(P("NOFIELD{9}")), kStatusSyntaxError);

  // A relation's key expression gives the key of the period record of the account's group.
  ASSERT_EQ(Set(9, "DATE", "20240315"), kStatusOk);
  // PASS_ACC still holds "43000001" from the first statement. The expression keeps its first three
  // characters, padded to 8, and turns 20240315 into the first of the month, giving the full 16
  // bytes of file 10's key 1.
  StrPair key = ExpEvalStr(RelKeyExpr(9, 10, 3));
  ASSERT_FALSE(StrIsStatus(key)) << key.len << " " << Incidents();
  EXPECT_EQ(S(key), "430     20240301");
  EXPECT_EQ(S(key).size(), DictKeyLength(10, 1, 0));
  TmpMark(m);
}

TEST_F(RecBufExpTest, ThirdPartyFieldsFillAnAccountMaskWithDigits) {
  // An account mask such as "430....." is filled from CODE{6} (and "430 ____" from SUBACC{6}):
  // the field's text without leading blanks, padded on the left with "0" to the run's length.
  // Only a number right-aligned in its field leaves digits there: "430" and "00027".
  uint16_t m = TmpMark(kTmpCurrent);
  for (const char* field : {"CODE", "SUBACC"}) {
    SCOPED_TRACE(field);
    std::string ref = std::string(field) + "{6}";
    ASSERT_EQ(ExpExecStmt(P(ref + "=27")), kStatusOk) << Incidents();
    std::string text = S(ExpEvalStr(P(ref)));
    // If the field were blank, the search would give npos and the erase would empty the text,
    // leaving a run of zeros only.
    text.erase(0, text.find_first_not_of(' '));
    const size_t run = 5;
    // "27" is shorter than the run of 5, so three zeros go in front, giving "00027". A longer text
    // would get no zeros and lose its leading characters in the substr below.
    text = std::string(run > text.size() ? run - text.size() : 0, '0') + text;
    EXPECT_EQ("430" + text.substr(text.size() - run), "43000027");
  }
  TmpMark(m);
}

}  // namespace
}  // namespace rt

// Data dictionary: loading the accounting application's dictionary, default keys and includes,
// malformed and over-limit dictionary lines, the lookups, field references, relations and the
// compatibility conversions.
#include "support/rttest.h"
#include "runtime/core/coredoors.h"
#include "runtime/data/dict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "platform/fname.h"
#include "runtime/core/exec.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/data/recbuf.h"
#include "support/prctest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;


const std::string kAppFolder = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/dict";

std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }

class DictTest : public vntest::RuntimeTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(DictReset(), kStatusOk);
    RuntimeTest::TearDown();
  }
  Status LoadSample() { return DictLoad(P(kAppFolder), P("CO"), kStrEmpty); }
  Status LoadFixture(const char* prefix) { return DictLoad(P(kFixtures), P(prefix), kStrEmpty); }
};

// The sample dictionary read independently, by the fixed columns of its lines.
struct ExpectedField {
  std::string name;
  char type;
  uint16_t length;
};
struct ExpectedFile {
  std::string name;
  std::vector<ExpectedField> fields;
};

std::vector<ExpectedFile> ReadSampleByColumns() {
  std::vector<ExpectedFile> files;
  std::ifstream in(kAppFolder + "/CODICC.DAT", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "lines end in CR LF";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t star = line.find('*');
    if (star != std::string::npos) {
      std::string item3 = line.substr(line.find('*', star + 1) + 1);
      std::string name = item3.substr(2);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      files.push_back({name, {}});
    } else {
      files.back().fields.push_back({line.substr(14), line[13], static_cast<uint16_t>(std::stoi(line.substr(9, 3)))});
    }
  }
  return files;
}

// Loading the sample application ------------------------------------------------------------

TEST_F(DictTest, SampleDictionaryMatchesItsFile) {
  ASSERT_EQ(LoadSample(), kStatusOk) << Incidents();
  std::vector<ExpectedFile> files = ReadSampleByColumns();
  ASSERT_EQ(files.size(), 12u);
  ASSERT_EQ(DictFileCount(), 12);
  for (uint16_t n = 1; n <= 12; ++n) {
    const ExpectedFile& f = files[n - 1];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(S(DictFileName(n, kDictNameLogical)), f.name);
    EXPECT_EQ(DictFileByName(P(f.name)), n);
    ASSERT_EQ(DictFieldCount(n), f.fields.size());
    uint16_t offset = 0;
    for (uint16_t m = 1; m <= f.fields.size(); ++m) {
      const ExpectedField& e = f.fields[m - 1];
      DataFieldDescriptor d = DictFieldDesc(n, m);
      EXPECT_EQ(S(DictFieldName(n, m)), e.name);
      EXPECT_EQ(d.file, n);
      EXPECT_EQ(d.field, m);
      EXPECT_EQ(d.type, e.type);
      EXPECT_EQ(d.length, e.length);
      EXPECT_EQ(d.offset, offset);
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(DictFieldByName(n, P(e.name)), m);
      offset = static_cast<uint16_t>(offset + e.length);
    }
    EXPECT_EQ(DictRecordLength(n), offset);
  }
}

// The names and keys that the accounting program addresses by file number.
TEST_F(DictTest, SampleDictionaryHoldsTheAccountingVocabulary) {
  ASSERT_EQ(LoadSample(), kStatusOk) << Incidents();
  const char* refs[] = {"CODE{8}",      "CUR_PASSIVE{8}", "CUR_ASSETS{8}", "ACC_ID{8}",    "DATE{9}",
                        "ENTRY{9}",     "TYPE{9}",        "PASS_ACC{9}",   "ASSET_ACC{9}", "AMOUNT{9}",
                        "N_LINE{9}",    "ACC.{10}",       "DATE{10}",      "P_EXPIRED{10}", "A_EXPIRED{10}",
                        "ACC_ID{10}",   "ACCOUNT.1{3}",   "ACCOUNT.2{3}",  "CODE{6}",      "SUBACC{6}"};
  for (const char* ref : refs) EXPECT_EQ(DictParseFieldRef(P(ref)).status, kStatusOk) << ref;
  // The prefix of an account mask is the field after it.
  EXPECT_EQ(DictFieldByName(3, P("PREFIX.1")), DictFieldByName(3, P("ACCOUNT.1")) + 1);
  EXPECT_EQ(DictFieldType(9, DictFieldByName(9, P("AMOUNT"))), '2');
  EXPECT_EQ(DictFieldType(8, DictFieldByName(8, P("CUR_PASSIVE"))), '2');

  struct KeyCase {
    uint16_t file, key;
    std::vector<const char*> fields;
  };
  const KeyCase keys[] = {
      {9, 1, {"DATE", "ENTRY", "N_LINE"}},
      {9, 2, {"PASS_ACC", "DATE", "ENTRY", "N_LINE"}},
      {9, 3, {"ASSET_ACC", "DATE", "ENTRY", "N_LINE"}},
      {10, 1, {"ACC.", "DATE"}},
      {10, 2, {"DATE", "ACC."}},
      {8, 1, {"CODE"}},
      {6, 1, {"DATE", "ENTRY"}},
      {7, 1, {"DATE", "ENTRY", "N_LINE"}},
  };
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(testing::Message() << "file " << k.file << " key " << k.key);
    uint16_t fields[kDictMaxSegments];
    uint16_t count = 0;
    ASSERT_EQ(DictKeyFields(k.file, k.key, fields, &count), kStatusOk);
    ASSERT_EQ(count, k.fields.size());
    KeySegmentSet segs{};
    ASSERT_EQ(DictKeySegments(k.file, k.key, &segs), count);
    for (uint16_t i = 0; i < count; ++i) {
      EXPECT_EQ(S(DictFieldName(k.file, fields[i])), k.fields[i]);
      // Every key segment of the sample covers exactly one field.
      EXPECT_EQ(segs.seg[i].start, DictFieldOffset(k.file, fields[i]));
      EXPECT_EQ(segs.seg[i].length, DictFieldLength(k.file, fields[i]));
    }
  }
  EXPECT_EQ(DictKeyCount(9), 3);
  EXPECT_EQ(DictKeyCount(10), 2);
  // The header of an entry is key 1 without its last segment, the line order.
  EXPECT_EQ(DictKeyLength(9, 1, 2), 13);
  EXPECT_EQ(DictKeyLength(9, 1, 0), 16);
  EXPECT_EQ(DictDateKey(9), 1);
  EXPECT_EQ(DictDateKey(10), 2);
  EXPECT_EQ(DictDateKey(8), kDictNoKey);
  EXPECT_EQ(DictKeyByFirstField(9, DictFieldByName(9, P("ASSET_ACC"))), 3);
  EXPECT_EQ(DictLineField(9), DictFieldCount(9));

  // File 1 has no key line: it took the default key through its first field.
  KeySegmentSet segs{};
  ASSERT_EQ(DictKeySegments(1, 1, &segs), 1);
  EXPECT_EQ(segs.seg[0].start, 0);
  EXPECT_EQ(segs.seg[0].length, DictFieldLength(1, 1));

  // Relations of the entries file to the accounts and to the period records.
  EXPECT_EQ(RelTargetKey(9, 8, 1), 1);
  EXPECT_EQ(S(RelKeyExpr(9, 8, 2)), "ASSET_ACC{9}");
  EXPECT_EQ(RelTargetKey(9, 10, 3), 1);
  EXPECT_EQ(S(RelKeyExpr(9, 10, 3)), "FN$MIDS(PASS_ACC{9};1;3)+'     '+FN$MIDS(DATE{9};1;6)+'01'");
  EXPECT_EQ(RelTargetKey(9, 10, 5), 0);
  EXPECT_EQ(S(RelKeyExpr(8, 10, 1)), "");
}

// A dictionary saved by an editor that marks UTF-8 starts with the mark: the first line is
// still the first file.
TEST_F(DictTest, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  ASSERT_EQ(LoadFixture("BM"), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  ASSERT_EQ(DictFileCount(), 1);
  EXPECT_EQ(S(DictFileName(1, kDictNameLogical)), "extra");
  EXPECT_EQ(DictFieldCount(1), 2);
}

TEST_F(DictTest, TableNamesAreLowerCasedUnlessKeptAsWritten) {
  ASSERT_EQ(LoadSample(), kStatusOk) << Incidents();
  EXPECT_EQ(S(DictFileName(1, kDictNameLogical)), "concepts");
  for (const char* name : {"CONCEPTS", "concepts", "Concepts"}) EXPECT_EQ(DictFileByName(P(name)), 1) << name;
  EXPECT_EQ(DictFileByName(P("nothing")), 0);
  EXPECT_EQ(S(DictFileNameList(kDictNameLogical)),
            "concepts,operations,company,vatrates,banks,registry,regrows,accounts,entries,periods,journal,"
            "payments");

  ASSERT_EQ(DictReset(), kStatusOk);
  VarSysSetBits(kSysAuxStat, kAuxStatNamesAsWritten, true);
  ASSERT_EQ(LoadSample(), kStatusOk);
  EXPECT_EQ(S(DictFileName(1, kDictNameLogical)), "Concepts");
  EXPECT_EQ(DictFileByName(P("Concepts")), 1);
  EXPECT_EQ(DictFileByName(P("concepts")), 0);
  EXPECT_EQ(DictFileByName(P("COMPANY")), 3);
}

// Keys by default, and files taken from another dictionary -------------------------------------

TEST_F(DictTest, FilesWithoutKeyLinesGetDefaultKeys) {
  ASSERT_EQ(LoadFixture("DK"), kStatusOk) << Incidents();
  // Through the end of field 1, through the end of "N_LINE", through the end of field 1.
  const uint16_t ends[] = {2, 11, 4};
  for (uint16_t n = 1; n <= 3; ++n) {
    KeySegmentSet segs{};
    ASSERT_EQ(DictKeyCount(n), 1);
    ASSERT_EQ(DictKeySegments(n, 1, &segs), 1);
    EXPECT_EQ(segs.seg[0].start, 0);
    EXPECT_EQ(segs.seg[0].length, ends[n - 1]) << "file " << n;
  }
}

TEST_F(DictTest, KeyLinesOfTheRelationFileKeepTheirFiles) {
  // "DICC.DAT" has only files and fields; the key of file 2 stands in "REL.DAT". Files 1 and 3
  // get default keys around it, and file 2 keeps its own key as key 1.
  ASSERT_EQ(LoadFixture("DR"), kStatusOk) << Incidents();
  EXPECT_EQ(DictKeyCount(1), 1);
  EXPECT_EQ(DictKeyCount(2), 1);
  EXPECT_EQ(DictKeyCount(3), 1);
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  ASSERT_EQ(DictKeyFields(2, 1, fields, &count), kStatusOk);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(S(DictFieldName(2, fields[0])), "ITEM");
  EXPECT_EQ(S(DictFieldName(2, fields[2])), "N_LINE");
  EXPECT_EQ(DictKeyLength(3, 1, -1), 4);
}

TEST_F(DictTest, IncludedDictionaryComesFirstAndShiftsLineNumbers) {
  ASSERT_EQ(LoadFixture("IA"), kStatusOk) << Incidents();
  ASSERT_EQ(DictFileCount(), 3);
  EXPECT_EQ(S(DictFileName(1, kDictNameLogical)), "paises");
  EXPECT_EQ(S(DictFileName(3, kDictNameLogical)), "ciudades");
  // Key line 32 and relation line 62 of the including dictionary address file count + 2 - 1.
  EXPECT_EQ(DictKeyLength(3, 1, -1), 35);
  EXPECT_EQ(S(RelKeyExpr(3, 2, 1)), "COUNTRY{3}+PROV{3}");
  // The included dictionary's own lines addressed its own files.
  EXPECT_EQ(DictKeyLength(2, 1, -1), 5);
  EXPECT_EQ(S(RelKeyExpr(2, 1, 1)), "COUNTRY{2}");
  KeySegmentSet segs{};
  ASSERT_EQ(DictKeySegments(1, 1, &segs), 1);
  EXPECT_EQ(segs.seg[0].length, 3);
}

// Malformed dictionaries ---------------------------------------------------------------------------

struct BadCase {
  const char* prefix;
  Status status;
  const char* note;  // the end of the incidents text
};

const BadCase kBadDictionaries[] = {
    {"BT", kStatusSyntaxError, "BTDICC.DAT line 4: 01        x2 ACITY"},           // length not decimal
    {"BY", kStatusSyntaxError, "BYDICC.DAT line 4: 01        10 XCITY"},           // unknown type letter
    {"BN", kStatusSyntaxError, "BNDICC.DAT line 4: 01        10 A"},               // no field name
    {"BF", kStatusFileOutBound, "BFDICC.DAT line 1: 01         5 ACODE"},          // field before any file
    {"BK", kStatusSyntaxError, "BKDICC.DAT line 4: 31 <0001005000"},               // segment cut short
    {"SK", kStatusDataOutBound, "SKDICC.DAT line 4: 31 <000100100010010001001000100100010010001001"},
    {"KZ", kStatusSyntaxError, "KZDICC.DAT line 4: 31 <0000005"},                  // start 0
    {"KF", kStatusDataError, "KFDICC.DAT line 4: 32 <0001005"},                    // file 2 of 1
    {"KO", kStatusDataError, "KODICC.DAT line 7: 31 <0001005"},                    // file 1 after file 2
    {"KB", kStatusInternal, "KBDICC.DAT line 4: 31 <0020010"},                     // beyond the record
    {"RF", kStatusBadFileNumber, "RFDICC.DAT line 4: 62 Cliente:1R1K1=CODE{1}"},   // file 2 of 1
    {"RC", kStatusSyntaxError, "RCDICC.DAT line 4: 61 Cliente=1R1K1"},             // no ':'
    {"RE", kStatusSyntaxError, "REDICC.DAT line 4: 61 Cliente:CODE{1}"},           // no relation tag
    {"LL", kStatusStringTooLong, "LLDICC.DAT line 4: "},                           // over 512 bytes
    {"FN", kStatusSyntaxError, "FNDICC.DAT line 4: 02 Sin nombre**00"},            // empty name
    {"FL", kStatusSyntaxError, "FLDICC.DAT line 4: 02 Facturas**XYFacturas"},      // flags not decimal
    {"RL", kStatusDataOutBound, "RLDICC.DAT line 34: 01       999 AF32"},          // record too long
    {"IN", kStatusSyntaxError, "INDICC.DAT line 1: 01*$*00IN"},                    // includes itself
    {"TH", kStatusFileOutBound, "THDICC.DAT line 60: 30       " "  4 ACODE"},      // 30th file's field
};

TEST_F(DictTest, MalformedLinesStopTheLoadWithStatusAndNote) {
  for (const BadCase& c : kBadDictionaries) {
    SCOPED_TRACE(c.prefix);
    ErrSet(2, 0, 0, 0);
    ASSERT_EQ(DictReset(), kStatusOk);
    EXPECT_EQ(LoadFixture(c.prefix), c.status);
    std::string note = Incidents();
    std::string want = c.note;
    EXPECT_TRUE(note.size() >= want.size() && note.compare(note.size() - want.size(), want.size(), want) == 0)
        << "incidents: " << note;
    // The note names the file where it was found.
    EXPECT_NE(note.find("dict"), std::string::npos) << note;
    if (c.status >= kStatusFatal) {
      EXPECT_EQ(ErrGet(), c.status | (uint32_t{kModDataFile} << 16));
    }
  }
}

TEST_F(DictTest, ThirtiethFileIsDefinedButTakesNoField) {
  EXPECT_EQ(LoadFixture("TH"), kStatusFileOutBound);
  EXPECT_EQ(DictFileCount(), 30);
  EXPECT_EQ(DictFieldCount(29), 1);
  EXPECT_EQ(DictFieldCount(30), 0);
}

TEST_F(DictTest, MissingDictionaryNamesWhereItWasSought) {
  std::string folders = kFixtures + ",/nowhere";
  EXPECT_EQ(DictLoad(P(folders), P("ZZ"), kStrEmpty), kStatusFileNotFound);
  EXPECT_EQ(Incidents(), "ZZDICC.DAT [" + folders + "]");
  EXPECT_EQ(ErrGet(), kStatusFileNotFound | (uint32_t{kModDataFile} << 16));
  // A missing "REL.DAT" is no error.
  ErrSet(2, 0, 0, 0);
  EXPECT_EQ(LoadFixture("DK"), kStatusOk);
}

// Defining through the interface --------------------------------------------------------------------

TEST_F(DictTest, LimitsOfFilesFieldsKeysAndRelations) {
  EXPECT_EQ(DictAddField(P("A"), 1, 'A'), kStatusFileOutBound);  // no file yet
  for (int n = 1; n <= 30; ++n) ASSERT_EQ(DictAddFile(0, P("f" + std::to_string(n)), kStrEmpty), kStatusOk);
  EXPECT_EQ(DictAddFile(0, P("f31"), kStrEmpty), kStatusFileOutBound);
  EXPECT_EQ(DictAddField(P("A"), 1, 'A'), kStatusFileOutBound);
  const KeySegment six[6] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
  EXPECT_EQ(DictAddKey(2, 6, six), kStatusDataOutBound);
  EXPECT_EQ(DictAddKey(2, 0, six), kStatusDataOutBound);
  EXPECT_EQ(DictAddKey(31, 1, six), kStatusDataError);
  EXPECT_EQ(DictAddKey(3, 5, six), kStatusOk);
  EXPECT_EQ(DictAddKey(2, 1, six), kStatusDataError);  // would land among file 3's keys
  EXPECT_EQ(DictKeyCount(2), 1);                          // its default key
  EXPECT_EQ(DictKeySegments(3, 1, nullptr), 5);
  EXPECT_EQ(DictAddRelation(31, P("1R1K1=X")), kStatusBadFileNumber);
  EXPECT_EQ(DictAddRelation(30, P("1R1K1=X")), kStatusOk);
}

TEST_F(DictTest, KeySegmentsAreReadAfterTheFirstAngleBracket) {
  struct {
    const char* line;
    Status status;
    uint16_t count, start, length;  // of the last segment
  } cases[] = {
      {"31 Clave 1 <00010080009005  ", kStatusOk, 2, 8, 5},
      {"0001008", kStatusOk, 1, 0, 8},           // no "<": from column 1
      {"31 <0001008<0002002", kStatusSyntaxError, 0, 0, 0},
      {"31 <00010089", kStatusSyntaxError, 0, 0, 0},  // a stray character is a cut segment
      {"31 <", kStatusSyntaxError, 0, 0, 0},
      {"31 <  12  8", kStatusOk, 1, 11, 8},       // blanks before the digits
  };
  for (const auto& c : cases) {
    KeySegment segs[kDictMaxSegments] = {};
    uint16_t count = 99;
    EXPECT_EQ(DictParseKeySegments(P(c.line), segs, &count), c.status) << c.line;
    if (c.status != kStatusOk) continue;
    ASSERT_EQ(count, c.count) << c.line;
    EXPECT_EQ(segs[count - 1].start, c.start) << c.line;
    EXPECT_EQ(segs[count - 1].length, c.length) << c.line;
  }
}

TEST_F(DictTest, KeyFieldsFollowSegmentStartsNotFieldBoundaries) {
  ASSERT_EQ(DictAddFile(0, P("t"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("A"), 4, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("B"), 4, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("C"), 2, 'N'), kStatusOk);
  const KeySegment inside[2] = {{2, 4}, {8, 2}};  // from the middle of A into B, then C
  const KeySegment beyond[1] = {{10, 1}};
  ASSERT_EQ(DictAddKey(1, 2, inside), kStatusOk);
  ASSERT_EQ(DictAddKey(1, 1, beyond), kStatusOk);
  uint16_t fields[kDictMaxSegments];
  uint16_t count = 0;
  ASSERT_EQ(DictKeyFields(1, 1, fields, &count), kStatusOk);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(fields[0], 1);
  EXPECT_EQ(fields[1], 3);
  EXPECT_EQ(DictKeyFields(1, 2, fields, &count), kStatusInternal);
  EXPECT_EQ(DictKeyFields(1, 3, fields, &count), kStatusDataOutBound);
  EXPECT_EQ(DictKeyLength(1, 1, 1), 4);
  EXPECT_EQ(DictKeyLength(1, 1, 0), 6);
  EXPECT_EQ(DictKeyByFirstField(1, 1), 1);
  EXPECT_EQ(DictKeyByFirstField(1, 2), 0);
}

TEST_F(DictTest, CheckFieldNotesFileAndField) {
  ASSERT_EQ(LoadSample(), kStatusOk);
  EXPECT_EQ(DictCheckField(8, 5), kStatusOk);
  EXPECT_EQ(DictCheckField(8, kDictFileOnly), kStatusOk);
  EXPECT_EQ(DictCheckField(8, 6), kStatusDataOutBound);
  EXPECT_EQ(Incidents(), "(File:8, Field:6)");
  EXPECT_EQ(DictCheckField(0, 1), kStatusDataOutBound);
  EXPECT_EQ(Incidents(), "(File:0, Field:1)");
  EXPECT_EQ(DictCheckField(13, kDictFileOnly), kStatusDataOutBound);
  EXPECT_EQ(DictCheckKey(9, 3), kStatusOk);
  EXPECT_EQ(DictCheckKey(9, 4), kStatusDataOutBound);
}

TEST_F(DictTest, CurrentFileStandsForZeroAndBadNumbers) {
  ASSERT_EQ(LoadSample(), kStatusOk);
  EXPECT_EQ(DictSetCurrentFile(9), 9);
  EXPECT_EQ(DictSetCurrentFile(13), 9);  // not a file: unchanged
  for (uint16_t n : {0, 255, 13}) {
    EXPECT_EQ(DictResolveFile(n), 9) << n;
    EXPECT_EQ(DictRecordLength(n), DictRecordLength(9)) << n;
  }
  EXPECT_EQ(DictKeyCount(kDictCurrentFile), 3);
  EXPECT_EQ(DictFileByName(kStrEmpty), 9);
  EXPECT_EQ(DictFileByName(P("7")), 7);
}

TEST_F(DictTest, InsertFieldCountLeavesOutTrailingPlaceholders) {
  ASSERT_EQ(DictAddFile(0, P("t"), kStrEmpty), kStatusOk);
  for (const char* name : {"CODE", "NULL", "TEXT", "OTHER", "AVOID"}) ASSERT_EQ(DictAddField(P(name), 2, 'A'), kStatusOk);
  EXPECT_EQ(DictFieldCount(1), 5);
  EXPECT_EQ(DictInsertFieldCount(1), 3);  // "NULL" inside the record stays
}

TEST_F(DictTest, LocalFileNamesByKind) {
  ASSERT_EQ(DictAddFile(0, P("Movimientos"), P("C:\\DATA")), kStatusOk);
  ASSERT_EQ(DictAddFile(0, P("notas"), kStrEmpty), kStatusOk);
  EXPECT_EQ(S(DictFileName(1, kDictNameFd)), "C:\\DATA\\movimientos.FD");
  EXPECT_EQ(S(DictFileName(1, kDictNameDir)), "C:\\DATA\\movimientos.DIR");
  EXPECT_EQ(S(DictFileName(1, kDictNameNdx)), "C:\\DATA\\movimientos.NDX");
  EXPECT_EQ(S(DictFileName(1, kDictNameTmp)), "C:\\DATA\\movimientos.TMP");
  EXPECT_EQ(S(DictFileName(1, kDictNameTxt)), "C:\\DATA\\movimientos.TXT");
  // Without a folder the name stays relative rather than hanging off the root.
  EXPECT_EQ(S(DictFileName(2, kDictNameTxt)), "notas.TXT");
  VarSysSetBits(kSysCompat, kCompatIndexPaths | kCompatShortNames, true);
  EXPECT_EQ(S(DictFileName(1, kDictNameDir)), "C:\\DATA\\movimien.NDX");
  EXPECT_EQ(S(DictFileName(2, kDictNameFd)), "notas.FD");

  StrPair temp = DictFileName(1, kDictNameTemp);
  ASSERT_FALSE(StrIsStatus(temp));
  ASSERT_NE(temp.len, 0);
  EXPECT_EQ(S(DynStrTop(kSlotModuleParms)), S(temp));
  std::string posix = plat::FileNameToPosix(StrView(temp));
  EXPECT_EQ(std::remove(posix.c_str()), 0) << posix;  // created, so that no one else can take it
  EXPECT_EQ(S(DictFileName(3, kDictNameFd)), "");        // no file 3 and no current file
}

// Field references -------------------------------------------------------------------------------------

struct RefCase {
  const char* text;
  Status status;
  uint16_t file, field;
  const char* note;  // incidents text after the call; null when not checked
};

TEST_F(DictTest, FieldReferencesParseOrFailWithTheirStatus) {
  ASSERT_EQ(LoadSample(), kStatusOk);
  DictSetCurrentFile(8);
  const RefCase cases[] = {
      {"CODE{8}", kStatusOk, 8, 1, nullptr},
      {"CODE{accounts}", kStatusOk, 8, 1, nullptr},
      {"CODE{ACCOUNTS}", kStatusOk, 8, 1, nullptr},
      {"CODE{}", kStatusOk, 8, 1, nullptr},
      {"ACC.{10}", kStatusOk, 10, 1, nullptr},
      {"3{8}", kStatusOk, 8, 3, nullptr},
      {"code{8}", kStatusSyntaxError, 0, 0, "Field:code{8}"},  // field names keep their case
      {"CODE", kStatusSyntaxError, 0, 0, "Field:CODE"},
      {"CODE{8}x", kStatusSyntaxError, 0, 0, "Field:CODE{8}x"},
      {"CODE}{8", kStatusSyntaxError, 0, 0, "Field:CODE}{8"},
      {"{8}", kStatusSyntaxError, 0, 0, "Field:{8}"},
      {"3X{8}", kStatusSyntaxError, 0, 0, "Field:3X{8}"},
      {"0{8}", kStatusSyntaxError, 0, 0, "Field:0{8}"},
      {"6{8}", kStatusDataOutBound, 0, 0, "(File:8, Field:6)"},
      {"CODE{0}", kStatusFileOutBound, 0, 0, nullptr},
      {"CODE{13}", kStatusFileOutBound, 0, 0, nullptr},
      {"CODE{8x}", kStatusFileOutBound, 0, 0, nullptr},
      {"CODE{ledger}", kStatusFileOutBound, 0, 0, nullptr},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.text);
    DataFieldDescriptor d = DictParseFieldRef(P(c.text));
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.file, c.file);
    EXPECT_EQ(d.field, c.field);
    if (c.note != nullptr) {
      EXPECT_EQ(Incidents(), c.note);
    }
  }
  // With no current file, empty braces name nothing.
  VarSysSet(kSysCurFil, 0);
  EXPECT_EQ(DictParseFieldRef(P("CODE{}")).status, kStatusFileOutBound);
  EXPECT_EQ(S(DictFieldRefName(9, 4)), "PASS_ACC{9}");
  EXPECT_EQ(S(DictFileSuffix(0)), "{}");
}

// Lookups keep what they read of the dictionary between calls; a file cut off and another added
// in its place must be seen at once, by number, by name and by field reference.
TEST_F(DictTest, LookupsSeeFilesCutAndAddedAgain) {
  auto addFile = [](const char* name, std::initializer_list<std::pair<const char*, uint16_t>> fields) {
    ASSERT_EQ(DictAddFile(0, P(name), kStrEmpty), kStatusOk);
    for (const auto& [field, length] : fields) ASSERT_EQ(DictAddField(P(field), length, 'A'), kStatusOk);
  };
  addFile("a", {{"X", 2}, {"Y", 3}});
  addFile("b", {{"P", 4}, {"Q", 5}});
  addFile("c", {{"K", 1}});
  EXPECT_EQ(DictFieldByName(2, P("Q")), 2);
  EXPECT_EQ(DictFieldByName(3, P("K")), 1);
  EXPECT_EQ(DictParseFieldRef(P("Q{2}")).field, 2);
  EXPECT_EQ(DictParseFieldRef(P("Q{2}")).offset, 4);
  EXPECT_EQ(S(DictFieldName(3, 1)), "K");

  ASSERT_EQ(DictTruncate(1), kStatusOk);
  addFile("d", {{"R", 6}, {"Q", 7}, {"T", 8}});
  EXPECT_EQ(DictFileCount(), 2);
  EXPECT_EQ(DictFieldCount(2), 3);
  EXPECT_EQ(DictRecordLength(2), 21);
  EXPECT_EQ(DictFieldByName(2, P("P")), kDictNoField);
  EXPECT_EQ(DictFieldByName(2, P("T")), 3);
  EXPECT_EQ(S(DictFieldName(2, 3)), "T");
  const DataFieldDescriptor q = DictParseFieldRef(P("Q{2}"));
  EXPECT_EQ(q.status, kStatusOk);
  EXPECT_EQ(q.field, 2);
  EXPECT_EQ(q.length, 7);
  EXPECT_EQ(q.offset, 6);
  EXPECT_EQ(DictParseFieldRef(P("K{3}")).status, kStatusFileOutBound);
  EXPECT_EQ(DictFieldByName(3, P("K")), kDictNoField);

  // A field added to the last file is found at once, after the lookups above.
  ASSERT_EQ(DictAddField(P("U"), 9, 'A'), kStatusOk);
  EXPECT_EQ(DictParseFieldRef(P("U{2}")).field, 4);
  EXPECT_EQ(DictParseFieldRef(P("U{2}")).offset, 21);

  ASSERT_EQ(DictReset(), kStatusOk);
  EXPECT_EQ(DictFileCount(), 0);
  EXPECT_EQ(DictParseFieldRef(P("Q{2}")).status, kStatusFileOutBound);
  addFile("e", {{"Q", 1}});
  addFile("f", {{"Z", 2}, {"Q", 3}});
  EXPECT_EQ(DictParseFieldRef(P("Q{2}")).field, 2);
  EXPECT_EQ(DictParseFieldRef(P("Q{2}")).offset, 2);
}

TEST_F(DictTest, RelationTagMatchesOnlyAtAnItemStart) {
  ASSERT_EQ(DictAddFile(0, P("a"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddRelation(1, P("13R1K4=X{1}")), kStatusOk);
  ASSERT_EQ(DictAddRelation(1, P("3R1K2=FN$MIDS(Y{1};1;2)+'a:b'")), kStatusOk);
  EXPECT_EQ(S(DynStrGet(kSlotDictRelations, 0)), "13R1K4=X{1}:3R1K2=FN$MIDS(Y{1};1;2)+'a:b'");
  EXPECT_EQ(RelTargetKey(1, 3, 1), 2);
  EXPECT_EQ(RelTargetKey(1, 13, 1), 4);
  EXPECT_EQ(S(RelKeyExpr(1, 3, 1)), "FN$MIDS(Y{1};1;2)+'a:b'");
  EXPECT_EQ(RelTargetKey(1, 1, 1), 0);
  EXPECT_EQ(S(RelTag(10, 2)), "10R2K");
}

// Compatibility conversions -----------------------------------------------------------------------------

TEST_F(DictTest, SixCharacterDatesReadAndStore) {
  struct {
    const char* stored;
    const char* read;
  } reads[] = {
      {"C4 115", "20240115"},  // a letter: the 2000s, its digit 17 below
      {"A0 1 1", "20000101"},
      {"991231", "19991231"},  // a digit: the 1900s
      {"99 1 5", "19990105"},
      {"      ", "        "},  // blank stays blank
      {" 4 1 5", "   4 1 5"},
  };
  for (const auto& r : reads) EXPECT_EQ(S(DictCompatDateRead(P(r.stored))), r.read) << r.stored;

  struct {
    const char* value;
    const char* stored;
  } stores[] = {
      {"20240115", "C4 115"}, {"240115", "C4 115"}, {"20000101", "A0 1 1"}, {"20001010", "A01010"},
      {"19991231", "991231"},  // a 1900s date keeps its digit and reads back as itself
      {"      ", "      "},
  };
  for (const auto& s : stores) {
    std::string stored = S(DictCompatDateStore(P(s.value)));
    EXPECT_EQ(stored, s.stored) << s.value;
    if (std::string(s.value).size() == 8) {
      EXPECT_EQ(S(DictCompatDateRead(P(stored))), s.value);
    }
  }
}

TEST_F(DictTest, OldWidthsWindowsAndMenuVariables) {
  EXPECT_EQ(DictCompatFieldNumber('2', 10), 10);
  VarSysSetBits(kSysCompat, kCompatOldNumWidths, true);
  EXPECT_EQ(DictCompatFieldNumber('2', 10), 13);
  EXPECT_EQ(DictCompatFieldNumber('8', 10), 19);
  EXPECT_EQ(DictCompatFieldNumber('9', 10), 10);
  EXPECT_EQ(DictCompatFieldNumber('N', 10), 10);
  EXPECT_EQ(DictCompatFieldNumber('A', 10), 10);

  int16_t window[4] = {2, 5, 10, 40};
  DictCompatWinSize(window);
  EXPECT_EQ(window[2], 10);
  VarSysSetBits(kSysCompat, kCompatEndRowCol, true);
  DictCompatWinSize(window);
  EXPECT_EQ(window[2], 9);
  EXPECT_EQ(window[3], 36);

  ASSERT_EQ(DynStrPush(kSlotModuleParms, P("MODULO$=CO:OPTIONS$=ALL:MODULOS$=CO,GA")), kStatusOk);
  EXPECT_EQ(S(DictCompatMenuVar(kStrEmpty, 2)), "");  // without the bit
  VarSysSetBits(kSysCompat, kCompatOldMenuVars, true);
  EXPECT_EQ(S(DictCompatMenuVar(kStrEmpty, 2)), "CO,ALL");
  EXPECT_EQ(S(DictCompatMenuVar(kStrEmpty, 3)), "CO,GA");
  EXPECT_EQ(S(DictCompatMenuVar(P("MENU"), 2)), "MENU");
  ASSERT_EQ(DynStrPush(kSlotModuleParms, P("SUBMENU$=VENTAS:MODULO$=CO")), kStatusOk);
  EXPECT_EQ(S(DictCompatMenuVar(kStrEmpty, 2)), "VENTAS");
}

TEST_F(DictTest, ScrambledNumbersShowTheirValue) {
  std::string stored = "D" + std::to_string(1234u ^ kDictNumberMask);
  std::string padded = std::string(8 - stored.size(), ' ') + stored;
  EXPECT_EQ(S(DictFieldReadText('N', P(padded))), "    1234");
  EXPECT_EQ(S(DictFieldReadText('N', P("    1234"))), "    1234");
  EXPECT_EQ(S(DictFieldReadText('A', P(stored))), stored);
  EXPECT_EQ(S(DictFieldReadText('N', P("D12X"))), "D12X");  // not digits: shown as stored
}

// Procedures ---------------------------------------------------------------------------------

// LOADSTRUCT, and the dictionary files a procedure run takes back, through the doors the
// dictionary installs in the interpreter.
class DictProcTest : public vntest::ProcTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcTest::SetUp());
    gCoreDoors.prc = PrcDoors{};
    DictDoorsInstall();
    ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_dictprc_"));
    DictReset();
  }
  void TearDown() override {
    DictReset();
    ExecStmtInstall(kPrcLoadStruct, nullptr);
    gCoreDoors.prc = PrcDoors{};
    ProcTest::TearDown();
  }
};

TEST_F(DictProcTest, LoadstructAddsTheDictionaryOfAPrefix) {
  EXPECT_EQ(Run("LOADSTRUCT 'PX'"), kStatusOk);  // a full run takes them back...
  EXPECT_EQ(DictFileCount(), 0);
  ExecArgs args{};
  ASSERT_EQ(ExecArgsParse(P("'PX'"), ',', &args), kStatusOk);
  ASSERT_EQ(ExecArgsFetch(&args), kStatusOk);
  EXPECT_EQ(ExecRunStatement(kPrcLoadStruct, args), kStatusOk);  // ...the statement adds them
  ASSERT_EQ(DictFileCount(), 2);
  EXPECT_EQ(StrView(DictFileName(1, kDictNameLogical)), "extra");
  EXPECT_EQ(DictFieldCount(1), 2);
  EXPECT_EQ(Run("LOADSTRUCT 'QQ'"), kStatusFileNotFound);
}

TEST_F(DictProcTest, RestoreRemovesTheDataFilesALoadstructAdded) {
  ASSERT_EQ(DictAddFile(0, P("base"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("CODE"), 4, 'A'), kStatusOk);
  VarSysSet(kSysCurFil, 1);
  Set("T$=''");
  EXPECT_EQ(Run("LOADSTRUCT 'PX'\nT$='x'"), kStatusOk) << Incidents();
  ASSERT_EQ(DictFileCount(), 1);
  EXPECT_EQ(StrView(DictFileName(1, kDictNameLogical)), "base");
  EXPECT_EQ(DictFieldCount(1), 1);
  EXPECT_EQ(VarTableCount(kTabFields, kVarTableCountOf), 1);
  EXPECT_EQ(VarSysGet(kSysCurFil), 1);

  // A run that is not a full one keeps them, as does a failing one.
  EXPECT_EQ(Run("LOADSTRUCT 'PX'", 0), kStatusOk);
  EXPECT_EQ(DictFileCount(), 3);
  ASSERT_EQ(BufAlloc(1), kStatusOk);
  ASSERT_EQ(BufAlloc(3), kStatusOk);
  EXPECT_EQ(DictTruncate(1), kStatusOk);
  EXPECT_EQ(DictFileCount(), 1);
  // The record buffers of the removed files go too; the kept file's stays.
  EXPECT_EQ(DynStrCount(kSlotRecordBuffers), 1);
  EXPECT_EQ(BufGet(1, kBufCurrent).len, 4);
  EXPECT_EQ(Run("LOADSTRUCT 'PX'\nREMOTE 1"), kStatusFeatureRemoved);
  EXPECT_EQ(DictFileCount(), 3);
  EXPECT_EQ(StrView(DictFieldName(3, 1)), "NUM");
}

}  // namespace
}  // namespace rt

// Data dictionary: the application's data files with their fields, keys and relations, loaded
// from the "DICC.DAT" and "REL.DAT" files of the application. Owns numbered tables 0 to 3 of the
// variable store (files, fields, keys, key segments) and string slots 1 to 4 (logical names,
// local-file folders, field names, relation lists); files, fields and keys are numbered from 1.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Limits ---------------------------------------------------------------------------------

inline constexpr uint16_t kDictMaxFiles = 30;
// Fields go only to the last file and only while fewer than kDictMaxFiles files exist, so the
// 30th file can never receive any.
inline constexpr uint16_t kDictMaxFieldFiles = kDictMaxFiles - 1;
inline constexpr uint16_t kDictMaxSegments = 5;
inline constexpr uint16_t kDictLineMax = 512;         // bytes of a dictionary line
// A record buffer holds two records in one text, so a record may not be longer than this.
inline constexpr uint16_t kDictRecordMax = 32767;
inline constexpr uint16_t kDictIncludeDepth = 4;      // dictionaries included inside includes
inline constexpr uint16_t kDictCurrentFile = 0xFF;    // file number that means _CURFIL
inline constexpr uint16_t kDictNoField = 0xFFFF;      // DictFieldByName: no such field
inline constexpr uint16_t kDictNoKey = 0xFFFF;        // DictDateKey: no such key
inline constexpr int32_t kDictFileOnly = -1;          // DictCheckField: check the file only

// String slots of the dictionary (entry file - 1, field names entry = place in table 1).
inline constexpr uint16_t kSlotDictNames = 1;
inline constexpr uint16_t kSlotDictLocations = 2;
inline constexpr uint16_t kSlotDictFieldNames = 3;
inline constexpr uint16_t kSlotDictRelations = 4;

// The application files named after the two-letter application name, as items of this list.
inline constexpr char kDictSourceNames[] = "DICC.DAT,REL.DAT,RELUP.DAT,RELUPSQL.DAT,MENU.PPN";
enum DictSource : uint16_t {
  kDictSourceDicc = 1,
  kDictSourceRel = 2,
  kDictSourceRelUp = 3,
  kDictSourceRelUpSql = 4,
  kDictSourceMenu = 5,
};

// DictFileName kinds: the logical name, local file paths by extension, a new temporary name.
enum DictNameKind : uint16_t {
  kDictNameLogical = 1,
  kDictNameFd = 2,
  kDictNameDir = 3,  // "NDX" under _COMPAT bit 2
  kDictNameNdx = 4,
  kDictNameTmp = 5,
  kDictNameTxt = 6,
  kDictNameTemp = 7,
};

// Records of the numbered tables --------------------------------------------------------

// Table 0, one per file in file order.
struct FileDescriptor {
  uint8_t file;           // 1 to 30
  uint8_t flags;          // the two flag digits of the file line; not interpreted here
  uint16_t fieldCount;
  uint16_t recordLength;  // sum of the field lengths
  uint16_t keyCount;
};

// Table 1, one per field, all fields of file 1 first, then those of file 2 and so on.
struct DataFieldDescriptor {
  uint8_t file;
  uint16_t field;   // 1-based within the file
  uint16_t offset;  // 0-based in the record
  uint16_t length;
  char type;        // field type letter: A P B C D F L N V T or a digit 1 to 9
  uint16_t status;  // 0 when stored; DictParseFieldRef puts its outcome here
};

// Table 2, one per key, grouped by file like the fields.
struct KeyDescriptor {
  uint32_t segmentCount;  // 1 to 5
  uint32_t reserved;      // always 0
};

struct KeySegment {
  uint16_t start;   // 0-based byte offset in the record
  uint16_t length;
};

// Table 3, parallel to table 2: the segments of one key, unused ones zero.
struct KeySegmentSet {
  KeySegment seg[kDictMaxSegments];
};

// Loading and defining ---------------------------------------------------------------------

// Prefix (its first two characters) followed by item kind of kDictSourceNames. Temporary.
StrPair DictSourceFileName(StrPair prefix, uint16_t kind);

// Loads the prefix's "DICC.DAT" and then its "REL.DAT", each found along the comma list of
// folders (AppFileSearch). A missing "DICC.DAT" is 164 with the note "<name> [<folders>]"; a
// missing "REL.DAT" is no error. A line that cannot be read as its kind, or that breaks a
// limit, stops the load with its status and the incidents note "<file> line <n>: <line>".
// Files without keys at the end get their default key (when the last line of "DICC.DAT" was a
// file or field line). Status 0, or the first error; what was defined before a failing line
// stays (DictReset empties it).
Status DictLoad(StrPair folders, StrPair prefix, StrPair defaultLocation);

// Empties the dictionary: tables 0 to 3 and slots 1 to 4, and the record buffers of slot 6.
Status DictReset();
// Removes the data files numbered above files, the last one first, with their fields, keys,
// names and record buffers; each is closed first, so its server results are released. 0, or
// the first failure.
Status DictTruncate(uint16_t files);
// Installs the LOADSTRUCT statement (the dictionary of a prefix from the default folder) and the
// interpreter's doors that count and truncate the dictionary's files.
void DictDoorsInstall();

// Adds the next file: 161 when 30 files exist. The name is lower-cased unless _AUXSTAT bit 8.
Status DictAddFile(uint8_t flags, StrPair name, StrPair location);
// Adds a field to the last file: 161 with no file or with 30 files defined; 168 when the
// record would pass kDictRecordMax; 147 for an empty name or a length of 0.
Status DictAddField(StrPair name, uint16_t length, char type);
// Adds a key to a file, first giving the files between the last keyed file and it their
// default keys: 163 when the file number exceeds the file count or lies before the last keyed
// file (its keys would no longer lie with the file's), 168 for 0 or more than 5 segments.
Status DictAddKey(uint16_t file, uint16_t count, const KeySegment* segments);
// The default key of every file from the one after the last keyed file up to upTo.
Status DictDefaultKeys(uint16_t upTo);
// Appends ":" and the entry to the file's relation list; 151 for a file beyond the count.
Status DictAddRelation(uint16_t file, StrPair entry);
// The segments of a key line: 7-character groups (4-digit start from 1, 3-digit length) after
// the first "<" (from column 1 without one) to the end of the line. 147 for none, for a group
// that is cut short (also a stray character at the end), not decimal, or has a start or length
// of 0; 168 for more than 5 groups.
Status DictParseKeySegments(StrPair line, KeySegment* segments, uint16_t* count);

// Door to the data-file layer: resets the control block of a file that was just defined.
// Null until that layer installs it.
// The door: gDataDoors.dictCtrlReset (datadoors.h).
using DictCtrlResetFn = void (*)(uint16_t file);

// Files ------------------------------------------------------------------------------------

uint16_t DictFileCount();
// n when 1 <= n <= the file count, else _CURFIL.
uint16_t DictResolveFile(uint16_t n);
// Sets _CURFIL to n when n is a file number; answers the current file.
uint16_t DictSetCurrentFile(uint16_t n);
// Empty text: the current file; a first character above 64: the 1-based place of the name
// (lower-cased unless _AUXSTAT bit 8), 0 when absent; otherwise the decimal number.
uint16_t DictFileByName(StrPair text);
// Kind 1 the logical name; 2 to 6 "location\name.EXT"; 7 a new temporary file (also pushed on
// slot 31). "" for a bad file or kind. Temporary.
StrPair DictFileName(uint16_t n, uint16_t kind);
// Comma list of DictFileName of every file. Temporary.
StrPair DictFileNameList(uint16_t kind);
bool DictFileDesc(uint16_t n, FileDescriptor* out);
uint16_t DictRecordLength(uint16_t n);
uint16_t DictFieldCount(uint16_t n);
uint16_t DictKeyCount(uint16_t n);

// Fields ------------------------------------------------------------------------------------

// Copy of the descriptor; a bad file or field gives zeros with status 168.
DataFieldDescriptor DictFieldDesc(uint16_t n, uint16_t m);
// DictFieldDesc of every field of file n in order, into out (which it resizes), with one look-up
// of the file; answers the field count.
uint16_t DictFieldDescs(uint16_t n, std::vector<DataFieldDescriptor>* out);
// The name as written; a pair into string slot 3, valid until the next change of a slot.
StrPair DictFieldName(uint16_t n, uint16_t m);  // "" for a bad field
uint16_t DictFieldLength(uint16_t n, uint16_t m);
uint16_t DictFieldOffset(uint16_t n, uint16_t m);
char DictFieldType(uint16_t n, uint16_t m);     // 0 for a bad field
// Field whose name equals name exactly (case counts); kDictNoField when none.
uint16_t DictFieldByName(uint16_t n, StrPair name);
uint16_t DictLineField(uint16_t n);  // the field named "N_LINE"
// Field count less the trailing fields named NUL, NULL, OTHER or AVOID.
uint16_t DictInsertFieldCount(uint16_t n);
// 0 when n is a file number (1 to the count) and 1 <= m <= its field count, or m is
// kDictFileOnly; else 168 with the incidents note "(File:n, Field:m)".
Status DictCheckField(uint16_t n, int32_t m);

// Keys ---------------------------------------------------------------------------------------

// 0 when n is a file number and 1 <= k <= its key count, else 168.
Status DictCheckKey(uint16_t n, uint16_t k);
// Segment count (0 for a bad key) with the segments copied to out (may be null).
uint16_t DictKeySegments(uint16_t n, uint16_t k, KeySegmentSet* out);
// The field holding the first byte of each segment: 141 when a segment starts beyond the
// record, 168 for a bad key; a key without segments gives field 1.
Status DictKeyFields(uint16_t n, uint16_t k, uint16_t* fields, uint16_t* count);
// Sum of the lengths of the first s segments (s 0 or -1: all).
uint16_t DictKeyLength(uint16_t n, uint16_t k, int32_t s);
uint16_t DictKeyByFirstField(uint16_t n, uint16_t f);  // 0 when none
uint16_t DictDateKey(uint16_t n);                     // kDictNoKey when none

// Relations ------------------------------------------------------------------------------------

// The relation tag of target file t and relation r: "tRrK". Temporary.
StrPair RelTag(uint16_t t, uint16_t r);
// The key number written after the tag at the start of an item of file n's relation list.
uint16_t RelTargetKey(uint16_t n, uint16_t t, uint16_t r);
// The key expression of that item; "" when absent.
StrPair RelKeyExpr(uint16_t n, uint16_t t, uint16_t r);

// Field references -------------------------------------------------------------------------------

// "{n}", or "{}" for n 0. Temporary.
StrPair DictFileSuffix(uint16_t n);
// Field name and DictFileSuffix. Temporary.
StrPair DictFieldRefName(uint16_t n, uint16_t m);
// Reads NAME{file}; the outcome is in the status word: 147 (note "Field:<text>") for a text
// without a final "}" after a "{", or a name that is neither a field nor a field number; 161
// for a file that is 0 or beyond the count; 168 (note of DictCheckField) for a field number
// beyond the file's fields. An empty file part is the current file.
DataFieldDescriptor DictParseFieldRef(StrPair text);

// Compatibility conversions (bits of _COMPAT) ---------------------------------------------------

// Bit 1: the last two of {row, column, rows, columns} hold the end row and end column.
void DictCompatWinSize(int16_t* window);
// Bit 4, reading: a six-character "F" value as YYYYMMDD. Temporary.
StrPair DictCompatDateRead(StrPair value);
// Bit 4, storing: the six-character form of a date given as YYYYMMDD or YYMMDD. Temporary.
StrPair DictCompatDateStore(StrPair value);
// Bit 8: the first 8 characters of a local file name.
StrPair DictCompatShortName(StrPair name);
// Bit 16: the old menu variables for an empty menu text (kind 2 SUBMENU$ or MODULO$,OPTIONS$;
// kind 3 MODULOS$ of the parameter text on slot 31); any other case gives text back.
StrPair DictCompatMenuVar(StrPair text, uint16_t kind);
// Bit 64: an old numeric width grows by the digit's value plus 1 for type letters up to '8'.
uint16_t DictCompatWidth(char type, uint16_t width);
uint16_t DictCompatFieldNumber(char type, uint16_t width);  // DictCompatWidth under bit 64

// "N" values stored as "D" and digits hide their number under this mask (nothing of this
// system writes them; it is an old obfuscation, not a protection).
inline constexpr uint32_t kDictNumberMask = 0x5A;
// The display text of a stored field value: six-character "F" dates under bit 4, "N" values
// stored as "D" and digits. Temporary or value itself.
StrPair DictFieldReadText(char type, StrPair value);

}  // namespace rt

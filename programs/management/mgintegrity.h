// The integrity report of the business-administration program: the native IntegrityReport
// totals the current data file by key groups over a key range, saves the report of the first
// run of a range in the data folder and compares every later run with it. Also the copy of a
// finished report (MgFileCopy) and its freshness test (MgCopyNeeded). Owns no state.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/fn.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {
struct DeviceDesc;
}

namespace mg {

using rt::FnArgKinds;
using rt::Status;
using rt::StrPair;

// The group length that takes the whole key value: every distinct value is a group.
inline constexpr uint16_t kIntegrityWholeKey = 0xFFFF;
// _AUXSTAT bit under which a copy is skipped when its target is as new as the source or newer.
inline constexpr uint16_t kAuxStatCopyNewer = 512;
// Longest saved-report name (without folder); a longer one is cut and ends in a digest of
// the whole name, so that two ranges never share a saved report.
inline constexpr size_t kIntegrityNameMax = 200;

// Registers "IntegrityReport" with FnIntegrityReport.
Status MgIntegrityRegister();
// IntegrityReport (from, to, key, length): exactly four arguments. A status below 128 becomes
// the file's last status and the numeric result; 128 or more is the call's error. With no
// DEVICE statement open there is nowhere to print: 169, and nothing is read or saved.
Status FnIntegrityReport(const FnArgKinds& kinds);

// The run over the range that starts at the file's current record and ends at to; length is
// the group length. 124 nothing changed, 0 saved or differences kept, else a failure.
Status IntegrityRun(uint16_t file, uint16_t key, StrPair to, uint16_t length);

// The expressions summed per group: "1" (the record count) and one item per numeric, date or
// code field in field order.
struct IntegrityList {
  std::string text;  // comma list
  uint16_t count = 0;
};
IntegrityList IntegrityFieldList(uint16_t file);
// "key, count" and the list's items after the first, joined by commas (no line end).
std::string IntegrityHeader(const IntegrityList& list);

// The group value of the current record: the first length bytes of key's value.
std::string IntegrityGroupValue(uint16_t file, uint16_t key, uint16_t length);
// The group of the last record at or before to ("" when the file cannot be read).
std::string IntegrityLastGroup(uint16_t file, uint16_t key, StrPair to, uint16_t length);
// The highest key value of a group: the group followed, up to the key's length, by 0xFF in
// the bytes of text fields and '9' in those of number and date fields.
std::string IntegrityGroupHigh(uint16_t file, uint16_t key, const std::string& group);
// The group after group: 0 with *next set, or the read's status (2 at the end of the file).
Status IntegrityNextGroup(uint16_t file, uint16_t key, const std::string& group, uint16_t length,
                          std::string* next);
// One report line of group (its value, then a comma and the sum of each list item, CR LF),
// summed over the group's records; the scan's status on a failure (above 121).
Status IntegrityGroupLine(uint16_t file, uint16_t key, const std::string& group, const IntegrityList& list,
                          std::string* line);

// The name a text takes inside a file name: ASCII letters, digits, '-' and '_' stay; every
// other byte ('.', '/', '\\', '~', blanks, wildcards, NUL, bytes above 127) becomes '~' and two
// upper-case hex digits. Without keepLower lower-case letters are encoded too, so that two key
// values never give names that differ by case alone (file names are found without regard to it).
std::string IntegrityNamePart(const std::string& value, bool keepLower);
// The saved report of a range: the logical name, the first and the last group, encoded and
// capped, in the data folder.
std::string IntegritySavedName(uint16_t file, const std::string& first, const std::string& last);

// Compares a saved report with a new one, printing the differences to device: 124 when nothing
// changed (the text of status 0 printed), 1 otherwise.
Status IntegrityCompare(const std::string& saved, const std::string& fresh, const IntegrityList& list,
                        rt::DeviceDesc* device);
// Line by line, by position: 0 all equal, 1 some differed, 164 a file not openable, or the
// status of a failed print.
Status IntegrityCompareFiles(const std::string& saved, const std::string& fresh, const std::string& header,
                             rt::DeviceDesc* device);
// Prints the group value of the saved line and, for each header column whose item differs, a
// comma and that column; CR LF at the end. The first failed write's status.
Status IntegrityDiffLine(const std::string& saved, const std::string& fresh, const std::string& header,
                         rt::DeviceDesc* device);

// Copies source over target when MgCopyNeeded allows it, creating the target's folder. The
// copy goes through a new file beside the target renamed over it, so a failed copy leaves the
// target as it was. 0, 124 or 127 (skipped), 164 source missing, 175 refused, 0xFFFF otherwise.
Status MgFileCopy(StrPair source, StrPair target);
// 0 when the target is to be replaced; under _AUXSTAT bit 512, 124 (and _COUNT + 1) when both
// files have the same write date, two-minute unit and size, 127 (and _HCOUNT + 1) when the
// source is older.
Status MgCopyNeeded(StrPair source, StrPair target);

}  // namespace mg

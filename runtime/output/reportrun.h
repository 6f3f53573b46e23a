// Report runs: one layout printed over the records of the current data file (a key range, with
// conditions) or over the lines of a text file, on a device opened for the run or borrowed from
// the caller. Loads the layout into string slot 8 with its :INCLUDE and :DYNAMIC_LINE
// directives, runs the record loop and closes the device. Owns nothing between runs.
#pragma once
#include <cstdint>

#include "runtime/core/dynstr.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/output/device.h"
#include "runtime/output/report.h"

namespace rt {

inline constexpr char kReportDirectiveInclude[] = ":INCLUDE";
inline constexpr char kReportDirectiveDynamic[] = ":DYNAMIC_LINE";
inline constexpr char kReportDynamicPrefix[] = "    1";  // row 0, column 1: a conditional line
// Includes one load follows; a layout that includes itself stops there.
inline constexpr uint16_t kReportIncludeMax = 32;
inline constexpr char kReportIncludeNote[] = "Informe: demasiados :INCLUDE en ";
inline constexpr char kReportUndefinedNote[] = "No definido";
// The condition list given to a layout that walks a text file: one pass.
inline constexpr char kReportTextConditions[] = ",,0";
// Temporary-string entries a record's layout may need.
inline constexpr uint16_t kReportTmpReserve = 36;
// The page image of PDF reports: string slot 9, this entry.
inline constexpr uint16_t kReportPdfImageEntry = kRtReportText;
inline constexpr char kReportPdfImageFormat[] = "pdf_%s.png";

// Runs ----------------------------------------------------------------------------------------------

// Prints report file over the current data file's records from its current record (the key
// text bounding the range; empty: field 1 of the current record), or, with a text stream, over
// that stream's lines. conditions is "start,record,while,detail"; selection is joined to the
// detail condition and bounds the scan; copies is an expression of extra copies per record.
// With openDevice the run prints on it and copies it back, neither finishing nor closing it.
// Answers 0 (also after a cancel or at the end of the range), 127 when the start condition is
// false, 164 for a layout that cannot be read, or the error that stopped the run. Slots 30 and
// 37 are as they were found, slot 8 too.
Status ReportExecute(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair selection, StrPair keyText,
                     uint16_t textStream, StrPair progressMode, StrPair copies, DeviceDesc* openDevice);
// Prints a text file on a device: through a layout whose group lines walk its lines, or line by
// line without one. A text file that cannot be opened is 164 and the device is closed unfinished.
Status ReportPrintFile(StrPair deviceText, StrPair textFile, StrPair layoutFile);

// Steps, for the launcher and the tests ---------------------------------------------------------------

// The run state of a report: the current data file (none over a text stream), the key text
// (empty: field 1 of the current record), and its texts (report file, key text, the start,
// record and while conditions, the detail condition joined with the selection, the progress
// mode) copied into one block of the run's own. 164 (noted "No definido") for an empty report
// file name; 145 when the block cannot be had. Free it with ReportRunStateFree on every path.
Status ReportRunStateInit(ReportRunState* s, StrPair reportFile, StrPair conditions, StrPair selection,
                          StrPair keyText, uint16_t textStream, StrPair progressMode);
// Releases the run's text block and clears the report bits of _AUXSTAT.
void ReportRunStateFree(ReportRunState* s);

// Item n (1 to 4) of a condition list. An empty item 3 with a data file current is the key-prefix
// filter: the loop goes on while the last read succeeded and the key does not pass the key text
// followed by "z" (the key text entering as a literal). Temporary.
StrPair ReportCondItem(StrPair conditions, uint16_t n, StrPair keyText, uint16_t file);
// Appends the layout's lines to slot 8 (s->firstLine to s->endLine); on failure slot 8 is back
// to s->firstLine entries. 164 for a file without lines, 0xFFFF for a dynamic-line file that
// cannot be read or a full slot, 168 past kReportIncludeMax includes.
Status ReportLoad(ReportRunState* s);
// Finds the page image of a PDF report in the default folders and keeps it in slot 9 entry 3
// (emptied first, so that an earlier run's image never carries over).
void ReportPdfImage(StrPair reportFile);

}  // namespace rt

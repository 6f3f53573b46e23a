// The report engine: prints a layout (lines of a row, a column, text columns that are edit masks,
// a tag and field expressions) once for the current record of a report run, with groups of
// detail lines, totals in "_#(", page overflow with page-end and header lines, and the progress
// popup. Owns no state: a run's state is the caller's ReportRunState.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/output/device.h"

namespace rt {

// Layout lines ------------------------------------------------------------------------------------
// Positions 1-2 the row (0, or no number: a conditional line, its condition up to a TAB), 3-5
// the column, 6 on the content: text columns separated by "|", a tag, expressions separated by
// ",", and from " /" on the options.

inline constexpr char kReportTagFooter = 0x17;    // detail lines of the group end 2 rows above it
inline constexpr char kReportTagRelative = 0x18;  // its row counts from the device's line
inline constexpr char kReportTagGroup = 0x19;     // printed once per detail item
inline constexpr char kReportTags[] = "\x17\x18\x19";
inline constexpr uint16_t kReportContentColumn = 5;  // 0-based start of the content

// Flags of a run state.
inline constexpr uint16_t kReportFlagFooter = 0x01;
inline constexpr uint16_t kReportFlagDoubled = 0x02;   // the tag is doubled: a page-end line
inline constexpr uint16_t kReportFlagRelative = 0x04;
inline constexpr uint16_t kReportFlagGroup = 0x10;     // a group line: a detail is running
inline constexpr uint16_t kReportFlagPageFull = 0x20;  // the overflow walk must run
inline constexpr uint16_t kReportFlagPastEnd = 0x100;  // the last layout line has been passed
inline constexpr uint16_t kReportFlagCancel = 0x800;
inline constexpr uint16_t kReportFlagsKept = 0x7F30;   // what setting up a line keeps
inline constexpr uint16_t kReportFlagsStop = 0x7F00;

// The totals array and the statement that clears it before each record.
inline constexpr char kReportTotals[] = "_#(";
inline constexpr char kReportTotalsClear[] = "_#('CLS')";
// Options of a layout line when absent (items 1 to 3: ATEND$, BRKEND$, BREAK$), and the
// ATEND$ that reports driven by relational steps use.
inline constexpr char kReportOptionDefaults[] = ",(KEY$()>'[$]~'),0";
inline constexpr char kReportOptionDefaultsRelational[] = "StatMove('NEXT')==0";
inline constexpr char kReportKeyMark[] = "[$]";
// A layout that cannot place one detail line on a page (its headers already fill it).
inline constexpr char kReportNoProgressNote[] = "Informe: la cabecera llena la p\xE1gina y no deja sitio al detalle";
inline constexpr char kReportContinueNote[] = "Informe: CONTINUE% sin l\xEDnea de grupo antes";

// The state of one report run; the engine receives it by pointer and updates it.
struct ReportRunState {
  Status status;
  uint16_t flags;
  uint16_t firstLine;     // the report's layout lines in string slot 8: firstLine to endLine - 1
  uint16_t endLine;
  uint16_t currentLine;
  int32_t row;            // where the current line prints (an unpaged detail goes past 16 bits)
  int16_t column;
  uint16_t textStream;    // a text file printed through the layout; 0 for a data file
  uint16_t continueLine;  // the outer group line to resume after an overflow in a nested group
  DeviceDesc device;
  void* textBlock;        // owned by the devices module; holds the texts below
  StrPair reportFile;
  StrPair keyText;          // the key limit of the range
  StrPair startCondition;
  StrPair recordCondition;
  StrPair whileCondition;
  StrPair detailCondition;  // the selection joined with item 4 of the condition list
  StrPair progressMode;
  uint16_t file;            // the data file current when the run began; 0 none
  // Detail lines printed, and their count when the last overflow walk ran: a walk that follows
  // another without a detail line in between would fill pages for ever.
  uint32_t detailLines;
  uint32_t detailLinesAtOverflow;
  bool overflowed;
};

// The engine ------------------------------------------------------------------------------------

// Prints the layout once for the current record (or text line); the answer is the state's
// status: 0, 122 when the user cancelled, or the error that stopped it.
Status ReportBody(ReportRunState* s);
// Updates the progress display by the run's mode; a cancel sets kReportFlagCancel.
void ReportProgress(ReportRunState* s);

// Forgets the layout lines taken apart so far; a run starts with it, since the fields its
// columns name belong to the dictionary of the moment.
void ReportFormsReset();

// Pieces that the run and the tests use ------------------------------------------------------------

// A text as one literal of the expression language, whatever quotes it holds: quoted with
// apostrophes, with double quotes when it holds an apostrophe, or as a parenthesised sum of
// such pieces when it holds both. Temporary.
StrPair ReportLiteral(StrPair text);
// condition with every "[$]" replaced by the key text as a literal (inside a quoted part the
// quote is closed around it), so that no key text can change the condition. Temporary.
StrPair ReportKeyFill(StrPair condition, StrPair keyText);
// The column text as a mask with its ",.n" decimals part rewritten to the default number of
// decimals (_DX, else _PRECIS) unless a string variable _V<n>$ exists. Temporary.
StrPair ReportDecimalsMask(StrPair columnText);
// Row and column of a layout line.
void ReportLinePos(StrPair line, int16_t* row, int16_t* column);

}  // namespace rt

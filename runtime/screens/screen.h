// Loaded screens: the screen records of numbered table 4 with their field definitions, the
// reading of screen files (PAN) and of the screen's parameter section (PPN), and the access
// to screen parameters. Owns the screen counters and each screen's one memory block (owner
// module Screens); the screen windows that show the screens live in scrwin.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/scrflags.h"

namespace rt {

// Counters ------------------------------------------------------------------------------------

// Screens are elements of table 4 and windows of table 5, numbered from 0 in order of creation.
struct ScreenCounters {
  uint16_t currentScreen;
  uint16_t screenCount;
  uint16_t currentWindow;
  uint16_t windowCount;
};
enum ScreenCounterItem : uint16_t {
  kScreenCounterScreen = 0,
  kScreenCounterScreens = 1,
  kScreenCounterWindow = 2,
  kScreenCounterWindows = 3,
};
// Item i of the counters; -1 for i above 3, and -1 for the current screen or window when it is
// not below its count.
int32_t ScreenCounterGet(uint16_t i);
// The counters themselves, for the window side of the engine.
ScreenCounters& ScreenCountersRef();

// Slices of the parameter text --------------------------------------------------------------

// (offset, length) of a piece of a screen's parameter text: offset in the low 16 bits, length
// in the high 16 bits.
using ScreenSlice = uint32_t;
inline constexpr ScreenSlice kScreenSliceNone = 0xFFFF;  // absent: offset 0xFFFF, length 0
inline constexpr uint16_t ScreenSliceOffset(ScreenSlice s) { return static_cast<uint16_t>(s & 0xFFFF); }
inline constexpr uint16_t ScreenSliceLength(ScreenSlice s) { return static_cast<uint16_t>(s >> 16); }

// Field definitions -------------------------------------------------------------------------

enum ScreenFieldFlag : uint16_t {
  kScrFldPlain = 1,          // stored without type conversion (CLEAR$ item zero or absent)
  kScrFldBound = 2,          // bound to a data file
  kScrFldAssign = 4,         // has an ASSIGN$ item
  kScrFldOwnFile = 16,       // bound to the screen's own data file
  kScrFldPerform = 32,       // has a PERFORM$ item
  kScrFldUpdFields = 64,     // has an UPDFIELDS$ item
  kScrFldWindowCond = 256,   // its WINDOWS$ item carries a condition
  kScrFldEditable = 512,     // edit order not 0
  kScrFldAlarm = 1024,       // has an ALARM$ item
};
inline constexpr uint16_t kScreenEditHidden = 81;  // edit order of a field without a control
inline constexpr uint16_t kScreenDateWidth = 8;    // display width of a D field at most

// One field of a screen, numbered from 1.
struct ScreenFieldDef {
  Status status;          // 181 for a V field whose format variable is missing
  uint16_t row;           // 1-based cell position
  uint16_t column;
  uint16_t displayWidth;  // characters shown
  uint16_t length;        // stored length in the current field numbering
  uint16_t width;         // edit width, clipped to the row
  uint16_t editOrder;     // 0 not editable, kScreenEditHidden hidden
  uint8_t file;           // data file bound to (0 none)
  uint16_t field;         // field of that file
  uint16_t flags;         // ScreenFieldFlag bits
  ScreenSlice fd, assign, alarm, perform, updFields, windows;
  uint16_t valueOffset;   // offset of the field's text in a value buffer
  char type;              // type letter
  plat::Hwnd control;     // while the screen is shown
};

// Screen records --------------------------------------------------------------------------

inline constexpr uint8_t kScreenIndexFlagUnique = 2;  // UNICNDX% or AUTONDX%
// _SCRSTAT bits a caller sets for one open; they become the screen's open flags.
inline constexpr uint16_t kScrOpenOption1 = 1;
inline constexpr uint16_t kScrOpenMissingOk = 2;    // a missing screen file is no error
inline constexpr uint16_t kScrOpenBindByName = 4;   // fields without FILEDEF$ bound by name
inline constexpr uint16_t kScrOpenOptions = 7;
inline constexpr uint16_t kScrStatOpenClear = 0xF8;  // bits cleared when an open starts

// Element of table 4.
struct ScreenRecord {
  uint16_t useCount;        // windows that show it; freed at 0
  uint16_t fieldCount;
  uint16_t firstLineField;  // positions in FD$ of the BOUNDS$ names; 0 when none
  uint16_t lastLineField;
  uint16_t docTypeField;    // BEGINFLD% - 1, at least 0
  uint16_t relUpdateStart;  // entries of string slot 7 when built
  uint16_t valueLength;     // sum of the display widths
  uint8_t file;             // data file of the screen
  uint8_t indexFlags;
  uint8_t openFlags;        // _SCRSTAT when opened
  ScreenCtlFlag controlFlags;  // of the last ScreenSetWin
  uint8_t keymap;           // KEYMAP%
  uint8_t* block;           // owner kModScreens: fields, attribute arrays, key text, parameter text
  const char* keyText;
  uint16_t keyLength;
  const char* paramText;
  uint16_t paramLength;
  ScreenFieldDef* fields;
  ScreenSlice set, ik1, relOpt;
  int16_t attrCount;        // MAX_IDS_ATTR%
  uint16_t* attrIds;        // control ids
  uint16_t* attrValues;     // their attributes
};

// Limits of a screen, kept so that every offset fits its 16-bit field.
inline constexpr uint16_t kScreenMaxFields = 1000;   // field control ids stop at 2999
inline constexpr int16_t kScreenMaxAttrs = 256;

// Element n of table 4; null when absent.
ScreenRecord* ScreenRecordAt(uint16_t n);
// Copy of the current screen; zeros when there is none.
ScreenRecord ScreenCurrent();
StrPair ScreenRecordKey(const ScreenRecord& screen);
StrPair ScreenRecordParams(const ScreenRecord& screen);
// The loaded screen with that key text, searched from the last one down; kNotFound when none.
uint16_t ScreenFind(StrPair key);
// Copy of field n of the current screen; for 0 or a number above the field count an empty
// definition whose status is 124 when the screen's open flags have kScrOpenMissingOk, else 168.
ScreenFieldDef ScreenFieldAt(uint16_t n);
// Drops a use of screen n; at 0 its block is freed and the record removed. 177 for a bad n.
Status ScreenRelease(uint16_t n);

// Screen files -------------------------------------------------------------------------------

inline constexpr uint16_t kScreenFileLayout = 2;   // parameter-file line layout of PAN lines
inline constexpr uint16_t kScreenParmLayout = 1;   // of the PPN sections
// Offsets in the body of a screen-file line.
inline constexpr uint16_t kScreenBodyKind = 0;
inline constexpr uint16_t kScreenBodyRow = 1;
inline constexpr uint16_t kScreenBodyColumn = 3;
inline constexpr uint16_t kScreenBodyText = 5;    // label lines
inline constexpr uint16_t kScreenBodyFile = 5;    // field lines
inline constexpr uint16_t kScreenBodyField = 7;
inline constexpr uint16_t kScreenBodyLength = 9;
inline constexpr uint16_t kScreenBodyType = 11;
inline constexpr uint16_t kScreenFieldBodyMin = 12;
inline constexpr uint16_t kCompatNoVarFields = 1024;  // _COMPAT: V fields keep their letter

// The module file with the kind's extension: as named when it exists, else along the default
// folders; an empty name is returned unchanged. Temporary.
StrPair ScreenFileFind(StrPair name, uint16_t kind);

// Receives every body that is not a field line; a non-zero status stops the reading.
using ScreenLabelLineFn = Status (*)(StrPair body);
// Reads the lines of the screen code from the screen file; each field line makes the next
// definition in fields (room for max; null reads the labels only and drops the fields), any
// other body goes to labels (may be null). A missing file is 164 with its name as the incidents
// text, unless flags has kScrOpenMissingOk (0 fields). A line that stops the reading becomes
// the incidents text; more than max fields is 168. The number of field lines goes to *count.
Status ScreenFileRead(StrPair file, int16_t code, uint16_t flags, ScreenFieldDef* fields,
                      uint16_t max, ScreenLabelLineFn labels, uint16_t* count);
// One field line body: 0, or 147 for a body too short or with a bad number or letter.
Status ScreenFileField(StrPair body, ScreenFieldDef* out);

// Sets the cell layout from SCREENSIZE$ (columns, rows, left, top and bottom margins, line
// spacing) of the stacked parameter text, columns and rows defaulting to the two given.
void ScreenLayoutFromParams(int16_t columns, int16_t rows);

// Builds the screen from the parameter text on top of stack 31 and the fields read (count of
// them, or kNotFound when the screen file gave none and FD$ counts them); appends it to table 4
// and makes it current. file 0 takes FILEDEF$ item (count + 1). Status.
Status ScreenBuild(const ScreenFieldDef* fields, uint16_t count, StrPair key, uint8_t file,
                   uint8_t openFlags);

// Screen parameters ----------------------------------------------------------------------------

// The value of parameter variable n in text (see the module); item other than 0 and -1 picks
// that comma item. Temporary.
StrPair ParmVarValue(uint16_t n, int16_t item, StrPair text);
StrPair ScreenParam(uint16_t n, int16_t item);        // on the current screen's text
// A parameter that is run (a statement, a condition, a key expression) with its [...] groups
// expanded, each value inserted as a literal of the language (kFmtExpandLiteral), so that a
// value never becomes code; a value holding both quote kinds gives 163 with a message. A text
// that is only shown expands ScreenParam itself.
StrPair ScreenParamExpand(uint16_t n, int16_t item);
StrPair ScreenParamByName(StrPair name);              // "" when absent
StrPair ScreenParamStacked(uint16_t n, int16_t item); // on the top of parameter stack 31
int16_t ScreenParamInt(uint16_t n, int16_t item);     // ScreenParamStacked evaluated
// Item n of a ';' command list whose last item is a condition unless quoted: -1 the condition
// ("" when the last item is quoted), 0 the list without it, other n the normalised item.
StrPair ScreenCmdListItem(StrPair list, int16_t n);
// The text of a slice of screen n's parameter text; "" for an absent slice or screen.
StrPair ScreenTextSlice(uint16_t screen, ScreenSlice slice);
// The expressions of IK$(k) (k 1 to 3) of the current screen, evaluated and concatenated.
StrPair ScreenKeyText(uint16_t k);

// Start-up and tests: frees every screen and zeroes the counters.
void ScreenResetAll();

}  // namespace rt

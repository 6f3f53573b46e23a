// Printer parameter file: the control sequences and default page sizes of the printer ports
// LPT1 to LPT6, read from "VNPRNP00.DAT" in the default folders and changed by its editor.
// Owns the loaded parameters (string slot 9 entry 0: the built-in record 0, then the file's
// records), loaded once per process at the first lookup.
#pragma once
#include <cstdint>

#include "runtime/core/dynstr.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr char kPrnParamFile[] = "VNPRNP00.DAT";
inline constexpr uint16_t kPrnHeaderSize = 160;  // label line and unused bytes before LPT1
inline constexpr uint16_t kPrnFieldSize = 8;     // one parameter: up to 8 bytes, NUL padded
inline constexpr uint16_t kPrnFieldCount = 12;
inline constexpr uint16_t kPrnRecordSize = kPrnFieldSize * kPrnFieldCount;  // 96
inline constexpr uint16_t kPrnPortCount = 6;    // LPT1 to LPT6
inline constexpr uint16_t kPrnCodeCount = 10;   // parameters 0 to 9: printer code sequences
inline constexpr uint16_t kPrnParamWidth = 10;  // byte 0: default columns (/WD)
inline constexpr uint16_t kPrnParamLines = 11;  // byte 0: default lines per page (/LP)
inline constexpr uint8_t kPrnDefaultWidth = 80;  // of the built-in record 0
inline constexpr uint8_t kPrnDefaultLines = 72;
// The entry of string slot 9 holding the loaded parameters.
inline constexpr uint16_t kPrnParamEntry = kRtDevice;

// One port's record as it lies in the file.
struct PrinterParamRecord {
  uint8_t fields[kPrnFieldCount][kPrnFieldSize];
};
static_assert(sizeof(PrinterParamRecord) == kPrnRecordSize);

// Parameter n (0 to 11) of LPT number lpt (0 is the built-in record) as a byte text without its
// trailing NUL bytes; a record the file lacks reads as record 0. Loads the file at the first
// call. Temporary; "" for n beyond 11.
StrPair PrnParamGet(uint16_t n, uint16_t lpt);
// Record 0 followed by the file's bytes from offset 160 (only record 0 when the file is
// missing), stored as the loaded parameters and answered.
StrPair PrnParamLoad();
// The built-in record 0: 96 NUL bytes but the width 80 and 72 lines. Temporary.
StrPair PrnParamDefaults();

// The editor of LPT number lpt: 164 when the file is missing or empty (nothing is created);
// the dialogs' status (122 gives 0) or, after them, the status of writing the whole file back.
// The parameters this process has loaded stay as they were.
Status PrnParamEdit(uint16_t lpt);
// Stores the comma list values (each unquoted, read as an integer, its low 8 bits kept) into
// the content of the whole file, from field of LPT number lpt on, advancing step bytes per
// value. 122 for an empty list; 168 when a value falls beyond the content (the values before
// it stay stored in content, which the editor then does not write).
Status PrnParamStore(uint16_t lpt, uint16_t field, uint16_t step, char* content, uint32_t size, StrPair values);

// The editor's two dialogs over the whole file's content (changed in place): the page width
// and lines, then the ten code sequences byte by byte, each an accept window of the screens
// layer. A dialog's values are stored whichever key closed it; 0 when both stored theirs.
Status PrnParamEditDialogs(uint16_t lpt, char* content, uint32_t size);

// Forgets the loaded parameters, so that the next lookup reads the file again (tests).
void PrnParamReset();

}  // namespace rt

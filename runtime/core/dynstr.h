// Numbered string slots: 39 ordered lists of texts that must outlive a call, all kept in one
// shared 65535-byte memory block (counts, then lengths, then the texts back to back).
// A pair read from a slot is valid only until the next change of any slot.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kDynStrSlots = 39;
inline constexpr uint16_t kDynStrCountHot = 39;      // DynStrCount: entries of slots 30 to 38
inline constexpr uint16_t kDynStrMaxEntries = 2048;  // entries of all slots together
inline constexpr uint32_t kDynStrBlockSize = 65535;
inline constexpr uint16_t kDynStrFirstQueue = 37;    // slots 37 and 38 take from entry 0

// Slots with fixed uses.
inline constexpr uint16_t kSlotIdentity = 0;
inline constexpr uint16_t kSlotDictFirst = 1;        // 1 to 4: dictionary names and definitions
inline constexpr uint16_t kSlotMenuCommands = 5;
inline constexpr uint16_t kSlotRecordBuffers = 6;
inline constexpr uint16_t kSlotRelUpdate = 7;
inline constexpr uint16_t kSlotReport = 8;
inline constexpr uint16_t kSlotRuntime = 9;
inline constexpr uint16_t kSlotTransfer = 10;
inline constexpr uint16_t kSlotVarNames = 12;
inline constexpr uint16_t kSlotLocalVars = 13;
inline constexpr uint16_t kSlotSaved = 30;
inline constexpr uint16_t kSlotModuleParms = 31;
inline constexpr uint16_t kSlotScreenSaved = 32;
inline constexpr uint16_t kSlotInterpSaved = 33;
inline constexpr uint16_t kSlotScreensEngine = 34;
inline constexpr uint16_t kSlotArgs = 35;
inline constexpr uint16_t kSlotFileLines = 37;
inline constexpr uint16_t kSlotWindowTexts = 38;

// Entries of slot 0, the application identity.
enum AppIdentity : uint16_t {
  kIdentLocale = 0,          // texts of messages "0019" and "0117" and a blank, NUL-separated
  kIdentCommandLine = 1,
  kIdentAppId = 2,           // application code ':' product-family word
  kIdentTitle = 3,
  kIdentLanguage = 4,
  kIdentDefaultFolders = 5,  // comma list; first item the default folder
  kIdentDocsFolder = 6,
  kIdentHelpFolder = 7,
  kIdentFunctionNames = 8,
  kIdentButtonCaptions = 9,
  kIdentMaskDecimals = 10,
  kIdentConnection = 11,     // host, database, user, password
  kIdentConnection2 = 12,
};

// Entries of slot 9, the runtime texts.
enum RuntimeText : uint16_t {
  kRtDevice = 0,
  kRtScreenCommand = 1,
  kRtMsgFileTexts = 2,
  kRtReportText = 3,
  kRtDeviceSelection = 5,
  kRtAcceptSpec = 6,
  kRtAcceptValues = 7,
  kRtModuleNames = 8,
  kRtIncidents = 9,
  kRtLogFile = 10,
  kRtDataText = 11,
};

Status DynStrInit();
// At runtime end: the owner of a block still live (0 when none), or the status of a failed release.
uint16_t DynStrFree();

Status DynStrSet(uint16_t slot, uint16_t index, StrPair text);
StrPair DynStrGet(uint16_t slot, uint16_t index);
// The length DynStrGet's text would have, without reading it.
uint16_t DynStrLength(uint16_t slot, uint16_t index);
// DynStrLength of count entries from first on, into out.
void DynStrLengths(uint16_t slot, uint16_t first, uint16_t count, uint16_t* out);
// An existing entry grown by sep and text (text alone when the entry is empty), or cut to its
// first len bytes (no change past its length): only the texts after it move, so that a long
// list grows or shrinks without being copied. 159 for an entry that does not exist.
Status DynStrAppend(uint16_t slot, uint16_t index, StrPair sep, StrPair text);
Status DynStrCut(uint16_t slot, uint16_t index, uint16_t len);
Status DynStrDelete(uint16_t slot, uint16_t index);
Status DynStrClear(uint16_t slot);
uint16_t DynStrCount(uint16_t slot);
// The slot's change generation: moved by every change of the slot (and by DynStrInit and
// DynStrFree) to a value it never had before. Something worked out from a slot's texts holds
// while the generation is the one it was worked out at.
uint32_t DynStrGeneration(uint16_t slot);
// Top is the last entry for slots 0 to 36 and entry 0 for the queues 37 and 38.
StrPair DynStrTop(uint16_t slot);
Status DynStrPop(uint16_t slot);
Status DynStrPush(uint16_t slot, StrPair text);
StrPair DynStrPopValue(uint16_t slot);
Status DynStrPopTo(uint16_t slot, uint16_t count);
// Whether entries more texts, of bytes in all, pushed one by one onto the argument stack (slot
// 35) would all be taken now; nothing changes. For a caller that works out a call without
// pushing its arguments and must fail where the pushes would have failed.
bool DynStrArgsRoom(uint16_t entries, uint32_t bytes);

}  // namespace rt

// Record buffers: for each data file one text of twice its record length in string slot 6
// (entry file - 1), the current record followed by the old record (the copy as read), with the
// field and key accessors over them. No database work happens here.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

struct DataFieldDescriptor;

// Buffer parts.
inline constexpr uint16_t kBufCurrent = 1;
inline constexpr uint16_t kBufOld = 2;
inline constexpr uint16_t kBufBoth = 3;
// BufCopy modes.
inline constexpr uint16_t kBufCopyToOld = 1;      // current record into the old one
inline constexpr uint16_t kBufCopyToCurrent = 2;  // old record into the current one
// BufClear modes: any mode blanks the buffer; this one then marks the current record with ESC.
inline constexpr uint16_t kBufClearMarked = 2;
inline constexpr char kBufMark = 27;
// BufClearWithKey flags.
inline constexpr uint16_t kBufClearKeyed = 1;

// File numbers are resolved as in the dictionary: 0, 255 and numbers beyond the file count mean
// the current file (_CURFIL). Pairs into the buffer are valid until the next change of any
// string slot. A buffer whose length is not twice the record length is not initialised (169).

// Stores a blank buffer for the file; 168 for a bad file.
Status BufAlloc(uint16_t file);
// The part inside the buffer (no copy); "" for a bad file, the status pair 169 when not
// initialised, 168 for a bad part.
StrPair BufGet(uint16_t file, uint16_t part);
// Copies text over the part from its first byte, cut to the part's length.
Status BufPut(uint16_t file, uint16_t part, StrPair text);
// kBufCopyToOld or kBufCopyToCurrent; any other mode is answered as the status.
Status BufCopy(uint16_t file, uint16_t mode);
// Blanks the whole buffer (kBufClearMarked: then ESC in byte 0); answers the buffer, "" for a
// bad file, the status pair 169 when not initialised.
StrPair BufClear(uint16_t file, uint16_t mode);
// 1 when the current record differs from the old one, else 0; 168 bad file, 169 not initialised.
Status BufChanged(uint16_t file);

// The field's slice of part 1 or 2, as stored. A bad file, field or part, or a buffer that is
// not initialised: note "(File:n, Field:m)", 151 recorded under BufferFld, the status pair 151.
StrPair BufFieldRaw(uint16_t file, uint16_t field, uint16_t part);
// The field's text in the current record with the dictionary's reading conversions.
StrPair BufFieldText(uint16_t file, uint16_t field);
// 1 when the field's stored text differs between the current and the old record, else 0; 151
// as for BufFieldRaw.
Status BufFieldChanged(uint16_t file, uint16_t field);
// Stores value in the field of the current record in the field's stored form (FmtFieldStore;
// six-character dates under _COMPAT bit 4). Failures record 151 under BufferFld and answer
// their own status (168 bad file or field or a number too wide, 169 not initialised).
Status BufFieldSet(uint16_t file, uint16_t field, StrPair value);
// BufFieldSet once the file is resolved (file) and the field checked: d is its descriptor from
// DictFieldDesc. For loops over the fields of one file, which read the descriptors once.
Status BufFieldStore(uint16_t file, const DataFieldDescriptor& d, StrPair value);
// The current part of a file's buffer, looked up once for the stores of a whole row. It stays
// where it is while nothing sets a string slot (a store through BufFieldStore may): look it up
// again after one.
struct BufRowTarget {
  char* data = nullptr;
  uint16_t length = 0;  // record length
};
// False for a bad file or a buffer that is not ready (BufFieldStore tells why).
bool BufRowTargetOf(uint16_t file, BufRowTarget* out);
// BufFieldStore's store of value into the row, for the values FmtFieldStoreInto answers; false,
// with nothing known about the field's bytes, for the rest, which go through BufFieldStore.
bool BufFieldStoreInto(const BufRowTarget& row, const DataFieldDescriptor& d, std::string_view value);
// BufFieldSet on a reference NAME{file}; its parse status comes back unchanged.
Status BufFieldAssign(StrPair ref, StrPair value);

// The key value cut from a record text: its slices at each segment, in segment order. The
// status pair 168 for a bad key. Temporary.
StrPair BufKeyOfText(uint16_t file, uint16_t key, StrPair record);
// BufKeyOfText over the current record.
StrPair BufKeyValue(uint16_t file, uint16_t key);
// Splits a key value over the key's fields by their full lengths (a segment covering part of a
// field still takes the field's width); stops at the value's end. Status.
Status BufKeySet(uint16_t file, uint16_t key, StrPair value);
// With kBufClearKeyed: blanks the buffer and stores the key value into the fields of the file's
// current key. Without it nothing happens (0).
Status BufClearWithKey(uint16_t file, StrPair keyValue, uint16_t flags);

// The current key of a file, from the data-file layer: the door gDataDoors.bufCurrentKey
// (datadoors.h). Null until that layer installs it; key 1 is used meanwhile.
using BufCurrentKeyFn = uint16_t (*)(uint16_t file);

// Installs the expression module's field-reference doors (reading and assigning NAME{file} of
// the current record, the dictionary's file names). Run at start-up after the expression module.
void BufExpDoorsInstall();

}  // namespace rt

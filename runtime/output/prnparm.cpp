// Printer parameter file: lookups of the code sequences and page sizes of the ports, and the
// editor that changes them in the file.
#include "runtime/output/prnparm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/apppath.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/screensdoors.h"

namespace rt {

namespace {

// The file found along the default folders; "" when there is none. Temporary.
StrPair _paramFile() {
  return AppFileSearch(StrCopy(DynStrGet(kSlotIdentity, kIdentDefaultFolders)), _lit(kPrnParamFile));
}

// Item n (1-based) of the label line, the header's first line up to CR.
std::string _label(const char* content, uint32_t size, uint16_t n) {
  uint32_t end = 0;
  while (end < size && end < kPrnHeaderSize && content[end] != '\r' && content[end] != '\n') ++end;
  // The item is copied into a string of its own before the scope releases the temporary texts.
  TmpScope scope;
  std::string item(StrView(StrListItem(StrMake(content, static_cast<uint16_t>(end)), ',', n)));
  return item;
}

// Offset of a field in the whole file, for lpt from 1 up: field 10 of LPT2 lies at 160 + 96 + 80 =
// 336. An lpt of 0 would wrap below zero, so callers check the range first.
uint32_t _fieldOffset(uint16_t lpt, uint16_t field) {
  return kPrnHeaderSize + static_cast<uint32_t>(lpt - 1) * kPrnRecordSize + field * kPrnFieldSize;
}

// Read as unsigned, so codes above 127 show as 128 to 255. A byte past the end of a short file
// shows as 0.
uint8_t _byteAt(const char* content, uint32_t size, uint32_t offset) {
  return offset < size ? static_cast<uint8_t>(content[offset]) : 0;
}

// An empty text still keeps its commas, so the values after it stay matched to their own bytes.
std::string _joinValues(const std::vector<std::string>& texts) {
  std::string values;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) values += ',';
    values += texts[i];
  }
  return values;
}

// Runs one dialog and answers its texts, whichever key closed it. 141 without a window.
Status _dialog(StrPair title, const std::string& specs, std::string* values) {
  AcceptFields dialog = AcceptFieldsParse(StrPairOf(specs));
  if (dialog.status != kStatusOk) return dialog.status;
  if (gScreensDoors.acceptWindowRun == nullptr) return kStatusInternal;
  std::vector<std::string> texts = AcceptDefaults(dialog);
  bool accepted = false;
  gScreensDoors.acceptWindowRun(title, dialog, &texts, &accepted, nullptr);
  *values = _joinValues(texts);
  return kStatusOk;
}

}  // namespace

// Lookups -------------------------------------------------------------------------------------

StrPair PrnParamDefaults() {
  StrPair record = TmpAlloc(kPrnRecordSize, 0);
  if (StrIsStatus(record)) return record;
  // The width lands at byte 80 and the line count at byte 88 of the record.
  char* bytes = const_cast<char*>(record.ptr);
  bytes[kPrnParamWidth * kPrnFieldSize] = static_cast<char>(kPrnDefaultWidth);
  bytes[kPrnParamLines * kPrnFieldSize] = static_cast<char>(kPrnDefaultLines);
  return record;
}

// With the built-in record in front, LPT n starts at n * 96 in the loaded text, so PrnParamGet
// needs no header offset and can use record 0 as its fallback.
StrPair PrnParamLoad() {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair loaded = PrnParamDefaults();
  StrPair path = _paramFile();
  if (!StrIsStatus(path) && path.len != 0) {
    StrPair records = StreamFileRead(path, kPrnHeaderSize, kStreamToEnd);
    // A file no longer than its header holds no record: every port uses record 0.
    if (!StrIsStatus(records) && records.len != 0) loaded = StrConcat(loaded, records);
  }
  // Stored before the mark is released, since the joined text is temporary. The answer is then
  // read back from the slot.
  DynStrSet(kSlotRuntime, kPrnParamEntry, loaded);
  TmpMark(m);
  return DynStrGet(kSlotRuntime, kPrnParamEntry);
}

// Parameter 11 of LPT2 is read from 2 * 96 + 88 = 280 up to 288. If the file holds only LPT1, the
// loaded text is 192 bytes long, record 2 would start at 192, and record 0 answers instead.
StrPair PrnParamGet(uint16_t n, uint16_t lpt) {
  if (n >= kPrnFieldCount) return kStrEmpty;
  StrPair all = DynStrGet(kSlotRuntime, kPrnParamEntry);
  if (StrIsStatus(all) || all.len == 0) all = PrnParamLoad();
  if (StrIsStatus(all) || all.len < kPrnRecordSize) return kStrEmpty;
  uint32_t record = static_cast<uint32_t>(lpt) * kPrnRecordSize;
  if (record >= all.len) record = 0;
  uint32_t start = record + n * kPrnFieldSize;
  // A last record cut short still counts as present: a field reaching past the end is shortened,
  // and one starting there reads as "" without falling back to record 0.
  uint32_t end = std::min<uint32_t>(start + kPrnFieldSize, all.len);
  if (start >= end) return kStrEmpty;
  while (end > start && all.ptr[end - 1] == '\0') --end;
  return TmpPush(StrMake(all.ptr + start, static_cast<uint16_t>(end - start)));
}

// An empty entry is what PrnParamGet takes as not loaded yet.
void PrnParamReset() { DynStrSet(kSlotRuntime, kPrnParamEntry, kStrEmpty); }

// The editor ----------------------------------------------------------------------------------

Status PrnParamStore(uint16_t lpt, uint16_t field, uint16_t step, char* content, uint32_t size, StrPair values) {
  if (StrIsStatus(values) || values.len == 0) return kStatusCancelled;
  if (lpt < 1 || lpt > kPrnPortCount) return kStatusDataOutBound;
  uint32_t offset = _fieldOffset(lpt, field);
  uint16_t count = StrListCount(values, ',');
  // The step decides what a list covers: 8 writes the first byte of successive fields, 1 writes
  // successive bytes across field borders.
  for (uint16_t i = 1; i <= count; ++i, offset += step) {
    // Checked for each value, because the list may be longer than what is left of the content.
    if (offset >= size) return kStatusDataOutBound;
    uint16_t m = TmpMark(kTmpCurrent);
    int16_t value = StrToInt(StrUnquote(StrTrim(StrListItem(values, ',', i), kTrimBoth)));
    TmpMark(m);
    // Only the low byte is kept: 300 is stored as 44 and -1 as 255.
    content[offset] = static_cast<char>(static_cast<uint16_t>(value) & 0xFF);
  }
  return kStatusOk;
}

// Both dialogs change only the content in memory. Values of the first stay in it when the second
// fails, so the caller must write the file only on status 0.
Status PrnParamEditDialogs(uint16_t lpt, char* content, uint32_t size) {
  if (lpt < 1 || lpt > kPrnPortCount) return kStatusDataOutBound;
  char title[32];
  std::snprintf(title, sizeof title, "   Lpt%u Config", static_cast<unsigned>(lpt));
  StrPair titlePair = _lit(title);

  std::string specs;
  for (uint16_t f = kPrnParamWidth; f <= kPrnParamLines; ++f) {
    if (!specs.empty()) specs += ',';
    // Labels count from 1 and fields from 0, hence f + 1: the width takes label 11 and the line
    // count label 12. A width of 80 gives a spec ending in :':'N3'::'80'.
    specs += "'" + _label(content, size, f + 1) + ":':'N3'::'" +
             std::to_string(_byteAt(content, size, _fieldOffset(lpt, f))) + "'";
  }
  std::string values;
  Status status = _dialog(titlePair, specs, &values);
  if (status == kStatusOk) status = PrnParamStore(lpt, kPrnParamWidth, kPrnFieldSize, content, size, StrPairOf(values));
  if (status != kStatusOk) return status;

  // The grid of code bytes: one row per parameter, one column per byte, placed right of the
  // longest label.
  size_t labelWidth = 0;
  for (uint16_t r = 1; r <= kPrnCodeCount; ++r) labelWidth = std::max(labelWidth, _label(content, size, r).size());
  specs.clear();
  for (uint16_t r = 1; r <= kPrnCodeCount; ++r) {
    // The specs run row by row and byte by byte, the order in which the bytes lie in the file, so
    // that the values can be stored with step 1. Only the first column of a row carries the label.
    // With a longest label of 10, the columns stand at 16, 22 and so on up to 58.
    for (uint16_t c = 1; c <= kPrnFieldSize; ++c) {
      if (!specs.empty()) specs += ',';
      std::string label = c == 1 ? _label(content, size, r) + ":" : std::string();
      uint32_t offset = _fieldOffset(lpt, r - 1) + (c - 1);
      specs += "'" + label + "':'N3'::'" + std::to_string(_byteAt(content, size, offset)) + "'/ROW=" +
               std::to_string(r) + ";/COL=" + std::to_string(labelWidth + 6 * c);
    }
  }
  status = _dialog(titlePair, specs, &values);
  if (status != kStatusOk) return status;
  // Ten rows of eight values fill bytes 0 to 79 of the record and stop just before the width at
  // byte 80.
  return PrnParamStore(lpt, 0, 1, content, size, StrPairOf(values));
}

// Works on a copy of the whole file and writes it back only after both dialogs have succeeded, so
// a failure between them leaves the file untouched.
Status PrnParamEdit(uint16_t lpt) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair path = _paramFile();
  uint32_t size = StrIsStatus(path) || path.len == 0 ? 0 : StreamFileSize(path);
  if (size == 0) {
    TmpMark(m);
    return kStatusFileNotFound;
  }
  StrPair whole = StreamFileRead(path, 0, kStreamToEnd);
  if (StrIsStatus(whole)) {
    TmpMark(m);
    return StrStatus(whole);
  }
  // Content and path are copied out of the temporary texts, because both are needed after the mark
  // is released and the dialogs have run.
  std::string content(StrView(whole));
  std::string name(StrView(path));
  TmpMark(m);
  Status status = PrnParamEditDialogs(lpt, content.data(), static_cast<uint32_t>(content.size()));
  // An empty value list counts as leaving the editor: nothing is written, not even values the
  // first dialog has already stored in the copy.
  if (status == kStatusCancelled) return kStatusOk;
  if (status != kStatusOk) return status;
  m = TmpMark(kTmpCurrent);
  status = StreamFileWrite(StrPairOf(name), kStreamRecreate, StrPairOf(content));
  TmpMark(m);
  return status;
}

}  // namespace rt

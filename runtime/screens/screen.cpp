// Loaded screens: reading screen files and the screen's parameter section, building the screen
// record with its field definitions in one block, and reading screen parameters. Owns the
// screen counters and the elements of table 4.
#include "runtime/screens/screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/screens/cellgeom.h"

namespace rt {

namespace {

// The screens form a stack in table kTabScreens: screenCount is both the number of records and the
// index the next one gets, and currentScreen selects the one that ScreenParam, ScreenFieldAt and
// ScreenKeyText read. ScreenBuild raises the count once its record is stored, and ScreenRelease
// lowers it. ScreenCountersRef hands out the object itself, so code elsewhere can move the current
// screen.
ScreenCounters gCounters{};

constexpr uint32_t kTextMax = 0xFFFF;

// Gives a view into the same characters, with no bounds check and no copy. The caller must know
// that the range lies inside text, and must not use the result after text has moved or gone.
StrPair _sub(StrPair text, uint16_t offset, uint16_t length) { return StrPair{text.ptr + offset, length}; }

// Packs the offset into the low 16 bits and the length into the high 16: offset 5 with length 3
// gives 0x00030005. Slices hold no pointer, so one made against a text also fits an identical copy
// of it elsewhere.
inline constexpr ScreenSlice _slice(uint16_t offset, uint16_t length) {
  return static_cast<ScreenSlice>(offset) | (static_cast<ScreenSlice>(length) << 16);
}

// Reading numbers and letters of a body ----------------------------------------------------------

// A decimal field of a body: blanks around the digits are allowed, nothing else. False for a
// field cut short, empty or holding anything but digits.
bool _bodyNumber(StrPair body, uint16_t offset, uint16_t width, uint16_t* out) {
  if (static_cast<uint32_t>(offset) + width > body.len) return false;
  uint16_t value = 0;
  bool digits = false;
  for (uint16_t i = 0; i < width; ++i) {
    char c = body.ptr[offset + i];
    if (c == ' ') {
      // A blank after a digit is accepted only while the next character is blank too. In width 3,
      // "7  " and "  7" both read as 7, while "1 2" fails when the blank sees the 2 behind it.
      if (digits && i + 1 < width && body.ptr[offset + i + 1] != ' ') return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
    digits = true;
  }
  *out = value;
  // A field of blanks fails here, after out has been set to 0; the earlier failures leave out
  // untouched.
  return digits;
}

bool _isTypeLetter(char c) {
  // strchr also finds the terminating zero of its string, so without the first test a zero byte
  // would pass as a type letter. The digit 0 is no type.
  return (c != 0 && std::strchr("ABCDFLNPVT", c) != nullptr) || (c >= '1' && c <= '9');
}

// The type of a field line's letter: a V field takes type and length from its format variable
// "_V<length>$"; when that is missing the field keeps V and answers 181 through its status.
void _screenFieldType(ScreenFieldDef* f) {
  if (f->type != 'V' || VarSysTest(kSysCompat, kCompatNoVarFields)) return;
  char type = 0;
  int16_t number = 0;
  // The length read from the line serves as the number of the format variable, so a V field of
  // length 12 looks up "_V12$". A failed lookup is kept in the field and not returned, which lets
  // the reading of the file go on.
  Status s = VarFormatLookup(static_cast<int16_t>(f->length), &type, &number);
  if (s != kStatusOk) {
    f->status = kStatusVariableScreenField;
    return;
  }
  f->type = type;
  f->length = number > 0 ? static_cast<uint16_t>(number) : 0;
}

// Parameter texts --------------------------------------------------------------------------------

// Where the value of parameter variable n lies in text, quotes removed: the full name, then
// with _AUX set the name without its module prefix. kNotFound2 when absent.
uint32_t _paramPos(StrPair text, uint16_t n) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair name = ParmVarName(n);
  uint32_t pos = name.len == 0 ? kNotFound2 : StrParamFind(text, name, 0);
  if (pos == kNotFound2 && name.len != 0 && VarSysGet(kSysAux) != 0) {
    uint16_t dot = StrFindChar(name, '.', kQuotePlain);
    if (dot != kNotFound) pos = StrParamFind(text, _sub(name, dot + 1u, name.len - dot - 1u), 0);
  }
  // The name is temporary and can go now, because pos is a plain number and does not refer to it.
  TmpMark(m);
  if (pos == kNotFound2) return pos;
  StrPair value = _sub(text, StrPosOffset(pos), StrPosLength(pos));
  StrPair inner = StrUnquote(value);
  // The offset is counted from the start of text, not of the value, which works because the
  // unquoted value still points into text. In FD$="A$,B$" the quoted value lies at offset 4 with
  // length 7, and the result is offset 5, length 5.
  return _slice(static_cast<uint16_t>(inner.ptr - text.ptr), inner.len);
}

// Comma item i of the value at pos, trimmed, as a slice of text; kScreenSliceNone when the
// value is absent or the item empty.
ScreenSlice _itemSlice(StrPair text, uint32_t pos, uint16_t i) {
  if (pos == kNotFound2) return kScreenSliceNone;
  StrPair value = _sub(text, StrPosOffset(pos), StrPosLength(pos));
  uint32_t ip = StrListItemPos(value, ',', i);
  if (ip == kNotFound2) return kScreenSliceNone;
  StrPair item = StrTrim(_sub(value, StrPosOffset(ip), StrPosLength(ip)), kTrimBoth);
  if (StrIsStatus(item) || item.len == 0) return kScreenSliceNone;
  // The item position is relative to the value, so it is turned back into an offset in text. With
  // a value at offset 5 holding A$,B$, item 2 starts 3 characters in and becomes offset 8, length
  // 2.
  return _slice(static_cast<uint16_t>(item.ptr - text.ptr), item.len);
}

StrPair _sliceText(StrPair text, ScreenSlice s) {
  uint16_t off = ScreenSliceOffset(s);
  uint16_t len = ScreenSliceLength(s);
  // An offset of 0xFFFF or a range that ends past the text reads as empty, so callers can pass an
  // _itemSlice result straight in and test just the length.
  if (off == 0xFFFF || static_cast<uint32_t>(off) + len > text.len) return kStrEmpty;
  return _sub(text, off, len);
}

// A file given as a number or a logical name; 0 when none.
uint16_t _fileOf(StrPair item) {
  item = StrTrim(item, kTrimBoth);
  if (StrIsStatus(item) || item.len == 0) return 0;
  // A first character above 64, which covers the letters, makes the item a name; digits and signs
  // lie below and are read as a number, with negatives becoming 0. The unsigned cast puts bytes
  // above 127 among the names. A number past the dictionary's file count also ends as 0.
  uint16_t f = static_cast<unsigned char>(item.ptr[0]) > 64 ? DictFileByName(item)
                                                            : static_cast<uint16_t>(std::max<int16_t>(StrToInt(item), 0));
  return f <= DictFileCount() ? f : 0;
}

// Building a screen ------------------------------------------------------------------------------

// What ScreenBuild works on: the parameter text with FD$ first and the value positions in it.
struct BuildText {
  StrPair text;
  // Positions of the unquoted values from _paramPos, kNotFound2 for an absent parameter. They hold
  // for this exact text, so it must not change once they are taken; ScreenBuild copies it
  // unaltered into the block, where the slices derived from them still fit.
  uint32_t fd, assign, alarm, perform, updFields, windows, fileDef, widths, types, clear;
};

// The FD$ list: FD$'s own items, and generated names "_SCRF<i>$" (types A, B, C, D, F) or
// "_SCRF<i>#" (others) where FD$ names fewer items than there are fields. Temporary.
StrPair _screenFieldNames(StrPair fd, const ScreenFieldDef* fields, uint16_t count) {
  uint16_t have = fd.len == 0 ? 0 : StrListCount(fd, ',');
  // A list with enough items is returned as it stands, even when some of them are empty; names are
  // generated only when the list is too short. For 4 fields without definitions, "A$,,C$" becomes
  // "A$,_SCRF2$,C$,_SCRF4$".
  if (have >= count) return fd;
  std::string list;
  for (uint16_t i = 1; i <= count; ++i) {
    if (i > 1) list += ',';
    StrPair item = i <= have ? StrTrim(StrListItem(fd, ',', i), kTrimBoth) : kStrEmpty;
    if (item.len != 0 && !StrIsStatus(item)) {
      list.append(item.ptr, item.len);
    } else {
      char type = fields != nullptr ? fields[i - 1].type : 'A';
      bool text = std::strchr("ABCDF", type) != nullptr && type != 0;
      list += "_SCRF" + std::to_string(i) + (text ? "$" : "#");
    }
  }
  // An error travels in a StrPair as a null pointer with the status in the length, which callers
  // detect with StrIsStatus before they use the text.
  if (list.size() > kTextMax) return StrPair{nullptr, kStatusStringTooLong};
  return TmpPush(StrPair{list.data(), static_cast<uint16_t>(list.size())});
}

// PERFORM$ and UPDFIELDS$ of a field taken from a parameter "<name>$" when the text has no
// PERFORM$: unless the value's second character is '_', its first comma item is the PERFORM$
// and the rest the UPDFIELDS$; with '_' there the whole value is the UPDFIELDS$.
void _screenFieldVarSlice(StrPair text, StrPair name, ScreenFieldDef* f) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair key = StrConcat(name, _lit("$"));
  uint32_t pos = StrIsStatus(key) ? kNotFound2 : StrParamFind(text, key, 0);
  TmpMark(m);
  if (pos == kNotFound2) return;
  // The views below point into text and not into the temporary key, so they outlive the release of
  // the mark above.
  StrPair raw = _sub(text, StrPosOffset(pos), StrPosLength(pos));
  StrPair value = StrUnquote(raw);
  auto slice = [&](StrPair part) {
    part = StrTrim(part, kTrimBoth);
    return part.len == 0 ? kScreenSliceNone : _slice(static_cast<uint16_t>(part.ptr - text.ptr), part.len);
  };
  // The test looks at the raw value, quotes included, so for a quoted value it sees the first
  // character inside the quotes. "_A,B" goes whole into updFields, while "RUN,A,B" gives perform
  // RUN and updFields A,B.
  if (raw.len >= 2 && raw.ptr[1] == '_') {
    f->perform = kScreenSliceNone;
    f->updFields = slice(value);
    return;
  }
  // Without a comma the separator position is the length of the value: the whole value becomes
  // perform and updFields stays none.
  uint16_t comma = StrListSepPos(value, ',');
  f->perform = slice(_sub(value, 0, comma));
  f->updFields = comma < value.len ? slice(_sub(value, comma + 1u, value.len - comma - 1u)) : kScreenSliceNone;
}

// Ties a field to a file field. An item in the file definition list decides first: "2;5" means
// file 2, field 5, and an item without a semicolon is parsed as a field reference. Such an item
// ends the search even when the reference fails to parse, leaving the binding read from the screen
// file. Binding by name in the screen's own file is tried only without an item.
void _screenFieldBind(const BuildText& b, ScreenRecord& screen, uint16_t i, ScreenFieldDef* f) {
  StrPair item = _sliceText(b.text, _itemSlice(b.text, b.fileDef, i));
  if (item.len != 0) {
    uint16_t semi = StrFindChar(item, ';', kQuoteSkip);
    if (semi != kNotFound) {
      f->file = static_cast<uint8_t>(_fileOf(_sub(item, 0, semi)));
      int16_t field = StrToInt(StrTrim(_sub(item, semi + 1u, item.len - semi - 1u), kTrimBoth));
      f->field = field > 0 ? static_cast<uint16_t>(field) : 0;
    } else {
      uint16_t m = TmpMark(kTmpCurrent);
      DataFieldDescriptor d = DictParseFieldRef(item);
      TmpMark(m);
      if (d.status == kStatusOk) {
        f->file = d.file;
        f->field = d.field;
      }
    }
    return;
  }
  if ((screen.openFlags & kScrOpenBindByName) == 0 || screen.file == 0) return;
  StrPair name = _sliceText(b.text, f->fd);
  if (name.len == 0) return;
  uint16_t m = TmpMark(kTmpCurrent);
  uint16_t field = DictFieldByName(screen.file, name);
  TmpMark(m);
  if (field == kDictNoField) return;
  f->file = screen.file;
  f->field = field;
  f->type = 'A';
  f->length = f->displayWidth = DictFieldLength(screen.file, field);
  // A width from the screen file or the widths list is kept. A field built without a definition
  // comes in with width 0 and takes the length of the file's field.
  if (f->width == 0) f->width = f->length;
}

// Yields the field's place in the edit sequence: kScreenEditHidden for a hidden field, 0 for one
// that may not be edited, otherwise its position in the edit list or, when not listed, its own
// number. With the edit list "C$,A$", field A$ gets 2. Hidden is tested first and so wins over the
// other lists. The binding must be done before, since a field of another file counts as locked.
uint16_t _screenFieldEditOrder(const BuildText& b, const ScreenRecord& screen, uint16_t i,
                               const ScreenFieldDef& f, StrPair hidden, StrPair noEdit, StrPair edit) {
  StrPair name = _sliceText(b.text, f.fd);
  if (name.len == 0) return i;
  if (hidden.len != 0 && StrListFind(hidden, name, ',') != 0) return kScreenEditHidden;
  bool otherFile = f.file != 0 && f.file != screen.file;
  bool locked = (noEdit.len != 0 && StrListFind(noEdit, name, ',') != 0) || otherFile;
  // The document type field stays editable even when it is listed as not editable or belongs to
  // another file.
  if (locked && i != screen.docTypeField) return 0;
  uint16_t at = edit.len != 0 ? StrListFind(edit, name, ',') : 0;
  return at != 0 ? at : i;
}

// The flags of a field from its slices and binding.
uint16_t _screenFieldFlags(const BuildText& b, const ScreenRecord& screen, uint16_t i, const ScreenFieldDef& f) {
  // Reads f.file and f.editOrder, so it must run after _screenFieldBind and _screenFieldEditOrder.
  uint16_t flags = 0;
  StrPair clear = _sliceText(b.text, _itemSlice(b.text, b.clear, i));
  if (clear.len == 0 || StrToInt(clear) == 0) flags |= kScrFldPlain;
  if (f.file != 0) flags |= kScrFldBound;
  if (f.assign != kScreenSliceNone) flags |= kScrFldAssign;
  if (f.file != 0 && f.file == screen.file) flags |= kScrFldOwnFile;
  if (f.perform != kScreenSliceNone) flags |= kScrFldPerform;
  if (f.updFields != kScreenSliceNone) flags |= kScrFldUpdFields;
  if (f.windows != kScreenSliceNone) {
    TmpScope scope;
    // Item -1 asks for the condition of the command list: "CMD;X=1" has one and sets the flag, a
    // lone "CMD" has none.
    if (ScreenCmdListItem(_sliceText(b.text, f.windows), -1).len != 0) flags |= kScrFldWindowCond;
  }
  if (f.editOrder != 0) flags |= kScrFldEditable;
  if (f.alarm != kScreenSliceNone) flags |= kScrFldAlarm;
  return flags;
}

}  // namespace

// Counters ------------------------------------------------------------------------------------

int32_t ScreenCounterGet(uint16_t i) {
  switch (i) {
    case kScreenCounterScreen:
      // With no screens both counters are 0, the comparison fails and the answer is -1, so index 0
      // is never reported for an empty table.
      return gCounters.currentScreen < gCounters.screenCount ? gCounters.currentScreen : -1;
    case kScreenCounterScreens:
      return gCounters.screenCount;
    case kScreenCounterWindow:
      return gCounters.currentWindow < gCounters.windowCount ? gCounters.currentWindow : -1;
    case kScreenCounterWindows:
      return gCounters.windowCount;
    default:
      return -1;
  }
}

ScreenCounters& ScreenCountersRef() { return gCounters; }

// Screen records --------------------------------------------------------------------------------

ScreenRecord* ScreenRecordAt(uint16_t n) {
  if (n >= gCounters.screenCount) return nullptr;
  return static_cast<ScreenRecord*>(VarTableAt(kTabScreens, n));
}

// The copy shares the field, key and parameter pointers of the stored record, so it must not be
// used after that screen is released. Without a current screen the record is empty, and
// ScreenRecordKey and ScreenRecordParams answer empty texts for it.
ScreenRecord ScreenCurrent() {
  ScreenRecord* s = ScreenRecordAt(gCounters.currentScreen);
  return s != nullptr ? *s : ScreenRecord{};
}

StrPair ScreenRecordKey(const ScreenRecord& screen) {
  return screen.keyText != nullptr ? StrPair{screen.keyText, screen.keyLength} : kStrEmpty;
}

StrPair ScreenRecordParams(const ScreenRecord& screen) {
  return screen.paramText != nullptr ? StrPair{screen.paramText, screen.paramLength} : kStrEmpty;
}

uint16_t ScreenFind(StrPair key) {
  // Searches from the newest screen down, so of two screens with the same key the one loaded last
  // is found. The decrement inside the test lets the unsigned index reach 0 without wrapping.
  for (uint16_t n = gCounters.screenCount; n-- > 0;) {
    ScreenRecord* s = ScreenRecordAt(n);
    if (s != nullptr && StrCompare(ScreenRecordKey(*s), key) == 0) return n;
  }
  return kNotFound;
}

ScreenFieldDef ScreenFieldAt(uint16_t n) {
  ScreenRecord* s = ScreenRecordAt(gCounters.currentScreen);
  // Field numbers start at 1. A number out of range, or no current screen, gives an empty
  // definition whose status carries the error; a screen opened with kScrOpenMissingOk gets the
  // milder warning status.
  if (s != nullptr && n >= 1 && n <= s->fieldCount) return s->fields[n - 1];
  ScreenFieldDef empty{};
  empty.status = s != nullptr && (s->openFlags & kScrOpenMissingOk) != 0 ? kStatusUndefinedWarning : kStatusDataOutBound;
  return empty;
}

Status ScreenRelease(uint16_t n) {
  ScreenRecord* s = ScreenRecordAt(n);
  if (s == nullptr) return ErrSet(1, kModScreens, kStatusScreenStructError, kStatusScreenStructError);
  // While other uses remain, a release just lowers the count, and the record and its block stay in
  // place.
  if (s->useCount > 1) {
    --s->useCount;
    return kStatusOk;
  }
  // The fields, attribute arrays, key and parameter text share one block, so this single call
  // frees them together. The table element is removed even when freeing fails, and the freeing
  // error is then the one reported.
  Status status = s->block != nullptr ? MemFree(kModScreens, s->block) : kStatusOk;
  Status removed = VarTableRemove(kTabScreens, n);
  if (removed == kStatusOk) --gCounters.screenCount;
  // Keeps the current index inside the table: releasing screen 2 of 3 while it is current leaves 2
  // screens and makes screen 1 current. At 0 it stays 0 and the count tells that nothing is
  // loaded.
  if (gCounters.currentScreen >= gCounters.screenCount && gCounters.currentScreen != 0) --gCounters.currentScreen;
  return status != kStatusOk ? status : removed;
}

// Screen files ----------------------------------------------------------------------------------

StrPair ScreenFileFind(StrPair name, uint16_t kind) {
  if (StrIsStatus(name) || name.len == 0) return name;
  TmpScope scope;
  StrPair file = ParmModuleFile(name, kind);
  if (StrIsStatus(file)) return scope.Keep(file);
  StrPair found = AppFileSearch(DynStrGet(kSlotIdentity, kIdentDefaultFolders), file);
  // Not found anywhere: the plain name, so that the failure names the file looked for.
  return scope.Keep(StrIsStatus(found) || found.len == 0 ? file : found);
}

Status ScreenFileField(StrPair body, ScreenFieldDef* out) {
  ScreenFieldDef f{};
  uint16_t file = 0;
  // The fields are parsed into a local definition, and out is written only after the whole line
  // has passed, so a malformed line leaves the caller's definition alone.
  if (body.len < kScreenFieldBodyMin || !_bodyNumber(body, kScreenBodyRow, 2, &f.row) ||
      !_bodyNumber(body, kScreenBodyColumn, 2, &f.column) || !_bodyNumber(body, kScreenBodyFile, 2, &file) ||
      !_bodyNumber(body, kScreenBodyField, 2, &f.field) || !_bodyNumber(body, kScreenBodyLength, 2, &f.length) ||
      !_isTypeLetter(body.ptr[kScreenBodyType])) {
    return ErrSet(1, kModScreens, kStatusSyntaxError, kStatusSyntaxError);
  }
  f.file = static_cast<uint8_t>(file);
  f.type = body.ptr[kScreenBodyType];
  // Must come before the widths are set, because for a V field it replaces both type and length.
  _screenFieldType(&f);
  f.displayWidth = f.type == 'D' ? std::min(f.length, kScreenDateWidth) : f.length;
  f.width = f.length;
  // Both widths above are taken from the length as read; only the stored length goes through the
  // compatibility conversion, so this step has to follow them.
  f.length = DictCompatFieldNumber(f.type, f.length);
  f.fd = f.assign = f.alarm = f.perform = f.updFields = f.windows = kScreenSliceNone;
  *out = f;
  return kStatusOk;
}

Status ScreenFileRead(StrPair file, int16_t code, uint16_t flags, ScreenFieldDef* fields, uint16_t max,
                      ScreenLabelLineFn labels, uint16_t* count) {
  *count = 0;
  // An unusable name gets the handle value of a failed open, so both cases share the handling
  // below: success with a count of 0 under kScrOpenMissingOk, otherwise an error naming the file.
  uint16_t handle = StrIsStatus(file) || file.len == 0 ? kStreamCount : StreamOpen(file, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
  if (handle >= kStreamCount) {
    if (flags & kScrOpenMissingOk) return kStatusOk;
    ErrIncidentNote(kStatusFileNotFound, file, false);
    return ErrSet(1, kModScreens, kStatusFileNotFound, kStatusFileNotFound);
  }
  Status status = kStatusOk;
  for (;;) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair line = StreamReadLine(handle, kStreamHere, kStreamLine);
    if (StrIsStatus(line)) {
      TmpMark(m);
      // The stream answers 130 at the end of the file.
      if (StrStatus(line) != kStatusDiskIo) status = StrStatus(line);
      break;
    }
    if (ParmLineKind(kScreenFileLayout, line) != code) {
      TmpMark(m);
      continue;
    }
    StrPair body = ParmLineContent(kScreenFileLayout, line);
    if (body.len != 0 && body.ptr[kScreenBodyKind] == '1') {
      ScreenFieldDef f{};
      status = ScreenFileField(body, &f);
      // With fields null the lines are still checked and counted, so a caller can use such a pass
      // to learn the number of fields. With an array, a field beyond max fails instead of being
      // written.
      if (status == kStatusOk && fields != nullptr) {
        if (*count >= max) {
          status = ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
        } else {
          fields[*count] = f;
        }
      }
      if (status == kStatusOk) ++*count;
    } else if (body.len != 0 && labels != nullptr) {
      status = labels(body);
    }
    // The incident needs the offending line, which is temporary, so it is noted before the mark is
    // released.
    if (status != kStatusOk) ErrIncidentNote(status, line, false);
    TmpMark(m);
    if (status != kStatusOk) break;
  }
  StreamClose(handle);
  return status;
}

void ScreenLayoutFromParams(int16_t columns, int16_t rows) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair size = ScreenParamStacked(kParmScreenSize, 0);
  uint16_t items = size.len == 0 ? 0 : StrListCount(size, ',');
  // An item missing from the list or left empty takes the fallback. For "80,0,2" with 25 rows
  // passed in, the columns are 80, the rows become 25 because 0 counts as not given, the third
  // item is 2, and items four to six get kCellKeep.
  auto item = [&](uint16_t n, int16_t fallback) -> int16_t {
    if (n > items) return fallback;
    StrPair text = StrTrim(StrListItem(size, ',', n), kTrimBoth);
    return text.len == 0 ? fallback : StrToInt(text);
  };
  int16_t c = item(1, 0);
  int16_t r = item(2, 0);
  if (c == 0) c = columns;
  if (r == 0) r = rows;
  if (c > 0 || r > 0) WinCellLayoutSize(std::max<int16_t>(c, 0), std::max<int16_t>(r, 0), false);
  if (items > 2) WinCellLayoutSet(item(3, kCellKeep), item(4, kCellKeep), item(5, kCellKeep), item(6, kCellKeep));
  TmpMark(m);
}

// Builds a record from the parameter text on top of the slot stack and the definitions in read,
// then makes it the current screen. With read null the fields come from the parameters alone, and
// a count of kNotFound means as many fields as FD$ has items. The steps depend on each other: the
// text is completed first, positions are taken in it, the fields are sliced, the block is filled,
// and the record enters the table last.
Status ScreenBuild(const ScreenFieldDef* read, uint16_t count, StrPair key, uint8_t file, uint8_t openFlags) {
  uint16_t m = TmpMark(kTmpCurrent);
  // Releases the temporaries and reports the error, but knows nothing of the block; a failure
  // after the allocation has to free that first.
  auto fail = [&](Status s) {
    TmpMark(m);
    return ErrSet(1, kModScreens, s, s);
  };
  if (StrIsStatus(key)) return fail(StrStatus(key));
  // The stacked text moves with any change of a slot; the build works on a copy.
  StrPair stacked = TmpPush(DynStrTop(kSlotModuleParms));
  if (StrIsStatus(stacked)) return fail(StrStatus(stacked));

  // FD$ first, with a name for every field.
  StrPair fd = ScreenParamStacked(kParmFd, 0);
  if (count == kNotFound) count = fd.len == 0 ? 0 : StrListCount(fd, ',');
  if (count > kScreenMaxFields) return fail(kStatusDataOutBound);
  StrPair names = _screenFieldNames(fd, read, count);
  if (StrIsStatus(names)) return fail(StrStatus(names));
  StrPair fdName = ParmVarName(kParmFd);
  StrPair head = StrConcat(StrConcat(fdName, _lit("=")), StrQuote(names, '"'));
  if (StrIsStatus(head)) return fail(StrStatus(head));
  // Text lengths and slice offsets have 16 bits, so the total with its joining colon is checked in
  // 32 bits before the texts are put together.
  if (static_cast<uint32_t>(head.len) + 1 + stacked.len > kTextMax) return fail(kStatusStringTooLong);
  BuildText b{};
  // The stacked text may hold a shorter FD$ of its own. The completed list stands ahead of it,
  // where a search from offset 0 meets it first.
  b.text = stacked.len == 0 ? head : StrConcat(StrConcat(head, _lit(":")), stacked);
  if (StrIsStatus(b.text)) return fail(StrStatus(b.text));
  b.fd = _paramPos(b.text, kParmFd);
  b.assign = _paramPos(b.text, kParmAssign);
  b.alarm = _paramPos(b.text, kParmAlarm);
  b.perform = _paramPos(b.text, kParmPerform);
  b.updFields = _paramPos(b.text, kParmUpdFields);
  b.windows = _paramPos(b.text, kParmWindows);
  b.fileDef = _paramPos(b.text, kParmFileDef);
  b.widths = _paramPos(b.text, kParmWidths);
  b.types = _paramPos(b.text, kParmTypes);
  b.clear = _paramPos(b.text, kParmClear);
  StrPair fdList = _sliceText(b.text, b.fd);

  ScreenRecord screen{};
  screen.fieldCount = count;
  screen.openFlags = openFlags;

  // The files of OPEN$: its last one becomes the current file, for "{}" references.
  uint16_t openFile = DictFileOfLastItem(ScreenParamStacked(kParmOpen, 0));
  if (openFile != 0) DictSetCurrentFile(openFile);

  if (count != 0) {
    StrPair bounds = ScreenParamStacked(kParmBounds, 0);
    if (bounds.len != 0) {
      screen.firstLineField = StrListFind(fdList, StrTrim(StrListItem(bounds, ',', 1), kTrimBoth), ',');
      screen.lastLineField = StrListFind(fdList, StrTrim(StrListItem(bounds, ',', 2), kTrimBoth), ',');
    }
  }
  // The parameter names the field after the document type field: 3 makes it field 2. An absent
  // parameter gives 0, which matches no field because numbering starts at 1.
  screen.docTypeField = static_cast<uint16_t>(std::max<int16_t>(0, ScreenParamInt(kParmBeginFld, 0) - 1));
  screen.relUpdateStart = DynStrCount(kSlotRelUpdate);
  screen.file = file != 0 ? file
                          : static_cast<uint8_t>(_fileOf(_sliceText(b.text, _itemSlice(b.text, b.fileDef, count + 1u))));
  screen.indexFlags = ScreenParamInt(kParmUnicNdx, 0) != 0 || ScreenParamInt(kParmAutoNdx, 0) != 0
                          ? kScreenIndexFlagUnique
                          : 0;
  screen.keymap = static_cast<uint8_t>(ScreenParamInt(kParmKeyMap, 0));
  VarSysSet(kSysKeyMap, screen.keymap);
  // A found position already has the layout of a slice, offset low and length high, so only the
  // value for absence is translated.
  auto whole = [](uint32_t pos) { return pos == kNotFound2 ? kScreenSliceNone : pos; };
  screen.set = whole(_paramPos(b.text, kParmSet));
  screen.ik1 = whole(_paramPos(b.text, kParmIk1));
  screen.relOpt = whole(_paramPos(b.text, kParmRelOpt));
  // The clamp also keeps the size computed from this count from going negative.
  screen.attrCount = std::clamp<int16_t>(ScreenParamInt(kParmMaxIdsAttr, 0), 0, kScreenMaxAttrs);

  // The fields, before they move into the block.
  std::vector<ScreenFieldDef> fields(count);
  for (uint16_t i = 1; i <= count; ++i) {
    ScreenFieldDef& f = fields[i - 1];
    if (read != nullptr) {
      f = read[i - 1];
    } else {
      f.width = 0;
    }
    f.alarm = _itemSlice(b.text, b.alarm, i);
    f.assign = _itemSlice(b.text, b.assign, i);
    f.perform = _itemSlice(b.text, b.perform, i);
    f.fd = _itemSlice(b.text, b.fd, i);
    f.updFields = _itemSlice(b.text, b.updFields, i);
    f.windows = _itemSlice(b.text, b.windows, i);
    StrPair width = _sliceText(b.text, _itemSlice(b.text, b.widths, i));
    if (width.len != 0 && StrToInt(width) > 0) f.width = static_cast<uint16_t>(StrToInt(width));
    StrPair type = _sliceText(b.text, _itemSlice(b.text, b.types, i));
    // A type item of "0" or an empty one keeps the type from the definition; of a longer item just
    // the first letter counts.
    if (type.len != 0 && !(type.len == 1 && type.ptr[0] == '0')) f.type = type.ptr[0];
    // The fallback applies when the text has no perform list at all. An empty item in an existing
    // list does not trigger it.
    if (b.perform == kNotFound2 && f.fd != kScreenSliceNone) _screenFieldVarSlice(b.text, _sliceText(b.text, f.fd), &f);
  }

  // One block: fields, the two attribute arrays, the key text and the parameter text.
  const uint32_t fieldBytes = static_cast<uint32_t>(count) * sizeof(ScreenFieldDef);
  const uint32_t attrBytes = static_cast<uint32_t>(screen.attrCount) * 2;
  // The parts follow one another in this order, the structures first and the plain characters
  // last. With 3 attributes, a key of 4 and a text of 100 characters, 2 * 6 + 4 + 100 = 116 bytes
  // follow the fields.
  const uint32_t size = fieldBytes + 2 * attrBytes + key.len + b.text.len;
  auto* block = static_cast<uint8_t*>(MemAlloc(kModScreens, size == 0 ? 1 : size));
  if (block == nullptr) return fail(kStatusOutOfMemory);
  std::memset(block, 0, size == 0 ? 1 : size);
  screen.block = block;
  screen.fields = reinterpret_cast<ScreenFieldDef*>(block);
  screen.attrIds = reinterpret_cast<uint16_t*>(block + fieldBytes);
  screen.attrValues = reinterpret_cast<uint16_t*>(block + fieldBytes + attrBytes);
  char* keyAt = reinterpret_cast<char*>(block + fieldBytes + 2 * attrBytes);
  if (key.len != 0) std::memcpy(keyAt, key.ptr, key.len);
  screen.keyText = keyAt;
  screen.keyLength = key.len;
  char* textAt = keyAt + key.len;
  if (b.text.len != 0) std::memcpy(textAt, b.text.ptr, b.text.len);
  screen.paramText = textAt;
  screen.paramLength = b.text.len;

  // Layout: binding, edit order, flags, width on the row, value offsets.
  StrPair hidden = ScreenParamStacked(kParmHidden, 0);
  StrPair noEdit = FmtExpand(ScreenParamStacked(kParmNoEdit, 0), kFmtExpandPlain);
  // A list that fails to expand counts as empty, so it locks no field and the screen still opens.
  if (StrIsStatus(noEdit)) noEdit = kStrEmpty;
  StrPair edit = ScreenParamStacked(kParmEdit, 0);
  CellLayout layout = WinCellLayoutGet();
  uint32_t offset = 0;
  for (uint16_t i = 1; i <= count; ++i) {
    ScreenFieldDef& f = fields[i - 1];
    // The order matters: the binding sets the file that the edit order compares, and the flags
    // read both results.
    _screenFieldBind(b, screen, i, &f);
    f.editOrder = _screenFieldEditOrder(b, screen, i, f, hidden, noEdit, edit);
    f.flags = _screenFieldFlags(b, screen, i, f);
    // The columns left on the row limit the width: 80 columns, a left margin of 2 and column 70
    // leave 8, so a width of 20 is cut to 8. A field that starts past the edge gets width 0.
    int32_t room = static_cast<int32_t>(layout.columns) - layout.leftMargin - f.column;
    f.width = static_cast<uint16_t>(std::min<int32_t>(f.width, std::max(room, 0)));
    f.valueOffset = static_cast<uint16_t>(offset);
    // Values lie end to end by display width, not by the width cut to the row: display widths 10,
    // 8 and 5 give offsets 0, 10 and 18 and a value length of 23. The check below runs after each
    // addition, so the next offset still fits 16 bits.
    offset += f.displayWidth;
    if (offset > kTextMax) {
      MemFree(kModScreens, block);
      return fail(kStatusDataOutBound);
    }
  }
  screen.valueLength = static_cast<uint16_t>(offset);
  // The loop above changed the fields in the vector, so they are copied into the block only now.
  if (fieldBytes != 0) std::memcpy(screen.fields, fields.data(), fieldBytes);

  if (VarTableSet(kTabScreens, gCounters.screenCount, &screen, sizeof(ScreenRecord)) == nullptr) {
    // The block is not yet reachable through the table, so nothing else would free it.
    MemFree(kModScreens, block);
    return fail(kStatusOutOfMemory);
  }
  gCounters.currentScreen = gCounters.screenCount++;
  TmpMark(m);
  return kStatusOk;
}

// Screen parameters ------------------------------------------------------------------------------

StrPair ParmVarValue(uint16_t n, int16_t item, StrPair text) {
  TmpScope scope;
  StrPair name = ParmVarName(n);
  if (name.len == 0 || StrIsStatus(text)) return scope.Keep(kStrEmpty);
  uint32_t pos = StrParamFind(text, name, 0);
  StrPair bare = name;
  uint16_t dot = StrFindChar(name, '.', kQuotePlain);
  if (dot != kNotFound) bare = _sub(name, dot + 1u, name.len - dot - 1u);
  // The name without its module prefix is tried only when _AUX is set and the full name was not
  // found, as in _paramPos.
  if (pos == kNotFound2 && VarSysGet(kSysAux) != 0 && dot != kNotFound) pos = StrParamFind(text, bare, 0);
  StrPair value = kStrEmpty;
  if (pos != kNotFound2) {
    value = StrNormalize(_sub(text, StrPosOffset(pos), StrPosLength(pos)));
  } else if (StrFindChar(bare, '(', kQuotePlain) == kNotFound) {
    // Not in the text: the 4GL variable of that name (an integer variable has no '%').
    std::string expr;
    for (uint16_t i = 0; i < bare.len; ++i) {
      if (bare.ptr[i] != '%') expr += bare.ptr[i];
    }
    VarRef ref = VarFind(StrPair{expr.data(), static_cast<uint16_t>(expr.size())});
    // Only an existing variable is evaluated; an unknown name leaves the value empty. A name with
    // a parenthesis never gets this far.
    if (ref.index != kVarNoIndex) {
      value = ExpEvalStr(StrPair{expr.data(), static_cast<uint16_t>(expr.size())});
      if (StrIsStatus(value)) value = kStrEmpty;
    }
  }
  // Items 0 and -1 both mean the whole value. Errors end as an empty text below, so callers cannot
  // tell a failure from an absent parameter.
  if (item != 0 && item != -1) value = StrListItem(value, ',', static_cast<uint16_t>(item));
  return scope.Keep(StrIsStatus(value) ? kStrEmpty : value);
}

StrPair ScreenParam(uint16_t n, int16_t item) {
  ScreenRecord* s = ScreenRecordAt(gCounters.currentScreen);
  // Without a current screen the text is empty, yet ParmVarValue can still answer from a variable
  // of that name.
  return ParmVarValue(n, item, s != nullptr ? ScreenRecordParams(*s) : kStrEmpty);
}

StrPair ScreenParamExpand(uint16_t n, int16_t item) {
  TmpScope scope;
  // The text is the application's code and runs as it is; what the groups insert is data.
  return scope.Keep(FmtExpand(ScreenParam(n, item), kFmtExpandPlain | kFmtExpandLiteral));
}

StrPair ScreenParamByName(StrPair name) {
  ScreenRecord* s = ScreenRecordAt(gCounters.currentScreen);
  if (s == nullptr || StrIsStatus(name) || name.len == 0) return kStrEmpty;
  TmpScope scope;
  // Looks in the parameter text alone, without the variable fallback that ScreenParam has.
  return scope.Keep(StrParamValueNorm(ScreenRecordParams(*s), name));
}

StrPair ScreenParamStacked(uint16_t n, int16_t item) {
  TmpScope scope;
  // The value search may evaluate an expression, and a slot change would move the stacked text, so
  // a temporary copy is searched. ScreenBuild reads its parameters this way because its record is
  // not in the table yet.
  StrPair text = TmpPush(DynStrTop(kSlotModuleParms));
  if (StrIsStatus(text)) return scope.Keep(kStrEmpty);
  return scope.Keep(ParmVarValue(n, item, text));
}

int16_t ScreenParamInt(uint16_t n, int16_t item) {
  TmpScope scope;
  StrPair value = ScreenParamStacked(n, item);
  // The value is evaluated as an integer expression and not just converted, so a parameter may
  // hold a variable or a formula; an empty one gives 0.
  int16_t result = value.len == 0 ? 0 : ExpEvalInt(value);
  return result;
}

StrPair ScreenCmdListItem(StrPair list, int16_t n) {
  if (StrIsStatus(list)) return kStrEmpty;
  uint16_t count = list.len == 0 ? 0 : StrListCount(list, ';');
  // A single item is a command alone; the condition is the last of two or more.
  StrPair last = count > 1 ? StrTrim(StrListItem(list, ';', count), kTrimBoth) : kStrEmpty;
  bool quoted = last.len != 0 && (last.ptr[0] == '"' || last.ptr[0] == '\'');
  // For "A;B;X=1" item -1 is X=1, item 0 is A;B and item 2 is B. If the last item starts with a
  // quote it counts as a command: -1 then gives an empty text and 0 the whole list.
  bool hasCond = count > 1 && !quoted;
  if (n == -1) return hasCond ? last : kStrEmpty;
  if (n == 0) {
    if (!hasCond) return list;
    uint32_t pos = StrListItemPos(list, ';', count);
    uint16_t cut = StrPosOffset(pos);
    // The cut drops the semicolon before the condition as well: in "A;B;X=1" the last item starts
    // at offset 4, so 3 characters remain.
    return _sub(list, 0, cut > 0 ? cut - 1u : 0);
  }
  if (n < 0) return kStrEmpty;
  TmpScope scope;
  return scope.Keep(StrNormalize(StrListItem(list, ';', static_cast<uint16_t>(n))));
}

StrPair ScreenTextSlice(uint16_t screen, ScreenSlice slice) {
  ScreenRecord* s = ScreenRecordAt(screen);
  return s != nullptr ? _sliceText(ScreenRecordParams(*s), slice) : kStrEmpty;
}

StrPair ScreenKeyText(uint16_t k) {
  if (k < 1 || k > 3) return kStrEmpty;
  TmpScope scope;
  // Keys 1 to 3 are read from consecutive parameter numbers starting at kParmIk1, so those numbers
  // must stay adjacent.
  StrPair list = ScreenParam(static_cast<uint16_t>(kParmIk1 + k - 1), 0);
  StrPair result = kStrEmpty;
  uint16_t count = list.len == 0 ? 0 : StrListCount(list, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    StrPair value = ExpEvalStr(StrListItem(list, ',', i));
    // The first item that fails ends the key, and its status is returned in place of a partial
    // text.
    if (StrIsStatus(value)) return scope.Keep(value);
    result = StrConcat(result, value);
    if (StrIsStatus(result)) return scope.Keep(result);
  }
  return scope.Keep(result);
}

void ScreenResetAll() {
  while (gCounters.screenCount > 0) {
    auto n = static_cast<uint16_t>(gCounters.screenCount - 1);
    ScreenRecord* s = ScreenRecordAt(n);
    // A higher use count would make ScreenRelease merely decrement it, so it is set to 1 to have
    // the block freed and the record removed. Working from the last record down leaves the indexes
    // of the others unchanged.
    if (s != nullptr) s->useCount = 1;
    ScreenRelease(n);
    // A record that could not be removed is forgotten all the same.
    if (gCounters.screenCount > n) gCounters.screenCount = n;
  }
  VarTableDrop(kTabScreens);
  gCounters = ScreenCounters{};
}

}  // namespace rt
